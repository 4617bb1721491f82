/*
 * Checks the name lookup, the constant tables and the engine parameter map against the list in
 * gen/builtin_symbols.txt and against numbers written out by hand. A name goes through the
 * fixture's scanner to an id, the id picks a value from a table, and an engine parameter's value
 * is in turn the key for its tag. The list is read from the source tree at run time, so an edit
 * there has to agree with the tables built into the program and with the fixed counts below.
 */
#include "engine/script/builtin_constants.h"
#include "engine/script/symbol_id_scanner.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A row whose name is "-" has an id and a value but no name to look up. The value stays text
// because "real" and "variable" rows hold no integer, and std::stoi would throw on them.
struct Symbol {
    std::string name;
    int32_t id;
    std::string value; // a number, "real" or "variable"
};

// The list the scanner rules and the tables are generated from.
std::vector<Symbol> readSymbolList()
{
    // A file that cannot be opened gives an empty list and no error here; the fixed counts in the
    // tests, such as 689 names, are what fail then.
    std::ifstream in(zt::sourceDir() / "engine/script/gen/builtin_symbols.txt");
    std::vector<Symbol> symbols;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        Symbol s;
        fields >> s.name >> s.id >> s.value;
        symbols.push_back(s);
    }
    return symbols;
}

class BuiltInSymbolsTest : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite: the value lookups read the tables this call
    // fills.
    static void SetUpTestSuite() { initBuiltInConstantTables(); }
    int32_t id(const char* name) { return findBuiltInSymbolId(scanner, name); }
    // GoogleTest builds a new fixture for each test, but within a test one scanner serves every
    // lookup, so a refused name must leave nothing behind that spoils the next.
    ScriptSymbolIDScanner scanner;
};

