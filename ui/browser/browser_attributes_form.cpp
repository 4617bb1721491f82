/*
 * Runs a horizontally scrolling row of attribute columns and, built on it, the search form that
 * restores and stores column layouts. The first open serializes one template sub-form into memory,
 * and addColumn stamps each column from it, so columns can be made only after that open and should
 * follow setQueryResult. layoutColumns then places the columns side by side and layout gives them
 * their height; adding a column does neither by itself. Timer ticks advance a glide towards a
 * scroll target. Right clicks and the options switch fill one shared popup menu, whose picks come
 * back through onControlEvent to applyMenuChoice.
 */
#include "ui/browser/browser_attributes_form.h"

#include "ui/browser/browser_attributes_list.h"
#include "ui/browser/model/attributes_containers.h"
#include "ui/browser/model/browser_db_query_result.h"
#include "ui/browser/model/item_selection_manager.h"
#include "ui/browser/model/set_containers.h"

#include "app/shell_helpers.h"
#include "ui/controls/drawn_popup_menu.h"
#include "ui/controls/menu_opening.h"
#include "ui/controls/timer_tick_relay.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/sub_form_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/window/drag_drop.h"
#include "ui/window/key_codes.h"
#include "ui/window/window_events.h"

#include <algorithm>
#include <new>
#include <string>

