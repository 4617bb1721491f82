/*
 * Runs the rack: pages of instrument rows, the edit view that takes their place, the bars, the
 * script panel and files dropped on the list. Change notices drive it: onChange reads the rack's
 * current instrument to switch between rows and edit view, rebuilds on the outermost switch notice
 * and lays out once the matching end notice brings noticeDepth_ back to zero. What is shown
 * follows from single_, editMode_ and the form manager's reduced mode, so the first two change
 * before pages are shown or lists rebuilt. Dropped paths gather in pending members, which
 * loadPendingFiles loads by kind and then empties.
 */
#include "app/panels/multi.h"

#include "app/edit_context.h"
#include "app/form_manager.h"
#include "app/panels/inst_edit.h"
#include "app/panels/inst_header.h"
#include "app/panels/inst_list.h"
#include "app/panels/multi_controls.h"
#include "app/panels/rack_edit_view.h"

#include "engine/base/message_box.h"
#include "engine/files/file_kinds.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/patchio/records/snapshot_records.h"
#include "engine/patchio/snapshot_identity.h"
#include "engine/serialisation/file_check.h"
#include "engine/services/engine_gui.h"

#include "ui/quickload/browser_list_drop_data.h"
#include "ui/toolkit/control.h"
#include "ui/window/clipboard_format.h"
#include "ui/window/drag_drop.h"

#include "varave/gp/file_type.h"

#include <algorithm>
#include <new>

namespace {

// Program addresses run slot by slot: slot s starts at s × kSlotPrograms, and an address divided
// by it gives the slot back.
constexpr int32_t kSlotPrograms = BProgramContainer::kPrograms;
// The rack view's margins and the bars' height.
constexpr int32_t kBarHeight = 32;
constexpr int32_t kListInset = 8;
constexpr int32_t kBackgroundInset = 6;

// Sets a control's rectangle and, when it hosts a sub-form, brings the embedded form to the same
// size. A bottom above the top is raised to the top, so a window too small for its margins gives
// an empty box and not a negative height. The inner form is resized only when its size differs.
void placeMultiControl(QV::QGL::Control* control, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    if (!control)
        return;
    control->setRect({left, top, right, std::max(top, bottom)});
    if (auto* host = dynamic_cast<QV::QGL::SubFormControl*>(control))
        if (QV::QGL::Form* inner = host->embeddedForm();
            inner && (inner->width() != right - left || inner->height() != std::max(0, bottom - top)))
            inner->setSize(std::max(0, right - left), std::max(0, bottom - top));
}

// A group handle that is null matches no file, so a drop is then refused for that kind.
bool droppedInGroup(const QV::GP::FileName& name, const QV::GP::FileTypeGroupHandle& group)
{
    return !group.isNull() &&
           QV::GP::FileTypeGroup::contains(QV::GP::findFileTypeByExtension(name.extensionWithoutDot()), group);
}

// One drop at a time: a drop delivered while another is handled is left to
// the form's own handling.
bool gDropRunning = false;

} // namespace

QV::QGL::Form* Multi::create() { return new (std::nothrow) Multi; }

BBank* Multi::rack() const noexcept
{
    BEngine* e = engine();
    return e ? &e->rack() : nullptr;
}

bool Multi::reducedMode() const noexcept
{
    const ZantrelFormManager* manager = formManager();
    return manager && manager->isMultiView();
}

// Gives null for a page out of range or a control the form lacks, so callers can loop over the
// pages and test just the pointer.
InstListSubFormControl* Multi::listHost(int32_t page) const noexcept
{
    return page >= 0 && page < kPages ? lists_[std::size_t(page)] : nullptr;
}

InstList* Multi::list(int32_t page) const noexcept
{
    const InstListSubFormControl* host = listHost(page);
    return host ? host->list() : nullptr;
}

MultiControlsNonEditForm* Multi::headerBar() const noexcept
{
    return headerBar_ ? dynamic_cast<MultiControlsNonEditForm*>(headerBar_->embeddedForm()) : nullptr;
}

MultiControlsEditForm* Multi::editBar() const noexcept
{
    return editBar_ ? dynamic_cast<MultiControlsEditForm*>(editBar_->embeddedForm()) : nullptr;
}

RackEditView* Multi::editView() const noexcept
{
    return editHost_ ? dynamic_cast<RackEditView*>(editHost_->embeddedForm()) : nullptr;
}

void Multi::relayoutMainWindow(bool now)
{
    if (ZantrelFormManager* manager = formManager())
        manager->requestRelayout(now);
}

