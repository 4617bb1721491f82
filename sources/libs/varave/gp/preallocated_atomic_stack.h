#pragma once
// PreAllocatedAtomicStack<T> and PreAllocatedAtomicQueue<T>: lock-free
// containers of items whose nodes are allocated in advance, so that a
// producer (any thread, the audio thread included) does not call the heap
// while preset nodes last.
//
// A stack keeps two AtomicStack heads: the free nodes and the nodes that hold
// items. A push takes a free node, constructs a copy (or a move) of the item
// in it and links it onto the items; a pop does the reverse. Nodes are reused
// and given back to the heap only by clear() and the destructor.
//
// Threads: push, pop and takeAll are safe from any number of threads. grow
// may race with pushes (it only adds nodes). clear, setGrowthPolicy and the
// destructor belong to the owner and must not race with any other use.
// The queue allows any number of producers and one consumer at a time: a
// tryPop that finds another consumer inside answers false at once.

#include "varave/gp/atomic_stack.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

namespace QV::GP {

// What a push does when the free list is empty.
namespace PreAllocatedGrowth {
inline constexpr int32_t doubleNodes = 1; // grow by as many nodes as exist (at least 1)
inline constexpr int32_t oneNode = 2;     // grow by one node
inline constexpr int32_t never = 3;       // drop the item (any other value too)
} // namespace PreAllocatedGrowth

template <class T>
class PreAllocatedAtomicStack {
public:
    // A node links through its first word, so the AtomicStack default link
    // applies. The item lives in place and exists only while the node sits on
    // the item list (or has just been popped from it by its consumer).
    struct Node {
        Node* next = nullptr;
        alignas(T) unsigned char storage[sizeof(T)];

        T& item() noexcept { return *std::launder(reinterpret_cast<T*>(storage)); }
    };

    PreAllocatedAtomicStack() = default;
    virtual ~PreAllocatedAtomicStack() { clear(); }
    PreAllocatedAtomicStack(const PreAllocatedAtomicStack&) = delete;
    PreAllocatedAtomicStack& operator=(const PreAllocatedAtomicStack&) = delete;

    // Adds n zeroed nodes to the free list. Answers the number actually added
    // (fewer when the heap refuses).
    int32_t grow(int32_t n) noexcept
    {
        int32_t added = 0;
        for (; added < n; ++added) {
            Node* node = new (std::nothrow) Node();
            if (!node)
                break;
            free_.push(node);
        }
        nodeCount_.fetch_add(added);
        return added;
    }

    void setGrowthPolicy(int32_t policy) noexcept { growthPolicy_.store(policy); }
    int32_t growthPolicy() const noexcept { return growthPolicy_.load(); }
    // The number of nodes created so far (free and holding items).
    int32_t nodeCount() const noexcept { return nodeCount_.load(); }

    // Stores a copy of the item. False when the item was dropped: the free
    // list was empty and the policy forbids growth, or the heap refused.
    bool push(const T& item) noexcept(std::is_nothrow_copy_constructible_v<T>)
    {
        Node* node = takeFreeNode();
        if (!node)
            return false;
        constructIn(node, item);
        items_.push(node);
        return true;
    }

    bool push(T&& item) noexcept(std::is_nothrow_move_constructible_v<T>)
    {
        Node* node = takeFreeNode();
        if (!node)
            return false;
        constructIn(node, std::move(item));
        items_.push(node);
        return true;
    }

    // Moves the most recently pushed item into `out`; false when empty.
    bool pop(T& out) noexcept(std::is_nothrow_move_assignable_v<T>)
    {
        Node* node = items_.pop();
        if (!node)
            return false;
        out = std::move(node->item());
        release(node);
        return true;
    }

    // Detaches every node holding an item in one step; the chain runs from
    // the most recently pushed item (follow it with next()). The caller owns
    // the chain and hands each node back with release().
    Node* takeAll() noexcept { return items_.takeAll(); }
    static Node* next(Node* node) noexcept { return AtomicStack<Node>::next(node); }

    // Links a chain answered by takeAll back onto the items unchanged.
    void restore(Node* first) noexcept
    {
        Node* last = first;
        while (Node* after = next(last))
            last = after;
        items_.pushChain(first, last);
    }

    // Destroys the node's item and puts the node on the free list.
    void release(Node* node) noexcept
    {
        node->item().~T();
        free_.push(node);
    }

