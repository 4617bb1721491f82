// File downloads against the loopback range server: names on disk, the
// prepare step (existing copies, part files on disk, resume), threads,
// failures, assembly and the final name.

#include "services/download/file_download2.h"

#include "range_server.h"
#include "varave/gp/digest.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>

using namespace QV::Pelvar;
using namespace net_test;
using namespace download_test;

namespace {

std::string md5(const std::string& bytes)
{
    return QV::GP::digestHexOfString(bytes, QV::GP::kDigestMD5);
}

class FileDownload2Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        startNetwork();
        target_ = dir_.path() / "Downloads";
        fs::create_directories(target_);
        server_ = std::make_unique<RangeServer>(dir_.path() / "server");
        content_ = bytesOf(3000, 'A');
        server_->put("Lib.zip", content_);
    }
    void TearDown() override
    {
        download_.reset();
        server_.reset();
    }

    // A record of the served file cut into parts of `length`.
    FileInfo record(std::uint64_t length, bool partDigests, bool wholeDigest, const std::string& url = "")
    {
        FileInfo file;
        file.name = "Lib.zip";
        file.url = url.empty() ? server_->url("Lib.zip") : url;
        file.size = content_.size();
        if (wholeDigest) {
            file.digestType = kMetalinkHashMD5;
            file.digest = md5(content_);
        }
        int32_t index = 0;
        for (std::uint64_t offset = 0; offset < file.size; offset += length, ++index) {
            const std::uint64_t n = std::min<std::uint64_t>(length, file.size - offset);
            PartInfo part = PartInfo::make(index, file.url, offset, n);
            if (partDigests) {
                part.digestType = kMetalinkHashMD5;
                part.digest = md5(content_.substr(offset, n));
            }
            file.parts.emplace(index, part);
        }
        file.checkParts();
        return file;
    }
    void make(FileInfo& file)
    {
        download_ = std::make_unique<FileDownload2>(&file, target_.string());
        recorder_.attach(*download_);
    }
    bool completed() { return recorder_.waitForMessage(ConnectionBase::kMessageCompleted, 0); }
    bool ended()
    {
        return recorder_.waitFor([](const auto& all) {
            for (const auto& m : all)
                if (m.message == ConnectionBase::kMessageCompleted || m.message == ConnectionBase::kMessageError)
                    return true;
            return false;
        }) && recorder_.waitFor([this](const auto&) { return download_->state() == 1 || download_->state() == 14; });
    }
    std::string completedPath()
    {
        for (const auto& m : recorder_.messages())
            if (m.message == ConnectionBase::kMessageCompleted)
                if (const auto* data = dynamic_cast<const QV::PA::MsgDownloadCompletedData*>(m.payload.get()))
                    return data->path.fullPath();
        return {};
    }
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress(std::uint32_t value)
    {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
        for (const auto& m : recorder_.messages())
            if (m.message == ConnectionBase::kMessageProgress && m.value == value)
                if (const auto* data = dynamic_cast<const QV::PA::MsgProgressData*>(m.payload.get()))
                    out.emplace_back(data->total, data->done);
        return out;
    }

    zt::TempDir dir_;
    fs::path target_;
    std::unique_ptr<RangeServer> server_;
    std::string content_;
    std::unique_ptr<FileDownload2> download_;
    Recorder recorder_;
};

TEST_F(FileDownload2Test, NamesOnDiskAndStateRules)
{
    FileInfo plain = record(1000, false, false);
    make(plain);
    EXPECT_EQ(fs::path(download_->tempFolder()).filename(), "_qvdownload_Lib.zip");
    EXPECT_EQ(fs::path(download_->tempFile()).filename(), "_qvdownload.tmp");
    EXPECT_EQ(download_->pause(), 112u);
    EXPECT_EQ(download_->resume(), 112u);
    EXPECT_EQ(download_->abort(false), 112u);
    PartInfo seven = PartInfo::make(7, "", 0, 1);
    EXPECT_EQ(FileDownload2::partFileName(seven), "_qvdownload_7.part");

    FileInfo digested = record(1000, true, true);
    FileDownload2 withDigest(&digested, target_.string());
    EXPECT_EQ(fs::path(withDigest.tempFolder()).filename(), "_qvdownload_" + md5(content_));
    EXPECT_EQ(FileDownload2::partFileName(digested.parts.at(1)), "_qvdownload_" + md5(content_.substr(1000, 1000)) + ".part");

    FileDownload2 missing(&digested, (target_ / "nowhere").string());
    EXPECT_EQ(missing.start(), 114u);
    EXPECT_EQ(missing.state(), 1);

    // Names and digests that would leave the folder are refused.
    FileInfo unsafe = record(1000, false, false);
    unsafe.name = "../Lib.zip";
    FileDownload2 refused(&unsafe, target_.string());
    EXPECT_EQ(refused.state(), ConnectionBase::kStateError);
    EXPECT_EQ(refused.lastError(), 113u);
    EXPECT_EQ(refused.start(), 112u);
    FileInfo badDigest = record(1000, false, false);
    badDigest.digestType = kMetalinkHashMD5;
    badDigest.digest = "../../x";
    EXPECT_EQ(FileDownload2(&badDigest, target_.string()).lastError(), 113u);
}

