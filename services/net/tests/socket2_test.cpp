// The asynchronous socket against scripted loopback servers: connecting
// over every address, sending in pieces, receiving with capacity and wanted
// count, TLS with certificate and host-name checks, aborts, resets, time-outs
// and teardown with work outstanding.

#include "services/net/socket2.h"

#include "net_test_support.h"

#include <gtest/gtest.h>

#include <future>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace QV::Pelvar;
using namespace net_test;

namespace {

std::vector<std::uint8_t> bytesOf(const std::string& text)
{
    return {text.begin(), text.end()};
}

// A port on 127.0.0.1 where nothing listens.
std::string closedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return std::to_string(ntohs(address.sin_port));
}

class Socket2Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        startNetwork();
        socket = std::make_unique<Socket2>();
        recorder.attach(*socket);
    }
    void TearDown() override
    {
        socket.reset();
        Network::instance().setCaFile("");
    }
    void connectTo(const ScriptServer& server, bool tls = false, const std::string& host = "127.0.0.1")
    {
        ASSERT_EQ(socket->connect(host, server.portText(), tls), 0u);
        ASSERT_TRUE(recorder.waitFor([](const auto& all) {
            for (const auto& m : all)
                if ((m.message == 0 && m.value == 7) || m.message == 7)
                    return true;
            return false;
        }));
        ASSERT_EQ(socket->state(), 7) << recorder.trace();
    }

    // The step may arm its deadline just after the state it announces:
    // the clock moves on by `step` until the error comes.
    bool passTimeUntilError(ManualClock& clock, std::chrono::milliseconds step)
    {
        const auto until = std::chrono::steady_clock::now() + kWaitBound;
        while (std::chrono::steady_clock::now() < until) {
            clock.advance(step);
            if (recorder.count(ConnectionBase::kMessageStateChanged, 14) > 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        return false;
    }

    std::unique_ptr<Socket2> socket;
    Recorder recorder;
};

TEST_F(Socket2Test, EveryAddressIsTriedOnceUntilOneAccepts)
{
    addrinfo hints {};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    std::vector<std::string> addresses;
    if (::getaddrinfo("localhost", "80", &hints, &found) == 0) {
        for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
            char text[NI_MAXHOST];
            if (::getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0)
                addresses.push_back(text);
        }
        ::freeaddrinfo(found);
    }
    if (addresses.size() < 2)
        GTEST_SKIP() << "\"localhost\" resolves to one address here; the walk over several needs two";
    // Only the last address listens.
    ScriptServer server({{hold()}}, addresses.back());
    LogCapture log;
    ASSERT_EQ(socket->connect("localhost", server.portText(), false), 0u);
    ASSERT_TRUE(recorder.waitForState(7)) << recorder.trace();
    EXPECT_EQ(recorder.count(ConnectionBase::kMessageStateChanged, 5), 1);
    EXPECT_EQ(log.countContaining("Connect error: "), static_cast<int>(addresses.size()) - 1);
}

TEST_F(Socket2Test, AllRefusedIsErrorOneHundredTwoWithoutText)
{
    LogCapture log;
    ASSERT_EQ(socket->connect("127.0.0.1", closedPort(), false), 0u);
    ASSERT_TRUE(recorder.waitForState(14)) << recorder.trace();
    EXPECT_EQ(socket->lastError(), 102u);
    ASSERT_EQ(recorder.errorStack().size(), 1u);
    EXPECT_EQ(recorder.errorStack()[0].text, "");
    EXPECT_EQ(log.countContaining("ERROR: Connect error: "), 1);
    EXPECT_EQ(recorder.trace(), "0:4 0:5 7:102 0:14 ");

    // 14 stays until reset; then it connects again.
    EXPECT_EQ(socket->connect("127.0.0.1", closedPort(), false), 111u);
    socket->reset();
    EXPECT_EQ(socket->state(), 1);
    EXPECT_EQ(socket->lastError(), 0u);
    ScriptServer server({{hold()}});
    recorder.clear();
    connectTo(server);
}

TEST_F(Socket2Test, ReceiveEndsAtTheFirstReadOrAtTheTarget)
{
    ScriptServer server({{send("0123456789"), hold()}, {send(std::string(300, 'x')), hold()}});
    connectTo(server);
    std::vector<std::uint8_t> buffer(100);
    recorder.clear();
    ASSERT_EQ(socket->receive(buffer.data(), 100, 0), 0u);
    ASSERT_TRUE(recorder.waitFor([](const auto& all) { return all.size() == 3; })) << recorder.trace();
    const auto messages = recorder.messages();
    ASSERT_EQ(messages[1].message, ConnectionBase::kMessageCompleted);
    const std::uint32_t got = messages[1].value;
    EXPECT_TRUE(got >= 1 && got <= 10) << got;
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + got), std::string("0123456789").substr(0, got));
    EXPECT_EQ(recorder.trace(), "0:9 2:" + std::to_string(got) + " 0:7 ");

    socket->reset();
    recorder.clear();
    connectTo(server);
    recorder.clear();
    ASSERT_EQ(socket->receive(buffer.data(), 100, 500), 0u);
    ASSERT_TRUE(recorder.waitForMessage(ConnectionBase::kMessageCompleted, 100)) << recorder.trace();
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string(100, 'x'));
}

