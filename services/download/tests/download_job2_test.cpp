// Download jobs against the loopback range server: the table of contents and
// what a later job makes of it, completion, the first failing file, the rate
// window, and the manager's own jobs.

#include "services/download/download_job2.h"

#include "range_server.h"
#include "varave/gp/digest.h"
#include "varave/qvxml/init_xml.h"
#include "varave/qvxml/qvxml.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <thread>

using namespace QV::Pelvar;
using namespace net_test;
using namespace download_test;

namespace {

std::string jobMd5(const std::string& bytes)
{
    return QV::GP::digestHexOfString(bytes, QV::GP::kDigestMD5);
}

// Polls a condition no message announces (files on disk, requests at the
// server), within the tests' common bound.
bool eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + kWaitBound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::size_t partFilesIn(const fs::path& folder)
{
    std::size_t n = 0;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        n += it->path().extension() == ".part";
    return n;
}

class DownloadJob2Test : public ::testing::Test {
protected:
    // The program starts the XML library before any job writes its table.
    static void SetUpTestSuite()
    {
        if (!QV::XML::isXmlSubsystemStarted())
            QV::XML::initXmlSubsystem(QV::XML::kXmlInterfaceVersion, QV::XML::kXmlBuildWord);
    }
    void SetUp() override
    {
        startNetwork();
        target_ = dir_.path() / "Downloads";
        fs::create_directories(target_);
        server_ = std::make_unique<RangeServer>(dir_.path() / "server");
    }
    void TearDown() override
    {
        job_.reset();
        server_.reset();
    }

    // A file served as `name`, cut into parts of `partSize` with part
    // digests and a whole digest; `query` goes onto its URL.
    FileInfo serve(const std::string& name, std::size_t size, char seed, const std::string& query = "",
                   std::size_t partSize = 1000)
    {
        const std::string bytes = bytesOf(size, seed);
        server_->put(name, bytes);
        contents_[name] = bytes;
        FileInfo file;
        file.name = name;
        file.url = server_->url(name) + query;
        file.size = size;
        file.digestType = kMetalinkHashMD5;
        file.digest = jobMd5(bytes);
        int32_t index = 0;
        for (std::size_t offset = 0; offset < size; offset += partSize, ++index) {
            const std::size_t n = std::min<std::size_t>(partSize, size - offset);
            PartInfo part = PartInfo::make(index, file.url, offset, n);
            part.digestType = kMetalinkHashMD5;
            part.digest = jobMd5(bytes.substr(offset, n));
            file.parts.emplace(index, part);
        }
        file.checkParts();
        return file;
    }
    void make(const MetalinkFileList& list)
    {
        recorder_.clear();
        job_ = std::make_unique<DownloadJob2>(list, target_.string());
        recorder_.attach(*job_);
    }
    bool ended()
    {
        return recorder_.waitFor([this](const auto&) { return job_->state() == 1 || job_->state() == 14; });
    }
    std::string completedPath() const
    {
        for (const auto& m : recorder_.messages())
            if (m.message == ConnectionBase::kMessageCompleted)
                if (const auto* data = dynamic_cast<const QV::PA::MsgDownloadCompletedData*>(m.payload.get()))
                    return data->path.fullPath();
        return {};
    }
    // The messages so far, for a failure's report.
    std::string trace() const
    {
        std::string out;
        for (const auto& m : recorder_.messages()) {
            out += "(" + std::to_string(m.message) + "," + std::to_string(m.value);
            if (const auto* data = dynamic_cast<const QV::PA::MsgErrorData*>(m.payload.get()))
                if (data->errors)
                    for (const auto& entry : data->errors->entries())
                        out += " " + std::to_string(entry.code) + ":" + entry.text;
            out += ")";
        }
        return out;
    }
    bool downloaded(const std::string& name) const
    {
        return fs::exists(target_ / name) && zt::readTextFile(target_ / name) == contents_.at(name);
    }
    // Every byte count the job reported (phase 9) is of the whole job and
    // never past it.
    bool progressIsBounded(std::uint64_t total) const
    {
        for (const auto& m : recorder_.messages())
            if (m.message == ConnectionBase::kMessageProgress && m.value == 9)
                if (const auto* data = dynamic_cast<const QV::PA::MsgProgressData*>(m.payload.get()))
                    if (data->total != total || data->done > data->total)
                        return false;
        return true;
    }

