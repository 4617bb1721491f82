/*
 * Runs whole sample edits in a temporary folder and checks what they leave in the zone, its
 * history, the written WAV file and the deferred-deletion list. EditServices plays both the sample
 * loader and the editing layer and keeps decoded frames by sample, so a test edits the copy by
 * changing that vector. A transaction opens the copy in its constructor and commits when its scope
 * ends, so results are read after the inner block. The commit moves the zone through
 * replaceZoneSample, whose recorded paths show the switch and the way back after a refusal. The
 * first two tests call the zone's shift and the history directly.
 */
#include "engine/edit/sample_edit_transaction.h"

#include "engine/edit/sample_edit_history.h"
#include "engine/edit/sample_edit_services.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/samples/deferred_deletion_list.h"
#include "engine/samples/sample_pool.h"
#include "testsupport/path_test_support.h"
#include "testsupport/test_support.h"

#include "engine/model/tests/engine_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>

namespace {

namespace fs = std::filesystem;
using namespace enginetest;
using Transaction = BSampleEditTransaction;

// The loader, the display reader and the editing layer as the transaction
// sees them. Samples are described by path; a path without a description is
// read from the 16-bit WAV file the transaction wrote.
class EditServices final : public BSampleServices, public BSampleEditServices {
public:
    struct Facts {
        int32_t formatCode = 2;
        int32_t frames = 0;
        int32_t preloadSize = 0;
    };

    EditServices()
    {
        samplePool().setServices(this);
        setSampleEditServices(this);
    }
    ~EditServices() override
    {
        // These items are still attached to zones of the engine, so the engine has to be gone
        // before this runs; TearDown resets them in that order.
        for (BSamplePoolItem* item : items)
            BSamplePoolItem::destroy(item);
        setSampleEditServices(nullptr);
        samplePool().setServices(nullptr);
    }

    // Gives 0 on success and 1 when the path has neither a description nor a WAV file of the
    // expected layout. The description wins over the disk, which lets the original be a plain text
    // file and still load as 1,000 frames.
    int32_t loadAudioData(BSample& sample) override
    {
        const std::string path = nativeText(sample.path);
        std::vector<float> values;
        Facts facts;
        if (const auto it = described.find(path); it != described.end()) {
            facts = it->second;
            values.assign(size_t(facts.frames), 0.25f);
        } else {
            // 12 bytes of RIFF header, 8 of chunk header and 20 of fmt put the "data" tag at 40,
            // its size at 44 and the first frame at 48.
            const std::vector<uint8_t> b = zt::readFile(path);
            // The writer's mono layout: a 20-byte fmt chunk, then "data".
            if (b.size() < 48 || std::memcmp(&b[40], "data", 4) != 0)
                return 1;
            uint32_t dataSize;
            std::memcpy(&dataSize, &b[44], 4);
            // The stated size is capped by the bytes really there, then halved for 16-bit mono:
            // 1,800 data bytes give 900 frames.
            facts.frames = int32_t(std::min<size_t>(dataSize, b.size() - 48) / 2);
            for (int32_t i = 0; i < facts.frames; ++i) {
                int16_t v;
                std::memcpy(&v, &b[48 + 2 * size_t(i)], 2);
                values.push_back(float(v) / 32768.0f);
            }
            // Written files alone take this value; described ones carry their own. The original
            // can thus be wholly in memory while its edited successor counts as streamed.
            facts.preloadSize = newPreloadSize;
        }
        sample.playback.formatCode = facts.formatCode;
        sample.playback.sampleRate = 44100;
        sample.playback.channelCount = 1;
        sample.playback.frameCount = facts.frames;
        sample.playback.preloadSize = facts.preloadSize;
        // Keyed by the sample's address, so the editable copy and the sample it came from have
        // separate frames, and changing one leaves the other alone.
        frames[&sample] = values;
        sample.flags |= BSampleEnums::kAudioInMemory;
        return 0;
    }
    bool readDisplayFrames(const BSample& sample, int32_t first, int32_t end, int32_t, int32_t, float* out) override
    {
        // Fails for a sample that was not loaded here or a range past its stored frames. An edit
        // must therefore keep the vector and playback.frameCount in step.
        const auto it = frames.find(&sample);
        if (it == frames.end() || end > int32_t(it->second.size()))
            return false;
        std::copy(it->second.begin() + first, it->second.begin() + end, out);
        return true;
    }

