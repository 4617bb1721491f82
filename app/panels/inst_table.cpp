/*
 * Shows a bank's programs as a scrolling grid of label cells and turns mouse, menu and drop events
 * over them into program switches, moves, deletions and loads. header_ supplies the engine and the
 * slot; without it events go straight to the base form. handleEvent converts pointer positions to
 * content coordinates, hitCell picks the cell, and press, move, release or the drop methods act on
 * it. pressed_, dragSource_, hovered_ and dropTarget_ carry a gesture from one event to the next,
 * with -1 for none. open has to run first, since it fills the cell pointers the other methods
 * read.
 */
#include "app/panels/inst_table.h"

#include "app/form_manager.h"
#include "app/panels/inst_header.h"

#include "engine/base/message_box.h"
#include "engine/edit/group_editor_edits.h"
#include "engine/files/file_kinds.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/patchio/patch_loading.h"

#include "ui/controls/drawn_popup_menu.h"
#include "ui/quickload/browser_list_drop_data.h"
#include "ui/toolkit/form_manager.h"
#include "ui/toolkit/frame.h"
#include "ui/window/drag_drop.h"
#include "ui/window/window_events.h"
#include "varave/gp/message_box.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

namespace {

constexpr int32_t kTablePrograms = BProgramContainer::kPrograms;
// Upper bound, in pixels, for the content height and for the bottom of the column lines.
constexpr int32_t kContentLimit = 10000;

// Matches by extension alone, the file itself is not opened. A null group handle matches nothing.
bool inFileGroup(const QV::GP::FileName& name, const QV::GP::FileTypeGroupHandle& group)
{
    return !group.isNull() &&
           QV::GP::FileTypeGroup::contains(QV::GP::findFileTypeByExtension(name.extensionWithoutDot()), group);
}

// Raises the form manager's busy count for one drop, lowered on every path.
class BusyDrop {
public:
    // The manager may be null, in which case neither end counts anything.
    explicit BusyDrop(ZantrelFormManager* manager) : manager_(manager)
    {
        if (manager_)
            ++manager_->activityCount;
    }
    ~BusyDrop()
    {
        if (manager_)
            --manager_->activityCount;
    }
    // A copy would lower the count a second time for a single raise.
    BusyDrop(const BusyDrop&) = delete;
    BusyDrop& operator=(const BusyDrop&) = delete;

private:
    ZantrelFormManager* manager_;
};


} // namespace

// Both factories give null when the allocation fails, because of the nothrow new.
QV::QGL::Form* InstTableSubForm::create() { return new (std::nothrow) InstTableSubForm; }
QV::QGL::Control* InstTableSubFormControl::create() { return new (std::nothrow) InstTableSubFormControl; }

BEngine* InstTableSubForm::engine() const { return header_ ? header_->engine() : nullptr; }

// Program addresses run through the slots in blocks of kTablePrograms, so address 2 *
// kTablePrograms + 5 gives slot 2. The reverse, slot * kTablePrograms + cell, is used wherever a
// cell is turned into an address.
int32_t InstTableSubForm::slot() const { return header_ ? header_->instrumentAddress() / kTablePrograms : -1; }

// Null for an index out of range and also for a cell whose control was not found at open, so
// callers test the result.
QV::QGL::LabelControl* InstTableSubForm::cell(int32_t i) const
{
    return i >= 0 && i < kCells ? cells_[std::size_t(i)] : nullptr;
}

// The index within the bank, not an address. It is -1 without an engine, without a container in
// the slot, or when the container is not a bank, and then no cell matches as current.
int32_t InstTableSubForm::currentProgram() const
{
    BEngine* e = engine();
    const BProgramContainer* container = e && slot() >= 0 ? e->rack().slot(slot()) : nullptr;
    return container && container->kind() == BProgramContainer::kBank ? int32_t(container->curProgramChangeNum) : -1;
}

