#include "services/download/file_download2.h"

#include "services/support/operation_data.h"
#include "varave/gp/digest.h"
#include "varave/gp/file_name.h"

#include <cstdio>
#include <filesystem>
#include <future>
#include <system_error>

namespace QV::Pelvar {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kFatLimit = std::uint64_t(1) << 31;

std::string downloadLine(const char* what, std::uint32_t id)
{
    return "FileDownload2(" + std::to_string(id) + ")::" + what;
}

bool fileExists(const std::string& path)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

bool removeIfPresent(const std::string& path)
{
    std::error_code error;
    if (!fileExists(path))
        return true;
    return fs::remove(path, error) && !error;
}

} // namespace

FileDownload2::FileDownload2(FileInfo* fileInfo, const std::string& targetFolder, DiskQuery disk)
    : fileInfo_(fileInfo)
    , targetFolder_(targetFolder)
    , disk_(std::move(disk))
{
    const bool hasDigest = fileInfo_ != nullptr && fileInfo_->digestType != kMetalinkHashNone && !fileInfo_->digest.empty();
    const std::string tempName = fileInfo_ == nullptr ? std::string()
                                                      : "_qvdownload_" + (hasDigest ? fileInfo_->digest : fileInfo_->name);
    bool safe = fileInfo_ != nullptr && fileInfo_->isUsable() && !targetFolder_.empty()
        && isSafeDownloadName(fileInfo_->name) && isSafeDownloadName(tempName);
    if (safe)
        for (const auto& [index, part] : fileInfo_->parts)
            safe = safe && isSafeDownloadName(partFileName(part)) && isSafeDownloadName(DownloadThread2::incompleteName(partFileName(part)));
    if (!safe) {
        setError(113, std::string(), true);
        return;
    }
    // A file without parts is fetched as one part.
    if (fileInfo_->parts.empty()) {
        fileInfo_->parts.emplace(0, PartInfo::make(0, fileInfo_->url, 0, fileInfo_->size));
        fileInfo_->checkParts();
    }
    tempFolder_ = (fs::path(targetFolder_) / tempName).string();
    tempFile_ = (fs::path(tempFolder_) / "_qvdownload.tmp").string();
    setState(kStateIdle, true);
}

FileDownload2::~FileDownload2()
{
    reset();
    // From here on, messages still queued by the threads change nothing.
    closing_ = true;
    // Messages the threads posted before they went run first.
    drainStrand();
    disconnectListener();
}

std::string FileDownload2::partFileName(const PartInfo& part)
{
    return "_qvdownload_" + (part.digest.empty() ? std::to_string(part.index) : part.digest) + ".part";
}

bool FileDownload2::verifyFile(const std::string& path, std::uint64_t size, std::uint32_t digestType,
                               const std::string& digest)
{
    std::error_code error;
    const std::uint64_t actual = fs::is_regular_file(path, error) ? fs::file_size(path, error) : 0;
    if (error || actual != size)
        return false;
    if (digest.empty() || digestType == kMetalinkHashNone)
        return true;
    const std::string computed = GP::digestHexOfFile(GP::FileName(path), static_cast<std::int32_t>(digestType));
    return !computed.empty() && digestTextsEqual(computed, digest);
}

std::size_t FileDownload2::threadCount() const
{
    std::lock_guard<std::mutex> lock(mutex());
    return threads_.size();
}

std::string FileDownload2::partPath(const PartInfo& part) const
{
    return (fs::path(tempFolder_) / part.path).string();
}

// --- Public operations -------------------------------------------------------------

FileDownload2::eError FileDownload2::start()
{
    std::lock_guard<std::mutex> lock(mutex());
    log(downloadLine("start", id()), 5);
    if (state() == kStateError)
        return 112;
    std::error_code error;
    if (!fs::is_directory(targetFolder_, error))
        return 114;
    if (!checkAndSetState(kStateIdle, kStateStarted, false))
        return 111;
    return queueStep(&FileDownload2::onPrepare) ? 0 : 111;
}

