/*
 * Checks how a bank's sample headers and generator lists become usable values. A bank is loaded, a
 * preset is mapped into a zone table, and one cell of it goes to GetSoundFontGenerators, whose
 * array is compared with values worked out beforehand. The last test skips the mapping: it walks
 * the bags itself, builds cells by hand and compares the arrays with a script's output. A cell is
 * six numbers: the positions of the preset, instrument and instrument global zones, then the
 * lengths of the global, instrument and preset zones.
 */
#include "sf2_test_support.h"

#include <map>
#include <sstream>

namespace morvex {
namespace {

using test::LoadedImage;

TEST(Sf2Chunks, SampleHeaderPointsAndChannels)
{
    const LoadedImage points(test::madeBank("points.sf2"));
    CWAVFileInfo info;
    ASSERT_TRUE(GetSoundFontSampleInfo(points.image, 0, info));
    EXPECT_EQ(info.name, u"Points");
    EXPECT_EQ(info.sampleStart, 0);
    EXPECT_EQ(info.sampleEnd, 4000);
    EXPECT_EQ(info.loopStart, 0);    // 900 lies before the start
    EXPECT_EQ(info.loopEnd, 3999);   // 6000 - 1 lies past the end
    EXPECT_EQ(info.channels, 2);     // type 4, a left sample
    // A refused record must leave the caller's struct as it was, so a name is planted first and
    // looked for after the call.
    CWAVFileInfo untouched;
    untouched.name = u"kept";
    EXPECT_FALSE(GetSoundFontSampleInfo(points.image, 1, untouched)); // the terminal record
    EXPECT_EQ(untouched.name, u"kept");

    const LoadedImage resolve(test::madeBank("resolve.sf2"));
    ASSERT_TRUE(GetSoundFontSampleInfo(resolve.image, 0, info));
    EXPECT_EQ(info.channels, 1);
    ASSERT_TRUE(GetSoundFontSampleInfo(resolve.image, 1, info)); // type 0x8001, negative as a signed value
    EXPECT_EQ(info.channels, 1);
}

TEST(Sf2Chunks, ResolutionFollowsTheStandard)
{
    const LoadedImage loaded(test::madeBank("resolve.sf2"));
    const SoundFontBank& bank = *loaded.bank;
    ASSERT_TRUE(bank.valid());
    struct Case {
        int32_t preset;
        int32_t key;
        // Pairs of generator number and resolved value; generators a row does not name are not
        // compared.
        std::vector<std::pair<int32_t, int32_t>> expected;
    };
    const Case cases[] = {
        { 0, 60, { { 34, -500 } } },            // instrument global -7000, local -1000, preset +500
        { 1, 60, { { 37, 400 } } },             // sustain 300 + 100, not negated
        { 2, 60, { { 8, 11100 } } },            // 13500 default - 2400
        { 3, 60, { { 17, 200 }, { 0, 0 }, { 58, -1 }, { 53, 0 } } }, // local 200 replaces global 300; 0, 58,
                                                                     // 0x0135 ignored at preset level
        { 4, 10, { { 0, 10 }, { 4, 2 }, { 8, 1500 } } },           // cutoff 1000 clamped
        { 4, 100, { { 0, -5 }, { 46, -1 }, { 47, -1 }, { 57, 0 } } }, // one limit, "not set", no class
    };
    for (const Case& c : cases) {
        const auto table = test::mapPreset(bank, c.preset);
        ASSERT_TRUE(table->taken(0, c.key, 64)) << c.preset;
        SoundFontGenerators g {};
        GetSoundFontGenerators(bank, table->cell(0, c.key, 64), g);
        for (const auto& [generator, value] : c.expected)
            EXPECT_EQ(g[std::size_t(generator)], value) << "preset " << c.preset << " generator " << generator;
        if (c.preset == 4 && c.key == 10) {
            CWAVFileInfo offsets;
            GetSoundFontAddressOffsets(g, offsets);
            // Generator 4 counts in steps of 32768 points and generator 0 in single points: 2 ×
            // 32768 + 10 = 65546.
            EXPECT_EQ(offsets.sampleStart, 65546);
        }
    }

    // Without the preset zone the instrument's own zone replaces its global one.
    const auto table = test::mapPreset(bank, 0);
    int32_t cell[6];
    std::copy_n(table->cell(0, 60, 64), 6, cell);
    // Position 0 in the first slot stands for no preset zone, so the preset's +500 drops out and
    // -1000 remains, where the mapped cell gave -500. The edit is made on a copy because `table`
    // is read again below.
    cell[0] = 0;
    SoundFontGenerators g {};
    GetSoundFontGenerators(bank, cell, g);
    EXPECT_EQ(g[34], -1000);

    // An instrument whose first zone ends with its sample has no global zone.
    const auto plain = test::mapPreset(bank, 2);
    int32_t length = -1;
    EXPECT_EQ(FindInstrumentGlobalZone(bank, plain->at(0, 60, 64, 1), length), 0);
    EXPECT_EQ(FindInstrumentGlobalZone(bank, table->at(0, 60, 64, 1), length), table->at(0, 60, 64, 2));
    EXPECT_EQ(length, 4);
}

// Every preset zone × instrument zone of FluidR3_GM against a resolver
// written in python from the standard's text.
TEST(Sf2Chunks, FluidR3AgreesWithPythonResolver)
{
    const zt::CommandResult oracle = zt::runCommand("python3 '" + (zt::testDataDir() / "resolve_oracle.py").string() +
                                                    "' '" + test::kFluidR3.string() + "'");
    ASSERT_EQ(oracle.exitCode, 0);
    std::istringstream lines(oracle.output);
    std::string line;
    // The summary line has to be taken off first, or the loop below would store it as a zone pair.
    std::getline(lines, line);
    EXPECT_EQ(line, "globals 105 177");
    std::map<std::string, std::string> expected;
    while (std::getline(lines, line)) {
        // A line is "presetBag instrumentBag value value ...": the text up to the second space is
        // the key, the rest the values, so "12 345 0 0" is stored as "12 345" → "0 0".
        const std::size_t second = line.find(' ', line.find(' ') + 1);
        expected[line.substr(0, second)] = line.substr(second + 1);
    }
    // Without this floor a script that printed only its summary would pass, since the final
    // comparison would be 0 with 0.
    ASSERT_GT(expected.size(), 10000u);

    const LoadedImage loaded(test::kFluidR3);
    const SoundFontBank& bank = *loaded.bank;
    // A zone's link is its last generator, found one record back from the zone's end. An empty
    // zone answers -1, which matches neither link type, so it is skipped like a global zone.
    auto linkOf = [&](const SoundFontZoneSpan& span) {
        return span.bytes > 0 ? bank.generatorOperator(span.position + span.bytes - kGeneratorSize) : -1;
    };
    std::size_t compared = 0;
    for (int32_t h = 0; h < bank.presetCount(); ++h) {
        int32_t pb = 0;
        int32_t pe = 0;
        bank.presetBags(h, pb, pe);
        for (int32_t p = pb; p < pe; ++p) {
            const SoundFontZoneSpan preset = bank.presetZone(p);
            if (linkOf(preset) != kGenInstrument)
                continue;
            int32_t ib = 0;
            int32_t ie = 0;
            // The mask keeps the index unsigned: an amount of -1 would become 65535 instead of a
            // negative index.
            bank.instrumentBags(bank.generatorAmount(preset.position + preset.bytes - 4) & 0xFFFF, ib, ie);
            for (int32_t i = ib; i < ie; ++i) {
                const SoundFontZoneSpan zone = bank.instrumentZone(i);
                if (linkOf(zone) != kGenSampleId)
                    continue;
                // The global zone's slots stay 0, so no global zone is supplied through the cell.
                const int32_t cell[6] = { int32_t(preset.position), int32_t(zone.position), 0, 0, zone.bytes,
                                          preset.bytes };
                SoundFontGenerators g {};
                GetSoundFontGenerators(bank, cell, g);
                std::string values;
                for (std::size_t k = 0; k < g.size(); ++k)
                    values += (k ? " " : "") + std::to_string(g[k]);
                const std::string key = std::to_string(p) + " " + std::to_string(i);
                // A pair the script did not list yields an empty string from the map and fails
                // here.
                ASSERT_EQ(values, expected[key]) << "preset bag " << p << ", instrument bag " << i;
                ++compared;
            }
        }
    }
    // Catches the opposite gap: pairs the script lists that the walk above never reached.
    EXPECT_EQ(compared, expected.size());
}

} // namespace
} // namespace morvex
