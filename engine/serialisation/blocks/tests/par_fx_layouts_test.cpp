// The effect sub-blocks whose layout depends on their content: the filter
// with its code table, the convolution with its file reference, the
// surround panner with its point lists, and the send levels.

#include "engine/serialisation/blocks/fx_type_codes.h"
#include "engine/serialisation/blocks/par_fx_filter.h"
#include "engine/serialisation/blocks/par_fx_irc.h"
#include "engine/serialisation/blocks/par_fx_parts.h"
#include "engine/serialisation/blocks/par_fx_surround.h"

#include "engine/serialisation/blocks/tests/fx_test_support.h"

#include "engine/serialisation/file_table.h"

#include "testsupport/path_test_support.h"

#include <cstring>
#include <fstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using blocktest::payloadOf;
using blocktest::readPayload;
using blocktest::recordOf;
using blocktest::serErrorCode;
using fxtest::payloadError;
using fxtest::writeError;

// ---------------------------------------------------------------------------
// Filter

TEST(FilterCodes, TableAndUnknownValues)
{
    // (stored code, in-memory type) at both ends of every run.
    const std::vector<std::pair<int32_t, int32_t>> pairs = {
        {2, 2},    {4, 4},    {6, 6},    {17, 17},  {19, 19},  {22, 86},  {24, 88},  {30, 22},
        {41, 33},  {50, 36},  {51, 37},  {52, 40},  {54, 42},  {55, 45},  {58, 48},  {59, 51},
        {62, 54},  {63, 57},  {65, 59},  {70, 62},  {71, 63},  {90, 66},  {91, 67},  {100, 70},
        {108, 78}, {120, 82},
    };
    // Each pair is checked in both directions, so the two lookups must stay inverses. The shift
    // differs from run to run: codes 30 to 41 are types 22 to 33, but codes 22 to 24 are types 86
    // to 88.
    for (const auto& [code, type] : pairs) {
        EXPECT_EQ(SER::filterTypeFromCode(code), type) << code;
        EXPECT_EQ(SER::storedFilterCode(type), code) << type;
    }
    // Mostly the gaps beside the runs, such as 25 after the run 22 to 24. An unknown code becomes
    // type 0 instead of failing.
    for (int32_t code : {0, 1, 5, 18, 20, 21, 25, 29, 42, 49, 66, 72, 89, 92, 99, 109, 119, 121, -30})
        EXPECT_EQ(SER::filterTypeFromCode(code), 0) << code;
    // The same from the other side: 83 still counts as "below EQ" in the type families but has no
    // code, so it maps to 0.
    for (int32_t type : {0, 1, 5, 18, 20, 21, 34, 35, 38, 39, 43, 44, 49, 50, 55, 56, 60, 61, 64, 65, 68, 69,
                         79, 80, 81, 83, 84, 85, 89, -22})
        EXPECT_EQ(SER::storedFilterCode(type), 0) << type;
}

// Sets the parameters of every layout whatever the type, so the stored bytes show which of them a
// layout picks and in what order.
BParFXFilter filterOf(int32_t type)
{
    BParFXFilter filter;
    filter.type = type;
    filter.ladderOption = true;
    filter.gain = 3.0f;
    filter.cutoff = 0.6f;
    filter.resonance = 0.2f;
    filter.bandwidth = 0.7f;
    filter.talk = 0.1f;
    filter.sharp = 0.2f;
    filter.size = 0.3f;
    // Numbers the eleven fields 1 to 11 in their stored order, which lets the expected bytes be
    // written as range(1, 12); a swapped pair would show.
    float value = 1.0f;
    for (float* versatile : {&filter.shiftB, &filter.shiftC, &filter.resB, &filter.resC, &filter.typeA,
                             &filter.typeB, &filter.typeC, &filter.bypA, &filter.bypB, &filter.bypC,
                             &filter.versatileGain})
        *versatile = value++;
    filter.lpCutoff = 0.8f;
    filter.hpCutoff = 0.1f;
    filter.bands[0] = {100.0f, 1.0f, -3.0f};
    filter.bands[1] = {1000.0f, 2.0f, 3.0f};
    filter.bands[2] = {9000.0f, 0.5f, 6.0f};
    return filter;
}

