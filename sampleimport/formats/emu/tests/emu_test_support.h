#pragma once
// Fixtures of the E-mu reader tests: disk images and bank files written by
// data/emu_builder.py (python3 struct, from the byte layouts) into a folder
// of the test's own.

#include "sampleimport/support/file_access.h"
#include "sampleimport/support/smart_array.h"
#include "sampleimport/support/tests/file_test_helpers.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace morvex::test {

class EmuFixtures {
public:
    // Writes every job of the JSON list (see emu_builder.py). The builder is
    // named from the source root: the test program's other folders have
    // data folders of their own.
    void build(const std::string& jobs)
    {
        const std::filesystem::path list = folder_.path() / "jobs.json";
        zt::writeFile(list, jobs);
        const zt::CommandResult run = zt::runCommand("python3 '"
            + (zt::sourceDir() / "sampleimport/formats/emu/tests/data/emu_builder.py").string() + "' '" + list.string() + "' 2>&1");
        ASSERT_EQ(run.exitCode, 0) << run.output;
    }
    std::u16string wide(const std::string& name) const { return u16(folder_.path() / name); }
    std::u16string image(const std::string& name) const { return u"{" + wide(name) + u"}"; }
    ByteArray load(const std::string& name) const
    {
        ByteArray bytes;
        EXPECT_TRUE(LoadFile(wide(name), bytes)) << name;
        return bytes;
    }

private:
    zt::TempDir folder_;
};

inline std::vector<uint8_t> emuBytes(const ByteArray& bytes, int64_t at, int64_t count)
{
    std::vector<uint8_t> out;
    for (int64_t i = at; i < at + count && i < static_cast<int64_t>(bytes.size()); ++i)
        out.push_back(bytes.data()[i]);
    return out;
}

inline uint32_t emuBig32(const ByteArray& bytes, int64_t at)
{
    uint32_t v = 0;
    for (int64_t i = 0; i < 4; ++i)
        v = (v << 8) | bytes.data()[at + i];
    return v;
}

inline uint32_t emuLittle32(const ByteArray& bytes, int64_t at)
{
    uint32_t v = 0;
    for (int64_t i = 3; i >= 0; --i)
        v = (v << 8) | bytes.data()[at + i];
    return v;
}

inline ByteArray emuArray(const std::vector<uint8_t>& bytes)
{
    ByteArray out;
    out.Allocate(bytes.size());
    if (!bytes.empty())
        out.CopyMem(0, bytes.data(), bytes.size());
    return out;
}

} // namespace morvex::test
