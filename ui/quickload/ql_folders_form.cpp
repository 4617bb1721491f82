/*
 * Shows a quick-load tree as folder columns side by side, where selecting a folder in one column
 * shows its children in the next. Column notices arrive in onControlEvent and window events in
 * handleEvent; both lead to openItem, showFolder and closeColumnsAfter, which measure and lay out
 * the pane again. A timer tick drives the glide, the hover countdown, the empty hint and the wait
 * for a folder being populated. open() has to run before setTree(), because it finds the template
 * that columns are copied from. The tree is not owned: the form listens to it until setTree,
 * treeDestroyed or the destructor lets go.
 */
#include "ui/quickload/ql_folders_form.h"

#include "ui/controls/timer_tick_relay.h"

#include "ui/quickload/ql_folder_list.h"

#include "app/browser_names.h"
#include "app/shell_helpers.h"
#include "ui/toolkit/dispatch_scope.h"
#include "ui/toolkit/label_control.h"

#include "ui/window/drag_drop.h"
#include "ui/window/key_codes.h"
#include "ui/window/window_events.h"

#include "varave/gp/library.h"
#include "varave/gp/registry_key.h"
#include "varave/gp/storage.h"

#include <algorithm>
#include <new>

namespace QL {

using QV::QGL::LabelControl;
using QV::UIA::KeyCode;

namespace {

LabelControl* labelOf(QV::QGL::Control* control)
{
    return dynamic_cast<LabelControl*>(control);
}

} // namespace

QV::QGL::Form* QLFoldersForm::create()
{
    // Gives null instead of throwing when the form's memory cannot be allocated.
    return new (std::nothrow) QLFoldersForm;
}

QLFoldersForm::QLFoldersForm()
{
    templateResource_.memoryStorage().open(QV::GP::kModeReadWrite, 256, 2.0f);
}

QLFoldersForm::~QLFoldersForm()
{
    if (tree_)
        tree_->removeListener(this);
    tree_ = nullptr;
    // The drag origin is a member, so the window layer has to forget its address before the form
    // is gone.
    QV::UIA::forgetDropTarget(&dragOrigin_);
    // The listener goes before the menu closes, so closing cannot send a notice into a form that
    // is being destroyed.
    menu_.removeListener(this);
    if (menu_.isOpen())
        menu_.close();
    // Columns listen to the tree; they go with the form's controls.
}

QLFolderListControl* QLFoldersForm::column(int32_t index) const noexcept
{
    return index >= 0 && index < columnCount() ? columns_[std::size_t(index)] : nullptr;
}

int32_t QLFoldersForm::columnIndexOf(int32_t controlId) const noexcept
{
    // Control ids run on from kFirstColumnId in column order. This holds because addColumn numbers
    // by the current count and columns are removed only from the right end.
    const int32_t index = controlId - kFirstColumnId;
    return index >= 0 && index < columnCount() ? index : -1;
}

int32_t QLFoldersForm::columnOf(const NodeBase& folder) const noexcept
{
    // Compares identity, not names: two folders with the same name in different places are
    // different columns.
    for (int32_t i = 0; i < columnCount(); ++i)
        if (columns_[std::size_t(i)]->folder().get() == &folder)
            return i;
    return -1;
}

int32_t QLFoldersForm::visibleLeft() const noexcept
{
    // The scroll offset is zero or negative, so an offset of -200 means that the view starts at
    // 200 in pane coordinates.
    return -scrollOffset().x;
}

int32_t QLFoldersForm::visibleRight() const noexcept
{
    return visibleLeft() + clientRect().width();
}

// --- Build and geometry --------------------------------------------------------------------

void QLFoldersForm::open()
{
    ScrollableForm::open();
    // Everything in this block happens once, even if the form is closed and opened again; only the
    // timer below is set on each open.
    if (!built_) {
        built_ = true;
        // A size read from the resource has not reached the view yet.
        setViewRect({0, 0, width(), height()});
        template_ = dynamic_cast<QLFolderListControl*>(findControl(kTemplateId));
        if (template_) {
            // The template's place in the resource supplies the measures: a left edge of 4 and a
            // width of 150 give gaps of 4 and columns of 150. It is written out before it is
            // hidden and disabled, so the copies start from its state as loaded. Without a
            // template addColumn makes nothing.
            columnGap_ = template_->rect().left;
            defaultColumnWidth_ = template_->width();
            template_->writeResource(templateResource_);
            template_->setVisible(false);
            template_->setEnabled(false);
        }
        background_ = labelOf(findControl(kBackgroundId));
        filler_ = labelOf(findControl(kFillerId));
        busy_ = labelOf(findControl(kBusyId));
        loading_ = labelOf(findControl(kLoadingId));
        for (LabelControl* label : {filler_, busy_, loading_})
            if (label)
                label->setVisible(false);
        setVerticalScrollbarPolicy(kNever);
        setHorizontalScrollbarPolicy(kAlways);
        setScrollbarTrackInsets(0, 0, 0, 0);
        setSpacing(0);
        setMargins(0, 0, 0, 0);
        styleListControl(*this, kListColour);
        menu_.setId(kMenuId);
        menu_.addListener(this);
        relay_ = static_cast<TimerTickRelay*>(addControl(std::make_unique<TimerTickRelay>(
            [this](intptr_t tick) { handleEvent(QV::QGL::kTimerTickEvent, tick); })));
    }
    // A close drops the timers: every open sets the tick again.
    if (relay_)
        addTimer(relay_, 1, kTickMilliseconds);
}

void QLFoldersForm::setSize(int32_t width, int32_t height)
{
    const bool changed = width != this->width() || height != this->height();
    ScrollableForm::setSize(width, height);
    // Before open() has built the form there are no measures to lay out with, so an earlier size
    // change only reaches the base class.
    if (changed && built_) {
        updateContentWidth();
        contentLayout(contentWidth_, height);
    }
}

QV::QGL::PanePoint QLFoldersForm::contentExtent() const
{
    // The last column can end beyond contentWidth_, since emptied columns keep their place without
    // being counted there; the larger value keeps them within the scroll range.
    int32_t right = 0;
    if (!columns_.empty())
        right = columns_.back()->rect().right;
    // No height: the columns fit the view's height (no vertical bar).
    return {std::max(right, contentWidth_), 0};
}

int32_t QLFoldersForm::namesWidthOf(const QLFolderListControl& column) const
{
    // A wider column could not show its names beside the folder it opens:
    // the glide to that folder would push the names out of view.
    const int32_t widest = clientRect().width() - 3 * columnGap_ - (defaultColumnWidth_ + 1);
    return std::min(column.preferredWidth, widest);
}

int32_t QLFoldersForm::usedWidthOf(const QLFolderListControl& column) const
{
    return autoColumnWidth ? std::max(defaultColumnWidth_, namesWidthOf(column)) : defaultColumnWidth_;
}

void QLFoldersForm::updateContentWidth()
{
    usedColumns_ = 0;
    // Counts up to the rightmost column that has a folder; emptied columns behind it take no part
    // in the width.
    for (int32_t i = columnCount(); i-- > 0;)
        if (columns_[std::size_t(i)]->folder()) {
            usedColumns_ = i + 1;
            break;
        }
    // One gap in front and one after each used column: a gap of 4 and two columns of 150 give 4 +
    // 154 + 154 = 312. A wider view wins, so the content at least fills it.
    int32_t width = columnGap_;
    for (int32_t i = 0; i < usedColumns_; ++i)
        width += columnGap_ + usedWidthOf(*columns_[std::size_t(i)]);
    width = std::max(width, clientRect().width());
    // An unchanged width needs no new scroll range, but heights may still have to follow the view.
    if (width == contentWidth_) {
        layout();
        return;
    }
    contentWidth_ = width;
    updateScrollRange();
}

void QLFoldersForm::contentLayout(int32_t width, int32_t)
{
    if (background_) {
        QV::GP::Rect r = background_->rect();
        r.right = r.left + width;
        background_->setRect(r);
    }
    // Widths are set for the used columns only. The next loop then places every column, emptied
    // ones included, at its present width, so that each position follows from the widths to its
    // left.
    for (int32_t i = 0; i < usedColumns_; ++i) {
        QLFolderListControl& c = *columns_[std::size_t(i)];
        const int32_t w = autoColumnWidth ? std::max(defaultColumnWidth_ + 1, namesWidthOf(c)) : defaultColumnWidth_ + 1;
        QV::GP::Rect r = c.rect();
        r.right = r.left + w;
        c.setRect(r);
    }
    int32_t x = columnGap_;
    for (QLFolderListControl* c : columns_) {
        QV::GP::Rect r = c->rect();
        const int32_t w = r.width();
        r.left = x;
        r.right = x + w;
        c->setRect(r);
        x = r.right + columnGap_;
    }
    showEmptyHint();
    // Without a used column there is no last column to place the labels by, so the layout ends
    // here.
    if (usedColumns_ == 0) {
        if (filler_)
            filler_->setVisible(false);
        return;
    }
    const QLFolderListControl& last = *columns_[std::size_t(usedColumns_ - 1)];
    // Only the last used column can be waiting for its children; the loading and busy labels cover
    // it until it is populated.
    const bool populated = last.folder() && last.folder()->isPopulated();
    if (loading_) {
        loading_->setVisible(!populated);
        if (!populated) {
            QV::GP::Rect r = loading_->rect();
            r.left = last.rect().left;
            r.right = last.rect().right;
            loading_->setRect(r);
        }
    }
    if (busy_) {
        busy_->setVisible(!populated);
        if (!populated && loading_) {
            QV::GP::Rect r = busy_->rect();
            const int32_t w = r.width();
            // Centres the busy label on the loading label: one of 32 over one of 151 starts (151 -
            // 32) / 2 = 59 to the right of its left edge.
            r.left = loading_->rect().left + (loading_->rect().width() - w) / 2;
            r.right = r.left + w;
            busy_->setRect(r);
        }
    }
    if (filler_) {
        const int32_t fx = last.rect().right + columnGap_;
        // The filler takes what is left of the content width behind the last used column. It is
        // hidden when nothing is left, which also turns off the empty hint drawn in it.
        if (fx < width) {
            QV::GP::Rect r = filler_->rect();
            const int32_t h = r.height();
            filler_->setRect({fx, 0, width, h});
            filler_->setVisible(true);
        } else {
            filler_->setVisible(false);
        }
    }
    layout();
}

void QLFoldersForm::layout()
{
    ScrollableForm::layout();
    const int32_t h = clientRect().height();
    const auto stretch = [h](QV::QGL::Control* c) {
        if (!c)
            return;
        QV::GP::Rect r = c->rect();
        // Only a height that differs is set, so a layout that changes nothing leaves the control
        // alone.
        if (r.height() != h) {
            r.bottom = r.top + h;
            c->setRect(r);
        }
    };
    for (QLFolderListControl* c : columns_)
        stretch(c);
    stretch(background_);
    stretch(filler_);
    stretch(loading_);
    if (busy_) {
        QV::GP::Rect r = busy_->rect();
        const int32_t bh = r.height();
        // Centres the busy label vertically: a height of 400 and a label of 32 give a top of 184.
        r.top = (h - bh) / 2;
        r.bottom = r.top + bh;
        busy_->setRect(r);
    }
}

void QLFoldersForm::setFillerColour(uint32_t argb)
{
    // The filler is looked up in open(), so a colour set before that has no effect.
    if (!filler_)
        return;
    filler_->setBackgroundMode(LabelControl::kBackgroundColour);
    filler_->setBackgroundColour(argb);
}

// --- Columns ---------------------------------------------------------------------------------

QLFolderListControl* QLFoldersForm::addColumn(const NodeRef& folder)
{
    if (!template_)
        return nullptr;
    auto made = std::make_unique<QLFolderListControl>();
    // The resource is read once for each new column, and every read has to start at its beginning
    // because the previous one moved the position.
    templateResource_.memoryStorage().seek(0, QV::GP::kSeekStart);
    made->readResource(templateResource_);
    // The id is taken before the column joins columns_, so it equals kFirstColumnId plus the index
    // the column is about to get; columnIndexOf depends on that.
    made->setId(kFirstColumnId + columnCount());
    styleListControl(*made, kListColour);
    QLFolderListControl* c = static_cast<QLFolderListControl*>(addControl(std::move(made)));
    // The owner's settings come before setFolder, which measures the preferred width and may
    // depend on them. The form listens only once the column is in columns_, where column() can
    // find it.
    if (columnCreatedHandler)
        columnCreatedHandler(*c);
    c->setFolder(tree_, folder);
    columns_.push_back(c);
    c->addListener(this);
    updateContentWidth();
    contentLayout(contentWidth_, height());
    return c;
}

void QLFoldersForm::showFolder(int32_t index, const NodeRef& folder)
{
    QLFolderListControl* c = column(index);
    if (!c)
        return;
    // A null folder keeps the column on the tree it already has; only its folder goes, and the
    // column stays in columns_ for later use.
    c->setFolder(folder ? tree_ : c->tree(), folder);
    updateContentWidth();
    contentLayout(contentWidth_, height());
}

void QLFoldersForm::removeColumnsFrom(int32_t index)
{
    QV::QGL::DETAIL::DispatchScope scope;
    // Works from the right end so that the remaining ids stay without gaps. Each column leaves the
    // list and loses the form as listener before it is emptied, so its last notices cannot reach
    // half-removed state. A negative index removes nothing.
    while (columnCount() > index && index >= 0) {
        QLFolderListControl* c = columns_.back();
        columns_.pop_back();
        c->removeListener(this);
        c->setFolder(nullptr, nullptr);
        removeControl(c->id());
    }
    updateContentWidth();
    contentLayout(contentWidth_, height());
}

void QLFoldersForm::openItem(int32_t c, int32_t row)
{
    QLFolderListControl* col = column(c);
    if (!col)
        return;
    const ItemRef item = col->itemAt(row);
    if (!item)
        return;
    NodeBase* folder = asFolder(item);
    if (folder) {
        if (QLFolderListControl* next = column(c + 1)) {
            // The next column's selection belongs to the folder it showed until now, so it is
            // cleared before the rows are exchanged.
            next->clearSelection(true);
            showFolder(c + 1, NodeRef(folder));
        } else {
            addColumn(NodeRef(folder));
        }
    } else if (QLFolderListControl* next = column(c + 1)) {
        next->clearSelection(true);
        showFolder(c + 1, nullptr);
    }
    // Brings the column before, the column itself and an opened folder's column into view, limited
    // to columns that exist.
    glideTo(std::max(c - 1, 0), std::min(folder ? c + 1 : c, columnCount() - 1));
}

void QLFoldersForm::closeColumnsAfter(int32_t c)
{
    for (int32_t i = c + 1; i < columnCount(); ++i) {
        QLFolderListControl* col = columns_[std::size_t(i)];
        // The first column starting beyond the view is removed with all that follow it; those
        // still in view are only emptied, so the visible part does not jump. With the view ending
        // at 600, a column at 469 is emptied and one at 624 removed.
        if (col->rect().left >= visibleRight()) {
            removeColumnsFrom(i);
            return;
        }
        col->clearSelection(true);
        showFolder(i, nullptr);
    }
}

// --- Scroll glide ----------------------------------------------------------------------------

void QLFoldersForm::glideTo(int32_t first, int32_t last)
{
    const QLFolderListControl* a = column(first);
    const QLFolderListControl* b = column(last);
    if (!a || !b)
        return;
    const int32_t view = clientRect().width();
    // The left edge goes first when both ends are out of view. With an offset of -100 and a view
    // of 500, the view ends at 600; a last column ending at 700 with a gap of 4 gives -(704 - 500)
    // = -204.
    int32_t target = scrollOffset().x;
    if (a->rect().left < visibleLeft())
        target = -a->rect().left;
    else if (b->rect().right + columnGap_ > visibleRight())
        target = -(b->rect().right + columnGap_ - view);
    // The glide ends where the pane can go.
    target = std::clamp(target, std::min(lowestOffset().x, 0), 0);
    glide_.start(scrollOffset(), {target, scrollOffset().y});
}

void QLFoldersForm::stepGlide()
{
    if (!glide_.isActive())
        return;
    const QV::QGL::PanePoint to = glide_.step();
    // Only x comes from the glide; a vertical offset changed in the meantime is kept.
    scrollTo({to.x, scrollOffset().y});
}

// --- Tick and keys -------------------------------------------------------------------------

const char* QLFoldersForm::emptyHint(int32_t kind) noexcept
{
    switch (kind) {
    case 0:
        return "Empty: right-click to add a folder, or drag multis here.";
    case 1:
        return "Empty: right-click to add a folder, or drag banks here.";
    default:
        return "Empty: right-click to add a folder, or drag instruments here.";
    }
}

void QLFoldersForm::showEmptyHint()
{
    if (!filler_)
        return;
    // The hint needs exactly one used column, populated and without rows, in a tree that may
    // change and with the context menu enabled, since the text tells the user to right-click.
    const QLFolderListControl* first = usedColumns_ == 1 ? columns_.front() : nullptr;
    const bool empty = contextMenuEnabled && tree_ && !tree_->isLocked() && first && first->folder() &&
                       first->folder()->isPopulated() && first->rowCount() == 0;
    const std::string text = empty ? emptyHint(tree_->kind()) : "";
    // This runs on every tick, so the label is changed and redrawn only when its text differs.
    if (filler_->text() != text) {
        filler_->setTextString(text);
        filler_->invalidate();
    }
}

bool QLFoldersForm::onEmptyHint(int32_t x, int32_t y) const
{
    if (!filler_ || !filler_->isVisible() || filler_->text().empty() || !column(0))
        return false;
    const QV::GP::Rect& r = filler_->rect();
    // The right and bottom edges are outside, so a point on the border shared with a neighbour
    // counts for one side only.
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

void QLFoldersForm::tick()
{
    showEmptyHint();
    stepGlide();
    // Positive values count down, and reaching 0 opens the hovered row once. The -1 set by a drop
    // or by leaving the column never gets in here.
    if (hoverCountdown_ > 0 && --hoverCountdown_ == 0)
        openHoveredRow();
    if (busy_ && busy_->isVisible() && usedColumns_ > 0) {
        const QLFolderListControl& last = *columns_[std::size_t(usedColumns_ - 1)];
        // Showing the same folder again makes the column take the children that have arrived; the
        // layout that follows hides the loading and busy labels.
        if (last.folder() && last.folder()->isPopulated())
            showFolder(usedColumns_ - 1, last.folder());
    }
    if (busyIndicator_.advance(busy_))
        invalidate();
}

bool QLFoldersForm::handleEvent(int32_t code, intptr_t data)
{
    QV::QGL::DETAIL::DispatchScope scope;
    switch (code) {
    case QV::QGL::kTimerTickEvent:
        tick();
        return true;
    case QV::UIA::kMouseButtonEvent: {
        if (!data)
            break;
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        if (mouse.button == QV::UIA::MouseButton::Right && mouse.action == QV::UIA::kMouseRelease &&
            openMenu(mouse.x, mouse.y))
            return true;
        break;
    }
    case QV::UIA::kDragOverEvent:
    case QV::UIA::kDropEvent: {
        if (!data)
            break;
        auto& drag = *reinterpret_cast<QV::UIA::DragDropData*>(data);
        int32_t x = drag.x;
        int32_t y = drag.y;
        windowToControls(x, y);
        const QLFolderListControl* first = column(0);
        if (!first || !onEmptyHint(x, y))
            break;
        // A drag over the hint goes to the first column beside it, at the
        // same height, so that its folder takes the drop the hint asks for.
        const int32_t shown = drag.x;
        // Shifts the drag so that it lands on the first column's last pixel: a point at 400 with
        // the column ending at 155 moves left by 246 to 154. The caller's x is put back
        // afterwards.
        drag.x -= x - (first->rect().right - 1);
        const bool handled = ScrollableForm::handleEvent(code, data);
        drag.x = shown;
        return handled;
    }
    case QV::UIA::kKeyDownEvent:
        if (data && handleKey(reinterpret_cast<const QV::UIA::KeyEventData*>(data)->key & KeyCode::KeyMask))
            return true;
        break;
    case QV::UIA::kDragFinishedEvent:
        dragFinished(data ? *reinterpret_cast<const int32_t*>(data) : 0);
        return true;
    default:
        break;
    }
    return ScrollableForm::handleEvent(code, data);
}

bool QLFoldersForm::handleKey(int32_t key)
{
    int32_t c = -1;
    for (int32_t i = 0; i < columnCount(); ++i)
        if (columns_[std::size_t(i)]->isFocused()) {
            c = i;
            break;
        }
    QLFolderListControl* col = column(c);
    // Without a focused column, or while a name is being edited, keys are left to the normal
    // handling, so Enter and the arrows still work in the text edit.
    if (!col || col->isEditing())
        return false;
    switch (key) {
    case KeyCode::Enter:
        // Enter loads the selected links and counts as handled even when only folders are selected
        // and nothing loads.
        loadLinks(col->selectedItems(), -1);
        setFocusControl(col);
        return true;
    case KeyCode::Up:
    case KeyCode::Down:
        if (col->folder() && col->rowCount() > 0) {
            QV::UIA::KeyEventData press{key, -1, true};
            col->handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&press));
            setFocusControl(col);
            return true;
        }
        return false;
    case KeyCode::Left: {
        if (c == 0)
            return false;
        col->clearSelection(true);
        setFocusControl(column(c - 1));
        // Two columns to the left come into view as well: from column 4 the glide covers 2 to 4,
        // and from column 2 or less it starts at 0.
        glideTo(c < 3 ? 0 : c - 2, c);
        return true;
    }
    case KeyCode::Right: {
        const ItemRef item = col->itemAt(col->currentRow());
        const NodeBase* folder = asFolder(item);
        const ItemList* children = folder ? folder->children() : nullptr;
        QLFolderListControl* next = column(c + 1);
        if (!children || children->empty() || !next)
            return false;
        setFocusControl(next);
        // The row is read before the selection is cleared; a column without a current row starts
        // at its first one.
        const int32_t row = next->currentRow() >= 0 ? next->currentRow() : 0;
        next->clearSelection(false);
        next->selectRow(row, true);
        return true;
    }
    default:
        return false;
    }
}

