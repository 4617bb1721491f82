#pragma once
// The GUI's edit context: one object, held by the form manager, that the
// editor panels (Module, module.h) are bound to. It keeps
// - the re-entrant edit lock under which panels are built, and the current
//   edit context it publishes while held (what a panel's build binds to);
// - the busy count (while above 0 the tick delivers nothing);
// - the change notices: panels subscribe to eight update channels, notices
//   are delivered at once (broadcast) or queued for the form manager's tick;
// - the panels that own a selection frame (at most one shows it) and the
//   panels that take part in the keyboard selection.
//
// Threads: the lists are changed and walked on the GUI thread only. The
// edit lock may be taken by any thread (another thread waits until the
// holder's depth returns to 0); the busy count and the delivery of queued
// notices run under the first critical section, which the tick holds.
// Neither lock takes the engine lock, nor does the engine lock take them.

#include <cstdint>
#include <deque>
#include <thread>
#include <vector>

#include "varave/gp/critical_section.h"

class BEngine;
class Module;
class ZantrelFormManager;

// A change notice: by convention the id is an instrument address (slot × 128
// + program), -1 the rack or several instruments; the index is 0.
struct ChangeRecord {
    int32_t id = -1;
    int16_t index = 0;
    bool operator==(const ChangeRecord&) const = default;
};

class EditContext {
public:
    static constexpr int32_t kChannels = 8;

    EditContext();
    ~EditContext();
    EditContext(const EditContext&) = delete;
    EditContext& operator=(const EditContext&) = delete;

    BEngine* engine() const noexcept { return engine_; }
    void setEngine(BEngine* engine) noexcept { engine_ = engine; }
    ZantrelFormManager* formManager() const noexcept { return formManager_; }
    void setFormManager(ZantrelFormManager* manager) noexcept { formManager_ = manager; }

    // --- Edit lock ----------------------------------------------------------------
    // Enters the re-entrant section on every lock and leaves it on every
    // unlock; the outermost lock publishes this context as the current one,
    // the outermost unlock clears it. An unlock must come from the thread
    // that locks (a debug assertion says so).
    void lock();
    void unlock();
    int32_t lockDepth() const noexcept { return depth_; }
    // The context whose edit lock is held, null when none is.
    static EditContext* current() noexcept;

    // --- Busy count and the first section -------------------------------------------
    void setBusy(bool raise);
    int32_t busyCount();
    // The first critical section (the tick holds it for its body).
    QV::GP::CriticalSection& section() noexcept { return section_; }
    // Raises or lowers the count under the section and answers its value
    // before and after (for the form manager's crossings).
    void changeBusy(bool raise, int32_t& before, int32_t& after);

    // --- Notices ---------------------------------------------------------------------
    void subscribe(Module& panel, int32_t channel);
    // Clears every entry of the panel (they stay until
    // dropReleasedSubscribers); the current sender is forgotten when it is
    // the panel.
    void unsubscribe(Module& panel);
    // Delivers at once: channels 0 to 7, newest subscription first, skipping
    // the current sender; panels that subscribe meanwhile are visited by an
    // extra pass over the new entries of the channel.
    void broadcast(const ChangeRecord& record);
    // An anonymous notice (sender null) is dropped when one with its id and
    // index waits, whatever its sender.
    void queueChange(const ChangeRecord& record, Module* sender);
    // Delivers the oldest queued notice (all: every one), each with its
    // sender as the current sender. Not re-entrant.
    void deliverPending(bool all);
    void dropReleasedSubscribers();
    Module* currentSender() const noexcept { return sender_; }
    void setCurrentSender(Module* sender) noexcept { sender_ = sender; }
    std::size_t pendingCount() const noexcept { return pending_.size(); }
    std::size_t subscriberCount() const noexcept { return subscribers_.size(); }
    bool hasPending(const ChangeRecord& record) const;

    // --- Frames and selection -----------------------------------------------------------
    void addFramed(Module& panel);
    void removeFramed(Module& panel);
    // Hides the frame of every framed panel (not re-entrant).
    void hideAllFrames();
    void addSelectable(Module& panel);
    void removeSelectable(Module& panel);
    bool isSelectable(const Module& panel) const;
    // Deselects every selectable panel, then ends the open text edits of the
    // form manager's forms (not re-entrant).
    void deselectAll();

private:
    struct Subscriber {
        Module* panel;
        int32_t channel;
    };
    struct Pending {
        ChangeRecord record;
        Module* sender;
    };

    QV::GP::CriticalSection section_;
    int32_t busy_ = 0;
    bool hidingFrames_ = false;
    BEngine* engine_ = nullptr;
    ZantrelFormManager* formManager_ = nullptr;
    QV::GP::CriticalSection editLock_;
    int32_t depth_ = 0;
    std::thread::id lockOwner_;
    Module* sender_ = nullptr;
    std::vector<Subscriber> subscribers_;
    std::vector<Module*> framed_;
    std::vector<Module*> selectable_;
    bool deselecting_ = false;
    std::deque<Pending> pending_;
    bool delivering_ = false;
};

// Holds an edit context's lock for a scope.
class EditLock {
public:
    explicit EditLock(EditContext& context) : context_(context) { context_.lock(); }
    ~EditLock() { context_.unlock(); }
    EditLock(const EditLock&) = delete;
    EditLock& operator=(const EditLock&) = delete;

private:
    EditContext& context_;
};
