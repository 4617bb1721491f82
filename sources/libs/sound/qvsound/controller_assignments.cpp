#include "sound/qvsound/controller_assignments.h"

namespace QV::SOUND {

bool ControllerAssignments::isKindOf(uint32_t typeNumber, uint32_t tag) const
{
    return (typeNumber == kType && tag == kTagQVSD) || Item::isKindOf(typeNumber, tag);
}

Result ControllerAssignments::write(GP::Stream&, WriteContext&)
{
    return Result::badData;
}

Result ControllerAssignments::read(GP::Stream&, ReadContext&)
{
    return Result::badData;
}

bool AutomationParameters::isKindOf(uint32_t typeNumber, uint32_t tag) const
{
    return (typeNumber == kType && tag == kTagQVSD) || Item::isKindOf(typeNumber, tag);
}

Result AutomationParameters::write(GP::Stream&, WriteContext&)
{
    return Result::badData;
}

Result AutomationParameters::read(GP::Stream&, ReadContext&)
{
    return Result::badData;
}

} // namespace QV::SOUND
