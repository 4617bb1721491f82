/*
 * Checks the lookup rules for sample names and file types with tables of cases, and the SoundFont
 * code with banks built in memory. textChunk nests RIFF chunks into a whole file for the loader,
 * whose image and two positions are then compared with offsets worked out by hand. shdr builds
 * only the sample headers, and partnerOf asks CombineStereo about one record at a time. The list
 * of used records is carried from one such question to the next, so the records must be asked in
 * order.
 */
#include "sampleimport/samples/sample_utilities.h"
#include "sampleimport/samples/stereo_pairing.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/code_page.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace morvex {
namespace {

TEST(SampleUtilities, NameLengthsAndContainerTypes)
{
    struct Case {
        int32_t fileType;
        int32_t options;
        int32_t mode;
        int32_t expected;
    };
    // The same file type can give different lengths: type 198 gives 16 for format code 8, and with
    // code 0 it gives 0 in mode 0 but 27 in mode 1.
    const Case cases[] = {
        { 206, 6, 0, 20 },  // the ".sf2" row comes before format code 6
        { 198, 8, 0, 16 },  { 198, 0, 0, 0 },   { 198, 0, 1, 27 }, { 303, 4, 1, 32 },
        { 198, 0x104, 0, 20 }, // only the low byte is the format code
        { 207, 0, 0, 12 },  { 201, 0, 0, 12 },  { 217, 0, 0, 16 }, { 210, 0, 0, 16 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(MaxSampleNameLength(c.fileType, c.options, c.mode), c.expected) << c.fileType << "/" << c.options;
    for (const int32_t type : { 258, 206, 212, 213, 214, 241, 245 })
        EXPECT_TRUE(IsContainerSampleType(type)) << type;
    for (const int32_t type : { 198, 199, 271 })
        EXPECT_FALSE(IsContainerSampleType(type)) << type;
    EXPECT_EQ(DefaultFileCheckFlags(198), 128);
}

TEST(SampleUtilities, StereoPairNames)
{
    struct Case {
        const char16_t* a;
        const char16_t* b;
        bool caseSensitive;
        bool expected;
    };
    // The names must agree apart from a final L and R, in either order. Two equal sides are no
    // pair, bare "L" and "R" are one, and an empty name never matches here.
    const Case cases[] = {
        { u"Piano-L", u"Piano-R", false, true }, { u"PIANO-r", u"piano-L", false, true },
        { u"PIANO-r", u"piano-L", true, false }, { u"Piano-L", u"Piano-L", false, false },
        { u"L", u"R", false, true },             { u"Piano L", u"Piano R", true, true },
        { u"Piano-L", u"Organ-R", false, false }, { u"", u"R", false, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsStereoPair(c.a, c.b, c.caseSensitive), c.expected)
            << WideToUtf8(c.a) << " / " << WideToUtf8(c.b) << " " << c.caseSensitive;
}

// Builds one RIFF chunk: tag, 32-bit size, data, and a zero byte after data of odd length. The
// size leaves out that pad byte. It is copied in the machine's byte order, which is RIFF's on a
// little-endian host.
std::string textChunk(const std::string& tag, const std::string& data)
{
    std::string size(4, '\0');
    const uint32_t n = static_cast<uint32_t>(data.size());
    std::memcpy(size.data(), &n, 4);
    return tag + size + data + (data.size() % 2 ? std::string(1, '\0') : std::string());
}

TEST(SampleUtilities, LoadFileSoundFontLeavesOutTheSampleData)
{
    zt::TempDir dir;
    // RIFF header (12), an INFO list of 28 bytes: "sdta" starts at 40.
    const std::string info = textChunk("LIST", "INFO" + textChunk("INAM", "Bank 1.0"));
    // 8 for the list header, 4 for "INFO", 8 for the INAM header and 8 for the text; the offsets
    // 40 and 60 below rest on this sum.
    ASSERT_EQ(info.size(), 28u);
    const std::string sdta = textChunk("LIST", "sdta" + textChunk("smpl", std::string(64, '\7')));
    const std::string pdta = textChunk("LIST", "pdta" + textChunk("phdr", std::string(38, 'p')));
    const std::string body = "sfbk" + info + sdta + pdta;
    zt::writeFile(dir / "bank.sf2", textChunk("RIFF", body));
    ByteArray image;
    int32_t sampleData = 0;
    int32_t pdtaPosition = 0;
    ASSERT_TRUE(LoadFileSoundFont(Utf8ToWide((dir / "bank.sf2").string()), image, sampleData, pdtaPosition));
    // The samples start after the list header, the "sdta" tag and the smpl header: 40 + 8 + 4 + 8
    // = 60.
    EXPECT_EQ(sampleData, 60);
    // This position counts in the file, 12 + 28 + 84 = 124. In the image the same list follows
    // directly at 40, because the 84 bytes of sample data are left out.
    EXPECT_EQ(pdtaPosition, int32_t(12 + info.size() + sdta.size()));
    // The first 40 bytes are taken from the full file, so the RIFF size field keeps the original
    // value although the image is shorter.
    const std::string expected = textChunk("RIFF", body).substr(0, 40) + pdta;
    ASSERT_EQ(image.size(), expected.size());
    EXPECT_EQ(std::memcmp(image.data(), expected.data(), expected.size()), 0);

    // Without "pdta" the load fails and keeps what came before "sdta".
    zt::writeFile(dir / "cut.sf2", textChunk("RIFF", "sfbk" + info + sdta));
    EXPECT_FALSE(LoadFileSoundFont(Utf8ToWide((dir / "cut.sf2").string()), image, sampleData, pdtaPosition));
    EXPECT_EQ(image.size(), 40u);
    EXPECT_FALSE(LoadFileSoundFont(Utf8ToWide((dir / "none.sf2").string()), image, sampleData, pdtaPosition));
    // A "pdta" list before the sample data is refused: the image would hold
    // it twice and its positions would point at other bytes.
    zt::writeFile(dir / "swapped.sf2", textChunk("RIFF", "sfbk" + info + pdta + sdta));
    EXPECT_FALSE(LoadFileSoundFont(Utf8ToWide((dir / "swapped.sf2").string()), image, sampleData, pdtaPosition));
}

// A "shdr" chunk at 0 of sample records: name, start, end, loop, rate,
// pitch, correction, link, type.
struct Record {
    const char* name;
    uint32_t start, end, loopStart, loopEnd;
    // Link is the index of the partner's record. In the SoundFont format type 1 is mono, 2 right
    // and 4 left, and 0x8000 marks a sample held in ROM.
    uint16_t link, type;
};
ByteArray shdr(std::initializer_list<Record> records)
{
    ByteArray bytes;
    // An 8-byte chunk header and 46 bytes for each record, with one more for the terminal record
    // that closes a SoundFont header list.
    bytes.Allocate(8 + 46 * (records.size() + 1));
    std::memcpy(bytes.data(), "shdr", 4);
    SetFourIntel(bytes, 4, int32_t(46 * (records.size() + 1)));
    int64_t r = 8;
    for (const Record& s : records) {
        std::memcpy(bytes.data() + r, s.name, std::strlen(s.name));
        SetFourIntel(bytes, r + 20, int32_t(s.start));
        SetFourIntel(bytes, r + 24, int32_t(s.end));
        SetFourIntel(bytes, r + 28, int32_t(s.loopStart));
        SetFourIntel(bytes, r + 32, int32_t(s.loopEnd));
        SetFourIntel(bytes, r + 36, 44100);
        bytes[uint64_t(r + 40)] = 60;
        SetTwoIntel(bytes, r + 42, s.link);
        SetTwoIntel(bytes, r + 44, s.type);
        r += 46;
    }
    return bytes;
}

// Asks CombineStereo about record `own`; the partner's record index, -1 for
// mono, -2 for "already consumed".
int32_t partnerOf(const ByteArray& bytes, const std::vector<std::u16string>& names, int32_t own,
                  StereoUsedList& used)
{
    std::u16string partnerName;
    int64_t partner = 0;
    int64_t entry = 0;
    int32_t channels = 0;
    // CombineStereo works with byte positions, so the index is turned into 8 + 46 * own on the way
    // in and the partner's position is turned back below. A false result means that the record was
    // already taken as a partner.
    if (!CombineStereo(bytes, names[std::size_t(own)], names, 0, 8 + 46 * own, used, partnerName, partner, channels,
                       kStereoKindSoundFont, entry))
        return -2;
    return channels == 2 ? int32_t((partner - 8) / 46) : -1;
}

TEST(StereoPairing, SoundFontLinksAndNames)
{
    const ByteArray bytes = shdr({
        { "Gun", 0, 100, 10, 90, 0, 1 },
        { "Crash(L)", 200, 300, 210, 290, 0, 4 },    // links to Gun, which does not link back
        { "Crash(R)", 400, 500, 410, 490, 0, 2 },
        { "Left", 600, 700, 610, 690, 4, 4 },        // a mutual pair of equal length
        { "Right", 800, 900, 810, 890, 3, 2 },
        { "Short", 1000, 1050, 1010, 1040, 6, 4 },   // links back, but shorter
        { "Long", 1100, 1200, 1110, 1190, 5, 2 },
        { "Pad L", 1300, 1400, 1310, 1390, 0, 1 },   // mono samples paired by name and data
        { "Pad R", 1500, 1600, 1510, 1590, 0, 1 },
        { "Str L", 1700, 1800, 1710, 1790, 0, 1 },   // same names, another loop
        { "Str R", 1900, 2000, 1920, 1990, 0, 1 },
        { "Rom-L", 2100, 2200, 2110, 2190, 12, 0x8004 },
        { "Rom-R", 2300, 2400, 2310, 2390, 11, 0x8002 },
    });
    // The names must stand in record order, since the same index selects both name and record.
    std::vector<std::u16string> names;
    for (const char* n : { "Gun", "Crash(L)", "Crash(R)", "Left", "Right", "Short", "Long", "Pad L", "Pad R", "Str L",
                           "Str R", "Rom-L", "Rom-R" })
        names.push_back(Utf8ToWide(n));
    // Shared by all the calls below: once Left has taken record 4, the question about Right
    // answers -2 instead of forming the pair again.
    StereoUsedList used;
    // Short and Long link to each other but last 50 and 100 frames. The Str loops start 10 and 20
    // frames into their samples, while both Pad loops run from 10 to 90. The ROM pair stays mono
    // despite its mutual links.
    const std::pair<int32_t, int32_t> expected[] = {
        { 0, -1 }, { 1, -1 }, { 2, -1 }, { 3, 4 }, { 4, -2 }, { 5, -1 }, { 6, -1 },
        { 7, 8 }, { 8, -2 }, { 9, -1 }, { 10, -1 }, { 11, -1 }, { 12, -1 },
    };
    for (const auto& [own, partner] : expected)
        EXPECT_EQ(partnerOf(bytes, names, own, used), partner) << WideToUtf8(names[std::size_t(own)]);
    // Only the partner's index is recorded, not that of the record that asked.
    EXPECT_EQ(used.records, (std::vector<int32_t> { 4, 8 }));
    EXPECT_TRUE(StringVectorContains(names, u"Long"));
    EXPECT_FALSE(StringVectorContains(names, u"long"));
}

} // namespace
} // namespace morvex
