#include "services/download/download_manager2.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace QV::Pelvar;
namespace fs = std::filesystem;

// A job that records what the manager asks of it and sends what the test says.
class RecordingJob : public ManagedDownload {
public:
    RecordingJob(std::size_t files, uint64_t total)
        : files_(files)
        , total_(total)
    {
    }
    uint32_t errorCode() const override { return error; }
    std::size_t fileCount() const override { return files_; }
    uint64_t totalSize() const override { return total_; }
    void setMessageSink(Handler sink) override { sink_ = std::move(sink); }
    uint32_t start() override
    {
        ++starts;
        return startResult;
    }
    uint32_t pause() override { return 40; }
    uint32_t resume() override { return 41; }
    uint32_t abort() override
    {
        ++aborts;
        return 0;
    }
    bool isBusy() const override { return busy; }
    uint32_t cleanUpFiles() override
    {
        ++cleanUps;
        return 0;
    }
    void send(ConnectionBase::eMessage message, uint32_t code) { sink_(message, code, nullptr); }

    uint32_t error = 0;
    uint32_t startResult = 0;
    int starts = 0, aborts = 0, cleanUps = 0;
    bool busy = false;

private:
    std::size_t files_;
    uint64_t total_;
    Handler sink_;
};

class DownloadManager2Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = fs::path(::testing::TempDir()) / ("dm2_" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        manager_.init();
        ASSERT_EQ(manager_.setDownloadDir((folder_ / "downloads").string()), 0u);
        DiskQuery disk;
        disk.freeSpace = [this](const std::string&, uint64_t& bytes) {
            bytes = free_;
            return canAsk_;
        };
        disk.fileSystemType = [this](const std::string&) { return fsType_; };
        manager_.setDiskQuery(disk);
        manager_.setJobFactory([this](const MetalinkFileList& list, const std::string& folder) {
            EXPECT_EQ(folder, manager_.downloadDir());
            uint64_t total = 0;
            list.totalSize(total);
            auto job = std::make_shared<RecordingJob>(list.files.size(), total);
            job->error = nextError_;
            jobs_.push_back(job);
            return job;
        });
    }
    void TearDown() override
    {
        manager_.deInit();
        fs::remove_all(folder_);
    }

    static MetalinkFileList listOf(std::size_t files, uint64_t size = 10)
    {
        MetalinkFileList list;
        for (std::size_t i = 0; i < files; ++i) {
            FileInfo file;
            file.name = "Lib" + std::to_string(i) + ".zip";
            file.url = "http://127.0.0.1/" + file.name;
            file.size = size;
            file.checkParts();
            list.files.push_back(file);
        }
        return list;
    }

    uint32_t add(std::size_t files, uint64_t size = 10)
    {
        uint32_t id = 0;
        EXPECT_EQ(manager_.addDownload(listOf(files, size), [this, n = jobs_.size()](ConnectionBase::eMessage m, uint32_t c,
                                                                                    const ConnectionBase::Payload&) {
            messages_.push_back({ n, m, c });
        }, id), 0u);
        return id;
    }

    struct Message {
        std::size_t job;
        ConnectionBase::eMessage message;
        uint32_t code;
    };

    fs::path folder_;
    DownloadManager2 manager_;
    std::vector<std::shared_ptr<RecordingJob>> jobs_;
    std::vector<Message> messages_;
    uint64_t free_ = UINT64_MAX;
    bool canAsk_ = true;
    std::string fsType_ = "ext4";
    uint32_t nextError_ = 0;
};

