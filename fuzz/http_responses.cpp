// HTTP responses as the service's clients read them from the network: the
// input split into reads at sizes taken from its first byte, through the
// newer client's response reader (head gathered from the start, then the
// body by its framing) and through the older client's response side
// (onData batch by batch), with a data sink that keeps nothing.

#include "fuzz_support.h"

#include "services/net/http_client.h"
#include "services/net/http_response.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t step = 1 + data[0] % 64;
    const uint8_t* bytes = data + 1;
    const std::size_t length = size - 1;
    const auto sink = [](const std::uint8_t*, std::size_t) { return true; };

    QV::Pelvar::HttpResponseReader reader;
    std::string gathered;
    for (std::size_t at = 0; at < length; at += step) {
        const std::size_t n = std::min(step, length - at);
        if (!reader.headComplete()) {
            gathered.append(reinterpret_cast<const char*>(bytes + at), n);
            const auto head = reader.parseHead(reinterpret_cast<const std::uint8_t*>(gathered.data()), gathered.size());
            if (head == QV::Pelvar::HttpResponseReader::Head::Incomplete)
                continue;
            if (head != QV::Pelvar::HttpResponseReader::Head::Complete)
                break;
            reader.beginBody();
            const auto body = reader.deliver(reinterpret_cast<const std::uint8_t*>(gathered.data()) + reader.bodyOffset(),
                                             gathered.size() - reader.bodyOffset(), sink);
            if (body != QV::Pelvar::HttpResponseReader::Body::More)
                break;
        } else if (reader.deliver(bytes + at, n, sink) != QV::Pelvar::HttpResponseReader::Body::More) {
            break;
        }
    }

    // One client for every input (making its socket's TLS context is what
    // an input would cost otherwise); abort() returns it to idle whatever
    // state the last input left.
    static QV::Pelvar::HTTPClient client;
    client.abort();
    client.targetHost = "files.example";
    client.method = data[0] & 0x80 ? 3 : 1;
    client.httpVersion = 2;
    client.path = "/f";
    client.announcedLength = data[0] & 0x40 ? 16 : 0;
    client.dataCallback = [](const std::uint8_t*, std::uint64_t) { return true; };
    client.headerCallback = [](const std::string&, const std::string&) {};
    for (std::size_t at = 0; at < length; at += step)
        client.onData(bytes + at, std::min(step, length - at));
    return 0;
}
