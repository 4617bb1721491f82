#pragma once
// The reading half of the HTTP/1.1 client: the status line and header block
// of a response, and its body framed by Content-Length, by chunked transfer
// coding or by the end of the connection.
//
// Bytes come in as the network hands them over, split anywhere; the reader
// keeps its place across calls and never buffers more than the header block
// (at most kMaxHeaderBlock bytes). Outside input is bounded: a header block
// above 64 KiB, a chunk-size line of more than 16 hexadecimal digits or one
// whose value overflows 64 bits, and a Content-Length that is not a plain
// decimal number are errors, never an overflow or an unbounded buffer.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace QV::Pelvar {

class HttpResponseReader {
public:
    static constexpr std::size_t kMaxHeaderBlock = 64 * 1024;
    static constexpr int kMaxChunkSizeDigits = 16;

    enum class Head { Incomplete, Complete, Unreadable, TooLarge, BadLength };
    enum class Body { More, Complete, SinkRefused, BadChunk };

    // Transfer codings; only chunked changes how the body is read.
    enum Coding : std::int32_t { kCodingNone = 0, kCodingIdentity, kCodingChunked, kCodingDeflate, kCodingGzip,
                                 kCodingCompress };

    using Sink = std::function<bool(const std::uint8_t* data, std::size_t size)>;
    // Called with the lower-case name and the trimmed value of every header.
    using HeaderObserver = std::function<void(const std::string& name, const std::string& value)>;

    void clear();

    // Looks for the end of the header block in the bytes gathered so far
    // (the caller's buffer, from its start). Complete: status(), the headers
    // and bodyOffset() are set.
    Head parseHead(const std::uint8_t* data, std::size_t size, const HeaderObserver& observer = nullptr);

    // Hands body bytes to the sink; Complete once the framing says the body
    // is over (never for a body read until close).
    Body deliver(const std::uint8_t* data, std::size_t size, const Sink& sink);

    // Fixes the framing after the status was accepted: a known length, the
    // chunked coding, or reading until the connection closes.
    void beginBody();

    bool headComplete() const { return headComplete_; }
    std::uint32_t status() const { return status_; }
    std::size_t bodyOffset() const { return bodyOffset_; }
    bool hasLength() const { return hasLength_; }
    std::uint64_t expectedLength() const { return expectedLength_; }
    void setExpectedLength(std::uint64_t length, bool known)
    {
        expectedLength_ = length;
        hasLength_ = known;
    }
    std::uint64_t delivered() const { return delivered_; }
    Coding coding() const { return coding_; }
    const std::string& location() const { return location_; }
    bool readUntilClose() const { return readUntilClose_; }
    bool bodyComplete() const { return bodyComplete_; }

    // The coding of a Transfer-Encoding value (trimmed, lower-cased).
    static Coding codingFromName(const std::string& value);
    // A plain decimal number of at most 20 digits that fits 64 bits.
    static bool parseDecimal(const std::string& text, std::uint64_t& out);

private:
    bool handleHeader(const std::string& name, const std::string& value);

    bool headComplete_ = false;
    std::uint32_t status_ = 0;
    std::size_t bodyOffset_ = 0;
    bool hasLength_ = false;
    std::uint64_t expectedLength_ = 0;
    std::uint64_t delivered_ = 0;
    Coding coding_ = kCodingNone;
    std::string location_;
    bool readUntilClose_ = false;
    bool bodyComplete_ = false;
    bool badLength_ = false;

    // Chunk parser: 0 size digits, 1 after the digits (extension), 2 CR
    // seen, 3 in the chunk's data.
    int lineState_ = 0;
    int sizeDigits_ = 0;
    std::uint64_t chunkSize_ = 0;
    std::uint64_t chunkLeft_ = 0;
    int lineEndToSkip_ = 0;
};

} // namespace QV::Pelvar
