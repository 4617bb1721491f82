#include "services/net/http_client.h"

#include "varave/gp/base64.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/bimap.hpp>

#include <exception>

namespace QV::Pelvar {

namespace {
bool plainDecimal(const std::string& text, std::uint64_t& out)
{
    if (text.empty() || text.size() > 20)
        return false;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    out = value;
    return true;
}

std::string basic(const std::string& user, const std::string& password)
{
    const std::string pair = user + ":" + password;
    return GP::base64Encode(pair.data(), pair.size());
}

// The URL without the user information before an "@" of its authority.
std::string withoutUserInfo(const std::string& url)
{
    const std::size_t start = url.find("//");
    const std::size_t from = start == std::string::npos ? 0 : start + 2;
    const std::size_t end = url.find('/', from);
    const std::size_t at = url.substr(0, end).rfind('@');
    if (at == std::string::npos || at < from)
        return url;
    return url.substr(0, from) + url.substr(at + 1);
}

const boost::bimap<std::int32_t, std::string>& methodTable()
{
    static const boost::bimap<std::int32_t, std::string> table = [] {
        boost::bimap<std::int32_t, std::string> t;
        t.insert({1, "GET"});
        t.insert({2, "POST"});
        t.insert({3, "HEAD"});
        return t;
    }();
    return table;
}
} // namespace

std::string HTTPClient::methodName(std::int32_t id)
{
    const auto found = methodTable().left.find(id);
    return found != methodTable().left.end() ? found->second : std::string();
}

std::int32_t HTTPClient::methodId(const std::string& name)
{
    const auto found = methodTable().right.find(boost::algorithm::trim_copy(name));
    return found != methodTable().right.end() ? found->second : 0;
}

HTTPClient::HTTPClient() : SupportsLogging(5)
{
    socket_.dataCallback = [this](const std::uint8_t* bytes, std::uint64_t count) { onData(bytes, count); };
    headerHandlers_["Content-Encoding"] = [](const std::string&) {};
    headerHandlers_["Content-Length"] = [this](const std::string& value) {
        std::uint64_t length = 0;
        if (plainDecimal(value, length)) {
            expectedLength = length;
        } else {
            log("Error: the Content-Length is not a decimal number", 1);
            badLength_ = true;
        }
    };
    headerHandlers_["Content-Type"] = [this](const std::string& value) { responseContentType = value; };
    headerHandlers_["Content-MD5"] = [this](const std::string& value) {
        try {
            const auto bytes = GP::base64Decode(value);
            contentMd5.assign(bytes.begin(), bytes.end());
        } catch (const std::exception&) {
            contentMd5.clear();
        }
    };
    headerHandlers_["Location"] = [this](const std::string& value) { location = value; };
    headerHandlers_["Transfer-Encoding"] = [this](const std::string& value) {
        const std::string name = boost::algorithm::to_lower_copy(value);
        static const std::map<std::string, std::int32_t> codings = {
            {"identity", 1}, {"chunked", 2}, {"deflate", 3}, {"gzip", 4}, {"compress", 5}};
        const auto found = codings.find(name);
        transferCoding = found != codings.end() ? found->second : 0;
        if (transferCoding == 0)
            log("Unknown transfer encoding", 1);
        else if (transferCoding > 2)
            log("Unsupported transfer encoding", 1);
    };
}

HTTPClient::~HTTPClient()
{
    abort();
}

// --- Request ---------------------------------------------------------------

bool HTTPClient::parseUrl(const std::string& text, std::string& host, std::int32_t& port, bool takePath)
{
    std::string rest = boost::algorithm::trim_copy(text);
    if (boost::algorithm::starts_with(rest, "https")) {
        scheme = 1;
        rest.erase(0, std::min<std::size_t>(8, rest.size()));
    } else if (boost::algorithm::starts_with(rest, "http")) {
        scheme = 0;
        rest.erase(0, std::min<std::size_t>(7, rest.size()));
    }
    const std::size_t slash = rest.find('/');
    if (takePath && path.size() < 2 && slash != std::string::npos)
        path = rest.substr(slash);
    std::string hostPart = boost::algorithm::trim_copy(rest.substr(0, slash));
    const std::size_t colon = hostPart.find(':');
    if (colon != std::string::npos) {
        std::uint64_t value = 0;
        if (!plainDecimal(hostPart.substr(colon + 1), value) || value > 65535) {
            log("Error: the port is not a number", 1);
            return false;
        }
        port = static_cast<std::int32_t>(value);
        hostPart.resize(colon);
    }
    host = hostPart;
    return host.find(' ') == std::string::npos;
}

bool HTTPClient::setProxy(const std::string& text)
{
    return parseUrl(text, proxyHost, proxyPort, false);
}

bool HTTPClient::setHost(const std::string& text)
{
    return parseUrl(text, targetHost, targetPort, true);
}

void HTTPClient::setRequest(const std::string& text)
{
    std::string working = text;
    const std::size_t blank = working.find("\r\n\r\n");
    if (blank != std::string::npos) {
        const std::string rest = boost::algorithm::trim_copy(working.substr(blank + 4));
        if (!rest.empty())
            body = rest;
        working.resize(blank + 2);
    }
    const std::size_t space = working.find(' ');
    if (const std::int32_t id = methodId(working.substr(0, space)); id != 0) {
        method = id;
        working.erase(0, space == std::string::npos ? working.size() : space + 1);
    }
    if (targetHost.empty()) {
        const std::string firstLine = working.substr(0, working.find("\r\n"));
        std::string host;
        std::int32_t port = targetPort;
        const std::string savedPath = path;
        path = working;
        const bool parsed = parseUrl(firstLine, host, port, false);
        path = savedPath;
        if (parsed) {
            targetHost = host;
            targetPort = port;
            const std::string trimmed = boost::algorithm::trim_left_copy(working);
            if (boost::algorithm::starts_with(trimmed, "http")) {
                // The scheme, host and port go; the target begins with its
                // path, or with the blank before the version.
                const std::size_t from = working.find("//");
                const std::size_t authority = from == std::string::npos ? 0 : from + 2;
                const std::size_t end = working.find_first_of("/ \r", authority);
                working.erase(0, end == std::string::npos ? working.size() : end);
            }
        }
    }
    if (const std::size_t version = working.find("HTTP/"); version != std::string::npos) {
        const std::string number = working.substr(version + 5, 3);
        if (number == "1.1")
            httpVersion = 2;
        else if (number == "1.0")
            httpVersion = 1;
        working.erase(version, 8);
    }
    // The header lines after the first.
    std::size_t lineStart = working.find('\n');
    if (lineStart != std::string::npos) {
        ++lineStart;
        std::string kept = working.substr(0, lineStart);
        std::size_t at = lineStart;
        while (at < working.size()) {
            std::size_t end = working.find('\n', at);
            end = end == std::string::npos ? working.size() : end + 1;
            const std::string line = working.substr(at, end - at);
            const std::size_t colon = line.find(':');
            const std::string name = colon == std::string::npos ? std::string() : line.substr(0, colon);
            const std::string value =
                colon == std::string::npos ? std::string() : boost::algorithm::trim_copy(line.substr(colon + 1));
            if (name == "Host")
                setHost(value);
            else if (name == "User-Agent")
                userAgent = value;
            else if (name == "Content-Type") {
                if (!value.empty())
                    contentType = value;
            } else if (!boost::algorithm::trim_copy(line).empty())
                extraHeaders.push_back(line);
            at = end;
        }
        working = kept;
    }
    path = boost::algorithm::trim_copy(working);
}

bool HTTPClient::isConnectPhase() const
{
    return !proxyHost.empty() && scheme == 1 && !tunnelEstablished;
}

std::string HTTPClient::hostPort() const
{
    const std::int32_t port = targetPort != 0 ? targetPort : (scheme == 1 ? 443 : 80);
    return targetHost + ":" + std::to_string(port);
}

bool HTTPClient::buildRequest(std::string& out)
{
    if (path.empty()) {
        setError(202);
        return false;
    }
    const bool connecting = isConnectPhase();
    const std::string hp = hostPort();
    std::string request;
    if (connecting) {
        request = "CONNECT " + hp;
    } else {
        const std::string name = methodName(method);
        if (name.empty()) {
            setError(203);
            return false;
        }
        request = name + " ";
        if (!proxyHost.empty() && state() != kTunnel) {
            request += "http://" + hp;
            if (path.size() > 1)
                request += path;
        } else {
            request += path;
        }
    }
    if (httpVersion == 1)
        request += " HTTP/1.0\r\n";
    else if (httpVersion == 2)
        request += " HTTP/1.1\r\n";
    else {
        setError(204);
        return false;
    }
    request += "User-Agent: " + userAgent + "\r\n";
    request += "Host: " + hp + "\r\n";
    if (connecting) {
        if (!proxyUser.empty())
            request += "Proxy-authorization: Basic " + basic(proxyUser, proxyPassword) + "\r\n";
        request += "\r\n";
        out = request;
        return true;
    }
    if (!user.empty())
        request += "Authorization: Basic " + basic(user, password) + "\r\n";
    for (const std::string& header : extraHeaders) {
        request += header;
        if (header.empty() || header.back() != '\n')
            request += "\n";
    }
    if (method == 2 && !body.empty()) {
        request += "Content-Type: " + contentType + "\r\n";
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
        request += body;
        out = request;
        return true;
    }
    request += "\r\n";
    out = request;
    return true;
}

// --- Running ---------------------------------------------------------------

void HTTPClient::resetResponse()
{
    headerBuffer.clear();
    location.clear();
    headersComplete = false;
    tunnelEstablished = false;
    expectedLength = 0;
    receivedLength = 0;
    status = 0;
    chunkRemaining = 0;
    crlfPending = 0;
    chunkDigits_ = 0;
    chunkSize_ = 0;
    chunkLineState_ = 0;
    badLength_ = false;
}

int HTTPClient::start()
{
    if (state() != kIdle)
        return 200;
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id())
        worker_.join();
    requestText.clear();
    if (!buildRequest(requestText))
        return error();
    if (requestText.empty())
        return setError(203);
    if (targetHost.empty())
        return setError(201);
    resetResponse();
    setState(kConnecting);
    worker_ = std::thread([this] { performRequestImpl(); });
    return 0;
}

