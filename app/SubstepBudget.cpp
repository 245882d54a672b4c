#include "app/SubstepBudget.h"

#include <algorithm>

bool SubstepBudget::Cost::isCheaperPerBodyThan(const Cost& other) const
{
    return double(perSubstep.count()) * std::max(other.bodies, 1)
        < double(other.perSubstep.count()) * std::max(bodies, 1);
}

int SubstepBudget::allowed(int most, int bodies) const
{
    if (last.perSubstep <= Duration::zero())
        return most;
    double cost = double(last.perSubstep.count());
    // A script may have filled the world since: until its substeps have been
    // measured, each new body is taken to cost as much as those before.
    if (bodies > last.bodies)
        cost *= double(bodies) / double(std::max(last.bodies, 1));
    const double fitting = double(budget.count()) / cost;
    return fitting >= most ? most : std::max(1, int(fitting));
}

void SubstepBudget::measured(Duration took, int substeps, int bodies)
{
    if (substeps <= 0)
        return; // a frame without a substep tells nothing of their cost
    last = {took / substeps, bodies};
    if (firstFramesLeft > 0) {
        --firstFramesLeft;
        if (first.perSubstep <= Duration::zero() || last.isCheaperPerBodyThan(first))
            first = last;
    }
}

void SubstepBudget::startOver()
{
    // The empty world is the first scene's, scaled to no body: any body
    // added is then taken to cost what one of the first scene's did.
    last = {first.perSubstep / std::max(first.bodies, 1), 0};
}
