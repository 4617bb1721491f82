/*
 * Checks what browsing a SoundFont bank shows: presets and samples of the bank, and the samples
 * below a preset or an instrument. Requests go through SubDirs by way of list(), and listed()
 * sorts the returned entries into two name lists. For the real banks those lists must equal what
 * sf2dump prints, in the same order. An entry's part and offset are its address: a test passes
 * them back to list() to open that entry.
 */
#include "sf2_test_support.h"

#include "sampleimport/formats/sf2/sf2_listing.h"
#include "sampleimport/session/builtin_listings.h"
#include "sampleimport/support/text_edit.h"

#include <sstream>

namespace morvex {
namespace {

struct Names {
    std::vector<std::string> presets;
    std::vector<std::string> samples;
};

// Preset and sample names in the order gigtools' sf2dump prints them.
Names dumped(const std::filesystem::path& bank)
{
    Names names;
    const zt::CommandResult dump = zt::runCommand("sf2dump '" + bank.string() + "' 2>/dev/null");
    EXPECT_EQ(dump.exitCode, 0);
    std::istringstream lines(dump.output);
    std::string line;
    while (std::getline(lines, line)) {
        // Name lines start with exactly one tab; other depths are skipped. The length test comes
        // first because line[1] is read after it.
        if (line.size() < 2 || line[0] != '\t' || line[1] == '\t')
            continue;
        for (const auto& [marker, list] : { std::pair { " (Depth: ", &names.samples },
                                            std::pair { " (Preset: ", &names.presets } }) {
            // Searched from the right, so a name that itself contains the marker text is still cut
            // at the last one.
            const std::size_t at = line.rfind(marker);
            if (at != std::string::npos) {
                // Skips the tab and stops before the marker: with the marker at 6, five characters
                // from index 1 are the name.
                std::string name = line.substr(1, at - 1);
                // Drops trailing blanks. For a name of blanks alone the search gives npos, npos +
                // 1 is 0, and the name becomes empty.
                name.erase(name.find_last_not_of(' ') + 1);
                list->push_back(name);
            }
        }
    }
    return names;
}

SamplerObjectList list(const std::filesystem::path& bank, int32_t type, int32_t part = 0, int32_t offset = 0,
                       uint8_t instrumentsOnly = 0)
{
    InstallBuiltInListings();
    SamplerObjectPtr request = NewListingEntry(u"bank", test::u16(bank));
    request->typeCode = type;
    request->part = part;
    request->offset = offset;
    const uint8_t stop = 0;
    return SubDirs(*request, &instrumentsOnly, &stop, nullptr);
}

// Whatever is not a preset counts as a sample, so an entry of an unexpected type shows up as a
// surplus sample name.
Names listed(const SamplerObjectList& entries)
{
    Names names;
    for (const SamplerObjectPtr& entry : entries)
        (entry->typeCode == kSoundFontPresetItem ? names.presets : names.samples)
            .push_back(test::utf8(WCharToStr(entry->name)));
    return names;
}

TEST(Sf2Listing, BanksListLikeSf2dump)
{
    // A missing sf2dump fails the test instead of skipping it.
    ASSERT_TRUE(zt::haveProgram("sf2dump"));
    const std::pair<std::filesystem::path, std::pair<std::size_t, std::size_t>> banks[] = {
        { test::kTimGM6mb, { 136, 520 } }, { test::kFluidR3, { 189, 1418 } }
    };
    for (const auto& [bank, counts] : banks) {
        const SamplerObjectList entries = list(bank, kSoundFontBankType);
        const Names ours = listed(entries);
        // The fixed counts, presets then samples, hold apart from sf2dump: two empty lists would
        // agree with each other but not with these.
        EXPECT_EQ(ours.presets.size(), counts.first) << bank;
        EXPECT_EQ(ours.samples.size(), counts.second) << bank;
        const Names theirs = dumped(bank);
        EXPECT_EQ(ours.presets, theirs.presets) << bank;
        EXPECT_EQ(ours.samples, theirs.samples) << bank;
        // Presets come first and can be converted; samples cannot.
        EXPECT_EQ(entries.front()->typeCode, kSoundFontPresetItem);
        EXPECT_EQ(entries.front()->isContainer, 1);
        EXPECT_EQ(entries.back()->typeCode, kSoundFontSampleEntry);
        EXPECT_EQ(entries.back()->isContainer, 0);
        EXPECT_EQ(test::utf8(entries.back()->path), bank.string());
    }
}

TEST(Sf2Listing, PresetsAndInstrumentsListTheirSamplesOnce)
{
    const std::filesystem::path shared = test::madeBank("shared.sf2");
    const SamplerObjectList bank = list(shared, kSoundFontBankType);
    ASSERT_EQ(listed(bank).presets, std::vector<std::string> { "Both" });
    const CSamplerObject& preset = *bank.front();
    EXPECT_EQ(preset.volume, preset.offset);

    // Instruments A (Mono) and B (Mono, Other): Mono is listed once.
    const SamplerObjectList samples = list(shared, kSoundFontPresetItem, preset.part, preset.offset);
    EXPECT_EQ(listed(samples).samples, (std::vector<std::string> { "Mono", "Other" }));
    // The sample entry of a preset equals the bank's own entry of that sample.
    EXPECT_EQ(samples.front()->offset, bank[1]->offset);
    EXPECT_EQ(samples.front()->volume, bank[1]->volume);
    EXPECT_EQ(samples.front()->size, 200);

    // Instrument B's header lies 22 bytes after A's in the "inst" chunk.
    const test::LoadedImage loaded(shared);
    // Turns a position in the loaded image into an entry's offset. Five 4-byte fields (LIST, size,
    // sdta, smpl, size) precede the sample data, so 20 bytes back is the start of that list; the
    // record's distance from there is added to `part`.
    const int32_t instB = preset.part + int32_t(loaded.bank->instrumentRecord(1) - (loaded.sampleData - 20));
    EXPECT_EQ(listed(list(shared, kSoundFontInstrumentItem, preset.part, instB)).samples,
              (std::vector<std::string> { "Mono", "Other" }));

    // Only instruments: the bank lists its presets alone, a preset nothing.
    EXPECT_EQ(list(shared, kSoundFontBankType, 0, 0, 1).size(), 1u);
    EXPECT_TRUE(list(shared, kSoundFontPresetItem, preset.part, preset.offset, 1).empty());
    // A location that is no preset header lists nothing.
    EXPECT_TRUE(list(shared, kSoundFontPresetItem, preset.part, preset.offset + 2).empty());
}

TEST(Sf2Listing, EmptyAndBrokenBanks)
{
    // A "phdr" of 38 bytes holds the terminal record alone.
    const Names empty = listed(list(test::madeBank("empty.sf2"), kSoundFontBankType));
    EXPECT_TRUE(empty.presets.empty());
    EXPECT_EQ(empty.samples.size(), 1u);

    zt::TempDir folder;
    std::vector<uint8_t> noPdta = zt::readFile(test::madeBank("shared.sf2"));
    const std::string bytes(noPdta.begin(), noPdta.end());
    // The list's "LIST" tag and size take the 8 bytes before its type, so with "pdta" found at 500
    // the file keeps 492 bytes and ends cleanly after the sample data, without a stray header.
    noPdta.resize(bytes.find("pdta") - 8); // cut before the "pdta" list
    zt::writeFile(folder / "cut.sf2", noPdta);
    EXPECT_TRUE(list(folder / "cut.sf2", kSoundFontBankType).empty());
}

} // namespace
} // namespace morvex
