// The services every engine shares: the first engine starts the import
// library and the "Script", "Disk" and "BGLoading" threads once, further
// engines only count, the last one stops them, and a new engine after that
// starts them all again. Threads are read from /proc/self/task/*/comm, as
// any tool of the system would see them.
#include "engine/services/engine_service_startup.h"

#include "engine/memory/page_locking.h"
#include "engine/import/sample_import_library.h"
#include "engine/model/engine.h"
#include "engine/model/sample.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/samples/sample_pool.h"
#include "engine/services/script_requests.h"
#include "engine/streaming/tests/stream_queue_support.h"
#include "varave/gp/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Thread name to the ids of the threads of this process that carry it.
std::map<std::string, std::vector<std::string>> processThreads()
{
    std::map<std::string, std::vector<std::string>> threads;
    for (const fs::directory_entry& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        // A thread can end between the directory listing and the open of its comm file. The read
        // then fails and the thread is left out instead of being filed under an empty name.
        if (std::getline(comm, name))
            threads[name].push_back(task.path().filename().string());
    }
    return threads;
}

// A name that no thread carries gets no key, so size() counts distinct names, 0 to 3, and not
// threads. Two "Disk" threads still make one entry, with two ids in it.
std::map<std::string, std::vector<std::string>> serviceThreads()
{
    std::map<std::string, std::vector<std::string>> all = processThreads();
    std::map<std::string, std::vector<std::string>> ours;
    for (const char* name : {"Script", "Disk", "BGLoading"})
        if (all.count(name))
            ours[name] = all[name];
    return ours;
}

// A new thread names itself as its body starts: waits (10 s at most) until
// `count` service threads carry their names.
std::map<std::string, std::vector<std::string>> serviceThreadsOnceNamed(size_t count)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto threads = serviceThreads();
    // At the deadline the last reading is returned as it is, possibly with fewer names than asked
    // for, so the caller has to check the size itself.
    while (threads.size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        threads = serviceThreads();
    }
    return threads;
}

// Matches by substring on the lines of this process's memory map, so any mapped file whose path
// contains `path` counts.
bool isMapped(const std::string& path)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(path) != std::string::npos)
            return true;
    return false;
}

class EngineServiceStartupTest : public enginetest::PoolsTest {
protected:
    void SetUp() override
    {
        PoolsTest::SetUp();
        gPreferences.numCPUsInUse = 1;
        // An engine left over from an earlier test would make the test's first engine a later one,
        // and it would start nothing. The assertion ends the test here in that case.
        ASSERT_EQ(engineCount(), 0);
        installEngineServices(true);
    }
    void TearDown() override
    {
        installEngineServices(false);
        setSampleImportLibraryPath("");
        PoolsTest::TearDown();
    }
    static int32_t priorityOf(BEngineServiceKind kind) { return engineService(kind)->threadPriority(); }
};

TEST_F(EngineServiceStartupTest, FirstEngineStartsLaterOnesCountLastStopsAndANewOneRestarts)
{
    setSampleImportLibraryPath("/nonexistent/morvex64.so");
    // The count belongs to an instance shared by the whole process and may already be above zero
    // from other tests, so the checks below compare with this value and not with fixed numbers.
    const int32_t starts = BImportLibraryService::instance().starts();
    ASSERT_TRUE(serviceThreads().empty());

    auto first = std::make_unique<BEngine>();
    const auto running = serviceThreadsOnceNamed(3);
    ASSERT_EQ(running.size(), 3u) << "no library: the three threads still start";
    // Three map entries only prove three names; this proves that one thread stands behind each.
    for (const auto& [name, ids] : running)
        EXPECT_EQ(ids.size(), 1u) << name;
    EXPECT_EQ(sampleImportEntryPoint(), nullptr);
    EXPECT_EQ(priorityOf(BEngineServiceKind::disk), QV::GP::kPriorityHighest);
    EXPECT_EQ(priorityOf(BEngineServiceKind::script), QV::GP::kPriorityNormal);
    EXPECT_EQ(priorityOf(BEngineServiceKind::bgLoading), QV::GP::kPriorityNormal);
    EXPECT_EQ(BImportLibraryService::instance().starts(), starts + 1);

    auto second = std::make_unique<BEngine>();
    // The comparison covers thread ids as well as names, so threads stopped and started again
    // under the same names would show up as a difference.
    EXPECT_EQ(serviceThreads(), running) << "a second engine starts no thread";
    EXPECT_EQ(BImportLibraryService::instance().starts(), starts + 1);
    second.reset();
    EXPECT_EQ(serviceThreads(), running) << "its destruction leaves them to the first";

    first.reset();
    // Read without waiting, unlike after a start: the threads have to be gone by the time the
    // destructor returns.
    EXPECT_TRUE(serviceThreads().empty()) << "the last engine stops every thread";
    EXPECT_EQ(priorityOf(BEngineServiceKind::disk), BEngineService::kNoThread);

    auto again = std::make_unique<BEngine>();
    EXPECT_EQ(serviceThreadsOnceNamed(3).size(), 3u);
    // Two starts for three engines: the first and this one each add 1, the second added none.
    EXPECT_EQ(BImportLibraryService::instance().starts(), starts + 2);
    again.reset();
    EXPECT_TRUE(serviceThreads().empty());
}

