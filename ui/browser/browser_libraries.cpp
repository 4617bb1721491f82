/*
 * Shows the content libraries as a column of banners that the user can reorder by dragging.
 * rebuild fills items_ in the stored order; a press followed by enough movement makes pickUp take
 * the banner out of items_, while draggedControl_ keeps hold of it. dragOver then sets insertion_,
 * and a drop or a failed drag puts the banner back through startOpeningGap and finishMove, which
 * also writes the new order to the libraries. The timer tick moves the sliding banner; a
 * targetTop_ of zero or more means that a slide is running.
 */
#include "ui/browser/browser_libraries.h"

#include "ui/browser/browser_view_libraries.h"

#include "app/browser_list_style.h"
#include "app/engine_dialogs.h"
#include "app/form_manager.h"
#include "app/main_panels.h"
#include "app/ui_class_registry.h"
#include "engine/settings/content_libraries.h"
#include "ui/controls/timer_tick_relay.h"
#include "ui/toolkit/frame.h"
#include "ui/toolkit/label_control.h"
#include "ui/window/drag_drop.h"
#include "ui/window/window_events.h"

#include "varave/gp/clock.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

constexpr int32_t kLibraryDropFormat = 2;
constexpr int32_t kLibrariesListTickMs = 40;

QV::UIA::WindowBase* windowOf(const QV::QGL::Form& form)
{
    QV::QGL::Frame* frame = form.container() ? form.container()->hostingFrame() : nullptr;
    return frame ? frame->window() : nullptr;
}

ZantrelFormManager* managerOf(const BrowserViewLibraries* view) { return view ? view->formManager() : nullptr; }

} // namespace

// --- DragDropDataLibrary ------------------------------------------------------------------

DragDropDataLibrary::DragDropDataLibrary() : InternalPayload(formatId()) {}

int32_t DragDropDataLibrary::formatId() noexcept { return gDropFormatIds[kLibraryDropFormat]; }

// The cast drops the fraction, so 99.9 becomes 99. A slide may stop just short of its target,
// which stepAnimation's tolerance of one pixel covers.
int32_t easedStep(int64_t elapsedMs, int32_t current, int32_t target, int32_t durationMs)
{
    return int32_t(easeOutExpo(float(elapsedMs), float(current), float(target - current), float(durationMs)));
}

// --- BrowserLibraries ---------------------------------------------------------------------

QV::QGL::Form* BrowserLibraries::create() { return new (std::nothrow) BrowserLibraries; }

BrowserLibraries::BrowserLibraries() { origin_.list = this; }

// pickUp gives the drag system a pointer to origin_, a member that dies with the list, so the
// pointer is withdrawn here.
BrowserLibraries::~BrowserLibraries() { QV::UIA::forgetDropTarget(&origin_); }

bool BrowserLibraries::DragOrigin::handleEvent(int32_t code, intptr_t data)
{
    if (code != QV::UIA::kDragFinishedEvent || !list)
        return false;
    list->dragFinished(data ? *reinterpret_cast<const int32_t*>(data) : QV::UIA::kDragNotDropped);
    return true;
}

void BrowserLibraries::open()
{
    if (isOpen())
        return;
    // Read before the base class opens the form, so that it speaks of earlier opens only.
    const bool first = !wasOpened();
    ScrollableForm::open();
    // A close drops the timers: every open sets the tick again.
    if (!findControl(TimerTickRelay::kId))
        addControl(std::make_unique<TimerTickRelay>(
            [this](intptr_t tick) { handleEvent(QV::QGL::kTimerTickEvent, tick); }));
    if (QV::QGL::Control* relay = findControl(TimerTickRelay::kId))
        addTimer(relay, 1, kLibrariesListTickMs);
    if (!first)
        return;
    styleListControl(*this, kListColour);
    setVerticalScrollbarPolicy(kAlways);
    setHorizontalScrollbarPolicy(kNever);
    setScrollbarTrackInsets(0, 0, 0, 0);
}

