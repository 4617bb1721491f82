// Streams over contents of platform file containers, found by the locator
// that installMonolithServices installs.

#include "engine/files/file_container_items.h"

#include "engine/files/file.h"
#include "engine/files/monolith.h"
#include "engine/files/monolith_cache.h"
#include "engine/paths/path_file_operations.h"

#include "testsupport/path_test_support.h"
#include "varave/gp/file_container_storage.h"
#include "varave/gp/file_type.h"
#include "varave/gp/storage.h"

#include "testsupport/test_support.h"

#include "monolith_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using QV::GP::FileContainerStorage;

// The path gets kind kInFileContainer, which sends BFile::open to the file-container locator and
// not to the monolith one.
BPath containerItemPath(const fs::path& container, const char* name)
{
    BPath path;
    path.setContainerPathKind9(diskPath(container), BPath(name));
    return path;
}

// Two contents whose bytes lie back to back, so a read past the first shows.
const std::string kFirst = "first content\n";
// The explicit length 14 (6 + 1 + 7) keeps the zero byte and what follows it; without it the text
// would end at "second". With the 300 letters the content is 314 bytes long.
const std::string kSecond = std::string("second\0content", 14) + std::string(300, 'x');

// A container made here: one 256-byte part record, then one TOC block of
// 640-byte records (header, one entry per content, trailer), then the data.
constexpr uint64_t kDataStart = 256 + 640 * (1 + 2 + 1);

class FileContainerItemsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The platform library's start-up does this; the container writer
        // needs the file types.
        ASSERT_TRUE(QV::GP::registerPredefinedFileTypes());
        // The cache outlives a test, so it is emptied before this test's containers are written
        // and looked up.
        clearMonolithCache();
        installMonolithServices();
    }
    void TearDown() override
    {
        mt::removeMonolithServices();
    }

    // The entry refers to the caller's bytes by pointer, so they must stay alive until
    // appendContentList has run. kFirst and kSecond live as long as the program.
    static QV::GP::ContentInfo fromMemory(const char* name, const std::string& bytes)
    {
        QV::GP::ContentInfo info;
        info.name = name;
        info.size = bytes.size();
        info.sourceBytes = bytes.data();
        return info;
    }

    // Writes "a" = kFirst and "b" = kSecond into a new container.
    void makeContainer(const fs::path& file, uint64_t maxPartSize = FileContainerStorage::kWholeFile)
    {
        FileContainerStorage storage;
        ASSERT_TRUE(storage.open(QV::GP::FileName(file.string()), QV::GP::kModeReadWrite, 0, maxPartSize));
        // Ids are given in list order from 1, so "a" is 1 and "b" is 2; the sub-path <<2> in the
        // first test counts on this.
        ASSERT_EQ(storage.appendContentList({fromMemory("a", kFirst), fromMemory("b", kSecond)}, false, true),
                  (std::vector<uint32_t>{1, 2}));
    }

    zt::TempDir dir;
};

