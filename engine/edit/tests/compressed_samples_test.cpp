// Switching zones to the compressed files beside their samples: one zone or
// the selected ones, shared samples visited once, missing files skipped.

#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/patchio/tests/patchio_test_support.h"
#include "testsupport/path_test_support.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Checks which zones useCompressedSamples switches to the .QCW file beside their sample, using
// real files in a temporary directory and the fixture loader's load count. Index -1 stands for the
// selected zones, any other index for that one zone.
class CompressedSwitchTest : public patchiotest::TreeTest {
protected:
    fs::path touchFile(const std::string& name)
    {
        const fs::path file = dir.path() / name;
        // A single letter is enough, as the test compares paths and load counts, not audio.
        std::ofstream(file) << "x";
        return file;
    }
    BZone& zoneOn(BProgram& p, const fs::path& file)
    {
        return addZoneWithSample(p, file.string().c_str());
    }
    static std::string pathOfZone(const BZone& zone) { return zone.sample->path.toText(false, BPath::kNativeStyle); }

    zt::TempDir dir;
};

TEST_F(CompressedSwitchTest, SelectedZonesTakeTheCompressedFileBesideTheirSample)
{
    BProgram& p = makeProgram(0);
    const fs::path a = touchFile("a.wav");
    const fs::path b = touchFile("b.wav");
    const fs::path c = touchFile("c.wav");
    touchFile("a.QCW");
    touchFile("c.QCW");
    // Zones are added in this order, so selected has index 0, unselected 1 and missing 2.
    BZone& selected = zoneOn(p, a);
    BZone& unselected = zoneOn(p, c);
    BZone& missing = zoneOn(p, b); // no b.QCW
    selected.editorState.selected = true;
    missing.editorState.selected = true;
    const int32_t loadsBefore = loader.loads;

    engine->useCompressedSamples(0, -1);
    EXPECT_EQ(pathOfZone(selected), (dir.path() / "a.QCW").string());
    EXPECT_EQ(pathOfZone(unselected), c.string()) << "not selected";
    EXPECT_EQ(pathOfZone(missing), b.string()) << "no compressed file";
    // One load for three zones: neither the unselected zone nor the one without a compressed file
    // caused any.
    EXPECT_EQ(loader.loads, loadsBefore + 1);

    // One zone by index, selected or not.
    engine->useCompressedSamples(0, 1);
    EXPECT_EQ(pathOfZone(unselected), (dir.path() / "c.QCW").string());
    EXPECT_EQ(loader.loads, loadsBefore + 2);
    // Outside the instrument nothing happens.
    engine->useCompressedSamples(0, 9);
    engine->useCompressedSamples(128, -1);
    EXPECT_EQ(loader.loads, loadsBefore + 2);
}

} // namespace
