/*
 * Coordinates editor panels through two locks, a queue of change notices and lists of panel
 * pointers. A notice goes from queueChange through pending_ to deliverPending, which sets sender_
 * and calls broadcast, and that calls onChange on the subscribed panels. Those calls can re-enter
 * this class, so the lists are walked by position, released subscribers are nulled rather than
 * erased, and flags stop nested delivery, hiding and deselection. Panels are not owned, so a panel
 * must leave the lists before it is destroyed.
 */
#include "app/edit_context.h"

#include "app/form_manager.h"
#include "app/module.h"

#include <algorithm>
#include <atomic>
#include <cassert>

namespace {

std::atomic<EditContext*> gCurrentContext{nullptr};

// Holds the first section for a scope.
class SectionGuard {
public:
    explicit SectionGuard(QV::GP::CriticalSection& section) : section_(section) { section_.enter(); }
    ~SectionGuard() { section_.leave(); }
    SectionGuard(const SectionGuard&) = delete;
    SectionGuard& operator=(const SectionGuard&) = delete;

private:
    QV::GP::CriticalSection& section_;
};

} // namespace

EditContext::EditContext()
{
    section_.create();
    editLock_.create();
}

EditContext::~EditContext() = default;

void EditContext::lock()
{
    editLock_.enter();
    // depth_ and lockOwner_ change only inside the section, so nested locks count up and just the
    // outermost one publishes the context.
    if (depth_++ == 0) {
        lockOwner_ = std::this_thread::get_id();
        gCurrentContext.store(this, std::memory_order_release);
    }
}

void EditContext::unlock()
{
    if (depth_ <= 0)
        return;
    // An unlock from another thread than the locking one would leave the
    // section held for ever by the locker and let this thread walk on.
    assert(lockOwner_ == std::this_thread::get_id());
    // Clearing happens before leave(): afterwards another thread could publish its context, and a
    // late null would wipe it.
    if (--depth_ == 0) {
        gCurrentContext.store(nullptr, std::memory_order_release);
        lockOwner_ = {};
    }
    editLock_.leave();
}

EditContext* EditContext::current() noexcept { return gCurrentContext.load(std::memory_order_acquire); }

void EditContext::setBusy(bool raise)
{
    int32_t before = 0;
    int32_t after = 0;
    changeBusy(raise, before, after);
}

int32_t EditContext::busyCount()
{
    SectionGuard guard(section_);
    return busy_;
}

void EditContext::changeBusy(bool raise, int32_t& before, int32_t& after)
{
    SectionGuard guard(section_);
    // Taking both values in one guarded step lets the caller spot a crossing: 0 to 1 on a raise, 1
    // to 0 on a lowering.
    before = busy_;
    busy_ += raise ? 1 : -1;
    after = busy_;
}

void EditContext::subscribe(Module& panel, int32_t channel) { subscribers_.push_back({&panel, channel}); }

void EditContext::unsubscribe(Module& panel)
{
    // Nulling keeps the positions a running broadcast relies on; dropReleasedSubscribers shifts
    // them, so it must not be called from onChange.
    for (std::size_t i = subscribers_.size(); i-- > 0;)
        if (subscribers_[i].panel == &panel)
            subscribers_[i].panel = nullptr;
    if (sender_ == &panel)
        sender_ = nullptr;
}

void EditContext::broadcast(const ChangeRecord& record)
{
    for (int32_t channel = 0; channel < kChannels; ++channel) {
        std::size_t start = 0;
        for (;;) {
            // With three entries, the first pass visits 2, 1, 0; if onChange adds two, start
            // becomes 3 and the next pass visits 4, 3.
            const std::size_t n = subscribers_.size();
            // Newest subscription first; entries are fetched by position so
            // that subscriptions made inside onChange are safe.
            for (std::size_t i = n; i-- > start;) {
                const Subscriber entry = subscribers_[i];
                if (entry.panel && entry.channel == channel && entry.panel != sender_)
                    entry.panel->onChange(record, channel);
            }
            if (subscribers_.size() <= n)
                break;
            start = n;
        }
    }
}

bool EditContext::hasPending(const ChangeRecord& record) const
{
    return std::any_of(pending_.begin(), pending_.end(), [&](const Pending& p) { return p.record == record; });
}

void EditContext::queueChange(const ChangeRecord& record, Module* sender)
{
    // After {5, 0} is queued, an anonymous {5, 0} is dropped, while one with a sender is queued
    // again.
    if (!sender && hasPending(record))
        return;
    pending_.push_back({record, sender});
}

void EditContext::deliverPending(bool all)
{
    if (delivering_)
        return;
    delivering_ = true;
    while (!pending_.empty()) {
        const Pending notice = pending_.front();
        // Removed before delivery, so an equal anonymous notice queued from onChange is not taken
        // for a duplicate; with `all` the loop delivers it too.
        pending_.pop_front();
        sender_ = notice.sender;
        broadcast(notice.record);
        if (!all)
            break;
    }
    delivering_ = false;
}

void EditContext::dropReleasedSubscribers()
{
    std::erase_if(subscribers_, [](const Subscriber& s) { return s.panel == nullptr; });
}

void EditContext::addFramed(Module& panel) { framed_.push_back(&panel); }

void EditContext::removeFramed(Module& panel)
{
    if (auto it = std::find(framed_.begin(), framed_.end(), &panel); it != framed_.end())
        framed_.erase(it);
}

void EditContext::hideAllFrames()
{
    if (hidingFrames_)
        return;
    hidingFrames_ = true;
    for (std::size_t i = 0; i < framed_.size(); ++i)
        framed_[i]->setFrameVisible(false);
    hidingFrames_ = false;
}

void EditContext::addSelectable(Module& panel) { selectable_.push_back(&panel); }

void EditContext::removeSelectable(Module& panel)
{
    if (auto it = std::find(selectable_.begin(), selectable_.end(), &panel); it != selectable_.end())
        selectable_.erase(it);
}

bool EditContext::isSelectable(const Module& panel) const
{
    return std::find(selectable_.begin(), selectable_.end(), &panel) != selectable_.end();
}

void EditContext::deselectAll()
{
    if (deselecting_)
        return;
    deselecting_ = true;
    for (std::size_t i = 0; i < selectable_.size(); ++i) {
        Module* panel = selectable_[i];
        // The context the panel is bound to decides, which need not be this one; an unbound panel
        // is left alone.
        if (panel->editContext() && panel->editContext()->isSelectable(*panel))
            panel->clearSelected();
    }
    if (formManager_)
        endTextEdits(*formManager_, nullptr);
    deselecting_ = false;
}
