/*
 * Turns the parameter bytes of voice records in a file image into target settings, and extracts
 * the sample audio that each zone plays. GetMotifParams drives the work: it computes the record's
 * offset, fills the element once through GetElementParams, which finishes with the modulation
 * routings, and copies the element into the zone. It then reuses a sample already listed in
 * `written`, or reads, converts and writes a new one. Last, the key bank's level, pan and tuning
 * are laid over the zone. Byte offsets depend on the family and on whether the voice is a drum
 * voice, so both are settled before a record is read.
 */
#include "sampleimport/formats/motif/motif_params.h"

#include "sampleimport/formats/motif/motif_blocks.h"
#include "sampleimport/samples/sample_reader.h"
#include "sampleimport/samples/sample_transforms.h"
#include "sampleimport/samples/sample_writer.h"
#include "sampleimport/samples/time_module.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_names.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>
#include <climits>

namespace morvex {

namespace {

constexpr const char* kMotifParamsSource = "Import_Motif";
constexpr int32_t kMotifTimeCode = 279;

// The element and drum key readers below do no bounds checks of their own because this answers 0
// for a negative index or one past the end. The index is 64-bit so that sums of offsets are tested
// before they could wrap.
int32_t mpByte(const ByteArray& b, int64_t at)
{
    return at >= 0 && at < static_cast<int64_t>(b.size()) ? b[static_cast<uint64_t>(at)] : 0;
}

// Reads the byte as two's complement: 200 becomes -56, while 127 stays 127.
int32_t mpSigned(const ByteArray& b, int64_t at) { return static_cast<int8_t>(mpByte(b, at)); }

// Spreads 1..127 around the centre 64: 64 gives 0 and 127 gives 63 * 2.015873 = 127. A stored 0
// would come to about -129, which the clamp brings back to -127.
int32_t centred(int32_t v) { return ClampInt(FloatToInt(static_cast<float>(v - 64) * 2.015873f), -127, 127); }
// 127 gives 63 * 1.5873016 = 100, one semitone. The clamp only takes effect for bytes well above
// 127.
int32_t cents(int32_t v) { return ClampInt(FloatToInt(static_cast<float>(v - 64) * 1.5873016f), -127, 127); }
// Linear in dB: 0 gives -96 and 127 gives 0. There is no clamp, so a byte above 127 gives a
// positive level.
float level(int32_t v) { return static_cast<float>(v) * 0.7559055f - 96.0f; }
float motifTime(int32_t v) { return ToTime(std::clamp(v, 0, 127), kMotifTimeCode); }
int32_t cutoff(int32_t v) { return GetCutoffFreq(std::clamp(v, 0, 255), 255); }
// A W-family envelope point byte on the 0..127 level scale.
int32_t wLevel(int32_t v) { return std::clamp(v, 0, 127); }

bool isDrumEntry(int32_t code) { return code == 315 || code == 448 || code == 503; }
bool isXFamily(int32_t family) { return family == 421 || family == 507; }

// The filter type still matters while the filter is off: SetMotifMods later hands it to
// ModDestTypeMotif, where type 1 turns destination 138 into code 1 and destination 136 into none.
void filterOff(CZantrelStruct& t)
{
    t.filterOn = 0;
    t.filterCutoff = 20000;
    t.filterResonance = 0;
    t.filterType = 1;
    t.filterEnvOn = 0;
}

// Type and poles of a filter type byte; false for the type that switches
// the filter off.
bool setFilterType(int32_t type, bool x, CZantrelStruct& t)
{
    // One table serves both families: the type byte is matched against the family's own column. W
    // type 15 and X type 14, for example, both give filter type 1 with 2 poles. A -1 entry can't
    // match, since the types come from unsigned bytes.
    struct Row {
        int32_t w;
        int32_t x;
        int32_t filterType;
        int32_t poles;
    };
    // -1: the family has no such type.
    static const Row rows[] = {
        { 0, 0, 0, 4 }, { 1, 1, 0, 4 }, { 2, 2, 0, 3 }, { 3, 3, 0, 3 }, { 4, 4, 0, 2 }, { 5, 5, 0, 1 },
        { 6, 6, 1, 4 }, { 7, 7, 1, 2 }, { 15, 14, 1, 2 }, { 8, 8, 2, 2 }, { 9, 9, 2, 2 }, { 16, 15, 2, 2 },
        { 10, 10, 2, 1 }, { 11, -1, 2, 1 }, { -1, 11, 3, 1 }, { 12, 12, 3, 2 }, { 17, 16, 3, 2 }, { 13, -1, 3, 1 },
        { 14, 13, 0, 2 }, { 18, 17, 0, 2 }, { 19, -1, 0, 2 }, { 20, -1, 0, 2 },
    };
    // Tested ahead of the table because the number means different things per family: 18 switches
    // an X filter off but is an ordinary two-pole filter in the W column.
    if (type == (x ? 18 : 21))
        return false;
    for (const Row& r : rows) {
        if ((x ? r.x : r.w) == type) {
            t.filterType = r.filterType;
            t.filterPoles = r.poles;
            return true;
        }
    }
    // An unknown type switches the filter off yet returns true, so the caller still stores cutoff
    // and resonance. Callers must therefore set filterOn to 1 before this call; doing it
    // afterwards would turn the filter back on.
    t.filterType = 0;
    t.filterOn = 0;
    t.filterPoles = 2;
    return true;
}

// A value above 2 leaves the waveform that the target already holds.
void setPitchLfoShape(int32_t value, CZantrelStruct& t)
{
    if (value == 0)
        t.lfo1.waveform = 2;
    else if (value == 1)
        t.lfo1.waveform = 1;
    else if (value == 2)
        t.lfo1.waveform = 3;
}

void plainAmpLfo(CZantrelStruct& t)
{
    t.lfo2.waveform = 0;
    t.lfo2.delay = 0.0f;
    t.lfo2.frequency = 3.0f;
}

// One index runs through both vectors, so `times` must be at least as long as `levels`. Callers
// pass the index of the final point as the sustain point and the number of points as the last: 3
// and 4 for four points, 4 and 5 for five.
CEnv pointEnvelope(int32_t sustainPoint, int32_t lastPoint, const std::vector<int32_t>& levels,
                   const std::vector<float>& times)
{
    CEnv env;
    env.loopIndex = sustainPoint;
    env.endIndex = lastPoint;
    for (size_t i = 0; i < levels.size(); ++i) {
        env.levels[i] = levels[i];
        env.times[i] = times[i];
    }
    return env;
}

// W7 keeps these fields one byte later than W2, which B adds by itself, and the LFO fields two
// bytes later, which is why those are read with mpByte directly. Pan is at el + 8 for W2 and el +
// 9 for W7.
void wElement(const ByteArray& image, int64_t el, bool w7, CZantrelStruct& t)
{
    const int64_t o = w7 ? 1 : 0;
    const int64_t lfo = w7 ? 2 : 0;
    const auto B = [&](int64_t k) { return mpByte(image, el + k + o); };
    const auto T = [&](int64_t k) { return motifTime(B(k)); };
    t.velToVolume = centred(B(29));
    t.zoneVolume = level(B(28));
    t.pan = centred(B(8));
    // Added, not assigned, so tuning already in the target is kept. A second run on the same
    // target would count the element's tuning twice; GetMotifParams prevents that by testing
    // paramsApplied.
    t.sample.fineTune += cents(B(59));
    // The second level is fixed at 127, so the curve always peaks there. The AHDSR values below
    // restate the same curve with a single decay, which is why the two middle times are added
    // together.
    t.SetEnvelope(pointEnvelope(3, 4, { B(36), 127, B(38), B(39) }, { T(32), T(33), T(34), T(35) }),
                  CZantrelStruct::kVolumeEnv);
    t.ampFlex = 1;
    t.ampEnvIntensity = 127;
    t.ampAttack = T(32);
    t.ampDecay = T(33) + T(34);
    t.ampSustain = B(39);
    t.ampRelease = T(35);
    t.filterOn = 1;
    if (setFilterType(B(87), false, t)) {
        // The two bytes form one number in steps of 128: 1 and 127 give 255, the top of the table.
        // Any larger combination is clamped to 255.
        t.filterCutoff = cutoff(B(88) * 128 + B(89));
        t.filterResonance = B(92);
        t.velToFilter = centred(B(90));
        t.filterEnvIntensity = B(116);
        t.filterEnvOn = B(116) != 0 ? 1 : 0;
    } else {
        filterOff(t);
    }
    // The start level is given twice, so the curve stays flat between its first two points. The
    // time of the first point has no AHDSR counterpart: the attack is taken from the second time.
    t.SetEnvelope(pointEnvelope(4, 5, { wLevel(B(107)), wLevel(B(107)), wLevel(B(109)), wLevel(B(111)), wLevel(B(113)) },
                                { T(101), T(102), T(103), T(104), T(105) }),
                  CZantrelStruct::kFilterEnv);
    t.filterFlex = 1;
    t.filterAttack = T(102);
    t.filterDecay = T(103) + T(104);
    t.filterSustain = wLevel(B(113));
    t.filterRelease = T(105);
    t.SetEnvelope(pointEnvelope(4, 5, { wLevel(B(69)), wLevel(B(69)), wLevel(B(71)), wLevel(B(73)), wLevel(B(75)) },
                                { T(63), T(64), T(65), T(66), T(67) }),
                  CZantrelStruct::kPitchEnv);
    t.pitchFlex = 1;
    t.pitchAttack = T(64);
    t.pitchDecay = T(65) + T(66);
    t.pitchSustain = wLevel(B(75));
    t.pitchRelease = T(67);
    setPitchLfoShape(mpByte(image, el + 145 + lfo), t);
    t.lfo1.delay = static_cast<float>(mpByte(image, el + 147 + lfo));
    t.lfo1.frequency = ToLFOTime(mpByte(image, el + 148 + lfo), kMotifTimeCode);
    plainAmpLfo(t);
}

// Both W families share this layout, so no shift is needed. Point envelopes, flex flags, the pitch
// envelope and the LFOs aren't touched here and keep what the target brought along.
void wDrumKey(const ByteArray& image, int64_t el, CZantrelStruct& t)
{
    const auto B = [&](int64_t k) { return mpByte(image, el + k); };
    const auto T = [&](int64_t k) { return motifTime(B(k)); };
    t.velToVolume = centred(B(20));
    t.zoneVolume = level(B(19));
    t.pan = centred(B(11));
    t.sample.fineTune += cents(B(32));
    t.ampEnvIntensity = 127;
    t.ampAttack = T(22);
    t.ampDecay = T(42) + T(23);
    t.ampSustain = B(28);
    t.ampRelease = T(24);
    t.filterOn = 1;
    t.filterCutoff = cutoff(B(35) * 128 + B(36));
    t.filterResonance = B(38);
    t.filterType = 0;
    t.filterPoles = 2;
    t.velToFilter = centred(B(37));
    t.filterEnvIntensity = 0;
}

// Both X families use the same offsets, so there is no shift as in wElement. The cutoff is a
// single byte here and covers the 256 steps without being combined with a second one.
void xElement(const ByteArray& image, int64_t el, CZantrelStruct& t)
{
    const auto B = [&](int64_t k) { return mpByte(image, el + k); };
    const auto S = [&](int64_t k) { return mpSigned(image, el + k); };
    const auto T = [&](int64_t k) { return motifTime(B(k)); };
    t.velToVolume = centred(B(37));
    t.zoneVolume = level(B(36));
    t.pan = centred(B(9));
    t.sample.fineTune += cents(B(63));
    t.SetEnvelope(pointEnvelope(3, 4, { B(45), B(46), B(47), B(48) }, { T(40), T(41), T(42), T(44) }),
                  CZantrelStruct::kVolumeEnv);
    t.ampFlex = 1;
    t.ampEnvIntensity = 127;
    t.ampAttack = T(40);
    t.ampDecay = T(41) + T(42);
    t.ampSustain = B(48);
    t.ampRelease = T(44);
    t.filterOn = 1;
    if (setFilterType(B(86), true, t)) {
        t.filterCutoff = cutoff(B(87));
        t.filterResonance = B(89);
        t.filterEnvIntensity = B(104);
        t.velToFilter = centred(B(88));
        t.filterEnvOn = 0;
    } else {
        filterOff(t);
    }
    t.SetEnvelope(pointEnvelope(4, 5, { S(99), S(99), B(100), B(101), B(102) }, { T(94), T(95), T(96), T(97), T(98) }),
                  CZantrelStruct::kFilterEnv);
    t.filterFlex = 1;
    t.filterAttack = T(95);
    t.filterDecay = T(96) + T(97);
    t.filterSustain = S(102);
    t.filterRelease = T(98);
    t.SetEnvelope(pointEnvelope(4, 5, { S(74), S(74), B(75), B(76), B(77) }, { T(69), T(70), T(71), T(72), T(73) }),
                  CZantrelStruct::kPitchEnv);
    t.pitchFlex = 1;
    t.pitchAttack = T(70);
    t.pitchDecay = T(71) + T(72);
    t.pitchSustain = S(77);
    t.pitchRelease = T(73);
    setPitchLfoShape(B(127), t);
    t.lfo1.delay = static_cast<float>(B(129));
    t.lfo1.frequency = ToLFOTime(B(130), kMotifTimeCode);
    plainAmpLfo(t);
}

// Level, pan, tuning, cutoff and resonance sit at the same offsets as in xElement, but the filter
// type byte isn't read: a drum key gets type 0 with 2 poles.
void xDrumKey(const ByteArray& image, int64_t el, CZantrelStruct& t)
{
    const auto B = [&](int64_t k) { return mpByte(image, el + k); };
    const auto T = [&](int64_t k) { return motifTime(B(k)); };
    t.velToVolume = centred(B(37));
    t.zoneVolume = level(B(36));
    t.pan = centred(B(9));
    t.sample.fineTune += cents(B(63));
    t.ampEnvIntensity = 127;
    t.ampAttack = T(40);
    t.ampDecay = T(41) + T(42);
    t.ampSustain = B(48);
    t.ampRelease = T(42);
    t.filterOn = 1;
    t.filterCutoff = cutoff(B(87));
    t.filterResonance = B(89);
    t.filterType = 0;
    t.filterPoles = 2;
    t.velToFilter = centred(B(88));
    t.filterEnvIntensity = 0;
}

// `span` counts the values in the range, both ends included: -2400 with 4801 covers -2400..2400,
// and -64 with 128 covers -64..63.
CMod motifRouting(int32_t source, int32_t target, int32_t low, int32_t span, int32_t amount)
{
    CMod m;
    m.source = source;
    m.target = target;
    m.amountMin = low;
    m.amountSpan = span;
    m.amount = amount;
    return m;
}

// Where the family's sample data of a key bank lie, read into one array of
// frames in the order the channels are interleaved.
struct KeyBankData {
    CWAVFileInfo info;  // as the key bank describes it
    ByteArray data;     // the sample data, both channels interleaved
    int32_t order = 1;  // byte order of the data: 0 little-, 1 big-endian
    int32_t pan = 0;    // the key bank's own pan
};

// A negative length becomes 0, so mpRead then finds nothing to read.
int64_t mpFileLength(const std::u16string& path) { return std::max<int64_t>(FileLen(path), 0); }

// `count` bytes at `at` of the file, cut to the bytes present.
ByteArray mpRead(const std::u16string& path, int64_t at, int64_t count, int64_t fileLength)
{
    ByteArray bytes;
    // An offset at or past the end makes the count zero or negative and the result empty. Callers
    // take an empty array as failure, while a shortened one is accepted.
    count = std::min(count, fileLength - at);
    if (at >= 0 && count > 0)
        LoadFile(path, bytes, at, count);
    return bytes;
}

bool readWKeyBank(const std::u16string& wavePath, int64_t header, KeyBankData& out)
{
    const int64_t fileLength = mpFileLength(wavePath);
    const ByteArray head = mpRead(wavePath, header, 80, fileLength);
    // Near the end of the file mpRead returns fewer bytes, so the full header is required before
    // it is parsed.
    if (head.size() < 80)
        return false;
    int32_t type = 470;
    int32_t position = 0;
    GetWAVInfoMEM(head, out.info, type, position);
    out.order = 1;
    out.pan = out.info.spare7;
    const int32_t channels = mpByte(head, 75) == 1 ? 2 : 1;
    // The unsigned cast keeps a length with its top bit set from turning negative; mpRead then
    // cuts it to what the file holds.
    const int64_t perChannel = static_cast<uint32_t>(GetFourMotorola(head, 0));
    const int64_t data = header + 80;
    ByteArray left = mpRead(wavePath, data, perChannel, fileLength);
    if (left.empty())
        return false;
    if (channels == 2) {
        // The right channel starts after the left one rounded up to 16 bytes, plus another 80
        // bytes. With 100 bytes per channel the left side takes up 112, so the right data begin at
        // data + 192.
        const ByteArray right = mpRead(wavePath, data + (perChannel + 15) / 16 * 16 + 80, perChannel, fileLength);
        // A right channel cut short is padded with silence, one cut to
        // nothing leaves the key bank unreadable.
        if (right.empty())
            return false;
        Interleave(left, right, out.info.bitsPerSample, 0);
    }
    out.info.channels = channels;
    out.data = std::move(left);
    return true;
}

bool readXKeyBank(const std::u16string& path, const ByteArray& image, int32_t waveform, int64_t record,
                  KeyBankData& out)
{
    int32_t size = 0;
    const int64_t object = GetXSObjectLoc(image, u"DWFM", waveform, size);
    // Key bank records are 68 bytes each and start 12 bytes into the object. A record at object +
    // 148 gives offset 136 and so index 2, which later selects the sample data. A remainder means
    // the record isn't on this object's grid, and it is refused.
    const int64_t offset = record - object - 12;
    if (object <= 0 || offset < 0 || offset % 68 != 0 || record + 68 > static_cast<int64_t>(image.size()))
        return false;
    int32_t type = 450;
    int32_t position = static_cast<int32_t>(record);
    GetWAVInfoMEM(image, out.info, type, position);
    out.order = 0;
    out.pan = FloatToInt(static_cast<float>(mpByte(image, record + 5) - 64) * 2.015873f);
    const int32_t channels = out.info.channels;
    // Must come before the division by `channels` below, which a count of 0 would break.
    if (channels != 1 && channels != 2)
        return false;
    int32_t chunk = 0;
    int32_t second = 0;
    const int64_t data = GetXSSubObjectLoc(path, image, u"DWIM", waveform, 0, static_cast<int32_t>(offset / 68), chunk,
                                           second);
    if (data <= 0 || chunk <= 0)
        return false;
    const int64_t fileLength = mpFileLength(path);
    // The described size is used up to the size of the chunk: 8000 bytes in stereo with a chunk of
    // 5000 gives 4000 per channel. If the description yields 0, the whole chunk is read instead.
    const int64_t perChannel = std::min<int64_t>(chunk, std::max(out.info.dataBytes / channels, 0));
    ByteArray left = mpRead(path, data, perChannel > 0 ? perChannel : chunk, fileLength);
    if (left.empty())
        return false;
    if (channels == 2) {
        // Asks for as many bytes as the left channel really delivered, which may already have been
        // cut at the end of the file. Without a right channel the key bank fails; it isn't turned
        // into mono.
        const ByteArray right = second > 0 ? mpRead(path, second, static_cast<int64_t>(left.size()), fileLength) : ByteArray();
        if (right.empty())
            return false;
        Interleave(left, right, out.info.bitsPerSample, 0);
    }
    out.data = std::move(left);
    return true;
}

// The key bank's data as the sample file wants them: 16 bits for 8-bit
// data, in the file type's byte order, the description fitted to them.
void prepareData(KeyBankData& k, int32_t fileType)
{
    CWAVFileInfo& info = k.info;
    // Widening comes first so that the swap below sees 16-bit words. That swap relies on the
    // converted words being in the order k.order names.
    if (info.bitsPerSample == 8) {
        Convert8To16(k.data, k.order, true);
        info.bitsPerSample = 16;
    }
    // k.order isn't updated after the swap, so running this function twice on the same data would
    // swap the bytes back.
    const int32_t wanted = fileType == 199 ? 1 : 0;
    if (k.order != wanted && info.bitsPerSample > 8) {
        // A trailing partial word is dropped rather than left half-swapped.
        const uint64_t word = static_cast<uint64_t>(info.bitsPerSample / 8);
        k.data.ResizePreserve(k.data.size() / word * word);
        SwapArray(k.data, info.bitsPerSample);
    }
    info.spare2 = wanted == 1 ? 2 : 1;
    info.dataBytes = static_cast<int32_t>(std::min<uint64_t>(k.data.size(), INT32_MAX));
    const int32_t frames = info.FrameCount();
    info.sampleStart = 0;
    info.sampleEnd = frames;
    // Loop points are frame numbers, so with 1000 frames the end is held to 999. The start is
    // compared afterwards, against the corrected end; with no frames the end becomes 0.
    if (info.loopEnd > frames - 1)
        info.loopEnd = std::max(frames - 1, 0);
    if (info.loopStart > info.loopEnd)
        info.loopStart = info.loopEnd;
}

// Pads on the left but never shortens: with width 4, 7 becomes "0007" and 12345 stays as it is.
std::u16string mpDigits(int32_t value, size_t width)
{
    std::u16string text = IntToStr(value);
    while (text.size() < width)
        text.insert(text.begin(), u'0');
    return text;
}

} // namespace

void GetElementParams(const ByteArray& image, int32_t voice, int32_t element, int32_t family, int32_t entryCode,
                      CZantrelStruct& target)
{
    target.paramsApplied = 1;
    // Goes through unsigned so that an offset above INT32_MAX, negative as int32_t, becomes a
    // positive position again.
    const int64_t el = static_cast<uint32_t>(element);
    const bool drum = isDrumEntry(entryCode);
    if (family == 279 || family == 376) {
        if (drum)
            wDrumKey(image, el, target);
        else
            wElement(image, el, family == 376, target);
    } else if (isXFamily(family)) {
        if (drum)
            xDrumKey(image, el, target);
        else
            xElement(image, el, target);
    } else {
        AssertFailed(kMotifParamsSource, "GetElementParams", __LINE__);
    }
    // Has to follow the filter settings, because destinations 136 and 138 are translated according
    // to target.filterType. Run earlier, it would use the type left over from the template.
    SetMotifMods(image, voice, element, family, entryCode, target);
}

void SetMotifMods(const ByteArray& image, int32_t voice, int32_t element, int32_t family, int32_t entryCode,
                  CZantrelStruct& target)
{
    if (isDrumEntry(entryCode))
        return;
    const bool x = isXFamily(family);
    const int64_t el = static_cast<uint32_t>(element);
    const int64_t v = static_cast<uint32_t>(voice);
    // Three neighbouring bytes: amplitude at `fixed`, pitch one after it, cutoff two after it. A
    // zero byte adds no routing. For pitch, 127 * 18.897638 gives 2400, the end of its range.
    const int64_t fixed = x ? 131 : (family == 376 ? 151 : 149);
    // The three LFO 1 depths: pitch, amplitude, cutoff.
    if (const int32_t b = mpByte(image, el + fixed + 1))
        target.MergeMod(motifRouting(7, 4, -2400, 4801, FloatToInt(static_cast<float>(b) * 18.897638f)));
    if (const int32_t b = mpByte(image, el + fixed))
        target.MergeMod(motifRouting(7, 2, -64, 128, b));
    if (const int32_t b = mpByte(image, el + fixed + 2))
        target.MergeMod(motifRouting(7, 1, -127, 255, b));

    // The slots belong to the voice, but the element decides which of them apply to it. W packs
    // the six switches into one byte, so 5 enables slots 0 and 2; X has a byte per slot that must
    // be exactly 1.
    const int32_t enabled = mpByte(image, el + (family == 376 ? 26 : 25));
    for (int32_t i = 0; i < 6; ++i) {
        int32_t source = 0;
        int32_t destination = 0;
        int32_t depth = 0;
        if (x) {
            if (mpByte(image, el + 25 + i) != 1)
                continue;
            source = mpByte(image, v + 79 + 3 * i);
            destination = mpByte(image, v + 80 + 3 * i);
            depth = mpSigned(image, v + 81 + 3 * i);
        } else {
            if (((enabled >> i) & 1) == 0)
                continue;
            source = mpByte(image, v + 124 + 5 * i);
            // The W destination is split over two bytes in steps of 64: 1 and 42 give 106, which
            // ModDestTypeMotif translates to code 14.
            destination = mpByte(image, v + 125 + 5 * i) * 64 + mpByte(image, v + 126 + 5 * i);
            depth = mpSigned(image, v + 127 + 5 * i);
        }
        if (source == 0 || destination == 0 || depth == 0)
            continue;
        int32_t source2 = 0;
        const int32_t code = ModDestTypeMotif(destination, target.filterType, source2, family);
        CMod m;
        m.source = ModSrcTypeMotif(source, family);
        m.target = code;
        m.source2 = source2;
        // A depth of 64 counts as full scale. Depth 32 gives 0.5, which becomes 1200 for code 4
        // without a second source and 500 for the other destinations.
        const float share = static_cast<float>(depth) / 64.0f;
        if (source2 == 0 && code == 4) {
            m.amountMin = -2400;
            m.amountSpan = 4801;
            m.amount = FloatToInt(share * 2400.0f);
        } else {
            m.amountMin = -1000;
            m.amountSpan = 2001;
            m.amount = FloatToInt(share * 1000.0f);
        }
        if (source2 != 0) {
            m.amount2Min = m.amountMin;
            m.amount2Span = m.amountSpan;
        }
        target.MergeMod(m);
    }
}

// Numbers 4 and 6 depend on the family: 260 is reached by 4 in X and by 6 in W. SetMotifMods skips
// source 0 before asking, so its result of 4 isn't used there.
int32_t ModSrcTypeMotif(int32_t source, int32_t family)
{
    const bool x = isXFamily(family);
    switch (source) {
    case 0: return 4;
    case 1: return 2;
    case 2: return 0;
    case 3: return 3;
    case 4: return x ? 260 : 0;
    case 5: return 18;
    case 6: return x ? 24 : 260;
    case 7: return 15;
    case 8:
    case 9: return 0;
    default:
        // The X family's numbers 10 to 14 have no target source.
        if (!(x && source >= 10 && source <= 14))
            AssertFailed(kMotifParamsSource, "ModSrcTypeMotif", __LINE__);
        return 0;
    }
}

int32_t ModDestTypeMotif(int32_t destination, int32_t filterType, int32_t& source2, int32_t family)
{
    // Cleared first so that a return without a second source can't leave the caller's earlier
    // value in place.
    source2 = 0;
    struct Row {
        int32_t x;
        int32_t w;
        int32_t code;
        int32_t second;
    };
    // Destinations that the families number differently: X 77 and W 38 both give code 4 with
    // second source 7. A number from the other family's column, such as 38 in X, finds no match
    // here and ends as 0 in the switch.
    static const Row own[] = {
        { 65, 1, 2, 0 }, { 66, 2, 34, 0 }, { 67, 3, 28, 0 }, { 77, 38, 4, 7 }, { 78, 39, 2, 7 }, { 79, 40, 1, 7 },
    };
    const bool x = isXFamily(family);
    for (const Row& r : own) {
        if ((x ? r.x : r.w) == destination) {
            source2 = r.second;
            return r.code;
        }
    }
    switch (destination) {
    case 106: case 114: return 14;
    case 107: case 108: case 109: source2 = 7; return 4;
    case 110: return 27;
    case 111: return 2;
    case 112: return 3;
    case 113: return 33;
    case 119: return 4;
    case 121: return 40;
    case 122: return 11;
    case 123: case 124: return 12;
    case 125: return 13;
    case 126: return 5;
    case 127: case 128: return 6;
    case 129: return 7;
    case 131: return 38;
    case 132: return 8;
    case 133: case 134: return 9;
    case 135: return 10;
    // 136 and 138 complement each other: for a given filter type exactly one of them gives code 1,
    // and the other gives none.
    case 136: return filterType != 1 ? 1 : 0;
    case 138: return filterType == 1 ? 1 : 0;
    case 137: return 24;
    default: return 0;
    }
}

int32_t GetMotifParams(CZantrelStruct& zone, CZantrelStruct& group, CZantrelStruct& element, const ByteArray& image,
                       int32_t sourceCode, const std::u16string& waveformName, int32_t keyBankNumber,
                       const CSamplerObject& voiceItem, const CSamplerObject* waveformItem,
                       const CSamplerObject& keyBankItem, const std::u16string& dataPath,
                       const std::u16string& sampleFolder, MotifWrittenSamples& written, int32_t sampleFileType)
{
    // Two source codes lead to each family, and from here on only the family counts. An unknown
    // code returns before any of the targets is changed.
    int32_t family = 0;
    switch (sourceCode) {
    case 279: case 426: family = 279; break;
    case 376: case 427: family = 376; break;
    case 421: case 422: family = 421; break;
    case 507: case 508: family = 507; break;
    default: AssertFailed(kMotifParamsSource, "GetMotifParams", __LINE__); return 1;
    }
    const bool x = isXFamily(family);
    const int32_t entry = voiceItem.typeCode;
    const bool drum = isDrumEntry(entry);
    // The modulo is taken on the unsigned value, so the result is 0..127 even for a negative
    // ident; 200 gives 72.
    const auto low7 = [](int32_t ident) { return static_cast<int32_t>(static_cast<uint32_t>(ident) % 128); };
    // Drum voices are indexed by the key bank's number, normal voices by the waveform's. Any other
    // entry code keeps 0 and so uses the first record.
    int32_t n = 0;
    int32_t limit = 0;
    if (drum) {
        n = low7(keyBankItem.part);
        limit = 72;
    } else if (entry == 314 || entry == 447 || entry == 502) {
        n = waveformItem != nullptr ? low7(waveformItem->part) : 0;
        limit = x ? 7 : 3;
    }
    // Checked before anything is filled, so a refused number leaves zone, group and element
    // unchanged.
    if (n > limit) {
        AssertFailed(kMotifParamsSource, "GetMotifParams", __LINE__);
        return 1;
    }
    // Start and size of the records within the voice; X uses the same pair for elements and drum
    // keys. Element 2 of a W7 voice lies at 312 + 2 * 159 = 630, drum key 10 of a W voice at 213 +
    // 10 * 50 = 713.
    int64_t first = 417;
    int64_t stride = 144;
    if (!x) {
        first = drum ? 213 : (family == 376 ? 312 : 257);
        stride = drum ? 50 : (family == 376 ? 159 : 152);
    }
    const int64_t voice = static_cast<uint32_t>(voiceItem.offset);
    const int64_t record = voice + first + stride * n;
    // Later key bands of the same element skip this and copy the finished element. The group copy
    // must come first, since GetElementParams builds on it by adding tuning and leaving some
    // fields alone.
    if (element.paramsApplied == 0) {
        CopyZantrelStruct(element, group);
        GetElementParams(image, static_cast<int32_t>(voice), static_cast<int32_t>(std::min<int64_t>(record, INT32_MAX)),
                         family, entry, element);
        element.paramsApplied = 1;
    }
    group.paramsApplied = 1;
    CopyZantrelStruct(zone, element);

    const std::u16string name = SanitizeFileName(RTrimStr(drum ? std::u16string(u"MS") : waveformName));
    // The data path and the key bank's offset together identify the audio, independent of the name
    // it gets.
    const std::u16string source = dataPath + u"|" + IntToStr(keyBankItem.offset);
    const std::u16string folder = AddPathSeparator(sampleFolder);
    const std::u16string stem = folder + name + u" ";
    std::u16string path;
    int32_t index = -1;
    // Reuse needs the same key bank and a path that begins with this name, so a key bank shared by
    // two differently named waveforms is written once for each name.
    for (size_t i = 0; i < written.paths.size() && index < 0; ++i)
        if (written.sources[i] == source && written.paths[i].compare(0, stem.size(), stem) == 0) {
            index = static_cast<int32_t>(i);
            path = written.paths[i];
        }
    // The key bank's number names its file; a different key bank that would
    // take the same name (a drum voice after another) moves on to a free one.
    for (int32_t number = keyBankNumber + 1; index < 0; ++number) {
        path = stem + mpDigits(number, 4) + GetExtensionForType(sampleFileType);
        const auto at = std::find(written.paths.begin(), written.paths.end(), path);
        if (at == written.paths.end())
            break;
        const size_t i = static_cast<size_t>(at - written.paths.begin());
        if (written.sources[i] == source) {
            index = static_cast<int32_t>(i);
            break;
        }
        // Stops before ++number would overflow.
        if (number == INT32_MAX)
            return 1;
    }

    int32_t pan = 0;
    if (index >= 0) {
        zone.sample.Copy(written.infos[static_cast<size_t>(index)]);
        // For X the pan is computed again from the key bank's record with the formula of
        // readXKeyBank; the two must stay alike, or a reused sample would be panned differently
        // from a fresh one. For W it is the value stored in spare7 below.
        pan = x ? FloatToInt(static_cast<float>(mpByte(image, keyBankItem.offset + 5) - 64) * 2.015873f)
                : zone.sample.spare7;
    } else {
        KeyBankData bank;
        // The item's `volume` field carries the waveform number here. Drum voices, and calls
        // without a waveform item, take it from the key bank item.
        const bool read = x ? readXKeyBank(dataPath, image,
                                           drum || waveformItem == nullptr ? keyBankItem.volume : waveformItem->volume,
                                           static_cast<uint32_t>(keyBankItem.offset), bank)
                            : readWKeyBank(dataPath, static_cast<uint32_t>(keyBankItem.offset), bank);
        if (!read)
            return 1;
        prepareData(bank, sampleFileType);
        ByteArray header;
        ByteArray trailer;
        CWAVFileInfo info = bank.info;
        // The two writers signal success differently: the header fails with 0, while the file is
        // complete only with 2. Nothing is added to `written` until both succeed, so a failed
        // sample is never offered for reuse.
        if (WriteSampleHeader(header, trailer, 1, info, sampleFileType, 0) == 0
            || WriteSampleFile(path, header, bank.data, trailer, sampleFileType) != 2)
            return 1;
        info.spare7 = bank.pan;
        // The three lists must grow together, because one index, also stored as csoIndex,
        // addresses all of them.
        written.paths.push_back(path);
        written.infos.push_back(info);
        written.sources.push_back(source);
        index = static_cast<int32_t>(written.paths.size()) - 1;
        zone.sample.Copy(info);
        pan = bank.pan;
    }
    zone.sample.csoIndex = index;
    zone.sample.name = keyBankItem.name != nullptr ? std::u16string(keyBankItem.name) : std::u16string();
    // The element's fine tune applies on top of the key bank's own.
    zone.sample.fineTune += element.sample.fineTune;
    zone.NormalizeFineTune();
    zone.sampleFile = path;
    // Replaces the level and pan that came with the element copy; the element itself keeps its own
    // values.
    zone.zoneVolume = static_cast<float>(zone.sample.spare8);
    zone.pan = pan;
    zone.Finalize();
    return 2;
}

} // namespace morvex
