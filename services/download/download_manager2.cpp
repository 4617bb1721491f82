/*
 * Schedules download jobs against a limited number of slots, one slot per file. A job enters
 * created_ through addDownload(), moves to queued_ on startDownload(), to running_ once its start
 * succeeds, and to finished_ when it reports the idle or error state, which frees its slots and
 * starts waiting jobs. Before a job is accepted, its size is checked against free space less what
 * unfinished jobs reserve, and against the file size limit of FAT volumes. One mutex guards the
 * tables, and since locked methods call each other and owners' callbacks, it must allow its holder
 * to lock it again.
 */
#include "services/download/download_manager2.h"

#include "services/download/download_job2.h"

#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace QV::Pelvar {

namespace fs = std::filesystem;

namespace {

// 2147483648 bytes. The comparison in checkDiskSpace() is >=, so a file of exactly this size is
// refused on FAT and one a byte smaller passes.
constexpr uint64_t kFatFileLimit = uint64_t(1) << 31;

// Mount points escape space, tab, newline and backslash as octal.
std::string unescapeMountField(const std::string& field)
{
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // The bound guarantees three characters after the backslash. "/mnt/my\040disk" has the
        // digits 040, octal for 32, and becomes "/mnt/my disk"; a backslash not followed by three
        // octal digits is copied as it is.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string::npos) {
                out += static_cast<char>(std::stoi(digits, nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

// The character after the prefix must be a slash or the end: "/mnt/data" lies within "/mnt", but
// "/mnt2" does not. The root is handled apart, as its slash is already part of the prefix.
bool pathIsWithin(const std::string& path, const std::string& mountPoint)
{
    if (mountPoint == "/")
        return !path.empty() && path.front() == '/';
    return path.compare(0, mountPoint.size(), mountPoint) == 0
        && (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

bool isFat(const std::string& type)
{
    return type == "vfat" || type == "msdos" || type == "fat";
}

} // namespace

std::string mountFileSystemType(const std::string& mountinfo, const std::string& absolutePath)
{
    std::istringstream lines(mountinfo);
    std::string line;
    std::size_t bestLength = 0;
    std::string bestType;
    // The longest mount point containing the path wins: with "/" on ext4 and "/data" on vfat,
    // "/data/x" gives vfat. If no line matches, the result is empty.
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint;
        if (!(fields >> id >> parent >> device >> root >> mountPoint))
            continue;
        std::string field;
        // The number of optional fields before the lone dash varies, so the type is found by the
        // dash and not by position. A line without one is skipped.
        while (fields >> field && field != "-") {
        }
        std::string type;
        if (field != "-" || !(fields >> type))
            continue;
        // Decoded only after the line has been split, because a decoded space would cut the mount
        // point in two.
        mountPoint = unescapeMountField(mountPoint);
        // Later lines stack over earlier ones on the same mount point.
        if (pathIsWithin(absolutePath, mountPoint) && mountPoint.size() >= bestLength) {
            bestLength = mountPoint.size();
            bestType = type;
        }
    }
    return bestType;
}

std::string statfsFileSystemType(const std::string& folder)
{
    struct statfs facts {};
    if (::statfs(folder.c_str(), &facts) != 0)
        return {};
    // Several kernel types share one magic (ext2, ext3 and ext4; vfat and
    // msdos): each is named by the one in use today.
    static const std::pair<unsigned long, const char*> kTypes[] = {
        {EXT4_SUPER_MAGIC, "ext4"},
        {XFS_SUPER_MAGIC, "xfs"},
        {BTRFS_SUPER_MAGIC, "btrfs"},
        {F2FS_SUPER_MAGIC, "f2fs"},
        {TMPFS_MAGIC, "tmpfs"},
        {OVERLAYFS_SUPER_MAGIC, "overlay"},
        {MSDOS_SUPER_MAGIC, "vfat"},
        {EXFAT_SUPER_MAGIC, "exfat"},
        {NFS_SUPER_MAGIC, "nfs"},
        {FUSE_SUPER_MAGIC, "fuse"},
    };
    // Keeps the low 32 bits, so that a magic with its top bit set, such as that of btrfs, still
    // matches where f_type is a signed 32-bit value that widens with ones.
    const auto magic = static_cast<unsigned long>(facts.f_type) & 0xffffffffUL;
    for (const auto& [known, name] : kTypes)
        if (magic == known)
            return name;
    return {};
}

DiskQuery DiskQuery::system()
{
    DiskQuery query;
    query.freeSpace = [](const std::string& folder, uint64_t& freeBytes) {
        struct statvfs facts {};
        if (::statvfs(folder.c_str(), &facts) != 0)
            return false;
        // Counts the blocks open to ordinary users, in units of f_frsize. The cast comes before
        // the multiplication so that it is done in 64 bits.
        freeBytes = static_cast<uint64_t>(facts.f_bavail) * facts.f_frsize;
        return true;
    };
    query.fileSystemType = [](const std::string& folder) {
        std::stringstream text;
        if (std::ifstream in("/proc/self/mountinfo"); in)
            text << in.rdbuf();
        std::error_code error;
        // Links are resolved first, since a path through a link can lie on another mount than its
        // spelling suggests. If resolving fails the folder is used as given, and if the mount
        // table gives no type, statfs is asked.
        const fs::path canonical = fs::weakly_canonical(folder, error);
        const std::string type = mountFileSystemType(text.str(), error ? folder : canonical.string());
        return type.empty() ? statfsFileSystemType(folder) : type;
    };
    return query;
}

DownloadManager2::DownloadManager2()
    : disk_(DiskQuery::system())
{
    // Jobs ask the same volume questions as the manager (called under the
    // manager's lock, so the query in use is read then).
    factory_ = [this](const MetalinkFileList& list, const std::string& folder) {
        // The job takes the query by value, so a later setDiskQuery() affects only jobs created
        // after it.
        return std::make_shared<DownloadJob2>(list, folder, disk_);
    };
}

DownloadManager2::~DownloadManager2()
{
    deInit();
}

DownloadManager2& DownloadManager2::instance()
{
    static DownloadManager2 manager;
    return manager;
}

void DownloadManager2::setJobFactory(JobFactory factory)
{
    const std::lock_guard lock(mutex_);
    factory_ = std::move(factory);
}

void DownloadManager2::setDiskQuery(DiskQuery query)
{
    const std::lock_guard lock(mutex_);
    disk_ = std::move(query);
}

uint32_t DownloadManager2::init()
{
    const std::lock_guard lock(mutex_);
    initialised_ = true;
    return 0;
}

void DownloadManager2::deInit()
{
    Table created, queued, running, finished;
    {
        const std::lock_guard lock(mutex_);
        if (!initialised_)
            return;
        // With the tables emptied under the lock, onJobMessage() no longer finds these jobs, so
        // their owners hear nothing of the aborts that destroying them causes.
        created.swap(created_);
        queued.swap(queued_);
        running.swap(running_);
        finished.swap(finished_);
        slotsInUse_ = 0;
        initialised_ = false;
    }
    // The jobs go outside the lock: a job that aborts and waits may still
    // deliver a message, which takes the lock and finds nothing.
}

bool DownloadManager2::initialised() const
{
    const std::lock_guard lock(mutex_);
    return initialised_;
}

uint32_t DownloadManager2::setDownloadDir(const std::string& path)
{
    const std::lock_guard lock(mutex_);
    if (!initialised_)
        return 112;
    if (path.empty())
        return 113;
    std::error_code error;
    // "/data/x/../dl/" becomes "/data/dl/", and the trailing slash is dropped below; a plain "/"
    // is kept.
    const fs::path folder = fs::absolute(path, error).lexically_normal();
    if (error)
        return 116;
    folder_ = folder.string();
    if (folder_.size() > 1 && folder_.back() == '/')
        folder_.pop_back();
    if (fs::is_directory(folder, error))
        return 0;
    // The outcome is judged by whether the folder exists afterwards. folder_ is already set if
    // creation fails, and addDownload() then returns 116 until the folder is there.
    fs::create_directories(folder, error);
    return fs::is_directory(folder, error) ? 0 : 116;
}

std::string DownloadManager2::downloadDir() const
{
    const std::lock_guard lock(mutex_);
    return folder_;
}

// Counts created, queued and running jobs at full size, even if part of a job is already on disk.
// Finished jobs reserve nothing, and a sum that would overflow stays at the maximum.
uint64_t DownloadManager2::reservedBytes() const
{
    const std::lock_guard lock(mutex_);
    uint64_t total = 0;
    for (const Table* table : { &created_, &queued_, &running_ })
        for (const auto& [id, entry] : *table) {
            const uint64_t size = entry.job->totalSize();
            total = size > UINT64_MAX - total ? UINT64_MAX : total + size;
        }
    return total;
}

uint32_t DownloadManager2::checkDiskSpace(const MetalinkFileList& list) const
{
    const std::lock_guard lock(mutex_);
    uint64_t freeBytes = 0;
    // When free space cannot be found out, the download is let through and the FAT check below is
    // skipped as well.
    if (!disk_.freeSpace || !disk_.freeSpace(folder_, freeBytes))
        return 0;
    uint64_t total = 0;
    if (!list.totalSize(total))
        return 118;
    uint64_t largest = 0;
    for (const FileInfo& file : list.files)
        largest = std::max(largest, file.size);
    const uint64_t reserved = reservedBytes();
    // The first test keeps total + reserved from overflowing in the second. With 10 GB free and 6
    // GB reserved, a 5 GB list gets 118 and a 4 GB list passes.
    if (total > UINT64_MAX - reserved || freeBytes < total + reserved)
        return 118;
    if (largest >= kFatFileLimit && disk_.fileSystemType && isFat(disk_.fileSystemType(folder_)))
        return 119;
    return 0;
}

uint32_t DownloadManager2::addDownload(const MetalinkFileList& list, Handler owner, uint32_t& id)
{
    const std::lock_guard lock(mutex_);
    if (!initialised_)
        return 112;
    if (!list.isValid())
        return 113;
    std::error_code error;
    if (folder_.empty() || !fs::is_directory(folder_, error))
        return 116;
    if (const uint32_t code = checkDiskSpace(list))
        return code;
    if (!factory_)
        return 112;
    std::shared_ptr<ManagedDownload> job = factory_(list, folder_);
    if (!job)
        return 112;
    // A job can refuse its list or folder when constructed, as DownloadJob2 does with 113. No id
    // has been used and the caller's id is unchanged at this point.
    if (const uint32_t code = job->errorCode())
        return code;
    const uint32_t newId = nextId_++;
    // The sink carries the id and not the entry, so a message that arrives after the entry has
    // moved or gone is looked up afresh. While a job is still in created_, its messages are not
    // passed to the owner.
    job->setMessageSink([this, newId](ConnectionBase::eMessage message, uint32_t code,
                                      const ConnectionBase::Payload& payload) {
        onJobMessage(newId, message, code, payload);
    });
    created_.emplace(newId, Entry { std::move(job), std::move(owner) });
    id = newId;
    return 0;
}

uint32_t DownloadManager2::startDownload(uint32_t id)
{
    const std::lock_guard lock(mutex_);
    if (!initialised_)
        return 112;
    log("DownloadManager2::startDownload " + std::to_string(id), 4);
    const auto found = created_.find(id);
    if (found == created_.end())
        return 113;
    // A return of 0 means the job is queued, not that it is running. A second call for the same id
    // gets 113, since the id has left created_.
    queued_.insert(created_.extract(found));
    startScheduledDownloads();
    return 0;
}

void DownloadManager2::startScheduledDownloads()
{
    log("DownloadManager2::startScheduledDownloads", 4);
    bool restart = true;
    while (restart) {
        restart = false;
        for (auto it = queued_.begin(); it != queued_.end(); ++it) {
            // slotsInUse_ can exceed the limit because of oversized jobs: with a limit of 4 and 3
            // in use, a job of 6 files starts and brings it to 9. This test therefore has to come
            // before the subtraction below.
            if (slotsInUse_ >= kSlotLimit)
                return;
            const uint32_t freeSlots = kSlotLimit - slotsInUse_;
            const std::size_t files = it->second.job->fileCount();
            // A job with more files than there are slots starts as soon as
            // one is free; otherwise it waits until all of its files fit.
            if (files > freeSlots && files <= kSlotLimit)
                continue;
            log("DownloadManager2: starting scheduled download " + std::to_string(it->first), 6);
            // The job is still in queued_ during start(), which is why onJobMessage() searches
            // that table too. If start() fails, the job stays queued and is tried again on a later
            // pass.
            if (it->second.job->start() != 0) {
                log("Download could not be started", 1);
                continue;
            }
            slotsInUse_ += static_cast<uint32_t>(files);
            running_.insert(queued_.extract(it));
            // The entry now belongs to running_, so the iterator can no longer walk queued_ and
            // the scan begins again with the new slot count.
            restart = true;
            break;
        }
    }
}

uint32_t DownloadManager2::abortDownload(uint32_t id)
{
    std::shared_ptr<ManagedDownload> job;
    {
        const std::lock_guard lock(mutex_);
        if (!initialised_)
            return 112;
        if (const auto running = running_.find(id); running != running_.end()) {
            job = running->second.job;
        } else {
            Table* table = created_.count(id) ? &created_ : queued_.count(id) ? &queued_ : nullptr;
            if (!table)
                return 113;
            // A job that never ran has nothing to abort, so the manager tells the owner itself.
            // The entry leaves its table first, so an owner that calls back finds the id gone; it
            // does not go to finished_.
            Entry entry = std::move(table->at(id));
            table->erase(id);
            if (entry.owner)
                entry.owner(ConnectionBase::kMessageAborted, 0, nullptr);
            return 0;
        }
    }
    // Called without the manager's lock, on a shared pointer that keeps the job alive. The job
    // stays in running_ until its idle or error state is reported.
    return job->abort();
}

uint32_t DownloadManager2::pauseDownload(uint32_t id)
{
    const std::lock_guard lock(mutex_);
    if (!initialised_)
        return 112;
    const auto found = running_.find(id);
    // A paused job stays in running_ and keeps its slots, so pausing does not let a queued job
    // start.
    return found == running_.end() ? 113 : found->second.job->pause();
}

uint32_t DownloadManager2::resumeDownload(uint32_t id)
{
    const std::lock_guard lock(mutex_);
    if (!initialised_)
        return 112;
    const auto found = running_.find(id);
    return found == running_.end() ? 113 : found->second.job->resume();
}

uint32_t DownloadManager2::removeDownloadFiles(uint32_t id)
{
    const std::lock_guard lock(mutex_);
    if (!initialised_)
        return 112;
    // Only the files go; the entry remains in finished_. A created, queued or unknown id returns 0
    // with nothing done.
    if (const auto finished = finished_.find(id); finished != finished_.end())
        return finished->second.job->cleanUpFiles();
    if (const auto running = running_.find(id); running != running_.end())
        return running->second.job->isBusy() ? 113 : running->second.job->cleanUpFiles();
    return 0;
}

void DownloadManager2::onJobMessage(uint32_t id, ConnectionBase::eMessage message, uint32_t code,
                                    const ConnectionBase::Payload& payload)
{
    const std::lock_guard lock(mutex_);
    auto found = running_.find(id);
    const bool running = found != running_.end();
    if (!running) {
        found = queued_.find(id);
        if (found == queued_.end())
            return;
    }
    // The entry is kept alive across the callback, which may call us again.
    const Entry entry = found->second;
    // The owner runs with the lock held: it may call the manager from this thread, but must not
    // wait for another thread that does.
    if (entry.owner)
        entry.owner(message, code, payload);
    if (running && message == ConnectionBase::kMessageStateChanged
        && (code == static_cast<uint32_t>(ConnectionBase::kStateIdle)
            || code == static_cast<uint32_t>(ConnectionBase::kStateError))) {
        // Looked up again because the owner's callback may have emptied or changed the tables, for
        // instance through deInit().
        const auto still = running_.find(id);
        if (still == running_.end())
            return;
        const auto files = static_cast<uint32_t>(entry.job->fileCount());
        // Gives back what startScheduledDownloads() took: with 5 in use, a job of 3 files leaves
        // 2. The result stops at 0 instead of wrapping.
        slotsInUse_ = files > slotsInUse_ ? 0 : slotsInUse_ - files;
        finished_.insert(running_.extract(still));
        startScheduledDownloads();
    }
}

uint32_t DownloadManager2::slotsInUse() const
{
    const std::lock_guard lock(mutex_);
    return slotsInUse_;
}

// An id is in at most one table, because entries are moved between them and not copied. 0 also
// covers a job aborted before it ran.
int DownloadManager2::tableOf(uint32_t id) const
{
    const std::lock_guard lock(mutex_);
    if (created_.count(id))
        return 1;
    if (queued_.count(id))
        return 2;
    if (running_.count(id))
        return 3;
    if (finished_.count(id))
        return 4;
    return 0;
}

} // namespace QV::Pelvar
