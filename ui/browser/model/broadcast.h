#pragma once
// BRWS::Broadcast: the browser's change broadcaster. The set containers, the
// attribute containers and the query result's slot ids tell their listeners
// (attribute lists, column forms) through one that something changed.
//
// Listeners are called in subscription order. A listener may subscribe or
// unsubscribe itself or others during a broadcast: a removed entry is only
// marked while the walk runs and unlinked after it, and entries appended
// meanwhile are reached by the same walk. A broadcast asked for while one of
// the same broadcaster runs is dropped, not queued.
//
// When the broadcaster goes, every listener still subscribed is told once,
// with null, in subscription order (a listener told so normally
// unsubscribes); then the rest are dropped without another call. A
// broadcaster destroyed by one of its own listeners during a broadcast ends
// that walk: nobody after it is called with the gone owner.
//
// Threads: the GUI thread only (no locks).

#include <cstdint>
#include <list>
#include <memory>

namespace BRWS {

class Broadcast {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        // Non-null: the broadcaster changed. Null: it is going away.
        virtual void changed(Broadcast* broadcaster) = 0;
    };

    // The listener list, shared with a running walk so that it outlives a
    // broadcaster destroyed from inside the walk.
    class Worker {
    public:
        explicit Worker(Broadcast* owner) : owner(owner) {}

        Broadcast* owner; // null once the broadcaster has gone
        std::list<Listener*> listeners; // null entries wait for compaction
        int32_t depth = 0;
        bool compaction = false;
    };

    Broadcast();
    virtual ~Broadcast();
    Broadcast(const Broadcast&) = delete;
    Broadcast& operator=(const Broadcast&) = delete;

    // Appends without looking for duplicates; with notifyNow, calls its
    // changed(this) at once.
    void addListener(Listener* listener, bool notifyNow);
    // Takes out the first entry equal to the listener; nothing when absent.
    void removeListener(Listener* listener);
    // Calls changed(this) on every listener (see the header comment).
    void broadcast();

    // Subscribed listeners (tests and diagnostics).
    std::size_t listenerCount() const;

private:
    std::shared_ptr<Worker> worker_;
};

} // namespace BRWS
