// A target's value table written as text and read back, through files:
// the line format, the parse of signed and exponent values, clamping,
// skipped steps, the size limit and the targets that have no table.

#include "engine/edit/modulation_tables.h"

#include "engine/paths/path.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/patchio/tests/patchio_test_support.h"
#include "engine/serialisation/blocks/par_internal_mod.h"
#include "testsupport/test_support.h"

#include "varave/gp/message_box.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using patchiotest::TreeTest;

constexpr int32_t kTableAddress = 0;

// A program with one LFO in modulator slot 2, whose target 0 has an active value table, serves all
// tests of this fixture. Message boxes are caught in a list, so an import can be checked by its
// table and by what it told the user.
class ModulationTablesTest : public TreeTest {
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        BProgram& p = makeProgram(kTableAddress, 1);
        lfo = p.group(0)->internalModulators.resetSlot(2);
        lfo->type = BParInternalMod::kLFO;
        lfo->targetCount = 1;
        lfo->targets[0].destination = 2;
        table = lfo->targets[0].activateTable();
        ASSERT_NE(table, nullptr);
        // The replacement answers at once, so an import does not wait for a user. It captures
        // this, so TearDown has to remove it before the fixture is destroyed.
        QV::GP::setMessageBoxReplacement([this](std::string_view text, int, int, int, const char*) {
            messages.push_back(std::string(text));
            return QV::GP::MessageBoxResult::ok;
        });
    }
    void TearDown() override
    {
        QV::GP::setMessageBoxReplacement(nullptr);
        TreeTest::TearDown();
    }
    BPath file(const char* name, const std::string& text)
    {
        const fs::path at = dir / name;
        // Binary mode keeps each line feed a single byte on every platform. The temporary stream
        // is closed at the end of the statement, so the text is on disk before the path is
        // returned.
        std::ofstream(at, std::ios::binary) << text;
        return BPath(at.string().c_str());
    }
    // After the address come group 0, modulator 2 and target 0, the same place SetUp prepared.
    bool import(const BPath& path) { return engine->importModulationTable(kTableAddress, 0, 2, 0, path); }

    zt::TempDir dir;
    BParInternalMod* lfo = nullptr;
    BModTable* table = nullptr;
    std::vector<std::string> messages;
};

std::string tableFileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST_F(ModulationTablesTest, AnExportedTableReadsBackWhole)
{
    // 0.25 is exact in binary, so the text written for it is exactly "0.25" and the file can be
    // compared byte for byte.
    std::fill(std::begin(table->values), std::end(table->values), 0.25f);
    const fs::path out = dir / "table.txt";
    ASSERT_TRUE(engine->exportModulationTable(kTableAddress, 0, 2, 0, BPath(out.string().c_str())));
    const std::string text = tableFileText(out);
    std::string expected;
    for (int s = 0; s < 128; ++s) {
        char line[32];
        std::snprintf(line, sizeof line, "%03d -> 0.25\n", s);
        expected += line;
    }
    EXPECT_EQ(text, expected);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "no part file left";

    // Values and marks are both cleared, so the checks below can pass only through what the import
    // writes.
    std::fill(std::begin(table->values), std::end(table->values), 0.0f);
    table->marked[0] = table->marked[1] = table->marked[2] = table->marked[3] = 0;
    ASSERT_TRUE(import(BPath(out.string().c_str())));
    EXPECT_EQ(messages, std::vector<std::string>{"128 values imported"});
    for (int s = 0; s < 128; ++s) {
        EXPECT_FLOAT_EQ(table->values[s], 0.25f) << s;
        EXPECT_TRUE(table->isMarked(s)) << s;
    }
}

