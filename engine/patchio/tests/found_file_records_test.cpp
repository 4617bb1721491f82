// The counting callback of the patch loader's file scan: which type codes
// count as samples, the second counter, and the list kept only while the
// tally collects.
#include "engine/patchio/found_file_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<BFoundFileRecord> foundFiles(const std::vector<int32_t>& codes)
{
    std::vector<BFoundFileRecord> records;
    for (size_t i = 0; i < codes.size(); ++i)
        records.push_back({QV::GP::FileName("/lib/file" + std::to_string(i) + ".wav"), codes[i]});
    return records;
}

TEST(FoundFileRecords, SampleCodesAreCountedFirstAndEveryOtherFileSecondAndListedWhileCollecting)
{
    // Each sample code, then its neighbours and other values.
    const std::vector<BFoundFileRecord> records =
        foundFiles({0, 36, 37, 198, 199, 226, 1, 35, 38, 197, 200, 225, 227, -1});
    BFoundFileTally counted;
    countSampleRecords(records.data(), int32_t(records.size()), counted);
    EXPECT_EQ(counted.sampleFiles, 6);
    EXPECT_EQ(counted.otherFiles, 8);
    EXPECT_TRUE(counted.others.empty()) << "listed only while collecting";

    BFoundFileTally collected;
    collected.collecting = true;
    countSampleRecords(records.data(), 7, collected);
    countSampleRecords(records.data() + 7, int32_t(records.size()) - 7, collected);
    EXPECT_EQ(collected.sampleFiles, 6) << "calls add up";
    EXPECT_EQ(collected.otherFiles, 8);
    ASSERT_EQ(collected.others.size(), 8u);
    EXPECT_EQ(collected.others.front().fullPathWithSubPath(), records[6].file.fullPathWithSubPath());
    EXPECT_EQ(collected.others.back().fullPathWithSubPath(), records[13].file.fullPathWithSubPath());

    countSampleRecords(records.data(), 0, collected);
    countSampleRecords(records.data(), -3, collected);
    countSampleRecords(nullptr, 5, collected);
    EXPECT_EQ(collected.sampleFiles + collected.otherFiles, 14) << "no records change nothing";
}

} // namespace