namespace BRWS {

namespace {

using QV::GP::Rect;
using QV::QGL::PanePoint;

constexpr uint64_t kSearchTemplateCapacity = 128;
constexpr float kSearchTemplateGrowth = 0.7f;
// One glide step every 20 ms, so about 50 steps a second at best.
constexpr int32_t kSearchTickMilliseconds = 20;

// Null means the id is absent, the type name differs or the cast fails. Callers keep that null and
// skip whatever depends on the control, so a resource without an optional control still works.
template <class T> T* searchControlOfType(const QV::QGL::Form& form, int32_t id, const char* typeName)
{
    QV::QGL::Control* control = form.findControl(id);
    if (!control || control->typeName() != typeName)
        return nullptr;
    return dynamic_cast<T*>(control);
}

// Keeps the top edge and moves only the bottom. An unchanged rectangle is not set again, so
// repeated layout passes do not disturb controls that already fit.
void setControlHeight(QV::QGL::Control& control, int32_t height)
{
    Rect r = control.rect();
    r.bottom = r.top + height;
    if (r != control.rect())
        control.setRect(r);
}

// Compares identities rather than addresses. A null on either side never matches, not even another
// null, so a column without a container leaves every menu entry unchecked.
bool showsSameContainer(const AttributesContainerBase* a, const AttributesContainerBase* b)
{
    return a && b && a->identity() == b->identity();
}

} // namespace

// ------------------------------------------------------------------ header label

void ScrollableFormWithFakeGrid::open()
{
    ScrollableForm::open();
    headerLabel_ = searchControlOfType<QV::QGL::LabelControl>(*this, headerLabelId(), QV::QGL::LabelControl::className());
}

void ScrollableFormWithFakeGrid::layout()
{
    ScrollableForm::layout();
    if (!headerLabel_)
        return;
    // The label is stretched over the whole scrollable content, not just the visible part: with
    // its left edge at 0 and columns ending at 600 it becomes 600 wide, even in a form 400 wide.
    Rect r = headerLabel_->rect();
    r.right = r.left + contentExtent().x;
    if (r != headerLabel_->rect())
        headerLabel_->setRect(r);
}

// ------------------------------------------------------------------ the row of columns

BrowserAttributesFormBase::BrowserAttributesFormBase() : menu_(std::make_unique<EasyPopupMenuControl>()) {}

BrowserAttributesFormBase::~BrowserAttributesFormBase()
{
    // The menu is a member and would be freed with the form, so it is closed while both still
    // exist.
    closeMenu(*menu_);
    template_.memoryStorage().close();
}

void BrowserAttributesFormBase::open()
{
    ScrollableFormWithFakeGrid::open();
    // The controls are looked up and the template is taken once. Later opens skip this block and
    // only start the tick timer again.
    if (!built_) {
        built_ = true;
        setUpPane();
        menu_->setId(kMenuId);
        menu_->addListener(this);
        options_ = searchControlOfType<QV::QGL::SwitchControl>(*this, kOptionsSwitchId, QV::QGL::SwitchControl::className());
        if (options_)
            options_->addListener(this);
        filler_ = searchControlOfType<QV::QGL::LabelControl>(*this, kFillerId, QV::QGL::LabelControl::className());
        // Pushed directly instead of through addFixedControl, which would run a layout before
        // captureTemplate has measured the margins.
        if (filler_)
            fixed_.push_back(filler_);
        captureTemplate();
        // The relay passes its ticks to this form's own handleEvent. Its callback captures this
        // form, so it must not outlive it.
        relay_ = static_cast<TimerTickRelay*>(addControl(std::make_unique<TimerTickRelay>(
            [this](intptr_t tick) { handleEvent(QV::QGL::kTimerTickEvent, tick); })));
        // Needs the margins from captureTemplate: the row starts at the template's left edge, and
        // the heights come from its top and bottom margins.
        layoutColumns();
        layout();
    }
    // A close drops the timers.
    if (relay_)
        addTimer(relay_, 1, kSearchTickMilliseconds);
}

// Null and repeated controls are ignored, so a caller may register the same control twice. The
// layout that follows gives the new control its full height at once.
void BrowserAttributesFormBase::addFixedControl(QV::QGL::Control* control)
{
    if (!control || std::find(fixed_.begin(), fixed_.end(), control) != fixed_.end())
        return;
    fixed_.push_back(control);
    layout();
}

void BrowserAttributesFormBase::setUpPane()
{
    setVerticalScrollbarPolicy(kNever);
    // The bar takes its thickness off the column height in layout. Showing it permanently keeps
    // that height from changing as columns come and go.
    setHorizontalScrollbarPolicy(kAlways);
    // The wheel scrolls the lists, not the row of columns.
    setWheelMode(0);
    styleListControl(*this, kPaneColour);
    setContentInsets(0, 0, 0, 0);
    setSpacing(0);
    setScrollbarTrackInsets(0, 0, 0, 0);
    setMargins(0, 1, 0, 0);
    // A form built from its resource got its size without the view.
    setViewSize(width(), height());
}

// Turns the template sub-form into a stream that can be read many times. The control must be
// written and measured before it is removed, because afterwards only the stream and the stored
// margins remain. In a form 300 high, a template from 20 to 290 leaves a top of 20 and a bottom
// margin of 10. If the resource has no such control, hasTemplate_ stays false and addColumn
// returns null.
void BrowserAttributesFormBase::captureTemplate()
{
    auto* templateColumn = searchControlOfType<QV::QGL::SubFormControl>(*this, kTemplateId, QV::QGL::SubFormControl::className());
    if (!templateColumn)
        return;
    template_.memoryStorage().open(QV::GP::kModeReadWrite, kSearchTemplateCapacity, kSearchTemplateGrowth);
    templateColumn->writeResource(template_);
    const Rect r = templateColumn->rect();
    templateLeft_ = r.left;
    templateTop_ = r.top;
    templateRightMargin_ = width() - r.right;
    templateBottomMargin_ = height() - r.bottom;
    templateFormWidth_ = width();
    hasTemplate_ = true;
    removeControl(kTemplateId);
}

// Makes a column from the template and inserts it at the position, or at the end for a negative or
// too large one. Returns null when there is no template or it cannot be read. The caller runs
// layoutColumns and layout afterwards, which lets several columns be added with one pass.
BrowserMultilistForm* BrowserAttributesFormBase::addColumn(int32_t slotId, bool editMode, int32_t position)
{
    if (!hasTemplate_)
        return nullptr;
    auto made = std::make_unique<QV::QGL::SubFormControl>();
    made->setTypeName(QV::QGL::SubFormControl::className());
    // Each read moves the stream forward, so without the rewind the second column would start
    // reading where the first one stopped.
    template_.memoryStorage().seek(0, QV::GP::kSeekStart);
    if (!made->readResource(template_))
        return nullptr;
    // The control id is derived from the slot id, and removeColumn repeats the same sum to find
    // the control again. Slot ids must therefore be unique within the form.
    const int32_t id = slotId + kColumnIdBase;
    made->setId(id);
    auto* control = static_cast<QV::QGL::SubFormControl*>(addControl(std::move(made)));
    auto* column = control ? dynamic_cast<BrowserMultilistForm*>(control->embeddedForm()) : nullptr;
    // The control already belongs to the form at this point. It is taken out again so that a
    // failure leaves no control without an entry in columns_.
    if (!column) {
        if (control)
            removeControl(id);
        return nullptr;
    }
    column->setQueryResult(result_, editMode, owner_);
    column->hostControl = control;
    column->setSlotId(slotId);
    column->setOwner(this);
    // The order of columns_ is the order on screen. With three columns, position 1 goes before the
    // second one, while 3 and -1 both append.
    const auto at = position < 0 || position >= columnCount() ? columns_.end() : columns_.begin() + position;
    columns_.insert(at, {control, column});
    return column;
}

void BrowserAttributesFormBase::removeColumn(int32_t slotId)
{
    const int32_t id = slotId + kColumnIdBase;
    const auto found = std::find_if(columns_.begin(), columns_.end(),
                                    [id](const Column& column) { return column.first->id() == id; });
    if (found == columns_.end())
        return;
    // The entry goes before the control, so columns_ never holds pointers to a removed column. The
    // layout afterwards closes the gap it leaves.
    columns_.erase(found);
    removeControl(id);
    layoutColumns();
    layout();
}

void BrowserAttributesFormBase::dropAllColumns()
{
    // The list is emptied first, so code reached during the removals sees no columns instead of
    // ones that are going away. No layout follows here; that is left to the caller.
    const std::vector<Column> gone = std::exchange(columns_, {});
    for (const Column& column : gone)
        removeControl(column.first->id());
}

void BrowserAttributesFormBase::reconnectColumns()
{
    for (const Column& column : columns_)
        column.second->reconnect();
}

void BrowserAttributesFormBase::disconnectColumns()
{
    for (const Column& column : columns_)
        column.second->disconnect();
}

// Only stores the pointers. Columns receive them in addColumn, so columns that exist already keep
// what they were given.
void BrowserAttributesFormBase::setQueryResult(BrowserDBQueryResult* result, BrowserResultsActions* owner)
{
    result_ = result;
    owner_ = owner;
}

BrowserMultilistForm* BrowserAttributesFormBase::columnForm(int32_t index) const
{
    return index >= 0 && index < columnCount() ? columns_[std::size_t(index)].second : nullptr;
}

QV::QGL::SubFormControl* BrowserAttributesFormBase::columnControl(int32_t index) const
{
    return index >= 0 && index < columnCount() ? columns_[std::size_t(index)].first : nullptr;
}

// ------------------------------------------------------------------ layout

void BrowserAttributesFormBase::layoutColumns()
{
    // Columns keep their widths and are packed without gaps: starting at 0, widths of 200 and 150
    // give 0 to 200 and 200 to 350. At the end x is the right edge of the row.
    int32_t x = templateLeft_;
    for (const Column& column : columns_) {
        Rect r = column.first->rect();
        const int32_t columnWidth = r.width();
        r.left = x;
        r.right = x + columnWidth;
        if (r != column.first->rect())
            column.first->setRect(r);
        x = r.right;
    }
    // The filler covers the space right of the last column: with the row ending at 350 in a form
    // 500 wide it spans 350 to 500. It is hidden once the columns reach the form's width.
    if (result_ && filler_) {
        const bool room = x < width();
        filler_->setVisible(room);
        if (room) {
            Rect r = filler_->rect();
            const int32_t fillerHeight = r.height();
            r = {x, 0, width(), fillerHeight};
            if (r != filler_->rect())
                filler_->setRect(r);
        }
    }
    // Comes after the columns have been placed, because the content extent is read from the last
    // column's rectangle.
    updateScrollRange();
    if (options_) {
        Rect r = options_->rect();
        // The switch keeps its width and ends where the last column ends, so it belongs to the
        // scrolled content rather than to the visible edge.
        const int32_t switchWidth = r.width();
        r.right = contentExtent().x;
        r.left = r.right - switchWidth;
        options_->setRect(r);
    }
    invalidate();
}

void BrowserAttributesFormBase::layout()
{
    ScrollableFormWithFakeGrid::layout();
    // Fixed controls get the full height above the bar, columns also lose the template's margins.
    // With height 400, a bar of 12, top 20 and bottom margin 10, fixed controls become 388 high
    // and columns 358.
    const int32_t h = height() - (horizontalBarShown() ? scrollbarThickness() : 0);
    for (const Column& column : columns_)
        setControlHeight(*column.first, h - templateTop_ - templateBottomMargin_);
    for (QV::QGL::Control* control : fixed_)
        setControlHeight(*control, h);
}

PanePoint BrowserAttributesFormBase::contentExtent() const
{
    // Relies on columns_ being in screen order and already placed, since the last entry's right
    // edge stands for the whole row. An empty row has no extent.
    return {columns_.empty() ? 0 : columns_.back().first->rect().right, 0};
}

void BrowserAttributesFormBase::setSize(int32_t width, int32_t height)
{
    ScrollableFormWithFakeGrid::setSize(width, height);
    // Before the first open there are no margins and no controls to arrange, so only the size is
    // taken over; open does the layout later.
    if (!built_)
        return;
    layoutColumns();
    layout();
}

// ------------------------------------------------------------------ scrolling

void BrowserAttributesFormBase::glideTo(PanePoint target)
{
    // The glide ends where the pane can go, so that it always reaches it.
    target.x = std::clamp(target.x, std::min(lowestOffset().x, 0), 0);
    // Offsets run from 0 at the start down to a negative lowest value. With a lowest offset of
    // -300, a target of -450 becomes -300. The inner min keeps the lower bound from rising above
    // 0, which std::clamp does not allow.
    target.y = std::clamp(target.y, std::min(lowestOffset().y, 0), 0);
    glide_.start(scrollOffset(), target);
}

void BrowserAttributesFormBase::scrollToStart() { glideTo({0, 0}); }

// Glides just far enough to show the column and stays put if it is visible already. It reads the
// column's rectangle, so a new column must be laid out first.
void BrowserAttributesFormBase::scrollToColumn(QV::QGL::SubFormControl& column)
{
    const Rect r = column.rect();
    const PanePoint offset = scrollOffset();
    const int32_t view = clientRect().width();
    const int32_t visibleLeft = -offset.x;
    int32_t target = offset.x;
    // With a view of 400 and an offset of -100, 100 to 500 is visible; a column from 450 to 650
    // gives -(650 - 400) = -250. The right edge is tested first, so it decides when both edges
    // stick out.
    if (r.right > visibleLeft + view)
        target = -(r.right - view);
    else if (r.left < visibleLeft)
        target = -r.left;
    glideTo({target, offset.y});
}

void BrowserAttributesFormBase::stepGlide()
{
    if (!glide_.isActive())
        return;
    scrollTo(glide_.step());
}

void BrowserAttributesFormBase::dragScroll(int32_t windowX)
{
    int32_t originX = 0;
    int32_t originY = 0;
    toWindow(originX, originY);
    // The drag reports window coordinates. Converting the form's own 0,0 gives its place in the
    // window, and subtracting that gives a position inside the form.
    const int32_t x = windowX - originX;
    const Rect view = clientRect();
    const PanePoint offset = scrollOffset();
    int32_t step = 0;
    // Near the left edge the offset grows towards 0, near the right edge it falls towards the
    // lowest offset. Each step is cut to the distance left: at offset -5 the left step is at most
    // 5, and at either end it is 0 and nothing scrolls.
    if (x >= view.left && x < view.left + kEdgeZone)
        step = std::min(kEdgeStep, -offset.x);
    else if (x < view.right && x >= view.right - kEdgeZone)
        step = -std::min(kEdgeStep, offset.x - std::min(lowestOffset().x, 0));
    if (step != 0)
        scrollTo({offset.x + step, offset.y});
}

// ------------------------------------------------------------------ events and menu

bool BrowserAttributesFormBase::requestPopup(BrowserMultilistForm* column, int32_t windowX, int32_t windowY)
{
    // Only notes the request; the menu is filled and opened when the right button is released. A
    // null column stands for a click beside the columns and leads to the menu that adds one.
    pendingColumn_ = column;
    pendingX_ = windowX;
    pendingY_ = windowY;
    pendingPopup_ = true;
    return true;
}

void BrowserAttributesFormBase::openPendingPopup()
{
    // The request is cleared before the menu is filled, so neither the flag nor the column pointer
    // lingers after this one opening.
    pendingPopup_ = false;
    BrowserMultilistForm* column = std::exchange(pendingColumn_, nullptr);
    fillPopupMenu(column);
    // The menu opens at a point among the controls, which move with the
    // scroll: the stored window point is turned into theirs.
    int32_t x = pendingX_;
    int32_t y = pendingY_;
    windowToControls(x, y);
    openMenuAt(*menu_, *this, x, y);
}

bool BrowserAttributesFormBase::rightButton(const QV::UIA::MouseButtonEventData& mouse)
{
    const bool press = mouse.action == QV::UIA::kMousePress || mouse.action == QV::UIA::kMouseDoubleClick;
    if (press) {
        // A further press while a request is waiting goes to the base class but does not replace
        // the noted column or point.
        if (pendingPopup_) {
            ScrollableFormWithFakeGrid::handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&mouse));
            return true;
        }
        // Presses outside the client area, such as on the scrollbar, are left to the ordinary
        // handling.
        const Rect view = clientRect();
        if (mouse.x < view.left || mouse.x >= view.right || mouse.y < view.top || mouse.y >= view.bottom)
            return false;
        int32_t originX = 0;
        int32_t originY = 0;
        controlOrigin(originX, originY);
        // The hit test works in the controls' scrolled coordinates. Only bare ground, the filler
        // and the header label count as background; a press on another control returns false and
        // travels on to it through the base class.
        const QV::QGL::Control* hit = controlAt(mouse.x - originX, mouse.y - originY, false);
        if (hit && hit != filler_ && hit != headerLabel_)
            return false;
        int32_t x = mouse.x;
        int32_t y = mouse.y;
        toWindow(x, y);
        return requestPopup(nullptr, x, y);
    }
    if (mouse.action == QV::UIA::kMouseRelease && pendingPopup_) {
        // The base class sees the release before the menu opens, so its handling of the button is
        // finished by then.
        ScrollableFormWithFakeGrid::handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&mouse));
        openPendingPopup();
        return true;
    }
    return false;
}

