#pragma once
// Helpers of the SFZ reader's tests: a private session log the tests can
// read back, and files written into a temporary folder.

#include "sampleimport/formats/sfz/sfz_params.h"
#include "sampleimport/formats/sfz/sfz_tokenizer.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/tests/file_test_helpers.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace morvex::test {

// Test texts are UTF-8; paths come from file_test_helpers.h.
inline std::u16string u16(const std::string& utf8) { return Utf8ToWide(utf8); }

// A temporary folder with the session log opened inside it.
class SfzTest : public ::testing::Test {
protected:
    SfzTest()
    {
        ResetSessionLogForTests();
        OpenSessionLog(u"SFZ test", u16(dir_.path()));
    }
    ~SfzTest() override { ResetSessionLogForTests(); }

    std::filesystem::path write(const std::string& name, const std::string& text)
    {
        const std::filesystem::path path = dir_.path() / name;
        std::filesystem::create_directories(path.parent_path());
        zt::writeFile(path, text);
        return path;
    }

    // The log written so far (one byte per UTF-16 unit).
    std::string log() const
    {
        const std::u16string path = SessionLogPath();
        const std::vector<uint8_t> bytes = zt::readFile(std::filesystem::path(path.begin(), path.end()));
        return std::string(bytes.begin(), bytes.end());
    }
    bool logged(const std::string& text) const { return log().find(text) != std::string::npos; }

    // Region `n` (0-based among the regions) of `text`, read as the file
    // "lib/inst/a.sfz".
    SFZRegionRecord region(const std::string& text, std::size_t n = 0)
    {
        const std::filesystem::path sfz = write("lib/inst/a.sfz", text);
        SFZHeaderList blocks;
        EXPECT_TRUE(ReadSFZFile(u16(sfz), blocks));
        const std::vector<int32_t> groups = SFZGroupNumbers(blocks);
        SFZRegionRecord record;
        std::size_t seen = 0;
        for (const SFZHeaderBlock& block : blocks) {
            if (block.kind == SFZHeaderKind::region && seen++ == n) {
                EXPECT_TRUE(ReadSFZRegion(u16(sfz), blocks, groups, block, record));
                return record;
            }
        }
        ADD_FAILURE() << "no region " << n << " in " << text;
        return record;
    }

    zt::TempDir dir_;
};

} // namespace morvex::test
