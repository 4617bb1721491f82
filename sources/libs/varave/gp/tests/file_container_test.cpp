/*
 * Drives FileContainerStorage against real files in a temporary folder and checks both what it
 * returns and the bytes it leaves on disk. The helpers in the fixture append contents from memory
 * and read them back through separate storages, so results pass through the file rather than
 * shared objects. Raw little-endian reads and writes pin down the layout: a 256-byte part record,
 * then blocks made of a header record, an optional id table, entry records, a trailer record and
 * the data. Several tests patch or cut those bytes to see how opening, listing and appending
 * react. Global hooks are installed before a test and undone after it.
 */
#include "varave/gp/file_container_storage.h"
#include "varave/gp/file_type.h"
#include "varave/gp/stream.h"

#include "testsupport/container_toc.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

namespace {

using namespace QV::GP;
namespace fs = std::filesystem;

// Passed as a version it accepts whatever is stored; when a name occurs more than once the highest
// version wins.
constexpr uint32_t kAny = FileContainerParser::kAnyVersion;

// Collects the messages the container code reports, in order. Tests that try several cases on one
// fixture clear texts between cases, otherwise an earlier message could satisfy a later check.
class RecordingDiagnostics : public IContainerDiagnostics {
public:
    void diagnostic(const std::string& text) override { texts.push_back(text); }
    // Matches a whole message, not a part of it, so a change in wording or punctuation makes the
    // expectations fail.
    bool saw(const std::string& text) const { return std::find(texts.begin(), texts.end(), text) != texts.end(); }
    std::vector<std::string> texts;
};

// Reads four bytes, lowest first: 02 01 00 00 gives 2 + 256 = 258. Each byte is widened to
// uint32_t before shifting, which keeps a top byte of 0x80 or more out of signed overflow. The
// caller must keep at + 3 inside the vector, as nothing here checks it.
uint32_t le32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

uint64_t le64(const std::vector<uint8_t>& b, size_t at)
{
    // The low half comes first, so a small 64-bit value has its number in the first four bytes and
    // zeros in the next four.
    return uint64_t(le32(b, at)) | uint64_t(le32(b, at + 4)) << 32;
}

// Inverse of le32, used to forge header fields. It overwrites bytes in place and never grows the
// vector, so the four bytes must already exist.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

void put64(std::vector<uint8_t>& b, size_t at, uint64_t v)
{
    put32(b, at, uint32_t(v));
    put32(b, at + 4, uint32_t(v >> 32));
}

// Copies raw bytes into a string, zeros included, so binary fills such as eight 0xF0 bytes compare
// by length and content.
std::string text(const std::vector<uint8_t>& b, size_t at, size_t count)
{
    return std::string(b.begin() + long(at), b.begin() + long(at + count));
}

// Shared set-up for the container tests: one temporary folder, one message recorder and the
// process-wide hooks that point at them.
class FileContainerTest : public testing::Test {
protected:
    void SetUp() override
    {
        registerPredefinedFileTypes();
        setContainerDiagnostics(&diagnostics);
        // The current access must be read before the next line replaces it, or TearDown would have
        // nothing to put back.
        previousAccess = containerAccess();
        setContainerAccess(&fileContainerAccess());
    }
    void TearDown() override
    {
        // The recorder is a member of the fixture and dies with it, so the global pointer has to
        // be dropped before then.
        setContainerDiagnostics(nullptr);
        setContainerAccess(previousAccess);
    }

    // The leaf may carry a sub path, as in "lib.zqx<copied.txt", which names a content inside the
    // container.
    FileName name(const std::string& leaf) const { return FileName((dir / leaf).string()); }

    // A content taken from memory; the bytes must outlive the append.
    static ContentInfo fromMemory(const std::string& contentName, const std::string& bytes, uint32_t version = 0)
    {
        ContentInfo info;
        info.name = contentName;
        info.version = version;
        info.size = bytes.size();
        info.sourceBytes = bytes.data();
        return info;
    }

    // Opens or creates the container, appends the list and returns the ids given to the contents;
    // an empty result means the append was refused or failed. The storage is local, so it is gone
    // before the caller inspects the file on disk.
    std::vector<uint32_t> append(const std::string& leaf, const std::vector<ContentInfo>& contents,
                                 bool withIdTable = false, uint64_t maxPartSize = FileContainerStorage::kWholeFile)
    {
        FileContainerStorage storage;
        EXPECT_TRUE(storage.open(name(leaf), kModeReadWrite, 0, maxPartSize));
        return storage.appendContentList(contents, withIdTable, true);
    }

    // Reads a content through a new storage, so only what reached the disk counts. A failed open
    // gives the marker text "<not opened>" instead of a test failure, which lets callers expect
    // failure by comparing strings.
    std::string readContent(const std::string& leaf, const std::string& contentName, uint32_t version = kAny)
    {
        FileContainerStorage storage;
        if (!storage.open(name(leaf), kModeRead, 0, FileContainerStorage::kWholeFile) ||
            !storage.openContent(contentName, version))
            return "<not opened>";
        const ContentInfo* info = storage.openContentInfo();
        std::string bytes(info->size, '\0');
        // The offset counts from the start of the container, not from the block's data area, so it
        // can be used for seeking as it is.
        storage.seek(int64_t(info->offset), kSeekStart);
        // Shrinks the result to the bytes actually read, so a short read shows up as a mismatch
        // and not as trailing zeros.
        bytes.resize(storage.readLarge(bytes.data(), bytes.size()));
        return bytes;
    }