void HTTPClient::performRequestImpl()
{
    log("HTTPClient::performRequestImpl", 5);
    error_ = 0;
    socket_.abort();
    int iterations = 0;
    for (;;) {
        if (state() != kTunnel) {
            if (state() == kRedirect)
                socket_.abort();
            setState(kConnecting);
            const bool proxied = !proxyHost.empty();
            const std::string host = proxied ? proxyHost : targetHost;
            std::int32_t port = proxied ? proxyPort : targetPort;
            if (port == 0)
                port = scheme == 1 ? 443 : 80;
            const bool useTls = scheme == 1 && !isConnectPhase();
            socket_.setUseViz(useTls);
            int result = 0;
            for (int attempt = 0; attempt < 5; ++attempt) {
                result = socket_.connect(host, std::to_string(port));
                if (result != 102 || attempt == 4 || state() == kAborted)
                    break;
                std::this_thread::sleep_for(retryPause);
                socket_.reset();
                socket_.setUseViz(useTls);
            }
            if (result != 0) {
                setSocketError(result);
                break;
            }
        }
        if (setState(kSending)) {
            const auto* begin = reinterpret_cast<const std::uint8_t*>(requestText.data());
            if (const int result = socket_.sendData(begin, begin + requestText.size()); result != 0) {
                setSocketError(result);
                break;
            }
        }
        if (setState(kWaiting)) {
            int result = 0;
            while (result == 0 && (state() == kWaiting || state() == kReceiving))
                result = socket_.waitForData();
            if (result != 0 && !(readUntilClose && result == 103 && state() == kReceiving))
                setSocketError(result);
        }
        if ((state() == kTunnel || state() == kRedirect) && ++iterations < 5)
            continue;
        break;
    }
    socket_.reset();
    const std::int32_t remembered = state();
    if (setState(kIdle) && stateCallback)
        stateCallback(remembered == kAborted ? kFinishedAfterAbort : kFinished);
}

