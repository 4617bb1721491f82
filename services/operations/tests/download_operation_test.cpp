#include "services/operations/download_operation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace QV::Pelvar {
namespace {

namespace fs = std::filesystem;

// A download job that only records what the manager asks of it; the test
// sends its messages.
class ScriptedJob : public ManagedDownload {
public:
    uint32_t errorCode() const override { return 0; }
    std::size_t fileCount() const override { return 1; }
    uint64_t totalSize() const override { return 10; }
    void setMessageSink(Handler sink) override {
        std::lock_guard lock(mutex);
        sink_ = std::move(sink);
    }
    uint32_t start() override { return ++starts, 0; }
    uint32_t pause() override { return 0; }
    uint32_t resume() override { return 0; }
    uint32_t abort() override { return ++aborts, 0; }
    bool isBusy() const override { return false; }
    uint32_t cleanUpFiles() override { return ++cleanUps, 0; }
    void send(ConnectionBase::eMessage message, uint32_t code) {
        Handler sink;
        {
            std::lock_guard lock(mutex);
            sink = sink_;
        }
        sink(message, code, nullptr);
    }
    std::mutex mutex;
    std::atomic<int> starts{0}, aborts{0}, cleanUps{0};

private:
    Handler sink_;
};

struct Collected : OperationManager::Client {
    void onOperationMessage(const OperationManager::tOperationInfo&, Operation2::eMessage message, std::uint32_t code,
                            std::shared_ptr<PA::MessageData>) override {
        std::lock_guard lock(mutex);
        got.emplace_back(message, code);
        changed.notify_all();
    }
    bool waitFor(Operation2::eMessage message, std::uint32_t code) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [&] {
            for (auto& [m, c] : got)
                if (m == message && c == code)
                    return true;
            return false;
        });
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<Operation2::eMessage, std::uint32_t>> got;
};

class DownloadOperationTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TaskScheduler::instance().isStarted()) {
            ASSERT_EQ(TaskScheduler::instance().start(), 0u);
        }
        folder_ = fs::path(::testing::TempDir()) / ("dlop_" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        downloads_.init();
        ASSERT_EQ(downloads_.setDownloadDir((folder_ / "downloads").string()), 0u);
        DiskQuery disk;
        disk.freeSpace = [](const std::string&, uint64_t& bytes) { return bytes = UINT64_MAX, true; };
        disk.fileSystemType = [](const std::string&) { return std::string("ext4"); };
        downloads_.setDiskQuery(disk);
        downloads_.setJobFactory([this](const MetalinkFileList&, const std::string&) {
            auto job = std::make_shared<ScriptedJob>();
            std::lock_guard lock(jobsMutex_);
            jobs_.push_back(job);
            return job;
        });
        operations_.setInitialised();
    }
    void TearDown() override {
        operations_.shutdown();
        downloads_.deInit();
        fs::remove_all(folder_);
    }
    static MetalinkFileList listFrom(const std::string& host) {
        MetalinkFileList list;
        FileInfo file;
        file.name = "Library.zip";
        file.url = "http://" + host + "/Library.zip";
        file.size = 10;
        file.checkParts();
        list.files.push_back(file);
        return list;
    }
    std::shared_ptr<ScriptedJob> job(std::size_t i) {
        std::lock_guard lock(jobsMutex_);
        return i < jobs_.size() ? jobs_[i] : nullptr;
    }

    fs::path folder_;
    DownloadManager2 downloads_;
    OperationManager operations_;
    std::mutex jobsMutex_;
    std::vector<std::shared_ptr<ScriptedJob>> jobs_;
};

TEST_F(DownloadOperationTest, EqualListsShareOneDownloadThatReportsAndCleansUp) {
    Collected first, second;
    DownloadViaDownloadManager2OperationDef a(listFrom("127.0.0.1"), downloads_);
    DownloadViaDownloadManager2OperationDef b(listFrom("localhost"), downloads_);
    std::uint32_t idA = 0, idB = 0;
    ASSERT_EQ(operations_.startOperation(&first, a, idA), 0u);
    ASSERT_EQ(operations_.startOperation(&second, b, idB), 0u);
    EXPECT_EQ(idA, idB);
    ASSERT_TRUE(first.waitFor(Operation2::stateChanged, Operation2::active));
    ASSERT_NE(job(0), nullptr);
    EXPECT_EQ(job(1), nullptr);
    EXPECT_EQ(job(0)->starts, 1);

    job(0)->send(ConnectionBase::kMessageProgress, 9);
    job(0)->send(ConnectionBase::kMessageStateChanged, 12);
    job(0)->send(ConnectionBase::kMessageCompleted, 0);
    job(0)->send(ConnectionBase::kMessageStateChanged, 1);
    ASSERT_TRUE(first.waitFor(Operation2::stateChanged, Operation2::idle));
    {
        std::lock_guard lock(first.mutex);
        const std::vector<std::pair<Operation2::eMessage, std::uint32_t>> expected{
            {Operation2::stateChanged, 2}, {Operation2::stateChanged, 3}, {Operation2::progress, 9},
            {Operation2::stateChanged, 4}, {Operation2::finished, 0},     {Operation2::stateChanged, 0}};
        EXPECT_EQ(first.got, expected);
    }
    // The job back at idle after a normal end has its files removed.
    for (int i = 0; i < 6000 && job(0)->cleanUps == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(job(0)->cleanUps, 1);
}

TEST_F(DownloadOperationTest, AnAbortKeepsTheFilesAndAnInvalidListStartsNoJob) {
    Collected client;
    std::uint32_t id = 0;
    {
        DownloadViaDownloadManager2Operation operation(listFrom("127.0.0.1"), downloads_);
        operation.addListener(&client, [&](Operation2::eMessage m, std::uint32_t c, std::shared_ptr<PA::MessageData> d) {
            client.onOperationMessage({}, m, c, d);
        });
        ASSERT_EQ(operation.start(), 0u);
        ASSERT_TRUE(client.waitFor(Operation2::stateChanged, Operation2::active));
        ASSERT_EQ(operation.abort(false), 0u);
        for (int i = 0; i < 6000 && job(0)->aborts == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(job(0)->aborts, 1);
        job(0)->send(ConnectionBase::kMessageAborted, 0);
        job(0)->send(ConnectionBase::kMessageStateChanged, 1);
        // Handled after the job's return to idle, on the same strand.
        operation.sendMessage(Operation2::progress, 77, nullptr);
        ASSERT_TRUE(client.waitFor(Operation2::progress, 77));
        EXPECT_TRUE(client.waitFor(Operation2::aborted, 0));
        EXPECT_EQ(operation.state(), Operation2::idle);
        EXPECT_EQ(job(0)->cleanUps, 0);
    }

    Collected other;
    DownloadViaDownloadManager2OperationDef invalid(MetalinkFileList{}, downloads_);
    ASSERT_EQ(operations_.startOperation(&other, invalid, id), 0u);
    EXPECT_TRUE(other.waitFor(Operation2::error, 2));
    EXPECT_EQ(job(1), nullptr);
}

} // namespace
} // namespace QV::Pelvar
