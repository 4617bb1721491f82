#pragma once
// The folder scan and the per-file import of the content database.
//
// SearchFilesJob walks, for every registered file-type proxy in order, the
// proxy's factory folder (unless user only) and then its user folders, and
// hands every file found to Database::itemForFile. That finds or creates the
// file's item and runs the installed per-file import (FileScanImport), which
// skips a file whose "Date Modified" equals its last-write time and
// otherwise asks the proxy to enter the file. The job runs in steps of about
// one second on the GUI thread's timer; the time is read from the current
// clock (sources/libs/varave/gp/clock.h) every 20 files. The store is committed every
// 5,000 files of a walk and at the end (when writable).
//
// Threads: the job on the GUI thread; importFile on any thread.

#include "database/database.h"

#include "ui/window/timer_job.h"

#include <cstdint>
#include <memory>

namespace QV::GP {
class FileFinder;
}

namespace QV::DB {

class FileTypeProxy;

// Imports one file into one item. With no proxy the one registered for the
// type is used; without one nothing happens. A file the proxy cannot read
// gets the attribute "Invalid File" and keeps its old date, so the next scan
// tries it again.
void importFile(int32_t item, const GP::FileName& file, FileTypeProxy* proxy, GP::FileTypeHandle type);

// The per-file import the store runs at the end of itemForFile.
class FileScanImport : public FileImport {
public:
    void importFile(int32_t item, const GP::FileName& file, FileTypeProxy* proxy,
                    GP::FileTypeHandle type) override;
    // The process's instance (the service installs it with
    // Database::setFileImport).
    static FileScanImport& instance();
};

class SearchFilesJobBase : public UIA::TimerJob {
public:
    using UIA::TimerJob::TimerJob;
};

class SearchFilesJob : public SearchFilesJobBase {
public:
    // The files handled between two commits, and between two looks at the
    // clock; the time a step may take (ms).
    static constexpr uint32_t kCommitEvery = 5000;
    static constexpr uint32_t kClockEvery = 20;
    static constexpr int64_t kStepBudgetMs = 1000;

    // `listener` (the job's indicator) may be null. userOnly skips the
    // factory folders. The third argument is unused (the cancelable wrapper
    // passes 0).
    SearchFilesJob(UIA::ProgressIndicator* listener, bool userOnly, int unused = 0);
    ~SearchFilesJob() override;

    // False when no proxy is registered.
    bool start() override;
    // Sends progressText() to the indicator, when there is one.
    void reportProgress() override;
    bool step() override;

    // "Searching <Factory|User> <proxy name> files..." (each part
    // translated) and, once files were found, "\n(<count> found)".
    std::string progressText() const;
    uint32_t count() const { return count_; }
    uint32_t folderIndex() const { return folderIndex_; }
    FileTypeProxy* currentProxy() const { return proxy_; }

private:
    uint32_t firstFolderIndex() const { return userOnly_ ? 1 : 0; }
    FileTypeProxy* nextProxy(FileTypeProxy* after) const;

    bool userOnly_;
    FileTypeProxy* proxy_ = nullptr;
    uint32_t folderIndex_ = 0;
    std::unique_ptr<GP::FileFinder> finder_;
    uint32_t count_ = 0;
    // Counted in fileScanRunning from a successful start to the step that
    // ends the scan (or the job's end).
    void setRunning(bool running);
    bool running_ = false;
};

// Whether some folder scan has started and not ended yet.
bool fileScanRunning();

} // namespace QV::DB
