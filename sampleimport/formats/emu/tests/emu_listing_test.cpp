// The E-mu listing through SubDirs: disks, ".em1" files and bank files
// written by data/emu_builder.py, level by level.

#include "sampleimport/formats/emu/tests/emu_test_support.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/device_access.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/settings_file.h"
#include "sampleimport/support/tests/assert_recorder.h"
#include "sampleimport/support/tests/listing_test_support.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace morvex::test {
namespace {

using ::testing::ElementsAre;

// Disk "two.img": a factory folder and a user folder, each with one
// directory sector. Disk "one.img": one folder only. The banks share their
// presets and samples.
std::string emuListingJobs()
{
    // PAD names sample 2 in both of its voices, so a listing of the preset's samples has a repeat
    // to drop. The chunk order gives the PAD, LEAD, ONE, TWO that the EOS tests expect.
    const std::string eos = R"([
      {"tag": "E4P1", "number": 0, "name": "PAD", "voices": [{"zones": [1, 2]}, {"zones": [2]}]},
      {"tag": "E4P1", "number": 1, "name": "LEAD", "voices": [{"zones": [2]}]},
      {"tag": "E3S1", "number": 1, "name": "ONE", "frames": 40},
      {"tag": "E3S1", "number": 2, "name": "TWO", "frames": 30}])";
    // A fragment without outer braces, because it is spliced in after a "type" key. S2 carries
    // another mode than S1, which the size checks need: 122 for S1 against 126 for S2.
    const std::string e3 = R"("presets": [{"name": "KEYS", "zones": [[0, 1], [1, 255]], "voices": [1, 2]},
                   {"name": "PAD", "zones": [[0, 0]], "voices": [2]}],
       "samples": [{"name": "S1"}, {"name": "S2", "mode": 96}])";
    // The null leaves a hole between the two presets. The listing must step over it, so BASS comes
    // out as the second entry and not the third. Voices count samples from 0 here: BASS uses 1 and
    // is expected to list "Sample 2".
    const std::string emax = R"({"presets": [{"name": "PIANO", "voices": [0, 1]}, null, {"name": "BASS", "voices": [1]}],
        "samples": [{"frames": 20}, {"frames": 12}]})";
    // One JSON array built from raw pieces. The adjacent literals are joined before any + is
    // applied, so the first + already has a std::string on one side. Each job but the last ends in
    // a comma inside its literal, which has to stay true when a job is added or moved.
    return "["
        R"({"kind": "disk", "out": "two.img", "blocks": 8,
        "folders": [{"name": "FACTORY CREDIT 16", "slots": [2]}, {"name": "USER", "slots": [3]}, {"name": "OFF", "flag": 0}],
        "objects": [
          {"name": "EOS TOC", "slot": 0, "blocks": [1], "length": 32768, "eos": {"toc": true, "chunks": )"
        + eos + R"(}},
          {"name": "E3X", "slot": 1, "blocks": [2], "e3": {"type": "3X", )" + e3 + R"(}},
          {"name": "SHORT", "slot": 2, "blocks": [3], "length": 4000, "fill": 4000},
          {"name": "EOS WALK", "slot": 16, "blocks": [4], "length": 32768, "eos": {"chunks": )" + eos + R"(}},
          {"name": "EMAX", "slot": 17, "blocks": [5, 6], "emax": )" + emax + R"(}]},)"
        R"({"kind": "disk", "out": "one.img", "blocks": 3, "objects": [
          {"name": "BANK A", "blocks": [1], "length": 32768, "eos": {"toc": true, "chunks": [{"tag": "E4P1", "number": 0, "name": "P"}]}},
          {"name": "BANK B", "blocks": [2], "e3": {"type": "3X", )" + e3 + R"(}}]},)"
        R"({"kind": "bank", "out": "set.em1", "line": "EMAX II BANK\n", "emax": )" + emax + R"(},)"
        R"({"kind": "bank", "out": "bank.esi", "efe": true,
        "e3": {"type": "3X", "pad": 6000, "table": {"3": 4194303}, )" + e3 + R"(}},)"
        R"({"kind": "bank", "out": "three.esi", "efe": true, "e3": {"type": "THREE", "pad": 12000, "zeroFill": true,
        "presets": [{"name": "P1"}], "samples": [{"name": "A"}, {"name": "B"}],
        "table": {"3": 4194428, "4": 4194304}}},)"
        R"({"kind": "bank", "out": "toc.e4b", "eos": {"toc": true, "chunks": )" + eos + R"(}},)"
        R"({"kind": "bank", "out": "toc.eos", "efe": true, "eos": {"toc": true, "chunks": )" + eos + R"(}},)"
        R"({"kind": "bank", "out": "walk.eos", "efe": true, "eos": {"chunks": )" + eos + R"(}},)"
        R"({"kind": "bank", "out": "three.e3b", "e3": {"type": "THREE", "presets": [{"name": "P1"}], "samples": [{"name": "A"}]}})"
        "]";
}

