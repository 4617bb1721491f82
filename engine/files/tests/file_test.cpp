/*
 * Exercises the streams over disk files, memory buffers and deflate data by comparing what they
 * answer with bytes the tests made themselves. Container items are reached through hooks that a
 * test installs and sets back to null, since the hooks are shared by the whole process. Compressed
 * output is also unpacked by Python's zlib, so an error made alike in writing and reading would
 * still show. Output is read back from disk after the stream is closed or destroyed, which is also
 * when a deflate stream gets its end.
 */
#include "engine/files/file.h"
#include "engine/files/file_compressed.h"
#include "engine/files/file_mem.h"
#include "engine/memory/pool_mem.h"

#include "testsupport/path_test_support.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

TEST(FileTest, OpenResultCodes)
{
    zt::TempDir dir;
    zt::writeFile(dir / "a.txt", std::string("hello"));
    BFile file;

    // An empty path answers kOk but leaves the file closed, so kOk alone is no proof of a usable
    // stream; isOpen is.
    EXPECT_EQ(file.open(BPath(), false, false), BFile::kOk);
    EXPECT_FALSE(file.isOpen());

    // Writing into container items is not supported.
    BPath inMonolith = diskPath(dir / "lib.zqx");
    inMonolith.setContainerPath(diskPath(dir / "lib.zqx"), BPath("a.wav"));
    ASSERT_EQ(inMonolith.kind(), BPath::kInMonolith);
    // The refusal concerns the mode: lib.zqx does not exist here, yet the answer is kNotSupported
    // and not a system failure.
    EXPECT_EQ(file.open(inMonolith, true, false), BFile::kNotSupported);
    BPath inContainer;
    inContainer.setContainerPathKind9(diskPath(dir / "set.pak"), BPath("a.wav"));
    ASSERT_EQ(inContainer.kind(), BPath::kInFileContainer);
    EXPECT_EQ(file.open(inContainer, true, false), BFile::kNotSupported);
    // Without the container layers installed nothing is found.
    EXPECT_EQ(file.open(inContainer, false, false), BFile::kItemNotFound);

    // Starts at 99 so that the 0 below shows a failed open resets it. The error 2 is ENOENT.
    uint32_t size = 99;
    EXPECT_EQ(file.open(diskPath(dir / "missing.txt"), false, false, 0, &size), BFile::kSystemFailure);
    EXPECT_EQ(file.lastError(), 2u);
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(file.isOpen());

    EXPECT_EQ(file.open(diskPath(dir / "a.txt"), false, false, 0, &size), BFile::kOk);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(file.lastError(), 0u);
    // A second open on an open object is refused without touching the stream it has; the read
    // below still gets the bytes of a.txt.
    EXPECT_EQ(file.openFile(diskPath(dir / "missing.txt"), false, false), BFile::kAlreadyOpen);
    EXPECT_TRUE(file.isOpen());
    char bytes[8] = {};
    EXPECT_EQ(file.read(bytes, 8), 5u);
    EXPECT_STREQ(bytes, "hello");
    EXPECT_TRUE(file.atEnd());

    BFile other;
    // openFile takes disk paths alone. Item paths have to go through open, which asks the
    // locators.
    EXPECT_EQ(other.openFile(inMonolith, false, false), BFile::kNotOrdinaryPath);
}

TEST(FileTest, ClosedFileAnswersFailure)
{
    BFile file;
    char byte = 0;
    // A closed disk file has no position and answers all bits set; a closed BFileMem answers 0
    // instead.
    EXPECT_EQ(file.tell(), 0xFFFFFFFFu);
    EXPECT_EQ(file.read(&byte, 1), 0u);
    EXPECT_EQ(file.write(&byte, 1), 0u);
    EXPECT_EQ(file.size(), 0u);
    EXPECT_TRUE(file.atEnd());
    EXPECT_EQ(file.seek(0, false), BFile::kSeekRefused);
}

TEST(FileTest, PositioningWritingAndTruncating)
{
    zt::TempDir dir;
    BFile file;
    ASSERT_EQ(file.open(diskPath(dir / "w.bin"), true, true), BFile::kOk);
    EXPECT_EQ(file.write("abcdef", 0), 0u);
    EXPECT_EQ(file.write("abcdef", 6), 6u);
    EXPECT_EQ(file.tell(), 6u);
    // 6 - 4 = 2 is allowed. From 2 the next step of -3 would land at -1, which is refused.
    EXPECT_EQ(file.seek(-4, true), BFile::kOk);
    EXPECT_EQ(file.tell(), 2u);
    EXPECT_EQ(file.seek(-3, true), BFile::kSeekRefused);
    EXPECT_EQ(file.seek(-1, false), BFile::kSeekRefused);
    // Beyond the signed range of seek: the unsigned seek reaches it.
    EXPECT_EQ(file.seekTo(0x90000000u), BFile::kOk);
    // 0x90000000 lies above 0x7FFFFFFF, the largest offset the signed seek can take, so positions
    // in the upper half of the 32-bit range need seekTo.
    EXPECT_EQ(file.tell(), 0x90000000u);
    EXPECT_EQ(file.seekTo(3), BFile::kOk);
    // Truncation takes no length: it cuts at the current position, so the seek to 3 decides that
    // "abc" remains.
    EXPECT_EQ(file.truncate(), BFile::kOk);
    EXPECT_EQ(file.size(), 3u);
    file.close();
    EXPECT_EQ(zt::readTextFile(dir / "w.bin"), "abc");
    EXPECT_TRUE(file.path().isEmpty());
}

