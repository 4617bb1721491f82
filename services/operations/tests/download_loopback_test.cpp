// The metalink download operation end to end: a metalink document read,
// its file fetched by the real download manager from the loopback file
// server of the download tests.

#include "services/download/download_manager2.h"
#include "services/download/tests/range_server.h"
#include "services/operations/download_operation.h"

#include "varave/qvxml/init_xml.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace QV::Pelvar {
namespace {

namespace fs = std::filesystem;

class LoopbackClient : public OperationManager::Client {
public:
    void onOperationMessage(const OperationManager::tOperationInfo&, Operation2::eMessage message,
                            std::uint32_t code, std::shared_ptr<PA::MessageData>) override
    {
        if (message != Operation2::finished && message != Operation2::error && message != Operation2::aborted)
            return;
        std::lock_guard lock(mutex_);
        if (ends_++ == 0)
            end_ = {message, code};
        changed_.notify_all();
    }
    // The first end, within a bound no test comes near.
    bool waitForEnd(Operation2::eMessage& message, std::uint32_t& code)
    {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::seconds(120), [&] { return ends_ > 0; }))
            return false;
        std::tie(message, code) = end_;
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int ends_ = 0;
    std::pair<Operation2::eMessage, std::uint32_t> end_ {Operation2::stateChanged, 0};
};

TEST(DownloadLoopback, AMetalinkDocumentsFileIsFetchedOnceForEqualRequests)
{
    if (!XML::isXmlSubsystemStarted())
        XML::initXmlSubsystem(XML::kXmlInterfaceVersion, XML::kXmlBuildWord);
    if (!TaskScheduler::instance().isStarted()) {
        ASSERT_EQ(TaskScheduler::instance().start(), 0u);
    }
    net_test::startNetwork();
    zt::TempDir sandbox;
    download_test::RangeServer server(sandbox.path() / "server");
    const std::string bytes = download_test::bytesOf(5000, 'a');
    server.put("Library.zip", bytes);
    const std::string text = "<metalink><file name=\"Library.zip\"><url>" + server.url("Library.zip") +
                             "</url><size>" + std::to_string(bytes.size()) + "</size></file></metalink>";
    MetalinkFileList list;
    ASSERT_TRUE(readMetalink(text, list));
    MetalinkFileList other;
    EXPECT_FALSE(readMetalink("<metalink><file", other)) << "not well-formed";
    EXPECT_TRUE(other.files.empty());
    EXPECT_FALSE(readMetalink("<metalink><file name=\"a\"><url>ftp://h/a</url><size>1</size></file></metalink>",
                              other))
        << "no file a download can fetch";

    DownloadManager2 downloads;
    downloads.init();
    ASSERT_EQ(downloads.setDownloadDir((sandbox.path() / "downloads").string()), 0u);
    OperationManager manager;
    manager.setInitialised();
    LoopbackClient first, second;
    std::uint32_t id = 0, joined = 0;
    ASSERT_EQ(manager.startOperation(&first, DownloadViaDownloadManager2OperationDef(list, downloads), id), 0u);
    ASSERT_EQ(manager.startOperation(&second, DownloadViaDownloadManager2OperationDef(list, downloads), joined), 0u);
    EXPECT_EQ(joined, id);

    Operation2::eMessage message = Operation2::stateChanged;
    std::uint32_t code = 99;
    ASSERT_TRUE(first.waitForEnd(message, code));
    EXPECT_EQ(message, Operation2::finished);
    EXPECT_EQ(code, 0u);
    const fs::path fetched = sandbox.path() / "downloads" / "Library.zip";
    ASSERT_TRUE(fs::exists(fetched));
    EXPECT_EQ(zt::readTextFile(fetched), bytes);
    std::size_t gets = 0;
    for (const std::string& request : server.requests())
        gets += request.rfind("/Library.zip", 0) == 0;
    EXPECT_EQ(gets, 1u) << "one run for both requests";
    manager.shutdown();
    downloads.deInit();
}

} // namespace
} // namespace QV::Pelvar
