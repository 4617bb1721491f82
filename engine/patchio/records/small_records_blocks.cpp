// The stored forms of the small parameter blocks of instruments and groups:
// voice limits, start criteria, source modes, script slots and group
// dynamics. Their layouts are described beside each class.

#include "engine/files/file_type_detection.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/group_blocks.h"
#include "engine/model/par_script.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/serialisation/ser_errors.h"
#include "engine/serialisation/value_helpers.h"
#include "engine/voices/voice_limit.h"
#include "tree_access.h"
#include "varave/gp/digest.h"

#include <algorithm>
#include <string>

// ---------------------------------------------------------------------------
// BVoiceLimit

void BVoiceLimit::read(QV::GP::Stream& stream, uint16_t stored, SER::ReadContext&)
{
    if (stored != uint16_t(kVersion))
        throw SER::BUnknownVersion();
    // All fields go into locals first and reach the object after the stream check, so a short
    // record leaves the limit unchanged.
    std::string text;
    SER::readWideText(stream, text);
    const int16_t storedMode = stream.readInt16();
    const bool released = SER::readBool(stream);
    const int32_t voices = stream.readInt32();
    const int32_t fade = stream.readInt32();
    const int32_t exclusion = stream.readInt32();
    if (SER::streamFailed(stream))
        throw SER::BStreamBadRead();
    name = text.c_str();
    mode = storedMode;
    preferReleased = released;
    maxNumVoices = voices;
    msFadeTime = fade;
    exclusionGroup = exclusion;
    storedVersion = int16_t(stored);
}

void BVoiceLimit::write(QV::GP::Stream& stream, SER::WriteContext&)
{
    // A null name is stored as an empty string.
    stream.writeWideString(name.text() ? name.text() : "");
    stream.writeInt16(mode);
    stream.writeBool(preferReleased);
    stream.writeInt32(maxNumVoices);
    stream.writeInt32(msFadeTime);
    stream.writeInt32(exclusionGroup);
}

// ---------------------------------------------------------------------------
// BParStartCriteria

void BParStartCriteria::read(QV::GP::Stream& stream, uint16_t stored, SER::ReadContext&)
{
    if (stored != kVersion)
        throw SER::BUnknownVersion();
    // The values are staged in locals; a refused enumeration or a failed stream leaves the
    // criteria as they were.
    const int32_t storedMode = SER::checkValue0To5(stream.readInt32());
    const int32_t join = SER::readValue0To2(stream);
    // Five 16-bit values in the order key_min, key_max, controller, cc_min, cc_max. The list in
    // write must keep this order, since nothing in the stream tells them apart.
    int16_t keys[5];
    for (int16_t& k : keys)
        k = stream.readInt16();
    const int32_t cycle = stream.readInt32();
    const int32_t sliceZone = stream.readInt32();
    const int32_t sliceZoneSlice = stream.readInt32();
    const bool sequencer = SER::readBool(stream);
    if (SER::streamFailed(stream))
        throw SER::BStreamBadRead();
    mode = storedMode;
    nextCriteria = join;
    key_min = keys[0];
    key_max = keys[1];
    controller = keys[2];
    cc_min = keys[3];
    cc_max = keys[4];
    cycleClass = cycle;
    sliceZoneIdx = sliceZone;
    sliceZoneSliceIdx = sliceZoneSlice;
    sequencerOnly = sequencer;
    storedVersion = stored;
}

void BParStartCriteria::write(QV::GP::Stream& stream, SER::WriteContext&)
{
    // Both enumerations are checked before the first byte goes out.
    const int32_t storedMode = SER::checkValue0To5(mode);
    // Tested here and not left to writeValue0To2, which runs after the mode has already gone out.
    if (nextCriteria < kAnd || nextCriteria > kOr)
        throw SER::BWrongValue();
    stream.writeInt32(storedMode);
    SER::writeValue0To2(stream, nextCriteria);
    for (int16_t k : { key_min, key_max, controller, cc_min, cc_max })
        stream.writeInt16(k);
    stream.writeInt32(cycleClass);
    stream.writeInt32(sliceZoneIdx);
    stream.writeInt32(sliceZoneSliceIdx);
    stream.writeBool(sequencerOnly);
}

