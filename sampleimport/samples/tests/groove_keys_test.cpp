/*
 * Builds groove bytes with text keys at known offsets and checks the values read at fixed
 * distances from those keys. The functions take a path and a byte array: the tests pass an empty
 * array, to be filled from the file, or ready bytes with an empty path. When a key is missing, the
 * result falls back to an empty text, to 0, to default numbers or to the position the caller
 * passed in.
 */
#include "sampleimport/samples/groove_keys.h"
#include "sample_bytes.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace morvex {
namespace {

using test::make;
using test::Bytes;
using test::setLe32;

using test::u16;

void putAt(Bytes& bytes, size_t at, const std::string& text)
{
    if (bytes.size() < at + text.size())
        bytes.resize(at + text.size());
    std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

TEST(GrooveKeys, WavPathResolvesBesideTheGroove)
{
    zt::TempDir dir;
    const std::string stored = "/nowhere/moved/loop.wav";
    Bytes groove(4, 'x');
    putAt(groove, 4, "Wav Path");
    setLe32(groove, 12, static_cast<uint32_t>(stored.size()));
    putAt(groove, 16, stored);
    zt::writeFile(dir / "g.zgr", groove);

    ByteArray bytes;
    EXPECT_TRUE(GetGrooveWavPath(u16(dir / "g.zgr"), bytes).empty()) << "the file exists nowhere";
    EXPECT_EQ(bytes.size(), groove.size()) << "an empty array is loaded from the file";

    zt::writeFile(dir / "loop.wav", Bytes{1});
    // Nothing exists at the stored path, so its last part, loop.wav, is looked up in the groove's
    // own folder.
    EXPECT_TRUE(GetGrooveWavPath(u16(dir / "g.zgr"), bytes) == u16(dir / "loop.wav"));

    // A key at byte 0 counts as not found.
    Bytes atZero;
    putAt(atZero, 0, "Wav Path");
    setLe32(atZero, 8, 1);
    putAt(atZero, 12, "/");
    ByteArray zero = make(atZero);
    EXPECT_TRUE(GetGrooveWavPath(u"", zero).empty());
}

TEST(GrooveKeys, PositionsGridAndExtras)
{
    Bytes groove(100, 1);
    setLe32(groove, 77, 3);
    for (int i = 0; i < 3; ++i)
        setLe32(groove, 81 + 4 * static_cast<size_t>(i), static_cast<uint32_t>(i));
    ByteArray bytes = make(groove);
    int32_t position = 68;
    EXPECT_EQ(GetGroovePositionCount(u"", bytes, position), 3) << "no key: the count at the preset + 9";
    EXPECT_EQ(position, 68);

    Bytes keyed(10, 1);
    putAt(keyed, 10, "Positions");
    // Values start at 23 and the array ends at 31, so the 8 bytes left hold 2 values whatever this
    // count says.
    setLe32(keyed, 19, 1000000);
    setLe32(keyed, 23, 5);
    setLe32(keyed, 27, 6);
    ByteArray keyedBytes = make(keyed);
    position = 68;
    EXPECT_EQ(GetGroovePositionCount(u"", keyedBytes, position), 2) << "the count is bounded by the bytes left";
    EXPECT_EQ(position, 10);

    Bytes grid(8, 1);
    putAt(grid, 8, "Zavo-D Grid");
    setLe32(grid, 8 + 43, 3);
    ByteArray gridBytes = make(grid);
    // The stored 3 comes back squared, as 9.
    EXPECT_EQ(GetGrooveGridKey(u"", gridBytes), 9);
    ByteArray none = make(Bytes(60, 2));
    EXPECT_EQ(GetGrooveGridKey(u"", none), 0);

    Bytes extras(6, 'a');
    putAt(extras, 6, "Extras 1");
    setLe32(extras, 18, 48);
    setLe32(extras, 22, 3);
    setLe32(extras, 26, 8);
    ByteArray extrasBytes = make(extras);
    int32_t a = 0, b = 0, c = 0;
    GetGrooveExtras(u"", extrasBytes, a, b, c);
    EXPECT_EQ(a, 48);
    EXPECT_EQ(b, 3);
    EXPECT_EQ(c, 8);
    // One zero byte ahead of the key is enough to bring the defaults 60, 4 and 4, although the key
    // and its values are still there.
    extras[2] = 0;
    extrasBytes = make(extras);
    GetGrooveExtras(u"", extrasBytes, a, b, c);
    EXPECT_EQ(a, 60);
    EXPECT_EQ(b, 4);
    EXPECT_EQ(c, 4);
}

} // namespace
} // namespace morvex
