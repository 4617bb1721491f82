/*
 * Exercises loading, saving, copying, deleting and naming of files on real files in temporary
 * folders. The cases follow one thread: what a caller finds in its array, its path or the target
 * file after a call that failed or did only part of the work. Reading accepts backslashes and
 * names in another case, while deleting and choosing a new name go by the exact name. Clock, free
 * space and assert handling are replaced for the length of a test, so log names, full volumes and
 * refused arguments can be checked exactly.
 */
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_names.h"
#include "sampleimport/support/file_system.h"

#include "assert_recorder.h"
#include "byte_array_helpers.h"
#include "file_test_helpers.h"

#include <gtest/gtest.h>


#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvex {
namespace {

using test::Bytes;
using test::contents;
using test::make;
using test::u16;

TEST(FileAccess, LoadsWholeFilesAndRanges)
{
    zt::TempDir dir;
    const auto path = dir / "a.bin";
    zt::writeFile(path, std::vector<uint8_t> { 1, 2, 3, 4, 5 });
    zt::writeFile(dir / "empty.bin", std::vector<uint8_t> {});

    // Starts with a byte that is not in the file, so a load that appended or did nothing would
    // show.
    ByteArray bytes = make({ 9 });
    ASSERT_TRUE(LoadFile(u16(path), bytes));
    EXPECT_EQ(contents(bytes), (Bytes { 1, 2, 3, 4, 5 }));
    ASSERT_TRUE(LoadFileAll(u16(dir / "empty.bin"), bytes));
    EXPECT_TRUE(bytes.empty()) << "an empty file gives an empty array";

    // A count of -1 reads to the end, and a count beyond the end is cut: 10 bytes from offset 3 of
    // 5 give two. A start at or past the end is a success with an empty array, not an error.
    struct Case {
        int64_t start;
        int64_t count;
        Bytes expected;
    };
    for (const Case& c : {
             Case { 1, 2, { 2, 3 } },
             Case { 3, 10, { 4, 5 } },
             Case { 2, -1, { 3, 4, 5 } },
             Case { 5, 3, {} },
             Case { 7, -1, {} },
         }) {
        // Refilled for each case, as the empty results would otherwise pass on an array left empty
        // before.
        bytes = make({ 9 });
        EXPECT_TRUE(LoadFile(u16(path), bytes, c.start, c.count)) << c.start;
        EXPECT_EQ(contents(bytes), c.expected) << c.start << " " << c.count;
    }
    ASSERT_TRUE(LoadFile(u16(path), bytes, 4));
    EXPECT_EQ(contents(bytes), (Bytes { 5 }));

    test::AssertRecorder recorder;
    bytes = make({ 9 });
    // A negative start is refused, and so is a count below zero other than -1. Both raise an
    // assert, which the starts past the end above do not need.
    EXPECT_FALSE(LoadFile(u16(path), bytes, -1, 2));
    EXPECT_FALSE(LoadFile(u16(path), bytes, 0, -2));
    EXPECT_EQ(contents(bytes), (Bytes { 9 })) << "a refused range keeps the array";
    EXPECT_EQ(recorder.count("LoadFile"), 2u);
}

TEST(FileAccess, FailedLoadKeepsTheArrayAndIsLogged)
{
    test::FreshSessionLog fresh;
    // The log file is named after the clock's seconds, so the clock must be set before the log is
    // opened for the name below to be known.
    test::ManualClock clock(1'700'000'000);
    zt::TempDir dir;
    OpenSessionLog(u"Starting", u16(dir.path()));
    const auto logFile = dir / "Morvex Logs" / "1700000000.log";

    ByteArray bytes = make({ 7, 8 });
    const std::u16string missing = u16(dir / "missing.wav");
    test::AssertRecorder quiet;
    EXPECT_FALSE(LoadFile(missing, bytes));
    EXPECT_FALSE(LoadFile(missing, bytes, 0, 4));
    EXPECT_FALSE(LoadFile(u"C:\\Samples\\Kick.wav", bytes)) << "a drive-letter path names nothing here";
    EXPECT_FALSE(LoadFile(u16(dir.path()), bytes)) << "a folder is no file";
    EXPECT_EQ(contents(bytes), (Bytes { 7, 8 }));
    // Each failure gets its own line, even for the same file twice, and the path appears as the
    // caller gave it, with its backslashes.
    EXPECT_EQ(test::readText(logFile), "Starting\r\n" + test::utf8(missing) + " could not be read!\r\n" +
                                           test::utf8(missing) + " could not be read!\r\n" +
                                           "C:\\Samples\\Kick.wav could not be read!\r\n" +
                                           dir.path().string() + " could not be read!\r\n");
}

TEST(FileAccess, TextFiles)
{
    zt::TempDir dir;
    // 0x80 becomes U+0080 and 0xE9 becomes U+00E9, with no code page or UTF-8 decoding. The b
    // behind the zero byte is dropped.
    zt::writeFile(dir / "t.txt", std::vector<uint8_t> { 'a', 0x80, 0xE9, 0, 'b' });
    EXPECT_EQ(LoadTextFile(u16(dir / "t.txt")), u"a\u0080\u00E9") << "bytes widened as they are, up to a zero byte";
    zt::writeFile(dir / "empty.txt", std::string());
    EXPECT_EQ(LoadTextFile(u16(dir / "empty.txt")), u"");
    // A missing file gives the same empty text as an empty one, so the result alone cannot tell a
    // caller which it was.
    EXPECT_EQ(LoadTextFile(u16(dir / "missing.txt")), u"");

    const auto large = dir / "large.txt";
    zt::writeFile(large, std::string("text"));
    // Growing the file fills it with zero bytes. Without the size limit the load would stop at the
    // first of them and return "text", so the empty result shows that the limit applied.
    std::filesystem::resize_file(large, 32'000'000);
    EXPECT_EQ(LoadTextFile(u16(large)), u"") << "32,000,000 bytes is too large a text";
}

TEST(FileAccess, SavesAppendAndCheckSpace)
{
    zt::TempDir dir;
    const auto path = dir / "out.bin";
    // kNotWritten does not mean that no file was made: an empty array creates the file with length
    // 0 and reports that no bytes were written.
    EXPECT_EQ(SaveFile(u16(path), ByteArray()), kNotWritten);
    ASSERT_TRUE(std::filesystem::exists(path)) << "saving nothing still creates the file";
    EXPECT_EQ(std::filesystem::file_size(path), 0u);

    EXPECT_EQ(SaveFile(u16(path), make({ 1, 2, 3 })), kWritten);
    EXPECT_EQ(SaveFile(u16(path), make({ 1, 2, 3 })), kWritten);
    EXPECT_EQ(zt::readFile(path), (std::vector<uint8_t> { 1, 2, 3, 1, 2, 3 })) << "saving twice doubles the file";
    // Each unit is cut to its low byte, so U+0141 is stored as 0x41. The text is appended like the
    // arrays before it.
    EXPECT_EQ(SaveFileStr(u16(path), u"x\u0141"), kWritten);
    EXPECT_EQ(zt::readFile(path), (std::vector<uint8_t> { 1, 2, 3, 1, 2, 3, 'x', 0x41 })) << "low bytes of the units";

    // Static, so the query below can read it without a capture and the test can change the answer
    // between calls.
    static uint64_t freeBytes = 0;
    const FreeSpaceQuery previous = SetFreeSpaceQuery([](const std::string&) -> std::optional<uint64_t> {
        return freeBytes;
    });
    freeBytes = 10;
    const auto before = zt::readFile(path);
    // With 10 bytes free, 11 are refused and, further down, exactly 10 are accepted. The three
    // ways of saving must check before they touch the file, which the comparison with the earlier
    // contents proves.
    EXPECT_EQ(SaveFile(u16(path), make(Bytes(11, 0x55))), kNotWritten);
    EXPECT_EQ(SaveFileReplace(u16(path), make(Bytes(11, 0x55))), kNotWritten);
    EXPECT_EQ(SaveFileStr(u16(path), std::u16string(11, u'x')), kNotWritten);
    EXPECT_EQ(zt::readFile(path), before) << "a volume without the space leaves the file untouched";
    EXPECT_EQ(SaveFile(u16(path), make(Bytes(10, 0x55))), kWritten);
    EXPECT_TRUE(HasFreeSpace(u16(dir / "not" / "yet" / "there.bin"), 10)) << "asked of the nearest existing folder";
    EXPECT_FALSE(EnoughDiskSpace(u16(dir / "not" / "yet" / "there.bin"), 11));
    // The query is shared by the process and would answer 10 in later tests. The checks since it
    // was set are EXPECTs, which do not leave the test early and skip this line.
    SetFreeSpaceQuery(previous);

    test::AssertRecorder quiet;
    EXPECT_EQ(SaveFile(u16(dir / "no-folder" / "x.bin"), make({ 1 })), kNotWritten);
}

TEST(FileAccess, ReplacingWritesBesideAndRenames)
{
    zt::TempDir dir;
    const auto path = dir / "prog.akp";
    zt::writeFile(path, std::vector<uint8_t> { 1, 2, 3, 4 });
    // Four bytes are replaced by two, and none of the old ones may remain behind them.
    EXPECT_EQ(SaveFileReplace(u16(path), make({ 9, 8 })), kWritten);
    EXPECT_EQ(zt::readFile(path), (std::vector<uint8_t> { 9, 8 }));
    // The target is emptied although the result is kNotWritten, so that result must not be read as
    // a sign that the old contents are still there.
    EXPECT_EQ(SaveFileReplace(u16(path), ByteArray()), kNotWritten);
    EXPECT_EQ(std::filesystem::file_size(path), 0u);

    const auto copy = dir / "copy.akp";
    zt::writeFile(path, std::vector<uint8_t> { 5, 6 });
    zt::writeFile(copy, std::vector<uint8_t> { 7, 7, 7 });
    EXPECT_TRUE(CopyFileTo(u16(path), u16(copy)));
    EXPECT_EQ(zt::readFile(copy), (std::vector<uint8_t> { 5, 6 }));
    test::AssertRecorder quiet;
    EXPECT_FALSE(CopyFileTo(u16(dir / "missing"), u16(copy)));
    EXPECT_EQ(zt::readFile(copy), (std::vector<uint8_t> { 5, 6 })) << "a failed copy leaves the target";
    EXPECT_EQ(SaveFileReplace(u16(dir / "no-folder" / "x"), make({ 1 })), kNotWritten);

    // Taken after the failed copy and the failed save as well, so it covers their leftovers too.
    // Sorted because a directory iterator gives entries in no fixed order.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> { "copy.akp", "prog.akp" })) << "no temporary is left behind";
}

TEST(FileAccess, HandlesAndStreams)
{
    zt::TempDir dir;
    const auto path = dir / "h.bin";
    zt::writeFile(path, std::vector<uint8_t> { 1, 2, 3, 4, 5, 6 });

    test::AssertRecorder recorder;
    EXPECT_EQ(OpenFileXKWLarge(u16(dir / "missing")), kInvalidFileHandle);
    EXPECT_EQ(OpenFileXKW(u16(dir / "missing")), nullptr);
    // 0 stands for a missing file, a folder and a pipe as well as for an empty file. Callers that
    // must tell them apart need another check.
    EXPECT_EQ(FileLen(u16(dir / "missing")), 0);
    EXPECT_EQ(FileLen(u16(dir.path())), 0) << "a folder has no length";
    EXPECT_EQ(recorder.count("OpenFileXKWLarge"), 1u);
    EXPECT_EQ(recorder.count("OpenFileXKW"), 1u);
    // A named pipe without a writer is no file: nothing waits for one.
    const auto pipe = dir / "pipe";
    // A plain open for reading would block on a pipe until a writer came and hang the test, so the
    // kind of file has to be found out without waiting.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(FileLen(u16(pipe)), 0);
    EXPECT_EQ(OpenFileXKWLarge(u16(pipe)), kInvalidFileHandle);
    EXPECT_EQ(OpenFileXKW(u16(pipe)), nullptr);
    EXPECT_EQ(FileLen(u16(path)), 6);

    const FileHandle handle = OpenFileXKWLarge(u16(path));
    ASSERT_NE(handle, kInvalidFileHandle);
    ByteArray bytes;
    // The size of the array sets how many bytes are read: two bytes from offset 3 are 4 and 5.
    bytes.SetSize(2);
    int64_t position = 3;
    EXPECT_TRUE(Get_HANDLE(handle, position, bytes));
    EXPECT_EQ(contents(bytes), (Bytes { 4, 5 }));
    EXPECT_EQ(position, 3) << "the position is not advanced";
    bytes = make({ 0, 0, 0 });
    // Offset 5 leaves one of the three bytes asked for. The call returns false, yet the byte it
    // got is in the array.
    EXPECT_FALSE(Get_HANDLE(handle, 5, bytes)) << "a short read";
    EXPECT_EQ(contents(bytes), (Bytes { 6, 0, 0 }));
    CloseFileHandle(handle);
    // Closing the invalid handle must do nothing harmful, so a caller may close without checking
    // whether its open worked.
    CloseFileHandle(kInvalidFileHandle);

    std::FILE* stream = OpenFileXKW(u16(path));
    ASSERT_NE(stream, nullptr);
    uint8_t one = 0;
    int16_t two = 0;
    int32_t four = 0;
    EXPECT_TRUE(ReadByteAt(stream, 2, one));
    EXPECT_TRUE(ReadTwoAt(stream, 0, two));
    // The lowest byte comes first: 2, 3, 4, 5 from offset 1 make 0x05040302.
    EXPECT_TRUE(ReadFourIntelAt(stream, 1, four));
    EXPECT_EQ(one, 3);
    EXPECT_EQ(two, 0x0201) << "as the bytes lie";
    EXPECT_EQ(four, 0x05040302);
    // Two bytes remain at offset 4, so 5, 6, 0, 0 make 0x0605. The value is overwritten even
    // though the call returns false; it does not keep the number from the read before.
    EXPECT_FALSE(ReadRawFourAt(stream, 4, four));
    EXPECT_EQ(four, 0x0605) << "bytes past the end read as 0";
    bytes = make({ 0, 0 });
    EXPECT_TRUE(ReadBytesAt(stream, 4, bytes));
    EXPECT_EQ(contents(bytes), (Bytes { 5, 6 }));
    std::fclose(stream);

    // Writing through a handle opened by the caller, past 4 GiB.
    const auto sparse = dir / "sparse.bin";
    const int fd = ::open(sparse.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // 4,294,967,306 needs more than 32 bits. An offset cut to 32 bits would land at byte 10, and
    // the file length checked below would come out as 12.
    const int64_t far = (int64_t(1) << 32) + 10;
    // The checks run only if the write succeeded, so a file system that cannot hold such an offset
    // does not fail the test.
    if (Put_HANDLE(fd, far, make({ 0xAB, 0xCD })) == 1) {
        bytes = make({ 0, 0 });
        EXPECT_TRUE(Get_HANDLE(fd, far, bytes));
        EXPECT_EQ(contents(bytes), (Bytes { 0xAB, 0xCD }));
        EXPECT_EQ(FileLen(u16(sparse)), far + 2);
    }
    ::close(fd);
}

TEST(FileAccess, NamesInOtherCaseAreFoundForReading)
{
    zt::TempDir dir;
    std::filesystem::create_directories(dir / "Library" / "Samples");
    const auto real = dir / "Library" / "Samples" / "Kick.WAV";
    zt::writeFile(real, std::vector<uint8_t> { 1, 2, 3 });
    // Differs from the real path in both separators and case, while the temporary folder's own
    // part stays exact.
    const std::u16string other = u16(dir.path()) + u"\\library\\SAMPLES\\kick.wav";

    EXPECT_TRUE(FileExists(other));
    EXPECT_EQ(FileLen(other), 3);
    EXPECT_TRUE(IsFolder(u16(dir / "LIBRARY")));
    EXPECT_EQ(GetFileAttr(u16(dir / "LIBRARY")), kAttributeFolder);
    EXPECT_EQ(GetFileAttrib(other), kAttributeArchive);
    ByteArray bytes;
    EXPECT_TRUE(LoadFile(other, bytes));
    EXPECT_EQ(bytes.size(), 3u);

    // Finding a file under another case is for reading. A delete that did the same could remove a
    // file the caller did not name.
    EXPECT_FALSE(KillFile(other)) << "deletes use the exact name";
    EXPECT_TRUE(std::filesystem::exists(real));
    EXPECT_EQ(GetFileAttrib(u16(dir / "none")), 0);
    EXPECT_FALSE(FileExists(u"C:\\Library"));
    EXPECT_FALSE(FileExists(u"\\\\server\\share\\x.wav"));
    ::chmod(real.c_str(), 0444);
    EXPECT_EQ(GetFileAttrib(u16(real)), kAttributeArchive | kAttributeReadOnly);
    // Deleting works on the read-only file because POSIX asks for write permission on the folder
    // and not on the file.
    EXPECT_TRUE(KillFile(u16(real)));
    EXPECT_FALSE(FileExists(other));
    // Possible now that the only file in it is gone; the second call fails because the folder no
    // longer exists.
    EXPECT_TRUE(RemoveFolder(u16(dir / "Library" / "Samples")));
    EXPECT_FALSE(RemoveFolder(u16(dir / "Library" / "Samples")));
}

TEST(FileAccess, TemporaryAndCurrentFolders)
{
    const std::u16string temp = GetTempFolder();
    EXPECT_EQ(test::utf8(temp), (zt::sandboxRoot() / "tmp").string() + "/");
    const std::u16string first = MakeTempFileName();
    const std::u16string second = MakeTempFileName();
    const std::string name = std::filesystem::path(test::utf8(first)).filename().string();
    EXPECT_EQ(test::utf8(first), test::utf8(temp) + name);
    // Three letters, four hexadecimal digits and ".tmp" make 11. This is an ASSERT because
    // substr(7) below would throw on a name shorter than 7.
    ASSERT_EQ(name.size(), 11u) << name;
    EXPECT_EQ(name.substr(0, 3) + name.substr(7), "wqt.tmp");
    EXPECT_EQ(name.substr(3, 4).find_first_not_of("0123456789ABCDEF"), std::string::npos) << name;
    EXPECT_NE(first, second);
    struct stat st {};
    // The call creates the file and does not just invent a name: it is there, empty, and readable
    // and writable by its owner alone. The mask 0777 drops the file type bits from the mode.
    ASSERT_EQ(::stat(test::utf8(first).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(test::utf8(GetCurrentFolder()), std::filesystem::current_path().string());

    test::AssertRecorder recorder;
    ByteArray bytes = make({ 4 });
    EXPECT_EQ(LoadResourceFork(first, bytes), 1);
    EXPECT_EQ(contents(bytes), (Bytes { 4 }));
    EXPECT_EQ(recorder.count("LoadResourceFork"), 1u);
}

TEST(FileNames, TargetPathsOfWrittenFiles)
{
    zt::TempDir dir;
    const std::u16string folder = u16(dir.path()) + u"/";
    std::u16string path = folder + u"Kick";
    // The path is both input and output: the extension is added if missing, and the name finally
    // chosen is written back. On the second call it already ends in .wav and gets no second one.
    EXPECT_EQ(CheckFileExist(path, u".wav", 0), kNameFree);
    EXPECT_EQ(path, folder + u"Kick.wav");
    zt::writeFile(dir / "Kick.wav", std::string("x"));
    EXPECT_EQ(CheckFileExist(path, u".wav", 0), kNameTaken);
    EXPECT_EQ(path, folder + u"Kick.wav") << "the existing file is kept";
    EXPECT_EQ(CheckFileExist(path, u".wav", kNameNumberWhenTaken), kNameFree);
    EXPECT_EQ(path, folder + u"Kick 1.wav");
    zt::writeFile(dir / "Kick 1.wav", std::string("x"));
    path = folder + u"Kick.WAV";
    // The extension is matched without regard to case, so .WAV stays as it is, but the check for a
    // taken name is exact.
    EXPECT_EQ(CheckFileExist(path, u".wav", kNameNumberWhenTaken), kNameFree) << "Kick.WAV is another file here";
    EXPECT_EQ(path, folder + u"Kick.WAV");
    path = folder + u"Kick";
    EXPECT_EQ(CheckFileExist(path, u".wav", kNameNumberWhenTaken), kNameFree);
    EXPECT_EQ(path, folder + u"Kick 2.wav");

    path = folder + u"LongSampleName";
    // The name is cut to 8 characters before the extension. When that is taken, the number fits
    // inside the limit: LongSa and _1 are again 8.
    EXPECT_EQ(CheckFileExist(path, u".wav", kNameShort8 | kNameNumberWhenTaken), kNameFree);
    EXPECT_EQ(path, folder + u"LongSamp.wav");
    zt::writeFile(dir / "LongSamp.wav", std::string("x"));
    path = folder + u"LongSampleName.wav";
    EXPECT_EQ(CheckFileExist(path, u".wav", kNameShort8 | kNameNumberWhenTaken), kNameFree);
    EXPECT_EQ(path, folder + u"LongSa_1.wav");

    path = folder + u"PianoStringsC3";
    EXPECT_EQ(CheckFileExist(path, u".wav", kNameShort12), kNameFree);
    EXPECT_EQ(path, folder + u"PianoStrings.wav");
    zt::writeFile(dir / "PianoStrings.wav", std::string("x"));
    path = folder + u"PianoStringsC3";
    // PianoStrings is taken, so the name is rebuilt within 12 characters as PianoStri, 1 and C3,
    // which is 9 + 1 + 2. The shortened name before it had simply lost its C3.
    EXPECT_EQ(CheckFileExist(path, u".wav", kNameShort12 | kNameNumberWhenTaken), kNameFree);
    EXPECT_EQ(path, folder + u"PianoStri1C3.wav") << "a note-name suffix stays behind the number";
}

TEST(FileNames, SafeAndSanitisedNames)
{
    // The safe form also replaces dots and spaces and turns a reserved name in capitals into an
    // empty one, so its callers must expect an empty result. The sanitised form keeps those, but
    // still changes names made of dots alone: ".." becomes "__", while "..x" stays.
    struct Case {
        const char16_t* name;
        const char16_t* safe;
        const char16_t* sanitised;
    };
    for (const Case& c : {
             Case { u"CON", u"", u"CON" },
             Case { u"con", u"con", u"con" },
             Case { u"CLOCK$", u"", u"CLOCK$" },
             Case { u"a b.c", u"a_b_c", u"a b.c" },
             Case { u"x/y:z", u"x_y_z", u"x_y_z" },
             Case { u"q?\"<>|*\\", u"q_______", u"q_______" },
             Case { u"t\tab", u"t_ab", u"t_ab" },
             Case { u"Caf\u00E9", u"Caf\u00E9", u"Caf\u00E9" },
             Case { u"..", u"__", u"__" },
             Case { u".", u"_", u"_" },
             Case { u"..x", u"__x", u"..x" },
             Case { u"", u"", u"" },
         }) {
        EXPECT_EQ(SafeFileName(c.name), c.safe) << test::utf8(c.name);
        EXPECT_EQ(SanitizeFileName(c.name), c.sanitised) << test::utf8(c.name);
    }
}

} // namespace
} // namespace morvex
