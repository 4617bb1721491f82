/*
 * Shows one of three quick-load trees in a hosted folders form and sends what is picked there to
 * the rack. Building looks up the controls, installs the form's callbacks, fetches the trees and
 * then selects the stored tab, in that order, because each step uses what the earlier ones set.
 * From then on tab clicks, tree notices and a repeating tick drive the panel. The tree pointers
 * are borrowed and may be null, and the panel is registered as listener on at most one tree, the
 * one in listened_.
 */
#include "ui/mainwindow/quick_load_panel.h"

#include "ui/quickload/ql_folder_list.h"
#include "ui/quickload/ql_folders_form.h"
#include "ui/quickload/quick_load_data.h"

#include "app/browser_names.h"
#include "app/form_manager.h"
#include "engine/settings/preferences.h"

#include "ui/controls/control_pictures.h"
#include "ui/controls/timer_tick_relay.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/window/picture.h"

#include "varave/gp/registry.h"

#include <algorithm>
#include <new>

namespace {

// The control of the id when it is of the kind asked for; null otherwise.
// A listened control becomes the panel's and never takes the focus; the
// others keep theirs (the folders form takes keys through its host).
template <class T> T* controlOfKind(Module& panel, int32_t id, bool listen)
{
    T* typed = dynamic_cast<T*>(panel.QV::QGL::Form::findControl(id));
    QV::QGL::Control* found = nullptr;
    // The cast comes first, so a control of another kind is never bound and the caller gets null,
    // which the panel's code checks before use.
    if (typed && listen)
        panel.bindControl(found, id);
    return typed;
}

} // namespace

QV::QGL::Form* QuickLoadModule::create() { return new (std::nothrow) QuickLoadModule; }

// The lambda looks the engine up when it is called, so an engine bound after construction is still
// found.
QuickLoadModule::QuickLoadModule() : engineOps_([this] { return engine(); })
{
    // The file selector's tree (3) has no tab here.
    const int32_t stored = browsernames::storedQuickLoadTree();
    // A stored 1 stays 1, while 3 or a negative value falls back to kInstruments (2), so tab_ is a
    // valid index into the arrays from here on.
    tab_ = stored >= 0 && stored < kTabCount ? stored : kInstruments;
}

QuickLoadModule::~QuickLoadModule()
{
    // The tree holds a pointer to this panel as its listener, so it has to be released before the
    // panel is gone.
    if (listened_)
        listened_->removeListener(this);
    listened_ = nullptr;
    if (QL::QLFoldersForm* folders = foldersForm()) {
        folders->setTree(nullptr);
        // The form outlives this part of the panel by a little.
        folders->loadHandler = nullptr;
        // This callback and loadHandler capture this, so neither may stay behind in the form.
        folders->slotNameProvider = nullptr;
        folders->columnCreatedHandler = nullptr;
    }
    // This writes the tab in use, so a stored value that the constructor rejected is replaced by
    // the fallback.
    QV::GP::writeRegistryInt(browsernames::kQuickLoadTypeKey, tab_, 0);
}

QL::Tree* QuickLoadModule::tree(int32_t tab) const noexcept
{
    return tab >= 0 && tab < kTabCount ? trees_[std::size_t(tab)] : nullptr;
}

QL::QLFoldersForm* QuickLoadModule::foldersForm() const noexcept
{
    return folders_ ? folders_->foldersForm() : nullptr;
}

QV::QGL::SwitchControl* QuickLoadModule::tabSwitch(int32_t tab) const noexcept
{
    return tab >= 0 && tab < kTabCount ? tabs_[std::size_t(tab)] : nullptr;
}

// --- Build -----------------------------------------------------------------------------------