    zt::TempDir dir;
    RecordingDiagnostics diagnostics;
    IContainerAccess* previousAccess = nullptr;
};

// Fixes the on-disk layout with absolute offsets. With 640-byte records and no id table the block
// header is at 256, the entries at 896 and 1536, the trailer at 2176 and the data at 2816.
TEST_F(FileContainerTest, OneAppendLaysOutTheBlockByteForByte)
{
    const std::string ten = "0123456789";
    const std::string none;
    EXPECT_EQ(append("lib.zqx", {fromMemory("ten", ten, 4), fromMemory("empty", none, 5)}),
              (std::vector<uint32_t>{1, 2}));

    const auto b = zt::readFile(dir / "lib.zqx");
    // 256 for the part record, 4 x 640 for header, two entries and trailer, and 10 data bytes make
    // 2826. It is an ASSERT because the reads below index up to the last byte.
    ASSERT_EQ(b.size(), 2826u);
    EXPECT_EQ(text(b, 0, 16), "/\\ QV FC MTD  /\\");
    EXPECT_EQ(le32(b, 132), 2u);  // part record
    EXPECT_EQ(le32(b, 144), 1u);  // one part
    EXPECT_EQ(le64(b, 256), 1u);  // 640-byte records
    EXPECT_EQ(text(b, 264, 8), std::string(8, '\xF0'));
    EXPECT_EQ(le32(b, 272), 2u);  // entries
    EXPECT_EQ(le32(b, 276), 0u);  // no id table
    EXPECT_EQ(le64(b, 280), 10u); // data size
    EXPECT_EQ(text(b, 288, 16), "/\\ QV FC TOC  /\\");
    EXPECT_EQ(le64(b, 896), 0u);
    EXPECT_EQ(le32(b, 904), 1u);
    EXPECT_EQ(le32(b, 908), 4u);
    // Entry offsets count from the start of the block's data. The empty content follows ten bytes,
    // so it starts at 10, which is also the trailer's total.
    EXPECT_EQ(le64(b, 1536), 10u);
    EXPECT_EQ(le32(b, 1544), 2u);
    EXPECT_EQ(le64(b, 2176), 10u); // trailer total
    EXPECT_EQ(text(b, 2184, 8), std::string(8, '\xF1'));
    EXPECT_EQ(text(b, 2208, 16), "/\\ QV FC TOC  /\\");
    EXPECT_EQ(text(b, 2816, 10), ten);

    // A second reader outside the C++ code must agree. A toc line holds start, count, data size
    // and format; an entry line holds offset, id, version and name.
    EXPECT_EQ(zt::pythonContainerToc(dir / "lib.zqx"), "toc 256 2 10 1\nentry 0 1 4 ten\nentry 10 2 5 empty\n");

    FileContainerStorage storage;
    ASSERT_TRUE(storage.open(name("lib.zqx"), kModeRead, 0, FileContainerStorage::kWholeFile));
    std::vector<TocInfo> tocs;
    EXPECT_TRUE(storage.getAvailableTocsFromRange(tocs, 0, FileContainerStorage::kWholeFile));
    ASSERT_EQ(tocs.size(), 1u);
    EXPECT_EQ(tocs[0].start, 256u);
    EXPECT_EQ(tocs[0].count, 2u);
    EXPECT_EQ(tocs[0].dataSize, 10u);
    EXPECT_EQ(tocs[0].format, 1u);
    EXPECT_EQ(readContent("lib.zqx", "ten"), ten);
}

// The second block starts right where the first one ended, at 2826, and its ids go on from the
// highest one present. With the id table switched on, the table sits between the header and the
// entries and pushes the rest back.
TEST_F(FileContainerTest, LaterAppendsContinueTheIdsAndTheIdTableMovesTheData)
{
    const std::string ten = "0123456789", none, abc = "abc", wxyz = "wxyz";
    append("lib.zqx", {fromMemory("ten", ten), fromMemory("empty", none)});
    EXPECT_EQ(append("lib.zqx", {fromMemory("abc", abc), fromMemory("wxyz", wxyz)}, true),
              (std::vector<uint32_t>{3, 4}));

    const auto b = zt::readFile(dir / "lib.zqx");
    // Two pairs of two 32-bit words add 16 bytes, so the data starts at 2826 + 2560 + 16 = 5402.
    const size_t header = 2826, data = header + 640 * 4 + 16;
    EXPECT_EQ(le32(b, header + 20), 1u);
    // The first pair is (0, 3) and the second (1, 4). The index counts within this block while the
    // id counts across the container.
    EXPECT_EQ(le32(b, header + 640), 0u); // (index, id) pairs
    EXPECT_EQ(le32(b, header + 644), 3u);
    EXPECT_EQ(le32(b, header + 652), 4u);
    ASSERT_EQ(b.size(), data + 7);
    EXPECT_EQ(text(b, data, 7), "abcwxyz");
    EXPECT_EQ(zt::pythonContainerToc(dir / "lib.zqx"), "toc 256 2 10 1\nentry 0 1 0 ten\nentry 10 2 0 empty\n"
                                          "toc 2826 2 7 1\nentry 0 3 0 abc\nentry 3 4 0 wxyz\n");

    FileContainerStorage storage;
    ASSERT_TRUE(storage.open(name("lib.zqx"), kModeRead, 0, FileContainerStorage::kWholeFile));
    for (uint32_t id : {3u, 4u}) {
        ContentInfo byName, byId;
        ASSERT_TRUE(storage.findContentByName(id == 3 ? "abc" : "wxyz", kAny, byName));
        ASSERT_TRUE(storage.findContentById(id, kAny, byId));
        EXPECT_EQ(byName.offset, byId.offset);
        EXPECT_EQ(byName.size, byId.size);
        // Both lookups must agree on the absolute offset: "abc" is at 5402 and "wxyz" three bytes
        // later at 5405.
        EXPECT_EQ(byId.offset, data + (id == 3 ? 0 : 3));
    }
}

// Covers the choice between equal names and the sub path forms: "<name" searches by name, "<<id>"
// by number.
TEST_F(FileContainerTest, VersionsAndSubPathsSelectTheRightContent)
{
    const std::string v1 = "first", v2 = "second", twinA = "A", twinB = "B", none, filler = "f";
    append("lib.zqx", {fromMemory("patch", v1, 1), fromMemory("twin", twinA, 9), fromMemory("empty", none)});
    // The first append uses ids 1 to 3, so these four get 4 to 7. The filler takes id 6, which is
    // what makes "seven" really have id 7.
    append("lib.zqx", {fromMemory("patch", v2, 2), fromMemory("twin", twinB, 9), fromMemory("f6", filler),
                       fromMemory("seven", v1)});

    EXPECT_EQ(readContent("lib.zqx", "patch"), v2);
    EXPECT_EQ(readContent("lib.zqx", "patch", 1), v1);
    EXPECT_EQ(readContent("lib.zqx", "patch", 3), "<not opened>");
    EXPECT_TRUE(diagnostics.saw("Error: openContent failed (patch)."));
    EXPECT_EQ(readContent("lib.zqx", "twin"), twinA); // equal versions: the first listed
    // A content of zero bytes is listed in the table but cannot be opened.
    EXPECT_EQ(readContent("lib.zqx", "empty"), "<not opened>");

    struct Case {
        const char* subPath;
        bool opens;
        const char* diagnostic;
    };
    // The first two rows reach the same content by id and by name. The others each fail at a
    // different point: no digits, no closing bracket, an unknown id, unknown names, and no leading
    // bracket at all. A second "<" is taken as part of the name and does not start a nested path.
    const Case cases[] = {
        {"<<7>", true, nullptr},
        {"<seven", true, nullptr},
        {"<<>", false, "Error: openContentFromSubpath failed (<<> - malformed/no id)."},
        {"<<7", false, "Error: openContentFromSubpath failed (<<7 - malformed/no id sep)."},
        {"<<99>", false, "Error: openContentFromSubpath failed (<<99> - error/id not found)."},
        {"<a<b", false, "Error: openContentFromSubpath failed (<a<b - error/name not found)."},
        {"<seven<b", false, "Error: openContentFromSubpath failed (<seven<b - error/name not found)."},
        {"seven", false, "Error: openContentFromSubpath failed (seven - error/no valid subpath)."},
    };
    FileContainerStorage storage;
    ASSERT_TRUE(storage.open(name("lib.zqx"), kModeRead, 0, FileContainerStorage::kWholeFile));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subPath);
        // Without this a message from an earlier row could make the check of the current row pass.
        diagnostics.texts.clear();
        EXPECT_EQ(storage.openContentFromSubpath(c.subPath, kAny), c.opens);
        if (c.opens) {
            ASSERT_NE(storage.openContentInfo(), nullptr);
            EXPECT_EQ(storage.openContentInfo()->id, 7u);
            // The current sub path is given in the name form, even when the content was opened as
            // "<<7>".
            EXPECT_EQ(storage.currentSubPath(), "<seven");
        } else {
            EXPECT_EQ(storage.openContentInfo(), nullptr);
            EXPECT_TRUE(diagnostics.saw(c.diagnostic));
        }
    }
}