TEST(ParFXFilter, Version146Layouts)
{
    struct Case {
        int32_t type;
        const char* expression;
    };
    // Each layout begins with the code twice, followed by the parameters of its family. The ladder
    // puts its option byte between the two codes. Type 86 stores one band and type 88 three, each
    // band as three floats.
    const std::vector<Case> cases = {
        {22, "struct.pack('<iBifff', 30, 1, 30, 3, 0.6, 0.2)"},
        {66, "struct.pack('<ii3f', 90, 90, 0.1, 0.2, 0.3)"},
        {88, "struct.pack('<ii9f', 24, 24, 100, 1, -3, 1000, 2, 3, 9000, 0.5, 6)"},
        {86, "struct.pack('<ii3f', 22, 22, 100, 1, -3)"},
        {19, "struct.pack('<ii2f11f', 19, 19, 0.6, 0.2, *range(1, 12))"},
        {82, "struct.pack('<iiff', 120, 120, 0.8, 0.1)"},
        {62, "struct.pack('<ii3f', 70, 70, 3, 0.6, 0.2)"},
        {57, "struct.pack('<ii3f', 63, 63, 0.7, 0.6, 0.2)"},
        {40, "struct.pack('<ii2f', 52, 52, 0.6, 0.2)"},
        {0, "struct.pack('<ii', 0, 0)"},
        // A type without a code stores code 0 and nothing else.
        {5, "struct.pack('<ii', 0, 0)"},
        {83, "struct.pack('<ii', 0, 0)"},
    };
    std::vector<std::string> expressions;
    for (const Case& c : cases)
        expressions.push_back(c.expression);
    const std::vector<std::string> expected = blocktest::pythonBytesEach(expressions);
    // 4 + 1 + 4 + 3 * 4 = 21: the record is packed, with no padding after the option byte.
    EXPECT_EQ(expected[0].size(), 21u);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].expression);
        BParFXFilter filter = filterOf(cases[i].type);
        EXPECT_EQ(payloadOf(filter), expected[i]);
        BParFXFilter back;
        EXPECT_EQ(readPayload(expected[i], back, 146), 0);
        // Types 5 and 83 have no code, so they come back as 0. Passing the type through both
        // lookups gives the right expectation for them as well as for the others.
        EXPECT_EQ(back.type, SER::filterTypeFromCode(SER::storedFilterCode(cases[i].type)));
        // Writing the result again compares all stored parameters at once, including those of
        // families not checked by name.
        EXPECT_EQ(payloadOf(back), expected[i]);
    }
}

