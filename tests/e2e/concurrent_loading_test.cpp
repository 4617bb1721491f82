// Samples that load and leave while the instrument plays. Notes that start
// while the "BGLoading" thread is still loading a freshly loaded
// instrument's samples, and a second instrument whose samples the sample
// pool purges and reloads (through the "BGLoading" thread) while the "Disk"
// thread streams the first one's held note and serves the second one's
// unloads, must play sample for sample what the same instrument in memory
// plays with nothing loading or leaving: the plain file, its monolith and
// its streamed form alike. Each is played many times over, so that the
// loader, the "Disk" thread and the render meet at different places; under
// ThreadSanitizer (tools/tsan) they must raise no report.
#include "e2e_support.h"

#include "engine/instrument/instrument.h"
#include "engine/model/bank.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/samples/sample_pool.h"
#include "engine/samples/sample_pool_update.h"
#include "engine/streaming/stream_request_execute.h"
#include "varave/abcore/interface_base.h"
#include "instrument_builder.h"
#include "offline_midi_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kLoadingRate = 48000;
constexpr uint32_t kLoadingBlock = 512;
// The rack address of the second slot's first instrument.
constexpr int32_t kSecondSlot = BProgramContainer::kPrograms;

class ConcurrentLoadingTest : public e2e::ProgramTest {
protected:
    void save(const zt::InstrumentRecipe& what, const fs::path& file, int32_t mode)
    {
        e2e::buildAndSave(what, file, mode, kLoadingRate, kLoadingBlock, messages);
    }
    static std::unique_ptr<zt::OfflineInstrument> load(const fs::path& file)
    {
        return e2e::loadInstrument(file, kLoadingRate, kLoadingBlock);
    }

    // The left channel of `notes` played for `frames`; `between` runs
    // before each block with the frames rendered so far.
    static std::vector<float> play(zt::OfflineInstrument& player, std::vector<zt::TimedMidiMessage> notes,
                                   int64_t frames, const std::function<void(int64_t)>& between = {})
    {
        zt::OfflineMidiPlayer playing(player, std::move(notes), frames, kLoadingBlock);
        std::vector<float> out;
        while (!playing.done()) {
            if (between)
                between(playing.position());
            const uint32_t n = playing.renderBlock();
            out.insert(out.end(), player.output(0), player.output(0) + n);
        }
        return out;
    }

    static size_t differences(const std::vector<float>& a, const std::vector<float>& b)
    {
        size_t n = a.size() == b.size() ? 0 : std::max(a.size(), b.size());
        for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
            n += a[i] != b[i] ? 1 : 0;
        return n;
    }

    // On MIDI channel `channel` (0: the first rack slot's, 1: the second's).
    static zt::TimedMidiMessage noteOn(int64_t frame, uint8_t key, uint8_t channel = 0)
    {
        return {frame, uint8_t(0x90 | channel), key, 110};
    }
    static zt::TimedMidiMessage noteOff(int64_t frame, uint8_t key, uint8_t channel = 0)
    {
        return {frame, uint8_t(0x80 | channel), key, 0};
    }
    // The same streamed tone in the first and the second rack slot.
    void streamOneFileInTwoSlots(BInstrument& engine)
    {
        zt::InstrumentRecipe tone;
        tone.fromDisk = true;
        tone.zones.push_back({e2e::soxTone(dir / "shared.wav", 330.0, 3 * kLoadingRate, kLoadingRate), 64, 0, 127});
        std::string error;
        ASSERT_NE(zt::buildInstrument(engine, tone, 0, error), nullptr) << error;
        ASSERT_NE(zt::buildInstrument(engine, tone, kSecondSlot, error), nullptr) << error;
        for (const int32_t address : {0, kSecondSlot}) {
            const BZone* zone = engine.rack().program(address)->zone(0);
            ASSERT_TRUE(zone->sample && zone->sample->isStreamed()) << address;
        }
    }
    // After the start moves of streamOneFileInTwoSlots' first zone, the last
    // back at 0: both zones stream their file again, and the pool holds no
    // sample without a zone.
    static void expectBothStreamedAtTheLastStart(const BZone& moved, const BZone& streaming)
    {
        EXPECT_EQ(moved.sampleStart, 0) << "the last move";
        EXPECT_EQ(streaming.sampleStart, 0);
        ASSERT_TRUE(moved.sample && streaming.sample) << "both zones came back";
        EXPECT_TRUE(moved.sample->isStreamed());
        EXPECT_TRUE(streaming.sample->isStreamed());
        int32_t orphans = 0;
        samplePool().forEachInSet([&](const BSamplePoolItem& item) { orphans += item.zoneCount() == 0 ? 1 : 0; });
        EXPECT_EQ(orphans, 0) << "no sample left in the pool without a zone";
    }
};