// The position the file keeps must be the descriptor's after every kind of
// request: each read answers the bytes a model of the file has at the
// model's position, and the file ends as the model does.
TEST(FileTest, TheKeptPositionFollowsEveryRequest)
{
    enum Op { kRead, kWrite, kSeek, kSeekRelative, kSeekTo, kTruncate, kCountLines };
    struct Step {
        Op op;
        int32_t value; // a byte count, a position or an offset
    };
    // Reads across and at the end, seeks refused before the start, beyond the
    // end, a write there that leaves a hole, truncations below and above.
    const Step steps[] = {
        { kWrite, 10 }, { kSeek, 2 },          { kRead, 3 },   { kSeekRelative, -6 }, { kRead, 2 },
        { kSeekRelative, 2 }, { kRead, 5 },    { kRead, 5 },   { kSeekTo, 4 },        { kWrite, 3 },
        { kCountLines, 1 },   { kRead, 2 },    { kTruncate, 0 }, { kRead, 4 },        { kSeek, -1 },
        { kSeekTo, 14 },      { kWrite, 2 },   { kSeek, 8 },   { kRead, 10 },         { kSeekRelative, -3 },
        { kRead, 1 },         { kSeekTo, 20 }, { kTruncate, 0 }, { kSeekRelative, -19 }, { kRead, 30 },
    };
    zt::TempDir dir;
    BFile file;
    ASSERT_EQ(file.open(diskPath(dir / "p.bin"), true, true), BFile::kOk);
    // The model holds the bytes the file should contain and position is where it should stand.
    // Both change just when the request is expected to succeed, so a refused seek must leave the
    // file as it was.
    std::string model;
    int64_t position = 0;
    char next = 'a';
    int index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE("step " + std::to_string(index++));
        std::string bytes(64, '?');
        switch (step.op) {
        case kRead: {
            const size_t at = size_t(position);
            // A read gets what is left, up to its count. After the first ten bytes, a read of 5 at
            // position 9 expects 1 byte and the next one, at 10, expects 0.
            const size_t expected = at < model.size() ? std::min(model.size() - at, size_t(step.value)) : 0;
            const uint32_t got = file.read(bytes.data(), uint32_t(step.value));
            ASSERT_EQ(got, expected);
            // The start is limited to the model's size because substr throws when it lies beyond
            // the end.
            EXPECT_EQ(bytes.substr(0, got), model.substr(std::min(at, model.size()), got));
            position += got;
            break;
        }
        // The letters run on from step to step, and codes divisible by 5 become line feeds. The 15
        // bytes written in total would be a to o, with d, i and n replaced.
        case kWrite: {
            // Line feeds among the letters for the line count.
            for (int i = 0; i < step.value; ++i, ++next)
                bytes[size_t(i)] = next % 5 == 0 ? '\n' : next;
            ASSERT_EQ(file.write(bytes.data(), uint32_t(step.value)), uint32_t(step.value));
            // Writing at 14 into 9 bytes leaves a hole of five bytes, which reads back as zeros;
            // the model needs the same filling before replace can work there.
            if (model.size() < size_t(position))
                model.resize(size_t(position), '\0');
            model.replace(size_t(position), size_t(step.value), bytes.substr(0, size_t(step.value)));
            position += step.value;
            break;
        }
        case kSeek:
        case kSeekRelative:
        case kSeekTo: {
            // A target below 0 is the one case refused. Positions beyond the end, such as 14 and
            // 20, are accepted and do not change the size by themselves.
            const int64_t target = step.op == kSeekRelative ? position + step.value : step.value;
            const int32_t result = step.op == kSeekTo ? file.seekTo(uint32_t(step.value))
                                                      : file.seek(step.value, step.op == kSeekRelative);
            ASSERT_EQ(result, target < 0 ? BFile::kSeekRefused : BFile::kOk);
            if (result == BFile::kOk)
                position = target;
            break;
        }
        case kTruncate:
            ASSERT_EQ(file.truncate(), BFile::kOk);
            // Works both ways: at position 9 it drops the tenth byte, at 20 it extends the 16
            // bytes with four zeros.
            model.resize(size_t(position), '\0');
            break;
        case kCountLines:
            EXPECT_EQ(file.countLines(uint32_t(step.value)),
                      uint32_t(std::count(model.begin() + step.value, model.end(), '\n')));
            break;
        }
        // Checked after every step, refused ones included. The queries must not move the position
        // either, or the next step would start from the wrong place.
        EXPECT_EQ(file.tell(), uint32_t(position));
        EXPECT_EQ(file.atEnd(), size_t(position) >= model.size());
        EXPECT_EQ(file.size(), model.size());
    }
    file.close();
    const auto written = zt::readFile(dir / "p.bin");
    EXPECT_EQ(std::string(written.begin(), written.end()), model);
    // The reads below go up to byte 5 and the seek to 6, so the file has to be long enough for
    // them.
    ASSERT_GE(model.size(), 8u);

    // A failed write (the file is open for reading) leaves the position where
    // the reads put it.
    ASSERT_EQ(file.open(diskPath(dir / "p.bin"), false, false), BFile::kOk);
    char out[4] = {};
    ASSERT_EQ(file.read(out, 3), 3u);
    // The failed write must not advance the kept position by its 3 bytes; the next read would then
    // skip from 3 to 6.
    EXPECT_EQ(file.write("xyz", 3), 0u);
    EXPECT_EQ(file.tell(), 3u);
    ASSERT_EQ(file.read(out, 2), 2u);
    EXPECT_EQ(std::string(out, 2), model.substr(3, 2));
    EXPECT_EQ(file.seek(1, true), BFile::kOk);
    EXPECT_EQ(file.tell(), 6u);
    // Closed and opened again: the new descriptor starts at 0.
    file.close();
    EXPECT_EQ(file.tell(), 0xFFFFFFFFu);
    ASSERT_EQ(file.open(diskPath(dir / "p.bin"), false, false), BFile::kOk);
    EXPECT_EQ(file.tell(), 0u);
    ASSERT_EQ(file.read(out, 2), 2u);
    EXPECT_EQ(std::string(out, 2), model.substr(0, 2));
}

