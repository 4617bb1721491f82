#pragma once
// InstanceLock: how program instances agree that only one of them writes the
// content database. The writer holds an exclusive flock on the lock storage
// from open to close, so the decision and the taking are one step; the
// lock storage's row (process id, executable base name) is still written
// and cleared. Where the file system cannot flock (ENOLCK), the row decides
// through the process probe, as it did before the flock.
//
// LockPlatform is the seam to the operating system (flock, the process
// probe, the own process id); tests install their own.
//
// Threads: under the database critical section; the platform hook is
// process-wide and set while no database is open.

#include "database/content_tables.h"
#include "database/sql_storage.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace QV::DB {

enum class FileLockResult {
    Taken,       // this open file now holds the exclusive lock
    Refused,     // another open file holds it
    Unsupported, // the file system has no flock here (ENOLCK)
};

struct ProcessFacts {
    enum class State {
        NotRunning, // no such process (or it cannot be opened)
        Running,    // running; `name` is its executable's base name
        CannotTell, // it exists but cannot be inspected (no rights)
    };
    State state = State::NotRunning;
    std::string name;
};

class LockPlatform {
public:
    virtual ~LockPlatform() = default;
    virtual FileLockResult tryLockExclusive(std::FILE* file);
    // kill(pid, 0) and the base name of /proc/<pid>/exe; EACCES on either
    // answers CannotTell.
    virtual ProcessFacts probeProcess(int32_t pid);
    virtual int32_t currentProcessId();
};

// The platform in use: the system's unless a test installed another. Null
// restores the system's. The caller keeps ownership.
LockPlatform& lockPlatform();
void setLockPlatform(LockPlatform* platform);

class InstanceLock {
public:
    InstanceLock() = default;
    ~InstanceLock() { release(); }
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Tries to become the writing instance for the lock storage at `path`
    // (created when missing). True when taken: the lock row names this
    // process and is committed. False leaves the lock storage untouched.
    bool acquire(const std::string& path);
    // Empties the lock row, commits and closes the lock storage, and only
    // then gives up the flock (closing any descriptor of the file would drop
    // SQLite's own locks on it). Nothing when not held.
    void release();
    bool held() const { return file_ != nullptr; }

private:
    // Opens the lock storage and writes this process's row; false when that
    // fails (the storage may stay open). Without flocks, a running instance
    // named by the row keeps it (the storage is closed then).
    bool writeOwnRow(const std::string& path, FileLockResult locked);
    void closeAll();

    SqlStorage storage_;
    std::FILE* file_ = nullptr;
};

} // namespace QV::DB
