/*
 * Checks readers of sample header fields on byte arrays made in place: nibble values, byte swaps,
 * loop points and names in a character code of their own. The loop point header gives its two sets
 * of fields different values, so a result tells which set was read. Bytes missing at the end read
 * as 0 for nibbles and as spaces for names.
 */
#include "sampleimport/samples/akai_text.h"
#include "sampleimport/samples/header_fields.h"
#include "sample_bytes.h"

#include <gtest/gtest.h>

namespace morvex {
namespace {

using test::make;
using test::contents;
using Bytes = std::vector<uint8_t>;

TEST(HeaderFields, NibblesClassesAndSwaps)
{
    EXPECT_EQ(ClassifyHighNibble(0x3F), 1);
    EXPECT_EQ(ClassifyHighNibble(0x40), 2);
    EXPECT_EQ(ClassifyHighNibble(0x5F), 2);
    EXPECT_EQ(ClassifyHighNibble(0x60), 3);

    // The low half of a byte is what counts, so 0xF1 gives 1, and the first byte becomes the
    // highest digit.
    EXPECT_EQ(GetNibbleValue(make({0xF1, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}), 0), 0x12345678);
    EXPECT_EQ(GetNibbleValue(make({0x0A, 0x0B}), 0), static_cast<int32_t>(0xAB000000u)) << "past the end reads 0";

    ByteArray header = make({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
    SwapHeaderWords(header);
    // The first 8 bytes stay, the pairs after them swap, and an odd last byte is left alone.
    EXPECT_EQ(contents(header), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 10, 9, 12, 11, 13}));
}

TEST(HeaderFields, EmuLoopPointsByChannelByte)
{
    // A header with "E3S1" at its base: values 92 + 2v at 30.. and 34.. .
    auto header = [](uint8_t channelByte, uint32_t at30, uint32_t at34) {
        Bytes b(80, 0);
        b[0] = 'E', b[1] = '3', b[2] = 'S', b[3] = '1';
        for (int k = 0; k < 4; ++k) {
            test::setLe32(b, 30 + 8 * static_cast<size_t>(k), at30 + 200 * static_cast<uint32_t>(k));
            test::setLe32(b, 34 + 8 * static_cast<size_t>(k), at34 + 200 * static_cast<uint32_t>(k));
        }
        b[68] = channelByte;
        return make(b);
    };
    int32_t s = 0, e = 0, ls = 0, le = 0;
    // The field at 30 gives (192 - 92) / 2 = 50 and the one at 34 gives 150, so channel byte 0x41
    // reads the later set.
    GetEmuLoopPoints(header(0x41, 192, 392), 0, s, e, ls, le);
    EXPECT_EQ(s, 150);
    EXPECT_EQ(e, 250 - 3);
    EXPECT_EQ(ls, 350 - 4);
    EXPECT_EQ(le, 450 - 3);
    GetEmuLoopPoints(header(0x30, 192, 392), 0, s, e, ls, le);
    EXPECT_EQ(s, 50);
    // Of 592 and 392 the smaller is used, (392 - 92) / 2 = 150; in the next call 192 is the
    // smaller and gives 50.
    GetEmuLoopPoints(header(0x61, 592, 392), 0, s, e, ls, le);
    EXPECT_EQ(s, 150) << "stereo: the larger first value picks the later fields";
    GetEmuLoopPoints(header(0x61, 192, 392), 0, s, e, ls, le);
    EXPECT_EQ(s, 50);

    // Without "E3S1" at the position the base lies 9 bytes before it.
    GetEmuLoopPoints(header(0x41, 192, 392), 9, s, e, ls, le);
    EXPECT_EQ(s, 150);
}

TEST(HeaderFields, AkaiNamesRoundTrip)
{
    ByteArray name;
    name.Allocate(12);
    SetAkaiName(name, 0, u"KICK 01.A");
    // The 9 characters come back without trailing spaces, although the field is 12 bytes long.
    EXPECT_TRUE(GetAkaiName(name, 0) == u"KICK 01.A");
    EXPECT_EQ(AkaiCharToAscii(10), u' ');
    EXPECT_EQ(AkaiCharToAscii(41), u' ');
    EXPECT_EQ(AkaiCharToAscii(255), u' ');
    EXPECT_TRUE(GetAkaiName(make({21, 11}), 0) == u"KA") << "past the end reads as spaces";
}

} // namespace
} // namespace morvex