// Entries store offsets but no sizes, so a size is the distance to the next record's offset. Here
// both entries start at 0 and the trailer says 10, which gives sizes 0 and 10.
TEST_F(FileContainerTest, ContentSizeComesFromTheNextRecordWithTheTrailerFallbackOnly)
{
    const std::string none, ten = "0123456789";
    append("lib.zqx", {fromMemory("empty", none), fromMemory("ten", ten)});
    // An empty first content must not open with its neighbour's bytes.
    EXPECT_EQ(readContent("lib.zqx", "empty"), "<not opened>");
    EXPECT_EQ(readContent("lib.zqx", "ten"), ten);

    // A trailer without a total: the last content runs to the block's data size.
    auto b = zt::readFile(dir / "lib.zqx");
    // Clears the total in the trailer, which is at 256 + 3 x 640 = 2176. The size of "ten" must
    // then come from the data size in the block header, which is still 10.
    put64(b, 256 + 640 * 3, 0);
    zt::writeFile(dir / "lib.zqx", b);
    EXPECT_EQ(readContent("lib.zqx", "ten"), ten);
}

// The container is treated as one run of bytes cut every 1000, with no regard for records: the
// entry record from 896 to 1535 crosses from the base file into the first part.
TEST_F(FileContainerTest, PartsSplitLargeContentsAndAFileStreamReadsThemThroughTheSubPath)
{
    std::string big(5000, '\0');
    // The second term breaks the 256-byte period of i * 7. Index 0 gives 0, while index 256 gives
    // 1792 + 1, whose low byte is 1, so bytes read from the wrong place are noticed.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char(i * 7 + i / 251);
    EXPECT_EQ(append("lib.zqx", {fromMemory("big", big)}, false, 1000), (std::vector<uint32_t>{1}));

    // 256 + 3 records of 640 + 5000 bytes = 7176: seven full parts and 176 bytes.
    EXPECT_EQ(fs::file_size(dir / "lib.zqx"), 1000u);
    for (int i = 1; i <= 6; ++i)
        EXPECT_EQ(fs::file_size(dir / ("lib.part" + std::to_string(i))), 1000u) << i;
    EXPECT_EQ(fs::file_size(dir / "lib.part7"), 176u);
    EXPECT_FALSE(fs::exists(dir / "lib.part8"));
    const auto head = zt::readFile(dir / "lib.zqx");
    // Eight means the base file as part 0 and seven numbered files.
    EXPECT_EQ(le32(head, 144), 8u); // the part record counts every part

    FileStream stream;
    ASSERT_TRUE(stream.open(FileName((dir / "lib.zqx").string() + "<big"), kModeRead));
    // The stream shows the content alone: its size is 5000, not the 7176 bytes of the whole
    // container.
    EXPECT_EQ(stream.size(), big.size());
    std::string back(big.size(), '\0');
    EXPECT_EQ(stream.readBytes(back.data(), back.size()), back.size());
    EXPECT_EQ(back, big);
    EXPECT_EQ(getSize(FileName((dir / "lib.zqx").string() + "<big")), big.size());
    EXPECT_TRUE(exists(FileName((dir / "lib.zqx").string() + "<big")));
    EXPECT_FALSE(exists(FileName((dir / "lib.zqx").string() + "<small")));
}

