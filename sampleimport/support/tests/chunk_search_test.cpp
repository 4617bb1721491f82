/*
 * Checks the search for a chunk by its id in RIFF and FORM images held in an array, an open
 * handle, a stream or a file named by path. Python builds the small images, and each table gives
 * the offset at which a walk from byte 12, just after the file header, has to find the chunk. The
 * array, handle and stream walks treat pad bytes, lists and odd ids differently, so their expected
 * results are kept apart. Two larger tests compare the walks with a python walker on a real
 * SoundFont and search a sparse file beyond 4 GiB.
 */
#include "sampleimport/support/chunk_search.h"

#include "assert_recorder.h"
#include "byte_array_helpers.h"
#include "file_test_helpers.h"

#include "testsupport/python_oracle.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace morvex {
namespace {

using test::u16;

// Goes by the string's length, so the zero bytes inside an image are kept.
ByteArray fromString(const std::string& bytes) { return test::make(test::Bytes(bytes.begin(), bytes.end())); }

// Chunk images built by python's struct module.
struct Images {
    // The order of these members has to match the python expressions in images(), which fill them
    // by position.
    std::string wav, odd, info, adtl, iff, iffEnd, negative, huge, unpadded, emptyId, newlineId;
};

const Images& images()
{
    // Built once, on first use, so python is not started again for each test. It lives until the
    // program ends, so the tables can hold references into it.
    static const Images built = [] {
        const std::vector<std::string> bytes = zt::pythonBytes({
            "b'RIFF'+struct.pack('<I',36)+b'WAVE'+b'fmt '+struct.pack('<I',16)+bytes(16)+b'data'+struct.pack('<I',4)"
            "+bytes(4)",
            "b'RIFF'+struct.pack('<I',0)+b'TEST'+b'odd1'+struct.pack('<I',5)+b'abcde\\0'+b'next'+struct.pack('<I',0)",
            "b'RIFF'+struct.pack('<I',0)+b'WAVE'+b'LIST'+struct.pack('<I',14)+b'INFO'+b'INAM'+struct.pack('<I',2)"
            "+b'ab'+b'data'+struct.pack('<I',0)",
            "b'RIFF'+struct.pack('<I',0)+b'WAVE'+b'LIST'+struct.pack('<I',14)+b'adtl'+b'labl'+struct.pack('<I',2)"
            "+b'ab'+b'last'+struct.pack('<I',0)",
            "b'FORM'+struct.pack('>I',0)+b'AIFF'+b'COMM'+struct.pack('>I',3)+b'abc\\0'+b'SSND'+struct.pack('>I',2)"
            "+b'xy'+b'\\0'+b'MARK'+struct.pack('>I',0)",
            "b'FORM'+struct.pack('>I',0)+b'AIFF'+b'COMM'+struct.pack('>I',2)+b'ab'+b'SSND'+struct.pack('>I',2)+b'xy'",
            "b'RIFF'+struct.pack('<I',0)+b'WAVE'+b'bad '+struct.pack('<i',-8)+b'data'+struct.pack('<I',0)",
            "b'RIFF'+struct.pack('<I',0)+b'WAVE'+b'huge'+struct.pack('<I',0x7FFFFFFF)+b'data'+struct.pack('<I',0)",
            "b'RIFF'+struct.pack('<I',0)+b'WAVE'+b'abcd'+struct.pack('<I',3)+b'xyz'+b'next'+struct.pack('<I',2)"
            "+b'\\xff\\xff'+b'last'+struct.pack('<I',0)",
            "b'RIFF'+struct.pack('<I',0)+b'WAVE'+bytes(4)+struct.pack('<I',4)+bytes(4)+b'want'+struct.pack('<I',0)",
            "b'RIFF'+struct.pack('<I',0)+b'WAVE'+b'a\\nbc'+struct.pack('<I',0)+b'want'+struct.pack('<I',0)",
        });
        return Images { bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5],
                        bytes[6], bytes[7], bytes[8], bytes[9], bytes[10] };
    }();
    return built;
}