void InstTableSubForm::open()
{
    if (isOpen())
        return;
    ScrollableForm::open();
    setVerticalThumbMode(3);
    setVerticalThumbPicture(1144);
    setVerticalTrackMode(3);
    setVerticalTrackPicture(981);
    setScrollbarThickness(14);
    setScrollbarButtonStyle(0);
    setVerticalScrollbarPolicy(kAlways);
    setScrollbarTrackInsets(0, 0, 0, 0);
    // The controls are looked up once the base form is open and kept as raw pointers. A missing or
    // differently typed one becomes null, which layout and painting skip.
    for (int32_t i = 0; i < kCells; ++i)
        cells_[std::size_t(i)] = dynamic_cast<QV::QGL::LabelControl*>(findControl(kCellIds[i]));
    for (std::size_t i = 0; i < rowLines_.size(); ++i)
        rowLines_[i] = findControl(kRowLineIds[i]);
    for (std::size_t i = 0; i < columnLines_.size(); ++i)
        columnLines_[i] = findControl(kColumnLineIds[i]);
    // The label that follows the pointer while a program is dragged. It sits hidden on the last
    // layer until move shows it.
    auto drag = std::make_unique<QV::QGL::LabelControl>();
    drag->setId(-2);
    drag->setFont(kPlainFont);
    drag->setBackgroundMode(3);
    drag->setPicture(kDragPicture);
    drag->setVisible(false);
    drag->setLayer(QV::QGL::Control::kLayerCount - 1);
    // The raw pointer has to be taken before addControl, as the move hands ownership to the form.
    dragLabel_ = drag.get();
    addControl(std::move(drag));
    // Needs the cell and line pointers found above.
    layoutCells();
}

// Stacks the rows from the top: each row is as high as its tallest cell, and its line, if there is
// one, follows directly below. With cells 20 high and a line of 1, the second row starts at 21 and
// the third at 42. Cell sizes are kept, their positions are not.
void InstTableSubForm::layoutCells()
{
    // The form takes its host's size; the view follows it.
    if (auto* host = dynamic_cast<QV::QGL::SubFormControl*>(container()))
        setSize(host->rect().width(), host->rect().height());
    else
        setSize(width(), height());
    int32_t top = 0;
    for (int32_t row = 0; row < kCells / kColumns; ++row) {
        int32_t height = 0;
        for (int32_t column = 0; column < kColumns; ++column) {
            QV::QGL::LabelControl* c = cell(row * kColumns + column);
            if (!c)
                continue;
            const QV::GP::Rect r = c->rect();
            c->setRect({kCellLefts[column], top, kCellLefts[column] + r.width(), top + r.height()});
            height = std::max(height, r.height());
        }
        top += height;
        if (QV::QGL::Control* line = rowLines_[std::size_t(row)]) {
            const QV::GP::Rect r = line->rect();
            line->setRect({r.left, top, r.right, top + r.height()});
            top += r.height();
        }
    }
    // The column lines can be sized after the rows alone, as top now holds the full height of the
    // table.
    for (QV::QGL::Control* line : columnLines_)
        if (line) {
            const QV::GP::Rect r = line->rect();
            line->setRect({r.left, 0, r.right, std::min(top + 2, kContentLimit)});
        }
    // The width is the left edge of the last column plus 144 for that column.
    setContentSize(kCellLefts[kColumns - 1] + 144, std::min(top, kContentLimit));
}

// Writes number and program name into each cell. Numbers shown start at 1 while indices start at
// 0, so cell 0 holding "Pad" reads "001 - Pad"; a cell without a program keeps just "001 - ".
void InstTableSubForm::refreshCells()
{
    BEngine* e = engine();
    const int32_t s = slot();
    for (int32_t i = 0; i < kCells; ++i) {
        QV::QGL::LabelControl* c = cell(i);
        if (!c)
            continue;
        char number[16];
        std::snprintf(number, sizeof number, "%03d - ", i + 1);
        std::string text = number;
        if (const BProgram* p = e && s >= 0 ? e->rack().program(s * kTablePrograms + i) : nullptr)
            text += p->name.text() ? p->name.text() : "";
        // Setting the text just on a difference spares the unchanged cells.
        if (c->text() != text)
            c->setTextString(text);
    }
    updateCellLooks();
}

// Picks one look per cell by precedence: drop target, then hovered, then current, then plain. The
// current cell under the pointer keeps a picture of its own but has the plain font, and as a drop
// target it looks like any other target.
void InstTableSubForm::updateCellLooks()
{
    const int32_t current = currentProgram();
    for (int32_t i = 0; i < kCells; ++i) {
        QV::QGL::LabelControl* c = cell(i);
        if (!c)
            continue;
        int32_t picture = kPlainPicture;
        int32_t font = kPlainFont;
        if (i == dropTarget_)
            picture = kHoverPicture;
        else if (i == hovered_)
            picture = i == current ? kCurrentHoverPicture : kHoverPicture;
        else if (i == current) {
            picture = kCurrentPicture;
            font = kCurrentFont;
        }
        if (c->pictureId() != picture)
            c->setPicture(picture);
        c->setFont(font);
        // The two pictures of the current cell take dark text, the other ones light text.
        c->setTextColour(picture == kCurrentPicture || picture == kCurrentHoverPicture ? 0xFF1E1E1Eu : 0xFFD8D4C8u);
    }
}

