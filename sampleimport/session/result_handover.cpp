#include "sampleimport/session/result_handover.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>

namespace morvex {

namespace {

// The array the program sees: malloc storage of initialised records, each
// owning its texts until the array goes.
class ResultArray {
public:
    explicit ResultArray(std::size_t count)
        : records_(static_cast<CSamplerObject*>(std::calloc(count, sizeof(CSamplerObject)))), count_(count)
    {
        if (records_ == nullptr)
            throw std::bad_alloc();
        for (std::size_t i = 0; i < count_; ++i)
            InitSamplerObject(records_[i]);
    }
    ~ResultArray()
    {
        for (std::size_t i = 0; i < count_; ++i)
            FreeSamplerObject(records_[i]);
        std::free(records_);
    }
    ResultArray(const ResultArray&) = delete;
    ResultArray& operator=(const ResultArray&) = delete;

    CSamplerObject* data() { return records_; }

private:
    CSamplerObject* records_;
    std::size_t count_;
};

} // namespace

int32_t HandOverResults(SamplerObjectList& list, ResultCallback callback, void* userData)
{
    if (list.empty() || callback == nullptr) {
        list.clear();
        if (callback != nullptr)
            callback(nullptr, 0, userData);
        return 0;
    }
    // The program's count is 32 bits; a list never grows near that, but a
    // longer one is cut rather than wrapped.
    const std::size_t count = std::min<std::size_t>(list.size(), std::numeric_limits<int32_t>::max());
    ResultArray array(count);
    for (std::size_t i = 0; i < count; ++i)
        CopySamplerObject(array.data()[i], *list[i]);
    callback(array.data(), static_cast<int32_t>(count), userData);
    list.clear();
    return static_cast<int32_t>(count);
}

} // namespace morvex