FileDownload2::eError FileDownload2::pause()
{
    std::lock_guard<std::mutex> lock(mutex());
    log(downloadLine("pause", id()), 5);
    if (!isBusy() || interruptMode() == kInterruptAbort || state() == kStatePaused)
        return 112;
    if (requestPause())
        postUncounted([this, episode = interruptEpisode()] {
            if (interruptPending(episode))
                pauseThreads();
        });
    return 0;
}

FileDownload2::eError FileDownload2::resume()
{
    std::lock_guard<std::mutex> lock(mutex());
    log(downloadLine("resume", id()), 5);
    if (state() != kStatePaused || interruptMode() == kInterruptAbort)
        return 112;
    switch (pausedInState_) {
    case kStateStarted:
    case kStatePreparing:
        // The prepare step runs again from the start.
        queueStep(&FileDownload2::onPrepare);
        return 0;
    case kStateDownloading:
        for (const auto& thread : threads_)
            if (thread->state() == kStatePaused)
                thread->resume();
        setState(kStateDownloading, true);
        // Every thread had finished before the pause took hold: the finalise
        // step the last one would have queued is queued now.
        if (runningThreads_ == 0)
            queueStep(&FileDownload2::onFinalize);
        return 0;
    case kStateFinalizing:
        queueStep(&FileDownload2::onFinalize);
        return 0;
    default:
        return 122;
    }
}

FileDownload2::eError FileDownload2::abort(bool wait)
{
    std::unique_lock<std::mutex> lock(mutex());
    log(downloadLine("abort", id()), 5);
    lock.unlock();
    // Without the lock while waiting: finishing the abort notifies, and a
    // listener may call us.
    return abortInternal(wait);
}

FileDownload2::eError FileDownload2::abortInternal(bool wait)
{
    {
        std::lock_guard<std::mutex> lock(mutex());
        if (!isBusy() && runningThreads_ == 0)
            return 112;
        const std::int32_t before = interruptMode();
        if (isBusy() && requestAbort(wait) && before != kInterruptPause && state() != kStateFinalizing)
            postUncounted([this, episode = interruptEpisode()] {
                if (interruptPending(episode))
                    abortThreads();
            });
    }
    if (wait)
        waitWhileAborting();
    return 0;
}

void FileDownload2::reset()
{
    log(downloadLine("reset", id()), 5);
    abortInternal(true);
    std::vector<std::shared_ptr<DownloadThread2>> threads;
    {
        std::lock_guard<std::mutex> lock(mutex());
        threads.swap(threads_);
    }
    threads.clear();
    resetState();
}

// --- Steps -------------------------------------------------------------------------

bool FileDownload2::queueStep(void (FileDownload2::*step)())
{
    return postToStrand([this, step] { (this->*step)(); });
}

bool FileDownload2::handleInterrupt()
{
    switch (interruptMode()) {
    case kInterruptPause:
        onPause();
        return true;
    case kInterruptAbort:
        onAbort();
        return true;
    default:
        return false;
    }
}

void FileDownload2::onPause()
{
    log(downloadLine("onPause: ", id()), 5);
    if (!isBusy() || interruptMode() != kInterruptPause)
        return;
    pausedThreads_ = 0;
    pausedInState_ = state();
    completePause();
}

void FileDownload2::onAbort()
{
    log(downloadLine("onAbort: ", id()), 5);
    if (isBusy())
        completeAbort();
}

void FileDownload2::pauseThreads()
{
    bool accepted = false;
    for (const auto& thread : threads_)
        accepted = thread->pause() == 0 || accepted;
    if (!accepted && pendingOperations() == 0)
        postUncounted([this] { onPause(); });
}

