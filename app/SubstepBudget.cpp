#include "app/SubstepBudget.h"

#include <algorithm>

int SubstepBudget::allowed(int most, int bodies) const
{
    if (perSubstep <= Duration::zero())
        return most;
    double cost = double(perSubstep.count());
    // A script may have filled the world since: until its substeps have been
    // measured, each new body is taken to cost as much as those before.
    if (bodies > bodiesMeasured)
        cost *= double(bodies) / double(std::max(bodiesMeasured, 1));
    const double fitting = double(budget.count()) / cost;
    return fitting >= most ? most : std::max(1, int(fitting));
}

void SubstepBudget::measured(Duration took, int substeps, int bodies)
{
    if (substeps <= 0)
        return; // a frame without a substep tells nothing of their cost
    perSubstep = took / substeps;
    bodiesMeasured = bodies;
}
