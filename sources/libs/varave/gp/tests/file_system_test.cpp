/*
 * Runs the file system functions on real temporary folders and checks the outcome independently,
 * through std::filesystem, stat data or tools such as python3 and sha256sum. Volume list,
 * elevation and container access are services installed through setters; the tests put in fakes
 * that live on their own stack and take them out again with nullptr before returning. Tests that
 * need two volumes compare device numbers and skip if /dev/shm is on the same one as the other
 * folder. Time zone, file size limit and signal handler belong to the whole process, so tests that
 * change them restore them.
 */
#include "varave/gp/file_info.h"
#include "varave/gp/file_system.h"

#include "varave/gp/digest.h"
#include "varave/gp/file_type.h"
#include "varave/gp/memory_storage.h"
#include "varave/gp/stream.h"

#include "testsupport/test_support.h"

#include <algorithm>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

using namespace QV::GP;
namespace fs = std::filesystem;
namespace pt = boost::posix_time;

// Names a file with a type set, because creating a file refuses an untyped name. Type registration
// is repeated here so that each test can run alone.
FileName fileName(const fs::path& p)
{
    registerPredefinedFileTypes();
    FileName name(p.string());
    name.setFileType(getFileType(kFileTypeUnknown));
    return name;
}

// The trailing slash is what makes the parser see a folder; without it the last component would be
// taken for a file name.
FileName folderName(const fs::path& p)
{
    return FileName(p.string() + "/");
}

std::string slurp(const fs::path& p)
{
    const auto bytes = zt::readFile(p);
    return std::string(bytes.begin(), bytes.end());
}

// Shows the split between the two queries: exists takes the item's name without a trailing
// separator, folderExists looks at the folder part of the name.
TEST(FileSystem, ExistsNeedsTheNameWithoutItsSeparator)
{
    zt::TempDir dir;
    fs::create_directory(dir / "sub");
    zt::writeFile(dir / "sub" / "a.wav", std::string("x"));
    const FileName folder = folderName(dir / "sub");
    ASSERT_EQ(folder.kind(), FileName::kFolder);
    EXPECT_FALSE(exists(folder));
    EXPECT_TRUE(folderExists(folder));
    EXPECT_TRUE(exists(FileName((dir / "sub").string())));
    EXPECT_TRUE(exists(FileName((dir / "sub" / "a.wav").string())));
    EXPECT_TRUE(folderExists(FileName((dir / "sub" / "a.wav").string()))); // the file's folder
    EXPECT_FALSE(exists(FileName((dir / "sub" / "b.wav").string())));
    EXPECT_FALSE(folderExists(folderName(dir / "nope")));
    EXPECT_FALSE(folderExists(FileName()));
    EXPECT_FALSE(exists(FileName()));
}

// Stands in for a system where no drive is listed, and records every root it is asked about.
class RecordingVolumes : public IVolumeList {
public:
    bool isDriveListed(const std::string& root) override
    {
        asked.push_back(root);
        return false;
    }
    bool volumeIsReady(const FileName&) override { return ready; }
    std::vector<std::string> asked;
    // Answer given by volumeIsReady; false unless a test changes it.
    bool ready = false;
};

TEST(FileSystem, DriveMissingFromTheVolumeListIsNeverTouched)
{
    RecordingVolumes volumes;
    setVolumeList(&volumes);
    // The lower-case x is deliberate input: the first recorded question must be X:, so the drive
    // letter is raised to upper case before the list is asked.
    EXPECT_FALSE(exists(FileName("x:\\file.wav")));
    EXPECT_FALSE(folderExists(FileName("X:\\dir\\")));
    EXPECT_FALSE(createFolder(FileName("X:\\new\\"), true));
    EXPECT_FALSE(createFolderElevated(FileName("X:\\new\\")));
    EXPECT_EQ(getSize(FileName("X:\\file.wav")), 0u);
    // Comes before the fatal assertion, which would leave the test and let the installed pointer
    // outlive the fake.
    setVolumeList(nullptr);
    ASSERT_GE(volumes.asked.size(), 3u);
    EXPECT_EQ(volumes.asked[0], "X:");
    // On POSIX, X: is a valid relative name, so a function that went past the volume check could
    // have created it in the working directory.
    EXPECT_FALSE(fs::exists("X:"));
}

