// Download threads against a loopback file server with byte ranges
// (tests/data/range_server.py): parts fetched, resumed, refused, verified,
// paused and resumed, and a disk that is full.

#include "services/download/download_thread2.h"

#include "range_server.h"
#include "varave/gp/digest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <mutex>

using namespace QV::Pelvar;
using namespace net_test;
using namespace download_test;
namespace fs = std::filesystem;

namespace {

class DownloadThread2Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        startNetwork();
        target_ = dir_.path() / "target";
        fs::create_directories(target_);
        server_ = std::make_unique<RangeServer>(dir_.path() / "server");
        content_ = bytesOf(1000, 'a');
        server_->put("Lib.zip", content_);
        thread_ = std::make_unique<DownloadThread2>();
        thread_->setTargetFolder(target_.string());
        recorder_.attach(*thread_);
        thread_->nextPartProvider = [this](PartInfo& part) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (parts_.empty())
                return false;
            part = parts_.front();
            parts_.pop_front();
            return true;
        };
        thread_->partMessageCallback = [this](std::uint32_t id, ConnectionBase::eMessage m, std::uint32_t code,
                                              const ConnectionBase::Payload&) {
            std::lock_guard<std::mutex> lock(mutex_);
            partMessages_.push_back({ id, m, code });
        };
    }
    void TearDown() override
    {
        thread_.reset();
        server_.reset();
    }

    PartInfo part(int32_t index, uint64_t offset, uint64_t length, bool withDigest, const std::string& url = "")
    {
        PartInfo p = PartInfo::make(index, url.empty() ? server_->url("Lib.zip") : url, offset, length);
        p.path = "_qvdownload_" + std::to_string(index) + ".part";
        if (withDigest) {
            p.digestType = kMetalinkHashMD5;
            p.digest = QV::GP::digestHexOfString(content_.substr(offset, length), QV::GP::kDigestMD5);
        }
        return p;
    }
    void queue(std::vector<PartInfo> parts)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        parts_.assign(parts.begin(), parts.end());
    }
    bool done() { return recorder_.waitForMessage(ConnectionBase::kMessageCompleted, 0) && recorder_.waitForState(1); }
    std::string partFile(int index) const
    {
        return zt::readTextFile(target_ / ("_qvdownload_" + std::to_string(index) + ".part"));
    }
    struct PartMessage {
        std::uint32_t id;
        ConnectionBase::eMessage message;
        std::uint32_t code;
    };
    std::vector<PartMessage> partMessages(ConnectionBase::eMessage message)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<PartMessage> out;
        for (const auto& m : partMessages_)
            if (m.message == message)
                out.push_back(m);
        return out;
    }

    zt::TempDir dir_;
    fs::path target_;
    std::unique_ptr<RangeServer> server_;
    std::string content_;
    std::unique_ptr<DownloadThread2> thread_;
    Recorder recorder_;
    std::mutex mutex_;
    std::deque<PartInfo> parts_;
    std::vector<PartMessage> partMessages_;
};

TEST_F(DownloadThread2Test, NoPartCompletesAtOnce)
{
    ASSERT_EQ(thread_->start(), 0u);
    ASSERT_TRUE(done());
    const auto completed = partMessages(ConnectionBase::kMessageCompleted);
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0].id, 0u);
    EXPECT_EQ(thread_->state(), 1);
    EXPECT_TRUE(server_->requests().empty());
    EXPECT_EQ(thread_->pause(), 112u);
    EXPECT_EQ(thread_->resume(), 112u);
}

TEST_F(DownloadThread2Test, PartsAreFetchedByRangeAndVerified)
{
    // The second part's digest is in capitals: it still matches.
    PartInfo second = part(1, 400, 600, true);
    for (char& c : second.digest)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    queue({ part(0, 0, 400, true), second });
    ASSERT_EQ(thread_->start(), 0u);
    EXPECT_EQ(thread_->start(), 111u);
    ASSERT_TRUE(done());
    EXPECT_EQ(partFile(0), content_.substr(0, 400));
    EXPECT_EQ(partFile(1), content_.substr(400));
    const auto doneParts = partMessages(ConnectionBase::kMessagePartDone);
    ASSERT_EQ(doneParts.size(), 2u);
    EXPECT_EQ(doneParts[0].code, 0u);
    EXPECT_EQ(doneParts[1].code, 0u);
    EXPECT_EQ(server_->requests(), (std::vector<std::string> { "/Lib.zip bytes=0-399", "/Lib.zip bytes=400-999" }));
    EXPECT_FALSE(fs::exists(target_ / "_qvdownload_0.incomplete"));
    EXPECT_GE(recorder_.count(ConnectionBase::kMessageProgress), 2);
}

