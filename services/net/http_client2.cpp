#include "services/net/http_client2.h"

#include "services/net/network.h"
#include "services/net/socket2.h"
#include "varave/gp/base64.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/format.hpp>

#include <chrono>
#include <thread>

namespace QV::Pelvar {

namespace {
std::string clientLine(const char* format, std::uint32_t id)
{
    return (boost::format(format) % id).str();
}

bool hasControlOrSpace(const std::string& text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
            return true;
    return false;
}

std::shared_ptr<PA::ErrorStack> statusStack(std::uint32_t status)
{
    return std::make_shared<PA::ErrorStack>(static_cast<std::int32_t>(status),
                                            (boost::format("HTTP Error %d") % status).str());
}
} // namespace

const std::string& HTTPClient2::methodName(std::int32_t method)
{
    static const std::map<std::int32_t, std::string> names = {
        {kGet, "GET"}, {kPost, "POST"}, {kHead, "HEAD"}, {kPut, "PUT"}, {kDelete, "DELETE"}};
    static const std::string none;
    const auto found = names.find(method);
    return found != names.end() ? found->second : none;
}

HTTPClient2::HTTPClient2() : userAgent_(Network::instance().clientIdentification())
{
    buffer_.assign(kBufferStep, 0);
    socket_ = std::make_shared<Socket2>();
    socket_->connectListener(
        [this](eMessage message, std::uint32_t value, const Payload& payload) {
            const std::uint32_t episode = interruptEpisode();
            if (interruptMode() == kInterruptAbort) {
                if (message == kMessageAborted)
                    postUncounted([this, episode] {
                        if (interruptPending(episode))
                            onAbort();
                    });
                return;
            }
            postToStrand([this, message, value, payload] {
                if (stepProceeds())
                    onSocketMessage(message, value, payload);
            });
        },
        listenerConnection());
    if (hasIoService() && socket_->hasIoService())
        setState(kStateIdle, true);
}

HTTPClient2::~HTTPClient2()
{
    if (hasIoService()) {
        reset();
        while (pendingOperations() != 0 && !onOwnStrand())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        drainStrand();
    }
    dataSink = nullptr;
    extraResponseHandlers_.clear();
    disconnectListener();
    socket_.reset();
}

bool HTTPClient2::stepProceeds()
{
    endOperation();
    if (interruptMode() == kInterruptAbort) {
        if (pendingOperations() == 0)
            onAbort();
        return false;
    }
    return true;
}

// --- Request settings ------------------------------------------------------

bool HTTPClient2::setHost(const std::string& host)
{
    host_ = boost::algorithm::to_lower_copy(boost::algorithm::trim_copy(host));
    if (host_.find("http") != std::string::npos || host_.find(':') != std::string::npos ||
        host_.find('/') != std::string::npos || hasControlOrSpace(host_)) {
        host_.clear();
        return false;
    }
    return true;
}

bool HTTPClient2::setPath(const std::string& path)
{
    path_ = boost::algorithm::trim_copy(path);
    if (path_.empty() || path_.front() != '/')
        path_.insert(path_.begin(), '/');
    if (hasControlOrSpace(path_)) {
        path_.clear();
        return false;
    }
    return true;
}

bool HTTPClient2::setUrl(const std::string& url)
{
    std::string text = boost::algorithm::trim_copy(url);
    std::string lower = boost::algorithm::to_lower_copy(text);
    if (boost::algorithm::starts_with(lower, "http")) {
        tls_ = boost::algorithm::starts_with(lower, "https");
        const std::size_t cut = std::min<std::size_t>(tls_ ? 8 : 7, text.size());
        text.erase(0, cut);
        lower.erase(0, cut);
    }
    const std::size_t slash = text.find('/');
    if (slash != std::string::npos) {
        if (!setPath(text.substr(slash)))
            return false;
        text.resize(slash);
        lower.resize(slash);
    }
    const std::size_t at = text.rfind('@');
    if (at != std::string::npos) {
        const std::string info = text.substr(0, at);
        const std::size_t colon = info.find(':');
        setBasicAuth(info.substr(0, colon), colon == std::string::npos ? std::string() : info.substr(colon + 1));
        text.erase(0, at + 1);
        lower.erase(0, at + 1);
    }
    const std::size_t colon = text.find(':');
    if (colon != std::string::npos) {
        std::string digits = text.substr(colon + 1);
        if (!digits.empty() && digits.front() == '+')
            digits.erase(0, 1);
        std::uint64_t value = 0;
        if (!HttpResponseReader::parseDecimal(digits, value) || value > 65535) {
            log(clientLine("HTTPClient2(%1%)::setUrl: the port is not a number of 0 to 65535", id()), 1);
            return false;
        }
        port_ = static_cast<std::uint32_t>(value);
        lower.resize(colon);
    }
    return setHost(lower);
}

bool HTTPClient2::setMethod(std::int32_t method)
{
    if (method == kNone)
        return false;
    method_ = method;
    return true;
}

void HTTPClient2::setBasicAuth(const std::string& user, const std::string& password)
{
    user_ = boost::algorithm::trim_copy(user);
    password_ = boost::algorithm::trim_copy(password);
    authKind_ = 1;
}

void HTTPClient2::setBearerToken(const std::string& token)
{
    bearerToken_ = token;
    authKind_ = 2;
}

bool HTTPClient2::setBody(const std::string& body)
{
    body_ = body;
    return true;
}

void HTTPClient2::setRange(std::uint64_t offset, std::uint64_t length)
{
    if (offset == 0 && length == 0)
        return;
    rangeLength_ = length;
    hasRange_ = length != 0;
    reader_.setExpectedLength(length, length != 0);
    std::string value = "bytes=" + std::to_string(offset) + "-";
    if (length != 0)
        value += std::to_string(offset + length - 1);
    extraHeaders_["Range"] = value;
}

bool HTTPClient2::setRequestValue(const std::string& name, const std::string& value)
{
    if (name == "host")
        return setUrl(value);
    if (name == "user-agent") {
        if (value.find_first_of("\r\n") != std::string::npos)
            return false;
        userAgent_ = value;
        return true;
    }
    if (name == "content-type") {
        contentType_ = value;
        return true;
    }
    return false;
}

void HTTPClient2::setHeader(const std::string& name, const std::string& value)
{
    extraHeaders_[name] = value;
}

void HTTPClient2::addResponseHeaderHandler(const std::string& name, HeaderHandler handler)
{
    extraResponseHandlers_[boost::algorithm::to_lower_copy(name)] = std::move(handler);
}

// --- Starting --------------------------------------------------------------

HTTPClient2::eError HTTPClient2::getFile(const std::string& url, std::uint64_t offset, std::uint64_t length)
{
    std::lock_guard<std::mutex> lock(mutex());
    log(clientLine("HTTPClient2(%1%)::getFile", id()), 5);
    if (state() == kStateError)
        return 112;
    if (!checkAndSetState(kStateIdle, kStateAccepted, true))
        return 111;
    method_ = kGet;
    setUrl(url);
    setRange(offset, length);
    const eError result = startRequest();
    if (result != 0)
        setState(kStateIdle, true);
    return result;
}

HTTPClient2::eError HTTPClient2::perform()
{
    std::lock_guard<std::mutex> lock(mutex());
    log(clientLine("HTTPClient2(%1%)::perform", id()), 5);
    if (state() == kStateError)
        return 112;
    if (!checkAndSetState(kStateIdle, kStateAccepted, true))
        return 111;
    const eError result = startRequest();
    if (result != 0)
        setState(kStateIdle, true);
    return result;
}

bool HTTPClient2::connectPhase() const
{
    return !Network::instance().proxyHost().empty() && tls_ && !tunnel_;
}

HTTPClient2::eError HTTPClient2::buildRequest()
{
    if (method_ == kNone)
        return 100;
    const bool connecting = connectPhase();
    const bool proxied = !Network::instance().proxyHost().empty();
    const std::string hostPort = host_ + ":" + std::to_string(port_);
    const std::string path = path_.empty() ? std::string("/") : path_;
    std::string request;
    if (connecting)
        request = "CONNECT " + hostPort;
    else if (proxied && !tls_)
        request = methodName(method_) + " http://" + hostPort + path;
    else
        request = methodName(method_) + " " + path;
    request += " HTTP/1.1";
    request += "\nHost: " + hostPort;
    request += "\nUser-Agent: " + userAgent_;
    if (!connecting) {
        if (authKind_ == 1)
            request += "\nAuthorization: Basic " + GP::base64Encode((user_ + ":" + password_).data(),
                                                                   user_.size() + 1 + password_.size());
        else if (authKind_ == 2)
            request += "\nAuthorization: Bearer " + bearerToken_;
        if (!contentType_.empty())
            request += "\nContent-Type: " + contentType_;
        if (method_ == kPost) {
            if (contentType_.empty() || body_.empty())
                return 100;
            request += (boost::format("\nContent-Length:  %1%") % body_.size()).str();
        }
        for (const auto& [name, value] : extraHeaders_)
            request += "\n" + name + ": " + value;
    }
    request += "\r\n\r\n";
    if (!connecting)
        request += body_;
    requestText_ = std::move(request);
    return 0;
}

HTTPClient2::eError HTTPClient2::startRequest()
{
    if (port_ == 0)
        port_ = tls_ ? 443 : 80;
    if (const eError built = buildRequest(); built != 0)
        return built;
    const std::string proxyHost = Network::instance().proxyHost();
    const bool proxied = !proxyHost.empty();
    const std::string targetHost = proxied ? proxyHost : host_;
    const std::uint32_t targetPort =
        proxied ? static_cast<std::uint32_t>(std::max(Network::instance().proxyPort(), 0)) : port_;
    if (targetHost.empty() || targetPort == 0)
        return 100;
    clearResponse();
    setState(kStateConnecting, true);
    socket_->reset();
    return socket_->connect(targetHost, std::to_string(targetPort), tls_ && !(proxied && !tunnel_));
}

void HTTPClient2::clearResponse()
{
    buffer_.assign(kBufferStep, 0);
    inBuffer_ = 0;
    reader_.clear();
    if (hasRange_)
        reader_.setExpectedLength(rangeLength_, true);
}

void HTTPClient2::clearRequest()
{
    socket_->reset();
    method_ = kNone;
    port_ = 0;
    tls_ = false;
    tunnel_ = false;
    authKind_ = 0;
    user_.clear();
    password_.clear();
    bearerToken_.clear();
    host_.clear();
    path_.clear();
    contentType_.clear();
    body_.clear();
    userAgent_ = Network::instance().clientIdentification();
    extraHeaders_.clear();
    requestText_.clear();
    hasRange_ = false;
    rangeLength_ = 0;
    redirects_ = 0;
    clearResponse();
    setState(socket_->state(), true);
}

// --- Socket messages -------------------------------------------------------

void HTTPClient2::onSocketMessage(eMessage message, std::uint32_t value, const Payload& payload)
{
    switch (message) {
    case kMessageStateChanged: {
        const auto socketState = static_cast<std::int32_t>(value);
        if (socketState == Socket2::kStateConnecting || socketState == Socket2::kStateSending ||
            socketState == Socket2::kStateReceiving) {
            setState(socketState, true);
        } else if (socketState == Socket2::kStateConnected) {
            switch (state()) {
            case kStateConnected:
                sendRequest();
                break;
            case kStateSending:
            case kStateReceiving:
                receiveMore();
                break;
            case kStateTunnel:
                postToStrand([this] {
                    if (stepProceeds())
                        onTunnelEstablished();
                });
                break;
            case kStateRedirecting:
                postToStrand([this] {
                    if (!stepProceeds())
                        return;
                    if (const eError result = startRequest(); result != 0)
                        setError(result, std::string(), true);
                });
                break;
            default:
                break;
            }
        }
        break;
    }
    case kMessageSent:
        notify(kMessageSent, 0, nullptr);
        break;
    case kMessageCompleted:
        onReceived(value);
        break;
    case kMessageError: {
        if (value == 108 && reader_.headComplete() && reader_.readUntilClose()) {
            complete();
            break;
        }
        std::shared_ptr<PA::ErrorStack> stack;
        if (const auto* error = dynamic_cast<const PA::MsgErrorData*>(payload.get()))
            stack = error->errors;
        setError(value, std::string(), stack, true);
        break;
    }
    default:
        break;
    }
}

void HTTPClient2::sendRequest()
{
    const eError result =
        socket_->send(reinterpret_cast<const std::uint8_t*>(requestText_.data()), requestText_.size());
    if (result != 0 && interruptMode() != kInterruptAbort)
        setError(result, std::string(), true);
}

void HTTPClient2::receiveMore()
{
    eError result = 0;
    if (!reader_.headComplete()) {
        if (inBuffer_ == buffer_.size()) {
            if (buffer_.size() > HttpResponseReader::kMaxHeaderBlock) {
                failHttp(106, "Response header block too large");
                return;
            }
            buffer_.resize(buffer_.size() + kBufferStep);
        }
        result = socket_->receive(buffer_.data() + inBuffer_, buffer_.size() - inBuffer_, 0);
    } else {
        result = socket_->receive(buffer_.data(), buffer_.size(), 0);
    }
    if (result != 0 && interruptMode() != kInterruptAbort)
        setError(result, std::string(), true);
}

void HTTPClient2::onReceived(std::size_t count)
{
    if (reader_.headComplete()) {
        receiveData(buffer_.data(), count);
        return;
    }
    inBuffer_ += count;
    const auto observer = [this](const std::string& name, const std::string& value) {
        if (const auto found = extraResponseHandlers_.find(name); found != extraResponseHandlers_.end())
            found->second(value);
    };
    switch (reader_.parseHead(buffer_.data(), inBuffer_, observer)) {
    case HttpResponseReader::Head::Incomplete:
        break;
    case HttpResponseReader::Head::TooLarge:
        failHttp(106, "Response header block too large");
        break;
    case HttpResponseReader::Head::BadLength:
        failHttp(106, "Invalid Content-Length");
        break;
    case HttpResponseReader::Head::Unreadable:
        setError(104, std::string(), true);
        break;
    case HttpResponseReader::Head::Complete:
        handleStatus();
        break;
    }
}

void HTTPClient2::failHttp(eError code, const std::string& detail)
{
    std::shared_ptr<PA::ErrorStack> stack;
    if (reader_.status() != 0)
        stack = statusStack(reader_.status());
    setError(code, detail, stack, true);
}

void HTTPClient2::handleStatus()
{
    const std::uint32_t status = reader_.status();
    if (status >= 500) {
        auto stack = statusStack(status);
        setError(105, std::string(), stack, true);
    } else if (status >= 400) {
        auto stack = statusStack(status);
        setError(106, std::string(), stack, true);
    } else if (status >= 300) {
        followRedirect();
    } else if (status >= 200) {
        if (connectPhase()) {
            if (status == 200 || status == 206)
                setState(kStateTunnel, true);
            else
                failHttp(106, "The proxy refused the tunnel");
        } else if (method_ == kHead || status == 204 || status == 205) {
            complete();
        } else {
            reader_.beginBody();
            receiveData(buffer_.data() + reader_.bodyOffset(), inBuffer_ - reader_.bodyOffset());
        }
    } else {
        // No request of ours asks for an interim answer.
        failHttp(106, "Unexpected interim response");
    }
}

void HTTPClient2::followRedirect()
{
    const std::uint32_t status = reader_.status();
    std::string location = reader_.location();
    if (location.empty()) {
        failHttp(106, "Redirect without location");
        return;
    }
    if (++redirects_ > kMaxRedirects) {
        failHttp(106, "Too many redirects");
        return;
    }
    setState(kStateRedirecting, true);
    const std::string lower = boost::algorithm::to_lower_copy(location);
    // Once on TLS a redirect never leaves it: only the scheme changes.
    if (tls_ && boost::algorithm::starts_with(lower, "http:"))
        location = "https:" + location.substr(5);
    log("redirecting to " + location.substr(location.find('@') == std::string::npos ? 0 : location.find('@') + 1), 6);
    bool accepted = true;
    if (boost::algorithm::starts_with(lower, "http:") || boost::algorithm::starts_with(lower, "https:")) {
        const std::string previousHost = host_;
        port_ = 0;
        accepted = setUrl(location);
        // Credentials belong to the host they were given for.
        if (accepted && host_ != previousHost && location.find('@') == std::string::npos && authKind_ == 1) {
            authKind_ = 0;
            user_.clear();
            password_.clear();
        }
    } else if (boost::algorithm::starts_with(location, "//")) {
        port_ = 0;
        accepted = setUrl((tls_ ? "https:" : "http:") + location);
    } else if (location.front() == '/') {
        accepted = setPath(location);
    } else {
        // Relative to the current path's folder.
        std::string base = path_.substr(0, path_.find('?'));
        base.resize(base.rfind('/') + 1);
        accepted = setPath(base + location);
    }
    if (!accepted || host_.empty()) {
        auto stack = statusStack(status);
        setError(106, "Invalid redirect location", stack, true);
        return;
    }
    tunnel_ = false;
    clearResponse();
}

void HTTPClient2::onTunnelEstablished()
{
    log("tunneling thru proxy", 6);
    tunnel_ = true;
    clearResponse();
    if (const eError built = buildRequest(); built != 0) {
        setError(built, std::string(), true);
        return;
    }
    setState(kStateConnected, false);
    const eError result = socket_->setTls(true, host_);
    if (result != 0 && state() != kStateError && interruptMode() != kInterruptAbort)
        setError(result, std::string(), true);
}

void HTTPClient2::receiveData(const std::uint8_t* data, std::size_t size)
{
    log((boost::format("HTTPClient2(%1%)::receiveData: %2% bytes") % id() % size).str(), 6);
    switch (reader_.deliver(data, size, dataSink)) {
    case HttpResponseReader::Body::More:
        break;
    case HttpResponseReader::Body::Complete:
        complete();
        break;
    case HttpResponseReader::Body::SinkRefused:
        setError(122, std::string(), true);
        break;
    case HttpResponseReader::Body::BadChunk:
        failHttp(106, "Invalid chunk");
        break;
    }
}

void HTTPClient2::complete()
{
    notify(kMessageCompleted, 0, nullptr);
    setState(kStateDone, true);
}

// --- Abort and reset -------------------------------------------------------

HTTPClient2::eError HTTPClient2::abort(bool wait)
{
    std::lock_guard<std::mutex> lock(mutex());
    log(clientLine("HTTPClient2(%1%)::abort", id()), 5);
    return abortImpl(wait);
}

HTTPClient2::eError HTTPClient2::abortImpl(bool wait)
{
    if (!isBusy() || state() == kStateAborting) {
        socket_->reset();
        return 112;
    }
    if (requestAbort(wait)) {
        log(clientLine("HTTPClient2(%1%)::abortImpl - posting to strand", id()), 6);
        // A step queued before this one can complete the abort (the last
        // counted step ends with it); the request started after that must
        // not lose its socket to this step.
        postUncounted([this, episode = interruptEpisode()] {
            if (interruptPending(episode))
                abortSocket();
        });
    }
    if (wait && !onOwnStrand())
        waitWhileAborting();
    return 0;
}

void HTTPClient2::abortSocket()
{
    log(clientLine("HTTPClient2(%1%)::abortSocket", id()), 6);
    if (socket_->abort(false) == 112 && pendingOperations() == 0)
        onAbort();
}

void HTTPClient2::onAbort()
{
    if (interruptMode() != kInterruptAbort || !isBusy())
        return;
    log(clientLine("HTTPClient2(%1%)::onAbort", id()), 6);
    setState(kStateAborting, false);
    socket_->reset();
    completeAbort();
}

void HTTPClient2::reset()
{
    std::lock_guard<std::mutex> lock(mutex());
    log(clientLine("HTTPClient2(%1%)::reset", id()), 5);
    if (interruptMode() == kInterruptAbort && !onOwnStrand())
        waitWhileAborting();
    // A listener of the aborted message (a paused download resumed at once)
    // can reset us while the strand still has to leave the aborting state;
    // that late step would then overwrite the new request's state.
    if (!onOwnStrand())
        for (int i = 0; i < 10000 && state() == kStateAborting; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (isBusy() && state() != kStateDone)
        abortImpl(true);
    clearRequest();
    resetState();
}

} // namespace QV::Pelvar
