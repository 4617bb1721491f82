// The Z2 language as the reader scans and parses it: value entries, empty
// forms, element order, entities and strings, and the lists each object
// hands to the builder.

#include "engine/patchio/textpatch/tests/z2_reader_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace z2test;

namespace {

// Feeds small patch documents to a recording parser and checks what the grammar hands on. A test
// composes its text, mostly by swapping pieces of a complete instrument, and read() loads it; the
// objects then stand in the parser's built list in the order they were completed, and error
// messages stand in boxes. Accepted documents are judged by their objects, blocks, codes and
// entries, rejected ones mainly by the line in the message. Parser and boxes belong to the
// fixture, so a test that loads another document after a failure or a load first installs a new
// parser.
const char* const kErrorFormat = "ERROR parsing input file at line %d:\n<parse error>.\nThe patch is corrupt, loading will be aborted.";

// Gives the full message expected for a syntax error at that line. With a two-digit line it has 98
// characters, so the buffer of 200 leaves ample room.
std::string errorAt(int line)
{
    char text[200];
    std::snprintf(text, sizeof text, kErrorFormat, line);
    return text;
}

// Returns the first object of the kind in build order, or null if there is none. The pointer leads
// into the given vector and holds only until that vector changes or goes away with its parser.
const BuiltObject* findKind(const std::vector<BuiltObject>& built, int32_t kind)
{
    for (const BuiltObject& o : built)
        if (o.kind == kind)
            return &o;
    return nullptr;
}

} // namespace

class Z2GrammarTest : public ReaderTest {};

TEST_F(Z2GrammarTest, BothValueFormsGiveOnePairAndEmptyParametersApplyNothing)
{
    // Swaps the group's empty Parameters for a filled one. The substr drops the first 14
    // characters of kGroupBody, so this relies on the body starting with exactly that element and
    // its line feed.
    const std::string group = "<Parameters>\n<V name=\"a\" value=\"1\"/>\n<V name=\"b\" value=\"2\"></V>\n"
                              "</Parameters>\n"
                              + kGroupBody.substr(std::string("<Parameters/>\n").size());
    const std::string head = "<Parameters></Parameters>\n<Scripts/>\n";
    ASSERT_EQ(read(instrumentDocument(group, "<Zones/>\n", head)), BZ2PatchParser::kLoaded) << parser->lastErrorMessage();
    // Only the group's Parameters become settings: the container's <Parameters/>
    // and the program's <Parameters></Parameters> apply nothing.
    std::vector<const BuiltObject*> settings;
    for (const BuiltObject& o : parser->built)
        if (o.kind == Z2Object::kSettings)
            settings.push_back(&o);
    // Must hold before settings[0] is used; a second entry would mean that one of the empty forms
    // had produced an object.
    ASSERT_EQ(settings.size(), 1u);
    EXPECT_EQ(settings[0]->top, Z2Block::kGroup);
    EXPECT_EQ(settings[0]->list.entries, (std::vector<Entry>{{"a", "1"}, {"b", "2"}}));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Z2GrammarTest, ElementsOutOfPlaceAreSyntaxErrorsAtTheirLine)
{
    // Each document's fault sits on the line given; nothing follows it.
    const std::string noGroupStart = "<Parameters/>\n<PlayPosOffset version=\"0.50\"/>\n<LoopOffset version=\"0.50\"/>\n"
                                     "<PlaybackMode version=\"1.0\"/>\n<GroupInsertFX/>\n<IntModulators/>\n"
                                     "<ExtModulators/>\n";
    std::string statMods = kGroupBody + "<StatModulators/>\n";
    std::string segment = kGroupBody;
    segment.replace(segment.find("<GroupStart/>"), 13, "<GroupStart><Segment/></GroupStart>");
    struct Case {
        const char* what;
        std::string document;
        int line;
    } cases[] = {
        {"group without GroupStart", instrumentDocument(noGroupStart), 17},
        {"StatModulators in a group", instrumentDocument(statMods), 22},
        {"Segment", instrumentDocument(segment), 17},
        {"Zones before Groups",
         "<?xml version=\"1.0\"?>\n<Z2_Program index=\"0\" name=\"p\" version=\"0.80\">\n<Parameters/>\n<Scripts/>\n"
         "<Polyphony/>\n<ProgramInsertFX/>\n<ProgramSendFX/>\n<Zones/>\n<Groups/>\n</Z2_Program>\n",
         8},
        {"a stray character", instrumentDocument(kGroupBody + "!\n"), 22},
        {"a comment", "<?xml version=\"1.0\"?>\n<!-- no -->\n", 2},
        {"a mismatched end tag", instrumentDocument(kGroupBody, "<Zones></Groups>\n"), 24},
        {"something after the root", instrumentDocument(kGroupBody) + "<Parameters/>\n", 28},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with no messages and a new parser, so neither an earlier box nor the
        // aborted flag of the last case can satisfy the checks.
        boxes.clear();
        parser = std::make_unique<RecordingParser>(staging->access());
        EXPECT_EQ(read(c.document), BZ2PatchParser::kFailed);
        // Exactly one message: the first syntax error ends the parse, with no follow-up errors.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], errorAt(c.line));
        EXPECT_TRUE(parser->aborted);
    }
}