TEST(FileTest, WriteStringCutsAt1023BytesAndAZero)
{
    zt::TempDir dir;
    BFile file;
    ASSERT_EQ(file.open(diskPath(dir / "s.bin"), true, true), BFile::kOk);
    const std::string longText(2000, 'x');
    // 1023 letters and the closing zero make 1024. The empty string that follows still writes its
    // zero, so it counts 1.
    EXPECT_EQ(file.writeString(longText.c_str()), 1024u);
    EXPECT_EQ(file.writeString(""), 1u);
    file.close();
    const auto bytes = zt::readFile(dir / "s.bin");
    ASSERT_EQ(bytes.size(), 1025u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 1023), std::string(1023, 'x'));
    EXPECT_EQ(bytes[1023], 0);
    EXPECT_EQ(bytes[1024], 0);

    // The answer is the length whatever the write did.
    BFile readOnly;
    ASSERT_EQ(readOnly.open(diskPath(dir / "s.bin"), false, false), BFile::kOk);
    // Three letters and the zero give 4, although nothing reached the file and it stays at 1025
    // bytes. The answer is therefore no sign of success.
    EXPECT_EQ(readOnly.writeString("abc"), 4u);
    EXPECT_EQ(readOnly.size(), 1025u);
}

TEST(FileTest, PositionedReadsLeaveThePosition)
{
    zt::TempDir dir;
    zt::writeFile(dir / "a.bin", std::string("0123456789"));
    BFile file;
    char out[8] = {};
    EXPECT_EQ(file.readAt(0, out, 4), 0u) << "closed";
    ASSERT_EQ(file.open(diskPath(dir / "a.bin"), false, false), BFile::kOk);
    ASSERT_EQ(file.seek(2, false), BFile::kOk);
    // Eight bytes are asked for at 6, but the file ends at 10, so 4 arrive. The later read
    // continues at 2, where seek had left the position.
    EXPECT_EQ(file.readAt(6, out, 8), 4u);
    EXPECT_EQ(std::string(out, 4), "6789");
    EXPECT_EQ(file.readAt(10, out, 8), 0u);
    EXPECT_EQ(file.tell(), 2u);
    EXPECT_EQ(file.read(out, 2), 2u);
    EXPECT_EQ(std::string(out, 2), "23");
}

// One aligned read covers the asked bytes: the buffer starts on a 4,096-byte
// boundary with the file's byte at the offset rounded down, what the file
// lacks is zero, and nothing is kept when none of the asked bytes exist.
TEST(FileTest, AlignedReadsCoverTheAskedBytesFromAnAlignedStart)
{
    zt::TempDir dir;
    std::vector<uint8_t> bytes(10000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7 + 3);
    zt::writeFile(dir / "a.bin", bytes);
    BPoolMemInstance<PMThreadSync::None> pool;
    BFile file;
    BFile::AlignedRead read;
    EXPECT_EQ(file.readAligned(0, 10, pool, read), 0u) << "closed";
    EXPECT_EQ(read.block, nullptr);
    ASSERT_EQ(file.open(diskPath(dir / "a.bin"), false, false), BFile::kOk);
    // asked is how many of the wanted bytes exist, bytesRead how many were fetched from the
    // aligned start. For 5000 + 3000 the start is 4096 and the end 8000 rounds up to 8192: 4096
    // bytes. For 9000 + 4000 the file ends at 10000, so 1808 bytes come from 8192 and 1000 of them
    // were asked for.
    struct Case {
        uint64_t offset;
        uint32_t size, asked, alignedStart, bytesRead;
    } cases[] = {
        {0, 100, 100, 0, 4096},
        {5000, 3000, 3000, 4096, 4096},    // inside one aligned page
        {4000, 200, 200, 0, 8192},         // across a boundary
        {4096, 4096, 4096, 4096, 4096},    // exactly one page
        {9000, 4000, 1000, 8192, 1808},    // short at the end
        {10000, 10, 0, 0, 0},              // nothing there
        {3, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " + " << c.size);
        EXPECT_EQ(file.readAligned(c.offset, c.size, pool, read), c.asked);
        EXPECT_EQ(read.alignedStart, c.alignedStart);
        EXPECT_EQ(read.bytesRead, c.bytesRead);
        // With nothing to deliver no block is kept, so there is nothing to free. Otherwise the
        // caller owns the block and has to give it back to the same pool.
        if (c.asked == 0) {
            EXPECT_EQ(read.block, nullptr);
            EXPECT_EQ(read.data, nullptr);
            continue;
        }
        ASSERT_NE(read.data, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(read.data) % 4096, 0u);
        EXPECT_EQ(std::memcmp(read.data, bytes.data() + c.alignedStart, c.bytesRead), 0);
        // The asked bytes lie this far into the buffer, as it begins at the aligned start. Only
        // the case at 9000 enters the loop: lead 808 plus 4000 gives 4808, so indexes 1808 to 4807
        // must be zero.
        const uint64_t lead = c.offset - c.alignedStart;
        for (uint64_t i = c.bytesRead; i < lead + c.size; ++i)
            ASSERT_EQ(read.data[i], 0) << i;
        BFile::freeAligned(pool, read);
        EXPECT_EQ(read.block, nullptr);
    }
    EXPECT_EQ(file.tell(), 0u) << "the position stays";
    // The pool's own count would show a block left behind by any of the cases, the empty ones
    // included.
    EXPECT_EQ(pool.bytesInUse(), 0u) << "every block given back";
}