void FileDownload2::abortThreads()
{
    log(downloadLine("abortThreads: ", id()), 5);
    bool accepted = false;
    for (const auto& thread : threads_)
        accepted = thread->abort(false) == 0 || accepted;
    if (!accepted && pendingOperations() == 0)
        postUncounted([this] { onAbort(); });
}

void FileDownload2::onPrepare()
{
    endOperation();
    if (closing_)
        return;
    if (handleInterrupt())
        return;
    log(downloadLine("onPrepare: ", id()) + fileInfo_->name, 5);
    setState(kStatePreparing, true);

    std::string existing;
    if (findExistingCopy(existing)) {
        auto data = std::make_shared<PA::MsgDownloadCompletedData>();
        data->path = GP::FileName(existing);
        notify(kMessageCompleted, 0, data);
        setState(kStateIdle, true);
        return;
    }
    std::error_code error;
    if (!fs::is_directory(tempFolder_, error) && !fs::create_directory(tempFolder_, error)) {
        setError(116, tempFolder_, true);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(partsMutex_);
        pendingParts_.clear();
        activeParts_.clear();
        finishedParts_.clear();
        mergedParts_.clear();
        partProgress_.clear();
    }
    bool resume = false;
    if (fileExists(tempFile_)) {
        const std::uint64_t size = fs::file_size(tempFile_, error);
        if (!error && size > fileInfo_->size) {
            // A temporary file longer than the file cannot be continued.
            if (!removeIfPresent(tempFile_)) {
                setError(116, std::string(), true);
                return;
            }
        } else {
            resume = true;
        }
    }
    if (!resume) {
        if (const std::uint32_t code = checkDiskSpace()) {
            fs::remove(tempFolder_, error);
            setError(code, std::string(), true);
            return;
        }
    }
    if (!preparePartList(resume))
        return;
    bool pending = false;
    {
        std::lock_guard<std::mutex> lock(partsMutex_);
        pending = !pendingParts_.empty();
    }
    if (resume && pending) {
        if (const std::uint32_t code = checkDiskSpace()) {
            setError(code, std::string(), true);
            return;
        }
    }
    if (!queueStep(pending ? &FileDownload2::onStart : &FileDownload2::onFinalize) && !resume)
        handleInterrupt();
}

bool FileDownload2::preparePartList(bool resume)
{
    std::vector<PartInfo*> onDisk;
    {
        std::lock_guard<std::mutex> lock(partsMutex_);
        for (auto& [index, part] : fileInfo_->parts) {
            part.path = partFileName(part);
            if (fileExists(partPath(part)))
                onDisk.push_back(&part);
            // On resume a part without part file is in the temporary file.
            else if (resume)
                finishedParts_[part.id] = &part;
            else
                pendingParts_[part.id] = &part;
        }
        mergedCount_ = static_cast<std::uint32_t>(finishedParts_.size());
    }
    for (PartInfo* part : onDisk) {
        if (handleInterrupt())
            return false;
        if (verifyFile(partPath(*part), part->length, part->digestType, part->digest) && !part->digest.empty()) {
            std::size_t finished = 0;
            {
                std::lock_guard<std::mutex> lock(partsMutex_);
                finishedParts_[part->id] = part;
                finished = finishedParts_.size();
            }
            auto progress = std::make_shared<PA::MsgProgressData>();
            progress->total = onDisk.size();
            progress->done = finished - mergedCount_;
            notify(kMessageProgress, kStatePreparing, progress);
            continue;
        }
        // A part file we cannot verify is fetched again.
        if (!removeIfPresent(partPath(*part))) {
            setError(116, partPath(*part), true);
            return false;
        }
        std::lock_guard<std::mutex> lock(partsMutex_);
        pendingParts_[part->id] = part;
    }
    return true;
}

