#include "sound/qvsound/preset.h"

namespace QV::SOUND {

Preset::Preset()
    : authoringApplication(currentApplication())
{
    makeDefaultChild(kSoundInfoKey, kTypeSoundInfoItem);
    makeDefaultChild(kControllerAssignmentsKey, kTypeControllerAssignments);
    makeContentWrapper(kContentKey, kTypePresetChunkItem);
}

Result Preset::write(GP::Stream&, WriteContext&)
{
    return Result::badData;
}

Result Preset::read(GP::Stream&, ReadContext&)
{
    return Result::badData;
}

ControllerAssignmentList* Preset::controllerAssignments() const
{
    auto* assignments = dynamic_cast<ControllerAssignments*>(childWithKey(kControllerAssignmentsKey));
    return assignments ? &assignments->list() : nullptr;
}

Module::Module()
    : authoringApplication(currentApplication())
{
    makeDefaultChild(0, kTypeSoundInfoItem);
    makeContentWrapper(1, kTypeBinaryChunkItem);
}

Result Module::write(GP::Stream&, WriteContext&)
{
    return Result::badData;
}

Result Module::read(GP::Stream&, ReadContext&)
{
    return Result::badData;
}

} // namespace QV::SOUND
