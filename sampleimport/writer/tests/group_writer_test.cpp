/*
 * Builds zones, sends them through the writer and reads single name and value pairs back out of
 * the resulting group text. The first tests go through AddSample, so they also cover what the
 * writer carries from one zone to the next: group numbering, voice groups, checksums and the
 * switch for velocity names. The modulator tests skip the group and call WriteGroupModulators with
 * a copy of the zone's routings, which yields an internal list of envelopes and LFOs and an
 * external list of controllers, velocity and bend. External entries can drive internal ones by
 * their index, so order within the lists matters. Where a writer is shared inside a test, the
 * order of its calls is part of what is tested.
 */
#include "sampleimport/writer/tests/writer_fixture.h"

#include "sampleimport/support/note_names.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/container_sections.h"
#include "sampleimport/writer/group_modulators.h"
#include "sampleimport/writer/mod_codes.h"
#include "sampleimport/writer/xml_values.h"

namespace morvex {
namespace {

using test::occurrences;
using test::pairValue;
using test::pairValues;
using test::plainZone;

class GroupWriter : public test::WriterFixture {};

// The one group a zone of its own gives.
std::u16string groupOf(CZantrelStruct zone, CZantrel& writer)
{
    // The size is taken before the call because AddSample need not add a group; in that case the
    // result is empty rather than the text of an earlier group. The zone is a copy, so the
    // caller's zone stays unchanged.
    const std::size_t before = writer.groupTexts.size();
    EXPECT_EQ(writer.AddSample(zone), 2);
    return writer.groupTexts.size() > before ? writer.groupTexts.back().Text() : std::u16string();
}
std::u16string groupOf(const CZantrelStruct& zone)
{
    // A new writer for each call makes the group the first one, so its index is 0 and nothing
    // carries over from earlier zones.
    CZantrel writer;
    return groupOf(zone, writer);
}

// The opening line of a group text.
std::u16string openingLine(const std::u16string& group) { return group.substr(0, group.find(u"\r\n")); }

// Makes a mod wheel routing with a curve of six points, levels[i] at positions[i]. The crossfade
// names are derived from such a curve.
CMod crossfade(const std::array<int32_t, 6>& levels, const std::array<int32_t, 6>& positions)
{
    CMod routing;
    routing.source = kSourceModWheel;
    routing.target = kTargetPan;
    routing.SetCurve(levels.data(), positions.data(), nullptr);
    return routing;
}

TEST_F(GroupWriter, NamesFromProperties)
{
    struct Case {
        const char* what;
        void (*change)(CZantrelStruct&);
        std::u16string name;
    };
    // The key switch name shows the range that starts 12 below keySwitchHigh: 48 gives 36, while 5
    // would give -7 and stops at 0. Parts that apply together are joined in a fixed order,
    // velocity before key switch and release trigger before controller.
    const Case cases[] = {
        {"velocity", [](CZantrelStruct& z) { z.sample.highVelocity = 64; }, u"VEL: 1-64"},
        {"open velocity", [](CZantrelStruct& z) { z.sample.lowVelocity = 0; }, u"Group 1"},
        {"key switch", [](CZantrelStruct& z) { z.keySwitchHigh = 48; }, u"KSW:" + KeyRange(36)},
        {"low key switch", [](CZantrelStruct& z) { z.keySwitchHigh = 5; }, u"KSW:" + KeyRange(0)},
        {"velocity and key switch", [](CZantrelStruct& z) { z.sample.lowVelocity = 65, z.keySwitchHigh = 48; },
         u"VEL: 65-127 KSW:" + KeyRange(36)},
        {"release trigger and controller", [](CZantrelStruct& z) { z.releaseTrigger = 1, z.AddListEntry(7, 0, 63); },
         u"RT CTL:7 0-63"},
        {"round robin and crossfade",
         [](CZantrelStruct& z) {
             z.cycleClass = 3;
             // The level rises from 0 at the start and falls to 0 at the end, which the name marks
             // with > behind the first position and < before the last.
             z.mods[0] = crossfade({0, 127, 127, 127, 127, 0}, {0, 20, 40, 60, 100, 127});
             z.modCount = 1;
         },
         u"RR 3XFADE: 0>-20-40-60-100<127"},
        {"flat crossfade ends",
         [](CZantrelStruct& z) {
             // The level is 0 at both 0 and 10 and 127 from position 50 on. The flat start and the
             // repeated end point drop out of the name, which leaves 10, 30, 50 and 127.
             z.mods[0] = crossfade({0, 0, 64, 127, 127, 127}, {0, 10, 30, 50, 127, 127});
             z.modCount = 1;
         },
         u"XFADE: 10-30-50-127"},
    };
    for (const Case& c : cases) {
        CZantrelStruct zone = plainZone();
        c.change(zone);
        const std::u16string group = groupOf(zone);
        int32_t growth = 0;
        // The expected name passes through the same escaping as the written one, because crossfade
        // names contain < and >. The growth value is an output that the test does not need.
        EXPECT_EQ(openingLine(group),
                  u"<Z2_Group index=\"0\" name=\"" + EscapeXMLValue(c.name, growth) + u"\" version=\"0.90\">")
            << c.what;
    }

    // Named by velocity: the group carries the velocity range and fades.
    CZantrelStruct zone = plainZone();
    zone.sample.highVelocity = 64;
    zone.fadeHighVelo = 10;
    const std::u16string group = groupOf(zone);
    EXPECT_EQ(pairValue(group, u"lowVelocity"), u"1");
    EXPECT_EQ(pairValue(group, u"highVelocity"), u"64");
    EXPECT_EQ(pairValue(group, u"fadeHighVelo"), u"10");
    EXPECT_EQ(pairValue(group, u"fadeLowKey"), u"0");

    // A source-named group (-2) switches the velocity names on for later
    // groups, an explicit one (0 and up) off: the order of the zones counts.
    CZantrel writer;
    CZantrelStruct explicitGroup = plainZone();
    // An explicit index turns velocity names off, so the next zone is named by its number, index 1
    // plus 1, despite its velocity range.
    explicitGroup.groupIndex = 0;
    explicitGroup.groupName = u"Keys";
    groupOf(explicitGroup, writer);
    CZantrelStruct later = plainZone();
    later.sample.highVelocity = 64;
    EXPECT_EQ(openingLine(groupOf(later, writer)), u"<Z2_Group index=\"1\" name=\"Group 2\" version=\"0.90\">");
    CZantrelStruct named = plainZone();
    // No name is set with -2, and the fallback uses the index itself: group 2 is called Group 2,
    // not Group 3. The same zone as before then gets its velocity name.
    named.groupIndex = -2;
    EXPECT_EQ(openingLine(groupOf(named, writer)), u"<Z2_Group index=\"2\" name=\"Group 2\" version=\"0.90\">");
    EXPECT_EQ(openingLine(groupOf(later, writer)), u"<Z2_Group index=\"3\" name=\"VEL: 1-64\" version=\"0.90\">");
    CZantrelStruct numbered = plainZone();
    // Other negative indexes give a plain numbered name, here index 4 plus 1.
    numbered.groupIndex = -7;
    EXPECT_EQ(openingLine(groupOf(numbered, writer)), u"<Z2_Group index=\"4\" name=\"Group 5\" version=\"0.90\">");
}

TEST_F(GroupWriter, NamesFromSourcesAreEscaped)
{
    CZantrelStruct zone = plainZone();
    zone.groupIndex = -2;
    // Ampersand, quotes and < are escaped while > stays, the character outside ASCII becomes %
    // with its hex code, and the space at the end is cut.
    zone.groupName = u"R&B \"<x>\" \u4e22 ";
    EXPECT_EQ(openingLine(groupOf(zone)),
              u"<Z2_Group index=\"0\" name=\"R&amp;B &quot;&lt;x>&quot; %4e22\" version=\"0.90\">");
    // A name of spaces alone counts as empty and falls back to the index, 0 for the first group.
    zone.groupName = u"   ";
    EXPECT_EQ(openingLine(groupOf(zone)), u"<Z2_Group index=\"0\" name=\"Group 0\" version=\"0.90\">");
}

TEST_F(GroupWriter, VoiceGroupsOutputsAndKitVolumes)
{
    CZantrel writer;
    CZantrelStruct shared = plainZone();
    // Two zones with the same voice limit share one voice group, so the second call reuses number
    // 0 and adds no further element.
    shared.maxVoices = 8;
    EXPECT_EQ(pairValue(groupOf(shared, writer), u"voiceGroup"), u"0");
    EXPECT_EQ(pairValue(groupOf(shared, writer), u"voiceGroup"), u"0");
    EXPECT_EQ(occurrences(BufferToText(writer.voiceGroupText), u"<VoiceGroup "), 1u);
    CZantrelStruct numbered = plainZone();
    // A voice group number given by the zone is kept as it is and adds an element of its own, the
    // second in the text.
    numbered.voiceGroup = 3;
    EXPECT_EQ(pairValue(groupOf(numbered, writer), u"voiceGroup"), u"3");
    EXPECT_EQ(writer.voiceGroupExclusive[3], 3);
    EXPECT_EQ(occurrences(BufferToText(writer.voiceGroupText), u"<VoiceGroup "), 2u);

    // Outputs from 10 on are passed to the routing with 10 taken off and the flag set: 12 becomes
    // 2 with true, 5 stays 5 with false. The writer's maximum keeps the number as given, 12.
    for (int32_t output : {12, 5}) {
        CZantrelStruct zone = plainZone();
        zone.groupOutput = output;
        CZantrel w;
        const std::u16string group = groupOf(zone, w);
        const std::u16string routing = BufferToText(AddOutputRouting(output >= 10 ? output - 10 : output, output >= 10));
        EXPECT_NE(group.find(u"<V name=\"voiceGroup\" value=\"0\"/>\r\n" + routing + u"<V name=\"fxIdxAmpSplitPoint\""),
                  std::u16string::npos)
            << output;
        EXPECT_EQ(pairValue(group, u"outputMask"), u"-1");
        EXPECT_EQ(w.maxGroupOutput, output);
    }

    struct Kit {
        double db;
        const char16_t* volume;
    };
    // Six decibels halve or double the volume: -6 gives 2^-1 = 0.5 and 6 gives 2. At -48 that rule
    // would give 2^-8, about 0.0039, but the expected value is 2^-6, the level of -36, so low
    // levels are held there.
    for (const Kit& k : {Kit{-6, u"0.500000"}, Kit{-48, u"0.015625"}, Kit{6, u"2.000000"}, Kit{0, u"1.000000"}}) {
        CZantrel kit;
        // The type is set before the zone is added because the writer looks at it while writing
        // the group. The plain zone below, in a writer without it, shows the values used
        // otherwise.
        const int32_t type = 263;
        kit.SetSourceFileType(&type);
        CZantrelStruct zone = plainZone();
        zone.groupVolumeDb = k.db;
        zone.pan = 127;
        zone.midiChannel = 4;
        const std::u16string group = groupOf(zone, kit);
        EXPECT_EQ(pairValue(group, u"volume"), k.volume) << k.db;
        EXPECT_EQ(pairValue(group, u"pan"), u"1.000000");
        EXPECT_EQ(pairValue(group, u"midiChannel"), u"4");
    }
    const std::u16string plain = groupOf(plainZone());
    EXPECT_EQ(pairValue(plain, u"volume"), u"1");
    EXPECT_EQ(pairValue(plain, u"pan"), u"0");
    EXPECT_EQ(pairValue(plain, u"midiChannel"), u"-1");
}

TEST_F(GroupWriter, StartCriteriaPlaybackAndChecksums)
{
    CZantrelStruct none = plainZone();
    // Mode 2 has no cycle criterion, so the start section collapses to one empty element instead
    // of an opened and closed pair.
    none.cycleMode = 2;
    EXPECT_NE(groupOf(none).find(u"<LoopOffset version=\"0.50\"/>\r\n<GroupStart/>\r\n<PlaybackMode version=\"1.0\">"),
              std::u16string::npos);
    CZantrelStruct cycle = plainZone();
    cycle.cycleMode = 0;
    cycle.cycleClass = 2;
    const std::u16string started = groupOf(cycle);
    EXPECT_NE(started.find(u"<GroupStart>\r\n<StartCriteria index=\"0\""), std::u16string::npos);
    EXPECT_NE(started.find(u"</GroupStart>\r\n"), std::u16string::npos);

    struct Slice {
        int32_t denominator;
        int32_t end;
        int32_t rate;
        // These are lists so that an empty one can state that the entry must be absent, not merely
        // empty.
        std::vector<std::u16string> speed;
        std::vector<std::u16string> noteValue;
    };
    // 120 BPM: 22,050 frames at 44.1 kHz are one beat; a part of a beat
    // counts from 0.01 on.
    const Slice slices[] = {
        {4, 8 * 22050, 44100, {u"2"}, {u"4"}},
        {4, 6 * 22050, 44100, {u"3"}, {u"2"}},
        {4, 3 * 22050 + 100, 44100, {u"3"}, {}},
        {4, 2 * 22050 + 2205, 44100, {u"3"}, {}},
        {8, 2 * 22050 + 2205, 44100, {u"3"}, {u"0.500000"}},
        {8, 2 * 22050, 44100, {u"1"}, {u"1"}},
        {8, 8 * 22050, 44100, {u"2"}, {u"2"}},
        {3, 22050, 44100, {u"0"}, {u"1"}},
        {4, 22050, 0, {u"0"}, {u"4"}},
    };
    // In the third row the 100 extra frames are 100 / 22050 = 0.0045 of a beat, below the limit,
    // so it stays at 3 beats. In the fourth, 2205 frames are 0.1 of a beat and 2.1 is counted up
    // to 3, which gives the same result. A rate of 0 in the last row must still give values.
    for (const Slice& s : slices) {
        CZantrelStruct zone = plainZone();
        zone.sliceMode = 1;
        zone.meterDenominator = s.denominator;
        zone.meterNumerator = 4;
        zone.sample.sampleEnd = s.end;
        zone.sample.sampleRate = s.rate;
        const std::u16string group = groupOf(zone);
        EXPECT_NE(group.find(u"<PlaybackMode version=\"0.90\">\r\n<V name=\"type\" value=\"slice_machine\"/>"),
                  std::u16string::npos);
        EXPECT_EQ(pairValues(group, u"speed"), s.speed) << s.denominator << " " << s.end;
        EXPECT_EQ(pairValues(group, u"noteValue_speed"), s.noteValue) << s.denominator << " " << s.end;
        EXPECT_EQ(pairValue(group, u"sliceAutoPlay"), u"yes");
    }

    // Appended groups carry a checksum of everything after the opening tag;
    // names do not count unless they hold ">".
    CZantrel writer;
    CZantrelStruct a = plainZone();
    a.groupIndex = -2;
    a.groupName = u"A";
    CZantrelStruct b = a;
    b.groupName = u"B";
    CZantrelStruct c = a;
    // Since > is not escaped in names, the first > of the text lies inside this name. The checksum
    // then starts with the rest of the name, so x>y and x>z differ while A and B do not.
    c.groupName = u"x>y";
    CZantrelStruct d = a;
    d.groupName = u"x>z";
    for (CZantrelStruct* zone : {&a, &b, &c, &d})
        groupOf(*zone, writer);
    ASSERT_EQ(writer.groupChecksumCount, 4);
    EXPECT_EQ(writer.groupChecksums[0], writer.groupChecksums[1]);
    EXPECT_NE(writer.groupChecksums[2], writer.groupChecksums[3]);
    EXPECT_EQ(writer.groupChecksums[0],
              static_cast<int32_t>(TextChecksum(writer.groupTexts[0].Text().substr(
                  writer.groupTexts[0].Text().find(u'>') + 1))));
    // Index 5 with four groups present grows the list to six entries. A group placed this way adds
    // no checksum, so the count stays at 4 and no longer equals the number of texts, the condition
    // under which MergeDuplicateGroups leaves everything alone.
    CZantrelStruct placed = plainZone();
    placed.groupIndex = 5;
    groupOf(placed, writer);
    EXPECT_EQ(writer.groupChecksumCount, 4);
    ASSERT_EQ(writer.groupTexts.size(), 6u);
    EXPECT_EQ(openingLine(writer.groupTexts[5].Text()), u"<Z2_Group index=\"5\" name=\"Group 6\" version=\"0.90\">");
    const std::u16string& last = writer.groupTexts[5].Text();
    // The last 15 characters are the closing tag, 11 long, and two line ends, so a blank line
    // separates groups.
    EXPECT_EQ(last.substr(last.size() - 15), u"</Z2_Group>\r\n\r\n");
}

// ---- Modulators ----

struct Lists {
    std::u16string internal;
    std::u16string external;
};

// Runs the modulator writer alone on the first modCount routings of the zone. The zone is taken by
// reference because the call can change it, as the one-shot case below checks.
Lists modulatorsOf(CZantrelStruct& zone)
{
    CZantrel writer;
    std::vector<CMod> routings(zone.mods.begin(), zone.mods.begin() + zone.modCount);
    CTextBuffer internal;
    CTextBuffer external;
    WriteGroupModulators(writer, zone, routings, internal, external);
    return {internal.Text(), external.Text()};
}

// Starts from the plain zone and turns off volume envelope, velocity and pitch bend, so that
// whatever appears in the lists comes from the feature a test turns on.
CZantrelStruct quietZone()
{
    CZantrelStruct zone = plainZone();
    zone.ampEnvOn = 0;
    zone.velToVolume = 0;
    zone.bendUp = 0;
    zone.bendDown = 0;
    return zone;
}

// The default range has 128 values from -64. It enters the intensity of targets such as pan, while
// pitch amounts are divided by 1200 whatever the range.
CMod routingOf(int32_t source, int32_t target, int32_t amount, int32_t span = 128, int32_t minimum = -64)
{
    CMod r;
    r.source = source;
    r.target = target;
    r.amount = amount;
    r.amountSpan = span;
    r.amountMin = minimum;
    return r;
}

void addRouting(CZantrelStruct& zone, const CMod& r)
{
    // The routing goes behind the last one and raises modCount; without that modulatorsOf would
    // not copy it.
    zone.mods[static_cast<std::size_t>(zone.modCount++)] = r;
}

TEST_F(GroupWriter, FixedEnvelopes)
{
    CZantrelStruct quiet = quietZone();
    Lists lists = modulatorsOf(quiet);
    EXPECT_TRUE(lists.internal.empty());
    EXPECT_TRUE(lists.external.empty());

    CZantrelStruct plainAmp = quietZone();
    // Decay and release of 0 are enough to bring a volume envelope into the list although it is
    // switched off. It is written as bypassed.
    plainAmp.ampDecay = 0;
    plainAmp.ampRelease = 0;
    lists = modulatorsOf(plainAmp);
    EXPECT_EQ(occurrences(lists.internal, u"<Z2_IntMod "), 1u);
    EXPECT_EQ(pairValue(lists.internal, u"bypass"), u"yes");

    CZantrelStruct all = quietZone();
    all.ampEnvOn = all.filterEnvOn = all.pitchEnvOn = 1;
    all.ampSustain = all.filterSustain = all.pitchSustain = 100;
    all.pitchEnvIntensity = 64;
    lists = modulatorsOf(all);
    // The envelopes come in the order filter, pitch, volume whatever the zone sets first. The
    // pitch intensity is 64 / 127 = 0.503937, and the sustain of 100 becomes 100 / 127 = 0.787402.
    const char16_t* const expected[] = {
        u"<Z2_IntMod index=\"0\" version=\"0.80\">\r\n<Targets>\r\n<Target index=\"0\">\r\n"
        u"<V name=\"target\" value=\"filterCutoff\"/>\r\n",
        u"<Envelope type=\"ahdsr\" version=\"0.80\">",
        u"<Z2_IntMod index=\"1\" version=\"0.80\">\r\n<Targets>\r\n<Target index=\"0\">\r\n"
        u"<V name=\"target\" value=\"pitch\"/>\r\n<V name=\"intensity\" value=\"0.503937\"/>\r\n",
        u"<Envelope type=\"ahdsr\" version=\"0.60\">",
        u"<Z2_IntMod index=\"2\" version=\"0.80\">\r\n<Targets>\r\n<Target index=\"0\">\r\n"
        u"<V name=\"target\" value=\"volume\"/>\r\n",
        u"<Envelope type=\"ahdsr\" version=\"0.60\">",
    };
    std::size_t at = 0;
    for (const char16_t* part : expected) {
        // Searching on from the last match makes the order count. The position is not moved past
        // the match, which works because neighbouring parts differ.
        at = lists.internal.find(part, at);
        ASSERT_NE(at, std::u16string::npos) << test::utf8(part);
    }
    EXPECT_EQ(pairValues(lists.internal, u"sustain"),
              (std::vector<std::u16string>{u"0.787402", u"0.787402", u"0.787402"}));
    EXPECT_EQ(pairValues(lists.internal, u"atkCurving").size(), 3u);

    // A one-shot zone plays through its release.
    CZantrelStruct oneShot = quietZone();
    oneShot.ampEnvOn = 1;
    oneShot.oneShot = 1;
    // Intensity, attack and sustain are set to values that must not appear: for a one-shot the
    // envelope is written fully open from the start.
    oneShot.ampEnvIntensity = 20;
    oneShot.ampAttack = 0.2f;
    oneShot.ampSustain = 10;
    oneShot.ampRelease = 0.5f;
    lists = modulatorsOf(oneShot);
    EXPECT_EQ(pairValue(lists.internal, u"intensity"), u"1.000000");
    EXPECT_EQ(pairValue(lists.internal, u"attack"), u"0");
    EXPECT_EQ(pairValue(lists.internal, u"hold"), u"0");
    EXPECT_EQ(pairValue(lists.internal, u"decay"), u"0");
    EXPECT_EQ(pairValue(lists.internal, u"sustain"), u"1.000000");
    EXPECT_EQ(pairValue(lists.internal, u"release"), u"25000.000000");
    EXPECT_EQ(pairValue(lists.internal, u"noteOffLessMode"), u"yes");
    // Writing adds 25 to the zone's own release, 0.5 + 25 = 25.5. At 1000 per unit the text would
    // say 25500, but the written release stops at 25000.
    EXPECT_EQ(oneShot.ampRelease, 25.5f);
}

TEST_F(GroupWriter, ExternalRoutingsAndBend)
{
    struct Bend {
        float up;
        float down;
        std::vector<std::u16string> intensities;
    };
    // One bend modulator covers up to 12 semitones with intensity 1, and the larger of the two
    // directions sets how many are needed: 24 gives 12 + 12, 14 gives 12 + 2 with 2 / 12 =
    // 0.166667.
    const Bend bends[] = {
        {2, 2, {u"0.166667"}},
        {24, 0, {u"1.000000", u"1.000000"}},
        {0, 14, {u"1.000000", u"0.166667"}},
    };
    for (const Bend& b : bends) {
        CZantrelStruct zone = quietZone();
        zone.bendUp = b.up;
        zone.bendDown = b.down;
        const Lists lists = modulatorsOf(zone);
        EXPECT_EQ(pairValues(lists.external, u"intensity"), b.intensities) << b.up << " " << b.down;
        EXPECT_EQ(pairValues(lists.external, u"smoothingCoef"), std::vector<std::u16string>(b.intensities.size(), u"250"));
        EXPECT_EQ(pairValues(lists.external, u"initialValue"), std::vector<std::u16string>(b.intensities.size(), u"-1"));
    }
    // A range too large to count down still ends, at the list's capacity.
    CZantrelStruct huge = quietZone();
    // Taking 12 from 1e30f leaves the float unchanged, so a loop that waits for zero would not
    // end; the limit of 32 entries ends it.
    huge.bendDown = 1e30f;
    EXPECT_EQ(occurrences(modulatorsOf(huge).external, u"<Z2_ExtMod "), 32u);

    CZantrelStruct pitch = quietZone();
    // The first intensity is 3000 / 1200 = 2.5. Further entries follow with 1 less, 1.5 and 0.5,
    // as long as something positive is left.
    addRouting(pitch, routingOf(kSourceModWheel, kTargetPitch, 3000));
    Lists lists = modulatorsOf(pitch);
    EXPECT_EQ(pairValues(lists.external, u"intensity"),
              (std::vector<std::u16string>{u"2.500000", u"1.500000", u"0.500000"}));
    EXPECT_EQ(pairValues(lists.external, u"ccNumber"), (std::vector<std::u16string>(3, u"1")));
    EXPECT_EQ(pairValues(lists.external, u"initialValue"), (std::vector<std::u16string>(3, u"0")));
    EXPECT_EQ(lists.external.find(u"<Z2_ExtMod index=\"2\" version=\"1.0\">") != std::u16string::npos, true);

    // A range of one value has no scale: nothing is written. A huge amount
    // stops at the list's capacity.
    CZantrelStruct flat = quietZone();
    // With one value in the range the scale (1 - 1) / 2 is 0, so the intensity has to be caught
    // before the division.
    addRouting(flat, routingOf(kSourceModWheel, kTargetPan, 50, 1, 0));
    EXPECT_TRUE(modulatorsOf(flat).external.empty());
    CZantrelStruct many = quietZone();
    addRouting(many, routingOf(kSourceModWheel, kTargetPitch, 2000000000));
    EXPECT_EQ(occurrences(modulatorsOf(many).external, u"<Z2_ExtMod "), 32u);

    // Velocity with its table.
    CZantrelStruct velocity = quietZone();
    velocity.velToVolume = 127;
    velocity.velVolumeUseTable = 1;
    velocity.velVolumeTable.fill(0.5);
    lists = modulatorsOf(velocity);
    EXPECT_EQ(pairValue(lists.external, u"source"), u"velocity");
    EXPECT_EQ(pairValue(lists.external, u"intensity"), u"1.000000");
    // The table must follow the initial value directly, and velocity uses -1 there, while the mod
    // wheel routing above starts at 0.
    EXPECT_NE(lists.external.find(u"<V name=\"initialValue\" value=\"-1\"/>\r\n<ModTable version=\"0.0\">\r\n"),
              std::u16string::npos);
}

TEST_F(GroupWriter, ModulatorsThatDriveOtherModulators)
{
    // A controller on the filter envelope's attack shortens it.
    CZantrelStruct attack = quietZone();
    attack.filterEnvOn = 1;
    attack.filterSustain = 100;
    CMod controller = routingOf(kSourceModWheel, 8, 127);
    // The extra value becomes the attack of the envelope, 0.25 * 1000 = 250. The table falls from
    // 1 to 0, so a higher controller value shortens the attack.
    controller.extraValue = 0.25f;
    addRouting(attack, controller);
    Lists lists = modulatorsOf(attack);
    EXPECT_EQ(pairValue(lists.external, u"target"), u"ahdsr_attack");
    EXPECT_EQ(pairValue(lists.external, u"intensity"), u"0.800000");
    // The target index is the envelope's place in the internal list, 0 as it is the sole entry.
    EXPECT_EQ(pairValue(lists.external, u"targetObjIdx"), u"0");
    EXPECT_EQ(pairValue(lists.external, u"smoothingCoef"), u"750");
    EXPECT_NE(lists.external.find(u"<ModTable version=\"0.0\">\r\n<V name=\"t0\" value=\"1\"/>\r\n"
                                  u"<V name=\"t127\" value=\"0\"/>\r\n</ModTable>\r\n"),
              std::u16string::npos);
    EXPECT_EQ(pairValue(lists.internal, u"attack"), u"250.000000");

    // An LFO, then a controller on its frequency.
    CZantrelStruct lfo = quietZone();
    lfo.ampEnvOn = 1;
    // No waveform has number 20; the writer must fall back to triangle rather than read past its
    // table.
    lfo.lfo1.waveform = 20;
    addRouting(lfo, routingOf(kSourceLfo1, kTargetPitch, 120));
    // The frequency routing comes after the LFO's own. The volume envelope takes index 0 and the
    // LFO index 1, so the controller has to point at 1; the pitch depth is 120 / 1200 = 0.1.
    addRouting(lfo, routingOf(kSourceModWheel, kTargetLfoFrequency, 40));
    lists = modulatorsOf(lfo);
    EXPECT_NE(lists.internal.find(u"<Z2_IntMod index=\"1\" version=\"0.80\">\r\n<Targets>\r\n<Target index=\"0\">\r\n"
                                  u"<V name=\"target\" value=\"pitch\"/>\r\n<V name=\"intensity\" value=\"0.100000\"/>"),
              std::u16string::npos);
    EXPECT_NE(lists.internal.find(u"<LFO type=\"triangle\" version=\"0.50\">"), std::u16string::npos)
        << "a waveform outside the table";
    EXPECT_EQ(pairValue(lists.external, u"target"), u"frequency");
    EXPECT_EQ(pairValue(lists.external, u"targetObjIdx"), u"1");

    // An LFO whose depth a controller sets.
    CZantrelStruct depth = quietZone();
    CMod viaController = routingOf(kSourceLfo2, kTargetPitch, 120);
    viaController.source2 = kSourceModWheel;
    // With a second source the LFO itself gets intensity 0 and the controller supplies the depth
    // from amount2, 600 / 1200 = 0.5. The first amount of 120 is not written as an intensity.
    viaController.amount2 = 600;
    addRouting(depth, viaController);
    lists = modulatorsOf(depth);
    EXPECT_EQ(pairValue(lists.internal, u"intensity"), u"0");
    EXPECT_EQ(pairValue(lists.internal, u"pulseWidth"), u".5");
    EXPECT_EQ(pairValue(lists.internal, u"routersOpen"), u"yes");
    EXPECT_EQ(pairValue(lists.external, u"target"), u"intensity");
    EXPECT_EQ(pairValue(lists.external, u"intensity"), u"0.500000");
    EXPECT_EQ(pairValue(lists.external, u"targetObjIdx"), u"0");
    EXPECT_EQ(pairValue(lists.external, u"source"), u"midiCC");

    // A curve table keeps its own (misspelt) first value.
    CZantrelStruct curved = quietZone();
    CMod table = routingOf(kSourceModWheel, kTargetPan, 127);
    const int32_t levels[6] = {0, 127, 127, 127, 127, 127};
    const int32_t positions[6] = {0, 127, 127, 127, 127, 127};
    table.SetCurve(levels, positions, nullptr);
    addRouting(curved, table);
    lists = modulatorsOf(curved);
    // The misspelt name replaces the usual one, so the correctly spelt entry must be absent when a
    // curve is written.
    EXPECT_EQ(pairValue(lists.external, u"initalValue"), u"0");
    EXPECT_EQ(pairValue(lists.external, u"initialValue"), u"<absent>");
}

// The arguments are lowest value, number of values, amount and the pitch flag. Pitch is amount /
// 1200. Otherwise half the range, cut to a whole number, is added to lowest value and amount, then
// divided by the exact half: for 3 values from 0 and amount 1 that is (0 + 1 + 1) / 1 = 2. A range
// of one value returns 0.
TEST(RoutingIntensity, Formula)
{
    EXPECT_FLOAT_EQ(RoutingIntensity(0, 0, 3000, true), 2.5f);
    EXPECT_FLOAT_EQ(RoutingIntensity(-64, 128, 127, false), (-64 + 63 + 127) / 63.5f);
    EXPECT_FLOAT_EQ(RoutingIntensity(0, 1, 127, false), 0.0f);
    EXPECT_FLOAT_EQ(RoutingIntensity(0, 3, 1, false), 2.0f);
}

} // namespace
} // namespace morvex
