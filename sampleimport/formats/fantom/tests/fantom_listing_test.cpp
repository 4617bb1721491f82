// The Fantom listing over sound files that make_svd.py builds (both
// layouts, user samples made by sox): the folders of a file by its name,
// programs that play user samples, set parts, tones, rhythm-kit waves,
// sample-set runs, the samples folder, the stop byte and cut-off files.

#include "sampleimport/formats/driver/import_modules.h"
#include "sampleimport/formats/fantom/fantom_listing.h"
#include "sampleimport/formats/roland/fantom_files.h"
#include "sampleimport/session/builtin_listings.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/sampler_objects.h"
#include "sampleimport/support/tests/file_test_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

namespace morvex::test {
namespace {

namespace fs = std::filesystem;

class FantomListing : public ::testing::Test {
protected:
    void SetUp() override
    {
        const zt::CommandResult made = zt::runCommand(
            "python3 '" + (zt::testDataDir() / "make_svd.py").string() + "' '" + dir_.path().string() + "' 2>&1");
        ASSERT_EQ(made.exitCode, 0) << made.output;
        ASSERT_TRUE(LoadFile(u16(svd()), bytes_));
    }

    fs::path svd(const char* name = "fangsnd.svd") const { return dir_.path() / "FANTOM" / name; }

    SamplerObjectList list(const fs::path& path, int32_t code, int32_t offset = 0, uint8_t stop = 0,
        const std::u16string& name = u"Request")
    {
        CSamplerObject request {};
        InitSamplerObject(request);
        SetItemNameAndPath(request, name, u16(path));
        request.typeCode = code;
        request.offset = offset;
        SamplerObjectList entries = SubDirs_Fantom(request, &stop);
        ClearSamplerObject(request);
        return entries;
    }
    static std::vector<std::string> names(const SamplerObjectList& entries)
    {
        std::vector<std::string> out;
        for (const SamplerObjectPtr& e : entries)
            out.push_back(utf8(e->name));
        return out;
    }
    static const CSamplerObject* named(const SamplerObjectList& entries, const std::string& name)
    {
        for (const SamplerObjectPtr& e : entries)
            if (utf8(e->name) == name)
                return e.get();
        return nullptr;
    }

