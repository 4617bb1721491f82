/*
 * Checks how a modulation target owns, stores and reads back its shaping, which is either a table
 * of 128 steps or a curve of points. A selector on the target decides which of the two is in force
 * and gets written, while a leading tag byte decides what a read creates. Reads run in two ways:
 * plain reads replace the shaping, and merging reads compare with what is there and record whether
 * anything changed. The tests therefore write one target to bytes, read those bytes into another,
 * and look at object identity, step marks and the changed flag.
 */
#include "engine/serialisation/blocks/mod_target.h"

#include "engine/serialisation/blocks/tests/blocks_test_support.h"

#include <climits>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using blocktest::Buffer;
using blocktest::Reader;
using blocktest::serErrorCode;

// Runs the shaping writer alone, without the rest of the target, so the bytes begin with the tag.
std::string shapingBytes(const BModTarget& target)
{
    Buffer out;
    writeModShaping(target, out);
    return out.bytes();
}

// Reads one shaping; answers the bytes left unread.
int64_t readShaping(BModTarget& target, const std::string& bytes, bool merge)
{
    // The stream position after the read shows how much was consumed, so a test can tell a skipped
    // form from a read one.
    Reader in(bytes);
    readModShaping(target, in, merge);
    return int64_t(bytes.size()) - in.position();
}

// Wipes the marks that a new table starts with, so that marks seen later must come from the read
// under test.
void clearMarks(BModTable& table)
{
    for (uint32_t& word : table.marked)
        word = 0;
}

TEST(ModShaping, ResetShapes)
{
    BModTable table;
    table.reset();
    EXPECT_TRUE(table.active);
    for (int i = 0; i < BModTable::kSteps; ++i)
        EXPECT_EQ(table.values[i], float(i) / 128.0f) << i;
    // One bit per step, 32 to a word. A reset marks just the two ends: step 0 is bit 0 of word 0,
    // and step 127 = 3 * 32 + 31 is the top bit of word 3.
    EXPECT_EQ(table.marked[0], 1u);
    EXPECT_EQ(table.marked[1], 0u);
    EXPECT_EQ(table.marked[2], 0u);
    EXPECT_EQ(table.marked[3], 0x80000000u);

    BModCurve curve;
    // Point 5 lies beyond the two points in use; reset must clear it too, not just set the first
    // two.
    curve.points[5].y = 4.0f;
    curve.reset();
    EXPECT_TRUE(curve.active);
    EXPECT_EQ(curve.count, 2);
    EXPECT_EQ(curve.points[0].x, 0.0f);
    EXPECT_EQ(curve.points[0].y, 0.0f);
    EXPECT_EQ(curve.points[0].curvature, 0.0f);
    EXPECT_EQ(curve.points[1].x, 1.0f);
    EXPECT_EQ(curve.points[1].y, 1.0f);
    EXPECT_EQ(curve.points[5].y, 0.0f);
}

TEST(ModShaping, StoredFormsMatchTheLayout)
{
    // Table form: tag 1, active byte, 128 floats, 514 bytes. Curve form: tag 2, active byte,
    // signed count byte, then x, y and curvature per point, so two points take 27 bytes.
    const std::vector<std::string> expected = blocktest::pythonBytesEach({
        "struct.pack('<BB', 1, 1) + struct.pack('<128f', *[0.75 if i == 3 else i / 128 for i in range(128)])",
        "struct.pack('<BBb6f', 2, 0, 2, 0, 0, 0, 1, 1, -0.5)",
    });
    BModTarget withTable;
    withTable.activateTable()->values[3] = 0.75f;
    EXPECT_EQ(shapingBytes(withTable), expected[0]);

    BModTarget withCurve;
    withCurve.useCurve()->points[1].curvature = -0.5f;
    withCurve.curve->active = false;
    EXPECT_EQ(shapingBytes(withCurve), expected[1]);

    // The selector decides: a table that is not selected is not stored.
    withCurve.table = std::make_unique<BModTable>();
    EXPECT_EQ(shapingBytes(withCurve)[0], '\x02');
    BModTarget selectsMissingTable;
    // Selecting a table that does not exist stores tag 0, even though a curve is present: the
    // writer does not fall back to the other kind.
    selectsMissingTable.tableMode = true;
    selectsMissingTable.curve = std::make_unique<BModCurve>();
    EXPECT_EQ(shapingBytes(selectsMissingTable), std::string(1, '\0'));
}

TEST(ModShaping, TagZeroDeletesOnlyWhileMerging)
{
    const std::string none(1, '\0');
    BModTarget target;
    target.activateTable();
    // In a plain read, tag 0 means that nothing is stored here, so the table survives; the tag
    // byte is still consumed.
    EXPECT_EQ(readShaping(target, none, false), 0);
    EXPECT_NE(target.table, nullptr);
    EXPECT_FALSE(target.shapingChanged);

    EXPECT_EQ(readShaping(target, none, true), 0);
    EXPECT_EQ(target.table, nullptr);
    EXPECT_TRUE(target.shapingChanged);

    // With no shaping to delete, a merging read of tag 0 must not report a change.
    BModTarget bare;
    readShaping(bare, none, true);
    EXPECT_FALSE(bare.shapingChanged);
}

