// The Z2 reader's load entries: the header checks and their result codes,
// the memory entry, the merge slot search, the bank and instrument blocks
// the actions create in the staging, text indices that make no address,
// the cancel question, and a generation-2 file loaded through the loader.

#include "engine/patchio/textpatch/tests/z2_reader_fixture.h"

#include "engine/patchio/patch_loading.h"
#include "engine/patchio/textpatch/text_patch_readers.h"
#include "engine/serialisation/engine_services.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace z2test;

namespace {

// Most tests load this one document; their checks rely on it holding an instrument named "piano"
// with a single group named "g".
const std::string kInstrument = instrumentDocument(kGroupBody);

// Puts the container texts between the Slots tags as they are, so a caller has to pass well-formed
// XML. The bank name "multi" is fixed because the container and merge tests look for it, or for
// its absence, in the rack.
std::string multiDocument(const std::string& containers)
{
    return "<?xml version=\"1.0\"?>\n<Z2_Bank name=\"multi\" version=\"0.60\">\n<Parameters/>\n<Outputs/>\n"
           "<Slots>\n" + containers + "</Slots>\n</Z2_Bank>\n";
}

// The index is a text and not a number so that a test can write values that no 32-bit integer
// holds, such as "4294967296". It also goes into the name, so container "2" is called "slot 2".
std::string container(const std::string& index, const char* type, const std::string& programs)
{
    return "<Z2_Container index=\"" + index + "\" name=\"slot " + index + "\" type=\"" + type
           + "\" version=\"0.50\">\n<Parameters/>\n<Polyphony/>\n<Programs>\n" + programs + "</Programs>\n"
           + "</Z2_Container>\n";
}

// An instrument with all its sections empty: enough for the reader to create it at an address and
// give it a name, which is what the multi tests look at.
std::string program(const std::string& index, const std::string& name)
{
    return "<Z2_Program index=\"" + index + "\" name=\"" + name + "\" version=\"0.80\">\n<Parameters/>\n"
           "<Scripts/>\n<Polyphony/>\n<ProgramInsertFX/>\n<ProgramSendFX/>\n<Groups/>\n<Zones/>\n</Z2_Program>\n";
}

// Reports a cancel on every question and counts the updates.
class CancellingSink final : public LoadProgressSink {
public:
    // Keeps just the first of the four fractions and labels. A null label becomes an empty text,
    // since a std::string must not be assigned a null pointer.
    void update(const float fractions[4], const char* const labels[4], int32_t) override
    {
        ++updates;
        lastFraction = fractions[0];
        lastLabel = labels[0] ? labels[0] : "";
    }
    // The answer does not change once it has been given, so a cancel the user declines is asked
    // about again at the next question. That is why the cancel test sees one box per zone.
    bool isCancelled(int32_t) override { return cancel; }
    void setPhase(int32_t) override {}
    bool cancel = true;
    int updates = 0;
    // Starts outside the range of a fraction, so that an expected 0.0 can only come from a real
    // update.
    float lastFraction = -1.0f;
    std::string lastLabel;
};

} // namespace

class Z2LoadingTest : public ReaderTest {
protected:
    // Packs the document behind a header built from the options and reads it from memory to
    // address 0. There is no progress sink, so no cancel question can come up. The bytes stay
    // alive until the call returns.
    int32_t readFile(const std::string& document, const HeaderOptions& options,
                     int32_t loadKind = BZ2PatchParser::kLoadInstrument)
    {
        const std::vector<uint8_t> file = patchFile(document, options);
        return parser->loadFromMemory(file.data(), file.size(), nullptr, loadKind, 0, -1);
    }
};

