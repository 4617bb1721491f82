#pragma once
// Runs a Python function over many byte strings in one interpreter call, so
// tests can compare our conversions with Python's codecs.

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace zt {

// `body` is the body of `def f(b):` taking and returning bytes (indented by
// four spaces per line by the caller). Returns f(input) for every input, or
// an empty vector (with a test failure) when Python could not run.
inline std::vector<std::string> pythonMap(const std::string& body, const std::vector<std::string>& inputs)
{
    TempDir dir;
    std::string lines;
    for (const auto& input : inputs)
        lines += toHex(input) + "\n";
    writeFile(dir / "inputs.txt", lines);
    writeFile(dir / "oracle.py",
              "import sys, codecs, unicodedata\n"
              "def f(b):\n" + body + "\n"
              "for line in open(sys.argv[1]):\n"
              "    print(f(bytes.fromhex(line.strip())).hex())\n");
    const auto result = runCommand("python3 '" + (dir / "oracle.py").string() + "' '" + (dir / "inputs.txt").string() + "'");
    EXPECT_EQ(result.exitCode, 0) << "python3 failed";
    std::vector<std::string> outputs;
    std::istringstream in(result.output);
    for (std::string line; std::getline(in, line);)
        outputs.push_back(fromHex(line));
    EXPECT_EQ(outputs.size(), inputs.size());
    if (outputs.size() != inputs.size())
        outputs.clear();
    return outputs;
}

} // namespace zt
