// Foreign files through the import library, and the listings of foreign
// folders, against the test import library that scripts the library's side.

#include "engine/patchio/tests/container_test_support.h"
#include "engine/patchio/tests/patch_file_test_support.h"

#include "engine/import/foreign_path.h"
#include "engine/import/sample_import_library.h"
#include "engine/patchio/foreign_import.h"
#include "engine/patchio/foreign_listing.h"
#include "engine/patchio/patch_loading.h"

#include "engine/import/tests/import_library/fake_import_library.h"

#include "platform/module/module.h"
#include "testsupport/path_test_support.h"
#include "varave/gp/message_box.h"
#include "varave/gp/text_encoding.h"

#include "testsupport/test_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace records = super_private_interface_to_sample_import_lib;

namespace {

// Runs the import and listing of foreign sampler files against a fake import library whose answers
// each test scripts. A test installs a script, calls into the engine, and the engine calls that
// script back: first for a listing of the source, then, if the source can be converted, with
// translate set to 1 and a destination folder to write into. The script reports results through
// the library's callbacks, while the fixture records message boxes, conversions and their folders
// for the checks. Fixture and script share state through captured pointers, so the script and the
// box replacement have to be removed before the fixture goes away. The listing tests reuse the
// same fixture with a simpler script that answers any request.
std::string utf8(const char16_t* text) { return text ? QV::GP::toUTF8String(text, std::char_traits<char16_t>::length(text)) : ""; }

// The boxes shown, by text and icon.
struct Box {
    std::string text;
    int icon;
};

// Items the scripted library reports in one result batch.
struct Item {
    std::u16string path;
    // An empty name is reported as a null pointer, not as an empty text, so the reader's handling
    // of nameless objects gets exercised too.
    std::u16string name;
    int32_t typeCode = 210;
    bool folder = false;
    bool content = false;
};

// A progress window whose cancel button the user pressed; it records the
// titles it was opened with.
class CancellingDialogs final : public BEngineDialogs {
public:
    class Frontend final : public QGLProgressDialogFrontend {
    public:
        // Index 0 reads as pressed on each poll, so the first progress report of a conversion
        // already carries the cancel.
        bool takeButtonRequest(int32_t index) override { return index == 0; }
    };
    // The task runs to its end inside this call, on a frontend that lives on the stack; nothing
    // may keep the frontend after the return.
    void runWithProgress(ProgressTask task, void* context, const char* title) override
    {
        // A std::string can't be built from a null pointer, so a missing title is recorded as an
        // empty one.
        titles.push_back(title ? title : "");
        Frontend frontend;
        task(frontend, context);
    }
    std::vector<std::string> titles;
};

// Base fixture for the import tests. The fake library is opened twice: once by the engine's own
// loader, and once through controlModule_, to reach the control block that holds the script. When
// a fatal assertion fails during set-up, googletest skips the test body but still runs TearDown,
// which therefore has to cope with a half-bound library.
class ForeignImportTest : public containertest::ContainerTreeTest {
protected:
    void SetUp() override
    {
        containertest::ContainerTreeTest::SetUp();
        // Kept apart from the base set-up so that a derived fixture can leave it out and bind the
        // library later, in another process.
        bindLibrary();
    }
    void bindLibrary()
    {
        setSampleImportLibraryPath(ZANTREL_FAKE_IMPORT_LIBRARY);
        LoadSampleImportLibrary();
        ASSERT_NE(sampleImportEntryPoint(), nullptr);
        // Opens the same path the loader was given, because the script only has an effect if it is
        // set in the module the engine calls into.
        ASSERT_TRUE(controlModule_.open(ZANTREL_FAKE_IMPORT_LIBRARY));
        const auto accessor =
            reinterpret_cast<fake_import::ControlAccessor>(controlModule_.symbol(fake_import::kControlAccessorName));
        ASSERT_NE(accessor, nullptr);
        library_ = accessor();
        library_->calls = 0;
        // The replacement captures this fixture and answers with boxAnswer as it stands when a box
        // is shown, so a test can change the answer between two imports.
        QV::GP::setMessageBoxReplacement([this](std::string_view text, int, int, int icon, const char*) {
            boxes.push_back({std::string(text), icon});
            return boxAnswer;
        });
    }
    void TearDown() override
    {
        // The replacement and the script both hold a pointer to this fixture; they are dropped
        // first, before anything they use is taken down.
        QV::GP::setMessageBoxReplacement({});
        // library_ is still null when binding failed, or when a derived fixture never bound the
        // library in this process.
        if (library_)
            library_->script = nullptr;
        UnloadSampleImportLibrary();
        setSampleImportLibraryPath("");
        // library_ points into this module, so it is closed only after the script has been cleared
        // through that pointer.
        controlModule_.close();
        containertest::ContainerTreeTest::TearDown();
    }