// Most rows change one thing in an otherwise good header and name the code the load has to answer.
// The document stays the same, so a difference in the code comes from the header or the load kind.
TEST_F(Z2LoadingTest, HeaderChecksAnswerTheirCodes)
{
    struct Case {
        const char* what;
        HeaderOptions options;
        int32_t loadKind;
        int32_t code;
    };
    // Applies a change to default options and returns them, so that a row spells out just what
    // sets it apart from the plain file.
    auto with = [](auto change) {
        HeaderOptions o;
        change(o);
        return o;
    };
    // Limits are tested from both sides with neighbouring values: writer 0x0109091C is preliminary
    // and 0x0109091D loads; a minimum reader equal to kPatchWriterVersion loads and one more is
    // too new.
    const Case cases[] = {
        {"plain", {}, BZ2PatchParser::kLoadInstrument, BZ2PatchParser::kLoaded},
        {"bad marker", with([](HeaderOptions& o) { o.marker = kPatchMarkerGeneration3; }),
         BZ2PatchParser::kLoadInstrument, BZ2PatchParser::kCannotOpen},
        {"checked writer, wrong checksum", with([](HeaderOptions& o) {
             // The lowest writer version whose checksum is compared. Together with the next row
             // this pins the limit: the same wrong checksum is refused at 0x0201090C and passes at
             // 0x0201090B.
             o.writer = 0x0201090C;
             o.badChecksum = true;
         }),
         BZ2PatchParser::kLoadInstrument, BZ2PatchParser::kCorrupt},
        {"older writer, checksum not read", with([](HeaderOptions& o) {
             o.writer = 0x0201090B;
             o.badChecksum = true;
         }),
         BZ2PatchParser::kLoadInstrument, BZ2PatchParser::kLoaded},
        {"preliminary release", with([](HeaderOptions& o) { o.writer = 0x0109091C; }),
         BZ2PatchParser::kLoadInstrument, BZ2PatchParser::kPreliminary},
        {"first release after it", with([](HeaderOptions& o) { o.writer = 0x0109091D; }),
         BZ2PatchParser::kLoadInstrument, BZ2PatchParser::kLoaded},
        {"needs a newer reader", with([](HeaderOptions& o) { o.minimumReader = kPatchWriterVersion + 1; }),
         BZ2PatchParser::kLoadInstrument, BZ2PatchParser::kTooNew},
        {"our own version", with([](HeaderOptions& o) { o.minimumReader = kPatchWriterVersion; }),
         BZ2PatchParser::kLoadInstrument, BZ2PatchParser::kLoaded},
        {"instrument read as a multi", {}, BZ2PatchParser::kLoadMulti, BZ2PatchParser::kWrongKind},
        {"other byte order", with([](HeaderOptions& o) { o.swapped = true; }), BZ2PatchParser::kLoadInstrument,
         BZ2PatchParser::kLoaded},
        {"other byte order, checked", with([](HeaderOptions& o) {
             o.swapped = true;
             // A writer above 0x0201090C, so the checksum is compared here as well; the row shows
             // that it still matches when the header is stored in the other byte order.
             o.writer = 0x05000000;
         }),
         BZ2PatchParser::kLoadInstrument, BZ2PatchParser::kLoaded},
        {"body size past the file", with([](HeaderOptions& o) { o.bodySize = 0x7FFFFFF0; }),
         BZ2PatchParser::kLoadInstrument, BZ2PatchParser::kCorrupt},
        {"no body size: the rest of the file", with([](HeaderOptions& o) { o.zeroBodySize = true; }),
         BZ2PatchParser::kLoadInstrument, BZ2PatchParser::kLoaded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets a new parser, so nothing a refused load leaves behind can reach the next
        // row. The staging is shared, which is harmless as only the codes are compared.
        parser = std::make_unique<RecordingParser>(staging->access());
        EXPECT_EQ(readFile(kInstrument, c.options, c.loadKind), c.code) << parser->lastErrorMessage();
    }
    // Shorter than a header.
    const uint8_t few[10] = {};
    EXPECT_EQ(parser->loadFromMemory(few, sizeof few, nullptr, BZ2PatchParser::kLoadInstrument, 0, -1),
              BZ2PatchParser::kCannotOpen);
    // The fixture collects box texts over the whole test, so this single check covers each load
    // above: a refused header is reported by its code alone.
    EXPECT_TRUE(boxes.empty());
}

// The file entry has to give the same instrument as the memory entry, here at address 5 instead of
// 0.
TEST_F(Z2LoadingTest, FileEntryReadsTheSameAsMemoryAndAMissingFileGivesTwo)
{
    zt::TempDir dir;
    const std::vector<uint8_t> file = patchFile(kInstrument);
    zt::writeFile(dir.path() / "piano.zqi", file);
    const BPath path((dir.path().string() + "/piano.zqi").c_str());
    EXPECT_EQ(parser->load(path, BZ2PatchParser::kLoadInstrument, 5, -1, nullptr, false, false),
              BZ2PatchParser::kLoaded);
    ASSERT_NE(staging->rack().program(5), nullptr);
    EXPECT_STREQ(staging->rack().program(5)->name.text(), "piano");
    // Versions are kept as the hexadecimal digits of their text, so "0.80" is 0x0080.
    EXPECT_EQ(staging->rack().program(5)->storedVersion, 0x0080);
    ASSERT_EQ(staging->rack().program(5)->groupCount(), 1);
    EXPECT_EQ(staging->rack().program(5)->group(0)->name, "g");
    EXPECT_FALSE(staging->rack().program(5)->group(0)->holdOutputRouting);

    const BPath missing((dir.path().string() + "/none.zqi").c_str());
    // The same parser is used again after a good load. A missing file shares its code with a bad
    // marker and with a buffer shorter than a header.
    EXPECT_EQ(parser->load(missing, BZ2PatchParser::kLoadInstrument, 5, -1, nullptr, false, false),
              BZ2PatchParser::kCannotOpen);
}

// The container type decides what a slot becomes: "multi_program" makes a bank with several
// instruments, "single_program" a slot with one.
TEST_F(Z2LoadingTest, ContainersMakeBanksOrSingleInstruments)
{
    const std::string document = multiDocument(container("2", "multi_program", program("0", "a") + program("5", "b"))
                                               + container("4", "single_program", program("0", "c")));
    HeaderOptions options;
    // The header has to name the same kind as the load, otherwise the answer is kWrongKind before
    // the document matters.
    options.patchKind = PatchKind::kMulti;
    ASSERT_EQ(readFile(document, options, BZ2PatchParser::kLoadMulti), BZ2PatchParser::kLoaded)
        << parser->lastErrorMessage();
    BBank& rack = staging->rack();
    EXPECT_STREQ(rack.name.text(), "multi");
    EXPECT_EQ(rack.slot(2)->kind(), BProgramContainer::kBank);
    EXPECT_STREQ(rack.slot(2)->name.text(), "slot 2");
    // An address is the slot times 128 plus the program index: program 5 in slot 2 is 2 * 128 + 5
    // = 261, and the single instrument of slot 4 is at 512.
    EXPECT_STREQ(rack.program(2 * 128 + 5)->name.text(), "b");
    EXPECT_EQ(rack.slot(4)->kind(), BProgramContainer::kSingle);
    EXPECT_STREQ(rack.program(4 * 128)->name.text(), "c");
    // When the load is over no slot and no instrument is current any more; both cursors are back
    // at -1.
    EXPECT_EQ(parser->currentSlot, -1);
    EXPECT_EQ(parser->currentAddress, -1);
}

// Slots run from 0 to 63 and programs from 0 to 127. A negative slot is corrupt and one past the
// end means a full rack, while a program index outside its range is corrupt on either side.
// 4294967296 is 2^32 and would become a valid 0 if cut to 32 bits; it has to count as too large
// instead.
TEST_F(Z2LoadingTest, IndicesThatMakeNoAddressAreCorruptAndHugeOnesSaturate)
{
    struct Case {
        const char* what;
        std::string document;
        int32_t code;
    } cases[] = {
        {"negative bank", multiDocument(container("-1", "single_program", program("0", "a"))),
         BZ2PatchParser::kCorrupt},
        {"bank past the rack", multiDocument(container("64", "single_program", program("0", "a"))),
         BZ2PatchParser::kRackFull},
        {"bank beyond 32 bits", multiDocument(container("4294967296", "single_program", program("0", "a"))),
         BZ2PatchParser::kRackFull},
        {"negative bank beyond 32 bits", multiDocument(container("-4294967297", "single_program", program("0", "a"))),
         BZ2PatchParser::kCorrupt},
        {"program 128", multiDocument(container("1", "multi_program", program("128", "a"))), BZ2PatchParser::kCorrupt},
        {"program -1", multiDocument(container("1", "multi_program", program("-1", "a"))), BZ2PatchParser::kCorrupt},
        {"program that wraps to 0", multiDocument(container("1", "multi_program", program("4294967296", "a"))),
         BZ2PatchParser::kCorrupt},
        {"program 127", multiDocument(container("1", "multi_program", program("127", "a"))), BZ2PatchParser::kLoaded},
    };
    HeaderOptions options;
    options.patchKind = PatchKind::kMulti;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rack is searched for leftovers below, so each case starts with an empty staging. The
        // parser comes second because it is built on the access of the new staging.
        staging = std::make_unique<BPatchStaging>(*engine);
        parser = std::make_unique<RecordingParser>(staging->access());
        EXPECT_EQ(readFile(c.document, options, BZ2PatchParser::kLoadMulti), c.code);
        if (c.code != BZ2PatchParser::kLoaded) {
            // Looks at each address and not just the expected one, since an index that wrapped
            // would put the instrument somewhere else, for example at 0.
            for (int32_t a = 0; a <= BBank::kMaxAddress; ++a)
                EXPECT_EQ(staging->rack().program(a), nullptr) << a;
        }
    }
    EXPECT_TRUE(boxes.empty());
}

