// The HALion program listing through SubDirs, over programs laid out here:
// sample chunks with narrow and wide text starts, part chunks that spend
// the chunk budget, and the entry kinds handed back.

#include "sampleimport/formats/halion/halion_listing.h"
#include "sampleimport/formats/samplecell/sc_bytes.h"
#include "sampleimport/support/tests/listing_test_support.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvex {
namespace {

using samplecell::ByteBuilder;

// A program file: the header, zeros to the first listed chunk, then the
// chunks added.
class HALionListingProgram {
public:
    // The fields written here take 24 bytes and the zeros fill up to 2108, where the listing
    // starts to look for chunks. Another kind makes a file that is refused.
    explicit HALionListingProgram(const char* kind = "VsSr")
    {
        out_.ascii("CcnK");
        out_.u32(0);
        out_.ascii("FPCh");
        out_.u32(1);
        out_.ascii(kind);
        out_.u32(0);
        out_.zeros(2108 - out_.size());
    }
    // Writes 24 bytes: tag, length, and the 16 bytes that the length counts. The two values land
    // at offsets 16 and 20 of the chunk. The returned offset can serve as the position of a chunk
    // entry.
    int64_t part(uint32_t first, uint32_t second)
    {
        const int64_t at = out_.size();
        out_.ascii("HaPa");
        out_.u32(16);
        out_.zeros(8);
        out_.u32(first);
        out_.u32(second);
        return at;
    }
    // The path starts 16 bytes into the chunk, or 86 bytes in when wide, since the marker byte and
    // its 69 zeros add 70. Path and name each end with a zero byte.
    int64_t sample(const std::string& path, const std::string& name, bool wide = false)
    {
        const int64_t at = out_.size();
        out_.ascii("HaSm");
        out_.u32(0);
        out_.zeros(8);
        if (wide) {
            out_.u8(250);
            out_.zeros(69);
        }
        out_.ascii(path.c_str());
        out_.u8(0);
        out_.ascii(name.c_str());
        out_.u8(0);
        out_.zeros(40);
        // The length is known once the texts are written, so it is filled in last, without the 8
        // bytes of tag and length. For "a.wav" and "A" the chunk has 16 + 6 + 2 + 40 = 64 bytes
        // and the length is 56.
        out_.put32(at + 4, static_cast<uint32_t>(out_.size() - at - 8));
        return at;
    }
    // Zero length, so the chunk is just its 8 header bytes; the listing must stop at the tag, not
    // at a bad length.
    void other() { out_.ascii("Xxxx"); out_.u32(0); }
    std::vector<uint8_t> bytes() const { return out_.bytes; }

private:
    ByteBuilder out_;
};

// For a chunk entry, size carries the budget and offset the position of the part chunk; for a
// sample entry, offset is the position of the sample chunk. A program listing leaves both at 0.
SamplerObjectList listHALion(const std::filesystem::path& file, int32_t type, int32_t offset = 0, int32_t size = 0,
                             uint8_t stop = 0)
{
    return test::listThroughSubDirs(file, type, { offset, size, stop });
}

std::vector<std::string> names(const SamplerObjectList& list)
{
    std::vector<std::string> out;
    for (const SamplerObjectPtr& e : list)
        out.push_back(test::entryText(e->name));
    return out;
}

// Names are trimmed before they are compared, so " A\t" and "A" count as one. The name alone
// decides: the second "A" is dropped although its path differs. An empty name is replaced by the
// file name, here "c.wav".
TEST(HALionListing, AProgramListsEachSampleNameOnce)
{
    const zt::TempDir dir;
    HALionListingProgram p;
    const int64_t a = p.sample("C:\\S\\a.wav", " A\t");
    p.sample("C:\\S\\a.wav", "A");       // the same sample again
    p.sample("C:\\Other\\b.wav", "A");   // another path, the same name
    const int64_t c = p.sample("C:\\S\\c.wav", "");
    const int64_t d = p.sample("C:\\S\\d.aif", "D", true);
    p.other();
    p.sample("C:\\S\\after.wav", "After"); // behind an unknown tag
    zt::writeFile(dir / "p.fxp", p.bytes());

    const SamplerObjectList list = listHALion(dir / "p.fxp", kHALionProgramType);
    EXPECT_EQ(names(list), (std::vector<std::string> { "A", "c.wav", "D" }));
    ASSERT_EQ(list.size(), 3u);
    // The offsets are those of the first chunk with each name, so the entry for "A" must point at
    // a and not at its repeats.
    const int64_t offsets[] = { a, c, d };
    const char* paths[] = { "C:\\S\\a.wav", "C:\\S\\c.wav", "C:\\S\\d.aif" };
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i]->offset, offsets[i]) << i;
        EXPECT_EQ(test::entryText(list[i]->path), paths[i]) << i;
        EXPECT_EQ(test::entryText(list[i]->reference), (dir / "p.fxp").string()) << i;
        EXPECT_EQ(list[i]->hasContent, 0) << i;
        EXPECT_EQ(list[i]->isContainer, 0) << i;
        EXPECT_EQ(list[i]->size, 0) << i;
    }
    // With the stop byte set, the listing ends after its first entry.
    EXPECT_EQ(listHALion(dir / "p.fxp", kHALionProgramType, 0, 0, 1).size(), 1u) << "the stop byte";
}

