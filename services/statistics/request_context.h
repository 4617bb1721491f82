#pragma once
// The HTTP exchanges of the statistics client (the configuration GET and
// the event POSTs) under one cancellation source, so that the shutdown can
// cancel every outstanding request. Internal to the client.

#include <pplx/pplxtasks.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace qv::tovk {

// (success, response body or failure message). A cancelled request calls
// nothing.
using HttpCallback = std::function<void(bool, const std::string&)>;

// True for an absolute http or https URL with a host that the HTTP library
// accepts.
bool isUsableHttpUrl(const std::string& url);

class RequestContext {
public:
    RequestContext();
    ~RequestContext();
    RequestContext(const RequestContext&) = delete;
    RequestContext& operator=(const RequestContext&) = delete;

    // Nothing is sent, and the callback never called, for an unusable URL.
    void get(const std::string& url, HttpCallback callback);
    // The body goes as "text/plain; charset=utf-8".
    void post(const std::string& url, const std::string& body, HttpCallback callback);
    // Sleeps in 10 ms steps until the deadline (100-ns ticks since 1970),
    // cancels every request started so far and waits for the last one.
    void cancelAll(int64_t deadline);

private:
    void send(const std::string& method, const std::string& url, const std::string* body, HttpCallback callback);

    std::mutex mutex_;
    pplx::cancellation_token_source source_;
    pplx::task<void> lastTask_;
    bool hasTask_ = false;
};

// A result one thread waits for and an HTTP completion records. The
// completion holds it weakly, so one that arrives after the waiter gave up
// is dropped.
struct AsyncHttpResult {
    bool recorded = false;
    bool delivered = false;
    std::string text;
    std::mutex mutex;
    std::condition_variable condition;

    static HttpCallback completion(const std::shared_ptr<AsyncHttpResult>& result);
    // Waits at most the time (ticks) through the statistics clock; on
    // time-out the result is (false, "Timeout expired").
    std::pair<bool, std::string> wait(int64_t ticks);
};

} // namespace qv::tovk
