/*
 * Runs import sessions against a fake shared object and checks both sides of the exchange. The
 * fixture points the engine at the fake, binds it and reaches its control block; a test then
 * scripts the library's side and starts a session through runSeen. The fake records the raw
 * request and options, while three recording functions keep what the caller receives. Library
 * path, inclusion switch, preferences and control block outlive a single test, so the fixture
 * resets them. A script has to be set after bindFake, which clears it.
 */
#include "engine/import/sample_import_library.h"

#include "engine/import/foreign_path.h"
#include "engine/settings/preferences.h"
#include "engine/paths/program_folders.h"
#include "engine/import/sample_import_session.h"

#include "import_library/fake_import_library.h"

#include "platform/module/module.h"

#include "varave/gp/text_encoding.h"

#include "testsupport/path_test_support.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Resolving the running program through /proc/self/exe makes the result independent of the working
// directory.
std::string besideTestProgram(const char* leaf) { return (fs::read_symlink("/proc/self/exe").parent_path() / leaf).string(); }

const std::string kFakeLibrary = besideTestProgram("fake_import_library.so");
const std::string kNoExportLibrary = besideTestProgram("no_export_import_library.so");

// The kernel lists each file mapping with its path, so a loaded library shows up as a line
// containing its full path. One library usually has several such lines; the first is enough.
bool isMapped(const std::string& path)
{
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find(path) != std::string::npos)
            return true;
    }
    return false;
}

// Copying the bytes avoids an unaligned or wrongly typed read from a plain byte array.
int32_t int32At(const uint8_t* bytes, std::size_t offset)
{
    int32_t value = 0;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

// Only null or non-null is asked, because the memory a recorded pointer refers to belonged to the
// session and may be gone by now.
bool pointerAt(const uint8_t* bytes, std::size_t offset)
{
    uint64_t value = 0;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value != 0;
}

// What the caller's three functions saw.
struct SeenCalls {
    int prepareCalls = 0;
    int progressCalls = 0;
    int resultCalls = 0;
    std::vector<ImportPrepareInfo> prepares;
    std::vector<ImportProgressEntry> progress;
    // The -1 start values tell "not called" from a call that delivered a count of 0.
    int progressCount = -1;
    int progressExtra = -1;
    std::vector<bool> cancelToSet; // written into the entries by the progress function
    bool resultNull = false;
    int resultCount = -1;
    std::vector<MorvexWrapperData> results;
};

int seePrepare(const ImportPrepareInfo& info, void* user)
{
    SeenCalls& seen = *static_cast<SeenCalls*>(user);
    ++seen.prepareCalls;
    seen.prepares.push_back(info);
    // The three functions return 11, 12 and 13, so an answer arriving at the library shows which
    // of them produced it.
    return 11;
}

int seeProgress(ImportProgressEntry* entries, int count, int extra, void* user)
{
    SeenCalls& seen = *static_cast<SeenCalls*>(user);
    ++seen.progressCalls;
    // The copy is taken before the loop below writes any cancel, so it holds what the library
    // sent. With null entries and count 0 the range is empty and nothing is read.
    seen.progress.assign(entries, entries + count);
    seen.progressCount = count;
    seen.progressExtra = extra;
    // Entries beyond the end of cancelToSet keep the cancel value they came with, and an empty
    // list changes none.
    for (std::size_t i = 0; i < seen.cancelToSet.size() && i < static_cast<std::size_t>(count); ++i)
        entries[i].cancel = seen.cancelToSet[i];
    return 12;
}

int seeResult(const MorvexWrapperData* items, int count, void* user)
{
    SeenCalls& seen = *static_cast<SeenCalls*>(user);
    ++seen.resultCalls;
    // Null is recorded separately from the count, because a failure can arrive with a count other
    // than 0.
    seen.resultNull = items == nullptr;
    seen.resultCount = count;
    seen.results.clear();
    if (items != nullptr)
        seen.results.assign(items, items + count);
    return 13;
}

bool runSeen(const MorvexWrapperData& item, SampleImportFlags flags, SeenCalls& seen)
{
    // The session calls back only while it runs, so a SeenCalls on the test's stack lives long
    // enough to be the user pointer.
    return RunSampleImport(item, flags, seePrepare, seeProgress, seeResult, &seen);
}

class SampleImportLibraryTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // This comes first because control_ points into the loaded object: once the unload and the
        // close below let go of it, the pointer must not be followed. The script may also hold
        // references to locals of the test body, which has already ended.
        if (control_ != nullptr) {
            control_->script = nullptr;
            control_->calls = 0;
        }
        UnloadSampleImportLibrary();
        // An empty path brings back the default location beside the program.
        setSampleImportLibraryPath("");
        setSampleImportLibraryIncluded(true);
        controlModule_.close();
        // The options test changes these global preferences, so later tests need the defaults
        // back.
        gPreferences = Preferences();
    }

    // Binds the test library and answers its control block.
    fake_import::Control& bindFake()
    {
        setSampleImportLibraryPath(kFakeLibrary);
        LoadSampleImportLibrary();
        EXPECT_NE(sampleImportEntryPoint(), nullptr);
        // Opening a file that is already loaded yields the same object rather than a second copy,
        // so this control block is the one the engine's calls write to.
        EXPECT_TRUE(controlModule_.open(kFakeLibrary)) << controlModule_.error();
        const auto accessor =
            reinterpret_cast<fake_import::ControlAccessor>(controlModule_.symbol(fake_import::kControlAccessorName));
        EXPECT_NE(accessor, nullptr);
        control_ = accessor();
        // Clears what earlier use of the same object may have left, so counts start at 0 and no
        // old script runs.
        control_->calls = 0;
        control_->script = nullptr;
        return *control_;
    }

    platform::module::Module controlModule_;
    fake_import::Control* control_ = nullptr;
};

