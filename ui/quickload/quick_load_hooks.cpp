/*
 * Keeps one views object per form manager in a function-local map and ties it and the shared
 * quick-load data to three manager hooks. The start hook fills the map, the teardown hook drops
 * the manager's entry and the release hook ends one use of the data, so starts and releases must
 * pair up.
 */
#include "ui/quickload/quick_load_hooks.h"

#include "ui/quickload/quick_load_data.h"
#include "ui/quickload/quick_load_views.h"

#include "app/form_manager.h"
#include "engine/base/gui_calls.h"

#include <map>
#include <memory>

namespace {

std::map<const ZantrelFormManager*, std::unique_ptr<QuickLoadViews>>& viewsByManager()
{
    static std::map<const ZantrelFormManager*, std::unique_ptr<QuickLoadViews>> views;
    return views;
}

void startQuickLoad(ZantrelFormManager& manager)
{
    QL::QuickLoadData::start();
    auto views = std::make_unique<QuickLoadViews>(&manager);
    QuickLoadViews& made = *views;
    viewsByManager()[&manager] = std::move(views);
    // Called once the map owns the object, so quickLoadViews() finds it from inside init; the
    // reference stays good because only the pointer moved.
    made.init();
}

void tearDownQuickLoadMenus(ZantrelFormManager& manager)
{
    auto& all = viewsByManager();
    const auto it = all.find(&manager);
    if (it == all.end())
        return;
    it->second->dropLoadCompleteListeners();
    // What is still queued may reach the views: it runs while they exist.
    if (InvokeInGuiThread* queue = guiThreadQueue())
        queue->queue().runAll();
    all.erase(&manager);
}

void releaseQuickLoad(ZantrelFormManager& manager)
{
    // Without effect after a teardown; otherwise the views go here, before the trees can.
    viewsByManager().erase(&manager);
    QL::QuickLoadData::stop();
}

} // namespace

void installQuickLoadHooks(FormManagerHooks& hooks)
{
    hooks.quickLoadStart = startQuickLoad;
    hooks.quickLoadMenusTeardown = tearDownQuickLoadMenus;
    hooks.quickLoadRelease = releaseQuickLoad;
}

QuickLoadViews* quickLoadViews(const ZantrelFormManager& manager)
{
    const auto& all = viewsByManager();
    const auto it = all.find(&manager);
    return it == all.end() ? nullptr : it->second.get();
}