void Multi::buildForm()
{
    if (isOpen())
        return;
    // Comes before the lookups below, which search the form for its controls by id.
    MultiView::buildForm();
    QV::QGL::Control* found = nullptr;
    headerBar_ = dynamic_cast<QV::QGL::SubFormControl*>(bindControl(found, kHeaderBarId));
    editBar_ = dynamic_cast<QV::QGL::SubFormControl*>(bindControl(found, kEditBarId));
    QV::QGL::showControl(editBar_, false);
    if (MultiControlsNonEditForm* bar = headerBar())
        bar->setOwner(this);
    if (MultiControlsEditForm* bar = editBar())
        bar->setOwner(this);
    placeholder_ = findControl(found, kPlaceholderId);
    QV::QGL::showControl(placeholder_, false);
    scriptEditor_ = dynamic_cast<QV::QGL::SubFormControl*>(bindControl(found, kScriptEditorId));
    separatorLine_ = findControl(found, kSeparatorLineId);
    scriptFrame_ = findControl(found, kScriptFrameId);
    editHost_ = dynamic_cast<QV::QGL::SubFormControl*>(bindControl(found, kEditViewId));
    // The host passes the owner on to a view it makes again later.
    if (auto* host = dynamic_cast<InstEditSubFormControl*>(editHost_))
        host->setOwner(this);
    if (RackEditView* view = editView()) {
        view->setOwner(this);
        view->createPopups();
    }
    for (int32_t i = 0; i < kPages; ++i) {
        lists_[std::size_t(i)] = dynamic_cast<InstListSubFormControl*>(bindControl(found, kListIds[std::size_t(i)]));
        if (InstList* pageList = list(i)) {
            pageList->setPage(i);
            // Rows are numbered within their page, slots across the whole rack: row j of page i
            // shows slot i × kSlotsPerPage + j.
            for (int32_t j = 0; j < kSlotsPerPage; ++j)
                if (InstHeaderBaseSFC* row = pageList->header(j))
                    row->setSlot(i * kSlotsPerPage + j);
            pageList->setOwner(this);
        }
    }
    background_ = findControl(found, kBackgroundId);
    // Reset before applyPage, which reads editMode_ to choose between the page list and the edit
    // view.
    editMode_ = false;
    noticeDepth_ = 0;
    // The first page shows; the rows come with the rack's first notice, so
    // the build itself queues none.
    applyPage(0);
    rememberedSingle_ = false;
    // Subscribed last, when the pointers, the page and the notice depth that onChange works with
    // are set.
    subscribeUpdates(kSwitchChannel);
    subscribeUpdates(kEndChannel);
}

void Multi::close() { MultiView::close(); }

// Switches the page and queues a notice for the whole rack (id -1), which brings the rows up to
// date later through onChange. A page out of range is ignored. The current page is a valid
// argument: the mode switches pass it to swap list and edit view.
void Multi::showPage(int32_t page)
{
    if (page < 0 || page >= kPages)
        return;
    applyPage(page);
    const ChangeRecord whole{-1, 0};
    queueChange(&whole, true);
}

void Multi::applyPage(int32_t page)
{
    ZantrelFormManager* manager = formManager();
    // Read before the visibility changes below, so that the comparison at the end can tell whether
    // the main window needs another width.
    const int32_t widthBefore = manager ? manager->rackWidth() : 0;
    page_ = page;
    // The engine's copy follows at once; otherwise refresh would see two different pages and
    // switch back to the engine's.
    if (BEngine* e = engine())
        e->guiState.currentPage = page;
    for (int32_t i = 0; i < kPages; ++i)
        QV::QGL::showControl(listHost(i), !editMode_ && i == page_);
    QV::QGL::showControl(editHost_, editMode_);
    if (manager && manager->rackWidth() != widthBefore)
        relayoutMainWindow(false);
}

void Multi::rebuildLists()
{
    EditContext* context = editContext();
    if (!context)
        return;
    const ZantrelFormManager* manager = formManager();
    // May change the selection and the page, so it runs before the loop looks for the visible
    // list.
    selectLoadedSlotForSingleRow();
    for (int32_t i = 0; i < kPages; ++i) {
        InstListSubFormControl* host = listHost(i);
        InstList* pageList = list(i);
        if (!host || !pageList || !host->isVisible())
            continue;
        // In reduced mode the form manager decides how many rows show, and without a manager it is
        // a single row; elsewhere single_ decides.
        const bool singleRow = reducedMode() ? !(manager && manager->showsSeveralInstruments()) : single_;
        if (singleRow != pageList->singleRowMode()) {
            pageList->setSingleRowMode(singleRow);
            pageList->setVerticalScrollbarPolicy(singleRow ? 0 : 2);
        }
        pageList->rebuildRows(*context);
        pageList->layoutRows();
    }
}

void Multi::selectLoadedSlotForSingleRow()
{
    // The single-instrument view shows the selected slot's row alone. With
    // none selected (a start in the mini view, instruments loaded after it
    // was switched on) it would show nothing: the first loaded slot becomes
    // the selection, as the Mini switch makes it when it switches on.
    BEngine* e = engine();
    if (!single_ || editMode_ || reducedMode() || !e || e->guiState.selectedSlot >= 0)
        return;
    // An empty rack is left without a selection; the search below needs at least one loaded slot.
    bool loaded = false;
    for (int32_t slot = 0; slot < BBank::kSlotCount && !loaded; ++slot) {
        const BProgramContainer* container = e->rack().slot(slot);
        loaded = container && container->kind() != BProgramContainer::kEmpty;
    }
    if (!loaded)
        return;
    const int32_t slot = e->selectNextLoadedSlot(0);
    showPage(slot / kSlotsPerPage);
    markHeadersForRefresh(slot, slot);
}

RackContainerForm* Multi::rackContainer() const
{
    return dynamic_cast<RackContainerForm*>(formManager() ? formManager()->rack() : nullptr);
}

int32_t Multi::scriptEditorHeight() const
{
    const BBank* r = rack();
    return r && r->showMultiScript && !single_ && !editMode_ && scriptEditor_ ? scriptEditor_->rect().height() : 0;
}