TEST_F(Socket2Test, ALargeSendGoesOutWholeWithOneSentMessage)
{
    ScriptServer server({{readBytes(5000), hold()}});
    connectTo(server);
    std::string data;
    for (int i = 0; i < 5000; ++i)
        data += static_cast<char>('a' + i % 26);
    const auto bytes = bytesOf(data);
    recorder.clear();
    ASSERT_EQ(socket->send(bytes.data(), bytes.size()), 0u);
    ASSERT_TRUE(recorder.waitForState(7)) << recorder.trace();
    EXPECT_EQ(recorder.trace(), "0:8 1:0 0:7 ");
    EXPECT_EQ(server.request(0), data);
}

TEST_F(Socket2Test, CallsInTheWrongState)
{
    const std::uint8_t byte = 0;
    EXPECT_EQ(socket->send(&byte, 1), 110u) << "idle";
    EXPECT_EQ(socket->send(nullptr, 1), 113u);
    EXPECT_EQ(socket->receive(nullptr, 1, 0), 113u);
    EXPECT_EQ(socket->abort(false), 112u) << "nothing to abort";
    EXPECT_TRUE(recorder.messages().empty());

    // Held at the connecting state by the listener: sending is refused.
    ScriptServer server({{hold()}});
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    recorder.setHook([released](const Recorder::Message& m) {
        if (m.message == 0 && m.value == 5)
            released.wait();
    });
    ASSERT_EQ(socket->connect("127.0.0.1", server.portText(), false), 0u);
    const std::int32_t early = socket->state();
    EXPECT_TRUE(early == 4 || early == 5);
    EXPECT_EQ(socket->send(&byte, 1), 111u);
    release.set_value();
    ASSERT_TRUE(recorder.waitForState(7));

    // TLS cannot switch while a receive is pending.
    std::vector<std::uint8_t> buffer(16);
    ASSERT_EQ(socket->receive(buffer.data(), buffer.size(), 0), 0u);
    EXPECT_EQ(socket->setTls(true, "localhost"), 111u);
    EXPECT_EQ(socket->receive(buffer.data(), buffer.size(), 0), 111u);
}

TEST_F(Socket2Test, AnAbortWhileConnectingIsAnnouncedThenIdle)
{
    ScriptServer server({{hold()}});
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    recorder.setHook([released](const Recorder::Message& m) {
        if (m.message == 0 && m.value == 5)
            released.wait();
    });
    ASSERT_EQ(socket->connect("127.0.0.1", server.portText(), false), 0u);
    ASSERT_TRUE(recorder.waitForState(5));
    EXPECT_EQ(socket->abort(false), 0u);
    release.set_value();
    ASSERT_TRUE(recorder.waitForState(1)) << recorder.trace();
    EXPECT_EQ(recorder.trace(), "0:4 0:5 6:0 0:1 ");
    EXPECT_EQ(socket->state(), 1);
}

TEST_F(Socket2Test, AWaitingAbortIsSilent)
{
    ScriptServer server({{hold()}});
    connectTo(server);
    std::vector<std::uint8_t> buffer(64);
    ASSERT_EQ(socket->receive(buffer.data(), buffer.size(), 0), 0u);
    ASSERT_TRUE(recorder.waitForState(9));
    recorder.clear();
    EXPECT_EQ(socket->abort(true), 0u);
    EXPECT_EQ(socket->state(), 1);
    EXPECT_EQ(socket->pendingOperations(), 0u);
    EXPECT_TRUE(recorder.messages().empty()) << recorder.trace();
}

TEST_F(Socket2Test, APeerThatStallsTimesOut)
{
    ManualClock clock;
    ScriptServer server({{hold()}});
    connectTo(server);
    std::vector<std::uint8_t> buffer(64);
    ASSERT_EQ(socket->receive(buffer.data(), buffer.size(), 0), 0u);
    ASSERT_TRUE(recorder.waitForState(9));
    ASSERT_TRUE(passTimeUntilError(clock, std::chrono::seconds(61))) << recorder.trace();
    EXPECT_EQ(socket->lastError(), 104u);
    ASSERT_FALSE(recorder.errorStack().empty());
    EXPECT_EQ(recorder.errorStack().back().text, "Receive error: timed out");
    EXPECT_EQ(socket->connect("127.0.0.1", server.portText(), false), 111u) << "14 until reset";
}

