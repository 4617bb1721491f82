#pragma once
// Roland S-7x disk images of the reader tests, written once for the test
// program by data/roland_builder.py (python3 struct, from the disk layout)
// into a folder of their own.

#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/smart_array.h"
#include "sampleimport/support/tests/file_test_helpers.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace morvex::test {

class RolandImages {
public:
    explicit RolandImages(const std::string& jobs)
    {
        const std::filesystem::path list = folder_.path() / "jobs.json";
        zt::writeFile(list, jobs);
        const zt::CommandResult run = zt::runCommand("python3 '"
            + (zt::sourceDir() / "sampleimport/formats/roland/tests/data/roland_builder.py").string() + "' '"
            + list.string() + "' '" + folder_.path().string() + "' 2>&1");
        EXPECT_EQ(run.exitCode, 0) << run.output;
    }
    std::filesystem::path path(const std::string& name) const { return folder_.path() / name; }
    std::u16string image(const std::string& name) const { return u"{" + u16(path(name)) + u"}"; }

private:
    zt::TempDir folder_;
};

// The 16-bit word `w` of a built sample of seed `seed`.
inline int32_t rolandWord(int32_t seed, int64_t w) { return static_cast<int32_t>((seed * 4096 + w) & 0xFFFF); }

// The 24-bit little-endian address at `at`, sign-extended.
inline int32_t rolandAddress(const ByteArray& bytes, int64_t at) { return GetIntelBytes(bytes, at, 3); }

} // namespace morvex::test