TEST(FileTest, CountLinesKeepsThePosition)
{
    zt::TempDir dir;
    // More than one 1,024-byte piece, so the counting crosses pieces.
    std::string text = std::string(1500, 'a') + "\none\ntwo\n";
    zt::writeFile(dir / "l.txt", text);
    BFile file;
    ASSERT_EQ(file.open(diskPath(dir / "l.txt"), false, false), BFile::kOk);
    ASSERT_EQ(file.seek(7, false), BFile::kOk);
    EXPECT_EQ(file.countLines(0), 3u);
    EXPECT_EQ(file.tell(), 7u);
    // The first line feed is at offset 1500, so counting from 1501 misses it and finds the two
    // after "one" and "two".
    EXPECT_EQ(file.countLines(1501), 2u);
}

TEST(FileTest, CopyFrom)
{
    zt::TempDir dir;
    std::string big(600000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7 + 3);
    zt::writeFile(dir / "src.bin", big);
    BFile source;
    BFile target;
    ASSERT_EQ(source.open(diskPath(dir / "src.bin"), false, false), BFile::kOk);
    ASSERT_EQ(target.open(diskPath(dir / "dst.bin"), true, true), BFile::kOk);
    // Copying nothing is a success and leaves both files as they were. A size of 0 does not mean
    // the whole source.
    EXPECT_TRUE(target.copyFrom(source, 0));
    EXPECT_EQ(target.size(), 0u);
    EXPECT_TRUE(target.copyFrom(source, 550000));
    EXPECT_FALSE(target.copyFrom(source, 60000)) << "the source has only 50,000 bytes left";
    target.close();
    const std::string copied = zt::readTextFile(dir / "dst.bin");
    // Compares the first 550000 bytes only, since the copy that failed may have added some of the
    // remaining 50000 before it ran short.
    EXPECT_EQ(copied.substr(0, 550000), big.substr(0, 550000));
    BFile closed;
    // The target is the closed one here; the open source does not help.
    EXPECT_FALSE(closed.copyFrom(source, 1));
}

TEST(FileTest, RefusesFilesOf4GiBOrMore)
{
    zt::TempDir dir;
    const auto big = dir / "big.bin";
    zt::writeFile(big, std::string("x"));
    // A sparse file: no disk space is used.
    ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(0x100000000ll) + 10), 0);
    BFile file;
    // Sizes are held in 32 bits. Cut to those, 0x100000000 + 10 would be 10, and the file would
    // pass for one of ten bytes, so it has to be refused with EFBIG instead.
    EXPECT_EQ(file.open(diskPath(big), false, false), BFile::kSystemFailure);
    EXPECT_EQ(file.lastError(), static_cast<uint32_t>(EFBIG));
    EXPECT_FALSE(file.isOpen());
}

TEST(FileTest, MappedViews)
{
    zt::TempDir dir;
    const uint32_t granularity = BFile::mappingGranularity();
    std::string bytes(3 * granularity + 100, '\0');
    // The pattern repeats after 251 bytes, a prime. A view that started one granularity unit too
    // early or late would therefore show different bytes.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i % 251);
    zt::writeFile(dir / "m.bin", bytes);
    BFile file;
    EXPECT_EQ(file.createMapping(), BFile::kSystemFailure);
    EXPECT_EQ(file.unmapView(&file), BFile::kSystemFailure);
    ASSERT_EQ(file.open(diskPath(dir / "m.bin"), false, false), BFile::kOk);
    // An open file is not enough for a view: createMapping has to come first, and until then the
    // answer is null.
    EXPECT_EQ(file.mapView(0, 10, nullptr, nullptr, false), nullptr);
    ASSERT_EQ(file.createMapping(), BFile::kOk);
    EXPECT_EQ(file.createMapping(), BFile::kAlreadyOpen);

    // Unaligned offset near the end: starts below it, cut at the end.
    const uint32_t offset = 3 * granularity + 10;
    uint32_t viewOffset = 0;
    uint32_t viewLength = 0;
    // Views can begin only at multiples of the granularity. The request at 3 units + 10 is moved
    // down to 3 units, and the file's end leaves 100 bytes from there. The wanted data starts 10
    // bytes into the view, and 90 bytes of it exist.
    const void* view = file.mapView(offset, 1000, &viewOffset, &viewLength, false);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(viewOffset, 3 * granularity);
    EXPECT_EQ(viewLength, 100u);
    EXPECT_EQ(std::memcmp(static_cast<const char*>(view) + (offset - viewOffset), bytes.data() + offset, 90), 0);
    EXPECT_EQ(file.mappedViewCount(), 1);

    // A view outlives closing the file.
    file.close();
    // The mapping does not depend on the open file, so the bytes stay readable until unmapView.
    // Unmapping and closing the mapping are separate duties that remain after close.
    EXPECT_EQ(std::memcmp(view, bytes.data() + viewOffset, viewLength), 0);
    EXPECT_EQ(file.unmapView(nullptr), BFile::kSystemFailure);
    EXPECT_EQ(file.unmapView(view), BFile::kOk);
    EXPECT_EQ(file.mappedViewCount(), 0);
    // Giving a view back twice is reported and must not take the count below 0.
    EXPECT_EQ(file.unmapView(view), BFile::kSystemFailure);
    EXPECT_EQ(file.mappedViewCount(), 0);
    EXPECT_EQ(file.closeMapping(), BFile::kOk);
    EXPECT_EQ(file.closeMapping(), BFile::kSystemFailure);
}

