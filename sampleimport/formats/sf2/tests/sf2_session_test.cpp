/*
 * Sends requests through the session entry and checks the SoundFont listing and conversion by the
 * items returned and the files on disk. One test lists a bank and feeds a listed preset back as a
 * conversion; the other converts the whole bank twice and compares the folders it lands in. Each
 * Program collects the items of one call.
 */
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
    // The preset's part and offset are copied from the listing, so the listing has to run first;
    // index 1 is within the eight items asserted above.
    conversion.record.part = listed.items[1].part;
    conversion.record.offset = listed.items[1].offset;
    Program converted;
    session(conversion, converted);
    ASSERT_FALSE(converted.items.empty());
    EXPECT_EQ(converted.items.front().typeCode, 271);
    EXPECT_TRUE(converted.items.front().path.ends_with("/Split.zqi")) << converted.items.front().path;
    EXPECT_TRUE(std::filesystem::exists(converted.items.front().path));
}

// A whole bank lands in one folder named after it, whether the session makes
// that folder (a conversion for loading) or the driver does (a batch
// conversion, which writes straight into the destinations).
TEST_F(Sf2Session, AWholeBankGoesIntoOneFolderNamedAfterIt)
{
    const std::filesystem::path bank = test::madeBank("convert.sf2");
    for (const int32_t batch : { 0, 1 }) {
        SCOPED_TRACE(batch);
        // Each run gets its own output folder, so neither finds files left by the other.
        const std::filesystem::path out = dir_.path() / ("out" + std::to_string(batch));
        // Has to be set before the session call: 0 is the conversion for loading, 1 the batch
        // conversion.
        options.noFolderForSource = batch;
        Request conversion;
        conversion.path(test::u16(bank))
            .type(kSoundFontBankType)
            .translate(1)
            .destProgram(test::u16(out / "instruments"))
            .destSample(test::u16(out / "samples"));
        Program converted;
        session(conversion, converted);
        std::vector<std::string> instruments;
        // Only items of type 271, the written instruments, are kept; the bank's three presets give
        // three of them.
        for (const auto& item : converted.items)
            if (item.typeCode == 271)
                instruments.push_back(item.path);
        ASSERT_EQ(instruments.size(), 3u);
        for (const std::string& path : instruments) {
            EXPECT_EQ(std::filesystem::path(path).parent_path(), out / "instruments" / "convert");
            EXPECT_TRUE(std::filesystem::exists(path));
        }
        // A second "convert" level would appear if the session and the driver both made the
        // folder.
        EXPECT_FALSE(std::filesystem::exists(out / "instruments" / "convert" / "convert"));
        EXPECT_FALSE(std::filesystem::exists(out / "samples" / "convert" / "convert"));
        EXPECT_TRUE(std::filesystem::exists(out / "samples" / "convert"));
    }
}

} // namespace
} // namespace morvex
