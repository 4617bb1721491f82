/*
 * Fills one sampler zone from a rectangle of the zone table: the cell names the sample, the layer
 * and the program header, and these supply the sample data, tuning, envelopes and filter.
 * AddKurzweilSample is the entry that hands a finished zone to the writer; GetKurzweilParams2 does
 * the reading and reports whether there is a zone at all. The wave map must already be filled,
 * because file path, name and stereo pairing are taken from it. Positions are byte offsets into
 * the image, and a segment position of 0 means that the layer has no such segment.
 */
#include "sampleimport/formats/kurzweil/kurzweil_zone.h"

#include "sampleimport/formats/emu/emu_bytes.h"
#include "sampleimport/samples/envelope_reduction.h"
#include "sampleimport/samples/time_module.h"
#include "sampleimport/samples/value_conversions.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/kurzweil_segments.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/sampler.h"
#include "sampleimport/writer/wave_map.h"

#include <algorithm>
#include <climits>
#include <memory>

namespace morvex {
namespace {

// Envelope readers give seconds with this unit.
constexpr int32_t kKurzweilZoneSeconds = 271;
// A segment with this tag begins a layer, so the next one found marks where the current layer
// ends.
constexpr int32_t kKurzweilZoneLayerTag = 9;

int32_t kzByte(const ByteArray& image, int64_t at) { return static_cast<int32_t>(emu::u8(image, at)); }
int32_t kzSigned(const ByteArray& image, int64_t at) { return emu::s8(image, at); }
// Widened to 64 bits so that differences of two addresses, such as S - A, can be negative.
int64_t kzWord(const ByteArray& image, int64_t at) { return static_cast<int64_t>(emu::u32be(image, at)); }

// The segment of `tag` in the layer that starts at `layer`, or 0: the walk
// stops at the next layer.
int32_t kzSegment(const ByteArray& image, int32_t layer, int32_t nextLayer, int32_t tag)
{
    const int32_t at = FindKurzweilSegment(image, layer, tag);
    // A match beyond the next layer belongs to another layer and counts as absent. nextLayer is 0
    // for the last layer, which then has no upper limit.
    return at != 0 && (nextLayer == 0 || at < nextLayer) ? at : 0;
}

// The flexible envelope of a 16-byte envelope segment; `holdLevels` lets a
// segment of time 0 keep the level before it.
CEnv kzFlexEnvelope(const ByteArray& image, int64_t b, bool holdLevels)
{
    // Levels sit at the even offsets from 2 and times at the odd offsets from 3. Time n leads from
    // level n to level n + 1.
    const auto time = [&](int32_t n) { return ToTime(kzByte(image, b + n), kKurzweilCode); };
    CEnv env;
    env.loopIndex = 4;
    env.endIndex = 7;
    env.levels[0] = 0;
    // Percent to 0 .. 127, cut toward zero: 50 gives 63, 100 gives 127.
    for (int32_t k = 0; k < 6; ++k)
        env.levels[size_t(k + 1)] = FloatToInt(static_cast<float>(kzByte(image, b + 2 + 2 * k)) * 1.27f);
    // The envelope is made to end in silence, whatever the segment holds at offset 14.
    env.levels[7] = 0;
    for (int32_t k = 0; k < 4; ++k)
        env.times[size_t(k)] = time(3 + 2 * k);
    env.times[4] = time(11);
    // Release stages with time 0 at the front are dropped and the later times move up, so that
    // stage 4 has a length if one of the three does. Times of 0, 0.5 and 1 second become 0.5, 1
    // and 0.
    if (env.times[4] != 0.0f) {
        env.times[5] = time(13);
        env.times[6] = time(15);
    } else {
        env.times[4] = time(13);
        if (env.times[4] != 0.0f) {
            env.times[5] = time(15);
            env.times[6] = 0.0f;
        } else {
            env.times[4] = time(15);
        }
    }
    if (holdLevels) {
        // Runs upward so that a level is carried through several zero times in a row: with times 1
        // and 2 both 0, levels 2 and 3 take the value of level 1. Stage 0 is left out, so an
        // attack of time 0 still jumps to its level.
        for (int32_t k = 1; k <= 3; ++k)
            if (env.times[size_t(k)] == 0.0f)
                env.levels[size_t(k + 1)] = env.levels[size_t(k)];
    }
    return env;
}

// The default state means no filter; the functions below return it for a combination they do not
// know.
struct KurzweilFilterChoice {
    bool on = false;
    int32_t poles = 2;
    int32_t kind = 0;
    bool resonance = false;
};

// What the layer's algorithm and its first DSP function's type allow.
KurzweilFilterChoice kzFilterChoice(int32_t algorithm, int32_t type)
{
    const auto choice = [](int32_t poles, int32_t kind, bool resonance) {
        return KurzweilFilterChoice { true, poles, kind, resonance };
    };
    // Here the function type plays no part.
    if (algorithm == 0)
        return choice(2, 0, false);
    if (algorithm == 1) {
        if (type == 50)
            return choice(4, 0, true);
        if (type == 54)
            return choice(4, 1, true);
        if (type == 55)
            return choice(4, 2, false);
        return {};
    }
    if (algorithm >= 2 && algorithm <= 7) {
        if (type == 2)
            return choice(2, 0, true);
        if (type == 3)
            return choice(2, 2, false);
        return {};
    }
    if (algorithm == 9) {
        if (type == 15 || type == 26)
            return choice(2, 0, false);
        if (type == 16)
            return choice(2, 1, false);
        return {};
    }
    // Must come before the range test below, which includes 19 and would accept types 15 and 16
    // for it.
    if (algorithm == 19)
        return type == 69 ? choice(2, 0, false) : KurzweilFilterChoice {};
    if (algorithm == 8 || (algorithm >= 10 && algorithm <= 25)) {
        if (type == 15)
            return choice(2, 0, false);
        if (type == 16)
            return choice(2, 1, false);
    }
    return {};
}

} // namespace

int32_t GetKurzweilTuning(const ByteArray& image, int64_t entryPosition, int32_t entryLayout, int64_t layerParameters,
    int64_t sampleData, int32_t& rootKey, int32_t& sampleRate, int32_t& fixedPitch)
{
    const int32_t pitch = GetKurzweilPitch(image, entryPosition, entryLayout, layerParameters, sampleData, rootKey,
        sampleRate, fixedPitch, 0);
    // rootKey is read after the call above, which receives it as an output. The difference is the
    // offset from the root in cents: pitch 6050 with root 60 gives 50. It is formed in 64 bits and
    // then limited, so it cannot overflow.
    return SaturateToInt32(int64_t { pitch } - 100 * int64_t { rootKey });
}

int32_t GetKurzweilParams2(CZantrelStruct& zone, const ByteArray& image, const KurzweilZoneTable& table,
    const CWaveMap& waveMap, const KurzweilRectangle& r)
{
    // 1. The cell and its sample.
    if (r.layer < 0 || r.layer >= KurzweilZoneTable::kSlots || r.lowKey < 0 || r.lowKey >= KurzweilZoneTable::kKeys
        || r.lowVelocity < 0 || r.lowVelocity >= KurzweilZoneTable::kVelocities
        || table.isFree(r.layer, r.lowKey, r.lowVelocity))
        return 1;
    // The cell holds, in order, the sample number, the layer position, the keymap entry's position
    // and layout, a position used for stereo and pan, and the program header's position.
    const int32_t* v = table.cell(r.layer, r.lowKey, r.lowVelocity);
    const int32_t sampleId = v[0];
    const int32_t object = FindKurzweilObject(image, kKurzweilSampleObject, sampleId, 0);
    if (object == 0)
        return 1;
    // The first channel header starts at H + 12, so H + 13 is its flag byte and H + 20 to H + 35
    // are the four addresses that kurzweilChannelAt reads.
    const int32_t H = KurzweilObjectData(image, object);
    const std::u16string name = GetStringFromByteArray(image, int64_t { object } + 10, 18);
    const bool stereo = (kzByte(image, H + 6) & 1) != 0;
    // A sample flagged as stereo needs the cell's fifth value; without it the cell yields no zone.
    if (stereo && v[4] == 0)
        return 1;

    // 2. The layer's segments.
    const int32_t layer = v[1];
    // The search starts from the current layer and so finds the one after it, or 0 if this is the
    // last.
    const int32_t nextLayer = FindKurzweilSegment(image, layer, kKurzweilZoneLayerTag);
    const auto segment = [&](int32_t tag) { return kzSegment(image, layer, nextLayer, tag); };
    const int32_t C = segment(64);
    const int32_t F1 = segment(80);
    const int32_t F2 = segment(81);
    const int32_t F4 = segment(83);
    const int32_t control = segment(32);
    const int32_t ampEnvelope = segment(33);
    const int32_t envelope2 = segment(34);
    const int32_t envelope3 = segment(35);
    CWAVFileInfo& s = zone.sample;
    s.channels = 1;

    // 3. Two mono samples named "<base>-L" and "<base>-R" make one stereo
    // zone, written from the left one.
    const std::u16string text = waveMap.Get(sampleId, CWaveMap::kName2);
    // The map name differs from the object's own when KurzweilToWAV cut the suffix off. "Piano" in
    // the map against "Piano-R" in the object ends with 0, since the zone of "Piano-L" already
    // plays both sides.
    if (text != name && name.size() >= 2) {
        const std::u16string base = RTrimStr(name.substr(0, name.size() - 2));
        const std::u16string suffix = name.substr(name.size() - 2);
        if (base == text) {
            if (suffix == u"-R")
                return 0;
            if (suffix == u"-L")
                s.channels = 2;
        }
    }
    if (stereo)
        s.channels = 2;

    // 4. The sample file.
    int32_t written = 0;
    // csoIndex is the rank of the file among the numbers that have one, not the sample number:
    // with files at 200, 201 and 205, sample 205 gets 2.
    for (int32_t i = 0; i < waveMap.GetLen() && i <= sampleId; ++i) {
        const std::u16string path = waveMap.Get(i, CWaveMap::kName);
        if (path.empty())
            continue;
        if (i == sampleId) {
            zone.sampleFile = path;
            s.name = waveMap.Get(i, CWaveMap::kName2);
            s.csoIndex = written;
        }
        ++written;
    }

    // 5 - 7. Velocities, loop and positions (in 16-bit words).
    s.lowVelocity = r.lowVelocity;
    s.highVelocity = r.highVelocity;
    const int32_t loop = kzByte(image, H + 13);
    // Bit 7 set means no loop, as in KurzweilToWAV. With a loop, the low two bits 0, 1 and 2
    // select modes 2, 8 and 6, and 3 leaves the mode as it was.
    if ((loop & 0x80) != 0) {
        s.loopFlag = s.loopCount = 0;
        s.loopMode = (loop & 1) != 0 ? 7 : 0;
    } else {
        s.loopFlag = s.loopCount = 1;
        static constexpr int32_t kLoopModes[3] = { 2, 8, 6 };
        if ((loop & 3) != 3)
            s.loopMode = kLoopModes[loop & 3];
    }
    const int64_t S = kzWord(image, H + 20);
    const int64_t A = kzWord(image, H + 24);
    const int64_t Ls = kzWord(image, H + 28);
    const int64_t E = kzWord(image, H + 32);
    const int64_t base = S < A ? S : A;
    // The written data begins at the lower of S and A, so a sample whose start lies above A has to
    // skip the words between them.
    s.sampleStart = S < A ? 0 : SaturateToInt32(std::clamp<int64_t>(S - A, 0, E));
    const int64_t channels = s.channels;
    s.dataBytes = SaturateToInt32((E - base) * channels * 2);
    // Frames per channel: S = A = 1000 and E = 2001 in mono give 2002 bytes and an end of 1001. A
    // loop address of 1201 then becomes 200, and the loop end 1000.
    s.sampleEnd = FloatToInt(static_cast<float>(s.dataBytes) * 0.5f) / s.channels;
    const int64_t last = int64_t { s.sampleEnd } - 1;
    // The inner max keeps the upper limit from falling below 0 when there is no data, as
    // std::clamp needs ordered limits.
    s.loopStart = SaturateToInt32(std::clamp<int64_t>(Ls - base - 1, 0, std::max<int64_t>(last, 0)));
    s.loopEnd = SaturateToInt32(std::clamp<int64_t>(E - base - 1, 0, std::max<int64_t>(last, 0)));
    // A loop of fewer than 8 frames is given up and the bounds are set to the whole sample: 995 to
    // 1000 in the example above becomes 0 to 1000.
    if (AbsInt(s.loopEnd - s.loopStart) < 8) {
        s.loopCount = s.loopMode = s.loopFlag = s.loopStart = 0;
        s.loopEnd = FloatToInt(static_cast<float>(s.dataBytes / s.channels) * 0.5f) - 1;
    }

    // 8, 9. Tuning and keys.
    int32_t root = 60, rate = 44100, fixedPitch = 0;
    const int32_t cents = GetKurzweilTuning(image, v[2], v[3], C, H, root, rate, fixedPitch);
    // Division and remainder both cut toward zero, so the two parts share their sign: -150 gives
    // -1 and -50.
    s.coarseTune = cents / 100;
    s.fineTune = cents % 100;
    s.rootKey = root;
    s.sampleRate = rate;
    if (fixedPitch == 1)
        zone.keyTracking = 0;
    s.lowKey = r.lowKey;
    s.highKey = r.highKey;

    // 10. Pan: -7 .. 7 steps onto -127 .. 127 (step 8 held at full right).
    if (s.channels == 2)
        zone.pan = 0;
    else if ((kzByte(image, F4 + 15) & 12) <= 4)
        zone.pan = ClampInt(FloatToInt(static_cast<float>(GetKurzweilPan(image, v[4], C, F4)) * 18.142857f), -127, 127);

    // 11. The program's voice mode and bend, the layer's release trigger.
    const int32_t header = v[5];
    // Bit 0 limits the zone to one voice, and bit 4 then chooses between the two mono modes.
    if ((kzByte(image, header + 3) & 1) != 0) {
        zone.maxVoices = 1;
        zone.monoMode = (kzByte(image, header + 3) & 0x10) != 0 ? 1 : 2;
    }
    if ((kzByte(image, layer + 9) & 0x80) != 0)
        zone.releaseTrigger = 1;
    zone.bendUp = zone.bendDown = GetKurzweilBendRange(kzSigned(image, header + 4));

    // 12, 13. Amplitude envelope: the layer's own, or the sample's natural one.
    AHDSRValues amp;
    // The layer's envelope counts only if both segments exist and the control segment's byte 2 is
    // 0. Otherwise the times come from the sample's channel header, and the flexible envelope
    // stays unset.
    if (control != 0 && ampEnvelope != 0 && kzByte(image, control + 2) == 0) {
        GetKurzweilEnvelopeTimes(image, ampEnvelope, amp, kKurzweilZoneSeconds);
        zone.ampFlex = 1;
        // Of the three envelopes, this is the one that holds levels across stages of time 0.
        zone.SetEnvelope(kzFlexEnvelope(image, ampEnvelope, true), CZantrelStruct::kVolumeEnv);
    } else {
        GetKurzweilNaturalEnvelope(image, int64_t { H } + 12, amp);
    }
    zone.ampAttack = amp.attack;
    zone.ampHold = amp.hold;
    zone.ampDecay = amp.decay;
    zone.ampSustain = amp.sustain;
    zone.ampRelease = amp.release;

    // 14 - 16. Velocity amounts and the filter.
    zone.velToVolume = kzByte(image, F4 + 5);
    const KurzweilFilterChoice filter
        = C != 0 && F1 != 0 ? kzFilterChoice(kzByte(image, C + 30), kzByte(image, F1 + 1)) : KurzweilFilterChoice {};
    // Written in both cases, so a layer without a usable filter switches it off explicitly.
    zone.filterOn = filter.on ? 1 : 0;
    if (filter.on) {
        zone.filterPoles = filter.poles;
        zone.filterType = filter.kind;
        zone.filterCutoff = GetKurzweilCutoffFreq(kzSigned(image, F1 + 2));
        // Limited to 0 .. 50 first, which maps onto 0 .. 127: 25 gives 63.
        if (filter.resonance)
            zone.filterResonance = FloatToInt(static_cast<float>(ClampInt(kzSigned(image, F2 + 2), 0, 50)) * 2.54f);
        zone.velToFilter = kzByte(image, F1 + 5);
        // The second envelope is the default shape. Choices 120, 121 and 122 name the amplitude,
        // second and third envelope and also set the depth; with another choice the shape is still
        // copied, but the depth and its switch are not touched.
        int32_t source = envelope2;
        const int32_t choice = kzByte(image, F1 + 6);
        if (choice >= 120 && choice <= 122) {
            zone.filterEnvIntensity = kzSigned(image, F1 + 7);
            zone.filterEnvOn = zone.filterEnvIntensity != 0 ? 1 : 0;
            source = choice == 120 ? ampEnvelope : (choice == 121 ? envelope2 : envelope3);
        }
        // The chosen segment may be missing from the layer; the zone then keeps the filter
        // envelope it came with.
        if (source != 0) {
            AHDSRValues f;
            GetKurzweilEnvelopeTimes(image, source, f, kKurzweilZoneSeconds);
            zone.filterAttack = f.attack;
            zone.filterHold = f.hold;
            zone.filterDecay = f.decay;
            zone.filterSustain = f.sustain;
            zone.filterRelease = f.release;
            zone.filterFlex = 1;
            zone.SetEnvelope(kzFlexEnvelope(image, source, false), CZantrelStruct::kFilterEnv);
        }
    }

    // 17. The third envelope drives the pitch.
    if (envelope3 != 0) {
        // Independent of the filter's choice, so the third envelope may shape both the filter and
        // the pitch.
        AHDSRValues p;
        GetKurzweilEnvelopeTimes(image, envelope3, p, kKurzweilZoneSeconds);
        zone.pitchAttack = p.attack;
        zone.pitchHold = p.hold;
        zone.pitchDecay = p.decay;
        zone.pitchSustain = p.sustain;
        zone.pitchRelease = p.release;
        zone.pitchFlex = 1;
        zone.SetEnvelope(kzFlexEnvelope(image, envelope3, false), CZantrelStruct::kPitchEnv);
    }

    // 18. Fixed LFOs.
    for (LfoSettings* lfo : { &zone.lfo1, &zone.lfo2, &zone.lfo3 }) {
        lfo->frequency = 3.0f;
        lfo->delay = 0.0f;
        lfo->waveform = 1;
        lfo->retrigger = 0;
    }
    // Called last, when the fields above have their final values.
    zone.Finalize();
    return 2;
}

int32_t AddKurzweilSample(CSampler& writer, const ByteArray& image, const KurzweilZoneTable& table,
    const CWaveMap& waveMap, const KurzweilRectangle& rectangle)
{
    auto zone = std::make_unique<CZantrelStruct>();
    // Both 0 (the right half of a pair) and 1 (no usable cell) become 1 for the caller; after that
    // the result is the writer's own.
    if (GetKurzweilParams2(*zone, image, table, waveMap, rectangle) != 2)
        return 1;
    return writer.AddSample(*zone);
}

} // namespace morvex