TEST(FileTest, ContainerHelpers)
{
    // The whole extension has to match, without regard to case: ZQXX begins like a container
    // extension but is none.
    EXPECT_TRUE(isContainerFileExtension("ZQX"));
    EXPECT_TRUE(isContainerFileExtension("zqs"));
    EXPECT_TRUE(isContainerFileExtension("Zqr"));
    EXPECT_FALSE(isContainerFileExtension("ZQI"));
    EXPECT_FALSE(isContainerFileExtension("ZQXX"));

    zt::TempDir dir;
    zt::writeFile(dir / "a.zqi", std::string(300, 'h'));
    zt::writeFile(dir / "a.zqx", std::string(300, 'h'));
    // The probe claims a 170-byte header for every file it is given, and both files hold the same
    // bytes. The difference between 170 and 0 below thus comes from the extension: in a .zqx the
    // root is at the start.
    setPatchHeaderSizeProbe([](BFile&) { return kPatchHeaderSizeGeneration2; });
    BFile file;
    ASSERT_EQ(file.open(diskPath(dir / "a.zqi"), false, false), BFile::kOk);
    EXPECT_EQ(containerRootOffset(diskPath(dir / "a.zqi"), file), 170u);
    file.close();
    ASSERT_EQ(file.open(diskPath(dir / "a.zqx"), false, false), BFile::kOk);
    EXPECT_EQ(containerRootOffset(diskPath(dir / "a.zqx"), file), 0u);
    setPatchHeaderSizeProbe(nullptr);

    BFileMem mem;
    ASSERT_EQ(mem.setBuffer(nullptr, 0, true), BFile::kOk);
    EXPECT_TRUE(writeHeader12("0123456789AB", mem));
    EXPECT_EQ(mem.size(), 12u);
    BFileMem readOnly;
    ASSERT_EQ(readOnly.setBuffer("x", 1, false), BFile::kOk);
    // The write into a read-only buffer fails, and writeHeader12 passes that on as false.
    EXPECT_FALSE(writeHeader12("0123456789AB", readOnly));
}

// A monolith item: the locator gives offset and size; the file stands at the
// item's first byte in the container.
TEST(FileTest, MonolithItemThroughTheLocator)
{
    zt::TempDir dir;
    // Four dots and "header" fill bytes 0 to 9, so the item runs from 10 to 17 and "trailer"
    // begins at 18. These are the numbers the locator answers.
    zt::writeFile(dir / "lib.zqx", std::string("....headerITEMDATAtrailer"));
    // The locator is called with the container already opened and its root offset worked out. It
    // refuses when either is not as expected, so the open below succeeds only if both were
    // prepared.
    setMonolithItemLocator([](BFile& container, uint32_t rootOffset, const BPath& inner, MonolithItem& item) {
        if (inner.element(0) != "x.wav" || rootOffset != 0 || !container.isOpen())
            return false;
        item.offset = 10;
        item.size = 8;
        item.second = 44;
        item.hasSecond = true;
        return true;
    });
    BPath item;
    item.setContainerPath(diskPath(dir / "lib.zqx"), BPath("x.wav"));
    BFile file;
    uint32_t size = 0;
    uint32_t second = 0;
    ASSERT_EQ(file.open(item, false, false, 0, &size, &second), BFile::kOk);
    EXPECT_EQ(file.tell(), 10u);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(second, 44u);
    char data[9] = {};
    EXPECT_EQ(file.read(data, 8), 8u);
    EXPECT_STREQ(data, "ITEMDATA");
    // A positioned read stops at the item's end and leaves the position.
    char tail[9] = {};
    EXPECT_EQ(file.readAt(14, tail, 8), 4u);
    EXPECT_STREQ(tail, "DATA");
    EXPECT_EQ(file.readAt(18, tail, 8), 0u);
    // So does an aligned read: the bytes past the item are zero.
    BPoolMemInstance<PMThreadSync::None> pool;
    BFile::AlignedRead aligned;
    EXPECT_EQ(file.readAligned(14, 8, pool, aligned), 4u);
    ASSERT_NE(aligned.data, nullptr);
    // The aligned start is 0, so file offset 14 is also index 14 in the buffer. The file goes on
    // with "trai", but the item ends at 18 and zeros stand there instead.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(aligned.data) + 14, 8), std::string("DATA\0\0\0\0", 8));
    BFile::freeAligned(pool, aligned);
    EXPECT_EQ(file.tell(), 18u);
    // Open already: nothing changes.
    EXPECT_EQ(file.open(item, false, false), BFile::kAlreadyOpen);
    EXPECT_TRUE(file.isOpen());
    file.close();

    BPath missing;
    missing.setContainerPath(diskPath(dir / "lib.zqx"), BPath("y.wav"));
    // The container itself was opened for the search, so a failed lookup also has to close it
    // again.
    EXPECT_EQ(file.open(missing, false, false), BFile::kItemNotFound);
    EXPECT_FALSE(file.isOpen());
    BPath noContainer;
    noContainer.setContainerPath(diskPath(dir / "none.zqx"), BPath("x.wav"));
    // Here the container cannot be opened at all, which is a system failure and not a missing
    // item.
    EXPECT_EQ(file.open(noContainer, false, false), BFile::kSystemFailure);
    setMonolithItemLocator(nullptr);
}