// The tests fill this by position, so the field order is part of how they read: { "two.img", 43,
// 32, 0, 1 } asks for type 43, part 32, offset 0, size 1. Fields left off keep their defaults, and
// reordering them would silently change the requests.
struct EmuRequest {
    std::string file;
    int32_t type = 0;
    int32_t part = 0;
    int32_t offset = 0;
    int32_t size = 0;
    // Picks how the path is made: image() for disks, wide() for bank files. It comes last, so a
    // bank file request must spell out the numbers before it.
    bool image = true;
};

const EmuFixtures& emuListingFixtures()
{
    // The static's initialiser runs once, on the first call, so the tests of this file share one
    // build. The object is never deleted, which keeps the returned reference valid until the
    // process ends.
    static EmuFixtures* built = [] {
        auto* f = new EmuFixtures;
        f->build(emuListingJobs());
        return f;
    }();
    return *built;
}

SamplerObjectList listEmu(const EmuRequest& r, uint8_t stop = 0, uint8_t instrumentsOnly = 0)
{
    const EmuFixtures& f = emuListingFixtures();
    // The fourth value of the request is fixed at 0; the part goes before it, the offset and size
    // after it.
    return listAsked({ r.image ? f.image(r.file) : f.wide(r.file), r.type, r.part, 0, r.offset, r.size }, stop,
        instrumentsOnly);
}


std::vector<int32_t> emuTypes(const SamplerObjectList& list)
{
    // Keeps the list's order, so one ElementsAre checks the codes and their sequence together.
    std::vector<int32_t> out;
    for (const SamplerObjectPtr& item : list)
        out.push_back(item->typeCode);
    return out;
}

// Gives a reference into the list, which must therefore outlive it. With equal names the first
// entry wins.
const SamplerObjectPtr& emuNamed(const SamplerObjectList& list, const std::string& name)
{
    for (const SamplerObjectPtr& item : list)
        if (entryText(item->name) == name)
            return item;
    // Records a failure without ending the test, then falls back to the first entry. That needs a
    // list that isn't empty, so callers check the size beforehand.
    ADD_FAILURE() << "no entry " << name;
    return list.front();
}

// Block 1 of the builder's disks starts behind the header, folder table,
// directory and FAT (sector 6); a block is 64 sectors.
int32_t bankSector(int32_t block) { return 6 + (block - 1) * 64; }

// Holds the changed settings for one scope. A listing made after the scope ends runs without the
// factory folder name again, which the folder test uses to compare both cases.
class EmuListingSettings {
public:
    EmuListingSettings()
    {
        ResetSettingsForTests();
        SetAppPathOverride(u16(dir_ / "zantrel"));
        // The value is longer than the 16 characters a folder name is listed with, and it must
        // still match "FACTORY CREDIT 1" for the name "Default Folder" to appear.
        zt::writeFile(dir_ / "morvex.ini", std::string("EmuFactoryFolderName=FACTORY CREDIT 16 and more\r\n"));
    }
    ~EmuListingSettings()
    {
        // This body runs before dir_ is destroyed, so the override is gone by the time the folder
        // it points into is removed.
        SetAppPathOverride(u"");
        ResetSettingsForTests();
    }

private:
    zt::TempDir dir_;
};