// Takes content coordinates. Each cell reaches kHitMargin beyond its edges, so that narrow gaps
// between cells still hit; where two enlarged cells overlap, the lower index wins. Gives -1 when
// no cell is hit.
int32_t InstTableSubForm::hitCell(int32_t x, int32_t y) const
{
    for (int32_t i = 0; i < kCells; ++i) {
        const QV::QGL::LabelControl* c = cell(i);
        if (!c)
            continue;
        const QV::GP::Rect r = c->rect();
        if (x >= r.left - kHitMargin && x < r.right + kHitMargin && y >= r.top - kHitMargin &&
            y < r.bottom + kHitMargin)
            return i;
    }
    return -1;
}

// Reports a change to the header, with a program address or -1 as doubleClick passes it.
void InstTableSubForm::queueNotice(int32_t address)
{
    if (!header_)
        return;
    const ChangeRecord record{address, 0};
    header_->queueChange(&record, true);
}

// Remembers the cell and the point, from which move later decides whether a drag begins. Nothing
// in the bank changes before the release.
bool InstTableSubForm::press(int32_t x, int32_t y)
{
    pressed_ = hitCell(x, y);
    pressX_ = x;
    pressY_ = y;
    if (header_)
        header_->setSelected(true);
    return pressed_ >= 0;
}

bool InstTableSubForm::move(int32_t x, int32_t y)
{
    // A drag begins once the pointer is more than kDragThreshold away from the press point on
    // either axis; smaller movements leave the press a click.
    if (pressed_ >= 0 && (std::abs(x - pressX_) > kDragThreshold || std::abs(y - pressY_) > kDragThreshold)) {
        QV::QGL::LabelControl* source = cell(pressed_);
        if (source && dragLabel_) {
            const QV::GP::Rect r = source->rect();
            // Where inside the cell it was grabbed, so that the label does not jump to the
            // pointer. A press at x 37 in a cell starting at 30 gives 7; with the pointer at 60
            // the label's left edge is then 53.
            grabX_ = pressX_ - r.left;
            grabY_ = pressY_ - r.top;
            dragLabel_->setRect(r);
            dragLabel_->setTextString(source->text());
            dragLabel_->setVisible(true);
        }
        beginDragTracking();
        dragSource_ = pressed_;
        // Clearing the press here makes click and drag exclusive: release cannot also select the
        // cell it is dropped on.
        pressed_ = -1;
    }
    if (dragSource_ >= 0 && dragLabel_) {
        const QV::GP::Rect r = dragLabel_->rect();
        dragLabel_->setRect({x - grabX_, y - grabY_, x - grabX_ + r.width(), y - grabY_ + r.height()});
        // The content rows in view; a drag above or below them brings the
        // rows it points at into view.
        const int32_t top = -scrollOffset().y;
        // The scroll offset is zero or negative, hence the sign above. With rows 100 to 300 in
        // view, a pointer at 80 scrolls by +20 and one at 310 by -10.
        const int32_t bottom = top + clientRect().height();
        if (y < top)
            scrollBy(0, top - y);
        else if (y > bottom)
            scrollBy(0, bottom - y);
    }
    const int32_t hovered = hitCell(x, y);
    // False when the hovered cell stays the same, even during a drag; handleEvent then passes the
    // event on to the base form.
    if (hovered == hovered_)
        return false;
    hovered_ = hovered;
    updateCellLooks();
    return true;
}

