// The HTTP/1.1 client against scripted loopback servers, directly and
// through a scripted proxy (CONNECT tunnels with TLS to the origin's name,
// absolute-form requests): request texts, redirects, body framings, HTTP
// errors with their stacks, the data sink, aborts and the state rules.

#include "services/net/http_client2.h"

#include "services/engine/network_settings.h"

#include "net_test_support.h"

#include <gtest/gtest.h>

using namespace QV::Pelvar;
using namespace net_test;

namespace {

const std::string kAgent = "ZantrelTest/1.0";

class HTTPClient2Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        startNetwork();
        NetworkSettings::instance().setClientIdentification(kAgent);
    }
    void TearDown() override
    {
        client.reset();
        Network::instance().setProxy("", 0);
        Network::instance().setCaFile("");
    }
    // A client made after the proxy and trust settings are in place.
    void makeClient()
    {
        client = std::make_unique<HTTPClient2>();
        recorder.attach(*client);
        client->dataSink = [this](const std::uint8_t* data, std::size_t size) {
            std::lock_guard<std::mutex> lock(bodyMutex);
            received.append(reinterpret_cast<const char*>(data), size);
            return true;
        };
    }
    void useProxy(const ScriptServer& proxy)
    {
        Network::instance().setProxy("127.0.0.1", proxy.port());
        Network::instance().setCaFile(proxy.certificate().string());
    }
    // Waits for completion (2) or an error (7).
    bool finished()
    {
        return recorder.waitFor([](const auto& all) {
            for (const auto& m : all)
                if (m.message == ConnectionBase::kMessageCompleted || m.message == ConnectionBase::kMessageError)
                    return true;
            return false;
        });
    }
    std::string body()
    {
        std::lock_guard<std::mutex> lock(bodyMutex);
        return received;
    }

    std::unique_ptr<HTTPClient2> client;
    Recorder recorder;
    std::mutex bodyMutex;
    std::string received;
};

TEST_F(HTTPClient2Test, HttpsThroughTheProxyTunnelsThenShakesHandsWithTheOrigin)
{
    ScriptServer proxy({{readHead(), send("HTTP/1.1 200 Connection established\r\n\r\n"), tls(), readHead(),
                         send("HTTP/1.1 206 Partial Content\r\nContent-Length: 50\r\n\r\n" + std::string(50, 'p')),
                         hold()}},
                       "127.0.0.1", true);
    useProxy(proxy);
    makeClient();
    ASSERT_EQ(client->getFile("https://LocalHost/Some/Path", 100, 50), 0u);
    ASSERT_TRUE(recorder.waitForState(7)) << recorder.trace();
    EXPECT_EQ(recorder.count(ConnectionBase::kMessageCompleted), 1) << recorder.trace();
    EXPECT_EQ(client->state(), 7);
    EXPECT_EQ(body(), std::string(50, 'p'));
    EXPECT_EQ(proxy.request(0, 0), "CONNECT localhost:443 HTTP/1.1\nHost: localhost:443\nUser-Agent: " + kAgent +
                                       "\r\n\r\n");
    EXPECT_EQ(proxy.request(0, 1), "GET /Some/Path HTTP/1.1\nHost: localhost:443\nUser-Agent: " + kAgent +
                                       "\nRange: bytes=100-149\r\n\r\n");
    EXPECT_EQ(recorder.count(ConnectionBase::kMessageStateChanged, 10), 1);
}