TEST(ModShaping, MergingATableTakesOnlyWhatDiffers)
{
    BModTarget source;
    source.activateTable();
    const std::string stored = shapingBytes(source);

    BModTarget target;
    BModTable* table = target.activateTable();
    clearMarks(*table);
    // The stored table equals the one in place, so neither the marks nor the changed flag may
    // move.
    EXPECT_EQ(readShaping(target, stored, true), 0);
    EXPECT_FALSE(target.shapingChanged);
    for (uint32_t word : table->marked)
        EXPECT_EQ(word, 0u);

    // A single differing step, 0.9 against the stored 40 / 128 = 0.3125, is enough to mark all 128
    // steps, not just step 40.
    table->values[40] = 0.9f;
    EXPECT_EQ(readShaping(target, stored, true), 0);
    EXPECT_EQ(target.table.get(), table); // the same object, merged
    EXPECT_EQ(table->values[40], 40.0f / 128.0f);
    EXPECT_TRUE(target.shapingChanged);
    for (uint32_t word : table->marked)
        EXPECT_EQ(word, 0xFFFFFFFFu);

    // Without merging a fresh table replaces the old one, all steps marked.
    target.shapingChanged = false;
    clearMarks(*table);
    readShaping(target, stored, false);
    EXPECT_NE(target.table.get(), table);
    EXPECT_TRUE(target.table->isMarked(64));
    EXPECT_TRUE(target.shapingChanged);
}

// Merging applies between shapings of one kind. When the stored kind differs, the old object goes,
// the new one is created and the selector follows it.
TEST(ModShaping, AStoredKindReplacesTheOther)
{
    BModTarget curveSource;
    curveSource.useCurve();
    BModTarget target;
    target.activateTable();
    readShaping(target, shapingBytes(curveSource), true);
    EXPECT_EQ(target.table, nullptr);
    ASSERT_NE(target.curve, nullptr);
    EXPECT_FALSE(target.tableMode);
    EXPECT_EQ(target.curve->count, 2);
    EXPECT_TRUE(target.shapingChanged);

    BModTarget tableSource;
    tableSource.activateTable();
    readShaping(target, shapingBytes(tableSource), true);
    EXPECT_EQ(target.curve, nullptr);
    EXPECT_TRUE(target.tableMode);
    ASSERT_NE(target.table, nullptr);
}

TEST(ModShaping, BadCurveCountsAndTagsReadNothing)
{
    // Counts 33 and -1 are refused with code 3. The 480 bytes behind them would hold even 33
    // points of 12 bytes, so the refusal comes from the count and not from a short stream. The
    // position 3 is tag, active byte and count.
    BModTarget target;
    const std::vector<std::string> damaged = blocktest::pythonBytesEach({
        "struct.pack('<BBb', 2, 1, 33) + bytes(12 * 40)",
        "struct.pack('<BBb', 2, 1, -1) + bytes(12 * 40)",
    });
    for (const std::string& bytes : damaged) {
        Reader in(bytes);
        EXPECT_EQ(serErrorCode([&] { readModShaping(target, in, false); }), 3);
        EXPECT_EQ(in.position(), 3); // refused before any point
        EXPECT_EQ(target.curve, nullptr);
    }
    // A curve whose count is already damaged in memory is not written.
    BModTarget badCount;
    badCount.useCurve()->count = 40;
    EXPECT_EQ(serErrorCode([&] { shapingBytes(badCount); }), 3);

    // An unknown tag consumes only itself: one of the two bytes stays unread and no shaping
    // appears.
    EXPECT_EQ(readShaping(target, std::string("\x07\x01", 2), true), 1);
    EXPECT_EQ(target.table, nullptr);
    EXPECT_EQ(target.curve, nullptr);
}

TEST(ModTarget, ResetCopyAndShapers)
{
    BModTarget target;
    target.destination = 23;
    target.objectIndex = 4;
    target.intensity = 0.5f;
    target.slotIndex = 3;
    target.activateTable()->values[0] = 0.5f;
    // Creating the curve switches the selector away from the table but keeps the table, so both
    // exist from here on.
    target.useCurve();
    EXPECT_FALSE(target.tableMode);
    EXPECT_EQ(target.activeShaping(), target.curve.get());

    // A copy owns its own table and curve; sharing them would let an edit of one target reach the
    // other.
    BModTarget copy(target);
    EXPECT_NE(copy.table.get(), target.table.get());
    EXPECT_NE(copy.curve.get(), target.curve.get());
    EXPECT_EQ(copy.table->values[0], 0.5f);
    EXPECT_EQ(copy.destination, 23);
    // An assignment that freed its table before cloning the source would lose the 0.5 here.
    const auto& same = copy; // self-assignment keeps everything
    copy = same;
    EXPECT_EQ(copy.table->values[0], 0.5f);

    target.reset();
    EXPECT_EQ(target.destination, 0);
    EXPECT_EQ(target.objectIndex, 255);
    EXPECT_EQ(target.intensity, 1.0f);
    EXPECT_EQ(target.slotIndex, -1);
    EXPECT_EQ(target.table, nullptr);
    EXPECT_EQ(target.curve, nullptr);
    EXPECT_EQ(target.activeShaping(), nullptr);

    // Both ends of every range of object-indexed destinations, the ids
    // around them, and ids outside the table.
    const std::pair<int32_t, bool> objectIndexed[] = {
        {INT32_MIN, false}, {-1, false}, {0, false}, {17, false}, {18, true}, {20, true}, {21, false},
        {22, false}, {23, true}, {64, true}, {122, true}, {123, false}, {124, false}, {125, true},
        {127, true}, {128, true}, {156, true}, {157, false}, {163, false}, {164, true}, {165, false},
        {166, false}, {167, true}, {191, true}, {192, true}, {198, true}, {199, false}, {218, false},
        {255, false}, {256, false}, {INT32_MAX, false}};
    for (const auto& [destination, expected] : objectIndexed)
        EXPECT_EQ(destinationHasObjectIndex(destination), expected) << destination;
}

} // namespace
