#include "varave/gp/storage.h"

namespace QV::GP {

RangeLimitingStorage::~RangeLimitingStorage()
{
    close();
}

bool RangeLimitingStorage::open(int64_t start, int64_t length, IStorage* inner, bool owned)
{
    close();
    inner_ = inner;
    owned_ = owned;
    start_ = start;
    length_ = length;
    const int64_t p = inner ? inner->position() : -1;
    if (!inner || p < start || (length != 0 && p > start + length)) {
        close();
        return false;
    }
    mode_ = inner->mode();
    state_ = kStateOk;
    return true;
}

void RangeLimitingStorage::close()
{
    if (owned_)
        delete inner_;
    inner_ = nullptr;
    owned_ = false;
    mode_ = kModeNone;
    state_ = kStateClosed;
}

uint64_t RangeLimitingStorage::read(void* buffer, uint64_t length)
{
    if (!canTransfer() || !inner_)
        return 0;
    if (length_ == 0)
        return inner_->read(buffer, length);
    const int64_t p = inner_->position();
    const int64_t end = start_ + length_;
    if (p < start_ || p > end)
        return 0;
    return inner_->read(buffer, std::min<uint64_t>(length, uint64_t(end - p)));
}

uint64_t RangeLimitingStorage::write(const void* buffer, uint64_t length)
{
    if (!canTransfer() || !inner_)
        return 0;
    return inner_->write(buffer, length);
}

int64_t RangeLimitingStorage::position()
{
    if (!inner_)
        return -1;
    const int64_t p = inner_->position();
    if (p >= start_ && (length_ == 0 || p <= start_ + length_))
        return p - start_;
    return -1;
}

void RangeLimitingStorage::seek(int64_t offset, int32_t origin)
{
    if (!inner_)
        return;
    if (offset < 0 && origin != kSeekCurrent) {
        state_ = kStateError;
        return;
    }
    if (origin == kSeekStart) {
        inner_->seek(start_ + offset, kSeekStart);
    } else if (origin == kSeekCurrent) {
        inner_->seek(offset, kSeekCurrent);
    } else if (origin == kSeekEnd) {
        if (length_ != 0) {
            if (offset > length_) {
                state_ = kStateError;
                return;
            }
            inner_->seek(start_ + length_ - offset, kSeekStart);
        } else {
            inner_->seek(offset, kSeekEnd);
        }
    } else {
        return;
    }
    const int32_t innerState = inner_->state();
    if (innerState != kStateOk) {
        state_ = innerState;
        return;
    }
    const int64_t p = inner_->position();
    if (p < start_ || (length_ != 0 && p > start_ + length_))
        state_ = kStateError;
    else if (length_ != 0 && p == start_ + length_)
        state_ = kStateEnd;
    else
        state_ = kStateOk;
}

} // namespace QV::GP