// Makes "C:" count as a known, ready drive so that a name in Windows form can be opened wherever
// the test runs.
class ListedDrive : public IVolumeList {
public:
    bool isDriveListed(const std::string& root) override { return root == "C:"; }
    bool volumeIsReady(const FileName&) override { return true; }
};

// A part name is the base name with its last extension replaced by ".partN"; part 0 is the base
// file itself.
TEST_F(FileContainerTest, PartNamesDropTheExtension)
{
    // A Windows-form name reaches the disk relative to the working folder.
    const fs::path before = fs::current_path();
    fs::create_directories(dir / "C:" / "d");
    fs::current_path(dir.path());
    ListedDrive drive;
    // This is a global pointer to a local object. It must be reset before the test ends, and after
    // the storage in the inner scope is gone.
    setVolumeList(&drive);
    {
        FileContainerStorage storage;
        // An ASSERT here would return early on failure and skip the lines that reset the volume
        // list and the working folder, which later tests in the process depend on.
        EXPECT_TRUE(storage.open(FileName("C:\\d\\set.ext"), kModeReadWrite, 0, FileContainerStorage::kWholeFile));
        EXPECT_EQ(storage.partName(0), "C:\\d\\set.ext");
        EXPECT_EQ(storage.partName(2), "C:\\d\\set.part2");
    }
    setVolumeList(nullptr);
    fs::current_path(before);

    FileContainerStorage posix;
    ASSERT_TRUE(posix.open(name("set.v1.ext"), kModeReadWrite, 0, FileContainerStorage::kWholeFile));
    // Only the last extension goes, so "set.v1.ext" keeps its "v1". Once the storage is closed
    // there are no part names, not even for part 0.
    EXPECT_EQ(posix.partName(3), (dir / "set.v1.part3").string());
    posix.close();
    EXPECT_EQ(posix.partName(0), "");
}

// Settles what opening does to a file that is absent, new, not a container, or a container without
// a part record.
TEST_F(FileContainerTest, OpeningMissingAndForeignFiles)
{
    FileContainerStorage storage;
    EXPECT_FALSE(storage.open(name("missing.zqx"), kModeRead, 0, FileContainerStorage::kWholeFile));
    // Opening for reading must not create the file as a side effect.
    EXPECT_FALSE(fs::exists(dir / "missing.zqx"));
    EXPECT_TRUE(diagnostics.saw("Error: open failed (new file: " + (dir / "missing.zqx").string() + ", subpath: )."));

    ASSERT_TRUE(storage.open(name("new.zqx"), kModeReadWrite, 0, FileContainerStorage::kWholeFile));
    storage.close();
    const auto b = zt::readFile(dir / "new.zqx");
    // A new container is just its 256-byte part record, with the value 2 at 132 and a part count
    // of 1, before anything is appended.
    ASSERT_EQ(b.size(), 256u);
    EXPECT_EQ(le32(b, 132), 2u);
    EXPECT_EQ(le32(b, 144), 1u);
    EXPECT_TRUE(isFileContainer(name("new.zqx")));
    EXPECT_FALSE(isFileContainer(name("missing.zqx")));

    // A plain file reads as one part of its own bytes but is never written to.
    const std::string plain(300, 'p');
    zt::writeFile(dir / "plain.bin", plain);
    EXPECT_FALSE(isFileContainer(name("plain.bin")));
    EXPECT_FALSE(storage.open(name("plain.bin"), kModeReadWrite, 0, FileContainerStorage::kWholeFile));
    EXPECT_EQ(zt::readFile(dir / "plain.bin"), std::vector<uint8_t>(plain.begin(), plain.end()));
    ASSERT_TRUE(storage.open(name("plain.bin"), kModeRead, 0, FileContainerStorage::kWholeFile));
    char first[4] = {};
    EXPECT_EQ(storage.read(first, 4), 4u);
    EXPECT_EQ(std::string(first, 4), "pppp");

    // A container without a part record (its TOC block at 0) reads, but a
    // part record written for an append would go over its TOC header.
    const std::string a = "aaaa";
    append("lib.zqx", {fromMemory("a", a)});
    const auto full = zt::readFile(dir / "lib.zqx");
    // Dropping the first 256 bytes puts the block header at offset 0. Entry offsets are relative
    // to the block's data, so the block stays readable after the move.
    const std::vector<uint8_t> bare(full.begin() + 256, full.end());
    zt::writeFile(dir / "bare.zqx", bare);
    EXPECT_TRUE(isFileContainer(name("bare.zqx")));
    EXPECT_EQ(readContent("bare.zqx", "a"), a);
    EXPECT_FALSE(storage.open(name("bare.zqx"), kModeReadWrite, 0, FileContainerStorage::kWholeFile));
    EXPECT_EQ(zt::readFile(dir / "bare.zqx"), bare);
}

