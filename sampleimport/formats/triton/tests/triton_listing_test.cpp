// The Triton listing over files that data/triton_builder.py writes: which
// banks and programs of a PCG use RAM multisamples, the lines of a KSC, the
// samples of a KMP (names, references, missing files) and of a program, and
// the routes that reach the listing.

#include "sampleimport/formats/driver/import_modules.h"
#include "sampleimport/formats/triton/tests/triton_files.h"
#include "sampleimport/formats/triton/triton_conversion.h"
#include "sampleimport/session/builtin_listings.h"
#include "sampleimport/session/import_driver.h"
#include "sampleimport/support/source_listing.h"

#include <filesystem>
#include <string>
#include <vector>

namespace morvex {
namespace {

namespace fs = std::filesystem;
using test::TritonFiles;

// The name and both oscillator texts go into the JSON unescaped, so callers pass ready JSON for
// the oscillators. Without the last argument the second oscillator is an empty object, and mode 0
// makes a program that plays only the first one.
std::string tltProgram(const std::string& name, const std::string& osc1, int mode = 0, const std::string& osc2 = "{}")
{
    return "{\"name\": \"" + name + "\", \"mode\": " + std::to_string(mode) + ", \"osc1\": " + osc1
        + ", \"osc2\": " + osc2 + "}";
}

// 4096 is 0x1000, and with bank byte 1 it refers to RAM multisample 0, the first line of a KSC.
// kTltRom differs in its bank byte 0, which keeps its slot out of the RAM count whatever its
// number.
constexpr const char* kTltRam0 = R"({"split": 1, "slots": [[4096, 1]]})";
constexpr const char* kTltRom = R"({"split": 1, "slots": [[5, 0]]})";

// The order of the list is kept, so a comparison with an expected vector checks the order of the
// entries as well as their names.
std::vector<std::string> tltNames(const SamplerObjectList& list)
{
    std::vector<std::string> names;
    for (const SamplerObjectPtr& entry : list)
        names.push_back(WideToUtf8(WCharToStr(entry->name)));
    return names;
}

TEST_F(TritonFiles, PcgListsTheBanksThatUseRamMultisamples)
{
    // Bank 0 uses RAM, bank 1 only ROM, and bank 2 has a ROM program before a RAM one. One RAM
    // program is therefore enough for a bank to be listed, and it need not be the first.
    const std::string banks = R"("banks": [{"number": 0, "programs": [)" + tltProgram("Keys", kTltRam0)
        + R"(]}, {"number": 1, "programs": [)" + tltProgram("Rom", kTltRom)
        + R"(]}, {"number": 2, "programs": [)" + tltProgram("Rom", kTltRom) + "," + tltProgram("Pad", kTltRam0) + "]}]";
    build(R"("pcg": {"path": "PLAIN.PCG", )" + banks + "}");
    build(R"("pcg": {"path": "DIVIDED.PCG", "div1": true, )" + banks + "}");
    for (const char* file : { "PLAIN.PCG", "DIVIDED.PCG" }) {
        SCOPED_TRACE(file);
        const SamplerObjectList listed = list(file, kTritonPcgType);
        // The letter follows the bank's number and not its place in the list: with bank 1 left
        // out, bank 2 is still C.
        EXPECT_EQ(tltNames(listed), (std::vector<std::string> { "Program Bank A", "Program Bank C" }));
        const std::vector<uint8_t> bytes = zt::readFile(path(file));
        for (const SamplerObjectPtr& bank : listed) {
            EXPECT_EQ(bank->typeCode, kTritonBankType);
            EXPECT_EQ(bank->hasContent, 1);
            EXPECT_EQ(bank->isContainer, 1);
            // The four tag bytes are read through raw iterators below, so an offset too near the
            // end of the file has to stop the test here.
            ASSERT_LT(static_cast<std::size_t>(bank->offset) + 4, bytes.size());
            EXPECT_EQ(std::string(bytes.begin() + bank->offset, bytes.begin() + bank->offset + 4), "PBK1");
        }
        EXPECT_EQ(list(file, kTritonPcgType, 0, 0, true).size(), 1u) << "the stop byte ends after one entry";
    }
    // Both files hold the same banks, so only the start moves. The first chunk lies at 32, or with
    // a DIV1 chunk at 40 plus the size it states: 40 + 16 = 56.
    EXPECT_EQ(list("PLAIN.PCG", kTritonPcgType)[0]->offset, 32);
    EXPECT_EQ(list("DIVIDED.PCG", kTritonPcgType)[0]->offset, 56) << "behind the 16-byte DIV1 chunk";
}

TEST_F(TritonFiles, BankListsNamedProgramsOverTheKscCount)
{
    // Each record varies one condition, and the KSC built below has six lines. Split 1 leaves the
    // second slot of "Split One" unused, while split 64 brings it in. 4101 is multisample 5, the
    // last that six lines allow, and 4102 is one too many. The second oscillator counts in mode 1
    // but not in mode 0. The first and the last record use RAM and are dropped for their names
    // alone.
    const std::vector<std::string> programs {
        tltProgram("Initl Prog", kTltRam0),
        tltProgram("Init Prog", kTltRam0),
        tltProgram("Split One", R"({"split": 1, "slots": [[0, 0], [0, 1]]})"),
        tltProgram("Split Many", R"({"split": 64, "slots": [[0, 0], [0, 1]]})"),
        tltProgram("Ref Five", R"({"split": 1, "slots": [[4101, 1]]})"),
        tltProgram("Ref Six", R"({"split": 1, "slots": [[4102, 1]]})"),
        tltProgram("Osc Two", kTltRom, 1, kTltRam0),
        tltProgram("Osc Two Off", kTltRom, 0, kTltRam0),
        tltProgram("", kTltRam0),
    };
    std::string records;
    for (const std::string& p : programs)
        records += (records.empty() ? "" : ",") + p;
    build(R"("pcg": {"path": "BANK.PCG", "banks": [{"number": 0, "programs": [)" + records
          + R"(]}, {"tag": "CMB1", "number": 1, "count": 100000000, "programs": [)" + tltProgram("Far", kTltRam0)
          + R"(]}]}, "ksc": {"path": "BANK.KSC", "lines": ["A.KMP", "B.KMP", "C.KMP", "D.KMP", "E.KMP", "F.KMP"]})");
    // 32 is the position of the bank chunk. Its 8-byte head and 12 further bytes come before the
    // records, so record 0 starts at 52.
    const SamplerObjectList listed = list("BANK.PCG", kTritonBankType, 32);
    EXPECT_EQ(tltNames(listed), (std::vector<std::string> { "Init Prog", "Split Many", "Ref Five", "Osc Two" }));
    ASSERT_EQ(listed.size(), 4u);
    // "Init Prog" is record 1, so its offset is 52 + 540 = 592. Dropped records still take up
    // their 540 bytes, and the offset counts them.
    EXPECT_EQ(listed[0]->offset, 52 + 540);
    EXPECT_EQ(listed[0]->size, 540);
    EXPECT_EQ(listed[0]->typeCode, kTritonProgramType);
    EXPECT_EQ(listed[0]->hasContent, 0);
    EXPECT_EQ(referenceOf(listed[0]), path("BANK.PCG"));

    // 0x1005 with bank byte 1: RAM multisample 5.
    ByteArray pcg;
    LoadFile(Utf8ToWide(path("BANK.PCG")), pcg);
    // The record is cut out by the entry's own offset, which shows that a listed offset can be
    // handed straight to TritonSlotsInUse. Entry 2 is "Ref Five".
    ByteArray record;
    record.Allocate(540);
    record.CopyMem(0, pcg, static_cast<uint64_t>(listed[2]->offset), 540);
    const std::vector<TritonSlot> slots = TritonSlotsInUse(record);
    ASSERT_EQ(slots.size(), 1u);
    EXPECT_EQ(slots[0].number, 5);
    EXPECT_EQ(slots[0].bank, 1);

    // A chunk whose count reaches far past the file lists what the file holds.
    const int32_t second = 32 + 8 + 12 + 9 * 540;
    // The second chunk starts at 52 + 9 * 540 = 4912, right behind the nine records of the first
    // one.
    EXPECT_EQ(tltNames(list("BANK.PCG", kTritonBankType, second)), (std::vector<std::string> { "Far" }));
    EXPECT_TRUE(list("BANK.PCG", kTritonBankType, 1 << 30).empty()) << "a bank position past the file";

    // This has to stay the last step, because the checks above need the six KSC lines to give
    // their slots a valid range.
    fs::remove(path("BANK.KSC"));
    EXPECT_TRUE(list("BANK.PCG", kTritonBankType, 32).empty()) << "no KSC, no RAM multisamples";
}

TEST_F(TritonFiles, KscLinesNameTheRamMultisamples)
{
    // Neither the comment nor the blank line takes a number, so B.ksf is the second entry. A
    // counted comment line would shift the multisample that each program slot refers to.
    zt::writeFile(dir.path() / "LIST.KSC", std::string("# comment\r\n\r\nA.KMP\r\nB.ksf\r\n"));
    StringVector lines;
    EXPECT_EQ(ReadKSCList(Utf8ToWide(path("LIST.KSC")), lines), 1);
    EXPECT_EQ(lines, (StringVector { u"A.KMP", u"B.ksf" })) << "multisample 1 names B.ksf";

    zt::writeFile(dir.path() / "UNIX.KSC", std::string("A.KMP\nB.KMP\n"));
    // `lines` still holds two entries from the read before. A size of 1 shows that the call
    // replaces the contents and doesn't append to them.
    ReadKSCList(Utf8ToWide(path("UNIX.KSC")), lines);
    EXPECT_EQ(lines.size(), 1u) << "a line feed alone ends no line";
    EXPECT_EQ(ReadKSCList(Utf8ToWide(path("NONE.KSC")), lines), 0);
    EXPECT_TRUE(lines.empty());

    // The KSC's listing: the KMPs that exist, plain names of its folder only.
    build(R"("ksc": {"path": "SET.KSC", "lines": ["A.KMP", "../OUT.KMP", "MISSING.KMP"]},
             "kmps": [{"path": "SET/A.KMP", "name": "Strings"}, {"path": "OUT.KMP", "name": "Outside"}])");
    // OUT.KMP does exist one folder up, so its absence from the list comes from the "../" in its
    // line and not from a missing file. MISSING.KMP covers that other case.
    const SamplerObjectList listed = list("SET.KSC", kTritonKscType);
    ASSERT_EQ(tltNames(listed), (std::vector<std::string> { "Strings" }));
    EXPECT_EQ(pathOf(listed[0]), path("SET/A.KMP"));
    EXPECT_EQ(listed[0]->typeCode, kTritonKmpType);
    EXPECT_EQ(listed[0]->isContainer, 0);
}

TEST_F(TritonFiles, KmpListsItsSamplesWithTheirDataFiles)
{
    wav("tone.wav", 300);
    // Record 1 names no KSF, LOST.KSF isn't built, LINK.KSF and DEEP.KSF refer to data in another
    // file, and "../OUT.KSF" exists but lies outside the KMP's own folder. SHORT.KMP states 200
    // records and holds one.
    build(R"("kmps": [{"path": "BANK/A.KMP", "name": "Piano", "records": [
                 {"top": 40, "ksf": "MS000_00.KSF"}, {"top": 50}, {"top": 60, "ksf": "LOST.KSF"},
                 {"top": 70, "ksf": "LINK.KSF"}, {"top": 80, "ksf": "DEEP.KSF"}, {"top": 90, "ksf": "../OUT.KSF"},
                 {"top": 127, "ksf": "PLAIN.KSF"}]},
                {"path": "BANK/NORLP.KMP", "rlp1": false, "records": [{"ksf": "PLAIN.KSF"}]},
                {"path": "BANK/SHORT.KMP", "count": 200, "rlp2": false, "records": [{"ksf": "PLAIN.KSF"}]}],
             "ksfs": [{"path": "BANK/A/MS000_00.KSF", "name": "Piano C4", "wav": "tone.wav"},
                      {"path": "BANK/A/PLAIN.KSF", "name": "Ignored", "wav": "tone.wav"},
                      {"path": "BANK/A/DATA.KSF", "name": "Data", "wav": "tone.wav"},
                      {"path": "BANK/A/sub/HIDDEN.KSF", "name": "Hidden", "wav": "tone.wav"},
                      {"path": "BANK/A/LINK.KSF", "link": "DATA.KSF"},
                      {"path": "BANK/A/DEEP.KSF", "link": "HIDDEN.KSF"},
                      {"path": "BANK/OUT.KSF", "name": "Outside", "wav": "tone.wav"}])");
    const SamplerObjectList listed = list("BANK/A.KMP", kTritonKmpType);
    ASSERT_EQ(tltNames(listed), (std::vector<std::string> { "Piano C4", "LOST", "LINK", "DEEP", "PLAIN" }))
        << "no entry for SKIPPEDSAMPL or a name outside the folder";
    // Records 1 and 5 give no entry, yet the later ones keep their own record numbers.
    // GetTritonParams needs the true number to find the record's RLP2 bytes and to tell whether a
    // record before it sets the low key.
    const std::vector<int32_t> indexes { 0, 2, 3, 4, 6 };
    for (std::size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(listed[i]->typeCode, kTritonKsfType);
        EXPECT_EQ(listed[i]->volume, indexes[i]);
        // The records start at 26 + 8 = 34 and are 18 bytes long, so record 3 lies at 34 + 54 =
        // 88.
        EXPECT_EQ(listed[i]->offset, 26 + 8 + 18 * indexes[i]) << "RLP1 follows the 18-byte MSP1 chunk";
    }
    EXPECT_EQ(pathOf(listed[0]), path("BANK/A/MS000_00.KSF"));
    // Part 0 makes the conversion read the sample data from the entry's path, and any other value
    // makes it read from the entry's reference.
    EXPECT_EQ(listed[0]->part, 0);
    EXPECT_EQ(referenceOf(listed[0]), "Piano C4");
    EXPECT_EQ(listed[1]->part, 0) << "a missing KSF is a reference that cannot be read";
    EXPECT_EQ(listed[1]->reference, nullptr);
    EXPECT_EQ(listed[2]->part, 1);
    EXPECT_EQ(referenceOf(listed[2]), path("BANK/A/DATA.KSF"));
    EXPECT_EQ(listed[3]->part, 1);
    EXPECT_EQ(referenceOf(listed[3]), path("BANK/A/sub/HIDDEN.KSF")) << "found below the KMP's folder";
    EXPECT_EQ(referenceOf(listed[4]), "PLAIN") << "only names beginning with MS come from the KSF";

    EXPECT_EQ(list("BANK/A.KMP", kTritonKmpType, 0, 0, true).size(), 1u);
    EXPECT_TRUE(list("BANK/NORLP.KMP", kTritonKmpType).empty()) << "no keymap records without RLP1";
    EXPECT_EQ(list("BANK/SHORT.KMP", kTritonKmpType).size(), 1u) << "the count is bounded by the data";
}

