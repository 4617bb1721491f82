/*
 * Builds model records and checks their starting values, how they copy and move, and what a read
 * or a failure leaves behind. Tests that measure memory use a private pool, note its byte count
 * first and expect that count again once the objects are gone. An object may sit in the global
 * object pool while its name and lists draw on the private one, so each part must go back to the
 * pool it came from. The snapshot tests call the prepare, read and finish steps directly, in the
 * order a reader needs them.
 */
#include "engine/midi/script_midi_object.h"
#include "engine/model/engine.h"
#include "engine/model/output_configuration.h"
#include "engine/model/program.h"
#include "engine/model/script_processor.h"
#include "engine/model/snapshot.h"
#include "engine/services/script_requests.h"

#include "engine/serialisation/tests/ser_test_support.h"
#include "engine_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace {

using namespace enginetest;
using sertest::Buffer;
using sertest::Reader;

using ModelRecordsTest = PoolsTest;

TEST_F(ModelRecordsTest, AScriptMidiObjectIsUntitledAndItsUngrownListsGiveNothingBack)
{
    // A pool of its own keeps other allocations out of the byte counts.
    BPoolMemInstance<PMThreadSync::UnlikelyConcurrent> pool;
    ASSERT_TRUE(pool.reserve(64 * 1024));
    const uint64_t empty = pool.bytesInUse();

    BScriptMidiObject* object = BPoolMem::allocateArray<BScriptMidiObject>(globalObjectPool(), 1, &pool);
    ASSERT_NE(object, nullptr);
    EXPECT_STREQ(object->name.text(), "Untitled");
    EXPECT_EQ(object->name.pool(), &pool);
    EXPECT_EQ(object->cursor, -1);
    EXPECT_EQ(object->exportArea[3], -1);
    // The lists know their pool from construction but hold no storage until they grow, hence the
    // null begin pointers.
    for (const auto* list : {&object->storage.byPosition, &object->storage.byId, &object->storage.unused}) {
        EXPECT_TRUE(list->empty());
        EXPECT_EQ(list->begin(), nullptr);
        EXPECT_EQ(list->pool(), &pool);
    }
    EXPECT_EQ(object->storage.records.pool(), &pool);
    // The text "Untitled" already takes pool memory, so the count is above the empty level before
    // a list has grown.
    const uint64_t withName = pool.bytesInUse();
    EXPECT_GT(withName, empty);

    // Storage that was built goes back with the object.
    ASSERT_TRUE(object->storage.build(nullptr, 0, 9));
    EXPECT_GT(pool.bytesInUse(), withName);

    // The object's own memory goes back to the global pool, and its destructor returns the name
    // and the built storage to the private one.
    BPoolMem::deleteObject(globalObjectPool(), object);
    EXPECT_EQ(pool.bytesInUse(), empty);
}

TEST_F(ModelRecordsTest, TheSampleReloadFlagIsClearAfterALoadThatThrows)
{
    BEngine engine;
    // The guard sits inside the block that the exception leaves, so its destructor has to clear
    // the flag during unwinding. Clearing it by hand after the load would be skipped by the throw.
    EXPECT_THROW(
        {
            SampleReloadGuard guard(engine.sampleReload);
            EXPECT_TRUE(engine.sampleReload.load());
            throw std::runtime_error("load failed");
        },
        std::runtime_error);
    EXPECT_FALSE(engine.sampleReload.load());
}

TEST_F(ModelRecordsTest, AnObjectChunkWithAnotherIdFailsBeforeTheObjectIsTouched)
{
    auto config = std::make_unique<BOutputConfiguration>();
    config->applyEmptyMultiLayout();
    Buffer out;
    SER::WriteContext wc(nullptr, BPath(), 0, 0, 0);
    SER::writeObjectChunk(out, *config, wc);
    std::string bytes = out.bytes();
    // The id stands at the front of the chunk, so one changed byte is enough. bytes is a copy,
    // which leaves the buffer intact for the second read.
    bytes[0] = char(SER::ChunkId::OutputPartition); // id 2 in place of 62

    auto target = std::make_unique<BOutputConfiguration>();
    // Marker values that a read would overwrite; the good read below turns the 6 into 2.
    target->strips[3].numChannels = 6;
    target->physOutMapping[0] = 42;
    Reader in(bytes);
    SER::ReadContext rc(nullptr, BPath(), 0, 0, 0);
    // Error 3 with both markers intact shows that the id is compared before a field is written.
    EXPECT_EQ(sertest::serErrorCode([&] { SER::readObjectChunk(in, *target, rc); }), 3);
    EXPECT_EQ(target->strips[3].numChannels, 6);
    EXPECT_EQ(target->physOutMapping[0], 42);

    // With the right id the same reader reads the whole object.
    Reader good(out.bytes());
    EXPECT_EQ(SER::readObjectChunk(good, *target, rc), SER::ChunkId::BOutputConfiguration);
    EXPECT_EQ(target->strips[3].numChannels, 2);
}