// --- memory files -----------------------------------------------------------

TEST(FileMemTest, ReadingClampsToTheData)
{
    BFileMem mem;
    ASSERT_EQ(mem.setBuffer("0123456789", 10, false), BFile::kOk);
    char out[20] = {};
    EXPECT_EQ(mem.read(out, 20), 10u);
    EXPECT_TRUE(mem.atEnd());
    EXPECT_EQ(mem.write("x", 1), 0u) << "opened for reading";

    // Unlike on a disk file, a refused seek still moves: the position goes to the nearest end, 0
    // for -5 and 10 for 11. The rows build on each other: 10 - 3 = 7, then 7 - 8 is refused and
    // lands on 0, then 0 + 4 = 4.
    struct Case {
        int32_t offset;
        bool relative;
        int32_t result;
        uint32_t position;
    } cases[] = {
        {-5, false, BFile::kSeekRefused, 0}, {11, false, BFile::kSeekRefused, 10}, {10, false, BFile::kOk, 10},
        {-3, true, BFile::kOk, 7},           {-8, true, BFile::kSeekRefused, 0},  {4, true, BFile::kOk, 4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mem.seek(c.offset, c.relative), c.result) << c.offset;
        EXPECT_EQ(mem.tell(), c.position) << c.offset;
    }

    // Closing ends the stream but keeps the memory. size and tell turn to 0, while length and data
    // still give the ten bytes; this is how finished output is collected.
    mem.close();
    EXPECT_FALSE(mem.isOpen());
    EXPECT_EQ(mem.size(), 0u);
    EXPECT_EQ(mem.tell(), 0u);
    EXPECT_EQ(mem.read(out, 1), 0u);
    EXPECT_EQ(mem.length(), 10u);
    EXPECT_EQ(std::memcmp(mem.data(), "0123456789", 10), 0);
    EXPECT_EQ(mem.truncate(), BFile::kSystemFailure);
}

TEST(FileMemTest, WritingGrowsByDoubling)
{
    BFileMem mem;
    ASSERT_EQ(mem.setBuffer(nullptr, 0, true), BFile::kOk);
    EXPECT_EQ(mem.capacity(), 8192u);
    std::vector<uint8_t> bytes(10000);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(mem.write(bytes.data(), 0), 0u);
    // 10000 bytes do not fit into the first 8192, so the capacity doubles once to 16384. size
    // reports what was written, not the capacity.
    EXPECT_EQ(mem.write(bytes.data(), 10000), 10000u);
    EXPECT_EQ(mem.capacity(), 16384u);
    EXPECT_EQ(mem.tell(), 10000u);
    EXPECT_EQ(mem.size(), 10000u);
    EXPECT_EQ(std::memcmp(mem.data(), bytes.data(), 10000), 0);

    BFileMem small;
    ASSERT_EQ(small.setBuffer(nullptr, 0, true), BFile::kOk);
    ASSERT_EQ(small.write(bytes.data(), 100), 100u);
    // Writing inside the data replaces bytes and does not cut or extend it: 10 to 13 change, 14
    // keeps its value and the size stays 100.
    ASSERT_EQ(small.seek(10, false), BFile::kOk);
    EXPECT_EQ(small.write("WXYZ", 4), 4u);
    EXPECT_EQ(small.size(), 100u);
    EXPECT_EQ(std::memcmp(small.data() + 10, "WXYZ", 4), 0);
    EXPECT_EQ(small.data()[14], 14);
}

TEST(FileMemTest, StringsAndLinesGoThroughTheMemory)
{
    BFileMem mem;
    ASSERT_EQ(mem.setBuffer(nullptr, 0, true), BFile::kOk);
    EXPECT_EQ(mem.writeString("a\nb\nc\n"), 7u);
    EXPECT_EQ(mem.seek(2, false), BFile::kOk);
    // The count begins at the given offset 0 and not at the position 2; from there it would find
    // two lines.
    EXPECT_EQ(mem.countLines(0), 3u);
    EXPECT_EQ(mem.tell(), 2u);
}

// --- compressed files ---------------------------------------------------------

