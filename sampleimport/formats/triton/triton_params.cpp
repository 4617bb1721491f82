/*
 * Fills a zone template from a Triton program record, using the block of oscillator 1 and the
 * record's mode byte. GetTritonProgramParams reads the plain values (velocity range, LFOs, tuning,
 * envelopes, glide) and ends by calling SetTritonMods, which turns source and amount bytes into
 * routings. Each routing starts as a TpRow, is dropped when its amount byte is 0, gets its source
 * from ModSrcTypeTriton where a byte names it, and reaches the zone through MergeMod. Bytes past
 * the end of the record read as 0, so a short record loses routings instead of failing.
 */
#include "sampleimport/formats/triton/triton_params.h"

#include "sampleimport/formats/triton/triton_listing.h"
#include "sampleimport/samples/time_module.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/numeric_helpers.h"

#include <algorithm>

namespace morvex {

namespace {

// Time and LFO-rate tables of the Triton's 0..99 scales.
constexpr int32_t kTpTimeCode = 215;
// 99 maps to 127 and 50 to about 64.
constexpr float kTpLevelScale = 1.2828283f;   // 127 / 99
constexpr float kTpVolumeScale = 0.01010101f; // 1 / 99
constexpr float kTpPitchScale = 0.09448819f;  // 12 / 127
constexpr float kTpLfoPitchScale = 24.242424f; // 2400 / 99

// Target codes of the routings.
constexpr int32_t kTpCutoff = 1;
constexpr int32_t kTpVolume = 2;
constexpr int32_t kTpPitch = 4;
constexpr int32_t kTpLfo1Rate = 14;
constexpr int32_t kTpLfo2Rate = 17;
constexpr int32_t kTpIntensity = 22;
constexpr int32_t kTpResonance = 24;
// Source codes.
constexpr int32_t kTpVelocity = 1;
constexpr int32_t kTpWheel = 2;
constexpr int32_t kTpKey = 6;
constexpr int32_t kTpLfo1 = 7;
constexpr int32_t kTpLfo2 = 8;
constexpr int32_t kTpSource10 = 10;

// Byte b of oscillator block 1.
struct TpBlock {
    const ByteArray& record;
    int32_t u(int64_t b) const
    {
        const int64_t at = kTritonOscillator1 + b;
        return at < static_cast<int64_t>(record.size()) ? record[static_cast<uint64_t>(at)] : 0;
    }
    // The byte 200 reads as -56.
    int32_t s(int64_t b) const { return static_cast<int8_t>(static_cast<uint8_t>(u(b))); }
};

int32_t tpLevel(int32_t value) { return FloatToInt(static_cast<float>(value) * kTpLevelScale); }

float tpTime(int32_t value) { return ToTime(value, kTpTimeCode); }

CEnv tpEnvelope(const TpBlock& b, int64_t first)
{
    // Levels and times alternate: with `first` 126 the levels are bytes 126, 128, 130, 132 and
    // 134, the times 127, 129, 131 and 133. Level 3, the one at loopIndex, is the same byte that
    // GetTritonProgramParams takes as sustain.
    CEnv env;
    env.loopIndex = 3;
    env.endIndex = 4;
    for (int p = 0; p < 5; ++p)
        env.levels[static_cast<std::size_t>(p)] = tpLevel(b.u(first + 2 * p));
    for (int p = 0; p < 4; ++p)
        env.times[static_cast<std::size_t>(p)] = tpTime(b.u(first + 2 * p + 1));
    return env;
}

// One routing as a row of the routing table gives it.
struct TpRow {
    int32_t target = 0;
    int32_t source = 0;
    int32_t source2 = 0;
    int32_t min = 0;
    // Counts the values of the range, so -99..99 is min -99 with span 199, and -2400..2399 has
    // span 4800.
    int32_t span = 0;
    int32_t amount = 0;
    int32_t min2 = 0;
    int32_t span2 = 0;
    int32_t amount2 = 0;
};

CMod tpMod(const TpRow& row)
{
    CMod mod;
    mod.target = row.target;
    mod.source = row.source;
    mod.source2 = row.source2;
    mod.amountMin = row.min;
    mod.amountSpan = row.span;
    mod.amount = row.amount;
    mod.amount2Min = row.min2;
    mod.amount2Span = row.span2;
    mod.amount2 = row.amount2;
    return mod;
}

// A row whose source is a Triton source byte: made only when the byte and
// the amount are both non-zero and the source translates; a second source
// gives a second, otherwise equal routing. With `intoSecond` the byte
// names the second source (source2) instead of the source.
void tpSourceRow(CZantrelStruct& zone, int32_t sourceByte, int32_t amountByte, TpRow row, bool intoSecond)
{
    if (sourceByte == 0 || amountByte == 0)
        return;
    int32_t second = 0;
    const int32_t code = ModSrcTypeTriton(sourceByte, second);
    if (code == 0)
        return;
    (intoSecond ? row.source2 : row.source) = code;
    zone.MergeMod(tpMod(row));
    // Source byte 21 translates to kTpWheel with a second code of 3, so it gives two routings that
    // differ in one field. With `intoSecond` the fixed code in row.source stays as it is in both.
    if (second != 0) {
        (intoSecond ? row.source2 : row.source) = second;
        zone.MergeMod(tpMod(row));
    }
}

// A row of a fixed source: made when the amount byte is not 0.
void tpFixedRow(CZantrelStruct& zone, int32_t amountByte, const TpRow& row)
{
    if (amountByte != 0)
        zone.MergeMod(tpMod(row));
}

// Range -99..99 on the first amount.
TpRow tpFirst(int32_t target, int32_t source, int32_t source2, int32_t amount)
{
    // TpRow is filled by position, so a field added or moved in it shifts the values here and in
    // the two helpers below.
    return TpRow { target, source, source2, -99, 199, amount, 0, 0, 0 };
}

// Range -99..99 on the second amount.
TpRow tpSecond(int32_t target, int32_t source, int32_t source2, int32_t amount)
{
    return TpRow { target, source, source2, 0, 0, 0, -99, 199, amount };
}

// LFO depth on pitch: the second amount in cents over -2400..2399.
TpRow tpLfoPitch(int32_t source, int32_t source2, int32_t amount)
{
    // A depth of 50 gives 50 x 24.24, which is 1212 cents.
    return TpRow { kTpPitch, source, source2, 0, 0, 0, -2400, 4800,
                   FloatToInt(static_cast<float>(amount) * kTpLfoPitchScale) };
}

} // namespace

int32_t ModSrcTypeTriton(int32_t source, int32_t& second)
{
    second = 0;
    if (source >= 6 && source <= 14)
        return kTpKey;
    if (source >= 26 && source <= 33)
        return 0;
    switch (source) {
    case 0: return 0;
    case 1: return 11;
    case 2: return 10;
    case 3: return 9;
    case 4: return kTpLfo1;
    case 5: return kTpLfo2;
    case 15: return kTpVelocity;
    case 16: return 16;
    case 17: return 3;
    case 18: return 4;
    case 19:
    case 20: return kTpWheel;
    case 21:
    case 22: second = 3; return kTpWheel;
    case 23: return 260;
    case 24: return 272;
    case 25: return 274;
    case 34: return 321;
    case 35: return 322;
    case 36: return 323;
    case 37: return 336;
    case 38: return 337;
    case 39: return 18;
    case 40: return 339;
    case 41: return 30;
    default:
        // A code outside the table, as a damaged record can hold, is reported and then returns 0,
        // for which tpSourceRow makes no row.
        AssertFailed("Import_Triton", "ModSrcTypeTriton", __LINE__);
        return 0;
    }
}

void MarkTemplateReady(CZantrelStruct& zone)
{
    zone.paramsApplied = 1;
}

void SetTritonMods(const ByteArray& record, CZantrelStruct& zone)
{
    const TpBlock b { record };
    // LFO rates.
    tpSourceRow(zone, b.u(18), b.s(19), TpRow { kTpLfo1Rate, 0, 0, 0, 0, b.s(19), -99, 199, 0 }, false);
    tpSourceRow(zone, b.u(20), b.s(21), TpRow { kTpLfo2Rate, 0, 0, 0, 0, b.s(21), -99, 199, 0 }, false);
    // Pitch.
    tpSourceRow(zone, b.u(36), b.s(37),
                TpRow { kTpPitch, 0, 0, -2400, 4801,
                        FloatToInt(static_cast<float>(b.s(37)) * kTpPitchScale) * 1000, 0, 0, 0 },
                false);
    // FloatToInt acts before the factor of 1000, so the amount moves in whole thousands: 50 gives
    // 64.1, then 64, then 64000.
    tpSourceRow(zone, b.u(40), b.s(41),
                TpRow { kTpIntensity, 0, 0, -127, 255,
                        FloatToInt(static_cast<float>(b.s(41)) * kTpLevelScale) * 1000, 0, 0, 0 },
                false);
    tpFixedRow(zone, b.s(42), tpLfoPitch(kTpLfo1, 0, b.s(42)));
    tpFixedRow(zone, b.s(43), tpLfoPitch(kTpLfo2, 0, b.s(43)));
    tpFixedRow(zone, b.s(50), tpLfoPitch(kTpLfo1, kTpWheel, b.s(50)));
    tpFixedRow(zone, b.s(51), tpLfoPitch(kTpLfo2, kTpWheel, b.s(51)));
    // Here byte 52 names source2, while kTpLfo1 stays the source.
    tpSourceRow(zone, b.u(52), b.s(53), tpLfoPitch(kTpLfo1, 0, b.s(53)), true);
    tpSourceRow(zone, b.u(54), b.s(55), tpLfoPitch(kTpLfo2, 0, b.s(55)), true);
    // Resonance.
    tpSourceRow(zone, b.u(59), b.s(60), tpFirst(kTpResonance, 0, 0, b.s(60)), false);
    // Cutoff, per filter group; the group's sources are shared bytes.
    for (int32_t g = 0; g <= b.u(56); ++g) {
        // Byte 56 holds the index of the last group, so 0 means one group and 1 means two. Group 1
        // reads its amounts 15 bytes further on (76 becomes 91), while the source bytes 61, 62 and
        // 63 do not move. Offsets past the record give amount 0 and so no rows.
        const int64_t o = 15 * static_cast<int64_t>(g);
        tpSourceRow(zone, b.u(61), b.s(76 + o), tpSecond(kTpCutoff, 0, kTpSource10, b.s(76 + o)), false);
        tpSourceRow(zone, b.u(66 + o), b.s(68 + o), tpFirst(kTpCutoff, 0, 0, b.s(68 + o)), false);
        tpSourceRow(zone, b.u(68 + o), b.s(70 + o), tpFirst(kTpCutoff, 0, 0, b.s(70 + o)), false);
        tpFixedRow(zone, b.s(65 + o), tpFirst(kTpCutoff, kTpKey, 0, b.s(65 + o)));
        tpFixedRow(zone, b.s(70 + o), tpFirst(kTpCutoff, kTpLfo1, 0, b.s(70 + o)));
        tpFixedRow(zone, b.s(71 + o), tpFirst(kTpCutoff, kTpLfo2, 0, b.s(71 + o)));
        tpFixedRow(zone, b.s(71 + o), tpSecond(kTpCutoff, kTpVelocity, kTpSource10, b.s(71 + o)));
        tpSourceRow(zone, b.u(62), b.s(77 + o), tpSecond(kTpCutoff, kTpLfo1, 0, b.s(77 + o)), true);
        tpSourceRow(zone, b.u(63), b.s(78 + o), tpSecond(kTpCutoff, kTpLfo2, 0, b.s(78 + o)), true);
        tpFixedRow(zone, b.s(74 + o), tpSecond(kTpCutoff, kTpLfo1, kTpWheel, b.s(74 + o)));
        tpFixedRow(zone, b.s(75 + o), tpSecond(kTpCutoff, kTpLfo2, kTpWheel, b.s(75 + o)));
    }
    // Amplitude targets of the modulation at 110.
    for (int bit = 0; bit < 3; ++bit)
        if ((b.u(105) & (1 << bit)) != 0)
            tpSourceRow(zone, b.u(110), b.s(111), tpFirst(bit == 0 ? 38 : 39, 0, 0, b.s(111)), false);
    // Volume.
    tpSourceRow(zone, b.u(118), b.s(119), tpFirst(kTpVolume, 0, 0, b.s(119)), false);
    tpFixedRow(zone, b.s(121), tpFirst(kTpVolume, kTpLfo1, 0, b.s(121)));
    tpFixedRow(zone, b.s(123), tpFirst(kTpVolume, kTpLfo2, 0, b.s(123)));
    tpSourceRow(zone, b.u(122), b.s(123), tpSecond(kTpVolume, kTpLfo1, 0, b.s(123)), true);
    tpSourceRow(zone, b.u(124), b.s(125), tpSecond(kTpVolume, kTpLfo2, 0, b.s(125)), true);
}

int32_t GetTritonProgramParams(const ByteArray& record, CZantrelStruct& zone)
{
    const TpBlock b { record };
    // Marked before the split test, so the template counts as ready even when 0 is returned below.
    MarkTemplateReady(zone);
    const int32_t split = b.u(9);
    // A record too short to hold the split byte reads as 0 and ends here as well. The zone's other
    // fields keep their values and no routing is added.
    if (split == 0)
        return 0;
    CWAVFileInfo& s = zone.sample;
    s.lowVelocity = b.u(10);
    // The range ends just below the split: a split of 64 with a stated top of 127 gives 63.
    s.highVelocity = std::min(split - 1, b.u(11));

    const int32_t mode = record.size() > static_cast<uint64_t>(kTritonModeByte) ? record[kTritonModeByte] : 0;
    // Bit 1 decides whether the mode is 0, and bit 3 matters only when bit 1 is set: 0x08 gives 0,
    // 0x02 gives 1 and 0x0A gives 2.
    zone.monoMode = (mode & 2) == 0 ? 0 : ((mode & 8) != 0 ? 2 : 1);

    if (b.u(12) == 0 || b.u(12) == 1)
        zone.lfo1.waveform = b.u(12);
    zone.lfo1.frequency = ToLFOTime(b.u(13), kTpTimeCode);
    zone.lfo1.delay = ToLFOTime(b.u(15), kTpTimeCode);
    zone.lfo1.fadeIn = ToLFOTime(b.u(16), kTpTimeCode);
    if (b.u(22) == 0 || b.u(22) == 1)
        zone.lfo2.waveform = b.u(22);
    zone.lfo2.frequency = ToLFOTime(b.u(23), kTpTimeCode);
    zone.lfo2.delay = ToLFOTime(b.u(25), kTpTimeCode);
    zone.lfo2.fadeIn = ToLFOTime(b.u(26), kTpTimeCode);

    // Octave and semitone bytes read together as one signed 16-bit cents
    // value; the keys move by whole octaves and semitones.
    const int32_t tune = static_cast<int16_t>(static_cast<uint16_t>(b.u(32) << 8 | b.u(33)));
    s.SetTuneCents(s.GetTuneCents() + tune);
    // Octave -1 and semitone 3 move the keys by -9.
    s.Transpose(b.s(32) * 12 + b.s(33));

    zone.reverse = 0;
    zone.zoneVolume = static_cast<float>(b.u(116)) * kTpVolumeScale;
    // 64 is the centre: 0 gives -128, 64 gives 0 and 127 gives 126.
    zone.pan = 2 * b.u(149) - 128;
    zone.bendUp = 2.0f;
    zone.bendDown = 2.0f;
    zone.ampEnvIntensity = 127;
    zone.ampFlex = 1;

    // The envelope goes in twice, as points and as four stages. There is only one decay stage, so
    // the times at indexes 1 and 2 are added, and sustain is the level at index 3.
    zone.SetEnvelope(tpEnvelope(b, 126), CZantrelStruct::kVolumeEnv);
    zone.ampAttack = tpTime(b.u(127));
    zone.ampDecay = tpTime(b.u(129)) + tpTime(b.u(131));
    zone.ampSustain = tpLevel(b.u(132));
    zone.ampRelease = tpTime(b.u(133));

    // The filter stays off; its envelope is filled below all the same, read from byte 94 on in the
    // layout of the volume envelope.
    zone.filterOn = 0;
    zone.filterCutoff = 20000;
    zone.filterResonance = 0;
    zone.filterPoles = 2;
    zone.filterEnvOn = 0;
    zone.ampEnvIntensity = 127;
    zone.ampFlex = 1;

    zone.SetEnvelope(tpEnvelope(b, 94), CZantrelStruct::kFilterEnv);
    zone.filterAttack = tpTime(b.u(95));
    zone.filterDecay = tpTime(b.u(97)) + tpTime(b.u(99));
    zone.filterSustain = tpLevel(b.u(100));
    zone.filterRelease = tpTime(b.u(101));

    if ((b.u(44) & 1) != 0) {
        zone.glideOn = 1;
        zone.glideMode = 1;
        // Taken as the plain byte value, without the tpTime conversion that the envelope times go
        // through.
        zone.glideTime = static_cast<float>(b.u(45));
    } else {
        zone.glideOn = 0;
        zone.glideMode = 0;
        zone.glideTime = 0.0f;
    }
    SetTritonMods(record, zone);
    return 1;
}

} // namespace morvex