// --------------------------------------------------------------- without a library

TEST_F(SampleImportLibraryTest, WithoutTheLibraryNothingIsAskedAndFoldersStillAnswer)
{
    zt::TempDir dir;
    // Two ways to have no library: the file does not exist, or it loads but lacks the export. Both
    // must end in the same unbound state.
    for (const std::string& library : {(dir / "missing.so").string(), kNoExportLibrary}) {
        setSampleImportLibraryPath(library);
        LoadSampleImportLibrary();
        EXPECT_EQ(sampleImportEntryPoint(), nullptr) << library;
        EXPECT_FALSE(isMapped(library)) << library << ": a library without the export is let go at once";

        SeenCalls seen;
        MorvexWrapperData item;
        item.sourcePath = "/x.akp";
        EXPECT_FALSE(runSeen(item, SampleImportFlags(), seen)) << library;
        EXPECT_EQ(seen.prepareCalls + seen.progressCalls + seen.resultCalls, 0) << library;

        MorvexWrapperData out;
        // The 77 must be gone by the folder check below, which compares the whole record and
        // expects 254.
        out.typeCode = 77;
        EXPECT_FALSE(posixPath("/s/x.akp").isForeignSamplerFile(out)) << library;
        EXPECT_FALSE(posixPath("/s/x.wav").isForeignSamplerFile(out)) << library;
        // A name without an extension would be put to a bound library; with none bound the answer
        // is no.
        EXPECT_FALSE(posixPath("/s/x").isForeignSamplerFile(out)) << library;

        // Folders are recognised by the path alone, so this works with nothing bound.
        ASSERT_TRUE(posixPath("/s/Disks/").isForeignSamplerFile(out)) << library;
        MorvexWrapperData folder;
        folder.typeCode = 254;
        folder.sourcePath = "/s/Disks/";
        EXPECT_EQ(out, folder) << library;
    }
    EXPECT_EQ(sampleImportLibraryVersion(), "");
}

TEST_F(SampleImportLibraryTest, TheLibraryLivesBesideTheProgram)
{
    EXPECT_EQ(sampleImportLibraryPath(), besideTestProgram("morvex64.so"));
    setSampleImportLibraryPath("/opt/x/other.so");
    EXPECT_EQ(sampleImportLibraryPath(), "/opt/x/other.so");
    setSampleImportLibraryPath("");
    // Setting an empty path restores the default rather than leaving the engine with no path.
    EXPECT_EQ(sampleImportLibraryPath(), besideTestProgram("morvex64.so"));
}

// --------------------------------------------------------------- binding and folders

