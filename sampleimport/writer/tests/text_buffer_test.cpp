/*
 * Exercises CTextBuffer, a growable block of char16_t units, along with the free functions that
 * search and edit one. The tests fix two things together: the text held and the capacity behind
 * it, which starts at 16384 units, doubles on demand and can drop to 0. The unused tail is checked
 * as well, because the zero after the last unit is the terminator that readers of Data() meet. The
 * later tests run long sequences on one buffer, so each expectation depends on the calls above it.
 */
#include "sampleimport/writer/text_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace morvex {
namespace {

// True when every unit from the length to the end of the block is zero.
bool tailIsZero(const CTextBuffer& buffer)
{
    // The range begins at Length(), so the terminator is checked too. A buffer without a block has
    // length and capacity 0, which gives an empty range and a true result.
    const char16_t* data = buffer.Data();
    return std::all_of(data + buffer.Length(), data + buffer.Capacity(), [](char16_t u) { return u == 0; });
}

TEST(TextBuffer, NewBufferIsZeroedAtInitialCapacity)
{
    CTextBuffer buffer;
    EXPECT_EQ(buffer.Capacity(), 16384);
    EXPECT_EQ(buffer.Length(), 0u);
    EXPECT_TRUE(tailIsZero(buffer));
}

TEST(TextBuffer, GrowsOnlyWhenTheTerminatorWouldNotFit)
{
    CTextBuffer buffer;
    // 16383 units plus the terminator make exactly 16384, the largest text the first block can
    // hold.
    buffer.Append(std::u16string(16383, u'a'));
    EXPECT_EQ(buffer.Capacity(), 16384) << "length + 1 reaching the capacity does not grow";
    EXPECT_EQ(buffer.Data()[16383], 0);

    buffer.Append(u"b");
    EXPECT_EQ(buffer.Capacity(), 32768) << "one unit more doubles";
    EXPECT_EQ(buffer.Length(), 16384u);
    EXPECT_EQ(buffer.Data()[16383], u'b');
    EXPECT_TRUE(tailIsZero(buffer));

    // One append far larger than the block doubles as often as needed.
    CTextBuffer big;
    // 70001 units are needed with the terminator: 16384, 32768 and 65536 are too small, so the
    // block ends at 131072 after three doublings.
    big.Append(std::u16string(70000, u'x'));
    EXPECT_EQ(big.Capacity(), 131072);
    EXPECT_EQ(big.Length(), 70000u);
    EXPECT_TRUE(tailIsZero(big));
}

TEST(TextBuffer, AppendAssignResetAndCopy)
{
    CTextBuffer a;
    a.Append(u"ab").Append(std::u16string(u"cd"));
    // A null pointer counts as an empty text, so the content stays "abcd".
    a.Append(static_cast<const char16_t*>(nullptr));
    EXPECT_EQ(a.Text(), u"abcd");

    a.Append(a);
    EXPECT_EQ(a.Text(), u"abcdabcd") << "a buffer appended to itself";

    // Self-append that must grow: the source is the block being replaced.
    CTextBuffer full;
    full.Append(std::u16string(10000, u'z'));
    // 10000 + 10000 + 1 units exceed 16384, so the old block has to stay readable until its units
    // have been copied into the new one.
    full.Append(full);
    EXPECT_EQ(full.Text(), std::u16string(20000, u'z'));

    CTextBuffer grown;
    grown.Append(std::u16string(20000, u'q'));
    CTextBuffer copy(grown);
    EXPECT_EQ(copy.Text(), grown.Text());
    // A copy of a grown buffer has the grown capacity too: 20001 units do not fit in 16384 but do
    // in 32768.
    EXPECT_EQ(copy.Capacity(), 32768);

    grown.Assign(u"new");
    EXPECT_EQ(grown.Text(), u"new");
    EXPECT_EQ(grown.Capacity(), 16384) << "assign starts again at the initial block";
    grown.Assign(grown);
    EXPECT_EQ(grown.Text(), u"new");

    grown.Reset();
    EXPECT_EQ(grown.Length(), 0u);
    EXPECT_EQ(grown.Capacity(), 16384);
    EXPECT_TRUE(tailIsZero(grown));

    grown.Free();
    EXPECT_EQ(grown.Capacity(), 0);
    EXPECT_EQ(grown.Text(), u"");
    grown.Append(u"again");
    EXPECT_EQ(grown.Text(), u"again");
    EXPECT_EQ(grown.Capacity(), 16384);
}

TEST(TextBuffer, CompactMoveAndUnallocated)
{
    CTextBuffer text;
    text.Append(u"abc");
    text.Compact();
    // Three units plus the terminator: Compact leaves no spare room, so the next append has to
    // reallocate.
    EXPECT_EQ(text.Capacity(), 4);
    EXPECT_EQ(text.Text(), u"abc");
    EXPECT_EQ(text.Data()[3], u'\0');
    text.Append(u"defgh");
    EXPECT_EQ(text.Text(), u"abcdefgh");
    EXPECT_GE(text.Capacity(), 9);

    CTextBuffer moved(std::move(text));
    EXPECT_EQ(moved.Text(), u"abcdefgh");
    // A moved-from buffer gives up its block and reads as empty, yet it stays usable: the append
    // below allocates again.
    EXPECT_EQ(text.Length(), 0u);
    EXPECT_EQ(text.Capacity(), 0);
    text.Append(u"x");
    EXPECT_EQ(text.Text(), u"x");
    text = std::move(moved);
    EXPECT_EQ(text.Text(), u"abcdefgh");

    CTextBuffer none = CTextBuffer::Unallocated();
    EXPECT_EQ(none.Capacity(), 0);
    EXPECT_EQ(none.Text(), u"");
    none.Compact();
    EXPECT_EQ(none.Capacity(), 0);
    none.Append(u"y");
    EXPECT_EQ(none.Capacity(), CTextBuffer::kInitialCapacity);
    CTextBuffer empty;
    empty.Compact();
    EXPECT_EQ(empty.Capacity(), 0) << "an empty text keeps no block";
}

TEST(TextBuffer, BufferFormsOfTheTextFunctions)
{
    CTextBuffer buffer;
    buffer.Append(u"key=\"a\" key=\"b\"");
    EXPECT_EQ(TextBufLen(buffer), 15);
    EXPECT_EQ(BufInStr(buffer, u"key="), 1);
    // Positions count from 1 and 0 means not found. The search from 2 skips the match at 1 and
    // finds the second key at 9.
    EXPECT_EQ(BufInStrFrom(2, buffer, u"key="), 9);
    EXPECT_EQ(BufInStr(buffer, u"none"), 0);
    EXPECT_EQ(BufMidStr(buffer, 6, 1), u"a");
    EXPECT_EQ(BufMidStr(buffer, 6, 0), u"");
    // A count that runs past the end returns the whole text, not the part from position 6 on.
    EXPECT_EQ(BufMidStr(buffer, 6, 99), buffer.Text());
    EXPECT_EQ(BufRightStr(buffer, 3), u"\"b\"");
    // The search ignores case, so "KEY" replaces both lower-case keys.
    EXPECT_EQ(BufReplaceStr(buffer, u"KEY", u"k"), u"k=\"a\" k=\"b\"");
    EXPECT_EQ(BufferToText(buffer), u"key=\"a\" key=\"b\"") << "ReplaceStr leaves the buffer unchanged";

    // The second argument matters only through its length: three units at position 1 give way to
    // "K".
    BufReplaceAt(buffer, u"xxx", u"K", 1);
    EXPECT_EQ(buffer.Text(), u"K=\"a\" key=\"b\"") << "the units at the position are not compared";
    BufDeleteStr(buffer, 1, 2);
    EXPECT_EQ(buffer.Text(), u"\"a\" key=\"b\"");
    BufInsertStr(buffer, 1, u"v=");
    EXPECT_EQ(buffer.Text(), u"v=\"a\" key=\"b\"");
    EXPECT_EQ(buffer.Capacity(), 16384);
}

} // namespace
} // namespace morvex
