// MachFive modulation slots from their byte layout, the modulator records of
// the sources, and the index check on files in a folder of the test's own.

#include "sampleimport/formats/machfive/machfive_mod.h"
#include "sampleimport/support/tests/file_test_helpers.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

namespace morvex {
namespace {

TEST(MachFive, ModulatorRecordsOfTheSources)
{
    struct Case {
        int32_t source, slot, position;
    };
    const int32_t base = 1000;
    // Slots 0 and 1 have fixed positions, while slots 2 and 3 are counted from the keygroup at
    // base. Sources 3 and 16 are not modulators and give slot -1 and position 0.
    for (const Case c : { Case { 6, 0, 116 }, Case { 4, 0, 116 }, Case { 7, 1, 184 }, Case { 12, 2, base + 452 },
                          Case { 15, 3, base + 520 }, Case { 3, -1, 0 }, Case { 16, -1, 0 } }) {
        // 9 is no valid answer, so the check also proves that the slot is written for a refused
        // source.
        int32_t slot = 9;
        EXPECT_EQ(GetMachFiveModulatorLoc(c.source, base, slot), c.position) << c.source;
        EXPECT_EQ(slot, c.slot) << c.source;
        EXPECT_EQ(IsMachFiveModulatorSource(c.source), c.slot >= 0) << c.source;
    }
}

// Lays out one slot at offset 4, not 0, so a reader that ignored its position would fail. The
// source and the bits of the float follow with the highest byte first: 0.5f becomes 3F 00 00 00.
ByteArray slotBytes(int32_t source, float amount)
{
    ByteArray bytes;
    bytes.Allocate(12);
    uint32_t bits = 0;
    std::memcpy(&bits, &amount, 4);
    for (int i = 0; i < 4; ++i) {
        bytes.data()[4 + i] = static_cast<uint8_t>(static_cast<uint32_t>(source) >> (24 - 8 * i));
        bytes.data()[8 + i] = static_cast<uint8_t>(bits >> (24 - 8 * i));
    }
    return bytes;
}

TEST(MachFive, SlotsIntoRoutings)
{
    struct Case {
        int32_t source;
        float amount;
        bool read;
        int32_t mode, value;
    };
    // Amounts are scaled by 127 and cut toward zero: 0.5 gives 63.5 and so 63, 0.25 gives 31.75
    // and so 31. A zero amount or source 0 makes no routing.
    for (const Case c : { Case { 8, 0.5f, true, 3, 63 }, Case { 13, -1.0f, true, 2, -127 },
                          Case { 2, 0.25f, true, 0, 31 }, Case { 5, 0.0f, false, 0, 0 },
                          Case { 0, 1.0f, false, 0, 0 } }) {
        CMod mod;
        // The 55s are markers: a slot that is not read must leave the routing untouched.
        mod.source = 55;
        mod.source2 = 55;
        mod.amount = 55;
        int32_t source = -1;
        EXPECT_EQ(ReadMachFiveModSlot(slotBytes(c.source, c.amount), 4, mod, source), c.read) << c.source;
        // The source is handed back even when the slot is refused.
        EXPECT_EQ(source, c.source);
        if (c.read) {
            EXPECT_EQ(mod.source, 0) << c.source; // the map holds nothing for 292
            EXPECT_EQ(mod.source2, c.mode) << c.source;
            EXPECT_EQ(mod.amount, c.value) << c.source;
        } else {
            EXPECT_EQ(mod.source, 55);
            EXPECT_EQ(mod.amount, 55);
        }
    }
}

// A 20-byte index with the mark at 8 and the version at 16, the two values the check is tested on.
std::vector<uint8_t> indexFile(const char* mver, int32_t version)
{
    std::vector<uint8_t> bytes(20, 0);
    std::memcpy(bytes.data(), "UVIM", 4);
    std::memcpy(bytes.data() + 8, mver, 4);
    bytes[12] = 4;
    bytes[16] = static_cast<uint8_t>(version);
    return bytes;
}

TEST(MachFive, IndexCheckKeepsDeletesOnlyTheFileGiven)
{
    zt::TempDir folder;
    const std::filesystem::path other = folder / "Macintosh Indexes.ini";
    zt::writeFile(other, indexFile("MVER", 3));
    const std::filesystem::path index = folder / "RodaZizev Indexes.ini";
    ByteArray bytes;

    zt::writeFile(index, indexFile("MVER", 2));
    // Version 2 with the right mark is accepted, and the caller gets the whole file.
    EXPECT_TRUE(CheckRodaZizevIndex(test::u16(index), bytes));
    EXPECT_EQ(bytes.size(), 20u);

    zt::writeFile(index, indexFile("XVER", 2));
    // A wrong mark is refused and empties the bytes left from the call before, but the file stays.
    EXPECT_FALSE(CheckRodaZizevIndex(test::u16(index), bytes));
    EXPECT_TRUE(bytes.empty());
    EXPECT_TRUE(std::filesystem::exists(index));

    zt::writeFile(index, indexFile("MVER", 3));
    // Version 3 under the right mark is refused and the file deleted, while the neighbouring
    // index, also version 3, must survive.
    EXPECT_FALSE(CheckRodaZizevIndex(test::u16(index), bytes));
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(std::filesystem::exists(index));
    EXPECT_TRUE(std::filesystem::exists(other));

    EXPECT_FALSE(CheckRodaZizevIndex(test::u16(index), bytes));
    // A folder in place of a file is refused too, and must not be deleted.
    EXPECT_FALSE(CheckRodaZizevIndex(test::u16(folder.path()), bytes));
    EXPECT_TRUE(std::filesystem::exists(folder.path()));
}

} // namespace
} // namespace morvex
