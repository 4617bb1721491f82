/*
 * Turns the raw bytes of one HTTP/1.1 response into a status, headers and an unframed body. The
 * caller runs parseHead() on its growing buffer until the header block is whole, then beginBody()
 * to fix the framing, then deliver() with the bytes from bodyOffset() on and with each later read.
 * The values kept by handleHeader() decide that framing. The chunk parser's place lives in the
 * members, so a split at any byte resumes where it stopped. clear() must come before the next
 * response.
 */
#include "services/net/http_response.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/trim.hpp>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace QV::Pelvar {

// Assigning a fresh object puts every field back at once, chunk parser included; otherwise
// headComplete_ would make parseHead() answer Complete with the previous status.
void HttpResponseReader::clear()
{
    *this = HttpResponseReader();
}

HttpResponseReader::Coding HttpResponseReader::codingFromName(const std::string& value)
{
    const std::string name = boost::algorithm::to_lower_copy(boost::algorithm::trim_copy(value));
    if (name == "identity")
        return kCodingIdentity;
    if (name == "chunked")
        return kCodingChunked;
    if (name == "deflate")
        return kCodingDeflate;
    if (name == "gzip")
        return kCodingGzip;
    if (name == "compress")
        return kCodingCompress;
    // An unknown or empty name ends here, and beginBody() then goes by the length or the
    // connection's end.
    return kCodingNone;
}