bool BrowserAttributesFormBase::handleEvent(int32_t code, intptr_t data)
{
    switch (code) {
    // Ticks end here and do not reach the base class, whereas a drag-over scrolls the row and then
    // continues to the base class.
    case QV::QGL::kTimerTickEvent:
        stepGlide();
        return true;
    case QV::UIA::kMouseButtonEvent:
        if (data) {
            const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
            if (mouse.button == QV::UIA::MouseButton::Right && rightButton(mouse))
                return true;
        }
        break;
    case QV::UIA::kDragOverEvent:
        if (data)
            dragScroll(reinterpret_cast<const QV::UIA::DragDropData*>(data)->x);
        break;
    default:
        break;
    }
    return ScrollableFormWithFakeGrid::handleEvent(code, data);
}

bool BrowserAttributesFormBase::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (code != QV::QGL::kValueChangedEvent)
        return false;
    if (controlId == kOptionsSwitchId && options_) {
        // The switch is not tied to a column, so it gets the same menu as a click on the
        // background, opened below its lower left corner.
        fillPopupMenu(nullptr);
        int32_t originX = 0;
        int32_t originY = 0;
        controlOrigin(originX, originY);
        openMenuAt(*menu_, *this, options_->rect().left + originX, options_->rect().bottom + originY);
        return true;
    }
    if (controlId == kMenuId && data) {
        // The data is the path of the picked entry. Separators and submenu titles are not
        // MenuChoice objects, so the cast gives null and the event is consumed without effect.
        const auto* choice = dynamic_cast<const MenuChoice*>(menu_->entryAt(*reinterpret_cast<const QV::QGL::MenuPath*>(data)));
        if (choice)
            applyMenuChoice(*choice);
        return true;
    }
    return false;
}