// Ends the gesture, either as a click, which makes the cell the bank's current program, or as a
// drag, which moves the dragged program to the cell hit. A click on the current program and a drop
// on the source cell change nothing.
bool InstTableSubForm::release(int32_t x, int32_t y)
{
    const int32_t hit = hitCell(x, y);
    const bool wasDragging = dragSource_ >= 0;
    if (wasDragging) {
        endDragTracking();
        if (dragLabel_)
            dragLabel_->setVisible(false);
        invalidate();
    }
    BEngine* e = engine();
    const int32_t s = slot();
    bool changed = false;
    if (e && s >= 0) {
        // The release has to hit the pressed cell, so sliding to a neighbour within the drag
        // threshold selects neither.
        if (pressed_ >= 0 && hit == pressed_ && hit != currentProgram())
            changed = e->setBankCurrentProgram(s, hit);
        if (wasDragging && hit >= 0 && hit != dragSource_) {
            moveProgramInBank(*e, s, dragSource_, hit);
            // The bank no longer matches its file: removing or quitting asks.
            e->setInstrumentChanged(s, false, true);
            changed = true;
        }
    }
    if (changed)
        queueNotice(s * kTablePrograms);
    // Reset on every release, as a leftover source would make the next move continue the drag.
    pressed_ = -1;
    dragSource_ = -1;
    return hit >= 0;
}

// Makes the program of the cell the engine's current instrument. A cell without a program still
// takes the event, but nothing else happens.
bool InstTableSubForm::doubleClick(int32_t x, int32_t y)
{
    const int32_t hit = hitCell(x, y);
    BEngine* e = engine();
    if (hit < 0 || !e || slot() < 0)
        return false;
    const int32_t address = slot() * kTablePrograms + hit;
    if (!e->rack().program(address))
        return true;
    e->setCurrentInstrument(address);
    // header_ needs no test of its own here: engine() gives null without it, and that case has
    // returned above.
    if (ZantrelFormManager* manager = header_->formManager())
        manager->relayout(false);
    queueNotice(-1);
    return true;
}

// The deletion is left to the header, which gets it as an event of its program table with the cell
// index as data. The range test also drops the -1 of a menu opened beside the cells.
void InstTableSubForm::deleteCellProgram(int32_t c)
{
    if (header_ && c >= 0 && c < kCells)
        header_->onControlEvent(InstHeaderBase::kProgramTable, InstHeaderBase::kCellDeleteEvent, c);
}

// Address for the next dropped file. The first goes to the cell dropped on even if that is
// occupied; later ones take the next empty address after the previous target, up to the end of the
// slot. Three files dropped on cell 4 with cell 5 occupied go to 4, 6 and 7. Gives -1 when no
// empty address is left, and that file is then left out.
int32_t InstTableSubForm::nextTarget(int32_t first) const
{
    if (targets_.empty())
        return first;
    BEngine* e = engine();
    const int32_t end = (slot() + 1) * kTablePrograms;
    for (int32_t t = targets_.back() + 1; t < end; ++t)
        if (t != sampleTarget_ && !(e && e->rack().program(t)) &&
            std::find(targets_.begin(), targets_.end(), t) == targets_.end())
            return t;
    return -1;
}

// Works in two passes: first the items are given targets, then they are loaded. With probeOnly the
// first usable item answers true before anything is loaded, which is what a drag hovering over the
// table needs.
bool InstTableSubForm::dropItems(const std::vector<DropItem>& items, bool probeOnly)
{
    BEngine* e = engine();
    if (!e || slot() < 0 || dropTarget_ < 0 || dropTarget_ >= kCells)
        return false;
    BusyDrop busy(header_->formManager());
    const int32_t first = slot() * kTablePrograms + dropTarget_;
    // These lists are members because nextTarget reads them while they are being filled. They
    // start empty for each drop and are emptied again at the end.
    targets_.clear();
    instruments_.clear();
    samples_.clear();
    sampleTarget_ = -1;
    for (const DropItem& item : items) {
        if (item.instrument) {
            if (probeOnly)
                return true;
            const int32_t target = nextTarget(first);
            if (target >= 0) {
                // Pushed before the next item is looked at, as nextTarget continues from the last
                // entry. targets_ and instruments_ stay parallel, so index i pairs a file with its
                // address.
                targets_.push_back(target);
                instruments_.push_back(item.path);
            }
        } else if (item.sample) {
            if (probeOnly)
                return true;
            // All samples of a drop share one target and become one program, so the address is
            // chosen with the first sample alone.
            if (sampleTarget_ < 0) {
                sampleTarget_ = targets_.empty() ? first : nextTarget(first);
                if (sampleTarget_ < 0)
                    continue;
            }
            samples_.push_back(item.path);
            // A sample inside a container stands alone.
            if (samples_.size() == 1 && item.inContainer)
                break;
        }
    }
    if (probeOnly)
        return false;
    bool done = false;
    lastTargets_.clear();
    // Instruments are loaded one by one in this branch, which runs when the drop brought no
    // samples.
    if (samples_.empty()) {
        for (std::size_t i = 0; i < instruments_.size(); ++i) {
            // The loader says nothing of a file it cannot open or read:
            // without a word the cell would seem to ignore the drop.
            const int32_t result = LoadPatchFileInteractive(*e, targets_[i], false, instruments_[i], true);
            if (const std::string failure = loadFailureText(result, instruments_[i]); !failure.empty())
                BMessageBox().show(BString(failure.c_str()), QV::GP::MessageBoxIcon::error,
                                   QV::GP::MessageBoxButtons::ok, 0);
            // Unlike targets_, this list outlives the call and holds the addresses handled by the
            // last drop that was carried out.
            lastTargets_.push_back(targets_[i]);
            done = true;
        }
    } else if (sampleTarget_ >= 0) {
        // Files none of which can be read leave no empty program.
        if (e->buildInstrumentFromReadableSamples(sampleTarget_, samples_) < 0)
            BMessageBox().show(BString(couldNotLoadText(samples_.front()).c_str()), QV::GP::MessageBoxIcon::error,
                               QV::GP::MessageBoxButtons::ok, 0);
        lastTargets_.push_back(sampleTarget_);
        done = true;
    }
    targets_.clear();
    instruments_.clear();
    samples_.clear();
    sampleTarget_ = -1;
    if (done) {
        // Programs loaded into the bank are as their files are, but the bank
        // is not as its own file: removing or quitting asks before the loss.
        e->setInstrumentChanged(slot(), false, true);
        queueNotice(first);
    }
    return done;
}