TEST(ParFXFilter, OlderVersionsAndUnknownCodes)
{
    const std::vector<std::string> stored = blocktest::pythonBytesEach({
        "struct.pack('<ii', 5, 5)",
        // The second code wins: a ladder first, then the 3-band EQ.
        "struct.pack('<iBi9f', 30, 1, 24, *range(9))",
        "struct.pack('<ifff', 30, 3, 0.6, 0.2)",
        "struct.pack('<i', 120)",
        "struct.pack('<iff', 30, 0.6, 0.2)",
    });
    // Starts as a type with a code, so the change to 0 must come from the unknown code that was
    // read.
    BParFXFilter filter = filterOf(40);
    EXPECT_EQ(readPayload(stored[0], filter, 146), 0);
    EXPECT_EQ(filter.type, 0);

    filter = BParFXFilter();
    // The first code, 30, makes the reader take the option byte; the second, 24, then selects type
    // 88 and its nine floats. The floats are 0 to 8, so the gain of the last band is 8.
    EXPECT_EQ(readPayload(stored[1], filter, 146), 0);
    EXPECT_EQ(filter.type, 88);
    // The option read for the first code stays set although the final type is no ladder.
    EXPECT_TRUE(filter.ladderOption);
    EXPECT_EQ(filter.bands[2].gain, 8.0f);

    // These versions store the code once and have no option byte, so gain, cutoff and resonance
    // follow directly and the option keeps its default.
    for (uint16_t version : {144, 145}) {
        filter = BParFXFilter();
        EXPECT_EQ(readPayload(stored[2], filter, version), 0);
        EXPECT_EQ(filter.type, 22);
        EXPECT_EQ(filter.gain, 3.0f);
        EXPECT_EQ(filter.resonance, 0.2f);
        EXPECT_FALSE(filter.ladderOption);
    }

    filter = BParFXFilter();
    // In version 128 this type is the bare code with no parameters, and all four bytes are
    // consumed.
    EXPECT_EQ(readPayload(stored[3], filter, 128), 0);
    EXPECT_EQ(filter.type, 82);
    filter = BParFXFilter();
    // The ladder of version 128 has no gain: the first float is already the cutoff, and the gain
    // stays 0.
    EXPECT_EQ(readPayload(stored[4], filter, 128), 0);
    EXPECT_EQ(filter.type, 22);
    EXPECT_EQ(filter.gain, 0.0f);
    EXPECT_EQ(filter.cutoff, 0.6f);
    EXPECT_EQ(filter.blockVersion, 128);

    // Version 130 is refused although 128 and 144 are read: the accepted versions are a list with
    // gaps, not a range.
    EXPECT_EQ(payloadError(stored[3], filter, 130), 4);
}

// ---------------------------------------------------------------------------
// Convolution

// The payload of a convolution block up to its file index.
std::string ircHead(int32_t blockSize)
{
    // Comes to 117 bytes: 45 of fixed fields and two arrays of eight floats, each with its count
    // in front. The first array rises evenly from 0 to 1; in the second each step halves the
    // distance left to -80, as in 0, -40, -60, -70.
    return zt::pythonBytes("struct.pack('<fi8f5B', -1, " + std::to_string(blockSize) +
                           ", 0, 1, 20, 20000, 1, 20, 20000, -1, 0, 1, 1, 1, 0) + "
                           "struct.pack('<I8f', 8, *[i / 7 for i in range(8)]) + "
                           "struct.pack('<I8f', 8, 0, -40, -60, -70, -75, -77.5, -78.75, -79.375)");
}

TEST(ParFXIRC, DefaultsBlockSizeAndNoFile)
{
    BParFXIRC irc;
    // The writer stores the size as it is, and the reader brings it into range: 4096 becomes 1024,
    // and the -1 below becomes 0.
    irc.convolutionBlockSize = 4096;
    // An empty path is stored as file index -1, four 0xff bytes, and adds no table entry to refer
    // to.
    EXPECT_EQ(payloadOf(irc), ircHead(4096) + std::string("\xff\xff\xff\xff", 4));
    blocktest::readRecord(recordOf(irc), irc);
    EXPECT_EQ(irc.convolutionBlockSize, 1024);

    BParFXIRC none;
    none.convolutionBlockSize = -1;
    BParFXIRC back;
    // A path left from before: reading a record without a file must clear both the path and its
    // flag, or the old file would stay in use.
    back.irPath = posixPath("/x/old.wav");
    back.irPathFlag = true;
    blocktest::readRecord(recordOf(none), back);
    EXPECT_EQ(back.convolutionBlockSize, 0);
    EXPECT_TRUE(back.irPath.isEmpty());
    EXPECT_FALSE(back.irPathFlag);
}