// Merging adds the slots of the file behind those in use and does not fill gaps, so an occupied
// last slot leaves no room even if most of the rack is empty.
TEST_F(Z2LoadingTest, MergingStartsAfterTheLastUsedSlotAndAFullRackGivesThirteen)
{
    // Occupies slot 3 and leaves 0 to 2 free. The container with index 0 must then land in slot 4,
    // at address 4 * 128, and not in the free slot 0.
    staging->rack().createInstrument(3 * 128);
    const std::vector<uint8_t> file =
        patchFile(multiDocument(container("0", "single_program", program("0", "a"))), {PatchKind::kMulti});
    zt::TempDir dir;
    zt::writeFile(dir.path() / "m.zqm", file);
    const BPath path((dir.path().string() + "/m.zqm").c_str());
    // The last argument asks for merging; the target address is -1 because the parser looks for
    // the first slot itself.
    ASSERT_EQ(parser->load(path, BZ2PatchParser::kLoadMulti, -1, -1, nullptr, false, true), BZ2PatchParser::kLoaded);
    EXPECT_EQ(parser->firstFreeSlot, 4);
    ASSERT_NE(staging->rack().program(4 * 128), nullptr);
    // Merging keeps the rack's own name.
    EXPECT_TRUE(staging->rack().name.isNull() || std::string(staging->rack().name.text()) != "multi");

    // Slot 63 is the last one, so the search would have to start at 64. The earlier slots are
    // still mostly free and are not considered.
    staging->rack().createInstrument(63 * 128);
    EXPECT_EQ(parser->load(path, BZ2PatchParser::kLoadMulti, -1, -1, nullptr, false, true),
              BZ2PatchParser::kRackFull);
}