// Checks sizes that do not fit 32 bits, along with attributes and times, against a file that takes
// up almost no disk space.
TEST(FileSystem, FileInfoOfALargeSparseFile)
{
    zt::TempDir dir;
    // The leading dot is what makes the file count as hidden; the mode 0444 set below makes it
    // read-only.
    const fs::path big = dir / ".big.raw";
    {
        std::ofstream create(big);
    }
    // Extends the file without writing data, which leaves a hole on file systems that support
    // sparse files.
    fs::resize_file(big, 5000000000ULL);
    ::chmod(big.c_str(), 0444);
    FileInfo info;
    ASSERT_TRUE(getFileInfo(FileName(big.string()), info));
    // 5000000000 / 1024 is 4882812.5, rounded up to 4882813. The size field holds the low 32 bits:
    // 5000000000 - 4294967296 = 705032704. Only getSize gives the full value.
    EXPECT_EQ(info.sizeKiB, 4882813u);
    EXPECT_EQ(info.size, 705032704u);
    EXPECT_EQ(info.attributes, kAttributeReadOnly | kAttributeHidden);
    EXPECT_EQ(getSize(FileName(big.string())), 5000000000ULL);

    // Python supplies the modification time as whole nanoseconds, cut to microseconds by the
    // integer division, so it can be compared exactly with the posix_time value.
    const auto r = zt::runCommand("python3 -c 'import os; print(os.stat(\"" + big.string() + "\").st_mtime_ns // 1000)'");
    ASSERT_EQ(r.exitCode, 0);
    const pt::ptime epoch(boost::gregorian::date(1970, 1, 1));
    EXPECT_EQ((info.modified - epoch).total_microseconds(), std::stoll(r.output));
    EXPECT_FALSE(info.created.is_special());

    FileInfo folderInfo;
    // A folder has info but a size of 0, so a zero from getSize does not tell a folder from an
    // empty or missing file.
    ASSERT_TRUE(getFileInfo(folderName(dir.path()), folderInfo));
    EXPECT_EQ(folderInfo.size, 0u);
    EXPECT_EQ(getSize(folderName(dir.path())), 0u);
    EXPECT_FALSE(getFileInfo(FileName((dir / "missing").string()), folderInfo));
}

