// The MachFive program listing through SubDirs, over programs laid out here:
// keygroups with and without sample references, inside and outside a bank
// folder, with references that stay in the bank folder and ones that leave
// it.

#include "sampleimport/formats/machfive/machfive_listing.h"
#include "sampleimport/formats/samplecell/sc_bytes.h"
#include "sampleimport/support/tests/listing_test_support.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace morvex {
namespace {

using samplecell::ByteBuilder;

// A program: the header, then keygroups; a keygroup with references puts
// its "SRf1" mark into the first reference's header.
class MachFiveProgram {
public:
    // The count is written as given and not checked against the keygroups added later, so a test
    // can claim more than the file holds. Header and count take 3660 + 4 bytes, which puts the
    // first keygroup at 3664.
    explicit MachFiveProgram(uint32_t keygroups)
    {
        out_.ascii("mult");
        out_.zeros(3660 - 4);
        out_.u32(keygroups);
    }
    // A keygroup without references takes 968 bytes in all, its mark included.
    void plain()
    {
        out_.ascii("keyg");
        out_.zeros(968 - 4);
    }
    // The references' positions.
    std::vector<int64_t> withReferences(const std::vector<std::string>& paths)
    {
        // With references the fixed part is shorter: the count sits at 832 and the first reference
        // follows at 836.
        out_.ascii("keyg");
        out_.zeros(832 - 4);
        out_.u32(static_cast<uint32_t>(paths.size()));
        std::vector<int64_t> at;
        for (const std::string& path : paths) {
            // Taken before the header is written, so it is the file offset of the reference
            // itself. In a first keygroup that is 3664 + 836 = 4500; with the 13 letters of
            // "Samples/a.wav" after a 28-byte header, the next one is at 4541.
            at.push_back(out_.size());
            out_.zeros(4);
            // The position has already been added, so size 1 means the first reference. Later ones
            // carry other letters, which shows that the listing does not need the mark there.
            out_.ascii(at.size() == 1 ? "SRf1" : "xxxx");
            out_.zeros(16);
            out_.u32(static_cast<uint32_t>(path.size()));
            out_.ascii(path.c_str());
        }
        return at;
    }
    std::vector<uint8_t> bytes() const { return out_.bytes; }

private:
    ByteBuilder out_;
};

// The third flag is the stop byte; when set, the listing ends after its first entry.
SamplerObjectList listProgram(const std::filesystem::path& file, uint8_t stop = 0)
{
    return test::listThroughSubDirs(file, kMachFiveProgramType, { 0, 0, stop });
}

TEST(MachFiveListing, ReferencesLieBelowTheBankFolder)
{
    const zt::TempDir dir;
    const std::filesystem::path bank = dir / "Lib.m5b";
    std::filesystem::create_directories(bank / "Programs");
    std::filesystem::create_directories(bank / "Samples");
    zt::writeFile(bank / "Samples" / "a.wav", std::string(44, 'x'));
    zt::writeFile(dir / "outside.wav", std::string(9, 'x'));
    // The header claims four keygroups but three follow, so the listing also has to cope with the
    // bytes ending early.
    MachFiveProgram p(4);
    const std::vector<int64_t> first = p.withReferences({ "Samples/a.wav", "Samples/missing.wav" });
    p.plain();
    // Of these four only ../outside.wav exists; the others lead out of the bank folder to nothing
    // and must not appear.
    const std::vector<int64_t> last
        = p.withReferences({ "../outside.wav", "../gone.wav", "/nowhere/abs.wav", "../../../etc/x.wav" });
    const std::filesystem::path program = bank / "Programs" / "p.m5p";
    zt::writeFile(program, p.bytes());

    const SamplerObjectList list = listProgram(program);
    ASSERT_EQ(list.size(), 3u) << "references that leave the bank folder are listed only when they exist";
    const struct {
        std::string path;
        int64_t offset;
        int32_t size;
    } expected[] = {
        { (bank / "Samples/a.wav").string(), first[0], 44 },
        { (bank / "Samples/missing.wav").string(), first[1], 0 },
        { bank.string() + "/../outside.wav", last[0], 9 },
    };
    // The missing sample inside the bank is listed with size 0, while the outside file keeps the
    // ".." in its path. Each offset must match the position the builder noted.
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(test::entryText(list[i]->path), expected[i].path) << i;
        EXPECT_EQ(test::entryText(list[i]->name), std::filesystem::path(expected[i].path).filename().string()) << i;
        EXPECT_EQ(list[i]->offset, expected[i].offset) << i;
        EXPECT_EQ(list[i]->size, expected[i].size) << i;
        EXPECT_EQ(list[i]->typeCode, 198) << i;
        EXPECT_EQ(test::entryText(list[i]->reference), program.string()) << i;
        EXPECT_EQ(list[i]->hasContent, 0) << i;
        EXPECT_EQ(list[i]->isContainer, 0) << i;
    }
    EXPECT_EQ(listProgram(program, 1).size(), 1u) << "the stop byte";
}

TEST(MachFiveListing, OutsideABankFolderAndBrokenPrograms)
{
    const zt::TempDir dir;
    MachFiveProgram p(9); // more keygroups than the file holds
    p.withReferences({ "Samples/a.wav" });
    zt::writeFile(dir / "loose.m5p", p.bytes());
    const SamplerObjectList loose = listProgram(dir / "loose.m5p");
    ASSERT_EQ(loose.size(), 1u);
    // No folder above the program is a bank, so only the separator precedes the reference. The
    // entry is listed although no such file exists.
    EXPECT_EQ(test::entryText(loose[0]->path), "/Samples/a.wav") << "an empty bank folder and the separator";

    std::vector<uint8_t> notMulti = p.bytes();
    // Breaks the "mult" mark at the start, which alone makes the listing empty.
    notMulti[0] = 'x';
    zt::writeFile(dir / "other.m5p", notMulti);
    EXPECT_TRUE(listProgram(dir / "other.m5p").empty());
    std::vector<uint8_t> cut = p.bytes();
    // Ten of the text's 13 letters remain. The reference is dropped whole and not listed with a
    // shortened name.
    cut.resize(cut.size() - 3); // the reference's text runs past the end
    zt::writeFile(dir / "cut.m5p", cut);
    EXPECT_TRUE(listProgram(dir / "cut.m5p").empty());
    zt::writeFile(dir / "empty.m5p", std::string());
    EXPECT_TRUE(listProgram(dir / "empty.m5p").empty());
}

} // namespace
} // namespace morvex
