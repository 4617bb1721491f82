// An EXS24 instrument converted through the session entry, as the program
// asks for it: the dispatcher's row of ".exs" files reaches the converter.

#include "session_fixture.h"

namespace morvex::test {
namespace {

// The session entry reaches the converter by the type code of ".exs" files.
class ExsSession : public SessionTest {};

TEST_F(ExsSession, ConvertsThroughTheSessionEntry)
{
    const std::filesystem::path jobs = dir_.path() / "jobs.json";
    zt::writeFile(jobs, R"([{"out": "data/Organ.exs", "zones": [{"low": 36, "high": 96, "group": 0}],
        "groups": [{"name": "Organ"}], "samples": [{"name": "c2.wav"}]}])");
    const std::filesystem::path builder = zt::sourceDir() / "sampleimport/formats/exs/tests/data/exs_builder.py";
    const zt::CommandResult run =
        zt::runCommand("python3 '" + builder.string() + "' '" + jobs.string() + "' 2>&1");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::filesystem::path out = dir_.path() / "out";
    Request conversion;
    conversion.path(u16(dataDir() / "Organ.exs"))
        .type(225)
        .translate(1)
        .destProgram(u16(out / "instruments"))
        .destSample(u16(out / "samples"));
    Program converted;
    session(conversion, converted);
    ASSERT_EQ(converted.items.size(), 1u);
    EXPECT_EQ(converted.items[0].typeCode, 271);
    EXPECT_TRUE(converted.items[0].path.ends_with("/Organ.zqi")) << converted.items[0].path;
    EXPECT_TRUE(std::filesystem::exists(converted.items[0].path));
}

} // namespace
} // namespace morvex::test