TEST(ParFXIRC, FileReferenceGoesThroughTheThirdTable)
{
    const BPath support = posixPath("/opt/common/Zantrel/");
    const BPath inside = posixPath("/opt/common/Zantrel/ir/hall.wav");
    const BPath outside = posixPath("/home/u/ir/room.wav");
    const BPath saveTo = posixPath("/home/u/save/IR Samples/room.wav");

    // The last argument is the path mode; with 2 a file outside the support folder is stored by
    // its name alone.
    SER::WriteContext write(nullptr, posixPath("/home/u/song.zqi"), 0, 0, 2);
    write.supportFolder = support;
    BParFXIRC irc;
    irc.irPath = inside;
    irc.irPathFlag = true;
    // Set for both writes, but the first one ignores it because its file lies inside the support
    // folder.
    irc.irSavePath = saveTo;
    const std::string first = fxtest::recordWith(irc, write);
    irc.irPath = outside;
    irc.irPathFlag = false;
    const std::string second = fxtest::recordWith(irc, write);
    // The record holds just an index into the third table, here 1, since the first write took
    // entry 0. Both writes must share one context for this.
    EXPECT_EQ(second.substr(second.size() - 4), std::string("\x01\x00\x00\x00", 4));
    ASSERT_EQ(write.table3.size(), 2u);
    // Inside the support folder: the common-files form whatever the path mode.
    EXPECT_EQ(describe(write.table3[0]), describe(SER::commonFilesForm(inside, write)));
    // Makes the check above mean something: it would also pass if the common-files form were
    // simply the path itself.
    EXPECT_NE(describe(write.table3[0]), describe(inside));
    // Elsewhere: the save path under the path mode (names alone here).
    EXPECT_EQ(describe(write.table3[1]), describe(saveTo.leaf()));
    // Runs in step with the third table: entry i holds the path flag of file i as 1 or 0.
    EXPECT_EQ(write.extraValues, (std::vector<int32_t>{1, 0}));

    SER::ReadContext read(nullptr, BPath(), 0, 0, 0);
    // The reader takes paths from the context's tables, so they are filled before the read, in the
    // order of the stored indices.
    read.table3 = {inside, outside};
    read.extraValues = {1, 0};
    BParFXIRC back;
    EXPECT_EQ(fxtest::readRecordWith(first, back, read), 0);
    EXPECT_EQ(back.irPath, inside);
    EXPECT_TRUE(back.irPathFlag);
    // Read into the same object, so the flag has to go from true back to false.
    EXPECT_EQ(fxtest::readRecordWith(second, back, read), 0);
    EXPECT_EQ(back.irPath, outside);
    EXPECT_FALSE(back.irPathFlag);
    // Now index 1 points past the end of the table, which must end in error 3 and not in a read
    // beyond it.
    read.table3.resize(1);
    EXPECT_EQ(serErrorCode([&] { fxtest::readRecordWith(second, back, read); }), 3);
}

TEST(ParFXIRC, SnapshotReadsResolveAgainstTheProgramsFolder)
{
    zt::TempDir dir;
    const BPath present = posixPath((dir / "present.wav").string());
    // Puts a file at the path, since the outcome depends on whether the stored path exists.
    std::ofstream(dir / "present.wav") << "RIFF";
    const BPath absent = posixPath((dir / "absent.wav").string());
    const BPath folder = posixPath((dir / "Resources" / "ir_samples").string() + "/");

    fxtest::FakeEngine engine;
    engine.irFolder = folder;
    struct Case {
        BPath stored;
        int32_t flag;
        bool merge;
        BPath folder;
        BPath expected;
    };
    // The folder of the program plus the file's own name. Nothing exists there either, so the
    // rebased path is taken without a check.
    BPath rebased = folder;
    rebased.append(absent.leaf());
    // Order of the decisions in a merging read: a file that exists is kept; a missing one with the
    // flag set moves to the program's folder if there is one; otherwise the path is emptied. A
    // plain read keeps the path as stored.
    const std::vector<Case> cases = {
        {absent, 1, true, folder, rebased},
        {absent, 1, true, BPath(), BPath()},
        {absent, 0, true, folder, BPath()},
        {present, 0, true, folder, present},
        // Saved beside the instrument and still there: kept.
        {present, 1, true, folder, present},
        {present, 1, true, BPath(), present},
        {absent, 1, false, folder, absent}, // only snapshot reads resolve
    };
    // A version-112 record naming entry 0 of the third table.
    const std::string record = zt::pythonBytes("struct.pack('<BH', 0, 112)") + ircHead(0) +
                               std::string("\x00\x00\x00\x00", 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.stored) + (c.merge ? " merge" : ""));
        engine.irFolder = c.folder;
        // The engine is shared by all cases and its list grows with each request, so it is emptied
        // before each read.
        engine.folderAskedFor.clear();
        SER::ReadContext read(&engine, BPath(), 0, 0, 0);
        // The address that the block must pass on when it asks the engine for the folder.
        read.currentAddress = 259;
        read.mergeShaping = c.merge;
        read.table3 = {c.stored};
        read.extraValues = {c.flag};
        BParFXIRC irc;
        EXPECT_EQ(fxtest::readRecordWith(record, irc, read), 0);
        EXPECT_EQ(describe(irc.irPath), describe(c.expected));
        // A merging read asks exactly once, even if the file exists and the answer is not needed;
        // a plain read does not ask at all.
        EXPECT_EQ(engine.folderAskedFor, c.merge ? std::vector<int32_t>{259} : std::vector<int32_t>{});
    }
}