TEST(FileSystem, TimeConversions)
{
    // 1970-01-01 in 100 ns units since 1601, plus 1.5 µs of which 0.5 is cut.
    EXPECT_EQ(fileTimeToTimePoint(116444736000000000ULL + 15),
              pt::ptime(boost::gregorian::date(1970, 1, 1), pt::microseconds(1)));
    EXPECT_EQ(fileTimeToTimePoint(0), pt::ptime(boost::gregorian::date(1601, 1, 1)));

    const char* oldTz = std::getenv("TZ");
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    const std::string saved = oldTz ? oldTz : "";
    ::setenv("TZ", "XYZ-2", 1); // POSIX form: two hours east of UTC
    ::tzset();
    // 23:00 on 31 December plus two hours is 01:00 on 1 January, so day, month and year all roll
    // over, and the 42 microseconds must come through unchanged.
    const pt::ptime utc(boost::gregorian::date(2021, 12, 31), pt::hours(23) + pt::microseconds(42));
    pt::ptime local;
    // Non-fatal checks are used from here on, since a fatal one would leave the test before the
    // time zone is restored.
    EXPECT_TRUE(toLocalTime(utc, local));
    EXPECT_EQ(local, pt::ptime(boost::gregorian::date(2022, 1, 1), pt::hours(1) + pt::microseconds(42)));
    EXPECT_FALSE(toLocalTime(pt::ptime(boost::date_time::not_a_date_time), local));
    // An unset TZ and an empty one mean different things to the C library, so a variable that was
    // absent is removed again.
    if (oldTz)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST(FileSystem, RecursiveFolderCreationStopsAtTheFirstFailure)
{
    zt::TempDir dir;
    fs::create_directory(dir / "a");
    // Folder a exists while b and c do not, so the call has to pass over existing levels and
    // create the rest from the top down.
    EXPECT_TRUE(createFolder(folderName(dir / "a" / "b" / "c"), true));
    EXPECT_TRUE(fs::is_directory(dir / "a" / "b" / "c"));

    zt::writeFile(dir / "a" / "f", std::string("file in the way"));
    // The file f blocks the path: nothing can be created below it, and the recursion must report
    // that and not go on.
    EXPECT_FALSE(createFolder(folderName(dir / "a" / "f" / "g"), true));
    EXPECT_FALSE(fs::exists(dir / "a" / "f" / "g"));

    EXPECT_FALSE(createFolder(folderName(dir / "x" / "y"), false)); // parent missing
    EXPECT_TRUE(createFolder(folderName(dir / "x"), false));
    // A folder that is already there counts as success, so callers need not check first.
    EXPECT_TRUE(createSingleFolder(folderName(dir / "x"))); // exists already
    EXPECT_TRUE(removeFolder(folderName(dir / "x")));
    EXPECT_FALSE(fs::exists(dir / "x"));
    EXPECT_FALSE(removeFolder(folderName(dir / "a"))); // not empty
}

// Moves refuse an existing target in every form, while copyFile leaves the choice to its last
// argument.
TEST(FileSystem, MovesNeverReplaceATarget)
{
    zt::TempDir dir;
    zt::writeFile(dir / "one.txt", std::string("one"));
    zt::writeFile(dir / "two.txt", std::string("two"));
    EXPECT_FALSE(moveFile(fileName(dir / "one.txt"), fileName(dir / "two.txt")));
    EXPECT_FALSE(moveFileAnywhere(fileName(dir / "one.txt"), fileName(dir / "two.txt")));
    // A refused move must leave both sides as they were, not just return false.
    EXPECT_EQ(slurp(dir / "one.txt"), "one");
    EXPECT_EQ(slurp(dir / "two.txt"), "two");
    EXPECT_TRUE(moveFile(fileName(dir / "one.txt"), fileName(dir / "three.txt")));
    EXPECT_EQ(slurp(dir / "three.txt"), "one");
    EXPECT_FALSE(fs::exists(dir / "one.txt"));

    fs::create_directory(dir / "d1");
    fs::create_directory(dir / "d2");
    // The target is an empty folder, which a plain POSIX rename would replace without complaint,
    // so the refusal has to come from the function itself.
    EXPECT_FALSE(moveFolder(folderName(dir / "d1"), folderName(dir / "d2")));
    EXPECT_TRUE(moveFolder(folderName(dir / "d1"), folderName(dir / "d3")));
    EXPECT_TRUE(fs::is_directory(dir / "d3"));

    // With true an existing target makes the copy fail; with false, two lines down, its contents
    // are replaced.
    EXPECT_FALSE(copyFile(fileName(dir / "three.txt"), fileName(dir / "two.txt"), true));
    EXPECT_EQ(slurp(dir / "two.txt"), "two");
    EXPECT_TRUE(copyFile(fileName(dir / "three.txt"), fileName(dir / "two.txt"), false));
    EXPECT_EQ(slurp(dir / "two.txt"), "one");
    EXPECT_TRUE(copyFile(fileName(dir / "three.txt"), fileName(dir / "four.txt"), true));
    EXPECT_EQ(slurp(dir / "four.txt"), "one");
    // By now the folder holds only .txt files and folders without extension, so a leftover
    // temporary would stand out by its name.
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().extension(), entry.is_directory() ? "" : ".txt") << entry.path(); // no temporaries left

    EXPECT_TRUE(deleteFile(fileName(dir / "four.txt")));
    EXPECT_FALSE(deleteFile(fileName(dir / "four.txt")));
    // The trailing separator marks a folder, and deleteFile does not remove folders.
    EXPECT_FALSE(deleteFile(folderName(dir / "d3")));
}