TEST_F(TritonFiles, ProgramListsTheSamplesOfItsRamMultisamples)
{
    wav("tone.wav", 300);
    // The second slot has the number 1 without the 0x1000 bit and still counts as RAM multisample
    // 1, since its bank byte is 1. Split 64 puts both slots in use, so the program draws on A.KMP
    // and B.KMP.
    build(R"("pcg": {"path": "P.PCG", "banks": [{"programs": [{"name": "Duo",
                 "osc1": {"split": 64, "slots": [[4096, 1], [1, 1]]}}]}]},
             "ksc": {"path": "P.KSC", "lines": ["A.KMP", "B.KMP"]},
             "kmps": [{"path": "P/A.KMP", "records": [{"ksf": "MS000_00.KSF"}]},
                      {"path": "P/B.KMP", "records": [{"ksf": "X.KSF"}, {"ksf": "SKIPPEDSAMPL"}]}],
             "ksfs": [{"path": "P/A/MS000_00.KSF", "name": "Piano C4", "wav": "tone.wav"}])");
    const SamplerObjectList listed = list("P.PCG", kTritonProgramType, 52, 540);
    // The missing X.KSF keeps its extension here, while the KMP's own listing shows a missing file
    // without it.
    ASSERT_EQ(tltNames(listed), (std::vector<std::string> { "Piano C4", "X.KSF" }));
    EXPECT_EQ(pathOf(listed[1]), path("P/B/X.KSF"));
    EXPECT_EQ(listed[1]->typeCode, kTritonKsfType);
    // Entries of a program carry no keymap position. The conversion takes its samples from the KMP
    // listing instead, where the offset leads to the record.
    EXPECT_EQ(listed[1]->offset, 0);
    EXPECT_EQ(tltNames(list("P.PCG", kTritonProgramAltType, 52, 540)), tltNames(listed));
    EXPECT_TRUE(list("P.PCG", kTritonProgramType, 52, 1 << 20).empty()) << "a record past the file is refused";
    EXPECT_TRUE(list("P.PCG", kTritonItemType).empty());
    EXPECT_TRUE(list("P/A/MS000_00.KSF", kTritonKsfType).empty());
}

