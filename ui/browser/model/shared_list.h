#pragma once
// BRWS::SharedList: an ordered list of values that copies share until one of
// them is written. The browser's value lists (texts, property value ids) are
// handed between containers, cascade terms and lists this way, so a writer
// never changes a list another holder sees.
//
// A plain value: one thread at a time per copy; copies on other threads are
// safe to read while this one is written (the write goes to its own copy).

#include <initializer_list>
#include <memory>
#include <vector>

namespace BRWS {

template <class T>
class SharedList {
public:
    SharedList() = default;
    SharedList(std::initializer_list<T> values) : values_(std::make_shared<std::vector<T>>(values)) {}
    explicit SharedList(std::vector<T> values) : values_(std::make_shared<std::vector<T>>(std::move(values))) {}

    const std::vector<T>& values() const { return values_ ? *values_ : none(); }
    // The list, unshared first.
    std::vector<T>& edit()
    {
        if (!values_)
            values_ = std::make_shared<std::vector<T>>();
        else if (values_.use_count() > 1)
            values_ = std::make_shared<std::vector<T>>(*values_);
        return *values_;
    }
    std::size_t size() const { return values().size(); }
    bool empty() const { return values().empty(); }
    // Whether both hold the same list object (not merely equal values).
    bool sharesWith(const SharedList& other) const { return values_ == other.values_; }

    bool operator==(const SharedList& other) const { return values() == other.values(); }

private:
    static const std::vector<T>& none()
    {
        static const std::vector<T> empty;
        return empty;
    }
    std::shared_ptr<std::vector<T>> values_;
};

} // namespace BRWS
