// A download job's throughput over loopback: one 256 MiB file in 4 MiB parts
// from the download tests' range server (python3), with and without part
// digests (the whole-file digest is always checked), through fetch, assembly
// and verification. Reported as bytes per second of the file.

#include "bench_work_folder.h"
#include "services/download/download_job2.h"
#include "services/net/network.h"
#include "varave/gp/digest.h"
#include "varave/qvxml/init_xml.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <signal.h>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace QV::Pelvar;

// Serves a generated file from a child process and times complete download jobs against it. The
// server and its content are created on first use and shared by both benchmark cases, and the file
// list with its digests is built before timing starts. Each iteration then empties the target
// folder, runs one job and sleeps until the job's listener reports an end.
constexpr std::size_t kFileSize = 256u << 20;
constexpr std::size_t kPartSize = 4u << 20;

struct Served {
    fs::path folder;
    std::string content;
    int port = 0;
    int pid = 0;
    FILE* pipe = nullptr;

    Served()
    {
        folder = bench::workFolder() / "server";
        fs::create_directories(folder / "files");
        content.resize(kFileSize);
        // The fixed seed gives the same content on every run.
        std::mt19937_64 random(7);
        for (std::size_t i = 0; i + 8 <= content.size(); i += 8) {
            const std::uint64_t v = random();
            std::memcpy(content.data() + i, &v, 8);
        }
        bench::writeWorkFile("server/files/Lib.zip", content);
        // The exec lets python3 replace the shell that popen starts, leaving no shell in between.
        const std::string command = std::string("exec python3 '") + ZANTREL_SOURCE_DIR
            + "/services/download/tests/data/range_server.py' '" + folder.string() + "' 2>/dev/null";
        pipe = ::popen(command.c_str(), "r");
        // Blocks until the server prints its port and process id. If either is missing, port 0
        // tells the benchmark to skip.
        if (pipe == nullptr || std::fscanf(pipe, "%d %d", &port, &pid) != 2)
            port = 0;
    }
    ~Served()
    {
        // The signal comes first because pclose waits for the child to exit. A pid of 0 must not
        // reach kill, where it would address the whole process group.
        if (pid > 0)
            ::kill(pid, SIGTERM);
        if (pipe != nullptr)
            ::pclose(pipe);
    }
};

Served& served()
{
    static Served s;
    return s;
}

MetalinkFileList listOf(bool partDigests)
{
    const Served& s = served();
    FileInfo file;
    file.name = "Lib.zip";
    file.url = "http://127.0.0.1:" + std::to_string(s.port) + "/Lib.zip";
    file.size = kFileSize;
    file.digestType = kMetalinkHashMD5;
    file.digest = QV::GP::digestHexOfString(s.content, QV::GP::kDigestMD5);
    // The file size is an exact multiple of the part size, so there are 64 full parts, the last
    // with index 63, and no short one at the end.
    for (std::size_t offset = 0, index = 0; offset < kFileSize; offset += kPartSize, ++index) {
        PartInfo part = PartInfo::make(static_cast<int32_t>(index), file.url, offset, kPartSize);
        if (partDigests) {
            part.digestType = kMetalinkHashMD5;
            part.digest = QV::GP::digestHexOfString(s.content.substr(offset, kPartSize), QV::GP::kDigestMD5);
        }
        file.parts.emplace(static_cast<int32_t>(index), part);
    }
    file.checkParts();
    MetalinkFileList list;
    list.files.push_back(file);
    return list;
}

void BM_DownloadJob(benchmark::State& state)
{
    if (served().port == 0) {
        state.SkipWithError("the range server did not start (python3)");
        return;
    }
    // The program starts the XML library before any job writes its table.
    if (!QV::XML::isXmlSubsystemStarted())
        QV::XML::initXmlSubsystem(QV::XML::kXmlInterfaceVersion, QV::XML::kXmlBuildWord);
    Network::instance().start(4);
    const MetalinkFileList list = listOf(state.range(0) != 0);
    // A sibling of the server's folder, so clearing it leaves the served file alone.
    const fs::path target = bench::workFolder() / "downloads";
    for (auto _ : state) {
        fs::remove_all(target);
        fs::create_directories(target);
        DownloadJob2 job(list, target.string());
        std::mutex mutex;
        std::condition_variable changed;
        bool ended = false;
        // Declared after the mutex, condition and flag that the listener captures, so it
        // disconnects before they are destroyed.
        boost::signals2::scoped_connection connection;
        job.connectListener(
            [&](ConnectionBase::eMessage message, std::uint32_t code, const ConnectionBase::Payload&) {
                // Either code ends the wait; the check after it accepts state 1 alone.
                if (message == ConnectionBase::kMessageStateChanged && (code == 1 || code == 14)) {
                    std::lock_guard<std::mutex> lock(mutex);
                    ended = true;
                    changed.notify_all();
                }
            },
            connection);
        if (job.start() != 0) {
            state.SkipWithError("the job did not start");
            return;
        }
        // Locked only after start() has returned, as the listener takes the same mutex. The
        // predicate covers a job that ended before the wait began.
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return ended; });
        if (job.state() != 1 || fs::file_size(target / "Lib.zip") != kFileSize) {
            state.SkipWithError("the download failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
    state.SetLabel(state.range(0) ? "part digests" : "whole digest only");
}

// Wall time is used because this thread mostly sleeps while the job runs, which CPU time would
// miss.
BENCHMARK(BM_DownloadJob)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