TEST(ChunkSearch, ArrayWalk)
{
    const Images& im = images();
    // `expected` is the offset of the chunk's id, not of its data. The array walk gives -1 when it
    // runs off the end and 0 when a negative size breaks it.
    struct Case {
        const std::string& image;
        const char16_t* tag;
        bool bigEndian;
        int64_t expected;
        const char* why;
    };
    // In `info` the list at 12 has 14 bytes after its 8-byte header: its type is at 20, its first
    // chunk at 24, and the next chunk at 12 + 8 + 14 = 34. In `iff` COMM ends at 23 and a zero
    // byte moves SSND to 24. SSND ends at 34, and although its size is even the zero byte there is
    // skipped too, so MARK is at 35. In `unpadded` the walk rounds 23 up to 24, misses the id by
    // one byte and then reads a negative size.
    for (const Case& c : {
             Case { im.wav, u"fmt", false, 12, "ids lose their trailing space" },
             Case { im.wav, u"fmt ", false, -1, "so a tag with the space matches nothing" },
             Case { im.wav, u"data", false, 36, "" },
             Case { im.odd, u"next", false, 26, "an odd size is padded: 12 + 8 + 6" },
             Case { im.info, u"INFO", false, 12, "a list of the tag's type is the match itself" },
             Case { im.info, u"INAM", false, 24, "another list is entered" },
             Case { im.info, u"data", false, 34, "" },
             Case { im.adtl, u"labl", false, 24, "" },
             Case { im.iff, u"SSND", true, 24, "a zero byte after a chunk is its pad" },
             Case { im.iff, u"MARK", true, 35, "" },
             Case { im.iffEnd, u"none", true, -1, "a walk that lands on the end" },
             Case { im.negative, u"data", false, 0, "a negative size" },
             Case { im.huge, u"data", false, -1, "a size near 2^31 ends the walk, never wraps" },
             Case { im.unpadded, u"last", false, 0, "the array walk never steps back" },
         }) {
        EXPECT_EQ(FindTag(fromString(c.image), c.tag, 12, c.bigEndian), c.expected) << c.why;
    }
    EXPECT_EQ(FindTag(fromString(im.wav), u"data", 12), 36) << "the little-endian default";
    EXPECT_EQ(FindTagInRange(fromString(im.iff), u"SSND", 12, true), 24);
    // The limit is compared with the chunk's start: `data` at 36 is out of reach for 36 but found
    // for 37, even though its header runs on past that.
    EXPECT_EQ(FindTagInRange(fromString(im.wav), u"data", 12, 36, false), -1) << "a limit bounds the walk";
    EXPECT_EQ(FindTagInRange(fromString(im.wav), u"data", 12, 37, false), 36);
}

TEST(ChunkSearch, ThreeFormsOverFiles)
{
    const Images& im = images();
    zt::TempDir dir;
    // One expected offset for each way of walking: the handle, the handle with lists skipped, and
    // the stream. Unlike the array walk, these give 0 when the tag is not found.
    struct Case {
        const std::string& image;
        const char16_t* tag;
        bool bigEndian;
        int64_t handle;
        int64_t handleSkippingLists;
        int32_t stream;
        const char* why;
    };
    int index = 0;
    for (const Case& c : {
             // Where the columns differ, the layout explains it. `unpadded` has a 3-byte chunk at
             // 12, so the next id is at 23 and `last` at 23 + 8 + 2 = 33; a walk that rounds up to
             // 24 loses the ids. In `emptyId` the stream walk passes the four zero bytes and their
             // 4 bytes of data to reach 12 + 8 + 4 = 24.
             Case { im.wav, u"data", false, 36, 36, 36, "" },
             Case { im.odd, u"next", false, 26, 26, 26, "" },
             Case { im.info, u"INFO", false, 12, 12, 12, "" },
             Case { im.adtl, u"labl", false, 24, 0, 24, "with lists skipped a chunk inside one is not found" },
             Case { im.adtl, u"last", false, 34, 34, 34, "" },
             Case { im.iff, u"SSND", true, 0, 0, 0, "the file forms take no pad byte in this order" },
             Case { im.negative, u"data", false, 0, 0, 0, "" },
             Case { im.unpadded, u"last", false, 33, 33, 0, "only the handle walk steps back over a missing pad" },
             Case { im.emptyId, u"want", false, 0, 0, 24, "an empty id ends the handle walk only" },
             Case { im.newlineId, u"a", false, 0, 0, 12, "a stream id ends after a newline" },
         }) {
        const auto path = dir / ("c" + std::to_string(index++));
        zt::writeFile(path, c.image);
        // Takes the reports the walks may make; this table checks only the offsets, so they are
        // not counted.
        test::AssertRecorder quiet;
        const FileHandle handle = OpenFileXKWLarge(u16(path));
        ASSERT_NE(handle, kInvalidFileHandle);
        const auto size = static_cast<int64_t>(c.image.size());
        EXPECT_EQ(FindTagHANDLE(handle, c.tag, c.bigEndian, 12, size), c.handle) << c.why;
        EXPECT_EQ(FindTagHANDLE(handle, c.tag, c.bigEndian, 12, size, true), c.handleSkippingLists) << c.why;
        CloseFileHandle(handle);
        EXPECT_EQ(FindTag(u16(path), c.tag, 12, c.bigEndian), c.handle) << "the path form walks the handle";

        std::FILE* stream = OpenFileXKW(u16(path));
        ASSERT_NE(stream, nullptr);
        // Read and written by the call, so it has to be 0 again for each file; otherwise the
        // previous file's length would be passed as the limit.
        int32_t limit = 0;
        EXPECT_EQ(FindTagFILE(stream, c.tag, c.bigEndian, 12, limit), c.stream) << c.why;
        EXPECT_EQ(limit, size) << "a limit of 0 becomes the stream's length";
        std::fclose(stream);
    }
}

