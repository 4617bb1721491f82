/*
 * Shows the modules of a category as selectable rows and turns a press followed by a far enough
 * move into a drag of that row's module. fill rebuilds the rows from a category code and gives
 * each a host control whose form resource depends on selection. Row heights come from those forms,
 * so a change of selection refreshes the forms before layoutRows stacks them. Mouse events enter
 * through handleEvent, which converts them to content coordinates for onPress, onMove and
 * onRelease. These share the press state, which startRowDrag clears and replaces with dragged_
 * while the drag runs.
 */
#include "ui/browser/module_list.h"

#include "ui/browser/browser_view_modules.h"
#include "ui/browser/effect_slot_icon.h"

#include "app/edit_context.h"

#include "ui/toolkit/frame.h"
#include "ui/toolkit/label_control.h"
#include "ui/window/drag_drop.h"
#include "ui/window/picture.h"
#include "ui/window/window_events.h"

#include "platform/window/drag_drop.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

// The window that shows a form, for the drag's source.
QV::UIA::WindowBase* moduleListWindow(const QV::QGL::Form& form)
{
    QV::QGL::Frame* frame = form.container() ? form.container()->hostingFrame() : nullptr;
    return frame ? frame->window() : nullptr;
}

} // namespace

// --- ModuleForm -------------------------------------------------------------------------

QV::QGL::Form* ModuleForm::create() { return new (std::nothrow) ModuleForm; }

void ModuleForm::open()
{
    if (isOpen())
        return;
    Form::open();
    // The lookups need the opened form. A missing label, or a control of another type, leaves
    // name_ null, which showModule tests.
    name_ = dynamic_cast<QV::QGL::LabelControl*>(findControl(kNameLabel));
    iconHost_ = findControl(kIconHost);
    plate_ = findControl(kPlate);
    topEdge_ = findControl(kTopEdge);
    bottomEdge_ = findControl(kBottomEdge);
    marker_ = findControl(kMarker);
}

IFXIconForm* ModuleForm::icon() const noexcept
{
    const auto* host = dynamic_cast<const IFXIcon*>(iconHost_);
    return host ? host->iconForm() : nullptr;
}

void ModuleForm::showModule(int32_t classId, const std::string& name, bool highlight)
{
    if (name_)
        name_->setTextString(name);
    if (IFXIconForm* tile = icon()) {
        tile->setModuleClass(classId);
        tile->setHighlight(highlight);
    }
}

// --- ModuleFormSubFormControl ---------------------------------------------------------------

QV::QGL::Control* ModuleFormSubFormControl::create() { return new (std::nothrow) ModuleFormSubFormControl; }

// Only stores the values; the row form gets them at the next showRow.
void ModuleFormSubFormControl::setModule(int32_t classId, std::string name) noexcept
{
    classId_ = classId;
    name_ = std::move(name);
}

ModuleForm* ModuleFormSubFormControl::row() const noexcept { return dynamic_cast<ModuleForm*>(embeddedForm()); }

int32_t ModuleFormSubFormControl::rowHeight() const noexcept
{
    const QV::QGL::Form* form = embeddedForm();
    return form ? form->height() : 0;
}

void ModuleFormSubFormControl::showRow()
{
    // A control that has no width yet leaves the form at its own width.
    if (QV::QGL::Form* form = embeddedForm())
        if (width() > 0 && form->width() != width())
            form->setSize(width(), form->height());
    if (ModuleForm* r = row())
        r->showModule(classId_, name_, highlight_);
}

void ModuleFormSubFormControl::showSelected(bool selected)
{
    setFormId(selected ? ModuleForm::kSelectedFormId : ModuleForm::kFormId);
    // Whichever form is embedded after the id is set has to be given the name and icon again.
    showRow();
}

void ModuleFormSubFormControl::attach(QV::QGL::Form& form)
{
    SubFormControl::attach(form);
    // A module set before the form existed reaches it here, once the base class has attached it.
    showRow();
}

void ModuleFormSubFormControl::setRect(const QV::QGL::Rect& rect)
{
    SubFormControl::setRect(rect);
    // Only the width follows the control. The height stays the form's own, because layoutRows
    // reads it through rowHeight to size the control.
    if (QV::QGL::Form* form = embeddedForm())
        form->setSize(width(), form->height());
}