// ---------------------------------------------------------------------------
// Surround panner

class SurroundPanner : public fxtest::CatalogueTest {};

TEST_F(SurroundPanner, EmptyListsAndRawFlags)
{
    const std::vector<std::string> expected = blocktest::pythonBytesEach({
        "struct.pack('<ii6fii3B4fi', 0, 0, 250, 0, 1, 0.75, 0.5, 0.5, 1, 3, 0, 1, 0, 0, 0, 0, 0, 16)",
        "struct.pack('<iffBiffBffB', 1, 0.25, 0.5, 0x85, 2, 0.1, 0.9, 7, 0.2, 0.8, 0) + "
        "struct.pack('<6fii3B4fi', 100, -3, 0.5, 0.25, 0.1, 0.2, 2, 6, 1, 0, 1, 0.1, 0.2, 0.3, 0.4, 99)",
    });
    BParFXSurroundPanner panner;
    // A new panner names preset 16, and the fixture's catalogue knows it, yet both lists are
    // empty: construction does not fill them, reset does.
    EXPECT_EQ(payloadOf(panner), expected[0]);
    // Two counts 8, six floats 24, two codes 8, three flag bytes, four floats 16 and the preset 4
    // make 63. Each point adds nine bytes.
    EXPECT_EQ(expected[0].size(), 63u);

    panner.speakers.count = 1;
    // The top bit is set to show that the flags travel as a raw byte, not as a boolean or a
    // bounded code.
    panner.speakers.points[0] = {0.25f, 0.5f, 0x85};
    panner.sources.count = 2;
    panner.sources.points[0] = {0.1f, 0.9f, 7};
    panner.sources.points[1] = {0.2f, 0.8f, 0};
    panner.lfeXOverFreq = 100.0f;
    panner.lfeVolume = -3.0f;
    panner.size = 0.5f;
    panner.divergence = 0.25f;
    panner.amountAir = 0.1f;
    panner.amountDoppler = 0.2f;
    panner.volumeAlgorithm = 2;
    panner.layout = 6;
    panner.useSpeakerDelays = true;
    panner.useAirAbsorption = false;
    panner.useDopplerEffect = true;
    panner.offsetDistance = 0.1f;
    panner.offsetAzimuth = 0.2f;
    panner.offsetX = 0.3f;
    panner.offsetY = 0.4f;
    // Unknown to the test catalogue, so the one speaker survives the read; with 3 it would be
    // replaced by two.
    panner.presetSpeakerSetup = 99;
    // Differs from the default, so that the 0.5 seen after reading proves the value is missing
    // from the record.
    panner.amountDelay = 0.9f;
    EXPECT_EQ(payloadOf(panner), expected[1]);

    BParFXSurroundPanner back;
    blocktest::readRecord(recordOf(panner), back);
    EXPECT_EQ(back.speakers.count, 1);
    EXPECT_EQ(back.speakers.points[0].flags, 0x85);
    EXPECT_EQ(back.sources.count, 2);
    EXPECT_EQ(back.sources.points[1].y, 0.8f);
    EXPECT_EQ(back.amountDelay, 0.5f); // not stored
    EXPECT_EQ(payloadOf(back), expected[1]);
}