TEST_F(EngineServiceStartupTest, TheScriptThreadPerformsTheRequestsItIsHanded)
{
    // The worker is installed with the services: a request posted to a
    // running engine is performed, not merely released.
    auto engine = std::make_unique<BEngine>();
    ASSERT_NE(engine->rack().createInstrument(0), nullptr);
    // Atomic because the script thread writes it while this thread polls it below.
    std::atomic<int32_t> done{0};
    BEngineRequestParams params;
    params.engine = engine.get();
    params.kind = 2;
    params.tag = 294; // the instrument's volume
    const float half = 0.5f;
    // Copies the bit pattern of the float into the first four bytes of the field; an assignment
    // would convert the number instead.
    std::memcpy(&params.wideValue, &half, sizeof half);
    params.done = &done;
    ASSERT_TRUE(postEngineParameterRequest(params));
    // Gives up after 20000 sleeps of at least 1 ms, so 20 s or more; the check after the loop then
    // reports the failure.
    for (int32_t i = 0; i < 20000 && done.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(done.load(), 1);
    engine->rack().removeInstrument(0);
    engine.reset();
}

#ifdef ZANTREL_FAKE_IMPORT_LIBRARY
TEST_F(EngineServiceStartupTest, TheImportLibraryIsLoadedOnceForAllEngines)
{
    setSampleImportLibraryPath(ZANTREL_FAKE_IMPORT_LIBRARY);
    auto first = std::make_unique<BEngine>();
    const auto entry = sampleImportEntryPoint();
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(isMapped(ZANTREL_FAKE_IMPORT_LIBRARY));
    auto second = std::make_unique<BEngine>();
    EXPECT_EQ(sampleImportEntryPoint(), entry);
    second.reset();
    EXPECT_EQ(sampleImportEntryPoint(), entry);
    first.reset();
    EXPECT_EQ(sampleImportEntryPoint(), nullptr);
    // A null entry point could mean a forgotten pointer only; the missing mapping shows that the
    // library itself was unloaded.
    EXPECT_FALSE(isMapped(ZANTREL_FAKE_IMPORT_LIBRARY));
}
#endif

TEST_F(EngineServiceStartupTest, RequestRecordsAreFreeWhenTheServicesStart)
{
    BEngineRequestParams request;
    request.tag = 400;
    postEngineParameterRequest(request);
    ASSERT_EQ(engineRequestsInUse(), 1) << "posted while no engine runs";
    auto engine = std::make_unique<BEngine>();
    EXPECT_EQ(engineRequestsInUse(), 0);
}

// The sample is put in the pool and never removed by the test, so its release falls to the
// destruction of the last engine.
TEST_F(EngineServiceStartupTest, TheLastEngineCarriesOutTheRequestsOfTheStreamedSamplesItReleases)
{
    auto engine = std::make_unique<BEngine>();
    voicestest::RecordingExecutor executor;
    // The executor is a local that is destroyed before `engine`, so the engine is reset explicitly
    // while it still exists, and the pointer is cleared before the scope ends.
    setStreamRequestExecutor(&executor);
    // A disk sample of 16 blocks in regions of 4 (region 0 the resident
    // preload), its region 2 read in memory as a served request leaves it.
    BSamplePoolItem* sample = BSamplePoolItem::create(BPath("/none.wav"));
    ASSERT_NE(sample, nullptr);
    {
        BRWLock::ScopedLock hold(samplePool().lock, BRWLock::ScopedLock::kExclusive);
        samplePool().insert(*sample);
    }
    sample->playback.formatCode = 2;
    sample->playback.channelCount = 2;
    // 16 blocks of 512 frames are 8192 frames; at 4 blocks to a region that gives the 4 regions
    // asserted below.
    sample->playback.frameCount = 16 * 512;
    sample->playback.preloadSize = 8192;
    sample->preloadFirstBlock = 0;
    sample->preloadBlockCount = 4;
    ASSERT_TRUE(sample->buildRegionTable(8192));
    ASSERT_EQ(sample->regionCount, 4);
    uint8_t bytes[16] = {};
    sample->regions[2].data = bytes;
    // Taken before the reset, since the region table may not outlive it. Afterwards the address is
    // only compared, never read through.
    const StreamRegion* readRegion = &sample->regions[2];

    engine.reset();
    EXPECT_EQ(executor.order(), std::vector<StreamRegion*>{const_cast<StreamRegion*>(readRegion)})
        << "the release's request is carried out before the last engine is gone";
    EXPECT_EQ(pendingStreamRequestCount(), 0);
    setStreamRequestExecutor(nullptr);
}

TEST(ThreadSlot, ALockedStackMarksItsThreadOnly)
{
    EXPECT_EQ(BEngine::allocateThreadSlot(), BEngine::allocateThreadSlot());
    // Starts at a value other than the expected 0, so the check passes only if the worker really
    // wrote its marker.
    uint32_t before = 1;
    uint32_t after = 0;
    std::thread worker([&] {
        before = threadStackMarker();
        lockThreadStackPages();
        after = threadStackMarker();
    });
    // The join makes the worker's writes to both plain variables visible here, so they need no
    // atomics.
    worker.join();
    EXPECT_EQ(before, 0u);
    EXPECT_EQ(after, kStackLockedMarker);
}

} // namespace
