/*
 * Downloads one metalink list as a single job made of strand steps. start() posts onStart(), which
 * compares any saved table with the list, writes a new one and creates the file downloads. Their
 * messages are posted back to the strand, where onFileMessage() moves ended entries from active_
 * to finished_ and, once enough files have stopped, leads to completion, pause, abort or error.
 * pause() and abort() only record a request and post a step; the job's own change of state follows
 * when the file downloads have answered. Progress is summed from status_, active_ and finished_.
 */
#include "services/download/download_job2.h"

#include "services/support/operation_data.h"
#include "varave/gp/file_name.h"
#include "varave/gp/file_type.h"
#include "varave/qvxml/qvxml.h"

#include <chrono>
#include <filesystem>
#include <future>
#include <system_error>

namespace QV::Pelvar {

namespace fs = std::filesystem;

namespace {

std::string jobLine(const char* what, std::uint32_t id)
{
    return "DownloadJob2(" + std::to_string(id) + ")::" + what;
}

// Looks at the entry itself and not at a link's target, so a dangling link counts as existing and
// removeJobFile() deletes it.
bool jobPathExists(const std::string& path)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// True when the path is gone afterwards.
bool removeJobFile(const std::string& path)
{
    std::error_code error;
    if (!jobPathExists(path))
        return true;
    return fs::remove(path, error) && !error;
}

// Uses the steady clock because reportProgress() and updateRate() subtract earlier readings from
// later ones in unsigned arithmetic; a clock set back would wrap to a huge interval.
std::uint64_t jobClockMilliseconds()
{
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

} // namespace

DownloadJob2::DownloadJob2(const MetalinkFileList& list, const std::string& targetFolder, DiskQuery disk, Clock clock)
    : files_(list)
    , target_(targetFolder)
    , disk_(std::move(disk))
    , clock_(clock ? std::move(clock) : Clock(jobClockMilliseconds))
{
    sampleTime_ = now();
    // On failure toc_ and pausedToc_ stay empty and the job is in the error state, where start()
    // returns 112. The check comes before the paths are built because they read the first record
    // of the list.
    if (!files_.isValid() || target_.empty() || !files_.totalSize(totalSize_)) {
        setError(113, std::string(), true);
        return;
    }
    toc_ = (fs::path(target_) / tableOfContentsName(files_.files.front().name, "toc")).string();
    pausedToc_ = (fs::path(target_) / tableOfContentsName(files_.files.front().name, "paused.toc")).string();
    setState(kStateIdle, true);
}

DownloadJob2::~DownloadJob2()
{
    abort(true);
    // From here on the file downloads' messages change nothing; those
    // already queued run first, then the file downloads go (each waits for
    // its own strand).
    closing_ = true;
    // Steps posted before closing_ was set still run here and return early, while active_ and
    // finished_ still exist for them.
    drainStrand();
    active_.clear();
    finished_.clear();
    sink_.disconnect();
    disconnectListener();
}

// The last extension is dropped: "setup.tar.gz" with "toc" gives "_qvdownload_setup.tar.toc", and
// with "paused.toc" it gives "_qvdownload_setup.tar.paused.toc". A name without an extension is
// used whole.
std::string DownloadJob2::tableOfContentsName(const std::string& firstName, const std::string& extension)
{
    const fs::path name(firstName);
    const std::string stem = name.has_extension() ? name.stem().string() : firstName;
    return "_qvdownload_" + stem + "." + extension;
}

// With a digest the folder name follows the content, so a renamed file with the same digest maps
// to the same folder. The name must match the folder the file download really uses, since cleaning
// up and the check for leftover parts both rely on it.
std::string DownloadJob2::temporaryFolderName(const FileInfo& file)
{
    const bool hasDigest = file.digestType != kMetalinkHashNone && !file.digest.empty();
    return "_qvdownload_" + (hasDigest ? file.digest : file.name);
}

void DownloadJob2::setMessageSink(ConnectionBase::Handler sink)
{
    connectListener(std::move(sink), sink_);
}

std::uint64_t DownloadJob2::now() const
{
    return clock_();
}

// --- Public operations -------------------------------------------------------------

DownloadJob2::eError DownloadJob2::start()
{
    std::lock_guard<std::mutex> lock(mutex());
    log(jobLine("start", id()), 5);
    if (state() == kStateError)
        return 112;
    std::error_code error;
    if (!fs::is_directory(target_, error))
        return 114;
    // The check and the change are one step: a second start() before onStart() has run finds state
    // 2 and gets 111.
    if (!checkAndSetState(kStateIdle, kStateStarted, false))
        return 111;
    // A step posted with postToStrand() counts as a pending operation and must call endOperation()
    // first, as onStart() and onCompleted() do. Steps posted with postUncounted() must not.
    return postToStrand([this] { onStart(); }) ? 0 : 111;
}

DownloadJob2::eError DownloadJob2::pause()
{
    std::lock_guard<std::mutex> lock(mutex());
    log(jobLine("pause", id()), 5);
    if (!isBusy() || interruptMode() == kInterruptAbort || state() == kStatePaused)
        return 112;
    if (requestPause())
        postUncounted([this] { pauseFileDownloads(); });
    return 0;
}

DownloadJob2::eError DownloadJob2::resume()
{
    std::lock_guard<std::mutex> lock(mutex());
    log(jobLine("resume", id()), 5);
    if (state() != kStatePaused || interruptMode() == kInterruptAbort)
        return 112;
    // onPause() stored this state. Preparing, downloading and finalising are the states the step
    // below knows how to continue from.
    const std::int32_t before = stateBeforePause_;
    if (before != kStatePreparing && before != kStateDownloading && before != kStateFinalizing)
        return 122;
    std::error_code error;
    fs::rename(pausedToc_, toc_, error);
    // The paused table of contents still lets a later job continue, so a
    // failed rename is logged and the files go on.
    if (error)
        log(jobLine("resume: could not rename ", id()) + pausedToc_, 1);
    // The state is tested again inside the step, because an abort or the destructor may come
    // between this call and its turn on the strand.
    postUncounted([this, before] {
        if (closing_ || state() != kStatePaused)
            return;
        // The pause took effect in onStart(), before any file download existed. For example,
        // pause() right after start() lets onStart() write the table and then pause with state 3
        // stored, so resuming has to create the file downloads now.
        if (before == kStatePreparing) {
            startFileDownloads();
            return;
        }
        for (auto& [key, running] : active_)
            if (running.download->state() == kStatePaused && running.download->resume() == 0)
                setState(before, true);
        // File downloads that never paused kept running: so does the job.
        if (state() == kStatePaused)
            setState(before, true);
    });
    return 0;
}

DownloadJob2::eError DownloadJob2::abort(bool wait)
{
    {
        std::lock_guard<std::mutex> lock(mutex());
        log(jobLine("abort", id()), 5);
        if (!isBusy())
            return 112;
        const std::int32_t before = interruptMode();
        // An abort asked while a pause is pending takes effect once the
        // pause has completed.
        if (requestAbort(wait) && before != kInterruptPause)
            postUncounted([this] { abortFileDownloads(); });
    }
    // The wait comes after the mutex is released; held during it, the mutex would block the other
    // public operations until the abort ended.
    if (wait)
        waitWhileAborting();
    return 0;
}

DownloadJob2::eError DownloadJob2::cleanUpFiles()
{
    std::lock_guard<std::mutex> lock(mutex());
    if (state() != kStateIdle && state() != kStateError)
        return 112;
    // Both deletions run before the results are combined, so a table that cannot be deleted does
    // not keep the temporary folders from being tried.
    const bool states = deleteStateFiles();
    const bool temporary = deleteTemporaryFiles();
    return states && temporary ? 0 : 116;
}

// --- Start -------------------------------------------------------------------------

void DownloadJob2::onStart()
{
    endOperation();
    if (closing_)
        return;
    // An abort can arrive between start() and this step; nothing has been created yet, so it can
    // finish at once.
    if (interruptMode() == kInterruptAbort) {
        onAbort();
        return;
    }
    setState(kStatePreparing, true);
    // A job run before leaves its files and counters behind.
    finished_.clear();
    status_.clear();
    window_.clear();
    downloaded_.clear();
    // Results 1 and 3 need no deletion: either nothing is saved, or the same list's table lies at
    // toc_ and is simply written again. The temporary folders stay in cases 2 and 3, which lets
    // the file downloads reuse their parts.
    switch (checkSavedState()) {
    case 4:
        // Another job's state under our name: its temporary folders go too.
        deleteTemporaryFiles();
        [[fallthrough]];
    case 2:
        // Both tables go; the one written below replaces them.
        if (!removeJobFile(toc_) || !removeJobFile(pausedToc_)) {
            setError(116, jobPathExists(toc_) ? toc_ : pausedToc_, true);
            return;
        }
        break;
    default:
        break;
    }
    // deleteTemporaryFiles() prefers saved_ while it is valid, so a list left here would make a
    // later cleanUpFiles() work on the old records instead of this job's.
    saved_.files.clear();
    if (!writeTableOfContents())
        return;
    // A pause or abort asked during preparation finds no file downloads to stop, so no message
    // would come to complete it; it is completed here.
    if (interruptMode() != kInterruptNone) {
        completePending();
        return;
    }
    startFileDownloads();
}

// The unpaused table is looked at first; if both exist, the paused one is not read.
int DownloadJob2::checkSavedState()
{
    std::string path;
    int same = 0;
    if (jobPathExists(toc_)) {
        path = toc_;
        same = 3;
    } else if (jobPathExists(pausedToc_)) {
        path = pausedToc_;
        same = 2;
    } else {
        return 1;
    }
    if (!readTableOfContents(path)) {
        // A table we cannot read is dropped and the job starts afresh.
        removeJobFile(path);
        saved_.files.clear();
        return 1;
    }
    return saved_ == files_ ? same : 4;
}

bool DownloadJob2::readTableOfContents(const std::string& path)
{
    XML::XmlDocument document;
    // saved_ is filled only if the file loads. The document is released on success and failure
    // alike, and on failure the caller clears saved_.
    const bool read = XML::loadXmlDocumentFromFile(document, GP::FileName(path)) && saved_.readXml(document);
    XML::releaseXmlDocument(document);
    return read;
}

// When this returns false the error has already been set, so the caller just returns.
bool DownloadJob2::writeTableOfContents()
{
    // Saving needs the predefined file types, which the platform library's
    // start registers; a job run before it registers them itself.
    GP::registerPredefinedFileTypes();
    XML::XmlDocument document;
    if (!files_.writeXml(document)) {
        XML::releaseXmlDocument(document);
        setError(122, std::string(), true);
        return false;
    }
    const bool saved = XML::saveXmlDocumentToFile(document, GP::FileName(toc_));
    XML::releaseXmlDocument(document);
    if (!saved) {
        setError(116, toc_, true);
        return false;
    }
    return true;
}

void DownloadJob2::startFileDownloads()
{
    for (FileInfo& file : files_.files) {
        // Keys go on rising across runs of the job, so a late message from an earlier run finds no
        // entry in active_ and is dropped by onFileMessage().
        const std::uint32_t key = nextKey_;
        Running running;
        // The download gets a pointer into files_.files, and Running keeps another. The list must
        // therefore not grow, shrink or be replaced while active_ or finished_ hold entries.
        running.download = std::make_shared<FileDownload2>(&file, target_, disk_);
        running.file = &file;
        // Connected before start() so that early messages are not lost. The handler only posts,
        // and since this function itself runs on the strand, those messages wait until the loop
        // has put its entries into active_.
        running.download->connectListener(
            [this, key](eMessage message, std::uint32_t code, const Payload& payload) {
                if (closing_)
                    return;
                postUncounted([this, key, message, code, payload] { onFileMessage(key, message, code, payload); });
            },
            running.connection);
        const eError started = running.download->start();
        // One refused start fails the whole job. The earlier file downloads are aborted without
        // waiting, and their aborted messages later reach endOfFile(), which ignores them in the
        // error state.
        if (started != 0) {
            setError(started, file.url, true);
            for (auto& [other, earlier] : active_)
                earlier.download->abort(false);
            return;
        }
        active_.emplace(key, std::move(running));
        ++nextKey_;
    }
    if (active_.empty())
        setError(112, std::string(), true);
    else
        setState(kStateDownloading, true);
}

// --- File download messages -------------------------------------------------------

void DownloadJob2::onFileMessage(std::uint32_t key, eMessage message, std::uint32_t code, const Payload& payload)
{
    if (closing_)
        return;
    const auto found = active_.find(key);
    if (found == active_.end())
        return;
    switch (message) {
    case kMessageStateChanged:
        // A file download announces its pause before it enters state 15; it
        // counts as paused once it is there, so that a resume finds it so.
        if (code == static_cast<std::uint32_t>(kStatePaused)) {
            // With three active downloads the third pause message completes the job's pause. If
            // one of the three ends instead, endOfFile() makes the same comparison against the two
            // that are left.
            if (++pausedDownloads_ >= active_.size())
                completePending();
            break;
        }
        if (code == static_cast<std::uint32_t>(kStateFinalizing)) {
            status_[key] = Status {kStateFinalizing, 0, 0};
            bool all = true;
            for (const auto& [k, status] : status_)
                all = all && status.phase == kStateFinalizing;
            if (all)
                setState(kStateFinalizing, true);
        }
        break;
    case kMessageCompleted:
        if (const auto* data = dynamic_cast<const PA::MsgDownloadCompletedData*>(payload.get()))
            downloaded_ = data->path.fullPath();
        [[fallthrough]];
    case kMessageAborted:
        // The entry is moved, not destroyed: its file record is still needed for the progress
        // totals and by removeStateFilesIfDone(). It goes when the job starts again or is
        // destroyed.
        finished_.insert(active_.extract(found));
        endOfFile();
        break;
    case kMessageProgress:
        if (const auto* data = dynamic_cast<const PA::MsgProgressData*>(payload.get())) {
            status_[key] = Status {static_cast<std::int32_t>(code), data->done, data->total};
            reportProgress();
        }
        break;
    case kMessageError:
        finished_.insert(active_.extract(found));
        recordError(code, payload);
        // If others still run, they are aborted and the error waits for them. Say one file fails
        // with 116 while another is active: the second one's aborted message empties active_, and
        // endOfFile() then reports 116.
        if (active_.empty()) {
            finishWithError();
        } else {
            for (auto& [other, running] : active_)
                running.download->abort(false);
        }
        break;
    default:
        break;
    }
}

void DownloadJob2::endOfFile()
{
    // A job that failed to start its file downloads has reported already.
    if (state() == kStateError)
        return;
    if (!active_.empty()) {
        if (interruptMode() != kInterruptNone && pausedDownloads_ >= active_.size())
            completePending();
        return;
    }
    // The order matters: a recorded error wins over a pending pause or abort, and completion is
    // considered only when there is neither.
    if (firstError_ != 0) {
        finishWithError();
        return;
    }
    if (interruptMode() != kInterruptNone) {
        completePending();
        return;
    }
    // Posted as a counted operation, so a pause or abort step that runs before it sees a pending
    // operation and does not post its own onPause() or onAbort().
    postToStrand([this] { onCompleted(); });
}

void DownloadJob2::completePending()
{
    switch (interruptMode()) {
    case kInterruptPause:
        onPause();
        break;
    case kInterruptAbort:
        // File downloads that paused for a pause the abort overtook are
        // aborted now; their aborted messages finish the job's abort.
        if (!active_.empty())
            abortFileDownloads();
        else
            onAbort();
        break;
    default:
        break;
    }
}

void DownloadJob2::recordError(std::uint32_t code, const Payload& payload)
{
    // Later errors, such as those from file downloads being aborted because of the first one, do
    // not replace it.
    if (firstError_ != 0)
        return;
    firstError_ = code;
    if (const auto* data = dynamic_cast<const PA::MsgErrorData*>(payload.get()))
        firstErrorStack_ = data->errors;
}

void DownloadJob2::finishWithError()
{
    // Done before the error is announced, so a listener reacting to it finds the tables already
    // dealt with.
    removeStateFilesIfDone();
    std::shared_ptr<PA::ErrorStack> stack = firstErrorStack_;
    setError(firstError_, std::string(), stack, true);
    firstError_ = 0;
    firstErrorStack_.reset();
}

// A table is worth keeping only while some file still has a temporary folder, because a later job
// needs it to recognise those parts. While any download is active nothing is deleted.
void DownloadJob2::removeStateFilesIfDone()
{
    if (!active_.empty())
        return;
    for (const auto& [key, running] : finished_)
        if (jobPathExists((fs::path(target_) / temporaryFolderName(*running.file)).string()))
            return;
    if (removeJobFile(pausedToc_))
        removeJobFile(toc_);
}

void DownloadJob2::onCompleted()
{
    endOperation();
    if (closing_ || !isBusy())
        return;
    removeJobFile(toc_);
    auto data = std::make_shared<PA::MsgDownloadCompletedData>();
    data->path = GP::FileName(downloaded_);
    // The completed message must precede the idle state: on hearing of that state DownloadManager2
    // moves the job out of its running table, and messages from jobs outside the running and
    // queued tables are not passed on.
    notify(kMessageCompleted, 0, data);
    setState(kStateIdle, true);
}

// --- Progress ----------------------------------------------------------------------

void DownloadJob2::reportProgress()
{
    if (now() - sampleTime_ < kProgressIntervalMs || status_.size() < active_.size())
        return;
    std::int32_t phase = 0;
    std::uint64_t bytesDone = 0;
    std::uint64_t partsDone = 0;
    std::uint64_t partsTotal = 0;
    // One downloading file, or a mix of phases, makes the whole job count as downloading. With one
    // file at 400 bytes in state 9 and another of 1000 bytes in state 12, phase is 9 and bytesDone
    // 1400.
    for (const auto& [key, running] : active_) {
        const auto status = status_.find(key);
        if (status == status_.end())
            continue;
        if (status->second.phase == kStateDownloading) {
            phase = kStateDownloading;
            bytesDone += status->second.done;
            continue;
        }
        if (phase == 0)
            phase = status->second.phase;
        else if (phase != status->second.phase)
            phase = kStateDownloading;
        if (status->second.phase == kStateFinalizing)
            bytesDone += running.file->size;
        partsDone += status->second.done;
        partsTotal += running.file->parts.size();
    }
    for (const auto& [key, running] : finished_) {
        partsDone += running.file->parts.size();
        partsTotal += running.file->parts.size();
        bytesDone += running.file->size;
    }
    auto progress = std::make_shared<PA::MsgProgressData>();
    // While downloading the message counts bytes and carries a rate; in other phases the same
    // fields count parts and no rate is worked out.
    if (phase == kStateDownloading) {
        std::uint64_t rate = 0;
        std::uint64_t left = 0;
        updateRate(bytesDone, rate, left);
        progress->total = totalSize_;
        progress->done = std::min(bytesDone, totalSize_);
        progress->bytesPerSecond = rate;
        progress->secondsRemaining = left;
    } else {
        progress->total = partsTotal;
        progress->done = partsDone;
    }
    notify(kMessageProgress, static_cast<std::uint32_t>(phase), progress);
}

// The rate spans the whole window, which smooths it. If the first sample has 0 bytes and one 500
// ms later has 1000000, the rate is 1000000 * 1000 / 500 = 2000000 bytes a second; with a total of
// 5000000, 4000000 remain, which is 2 seconds.
void DownloadJob2::updateRate(std::uint64_t bytesDone, std::uint64_t& rate, std::uint64_t& secondsLeft)
{
    const std::uint64_t current = now();
    if (window_.empty()) {
        window_.push_back(Sample {bytesDone, 0});
        sampleTime_ = current;
        rate = 0;
        secondsLeft = 0;
        return;
    }
    // Calls less than 10 ms after the last sample get the previous rate and add nothing to the
    // window.
    if (current - sampleTime_ > 9) {
        window_.push_back(Sample {bytesDone, window_.back().elapsed + (current - sampleTime_)});
        if (window_.size() > kRateSamples)
            window_.pop_front();
        sampleTime_ = current;
        const Sample& oldest = window_.front();
        const Sample& newest = window_.back();
        const std::uint64_t span = newest.elapsed - oldest.elapsed;
        // Fewer bytes than in the oldest sample give a rate of 0, as the unsigned difference would
        // wrap.
        lastRate_ = span == 0 || newest.bytes < oldest.bytes ? 0 : (newest.bytes - oldest.bytes) * 1000 / span;
    }
    rate = lastRate_;
    const std::uint64_t remaining = totalSize_ > bytesDone ? totalSize_ - bytesDone : 0;
    secondsLeft = rate == 0 ? 0 : static_cast<std::uint32_t>(remaining / rate);
}

// --- Pause and abort ---------------------------------------------------------------

void DownloadJob2::pauseFileDownloads()
{
    log(jobLine("pauseFileDownloads: ", id()), 5);
    if (closing_)
        return;
    bool accepted = false;
    // The call stands left of the || so that each download is asked; with accepted first, the loop
    // would stop asking after one agreed.
    for (auto& [key, running] : active_)
        accepted = running.download->pause() == 0 || accepted;
    // If no download accepted, no pause message will come, so the job completes the pause itself.
    // With a counted step still queued it leaves the matter to that step.
    if (!accepted && pendingOperations() == 0)
        postUncounted([this] { onPause(); });
}

void DownloadJob2::abortFileDownloads()
{
    log(jobLine("abortFileDownloads: ", id()), 5);
    if (closing_)
        return;
    bool accepted = false;
    for (auto& [key, running] : active_)
        accepted = running.download->abort(false) == 0 || accepted;
    if (!accepted && pendingOperations() == 0)
        postUncounted([this] { onAbort(); });
}

void DownloadJob2::onPause()
{
    if (closing_ || !isBusy() || interruptMode() != kInterruptPause)
        return;
    log(jobLine("onPause: ", id()), 5);
    std::error_code error;
    fs::rename(toc_, pausedToc_, error);
    if (error) {
        setError(116, toc_, true);
        return;
    }
    pausedDownloads_ = 0;
    // Stored before completePause() changes the state, since resume() returns to it.
    stateBeforePause_ = state();
    completePause();
}

void DownloadJob2::onAbort()
{
    if (!isBusy())
        return;
    log(jobLine("onAbort: ", id()), 5);
    removeStateFilesIfDone();
    completeAbort();
}

// --- Files on disk -----------------------------------------------------------------

bool DownloadJob2::deleteStateFiles()
{
    const bool paused = removeJobFile(pausedToc_);
    const bool toc = removeJobFile(toc_);
    return paused && toc;
}

bool DownloadJob2::deleteTemporaryFiles()
{
    const MetalinkFileList& list = saved_.isValid() ? saved_ : files_;
    bool ok = true;
    for (const FileInfo& file : list.files) {
        const std::string name = temporaryFolderName(file);
        // Only a bare name inside the download folder is ever deleted.
        if (!isSafeDownloadName(name))
            continue;
        const fs::path folder = fs::path(target_) / name;
        std::error_code error;
        // The status is that of the entry itself, so a link bearing the folder's name is skipped
        // and its target left alone.
        if (!fs::is_directory(fs::symlink_status(folder, error)))
            continue;
        // Goes one level deep: a subfolder that is not empty cannot be removed this way, which
        // leaves it in place and makes the result false.
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            std::error_code removed;
            // Entries go one by one (a link is removed, never followed).
            if (!fs::remove(it->path(), removed) || removed)
                ok = false;
        }
        // The first error test is for the directory walk, the last for the removal of the folder
        // itself.
        if (error || !fs::remove(folder, error) || error)
            ok = false;
    }
    return ok;
}

} // namespace QV::Pelvar
