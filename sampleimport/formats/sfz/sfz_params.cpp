#include "sampleimport/formats/sfz/sfz_params.h"

#include "sampleimport/formats/sfz/sfz_envelope_steps.h"
#include "sampleimport/formats/sfz/sfz_modulation.h"
#include "sampleimport/formats/sfz/sfz_sample_path.h"
#include "sampleimport/support/array_work.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/mod_codes.h"
#include "sampleimport/writer/wave_map.h"
#include "sampleimport/writer/zantrel_struct.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

namespace morvex {

namespace {

constexpr const char* kSfzParamsSource = "Import_SFZ";
constexpr const char* kParamsFunction = "GetSFZParams";
constexpr float kSilentDb = -96.0f;
constexpr float kLoudestDb = 12.0f;
// The zone keeps at most this many controller start conditions.
constexpr int32_t kMaxControllerRanges = CZantrelStruct::kListSlots;

// A key or velocity outside the MIDI range is reported and clamped.
int32_t midiValue(int32_t value, int line)
{
    if (value < 0 || value > 127)
        AssertFailed(kSfzParamsSource, kParamsFunction, line);
    return ClampInt(value, 0, 127);
}

void mapSample(
    CZantrelStruct& zone, const SFZRegionRecord& region, const CWaveMap& waveMap, const SFZOpcodeReader& sfz)
{
    int32_t waveIndex = -1;
    for (int32_t i = 0; i < waveMap.GetLen(); ++i) {
        if (waveMap.Get(i, CWaveMap::kName) == region.samplePath) {
            waveIndex = i;
            break;
        }
    }
    const std::u16string located
        = waveIndex >= 0 ? waveMap.Get(waveIndex, CWaveMap::kPath) : std::u16string();
    zone.sampleFile = located.empty() ? region.samplePath : located;

    // Asking for the loop mode reads the sample's description from its file
    // first, which gives the defaults of the frame positions and the root.
    const std::u16string loopMode = sfz.text(u"loop_mode");
    CWAVFileInfo& s = zone.sample;
    s.csoIndex = std::max(waveIndex, 0);
    s.name = region.sampleName;
    if (loopMode == u"one_shot") {
        zone.oneShot = 1;
        s.loopCount = 0;
        s.loopFlag = 0;
        s.loopMode = 1;
    } else if (loopMode == u"loop_sustain" || loopMode == u"loop_continuous") {
        s.loopCount = 1;
        s.loopFlag = 1;
        s.loopMode = loopMode == u"loop_sustain" ? 3 : 2;
    } else if (loopMode == u"no_loop") {
        s.loopCount = 0;
        s.loopFlag = 0;
        s.loopMode = 0;
    }
    s.sampleStart = sfz.integer(u"offset");
    s.sampleEnd = sfz.integer(u"end");
    s.loopStart = sfz.integer(u"loop_start");
    s.loopEnd = sfz.integer(u"loop_end");
}

void mapKeys(CZantrelStruct& zone, const SFZOpcodeReader& sfz)
{
    bool keyGiven = false;
    const std::u16string key = sfz.text(u"key", keyGiven);
    // With `key`, each of the three that is not given is the key itself.
    const auto field = [&](const std::u16string& name) {
        bool given = false;
        const std::u16string value = sfz.text(name, given);
        return ValInt(keyGiven && !given ? key : value);
    };
    CWAVFileInfo& s = zone.sample;
    s.lowKey = midiValue(field(u"lokey"), __LINE__);
    s.highKey = midiValue(field(u"hikey"), __LINE__);
    s.rootKey = midiValue(field(u"pitch_keycenter"), __LINE__);
    s.lowVelocity = midiValue(sfz.integer(u"lovel"), __LINE__);
    s.highVelocity = midiValue(sfz.integer(u"hivel"), __LINE__);

    const auto width = [&](const char16_t* low, const char16_t* high, int32_t& field) {
        bool lowGiven = false;
        bool highGiven = false;
        const int32_t lo = ValInt(sfz.text(low, lowGiven));
        const int32_t hi = ValInt(sfz.text(high, highGiven));
        if (lowGiven || highGiven)
            field = static_cast<int32_t>(std::clamp<int64_t>(int64_t(hi) - lo + 1, -127, 128));
    };
    width(u"xfin_lokey", u"xfin_hikey", zone.fadeLowKey);
    width(u"xfout_lokey", u"xfout_hikey", zone.fadeHighKey);
    width(u"xfin_lovel", u"xfin_hivel", zone.fadeLowVelo);
    width(u"xfout_lovel", u"xfout_hivel", zone.fadeHighVelo);
}

// The MIDI controller of a "loccN" / "hiccN" name, or -1.
int32_t controllerOf(std::u16string_view name, std::u16string_view head)
{
    if (name.size() <= head.size() || name.size() > head.size() + 3 || name.substr(0, head.size()) != head)
        return -1;
    int32_t n = 0;
    for (const char16_t c : name.substr(head.size())) {
        if (c < u'0' || c > u'9')
            return -1;
        n = n * 10 + (c - u'0');
    }
    return n <= 127 ? n : -1;
}

void mapStartConditions(CZantrelStruct& zone, const SFZOpcodeLists& lists, const SFZOpcodeReader& sfz)
{
    // One range per controller, in the order the controllers first appear.
    struct Range {
        int32_t controller;
        int32_t low = 0;
        int32_t high = 127;
    };
    std::vector<Range> ranges;
    for (std::size_t i = 0; i < lists.names.size(); ++i) {
        int32_t controller = controllerOf(lists.names[i], u"locc");
        const bool low = controller >= 0;
        if (!low)
            controller = controllerOf(lists.names[i], u"hicc");
        if (controller < 0)
            continue;
        auto range = std::find_if(
            ranges.begin(), ranges.end(), [&](const Range& r) { return r.controller == controller; });
        if (range == ranges.end()) {
            if (static_cast<int32_t>(ranges.size()) == kMaxControllerRanges) {
                WriteLog(u"SFZ: more than 32 controller ranges; " + lists.names[i] + u" is ignored");
                continue;
            }
            range = ranges.insert(ranges.end(), Range { controller });
        }
        (low ? range->low : range->high) = ClampInt(ValInt(lists.values[i]), 0, 127);
    }
    for (const Range& r : ranges)
        zone.AddListEntry(kSourceControllerBase + r.controller, r.low, r.high);

    zone.releaseTrigger = sfz.text(u"trigger") == u"release" ? 1 : 0;

    // Pitch bend -8192..8191 on the condition's -128..127.
    bool lowBend = false;
    bool highBend = false;
    const std::u16string loBend = sfz.text(u"lobend", lowBend);
    const std::u16string hiBend = sfz.text(u"hibend", highBend);
    if (lowBend || highBend) {
        const auto scaled = [](const std::u16string& text, int32_t absent, bool given) {
            const int32_t value = given ? ValInt(text) : absent;
            return ClampInt(static_cast<int32_t>(std::floor(value / 64.0)), -128, 127);
        };
        zone.bendCriterion = 1;
        zone.bendLow = scaled(loBend, -8192, lowBend);
        zone.bendHigh = scaled(hiBend, 8191, highBend);
    }
    for (const char16_t* name : { u"lochanaft", u"hichanaft", u"lopolyaft", u"hipolyaft" })
        if (sfz.present(name))
            WriteLog(u"SFZ: the aftertouch condition " + std::u16string(name)
                + u" is not supported and is left out");

    std::u16string keySwitch = sfz.text(u"sw_last");
    if (keySwitch.empty())
        keySwitch = sfz.text(u"sw_down");
    if (!keySwitch.empty()) {
        const int32_t k = ValInt(keySwitch);
        const std::u16string lowText = sfz.text(u"sw_lokey");
        const std::u16string highText = sfz.text(u"sw_hikey");
        const int32_t low = lowText.empty() ? 0 : ValInt(lowText);
        const int32_t high = highText.empty() ? 127 : ValInt(highText);
        if (k >= low && k <= high) {
            zone.keySwitchLow = k;
            zone.keySwitchHigh = k;
        }
    }

    const SFZRoundRobin roundRobin = GetSFZRoundRobin(lists, zone);
    if (roundRobin.given) {
        zone.cycleClass = roundRobin.position;
        zone.cycleMode = roundRobin.random ? 1 : zone.cycleMode;
    }

    // A region that cuts itself off: only when both are written, since
    // off_by 0 is no "off by group 0".
    const int32_t group = sfz.integer(u"group");
    bool offByGiven = false;
    const int32_t offBy = ValInt(sfz.text(u"off_by", offByGiven));
    if (group >= 0 && group < std::numeric_limits<int32_t>::max() && offByGiven && offBy == group) {
        zone.voiceGroup = group + 1;
        zone.maxVoices = 1;
    }
    zone.reverse = 0;
}

void mapLevels(CZantrelStruct& zone, const SFZOpcodeLists& lists, const SFZOpcodeReader& sfz)
{
    double sum = 0.0;
    for (const char16_t* name : { u"global_volume", u"group_volume", u"volume" })
        sum += ClampFloat(ValSingle(sfz.text(name)), kSilentDb, kLoudestDb);
    zone.zoneVolume = ClampFloat(static_cast<float>(sum), kSilentDb, kLoudestDb);
    zone.pan = DoubleToInt(std::clamp(ValDouble(sfz.text(u"pan")) * 1.27, -127.0, 127.0));

    // Tune in cents; the coarse part becomes a shift of the root key where
    // the root allows it.
    // Summed wide: each value may be as large as an int holds.
    const int64_t cents = int64_t(ValInt(sfz.text(u"global_tune"))) + ValInt(sfz.text(u"group_tune"))
        + ValInt(sfz.text(u"tune")) + int64_t(100) * ValInt(sfz.text(u"transpose"));
    const auto total = static_cast<int32_t>(std::clamp<int64_t>(
        cents, std::numeric_limits<int32_t>::min() + 1, std::numeric_limits<int32_t>::max()));
    CWAVFileInfo& s = zone.sample;
    s.coarseTune = FloatToInt(static_cast<float>(total) * 0.01f);
    s.fineTune = total - 100 * (total / 100);
    zone.NormalizeFineTune();
    if (s.coarseTune != 0 && s.rootKey - s.coarseTune >= 0 && s.rootKey - s.coarseTune <= 127) {
        s.rootKey -= s.coarseTune;
        s.coarseTune = 0;
    }

    zone.keyTracking = 1;
    zone.keyTrackingPercent = sfz.integer(u"pitch_keytrack");
    if (zone.keyTrackingPercent == 0)
        zone.keyTracking = 0;

    const int32_t amplitude = StringVectorFindLower(lists.names, u"amplitude");
    if (amplitude >= 0) {
        const double percent = ValDouble(lists.values[static_cast<std::size_t>(amplitude)]);
        zone.zoneVolume = percent > 0.0
            ? ClampFloat(static_cast<float>(zone.zoneVolume + 20.0 * std::log10(percent / 100.0)), kSilentDb,
                kLoudestDb)
            : kSilentDb;
    }

    bool given = false;
    const std::u16string down = sfz.text(u"bend_down", given);
    if (given)
        zone.bendDown = AbsFloat(ValSingle(down) * 0.01f);
    const std::u16string up = sfz.text(u"bend_up", given);
    if (given)
        zone.bendUp = ValSingle(up) * 0.01f;
}

} // namespace

SFZRoundRobin GetSFZRoundRobin(const SFZOpcodeLists& lists, CZantrelStruct& scratch)
{
    const SFZOpcodeReader sfz(lists, scratch);
    const std::u16string sequence = sfz.text(u"seq_position");
    if (!sequence.empty())
        return { true, false, ValInt(sequence) };
    const std::u16string highRandom = sfz.text(u"hirand");
    if (!highRandom.empty())
        return { true, true, DoubleToInt(ValDouble(highRandom) * 100000000.0) };
    if (!sfz.text(u"lorand").empty())
        return { true, true, 100000000 };
    return {};
}

std::vector<int32_t> SFZGroupNumbers(const SFZHeaderList& blocks)
{
    std::vector<int32_t> numbers(blocks.size(), -1);
    int32_t next = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i)
        if (blocks[i].kind == SFZHeaderKind::group)
            numbers[i] = next++;
    return numbers;
}

