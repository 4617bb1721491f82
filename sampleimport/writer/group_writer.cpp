// CZantrel::AddGroup: one group element of the document from a zone's
// target model.

#include "sampleimport/support/note_names.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/container_sections.h"
#include "sampleimport/writer/envelope_writer.h"
#include "sampleimport/writer/group_filter.h"
#include "sampleimport/writer/group_modulators.h"
#include "sampleimport/writer/start_criteria.h"
#include "sampleimport/writer/xml_emitter.h"
#include "sampleimport/writer/xml_values.h"
#include "sampleimport/writer/zantrel_struct.h"
#include "sampleimport/writer/zantrel_writer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace morvex {

namespace {

// For this source type a group takes volume, pan and MIDI channel from the zone; otherwise they
// are written as 1, 0 and -1.
constexpr int32_t kKitSource = 263;

std::u16string number(int32_t value) { return IntToStr(value); }

// The crossfade part of a group name, from a routing's curve.
std::u16string crossfadeName(const CMod& routing)
{
    int32_t levels[CMod::kCurvePoints];
    int32_t positions[CMod::kCurvePoints];
    // Six points are read below, indexes 0 to 5. The third output is not needed here.
    routing.GetCurve(levels, positions, nullptr);
    std::u16string part = u"XFADE: ";
    // The outer points appear only if the curve has a ramp at either end. Positions 0, 20, 40, 80,
    // 100 and 127 then give "0>-20-40-80-100<127"; without a ramp they give "20-40-80-100".
    if ((levels[0] != levels[1] && positions[1] >= 1) || (levels[4] != levels[5] && positions[4] < 127)) {
        part += number(positions[0]) + u">";
        for (int i = 1; i <= 4; ++i)
            part += u"-" + number(positions[i]);
        part += u"<" + number(positions[5]);
    } else {
        part += number(positions[1]);
        for (int i = 2; i <= 4; ++i)
            part += u"-" + number(positions[i]);
    }
    return part + u" ";
}

// The name a group of index -1 takes from its zone's properties.
std::u16string nameFromProperties(const CZantrelStruct& zone, bool byVelocity, const std::vector<CMod>& routings)
{
    // Stays empty when no property applies, and AddGroup then falls back to a numbered name.
    std::u16string name;
    const CWAVFileInfo& sample = zone.sample;
    // A range of 0 or 1 up to 127 counts as the full range and is not mentioned.
    if (byVelocity && (sample.lowVelocity >= 2 || sample.highVelocity < 127))
        name += u"VEL: " + number(sample.lowVelocity) + u"-" + number(sample.highVelocity) + u" ";
    if (zone.keySwitchHigh >= 1) {
        // The key is named 12 semitones lower and kept within the MIDI range: 36 becomes 24, and 5
        // becomes 0.
        const int64_t key = std::clamp<int64_t>(static_cast<int64_t>(zone.keySwitchHigh) - 12, 0, 127);
        name += u"KSW:" + KeyRange(static_cast<int32_t>(key)) + u" ";
    }
    if (zone.releaseTrigger)
        name += u"RT ";
    if (zone.ctlNumber >= 1)
        name += u"CTL:" + number(zone.ctlNumber) + u" " + number(zone.ctlLow) + u"-" + number(zone.ctlHigh) + u" ";
    if (zone.cycleClass >= 1)
        name += u"RR " + number(zone.cycleClass);
    for (const CMod& routing : routings)
        if (routing.curveValid)
            name += crossfadeName(routing);
    return name;
}

// The number of beats a slice loop spans, rounded up unless the fraction is
// below 0.01; a sample rate of 0 gives 0 beats.
int32_t sliceBeats(const CZantrelStruct& zone)
{
    if (zone.sample.sampleRate == 0)
        return 0;
    // A sample of 88200 frames at 44100 Hz lasts 2 seconds, which is 4 beats at tempo 120.
    const double beats = static_cast<double>(zone.sample.sampleEnd) / zone.sample.sampleRate / 60.0 * zone.sliceTempo;
    if (!std::isfinite(beats))
        return 0;
    double whole = std::floor(beats);
    if (beats - whole >= 0.01)
        whole += 1.0;
    // Limited before the cast, because converting a double outside the integer range is undefined.
    return static_cast<int32_t>(std::clamp<double>(whole, std::numeric_limits<int32_t>::min(),
                                                   std::numeric_limits<int32_t>::max()));
}

// Writes one of three forms: an empty element for sampler mode, streaming, or the slice machine
// with a speed derived from the beat count and the meter.
void writePlaybackMode(CTextBuffer& body, const CZantrelStruct& zone, bool samplerMode)
{
    if (zone.sliceMode != 1) {
        if (samplerMode) {
            AddEmptyElement(body, u"PlaybackMode", u"1.0");
            return;
        }
        body.Append(u"<PlaybackMode version=\"1.0\">").Append(kLineEnd);
        AddValue(body, u"type", u"streaming");
        AddValue(body, u"speed", u"1");
        AddValue(body, u"legato", u"no");
        body.Append(u"</PlaybackMode>").Append(kLineEnd);
        return;
    }
    body.Append(u"<PlaybackMode version=\"0.90\">").Append(kLineEnd);
    AddValue(body, u"type", u"slice_machine");
    const int32_t v = sliceBeats(zone);
    const int32_t d = zone.meterDenominator;
    const int64_t m = zone.meterNumerator;
    const bool even = v % 2 == 0;
    const bool quarter = v % 4 == 0;
    // Other denominators ignore the beat count: 6/16 gives a speed of 4 * 6 = 24 and a note value
    // of 8. The product is formed in 64 bits and then limited, so it cannot overflow.
    if (d != 4 && d != 8) {
        AddValue(body, u"speed", IntToStr(static_cast<int32_t>(std::clamp<int64_t>(
                                     static_cast<int64_t>(std::trunc(d * 0.25)) * m, std::numeric_limits<int32_t>::min(),
                                     std::numeric_limits<int32_t>::max()))));
        AddValue(body, u"legato", u"no");
        AddValue(body, u"noteValue_speed", IntToStr(static_cast<int32_t>(std::trunc(0.5 * d))));
    } else if (quarter) {
        AddValue(body, u"speed", IntToStr(static_cast<int32_t>(std::trunc(v * 0.25))));
        AddValue(body, u"legato", u"no");
        AddValue(body, u"noteValue_speed", d == 8 ? u"2" : u"4");
    } else if (even) {
        // Reached only by counts that are even but not divisible by 4: 6 beats give speed 3 with
        // note value 2, or 1 in eighth meters.
        AddValue(body, u"speed", IntToStr(static_cast<int32_t>(std::trunc(v * 0.5))));
        AddValue(body, u"legato", u"no");
        AddValue(body, u"noteValue_speed", d == 8 ? u"1" : u"2");
    } else if (d == 8) {
        AddValue(body, u"speed", IntToStr(v));
        AddValue(body, u"legato", u"no");
        AddValueFloat(body, u"noteValue_speed", 0.5f);
    } else {
        // An odd count in a quarter meter writes the speed alone, without legato or note value.
        AddValue(body, u"speed", IntToStr(v));
    }
    AddValue(body, u"sliceAttack", u"0.5");
    AddValue(body, u"sliceRelease", u"12.5");
    AddValue(body, u"sliceAutoPlay", u"yes");
    body.Append(u"</PlaybackMode>").Append(kLineEnd);
}

} // namespace