// --- ModuleList ---------------------------------------------------------------------------

QV::QGL::Form* ModuleList::create() { return new (std::nothrow) ModuleList; }

ModuleList::~ModuleList() = default;

void ModuleList::open()
{
    if (isOpen())
        return;
    ScrollableForm::open();
    setBackgroundMode(QV::QGL::Form::kBackgroundColour);
    setBackgroundColour(kFillColour);
    setHorizontalScrollbarPolicy(kNever);
    setVerticalScrollbarPolicy(kWhenNeeded);
}

void ModuleList::setSize(int32_t width, int32_t height)
{
    ScrollableForm::setSize(width, height);
    // The row width is derived from the view's, so a new size needs a new layout.
    layoutRows();
}

int32_t ModuleList::rowClassId(int32_t index) const noexcept
{
    return index >= 0 && index < rowCount() ? rows_[std::size_t(index)].classId : -1;
}

bool ModuleList::rowSelected(int32_t index) const noexcept
{
    return index >= 0 && index < rowCount() && rows_[std::size_t(index)].selected != 0;
}

ModuleFormSubFormControl* ModuleList::rowHost(int32_t index) const noexcept
{
    return index >= 0 && index < rowCount() ? rows_[std::size_t(index)].host : nullptr;
}

int32_t ModuleList::selectedRow() const noexcept
{
    for (int32_t i = 0; i < rowCount(); ++i)
        if (rows_[std::size_t(i)].selected)
            return i;
    return -1;
}

int32_t ModuleList::rowAt(int32_t x, int32_t y) const noexcept
{
    for (int32_t i = 0; i < rowCount(); ++i) {
        const ModuleFormSubFormControl* host = rows_[std::size_t(i)].host;
        if (!host)
            continue;
        const QV::QGL::Rect& r = host->rect();
        // Right and bottom edges are exclusive, and the gaps belong to no row: a first row 20 high
        // covers y 3 to 22, the next starts at 25, and y 23 or 24 finds nothing.
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
            return i;
    }
    return -1;
}

void ModuleList::clearRows()
{
    // The host pointers are borrowed from the pane, so the controls are removed by id while the
    // rows still hold them, and the rows are dropped afterwards. The pressed index refers to those
    // rows and goes with them.
    for (const Row& row : rows_)
        if (row.host)
            removeControl(row.host->id());
    rows_.clear();
    pressed_ = false;
    pressedRow_ = -1;
}

void ModuleList::fill(int32_t code)
{
    clearRows();
    code_ = code;
    EditContext* context = view_ ? view_->editContext() : nullptr;
    // The lock covers the name lookups and the first showing of the row forms, and is released
    // before showInformation calls into the view.
    if (context)
        context->lock();
    const std::vector<int32_t> ids = moduleCategoryClassIds(code);
    rows_.reserve(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        auto host = std::make_unique<ModuleFormSubFormControl>();
        // The id equals the row index, and clearRows removes the control by it.
        host->setId(int32_t(i));
        host->setTypeName(ModuleFormSubFormControl::className());
        host->setFormClassName(ModuleForm::className());
        host->setFormId(i == 0 ? ModuleForm::kSelectedFormId : ModuleForm::kFormId);
        host->setModule(ids[i], moduleRowName(code, ids[i]));
        host->setIconHighlight(true);
        // A provisional rectangle; layoutRows sets the real one at the end of fill.
        host->setRect({kRowLeft, 0, kRowLeft + 20, 20});
        Row row;
        row.selected = i == 0 ? 1 : 0;
        row.classId = ids[i];
        // The pane takes ownership of the host, and the row keeps a plain pointer that is valid
        // until clearRows.
        row.host = static_cast<ModuleFormSubFormControl*>(addControl(std::move(host)));
        rows_.push_back(row);
    }
    showRowForms();
    if (context)
        context->unlock();
    showInformation(0);
    layoutRows();
}

void ModuleList::showRowForms()
{
    for (const Row& row : rows_)
        if (row.host)
            row.host->showSelected(row.selected != 0);
}

void ModuleList::showInformation(int32_t index)
{
    if (view_ && index >= 0 && index < rowCount())
        view_->showModuleInfo(rows_[std::size_t(index)].classId);
}