void BrowserAttributesFormBase::fillPopupMenu(BrowserMultilistForm*) {}

bool BrowserAttributesFormBase::applyMenuChoice(const MenuChoice&) { return false; }

// The menu owns the new entry, and the returned reference is valid only until the menu tree is
// next cleared. An empty path adds at the top level; a container id of 0 means the entry names no
// container.
BrowserAttributesFormBase::MenuChoice& BrowserAttributesFormBase::addChoice(const QV::QGL::MenuPath& path,
                                                                            const std::string& text, int32_t value,
                                                                            bool checked, int32_t containerId,
                                                                            BrowserMultilistForm* column)
{
    auto made = std::make_unique<MenuChoice>(text, value, checked);
    made->containerId = containerId;
    made->column = column;
    MenuChoice& entry = *made;
    menu_->addMenuEntry(path, std::move(made));
    return entry;
}

// ------------------------------------------------------------------ the search form

QV::QGL::Form* BrowserAttributesForm::create() { return new (std::nothrow) BrowserAttributesForm; }

BrowserAttributesForm::BrowserAttributesForm() = default;

BrowserAttributesForm::~BrowserAttributesForm() { clearLayouts(layouts_); }

std::vector<BrowserMultilistForm*> BrowserAttributesForm::columnForms() const
{
    std::vector<BrowserMultilistForm*> forms;
    for (const Column& column : columns_)
        forms.push_back(column.second);
    return forms;
}

