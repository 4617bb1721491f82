// Processing the sample editor's selection in place: fades, silence,
// normalising, DC removal and reverse, each one destructive edit of the
// zone's sample recorded under its own history code.

#include "sample_edit_transaction.h"

#include "engine/base/message_box.h"
#include "engine/filters/filter_services.h"
#include "engine/model/engine.h"
#include "engine/model/engine_lock.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Keep the values contiguous and in this order: processEditCode checks the range by the first and
// last of them and gets the history code by adding 7.
enum SampleProcessCommand : int32_t {
    kProcessFadeIn = 0,
    kProcessFadeOut = 1,
    kProcessSilence = 2,
    kProcessNormalise = 3,
    kProcessDcRemoval = 4,
    kProcessReverse = 5,
};

// The history code each command records: fade-in 7 .. reverse 12.
int16_t processEditCode(int32_t command) noexcept
{
    // Normalise (3) gives 10. A command outside 0 to 5 gives 0, which makes processSampleRange
    // leave the audio alone.
    return command >= kProcessFadeIn && command <= kProcessReverse ? int16_t(7 + command) : int16_t(0);
}

// One channel's values of the range, changed by the command; the peak of the
// whole range (every channel) is given for normalising.
void processChannelValues(int32_t command, std::vector<float>& values, float peak)
{
    const size_t n = values.size();
    switch (command) {
    case kProcessFadeIn:
    case kProcessFadeOut: {
        // The caller passes at least one frame, so n is not zero here. A fade-in's last gain is (n
        // - 1) / n, just short of 1, and a fade-out ends at 1 / n.
        const double step = 1.0 / double(n);
        double gain = command == kProcessFadeIn ? 0.0 : 1.0;
        for (float& v : values) {
            // The gain is cubed: over four frames a fade-in multiplies by 0, 0.016, 0.125 and
            // 0.42.
            v = float(gain * gain * gain * double(v));
            gain += command == kProcessFadeIn ? step : -step;
        }
        break;
    }
    case kProcessSilence:
        std::fill(values.begin(), values.end(), 0.0f);
        break;
    // One peak for all channels keeps their balance. A peak of 0.5 doubles every value; a peak of
    // 1 or more changes nothing, so this never turns a range down.
    case kProcessNormalise:
        // A silent range stays silent rather than dividing by zero.
        if (peak > 0.0f && peak < 1.0f)
            for (float& v : values)
                v *= 1.0f / peak;
        break;
    case kProcessReverse:
        std::reverse(values.begin(), values.end());
        break;
    default:
        break;
    }
}

} // namespace

int32_t BEngine::processSampleRange(int32_t address, int32_t zoneIndex, int32_t command)
{
    BProgram* program = rack().program(address);
    BZone* zone = program ? program->zone(zoneIndex) : nullptr;
    if (!zone || zone->editorState.selectionLength < 1 || !clipSelectionToZoneSample(*zone))
        return -1;
    const int32_t start = zone->editorState.selectionStart;
    const int32_t length = zone->editorState.selectionLength;
    EngineGuiNotifyGuard busy(*this, true);
    bool ok = false;
    {
        BSampleEditTransaction edit(this, address, zoneIndex, &ok);
        BSample* copy = edit.editableSample();
        if (ok && copy) {
            edit.editCode = processEditCode(command);
            const int32_t frames = copy->playback.frameCount;
            const int32_t first = std::clamp(start, 0, frames);
            // The sum is 64-bit so that a large start plus length can't overflow. With 1000
            // frames, start 900 and length 200 give 100; a start past the end gives zero or less,
            // which the count checks below skip.
            const int32_t count = int32_t(std::min<int64_t>(int64_t(start) + length, frames) - first);
            const int32_t channels = copy->playback.channelCount;
            if (command == kProcessDcRemoval) {
                BDcOffsetHighPass filter;
                if (count > 0)
                    copy->removeDcOffset(first, count, filter);
            } else if (count > 0 && edit.editCode != 0) {
                std::vector<std::vector<float>> values(size_t(std::max(channels, 0)), std::vector<float>(size_t(count)));
                float peak = 0.0f;
                // All channels are read before any is changed, because the peak must cover the
                // whole range. A failed read also stops the write loop from starting.
                for (int32_t c = 0; c < channels && ok; ++c) {
                    ok = edit.readChannel(c, first, count, values[size_t(c)].data());
                    for (float v : values[size_t(c)])
                        peak = std::max(peak, std::fabs(v));
                }
                for (int32_t c = 0; c < channels && ok; ++c) {
                    processChannelValues(command, values[size_t(c)], peak);
                    ok = edit.writeChannel(c, first, count, values[size_t(c)].data());
                }
            }
        }
    }
    // Tested after the inner block, once the transaction holding a pointer to ok has been
    // destroyed.
    if (!ok)
        BMessageBox().show("Could not perform editing. Write protected?", 1, 0, 0);
    return 0;
}
