#include "keyboard_ui.h"

void BKeyboardUI::reset() noexcept
{
    for (BKeyRecord& key : keys_) {
        key.marks.store(0);
        key.pressed.store(0);
        key.pressedChangeCount.store(0);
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
    if ((marks & BKeyRecord::kKeySwitch) != 0)
        return kColourKeySwitch;
    return (marks & BKeyRecord::kMapped) != 0 ? kColourMapped : kColourUnmapped;
}

void BKeyboardUI::setKeyColour(int32_t key, int32_t colour) noexcept
{
    BKeyRecord* record = keyRecord(key);
    if (record == nullptr)
        return;
    record->explicitColour.exchange(colour);
    record->colour.exchange(colour != 0 ? colour : defaultColour(record->marks.load()));
}

void BKeyboardUI::setKeyMark(int32_t key, int32_t mark, bool on) noexcept
{
    BKeyRecord* record = keyRecord(key);
    if (record == nullptr)
        return;
    const int32_t marks = on ? (record->marks.fetch_or(mark) | mark) : (record->marks.fetch_and(~mark) & ~mark);
    if (record->explicitColour.load() == 0)
        record->colour.store(defaultColour(marks));
}

void BKeyboardUI::setKeyPressed(int32_t key, int32_t state) noexcept
{
    BKeyRecord* record = keyRecord(key);
    if (record == nullptr || pressedSupport() != 1)
        return;
    const int32_t pressed = state != 0 ? 1 : 0;
    if (record->pressed.exchange(pressed) != pressed)
        record->pressedChangeCount.fetch_add(1);
}

void BKeyboardUI::setPressedSupport(int32_t mode) noexcept
{
    if (mode != 0 && mode != 1)
        return;
    pressedSupport_.store(mode, std::memory_order_release);
    clearPressed();
}

int32_t BKeyboardUI::clearPressed() noexcept
{
    for (BKeyRecord& key : keys_) {
        key.pressed.store(0);
        key.pressedChangeCount.store(0);
    }
    return pressedSupport();
}