// --- Selection path ------------------------------------------------------------------------

void QLFoldersForm::rememberSelectionPath()
{
    selectionPath_.clear();
    // Stops at the first column without a current row, so the path is an unbroken run of rows from
    // the root, one for each column.
    for (QLFolderListControl* c : columns_) {
        if (c->currentRow() < 0)
            break;
        selectionPath_.push_back(c->currentRow());
    }
}

void QLFoldersForm::saveSelectionPath() const
{
    if (!tree_)
        return;
    QV::GP::RegistryKey key;
    const char* application = QV::GP::applicationName();
    if (!openMakerRegistryKey(key, application ? application : "", 0xF))
        return;
    // The number of columns follows the leading 1, then each column's current row, -1 for none:
    // three columns at rows 2, 0 and none give "1 3 2 0 -1 ".
    std::string text = "1 " + std::to_string(columns_.size()) + " ";
    for (const QLFolderListControl* c : columns_)
        text += std::to_string(c->currentRow()) + " ";
    key.setString(browsernames::quickLoadSelectionValueName(tree_->kind()), text);
}

bool QLFoldersForm::selectPath(const std::string& path)
{
    std::vector<std::string> names;
    std::string name;
    for (const char ch : path) {
        if (ch == '/' || ch == '\\') {
            // Empty parts are skipped, so "/Keys//Soft/" gives "Keys" and "Soft". The clear below
            // also puts the moved-from string back into a known state.
            if (!name.empty())
                names.push_back(std::move(name));
            name.clear();
        } else {
            name += ch;
        }
    }
    if (!name.empty())
        names.push_back(std::move(name));
    for (std::size_t i = 0; i < names.size(); ++i) {
        QLFolderListControl* c = column(int32_t(i));
        if (!c)
            return false;
        int32_t found = -1;
        for (int32_t r = 0; r < c->rowCount(); ++r)
            if (c->itemAt(r)->name() == names[i]) {
                found = r;
                break;
            }
        if (found < 0)
            return false;
        // Opening the item first fills the next column, in which the next name is looked up.
        openItem(int32_t(i), found);
        c = column(int32_t(i));
        c->clearSelection(false);
        c->selectRow(found, true);
        c->ensureRowVisible(found);
    }
    if (names.empty())
        return false;
    rememberSelectionPath();
    return true;
}

