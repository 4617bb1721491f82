/*
 * Turns the stored parameters of one Fantom patch tone or rhythm-kit wave into the fields of a
 * CZantrelStruct. GetToneParams picks the kit or the patch branch by code, reads ranges, levels,
 * envelopes and filter through ftParam, and ends in GetToneMods, which adds the routings. Those
 * come from two fixed tables and, for patches, from ftMatrix. The order matters: ftMatrix copies
 * and may then reset the velocity window that GetToneParams stored before it. GetFantomPatchParams
 * fills the patch-wide values separately, and nothing is shared between calls except the constant
 * tables.
 */
#include "sampleimport/formats/fantom/fantom_tone.h"

#include "sampleimport/formats/roland/fantom_files.h"
#include "sampleimport/samples/time_module.h"
#include "sampleimport/support/numeric_helpers.h"

#include <array>
#include <iterator>

namespace morvex {
namespace {

// Envelope and LFO times of the Fantom tables.
constexpr int32_t kFtTimeCode = 305;
// Distance in bytes from one tone block of a patch to the next; GetToneParams divides by it to
// find the tone's number.
constexpr int32_t kFtToneBlock = 99;

// Reads one parameter relative to a base. The base is 64 bits wide so that callers can add offsets
// to an entry without overflow, and it is narrowed only after the range check.
int32_t ftParam(const ByteArray& file, int64_t base, int32_t id)
{
    // The kit's key-follow decay (222) and its neighbour 224 have no field
    // in the parameter table: they read 0.
    if (id == 222 || id == 224)
        return 0;
    // Base 0 counts as "no block" just like a negative one, so a failed lookup reads as zeros
    // instead of as the file's header.
    if (base <= 0 || base >= static_cast<int64_t>(file.size()))
        return 0;
    return static_cast<int32_t>(GetFantomParam(file, static_cast<int32_t>(base), id));
}

// Spreads a stored 0-127 value with its centre at 64 over the model's signed range: 64 gives 0,
// 127 gives about 127 and 0 about -129.
int32_t ftCentred(int32_t v) { return FloatToInt(static_cast<float>(v - 64) * 2.015873f); }
// Maps 0-127 linearly onto decibel-like steps from -96 up to about 0: 127 * 0.7559055 - 96 is 0 to
// within rounding.
float ftLevel(int32_t v) { return static_cast<float>(v) * 0.7559055f - 96.0f; }
float ftTime(int32_t v) { return ToTime(v, kFtTimeCode); }

// Four times and three levels (the first level is 0) into envelope `slot`
// and the model's own values of that envelope.
void ftEnvelope(const ByteArray& file, int64_t base, const std::array<int32_t, 4>& timeIds,
                const std::array<int32_t, 3>& levelIds, int32_t slot, CZantrelStruct& m)
{
    std::array<float, 4> t {};
    // Times are converted by table, while the levels below stay as stored.
    for (std::size_t i = 0; i < t.size(); ++i)
        t[i] = ftTime(ftParam(file, base, timeIds[i]));
    // Slot 0 is left at zero and the three stored levels move up by one, so l[3] is the level the
    // envelope holds.
    std::array<int32_t, 4> l {};
    for (std::size_t i = 0; i < levelIds.size(); ++i)
        l[i + 1] = ftParam(file, base, levelIds[i]);
    CEnv env;
    // The loop sits on point 3, the last level read, and the fourth time serves as the release
    // after it.
    env.loopIndex = 3;
    env.endIndex = 4;
    for (std::size_t i = 0; i < t.size(); ++i) {
        env.times[i] = t[i];
        env.levels[i] = l[i];
    }
    m.SetEnvelope(env, slot);
    // The model's own envelope has a single decay, so the second and third times are added. With
    // times 1, 2, 3 and 4 it gets attack 1, decay 5 and release 4; the level between the two decay
    // stages survives only in the CEnv.
    const float decay = t[1] + t[2];
    if (slot == CZantrelStruct::kPitchEnv) {
        m.pitchAttack = t[0];
        m.pitchDecay = decay;
        m.pitchSustain = l[3];
        m.pitchRelease = t[3];
        m.pitchEnvOn = 1;
    } else if (slot == CZantrelStruct::kFilterEnv) {
        m.filterAttack = t[0];
        m.filterDecay = decay;
        m.filterSustain = l[3];
        m.filterRelease = t[3];
        m.filterEnvOn = 1;
    } else {
        // Any slot other than pitch and filter lands here. Unlike those two, whose intensity
        // GetToneParams sets from a parameter, the amplitude envelope gets a fixed full intensity.
        m.ampAttack = t[0];
        m.ampDecay = decay;
        m.ampSustain = l[3];
        m.ampRelease = t[3];
        m.ampEnvOn = 1;
        m.ampEnvIntensity = 127;
    }
}

// Builds a routing with its amount range given as lowest value and number of values, both ends
// counted: -63 with 127 ends at 63, -2400 with 4801 ends at 2400.
CMod ftRouting(int32_t target, int32_t source, int32_t amount, int32_t low = -63, int32_t span = 127)
{
    CMod m;
    m.target = target;
    m.source = source;
    m.amountMin = low;
    m.amountSpan = span;
    m.amount = amount;
    return m;
}

// How a stored value becomes an amount, and with it which stored value is neutral: 64 for the two
// centred on 64, 16 for centre16 and 0 for plain and cents.
enum class FtAmount { centre64, centre16, plain, cents, centredCents };
// Bits, so that one row can ask for several switches; ftFixedMods tests each on its own.
enum FtAlso : uint8_t { ftNothing = 0, ftFilter = 1, ftPitchEnv = 2, ftLfo1 = 4, ftLfo2 = 8 };

// One fixed routing: the parameter id holding its depth, the target and source codes, the
// conversion of the depth, and the switches to raise when the routing is in use.
struct FtFixedMod {
    int32_t id;
    int32_t target;
    int32_t source;
    FtAmount amount;
    uint8_t also;
};

// Ids here are relative to a rhythm kit's key block, those of kFtToneMods to a patch's tone block;
// the two tables can't be exchanged.
constexpr FtFixedMod kFtWaveMods[] = {
    { 371, 21, 1, FtAmount::centre64, ftFilter }, { 207, 8, 1, FtAmount::centre64, ftFilter },
    { 208, 10, 1, FtAmount::centre64, ftFilter }, { 368, 24, 6, FtAmount::centre64, ftNothing },
    { 220, 5, 1, FtAmount::centre64, ftNothing }, { 221, 7, 1, FtAmount::centre64, ftNothing },
    { 222, 6, 6, FtAmount::centre16, ftNothing }, { 352, 11, 1, FtAmount::centre64, ftPitchEnv },
    { 353, 13, 1, FtAmount::centre64, ftPitchEnv },
};

constexpr FtFixedMod kFtToneMods[] = {
    { 102, 21, 1, FtAmount::centre64, ftFilter },       { 103, 8, 1, FtAmount::centre64, ftFilter },
    { 104, 10, 1, FtAmount::centre64, ftFilter },       { 105, 10, 6, FtAmount::centre16, ftFilter },
    { 95, 1, 6, FtAmount::centre16, ftNothing },        { 99, 24, 6, FtAmount::centre64, ftNothing },
    { 120, 5, 1, FtAmount::centre64, ftNothing },       { 121, 7, 1, FtAmount::centre64, ftNothing },
    { 122, 6, 6, FtAmount::centre16, ftNothing },       { 81, 11, 1, FtAmount::centre64, ftPitchEnv },
    { 82, 13, 1, FtAmount::centre64, ftPitchEnv },      { 53, 4, 20, FtAmount::cents, ftNothing },
    { 55, 3, 6, FtAmount::centre16, ftNothing },        { 56, 3, 20, FtAmount::plain, ftNothing },
    { 296, 1, 7, FtAmount::centre64, ftLfo1 },          { 309, 1, 8, FtAmount::centre64, ftLfo2 },
    { 297, 2, 7, FtAmount::centre64, ftLfo1 },          { 310, 2, 8, FtAmount::centre64, ftLfo2 },
    { 298, 3, 7, FtAmount::centre64, ftLfo1 },          { 311, 3, 8, FtAmount::centre64, ftLfo2 },
    { 295, 4, 7, FtAmount::centredCents, ftLfo1 },      { 308, 4, 8, FtAmount::centredCents, ftLfo2 },
    { 289, 14, 7, FtAmount::plain, ftLfo1 },            { 302, 17, 8, FtAmount::plain, ftLfo2 },
    { 291, 16, 6, FtAmount::centre16, ftLfo1 },         { 304, 19, 6, FtAmount::centre16, ftLfo2 },
};

// Adds a routing for each row whose depth isn't neutral. The array is taken by reference so that
// its length comes from the table itself, and a new row needs no other change.
template <std::size_t N>
void ftFixedMods(const ByteArray& file, int64_t base, const FtFixedMod (&rows)[N], CZantrelStruct& tone)
{
    for (const FtFixedMod& row : rows) {
        const int32_t v = ftParam(file, base, row.id);
        CMod m;
        switch (row.amount) {
        case FtAmount::centre64:
            // Inside the switch, continue moves on to the next row. A neutral depth therefore adds
            // no routing and raises none of the row's switches either.
            if (v == 64)
                continue;
            m = ftRouting(row.target, row.source, v - 64);
            break;
        case FtAmount::centre16:
            if (v == 16)
                continue;
            m = ftRouting(row.target, row.source, v - 16);
            break;
        case FtAmount::plain:
            if (v == 0)
                continue;
            m = ftRouting(row.target, row.source, v);
            break;
        case FtAmount::cents:
            if (v == 0)
                continue;
            // The factor is 2400 / 63, so a stored 63 reaches the full 2400 of the range given
            // here.
            m = ftRouting(row.target, row.source, FloatToInt(static_cast<float>(v) * 38.095238f), -2400, 4801);
            break;
        case FtAmount::centredCents:
            if (v == 64)
                continue;
            m = ftRouting(row.target, row.source, FloatToInt(static_cast<float>(v - 64) * 38.095238f), -2400,
                          4801);
            break;
        }
        // Reached only with a real depth. The switches that follow are raised and never cleared,
        // so a later row can't undo an earlier one.
        tone.MergeMod(m);
        if ((row.also & ftFilter) != 0) {
            tone.filterOn = 1;
            tone.filter2On = 1;
        }
        if ((row.also & ftPitchEnv) != 0)
            tone.pitchEnvOn = 1;
        if ((row.also & ftLfo1) != 0)
            tone.lfo1.on = 1;
        if ((row.also & ftLfo2) != 0)
            tone.lfo2.on = 1;
    }
}

// Walks four sources with four destinations each. The assignments are read from the patch entry,
// while the on/off switches come from the tone block, so the tones of one patch can differ in what
// they follow.
void ftMatrix(const ByteArray& file, int64_t entry, int64_t toneBlock, CZantrelStruct& tone)
{
    // Both parameters must agree before the tone keeps its velocity window; otherwise the window
    // is opened to 0-127 after the loop.
    const bool velocityControl = ftParam(file, entry, 5) != 0 && ftParam(file, entry, 330) != 1;
    for (int32_t s = 0; s < 4; ++s) {
        const int32_t src = FantomModSrcType(ftParam(file, entry, 234 + 9 * s));
        for (int32_t d = 0; d < 4; ++d) {
            if (ftParam(file, toneBlock, 270 + 4 * s + d) == 0)
                continue;
            // Each source takes nine ids: itself, then four pairs of destination and amount. For s
            // = 1 and d = 2 the source is 243, the destination 248, the amount 249 and the tone's
            // switch 276.
            const int32_t destination = ftParam(file, entry, 235 + 9 * s + 2 * d);
            const int32_t a = ftParam(file, entry, 236 + 9 * s + 2 * d);
            if (a == 64)
                continue;
            if (destination == 28) {
                // The tone's velocity window becomes a volume window of
                // the source when the patch plays without velocity control.
                if (velocityControl || src < 0)
                    continue;
                CMod m = ftRouting(2, src, 127, -127, 255);
                // The window is copied from the tone here, so this has to happen before the reset
                // at the end of the method.
                m.hasBreakpoints = 1;
                m.breakpoints = { tone.sample.lowVelocity, tone.sample.highVelocity, tone.fadeLowVelo,
                                  tone.fadeHighVelo };
                tone.MergeMod(m);
                continue;
            }
            int32_t secondary = 0;
            const int32_t target = FantomModDestType(destination, secondary);
            if (target == 0 || src == 0)
                continue;
            if (secondary == 0) {
                tone.MergeMod(ftRouting(target, src, a - 64));
            } else {
                // The destination is an LFO's depth: the source scales the LFO named by secondary,
                // and the direct amount stays 0. Destination 9 with amount 80 gives target 4,
                // source2 7 and amount2 16.
                CMod m = ftRouting(target, src, 0);
                m.source2 = secondary;
                m.amount2Min = -63;
                m.amount2Span = 127;
                m.amount2 = a - 64;
                tone.MergeMod(m);
            }
        }
    }
    // Runs after the loop because the breakpoints above need the original window. The fades go
    // too, or they would still shape a range that is now full.
    if (!velocityControl) {
        tone.sample.lowVelocity = 0;
        tone.sample.highVelocity = 127;
        tone.fadeLowVelo = 0;
        tone.fadeHighVelo = 0;
    }
}

} // namespace

void GetFantomPatchParams(const ByteArray& file, int32_t entry, int32_t, CZantrelStruct& program)
{
    program.paramsApplied = 1;
    const int32_t mode = ftParam(file, entry, 331);
    // The second parameter counts only in mode 1, which it turns into 2; other modes pass through
    // unchanged.
    program.monoMode = mode == 1 && ftParam(file, entry, 332) == 1 ? 2 : mode;
    program.glideOn = ftParam(file, entry, 334) != 0 ? 1 : 0;
    program.glideTime = static_cast<float>(ftParam(file, entry, 338));
    program.bendUp = static_cast<float>(ftParam(file, entry, 339));
    program.bendDown = static_cast<float>(ftParam(file, entry, 340));
}

bool FantomWaveRootKey(const ByteArray& file, int32_t key, int32_t n, int32_t& rootKey)
{
    if (ftParam(file, key, 133 + 19 * n) != 3)
        return false;
    // Two offsets centred on 64 around key 60: 64 + 64 - 68 = 60. When the method returns false,
    // rootKey is left untouched.
    rootKey = ftParam(file, key, 138 + 19 * n) + ftParam(file, key, 232) - 68;
    return true;
}

int32_t GetToneParams(const ByteArray& file, int32_t entry, int32_t part, int32_t volume, int32_t code,
                      CZantrelStruct& tone)
{
    tone.paramsApplied = 1;
    CWAVFileInfo& s = tone.sample;
    // The same two arguments mean different things by code: key block and wave slot for a kit,
    // while a patch uses part as the tone block and doesn't look at volume.
    if (IsFantomRhythmCode(code)) {
        const int64_t key = part;
        const int32_t n = volume;
        if (n < 0 || n > 3)
            return kFantomToneOutside;
        int32_t root = 0;
        // A wave outside a sample set keeps the root key the caller already put into the sample.
        if (FantomWaveRootKey(file, part, n, root))
            s.rootKey = root;
        // The block's note isn't known here, so the whole keyboard is set and narrowing it to one
        // key is left to the caller.
        s.lowKey = 0;
        s.highKey = 127;
        s.lowVelocity = ftParam(file, key, 142 + 19 * n);
        s.highVelocity = ftParam(file, key, 143 + 19 * n);
        tone.fadeLowVelo = ftParam(file, key, 144 + 19 * n);
        tone.fadeHighVelo = ftParam(file, key, 145 + 19 * n);
        tone.zoneVolume = ftLevel(ftParam(file, key, 141 + 19 * n));
        tone.pan = ftCentred(ftParam(file, key, 140 + 19 * n));
        tone.keyTracking = 0;
        tone.keyTrackingPercent = 0;
        tone.velToVolume = ftCentred(ftParam(file, key, 219));
        ftEnvelope(file, key, { 354, 355, 356, 357 }, { 359, 360, 361 }, CZantrelStruct::kPitchEnv, tone);
        // The second amplitude time is kept at the patch tones' number.
        ftEnvelope(file, key, { 223, 124, 225, 226 }, { 227, 228, 229 }, CZantrelStruct::kVolumeEnv, tone);
        ftEnvelope(file, key, { 209, 210, 211, 212 }, { 214, 215, 216 }, CZantrelStruct::kFilterEnv, tone);
        tone.filterType = ftParam(file, key, 363);
        tone.filterCutoff = ScaleToCutoffTable(ftParam(file, key, 364), 127);
        tone.filterResonance = ftParam(file, key, 367);
        tone.velToFilter = ftCentred(ftParam(file, key, 366));
        tone.filterEnvIntensity = ftCentred(ftParam(file, key, 369));
        tone.pitchEnvIntensity = ftCentred(ftParam(file, key, 350));
    } else {
        const int64_t block = part;
        // Recovers the tone number from the block's position, and refuses a block that isn't
        // exactly on one of four. With entry 1000 and block 1448 the offset is 198, so t is 2.
        const int64_t offset = block - entry - 250;
        if (offset < 0 || offset % kFtToneBlock != 0 || offset / kFtToneBlock > 3)
            return kFantomToneOutside;
        const auto t = static_cast<int32_t>(offset / kFtToneBlock);
        // The ranges of the four tones lie together in one mix block, nine ids apart: tone 2 has
        // its low key at 25. The sum is made in 64 bits so that a large entry can't overflow.
        const int64_t mix = int64_t { entry } + 218;
        s.lowKey = ftParam(file, mix, 7 + 9 * t);
        s.highKey = ftParam(file, mix, 8 + 9 * t);
        tone.fadeLowKey = ftParam(file, mix, 9 + 9 * t);
        tone.fadeHighKey = ftParam(file, mix, 10 + 9 * t);
        s.lowVelocity = ftParam(file, mix, 11 + 9 * t);
        s.highVelocity = ftParam(file, mix, 12 + 9 * t);
        tone.fadeLowVelo = ftParam(file, mix, 13 + 9 * t);
        tone.fadeHighVelo = ftParam(file, mix, 14 + 9 * t);
        tone.zoneVolume = ftLevel(ftParam(file, block, 50));
        tone.pan = ftCentred(ftParam(file, block, 54));
        // A stored 32 gives 100 percent. The switch on the next line tests the converted value, so
        // the two can't disagree.
        tone.keyTrackingPercent = FloatToInt(static_cast<float>(ftParam(file, block, 78)) * 3.125f);
        tone.keyTracking = tone.keyTrackingPercent != 0 ? 1 : 0;
        tone.velToVolume = ftCentred(ftParam(file, block, 119));
        ftEnvelope(file, block, { 84, 85, 86, 87 }, { 89, 90, 91 }, CZantrelStruct::kPitchEnv, tone);
        ftEnvelope(file, block, { 123, 124, 125, 126 }, { 127, 128, 129 }, CZantrelStruct::kVolumeEnv, tone);
        ftEnvelope(file, block, { 106, 107, 108, 109 }, { 111, 112, 113 }, CZantrelStruct::kFilterEnv, tone);
        tone.filterType = ftParam(file, block, 93);
        tone.filterCutoff = ScaleToCutoffTable(ftParam(file, block, 94), 127);
        tone.filterResonance = ftParam(file, block, 98);
        tone.velToFilter = ftCentred(ftParam(file, block, 97));
        tone.filterEnvIntensity = ftCentred(ftParam(file, block, 100));
        // The tone's own depth field, the one before its pitch-envelope
        // times (the kit's key blocks keep theirs at 350).
        tone.pitchEnvIntensity = ftCentred(ftParam(file, block, 83));
        tone.lfo1.waveform = ftParam(file, block, 286);
        tone.lfo1.retrigger = ftParam(file, block, 294);
        tone.lfo1.frequency = ToLFOTime(ftParam(file, block, 287), kFtTimeCode);
        tone.lfo1.delay = static_cast<float>(ftParam(file, block, 290));
        tone.lfo2.waveform = ftParam(file, block, 299);
        tone.lfo2.retrigger = ftParam(file, block, 307);
        tone.lfo2.frequency = ToLFOTime(ftParam(file, block, 300), kFtTimeCode);
        tone.lfo2.delay = static_cast<float>(ftParam(file, block, 303));
    }
    // Must stay last: the matrix reads the velocity window and fades stored above and may
    // overwrite them.
    GetToneMods(file, entry, part, volume, code, tone);
    return kFantomToneDone;
}

void GetToneMods(const ByteArray& file, int32_t entry, int32_t part, int32_t, int32_t code, CZantrelStruct& tone)
{
    // Kits use only their fixed routings. Skipping the matrix also means that a kit wave's
    // velocity window is never reset.
    if (IsFantomRhythmCode(code)) {
        ftFixedMods(file, part, kFtWaveMods, tone);
        return;
    }
    ftFixedMods(file, part, kFtToneMods, tone);
    ftMatrix(file, entry, part, tone);
}

int32_t FantomModSrcType(int32_t source)
{
    // This block of sources keeps its numbering, moved up by 256: 2 becomes 258 and 95 becomes
    // 351. Two later cases, 100 and 101, lead to the same codes as sources 2 and 4.
    if (source >= 2 && source <= 95)
        return source + 256;
    switch (source) {
    case 1: return 2;
    case 96: return 4;
    case 97:
    case 99: return 3;
    case 98: return 2;
    case 100: return 258;
    case 101: return 260;
    case 102: return 1;
    case 103: return 6;
    case 105: return 7;
    case 106: return 8;
    case 107: return 11;
    case 108: return 10;
    case 109: return 9;
    // Sources without a counterpart, 104 among them, give 0, which makes ftMatrix drop an ordinary
    // routing.
    default: return 0;
    }
}

int32_t FantomModDestType(int32_t destination, int32_t& secondary)
{
    struct Row {
        int32_t target;
        int32_t secondary;
    };
    // Index: the Fantom destination 0-27.
    static constexpr Row kRows[] = {
        { 0, 0 },  { 4, 0 },  { 1, 0 },  { 24, 0 }, { 2, 0 },  { 3, 0 },  { 0, 0 },  { 28, 0 }, { 34, 0 }, { 4, 7 },
        { 4, 8 },  { 1, 7 },  { 1, 8 },  { 2, 7 },  { 2, 8 },  { 3, 7 },  { 3, 8 },  { 14, 0 }, { 17, 0 }, { 11, 0 },
        { 12, 0 }, { 13, 0 }, { 8, 0 },  { 9, 0 },  { 10, 0 }, { 5, 0 },  { 6, 0 },  { 7, 0 },
    };
    // Cleared before the range check, so a refused destination doesn't leave the caller with an
    // old value. Destination 28 is refused here too; ftMatrix deals with it before calling.
    secondary = 0;
    if (destination < 0 || destination >= static_cast<int32_t>(std::size(kRows)))
        return 0;
    secondary = kRows[destination].secondary;
    return kRows[destination].target;
}

} // namespace morvex