// Returns the voice group number for a zone, writing the voice group's element the first time a
// slot is taken. AddGroup passes the result on as the group's voiceGroup, including -1 for no
// voice group.
int32_t CZantrel::allocateVoiceGroup(int32_t voices, int32_t requested)
{
    if (requested >= 1) {
        // Slot 0 and numbers past the table are no voice group of this
        // program.
        if (requested >= kVoiceGroupSlots)
            return -1;
        const auto slot = static_cast<std::size_t>(requested);
        // The first zone that asks for a number fixes its voice count. If slot 3 was set up with 8
        // voices, a later request for slot 3 with 4 voices gets the slot unchanged.
        if (!voiceGroupUsed.test(slot)) {
            AddGroupVoiceGroup(*this, requested, voices, requested, true);
            voiceGroupMaxVoices[slot] = voices;
            voiceGroupExclusive[slot] = requested;
            voiceGroupUsed.set(slot);
        }
        return requested;
    }
    int32_t chosen = -1;
    // Without a requested number, zones with equal voice counts share the lowest matching slot.
    // Slot 0 can be handed out this way, though it cannot be requested.
    for (int32_t s = 0; s < kVoiceGroupSlots && chosen < 0; ++s)
        if (voiceGroupUsed.test(static_cast<std::size_t>(s)) && voiceGroupMaxVoices[static_cast<std::size_t>(s)] == voices)
            chosen = s;
    if (chosen < 0) {
        for (int32_t s = 0; s < kVoiceGroupSlots && chosen < 0; ++s)
            if (!voiceGroupUsed.test(static_cast<std::size_t>(s)))
                chosen = s;
        // Every slot is taken by other voice counts.
        if (chosen < 0)
            return -1;
        // Reached only for a free slot; a shared one has its element already.
        AddGroupVoiceGroup(*this, chosen, voices, -1, true);
        voiceGroupUsed.set(static_cast<std::size_t>(chosen));
    }
    voiceGroupMaxVoices[static_cast<std::size_t>(chosen)] = voices;
    voiceGroupExclusive[static_cast<std::size_t>(chosen)] = -1;
    return chosen;
}