std::uint32_t FileDownload2::checkDiskSpace() const
{
    std::uint64_t freeBytes = 0;
    if (!disk_.freeSpace || !disk_.freeSpace(targetFolder_, freeBytes))
        return 0;
    const std::uint64_t size = fileInfo_->size;
    const std::uint64_t spare = fileInfo_->maxPartLength > UINT64_MAX / 2 ? UINT64_MAX : 2 * fileInfo_->maxPartLength;
    if (size > UINT64_MAX - spare || freeBytes < size + spare)
        return 118;
    if (size < kFatLimit)
        return 0;
    const std::string type = disk_.fileSystemType ? disk_.fileSystemType(targetFolder_) : std::string();
    return type == "vfat" || type == "msdos" ? 119 : 0;
}

void FileDownload2::onStart()
{
    endOperation();
    if (closing_)
        return;
    if (handleInterrupt())
        return;
    log(downloadLine("onStart: ", id()) + fileInfo_->name, 5);
    if (!setState(kStateDownloading, true))
        return;
    std::size_t pending = 0;
    {
        std::lock_guard<std::mutex> lock(partsMutex_);
        pending = pendingParts_.size();
    }
    const std::size_t count = std::min<std::size_t>(kMaxThreads, pending);
    for (std::size_t i = 0; i < count; ++i) {
        auto thread = std::make_shared<DownloadThread2>();
        {
            std::lock_guard<std::mutex> lock(mutex());
            threads_.push_back(thread);
        }
        thread->setTargetFolder(tempFolder_);
        thread->nextPartProvider = [this](PartInfo& part) { return getNextFilePart(part); };
        thread->partMessageCallback = [this](std::uint32_t partId, eMessage message, std::uint32_t value,
                                             const Payload& payload) {
            onThreadMessage(partId, message, value, payload);
        };
        if (thread->start() == 0)
            ++runningThreads_;
    }
    setState(kStateDownloading, true);
}

bool FileDownload2::getNextFilePart(PartInfo& part)
{
    log(downloadLine("getNextFilePart: ", id()), 4);
    std::lock_guard<std::mutex> lock(partsMutex_);
    if (pendingParts_.empty())
        return false;
    const auto first = pendingParts_.begin();
    part = *first->second;
    activeParts_.insert(*first);
    pendingParts_.erase(first);
    return true;
}

void FileDownload2::onThreadMessage(std::uint32_t partId, eMessage message, std::uint32_t value, const Payload& payload)
{
    postUncounted([this, partId, message, value, payload] { handleThreadMessage(partId, message, value, payload); });
}

void FileDownload2::handleThreadMessage(std::uint32_t partId, eMessage message, std::uint32_t value,
                                        const Payload& payload)
{
    if (closing_)
        return;
    {
        std::unique_lock<std::mutex> lock(partsMutex_);
        const auto active = activeParts_.find(partId);
        if (partId != 0 && active == activeParts_.end())
            return;
        if (message == kMessagePartDone || message == kMessageProgress || message == kMessageError) {
            if (active == activeParts_.end())
                return;
            if (message == kMessagePartDone && value == 0) {
                // A part leaves the active ones as it enters the finished ones.
                finishedParts_.insert(*active);
                activeParts_.erase(active);
                lock.unlock();
                sendProgress();
            } else if (message == kMessageProgress) {
                if (const auto* data = dynamic_cast<const PA::MsgProgressData*>(payload.get())) {
                    partProgress_[partId] = data->done;
                    lock.unlock();
                    sendProgress();
                }
            } else {
                // No retry: no further part is handed out, and the
                // finalise step fails with 121.
                activeParts_.erase(active);
                pendingParts_.clear();
            }
            return;
        }
    }
    if (message == kMessageStateChanged && value == static_cast<std::uint32_t>(kStatePaused)) {
        if (++pausedThreads_ == runningThreads_)
            handleInterrupt();
    } else if (message == kMessageCompleted || message == kMessageAborted) {
        runningThreads_ = runningThreads_ == 0 ? 0 : runningThreads_ - 1;
        if (runningThreads_ == 0) {
            // While paused the finalise step waits for the resume.
            if (!handleInterrupt() && state() != kStatePaused)
                queueStep(&FileDownload2::onFinalize);
        } else if (runningThreads_ == pausedThreads_) {
            handleInterrupt();
        }
    }
}