// Notes the value and status at each report by asking the storage during the callback. It holds
// references to both the storage and the list, so both must outlive it.
class RecordingProgress : public IContainerProgress {
public:
    RecordingProgress(const FileContainerStorage& storage, std::vector<std::pair<uint32_t, uint32_t>>& seen)
        : storage_(storage), seen_(seen)
    {
    }
    void progress(uint32_t cookie) override
    {
        EXPECT_EQ(cookie, 77u);
        seen_.emplace_back(storage_.progressValue(), storage_.progressStatus());
    }

private:
    const FileContainerStorage& storage_;
    std::vector<std::pair<uint32_t, uint32_t>>& seen_;
};

TEST_F(FileContainerTest, AppendReportsProgress)
{
    const std::string a = "a", b = "b";
    // Declared before the storage, which owns the listener, so the list is destroyed after the
    // listener that writes to it.
    std::vector<std::pair<uint32_t, uint32_t>> seen;
    FileContainerStorage storage;
    storage.setProgressListener(std::make_unique<RecordingProgress>(storage, seen), 77);
    ASSERT_TRUE(storage.open(name("lib.zqx"), kModeReadWrite, 0, FileContainerStorage::kWholeFile));
    storage.appendContentList({fromMemory("a", a), fromMemory("b", b)}, true, false);
    // The value never falls and may repeat; the status stays at 1 until the closing report of 100
    // with 2. A change in how often the append reports also breaks this list.
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {{0, 1}, {1, 1}, {2, 1},  {3, 1},  {4, 1},
                                                                 {6, 1}, {52, 1}, {99, 1}, {99, 1}, {100, 2}};
    EXPECT_EQ(seen, expected);

    seen.clear();
    FileContainerStorage reader;
    reader.setProgressListener(std::make_unique<RecordingProgress>(reader, seen), 77);
    ASSERT_TRUE(reader.open(name("lib.zqx"), kModeRead, 0, FileContainerStorage::kWholeFile));
    reader.appendContentList({fromMemory("a", a)}, false, false);
    // A container opened for reading refuses the append, yet the listener still gets a final
    // report at 100, so a caller waiting for the end is not left hanging.
    EXPECT_EQ(seen.back(), std::make_pair(100u, FileContainerStorage::kProgressRefused));
}

// A file that simply ends early is readable up to its last complete block, but a block header with
// wrong marker bytes makes the open fail.
TEST_F(FileContainerTest, CutFilesListTheCompleteBlocks)
{
    const std::string a = "aaaa", b = "bbbbbb", c3 = "ccc";
    append("whole.zqx", {fromMemory("a", a)});
    append("whole.zqx", {fromMemory("b", b)});
    const auto whole = zt::readFile(dir / "whole.zqx");
    // The first block ends at 256 + 1920 + 4 = 2180, where the second begins.
    const size_t firstEnd = 256 + 640 * 3 + 4;

    // Cut at the end of the first block, and 1 and E-1 bytes into the second.
    for (size_t extra : {size_t(0), size_t(1), size_t(639)}) {
        SCOPED_TRACE(extra);
        zt::writeFile(dir / "cut.zqx", std::vector<uint8_t>(whole.begin(), whole.begin() + long(firstEnd + extra)));
        FileContainerStorage storage;
        ASSERT_TRUE(storage.open(name("cut.zqx"), kModeRead, 0, FileContainerStorage::kWholeFile));
        std::vector<TocInfo> tocs;
        EXPECT_TRUE(storage.getAvailableTocsFromRange(tocs, 0, FileContainerStorage::kWholeFile));
        EXPECT_EQ(tocs.size(), 1u);
        EXPECT_NE(storage.state(), kStateError);
        EXPECT_EQ(readContent("cut.zqx", "a"), a);
    }

    // A writer stopped after the second block's records but before all of
    // its data (the patch of a re-saved monolith as a new version of "a"):
    // the older version still opens, and the next append cuts the stump off.
    const std::string a2 = "AAAAAAAA";
    append("versions.zqx", {fromMemory("a", a, 1)});
    append("versions.zqx", {fromMemory("a", a2, 2)});
    const auto versions = zt::readFile(dir / "versions.zqx");
    // The stump is, in turn, the header only, then all three records without data, then five of
    // the eight data bytes.
    for (size_t extra : {size_t(640), size_t(640 * 3), size_t(640 * 3 + 5)}) {
        SCOPED_TRACE(extra);
        zt::writeFile(dir / "stopped.zqx",
                      std::vector<uint8_t>(versions.begin(), versions.begin() + long(firstEnd + extra)));
        FileContainerStorage storage;
        ASSERT_TRUE(storage.open(name("stopped.zqx"), kModeRead, 0, FileContainerStorage::kWholeFile));
        std::vector<TocInfo> tocs;
        EXPECT_TRUE(storage.getAvailableTocsFromRange(tocs, 0, FileContainerStorage::kWholeFile));
        EXPECT_EQ(tocs.size(), 1u);
        storage.close();
        EXPECT_EQ(readContent("stopped.zqx", "a"), a);
        // The new content gets id 2, the same id the unfinished block had used, because only
        // complete blocks count when the highest id is sought.
        EXPECT_EQ(append("stopped.zqx", {fromMemory("c", c3)}), (std::vector<uint32_t>{2}));
        // The new block starts at 2180, over the stump, so the file ends at 2180 + 1920 + 3 =
        // 4103.
        EXPECT_EQ(fs::file_size(dir / "stopped.zqx"), firstEnd + 640 * 3 + c3.size());
        EXPECT_EQ(readContent("stopped.zqx", "a"), a);
        EXPECT_EQ(readContent("stopped.zqx", "c"), c3);
    }

    // A header whose fill is wrong stops the listing with the marker message;
    // the container does not pass its integrity check.
    auto damaged = whole;
    // The fill takes bytes 8 to 15 of the header record, so this spoils its second byte and leaves
    // the rest of the block intact.
    damaged[firstEnd + 9] = 0xF2;
    zt::writeFile(dir / "damaged.zqx", damaged);
    FileContainerStorage storage;
    EXPECT_FALSE(storage.open(name("damaged.zqx"), kModeRead, 0, FileContainerStorage::kWholeFile));
    EXPECT_TRUE(diagnostics.saw("Error: getAvailableTocsFromRange failed (stream read marker error), range offset = "
                                "0, length = 9223372036854775807"));
    EXPECT_TRUE(diagnostics.saw("Error: open failed - integrity check (existing file: " +
                                (dir / "damaged.zqx").string() + ")."));
}

