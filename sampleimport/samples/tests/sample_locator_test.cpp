/*
 * Runs the sample locator over a temporary folder tree and checks what one call leaves behind: the
 * answer code, the result path, the reference it may replace, the search list, the log, the
 * dialogs and the recorded pauses. The fixture resets process-wide state before and after each
 * test, since the session, registry store, mount table and sleep hook outlive a test. The answers
 * seen here are 2 for a usable sample, 3 for one found nowhere and 1 for one found but not
 * convertible. The conversion tests build on the same fixture, write a source file, let the
 * locator convert it and read the output back by other means.
 */
#include "sampleimport/samples/sample_locator.h"

#include "sampleimport/samples/search_list.h"
#include "sampleimport/session/session_entry.h"
#include "sampleimport/support/device_access.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/settings_file.h"
#include "sampleimport/support/tests/file_test_helpers.h"
#include "sampleimport/support/tests/scripted_presenter.h"

#include "platform/registry/registry_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace morvex {
namespace {

namespace fs = std::filesystem;
using Options = super_private_interface_to_sample_import_lib::CImportOptions;
using test::u16;
using test::utf8;

// A function-local static, so that the plain function handed to the locator and the tests reach
// the same list. It lives as long as the process, which is why the fixture empties it for each
// test.
std::vector<int32_t>& pauses()
{
    static std::vector<int32_t> recorded;
    return recorded;
}

// Stands in for the real sleep: it returns at once and notes the length, so a pause of 1000 ms
// costs no time and can still be checked.
void recordPause(int32_t milliseconds)
{
    pauses().push_back(milliseconds);
}

// A tiny WAV image: 16-bit mono, the given frames.
std::string wavImage(const std::vector<int16_t>& frames)
{
    // Writes the lowest n bytes of v, low byte first, whatever the byte order of the host:
    // le(44100, 4) gives 44 AC 00 00.
    auto le = [](uint32_t v, int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += static_cast<char>((v >> (8 * i)) & 0xFF);
        return s;
    };
    // The RIFF size counts all that follows its own field: 4 bytes of "WAVE", 24 of the fmt chunk
    // and 8 of the data head make 36, plus the samples. Three frames give 6 data bytes, a RIFF
    // size of 42 and a file of 50 bytes. The data size field lies at byte 40, where
    // ClaimedSizesStayInsideTheFile overwrites it.
    const uint32_t bytes = static_cast<uint32_t>(frames.size() * 2);
    std::string out = "RIFF" + le(36 + bytes, 4) + "WAVE" + "fmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(44100, 4) +
                      le(88200, 4) + le(2, 2) + le(16, 2) + "data" + le(bytes, 4);
    // Going through uint16_t keeps the two's-complement bits of negative frames: -2 is written as
    // FE FF.
    for (int16_t f : frames)
        out += le(static_cast<uint16_t>(f), 2);
    return out;
}

// Each test: a fresh search list and session state, no registry folders, a
// log of its own, a scripted presenter and no real pause.
class SampleLocator : public ::testing::Test {
protected:
    // The set-up stands in the constructor and not in SetUp, because the conversion fixture
    // overrides SetUp without calling the base. The members are built before this body runs, so
    // dir_ can already be used.
    SampleLocator()
    {
        ResetSessionForTests();
        ResetSettingsForTests();
        clearRegistry();
        SetAppPathOverride(u16(dir_ / "app" / "zantrel"));
        fs::create_directories(dir_ / "app");
        fs::create_directories(out());
        OpenSessionLog(u"sample locator", u16(dir_ / "logs"));
        // The hook that was installed before is kept, and the destructor puts it back.
        previousSleep_ = SetLocatorSleep(&recordPause);
        pauses().clear();
        // Names a file that is not created, so a test has no mounts unless it writes a table of
        // its own, as the optical test does.
        SetMountTableForTests(u16(dir_ / "no-mounts"));
    }
    // Runs before the members are destroyed, so the temporary folder is still there while the
    // session, settings and registry are reset.
    ~SampleLocator() override
    {
        SetLocatorSleep(previousSleep_);
        SetMountTableForTests(u"");
        SetCdDeviceFolders(u"", u"");
        SetAppPathOverride(u"");
        ResetSettingsForTests();
        ResetSessionForTests();
        clearRegistry();
    }