// ---------------------------------------------------------------------------
// BParSrcMode

namespace {

constexpr uint16_t kSrcModeShortNoteValue = 257; // 256 and 257 store the short form
constexpr uint16_t kSrcModeOldMode8 = 256; // an i32 in place of flag B

// The two flags share one 16-bit field: A is the low byte, B the high byte. A field of 0x0100
// therefore means A = 0 and B = 1.
uint8_t mode8FlagA(int16_t flags)
{
    return uint8_t(flags & 0xFF);
}
uint8_t mode8FlagB(int16_t flags)
{
    // The mask after the shift removes the sign bits a negative field would bring in: 0x8001 gives
    // 0x80.
    return uint8_t((flags >> 8) & 0xFF);
}
int16_t packMode8Flags(uint8_t a, uint8_t b)
{
    // Inverse of the two functions above: a = 1 and b = 1 give 0x0101.
    return int16_t(uint16_t(a) | uint16_t(b) << 8);
}

// The group of the instrument being read whose source-mode block is `block`,
// with that instrument; null when the read fills no instrument of an engine.
BGroup* owningGroup(const BParSrcMode& block, const SER::ReadContext& context, BProgram*& program)
{
    program = SER::currentProgram(context);
    if (!program)
        return nullptr;
    // The block is recognised by its address, so this finds a group only when asked about the
    // block inside it; a copy of that block, such as the staged one in read, would match none.
    for (int32_t g = 0; g < program->groupCount(); ++g) {
        BGroup* group = program->group(g);
        if (group && &group->sourceMode == &block)
            return group;
    }
    return nullptr;
}

} // namespace

void BParSrcMode::read(QV::GP::Stream& stream, uint16_t stored, SER::ReadContext&)
{
    if (stored < 256 || stored > kVersion)
        throw SER::BUnknownVersion();
    // Staged as a copy of the current block, so fields that the stored type does not carry keep
    // their values, and a failure on the way changes nothing.
    BParSrcMode staged(*this);
    staged.type = SER::checkValue0To8(stream.readInt32());
    staged.speed = stream.readFloat32();
    staged.legato = SER::readBool(stream);
    staged.sp1200Filter = SER::checkValue1To5(stream.readInt32());
    staged.zoneLockedSpeed = SER::readBool(stream);
    SER::readNoteValue(stream, staged.noteValue_speed, stored <= kSrcModeShortNoteValue);
    // The type alone decides which fields follow. Types without a case here have none, and their
    // record ends with the note value.
    switch (staged.type) {
    case kToneMachine:
        staged.smooth = stream.readFloat32();
        staged.formantShift = stream.readFloat32();
        staged.dcFilter = SER::readBool(stream);
        break;
    case kTimeMachine:
        staged.smooth = stream.readFloat32();
        staged.grainLength = stream.readFloat32();
        staged.hiQuality = SER::readBool(stream);
        break;
    case kSliceMachine:
        staged.sliceAttack = stream.readFloat32();
        staged.sliceRelease = stream.readFloat32();
        staged.sliceAutoPlay = SER::readBool(stream);
        break;
    case kTimeMachine2:
        staged.transientCopy = SER::readBool(stream);
        staged.transientSize = stream.readInt32();
        staged.analysisGrainSize = stream.readInt32();
        break;
    case kTimeMachine3: {
        const uint8_t flagA = SER::readBool(stream) ? 1 : 0;
        // Version 256 stores no flag B: the one held before the read is kept, and the i32 in its
        // place is read just to move past it. finishRead may still clear the flag.
        uint8_t flagB = mode8FlagB(staged.mode8Flags);
        if (stored == kSrcModeOldMode8)
            stream.readInt32();
        else
            flagB = SER::readBool(stream) ? 1 : 0;
        staged.mode8Flags = packMode8Flags(flagA, flagB);
        // Value B comes before value A in the stream, here and in write.
        staged.mode8ValueB = stream.readFloat32();
        staged.mode8ValueA = stream.readFloat32();
        break;
    }
    default:
        break;
    }
    if (SER::streamFailed(stream))
        throw SER::BStreamBadRead();
    *this = staged;
}

