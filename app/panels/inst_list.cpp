/*
 * Shows one page of the rack as a scrolling column of instrument and bank headers, and lets the
 * user drag them into a new order. rebuildRows matches the header controls to the rack's slots,
 * then layoutRows places them in the order slotsInOrder derives from the rack. Mouse handlers only
 * set drag state (dragged_, gap_, closingSlot_, openingPosition_, insertionPixel_); tick animates
 * from that state and calls layoutRows again. Rows are indexed by slot within the page, not by
 * position on screen, so the two must not be mixed. InstListSubFormControl hosts the list inside
 * another form.
 */
#include "app/panels/inst_list.h"

#include "app/edit_context.h"
#include "app/form_manager.h"
#include "app/module.h"
#include "app/picture_cache.h"
#include "app/panels/inst_bus_panels.h"
#include "app/panels/inst_header.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/script/script_processor.h"

#include "ui/toolkit/factories.h"
#include "ui/toolkit/label_control.h"
#include "ui/window/key_codes.h"
#include "ui/window/window_events.h"

#include "varave/gp/clock.h"

#include <algorithm>
#include <new>

namespace {

// The form ids double as type tags: rebuildRows and layoutRows compare a header's formId with them
// to tell which size and kind it is.
constexpr int32_t kSmallHeaderForm = InstHeaderSmall::kFormId;  // 148
constexpr int32_t kLargeHeaderForm = InstHeaderForm::kFormId;   // 160
constexpr int32_t kBankForm = InstContainer::kFormId;           // 114
constexpr int32_t kSmallBankForm = InstContainerSmall::kFormId; // 153
constexpr int32_t kAuxForm = 63;
// Class name handed to createControl, so the strip exists only if the toolkit knows a control
// under this name.
constexpr const char* kAuxHost = "InstAuxLevelsSubFormControl";
constexpr const char* kAuxPanel = "InstAuxLevelsModule";
constexpr int32_t kDragImagePicture = 1026;
constexpr int32_t kSecondLabelPicture = 410;
constexpr int32_t kInsertionCursor = 6;
// The display mode in which every header is small.
constexpr int32_t kSmallHeadersMode = 2;
// In this mode rebuildRows gives a bank the large form whatever its own table and size flags say.
constexpr int32_t kLargeBanksMode = 3;

// The union of two rectangles, an empty one adding nothing.
QV::GP::Rect joined(const QV::GP::Rect& a, const QV::GP::Rect& b)
{
    const auto empty = [](const QV::GP::Rect& r) { return r.left >= r.right || r.top >= r.bottom; };
    if (empty(b))
        return a;
    if (empty(a))
        return b;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

// Exactly kRows values, each in range and none repeated, must cover every position once. The range
// tests stand before seen[] is indexed, so a bad value is never used as an index.
bool isPermutation(const int32_t* order)
{
    bool seen[InstList::kRows] = {};
    for (int32_t j = 0; j < InstList::kRows; ++j) {
        if (order[j] < 0 || order[j] >= InstList::kRows || seen[order[j]])
            return false;
        seen[order[j]] = true;
    }
    return true;
}

} // namespace

// Returns null when there is no memory for the list object.
QV::QGL::Form* InstList::create() { return new (std::nothrow) InstList; }

// The list owns the drag image itself, outside its control collection, so attaching and detaching
// it is up to open, close and the destructor.
InstList::InstList()
{
    dragImage_ = std::make_unique<QV::QGL::LabelControl>();
    dragImage_->setBackgroundMode(QV::QGL::LabelControl::kBackgroundPicture);
    dragImage_->setPicture(kDragImagePicture);
}

InstList::~InstList()
{
    // Detaching tells the form manager, which stops drawing it.
    if (dragImage_->isAttached())
        dragImage_->detach();
}

// Null while the list has no owner, so callers test the result before they touch the rack.
BEngine* InstList::engine() const noexcept { return owner_ ? owner_->engine() : nullptr; }

ZantrelFormManager* InstList::formManager() const noexcept { return owner_ ? owner_->formManager() : nullptr; }

// The base class opens on each call, but colours, scrollbars and the two labels are set up on the
// first opening only; a second pass would add controls with the same ids again.
void InstList::open()
{
    // Read before the base class opens the form, since afterwards the question no longer tells a
    // first opening from a later one.
    const bool first = !wasOpened();
    ScrollableForm::open();
    // The drag image belongs to no form's controls, but takes its picture
    // from this one.
    if (!dragImage_->isAttached())
        dragImage_->attach(*this);
    if (!first)
        return;
    setBackgroundMode(kBackgroundColour);
    setBackgroundColour(kBackgroundColour);
    setPaneBackgroundColour(kBackgroundColour);
    setScrollbarColours(0xFF3A3F45u, kBackgroundColour, kBackgroundColour);
    setVerticalScrollbarPolicy(2);
    setHorizontalScrollbarPolicy(0);
    setScrollbarTrackInsets(0, 0, 0, 0);
    auto line = std::make_unique<QV::QGL::LabelControl>();
    line->setId(kInsertionLineId);
    line->setBackgroundMode(QV::QGL::LabelControl::kBackgroundColour);
    line->setBackgroundColour(kInsertionColour);
    line->setCursorKind(kInsertionCursor);
    // Over the rows: it marks the edge of the row it touches.
    line->setLayer(QV::QGL::Control::kLayerAboveMax);
    line->setRect({0, 0, 0, 0});
    // Starts hidden and without an area; layoutRows gives it a place and shows it once a drag has
    // an insertion point.
    line->setVisible(false);
    line->setEnabled(false);
    // addControl takes ownership, so insertionLine_ is only a borrowed pointer, as are
    // secondLabel_, headers_ and auxStrips_. Each must be cleared when its control is removed.
    insertionLine_ = static_cast<QV::QGL::LabelControl*>(addControl(std::move(line)));
    auto second = std::make_unique<QV::QGL::LabelControl>();
    second->setId(kSecondLabelId);
    second->setBackgroundMode(QV::QGL::LabelControl::kBackgroundPicture);
    second->setPicture(kSecondLabelPicture);
    second->setRect({0, 0, 0, 0});
    second->setVisible(false);
    second->setEnabled(false);
    secondLabel_ = static_cast<QV::QGL::LabelControl*>(addControl(std::move(second)));
}

void InstList::close()
{
    if (isOpen() && secondLabel_) {
        // Cleared before the control goes, so that nothing reached during the removal can use a
        // dangling pointer.
        secondLabel_ = nullptr;
        removeControl(kSecondLabelId);
    }
    if (dragImage_->isAttached())
        dragImage_->detach();
    ScrollableForm::close();
}

// Inverts the rack's table: reorderIdx holds a position for each slot, the result holds a slot for
// each position. If slots 0, 1 and 2 have positions 2, 0 and 1, the result starts 1, 2, 0. Without
// an engine or with a page out of range every entry stays -1, which callers skip.
std::array<int32_t, InstList::kRows> InstList::slotsInOrder() const
{
    std::array<int32_t, kRows> slots;
    slots.fill(-1);
    BEngine* e = engine();
    if (!e || page_ < 0 || page_ >= BEngineGuiState::kPages)
        return slots;
    BBank& rack = e->rack();
    // Points into the rack's own table at this page's part, so the loop below reads the repaired
    // values after normalizeRackOrder.
    int32_t* order = rack.reorderIdx + page_ * kRows;
    // An order read from a file may repeat or leave out positions: it is
    // repaired before it serves as an index.
    if (!isPermutation(order))
        rack.normalizeRackOrder();
    for (int32_t j = 0; j < kRows; ++j)
        slots[std::size_t(order[j])] = j;
    return slots;
}

// Accepts any index and answers null for one outside the page, which lets callers pass an
// unchecked result.
InstHeaderBaseSFC* InstList::header(int32_t slotIndex) const noexcept
{
    return slotIndex >= 0 && slotIndex < kRows ? headers_[std::size_t(slotIndex)] : nullptr;
}

QV::QGL::SubFormControl* InstList::auxStrip(int32_t slotIndex) const noexcept
{
    return slotIndex >= 0 && slotIndex < kRows ? auxStrips_[std::size_t(slotIndex)] : nullptr;
}

// Counts slots that have a header, whether shown or hidden; onMove uses it to refuse a drag when
// there is nothing to reorder.
int32_t InstList::rowCount() const noexcept
{
    return int32_t(std::count_if(headers_.begin(), headers_.end(), [](const auto* h) { return h != nullptr; }));
}

void InstList::relayoutMainWindow() const
{
    if (ZantrelFormManager* manager = formManager())
        manager->requestRelayout(false);
}

// Takes a slot's header in either size and its aux strip away. The index must already be in range,
// as it is not checked here.
void InstList::removeRow(int32_t j)
{
    // The borrowed pointers and the drag mark are cleared first, so a layout or event during the
    // removals finds an empty row.
    headers_[std::size_t(j)] = nullptr;
    auxStrips_[std::size_t(j)] = nullptr;
    draggedRows_[std::size_t(j)] = false;
    // Removed inside a notice or a handler: the toolkit frees them once that
    // dispatch has returned.
    removeControl(j);
    // A slot uses up to three ids: j for a small or bank header, j + kRows for a large header or a
    // bank's strip, j + 2 * kRows for an instrument's strip. Removing the three covers a header
    // kept hidden as well.
    removeControl(j + kRows);
    removeControl(j + 2 * kRows);
}

// Walks the page's slots and makes, swaps, hides or removes controls until they fit the rack. It
// fixes sizes and visibility but not positions, which layoutRows assigns. The main window is asked
// for a new layout only when a row vanished or the widest row changed.
void InstList::rebuildRows(EditContext& context)
{
    BEngine* e = engine();
    if (!e)
        return;
    // Held until the function returns, so the containers and programs read in the loop are covered
    // by the lock throughout.
    EditLock lock(context);
    const ZantrelFormManager* manager = formManager();
    const bool reduced = manager && manager->isMultiView();
    const int32_t mode = manager ? manager->rackViewMode() : ZantrelFormManager::kNormalView;
    const bool several = manager && manager->showsSeveralInstruments();
    const int32_t previousWidth = listWidth_;
    // Starts at kRowWidth, so listWidth_ never falls below it, even for an empty page.
    int32_t widest = kRowWidth;
    BBank& rack = e->rack();
    for (int32_t j = 0; j < kRows; ++j) {
        // Slot number in the whole rack; j counts within the page and indexes the arrays of this
        // class, s indexes the rack.
        const int32_t s = page_ * kRows + j;
        BProgramContainer* container = rack.slot(s);
        // In single-row mode the other rows keep their controls and are merely hidden, so changing
        // the selection needs no new ones.
        const bool shown = !singleRow_ || s == e->guiState.selectedSlot;
        const int32_t kind = container ? container->kind() : BProgramContainer::kEmpty;
        InstHeaderBaseSFC* current = headers_[std::size_t(j)];
        if (kind == BProgramContainer::kEmpty) {
            // The ids are looked up too, because a header in the other size may still be in the
            // control list while headers_ points elsewhere.
            if (current || findControl(j) || findControl(j + kRows)) {
                removeRow(j);
                relayoutMainWindow();
            }
            continue;
        }
        if (kind == BProgramContainer::kSingle) {
            const BProgram* program = rack.program(s * BProgramContainer::kPrograms);
            const bool hasPerformance = program && program->editor.perfViewScriptIdx >= 0 && program->editor.viewFlag;
            bool small = container->smallRackUnit;
            // In the multi view the display mode overrides the instrument's own size, except when
            // a single instrument with a performance view is shown. With several shown and
            // kSmallHeadersMode set, an instrument stored as large still gets the small header.
            if (reduced && (several || !hasPerformance))
                small = mode == kSmallHeadersMode;
            const int32_t wantedForm = small ? kSmallHeaderForm : kLargeHeaderForm;
            // The two sizes have different ids so that both can exist at once: the one not wanted
            // is hidden and found again by id when the size flips back.
            const int32_t wantedId = small ? j : j + kRows;
            // A header kept hidden while the slot showed the other size
            // missed the edits made meanwhile (the other header's volume
            // and pan among them): it is refreshed once it shows again.
            bool kept = false;
            if (!current || current->formId() != wantedForm) {
                if (current)
                    QV::QGL::showControl(current, false);
                current = dynamic_cast<InstHeaderBaseSFC*>(findControl(wantedId));
                // The id alone is not proof of the form, since a bank header uses j as well.
                if (current && current->formId() != wantedForm)
                    current = nullptr;
                kept = current != nullptr;
                if (!current) {
                    auto made = std::unique_ptr<InstHeaderBaseSFC>(new (std::nothrow) InstHeaderBaseSFC);
                    // If memory runs out the slot keeps its previous entry and the loop goes on
                    // with the next one.
                    if (!made)
                        continue;
                    made->setId(wantedId);
                    made->setTypeName("InstHeaderBaseSFC");
                    made->setFormClassName(small ? InstHeaderSmall::className() : InstHeaderForm::className());
                    made->setFormId(wantedForm);
                    // The height is provisional. The embedded form can be asked for its real
                    // height only after the control has been added.
                    made->setRect({0, 0, kRowWidth, 20});
                    current = static_cast<InstHeaderBaseSFC*>(addControl(std::move(made)));
                    // The slot must be known before refreshHeader, which fills the header from it.
                    current->setSlot(s);
                    if (const QV::QGL::Form* inner = current->embeddedForm())
                        current->setRect({0, 0, kRowWidth, inner->height()});
                    current->refreshHeader();
                }
                // The aux strip sits under the header of the other id.
                if (QV::QGL::SubFormControl* aux = auxStrips_[std::size_t(j)]) {
                    // The entry is emptied here so that the strip code at the end of the loop
                    // makes a fresh one if sends are still visible.
                    auxStrips_[std::size_t(j)] = nullptr;
                    removeControl(aux->id());
                }
                headers_[std::size_t(j)] = current;
            }
            const int32_t width = manager ? ZantrelFormManager::instrumentViewWidth(*e, s) : kRowWidth;
            const QV::GP::Rect r = current->rect();
            // Only the width changes; left, top and height stay until layoutRows places the row.
            current->setRect({r.left, r.top, r.left + width, r.bottom});
            QV::QGL::showControl(current, shown);
            current->setSlot(s);
            current->updateViewMode();
            if (kept && shown)
                current->refreshHeader();
            widest = std::max(widest, width);
        } else {
            // An open program table forces the large form, unless the mode decides. With tableOpen
            // set, normal mode gives large while kSmallHeadersMode still gives small.
            bool small = !container->tableOpen && container->smallRackUnit;
            if (mode == kSmallHeadersMode || mode == kLargeBanksMode)
                small = mode == kSmallHeadersMode;
            const int32_t wantedForm = small ? kSmallBankForm : kBankForm;
            if (!current || !current->isBankForm() || current->formId() != wantedForm) {
                // Both bank sizes share id j, so the old row must go before the new header is
                // added; here no hidden twin is kept.
                if (current || findControl(j) || findControl(j + kRows))
                    removeRow(j);
                auto made = std::unique_ptr<InstHeaderBaseSFC>(new (std::nothrow) InstHeaderBaseSFC);
                if (!made)
                    continue;
                made->setId(j);
                made->setTypeName("InstHeaderBaseSFC");
                made->setFormClassName(small ? InstContainerSmall::className() : InstContainer::className());
                made->setFormId(wantedForm);
                made->setRect({0, 0, kRowWidth, 20});
                current = static_cast<InstHeaderBaseSFC*>(addControl(std::move(made)));
                current->setSlot(s);
                if (const QV::QGL::Form* inner = current->embeddedForm())
                    current->setRect({0, 0, inner->width(), inner->height()});
                current->refreshHeader();
                headers_[std::size_t(j)] = current;
            }
            QV::QGL::showControl(current, shown);
            current->updateViewMode();
            // The large bank header shows its program table only while the bank is open; a kept
            // header learns of the bank's edit switch here, as no notice of its own range reaches it.
            if (auto* bank = dynamic_cast<InstContainer*>(current->embeddedForm()))
                bank->setExpanded(!reduced && container->tableOpen);
            widest = std::max(widest, current->rect().width());
        }
        // The aux-send strip: a class not registered yet shows none.
        const int32_t auxId = j + (kind == BProgramContainer::kBank ? kRows : 2 * kRows);
        // A reference into the array, so assigning aux below updates the stored entry itself.
        QV::QGL::SubFormControl*& aux = auxStrips_[std::size_t(j)];
        if (reduced || !container->auxSendsVisible) {
            if (aux) {
                aux = nullptr;
                removeControl(auxId);
            }
        } else if (!aux) {
            std::unique_ptr<QV::QGL::Control> made = QV::QGL::createControl(kAuxHost);
            // The cast covers both a failed creation and a control of another type; in either case
            // made frees what it holds and the row has no strip.
            if (auto* host = dynamic_cast<QV::QGL::SubFormControl*>(made.get())) {
                host->setId(auxId);
                host->setFormClassName(kAuxPanel);
                host->setFormId(kAuxForm);
                host->setRect({0, 0, current->rect().width(), 20});
                aux = static_cast<QV::QGL::SubFormControl*>(addControl(std::move(made)));
                if (const QV::QGL::Form* inner = aux->embeddedForm())
                    aux->setRect({0, 0, current->rect().width(), inner->height()});
            }
        }
        if (auto* strip = dynamic_cast<InstAuxLevelsSubFormControl*>(aux))
            strip->setSlotIndex(s);
        if (aux)
            QV::QGL::showControl(aux, shown);
        if (auto* big = dynamic_cast<InstHeaderBig*>(current->panel()))
            big->releaseEditButton();
    }
    listWidth_ = widest;
    if (listWidth_ != previousWidth)
        relayoutMainWindow();
}

// Answers from the selection and the mode, not from the control's own visible flag; layoutRows
// uses it to set that flag.
bool InstList::rowVisible(int32_t j) const
{
    const InstHeaderBaseSFC* h = header(j);
    if (!h)
        return false;
    if (singleRow_) {
        const BEngine* e = engine();
        return e && e->guiState.selectedSlot == page_ * kRows + j;
    }
    return true;
}

// Header plus aux strip, without the spacing below. It ignores visibility, so a dragged or hidden
// row still has its full height.
int32_t InstList::rowHeight(int32_t j) const
{
    const InstHeaderBaseSFC* h = header(j);
    if (!h)
        return 0;
    const QV::QGL::SubFormControl* aux = auxStrip(j);
    return h->rect().height() + (aux ? aux->rect().height() : 0);
}

// Places the rows from top to bottom in rack order, inserts the animated gap, then updates the
// content size and scrolling. It depends only on current state and may be called repeatedly, as
// tick does on each animation step.
void InstList::layoutRows()
{
    QV::QGL::showControl(secondLabel_, false);
    if (insertionLine_) {
        // No line is drawn while the gap left by the grabbed row is still closing, since the rows
        // are moving then.
        const bool line = insertionPixel_ >= 0 && closingSlot_ < 0;
        // Three pixels high around the insertion point: pixel 40 covers rows 39 to 41, the bottom
        // edge being exclusive.
        insertionLine_->setRect({1, insertionPixel_ - 1, listWidth_ - 1, insertionPixel_ + 2});
        QV::QGL::showControl(insertionLine_, line);
    }
    for (int32_t j = 0; j < kRows; ++j) {
        if (!header(j))
            continue;
        // A row being dragged is hidden here, and stays so after the drop until tick has opened
        // its gap.
        const bool shown = rowVisible(j) && !draggedRows_[std::size_t(j)];
        QV::QGL::showControl(headers_[std::size_t(j)], shown);
        QV::QGL::showControl(auxStrips_[std::size_t(j)], shown);
    }
    const BEngine* e = engine();
    const std::array<int32_t, kRows> order = slotsInOrder();
    int32_t y = 0;
    int32_t placed = 0;
    int32_t lastWidth = kRowWidth;
    InstHeaderBaseSFC* single = nullptr;
    for (int32_t position = 0; position < kRows; ++position) {
        const int32_t j = order[std::size_t(position)];
        if (j < 0)
            continue;
        // Tested before the visibility check below, because the slot whose gap is closing is
        // itself hidden and would otherwise add no space.
        if (position == openingPosition_ || j == closingSlot_)
            y += gap_;
        InstHeaderBaseSFC* h = header(j);
        if (!h || !h->isVisible())
            continue;
        const int32_t s = page_ * kRows + j;
        int32_t width = h->rect().width();
        int32_t height = h->rect().height();
        // Three cases: a small header takes its width from the instrument's view and keeps its
        // height, a large one states both through preferredSize, and a bank header keeps the size
        // it has.
        if (h->formId() == kSmallHeaderForm) {
            width = e && formManager() ? ZantrelFormManager::instrumentViewWidth(*e, s) : kRowWidth;
        } else if (h->formId() == kLargeHeaderForm) {
            const QV::UIA::Size size = h->preferredSize(false);
            width = size.x;
            height = size.y;
        }
        h->setRect({0, y, width, y + height});
        // The embedded form is resized only when its size differs, which spares it needless
        // resizing during the animation.
        if (QV::QGL::Form* inner = h->embeddedForm(); inner && (inner->width() != width || inner->height() != height))
            inner->setSize(width, height);
        int32_t bottom = y + height;
        if (QV::QGL::SubFormControl* aux = auxStrip(j)) {
            const int32_t ah = aux->rect().height();
            aux->setRect({0, bottom, width, bottom + ah});
            bottom += ah;
        }
        if (singleRow_)
            single = h;
        y = bottom + kRowSpacing;
        lastWidth = width;
        ++placed;
    }
    if (singleRow_) {
        if (single) {
            // Undoes the id scheme: both j and j + kRows give j.
            const int32_t j = single->id() % kRows;
            const int32_t height = rowHeight(j);
            const int32_t width = single->rect().width();
            const int32_t headerHeight = single->rect().height();
            // A single row is pinned to the top left, dropping whatever offset the loop gave it.
            single->setRect({0, 0, width, headerHeight});
            if (QV::QGL::SubFormControl* aux = auxStrip(j))
                aux->setRect({0, headerHeight, width, headerHeight + aux->rect().height()});
            setContentSize(width - 1, height);
        } else {
            setContentSize(0, 0);
        }
    } else {
        const auto* host = dynamic_cast<const QV::QGL::Control*>(container());
        // Extra room is added only when the page has unplaced slots and the rows already overflow
        // the host, so that empty space stays reachable below them.
        if (placed < kRows && host && y > host->rect().height())
            y += kRoomBelow;
        setContentSize(lastWidth - 1, y);
    }
    updateScrollRange();
    // The offset is applied again after the range changed, since the content may have become
    // shorter than where the list was scrolled to.
    scrollTo(scrollOffset());
    updateHeaderPictures();
    invalidate();
}

// Height the rows need, without a gap or the extra room below. In single-row mode it is 0 when the
// selected slot lies on another page.
int32_t InstList::totalHeight() const
{
    if (singleRow_) {
        const BEngine* e = engine();
        const int32_t selected = e ? e->guiState.selectedSlot : -1;
        if (selected < page_ * kRows || selected >= (page_ + 1) * kRows)
            return 0;
        return rowHeight(selected - page_ * kRows);
    }
    int32_t sum = 0;
    for (int32_t j = 0; j < kRows; ++j)
        if (const InstHeaderBaseSFC* h = header(j)) {
            sum += h->rect().height() + kRowSpacing;
            if (const QV::QGL::SubFormControl* aux = auxStrip(j))
                sum += aux->rect().height();
        }
    // The loop adds spacing after each row, so the last one is taken off: rows of 50 and 60 give
    // 110 plus one kRowSpacing.
    return sum > kRowSpacing ? sum - kRowSpacing : sum;
}

// Area of header and strip together in content coordinates; it stays empty for a hidden row, which
// therefore cannot be hit in rowAt.
QV::GP::Rect InstList::rowRect(int32_t j) const
{
    QV::GP::Rect r{0, 0, 0, 0};
    if (const InstHeaderBaseSFC* h = header(j); h && h->isVisible())
        r = joined(r, h->rect());
    if (const QV::QGL::SubFormControl* aux = auxStrip(j); aux && aux->isVisible())
        r = joined(r, aux->rect());
    return r;
}

// The return value says whether the point lies in the view, slotIndex whether a row is there. A
// point in free space gives true with -1, and onMouse relies on telling the two apart.
bool InstList::rowAt(int32_t x, int32_t y, int32_t& slotIndex) const
{
    slotIndex = -1;
    if (x < 0 || y < 0 || x >= width() || y >= height())
        return false;
    int32_t cx = x;
    int32_t cy = y;
    toContent(cx, cy);
    for (int32_t j = 0; j < kRows; ++j) {
        const QV::GP::Rect r = rowRect(j);
        if (cx >= r.left && cx < r.right && cy >= r.top && cy < r.bottom) {
            slotIndex = j;
            break;
        }
    }
    return true;
}

// Finds where a dragged row would go for a content y: before the first row whose middle lies below
// the pointer. With two undragged rows 40 high at positions 0 and 1, y 15 gives position 0 and
// pixel 0, y 30 gives position 1 and pixel 39 + kRowSpacing. The height sum leaves out dragged
// rows, but positions still count them.
int32_t InstList::insertionAt(int32_t y, bool pixel) const
{
    const std::array<int32_t, kRows> order = slotsInOrder();
    int32_t sum = 0;
    int32_t last = -1;
    for (int32_t position = 0; position < kRows; ++position) {
        const int32_t j = order[std::size_t(position)];
        if (j < 0 || !header(j) || draggedRows_[std::size_t(j)])
            continue;
        const int32_t h = rowHeight(j);
        // The line lies in the space between two rows (under the last one
        // after them), where layoutRows puts that space.
        if (y < sum + h / 2)
            return pixel ? std::max(sum - 1, 0) : position;
        sum += h + kRowSpacing;
        last = position;
    }
    if (pixel)
        return std::max(sum - 1, 0);
    // Past the last row the answer is one after its position, which may equal kRows; moveRow
    // accepts that value.
    return last < 0 ? 0 : last + 1;
}

void InstList::moveRow(int32_t slotIndex, int32_t target)
{
    BEngine* e = engine();
    if (!e || slotIndex < 0 || slotIndex >= kRows || target < 0 || target > kRows)
        return;
    e->rack().moveChannelOrderEntry(page_, slotIndex, target);
}

// Banks are skipped. For an instrument the slot's first program supplies both the wallpaper and
// the skin offset, and showHeaderPicture is called even when no picture was found, with -1.
void InstList::updateHeaderPictures()
{
    BEngine* e = engine();
    for (int32_t j = 0; j < kRows; ++j) {
        InstHeaderBaseSFC* h = header(j);
        if (!h || h->isBankForm())
            continue;
        const int32_t s = page_ * kRows + j;
        const BProgram* program = e ? e->rack().program(s * BProgramContainer::kPrograms) : nullptr;
        // The picture a script of the instrument chose (one of its resources
        // need not be the stored wallpaper), else the stored one.
        const BPath* wallpaper = nullptr;
        if (program)
            wallpaper = program->currentWallpaperFile.isEmpty() ? &program->editor.wallpaperFile
                                                                : &program->currentWallpaperFile;
        int32_t picture = -1;
        if (PictureCache* cache = pictureCache(); cache && wallpaper && pictureManager() && !wallpaper->isEmpty())
            picture = cache->acquire(*wallpaper, *pictureManager(), false);
        // The header picture moves up by the performance script's skin offset.
        const ScriptProcessor* view = e && program && program->editor.perfViewScriptIdx >= 0
                                          ? ScriptProcessor::find(*e, s * BProgramContainer::kPrograms,
                                                                  program->editor.perfViewScriptIdx)
                                          : nullptr;
        const int32_t offset = view ? view->skinOffset : 0;
        h->showHeaderPicture(picture, offset);
    }
}

// Ends gap, line and row hiding at once. dragged_ and the capture are left to the caller, and a
// layout must follow for the rows to show again.
void InstList::clearDrag()
{
    gap_ = 0;
    closingSlot_ = -1;
    openingPosition_ = -1;
    insertionPixel_ = -1;
    draggedRows_.fill(false);
}

// Example: scrolled down by 100 the origin lies at y -100, so y 20 in the view becomes 120 in the
// content.
void InstList::toContent(int32_t& x, int32_t& y) const
{
    // The offset runs from 0 down as the list scrolls down: the content's
    // top left lies at the origin, above the view.
    int32_t originX = 0;
    int32_t originY = 0;
    controlOrigin(originX, originY);
    x -= originX;
    y -= originY;
}

// First turns an armed press into a drag, and on later moves scrolls, moves the insertion line and
// carries the image along.
void InstList::onMove(int32_t x, int32_t y)
{
    if (dragged_ == kArmed) {
        // Moving far enough along either axis starts the drag; smaller movement leaves the press a
        // plain click.
        if (std::abs(x - pressX_) < kDragDistance && std::abs(y - pressY_) < kDragDistance)
            return;
        int32_t j = -1;
        // The row is looked up at the press point, not at the pointer, which may already be over a
        // neighbour.
        if (rowCount() < 2 || !rowAt(pressX_, pressY_, j) || j < 0) {
            dragged_ = kIdle;
            releaseCapture();
            return;
        }
        dragged_ = j;
        // The row's place becomes a gap as high as its header, so nothing jumps when the row is
        // hidden; tick then shrinks it to nothing.
        closingSlot_ = j;
        gap_ = header(j)->rect().height();
        animationHeight_ = gap_;
        draggedRows_[std::size_t(j)] = true;
        // The image lies over the row as it was grabbed and keeps the
        // pointer where the press took the row.
        const QV::GP::Rect row = header(j)->rect();
        grabX_ = pressX_;
        grabY_ = pressY_;
        toContent(grabX_, grabY_);
        grabX_ -= row.left;
        grabY_ -= row.top;
        dragImage_->setRect({0, 0, gap_ > 0 ? std::max(row.width(), 1) : 0, gap_});
        dragImage_->setVisible(true);
        layoutRows();
        if (ZantrelFormManager* manager = formManager()) {
            int32_t wx = x - grabX_;
            int32_t wy = y - grabY_;
            toWindow(wx, wy);
            manager->showDragImage(*dragImage_, wx, wy);
        }
        return;
    }
    // From here on dragged_ must be a slot index; idle and armed are values below zero.
    if (dragged_ < 0)
        return;
    // Outside the view the list follows the pointer: up above it, down
    // below it.
    if (y < 0)
        scrollBy(0, -y);
    else if (y > height())
        scrollBy(0, height() - y);
    int32_t cx = x;
    int32_t cy = y;
    toContent(cx, cy);
    const int32_t pixel = insertionAt(cy, true);
    // The insertion point changes only at row middles, so most moves cost no new layout.
    if (pixel != insertionPixel_) {
        insertionPixel_ = pixel;
        layoutRows();
    }
    // Moved only if the manager is still showing this list's image.
    if (ZantrelFormManager* manager = formManager(); manager && manager->dragImage() == dragImage_.get()) {
        int32_t wx = x - grabX_;
        int32_t wy = y - grabY_;
        toWindow(wx, wy);
        manager->moveDragImage(wx, wy);
    }
}

// Runs after the rows had their chance at the event; handled carries their answer in and the
// list's own answer out.
void InstList::onMouse(const QV::UIA::MouseButtonEventData& mouse, bool& handled)
{
    BEngine* e = engine();
    ZantrelFormManager* manager = formManager();
    const bool left = mouse.button == QV::UIA::MouseButton::Left;
    int32_t row = -1;
    const bool inside = rowAt(mouse.x, mouse.y, row);
    const bool onBar = mouse.x >= width() - scrollbarThickness();
    if (left && (mouse.action == QV::UIA::kMousePress || mouse.action == QV::UIA::kMouseDoubleClick)) {
        // Arms a drag only for a press no row took, in a list with more than one row on show and
        // outside the view of several instruments.
        if (!handled && !singleRow_ && dragged_ == kIdle && !(manager && manager->showsSeveralInstruments())) {
            pressX_ = mouse.x;
            pressY_ = mouse.y;
            dragged_ = kArmed;
            // The release ends the drag wherever the pointer is then.
            if (insertionLine_)
                setCapture(insertionLine_);
        }
        if (e && !onBar) {
            const int32_t framed = e->guiState.selectedSlot;
            // A press anywhere but on the selected row clears the selection, provided that row is
            // on this page. Free space counts too, since row is -1 there. A press on the scrollbar
            // leaves the selection alone.
            if (framed >= page_ * kRows && framed < (page_ + 1) * kRows && framed - page_ * kRows != row) {
                if (InstHeaderBaseSFC* h = header(framed - page_ * kRows))
                    if (InstHeaderBase* panel = h->panel())
                        panel->setFrameVisible(false);
                e->guiState.selectedSlot = -1;
            }
        }
        if (mouse.action == QV::UIA::kMouseDoubleClick && (!inside || row < 0) && !onBar && e) {
            // The same double click has just armed a drag, so that is undone before the new
            // instrument is made.
            dragged_ = kIdle;
            releaseCapture();
            if (e->newInstrument() >= 0) {
                const ChangeRecord rack{-1, 0};
                if (owner_)
                    owner_->queueChange(&rack, true);
            }
            handled = true;
        }
        return;
    }
    if (left && mouse.action == QV::UIA::kMouseRelease) {
        if (dragged_ >= 0) {
            // The drop counts only once the gap of the grabbed row has closed. A release before
            // that falls to the else branch, which puts the row back without a move.
            if (closingSlot_ < 0) {
                int32_t cx = mouse.x;
                int32_t cy = mouse.y;
                toContent(cx, cy);
                const int32_t target = insertionAt(cy, false);
                // Measured before the move; it is the height the opening gap grows to.
                const int32_t height = header(dragged_) ? header(dragged_)->rect().height() : 0;
                moveRow(dragged_, target);
                // Setting the position with gap_ at 0 starts the opening animation in tick.
                // draggedRows_ stays set, so the row appears only when there is room for it.
                openingPosition_ = target;
                animationHeight_ = height;
                gap_ = 0;
                insertionPixel_ = -1;
                layoutRows();
            } else {
                clearDrag();
                layoutRows();
            }
            if (manager && manager->dragImage() == dragImage_.get())
                manager->dropDragImage();
            handled = true;
        }
        // Also reached for a press that was armed but never became a drag, as it holds the capture
        // too.
        if (dragged_ != kIdle)
            releaseCapture();
        dragged_ = kIdle;
        return;
    }
    if (mouse.button == QV::UIA::MouseButton::Right && mouse.action == QV::UIA::kMouseRelease && !handled && manager) {
        manager->quickloadVisible = !manager->quickloadVisible;
        manager->requestRelayout(true);
        handled = true;
    }
}

// Periodic work: fetches changed wallpapers, answers scroll requests, advances smooth scrolling
// and runs one step of the drag animation.
void InstList::tick()
{
    // A script that set its instrument's wallpaper raised the mark: the
    // headers take the new picture.
    if (BEngine* e = engine()) {
        bool changed = false;
        for (int32_t j = 0; j < kRows; ++j)
            if (BProgram* program = header(j) ? e->rack().program((page_ * kRows + j) * BProgramContainer::kPrograms)
                                              : nullptr)
                changed = program->wallpaperChanged.exchange(false, std::memory_order_acq_rel) || changed;
        if (changed)
            updateHeaderPictures();
        // The list of the selected slot's page takes the request; a request
        // with no slot selected is dropped.
        const int32_t selected = e->guiState.selectedSlot;
        if (selected < 0)
            e->guiState.scrollToSelected.store(false);
        else if (selected / kRows == page_ && e->guiState.scrollToSelected.exchange(false))
            scrollRowIntoView(selected % kRows);
    }
    scrollStep();
    if (openingPosition_ >= 0) {
        closingSlot_ = -1;
        // Position kRows, a drop after the last row, has no header to look up, so the animation
        // ends on its first tick.
        const bool hasHeader = openingPosition_ < kRows && header(openingPosition_);
        if (hasHeader && gap_ < animationHeight_) {
            gap_ += std::max(1, animationHeight_ / 6);
            layoutRows();
        }
        if (!hasHeader || gap_ >= animationHeight_) {
            openingPosition_ = -1;
            gap_ = 0;
            draggedRows_.fill(false);
            layoutRows();
        }
    } else if (closingSlot_ >= 0) {
        // A sixth of the height per tick, at least 1 so that low rows finish too. A height of 60
        // closes in six ticks; 50 has step 8 and needs seven, the last one cut off at 0.
        gap_ -= std::max(1, animationHeight_ / 6);
        if (gap_ <= 0) {
            gap_ = 0;
            closingSlot_ = -1;
        }
        layoutRows();
    }
}

// Only sets up the scroll; scrollStep carries it out over the next ticks. A row already fully in
// view starts nothing.
void InstList::scrollRowIntoView(int32_t j)
{
    if (singleRow_ || !header(j))
        return;
    const QV::GP::Rect row = rowRect(j);
    const int32_t top = -scrollOffset().y;
    const int32_t view = clientRect().bottom - clientRect().top;
    if (row.top >= top && row.bottom <= top + view)
        return;
    // Below the view the row comes up to its bottom edge; above it, or
    // taller than the view, its top goes to the view's top.
    const int32_t target = row.top < top || row.bottom - row.top > view ? -row.top : view - row.bottom;
    scrollFrom_ = scrollOffset().y;
    // Kept between the lowest offset and 0, so the animation does not aim beyond the ends of the
    // content.
    scrollTarget_ = std::clamp(target, lowestOffset().y, 0);
    scrollStartUs_ = currentClock().nowMicros();
}

// Moves evenly by elapsed time, not by tick count: from -100 to -180, half of kScrollMicros gives
// -140. A negative start time means no scroll is running, and the horizontal offset is left as it
// is.
void InstList::scrollStep()
{
    if (scrollStartUs_ < 0)
        return;
    const int64_t elapsed = std::max<int64_t>(0, currentClock().nowMicros() - scrollStartUs_);
    int32_t y = scrollTarget_;
    // The product is formed in 64 bits, as distance times microseconds can exceed 32.
    if (elapsed < kScrollMicros)
        y = scrollFrom_ + int32_t(int64_t(scrollTarget_ - scrollFrom_) * elapsed / kScrollMicros);
    else
        scrollStartUs_ = -1;
    scrollTo({scrollOffset().x, y});
}

// Sorts events by who must see them first: ticks go to the list and on to its visible rows, keys
// to the base class and then a selected bank, mouse events to the drag logic or the rows.
bool InstList::handleEvent(int32_t code, intptr_t data)
{
    // A disabled list reports each event as handled without acting on it, ticks included, so its
    // animations stand still as well.
    if (!enabled_)
        return true;
    if (code == QV::QGL::kTimerTickEvent) {
        tick();
        // The rows sit in sub-forms, which pass no ticks on: their meters,
        // loading bars and performance views tick on this one.
        for (InstHeaderBaseSFC* row : headers_)
            if (row && row->isVisible())
                if (QV::QGL::Form* inner = row->embeddedForm())
                    inner->handleEvent(code, data);
        return ScrollableForm::handleEvent(code, data);
    }
    // The rows sit in sub-forms, which never hold the keyboard: the bank
    // container the user last clicked takes the keys itself (Delete and
    // Backspace remove its current program).
    if (code == QV::UIA::kKeyDownEvent && data) {
        if (ScrollableForm::handleEvent(code, data))
            return true;
        for (InstHeaderBaseSFC* row : headers_)
            if (row && row->isVisible())
                if (auto* bank = dynamic_cast<InstContainer*>(row->embeddedForm()); bank && bank->isSelected())
                    return bank->handleEvent(code, data);
        return false;
    }
    if (code == QV::UIA::kMouseWheelEvent && data) {
        const auto& wheel = *reinterpret_cast<const QV::UIA::WheelEventData*>(data);
        int32_t j = -1;
        BEngine* e = engine();
        if (rowAt(wheel.x, wheel.y, j) && j >= 0 && e) {
            const BProgramContainer* c = e->rack().slot(page_ * kRows + j);
            if (c && c->kind() == BProgramContainer::kBank)
                return ScrollableForm::handleEvent(code, data);
        }
        return ScrollableForm::handleEvent(code, data);
    }
    if ((code == QV::UIA::kMouseMoveEvent || code == QV::UIA::kMouseDragMoveEvent) && data) {
        const auto& move = *reinterpret_cast<const QV::UIA::MouseEventData*>(data);
        onMove(move.x, move.y);
        // Checked after onMove, which may just have started the drag; while one runs, the rows get
        // no moves.
        if (dragged_ >= 0)
            return true;
        return ScrollableForm::handleEvent(code, data);
    }
    if (code == QV::UIA::kMouseButtonEvent && data) {
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        // A release ends a drag wherever it lies: the rows do not see it.
        bool handled = mouse.action == QV::UIA::kMouseRelease && dragged_ >= 0
                           ? false
                           : ScrollableForm::handleEvent(code, data);
        // handled goes in by reference, so the value returned includes what the list itself did
        // with the click.
        onMouse(mouse, handled);
        return handled;
    }
    return ScrollableForm::handleEvent(code, data);
}

QV::QGL::Control* InstListSubFormControl::create() { return new (std::nothrow) InstListSubFormControl; }

// The state is passed on to the embedded list as well, if there is one.
void InstListSubFormControl::setEnabled(bool enabled)
{
    SubFormControl::setEnabled(enabled);
    if (InstList* hosted = list())
        hosted->setListEnabled(enabled);
}

// Null when nothing is embedded or the embedded form is of another type, so callers must test it.
InstList* InstListSubFormControl::list() const noexcept { return dynamic_cast<InstList*>(embeddedForm()); }
