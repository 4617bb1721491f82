#pragma once
// The process-wide download manager: keeps the download jobs under numeric
// ids, refuses a job the download folder's volume cannot hold, starts queued
// jobs while file slots are free (four files at a time across all jobs, or
// one job with more files than that), forwards every job message to the
// job's owner and pauses, resumes, aborts and cleans up jobs on request.
//
// The manager drives its jobs through ManagedDownload, the job's face
// towards it; a job factory makes them (DownloadJob2 unless replaced). Free space and the file-system type
// of the download folder's volume are asked through DiskQuery, which tests
// replace.
//
// Locks: one recursive mutex guards the tables and counters; job messages
// reach the owner's callback under it, so a callback may call the manager.

#include "services/download/metalink_file_list.h"
#include "services/net/connection_base.h"
#include "services/support/service_log.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace QV::Pelvar {

// A download job as the manager sees it.
class ManagedDownload {
public:
    using Handler = ConnectionBase::Handler;

    virtual ~ManagedDownload() = default;
    // 0 when the job was made ready, else the error that stopped it.
    virtual uint32_t errorCode() const = 0;
    virtual std::size_t fileCount() const = 0;
    virtual uint64_t totalSize() const = 0;
    // Where the job sends its messages (state changes, progress, results).
    virtual void setMessageSink(Handler sink) = 0;
    virtual uint32_t start() = 0;
    virtual uint32_t pause() = 0;
    virtual uint32_t resume() = 0;
    // Without waiting for the job's threads.
    virtual uint32_t abort() = 0;
    virtual bool isBusy() const = 0;
    virtual uint32_t cleanUpFiles() = 0;
};

// What the manager asks of the volume of a folder.
struct DiskQuery {
    // False when the system cannot be asked (the check then passes).
    std::function<bool(const std::string& folder, uint64_t& freeBytes)> freeSpace;
    // The mount's file-system type ("ext4", "vfat", ...); empty when unknown.
    std::function<std::string(const std::string& folder)> fileSystemType;

    // statvfs and /proc/self/mountinfo, then statfs where no mount entry
    // covers the folder.
    static DiskQuery system();
};

// The file-system type of the mount holding the path, from a mountinfo text
// (the longest mount point that contains the path); empty when none does.
std::string mountFileSystemType(const std::string& mountinfo, const std::string& absolutePath);
// The file-system type the folder's file system itself reports (statfs), by
// the kernel's name for the common ones; empty when unknown. Inside a chroot
// or a container whose root is no mount point, no mount entry is visible
// for most paths, and this is what is left to ask.
std::string statfsFileSystemType(const std::string& folder);

class DownloadManager2 : public SupportsLogging {
public:
    using Handler = ConnectionBase::Handler;
    using JobFactory = std::function<std::shared_ptr<ManagedDownload>(const MetalinkFileList& list,
                                                                      const std::string& folder)>;

    static constexpr uint32_t kSlotLimit = 4;

    DownloadManager2();
    ~DownloadManager2() override;
    DownloadManager2(const DownloadManager2&) = delete;
    DownloadManager2& operator=(const DownloadManager2&) = delete;

    // The process's manager, made on first use.
    static DownloadManager2& instance();

    void setJobFactory(JobFactory factory);
    void setDiskQuery(DiskQuery query);

    uint32_t init();
    // Drops every job (a job's destructor aborts it and waits).
    void deInit();
    bool initialised() const;

    // 113 for an empty path; the folder (made absolute) is created with its
    // parents: 0, or 116 when it cannot be.
    uint32_t setDownloadDir(const std::string& path);
    std::string downloadDir() const;

    // 113 for a list not valid, 116 without an existing download folder,
    // 118/119 from checkDiskSpace, the job's own code when it is not ready,
    // 112 when there is no job factory; otherwise 0 and the new id.
    uint32_t addDownload(const MetalinkFileList& list, Handler owner, uint32_t& id);
    uint32_t startDownload(uint32_t id);
    uint32_t abortDownload(uint32_t id);
    uint32_t pauseDownload(uint32_t id);
    uint32_t resumeDownload(uint32_t id);
    uint32_t removeDownloadFiles(uint32_t id);

    // 118 when the folder's volume has less free space than the list and the
    // registered jobs need, 119 when a file of 2^31 bytes or more would go to
    // a FAT volume; 0 otherwise, also when the volume cannot be asked.
    uint32_t checkDiskSpace(const MetalinkFileList& list) const;
    // What the created, queued and running jobs still need.
    uint64_t reservedBytes() const;

    uint32_t slotsInUse() const;
    // Which table holds the id: 0 none, 1 created, 2 queued, 3 running, 4 finished.
    int tableOf(uint32_t id) const;

private:
    struct Entry {
        std::shared_ptr<ManagedDownload> job;
        Handler owner;
    };
    using Table = std::map<uint32_t, Entry>;

    void startScheduledDownloads();
    void onJobMessage(uint32_t id, ConnectionBase::eMessage message, uint32_t code,
                      const ConnectionBase::Payload& payload);

    mutable std::recursive_mutex mutex_;
    bool initialised_ = false;
    uint32_t slotsInUse_ = 0;
    uint32_t nextId_ = 1;
    std::string folder_;
    JobFactory factory_;
    DiskQuery disk_;
    Table created_, queued_, running_, finished_;
};

} // namespace QV::Pelvar
