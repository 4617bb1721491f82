#include "services/support/operation_data.h"

namespace QV::PA {

MessageData::~MessageData() = default;

ErrorStack::ErrorStack(std::int32_t code, std::string text) { entries_.push_back({ code, std::move(text) }); }

ErrorStack::~ErrorStack() = default;

void ErrorStack::push(std::int32_t code, std::string text) { entries_.push_back({ code, std::move(text) }); }

OperationData::tDataBase::~tDataBase() = default;

OperationData::OperationData(std::uint32_t code, std::string message) : code(code), message(std::move(message)) {}

OperationData::OperationData(const OperationData& other)
    : code(other.code), message(other.message), payload_(other.payload_ ? other.payload_->clone() : nullptr)
{
}

OperationData& OperationData::operator=(const OperationData& other)
{
    if (this == &other)
        return *this;
    code = other.code;
    message = other.message;
    payload_.reset();
    payload_ = other.payload_ ? other.payload_->clone() : nullptr;
    return *this;
}

OperationData::~OperationData() = default;

namespace {

template <class T>
std::unique_ptr<OperationData::tDataBase> wrap(std::unique_ptr<T> object)
{
    if (!object)
        return nullptr;
    return std::make_unique<OperationData::tData<T>>(std::shared_ptr<T>(std::move(object)));
}

// The record's code, text and payload from an error stack, when the data is
// one; otherwise only the message's code.
void takeErrors(OperationData& record, std::uint32_t code, const std::shared_ptr<MessageData>& data)
{
    const auto* error = dynamic_cast<const MsgErrorData*>(data.get());
    if (error == nullptr || !error->errors) {
        record.code = code;
        return;
    }
    const ErrorStack::Entry& last = error->errors->last();
    record.code = static_cast<std::uint32_t>(last.code);
    record.message = last.text;
    record.setErrorStack(std::make_unique<ErrorStack>(*error->errors));
}

std::int32_t downloadPhase(std::uint32_t code)
{
    switch (code) {
    case 3:
        return 1;
    case 9:
        return 2;
    case 12:
        return 3;
    default:
        return 0;
    }
}

} // namespace

void OperationData::setProgress(std::unique_ptr<tProgressData> progress) { setPayload(wrap(std::move(progress))); }

void OperationData::setDownloadCompleted(std::unique_ptr<tDownloadCompletedData> completed)
{
    setPayload(wrap(std::move(completed)));
}

void OperationData::setErrorStack(std::unique_ptr<ErrorStack> errors) { setPayload(wrap(std::move(errors))); }

void OperationData::setPayload(std::unique_ptr<tDataBase> payload)
{
    payload_.reset();
    payload_ = std::move(payload);
}

OperationData toOperationData(std::uint32_t operationKind, std::uint32_t messageKind, std::uint32_t code,
                              const std::shared_ptr<MessageData>& data)
{
    OperationData record;
    switch (messageKind) {
    case kMessageStateChanged:
        if (code == 4) {
            auto progress = std::make_unique<tProgressData>();
            progress->state = 4;
            record.setProgress(std::move(progress));
        }
        break;
    case kMessageProgress:
        if (operationKind != kDownloadOperation)
            break;
        if (const auto* message = dynamic_cast<const MsgProgressData*>(data.get())) {
            auto progress = std::make_unique<tProgressData>();
            progress->bytesDone = message->done;
            progress->totalBytes = message->total;
            progress->bytesPerSecond = message->bytesPerSecond;
            progress->secondsRemaining = message->secondsRemaining;
            progress->phase = downloadPhase(code);
            record.setProgress(std::move(progress));
        }
        break;
    case kMessageFinished:
        if (operationKind == kDownloadOperation) {
            if (const auto* message = dynamic_cast<const MsgDownloadCompletedData*>(data.get())) {
                auto completed = std::make_unique<tDownloadCompletedData>();
                completed->path = message->path;
                record.setDownloadCompleted(std::move(completed));
            }
        } else if (operationKind == kInstallerOperation) {
            takeErrors(record, code, data);
        }
        break;
    case kMessageError:
        takeErrors(record, code, data);
        break;
    default:
        break;
    }
    return record;
}

NotificationData::~NotificationData() = default;

} // namespace QV::PA