TEST_F(SurroundPanner, CodesAndCountsOutOfRange)
{
    BParFXSurroundPanner panner;
    const std::string good = payloadOf(panner);
    // Field offsets with no points: counts at 0 and 4, algorithm at 32,
    // layout at 36.
    const std::vector<std::pair<size_t, int32_t>> corruptions = {
        {32, 3}, {32, -1}, {36, 7}, {36, -1}, {0, 17}, {0, -1}, {4, 17}};
    // The values sit just outside the limits: algorithm 2, layout 6 and up to 16 points are
    // accepted, so 3, 7 and 17 must fail, as must -1.
    for (const auto& [offset, value] : corruptions) {
        std::string bad = good;
        std::memcpy(bad.data() + offset, &value, 4);
        // A new panner for each case, so no state from an earlier failed read can influence the
        // next one.
        BParFXSurroundPanner target;
        EXPECT_EQ(payloadError(bad, target, 112), 3) << offset << " " << value;
    }
    // The writer applies the same limits, so a damaged block in memory cannot become a record that
    // later refuses to load.
    for (int32_t algorithm : {3, -1}) {
        BParFXSurroundPanner p;
        p.volumeAlgorithm = algorithm;
        EXPECT_EQ(writeError(p), 3);
    }
    BParFXSurroundPanner layout;
    layout.layout = 7;
    EXPECT_EQ(writeError(layout), 3);
    // One more than the list can hold; writing it would read past the end of the point array.
    BParFXSurroundPanner counts;
    counts.sources.count = 17;
    EXPECT_EQ(writeError(counts), 3);
}

TEST_F(SurroundPanner, PresetAfterReadAndDefaults)
{
    BParFXSurroundPanner panner;
    panner.speakers.count = 1;
    panner.speakers.points[0] = {0.3f, 0.3f, 9};
    // Flag 9 marks the panner's own speaker. Presets 3 and 20 are known and overwrite it with
    // catalogue entries; 42 and -1 are unknown, so the stored speaker stays.
    for (const auto& [preset, count, firstFlags] :
         std::vector<std::tuple<int32_t, int32_t, uint8_t>>{{3, 2, 2}, {20, 1, 5}, {42, 1, 9}, {-1, 1, 9}}) {
        panner.presetSpeakerSetup = preset;
        BParFXSurroundPanner back;
        blocktest::readRecord(recordOf(panner), back);
        EXPECT_EQ(back.speakers.count, count) << preset;
        EXPECT_EQ(back.speakers.points[0].flags, firstFlags) << preset;
    }

    // Makes the source list non-empty so that reset is seen to empty it.
    panner.sources.count = 2;
    panner.reset();
    // The loop left the preset at -1. Reset puts it back to 16 and fills the list from that
    // set-up, hence three speakers with the third at x 0.5.
    EXPECT_EQ(panner.speakers.count, 3);
    EXPECT_EQ(panner.speakers.points[2].x, 0.5f);
    EXPECT_EQ(panner.sources.count, 0);
    EXPECT_EQ(panner.presetSpeakerSetup, 16);
    EXPECT_TRUE(panner.useAirAbsorption);
    EXPECT_EQ(panner.amountDelay, 0.5f);

    // Without a catalogue nothing is known: a preset changes nothing and a
    // reset leaves both lists empty.
    setSpeakerCatalogue(nullptr);
    // Known to the catalogue just removed. Had the preset still been applied, the read would end
    // with two speakers instead of the three stored ones.
    panner.presetSpeakerSetup = 3;
    BParFXSurroundPanner back;
    back.reset();
    EXPECT_EQ(back.speakers.count, 0);
    blocktest::readRecord(recordOf(panner), back);
    EXPECT_EQ(back.speakers.count, 3);
}

