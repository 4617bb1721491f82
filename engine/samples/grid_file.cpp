/*
 * Reads a grid file's markers, its musical length and the audio file it belongs to. The file is
 * walked once from front to back, and each section has to be consumed before the next tag can be
 * found. Results are filled in stages, so an early return keeps what earlier sections delivered.
 * Beats and tempo come last, since they also need the frame count and rate of the audio, taken
 * from a replaceable reader function or, when none is set, from the sample file headers.
 */
#include "grid_file.h"

#include "engine/files/byte_order.h"
#include "engine/files/file.h"
#include "playback_state.h"
#include "sample_file_header.h"

#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

using engine_bytes::load32;

namespace {

// Null selects readAudioHeader. Being atomic, it can be replaced while another thread reads a
// grid.
std::atomic<SampleHeaderReader> headerReader{nullptr};

// The frames and rate of the audio behind a grid, through the sample file
// header readers.
bool readAudioHeader(const BPath& audio, int32_t& frames, int32_t& rate)
{
    PlaybackState info(0, 0);
    if (readSampleFileHeader(info, audio, nullptr) != 0)
        return false;
    frames = info.frameCount;
    rate = info.sampleRate;
    return true;
}

constexpr uint32_t kHeaderLength = 51;
constexpr uint32_t kExtrasLength = 48;
constexpr uint32_t kExtrasMagic = 44;

bool readU32(BFile& file, uint32_t& value)
{
    uint8_t bytes[4];
    if (file.read(bytes, 4) != 4)
        return false;
    value = load32(bytes);
    return true;
}

// Reads a tag's text. When it is not there, the position goes back to where
// the tag would have started.
bool readTag(BFile& file, const char* text)
{
    // The start is remembered because a missing tag must not consume anything: the next readTag
    // then tries the same bytes, which is how optional sections are passed. The text must fit the
    // 16-byte buffer; "Positions" with 9 characters is the longest used.
    const uint32_t at = file.tell();
    const size_t length = std::strlen(text);
    char bytes[16];
    if (file.read(bytes, uint32_t(length)) == length && std::memcmp(bytes, text, length) == 0)
        return true;
    file.seek(int32_t(at), false);
    return false;
}

bool skip(BFile& file, uint32_t count)
{
    const uint32_t at = file.tell();
    const uint32_t size = file.size();
    // Tested by subtraction, since at + count could wrap for a large stored count and land before
    // the end.
    if (at > size || count > size - at)
        return false;
    return file.seek(int32_t(at + count), false) == BFile::kOk;
}

// The stored text of a path inside a file: the element-code form ("@", "#")
// or a Windows-style text.
BPath parseStoredPath(const std::string& text, const BPath& folder)
{
    BPath path;
    if (!text.empty() && (text[0] == '@' || text[0] == '#'))
        path.setEncoded(text.c_str(), true);
    else
        path.parse(text.c_str(), BPath::kWindows);
    if (path.isEmpty())
        return path;
    // A relative path is meant from the grid's own folder, so a grid moved together with its audio
    // still finds it.
    if (!path.isAbsolute()) {
        path.resolveAgainst(folder);
        path.normalise();
    }
    return path;
}

// The "Wav Path" tag's path (found = the tag was there); false on a short read.
bool readWavPath(BFile& file, const BPath& gridPath, bool& found, BPath& out)
{
    found = readTag(file, "Wav Path");
    if (!found)
        return true;
    uint32_t length = 0;
    if (!readU32(file, length))
        return false;
    const uint32_t at = file.tell();
    const uint32_t size = file.size();
    // The length is held against the bytes left before the string is allocated, so a damaged value
    // cannot demand gigabytes for a small file.
    if (at > size || length > size - at)
        return false;
    std::string text(length, '\0');
    if (length > 0 && file.read(text.data(), length) != length)
        return false;
    // The stored text may carry a terminator; whatever follows the first zero byte is dropped.
    const size_t end = text.find('\0');
    if (end != std::string::npos)
        text.resize(end);
    out = parseStoredPath(text, gridPath.parent());
    return true;
}

// The audio file a grid names, or the grid's own name with "wav" when that
// is missing, or nothing.
BPath existingAudioFile(const BPath& named, const BPath& gridPath)
{
    if (named.exists())
        return named;
    BPath fallback = gridPath;
    if (fallback.shortenLeaf("wav", 0) && fallback.exists())
        return fallback;
    return BPath();
}

} // namespace

void setSampleHeaderReader(SampleHeaderReader reader) noexcept { headerReader.store(reader); }

