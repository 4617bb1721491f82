/*
 * Runs conversion requests through the session entry, or straight into the dispatcher, and checks
 * which converter is reached and with which folders, location, slots and texts. Recording doubles
 * stand in for the converters, so a source file mostly needs just to exist, and a scripted
 * presenter answers dialogs and keeps their texts. The usual path is a Request turned into a
 * session call, a recorded converter call, and then title, progress and result callbacks counted
 * in a Program. The recorder lives as long as the test, so a second conversion appends to its
 * calls unless the test clears them.
 */
#include "sampleimport/session/dispatcher.h"
#include "sampleimport/session/import_driver.h"
#include "sampleimport/support/device_access.h"
#include "../../support/tests/assert_recorder.h"
#include "../../support/tests/scripted_presenter.h"
#include "converter_doubles.h"
#include "session_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace morvex {
namespace {

// The sandbox, the program's callbacks and the request holder.
using namespace test;

// Shared set-up: two empty source files, an output folder and the doubles. Members are built
// before the constructor body runs, so the doubles exist before a test makes its first request.
class Dispatcher : public test::SessionTest {
protected:
    Dispatcher()
    {
        // Empty contents are enough because the converter doubles never parse them. The files have
        // to be there, though, since a missing source ends a conversion before any converter runs.
        zt::writeFile(dataDir() / "piano.sf2", std::string());
        zt::writeFile(dataDir() / "choir.gig", std::string());
    }
    // Only names the folder. Nothing in the fixture creates it, which lets a test tell from its
    // existence whether a conversion got as far as making folders.
    std::filesystem::path out() const { return dir_.path() / "out"; }

    // One conversion through the session entry.
    Program convert(Request& request)
    {
        // Changes the caller's request, which may then be converted again. The Program is new for
        // each call, so its callback counts cover one conversion, while the recorder's calls add
        // up.
        request.translate(1);
        Program program;
        session(request, program);
        return program;
    }

    // Has to be declared before the reference below, which binds to its recorder; members are
    // initialised in declaration order.
    test::RecordingConverters converters;
    test::ConverterRecorder& recorder = converters.recorder;
    test::ScriptedPresenter presenter;
};

// Three outcomes in one test: the dialog is shown and gives no folder, an empty destination ends
// the request without a dialog, and the dialog gives a folder. The first two run no converter and
// no callback.
TEST_F(Dispatcher, FolderDialogAndEmptyDestination)
{
    Request ask;
    // With this destination text the dispatcher asks for a folder. The presenter has none scripted
    // yet, so the request ends as cancelled.
    ask.path(u16(dataDir() / "piano.sf2")).type(206).destProgram(u"C:\\TEMP\\Morvex");
    Program cancelled = convert(ask);
    EXPECT_EQ(presenter.titles,
              (std::vector<std::u16string> { u"Please select the folder you want your new Zantrel files (and "
                                             u"samples if applicable) to be written in..." }));
    EXPECT_EQ(cancelled.titleCalls + cancelled.progressCalls + cancelled.resultCalls, 0) << "no callback at all";
    EXPECT_TRUE(recorder.calls.empty());

    Request empty;
    empty.path(u16(dataDir() / "piano.sf2")).type(206).destProgram(u"");
    Program none = convert(empty);
    EXPECT_EQ(none.titleCalls + none.progressCalls + none.resultCalls, 0);
    // Still the one title from the first conversion, which shows that the empty destination opened
    // no second dialog.
    EXPECT_EQ(presenter.titles.size(), 1u) << "an empty destination asks nothing";

    // The request that was cancelled above now gets an answer. The chosen folder is treated like a
    // given destination: the base name "piano" is added below it, giving out/piano.
    presenter.folder = u16(out());
    // The file the double reports as written. The result callback's item is built from this
    // report, so its path and type can be checked without a real conversion.
    recorder.writes = { { u16(out() / "piano" / "piano.zqi") } };
    Program chosen = convert(ask);
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].instruments, u16(out() / "piano"));
    ASSERT_EQ(chosen.items.size(), 1u);
    EXPECT_EQ(chosen.items[0].path, (out() / "piano" / "piano.zqi").string());
    EXPECT_EQ(chosen.items[0].typeCode, 271);
}

