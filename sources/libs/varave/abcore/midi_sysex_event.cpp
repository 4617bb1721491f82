/*
 * Builds and frees the variable-size blocks with one matching pair of aligned allocation calls, so
 * a block from create must go back through destroy, directly or through the deleter that share
 * attaches.
 */
#include "varave/abcore/midi_sysex_event.h"

#include <new>

namespace QV::AB {

uint64_t MidiSysExEvent::sizeFor(uint64_t capacity) noexcept
{
    // Capacity 5 rounds to 8 and gives 52 bytes; 0 to 4 give 48.
    const uint64_t rounded = capacity < 4 ? 4 : (capacity + 3) & ~uint64_t(3);
    return rounded + kOverhead;
}

MidiSysExEvent* MidiSysExEvent::create(uint64_t capacity) noexcept
{
    // Checked before sizing, so the total fits the 32-bit size field.
    if (capacity > kMaxPayload)
        return nullptr;
    const uint64_t size = sizeFor(capacity);
    void* memory = ::operator new(size, std::align_val_t(alignof(MidiSysExEvent)), std::nothrow);
    if (memory == nullptr)
        return nullptr;
    auto* event = new (memory) MidiSysExEvent;
    event->size = static_cast<uint32_t>(size);
    return event;
}

void MidiSysExEvent::destroy(MidiSysExEvent* event) noexcept
{
    if (event == nullptr)
        return;
    event->~MidiSysExEvent();
    ::operator delete(event, std::align_val_t(alignof(MidiSysExEvent)));
}

std::shared_ptr<MidiSysExEvent> MidiSysExEvent::share(MidiSysExEvent* event) noexcept
{
    try {
        return std::shared_ptr<MidiSysExEvent>(event, Deleter {});
    } catch (const std::bad_alloc&) {
        // The constructor has already freed the block through the deleter.
        return nullptr;
    }
}

} // namespace QV::AB