bool HTTPClient::setState(std::int32_t newState)
{
    {
        std::lock_guard<std::recursive_mutex> lock(stateMutex_);
        const std::int32_t current = state();
        if (newState != current)
            log("HTTPClient::setState " + std::to_string(newState), 5);
        if (current == kFailed || newState == current || (current == kAborted && newState != kIdle && newState != kFailed))
            return false;
        state_ = newState;
    }
    if (stateCallback)
        stateCallback(kStateChanged);
    return true;
}

int HTTPClient::setError(int code)
{
    error_ = code;
    state_ = kFailed;
    if (stateCallback)
        stateCallback(kError);
    return code;
}

int HTTPClient::setSocketError(int socketCode)
{
    log("HTTPClient::setSocketError: " + std::to_string(socketCode), 5);
    int code = 215;
    switch (socketCode) {
    case 0:
        code = 0;
        break;
    case 100:
        code = 205;
        break;
    case 101:
        code = 206;
        break;
    case 103:
        code = isConnectPhase() && state() == kWaiting ? 206 : 207;
        break;
    case 104:
        code = 208;
        break;
    case 105:
        code = 209;
        break;
    case 107:
        code = 200;
        break;
    default:
        break;
    }
    return setError(code);
}

int HTTPClient::abort()
{
    log("HTTPClient::abort", 5);
    const std::int32_t current = state();
    if (current != kIdle && current != kFailed && current != kAborted) {
        state_ = kAborted;
        socket_.abort();
    }
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id())
        worker_.join();
    return reset();
}

