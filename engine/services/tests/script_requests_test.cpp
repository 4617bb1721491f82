/*
 * Posts engine requests into a fixed table of records and checks which are merged, dropped or
 * performed, and in what order. Most tests play the worker themselves: they post, call
 * runScriptRequests() to perform the pending batch through the installed performer, then compare
 * what it recorded. The table, the drop counter and the performer pointer are shared by the whole
 * process, so the fixture drains and resets them around each test. The last two tests use real
 * threads, one racing a drop against posts and batches, the other driving the service's own
 * thread.
 */
#include "engine/services/script_requests.h"

#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Records what the worker performs: (engine, address, tag, serial).
struct Performed {
    // Used as an identity to compare; the tests pass made-up pointers here, so it must not be
    // dereferenced.
    const BEngine* engine;
    int32_t address;
    int32_t tag;
    int32_t serial;
    bool operator==(const Performed&) const = default;
};

// Copies out what each test needs, because it may run on the service thread while the test thread
// calls take(). The mutex guards the list; the text members are read without it, in a test that
// runs the batch on its own thread.
class RecordingPerformer final : public BEngineRequestPerformer {
public:
    void perform(const BEngineRequest& request) override
    {
        std::lock_guard lock(mutex);
        performed.push_back({request.engine, request.address, request.tag, request.serial});
        lastText = request.text;
        lastSecondText = request.secondText;
        // Stored before the event is signalled, so a test woken by the event already finds done at
        // 1.
        if (request.done)
            request.done->store(1);
        if (signal)
            signal->set();
    }
    std::vector<Performed> take()
    {
        std::lock_guard lock(mutex);
        // Leaves the list empty, so each take() returns what was performed since the previous one.
        return std::exchange(performed, {});
    }

    std::mutex mutex;
    std::vector<Performed> performed;
    std::string lastText, lastSecondText;
    QV::GP::Event* signal = nullptr;
};

// Builds distinct non-null pointers without any engine behind them: 1 gives 0x1000 and 2 gives
// 0x2000.
BEngine* fakeEngine(int n) { return reinterpret_cast<BEngine*>(uintptr_t(0x1000 * n)); }

// Fills the fields the tests vary and leaves the rest, texts included, at their defaults. Two
// calls with equal engine, address and tag therefore differ in serial alone, which tells the tests
// which of two equal requests survived.
BEngineRequestParams request(BEngine* engine, int32_t address, int32_t tag, int32_t serial)
{
    BEngineRequestParams p;
    p.engine = engine;
    p.address = address;
    p.tag = tag;
    p.serial = serial;
    p.valueA = 3;
    return p;
}

class ScriptRequestsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Empties the table before the recorder is installed, so leftovers of an earlier test are
        // not recorded. Passing true in the next call also resets the drop counter.
        runScriptRequests();
        droppedEngineRequests(true);
        setEngineRequestPerformer(&performer);
    }
    void TearDown() override
    {
        // Drains first, because the recorder is a member of the fixture and its pointer must be
        // cleared before it is destroyed. A record still claimed afterwards fails the test.
        runScriptRequests();
        setEngineRequestPerformer(nullptr);
        EXPECT_EQ(engineRequestsInUse(), 0);
    }

    RecordingPerformer performer;
};

TEST_F(ScriptRequestsTest, OnlyTheParameterTagsCoalesceAnEqualPendingRequest)
{
    struct Case {
        int32_t tag;
        bool coalesces;
    };
    // The tags sit on both sides of each boundary: 1 and 363 coalesce while 0 and 364 do not, 416
    // and 426 coalesce while 415 and 427 do not, and 387 lies in the gap between.
    for (const Case c : {Case{5, true}, Case{1, true}, Case{363, true}, Case{416, true}, Case{426, true},
                         Case{0, false}, Case{364, false}, Case{415, false}, Case{427, false}, Case{387, false}}) {
        SCOPED_TRACE(c.tag);
        postEngineParameterRequest(request(fakeEngine(1), 7, c.tag, 1));
        postEngineParameterRequest(request(fakeEngine(1), 7, c.tag, 2));
        std::vector<Performed> want;
        // The newer request survives a merge. Tag 5 leaves serial 2 alone, while tag 0 leaves
        // serials 1 and 2 in posting order.
        if (!c.coalesces)
            want.push_back({fakeEngine(1), 7, c.tag, 1});
        want.push_back({fakeEngine(1), 7, c.tag, 2});
        EXPECT_EQ(runScriptRequests(), int32_t(want.size()));
        EXPECT_EQ(performer.take(), want);
        EXPECT_EQ(engineRequestsInUse(), 0);
    }
}

