// Where the batch collectors put the files of re-saved patches.

#include "engine/patchio/patch_saver.h"

#include "engine/patchio/tests/patchio_test_support.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

BPath posix(const std::string& text, bool folder = false)
{
    BPath p;
    p.setText(text.c_str(), BPath::kPosix);
    if (folder)
        p.markAsFolder();
    return p;
}

std::vector<std::string> texts(const std::vector<BPath>& paths)
{
    std::vector<std::string> out;
    for (const BPath& p : paths)
        out.push_back(p.toText(false, BPath::kPosix));
    return out;
}

struct Batch {
    int32_t pass;
    bool mirror;
    // The gathered files of each patch of the batch, in order.
    std::vector<std::vector<std::string>> patches;
    std::vector<std::vector<std::string>> want;
};

TEST(BatchCollectors, DestinationsKeepDifferentFilesApartAndSharedFilesTogether)
{
    const Batch batches[] = {
        // Two different kick.wav from folders named Drums.
        {0, false, {{"/libA/Drums/kick.wav", "/libB/Drums/kick.wav"}},
         {{"/out/Collected Samples/Drums/kick.wav", "/out/Collected Samples/Drums/kick 1.wav"}}},
        // A sample shared by two patches is copied once.
        {0, false, {{"/lib/Drums/kick.wav"}, {"/lib/Pads/pad.wav", "/lib/Drums/kick.wav"}},
         {{"/out/Collected Samples/Drums/kick.wav"},
          {"/out/Collected Samples/Pads/pad.wav", "/out/Collected Samples/Drums/kick.wav"}}},
        // A file in the root folder goes straight into "Collected Samples".
        {0, false, {{"/kick.wav"}}, {{"/out/Collected Samples/kick.wav"}}},
        // Wallpapers and impulse responses.
        {1, false, {{"/pics/Wood/wall.png"}}, {{"/out/Collected Samples/Wallpapers&IRSamples/Wood/wall.png"}}},
        {2, false, {{"/irs/Halls/big.wav"}}, {{"/out/Collected Samples/Wallpapers&IRSamples/Halls/big.wav"}}},
        // Mirror layout: inside the source folder the place is kept.
        {0, true, {{"/src/Piano/Samples/a.wav", "/elsewhere/Drums/kick.wav"}},
         {{"/out/Piano/Samples/a.wav", "/out/Collected Samples/Drums/kick.wav"}}},
    };
    for (const Batch& batch : batches) {
        BatchCollect::BatchCollector plain(nullptr, posix("/src/", true), posix("/out/", true), batch.pass, nullptr);
        BatchCollect::BatchCollectorKeepStructure mirror(nullptr, posix("/src/", true), posix("/out/", true),
                                                         batch.pass, nullptr);
        BatchCollect::BatchCollector& collector = batch.mirror ? mirror : plain;
        for (size_t i = 0; i < batch.patches.size(); ++i) {
            collector.gathered.clear();
            for (const std::string& file : batch.patches[i])
                collector.gathered.push_back(posix(file));
            collector.computeDestinations();
            EXPECT_EQ(texts(collector.destinations), batch.want[i]) << batch.patches[i].front();
        }
    }
}

TEST(BatchCollectors, PatchesKeepTheirFoldersBelowTheSource)
{
    BatchCollect::BatchCollector plain(nullptr, posix("/src/", true), posix("/out/", true), 0, nullptr);
    BatchCollect::BatchCollectorKeepStructure mirror(nullptr, posix("/src/", true), posix("/out/", true), 0, nullptr);
    EXPECT_EQ(plain.instrumentDestination(posix("/src/Keys/Piano.zqi")).toText(false, BPath::kPosix),
              "/out/Instruments/Keys/Piano.zqi");
    EXPECT_EQ(mirror.instrumentDestination(posix("/src/Keys/Piano.zqi")).toText(false, BPath::kPosix),
              "/out/Keys/Piano.zqi");
}

TEST(BatchCollectors, AFolderThatCannotBeMadeIsLogged)
{
    zt::TempDir dir;
    zt::writeFile(dir / "blocker", std::string("a file"));
    const std::string logPath = (dir / "log.txt").string();
    std::FILE* log = std::fopen(logPath.c_str(), "w");
    ASSERT_NE(log, nullptr);
    BatchCollect::BatchCollector collector(nullptr, posix("/src/", true), posix(dir.path().string() + "/", true), 0,
                                           log);
    collector.destinations = {posix((dir / "ok" / "a.wav").string()), posix((dir / "blocker" / "b.wav").string())};
    EXPECT_FALSE(collector.createDirectories());
    std::fclose(log);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "ok"));
    const std::vector<uint8_t> logged = zt::readFile(logPath);
    EXPECT_EQ(std::string(logged.begin(), logged.end()),
              "\nerror could not create directory:  " + (dir / "blocker" / "b.wav").string() + " ");
}

using BatchGatherTest = patchiotest::TreeTest;

TEST_F(BatchGatherTest, GathersEachSampleOfTheTargetOnce)
{
    BProgram& a = makeProgram(0);
    addZoneWithSample(a, "/lib/a.wav");
    addZoneWithSample(a, "/lib/a.wav");
    addZoneWithSample(a, "/lib/b.wav");
    BProgram& other = makeProgram(5 * 128);
    addZoneWithSample(other, "/lib/c.wav");
    BatchCollect::BatchCollector collector(engine.get(), posix("/lib/", true), posix("/out/", true), 0, nullptr);
    collector.gather(0);
    EXPECT_EQ(texts(collector.gathered), (std::vector<std::string>{"/lib/a.wav", "/lib/b.wav"}));
    collector.gather(-1);
    EXPECT_EQ(texts(collector.gathered), (std::vector<std::string>{"/lib/a.wav", "/lib/b.wav", "/lib/c.wav"}));
}

} // namespace
