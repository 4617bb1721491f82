/*
 * Checks how a patch's name and banks pass between an ordered chain of banks stored in the patch
 * and the flat set of banks in a SoundInfo record. The first tests convert in memory, using a
 * lookup installed by the fixture that turns library ids into names. The later ones write patch
 * files into a temporary folder, read the record, change it, write it back and read it again. They
 * also check that the chunk stream survives, that no extra file stays in the folder and that a
 * refused write leaves the target's bytes as they were.
 */
#include "engine/patchio/sound_information.h"

#include "engine/patchio/bin_patch_data.h"
#include "engine/patchio/patch_services.h"
#include "engine/patchio/tests/container_test_support.h"

#include "sound/qvsound/sound_info_data.h"
#include "sound/qvsound/sound_info_record.h"
#include "sound/sound_info.h"

#include "varave/gp/file_container_storage.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace F = PatchHeaderField;
using containertest::ContainerTest;
using containertest::PatchRecipe;
using containertest::pathOf;
using containertest::writePatchFile;
using Chain = std::vector<std::string>;

class SoundInformationTest : public ContainerTest {
protected:
    void SetUp() override
    {
        ContainerTest::SetUp();
        // The lambda captures this and reads `libraries` at each call, so it must not outlive the
        // fixture. The setter hands back the lookup it replaces, which is kept for TearDown.
        previousLookup_ = SER::setContentLibraryLookup([this](uint32_t id, std::string& name) {
            const auto found = libraries.find(id);
            // An unknown id leaves name untouched; the return value alone tells the caller.
            if (found == libraries.end())
                return false;
            name = found->second;
            return true;
        });
    }
    // The lookup the process had, put back for the tests after this one.
    SER::ContentLibraryLookup previousLookup_;
    void TearDown() override
    {
        // Must happen before the fixture is destroyed, because the installed lambda still points
        // into it.
        SER::setContentLibraryLookup(std::move(previousLookup_));
        ContainerTest::TearDown();
    }

    // 0x5000 has a name here, but the chain expected for it does not use that name. 0x5001 and
    // 0x0777 have no entry, and their expected chains differ.
    std::map<uint32_t, std::string> libraries = {
        {0x0123, "Zantrel Strings"}, {0x4FFF, "Other lib"}, {0x5000, "Not used"}, {0x5002, "Zantrelish"}};
};

QV::SND::SoundInfo infoWithBank(const std::string& bank)
{
    QV::SND::SoundInfo info;
    info.name = "Sound";
    info.setBank(bank);
    return info;
}

TEST_F(SoundInformationTest, BankChainsFollowTheLibrary)
{
    // The two-word name of 0x0123 is cut to its first word, while the longer single word of 0x5002
    // stays whole, so a plain prefix match would fail. A bank equal to the library's name is not
    // repeated: 0x4FFF with "Other lib" gives one level, with "Keys" two.
    const struct {
        uint32_t library;
        const char* bank;
        Chain chain;
    } cases[] = {
        {0x0123, "", {"Zantrel"}},
        {0x0123, "Pads", {"Zantrel", "Pads"}},
        {0x5000, "Pads", {"Zantrel", "Pads"}},
        {0x5001, "", {"Zantrel"}},
        {0, "B", {"Zantrel", "B"}},
        {0x4FFF, "Other lib", {"Other lib"}},
        {0x4FFF, "Keys", {"Other lib", "Keys"}},
        {0x5002, "", {"Zantrelish"}},
        {0x0777, "Keys", {"Keys"}},
        {0x0777, "", {}},
    };
    for (const auto& c : cases) {
        // A new record for each case, so that bankPathSet cannot be left over from the case
        // before.
        QV::SOUND::SoundInfoRecord fields;
        ASSERT_TRUE(SER::bankChainFromLibrary(c.library, infoWithBank(c.bank), fields)) << c.library;
        EXPECT_EQ(fields.bankPath, c.chain) << c.library << " " << c.bank;
        // Also expected for 0x0777 with no bank: an empty chain still counts as set.
        EXPECT_TRUE(fields.bankPathSet);
        EXPECT_EQ(fields.name, "Sound");
    }
    // Without a registry every numbered library counts as unregistered.
    SER::setContentLibraryLookup(nullptr);
    QV::SOUND::SoundInfoRecord fields;
    // 0x0123 now behaves as 0x0777 did above: no library level, just the bank.
    ASSERT_TRUE(SER::bankChainFromLibrary(0x0123, infoWithBank("Pads"), fields));
    EXPECT_EQ(fields.bankPath, Chain{"Pads"});

    QV::SOUND::SoundInfoData item;
    // A comment set beforehand must be gone afterwards, which shows that the conversion replaces
    // the old content of the item instead of merging into it.
    item.comment = "replaced";
    ASSERT_TRUE(SER::soundInfoFromLibrary(0x4FFF, infoWithBank("Keys"), item));
    EXPECT_EQ(item.name, "Sound");
    EXPECT_EQ(item.bankPath, (Chain{"Keys"}));
    EXPECT_TRUE(item.comment.empty());
}