// Listing, checking and writing the metadata all move around in the file, so each has to put the
// position back; a caller in the middle of a read relies on it.
TEST_F(FileContainerTest, FormatOperationsRestoreThePositionAndKeepAnError)
{
    const std::string a = "aaaa";
    append("lib.zqx", {fromMemory("a", a)});
    FileContainerStorage storage;
    ASSERT_TRUE(storage.open(name("lib.zqx"), kModeReadWrite, 0, FileContainerStorage::kWholeFile));
    storage.seek(int64_t(300), kSeekStart);
    std::vector<TocInfo> tocs;
    EXPECT_TRUE(storage.getAvailableTocsFromRange(tocs, 0, FileContainerStorage::kWholeFile));
    EXPECT_TRUE(storage.checkIntegrity());
    storage.findHighestId();
    EXPECT_EQ(storage.idCounter(), 1u);
    EXPECT_TRUE(storage.writeMetadata(7, ""));
    EXPECT_EQ(storage.position(), 300);
    EXPECT_EQ(storage.tag(), 7u);

    // An error already set must survive later operations that themselves succeed, or the caller
    // would never learn of it.
    storage.markError();
    storage.findHighestId();
    storage.checkIntegrity();
    EXPECT_EQ(storage.state(), kStateError);
}

// The record size belongs to the container: an append to one with 160-byte records writes 160-byte
// records too, and the space for names shrinks with them.
TEST_F(FileContainerTest, OldFormatContainersStayOldAndNamesAreCut)
{
    // A container whose only block uses 160-byte records.
    std::vector<uint8_t> file(256 + 160 * 3 + 2, 0);
    std::memcpy(file.data(), "/\\ QV FC MTD  /\\", 16);
    put32(file, 132, 2);
    put32(file, 144, 1);
    std::fill(file.begin() + 256 + 8, file.begin() + 256 + 16, 0xF0);
    put32(file, 256 + 16, 1);
    put64(file, 256 + 24, 2);
    std::memcpy(&file[256 + 32], "/\\ QV FC TOC  /\\", 16);
    put32(file, 256 + 160 + 8, 1);
    // Names are stored as UTF-16 from offset 32 of the entry. The zero after this byte completes
    // the unit and the next zero unit ends the name.
    file[256 + 160 + 32] = 'o';
    put64(file, 256 + 320, 2);
    std::fill(file.begin() + 256 + 328, file.begin() + 256 + 336, 0xF1);
    std::memcpy(&file[256 + 352], "/\\ QV FC TOC  /\\", 16);
    file[256 + 480] = 'h';
    file[256 + 481] = 'i';
    zt::writeFile(dir / "old.zqx", file);
    EXPECT_EQ(readContent("old.zqx", "o"), "hi");

    std::string longName;
    for (int i = 0; i < 400; ++i)
        longName += char('a' + i % 26);
    const std::string x = "x";
    EXPECT_EQ(append("old.zqx", {fromMemory(longName, x)}), (std::vector<uint32_t>{2}));
    EXPECT_EQ(append("new.zqx", {fromMemory(longName, x)}), (std::vector<uint32_t>{1}));
    const auto old = zt::readFile(dir / "old.zqx");
    EXPECT_EQ(old.size(), file.size() + 160 * 3 + 1);
    EXPECT_EQ(zt::pythonContainerToc(dir / "old.zqx"),
              "toc 256 1 2 0\nentry 0 1 0 o\ntoc " + std::to_string(file.size()) + " 1 1 0\nentry 0 2 0 " +
                  longName.substr(0, 63) + "\n");
    // A 640-byte record has 608 bytes after offset 32, room for 304 units, so 303 characters and
    // the closing zero fit. In a 160-byte record it is 128 bytes, 64 units and 63 characters.
    EXPECT_EQ(zt::pythonContainerToc(dir / "new.zqx"), "toc 256 1 1 1\nentry 0 1 0 " + longName.substr(0, 303) + "\n");
}

