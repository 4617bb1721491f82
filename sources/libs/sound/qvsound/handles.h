#pragma once
// Light-weight ways of reaching items: non-owning handles and a breadth-first
// search below an item for the items of one kind.
//
// A handle never keeps its item alive; whoever deletes an item drops the
// handles on it first. An iterator holds plain item pointers, so the tree
// must not change while it is used. Both belong to the thread that walks the
// tree.

#include "sound/qvsound/item.h"

#include <cstdint>
#include <deque>
#include <utility>

namespace QV::SOUND {

// The base of the repository and of every iterator.
class ItemAccessor {
public:
    virtual ~ItemAccessor() = default;
};

class ItemHandle {
public:
    explicit ItemHandle(Item* item = nullptr)
        : item_(item)
    {
    }
    virtual ~ItemHandle() = default;
    ItemHandle(const ItemHandle&) = default;
    ItemHandle& operator=(const ItemHandle&) = default;

    Item* get() const { return item_; }
    bool isEmpty() const { return item_ == nullptr; }

protected:
    Item* item_;
};

// A handle on an item of any kind.
class HItem : public ItemHandle {
public:
    explicit HItem(Item* item = nullptr)
        : ItemHandle(item)
    {
    }
};

// A handle that keeps its item only when the item isKindOf T's (type
// number, tag); empty otherwise and for null.
template <class T> class SoundH : public HItem {
public:
    explicit SoundH(Item* item = nullptr)
        : HItem(item && item->isKindOf(T::kType, T::kTag) ? item : nullptr)
    {
    }

    // The item as T; null when empty or when an item that claims the kind is
    // not of T's class (a generic item made by a restricted factory).
    T* kind() const { return dynamic_cast<T*>(item_); }
};

// Breadth-first search below a start item for the items an H accepts. The
// start item is never a result; its children are at depth 1, and items of
// one depth come in their parents' container order. A match's children are
// queued before it is returned, so next() continues below it.
template <class H> class ItemIterator : public ItemAccessor {
public:
    static constexpr uint32_t kNoLimit = 0xFFFFFFFF;

    // Seeds the search with the start's children (when maxDepth is above 0)
    // and finds the first match.
    ItemIterator(const HItem& start, uint32_t maxDepth = kNoLimit)
        : maxDepth_(maxDepth)
        , start_(start.get(), 0)
    {
        if (start_.first && 0 < maxDepth_)
            enqueueChildren(*start_.first, 1);
        next();
    }

    // The next match; current() is empty when there is none left.
    void next()
    {
        while (!queue_.empty()) {
            const auto [item, depth] = queue_.front();
            queue_.pop_front();
            if (item && depth < maxDepth_)
                enqueueChildren(*item, depth + 1);
            H candidate(item);
            if (!candidate.isEmpty()) {
                current_ = candidate;
                return;
            }
        }
        current_ = H();
    }

    const H& current() const { return current_; }

private:
    void enqueueChildren(const Item& item, uint32_t depth)
    {
        for (const Container::Entry& entry : item.children())
            queue_.emplace_back(entry.item, depth);
    }

    uint32_t maxDepth_;
    std::deque<std::pair<Item*, uint32_t>> queue_;
    H current_;
    std::pair<Item*, uint32_t> start_;
};

} // namespace QV::SOUND