    bool makeEditableCopy(BEngine&, BZone&) override { return canCopy; }
    int32_t replaceZoneSample(BEngine& engine, int32_t address, int32_t zoneIndex, const BPath& path) override
    {
        // Recorded before the refusal below, so a switch that fails still shows up in the list.
        switchedTo.push_back(nativeText(path));
        if (nativeText(path) == refuseSwitchTo)
            return 1;
        BZone* zone = engine.rack().program(address)->zone(zoneIndex);
        // A new item is made even for a path used before. After a fallback the zone has the old
        // path but another sample pointer, so tests of that case compare paths.
        BSamplePoolItem* item = BSamplePoolItem::create(path);
        items.push_back(item);
        zone->attachSample(item);
        // As the engine's exchange does: the new file starts on the default grid,
        // and the range fitted to it is also the range the wave editor shows.
        zone->initBeatGrid();
        zone->sampleStartWork = zone->sampleStart;
        zone->sampleEndWork = zone->sampleEnd;
        return 0;
    }
    void reloadSamples(BEngine& engine, const BPath& path) override
    {
        reloaded.push_back(nativeText(path));
        // Sampled during the call, since the lock is released again by the time a test can look.
        // Either the slot's lock or the engine's counts.
        slotLockedDuringReload = engine.rack().slot(0)->lock.count.load() > 0 || engine.lockCount() > 0;
    }
    void releaseEditBuffer(BEngine&) override { ++editBufferReleases; }
    void clearFrameCache() override { ++frameCacheClears; }
    BPath editedSamplePath(const BPath& path) override
    {
        // With no folder set the edited file is aimed at the original's own path, where the name
        // is taken and the transaction has to find a free one.
        return editedFolder.empty() ? path : posixPath((editedFolder / nativeText(path.leaf())).string());
    }

    std::map<std::string, Facts> described;
    std::map<const BSample*, std::vector<float>> frames;
    std::vector<BSamplePoolItem*> items;
    std::vector<std::string> switchedTo, reloaded;
    std::string refuseSwitchTo;
    fs::path editedFolder;
    bool canCopy = false;
    bool slotLockedDuringReload = false;
    int32_t newPreloadSize = 0;
    int32_t editBufferReleases = 0, frameCacheClears = 0;
};

class SampleEditTest : public PoolsTest {
protected:
    void SetUp() override
    {
        PoolsTest::SetUp();
        gPreferences.numCPUsInUse = 1;
        services = std::make_unique<EditServices>();
        engine = std::make_unique<BEngine>();
        program = engine->rack().createInstrument(0);
        ASSERT_NE(program, nullptr);
        ASSERT_EQ(program->addGroup(-1, nullptr, true), 0);
        ASSERT_EQ(program->addZone(0, nullptr), 0);
        zone = program->zone(0);
        original = dir / "voice.wav";
        // The text is no audio on purpose: finding it unchanged later proves that the edit did not
        // write over the original.
        zt::writeFile(original, std::string("the original file"));
        services->described[original.string()] = {2, 1000, 0};
        services->replaceZoneSample(*engine, 0, 0, posixPath(original.string()));
        // Attaching the first sample went through the same recorded call; clearing leaves the
        // transaction's own switches to be counted.
        services->switchedTo.clear();
        zone->loops[0].mode = BLoop::kModeUntilEnd;
        // The loop covers frames 150 to 250. Removing 100 to 200 leaves its last 50 frames, now
        // starting at 100.
        zone->loops[0].loopStart = 150;
        zone->loops[0].loopLength = 100;
        std::string list = nativeText(BDeferredDeletionList::standard().file());
        // Starts the list empty, so the entry counts in the tests are those of the test's own
        // edits.
        fs::remove(list);
        listFile = list;
    }
    void TearDown() override
    {
        engine.reset();
        services.reset();
        PoolsTest::TearDown();
    }

