/*
 * Blocks travel through two lists linked by the same next field: a shared stack that queue pushes
 * onto, and a private list that the playing thread refills from it. Reading drains the stack, then
 * decodes the event at readOffset in the front block. Decoding moves nothing; play alone steps
 * over an event, so one that is not yet due is decoded again on the next call.
 */
#include "platform/midi/stream_player.h"

#include <cstring>

namespace platform::midi {

namespace {

constexpr uint32_t kEventHead = 12;
constexpr uint32_t kLongEvent = 0x80000000u;

uint32_t readWord(const uint8_t* p) noexcept
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

uint32_t StreamPlayer::shortMessageLength(uint8_t status) noexcept
{
    if (status < 0x80)
        return 1;
    if (status < 0xC0 || (status >= 0xE0 && status < 0xF0) || status == 0xF2)
        return 3;
    if (status < 0xE0 || status == 0xF1 || status == 0xF3)
        return 2;
    return 1;
}

void StreamPlayer::queue(StreamHeader& header) noexcept
{
    StreamHeader* head = incoming.load(std::memory_order_relaxed);
    do
        header.next.store(head, std::memory_order_relaxed);
    // A failed exchange reloads head, so next is stored again on each try. Release makes the link
    // and the block's contents visible to the acquire in takeQueued.
    while (
        !incoming.compare_exchange_weak(head, &header, std::memory_order_release, std::memory_order_relaxed));
}

void StreamPlayer::takeQueued() noexcept
{
    StreamHeader* taken = incoming.exchange(nullptr, std::memory_order_acquire);
    // Newest first: reverse into arrival order.
    StreamHeader* ordered = nullptr;
    while (taken != nullptr) {
        StreamHeader* next = taken->next.load(std::memory_order_relaxed);
        taken->next.store(ordered, std::memory_order_relaxed);
        ordered = taken;
        taken = next;
    }
    if (ordered == nullptr)
        return;
    if (last != nullptr)
        last->next.store(ordered, std::memory_order_relaxed);
    else
        first = ordered;
    last = ordered;
    // ordered is the oldest of the new batch; last must reach its newest, or the next batch would
    // cut off the rest.
    while (StreamHeader* next = last->next.load(std::memory_order_relaxed))
        last = next;
}

bool StreamPlayer::peek(Event& next) const noexcept
{
    if (first == nullptr || first->data == nullptr || readOffset >= first->length
        || first->length - readOffset < kEventHead)
        return false;
    const uint8_t* event = first->data + readOffset;
    next.delta = readWord(event);
    const uint32_t word = readWord(event + 8);
    if (word & kLongEvent) {
        next.length = word & 0x00FFFFFFu;
        // A length of 5 is padded to 8, which makes size 20.
        const uint64_t padded = (uint64_t(next.length) + 3) & ~uint64_t(3);
        if (padded > first->length - readOffset - kEventHead)
            return false;
        next.bytes = event + kEventHead;
        next.size = kEventHead + uint32_t(padded);
        return true;
    }
    next.length = shortMessageLength(uint8_t(word));
    for (uint32_t i = 0; i < next.length; ++i)
        next.scratch[i] = uint8_t(word >> (8 * i));
    // Points into this same Event, so a copied Event would still refer to the original's scratch.
    next.bytes = next.scratch;
    next.size = kEventHead;
    return true;
}

bool StreamPlayer::nextEvent(Event& event) noexcept
{
    takeQueued();
    while (first != nullptr) {
        if (peek(event))
            return true;
        finishBlock();
    }
    return false;
}

void StreamPlayer::finishBlock() noexcept
{
    StreamHeader* done = first;
    first = done->next.load(std::memory_order_relaxed);
    if (first == nullptr)
        last = nullptr;
    done->next.store(nullptr, std::memory_order_relaxed);
    readOffset = 0;
    // Comes last, when no list refers to the block any more, so the handler may queue it again.
    handler.done(*done);
}

void StreamPlayer::play(uint32_t positionMs, EventSink& sink)
{
    Event event;
    while (nextEvent(event)) {
        // Summed in 64 bits: a huge delta would wrap in 32 and look due.
        const uint64_t time = uint64_t(cursorMs) + event.delta;
        if (time > positionMs)
            return;
        cursorMs = uint32_t(time);
        readOffset += event.size;
        // bytes may point into the block, which is not handed back before the next nextEvent.
        sink.play(cursorMs, event.bytes, event.length);
    }
}

bool StreamPlayer::nextEventTime(uint32_t& streamTimeMs)
{
    Event event;
    if (!nextEvent(event))
        return false;
    streamTimeMs = cursorMs + event.delta;
    return true;
}

void StreamPlayer::discard() noexcept
{
    takeQueued();
    while (first != nullptr)
        finishBlock();
    cursorMs = 0;
}

} // namespace platform::midi
