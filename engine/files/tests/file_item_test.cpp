// Streams over items inside container files end where the item ends, while
// their positions stay positions in the container file.

#include "engine/files/file.h"

#include "engine/files/monolith.h"
#include "engine/files/monolith_cache.h"
#include "engine/files/monolith_writer.h"
#include "engine/paths/path_file_operations.h"

#include "testsupport/path_test_support.h"
#include "testsupport/test_support.h"

#include "monolith_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Each item's data holds line feeds, and the bytes after the first item are
// the second item's record, so anything read past an item's end shows.
const std::string kFirstItem = "a1\na2\n";
const std::string kSecondItem = "b1\nb2\nb3\n";

struct ItemCase {
    const char* name;
    std::string data;
    uint32_t offset; // from the layout: root directory, then record + bytes of each file
};

// The plain-file record is 22 bytes; the root directory is 22 bytes plus one
// 8 + 2 * (5 + 1) = 20-byte entry per 5-character name.
constexpr uint32_t kFirstOffset = 22 + 2 * 20 + 22;
const std::vector<ItemCase> kItems = {
    {"a.txt", kFirstItem, kFirstOffset},
    {"b.txt", kSecondItem, kFirstOffset + static_cast<uint32_t>(kFirstItem.size()) + 22},
};

// Checks a stream opened on an item of `data` at `offset`.
void expectStreamEndsAtItemEnd(BFile& file, const std::string& data, uint32_t offset)
{
    const uint32_t end = offset + static_cast<uint32_t>(data.size());
    EXPECT_EQ(file.tell(), offset);
    EXPECT_EQ(file.size(), end);
    EXPECT_FALSE(file.atEnd());

    // Lines are counted up to the item's end only; the position stays.
    EXPECT_EQ(file.countLines(offset), 2u + (data == kSecondItem ? 1u : 0u));
    EXPECT_EQ(file.tell(), offset);

    std::vector<char> buffer(data.size() + 64, '\0');
    ASSERT_EQ(file.read(buffer.data(), static_cast<uint32_t>(buffer.size())), data.size());
    EXPECT_EQ(std::string(buffer.data(), data.size()), data);
    EXPECT_EQ(file.tell(), end);
    EXPECT_TRUE(file.atEnd());
    EXPECT_EQ(file.read(buffer.data(), 1), 0u);

    // A read that starts inside stops at the end too.
    ASSERT_EQ(file.seekTo(end - 2), BFile::kOk);
    EXPECT_FALSE(file.atEnd());
    EXPECT_EQ(file.read(buffer.data(), 10), 2u);
    // Positions past the end read nothing.
    ASSERT_EQ(file.seekTo(end + 3), BFile::kOk);
    EXPECT_TRUE(file.atEnd());
    EXPECT_EQ(file.read(buffer.data(), 1), 0u);
}

class FileItemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearMonolithCache();
        installMonolithServices();
        zt::writeFile(dir / "a.txt", kFirstItem);
        zt::writeFile(dir / "b.txt", kSecondItem);
        MonolithWriter writer;
        for (const char* name : {"a.txt", "b.txt"}) {
            MonolithWriter::FileNode node;
            node.name = name;
            node.source = diskPath(dir / name);
            writer.root.files.push_back(node);
        }
        ASSERT_EQ(writer.write(diskPath(dir / "lib.zqr")), MonolithWriter::Result::kOk);
        containerSize = static_cast<uint32_t>(std::filesystem::file_size(dir / "lib.zqr"));
    }
    void TearDown() override
    {
        mt::removeMonolithServices();
    }

    BPath monolithItem(const char* name) const
    {
        BPath path;
        path.setContainerPath(diskPath(dir / "lib.zqr"), BPath(name));
        return path;
    }

    zt::TempDir dir;
    uint32_t containerSize = 0;
};