TEST_F(ConcurrentLoadingTest, NotesStartingWhileTheLoaderLoadsPlayWhatTheLoadedInstrumentPlays)
{
    // Four zones of four tones of two seconds (longer than a streamed
    // group's preload), each over six keys.
    zt::InstrumentRecipe recipe;
    const double hz[] = {196.0, 262.0, 349.0, 466.0};
    for (int32_t z = 0; z < 4; ++z) {
        const fs::path file = dir / "source" / ("tone" + std::to_string(z) + ".wav");
        fs::create_directories(file.parent_path());
        const int32_t low = 48 + 6 * z;
        recipe.zones.push_back({e2e::soxTone(file, hz[z], 2 * kLoadingRate, kLoadingRate), low + 3, low, low + 5});
    }
    zt::InstrumentRecipe streamed = recipe;
    streamed.fromDisk = true;
    ASSERT_NO_FATAL_FAILURE(save(recipe, dir / "plain" / "Tones.zqi", 1));
    ASSERT_NO_FATAL_FAILURE(save(recipe, dir / "monolith" / "Tones.zqi", 2));
    ASSERT_NO_FATAL_FAILURE(save(streamed, dir / "disk" / "Tones.zqi", 1));

    // Every zone's note from the first block on (a frame apart), the last
    // two released early; 1.5 seconds in all.
    std::vector<zt::TimedMidiMessage> notes;
    for (uint8_t z = 0; z < 4; ++z)
        notes.push_back(noteOn(z, uint8_t(51 + 6 * z)));
    notes.push_back(noteOff(kLoadingRate / 2, 63));
    notes.push_back(noteOff(kLoadingRate / 2 + 1, 69));
    const int64_t frames = 3 * kLoadingRate / 2;

    // What the plain file plays once its samples are all in memory.
    std::vector<float> reference;
    {
        auto player = load(dir / "plain" / "Tones.zqi");
        const BProgram& program = *player->instrument().rack().program(0);
        for (int32_t z = 0; z < program.zoneCount(); ++z) {
            BSamplePoolItem* sample = program.zone(z)->sample;
            ASSERT_NE(sample, nullptr);
            sample->updateLoadStateLocked();
            ASSERT_TRUE(sample->audioInMemory()) << z;
        }
        reference = play(*player, notes, frames);
    }
    ASSERT_EQ(reference.size(), size_t(frames));
    for (size_t second = 0; second < 3; ++second)
        EXPECT_GT(e2e::energy(reference, second * kLoadingRate / 2, (second + 1) * kLoadingRate / 2), 1.0) << second;

    // Each form loaded and played at once, while its samples load.
    const char* forms[] = {"plain", "monolith", "disk"};
    for (int32_t round = 0; round < 6; ++round) {
        for (const char* form : forms) {
            SCOPED_TRACE(std::string(form) + ", round " + std::to_string(round));
            auto player = load(dir / form / "Tones.zqi");
            EXPECT_EQ(differences(play(*player, notes, frames), reference), 0u);
            EXPECT_EQ(player->instrument().streamUnderruns.load(), 0);
            EXPECT_FALSE(player->instrument().regionClaimUnderflow.load());
        }
    }
}