    // The store is closed before its file is removed, so no open database is left on a deleted
    // file. Removing a file that does not exist is no error, so the first test needs no special
    // case. XDG_CONFIG_HOME must be set, since a path cannot be built from a null pointer.
    static void clearRegistry()
    {
        platform::registry::closeStore();
        fs::remove(fs::path(std::getenv("XDG_CONFIG_HOME")) / "Quorvane" / "registry-user.sqlite");
    }

    fs::path out() const { return dir_ / "out"; }
    // Creates the parent folders as needed and returns the full path in the form the locator
    // takes. Without bytes it writes a valid WAV of three frames.
    std::u16string file(const std::string& relative, const std::string& bytes = wavImage({ 1, 2, 3 }))
    {
        fs::create_directories((dir_ / relative).parent_path());
        zt::writeFile(dir_ / relative, bytes);
        return u16(dir_ / relative);
    }
    // Builds the name without creating anything, so it also serves for references that must not
    // exist.
    std::u16string path(const std::string& relative) const { return u16(dir_ / relative); }
    std::string log() const { return test::readText(utf8(SessionLogPath())); }

    // One call for an instrument "<dir>/src/Inst.xxx"; `reference` is
    // replaced as the locator does.
    int32_t locate(int32_t sourceType, std::u16string& reference, std::u16string& result, int32_t sampleType = 198,
                   StringVector* list = nullptr, int32_t number = 1)
    {
        // Without a list of its own a call uses list_, which keeps growing through the test, so
        // what one call finds can help the next. A test that needs independent searches must pass
        // another list.
        return LocateAndConvertSample(nullptr, reference, result, u"Target", number, u16(out()),
                                      u16(dir_ / "src") + u"/", u16(dir_ / "src" / "Inst.xxx"), sourceType, 271,
                                      &options_, list != nullptr ? *list : list_, sampleType);
    }
    // Host search folders handed in the options.
    void searchFolders(const std::vector<std::string>& folders)
    {
        // The options hold raw pointers into hostFolders_ and pointers_, so both vectors must stay
        // unchanged until the locator has been called.
        hostFolders_.clear();
        for (const std::string& folder : folders)
            hostFolders_.push_back(u16(dir_ / folder));
        // Pointers are taken in a second loop, after the last folder is appended: a growing vector
        // moves its strings, and a short string keeps its text inside itself, so a pointer taken
        // earlier could dangle.
        pointers_.clear();
        for (std::u16string& folder : hostFolders_)
            pointers_.push_back(folder.data());
        options_.searchFolders = pointers_.data();
        options_.searchFolderCount = static_cast<int32_t>(pointers_.size());
    }

