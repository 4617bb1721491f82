// BSample's display name, waveform overview and export to a file.

#include "compressed_sample_writer.h"
#include "engine/model/loop.h"
#include "engine/model/sample.h"
#include "sample_frame_reader.h"
#include "sample_overview_cache.h"
#include "sample_pool.h"
#include "wav_sample_writer.h"
#include "varave/gp/text_encoding.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// The size includes the terminating zero, so a name keeps at most 2047 bytes.
constexpr size_t kBaseNameBuffer = 2048;

// value x 32767 truncated toward zero; values beyond +-1 saturate.
int16_t overviewValue(float value) noexcept
{
    // The product is formed in double, which holds it exactly, so the cut is the only rounding:
    // 0.5 gives 16383.5 and then 16383, and -0.5 gives -16383.
    const double scaled = std::trunc(double(value) * 32767.0);
    // Only a NaN differs from itself. It has to leave here because the clamp would pass it on, and
    // converting it to an integer is undefined.
    if (!(scaled == scaled))
        return 0;
    return int16_t(std::clamp(scaled, -32768.0, 32767.0));
}

} // namespace

// The text lives in one static buffer shared by all samples, so a result holds only until the next
// call for any of them. A caller that needs two names at once copies the first.
const char* BSample::baseName() const
{
    static char buffer[kBaseNameBuffer];
    buffer[0] = '\0';
    const int count = path.elementCount();
    if (count <= 0)
        return buffer;
    const std::string& leaf = path.element(count - 1);
    // Only the last dot counts: "kick.v2.wav" gives "kick.v2", and a leaf such as ".wav" gives an
    // empty name.
    const size_t dot = leaf.rfind('.');
    const size_t whole = dot == std::string::npos ? leaf.size() : dot;
    // A name cut to the buffer ends before a character, never inside one.
    const size_t length = QV::GP::cutUTF8Length(std::string_view(leaf).substr(0, whole), kBaseNameBuffer - 1);
    std::memcpy(buffer, leaf.data(), length);
    buffer[length] = '\0';
    return buffer;
}

int32_t BSample::buildOverview(BSampleOverview& overview, bool skipLoad)
{
    // A usable cache beside the sample spares reading the whole sample.
    if (readSampleOverview(overview, path, 0, playback.frameCount) && overview.channels == playback.channelCount)
        return 0;
    // With skipLoad the overview is built without asking for a load, whatever the state of the
    // audio. Otherwise a failed load ends the call with the loader's status and leaves the
    // overview's layout unset.
    if (!skipLoad && !audioInMemory()) {
        BSamplePool& pool = samplePool();
        // The pool's lock covers the load only and is released at the end of this block, before
        // the long pass over the frames.
        std::lock_guard section(pool.section);
        const int32_t status = pool.services().loadAudioData(*this);
        // 6: the data was in memory already.
        if (status != 0 && status != 6)
            return status;
    }
    const int32_t channels = std::max(playback.channelCount, 0);
    const int32_t frames = std::max(playback.frameCount, 0);
    overview.framesPerPoint = 128;
    overview.bits = 16;
    overview.channels = channels;
    overview.sampleRate = playback.sampleRate;
    // Rounds up, so a partial last stretch gets its own point: 300 frames give 427 / 128 = 3
    // points. The 64-bit sum keeps a count near INT32_MAX from overflowing.
    overview.points = int32_t((int64_t(frames) + 127) / 128);
    overview.minMax.assign(size_t(overview.points) * size_t(channels) * 2, 0);
    if (channels == 0)
        return 0;

    std::vector<float> values(size_t(128) * size_t(channels));
    for (int32_t point = 0; point < overview.points; ++point) {
        const int32_t first = point * 128;
        // Only the last point can be short: with 300 frames, point 2 starts at 256 and covers 44.
        // Rounding up the points guarantees at least one frame here.
        const int32_t count = std::min(128, frames - first);
        readFramesOrSilence(*this, first, count, 0, channels, values.data());
        int16_t* out = overview.minMax.data() + size_t(point) * size_t(channels) * 2;
        for (int32_t c = 0; c < channels; ++c) {
            // The limits start crossed over, so the first value read replaces both.
            int16_t low = 32767, high = -32768;
            for (int32_t f = 0; f < count; ++f) {
                const int16_t v = overviewValue(values[size_t(f) * size_t(channels) + size_t(c)]);
                low = std::min(low, v);
                high = std::max(high, v);
            }
            // Points follow one another, and within a point each channel has its low and then its
            // high value. In stereo, point 1 begins at index 4.
            out[2 * c] = low;
            out[2 * c + 1] = high;
        }
    }
    return 0;
}

bool BSample::exportToFile(const BPath& target, bool compressed, bool keepExisting) const
{
    BPath file = target;
    file.normalise();
    if (!file.shortenLeaf(compressed ? "qcw" : "wav", 0))
        return false;
    // Comes before any writing, so a sample is not written over the file it comes from. The
    // comparison needs the final name, hence the normalising and the new extension first.
    if (file.equals(path, false))
        return true;
    if (keepExisting && file.exists())
        return true;
    if (compressed)
        return writeCompressedSample(*this, file) == 0;
    BLoop loops[kLoopsPerZone];
    // When the loops cannot be read the export still goes ahead, and the writer gets null instead
    // of the array.
    const bool haveLoops = samplePool().services().readFileLoops(*this, loops);
    return writeWavSample(*this, file, 0, haveLoops ? loops : nullptr) == WavSampleFormat::kOk;
}
