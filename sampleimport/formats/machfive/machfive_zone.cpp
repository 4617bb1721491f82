/*
 * Builds one zone from a sample reference, its keygroup and, where present, a performance record,
 * and hands it to the writer. AddMachFiveSample creates the zone, GetMachFiveParams fills it and
 * calls SetMachFiveMods for the routings near the end. The steps in GetMachFiveParams depend on
 * their order: the sample file is read first, the performance values come next, and the keygroup's
 * ranges, volume and pan are then combined with what is already in the zone. Status 2 means the
 * zone was filled, 1 that a position or length did not fit the bytes.
 */
#include "sampleimport/formats/machfive/machfive_zone.h"

#include "sampleimport/formats/emu/emu_bytes.h"
#include "sampleimport/formats/machfive/machfive_mod.h"
#include "sampleimport/samples/lfo_routing.h"
#include "sampleimport/samples/sample_reader.h"
#include "sampleimport/samples/zone_routings.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/text_edit.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/mod_codes.h"
#include "sampleimport/writer/sampler.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>

namespace morvex {
namespace {

// Lowest value and count of steps: -4800 to 4800 is 9601 whole values, used with amounts in cents.
constexpr RoutingScale kMachFiveScale4800 { -4800, 9601 };
// Targets of the envelope sensitivities beyond the named ones.
constexpr int32_t kM5PitchEnvAttack = 11;
constexpr int32_t kM5PitchEnvDecay = 12;
constexpr int32_t kM5PitchEnvRelease = 13;
constexpr int32_t kM5PitchEnvDepth = 22;
constexpr int32_t kM5AmpEnvDepth = 20;
constexpr int32_t kM5FilterEnvAttack = 8;
constexpr int32_t kM5FilterEnvDecay = 9;
constexpr int32_t kM5FilterEnvRelease = 10;
constexpr int32_t kM5FilterEnvDepth = 21;

// Reads that stay quiet outside the bytes.
float m5Float(const ByteArray& bytes, int64_t at)
{
    return emu::fits(bytes, at, 4) ? GetFloatMotorola(bytes, at) : 0.0f;
}
int32_t m5Int(const ByteArray& bytes, int64_t at) { return static_cast<int32_t>(emu::u32be(bytes, at)); }

// The zone LFOs handed to the MachFive LFOs (slot 0..3 → zone LFO 1 or 2;
// 0 = none yet).
class MachFiveLfoTable {
public:
    // The routing source for MachFive LFO `number`, setting up a zone LFO
    // when the number's LFO is met first; false when both zone LFOs are taken.
    bool source(CZantrelStruct& zone, const ByteArray& bytes, int64_t K, int32_t number, int32_t& source)
    {
        int32_t slot = -1;
        const int32_t record = GetMachFiveModulatorLoc(number, static_cast<int32_t>(std::min<int64_t>(K, INT32_MAX)), slot);
        if (slot < 0)
            return false;
        // Zone LFOs are given out in the order their slots are first met. Source 4 takes zone LFO
        // 1, source 6 shares its slot and gets the same one, source 11 takes zone LFO 2, and
        // source 5 then finds none left, so its routing is dropped.
        if (given_[size_t(slot)] == 0) {
            if (count_ == 2)
                return false;
            given_[size_t(slot)] = ++count_;
            SetupMachFiveLfo(zone, bytes, record, count_);
        }
        // The zone LFOs 1 and 2 are the routing sources 7 and 8.
        source = 6 + given_[size_t(slot)];
        return true;
    }

private:
    std::array<int32_t, 4> given_ {};
    int32_t count_ = 0;
};

} // namespace

// Merges the routings of one keygroup into the zone. The LFO table lives for this call only, so
// each zone starts with both LFOs free; since pitch is read first, then volume, pan, cutoff and
// resonance, the earlier targets win when more than two LFOs are wanted.
int32_t SetMachFiveMods(CZantrelStruct& zone, const ByteArray& bytes, int64_t K)
{
    MachFiveLfoTable lfos;
    // An entry's routing; false when it makes none.
    const auto entry = [&](int64_t at, CMod& m) {
        if (!emu::fits(bytes, at, 8))
            return false;
        int32_t number = 0;
        if (!ReadMachFiveModSlot(bytes, static_cast<int32_t>(at), m, number))
            return false;
        // The mapped source in m is replaced here by that of the zone LFO, which is also set up if
        // this is its first use.
        if (IsMachFiveModulatorSource(number))
            return lfos.source(zone, bytes, K, number, m.source);
        return true;
    };

    // 1. Pitch, in whole semitones.
    {
        CMod m;
        if (entry(K + 64, m)) {
            // The factor is 1/127 and undoes the scaling of ReadMachFiveModSlot. Both steps
            // truncate: 12.0 becomes 1524, then 12, then 1200 cents, while 1.5 becomes 190, then
            // 1, then 100 cents.
            const int32_t cents = SaturateToInt32(int64_t { FloatToInt(static_cast<float>(m.amount) * 0.007874016f) } * 100);
            // Kept aside because the next line replaces m as a whole.
            const int32_t via = m.source2;
            m = MakeZoneRouting(kTargetPitch, m.source, kMachFiveScale4800, cents);
            if (via != 0)
                SetRoutingVia(m, via, kMachFiveScale4800, cents);
            zone.MergeMod(m);
        }
    }

    // 2. Volume, pan, cutoff and resonance.
    static constexpr std::array<std::pair<int32_t, int32_t>, 4> kEntries { { { 80, kTargetVolume }, { 92, kTargetPan },
        { 124, kTargetFilterCutoff }, { 132, kTargetFilterResonance } } };
    for (const auto& [offset, target] : kEntries) {
        CMod m;
        if (!entry(K + offset, m))
            continue;
        const int32_t via = m.source2;
        m = MakeZoneRouting(target, m.source, kScale127, m.amount);
        if (via != 0)
            SetRoutingVia(m, via, kScale127, m.amount);
        zone.MergeMod(m);
    }

    // 3. Velocity sensitivities of the three envelopes.
    static constexpr std::array<std::pair<int32_t, int32_t>, 9> kVelocity { { { 200, kM5PitchEnvAttack },
        { 204, kM5PitchEnvDecay }, { 208, kM5PitchEnvDepth }, { 292, kTargetEnvAttackBase },
        { 296, kTargetEnvDecayBase }, { 300, kM5AmpEnvDepth }, { 384, kM5FilterEnvAttack },
        { 388, kM5FilterEnvDecay }, { 392, kM5FilterEnvDepth } } };
    for (const auto& [offset, target] : kVelocity) {
        const float a = m5Float(bytes, K + offset) * 127.0f;
        if (a != 0.0f)
            zone.MergeMod(MakeZoneRouting(target, kSourceVelocity, kScale127, FloatToInt(a)));
    }

    // 4. Key tracking of the releases.
    static constexpr std::array<std::pair<int32_t, int32_t>, 3> kKey { { { 212, kM5PitchEnvRelease },
        { 304, kTargetEnvReleaseBase }, { 396, kM5FilterEnvRelease } } };
    for (const auto& [offset, target] : kKey) {
        // Full tracking of 1.0 truncates to 63, and 0.5 gives 31.9995, stored as 31.
        const float a = m5Float(bytes, K + offset) * 63.999f;
        if (a != 0.0f)
            zone.MergeMod(MakeZoneRouting(target, kSourceKeyPosition, kScale127, FloatToInt(a)));
    }
    return 2;
}

// Fills the zone from the three positions in ref. All bounds are checked before the zone is
// touched, so status 1 leaves it as it was.
int32_t GetMachFiveParams(CZantrelStruct& zone, const ByteArray& image, const ByteArray& perfData,
    const MachFiveZoneRef& ref)
{
    const int64_t K = ref.keygroupPos;
    const int64_t R = ref.sampleRecordPos;
    // The small readers answer 0 outside the bytes, so without this check a cut-off preset would
    // yield a zone full of zeros instead of a failure.
    if (!emu::fits(image, K, kMachFiveKeygroupBytes) || !emu::fits(image, R, 28))
        return 1;
    const int32_t nameLength = m5Int(image, R + 24);
    if (nameLength < 0 || !emu::fits(image, R + 28, nameLength))
        return 1;
    const bool perf = emu::tagAt(perfData, 0, "perf");
    const int64_t Q = ref.perfPos;
    if (perf && !emu::fits(perfData, Q, kMachFivePerfBytes))
        return 1;
    const auto k = [&](int32_t n) { return m5Int(image, K + n); };
    const auto kf = [&](int32_t n) { return m5Float(image, K + n); };
    const auto h = [&](int64_t n) { return m5Int(image, n); };
    const auto p = [&](int32_t n) { return emu::s16be(perfData, Q + n); };
    const auto pf = [&](int32_t n) { return m5Float(perfData, Q + n); };
    CWAVFileInfo& s = zone.sample;

    // 1 - 3. The sample file, named as the extraction wrote it.
    const std::u16string name = ReplaceStr(RTrimStr(GetStringFromByteArray(image, R + 28, nameLength, 1, false, true)),
        u"/", u"\\", true);
    const std::u16string path = AddPathSeparator(ref.sampleFolder) + name;
    int32_t type = GetFileTypeCode(path);
    ReadWAVFileInfo(path, s, type);
    // For a sample without a loop, a loopEnd of 32 or more is taken as the sample's end. A smaller
    // one gives way to the whole length: loopEnd 0 in a file of 44100 frames sets both ends to
    // 44100.
    if (s.loopMode == 0) {
        if (s.loopEnd >= 32) {
            s.sampleEnd = s.loopEnd;
        } else {
            s.sampleEnd = s.loopEnd = s.FrameCount();
        }
    }
    zone.sampleFile = path;
    s.name = GetFileNamePart(StripExtension(path));

    // 4, 5. Global values: the performance record's, else the header's.
    int64_t a = 0;
    int64_t b = 0;
    const auto globals = [&](int32_t bend, int32_t mono, float glide, int32_t voices) {
        zone.bendUp = zone.bendDown = static_cast<float>(bend);
        zone.monoMode = mono;
        if (glide != 0.0f) {
            zone.glideOn = 1;
            zone.glideTime = glide;
        }
        zone.maxVoices = voices;
    };
    // With 1 the performance record supplies the global values, with 0 the header does. Any other
    // value uses neither, leaving a and b at 0.
    const int32_t override = perf ? p(148) : 0;
    if (perf) {
        zone.zoneVolume = MachFiveGainToDb(pf(100), 0);
        zone.pan = FloatToInt(pf(104) * 127.0f);
        if (override == 1) {
            a = p(150);
            b = int64_t { p(152) } * 100 + p(154);
            globals(p(156), p(162), pf(164), p(160));
        }
        if (p(120) > 0) {
            s.lowKey = p(122);
            s.highKey = p(124);
            // Fades are stored as widths in keys: a range from 36 with its fade ending at 40 gives
            // 4.
            zone.fadeLowKey = p(126) - p(122);
            zone.fadeHighKey = p(124) - p(128);
        }
        // The slot's volume modulation is not carried.
        if (p(134) > 0 && p(136) > 0 && p(138) < 6)
            zone.AddListEntry(p(134), p(140), p(142));
        if (p(144) > 0)
            zone.keySwitchLow = zone.keySwitchHigh = p(146);
    }
    if (override == 0) {
        // The header counts this shift in octaves, the performance record in single keys.
        a = 12 * int64_t { h(60) };
        b = int64_t { h(64) } * 100 + h(68);
        globals(h(72), h(100), m5Float(image, 2684), h(80));
    }

    // 6, 7. Ranges and tuning.
    s.lowKey = SaturateToInt32(std::max<int64_t>(k(4) - a, s.lowKey));
    s.highKey = SaturateToInt32(std::min<int64_t>(k(8) - a, s.highKey));
    s.lowVelocity = k(12);
    s.highVelocity = k(16);
    if (s.lowKey < 4)
        s.lowKey = 0;
    if (s.lowVelocity == 1)
        s.lowVelocity = 0;
    // Whole semitones go to the coarse tune and the rest to the fine tune, both with the sign of
    // t: 30 + -250 gives -220, so -2 and -20.
    const int64_t t = k(44) + b;
    s.coarseTune = SaturateToInt32(k(40) + t / 100);
    s.fineTune = static_cast<int32_t>(t % 100);
    s.rootKey = k(20);

    // 8, 9.
    zone.keyTracking = SaturateToInt32(std::abs(int64_t { k(48) } - 1));
    if (zone.keyTracking == 1)
        zone.keyTrackingPercent = 100;
    zone.releaseTrigger = emu::s16be(image, K + 594) != 0 ? 1 : 0;

    // 10, 11. Volume and pan; the files of a stereo pair go hard left and right.
    zone.zoneVolume = std::clamp(zone.zoneVolume + MachFiveGainToDb(kf(72), 0), -96.0f, 12.0f);
    // Index 0 gives -127 and index 1 gives 127. This replaces any pan set before, whereas a single
    // sample adds the keygroup's pan to the performance record's.
    if (ref.sampleCount == 2)
        zone.pan = ref.sampleIndex * 254 - 127;
    else
        zone.pan = ClampInt(SaturateToInt32(int64_t { zone.pan } + FloatToInt(kf(88) * 127.0f)), -127, 127);

    // 12, 13. Pitch and amplitude envelopes.
    zone.pitchAttack = kf(180);
    zone.pitchHold = kf(216);
    zone.pitchDecay = kf(188);
    zone.pitchRelease = kf(196);
    // Levels are scaled to 127 and truncated, so 0.5 becomes 63; the envelope times are taken over
    // unscaled.
    zone.pitchSustain = FloatToInt(kf(192) * 127.0f);
    zone.ampAttack = kf(272);
    zone.ampHold = kf(308);
    zone.ampDecay = kf(280);
    zone.ampRelease = kf(288);
    zone.ampSustain = FloatToInt(kf(284) * 127.0f);

    // 14, 15. Filter and its envelope.
    const int32_t filter = k(100);
    zone.filterType = filter;
    zone.filterOn = 1;
    // Types 1, 2, 3, 7 and 8 all fall together on 0, so the source type cannot be told from the
    // zone afterwards. A number outside 0 to 8 is kept as it is, with the filter on.
    switch (filter) {
    case 0: zone.filterOn = 0; break;
    case 1:
    case 2:
    case 3:
    case 7:
    case 8: zone.filterType = 0; break;
    case 4: zone.filterType = 1; break;
    case 5: zone.filterType = 3; break;
    case 6: zone.filterType = 2; break;
    default: break;
    }
    const float cutoff = kf(104);
    zone.filterCutoff = FloatToInt(cutoff);
    // A cutoff of exactly 20000 switches the filter off whatever its type. This has to precede
    // filterEnvOn, which reads filterOn.
    if (cutoff == 20000.0f)
        zone.filterOn = 0;
    zone.filterResonance = FloatToInt(kf(108) * 127.0f);
    zone.filterEnvIntensity = FloatToInt(kf(120) * 127.0f);
    zone.filterEnvOn = zone.filterEnvIntensity != 0 && zone.filterOn == 1 ? 1 : 0;
    zone.filterAttack = kf(364);
    zone.filterHold = kf(400);
    zone.filterDecay = kf(372);
    zone.filterRelease = kf(380);
    zone.filterSustain = FloatToInt(kf(376) * 127.0f);

    // 16, 17.
    SetMachFiveMods(zone, image, K);
    zone.Finalize();
    return 2;
}

// Works on a fresh zone, so nothing carries over from one reference to the next, and the writer is
// not called for a zone that could not be filled. On success the status is the writer's own.
int32_t AddMachFiveSample(CSampler& writer, const ByteArray& image, const ByteArray& perfData,
    const MachFiveZoneRef& ref)
{
    auto zone = std::make_unique<CZantrelStruct>();
    if (GetMachFiveParams(*zone, image, perfData, ref) != 2)
        return 1;
    return writer.AddSample(*zone);
}

} // namespace morvex