    zt::TempDir dir_;
    ByteArray bytes_;
};

TEST_F(FantomListing, TheFileNameChoosesTheLayoutOfTheFolders)
{
    const SamplerObjectList newer = list(svd(), 305);
    EXPECT_EQ(names(newer),
        (std::vector<std::string> { "Studio Sets", "Live Sets", "Patches", "Rhythm Kits", "Samples" }));
    EXPECT_EQ(newer[0]->typeCode, 458);
    EXPECT_EQ(newer[2]->typeCode, 459);
    EXPECT_EQ(newer[2]->offset, GetFourIntel(bytes_, 56));
    EXPECT_EQ(utf8(newer[4]->path), (dir_.path() / "SMPL").string());
    EXPECT_EQ(newer[4]->typeCode, 462);
    EXPECT_EQ(newer[0]->hasContent, 1);

    // The same bytes under another name, the name in capitals: the older
    // folders; code 457 is the newer layout whatever the name.
    for (const char* other : { "other.svd", "FANGSND.SVD" })
        EXPECT_EQ(names(list(svd(other), 237)),
            (std::vector<std::string> { "Performances", "Patches", "Rhythm Kits", "Samples" }));
    EXPECT_EQ(list(svd("other.svd"), 457).size(), 5u);
    const SamplerObjectList older = list(dir_.path() / "OLD" / "old.svd", 237);
    ASSERT_EQ(older.size(), 4u);
    EXPECT_EQ(utf8(older[3]->path), (dir_.path() / "smpl").string());
}

TEST_F(FantomListing, FoldersListProgramsThatPlayUserSamples)
{
    const SamplerObjectList patches = list(svd(), 459, GetFourIntel(bytes_, 56));
    // The initial patch is skipped by name, the preset-only one for its
    // waves; "INIT PATCH 2" is another name.
    EXPECT_EQ(names(patches), (std::vector<std::string> { "002:Piano", "004:INIT PATCH 2", "005:Duo" }));
    ASSERT_EQ(patches.size(), 3u);
    EXPECT_EQ(patches[0]->typeCode, 464);
    EXPECT_EQ(patches[0]->volume, 1);
    EXPECT_EQ(patches[0]->offset, GetFantomPatchLoc(bytes_, 1));
    EXPECT_EQ(utf8(patches[0]->reference), svd().string());
    EXPECT_EQ(patches[0]->hasContent, 0);

    const fs::path old = dir_.path() / "OLD" / "old.svd";
    ByteArray oldBytes;
    ASSERT_TRUE(LoadFile(u16(old), oldBytes));
    EXPECT_EQ(names(list(old, 319, GetFourMotorola(oldBytes, 40))),
        (std::vector<std::string> { "002:Piano", "004:INIT PATCH 2", "005:Duo" }));

    EXPECT_EQ(names(list(svd(), 458, GetFourIntel(bytes_, 40))),
        (std::vector<std::string> { "002:My Set", "003:Two Channels", "004:Shared" }));
    EXPECT_EQ(names(list(svd(), 460, GetFourIntel(bytes_, 72))), (std::vector<std::string> { "001:Drums" }));
    EXPECT_TRUE(list(svd(), 494, GetFourIntel(bytes_, 24)).empty());
}

TEST_F(FantomListing, SetPartsNameTheirPrograms)
{
    const SamplerObjectList parts = list(svd(), 463, GetFantomSetLoc(bytes_, 1));
    // The preset-only patch is listed here, where a part names it.
    EXPECT_EQ(names(parts), (std::vector<std::string> { "003:Presets", "RhythmKit 0012", "001:Drums" }));
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0]->typeCode, 464);
    EXPECT_EQ(parts[0]->part, 5);
    EXPECT_EQ(parts[0]->volume, 2);
    EXPECT_EQ(parts[0]->offset, GetFantomPatchLoc(bytes_, 2));
    EXPECT_EQ(parts[1]->typeCode, 469);
    EXPECT_EQ(parts[1]->offset, 11);
    EXPECT_EQ(parts[2]->typeCode, 465);
    EXPECT_EQ(parts[2]->offset, GetFantomRhythmLoc(bytes_, 0));
}

TEST_F(FantomListing, PatchesListTheirTones)
{
    const int32_t patch = GetFantomPatchLoc(bytes_, 1);
    const SamplerObjectList tones = list(svd(), 464, patch, 0, u"002:Piano");
    ASSERT_EQ(tones.size(), 2u);
    EXPECT_EQ(utf8(tones[0]->name), "001:Strings");
    EXPECT_EQ(tones[0]->typeCode, 466);
    EXPECT_EQ(tones[0]->offset, GetFantomMultisampleLoc(bytes_, 0) + 11);
    EXPECT_EQ(tones[0]->part, patch + 250);
    EXPECT_EQ(tones[0]->size, 0);
    EXPECT_EQ(utf8(tones[1]->name), "002:Piano");
    EXPECT_EQ(tones[1]->typeCode, 469);
    EXPECT_EQ(tones[1]->offset, 77);
    EXPECT_EQ(tones[1]->size, 2);
    EXPECT_EQ(tones[1]->volume, patch + 218);
}

TEST_F(FantomListing, RhythmKitsListTheirUserWaves)
{
    const int32_t kit = GetFantomRhythmLoc(bytes_, 0);
    const SamplerObjectList waves = list(svd(), 465, kit, 0, u"001:Drums");
    using Wave = std::tuple<std::string, int32_t, int32_t, int32_t>;
    std::vector<Wave> got;
    for (const SamplerObjectPtr& e : waves)
        got.emplace_back(utf8(e->name), e->typeCode, e->part, e->volume);
    // Key 2's sample-set lookup gives sample 0: nothing; key 4's sample
    // cannot be read: an empty name.
    EXPECT_EQ(got,
        (std::vector<Wave> { { "Violins", 198, kit + 176, 0 }, { "Edge Low", 198, kit + 176 + 122, 1 },
            { "001:Drums", 469, kit + 176 + 3 * 122, 0 }, { "", 198, kit + 176 + 4 * 122, 0 },
            { "Violins", 198, kit + 176 + 5 * 122, 0 } }));
    ASSERT_EQ(waves.size(), 5u);
    EXPECT_EQ(waves[0]->size, static_cast<int32_t>(fs::file_size(dir_.path() / "SMPL" / "0005.WAV")));
    EXPECT_EQ(waves[3]->size, 0);
    EXPECT_EQ(list(svd(), 465, kit, 1).size(), 1u);
}