// The part with first value 1 costs one unit and each listed sample costs another. A budget of 3
// drops to 2 at that part and then pays for "A" and "B"; a budget of 1 is used up before the first
// sample. With 9 the chunks run out before the budget does.
TEST(HALionListing, APartChunkListsWithinItsBudget)
{
    const zt::TempDir dir;
    HALionListingProgram p;
    const int64_t start = p.part(0, 0);
    p.part(1, 0); // lowers the budget and opens one inner part
    p.part(0, 0); // the inner part: the budget stays
    p.sample("a.wav", "A");
    p.sample("b.wav", "B");
    p.sample("c.wav", "C");
    zt::writeFile(dir / "p.fxp", p.bytes());
    const struct {
        int32_t budget;
        std::vector<std::string> names;
    } cases[] = { { 1, {} }, { 2, { "A" } }, { 3, { "A", "B" } }, { 9, { "A", "B", "C" } } };
    for (const auto& c : cases)
        EXPECT_EQ(names(listHALion(dir / "p.fxp", kHALionChunkEntry, int32_t(start), c.budget)), c.names)
            << c.budget;
}

// The second chunk is the one asked for, so a listing that ignored the offset would return "A".
// Being wide, it also checks the later text start. Unlike the entries of a program listing, this
// one has both hasContent and isContainer set.
TEST(HALionListing, ASampleEntryListsItsOneSample)
{
    const zt::TempDir dir;
    HALionListingProgram p;
    p.sample("C:\\S\\a.wav", "A");
    const int64_t b = p.sample("C:\\S\\b.wav", "B", true);
    zt::writeFile(dir / "p.fxp", p.bytes());
    const SamplerObjectList list = listHALion(dir / "p.fxp", kHALionSampleEntry, int32_t(b));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(test::entryText(list[0]->name), "B");
    EXPECT_EQ(test::entryText(list[0]->path), "C:\\S\\b.wav");
    EXPECT_EQ(list[0]->offset, b);
    EXPECT_EQ(list[0]->typeCode, 198);
    EXPECT_EQ(list[0]->hasContent, 1);
    EXPECT_EQ(list[0]->isContainer, 1);
}

TEST(HALionListing, FilesThatAreNotProgramsListNothing)
{
    const zt::TempDir dir;
    HALionListingProgram wrongKind("Abcd");
    wrongKind.sample("a.wav", "A");
    zt::writeFile(dir / "kind.fxp", wrongKind.bytes());
    HALionListingProgram shortFile;
    std::vector<uint8_t> bytes = shortFile.bytes();
    // One byte below 2,000, the same limit the converter test checks.
    bytes.resize(1999);
    zt::writeFile(dir / "short.fxp", bytes);
    HALionListingProgram cut;
    cut.sample("C:\\a-path-without-its-end.wav", "A");
    bytes = cut.bytes();
    // The chunk starts at 2108 and its path 16 bytes later, so 30 bytes leave 14 characters of the
    // path. The chunk's length still claims the full chunk, yet the sample is listed with the text
    // that is there.
    bytes.resize(2108 + 30); // the path runs to the end of the file
    zt::writeFile(dir / "cut.fxp", bytes);

    EXPECT_TRUE(listHALion(dir / "kind.fxp", kHALionProgramType).empty());
    EXPECT_TRUE(listHALion(dir / "short.fxp", kHALionProgramType).empty());
    EXPECT_TRUE(listHALion(dir / "missing.fxp", kHALionProgramType).empty());
    const SamplerObjectList list = listHALion(dir / "cut.fxp", kHALionProgramType);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(test::entryText(list[0]->path), "C:\\a-path-with") << "the text ends with the file";
    // A sample entry gives one object even for a position before the file; the texts are what
    // stays empty.
    const SamplerObjectList outside = listHALion(dir / "cut.fxp", kHALionSampleEntry, -5);
    ASSERT_EQ(outside.size(), 1u);
    EXPECT_EQ(test::entryText(outside[0]->path), "") << "a chunk position outside the file reads no texts";
}

} // namespace
} // namespace morvex