void QLFoldersForm::loadAdjacent(bool backward)
{
    // The remembered rows are selected again from the left as far as they still fit, because each
    // one decides what the next column shows. The first row that no longer exists ends this.
    for (std::size_t i = 0; i < selectionPath_.size(); ++i) {
        const int32_t row = selectionPath_[i];
        QLFolderListControl* c = column(int32_t(i));
        if (row < 0 || !c || !c->folder() || row >= c->rowCount())
            break;
        c->clearSelection(false);
        c->selectRow(row, true);
        c->ensureRowVisible(row);
    }
    int32_t j = -1;
    // The rightmost column with a current row is the one stepped through; without one, j stays -1
    // and nothing loads.
    for (int32_t i = usedColumns_; i-- > 0;)
        if (columns_[std::size_t(i)]->currentRow() >= 0) {
            j = i;
            break;
        }
    QLFolderListControl* c = column(j);
    if (!c || !c->folder())
        return;
    const int32_t n = c->rowCount();
    const int32_t r = c->currentRow();
    int32_t found = -1;
    for (int32_t step = 1; step <= n; ++step) {
        // Wraps at both ends: from row 0 of 5 backward, (-1 % 5 + 5) % 5 = 4. Folders are passed
        // over. The last step comes back to the starting row, so a lone link is loaded again. An
        // empty column takes no step, and the division by 0 never happens.
        const int32_t at = ((r + (backward ? -step : step)) % n + n) % n;
        const ItemRef item = c->itemAt(at);
        if (item && item->isLeaf()) {
            found = at;
            break;
        }
    }
    if (found < 0)
        return;
    c->deselectRow(r, false);
    c->selectRow(found, true);
    c->ensureRowVisible(found);
    if (loadHandler) {
        QV::GP::FileNameColl files;
        files.push_back(static_cast<const Leaf&>(*c->itemAt(found)).target());
        loadHandler(files, j);
    }
    rememberSelectionPath();
    invalidate();
}

