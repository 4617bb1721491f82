#include "sf2_test_support.h"

#include "sampleimport/formats/sf2/sf2_listing.h"

namespace morvex {
namespace {

using test::Program;
using test::Request;

// The session entry reaches the SoundFont listing and converter by type code.
class Sf2Session : public test::SessionTest {};

TEST_F(Sf2Session, ListsAndConvertsThroughTheSessionEntry)
{
    const std::filesystem::path bank = test::madeBank("convert.sf2");
    Request listing;
    listing.path(test::u16(bank)).type(kSoundFontBankType);
    Program listed;
    ASSERT_EQ(session(listing, listed), 2);
    ASSERT_EQ(listed.items.size(), 8u); // three presets, five samples
    EXPECT_EQ(listed.items[1].name, "Split");
    EXPECT_EQ(listed.items[1].typeCode, kSoundFontPresetItem);

    const std::filesystem::path out = dir_.path() / "out";
    Request conversion;
    conversion.path(test::u16(bank))
        .name(u"Split")
        .type(kSoundFontPresetItem)
        .translate(1)
        .destProgram(test::u16(out / "instruments"))
        .destSample(test::u16(out / "samples"));
    conversion.record.part = listed.items[1].part;
    conversion.record.offset = listed.items[1].offset;
    Program converted;
    session(conversion, converted);
    ASSERT_FALSE(converted.items.empty());
    EXPECT_EQ(converted.items.front().typeCode, 271);
    EXPECT_TRUE(converted.items.front().path.ends_with("/Split.zqi")) << converted.items.front().path;
    EXPECT_TRUE(std::filesystem::exists(converted.items.front().path));
}

} // namespace
} // namespace morvex
