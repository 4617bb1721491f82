/*
 * Checks how a field of bytes becomes UTF-16 text and how a 32-bit integer is written into an open
 * stream. The text cases run from one table, and the refused negative position is counted through
 * an AssertRecorder. The write is judged by reading the file back, so the stream has to be closed
 * first.
 */
#include "sampleimport/support/byte_array_text.h"

#include "assert_recorder.h"
#include "byte_array_helpers.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <fstream>

namespace morvex {
namespace {

using test::Bytes;
using test::make;

TEST(ByteArrayText, FieldsBecomeTexts)
{
    // `length` counts the bytes taken, not the span they cover: length 2 with step 2 reads offsets
    // 0 and 2.
    struct Case {
        Bytes bytes;
        int64_t position;
        int32_t length;
        int32_t step;
        bool sanitize;
        bool keep;
        std::u16string expected;
        const char* why;
    };
    // Seven bytes of text and five spaces fill the 12-byte field; the space inside the name has to
    // survive the trimming.
    const Bytes padded = { 'P', 'i', 'a', 'n', 'o', ' ', 'C', ' ', ' ', ' ', ' ', ' ' };
    for (const Case& c : {
             Case { padded, 0, 12, 1, false, false, u"Piano C", "trailing spaces go" },
             Case { padded, 0, 12, 1, false, true, u"Piano C     ", "unless kept" },
             Case { { 0x41, 0x42, 0x00, 0x43, 0x44 }, 0, 5, 1, false, false, u"AB", "a zero byte ends the text" },
             Case { { 0x41, 0x09, 0x42 }, 0, 3, 1, false, false, u"A B", "controls become spaces" },
             Case { { 0x41, 0x7F, 0x42 }, 0, 3, 1, false, false, u"A-B", "byte 127 becomes -" },
             Case { { 0x80, 0xE9 }, 0, 2, 1, false, false, u"\u20AC\u00E9", "the ANSI code page" },
             Case { { 'a', 'b', 'c', 'd', 'e', 'f' }, 2, 16, 1, false, false, u"cdef", "cut at the array's end" },
             Case { { 'a', 'b' }, 2, 4, 1, false, false, u"", "a position at the end" },
             Case { { 'a', 'b' }, 3, 4, 1, false, false, u"", "a position past the end" },
             Case { { 0x41, 0x00, 0x42, 0x00 }, 0, 2, 2, false, false, u"AB", "step 2 reads every second byte" },
             Case { { 0x41, 0x00, 0x42 }, 0, 3, 2, false, false, u"AB", "the field stops at the array's end" },
             Case { { 'a', 'b' }, 0, 2, 0, false, false, u"", "a step below 1 reads nothing" },
             Case { { 'a', 'b' }, 0, 0, 1, false, false, u"", "length 0" },
             Case { { 'f', 'm', 't', ' ' }, 0, 4, 1, false, false, u"fmt", "a chunk id loses its space" },
             Case { { 'a', '/', 'b', ':', 'c', ' ' }, 0, 6, 1, true, false, u"a_b_c", "trimmed, then sanitised" },
             Case { { 'a', '?', ' ' }, 0, 3, 1, true, true, u"a_ ", "sanitised, spaces kept" },
             Case { { '.', '.' }, 0, 2, 1, true, false, u"__", "dots only address no folder" },
             Case { {}, 0, 4, 1, false, false, u"", "an empty array" },
         }) {
        EXPECT_EQ(GetStringFromByteArray(make(c.bytes), c.position, c.length, c.step, c.sanitize, c.keep),
                  c.expected)
            << c.why;
    }
    EXPECT_EQ(GetStringFromByteArray(make({ 'x', ' ', 'y', ' ' }), 0, 4), u"x y") << "the default form";
}

TEST(ByteArrayText, NegativePositionIsReportedAndEmpty)
{
    // Has to exist before the call, since it only sees reports made during its lifetime.
    test::AssertRecorder recorder;
    EXPECT_EQ(GetStringFromByteArray(make({ 'a', 'b' }), -1, 2), u"");
    EXPECT_EQ(recorder.count("GetStringFromByteArray"), 1u);
}

TEST(ByteArrayText, PositionedWriteIsOneBased)
{
    zt::TempDir dir;
    const auto path = dir / "out.wav";
    zt::writeFile(path, std::vector<uint8_t> { 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA });
    {
        // `in` together with `out` opens the file without emptying it, so the 0xAA bytes stay. The
        // inner scope closes the stream before the file is read back.
        std::fstream stream(path, std::ios::in | std::ios::out | std::ios::binary);
        PutFourIntelAt(stream, 1, 0x04030201);
        EXPECT_TRUE(stream.good());
        // Position 6 is offset 5, so FE FF FF FF lands on offsets 5 to 8: offset 4 keeps its 0xAA
        // and the 8-byte file grows to 9.
        PutFourIntelAt(stream, 6, -2);
        EXPECT_TRUE(stream.good());
    }
    EXPECT_EQ(zt::readFile(path), (std::vector<uint8_t> { 1, 2, 3, 4, 0xAA, 0xFE, 0xFF, 0xFF, 0xFF }));

    // Position 0 lies before the file: the seek fails and nothing is written.
    std::fstream stream(path, std::ios::in | std::ios::out | std::ios::binary);
    PutFourIntelAt(stream, 0, 0x11111111);
    EXPECT_TRUE(stream.fail());
    // The position is valid now, but the fail state was not cleared, so the first byte remains 1
    // instead of 0x11.
    PutFourIntelAt(stream, 1, 0x11111111);
    stream.close();
    EXPECT_EQ(zt::readFile(path).front(), 1) << "a failed stream writes nothing";
}

} // namespace
} // namespace morvex
