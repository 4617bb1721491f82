#pragma once
// One download job: every file of a metalink file list fetched into the
// download folder, one FileDownload2 per file, their progress added up into
// one message with rate and remaining time, and completion reported with the
// path of the file that completed last.
//
// The job keeps a table of contents beside the downloads (D/_qvdownload_<first
// file's name with the extension "toc">), renamed to "paused.toc" while the
// job is paused. A later job with the same list finds it and keeps the part
// files on disk, so only the missing parts are fetched again; a job with a
// different list under the same name first removes the older job's
// temporary folders.
//
// States: 1 idle, 2 start accepted, 3 preparing, 9 downloading, 12 every file
// finalising, 14 error, 15 paused.
//
// Locks: public operations take the connection mutex; the steps and the
// handling of the file downloads' messages run on the job's strand, one at a
// time. abort(true) and the destructor wait for the strand: never call them
// on it or from one of the job's message callbacks.

#include "services/download/download_manager2.h"
#include "services/download/file_download2.h"
#include "services/download/metalink_file_list.h"
#include "services/net/connection_base.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace QV::Pelvar {

class DownloadJob2 : public ConnectionBase, public ConnectionClientBase, public ManagedDownload {
public:
    static constexpr std::int32_t kStateStarted = 2;
    static constexpr std::int32_t kStatePreparing = 3;
    static constexpr std::int32_t kStateDownloading = 9;
    static constexpr std::int32_t kStateFinalizing = 12;
    static constexpr std::size_t kRateSamples = 200;
    static constexpr std::uint64_t kProgressIntervalMs = 100;

    // Milliseconds of a clock that only moves forward.
    using Clock = std::function<std::uint64_t()>;

    // A valid list and a non-empty folder give state 1; otherwise the job is
    // in the error state with 113.
    DownloadJob2(const MetalinkFileList& list, const std::string& targetFolder, DiskQuery disk = DiskQuery::system(),
                 Clock clock = {});
    ~DownloadJob2() override;

    // 112 in the error state, 114 without the target folder, 111 unless idle.
    eError start() override;
    // 112 when not busy, aborting or already paused.
    eError pause() override;
    // 112 unless paused; 122 when the job was paused where it cannot go on.
    eError resume() override;
    // 112 when not busy. With the flag it waits until the abort finished.
    eError abort(bool wait);
    eError abort() override { return abort(false); }
    // In state 1 or 14 only (else 112): the tables of contents and the
    // temporary folders; 116 when something could not be deleted.
    eError cleanUpFiles() override;

    // ManagedDownload.
    std::uint32_t errorCode() const override { return lastError(); }
    std::size_t fileCount() const override { return files_.files.size(); }
    std::uint64_t totalSize() const override { return totalSize_; }
    void setMessageSink(ConnectionBase::Handler sink) override;
    bool isBusy() const override { return ConnectionBase::isBusy(); }

    const std::string& tableOfContents() const { return toc_; }
    const std::string& pausedTableOfContents() const { return pausedToc_; }
    // The temporary folder a file download of the record uses.
    static std::string temporaryFolderName(const FileInfo& file);
    // "_qvdownload_" + the first file's name with its extension replaced.
    static std::string tableOfContentsName(const std::string& firstName, const std::string& extension);

    // The rate window's step, exposed for its arithmetic: takes a sample of
    // the bytes done and answers the rate and the seconds remaining.
    void updateRate(std::uint64_t bytesDone, std::uint64_t& rate, std::uint64_t& secondsLeft);

private:
    struct Running {
        std::shared_ptr<FileDownload2> download;
        const FileInfo* file = nullptr;
        boost::signals2::scoped_connection connection;
    };
    struct Status {
        std::int32_t phase = 0;
        std::uint64_t done = 0;
        std::uint64_t total = 0;
    };
    struct Sample {
        std::uint64_t bytes = 0;
        std::uint64_t elapsed = 0;
    };

    void onStart();
    // 1 nothing saved, 2 the same job paused, 3 the same job interrupted,
    // 4 another job's state.
    int checkSavedState();
    bool readTableOfContents(const std::string& path);
    bool writeTableOfContents();
    void startFileDownloads();
    void onFileMessage(std::uint32_t key, eMessage message, std::uint32_t code, const Payload& payload);
    void endOfFile();
    void completePending();
    void reportProgress();
    void recordError(std::uint32_t code, const Payload& payload);
    void finishWithError();
    void removeStateFilesIfDone();
    void onCompleted();
    void pauseFileDownloads();
    void abortFileDownloads();
    void onPause();
    void onAbort();
    bool deleteStateFiles();
    bool deleteTemporaryFiles();
    std::uint64_t now() const;

    MetalinkFileList files_;
    MetalinkFileList saved_;
    std::string target_;
    std::string downloaded_;
    std::string toc_;
    std::string pausedToc_;
    std::uint64_t totalSize_ = 0;
    DiskQuery disk_;
    Clock clock_;
    std::map<std::uint32_t, Running> active_;
    std::map<std::uint32_t, Running> finished_;
    std::map<std::uint32_t, Status> status_;
    std::deque<Sample> window_;
    std::uint64_t sampleTime_ = 0;
    std::uint32_t pausedDownloads_ = 0;
    std::int32_t stateBeforePause_ = 0;
    std::uint64_t lastRate_ = 0;
    std::uint32_t firstError_ = 0;
    std::shared_ptr<PA::ErrorStack> firstErrorStack_;
    std::uint32_t nextKey_ = 1;
    std::atomic<bool> closing_ {false};
    boost::signals2::scoped_connection sink_;
};

} // namespace QV::Pelvar