TEST_F(FileDownload2Test, ThreePartsAreFetchedAssembledAndVerified)
{
    FileInfo file = record(1000, true, true);
    make(file);
    ASSERT_EQ(download_->start(), 0u);
    EXPECT_EQ(download_->start(), 111u);
    ASSERT_TRUE(completed());
    ASSERT_TRUE(ended());
    EXPECT_EQ(completedPath(), (target_ / "Lib.zip").string());
    EXPECT_EQ(zt::readTextFile(target_ / "Lib.zip"), content_);
    EXPECT_FALSE(fs::exists(download_->tempFolder()));
    EXPECT_EQ(progress(12), (std::vector<std::pair<std::uint64_t, std::uint64_t>> { { 3, 1 }, { 3, 2 }, { 3, 3 } }));
    for (const auto& [total, done] : progress(9)) {
        EXPECT_EQ(total, content_.size());
        EXPECT_LE(done, total);
    }
    EXPECT_EQ(download_->threadCount(), 3u);
    EXPECT_EQ(server_->requests().size(), 3u);
}

TEST_F(FileDownload2Test, ThreadCountFollowsThePendingParts)
{
    FileInfo ten = record(300, false, true);
    ASSERT_EQ(ten.parts.size(), 10u);
    make(ten);
    ASSERT_EQ(download_->start(), 0u);
    ASSERT_TRUE(completed());
    EXPECT_EQ(download_->threadCount(), 4u);
    EXPECT_EQ(zt::readTextFile(target_ / "Lib.zip"), content_);

    recorder_.clear();
    FileInfo two = record(1500, false, true);
    fs::remove(target_ / "Lib.zip");
    make(two);
    ASSERT_EQ(download_->start(), 0u);
    ASSERT_TRUE(completed());
    EXPECT_EQ(download_->threadCount(), 2u);
}

TEST_F(FileDownload2Test, VerifiedCopyEndsAtOnceAndOtherCopiesGetNumberedNames)
{
    FileInfo file = record(1000, true, true);
    zt::writeFile(target_ / "Lib.zip", "a different file");
    zt::writeFile(target_ / "Lib_2.zip", content_);
    make(file);
    ASSERT_EQ(download_->start(), 0u);
    ASSERT_TRUE(completed());
    EXPECT_EQ(completedPath(), (target_ / "Lib_2.zip").string());
    EXPECT_FALSE(fs::exists(download_->tempFolder()));
    EXPECT_TRUE(server_->requests().empty());

    // With the verified copy gone the file is fetched into the first free name.
    fs::remove(target_ / "Lib_2.zip");
    recorder_.clear();
    make(file);
    ASSERT_EQ(download_->start(), 0u);
    ASSERT_TRUE(completed());
    EXPECT_EQ(completedPath(), (target_ / "Lib_2.zip").string());
    EXPECT_EQ(zt::readTextFile(target_ / "Lib_2.zip"), content_);
    EXPECT_EQ(zt::readTextFile(target_ / "Lib.zip"), "a different file");

    // A digest in capitals still verifies the copy.
    recorder_.clear();
    for (char& c : file.digest)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    make(file);
    ASSERT_EQ(download_->start(), 0u);
    ASSERT_TRUE(completed());
    EXPECT_EQ(completedPath(), (target_ / "Lib_2.zip").string());
}

TEST_F(FileDownload2Test, WithoutDigestACopyIsNeverTakenOnSize)
{
    FileInfo file = record(3000, false, false);
    zt::writeFile(target_ / "Lib.zip", std::string(content_.size(), 'x'));
    make(file);
    ASSERT_EQ(download_->start(), 0u);
    ASSERT_TRUE(completed());
    EXPECT_EQ(completedPath(), (target_ / "Lib_2.zip").string());
    EXPECT_EQ(zt::readTextFile(target_ / "Lib_2.zip"), content_);
    EXPECT_EQ(server_->requests().size(), 1u);
}