    test::FreshSessionLog freshLog_;
    // Must be declared before dir_, which is initialised from it; members are built in the order
    // of their declaration.
    zt::TempDir tempDir_;
    fs::path dir_ = tempDir_.path();
    test::ScriptedPresenter presenter_;
    Options options_ {};
    StringVector list_;
    std::vector<std::u16string> hostFolders_;
    std::vector<char16_t*> pointers_;
    LocatorSleep previousSleep_ = nullptr;
};

// One table over one tree: where each kind of source looks, and what it
// answers when the sample is nowhere.
TEST_F(SampleLocator, WhereEachSourceLooks)
{
    // The instrument is "src/Inst.xxx", so the folders that belong to it are "src/Inst" and
    // "src/Inst Samples", while "src/Samples" is shared by whatever lies in "src".
    file("src/given.wav");
    file("src/beside.wav");
    file("lib/searched.wav");
    file("src/Inst/named.wav");
    file("src/Inst Samples/named2.wav");
    file("src/Samples/pooled.wav");
    fs::create_directories(dir_ / "src" / "folder.wav"); // a folder is no sample
    file("src/Samples/folder.wav");
    // Two files without an extension, so the first bytes must decide: the one that starts with
    // RIFF is accepted where it lies, the one that starts with JUNK is passed over in favour of
    // its namesake in "lib".
    file("src/riffhead", wavImage({ 4 }));
    file("src/junkhead", "JUNK and more bytes");
    file("lib/junkhead", wavImage({ 5 }));
    searchFolders({ "lib" });

    // The order of the rows matters, because all of them share list_ and one log. The search
    // folders join the list in the first row, and a reference that is expected without a "found
    // in" line must come before a row that logs the same reference, as with "src/given.wav" from
    // 345 and then from 232.
    const struct {
        int32_t source;
        std::u16string reference;
        std::u16string result; // empty: none
        int32_t answer;
        bool logged; // "found in" written
    } cases[] = {
        // First, while the list is empty: the search folders are collected.
        { 345, path("gone/searched.wav"), path("lib/searched.wav"), 2, false },
        { 345, path("src/given.wav"), path("src/given.wav"), 2, false },
        { 225, path("gone/beside.wav"), path("src/beside.wav"), 2, false },
        { 225, path("gone/searched.wav"), path("gone/searched.wav"), 2, false }, // not a search-folder source
        { 239, path("gone/named.wav"), path("src/Inst/named.wav"), 2, false },
        { 239, path("gone/named2.wav"), path("src/Inst Samples/named2.wav"), 2, false },
        { 225, path("gone/pooled.wav"), path("src/Samples/pooled.wav"), 2, false },
        { 345, path("src/folder.wav"), path("src/Samples/folder.wav"), 2, false },
        { 225, path("src/riffhead"), path("src/riffhead"), 2, false },
        { 345, path("src/junkhead"), path("lib/junkhead"), 2, false },
        { 239, path("gone/nowhere.wav"), path("gone/nowhere.wav"), 2, false }, // kept quietly
        { 232, path("src/given.wav"), path("src/given.wav"), 2, true },         // used in place
        { 232, path("gone/searched.wav"), path("lib/searched.wav"), 2, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(c.reference) + " from " + std::to_string(c.source));
        // A copy, because the locator may replace the reference while the row's own value is still
        // needed for the comparisons below.
        std::u16string reference = c.reference;
        std::u16string result;
        EXPECT_EQ(locate(c.source, reference, result), c.answer);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(reference, c.logged ? c.result : c.reference) << "replaced only once found and logged";
        // The whole log so far is searched, not just the lines of this call. The line end in the
        // first check makes sure that the path ends there and is not the beginning of a longer
        // one.
        if (c.logged)
            EXPECT_NE(log().find(utf8(c.reference) + " found in " + utf8(c.result) + "\r\n"), std::string::npos);
        else
            EXPECT_EQ(log().find(utf8(c.reference) + " found in "), std::string::npos);
    }
    EXPECT_TRUE(presenter_.fileDialogs.empty());
    EXPECT_NE(log().find(utf8(path("src/given.wav")) + " found in " + utf8(path("src/given.wav")) + "\r\n"),
              std::string::npos)
        << "a reference that existed names its path twice";
    // An iterator over an empty folder equals the end iterator, so this holds just when nothing
    // was written to the output folder.
    EXPECT_EQ(fs::directory_iterator(out()), fs::directory_iterator()) << "nothing was converted";
}

// Libraries made on other machines name their samples in other case and
// with backslashes: what the instrument is given to play is the file's
// name on disk, which the program opens as written.
TEST_F(SampleLocator, ASampleNamedInOtherCaseIsAnsweredByItsNameOnDisk)
{
    file("src/My Samples/piano c4.wav");
    file("src/Inst/Organ.wav");
    file("lib/Strings/Cello A2.wav");
    // The folder is given as "lib/strings" while the disk has "lib/Strings", so the case must be
    // mended in the search folder as well as in the file name.
    searchFolders({ "lib/strings" });
    // The references differ from the disk in a folder name, a file name, the extension or the
    // separators, and each source reaches its file by a different way. The results are spelled
    // exactly as the files were created above.
    const struct {
        int32_t source;
        std::u16string reference;
        std::u16string result;
    } cases[] = {
        { 345, path("src/my samples/PIANO C4.wav"), path("src/My Samples/piano c4.wav") }, // used as given
        { 345, path("src") + u"\\MY SAMPLES\\Piano C4.WAV", path("src/My Samples/piano c4.wav") },
        { 239, path("gone/ORGAN.wav"), path("src/Inst/Organ.wav") },                       // kept quietly
        { 232, path("src/my samples/piano C4.wav"), path("src/My Samples/piano c4.wav") }, // found and logged
        { 232, path("gone/cello a2.WAV"), path("lib/Strings/Cello A2.wav") },              // in a search folder
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(c.reference) + " from " + std::to_string(c.source));
        std::u16string reference = c.reference;
        std::u16string result;
        EXPECT_EQ(locate(c.source, reference, result), 2);
        EXPECT_EQ(result, c.result);
        // On a file system that tells case apart this fails for an answer that merely matches
        // without regard to case.
        EXPECT_TRUE(fs::is_regular_file(fs::path(utf8(result)))) << "the program opens the answer as written";
    }
    EXPECT_TRUE(presenter_.fileDialogs.empty());
}

