/*
 * Keeps what a keyboard display shows for each key, the named key ranges and the touch strip
 * settings. Colour and type each exist twice: an explicit value, where 0 means none, and the
 * effective value that readers get, which is worked out again whenever the explicit value or the
 * key's marks change. Access by key number goes through keyRecord, whose null result turns setters
 * into no-ops and getters into a neutral answer. Ranges live in a fixed array, and lookups take
 * the first one that holds the key.
 */
#include "keyboard_ui.h"

#include <algorithm>
#include <cstring>

namespace {

// Copies at most `capacity` bytes of `text` into `out`, zero-filling the
// rest (a name of exactly `capacity` bytes has no terminator).
void copyKeyboardText(char* out, int32_t capacity, const char* text) noexcept
{
    int32_t n = 0;
    if (text)
        while (n < capacity && text[n] != '\0')
            ++n;
    // A null text copies nothing, but memcpy still needs a valid pointer for a size of 0. With a
    // capacity of 128, "C3" gives n = 2 and 126 zero bytes, while 200 bytes of text give n = 128
    // and no zero at all.
    std::memcpy(out, text ? text : "", size_t(n));
    std::memset(out + n, 0, size_t(capacity - n));
}

} // namespace

void BKeyboardUI::reset() noexcept
{
    for (BKeyRange& range : ranges_)
        range = BKeyRange();
    for (int32_t s = 0; s < 2; ++s) {
        strips_[s].mode.store(s == 0 ? 3 : 2);
        for (int32_t v = 0; v < 5; ++v)
            strips_[s].values[v].store(s == 0 && v < 2 ? 0.5f : 0.0f);
    }
    for (BKeyRecord& key : keys_) {
        {
            BSpinLock::ScopedLock hold(key.nameLock);
            std::memset(key.name, 0, sizeof key.name);
        }
        key.marks.store(0);
        key.pressed.store(0);
        key.pressedChangeCount.store(0);
        // Type 1 and the unmapped colour are what defaultKeyType and defaultColour give for marks
        // 0, so the effective values agree with the cleared marks.
        key.keyType.store(1);
        key.explicitKeyType.store(0);
        key.colour.store(kColourUnmapped);
        key.explicitColour.store(0);
    }
}

BKeyRecord* BKeyboardUI::keyRecord(int32_t key) noexcept
{
    return key >= 0 && key < kKeys ? &keys_[key] : nullptr;
}

const BKeyRecord* BKeyboardUI::keyRecord(int32_t key) const noexcept
{
    return key >= 0 && key < kKeys ? &keys_[key] : nullptr;
}

int32_t BKeyboardUI::keyColour(int32_t key) const noexcept
{
    const BKeyRecord* record = keyRecord(key);
    return record != nullptr ? record->colour.load() : 0;
}

int32_t BKeyboardUI::keyPressed(int32_t key) const noexcept
{
    const BKeyRecord* record = keyRecord(key);
    return record != nullptr && pressedSupport() == 1 ? record->pressed.load() : 0;
}

int32_t BKeyboardUI::defaultColour(int32_t marks) noexcept
{
    // The key switch bit is tested first, so a key that is also mapped (marks 3) shows 4 and not
    // 19.
    if ((marks & BKeyRecord::kKeySwitch) != 0)
        return kColourKeySwitch;
    return (marks & BKeyRecord::kMapped) != 0 ? kColourMapped : kColourUnmapped;
}

void BKeyboardUI::setKeyColour(int32_t key, int32_t colour) noexcept
{
    BKeyRecord* record = keyRecord(key);
    if (record == nullptr)
        return;
    // Stored before the effective colour because setKeyMark reads it to decide whether marks may
    // recolour the key. Passing 0 hands the key back to its marks: a mapped key returns to 19.
    record->explicitColour.exchange(colour);
    record->colour.exchange(colour != 0 ? colour : defaultColour(record->marks.load()));
}