TEST_F(FileDownload2Test, PartFilesOnDiskAreCheckedAndOnlyFailingOnesFetched)
{
    FileInfo file = record(1000, true, true);
    make(file);
    fs::create_directories(download_->tempFolder());
    const auto partFile = [&](int index) { return fs::path(download_->tempFolder()) / FileDownload2::partFileName(file.parts.at(index)); };
    zt::writeFile(partFile(0), content_.substr(0, 1000));
    zt::writeFile(partFile(1), content_.substr(1000, 1000));
    zt::writeFile(partFile(2), std::string(1000, 'x'));
    ASSERT_EQ(download_->start(), 0u);
    ASSERT_TRUE(completed());
    EXPECT_EQ(progress(3), (std::vector<std::pair<std::uint64_t, std::uint64_t>> { { 3, 1 }, { 3, 2 } }));
    EXPECT_EQ(server_->requests(), (std::vector<std::string> { "/Lib.zip bytes=2000-2999" }));
    EXPECT_EQ(zt::readTextFile(target_ / "Lib.zip"), content_);
}

TEST_F(FileDownload2Test, OneFailingPartEndsWith121AndKeepsTheOthers)
{
    FileInfo file = record(1000, true, true);
    file.parts.at(1).digest = std::string(32, '0');
    make(file);
    ASSERT_EQ(download_->start(), 0u);
    ASSERT_TRUE(recorder_.waitForMessage(ConnectionBase::kMessageError, 121));
    ASSERT_TRUE(recorder_.waitForState(ConnectionBase::kStateError));
    EXPECT_FALSE(fs::exists(target_ / "Lib.zip"));
    // Parts that passed stay for a later attempt.
    int kept = 0;
    for (const auto& entry : fs::directory_iterator(download_->tempFolder()))
        kept += entry.path().extension() == ".part";
    EXPECT_GE(kept, 1);
    EXPECT_FALSE(fs::exists(fs::path(download_->tempFolder()) / FileDownload2::partFileName(file.parts.at(1))));
}

TEST_F(FileDownload2Test, WrongWholeDigestGives117AndKeepsTheTemporaryFile)
{
    FileInfo file = record(1000, false, true);
    file.digest = std::string(32, 'f');
    make(file);
    ASSERT_EQ(download_->start(), 0u);
    ASSERT_TRUE(recorder_.waitForMessage(ConnectionBase::kMessageError, 117));
    EXPECT_TRUE(fs::exists(download_->tempFile()));
    EXPECT_FALSE(fs::exists(target_ / "Lib.zip"));
}

TEST_F(FileDownload2Test, InterruptedAssemblyContinuesFromTheTemporaryFile)
{
    // The temporary file holds the first part and half of the second; the
    // second and third are verified part files. Nothing is fetched.
    FileInfo file = record(1000, true, true);
    make(file);
    fs::create_directories(download_->tempFolder());
    zt::writeFile(download_->tempFile(), content_.substr(0, 1500));
    for (int index : { 1, 2 })
        zt::writeFile(fs::path(download_->tempFolder()) / FileDownload2::partFileName(file.parts.at(index)),
                      content_.substr(index * 1000, 1000));
    ASSERT_EQ(download_->start(), 0u);
    ASSERT_TRUE(completed());
    EXPECT_EQ(zt::readTextFile(target_ / "Lib.zip"), content_);
    EXPECT_TRUE(server_->requests().empty());
}