TEST_F(SampleImportLibraryTest, BindingReadiesAndEmptiesTheConversionsFolder)
{
    // The expected folder is built by hand from the application data folder, and importTempFolder
    // must name the same place.
    const BPath conversions = temporaryConversionsFolder();
    BPath expected = localAppDataFolder();
    expected.append(BPath("Temporary Conversions", true));
    EXPECT_EQ(conversions, expected);
    EXPECT_EQ(importTempFolder(), conversions);
    const fs::path folder(nativeText(conversions));

    // Removing the folder first means that finding it afterwards proves the binding created it.
    fs::remove_all(folder);
    bindFake();
    EXPECT_TRUE(fs::is_directory(folder)) << "created when missing";
    EXPECT_TRUE(fs::is_empty(folder));

    // A second load while bound leaves everything as it is.
    fs::create_directories(folder / "old" / "deeper");
    zt::writeFile(folder / "old" / "deeper" / "a.zqi", std::string("x"));
    zt::writeFile(folder / "b.wav", std::string("y"));
    const auto entry = sampleImportEntryPoint();
    LoadSampleImportLibrary();
    EXPECT_EQ(sampleImportEntryPoint(), entry);
    // A repeated load must not clean the folder, or it would delete converted files while the
    // library is still in use. The unchanged entry point shows that nothing was bound anew.
    EXPECT_TRUE(fs::exists(folder / "b.wav"));

    UnloadSampleImportLibrary();
    EXPECT_EQ(sampleImportEntryPoint(), nullptr);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(folder)) << "unloading empties it, sub-folders included";
    SeenCalls seen;
    // After the unload a session is refused, just as if no library had ever been there.
    EXPECT_FALSE(runSeen(MorvexWrapperData(), SampleImportFlags(), seen));

    // A fresh load empties what was left since.
    zt::writeFile(folder / "c.wav", std::string("z"));
    LoadSampleImportLibrary();
    EXPECT_NE(sampleImportEntryPoint(), nullptr);
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(SampleImportLibraryTest, AProcessWithoutTheLibraryNeitherMapsItNorTouchesTheFolder)
{
    const fs::path folder(nativeText(temporaryConversionsFolder()));
    fs::create_directories(folder);
    // This file is the witness: it survives a load that binds nothing and disappears with the one
    // that binds.
    zt::writeFile(folder / "kept.wav", std::string("x"));
    setSampleImportLibraryPath(kFakeLibrary);
    // The path names a library that would load, so the switch alone keeps it out.
    setSampleImportLibraryIncluded(false);
    LoadSampleImportLibrary();
    EXPECT_EQ(sampleImportEntryPoint(), nullptr);
    EXPECT_FALSE(isMapped(kFakeLibrary));
    EXPECT_TRUE(fs::exists(folder / "kept.wav")) << "a library never bound empties nothing";
    SeenCalls seen;
    MorvexWrapperData item;
    item.sourcePath = "/x.akp";
    EXPECT_FALSE(runSeen(item, SampleImportFlags(), seen));

    // Included again, the next start binds it as usual.
    setSampleImportLibraryIncluded(true);
    LoadSampleImportLibrary();
    EXPECT_NE(sampleImportEntryPoint(), nullptr);
    EXPECT_FALSE(fs::exists(folder / "kept.wav"));
}

// --------------------------------------------------------------- the request and the options

TEST_F(SampleImportLibraryTest, TheRequestCarriesTheItemAtItsOffsets)
{
    fake_import::Control& library = bindFake();
    MorvexWrapperData item;
    // Values with the top bit set, here and in sixthWord, show that the unsigned fields reach the
    // signed record with their bits unchanged: 0xFFFFFFFE is read back as -2.
    item.partition = 0x01020304;
    item.volume = 0xFFFFFFFE;
    item.location = 7;
    item.size = 123456;
    item.typeCode = 210;
    item.sixthWord = 0x80000000;
    item.translate = 1;
    item.container = true;
    item.folder = false;
    item.subFoldersOnly = true;
    item.sourcePath = "/Disks/b\xC3\xA4nk.e4b";    // "bänk"
    // An empty text must reach the library as a null pointer, not as a pointer to an empty string;
    // destSamplePath below is the second such case.
    item.displayName = "";
    item.extraText = "x";
    item.destProgramPath = "/out/programs/";
    item.destSamplePath = "";
    // The last character takes four bytes in UTF-8 and a surrogate pair in UTF-16, so a conversion
    // by single units would spoil it.
    item.listedName = "Piano \xF0\x9F\x8E\xB9"; // with a character beyond the BMP

    SeenCalls seen;
    ASSERT_TRUE(runSeen(item, SampleImportFlags(), seen));
    ASSERT_EQ(library.calls, 1);
    const fake_import::Call& call = library.last;
    EXPECT_EQ(call.ownerWindow, nullptr);
    EXPECT_TRUE(call.hasTitleCallback && call.hasProgressCallback && call.hasResultCallback);

    // From here the record is checked by byte offset, independently of the struct's member names:
    // six 32-bit numbers from 16 to 36, then the translate byte at 40.
    const uint8_t* request = call.requestBytes.data();
    EXPECT_EQ(static_cast<uint32_t>(int32At(request, 16)), 0x01020304u);
    EXPECT_EQ(int32At(request, 20), -2);
    EXPECT_EQ(int32At(request, 24), 7);
    EXPECT_EQ(int32At(request, 28), 123456);
    EXPECT_EQ(int32At(request, 32), 210);
    EXPECT_EQ(static_cast<uint32_t>(int32At(request, 36)), 0x80000000u);
    EXPECT_EQ(request[40], 1);
    // Bytes 41 to 47 only fill the gap up to the pointer at 48, and they must be zero too.
    for (std::size_t i = 41; i < 48; ++i)
        EXPECT_EQ(request[i], 0) << "byte " << i;
    // The flags stand in the order container, folder, subFoldersOnly. With 1, 0, 1 a shift by one
    // place would show.
    EXPECT_EQ(request[80], 1);
    EXPECT_EQ(request[81], 0);
    EXPECT_EQ(request[82], 1);
    for (std::size_t i = 83; i < 88; ++i)
        EXPECT_EQ(request[i], 0) << "byte " << i;

    // The offsets follow the order of the recorded texts: path, name, auxText, DestProgramPath,
    // DestSamplePath, reference. The item's listedName travels as reference.
    const std::size_t textOffsets[] = {0, 8, 48, 56, 64, 72};
    const fake_import::Text expected[] = {
        u"/Disks/b\u00E4nk.e4b", std::nullopt, u"x", u"/out/programs/", std::nullopt, u"Piano \U0001F3B9",
    };
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(call.requestTexts[i], expected[i]) << "text at " << textOffsets[i];
        // The pointer test ties each recorded text to its place in the raw record: bytes 8 to 15
        // are zero because the display name is empty.
        EXPECT_EQ(pointerAt(request, textOffsets[i]), expected[i].has_value()) << "text at " << textOffsets[i];
    }
}