int HTTPClient::reset()
{
    log("HTTPClient::reset", 5);
    const std::int32_t current = state();
    if (current != kIdle && current != kFailed && current != kAborted)
        return 200;
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id())
        worker_.join();
    resetResponse();
    error_ = 0;
    state_ = kIdle;
    targetHost.clear();
    targetPort = 0;
    proxyHost.clear();
    proxyPort = 0;
    extraHeaders.clear();
    httpVersion = 0;
    method = 0;
    path.clear();
    user.clear();
    password.clear();
    contentType.clear();
    body.clear();
    userAgent = kDefaultUserAgent;
    transferCoding = 1;
    responseContentType.clear();
    contentMd5.clear();
    expectedLength = 0;
    announcedLength = 0;
    readUntilClose = false;
    return 0;
}

// --- Response --------------------------------------------------------------

void HTTPClient::onData(const std::uint8_t* bytes, std::uint64_t length)
{
    if (state() == kAborted)
        return;
    setState(kReceiving);
    std::size_t at = 0;
    if (!headersComplete) {
        at = parseHeaders(bytes, static_cast<std::size_t>(length));
        if (at >= length) {
            if (headersComplete && method == 3 && state() == kReceiving)
                setState(kComplete);
            return;
        }
    }
    if (state() != kReceiving)
        return;
    const auto piece = [this](const std::uint8_t* data, std::size_t size) {
        if (dataCallback && !dataCallback(data, size)) {
            setError(213);
            return false;
        }
        receivedLength += size;
        return true;
    };
    bool complete = false;
    if (transferCoding == 2) {
        bool lastChunk = false;
        if (!decodeChunks(bytes + at, static_cast<std::size_t>(length - at), lastChunk, piece)) {
            if (state() != kFailed)
                setError(202);
            return;
        }
        complete = lastChunk;
    } else {
        if (!piece(bytes + at, static_cast<std::size_t>(length - at)))
            return;
        complete = receivedLength >= expectedLength && !readUntilClose;
    }
    if (complete) {
        setState(kComplete);
        if (announcedLength != 0 && announcedLength != expectedLength)
            setError(214);
    }
}

std::size_t HTTPClient::parseHeaders(const std::uint8_t* bytes, std::size_t length)
{
    const std::size_t before = headerBuffer.size();
    headerBuffer.append(reinterpret_cast<const char*>(bytes), length);
    const std::size_t end = headerBuffer.find("\r\n\r\n");
    if (end == std::string::npos || end > kMaxHead) {
        if (headerBuffer.size() > kMaxHead + 3)
            setError(202);
        return length;
    }
    headerBuffer.resize(end);
    if (!processHeaderBlock())
        return length;
    headersComplete = true;
    const bool connecting = isConnectPhase();
    if ((status == 200 || status == 206) && !connecting) {
        readUntilClose = expectedLength == 0 && transferCoding != 2;
        return end + 4 - before;
    }
    if (status == 200 && connecting)
        onTunnelEstablished();
    else if (status >= 301 && status <= 307)
        handleRedirect();
    else if (status == 401 || status == 403)
        setError(210);
    else if (status == 404)
        setError(211);
    else if (status == 503 && connecting)
        setError(206);
    else
        setError(212);
    return length;
}

bool HTTPClient::processHeaderBlock()
{
    std::size_t at = 0;
    bool first = true;
    while (at <= headerBuffer.size()) {
        std::size_t end = headerBuffer.find("\r\n", at);
        if (end == std::string::npos)
            end = headerBuffer.size();
        const std::string line = headerBuffer.substr(at, end - at);
        if (first) {
            const int result = parseStatusLine(line);
            if (result < 100) {
                setError(207);
                return false;
            }
            status = result;
            first = false;
        } else {
            handleHeaderLine(line);
        }
        at = end + 2;
    }
    if (badLength_) {
        setError(202);
        return false;
    }
    return true;
}

