#pragma once
// The records that carry the outcome of service work to the host.
//
// - Messages (MessageData and its kinds) travel inside the service library
//   behind shared pointers: download jobs send them to the download
//   operation, operations to their listeners.
// - An ErrorStack collects the codes and texts of a failed step; its last
//   entry is the one reported.
// - OperationData is what the host receives for an operation's message: a
//   code, a text and an optional owned payload. Copies clone the payload.
// - Notifications carry engine events to the engine's listeners.
//
// None of these records carries a lock; each is used by one thread at a
// time and handed on whole.

#include "varave/gp/file_name.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QV::UIA {
class Picture;
}

namespace QV::PA {

class MessageData {
public:
    virtual ~MessageData();
};

// Counters in units the sender chooses: a download counts bytes while it
// transfers and parts in its other phases, with rate and time then 0.
class MsgProgressData : public MessageData {
public:
    std::uint64_t total = 0;
    std::uint64_t done = 0;
    std::uint64_t bytesPerSecond = 0;
    std::uint64_t secondsRemaining = 0;
};

// The full path of the downloaded (or already present and verified) file.
class MsgDownloadCompletedData : public MessageData {
public:
    GP::FileName path;
};

// Never empty: the constructor stores the first entry.
class ErrorStack {
public:
    struct Entry {
        std::int32_t code = 0;
        std::string text;
        bool operator==(const Entry&) const = default;
    };

    ErrorStack(std::int32_t code, std::string text);
    virtual ~ErrorStack();
    ErrorStack(const ErrorStack&) = default;
    ErrorStack& operator=(const ErrorStack&) = default;

    void push(std::int32_t code, std::string text);

    const std::vector<Entry>& entries() const { return entries_; }
    // The most recent entry, the one readers report.
    const Entry& last() const { return entries_.back(); }

private:
    std::vector<Entry> entries_;
};

class MsgErrorData : public MessageData {
public:
    explicit MsgErrorData(std::shared_ptr<ErrorStack> errors = nullptr) : errors(std::move(errors)) {}
    std::shared_ptr<ErrorStack> errors;
};

// Progress as the host sees it. Bytes done come before the total here, the
// other way round from MsgProgressData.
struct tProgressData {
    std::uint64_t bytesDone = 0;
    std::uint64_t totalBytes = 0;
    std::uint64_t bytesPerSecond = 0;
    std::uint64_t secondsRemaining = 0;
    // 1 preparing, 2 transferring, 3 assembling; 0 otherwise.
    std::int32_t phase = 0;
    // 4 for the download's final phase, else 0.
    std::int32_t state = 0;
};

struct tDownloadCompletedData {
    GP::FileName path;
};

class OperationData {
public:
    class tDataBase {
    public:
        virtual ~tDataBase();
        // A new payload owning a copy of this one's object; null when this
        // one holds nothing.
        virtual std::unique_ptr<tDataBase> clone() const = 0;
    };

    template <class T>
    class tData : public tDataBase {
    public:
        explicit tData(std::shared_ptr<T> value) : value_(std::move(value)) {}
        std::unique_ptr<tDataBase> clone() const override
        {
            if (!value_)
                return nullptr;
            return std::make_unique<tData<T>>(std::make_shared<T>(*value_));
        }
        const std::shared_ptr<T>& value() const { return value_; }

    private:
        std::shared_ptr<T> value_;
    };

    OperationData() = default;
    OperationData(std::uint32_t code, std::string message);
    OperationData(const OperationData& other);
    OperationData& operator=(const OperationData& other);
    OperationData(OperationData&&) noexcept = default;
    OperationData& operator=(OperationData&&) noexcept = default;
    virtual ~OperationData();

    std::uint32_t code = 0;
    std::string message;

    // Each setter frees the current payload first; given an object, the
    // payload takes it over, given none, the record has no payload.
    void setProgress(std::unique_ptr<tProgressData> progress);
    void setDownloadCompleted(std::unique_ptr<tDownloadCompletedData> completed);
    void setErrorStack(std::unique_ptr<ErrorStack> errors);
    void setPayload(std::unique_ptr<tDataBase> payload);

    const tDataBase* payload() const { return payload_.get(); }
    // The payload's object when it is of that kind; null otherwise.
    template <class T>
    const T* payloadAs() const
    {
        const auto* typed = dynamic_cast<const tData<T>*>(payload_.get());
        return typed ? typed->value().get() : nullptr;
    }
    const tProgressData* progress() const { return payloadAs<tProgressData>(); }
    const tDownloadCompletedData* downloadCompleted() const { return payloadAs<tDownloadCompletedData>(); }
    const ErrorStack* errorStack() const { return payloadAs<ErrorStack>(); }

private:
    std::unique_ptr<tDataBase> payload_;
};

// Operation kinds and message kinds of the service engine's asynchronous
// operations, as toOperationData reads them.
enum OperationKind : std::uint32_t {
    kDownloadOperation = 7,
    kResourceScanOperation = 9,
    kInstallerOperation = 10,
};
enum OperationMessage : std::uint32_t {
    kMessageStateChanged = 0,
    kMessageProgress = 1,
    kMessageFinished = 2,
    kMessageAborted = 3,
    kMessageError = 4,
};

// The host's record of one operation message (operation kind, message kind,
// the message's code and data):
// - state changed to 4 (the download's final phase): a progress payload with
//   every count 0 and state 4; other states: nothing;
// - progress of a download: its counts, with the phase from the code (3 gives
//   1, 9 gives 2, 12 gives 3, others 0);
// - finished: a download gives the completed file's path; an installer with
//   an error stack gives a copy of it, with the last entry's code and text
//   as the record's, and without one the message's code;
// - aborted: nothing;
// - error: as the installer's finish.
// Any other combination, or data of another kind, gives an empty record.
OperationData toOperationData(std::uint32_t operationKind, std::uint32_t messageKind, std::uint32_t code,
                              const std::shared_ptr<MessageData>& data);

class NotificationData {
public:
    virtual ~NotificationData();
};

// Sent to every engine listener in turn; the listener that fills the picture
// sets `handled`.
class NeedImageNotificationData : public NotificationData {
public:
    explicit NeedImageNotificationData(std::string name = {}) : name(std::move(name)) {}
    std::string name;
    UIA::Picture* picture = nullptr;
    bool handled = false;
};

} // namespace QV::PA