    zt::TempDir dir_;
    fs::path target_;
    std::unique_ptr<RangeServer> server_;
    std::map<std::string, std::string> contents_;
    std::unique_ptr<DownloadJob2> job_;
    Recorder recorder_;
};

TEST_F(DownloadJob2Test, NamesAndStateRules)
{
    MetalinkFileList list;
    list.files.push_back(serve("Lib.zip", 3000, 'A'));
    make(list);
    EXPECT_EQ(job_->state(), 1);
    EXPECT_EQ(fs::path(job_->tableOfContents()).filename(), "_qvdownload_Lib.toc");
    EXPECT_EQ(fs::path(job_->pausedTableOfContents()).filename(), "_qvdownload_Lib.paused.toc");
    EXPECT_EQ(DownloadJob2::tableOfContentsName("Readme", "toc"), "_qvdownload_Readme.toc");
    EXPECT_EQ(job_->pause(), 112u);
    EXPECT_EQ(job_->resume(), 112u);
    EXPECT_EQ(job_->abort(false), 112u);
    EXPECT_EQ(job_->cleanUpFiles(), 0u);

    EXPECT_EQ(DownloadJob2(list, (target_ / "nowhere").string()).start(), 114u);
    // An invalid list or no folder: 113, and nothing starts.
    MetalinkFileList unsafe = list;
    unsafe.files[0].name = "../Lib.zip";
    for (const auto& [files, folder] : { std::pair { MetalinkFileList {}, target_.string() },
                                         std::pair { unsafe, target_.string() }, std::pair { list, std::string() } }) {
        DownloadJob2 refused(files, folder);
        EXPECT_EQ(refused.state(), ConnectionBase::kStateError);
        EXPECT_EQ(refused.lastError(), 113u);
        EXPECT_EQ(refused.start(), 112u);
    }
}

TEST_F(DownloadJob2Test, ThreeFilesCompleteAndTheTableOfContentsGoes)
{
    MetalinkFileList list;
    for (const char* name : { "A.zip", "B.zip", "C.zip" })
        list.files.push_back(serve(name, 3000, name[0]));
    make(list);
    ASSERT_EQ(job_->start(), 0u);
    EXPECT_EQ(job_->start(), 111u);
    ASSERT_TRUE(recorder_.waitForMessage(ConnectionBase::kMessageCompleted, 0)) << trace();
    ASSERT_TRUE(ended());
    EXPECT_EQ(job_->state(), 1);
    for (const char* name : { "A.zip", "B.zip", "C.zip" })
        EXPECT_TRUE(downloaded(name)) << name;
    const std::string last = completedPath();
    EXPECT_TRUE(last == (target_ / "A.zip").string() || last == (target_ / "B.zip").string()
                || last == (target_ / "C.zip").string())
        << last;
    EXPECT_FALSE(fs::exists(job_->tableOfContents()));
    EXPECT_FALSE(fs::exists(job_->pausedTableOfContents()));
    EXPECT_EQ(recorder_.count(ConnectionBase::kMessageCompleted), 1);
    EXPECT_EQ(recorder_.count(ConnectionBase::kMessageError), 0);
    EXPECT_TRUE(recorder_.waitForState(DownloadJob2::kStateDownloading));
    // Nothing was on disk, so each part was fetched once.
    EXPECT_EQ(server_->requests().size(), 9u);
}

TEST_F(DownloadJob2Test, APausedJobIsTakenUpByTheNextWhichFetchesOnlyTheMissingPart)
{
    MetalinkFileList list;
    // The first request for the file stalls after 100 bytes: two of its three
    // parts arrive, one hangs.
    list.files.push_back(serve("Lib.zip", 3000, 'L', "?stall=100"));
    make(list);
    ASSERT_EQ(job_->start(), 0u);
    const fs::path parts = target_ / DownloadJob2::temporaryFolderName(list.files[0]);
    ASSERT_TRUE(eventually([&] { return partFilesIn(parts) == 2; }));
    ASSERT_TRUE(fs::exists(job_->tableOfContents()));
    ASSERT_EQ(job_->pause(), 0u);
    ASSERT_TRUE(recorder_.waitForMessage(ConnectionBase::kMessagePaused, 0));
    ASSERT_TRUE(recorder_.waitForState(ConnectionBase::kStatePaused));
    EXPECT_EQ(job_->pause(), 112u);
    EXPECT_FALSE(fs::exists(job_->tableOfContents()));
    ASSERT_TRUE(fs::exists(job_->pausedTableOfContents()));
    // The paused table is a well-formed document naming the file.
    const zt::CommandResult lint = zt::runCommand("xmllint --xpath 'string(/metalink/file/@name)' '"
                                                  + job_->pausedTableOfContents() + "'");
    EXPECT_EQ(lint.exitCode, 0) << lint.output;
    EXPECT_EQ(lint.output.substr(0, lint.output.find_last_not_of(" \n") + 1), "Lib.zip");

    // The program ends: the paused table and the verified parts stay.
    job_.reset();
    EXPECT_TRUE(fs::exists(target_ / ("_qvdownload_Lib.paused.toc")));
    const std::size_t before = server_->requests().size();

    make(list);
    ASSERT_EQ(job_->start(), 0u);
    ASSERT_TRUE(recorder_.waitForMessage(ConnectionBase::kMessageCompleted, 0)) << trace();
    ASSERT_TRUE(ended());
    EXPECT_TRUE(downloaded("Lib.zip"));
    EXPECT_EQ(server_->requests().size(), before + 1) << "only the part that hung is fetched again";
    EXPECT_FALSE(fs::exists(job_->pausedTableOfContents()));
    EXPECT_FALSE(fs::exists(job_->tableOfContents()));
}

TEST_F(DownloadJob2Test, PauseAndResumeRenameTheTableAndTheFilesGoOn)
{
    MetalinkFileList list;
    // One part each, both held by the server until the pause.
    list.files.push_back(serve("Lib.zip", 3000, 'P', "?stall=100", 3000));
    list.files.push_back(serve("Other.zip", 2000, 'O', "?stall=50", 2000));
    make(list);
    ASSERT_EQ(job_->start(), 0u);
    ASSERT_TRUE(eventually([this] { return server_->requests().size() == 2; }));
    ASSERT_TRUE(recorder_.waitForState(DownloadJob2::kStateDownloading));
    ASSERT_EQ(job_->pause(), 0u);
    ASSERT_TRUE(recorder_.waitForState(ConnectionBase::kStatePaused));
    EXPECT_TRUE(fs::exists(job_->pausedTableOfContents()));
    ASSERT_EQ(job_->resume(), 0u);
    EXPECT_TRUE(fs::exists(job_->tableOfContents()));
    EXPECT_FALSE(fs::exists(job_->pausedTableOfContents()));
    ASSERT_TRUE(recorder_.waitForMessage(ConnectionBase::kMessageCompleted, 0)) << trace();
    ASSERT_TRUE(ended());
    EXPECT_TRUE(downloaded("Lib.zip"));
    EXPECT_TRUE(downloaded("Other.zip"));
    EXPECT_TRUE(progressIsBounded(5000));
}

TEST_F(DownloadJob2Test, TheSecondOfThreeFilesFailingAbortsTheOthersWithOneError)
{
    MetalinkFileList list;
    // The first and third hang until they are aborted; the second is missing
    // at the server.
    list.files.push_back(serve("A.zip", 1000, 'A', "?stall=10"));
    FileInfo missing = serve("B.zip", 1000, 'B');
    missing.url = server_->url("Gone.zip");
    for (auto& [index, part] : missing.parts)
        part.url = missing.url;
    list.files.push_back(missing);
    list.files.push_back(serve("C.zip", 1000, 'C', "?stall=10"));
    make(list);
    ASSERT_EQ(job_->start(), 0u);
    ASSERT_TRUE(ended());
    EXPECT_EQ(job_->state(), ConnectionBase::kStateError);
    ASSERT_EQ(recorder_.count(ConnectionBase::kMessageError), 1);
    EXPECT_EQ(recorder_.count(ConnectionBase::kMessageCompleted), 0);
    std::uint32_t code = 0;
    for (const auto& m : recorder_.messages())
        if (m.message == ConnectionBase::kMessageError)
            code = m.value;
    EXPECT_NE(code, 0u);
    EXPECT_EQ(job_->lastError(), code);
    // The same record alone fails with the same code: the job passes the
    // failing file's own code on.
    FileInfo alone = missing;
    FileDownload2 single(&alone, (target_ / "single").string());
    fs::create_directories(target_ / "single");
    Recorder singleRecorder;
    singleRecorder.attach(single);
    ASSERT_EQ(single.start(), 0u);
    ASSERT_TRUE(singleRecorder.waitFor([&](const auto&) { return single.state() == 14; }));
    EXPECT_EQ(single.lastError(), code);
    EXPECT_FALSE(fs::exists(target_ / "A.zip"));
    EXPECT_FALSE(fs::exists(target_ / "C.zip"));
    EXPECT_EQ(job_->cleanUpFiles(), 0u);
    EXPECT_FALSE(fs::exists(job_->tableOfContents()));
    for (const FileInfo& file : list.files)
        EXPECT_FALSE(fs::exists(target_ / DownloadJob2::temporaryFolderName(file))) << file.name;
}

TEST_F(DownloadJob2Test, AnotherJobsStateUnderTheSameNameIsRemovedFirst)
{
    MetalinkFileList older;
    older.files.push_back(serve("Lib.zip", 2000, 'X'));
    MetalinkFileList list;
    list.files.push_back(serve("Lib.zip", 3000, 'Y'));

    // What the older job left: its table of contents and a temporary folder.
    DownloadJob2 writer(older, target_.string());
    const fs::path olderFolder = target_ / DownloadJob2::temporaryFolderName(older.files[0]);
    fs::create_directories(olderFolder);
    zt::writeFile(olderFolder / "_qvdownload_0.part", "left over");
    {
        MetalinkFileList copy = older;
        QV::XML::XmlDocument document;
        ASSERT_TRUE(copy.writeXml(document));
        ASSERT_TRUE(QV::XML::saveXmlDocumentToFile(document, QV::GP::FileName(writer.tableOfContents())));
        QV::XML::releaseXmlDocument(document);
    }
    make(list);
    ASSERT_EQ(job_->start(), 0u);
    ASSERT_TRUE(recorder_.waitForMessage(ConnectionBase::kMessageCompleted, 0)) << trace();
    ASSERT_TRUE(ended());
    EXPECT_FALSE(fs::exists(olderFolder));
    EXPECT_TRUE(downloaded("Lib.zip"));
    EXPECT_FALSE(fs::exists(job_->tableOfContents()));

    // A table that cannot be read is dropped and the job starts afresh.
    fs::remove(target_ / "Lib.zip");
    zt::writeFile(job_->tableOfContents(), "<metalink><file");
    make(list);
    ASSERT_EQ(job_->start(), 0u);
    ASSERT_TRUE(recorder_.waitForMessage(ConnectionBase::kMessageCompleted, 0)) << trace();
    ASSERT_TRUE(ended());
    EXPECT_TRUE(downloaded("Lib.zip"));
    EXPECT_FALSE(fs::exists(job_->tableOfContents()));
}

TEST_F(DownloadJob2Test, TheRateIsTakenOverTheWindow)
{
    MetalinkFileList list;
    FileInfo file = serve("Lib.zip", 1000, 'R');
    file.size = 1500000;
    file.parts.clear();
    file.checkParts();
    list.files.push_back(file);
    std::uint64_t clock = 0;
    DownloadJob2 job(list, target_.string(), DiskQuery {}, [&clock] { return clock; });
    ASSERT_EQ(job.state(), 1);
    std::uint64_t rate = 1;
    std::uint64_t left = 1;
    job.updateRate(0, rate, left);
    EXPECT_EQ(rate, 0u);
    EXPECT_EQ(left, 0u);
    clock = 1000;
    job.updateRate(500000, rate, left);
    EXPECT_EQ(rate, 500000u);
    EXPECT_EQ(left, 2u);
    // Within 9 ms of the last sample the rate stands; the time left follows
    // the bytes.
    clock = 1005;
    job.updateRate(1000000, rate, left);
    EXPECT_EQ(rate, 500000u);
    EXPECT_EQ(left, 1u);
    // The window holds 200 samples: once the first has dropped out, the
    // rate is that of the samples held.
    for (int i = 1; i <= 200; ++i) {
        clock = 1000 + 10 * std::uint64_t(i);
        job.updateRate(500000 + 1000 * std::uint64_t(i), rate, left);
    }
    EXPECT_EQ(rate, 100000u);
}

TEST_F(DownloadJob2Test, TheManagersJobsDownload)
{
    MetalinkFileList list;
    list.files.push_back(serve("Lib.zip", 2500, 'M'));
    DownloadManager2 manager;
    ASSERT_EQ(manager.init(), 0u);
    ASSERT_EQ(manager.setDownloadDir(target_.string()), 0u);
    std::mutex mutex;
    std::vector<std::pair<ConnectionBase::eMessage, std::uint32_t>> messages;
    std::string path;
    std::condition_variable changed;
    std::uint32_t id = 0;
    ASSERT_EQ(manager.addDownload(list,
                                  [&](ConnectionBase::eMessage message, std::uint32_t code,
                                      const ConnectionBase::Payload& payload) {
                                      std::lock_guard<std::mutex> lock(mutex);
                                      messages.emplace_back(message, code);
                                      if (const auto* data
                                          = dynamic_cast<const QV::PA::MsgDownloadCompletedData*>(payload.get()))
                                          path = data->path.fullPath();
                                      changed.notify_all();
                                  },
                                  id),
              0u);
    EXPECT_EQ(id, 1u);
    ASSERT_EQ(manager.startDownload(id), 0u);
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, kWaitBound, [&] {
            for (const auto& [message, code] : messages)
                if (message == ConnectionBase::kMessageStateChanged && code == 1)
                    return true;
            return false;
        }));
        EXPECT_EQ(path, (target_ / "Lib.zip").string());
    }
    EXPECT_TRUE(downloaded("Lib.zip"));
    EXPECT_EQ(manager.tableOf(id), 4);
    EXPECT_EQ(manager.slotsInUse(), 0u);
    manager.deInit();
}

} // namespace
