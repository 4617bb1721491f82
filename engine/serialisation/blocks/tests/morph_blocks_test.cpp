// Morph layers and morph maps: their records with wide names, the map's
// type check, and the release of a map's cell table.

#include "engine/serialisation/blocks/morph_blocks.h"

#include "engine/serialisation/blocks/tests/fx_test_support.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using blocktest::payloadOf;
using blocktest::readPayload;
using fxtest::payloadError;
using fxtest::writeError;

TEST(MorphGroup, DefaultsAndRecord)
{
    BDyxMorphGroup group;
    EXPECT_EQ(group.smoothing, 0.5f);
    EXPECT_EQ(group.left, 0.0f);
    EXPECT_EQ(group.right, 0.33f);
    EXPECT_TRUE(group.tonal);
    EXPECT_EQ(group.rootKeyShift, 0);

    // Six characters, one of them beyond the basic plane: seven UTF-16 units.
    const std::string expected = zt::pythonBytes(
        "struct.pack('<iI', 7, 7) + 'L\\u00e4yer\\U0001d11e'.encode('utf-16-le') + "
        "struct.pack('<fffBh', 0.25, 0.1, 0.9, 0, -2)");
    group.id = 7;
    // UTF-8 in memory: ten bytes here, which become seven units or 14 bytes in the record. The
    // stored length counts units, not bytes or characters.
    group.name = "L\xc3\xa4yer\xf0\x9d\x84\x9e";
    group.smoothing = 0.25f;
    group.left = 0.1f;
    group.right = 0.9f;
    group.tonal = false;
    group.rootKeyShift = -2;
    // Present at the write so that the byte comparison proves the members are left out.
    group.members.push_back({3, 36, 48, 0, 127});
    const std::string written = payloadOf(group);
    EXPECT_EQ(written, expected);

    BDyxMorphGroup back;
    EXPECT_EQ(readPayload(written, back, 80), 0);
    EXPECT_EQ(back.id, 7);
    EXPECT_EQ(back.name, group.name);
    EXPECT_EQ(back.right, 0.9f);
    EXPECT_FALSE(back.tonal);
    EXPECT_EQ(back.rootKeyShift, -2);
    EXPECT_TRUE(back.members.empty()); // not stored
    // The same bytes under version 81 are refused with code 4, so the version is checked apart
    // from the content.
    EXPECT_EQ(payloadError(written, back, 81), 4);

    // Moving takes the members along.
    BDyxMorphGroup moved(std::move(group));
    EXPECT_EQ(moved.members.size(), 1u);
    EXPECT_EQ(moved.members[0].highKey, 48);
}

// Counts through references, since the counts must still be readable after the map has destroyed
// the table. The integers have to outlive every table made with them.
class CountingCells : public BDyxMorphMap::CellTable {
public:
    CountingCells(int& clears, int& destroyed) : clears_(clears), destroyed_(destroyed) {}
    ~CountingCells() override { ++destroyed_; }
    void clear() override { ++clears_; }

private:
    int& clears_;
    int& destroyed_;
};

TEST(MorphMap, RecordAndTypeCheck)
{
    // Type 2, id 5 and a name of three UTF-16 units, then the count 64 and all 64 group ids, with
    // unused ones stored as -1.
    const std::string expected = zt::pythonBytes("struct.pack('<iiI', 2, 5, 3) + 'Map'.encode('utf-16-le') + "
                                                 "struct.pack('<I64i', 64, 4, 9, *[-1] * 62)");
    BDyxMorphMap map;
    EXPECT_EQ(map.type, 0);
    EXPECT_EQ(map.id, -1);
    for (int32_t id : map.groupIds)
        EXPECT_EQ(id, -1);

    // A new map has no type that can be written: nothing is written.
    std::string written = "x";
    EXPECT_EQ(writeError(map, &written), 3);
    EXPECT_TRUE(written.empty());
    map.type = 3;
    EXPECT_EQ(writeError(map, &written), 3);
    EXPECT_TRUE(written.empty());

    map.type = BDyxMorphMap::kArticulation;
    map.id = 5;
    map.name = "Map";
    map.groupIds[0] = 4;
    map.groupIds[1] = 9;
    EXPECT_EQ(payloadOf(map), expected);

    BDyxMorphMap back;
    EXPECT_EQ(readPayload(expected, back, 80), 0);
    EXPECT_EQ(back.type, 2);
    EXPECT_EQ(back.id, 5);
    EXPECT_EQ(back.name, "Map");
    EXPECT_EQ(back.groupIds[1], 9);
    EXPECT_EQ(back.groupIds[63], -1);

    std::string bad = expected;
    // Changes the low byte of the little-endian type from 2 to 3, a type the reader refuses with
    // code 3. A wrong version gives code 4 instead.
    bad[0] = 3;
    EXPECT_EQ(payloadError(bad, back, 80), 3);
    EXPECT_EQ(payloadError(expected, back, 79), 4);
}

TEST(MorphMap, CellTableIsClearedAndFreedWithTheMap)
{
    int clears = 0;
    int destroyed = 0;
    {
        BDyxMorphMap map;
        map.setCells(std::make_unique<CountingCells>(clears, destroyed));
        map.type = 1;

        // A copy takes the type but no cell table: the table has one owner, and two maps holding
        // it would free it twice.
        BDyxMorphMap copy(map);
        EXPECT_EQ(copy.cells(), nullptr);
        EXPECT_EQ(copy.type, 1);

        // A move hands the table over untouched, so nothing is cleared and the map left behind has
        // nothing to release.
        BDyxMorphMap moved(std::move(map));
        EXPECT_NE(moved.cells(), nullptr);
        EXPECT_EQ(clears, 0);

        // Assigning over a map releases its table first.
        moved = copy;
        EXPECT_EQ(clears, 1);
        EXPECT_EQ(destroyed, 1);
        EXPECT_EQ(moved.cells(), nullptr);

        moved.setCells(std::make_unique<CountingCells>(clears, destroyed));
        std::vector<BDyxMorphMap> list;
        // Growth of the vector moves its elements only if the move constructor cannot throw or no
        // copy is possible. Copying instead would drop the table and clear it with the old
        // element, and the count would already be 2.
        list.push_back(std::move(moved));
        list.emplace_back();
        list.emplace_back(); // moves the held maps, never copies their table
        EXPECT_EQ(clears, 1);
    }
    // One clear and one destruction came from the assignment, the second pair from the end of the
    // scope; maps without a table add none.
    EXPECT_EQ(clears, 2);
    EXPECT_EQ(destroyed, 2);
}

} // namespace