// How a request's name turns into the sub-folder below both destinations. A known extension is
// dropped whatever its case, an unknown one stays, and blanks are trimmed on both sides of that
// step: " Bass .gig " becomes "Bass". Separators, colons and the dots of ".." become underscores,
// so a name can't lead out of the destination.
TEST_F(Dispatcher, BaseNamesBecomeSafeSubFolders)
{
    const struct {
        const char16_t* name; // null: none
        const char* folder;
    } cases[] = {
        { u"Grand.akp", "Grand" },   { u"Kick.WAV", "Kick" },     { u"Pad.xyz", "Pad.xyz" },
        { nullptr, "piano" },        { u"..", "__" },             { u" Bass .gig ", "Bass" },
        { u"a/b:c", "a_b_c" },       { u"Strings.tqk1", "Strings" },
    };
    for (const auto& c : cases) {
        Request request;
        request.path(u16(dataDir() / "piano.sf2")).type(206).destProgram(u16(out())).destSample(
            u16(out() / "samples"));
        // Leaving the name unset is a case of its own: the folder then comes from the source file,
        // so piano.sf2 gives "piano".
        if (c.name != nullptr)
            request.name(c.name);
        // Keeps calls[0] the call of this row, not of the first one.
        recorder.calls.clear();
        convert(request);
        ASSERT_EQ(recorder.calls.size(), 1u) << c.folder;
        EXPECT_EQ(recorder.calls[0].instruments, u16(out() / c.folder));
        EXPECT_EQ(recorder.calls[0].samples, u16(out() / "samples" / c.folder));
        EXPECT_TRUE(std::filesystem::is_directory(out() / c.folder)) << c.folder;
        EXPECT_TRUE(std::filesystem::is_directory(out() / "samples" / c.folder)) << c.folder;
    }
    EXPECT_FALSE(std::filesystem::exists(out() / "..." )) << "never a dot folder";
}

// Where files go when a destination is left out. The calls are not cleared between the three
// requests, so indexes 0, 1 and 2 follow their order.
TEST_F(Dispatcher, DestinationFallbacks)
{
    Request plain;
    plain.path(u16(dataDir() / "piano.sf2")).type(206);
    convert(plain);
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].instruments, u16(dataDir() / "piano")) << "the source's folder + base name";
    EXPECT_EQ(recorder.calls[0].samples, u16(dataDir() / "piano"));

    Request samplesOnly;
    // Only the sample destination is given, so instruments go there too. The two trailing blanks
    // must be trimmed, or the folder would be a different one from out/piano.
    samplesOnly.path(u16(dataDir() / "piano.sf2")).type(206).destSample(u16(out()) + u"  ");
    convert(samplesOnly);
    EXPECT_EQ(recorder.calls[1].instruments, u16(out() / "piano"));
    EXPECT_EQ(recorder.calls[1].samples, u16(out() / "piano"));

    // Turns off the base-name sub-folder: out/i and out/s are used as given, yet still created.
    // The options belong to the fixture and stay changed, so this request comes last.
    options.noFolderForSource = 1;
    Request straight;
    straight.path(u16(dataDir() / "piano.sf2")).type(206).destProgram(u16(out() / "i")).destSample(
        u16(out() / "s"));
    convert(straight);
    EXPECT_EQ(recorder.calls[2].instruments, u16(out() / "i"));
    EXPECT_EQ(recorder.calls[2].samples, u16(out() / "s"));
    EXPECT_TRUE(std::filesystem::is_directory(out() / "i"));
    EXPECT_TRUE(std::filesystem::is_directory(out() / "s"));
}

// Two failures that the program sees differently. A path to a file that doesn't exist ends
// silently with no callback, while a request without a path still gets one result callback with a
// null result.
TEST_F(Dispatcher, MissingSourceOrPath)
{
    Request missing;
    missing.path(u16(dataDir() / "gone.sf2")).type(206).destProgram(u16(out()));
    Program program = convert(missing);
    EXPECT_EQ(program.titleCalls + program.progressCalls + program.resultCalls, 0);
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_FALSE(std::filesystem::exists(out())) << "nothing is created for a missing source";

    test::AssertRecorder asserts;
    Request noPath;
    noPath.type(206).destProgram(u16(out()));
    Program failed = convert(noPath);
    EXPECT_EQ(failed.resultCalls, 1);
    EXPECT_TRUE(failed.resultNull);
    EXPECT_EQ(failed.titleCalls, 0);
    EXPECT_TRUE(recorder.calls.empty());
}