    // Runs an edit that removes frames [100, 200) of the editable copy.
    bool removeHundredFrames(int16_t code)
    {
        bool ok = false;
        {
            // The constructor reports through ok whether a copy could be opened; the destructor at
            // the end of this block commits and clears ok if that fails. The return after the
            // block therefore gives the result of the whole edit.
            Transaction edit(engine.get(), 0, 0, &ok);
            if (!ok)
                return false;
            BSample& copy = *edit.editableSample();
            auto& values = services->frames[&copy];
            values.erase(values.begin() + 100, values.begin() + 200);
            copy.playback.frameCount = int32_t(values.size());
            edit.editCode = code;
            // The transaction cannot see which frames went, so the edit states it: a negative
            // length is a removal. Both the loop shift and the history entry use these numbers.
            edit.firstPosition = 100;
            edit.firstLength = -100;
        }
        return ok;
    }

    // The entries of the standard deferred-deletion list as (kind, text).
    std::vector<std::pair<int, std::string>> listEntries() const
    {
        std::vector<std::pair<int, std::string>> out;
        if (!fs::exists(listFile))
            return out;
        const std::vector<uint8_t> b = zt::readFile(listFile);
        // Records follow an 8-byte file header: the kind in the first byte, the text length at
        // offset 4, the text from offset 8. A first record with 11 bytes of text has it at 16 to
        // 27, and the next record starts at 27.
        for (size_t at = 8; at + 8 <= b.size();) {
            uint32_t n;
            std::memcpy(&n, &b[at + 4], 4);
            out.emplace_back(b[at], std::string(b.begin() + long(at + 8), b.begin() + long(at + 8 + n)));
            at += 8 + n;
        }
        return out;
    }