TEST_F(TritonFiles, ItemBanksAndFoldersList)
{
    build(R"("pcg": {"path": "I.PCG", "banks": [{"record_size": 20, "programs": [{"name": "Initial Item"},
             {"name": "Drum Kit 1"}]}]}, "kmps": [{"path": "F/one.kmp", "name": "One"},
             {"path": "F/deep/two.kmp", "name": "Two"}])");
    const SamplerObjectList items = list("I.PCG", kTritonItemBankType, 32);
    ASSERT_EQ(tltNames(items), (std::vector<std::string> { "Drum Kit 1" }));
    EXPECT_EQ(items[0]->typeCode, kTritonItemType);
    // Records are 20 bytes long in this bank, and the offset follows that size: record 1 lies at
    // 72. "Initial Item" is left out by its name.
    EXPECT_EQ(items[0]->offset, 52 + 20);
    std::vector<std::string> kmps = tltNames(list("F", kTritonFolderType));
    // Sorting keeps the check independent of the order in which the folder scan meets the two
    // files. The second one lies a level deeper, so the scan has to enter subfolders.
    std::sort(kmps.begin(), kmps.end());
    EXPECT_EQ(kmps, (std::vector<std::string> { "One", "Two" }));
}

TEST_F(TritonFiles, TheBrowserAndTheDriverReachTheModule)
{
    // The function addresses are compared, so a wrapper or a second implementation in the module
    // table would fail here even if it gave the same results.
    EXPECT_EQ(BuiltInImportModules().subDirsTriton, &SubDirs_Triton);
    EXPECT_EQ(BuiltInImportModules().tritonToEXS, &TritonToEXS);
    build(R"("kmps": [{"path": "K.KMP", "records": [{"ksf": "A.KSF"}, {"ksf": "B.KSF"}]}])");
    InstallBuiltInListings();
    CSamplerObject request {};
    InitSamplerObject(request);
    SetItemNameAndPath(request, u"K", Utf8ToWide(path("K.KMP")));
    request.typeCode = kTritonKmpType;
    const uint8_t zero = 0;
    // Neither KSF exists, and both are still listed by the names in their records.
    EXPECT_EQ(tltNames(SubDirs(request, &zero, &zero, nullptr)), (std::vector<std::string> { "A", "B" }));
    ClearSamplerObject(request);

    // The import driver lists the codes the browser leaves to it.
    zt::writeFile(dir.path() / "K.KSC", std::string("../K.KMP\r\nK.KMP\r\n"));
    build(R"("kmps": [{"path": "K/K.KMP", "name": "Inner"}])");
    CSamplerObject ksc {};
    InitSamplerObject(ksc);
    SetItemNameAndPath(ksc, u"K", Utf8ToWide(path("K.KSC")));
    ksc.typeCode = kTritonKscType;
    // Only the KMP in the folder K is found. The first line of the KSC, which leads out of that
    // folder, adds no second entry.
    EXPECT_EQ(tltNames(ListImportItems(ksc, &zero)), (std::vector<std::string> { "Inner" }));
    ClearSamplerObject(ksc);
}

} // namespace
} // namespace morvex
