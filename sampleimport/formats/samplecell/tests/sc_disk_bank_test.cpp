// SampleCell banks and instruments gathered from HFS volumes made by
// hfsutils: the image's layout, samples found anywhere on the volume,
// placeholders, and a cancel at a progress report.

#include "sampleimport/formats/hfs/hfs_volume.h"
#include "sampleimport/formats/hfs/tests/hfs_images.h"
#include "sampleimport/formats/samplecell/sc_bank.h"
#include "sampleimport/formats/samplecell/sc_disk_bank.h"
#include "sampleimport/formats/samplecell/tests/samplecell_builder.h"
#include "sampleimport/samples/sampler_index.h"
#include "sampleimport/samples/sound_designer.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/tests/file_test_helpers.h"
#include "sampleimport/support/tests/scripted_presenter.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <tuple>
#include <string>
#include <vector>

namespace morvex::test {
namespace {

namespace abi = super_private_interface_to_sample_import_lib;

// Builds small HFS volumes, gathers a bank, an instrument or a sample from them into one image and
// compares that image byte by byte. The fixture's make writes the volume, locate finds a file's
// first sector the way the listing does, and gather passes that sector to GetSCDiskBank. Appended
// files sit behind a dfID chunk, so the tests either compute the next offset by hand or ask
// FindSCEmbeddedFile for it. Progress keeps its counters in statics, which SetUp resets before
// each test, and the Sound Designer converters are swapped in and restored around a gather.
std::vector<uint8_t> aiff(size_t dataBytes, int seed)
{
    ByteBuilder b;
    b.ascii("FORM");
    // The form length counts the "AIFF" mark (4), the SSND header (8) and the data, but not its
    // own 8 bytes. With 600 data bytes it is 612 and the whole file is 620.
    b.u32(static_cast<uint32_t>(4 + 8 + dataBytes));
    b.ascii("AIFF");
    b.ascii("SSND");
    b.u32(static_cast<uint32_t>(dataBytes));
    const std::vector<uint8_t> data = hfsPattern(dataBytes, seed);
    b.bytes.insert(b.bytes.end(), data.begin(), data.end());
    return b.bytes;
}

// Stands in for the host's progress callback, a plain function pointer that can't carry state. The
// counters therefore live in function-local statics shared by all tests.
struct Progress {
    static int& cancelAt()
    {
        static int at = -1;
        return at;
    }
    static int& calls()
    {
        static int n = 0;
        return n;
    }
    static int32_t callback(abi::CProgressInfo* slots, int32_t, int32_t, void*)
    {
        // Compares the count before raising it, so cancelAt is zero-based: 1 asks for a cancel at
        // the second report, and -1 never matches.
        if (calls()++ == cancelAt())
            slots[0].cancel = 1;
        return 0;
    }
};

class SampleCellDiskBank : public ::testing::Test {
protected:
    // The options and the progress slot hold raw pointers into install_ and text_, so neither may
    // be reassigned or resized after this. The capacity given in link_ has to equal the size of
    // text_.
    void SetUp() override
    {
        install_ = u16(folder_.path() / "install");
        options_.installFolder = install_.data();
        text_.assign(256, 0);
        slot_.text = text_.data();
        slot_.active = 1;
        link_.slotCount = 1;
        link_.textCapacity = 256;
        link_.progressCallback = &Progress::callback;
        Progress::calls() = 0;
        Progress::cancelAt() = -1;
    }
    std::u16string device() const { return u"{" + u16(folder_.path() / "vol.img") + u"}"; }
    void make(const std::vector<HfsStep>& steps)
    {
        // ASSERT_EQ can be used here because the helper returns void. A failure leaves just the
        // helper, not the test that called it.
        ASSERT_EQ(makeHfsImage(folder_.path() / "vol.img", 1600, "Library", steps), "");
    }
    // The first sector of a file's data fork, found as the listing finds it.
    int32_t locate(const std::u16string& name, const std::u16string& type)
    {
        int32_t start = 0;
        int32_t blockSectors = 0;
        // Indexing has to come first: it fills the start and the block size that the lookup below
        // needs.
        const std::u16string volume = IndexHFSVolume(device(), start, blockSectors, options_);
        HFSIndexLists lists;
        std::u16string t = type;
        int32_t length = 0;
        int32_t resource = 0;
        return FindFileIDLoc2(device(), u"", u"", volume, start, blockSectors, name, t, 0, length, resource, lists,
            options_);
    }
    int32_t gather(const std::u16string& path, const std::u16string& type, ByteArray& image)
    {
        abi::CProgressInfo* slots = &slot_;
        return GetSCDiskBank(nullptr, device(), image, path, locate(GetFileNamePart(path), type), options_, link_,
            slots, nullptr);
    }