TEST_F(Z2LoadingTest, APresetDocumentReadAsAnInstrumentBuildsNothing)
{
    const std::string document = "<?xml version=\"1.0\"?>\n<Z2_Preset version=\"0.50\">\n"
                                 "<Z2_Effect index=\"0\" version=\"0.50\"><Delay version=\"0.50\"/></Z2_Effect>\n"
                                 "</Z2_Preset>\n";
    // The answer is kFailed and not kWrongKind: the header gives no reason to refuse, and the
    // mismatch shows only once the document is read.
    EXPECT_EQ(read(document), BZ2PatchParser::kFailed);
    EXPECT_TRUE(parser->aborted);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(staging->rack().program(0), nullptr);

    // And an instrument document read as a preset opens no block.
    parser = std::make_unique<RecordingParser>(staging->access());
    // Header and load kind both say preset, so this refusal too comes from the text, which opens
    // with an instrument where a preset is expected.
    EXPECT_EQ(read(kInstrument, BZ2PatchParser::kLoadPreset, PatchKind::kModulePreset), BZ2PatchParser::kFailed);
    EXPECT_EQ(staging->rack().program(0), nullptr);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Z2LoadingTest, ConfirmedCancelStopsTheLoadAndLeavesTheTargetAlone)
{
    // This instrument lives in the engine's rack at address 0, the same address the load writes to
    // in the staging, so a read that went to the wrong rack would show.
    BProgram& before = makeProgram(0);
    before.name = "before";
    // Two zones are needed: the cancel question comes up once for each, so the test can tell a
    // load that goes on from one that stops after the first.
    const std::string zones = "<Zones>\n"
                              "<Z2_Zone index=\"0\" groupIdx=\"0\" version=\"0.80\">\n<Parameters/>\n<Loops/>\n"
                              "<Sample><V name=\"file_ex2\" value=\"a.wav\"/></Sample>\n<Slices/>\n</Z2_Zone>\n"
                              "<Z2_Zone index=\"1\" groupIdx=\"0\" version=\"0.80\">\n<Parameters/>\n<Loops/>\n"
                              "<Sample><V name=\"file_ex2\" value=\"b.wav\"/></Sample>\n<Slices/>\n</Z2_Zone>\n"
                              "</Zones>\n";
    const std::vector<uint8_t> file = patchFile(instrumentDocument(kGroupBody, zones));

    // Declined: the load goes on.
    CancellingSink sink;
    boxAnswer = 3; // No
    EXPECT_EQ(parser->loadFromMemory(file.data(), file.size(), &sink, BZ2PatchParser::kLoadInstrument, 0, -1),
              BZ2PatchParser::kLoaded);
    // One update for each of the two zones; declining the first question did not stop the second
    // zone.
    EXPECT_EQ(sink.updates, 2);
    EXPECT_EQ(sink.lastFraction, 0.0f); // the file gives no sample total
    EXPECT_EQ(sink.lastLabel, "piano");
    EXPECT_EQ(boxes, (std::vector<std::string>{"Do you really want to cancel?", "Do you really want to cancel?"}));

    // Confirmed after the first zone: nothing more is read, the load fails.
    boxes.clear();
    boxAnswer = 2; // Yes
    parser = std::make_unique<RecordingParser>(staging->access());
    CancellingSink again;
    EXPECT_EQ(parser->loadFromMemory(file.data(), file.size(), &again, BZ2PatchParser::kLoadInstrument, 0, -1),
              BZ2PatchParser::kFailed);
    EXPECT_TRUE(parser->cancelled);
    EXPECT_EQ(boxes.size(), 1u);
    // The first zone gave one update and one question, and the second zone was not reached.
    EXPECT_EQ(again.updates, 1);
    // The engine's own instrument was never touched: the read went to the
    // staging, which the loader discards on a failed load.
    EXPECT_EQ(engine->rack().program(0), &before);
    EXPECT_STREQ(engine->rack().program(0)->name.text(), "before");
}