void QuickLoadModule::buildForm()
{
    Module::buildForm();
    // The form can be built again on a later open; the flag keeps the controls from being bound
    // twice and a second relay from being added.
    if (!built_) {
        built_ = true;
        hide_ = controlOfKind<QV::QGL::SwitchControl>(*this, kHide, true);
        lock_ = controlOfKind<QV::QGL::SwitchControl>(*this, kLock, true);
        if (lock_) {
            lock_->setToggles(true);
            lock_->setValue(gPreferences.quickloadLocked ? 1 : 0);
        }
        for (int32_t i = 0; i < kTabCount; ++i) {
            QV::QGL::SwitchControl*& tab = tabs_[std::size_t(i)];
            tab = controlOfKind<QV::QGL::SwitchControl>(*this, kTabIds[std::size_t(i)], true);
            if (tab)
                tab->setToggles(true);
        }
        busy_ = controlOfKind<QV::QGL::LabelControl>(*this, kBusy, false);
        folders_ = controlOfKind<QLFoldersSubFormControl>(*this, kFolders, false);
        if (QL::QLFoldersForm* folders = foldersForm())
            installFolderCallbacks(*folders);
        fitFoldersForm();
        // Hosted in the rack container's sub-form, the panel hears the update
        // tick through a timer of its own.
        relay_ = static_cast<TimerTickRelay*>(
            addControl(std::make_unique<TimerTickRelay>([this](intptr_t) { tick(); })));
        // selectTab reads trees_, so the fetch goes first. Trees that are still null leave the
        // busy label showing until reloadTrees runs.
        fetchTrees();
        selectTab(tab_);
    }
    // A close drops the timers: every open sets the tick again.
    if (relay_)
        addTimer(relay_, 1, kTickMilliseconds);
}

void QuickLoadModule::setSize(int32_t width, int32_t height)
{
    Module::setSize(width, height);
    fitFoldersForm();
}

void QuickLoadModule::fitFoldersForm()
{
    // A size set before the controls are looked up finds no form and does nothing; buildForm fits
    // it again afterwards. A non-null form implies a non-null folders_.
    if (QL::QLFoldersForm* folders = foldersForm())
        folders->setSize(folders_->width(), folders_->height());
}

void QuickLoadModule::installFolderCallbacks(QL::QLFoldersForm& folders)
{
    // Hosted here, the columns take the width their names need.
    folders.autoColumnWidth = true;
    folders.loadHandler = [this](const QV::GP::FileNameColl& files, int32_t slot) { loadFiles(files, slot); };
    folders.slotNameProvider = [this](int32_t slot, std::string& name) { return slotName(slot, name); };
    folders.columnCreatedHandler = &QuickLoadModule::layoutColumn;
}

// --- Trees and tabs --------------------------------------------------------------------------

void QuickLoadModule::fetchTrees()
{
    // The tab index doubles as the tree number, so the order of Tab must match that of
    // QuickLoadData.
    for (int32_t i = 0; i < kTabCount; ++i)
        trees_[std::size_t(i)] = QL::QuickLoadData::tree(i);
    applyLock();
}

void QuickLoadModule::applyLock()
{
    for (QL::Tree* tree : trees_)
        if (tree)
            tree->setLocked(gPreferences.quickloadLocked);
}

void QuickLoadModule::selectTab(int32_t tab)
{
    if (tab < 0 || tab >= kTabCount)
        return;
    // Leaving the old tree before joining the new one keeps a single registration, even when the
    // current tab is selected again.
    if (listened_)
        listened_->removeListener(this);
    tab_ = tab;
    listened_ = trees_[std::size_t(tab)];
    if (listened_)
        listened_->addListener(this);
    showLoadingState();
    if (QL::QLFoldersForm* folders = foldersForm())
        folders->setTree(listened_);
    // All switches are set, not just the new one: tab 1 gives 0, 1, 0. A click that toggled the
    // current tab's switch off is undone here too.
    for (int32_t i = 0; i < kTabCount; ++i)
        if (QV::QGL::SwitchControl* s = tabs_[std::size_t(i)])
            s->setValue(i == tab ? 1 : 0);
}

void QuickLoadModule::reloadTrees()
{
    if (listened_)
        listened_->removeListener(this);
    // Cleared so that selectTab does not remove the listener a second time.
    listened_ = nullptr;
    fetchTrees();
    selectTab(tab_);
}

void QuickLoadModule::showLoadingState()
{
    // A tree not there yet is as good as one still being read.
    if (busy_)
        busy_->setVisible(!listened_ || !listened_->isLoaded());
}

void QuickLoadModule::treeLoaded(QL::Tree& tree)
{
    if (&tree == listened_ && busy_)
        busy_->setVisible(false);
}