TEST(ChunkSearch, PathAndArrayModes)
{
    zt::TempDir dir;
    const auto path = dir / "a.wav";
    // File and array hold different images, and neither contains the tag searched for in the
    // other, so the offset shows which of them was walked.
    zt::writeFile(path, images().odd);
    const ByteArray wav = fromString(images().wav);
    EXPECT_EQ(FindTag(u16(path), wav, u"data", 12), 36) << "a non-empty array is searched, not the file";
    EXPECT_EQ(FindTag(u16(path), ByteArray(), u"next", 12), 26) << "an empty array searches the file";
    test::AssertRecorder recorder;
    // A file that cannot be opened gives -1, while a failed walk over an open file gives 0. The
    // number of reports is left open, only that there is one.
    EXPECT_EQ(FindTag(u16(dir / "missing.wav"), u"data", 12), -1);
    EXPECT_GE(recorder.count("FindTag"), 1u);
}

TEST(ChunkSearch, PositionReaders)
{
    zt::TempDir dir;
    const auto path = dir / "r.bin";
    zt::writeFile(path, std::vector<uint8_t> { 'a', 'b', 0, 'c', 0xFF, 0xFF, 0x01, 0x02 });
    const FileHandle handle = OpenFileXKWLarge(u16(path));
    ASSERT_NE(handle, kInvalidFileHandle);
    // The text's length on entry sets how many bytes are read, so it must not be empty.
    std::u16string text = u"xxx";
    ReadTagHANDLE(handle, 0, text);
    EXPECT_EQ(text, u"ab") << "as many bytes as the text holds, up to a zero byte";
    // The two bytes FF FF are read as a signed word.
    EXPECT_EQ(ReadTwoIntelHANDLE(handle, 4), -1);
    EXPECT_EQ(ReadFourIntelHANDLE(handle, 4), 0x0201FFFF);
    EXPECT_EQ(ReadFourMotorolaHANDLE(handle, 4), static_cast<int32_t>(0xFFFF0102));
    // Only 01 and 02 are left at offset 6; the upper two bytes of the word become 0 and the read
    // does not fail.
    EXPECT_EQ(ReadFourIntelHANDLE(handle, 6), 0x0201) << "bytes past the end count as 0";
    int16_t two = 0;
    ReadTwoAtHANDLE(handle, 6, two);
    EXPECT_EQ(two, 0x0201);
    CloseFileHandle(handle);

    std::FILE* stream = OpenFileXKW(u16(path));
    ASSERT_NE(stream, nullptr);
    int32_t four = 0;
    // Despite the plain name this reads big-endian: FF FF 01 02 gives 0xFFFF0102.
    EXPECT_TRUE(ReadFourAt(stream, 4, four));
    EXPECT_EQ(four, static_cast<int32_t>(0xFFFF0102));
    // Set to four characters again to ask for four bytes. They are 'c', FF, FF and 01, and the
    // last leaves no character in the result.
    text = u"xxxx";
    ReadTagFILE(stream, 3, text);
    EXPECT_EQ(text, u"c\u00FF\u00FF");
    std::fclose(stream);

    test::AssertRecorder recorder;
    // Four bytes cannot even hold a chunk header, so the tag is not found: the array keeps its
    // content and one report is made.
    ByteArray bytes = fromString("keep");
    GetChunkData(bytes, u"HALP");
    EXPECT_EQ(test::contents(bytes), (test::Bytes { 'k', 'e', 'e', 'p' }));
    EXPECT_EQ(recorder.count("GetChunkData"), 1u);
}