void QLFoldersForm::loadLinks(const ItemList& items, int32_t slot)
{
    if (!loadHandler)
        return;
    QV::GP::FileNameColl files;
    // Folders and null items are left out. When no link remains, the handler is not called and the
    // remembered path stays as it was.
    for (const ItemRef& item : items)
        if (item && item->isLeaf())
            files.push_back(static_cast<const Leaf&>(*item).target());
    if (files.empty())
        return;
    loadHandler(files, slot);
    rememberSelectionPath();
}

// --- Attach and detach -----------------------------------------------------------------------

void QLFoldersForm::setTree(Tree* tree)
{
    if (tree_) {
        // The save reads the tree's kind and each column's current row, so it has to come before
        // the columns are removed and tree_ is cleared.
        saveSelectionPath();
        tree_->removeListener(this);
    }
    removeColumnsFrom(0);
    tree_ = nullptr;
    if (!tree)
        return;
    if (background_) {
        background_->setVisible(false);
        background_->setEnabled(false);
    }
    // The tree is set before the root column is made, because addColumn hands tree_ to the new
    // column.
    tree_ = tree;
    tree_->addListener(this);
    addColumn(tree_->root());
}

// --- Tree listener -------------------------------------------------------------------------

void QLFoldersForm::redrawColumnOf(const NodeBase& folder)
{
    if (QLFolderListControl* c = column(columnOf(folder)))
        c->invalidate();
}