// The search list is filled once per process, and every found sample's
// folder joins it, so later references find what earlier ones found.
TEST_F(SampleLocator, SearchFoldersAreCollectedOnceAndGrow)
{
    file("lib/a.wav");
    file("other/b.wav");
    file("other/c.wav");
    searchFolders({ "lib" });
    std::u16string reference = path("gone/a.wav");
    std::u16string result;
    ASSERT_EQ(locate(345, reference, result), 2);
    EXPECT_EQ(result, path("lib/a.wav"));
    // The first entry is the folder as the options gave it, the second the folder of the found
    // sample with its closing slash. The two spellings are not merged.
    EXPECT_EQ(list_, (StringVector { path("lib"), path("lib") + u"/" }));
    // The first and the last occurrence being the same means that the text was not written twice.
    EXPECT_EQ(log().find("In checking SearchDB"), log().rfind("In checking SearchDB"));

    // Another list, empty: the folders are not collected a second time.
    StringVector fresh;
    // The missing sample needs a new reference text, but list_ is left out of this call: the fresh
    // list does not know "lib", and the options are not read again although they still name it.
    reference = path("gone/a.wav");
    EXPECT_EQ(locate(345, reference, result, 198, &fresh), 2);
    EXPECT_EQ(result, path("gone/a.wav")) << "not found: kept quietly";
    // The folder of the reference joins the list even though the sample was not found and the
    // folder does not exist.
    EXPECT_EQ(fresh, (StringVector { path("gone") + u"/" }));
    EXPECT_EQ(log().find("In checking SearchDB"), log().rfind("In checking SearchDB"));

    // A sample found by the user's dialog adds its folder: the next search
    // looks there.
    presenter_.files = { path("other/b.wav") };
    // Source 232 is used here because it asks the user when a search fails; 345 would keep the
    // missing path quietly.
    reference = path("gone/b.wav");
    ASSERT_EQ(locate(232, reference, result), 2);
    EXPECT_EQ(result, path("other/b.wav"));
    reference = path("gone/c.wav");
    ASSERT_EQ(locate(232, reference, result), 2);
    EXPECT_EQ(result, path("other/c.wav"));
    // "c.wav" lies beside "b.wav", so the folder added by the first dialog was enough and no
    // second one was shown.
    EXPECT_EQ(presenter_.fileDialogs.size(), 1u);
}