    zt::TempDir dir;
    fs::path original;
    fs::path listFile;
    std::unique_ptr<EditServices> services;
    std::unique_ptr<BEngine> engine;
    BProgram* program = nullptr;
    BZone* zone = nullptr;
};

TEST_F(SampleEditTest, LoopsAndRangeFollowAnEdit)
{
    struct LoopCase {
        int32_t mode, start, length;
        int32_t expectedMode, expectedStart, expectedLength;
    };
    struct Case {
        const char* name;
        int32_t position, change;
        LoopCase loop;
        int32_t start, end, expectedStart, expectedEnd;
    };
    // The range end counts back from the sample's end, so -100 survives an edit before it.
    // Removing 100 to 300 moves a start of 150 to 100; with an end of -800, frame 200 of 1,000,
    // nothing of the range is left and both ends become 0. A start of 998 is pulled back to 996 to
    // keep four frames. An insertion exactly at a loop's start pushes the loop, while a range
    // starting there stays and takes in the new frames.
    const Case cases[] = {
        {"remove into a loop", 100, -100, {3, 150, 100, 3, 100, 50}, 0, 0, 0, 0},
        {"remove a whole loop", 100, -100, {4, 120, 60, 0, 120, 60}, 0, 0, 0, 0},
        {"a one-shot loop follows too", 100, -100, {1, 250, 100, 1, 150, 100}, 0, 0, 0, 0},
        {"a one-shot loop cut into", 100, -100, {1, 150, 100, 1, 100, 50}, 0, 0, 0, 0},
        {"loops that are off stay", 100, -100, {0, 250, 100, 0, 250, 100}, 0, 0, 0, 0},
        {"insert at a loop start", 100, 50, {3, 100, 10, 3, 150, 10}, 100, 0, 100, 0},
        {"insert before the range", 50, 50, {3, 10, 10, 3, 10, 10}, 100, -100, 150, -100},
        {"remove across the range start", 100, -200, {0, 0, 0, 0, 0, 0}, 150, -100, 100, -100},
        {"range collapses", 100, -200, {0, 0, 0, 0, 0, 0}, 150, -800, 0, 0},
        {"range keeps four frames", 999, 10, {0, 0, 0, 0, 0, 0}, 998, 0, 996, 0},
        {"no change", 100, 0, {3, 150, 100, 3, 150, 100}, 7, -7, 7, -7},
    };
    for (const Case& c : cases) {
        BZone& z = *zone;
        z.loops[0].mode = c.loop.mode;
        z.loops[0].loopStart = c.loop.start;
        z.loops[0].loopLength = c.loop.length;
        // A marker no shift would produce, which tells a refreshed working copy from one left
        // alone.
        z.loops[0].workingStart = -1;
        z.loops[8].mode = BLoop::kModeUntilEnd; // the ninth loop never follows
        // If this loop followed, removing 100 frames at 100 would put it at 400.
        z.loops[8].loopStart = 500;
        z.loops[8].loopLength = 10;
        z.sampleStart = c.start;
        z.sampleEnd = c.end;
        z.shiftForFrameEdit(c.position, c.change);
        EXPECT_EQ(z.loops[0].mode, c.loop.expectedMode) << c.name;
        EXPECT_EQ(z.loops[0].loopStart, c.loop.expectedStart) << c.name;
        EXPECT_EQ(z.loops[0].loopLength, c.loop.expectedLength) << c.name;
        // Loops that follow get their working copies refreshed.
        EXPECT_EQ(z.loops[0].workingStart, c.loop.mode != 0 && c.change ? z.loops[0].loopStart : -1) << c.name;
        EXPECT_EQ(z.loops[8].loopStart, 500) << c.name;
        EXPECT_EQ(z.sampleStart, c.expectedStart) << c.name;
        EXPECT_EQ(z.sampleEnd, c.expectedEnd) << c.name;
    }
}

TEST_F(SampleEditTest, HistoryDropsTheRedoTail)
{
    BSampleEditHistory history(engine.get(), 0, 0);
    ASSERT_EQ(history.entries().size(), 1u);
    EXPECT_EQ(history.entries()[0].code, 1);
    EXPECT_EQ(nativeText(history.entries()[0].path), original.string());
    history.addEntry(7, 1, 2, 3, 4);
    history.addEntry(8, 0, 0, 0, 0);
    history.addEntry(9, 0, 0, 0, 0);
    // Three additions put the cursor at 3, so this goes back to entry 1. The next addition drops
    // codes 8 and 9 and lands at index 2.
    history.setCursor(history.cursor() - 2);
    EXPECT_EQ(history.cursor(), 1);
    history.addEntry(10, 5, -6, 0, 0);
    ASSERT_EQ(history.entries().size(), 3u);
    EXPECT_EQ(history.cursor(), 2);
    EXPECT_EQ(history.entries()[1].code, 7);
    EXPECT_EQ(history.entries()[2].code, 10);
    EXPECT_EQ(history.entries()[2].change1, -6);
}

TEST_F(SampleEditTest, CommitWritesANewFileAndSwitchesTheZone)
{
    // Neither level of this folder exists yet, so the commit has to create it before it can write.
    services->editedFolder = dir / "edits" / "new";
    BSamplePoolItem* before = zone->sample;
    ASSERT_TRUE(removeHundredFrames(7));

    const fs::path written = dir / "edits" / "new" / "voice.wav";
    ASSERT_TRUE(fs::exists(written));
    const std::vector<uint8_t> untouched = zt::readFile(original);
    EXPECT_EQ(std::string(untouched.begin(), untouched.end()), "the original file");
    ASSERT_NE(zone->sample, before);
    EXPECT_EQ(nativeText(zone->sample->path), written.string());
    // The new path has no description, so the loader counts these frames from the file the
    // transaction wrote.
    EXPECT_EQ(zone->sample->playback.frameCount, 900);
    EXPECT_TRUE(zone->sample->isVolatile);
    EXPECT_TRUE(zone->sample->flags & Transaction::kEditedSampleFlag);
    EXPECT_EQ(nativeText(zone->sample->pbnPath), "voice.wav");
    EXPECT_EQ(zone->loops[0].loopStart, 100);
    EXPECT_EQ(zone->loops[0].loopLength, 50);
    ASSERT_NE(zone->sampleEditHistory, nullptr);
    const auto& entries = zone->sampleEditHistory->entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(nativeText(entries[0].path), original.string());
    EXPECT_EQ(entries[1].code, 7);
    EXPECT_EQ(nativeText(entries[1].path), written.string());
    EXPECT_EQ(entries[1].position1, 100);
    EXPECT_EQ(entries[1].change1, -100);
    EXPECT_EQ(services->editBufferReleases, 1);
    EXPECT_EQ(services->frameCacheClears, 1);
    // The created folder (removed when empty) and the new file.
    const auto list = listEntries();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].first, 2);
    EXPECT_NE(list[0].second.find("edits\\new"), std::string::npos);
    EXPECT_EQ(list[1].first, 0);
    EXPECT_NE(list[1].second.find("edits\\new\\voice.wav"), std::string::npos);
    EXPECT_TRUE(services->reloaded.empty());

    // A second edit never writes over the first one's file.
    ASSERT_TRUE(removeHundredFrames(7));
    EXPECT_EQ(nativeText(zone->sample->path), (dir / "edits" / "new" / "voice-[1].wav").string());
    EXPECT_EQ(zone->sampleEditHistory->entries().size(), 3u);
    // The folder exists by now, so the second edit adds just its file: two entries become three.
    EXPECT_EQ(listEntries().size(), 3u);
}

