/*
 * Runs the browser tab that lists the engine's modules by category and group above an optional
 * information pane. buildForm() binds the controls and measures the two possible list tops; from
 * then on the category, the groups and the pane's visibility are read back from gPreferences at
 * each use, so a click writes the preference first and refreshes afterwards. A category click goes
 * through setCategory(), setUpGroupButtons() and refreshCategory(), which refills the list and
 * ends in arrangePanes(); a group click leaves the button set-up as it is. The list height belongs
 * to the tab itself: initView() and separator drags write listHeight_, and arrangePanes() reads
 * it.
 */
#include "ui/browser/browser_view_modules.h"

#include "ui/browser/browser_module_info.h"
#include "ui/browser/module_categories.h"
#include "ui/browser/module_list.h"

#include "app/cursor_kinds.h"

#include "engine/settings/preferences.h"

#include "ui/toolkit/label_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/window/window_events.h"

#include <algorithm>
#include <new>

namespace {

// The group captions by the first group button's width: below 60, 60 to
// 110, above 110.
constexpr const char* kFilterCaptions[3][BrowserViewModules::kGroupCount] = {
    {"LP", "HP", "BP", "Peak", "Multi", "FX", "EQ"},
    {"LowPass", "HighPass", "BandPass", "Peak/Notch", "Multi", "Effect", "EQ"},
    {"LowPass Filters", "HighPass Filters", "Band Pass/Reject Flt.", "Peak/Notch Filters", "Multi Filters",
     "Effect Filters", "Equalisers"},
};
// The modulator groups have one set of captions for every button width; captionGroups() uses its
// width band for the filters alone.
constexpr const char* kModulatorCaptions[kModulatorGroupCount] = {"Envelopes", "LFOs", "Other", "External"};

// Accepts null because buildForm() may leave a frame or host unset, so arrangePanes() can place
// each one without a test of its own.
void setModulesRect(QV::QGL::Control* control, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    if (control)
        control->setRect({left, top, right, bottom});
}

} // namespace

QV::QGL::Form* BrowserViewModules::create() { return new (std::nothrow) BrowserViewModules; }

// Clamped at each read, so a stored number outside the range can't reach the button loops or the
// list's category code.
int32_t BrowserViewModules::category() const noexcept { return clampModuleCategory(gPreferences.lastBrowserView3SubItem); }

int32_t BrowserViewModules::filterGroup() const noexcept
{
    return clampFilterGroup(gPreferences.lastBrowserView3SubSubItem_1);
}

int32_t BrowserViewModules::modulatorGroup() const noexcept
{
    return clampModulatorGroup(gPreferences.lastBrowserView3SubSubItem_2);
}

bool BrowserViewModules::infoVisible() const noexcept { return gPreferences.browserViewModules_InfoVisible; }

QV::QGL::SwitchControl* BrowserViewModules::categoryButton(int32_t c) const noexcept
{
    return c >= 0 && c < 3 ? categories_[std::size_t(c)] : nullptr;
}

QV::QGL::SwitchControl* BrowserViewModules::groupButton(int32_t group) const noexcept
{
    return group >= 0 && group < kGroupCount ? groups_[std::size_t(group)] : nullptr;
}

QV::QGL::Control* BrowserViewModules::frame(int32_t id) const noexcept
{
    switch (id) {
    case kListFrame: return listFrame_;
    case kListInnerFrame: return listInnerFrame_;
    case kInfoFrame: return infoFrame_;
    case kInfoInnerFrame: return infoInnerFrame_;
    case kInfoBackFrame: return infoBackFrame_;
    default: return nullptr;
    }
}

ModuleList* BrowserViewModules::list() const noexcept { return listHost_ ? listHost_->list() : nullptr; }

BrowserModuleInfo* BrowserViewModules::info() const noexcept { return infoHost_ ? infoHost_->info() : nullptr; }

QV::QGL::Control* BrowserViewModules::upperSeparator() const { return separator_; }

// Effects have no groups, so their list starts right under the category row. Both bottoms are
// measured once, in buildForm().
int32_t BrowserViewModules::listTop() const noexcept
{
    return category() != kModuleCategoryEffects ? groupBottom_ : categoryBottom_;
}

void BrowserViewModules::showModuleInfo(int32_t classId)
{
    if (BrowserModuleInfo* pane = info())
        pane->showModule(classId);
}

