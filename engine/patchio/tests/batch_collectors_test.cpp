// Where the batch collectors put the files of re-saved patches.

#include "engine/patchio/patch_saver.h"

#include "engine/model/insert_bus.h"
#include "engine/model/program.h"
#include "engine/serialisation/blocks/par_fx.h"

#include "engine/patchio/tests/patchio_test_support.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds a path from its POSIX spelling. The folder arguments in these tests carry both a closing
// slash and the flag; file paths leave the flag off.
BPath posix(const std::string& text, bool folder = false)
{
    BPath p;
    p.setText(text.c_str(), BPath::kPosix);
    if (folder)
        p.markAsFolder();
    return p;
}

// Keeps the order of the list, so the comparisons below check the sequence of the paths as well as
// their names.
std::vector<std::string> texts(const std::vector<BPath>& paths)
{
    std::vector<std::string> out;
    for (const BPath& p : paths)
        out.push_back(p.toText(false, BPath::kPosix));
    return out;
}

// One row of the table below: the collector's pass, which of the two layouts handles it, and the
// patches it meets one after another.
struct Batch {
    int32_t pass;
    bool mirror;
    // The gathered files of each patch of the batch, in order.
    std::vector<std::vector<std::string>> patches;
    // Parallel to patches: want[i][k] is the destination of patches[i][k]. The loop reads want[i]
    // without a check, so both need the same length.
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
        // Fresh collectors for each row, so that a name taken in one row does not count in the
        // next: Drums/kick.wav stays without a number in several rows. The engine may be null here
        // because gathered is filled by hand.
        BatchCollect::BatchCollector plain(nullptr, posix("/src/", true), posix("/out/", true), batch.pass, nullptr);
        BatchCollect::BatchCollectorKeepStructure mirror(nullptr, posix("/src/", true), posix("/out/", true),
                                                         batch.pass, nullptr);
        // The calls go through the base type, so the mirror row also checks that its layout is
        // reached that way.
        BatchCollect::BatchCollector& collector = batch.mirror ? mirror : plain;
        for (size_t i = 0; i < batch.patches.size(); ++i) {
            // Just the gathered list is emptied between patches; the collector itself lives on. In
            // the second row it must therefore still know where /lib/Drums/kick.wav went and
            // answer kick.wav again, not "kick 1.wav".
            collector.gathered.clear();
            for (const std::string& file : batch.patches[i])
                collector.gathered.push_back(posix(file));
            collector.computeDestinations();
            // The first file of the patch labels a failure, so a patch in the table must not be
            // empty.
            EXPECT_EQ(texts(collector.destinations), batch.want[i]) << batch.patches[i].front();
        }
    }
}

TEST(BatchCollectors, PatchesKeepTheirFoldersBelowTheSource)
{
    BatchCollect::BatchCollector plain(nullptr, posix("/src/", true), posix("/out/", true), 0, nullptr);
    BatchCollect::BatchCollectorKeepStructure mirror(nullptr, posix("/src/", true), posix("/out/", true), 0, nullptr);
    // The plain layout puts the place below the source, Keys/Piano.zqi, under "Instruments"; the
    // mirror layout puts it straight below the destination.
    EXPECT_EQ(plain.instrumentDestination(posix("/src/Keys/Piano.zqi")).toText(false, BPath::kPosix),
              "/out/Instruments/Keys/Piano.zqi");
    EXPECT_EQ(mirror.instrumentDestination(posix("/src/Keys/Piano.zqi")).toText(false, BPath::kPosix),
              "/out/Keys/Piano.zqi");
}

