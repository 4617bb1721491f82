/*
 * Checks the descriptor table against a tab-separated transcription and against rules written out
 * here. Each row of the transcription is split into cells, its function names are turned into
 * pointers through the partest maps, and the result is compared with the record found at the row's
 * tag. Tags absent from the transcription must be empty records, so an entry added to one side
 * alone fails. The other tests go through the accessors and parsers, which shows which records
 * count as described and how their values are read.
 */
#include "engine/parameters/par_descriptor.h"
#include "engine/parameters/parameter_name_maps.h"
#include "engine/parameters/tests/par_functions_by_name.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One row of the checked-in transcription of the descriptor table.
struct FixtureRow {
    int tag = 0;
    std::string label, name, unit;
    int bipolar = 0;
    int destination = 0;
    // Stays text until the comparison, where strtof turns it into a float that must equal the
    // table's default exactly.
    std::string defaultText;
    // Function names as spelled in the code; "-" stands for a null pointer.
    std::string toNormalised, toPhysical, formatter, parser;
};

// Returns the rows in file order. If the file cannot be opened, the first getline fails and the
// result is empty, which the row count check in the caller then reports.
std::vector<FixtureRow> readFixture()
{
    std::ifstream in(zt::testDataDir() / "parameter_descriptors.tsv");
    std::vector<FixtureRow> rows;
    std::string line;
    while (std::getline(in, line)) {
        // Testing empty() first keeps line[0] from being read on a blank line.
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string cell;
        while (std::getline(ss, cell, '\t'))
            f.push_back(cell);
        // Reading cells with getline yields nothing after a final tab, so a row whose last column
        // is empty comes out one cell short. Padding to 11 makes every index up to f[10] valid.
        while (f.size() < 11)
            f.emplace_back();
        FixtureRow r;
        // std::stoi throws on a cell without a number, so a malformed row ends the test instead of
        // passing as tag 0.
        r.tag = std::stoi(f[0]);
        r.label = f[1];
        r.name = f[2];
        r.unit = f[3];
        r.bipolar = std::stoi(f[4]);
        r.destination = std::stoi(f[5]);
        r.defaultText = f[6];
        r.toNormalised = f[7];
        r.toPhysical = f[8];
        r.formatter = f[9];
        r.parser = f[10];
        rows.push_back(r);
    }
    return rows;
}

// Turns a function name from the transcription into the pointer that the table should hold; Fn is
// deduced from the map passed in.
template <typename Fn>
Fn byName(const std::map<std::string, Fn>& functions, const std::string& name)
{
    if (name == "-")
        return nullptr;
    const auto it = functions.find(name);
    // An unknown name is recorded as a failure without ending the test, and the null returned
    // below lets the remaining columns still be compared.
    EXPECT_NE(it, functions.end()) << "no function named " << name;
    return it == functions.end() ? nullptr : it->second;
}

// Building a std::string from a null pointer is undefined, so a null label or unit becomes the
// text "(null)", which the transcription has to spell the same way.
std::string text(const char* s) { return s ? s : "(null)"; }