bool HttpResponseReader::parseDecimal(const std::string& text, std::uint64_t& out)
{
    if (text.empty() || text.size() > 20)
        return false;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so the next line cannot wrap: after 1844674407370955161 a
        // digit 5 still fits (UINT64_MAX), while a 6 is refused.
        if (value > (UINT64_MAX - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    out = value;
    return true;
}

bool HttpResponseReader::handleHeader(const std::string& name, const std::string& value)
{
    if (name == "content-length") {
        // An empty value counts as no length at all, not as zero. When the header is repeated, the
        // last usable value stays.
        if (value.empty())
            return true;
        std::uint64_t length = 0;
        if (!parseDecimal(value, length))
            return false;
        expectedLength_ = length;
        hasLength_ = true;
    } else if (name == "transfer-encoding") {
        coding_ = codingFromName(value);
    } else if (name == "location") {
        if (!value.empty())
            location_ = value;
    }
    return true;
}

HttpResponseReader::Head HttpResponseReader::parseHead(const std::uint8_t* data, std::size_t size,
                                                       const HeaderObserver& observer)
{
    if (headComplete_)
        return Head::Complete;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::size_t end = text.find("\r\n\r\n");
    // The limit also holds for an unfinished block, so a peer that never sends the blank line is
    // cut off once more than 65536 bytes are gathered.
    if (end == std::string_view::npos)
        return size > kMaxHeaderBlock ? Head::TooLarge : Head::Incomplete;
    if (end > kMaxHeaderBlock)
        return Head::TooLarge;
    headComplete_ = true;
    // The terminator belongs to neither part: for "HTTP/1.1 200 OK" followed by the blank line,
    // end is 15 and the body starts at 19.
    bodyOffset_ = end + 4;

    // Lines split at every CR and LF, empty pieces dropped.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= end; ++i) {
        if (i == end || text[i] == '\r' || text[i] == '\n') {
            if (i > start)
                lines.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    if (lines.empty())
        return Head::Unreadable;

    // The status line: a space, then three digits.
    const std::string_view statusLine = lines.front();
    const std::size_t space = statusLine.find(' ');
    // In "HTTP/1.1 200" the space is at 8, so 12 characters are just enough; the reason text may
    // be missing.
    if (space == std::string_view::npos || statusLine.size() < space + 4)
        return Head::Unreadable;
    std::uint32_t status = 0;
    for (std::size_t i = space + 1; i < space + 4; ++i) {
        const char c = statusLine[i];
        if (c < '0' || c > '9')
            return Head::Unreadable;
        status = status * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (status < 100)
        return Head::Unreadable;
    status_ = status;

    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        std::string name(line.substr(0, colon));
        boost::algorithm::to_lower(name);
        std::string value = boost::algorithm::trim_copy(std::string(line.substr(colon + 1)));
        // A bad length does not stop the loop: the observer still sees the remaining headers, and
        // the result turns to BadLength at the end.
        if (!handleHeader(name, value))
            badLength_ = true;
        if (observer)
            observer(name, value);
    }
    return badLength_ ? Head::BadLength : Head::Complete;
}

void HttpResponseReader::beginBody()
{
    // Chunked coding outranks a Content-Length; with neither, only the close of the connection
    // ends the body.
    readUntilClose_ = !hasLength_ && coding_ != kCodingChunked;
    // An empty body is complete at once, since no byte would follow to let deliver() find that
    // out.
    if (coding_ != kCodingChunked && hasLength_ && expectedLength_ == 0)
        bodyComplete_ = true;
}

HttpResponseReader::Body HttpResponseReader::deliver(const std::uint8_t* data, std::size_t size, const Sink& sink)
{
    if (bodyComplete_)
        return Body::Complete;
    if (coding_ != kCodingChunked) {
        std::size_t take = size;
        // delivered_ stays at or below the expected length, so the difference cannot wrap. With
        // length 10, 8 delivered and 5 bytes at hand, 2 are taken and the other 3 are left out.
        if (hasLength_ && !readUntilClose_)
            take = static_cast<std::size_t>(std::min<std::uint64_t>(size, expectedLength_ - delivered_));
        if (take != 0) {
            if (sink && !sink(data, take))
                return Body::SinkRefused;
            delivered_ += take;
        }
        if (hasLength_ && !readUntilClose_ && delivered_ >= expectedLength_) {
            bodyComplete_ = true;
            return Body::Complete;
        }
        return Body::More;
    }

    std::size_t at = 0;
    // For the chunk "5", CR LF, "hello", CR LF: the digit sets chunkSize_ to 5, the LF moves it to
    // chunkLeft_ and enters state 3, the five bytes go to the sink, and lineEndToSkip_ = 2
    // consumes the closing line end before the next size is read.
    while (at < size) {
        if (lineEndToSkip_ > 0) {
            // The line end after a chunk's data: CR LF, or a lone LF.
            const char c = static_cast<char>(data[at]);
            if (c == '\r' && lineEndToSkip_ == 2) {
                ++at;
                lineEndToSkip_ = 1;
                continue;
            }
            if (c == '\n') {
                ++at;
                lineEndToSkip_ = 0;
                continue;
            }
            return Body::BadChunk;
        }
        if (lineState_ == 3) {
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(size - at, chunkLeft_));
            if (sink && !sink(data + at, take))
                return Body::SinkRefused;
            delivered_ += take;
            chunkLeft_ -= take;
            at += take;
            if (chunkLeft_ == 0) {
                lineState_ = 0;
                sizeDigits_ = 0;
                chunkSize_ = 0;
                lineEndToSkip_ = 2;
            }
            continue;
        }
        const char c = static_cast<char>(data[at++]);
        if (lineState_ == 0) {
            int digit = -1;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            if (digit >= 0) {
                // Sixteen digits of four bits fill chunkSize_ exactly, so the shift below never
                // pushes a set bit out; leading zeros count as digits too.
                if (++sizeDigits_ > kMaxChunkSizeDigits)
                    return Body::BadChunk;
                chunkSize_ = (chunkSize_ << 4) | static_cast<std::uint64_t>(digit);
                continue;
            }
            if (sizeDigits_ == 0)
                return Body::BadChunk;
            // The character that ended the digits is still unhandled and falls through to state 1,
            // which ignores extension text up to the line end.
            lineState_ = 1;
        }
        if (lineState_ == 1) {
            if (c == '\r')
                lineState_ = 2;
            else if (c == '\n')
                lineState_ = 4;
        } else if (lineState_ == 2) {
            if (c != '\n')
                return Body::BadChunk;
            lineState_ = 4;
        }
        // State 4 never outlives this pass: a size of zero ends the body, and bytes after that
        // line are not looked at.
        if (lineState_ == 4) {
            if (chunkSize_ == 0) {
                bodyComplete_ = true;
                return Body::Complete;
            }
            chunkLeft_ = chunkSize_;
            lineState_ = 3;
        }
    }
    return Body::More;
}

} // namespace QV::Pelvar