TEST_F(Z2GrammarTest, StringsDecodeTheirEntitiesOnly)
{
    // Numeric entities need three digits: "&#065;" becomes "A" while "&#65;" stays as written.
    // "&gt;" is not decoded although "&lt;" is. Decoding runs once, so the "&" made from "&amp;"
    // does not form a new entity with the "amp;" behind it. A line feed inside a string is
    // dropped.
    struct Case {
        const char* stored;
        std::string decoded;
    } cases[] = {
        {"&gt;", "&gt;"},
        {"&#65;", "&#65;"},
        {"&#065;", "A"},
        {"&#300;", ","}, // 300 modulo 256 = 44
        {"&quot;&apos;&amp;&lt;", "\"'&<"},
        {"a&amp;amp;b", "a&amp;b"},
        {"%%00e9", "%%00e9"},
        {"two\nlines", "twolines"},
    };
    std::string values;
    // The stored text goes in raw, one entry per case and all under the name "k".
    for (const Case& c : cases)
        values += std::string("<V name=\"k\" value=\"") + c.stored + "\"/>\n";
    const std::string group = "<Parameters>\n" + values + "</Parameters>\n"
                              + kGroupBody.substr(std::string("<Parameters/>\n").size());
    ASSERT_EQ(read(instrumentDocument(group)), BZ2PatchParser::kLoaded) << parser->lastErrorMessage();
    const BuiltObject* settings = findKind(parser->built, Z2Object::kSettings);
    ASSERT_NE(settings, nullptr);
    // Repeated names are neither merged nor overwritten, so entry i belongs to case i; the equal
    // sizes also keep the indexing below in range.
    ASSERT_EQ(settings->list.entries.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(settings->list.entries[i].value, cases[i].decoded) << cases[i].stored;
}

TEST_F(Z2GrammarTest, ALineFeedInAStringIsNotCounted)
{
    // The string spans lines 3 and 4; the stray "!" stands on line 5 of the
    // file but on line 4 of the count.
    const std::string document = "<?xml version=\"1.0\"?>\n<Z2_Program index=\"0\"\nname=\"two\nlines\" version=\"0.80\">\n!";
    EXPECT_EQ(read(document), BZ2PatchParser::kFailed);
    ASSERT_EQ(boxes.size(), 1u);
    // The count starts at 1 and rises after the XML header, after the index attribute and after
    // the closing bracket of the start tag, which gives 4. The line feed between "two" and "lines"
    // adds nothing.
    EXPECT_EQ(boxes[0], errorAt(4));
}

TEST_F(Z2GrammarTest, InputEndingInAStringFails)
{
    const std::string document = instrumentDocument(kGroupBody);
    // The searched text has 7 characters, so the cut falls right behind the "g", with the quote
    // still open.
    const std::string cut = document.substr(0, document.find("name=\"g") + 7);
    EXPECT_EQ(read(cut), BZ2PatchParser::kFailed);
    ASSERT_EQ(boxes.size(), 1u);
    // Only the error text is matched here, not the line on which the unfinished string is
    // reported.
    EXPECT_NE(boxes[0].find("<parse error>"), std::string::npos);
}

TEST_F(Z2GrammarTest, ObjectsCarryTheirCodesVersionsAndBlocks)
{
    // Mixes filled, empty and version-only elements, with indexes that differ from the position
    // (2, 3, 5), so that a code taken from counting instead of from the attribute would show.
    const std::string group =
        "<Parameters/>\n"
        "<Automation>\n<AutObj version=\"0.50\">\n<V name=\"parTag\" value=\"volume\"/>\n</AutObj>\n</Automation>\n"
        "<PlayPosOffset version=\"0.50\"><V name=\"p\" value=\"1\"/></PlayPosOffset>\n"
        "<LoopOffset version=\"0.50\"/>\n"
        "<GroupStart>\n<StartCriteria index=\"2\" version=\"0.60\"><V name=\"mode\" value=\"key\"/></StartCriteria>\n"
        "</GroupStart>\n"
        "<PlaybackMode version=\"1.0\"><V name=\"type\" value=\"sampler\"/></PlaybackMode>\n"
        "<GroupInsertFX>\n<Z2_Effect index=\"3\" version=\"0.50\">\n<V name=\"bypass\" value=\"no\"/>\n"
        "<Filter type=\"lp2pole\" version=\"0.80\"><V name=\"cutoff\" value=\"0.5\"/></Filter>\n</Z2_Effect>\n"
        "</GroupInsertFX>\n"
        "<IntModulators>\n<Z2_IntMod index=\"1\" version=\"0.80\">\n<Targets>\n"
        "<Target index=\"0\"><V name=\"destination\" value=\"pitch\"/></Target>\n"
        "<Target index=\"4\"><ModTable version=\"0.50\"><V name=\"t0\" value=\"1\"/></ModTable></Target>\n"
        "</Targets>\n<V name=\"name\" value=\"env\"/>\n<Envelope type=\"ahdsr\" version=\"0.60\"/>\n</Z2_IntMod>\n"
        "</IntModulators>\n"
        "<ExtModulators>\n<Z2_ExtMod index=\"5\" version=\"1.0\">\n<Targets><Target index=\"0\"/></Targets>\n"
        "<ModCurve version=\"0.40\"><V name=\"c\" value=\"2\"/></ModCurve>\n</Z2_ExtMod>\n</ExtModulators>\n";
    // The two slices end up in a single list, while the loop and the zone envelope become objects
    // of their own.
    const std::string zones =
        "<Zones>\n<Z2_Zone index=\"0\" groupIdx=\"0\" version=\"0.80\">\n<Parameters/>\n"
        "<Loops><Loop index=\"1\" version=\"0.60\"><V name=\"loopStart\" value=\"10\"/></Loop></Loops>\n"
        "<Sample><V name=\"file_ex2\" value=\"x.wav\" /></Sample>\n"
        "<Slices>\n<Slice index=\"0\"><V name=\"s\" value=\"1\"/></Slice>\n<Slice index=\"1\"/>\n</Slices>\n"
        "<ZLEs><ZLE index=\"3\"><V name=\"z\" value=\"9\"/></ZLE></ZLEs>\n"
        "</Z2_Zone>\n</Zones>\n";
    const std::string head = "<Parameters/>\n<Scripts><Script index=\"2\" version=\"0.50\"/></Scripts>\n"
                             "<Automation/>\n"
                             "<MorphGroups><MorphGroup version=\"0.10\"/></MorphGroups>\n"
                             "<MorphMaps></MorphMaps>\n";
    std::string document = instrumentDocument(group, zones, head);
    // The search text includes the following element to pick the right place, but only the 12
    // characters of "<Polyphony/>" are replaced; the ProgramInsertFX element behind it must remain
    // for the document to stay valid.
    document.replace(document.find("<Polyphony/>\n<ProgramInsertFX/>"), 12,
                     "<Polyphony><VoiceGroup index=\"7\" version=\"0.60\"></VoiceGroup></Polyphony>");
    ASSERT_EQ(read(document), BZ2PatchParser::kLoaded) << parser->lastErrorMessage();

    namespace O = Z2Object;
    namespace B = Z2Block;
    // Objects appear in document order. The LoopOffset with only a version builds nothing, and
    // neither do the empty Parameters, Automation and MorphMaps, whereas a Script or MorphGroup
    // with only a version does. Filter, Envelope, targets and curves are absent because they
    // travel inside the object that contains them.
    EXPECT_EQ(parser->kinds(), (std::vector<int32_t>{O::kScript, O::kMorphGroup, O::kVoiceGroup, O::kAutomation,
                                                     O::kPlayPosOffset, O::kStartCriterion, O::kSourceMode, O::kEffect,
                                                     O::kInternalModulator, O::kExternalModulator, O::kLoop, O::kSample,
                                                     O::kSlices, O::kZoneEnvelope}));
    // Here top is the innermost block around the object and owner the block around that.
    // PlayPosOffset sits directly in a group and so has kGroup and kProgram; the Groups element
    // between the two does not count as a block. The code is the index attribute, or 0 without
    // one. The version follows the element's own values as the last entry, while slices and zone
    // envelopes put their index first.
    struct Expect {
        int32_t kind, top, owner, code;
        std::vector<Entry> entries;
    } expects[] = {
        {O::kScript, B::kScripts, B::kProgram, 2, {{"version", "0.50"}}},
        {O::kMorphGroup, B::kMorphGroups, B::kProgram, 0, {{"version", "0.10"}}},
        {O::kVoiceGroup, B::kPolyphony, B::kProgram, 7, {{"version", "0.60"}}},
        {O::kAutomation, B::kAutomation, B::kGroup, 0, {{"parTag", "volume"}, {"version", "0.50"}}},
        {O::kPlayPosOffset, B::kGroup, B::kProgram, 0, {{"p", "1"}, {"version", "0.50"}}},
        {O::kStartCriterion, B::kGroupStart, B::kGroup, 2, {{"mode", "key"}, {"version", "0.60"}}},
        {O::kSourceMode, B::kGroup, B::kProgram, 0, {{"type", "sampler"}, {"version", "1.0"}}},
        {O::kEffect, B::kGroupInsertFX, B::kGroup, 3, {{"bypass", "no"}, {"version", "0.50"}}},
        {O::kInternalModulator, B::kIntModulators, B::kGroup, 1, {{"name", "env"}, {"version", "0.80"}}},
        {O::kExternalModulator, B::kExtModulators, B::kGroup, 5, {{"version", "1.0"}}},
        {O::kLoop, B::kLoops, B::kZone, 1, {{"loopStart", "10"}, {"version", "0.60"}}},
        {O::kSample, B::kZone, B::kProgram, 0, {{"file_ex2", "x.wav"}}},
        {O::kSlices, B::kSlices, B::kZone, 0, {{"index", "0"}, {"s", "1"}, {"index", "1"}}},
        {O::kZoneEnvelope, B::kZLEs, B::kZone, 3, {{"index", "3"}, {"z", "9"}}},
    };
    // Fatal, because the loop and the fixed positions 7, 8 and 9 below index into built.
    ASSERT_EQ(parser->built.size(), std::size(expects));
    for (std::size_t i = 0; i < std::size(expects); ++i) {
        const BuiltObject& o = parser->built[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(o.top, expects[i].top);
        EXPECT_EQ(o.owner, expects[i].owner);
        EXPECT_EQ(o.list.code, expects[i].code);
        EXPECT_EQ(o.list.entries, expects[i].entries);
    }
    // Typed sub-lists: the kind's code, "type" only where the element has one.
    const BuiltObject& effect = parser->built[7];
    // The typed element inside the effect arrives as the effect's second list. Its type comes
    // first, then its values, then its version.
    ASSERT_TRUE(effect.hasSubList);
    EXPECT_EQ(effect.subList.code, Z2ItemType::kFilter);
    EXPECT_EQ(effect.subList.entries,
              (std::vector<Entry>{{"type", "lp2pole"}, {"cutoff", "0.5"}, {"version", "0.80"}}));
    const BuiltObject& intMod = parser->built[8];
    EXPECT_EQ(intMod.subList.code, Z2ItemType::kEnvelope);
    EXPECT_EQ(intMod.subList.entries, (std::vector<Entry>{{"type", "ahdsr"}, {"version", "0.60"}}));
    // Each target's list starts with its index; a table joins its target.
    ASSERT_EQ(intMod.targets.size(), 2u);
    EXPECT_EQ(intMod.targets[0].code, 0);
    EXPECT_EQ(intMod.targets[0].entries, (std::vector<Entry>{{"index", "0"}, {"destination", "pitch"}}));
    // The code is the target's index attribute, 4, and not its position in the list, 1.
    EXPECT_EQ(intMod.targets[1].code, 4);
    EXPECT_EQ(intMod.targets[1].entries, (std::vector<Entry>{{"index", "4"}, {"t0", "1"}, {"version", "0.50"}}));
    // The external modulator's curve is its second list.
    const BuiltObject& extMod = parser->built[9];
    ASSERT_TRUE(extMod.hasSubList);
    EXPECT_EQ(extMod.subList.entries, (std::vector<Entry>{{"c", "2"}, {"version", "0.40"}}));
    // A target without any values is still handed over.
    ASSERT_EQ(extMod.targets.size(), 1u);
}

TEST_F(Z2GrammarTest, OutputBusesNameTheirBusAndTheirOwnParametersAreTheMapping)
{
    const std::string document =
        "<?xml version=\"1.0\"?>\n<Z2_Bank name=\"multi\" version=\"0.60\">\n<Parameters/>\n"
        "<Outputs>\n<Parameters><V name=\"map\" value=\"1\"/></Parameters>\n"
        "<Output index=\"3\" name=\"st. 4\" version=\"0.60\">\n<Parameters><V name=\"v\" value=\"2\"/></Parameters>\n"
        "<FXChain>\n<Z2_Effect index=\"1\" version=\"0.50\"><Delay version=\"0.50\"/></Z2_Effect>\n</FXChain>\n"
        "</Output>\n"
        "<Output index=\"128\" name=\"far\" version=\"0.60\"><V name=\"w\" value=\"3\"/></Output>\n"
        "</Outputs>\n<Slots/>\n</Z2_Bank>\n";
    // The load mode and the patch kind of the header are both set to multi to suit a bank
    // document.
    ASSERT_EQ(read(document, BZ2PatchParser::kLoadMulti, PatchKind::kMulti), BZ2PatchParser::kLoaded)
        << parser->lastErrorMessage();
    // One object each for the mapping, bus 3, the effect of bus 3 and the second bus. The bank's
    // own empty Parameters and the empty Slots add none.
    ASSERT_EQ(parser->built.size(), 4u);
    const BuiltObject& mapping = parser->built[0];
    EXPECT_EQ(mapping.kind, Z2Object::kSettings);
    EXPECT_EQ(mapping.top, Z2Block::kOutputs);
    const BuiltObject& bus = parser->built[1];
    EXPECT_EQ(bus.kind, Z2Object::kOutputBus);
    // Taken from index="3"; the "4" in the bus name plays no part.
    EXPECT_EQ(bus.list.code, 3);
    // The name attribute joins the list as an entry between the values and the version.
    EXPECT_EQ(bus.list.entries, (std::vector<Entry>{{"v", "2"}, {"name", "st. 4"}, {"version", "0.60"}}));
    const BuiltObject& effect = parser->built[2];
    EXPECT_EQ(effect.kind, Z2Object::kEffect);
    // An Output element opens no block of its own, so the effect reports kOutputs. What ties it to
    // bus 3 is its place right after that bus in the build order.
    EXPECT_EQ(effect.top, Z2Block::kOutputs);
    EXPECT_EQ(effect.subList.code, Z2ItemType::kDelay);
    // Bus 128 does not exist: its list names no bus.
    EXPECT_EQ(parser->built[3].kind, Z2Object::kOutputBus);
    // The bus is still built, with -1 as its code, and the load as a whole succeeds. This Output
    // also holds its value directly, without a Parameters element around it.
    EXPECT_EQ(parser->built[3].list.code, -1);
}

TEST_F(Z2GrammarTest, LongTokensAndOversizedStrings)
{
    // A value larger than a store block gets a block of its own and stays
    // whole; the store keeps using its current block for the small texts.
    const std::string big(Z2TextStore::kBlockBytes + 10, 'x');
    const std::string group = "<Parameters>\n<V name=\"big\" value=\"" + big + "\"/>\n<V name=\"s\" value=\"t\"/>\n"
                              "</Parameters>\n"
                              + kGroupBody.substr(std::string("<Parameters/>\n").size());
    ASSERT_EQ(read(instrumentDocument(group)), BZ2PatchParser::kLoaded) << parser->lastErrorMessage();
    const BuiltObject* settings = findKind(parser->built, Z2Object::kSettings);
    ASSERT_NE(settings, nullptr);
    ASSERT_EQ(settings->list.entries.size(), 2u);
    EXPECT_EQ(settings->list.entries[0].value, big);
    // Stored after the oversized value, so it shows that small texts still come out right once a
    // separate block has been made.
    EXPECT_EQ(settings->list.entries[1].value, "t");

    // A string one byte past the limit is a syntax error, not an allocation.
    parser = std::make_unique<RecordingParser>(staging->access());
    const std::string huge(BPatchParserBase::kMaxStringBytes + 1, 'y');
    EXPECT_EQ(read("<?xml version=\"" + huge + "\"?>\n"), BZ2PatchParser::kFailed);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back(), errorAt(1));
}

TEST_F(Z2GrammarTest, TwoParsersOnTwoThreadsShareNothing)
{
    // Preset documents build nothing in the rack, so only the scanners and
    // grammars run side by side; each must see its own values only.
    auto document = [](const std::string& value) {
        std::string values;
        for (int i = 0; i < 200; ++i)
            values += "<V name=\"k" + std::to_string(i) + "\" value=\"" + value + "\"/>\n";
        return "<?xml version=\"1.0\"?>\n<Z2_Preset version=\"0.50\">\n<Z2_Effect index=\"0\" version=\"0.50\">\n"
               + values + "<Delay version=\"0.50\"/>\n</Z2_Effect>\n</Z2_Preset>\n";
    };
    HeaderOptions options;
    options.patchKind = PatchKind::kModulePreset;
    // Both files are complete before the second thread starts; from then on the threads only read
    // them.
    const std::vector<uint8_t> files[2] = {patchFile(document("first"), options), patchFile(document("second"), options)};
    // Each thread writes only its own element, and the totals are read after the join, so no lock
    // is needed.
    int32_t failures[2] = {0, 0};
    auto run = [&](int which) {
        for (int round = 0; round < 20; ++round) {
            // A new parser for each round, in place of the fixture's shared one, so 20 rounds on
            // each side give the two scanners many chances to overlap.
            RecordingParser own(staging->access());
            const int32_t code = own.loadFromMemory(files[which].data(), files[which].size(), nullptr,
                                                    BZ2PatchParser::kLoadPreset, -1, -1);
            const char* expected = which == 0 ? "first" : "second";
            // The 201 entries are the 200 values and the effect's version behind them. The Delay
            // goes into the effect's second list, which leaves one built object.
            bool same = code == BZ2PatchParser::kLoaded && own.built.size() == 1
                        && own.built[0].list.entries.size() == 201;
            // The flag is tested first, so the entries are indexed only after the size check above
            // has passed. The loop covers 0 to 199 and leaves out the version.
            for (std::size_t i = 0; same && i < 200; ++i)
                same = own.built[0].list.entries[i].value == expected;
            failures[which] += same ? 0 : 1;
        }
    };
    std::thread other(run, 1);
    run(0);
    // Must come before the counts are checked and before the test returns, since run refers to the
    // test's locals by reference.
    other.join();
    EXPECT_EQ(failures[0], 0);
    EXPECT_EQ(failures[1], 0);
}
