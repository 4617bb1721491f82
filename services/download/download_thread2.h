#pragma once
// One worker of a file download: a connection object whose steps run on its
// own strand of the connection service. It asks its owner for a part, opens
// the part's incomplete file in the file's temporary folder, asks the server
// for the bytes still missing, writes the body into the file, verifies the
// part's digest and renames the file to its final part name; then it takes
// the next part. A failed part is reported and never retried here: the
// owner decides.
//
// Part files: the final name is the part's file name (kept in
// PartInfo::path, a bare name inside the target folder); the incomplete file
// has the same name with the extension "incomplete".
//
// Locks: public operations take the connection mutex. reset() and a waiting
// abort() must not be called from the thread's strand or its callbacks.

#include "services/download/metalink_file_list.h"
#include "services/net/connection_base.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace QV::Pelvar {

class HTTPClient2;

class DownloadThread2 : public ConnectionBase, public ConnectionClientBase {
public:
    static constexpr std::int32_t kStateStarted = 2;
    static constexpr std::int32_t kStatePartAssigned = 3;
    static constexpr std::int32_t kStateFinalizing = 12;

    using PartProvider = std::function<bool(PartInfo& part)>;
    using PartMessageCallback = std::function<void(std::uint32_t partId, eMessage message, std::uint32_t code,
                                                   const Payload& payload)>;

    DownloadThread2();
    ~DownloadThread2() override;

    // Ignored while busy.
    void setTargetFolder(const std::string& folder);

    // Set by the owner before start().
    PartProvider nextPartProvider;
    PartMessageCallback partMessageCallback;

    // 112 in the error state, 111 unless idle.
    eError start();
    // 112 when not busy, already paused or an interrupt is pending.
    eError pause();
    // 112 unless paused; 122 when a pause or abort is pending.
    eError resume();
    // 112 when not busy; with wait, silent, returning once it finished.
    eError abort(bool wait);
    // Aborts (silently, waiting) when busy, forgets the part, state 1.
    void reset();

    // Also tells the owner, with the current part id.
    void notify(eMessage message, std::uint32_t value, const Payload& payload) override;

    std::uint32_t currentPartId() const { return partId_.load(); }
    std::uint64_t bytesInPart() const { return bytesInPart_.load(); }

    // The incomplete file's name for a final part file name.
    static std::string incompleteName(const std::string& partName);

private:
    // Queues the step that stops the client for a pause or an abort.
    void postInterruptStep();
    void downloadNextPart(bool posted);
    bool completePending();
    bool prepareTargetFile();
    bool startDownloadPart();
    void onHttpMessage(eMessage message, std::uint32_t value, const Payload& payload);
    bool writeData(const std::uint8_t* data, std::size_t size);
    void onPartDownloaded();
    void onPartFailed();
    bool finalizeTargetFile();
    void closePartFile();
    bool partPaths(std::string& finalPath, std::string& incompletePath) const;

    std::shared_ptr<HTTPClient2> http_;
    std::string folder_;
    std::atomic<std::uint32_t> partId_ {0};
    PartInfo part_;
    std::FILE* file_ = nullptr;
    std::atomic<std::uint64_t> bytesInPart_ {0};
    std::int32_t stateBeforePause_ = 0;
    std::atomic<bool> failedHere_ {false};
};

} // namespace QV::Pelvar
