/*
 * Exercises operations on a running engine: looking up file paths, swapping MIDI storage,
 * resetting a note record, and starting and releasing the process state. The engine comes from the
 * shared fixture, and results are read back from the objects' own fields. The process state is
 * global rather than part of one engine, so its test notes the byte count of the second global
 * pool first and expects the same count after the release.
 */
#include "engine/midi/script_midi_object.h"
#include "engine/model/engine.h"
#include "engine/model/engine_records.h"
#include "engine/model/process_state.h"
#include "engine/serialisation/file_check.h"

#include "engine_test_support.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

using namespace enginetest;

using ModelOperationsTest = OneEngineTest;

TEST_F(ModelOperationsTest, FilePathsResolveThroughTheUnresolvedSet)
{
    // Only here.wav and moved.wav exist as files. The names gone, lost, empty and missing are
    // never created, so a lookup of those has to rely on the unresolved set.
    zt::TempDir dir;
    zt::writeFile(dir / "here.wav", std::string("RIFF"));
    zt::writeFile(dir / "moved.wav", std::string("RIFF"));
    const BPath here((dir / "here.wav").string().c_str());
    const BPath gone((dir / "gone.wav").string().c_str());
    const BPath lost((dir / "lost.wav").string().c_str());
    const BPath empty((dir / "empty.wav").string().c_str());
    const BPath moved((dir / "moved.wav").string().c_str());
    const BPath missing((dir / "missing.wav").string().c_str());
    // A folder in the place of a file, found elsewhere.
    std::filesystem::create_directory(dir / "folder.wav");
    const BPath folder((dir / "folder.wav").string().c_str());

    // One entry is refilled for four inserts, each pairing an old path with its replacement.
    SER::UnresolvedFile entry;
    entry.path = folder;
    entry.newPath = moved;
    engine->unresolvedFiles().insert(entry);
    entry.path = gone;
    entry.newPath = moved;
    engine->unresolvedFiles().insert(entry);
    entry.path = lost;
    entry.newPath = missing;
    engine->unresolvedFiles().insert(entry);
    entry.path = empty;
    entry.newPath = BPath();
    engine->unresolvedFiles().insert(entry);

    // A file that exists resolves to itself without an entry in the set.
    EXPECT_EQ(engine->resolveFilePath(here), here);
    EXPECT_EQ(engine->resolveFilePath(gone), moved);
    // The path exists on disk, but as a directory, so existence alone is not enough to accept it.
    EXPECT_EQ(engine->resolveFilePath(folder), moved);
    // The entry for this path names missing.wav, which is not on disk either, so the replacement
    // is rejected and the result is empty.
    EXPECT_TRUE(engine->resolveFilePath(lost).isEmpty());
    EXPECT_TRUE(engine->resolveFilePath(empty).isEmpty());
    EXPECT_TRUE(engine->resolveFilePath(missing).isEmpty());
}

TEST_F(ModelOperationsTest, AMidiSequenceIsSwappedInAndRenamed)
{
    // The object lives in the global object pool while its storage draws on the engine's pool, so
    // the deletion below has to name the global one.
    BScriptMidiObject* object = BPoolMem::allocateArray<BScriptMidiObject>(globalObjectPool(), 1, &engine->enginePool);
    ASSERT_NE(object, nullptr);
    // Room for one event, which the insert then takes.
    ASSERT_TRUE(object->storage.build(nullptr, 0, 1));
    ASSERT_NE(object->insert(0, 5, 0x90, 60, 100), 0u);
    BScriptMidiStorage fresh(&engine->enginePool);
    ASSERT_TRUE(fresh.build(nullptr, 0, 3));
    // The two storages trade places: the object now has no events and three free records, and
    // fresh holds the single event. With false as the last argument the name is left alone.
    engine->publishMidiSequence(*object, fresh, "groove", false);
    EXPECT_EQ(object->liveCount(), 0);
    EXPECT_EQ(object->freeCount(), 3);
    EXPECT_EQ(object->cursor, -1);
    EXPECT_EQ(fresh.byPosition.size(), 1u) << "the old storage comes back";
    EXPECT_STREQ(object->name.text(), "Untitled");
    // Publishing again swaps the one-event storage back in, and true lets the new name through.
    engine->publishMidiSequence(*object, fresh, "groove", true);
    EXPECT_EQ(object->liveCount(), 1);
    EXPECT_STREQ(object->name.text(), "groove");
    fresh.release();
    BPoolMem::deleteObject(globalObjectPool(), object);
}