// Places the controls for one of three cases: reduced mode, the single row, or the full view with
// either page list or edit view. In the first two the height comes from the rows, and the main
// window is asked to follow; in the third the controls fill the height the form was given.
void Multi::layout()
{
    // Guards against re-entry: resizing embedded forms or the main window can lead back here
    // through setSize.
    if (laying_ || !isOpen())
        return;
    laying_ = true;
    const BBank* r = rack();
    const bool reduced = reducedMode();
    const int32_t w = width();
    const int32_t h = height();
    // Hidden first, since only an empty list in reduced mode shows it again.
    QV::QGL::showControl(placeholder_, false);
    const bool script = r && r->showMultiScript && !single_ && !editMode_ && !reduced && scriptEditor_;
    InstListSubFormControl* currentHost = listHost(page_);
    InstList* currentList = list(page_);
    if (reduced) {
        int32_t height = 0;
        if (currentList) {
            currentList->layoutRows();
            height = currentList->totalHeight();
        }
        // A height below 2 means there are no rows. With a placeholder 40 pixels high the box ends
        // at 0 + 40 + 1 = 41; without a placeholder it ends at 2.
        if (height < 2 && placeholder_) {
            QV::QGL::showControl(placeholder_, true);
            height += placeholder_->rect().height();
        }
        // The box is as high as all rows together, so an offset left from a scrolled view would
        // hide the first ones.
        if (currentList)
            currentList->scrollTo({0, 0});
        const int32_t bottom = height + (height < 2 ? 2 : 1);
        placeMultiControl(currentHost, 0, 0, w, bottom);
        placeMultiControl(background_, 0, 0, w, bottom);
    } else if (single_) {
        InstListSubFormControl* host = nullptr;
        InstList* shown = nullptr;
        // Looks for the page host that is visible and does not rely on page_; if none is, host
        // stays null and placeMultiControl skips it.
        for (int32_t i = kPages - 1; i >= 0 && !host; --i)
            if (listHost(i) && listHost(i)->isVisible()) {
                host = listHost(i);
                shown = list(i);
            }
        int32_t height = 0;
        if (shown) {
            shown->layoutRows();
            height = shown->totalHeight();
            if (height < 2)
                ++height;
        }
        // With 100 pixels of rows the list spans 5 to 104 and the background 3 to 106, a rim of 2
        // pixels above and below.
        placeMultiControl(host, kListInset, 5, w - kListInset, height + 4);
        placeMultiControl(background_, kBackgroundInset, 3, w - kBackgroundInset, height + 6);
    } else {
        int32_t top = kBarHeight;
        if (editMode_) {
            if (RackEditView* view = editView())
                view->layoutPanels();
            placeMultiControl(editHost_, kListInset, 34, w - kListInset, h - kListInset);
        } else {
            if (script && separatorLine_) {
                // The script editor keeps its left and right edges and its height, which its own
                // panel sets; only the top moves, to 3 pixels under the separator line. The list
                // then starts below the editor's new bottom.
                const QV::GP::Rect s = scriptEditor_->rect();
                const int32_t scriptTop = separatorLine_->rect().bottom + 3;
                placeMultiControl(scriptEditor_, s.left, scriptTop, s.right, scriptTop + s.height());
                top = scriptEditor_->rect().bottom + 3;
            }
            for (int32_t i = 0; i < kPages; ++i) {
                InstListSubFormControl* host = listHost(i);
                if (!host || !host->isVisible())
                    continue;
                placeMultiControl(host, kListInset, top + 2, w - kListInset, h - kListInset);
                if (InstList* pageList = list(i)) {
                    // The offset is put back after the rows are laid out again, so that a resize
                    // does not make the list jump.
                    const auto at = pageList->scrollOffset();
                    pageList->layoutRows();
                    pageList->scrollTo(at);
                }
            }
        }
        placeMultiControl(background_, kBackgroundInset, top, w - kBackgroundInset, h - kBackgroundInset);
    }
    const bool plain = !single_ && !editMode_ && !reduced;
    QV::QGL::showControl(headerBar_, plain);
    QV::QGL::showControl(editBar_, editMode_ && !single_ && !reduced);
    // Taken after the editor has its final place, since the frame is drawn one pixel outside it on
    // each side.
    if (scriptEditor_ && scriptFrame_) {
        const QV::GP::Rect s = scriptEditor_->rect();
        scriptFrame_->setRect({s.left - 1, s.top - 1, s.right + 1, s.bottom + 1});
    }
    QV::QGL::showControl(scriptEditor_, script);
    QV::QGL::showControl(separatorLine_, script);
    QV::QGL::showControl(scriptFrame_, script);
    // These two views set their own height, so the window has to follow. laying_ is still true
    // here, which drops a layout that comes straight back from this call.
    if (single_ || reduced)
        relayoutMainWindow(false);
    invalidate();
    laying_ = false;
}

// The height the rack wants from its container. In edit mode it is the edit host plus the bar: a
// host of 500 gives 532, and 540 in the normal view with the lower margin. In modes 2 and 3 an
// empty list gives way to the placeholder's height. Otherwise it is the rows plus 4, the same 4
// that layout adds below the single row.
int32_t Multi::contentHeight() const
{
    const ZantrelFormManager* manager = formManager();
    const int32_t mode = manager ? manager->rackViewMode() : ZantrelFormManager::kNormalView;
    const InstList* current = list(page_);
    const int32_t listHeight = current ? current->totalHeight() : 0;
    int32_t height = 0;
    if (editMode_)
        height = (editHost_ ? editHost_->rect().height() : 0) + kBarHeight;
    else if (mode == 2 || mode == 3)
        height = listHeight != 0 ? listHeight : (placeholder_ ? placeholder_->rect().height() : 0);
    else
        height = listHeight + 4;
    if (mode == ZantrelFormManager::kNormalView)
        height += kListInset;
    return height;
}