// Goes through LoadPatchFile, which finds the text reader by way of the installed factory and
// moves the result into the engine's rack when the load succeeds.
TEST_F(Z2LoadingTest, TheLoaderReadsAGenerationTwoFileThroughIt)
{
    // The factory is shared by the whole process. It has to be in place before the load and is
    // taken out at the end of the test, so that other tests do not see it.
    installTextPatchReaders();
    zt::TempDir dir;
    zt::writeFile(dir.path() / "piano.zqi", patchFile(kInstrument));
    const BPath path((dir.path().string() + "/piano.zqi").c_str());
    EXPECT_EQ(LoadPatchFile(*engine, 2 * 128, -1, path, true, false, false, false, false, nullptr),
              PatchLoadResult::kLoaded);
    ASSERT_NE(engine->rack().program(2 * 128), nullptr);
    EXPECT_STREQ(engine->rack().program(2 * 128)->name.text(), "piano");

    // A damaged file leaves the rack as it was.
    zt::writeFile(dir.path() / "bad.zqi", patchFile(instrumentDocument(kGroupBody + "!")));
    const BPath bad((dir.path().string() + "/bad.zqi").c_str());
    BProgram* kept = engine->rack().program(2 * 128);
    EXPECT_NE(LoadPatchFile(*engine, 2 * 128, -1, bad, true, false, false, false, false, nullptr),
              PatchLoadResult::kLoaded);
    // Compares pointers, so the instrument has to be the very same object and not an equal one
    // built again.
    EXPECT_EQ(engine->rack().program(2 * 128), kept);
    EXPECT_STREQ(kept->name.text(), "piano");
    setTextPatchParserFactory(nullptr);
}