    // Takes every node off both lists, destroys the items without using them
    // (an item that refers to another object through std::ref leaves that
    // object alone), frees the nodes and sets the node count to 0.
    void clear() noexcept
    {
        for (Node* node = items_.takeAll(); node;) {
            Node* after = next(node);
            node->item().~T();
            delete node;
            node = after;
        }
        for (Node* node = free_.takeAll(); node;) {
            Node* after = next(node);
            delete node;
            node = after;
        }
        nodeCount_.store(0);
    }

private:
    Node* takeFreeNode() noexcept
    {
        for (;;) {
            if (Node* node = free_.pop())
                return node;
            int32_t n;
            switch (growthPolicy_.load()) {
            case PreAllocatedGrowth::doubleNodes: n = nodeCount_.load() > 0 ? nodeCount_.load() : 1; break;
            case PreAllocatedGrowth::oneNode: n = 1; break;
            default: return nullptr;
            }
            if (grow(n) == 0)
                return nullptr;
        }
    }

    template <class U>
    void constructIn(Node* node, U&& item)
    {
        try {
            ::new (static_cast<void*>(node->storage)) T(std::forward<U>(item));
        } catch (...) {
            free_.push(node);
            throw;
        }
    }

    AtomicStack<Node> free_;
    AtomicStack<Node> items_;
    std::atomic<int32_t> growthPolicy_{PreAllocatedGrowth::never};
    std::atomic<int32_t> nodeCount_{0};
};

// First in, first out over two preallocated stacks: producers push onto the
// input stack; the consumer pops from the output stack and, when that is
// empty, moves everything waiting on the input stack over, which turns the
// input's newest-first order into arrival order.
template <class T>
class PreAllocatedAtomicQueue {
public:
    PreAllocatedAtomicQueue() = default;
    virtual ~PreAllocatedAtomicQueue() { clear(); }
    PreAllocatedAtomicQueue(const PreAllocatedAtomicQueue&) = delete;
    PreAllocatedAtomicQueue& operator=(const PreAllocatedAtomicQueue&) = delete;

    PreAllocatedAtomicStack<T>& input() noexcept { return input_; }
    PreAllocatedAtomicStack<T>& output() noexcept { return output_; }

    // Any thread. False when the item was dropped (see the stack's push).
    bool push(const T& item) noexcept(noexcept(std::declval<PreAllocatedAtomicStack<T>&>().push(item)))
    {
        return input_.push(item);
    }
    bool push(T&& item) noexcept(noexcept(std::declval<PreAllocatedAtomicStack<T>&>().push(std::move(item))))
    {
        return input_.push(std::move(item));
    }

    // The consumer: moves the oldest item into `out`. False when the queue is
    // empty or another consumer is inside.
    bool tryPop(T& out)
    {
        if (busy_.fetch_add(1) != 0) {
            busy_.fetch_sub(1);
            return false;
        }
        struct Leave {
            std::atomic<int32_t>& busy;
            ~Leave() { busy.fetch_sub(1); }
        } leave{busy_};

        if (output_.pop(out))
            return true;
        auto* chain = input_.takeAll();
        if (!chain)
            return false;
        // The output stack is empty here, so all its nodes are free. Make
        // room for the whole chain first: moving only part of it would put
        // items out of order. When the heap refuses, the chain goes back
        // unchanged and nothing is lost.
        int32_t length = 0;
        for (auto* node = chain; node; node = PreAllocatedAtomicStack<T>::next(node))
            ++length;
        const int32_t missing = length - output_.nodeCount();
        if (missing > 0 && output_.grow(missing) < missing) {
            input_.restore(chain);
            return false;
        }
        for (auto* node = chain; node;) {
            auto* after = PreAllocatedAtomicStack<T>::next(node);
            output_.push(std::move(node->item()));
            input_.release(node);
            node = after;
        }
        return output_.pop(out);
    }

    // Owner only: destroys every waiting item, input first, and frees the
    // nodes of both stacks.
    void clear() noexcept
    {
        input_.clear();
        output_.clear();
    }

private:
    PreAllocatedAtomicStack<T> input_;
    PreAllocatedAtomicStack<T> output_;
    std::atomic<int32_t> busy_{0};
};

} // namespace QV::GP
