/*
 * Stores instruments inside container files and compares each container byte for byte with the one
 * the engine's MonolithWriter builds from the same tree. The first test goes through CZantrel with
 * the monolith setting on; the second fills a CMonolith by hand. Both pass the first 170 bytes of
 * the container just written to the reference writer as its leading header, so the time stamp held
 * there cannot make the two outputs differ. Header fields are therefore checked separately, at
 * fixed offsets.
 */
#include "sampleimport/writer/monolith_file.h"
#include "sampleimport/writer/patch_file.h"
#include "sampleimport/writer/zantrel_writer.h"

#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/settings_file.h"
#include "sampleimport/support/tests/file_test_helpers.h"
#include "testsupport/test_support.h"

#include "engine/files/byte_order.h"
#include "engine/files/file.h"
#include "engine/files/file_utilities.h"
#include "engine/files/monolith.h"
#include "engine/files/monolith_writer.h"
#include "engine/files/patch_header.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace morvex {
namespace {

using test::u16;

// Neither loader checks bounds, so a test has to ASSERT on the buffer's size before it reads fixed
// offsets.
uint32_t le32(const std::vector<uint8_t>& b, std::size_t o) { return engine_bytes::load32(b.data() + o); }
uint32_t le16(const std::vector<uint8_t>& b, std::size_t o) { return engine_bytes::load16(b.data() + o); }

BPath filePath(const std::filesystem::path& p)
{
    BPath path;
    path.setText(p.string(), BPath::kPosix);
    return path;
}

TEST(MonolithFile, WriteFileWrapsTheInstrumentLikeTheProgramsWriter)
{
    zt::TempDir dir;
    ResetSettingsForTests();
    SetAppPathOverride(u16(dir.path() / "zantrel"));
    zt::writeFile(dir.path() / "morvex.ini", std::string("WriteMonolith=yes\r\n"));
    ResetSettingsForTests();

    // The ini file has to be in place before this constructor runs: writeMonolith is expected to
    // hold the setting as soon as the object exists.
    CZantrel writer;
    ASSERT_EQ(writer.writeMonolith, 1);
    CTextBuffer body;
    body.Append(u"<Body/>\r\n");
    // The three program vectors run in parallel, one entry per program, and lastProgramIndex 0
    // names the single entry pushed here.
    writer.programTexts.push_back(body);
    writer.programNames.push_back(u"x");
    writer.programMidiChannels.push_back(1);
    writer.lastProgramIndex = 0;
    StringVector results;
    const auto out = dir.path() / "out";
    EXPECT_EQ(writer.WriteFile(u16(out), u"x", results), 2);
    // The override is undone before the next ASSERT, because a failed ASSERT leaves the test at
    // once and the override would stay set for later tests.
    SetAppPathOverride(u"");
    ResetSettingsForTests();
    ASSERT_EQ(results, StringVector{u16(out / "x.zqi")});

    const std::vector<uint8_t> b = zt::readFile(out / "x.zqi");
    // 285 is the 170-byte leading header plus 66 for the root directory, 22 for the empty folder
    // and 27 for the patch record; anything beyond that is the patch itself.
    ASSERT_GT(b.size(), 285u);
    EXPECT_EQ(le32(b, 0), 0x7FA89012u);
    EXPECT_EQ(le16(b, 14), 1u);
    EXPECT_EQ(le32(b, 20), 0x4D565843u);
    EXPECT_EQ(le16(b, 30), 7u);
    // The zone and group counts: the program text was set here, not
    // closed from zones, so none were counted.
    EXPECT_EQ(le16(b, 32), 0u);
    EXPECT_EQ(le16(b, 34), 0u);
    EXPECT_EQ(le16(b, 36), 0u);
    EXPECT_EQ(le32(b, 42), 1u);
    EXPECT_EQ(le32(b, 54), 6u);
    // The explicit length 7 keeps the terminating zero in the expected string, so the byte after
    // the name is compared too.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[58]), 7), std::string("Morvex\0", 7));
    EXPECT_EQ(b[66] | b[67] | b[68], 0);
    // Below the checksummed application versions the monolith header keeps 0.
    EXPECT_EQ(le32(b, 162), 0u);
    EXPECT_EQ(le32(b, 170), 0x5E70AC54u);

    // Root directory (22 + "Samples" 24 + "x.zqi" 20), the empty folder's
    // directory (22), the patch record (27), then the plain file.
    const std::vector<uint8_t> plain(b.begin() + 285, b.end());
    ASSERT_GT(plain.size(), 172u);
    EXPECT_EQ(le32(plain, 0), 0x7FA89012u);
    EXPECT_EQ(le16(plain, 14), 1u);
    // The size field counts only what follows the inner header, hence the 170 taken off.
    EXPECT_EQ(le32(plain, 4), plain.size() - 170);
    EXPECT_EQ(le32(plain, 162), BPatchHeader::checksumGen2(plain.data()));
    // 0x78 is the usual first byte of a zlib stream: the compressed document starts directly
    // behind the inner header.
    EXPECT_EQ(plain[170], 0x78);

    // The program finds the patch the way it loads one: the first patch
    // entry of the root directory at 170, then its record.
    EXPECT_TRUE(headerWord42IsOne(filePath(out / "x.zqi")));
    BFile container;
    ASSERT_EQ(container.open(filePath(out / "x.zqi"), false, false), BFile::kOk);
    BMonolith::MonolithBase locator;
    std::string name;
    // The offset is carried through both calls. By the layout above, the record starts at 170 + 66
    // + 22 = 258, and reading its 27 bytes must leave the offset at 285.
    uint32_t offset = 170;
    ASSERT_TRUE(locator.firstEntryOfKind(container, 3, name, offset));
    EXPECT_EQ(name, "x.zqi");
    ASSERT_TRUE(locator.readRecordAt(container, offset, 3));
    EXPECT_EQ(offset, 285u);

    // The program's own monolith writer, given the same tree and leading
    // header, writes the same bytes.
    zt::writeFile(dir.path() / "plain.zqi", plain);
    // The patch given to the reference was cut out of the container itself, so equality proves the
    // wrapping around it and says nothing about the patch's contents.
    MonolithWriter reference;
    MonolithWriter::FolderNode samples;
    samples.name = "Samples";
    reference.root.folders.push_back(samples);
    MonolithWriter::FileNode patch;
    patch.kind = 3;
    patch.name = "x.zqi";
    patch.source = filePath(dir.path() / "plain.zqi");
    patch.itemByte = 1;
    reference.root.files.push_back(patch);
    ASSERT_EQ(reference.write(filePath(dir.path() / "expected.zqi"), b.data(), 170), MonolithWriter::Result::kOk);
    EXPECT_EQ(zt::readFile(dir.path() / "expected.zqi"), b);

    // With an error code the iterator's constructor does not throw on a missing folder; the count
    // stays 0 and the check below fails instead.
    std::error_code ec;
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(out, ec)) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1u) << "no plain file or temporary remains";
}