TEST_F(DownloadManager2Test, IdsStartAtOneAndCodesForBadRequests)
{
    EXPECT_EQ(add(1), 1u);
    EXPECT_EQ(add(1), 2u);

    uint32_t id = 99;
    MetalinkFileList empty;
    EXPECT_EQ(manager_.addDownload(empty, nullptr, id), 113u);
    MetalinkFileList same = listOf(2);
    same.files[0].digestType = same.files[1].digestType = kMetalinkHashMD5;
    same.files[0].digest = "abcd";
    same.files[1].digest = "ABCD";
    EXPECT_EQ(manager_.addDownload(same, nullptr, id), 113u);
    nextError_ = 117;
    EXPECT_EQ(manager_.addDownload(listOf(1), nullptr, id), 117u);
    EXPECT_EQ(id, 99u);

    EXPECT_EQ(manager_.startDownload(42), 113u);
    EXPECT_EQ(manager_.pauseDownload(1), 113u); // created, not running
    EXPECT_EQ(manager_.abortDownload(42), 113u);
    EXPECT_EQ(manager_.removeDownloadFiles(42), 0u);
    EXPECT_EQ(manager_.setDownloadDir(""), 113u);

    DownloadManager2 idle;
    EXPECT_EQ(idle.addDownload(listOf(1), nullptr, id), 112u);
    EXPECT_EQ(idle.startDownload(1), 112u);

    fs::create_directories(folder_);
    const fs::path blocker = folder_ / "file";
    { std::ofstream(blocker) << "x"; }
    EXPECT_EQ(manager_.setDownloadDir((blocker / "sub").string()), 116u);
    EXPECT_EQ(manager_.addDownload(listOf(1), nullptr, id), 116u);
}

TEST_F(DownloadManager2Test, SlotsAndQueueOrder)
{
    const uint32_t three = add(3), two = add(2), one = add(1);
    ASSERT_EQ(manager_.startDownload(three), 0u);
    ASSERT_EQ(manager_.startDownload(two), 0u);
    ASSERT_EQ(manager_.startDownload(one), 0u);
    EXPECT_EQ(manager_.tableOf(three), 3);
    EXPECT_EQ(manager_.tableOf(two), 2);  // waits for two free slots
    EXPECT_EQ(manager_.tableOf(one), 3);  // the later, smaller job goes first
    EXPECT_EQ(manager_.slotsInUse(), 4u);
    EXPECT_EQ(jobs_[1]->starts, 0);

    // A six-file job waits for one free slot, then holds six.
    const uint32_t six = add(6);
    ASSERT_EQ(manager_.startDownload(six), 0u);
    EXPECT_EQ(manager_.tableOf(six), 2);
    jobs_[2]->send(ConnectionBase::kMessageStateChanged, ConnectionBase::kStateIdle);
    EXPECT_EQ(manager_.tableOf(one), 4);
    // One slot free: the two-file job does not fit, the six-file job starts.
    EXPECT_EQ(manager_.tableOf(two), 2);
    EXPECT_EQ(manager_.tableOf(six), 3);
    EXPECT_EQ(manager_.slotsInUse(), 9u);
    jobs_[0]->send(ConnectionBase::kMessageStateChanged, ConnectionBase::kStateError);
    EXPECT_EQ(manager_.tableOf(two), 2);
    jobs_[3]->send(ConnectionBase::kMessageStateChanged, ConnectionBase::kStateIdle);
    EXPECT_EQ(manager_.tableOf(two), 3);
    EXPECT_EQ(manager_.slotsInUse(), 2u);

    // Every message reached its owner unchanged.
    ASSERT_EQ(messages_.size(), 3u);
    EXPECT_EQ(messages_[0].job, 2u);
    EXPECT_EQ(messages_[1].code, static_cast<uint32_t>(ConnectionBase::kStateError));

    EXPECT_EQ(manager_.pauseDownload(two), 40u);
    EXPECT_EQ(manager_.resumeDownload(two), 41u);
    jobs_[1]->busy = true;
    EXPECT_EQ(manager_.removeDownloadFiles(two), 113u);
    EXPECT_EQ(manager_.removeDownloadFiles(one), 0u);
    EXPECT_EQ(jobs_[2]->cleanUps, 1);
    EXPECT_EQ(manager_.abortDownload(two), 0u);
    EXPECT_EQ(jobs_[1]->aborts, 1);
}

TEST_F(DownloadManager2Test, RefusedStartStaysQueuedAndIsTriedAgain)
{
    const uint32_t first = add(1);
    jobs_[0]->startResult = 5;
    ASSERT_EQ(manager_.startDownload(first), 0u);
    EXPECT_EQ(manager_.tableOf(first), 2);
    jobs_[0]->startResult = 0;
    const uint32_t second = add(1);
    ASSERT_EQ(manager_.startDownload(second), 0u);
    EXPECT_EQ(manager_.tableOf(first), 3);
    EXPECT_EQ(jobs_[0]->starts, 2);
}