std::string pythonInflate(const std::filesystem::path& file, std::size_t skip)
{
    // The output is passed as hexadecimal digits so that line feeds and zero bytes survive the
    // trip through the command's text. zlib.decompress raises an error on an incomplete stream, so
    // a file whose stream was not ended fails here.
    const auto result = zt::runCommand("python3 -c \"import sys,zlib; d=open(sys.argv[1],'rb').read()[" + std::to_string(skip)
                                       + ":]; sys.stdout.write(zlib.decompress(d).hex())\" '" + file.string() + "'");
    EXPECT_EQ(result.exitCode, 0);
    return zt::fromHex(result.output);
}

std::string sampleText(std::size_t lines)
{
    std::string text;
    // 7919 and 1000 share no factor, so the numbers go through 1000 different values before they
    // repeat and neighbouring lines differ.
    for (std::size_t i = 0; i < lines; ++i)
        text += "line " + std::to_string(i * 7919 % 1000) + " of the patch text\n";
    return text;
}

TEST(FileCompressedTest, RawHeaderThenStreamReadsBackAndInflatesElsewhere)
{
    zt::TempDir dir;
    const std::string header(36, 'H');
    const std::string text = sampleText(5000); // several 32 KiB pieces
    {
        BFileCompressed file;
        ASSERT_EQ(file.open(diskPath(dir / "p.txt"), true, true), BFile::kOk);
        // Raw bytes bypass the compressor. They have to be written before the first write, so that
        // they stand in front of the deflate stream and can be skipped by their length.
        EXPECT_EQ(file.writeRaw(header.data(), 36), 36u);
        EXPECT_EQ(file.write(text.data(), 0), 0u);
        EXPECT_EQ(file.write(text.data(), static_cast<uint32_t>(text.size())), text.size());
        file.close();
    }
    const auto bytes = zt::readFile(dir / "p.txt");
    ASSERT_GT(bytes.size(), 38u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 36), header);
    // The stream begins right after the 36 raw bytes with its two-byte zlib header, hence the
    // limit of 38 above and the 36 to skip below.
    EXPECT_EQ(bytes[36], 0x78);
    EXPECT_EQ(bytes[37], 0x01) << "level 1";
    EXPECT_EQ(pythonInflate(dir / "p.txt", 36), text);

    BFileCompressed file;
    ASSERT_EQ(file.open(diskPath(dir / "p.txt"), false, false), BFile::kOk);
    EXPECT_EQ(file.write("x", 1), 0u) << "not opened for writing";
    char head[36];
    EXPECT_EQ(file.readRaw(head, 36), 36u);
    EXPECT_EQ(std::string(head, 36), header);
    // 36 is where the stream starts in the file, yet the lines counted are those of the unpacked
    // text. The counting must not use up input, as the next read still has to begin with the first
    // byte of the text.
    EXPECT_EQ(file.countLines(36), 5000u);
    std::string back(text.size() + 100, '\0');
    EXPECT_EQ(file.read(back.data(), 1000), 1000u);
    // Asks for 100 bytes more than are left after the first 1000 and gets just the rest; reading
    // on then answers 0.
    EXPECT_EQ(file.read(back.data() + 1000, static_cast<uint32_t>(back.size() - 1000)), text.size() - 1000);
    back.resize(text.size());
    EXPECT_EQ(back, text);
    char more;
    EXPECT_EQ(file.read(&more, 1), 0u);
    EXPECT_EQ(file.truncate(), BFile::kSystemFailure);
}

TEST(FileCompressedTest, UnwrittenFileIsEmptyAndDamageReadsShort)
{
    zt::TempDir dir;
    {
        // Nothing is written, so no stream is begun and closing adds neither a zlib header nor a
        // trailer.
        BFileCompressed file;
        ASSERT_EQ(file.open(diskPath(dir / "e.bin"), true, true), BFile::kOk);
    }
    EXPECT_EQ(std::filesystem::file_size(dir / "e.bin"), 0u);

    const std::string text = sampleText(200);
    {
        BFileCompressed file;
        ASSERT_EQ(file.open(diskPath(dir / "t.bin"), true, true), BFile::kOk);
        ASSERT_EQ(file.write(text.data(), static_cast<uint32_t>(text.size())), text.size());
    }
    auto bytes = zt::readFile(dir / "t.bin");
    // Half of the stream is lost, its end included. The read must then answer a smaller count,
    // with what it does deliver still correct.
    bytes.resize(bytes.size() / 2);
    zt::writeFile(dir / "t.bin", bytes);
    BFileCompressed cut;
    ASSERT_EQ(cut.open(diskPath(dir / "t.bin"), false, false), BFile::kOk);
    std::string back(text.size(), '\0');
    const uint32_t got = cut.read(back.data(), static_cast<uint32_t>(back.size()));
    EXPECT_LT(got, text.size());
    EXPECT_EQ(back.substr(0, got), text.substr(0, got));
}