// The refusal is shown in a message box with a single OK button, and the program still gets its
// result callback, null and with count 0. The destination sub-folder has been made by then.
TEST_F(Dispatcher, FolderBulkRequestsAreRefused)
{
    Request folder;
    folder.path(u16(dataDir()) + u"/").type(226).destProgram(u16(out()));
    const Program program = convert(folder);
    ASSERT_EQ(presenter.messages.size(), 1u);
    // The presenter keeps a message as its title and its text joined by a bar.
    EXPECT_EQ(presenter.messages[0],
              u"Bulk Conversions not supported|Bulk conversion of Folders are not supported for translation at this "
              u"time.");
    EXPECT_EQ(presenter.buttons[0], MessageButtons::ok);
    EXPECT_EQ(program.resultCalls, 1);
    EXPECT_TRUE(program.resultNull);
    EXPECT_EQ(program.resultCount, 0);
    EXPECT_TRUE(std::filesystem::is_directory(out() / "data")) << "the folder's own name";
}

// The number of progress slots and the text capacity of each depend on the conversion: type 202
// gets 3 slots of 512 units, type 206 gets 1 slot of 256. The same figures must reach the
// converter through its context.
TEST_F(Dispatcher, SlotsPerConversionKind)
{
    const struct {
        std::filesystem::path file;
        int32_t type;
        int32_t slots;
        int32_t units;
        const char* converter;
        const char* title;
    } cases[] = {
        { "choir.gig", 202, 3, 512, "giga", "Giga Conversion" },
        { "piano.sf2", 206, 1, 256, "soundFont", "SoundFont Conversion" },
    };
    for (const auto& c : cases) {
        recorder.calls.clear();
        Request request;
        request.path(u16(dataDir() / c.file)).type(c.type).destProgram(u16(out()));
        Program program;
        // Gathers the check over all units of all slots into one flag, so that a dirty buffer
        // gives one failure instead of hundreds.
        bool zeroed = true;
        // Has to be set before the session starts, because the fresh slots are seen during the
        // progress callback. That is why this test doesn't use convert(), which makes its own
        // Program.
        program.duringProgress = [&](abi::CProgressInfo* slots, int32_t count) {
            for (int32_t i = 0; i < count; ++i) {
                EXPECT_EQ(slots[i].active, 1);
                EXPECT_EQ(slots[i].percent, 0.0f);
                // Reading the whole buffer: ASan reports a shorter one.
                for (int32_t unit = 0; unit < c.units; ++unit)
                    zeroed = zeroed && slots[i].text[unit] == 0;
            }
        };
        request.translate(1);
        session(request, program);
        EXPECT_EQ(program.titleCalls, 1);
        // The title callback gets the bare file name, although the request holds the full path.
        EXPECT_EQ(program.titleNames, std::vector<std::string> { c.file.string() });
        EXPECT_EQ(program.title, c.title);
        EXPECT_EQ(program.progressCounts, std::vector<int32_t> { c.slots });
        EXPECT_EQ(program.progressExtras, std::vector<int32_t> { 0 });
        EXPECT_TRUE(zeroed);
        ASSERT_EQ(recorder.calls.size(), 1u);
        EXPECT_EQ(recorder.calls[0].converter, c.converter);
        EXPECT_EQ(recorder.calls[0].slotCount, c.slots);
        EXPECT_EQ(recorder.calls[0].textCapacity, c.units);
        EXPECT_EQ(recorder.calls[0].target, 271);
    }
}

// Calls the step directly, without a request, to reach its status codes. The checks come in order:
// a null path fails, another extension is "not Giga", and only then is the converter called.
TEST_F(Dispatcher, GigaFileStep)
{
    CProgressContext context;
    abi::CProgressInfo* slots = nullptr;
    SamplerObjectList results;
    // Reaches the converter unchanged here, whereas a whole file sent through the session gets
    // location 0.
    int32_t location = 4;
    // The fixture wrote choir.gig in lower case, so this name is accepted only if the extension is
    // compared without regard to case.
    const std::u16string upper = u16(dataDir() / "CHOIR.GIG");
    EXPECT_EQ(GigaFileToEXS(nullptr, nullptr, u"/i", u"/s", &options, &location, nullptr, context, slots, results),
              kStatusFailed);
    EXPECT_EQ(GigaFileToEXS(nullptr, u"/x/piano.sf2", u"/i", u"/s", &options, &location, nullptr, context, slots,
                            results),
              kStatusNotGiga);
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(GigaFileToEXS(nullptr, upper.c_str(), u"", u"/s", &options, &location, nullptr, context, slots,
                            results),
              kStatusConverted);
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].instruments, u16(dataDir())) << "an empty folder: the source's own";
    EXPECT_EQ(recorder.calls[0].samples, u"/s");
    EXPECT_EQ(recorder.calls[0].location, 4);
    EXPECT_EQ(recorder.calls[0].target, 271);
}