TEST_F(DownloadThread2Test, ExistingPartFileIsRefusedAndTheNextPartTaken)
{
    zt::writeFile(target_ / "_qvdownload_0.part", "old");
    queue({ part(0, 0, 400, false), part(1, 400, 600, false) });
    ASSERT_EQ(thread_->start(), 0u);
    ASSERT_TRUE(done());
    EXPECT_EQ(recorder_.count(ConnectionBase::kMessageError, 115), 1);
    EXPECT_EQ(partFile(0), "old");
    EXPECT_EQ(partFile(1), content_.substr(400));
    EXPECT_EQ(server_->requests().size(), 1u);
}

TEST_F(DownloadThread2Test, ResumeKeepsTheBytesOnDiskAndAsksForTheRest)
{
    // Part 0 is whole on disk: finalized with no request. Part 1 holds 300
    // of its 600 bytes. Part 2 has a leftover but no resume flag.
    PartInfo whole = part(0, 0, 200, true);
    whole.resume = true;
    zt::writeFile(target_ / "_qvdownload_0.incomplete", content_.substr(0, 200));
    PartInfo half = part(1, 200, 600, true);
    half.resume = true;
    zt::writeFile(target_ / "_qvdownload_1.incomplete", content_.substr(200, 300));
    PartInfo fresh = part(2, 800, 200, true);
    zt::writeFile(target_ / "_qvdownload_2.incomplete", "leftover bytes");
    queue({ whole, half, fresh });
    ASSERT_EQ(thread_->start(), 0u);
    ASSERT_TRUE(done());
    EXPECT_EQ(partFile(0), content_.substr(0, 200));
    EXPECT_EQ(partFile(1), content_.substr(200, 600));
    EXPECT_EQ(partFile(2), content_.substr(800));
    EXPECT_EQ(server_->requests(), (std::vector<std::string> { "/Lib.zip bytes=500-799", "/Lib.zip bytes=800-999" }));
}

TEST_F(DownloadThread2Test, WrongDigestFailsThePartAndKeepsTheIncompleteFile)
{
    PartInfo bad = part(0, 0, 400, true);
    bad.digest = std::string(32, '0');
    queue({ bad, part(1, 400, 600, true) });
    ASSERT_EQ(thread_->start(), 0u);
    ASSERT_TRUE(done());
    const auto doneParts = partMessages(ConnectionBase::kMessagePartDone);
    ASSERT_EQ(doneParts.size(), 2u);
    EXPECT_EQ(doneParts[0].code, 117u);
    EXPECT_EQ(doneParts[1].code, 0u);
    EXPECT_TRUE(fs::exists(target_ / "_qvdownload_0.incomplete"));
    EXPECT_FALSE(fs::exists(target_ / "_qvdownload_0.part"));
    EXPECT_EQ(partFile(1), content_.substr(400));
}

TEST_F(DownloadThread2Test, FullDiskFailsThePartOnceThenTheNextIsTaken)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full on this machine";
    // The incomplete file is the full device: every write fails with ENOSPC.
    fs::create_symlink("/dev/full", target_ / "_qvdownload_0.incomplete");
    PartInfo full = part(0, 0, 400, false);
    full.resume = true;
    queue({ full, part(1, 400, 600, false) });
    ASSERT_EQ(thread_->start(), 0u);
    ASSERT_TRUE(done());
    EXPECT_EQ(recorder_.count(ConnectionBase::kMessageError), 1);
    EXPECT_EQ(recorder_.count(ConnectionBase::kMessageError, 116), 1);
    EXPECT_EQ(partFile(1), content_.substr(400));
}

TEST_F(DownloadThread2Test, UnsafePartNamesAndHttpErrorsFailTheirPart)
{
    PartInfo escape = part(0, 0, 400, false);
    escape.path = "../outside.part";
    PartInfo missing = part(1, 0, 10, false, server_->url("Missing.zip"));
    queue({ escape, missing, part(2, 400, 600, false) });
    ASSERT_EQ(thread_->start(), 0u);
    ASSERT_TRUE(done());
    EXPECT_FALSE(fs::exists(dir_.path() / "outside.part"));
    EXPECT_FALSE(fs::exists(dir_.path() / "outside.incomplete"));
    EXPECT_EQ(recorder_.count(ConnectionBase::kMessageError, 116), 1);
    EXPECT_EQ(recorder_.count(ConnectionBase::kMessageError), 2);
    EXPECT_EQ(partFile(2), content_.substr(400));
}