void BrowserLibraries::close()
{
    resetDrag();
    capture(false);
    ScrollableForm::close();
}

void BrowserLibraries::setSize(int32_t width, int32_t height)
{
    ScrollableForm::setSize(width, height);
    layoutItems();
}

LibraryItem* BrowserLibraries::itemAt(int32_t index) const noexcept
{
    return index >= 0 && index < int32_t(items_.size()) ? items_[std::size_t(index)]->item() : nullptr;
}

void BrowserLibraries::clearItems()
{
    resetDrag();
    capture(false);
    mode_ = kNoAnimation;
    targetTop_ = -1;
    // Ids are gathered first because removing controls while walking controls() would upset the
    // loop. A banner in mid-drag is missing from items_ but is still a control of the form, so the
    // search by id finds it too.
    std::vector<int32_t> ids;
    for (const auto& control : controls())
        if (control->id() >= kFirstItemId || control->id() == kInsertionLine)
            ids.push_back(control->id());
    for (const int32_t id : ids)
        removeControl(id);
    items_.clear();
    draggedControl_ = nullptr;
    line_ = nullptr;
}

void BrowserLibraries::rebuild()
{
    clearItems();
    std::vector<std::pair<LibraryItemSFC*, uint32_t>> made;
    nextId_ = kFirstItemId;
    for (ContentLibrary* library = nextContentLibrary(nullptr); library; library = nextContentLibrary(library)) {
        if (library->isUserRemoved() || library->visibility() != ContentLibrary::kVisible
            || library->id() == kFactoryContentLibraryId)
            continue;
        auto host = std::make_unique<LibraryItemSFC>();
        host->setTypeName(LibraryItemSFC::kClassName);
        host->setId(nextId_++);
        host->setRect({0, 0, std::max(width() - 15, 1), LibraryItem::kCollapsedHeight});
        auto* added = static_cast<LibraryItemSFC*>(addControl(std::move(host)));
        if (!added)
            continue;
        if (LibraryItem* item = added->item()) {
            // Made at its collapsed height, so that it does not shrink into it.
            item->setSize(item->width(), LibraryItem::kCollapsedHeight);
            item->setLibrary(library, this);
        }
        made.emplace_back(added, library->userListIndex());
    }
    // Libraries with equal list indices keep the order in which nextContentLibrary returned them.
    std::stable_sort(made.begin(), made.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    for (const auto& [host, index] : made)
        items_.push_back(host);

    auto line = std::make_unique<QV::QGL::LabelControl>();
    line->setId(kInsertionLine);
    line->setBackgroundMode(QV::QGL::LabelControl::kBackgroundColour);
    line->setBackgroundColour(0xffffffffu);
    line->setLayer(6);
    line_ = static_cast<QV::QGL::LabelControl*>(addControl(std::move(line)));
    if (line_) {
        line_->setVisible(false);
        line_->setEnabled(false);
    }
    layoutItems();
}

void BrowserLibraries::layoutItems()
{
    LibraryItemSFC* animated = nullptr;
    if (targetTop_ >= 0) {
        // While a gap closes, the moving banner is the one that took over the index dragged_;
        // dragOver may already be changing insertion_ by then. While a gap opens, it is the banner
        // at insertion_.
        const int32_t index = mode_ == kClosingGap ? dragged_ : insertion_;
        if (index < 0 || index >= int32_t(items_.size())) {
            mode_ = kNoAnimation;
            targetTop_ = -1;
            resetDrag();
        } else {
            animated = items_[std::size_t(index)];
        }
    }
    const QV::QGL::Rect client = clientRect();
    const int32_t left = 0;
    const int32_t right = std::max(client.width() - contentInsets()[0] - contentInsets()[2], 1);
    int32_t y = 0;
    for (LibraryItemSFC* host : items_) {
        // The sliding banner keeps the top it has and y continues from there, so the banners below
        // move along with it.
        if (host == animated)
            y = host->rect().top;
        LibraryItem* item = host->item();
        // The banner takes the list's width and keeps its own height.
        if (item && item->width() != right - left)
            item->setSize(right - left, item->height());
        const int32_t h = item ? item->height() : host->height();
        host->setRect({left, y, right, y + h});
        y += h;
        if (item && item->isExpanded())
            y += 1;
    }
    setContentSize(std::max(width() - 15, 0), items_.empty() ? 0 : items_.back()->rect().bottom);
    updateScrollRange();
}

void BrowserLibraries::resetDrag()
{
    pressed_ = -1;
    pressX_ = -1;
    pressY_ = -1;
    insertion_ = -1;
    dragged_ = -1;
    mode_ = kNoAnimation;
    targetTop_ = -1;
    if (line_)
        line_->setVisible(false);
}

void BrowserLibraries::capture(bool on)
{
    if (captured_ == on)
        return;
    captured_ = on;
    // The outer form keeps the mouse on the list's host while it is held.
    auto* host = dynamic_cast<QV::QGL::SubFormControl*>(container());
    QV::QGL::Form* outer = host ? host->form() : nullptr;
    if (!outer)
        return;
    // Capture is given up only if this host still holds it, so that another control's capture is
    // left alone.
    if (on)
        outer->setCapture(host);
    else if (outer->capturingControl() == host)
        outer->releaseCapture();
}

void BrowserLibraries::toContent(int32_t& x, int32_t& y) const
{
    int32_t ox = 0;
    int32_t oy = 0;
    controlOrigin(ox, oy);
    x -= ox;
    y -= oy;
}

// Takes a banner out of the order without destroying it: the host stays a hidden control of the
// form until finishMove puts it back. With fewer than two banners there is nothing to reorder.
bool BrowserLibraries::pickUp(int32_t index, bool systemDrag)
{
    if (items_.size() < 2 || index < 0 || index >= int32_t(items_.size()))
        return false;
    dragged_ = index;
    pressed_ = -1;
    pressX_ = -1;
    pressY_ = -1;
    capture(true);
    mode_ = kClosingGap;
    LibraryItemSFC* host = items_[std::size_t(index)];
    draggedControl_ = host;
    host->setVisible(false);
    const bool last = index == int32_t(items_.size()) - 1;
    items_.erase(items_.begin() + index);
    // The banner that followed now has the same index and slides up. With three banners 60 high,
    // picking up index 0 makes the former index 1 slide from 60 to 0. Nothing follows the last
    // banner, so no slide is needed there.
    if (last) {
        finishMove();
    } else {
        targetTop_ = host->rect().top;
        animationStartUs_ = currentClock().nowMicros();
        animationNowUs_ = animationStartUs_;
    }
    if (systemDrag) {
        // The drag starts last, when the list's state is complete for the events it brings.
        // payload_ is a member, so the raw pointer given to the drag outlives this call.
        payload_ = std::make_unique<DragDropDataLibrary>();
        payload_->index = index;
        autoScroll_ = true;
        QV::UIA::startDragWithOrigin(&origin_, payload_.get(), platform::window::DROPEFFECT_COPY, windowOf(*this));
    }
    return true;
}

// Slides the banner at insertion_ down to make room. With two banners 60 high left and insertion_
// at 1, above is 60, so that banner goes from 60 to 120 and the dragged one fits between them. At
// the end of the list nothing has to move.
void BrowserLibraries::startOpeningGap()
{
    mode_ = kOpeningGap;
    if (insertion_ < int32_t(items_.size())) {
        const int32_t above = insertion_ > 0 ? items_[std::size_t(insertion_ - 1)]->rect().bottom : 0;
        targetTop_ = above + (draggedControl_ ? draggedControl_->height() : 0);
        animationStartUs_ = currentClock().nowMicros();
        animationNowUs_ = animationStartUs_;
    } else {
        finishMove();
    }
}

// Ends either slide. After a closing one only the animation stops and the drag goes on; after an
// opening one the banner returns to items_ and the drag is over. The insertion must precede
// storeOrder, which numbers what items_ holds, and resetDrag, which wipes insertion_.
void BrowserLibraries::finishMove()
{
    if (mode_ == kOpeningGap && draggedControl_) {
        const int32_t at = std::clamp(insertion_, 0, int32_t(items_.size()));
        items_.insert(items_.begin() + at, draggedControl_);
        draggedControl_->setVisible(true);
        draggedControl_ = nullptr;
        storeOrder();
        resetDrag();
        autoScroll_ = false;
        capture(false);
    }
    mode_ = kNoAnimation;
    targetTop_ = -1;
    layoutItems();
}

void BrowserLibraries::storeOrder()
{
    // Counts positions, not libraries: if the middle one of three hosts has no library, the others
    // get 0 and 2.
    uint32_t index = 0;
    for (LibraryItemSFC* host : items_)
        if (LibraryItem* item = host->item(); item && item->library())
            item->library()->setUserListIndex(index++);
        else
            ++index;
}

bool BrowserLibraries::dragOver(QV::UIA::DragDropData& drag)
{
    if (!drag.hasInternalData(DragDropDataLibrary::formatId()) || DragDropDataLibrary::formatId() == 0)
        return false;
    // The record's point is the window's: into the list's own coordinates,
    // then into the content's.
    int32_t x = drag.x;
    int32_t y = drag.y;
    int32_t originX = 0;
    int32_t originY = 0;
    toWindow(originX, originY);
    x -= originX;
    y -= originY;
    int32_t contentX = x;
    int32_t contentY = y;
    toContent(contentX, contentY);
    // The walk goes upwards, so the topmost banner whose bottom lies below the pointer wins. With
    // three banners 60 high, a contentY of 70 gives 2, then 1, with the line at 60. Below them
    // all, the end of the list is chosen.
    insertion_ = int32_t(items_.size());
    int32_t linePos = items_.empty() ? 0 : items_.back()->rect().bottom;
    for (int32_t i = int32_t(items_.size()) - 1; i >= 0; --i)
        if (contentY < items_[std::size_t(i)]->rect().bottom) {
            insertion_ = i;
            linePos = i > 0 ? items_[std::size_t(i - 1)]->rect().bottom : 0;
        }
    // The line is three pixels high and straddles the border: a border at 60 gives 58 to 61. Near
    // the top it is held at 0.
    linePos = linePos < 3 ? 0 : linePos - 2;
    if (line_) {
        line_->setRect({2, linePos, width(), linePos + 3});
        line_->setVisible(true);
    }
    drag.acceptDrop(nullptr, platform::window::DROPEFFECT_COPY);
    // Kept in the list's own coordinates, not the content's, because autoScroll compares them with
    // the visible edges.
    lastDragX_ = x;
    lastDragY_ = y;
    capture(true);
    return true;
}

bool BrowserLibraries::drop()
{
    bool consumed = false;
    // A drop counts only while a banner is picked up. If a slide follows, draggedControl_ remains
    // set and the mouse stays captured until finishMove.
    if (dragged_ >= 0 && insertion_ >= 0 && draggedControl_) {
        startOpeningGap();
        if (line_)
            line_->setVisible(false);
        consumed = true;
    } else {
        resetDrag();
    }
    if (!draggedControl_)
        capture(false);
    return consumed;
}

void BrowserLibraries::dragFinished(int32_t effect)
{
    autoScroll_ = false;
    if (effect == int32_t(platform::window::DROPEFFECT_COPY))
        return;
    // After a failed drag the banner goes back to the index it came from. If it was the last of
    // three, dragged_ and the size are both 2, so it is appended at once. A gap that is already
    // opening is left to finish.
    if (dragged_ >= 0 && draggedControl_ && mode_ != kOpeningGap) {
        insertion_ = std::min(dragged_, int32_t(items_.size()));
        startOpeningGap();
        if (line_)
            line_->setVisible(false);
    }
    if (!draggedControl_)
        capture(false);
}

void BrowserLibraries::stepAnimation()
{
    if (targetTop_ < 0)
        return;
    animationNowUs_ = currentClock().nowMicros();
    const int32_t index = mode_ == kClosingGap ? dragged_ : insertion_;
    if (index < 0 || index >= int32_t(items_.size())) {
        if (mode_ == kOpeningGap && index == int32_t(items_.size())) {
            finishMove();
            return;
        }
        resetDrag();
        return;
    }
    LibraryItemSFC* host = items_[std::size_t(index)];
    const int32_t current = host->rect().top;
    const bool rising = targetTop_ < current;
    // Each step starts from the banner's present top rather than from where the slide began, so
    // the easing works on the distance still left.
    int32_t next = easedStep((animationNowUs_ - animationStartUs_) / 1000, current, targetTop_, kAnimationMs);
    // The slide ends within one pixel of the target or past it, in either direction. Going from 60
    // to 0, a next of 1 is close enough and becomes 0.
    bool final = std::abs(current - targetTop_) <= 1 || (rising ? next <= targetTop_ : next >= targetTop_)
        || current == targetTop_;
    if (std::abs(next - targetTop_) <= 1)
        final = true;
    if (final)
        next = targetTop_;
    host->setRect({host->rect().left, next, host->rect().right, next + host->height()});
    layoutItems();
    if (final)
        finishMove();
}

void BrowserLibraries::autoScroll()
{
    if (!captured_ || !autoScroll_)
        return;
    const int32_t offset = scrollOffset();
    // The offset here grows downwards while the base class's falls, so a positive step moves
    // towards the top. This runs on the tick, so scrolling goes on while the pointer rests near an
    // edge.
    if (offset > 0 && lastDragY_ <= kAutoScrollEdge)
        scrollBy(0, kAutoScrollStep);
    else if (contentSize().y > clientRect().height() && lastDragY_ + kAutoScrollEdge >= height())
        scrollBy(0, -kAutoScrollStep);
}

bool BrowserLibraries::handleMouse(int32_t code, intptr_t data)
{
    if (code == QV::UIA::kMouseButtonEvent) {
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        if (mouse.button != QV::UIA::MouseButton::Left)
            return ScrollableForm::handleEvent(code, data);
        if (mouse.action == QV::UIA::kMouseRelease) {
            const bool held = dragged_ >= 0 && draggedControl_;
            const bool consumed = ScrollableForm::handleEvent(code, data);
            if (held) {
                drop();
            } else {
                capture(false);
                // resetDrag would stop a running slide halfway, so then the state is left for
                // finishMove to clear.
                if (targetTop_ < 0)
                    resetDrag();
            }
            return consumed || held;
        }
        // The base class goes first, so a press that it consumes does not begin a drag.
        if (ScrollableForm::handleEvent(code, data))
            return true;
        // A reorder still sliding into place ends first.
        if (targetTop_ >= 0)
            finishMove();
        int32_t x = mouse.x;
        int32_t y = mouse.y;
        toContent(x, y);
        for (int32_t i = 0; i < int32_t(items_.size()); ++i) {
            const QV::QGL::Rect r = items_[std::size_t(i)]->rect();
            if (r.width() <= 0)
                continue;
            if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
                pressed_ = i;
                pressX_ = x;
                pressY_ = y;
                capture(true);
                return true;
            }
        }
        return false;
    }
    // A move.
    const auto& mouse = *reinterpret_cast<const QV::UIA::MouseEventData*>(data);
    if (dragged_ >= 0)
        return true;
    if (pressed_ >= 0 && pressX_ >= 0 && pressY_ >= 0) {
        int32_t x = mouse.x;
        int32_t y = mouse.y;
        toContent(x, y);
        // The distance has to be exceeded on one axis at least, so a slightly shaky click does not
        // become a drag.
        if (std::abs(x - pressX_) > kPickUpDistance || std::abs(y - pressY_) > kPickUpDistance) {
            pickUp(pressed_, true);
            return true;
        }
    }
    return ScrollableForm::handleEvent(code, data);
}