void ModuleList::selectRow(int32_t index)
{
    if (index < 0 || index >= rowCount())
        return;
    for (int32_t i = 0; i < rowCount(); ++i)
        rows_[std::size_t(i)].selected = i == index ? 1 : 0;
    showInformation(index);
    // Forms before layout: the selected and plain forms are separate resources, so a row's height
    // may change with its selection.
    showRowForms();
    layoutRows();
}

void ModuleList::layoutRows()
{
    int32_t bottom = kFirstRowTop;
    for (const Row& row : rows_)
        if (row.host)
            bottom += row.host->rowHeight() + kRowGap;
    // The content's height first: it decides whether the bar takes room.
    setContentSize(width(), bottom);
    updateScrollRange();
    const QV::QGL::Rect client = clientRect();
    const int32_t contentWidth = client.width() - contentInsets()[0] - contentInsets()[2];
    // A client width of 200 without insets gives 200 - 3 - 4 = 193, so rows span 4 to 197 and
    // leave 3 pixels at the right. The lower bound of 1 keeps the width positive in a very narrow
    // view.
    const int32_t rowWidth = std::max(contentWidth - 3 - kRowLeft, 1);
    int32_t y = kFirstRowTop;
    int32_t widest = 0;
    int32_t last = 0;
    for (const Row& row : rows_) {
        if (!row.host)
            continue;
        const int32_t h = row.host->rowHeight();
        row.host->setRect({kRowLeft, y, kRowLeft + rowWidth, y + h});
        widest = std::max(widest, rowWidth);
        last = y + h;
        y = last + kRowGap;
    }
    // The width is now that of the rows instead of the whole view. The height agrees with the
    // first pass: two rows of 20 end at 45, plus the gap 47, the same as 3 + 22 + 22.
    setContentSize(widest, last + kRowGap);
    updateScrollRange();
    invalidate();
}

void ModuleList::capture(bool on)
{
    auto* host = dynamic_cast<QV::QGL::SubFormControl*>(container());
    if (!host)
        return;
    if (on)
        host->captureMouse();
    else
        host->releaseMouse();
}

bool ModuleList::onPress(int32_t x, int32_t y)
{
    // A press while a row is still marked as carried only ends that state; it is consumed without
    // selecting anything.
    if (dragged_ >= 0) {
        capture(false);
        dragged_ = -1;
        return true;
    }
    const int32_t index = rowAt(x, y);
    if (index < 0)
        return false;
    for (int32_t i = 0; i < rowCount(); ++i)
        rows_[std::size_t(i)].selected = i == index ? 1 : 0;
    showInformation(index);
    showRowForms();
    layoutRows();
    // The press is kept in content coordinates, the same ones onMove compares with.
    pressed_ = true;
    pressX_ = x;
    pressY_ = y;
    pressedRow_ = index;
    return true;
}

bool ModuleList::onMove(int32_t x, int32_t y)
{
    if (!pressed_ || pressedRow_ < 0)
        return false;
    // Both distances must be within the limit to stay a click: from a press at (10, 10), a move to
    // (18, 18) does nothing, while x or y 19 starts the drag.
    if (std::abs(x - pressX_) <= kDragDistance && std::abs(y - pressY_) <= kDragDistance)
        return false;
    startRowDrag(pressedRow_);
    return true;
}

bool ModuleList::onRelease()
{
    // Read before it is cleared, so the caller learns whether this release ended a press of the
    // list's own. After a drag has begun it is already false.
    const bool was = pressed_;
    capture(false);
    pressed_ = false;
    pressedRow_ = -1;
    return was;
}