TEST(EmuListing, FoldersAndTheirBanks)
{
    {
        const EmuListingSettings settings;
        const SamplerObjectList folders = listEmu({ "two.img" });
        // The third folder, OFF, has flag 0 and must not show up.
        ASSERT_THAT(entryNames(folders), ElementsAre("Default Folder", "USER"));
        EXPECT_THAT(emuTypes(folders), ElementsAre(43, 43));
        EXPECT_EQ(folders[1]->part, 32);
        // 512 + 32 * 32 is 1536, the first byte of sector 3. That is the same directory sector the
        // entry reports as its volume in the next check.
        EXPECT_EQ(folders[1]->offset, 512 + 32 * 32);
        EXPECT_EQ(folders[1]->volume, 3);
        // The count of directory sectors. Sent back as the request's size it opens the folder,
        // while a size of 0 gives an empty list.
        EXPECT_EQ(folders[1]->size, 1);
        EXPECT_EQ(entryText(folders[1]->path), utf8(emuListingFixtures().image("two.img") + u"\\USER"));
    }
    EXPECT_EQ(entryText(listEmu({ "two.img" })[0]->name), "FACTORY CREDIT 1") << "without the setting";

    // An entry under 4,001 bytes is left out; every bank takes the first
    // bank's kind.
    const SamplerObjectList factory = listEmu({ "two.img", 43, 0, 0, 1 });
    ASSERT_THAT(entryNames(factory), ElementsAre("EOS TOC", "E3X"));
    EXPECT_THAT(emuTypes(factory), ElementsAre(44, 44));
    // With 64 sectors to a block, block 2 starts at 6 + 64 = sector 70.
    EXPECT_EQ(factory[1]->offset, bankSector(2));
    // The byte position of the bank's own directory entry: slot 1 of sector 2, at 1024 + 32 =
    // 1056.
    EXPECT_EQ(factory[1]->volume, 2 * 512 + 32);
    const SamplerObjectList user = listEmu({ "two.img", 43, 32, 0, 1 });
    ASSERT_THAT(entryNames(user), ElementsAre("EOS WALK", "EMAX"));
    EXPECT_THAT(emuTypes(user), ElementsAre(44, 44));
    EXPECT_TRUE(listEmu({ "two.img", 43, 32, 0, 0 }).empty()) << "a folder without slots";

    // One folder in use: its banks straight away.
    const SamplerObjectList direct = listEmu({ "one.img" });
    ASSERT_THAT(entryNames(direct), ElementsAre("BANK A", "BANK B"));
    EXPECT_THAT(emuTypes(direct), ElementsAre(44, 44));
    // A stop value of 1 ends the listing after the first of the two banks.
    EXPECT_EQ(listEmu({ "one.img" }, 1).size(), 1u);
}

TEST(EmuListing, EosBanksByTheirTocAndByTheirChunks)
{
    // The same chunks are stored twice, in block 1 with a TOC and in block 4 without, so the two
    // lists can be compared entry by entry.
    const SamplerObjectList toc = listEmu({ "two.img", 44, 0, bankSector(1) }, 0, 1);
    const SamplerObjectList walk = listEmu({ "two.img", 44, 0, bankSector(4) }, 0, 1);
    ASSERT_THAT(entryNames(toc), ElementsAre("PAD", "LEAD", "ONE", "TWO")) << "samples even for instruments only";
    ASSERT_THAT(entryNames(walk), ElementsAre("PAD", "LEAD", "ONE", "TWO"));
    EXPECT_THAT(emuTypes(toc), ElementsAre(45, 45, 46, 46));
    for (std::size_t i = 0; i < toc.size(); ++i) {
        SCOPED_TRACE(i);
        // The size taken from the TOC counts two bytes more than the one found by walking the
        // chunks.
        EXPECT_EQ(toc[i]->size, walk[i]->size + 2);
        // The part keeps the bank's start sector, which a later request for one of its presets has
        // to pass back.
        EXPECT_EQ(toc[i]->part, bankSector(1));
        EXPECT_EQ(toc[i]->hasContent, 0);
        EXPECT_EQ(toc[i]->isContainer, i < 2 ? 1 : 0);
    }
    // The walk's positions are the chunks' positions in the bank; the TOC
    // puts 32 bytes per entry (five) in front of them.
    EXPECT_EQ(walk[0]->offset, 12);
    // In numbers: 12 + 8 + 160 + 266 = 446.
    EXPECT_EQ(toc[0]->offset, walk[0]->offset + 8 + 5 * 32 + 266);
    EXPECT_EQ(listEmu({ "two.img", 44, 0, bankSector(4) }, 1).size(), 1u);

    // A preset's samples, once each, whether the bank has a TOC or one is
    // built for it.
    for (const SamplerObjectList* bank : { &toc, &walk }) {
        const SamplerObjectPtr& pad = (*bank)[0];
        // Part, offset and size go back exactly as the bank listing gave them; together they are
        // what identifies the preset.
        const SamplerObjectList samples = listEmu({ "two.img", 45, pad->part, pad->offset, pad->size });
        ASSERT_THAT(entryNames(samples), ElementsAre("ONE", "TWO"));
        // Below a preset the samples come as type 42, whereas the same samples in the disk bank's
        // own listing are 46.
        EXPECT_THAT(emuTypes(samples), ElementsAre(42, 42));
        EXPECT_EQ(samples[0]->isContainer, 0);
    }
}