void QLFoldersForm::clearColumnOf(const NodeBase& folder)
{
    if (QLFolderListControl* c = column(columnOf(folder)))
        c->clearSelection(true);
}

void QLFoldersForm::itemAdded(const NodeRef& parent, const ItemRef&)
{
    redrawColumnOf(*parent);
}

void QLFoldersForm::itemRemoving(const NodeRef& parent, const ItemRef&)
{
    // Selected flags belong to row numbers, not to items. They are cleared while the item is still
    // there, or they would pass to the rows that move up.
    clearColumnOf(*parent);
    redrawColumnOf(*parent);
}

void QLFoldersForm::itemMoving(const NodeRef& from, const NodeRef&, const ItemRef&)
{
    // Only the source column loses rows, so the target's selection is kept.
    clearColumnOf(*from);
}

void QLFoldersForm::itemMoved(const NodeRef& from, const NodeRef& to, const ItemRef&)
{
    for (QLFolderListControl* c : columns_)
        if (c->folder() == from || c->folder() == to)
            c->invalidate();
}

void QLFoldersForm::itemRenamed(const NodeRef& parent, const ItemRef&)
{
    redrawColumnOf(*parent);
}

void QLFoldersForm::treeDestroyed(Tree& tree)
{
    // Nothing is saved or unregistered here, unlike in setTree. The pointer is cleared first so
    // that no step of removing the columns can use the dying tree.
    if (&tree != tree_)
        return;
    tree_ = nullptr;
    removeColumnsFrom(0);
}