// An empty name could not be told apart from having nothing open, so it is refused on writing and
// on opening.
TEST_F(FileContainerTest, EmptyContentNamesAreRefusedAndNeverLeftOpen)
{
    const std::string x = "xx", y = "yy";
    append("lib.zqx", {fromMemory("x", x), fromMemory("y", y)});
    const auto before = zt::readFile(dir / "lib.zqx");
    ContentInfo unnamed = fromMemory("", y);
    unnamed.id = 7;
    // The good content stands first in the list, so the unchanged file shows that one bad name
    // rejects the whole list and not just its own entry.
    EXPECT_TRUE(append("lib.zqx", {fromMemory("z", x), unnamed}).empty());
    EXPECT_TRUE(diagnostics.saw("Error: appendContentList failed (empty content name), id = 7"));
    EXPECT_EQ(zt::readFile(dir / "lib.zqx"), before) << "nothing written";

    // An older writer left the first content without a name: its first
    // UTF-16 unit, at offset 32 of the first entry record, is zero.
    auto bytes = before;
    ASSERT_EQ(text(bytes, 928, 1), "x");
    // 256 + 640 + 32 = 928 is the first unit of the first name; zeroing it leaves an entry with id
    // 1 and no name.
    bytes[928] = 0;
    zt::writeFile(dir / "lib.zqx", bytes);
    FileContainerStorage storage;
    ASSERT_TRUE(storage.open(name("lib.zqx"), kModeRead, 0, FileContainerStorage::kWholeFile));
    EXPECT_FALSE(storage.openContent("", kAny));
    EXPECT_EQ(storage.openContentInfo(), nullptr);
    EXPECT_EQ(storage.currentSubPath(), "");
    // The id does exist, so the lookup finds an entry; the open must still fail because of its
    // empty name.
    EXPECT_FALSE(storage.openContentFromSubpath("<<1>", kAny));
    EXPECT_EQ(storage.openContentInfo(), nullptr);
    EXPECT_EQ(storage.currentSubPath(), "");
    // Searches still work: nothing was left open.
    ContentInfo found;
    EXPECT_TRUE(storage.findContentByName("y", kAny, found));
    ASSERT_TRUE(storage.openContent("y", kAny));
    EXPECT_EQ(storage.currentSubPath(), "<y");
}

// A source that fails halfway must leave neither changed bytes nor extra part files behind.
TEST_F(FileContainerTest, AFailedAppendLeavesTheContainerAsItWas)
{
    const std::string a(1500, 'a'), b(2500, 'b'), c = "ccc";
    append("lib.zqx", {fromMemory("a", a)}, false, 1000);
    auto snapshot = [&]() {
        std::map<std::string, std::vector<uint8_t>> files;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            if (entry.path().filename().string().rfind("lib.", 0) == 0)
                files[entry.path().filename().string()] = zt::readFile(entry.path());
        return files;
    };
    const auto before = snapshot();
    // The total is 3676 bytes: three files of 1000 and one of 676.
    ASSERT_EQ(before.size(), 4u); // 256 + 3 x 640 + 1500 bytes in parts of 1000

    zt::writeFile(dir / "short.bin", std::string(100, 's'));
    ContentInfo shortSource;
    shortSource.name = "short";
    shortSource.size = 200; // the file holds only 100 bytes: the copy runs dry mid-append
    shortSource.sourceFile = FileName((dir / "short.bin").string());
    ContentInfo missing = shortSource;
    missing.name = "missing";
    missing.id = 42;
    missing.sourceFile = FileName((dir / "none.bin").string());

    for (const ContentInfo& bad : {shortSource, missing}) {
        SCOPED_TRACE(bad.name);
        diagnostics.texts.clear();
        // The 2500 good bytes come first and are enough to need new parts, so the failure happens
        // when there is already much to undo.
        EXPECT_TRUE(append("lib.zqx", {fromMemory("b", b), bad}, false, 1000).empty());
        EXPECT_EQ(snapshot(), before);
        EXPECT_TRUE(diagnostics.saw("Error: appendContentList failed (stream read file data error), content name = " +
                                    bad.name + ", id = " + std::to_string(bad.id)));
    }

    // Id 2 shows that the failed appends used up no ids.
    EXPECT_EQ(append("lib.zqx", {fromMemory("c", c)}), (std::vector<uint32_t>{2}));
    EXPECT_EQ(readContent("lib.zqx", "a"), a);
    EXPECT_EQ(readContent("lib.zqx", "c"), c);
}

// A source may be a plain file or a content inside another container, and extraction turns a
// content back into a file.
TEST_F(FileContainerTest, SourcesFromFilesAndContentsAndExtraction)
{
    const std::string inner = "inner bytes";
    append("src.zqx", {fromMemory("piece", inner)});
    zt::writeFile(dir / "plain.txt", std::string("plain file"));
    ContentInfo fromContent;
    fromContent.name = "copied.txt";
    fromContent.size = inner.size();
    fromContent.sourceFile = FileName((dir / "src.zqx").string() + "<piece");
    ContentInfo fromFile;
    fromFile.name = "file.txt";
    fromFile.size = 10;
    fromFile.sourceFile = FileName((dir / "plain.txt").string());
    EXPECT_EQ(append("lib.zqx", {fromContent, fromFile}).size(), 2u);

    FileContainerStorage storage;
    // The sub path in the name opens the content together with the container, so it can be
    // extracted without a call to openContent.
    ASSERT_TRUE(storage.open(name("lib.zqx<copied.txt"), kModeRead, 0, FileContainerStorage::kWholeFile));
    fs::create_directories(dir / "out");
    FileName out;
    // With a folder as target and no new name, the file takes the content's own name, and out
    // receives the full path.
    EXPECT_TRUE(storage.extractOpenContent(FileName((dir / "out").string() + "/"), &out, ""));
    EXPECT_EQ(out.fullPath(), (dir / "out" / "copied.txt").string());
    EXPECT_EQ(zt::readFile(dir / "out" / "copied.txt"), std::vector<uint8_t>(inner.begin(), inner.end()));
    EXPECT_EQ(storage.progressStatus(), FileContainerStorage::kProgressComplete);

    ASSERT_TRUE(storage.openContent("file.txt", kAny));
    // An empty target puts the file next to the container, here under the given new name.
    EXPECT_TRUE(storage.extractOpenContent(FileName(), nullptr, "renamed.txt"));
    EXPECT_EQ(zt::readFile(dir / "renamed.txt"), zt::readFile(dir / "plain.txt"));

    storage.closeContent();
    // With no content open the extraction is refused and must not leave an empty file behind.
    EXPECT_FALSE(storage.extractOpenContent(FileName(), nullptr, "nothing.txt"));
    EXPECT_EQ(storage.progressStatus(), FileContainerStorage::kProgressRefused);
    EXPECT_FALSE(fs::exists(dir / "nothing.txt"));
}