// The order matters: the controls are bound first, then the rows are recorded, and only then do
// setUpGroupButtons() and refreshCategory() run, since they use the bound buttons, the row counts
// and both bottoms.
void BrowserViewModules::buildForm()
{
    if (isOpen())
        return;
    BrowserView::buildForm();
    QV::QGL::Control* bound = nullptr;
    // The cast leaves a null entry when the control is of another class; the later loops test each
    // pointer before they use it.
    for (std::size_t i = 0; i < categories_.size(); ++i)
        categories_[i] = dynamic_cast<QV::QGL::SwitchControl*>(bindControl(bound, kCategoryButtons[i]));
    info_ = dynamic_cast<QV::QGL::SwitchControl*>(bindControl(bound, kInfoButton));
    for (std::size_t i = 0; i < groups_.size(); ++i)
        groups_[i] = dynamic_cast<QV::QGL::SwitchControl*>(bindControl(bound, kGroupButtons[i]));
    listFrame_ = Form::findControl(kListFrame);
    listInnerFrame_ = Form::findControl(kListInnerFrame);
    infoFrame_ = Form::findControl(kInfoFrame);
    infoInnerFrame_ = Form::findControl(kInfoInnerFrame);
    infoBackFrame_ = Form::findControl(kInfoBackFrame);
    separator_ = dynamic_cast<QV::QGL::LabelControl*>(Form::findControl(kSeparator));
    listHost_ = dynamic_cast<ModuleListSubFormControl*>(bindControl(bound, kListHost));
    infoHost_ = dynamic_cast<BrowserModuleInfoCtrl*>(Form::findControl(kInfoHost));
    if (ModuleList* l = list())
        l->setView(this);

    if (info_) {
        info_->setFont(infoVisible() ? kCurrentFont : kOtherFont);
        info_->setValue(infoVisible() ? 1 : 0);
    }
    // A provisional state: refreshCategory() below sets the stored group's button to 1 and the
    // others to 0.
    for (QV::QGL::SwitchControl* group : groups_)
        if (group)
            group->setValue(1);
    // The list begins 3 pixels under its row. With the first button's bottom at 57 the top is 60;
    // without that button it is 3.
    groupBottom_ = (groups_[0] ? groups_[0]->rect().bottom : 0) + 3;
    categoryBottom_ = (categories_[0] ? categories_[0]->rect().bottom : 0) + 3;
    row1Count_ = 0;
    // Null buttons are recorded as well, so each keeps its place in the row and row1Count_ ends at
    // 4 with the information button.
    for (QV::QGL::SwitchControl* button : categories_)
        row1_[std::size_t(row1Count_++)] = button;
    row1_[std::size_t(row1Count_++)] = info_;
    row2Count_ = 0;
    for (QV::QGL::SwitchControl* group : groups_)
        row2_[std::size_t(row2Count_++)] = group;
    row2Mode_ = kRow2Equal;
    recordHeaderRows();

    setUpGroupButtons(category() == kModuleCategoryFilters ? kGroupCount : kModulatorGroupCount);
    refreshCategory();
}

// The list height is taken from where the separator stands after restoreSeparators(): a host top
// of 60 and a separator top of 260 give 200. The maximum keeps the rectangle from turning over
// when the separator lies above the host.
void BrowserViewModules::initView()
{
    restoreSeparators();
    if (listHost_ && separator_) {
        QV::QGL::Rect r = listHost_->rect();
        r.bottom = std::max(separator_->rect().top, r.top);
        listHost_->setRect(r);
        listHeight_ = listHost_->height();
    }
    arrangePanes();
}

void BrowserViewModules::setUpGroupButtons(int32_t count)
{
    // Two layouts exist, seven buttons or four; a count other than seven is taken as four.
    visibleGroups_ = count == kGroupCount ? kGroupCount : kModulatorGroupCount;
    // Only the last three buttons are switched here. The first four are shown or hidden by
    // refreshCategory(), which hides them for Effects.
    for (int32_t i = kModulatorGroupCount; i < kGroupCount; ++i)
        QV::QGL::showControl(groups_[std::size_t(i)], visibleGroups_ == kGroupCount);
    // The end picture moves with the count: with four buttons index 3 gets the last picture, with
    // seven it gets the middle one and index 6 the last.
    for (int32_t i = 0; i < visibleGroups_; ++i)
        if (QV::QGL::SwitchControl* group = groups_[std::size_t(i)])
            group->setPicture(i == 0                   ? kFirstGroupPicture
                              : i == visibleGroups_ - 1 ? kLastGroupPicture
                                                        : kMiddleGroupPicture);
    // The row divides among the buttons that show.
    row2Count_ = visibleGroups_;
    // The size stays the same; the call runs the layout again with the new row count.
    setSize(width(), height());
}

