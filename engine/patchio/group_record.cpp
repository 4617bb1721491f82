// The stored record of a group: its basics (name, levels, playing options,
// channel and voice group, mute and solo, interpolation).

#include "engine/model/group.h"

#include "engine/patchio/record_values.h"
#include "engine/serialisation/value_helpers.h"

#include <algorithm>

namespace {

constexpr uint16_t kClampedStretchTune = 145;

void checkGroupVersion(uint16_t version)
{
    if (version < 144 || version > 149)
        throw SER::BUnknownVersion();
}

} // namespace

void BGroup::readBasics(QV::GP::Stream& stream, uint16_t version, SER::ReadContext&)
{
    // The version is tested before a field is read or assigned, so a rejected one leaves the
    // basics and storedVersion untouched.
    checkGroupVersion(version);
    storedVersion = version;
    SER::readWideText(stream, name);
    volume = stream.readFloat32();
    pan = stream.readFloat32();
    tune = stream.readFloat32();
    keyTracking = SER::readBool(stream);
    reverse = SER::readBool(stream);
    releaseTrigger = SER::readBool(stream);
    releaseTriggerNoteMonophonic = SER::readBool(stream);
    rlsTrigCounter = stream.readInt32();
    midiChannel = stream.readInt16();
    voiceGroup = stream.readInt32();
    fxIdxAmpSplitPoint = stream.readInt32();
    muted = SER::readBool(stream);
    soloed = SER::readBool(stream);
    interpQuality = SER::readValue0To2(stream);
    // One check after the last field covers all the reads above. The members are already
    // overwritten by then, and nothing here puts the old values back.
    SER::checkRead(stream);
    // The details, read before the basics, gave the source mode.
    if (version == kClampedStretchTune && sourceMode.type == BParSrcMode::kTimeMachine3)
        tune = std::clamp(tune, 0.25f, 4.0f);
}

// The fields go out in the order and widths readBasics takes them. A field added or moved on one
// side only would shift everything behind it. The version is not written here, so the caller has
// to store it.
void BGroup::writeBasics(QV::GP::Stream& stream, SER::WriteContext&)
{
    stream.writeWideString(name);
    stream.writeFloat32(volume);
    stream.writeFloat32(pan);
    stream.writeFloat32(tune);
    stream.writeBool(keyTracking);
    stream.writeBool(reverse);
    stream.writeBool(releaseTrigger);
    stream.writeBool(releaseTriggerNoteMonophonic);
    stream.writeInt32(rlsTrigCounter);
    stream.writeInt16(midiChannel);
    stream.writeInt32(voiceGroup);
    stream.writeInt32(fxIdxAmpSplitPoint);
    stream.writeBool(muted);
    stream.writeBool(soloed);
    SER::writeValue0To2(stream, interpQuality);
}