TEST_F(FileDownload2Test, OnePartIsMovedNotCopied)
{
    FileInfo file = record(3000, true, true);
    make(file);
    fs::create_directories(download_->tempFolder());
    const fs::path part = fs::path(download_->tempFolder()) / FileDownload2::partFileName(file.parts.at(0));
    zt::writeFile(part, content_);
    struct stat before {};
    ASSERT_EQ(::stat(part.c_str(), &before), 0);
    ASSERT_EQ(download_->start(), 0u);
    ASSERT_TRUE(completed());
    struct stat after {};
    ASSERT_EQ(::stat((target_ / "Lib.zip").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_TRUE(progress(12).empty());
}

TEST_F(FileDownload2Test, DestroyingARunningDownloadWaitsSilently)
{
    FileInfo file = record(3000, false, true, server_->url("Lib.zip?stall=10"));
    make(file);
    ASSERT_EQ(download_->start(), 0u);
    ASSERT_TRUE(recorder_.waitForState(FileDownload2::kStateDownloading));
    ASSERT_TRUE(recorder_.waitFor([this](const auto&) { return !server_->requests().empty(); }));
    const std::size_t before = recorder_.messages().size();
    download_.reset();
    const auto messages = recorder_.messages();
    for (std::size_t i = before; i < messages.size(); ++i) {
        EXPECT_NE(messages[i].message, ConnectionBase::kMessageAborted);
        EXPECT_NE(messages[i].message, ConnectionBase::kMessageStateChanged);
    }
}

TEST_F(FileDownload2Test, PauseAndResumeWhileDownloading)
{
    FileInfo file = record(3000, false, true, server_->url("Lib.zip?stall=100"));
    make(file);
    ASSERT_EQ(download_->start(), 0u);
    ASSERT_TRUE(recorder_.waitFor([](const auto& all) {
        for (const auto& m : all)
            if (m.message == ConnectionBase::kMessageProgress && m.value == 9)
                if (const auto* data = dynamic_cast<const QV::PA::MsgProgressData*>(m.payload.get()))
                    if (data->done == 100)
                        return true;
        return false;
    }));
    ASSERT_EQ(download_->pause(), 0u);
    ASSERT_TRUE(recorder_.waitForMessage(ConnectionBase::kMessagePaused, 0));
    ASSERT_TRUE(recorder_.waitForState(ConnectionBase::kStatePaused));
    ASSERT_EQ(download_->resume(), 0u);
    ASSERT_TRUE(completed());
    EXPECT_EQ(zt::readTextFile(target_ / "Lib.zip"), content_);
    const auto requests = server_->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1], "/Lib.zip bytes=100-2999");
}

TEST_F(FileDownload2Test, PausedAndResumedInEveryRoundAsksForTheRestAgain)
{
    // Three parts on three threads; the server sends 300 bytes of each
    // request, then holds it. Each round waits for those bytes of every
    // part, pauses and resumes: every resumed thread must send its request
    // for the rest, and the fourth round gets the last 100 bytes whole.
    FileInfo file = record(1000, true, true, server_->url("Lib.zip?hold=300"));
    make(file);
    ASSERT_EQ(download_->start(), 0u);
    for (std::uint64_t round = 0; round < 3; ++round) {
        const std::uint64_t expected = 900 * (round + 1);
        ASSERT_TRUE(recorder_.waitFor([&](const auto& all) {
            for (const auto& m : all)
                if (m.message == ConnectionBase::kMessageProgress && m.value == 9)
                    if (const auto* data = dynamic_cast<const QV::PA::MsgProgressData*>(m.payload.get()))
                        if (data->done == expected)
                            return true;
            return false;
        })) << "round " << round << ": state " << download_->state() << ", " << recorder_.trace();
        ASSERT_EQ(download_->pause(), 0u);
        ASSERT_TRUE(recorder_.waitFor([&](const auto& all) {
            int paused = 0;
            for (const auto& m : all)
                paused += m.message == ConnectionBase::kMessagePaused ? 1 : 0;
            return paused == static_cast<int>(round + 1)
                && download_->state() == ConnectionBase::kStatePaused;
        })) << "round " << round << ": state " << download_->state() << ", " << recorder_.trace();
        ASSERT_EQ(download_->resume(), 0u);
    }
    ASSERT_TRUE(ended()) << "state " << download_->state() << ", " << recorder_.trace();
    EXPECT_EQ(recorder_.count(ConnectionBase::kMessageError), 0) << recorder_.trace();
    EXPECT_EQ(zt::readTextFile(target_ / "Lib.zip"), content_);
    auto requests = server_->requests();
    std::sort(requests.begin(), requests.end());
    EXPECT_EQ(requests,
        (std::vector<std::string> { "/Lib.zip bytes=0-999", "/Lib.zip bytes=1000-1999",
            "/Lib.zip bytes=1300-1999", "/Lib.zip bytes=1600-1999", "/Lib.zip bytes=1900-1999",
            "/Lib.zip bytes=2000-2999", "/Lib.zip bytes=2300-2999", "/Lib.zip bytes=2600-2999",
            "/Lib.zip bytes=2900-2999", "/Lib.zip bytes=300-999", "/Lib.zip bytes=600-999",
            "/Lib.zip bytes=900-999" }));
}

