// The older blocking HTTP client: request texts it composes and dissects,
// the response side fed batch by batch, and whole exchanges with scripted
// loopback servers (errors, redirects, the proxy tunnel).

#include "services/net/http_client.h"

#include "net_test_support.h"

#include <gtest/gtest.h>

using namespace QV::Pelvar;
using namespace net_test;

namespace {

// Feeds the pieces to the client's response side as the socket would.
void feed(HTTPClient& client, const std::vector<std::string>& pieces)
{
    // Each piece becomes one onData call, so the cuts between pieces are the cuts the client sees.
    // Nothing is returned; a test reads state(), error() and the callbacks' output afterwards.
    for (const std::string& piece : pieces)
        client.onData(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size());
}

// buildRequest only composes text here, so no server is needed. Each block has its own client,
// since a proxy set in one would change the form of the request line in the next.
TEST(HTTPClientRequestTest, ComposedRequests)
{
    {
        HTTPClient client;
        client.targetHost = "files.example";
        client.method = 2;
        // The number is a code, not the text: 2 gives HTTP/1.1 and 1 stands for HTTP/1.0. Likewise
        // method 1 is GET, 2 is POST and 3 is HEAD. The port is left unset, and the Host line
        // still spells out the default, 80.
        client.httpVersion = 2;
        client.path = "/upload";
        client.contentType = "text/plain";
        std::string request;
        ASSERT_TRUE(client.buildRequest(request));
        EXPECT_EQ(request, "POST /upload HTTP/1.1\r\nUser-Agent: QV HTTP-Client v2.0\r\nHost: files.example:80\r\n\r\n")
            << "an empty POST has neither Content-Type nor Content-Length";
    }
    {
        HTTPClient client;
        ASSERT_TRUE(client.setProxy("proxy.example:3128"));
        client.targetHost = "files.example";
        client.targetPort = 8080;
        client.method = 1;
        client.httpVersion = 2;
        client.path = "/";
        std::string request;
        ASSERT_TRUE(client.buildRequest(request));
        // Through a proxy a plain request names the whole target. With the path "/" the address
        // ends at the port, without a slash. Only the text up to the first line end is compared.
        EXPECT_EQ(request.substr(0, request.find("\r\n")), "GET http://files.example:8080 HTTP/1.1");
    }
    {
        HTTPClient client;
        ASSERT_TRUE(client.setProxy("proxy.example:3128"));
        // Scheme 1 changes the default port to 443, and together with a proxy it makes the first
        // request a CONNECT. The path and the origin's user must not show up in it, as this text
        // goes to the proxy in the clear.
        client.scheme = 1;
        client.targetHost = "files.example";
        client.method = 1;
        client.httpVersion = 2;
        client.path = "/a";
        client.user = "origin";
        client.proxyUser = "pu";
        client.proxyPassword = "pp";
        std::string request;
        ASSERT_TRUE(client.buildRequest(request));
        // The credentials are the Base64 form of user, colon and password: "pu:pp" becomes
        // "cHU6cHA=". The comparison covers the whole text, so an additional header would fail it
        // as well.
        EXPECT_EQ(request, "CONNECT files.example:443 HTTP/1.1\r\nUser-Agent: QV HTTP-Client v2.0\r\n"
                           "Host: files.example:443\r\nProxy-authorization: Basic cHU6cHA=\r\n\r\n");
    }
}

TEST(HTTPClientRequestTest, AnAbsoluteFormRequestIsDissected)
{
    HTTPClient client;
    // There is no Host line, so host and port can come only from the address in the request line.
    // A header the client has no field for is kept whole, with its line end, in extraHeaders, and
    // what follows the blank line becomes the body.
    client.setRequest("POST http://files.example:81/some/path HTTP/1.0\r\nX-Unknown: 1\r\n\r\nthe body");
    EXPECT_EQ(client.method, 2);
    EXPECT_EQ(client.targetHost, "files.example");
    EXPECT_EQ(client.targetPort, 81);
    EXPECT_EQ(client.httpVersion, 1);
    EXPECT_EQ(client.path, "/some/path");
    ASSERT_EQ(client.extraHeaders.size(), 1u);
    EXPECT_EQ(client.extraHeaders[0], "X-Unknown: 1\r\n");
    EXPECT_EQ(client.body, "the body");

    HTTPClient origin;
    // In this form the Host line supplies host and port, and the query stays part of the path.
    // Host and User-Agent go into fields of their own, which is why extraHeaders must end up
    // empty; kept there too, they could be sent twice.
    origin.setRequest("GET /x?y=1 HTTP/1.1\r\nHost: files.example:8080\r\nUser-Agent: Tester\r\n\r\n");
    EXPECT_EQ(origin.method, 1);
    EXPECT_EQ(origin.targetHost, "files.example");
    EXPECT_EQ(origin.targetPort, 8080);
    EXPECT_EQ(origin.userAgent, "Tester");
    EXPECT_EQ(origin.path, "/x?y=1");
    EXPECT_TRUE(origin.extraHeaders.empty());
}

// The fixture fills in the fields of a plain GET by hand and never starts the client, so responses
// can be fed without a socket. The callbacks capture the fixture, which owns the client too, so
// neither outlives what it writes to.
class HTTPClientResponseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        client.targetHost = "files.example";
        client.method = 1;
        client.httpVersion = 2;
        client.path = "/f";
        client.dataCallback = [this](const std::uint8_t* bytes, std::uint64_t n) {
            data.append(reinterpret_cast<const char*>(bytes), n);
            return true;
        };
        // Headers the client evaluates itself do not arrive here: a Content-Length it has
        // understood is missing from the record, while X-Seen is passed on.
        client.headerCallback = [this](const std::string& name, const std::string& value) {
            headers += name + "=" + value + ";";
        };
    }
    HTTPClient client;
    std::string data;
    std::string headers;
};