TEST_F(Dispatcher, DlsFilesAreNotConvertedAndSaySo)
{
    // Whether it comes as a GigaStudio file or as what identifying it gave
    // (type 0): no converter runs, the result says nothing was converted
    // and the log says why.
    const std::filesystem::path dls = dataDir() / "Strings.DLS";
    // The length is given because the text holds zero bytes: without it the string would end after
    // five bytes. The 12 bytes are the RIFF tag, the little-endian size 4 and the four-character
    // form type that the size counts.
    zt::writeFile(dls, std::string("RIFF\x04\0\0\0DLS ", 12));
    for (const int32_t type : { 202, 0 }) {
        SCOPED_TRACE(type);
        recorder.calls.clear();
        Request request;
        request.path(u16(dls)).type(type).destProgram(u16(out()));
        const Program program = convert(request);
        EXPECT_TRUE(recorder.calls.empty());
        EXPECT_EQ(program.resultCalls, 1);
        EXPECT_TRUE(program.resultNull);
        EXPECT_TRUE(logHas("\"" + dls.string() + "\" is a DLS file: DLS files are not converted."));
    }
}

// Whether a converter can change the request's offset depends on the type. The double writes 99
// into its location; type 206 works on a copy, while type 242 hands over the request's own field.
TEST_F(Dispatcher, ConvertersGetTheLocationCopy)
{
    recorder.newLocation = 99;
    Request font;
    font.path(u16(dataDir() / "piano.sf2")).type(206).destProgram(u16(out()));
    font.record.offset = 5;
    convert(font);
    // Uses at() so that a missing call throws and fails the test instead of reading past the end.
    EXPECT_EQ(recorder.calls.at(0).location, 5);
    EXPECT_EQ(font.record.offset, 5) << "the request keeps its offset";

    // GigaStudio: a file gets a zero location, an instrument the request's
    // own offset.
    Request file;
    file.path(u16(dataDir() / "choir.gig")).type(202).destProgram(u16(out()));
    file.record.offset = 7;
    convert(file);
    EXPECT_EQ(recorder.calls.at(1).location, 0);
    Request instrument;
    instrument.path(u16(dataDir() / "choir.gig")).type(242).destProgram(u16(out()));
    instrument.record.offset = 7;
    convert(instrument);
    EXPECT_EQ(recorder.calls.at(2).location, 7);
    // The 7 has been replaced by the converter's 99, so the caller can see the new location in its
    // own record.
    EXPECT_EQ(instrument.record.offset, 99);

    // The sample-file converter's second text.
    zt::writeFile(dataDir() / "kick.wav", std::string());
    // For type 198 the second text is the reference, even when a name is set, and it is empty when
    // there is no reference. Type 228 goes to the same converter but passes the name, even when a
    // reference is set.
    Request sample;
    sample.path(u16(dataDir() / "kick.wav")).type(198).destProgram(u16(out())).reference(u"/drums/kit.exs").name(
        u"Kick");
    convert(sample);
    EXPECT_EQ(recorder.calls.at(3).second, u"/drums/kit.exs");
    Request unnamed;
    unnamed.path(u16(dataDir() / "kick.wav")).type(198).destProgram(u16(out()));
    convert(unnamed);
    EXPECT_EQ(recorder.calls.at(4).second, u"");
    Request loop;
    loop.path(u16(dataDir() / "kick.wav")).type(228).destProgram(u16(out())).reference(u"r").name(u"Loop");
    convert(loop);
    EXPECT_EQ(recorder.calls.at(5).second, u"Loop");
    EXPECT_EQ(recorder.calls.at(5).converter, "sampleFile");
}