TEST(ParDescriptorTable, MatchesTheTranscribedTableRowByRow)
{
    const std::vector<FixtureRow> rows = readFixture();
    // Fatal on purpose: with a wrong row count, the comparisons and the check of unlisted tags
    // would say little.
    ASSERT_EQ(rows.size(), 256u); // 255 complete records and tag 362

    // Has to come before the name lookups in the loop; the matching destroy call follows it.
    buildParameterNameMap();
    std::set<int> listed;
    for (const FixtureRow& r : rows) {
        SCOPED_TRACE("tag " + std::to_string(r.tag));
        listed.insert(r.tag);
        const BParDescriptor& d = BParDescriptorTable[static_cast<std::size_t>(r.tag)];
        EXPECT_EQ(text(d.label), r.label);
        EXPECT_EQ(text(d.unit), r.unit);
        EXPECT_EQ(int(d.bipolar), r.bipolar);
        EXPECT_EQ(d.destination, r.destination);
        EXPECT_EQ(d.defaultValue, std::strtof(r.defaultText.c_str(), nullptr));
        // Function pointers are compared by address, so another function with the same results
        // would still fail.
        EXPECT_EQ(d.toNormalised, byName(partest::mappersByName(), r.toNormalised));
        EXPECT_EQ(d.toPhysical, byName(partest::mappersByName(), r.toPhysical));
        EXPECT_EQ(d.formatter, byName(partest::formattersByName(), r.formatter));
        EXPECT_EQ(d.parser, byName(partest::parsersByName(), r.parser));
        // The name column is what the name map gives back for the tag.
        const char* name = parameterNameFromTag(r.tag);
        // A null name is treated as an empty one, which is how a row without a name reads.
        EXPECT_EQ(name ? std::string(name) : std::string(), r.name);
        // Named tags are also looked up in reverse, so two tags sharing a name would fail for at
        // least one of them.
        if (!r.name.empty()) {
            EXPECT_EQ(parameterTagFromName(r.name.c_str()), r.tag);
        }
    }
    destroyParameterNameMap();

    // Every tag the transcription does not list is an empty record.
    for (int tag = 0; tag < kParDescriptorCount; ++tag) {
        if (listed.contains(tag))
            continue;
        const BParDescriptor& d = BParDescriptorTable[static_cast<std::size_t>(tag)];
        EXPECT_TRUE(!d.label && !d.toNormalised && !d.toPhysical && !d.formatter && !d.parser && !d.unit
                    && d.bipolar == 0 && d.destination == 0 && d.defaultValue == 0.0f)
            << "tag " << tag;
    }
}

// Sorts every tag into one of three kinds: 255 complete records, 108 empty ones, and tag 362,
// which has a label but no functions. Together they make 364 records, tags 0 to 363.
TEST(ParDescriptorTable, EmptyCompleteAndLabelOnlyRecords)
{
    // The empty tags as the table's notes list them.
    const std::vector<std::pair<int, int>> emptyRuns = {
        {0, 1},     {12, 14},   {18, 19},   {23, 23},   {35, 36},   {38, 39},   {43, 44},   {54, 55},
        {58, 60},   {63, 64},   {67, 68},   {74, 75},   {82, 83},   {88, 89},   {96, 97},   {106, 107},
        {115, 116}, {125, 126}, {131, 132}, {137, 138}, {141, 142}, {144, 145}, {150, 151}, {155, 156},
        {160, 161}, {169, 170}, {181, 182}, {189, 190}, {193, 194}, {202, 203}, {239, 242}, {248, 249},
        {253, 254}, {260, 261}, {266, 267}, {270, 271}, {277, 278}, {283, 284}, {292, 293}, {297, 297},
        {299, 300}, {303, 304}, {312, 313}, {315, 315}, {322, 323}, {327, 328}, {330, 331}, {339, 340},
        {345, 346}, {349, 351}, {353, 354}, {357, 357}, {360, 361}, {363, 363}};
    // The runs include both ends, so {12, 14} adds 12, 13 and 14. The set would hide overlapping
    // runs, but the count of 108 guards against a mistyped one.
    std::set<int> empty;
    for (const auto& [first, last] : emptyRuns)
        for (int t = first; t <= last; ++t)
            empty.insert(t);
    ASSERT_EQ(empty.size(), 108u);

    int complete = 0;
    for (int tag = 0; tag < kParDescriptorCount; ++tag) {
        const BParDescriptor& d = BParDescriptorTable[static_cast<std::size_t>(tag)];
        const bool allFunctions = d.toNormalised && d.toPhysical && d.formatter && d.parser;
        const bool noFunction = !d.toNormalised && !d.toPhysical && !d.formatter && !d.parser;
        // A record has all four functions or none, so a caller that got a record from
        // describedParameter need not test them one by one.
        EXPECT_TRUE(allFunctions || noFunction) << "tag " << tag;
        EXPECT_EQ(d.label == nullptr, empty.contains(tag)) << "tag " << tag;
        EXPECT_EQ(describedParameter(tag) != nullptr, allFunctions) << "tag " << tag;
        complete += allFunctions ? 1 : 0;
    }
    EXPECT_EQ(complete, 255);

    // The label-only record: text and polarity are filled in, yet describedParameter answers null
    // for it, as it does for the out-of-range tags -1 and 364.
    const BParDescriptor& lTune = BParDescriptorTable[362];
    EXPECT_STREQ(lTune.label, "L.Tune");
    EXPECT_STREQ(lTune.unit, "st.");
    EXPECT_EQ(lTune.bipolar, 1);
    EXPECT_EQ(describedParameter(362), nullptr);
    EXPECT_EQ(describedParameter(-1), nullptr);
    EXPECT_EQ(describedParameter(364), nullptr);

    // The unit is written as byte escapes, so the comparison does not depend on this source file's
    // encoding.
    for (int tag : {196, 252, 257, 333})
        EXPECT_STREQ(BParDescriptorTable[static_cast<std::size_t>(tag)].unit, "\xE2\x88\x9E") << tag;
}

