#include "sampleimport/writer/zantrel_struct.h"

#include "sampleimport/writer/mod_codes.h"

#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/note_names.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace morvex {
namespace {

constexpr const char* kZantrelStructSource = "ZantrelStruct";

// v limited to lo..hi; lo wins when the range is empty (hi < lo).
int64_t clampRange(int64_t v, int64_t lo, int64_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

int32_t saturate32(int64_t v)
{
    return static_cast<int32_t>(
        clampRange(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Seconds cut to whole milliseconds, in single precision.
float wholeMilliseconds(float seconds)
{
    return std::trunc(seconds * 1000.0f) * 0.001f;
}

bool validEnvelope(int32_t index)
{
    return index >= 0 && index < CZantrelStruct::kEnvelopes;
}

bool validBand(int32_t index)
{
    return index >= 0 && index < CZantrelStruct::kBands;
}

} // namespace

CZantrelStruct::CZantrelStruct()
    : ctlNumbers(kListSlots, 0), ctlLows(kListSlots, 0), ctlHighs(kListSlots, 0)
{
}

void CZantrelStruct::Finalize()
{
    CWAVFileInfo& s = sample;
    if (s.loopCount > 0) {
        if (s.loopStart == s.loopEnd) {
            // An empty loop: play the whole sample without looping.
            s.loopMode = 0;
            s.loopFlag = 0;
            s.loopStart = 0;
            if (s.sampleEnd > 0) {
                s.loopEnd = s.sampleEnd - 1;
            } else {
                const int32_t bytesPerSample = s.bitsPerSample / 8;
                const int64_t frameBytes =
                    bytesPerSample > 0 && s.channels > 0 ? int64_t(bytesPerSample) * s.channels : 0;
                if (s.dataBytes > 0 && frameBytes > 0) {
                    s.sampleEnd = s.dataBytes / bytesPerSample / s.channels - 1;
                } else {
                    // Without a data size or a frame size (a depth below 8
                    // bits or no channels) the sample counts 3000 frames.
                    s.sampleEnd = 3000;
                    if (s.dataBytes <= 0)
                        s.dataBytes = saturate32(frameBytes * 3000);
                }
                s.loopEnd = std::max(s.sampleEnd - 1, 0);
            }
        } else {
            if (s.loopMode == 0)
                s.loopMode = 2;
            s.loopFlag = 1;
        }
    }

    if (monoMode == 2)
        filterRetrigger = 0;

    if (pitchFlex == 1 && IsSimpleFlexEnv(kPitchEnv))
        pitchFlex = 0;
    if (filterFlex == 1 && IsSimpleFlexEnv(kFilterEnv))
        filterFlex = 0;
    if (ampFlex == 1 && IsSimpleFlexEnv(kVolumeEnv))
        ampFlex = 0;

    for (float* time : { &ampAttack, &ampHold, &ampDecay, &ampRelease, &filterAttack, &filterHold, &filterDecay,
                         &filterRelease })
        *time = wholeMilliseconds(*time);

    if (ctlCount > 0)
        compactLists();

    if (ctlNumber > 0 && ctlCount == 0) {
        ctlNumbers[0] = ctlNumber;
        ctlLows[0] = ctlLow;
        ctlHighs[0] = ctlHigh;
        ctlCount = 1;
    }
}

void CZantrelStruct::compactLists()
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < kListSlots; ++i) {
        if (ctlNumbers[i] > 0) {
            ctlNumbers[kept] = ctlNumbers[i];
            ctlLows[kept] = ctlLows[i];
            ctlHighs[kept] = ctlHighs[i];
            ++kept;
        }
    }
    for (std::size_t i = kept; i < kListSlots; ++i) {
        ctlNumbers[i] = 0;
        ctlLows[i] = 0;
        ctlHighs[i] = 0;
    }
    ctlNumber = ctlNumbers[0];
    ctlLow = ctlLows[0];
    ctlHigh = ctlHighs[0];
}

void CZantrelStruct::MergeMod(CMod m)
{
    if (m.source == 0 || m.target == 0)
        return;
    if (m.amount == 0 && m.amount2 == 0)
        return;

    // The plain velocity and bend values take these routings in; a
    // routing without a range has no scale and is left out.
    const int64_t scale = int64_t(m.amountSpan) + m.amountMin;
    const auto foldInto = [&](int32_t& value) {
        if (scale == 0)
            return;
        const float delta = std::trunc(127.0f / static_cast<float>(scale) * static_cast<float>(m.amount));
        value = static_cast<int32_t>(std::clamp(static_cast<float>(value) + delta, -127.0f, 127.0f));
    };
    if (m.source == kSourceVelocity && m.target == kTargetVolume) {
        foldInto(velToVolume);
        return;
    }
    if (m.source == kSourceVelocity && m.target == kTargetFilterCutoff) {
        foldInto(velToFilter);
        return;
    }
    if (m.source == kSourcePitchBend && m.target == kTargetPitch) {
        if (scale == 0)
            return;
        bendDown = std::clamp(bendDown + 24.0f / static_cast<float>(scale) * static_cast<float>(m.amount), -24.0f,
                              24.0f);
        bendUp = bendDown;
        return;
    }

    for (int32_t i = 0; i < modCount; ++i) {
        CMod& held = mods[static_cast<std::size_t>(i)];
        if (held.source != m.source || held.target != m.target || held.source2 != m.source2)
            continue;
        held.amount = saturate32(clampRange(int64_t(m.amount) + held.amount, held.amountMin,
                                          int64_t(held.amountMin) + held.amountSpan - 1));
        held.amount2 = saturate32(clampRange(int64_t(m.amount2) + held.amount2, held.amount2Min,
                                           int64_t(held.amount2Min) + held.amount2Span - 1));
        return;
    }
    if (modCount < 0 || modCount >= kMaxMods) {
        AssertFailed(kZantrelStructSource, "CZantrelStruct::MergeMod", __LINE__);
        return;
    }
    mods[static_cast<std::size_t>(modCount)] = m;
    ++modCount;
}

void CZantrelStruct::SetEnvelope(const CEnv& env, int32_t index)
{
    if (!validEnvelope(index)) {
        AssertFailed(kZantrelStructSource, "CZantrelStruct::SetEnvelope", __LINE__);
        return;
    }
    flexEnv[static_cast<std::size_t>(index)].Copy(env);
}

CEnv* CZantrelStruct::GetFlexEnv(int32_t index)
{
    if (!validEnvelope(index)) {
        AssertFailed(kZantrelStructSource, "CZantrelStruct::GetFlexEnv", __LINE__);
        return &flexEnv[0];
    }
    return &flexEnv[static_cast<std::size_t>(index)];
}

C_EQ CZantrelStruct::GetEQ(int32_t index) const
{
    if (!validBand(index)) {
        AssertFailed(kZantrelStructSource, "CZantrelStruct::GetEQ", __LINE__);
        return C_EQ();
    }
    return eq[static_cast<std::size_t>(index)];
}

void CZantrelStruct::SetEQ(const C_EQ& band, int32_t index)
{
    if (!validBand(index)) {
        AssertFailed(kZantrelStructSource, "CZantrelStruct::SetEQ", __LINE__);
        return;
    }
    eq[static_cast<std::size_t>(index)].Copy(band);
    eqOn[static_cast<std::size_t>(index)] = band.gain != 0.0f && band.bandwidth != 0.0f ? 1 : 0;
}

uint8_t CZantrelStruct::GetEQOn(int32_t index) const
{
    if (!validBand(index)) {
        AssertFailed(kZantrelStructSource, "CZantrelStruct::GetEQOn", __LINE__);
        return 0;
    }
    return eqOn[static_cast<std::size_t>(index)];
}

void CZantrelStruct::SetEQOn(int32_t index, uint8_t flag)
{
    if (!validBand(index)) {
        AssertFailed(kZantrelStructSource, "CZantrelStruct::SetEQOn", __LINE__);
        return;
    }
    eqOn[static_cast<std::size_t>(index)] = flag;
}

void CZantrelStruct::AddListEntry(int32_t number, int32_t low, int32_t high)
{
    if (ctlCount < 0 || ctlCount >= kListSlots) {
        AssertFailed(kZantrelStructSource, "CZantrelStruct::AddListEntry", __LINE__);
        return;
    }
    const auto slot = static_cast<std::size_t>(ctlCount);
    ctlNumbers[slot] = number;
    ctlLows[slot] = low;
    ctlHighs[slot] = high;
    if (ctlCount == 0) {
        ctlNumber = number;
        ctlLow = low;
        ctlHigh = high;
    }
    ++ctlCount;
}

void CZantrelStruct::SetLists(const std::vector<int32_t>& numbers, const std::vector<int32_t>& lows,
                              const std::vector<int32_t>& highs)
{
    const std::size_t n = std::min({ numbers.size(), lows.size(), highs.size() });
    // Copies first: the arguments may be this record's own lists.
    const std::vector<int32_t> inNumbers(numbers.begin(), numbers.begin() + static_cast<std::ptrdiff_t>(n));
    const std::vector<int32_t> inLows(lows.begin(), lows.begin() + static_cast<std::ptrdiff_t>(n));
    const std::vector<int32_t> inHighs(highs.begin(), highs.begin() + static_cast<std::ptrdiff_t>(n));
    ctlCount = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (inNumbers[i] <= 0)
            continue;
        if (ctlCount >= kListSlots) {
            AssertFailed(kZantrelStructSource, "CZantrelStruct::SetLists", __LINE__);
            break;
        }
        const auto slot = static_cast<std::size_t>(ctlCount);
        ctlNumbers[slot] = inNumbers[i];
        ctlLows[slot] = inLows[i];
        ctlHighs[slot] = inHighs[i];
        ++ctlCount;
    }
    for (std::size_t i = static_cast<std::size_t>(ctlCount); i < kListSlots; ++i) {
        ctlNumbers[i] = 0;
        ctlLows[i] = 0;
        ctlHighs[i] = 0;
    }
}

void CZantrelStruct::GetLists(std::vector<int32_t>& numbers, std::vector<int32_t>& lows,
                              std::vector<int32_t>& highs) const
{
    const auto n = static_cast<std::ptrdiff_t>(std::clamp<int32_t>(ctlCount, 0, kListSlots));
    numbers.assign(ctlNumbers.begin(), ctlNumbers.begin() + n);
    lows.assign(ctlLows.begin(), ctlLows.begin() + n);
    highs.assign(ctlHighs.begin(), ctlHighs.begin() + n);
}

bool CZantrelStruct::ListsEqual(const CZantrelStruct& other) const
{
    if (ctlCount != other.ctlCount)
        return false;
    const std::size_t n = static_cast<std::size_t>(std::clamp<int32_t>(ctlCount, 0, kListSlots));
    for (std::size_t i = 0; i < n; ++i) {
        bool found = false;
        for (std::size_t j = 0; j < n && !found; ++j)
            found = ctlNumbers[i] == other.ctlNumbers[j] && ctlLows[i] == other.ctlLows[j]
                    && ctlHighs[i] == other.ctlHighs[j];
        if (!found)
            return false;
    }
    return true;
}

void CZantrelStruct::CopyModsTo(CMod* out, int32_t& count) const
{
    count = modCount;
    if (!out)
        return;
    for (int32_t i = 0; i < std::clamp<int32_t>(modCount, 0, kMaxMods); ++i)
        out[i] = mods[static_cast<std::size_t>(i)];
}

void CZantrelStruct::GetVelVolumeTable(std::vector<double>& values) const
{
    values.assign(velVolumeTable.begin(), velVolumeTable.end());
}

void CZantrelStruct::GetVelFilterTable(std::vector<double>& values) const
{
    values.assign(velFilterTable.begin(), velFilterTable.end());
}

namespace {

void copyTable(std::array<double, CZantrelStruct::kVelocityTableSize>& table, const double* values, int32_t n,
               const char* function)
{
    if (n > CZantrelStruct::kVelocityTableSize) {
        AssertFailed(kZantrelStructSource, function, __LINE__);
        n = CZantrelStruct::kVelocityTableSize;
    }
    if (values && n > 0)
        std::copy(values, values + n, table.begin());
}

} // namespace

void CZantrelStruct::SetVelVolumeTable(const double* values, int32_t n)
{
    velVolumeUseTable = 1;
    velToVolume = 90;
    copyTable(velVolumeTable, values, n, "CZantrelStruct::SetVelVolumeTable");
}

void CZantrelStruct::SetVelFilterTable(const double* values, int32_t n)
{
    velFilterUseTable = 1;
    velToFilter = 90;
    copyTable(velFilterTable, values, n, "CZantrelStruct::SetVelFilterTable");
}

bool CZantrelStruct::IsSimpleFlexEnv(int32_t index) const
{
    if (!validEnvelope(index))
        return false;
    const CEnv& env = flexEnv[static_cast<std::size_t>(index)];
    if (int64_t(env.endIndex) != int64_t(env.loopIndex) + 1)
        return false;
    std::vector<float> times;
    std::vector<int32_t> levels;
    std::vector<float> extra;
    env.GetPoints(times, levels, extra);
    if (env.loopIndex > static_cast<int32_t>(levels.size()))
        return false;
    for (int32_t i = 0; i < env.loopIndex; ++i)
        if (levels[static_cast<std::size_t>(i)] > 0 || times[static_cast<std::size_t>(i)] > 0.0f)
            return false;
    return true;
}

void CZantrelStruct::MonoToPolyPressure()
{
    for (int32_t i = 0; i < std::clamp<int32_t>(modCount, 0, kMaxMods); ++i)
        if (mods[static_cast<std::size_t>(i)].source == kSourceChannelPressure)
            mods[static_cast<std::size_t>(i)].source = kSourcePolyPressure;
}

void CZantrelStruct::PolyToMonoPressure()
{
    for (int32_t i = 0; i < std::clamp<int32_t>(modCount, 0, kMaxMods); ++i)
        if (mods[static_cast<std::size_t>(i)].source == kSourcePolyPressure)
            mods[static_cast<std::size_t>(i)].source = kSourceChannelPressure;
}

void CZantrelStruct::DropPressureMods()
{
    for (int32_t i = 0; i < std::clamp<int32_t>(modCount, 0, kMaxMods); ++i) {
        CMod& m = mods[static_cast<std::size_t>(i)];
        if (m.source == kSourcePolyPressure || m.source == kSourceChannelPressure) {
            m.source = kSourceNone;
            m.target = kTargetNone;
        }
    }
}

void CZantrelStruct::NormalizeFineTune()
{
    if (sample.fineTune < -50) {
        sample.coarseTune -= 1;
        sample.fineTune += 100;
    } else if (sample.fineTune > 50) {
        sample.coarseTune += 1;
        sample.fineTune -= 100;
    }
}

CMod* CZantrelStruct::findMod(bool bySource, int32_t sourceCode, bool byTarget, int32_t targetCode)
{
    for (int32_t i = 0; i < std::clamp<int32_t>(modCount, 0, kMaxMods); ++i) {
        CMod& m = mods[static_cast<std::size_t>(i)];
        if ((!bySource || m.source == sourceCode) && (!byTarget || m.target == targetCode))
            return &m;
    }
    return nullptr;
}

CMod* CZantrelStruct::GetModFromSrc(int32_t sourceCode)
{
    if (CMod* m = findMod(true, sourceCode, false, 0))
        return m;
    AssertFailed(kZantrelStructSource, "CZantrelStruct::GetModFromSrc", 1130);
    return &mods[0];
}

CMod* CZantrelStruct::GetModFromDest(int32_t targetCode)
{
    if (CMod* m = findMod(false, 0, true, targetCode))
        return m;
    AssertFailed(kZantrelStructSource, "CZantrelStruct::GetModFromDest", 1144);
    return &mods[0];
}

CMod* CZantrelStruct::GetModFromBoth(int32_t sourceCode, int32_t targetCode)
{
    if (CMod* m = findMod(true, sourceCode, true, targetCode))
        return m;
    AssertFailed(kZantrelStructSource, "CZantrelStruct::GetModFromBoth", 1157);
    return &mods[0];
}

std::u16string CZantrelStruct::BuildGroupName() const
{
    const auto signedByte = [](int32_t v) { return static_cast<int32_t>(static_cast<int8_t>(v & 0xFF)); };
    std::u16string name;
    if (keySwitchHigh > 11)
        name += u"KSW: " + KeyRange(std::clamp(keySwitchHigh - 12, 0, 127)) + u"; ";
    if (ctlNumber > 0) {
        for (std::size_t i = 0; i < static_cast<std::size_t>(std::clamp<int32_t>(ctlCount, 0, kListSlots)); ++i)
            name += u"CTL: " + IntToStr(ctlNumbers[i] % 256) + u" " + IntToStr(ctlLows[i]) + u" "
                    + IntToStr(ctlHighs[i]) + u"; ";
    }
    if (bendCriterion != 0)
        name += u"BEND: " + IntToStr(signedByte(bendLow)) + u" " + IntToStr(signedByte(bendHigh)) + u"; ";
    if (cycleClass > 0)
        name += u"RR: " + IntToStr(cycleClass) + u"; ";
    if (releaseTrigger != 0)
        name += u"RT; ";
    return name;
}

void CopyZantrelStruct(CZantrelStruct& to, const CZantrelStruct& from)
{
    if (&to == &from)
        return;
    // What `to` keeps, taken aside before the member copy.
    const auto kept = std::make_unique<CZantrelStruct>(to);
    to = from;

    to.voiceGroup = kept->voiceGroup;
    to.spareJ = kept->spareJ;
    to.filter2Cutoff = kept->filter2Cutoff;
    to.filter2Resonance = kept->filter2Resonance;
    to.filter2Poles = kept->filter2Poles;
    to.filter2Type = kept->filter2Type;
    to.filter2On = kept->filter2On;
    to.spareN = kept->spareN;
    to.lfo1.extra2 = kept->lfo1.extra2;
    to.lfo2.extra2 = kept->lfo2.extra2;
    to.lfo3.extra2 = kept->lfo3.extra2;
    to.sliceText = kept->sliceText;
    to.groupOutput = kept->groupOutput;
    to.groupIndex = kept->groupIndex;
    to.spareT = kept->spareT;
    to.groupName = kept->groupName;
    to.groupVolumeGiven = kept->groupVolumeGiven;
    to.groupVolumeDb = kept->groupVolumeDb;
    to.spareU = kept->spareU;
    to.spareV = kept->spareV;
    to.zoneVolumeDb = kept->zoneVolumeDb;
    to.spareW = kept->spareW;
    to.spareX = kept->spareX;
    to.spareDouble = kept->spareDouble;
    to.spareY = kept->spareY;
    to.eqOn = kept->eqOn;

    to.sample = kept->sample;
    to.sample.Copy(from.sample);

    std::vector<int32_t> numbers;
    std::vector<int32_t> lows;
    std::vector<int32_t> highs;
    from.GetLists(numbers, lows, highs);
    to.SetLists(numbers, lows, highs);

    to.mods = kept->mods;
    const int32_t count = std::clamp<int32_t>(from.modCount, 0, CZantrelStruct::kMaxMods);
    for (int32_t i = 0; i < count; ++i)
        to.mods[static_cast<std::size_t>(i)].Assign(from.mods[static_cast<std::size_t>(i)]);
    to.modCount = from.modCount;
}

} // namespace morvex