// Turns either kind of drag into DropItems: a file list, judged by extension, or the browser's own
// payload, judged by its file kind. The payload is looked for when the drag has no file list.
// Entries that are neither instrument nor sample are left out, so a drag without usable entries is
// refused.
bool InstTableSubForm::acceptDrop(QV::UIA::DragDropData& drag, bool probeOnly)
{
    std::vector<DropItem> items;
    QV::UIA::FileListClipBoardFormat files;
    if (drag.getData(files)) {
        for (const QV::GP::FileName& name : files.files()) {
            DropItem item;
            item.path = BPath::fromFileName(name);
            item.instrument = inFileGroup(name, gInstrumentGroup);
            // An extension in both groups counts as an instrument.
            item.sample = !item.instrument && inFileGroup(name, gAudioFileGroup);
            if (item.instrument || item.sample)
                items.push_back(std::move(item));
        }
    } else if (const BrowserListDropData* payload = BrowserListDropData::find(drag)) {
        for (const BrowserDragPath* dragged : payload->paths()) {
            if (!dragged)
                continue;
            DropItem item;
            item.path = dragged->path;
            item.instrument = dragged->fileKind >= 17 && dragged->fileKind <= 45;
            item.sample = dragged->fileKind >= 2 && dragged->fileKind <= 8;
            item.inContainer = dragged->path.kind() == 4;
            if (item.instrument || item.sample)
                items.push_back(std::move(item));
        }
    }
    return dropItems(items, probeOnly);
}

bool InstTableSubForm::onControlEvent(int32_t controlId, int32_t code, intptr_t)
{
    if (controlId != kCellMenuId || code != QV::QGL::kValueChangedEvent)
        return false;
    const auto* menu = dynamic_cast<const PopupMenuWrapper*>(findControl(kCellMenuId));
    // 0 is the id given to the Delete item when the menu is filled, and menuCell_ is the cell it
    // was opened on.
    if (menu && menu->selectedIndex() >= 0 && menu->selectedId() == 0)
        deleteCellProgram(menuCell_);
    return true;
}

// Subtracts the content's origin from a point in the form. With the origin at (0, -40), the form
// point (5, 10) becomes (5, 50), which can be compared with the cell rectangles.
void InstTableSubForm::contentPoint(int32_t formX, int32_t formY, int32_t& x, int32_t& y) const
{
    int32_t originX = 0;
    int32_t originY = 0;
    controlOrigin(originX, originY);
    x = formX - originX;
    y = formY - originY;
}