void Multi::refresh()
{
    if (!canRefreshNow())
        return;
    // The page may have been changed in the engine's state by someone else; this form then follows
    // it.
    if (const BEngine* e = engine(); e && e->guiState.currentPage != page_)
        showPage(e->guiState.currentPage);
    if (MultiControlsNonEditForm* bar = headerBar())
        bar->refresh();
    if (MultiControlsEditForm* bar = editBar())
        bar->refresh();
    if (const BBank* r = rack(); r && r->showMultiScript && scriptEditor_)
        if (auto* panel = dynamic_cast<Module*>(scriptEditor_->embeddedForm())) {
            // The panel sizes its control to what it shows (the slot's user
            // interface, its editor when open): the rows below follow.
            const int32_t before = scriptEditor_->rect().height();
            panel->refresh();
            if (scriptEditor_->rect().height() != before) {
                // The quick-load pane leaves the editor its height.
                if (RackContainerForm* container = rackContainer())
                    container->layout();
                layout();
            }
        }
}

void Multi::setSize(int32_t width, int32_t height)
{
    const ZantrelFormManager* manager = formManager();
    // Sizes that arrive before the form manager has opened are dropped and not remembered.
    if (!manager || !manager->isOpened())
        return;
    // An unchanged size does no layout, which also ends the circle of layout, main window and
    // setSize.
    if (width == this->width() && height == this->height())
        return;
    MultiView::setSize(width, height);
    layout();
}

// Refreshes the row headers of a range of slots, both ends included. Empty slots and minimised
// ones (smallRackUnit) are passed over, so a caller that expands rows has to clear that flag
// first.
void Multi::markHeadersForRefresh(int32_t firstSlot, int32_t lastSlot)
{
    const BBank* r = rack();
    if (!r)
        return;
    for (int32_t s = firstSlot; s <= lastSlot; ++s) {
        const BProgramContainer* c = r->slot(s);
        if (!c || c->kind() == BProgramContainer::kEmpty || c->smallRackUnit)
            continue;
        if (InstList* pageList = list(s / kSlotsPerPage))
            if (InstHeaderBaseSFC* row = pageList->header(s % kSlotsPerPage))
                row->refreshHeader();
    }
}

// Sends one notice for each loaded slot from firstSlot to lastSlot, both included, with the
// address of the slot's first program. broadcast chooses broadcastChange over this form's own
// queueChange.
void Multi::queueOccupiedSlots(bool broadcast, int32_t firstSlot, int32_t lastSlot)
{
    const BBank* r = rack();
    if (!r)
        return;
    for (int32_t s = firstSlot; s <= lastSlot; ++s)
        if (const BProgramContainer* c = r->slot(s); c && c->kind() != BProgramContainer::kEmpty) {
            const ChangeRecord record{s * kSlotPrograms, 0};
            if (broadcast)
                broadcastChange(&record, true);
            else
                queueChange(&record, true);
        }
}

void Multi::setSingleInstrumentMode(bool on)
{
    if (on == single_)
        return;
    // Set before anything else, because rebuildLists at the end and the layouts that follow read
    // it.
    single_ = on;
    BEngine* e = engine();
    if (on) {
        // A switch made directly overrides the one enterEditMode noted, so leaving the edit view
        // later does not switch a second time.
        rememberedSingle_ = false;
        // The single row and the edit view exclude each other: with the current instrument at -1,
        // the next notice for the whole rack finds nothing to edit and does not open the edit view
        // again.
        if (e)
            e->rack().setCurrentInstrument(-1);
        if (editMode_) {
            editMode_ = false;
            if (e)
                e->rack().editorAddress.store(-1, std::memory_order_relaxed);
            QV::QGL::showControl(editBar_, false);
            QV::QGL::showControl(headerBar_, true);
            showPage(page_);
            if (RackEditView* view = editView()) {
                view->updateAddresses();
                view->removePanels();
            }
            dropGroupDescription();
        }
        // The selected slot may sit on another page; its list must be the visible one, as
        // rebuildLists leaves hidden lists alone.
        if (e && e->guiState.selectedSlot >= 0) {
            showPage(e->guiState.selectedSlot / kSlotsPerPage);
            markHeadersForRefresh(e->guiState.selectedSlot, e->guiState.selectedSlot);
        }
    } else {
        markHeadersForRefresh(page_ * kSlotsPerPage, page_ * kSlotsPerPage + kSlotsPerPage - 1);
    }
    rebuildLists();
}

void Multi::enterEditMode()
{
    if (single_) {
        // Switching the single row off leaves this mark untouched, so it lasts until leaveEditMode
        // brings the single row back.
        rememberedSingle_ = true;
        setSingleInstrumentMode(false);
    }
    // Set before showPage, which through applyPage hides the page lists and shows the edit host
    // according to this flag.
    editMode_ = true;
    // The panels the rebuild refreshes ask for the engine's edited
    // instrument (the script editor shows its source only then).
    if (BBank* r = rack())
        r->editorAddress.store(r->currentInstrument(), std::memory_order_relaxed);
    QV::QGL::showControl(headerBar_, false);
    QV::QGL::showControl(editBar_, true);
    showPage(page_);
    if (RackEditView* view = editView())
        view->rebuildPanels();
    // Sent last, when the panels exist and the editor address already names the edited instrument.
    if (const BBank* r = rack()) {
        const ChangeRecord edited{r->currentInstrument(), 0};
        broadcastChange(&edited, true);
    }
}

// The group editor went with the edit view: the info bar no longer
// describes one of its groups.
void Multi::dropGroupDescription()
{
    if (ZantrelFormManager* manager = formManager(); manager && manager->infoBar())
        manager->infoBar()->dropGroupDescription();
}