// A panner without sources gets one per channel of its chain, where the
// editor field's reset puts them: alone near the top, two mirrored left to
// right, more evenly round the circle through the first, clockwise; at most
// 16. One that has sources keeps them.
TEST(SurroundPannerPlacement, OneSourcePerChannelAsTheFieldsResetPlacesThem)
{
    struct Case {
        int32_t channels;
        int32_t count;
        std::vector<std::pair<float, float>> first;
    };
    // With four channels the points lie 90 degrees apart on a circle about (0.5, 0.5) through
    // (0.2, 0.2). As y grows towards the back, clockwise goes to (0.8, 0.2) next. Twenty channels
    // stop at 16, the capacity of the list.
    const Case cases[] = {
        {0, 0, {}},
        {1, 1, {{0.5f, 0.2f}}},
        {2, 2, {{0.2f, 0.2f}, {0.8f, 0.2f}}},
        {4, 4, {{0.2f, 0.2f}, {0.8f, 0.2f}, {0.8f, 0.8f}, {0.2f, 0.8f}}},
        {20, 16, {{0.2f, 0.2f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        BParFXSurroundPanner panner;
        panner.placeSourcesFor(c.channels);
        ASSERT_EQ(panner.sources.count, c.count);
        for (size_t i = 0; i < c.first.size(); ++i) {
            // A tolerance, because positions on the circle need not come out as exact floats.
            EXPECT_NEAR(panner.sources.points[i].x, c.first[i].first, 1e-6) << i;
            EXPECT_NEAR(panner.sources.points[i].y, c.first[i].second, 1e-6) << i;
        }
    }
    BParFXSurroundPanner loaded;
    loaded.sources.count = 1;
    loaded.sources.points[0] = {0.7f, 0.6f, 0};
    loaded.placeSourcesFor(4);
    EXPECT_EQ(loaded.sources.count, 1);
    EXPECT_EQ(loaded.sources.points[0].x, 0.7f);
}

// ---------------------------------------------------------------------------
// Send levels

TEST(ParFXSendLevels, Version80LeavesTheFurtherLevels)
{
    const std::vector<std::string> stored = blocktest::pythonBytesEach({
        "struct.pack('<I8f', 8, *[0.5] * 8)",
        "struct.pack('<I3f', 3, 0.1, 0.2, 0.3)",
        "struct.pack('<I10f', 10, *range(10)) + struct.pack('<I17f', 17, *[0.25] * 17)",
    });
    BParFXSendLevels levels;
    // A marker in the last side-chain level. Version 80 stores only the first array, so this value
    // and the defaults of 1 must survive the read.
    levels.sideChainLevels[16] = 0.75f;
    EXPECT_EQ(readPayload(stored[0], levels, 80), 0);
    EXPECT_EQ(levels.levels[7], 0.5f);
    EXPECT_EQ(levels.sideChainLevels[16], 0.75f);
    EXPECT_EQ(levels.sideChainLevels[0], 1.0f);

    // A stored array of three replaces levels 0 to 2; level 3 keeps the 0.5 from the read before.
    EXPECT_EQ(readPayload(stored[1], levels, 80), 0);
    EXPECT_EQ(levels.levels[2], 0.3f);
    EXPECT_EQ(levels.levels[3], 0.5f);

    // A stored array longer than the block takes eight and skips the rest.
    EXPECT_EQ(readPayload(stored[2], levels, 81), 0);
    // The stored values are 0 to 9, so the eighth is 7. The two surplus floats must be consumed as
    // well, or the count of the next array would be read from them.
    EXPECT_EQ(levels.levels[7], 7.0f);
    EXPECT_EQ(levels.sideChainLevels[16], 0.25f);
}

} // namespace
