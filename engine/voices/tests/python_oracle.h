#pragma once
// Numbers printed by a python3 script that has numpy and scipy (Debian's
// interpreter, which their packages serve, when PATH finds another first):
// the independent oracle of the render tests.

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace voicestest {

inline std::vector<double> pythonNumbers(const std::string& script)
{
    const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    zt::TempDir dir;
    zt::writeFile(dir / "oracle.py", script);
    const zt::CommandResult r = zt::runCommand(python + " " + (dir / "oracle.py").string());
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::vector<double> out;
    std::istringstream in(r.output);
    double value = 0.0;
    while (in >> value)
        out.push_back(value);
    return out;
}

} // namespace voicestest