TEST_F(SoundInformationTest, ItemToRecordTakesLevelOneForTheOwnLibraryElseTheLast)
{
    // For the chain A, B, C library 0 gives B, the element at index 1, and any other id tried
    // gives C. With A alone, library 0 has no index 1 and yields no bank, while library 7 yields
    // A.
    const struct {
        Chain chain;
        uint32_t library;
        std::set<std::string> banks;
    } cases[] = {
        {{"A", "B", "C"}, 0, {"B"}},
        {{"A", "B", "C"}, 0x0123, {"C"}},
        {{"A"}, 0, {}},
        {{"A"}, 7, {"A"}},
        {{}, 7, {}},
    };
    for (const auto& c : cases) {
        QV::SOUND::SoundInfoData item;
        item.name = "Item";
        item.setBankPath(c.chain);
        QV::SND::SoundInfo info;
        // An old bank must disappear even where the chain yields none, as in the last row.
        info.setBank("stale");
        EXPECT_TRUE(SER::soundInfoItemToRecord(c.library, item, info));
        EXPECT_EQ(info.banks, c.banks) << c.library << " " << c.chain.size();
        EXPECT_EQ(info.name, "Item");
    }
}

// A patch of library 0x0123 whose chunk stream must survive every rewrite.
PatchRecipe libraryPatch()
{
    PatchRecipe recipe;
    recipe.stream = "the instrument's chunk stream";
    BPatchHeader header = containertest::sealedHeader(recipe.stream);
    // The id is written after the header was sealed, so the digest has to be brought up to date
    // before the header is copied into the recipe.
    header.setU16(F::kLibraryId, 0x0123);
    header.updateDigest();
    recipe.header = header;
    recipe.name = "Cello";
    recipe.banks = {"Zantrel", "Strings", "Solo"};
    return recipe;
}

std::vector<std::string> folderEntries(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // directory_iterator gives no fixed order; sorting lets the callers compare with a literal
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(SoundInformationTest, APatchFilesSoundInformationIsReadAndReplaced)
{
    zt::TempDir dir;
    const PatchRecipe recipe = libraryPatch();
    ASSERT_TRUE(writePatchFile(dir / "cello.zqi", recipe));
    const BPath path = pathOf(dir / "cello.zqi");

    QV::SND::SoundInfo info;
    ASSERT_TRUE(SER::readContainerSoundInfo(path, info));
    EXPECT_EQ(info.name, "Cello");
    // The library id is not 0, so the last of the three stored levels is the one reported.
    EXPECT_EQ(info.banks, std::set<std::string>{"Solo"});

    // A patch item outside an application-specific item is passed over by
    // the filtered read and loaded afterwards.
    PatchRecipe bare = libraryPatch();
    bare.insideAppSpecific = false;
    ASSERT_TRUE(writePatchFile(dir / "bare.zqi", bare));
    QV::SND::SoundInfo bareInfo;
    ASSERT_TRUE(SER::readContainerSoundInfo(pathOf(dir / "bare.zqi"), bareInfo));
    EXPECT_EQ(bareInfo.name, "Cello");
    EXPECT_EQ(bareInfo.banks, std::set<std::string>{"Solo"});
    // Removed so that the folder listing after the write can expect cello.zqi alone.
    std::filesystem::remove(dir / "bare.zqi");

    info.name = "Dark cello";
    info.setBank("Bowed");
    ASSERT_TRUE(SER::writeContainerSoundInfo(path, info));
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"cello.zqi"});

    QV::SOUND::SoundInfoData item;
    SER::Z43BinPatchData data(nullptr, path, &item);
    ASSERT_TRUE(data.isValid()) << data.status();
    EXPECT_EQ(item.name, "Dark cello");
    // The three stored levels are replaced, not edited: the chain is rebuilt from the library's
    // name and the new bank, so the old middle level is gone as well.
    EXPECT_EQ(item.bankPath, (Chain{"Zantrel", "Bowed"}));
    // The buffer is larger than the 29 bytes of the stream, so surplus data would show up in the
    // comparison.
    std::string stream(100, '\0');
    stream.resize(std::size_t(data.stream().readBytes(stream.data(), stream.size())));
    EXPECT_EQ(stream, recipe.stream);

    // Files that are no container patch, or lack the sound-info item.
    zt::writeFile(dir / "text.zqi", std::string("plain text"));
    PatchRecipe noInfo = libraryPatch();
    noInfo.edit = [](BQVSoundPreset& patch) {
        QV::SOUND::Item* infoItem = patch.childWithKey(QV::SOUND::Preset::kSoundInfoKey);
        // Detached from its parent first, then deleted by the caller, so the tree keeps no pointer
        // to it.
        infoItem->moveTo(nullptr);
        delete infoItem;
    };
    ASSERT_TRUE(writePatchFile(dir / "noinfo.zqi", noInfo));
    for (const char* leaf : {"text.zqi", "noinfo.zqi", "missing.zqi"}) {
        QV::SND::SoundInfo untouched;
        EXPECT_FALSE(SER::readContainerSoundInfo(pathOf(dir / leaf), untouched)) << leaf;
        EXPECT_FALSE(SER::writeContainerSoundInfo(pathOf(dir / leaf), info)) << leaf;
    }
    const std::vector<uint8_t> text = zt::readFile(dir / "text.zqi");
    EXPECT_EQ(std::string(text.begin(), text.end()), "plain text");
}

