/*
 * Gives the network tests a scripted peer and ways to observe the code under test. The step
 * helpers return JSON fragments, which ScriptServer joins into a script file for a Python child
 * process; the child reports its port on a pipe and leaves what it reads in files that request()
 * waits for. Recorder collects a connection's messages under a lock, so a test can wait for one
 * that another thread emits. LogCapture and ManualClock change process-wide objects for their own
 * lifetime, so at most one of each should exist at a time.
 */
#pragma once
// What the network tests share: the scripted loopback server of
// tests/data/script_server.py, a recorder of connection messages, a test
// certificate made by openssl, the service log read back, and a clock the
// tests move by hand.

#include "services/net/connection_base.h"
#include "services/net/network.h"
#include "services/support/service_log.h"
#include "services/support/text_scrambling.h"
#include "testsupport/test_support.h"
#include "varave/gp/file_type.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <signal.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace net_test {

using Clock = std::chrono::steady_clock;
// The bound of every wait for a state: generous, as CI machines are loaded.
inline constexpr std::chrono::seconds kWaitBound {60};

inline std::string jsonText(const std::string& text)
{
    std::string out = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            // Six characters and the terminating zero need seven bytes.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Script steps (see script_server.py).
inline std::string readHead() { return "[\"read_head\"]"; }
inline std::string readBytes(std::size_t n) { return "[\"read\"," + std::to_string(n) + "]"; }
// The result is finished JSON: send("ok") gives ["send","ok"]. It must not be escaped again when
// the steps are joined.
inline std::string send(const std::string& text) { return "[\"send\"," + jsonText(text) + "]"; }
inline std::string sendEach(const std::string& text) { return "[\"send_each\"," + jsonText(text) + "]"; }
// Only the number of bytes and the framing go into the script, so a large body does not make the
// script large.
inline std::string body(std::size_t n, const std::string& framing)
{
    return "[\"body\"," + std::to_string(n) + "," + jsonText(framing) + "]";
}
inline std::string tls() { return "[\"tls\"]"; }
inline std::string hold() { return "[\"hold\"]"; }
inline std::string close() { return "[\"close\"]"; }

using Connection = std::vector<std::string>;

// Makes a self-signed certificate for "localhost" (no address entry) into
// the folder, as cert.pem and key.pem.
inline bool makeCertificate(const std::filesystem::path& folder)
{
    // The key is written without a passphrase, so loading it needs no prompt. The quotes keep
    // paths with spaces in one piece.
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost"
                                " -addext subjectAltName=DNS:localhost -keyout '" +
                                (folder / "key.pem").string() + "' -out '" + (folder / "cert.pem").string() +
                                "' 2>/dev/null";
    return zt::runCommand(command).exitCode == 0 && std::filesystem::exists(folder / "cert.pem");
}

class ScriptServer {
public:
    // One script per accepted connection; the last serves later ones too.
    explicit ScriptServer(const std::vector<Connection>& connections, const std::string& address = "127.0.0.1",
                          bool withCertificate = false)
    {
        // The certificate has to be in the folder before the server starts. EXPECT is used because
        // the ASSERT macros return from the function, which a constructor does not allow.
        if (withCertificate) {
            EXPECT_TRUE(makeCertificate(dir_.path()));
        }
        std::string json = "[";
        // Builds a list of connections, each a list of steps: one connection with readHead() and
        // hold() becomes [[["read_head"],["hold"]]].
        for (std::size_t i = 0; i < connections.size(); ++i) {
            json += i ? ",[" : "[";
            for (std::size_t j = 0; j < connections[i].size(); ++j)
                json += (j ? "," : "") + connections[i][j];
            json += "]";
        }
        json += "]";
        zt::writeFile(dir_ / "script.json", json);
        // With exec the Python process takes the place of the shell, so pclose() waits for the
        // server itself.
        const std::string command = "exec python3 '" +
                                    (zt::sourceDir() / "services/net/tests/data/script_server.py").string() +
                                    "' '" + dir_.path().string() + "' '" + address + "' 2>/dev/null";
        pipe_ = ::popen(command.c_str(), "r");
        // Blocks until the child has printed both numbers, so the port is known once the
        // constructor returns. A child that dies early closes the pipe, the count falls short of 2
        // and the test fails.
        if (pipe_ == nullptr || std::fscanf(pipe_, "%d %d", &port_, &pid_) != 2)
            ADD_FAILURE() << "the script server did not start";
    }
    ~ScriptServer()
    {
        // The signal must come before pclose(), which waits for the child to exit and could hang
        // on a server still holding a connection. The check matters because kill() with pid 0
        // would signal the whole process group.
        if (pid_ > 0)
            ::kill(pid_, SIGTERM);
        if (pipe_ != nullptr)
            ::pclose(pipe_);
    }
    ScriptServer(const ScriptServer&) = delete;
    ScriptServer& operator=(const ScriptServer&) = delete;

    int port() const { return port_; }
    std::string portText() const { return std::to_string(port_); }
    std::filesystem::path certificate() const { return dir_ / "cert.pem"; }

    // The n-th read of the connection, once the server has stored it.
    std::string request(int connection, int n = 0) const
    {
        // Both numbers count from 0: request(0, 1) waits for request_0_1.bin, the second read on
        // the first connection.
        const auto file = dir_ / ("request_" + std::to_string(connection) + "_" + std::to_string(n) + ".bin");
        const auto until = Clock::now() + kWaitBound;
        while (!std::filesystem::exists(file) && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // After the time limit a marker text is returned instead of a failure, so the caller's
        // comparison fails and shows it.
        return std::filesystem::exists(file) ? zt::readTextFile(file) : std::string("<no request>");
    }

private:
    zt::TempDir dir_;
    FILE* pipe_ = nullptr;
    int pid_ = 0;
    int port_ = 0;
};

// The messages of one connection object, in order.
class Recorder {
public:
    struct Message {
        QV::Pelvar::ConnectionBase::eMessage message;
        std::uint32_t value;
        std::shared_ptr<QV::PA::MessageData> payload;
    };

    void attach(QV::Pelvar::ConnectionBase& connection)
    {
        connection.connectListener(
            [this](QV::Pelvar::ConnectionBase::eMessage message, std::uint32_t value,
                   const std::shared_ptr<QV::PA::MessageData>& payload) {
                // The hook is copied under the lock but called after its release. It may then use
                // messages() or setHook() itself; with the lock held, that would deadlock.
                std::function<void(const Message&)> hook;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    messages_.push_back({message, value, payload});
                    hook = hook_;
                }
                // Waiting threads are woken before the hook runs, so a test may go on while the
                // hook is still busy.
                changed_.notify_all();
                if (hook)
                    hook({message, value, payload});
            },
            connection_);
    }
    // Runs on the emitting thread after each message is recorded.
    void setHook(std::function<void(const Message&)> hook)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        hook_ = std::move(hook);
    }

    std::vector<Message> messages() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.clear();
    }
    // The condition runs with the mutex held, so it must look only at the list it is given and not
    // call other methods of this object. Messages recorded earlier count too, so waiting after the
    // event works. False means the time limit passed.
    bool waitFor(const std::function<bool(const std::vector<Message>&)>& done) const
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kWaitBound, [&] { return done(messages_); });
    }
    bool waitForMessage(QV::Pelvar::ConnectionBase::eMessage message, std::uint32_t value) const
    {
        // Searches the whole history. To wait for a second occurrence of the same state, call
        // clear() before causing it.
        return waitFor([&](const std::vector<Message>& all) {
            for (const auto& m : all)
                if (m.message == message && m.value == value)
                    return true;
            return false;
        });
    }
    bool waitForState(std::uint32_t state) const
    {
        return waitForMessage(QV::Pelvar::ConnectionBase::kMessageStateChanged, state);
    }
    // A negative value matches any. The parameter is 64 bits wide so that -1 cannot collide with a
    // 32-bit message value.
    int count(QV::Pelvar::ConnectionBase::eMessage message, std::int64_t value = -1) const
    {
        int n = 0;
        for (const auto& m : messages())
            if (m.message == message && (value < 0 || m.value == value))
                ++n;
        return n;
    }
    // The entries of the first error's stack.
    std::vector<QV::PA::ErrorStack::Entry> errorStack() const
    {
        // Error messages with another payload, or without a stack, are passed over. If none has a
        // stack the result is empty.
        for (const auto& m : messages())
            if (m.message == QV::Pelvar::ConnectionBase::kMessageError)
                if (const auto* error = dynamic_cast<const QV::PA::MsgErrorData*>(m.payload.get()))
                    if (error->errors)
                        return error->errors->entries();
        return {};
    }
    // "m:v" for every message, for failure output.
    std::string trace() const
    {
        std::ostringstream out;
        for (const auto& m : messages())
            out << m.message << ":" << m.value << " ";
        return out.str();
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Message> messages_;
    std::function<void(const Message&)> hook_;
    // Declared last and so destroyed first: the listener is disconnected before the mutex and the
    // list it uses go away.
    boost::signals2::scoped_connection connection_;
};

