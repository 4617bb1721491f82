/*
 * Exercises the growable array class and the free functions that resize raw blocks and edit
 * vectors. Most checks pair a result with the number of assertion reports it caused: out-of-range
 * arguments are reported and survived, not fatal. An AssertRecorder collects those reports while
 * it is in scope, so its place in a test decides which calls are counted. The raw blocks belong to
 * the caller, which passes pointer and count by reference and frees the block in the end.
 */
#include "sampleimport/support/array_work.h"
#include "sampleimport/support/smart_array.h"

#include "assert_recorder.h"
#include "byte_array_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <vector>

namespace morvex {
namespace {

using test::Bytes;
using test::contents;
using test::make;

// One row of the table: edit runs on an array holding before, must leave after, and must cause
// exactly reports assertion reports.
struct EditCase {
    const char* name;
    Bytes before;
    std::function<void(ByteArray&)> edit;
    Bytes after;
    std::size_t reports;
};

// Every editing operation, its edge cases and the positions and counts that
// lie outside the array; ASan watches that none of them touches memory
// outside the block.
TEST(SmartArray, EditingOperations)
{
    // The lambdas that capture by reference use this array and none, so both must outlive the loop
    // over the cases.
    const ByteArray abc = make({ 'a', 'b', 'c' });
    const ByteArray none;
    // ReplaceRange(source, p, n) takes n bytes out at p and puts source there: (abc, 1, 4) on 1 to
    // 6 leaves 1 a b c 6. A count running past the end is cut, silently by RemoveRange but with a
    // report by ReplaceRange. A position past the size or a negative count changes nothing and is
    // reported. CopyMem and ZeroMem do not cut: if the range does not fit, nothing is written.
    // AppendPadded pads by the length of what is appended, not by the total: five bytes after five
    // give eleven, the last one 0.
    const std::vector<EditCase> cases = {
        { "ResizePreserve to 0", { 1, 2, 3 }, [](ByteArray& a) { a.ResizePreserve(0); }, {}, 0 },
        { "ResizePreserve of empty to 0", {}, [](ByteArray& a) { a.ResizePreserve(0); }, {}, 0 },
        { "ResizePreserve larger", { 1, 2 }, [](ByteArray& a) { a.ResizePreserve(4); }, { 1, 2, 0, 0 }, 0 },
        { "ResizePreserve smaller", { 1, 2, 3 }, [](ByteArray& a) { a.ResizePreserve(2); }, { 1, 2 }, 0 },
        { "RemoveRange inside", { 1, 2, 3, 4, 5 }, [](ByteArray& a) { a.RemoveRange(1, 2); }, { 1, 4, 5 }, 0 },
        { "RemoveRange to the end", { 1, 2, 3, 4 }, [](ByteArray& a) { a.RemoveRange(2, 2); }, { 1, 2 }, 0 },
        { "RemoveRange past the end keeps p", { 1, 2, 3, 4 }, [](ByteArray& a) { a.RemoveRange(1, 99); }, { 1 }, 0 },
        { "RemoveRange at 0 past the end", { 1, 2 }, [](ByteArray& a) { a.RemoveRange(0, 5); }, {}, 0 },
        { "RemoveRange p past the size", { 1, 2 }, [](ByteArray& a) { a.RemoveRange(5, 1); }, { 1, 2 }, 1 },
        { "RemoveRange negative p", { 1, 2 }, [](ByteArray& a) { a.RemoveRange(-1, 1); }, { 1, 2 }, 1 },
        { "RemoveRange negative n", { 1, 2 }, [](ByteArray& a) { a.RemoveRange(0, -1); }, { 1, 2 }, 1 },
        { "ReplaceRange at size appends", { 1, 2 }, [&](ByteArray& a) { a.ReplaceRange(abc, 2, 0); },
          { 1, 2, 'a', 'b', 'c' }, 0 },
        { "ReplaceRange at 0 prepends", { 1, 2 }, [&](ByteArray& a) { a.ReplaceRange(abc, 0, 0); },
          { 'a', 'b', 'c', 1, 2 }, 0 },
        { "ReplaceRange empty source", { 1, 2 }, [&](ByteArray& a) { a.ReplaceRange(none, 1, 0); }, { 1, 2 }, 0 },
        { "ReplaceRange same size", { 1, 2, 3, 4 }, [&](ByteArray& a) { a.ReplaceRange(abc, 1, 3); },
          { 1, 'a', 'b', 'c' }, 0 },
        { "ReplaceRange shrinks", { 1, 2, 3, 4, 5, 6 }, [&](ByteArray& a) { a.ReplaceRange(abc, 1, 4); },
          { 1, 'a', 'b', 'c', 6 }, 0 },
        { "ReplaceRange grows", { 1, 2, 3 }, [&](ByteArray& a) { a.ReplaceRange(abc, 1, 1); },
          { 1, 'a', 'b', 'c', 3 }, 0 },
        { "ReplaceRange past the end is cut", { 1, 2, 3 }, [&](ByteArray& a) { a.ReplaceRange(abc, 2, 5); },
          { 1, 2, 'a', 'b', 'c' }, 1 },
        { "ReplaceRange p past the size", { 1, 2 }, [&](ByteArray& a) { a.ReplaceRange(abc, 3, 0); }, { 1, 2 }, 1 },
        { "ReplaceRange negative count", { 1, 2 }, [&](ByteArray& a) { a.ReplaceRange(abc, 0, -2); }, { 1, 2 }, 1 },
        { "ReplaceRange with itself", { 1, 2 }, [](ByteArray& a) { a.ReplaceRange(a, 1, 0); }, { 1, 1, 2, 2 }, 0 },
        { "Append", { 1 }, [&](ByteArray& a) { a.Append(abc); }, { 1, 'a', 'b', 'c' }, 0 },
        { "Append to empty", {}, [&](ByteArray& a) { a.Append(abc); }, { 'a', 'b', 'c' }, 0 },
        { "Append itself", { 1, 2 }, [](ByteArray& a) { a.Append(a); }, { 1, 2, 1, 2 }, 0 },
        { "AppendPadded odd", { 1, 2, 3, 4, 5 }, [](ByteArray& a) { a.AppendPadded(make({ 6, 7, 8, 9, 10 }), true); },
          { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0 }, 0 },
        { "AppendPadded even", {}, [](ByteArray& a) { a.AppendPadded(make({ 1, 2, 3, 4, 5, 6 }), true); },
          { 1, 2, 3, 4, 5, 6 }, 0 },
        { "AppendPadded without pad", { 9 }, [&](ByteArray& a) { a.AppendPadded(abc, false); },
          { 9, 'a', 'b', 'c' }, 0 },
        { "Grow", { 1 }, [](ByteArray& a) { a.Grow(2); }, { 1, 0, 0 }, 0 },
        { "Grow negative", { 1 }, [](ByteArray& a) { a.Grow(-1); }, { 1 }, 1 },
        { "PadToMultiple", { 1, 2, 3, 4, 5 }, [](ByteArray& a) { a.PadToMultiple(4); }, { 1, 2, 3, 4, 5, 0, 0, 0 }, 0 },
        { "PadToMultiple already", { 1, 2, 3, 4 }, [](ByteArray& a) { a.PadToMultiple(2); }, { 1, 2, 3, 4 }, 0 },
        { "PadToMultiple by 0", { 1, 2, 3 }, [](ByteArray& a) { a.PadToMultiple(0); }, { 1, 2, 3 }, 1 },
        { "Reverse", { 1, 2, 3 }, [](ByteArray& a) { a.Reverse(); }, { 3, 2, 1 }, 0 },
        { "FindOrAddByte finds", { 5, 6, 6 }, [](ByteArray& a) { EXPECT_EQ(a.FindOrAddByte(6, true), 1); }, { 5, 6, 6 }, 0 },
        { "FindOrAddByte adds", { 5 }, [](ByteArray& a) { EXPECT_EQ(a.FindOrAddByte(5, false), -1); }, { 5, 5 }, 0 },
        { "CopyMem", { 0, 0, 0, 0 }, [](ByteArray& a) { a.CopyMem(1, reinterpret_cast<const unsigned char*>("xy"), 2); },
          { 0, 'x', 'y', 0 }, 0 },
        { "CopyMem past the end", { 0, 0 }, [](ByteArray& a) { a.CopyMem(1, reinterpret_cast<const unsigned char*>("xy"), 2); },
          { 0, 0 }, 1 },
        { "CopyMem overlapping moves", { 1, 2, 3, 4 }, [](ByteArray& a) { a.CopyMem(1, a.data(), 3); }, { 1, 1, 2, 3 }, 1 },
        { "CopyMem from an array", { 0, 0, 0 }, [&](ByteArray& a) { a.CopyMem(0, abc, 1, 2); }, { 'b', 'c', 0 }, 0 },
        { "CopyMem beyond the source", { 0, 0, 0 }, [&](ByteArray& a) { a.CopyRange(0, abc, 2, 2); }, { 0, 0, 0 }, 1 },
        { "MoveMem within", { 1, 2, 3, 4 }, [](ByteArray& a) { a.MoveMem(0, a, 1, 3); }, { 2, 3, 4, 4 }, 0 },
        { "CopyString", { 9, 9, 9 }, [](ByteArray& a) { a.CopyString(0, "ab"); }, { 'a', 'b', 9 }, 0 },
        { "CopyString short text", { 9, 9, 9, 9 }, [](ByteArray& a) { a.CopyString(0, "ab", 4); }, { 'a', 'b', 0, 0 }, 1 },
        { "CopyString null", { 9 }, [](ByteArray& a) { a.CopyString(0, nullptr, 1); }, { 9 }, 1 },
        { "ZeroMem", { 1, 2, 3 }, [](ByteArray& a) { a.ZeroMem(1, 2); }, { 1, 0, 0 }, 0 },
        { "ZeroMem past the end", { 1, 2, 3 }, [](ByteArray& a) { a.ZeroMem(2, 2); }, { 1, 2, 3 }, 1 },
        { "SwapArray16", { 1, 2, 3, 4 }, [](ByteArray& a) { SwapArray16(a); }, { 2, 1, 4, 3 }, 0 },
        { "SwapArray16 of two", { 1, 2 }, [](ByteArray& a) { SwapArray(a, 16); }, { 2, 1 }, 0 },
        { "SwapArray16 of one", { 1 }, [](ByteArray& a) { SwapArray16(a); }, { 1 }, 1 },
        { "SwapArray16 partial word", { 1, 2, 3 }, [](ByteArray& a) { SwapArray16(a); }, { 2, 1, 3 }, 1 },
        { "SwapArray24", { 1, 2, 3, 4, 5, 6 }, [](ByteArray& a) { SwapArray(a, 24); }, { 3, 2, 1, 6, 5, 4 }, 0 },
        { "SwapArray32", { 1, 2, 3, 4 }, [](ByteArray& a) { SwapArray(a, 32); }, { 4, 3, 2, 1 }, 0 },
        { "SwapArray8", { 1, 2, 3, 4 }, [](ByteArray& a) { SwapArray(a, 8); }, { 1, 2, 3, 4 }, 1 },
        { "SwapArray of empty", {}, [](ByteArray& a) { SwapArray(a, 32); }, {}, 0 },
    };
    // Some rows need a second look. FindOrAddByte searches only when its flag is true and then
    // gives the first match, 1 for 5 6 6; with false it appends unseen and returns -1. CopyString
    // without a length copies no terminator, while a length beyond the text fills with zeros and
    // reports. SwapArray16 on three bytes swaps the whole word, leaves the odd byte and reports
    // once. An empty array is no error for SwapArray, but a single byte is one for SwapArray16.
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Built before the recorder, so that only reports from the edit itself are counted.
        ByteArray a = make(c.before);
        test::AssertRecorder recorder;
        c.edit(a);
        EXPECT_EQ(contents(a), c.after);
        EXPECT_EQ(recorder.count(), c.reports);
        // An empty array holds no block and a non-empty one always has one, whatever edit led
        // there.
        EXPECT_EQ(a.data() == nullptr, a.size() == 0);
    }
}

TEST(SmartArray, BadIndexReadsZeroAndWritesNothing)
{
    ByteArray a = make({ 7, 8 });
    test::AssertRecorder recorder;
    // The write lands outside the array's elements, and the next read of the same index still
    // gives 0, so the 99 is not kept for later readers.
    a[2] = 99;
    EXPECT_EQ(a[2], 0);
    // as_const selects the const overload. The index is unsigned, so -1 arrives as the largest
    // 64-bit value and fails the same upper bound.
    EXPECT_EQ(std::as_const(a)[static_cast<uint64_t>(-1)], 0);
    EXPECT_EQ(contents(a), (Bytes { 7, 8 }));
    // One report for the write and one for each of the two reads. It must be an ASSERT, since the
    // next lines index into reports.
    ASSERT_EQ(recorder.count(), 3u);
    EXPECT_EQ(recorder.reports[0].function, "SmartBasicArray<unsigned char>::operator []");
    EXPECT_EQ(recorder.reports[0].source, "sampleimport/BasicHeaders");

    SmartArray<int> ints;
    ints.SetSize(2);
    ints[1] = -5;
    EXPECT_EQ(ints[1], -5);
    EXPECT_EQ(ints[2], 0);
    // The report's name contains the element type, so this counts only the read of ints[2] and not
    // the three byte-array reports above.
    EXPECT_EQ(recorder.count("SmartBasicArray<int>::operator []"), 1u);
}

TEST(SmartArray, CopiesAreDeepAndMovesTakeTheBlock)
{
    ByteArray a = make({ 1, 2, 3 });
    ByteArray copy(a);
    copy[0] = 9;
    EXPECT_EQ(contents(a), (Bytes { 1, 2, 3 }));
    ByteArray target = make({ 5 });
    a.CopyTo(target);
    EXPECT_EQ(contents(target), (Bytes { 1, 2, 3 }));
    // Copying an empty array empties the target; its former elements do not stay behind.
    ByteArray().CopyTo(target);
    EXPECT_TRUE(target.empty());
    // From here on a is moved from and is not read again.
    ByteArray moved(std::move(a));
    EXPECT_EQ(contents(moved), (Bytes { 1, 2, 3 }));
    // LastIndex is size minus one as a signed value, which lets an empty array answer -1 instead
    // of wrapping.
    EXPECT_EQ(moved.LastIndex(), 2);
    EXPECT_EQ(ByteArray().LastIndex(), -1);
}

TEST(SmartArray, ImpossibleAllocationsThrowAndLeaveTheArrayAsStated)
{
    SmartArray<int> a;
    a.SetSize(3);
    a[0] = 42;
    // The byte count of this many ints does not fit 64 bits.
    const uint64_t huge = std::numeric_limits<uint64_t>::max() / 2;
    // ResizePreserve fails without loss: size and elements are as before the call.
    EXPECT_THROW(a.ResizePreserve(huge), std::bad_alloc);
    EXPECT_EQ(a.size(), 3u);
    EXPECT_EQ(a[0], 42);
    // Allocate does not preserve: the old block is already gone when it throws, and the array is
    // left empty rather than pointing at freed memory.
    EXPECT_THROW(a.Allocate(huge), std::bad_alloc);
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(a.data(), nullptr);
}

TEST(ArrayWork, ReDimPreserveKeepsTheStorageWhenShrinking)
{
    int32_t* array = nullptr;
    int32_t count = 0;
    ReDimPreserve(array, count, 10);
    for (int32_t i = 0; i < 10; ++i)
        array[i] = i + 1;
    int32_t* const before = array;
    ReDimPreserve(array, count, 4);
    EXPECT_EQ(array, before);
    EXPECT_EQ(count, 4);
    // Index 7 lies past the new count of 4 but still inside the block of ten, which shrinking
    // neither moved nor cleared.
    EXPECT_EQ(array[7], 8);
    // Growing again within the old block must zero elements 4 to 9, or the stale 5 to 10 would
    // reappear.
    ReDimPreserve(array, count, 10);
    EXPECT_EQ(count, 10);
    EXPECT_EQ((std::vector<int32_t>(array, array + 10)), (std::vector<int32_t> { 1, 2, 3, 4, 0, 0, 0, 0, 0, 0 }));

    test::AssertRecorder recorder;
    ReDimPreserve(array, count, -3);
    EXPECT_EQ(count, 10);
    EXPECT_EQ(recorder.count("ReDimPreserve"), 1u);
    // The value 3 sits at index 2. With the flag false the same value is appended without a
    // search, giving -1 and a count of 11.
    EXPECT_EQ(FindOrAddIntArray(array, count, 3, true), 2);
    EXPECT_EQ(FindOrAddIntArray(array, count, 3, false), -1);
    EXPECT_EQ(count, 11);
    EXPECT_EQ(array[10], 3);
    ClearIntArray(array, count);
    EXPECT_EQ(array, nullptr);
    EXPECT_EQ(count, 0);
}

TEST(ArrayWork, FloatAndTextArrays)
{
    float* floats = nullptr;
    int32_t count = 0;
    ReDimFloat(floats, count, 3);
    floats[0] = 1.5f;
    floats[2] = 2.5f;
    // Hides the 2.5 at index 2; growing to four afterwards must show 0 there.
    ReDimPreserveFloat(floats, count, 2);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(floats[0], 1.5f);
    ReDimPreserveFloat(floats, count, 4);
    EXPECT_EQ((std::vector<float>(floats, floats + 4)), (std::vector<float> { 1.5f, 0, 0, 0 }));
    test::AssertRecorder recorder;
    // A negative size is refused: the count stays 4 and the block stays valid for the delete
    // below.
    ReDimFloat(floats, count, -1);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(recorder.count("ReDimFloat"), 1u);
    delete[] floats;

    std::u16string* texts = nullptr;
    ReDim(texts, 2);
    texts[1] = u"x";
    // This ReDim does not preserve: the x at index 1 is gone although the array grew.
    ReDim(texts, 3);
    EXPECT_EQ(texts[1], u"");
    delete[] texts;
}

TEST(ArrayWork, ByteBuffers)
{
    test::AssertRecorder recorder;
    uint8_t* buffer = nullptr;
    // A deliberately stale count: with a null buffer it must play no part in the allocation.
    int32_t count = 7;
    ReDim(buffer, count, 4); // a null buffer: a first allocation
    EXPECT_EQ(count, 4);
    // Non-zero bytes, so that the zeros checked after the next ReDim cannot be leftovers.
    std::fill(buffer, buffer + 4, uint8_t { 0xAB });
    ReDim(buffer, count, 6); // the old bytes are gone
    EXPECT_EQ(count, 6);
    EXPECT_EQ((std::vector<uint8_t>(buffer, buffer + 6)), std::vector<uint8_t>(6, 0));
    EXPECT_EQ(recorder.count("ReDim"), 0u);

    // Unlike ReDimPreserve, which keeps the old array on a negative size, this ReDim drops the
    // contents and sets the count to 0, with one report for each call.
    for (int32_t n : { 0, -5 }) {
        ReDim(buffer, count, n);
        EXPECT_EQ(count, 0) << n;
        EXPECT_NE(buffer, nullptr) << n; // an empty block, freed as any other
    }
    EXPECT_EQ(recorder.count("ReDim"), 2u);
    delete[] buffer;
}

TEST(ArrayWork, Vectors)
{
    StringVector texts;
    EXPECT_EQ(FindOrAddString(texts, u"Pad"), -1);
    EXPECT_EQ(FindOrAddString(texts, u"Pad"), 0);
    // The comparison is exact, so pad becomes a second element at index 1. VectorFind then lowers
    // PAD to pad and finds that one, not Pad at 0.
    EXPECT_EQ(FindOrAddString(texts, u"pad"), -1);
    EXPECT_EQ(VectorFind(texts, u"PAD"), 1) << "the search text is lowered, the elements are not";
    EXPECT_EQ(StringVectorAt(texts, 0), u"Pad");

    test::AssertRecorder recorder;
    EXPECT_EQ(StringVectorAt(texts, 5), u"");
    IntVector ints { 1, 2, 3, 4, 5 };
    VectorRemoveRange(ints, 1, 2);
    EXPECT_EQ(ints, (IntVector { 1, 4, 5 }));
    VectorRemoveRange(ints, 1, 9);
    EXPECT_EQ(ints, (IntVector { 1 }));
    VectorRemoveRange(ints, 4, 1);
    VectorRemoveRange(ints, -1, 1);
    EXPECT_EQ(ints, (IntVector { 1 }));
    // The three are the read at index 5 and the removals at 4 and -1. The removal of nine elements
    // from index 1 was cut to the end without a report.
    EXPECT_EQ(recorder.count(), 3u);

    StringVector names { u"Kick", u"Snare", u"Hat" };
    // With the last argument true the match is blanked and keeps its slot, so later indexes do not
    // shift; with false the element is erased. Case is ignored, as SNARE and hat show.
    RemoveText(names, 0, u"SNARE", true);
    EXPECT_EQ(names, (StringVector { u"Kick", u"", u"Hat" }));
    RemoveText(names, 0, u"", false);
    EXPECT_EQ(names, (StringVector { u"", u"Hat" }));
    RemoveText(names, 0, u"tom", false);
    EXPECT_EQ(names.size(), 2u);
    StringVector single { u"Hat" };
    RemoveText(single, 0, u"hat", false);
    EXPECT_TRUE(single.empty());

    StringVector resized { u"a" };
    StringVectorResize(resized, 3, u"-");
    EXPECT_EQ(resized, (StringVector { u"a", u"-", u"-" }));
    // Reset blanks the elements it keeps too, while Resize above fills only the new ones.
    StringVectorReset(resized, 2);
    EXPECT_EQ(resized, (StringVector { u"", u"" }));

    std::vector<std::u16string> table(3000, u"x");
    int32_t tableCount = 3000;
    // The vector keeps its slots and only the count drops to 0.
    ClearTextTable(table, tableCount);
    EXPECT_EQ(tableCount, 0);
    EXPECT_EQ(table[2998], u"");
    EXPECT_EQ(table[2999], u"x");
}

} // namespace
} // namespace morvex