TEST_F(HTTPClient2Test, PlainRequestsGoToTheProxyInAbsoluteForm)
{
    ScriptServer proxy({{readHead(), send("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc"), hold()}}, "127.0.0.1",
                       true);
    useProxy(proxy);
    makeClient();
    LogCapture log;
    ASSERT_EQ(client->getFile("http://user:password@localhost:8080/x", 0, 0), 0u);
    ASSERT_TRUE(finished()) << recorder.trace();
    EXPECT_EQ(body(), "abc");
    EXPECT_EQ(proxy.request(0), "GET http://localhost:8080/x HTTP/1.1\nHost: localhost:8080\nUser-Agent: " + kAgent +
                                    "\nAuthorization: Basic dXNlcjpwYXNzd29yZA==\r\n\r\n");
    EXPECT_EQ(log.countContaining("password"), 0);

    client->reset();
    recorder.clear();
    ASSERT_EQ(client->getFile("http://localhost/path", 0, 0), 0u);
    ASSERT_TRUE(finished());
    EXPECT_EQ(proxy.request(1).substr(0, 38), "GET http://localhost:80/path HTTP/1.1\n");
}

TEST_F(HTTPClient2Test, ARedirectToHttpStaysOnTls)
{
    ScriptServer proxy({{readHead(), send("HTTP/1.1 200 Connection established\r\n\r\n"), tls(), readHead(),
                         send("HTTP/1.1 302 Found\r\nLocation: http://localhost/next?back=http://x\r\n"
                              "Content-Length: 0\r\n\r\n"),
                         hold()},
                        {readHead(), send("HTTP/1.1 200 Connection established\r\n\r\n"), tls(), readHead(),
                         send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"), hold()}},
                       "127.0.0.1", true);
    useProxy(proxy);
    makeClient();
    ASSERT_EQ(client->getFile("https://localhost/first", 0, 0), 0u);
    ASSERT_TRUE(finished()) << recorder.trace();
    EXPECT_EQ(body(), "ok");
    EXPECT_EQ(proxy.request(1, 0).substr(0, 31), "CONNECT localhost:443 HTTP/1.1\n");
    EXPECT_EQ(proxy.request(1, 1).substr(0, 37), "GET /next?back=http://x HTTP/1.1\nHost");
    EXPECT_EQ(recorder.count(ConnectionBase::kMessageStateChanged, 11), 1);
}

TEST_F(HTTPClient2Test, ARedirectToHttpsUsesItsDefaultPort)
{
    ScriptServer proxy({{readHead(), send("HTTP/1.1 301 Moved\r\nLocation: https://localhost/b\r\n\r\n"), hold()},
                        {readHead(), send("HTTP/1.1 200 Connection established\r\n\r\n"), tls(), readHead(),
                         send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"), hold()}},
                       "127.0.0.1", true);
    useProxy(proxy);
    makeClient();
    ASSERT_EQ(client->getFile("http://localhost:8080/a", 0, 0), 0u);
    ASSERT_TRUE(finished()) << recorder.trace();
    EXPECT_EQ(body(), "ok");
    EXPECT_EQ(proxy.request(1, 0).substr(0, 31), "CONNECT localhost:443 HTTP/1.1\n");
    EXPECT_EQ(proxy.request(1, 1).substr(0, 20), "GET /b HTTP/1.1\nHost");
}

TEST_F(HTTPClient2Test, RedirectsStopAfterTen)
{
    ScriptServer server({{readHead(), send("HTTP/1.1 302 Found\r\nLocation: again\r\n\r\n"), hold()}});
    makeClient();
    ASSERT_EQ(client->getFile("http://127.0.0.1:" + server.portText() + "/dir/start", 0, 0), 0u);
    ASSERT_TRUE(recorder.waitForState(14)) << recorder.trace();
    EXPECT_EQ(client->lastError(), 106u);
    EXPECT_EQ(recorder.count(ConnectionBase::kMessageStateChanged, 11), HTTPClient2::kMaxRedirects);
    const auto stack = recorder.errorStack();
    ASSERT_EQ(stack.size(), 2u);
    EXPECT_EQ(stack[0].code, 302);
    EXPECT_EQ(stack[1].code, 106);
    EXPECT_EQ(stack[1].text, "Too many redirects");
    // A relative location is resolved against the current path.
    EXPECT_EQ(server.request(1).substr(0, 25), "GET /dir/again HTTP/1.1\nH");
}

TEST_F(HTTPClient2Test, BodyFramings)
{
    const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n5\r\nefghi\r\n0\r\n\r\n";
    ScriptServer server({{readHead(), send(chunked), hold()},
                         {readHead(), sendEach(chunked), hold()},
                         {readHead(), send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"), hold()},
                         {readHead(), send("HTTP/1.1 200 OK\r\n\r\nto the end"), close()}});
    makeClient();
    const std::string url = "http://127.0.0.1:" + server.portText() + "/f";
    const char* expected[] = {"abcdefghi", "abcdefghi", "", "to the end"};
    for (const char* want : expected) {
        {
            std::lock_guard<std::mutex> lock(bodyMutex);
            received.clear();
        }
        recorder.clear();
        ASSERT_EQ(client->getFile(url, 0, 0), 0u);
        ASSERT_TRUE(recorder.waitForState(7)) << recorder.trace();
        EXPECT_EQ(recorder.count(ConnectionBase::kMessageCompleted), 1);
        EXPECT_EQ(body(), want);
        client->reset();
    }
}

TEST_F(HTTPClient2Test, HttpErrorsCarryTheStatusOnTheStack)
{
    ScriptServer server({{readHead(), send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"), hold()},
                         {readHead(), send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"), hold()},
                         {readHead(), hold()}});
    makeClient();
    const std::string url = "http://127.0.0.1:" + server.portText() + "/missing";
    ASSERT_EQ(client->getFile(url, 0, 0), 0u);
    ASSERT_TRUE(recorder.waitForState(14)) << recorder.trace();
    EXPECT_EQ(client->lastError(), 106u);
    const auto stack = recorder.errorStack();
    ASSERT_EQ(stack.size(), 2u);
    EXPECT_EQ(stack[0].code, 404);
    EXPECT_EQ(stack[0].text, "HTTP Error 404");
    EXPECT_EQ(stack[1].code, 106);
    EXPECT_EQ(client->perform(), 112u) << "the error state until reset";
    EXPECT_EQ(client->getFile(url, 0, 0), 112u);
    client->reset();

    // A sink that refuses.
    recorder.clear();
    client->dataSink = [](const std::uint8_t*, std::size_t) { return false; };
    ASSERT_EQ(client->getFile(url, 0, 0), 0u);
    ASSERT_TRUE(recorder.waitForState(14)) << recorder.trace();
    EXPECT_EQ(client->lastError(), 122u);
    client->reset();

    // Busy: a second request is refused; a non-waiting abort is announced.
    recorder.clear();
    ASSERT_EQ(client->getFile(url, 0, 0), 0u);
    ASSERT_TRUE(recorder.waitForState(9)) << recorder.trace();
    EXPECT_EQ(client->perform(), 111u);
    recorder.clear();
    EXPECT_EQ(client->abort(false), 0u);
    ASSERT_TRUE(recorder.waitForState(1)) << recorder.trace();
    EXPECT_EQ(recorder.trace(), "6:0 0:1 ");
}

TEST_F(HTTPClient2Test, AWaitingAbortAnnouncesNothing)
{
    ScriptServer server({{readHead(), hold()}});
    makeClient();
    ASSERT_EQ(client->getFile("http://127.0.0.1:" + server.portText() + "/slow", 0, 0), 0u);
    ASSERT_TRUE(recorder.waitForState(9)) << recorder.trace();
    recorder.clear();
    EXPECT_EQ(client->abort(true), 0u);
    EXPECT_EQ(client->state(), 1);
    EXPECT_TRUE(recorder.messages().empty()) << recorder.trace();
    EXPECT_EQ(client->abort(false), 112u);
}

TEST_F(HTTPClient2Test, AUrlWithABadPortIsRefused)
{
    makeClient();
    LogCapture log;
    EXPECT_EQ(client->getFile("http://localhost:8o8o/x", 0, 0), 100u);
    EXPECT_EQ(log.countContaining("ERROR: HTTPClient2("), 1);
    EXPECT_EQ(client->state(), 1) << "a refused start leaves the client idle";
}

} // namespace
