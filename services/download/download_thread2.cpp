#include "services/download/download_thread2.h"

#include "services/net/http_client2.h"
#include "services/support/operation_data.h"
#include "varave/gp/digest.h"
#include "varave/gp/file_name.h"

#include <cerrno>
#include <filesystem>
#include <future>
#include <system_error>

namespace QV::Pelvar {

namespace fs = std::filesystem;

namespace {

std::string threadLine(const char* what, std::uint32_t id)
{
    return "DownloadThread2(" + std::to_string(id) + ")::" + what;
}

} // namespace

std::string DownloadThread2::incompleteName(const std::string& partName)
{
    const std::size_t dot = partName.rfind('.');
    return (dot == std::string::npos ? partName : partName.substr(0, dot)) + ".incomplete";
}

DownloadThread2::DownloadThread2()
    : http_(std::make_shared<HTTPClient2>())
{
    http_->connectListener(
        [this](eMessage message, std::uint32_t value, const Payload& payload) { onHttpMessage(message, value, payload); },
        listenerConnection());
    http_->dataSink = [this](const std::uint8_t* data, std::size_t size) { return writeData(data, size); };
    if (http_->state() == kStateError)
        setError(http_->lastError(), std::string(), true);
    else
        setState(http_->state(), true);
}

DownloadThread2::~DownloadThread2()
{
    reset();
    // Steps queued on the strand before now run first: wait for them, so none
    // runs on a destroyed thread.
    drainStrand();
    disconnectListener();
    http_.reset();
}

void DownloadThread2::setTargetFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> lock(mutex());
    if (!isBusy())
        folder_ = folder;
}

void DownloadThread2::notify(eMessage message, std::uint32_t value, const Payload& payload)
{
    ConnectionBase::notify(message, value, payload);
    if (partMessageCallback)
        partMessageCallback(partId_.load(), message, value, payload);
}

DownloadThread2::eError DownloadThread2::start()
{
    std::lock_guard<std::mutex> lock(mutex());
    log(threadLine("start", id()), 5);
    if (state() == kStateError)
        return 112;
    if (!checkAndSetState(kStateIdle, kStateStarted, true))
        return 111;
    postToStrand([this] { downloadNextPart(true); });
    return 0;
}

DownloadThread2::eError DownloadThread2::pause()
{
    std::lock_guard<std::mutex> lock(mutex());
    log(threadLine("pause", id()), 5);
    if (!isBusy() || interruptMode() != kInterruptNone || state() == kStatePaused)
        return 112;
    if (requestPause())
        postInterruptStep();
    return 0;
}

DownloadThread2::eError DownloadThread2::resume()
{
    std::lock_guard<std::mutex> lock(mutex());
    log(threadLine("resume", id()), 5);
    if (state() != kStatePaused)
        return 112;
    switch (stateBeforePause_) {
    case kStateStarted:
    case kStateFinalizing:
        if (!postToStrand([this] { downloadNextPart(true); }))
            return 122;
        stateBeforePause_ = 0;
        return 0;
    case kStatePartAssigned:
    case HTTPClient2::kStateConnected:
    case HTTPClient2::kStateSending:
    case HTTPClient2::kStateReceiving:
        // The incomplete file stayed open and its bytes counted: only the
        // rest of the part is asked for.
        if (!startDownloadPart())
            return lastError();
        stateBeforePause_ = 0;
        return 0;
    default:
        return 112;
    }
}

DownloadThread2::eError DownloadThread2::abort(bool wait)
{
    {
        std::lock_guard<std::mutex> lock(mutex());
        log(threadLine("abort", id()), 5);
        if (!isBusy())
            return 112;
        const bool pausePending = interruptMode() == kInterruptPause;
        if (requestAbort(wait) && !pausePending)
            postInterruptStep();
    }
    // Outside the lock: finishing the abort notifies, and the owner's
    // callback may call us.
    if (wait)
        waitWhileAborting();
    return 0;
}

void DownloadThread2::reset()
{
    if (isBusy())
        abort(true);
    std::lock_guard<std::mutex> lock(mutex());
    log(threadLine("reset", id()), 5);
    partId_ = 0;
    part_ = PartInfo();
    bytesInPart_ = 0;
    closePartFile();
    resetState();
}

void DownloadThread2::postInterruptStep()
{
    // A step queued before this one may complete the interrupt first; the
    // part resumed or started after it must keep its request.
    postUncounted([this, episode = interruptEpisode()] {
        if (!interruptPending(episode))
            return;
        if (http_->abort(false) == 112 && pendingOperations() == 0)
            completePending();
    });
}

bool DownloadThread2::completePending()
{
    switch (interruptMode()) {
    case kInterruptAbort:
        closePartFile();
        completeAbort();
        return true;
    case kInterruptPause:
        stateBeforePause_ = state();
        completePause();
        return true;
    default:
        return false;
    }
}

void DownloadThread2::downloadNextPart(bool posted)
{
    if (posted) {
        endOperation();
        if (completePending())
            return;
    }
    log(threadLine("downloadNextPart", id()), 6);
    for (;;) {
        if (interruptMode() == kInterruptAbort)
            return;
        partId_ = 0;
        if (state() == kStateError) {
            resetState();
            setState(kStateStarted, false);
        }
        PartInfo next;
        if (!nextPartProvider || !nextPartProvider(next)) {
            notify(kMessageCompleted, 0, nullptr);
            setState(kStateIdle, true);
            return;
        }
        part_ = std::move(next);
        partId_ = part_.id;
        setState(kStatePartAssigned, true);
        bytesInPart_ = 0;
        failedHere_ = false;
        if (!prepareTargetFile())
            continue;
        if (startDownloadPart())
            return;
    }
}