TEST_F(SampleLocator, TheDialogAsksForWhatIsFoundNowhere)
{
    // The folder "picked" is in no search list and not near the instrument, so the file can be
    // reached through the dialog alone.
    file("picked/elsewhere.wav");
    std::u16string reference = path("gone/lost.wav");
    // A marker text: on answer 3 the locator must leave the result as the caller had it.
    std::u16string result = u"untouched";
    EXPECT_EQ(locate(232, reference, result), 3);
    EXPECT_EQ(reference, path("gone/lost.wav"));
    EXPECT_EQ(result, u"untouched");
    ASSERT_EQ(presenter_.fileDialogs.size(), 1u);
    // The title and the name fields carry the bare file name without its folder, and the first
    // filter is made from the extension of the reference, in capitals for its label.
    EXPECT_EQ(presenter_.fileDialogs[0],
              u"Locate lost.wav|lost.wav|This Sample|lost.wav|.WAV Files|*.wav|All Files (*.*)|*.*|");
    EXPECT_EQ(presenter_.beeps, (std::vector<MessageIcon> { MessageIcon::warning }));
    EXPECT_EQ(pauses(), (std::vector<int32_t> { 1000 }));
    EXPECT_NE(log().find(utf8(path("gone/lost.wav")) + " not found!\r\n"), std::string::npos);

    // From here the scripted user picks a file. The reference is still the old one, because the
    // failed call did not replace it.
    presenter_.files = { path("picked/elsewhere.wav") };
    EXPECT_EQ(locate(232, reference, result), 2);
    EXPECT_EQ(result, path("picked/elsewhere.wav")) << "already a WAV: used where it lies";
    EXPECT_EQ(reference, path("picked/elsewhere.wav"));
    EXPECT_NE(log().find(utf8(path("gone/lost.wav")) + " found in " + utf8(path("picked/elsewhere.wav"))),
              std::string::npos);
    // Still the one pause of the failed call: a dialog that ends in a found sample adds none.
    EXPECT_EQ(pauses().size(), 1u);

    // For a target other than the program's own no source keeps quietly.
    std::u16string foreign = path("gone/lost.wav");
    // Called directly because locate() always passes 271 as the target. With 271 a missing sample
    // from source 345 gives answer 2 and keeps its path; with 272 the same source leads to a
    // dialog and answer 3.
    EXPECT_EQ(LocateAndConvertSample(nullptr, foreign, result, u"T", 1, u16(out()), path("src") + u"/",
                                     path("src/Inst.sfz"), 345, 272, &options_, list_, 198),
              3);
    // One dialog for each of the three calls of this test.
    EXPECT_EQ(presenter_.fileDialogs.size(), 3u);
}

// On an optical medium the whole disc is searched (a folder of the name is
// passed over); elsewhere "Samples" beside the source is tried instead.
TEST_F(SampleLocator, TheWholeDiscOfAnOpticalSource)
{
    // Imitates the system's device folders: "sr0" exists both as a device file and as a block
    // entry, which is what lets the mount below count as optical.
    fs::create_directories(dir_ / "dev");
    fs::create_directories(dir_ / "block" / "sr0");
    zt::writeFile(dir_ / "dev" / "sr0", std::string());
    SetCdDeviceFolders(u16(dir_ / "dev"), u16(dir_ / "block"));
    fs::create_directories(dir_ / "cd disc" / "Programs");
    // A folder with the name of a sample, placed under "A" so that the search can meet it before
    // the real file in "B/C".
    fs::create_directories(dir_ / "cd disc" / "A" / "deep.wav");
    file("cd disc/B/C/deep.wav");
    file("cd disc/A2/side.wav");
    file("cd disc/Programs/Samples/side.wav");
    // The mount table uses the Linux layout of device, mount point, type and options. A space in a
    // mount point is written there as \040, so "cd disc" also checks that the escape is turned
    // back.
    zt::writeFile(dir_ / "mounts", "/dev/sda1 / ext4 rw 0 0\n" + (dir_ / "dev" / "sr0").string() + " " +
                                       (dir_ / "cd\\040disc").string() + " iso9660 ro 0 0\n");
    SetMountTableForTests(u16(dir_ / "mounts"));

    std::u16string mount;
    // The second argument is filled with the mount point. A path outside every listed optical
    // mount counts as fixed, and a path with a drive letter as unknown.
    EXPECT_EQ(GetDriveKind(path("cd disc/Programs"), mount), DriveKind::optical);
    EXPECT_EQ(mount, path("cd disc"));
    EXPECT_EQ(GetDriveKind(path("src"), mount), DriveKind::fixed);
    EXPECT_EQ(GetDriveKind(u"D:\\Samples", mount), DriveKind::unknown);

    // The reference names a Windows folder that does not exist here, so just its file name can
    // lead to the sample. Source and target stay the same for each call; the name alone changes.
    const auto fromDisc = [&](const std::string& name) {
        std::u16string reference = u"C:\\Old\\" + u16(name);
        std::u16string result;
        StringVector list; // a list of its own per call: what one finds, the next must not
        const int32_t answer = LocateAndConvertSample(nullptr, reference, result, u"T", 1, u16(out()),
                                                      path("cd disc/Programs") + u"/", path("cd disc/Programs/P.akp"),
                                                      232, 271, &options_, list, 198);
        return std::make_pair(answer, result);
    };
    EXPECT_EQ(fromDisc("deep.wav"), std::make_pair(2, path("cd disc/B/C/deep.wav")));
    // The copy in "Programs/Samples" is nearer to the source, yet "A2" wins, because the search of
    // the disc starts at its root.
    EXPECT_EQ(fromDisc("side.wav"), std::make_pair(2, path("cd disc/A2/side.wav"))) << "the first on the disc";
    EXPECT_EQ(fromDisc("absent.wav").first, 3);

    // Without the block entry the same mount counts as fixed, so the disc is not searched and the
    // copy in "Samples" beside the source is found instead.
    SetCdDeviceFolders(u16(dir_ / "dev"), u16(dir_ / "no-block"));
    EXPECT_EQ(GetDriveKind(path("cd disc/Programs"), mount), DriveKind::fixed);
    EXPECT_EQ(fromDisc("side.wav"), std::make_pair(2, path("cd disc/Programs/Samples/side.wav")));
}

