#include "services/operations/download_operation.h"

#include "varave/qvxml/qvxml.h"

namespace QV::Pelvar {

namespace {
std::shared_ptr<PA::ErrorStack> errorOf(std::uint32_t code, std::string text) {
    return std::make_shared<PA::ErrorStack>(static_cast<std::int32_t>(code), std::move(text));
}
} // namespace

void DownloadOpBase::startDownload() {
    aborted_ = false;
    if (!fileList_) {
        fail(9, errorOf(2, ""), true);
        return;
    }
    auto onStrand = strandCallback();
    auto handler = [onStrand](ConnectionBase::eMessage message, std::uint32_t code,
                              const ConnectionBase::Payload& data) {
        onStrand([message, code, data](Operation2& operation) {
            static_cast<DownloadOpBase&>(operation).onDownloadMessage(message, code, data);
        });
    };
    if (std::uint32_t added = manager_.addDownload(*fileList_, handler, downloadId_)) {
        fail(9, errorOf(added, ConnectionBase::errorText(added)), true);
        return;
    }
    if (std::uint32_t started = manager_.startDownload(downloadId_))
        fail(9, errorOf(started, ""), true);
}

void DownloadOpBase::onDownloadMessage(ConnectionBase::eMessage message, std::uint32_t code,
                                       const ConnectionBase::Payload& data) {
    switch (message) {
    case ConnectionBase::kMessageStateChanged:
        // 12: every file is finalising.
        if (code == 12)
            enterState(finalPhase);
        else if (code == static_cast<std::uint32_t>(ConnectionBase::kStateIdle) && !aborted_)
            manager_.removeDownloadFiles(downloadId_);
        break;
    case ConnectionBase::kMessageCompleted: onFinished(0, data, false); break;
    case ConnectionBase::kMessageProgress: sendMessage(progress, code, data); break;
    case ConnectionBase::kMessagePaused: onPaused(); break;
    case ConnectionBase::kMessageAborted:
        aborted_ = true;
        onFinished(0, nullptr, true);
        break;
    case ConnectionBase::kMessageError: fail(9, errorOf(code, ConnectionBase::errorText(code)), true); break;
    default: break;
    }
}

DownloadViaDownloadManager2Operation::DownloadViaDownloadManager2Operation(const MetalinkFileList& list,
                                                                           DownloadManager2& manager)
    : DownloadOpBase(PA::kDownloadOperation, manager), list_(list) {
    setFileList(&list_);
}

DownloadViaDownloadManager2Operation::~DownloadViaDownloadManager2Operation() { finishLifetime(); }

bool DownloadViaDownloadManager2Operation::isEqual(const Operation2& other) const {
    auto* download = dynamic_cast<const DownloadViaDownloadManager2Operation*>(&other);
    return download && download->list_ == list_;
}

void DownloadViaDownloadManager2Operation::onStartImpl() {
    if (!list_.isValid()) {
        fail(2, nullptr, true);
        return;
    }
    enterState(active);
    startDownload();
}

void DownloadViaDownloadManager2Operation::onPauseImpl() { manager_.pauseDownload(downloadId_); }

void DownloadViaDownloadManager2Operation::onResumeImpl() { manager_.resumeDownload(downloadId_); }

void DownloadViaDownloadManager2Operation::onAbortImpl() { manager_.abortDownload(downloadId_); }

bool readMetalink(const std::string& text, MetalinkFileList& out) {
    out.files.clear();
    XML::XmlDocument document;
    if (!XML::parseXmlDocument(document, text.data(), text.size()))
        return false;
    if (!out.readXml(document) || !out.isValid()) {
        out.files.clear();
        return false;
    }
    return true;
}

std::unique_ptr<Operation2> DownloadViaDownloadManager2OperationDef::create() const {
    return std::make_unique<DownloadViaDownloadManager2Operation>(list_, manager_);
}

} // namespace QV::Pelvar
