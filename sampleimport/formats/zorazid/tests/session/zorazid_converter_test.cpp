// Zorazid kits converted through the session entry: samples located once
// however many slots use them, one group per slot in text order, empty
// slots keeping the numbers of the slots after them, and kits without
// samples.

#include "sampleimport/formats/lm4/tests/session/kit_session.h"
#include "sampleimport/formats/zorazid/zorazid_converter.h"

namespace morvex::test {
namespace {

class ZorazidConverter : public KitSession {};

TEST_F(ZorazidConverter, SlotsBecomeGroupsInTextOrderOverSamplesLocatedOnce)
{
    // In the kit argument | separates the slots. Each slot starts with its key range, and each
    // sample after a slash gives its file, then its low and high velocity. Here kick.wav is used
    // by both slots.
    build("zorazid " + data() + " '36-36/kick.wav:1:127:36|38-39/snare.wav:1:90:38/kick.wav:91:127:39'");
    const Program program = convert(dataDir() / "kit.tqk1", 263, "Drums");
    const std::string samples = (dataDir() / "kit samples").string();
    ASSERT_EQ(located().size(), 2u) << "kick.wav once";
    EXPECT_EQ(utf8(located()[0].c_str()), samples + "/kick.wav");
    EXPECT_EQ(utf8(located()[1].c_str()), samples + "/snare.wav");
    const WriterRecord& record = writer();
    EXPECT_EQ(record.sourceType, 263);
    // Three zones from two slots: one from the first, two from the second, so the groups run 0, 1,
    // 1.
    ASSERT_EQ(record.zones.size(), 3u);
    EXPECT_EQ(record.zones[0].groupIndex, 0);
    EXPECT_EQ(record.zones[1].groupIndex, 1) << "the index values (9, 8) play no part";
    EXPECT_EQ(record.zones[2].groupIndex, 1);
    EXPECT_EQ(record.zones[0].sampleFile, record.zones[2].sampleFile) << "one converted file for both slots";
    EXPECT_EQ(record.zones[1].sample.lowKey, 38);
    EXPECT_EQ(record.zones[1].sample.highKey, 39);
    EXPECT_EQ(record.zones[2].sample.lowVelocity, 91);
    ASSERT_EQ(record.programNames.size(), 1u);
    EXPECT_EQ(utf8(record.programNames[0].c_str()), "Drums");
    ASSERT_EQ(program.items.size(), 1u);
    // Comparing the whole list fixes the order of the progress texts and fails on an extra one;
    // the first carries the name given to convert.
    EXPECT_EQ(texts, (std::vector<std::string> { "Converting \"Drums\"", "Reading Sample References; please wait...",
                                                 "Translating references; please wait...",
                                                 "Compiling object; please wait..." }));
}

TEST_F(ZorazidConverter, AnEmptySlotKeepsTheNumbersOfTheSlotsAfterIt)
{
    // The middle slot has a key range but no sample. It adds no zone yet uses up number 1, so the
    // snare lands in group 2, not 1.
    build("zorazid " + data() + " '36-36/kick.wav:1:127:36|37-37|38-38/snare.wav:1:127:38'");
    convert(dataDir() / "kit.tqk1", 263);
    const WriterRecord& record = writer();
    ASSERT_EQ(record.zones.size(), 2u);
    EXPECT_EQ(record.zones[0].groupIndex, 0);
    EXPECT_EQ(record.zones[1].groupIndex, 2);
}

TEST_F(ZorazidConverter, AKitWithoutSamplesWritesNothing)
{
    build("zorazid " + data() + " '36-36|37-37'");
    const Program program = convert(dataDir() / "kit.tqk1", 263);
    EXPECT_TRUE(program.items.empty());
    EXPECT_TRUE(located().empty());
    EXPECT_TRUE(writer().programNames.empty()) << "no instrument written";
}

// Positions count from 1. The first element is 22 characters long, so the second marker starts at
// 23 and the search leaves 24. Stepping one past the marker's start keeps the next call from
// finding the same element again. After a failed search the position is 1, so another call would
// return a.wav once more.
TEST(ZorazidTagValue, QuotedValuesAndTheSearchPosition)
{
    const std::u16string text = u"<Sample file=\"a.wav\"/><Sample file=\"b.wav\"/>";
    int32_t position = 1;
    EXPECT_EQ(GetXMLTagValue(text, u"<Sample file=", position), u"a.wav");
    EXPECT_EQ(position, 2) << "one past the marker";
    EXPECT_EQ(GetXMLTagValue(text, u"<Sample file=", position), u"b.wav");
    EXPECT_EQ(position, 24);
    EXPECT_EQ(GetXMLTagValue(text, u"<Sample file=", position), u"");
    EXPECT_EQ(position, 1) << "not found: back to the start";
}

} // namespace
} // namespace morvex::test