// --- Notices ---------------------------------------------------------------------------------

bool QLFoldersForm::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (controlId == kMenuId) {
        if (code == QV::QGL::kValueChangedEvent && data) {
            const auto& path = *reinterpret_cast<const QV::QGL::MenuPath*>(data);
            const QV::QGL::DETAIL::MenuEntry* entry = menu_.entryAt(path);
            if (entry && entry->valueKind == QV::QGL::DETAIL::MenuEntry::kIdValue)
                runCommand(entry->id());
        }
        return true;
    }
    const int32_t c = columnIndexOf(controlId);
    // An id that is neither the menu's nor a column's gives index -1 and so a null column, and the
    // notice is not handled.
    QLFolderListControl* col = column(c);
    if (!col)
        return false;
    switch (code) {
    case QV::QGL::kCellPressedEvent: {
        const auto& cell = *reinterpret_cast<const QV::QGL::ListCellEvent*>(data);
        const ItemRef item = col->itemAt(cell.row);
        if (!item)
            return false;
        // A double click loads only the link under the pointer, whatever else is selected; Enter
        // loads the whole selection.
        if (cell.mouse.action == QV::UIA::kMouseDoubleClick && item->isLeaf())
            loadLinks({item}, -1);
        glideTo(std::max(c - 1, 0), std::min(item->isLeaf() ? c : c + 1, columnCount() - 1));
        return false;
    }
    case QV::QGL::kListDragStartEvent:
        // While a name is being edited, the mouse movement belongs to the text edit, so no drag
        // starts, though the notice still counts as handled.
        if (!col->isEditing())
            beginDrag(c, reinterpret_cast<const QV::QGL::ListCellEvent*>(data)->row);
        return true;
    case QV::QGL::kListDragOverEvent: {
        auto& event = *reinterpret_cast<QV::QGL::ListDragEvent*>(data);
        return event.drag && dragOver(c, event.row, *event.drag);
    }
    case QV::QGL::kListDragLeaveEvent:
        // A drag that left the column opens nothing there later.
        if (c == hoverColumn_)
            hoverCountdown_ = -1;
        return false;
    case QV::QGL::kListDropEvent: {
        auto& event = *reinterpret_cast<QV::QGL::ListDragEvent*>(data);
        return event.drag && drop(c, event.row, *event.drag);
    }
    case QV::QGL::kRowSelectedEvent:
        openItem(c, int32_t(data));
        return false;
    case QV::QGL::kRowDeselectedEvent:
        // The columns to the right showed what was opened from the row just deselected, so they
        // close with it.
        closeColumnsAfter(c);
        return false;
    default:
        return false;
    }
}

} // namespace QL

// --- Sub-form control --------------------------------------------------------------------------

QV::QGL::Control* QLFoldersSubFormControl::create()
{
    return new (std::nothrow) QLFoldersSubFormControl;
}

QL::QLFoldersForm* QLFoldersSubFormControl::foldersForm() const noexcept
{
    // Null when nothing is embedded or when the embedded form is of another class, so callers have
    // to check.
    return dynamic_cast<QL::QLFoldersForm*>(embeddedForm());
}

std::unique_ptr<QV::QGL::Form> QLFoldersSubFormControl::createForm()
{
    return SubFormControl::createForm();
}
