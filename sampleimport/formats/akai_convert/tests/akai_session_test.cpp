// Akai volumes converted through the session entry, as the program asks for
// them: the dispatcher's rows of volume files reach the converter with the
// request's location, and the real writer stores the instruments.

#include "sampleimport/session/tests/session_fixture.h"

namespace morvex::test {
namespace {

class AkaiSession : public SessionTest {
protected:
    void build(const std::string& jobs)
    {
        zt::writeFile(dataDir() / "jobs.json", jobs);
        const zt::CommandResult run = zt::runCommand("python3 '"
            + (zt::sourceDir() / "sampleimport/formats/akai_convert/tests/data/akai_convert_builder.py").string()
            + "' '" + (dataDir() / "jobs.json").string() + "' 2>&1");
        ASSERT_EQ(run.exitCode, 0) << run.output;
    }
    Program convert(int32_t location)
    {
        Request conversion;
        conversion.path(u16(dataDir() / "Vol.ak1"))
            .type(208)
            .translate(1)
            .destProgram(u16(dir_.path() / "out" / "instruments"))
            .destSample(u16(dir_.path() / "out" / "samples"));
        conversion.record.volume = location;
        Program converted;
        session(conversion, converted);
        return converted;
    }
};

TEST_F(AkaiSession, AVolumeFileConvertsWholeOrAsTheProgramItNames)
{
    // A at block 2, KEYS at 3, BASS at 4.
    build(R"([{"kind": "volume", "out": "Vol.ak1", "entries": [
        {"name": "A", "type": 243, "sample": {"frames": 300}},
        {"name": "KEYS", "type": 240, "program": {"name": "KEYS", "midi": [1, 1], "keygroups": [[0, 60, ["A"]]]}},
        {"name": "BASS", "type": 240, "program": {"name": "BASS", "midi": [2, 1], "keygroups": [[0, 127, ["A"]]]}}]}])");
    const Program whole = convert(0);
    ASSERT_EQ(whole.items.size(), 3u);
    EXPECT_EQ(whole.items[0].name, "KEYS");
    EXPECT_EQ(whole.items[0].typeCode, 271);
    EXPECT_TRUE(std::filesystem::exists(whole.items[0].path)) << whole.items[0].path;
    EXPECT_EQ(whole.items[1].name, "BASS");
    EXPECT_EQ(whole.items[2].name, "A");
    EXPECT_EQ(whole.items[2].typeCode, 36);
    // The dispatcher adds a folder named after the source to both
    // destinations.
    std::string written;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path() / "out"))
        written += entry.path().string() + "\n";
    EXPECT_TRUE(std::filesystem::exists(dir_.path() / "out" / "samples" / "Vol.ak1" / "A.wav")) << written;
    EXPECT_TRUE(logHas("Got Program BASS"));

    // Into the same folder again: the BASS written above is kept and this
    // one is numbered beside it.
    const Program one = convert(4 * 8192);
    ASSERT_EQ(one.items.size(), 2u);
    EXPECT_EQ(one.items[0].name, "BASS 1");
    EXPECT_EQ(std::filesystem::path(one.items[0].path).filename(), "BASS 1.zqi");
    EXPECT_TRUE(std::filesystem::exists(whole.items[1].path)) << whole.items[1].path;
    EXPECT_EQ(one.items[1].name, "A");
}

} // namespace
} // namespace morvex::test
