#include "database/instance_lock.h"

#include "varave/gp/file_system.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <filesystem>
#include <string>

#include <sys/types.h>
#include <unistd.h>

namespace QV::DB {

namespace {

std::atomic<LockPlatform*> installedPlatform{nullptr};

} // namespace

FileLockResult LockPlatform::tryLockExclusive(std::FILE* file)
{
    errno = 0;
    if (QV::GP::tryLockFileExclusive(file))
        return FileLockResult::Taken;
    return errno == ENOLCK ? FileLockResult::Unsupported : FileLockResult::Refused;
}

ProcessFacts LockPlatform::probeProcess(int32_t pid)
{
    ProcessFacts facts;
    if (pid <= 0)
        return facts;
    if (::kill(static_cast<pid_t>(pid), 0) != 0) {
        if (errno == EPERM)
            facts.state = ProcessFacts::State::CannotTell;
        return facts;
    }
    char target[PATH_MAX];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    if (length < 0) {
        facts.state = errno == EACCES || errno == EPERM ? ProcessFacts::State::CannotTell
                                                        : ProcessFacts::State::NotRunning;
        return facts;
    }
    std::string path(target, static_cast<std::size_t>(length));
    // A replaced executable reads as "<path> (deleted)": the name it ran as.
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.erase(path.size() - deleted.size());
    const std::size_t slash = path.rfind('/');
    facts.state = ProcessFacts::State::Running;
    facts.name = slash == std::string::npos ? path : path.substr(slash + 1);
    return facts;
}

int32_t LockPlatform::currentProcessId()
{
    return static_cast<int32_t>(::getpid());
}

LockPlatform& lockPlatform()
{
    static LockPlatform systemPlatform;
    LockPlatform* installed = installedPlatform.load();
    return installed ? *installed : systemPlatform;
}

void setLockPlatform(LockPlatform* platform)
{
    installedPlatform.store(platform);
}

bool InstanceLock::acquire(const std::string& path)
{
    release();
    LockPlatform& platform = lockPlatform();
    // "a" creates a missing file and never changes an existing one.
    file_ = std::fopen(path.c_str(), "ab");
    if (!file_)
        return false;
    const FileLockResult locked = platform.tryLockExclusive(file_);
    if (locked == FileLockResult::Refused) {
        closeAll();
        return false;
    }
    if (writeOwnRow(path, locked))
        return true;
    // Holding the file's lock, no other instance uses it, and all it holds is
    // the row of one that has gone. A file that cannot be read or written as
    // a store (damaged) would keep every later start read-only with nothing
    // to repair it, so it starts afresh, in place: the lock stays held.
    if (locked == FileLockResult::Taken) {
        storage_.close();
        std::error_code error;
        std::filesystem::remove(path + "-journal", error);
        if (::ftruncate(::fileno(file_), 0) == 0 && writeOwnRow(path, locked))
            return true;
    }
    closeAll();
    return false;
}

bool InstanceLock::writeOwnRow(const std::string& path, FileLockResult locked)
{
    LockPlatform& platform = lockPlatform();
    if (!storage_.openWritable(path) || !storage_.declare(kLockViewDescription))
        return false;
    if (locked == FileLockResult::Unsupported) {
        bool otherInstance = false;
        {
            SqlQuery row = storage_.query("SELECT PID, Name FROM \"Lock\" ORDER BY _row LIMIT 1");
            if (row.step()) {
                const ProcessFacts facts = platform.probeProcess(static_cast<int32_t>(row.integer(0)));
                otherInstance = facts.state == ProcessFacts::State::CannotTell
                    || (facts.state == ProcessFacts::State::Running && facts.name == row.bytes(1));
            }
        }
        if (otherInstance) {
            closeAll();
            return false;
        }
    }
    // Any row left now is stale: its instance ended without closing.
    const int32_t pid = platform.currentProcessId();
    const std::string name = platform.probeProcess(pid).name;
    return storage_.exec("DELETE FROM \"Lock\"")
        && storage_.query("INSERT INTO \"Lock\"(_row, PID, Name, Debug) VALUES (0, ?, ?, ?)")
               .bind(1, pid)
               .bindBlob(2, name)
               .bindText(3, name)
               .run()
        && storage_.commit();
}

void InstanceLock::release()
{
    if (!file_)
        return;
    if (storage_.isOpen() && storage_.isWritable()) {
        storage_.exec("DELETE FROM \"Lock\"");
        storage_.commit();
    }
    closeAll();
}

void InstanceLock::closeAll()
{
    storage_.close();
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
}

} // namespace QV::DB
