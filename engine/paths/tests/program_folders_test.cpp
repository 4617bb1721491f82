/*
 * Compares the program's own folders with locations worked out separately from XDG variables and
 * the place of the running executable, then tests what is built on them: numbered temporary
 * folders, file copies that pass through them, sample addition paths, the wave editor setting and
 * the drive list. The temporary names come from a generator whose state runs on from call to call,
 * so the test of its sequence depends on the order of the calls. The copy hook, the editor path
 * and the volume sources are process-wide, and the tests that set them put them back.
 */
#include "engine/paths/program_folders.h"

#include "engine/files/file.h"
#include "engine/paths/path_file_operations.h"

#include "varave/gp/volumes.h"

#include "testsupport/path_test_support.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string windowsText(const BPath& path)
{
    std::string text;
    path.toString(text, BPath::kWindows);
    return text;
}

// A POSIX text without a closing slash ends in a file element, so folders need the slash both as
// input and as expected text.
std::string folderOf(const fs::path& folder) { return folder.string() + "/"; }

// The folders as the system lays them out, worked out here without the
// special-folder layer: the sandbox's XDG variables, and the install prefix
// above the folder of the running program for the common files.
fs::path localData() { return fs::path(std::getenv("XDG_DATA_HOME")); }
// A path cannot be built from the null that getenv() gives for an unset variable, so the test
// environment has to set XDG_DOCUMENTS_DIR, and XDG_DATA_HOME for localData().
fs::path documents() { return fs::path(std::getenv("XDG_DOCUMENTS_DIR")); }
// The link leads to the running program: for /opt/x/bin/tests the two parent steps give /opt/x,
// and the result is /opt/x/share.
fs::path commonFiles() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "share"; }

// The factory presets lie below the common files and the user's presets below the documents, while
// the default data stays with the local application data. A change of base folder for one of them
// shows up here.
TEST(ProgramFoldersTest, FoldersBelowTheSpecialFolders)
{
    const struct {
        const char* name;
        BPath (*folder)();
        fs::path expected;
    } cases[] = {
        {"localAppDataFolder", localAppDataFolder, localData() / "Quorvane" / "Zantrel 5"},
        {"commonProgramFilesFolder", commonProgramFilesFolder, commonFiles() / "Quorvane" / "Zantrel 5"},
        {"helperFolder", helperFolder, commonFiles() / "Quorvane" / "Helper"},
        {"documentsFolder", documentsFolder, documents() / "Quorvane" / "Zantrel 5"},
        {"defaultDataFolder", defaultDataFolder, localData() / "Quorvane" / "Zantrel 5" / "default"},
        {"presetsFolder", presetsFolder, commonFiles() / "Quorvane" / "Zantrel 5" / "presets"},
        {"userPresetsFolder", userPresetsFolder, documents() / "Quorvane" / "Zantrel 5" / "presets"},
    };
    for (const auto& c : cases) {
        const BPath folder = c.folder();
        EXPECT_EQ(nativeText(folder), folderOf(c.expected)) << c.name;
        // Stops before back() is called on an empty list, which would be undefined.
        ASSERT_FALSE(folder.elements().empty()) << c.name;
        EXPECT_EQ(folder.elements().back().kind, BPathElement::kFolder) << c.name;
        EXPECT_EQ(folder.hash(), recomputedHash(folder)) << c.name;
        EXPECT_EQ(c.folder(), folder) << c.name << ": the same path on every call";
    }
}

// The one name part of a "Temp.<n>" folder, or -1 when the name is not one.
long tempNumber(const BPath& path, const std::string& prefix)
{
    // For an empty path the index is -1, element() answers an empty string, and the prefix test
    // below rejects it.
    const std::string& name = path.element(path.elementCount() - 1);
    if (name.compare(0, prefix.size() + 1, prefix + ".") != 0)
        return -1;
    const std::string digits = name.substr(prefix.size() + 1);
    // The largest number, 16777215, has eight digits. The limit also keeps std::stol() within its
    // range, so a long run of digits gives -1 instead of an exception.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 8)
        return -1;
    return std::stol(digits);
}