TEST(FileCompressedTest, FilesReadAlternatelyKeepTheirOwnInput)
{
    zt::TempDir dir;
    const std::string a = sampleText(3000);
    std::string b = sampleText(2500);
    // Makes the second text differ from the first within every line, so input mixed up between the
    // two files would show.
    for (char& c : b)
        c = c == 'e' ? 'E' : c;
    for (const auto& [name, text] : {std::pair{"a.bin", a}, std::pair{"b.bin", b}}) {
        BFileCompressed file;
        ASSERT_EQ(file.open(diskPath(dir / name), true, true), BFile::kOk);
        ASSERT_EQ(file.write(text.data(), static_cast<uint32_t>(text.size())), text.size());
    }
    BFileCompressed fa;
    BFileCompressed fb;
    ASSERT_EQ(fa.open(diskPath(dir / "a.bin"), false, false), BFile::kOk);
    ASSERT_EQ(fb.open(diskPath(dir / "b.bin"), false, false), BFile::kOk);
    std::string backA;
    std::string backB;
    // Small pieces leave both streams in the middle of their input at each change, which is where
    // a buffer shared between objects would do damage.
    char piece[700];
    for (;;) {
        const uint32_t ga = fa.read(piece, sizeof piece);
        backA.append(piece, ga);
        const uint32_t gb = fb.read(piece, sizeof piece);
        backB.append(piece, gb);
        // The texts differ in length, so the shorter file answers 0 for a while before the longer
        // one ends; the loop waits for both.
        if (ga == 0 && gb == 0)
            break;
    }
    EXPECT_EQ(backA, a);
    EXPECT_EQ(backB, b);
}

TEST(FileCompressedTest, OneObjectReadsAndWritesStreamsInTurn)
{
    // Deflate is set up by a stream's first write and ended with the stream,
    // so one object reused for reads and writes must start each stream anew.
    zt::TempDir dir;
    const std::string a = sampleText(3000);
    const std::string b = sampleText(700) + "the second stream\n";
    BFileCompressed file;
    ASSERT_EQ(file.open(diskPath(dir / "a.bin"), true, true), BFile::kOk);
    ASSERT_EQ(file.write(a.data(), static_cast<uint32_t>(a.size())), a.size());
    file.close();
    // The second round starts with an object that has just finished writing, so reading after
    // writing is covered as well as the reverse.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(file.open(diskPath(dir / "a.bin"), false, false), BFile::kOk);
        std::string back(a.size(), '\0');
        EXPECT_EQ(file.read(back.data(), static_cast<uint32_t>(back.size())), a.size());
        EXPECT_EQ(back, a);
        EXPECT_EQ(file.write("x", 1), 0u) << "read-only";
        file.close();
        ASSERT_EQ(file.open(diskPath(dir / "e.bin"), true, true), BFile::kOk);
        file.close();
        EXPECT_EQ(std::filesystem::file_size(dir / "e.bin"), 0u) << "opened for writing, nothing written";
        ASSERT_EQ(file.open(diskPath(dir / "b.bin"), true, true), BFile::kOk);
        // Two writes between one open and close belong to one stream; a new stream for the second
        // would leave Python with the first 100 bytes.
        ASSERT_EQ(file.write(b.data(), 100), 100u);
        ASSERT_EQ(file.write(b.data() + 100, static_cast<uint32_t>(b.size() - 100)), b.size() - 100);
        file.close();
        EXPECT_EQ(pythonInflate(dir / "b.bin", 0), b) << "round " << round;
    }

    BFileCompressedMem mem;
    for (const std::string& text : {a, b}) {
        ASSERT_EQ(mem.setBuffer(nullptr, 0, true), BFile::kOk);
        ASSERT_EQ(mem.write(text.data(), static_cast<uint32_t>(text.size())), text.size());
        // The close writes the stream's end into the memory, so data and length are complete only
        // after it. The bytes are then copied, because the same object gets a new buffer next.
        mem.close();
        const std::string stored(reinterpret_cast<const char*>(mem.data()), mem.length());
        ASSERT_EQ(mem.setBuffer(stored.data(), static_cast<uint32_t>(stored.size()), false), BFile::kOk);
        std::string back(text.size(), '\0');
        EXPECT_EQ(mem.read(back.data(), static_cast<uint32_t>(back.size())), text.size());
        EXPECT_EQ(back, text);
        mem.close();
    }
}

TEST(FileCompressedTest, MemoryVariantHoldsACompleteStream)
{
    const std::string text = sampleText(400);
    BFileCompressedMem mem;
    ASSERT_EQ(mem.setBuffer(nullptr, 0, true), BFile::kOk);
    EXPECT_EQ(mem.writeRaw("HDR", 3), 3u);
    EXPECT_EQ(mem.write(text.data(), static_cast<uint32_t>(text.size())), text.size());
    mem.close();
    EXPECT_FALSE(mem.isOpen());
    // Three raw bytes and the two of the zlib header make 5, so more than that means compressed
    // data followed.
    ASSERT_GT(mem.length(), 5u);
    const std::string stored(reinterpret_cast<const char*>(mem.data()), mem.length());

    zt::TempDir dir;
    zt::writeFile(dir / "m.bin", stored);
    EXPECT_EQ(pythonInflate(dir / "m.bin", 3), text);

    BFileCompressedMem reader;
    ASSERT_EQ(reader.setBuffer(stored.data(), static_cast<uint32_t>(stored.size()), false), BFile::kOk);
    // size counts the stored bytes, raw part included, and not the unpacked text; it cannot be
    // used to size the buffer for reading.
    EXPECT_EQ(reader.size(), stored.size());
    char head[3];
    EXPECT_EQ(reader.readRaw(head, 3), 3u);
    std::string back(text.size(), '\0');
    EXPECT_EQ(reader.read(back.data(), static_cast<uint32_t>(back.size())), text.size());
    EXPECT_EQ(back, text);
    EXPECT_EQ(reader.writeRaw("x", 1), 0u);
    EXPECT_EQ(reader.write("x", 1), 0u);
}

} // namespace