// The service log of one test, read back in clear text.
class LogCapture {
public:
    explicit LogCapture(int level = 8)
    {
        QV::GP::registerPredefinedFileTypes();
        // The log is one object for the process and may still be open from an earlier user.
        QV::Pelvar::ServiceLog::instance().close();
        path_ = dir_ / QV::Pelvar::ServiceLog::kFileName;
        // The header text ends in an empty line, which is how lines() finds where the entries
        // begin.
        EXPECT_TRUE(QV::Pelvar::ServiceLog::instance().open(QV::GP::FileName(path_.string()), level, "Test\n\n"));
    }
    ~LogCapture() { QV::Pelvar::ServiceLog::instance().close(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        std::ifstream in(path_);
        std::string line;
        bool header = true;
        while (std::getline(in, line)) {
            // The header is in clear text and is skipped up to its first empty line. After that
            // each line is decoded on its own, and empty ones are dropped.
            if (header) {
                if (line.empty())
                    header = false;
                continue;
            }
            if (!line.empty())
                out.push_back(QV::Pelvar::scrambleText(line, QV::Pelvar::ServiceLog::kDefaultKey, true));
        }
        return out;
    }
    // Counts lines, not occurrences, and reads the file anew on each call, so it sees what has
    // been written by then.
    int countContaining(const std::string& text) const
    {
        int n = 0;
        for (const auto& line : lines())
            if (line.find(text) != std::string::npos)
                ++n;
        return n;
    }

private:
    zt::TempDir dir_;
    std::filesystem::path path_;
};

// A clock the test moves; installed into the connection service for its
// lifetime, with the trust anchor file given (empty: none).
class ManualClock {
public:
    ManualClock()
    {
        // The function keeps a pointer to this object, hence the removal in the destructor and the
        // ban on copies. Time stands still between calls of advance(): 1500 ms and then 500 ms
        // give the start plus 2000 ms.
        QV::Pelvar::Network::instance().setClock([this] { return start_ + std::chrono::milliseconds(offset_.load()); });
    }
    ~ManualClock() { QV::Pelvar::Network::instance().setClock(nullptr); }
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;
    void advance(std::chrono::milliseconds by) { offset_ += by.count(); }

private:
    Clock::time_point start_ = Clock::now();
    // Atomic, so that the clock can be read on one thread while the test advances it on another.
    std::atomic<std::int64_t> offset_ {0};
};

// Starts the process-wide connection service for the tests of a suite.
inline void startNetwork()
{
    // Called from SetUp, so it runs again before each test of such a fixture, on the same
    // instance.
    QV::Pelvar::Network::instance().start(4);
}

} // namespace net_test