TEST_F(FileItemTest, MonolithItemStreamsStopAtTheItemsEnd)
{
    ASSERT_EQ(containerSize, kItems[1].offset + kSecondItem.size());
    for (const ItemCase& item : kItems) {
        SCOPED_TRACE(item.name);
        BFile file;
        uint32_t size = 0;
        ASSERT_EQ(file.open(monolithItem(item.name), false, false, 0, &size), BFile::kOk);
        EXPECT_EQ(size, item.data.size());
        expectStreamEndsAtItemEnd(file, item.data, item.offset);
    }
}

TEST_F(FileItemTest, CopiesAndViewsOfAnItemStopAtItsEnd)
{
    const ItemCase& item = kItems[0];
    const uint32_t end = item.offset + static_cast<uint32_t>(item.data.size());
    BFile file;
    ASSERT_EQ(file.open(monolithItem(item.name), false, false), BFile::kOk);

    // Asking for one byte more than the item holds is a short copy.
    BFile out;
    ASSERT_EQ(out.open(diskPath(dir / "out.bin"), true, true), BFile::kOk);
    EXPECT_FALSE(out.copyFrom(file, static_cast<uint32_t>(item.data.size()) + 1));
    ASSERT_EQ(file.seekTo(item.offset), BFile::kOk);
    EXPECT_TRUE(out.copyFrom(file, static_cast<uint32_t>(item.data.size())));
    out.close();
    const auto copied = zt::readFile(dir / "out.bin");
    EXPECT_EQ(std::string(copied.begin(), copied.end()), item.data);

    // A view is cut at the item's end, even after the stream is closed.
    ASSERT_EQ(file.createMapping(), BFile::kOk);
    file.close();
    uint32_t viewOffset = 99;
    uint32_t viewLength = 0;
    const void* view = file.mapView(item.offset, 4096, &viewOffset, &viewLength, false);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(viewOffset, 0u);
    EXPECT_EQ(viewLength, end);
    EXPECT_EQ(std::string(static_cast<const char*>(view) + item.offset, item.data.size()), item.data);
    EXPECT_EQ(file.unmapView(view), BFile::kOk);
    EXPECT_EQ(file.closeMapping(), BFile::kOk);

    // Closing forgets the item: the container opened as a file runs to its end.
    ASSERT_EQ(file.open(diskPath(dir / "lib.zqr"), false, false), BFile::kOk);
    EXPECT_EQ(file.size(), containerSize);
    ASSERT_EQ(file.seekTo(end), BFile::kOk);
    EXPECT_FALSE(file.atEnd());
    uint8_t magic[4] = {};
    ASSERT_EQ(file.read(magic, 4), 4u);
    EXPECT_EQ(magic[0] | magic[1] << 8 | magic[2] << 16 | static_cast<uint32_t>(magic[3]) << 24,
              BMonolith::kFileRecordMagic);
    ASSERT_EQ(file.createMapping(), BFile::kOk);
    uint32_t wholeLength = 0;
    const void* whole = file.mapView(0, 4096, nullptr, &wholeLength, false);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(wholeLength, containerSize);
    EXPECT_EQ(file.unmapView(whole), BFile::kOk);
    EXPECT_EQ(file.closeMapping(), BFile::kOk);
}

// A stand-in for the file-container layer: the monolith's own item ranges.
bool containerLocator(const BPath& /*container*/, const BPath& inner, uint64_t& offset, uint64_t& size)
{
    for (const ItemCase& item : kItems) {
        if (!inner.elements().empty() && inner.elements().back().text == item.name) {
            offset = item.offset;
            size = item.data.size();
            return true;
        }
    }
    return false;
}

TEST_F(FileItemTest, FileContainerItemStreamsStopAtTheItemsEnd)
{
    setFileContainerItemLocator(containerLocator);
    for (const ItemCase& item : kItems) {
        SCOPED_TRACE(item.name);
        BPath path;
        path.setContainerPathKind9(diskPath(dir / "lib.zqr"), BPath(item.name));
        ASSERT_EQ(path.kind(), BPath::kInFileContainer);
        BFile file;
        uint32_t size = 0;
        ASSERT_EQ(file.open(path, false, false, 0, &size), BFile::kOk);
        EXPECT_EQ(size, item.data.size());
        expectStreamEndsAtItemEnd(file, item.data, item.offset);
    }
}

} // namespace