TEST_F(ScriptRequestsTest, ARequestDifferingInOneKeyFieldIsKept)
{
    const BEngineRequestParams base = request(fakeEngine(1), 7, 5, 0);
    // Nine copies of the base, each changed in one field below. Tag 6 still coalesces, so that
    // variant is kept because its tag differs, not because its tag is exempt.
    std::vector<BEngineRequestParams> variants(9, base);
    variants[0].engine = fakeEngine(2);
    variants[1].address = 8;
    variants[2].valueA = 4;
    variants[3].valueB = 1;
    variants[4].valueC = 1;
    variants[5].flagValue = 1;
    variants[6].extraValue = 1;
    variants[7].kind = 2;
    variants[8].tag = 6;
    // Fields outside the key do not matter.
    BEngineRequestParams same = base;
    same.wideValue = 99;
    same.text = "other";
    same.serial = 100;

    postEngineParameterRequest(base);
    for (size_t i = 0; i < variants.size(); ++i) {
        variants[i].serial = int32_t(i + 1);
        postEngineParameterRequest(variants[i]);
    }
    // The base and its nine variants all run, so none of the changed fields is ignored by the
    // comparison.
    EXPECT_EQ(runScriptRequests(), 10);
    performer.take();

    postEngineParameterRequest(base);
    postEngineParameterRequest(same);
    EXPECT_EQ(runScriptRequests(), 1);
    // Serial 100 shows that the later request was kept, although its wide value, text and serial
    // differ.
    EXPECT_EQ(performer.take().at(0).serial, 100);
}

TEST_F(ScriptRequestsTest, AFullTableDropsAndCountsTheNextRequestUntilRecordsAreFreed)
{
    // Requests with tag 500 do not coalesce, so equal ones still take one record each and fill the
    // table.
    for (int32_t i = 0; i < kEngineRequestRecords; ++i)
        postEngineParameterRequest(request(fakeEngine(1), 0, 500, i));
    EXPECT_EQ(engineRequestsInUse(), 256);
    postEngineParameterRequest(request(fakeEngine(1), 0, 500, 256));
    // A coalescing request frees nothing before the worker ran either.
    postEngineParameterRequest(request(fakeEngine(1), 0, 5, 257));
    postEngineParameterRequest(request(fakeEngine(1), 0, 5, 258));
    // Serials 256, 257 and 258 found no free record. Passing false reads the counter without
    // resetting it.
    EXPECT_EQ(droppedEngineRequests(false), 3);

    EXPECT_EQ(runScriptRequests(), 256);
    const std::vector<Performed> performed = performer.take();
    ASSERT_EQ(performed.size(), 256u);
    for (int32_t i = 0; i < 256; ++i)
        EXPECT_EQ(performed[size_t(i)].serial, i);

    // The batch freed its records, so this post is accepted and the counter stays at 3.
    postEngineParameterRequest(request(fakeEngine(1), 0, 500, 300));
    EXPECT_EQ(droppedEngineRequests(true), 3);
    EXPECT_EQ(droppedEngineRequests(false), 0);
    EXPECT_EQ(runScriptRequests(), 1);
}

TEST_F(ScriptRequestsTest, TextsAreCutToTheirFieldsAndNullIsEmpty)
{
    // Longer than both fields, which keep different lengths: 320 characters of the first text and
    // 322 of the second.
    const std::string longText(400, 'a');
    BEngineRequestParams p = request(fakeEngine(1), 0, 501, 0);
    p.text = longText.c_str();
    p.secondText = longText.c_str();
    postEngineParameterRequest(p);
    runScriptRequests();
    EXPECT_EQ(performer.lastText, std::string(320, 'a'));
    EXPECT_EQ(performer.lastSecondText, std::string(322, 'a'));

    // Posts without texts after the long ones, so characters left over in a reused record would
    // show up here.
    postEngineParameterRequest(request(fakeEngine(1), 0, 501, 1));
    runScriptRequests();
    EXPECT_EQ(performer.lastText, "");
    EXPECT_EQ(performer.lastSecondText, "");
}

TEST_F(ScriptRequestsTest, DroppedRequestsNeverRunAndTheOthersKeepTheirOrder)
{
    // Odd rounds use address 129 and even ones 130. The drop must match both engine and address,
    // so it removes serials 1, 3 and 5 and leaves nine of the twelve.
    for (int32_t i = 0; i < 6; ++i) {
        postEngineParameterRequest(request(fakeEngine(1), i % 2 ? 129 : 130, 500, i));
        postEngineParameterRequest(request(fakeEngine(2), 129, 500, 10 + i));
    }
    dropInstrumentRequests(fakeEngine(1), 129);
    // Dropped records stay claimed until the worker frees them unrun.
    EXPECT_EQ(engineRequestsInUse(), 12);
    // A request posted after the drop is a new one and runs.
    postEngineParameterRequest(request(fakeEngine(1), 129, 500, 20));
    EXPECT_EQ(runScriptRequests(), 10);
    const std::vector<Performed> want{
        {fakeEngine(1), 130, 500, 0},  {fakeEngine(2), 129, 500, 10}, {fakeEngine(2), 129, 500, 11},
        {fakeEngine(1), 130, 500, 2},  {fakeEngine(2), 129, 500, 12}, {fakeEngine(2), 129, 500, 13},
        {fakeEngine(1), 130, 500, 4},  {fakeEngine(2), 129, 500, 14}, {fakeEngine(2), 129, 500, 15},
        {fakeEngine(1), 129, 500, 20},
    };
    EXPECT_EQ(performer.take(), want);

    postEngineParameterRequest(request(fakeEngine(1), 1, 5, 0));
    postEngineParameterRequest(request(fakeEngine(2), 1, 5, 1));
    // Matches the engine whatever the address, so the request of the second engine is the one
    // left.
    dropEngineRequests(fakeEngine(1));
    EXPECT_EQ(runScriptRequests(), 1);
    EXPECT_EQ(performer.take(), (std::vector<Performed>{{fakeEngine(2), 1, 5, 1}}));
}