bool DownloadThread2::partPaths(std::string& finalPath, std::string& incompletePath) const
{
    // The part's name is a bare name inside the target folder, never a path.
    if (folder_.empty() || !isSafeDownloadName(part_.path) || !isSafeDownloadName(incompleteName(part_.path)))
        return false;
    finalPath = (fs::path(folder_) / part_.path).string();
    incompletePath = (fs::path(folder_) / incompleteName(part_.path)).string();
    return true;
}

bool DownloadThread2::prepareTargetFile()
{
    log(threadLine("prepareTargetFile ", id()) + part_.path, 4);
    std::string finalPath, incompletePath;
    if (!partPaths(finalPath, incompletePath)) {
        setError(116, std::string(), true);
        return false;
    }
    std::error_code error;
    if (fs::exists(finalPath, error)) {
        setError(115, std::string(), true);
        return false;
    }
    if (!part_.resume && fs::exists(incompletePath, error) && !fs::remove(incompletePath, error)) {
        setError(116, std::string(), true);
        return false;
    }
    closePartFile();
    file_ = std::fopen(incompletePath.c_str(), "r+b");
    if (file_ == nullptr)
        file_ = std::fopen(incompletePath.c_str(), "w+b");
    if (file_ == nullptr) {
        setError(116, std::string(), true);
        return false;
    }
    if (part_.resume) {
        if (::fseeko(file_, 0, SEEK_END) != 0) {
            closePartFile();
            setError(116, std::string(), true);
            return false;
        }
        bytesInPart_ = static_cast<std::uint64_t>(::ftello(file_));
    }
    return true;
}

bool DownloadThread2::startDownloadPart()
{
    log(threadLine("startDownloadPart", id()), 4);
    http_->reset();
    const std::uint64_t have = bytesInPart_.load();
    if (part_.length != 0 && have >= part_.length) {
        postToStrand([this] { onPartDownloaded(); });
        return true;
    }
    const std::uint64_t length = part_.length == 0 ? 0 : part_.length - have;
    const eError code = http_->getFile(part_.url, part_.offset + have, length);
    if (code == 0)
        return true;
    setError(code, std::string(), true);
    return false;
}

void DownloadThread2::onHttpMessage(eMessage message, std::uint32_t value, const Payload& payload)
{
    switch (message) {
    case kMessageStateChanged:
        if (value == static_cast<std::uint32_t>(HTTPClient2::kStateConnected)
            || value == static_cast<std::uint32_t>(HTTPClient2::kStateSending)
            || value == static_cast<std::uint32_t>(HTTPClient2::kStateReceiving))
            setState(static_cast<std::int32_t>(value), true);
        break;
    case kMessageCompleted:
        postToStrand([this] { onPartDownloaded(); });
        break;
    case kMessageAborted:
        completePending();
        break;
    case kMessageError: {
        // After a write failure (reported already, as our own 116) the
        // client ends its request with an error of its own: only then is the
        // next part taken, so that error never lands on the next part.
        if (!failedHere_) {
            std::shared_ptr<PA::ErrorStack> stack;
            if (const auto* data = dynamic_cast<const PA::MsgErrorData*>(payload.get()))
                stack = data->errors;
            setError(value, std::string(), stack, true);
        }
        postToStrand([this] { onPartFailed(); });
        break;
    }
    default:
        break;
    }
}

bool DownloadThread2::writeData(const std::uint8_t* data, std::size_t size)
{
    if (file_ != nullptr && std::fwrite(data, 1, size, file_) == size && std::fflush(file_) == 0) {
        bytesInPart_ += size;
        auto progress = std::make_shared<PA::MsgProgressData>();
        progress->total = part_.length;
        progress->done = bytesInPart_.load();
        notify(kMessageProgress, 9, progress);
        return true;
    }
    if (!failedHere_.exchange(true))
        setError(116, std::string(), true);
    return false;
}

void DownloadThread2::onPartDownloaded()
{
    endOperation();
    if (completePending())
        return;
    finalizeTargetFile();
    notify(kMessagePartDone, lastError(), nullptr);
    downloadNextPart(false);
}

void DownloadThread2::onPartFailed()
{
    endOperation();
    if (completePending())
        return;
    closePartFile();
    downloadNextPart(false);
}

bool DownloadThread2::finalizeTargetFile()
{
    log(threadLine("finalizeTargetFile", id()), 4);
    closePartFile();
    if (http_->state() == kStateError) {
        setError(http_->lastError(), std::string(), true);
        return false;
    }
    setState(kStateFinalizing, true);
    std::string finalPath, incompletePath;
    if (!partPaths(finalPath, incompletePath)) {
        setError(116, std::string(), true);
        return false;
    }
    if (!part_.digest.empty()) {
        // Hex digests are compared ignoring case: a right file whose digest
        // is written in capitals passes.
        const std::string digest = GP::digestHexOfFile(GP::FileName(incompletePath), static_cast<std::int32_t>(part_.digestType));
        if (digest.empty() || !digestTextsEqual(digest, part_.digest)) {
            setError(117, std::string(), true);
            return false;
        }
    }
    std::error_code error;
    fs::rename(incompletePath, finalPath, error);
    if (error) {
        setError(116, std::string(), true);
        return false;
    }
    return true;
}

void DownloadThread2::closePartFile()
{
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

} // namespace QV::Pelvar
