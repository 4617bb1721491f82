// morvex64.so as the program gets it: loaded at run time, resolved by name,
// and driven through the program's own binding.
#include "engine/import/sample_import_library.h"
#include "engine/import/sample_import_session.h"

#include "platform/module/module.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace abi = super_private_interface_to_sample_import_lib;
namespace fs = std::filesystem;

// Starts from the running test's own executable, so the result does not depend on the working
// directory. The path is normalized in text only, without looking at the disk.
std::string libraryPath()
{
    return (fs::read_symlink("/proc/self/exe").parent_path() / MORVEX64_RELATIVE_FOLDER / "morvex64.so")
        .lexically_normal()
        .string();
}

// A final newline adds no empty line, and a last line without one is kept.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

TEST(Morvex64Library, ExportsOnlyItsEntryAndItsDialogsAndNeedsOnlyTheRuntimes)
{
    // Checked before the tools are, so a missing library fails the test even on a machine where
    // the rest would be skipped.
    ASSERT_TRUE(fs::exists(libraryPath())) << libraryPath();
    if (!zt::haveProgram("nm") || !zt::haveProgram("readelf"))
        GTEST_SKIP() << "binutils (nm, readelf) is not installed";

    // Lists the dynamic symbols the library defines itself, one per line as address, type and
    // name.
    const zt::CommandResult symbols = zt::runCommand("nm -D --defined-only '" + libraryPath() + "'");
    ASSERT_EQ(symbols.exitCode, 0);
    std::vector<std::string> functions;
    for (const std::string& line : lines(symbols.output)) {
        std::istringstream fields(line);
        std::string address, type, name;
        fields >> address >> type >> name;
        // T is a global function, W a weak symbol and i an indirect function. Leaked template
        // instances would typically show up as W, so weak symbols have to count as exports too.
        if (type == "T" || type == "W" || type == "i")
            functions.push_back(name);
    }
    std::sort(functions.begin(), functions.end());
    EXPECT_EQ(functions, (std::vector<std::string> { "GetSamplerObject", "SetSessionDialogs" })) << symbols.output;

    const zt::CommandResult dynamic = zt::runCommand("readelf -d '" + libraryPath() + "'");
    ASSERT_EQ(dynamic.exitCode, 0);
    // The C and C++ runtime; the sanitizer runtimes only in a sanitizer build.
    const std::set<std::string> allowed = { "libc.so.6",   "libm.so.6",    "libstdc++.so.6", "libgcc_s.so.1",
                                            "ld-linux-x86-64.so.2", "libasan.so.8", "libubsan.so.1",
                                            "libtsan.so.2", "libclang_rt.asan-x86_64.so" };
    int needed = 0;
    for (const std::string& line : lines(dynamic.output)) {
        // A dependency line ends like "(NEEDED) Shared library: [libm.so.6]"; the name is cut from
        // between the brackets.
        const auto open = line.find("(NEEDED)");
        if (open == std::string::npos)
            continue;
        ++needed;
        const std::string library = line.substr(line.find('[') + 1, line.find(']') - line.find('[') - 1);
        EXPECT_TRUE(allowed.count(library) == 1) << "needs " << library;
    }
    // Guards against a change in readelf's output: if no line matched, the loop above would have
    // checked nothing and still passed.
    EXPECT_GT(needed, 0);
}

// What the program's result function saw.
struct Listing {
    int calls = 0;
    std::vector<std::string> names;
    std::vector<uint32_t> types;
};

// Counts the call even when it brings no items, so the test can tell one call with the full list
// from several partial ones.
int keepNames(const MorvexWrapperData* items, int count, void* user)
{
    Listing& listing = *static_cast<Listing*>(user);
    ++listing.calls;
    for (int i = 0; items != nullptr && i < count; ++i) {
        listing.names.push_back(items[i].displayName);
        listing.types.push_back(items[i].typeCode);
    }
    return 0;
}

int32_t countResults(abi::CSamplerObject*, int32_t count, void* user)
{
    *static_cast<int32_t*>(user) = count;
    return 0;
}