void BParSrcMode::write(QV::GP::Stream& stream, SER::WriteContext&)
{
    // Both enumerations are checked before the first byte goes out.
    const int32_t storedType = SER::checkValue0To8(type);
    const int32_t filter = SER::checkValue1To5(sp1200Filter);
    stream.writeInt32(storedType);
    stream.writeFloat32(speed);
    stream.writeBool(legato);
    stream.writeInt32(filter);
    stream.writeBool(zoneLockedSpeed);
    SER::writeNoteValue(stream, noteValue_speed);
    // Each case must write the same fields in the same order as its counterpart in read.
    switch (type) {
    case kToneMachine:
        stream.writeFloat32(smooth);
        stream.writeFloat32(formantShift);
        stream.writeBool(dcFilter);
        break;
    case kTimeMachine:
        stream.writeFloat32(smooth);
        stream.writeFloat32(grainLength);
        stream.writeBool(hiQuality);
        break;
    case kSliceMachine:
        stream.writeFloat32(sliceAttack);
        stream.writeFloat32(sliceRelease);
        stream.writeBool(sliceAutoPlay);
        break;
    case kTimeMachine2:
        stream.writeBool(transientCopy);
        stream.writeInt32(transientSize);
        stream.writeInt32(analysisGrainSize);
        break;
    case kTimeMachine3:
        // The flags go out as booleans, so any nonzero byte comes back as 1: a field of 0x0200 is
        // read again as 0x0100.
        stream.writeBool(mode8FlagA(mode8Flags) != 0);
        stream.writeBool(mode8FlagB(mode8Flags) != 0);
        stream.writeFloat32(mode8ValueB);
        stream.writeFloat32(mode8ValueA);
        break;
    default:
        break;
    }
}