// Goes back to the page lists: bars swapped, panels removed, the selection cleared if asked, and a
// notice for each loaded slot so that the rows catch up. If the edit view had replaced the single
// row, that view returns, through the form manager when there is one.
void Multi::leaveEditMode(bool clearSelection)
{
    editMode_ = false;
    QV::QGL::showControl(editBar_, false);
    QV::QGL::showControl(headerBar_, true);
    showPage(page_);
    if (RackEditView* view = editView()) {
        view->updateAddresses();
        view->removePanels();
    }
    dropGroupDescription();
    if (clearSelection)
        if (EditContext* context = editContext())
            context->deselectAll();
    queueOccupiedSlots(true, 0, BBank::kSlotCount - 1);
    if (rememberedSingle_) {
        // Cleared before the switch, which sends further changes, so that the return to the single
        // row happens once.
        rememberedSingle_ = false;
        if (ZantrelFormManager* manager = formManager())
            manager->setMiniView(true);
        else
            setSingleInstrumentMode(true);
    }
}

// Handles a change notice. The id is a program address, or -1 for everything. Switch notices open
// a bracket and end notices close it; brackets may nest, and only the outermost pair does work.
// For switch, switch, end, end the depth runs 1, 2, 1, 0: the rebuild happens at the first notice,
// the layout at the last.
void Multi::onChange(const ChangeRecord& record, int32_t channel)
{
    const int32_t address = record.id;
    BBank* r = rack();
    bool forEdited = false;
    if (editMode_ && r && address == r->currentInstrument() && address >= 0) {
        if (MultiControlsEditForm* bar = editBar())
            bar->rebuildGroupMenu();
        forEdited = true;
    } else if (editMode_ && r && address == -1 && r->currentInstrument() >= 0) {
        // A notice for everything (the options changed undo, say): the bar
        // shows its undo buttons as the option now says.
        if (MultiControlsEditForm* bar = editBar())
            bar->refresh();
    }
    if (channel == kSwitchChannel) {
        const bool outermost = noticeDepth_ == 0;
        // Counted even when there is no rack, so that the end notice finds its partner.
        ++noticeDepth_;
        if (!outermost || !r)
            return;
        if (address == -1) {
            // The rack's current instrument is the one source for the mode: below 0 the rows show,
            // from 0 on the edit view does. If the edit view is already open, a notice for
            // everything leaves its panels standing.
            if (r->currentInstrument() < 0) {
                refresh();
                if (editMode_)
                    leaveEditMode(true);
                rebuildLists();
            } else if (!editMode_) {
                enterEditMode();
            }
            // The mini view has no room for editing, so opening the edit view by any route
            // switches it off.
            if (ZantrelFormManager* manager = formManager(); editMode_ && manager && manager->miniView())
                manager->setMiniView(false);
            // The engine's editor focus follows: the keyboard display, the
            // held notes the mapping editor reads and the modulation
            // display are the edited instrument's.
            r->editorAddress.store(editMode_ ? r->currentInstrument() : -1, std::memory_order_relaxed);
        } else if (forEdited) {
            if (RackEditView* view = editView())
                view->rebuildPanels();
        }
        return;
    }
    // An end notice with no open switch notice is ignored, which keeps the depth from going below
    // 0.
    if (channel == kEndChannel && noticeDepth_ > 0) {
        --noticeDepth_;
        if (noticeDepth_ == 0 && (address == -1 || forEdited))
            layout();
    }
}

bool Multi::handleEvent(int32_t code, intptr_t data)
{
    if ((code == QV::UIA::kDragOverEvent || code == QV::UIA::kDropEvent) && data &&
        !(editHost_ && editHost_->isVisible())) {
        // The forms under the point come first: a bank's program table
        // takes a drop into one of its programs, which must not replace the
        // whole bank.
        if (MultiView::handleEvent(code, data))
            return true;
        auto& drag = *reinterpret_cast<QV::UIA::DragDropData*>(data);
        int32_t x = drag.x;
        int32_t y = drag.y;
        // Drag positions come in window coordinates; slotAt compares with control rectangles.
        windowToControls(x, y);
        int32_t slot = -1;
        bool onList = slotAt(x, y, slot);
        // The point is on the list but not on a row: the drop goes to the first empty slot of this
        // page. On a full page slot stays -1 and the drop is not taken.
        if (onList && slot < 0)
            slot = firstFreeSlot(page_);
        if (onList && slot >= 0) {
            if (code == QV::UIA::kDragOverEvent) {
                if (acceptDrop(drag, true, slot)) {
                    drag.acceptDrop(nullptr, platform::window::DROPEFFECT_COPY | platform::window::DROPEFFECT_MOVE);
                    return true;
                }
            } else if (!gDropRunning) {
                gDropRunning = true;
                const bool taken = acceptDrop(drag, false, slot);
                gDropRunning = false;
                if (taken)
                    return true;
            }
        }
    }
    // The base class has already been offered this event above, so it must not reach the call
    // below and be handled twice.
    if ((code == QV::UIA::kDragOverEvent || code == QV::UIA::kDropEvent) && data &&
        !(editHost_ && editHost_->isVisible()))
        return false;
    bool handled = MultiView::handleEvent(code, data);
    // The edit bar sits in a sub-form, which gets no keys of its own: Esc,
    // Ctrl+Z and Ctrl+Y reach it from here while it is shown.
    if (code == QV::UIA::kKeyDownEvent && !handled && editBar_ && editBar_->isVisible())
        if (MultiControlsEditForm* bar = editBar())
            handled = bar->handleEvent(code, data);
    // Nor does the edit view: its panel keys (the mapping editor's, the
    // editor switches' F5 to F8) come from here too.
    if (code == QV::UIA::kKeyDownEvent && !handled && editMode_ && editHost_ && editHost_->isVisible())
        if (QV::QGL::Form* view = editHost_->embeddedForm())
            handled = view->handleEvent(code, data);
    // And the rack's list gives its keys to the selected bank container.
    if (code == QV::UIA::kKeyDownEvent && !handled && !editMode_)
        if (const InstListSubFormControl* host = listHost(page_); host && host->isVisible())
            if (InstList* shown = host->list())
                handled = shown->handleEvent(code, data);
    // From here on there is only timer work.
    if (code != QV::QGL::kTimerTickEvent)
        return handled;
    if (editMode_)
        if (RackEditView* view = editView()) {
            view->scrollStep();
            view->tickPanels();
        }
    if (BEngine* e = engine()) {
        // This flag covers the rack and its slots, so the flag for the slots alone is tested only
        // when this one is not set. Both end in queued notices, not in a direct rebuild.
        if (e->isParameterFlagSet(BBank::kMaxAddress + 1, kRackAndSlotsFlag)) {
            const ChangeRecord whole{-1, 0};
            queueChange(&whole, true);
            queueOccupiedSlots(false, 0, BBank::kSlotCount - 1);
        } else if (e->isParameterFlagSet(BBank::kMaxAddress + 1, kSlotsFlag)) {
            queueOccupiedSlots(false, 0, BBank::kSlotCount - 1);
        }
    }
    // The multi's script panel sits in a sub-form too.
    if (scriptEditor_ && scriptEditor_->isVisible())
        if (QV::QGL::Form* scripts = scriptEditor_->embeddedForm())
            scripts->handleEvent(code, data);
    // The page lists sit in sub-forms, which pass no ticks on: the shown
    // one runs its drag animation on this one.
    if (InstListSubFormControl* host = listHost(page_); host && host->isVisible())
        if (InstList* pageList = host->list())
            pageList->handleEvent(code, data);
    return handled;
}

