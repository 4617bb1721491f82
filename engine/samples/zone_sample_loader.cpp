#include "zone_sample_loader.h"

#include "engine/base/message_box.h"
#include "engine/model/group.h"
#include "engine/model/loop.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/patchio/records/zone_fit.h"
#include "sample_pool.h"
#include "sample_readers.h"
#include "varave/gp/message_box.h"

#include <algorithm>

namespace {

// The loop slots a zone's defaults and file loops concern.
constexpr int32_t kDefaultLoopSlots = 8;

// Every loop slot off or of mode 2: the file's loops may replace them.
bool loopsFollowFile(const BZone& zone) noexcept
{
    for (int32_t i = 0; i < kDefaultLoopSlots; ++i)
        if (zone.loops[i].mode != 0 && zone.loops[i].mode != 2)
            return false;
    return true;
}

// Slot 0 plays from the zone's start to the sample's end, slot i (1 .. 7)
// the i-th eighth of the sample.
void setDefaultLoops(BZone& zone, int32_t frames) noexcept
{
    for (int32_t i = 0; i < kDefaultLoopSlots; ++i) {
        BLoop& loop = zone.loops[i];
        if (loop.mode != BLoop::kModeOff)
            continue;
        int32_t start = 0;
        int32_t length = 0;
        if (i == 0) {
            start = std::clamp(zone.sampleStart, 0, std::max(frames, 0));
            length = std::max(frames - start, 0);
        } else {
            start = int32_t(int64_t(frames) * (i - 1) / 8);
            length = int32_t(int64_t(frames) * i / 8) - start;
        }
        loop.loopStart = loop.workingStart = start;
        loop.loopLength = loop.workingLength = length;
    }
}

// Flags the derived part `part` (flag `bit`) wanted when it is not there.
void wantPart(BSample& sample, int32_t part, uint32_t bit)
{
    BSampleAnalysis* analysis = sampleAnalysis();
    if (!analysis || !analysis->present(sample, part))
        sample.flags |= bit;
}

// The parts the group's source mode needs of the sample; loaded at once
// when the sample's data is in memory.
void wantModeParts(BSample& sample, const BGroup& group)
{
    const int32_t subtype = group.sourceMode.type;
    const uint32_t before = sample.flags;
    if (subtype == BParSrcMode::kToneMachine || subtype == BParSrcMode::kTimeMachine) {
        wantPart(sample, 0, BSampleEnums::kTransientPart);
    } else if (subtype == BParSrcMode::kTimeMachine2) {
        const int32_t choice = group.sourceMode.analysisGrainSize;
        if (choice >= 0 && choice <= 4)
            wantPart(sample, 1 + choice, BSampleEnums::kFirstGrainPart << choice);
    }
    if (sample.flags != before && sample.audioInMemory())
        sample.loadMissingParts();
}

// The zone's sample id from the program's counter, which stays above every
// id a zone brings.
void giveSampleId(BProgram& program, BZone& zone) noexcept
{
    if (zone.uniqueID < 0)
        zone.uniqueID = ++program.uniqueIdCounter;
    else
        program.uniqueIdCounter = std::max(program.uniqueIdCounter, zone.uniqueID);
}

bool isReachablePath(const BPath& path)
{
    const int kind = path.kind();
    return kind == BPath::kOrdinary || kind == BPath::kInMonolith || kind == BPath::kInFileContainer;
}

} // namespace

int32_t askToContinueLoading(int32_t code, const BPath& path)
{
    const char* reason = nullptr;
    switch (code) {
    case BSamplePool::kCorrupt:
        reason = "file seems to be corrupted";
        break;
    case BSamplePool::kUnsupportedFeature:
        reason = "unsupported format feature";
        break;
    case BSamplePool::kNoMemory:
        reason = "no big enough memory block available";
        break;
    case BSamplePool::kUnsupportedFormat:
        reason = "unsupported format";
        break;
    case BSamplePool::kNotAllowed:
        reason = "operation not allowed here";
        break;
    case BSamplePool::kWrongChannels:
        reason = "wrong number of channels for this group";
        break;
    default:
        return -1;
    }
    const int elements = path.elementCount();
    const std::string text = std::string("ERROR: could not load sample (") + reason + ")\n\n" +
        (elements > 0 ? path.element(elements - 1) : std::string()) + "\n\nContinue loading?";
    const int answer = BMessageBox().show(BString(text.c_str()), QV::GP::MessageBoxIcon::question,
                                          QV::GP::MessageBoxButtons::yesNo, QV::GP::MessageBoxResult::yes);
    if (answer != QV::GP::MessageBoxResult::yes)
        return ZoneSampleLoad::kStop;
    if (code == BSamplePool::kNoMemory)
        return ZoneSampleLoad::kGoOnAfterMemory;
    if (code == BSamplePool::kWrongChannels)
        return ZoneSampleLoad::kGoOnAfterChannels;
    return ZoneSampleLoad::kGoOnAfterOther;
}

int32_t loadZoneSample(BEngine&, BProgram& program, BZone& zone, const BPath& path, bool headersOnly,
                       bool keepZoneLoops, PlaybackState* record, void* extra)
{
    BSamplePool& pool = samplePool();
    BGroup* group = program.group(zone.groupIndex);
    if (zone.sample && !extra) {
        BRWLock::ScopedLock held(pool.lock, BRWLock::ScopedLock::kExclusive);
        if (zone.isLinked())
            zone.releaseSample(*zone.sample);
        zone.sample = nullptr;
    }

    BLoop* loopInfo = !keepZoneLoops && loopsFollowFile(zone) ? zone.loops : nullptr;
    int32_t error = BSamplePool::kLoaded;
    pool.acquireSample(zone, path, record, headersOnly, loopInfo, error, extra);

    if (zone.sample && group && group->channelCount <= 0) {
        const int32_t channels = zone.sample->playback.channelCount;
        group->channelCount = channels == 1 ? 2 : channels;
        // The routing tables are laid out for the channel count: left as
        // they were (cleared for no channels), the first edit of one cell
        // would silence every other channel of the group.
        group->resetOutputRouting();
    }

    if (error == BSamplePool::kNotInContainer)
        return ZoneSampleLoad::kGoOnAfterOther;
    if (const int32_t answer = askToContinueLoading(error, path); answer >= 0)
        return answer;

    if (path.isEmpty() || !isReachablePath(path) || !zone.sample)
        return ZoneSampleLoad::kMissing;
    BSamplePoolItem& sample = *zone.sample;
    giveSampleId(program, zone);
    const int32_t frames = sample.playback.frameCount;
    if (!keepZoneLoops)
        setDefaultLoops(zone, frames);
    if (group) {
        wantModeParts(sample, *group);
        if (group->sourceMode.type != BParSrcMode::kStreaming)
            SER::fitZoneToSample(zone, frames);
    }
    return ZoneSampleLoad::kLoaded;
}