void FileDownload2::sendProgress()
{
    auto progress = std::make_shared<PA::MsgProgressData>();
    progress->total = fileInfo_->size;
    {
        std::lock_guard<std::mutex> lock(partsMutex_);
        for (const auto& [id, part] : activeParts_) {
            const auto found = partProgress_.find(id);
            progress->done += found == partProgress_.end() ? 0 : std::min(found->second, part->length);
        }
        for (const auto& [id, part] : finishedParts_)
            progress->done += part->length;
    }
    progress->done = std::min(progress->done, progress->total);
    notify(kMessageProgress, kStateDownloading, progress);
}

// --- Finalising --------------------------------------------------------------------

std::string FileDownload2::candidate(int index) const
{
    if (index == 0)
        return (fs::path(targetFolder_) / fileInfo_->name).string();
    const fs::path name(fileInfo_->name);
    const std::string stem = name.has_extension() ? name.stem().string() : fileInfo_->name;
    const std::string extension = name.has_extension() ? name.extension().string() : std::string();
    return (fs::path(targetFolder_) / (stem + "_" + std::to_string(index + 1) + extension)).string();
}

bool FileDownload2::findExistingCopy(std::string& path) const
{
    // Size alone proves nothing: without a digest the file is fetched again.
    if (fileInfo_->digest.empty() || fileInfo_->digestType == kMetalinkHashNone)
        return false;
    for (int i = 0; i < kMaxNameCandidates; ++i) {
        const std::string name = candidate(i);
        if (!fileExists(name))
            return false;
        if (verifyFile(name, fileInfo_->size, fileInfo_->digestType, fileInfo_->digest)) {
            path = name;
            return true;
        }
    }
    return false;
}

bool FileDownload2::findFreeName(std::string& path) const
{
    for (int i = 0; i < kMaxNameCandidates; ++i) {
        const std::string name = candidate(i);
        if (!fileExists(name)) {
            path = name;
            return true;
        }
    }
    return false;
}