// Expects visibleGroups_ to fit the stored category already, so setCategory() calls
// setUpGroupButtons() first.
void BrowserViewModules::refreshCategory()
{
    const int32_t current = category();
    for (int32_t i = 0; i < 3; ++i)
        if (QV::QGL::SwitchControl* button = categories_[std::size_t(i)])
            button->setFont(i == current ? kCurrentFont : kOtherFont);
    // For Effects this takes the modulator group, which does no harm to the display because the
    // group buttons are hidden then.
    const int32_t stored = current == kModuleCategoryFilters ? filterGroup() : modulatorGroup();
    for (int32_t i = 0; i < kGroupCount; ++i) {
        QV::QGL::SwitchControl* group = groups_[std::size_t(i)];
        if (!group)
            continue;
        // Buttons past visibleGroups_ were hidden by setUpGroupButtons() and are left alone;
        // showing them here would bring the three extra filter buttons back for modulators.
        if (i < visibleGroups_)
            QV::QGL::showControl(group, current != kModuleCategoryEffects);
        group->setValue(i == stored ? 1 : 0);
    }
    if (ModuleList* l = list())
        l->fill(moduleCategoryCode(current, filterGroup(), modulatorGroup()));
    arrangePanes();
}

// The preference is written before the calls below because they read the category through
// category().
void BrowserViewModules::setCategory(int32_t value)
{
    gPreferences.lastBrowserView3SubItem = clampModuleCategory(value);
    setUpGroupButtons(category() == kModuleCategoryFilters ? kGroupCount : kModulatorGroupCount);
    refreshCategory();
}

// Filters and modulators remember their groups separately, so a change of category and back
// returns to the earlier group. While Effects are current neither preference changes.
void BrowserViewModules::setGroup(int32_t group)
{
    if (QV::QGL::SwitchControl* button = groupButton(group))
        button->setValue(1);
    if (category() == kModuleCategoryFilters)
        gPreferences.lastBrowserView3SubSubItem_1 = clampFilterGroup(group);
    else if (category() == kModuleCategoryModulators)
        gPreferences.lastBrowserView3SubSubItem_2 = clampModulatorGroup(group);
    refreshCategory();
}

bool BrowserViewModules::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    // The base sees each event first; its answer is not used.
    BrowserView::onControlEvent(controlId, code, data);
    if (code != QV::QGL::kValueChangedEvent)
        return false;
    for (int32_t i = 0; i < 3; ++i)
        if (controlId == kCategoryButtons[std::size_t(i)]) {
            setCategory(i);
            return false;
        }
    if (controlId == kInfoButton && info_) {
        // Stored before the font is chosen and the panes are arranged, since both ask
        // infoVisible().
        gPreferences.browserViewModules_InfoVisible = info_->value() > 0;
        info_->setFont(infoVisible() ? kCurrentFont : kOtherFont);
        arrangePanes();
        return false;
    }
    for (int32_t i = 0; i < kGroupCount; ++i)
        if (controlId == kGroupButtons[std::size_t(i)]) {
            setGroup(i);
            return false;
        }
    return false;
}

void BrowserViewModules::setSize(int32_t newWidth, int32_t newHeight)
{
    BrowserView::setSize(newWidth, newHeight);
    if (isOpen())
        arrangePanes();
}

// Called from arrangePanes(), so the captions follow each change of width. The first button's
// width decides for all seven: 59 takes the short names, 60 and 110 the middle ones, 111 the long
// ones.
void BrowserViewModules::captionGroups()
{
    if (!groups_[0])
        return;
    const int32_t w = groups_[0]->width();
    const std::size_t band = w < 60 ? 0 : w <= 110 ? 1 : 2;
    const int32_t current = category();
    for (int32_t i = 0; i < kGroupCount; ++i) {
        QV::QGL::SwitchControl* group = groups_[std::size_t(i)];
        if (!group)
            continue;
        if (current == kModuleCategoryFilters)
            group->setText(kFilterCaptions[band][std::size_t(i)]);
        else if (current == kModuleCategoryModulators && i < kModulatorGroupCount)
            group->setText(kModulatorCaptions[std::size_t(i)]);
    }
}

