// The HTTP client's body throughput over loopback: a 64 MiB body framed by
// Content-Length or chunked, plain and over TLS, from the tests' scripted
// server (python3). Reported as bytes per second of body delivered to the
// data sink.

#include "services/engine/network_settings.h"
#include "services/net/http_client2.h"
#include "services/net/network.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <signal.h>
#include <string>

namespace {

// Times whole downloads of one 64 MiB body (67,108,864 bytes) through the HTTP client, in four
// mixes of framing and encryption. Each run first starts a child process that learns from a script
// file what to send, and asks for nothing until that process has reported its port. The client
// answers through callbacks: the data sink counts bytes and the listener raises a flag, while the
// timed loop sleeps on a condition variable until the flag is up. The loop then compares the count
// with the body's size, so a short transfer is reported as an error and not as a fast one.
constexpr std::size_t kBody = 64u << 20;

// Owns a temporary folder and the child process that serves from it. A failed start throws
// nothing: port() stays 0, and the caller has to test for that.
class Server {
public:
    Server(bool tls, bool chunked)
    {
        char pattern[] = "/tmp/bench_http.XXXXXX";
        folder_ = ::mkdtemp(pattern);
        if (tls) {
            const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost"
                                        " -addext subjectAltName=DNS:localhost -keyout " +
                                        folder_ + "/key.pem -out " + folder_ + "/cert.pem 2>/dev/null";
            if (std::system(command.c_str()) != 0)
                return;
        }
        // The doubled backslashes put the two characters \r and \n into the script as JSON
        // escapes; raw line ends would not be valid inside a JSON string.
        const std::string head = std::string("HTTP/1.1 200 OK\\r\\n") +
                                 (chunked ? "Transfer-Encoding: chunked" : "Content-Length: " + std::to_string(kBody)) +
                                 "\\r\\n\\r\\n";
        // The stream is a temporary, so the script is flushed and closed at the end of this
        // statement, before the server starts.
        std::ofstream(folder_ + "/script.json")
            << "[[" << (tls ? "[\"tls\"]," : "") << "[\"read_head\"],[\"send\",\"" << head << "\"],[\"body\"," << kBody
            << ",\"" << (chunked ? "chunked" : "length") << "\"],[\"hold\"]]]";
        const std::string command = std::string("exec python3 '") + ZANTREL_SOURCE_DIR +
                                    "/services/net/tests/data/script_server.py' '" + folder_ + "' 2>/dev/null";
        // The read blocks until the server has printed its port and process id. With exec the
        // shell is replaced by python3.
        pipe_ = ::popen(command.c_str(), "r");
        if (pipe_ == nullptr || std::fscanf(pipe_, "%d %d", &port_, &pid_) != 2)
            port_ = 0;
    }
    ~Server()
    {
        // The signal goes out before pclose, which waits for the child to end. A pid of 0 must be
        // kept from kill, as it would address this whole process group.
        if (pid_ > 0)
            ::kill(pid_, SIGTERM);
        if (pipe_ != nullptr)
            ::pclose(pipe_);
        std::filesystem::remove_all(folder_);
    }
    int port() const { return port_; }
    std::string certificate() const { return folder_ + "/cert.pem"; }

private:
    std::string folder_;
    FILE* pipe_ = nullptr;
    int pid_ = 0;
    int port_ = 0;
};

void download(benchmark::State& state, bool tls, bool chunked)
{
    QV::Pelvar::Network::instance().start(4);
    Server server(tls, chunked);
    if (server.port() == 0) {
        state.SkipWithError("the loopback server did not start");
        return;
    }
    if (tls)
        QV::Pelvar::Network::instance().setCaFile(server.certificate());
    QV::Pelvar::HTTPClient2 client;
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    std::uint64_t received = 0;
    boost::signals2::scoped_connection listening;
    // An error ends the wait as a completion does; otherwise a failed transfer would leave the
    // loop asleep.
    client.connectListener(
        [&](QV::Pelvar::ConnectionBase::eMessage message, std::uint32_t, const auto&) {
            if (message == QV::Pelvar::ConnectionBase::kMessageCompleted ||
                message == QV::Pelvar::ConnectionBase::kMessageError) {
                std::lock_guard<std::mutex> lock(mutex);
                done = true;
                changed.notify_all();
            }
        },
        listening);
    client.dataSink = [&](const std::uint8_t*, std::size_t size) {
        received += size;
        return true;
    };
    // The TLS address uses the name localhost because the certificate is issued for that name and
    // not for 127.0.0.1.
    const std::string url =
        std::string(tls ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(server.port()) + "/big";
    for (auto _ : state) {
        client.reset();
        received = 0;
        // Cleared before the request starts. If the body completes before the wait below, the
        // predicate finds the flag already up and returns at once.
        done = false;
        if (client.getFile(url, 0, 0) != 0) {
            state.SkipWithError("the request did not start");
            break;
        }
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return done; });
        if (received != kBody) {
            state.SkipWithError("the body did not arrive whole");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBody));
    // The early breaks pass here too, so the setting is cleared before the server's folder is
    // removed with the certificate in it.
    QV::Pelvar::Network::instance().setCaFile("");
}

void BM_HttpPlainLength(benchmark::State& state) { download(state, false, false); }
void BM_HttpPlainChunked(benchmark::State& state) { download(state, false, true); }
void BM_HttpTlsLength(benchmark::State& state) { download(state, true, false); }
void BM_HttpTlsChunked(benchmark::State& state) { download(state, true, true); }

// Wall time is measured because this thread mostly sleeps, and its CPU time would make the rate
// far too high. Three iterations move 192 MiB.
BENCHMARK(BM_HttpPlainLength)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_HttpPlainChunked)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_HttpTlsLength)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_HttpTlsChunked)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
