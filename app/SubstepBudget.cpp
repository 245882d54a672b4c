#include "app/SubstepBudget.h"

#include <algorithm>

int SubstepBudget::allowed(int most, int bodies) const
{
    if (!known || bodies > bodiesMeasured + bodiesAShotAdds)
        return std::min(most, 1);
    double cost = double(perSubstep.count());
    // A ball shot since: until its substeps have been measured, it is taken
    // to cost as much as each body before it.
    if (bodies > bodiesMeasured)
        cost *= double(bodies) / double(std::max(bodiesMeasured, 1));
    if (cost <= 0)
        return most;
    const double fitting = double(budget.count()) / cost;
    return fitting >= most ? most : std::max(1, int(fitting));
}

void SubstepBudget::measured(Duration took, int substeps, int bodies)
{
    if (substeps <= 0)
        return; // a frame without a substep tells nothing of their cost
    known = true;
    perSubstep = took / substeps;
    bodiesMeasured = bodies;
}

void SubstepBudget::startOver()
{
    known = false;
}
