#pragma once
// AtomicStack: the lock-free last-in-first-out stack through which threads
// (the audio thread included) hand nodes to each other without blocking.
//
// The head is a 16-byte aligned pair (top node, change counter) changed with
// a 16-byte compare-and-swap. Every change increments the counter, so a pop
// whose top node was popped and pushed back between its read and its swap
// fails and retries (no ABA). On processors without the instruction every
// operation runs under the stack's DoubleWordLock instead; the path is chosen
// once, when the stack is built.
//
// Threads: any number of threads may push, pop and takeAll at once. A stack
// never owns its nodes; a node sits in at most one stack at a time, and its
// memory must stay readable while other threads may still pop it (nodes come
// from pools that outlive the stack).

#include "varave/gp/critical_section.h"

#include <cstdint>
#include <type_traits>

namespace QV::GP {

namespace Atomic {

// A base that gives an object one link pointer, null at construction, so that
// it can sit on an AtomicStack without using its first word.
template <class T>
class StackItemImpl {
public:
    StackItemImpl() noexcept = default;

    // The next node while the object sits on a stack, or on the chain that
    // takeAll answered.
    T* stackNext() const noexcept { return __atomic_load_n(&stackLink_, __ATOMIC_RELAXED); }
    void setStackNext(T* next) noexcept { __atomic_store_n(&stackLink_, next, __ATOMIC_RELAXED); }

private:
    T* stackLink_ = nullptr;
};

} // namespace Atomic

// Link through the node's first 64-bit word (pool blocks, plain records whose
// first member is their link).
template <class T>
struct FirstWordStackLink {
    static T* next(T* node) noexcept
    {
        return static_cast<T*>(__atomic_load_n(reinterpret_cast<void**>(node), __ATOMIC_RELAXED));
    }
    static void setNext(T* node, T* next) noexcept
    {
        __atomic_store_n(reinterpret_cast<void**>(node), static_cast<void*>(next), __ATOMIC_RELAXED);
    }
};

// Link through the node's Atomic::StackItemImpl<T> base.
template <class T>
struct StackItemLink {
    static T* next(T* node) noexcept { return static_cast<Atomic::StackItemImpl<T>*>(node)->stackNext(); }
    static void setNext(T* node, T* next) noexcept
    {
        static_cast<Atomic::StackItemImpl<T>*>(node)->setStackNext(next);
    }
};

// Nodes derived from Atomic::StackItemImpl<T> link through it, others through
// their first word.
template <class T>
using DefaultStackLink = std::conditional_t<std::is_base_of_v<Atomic::StackItemImpl<T>, T>, StackItemLink<T>,
                                            FirstWordStackLink<T>>;

template <class T, class Link = DefaultStackLink<T>>
class AtomicStack {
public:
    AtomicStack() = default;
    AtomicStack(const AtomicStack&) = delete;
    AtomicStack& operator=(const AtomicStack&) = delete;

    // Links `node` (not null) on top.
    void push(T* node) noexcept { pushChain(node, node); }

    // Links a chain on top in one step: `first` reaches `last` through the
    // links; `last`'s link is overwritten.
    void pushChain(T* first, T* last) noexcept
    {
        if (lock_.usesLock()) {
            lock_.lock();
            Link::setNext(last, top(head_));
            head_.low = word(first);
            ++head_.high;
            lock_.unlock();
            return;
        }
        DoubleWord seen = cas16Read(&head_);
        for (;;) {
            Link::setNext(last, top(seen));
            const DoubleWord want{word(first), seen.high + 1};
            const DoubleWord before = cas16(&head_, seen, want);
            if (before == seen)
                return;
            seen = before;
        }
    }

    // The top node, or null when the stack is empty.
    T* pop() noexcept
    {
        if (lock_.usesLock()) {
            lock_.lock();
            T* node = top(head_);
            if (node) {
                head_.low = word(Link::next(node));
                ++head_.high;
            }
            lock_.unlock();
            return node;
        }
        DoubleWord seen = cas16Read(&head_);
        while (T* node = top(seen)) {
            const DoubleWord want{word(Link::next(node)), seen.high + 1};
            const DoubleWord before = cas16(&head_, seen, want);
            if (before == seen)
                return node;
            seen = before;
        }
        return nullptr;
    }

    // Detaches every node in one step and answers the chain, most recently
    // pushed first (follow it with next()), or null when empty.
    T* takeAll() noexcept
    {
        if (lock_.usesLock()) {
            lock_.lock();
            T* node = top(head_);
            head_.low = 0;
            ++head_.high;
            lock_.unlock();
            return node;
        }
        DoubleWord seen = cas16Read(&head_);
        for (;;) {
            const DoubleWord want{0, seen.high + 1};
            const DoubleWord before = cas16(&head_, seen, want);
            if (before == seen)
                return top(seen);
            seen = before;
        }
    }

    // The node after `node` on a chain answered by takeAll (or while the
    // caller otherwise owns the chain).
    static T* next(T* node) noexcept { return Link::next(node); }

    // True when this stack runs under its lock (no 16-byte compare-and-swap).
    bool usesLock() const noexcept { return lock_.usesLock(); }

private:
    static T* top(const DoubleWord& w) noexcept { return reinterpret_cast<T*>(static_cast<uintptr_t>(w.low)); }
    static uint64_t word(T* node) noexcept { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(node)); }

    DoubleWordLock lock_;
    DoubleWord head_; // (top node, change counter)
};

} // namespace QV::GP