TEST_F(Socket2Test, AHandshakeThatStallsTimesOut)
{
    ManualClock clock;
    ScriptServer server({{hold()}});
    ASSERT_EQ(socket->connect("127.0.0.1", server.portText(), true), 0u);
    ASSERT_TRUE(recorder.waitForState(6));
    ASSERT_TRUE(passTimeUntilError(clock, std::chrono::seconds(31))) << recorder.trace();
    EXPECT_EQ(socket->lastError(), 104u);
    EXPECT_EQ(recorder.errorStack().back().text, "Connect error: timed out");
}

class Socket2TlsTest : public Socket2Test {
protected:
    // The request the server answers over TLS.
    void exchange()
    {
        const auto request = bytesOf("ping\r\n\r\n");
        recorder.clear();
        ASSERT_EQ(socket->send(request.data(), request.size()), 0u);
        ASSERT_TRUE(recorder.waitForState(7));
        std::vector<std::uint8_t> buffer(4);
        recorder.clear();
        ASSERT_EQ(socket->receive(buffer.data(), 4, 4), 0u);
        ASSERT_TRUE(recorder.waitForMessage(ConnectionBase::kMessageCompleted, 4)) << recorder.trace();
        EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "pong");
    }
};

TEST_F(Socket2TlsTest, ATrustedCertificateForTheHostConnects)
{
    ScriptServer server({{tls(), readHead(), send("pong"), hold()}}, "127.0.0.1", true);
    Network::instance().setCaFile(server.certificate().string());
    socket = std::make_unique<Socket2>();
    recorder.attach(*socket);
    connectTo(server, true, "localhost");
    EXPECT_EQ(recorder.count(ConnectionBase::kMessageStateChanged, 6), 1);
    exchange();
    EXPECT_EQ(server.request(0), "ping\r\n\r\n");
}

TEST_F(Socket2TlsTest, AnUntrustedCertificateOrAnotherNameFailsTheHandshake)
{
    ScriptServer server({{tls(), hold()}}, "127.0.0.1", true);
    ASSERT_EQ(socket->connect("localhost", server.portText(), true), 0u);
    ASSERT_TRUE(recorder.waitForState(14)) << recorder.trace();
    EXPECT_EQ(socket->lastError(), 102u);
    EXPECT_EQ(recorder.errorStack().back().text.rfind("VIZ error: ", 0), 0u) << recorder.errorStack().back().text;

    // Trusted, but the certificate names "localhost", not the address.
    Network::instance().setCaFile(server.certificate().string());
    socket = std::make_unique<Socket2>();
    recorder.clear();
    recorder.attach(*socket);
    ASSERT_EQ(socket->connect("127.0.0.1", server.portText(), true), 0u);
    ASSERT_TRUE(recorder.waitForState(14)) << recorder.trace();
    EXPECT_EQ(socket->lastError(), 102u);
}

TEST_F(Socket2TlsTest, TlsSwitchedOnOverAnOpenConnection)
{
    // The tunnel case: plain first, then TLS with the origin's name.
    ScriptServer server({{readHead(), send("ok\r\n\r\n"), tls(), readHead(), send("pong"), hold()}}, "127.0.0.1",
                        true);
    Network::instance().setCaFile(server.certificate().string());
    socket = std::make_unique<Socket2>();
    recorder.attach(*socket);
    connectTo(server);
    const auto hello = bytesOf("hello\r\n\r\n");
    recorder.clear();
    ASSERT_EQ(socket->send(hello.data(), hello.size()), 0u);
    ASSERT_TRUE(recorder.waitForState(7));
    std::vector<std::uint8_t> buffer(6);
    recorder.clear();
    ASSERT_EQ(socket->receive(buffer.data(), 6, 6), 0u);
    ASSERT_TRUE(recorder.waitForState(7));
    recorder.clear();
    ASSERT_EQ(socket->setTls(true, "localhost"), 0u);
    ASSERT_TRUE(recorder.waitForState(7)) << recorder.trace();
    EXPECT_EQ(recorder.trace(), "0:6 0:7 ");
    exchange();
}

TEST_F(Socket2Test, DestroyingWithAReceiveOutstandingWaitsForItsHandler)
{
    ScriptServer server({{hold()}});
    connectTo(server);
    std::vector<std::uint8_t> buffer(64);
    ASSERT_EQ(socket->receive(buffer.data(), buffer.size(), 0), 0u);
    ASSERT_TRUE(recorder.waitForState(9));
    recorder.clear();
    // Under the address sanitizer a handler running after this would be a
    // use after free.
    socket.reset();
    EXPECT_EQ(recorder.count(ConnectionBase::kMessageAborted), 0);
}

} // namespace