TEST_F(ModelOperationsTest, ANoteRecordResetKeepsTheTopFlagBitsAndTheTail)
{
    // The fields get values that differ from their reset values, so a field the reset skips shows
    // up below.
    BNoteRecord record;
    record.head.flag = 0xFF;
    record.head.first = 9;
    record.head.fields[1] = 44;
    record.pairs[3] = 5;
    record.gains[1] = 0.25f;
    record.one = 0;
    record.tail.free = 0;
    record.tail.index = 77;
    record.tail.next = &record;
    record.reset();
    // 0xFF becomes 0xC0: the low six bits are cleared and the top two survive.
    EXPECT_EQ(record.head.flag, 0xC0);
    EXPECT_EQ(record.head.first, 0);
    EXPECT_EQ(record.head.fields[1], -1);
    EXPECT_EQ(record.pairs[3], -1);
    EXPECT_FLOAT_EQ(record.gains[1], 1.0f);
    EXPECT_EQ(record.one, 1);
    EXPECT_EQ(record.tail.free, 0);
    EXPECT_EQ(record.tail.index, 77);
    EXPECT_EQ(record.tail.next, &record);
}


// Gives a fixed answer and counts the calls, which shows how often the start asks and how the
// answer becomes rexAvailable.
class CountingBinder final : public BRexLibraryBinder {
public:
    explicit CountingBinder(int32_t answer) : answer_(answer) {}
    int32_t bind() override
    {
        ++calls;
        return answer_;
    }
    int calls = 0;

private:
    int32_t answer_;
};

TEST_F(ModelOperationsTest, TheProcessStateHoldsItsWorkBlocksAndTheRexAnswer)
{
    const uint64_t before = secondGlobalPool()->bytesInUse();
    // A leftover value, to show that a start clears the voice counters.
    processState().voiceState.counters[1] = 9;
    CountingBinder unsupported(0);
    // An answer of 0 only turns rexAvailable off; the start itself still succeeds.
    ASSERT_TRUE(BEngine::initProcessState(&unsupported));
    EXPECT_EQ(unsupported.calls, 1);
    EXPECT_FALSE(processState().rexAvailable);
    EXPECT_EQ(processState().voiceState.counters[1], 0);
    EXPECT_EQ(processState().voiceState.ids[0], -1);
    for (unsigned char* block : processState().workBlocks) {
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block[BProcessState::kInUseOffset], 0);
        EXPECT_GE(BPoolMem::blockSize(block), BProcessState::kWorkBlockBytes);
    }
    const uint64_t held = secondGlobalPool()->bytesInUse();
    // 32 blocks of 2,064 bytes make at least 66,048 bytes.
    EXPECT_GE(held - before, uint64_t(32) * 2064);

    // A second start gives the earlier blocks back first.
    CountingBinder bound(1);
    ASSERT_TRUE(BEngine::initProcessState(&bound));
    EXPECT_TRUE(processState().rexAvailable);
    EXPECT_EQ(secondGlobalPool()->bytesInUse(), held);
    // A null binder is accepted and clears the flag that the previous start had set.
    ASSERT_TRUE(BEngine::initProcessState(nullptr));
    EXPECT_FALSE(processState().rexAvailable);

    BEngine::releaseProcessState();
    EXPECT_EQ(secondGlobalPool()->bytesInUse(), before);
    for (unsigned char* block : processState().workBlocks)
        EXPECT_EQ(block, nullptr);
}

} // namespace