// Where python's own walker of the RIFF tree puts the chunks of a real
// SoundFont, the first of each id or list type in walk order.
TEST(ChunkSearch, SoundFontChunksWhereAWalkerPutsThem)
{
    const std::filesystem::path font = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    if (!std::filesystem::exists(font))
        GTEST_SKIP() << "timgm6mb-soundfont is not installed (tools/install-deps installs it)";
    // INFO, sdta and pdta are list types, the others chunk ids. The script prints one offset per
    // tag in this order, and the loop below reads them back in the same order.
    const std::vector<std::string> tags = { "INFO", "ifil", "INAM", "sdta", "smpl", "pdta",
                                            "phdr", "pbag", "pgen", "inst", "igen", "shdr" };
    zt::TempDir dir;
    // The walker files a list under its type at the list's own offset, then descends to its first
    // chunk 12 bytes further on. setdefault keeps the first hit, and trailing spaces are cut from
    // ids as the C++ search does.
    std::string script = "import struct, sys\n"
                         "d = open(sys.argv[1], 'rb').read()\n"
                         "found = {}\n"
                         "def walk(p, end):\n"
                         "    while p + 8 <= end:\n"
                         "        cid = d[p:p+4]\n"
                         "        size = struct.unpack('<I', d[p+4:p+8])[0]\n"
                         "        if cid == b'LIST':\n"
                         "            found.setdefault(d[p+8:p+12].decode('latin1'), p)\n"
                         "            walk(p + 12, p + 8 + size)\n"
                         "        else:\n"
                         "            found.setdefault(cid.decode('latin1').rstrip(' '), p)\n"
                         "        p += 8 + size + (size & 1)\n"
                         "walk(12, len(d))\n"
                         "for t in sys.argv[2:]:\n"
                         "    print(found[t])\n";
    zt::writeFile(dir / "walk.py", script);
    std::string command = "python3 '" + (dir / "walk.py").string() + "' '" + font.string() + "'";
    for (const std::string& tag : tags)
        command += " " + tag;
    const zt::CommandResult result = zt::runCommand(command);
    ASSERT_EQ(result.exitCode, 0);
    std::istringstream answers(result.output);

    // The same offsets are expected from the array, path and stream forms.
    ByteArray whole;
    ASSERT_TRUE(LoadFile(u16(font), whole));
    std::FILE* stream = OpenFileXKW(u16(font));
    ASSERT_NE(stream, nullptr);
    for (const std::string& tag : tags) {
        int64_t expected = -1;
        answers >> expected;
        const std::u16string wide(tag.begin(), tag.end());
        EXPECT_EQ(FindTag(whole, wide, 12), expected) << tag;
        EXPECT_EQ(FindTag(u16(font), wide, 12), expected) << tag;
        // Reset for each tag. The stream itself is shared by all the searches, so each one has to
        // seek to its start and not rely on where the last one stopped.
        int32_t limit = 0;
        EXPECT_EQ(FindTagFILE(stream, wide, false, 12, limit), expected) << tag;
    }
    std::fclose(stream);
}

// Sample banks beyond 4 GiB: the handle walk keeps 64-bit positions.
TEST(ChunkSearch, HandleWalkPastFourGigabytes)
{
    zt::TempDir dir;
    const auto path = dir / "big.gig";
    // Opened with POSIX calls so that only the headers are written, at their offsets. The gaps
    // between them remain holes, and the file takes little disk space where sparse files are
    // supported.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const std::vector<std::string> headers = zt::pythonBytes({
        "b'RIFF'+struct.pack('<I',0)+b'DLS '",
        "b'big '+struct.pack('<I',0x7FFFFFF0)",
        "b'find'+struct.pack('<I',4)+b'here'",
    });
    int64_t at = 0;
    bool written = ::pwrite(fd, headers[0].data(), headers[0].size(), at) == 12;
    at = 12;
    // Each size is even, needing no pad, and still positive as a signed 32-bit number, so it is
    // the sum that outgrows 32 bits: 12 + 3 * (8 + 0x7FFFFFF0) = 6442450932. A failed write ends
    // the loop.
    for (int i = 0; i < 3 && written; ++i) {
        written = ::pwrite(fd, headers[1].data(), 8, at) == 8;
        at += 8 + 0x7FFFFFF0;
    }
    written = written && ::pwrite(fd, headers[2].data(), headers[2].size(), at) == 12;
    ::close(fd);
    // Checked only after the descriptor is closed, so that skipping does not leave it open.
    if (!written)
        GTEST_SKIP() << "this file system cannot hold a sparse file of 6 GiB";
    // Guards the test itself: below 2^32 a walk with 32-bit positions could pass as well.
    ASSERT_GT(at, int64_t(1) << 32);

    const FileHandle handle = OpenFileXKWLarge(u16(path));
    ASSERT_NE(handle, kInvalidFileHandle);
    // The limit, exactly 6 GiB, has to come through in 64 bits just like the result.
    EXPECT_EQ(FindTagHANDLE(handle, u"find", false, 12, FileLen(u16(path))), at);
    CloseFileHandle(handle);
    EXPECT_EQ(FindTag(u16(path), u"find", 12), at);
}

} // namespace
} // namespace morvex
