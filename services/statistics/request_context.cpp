#include "services/statistics/request_context.h"

#include "services/statistics/statistics_clock.h"

#include <cpprest/http_client.h>

namespace qv::tovk {

bool isUsableHttpUrl(const std::string& url)
{
    if (!web::uri::validate(url))
        return false;
    const web::uri uri(url);
    return (uri.scheme() == "http" || uri.scheme() == "https") && !uri.host().empty();
}

RequestContext::RequestContext() = default;

RequestContext::~RequestContext()
{
    source_.cancel();
    std::lock_guard<std::mutex> lock(mutex_);
    if (hasTask_) {
        try {
            lastTask_.wait();
        } catch (...) {
        }
    }
}

void RequestContext::get(const std::string& url, HttpCallback callback)
{
    send(web::http::methods::GET, url, nullptr, std::move(callback));
}

void RequestContext::post(const std::string& url, const std::string& body, HttpCallback callback)
{
    send(web::http::methods::POST, url, &body, std::move(callback));
}

void RequestContext::send(const std::string& method, const std::string& url, const std::string* body,
                          HttpCallback callback)
{
    if (!isUsableHttpUrl(url))
        return;
    try {
        auto client = std::make_shared<web::http::client::http_client>(web::uri(url));
        web::http::http_request request(method);
        if (body != nullptr)
            request.set_body(*body, "text/plain; charset=utf-8");
        std::lock_guard<std::mutex> lock(mutex_);
        pplx::task<void> task =
            client->request(request, source_.get_token())
                .then([client](web::http::http_response response) {
                    const auto status = response.status_code();
                    if (status < 200 || status > 299)
                        throw web::http::http_exception("HTTP status code not in 2xx range");
                    return response.extract_vector();
                })
                .then([callback](pplx::task<std::vector<unsigned char>> outcome) {
                    std::string text;
                    try {
                        const std::vector<unsigned char> bytes = outcome.get();
                        text.assign(bytes.begin(), bytes.end());
                    } catch (const pplx::task_canceled&) {
                        return;
                    } catch (const std::exception& failure) {
                        if (callback)
                            callback(false, failure.what());
                        return;
                    }
                    if (callback)
                        callback(true, text);
                });
        lastTask_ = task;
        hasTask_ = true;
    } catch (const std::exception&) {
        // A URL the library refuses: nothing is sent.
    }
}

void RequestContext::cancelAll(int64_t deadline)
{
    StatisticsClock& clock = statisticsClock();
    while (clock.now() < deadline)
        clock.sleepFor(10 * kTicksPerMillisecond);
    pplx::task<void> last;
    bool hasLast = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        source_.cancel();
        source_ = pplx::cancellation_token_source();
        last = lastTask_;
        hasLast = hasTask_;
    }
    if (hasLast) {
        try {
            last.wait();
        } catch (...) {
        }
    }
}

HttpCallback AsyncHttpResult::completion(const std::shared_ptr<AsyncHttpResult>& result)
{
    std::weak_ptr<AsyncHttpResult> weak = result;
    return [weak](bool delivered, const std::string& text) {
        std::shared_ptr<AsyncHttpResult> target = weak.lock();
        if (!target)
            return;
        {
            std::lock_guard<std::mutex> lock(target->mutex);
            target->recorded = true;
            target->delivered = delivered;
            target->text = text;
        }
        target->condition.notify_all();
    };
}

std::pair<bool, std::string> AsyncHttpResult::wait(int64_t ticks)
{
    std::unique_lock<std::mutex> lock(mutex);
    if (!statisticsClock().waitFor(condition, lock, ticks, [this] { return recorded; }))
        return {false, "Timeout expired"};
    return {delivered, text};
}

} // namespace qv::tovk