TEST_F(ModelRecordsTest, AFreeStandingSnapshotIsBuiltReadWithoutConsumingAndDestroyed)
{
    // The counter is shared by all snapshots, so the test compares against its value at the start
    // instead of a fixed number.
    const uint32_t before = BSnapshot::counter();
    auto snapshot = std::make_unique<BSnapshot>(nullptr);
    EXPECT_EQ(BSnapshot::counter(), before + 1);
    EXPECT_EQ(snapshot->program, nullptr);
    EXPECT_EQ(snapshot->attachment, nullptr);
    EXPECT_EQ(snapshot->flags, 0);
    EXPECT_FALSE(snapshot->mark);
    EXPECT_EQ(snapshot->chunkId(), 79);
    EXPECT_EQ(snapshot->version(), 1);
    EXPECT_FALSE(snapshot->isStructured());

    // Filler bytes: if a read consumed some of them, the position would move away from 0.
    Reader in(std::string(16, '\x5a'));
    SER::ReadContext rc(nullptr, BPath(), 0, 0, 0);
    snapshot->prepareRead(rc);
    snapshot->read(in, 1, rc);
    snapshot->finishRead(1, rc);
    EXPECT_EQ(in.position(), 0);
    // The record's version is 1, so a read of version 2 fails with error 4.
    EXPECT_EQ(sertest::serErrorCode([&] { snapshot->read(in, 2, rc); }), 4);

    const uint8_t id[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    snapshot->setIdentifier(id);
    ASSERT_NE(snapshot->identifier(), nullptr);
    EXPECT_EQ(snapshot->identifier()[15], 16);
    // Null removes the identifier, and the getter then returns null as well.
    snapshot->setIdentifier(nullptr);
    EXPECT_EQ(snapshot->identifier(), nullptr);
    snapshot.reset();
    // Destruction does not count back down: the counter tells how many snapshots were built, not
    // how many are alive.
    EXPECT_EQ(BSnapshot::counter(), before + 1);
}

TEST_F(ModelRecordsTest, AProgramSnapshotTakesTheScriptValuesOfFiveSlotsAndResynchronisesAfterARead)
{
    // Notes each program it is asked to resynchronise, so the test can check both the number of
    // calls and their argument. It is declared before the engine and therefore outlives it.
    class Sync final : public BObjectSync {
    public:
        void resyncProgram(BProgram& program) override { programs.push_back(&program); }
        void resyncOutputStrips(bool) override {}
        std::vector<BProgram*> programs;
    } sync;
    // A processor that reports two fixed values in place of those of a running script.
    class Values final : public ScriptProcessor {
    public:
        using ScriptProcessor::ScriptProcessor;
        void collectPersistentValues(std::vector<std::string>& values, bool) override { values = {"7", "x"}; }
    };

    BEngine engine;
    engine.setObjectSync(&sync);
    BProgram* p = engine.rack().createInstrument(0);
    ASSERT_NE(p, nullptr);
    // Slots 0 and 4 are the ends of the range that is kept and 5 lies just past it. Slot 1 stays
    // without a processor.
    for (int32_t i : {0, 4, 5})
        p->scriptProcessors[i] = BPoolMem::allocateArray<Values>(globalObjectPool(), 1, &engine);
    // Each slot starts with one old value, so a size of 2 means replaced and a size of 1 means
    // untouched.
    for (BParScript& s : p->scriptSlots)
        s.storedVariables = {BString("old")};

    SER::WriteContext wc(nullptr, BPath(), 0, 0, 0);
    // Preparing the write pulls the current values out of the processors, so that what gets stored
    // is up to date.
    p->snapshot.prepareWrite(wc);
    EXPECT_EQ(p->scriptSlots[0].storedVariables.size(), 2u);
    EXPECT_STREQ(p->scriptSlots[4].storedVariables[1].text(), "x");
    EXPECT_STREQ(p->scriptSlots[5].storedVariables[0].text(), "old"); // a sixth slot is not kept
    EXPECT_STREQ(p->scriptSlots[1].storedVariables[0].text(), "old"); // no processor

    SER::ReadContext rc(nullptr, BPath(), 0, 0, 0);
    // Preparing the read empties the same slots that the write had filled. Slot 1, which has no
    // processor, and slot 5, which is past the range, keep their one old value.
    p->snapshot.prepareRead(rc);
    EXPECT_TRUE(p->scriptSlots[0].storedVariables.empty());
    EXPECT_TRUE(p->scriptSlots[4].storedVariables.empty());
    EXPECT_EQ(p->scriptSlots[1].storedVariables.size(), 1u);
    EXPECT_EQ(p->scriptSlots[5].storedVariables.size(), 1u);
    p->snapshot.finishRead(1, rc);
    // Exactly one entry: finishing the read asks for the program once, and the earlier write and
    // read preparation did not ask at all.
    EXPECT_EQ(sync.programs, std::vector<BProgram*>{p});
}

TEST_F(ModelRecordsTest, LevelHistoriesVoiceLimitsAndRequestRecordsStartAsStated)
{
    // No request record is held before something has asked for one.
    EXPECT_EQ(engineRequestsInUse(), 0);

    const BLevelHistory history;
    EXPECT_EQ(history.cleared, 1);
    EXPECT_EQ(history.writeIndex, 0u);
    EXPECT_EQ(history.entries[31].stamp, 0u);
    EXPECT_EQ(history.framesPerEntry, 0);

    BVoiceLimit limit;
    // The argument sets the voice limit alone; mode, stored version, runtime and name get fixed
    // starting values.
    limit.reset(1000000);
    EXPECT_EQ(limit.maxNumVoices, 1000000);
    EXPECT_EQ(limit.mode, BVoiceLimit::kKillOldest);
    EXPECT_EQ(limit.storedVersion, 96);
    EXPECT_EQ(limit.runtime, 0);
    EXPECT_STREQ(limit.name.text(), "");
}

} // namespace