TEST_F(FileContainerItemsTest, ItemStreamsReadExactlyTheContentsBytesInPlace)
{
    const fs::path container = dir / "lib.zqx";
    makeContainer(container);
    // The records take 256 + 640 * 4 = 2816 bytes, followed by 14 and 314 bytes of data: 3144 in
    // all, with no padding between or after the contents.
    ASSERT_EQ(fs::file_size(container), kDataStart + kFirst.size() + kSecond.size());

    struct Case {
        const char* label;
        BPath path;
        const std::string& data;
        uint64_t offset;
    };
    BPath fromSubPath;
    fromSubPath.assignFileName(QV::GP::FileName(container.string() + "<b"));
    BPath fromIdSubPath;
    fromIdSubPath.assignFileName(QV::GP::FileName(container.string() + "<<2>"));
    const std::vector<Case> cases = {
        {"a", containerItemPath(container, "a"), kFirst, kDataStart},
        {"b", containerItemPath(container, "b"), kSecond, kDataStart + kFirst.size()},
        {"b from the platform name", fromSubPath, kSecond, kDataStart + kFirst.size()},
        {"b by id from the platform name", fromIdSubPath, kSecond, kDataStart + kFirst.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(c.path.kind(), BPath::kInFileContainer);
        BFile file;
        uint32_t size = 0;
        // Starts at 77 so that the check for 0 shows open wrote the value, even for an item that
        // has no second number.
        uint32_t second = 77;
        ASSERT_EQ(file.open(c.path, false, false, 0, &size, &second), BFile::kOk);
        EXPECT_EQ(size, c.data.size());
        EXPECT_EQ(second, 0u);
        // Positions and sizes count from the start of the container. For "b" the stream starts at
        // 2816 + 14 = 2830 and ends at 3144, while the size handed out by open is the content's
        // own 314.
        const auto end = static_cast<uint32_t>(c.offset + c.data.size());
        EXPECT_EQ(file.tell(), c.offset);
        EXPECT_EQ(file.size(), end);

        // The 64 spare bytes make the read ask for more than the content holds. For "a" a read
        // that did not stop at the item's end would bring in the start of "b".
        std::vector<char> buffer(c.data.size() + 64, '\0');
        ASSERT_EQ(file.read(buffer.data(), static_cast<uint32_t>(buffer.size())), c.data.size());
        EXPECT_EQ(std::string(buffer.data(), c.data.size()), c.data);
        EXPECT_TRUE(file.atEnd());
        EXPECT_EQ(file.tell(), end);
    }

    // The offsets agree with what the container storage reports.
    FileContainerStorage storage;
    // Asks the container storage itself, so the offset 2830 worked out above is confirmed by a
    // second source besides the locator.
    ASSERT_TRUE(storage.open(QV::GP::FileName(container.string()), QV::GP::kModeRead, 0,
                             FileContainerStorage::kWholeFile));
    ASSERT_TRUE(storage.openContent("b", QV::GP::FileContainerParser::kAnyVersion));
    QV::GP::ContentRange range;
    ASSERT_TRUE(storage.contentRange(*storage.openContentInfo(), range));
    EXPECT_EQ(range.offset, kDataStart + kFirst.size());
}

TEST_F(FileContainerItemsTest, ItemsThatCannotBeReadInPlaceAreRefused)
{
    makeContainer(dir / "lib.zqx");
    zt::writeFile(dir / "plain.zqx", kFirst);
    // Parts of exactly the header and "a": "b" begins in part 1.
    makeContainer(dir / "split.zqx", kDataStart + kFirst.size());
    // Proves that the container really was split; in a single file the part 1 case below would
    // test nothing.
    ASSERT_TRUE(fs::exists(dir / "split.part1"));
    // Parts that end inside "a": it runs on into part 1.
    makeContainer(dir / "straddle.zqx", kDataStart + 5);

    struct Case {
        const char* label;
        BPath path;
        bool write;
        int32_t expected;
    };
    // A stream reads one file in place, so a content must lie wholly in part 0. In split.zqx part
    // 0 ends at 2830, exactly after "a", and "b" is refused. In straddle.zqx it ends at 2821,
    // leaving 5 bytes of "a" there and 9 in part 1, so "a" is refused. A missing or unreadable
    // container also answers kItemNotFound, not a system failure.
    const std::vector<Case> cases = {
        {"missing content", containerItemPath(dir / "lib.zqx", "c"), false, BFile::kItemNotFound},
        {"writing", containerItemPath(dir / "lib.zqx", "a"), true, BFile::kNotSupported},
        {"missing container", containerItemPath(dir / "none.zqx", "a"), false, BFile::kItemNotFound},
        {"not a container", containerItemPath(dir / "plain.zqx", "a"), false, BFile::kItemNotFound},
        {"content in part 1", containerItemPath(dir / "split.zqx", "b"), false, BFile::kItemNotFound},
        {"content running into part 1", containerItemPath(dir / "straddle.zqx", "a"), false, BFile::kItemNotFound},
        {"content filling part 0", containerItemPath(dir / "split.zqx", "a"), false, BFile::kOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        BFile file;
        EXPECT_EQ(file.open(c.path, c.write, false), c.expected);
        EXPECT_EQ(file.isOpen(), c.expected == BFile::kOk);
    }

    // The content ends on the last byte of part 0, the tightest fit that is still accepted, so it
    // is read to its end as well as opened.
    BFile file;
    ASSERT_EQ(file.open(containerItemPath(dir / "split.zqx", "a"), false, false), BFile::kOk);
    std::string back(kFirst.size(), '\0');
    ASSERT_EQ(file.read(back.data(), static_cast<uint32_t>(back.size())), back.size());
    EXPECT_EQ(back, kFirst);
    EXPECT_TRUE(file.atEnd());
}

} // namespace