// Appends a column under a fresh slot id. The slot is registered only once the column exists, so a
// failure leaves no empty slot behind.
BrowserMultilistForm* BrowserAttributesForm::addSearchColumn()
{
    if (!result_)
        return nullptr;
    BrowserSlotIDs& slots = result_->slotIds();
    const int32_t slotId = slots.nextId();
    BrowserMultilistForm* column = addColumn(slotId, false, -1);
    if (column)
        slots.addSlot(slotId, column);
    return column;
}

void BrowserAttributesForm::removeColumn(int32_t slotId)
{
    // The slot list was given the column's pointer, so it lets go before the column is destroyed.
    // An unknown slot id stops here and changes nothing.
    if (!result_ || !result_->slotIds().removeSlot(slotId))
        return;
    BrowserAttributesFormBase::removeColumn(slotId);
}

void BrowserAttributesForm::removeAllColumns()
{
    if (result_)
        result_->slotIds().clearSlots();
    dropAllColumns();
}

void BrowserAttributesForm::selectLayout(int32_t index)
{
    // The index is kept even when it names no layout; in that case the present columns stay as
    // they are.
    layoutIndex_ = index;
    if (index < 0 || index >= kSearchLayoutCount)
        return;
    // loadLayout appends to whatever is there, so the old columns must go first or both layouts
    // would stand side by side.
    removeAllColumns();
    loadLayout(index);
    layoutColumns();
    layout();
}

