// One zone record of a Unity multisample, with the program and oscillator
// that play it, as a target zone. The program-wide part (voices, tune,
// level, pan, glide, filter, envelopes, LFOs) goes into the multisample's
// group template once and is copied into each of its zones.
//
// Program header fields (from H; J = -4 when its byte 1 is 0 or in the third
// file version, else 0): mono switch s16 at 2; voices, bend range and
// transpose u32 at 528, 532, 536; coarse and fine tune u32 at J + 540 and
// J + 544; pan and level doubles at J + 560 and J + 568 (read when either of
// their two words is not 0); glide switch s16 at J + 580; glide times at
// J + 584 and J + 592. The first file version has none of them.
//
// Zone fields (from Q, behind the zone's name; first version / later):
// sample number u32 at 0, low key and key above the highest s16 at 4 and 6,
// velocities as doubles 0..1 at 8 and 16, root key byte at 25 / 33, tune
// double at 34, one-shot and mute-group bytes at 42 / 50 and 43 / 51, pan
// and level factor doubles at 44 / 52 and 52 / 60. A record too short for
// the later positions takes pan and level from the first ones.

#include "sampleimport/formats/unity/unity_module.h"

#include "sampleimport/formats/unity/unity_locator.h"
#include "sampleimport/samples/sample_reader.h"
#include "sampleimport/samples/time_module.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/writer/wave_map.h"
#include "sampleimport/writer/zantrel_struct.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