TEST_F(FileDownload2Test, PauseOnceEveryPartIsInWaitsForTheResumeToFinalise)
{
    // The pause is asked for as the last part's bytes are counted: the
    // threads end with nothing left to fetch, the download pauses before
    // its finalise step, and the resume runs it.
    FileInfo file = record(1000, true, true);
    make(file);
    // Shared with the hook, which the recorder keeps until the end.
    const auto asked = std::make_shared<std::atomic<bool>>(false);
    recorder_.setHook([this, asked](const Recorder::Message& m) {
        if (m.message != ConnectionBase::kMessageProgress || m.value != 9)
            return;
        const auto* data = dynamic_cast<const QV::PA::MsgProgressData*>(m.payload.get());
        if (data != nullptr && data->done == data->total && !asked->exchange(true)) {
            EXPECT_EQ(download_->pause(), 0u);
        }
    });
    ASSERT_EQ(download_->start(), 0u);
    ASSERT_TRUE(recorder_.waitFor([this](const auto& all) {
        for (const auto& m : all)
            if (m.message == ConnectionBase::kMessagePaused)
                return download_->state() == ConnectionBase::kStatePaused;
        return false;
    })) << "state " << download_->state() << ", " << recorder_.trace();
    recorder_.setHook(nullptr);
    EXPECT_FALSE(fs::exists(target_ / "Lib.zip"));
    ASSERT_EQ(download_->resume(), 0u);
    ASSERT_TRUE(ended()) << "state " << download_->state() << ", " << recorder_.trace();
    EXPECT_EQ(recorder_.count(ConnectionBase::kMessageError), 0) << recorder_.trace();
    EXPECT_EQ(zt::readTextFile(target_ / "Lib.zip"), content_);
    EXPECT_EQ(server_->requests().size(), 3u);
}

TEST_F(FileDownload2Test, PauseInThePrepareAndFinaliseSteps)
{
    // Every part is a verified part file (or, continuing an assembly, the
    // first is in the temporary file already), so prepare reports each part
    // file it checks (3) and finalise each part it appends (12). A pause
    // asked for at one of those reports holds the step, and the resume runs
    // it again; once the file is in place a pause comes too late and the
    // download completes.
    struct Case {
        std::uint32_t step;
        std::uint64_t at;
        bool pauses;
        bool continued;
    };
    const Case cases[] = { { 3, 1, true, false }, { 3, 3, true, false }, { 3, 2, true, true },
        { 12, 1, true, false }, { 12, 3, false, false } };
    for (const Case& c : cases) {
        SCOPED_TRACE("step " + std::to_string(c.step) + " at " + std::to_string(c.at)
            + (c.continued ? " continued" : ""));
        fs::remove_all(target_);
        fs::create_directories(target_);
        recorder_.clear();
        FileInfo file = record(1000, true, true);
        make(file);
        fs::create_directories(download_->tempFolder());
        if (c.continued)
            zt::writeFile(download_->tempFile(), content_.substr(0, 1000));
        for (int index : { 0, 1, 2 })
            if (index != 0 || !c.continued)
                zt::writeFile(
                    fs::path(download_->tempFolder()) / FileDownload2::partFileName(file.parts.at(index)),
                    content_.substr(index * 1000, 1000));
        const auto asked = std::make_shared<std::atomic<bool>>(false);
        recorder_.setHook([this, c, asked](const Recorder::Message& m) {
            if (m.message != ConnectionBase::kMessageProgress || m.value != c.step)
                return;
            const auto* data = dynamic_cast<const QV::PA::MsgProgressData*>(m.payload.get());
            if (data != nullptr && data->done == c.at && !asked->exchange(true)) {
                EXPECT_EQ(download_->pause(), 0u);
            }
        });
        ASSERT_EQ(download_->start(), 0u);
        if (c.pauses) {
            ASSERT_TRUE(recorder_.waitFor([this](const auto& all) {
                for (const auto& m : all)
                    if (m.message == ConnectionBase::kMessagePaused)
                        return download_->state() == ConnectionBase::kStatePaused;
                return false;
            })) << "state " << download_->state() << ", " << recorder_.trace();
            EXPECT_FALSE(fs::exists(target_ / "Lib.zip"));
            ASSERT_EQ(download_->resume(), 0u);
        }
        ASSERT_TRUE(ended()) << "state " << download_->state() << ", " << recorder_.trace();
        recorder_.setHook(nullptr);
        EXPECT_TRUE(*asked);
        EXPECT_EQ(recorder_.count(ConnectionBase::kMessagePaused), c.pauses ? 1 : 0);
        EXPECT_EQ(recorder_.count(ConnectionBase::kMessageError), 0) << recorder_.trace();
        EXPECT_EQ(download_->state(), 1);
        EXPECT_EQ(zt::readTextFile(target_ / "Lib.zip"), content_);
        EXPECT_FALSE(fs::exists(target_ / "Lib_2.zip"));
        EXPECT_FALSE(fs::exists(download_->tempFolder()));
        download_.reset();
    }
    EXPECT_TRUE(server_->requests().empty());
}

} // namespace