TEST_F(ConcurrentLoadingTest, SamplesPurgedAndReloadedWhileTheDiskThreadStreamsLeaveTheOtherNotesAsTheyWere)
{
    // Instrument 0: a note held over a nine seconds' tone; instrument 128
    // (the second rack slot, MIDI channel 2): notes of a tone of one and a
    // half seconds, which plays to its end, one every 160 blocks, its
    // samples purged and reloaded in between. Both tones are longer than
    // their preload (0.64 s), so that both stream when they stream.
    zt::InstrumentRecipe held;
    held.zones.push_back({e2e::soxTone(dir / "held.wav", 220.0, 9 * kLoadingRate, kLoadingRate), 57, 0, 63});
    zt::InstrumentRecipe churned;
    churned.zones.push_back({e2e::soxTone(dir / "churned.wav", 660.0, 3 * kLoadingRate / 2, kLoadingRate), 76, 64, 127});
    constexpr int32_t kRounds = 5;
    constexpr int64_t kPeriod = 160 * kLoadingBlock;
    // Whole blocks, so that the steps below fall on block starts.
    const auto roundStart = [](int32_t round) { return 8 * int64_t(kLoadingBlock) + round * kPeriod; };
    const int64_t frames = roundStart(kRounds);
    std::vector<zt::TimedMidiMessage> notes{noteOn(0, 57)};
    for (int32_t round = 0; round < kRounds; ++round) {
        notes.push_back(noteOn(roundStart(round), 76, 1));
        notes.push_back(noteOff(roundStart(round) + 12 * kLoadingBlock, 76, 1));
    }
    notes.push_back(noteOff(frames - kLoadingBlock, 57));

    const auto player = [&](bool fromDisk) {
        auto made = std::make_unique<zt::OfflineInstrument>(kLoadingRate, kLoadingBlock);
        zt::InstrumentRecipe a = held;
        zt::InstrumentRecipe b = churned;
        a.fromDisk = b.fromDisk = fromDisk;
        std::string error;
        EXPECT_NE(zt::buildInstrument(made->instrument(), a, 0, error), nullptr) << error;
        EXPECT_NE(zt::buildInstrument(made->instrument(), b, kSecondSlot, error), nullptr) << error;
        return made;
    };

    // In memory, nothing purged.
    std::vector<float> reference;
    {
        auto memory = player(false);
        reference = play(*memory, notes, frames);
    }
    ASSERT_EQ(reference.size(), size_t(frames));

    // Streamed, the second instrument purged once each of its notes has
    // played to its end (block 141), while the render and "Disk" go on,
    // and reloaded before the next one. Blocks are held back only while
    // the loader has not released it yet (the output does not depend on
    // that); the reload may still be under way when the next note starts.
    auto disk = player(true);
    BInstrument& engine = disk->instrument();
    BSamplePoolItem* sample = engine.rack().program(kSecondSlot)->zone(0)->sample;
    ASSERT_NE(sample, nullptr);
    ASSERT_TRUE(sample->isStreamed());
    const int64_t readsBefore = streamingStatistics().reads.load();
    int32_t released = 0;
    int32_t bothSounded = 0;
    const auto waitFor = [&](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        return done();
    };
    const auto between = [&](int64_t at) {
        if (at < roundStart(0) || at >= roundStart(kRounds))
            return;
        const int64_t inRound = (at - roundStart(0)) % kPeriod;
        if (inRound == 4 * kLoadingBlock) {
            bothSounded += engine.activeVoiceCount == 2 ? 1 : 0;
        } else if (inRound == 143 * kLoadingBlock) {
            ASSERT_EQ(engine.activeVoiceCount, 1) << "the note of the second instrument has ended";
            engine.updateSamplePool(kSecondSlot, true, SamplePoolUpdate::kPurgeAll, 0, nullptr);
        } else if (inRound == 156 * kLoadingBlock) {
            ASSERT_TRUE(waitFor([&] { return !sample->audioInMemory(); })) << "the loader released it";
            ++released;
            engine.updateSamplePool(kSecondSlot, true, SamplePoolUpdate::kReloadAll, 0, nullptr);
        }
    };
    const std::vector<float> out = play(*disk, notes, frames, between);
    EXPECT_EQ(bothSounded, kRounds) << "each round's note started a voice";
    EXPECT_EQ(released, kRounds);
    EXPECT_EQ(differences(out, reference), 0u);
    EXPECT_GT(streamingStatistics().reads.load(), readsBefore) << "the notes streamed";
    EXPECT_EQ(engine.streamUnderruns.load(), 0);
    EXPECT_FALSE(engine.regionClaimUnderflow.load());
}