int HTTPClient::parseStatusLine(const std::string& line)
{
    statusLine = line;
    if (line.compare(0, 4, "HTTP") != 0)
        return 2;
    const std::string version = line.size() >= 8 ? line.substr(5, 3) : std::string();
    if (version != "1.0" && version != "1.1")
        return 3;
    const std::string digits = line.size() >= 12 ? line.substr(9, 3) : std::string();
    std::uint64_t value = 0;
    if (!plainDecimal(digits, value)) {
        log("Error: the status is not a number", 1);
        return 1;
    }
    return static_cast<int>(value);
}

void HTTPClient::handleHeaderLine(const std::string& line)
{
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos)
        return;
    const std::string name = line.substr(0, colon);
    const std::string value = boost::algorithm::trim_copy(line.substr(colon + 1));
    if (const auto found = headerHandlers_.find(name); found != headerHandlers_.end())
        found->second(value);
    else if (headerCallback)
        headerCallback(name, value);
}

bool HTTPClient::decodeChunks(const std::uint8_t* bytes, std::size_t length, bool& lastChunk,
                              const std::function<bool(const std::uint8_t*, std::size_t)>& piece)
{
    std::size_t at = 0;
    while (at < length) {
        if (crlfPending > 0) {
            const char c = static_cast<char>(bytes[at]);
            if (c == '\r' && crlfPending == 2) {
                crlfPending = 1;
                ++at;
                continue;
            }
            if (c != '\n')
                return false;
            crlfPending = 0;
            ++at;
            continue;
        }
        if (chunkRemaining > 0) {
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(chunkRemaining, length - at));
            if (!piece(bytes + at, take))
                return true;
            chunkRemaining -= take;
            at += take;
            if (chunkRemaining == 0)
                crlfPending = 2;
            continue;
        }
        const char c = static_cast<char>(bytes[at++]);
        if (chunkLineState_ == 0) {
            int digit = -1;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            if (digit >= 0) {
                if (++chunkDigits_ > 16)
                    return false;
                chunkSize_ = (chunkSize_ << 4) | static_cast<std::uint64_t>(digit);
                continue;
            }
            if (chunkDigits_ == 0)
                return false;
            chunkLineState_ = 1;
        }
        if (c != '\n')
            continue;
        // The size line is over (its extension skipped).
        expectedLength += chunkSize_;
        if (chunkSize_ == 0) {
            lastChunk = true;
            return true;
        }
        chunkRemaining = chunkSize_;
        chunkSize_ = 0;
        chunkDigits_ = 0;
        chunkLineState_ = 0;
    }
    return true;
}

void HTTPClient::handleRedirect()
{
    std::string newPath;
    if (!location.empty() && location.front() == '/') {
        // A path on the same server.
        newPath = location;
    } else {
        std::string rest = location;
        const std::string lower = boost::algorithm::to_lower_copy(rest);
        if (boost::algorithm::starts_with(lower, "https")) {
            scheme = 1;
            rest.erase(0, std::min<std::size_t>(8, rest.size()));
        } else if (boost::algorithm::starts_with(lower, "http")) {
            scheme = 0;
            rest.erase(0, std::min<std::size_t>(7, rest.size()));
        }
        const std::size_t slash = rest.find('/');
        std::string hostPart = rest.substr(0, slash);
        if (const std::size_t at = hostPart.rfind('@'); at != std::string::npos)
            hostPart.erase(0, at + 1);
        std::int32_t port = 0;
        if (const std::size_t colon = hostPart.find(':'); colon != std::string::npos) {
            std::uint64_t value = 0;
            if (plainDecimal(hostPart.substr(colon + 1), value) && value <= 65535)
                port = static_cast<std::int32_t>(value);
            hostPart.resize(colon);
        }
        targetHost = hostPart;
        targetPort = port;
        newPath = slash == std::string::npos ? std::string() : rest.substr(slash);
    }
    log("redirecting to " + withoutUserInfo(location), 6);
    path.clear();
    setRequest(newPath);
    tunnelEstablished = false;
    std::string request;
    if (!buildRequest(request))
        return;
    resetResponse();
    location.clear();
    requestText = request;
    setState(kRedirect);
}

void HTTPClient::onTunnelEstablished()
{
    resetResponse();
    setState(kTunnel);
    tunnelEstablished = true;
    socket_.setUseViz(true, targetHost);
    std::string request;
    if (buildRequest(request))
        requestText = request;
}

} // namespace QV::Pelvar