TEST(EmuListing, E3FamilyBankPresetsAndSamples)
{
    const SamplerObjectList bank = listEmu({ "two.img", 40, 0, bankSector(2) });
    ASSERT_THAT(entryNames(bank), ElementsAre("KEYS", "PAD", "S1", "S2"));
    EXPECT_THAT(emuTypes(bank), ElementsAre(41, 41, 42, 42));
    // 512 less than the 11,634 of the ".esi" file, because a bank on disk has no 512-byte header
    // block in front.
    EXPECT_EQ(bank[0]->offset, 11122);
    EXPECT_EQ(bank[2]->size, 122) << "a mono header: its end position";
    EXPECT_EQ(bank[3]->size, 126) << "another channel class: its loop start + 4";
    // Here the instruments-only flag does drop the samples, unlike in the EOS banks.
    EXPECT_THAT(entryNames(listEmu({ "two.img", 40, 0, bankSector(2) }, 0, 1)), ElementsAre("KEYS", "PAD"));

    const SamplerObjectList keys = listEmu({ "two.img", 41, bankSector(2), bank[0]->offset });
    ASSERT_THAT(entryNames(keys), ElementsAre("S1", "S2"));
    // A sample reached through a preset must point to the same header as in the bank listing.
    EXPECT_EQ(keys[0]->offset, bank[2]->offset);
    EXPECT_THAT(entryNames(listEmu({ "two.img", 41, bankSector(2), bank[1]->offset })), ElementsAre("S2"));

    // Has to exist before the call below, so that the assert raised in it is counted.
    AssertRecorder asserts;
    EXPECT_TRUE(listEmu({ "two.img", 42, bankSector(2), bank[2]->offset }).empty());
    EXPECT_EQ(asserts.count("SubDirs"), 1u) << "a sample is no request";
}

TEST(EmuListing, EmaxBanksOnDiskAndInEm1Files)
{
    const FreshSessionLog log;
    const zt::TempDir logs;
    OpenSessionLog(u"Emu", u16(logs.path()));
    const SamplerObjectList disk = listEmu({ "two.img", 47, 0, bankSector(5) });
    const SamplerObjectList file = listEmu({ "set.em1", 306, 0, 0, 0, false });
    for (const SamplerObjectList* list : { &disk, &file }) {
        // Must stop the test on failure, since the lines below index the list and emuNamed reads
        // its front.
        ASSERT_GE(list->size(), 4u);
        EXPECT_EQ(entryText((*list)[0]->name), "PIANO");
        EXPECT_EQ(entryText((*list)[1]->name), "BASS");
        EXPECT_EQ((*list)[1]->typeCode, 48);
        // The two sample records down to the one whose end the head names.
        const SamplerObjectPtr& one = emuNamed(*list, "Sample 1");
        const SamplerObjectPtr& two = emuNamed(*list, "Sample 2");
        EXPECT_EQ(one->typeCode, 9);
        // Two bytes per frame: 20 frames give 40, and the 12 frames of the second sample give 24.
        EXPECT_EQ(one->size, 40);
        EXPECT_EQ(two->size, 24);
        // 16352 - 16384 + 28672 = 28640. The sample's record sits at 16352 and the next one 32
        // bytes lower, at 16320, so the records run downwards.
        EXPECT_EQ(one->offset, 16352 - 0x4000 + 0x7000);
        EXPECT_EQ(two->part, 16320);
        EXPECT_EQ(entryText(list->back()->name), "Sample 2");
    }
    EXPECT_EQ(disk.size(), file.size());
    const std::string text = WideToUtf8(LoadTextFile(SessionLogPath()));
    // Searching from the front and from the back must meet at the same place, which fails as soon
    // as the line is logged twice.
    EXPECT_EQ(text.find("Emu BlockSize: 64"), text.rfind("Emu BlockSize: 64")) << "one disk request, one log";

    const SamplerObjectPtr& bass = disk[1];
    const SamplerObjectList used = listEmu({ "two.img", 48, bankSector(5), bass->offset, bass->size });
    ASSERT_THAT(entryNames(used), ElementsAre("Sample 2"));
    // Under a preset the record position is in the offset; in the bank listing above, the same
    // 16320 was in the part.
    EXPECT_EQ(used[0]->offset, 16320);
    const SamplerObjectPtr& piano = disk[0];
    EXPECT_THAT(entryNames(listEmu({ "two.img", 48, bankSector(5), piano->offset, piano->size })),
        ElementsAre("Sample 1", "Sample 2"));
}

