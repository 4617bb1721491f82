/*
 * Walks the folders of the registered proxies in timed steps and enters each file found into the
 * database unless its stored date shows it unchanged. The job keeps its place in the proxy, the
 * folder index and the open finder, so a step can stop in mid-folder and the next one resumes
 * there. Files go to itemForFile, which leads back to importFile here through the installed
 * FileScanImport. A process-wide counter of running scans answers fileScanRunning.
 */
#include "database/file_scan.h"
#include "database/scan_folders.h"

#include "database/file_type_proxies.h"
#include "database/progress_text.h"

#include "varave/gp/clock.h"
#include "varave/gp/file_finder.h"
#include "varave/gp/file_info.h"
#include "varave/gp/file_system.h"
#include "varave/gp/localisation.h"
#include "varave/gp/trace.h"

#include <atomic>
#include <boost/date_time/posix_time/posix_time.hpp>

namespace QV::DB {

namespace {

namespace pt = boost::posix_time;

// Drops the fraction, so 12:00:05.7 becomes 12:00:05 and can equal a date kept in whole seconds.
// Special values have no time of day to cut and pass through.
pt::ptime wholeSeconds(const pt::ptime& time)
{
    if (time.is_special())
        return time;
    return pt::ptime(time.date(), pt::seconds(time.time_of_day().total_seconds()));
}

} // namespace

void importFile(int32_t item, const GP::FileName& file, FileTypeProxy* proxy, GP::FileTypeHandle type)
{
    if (!proxy)
        proxy = proxyForFileType(type);
    if (!proxy)
        return;
    Database& db = Database::instance();
    GP::FileInfo info;
    const pt::ptime time = GP::getFileInfo(file, info) ? wholeSeconds(info.modified) : pt::ptime();
    const int32_t key = db.keyForPath("Date Modified");
    const int32_t entry = db.itemEntryForKey(item, key);
    // Without a stored date or a readable file time there is nothing to compare, so the file is
    // entered again.
    if (entry >= 0 && !time.is_special()) {
        const PropertyValue stored = db.entryValue(entry);
        if (stored.kind() == PropertyValue::kDateTime && stored.dateTime() == time)
            return; // unchanged since the last scan
    }
    if (proxy->enterFile(file, item)) {
        if (!time.is_special())
            db.setItemValue(item, key, PropertyValue(time));
        return;
    }
    if (GP::traceEnabled("DB::Importer"))
        GP::trace("DB::Importer", "Error scanning " + proxy->name() + " file '" + file.fullPath() + "'");
    // The date stays as it was, so the next scan tries the file again.
    db.addItemAttribute(item, "Invalid File");
}

void FileScanImport::importFile(int32_t item, const GP::FileName& file, FileTypeProxy* proxy,
                                GP::FileTypeHandle type)
{
    QV::DB::importFile(item, file, proxy, type);
}

FileScanImport& FileScanImport::instance()
{
    static FileScanImport import;
    return import;
}

// ------------------------------------------------------------ SearchFilesJob

SearchFilesJob::SearchFilesJob(UIA::ProgressIndicator* listener, bool userOnly, int)
    : SearchFilesJobBase(listener), userOnly_(userOnly)
{
}

namespace {
std::atomic<int32_t> gScansRunning{0};
}

bool fileScanRunning() { return gScansRunning.load() > 0; }

SearchFilesJob::~SearchFilesJob() { setRunning(false); }

void SearchFilesJob::setRunning(bool running)
{
    // The shared counter moves only when this job's own flag changes, so start, step and the
    // destructor can all call this without counting a job twice.
    if (running == running_)
        return;
    running_ = running;
    gScansRunning.fetch_add(running ? 1 : -1);
}

FileTypeProxy* SearchFilesJob::nextProxy(FileTypeProxy* after) const
{
    // Finds the successor by address in a fresh copy of the registry. The answer is null after the
    // last proxy, and also when the given one is no longer registered.
    const std::vector<FileTypeProxy*> proxies = fileTypeProxies();
    if (!after)
        return proxies.empty() ? nullptr : proxies.front();
    for (std::size_t i = 0; i + 1 < proxies.size(); ++i) {
        if (proxies[i] == after)
            return proxies[i + 1];
    }
    return nullptr;
}

bool SearchFilesJob::start()
{
    // A samples switch changed while another scan ran: its kinds first.
    takePendingFileKindRebuild();
    // Fetched after the rebuild, because a rebuild destroys the proxies that an earlier pointer
    // would refer to.
    proxy_ = nextProxy(nullptr);
    finder_.reset();
    if (!proxy_)
        return false; // nothing to scan: no job to run
    count_ = 0;
    folderIndex_ = firstFolderIndex();
    const bool started = SearchFilesJobBase::start();
    setRunning(started);
    return started;
}

std::string SearchFilesJob::progressText() const
{
    std::string label = GP::getLocalizationTable().translate(folderIndex_ == 0 ? "Factory" : "User");
    if (proxy_)
        label += " " + proxy_->name();
    std::string text = formatProgressText("Searching %s files...", label);
    if (count_ != 0)
        text += "\n" + formatProgressText("(%d found)", count_);
    return text;
}

void SearchFilesJob::reportProgress()
{
    if (UIA::ProgressIndicator* listener = indicator())
        listener->progressText(progressText());
}

bool SearchFilesJob::step()
{
    if (!proxy_) {
        setRunning(false);
        return false;
    }
    Database& db = Database::instance();
    // A finder left over from a step that ran out of time is used again; one is opened only when
    // there is none.
    if (!finder_)
        finder_ = openProxyFolderFinder(*proxy_, folderIndex_);
    if (finder_) {
        BClock& clock = currentClock();
        const int64_t began = clock.nowMicros();
        GP::FileName file;
        while (finder_->next(file)) {
            db.itemForFile(file, proxy_);
            ++count_;
            if (count_ % kCommitEvery == 0 && !db.isReadOnly())
                db.commit();
            // The clock is read after 20, 40, 60 files and so on, so a step can overrun its
            // 1,000,000 microseconds by the time up to 20 files take.
            if (count_ % kClockEvery == 0 && clock.nowMicros() - began >= kStepBudgetMs * 1000)
                return true;
        }
    }
    finder_.reset();
    ++folderIndex_;
    // With two user folders the indexes 0, 1 and 2 are walked, and 3 moves on to the next proxy. A
    // missing folder has no finder and just uses up one step.
    if (folderIndex_ <= proxy_->userFolderCount())
        return true;
    folderIndex_ = firstFolderIndex();
    count_ = 0;
    proxy_ = nextProxy(proxy_);
    if (proxy_)
        return true;
    if (!db.isReadOnly())
        db.commit();
    setRunning(false);
    return false;
}

} // namespace QV::DB