TEST_F(SampleImportLibraryTest, TheOptionsCarryPreferencesFlagsAndFolders)
{
    fake_import::Control& library = bindFake();
    // The first row has everything off and the last everything on. The second sets distKeySW,
    // samplesAsAIF and batch; the third sets exactly the others, so a setting that lands in the
    // place of one from the other group is noticed.
    const struct {
        bool distKeySW, writeAbsPaths, samplesAsAIF, mapBulkSamples;
        SampleImportFlags flags;
    } cases[] = {
        {false, false, false, false, {false, false}},
        {true, false, true, false, {true, false}},
        {false, true, false, true, {false, true}},
        {true, true, true, true, {true, true}},
    };
    const std::u16string appData = QV::GP::toWideString(nativeText(localAppDataFolder()));
    BPath images = documentsFolder();
    images.append(BPath("images", true));
    const std::u16string imagesText = QV::GP::toWideString(nativeText(images));
    // The image folder has to end with a separator when it reaches the library.
    ASSERT_EQ(imagesText.back(), u'/');

    for (const auto& c : cases) {
        gPreferences.importDistKeySW = c.distKeySW;
        gPreferences.importWriteAbsPaths = c.writeAbsPaths;
        gPreferences.importSamplesAsAIF = c.samplesAsAIF;
        gPreferences.importMapBulkSamples = c.mapBulkSamples;
        SeenCalls seen;
        ASSERT_TRUE(runSeen(MorvexWrapperData(), c.flags, seen));
        // The fake starts a fresh record on each call, so this is the session just run and nothing
        // from the row before.
        const fake_import::Call& call = library.last;
        const uint8_t* options = call.optionsBytes.data();

        EXPECT_EQ(int32At(options, 28), c.writeAbsPaths ? 1 : 0);
        EXPECT_EQ(int32At(options, 32), c.mapBulkSamples ? 1 : 0);
        EXPECT_EQ(int32At(options, 40), 36);
        // The values at 40, 44 and 60 are the same in all four rows, so neither preferences nor
        // flags affect them.
        EXPECT_EQ(int32At(options, 44), 96);
        EXPECT_EQ(int32At(options, 48), c.distKeySW ? 1 : 0);
        EXPECT_EQ(int32At(options, 60), 2000);
        EXPECT_EQ(int32At(options, 64), c.flags.batch ? 1 : 0);
        EXPECT_EQ(int32At(options, 68), c.flags.convert ? 1 : 0);
        EXPECT_EQ(int32At(options, 76), c.samplesAsAIF ? 1 : 0);
        EXPECT_EQ(call.logFolder, appData);
        // The log folder and the install folder are the same application data folder.
        EXPECT_EQ(call.installFolder, appData);
        ASSERT_EQ(call.imageFolders.size(), 1u);
        EXPECT_EQ(call.imageFolders[0], imagesText);
        EXPECT_EQ(int32At(options, 128), 1);

        // Every other byte is zero.
        std::set<std::size_t> set;
        // These are the three pointers, eight bytes each. With the ten 32-bit values below, 24 +
        // 40 = 64 bytes are left out of the zero check.
        for (std::size_t at : {8, 88, 120}) {
            for (std::size_t i = 0; i < 8; ++i)
                set.insert(at + i);
        }
        for (std::size_t at : {28, 32, 40, 44, 48, 60, 64, 68, 76, 128}) {
            for (std::size_t i = 0; i < 4; ++i)
                set.insert(at + i);
        }
        // Padding is covered as well. A newly filled option has to be added to the offsets above,
        // or this loop fails.
        for (std::size_t i = 0; i < sizeof(sample_import_abi::CImportOptions); ++i) {
            if (set.count(i) == 0) {
                EXPECT_EQ(options[i], 0) << "byte " << i;
            }
        }
    }
}