int32_t BKeyboardUI::defaultKeyType(int32_t marks) noexcept
{
    return (marks & BKeyRecord::kKeySwitch) != 0 ? 2 : 1;
}

void BKeyboardUI::setKeyMark(int32_t key, int32_t mark, bool on) noexcept
{
    BKeyRecord* record = keyRecord(key);
    if (record == nullptr)
        return;
    // The atomic calls return the marks from before the change, so the mark is applied once more
    // to get the new ones: adding 2 to 1 returns 1 and gives 3. Other bits set meanwhile by
    // another thread are kept.
    const int32_t marks = on ? (record->marks.fetch_or(mark) | mark) : (record->marks.fetch_and(~mark) & ~mark);
    if (record->explicitColour.load() == 0)
        record->colour.store(defaultColour(marks));
    if (record->explicitKeyType.load() == 0)
        record->keyType.store(defaultKeyType(marks));
}

void BKeyboardUI::markMappedKeys(const bool (&mapped)[kKeys]) noexcept
{
    // Unmapped keys are passed too, which clears their old bit. The key switch bit is left alone,
    // so such a key keeps its colour and type either way.
    for (int32_t k = 0; k < kKeys; ++k)
        setKeyMark(k, BKeyRecord::kMapped, mapped[k]);
}

void BKeyboardUI::setKeyType(int32_t key, int32_t type) noexcept
{
    BKeyRecord* record = keyRecord(key);
    if (record == nullptr || type < 0 || type > 2)
        return;
    record->explicitKeyType.exchange(type);
    record->keyType.exchange(type != 0 ? type : defaultKeyType(record->marks.load()));
}

int32_t BKeyboardUI::keyType(int32_t key) const noexcept
{
    const BKeyRecord* record = keyRecord(key);
    return record != nullptr ? record->keyType.load() : 0;
}

void BKeyboardUI::setKeyName(int32_t key, const char* text) noexcept
{
    BKeyRecord* record = keyRecord(key);
    if (record == nullptr)
        return;
    BSpinLock::ScopedLock hold(record->nameLock);
    copyKeyboardText(record->name, BKeyRecord::kNameBytes, text);
    // Raised after the copy and still under the lock, so whoever sees the new count and then takes
    // the lock reads this name or a later one.
    record->nameChangeCount.fetch_add(1);
}

void BKeyboardUI::keyName(int32_t key, char* out, int32_t length) noexcept
{
    if (out == nullptr || length <= 0)
        return;
    BKeyRecord* record = keyRecord(key);
    if (record == nullptr) {
        out[0] = '\0';
        return;
    }
    // The stored name may fill all 128 bytes without a terminator, so this limit also keeps the
    // loop inside the record. A buffer of 129 takes any name whole; one of 10 takes 9 bytes and
    // the zero.
    const int32_t room = std::min(length - 1, BKeyRecord::kNameBytes);
    BSpinLock::ScopedLock hold(record->nameLock);
    int32_t n = 0;
    while (n < room && record->name[n] != '\0') {
        out[n] = record->name[n];
        ++n;
    }
    out[n] = '\0';
}