void ModuleList::startRowDrag(int32_t index)
{
    ModuleFormSubFormControl* host = rowHost(index);
    if (!host)
        return;
    capture(true);
    // The press ends before the drag call, so a move that arrives while the call runs cannot start
    // a second drag from onMove.
    dragged_ = index;
    pressed_ = false;
    pressedRow_ = -1;
    // The drag call gets a bare pointer, so the list owns the payload until that call returns.
    payload_ = std::make_unique<DragDropDataModule>(rows_[std::size_t(index)].classId);
    // The row as it shows, held where the press was.
    QV::UIA::Picture picture;
    // If the picture cannot be made, the drag still runs with a null picture.
    const bool drawn = picture.resize(std::max(host->width(), 1), std::max(host->height(), 1), false);
    if (drawn) {
        picture.fill(0);
        // The origin is shifted by the row's corner: a row at (4, 25) is drawn with origin (-4,
        // -25) and so fills the picture from (0, 0).
        picture.setOrigin(-host->rect().left, -host->rect().top);
        picture.setClipRect(host->rect());
        host->draw(picture);
        picture.setOrigin(0, 0);
        picture.resetClip();
    }
    // The grab point is relative to the row: a press at (30, 31) on a row at (4, 25) gives (26,
    // 6).
    const QV::UIA::DragImage image{drawn ? &picture : nullptr, std::clamp(pressX_ - host->rect().left, 0, host->width()),
                                   std::clamp(pressY_ - host->rect().top, 0, host->height())};
    QV::UIA::startInternalDrag(payload_.get(), platform::window::DROPEFFECT_COPY, moduleListWindow(*this), &image);
    // The drag has ended (dropped or not): no row is carried, and the
    // button went up inside the drag, so the mouse is free again.
    payload_.reset();
    // A drag-leave event or a press handled during the call may already have reset this and
    // released the mouse.
    if (dragged_ >= 0) {
        dragged_ = -1;
        capture(false);
    }
}

bool ModuleList::handleEvent(int32_t code, intptr_t data)
{
    // Handled ahead of the mouse checks, as it needs no event data.
    if (code == QV::UIA::kDragLeaveEvent && dragged_ >= 0) {
        capture(false);
        dragged_ = -1;
        return true;
    }
    const bool mouse = code == QV::UIA::kMouseButtonEvent || code == QV::UIA::kMouseMoveEvent
                       || code == QV::UIA::kMouseDragMoveEvent;
    if (!mouse || !data)
        return ScrollableForm::handleEvent(code, data);
    const auto& at = *reinterpret_cast<const QV::UIA::MouseEventData*>(data);
    const QV::QGL::Rect client = clientRect();
    const bool inside = at.x >= client.left && at.x < client.right && at.y >= client.top && at.y < client.bottom;
    // Once a press or drag is under way, events outside the view still count, so a press near the
    // edge can turn into a drag beyond it.
    if (!inside && !pressed_ && dragged_ < 0)
        return ScrollableForm::handleEvent(code, data);
    int32_t originX = 0;
    int32_t originY = 0;
    controlOrigin(originX, originY);
    // With an origin y of -50, a pointer at y 30 is content y 80, which is what rowAt expects in a
    // scrolled list.
    const int32_t x = at.x - originX;
    const int32_t y = at.y - originY;
    if (code == QV::UIA::kMouseButtonEvent) {
        // The wider event type is read only after the code has shown this to be a button event.
        const auto& button = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        if (button.button != QV::UIA::MouseButton::Left)
            return ScrollableForm::handleEvent(code, data);
        // A release without a press of the list's own goes on to the pane.
        if (button.action == QV::UIA::kMouseRelease)
            return onRelease() || ScrollableForm::handleEvent(code, data);
        // Any other action of the left button is treated as a press; one that hits no row goes to
        // the pane.
        if (onPress(x, y))
            return true;
        return ScrollableForm::handleEvent(code, data);
    }
    if (onMove(x, y))
        return true;
    return ScrollableForm::handleEvent(code, data);
}

// --- ModuleListSubFormControl -----------------------------------------------------------------

QV::QGL::Control* ModuleListSubFormControl::create() { return new (std::nothrow) ModuleListSubFormControl; }

ModuleList* ModuleListSubFormControl::list() const noexcept { return dynamic_cast<ModuleList*>(embeddedForm()); }

void ModuleListSubFormControl::attach(QV::QGL::Form& form)
{
    SubFormControl::attach(form);
    if (QV::QGL::Form* inner = embeddedForm())
        inner->setSize(width(), height());
}

void ModuleListSubFormControl::setRect(const QV::QGL::Rect& rect)
{
    SubFormControl::setRect(rect);
    if (QV::QGL::Form* inner = embeddedForm())
        inner->setSize(width(), height());
}