// A copy that fails part-way (here the file size limit stops the writes)
// leaves neither the target nor its temporary file behind.
TEST(FileSystem, AFailedCopyLeavesNoTemporaryFile)
{
    zt::TempDir dir;
    // Written before the limit is lowered, because its 64 KiB are well above the 4096 bytes
    // allowed later.
    zt::writeFile(dir / "big.bin", std::string(64 * 1024, 'b'));
    rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // Only the soft limit is lowered. Lowering the hard one could not be undone without
    // privileges.
    small.rlim_cur = 4096;
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error that the
    // copy can handle.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is only stored here; limit and handler are restored before anything is checked,
    // as both affect the whole test process.
    const bool copied = copyFile(fileName(dir / "big.bin"), fileName(dir / "copy.bin"), true);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(copied);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"big.bin"});
}

// Two copies to one target may overlap, so each needs a temporary name of its own and must leave
// foreign temporaries alone.
TEST(FileSystem, CopiesToOneTargetKeepTheirTemporariesApart)
{
    zt::TempDir dir;
    zt::writeFile(dir / "src.bin", std::string("payload"));
    // 0640 differs from the owner-only mode usual for temporary files, so permissions that were
    // not carried over would be noticed.
    fs::permissions(dir / "src.bin", fs::perms(0640));
    // Another copy to the same target is still writing its temporary.
    zt::writeFile(dir / ".~copy.bin.part", std::string("in progress"));
    EXPECT_TRUE(copyFile(fileName(dir / "src.bin"), fileName(dir / "copy.bin"), true));
    const auto other = zt::readFile(dir / ".~copy.bin.part");
    EXPECT_EQ(std::string(other.begin(), other.end()), "in progress");
    EXPECT_EQ(zt::readFile(dir / "copy.bin"), zt::readFile(dir / "src.bin"));
    // The copy carries the source's permissions, not the private temporary's.
    EXPECT_EQ(fs::status(dir / "copy.bin").permissions(), fs::perms(0640));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order. After sorting, the name with the leading dot comes
    // first.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".~copy.bin.part", "copy.bin", "src.bin"}));
}

// A temporary beside a target adds its own marks to the target's name: a
// name near a folder entry's 255 bytes left no room for them, and every
// save, copy or link under such a name failed, though the name itself fits.
TEST(FileSystem, ATargetNamedAsLongAsAFolderEntryGetsItsTemporary)
{
    zt::TempDir dir;
    zt::writeFile(dir / "src.bin", std::string("payload"));
    // From an ordinary short name up to 255 bytes, the longest entry that common Linux file
    // systems accept.
    for (const std::size_t length : {std::size_t(20), std::size_t(239), std::size_t(240), std::size_t(255)}) {
        SCOPED_TRACE(length);
        const fs::path target = dir / std::string(length, 'n');
        std::string temporary;
        // The call creates the file and hands back its path, so the caller has to rename or remove
        // it.
        ASSERT_TRUE(createTemporaryFileBeside(target.string(), temporary));
        // The temporary must sit in the target's own folder: a rename into place works only within
        // one volume.
        EXPECT_EQ(fs::path(temporary).parent_path(), dir.path());
        EXPECT_LE(fs::path(temporary).filename().string().size(), 255u);
        EXPECT_TRUE(fs::is_regular_file(temporary));
        fs::remove(temporary);
        EXPECT_TRUE(copyFile(fileName(dir / "src.bin"), fileName(target), true));
        EXPECT_EQ(slurp(target), "payload");
    }
}