TEST(ProgramFoldersTest, NewTempFoldersFollowTheGenerator)
{
    BPath first;
    // The leftover element shows that setToNewTempFolder() replaces the path; if it appended, the
    // element count below would be one too high.
    first.addElement({"left over", BPathElement::kFile, 0});
    first.setToNewTempFolder();
    // Nothing else may draw from the generator between the two calls, or the second number would
    // no longer follow directly from the first.
    BPath second;
    second.setToNewTempFolder();

    for (const BPath* path : {&first, &second}) {
        EXPECT_EQ(path->prefix(path->elementCount() - 1), localAppDataFolder());
        EXPECT_EQ(path->elementCount(), localAppDataFolder().elementCount() + 1);
        EXPECT_EQ(path->elements().back().kind, BPathElement::kFolder);
        EXPECT_EQ(path->hash(), recomputedHash(*path));
        EXPECT_FALSE(path->exists()) << "nothing is created";
    }
    const long a = tempNumber(first, "Temp");
    const long b = tempNumber(second, "Temp");
    ASSERT_GE(a, 0) << nativeText(first);
    ASSERT_GE(b, 0) << nativeText(second);
    // The number is 24 bits wide, so names run from Temp.0 to Temp.16777215.
    EXPECT_LT(a, 1 << 24);
    EXPECT_LT(b, 1 << 24);
    // Two successive numbers cannot be equal: the step multiplies by an odd number and adds an odd
    // one, so an even number is followed by an odd one and the reverse. After 0, for example,
    // comes 907633515 & 0xFFFFFF = 1663851.
    EXPECT_NE(a, b);
    // The low 24 bits of the next state depend only on the low 24 bits of the
    // last, so the second name follows from the first whatever the seed was.
    EXPECT_EQ(static_cast<uint32_t>(b), (static_cast<uint32_t>(a) * 196314165u + 907633515u) & 0xFFFFFFu);

    EXPECT_EQ(newTempFolderPath().elementCount(), first.elementCount());
}

