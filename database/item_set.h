#pragma once
// QV::DB::ItemSet: a set of item indices as bits (bit i%32 of word i/32 is
// item i), made for an item count n: the words cover n bits and the last
// word's valid bits are (all ones >> ((-n) mod 32)). Copies share the words
// until one of them is written.
//
// Sets made for different counts combine as the longer one: the shorter
// reads as clear beyond its end and is never written past it.
//
// A plain value: one thread at a time per copy.

#include <cstdint>
#include <memory>
#include <vector>

namespace QV::DB {

class ItemSet {
public:
    ItemSet() = default;
    // An empty set for `count` items.
    explicit ItemSet(int32_t count);

    int32_t itemCount() const { return count_; }
    uint32_t lastWordMask() const;
    const std::vector<uint32_t>& words() const;

    // False outside the set's range.
    bool contains(int32_t item) const;
    // Grows the set first when the item lies beyond its count.
    void insert(int32_t item);
    void erase(int32_t item);
    // Grows to `count` items (new bits clear); never shrinks.
    void grow(int32_t count);

    int32_t size() const;
    bool empty() const;
    std::vector<int32_t> members() const;

    ItemSet operator&(const ItemSet& other) const;
    ItemSet operator|(const ItemSet& other) const;
    // Every bit inverted within the count.
    ItemSet operator~() const;
    // The members of this set that are not in other.
    ItemSet minus(const ItemSet& other) const;
    bool operator==(const ItemSet& other) const { return members() == other.members(); }

    // True when any of `items` is a member: looks only at the words they
    // fall into.
    bool meets(const std::vector<int32_t>& items) const;

private:
    std::vector<uint32_t>& edit();

    std::shared_ptr<std::vector<uint32_t>> words_;
    int32_t count_ = 0;
};

} // namespace QV::DB
