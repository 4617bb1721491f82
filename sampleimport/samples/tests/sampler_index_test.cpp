// The index files in the install folder: keys compared without regard to
// case, a record stored twice kept once, and the files that are refused.

#include "sampleimport/samples/sampler_index.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/tests/file_test_helpers.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace morvex {
namespace {

namespace abi = super_private_interface_to_sample_import_lib;

class SamplerIndex : public ::testing::Test {
protected:
    void SetUp() override
    {
        install_ = Utf8ToWide(folder_.path().string());
        options_.installFolder = install_.data();
    }
    std::filesystem::path file(int32_t kind) const
    {
        return std::filesystem::path(WideToUtf8(SamplerIndexFilePath(kind, options_)));
    }

    zt::TempDir folder_;
    std::u16string install_;
    abi::CImportOptions options_ {};
};

TEST_F(SamplerIndex, KeysMatchWithoutCaseAndAreStoredOnce)
{
    EXPECT_EQ(LoadRodaZizevIndex(u"Disk 1", kMacintoshIndexKind, options_), u"");
    SaveRodaZizevIndex(u"DISK 1", u"first", kMacintoshIndexKind, options_);
    SaveRodaZizevIndex(u"Other", u"value", kMacintoshIndexKind, options_);
    SaveRodaZizevIndex(u"disk 1", u"second text", kMacintoshIndexKind, options_);

    EXPECT_EQ(LoadRodaZizevIndex(u"Disk 1", kMacintoshIndexKind, options_), u"second text");
    EXPECT_EQ(LoadRodaZizevIndex(u"other", kMacintoshIndexKind, options_), u"value");
    EXPECT_EQ(LoadRodaZizevIndex(u"Missing", kMacintoshIndexKind, options_), u"");
    // The other kind is another file.
    EXPECT_EQ(LoadRodaZizevIndex(u"Other", kRodaZizevIndexKind, options_), u"");

    const std::vector<uint8_t> bytes = zt::readFile(file(kMacintoshIndexKind));
    ASSERT_EQ(bytes.size(), 20u + (16 + 6 + 11) + (16 + 5 + 5));
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "MACM");
    EXPECT_EQ(bytes[4], 2); // two records: the replaced one kept its place
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 12), "MVER");
    EXPECT_EQ(bytes[16], 2);
    EXPECT_EQ(std::string(bytes.begin() + 20, bytes.begin() + 24), "MACI");
    EXPECT_EQ(std::string(bytes.begin() + 32, bytes.begin() + 38), "disk 1");
    EXPECT_EQ(std::string(bytes.begin() + 42, bytes.begin() + 53), "second text");
    EXPECT_EQ(file(kRodaZizevIndexKind).filename(), "RodaZizev Indexes.ini");
}

TEST_F(SamplerIndex, RefusedAndDamagedFiles)
{
    // Another layout version: deleted on the first lookup.
    std::filesystem::create_directories(file(kMacintoshIndexKind).parent_path());
    zt::writeFile(file(kMacintoshIndexKind),
        std::vector<uint8_t> { 'M', 'A', 'C', 'M', 0, 0, 0, 0, 'M', 'V', 'E', 'R', 4, 0, 0, 0, 1, 0, 0, 0 });
    EXPECT_EQ(LoadRodaZizevIndex(u"A", kMacintoshIndexKind, options_), u"");
    EXPECT_FALSE(std::filesystem::exists(file(kMacintoshIndexKind)));

    // An entry whose size runs past the end ends the walk; a store keeps the
    // entries before it.
    SaveRodaZizevIndex(u"A", u"1", kMacintoshIndexKind, options_);
    SaveRodaZizevIndex(u"B", u"2", kMacintoshIndexKind, options_);
    std::vector<uint8_t> bytes = zt::readFile(file(kMacintoshIndexKind));
    bytes[20 + 18 + 4] = 0x7F; // the second entry's size
    zt::writeFile(file(kMacintoshIndexKind), bytes);
    EXPECT_EQ(LoadRodaZizevIndex(u"a", kMacintoshIndexKind, options_), u"1");
    EXPECT_EQ(LoadRodaZizevIndex(u"b", kMacintoshIndexKind, options_), u"");
    SaveRodaZizevIndex(u"C", u"3", kMacintoshIndexKind, options_);
    EXPECT_EQ(LoadRodaZizevIndex(u"A", kMacintoshIndexKind, options_), u"1");
    EXPECT_EQ(LoadRodaZizevIndex(u"C", kMacintoshIndexKind, options_), u"3");
    EXPECT_EQ(zt::readFile(file(kMacintoshIndexKind))[4], 2);
    // An unknown kind names no file.
    EXPECT_EQ(SamplerIndexFilePath(3, options_), u"");
}

} // namespace
} // namespace morvex
