#include "database/item_set.h"

#include <algorithm>
#include <bit>

namespace QV::DB {

namespace {

std::size_t wordsFor(int32_t count)
{
    return count <= 0 ? 0 : (static_cast<std::size_t>(count) + 31) / 32;
}

const std::vector<uint32_t>& noWords()
{
    static const std::vector<uint32_t> none;
    return none;
}

} // namespace

ItemSet::ItemSet(int32_t count)
    : words_(std::make_shared<std::vector<uint32_t>>(wordsFor(count), 0u)), count_(std::max(count, 0))
{
}

uint32_t ItemSet::lastWordMask() const
{
    return 0xFFFFFFFFu >> ((32 - (count_ % 32)) % 32);
}

const std::vector<uint32_t>& ItemSet::words() const
{
    return words_ ? *words_ : noWords();
}

std::vector<uint32_t>& ItemSet::edit()
{
    if (!words_)
        words_ = std::make_shared<std::vector<uint32_t>>(wordsFor(count_), 0u);
    else if (words_.use_count() > 1)
        words_ = std::make_shared<std::vector<uint32_t>>(*words_);
    return *words_;
}

bool ItemSet::contains(int32_t item) const
{
    if (item < 0 || item >= count_)
        return false;
    return (words()[static_cast<std::size_t>(item) / 32] >> (item % 32)) & 1u;
}

void ItemSet::insert(int32_t item)
{
    if (item < 0)
        return;
    if (item >= count_)
        grow(item + 1);
    edit()[static_cast<std::size_t>(item) / 32] |= 1u << (item % 32);
}

void ItemSet::erase(int32_t item)
{
    if (item < 0 || item >= count_)
        return;
    edit()[static_cast<std::size_t>(item) / 32] &= ~(1u << (item % 32));
}

void ItemSet::grow(int32_t count)
{
    if (count <= count_)
        return;
    count_ = count;
    edit().resize(wordsFor(count), 0u);
}

int32_t ItemSet::size() const
{
    int32_t total = 0;
    for (const uint32_t word : words())
        total += std::popcount(word);
    return total;
}

bool ItemSet::empty() const
{
    for (const uint32_t word : words())
        if (word)
            return false;
    return true;
}

std::vector<int32_t> ItemSet::members() const
{
    std::vector<int32_t> out;
    const std::vector<uint32_t>& w = words();
    for (std::size_t i = 0; i < w.size(); ++i) {
        uint32_t word = w[i];
        while (word) {
            const int bit = std::countr_zero(word);
            out.push_back(static_cast<int32_t>(i * 32 + static_cast<std::size_t>(bit)));
            word &= word - 1;
        }
    }
    return out;
}

ItemSet ItemSet::operator&(const ItemSet& other) const
{
    ItemSet out(std::max(count_, other.count_));
    std::vector<uint32_t>& w = out.edit();
    const std::vector<uint32_t>& a = words();
    const std::vector<uint32_t>& b = other.words();
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        w[i] = a[i] & b[i];
    return out;
}

ItemSet ItemSet::operator|(const ItemSet& other) const
{
    ItemSet out(std::max(count_, other.count_));
    std::vector<uint32_t>& w = out.edit();
    const std::vector<uint32_t>& a = words();
    const std::vector<uint32_t>& b = other.words();
    for (std::size_t i = 0; i < w.size(); ++i)
        w[i] = (i < a.size() ? a[i] : 0u) | (i < b.size() ? b[i] : 0u);
    return out;
}

ItemSet ItemSet::operator~() const
{
    ItemSet out(count_);
    std::vector<uint32_t>& w = out.edit();
    const std::vector<uint32_t>& a = words();
    for (std::size_t i = 0; i < w.size(); ++i)
        w[i] = ~a[i];
    if (!w.empty())
        w.back() &= lastWordMask();
    return out;
}

ItemSet ItemSet::minus(const ItemSet& other) const
{
    ItemSet out(std::max(count_, other.count_));
    std::vector<uint32_t>& w = out.edit();
    const std::vector<uint32_t>& a = words();
    const std::vector<uint32_t>& b = other.words();
    for (std::size_t i = 0; i < a.size(); ++i)
        w[i] = a[i] & ~(i < b.size() ? b[i] : 0u);
    return out;
}

bool ItemSet::meets(const std::vector<int32_t>& items) const
{
    for (const int32_t item : items)
        if (contains(item))
            return true;
    return false;
}

} // namespace QV::DB