// Searches one page and no further; -1 means that page is full or there is no rack.
int32_t Multi::firstFreeSlot(int32_t page) const noexcept
{
    const BBank* r = rack();
    if (!r)
        return -1;
    for (int32_t s = page * kSlotsPerPage; s < (page + 1) * kSlotsPerPage; ++s)
        if (r->slot(s)->kind() == BProgramContainer::kEmpty)
            return s;
    return -1;
}

// Gives two answers: the result tells whether the point lies on the shown list, and slot names the
// row's slot. True with slot -1 means list area without a row, which the drop code turns into a
// free slot.
bool Multi::slotAt(int32_t x, int32_t y, int32_t& slot) const
{
    slot = -1;
    const InstListSubFormControl* host = listHost(page_);
    const InstList* current = list(page_);
    if (!host || !current || !host->isVisible())
        return false;
    const QV::GP::Rect r = host->rect();
    // Right and bottom edges are outside, so neighbouring controls do not both claim a point.
    if (x < r.left || x >= r.right || y < r.top || y >= r.bottom)
        return false;
    int32_t j = -1;
    if (!current->rowAt(x - r.left, y - r.top, j))
        return false;
    if (j >= 0)
        slot = page_ * kSlotsPerPage + j;
    return true;
}

// Decides whether a drop can be used and, unless testOnly is set, loads it. The first kind found
// in a fixed order wins: a multi alone, then banks and instruments, then a snapshot, then samples.
// A test returns at the first usable file, before a path is stored. A test that finds nothing runs
// on to loadPendingFiles, which with empty lists just resets the target.
bool Multi::acceptDrop(QV::UIA::DragDropData& drag, bool testOnly, int32_t slot)
{
    ZantrelFormManager* manager = formManager();
    if (manager)
        ++manager->activityCount;
    // Lowers the activity count again on each of the many ways out, including returns in the
    // middle of a loop.
    struct Lower {
        ZantrelFormManager* manager;
        ~Lower()
        {
            if (manager)
                --manager->activityCount;
        }
    } lower{manager};
    QV::UIA::FileListClipBoardFormat files;
    if (drag.getData(files)) {
        for (const QV::GP::FileName& name : files.files())
            if (droppedInGroup(name, gMultiGroup)) {
                if (testOnly)
                    return true;
                // A multi is loaded without a target slot; the other files of the drop are
                // ignored.
                multi_ = BPath::fromFileName(name);
                loadPendingFiles();
                return true;
            }
        bool taken = false;
        for (const QV::GP::FileName& name : files.files())
            if (droppedInGroup(name, gBankGroup)) {
                if (testOnly)
                    return true;
                banks_.push_back(BPath::fromFileName(name));
                taken = true;
            }
        for (const QV::GP::FileName& name : files.files())
            if (droppedInGroup(name, gInstrumentGroup)) {
                if (testOnly)
                    return true;
                instruments_.push_back(BPath::fromFileName(name));
                taken = true;
            }
        targetSlot_ = slot;
        // A snapshot counts only when the drop brought no bank or instrument, and just the first
        // one is used.
        if (!taken)
            for (const QV::GP::FileName& name : files.files())
                if (droppedInGroup(name, gSnapshotGroup)) {
                    if (testOnly)
                        return true;
                    snapshot_ = BPath::fromFileName(name);
                    loadPendingFiles();
                    return true;
                }
        if (!taken)
            for (const QV::GP::FileName& name : files.files())
                if (droppedInGroup(name, gAudioFileGroup)) {
                    if (testOnly)
                        return true;
                    samples_.push_back(BPath::fromFileName(name));
                    taken = true;
                }
        loadPendingFiles();
        return taken;
    }
    if (const BrowserListDropData* payload = BrowserListDropData::find(drag)) {
        for (const BrowserDragPath* item : payload->paths())
            if (item->fileKind == BrowserDragPath::kMultiFile) {
                if (testOnly)
                    return true;
                multi_ = item->path;
                loadPendingFiles();
                return true;
            }
        bool taken = false;
        targetSlot_ = slot;
        for (const BrowserDragPath* item : payload->paths())
            if ((item->fileKind >= 17 && item->fileKind <= 45) || item->fileKind == BrowserDragPath::kBankFile) {
                if (testOnly)
                    return true;
                // Bank files from the browser join the instruments here; either list is loaded one
                // file per slot.
                instruments_.push_back(item->path);
                taken = true;
            }
        if (!taken)
            for (const BrowserDragPath* item : payload->paths())
                if (item->fileKind == 48) {
                    if (testOnly)
                        return true;
                    snapshot_ = item->path;
                    taken = true;
                    break;
                }
        if (!taken) {
            // Items of another sampler's file (SoundFont presets, say) are
            // converted one at a time: when the first is one, each of them
            // takes a slot of its own, as instrument files do, rather than
            // all but the first being dropped.
            bool foreignItems = false;
            for (const BrowserDragPath* item : payload->paths())
                if ((item->fileKind >= 2 && item->fileKind <= 8) || (item->fileKind >= 11 && item->fileKind <= 14)) {
                    if (testOnly)
                        return true;
                    const bool foreign = item->path.kind() == BPath::kImplementation;
                    // The first matching item sets the rule for the drop. If it is foreign, only
                    // foreign items are taken: foreign, plain, foreign loads the first and the
                    // third into two slots. If it is plain, all matching items go together as
                    // samples.
                    if (!taken)
                        foreignItems = foreign;
                    taken = true;
                    if (!foreignItems)
                        samples_.push_back(item->path);
                    else if (foreign)
                        instruments_.push_back(item->path);
                }
        }
        loadPendingFiles();
        return taken;
    }
    loadPendingFiles();
    return false;
}