bool BKeyboardUI::setKeyRange(int32_t low, int32_t high, const char* name) noexcept
{
    if (low < 0 || high < 0 || low >= kKeys || high >= kKeys)
        return false;
    high = std::max(low, high);
    // The record is picked before any range is touched, so a full table is refused with nothing
    // changed, even if the new range would cover existing ones.
    BKeyRange* chosen = nullptr;
    for (BKeyRange& range : ranges_)
        if (range.isFree()) {
            chosen = &range;
            break;
        }
    if (chosen == nullptr)
        return false;
    for (BKeyRange& range : ranges_)
        if (!range.isFree() && range.low >= low && range.high <= high)
            range = BKeyRange();
    bool kept = true;
    for (BKeyRange& range : ranges_) {
        if (range.isFree() || &range == chosen)
            continue;
        // With 30..70 stored, a new 40..50 leaves 30..39 here and puts 51..70 in the other record.
        // If the loop reaches that record later, it lies wholly above the new range and stays as
        // it is.
        if (range.low < low && range.high > high) {
            // The new range splits this one: its upper part needs a record of
            // its own (not the one the new range takes).
            BKeyRange* upper = nullptr;
            for (BKeyRange& other : ranges_)
                if (other.isFree() && &other != chosen) {
                    upper = &other;
                    break;
                }
            if (upper != nullptr) {
                std::memcpy(upper->name, range.name, sizeof range.name);
                upper->low = high + 1;
                // Must be read before range.high is cut below.
                upper->high = range.high;
            } else {
                kept = false;
            }
            range.high = low - 1;
            continue;
        }
        if (range.low <= low && low <= range.high)
            range.high = low - 1;
        if (range.low <= high && high <= range.high)
            range.low = high + 1;
    }
    // The limit is one byte less than the array, so the last byte stays the zero a free record
    // holds and even an overlong name is terminated.
    copyKeyboardText(chosen->name, BKeyRange::kNameBytes, name);
    chosen->low = low;
    chosen->high = high;
    return kept;
}

const BKeyRange* BKeyboardUI::rangeOfKey(int32_t key) const noexcept
{
    for (const BKeyRange& range : ranges_)
        if (!range.isFree() && range.low <= key && key <= range.high)
            return &range;
    return nullptr;
}

void BKeyboardUI::removeKeyRange(int32_t key) noexcept
{
    // rangeOfKey answers a pointer to const; its distance from the array start gives the index of
    // the writable record.
    if (const BKeyRange* range = rangeOfKey(key))
        ranges_[range - ranges_] = BKeyRange();
}

int32_t BKeyboardUI::keyRangeBound(int32_t key, int32_t which) const noexcept
{
    const BKeyRange* range = rangeOfKey(key);
    return range == nullptr ? -1 : which == 0 ? range->low : range->high;
}

const char* BKeyboardUI::keyRangeName(int32_t key) const noexcept
{
    const BKeyRange* range = rangeOfKey(key);
    return range == nullptr ? "" : range->name;
}

void BKeyboardUI::setTouchstripMode(int32_t strip, int32_t mode) noexcept
{
    if (strip == 0 || strip == 1)
        strips_[strip].mode.store(mode);
}

void BKeyboardUI::setTouchstripValue(int32_t strip, int32_t which, float value) noexcept
{
    // Indexed by the value number; the check below keeps the filler at 0 out of reach.
    static constexpr int32_t kSlot[7] = {-1, 0, 1, 2, 2, 3, 4};
    if ((strip == 0 || strip == 1) && which >= 1 && which <= 6)
        strips_[strip].values[kSlot[which]].store(value);
}

void BKeyboardUI::setKeyPressed(int32_t key, int32_t state) noexcept
{
    BKeyRecord* record = keyRecord(key);
    if (record == nullptr || pressedSupport() != 1)
        return;
    const int32_t pressed = state != 0 ? 1 : 0;
    // The exchange returns the previous state, so only real changes count: states 64 and then 100
    // both become 1 and raise the count once.
    if (record->pressed.exchange(pressed) != pressed)
        record->pressedChangeCount.fetch_add(1);
}

void BKeyboardUI::setPressedSupport(int32_t mode) noexcept
{
    if (mode != 0 && mode != 1)
        return;
    pressedSupport_.store(mode, std::memory_order_release);
    // Runs even when the mode stays the same, so setting it again also releases all keys.
    clearPressed();
}

int32_t BKeyboardUI::clearPressed() noexcept
{
    for (BKeyRecord& key : keys_) {
        key.pressed.store(0);
        // The count falls back to 0 here instead of rising, so a reader that compares counts must
        // look for a difference, not for growth.
        key.pressedChangeCount.store(0);
    }
    return pressedSupport();
}
