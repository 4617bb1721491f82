/*
 * Keeps three trees and their folders in one process-wide state, filled by a worker thread and
 * counted by starts and stops. The GUI thread builds the records and hands them to the thread,
 * which reads each tree, makes its persistence and posts a closure back to mark it loaded. Atomics
 * carry the abort request and the finished flag between the threads, and the run number tells a
 * closure whether its run still stands.
 */
#include "ui/quickload/quick_load_data.h"

#include "app/browser_names.h"
#include "engine/files/file_kinds.h"
#include "engine/base/gui_calls.h"
#include "engine/settings/preferences.h"

#include "varave/gp/critical_section.h"
#include "varave/gp/file_system.h"

#include <array>
#include <atomic>

namespace QL {

namespace {

struct QuickLoadState {
    std::array<std::unique_ptr<QuickLoadData>, QuickLoadData::kTreeCount> records;
    std::atomic<int32_t> starts{0};
    QV::GP::CriticalSection lock;
    std::unique_ptr<QuickLoadData::LoadThread> thread;
    std::atomic<bool> finished{false};
    std::atomic<bool> abort{false};
    // Counts the runs, so that a loaded state posted by an earlier run finds
    // it gone (GUI thread).
    uint64_t run = 0;
    QuickLoadData::FolderReadHook folderReadHook;
};

QuickLoadState& state()
{
    static QuickLoadState s;
    return s;
}

Tree::Filter filterOf(int32_t kind)
{
    switch (kind) {
    case 0:
        // The captured copy is taken when the filter is made, so the load thread calls the filter
        // without reading the global.
        return [group = gMultiGroup](const QV::GP::FileName& file) { return acceptFileOfGroup(file, group); };
    case 1:
        return [group = gBankGroup](const QV::GP::FileName& file) { return acceptFileOfGroup(file, group); };
    default:
        return [type = gZqiFileType](const QV::GP::FileName& file) { return acceptFileOfType(file, type); };
    }
}

} // namespace

void QuickLoadData::LoadThread::run()
{
    QuickLoadState& s = state();
    for (int32_t kind = 0; kind < kTreeCount; ++kind) {
        QuickLoadData& record = *s.records[std::size_t(kind)];
        record.tree_->resetLoaded();
        readTree(*record.tree_, record.folder_, &s.abort, [&](const QV::GP::FileName& directory) {
            if (s.folderReadHook)
                s.folderReadHook(kind, directory);
        });
        record.persistence_ = std::make_unique<LinkFilePersistence>(record.folder_, *record.tree_, &s.abort);
        // The closure carries only numbers: by the time the GUI thread runs it, the record and
        // this thread object may be gone.
        if (!s.abort.load())
            invokeInGuiThread([kind, run = run_] { markLoaded(kind, run); });
    }
    s.finished.store(true);
}

void QuickLoadData::markLoaded(int32_t kind, uint64_t run)
{
    QuickLoadState& s = state();
    // Stopping run 1 makes the number 2 and the next start makes it 3, so a closure still holding
    // 1 leaves the new records alone.
    if (s.starts.load() > 0 && s.run == run && s.records[std::size_t(kind)])
        s.records[std::size_t(kind)]->tree_->setLoaded(true);
}

void QuickLoadData::start()
{
    QuickLoadState& s = state();
    if (s.starts.fetch_add(1) != 0)
        return;
    // Every missing level: a new user has none of the folders above it.
    QV::GP::FileName base;
    if (quickLoadBaseFolder(base) && !QV::GP::folderExists(base))
        QV::GP::createFolder(base, true);
    for (int32_t kind = 0; kind < kTreeCount; ++kind) {
        auto record = std::make_unique<QuickLoadData>();
        // Without a base folder the record is still made, its folder left unset, so tree() has
        // something to return.
        if (!base.isNone())
            record->folder_.setFolder(base.folder(true) + browsernames::kQuickLoadTreeFolderNames[std::size_t(kind)],
                                     true);
        record->tree_ = std::make_unique<Tree>(kind);
        record->tree_->setFilter(filterOf(kind));
        record->tree_->setLocked(gPreferences.quickloadLocked);
        // The three records are in place before the thread starts, since it dereferences them
        // without testing for null.
        s.records[std::size_t(kind)] = std::move(record);
    }
    s.abort.store(false);
    s.lock.create();
    ++s.run;
    s.thread = std::make_unique<LoadThread>(s.run);
    s.thread->startThread(LoadThread::kName, 0);
}

void QuickLoadData::stop()
{
    QuickLoadState& s = state();
    int32_t count = s.starts.load();
    // A failed exchange reloads the count and the test runs again, so a stop never takes the count
    // below zero. From 2 it goes to 1 and the records stay; from 1 it goes to 0 and the teardown
    // below runs.
    do {
        if (count <= 0)
            return; // not started: nothing to pair with
    } while (!s.starts.compare_exchange_weak(count, count - 1));
    if (count != 1)
        return;
    s.lock.enter();
    if (!s.finished.load())
        s.abort.store(true);
    // Also a finished thread is waited for: its object goes next.
    if (s.thread)
        s.thread->handle.join();
    s.lock.leave();
    if (s.thread) {
        s.thread->handle.close();
        s.thread.reset();
    }
    for (std::unique_ptr<QuickLoadData>& record : s.records) {
        if (!record)
            continue;
        record->persistence_.reset();
        record->tree_.reset();
        record.reset();
    }
    // Cleared for the next start, whose stop would otherwise take its thread for finished and not
    // ask it to abort.
    s.finished.store(false);
    s.abort.store(false);
    s.lock.destroy();
    ++s.run;
}

Tree* QuickLoadData::tree(int32_t kind)
{
    QuickLoadState& s = state();
    if (kind < 0 || kind >= kTreeCount || s.starts.load() <= 0 || !s.lock.isCreated())
        return nullptr;
    QV::GP::ScopedCriticalSection hold(s.lock);
    const std::unique_ptr<QuickLoadData>& record = s.records[std::size_t(kind)];
    return record ? record->tree_.get() : nullptr;
}

QV::GP::FileName QuickLoadData::folderOf(int32_t kind)
{
    QuickLoadState& s = state();
    if (kind < 0 || kind >= kTreeCount || s.starts.load() <= 0 || !s.lock.isCreated())
        return {};
    QV::GP::ScopedCriticalSection hold(s.lock);
    const std::unique_ptr<QuickLoadData>& record = s.records[std::size_t(kind)];
    return record ? record->folder_ : QV::GP::FileName();
}

bool QuickLoadData::isStarted() noexcept { return state().starts.load() > 0; }

bool QuickLoadData::abortRequested() noexcept { return state().abort.load(); }

// The hook outlives a stop: the teardown does not clear it, so a later run calls it too until
// another is set.
void QuickLoadData::setFolderReadHook(FolderReadHook hook) { state().folderReadHook = std::move(hook); }

} // namespace QL