TEST(ParDescriptorTable, LabelsAndResetPositions)
{
    EXPECT_STREQ(getParameterLabel(2), "Smooth");
    EXPECT_STREQ(getParameterLabel(358), "--dummy--");
    EXPECT_STREQ(getParameterLabel(359), "--dummy--");
    // Covers tags outside the table, empty records and 362. The last has a label in the table, but
    // getParameterLabel still returns null.
    for (int tag : {-1, 0, 1, 23, 360, 361, 362, 363, 364, 1000})
        EXPECT_EQ(getParameterLabel(tag), nullptr) << tag;

    // Reset positions lie on the knob's 0 to 1 travel. For a bipolar parameter -1 is the left end
    // and 0 the middle, so a default of 0 gives 0.5 and the break's -1 gives 0.
    EXPECT_FLOAT_EQ(parameterResetPosition(296), 0.5f); // bipolar tune, default 0
    EXPECT_EQ(parameterResetPosition(294), 0.5f);       // gain 0.5: cube root of 0.125
    EXPECT_FLOAT_EQ(parameterResetPosition(250), 0.75f); // unipolar percent 0.75
    EXPECT_FLOAT_EQ(parameterResetPosition(325), 0.0f);  // break -1, bipolar
    // Without conversion functions there is no position to compute, and the answer is 0.
    EXPECT_EQ(parameterResetPosition(362), 0.0f);
}

} // namespace

// Every knob shown in milliseconds that reads a typed number reads "1 s" as
// a second, not as one millisecond.
TEST(ParDescriptorTable, AKnobShownInMillisecondsReadsSecondsTyped)
{
    // Counts the knobs really checked, so the test cannot pass because the filter below skipped
    // everything.
    int timeKnobs = 0;
    for (int tag = 0; tag < kParDescriptorCount; ++tag) {
        const BParDescriptor* d = describedParameter(tag);
        // The null tests come first because the later operands use d and its unit. A parser that
        // gives the same result for "1000" and "1" is not reading the number, which is how
        // label-only knobs are recognised.
        if (!d || !d->unit || std::string(d->unit) != "ms" || d->parser("1000") == d->parser("1"))
            continue; // the step knobs read their labels only
        ++timeKnobs;
        // Both sides go through the same parser, so each knob's own scaling and limits apply
        // equally and only the unit handling is tested.
        EXPECT_EQ(d->parser("1 s"), d->parser("1000")) << "tag " << tag;
        EXPECT_EQ(d->parser("0.5s"), d->parser("500")) << "tag " << tag;
        EXPECT_EQ(d->parser("2 ms"), d->parser("2")) << "tag " << tag;
    }
    EXPECT_GE(timeKnobs, 15);
}