// --------------------------------------------------------------- callbacks

TEST_F(SampleImportLibraryTest, TitlesArriveAsUtf8)
{
    fake_import::Control& library = bindFake();
    int32_t answer = 0;
    library.script = [&answer](sample_import_abi::CSamplerObject*, sample_import_abi::CImportOptions*, sample_import_abi::TitleCallback title,
                               sample_import_abi::ProgressCallback, sample_import_abi::ResultCallback, void* user) {
        // These strings live only while the script runs. The checks after the session therefore
        // read the program's own copies.
        std::u16string first = u"caf\u00E9.akp";
        std::u16string second = u"\U0001F3B9 keys";
        // The null in the middle must arrive as an empty name. Dropping it would shift the third
        // name to second place.
        char16_t* names[] = {first.data(), nullptr, second.data()};
        std::u16string heading = u"Akai Program Conversion \u00E9";
        sample_import_abi::CPrepareInfo info{};
        info.names = names;
        info.count = 3;
        info.title = heading.data();
        answer = title(&info, user);
        // No names at all, with a count that no array backs.
        sample_import_abi::CPrepareInfo empty{};
        // The array pointer is null although the count says 5, so the conversion must go by the
        // pointer and deliver no names.
        empty.count = 5;
        title(&empty, user);
        return 0;
    };
    SeenCalls seen;
    ASSERT_TRUE(runSeen(MorvexWrapperData(), SampleImportFlags(), seen));
    // Only the first title call stores its answer, so the 11 belongs to that one.
    EXPECT_EQ(answer, 11) << "the caller's answer goes back to the library";
    ASSERT_EQ(seen.prepares.size(), 2u);
    const ImportPrepareInfo& info = seen.prepares[0];
    ASSERT_EQ(info.names.size(), 3u);
    // Comparing hex shows the exact bytes when an accented letter or a character beyond the BMP
    // goes wrong.
    EXPECT_EQ(zt::toHex(info.names[0]), zt::toHex("caf\xC3\xA9.akp"));
    EXPECT_EQ(info.names[1], "");
    EXPECT_EQ(zt::toHex(info.names[2]), zt::toHex("\xF0\x9F\x8E\xB9 keys"));
    EXPECT_EQ(info.title, "Akai Program Conversion \xC3\xA9");
    EXPECT_TRUE(seen.prepares[1].names.empty());
    EXPECT_EQ(seen.prepares[1].title, "");
}

TEST_F(SampleImportLibraryTest, ProgressKeepsPercentBitsAndSendsCancelBack)
{
    fake_import::Control& library = bindFake();
    std::vector<uint8_t> cancelAfter;
    int32_t answer = 0;
    library.script = [&](sample_import_abi::CSamplerObject*, sample_import_abi::CImportOptions*, sample_import_abi::TitleCallback, sample_import_abi::ProgressCallback progress,
                         sample_import_abi::ResultCallback, void* user) {
        std::u16string text0 = u"Converting \u00E9";
        sample_import_abi::CProgressInfo slots[3]{};
        // The slots cover three cases: a cancel the caller clears, one it sets, and one it leaves
        // at 0.
        slots[0].percent = 0.5f;
        slots[0].text = text0.data();
        slots[0].active = 1;
        slots[0].cancel = 1; // the caller clears this one
        slots[1].percent = -1.0f;
        slots[1].active = 1;
        // This is a signalling NaN. Arithmetic or a trip through another float type would
        // typically set its quiet bit and turn it into 0x7FE00001, so surviving unchanged shows
        // that the bits were copied.
        slots[2].percent = std::bit_cast<float>(0x7FA00001u); // a NaN with a payload
        slots[2].active = 0;
        answer = progress(slots, 3, 7, user);
        // The cancel bytes are read after the callback returns but before the slots go out of
        // scope.
        for (const auto& slot : slots)
            cancelAfter.push_back(slot.cancel);
        return 0;
    };
    SeenCalls seen;
    seen.cancelToSet = {false, true, false};
    ASSERT_TRUE(runSeen(MorvexWrapperData(), SampleImportFlags(), seen));
    EXPECT_EQ(answer, 12) << "the caller's answer goes back to the library";
    EXPECT_EQ(seen.progressCount, 3);
    EXPECT_EQ(seen.progressExtra, 7);
    ASSERT_EQ(seen.progress.size(), 3u);
    EXPECT_EQ(std::bit_cast<uint32_t>(seen.progress[0].percent), std::bit_cast<uint32_t>(0.5f));
    EXPECT_EQ(std::bit_cast<uint32_t>(seen.progress[1].percent), std::bit_cast<uint32_t>(-1.0f));
    // A NaN never equals itself, so the comparison has to be made on the bits.
    EXPECT_EQ(std::bit_cast<uint32_t>(seen.progress[2].percent), 0x7FA00001u);
    EXPECT_EQ(seen.progress[0].text, "Converting \xC3\xA9");
    EXPECT_EQ(seen.progress[1].text, "");
    EXPECT_TRUE(seen.progress[0].active);
    EXPECT_FALSE(seen.progress[2].active);
    // The recorded entry still holds the library's 1, although the caller has since written false
    // into the live one.
    EXPECT_TRUE(seen.progress[0].cancel) << "as the slot held it";
    EXPECT_EQ(cancelAfter, (std::vector<uint8_t>{0, 1, 0})) << "the caller's cancel is in the slots";

    // No slots: the caller gets none, and nothing is written anywhere.
    library.script = [](sample_import_abi::CSamplerObject*, sample_import_abi::CImportOptions*, sample_import_abi::TitleCallback, sample_import_abi::ProgressCallback progress,
                        sample_import_abi::ResultCallback, void* user) { return progress(nullptr, 4, 0, user); };
    SeenCalls none;
    ASSERT_TRUE(runSeen(MorvexWrapperData(), SampleImportFlags(), none));
    EXPECT_EQ(none.progressCalls, 1);
    // The script passes a count of 4 with a null array; the caller is still called once, but with
    // 0.
    EXPECT_EQ(none.progressCount, 0);
}