TEST_F(SampleEditTest, EditCodesZeroAndFive)
{
    zone->sampleStart = 20;
    zone->sampleEnd = -20;
    ASSERT_TRUE(removeHundredFrames(Transaction::kEditNone));
    // Code 0 records nothing; the existing file is not written over.
    EXPECT_EQ(zone->sampleEditHistory, nullptr);
    EXPECT_EQ(nativeText(zone->sample->path), (dir / "voice-[1].wav").string());
    EXPECT_EQ(zone->sampleStart, 20);

    zone->editorState.reserved3 = 77;
    // The removal lies behind the start at 20 and an ordinary shift would leave it there; this
    // code resets the range and the editor state whatever the positions say.
    ASSERT_TRUE(removeHundredFrames(Transaction::kEditWholeSample));
    EXPECT_EQ(zone->sampleStart, 0);
    EXPECT_EQ(zone->sampleEnd, 0);
    EXPECT_EQ(zone->editorState.reserved3, 0);
    ASSERT_NE(zone->sampleEditHistory, nullptr);
    EXPECT_EQ(zone->sampleEditHistory->entries().back().code, 5);
}

TEST_F(SampleEditTest, BlockCodedSampleWithoutCopyIsRefused)
{
    services->described[original.string()].formatCode = 5;
    // The description covers later loads; the sample already attached has its format set by hand.
    zone->sample->playback.formatCode = 5;
    BSamplePoolItem* before = zone->sample;
    // Starts true so that the constructor must clear it itself.
    bool ok = true;
    {
        Transaction edit(engine.get(), 0, 0, &ok);
        EXPECT_FALSE(ok);
        EXPECT_EQ(edit.editableSample(), nullptr);
        edit.editCode = 7;
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(zone->sample, before);
    EXPECT_EQ(zone->sampleEditHistory, nullptr);
    EXPECT_TRUE(services->switchedTo.empty());
    // One directory entry, the original: the refused edit wrote no file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1);

    // With a copy the editing layer makes, the edit goes ahead.
    services->canCopy = true;
    Transaction edit(engine.get(), 0, 0, &ok);
    EXPECT_TRUE(ok);
    EXPECT_NE(edit.editableSample(), nullptr);
    // The destructor goes by ok at the end of the scope. ok is declared before edit and so
    // outlives it.
    ok = false; // abandon it
}

TEST_F(SampleEditTest, FailuresLeaveTheZoneAsItWas)
{
    BSamplePoolItem* before = zone->sample;
    const BLoop loop = zone->loops[0];
    zone->sampleStart = 120;

    // The copy cannot be written as WAV (a format without bits), then the
    // folder cannot be made: nothing changes, nothing is left behind.
    services->described[original.string()].formatCode = 9;
    EXPECT_FALSE(removeHundredFrames(7));
    // Put back so that the next failure comes from the folder alone: a regular file stands where
    // its parent folder would have to be.
    services->described[original.string()].formatCode = 2;
    zt::writeFile(dir / "blocker", std::string("x"));
    services->editedFolder = dir / "blocker" / "sub";
    EXPECT_FALSE(removeHundredFrames(7));
    EXPECT_EQ(zone->sample, before);
    EXPECT_EQ(zone->loops[0].loopStart, loop.loopStart);
    EXPECT_EQ(zone->sampleStart, 120);
    EXPECT_EQ(zone->sampleEditHistory, nullptr);
    EXPECT_TRUE(services->switchedTo.empty());
    EXPECT_TRUE(listEntries().empty());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 2);

    // The zone refuses the new file: back on the old file with its loops and
    // range, and the written file is deleted again.
    services->editedFolder.clear();
    services->refuseSwitchTo = (dir / "voice-[1].wav").string();
    // Switching back also runs initBeatGrid, which puts the zone on the default grid. These values
    // survive only if the transaction restores them after the second switch.
    zone->measureNum = 3;
    zone->tempoScaling = 4.0f;
    EXPECT_FALSE(removeHundredFrames(7));
    ASSERT_EQ(services->switchedTo.size(), 2u);
    EXPECT_EQ(services->switchedTo[1], original.string());
    EXPECT_EQ(nativeText(zone->sample->path), original.string());
    EXPECT_EQ(zone->loops[0].loopStart, loop.loopStart);
    EXPECT_EQ(zone->loops[0].loopLength, loop.loopLength);
    EXPECT_EQ(zone->sampleStart, 120);
    EXPECT_EQ(zone->sampleStartWork, 120) << "the wave editor shows the range that plays";
    EXPECT_EQ(int(zone->measureNum), 3) << "the zone's grid as it was";
    EXPECT_EQ(zone->tempoScaling, 4.0f);
    EXPECT_FALSE(fs::exists(dir / "voice-[1].wav"));
}

TEST_F(SampleEditTest, StreamedSampleIsReloadedWhenItsStartMoves)
{
    // A nonzero preload makes the written file count as streamed. The start at 300 lies behind the
    // removed frames and moves to 200, so the data loaded for the old start has to be fetched
    // again.
    services->newPreloadSize = 65536;
    zone->sampleStart = 300;
    ASSERT_TRUE(removeHundredFrames(7));
    EXPECT_EQ(zone->sampleStart, 200);
    ASSERT_EQ(services->reloaded.size(), 1u);
    EXPECT_EQ(services->reloaded[0], nativeText(zone->sample->path));
    EXPECT_TRUE(services->slotLockedDuringReload);
    // The lock seen during the reload must be balanced once the edit is over.
    EXPECT_EQ(engine->rack().slot(0)->lock.count.load(), 0);
}

} // namespace