void BParSrcMode::finishRead(uint16_t stored, SER::ReadContext& context)
{
    // Version 256 holds value B with the opposite sign. This has to happen before the range test
    // below: a stored -0.5 becomes 0.5 and is taken as furtherValue, while a stored 0.5 becomes
    // -0.5 and is not.
    if (stored <= kSrcModeOldMode8) {
        mode8ValueB = -mode8ValueB;
        // With flag A at 1, the flag B left over from before the read is cleared. With flag A at 0
        // it stays.
        if (mode8FlagA(mode8Flags) == 1)
            mode8Flags = packMode8Flags(1, 0);
    }
    if (type == kTimeMachine3) {
        // A speed of 8 becomes 6 and one of 0.25 becomes 0.5.
        speed = std::clamp(speed, 0.5f, 6.0f);
        // Value B carries the envelope order the source panel set (0 .. 1);
        // the reset's -1 and what older versions kept there leave the
        // order at its default.
        if (mode8ValueB >= 0.0f && mode8ValueB <= 1.0f)
            furtherValue = mode8ValueB;
    }
    // What follows can turn a streaming group into a sampler group; the other types are finished
    // here.
    if (type != kStreaming)
        return;
    BProgram* program = nullptr;
    const BGroup* group = owningGroup(*this, context, program);
    // Without an owning group there are no zones to look at, and the type stays as it was read.
    if (!group)
        return;
    // One zone of this group whose sample path is not a sample file path is enough to switch the
    // whole group to kSampler. Only zones that the program holds and that already have a sample
    // object when this runs are taken into account.
    for (int32_t z = 0; z < program->zoneCount(); ++z) {
        const BZone* zone = program->zone(z);
        if (zone && zone->sample && program->group(zone->groupIndex) == group
            && !isSampleFilePath(zone->sample->path)) {
            type = kSampler;
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// BParScript

namespace {
constexpr uint16_t kScriptPlainPassword = 80; // the password itself, not its digest
} // namespace

void BParScript::prepareWrite(SER::WriteContext&)
{
    // A script with a password is stored with its editor closed. The member itself is changed, so
    // the live script's editor flag is cleared too, and this must run before write, which stores
    // the member.
    if (!passwordDigest.empty())
        sourceEditorOpen = false;
}

void BParScript::prepareRead(SER::ReadContext&)
{
    storedVariables.clear();
    // The digest held before the read is set aside for finishRead, which compares it with the one
    // just loaded. The clear() leaves the moved-from vector surely empty.
    enteredDigest = std::move(passwordDigest);
    passwordDigest.clear();
}

void BParScript::read(QV::GP::Stream& stream, uint16_t stored, SER::ReadContext&)
{
    if (stored != kScriptPlainPassword && stored != uint16_t(kVersion))
        throw SER::BUnknownVersion();
    sourceText.read(stream);
    sourceEditorOpen = SER::readBool(stream);
    touchedButNotApplied = SER::readBool(stream);
    bypass = SER::readBool(stream);
    std::vector<uint8_t> digest;
    // Dropped first, so that a password left from an earlier read cannot be turned into a digest
    // by finishRead.
    legacyPassword.release();
    // The same place in the record holds either the plain password (version 80) or its digest.
    if (stored == kScriptPlainPassword)
        legacyPassword.read(stream);
    else
        SER::readCountedBytes(stream, digest);
    description.read(stream);
    textFileName.read(stream);
    std::vector<BString> variables;
    SER::readTextList(stream, variables);
    // Taken over after the last field has been read. For version 80 the digest is still empty
    // here; finishRead computes it from the password.
    passwordDigest = std::move(digest);
    storedVariables = std::move(variables);
    storedVersion = int16_t(stored);
}

void BParScript::write(QV::GP::Stream& stream, SER::WriteContext&)
{
    sourceText.write(stream);
    stream.writeBool(sourceEditorOpen);
    stream.writeBool(touchedButNotApplied);
    stream.writeBool(bypass);
    // The digest is the only form written, also for a script that was read from a plain password
    // record.
    SER::writeCountedBytes(stream, passwordDigest);
    description.write(stream);
    textFileName.write(stream);
    SER::writeTextRange(stream, storedVariables.data(), storedVariables.data() + storedVariables.size());
}

void BParScript::finishRead(uint16_t stored, SER::ReadContext&)
{
    justLoaded = true;
    // A password whose length() is 0 or 1 counts as none and leaves the digest empty.
    if (stored == kScriptPlainPassword && legacyPassword.length() > 1)
        passwordDigest
            = QV::GP::digestOfBytes(legacyPassword.text(), legacyPassword.length(), QV::GP::kDigestMD5);
    // The plain password is not kept once its digest has been taken.
    legacyPassword.release();
    // Reading never unlocks a script, it can only lock it. Loading a script with the digest it
    // already had keeps the current state, as does one without a password; a different digest
    // locks it.
    if (!passwordDigest.empty() && passwordDigest != enteredDigest)
        unlocked = false;
    enteredDigest.clear();
}

// ---------------------------------------------------------------------------
// BParGroupDynamics

void BParGroupDynamics::read(QV::GP::Stream& stream, uint16_t stored, SER::ReadContext&)
{
    if (stored != kVersion)
        throw SER::BUnknownVersion();
    // Staged so that the values change together, after the stream check, or not at all.
    float staged[kValues];
    for (float& v : staged)
        v = stream.readFloat32();
    if (SER::streamFailed(stream))
        throw SER::BStreamBadRead();
    std::copy(std::begin(staged), std::end(staged), std::begin(values));
}

void BParGroupDynamics::write(QV::GP::Stream& stream, SER::WriteContext&)
{
    // Index order, the order in which read fills the array again.
    for (float v : values)
        stream.writeFloat32(v);
}