bool BrowserAttributesForm::loadLayout(int32_t index)
{
    if (index < 0 || index >= kSearchLayoutCount || !result_)
        return false;
    SetContainers& sets = result_->setContainers();
    sets.clearCascadeLists();
    for (const std::unique_ptr<ColumnSetting>& setting : layouts_[std::size_t(index)]) {
        const bool named = !setting->identity.name.empty();
        // The stored id is used while a container still has it; otherwise the saved identity is
        // looked up, so a set that came back under another id is found. A setting with neither is
        // a column saved without a set and still gets its empty column.
        int32_t id = setting->containerId != 0 && sets.hasContainer(setting->containerId) ? setting->containerId : 0;
        if (id == 0 && named)
            id = sets.findId(setting->identity);
        // A container that vanished keeps its place in the layout, unused,
        // until it exists again.
        if (id == 0 && named) {
            setting->used = 0;
            continue;
        }
        setting->used = 1;
        BrowserMultilistForm* column = addSearchColumn();
        if (!column)
            break;
        // The container comes first, because tree mode is read from the column afterwards and the
        // levels and modes below apply to its lists.
        column->setContainer(id);
        const bool tree = column->scrollForm() && column->scrollForm()->treeMode();
        if (column->container()) {
            // The count is limited to 65536 before the conversion to a signed number, so a huge
            // stored value cannot turn negative.
            if (tree)
                column->setShownLists(int32_t(std::min<uint32_t>(setting->shownLevels, 1u << 16)));
            if (setting->combineOperator != ColumnSetting::kNoCombineOperator)
                column->setCombineOperator(setting->combineOperator);
            if (setting->selectMode != ColumnSetting::kNoSelectMode)
                column->setSelectMode(setting->selectMode);
        } else if (tree) {
            column->setShownLists(1);
        }
        if (saveCounter_ <= 0 && named) {
            // The stream may have been read or written before, so it is rewound to give the
            // complete ticks.
            setting->ticks().memoryStorage().seek(0, QV::GP::kSeekStart);
            column->readTicks(setting->ticks());
        }
    }
    layoutColumns();
    result_->selectionManager().notifyListeners();
    return true;
}