void BrowserViewModules::arrangePanes()
{
    if (!isOpen())
        return;
    const int32_t w = width();
    const int32_t h = height();
    const int32_t top = listTop();
    const int32_t s = separator_ ? separator_->height() : 0;
    // The height the two panes share, less the separator and a margin of 8 at the bottom. For a
    // form 600 high, a separator of 6 and a top of 90 this is 496.
    const int32_t room = h - s - top - 8;
    const bool shown = infoVisible();
    // With room at 496 the list gets at least 64 and at most 432, which leaves 64 for the
    // information. With the pane hidden the separator's 6 pixels come back: 502, so the list ends
    // at 592, again 8 above the bottom.
    const int32_t height = shown ? std::min(std::max(listHeight_, kMinimumPane), room - kMinimumPane) : room + s;
    setModulesRect(listHost_, 8, top, w - 5, top + height);
    setModulesRect(listFrame_, 8, top, w - 5, top + height);
    setModulesRect(listInnerFrame_, 8, top, w - 5 - 15, top + height);
    // The separator hides together with the pane, and onMouseDown() refuses an invisible
    // separator, so no drag can start while the pane is off.
    for (QV::QGL::Control* control : {static_cast<QV::QGL::Control*>(separator_), infoFrame_, infoInnerFrame_,
                                      infoBackFrame_, static_cast<QV::QGL::Control*>(infoHost_)})
        QV::QGL::showControl(control, shown);
    if (shown && separator_) {
        // The separator spans the panes it divides.
        const int32_t sepTop = top + height;
        setModulesRect(separator_, 8, sepTop, 8 + w - 13, sepTop + s);
        const int32_t below = sepTop + s;
        setModulesRect(infoHost_, 8, below, w - 5, h - 8);
        setModulesRect(infoFrame_, 8, below, w - 5, h - 8);
        setModulesRect(infoBackFrame_, 8, below, w - 5, h - 8);
        setModulesRect(infoInnerFrame_, 8, below, w - 5 - 14, h - 8);
    }
    captionGroups();
    invalidate();
}

void BrowserViewModules::showCursor(int32_t kind)
{
    cursorKind_ = kind;
    setCursor(cursorForKind(kind));
}

bool BrowserViewModules::handleEvent(int32_t code, intptr_t data)
{
    // While the separator is held the moves come as drags of the captured
    // host; they go to the same handler as hover moves.
    if (dragging_ && data && (code == QV::UIA::kMouseDragMoveEvent || code == QV::UIA::kMouseMoveEvent)) {
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseEventData*>(data);
        // The two key flags are passed as false because onMouseMove() ignores them.
        return onMouseMove(mouse.x, mouse.y, false, false);
    }
    // Only the left button's release ends the drag; other button events go on to the base.
    if (dragging_ && data && code == QV::UIA::kMouseButtonEvent) {
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        if (mouse.button == QV::UIA::MouseButton::Left && mouse.action == QV::UIA::kMouseRelease)
            return onMouseUp(mouse.x, mouse.y, false, false);
    }
    return BrowserView::handleEvent(code, data);
}

// Starts a drag only inside the separator's rectangle, whose right and bottom edges don't count.
// The host captures the mouse so that the moves keep coming when the pointer leaves the thin bar;
// endSeparatorDrag() releases it.
bool BrowserViewModules::onMouseDown(int32_t x, int32_t y, bool, bool)
{
    if (!separator_ || !separator_->isVisible())
        return false;
    const QV::QGL::Rect& r = separator_->rect();
    if (x < r.left || x >= r.right || y < r.top || y >= r.bottom)
        return false;
    dragging_ = true;
    if (BrowserViewSubFormControl* host = hostControl())
        host->captureMouse();
    showCursor(kResizeCursor);
    return true;
}

// The cursor is updated on hover too, but the move is consumed only during a drag.
bool BrowserViewModules::onMouseMove(int32_t x, int32_t y, bool, bool)
{
    const bool over = separator_ && separator_->isVisible() && x >= separator_->rect().left
                      && x < separator_->rect().right && y >= separator_->rect().top && y < separator_->rect().bottom;
    showCursor(over || dragging_ ? kResizeCursor : kArrowCursorKind);
    if (!dragging_)
        return false;
    dragSeparatorTo(y);
    return true;
}

// The pointer's distance from the list's top becomes the list height, at least 64. If the lower
// pane would get less than 64, the height is set back: for a form of 600, a group bottom of 90 and
// a separator of 6 it becomes 432, where the 72 is the minimum pane of 64 and the margin of 8.
void BrowserViewModules::dragSeparatorTo(int32_t y)
{
    listHeight_ = std::max(y - listTop(), kMinimumPane);
    // Measured below the group row, whether it shows or not.
    const int32_t s = separator_ ? separator_->height() : 0;
    if (height() - groupBottom_ - s - 8 - listHeight_ < kMinimumPane)
        listHeight_ = height() - groupBottom_ - s - 72;
    arrangePanes();
}

bool BrowserViewModules::onMouseUp(int32_t, int32_t, bool, bool)
{
    if (!dragging_)
        return false;
    endSeparatorDrag();
    return true;
}

// The counterpart of the capture in onMouseDown(); the height reached stays in listHeight_.
void BrowserViewModules::endSeparatorDrag()
{
    dragging_ = false;
    if (BrowserViewSubFormControl* host = hostControl())
        host->releaseMouse();
}