// Loads one file of a series and tells whether the series may go on. The dialog mark is cleared
// first, so that the answer concerns this file alone. A load that fails without asking for missing
// content does not stop the series.
bool Multi::loadNextOfDrop(BEngine& engine, const BPath& file, int32_t slot)
{
    BEngineDialogs* dialogs = engine.engineDialogs();
    if (dialogs)
        dialogs->clearMissingContentShown();
    loadFilesIntoSlot({file}, slot);
    // A file that had to ask for missing content ends the drop: the files
    // after it would most likely ask the same again, one dialog each.
    return !dialogs || !dialogs->missingContentShown();
}

void Multi::loadDroppedFilesFrom(BEngine& engine, const std::vector<BPath>& files, int32_t target)
{
    // One slot each, counting up; never past the rack's last slot. The files
    // that find no slot there are told of, not left out without a word.
    for (std::size_t i = 0; target >= 0 && i < files.size(); ++i) {
        const int32_t slot = target + int32_t(i);
        if (slot >= BBank::kSlotCount) {
            BMessageBox().show("no free instrument slots available!", QV::GP::MessageBoxIcon::error,
                               QV::GP::MessageBoxButtons::ok, 0);
            break;
        }
        if (!loadNextOfDrop(engine, files[i], slot))
            break;
    }
}

// Loads what a drop has gathered, one kind per call: samples, else instruments, else a snapshot,
// else banks, else a multi. With instruments and banks in one drop the instruments are loaded.
void Multi::loadPendingFiles()
{
    BEngine* e = engine();
    const int32_t target = targetSlot_;
    if (e) {
        if (!samples_.empty()) {
            // All samples go into the one target slot in a single call, unlike instruments and
            // banks, which take a slot each.
            if (target >= 0)
                loadFilesIntoSlot(samples_, target);
        } else if (!instruments_.empty()) {
            loadDroppedFilesFrom(*e, instruments_, target);
        } else if (snapshot_.isEmpty()) {
            if (banks_.empty()) {
                if (!multi_.isEmpty())
                    loadMulti(multi_);
            } else {
                loadDroppedFilesFrom(*e, banks_, target);
            }
        } else if (target >= 0) {
            // A snapshot needs its instrument in the slot first. The file's metadata names the
            // instrument; if that file is gone, the user is asked for it, and the snapshot is
            // applied only after the instrument has loaded.
            SnapshotFileServices& snapshots = snapshotFileServices();
            BSnapshotMetaData metadata;
            snapshots.readSnapshotFile(*e, snapshot_, metadata);
            BPath instrument = metadata.instrumentPath;
            if (!instrument.isEmpty() && !instrument.exists()) {
                SER::UnresolvedFileSet missing;
                missing.insert({instrument, BPath(), SER::kNoTime, SER::kFileMissing});
                if (BEngineDialogs* dialogs = e->engineDialogs()) {
                    BPath folder = instrument.parent();
                    folder.markAsFolder();
                    dialogs->askForMissingContent(folder, missing);
                }
                // The new place is read back from the set handed to the dialog. An entry that is
                // gone or still has no new path gives an empty path, and then neither instrument
                // nor snapshot is loaded.
                const SER::UnresolvedFile* entry = missing.find(instrument);
                instrument = entry ? entry->newPath : BPath();
            }
            if (!instrument.isEmpty() && instrument.exists() && loadFilesIntoSlot({instrument}, target))
                snapshots.loadSnapshotFile(*e, snapshot_, target * kSlotPrograms);
        }
    }
    // Emptied whatever happened above, even without an engine, so that no path is left over for
    // the next drop.
    samples_.clear();
    banks_.clear();
    instruments_.clear();
    snapshot_ = BPath();
    multi_ = BPath();
    targetSlot_ = -1;
}