TEST(BatchCollectors, AFolderThatCannotBeMadeIsLogged)
{
    zt::TempDir dir;
    // A plain file occupies the name that the second destination needs as its folder, so that
    // folder cannot be created.
    zt::writeFile(dir / "blocker", std::string("a file"));
    const std::string logPath = (dir / "log.txt").string();
    std::FILE* log = std::fopen(logPath.c_str(), "w");
    ASSERT_NE(log, nullptr);
    BatchCollect::BatchCollector collector(nullptr, posix("/src/", true), posix(dir.path().string() + "/", true), 0,
                                           log);
    collector.destinations = {posix((dir / "ok" / "a.wav").string()), posix((dir / "blocker" / "b.wav").string())};
    EXPECT_FALSE(collector.createDirectories());
    // Closed before the log is read back, since the stream may still hold the text in its buffer.
    std::fclose(log);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "ok"));
    const std::vector<uint8_t> logged = zt::readFile(logPath);
    // The message names the destination file, not the folder that failed, and ends in a blank
    // without a newline.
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
    // Slots lie 128 addresses apart, so this instrument is in slot 5 and gather(0) must leave its
    // sample out.
    BProgram& other = makeProgram(5 * 128);
    addZoneWithSample(other, "/lib/c.wav");
    BatchCollect::BatchCollector collector(engine.get(), posix("/lib/", true), posix("/out/", true), 0, nullptr);
    collector.gather(0);
    EXPECT_EQ(texts(collector.gathered), (std::vector<std::string>{"/lib/a.wav", "/lib/b.wav"}));
    // With -1 the whole rack is gathered. The list is not cleared here, and still a.wav and b.wav
    // may appear just once.
    collector.gather(-1);
    EXPECT_EQ(texts(collector.gathered), (std::vector<std::string>{"/lib/a.wav", "/lib/b.wav", "/lib/c.wav"}));
}

TEST_F(BatchGatherTest, ImpulseResponsesOfBusesInsertsAndSendsAreGatheredAndPointed)
{
    BProgram& a = makeProgram(0);
    auto put = [](BEffectSlotArray& slots, int slot, int32_t type, const char* path) {
        // A failed assertion leaves just this lambda; the test goes on and then fails at the
        // comparison of the gathered files.
        BParFX* block = slots.resetSlot(slot);
        ASSERT_NE(block, nullptr);
        block->type = type;
        block->irc.irPath = posix(path);
    };
    put(a.sendBlocks, 0, BParFX::kConvolution, "/lib/irs/hall.wav");
    put(a.buses[3].effectBlocks, 2, BParFX::kConvolution, "/lib/irs/room.wav");
    put(a.insertBus.effectBlocks, 1, BParFX::kConvolution, "/lib/irs/plate.wav");
    // A convolution without a file and, below it, another effect type that has a path: neither may
    // be gathered.
    put(a.insertBus.effectBlocks, 2, BParFX::kConvolution, "");
    put(a.insertBus.effectBlocks, 3, 2, "/lib/irs/not-a-convolution.wav");

    BatchCollect::BatchCollector collector(engine.get(), posix("/lib/", true), posix("/out/", true), 2, nullptr);
    collector.gather(0);
    // The order is buses, insert bus, sends, whatever the order in which the slots were filled.
    // The destination indices further down rely on it.
    EXPECT_EQ(texts(collector.gathered),
              (std::vector<std::string>{"/lib/irs/room.wav", "/lib/irs/plate.wav", "/lib/irs/hall.wav"}));
    collector.computeDestinations();
    ASSERT_EQ(collector.destinations.size(), 3u);
    // Hands the destinations to the effect blocks, so it has to follow computeDestinations for the
    // same gathered files.
    ASSERT_TRUE(collector.apply(0));
    EXPECT_EQ(a.buses[3].effectBlocks.slot(2)->irc.irSavePath, collector.destinations[0]) << "a bus's file too";
    EXPECT_EQ(a.insertBus.effectBlocks.slot(1)->irc.irSavePath, collector.destinations[1]);
    EXPECT_EQ(a.sendBlocks.slot(0)->irc.irSavePath, collector.destinations[2]);
    // The block that was not gathered must not receive a destination that belongs to another one.
    EXPECT_TRUE(a.insertBus.effectBlocks.slot(3)->irc.irSavePath.isEmpty());
}

} // namespace
