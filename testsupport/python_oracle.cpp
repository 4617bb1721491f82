/*
 * Gets many answers from one python3 run by writing a script into a fresh TempDir and reading its
 * printed lines back. Bytes cross in both directions as hex, one value per line, so newlines and
 * zero bytes inside a value cannot break the framing. pythonMap and pythonBytes differ in the
 * script they build and in what they return when the count of answers is wrong.
 */
#include "testsupport/python_oracle.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <sstream>

namespace zt {
namespace {

// Runs the script (written into `dir`) with the arguments appended to the
// command line; every line it prints is one answer in hex.
std::vector<std::string> hexAnswers(const TempDir& dir, const std::string& script, const std::string& arguments,
                                    std::size_t expected)
{
    writeFile(dir / "oracle.py", script);
    const auto result = runCommand("python3 '" + (dir / "oracle.py").string() + "'" + arguments);
    // EXPECT, not ASSERT: the test is marked as failed but the function goes on, so callers must
    // cope with too few answers.
    EXPECT_EQ(result.exitCode, 0) << "python3 failed on\n" << script;
    std::vector<std::string> answers;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);)
        answers.push_back(fromHex(line));
    EXPECT_EQ(answers.size(), expected);
    return answers;
}

} // namespace

std::vector<std::string> pythonMap(const std::string& body, const std::vector<std::string>& inputs)
{
    TempDir dir;
    std::string lines;
    // An empty input becomes an empty line and still yields an answer, which keeps inputs and
    // answers in step.
    for (const auto& input : inputs)
        lines += toHex(input) + "\n";
    writeFile(dir / "inputs.txt", lines);
    auto outputs = hexAnswers(dir,
                              "import sys, codecs, unicodedata\n"
                              "def f(b):\n" + body + "\n"
                              "for line in open(sys.argv[1]):\n"
                              "    print(f(bytes.fromhex(line.strip())).hex())\n",
                              " '" + (dir / "inputs.txt").string() + "'", inputs.size());
    // With a line missing, answers could no longer be matched to inputs by index.
    if (outputs.size() != inputs.size())
        outputs.clear();
    return outputs;
}

std::vector<std::string> pythonBytes(const std::vector<std::string>& expressions)
{
    TempDir dir;
    std::string script = "import struct, sys\n";
    for (const auto& expression : expressions)
        script += "sys.stdout.write((" + expression + ").hex() + '\\n')\n";
    auto out = hexAnswers(dir, script, "", expressions.size());
    // Pads with empty strings after a failure, so that the single-expression overload can take
    // element 0.
    out.resize(expressions.size());
    return out;
}

std::string pythonBytes(const std::string& expression)
{
    return pythonBytes(std::vector<std::string>{expression})[0];
}

} // namespace zt