// A caller that already has slots marks its call as nested. The dispatcher then shows no title or
// progress of its own, passes the same slots on, and leaves the count at 2, although this type
// gets one slot when it starts at the top level.
TEST_F(Dispatcher, NestedCallsUseTheSlotsInPlace)
{
    abi::CProgressInfo slots[2] = {};
    abi::CProgressInfo* slotPointer = slots;
    CProgressContext context;
    context.slotCount = 2;
    Request request;
    request.path(u16(dataDir() / "piano.sf2")).type(206).translate(1).destProgram(u16(out()));
    abi::CImportOptions* opts = &options;
    Program program;
    // Called directly, because the context and slot pointer have to come from the test. The slot
    // pointer is passed by address, so the callee could replace it; the check below shows it
    // doesn't.
    EXPECT_EQ(VAZEngineTranslate(nullptr, &request.record, &opts, Program::onTitle, Program::onProgress,
                                 Program::onResult, &context, &slotPointer, &program),
              2);
    EXPECT_EQ(program.titleCalls, 0);
    EXPECT_EQ(program.progressCalls, 0);
    EXPECT_EQ(slotPointer, slots);
    EXPECT_EQ(recorder.calls.at(0).slots, slots);
    EXPECT_EQ(context.slotCount, 2);
}

TEST_F(Dispatcher, TitleAndSlotsLiveUntilTheResultCallbackHasRun)
{
    // The callbacks are plain function pointers, so their lambdas can't capture and share state
    // through statics. These are reset by hand because they would keep their values if the test
    // ran again in the same process.
    static abi::CPrepareInfo* seenInfo;
    static abi::CProgressInfo* seenSlots;
    seenInfo = nullptr;
    seenSlots = nullptr;
    const auto title = [](abi::CPrepareInfo* info, void*) -> int32_t {
        seenInfo = info;
        return 0;
    };
    const auto progress = [](abi::CProgressInfo* slots, int32_t, int32_t, void*) -> int32_t {
        seenSlots = slots;
        return 0;
    };
    static std::string titleDuringResult;
    static char16_t slotTextDuringResult;
    const auto result = [](abi::CSamplerObject*, int32_t, void*) -> int32_t {
        // Reads through pointers kept from callbacks that have already returned. Freeing the title
        // or the slots before the result callback would make these reads touch released memory.
        titleDuringResult = test::utf8(seenInfo->title) + "/" + test::utf8(seenInfo->names[0]);
        slotTextDuringResult = seenSlots[0].text[0];
        return 0;
    };
    recorder.writes = { { u16(out() / "piano" / "piano.zqi") } };
    Request request;
    request.path(u16(dataDir() / "piano.sf2")).type(206).translate(1).destProgram(u16(out()));
    abi::CImportOptions* opts = &options;
    CProgressContext context;
    abi::CProgressInfo* slotPointer = nullptr;
    EXPECT_EQ(VAZEngineTranslate(nullptr, &request.record, &opts, title, progress, result, &context, &slotPointer,
                                 nullptr),
              2);
    EXPECT_EQ(titleDuringResult, "SoundFont Conversion/piano.sf2");
    EXPECT_EQ(slotTextDuringResult, u'\0');
    EXPECT_EQ(slotPointer, nullptr) << "freed, and the pointer cleared, after the result callback";
}

// Type 29 is converted only when the device in the path is 13 or 15, but types 13 and 15 are
// converted whatever the device. The numbers in the paths are 64 times the device number: 832 for
// 13, 960 for 15.
TEST_F(Dispatcher, DeviceFolderTypesFollowTheirDevice)
{
    const struct {
        const char16_t* path;
        int32_t type;
        bool converted;
    } cases[] = {
        { u"640.000000\\Bank", 29, false }, // Akai: neither Kurzweil nor Mac HFS
        { u"832.000000\\Bank", 29, true },  // Kurzweil (13)
        { u"960.000000\\Bank", 29, true },  // Mac HFS (15)
        { u"640.000000\\Bank", 13, true },
        { u"640.000000\\Bank", 15, true },
    };
    for (const auto& c : cases) {
        recorder.calls.clear();
        Request request;
        request.path(c.path).type(c.type).destProgram(u16(out()));
        const Program program = convert(request);
        EXPECT_EQ(recorder.calls.size(), c.converted ? 1u : 0u) << test::utf8(c.path) << " " << c.type;
        // A refused row reports a result too, so the program is told the request has ended either
        // way.
        EXPECT_EQ(program.resultCalls, 1);
    }
}