    // Reports `items` through the result callback as the library would:
    // the texts live until the callback returns.
    static void report(records::ResultCallback result, void* user, const std::vector<Item>& items)
    {
        // The records only borrow the texts in items. The const_casts below are there because the
        // record's fields are pointers to non-const characters.
        std::vector<records::CSamplerObject> objects(items.size());
        for (size_t i = 0; i < items.size(); ++i) {
            objects[i] = records::CSamplerObject{};
            objects[i].path = const_cast<char16_t*>(items[i].path.c_str());
            objects[i].name = items[i].name.empty() ? nullptr : const_cast<char16_t*>(items[i].name.c_str());
            objects[i].typeCode = items[i].typeCode;
            objects[i].isContainer = items[i].folder ? 1 : 0;
            objects[i].hasContent = items[i].content ? 1 : 0;
        }
        // The records die with this function, so the receiver has to copy whatever it wants to
        // keep before the callback returns.
        result(objects.data(), int32_t(objects.size()), user);
    }

    // The scripted library: a listing of the source answers `listed`; a
    // conversion writes `converted` (a name) into the destination folder
    // and reports it, unless `cancelConversion`.
    void scriptLibrary(const std::u16string& source, std::vector<Item> listed, std::string converted,
                       bool cancelConversion = false, std::vector<uint8_t> bytes = {})
    {
        // The source, items, name and bytes are captured by value, since the script runs long
        // after scriptLibrary has returned and its arguments are gone.
        library_->script = [this, source, listed, converted, cancelConversion, bytes](
                               records::CSamplerObject* request, records::CImportOptions*, records::TitleCallback,
                               records::ProgressCallback progress, records::ResultCallback result,
                               void* user) -> int32_t {
            // Any translate value other than 1 is treated as a listing request.
            if (request->translate != 1) {
                // The null check comes first because comparing a u16string with a null pointer is
                // undefined. A path that is not the scripted source gets no result at all, only
                // the return value 0, which is how a test plays an unknown file.
                if (request->path && source == request->path)
                    report(result, user, listed);
                return 0;
            }
            // Counted before the outcome is known, so a cancelled conversion counts as well.
            ++conversions;
            const std::string folder = utf8(request->DestProgramPath);
            conversionFolders.push_back(folder);
            if (cancelConversion) {
                // One active slot is reported, and the callback answers by writing into that same
                // slot; cancel is therefore read only after the call.
                records::CProgressInfo slot{};
                slot.active = 1;
                progress(&slot, 1, 0, user);
                cancelSeen = slot.cancel != 0;
                // A leftover file makes the clean-up check stronger: the import has to delete a
                // folder that is not empty.
                zt::writeFile(fs::path(folder) / "partial.wav", std::string("x"));
                return 1;
            }
            const fs::path written = fs::path(folder) / converted;
            // Without bytes the file gets placeholder text, which is enough for tests that only
            // look at files and folders. Tests that need the patch to load pass real packed bytes.
            if (bytes.empty())
                zt::writeFile(written, std::string("converted"));
            else
                zt::writeFile(written, bytes);
            // The file is written before it is reported, so it exists once the callback runs. The
            // type code follows the ending: multi.zqm is reported as 272, piano.zqi as 271.
            report(result, user,
                   {Item{QV::GP::toWideString(written.string()), u"", converted.ends_with(".zqm") ? 272 : 271}});
            // The hook runs while the import is still waiting for the library, which lets a test
            // start another import in the middle of this one.
            if (onConversion)
                onConversion(written);
            return 0;
        };
    }