TEST_F(SoundInformationTest, APatchInsideAFileContainerGetsANewVersionAndNoTemporaryFileRemains)
{
    zt::TempDir dir;
    ASSERT_TRUE(writePatchFile(dir / "source.zqi", libraryPatch()));
    // The patch is built as a plain file, taken over as bytes and deleted, which leaves the
    // container as the folder's one entry.
    const std::vector<uint8_t> patchBytes = zt::readFile(dir / "source.zqi");
    std::filesystem::remove(dir / "source.zqi");
    const auto container = dir / "bundle.zqx";
    // The part after "<" names the content within the container file. The path used for reading
    // and writing below is the container's own, so the patch inside has to be found.
    ASSERT_EQ(QV::GP::writeContainerContent(QV::GP::FileName(container.string() + "<patch.zqx"), patchBytes.data(),
                                            patchBytes.size()),
              QV::GP::ContentWrite::kWritten);
    const BPath path = pathOf(container);

    QV::SND::SoundInfo info;
    ASSERT_TRUE(SER::readContainerSoundInfo(path, info));
    EXPECT_EQ(info.name, "Cello");
    info.name = "Cello in a bundle";
    ASSERT_TRUE(SER::writeContainerSoundInfo(path, info));
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"bundle.zqx"});

    QV::GP::FileContainerStorage storage;
    ASSERT_TRUE(storage.open(QV::GP::FileName(container.string()), QV::GP::kModeRead, 0,
                             uint64_t(QV::GP::FileContainerStorage::kNoLimit)));
    QV::GP::ContentInfo newest;
    ASSERT_TRUE(storage.findContentByName("patch.zqx", QV::GP::FileContainerParser::kAnyVersion, newest));
    // The rewrite stores a further version under the same name, and the lookup with kAnyVersion
    // must return that one.
    EXPECT_EQ(newest.version, 2u);
    storage.close();
    QV::SND::SoundInfo reread;
    ASSERT_TRUE(SER::readContainerSoundInfo(path, reread));
    EXPECT_EQ(reread.name, "Cello in a bundle");

    // A container without patch content: nothing written, nothing left over.
    const auto other = dir / "other.zqx";
    ASSERT_EQ(QV::GP::writeContainerContent(QV::GP::FileName(other.string() + "<notes.txt"), "notes", 5),
              QV::GP::ContentWrite::kWritten);
    const std::vector<uint8_t> before = zt::readFile(other);
    // The container is valid but holds just a text, so the write must fail without adding a
    // version to it.
    EXPECT_FALSE(SER::writeContainerSoundInfo(pathOf(other), info));
    EXPECT_EQ(zt::readFile(other), before);
    EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"bundle.zqx", "other.zqx"}));
}

} // namespace