bool BrowserLibraries::handleEvent(int32_t code, intptr_t data)
{
    switch (code) {
    case QV::QGL::kTimerTickEvent:
        if (targetTop_ >= 0)
            stepAnimation();
        autoScroll();
        // The banners hear the tick through the list (their height animations).
        for (std::size_t i = 0; i < items_.size(); ++i)
            if (LibraryItem* item = items_[i]->item())
                item->handleEvent(QV::QGL::kTimerTickEvent, data);
        return true;
    case QV::UIA::kMouseButtonEvent:
    case QV::UIA::kMouseMoveEvent:
        if (data)
            return handleMouse(code, data);
        break;
    case QV::UIA::kDragOverEvent:
        if (data && dragOver(*reinterpret_cast<QV::UIA::DragDropData*>(data)))
            return true;
        break;
    case QV::UIA::kDropEvent:
        if (data && reinterpret_cast<QV::UIA::DragDropData*>(data)->hasInternalData(DragDropDataLibrary::formatId())
            && DragDropDataLibrary::formatId() != 0)
            return drop();
        break;
    case QV::UIA::kDragFinishedEvent:
        dragFinished(data ? *reinterpret_cast<const int32_t*>(data) : QV::UIA::kDragNotDropped);
        return true;
    default:
        break;
    }
    return ScrollableForm::handleEvent(code, data);
}