// Moves the edit view to the next or previous loaded instrument in the order the rows are shown,
// across pages and round the ends. Only the first program of each slot is tried.
void Multi::editAdjacentInstrument(bool next)
{
    BEngine* e = engine();
    if (!e)
        return;
    BBank& r = e->rack();
    const int32_t edited = r.currentInstrument();
    if (edited < 0)
        return;
    const int32_t editedSlot = edited / kSlotPrograms;
    int32_t page = editedSlot / kSlotsPerPage;
    // Brings the order tables into shape before they are read: reorderIdx gives a slot's position
    // within its page, reorderPos the slot offset at a position.
    r.normalizeRackOrder();
    int32_t position = r.reorderIdx[editedSlot];
    int32_t found = edited;
    // The step limit ends the walk in any case. Coming round to the starting address leaves found
    // equal to edited, and nothing changes.
    for (int32_t step = 0; step < BBank::kSlotCount + 1; ++step) {
        position += next ? 1 : -1;
        if (position >= kSlotsPerPage) {
            position = 0;
            page = (page + 1) % kPages;
        } else if (position < 0) {
            position = kSlotsPerPage - 1;
            // Adding kPages − 1 steps one page back without a negative remainder: page 0 goes to
            // the last page.
            page = (page + kPages - 1) % kPages;
        }
        const int32_t slot = page * kSlotsPerPage + r.reorderPos[page * kSlotsPerPage + position];
        if (e->hasInstrument(slot * kSlotPrograms)) {
            found = slot * kSlotPrograms;
            break;
        }
    }
    if (found == edited)
        return;
    // The newly edited instrument takes over which editors are open, so the view keeps its
    // arrangement while stepping. This is done before the switch makes it current.
    const BProgram* from = r.program(edited);
    BProgram* to = r.program(found);
    if (from && to)
        std::copy(std::begin(from->storedEditor.editorsOpen), std::end(from->storedEditor.editorsOpen),
                  std::begin(to->storedEditor.editorsOpen));
    e->setCurrentInstrument(found);
    // A selection on the slot that was edited goes along: otherwise the
    // navigator would mark two rows and the computer keys would still play
    // the instrument left behind.
    if (e->guiState.selectedSlot == editedSlot)
        e->guiState.selectedSlot = found / kSlotPrograms;
    showPage(found / kSlotPrograms / kSlotsPerPage);
    if (ZantrelFormManager* manager = formManager())
        manager->refreshLayout(true, false);
    const ChangeRecord record{found, 0};
    broadcastChange(&record, true);
}

// Minimises or expands the loaded rows of the shown page; other pages keep their state. The rows
// are rebuilt here directly and not through a notice.
void Multi::setMinimisedForPage(bool on)
{
    BBank* r = rack();
    InstList* current = list(page_);
    if (!r)
        return;
    for (int32_t s = page_ * kSlotsPerPage; s < (page_ + 1) * kSlotsPerPage; ++s)
        if (BProgramContainer* c = r->slot(s); c->kind() != BProgramContainer::kEmpty)
            c->smallRackUnit = on;
    if (current && editContext()) {
        current->rebuildRows(*editContext());
        current->layoutRows();
    }
    // Expanded rows need fresh headers, since refreshes passed over them while they were
    // minimised. The flags are already cleared here, so markHeadersForRefresh now reaches them.
    if (!on)
        markHeadersForRefresh(page_ * kSlotsPerPage, page_ * kSlotsPerPage + kSlotsPerPage - 1);
}

void Multi::setAuxVisibleForPage(bool on)
{
    BBank* r = rack();
    if (!r)
        return;
    for (int32_t s = page_ * kSlotsPerPage; s < (page_ + 1) * kSlotsPerPage; ++s)
        if (BProgramContainer* c = r->slot(s); c->kind() != BProgramContainer::kEmpty)
            c->auxSendsVisible = on;
    // One notice for the rack as a whole, then one for each loaded slot of the page, whose address
    // the first does not carry.
    const ChangeRecord whole{-1, 0};
    broadcastChange(&whole, true);
    queueOccupiedSlots(true, page_ * kSlotsPerPage, page_ * kSlotsPerPage + kSlotsPerPage - 1);
}

void Multi::setMultiScriptVisible(bool on)
{
    BBank* r = rack();
    // An unchanged state returns without a notice, so repeated calls cost no rebuild.
    if (!r || r->showMultiScript == on)
        return;
    r->showMultiScript = on;
    // Showing the panel needs room, so the main window and the rack container are laid out before
    // the notice goes out; hiding it sends the notice alone.
    if (on) {
        relayoutMainWindow(false);
        if (RackContainerForm* container = rackContainer())
            container->layout();
    }
    const ChangeRecord whole{-1, 0};
    broadcastChange(&whole, true);
}

void Multi::closeEditorPopups()
{
    if (RackEditView* view = editView())
        view->closeEditorPopups();
}

// Passed straight to the edit view; when there is none, the request is dropped and not kept for
// later.
void Multi::centreUpDownMixOnNextLayout()
{
    if (RackEditView* view = editView())
        view->requestCentreUpDownMix();
}

QV::QGL::Control* MultiSubFormControl::create() { return new (std::nothrow) MultiSubFormControl; }

// Null while nothing is embedded or the embedded form is of another class.
Multi* MultiSubFormControl::multi() const noexcept { return dynamic_cast<Multi*>(embeddedForm()); }
