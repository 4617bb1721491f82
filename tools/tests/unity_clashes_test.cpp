// tools/unity-clashes, which finds file-local names that two sources of one
// folder both define (they clash once the sources share a unity batch): run
// on small folders of sources, its list of names against the names that do
// clash, so a declaration form it misses or a name it takes from an
// initializer shows.
#include "testsupport/test_support.h"
#include "tools_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct ClashCase {
    const char* what;
    std::string first;  // lib/a.cpp
    std::string second; // lib/b.cpp
    std::set<std::string> clashes;
};

// The names tools/unity-clashes reports for the sources below `root`, from
// its lines "<folder>: <name>: <sources>"; its exit status in `status`.
std::set<std::string> reportedClashes(const std::filesystem::path& root, int& status)
{
    const zt::CommandResult r = zt::runCommand(toolstest::python() + " " +
        toolstest::quoted(zt::sourceDir() / "tools" / "unity-clashes") + " " + toolstest::quoted(root) +
        " 2>/dev/null");
    status = r.exitCode;
    std::set<std::string> names;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
        const auto first = line.find(": ");
        const auto second = line.find(": ", first + 2);
        if (first != std::string::npos && second != std::string::npos)
            names.insert(line.substr(first + 2, second - first - 2));
    }
    return names;
}

TEST(UnityClashes, NamesDefinedInTwoSourcesOfOneFolder)
{
    const std::vector<ClashCase> cases = {
        {"each name of a declaration list",
         "namespace {\nconstexpr int kVolume = 2, kPitch = 6;\n}\n",
         "namespace {\nconstexpr int kPitch = 6;\n}\n", {"kPitch"}},
        {"a name after an initializer with commas of its own; none from the initializer",
         "namespace {\nconst int kSpan = std::max(kLow, kHigh), kTop = 3;\n}\n",
         "namespace {\nint kLow = 1, kTop;\n}\n", {"kTop"}},
        {"static functions and anonymous-namespace types",
         "static int helper(int a) { return a; }\nnamespace { struct Row { int x; }; }\n",
         "namespace { int helper(int a, int b) { return a + b; }\nstruct Row { int y; }; }\n",
         {"helper", "Row"}},
        {"names with linkage and names in a namespace of their own",
         "namespace lib { int shared = 1; }\nint global = 2;\n",
         "namespace lib { extern int shared; }\nextern int global;\n", {}},
    };
    for (const ClashCase& c : cases) {
        SCOPED_TRACE(c.what);
        zt::TempDir dir;
        std::filesystem::create_directories(dir / "lib");
        std::filesystem::create_directories(dir / "other");
        zt::writeFile(dir / "lib" / "a.cpp", c.first);
        zt::writeFile(dir / "lib" / "b.cpp", c.second);
        // The same names in another folder never clash with these.
        zt::writeFile(dir / "other" / "c.cpp", c.second);
        int status = -1;
        EXPECT_EQ(reportedClashes(dir.path(), status), c.clashes);
        EXPECT_EQ(status, c.clashes.empty() ? 0 : 1);
    }
}

} // namespace