bool BrowserAttributesForm::storeLayout(int32_t index)
{
    if (index < 0 || index >= kSearchLayoutCount)
        return false;
    // Columns are passed in screen order, the order in which loadLayout adds them again. The last
    // argument is true in exactly the state in which loadLayout leaves the ticks unread.
    storeColumnLayout(layouts_[std::size_t(index)], columnForms(), saveCounter_ > 0);
    return true;
}

void BrowserAttributesForm::clearAllTicks()
{
    for (const Column& column : columns_) {
        BrowserMultilistScrollForm* lists = column.second->scrollForm();
        if (!lists)
            continue;
        for (int32_t i = lists->listCount() - 1; i >= 0; --i)
            lists->list(i)->clearTicks();
    }
}

void BrowserAttributesForm::setCascade(bool on)
{
    for (const Column& column : columns_)
        if (BrowserMultilistScrollForm* lists = column.second->scrollForm())
            lists->setCascade(on, column.second->slotId());
}

void BrowserAttributesForm::fillPopupMenu(BrowserMultilistForm* column)
{
    // Cleared before the check for a result, so a form without one shows no stale entries from an
    // earlier opening.
    popupMenu().clearMenuTree();
    if (!result_)
        return;
    SetContainers& sets = result_->setContainers();
    std::vector<int32_t> ids;
    // The first container named "Components" is held back from the sorted list and added last
    // behind its own separator. Here 0 means that none was found.
    int32_t components = 0;
    for (const int32_t id : sets.idSet(0)) {
        const AttributesContainerBase* container = sets.findContainer(id);
        if (container && components == 0 && container->name == "Components")
            components = id;
        else
            ids.push_back(id);
    }
    for (const int32_t id : sets.treeIds())
        ids.push_back(id);
    // The user's own sets too: a column that stops showing one can show it
    // again.
    for (const int32_t id : sets.idSet(1))
        ids.push_back(id);
    // Ids without a container get no entry, so they need no place.
    std::erase_if(ids, [&sets](int32_t id) { return !sets.findContainer(id); });
    // Sorts by the name the user sees. The comparison needs a container for each id, which the
    // removal above ensures, and equal names keep the order in which they were collected.
    std::stable_sort(ids.begin(), ids.end(), [&sets](int32_t a, int32_t b) {
        return containerDisplayName(sets.findContainer(a)) < containerDisplayName(sets.findContainer(b));
    });
    const AttributesContainerBase* shown = column ? column->container() : nullptr;
    // The same entries serve both menus: opened on a column they change that column, otherwise
    // they add a new one.
    const int32_t value = column ? kShowInColumn : kAddColumn;
    const auto addContainer = [&](int32_t id) {
        const AttributesContainerBase* container = sets.findContainer(id);
        addChoice({}, containerDisplayName(container), value, showsSameContainer(shown, container), id, column);
    };
    for (const int32_t id : ids)
        addContainer(id);
    if (components != 0) {
        popupMenu().addMenuEntry({}, std::make_unique<QV::QGL::DETAIL::SeparatorMenuEntry>());
        addContainer(components);
    }
    LocalizedText& texts = LocalizedText::application();
    // A column without a set, its header open for the name of the user set
    // it is to show.
    popupMenu().addMenuEntry({}, std::make_unique<QV::QGL::DETAIL::SeparatorMenuEntry>());
    addChoice({}, texts.get(kNewUserSetText), kAddColumn, false, 0, column);
    if (!column)
        return;
    popupMenu().addMenuEntry({}, std::make_unique<QV::QGL::DETAIL::SeparatorMenuEntry>());
    popupMenu().addMenuEntry({}, std::make_unique<QV::QGL::DETAIL::SubMenuMenuEntry>(texts.get("Options"), 0));
    // The submenu was just appended, so it is the last top-level entry: with 12 entries its path
    // is 11. Adding anything before this line would point the options at the wrong entry.
    const QV::QGL::MenuPath options{popupMenu().childCount({}) - 1};
    // The first list's query supplies the check marks for the whole column.
    const BrowserAttributesListControl* first = column->scrollForm() ? column->scrollForm()->list(0) : nullptr;
    const int32_t op = first ? first->query().combineOperator() : 0;
    const int32_t mode = first ? first->query().selectMode() : 0;
    addChoice(options, texts.get("OR Mode"), kOrMode, op == AttributeListQuery::kOr, 0, column);
    addChoice(options, texts.get("AND Mode"), kAndMode, op == AttributeListQuery::kAnd, 0, column);
    popupMenu().addMenuEntry(options, std::make_unique<QV::QGL::DETAIL::SeparatorMenuEntry>());
    addChoice(options, texts.get("Multi Select"), kMultiSelect, mode == AttributeListQuery::kMultiSelect, 0, column);
    addChoice(options, texts.get("Single Select"), kSingleSelect, mode == AttributeListQuery::kSingleSelect, 0,
              column);
}