TEST_F(SampleImportLibraryTest, ResultsConvertFieldByField)
{
    fake_import::Control& library = bindFake();
    library.script = [](sample_import_abi::CSamplerObject*, sample_import_abi::CImportOptions*, sample_import_abi::TitleCallback, sample_import_abi::ProgressCallback,
                        sample_import_abi::ResultCallback result, void* user) {
        std::u16string path = u"/Disks/\u00E9.e4b";
        std::u16string name = u"Program \U0001F3B9";
        std::u16string aux = u"aux";
        std::u16string destination = u"/out/";
        std::u16string samples = u"/out/s/";
        std::u16string reference = u"E:";
        sample_import_abi::CSamplerObject items[2]{};
        items[0].path = path.data();
        items[0].name = name.data();
        // A part of -1 comes back as partition 0xFFFFFFFF, the same 32 bits read as unsigned.
        items[0].part = -1;
        items[0].volume = 2;
        items[0].offset = 3;
        items[0].size = 4;
        items[0].typeCode = 271;
        items[0].spare = 6;
        items[0].translate = 1;
        items[0].auxText = aux.data();
        items[0].DestProgramPath = destination.data();
        items[0].DestSamplePath = samples.data();
        items[0].reference = reference.data();
        // The flag names do not match on the two sides: hasContent becomes container, isContainer
        // becomes folder, and listFlag becomes subFoldersOnly. Setting 1, 0, 1 catches a mapping
        // made by similar names.
        items[0].hasContent = 1;
        items[0].isContainer = 0;
        items[0].listFlag = 1;
        // All texts stay null here and must come out as empty strings; only the type and the
        // folder flag differ from a default record.
        items[1].typeCode = 254; // every text null
        items[1].isContainer = 1;
        return result(items, 2, user);
    };
    SeenCalls seen;
    ASSERT_TRUE(runSeen(MorvexWrapperData(), SampleImportFlags(), seen));
    EXPECT_FALSE(seen.resultNull);
    ASSERT_EQ(seen.resultCount, 2);
    MorvexWrapperData first;
    first.partition = 0xFFFFFFFF;
    first.volume = 2;
    first.location = 3;
    first.size = 4;
    first.typeCode = 271;
    first.sixthWord = 6;
    first.translate = 1;
    first.container = true;
    first.folder = false;
    first.subFoldersOnly = true;
    first.sourcePath = "/Disks/\xC3\xA9.e4b";
    first.displayName = "Program \xF0\x9F\x8E\xB9";
    first.extraText = "aux";
    first.destProgramPath = "/out/";
    first.destSamplePath = "/out/s/";
    first.listedName = "E:";
    EXPECT_EQ(seen.results[0], first);
    MorvexWrapperData second;
    second.typeCode = 254;
    second.folder = true;
    EXPECT_EQ(seen.results[1], second);

    // A failure arrives as null with the library's count; a count that no
    // array backs gives no records.
    const struct {
        bool nullArray;
        int32_t count;
        bool expectNull;
        int expectCount;
    } failures[] = {{true, 5, true, 5}, {true, 0, true, 0}, {false, -3, false, 0}, {false, 0, false, 0}};
    // Null means failure and keeps the library's count, even 5. An array with a count of 0 or -3
    // is an empty listing: the caller gets a count of 0 and still a non-null pointer, so it can
    // tell the two apart.
    for (const auto& f : failures) {
        library.script = [f](sample_import_abi::CSamplerObject*, sample_import_abi::CImportOptions*, sample_import_abi::TitleCallback, sample_import_abi::ProgressCallback,
                             sample_import_abi::ResultCallback result, void* user) {
            // The address is real, but no record may be read from it, since neither count covers
            // one.
            sample_import_abi::CSamplerObject nothing{};
            return result(f.nullArray ? nullptr : &nothing, f.count, user);
        };
        SeenCalls failed;
        ASSERT_TRUE(runSeen(MorvexWrapperData(), SampleImportFlags(), failed));
        EXPECT_EQ(failed.resultCalls, 1);
        EXPECT_EQ(failed.resultNull, f.expectNull) << f.count;
        EXPECT_EQ(failed.resultCount, f.expectCount) << f.count;
        EXPECT_TRUE(failed.results.empty());
    }
}