void BrowserLibraries::openFile(const BPath& path)
{
    if (view_)
        view_->openFile(path);
}

void BrowserLibraries::removeLibrary(int32_t libraryId, uint32_t subId)
{
    // The library is only flagged, and rebuild skips flagged ones. Since rebuild removes every
    // banner, a pointer from itemAt must not be used after this call.
    if (ContentLibrary* library = findContentLibrary(libraryId, subId))
        library->setUserRemoved(true);
    rebuild();
    layoutItems();
}

void BrowserLibraries::locateLibrary(int32_t libraryId, uint32_t subId)
{
    if (ZantrelFormManager* manager = managerOf(view_))
        locateLibraryFolder(*manager, libraryId, subId);
}

void BrowserLibraries::showFileDescription(const QV::DB::PatchInfo& info)
{
    if (ZantrelFormManager* manager = managerOf(view_))
        if (InfoBarPanel* bar = manager->infoBar())
            bar->showFileDescription(info);
}

// The base class's offset is negative when scrolled down: its -80 is 80 here. setScrollOffset
// turns the sign back.
int32_t BrowserLibraries::scrollOffset() const { return -ScrollableForm::scrollOffset().y; }

int32_t BrowserLibraries::visibleHeight() const { return clientRect().height(); }

void BrowserLibraries::setScrollOffset(int32_t offset) { scrollTo({ScrollableForm::scrollOffset().x, -offset}); }

// --- BrowserLibrariesSFC ------------------------------------------------------------------

QV::QGL::Control* BrowserLibrariesSFC::create() { return new (std::nothrow) BrowserLibrariesSFC; }

BrowserLibrariesSFC::BrowserLibrariesSFC() { setFormClassName(BrowserLibraries::kClassName); }

std::unique_ptr<QV::QGL::Form> BrowserLibrariesSFC::createForm()
{
    std::unique_ptr<QV::QGL::Form> form = SubFormControl::createForm();
    // The caller gets ownership of the form; list_ only points to it, and is null if the form is
    // of another class.
    list_ = dynamic_cast<BrowserLibraries*>(form.get());
    return form;
}

void BrowserLibrariesSFC::attach(QV::QGL::Form& form)
{
    SubFormControl::attach(form);
    if (QV::QGL::Form* inner = embeddedForm())
        inner->setSize(width(), height());
}

void BrowserLibrariesSFC::setRect(const QV::QGL::Rect& rect)
{
    // The base class takes the rectangle first, so that width() and height() give the new size;
    // the inner list then lays its banners out again.
    SubFormControl::setRect(rect);
    if (QV::QGL::Form* inner = embeddedForm())
        inner->setSize(width(), height());
}