// An output preset has a shorter header than a patch file: two 32-bit words, the marker and the
// version, followed by the deflated document.
TEST_F(Z2LoadingTest, TextOutputPresetsReadInEitherByteOrder)
{
    const std::string document = "<?xml version=\"1.0\"?>\n<Outputs>\n<Parameters/>\n"
                                 "<Output index=\"1\" name=\"st. 2\" version=\"0.60\"><V name=\"v\" value=\"1\"/></Output>\n"
                                 "</Outputs>\n";
    zt::TempDir dir;
    auto write = [&](const char* name, bool swapped, uint32_t version) {
        std::vector<uint8_t> bytes(8);
        // Written low byte first, or high byte first when swapped: version 0x11000 is stored as 00
        // 10 01 00 or as 00 01 10 00.
        const uint32_t words[2] = {0x110FA673, version};
        for (int w = 0; w < 2; ++w)
            for (int i = 0; i < 4; ++i)
                bytes[size_t(w * 4 + (swapped ? 3 - i : i))] = uint8_t(words[w] >> (8 * i));
        // The compressed text is a plain run of bytes, so the byte order concerns only the two
        // words before it.
        const std::vector<uint8_t> body = deflate(document);
        bytes.insert(bytes.end(), body.begin(), body.end());
        zt::writeFile(dir.path() / name, bytes);
        return BPath((dir.path().string() + "/" + name).c_str());
    };
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped);
        parser = std::make_unique<RecordingParser>(staging->access());
        EXPECT_TRUE(parser->loadOutputConfiguration(write("o.cfg", swapped, 0x11000)));
        ASSERT_EQ(parser->built.size(), 1u);
        EXPECT_EQ(parser->built[0].kind, Z2Object::kOutputBus);
        EXPECT_EQ(parser->built[0].top, Z2Block::kOutputs);
        // The document has no multi around its Outputs element, yet the bus is built with a multi
        // as its owner, just as if the section stood inside one.
        EXPECT_EQ(parser->built[0].owner, Z2Block::kMulti);
        EXPECT_EQ(parser->built[0].list.code, 1);
    }
    parser = std::make_unique<RecordingParser>(staging->access());
    // 0x11001 is one above the version accepted before. The file is refused before a single object
    // is built.
    EXPECT_FALSE(parser->loadOutputConfiguration(write("new.cfg", false, 0x11001)));
    EXPECT_TRUE(parser->built.empty());

    // The output-section reader hands its text form here.
    installTextOutputConfigurations();
    EXPECT_TRUE(readOutputConfiguration(*engine, write("o.cfg", true, 0x11000), false));
    EXPECT_FALSE(readOutputConfiguration(*engine, write("new.cfg", false, 0x11001), false));
    // The installed services are global like the parser factory, so they are taken out again for
    // the tests that follow.
    setOutputConfigurationServices(nullptr);
}

TEST_F(Z2LoadingTest, AFailedImportRemovesTheZonesItAdded)
{
    // Imports read into the engine's own instrument: there is no staging
    // to discard.
    BProgram& target = makeProgram(0);
    // This zone was there before the import, so a failed import has to go back to a count of
    // exactly 1: neither the new zones may stay nor this one go.
    addZoneWithSample(target, "/s/kept.wav");
    // The tail stands behind both zones. A "!" there breaks the document only after two zones have
    // been read, so there is something to take back. Both zones carry index 0, and the count of 3
    // at the end shows that neither replaces another.
    auto document = [](const std::string& tail) {
        const std::string zone = "<Z2_Zone index=\"0\" groupIdx=\"0\" version=\"0.80\">\n<Parameters/>\n<Loops/>\n"
                                 "<Sample><V name=\"file_ex2\" value=\"a.wav\"/></Sample>\n<Slices/>\n</Z2_Zone>\n";
        return "<?xml version=\"1.0\"?>\n<Z2_Program index=\"0\" name=\"p\" version=\"0.80\">\n<Parameters/>\n"
               "<Scripts/>\n<Polyphony/>\n<ProgramInsertFX/>\n<ProgramSendFX/>\n<Groups>\n"
               "<Z2_Group index=\"0\" name=\"g\" version=\"0.90\">\n"
               + kGroupBody + "</Z2_Group>\n</Groups>\n<Zones>\n" + zone + zone + tail + "</Zones>\n</Z2_Program>\n";
    };
    HeaderOptions options;
    options.patchKind = PatchKind::kGroupData;
    // Built on the engine itself and not on the staging's access, so what it reads goes straight
    // into the live instrument.
    parser = std::make_unique<RecordingParser>(*engine);

    const std::vector<uint8_t> broken = patchFile(document("!"), options);
    EXPECT_EQ(parser->loadFromMemory(broken.data(), broken.size(), nullptr, BZ2PatchParser::kLoadGroups, 0, 0),
              BZ2PatchParser::kFailed);
    EXPECT_EQ(target.zoneCount(), 1);
    EXPECT_EQ(target.groupCount(), 1);
    EXPECT_STREQ(engine->rack().program(0)->name.text(), target.name.text());

    const std::vector<uint8_t> good = patchFile(document(""), options);
    EXPECT_EQ(parser->loadFromMemory(good.data(), good.size(), nullptr, BZ2PatchParser::kLoadGroups, 0, 0),
              BZ2PatchParser::kLoaded);
    // The zone from before plus the two imported ones. The same parser did the failed import, so a
    // failure does not spoil the next load.
    EXPECT_EQ(target.zoneCount(), 3);
    // The zones join group 0, which the call names as the target; the group in the document does
    // not become a second one.
    EXPECT_EQ(target.groupCount(), 1);
}
