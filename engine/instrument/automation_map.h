#pragma once
// A rack slot's automation map: for each MIDI controller (128) and each
// host parameter (1,024) the list of automation assignments listening to it,
// so that an incoming controller or host value finds its assignments without
// searching. The lists hold no copies: they link the assignments themselves
// (BAutomationObject's BAutomationLink), which live in the slot's, its
// instruments' and their groups' automation arrays.
//
// The arrays move their elements when they grow, shrink or are pruned, so a
// change of any of them leaves the slot's lists stale until
// BEngine::rebuildAutomationMaps has run for the slot; the rebuild first
// resets every head and so never follows a stale link.
//
// Threads: the rebuild runs on the thread that edits or loads the
// instrument, inside the edit (under the engine or the slot's lock), and
// holds the slot's tableLock while it relinks. Readers on control threads
// hold tableLock too; the audio thread reads a slot's lists only while no
// edit of the slot holds its lock.

#include "engine/model/automation_object.h"

#include <cstdint>

// One list of the map. The head is a circular doubly linked sentinel once
// the list has held an assignment; a list whose bytes are all zero (as made,
// or cleared) is empty too and writes nothing until its first append, so
// that a slot's lists in a zero-filled block take memory only as they are
// used.
class BAutomationList {
public:
    class Iterator {
    public:
        explicit Iterator(BAutomationLink* at) noexcept : at_(at) {}
        BAutomationObject& operator*() const noexcept { return static_cast<BAutomationObject&>(*at_); }
        BAutomationObject* operator->() const noexcept { return static_cast<BAutomationObject*>(at_); }
        Iterator& operator++() noexcept
        {
            at_ = at_->next;
            return *this;
        }
        friend bool operator==(const Iterator& a, const Iterator& b) noexcept { return a.at_ == b.at_; }

    private:
        BAutomationLink* at_;
    };

    BAutomationList() noexcept = default;
    // The head points into itself: a list is never copied or moved.
    BAutomationList(const BAutomationList&) = delete;
    BAutomationList& operator=(const BAutomationList&) = delete;

    // Empty: count 0, head links null (an empty list is left unwritten).
    // The assignments once listed keep their (now stale) links.
    void clear() noexcept
    {
        if (!head_.next)
            return;
        count_ = 0;
        head_.next = nullptr;
        head_.previous = nullptr;
    }
    // Links `assignment` at the end; it must be in no other list of a map
    // that is read afterwards (a rebuild relinks every assignment once).
    void append(BAutomationObject& assignment) noexcept
    {
        if (!head_.next) {
            head_.next = &head_;
            head_.previous = &head_;
        }
        BAutomationLink& link = assignment;
        link.previous = head_.previous;
        link.next = &head_;
        head_.previous->next = &link;
        head_.previous = &link;
        ++count_;
    }

    int64_t count() const noexcept { return count_; }
    bool empty() const noexcept { return !head_.next || head_.next == &head_; }
    Iterator begin() const noexcept { return head_.next ? Iterator(head_.next) : end(); }
    Iterator end() const noexcept { return Iterator(const_cast<BAutomationLink*>(&head_)); }

private:
    int64_t count_ = 0;
    BAutomationLink head_;
};

// The module class ids that decide which automation assignments still have
// a target (pruning): whether a module of class `classId` has a parameter
// with tag `tag`. The parameter layer supplies it (BEngine::setTagValidity).
using BTagValidClass = bool (*)(int32_t tag, int32_t classId) noexcept;