void FileDownload2::onFinalize()
{
    endOperation();
    if (closing_)
        return;
    if (!isBusy())
        return;
    log(downloadLine("onFinalize: ", id()) + fileInfo_->name, 5);
    setState(kStateFinalizing, true);
    {
        std::lock_guard<std::mutex> lock(partsMutex_);
        if (finishedParts_.size() + mergedParts_.size() != fileInfo_->parts.size()
            || (fileInfo_->parts.empty() && !mergedParts_.empty())) {
            setError(121, std::string(), true);
            return;
        }
    }
    std::string finalPath;
    if (!findFreeName(finalPath)) {
        setError(116, std::string(), true);
        return;
    }
    std::error_code error;
    if (fileInfo_->parts.size() == 1 && mergedParts_.empty() && !fileExists(tempFile_)) {
        // One part is the whole file: moved, not copied, and not hashed again
        // when its thread checked it against its digest.
        const PartInfo& part = *finishedParts_.begin()->second;
        const bool checked = part.digestType != kMetalinkHashNone && !part.digest.empty();
        if (!checked && !verifyFile(partPath(part), fileInfo_->size, fileInfo_->digestType, fileInfo_->digest)) {
            setError(117, partPath(part), true);
            return;
        }
        fs::rename(partPath(part), finalPath, error);
        if (error) {
            setError(116, finalPath, true);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(partsMutex_);
            mergedParts_.insert(*finishedParts_.begin());
            finishedParts_.clear();
        }
        finishDownload(finalPath);
        return;
    }

    std::FILE* out = std::fopen(tempFile_.c_str(), "r+b");
    if (out == nullptr)
        out = std::fopen(tempFile_.c_str(), "w+b");
    if (out == nullptr || ::fseeko(out, 0, SEEK_END) != 0) {
        if (out != nullptr)
            std::fclose(out);
        setError(116, tempFile_, true);
        return;
    }
    const std::uint64_t assembled = static_cast<std::uint64_t>(::ftello(out));
    std::uint64_t offset = 0;
    std::size_t total = 0;
    {
        std::lock_guard<std::mutex> lock(partsMutex_);
        total = finishedParts_.size();
        // Parts merged before a pause are already in the file.
        for (const auto& [id, part] : mergedParts_)
            offset += part->length;
    }
    std::size_t done = mergedCount_;
    std::vector<char> buffer;
    for (;;) {
        PartInfo* part = nullptr;
        {
            std::lock_guard<std::mutex> lock(partsMutex_);
            if (finishedParts_.empty())
                break;
            part = finishedParts_.begin()->second;
        }
        if (interruptMode() != kInterruptNone) {
            std::fclose(out);
            handleInterrupt();
            return;
        }
        const std::uint64_t length = part->length;
        if (assembled < offset + length) {
            const std::uint64_t skip = assembled > offset ? assembled - offset : 0;
            const std::uint64_t need = length - skip;
            if (buffer.size() < need)
                buffer.resize(need);
            std::FILE* in = std::fopen(partPath(*part).c_str(), "rb");
            if (in == nullptr) {
                std::fclose(out);
                setError(116, partPath(*part), true);
                return;
            }
            const bool read = ::fseeko(in, static_cast<off_t>(skip), SEEK_SET) == 0
                && std::fread(buffer.data(), 1, need, in) == need;
            std::fclose(in);
            if (!read) {
                std::fclose(out);
                setError(116, partPath(*part), true);
                return;
            }
            if (std::fwrite(buffer.data(), 1, need, out) != need || std::fflush(out) != 0) {
                std::fclose(out);
                setError(116, tempFile_, true);
                return;
            }
            removeIfPresent(partPath(*part));
            ++done;
            auto progress = std::make_shared<PA::MsgProgressData>();
            progress->total = total;
            progress->done = done;
            notify(kMessageProgress, kStateFinalizing, progress);
        }
        {
            std::lock_guard<std::mutex> lock(partsMutex_);
            mergedParts_[part->id] = part;
            finishedParts_.erase(part->id);
        }
        offset += length;
    }
    std::fclose(out);
    if (!verifyFile(tempFile_, fileInfo_->size, fileInfo_->digestType, fileInfo_->digest)) {
        setError(117, tempFile_, true);
        return;
    }
    fs::rename(tempFile_, finalPath, error);
    if (error) {
        setError(116, finalPath, true);
        return;
    }
    finishDownload(finalPath);
}

void FileDownload2::finishDownload(const std::string& finalPath)
{
    deletePartFiles(true);
    // The file is in place: an abort still ends as asked, but a pause has
    // nothing left to hold (a resume would look for the parts again), so
    // the download completes and the idle state clears the request.
    if (interruptMode() == kInterruptAbort && handleInterrupt())
        return;
    auto data = std::make_shared<PA::MsgDownloadCompletedData>();
    data->path = GP::FileName(finalPath);
    notify(kMessageCompleted, 0, data);
    setState(kStateIdle, true);
}

bool FileDownload2::deletePartFiles(bool withTemporary)
{
    if (tempFolder_.empty())
        return false;
    std::vector<std::string> paths;
    {
        std::lock_guard<std::mutex> lock(partsMutex_);
        for (const PartMap* map : { &finishedParts_, &mergedParts_ })
            for (const auto& [id, part] : *map)
                paths.push_back(partPath(*part));
    }
    for (const std::string& path : paths)
        if (!removeIfPresent(path))
            return false;
    if (!withTemporary)
        return true;
    if (!removeIfPresent(tempFile_))
        return false;
    std::error_code error;
    return fs::remove(tempFolder_, error) && !error;
}

} // namespace QV::Pelvar
