// The response reader on its own: every split of the bytes reads the same,
// and outside input beyond its bounds is refused.

#include "services/net/http_response.h"

#include <gtest/gtest.h>

#include <string>

using QV::Pelvar::HttpResponseReader;

namespace {

// The initial values are also the result for a response that ends before its head does:
// Incomplete, More and no data.
struct Outcome {
    HttpResponseReader::Head head = HttpResponseReader::Head::Incomplete;
    HttpResponseReader::Body body = HttpResponseReader::Body::More;
    std::string data;
};

// Feeds the response as the client does: the head gathered from the
// start, the body handed on in the pieces given by `split`.
Outcome read(const std::string& response, std::size_t split)
{
    Outcome outcome;
    HttpResponseReader reader;
    std::string gathered;
    std::size_t at = 0;
    const auto sink = [&](const std::uint8_t* data, std::size_t size) {
        outcome.data.append(reinterpret_cast<const char*>(data), size);
        return true;
    };
    while (at < response.size()) {
        // A split of 0 hands over the whole response at once. Otherwise pieces have that size and
        // the last one is shorter: 10 bytes at split 4 give 4, 4 and 2.
        const std::size_t n = std::min(split == 0 ? response.size() : split, response.size() - at);
        const std::string piece = response.substr(at, n);
        at += n;
        if (!reader.headComplete()) {
            gathered += piece;
            // The reader is given everything from the first byte each time, not just the new
            // piece, so the gathered text has to be kept until the head is complete.
            outcome.head = reader.parseHead(reinterpret_cast<const std::uint8_t*>(gathered.data()), gathered.size());
            if (outcome.head != HttpResponseReader::Head::Complete)
                continue;
            reader.beginBody();
            // The last head piece may already hold body bytes, which start at bodyOffset(). The
            // rest is delivered even when it is empty: a response with Content-Length 0 has no
            // further piece, and this call is what reports it complete.
            const std::string rest = gathered.substr(reader.bodyOffset());
            outcome.body = reader.deliver(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size(), sink);
        } else {
            outcome.body = reader.deliver(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size(), sink);
        }
        // Stops at the end of the body or at an error, so bytes behind it are never delivered.
        if (outcome.body != HttpResponseReader::Body::More)
            break;
    }
    return outcome;
}

TEST(HttpResponseReaderTest, ChunkedBodiesReadTheSameWhateverTheSplit)
{
    const std::string response = "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n"
                                 "4\r\nabcd\r\n5;name=value\r\nefghi\r\n0\r\n\r\n";
    // 0 is the undivided response and 1 goes byte by byte, cutting every line end in two. The
    // larger sizes put the cuts at shifting places in the size lines and data.
    for (std::size_t split = 0; split <= 9; ++split) {
        const Outcome outcome = read(response, split);
        EXPECT_EQ(outcome.body, HttpResponseReader::Body::Complete) << "split " << split;
        EXPECT_EQ(outcome.data, "abcdefghi") << "split " << split;
    }
}

TEST(HttpResponseReaderTest, Framing)
{
    struct Case {
        const char* response;
        HttpResponseReader::Body body;
        const char* data;
    };
    // Bytes beyond the Content-Length are not passed on. Without a length or chunks the body stays
    // at More, as only the close can end it. The 17 digits are refused although their value is
    // just 1: the bound is on the digits, leading zeros included.
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcdef", HttpResponseReader::Body::Complete, "abc"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", HttpResponseReader::Body::Complete, ""},
        {"HTTP/1.1 200 OK\r\n\r\nuntil the end", HttpResponseReader::Body::More, "until the end"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", HttpResponseReader::Body::BadChunk, ""},
        // A size line of 17 digits.
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n00000000000000001\r\nx", HttpResponseReader::Body::BadChunk,
         ""},
    };
    for (const Case& c : cases) {
        const Outcome outcome = read(c.response, 0);
        EXPECT_EQ(outcome.body, c.body) << c.response;
        EXPECT_EQ(outcome.data, c.data) << c.response;
    }
}

TEST(HttpResponseReaderTest, HeadBoundsAndLengths)
{
    HttpResponseReader reader;
    // One byte above the bound and no blank line: the answer must be TooLarge, since Incomplete
    // would let the caller gather without end.
    const std::string big(HttpResponseReader::kMaxHeaderBlock + 1, 'a');
    EXPECT_EQ(reader.parseHead(reinterpret_cast<const std::uint8_t*>(big.data()), big.size()),
              HttpResponseReader::Head::TooLarge);

    // Only plain decimal digits that fit the type are a length. A conversion such as strtoull
    // would take the signs and stop quietly at the "a" or the inner space, and the long number
    // exceeds 64 bits.
    for (const char* length : {"12a", "+5", "-1", "99999999999999999999999", "1 2"}) {
        HttpResponseReader r;
        const std::string head = std::string("HTTP/1.1 200 OK\r\nContent-Length: ") + length + "\r\n\r\n";
        EXPECT_EQ(r.parseHead(reinterpret_cast<const std::uint8_t*>(head.data()), head.size()),
                  HttpResponseReader::Head::BadLength)
            << length;
    }
    // A missing status, a status with a letter, one below 100 and an empty first line are all
    // unreadable, even though each head is properly closed by a blank line.
    for (const char* line : {"HTTP/1.1", "HTTP/1.1 2x0 OK", "HTTP/1.1 099 Low", "\r\n"}) {
        HttpResponseReader r;
        const std::string head = std::string(line) + "\r\n\r\n";
        EXPECT_EQ(r.parseHead(reinterpret_cast<const std::uint8_t*>(head.data()), head.size()),
                  HttpResponseReader::Head::Unreadable)
            << line;
    }
    HttpResponseReader r;
    // What the reader tolerates: a line ended by LF alone, a header name in capitals, blanks
    // around the value, which are trimmed, and a line without a colon, which does not spoil the
    // rest.
    const std::string head = "HTTP/1.1 302 Found\nLOCATION:  /next \r\nX-Other\r\n\r\n";
    ASSERT_EQ(r.parseHead(reinterpret_cast<const std::uint8_t*>(head.data()), head.size()),
              HttpResponseReader::Head::Complete);
    EXPECT_EQ(r.status(), 302u);
    EXPECT_EQ(r.location(), "/next");
}

} // namespace