// --------------------------------------------------------------- foreign sampler files

TEST_F(SampleImportLibraryTest, ForeignSamplerFilesAskTheLibrary)
{
    fake_import::Control& library = bindFake();
    // The script reads this by reference, so each row below can change the answer without a new
    // script.
    int32_t answerType = 0;
    library.script = [&answerType](sample_import_abi::CSamplerObject* request, sample_import_abi::CImportOptions*, sample_import_abi::TitleCallback title,
                        sample_import_abi::ProgressCallback progress, sample_import_abi::ResultCallback result, void* user) {
        sample_import_abi::CPrepareInfo info{};
        // The library may report titles and progress before the result even for a plain question,
        // and the caller has to cope with that.
        title(&info, user);
        sample_import_abi::CProgressInfo slot{};
        progress(&slot, 1, 0, user);
        // The listing answers two items; the first describes the file.
        std::u16string name = u"Bank";
        sample_import_abi::CSamplerObject items[2]{};
        // The request's own path is handed back, so the answer carries the same text the question
        // did.
        items[0].path = request->path;
        items[0].name = name.data();
        items[0].typeCode = answerType;
        items[0].hasContent = 1;
        items[0].isContainer = 1;
        // The second item has a type of its own; finding 999 in the output would mean the wrong
        // item was copied.
        items[1].typeCode = 999;
        return result(items, 2, user);
    };

    // The extension decides whether the library is asked, in either letter case, and a name
    // without one is asked about too. The .wav and .zqi rows offer a known type, yet must answer
    // no without a call.
    const struct {
        const char* path;
        int32_t answerType;
        bool asked;
        bool expected;
    } cases[] = {
        {"/s/x.AKP", 239, true, true},
        {"/s/x.akp", 239, true, true},
        {"/s/noextension", 206, true, true},
        {"/s/x.txt", 0, true, false}, // the library does not know it
        {"/s/x.wav", 198, false, false},
        {"/s/x.zqi", 271, false, false},
    };
    for (const auto& c : cases) {
        answerType = c.answerType;
        library.calls = 0;
        MorvexWrapperData out;
        out.displayName = "untouched";
        EXPECT_EQ(posixPath(c.path).isForeignSamplerFile(out), c.expected) << c.path;
        EXPECT_EQ(library.calls, c.asked ? 1 : 0) << c.path;
        if (!c.asked) {
            continue;
        }
        const fake_import::Call& call = library.last;
        // Only the path is filled in; the other five texts stay null.
        EXPECT_EQ(call.requestTexts[0], QV::GP::toWideString(std::string(c.path))) << c.path;
        for (std::size_t i = 1; i < 6; ++i)
            EXPECT_FALSE(call.requestTexts[i].has_value()) << c.path;
        // Bytes 16 to 40 hold the numbers and the translate byte. All zero means a listing, so the
        // question converts nothing.
        for (std::size_t i = 16; i < 41; ++i)
            EXPECT_EQ(call.requestBytes[i], 0) << c.path << " byte " << i;
        for (std::size_t i = 80; i < 83; ++i)
            EXPECT_EQ(call.requestBytes[i], 0) << c.path << " byte " << i;
        EXPECT_EQ(int32At(call.optionsBytes.data(), 64), 0);
        EXPECT_EQ(int32At(call.optionsBytes.data(), 68), 0);
        // The record is filled even when the answer is no: x.txt returns false, yet the output
        // holds type 0 and the name "Bank". Callers must go by the return value.
        EXPECT_EQ(out.typeCode, static_cast<uint32_t>(c.answerType)) << c.path << ": the first item is copied";
        EXPECT_EQ(out.displayName, "Bank") << c.path;
        EXPECT_EQ(out.sourcePath, c.path) << c.path;
        EXPECT_TRUE(out.container && out.folder) << c.path;
    }

    // Folders and foreign paths answer without asking.
    library.calls = 0;
    MorvexWrapperData out;
    ASSERT_TRUE(posixPath("/s/Disks/").isForeignSamplerFile(out));
    EXPECT_EQ(out.typeCode, 254u);
    EXPECT_EQ(out.sourcePath, "/s/Disks/");
    // An empty path is treated as a folder, with type 254 and no source text.
    ASSERT_TRUE(BPath().isForeignSamplerFile(out));
    EXPECT_EQ(out.typeCode, 254u);
    EXPECT_EQ(out.sourcePath, "");
    MorvexWrapperData own;
    own.typeCode = 210;
    own.sourcePath = "/Disks/bank.e4b";
    own.displayName = "Preset 1";
    own.folder = true;
    BPath foreign;
    foreign.setForeignPath(own);
    ASSERT_TRUE(foreign.isForeignSamplerFile(out));
    // A path that already holds a foreign item hands out its own record, unchanged in every field.
    EXPECT_EQ(out, own);
    EXPECT_EQ(library.calls, 0);

    // A library that reports failure answers no.
    library.script = [](sample_import_abi::CSamplerObject*, sample_import_abi::CImportOptions*, sample_import_abi::TitleCallback, sample_import_abi::ProgressCallback,
                        sample_import_abi::ResultCallback result, void* user) { return result(nullptr, 0, user); };
    EXPECT_FALSE(posixPath("/s/x.sf2").isForeignSamplerFile(out));
    // The count was set to 0 before the folder checks, so this single call belongs to the .sf2
    // question.
    EXPECT_EQ(library.calls, 1);
}