TEST_F(ModulationTablesTest, ValuesAreSignedDecimalsClampedIntoTheTable)
{
    struct Case {
        const char* text;
        std::vector<std::pair<int, float>> stored;
        int64_t pairs;
    };
    // Pairs counts what was parsed, not what was stored: step 200 lies outside the 128 steps, is
    // skipped and still counts, giving 2. Values are clamped to 0 through 1, so 1.7 and the
    // overflowing 1e999 become 1, while -0.5 and the underflowing 4e-999 become 0. Spaces and a
    // leading digit are optional, a stray x ends a number, and a step without a value is not
    // counted.
    const Case cases[] = {
        {"200 -> 0.3\n005 -> 1.7\n", {{5, 1.0f}}, 2},
        {"010 -> -0.5\n", {{10, 0.0f}}, 1},
        {"011 -> 1e-05\n012 -> 0.5\n", {{11, 0.00001f}, {12, 0.5f}}, 2},
        {"013->.75 014 -> 2.5E-1x", {{13, 0.75f}, {14, 0.25f}}, 2},
        {"015 -> 1e999\n016 -> 4e-999\n", {{15, 1.0f}, {16, 0.0f}}, 2},
        {"020 -> 0.5\n021 ->", {{20, 0.5f}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A value that no case names fills the table before each import, so step 6 shows whether
        // unnamed steps were touched.
        std::fill(std::begin(table->values), std::end(table->values), 0.125f);
        messages.clear();
        ASSERT_TRUE(import(file("in.txt", c.text)));
        for (const auto& [step, value] : c.stored)
            EXPECT_FLOAT_EQ(table->values[step], value) << "step " << step;
        EXPECT_FLOAT_EQ(table->values[6], 0.125f) << "an unnamed step";
        EXPECT_EQ(messages, std::vector<std::string>{std::to_string(c.pairs) + " values imported"});
    }
    // The loop resets values but not marks, so those set by the first case are still present. No
    // case names step 4 or 6, so their marks can come only from step 5.
    EXPECT_TRUE(table->isMarked(4) && table->isMarked(5) && table->isMarked(6)) << "a step and its neighbours";
}

TEST_F(ModulationTablesTest, RefusedFilesAndTargetsLeaveTheTableAlone)
{
    table->values[0] = 0.5f;
    EXPECT_FALSE(import(file("big.txt", std::string(600'000, '0'))));
    EXPECT_FALSE(import(file("empty.txt", "")));
    EXPECT_FALSE(import(BPath((dir / "missing.txt").string().c_str())));
    // An empty path counts as success with nothing done, unlike a missing file, and shows no
    // message either.
    EXPECT_TRUE(import(BPath())) << "an empty path reads nothing";
    EXPECT_FLOAT_EQ(table->values[0], 0.5f);
    EXPECT_TRUE(messages.empty());

    const BPath text = file("in.txt", "000 -> 0.1\n");
    EXPECT_FALSE(engine->importModulationTable(kTableAddress, 0, 2, 1, text)) << "no target 1";
    EXPECT_FALSE(engine->importModulationTable(kTableAddress, 0, 3, 0, text)) << "no modulator 3";
    // Modulator numbers from 16 on address the external sources, so 16 asks for external source 0.
    EXPECT_FALSE(engine->importModulationTable(kTableAddress, 0, 16, 0, text)) << "no external source 0";
    lfo->targets[0].useCurve();
    EXPECT_FALSE(import(text)) << "the curve shapes the target";
    EXPECT_FLOAT_EQ(table->values[0], 0.5f);

    // In curve mode the export samples the curve, (0, 0) to (1, 1).
    const fs::path out = dir / "curve.txt";
    ASSERT_TRUE(engine->exportModulationTable(kTableAddress, 0, 2, 0, BPath(out.string().c_str())));
    const std::string written = tableFileText(out);
    // The first line takes nine characters with its line feed, and the last two begin the line of
    // step 001.
    EXPECT_EQ(written.substr(0, 11), "000 -> 0\n00");
    EXPECT_NE(written.find("127 -> 1\n"), std::string::npos);
    EXPECT_FALSE(engine->exportModulationTable(kTableAddress, 0, 2, 0, BPath((dir / "no/such/x.txt").string().c_str())));

    // A file marked read-only cannot be written, so it is not replaced.
    const fs::path locked = dir / "locked.txt";
    {
        // The inner block closes the stream, so the text is written before the permissions change.
        std::ofstream(locked) << "kept";
    }
    const auto readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    fs::permissions(locked, readOnly);
    // On POSIX systems a rename over a read-only file succeeds if its directory is writable. The
    // refusal therefore has to come from looking at the file itself.
    EXPECT_FALSE(engine->exportModulationTable(kTableAddress, 0, 2, 0, BPath(locked.string().c_str())));
    EXPECT_EQ(tableFileText(locked), "kept");
    EXPECT_EQ(fs::status(locked).permissions() & fs::perms::all, readOnly);
}

TEST(ModulationTableText, TheScanStopsAt128PairsAndSkipsTheArrow)
{
    std::string text;
    for (int i = 0; i < 130; ++i)
        text += std::to_string(i) + " -> -" + std::to_string(i % 2) + ".5\n";
    // The lines read "0 -> -0.5", "1 -> -1.5", "2 -> -0.5" and so on. The minus of the arrow must
    // not be taken as the sign of the value, and the last two of the 130 lines are dropped.
    const std::vector<ModulationTablePair> pairs = parseModulationTable(text);
    ASSERT_EQ(pairs.size(), 128u);
    EXPECT_EQ(pairs[1].step, 1);
    EXPECT_DOUBLE_EQ(pairs[1].value, -1.5);
    EXPECT_DOUBLE_EQ(pairs[2].value, -0.5);
    // A step too large for its type is held at 1,000,000,000 instead of wrapping round to a step
    // inside the table.
    EXPECT_EQ(parseModulationTable("99999999999999999999 -> 3").at(0).step, 1'000'000'000);
}

} // namespace