TEST_F(FantomListing, SampleSetsListOneSamplePerRun)
{
    const SamplerObjectList strings = list(svd(), 466, GetFantomMultisampleLoc(bytes_, 0) + 11);
    EXPECT_EQ(names(strings), (std::vector<std::string> { "Violins" }));
    ASSERT_EQ(strings.size(), 1u);
    EXPECT_EQ(strings[0]->offset, 6);

    std::vector<int32_t> lows;
    std::vector<int32_t> highs;
    SamplerObjectList entries;
    ListSampleSetSamples(bytes_, GetFantomMultisampleLoc(bytes_, 0) + 11, true, u16(svd()), entries, lows, highs,
        nullptr);
    EXPECT_EQ(lows, (std::vector<int32_t> { 0 }));
    EXPECT_EQ(highs, (std::vector<int32_t> { 126 }));
    // Sample 3 on keys 0 to 126, sample 4 from key 127: its run never ends.
    lows.clear();
    highs.clear();
    entries.clear();
    ListSampleSetSamples(bytes_, GetFantomMultisampleLoc(bytes_, 1) + 11, true, u16(svd()), entries, lows, highs,
        nullptr);
    EXPECT_EQ(names(entries), (std::vector<std::string> { "Edge Low" }));
    EXPECT_EQ(highs, (std::vector<int32_t> { 126 }));
}

TEST_F(FantomListing, SamplesFolderListsItsWavFiles)
{
    SamplerObjectList samples = list(dir_.path() / "SMPL", 462);
    std::vector<std::tuple<std::string, int32_t>> got;
    for (const SamplerObjectPtr& e : samples)
        got.emplace_back(utf8(e->name), e->offset);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::tuple<std::string, int32_t>> { { "Edge Low", 3 }, { "Violins", 5 } }));
}

TEST_F(FantomListing, CutOffFilesEndTheWalks)
{
    const int32_t patches = GetFourIntel(bytes_, 56);
    const int32_t kit = GetFantomRhythmLoc(bytes_, 0);
    struct Cut {
        int64_t keep;
        std::size_t patchEntries;
        std::size_t kitEntries;
    };
    // Cut inside patch 1 (only the initial patch is whole), inside key
    // block 2 of the kit (keys 0 and 1 are whole, and the patches before
    // the kit), and inside the head.
    for (const Cut& cut : { Cut { int64_t{ patches } + 16 + 700 + 300, 0, 0 },
             Cut { int64_t{ kit } + 176 + 122 * 2 + 10, 3, 2 }, Cut { 20, 0, 0 } }) {
        const fs::path file = dir_.path() / "FANTOM" / "cut.svd";
        {
            std::ofstream f(file, std::ios::binary);
            f.write(reinterpret_cast<const char*>(&bytes_[0]), cut.keep);
        }
        EXPECT_EQ(list(file, 459, patches).size(), cut.patchEntries) << cut.keep;
        EXPECT_EQ(list(file, 465, kit).size(), cut.kitEntries) << cut.keep;
        EXPECT_TRUE(list(file, 466, static_cast<int32_t>(cut.keep) + 100).empty());
    }
}

TEST_F(FantomListing, SitsInTheDriverTable)
{
    EXPECT_EQ(BuiltInImportModules().subDirsFantom, &SubDirs_Fantom);
}

TEST_F(FantomListing, TheBrowserReachesTheModule)
{
    InstallBuiltInListings();
    CSamplerObject request {};
    InitSamplerObject(request);
    SetItemNameAndPath(request, u"Request", u16(svd()));
    request.typeCode = 305;
    const uint8_t zero = 0;
    EXPECT_EQ(names(SubDirs(request, &zero, &zero, nullptr)),
        (std::vector<std::string> { "Studio Sets", "Live Sets", "Patches", "Rhythm Kits", "Samples" }));
    ClearSamplerObject(request);
}

} // namespace
} // namespace morvex::test
