// The time-based and modulation effects of a text patch: delay, chorus,
// flanger, phaser, reverb, rotator and convolution.

#include "engine/patchio/textpatch/z2_effect_readers.h"

#include "engine/patchio/textpatch/z2_note_value_text.h"
#include "engine/patchio/textpatch/z2_readers.h"
#include "engine/patchio/textpatch/z2_value_reader.h"
#include "engine/serialisation/blocks/par_fx.h"

#include <string>
#include <vector>

namespace SER {

namespace {

// From this version on an absent latency-compensation key means "on".
constexpr uint16_t kLatencyCompensationByDefault = 0x60;
// Before this version a negative block size asked for the standard 256.
constexpr uint16_t kNegativeBlockSizeMeansNone = 0x70;
// Replaces a negative block size only in blocks older than 0x70; from 0x70 on a negative size
// becomes 0 instead.
constexpr int32_t kStandardBlockSize = 256;

// The impulse-response file a stored path text names, completed by its root:
// the content library, the program's common-files folder or the patch's
// folder. Empty unless the result names a file.
BPath impulseResponsePath(const std::string& stored, const BPath& patchFolder, int32_t libraryId)
{
    // Parsed here first only to learn the root's kind; for every other kind resolveStoredPath
    // parses the raw text again, so this object is then overwritten.
    BPath path;
    path.setStoredText(stored.c_str(), false);
    if (path.isEmpty())
        return path;
    // Factory-rooted paths are rebased here because resolveStoredPath has a branch of its own for
    // library-rooted paths only. The other kinds go there with the library id cut to its low 16
    // bits (0x12345 would look up 0x2345) and sub-id 0.
    if (path.kind() == BPath::kFactoryRooted)
        path = path.rebaseOnCommonFiles();
    else
        path = resolveStoredPath(stored.c_str(), patchFolder, uint16_t(libraryId), 0);
    // resolveStoredPath does not check that its result names a file, so that test is made here. A
    // failed lookup ends as an empty path, not as a path to a folder or to nothing.
    if (!path.isFile())
        path.clear();
    return path;
}

// The chorus, flanger and phaser: a depth swept at a speed (free or synced)
// from a start phase; the flanger and phaser add feedback, the flanger a
// colour. Keys in the order depth, feedback, speed, phase, colour.
template <class Part>
int32_t readSweepKeys(Part& part, const TextPatchAttributeList& list)
{
    TextKeyReader reader(list);
    return reader.run([&](TextKeyReader& r) {
        r.readVersion("version", part.blockVersion);
        r.readReal("depth", part.depth);
        // The member test is settled at compile time, so a part type without feedback compiles and
        // its reader never asks for this key. A type that gains a member of this name starts
        // reading the key without any change here.
        if constexpr (requires { part.feedback; })
            r.readReal("feedback", part.feedback);
        r.readReal("speed", part.speed);
        r.readReal("phase", part.phase);
        if constexpr (requires { part.color; })
            r.readReal("color", part.color);
        readTextNoteValue(r, "noteValue_speed", part.noteValueSpeed);
    });
}

} // namespace

int32_t readTextDelay(BParFXDelay& part, const TextPatchAttributeList& list)
{
    TextKeyReader reader(list);
    return reader.run([&](TextKeyReader& r) {
        r.readVersion("version", part.blockVersion);
        r.readReal("time", part.time);
        r.readReal("feedback", part.feedback);
        r.readReal("panning", part.panning);
        r.readReal("damping", part.damping);
        readTextNoteValue(r, "noteValue_time", part.noteValueTime);
    });
}

int32_t readTextChorus(BParFXChorus& part, const TextPatchAttributeList& list) { return readSweepKeys(part, list); }
int32_t readTextFlanger(BParFXFlanger& part, const TextPatchAttributeList& list) { return readSweepKeys(part, list); }
int32_t readTextPhaser(BParFXPhaser& part, const TextPatchAttributeList& list) { return readSweepKeys(part, list); }

int32_t readTextReverb(BParFXReverb& part, const TextPatchAttributeList& list)
{
    TextKeyReader reader(list);
    return reader.run([&](TextKeyReader& r) {
        r.readVersion("version", part.blockVersion);
        r.readReal("preDelay", part.preDelay);
        r.readReal("roomsize", part.roomsize);
        r.readReal("stereo", part.stereo);
        r.readReal("color", part.color);
        // The text calls this value "filter" while the part holds it as damping. The key must keep
        // the stored spelling, or patches that carry it would no longer fill the member.
        r.readReal("filter", part.damping);
    });
}

int32_t readTextRotator(BParFXRotator& part, const TextPatchAttributeList& list)
{
    TextKeyReader reader(list);
    return reader.run([&](TextKeyReader& r) {
        r.readVersion("version", part.blockVersion);
        r.readReal("speed", part.speed);
        r.readReal("balance", part.balance);
        r.readReal("accelHi", part.accelHi);
        r.readReal("accelLo", part.accelLo);
        r.readReal("distance", part.distance);
        r.readReal("mix", part.mix);
    });
}

// Works in two stages: the run collects the keys and notes which of two were present, then the
// steps after it settle whatever depends on the version or on a key's absence. Those steps must
// stay behind the run, since blockVersion is itself one of the keys it reads.
int32_t readTextConvolution(BParFXIRC& part, const TextPatchAttributeList& list, const BPath& patchFolder,
                            int32_t libraryId)
{
    // Both key tables are built on the first call and shared by later ones. They are sized by
    // kEnvelopePoints, the same bound the read loops below use, so a loop index stays inside its
    // table.
    static const std::vector<std::string> envTime = formatIndexedKeys("envTime_%d", BParFXIRC::kEnvelopePoints);
    static const std::vector<std::string> envLevel = formatIndexedKeys("envLevel_%d", BParFXIRC::kEnvelopePoints);

    std::string irFile;
    bool irFileGiven = false;
    bool latencyGiven = false;
    TextKeyReader reader(list);
    const int32_t count = reader.run([&](TextKeyReader& r) {
        r.readVersion("version", part.blockVersion);
        if (r.readText("irFile", irFile))
            irFileGiven = true;
        r.readReal("sampleRateDecFactor", part.sampleRateDecFactor);
        r.readInt("convolutionBlockSize", part.convolutionBlockSize);
        r.readReal("preDelay", part.preDelay);
        r.readReal("lengthRatio_ER", part.lengthRatio_ER);
        r.readReal("freqHighPass_ER", part.freqHighPass_ER);
        r.readReal("freqLowPass_ER", part.freqLowPass_ER);
        r.readReal("lengthRatio_LR", part.lengthRatio_LR);
        r.readReal("freqHighPass_LR", part.freqHighPass_LR);
        r.readReal("freqLowPass_LR", part.freqLowPass_LR);
        r.readReal("er_lr_XPoint", part.er_lr_XPoint);
        r.readBool("reverse", part.reverse);
        r.readBool("autoGain", part.autoGain);
        r.readBool("preserveLengthIR", part.preserveLengthIR);
        if (r.readBool("bypassLatencyCompensation", part.bypassLatencyCompensation))
            latencyGiven = true;
        r.readBool("envActive", part.envActive);
        for (int i = 0; i < BParFXIRC::kEnvelopePoints; ++i)
            r.readReal(envTime[size_t(i)].c_str(), part.envTimes[i]);
        for (int i = 0; i < BParFXIRC::kEnvelopePoints; ++i)
            r.readReal(envLevel[size_t(i)].c_str(), part.envLevels[i]);
    });

    // Only a given key replaces irPath. A given text that leads to no file therefore clears the
    // path, while an absent key keeps the one already there.
    if (irFileGiven)
        part.irPath = impulseResponsePath(irFile, patchFolder, libraryId);
    // A given key wins at any version. Without it the member becomes false at version 0x5F and
    // true at 0x60, whatever it held before the call.
    if (!latencyGiven)
        part.bypassLatencyCompensation = part.blockVersion >= kLatencyCompensationByDefault;
    // A stored -1 becomes 256 at version 0x6F but 0 at 0x70. Zero and positive sizes pass this
    // step unchanged.
    if (part.convolutionBlockSize < 0)
        part.convolutionBlockSize = part.blockVersion < kNegativeBlockSizeMeansNone ? kStandardBlockSize : 0;
    // The upper limit comes last so that it also covers the size substituted above. Sizes below
    // the limit are kept as stored, without rounding.
    if (part.convolutionBlockSize > BParFXIRC::kMaxBlockSize)
        part.convolutionBlockSize = BParFXIRC::kMaxBlockSize;
    return count;
}

} // namespace SER