TEST(Morvex64Library, ListsAFolderForTheProgram)
{
    zt::TempDir dir;
    fs::create_directories(dir / "Bänke");
    zt::writeFile(dir / "Grand Piano.sf2", std::string());
    zt::writeFile(dir / "notes.txt.bak", std::string("x"));

    // The export itself, resolved by name: a folder listing answers 2.
    platform::module::Module module;
    ASSERT_TRUE(module.open(libraryPath())) << module.error();
    const auto entry = reinterpret_cast<abi::GetSamplerObjectFunction>(module.symbol(abi::kGetSamplerObjectName));
    ASSERT_NE(entry, nullptr);
    // Widens the path byte by byte, which gives correct UTF-16 for an ASCII path. The cast through
    // unsigned char keeps the sign of a high byte from spreading into the upper half.
    std::u16string folder;
    for (const char c : dir.path().string())
        folder.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    abi::CSamplerObject request {};
    // The request points into folder's buffer, so folder must stay alive and unchanged during the
    // call.
    request.path = folder.data();
    request.typeCode = 254;
    abi::CImportOptions options {};
    // Starts at -1, so a callback that never ran can't be mistaken for an empty listing.
    int32_t count = -1;
    EXPECT_EQ(entry(nullptr, &request, &options, nullptr, nullptr, countResults, &count), 2);
    // The subfolder and the .sf2 file are counted; notes.txt.bak is not, though it lies in the
    // same folder.
    EXPECT_EQ(count, 2);

    // The program's binding: names arrive in UTF-8.
    setSampleImportLibraryPath(libraryPath());
    LoadSampleImportLibrary();
    ASSERT_NE(sampleImportEntryPoint(), nullptr);
    MorvexWrapperData item;
    item.sourcePath = dir.path().string();
    item.typeCode = 254;
    Listing listing;
    EXPECT_TRUE(RunSampleImport(item, SampleImportFlags(), nullptr, nullptr, keepNames, &listing));
    EXPECT_EQ(listing.calls, 1);
    std::vector<std::string> names = listing.names;
    // Sorted because the test does not depend on the order in which the folder's entries arrive.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> { "Bänke", "Grand Piano.sf2" }));
    // The binding is shared by the tests of this process, so the library is unloaded and its path
    // cleared for the next one.
    UnloadSampleImportLibrary();
    setSampleImportLibraryPath("");
}

// The library's file version: readelf finds it in the note the library
// carries, and the program's binding reads the same text while the library
// is loaded, and none after.
TEST(Morvex64Library, CarriesItsFileVersionForTheAboutDialog)
{
    ASSERT_TRUE(fs::exists(libraryPath())) << libraryPath();
    // Without readelf the note is not checked, but the check through the binding below still runs.
    if (zt::haveProgram("readelf")) {
        const zt::CommandResult notes = zt::runCommand("readelf -n '" + libraryPath() + "'");
        ASSERT_EQ(notes.exitCode, 0);
        std::string bytes;
        // Spells the version as readelf prints note data: "1.2" becomes "31 2e 32 ", and the "00"
        // added in the search is the closing zero byte. Taking each character as unsigned keeps a
        // high byte at two digits, which with the space and the terminator fill the four
        // characters of hex.
        for (const unsigned char c : std::string(MORVEX64_FILE_VERSION)) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02x ", c);
            bytes += hex;
        }
        // The search for the data starts at this note's name, so an equal byte sequence in an
        // earlier note can't satisfy it.
        const std::size_t note = notes.output.find("Morvex");
        ASSERT_NE(note, std::string::npos) << notes.output;
        EXPECT_NE(notes.output.find("description data: " + bytes + "00", note), std::string::npos) << notes.output;
    }
    EXPECT_EQ(sampleImportLibraryVersion(), "");
    setSampleImportLibraryPath(libraryPath());
    LoadSampleImportLibrary();
    ASSERT_NE(sampleImportEntryPoint(), nullptr);
    EXPECT_EQ(sampleImportLibraryVersion(), MORVEX64_FILE_VERSION);
    // Needed beside the comparison above, which two empty texts would also pass.
    EXPECT_FALSE(sampleImportLibraryVersion().empty());
    UnloadSampleImportLibrary();
    EXPECT_EQ(sampleImportLibraryVersion(), "");
    setSampleImportLibraryPath("");
}

// What the program's dialogs were asked.
struct AskedQuestion {
    std::u16string text, caption;
    int32_t buttons = -1, icon = -1;
};

// One record serves all three callbacks, which receive it as their user pointer: the question is
// noted in asked, the cancel in cancelRequested and the instruments in written.
struct CancelledConversion {
    int32_t answer = 0; // what the program's message box answers
    std::vector<AskedQuestion> asked;
    bool cancelRequested = false;
    std::vector<std::string> written;
};

int32_t askProgram(void*, const char16_t* text, const char16_t* caption, int32_t buttons, int32_t icon, void* user)
{
    auto& run = *static_cast<CancelledConversion*>(user);
    // Null texts are stored as empty ones. The new entry in asked is also what stops cancelOnce
    // from cancelling again.
    run.asked.push_back({text ? text : u"", caption ? caption : u"", buttons, icon});
    return run.answer;
}

