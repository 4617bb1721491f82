#include "engine/modulation/cont_mod.h"

#include <utility>

BContModTarget::BContModTarget(const BContModTarget& prototype) noexcept
    : destination(prototype.destination), subIndex(prototype.subIndex), flags(prototype.flags),
      smoothing(prototype.smoothing), intensity(prototype.intensity), program_(prototype.program_),
      ownsProgram_(false)
{
}

BContModTarget::~BContModTarget()
{
    if (ownsProgram_)
        delete program_;
}

void BContModTarget::adoptProgram(std::unique_ptr<BContModTargetProgram> program) noexcept
{
    BContModTargetProgram* old = std::exchange(program_, program.release());
    const bool ownedOld = std::exchange(ownsProgram_, program_ != nullptr);
    if (ownedOld)
        delete old;
}