TEST_F(SampleLocator, FoundFilesThatCannotBeConverted)
{
    file("src/text.wav", "this is no sample at all");
    std::u16string reference = path("src/text.wav");
    std::u16string result;
    // Type 199 asks for an AIFF, so the file has to be read and converted and cannot be used where
    // it lies. It was found, hence answer 1 and not 3, and neither the result nor the reference is
    // changed.
    EXPECT_EQ(locate(232, reference, result, 199), 1);
    EXPECT_TRUE(result.empty());
    EXPECT_EQ(reference, path("src/text.wav"));
    EXPECT_EQ(list_, (StringVector { path("src") + u"/" })) << "its folder is listed all the same";

    // Too large to load (sparse: it takes no room on the disk).
    const std::u16string huge = file("src/huge.aif", "FORM");
    // 2^31 bytes is one more than a signed 32-bit size can hold. The shift is done in 64 bits,
    // since an int could not hold the result.
    fs::resize_file(dir_ / "src" / "huge.aif", uint64_t { 1 } << 31);
    reference = huge;
    // An ".aif" source with type 198 needs a conversion to WAV, which forces the load that fails
    // here.
    EXPECT_EQ(locate(232, reference, result, 198), 1);
    EXPECT_EQ(reference, huge);
    EXPECT_NE(log().find(utf8(huge) + " could not be read!"), std::string::npos);
    // Neither failure leaves an output file behind, not even an empty one.
    EXPECT_EQ(fs::directory_iterator(out()), fs::directory_iterator());
}

// The converted files, checked by python3's own WAV and AIFF readers.
class SampleLocatorConversion : public SampleLocator {
protected:
    // The check belongs in SetUp: GTEST_SKIP returns from the function it stands in, and a skip in
    // SetUp keeps the test body from running.
    void SetUp() override
    {
        if (!zt::haveProgram("python3"))
            GTEST_SKIP() << "needs python3 (tools/install-deps)";
    }
    // The script goes through a file, so its quotes need no escaping for the shell. Errors are
    // merged into the output, so the trace of a failed Python assertion shows up in the test's
    // message, while warnings are silenced to keep them out.
    zt::CommandResult python(const std::string& script)
    {
        zt::writeFile(dir_ / "check.py", script);
        return zt::runCommand("python3 -W ignore '" + (dir_ / "check.py").string() + "' 2>&1");
    }
};