TEST_F(DownloadThread2Test, PauseDuringTheBodyThenResumeFromTheBytesOnDisk)
{
    queue({ part(0, 0, 1000, true, server_->url("Lib.zip?stall=250")) });
    ASSERT_EQ(thread_->start(), 0u);
    // Wait until the first 250 bytes are on disk.
    ASSERT_TRUE(recorder_.waitFor([this](const auto&) { return thread_->bytesInPart() == 250; }));
    ASSERT_EQ(thread_->pause(), 0u);
    ASSERT_TRUE(recorder_.waitForMessage(ConnectionBase::kMessagePaused, 0));
    ASSERT_TRUE(recorder_.waitForState(ConnectionBase::kStatePaused));
    EXPECT_EQ(thread_->pause(), 112u);
    ASSERT_EQ(thread_->resume(), 0u);
    ASSERT_TRUE(done());
    EXPECT_EQ(partFile(0), content_);
    const auto requests = server_->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1], "/Lib.zip bytes=250-999");
}

TEST_F(DownloadThread2Test, AbortAndDestructionWhileStalled)
{
    queue({ part(0, 0, 1000, false, server_->url("Lib.zip?stall=10")) });
    ASSERT_EQ(thread_->start(), 0u);
    ASSERT_TRUE(recorder_.waitFor([this](const auto&) { return thread_->bytesInPart() == 10; }));
    ASSERT_EQ(thread_->abort(false), 0u);
    ASSERT_TRUE(recorder_.waitForMessage(ConnectionBase::kMessageAborted, 0));
    ASSERT_TRUE(recorder_.waitForState(1));
    EXPECT_EQ(thread_->abort(false), 112u);

    // A thread destroyed in the middle of a part waits for its abort. A
    // fresh thread, over a file of its own (the server holds only the first
    // request for a path).
    server_->put("Held.zip", content_);
    const PartInfo held = part(1, 0, 1000, false, server_->url("Held.zip?stall=10"));
    bool given = false;
    Recorder heldRecorder;
    auto thread = std::make_unique<DownloadThread2>();
    thread->setTargetFolder(target_.string());
    thread->nextPartProvider = [&](PartInfo& next) {
        if (given)
            return false;
        next = held;
        given = true;
        return true;
    };
    heldRecorder.attach(*thread);
    ASSERT_EQ(thread->start(), 0u);
    ASSERT_TRUE(heldRecorder.waitFor([&](const auto&) { return thread->bytesInPart() == 10; }))
        << heldRecorder.trace() << " requests: " << ::testing::PrintToString(server_->requests());
    thread.reset();
    EXPECT_FALSE(fs::exists(target_ / "_qvdownload_1.part"));
}

TEST_F(DownloadThread2Test, AbortedInTheBodyAndStartedAgainDeliversTheWholePart)
{
    // Each round is aborted from inside its first body write, while the
    // client still has most of the body to read, so that the abort meets
    // steps already queued; the same thread is then started again and must
    // send its new request.
    const std::string big = bytesOf(std::size_t(1) << 20, 'k');
    server_->put("Big.zip", big);
    PartInfo whole = PartInfo::make(0, server_->url("Big.zip"), 0, big.size());
    whole.path = "_qvdownload_0.part";
    whole.digestType = kMetalinkHashMD5;
    whole.digest = QV::GP::digestHexOfString(big, QV::GP::kDigestMD5);
    // Shared with the callback, which the thread keeps until TearDown.
    const auto armed = std::make_shared<std::atomic<bool>>(false);
    thread_->partMessageCallback = [this, armed](std::uint32_t, ConnectionBase::eMessage m, std::uint32_t,
                                                 const ConnectionBase::Payload&) {
        if (m == ConnectionBase::kMessageProgress && armed->exchange(false))
            thread_->abort(false);
    };
    const auto aborted = [](const std::vector<Recorder::Message>& all) {
        int n = 0;
        for (const auto& m : all)
            n += m.message == ConnectionBase::kMessageAborted ? 1 : 0;
        return n;
    };
    constexpr int kRounds = 6;
    for (int round = 0; round < kRounds; ++round) {
        queue({ whole });
        *armed = true;
        ASSERT_EQ(thread_->start(), 0u) << "round " << round;
        const auto over = [&](const auto& all) { return aborted(all) == round + 1 && thread_->state() == 1; };
        ASSERT_TRUE(recorder_.waitFor(over))
            << "round " << round << ": state " << thread_->state() << ", " << recorder_.trace();
    }
    queue({ whole });
    ASSERT_EQ(thread_->start(), 0u);
    ASSERT_TRUE(done()) << "state " << thread_->state() << ", " << recorder_.trace();
    EXPECT_TRUE(zt::readTextFile(target_ / "_qvdownload_0.part") == big);
    EXPECT_FALSE(fs::exists(target_ / "_qvdownload_0.incomplete"));
    EXPECT_EQ(server_->requests().size(), std::size_t(kRounds + 1));
}

} // namespace
