#pragma once
// The second channel of the registry's sanity messages, beside the service
// log: an optional callback that receives a code and the message. The
// product-description readers pass 2 for an error and 1 for a warning (the
// other way round from the log's levels).
//
// Thread safety: none; the callback runs on the reporting thread.

#include <cstdint>
#include <functional>
#include <string>

namespace QV::Pelvar {

class SupportsNotification {
public:
    using Callback = std::function<void(std::int32_t code, const std::string& message)>;

    static constexpr std::int32_t kNotifyWarning = 1;
    static constexpr std::int32_t kNotifyError = 2;

    void setNotificationCallback(Callback callback) { callback_ = std::move(callback); }
    const Callback& notificationCallback() const { return callback_; }

    // Nothing when no callback is set.
    void reportProblem(std::int32_t code, const std::string& message) const
    {
        if (callback_)
            callback_(code, message);
    }

private:
    Callback callback_;
};

} // namespace QV::Pelvar