TEST_F(SampleLocatorConversion, TwentyFourBitAiffBecomesThirtyTwoBitWav)
{
    const fs::path source = dir_ / "src" / "deep.aif";
    fs::create_directories(source.parent_path());
    // The values start at 0 and rise by 65793, which is 0x010101, so all three bytes change at
    // each step; after 0x7F7F7F they wrap into the negative half. Packing as four big-endian bytes
    // and dropping the first leaves 24 bits. 300 values in two channels are 150 frames.
    const zt::CommandResult made = python(
        "import aifc, struct\n"
        "f = aifc.open('" + source.string() + "', 'wb')\n"
        "f.setnchannels(2); f.setsampwidth(3); f.setframerate(48000)\n"
        "vals = [(-8388608 + i * 65793) % 16777216 - 8388608 for i in range(300)]\n"
        "f.writeframes(b''.join(struct.pack('>i', v)[1:] for v in vals))\n"
        "f.close()\n");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    std::u16string reference = u16(source);
    std::u16string result;
    ASSERT_EQ(locate(232, reference, result, 198), 2);
    EXPECT_EQ(result, u16(out() / "Target.wav"));
    // Each 24-bit value is padded with a zero byte and shifted back by 8, which extends its sign.
    // The 32-bit result must be that value moved up by 8 bits: 65793 becomes 16843008.
    const zt::CommandResult check = python(
        "import aifc, wave, struct, sys\n"
        "a = aifc.open('" + source.string() + "', 'rb')\n"
        "w = wave.open('" + (out() / "Target.wav").string() + "', 'rb')\n"
        "assert w.getsampwidth() == 4 and w.getnchannels() == 2 and w.getframerate() == 48000, w.getparams()\n"
        "assert w.getnframes() == a.getnframes() == 150, (w.getnframes(), a.getnframes())\n"
        "src = a.readframes(150); dst = w.readframes(150)\n"
        "for k in range(300):\n"
        "    v = struct.unpack('>i', src[3*k:3*k+3] + b'\\0')[0] >> 8\n"
        "    assert struct.unpack('<i', dst[4*k:4*k+4])[0] == v << 8, k\n"
        "print('ok')\n");
    EXPECT_EQ(check.exitCode, 0) << check.output;
    // A second opinion on the sample width, taken where sox is installed and left out elsewhere.
    if (zt::haveProgram("sox")) {
        const zt::CommandResult info = zt::runCommand("sox --i -b '" + (out() / "Target.wav").string() + "'");
        EXPECT_EQ(info.output, "32\n");
    }
}

TEST_F(SampleLocatorConversion, SixteenBitWavBecomesAiffByteSwapped)
{
    // The values run from -30000 in steps of 997. The last one, 32811, does not fit 16 bits and is
    // stored as -32725; the expected list is built from the stored frames, so it agrees.
    std::vector<int16_t> frames;
    for (int i = 0; i < 64; ++i)
        frames.push_back(static_cast<int16_t>(i * 997 - 30000));
    const std::u16string source = file("src/plain.wav", wavImage(frames));
    std::u16string reference = source;
    std::u16string result;
    ASSERT_EQ(locate(232, reference, result, 199), 2);
    EXPECT_EQ(result, u16(out() / "Target.aif"));
    // Writes the frames as a Python list such as [-30000,-29003,...,]. Python accepts the comma
    // before the closing bracket.
    std::string expected = "[";
    for (int16_t f : frames)
        expected += std::to_string(f) + ",";
    expected += "]";
    const zt::CommandResult check = python(
        "import aifc, struct\n"
        "a = aifc.open('" + (out() / "Target.aif").string() + "', 'rb')\n"
        "assert a.getsampwidth() == 2 and a.getnchannels() == 1, a.getparams()\n"
        "n = a.getnframes()\n"
        "got = list(struct.unpack('>%dh' % n, a.readframes(n)))\n"
        "assert got == " + expected + ", got\n");
    EXPECT_EQ(check.exitCode, 0) << check.output;
}

