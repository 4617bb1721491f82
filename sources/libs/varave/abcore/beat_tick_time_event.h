#pragma once
// Timed events of a MIDI file track: BeatTickTimeEvent<T> holds one event of
// type T (a MidiEvent: kind 1, status and data bytes) at a position in beats
// and ticks; BeatTickTimeEventList<T> is the doubly linked list that owns
// such events, in the order they were added. A MIDI file track derives
// from the list.
//
// Threads: none of its own; the owner serialises access.

#include "varave/abcore/midi_event.h"
#include "varave/abcore/transport.h"

#include <cstddef>
#include <memory>
#include <type_traits>

namespace QV::AB {

template <class T> class BeatTickTimeEventList;

template <class T> struct BeatTickTimeEvent {
    BeatTickTimeEvent() = default;
    BeatTickTimeEvent(const BeatTickTime& time, const T& event)
        : time(time)
        , event(event)
    {
    }
    BeatTickTimeEvent(const BeatTickTimeEvent&) = delete;
    BeatTickTimeEvent& operator=(const BeatTickTimeEvent&) = delete;

    BeatTickTimeEvent* previous() const noexcept { return previous_; }
    BeatTickTimeEvent* next() const noexcept { return next_; }

    BeatTickTime time;
    T event {};

private:
    friend class BeatTickTimeEventList<T>;
    BeatTickTimeEvent* previous_ = nullptr;
    BeatTickTimeEvent* next_ = nullptr;
};

template <class T> class BeatTickTimeEventList {
public:
    using Event = BeatTickTimeEvent<T>;

    BeatTickTimeEventList() = default;
    // Deletes every event.
    virtual ~BeatTickTimeEventList() { clear(); }
    BeatTickTimeEventList(const BeatTickTimeEventList&) = delete;
    BeatTickTimeEventList& operator=(const BeatTickTimeEventList&) = delete;

    // Takes the event and links it in after the last one; answers it. Null
    // is ignored (and answered).
    Event* append(std::unique_ptr<Event> event) noexcept
    {
        Event* node = event.release();
        if (node == nullptr)
            return nullptr;
        node->previous_ = last_;
        node->next_ = nullptr;
        (last_ != nullptr ? last_->next_ : first_) = node;
        last_ = node;
        ++count_;
        return node;
    }

    // Takes the event and links it in after `after`, an event of this list
    // (null: before the first); answers it. Null is ignored (and answered).
    Event* insertAfter(Event* after, std::unique_ptr<Event> event) noexcept
    {
        if (after == nullptr)
            return prepend(std::move(event));
        if (after == last_)
            return append(std::move(event));
        Event* node = event.release();
        if (node == nullptr)
            return nullptr;
        node->previous_ = after;
        node->next_ = after->next_;
        after->next_->previous_ = node;
        after->next_ = node;
        ++count_;
        return node;
    }

    // A new kind 1 event (size 40, status and data bytes, everything else 0)
    // at `time`, appended. Throws std::bad_alloc when memory runs out.
    Event* addShortMessage(const BeatTickTime& time, uint8_t status, uint8_t data1,
        uint8_t data2) requires std::is_same_v<T, MidiEvent>
    {
        auto event = std::make_unique<Event>();
        event->time = time;
        event->event.kind = MidiEvent::kMidiMessage;
        event->event.status = status;
        event->event.data1 = data1;
        event->event.data2 = data2;
        return append(std::move(event));
    }

    // Takes the event and links it in before the first one; answers it.
    Event* prepend(std::unique_ptr<Event> event) noexcept
    {
        Event* node = event.release();
        if (node == nullptr)
            return nullptr;
        node->previous_ = nullptr;
        node->next_ = first_;
        (first_ != nullptr ? first_->previous_ : last_) = node;
        first_ = node;
        ++count_;
        return node;
    }

    // Unlinks an event of this list and gives it back to the caller.
    std::unique_ptr<Event> remove(Event* event) noexcept
    {
        (event->previous_ != nullptr ? event->previous_->next_ : first_) = event->next_;
        (event->next_ != nullptr ? event->next_->previous_ : last_) = event->previous_;
        event->previous_ = event->next_ = nullptr;
        --count_;
        return std::unique_ptr<Event>(event);
    }

    // Deletes every event.
    void clear() noexcept
    {
        while (first_ != nullptr) {
            Event* next = first_->next_;
            delete first_;
            first_ = next;
        }
        last_ = nullptr;
        count_ = 0;
    }

    Event* first() const noexcept { return first_; }
    Event* last() const noexcept { return last_; }
    std::size_t size() const noexcept { return count_; }
    bool empty() const noexcept { return count_ == 0; }

private:
    Event* first_ = nullptr;
    Event* last_ = nullptr;
    std::size_t count_ = 0;
};

} // namespace QV::AB
