#pragma once
// The download of a metalink file list through the download manager, as an
// operation: the manager's job messages become the operation's progress,
// completion, pause, abort and error.

#include "services/download/download_manager2.h"
#include "services/download/metalink_file_list.h"
#include "services/operations/operation_manager.h"

namespace QV::Pelvar {

class DownloadOpBase : public Operation2 {
public:
    std::uint32_t downloadId() const { return downloadId_; }

protected:
    DownloadOpBase(std::uint32_t kind, DownloadManager2& manager) : Operation2(kind), manager_(manager) {}

    void setFileList(const MetalinkFileList* list) { fileList_ = list; }
    // Adds the job to the manager and starts it; failures end the
    // operation with code 9.
    void startDownload();
    // On the strand: one message of the download job.
    void onDownloadMessage(ConnectionBase::eMessage message, std::uint32_t code, const ConnectionBase::Payload& data);

    DownloadManager2& manager_;
    const MetalinkFileList* fileList_ = nullptr;
    std::uint32_t downloadId_ = 0;
    bool aborted_ = false;
};

class DownloadViaDownloadManager2Operation : public DownloadOpBase {
public:
    DownloadViaDownloadManager2Operation(const MetalinkFileList& list, DownloadManager2& manager);
    ~DownloadViaDownloadManager2Operation() override;

    // Equal file lists (URLs aside) are the same download.
    bool isEqual(const Operation2& other) const override;

protected:
    void onStartImpl() override;
    void onPauseImpl() override;
    void onResumeImpl() override;
    void onAbortImpl() override;

private:
    MetalinkFileList list_;
};

class DownloadViaDownloadManager2OperationDef : public OperationDefinition {
public:
    explicit DownloadViaDownloadManager2OperationDef(MetalinkFileList list,
                                                     DownloadManager2& manager = DownloadManager2::instance())
        : list_(std::move(list)), manager_(manager) {}
    std::unique_ptr<Operation2> create() const override;

private:
    MetalinkFileList list_;
    DownloadManager2& manager_;
};

// The file list of a metalink document's text; false (the list emptied)
// for text that is not well-formed XML, a document without a metalink
// element, or a list that is not valid for a download.
bool readMetalink(const std::string& text, MetalinkFileList& out);

} // namespace QV::Pelvar