TEST_F(ConcurrentLoadingTest, AStartMovedInOneInstrumentReloadsTheFileForAnotherThatStreamsItAndPlaysOn)
{
    // The same streamed tone in both rack slots; the second slot's note is
    // struck every eight blocks while the editor moves the first slot's
    // sample start back and forth between them. Each move reads the file's
    // resident region again for every zone of the rack that streams it:
    // the first slot's own zone and then the second slot's, after the
    // first one's sample (whose path the move names) has gone.
    auto player = std::make_unique<zt::OfflineInstrument>(kLoadingRate, kLoadingBlock);
    BInstrument& engine = player->instrument();
    ASSERT_NO_FATAL_FAILURE(streamOneFileInTwoSlots(engine));
    BZone* moved = engine.rack().program(0)->zone(0);
    BZone* streaming = engine.rack().program(kSecondSlot)->zone(0);

    constexpr int32_t kMoves = 12;
    int32_t soundingRounds = 0;
    for (int64_t block = 0; block < kMoves * 8; ++block) {
        const int64_t round = block / 8;
        if (block % 8 == 0)
            player->queueMidi(0, 0x91, 64, 100);
        else if (block % 8 == 6)
            player->queueMidi(0, 0x81, 64, 0);
        else if (block % 8 == 3)
            ASSERT_EQ(engine.setSampleStart(0, 0, round % 2 == 0 ? kLoadingRate / 10 : 0, false, false), 0);
        player->process(kLoadingBlock);
        const float* left = player->output(0);
        if (block % 8 == 1 && std::any_of(left, left + kLoadingBlock, [](float v) { return v != 0.0f; }))
            ++soundingRounds;
    }
    EXPECT_EQ(soundingRounds, kMoves) << "each of the second slot's notes sounded";
    expectBothStreamedAtTheLastStart(*moved, *streaming);
}

TEST_F(ConcurrentLoadingTest, AStartMovedInOneInstrumentReloadsTheFileWhileAnotherStreamsItFromTheDeviceThread)
{
    // The same streamed tone in both rack slots. The device thread renders
    // on its own, the second slot's note struck again every eight blocks,
    // while the editor moves the first slot's sample start back and forth:
    // each move reads the file's resident region again for every zone of
    // the rack that streams it, the second slot's zone among them, which
    // must not be taken from under its render (ASan and TSan report it).
    auto player = std::make_unique<zt::OfflineInstrument>(kLoadingRate, kLoadingBlock);
    BInstrument& engine = player->instrument();
    ASSERT_NO_FATAL_FAILURE(streamOneFileInTwoSlots(engine));
    BZone* moved = engine.rack().program(0)->zone(0);
    BZone* streaming = engine.rack().program(kSecondSlot)->zone(0);

    // Processing, as a host reports it while its device runs: the locks
    // hand over to the device thread instead of freeing voices themselves.
    player->host().running = true;
    std::atomic<bool> stop{false};
    std::atomic<int64_t> blocks{0};
    std::atomic<int64_t> soundingBlocks{0};
    std::thread device([&] {
        for (int64_t block = 0; !stop.load(); ++block) {
            if (block % 8 == 0)
                player->queueMidi(0, 0x91, 64, 100);
            else if (block % 8 == 6)
                player->queueMidi(0, 0x81, 64, 0);
            player->process(kLoadingBlock);
            const float* left = player->output(0);
            soundingBlocks += std::any_of(left, left + kLoadingBlock, [](float v) { return v != 0.0f; }) ? 1 : 0;
            ++blocks;
        }
    });
    const auto renderedSince = [&](int64_t from, int64_t count) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (blocks.load() < from + count && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        return blocks.load() >= from + count;
    };
    constexpr int32_t kMoves = 24;
    int32_t moves = 0;
    for (; moves < kMoves && renderedSince(blocks.load(), 3); ++moves)
        EXPECT_EQ(engine.setSampleStart(0, 0, moves % 2 == 0 ? kLoadingRate / 10 : 0, false, false), 0) << moves;
    EXPECT_EQ(moves, kMoves) << "the device thread renders between the moves";
    EXPECT_TRUE(renderedSince(blocks.load(), 16));
    stop = true;
    device.join();
    player->host().running = false;

    expectBothStreamedAtTheLastStart(*moved, *streaming);
    EXPECT_GT(soundingBlocks.load(), 0) << "the second slot's notes sounded";
}

} // namespace