namespace morvex {

namespace {

constexpr const char* kParamsSource = "Import_Unity";

// Bounded readers: a field outside the bytes reads as 0.
bool paramsInside(const ByteArray& bytes, int64_t at, int64_t width)
{
    return at >= 0 && at + width <= static_cast<int64_t>(bytes.size());
}
int64_t paramsFour(const ByteArray& bytes, int64_t at)
{
    return paramsInside(bytes, at, 4) ? static_cast<uint32_t>(GetFourMotorola(bytes, at)) : 0;
}
int32_t paramsTwo(const ByteArray& bytes, int64_t at)
{
    return paramsInside(bytes, at, 2) ? GetTwoMotorolaSigned(bytes, at) : 0;
}
int32_t paramsByte(const ByteArray& bytes, int64_t at)
{
    return paramsInside(bytes, at, 1) ? bytes[static_cast<uint64_t>(at)] : 0;
}
double paramsDouble(const ByteArray& bytes, int64_t at)
{
    if (!paramsInside(bytes, at, 8))
        return 0.0;
    const double value = GetDoubleMotorola(bytes, at);
    return std::isfinite(value) ? value : 0.0;
}
int64_t paramsPadded(int64_t n)
{
    return n + (n & 1);
}
// Truncation toward zero of a value that may not fit an int.
int32_t paramsTrunc(double value)
{
    if (!(value > -2147483648.0 && value < 2147483648.0))
        return 0;
    return DoubleToInt(value);
}
int32_t paramsSaturate(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Linear level 0..1 to dB.
double levelCurve(double x)
{
    static const std::array<double, 16> xs = [] {
        const std::array<float, 16> single { 0.0f,  0.29f, 0.35f, 0.38f, 0.42f, 0.48f, 0.5f,  0.56f,
                                             0.64f, 0.7f,  0.76f, 0.82f, 0.86f, 0.92f, 0.96f, 1.0f };
        std::array<double, 16> out {};
        for (std::size_t i = 0; i < single.size(); ++i)
            out[i] = single[i];
        return out;
    }();
    static constexpr std::array<double, 16> ys { -96, -22, -19, -16, -14, -13, -11, -9,
                                                 -8,  -6,  -5,  -3,  -2,  -1,  -0.5, 0 };
    return InterpolateTable(xs.data(), 16, ys.data(), x);
}
double levelFactor(double x)
{
    return (levelCurve(x) + 96.0) / 96.0;
}

// N cents as whole semitones and the rest.
void setTune(CWAVFileInfo& sample, int64_t cents)
{
    const int32_t n = paramsSaturate(cents);
    sample.coarseTune = static_cast<int32_t>(std::trunc(static_cast<float>(n) * 0.01f));
    sample.fineTune = n % 100;
}

struct UnityEnvelope {
    float attack = 0.0f;
    float decay = 0.0f;
    float release = 0.0f;
    int32_t sustain = 0;
};

UnityEnvelope envelopeAt(const ByteArray& program, int64_t e)
{
    UnityEnvelope env;
    env.attack = ToTime(paramsTrunc(paramsDouble(program, e + 16) * 100.0), 275);
    env.decay = ToTime(paramsTrunc(paramsDouble(program, e + 24) * 100.0), 201);
    env.release = ToTime(paramsTrunc(paramsDouble(program, e + 48) * 100.0), 270);
    env.sustain = paramsTrunc(paramsDouble(program, e + 32) * 127.0);
    return env;
}

// The routing lookups of one program, with the matrix located once.
class UnityRoutes {
public:
    UnityRoutes(const ByteArray& program, int32_t type, int32_t variant)
        : program_(program), type_(type), variant_(variant)
    {
    }
    // The first of `destinations` that a routing from `kind` reaches for
    // `index`: the result (1 or a modulator position) and its amount; 0
    // when none does.
    int32_t find(int32_t kind, std::initializer_list<int32_t> destinations, int32_t index, int32_t& amount)
    {
        for (const int32_t destination : destinations) {
            const int32_t found = FindUnityModSource(program_, type_, variant_, kind, destination, amount, index,
                                                     matrix_, rows_, modulators_, count_);
            if (found != 0)
                return found;
        }
        amount = 0;
        return 0;
    }

private:
    const ByteArray& program_;
    int32_t type_;
    int32_t variant_;
    int32_t matrix_ = 0, rows_ = 0, modulators_ = 0, count_ = 0;
};

int32_t lfoShape(int32_t waveform, int32_t previous)
{
    switch (waveform) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 10;
    case 3: return 11;
    case 4: return 12;
    case 5: return 6;
    default: return previous;
    }
}

void fillTemplate(CZantrelStruct& t, const UnityProgramView& view, double& programFactor)
{
    const ByteArray& h = *view.header;
    const ByteArray& program = *view.program;
    const int64_t p = view.block;
    const bool first = view.variant == 1;
    const int64_t j = paramsByte(h, 1) == 0 || view.variant == 3 ? -4 : 0;
    t.monoMode = 2 * std::clamp(paramsTwo(h, 2), 0, 1);
    programFactor = 1.0;
    if (!first) {
        const int64_t voices = paramsFour(h, 528);
        // A voice count of 0 leaves the voices unlimited.
        if (voices != 0) {
            t.maxVoices = paramsSaturate(voices);
            if (voices == 1 && t.monoMode == 0)
                t.monoMode = 1;
        }
        const auto bend = static_cast<float>(static_cast<int32_t>(paramsFour(h, 532)));
        t.bendUp = bend;
        t.bendDown = bend;
        const int64_t cents = (int64_t { paramsTwo(program, p + 14) } + static_cast<int32_t>(paramsFour(h, j + 540))) * 100
                              + paramsTwo(program, p + 16) + static_cast<int32_t>(paramsFour(h, j + 544));
        setTune(t.sample, cents);
        if (paramsFour(h, j + 568) != 0 || paramsFour(h, j + 572) != 0)
            programFactor = levelFactor(paramsDouble(h, j + 568));
        const double pan = paramsFour(h, j + 560) != 0 || paramsFour(h, j + 564) != 0 ? paramsDouble(h, j + 560) : 0.5;
        t.pan = paramsTrunc((pan - 0.5) * 254.0);
        t.glideOn = paramsTwo(h, j + 580) != 0 ? 1 : 0;
        t.glideMode = t.monoMode > 1 ? 1 : 0;
        t.glideTime = static_cast<float>(paramsDouble(h, j + 584));
        if (t.glideTime == 0.0f)
            t.glideTime = static_cast<float>(paramsDouble(h, j + 592));
    }
    // The template's volume is a linear level in percent until each zone
    // turns it into dB.
    t.zoneVolume = static_cast<float>(levelFactor(paramsDouble(program, p + (first ? 48 : 56))) * 100.0 * programFactor);
    if (paramsByte(program, p + 5) == 1)
        t.pan += paramsTrunc((paramsDouble(program, p + (first ? 40 : 48)) - 0.5) * 254.0);

    UnityRoutes routes(program, view.type, view.variant);
    int32_t amount = 0;
    t.filterOn = 0;
    for (int32_t f = 0; f < 2; ++f) {
        int32_t v = view.variant;
        const int64_t filter = GetUnityLoc(program, kUnityBlock1 + f, view.type, v, u"");
        if (paramsByte(program, filter) != 1 || paramsByte(program, filter + 6 + view.oscillator) != 1)
            continue;
        t.filterCutoff = paramsTrunc(paramsDouble(program, filter + 9));
        if (t.filterCutoff < 20000) {
            t.filterOn = 1;
            const int32_t kind = paramsByte(program, filter + 2);
            t.filterType = kind < 4 ? 0 : kind <= 6 ? 1 : 2;
            switch (kind) {
            case 0: case 4: case 7: t.filterPoles = 1; break;
            case 1: case 5: case 8: t.filterPoles = 2; break;
            case 2: case 9: t.filterPoles = 4; break;
            case 3:
            case 6:
                t.filterPoles = 4;
                t.filterResonance = paramsTrunc(paramsDouble(program, filter + 33));
                break;
            default: break;
            }
            const int32_t envelope = routes.find(kUnityEnvelopeKind, { 200 }, f, amount);
            if (envelope != 0) {
                const UnityEnvelope env = envelopeAt(program, envelope);
                t.filterEnvOn = 1;
                // The routing's amount is already on the 0..127 scale, as
                // for the other envelopes.
                t.filterEnvIntensity = amount;
                t.filterAttack = env.attack;
                t.filterDecay = env.decay;
                t.filterSustain = env.sustain;
                t.filterRelease = env.release;
            } else {
                t.filterEnvOn = 0;
                t.filterSustain = 127;
            }
            if (routes.find(1, { 200 }, f, amount) != 0)
                t.velToFilter = amount;
        }
        // The first filter that acts on the oscillator ends the search, open
        // or not.
        break;
    }

    const int32_t amp = routes.find(kUnityEnvelopeKind, { 1, 106, 114 }, view.oscillator, amount);
    if (amp != 0) {
        const UnityEnvelope env = envelopeAt(program, amp);
        t.ampEnvOn = 1;
        t.ampEnvIntensity = amount;
        t.ampAttack = env.attack;
        t.ampDecay = env.decay;
        t.ampSustain = env.sustain;
        t.ampRelease = env.release;
    } else {
        AssertFailed(kParamsSource, "GetUnityParams", __LINE__);
        t.ampEnvOn = 0;
        t.ampSustain = 127;
    }
    if (routes.find(1, { 1, 106, 114 }, view.oscillator, amount) != 0)
        t.velToVolume = amount;

    int32_t v = view.variant;
    const int64_t count = std::min<int64_t>(GetUnityLoc(program, kUnityModCount, view.type, v, u""), 23);
    int64_t at = GetUnityLoc(program, kUnityModulator, view.type, v, u"");
    int32_t shape = 0;
    int32_t lfos = 0;
    LfoSettings* const targets[] = { &t.lfo1, &t.lfo2, &t.lfo3 };
    for (int64_t i = 0; i < count && at > 0 && paramsInside(program, at, 4); ++i) {
        const std::u16string tag = GetStringFromByteArray(program, at, 4);
        if (tag == u"LFO") {
            shape = lfoShape(paramsByte(program, at + 15), shape);
            if (lfos < 3) {
                LfoSettings& lfo = *targets[lfos];
                lfo.waveform = shape;
                lfo.delay = static_cast<float>(paramsDouble(program, at + 6));
                lfo.frequency = static_cast<float>(paramsDouble(program, at + 26));
                lfo.on = 1;
            }
            ++lfos;
        }
        const int32_t length = GetUnityModLen(tag, view.variant);
        if (length == 0)
            break;
        at += length;
    }

    const int32_t pitch = routes.find(kUnityEnvelopeKind, { 0, 101 }, view.oscillator, amount);
    if (pitch != 0) {
        const UnityEnvelope env = envelopeAt(program, pitch);
        t.pitchEnvOn = 1;
        t.pitchEnvIntensity = amount;
        t.pitchAttack = env.attack;
        t.pitchDecay = env.decay;
        t.pitchRelease = env.release;
        t.pitchSustain = 127 - env.sustain;
    } else {
        t.pitchEnvOn = 0;
        t.pitchSustain = 127;
    }
}

// The fine tune of sample `index` of the bank, in cents.
double sampleFineTune(const UnityProgramView& view, int32_t index)
{
    int32_t record = 0;
    if (view.samplePositions != nullptr) {
        if (index >= static_cast<int32_t>(view.samplePositions->size()))
            return 0.0;
        record = (*view.samplePositions)[static_cast<std::size_t>(index)];
    } else {
        int32_t v = view.variant;
        record = GetUnityLoc(ByteArray(), kUnitySample + std::min(index, 998), view.type, v, view.path);
    }
    if (record <= 0)
        return 0.0;
    ByteArray bytes;
    LoadFile(view.path, bytes, record, 512);
    return paramsDouble(bytes, int64_t { SkipUnityName(bytes, 0) } + 10);
}

} // namespace

int32_t GetUnityParams(CZantrelStruct& zone, const UnityProgramView& view, const ByteArray& zoneBytes,
                       CZantrelStruct& groupTemplate, const CWaveMap& waveMap)
{
    if (groupTemplate.paramsApplied == 0 && view.header != nullptr && view.program != nullptr) {
        double factor = 1.0;
        fillTemplate(groupTemplate, view, factor);
        groupTemplate.paramsApplied = 1;
    }
    CopyZantrelStruct(zone, groupTemplate);
    const ByteArray empty;
    const ByteArray& header = view.header != nullptr ? *view.header : empty;
    const ByteArray& program = view.program != nullptr ? *view.program : empty;
    const bool first = view.variant == 1;

    const int64_t k = paramsFour(zoneBytes, 8);
    const std::u16string name = GetStringFromByteArray(zoneBytes, 12, static_cast<int32_t>(std::min<int64_t>(k, 65536)));
    const int64_t q = 12 + paramsPadded(k);
    const int64_t index = paramsFour(zoneBytes, q) - 1;
    zone.sample.name = name;
    if (index < 0) {
        AssertFailed(kParamsSource, "GetUnityParams", __LINE__);
        zone.Finalize();
        return 2;
    }
    const auto i = static_cast<int32_t>(std::min<int64_t>(index, INT32_MAX));
    zone.sampleFile = waveMap.Get(i, CWaveMap::kName);
    if (zone.sampleFile.empty()) {
        AssertFailed(kParamsSource, "GetUnityParams", __LINE__);
    } else {
        // Format, length and loop come from the written file; the tune is
        // the template's.
        CWAVFileInfo read;
        int32_t type = GetFileTypeCode(zone.sampleFile);
        ReadWAVFileInfo(zone.sampleFile, read, type);
        read.coarseTune = zone.sample.coarseTune;
        read.fineTune = zone.sample.fineTune;
        read.name = name;
        zone.sample = read;
    }
    CWAVFileInfo& s = zone.sample;
    s.csoIndex = i;

    const int32_t transpose = first ? 0 : static_cast<int32_t>(paramsFour(header, 536));
    s.lowKey = std::clamp(paramsTwo(zoneBytes, q + 4) + transpose, 0, 127);
    s.highKey = std::clamp(paramsTwo(zoneBytes, q + 6) - 1 + transpose, 0, 127);

    const int32_t lo = paramsTrunc(paramsDouble(zoneBytes, q + 8) * 127.0);
    const int32_t hi = paramsTrunc(paramsDouble(zoneBytes, q + 16) * 127.0);
    switch (paramsTwo(program, int64_t { view.block } + 8)) {
    case 0:
        s.lowVelocity = lo;
        s.highVelocity = hi;
        break;
    case 1: zone.AddListEntry(1, lo, hi); break;
    case 2: zone.AddListEntry(2, lo, hi); break;
    case 3: zone.AddListEntry(4, lo, hi); break;
    case 4: zone.AddListEntry(10, lo, hi); break;
    default: break;
    }
    zone.fadeLowVelo = zone.fadeHighVelo = zone.fadeLowKey = zone.fadeHighKey = 0;
    s.rootKey = paramsByte(zoneBytes, q + (first ? 25 : 33));

    const int64_t cents = int64_t { s.coarseTune } * 100 + s.fineTune + paramsTrunc(paramsDouble(zoneBytes, q + 34))
                          + paramsTrunc(sampleFineTune(view, i));
    setTune(s, cents);

    zone.oneShot = paramsByte(zoneBytes, q + (first ? 42 : 50));
    zone.exclusiveClass = paramsByte(zoneBytes, q + (first ? 43 : 51)) - 1;

    const bool shortRecord = static_cast<int64_t>(zoneBytes.size()) < q + 68;
    const bool firstPlaces = first || shortRecord;
    double factor = paramsDouble(zoneBytes, q + (firstPlaces ? 52 : 60));
    if (factor == 0.0)
        factor = 1.0;
    zone.zoneVolume = static_cast<float>(static_cast<float>(groupTemplate.zoneVolume * 0.01 * factor * 96.0) * 0.96 - 96.0);
    const double pan = paramsDouble(zoneBytes, q + (firstPlaces ? 44 : 52));
    zone.pan = std::clamp(paramsSaturate(int64_t { zone.pan } + paramsTrunc((pan * 100.0 - 50.0) * 2.54)), -127, 127);
    zone.keyTracking = 1;
    zone.keyTrackingPercent = 100;
    zone.reverse = 0;
    zone.Finalize();
    return 2;
}

} // namespace morvex