TEST_F(ScriptRequestsTest, PostingAllocatesNothing)
{
    // Leaves 200 requests pending, so the measured posts also have a filled table to search.
    for (int32_t i = 0; i < 200; ++i)
        postEngineParameterRequest(request(fakeEngine(1), i, 5, i));
    const std::string text(400, 'x');
    BEngineRequestParams p = request(fakeEngine(1), 100, 5, 1000);
    p.text = text.c_str();
    int64_t allocations = 0;
    {
        // Counts just the two posts. The first equals the pending request for address 100 and
        // replaces it, the second takes a new record, which makes 201 in the end.
        zt::CountAllocations counter;
        postEngineParameterRequest(p);
        postEngineParameterRequest(request(fakeEngine(1), 0, 500, 1001));
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(runScriptRequests(), 201);
}

// A request dropped while the worker runs batches concurrently never runs
// after the drop returned, however the posts and batches interleave.
TEST_F(ScriptRequestsTest, ADropRacingTheWorkerAndAPosterHoldsItsPromise)
{
    std::atomic<bool> dropped{false};
    std::atomic<int32_t> lateRuns{0};
    struct Checking final : BEngineRequestPerformer {
        std::atomic<bool>* dropped;
        std::atomic<int32_t>* lateRuns;
        void perform(const BEngineRequest& r) override
        {
            // A serial of 1,000,000 marks the request posted after the drop, which may run. The
            // flag is raised once the drop has returned, so an older request for address 1 that
            // sees it ran too late.
            if (r.address == 1 && r.serial < 1'000'000 && dropped->load())
                lateRuns->fetch_add(1);
        }
    } checking;
    checking.dropped = &dropped;
    checking.lateRuns = &lateRuns;
    setEngineRequestPerformer(&checking);

    std::atomic<bool> stop{false};
    std::thread worker([&] {
        while (!stop.load()) {
            runScriptRequests();
            std::this_thread::yield();
        }
    });
    std::thread poster([&] {
        // Cycles through tags 1 to 7 at address 2, so merging goes on during the drop without
        // touching the requests being watched.
        for (int32_t i = 0; i < 3000; ++i)
            postEngineParameterRequest(request(fakeEngine(1), 2, i % 7 + 1, i));
    });
    for (int32_t i = 0; i < 200; ++i)
        postEngineParameterRequest(request(fakeEngine(1), 1, i % 3 + 1, i));
    dropInstrumentRequests(fakeEngine(1), 1);
    dropped.store(true);
    postEngineParameterRequest(request(fakeEngine(1), 1, 500, 1'000'000));
    // The poster ends first, then the worker. The last batch runs with no other thread left and
    // still uses the checking performer, so a late request in it would be counted too.
    poster.join();
    stop.store(true);
    worker.join();
    runScriptRequests();
    // Puts the fixture's recorder back before the local performer goes out of scope.
    setEngineRequestPerformer(&performer);
    EXPECT_EQ(lateRuns.load(), 0);
}

TEST_F(ScriptRequestsTest, TheThreadPerformsRequestsAndStopsAndStartsAgainCleanly)
{
    QV::GP::Event performed;
    ASSERT_TRUE(performed.create());
    performer.signal = &performed;
    std::atomic<int32_t> done{0};

    BScriptThreadService service;
    // The second round shows that a stopped service can be started again and still perform
    // requests.
    for (int32_t round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        service.start();
        EXPECT_TRUE(service.running());
        BEngineRequestParams p = request(fakeEngine(1), 4, 5, round);
        p.done = &done;
        // Reset in each round, since the value 1 from the round before would hide a missed store.
        done.store(0);
        postEngineParameterRequest(p);
        ASSERT_TRUE(performed.waitFor(10'000));
        EXPECT_EQ(done.load(), 1);
        service.stopScriptThread();
        EXPECT_FALSE(service.running());
        EXPECT_EQ(performer.take(), (std::vector<Performed>{{fakeEngine(1), 4, 5, round}}));
    }

    // Posted while stopped: a start begins on a free table, so the request
    // is dropped unperformed and its record is free again.
    postEngineParameterRequest(request(fakeEngine(1), 4, 500, 9));
    // With no worker running, the record stays claimed.
    EXPECT_EQ(engineRequestsInUse(), 1);
    service.start();
    EXPECT_EQ(engineRequestsInUse(), 0);
    postEngineParameterRequest(request(fakeEngine(1), 4, 501, 10));
    ASSERT_TRUE(performed.waitFor(10'000));
    service.stop();
    EXPECT_EQ(performer.take(), (std::vector<Performed>{{fakeEngine(1), 4, 501, 10}}));
    // A second stop in a row has to be harmless.
    service.stop();
}

} // namespace