TEST_F(HTTPClientResponseTest, AHeadOverSeveralBatches)
{
    // The cuts fall inside a header name, between the CR and LF of the blank line, and inside the
    // body. The third piece both ends the head and carries "abc", so body bytes behind the head
    // must be handed on from the same batch.
    feed(client, {"HTTP/1.1 200 OK\r\nCon", "tent-Length: 5\r\nX-Seen: yes\r\n\r", "\nabc", "de"});
    EXPECT_EQ(data, "abcde");
    EXPECT_EQ(client.state(), HTTPClient::kComplete);
    EXPECT_EQ(headers, "X-Seen=yes;");
}

TEST_F(HTTPClientResponseTest, ChunkedBodiesWhateverTheSplit)
{
    const std::string response =
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n4\r\nabcd\r\n5;x=1\r\nefghi\r\n0\r\n\r\n";
    const std::size_t head = response.find("\r\n\r\n") + 4;
    // The split moves from the first body byte to the last byte of the response, so it cuts each
    // size line, the extension, each line end and the closing chunk once. At the first value the
    // first piece is exactly the head.
    for (std::size_t split = head; split < response.size(); ++split) {
        HTTPClient fresh;
        std::string got;
        fresh.dataCallback = [&](const std::uint8_t* bytes, std::uint64_t n) {
            got.append(reinterpret_cast<const char*>(bytes), n);
            return true;
        };
        feed(fresh, {response.substr(0, split), response.substr(split)});
        EXPECT_EQ(got, "abcdefghi") << "split at " << split;
        EXPECT_EQ(fresh.state(), HTTPClient::kComplete) << "split at " << split;
        // With chunks the length is known only as they arrive: 4 + 5 = 9, without size lines or
        // the extension.
        EXPECT_EQ(fresh.expectedLength, 9u);
    }
}

TEST_F(HTTPClientResponseTest, HeaderNamesAreCaseSensitive)
{
    // The lower-case name is not taken as the length. It goes to the header callback like an
    // unknown header, and the client falls back to reading until the close, so the three bytes do
    // not complete the response.
    feed(client, {"HTTP/1.1 200 OK\r\ncontent-length: 3\r\n\r\nabc"});
    EXPECT_EQ(headers, "content-length=3;");
    EXPECT_TRUE(client.readUntilClose);
    EXPECT_EQ(client.state(), HTTPClient::kReceiving) << "read until the server closes";
}

