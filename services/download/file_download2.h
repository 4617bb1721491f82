#pragma once
// One file of a download job, fetched into a target folder in three steps on
// the download's strand: prepare (a verified copy already there ends it;
// otherwise the temporary folder is set up, the free space checked and the
// parts sorted into those to fetch and those already on disk), download (up
// to four DownloadThread2 workers share the parts out) and finalise (the
// part files are appended in order to a temporary file, whose size and
// digest are checked before it is moved to its final name, or the single
// part file is moved there directly).
//
// Names on disk, D the target folder, N the file's name, X the file's
// digest (N without one): temporary folder D/_qvdownload_X, temporary file
// _qvdownload.tmp in it, part files _qvdownload_<part digest or index>.part
// in it, the final file D/N or the first free of N_2 .. N_9999 (the search
// gives up with 116 after that). Every name is a bare name inside its folder.
//
// Locks: public operations take the connection mutex; the steps run on the
// strand without it; the part maps have their own mutex. abort(true) and
// the destructor wait for the strand and must not be called on it.

#include "services/download/download_manager2.h"
#include "services/download/download_thread2.h"
#include "services/download/metalink_file_list.h"
#include "services/net/connection_base.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace QV::Pelvar {

class FileDownload2 : public ConnectionBase, public ConnectionClientBase {
public:
    static constexpr std::int32_t kStateStarted = 2;
    static constexpr std::int32_t kStatePreparing = 3;
    static constexpr std::int32_t kStateDownloading = 9;
    static constexpr std::int32_t kStateFinalizing = 12;
    static constexpr std::uint32_t kMaxThreads = 4;
    static constexpr int kMaxNameCandidates = 9999;

    // The record is not owned and must outlive the download. An unusable
    // record, a name or digest that cannot be a bare file name, or an empty
    // target folder leave the download in the error state with 113.
    FileDownload2(FileInfo* fileInfo, const std::string& targetFolder, DiskQuery disk = DiskQuery::system());
    ~FileDownload2() override;

    // 112 in the error state, 114 without the target folder, 111 unless idle.
    eError start();
    eError pause();
    eError resume();
    eError abort(bool wait);

    const std::string& tempFolder() const { return tempFolder_; }
    const std::string& tempFile() const { return tempFile_; }
    std::size_t threadCount() const;

    // "_qvdownload_" + the part's digest, or its index, + ".part".
    static std::string partFileName(const PartInfo& part);
    // Size equal, and the digest (ignoring case) when there is one.
    static bool verifyFile(const std::string& path, std::uint64_t size, std::uint32_t digestType,
                           const std::string& digest);
    // Deletes the part files of the finished and merged parts and, with the
    // flag, the temporary file and the (then empty) temporary folder.
    bool deletePartFiles(bool withTemporary);

private:
    using PartMap = std::map<std::uint32_t, PartInfo*>;

    bool queueStep(void (FileDownload2::*step)());
    bool handleInterrupt();
    void onPrepare();
    bool preparePartList(bool resume);
    std::uint32_t checkDiskSpace() const;
    void onStart();
    bool getNextFilePart(PartInfo& part);
    void onThreadMessage(std::uint32_t partId, eMessage message, std::uint32_t value, const Payload& payload);
    void handleThreadMessage(std::uint32_t partId, eMessage message, std::uint32_t value, const Payload& payload);
    void sendProgress();
    void onFinalize();
    void finishDownload(const std::string& finalPath);
    void pauseThreads();
    void abortThreads();
    void onPause();
    void onAbort();
    eError abortInternal(bool wait);
    void reset();
    std::string candidate(int index) const;
    bool findExistingCopy(std::string& path) const;
    bool findFreeName(std::string& path) const;
    std::string partPath(const PartInfo& part) const;

    FileInfo* fileInfo_;
    std::string targetFolder_;
    std::string tempFolder_;
    std::string tempFile_;
    DiskQuery disk_;
    PartMap pendingParts_, activeParts_, finishedParts_, mergedParts_;
    std::map<std::uint32_t, std::uint64_t> partProgress_;
    std::vector<std::shared_ptr<DownloadThread2>> threads_;
    std::atomic<std::uint32_t> runningThreads_ {0};
    std::atomic<std::uint32_t> pausedThreads_ {0};
    std::atomic<bool> closing_ {false};
    std::uint32_t mergedCount_ = 0;
    std::int32_t pausedInState_ = 0;
    mutable std::mutex partsMutex_;
};

} // namespace QV::Pelvar