TEST(EmuListing, BankFiles)
{
    // ".esi": presets at s + 11,634, samples at their headers; a pointer
    // below 0x400000 is none.
    const SamplerObjectList esi = listEmu({ "bank.esi", 209, 0, 77, 0, false });
    // The job sets table entry 3 to 4194303, one below 0x400000, so no third sample follows S2.
    ASSERT_THAT(entryNames(esi), ElementsAre("KEYS", "PAD", "S1", "S2"));
    EXPECT_THAT(emuTypes(esi), ElementsAre(41, 41, 42, 42));
    EXPECT_EQ(esi[0]->offset, 11634);
    EXPECT_EQ(esi[2]->size, 122);
    // The offset of the request, 77, comes back as the part of the entries.
    EXPECT_EQ(esi[2]->part, 77);
    EXPECT_EQ(entryText(esi[2]->reference), utf8(emuListingFixtures().wide("bank.esi")));
    EXPECT_EQ(esi[0]->isContainer, 1);
    EXPECT_EQ(esi[2]->isContainer, 0);
    const ByteArray bytes = emuListingFixtures().load("bank.esi");
    // The name starts one byte into the sample header, hence the + 1.
    EXPECT_EQ(GetStringFromByteArray(bytes, esi[3]->offset + 1, 16), u"S2");
    // The stop byte ends each pass after one entry.
    EXPECT_THAT(entryNames(listEmu({ "bank.esi", 209, 0, 0, 0, false }, 1)), ElementsAre("KEYS", "S1"));

    // Emulator III: a run of equal pointers is one sample, the same pointer
    // again later another.
    const SamplerObjectList three = listEmu({ "three.esi", 209, 0, 0, 0, false });
    // Entry 3 repeats B's pointer (0x400000 + 124) directly after it and adds nothing. Entry 4
    // goes back to A's pointer, 0x400000, and lists A a second time.
    ASSERT_THAT(entryNames(three), ElementsAre("P1", "A", "B", "A"));
    EXPECT_EQ(three[0]->offset, 512 + 1866);
    // 2378 + 12000 + 142 = 14520, so the job's pad of 12000 bytes lies between the preset and the
    // first sample.
    EXPECT_EQ(three[1]->offset, 512 + 1866 + 12000 + 142);

    // An ".e3b" file's header block has no area value: nothing is read.
    EXPECT_TRUE(listEmu({ "three.e3b", 276, 0, 0, 0, false }).empty());
}

TEST(EmuListing, EosBankFiles)
{
    const SamplerObjectList e4b = listEmu({ "toc.e4b", 222, 0, 5, 0, false }, 0, 1);
    const SamplerObjectList eos = listEmu({ "toc.eos", 210, 0, 5, 0, false }, 0, 1);
    const SamplerObjectList walk = listEmu({ "walk.eos", 210, 0, 5, 0, false });
    for (const SamplerObjectList* list : { &e4b, &eos, &walk }) {
        ASSERT_THAT(entryNames(*list), ElementsAre("PAD", "LEAD", "ONE", "TWO")) << "samples even for instruments only";
        // Samples from EOS bank files are type 42, not the 46 they get from a bank on disk.
        EXPECT_THAT(emuTypes(*list), ElementsAre(45, 45, 42, 42));
        EXPECT_EQ((*list)[2]->isContainer, 0);
    }
    for (std::size_t i = 0; i < e4b.size(); ++i) {
        SCOPED_TRACE(i);
        // The same bank behind a 512-byte header block: the positions move by that much and count
        // from the start of the file.
        EXPECT_EQ(eos[i]->offset, e4b[i]->offset + 512);
        EXPECT_EQ(eos[i]->part, 5);
        EXPECT_EQ(walk[i]->size + 2, eos[i]->size);
        // The walk puts 12 here, not the 5 the request passed in as it does for the TOC.
        EXPECT_EQ(walk[i]->part, 12);
    }
    // The TOC's presets are not opened further; the walk's are.
    EXPECT_EQ(eos[0]->hasContent, 0);
    EXPECT_EQ(walk[0]->hasContent, 1);
    EXPECT_EQ(walk[0]->offset, 512 + 12);
    const ByteArray bytes = emuListingFixtures().load("walk.eos");
    // The offset points at the chunk's tag and not at the data behind it.
    EXPECT_EQ(GetStringFromByteArray(bytes, walk[2]->offset, 4), u"E3S1");
    EXPECT_EQ(listEmu({ "toc.eos", 210, 0, 5, 0, false }, 1).size(), 1u);
}

} // namespace
} // namespace morvex::test
