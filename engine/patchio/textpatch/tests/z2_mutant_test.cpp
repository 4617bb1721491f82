// The grammar against an independent reading of the element table: python3
// makes mutants of the import library's instrument and bank documents (every
// second element dropped, doubled, or swapped with its next sibling) and judges
// each with xml.etree; the reader must accept exactly the mutants the
// checker accepts.

#include "engine/patchio/textpatch/tests/z2_reader_fixture.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

using namespace z2test;

namespace {

std::string readText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

class Z2MutantTest : public ReaderTest {};

TEST_F(Z2MutantTest, ReaderAgreesWithTheElementTableOnFixtureMutants)
{
    if (!zt::haveProgram("python3"))
        GTEST_SKIP() << "python3 is not installed";
    zt::TempDir dir;
    const std::filesystem::path fixtures = zt::sourceDir() / "sampleimport" / "writer" / "tests" / "fixtures";
    const std::string command = "python3 '" + (zt::testDataDir() / "z2_mutants.py").string() + "' '"
                                + dir.path().string() + "' 2 '" + (fixtures / "instrument.xml").string() + "' '"
                                + (fixtures / "bank.xml").string() + "'";
    const auto run = zt::runCommand(command);
    ASSERT_EQ(run.exitCode, 0) << run.output;

    std::istringstream verdicts(readText(dir.path() / "verdicts"));
    std::string name, verdict;
    int mutants = 0, accepted = 0;
    while (verdicts >> name >> verdict) {
        const std::string document = readText(dir.path() / (name + ".xml"));
        const bool multi = name.rfind("bank", 0) == 0;
        parser = std::make_unique<RecordingParser>(staging->access());
        boxes.clear();
        read(document, multi ? BZ2PatchParser::kLoadMulti : BZ2PatchParser::kLoadInstrument,
             multi ? PatchKind::kMulti : PatchKind::kInstrument);
        const bool parsed = !parser->errorSeen;
        EXPECT_EQ(parsed, verdict == "ok") << name << ": " << parser->lastErrorMessage();
        // A syntax error is always reported, once.
        EXPECT_EQ(boxes.size(), parsed ? 0u : 1u) << name;
        ++mutants;
        accepted += parsed;
    }
    // Both unchanged documents and a fair share of mutants are valid.
    EXPECT_GT(mutants, 300);
    EXPECT_GT(accepted, 50);
    EXPECT_LT(accepted, mutants - 100);
}