TEST(ProgramFoldersDeathTest, NewTempFoldersFallBackToTheSystemTemporaryFolder)
{
    // A fresh process, so that no folder is cached yet; without HOME and the
    // XDG data folder the local application data is unknown.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in a child process, so the removed variables stay set for the other tests.
    // The child reports through its exit code: 0 needs an empty local data folder, the resolved
    // TMPDIR as the parent, and a name of the form "_Zantrel_temp.<n>".
    EXPECT_EXIT(
        {
            unsetenv("XDG_DATA_HOME");
            unsetenv("HOME");
            BPath temp;
            temp.setToNewTempFolder();
            const fs::path tmp = fs::canonical(std::getenv("TMPDIR"));
            const bool inTmp = temp.prefix(temp.elementCount() - 1) == posixPath(folderOf(tmp));
            const bool named = tempNumber(temp, "_Zantrel_temp") >= 0;
            std::exit(localAppDataFolder().isEmpty() && inTmp && named ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ProgramFoldersTest, TempFoldersAreCreatedExclusively)
{
    zt::TempDir dir;
    const BPath folder = posixPath(folderOf(dir / "Temp.123"));
    ASSERT_TRUE(createTempFolderExclusively(folder));
    struct stat info {};
    // The mode checks below read info, which is filled in only when stat() succeeds.
    ASSERT_EQ(::stat((dir / "Temp.123").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // The mask covers the group and other bits: mode 0700 leaves 0, while 0755 would leave 055.
    EXPECT_EQ(info.st_mode & 0077, 0u) << "nobody else may enter or list it";
    EXPECT_FALSE(createTempFolderExclusively(folder)) << "an existing folder is not taken over";

    // A link planted at the name is neither followed nor replaced.
    fs::create_symlink(dir / "elsewhere", dir / "Temp.456");
    // The link's target does not exist, so a test that follows links would find the name free;
    // creation has to fail on the link itself.
    EXPECT_FALSE(createTempFolderExclusively(posixPath(folderOf(dir / "Temp.456"))));
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));
    EXPECT_TRUE(fs::is_symlink(dir / "Temp.456"));

    EXPECT_FALSE(createTempFolderExclusively(BPath()));
}

// The copy hook is a lambda without captures, so it hands the temporary's name to the test through
// this global.
std::string gRecordedTemp;

TEST(ProgramFoldersTest, CopiesTakeTheirTemporaryFromNewTempFolders)
{
    zt::TempDir dir;
    fs::create_directories(dir / "src");
    zt::writeFile(dir / "src" / "a.txt", std::string("a"));
    // Choosing a temporary name creates nothing on disk, so the folder that will hold the
    // temporary has to exist before the copy starts.
    fs::create_directories(fs::path(nativeText(localAppDataFolder())));
    setNewTempFolderHook(nullptr); // the default
    // Stands in for the engine's file copy and notes the target it is given, which is the
    // temporary and not the final file. open() answers 0 on success, and the source is opened
    // first because its size is needed for copyFrom().
    setEngineFileCopyHook([](const BPath& target, const BPath& source) {
        gRecordedTemp = nativeText(target);
        BFile in;
        BFile out;
        uint32_t size = 0;
        return in.open(source, false, false, 0, &size) == 0 && out.open(target, true, true) == 0
            && out.copyFrom(in, size);
    });
    EXPECT_TRUE(copyFolderContents(posixPath(folderOf(dir / "dst")), posixPath(folderOf(dir / "src"))));
    // Taken out before the checks, so that no later copy in this process runs through the
    // recording hook.
    setEngineFileCopyHook(nullptr);

    BPath temp = posixPath(gRecordedTemp);
    EXPECT_EQ(temp.parent(), localAppDataFolder());
    temp.markAsFolder();
    EXPECT_GE(tempNumber(temp, "Temp"), 0) << gRecordedTemp;
    // The temporary has to be gone while the destination holds the one byte of the source, so the
    // data went through the temporary and nothing was left behind.
    EXPECT_FALSE(fs::exists(gRecordedTemp)) << "the temporary is gone";
    EXPECT_EQ(zt::readFile(dir / "dst" / "a.txt").size(), 1u);
}

TEST(ProgramFoldersTest, SampleAdditionPaths)
{
    BPath inMonolith;
    ASSERT_TRUE(inMonolith.setContainerPath(windowsPath("D:\\Lib\\big.zqx"), windowsPath("Inst\\a.zqi")));
    BPath inContainer;
    ASSERT_TRUE(inContainer.setContainerPathKind9(posixPath("/lib/pack.qvcnt"), BPath("a.zqi")));
    BPath libraryRooted;
    libraryRooted.addElement({"", BPathElement::kLibrary, 0x4210});
    libraryRooted.addElement({"a.zqi", BPathElement::kFile, 0});

    // The extra folder goes in beside the real file on disk. For a.zqi inside D:\Lib\big.zqx that
    // is D:\Lib, and the monolith's name turns into an ordinary folder below it:
    // D:\Lib\__QV_SMPL_ADD__\big.zqx\Inst\a.wav. Only the last extension is exchanged, so a.b.zqi
    // becomes a.b.wav, and a name without one gets it added. A folder, an empty path, a library
    // root or an empty extension gives an empty path.
    const struct {
        const char* name;
        BPath path;
        const char* extension;
        const char* expected; // describe() of the result
    } cases[] = {
        {"Windows", windowsPath("D:\\Inst\\a.zqi"), "wav", "1:D|2:Inst|2:__QV_SMPL_ADD__|4:a.wav"},
        {"POSIX", posixPath("/home/u/Inst/a.zqi"), "wav", "1:|2:home|2:u|2:Inst|2:__QV_SMPL_ADD__|4:a.wav"},
        {"no extension", windowsPath("D:\\Inst\\a"), "aif", "1:D|2:Inst|2:__QV_SMPL_ADD__|4:a.aif"},
        {"two dots", windowsPath("D:\\a.b.zqi"), "wav", "1:D|2:__QV_SMPL_ADD__|4:a.b.wav"},
        {"in a monolith", inMonolith, "wav", "1:D|2:Lib|2:__QV_SMPL_ADD__|2:big.zqx|2:Inst|4:a.wav"},
        {"in a file container", inContainer, "wav", "1:|2:lib|2:__QV_SMPL_ADD__|2:pack.qvcnt|4:a.wav"},
        {"a folder", windowsPath("D:\\Inst\\"), "wav", ""},
        {"the empty path", BPath(), "wav", ""},
        {"library-rooted", libraryRooted, "wav", ""},
        {"no extension given", windowsPath("D:\\Inst\\a.zqi"), "", ""},
    };
    for (const auto& c : cases) {
        const BPath result = sampleAdditionPath(c.path, c.extension);
        EXPECT_EQ(describe(result), c.expected) << c.name;
        EXPECT_EQ(result.hash(), recomputedHash(result)) << c.name;
    }
    EXPECT_EQ(windowsText(sampleAdditionPath(windowsPath("D:\\Inst\\a.zqi"), "wav")),
              "D:\\Inst\\__QV_SMPL_ADD__\\a.wav");
    EXPECT_EQ(nativeText(sampleAdditionPath(posixPath("/home/u/Inst/a.zqi"), "wav")),
              "/home/u/Inst/__QV_SMPL_ADD__/a.wav");
}

} // namespace

namespace {

TEST(ProgramFoldersTest, SmallFoldersAndFiles)
{
    // This one is a file, so the expected text has no closing slash, unlike the folders.
    EXPECT_EQ(nativeText(undoTempFile()), (localData() / "Quorvane" / "Zantrel 5" / "Undo_tmp.zqi").string());
    EXPECT_EQ(nativeText(makerDocumentsFolder()), folderOf(documents() / "Quorvane"));
    const BPath root = systemDriveRoot();
    // The root is a single drive element, and it must print as one slash rather than as an empty
    // text.
    EXPECT_EQ(root.elementCount(), 1);
    EXPECT_EQ(nativeText(root), "/");

    // Relies on no editor being set yet, so any test that sets one earlier in the same process has
    // to clear it again.
    EXPECT_TRUE(waveEditorPath().isEmpty());
    BPath editor;
    editor.setText("C:\\Tools\\Editor.exe", BPath::kWindows);
    setWaveEditorPath(editor);
    EXPECT_EQ(windowsText(waveEditorPath()), "C:\\Tools\\Editor.exe");
    // A program of this system's own comes back as it was chosen.
    editor.setText("/usr/bin/editor", BPath::kNativeStyle);
    setWaveEditorPath(editor);
    EXPECT_EQ(nativeText(waveEditorPath()), "/usr/bin/editor");
    // Compares the whole path and not just its text, so the elements must also come back with the
    // same kinds.
    EXPECT_EQ(waveEditorPath(), editor);
    setWaveEditorPath(BPath());
}

TEST(ProgramFoldersTest, DrivesComeFromTheVolumeList)
{
    zt::TempDir dir;
    // Mount points that exist here, so that media count as present, except
    // the empty card reader's.
    for (const char* m : {"usb", "cd", "nas"})
        fs::create_directory(dir / m);
    const std::string base = dir.path().string();
    // A small copy of the kernel's device tree: sda and sdb have one partition each, and sdc is a
    // disk without partitions.
    for (const char* d : {"block/sda/sda1", "block/sdb/sdb1", "block/sdc", "dev/block"})
        fs::create_directories(dir / "sys" / d);
    // The flag belongs to the whole disk, so for the partitions sda1 and sdb1 it has to be looked
    // up in the folder above them.
    zt::writeFile(dir / "sys/block/sda/removable", std::string("0\n"));
    zt::writeFile(dir / "sys/block/sdb/removable", std::string("1\n"));
    zt::writeFile(dir / "sys/block/sdc/removable", std::string("1\n"));
    zt::writeFile(dir / "sys/block/sda/sda1/partition", std::string("1\n"));
    zt::writeFile(dir / "sys/block/sdb/sdb1/partition", std::string("1\n"));
    // The link name is the device number from the third field of the mount lines. The relative
    // target starts at sys/dev/block, so the two steps up lead to sys and from there into block.
    fs::create_directory_symlink("../../block/sda/sda1", dir / "sys/dev/block/8:1");
    fs::create_directory_symlink("../../block/sdb/sdb1", dir / "sys/dev/block/8:17");
    fs::create_directory_symlink("../../block/sdc", dir / "sys/dev/block/8:32");
    // Devices 11:0 and 0:50 have no entry in the device tree, so the disc and the network share
    // can only be told by their file system types, iso9660 and nfs4.
    zt::writeFile(dir / "mountinfo", "27 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                     "41 27 8:17 / " + base + "/usb rw - vfat /dev/sdb1 rw\n"
                                     "42 27 8:32 / " + base + "/reader rw - vfat /dev/sdc rw\n"
                                     "43 27 11:0 / " + base + "/cd ro - iso9660 /dev/sr0 ro\n"
                                     "44 27 0:50 / " + base + "/nas rw - nfs4 nas:/export rw\n");
    // The sources have to be in place before initVolumes() reads them; the empty names further
    // down take them out again after exitVolumes().
    QV::GP::detail::setVolumeSources((dir / "mountinfo").string(), (dir / "sys").string());
    ASSERT_TRUE(QV::GP::initVolumes());
    std::vector<DriveEntry> drives;
    listDrives(drives);
    QV::GP::exitVolumes();
    QV::GP::detail::setVolumeSources("", "");

    std::vector<std::string> listed;
    for (const DriveEntry& d : drives) {
        listed.push_back(std::to_string(d.type) + " " + d.label);
        // The label has no closing slash except for the root, where adding one would give "//".
        EXPECT_EQ(nativeText(d.path), d.label == "/" ? "/" : d.label + "/");
        EXPECT_TRUE(d.extra.isNull());
    }
    // The fixed disk is type 1, the removable one 2, the disc 3 and the network share 4. The card
    // reader is left out because its mount point was not created.
    EXPECT_EQ(listed, (std::vector<std::string>{"1 /", "2 " + base + "/usb", "3 " + base + "/cd",
                                                "4 " + base + "/nas"}));
}

} // namespace