bool ReadSFZRegion(const std::u16string& sfzPath, const SFZHeaderList& blocks,
    const std::vector<int32_t>& groupNumbers, const SFZHeaderBlock& region, SFZRegionRecord& record)
{
    record.lists = MergeSFZRegion(blocks, region);
    record.groupNumber
        = region.groupBlock >= 0 && static_cast<std::size_t>(region.groupBlock) < groupNumbers.size()
        ? groupNumbers[static_cast<std::size_t>(region.groupBlock)]
        : -1;
    return GetSFZSamplePath(sfzPath, record.lists, record.samplePath, record.sampleName);
}

bool SFZRegionMakesZone(const SFZRegionRecord& region)
{
    return !region.samplePath.empty() && !region.lists.names.empty();
}

int32_t GetSFZParams(CZantrelStruct& zone, const SFZRegionRecord& region, const CWaveMap& waveMap)
{
    if (!SFZRegionMakesZone(region))
        return 1;
    const SFZOpcodeReader sfz(region.lists, zone);

    if (region.groupNumber >= 0) {
        zone.groupIndex = region.groupNumber;
        const std::u16string label = sfz.text(u"group_label");
        zone.groupName = !label.empty() ? label : u"SFZ Group " + IntToStr(region.groupNumber + 1);
    }
    FlexEnvLFOStruct flex;
    std::vector<std::u16string> routings;
    GetSFZFlexRoutings(region.lists, routings, flex);

    mapSample(zone, region, waveMap, sfz);
    mapKeys(zone, sfz);
    mapStartConditions(zone, region.lists, sfz);
    mapLevels(zone, region.lists, sfz);
    TranslateSFZEnvelopes(zone, region.lists, flex);
    GetSFZModulations(zone, region.lists, routings, flex);
    zone.Finalize();
    return 2;
}

} // namespace morvex