    zt::TempDir folder_;
    std::u16string install_;
    abi::CImportOptions options_ {};
    std::vector<char16_t> text_;
    abi::CProgressInfo slot_ {};
    ProgressLink link_;
};

std::string bytesAt(const ByteArray& image, int64_t at, int64_t count)
{
    return std::string(image.data() + at, image.data() + at + count);
}

std::vector<uint8_t> vectorOf(const ByteArray& image, int64_t at, int64_t count)
{
    return std::vector<uint8_t>(image.data() + at, image.data() + at + count);
}

std::vector<HfsStep> join(std::initializer_list<std::vector<HfsStep>> parts)
{
    std::vector<HfsStep> all;
    for (const std::vector<HfsStep>& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST_F(SampleCellDiskBank, SingleInstrumentIsWrappedWithItsSamples)
{
    const std::vector<uint8_t> bass = sc2Instrument("SCin",
        { { "Bass C2", 0, "AIFF" }, { "Missing", 0, "AIFF" }, { "Bass E2", 0, "WAVE" }, { "Old", 0, "SFIL" } });
    const std::vector<uint8_t> c2 = aiff(1000, 1);
    std::vector<uint8_t> c2OnDisk = c2;
    // With 1000 data bytes the form is 1020 bytes long and the fork 1320. The 0xEE filler would
    // show up in the image if the fork's length were used.
    c2OnDisk.resize(c2.size() + 300, 0xEE); // the fork is longer than the form says
    const std::vector<uint8_t> e2 = hfsPattern(777, 2);
    make(join({ { hfsFolder(":Inst"), hfsFolder(":Samples") }, hfsFile(":Inst:Bass", bass, "SCin"),
        hfsFile(":Samples:Bass C2", c2OnDisk, "AIFF"), hfsFile(":Samples:Bass E2", e2, "WAVE"),
        hfsFile(":Samples:Old", hfsPattern(2000, 3), "SFIL") }));

    // The session start installs the real conversions: none here.
    const SoundDesignerConverters installed = SetSoundDesignerConverters({});
    ByteArray image;
    const int32_t gathered = gather(u"Library:Inst:Bass", u"SCin", image);
    SetSoundDesignerConverters(installed);
    ASSERT_EQ(gathered, 2);
    EXPECT_EQ(bytesAt(image, 0, 5), std::string("Bass\0", 5));
    EXPECT_EQ(bytesAt(image, 512, 12), std::string("FORM\0\0\0\xbcMixD", 12));
    EXPECT_EQ(image.data()[592], 4);
    EXPECT_EQ(bytesAt(image, 593, 4), "Bass");
    EXPECT_EQ(bytesAt(image, 624, 4), "SCin");
    // The chunk's body is 5 + 4 + 5 = 14 bytes for type, id and name, 22 with the header, so the
    // instrument starts at 708 + 22 = 730.
    EXPECT_EQ(bytesAt(image, 708, 22), std::string("dfID\0\0\0\x0e\x04SCin\x03-78\x04" "Bass", 22));
    EXPECT_EQ(vectorOf(image, 730, static_cast<int64_t>(bass.size())), bass);

    // From here "at" runs along the image: each step adds a chunk's 15 fixed bytes, its id digits
    // and its name, then the file. "Bass C2" with id 0 takes 15 + 1 + 7 = 23. The chunk keeps the
    // id 0 of the instrument's list, although the file was found in the Samples folder.
    int64_t at = 730 + static_cast<int64_t>(bass.size());
    // The AIFF sample is cut to its form's length.
    EXPECT_EQ(FindSCEmbeddedFile(image, u"AIFF", 0, u"Bass C2"), at + 15 + 1 + 7);
    at += 15 + 1 + 7;
    EXPECT_EQ(vectorOf(image, at, static_cast<int64_t>(c2.size())), c2);
    at += static_cast<int64_t>(c2.size());
    // A sample that is not there is the placeholder.
    EXPECT_EQ(FindSCEmbeddedFile(image, u"AIFF", 0, u"Missing"), at + 15 + 1 + 7);
    at += 15 + 1 + 7;
    // The placeholder is a form of length zero, 8 bytes in all, so a reader still finds a chunk
    // where the sample would be.
    EXPECT_EQ(bytesAt(image, at, 8), std::string("FORM\0\0\0\0", 8));
    at += 8;
    // Not an IFF file: kept at the catalog's length.
    EXPECT_EQ(FindSCEmbeddedFile(image, u"WAVE", 0, u"Bass E2"), at + 15 + 1 + 7);
    at += 15 + 1 + 7;
    EXPECT_EQ(vectorOf(image, at, 777), e2);
    at += 777;
    // Sound Designer I without a conversion installed: the placeholder.
    EXPECT_EQ(FindSCEmbeddedFile(image, u"SFIL", 0, u"Old"), at + 15 + 1 + 3);
    // The exact size proves that nothing follows the last placeholder.
    EXPECT_EQ(image.size(), uint64_t(at + 15 + 1 + 3 + 8));
}

int32_t fakeSoundDesigner(const std::u16string& path, const ByteArray& bytes, ByteArray& output, int32_t type)
{
    // Accepts a sample handed over in memory, with no path, and at least 2000 bytes long, which is
    // just what the "Voice" file has. A cut or missing source would be refused with 1 and fail the
    // test.
    if (!path.empty() || type != kAiffFileType || bytes.size() < 2000)
        return 1;
    output.Allocate(20);
    // A form of length 12, made of "AIFF" and an SSND header without data: 20 bytes in all. The
    // literal is split because "A" would otherwise be read as part of the hex escape.
    output.CopyMem(0, reinterpret_cast<const unsigned char*>("FORM\0\0\0\x0c" "AIFFSSND\0\0\0\0"), 20);
    return 2;
}

TEST_F(SampleCellDiskBank, BankGathersEachInstrumentAndItsSamples)
{
    const std::vector<uint8_t> shared = aiff(600, 4);
    make(join({ hfsFile(":My Bank", scBank({ { "Keys", 0, "SCin" }, { "Pad", 2, "SCin" } }), "SCin"),
        hfsFile(":Keys", sc2Instrument("SCin", { { "Shared", 0, "AIFF" } }), "SCin"),
        hfsFile(":Pad", sc2Instrument("SCsi", { { "Shared", 0, "AIFF" }, { "Voice", 0, "SFIL" } }), "SCsi"),
        hfsFile(":Shared", shared, "AIFF"), hfsFile(":Voice", hfsPattern(2000, 5), "SFIL") }));

    const SoundDesignerConverters previous = SetSoundDesignerConverters({ fakeSoundDesigner, nullptr });
    ByteArray image;
    const int32_t result = gather(u"Library:My Bank", u"SCin", image);
    SetSoundDesignerConverters(previous);
    ASSERT_EQ(result, 2);
    EXPECT_EQ(bytesAt(image, 0, 8), std::string("My Bank\0", 8));
    EXPECT_EQ(bytesAt(image, 520, 4), "MixD");
    // "Pad" is stored as "SCsi" in the root folder (id 2): found under that
    // type.
    const int64_t keys = FindSCEmbeddedFile(image, u"SCin", 0, u"Keys");
    const int64_t pad = FindSCEmbeddedFile(image, u"SCsi", 2, u"Pad");
    ASSERT_GT(keys, 0);
    ASSERT_GT(pad, keys);
    // The shared sample is appended behind each instrument.
    const std::string all(image.data(), image.data() + image.size());
    const std::string sharedChunk = std::string("dfID\0\0\0\x0e\x04" "AIFF\x01" "0\x06Shared", 22);
    const size_t first = all.find(sharedChunk);
    ASSERT_NE(first, std::string::npos);
    // The first copy lies before "Pad" and so belongs to "Keys". The second search starts one byte
    // later, so that it can't find the same copy again.
    EXPECT_LT(first, size_t(pad));
    EXPECT_NE(all.find(sharedChunk, first + 1), std::string::npos);
    EXPECT_EQ(vectorOf(image, int64_t(first) + 22, 600 + 20), shared);
    // The converted Sound Designer sample is typed "AIFF".
    EXPECT_GT(FindSCEmbeddedFile(image, u"AIFF", 0, u"Voice"), pad);
}

TEST_F(SampleCellDiskBank, AiffObjectsEmptyBanksAndCancels)
{
    const std::vector<uint8_t> take = aiff(100, 6);
    make(join({ hfsFile(":Take", take, "AIFF"), hfsFile(":Empty", scBank({}), "SCin"),
        hfsFile(":Lost", scBank({ { "Nowhere", 0, "SCin" } }), "SCin"),
        hfsFile(":Drums", sc2Instrument("SCin", { { "Take", 0, "AIFF" }, { "Take", 0, "AIFF" } }), "SCin") }));

    ByteArray image;
    EXPECT_EQ(gather(u"Library:Take", u"AIFF", image), 2);
    // A sample opened by itself is returned as the plain file, with no name block, bank form or
    // dfID chunk around it.
    EXPECT_EQ(vectorOf(image, 0, static_cast<int64_t>(image.size())), std::vector<uint8_t>(take.begin(), take.end()));

    // FILP counts no instrument: still the header and 2.
    ASSERT_EQ(gather(u"Library:Empty", u"SCin", image), 2);
    EXPECT_EQ(bytesAt(image, 0, 6), std::string("Empty\0", 6));
    EXPECT_EQ(bytesAt(image, 520, 4), "MixD");

    // An instrument that is not on the volume ends the run.
    EXPECT_EQ(gather(u"Library:Lost", u"SCin", image), 1);
    // When the run ends early the image still begins with the bank's own form: the 512-byte name
    // block has not been put in front.
    EXPECT_EQ(bytesAt(image, 0, 4), "FORM");

    // A cancel at the second sample, confirmed: 1.
    ScriptedPresenter presenter;
    presenter.answers = { MessageAnswer::yes };
    // "Drums" lists the same sample twice, giving two reports, and index 1 is the second of them.
    // The counter still stands at zero here, since the runs above made no report.
    Progress::cancelAt() = 1;
    EXPECT_EQ(gather(u"Library:Drums", u"SCin", image), 1);
    ASSERT_EQ(presenter.messages.size(), 1u);
    EXPECT_EQ(Progress::calls(), 2);
    // Not confirmed: the run goes on.
    presenter.answers = { MessageAnswer::no };
    // The count must go back to zero, or the second run would pass the cancel index without
    // meeting it and no question would be asked.
    Progress::calls() = 0;
    EXPECT_EQ(gather(u"Library:Drums", u"SCin", image), 2);
    EXPECT_EQ(Progress::calls(), 2);
}

// A catalog node of file records (name, first data block, data length),
// written by hand into a sector of the image.
void writeLeafNode(std::vector<uint8_t>& image, size_t sector,
                   const std::vector<std::tuple<std::string, uint16_t, uint32_t>>& files)
{
    // Grows the image when the sector lies behind its end and never shrinks it. The node pointer
    // is taken afterwards because resizing may move the bytes.
    image.resize(std::max(image.size(), (sector + 1) * 512), 0);
    uint8_t* node = image.data() + sector * 512;
    std::fill(node, node + 512, 0);
    // 0xFF marks a leaf node in an HFS B-tree, and byte 11 is the low half of its record count.
    // The records start behind the 14-byte node descriptor.
    node[8] = 0xFF;
    node[11] = static_cast<uint8_t>(files.size());
    size_t r = 14;
    for (size_t i = 0; i < files.size(); ++i) {
        const auto& [name, block, length] = files[i];
        // The key length leaves out its own byte: one reserved byte, four for the parent folder,
        // one for the name's length, and the name.
        node[r] = static_cast<uint8_t>(6 + name.size());
        node[r + 5] = 2; // the root folder
        node[r + 6] = static_cast<uint8_t>(name.size());
        std::copy(name.begin(), name.end(), node + r + 7);
        // The record's data starts at an even offset behind the key. "Gap" has a key of 10 bytes
        // and its data follows at once, while "Keys" has 11 and gets one byte of padding.
        const size_t d = r + 2 + 2 * ((6 + name.size()) / 2);
        // Type 2 is a file record, 102 bytes long. It holds the file type at 4, the length of the
        // data fork at 26 and the fork's first allocation block at 74, all high byte first.
        node[d] = 2;
        std::copy_n("SCin", 4, node + d + 4);
        for (int b = 0; b < 4; ++b)
            node[d + 26 + b] = static_cast<uint8_t>(length >> (24 - 8 * b));
        node[d + 74] = static_cast<uint8_t>(block >> 8);
        node[d + 75] = static_cast<uint8_t>(block);
        // Record offsets are stored from the end of the node backwards: the first at 510, the
        // second at 508. Three records with these names end at byte 356, well before the offsets.
        node[510 - 2 * i] = static_cast<uint8_t>(r >> 8);
        node[511 - 2 * i] = static_cast<uint8_t>(r);
        r = d + 102;
    }
}

// The locator answering 1 for one instrument: only that one is left out.
TEST_F(SampleCellDiskBank, InstrumentAtBlockOneIsLeftOut)
{
    const std::vector<uint8_t> keys = sc2Instrument("SCin", { { "Shared", 2, "AIFF" } });
    const std::vector<uint8_t> shared = aiff(300, 7);
    ASSERT_EQ(makeHfsImage(folder_.path() / "vol.img", 800, "Library",
                  join({ hfsFile(":My Bank", scBank({ { "Gap", 2, "SCin" }, { "Keys", 2, "SCin" } }), "SCin"),
                      hfsFile(":Keys", keys, "SCin"), hfsFile(":Shared", shared, "AIFF") })),
        "");
    // The sectors are looked up while the volume is still intact; once its header is changed, the
    // catalog can no longer be used to find them.
    const int32_t bank = locate(u"My Bank", u"SCin");
    const int32_t keysAt = locate(u"Keys", u"SCin");
    const int32_t sharedAt = locate(u"Shared", u"AIFF");
    ASSERT_GT(bank, 0);
    // The allocation area moved to sector 1 (one-sector blocks), and a node
    // whose "Gap" starts at block 0: the locator answers 1 for it.
    std::vector<uint8_t> image = zt::readFile(folder_.path() / "vol.img");
    // The volume header lies at byte 1024 and holds the allocation block size at 20. It must be
    // one sector, or the step from sector to block number below would need a division.
    ASSERT_EQ(((image[1024 + 20] << 24) | (image[1024 + 21] << 16) | (image[1024 + 22] << 8) | image[1024 + 23]), 512);
    image[1024 + 28] = 0;
    // Allocation blocks now start at sector 1, so a file's sector is its block number plus 1.
    // Block 0 gives sector 1 for "Gap", and for the real files sectorAt - 1 leads back to the
    // sector found before.
    image[1024 + 29] = 1;
    // The first sector behind the volume's end, so the new node overwrites nothing.
    const size_t node = image.size() / 512;
    writeLeafNode(image, node,
        { { "Gap", 0, 100 }, { "Keys", static_cast<uint16_t>(keysAt - 1), static_cast<uint32_t>(keys.size()) },
            { "Shared", static_cast<uint16_t>(sharedAt - 1), static_cast<uint32_t>(shared.size()) } });
    zt::writeFile(folder_.path() / "vol.img", image);
    const std::u16string at = Utf8ToWide(std::to_string(node));
    // Each index entry names a type, the parent folder 2, the name in upper case and the sector of
    // the node to read, which sends the lookups to the handmade node.
    SaveRodaZizevIndex(u"Library",
        u"SCin|\\|2|GAP||" + at + u"|||SCin|\\|2|KEYS||" + at + u"|||AIFF|\\|2|SHARED||" + at,
        kMacintoshIndexKind, options_);

    ByteArray gathered;
    abi::CProgressInfo* slots = &slot_;
    // Called directly with the sector found earlier, because gather would look up "My Bank" again
    // and neither the new index nor the new node lists it.
    ASSERT_EQ(GetSCDiskBank(nullptr, device(), gathered, u"Library:My Bank", bank, options_, link_, slots, nullptr),
        2);
    EXPECT_EQ(FindSCEmbeddedFile(gathered, u"SCin", 2, u"Gap"), -1);
    const int64_t keysForm = FindSCEmbeddedFile(gathered, u"SCin", 2, u"Keys");
    ASSERT_GT(keysForm, 0);
    EXPECT_EQ(vectorOf(gathered, keysForm, static_cast<int64_t>(keys.size())), keys);
    // Keys keeps its own sample list.
    const int64_t sample = FindSCEmbeddedFile(gathered, u"AIFF", 2, u"Shared");
    ASSERT_GT(sample, keysForm);
    EXPECT_EQ(vectorOf(gathered, sample, static_cast<int64_t>(shared.size())), shared);
}

} // namespace
} // namespace morvex::test
