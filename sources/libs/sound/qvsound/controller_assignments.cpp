#include "sound/qvsound/controller_assignments.h"

namespace QV::SOUND {

Result ControllerAssignments::write(GP::Stream&, WriteContext&)
{
    return Result::badData;
}

Result ControllerAssignments::read(GP::Stream&, ReadContext&)
{
    return Result::badData;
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