TEST(FileSystem, MoveAnywhereCopiesAcrossVolumes)
{
    zt::TempDir dir;
    // Different device numbers mean different volumes, which rename cannot bridge.
    struct stat a {}, b {};
    if (::stat(dir.path().c_str(), &a) != 0 || ::stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second volume";
    // The process id keeps test runs that happen at the same time from using the same file.
    const fs::path far = fs::path("/dev/shm") / ("zt-move-" + std::to_string(::getpid()));
    zt::writeFile(dir / "src.bin", std::string("payload"));
    // The plain move fails and keeps the source; moveFileAnywhere then has to copy the contents
    // and remove the source afterwards.
    EXPECT_FALSE(moveFile(fileName(dir / "src.bin"), fileName(far)));
    EXPECT_TRUE(fs::exists(dir / "src.bin"));
    EXPECT_TRUE(moveFileAnywhere(fileName(dir / "src.bin"), fileName(far)));
    EXPECT_FALSE(fs::exists(dir / "src.bin"));
    EXPECT_EQ(slurp(far), "payload");
    // This file lies outside the temporary folder, so nothing else removes it.
    fs::remove(far);
}

// Folder names and names without a type are refused. An existing file counts as success and is not
// emptied.
TEST(FileSystem, CreateEmptyFile)
{
    zt::TempDir dir;
    EXPECT_FALSE(createEmptyFile(folderName(dir / "folder")));
    EXPECT_FALSE(createEmptyFile(FileName((dir / "untyped.bin").string())));
    EXPECT_TRUE(createEmptyFile(fileName(dir / "new.bin")));
    EXPECT_EQ(fs::file_size(dir / "new.bin"), 0u);
    zt::writeFile(dir / "old.bin", std::string("unchanged"));
    EXPECT_TRUE(createEmptyFile(fileName(dir / "old.bin")));
    EXPECT_EQ(slurp(dir / "old.bin"), "unchanged");
}

TEST(FileSystem, TrashTakesExactlyTheNamedItem)
{
    zt::TempDir dir;
    // The variable has to be set in the test environment, since a path cannot be built from a null
    // pointer.
    const fs::path trash = fs::path(std::getenv("XDG_DATA_HOME")) / "Trash";
    // A path far beyond 260 characters, whose cut form would name another item.
    fs::path deep = dir.path();
    // Six levels of 50 characters and a separator add 306 characters to the temporary folder's
    // path.
    for (int i = 0; i < 6; ++i)
        deep /= std::string(50, char('a' + i));
    fs::create_directories(deep);
    const fs::path victim = deep / "take 1 (é).wav";
    zt::writeFile(victim, std::string("audio"));
    // A neighbour whose name starts with the whole name of the victim, to show that it is left
    // alone.
    zt::writeFile(deep / "take 1 (é).wav.keep", std::string("other"));
    ASSERT_GT(victim.string().size(), 260u);

    FileName trashed;
    ASSERT_TRUE(moveToRecycleBin(fileName(victim), false, &trashed));
    // The output receives the original path of the item, not its new place in the trash.
    EXPECT_EQ(trashed.fullPath(), victim.string());
    EXPECT_FALSE(fs::exists(victim));
    EXPECT_TRUE(fs::exists(deep / "take 1 (é).wav.keep"));
    EXPECT_EQ(slurp(trash / "files" / "take 1 (é).wav"), "audio");

    // The info record decodes (with python's URL decoder) to the original path.
    const fs::path info = trash / "info" / "take 1 (é).wav.trashinfo";
    // Keys are read with their case kept, and the path goes in as an argument. The output is the
    // decoded path, a bar and the length of the deletion date, which is 19 for the form
    // YYYY-MM-DDThh:mm:ss.
    const auto r = zt::runCommand(
        "python3 -c 'import sys,urllib.parse,configparser; c=configparser.RawConfigParser(); c.optionxform=str; "
        "c.read(sys.argv[1], encoding=\"utf-8\"); s=c[\"Trash Info\"]; "
        "sys.stdout.write(urllib.parse.unquote(s[\"Path\"]) + \"|\" + str(len(s[\"DeletionDate\"])))' '" +
        info.string() + "'");
    EXPECT_EQ(r.output, victim.string() + "|19");

    // A second item of the same name gets an entry of its own; folders go too.
    zt::writeFile(victim, std::string("second"));
    ASSERT_TRUE(moveToRecycleBin(fileName(victim), false, nullptr));
    // The number goes after the complete name, extension included, so the first entry keeps its
    // name and contents.
    EXPECT_EQ(slurp(trash / "files" / "take 1 (é).wav.2"), "second");
    fs::create_directory(dir / "kit");
    EXPECT_TRUE(moveToRecycleBin(folderName(dir / "kit"), false, nullptr));
    EXPECT_TRUE(fs::is_directory(trash / "files" / "kit"));

    // Permission to delete does not turn a missing item into a success, and the output, still
    // filled from the first call, must be cleared.
    EXPECT_FALSE(moveToRecycleBin(fileName(dir / "missing.wav"), true, &trashed));
    EXPECT_TRUE(trashed.isNone());
}

TEST(FileSystem, TrashFailureDeletesOnlyWhenAsked)
{
    struct stat a {}, b {};
    zt::TempDir dir;
    if (::stat(std::getenv("XDG_DATA_HOME"), &a) != 0 || ::stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second volume";
    const fs::path far = fs::path("/dev/shm") / ("zt-trash-" + std::to_string(::getpid()));
    zt::writeFile(far, std::string("x"));
    // The trash lies on another volume here. Without permission to delete, the call fails and the
    // file stays; with true it is deleted for good and the call reports success.
    EXPECT_FALSE(moveToRecycleBin(fileName(far), false, nullptr));
    EXPECT_TRUE(fs::exists(far));
    EXPECT_TRUE(moveToRecycleBin(fileName(far), true, nullptr));
    EXPECT_FALSE(fs::exists(far));
}

TEST(FileSystem, FreeSpaceMatchesStatvfs)
{
    zt::TempDir dir;
    // f_bavail counts the blocks open to unprivileged callers, which is less than f_bfree where
    // the file system reserves some.
    const auto r = zt::runCommand("python3 -c 'import os; s=os.statvfs(\"" + dir.path().string() +
                                  "\"); print(s.f_bavail * s.f_frsize)'");
    ASSERT_EQ(r.exitCode, 0);
    const double expected = std::stod(r.output);
    const double got = double(freeSpaceForCaller(dir.path().string()));
    EXPECT_NEAR(got, expected, 256.0 * 1024 * 1024); // other processes write meanwhile
    // The same tolerance of 256 MiB, expressed in KiB like the value itself.
    EXPECT_NEAR(double(freeSpaceForCallerKiB(dir.path().string())), expected / 1024, 256.0 * 1024);
    EXPECT_EQ(freeSpaceForCaller((dir / "missing" / "x").string()), 0u);
}

// Records each call as one line of text in order and does nothing else. Every method returns 0,
// which the calling functions take as success.
class FakeElevatedObject : public IElevatedFileObject {
public:
    int32_t createFolder(const std::u16string& path) override
    {
        // Each UTF-16 unit is cut to one byte, which is enough for the ASCII paths used with this
        // fake.
        calls.push_back("folder " + std::string(path.begin(), path.end()));
        return 0;
    }
    int32_t open(const std::u16string& path, int32_t mode) override
    {
        calls.push_back("open " + std::to_string(mode) + " " + std::string(path.begin(), path.end()));
        return 0;
    }
    int32_t write(const int8_t* bytes, uint32_t count) override
    {
        // The bytes have no terminator, so the count has to set the length.
        calls.push_back("write " + std::string(reinterpret_cast<const char*>(bytes), count));
        return 0;
    }
    int32_t close() override
    {
        calls.push_back("close");
        return 0;
    }
    std::vector<std::string> calls;
};

// Claims that elevation is available and in use, and hands out its own member, so the pointer is
// valid for as long as the fake lives.
class FakeElevation : public IElevation {
public:
    bool createElevatedFileObject() override { return true; }
    bool elevationInUse() override { return true; }
    IElevatedFileObject* elevatedFileObject() override { return &object; }
    FakeElevatedObject object;
};

// The channel has no handle: open, write and close share one current file, so they must come in
// that order. With no elevation installed they work on the file directly.
TEST(FileSystem, ElevatedChannelWritesDirectlyWithoutElevation)
{
    zt::TempDir dir;
    EXPECT_TRUE(closeElevatedFile()); // nothing open
    EXPECT_FALSE(openElevatedFile(fileName(dir / "missing.dat"), false));
    // The second argument decides between creating a file (true) and opening an existing one
    // (false).
    EXPECT_FALSE(openElevatedFile(FileName(dir.path().string()), true)); // an existing folder
    ASSERT_TRUE(openElevatedFile(fileName(dir / "out.dat"), true));
    EXPECT_TRUE(writeElevatedFile("abc", 3));
    // Writes continue where the last one ended, so the two calls give abcdef.
    EXPECT_TRUE(writeElevatedFile("def", 3));
    EXPECT_TRUE(closeElevatedFile());
    EXPECT_EQ(slurp(dir / "out.dat"), "abcdef");
    EXPECT_FALSE(writeElevatedFile("x", 1)); // closed

    // Opening an existing file reads it; writes fail instead of passing as done.
    ASSERT_TRUE(openElevatedFile(fileName(dir / "out.dat"), false));
    EXPECT_FALSE(writeElevatedFile("x", 1));
    EXPECT_TRUE(closeElevatedFile());

    EXPECT_TRUE(createFolderElevated(folderName(dir / "made")));
    EXPECT_TRUE(fs::is_directory(dir / "made"));
}

// With elevation in use, the same functions must send every step to the elevated object and not
// touch the disk themselves.
TEST(FileSystem, ElevatedChannelUsesTheElevatedObject)
{
    FakeElevation elevation;
    setElevation(&elevation);
    EXPECT_TRUE(openElevatedFile(FileName("/opt/x.dat"), true));
    EXPECT_TRUE(writeElevatedFile("hi", 2));
    EXPECT_TRUE(closeElevatedFile());
    EXPECT_TRUE(openElevatedFile(FileName("/opt/y.dat"), false));
    EXPECT_TRUE(closeElevatedFile());
    EXPECT_TRUE(createFolderElevated(FileName("/opt/new/")));
    setElevation(nullptr);
    // Creating passes mode 34 and opening an existing file mode 33; the list also fixes the order
    // of the calls.
    EXPECT_EQ(elevation.object.calls,
              (std::vector<std::string>{"open 34 /opt/x.dat", "write hi", "close", "open 33 /opt/y.dat", "close",
                                        "folder /opt/new/"}));
    EXPECT_FALSE(fs::exists("/opt/x.dat"));
}

// Contents inside containers come from a fake that serves one content by name.
class FakeContainers : public IContainerAccess {
public:
    bool contentExists(const FileName& name) override { return name.subPath() == "<inst/kick.wav"; }
    // Reports the claimed size, which a test can set apart from the number of bytes really there.
    uint64_t contentSize(const FileName& name) override { return contentExists(name) ? claimed : 0; }
    std::unique_ptr<IStorage> openContent(const FileName& name, int32_t, uint64_t& size) override
    {
        if (!contentExists(name))
            return nullptr;
        auto storage = std::make_unique<MemoryStorage>();
        storage->openExternal(kModeRead, bytes.data(), bytes.size());
        // The caller learns the claimed size, while the storage holds only the bytes above; the
        // digest check relies on this difference.
        size = claimed;
        return storage;
    }
    std::string bytes = "abc";
    uint64_t claimed = 3;
};

TEST(FileSystem, ContainerSubPathsGoThroughTheContainerService)
{
    zt::TempDir dir;
    zt::writeFile(dir / "set.zqx", std::string(100, 'c'));
    // The part from < on becomes the sub-path, so both names point into the same container file
    // and differ only in the content they ask for.
    const FileName content((dir / "set.zqx").string() + "<inst/kick.wav");
    const FileName other((dir / "set.zqx").string() + "<inst/snare.wav");
    ASSERT_EQ(content.subPath(), "<inst/kick.wav");

    // Without a container service no content can be found.
    EXPECT_FALSE(exists(content));
    EXPECT_EQ(getSize(content), 0u);
    // An empty string is how the digest function reports failure.
    EXPECT_EQ(digestHexOfFile(content, kDigestMD5), "");

    FakeContainers containers;
    setContainerAccess(&containers);
    EXPECT_TRUE(exists(content));
    EXPECT_FALSE(exists(other));
    EXPECT_EQ(getSize(content), 3u);
    EXPECT_EQ(getSize(other), 0u);

    FileStream stream;
    ASSERT_TRUE(stream.open(content, kModeRead));
    // Shows that the stream reads the content and not the container file, which holds 100 bytes of
    // c.
    EXPECT_TRUE(stream.isContentOpen());
    EXPECT_EQ(stream.size(), 3u);
    EXPECT_EQ(stream.readInt8(), 'a');
    stream.close();
    EXPECT_FALSE(stream.open(other, kModeRead));

    EXPECT_EQ(digestHexOfFile(content, kDigestMD5), "900150983cd24fb0d6963f7d28e17f72");
    // A content that delivers fewer bytes than it claims has no digest.
    containers.claimed = 4;
    // Three bytes arrive where four were claimed, so reading ends early and the function must not
    // return a digest of the partial data.
    EXPECT_EQ(digestHexOfFile(content, kDigestMD5), "");
    setContainerAccess(nullptr);
}

TEST(FileSystem, DigestOfAFileMatchesSha256sum)
{
    zt::TempDir dir;
    const fs::path path = dir / "ten-mb.bin";
    std::vector<uint8_t> data(10 * 1000 * 1000 + 123);
    // A fixed seed gives the same data in every run, and the size of 10000123 bytes is no round
    // multiple of a usual buffer size, so the last read is a partial one.
    uint32_t x = 12345;
    for (auto& b : data) {
        x = x * 1103515245u + 12345u;
        // Takes the top byte, because the low bits of such a generator repeat after short periods.
        b = uint8_t(x >> 24);
    }
    zt::writeFile(path, data);
    const auto r = zt::runCommand("sha256sum '" + path.string() + "'");
    ASSERT_EQ(r.exitCode, 0);
    // sha256sum prints 64 hex digits followed by the file name, so only the digits are compared.
    EXPECT_EQ(digestHexOfFile(FileName(path.string()), kDigestSHA256), r.output.substr(0, 64));
    zt::writeFile(dir / "empty.bin", std::string());
    // An empty file has a proper digest, which sets it apart from a missing file or an unknown
    // algorithm number, both of which give an empty string.
    EXPECT_EQ(digestHexOfFile(FileName((dir / "empty.bin").string()), kDigestMD5), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(digestHexOfFile(FileName((dir / "missing.bin").string()), kDigestMD5), "");
    EXPECT_EQ(digestHexOfFile(FileName(path.string()), 9), "");
}

} // namespace