TEST(MonolithFile, KindsAndRecords)
{
    zt::TempDir dir;
    CMonolith monolith;
    // Kinds 8 and 0 are refused and must leave no entry behind, since the reference tree below
    // holds just the two accepted files.
    EXPECT_EQ(monolith.AddFile(monolith.Root(), u"bad", 8, 0, {}), CMonolith::kBadKind);
    EXPECT_EQ(monolith.AddFile(monolith.Root(), u"bad", 0, 0, {}), CMonolith::kBadKind);
    ASSERT_EQ(monolith.AddFile(monolith.Root(), u"s.wav", 2, 5, {1, 2, 3}), CMonolith::kOk);
    ASSERT_EQ(monolith.AddFile(monolith.Root(), u"t.txt", 7, 0, {9}), CMonolith::kOk);
    uint8_t header[170];
    ASSERT_EQ(InitPatchHeader(header, 1), 0);
    ASSERT_EQ(monolith.Write(u16(dir.path() / "m.bin"), header), CMonolith::kOk);
    const std::vector<uint8_t> b = zt::readFile(dir.path() / "m.bin");

    zt::writeFile(dir.path() / "s.wav", std::vector<uint8_t>{1, 2, 3});
    zt::writeFile(dir.path() / "t.txt", std::vector<uint8_t>{9});
    MonolithWriter reference;
    MonolithWriter::FileNode sample;
    sample.kind = 2;
    sample.name = "s.wav";
    sample.source = filePath(dir.path() / "s.wav");
    sample.itemByte = 2;
    sample.extraWord = 5;
    MonolithWriter::FileNode text;
    // Kind 7 of CMonolith corresponds to kind 4 here, while kind 2 keeps its number and its fourth
    // argument, 5, becomes extraWord.
    text.kind = 4;
    text.name = "t.txt";
    text.source = filePath(dir.path() / "t.txt");
    reference.root.files = {sample, text};
    ASSERT_EQ(reference.write(filePath(dir.path() / "r.bin"), b.data(), 170), MonolithWriter::Result::kOk);
    EXPECT_EQ(zt::readFile(dir.path() / "r.bin"), b);

    // Byte 10 is the first of the four marker bytes, and XOR with 0xFF changes it whatever it
    // held.
    header[10] ^= 0xFF;
    EXPECT_EQ(monolith.Write(u16(dir.path() / "n.bin"), header), CMonolith::kWrongMarker);
}

} // namespace
} // namespace morvex