// Builds a whole group in a local buffer and stores it at the end. A groupIndex of 0 or more
// replaces that entry, -1 appends a group named from the zone's properties, and -2 appends one
// with the zone's group name.
void CZantrel::AddGroup(CZantrelStruct& zone, int32_t residualCents)
{
    WriteLog(u"In AddGroup");
    const int32_t voiceGroup = allocateVoiceGroup(zone.maxVoices, zone.voiceGroup);

    int32_t routingCount = 0;
    // The first call, without a destination, only obtains the count; the second fills the vector.
    // A copy is needed because writing the modulators may invert curves.
    zone.CopyModsTo(nullptr, routingCount);
    std::vector<CMod> routings(static_cast<std::size_t>(std::clamp<int32_t>(routingCount, 0, CZantrelStruct::kMaxMods)));
    zone.CopyModsTo(routings.data(), routingCount);

    WriteLog(u"Build GroupName");
    const int32_t g = zone.groupIndex;
    std::u16string name;
    // The flag belongs to the writer and outlasts this call: -2 switches it on for the -1 groups
    // that follow, and an explicit index switches it off.
    if (g >= 0)
        nameGroupsByVelocity = 0;
    else if (g == -2)
        nameGroupsByVelocity = 1;
    else if (g == -1)
        name = nameFromProperties(zone, nameGroupsByVelocity != 0, routings);

    const auto n = static_cast<int32_t>(groupTexts.size());
    int32_t index = n;
    if (!name.empty()) {
        name = TrimControlChars(name);
    } else if (g >= 0 || g == -2) {
        name = zone.groupName.empty() ? u"Group " + IntToStr(n) : zone.groupName;
        index = g >= 0 ? g : n;
    } else {
        // Numbered from 1: with three groups present, the new one has index 3 and is called "Group
        // 4". Automatic names take the same form when groups are merged.
        name = u"Group " + IntToStr(n + 1);
    }
    name = RTrimStr(name);
    // The program reads the group's name attribute as required: a name of
    // blanks only takes the default.
    if (name.empty())
        name = u"Group " + IntToStr(n);

    CTextBuffer body;
    int32_t growth = 0;
    OpenElement(body, u"Z2_Group", index, EscapeXMLValue(name, growth), u"0.90", kElementNamed);

    CTextBuffer parameters;
    if (sourceFileType != kKitSource) {
        AddValue(parameters, u"volume", u"1");
    } else {
        // Decibels become a factor that doubles every 6 dB: 0 gives 1, -6 gives 0.5, and anything
        // below -36 is raised to -36, or 1/64.
        double v = zone.groupVolumeDb;
        if (v <= 0 && v < -36)
            v = -36;
        AddValueDouble(parameters, u"volume", std::pow(2.0, v / 6.0));
    }
    AddValueFloat(parameters, u"pan", static_cast<float>(sourceFileType == kKitSource ? zone.pan : 0) / 127.0f);
    // The group's tune is read in octaves.
    AddValueDouble(parameters, u"tune", residualCents / 1200.0);
    // These values end up in the text the checksum covers, so the velocity range takes part in the
    // comparison when groups are merged.
    if (nameGroupsByVelocity && g == -1) {
        AddValue(parameters, u"lowVelocity", IntToStr(zone.sample.lowVelocity));
        AddValue(parameters, u"highVelocity", IntToStr(zone.sample.highVelocity));
        AddValue(parameters, u"fadeLowVelo", IntToStr(zone.fadeLowVelo));
        AddValue(parameters, u"fadeHighVelo", IntToStr(zone.fadeHighVelo));
        AddValue(parameters, u"fadeLowKey", IntToStr(zone.fadeLowKey));
        AddValue(parameters, u"fadeHighKey", IntToStr(zone.fadeHighKey));
    }
    AddValue(parameters, u"keyTracking", IntToStr(zone.keyTracking));
    AddValue(parameters, u"reverse", IntToStr(zone.reverse));
    AddValue(parameters, u"releaseTrigger", IntToStr(zone.releaseTrigger));
    AddValue(parameters, u"releaseTriggerNoteMonophonic", u"yes");
    AddValue(parameters, u"rlsTrigCounter", u"0");
    AddValue(parameters, u"outputMask", u"-1");
    AddValue(parameters, u"midiChannel", IntToStr(sourceFileType == kKitSource ? zone.midiChannel : -1));
    AddValue(parameters, u"voiceGroup", IntToStr(voiceGroup));
    const int32_t output = zone.groupOutput;
    // Keeps the highest number over the groups written so far, before the offset of 10 is removed.
    maxGroupOutput = std::max(maxGroupOutput, output);
    // Numbers from 10 up select the second kind of routing: 12 is passed as output 2 with the flag
    // set, 3 as output 3 without it.
    parameters.Append(AddOutputRouting(output >= 10 ? output - 10 : output, output >= 10));
    AddValue(parameters, u"fxIdxAmpSplitPoint", u"6");
    AddValue(parameters, u"selectedForEdit", u"yes");
    AddValue(parameters, u"selectedInGroupEditor", u"no");
    AddValue(parameters, u"zonesVisibleInMapListView", u"yes");
    AddValue(parameters, u"fxBeingEdited", u"no");
    AddValue(parameters, u"idxFXBeingEdited", u"0");
    AddValue(parameters, u"interpQuality", u"normal");
    WrapElement(body, u"Parameters", parameters);

    body.Append(u"<Automation/>").Append(kLineEnd);
    AddEmptyElement(body, u"PlayPosOffset", u"0.50");
    AddEmptyElement(body, u"LoopOffset", u"0.50");

    WriteLog(u"StartCriteria");
    WriteLog(u"StartCriteria 2");
    WriteLog(IntToStr(zone.keySwitchHigh));
    WriteLog(IntToStr(zone.ctlNumber));
    WriteLog(IntToStr(zone.cycleClass));
    // The element stays empty only if all three conditions are 0 and cycleMode is 2.
    if (zone.keySwitchHigh != 0 || zone.ctlCount != 0 || zone.cycleClass != 0 || zone.cycleMode != 2) {
        WriteLog(u"StartCriteria YES");
        body.Append(u"<GroupStart>").Append(kLineEnd);
        std::vector<int32_t> numbers;
        std::vector<int32_t> lows;
        std::vector<int32_t> highs;
        zone.GetLists(numbers, lows, highs);
        int32_t controllers[32] = {};
        int32_t low[32] = {};
        int32_t high[32] = {};
        // The criteria work on arrays of exactly 32 entries, so shorter lists are padded with 0
        // and longer ones cut off.
        for (std::size_t i = 0; i < 32; ++i) {
            controllers[i] = i < numbers.size() ? numbers[i] : 0;
            low[i] = i < lows.size() ? lows[i] : 0;
            high[i] = i < highs.size() ? highs[i] : 0;
        }
        StartCriteriaState state;
        int32_t count = 0;
        // Each call adds at most one criterion, and state carries over from one call to the next.
        // The count rises only when something was written, so the numbering has no gaps.
        for (int call = 0; call < 3; ++call)
            if (WriteStartCriterion(*this, zone, body, count, state, controllers, low, high))
                ++count;
        body.Append(u"</GroupStart>").Append(kLineEnd);
    } else {
        WriteLog(u"StartCriteria NO");
        body.Append(u"<GroupStart/>").Append(kLineEnd);
    }
    WriteLog(u"StartCriteria End");

    WriteLog(u"Streaming or Beat Machine");
    writePlaybackMode(body, zone, needsSamplerMode != 0);

    WriteLog(u"Filter");
    AddGroupFilter(*this, body, zone);
    // Sets a bit in the writer's mask, which collects over the groups and is not cleared here.
    if (zone.beatValues[5] != 0)
        effectMask |= 1 << 12;
    WriteLog(u"Effects");

    CTextBuffer internal;
    CTextBuffer external;
    // Changes the zone, counting bendDown down for example, so code that needs the original values
    // must read them before this point.
    WriteGroupModulators(*this, zone, routings, internal, external);
    WrapElement(body, u"IntModulators", internal);
    WrapElement(body, u"ExtModulators", external);

    WriteLog(u"CleanUp ");
    body.Append(u"</Z2_Group>").Append(kLineEnd).Append(kLineEnd);
    body.Compact();
    if (g < 0) {
        // Past the checksum list's capacity a group gets none, and the merge
        // then leaves the program as it is.
        if (groupChecksumCount < kGroupChecksumCapacity) {
            // The position counts from 1. With the first ">" at 40 in a text of 100 characters,
            // the checksum covers the 60 from position 41, which keeps the index and name in the
            // opening tag out of it.
            const int32_t afterTag = BufInStr(body, u">");
            const std::u16string rest = BufMidStr(body, afterTag + 1, TextBufLen(body) - afterTag);
            groupChecksums[static_cast<std::size_t>(groupChecksumCount++)] =
                static_cast<int32_t>(TextChecksum(rest));
        }
        // Must follow the checksum, since the move gives the text away. Appending in the same
        // order keeps checksum i matched to group i.
        groupTexts.push_back(std::move(body));
    } else {
        // Replaces the text of an entry that has to exist already; no checksum is recorded for it.
        groupTexts[static_cast<std::size_t>(g)] = std::move(body);
    }
    WriteLog(u"Group Out");
}

void CZantrel::AddEnvelope(CTextBuffer& buffer, const CEnv& envelope, int32_t role) const
{
    // The qualified name selects the free function instead of this member, and the writer's three
    // curve settings are passed along.
    morvex::AddEnvelope(buffer, envelope, role, EnvelopeCurves{attackCurve, decayCurve, releaseCurve});
}

void CZantrel::AddLFOFrequency(CTextBuffer& buffer, const CZantrelStruct& zone, int32_t selector) const
{
    morvex::AddLFOFrequency(buffer, zone, selector);
}

} // namespace morvex