void QuickLoadModule::treeDestroyed(QL::Tree& tree)
{
    // Both pointers are dropped without calling the tree, so later code, the destructor included,
    // does not reach into it.
    if (&tree == listened_)
        listened_ = nullptr;
    for (QL::Tree*& held : trees_)
        if (held == &tree)
            held = nullptr;
}

// --- The folders form's callbacks ------------------------------------------------------------

void QuickLoadModule::loadFiles(const QV::GP::FileNameColl& files, int32_t slot)
{
    if (files.empty())
        return;
    // Only the first file of a selection is used, since a multi replaces the whole rack.
    if (tab_ == kMultis) {
        loadMulti(BPath::fromFileName(files.front()));
        return;
    }
    // A negative slot means the next free one. With three files and one free slot, the first
    // loads, the second fails with no slot left, and the third is not tried. A failure while slots
    // remain free moves on to the next file, as does one with a fixed slot.
    for (const QV::GP::FileName& file : files)
        // A page that has run out of free slots says so once, not once for
        // every file left.
        if (!loadFilesIntoSlot({BPath::fromFileName(file)}, slot) && slot < 0 && firstFreeSlotOfPage() < 0)
            return;
}

bool QuickLoadModule::slotName(int32_t slot, std::string& name)
{
    // On the multis tab the answer is false and name stays untouched, because a multi does not go
    // into a slot.
    return tab_ != kMultis && ops_->slotProgramName(slot, name);
}

void QuickLoadModule::layoutColumn(QL::QLFolderListControl& column)
{
    const QV::UIA::Picture* icons = heldPicture(column.form(), column.iconPictureId());
    const int32_t iconWidth = icons ? int32_t(icons->getFrameWidth()) : 0;
    column.setColumnWidth(QL::QLFolderListControl::kIconColumn, iconWidth);
    // A column 200 wide with 16 for icons and 12 for the scrollbar leaves 172 for names; the floor
    // of 0 covers columns narrower than both.
    column.setColumnWidth(QL::QLFolderListControl::kNameColumn,
        std::max(0, column.width() - iconWidth - column.scrollbarThickness()));
    column.setArrowPicture(kFolderArrowPicture);
    column.arrowWidth = kFolderArrowWidth;
    // Centres the arrow in the row: height 20 with an arrow of 12 gives a top of 4. Without the
    // picture arrowTop keeps its value.
    if (const QV::UIA::Picture* arrow = heldPicture(column.form(), kFolderArrowPicture))
        column.arrowTop = (column.rowHeight() - int32_t(arrow->getFrameHeight())) / 2;
    column.setTextColour(kColumnTextColour);
}

// --- Events ----------------------------------------------------------------------------------

void QuickLoadModule::hidePanel()
{
    ZantrelFormManager* manager = formManager();
    if (!manager)
        return;
    // Set before the relayout is requested, so that the new layout already finds the panel hidden.
    manager->quickloadVisible = false;
    // The compact layout is redone on the manager's next tick.
    manager->requestRelayout(!manager->miniView());
}

void QuickLoadModule::tick()
{
    busyIndicator_.advance(busy_);
    if (lock_)
        lock_->setValue(gPreferences.quickloadLocked ? 1 : 0);
}

bool QuickLoadModule::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (code != QV::QGL::kValueChangedEvent)
        return Module::onControlEvent(controlId, code, data);
    switch (controlId) {
    case kMultisTab:
    case kBanksTab:
    case kInstrumentsTab:
        // The ids 13, 14 and 16 have a gap, so the tab is the id's position in kTabIds: 16 is at
        // position 2, kInstruments. A new tab needs both a case here and an entry there.
        selectTab(int32_t(std::find(kTabIds.begin(), kTabIds.end(), controlId) - kTabIds.begin()));
        return true;
    case kLock:
        if (lock_) {
            // The preference is written first because applyLock reads it from there.
            gPreferences.quickloadLocked = lock_->value() != 0;
            applyLock();
        }
        return true;
    case kHide:
        hidePanel();
        return true;
    default:
        return Module::onControlEvent(controlId, code, data);
    }
}