bool BrowserAttributesForm::applyMenuChoice(const MenuChoice& entry)
{
    if (!result_)
        return false;
    const int32_t value = entry.id();
    if (value == kAddColumn) {
        {
            // The hold spans adding and filling the column and ends with this block, before the
            // query is rebuilt once below.
            BrowserDBQueryResult::Hold hold(*result_);
            BrowserMultilistForm* column = addSearchColumn();
            if (column)
                column->showContainer(entry.containerId);
            // Gives the new column its place, which scrollToColumn reads. It was appended, so it
            // is the last one.
            layoutColumns();
            // A column that waits for the name of a new set comes into
            // view, its header open for typing.
            if (column && !column->container() && columnCount() > 0)
                if (QV::QGL::SubFormControl* control = columnControl(columnCount() - 1))
                    scrollToColumn(*control);
        }
        result_->rebuildQuery(true);
        return true;
    }
    if (value != kShowInColumn && value != kOrMode && value != kAndMode && value != kSingleSelect
        && value != kMultiSelect)
        return false;
    // The menu outlives nothing: a column removed since it was filled is
    // not touched.
    BrowserMultilistForm* column = entry.column;
    // Only addresses are compared here; the pointer is followed once it is known to be in the row.
    const auto mine = std::find_if(columns_.begin(), columns_.end(),
                                   [column](const Column& c) { return c.second == column; });
    if (!column || mine == columns_.end())
        return false;
    if (value != kShowInColumn)
        return column->applyMenuChoice(value, 0);
    // Picking toggles the entry's box, so the column's own container says
    // whether the entry was the checked one.
    if (showsSameContainer(column->container(), result_->setContainers().findContainer(entry.containerId))) {
        // Picking the set a column already shows removes that column, but the last remaining one
        // stays, so this menu cannot empty the row.
        if (columnCount() >= 2)
            removeColumn(column->slotId());
        return true;
    }
    column->showContainer(entry.containerId);
    return true;
}

} // namespace BRWS