TEST_F(DownloadManager2Test, AbortingAQueuedJobTellsItsOwnerWithoutStartingIt)
{
    const uint32_t big = add(4);
    ASSERT_EQ(manager_.startDownload(big), 0u);
    const uint32_t waiting = add(1);
    ASSERT_EQ(manager_.startDownload(waiting), 0u);
    ASSERT_EQ(manager_.tableOf(waiting), 2);
    const uint32_t created = add(1);
    EXPECT_EQ(manager_.abortDownload(waiting), 0u);
    EXPECT_EQ(manager_.abortDownload(created), 0u);
    EXPECT_EQ(jobs_[1]->starts, 0);
    EXPECT_EQ(manager_.tableOf(waiting), 0);
    EXPECT_EQ(manager_.tableOf(created), 0);
    ASSERT_EQ(messages_.size(), 2u);
    EXPECT_EQ(messages_[0].job, 1u);
    EXPECT_EQ(messages_[0].message, ConnectionBase::kMessageAborted);
    EXPECT_EQ(messages_[0].code, 0u);
}

TEST_F(DownloadManager2Test, FreeSpaceCountsRegisteredJobs)
{
    add(2, 100); // 200 bytes registered
    free_ = 200 + 300;
    EXPECT_EQ(manager_.checkDiskSpace(listOf(3, 100)), 0u);
    free_ = 200 + 300 - 1;
    EXPECT_EQ(manager_.checkDiskSpace(listOf(3, 100)), 118u);
    uint32_t id = 0;
    EXPECT_EQ(manager_.addDownload(listOf(3, 100), nullptr, id), 118u);
    canAsk_ = false;
    EXPECT_EQ(manager_.checkDiskSpace(listOf(3, 100)), 0u);
}

TEST_F(DownloadManager2Test, LargeFilesOnFat)
{
    const uint64_t limit = uint64_t(1) << 31;
    fsType_ = "vfat";
    EXPECT_EQ(manager_.checkDiskSpace(listOf(1, limit)), 119u);
    EXPECT_EQ(manager_.checkDiskSpace(listOf(1, limit - 1)), 0u);
    fsType_ = "ext4";
    EXPECT_EQ(manager_.checkDiskSpace(listOf(1, limit)), 0u);
}

TEST(MountInfoTest, FileSystemTypeOfTheLongestMountPoint)
{
    const std::string mountinfo =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "30 22 8:17 / /media/card rw,nosuid shared:5 - vfat /dev/sdb1 rw,fmask=0022\n"
        "31 22 8:18 / /media/my\\040stick rw - vfat /dev/sdc1 rw\n"
        "32 22 0:40 / /media/cardigan rw - tmpfs tmpfs rw\n"
        "broken line\n";
    EXPECT_EQ(mountFileSystemType(mountinfo, "/home/user/Downloads"), "ext4");
    EXPECT_EQ(mountFileSystemType(mountinfo, "/media/card/Downloads"), "vfat");
    EXPECT_EQ(mountFileSystemType(mountinfo, "/media/card"), "vfat");
    EXPECT_EQ(mountFileSystemType(mountinfo, "/media/cardigan/x"), "tmpfs");
    EXPECT_EQ(mountFileSystemType(mountinfo, "/media/my stick/x"), "vfat");
    EXPECT_EQ(mountFileSystemType("", "/x"), "");

    // The machine names a type for the temporary folder, from its mount
    // table or, where that has no entry for it (a chroot), from the file
    // system itself; where both answer, they agree.
    const DiskQuery system = DiskQuery::system();
    const std::string temp = ::testing::TempDir();
    EXPECT_FALSE(system.fileSystemType(temp).empty());
    const std::string reported = statfsFileSystemType(temp);
    EXPECT_FALSE(reported.empty());
    std::stringstream table;
    table << std::ifstream("/proc/self/mountinfo").rdbuf();
    const std::string mounted = mountFileSystemType(table.str(), std::filesystem::weakly_canonical(temp).string());
    if (!mounted.empty())
        EXPECT_EQ(reported, mounted);
    EXPECT_EQ(statfsFileSystemType("/no/such/folder/here"), "");
    uint64_t freeBytes = 0;
    EXPECT_TRUE(system.freeSpace(::testing::TempDir(), freeBytes));
    EXPECT_FALSE(system.freeSpace("/no/such/folder/here", freeBytes));
}

} // namespace