bool InstTableSubForm::handleEvent(int32_t code, intptr_t data)
{
    if (!isOpen() || !header_)
        return ScrollableForm::handleEvent(code, data);
    // The pointer has left the table: no cell lies under it any more.
    if (code == QV::UIA::kMouseLeaveEvent && hovered_ >= 0) {
        hovered_ = -1;
        updateCellLooks();
    }
    if (code == QV::UIA::kDragOverEvent || code == QV::UIA::kDropEvent) {
        auto& drag = *reinterpret_cast<QV::UIA::DragDropData*>(data);
        // Drag positions are relative to the window. The mapped corner of the form is subtracted
        // first, giving the form point contentPoint expects.
        const QV::GP::Rect origin = toWindow(QV::GP::Rect{0, 0, 1, 1});
        int32_t x = 0;
        int32_t y = 0;
        contentPoint(drag.x - origin.left, drag.y - origin.top, x, y);
        const int32_t target = hitCell(x, y);
        // The highlight follows the drag, and dropItems reads dropTarget_ to find the first
        // address, so it has to be set before acceptDrop.
        if (target != dropTarget_) {
            dropTarget_ = target;
            updateCellLooks();
        }
        // A drop that runs while another is being performed (a prompt of
        // the first pumping events) is not this table's.
        if (code == QV::UIA::kDropEvent && dropping_)
            return false;
        bool accepted = false;
        if (target >= 0) {
            if (code == QV::UIA::kDropEvent) {
                // Raised around the load because message boxes shown by it can pump events and
                // bring another drop in here.
                dropping_ = true;
                accepted = acceptDrop(drag, false);
                dropping_ = false;
            } else {
                accepted = acceptDrop(drag, true);
            }
        }
        if (accepted && code == QV::UIA::kDragOverEvent)
            drag.acceptDrop(nullptr, platform::window::DROPEFFECT_COPY | platform::window::DROPEFFECT_MOVE);
        if (code == QV::UIA::kDropEvent) {
            // The drop is over, so its highlight goes whether or not anything was accepted.
            dropTarget_ = -1;
            updateCellLooks();
        }
        // Outside every cell the drag is the container's.
        return accepted || (target < 0 && ScrollableForm::handleEvent(code, data));
    }
    if (code == QV::UIA::kMouseButtonEvent && data) {
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        const QV::GP::Rect view = clientRect();
        // Presses outside the client area, such as those on the scroll bar, are left to the base
        // form.
        if (mouse.x >= view.left && mouse.x < view.right && mouse.y >= view.top && mouse.y < view.bottom) {
            int32_t x = 0;
            int32_t y = 0;
            contentPoint(mouse.x, mouse.y, x, y);
            if (mouse.button == 2 && mouse.action == QV::UIA::kMousePress) {
                const int32_t hit = hitCell(x, y);
                auto* menu = dynamic_cast<PopupMenuWrapper*>(findControl(kCellMenuId));
                // The menu is made on the first right press and reused afterwards. The form owns
                // it, and the listener call routes its choice to onControlEvent.
                if (!menu) {
                    auto made = std::make_unique<PopupMenuWrapper>();
                    made->setId(kCellMenuId);
                    menu = made.get();
                    addControl(std::move(made));
                    menu->addListener(this);
                }
                // Stored for the later menu event, by which time the pointer may be elsewhere. It
                // is -1 when the press hit no cell.
                menuCell_ = hit;
                menu->removeAllItems();
                menu->addItem("  Delete  ", nullptr, 0);
                const QV::GP::Rect at = toWindow(QV::GP::Rect{mouse.x, mouse.y, mouse.x + 1, mouse.y + 1});
                if (ZantrelFormManager* manager = header_->formManager())
                    menu->showAt({at.left, at.top}, manager->hostingFrame());
                return true;
            }
            if (mouse.button == 1) {
                // A press or double click that hits no cell goes on to the base form.
                if (mouse.action == QV::UIA::kMousePress)
                    return press(x, y) || ScrollableForm::handleEvent(code, data);
                if (mouse.action == QV::UIA::kMouseRelease) {
                    release(x, y);
                    return true;
                }
                if (mouse.action == QV::UIA::kMouseDoubleClick)
                    return doubleClick(x, y) || ScrollableForm::handleEvent(code, data);
            }
        }
    }
    if ((code == QV::UIA::kMouseMoveEvent || code == QV::UIA::kMouseDragMoveEvent) && data) {
        int32_t x = 0;
        int32_t y = 0;
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseEventData*>(data);
        contentPoint(mouse.x, mouse.y, x, y);
        if (move(x, y))
            return true;
    }
    return ScrollableForm::handleEvent(code, data);
}