// The user's Cancel in the progress window, until the question comes (a
// cancel given with the slots' first report is cleared by the first step).
int cancelOnce(ImportProgressEntry* entries, int count, int, void* user)
{
    auto& run = *static_cast<CancelledConversion*>(user);
    // Repeats the cancel on each report until a question has been recorded. With the dialogs taken
    // back none ever is, so the cancel is set on every report that carries entries.
    if (entries && count > 0 && run.asked.empty()) {
        entries[0].cancel = true;
        run.cancelRequested = true;
    }
    return 1;
}

int keepWritten(const MorvexWrapperData* items, int count, void* user)
{
    // Counts instruments (type 271) and passes over other results, so written tells whether the
    // conversion got as far as its instrument.
    for (int i = 0; items && i < count; ++i)
        if (items[i].typeCode == 271)
            static_cast<CancelledConversion*>(user)->written.push_back(items[i].sourcePath);
    return 1;
}

// The program's dialogs handed to its binding before the library loads: a
// Cancel during a conversion asks the library's question through them, a
// Yes stops the conversion and a No lets it write its instrument. Once the
// dialogs are taken back, the library asks nobody and the cancel stands.
TEST(Morvex64Library, AsksTheCancelQuestionThroughTheProgramsDialogs)
{
    zt::TempDir dir;
    // The lead.wav it names is not created, so the No case also shows that the instrument is
    // written without its sample.
    zt::writeFile(dir / "lead.sfz", std::string("<region> sample=lead.wav key=60\n<region> sample=lead.wav key=62\n"));
    struct Case {
        const char* name;
        bool installed;
        int32_t answer;
        std::size_t asked, written;
    };
    // Answer 1 is Yes and 2 is No. In the last case the 2 is never asked for: no question comes,
    // and nothing is written because the cancel stands.
    for (const Case& c : {Case{"Yes", true, 1, 1, 0}, Case{"No", true, 2, 1, 1}, Case{"taken back", false, 2, 0, 0}}) {
        SCOPED_TRACE(c.name);
        CancelledConversion run;
        run.answer = c.answer;
        abi::CSessionDialogs dialogs {};
        dialogs.showMessage = askProgram;
        dialogs.userData = &run;
        setSampleImportDialogs(&dialogs);
        // Setting the dialogs first and then taking them back tests the removal itself, not just a
        // binding that never had any.
        if (!c.installed)
            setSampleImportDialogs(nullptr);
        setSampleImportLibraryPath(libraryPath());
        LoadSampleImportLibrary();
        ASSERT_NE(sampleImportEntryPoint(), nullptr);
        BPath source;
        source.setText((dir / "lead.sfz").string(), BPath::kNativeStyle);
        MorvexWrapperData item;
        // Asks the path to recognize the file with item at hand; the lines below set only the
        // translate switch and the two target folders.
        ASSERT_TRUE(source.isForeignSamplerFile(item));
        // Each case writes into its own folder, so an instrument from one can't affect the next.
        const fs::path out = dir / c.name;
        fs::create_directories(out);
        item.translate = 1;
        item.destProgramPath = out.string();
        item.destSamplePath = out.string();
        SampleImportFlags flags;
        flags.batch = true;
        EXPECT_TRUE(RunSampleImport(item, flags, nullptr, cancelOnce, keepWritten, &run));
        UnloadSampleImportLibrary();
        // Taken back before run and dialogs go out of scope at the end of the pass, since the
        // dialogs carry a pointer to run.
        setSampleImportDialogs(nullptr);
        setSampleImportLibraryPath("");
        // Shows that the progress callback really cancelled; without this the last case could pass
        // simply because nothing happened.
        EXPECT_TRUE(run.cancelRequested);
        // Stops here on a wrong count, so the checks below can't read a question that was never
        // recorded.
        ASSERT_EQ(run.asked.size(), c.asked);
        if (c.asked > 0) {
            EXPECT_EQ(run.asked[0].text, u"Do you want to cancel this operation?");
            EXPECT_EQ(run.asked[0].caption, u"Zantrel Conversion Cancel");
            EXPECT_EQ(run.asked[0].buttons, 1) << "Yes and No";
            EXPECT_EQ(run.asked[0].icon, 2) << "the question icon";
        }
        EXPECT_EQ(run.written.size(), c.written);
    }
}

} // namespace