    // Only builds the path; the file need not exist, and several tests never write it because the
    // script answers by path alone.
    BPath sourcePath(const char* leaf) const
    {
        BPath path;
        path.setText((sources / leaf).string(), BPath::kNativeStyle);
        return path;
    }

    fs::path conversionsRoot() const { return fs::path(nativeText(temporaryConversionsFolder())); }

    zt::TempDir sources;
    // Points into controlModule_ and is null until bindLibrary has succeeded.
    fake_import::Control* library_ = nullptr;
    platform::module::Module controlModule_;
    std::vector<Box> boxes;
    // Destination folders in the order the conversions started, one for each conversion, cancelled
    // ones included.
    std::vector<std::string> conversionFolders;
    std::function<void(const fs::path& written)> onConversion;
    int conversions = 0;
    // Set only by the cancelling branch of the script, from what the progress callback wrote into
    // the slot.
    bool cancelSeen = false;
    int boxAnswer = QV::GP::MessageBoxResult::ok; // what every box answers
};

TEST_F(ForeignImportTest, AContainerShowsTheContainerMessageAndIsNotConverted)
{
    const BPath disk = sourcePath("disk.akp");
    zt::writeFile(sources / "disk.akp", std::string("image"));
    const std::u16string source = QV::GP::toWideString(nativeText(disk));
    // The listing reports the source itself as a folder with content, followed by one child. The
    // convertible sources in the other tests are reported alone and with neither flag.
    scriptLibrary(source, {Item{source, u"disk", 210, true, true}, Item{u"b1", u"Bank 1"}}, "x.zqi");

    EXPECT_EQ(importForeignFile(*engine, disk, 0), PatchLoadResult::kForeignContainer);
    // The refusal has to come from the listing alone, before any conversion is requested.
    EXPECT_EQ(conversions, 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "This object is not directly loadable, since it acts\nas a container to other objects.\n\n"
                             "In order to load this object, please use batch conversion!\nIn order to access the "
                             "object's content, please\ndouble-click on it");
    EXPECT_EQ(boxes[0].icon, QV::GP::MessageBoxIcon::information);
    // is_empty throws when the folder does not exist, so this also checks that the root folder
    // itself is still there.
    EXPECT_TRUE(fs::is_empty(conversionsRoot()));
}

TEST_F(ForeignImportTest, NothingConvertedOrACancelAnswersFourAndLeavesNoFolder)
{
    const BPath program = sourcePath("piano.akp");
    const std::u16string source = QV::GP::toWideString(nativeText(program));
    scriptLibrary(source, {Item{source, u"piano", 210}}, "piano.zqi", true);
    auto dialogs = std::make_unique<CancellingDialogs>();
    // The engine takes ownership on the next line, so a reference is kept to read the titles
    // afterwards.
    CancellingDialogs& window = *dialogs;
    engine->setEngineDialogs(std::move(dialogs));
    EXPECT_EQ(importForeignFile(*engine, program, 0), PatchLoadResult::kFailed);
    EXPECT_EQ(window.titles, std::vector<std::string>{"Progress"});
    EXPECT_TRUE(cancelSeen) << "the progress window's cancel reaches the library";
    ASSERT_EQ(conversions, 1);
    // The folder is gone although the script left partial.wav in it.
    EXPECT_FALSE(fs::exists(conversionFolders[0]));
    EXPECT_TRUE(fs::is_empty(conversionsRoot()));
    EXPECT_TRUE(boxes.empty());

    // A path the library does not know is no foreign object.
    EXPECT_EQ(importForeignFile(*engine, sourcePath("unknown.akp"), 0), PatchLoadResult::kFailed);
    // Still 1 from the cancelled import above: the unknown path got an empty listing, and no
    // conversion followed.
    EXPECT_EQ(conversions, 1);
}

TEST_F(ForeignImportTest, AMissingConversionsFolderAnswersMinusOne)
{
    const BPath program = sourcePath("piano.akp");
    const std::u16string source = QV::GP::toWideString(nativeText(program));
    scriptLibrary(source, {Item{source, u"piano", 210}}, "piano.zqi");
    // Removed after the engine has started, so the import finds no folder to write to; as the
    // result shows, it does not create the root again.
    fs::remove_all(conversionsRoot());
    EXPECT_EQ(importForeignFile(*engine, program, 0), PatchLoadResult::kNoConversionFolder);
    EXPECT_EQ(conversions, 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Could not write to temporary folder");
    EXPECT_EQ(boxes[0].icon, QV::GP::MessageBoxIcon::error);
}

TEST_F(ForeignImportTest, AConvertedMultiReplacesTheRackAndAnInstrumentTakesTheAddress)
{
    // Addresses are the slot number times 128, so slot 3 starts at 384. The same program serves as
    // content for both patches.
    BProgram& made = makeProgram(3 * 128);
    made.name = "converted";
    auto wc = writeContext();
    // Packed while the program sits in slot 3, so loading this multi brings it back at 384
    // whatever address the import names.
    const std::vector<uint8_t> multi = patchiotest::packedPatch(
        *wc, PatchKind::kMulti, [&](sertest::Buffer& out, SER::WriteContext& c) { SER::writeObjectChunk(out, engine->rack(), c); });
    auto wc2 = writeContext();
    const std::vector<uint8_t> instrument =
        patchiotest::packedPatch(*wc2, PatchKind::kInstrument, [&](sertest::Buffer& out, SER::WriteContext& c) {
            SER::writeObjectChunk(out, made, c);
            // The instrument patch holds the program followed by the save settings of its slot, in
            // that order.
            SER::writeObjectChunk(out, engine->rack().slot(3)->saveSettings, c);
        });
    // Has to wait until both patches are packed, because made refers to the program inside the
    // rack.
    engine->rack().removeInstrument(3 * 128);

    struct Case {
        const char* source;
        const char* converted;
        const std::vector<uint8_t>* bytes;
        int32_t expectedAddress;
    };
    // The multi is imported at 640 but expected at 384, the place stored in it; the instrument is
    // imported at 768 and expected there.
    for (const Case& c : {Case{"multi.akp", "multi.zqm", &multi, 3 * 128},
                          Case{"piano.akp", "piano.zqi", &instrument, 6 * 128}}) {
        // Slots 3 and 6 are emptied first, so a program found there afterwards can only come from
        // this import.
        engine->rack().removeBank(3);
        engine->rack().removeBank(6);
        // A marker in slot 5 that tells the two cases apart: a multi has to remove it, an
        // instrument has to leave it.
        makeProgram(5 * 128).name = "before";
        const BPath program = sourcePath(c.source);
        zt::writeFile(sources / c.source, std::string("foreign"));
        const std::u16string source = QV::GP::toWideString(nativeText(program));
        scriptLibrary(source, {Item{source, u"x", 210}}, c.converted, false, *c.bytes);
        const int32_t address = c.expectedAddress == 3 * 128 ? 5 * 128 : 6 * 128;
        ASSERT_EQ(importForeignFile(*engine, program, address), PatchLoadResult::kLoaded) << c.converted;
        ASSERT_NE(engine->rack().program(c.expectedAddress), nullptr) << c.converted;
        if (c.expectedAddress == 3 * 128)
            EXPECT_EQ(engine->rack().program(5 * 128), nullptr) << "the multi replaced the rack, not slot 5";
        else
            EXPECT_NE(engine->rack().program(5 * 128), nullptr) << "an instrument leaves the other slots";
        EXPECT_TRUE(engine->importSourceFolder.isEmpty());
        // The loaded instrument plays what was converted: it stays.
        EXPECT_TRUE(fs::exists(fs::path(conversionFolders.back()) / c.converted)) << c.converted;
        // Clears the marker that the instrument case leaves behind.
        engine->rack().removeBank(5);
    }
    // Letting the library go at exit clears them all.
    UnloadSampleImportLibrary();
    EXPECT_TRUE(fs::is_empty(conversionsRoot()));
}

// A converted multi drops every instrument of the rack: one with edits not
// saved yet is dropped only when the user says so.
TEST_F(ForeignImportTest, AConvertedMultiAsksBeforeItDropsEditsNotSaved)
{
    makeProgram(3 * 128).name = "converted";
    auto wc = writeContext();
    const std::vector<uint8_t> multi =
        patchiotest::packedPatch(*wc, PatchKind::kMulti, [&](sertest::Buffer& out, SER::WriteContext& c) {
            SER::writeObjectChunk(out, engine->rack(), c);
        });
    // Slot 3 is emptied again, so a program there later shows that the multi was loaded.
    engine->rack().removeInstrument(3 * 128);
    const BPath program = sourcePath("multi.akm");
    zt::writeFile(sources / "multi.akm", std::string("foreign"));
    const std::u16string source = QV::GP::toWideString(nativeText(program));
    scriptLibrary(source, {Item{source, u"x", 210}}, "multi.zqm", false, multi);

    const struct {
        int answer;
        int result;
        bool kept; // the edited instrument is still there
    } cases[] = {
        {QV::GP::MessageBoxResult::no, PatchLoadResult::kCancelled, true},
        {QV::GP::MessageBoxResult::yes, PatchLoadResult::kLoaded, false},
    };
    for (const auto& c : cases) {
        makeProgram(5 * 128).name = "edited";
        // Marks the program in slot 5 as edited, which is what makes the import ask.
        engine->setInstrumentChanged(5 * 128, true, true, false);
        // Cleared for each case, so the size check below counts only the box of this import.
        boxes.clear();
        boxAnswer = c.answer;
        EXPECT_EQ(importForeignFile(*engine, program, 5 * 128), c.result) << c.answer;
        ASSERT_EQ(boxes.size(), 1u) << c.answer;
        EXPECT_EQ(boxes[0].text, "Really replace? (changes will be lost)");
        EXPECT_EQ(engine->rack().program(5 * 128) != nullptr, c.kept) << c.answer;
        // The two slots always swap: answering no keeps 640 and leaves 384 empty, answering yes
        // fills 384 and drops 640.
        EXPECT_EQ(engine->rack().program(3 * 128) != nullptr, !c.kept) << c.answer;
        engine->rack().removeBank(3);
        engine->rack().removeBank(5);
    }
    // Nothing edited: nothing to ask.
    makeProgram(5 * 128).name = "saved";
    // The call has to leave no slot marked as edited, or the import would ask again.
    engine->setInstrumentChanged(-1, false, false, false);
    boxes.clear();
    EXPECT_EQ(importForeignFile(*engine, program, 5 * 128), PatchLoadResult::kLoaded);
    // boxAnswer is still yes from the last case, so an unwanted box would not stop the load; only
    // this check would notice it.
    EXPECT_TRUE(boxes.empty());
}

// A progress window that records what the conversion shows in it.
class RecordingDialogs final : public BEngineDialogs {
public:
    // Writes each call into the owner's single log, so the order between titles, lines, resets and
    // bars can be checked as well.
    class Frontend final : public QGLProgressDialogFrontend {
    public:
        explicit Frontend(RecordingDialogs& owner) : owner_(owner) {}
        void setTitle(const std::string& text) override { owner_.log.push_back("title " + text); }
        void addLines(const std::vector<std::string>& texts) override
        {
            for (const std::string& text : texts)
                owner_.log.push_back("line " + text);
        }
        void setBarCount(int32_t count, int32_t labelCount) override
        {
            owner_.log.push_back("reset " + std::to_string(count) + " " + std::to_string(labelCount));
        }
        void setBars(const float* values, const char* const* labels, int32_t count) override
        {
            std::string entry = "bars";
            // Values are written as whole percents, so 0.25 with the label reading becomes
            // 25:reading.
            for (int32_t i = 0; i < count; ++i)
                entry += " " + std::to_string(int(values[i] * 100)) + ":" + labels[i];
            owner_.log.push_back(entry);
        }
        bool takeButtonRequest(int32_t) override { return false; }

    private:
        RecordingDialogs& owner_;
    };
    void runWithProgress(ProgressTask task, void* context, const char*) override
    {
        Frontend frontend(*this);
        task(frontend, context);
    }
    std::vector<std::string> log;
};

TEST_F(ForeignImportTest, TheProgressWindowShowsTheSourcesAndIsResetWhenTheSlotsChange)
{
    auto owned = std::make_unique<RecordingDialogs>();
    RecordingDialogs& dialogs = *owned;
    engine->setEngineDialogs(std::move(owned));
    const BPath program = sourcePath("piano.akp");
    const std::u16string source = QV::GP::toWideString(nativeText(program));
    library_->script = [source](records::CSamplerObject* request, records::CImportOptions*,
                                records::TitleCallback title, records::ProgressCallback progress,
                                records::ResultCallback result, void* user) -> int32_t {
        if (request->translate != 1) {
            report(result, user, {Item{source, u"piano", 210}});
            return 0;
        }
        // The record fields want non-const characters, so the texts are held in local strings that
        // outlive the callbacks.
        std::u16string names[2] = {u"piano.akp", u"strings.akp"};
        char16_t* pointers[2] = {names[0].data(), names[1].data()};
        std::u16string kind = u"Akai Program Conversion";
        records::CPrepareInfo info{};
        info.names = pointers;
        info.count = 2;
        info.title = kind.data();
        title(&info, user);
        std::u16string reading = u"reading", writing = u"writing";
        records::CProgressInfo slots[2]{};
        slots[0].percent = 0.25f;
        slots[0].text = reading.data();
        slots[0].active = 1;
        // The first report has one slot, and it is active: the window is set up with "reset 1 1"
        // before the bar is drawn.
        progress(slots, 1, 0, user);
        slots[0].percent = 0.5f;
        // Slot count and active count are unchanged, so only the bar is drawn again, without a
        // reset.
        progress(slots, 1, 0, user);
        // A negative percent has to reach the window as 0, as the expected 0:writing shows; passed
        // on unchanged it would be logged as -100.
        slots[1].percent = -1.0f;
        slots[1].text = writing.data();
        // Two slots, of which only the first is active, give "reset 2 1".
        progress(slots, 2, 0, user);
        slots[1].active = 1;
        // The slot count stays at 2, but the second slot is now active, which alone is enough for
        // another reset, "reset 2 2".
        progress(slots, 2, 0, user);
        return 0;
    };
    // The script returns 0 but reports no result for the conversion, and that counts as a failure.
    EXPECT_EQ(importForeignFile(*engine, program, 0), PatchLoadResult::kFailed) << "nothing was converted";
    EXPECT_EQ(dialogs.log, (std::vector<std::string>{"title Akai Program Conversion", "line piano.akp",
                                                      "line strings.akp", "reset 1 1", "bars 25:reading",
                                                      "bars 50:reading", "reset 2 1", "bars 50:reading 0:writing",
                                                      "reset 2 2", "bars 50:reading 0:writing"}));
}

// The local application-data folder is looked up once per process, and the
// fixture's engine looks it up as it starts, so the case without one runs in
// a fresh test process whose folder setting is unusable before the engine
// exists.
class ForeignImportWithoutAppDataTest : public ForeignImportTest {
protected:
    // Leaves the library unbound in the parent process; the child process binds it itself.
    void SetUp() override { containertest::ContainerTreeTest::SetUp(); }

private:
    // As a member it is set when the fixture is constructed, before SetUp creates the engine, and
    // it lasts until the fixture is destroyed.
    zt::ScopedEnv unusableDataHome_{"XDG_DATA_HOME", "not/absolute"};
};

TEST_F(ForeignImportWithoutAppDataTest, AnEmptyConversionsFolderPathIsAnInstallationError)
{
    // The threadsafe style starts the test binary anew for the child instead of only forking, so
    // the once-per-process folder lookup happens again there, with the unusable setting in place.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // What the child changes never reaches this process, so it reports through its exit code and a
    // line on stderr. Both are checked, and the printed line shows which value was off when the
    // test fails.
    EXPECT_EXIT(
        {
            bindLibrary();
            const BPath program = sourcePath("piano.akp");
            const std::u16string source = QV::GP::toWideString(nativeText(program));
            scriptLibrary(source, {Item{source, u"piano", 210}}, "piano.zqi");
            const int result = importForeignFile(*engine, program, 0);
            const bool shown = boxes.size() == 1 && boxes[0].text == "Installation error - Please check InstallDir!"
                && boxes[0].icon == QV::GP::MessageBoxIcon::error;
            std::fprintf(stderr, "result %d, folder empty %d, box shown %d, conversions %d\n", result,
                         int(temporaryConversionsFolder().isEmpty()), int(shown), conversions);
            std::_Exit(result == PatchLoadResult::kNoConversionFolder && shown && conversions == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "result -1, folder empty 1, box shown 1, conversions 0");
}

TEST_F(ForeignImportTest, TwoImportsAtOnceKeepEachOthersFiles)
{
    const BPath first = sourcePath("first.akp");
    const BPath second = sourcePath("second.akp");
    const std::u16string firstSource = QV::GP::toWideString(nativeText(first));
    const std::u16string secondSource = QV::GP::toWideString(nativeText(second));
    // The library answers both sources; the second import runs while the
    // first one's conversion is under way.
    library_->script = nullptr;
    scriptLibrary(firstSource, {Item{firstSource, u"first", 210}}, "first.zqi");
    // scriptLibrary overwrites the library's script, so the first one is copied out before the
    // second is installed.
    auto firstScript = library_->script;
    scriptLibrary(secondSource, {Item{secondSource, u"second", 210}}, "second.zqi");
    auto secondScript = library_->script;
    // Both listings and conversions carry the source path, so the path alone picks the script. The
    // captured locals stay alive until both imports have returned.
    library_->script = [&](records::CSamplerObject* request, records::CImportOptions* options,
                           records::TitleCallback title, records::ProgressCallback progress,
                           records::ResultCallback result, void* user) {
        const bool isFirst = request->path && firstSource == request->path;
        return (isFirst ? firstScript : secondScript)(request, options, title, progress, result, user);
    };
    bool secondRan = false;
    bool firstKept = false;
    onConversion = [&](const fs::path& written) {
        // The hook also fires for the nested conversion. Setting the flag before the second import
        // starts keeps it from starting a third.
        if (secondRan)
            return;
        secondRan = true;
        importForeignFile(*engine, second, 128);
        // Checked right after the nested import has returned and cleaned up, while the first is
        // still under way and its file has to be there.
        firstKept = fs::exists(written);
    };
    importForeignFile(*engine, first, 0);
    ASSERT_TRUE(secondRan);
    EXPECT_TRUE(firstKept) << "the second import deleted the first one's converted file";
    ASSERT_EQ(conversionFolders.size(), 2u);
    EXPECT_NE(conversionFolders[0], conversionFolders[1]);
    // rfind from position 0 finds the text only at the very start, so this checks that each folder
    // lies under the conversions root.
    for (const std::string& folder : conversionFolders)
        EXPECT_EQ(folder.rfind(conversionsRoot().string(), 0), 0u) << folder;
    EXPECT_TRUE(fs::is_empty(conversionsRoot())) << "each import deletes its own folder";
}

// ---------------------------------------------------------------------------
// Listings

class ForeignListingTest : public ForeignImportTest {
protected:
    // The library lists `items` for any listing request and records the
    // request's type code.
    void scriptListing(std::vector<std::vector<Item>> batches)
    {
        library_->script = [this, batches](records::CSamplerObject* request, records::CImportOptions*,
                                           records::TitleCallback, records::ProgressCallback,
                                           records::ResultCallback result, void* user) -> int32_t {
            // One entry for each request that reaches the library, in order.
            requestTypes.push_back(request->typeCode);
            for (const auto& batch : batches)
                report(result, user, batch);
            return 0;
        };
    }
    std::vector<int32_t> requestTypes;
};

TEST_F(ForeignListingTest, CountsWithoutABufferAndWritesNoMoreThanItHolds)
{
    // Longer than an entry's name can hold, to force a cut.
    const std::u16string longName(200, u'n');
    // Two batches of three and two items, with one folder in each, so that counts and positions
    // have to carry over from one callback to the next.
    scriptListing({{Item{u"/d/a", longName}, Item{u"/d/b", u"B", 210, true}, Item{u"/d/c", u""}},
                   {Item{u"/d/d", u"D", 210, true}, Item{u"/d/e", u"E"}}});
    const BPath folder = sourcePath("volume/");

    // No buffer: the count of every batch together.
    EXPECT_EQ(listForeignFolderContents(*engine, folder, nullptr, 0), 5);

    ForeignListEntry two[2];
    // The answer is the full count even though only two entries are written, so a caller can tell
    // that its buffer was too small.
    EXPECT_EQ(listForeignFolderContents(*engine, folder, two, 2), 5);
    EXPECT_EQ(std::string(two[0].name), std::string(127, 'n'));
    EXPECT_EQ(std::string(two[1].name), "B");
    MorvexWrapperData item;
    ASSERT_TRUE(two[1].path.isForeignSamplerFile(item));
    EXPECT_EQ(item.sourcePath, "/d/b");
    EXPECT_TRUE(item.folder);

    ForeignListEntry all[5];
    EXPECT_EQ(listForeignFolderContents(*engine, folder, all, 5), 5);
    // The third item was reported with a null name and has to arrive as an empty text.
    EXPECT_EQ(std::string(all[2].name), "");
    EXPECT_EQ(std::string(all[4].name), "E");

    // Sub-folders: only the folders.
    ForeignListEntry folders[5];
    // Files are skipped before positions are given out: the folders at places 2 and 4 of the
    // listing land in entries 0 and 1.
    EXPECT_EQ(listForeignSubFolders(*engine, folder, folders, 5), 2);
    EXPECT_EQ(std::string(folders[0].name), "B");
    EXPECT_EQ(std::string(folders[1].name), "D");
    EXPECT_EQ(listForeignSubFolders(*engine, folder, nullptr, 0), 2);

    // A name of two-byte characters is cut before the character that would
    // not fit whole.
    scriptListing({{Item{u"/d/f", std::u16string(200, u'\u00e9')}}});
    ForeignListEntry accented[1];
    EXPECT_EQ(listForeignFolderContents(*engine, folder, accented, 1), 1);
    std::string expected;
    // Each character takes two bytes in UTF-8, so 63 of them fill 126 of the 127 bytes; half of
    // the 64th would still fit, but it is left out whole.
    for (int i = 0; i < 63; ++i)
        expected += "\xc3\xa9";
    EXPECT_EQ(std::string(accented[0].name), expected);
}

TEST_F(ForeignListingTest, AnEmptyPathListsTheTopLevelAndFailuresAnswerZero)
{
    scriptListing({{Item{u"/dev/cd", u"CD", 338, true}}});
    ForeignListEntry entries[1];
    EXPECT_EQ(listForeignSubFolders(*engine, BPath(), entries, 1), 1);
    ASSERT_EQ(requestTypes.size(), 1u);
    // An empty path still reaches the library, as a request of type 65536.
    EXPECT_EQ(requestTypes[0], 65536);
    EXPECT_EQ(std::string(entries[0].name), "CD");

    // An object of type 221 is not listed; neither is a file the library
    // does not read, nor anything without the library.
    MorvexWrapperData refused;
    // The script would list one item for any request, so the zero below shows that its answer was
    // not used.
    refused.typeCode = 221;
    refused.sourcePath = "/d/x";
    BPath refusedPath;
    refusedPath.setForeignPath(refused);
    EXPECT_EQ(listForeignFolderContents(*engine, refusedPath, nullptr, 0), 0);
    EXPECT_EQ(listForeignFolderContents(*engine, sourcePath("a.wav"), nullptr, 0), 0);
    // TearDown unloads the library again, so unloading twice has to be harmless.
    UnloadSampleImportLibrary();
    EXPECT_EQ(listForeignSubFolders(*engine, BPath(), nullptr, 0), 0);
    // Listings fail quietly: zero is the whole answer, and no box is shown.
    EXPECT_TRUE(boxes.empty());
}

} // namespace