namespace {

TEST_F(ModelRecordsTest, PooledListsMoveAndCopyThroughTheirPools)
{
    BPoolMemInstance<PMThreadSync::UnlikelyConcurrent> pool;
    ASSERT_TRUE(pool.reserve(64 * 1024));
    const uint64_t empty = pool.bytesInUse();

    BPooledList<int64_t> a(&pool);
    for (int64_t v = 0; v < 5; ++v)
        ASSERT_TRUE(a.push(v));
    // The reference makes the next two lines a copy and a move of the list onto itself. An
    // assignment that released its target first would lose the five values.
    BPooledList<int64_t>& self = a;
    a = self;
    a = std::move(self);
    ASSERT_EQ(a.size(), 5u);
    EXPECT_EQ(a.begin()[4], 4);

    // A copy into a list with room keeps its storage.
    BPooledList<int64_t> big(&pool);
    // Twenty values guarantee room for the five that are copied in, and the saved pointer shows
    // whether that storage was reused.
    for (int64_t v = 0; v < 20; ++v)
        ASSERT_TRUE(big.push(v));
    int64_t* storage = big.begin();
    big = a;
    EXPECT_EQ(big.begin(), storage);
    EXPECT_EQ(big.size(), 5u);
    EXPECT_EQ(big.begin()[3], 3);

    // A copy into a smaller list takes new storage from its own pool.
    BPooledList<int64_t> small(&pool);
    ASSERT_TRUE(small.push(9));
    // The source is big, which by now holds the five values of a.
    small = big;
    EXPECT_EQ(small.size(), 5u);
    EXPECT_EQ(small.begin()[4], 4);

    // A move hands the storage over and leaves the source empty.
    BPooledList<int64_t> moved(nullptr);
    // The target starts without a pool and takes over the source's pool together with the storage;
    // otherwise the later release would have nowhere to return the memory.
    moved = std::move(big);
    EXPECT_EQ(moved.begin(), storage);
    EXPECT_EQ(moved.pool(), &pool);
    EXPECT_TRUE(big.empty());
    EXPECT_EQ(big.begin(), nullptr);

    // big was emptied by the move, so these three lists hold all that is left. A count back at the
    // starting level shows that neither the copies nor the self-assignments left a block behind.
    a.release();
    small.release();
    moved.release();
    EXPECT_EQ(pool.bytesInUse(), empty);
}

TEST_F(ModelRecordsTest, SaveSettingsStartAndAssignAsStated)
{
    SaveSettings a;
    EXPECT_EQ(a.origSaveMode, 0);
    EXPECT_TRUE(a.origAbsolutePaths);
    EXPECT_FALSE(a.origCompressedSamples);
    EXPECT_FALSE(a.hasBeenSaved);
    SaveSettings b;
    // The folder is set and read back in the same path style, so the text has to come back
    // unchanged.
    b.origSubDir.setText("Samples", BPath::kNativeStyle);
    b.origSaveMode = 2;
    b.hasBeenSaved = true;
    a = b;
    // Assigning through a reference to itself must not lose the folder path.
    SaveSettings& same = a;
    a = same;
    EXPECT_EQ(a.origSubDir.toText(false, BPath::kNativeStyle), "Samples");
    EXPECT_EQ(a.origSaveMode, 2);
    EXPECT_TRUE(a.hasBeenSaved);
}

} // namespace