// WAV keeps 8-bit samples unsigned, AIFF signed: the values stay, the
// convention turns.
TEST_F(SampleLocatorConversion, EightBitWavBecomesSignedAiff)
{
    const fs::path source = dir_ / "src" / "byte.wav";
    fs::create_directories(source.parent_path());
    // Every fifth byte value from 0 to 255, 52 in all, so both ends of the range are covered.
    const zt::CommandResult made = python(
        "import wave\n"
        "w = wave.open('" + source.string() + "', 'wb')\n"
        "w.setnchannels(1); w.setsampwidth(1); w.setframerate(22050)\n"
        "w.writeframes(bytes(range(0, 256, 5)))\n"
        "w.close()\n");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    std::u16string reference = u16(source);
    std::u16string result;
    ASSERT_EQ(locate(232, reference, result, 199), 2);
    // Read back as signed bytes, each value must be 128 lower than in the WAV: 0 becomes -128, 130
    // becomes 2 and 255 becomes 127.
    const zt::CommandResult check = python(
        "import aifc, struct\n"
        "a = aifc.open('" + (out() / "Target.aif").string() + "', 'rb')\n"
        "assert a.getsampwidth() == 1, a.getparams()\n"
        "n = a.getnframes()\n"
        "got = list(struct.unpack('%db' % n, a.readframes(n)))\n"
        "assert got == [v - 128 for v in range(0, 256, 5)], got\n");
    EXPECT_EQ(check.exitCode, 0) << check.output;
}

// Stereo for a ".ebl" target: every left sample, then every right one, in
// a bare file numbered by its last three digits.
TEST_F(SampleLocatorConversion, StereoSplitsLeftThenRight)
{
    const fs::path source = dir_ / "src" / "pair.wav";
    fs::create_directories(source.parent_path());
    // Left counts up from 100 and right down from -100, so a swapped channel or a pair left
    // interleaved shows at the first sample.
    const zt::CommandResult made = python(
        "import wave, struct\n"
        "w = wave.open('" + source.string() + "', 'wb')\n"
        "w.setnchannels(2); w.setsampwidth(2); w.setframerate(44100)\n"
        "w.writeframes(b''.join(struct.pack('<hh', 100 + i, -100 - i) for i in range(10)))\n"
        "w.close()\n");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    std::u16string reference = u16(source);
    std::u16string result;
    ASSERT_EQ(locate(232, reference, result, 303, nullptr, 1007), 2);
    // Number 1007 is cut to its last three digits, with the leading zeros kept.
    EXPECT_EQ(result, u16(out() / "TargetSL007.ebl"));
    const std::vector<uint8_t> bytes = zt::readFile(out() / "TargetSL007.ebl");
    // Ten frames of two channels at two bytes each make 40 bytes, so there is no room for a
    // header. The right channel begins at byte 20.
    ASSERT_EQ(bytes.size(), 40u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(static_cast<int16_t>(zt::le16(bytes, 2 * i)), 100 + i) << i;
        EXPECT_EQ(static_cast<int16_t>(zt::le16(bytes, 20 + 2 * i)), -100 - i) << i;
    }
}

// A data chunk that claims more than the file holds converts what is there.
TEST_F(SampleLocatorConversion, ClaimedSizesStayInsideTheFile)
{
    // The four frames take 8 bytes, and those are all that may be converted.
    std::string image = wavImage({ 7, 8, 9, 10 });
    image[40] = '\xF0'; // data size 0x0FF0 bytes, far beyond the file
    image[41] = '\x0F';
    const std::u16string source = file("src/short.wav", image);
    std::u16string reference = source;
    std::u16string result;
    ASSERT_EQ(locate(232, reference, result, 199), 2);
    // The list comparison also checks the number of frames: a reader that trusted the claimed size
    // would give more than four values.
    const zt::CommandResult check = python(
        "import aifc, struct\n"
        "a = aifc.open('" + (out() / "Target.aif").string() + "', 'rb')\n"
        "n = a.getnframes()\n"
        "assert list(struct.unpack('>%dh' % n, a.readframes(n))) == [7, 8, 9, 10], n\n");
    EXPECT_EQ(check.exitCode, 0) << check.output;
}

} // namespace
} // namespace morvex