TEST_F(HTTPClientResponseTest, AHeadRequestCompletesAtItsHead)
{
    // A response to HEAD announces the length a GET would have but sends no body. Waiting for the
    // 100 bytes would never end.
    client.method = 3;
    feed(client, {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n"});
    EXPECT_EQ(client.state(), HTTPClient::kComplete);
}

TEST_F(HTTPClientResponseTest, Failures)
{
    // announced is a length the client is given before the response. In the first case it is 7
    // while the response says 3, so the request fails although the body matches its own
    // Content-Length. The other cases leave it 0 and fail for the reason in their response.
    struct Case {
        std::uint64_t announced;
        const char* response;
        int error;
    };
    // 403 and 404 have codes of their own, 210 and 211, and 418 gets 212. 202 covers a 304, a
    // length that is not plain decimal and a chunk size of 17 digits, one more than the 16 hex
    // digits that fit 64 bits.
    const Case cases[] = {
        {7, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", 214},
        {0, "HTTP/1.1 304 Not Modified\r\n\r\n", 202},
        {0, "HTTP/1.1 404 Not Found\r\n\r\n", 211},
        {0, "HTTP/1.1 403 Forbidden\r\n\r\n", 210},
        {0, "HTTP/1.1 418 Teapot\r\n\r\n", 212},
        {0, "HTTX/1.1 200 OK\r\n\r\n", 207},
        {0, "HTTP/1.1 200 OK\r\nContent-Length: 0x10\r\n\r\n", 202},
        {0, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n12345678901234567\r\n", 202},
    };
    for (const Case& c : cases) {
        HTTPClient fresh;
        fresh.targetHost = "files.example";
        fresh.method = 1;
        fresh.httpVersion = 2;
        fresh.path = "/f";
        fresh.announcedLength = c.announced;
        feed(fresh, {c.response});
        EXPECT_EQ(fresh.state(), HTTPClient::kFailed) << c.response;
        EXPECT_EQ(fresh.error(), c.error) << c.response;
    }
    HTTPClient big;
    // The bytes contain no line end, so the head never completes. The client has to give up at its
    // bound instead of gathering on.
    feed(big, {std::string(HTTPClient::kMaxHead + 8, 'h')});
    EXPECT_EQ(big.error(), 202) << "a head above its bound";
}

// Whole exchanges over the network.
class HTTPClientExchangeTest : public ::testing::Test {
protected:
    void SetUp() override { startNetwork(); }
    // The network object is shared by the whole process, so a trust anchor set by one test would
    // still apply in the next.
    void TearDown() override { Network::instance().setCaFile(""); }

    // Waits until the worker has finished (state 0 after a finish message,
    // or the error state).
    bool waitDone(HTTPClient& client)
    {
        const auto until = std::chrono::steady_clock::now() + kWaitBound;
        while (std::chrono::steady_clock::now() < until) {
            // Idle is also the state before a start, so it counts only together with a finish
            // message. An error needs no such check, as the failed state stays until reset().
            if (client.state() == HTTPClient::kFailed || (client.state() == HTTPClient::kIdle && finishes > 0))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    void watch(HTTPClient& client)
    {
        // Set this before start(), or early messages are missed. Both kinds of finish are counted,
        // and the count runs over the whole test, not per request.
        client.stateCallback = [this](HTTPClient::eMessage message) {
            if (message == HTTPClient::kFinished || message == HTTPClient::kFinishedAfterAbort)
                ++finishes;
            last = message;
        };
    }
    // Atomic because the callback writes them while the test thread polls. -1 in last means that
    // no message has come yet.
    std::atomic<int> finishes {0};
    std::atomic<int> last {-1};
};

TEST_F(HTTPClientExchangeTest, StartWhileRunningAndAfterAnError)
{
    // The first connection gets no answer, which keeps the first request running for the second
    // start() and the abort. The second answers 404 and the third answers properly.
    ScriptServer server({{readHead(), hold()}, {readHead(), send("HTTP/1.1 404 Not Found\r\n\r\n"), hold()},
                         {readHead(), send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"), hold()}});
    HTTPClient client;
    watch(client);
    const std::string request = "GET /f HTTP/1.1\r\nHost: 127.0.0.1:" + server.portText() + "\r\n\r\n";
    client.setRequest(request);
    ASSERT_EQ(client.start(), 0);
    // The refused start returns 200 and leaves the running request alone: its text still has to
    // reach the server below.
    EXPECT_EQ(client.start(), 200);
    // The server answers its connections by their accept order: the
    // aborted request must have reached it, or the next one would get its
    // script (a held connection) on a slow machine.
    EXPECT_NE(server.request(0), "<no request>");
    EXPECT_EQ(client.abort(), 0);
    EXPECT_EQ(client.state(), HTTPClient::kIdle);

    client.setRequest(request);
    ASSERT_EQ(client.start(), 0);
    ASSERT_TRUE(waitDone(client));
    EXPECT_EQ(client.state(), HTTPClient::kFailed);
    EXPECT_EQ(client.error(), 211);
    EXPECT_EQ(last.load(), HTTPClient::kError) << "no finish message follows the error";
    // A failed client refuses to start, with the same 200 as a running one, until reset() is
    // called. After abort() no reset was needed.
    EXPECT_EQ(client.start(), 200);
    EXPECT_EQ(client.reset(), 0);

    std::string got;
    client.dataCallback = [&](const std::uint8_t* bytes, std::uint64_t n) {
        got.append(reinterpret_cast<const char*>(bytes), n);
        return true;
    };
    client.setRequest(request);
    ASSERT_EQ(client.start(), 0);
    ASSERT_TRUE(waitDone(client));
    EXPECT_EQ(got, "ok");
    EXPECT_EQ(last.load(), HTTPClient::kFinished);
}

TEST_F(HTTPClientExchangeTest, TheFifthRedirectEndsTheRequest)
{
    // The one script serves every connection, so each answer redirects to /next again. The first
    // request asks for /f and the next four for /next; the fifth answer ends the request with a
    // finish message and status 0, not with an error.
    ScriptServer server({{readHead(), send("HTTP/1.1 302 Found\r\nLocation: /next\r\n\r\n"), hold()}});
    HTTPClient client;
    watch(client);
    client.setRequest("GET /f HTTP/1.1\r\nHost: 127.0.0.1:" + server.portText() + "\r\n\r\n");
    ASSERT_EQ(client.start(), 0);
    ASSERT_TRUE(waitDone(client));
    EXPECT_EQ(client.state(), HTTPClient::kIdle);
    EXPECT_EQ(last.load(), HTTPClient::kFinished);
    EXPECT_EQ(client.status, 0);
    // Connections count from 0, so 4 is the fifth. The 20 characters are exactly the request line
    // with its line end, which shows that the relative Location replaced the path.
    EXPECT_EQ(server.request(4).substr(0, 20), "GET /next HTTP/1.1\r\n");
}

TEST_F(HTTPClientExchangeTest, HttpsThroughTheProxyTunnel)
{
    // One connection plays both proxy and origin: the CONNECT is answered in plain text, then TLS
    // starts on the same socket and the real request follows. Nothing has to listen on port 443.
    ScriptServer proxy({{readHead(), send("HTTP/1.1 200 Connection established\r\n\r\n"), tls(), readHead(),
                         send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"), hold()}},
                       "127.0.0.1", true);
    // The certificate is self-signed, so it serves as its own trust anchor. It names only
    // "localhost", which is why the request below uses that host and not 127.0.0.1.
    Network::instance().setCaFile(proxy.certificate().string());
    HTTPClient client;
    watch(client);
    std::string got;
    client.dataCallback = [&](const std::uint8_t* bytes, std::uint64_t n) {
        got.append(reinterpret_cast<const char*>(bytes), n);
        return true;
    };
    ASSERT_TRUE(client.setProxy("http://127.0.0.1:" + proxy.portText()));
    // The request line set below holds only a path, so the scheme has to be given separately. The
    // port 443 in both expected texts follows from it.
    client.scheme = 1;
    client.proxyUser = "pu";
    client.proxyPassword = "pp";
    client.setRequest("GET /secure HTTP/1.1\r\nHost: localhost\r\n\r\n");
    ASSERT_EQ(client.start(), 0);
    ASSERT_TRUE(waitDone(client));
    EXPECT_EQ(got, "ok") << client.error();
    EXPECT_EQ(proxy.request(0, 0), "CONNECT localhost:443 HTTP/1.1\r\nUser-Agent: QV HTTP-Client v2.0\r\n"
                                   "Host: localhost:443\r\nProxy-authorization: Basic cHU6cHA=\r\n\r\n");
    // The second read of the same connection is the request inside the tunnel. It has the plain
    // path form and no Proxy-authorization line, so the proxy's credentials do not reach the
    // origin.
    EXPECT_EQ(proxy.request(0, 1), "GET /secure HTTP/1.1\r\nUser-Agent: QV HTTP-Client v2.0\r\nHost: localhost:443\r\n\r\n");
}

} // namespace