TEST_F(BuiltInSymbolsTest, NamesGiveTheirIdsOnlyWhenMatchedWhole)
{
    struct Case {
        const char* name;
        int32_t id;
    };
    // "$MARK_1" and "$MARK_10" show that the longer name wins over its own beginning.
    // "~QV_MATH_PI" and "$SAMPLER_MODE" share id 0, so an id alone does not tell which table it
    // belongs to. From 643 on the ids are variables: 645 is variable 2, and 693 is the last,
    // variable 50.
    const Case cases[] = {
        {"$ENGINE_PAR_CUTOFF", 47},
        {"$ENGINE_PAR_CUTOFFX", -1},
        {"$engine_par_cutoff", -1},
        {"$MARK_1", 8},
        {"$MARK_10", 17},
        {"$MARK_1X", -1},
        {"~QV_MATH_PI", 0},
        {"~QV_MATH_E", 1},
        {"~QV_MATH_TAU", -1},
        {"$SAMPLER_MODE", 0},
        {"$DFD_MODE", 1},
        {"$EVENT_NOTE", 645},
        {"%CC", 643},
        {"$QV_ASYNC_EXIT_STATUS", 693},
        {"$", -1},
        {"", -1},
        {"x", -1},
        {"$EVENT_NOTE\n", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(id(c.name), c.id);
    }
    EXPECT_EQ(findBuiltInSymbolId(scanner, nullptr), -1);
    // A name longer than the 64-byte buffer is delivered in pieces.
    EXPECT_EQ(id(("$ENGINE_PAR_CUTOFF" + std::string(200, 'A')).c_str()), -1);
}

TEST_F(BuiltInSymbolsTest, EveryBuiltInNameGivesItsIdAndNoVariantDoes)
{
    const std::vector<Symbol> symbols = readSymbolList();
    size_t named = 0;
    for (const Symbol& s : symbols) {
        if (s.name == "-")
            continue;
        ++named;
        SCOPED_TRACE(s.name);
        EXPECT_EQ(id(s.name.c_str()), s.id);
        EXPECT_EQ(id((s.name + "X").c_str()), -1);
        std::string lower = s.name;
        // Each listed name needs at least one capital letter; one without would equal its lowered
        // form and be found.
        for (char& c : lower)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(id(lower.c_str()), -1);
    }
    // 636 integer constants, 2 real ones and the 51 variables 643 to 693 make 689.
    EXPECT_EQ(named, 689u);
}

TEST_F(BuiltInSymbolsTest, TheValueTableHoldsEveryConstantByItsId)
{
    const std::vector<Symbol> symbols = readSymbolList();
    std::set<int32_t> namedIds;
    int32_t integerNames = 0;
    for (const Symbol& s : symbols) {
        if (s.value == "real" || s.value == "variable")
            continue;
        SCOPED_TRACE(s.name);
        EXPECT_EQ(builtInConstantValue(s.id), std::stoi(s.value));
        if (s.name != "-") {
            ++integerNames;
            namedIds.insert(s.id);
        }
    }
    // 643 constant ids less the seven without a name. As the loop below finds 636 different ids
    // named, no id has two integer names.
    EXPECT_EQ(integerNames, 636);
    for (int32_t i = 0; i < kBuiltInConstantCount; ++i)
        EXPECT_EQ(namedIds.count(i) == 0, i == 6 || i == 7 || i == 178 || i == 206 || i == 279 || i == 438 || i == 555)
            << i;
    // Pairs of id and value: an id without a name still has its value in the table.
    const int32_t unnamed[][2] = {{6, 6}, {7, 7}, {178, 334}, {206, 353}, {279, 29}, {438, 400}, {555, 52}};
    for (const auto& u : unnamed)
        EXPECT_EQ(builtInConstantValue(u[0]), u[1]) << u[0];

    // Mark n has the value 2 to the power n, so 28 gives 268435456. The ids 8 to 35 are the marks
    // 1 to 28, and the value 1, bit 0, belongs to none of them.
    EXPECT_EQ(builtInConstantValue(id("$MARK_1")), 2);
    EXPECT_EQ(builtInConstantValue(id("$MARK_28")), 268435456);
    for (int32_t mark = 8; mark <= 35; ++mark)
        EXPECT_NE(builtInConstantValue(mark), 1);
    EXPECT_EQ(builtInConstantValue(id("$ALL_EVENTS")), -1);
    EXPECT_EQ(builtInConstantValue(id("$CURRENT_EVENT")), 0);
    EXPECT_EQ(builtInConstantValue(id("$EVENT_PAR_PLAY_POS")), 1026);
    EXPECT_EQ(builtInConstantValue(id("$EVENT_PAR_ZONE_ID")), 1027);
    EXPECT_EQ(builtInConstantValue(id("$CONTROL_PAR_FILEPATH")), 53);
    EXPECT_EQ(builtInConstantValue(id("$CONTROL_PAR_HELP")), 28);
    // Ids outside 0 to 642 answer 0, which is also the value of $CURRENT_EVENT, so a 0 does not
    // prove that the id was valid.
    EXPECT_EQ(builtInConstantValue(-1), 0);
    EXPECT_EQ(builtInConstantValue(643), 0);

    EXPECT_EQ(builtInRealConstantValue(id("~QV_MATH_PI")), 4.0 * std::atan(1.0));
    EXPECT_EQ(builtInRealConstantValue(id("~QV_MATH_E")), std::exp(1.0));
}

TEST_F(BuiltInSymbolsTest, EveryEngineParameterNumberTranslatesToATag)
{
    EXPECT_EQ(engineParameterMapSize(), 271);
    // A number the map does not know must leave the caller's tag alone; -7 makes a write visible.
    int32_t tag = -7;
    EXPECT_FALSE(engineParameterTag(1, tag));
    EXPECT_EQ(tag, -7);
    ASSERT_TRUE(engineParameterTag(builtInConstantValue(id("$ENGINE_PAR_CUTOFF")), tag));
    EXPECT_EQ(tag, 20);
    const int32_t pairs[][2] = {{2, 2}, {8, 8}, {12, 16}, {315, 537}, {334, 159}, {353, 443}, {422, 460}, {317, 204}};
    for (const auto& p : pairs) {
        ASSERT_TRUE(engineParameterTag(p[0], tag)) << p[0];
        EXPECT_EQ(tag, p[1]) << p[0];
    }

    std::set<int32_t> namedKeys;
    for (const Symbol& s : readSymbolList()) {
        if (s.name.rfind("$ENGINE_PAR_", 0) == 0 || s.name == "$MOD_TARGET_INVERT_SOURCE") {
            SCOPED_TRACE(s.name);
            EXPECT_TRUE(engineParameterTag(std::stoi(s.value), tag));
            namedKeys.insert(std::stoi(s.value));
        }
    }
    // These 269 and the two nameless keys 334 and 353, the values of ids 178 and 206, make up the
    // map's 271 entries.
    EXPECT_EQ(namedKeys.size(), 269u);
    EXPECT_EQ(namedKeys.count(334) + namedKeys.count(353), 0u);
    EXPECT_TRUE(engineParameterTag(334, tag));
    EXPECT_TRUE(engineParameterTag(353, tag));
}

} // namespace