// The import driver as a double: scripted status, title and written file.
struct ScriptedDriver : ImportDriver {
    // Installs itself on construction and puts the former driver back on destruction, so a test
    // has to keep it in scope for as long as it converts.
    ScriptedDriver() : previous(SetImportDriver(this)) {}
    ~ScriptedDriver() override { SetImportDriver(previous); }
    int32_t convert(void*, CSamplerObject*, std::u16string&, int32_t& typeCode, int32_t&, const std::u16string&,
                    const std::u16string&, int32_t&, void*, CProgressContext&, CProgressInfo*&,
                    CImportOptions** options, SamplerObjectList& results, uint8_t& session) override
    {
        // Copies what it was given so the test can check it after the call, when the references
        // are no longer valid.
        seenType = typeCode;
        seenOptions = options != nullptr ? *options : nullptr;
        seenSession = session;
        // Reports the file before returning, whatever the status. With an empty name the result
        // list is left untouched.
        if (!written.empty())
            ReportWrittenFiles(results, { written });
        return status;
    }
    std::u16string formatConversionText(int32_t typeCode, const std::u16string&) override
    {
        return typeCode == 220 ? u"ASR-X Conversion" : u"Other";
    }
    ImportDriver* previous;
    int32_t status = kStatusNotHandled;
    std::u16string written;
    int32_t seenType = -1;
    CImportOptions* seenOptions = nullptr;
    uint8_t seenSession = 0;
};

// A type the driver doesn't handle and a converter absent from the table end alike: one recorded
// assert with the step's name, and a null result.
TEST_F(Dispatcher, ImportDriverAndMissingConverters)
{
    zt::writeFile(dataDir() / "kit.sou", std::string());
    ScriptedDriver driver;
    test::AssertRecorder asserts;
    Request request;
    request.path(u16(dataDir() / "kit.sou")).type(220).destProgram(u16(out()));
    Program refused = convert(request);
    EXPECT_EQ(driver.seenType, 220);
    EXPECT_EQ(driver.seenOptions, &options);
    EXPECT_EQ(driver.seenSession, 1);
    EXPECT_EQ(refused.title, "ASR-X Conversion");
    EXPECT_TRUE(refused.resultNull);
    EXPECT_EQ(asserts.count("SendToImportDriver"), 1u);

    // The same request again, now handled. The item's name is the written file's base name, so
    // kit.zqi gives "kit".
    driver.status = kStatusConverted;
    driver.written = u16(out() / "kit" / "kit.zqi");
    Program converted = convert(request);
    ASSERT_EQ(converted.items.size(), 1u);
    EXPECT_EQ(converted.items[0].name, "kit");

    // A converter this build lacks.
    SetConverters(ConverterTable {});
    // The source is an .sf2 file, but type 225 decides the converter, so the assert names
    // EXSToEXS.
    Request exs;
    exs.path(u16(dataDir() / "piano.sf2")).type(225).destProgram(u16(out()));
    const Program missing = convert(exs);
    EXPECT_TRUE(missing.resultNull);
    EXPECT_EQ(asserts.count("EXSToEXS"), 1u);
}

// Names shown for a list of sources. A source that can't be named gives an empty text and keeps
// its place, so six paths give six names in the same order.
TEST_F(Dispatcher, PrepareInfoNames)
{
    std::string disk(1536, '\0');
    // The two images differ in these four bytes alone. The first is recognised by them, even with
    // a path following its braces, and the blank one gets an empty name.
    std::memcpy(&disk[19], "h-u2", 4);
    zt::writeFile(dataDir() / "akai.iso", disk);
    zt::writeFile(dataDir() / "blank.iso", std::string(1536, '\0'));
    ResetOffsetImagesForTests();

    PrepareInfo info;
    const int32_t type = 10;
    BuildPrepareInfo(info,
                     { u"640.000000\\", u"a/b", u"{" + u16(dataDir() / "akai.iso") + u"}\\Vol",
                       u"{" + u16(dataDir() / "blank.iso") + u"}", u"832.000000\\x", u"1600.000000\\" },
                     &type, u"640.000000\\");
    EXPECT_EQ(info.names, (std::vector<std::u16string> { u"Akai CD", u"a_b", u"Akai CD", u"", u"Kurzweil CD", u"" }));
    EXPECT_EQ(info.title, u"Akai Bulk Conversion");
    // The record handed to the title callback has to carry the same count and texts as the info it
    // comes from.
    const abi::CPrepareInfo* record = info.record();
    EXPECT_EQ(record->count, 6);
    EXPECT_EQ(std::u16string(record->names[1]), u"a_b");
    EXPECT_EQ(std::u16string(record->title), u"Akai Bulk Conversion");
    ResetOffsetImagesForTests();
}

} // namespace
} // namespace morvex
