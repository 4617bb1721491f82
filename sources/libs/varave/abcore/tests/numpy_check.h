#pragma once
// Runs numpy/scipy checks over signals the test wrote: floats go to raw
// little-endian f32 files in a temporary folder, the script gets the folder
// as argv[1] and prints its findings, which the test parses.

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace abtest {

inline void writeFloats(const std::filesystem::path& file, const std::vector<float>& values)
{
    std::FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr) << file;
    EXPECT_EQ(std::fwrite(values.data(), sizeof(float), values.size(), f), values.size());
    std::fclose(f);
}

// The script's standard output; an empty text (and a test failure) when
// python3 with numpy and scipy cannot run it. Debian's interpreter, the one
// its numpy and scipy packages serve, comes first when PATH puts another
// python3 before it.
inline std::string runNumpy(const zt::TempDir& dir, const std::string& script)
{
    const auto path = dir / "check.py";
    zt::writeFile(path, script);
    const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    const auto result = zt::runCommand(python + " '" + path.string() + "' '" + dir.path().string() + "'");
    EXPECT_EQ(result.exitCode, 0) << "python3 failed:\n" << result.output;
    return result.exitCode == 0 ? result.output : std::string();
}

} // namespace abtest
