// Frame edits of a destructive edit's working copy: inserting another
// sample's frames, removing a range, and reading and writing one channel of
// a range as floats. The copy holds its audio interleaved in its own format
// (sample_value_writer.h); values are read through the frame reader, so the
// frame read cache forgets the copy after every write.

#include "sample_edit_transaction.h"

#include "engine/model/sample.h"
#include "engine/samples/playback_state.h"
#include "engine/samples/sample_frame_cache.h"
#include "engine/samples/sample_frame_reader.h"
#include "engine/samples/sample_value_writer.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The copy's audio can be changed here: in memory, uncompressed, and its
// buffer holds every frame it claims.
bool frameEditableCopy(const BSample* copy) noexcept
{
    if (copy == nullptr || !copy->audioInMemory() || copy->isStreamed())
        return false;
    const PlaybackState& p = copy->playback;
    const int32_t width = storedSampleBytes(p.formatCode);
    if (isBlockCodedFormat(p.formatCode) || width <= 0 || p.channelCount <= 0 || p.frameCount < 0)
        return false;
    return int64_t(copy->audio.size()) >= int64_t(p.frameCount) * p.channelCount * width;
}

int64_t frameEditBytesPerFrame(const BSample& copy) noexcept
{
    return int64_t(copy.playback.channelCount) * storedSampleBytes(copy.playback.formatCode);
}

} // namespace

bool BSampleEditTransaction::insertSample(int32_t position, const BSample& source)
{
    BSample* copy = editable_.get();
    if (!frameEditableCopy(copy))
        return false;
    PlaybackState& p = copy->playback;
    const int32_t frames = p.frameCount;
    const int32_t added = source.playback.frameCount;
    const int32_t sourceChannels = source.playback.channelCount;
    if (added <= 0 || sourceChannels <= 0)
        return added == 0;
    if (int64_t(frames) + added > INT32_MAX)
        return false;
    position = std::clamp(position, 0, frames);
    const int64_t frameBytes = frameEditBytesPerFrame(*copy);
    const auto* old = static_cast<const uint8_t*>(copy->audio.data());
    std::vector<uint8_t> kept(old, old + int64_t(frames) * frameBytes);

    // A new buffer of the same layout; createAudio resets what describes the
    // data, so the byte order, root key and factor are carried over.
    const int32_t code = p.formatCode;
    const int32_t channels = p.channelCount;
    const uint8_t byteOrder = p.flag;
    const int32_t rootKey = p.rootKey;
    const float factor = p.factor;
    if (copy->createAudio(channels, sampleFormatBits(code), double(p.sampleRate), frames + added) != BSample::kOk) {
        // The copy is lost; the edit must not commit silence.
        return false;
    }
    p.formatCode = code;
    p.flag = byteOrder;
    p.rootKey = rootKey;
    p.factor = factor;
    auto* data = static_cast<uint8_t*>(copy->audio.data());
    std::memcpy(data, kept.data(), size_t(int64_t(position) * frameBytes));
    std::memcpy(data + int64_t(position + added) * frameBytes, kept.data() + int64_t(position) * frameBytes,
                size_t(int64_t(frames - position) * frameBytes));

    constexpr int32_t kPiece = 4096;
    std::vector<float> values(kPiece);
    const bool bigEndian = byteOrder != 0;
    for (int32_t c = 0; c < channels; ++c) {
        const int32_t from = c % sourceChannels;
        for (int32_t j = 0; j < added; j += kPiece) {
            const int32_t n = std::min(kPiece, added - j);
            readFramesOrSilence(source, j, n, from, from + 1, values.data());
            for (int32_t i = 0; i < n; ++i)
                storeSampleValue(data, int32_t((int64_t(position) + j + i) * channels + c), code, values[size_t(i)],
                                 bigEndian);
        }
    }
    forgetSampleInFrameCache(copy);
    return true;
}

bool BSampleEditTransaction::removeFrames(int32_t first, int32_t count)
{
    BSample* copy = editable_.get();
    if (!frameEditableCopy(copy))
        return false;
    PlaybackState& p = copy->playback;
    const int32_t frames = p.frameCount;
    first = std::clamp(first, 0, frames);
    count = std::clamp(count, 0, frames - first);
    if (count == 0)
        return true;
    const int64_t frameBytes = frameEditBytesPerFrame(*copy);
    auto* data = static_cast<uint8_t*>(copy->audio.data());
    std::memmove(data + int64_t(first) * frameBytes, data + int64_t(first + count) * frameBytes,
                 size_t(int64_t(frames - first - count) * frameBytes));
    p.frameCount = frames - count;
    p.dataSize = int32_t(int64_t(p.frameCount) * frameBytes);
    p.computePreloadRegion();
    forgetSampleInFrameCache(copy);
    return true;
}

bool BSampleEditTransaction::readChannel(int32_t channel, int32_t first, int32_t count, float* values) const
{
    const BSample* copy = editable_.get();
    if (!frameEditableCopy(copy) || channel < 0 || channel >= copy->playback.channelCount || first < 0 ||
        count < 0 || int64_t(first) + count > copy->playback.frameCount)
        return false;
    readFramesOrSilence(*copy, first, count, channel, channel + 1, values);
    return true;
}

bool BSampleEditTransaction::writeChannel(int32_t channel, int32_t first, int32_t count, const float* values)
{
    BSample* copy = editable_.get();
    if (!frameEditableCopy(copy) || channel < 0 || channel >= copy->playback.channelCount || first < 0 ||
        count < 0 || int64_t(first) + count > copy->playback.frameCount)
        return false;
    const int32_t channels = copy->playback.channelCount;
    const int32_t code = copy->playback.formatCode;
    const bool bigEndian = copy->playback.flag != 0;
    void* data = copy->audio.data();
    for (int32_t i = 0; i < count; ++i)
        storeSampleValue(data, int32_t((int64_t(first) + i) * channels + channel), code, values[i], bigEndian);
    forgetSampleInFrameCache(copy);
    return true;
}