// Takes each source through relative form, back to absolute form and through storage, expecting
// the original text at the end.
TEST(ForeignSourcePathTest, NativeSourcesKeepTheirFormThroughRelativeRewrites)
{
    // Sources the library names on this system are native paths; stored
    // items from elsewhere keep Windows texts.
    const struct {
        const char* source;
        const char* base;
        int baseStyle;
        const char* relative;
    } cases[] = {
        {"/Disks/bank.e4b", "/", BPath::kPosix, "Disks/bank.e4b"},
        {"/Disks/bank.e4b", "/Disks/", BPath::kPosix, "bank.e4b"},
        {"/Disks/bank.e4b", "/Other/", BPath::kPosix, "../Disks/bank.e4b"},
        {"C:\\Disks\\bank.e4b", "C:\\", BPath::kWindows, "Disks\\bank.e4b"},
        {"C:\\Disks\\bank.e4b", "C:\\Disks\\", BPath::kWindows, "bank.e4b"},
    };
    for (const auto& c : cases) {
        MorvexWrapperData data;
        data.typeCode = 210;
        data.sourcePath = c.source;
        BPath path;
        path.setForeignPath(data);
        const BPath base = pathFromText(c.base, c.baseStyle);
        // The expected text keeps the separator style of its source. For /Disks/bank.e4b seen from
        // /Other/, the result climbs one level: ../Disks/bank.e4b.
        path.makeRelativeTo(base);
        EXPECT_EQ(path.implementation()->descriptor()->sourcePath, c.relative) << c.source << " in " << c.base;
        path.resolveAgainst(base);
        // Joining /Other/ and ../Disks/bank.e4b involves a step up, and only the normalised text
        // is required to equal the source.
        path.normalise();
        EXPECT_EQ(path.implementation()->descriptor()->sourcePath, c.source) << c.source << " in " << c.base;

        // The stored form carries the text unchanged.
        const BString stored = path.toStoredString();
        ASSERT_FALSE(stored.isNull());
        const auto back = parseStoredWrapper(stored.text());
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->descriptor()->sourcePath, c.source);
    }
}

TEST(ForeignSamplerExtensionTest, TheListedExtensions)
{
    // The list holds upper-case extensions without a dot, some of them a single letter.
    for (const char* listed : {"50K", "AKP", "E3", "E3X", "EXS", "GIG", "P", "S", "SF2", "SFZ", "TQK1", "TXT", "X0W"})
        EXPECT_TRUE(isForeignSamplerExtension(listed)) << listed;
    // The match is exact: "akp" fails on letter case, and "E", "SF", "TQK" and "50" fail although
    // longer listed entries begin with them. A caller must convert to upper case before asking.
    for (const char* other : {"akp", "WAV", "AIF", "ZQI", "", "E", "SF", "X0X", "TQK", "50"})
        EXPECT_FALSE(isForeignSamplerExtension(other)) << other;
}

} // namespace
