// GigaStudio dimensions and release-trigger start offsets, checked against
// gigdump's dimension and dimension-region listing of the same files.

#include "sampleimport/formats/giga/giga_dimensions.h"
#include "sampleimport/formats/giga/giga_file.h"
#include "sampleimport/formats/giga/tests/giga_test_support.h"
#include "sampleimport/support/byte_order.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>

namespace morvex {
namespace {

using gigatest::GigaFiles;

// gigdump's view of one instrument: its dimensions (type code, zones) and,
// per dimension region, the sample's number ("dN") and start offset.
struct DumpedInstrument {
    IntVector types;
    IntVector zones;
    std::vector<std::pair<int32_t, int32_t>> regions;
};

std::vector<DumpedInstrument> dumped(const std::string& gig)
{
    static const std::map<std::string, int32_t> codes
        = { { "VELOCITY", 0x82 }, { "RELEASETRIGGER", 0x84 }, { "SAMPLECHANNEL", 0x80 }, { "KEYBOARD", 0x85 } };
    const std::regex dimension(R"(Dimension\[\d+\]: Type=(\w+), Bits=\d+, Zones=(\d+))");
    const std::regex sample(R"re(^\s{16}Sample: "d(\d+)".*SampleStartOffset=(-?\d+))re");
    std::vector<DumpedInstrument> out;
    for (const std::string& line : gigatest::dumpLines(GigaFiles::folder(), gig, "")) {
        std::smatch m;
        if (line.find("    Instrument ") == 0)
            out.emplace_back();
        else if (!out.empty() && std::regex_search(line, m, dimension)) {
            out.back().types.push_back(codes.at(m[1]));
            out.back().zones.push_back(std::stoi(m[2]));
        } else if (!out.empty() && std::regex_search(line, m, sample))
            out.back().regions.emplace_back(std::stoi(m[1]), std::stoi(m[2]));
    }
    return out;
}

ByteArray instrumentList(const std::u16string& gig, int32_t& count)
{
    ByteArray instruments;
    int64_t position = 0;
    EXPECT_TRUE(LoadFileGiga(gig, instruments, count, position));
    return instruments;
}

TEST_F(GigaFiles, DimensionsAndReleaseOffsetsMatchGigdump)
{
    for (const auto& [file, slots] : { std::pair { "dims3.gig", 8 }, std::pair { "dims2.gig", 5 } }) {
        SCOPED_TRACE(file);
        const std::vector<DumpedInstrument> listing = dumped(file);
        ASSERT_EQ(listing.size(), 2u);
        int32_t count = 0;
        const ByteArray instruments = instrumentList(path(file), count);
        ASSERT_EQ(count, 2);

        // Release offsets from the listing: the smallest start of each
        // sample over the dimension regions in the release trigger's
        // highest zone (the dimension's digit of the region number).
        IntVector expected(6, 0);
        std::map<int32_t, int32_t> smallest;
        int64_t at = 0;
        for (const DumpedInstrument& dumpedOne : listing) {
            IntVector types;
            IntVector zones;
            IntVector splits;
            GetGigaDimensions(instruments, at, slots, types, zones, splits, slots == 8);
            EXPECT_EQ(types, dumpedOne.types);
            EXPECT_EQ(zones, dumpedOne.zones);
            EXPECT_EQ(splits, zones); // the fixtures give each split count its zone count
            at = SkipChunks(instruments, at, 1);
            int32_t below = 1;
            for (size_t k = 0; k < types.size(); ++k) {
                if (types[k] == kGigaDimensionReleaseTrigger) {
                    for (size_t j = 0; j < dumpedOne.regions.size(); ++j) {
                        if (static_cast<int32_t>(j) / below % zones[k] == zones[k] - 1) {
                            const auto [sample, start] = dumpedOne.regions[j];
                            smallest[sample] = smallest.count(sample) ? std::min(smallest[sample], start) : start;
                        }
                    }
                }
                below *= zones[k];
            }
        }
        for (const auto& [sample, start] : smallest)
            expected[static_cast<size_t>(sample)] = start;
        EXPECT_EQ(expected, (IntVector { 0, 0, 0, 0, 200, 700 }));
        IntVector offsets;
        int32_t instrumentCount = 0;
        ASSERT_TRUE(GetGigaReleaseStartOffsets(path(file), instruments, instrumentCount, offsets));
        EXPECT_EQ(offsets, expected);
        EXPECT_EQ(instrumentCount, 2);
    }
}

TEST_F(GigaFiles, RegionSamplesLeaveOutReleaseAndSecondKeySwitchZones)
{
    int32_t count = 0;
    const ByteArray instruments = instrumentList(path("dims3.gig"), count);
    const int64_t second = SkipChunks(instruments, 0, 1);
    struct Case {
        int64_t instrument;
        int32_t target;
        IntVector used;
        std::vector<uint8_t> flags;
    };
    const Case cases[] = {
        // Velocity × release trigger: the release zone's samples are flagged
        // for a target that cannot play them, kept for the program's own.
        { 0, 198, { 0, 1, 2, 3 }, { 0, 0, 0, 0, 1, 1 } },
        { 0, 271, { 0, 1, 2, 3, 4, 5 }, { 0, 0, 0, 0, 0, 0 } },
        { 0, 225, { 0, 1, 2, 3, 4, 5 }, { 0, 0, 0, 0, 0, 0 } },
        // Sample channel × key switch: only even dimension regions count;
        // the second key-switch zone's sample is flagged.
        { second, 198, { 0 }, { 0, 1, 0, 0, 0, 0 } },
        { second, 251, { 0, 1 }, { 0, 0, 0, 0, 0, 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        IntVector used;
        ByteArray flags;
        flags.Allocate(6);
        GetGigaRegionSamples(instruments, c.instrument, used, flags, c.target, 8);
        EXPECT_EQ(used, c.used);
        EXPECT_EQ(gigatest::toVector(flags), c.flags);
    }
}

TEST(GigaDimensions, StartOffsetUpdateKeepsTheSmallest)
{
    // A 3lnk of five slots whose dimension region 1 plays sample 2, and a
    // dimension-region list starting 150.
    ByteArray bytes;
    bytes.Allocate(600);
    const int64_t link = 0;
    SetFourIntel(bytes, link + 12 + 40 + 4, 2);
    SetFourIntel(bytes, link + 12 + 40 + 8, -1);
    const int64_t list = 300;
    SetTwoIntel(bytes, list + 168, 150);
    IntVector offsets { 2001, 2001, 2001 };
    UpdateMinStartOffset(bytes, link, 1, list, false, 5, offsets);
    EXPECT_EQ(offsets[2], 2001);
    UpdateMinStartOffset(bytes, link, 1, list, true, 5, offsets);
    EXPECT_EQ(offsets[2], 150);
    SetTwoIntel(bytes, list + 168, 400);
    UpdateMinStartOffset(bytes, link, 1, list, true, 5, offsets);
    EXPECT_EQ(offsets[2], 150);
    UpdateMinStartOffset(bytes, link, 2, list, true, 5, offsets); // no sample
    EXPECT_EQ(offsets, (IntVector { 2001, 2001, 150 }));
}

} // namespace
} // namespace morvex