void readGridFile(const BPath& path, int32_t mode, SliceInfo& info, BPath& audioPath)
{
    // Cleared before anything can fail, so an early return leaves no path from an earlier call.
    audioPath.clear();
    const bool wantMarkers = mode == GridFileMode::kMarkersOnly || mode == GridFileMode::kAll;
    info.beginRead();
    BFile file;
    if (file.open(path, false, false) != BFile::kOk || !file.isOpen())
        return;

    // 55 bytes are the 4-byte length field and the 51 bytes it counts, the last four of which must
    // be 0.
    uint8_t header[55];
    if (file.read(header, sizeof header) != sizeof header || load32(header) != kHeaderLength
        || std::memcmp(header + 4, "Zavo-D Grid", 11) != 0 || load32(header + 51) != 0)
        return;
    const uint32_t seed = load32(header + 47);
    if (seed == 0)
        return;
    double storedTempo = 0.0;
    std::memcpy(&storedTempo, header + 31, sizeof storedTempo);
    // The product wraps modulo 2^32 in unsigned arithmetic.
    const uint32_t mask = seed * seed;

    uint32_t count = 0;
    if (!readTag(file, "Positions") || !readU32(file, count))
        return;
    // The positions are read even when no markers are wanted, because the later sections start
    // behind them. Each marker is the stored value XOR the squared seed: seed 3 gives mask 9, so a
    // stored 12 becomes 5.
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t stored = 0;
        if (!readU32(file, stored)) {
            // A list cut short is discarded whole rather than passed on in part.
            info.markers.clear();
            return;
        }
        if (wantMarkers)
            info.addMarker(stored ^ mask);
    }
    if (wantMarkers) {
        info.sortMarkers();
        // Set here already, so trouble in any later section costs only the path or the tempo and
        // not the markers.
        info.markersValid = true;
    }

    uint32_t names = 0;
    if (!readTag(file, "Names") || !readU32(file, names))
        return;
    for (uint32_t i = 0; i < names; ++i) {
        uint32_t length = 0;
        if (!readU32(file, length) || !skip(file, length))
            return;
    }

    if (readTag(file, "Peaks")) {
        uint32_t length = 0;
        if (!readU32(file, length) || !skip(file, length))
            return;
    }

    bool havePath = false;
    BPath named;
    if (!readWavPath(file, path, havePath, named))
        return;
    // The fallback name is tried only when the tag is present; a grid without it yields no audio
    // and hence no tempo.
    const BPath audio = havePath ? existingAudioFile(named, path) : BPath();
    if (mode == GridFileMode::kPathOnly || mode == GridFileMode::kAll)
        audioPath = audio;
    if (!wantMarkers)
        return;

    // The meter stays 4 and 4 when the optional section is absent. A section that is present but
    // short or wrong ends the read instead.
    int32_t meterFirst = 4, meterSecond = 4;
    if (readTag(file, "Extras 1")) {
        uint8_t extras[kExtrasLength];
        if (file.read(extras, kExtrasLength) != kExtrasLength || load32(extras) != kExtrasMagic)
            return;
        meterFirst = int32_t(load32(extras + 8));
        meterSecond = int32_t(load32(extras + 12));
    }

    // Loaded once, so the pointer tested for null is the one called.
    const SampleHeaderReader reader = headerReader.load();
    int32_t frames = 0, rate = 0;
    if (audio.isEmpty() || !(reader ? reader(audio, frames, rate) : readAudioHeader(audio, frames, rate)))
        return;
    // A rate of 0 or a tempo that is not a number leaves the tempo invalid.
    if (rate <= 0 || frames < 0 || !std::isfinite(storedTempo))
        return;
    // Minutes times tempo, rounded to the nearest beat: 445410 frames at 44100 are 10.1 seconds,
    // at tempo 120 that is 20.2 and so 20 beats.
    const double beats = std::floor(double(frames) / double(rate) / 60.0 * storedTempo + 0.5);
    // Converting a double outside the int32_t range is undefined, so such a count is refused
    // before the cast.
    if (!(beats >= double(INT32_MIN) && beats <= double(INT32_MAX)))
        return;
    info.meterFirst = meterFirst;
    info.meterSecond = meterSecond;
    info.frames = frames;
    info.beats = int32_t(beats);
    // Rounded to two decimals, 124.996 becoming 125; the beats above use the unrounded tempo. The
    // validity flag follows only after all the values it covers.
    info.tempo = std::floor(storedTempo * 100.0 + 0.5) * 0.01;
    info.tempoValid = true;
}

// The kind is written only when an audio file was found, so the caller's value stands otherwise.
BPath resolveGridAudioFile(const BPath& gridFile, int32_t& kind)
{
    SliceInfo unused;
    BPath audio;
    readGridFile(gridFile, GridFileMode::kPathOnly, unused, audio);
    if (!audio.isEmpty())
        kind = sampleFileKind(audio);
    return audio;
}