// Counts and lengths stored in the file are only claims: a huge one must lead to a clean failure
// or be ignored, not to a huge allocation or an endless loop.
TEST_F(FileContainerTest, CountsAndSizesFromTheFileAreBounded)
{
    const std::string a = "aaaa";
    append("lib.zqx", {fromMemory("a", a)}, true);
    const auto good = zt::readFile(dir / "lib.zqx");

    // A part record claiming four billion parts.
    auto parts = good;
    put32(parts, 144, 0xFFFFFFFF);
    zt::writeFile(dir / "parts.zqx", parts);
    // The part count is not needed to find the data, so the content still reads correctly.
    EXPECT_EQ(readContent("parts.zqx", "a"), a);

    // An id table of four billion pairs.
    auto table = good;
    // The pairs are 8 bytes each, so this count claims about 32 GiB of table in a file of a few
    // kilobytes; the listing stops with an error of its own.
    put32(table, 256 + 16, 0xFFFFFFFF);
    zt::writeFile(dir / "table.zqx", table);
    FileContainerStorage storage;
    storage.open(name("table.zqx"), kModeRead, 0, FileContainerStorage::kWholeFile);
    EXPECT_TRUE(diagnostics.saw("Error: getAvailableTocsFromRange failed (stream read mapping error), range offset = "
                                "0, length = 9223372036854775807"));

    // A content whose size runs past the end of the file.
    auto size = good;
    // Part record, block header, one 8-byte id pair and one entry put the trailer at 1544. As the
    // only content starts at 0, its size becomes the whole forged total.
    put64(size, 256 + 640 + 8 + 640, 0xFFFFFFFFFFFF); // the trailer's total
    zt::writeFile(dir / "size.zqx", size);
    ASSERT_TRUE(storage.open(name("size.zqx<a"), kModeRead, 0, FileContainerStorage::kWholeFile));
    // Opening still works because the size is only looked at later; the extraction fails and
    // leaves no partial file.
    EXPECT_FALSE(storage.extractOpenContent(FileName(), nullptr, "huge.bin"));
    EXPECT_FALSE(fs::exists(dir / "huge.bin"));

    // A descriptive block (kind 1) with its text and a payload whose length
    // first tells the truth and then claims 4 GiB.
    std::vector<uint8_t> described(256, 0);
    std::memcpy(described.data(), "/\\ QV FC MTD  /\\", 16);
    const std::u16string words = u"Library Ω";
    for (size_t i = 0; i < words.size(); ++i) {
        // The text starts at 66 with the low byte first. The last character, U+03A9, has index 8
        // and is stored as A9 03 at 82 and 83.
        described[66 + 2 * i] = uint8_t(words[i]);
        described[67 + 2 * i] = uint8_t(words[i] >> 8);
    }
    put32(described, 132, 1);
    // In a record of kind 1 the word at 144 is the payload length, while in kind 2 the same place
    // holds the part count.
    put32(described, 144, 5);
    put32(described, 148, 5);
    for (char ch : std::string("hello"))
        described.push_back(uint8_t(ch));
    // The complete container, with its own part record, follows the five payload bytes and so
    // starts at 261. Its content must be found although nothing is at its usual offset.
    described.insert(described.end(), good.begin(), good.end());
    zt::writeFile(dir / "described.zqx", described);
    ASSERT_TRUE(storage.open(name("described.zqx"), kModeRead, 0, FileContainerStorage::kWholeFile));
    EXPECT_EQ(storage.metadataText(), "Library Ω");
    std::vector<uint8_t> payload;
    EXPECT_TRUE(storage.readDescriptivePayload(payload, false));
    EXPECT_EQ(std::string(payload.begin(), payload.end()), "hello");
    EXPECT_EQ(readContent("described.zqx", "a"), a);
    // Only the length changes, so the open still succeeds and just the request for the payload
    // fails.
    put32(described, 144, 0xFFFFFFFF);
    zt::writeFile(dir / "described.zqx", described);
    ASSERT_TRUE(storage.open(name("described.zqx"), kModeRead, 0, FileContainerStorage::kWholeFile));
    EXPECT_FALSE(storage.readDescriptivePayload(payload, false));
}

// A rewrite adds a newer version and removes nothing: the old bytes stay available under version
// 1. It works while a content is open and closes the storage when done, so the caller has to open
// it again.
TEST_F(FileContainerTest, RewriteAppendsNewVersionsAndCloses)
{
    const std::string v1 = "old", v2 = "new";
    append("lib.zqx", {fromMemory("patch", v1, 1)});
    FileContainerStorage storage;
    ASSERT_TRUE(storage.open(name("lib.zqx"), kModeReadWrite, 0, FileContainerStorage::kWholeFile));
    ASSERT_TRUE(storage.openContent("patch", kAny));
    EXPECT_TRUE(storage.rewrite({fromMemory("patch", v2, 2)}, 0));
    EXPECT_FALSE(storage.isOpen());
    EXPECT_EQ(readContent("lib.zqx", "patch"), v2);
    EXPECT_EQ(readContent("lib.zqx", "patch", 1), v1);
}

} // namespace
