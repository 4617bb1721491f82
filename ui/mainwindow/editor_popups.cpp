/*
 * Puts an editor panel into a floating window that is created once and then shown, hidden and
 * resized. The constructor adds the form under the edit context's lock, prepares the panel and
 * opens the window with the panel host still hidden. Choosing a size and showing the popup both
 * end in applyPopupSize; size events go to resized, which passes the client size on to the form,
 * the host control and the panel. Timer ticks run inside the edit context's section, and a close
 * request is refused and turned into hiding plus a callback.
 */
#include "ui/mainwindow/editor_popups.h"

#include "app/dialog_controls.h"
#include "app/edit_context.h"
#include "app/form_manager.h"
#include "app/module.h"

#include "ui/controls/button_menu.h"
#include "ui/toolkit/popup_menu.h"
#include "ui/toolkit/sub_form_control.h"
#include "ui/window/screens.h"
#include "ui/window/window_events.h"

#include <algorithm>
#include <cstdio>
#include <string>

// --- HintForwardingFormManager ---------------------------------------------------------------

HintForwardingFormManager::HintForwardingFormManager(QV::QGL::FormManager* target) : target_(target)
{
    setHintsOn(true);
}

void HintForwardingFormManager::showHint(QV::QGL::Control& control)
{
    if (target_)
        target_->showHint(control);
}

void HintForwardingFormManager::hideHint()
{
    if (target_)
        target_->hideHint();
}

void HintForwardingFormManager::showHelpTag(const std::string& key)
{
    if (target_)
        target_->showHelpTag(key);
}

void HintForwardingFormManager::hintsSwitchedOff()
{
    if (target_)
        target_->hintsSwitchedOff();
}

// --- The two popups --------------------------------------------------------------------------

const EditorPopupLayout MapPopup::kLayout{
    "Mapping Editor",
    kFormId,
    kSizeMenuId,
    kCaptionId,
    {&Preferences::mapPopupWidth_A, &Preferences::mapPopupWidth_B, &Preferences::mapPopupWidth_C},
    {&Preferences::mapPopupHeight_A, &Preferences::mapPopupHeight_B, &Preferences::mapPopupHeight_C},
    &Preferences::lastViewSizeMapPopup,
    353,
};

// The size members are pointers to preference fields, not values, so the shared base class reads
// gPreferences afresh at each use. The last number is the smallest height, 364 here against 353
// for the mapping editor.
const EditorPopupLayout SamplePopup::kLayout{
    "Loop Editor",
    kFormId,
    kSizeMenuId,
    kCaptionId,
    {&Preferences::samplePopupWidth_A, &Preferences::samplePopupWidth_B, &Preferences::samplePopupWidth_C},
    {&Preferences::samplePopupHeight_A, &Preferences::samplePopupHeight_B, &Preferences::samplePopupHeight_C},
    &Preferences::lastViewSizeSamplePopup,
    364,
};

// --- EditorPopupForm -------------------------------------------------------------------------

void EditorPopupForm::open()
{
    QV::QGL::Form::open();
    // Without this guard a second open would register the listener again and refill the menu. The
    // flag is set before the lookups, so a missing menu is not searched for again.
    if (built_)
        return;
    built_ = true;
    host_ = dynamic_cast<QV::QGL::SubFormControl*>(findControl(EditorPopup::kPanelHostId));
    sizeMenu_ = dialogcontrols::typedControl<ButtonMenuControlWrapper>(*this, popup_.layout().sizeMenuId,
                                                                       ButtonMenuControlWrapper::className());
    if (!sizeMenu_)
        return;
    sizeMenu_->addListener(this);
    QV::QGL::PopupMenu& menu = sizeMenu_->model();
    menu.removeAllItems();
    for (int32_t slot = 0; slot < EditorPopup::kSlots; ++slot) {
        // The text shows the size as clamped: slot A of the mapping popup stored as 500 x 300
        // reads "size A (619 x 353)", while the short caption is just "size A". The texts are made
        // once, so a preference changed later does not alter them.
        const QV::UIA::Size size = popup_.slotSize(slot);
        const char letter = char('A' + slot);
        char text[64];
        std::snprintf(text, sizeof text, "size %c (%d x %d)", letter, int(size.x), int(size.y));
        const std::string caption = std::string("size ") + letter;
        menu.addItemString(text, caption.c_str(), slot);
    }
    sizeMenu_->setShowSelection(true);
    sizeMenu_->setSelectedIndex(popup_.chosenSize());
}

bool EditorPopupForm::onControlEvent(int32_t controlId, int32_t code, intptr_t)
{
    if (!sizeMenu_ || controlId != sizeMenu_->id() || code != QV::QGL::kValueChangedEvent)
        return false;
    popup_.chooseSize(sizeMenu_->selectedIndex());
    return true;
}

// --- EditorPopup -----------------------------------------------------------------------------

EditorPopup::EditorPopup(const EditorPopupLayout& layout, QV::QGL::ResourceManager* resources,
                         QV::UIA::WindowBase* owner, EditContext& context)
    : Window(nullptr, new HintForwardingFormManager(context.formManager()), kOwnsManager), layout_(layout),
      form_(*this), owner_(owner), context_(context)
{
    HintForwardingFormManager& manager = hintManager();
    manager.setFlags(manager.flags() | QV::QGL::FormManager::kOpenAddedForms);
    manager.setResourceManager(resources);
    form_.setResourceManager(resources);
    {
        // The panel binds itself to the edit context it finds locked.
        EditLock lock(context_);
        // panelHost() is null until EditorPopupForm::open has run, so the form has to be open by
        // the end of this call for the steps below to find the panel.
        manager.addForm(form_, layout_.formId, true);
    }
    if (auto* hosted = dynamic_cast<PopupPanel*>(panel()))
        hosted->prepareForPopup();
    fitStandIn();
    if (QV::QGL::SubFormControl* host = panelHost())
        host->setVisible(false);

    QV::UIA::WindowDescription description;
    using D = QV::UIA::WindowDescription;
    description.flags = D::kPositionGiven | D::kSizeGiven | D::kClientSize;
    if (owner_) {
        description.owner = owner_;
        description.flags |= D::kOwnerGiven;
    }
    description.style = kStyle;
    description.left = kLeft;
    description.top = kTop;
    // Measured after the panel was prepared and fitted. Right and bottom are edges, not lengths:
    // content of 700 x 500 gives 1100 and 800.
    const QV::UIA::Size content = manager.contentSize();
    description.right = kLeft + content.x;
    description.bottom = kTop + content.y;
    description.setTitle(layout_.title);
    open(description);
}

EditorPopup::~EditorPopup()
{
    if (getHandle() != platform::window::kNoWindow)
        QV::UIA::PopupWindow::close();
    form_.close();
    // form_ is a member and so is destroyed before the base class that holds the manager; taking
    // it out first keeps the manager from pointing at a dead form.
    hintManager().removeForm(form_, false);
}

HintForwardingFormManager& EditorPopup::hintManager() noexcept
{
    return *static_cast<HintForwardingFormManager*>(formManager());
}

QV::QGL::Form* EditorPopup::panel() const noexcept
{
    QV::QGL::SubFormControl* host = panelHost();
    return host ? host->embeddedForm() : nullptr;
}

int32_t EditorPopup::chosenSize() const noexcept
{
    return std::clamp(gPreferences.*(layout_.chosen), 0, kSlots - 1);
}

QV::UIA::Size EditorPopup::slotSize(int32_t slot) const noexcept
{
    const auto at = std::size_t(std::clamp(slot, 0, kSlots - 1));
    return {std::clamp(gPreferences.*(layout_.widths[at]), kMinimumWidth, kMaximumWidth),
            std::clamp(gPreferences.*(layout_.heights[at]), layout_.minimumHeight, kMaximumHeight)};
}

void EditorPopup::applyPopupSize()
{
    QV::UIA::Size size = slotSize(chosenSize());
    // A size larger than the screen (size C on an 800 x 600 one) would leave
    // the size menu and the lower rows beyond its edges, with no way back to
    // a smaller size: the window takes what the screen holds inside its
    // frame, never less than its smallest size. The chosen size stays.
    const QV::UIA::Point from = getPosition(false);
    const QV::GP::Rect work = QV::UIA::findNearestMonitor(from.x, from.y).workArea;
    if (!work.isEmpty()) {
        const QV::UIA::Size outer = getSize(false);
        const QV::UIA::Size client = getSize(true);
        // Outer size minus client size is the frame, which must fit on the screen too. On an 800 x
        // 600 work area with a frame of 16 x 39 the room is 784 x 561, so 1200 x 900 shrinks to
        // that; on one 600 wide the room of 584 is raised to kMinimumWidth, 619.
        const int32_t roomX = work.right - work.left - std::max(0, outer.x - client.x);
        const int32_t roomY = work.bottom - work.top - std::max(0, outer.y - client.y);
        size.x = std::min(size.x, std::max(roomX, kMinimumWidth));
        size.y = std::min(size.y, std::max(roomY, layout_.minimumHeight));
    }
    setSize(size, true);
    // A larger size grows the window to the right and down from where it
    // is; past the screen's edges it would take its size menu out of
    // reach, so it moves back inside, its top left corner first.
    const QV::UIA::Point at = getPosition(false);
    // The outer size has to be read after the resize, since the old one could seem to fit where
    // the new one does not.
    const QV::UIA::Point inside = QV::UIA::cornerInsideWorkArea(at, getSize(false));
    if (inside.x != at.x || inside.y != at.y)
        setPosition(inside, false);
}

void EditorPopup::chooseSize(int32_t slot)
{
    gPreferences.*(layout_.chosen) = std::clamp(slot, 0, kSlots - 1);
    applyPopupSize();
}

void EditorPopup::showPopup(bool show)
{
    if (QV::QGL::SubFormControl* host = panelHost())
        host->setVisible(show);
    QV::UIA::PopupWindow::show(show);
    if (show)
        applyPopupSize();
}

void EditorPopup::fitStandIn()
{
    QV::QGL::SubFormControl* host = panelHost();
    QV::QGL::Form* hosted = panel();
    if (host && hosted && hosted->resourceId() < 0)
        hosted->setSize(host->width(), host->height());
}

bool EditorPopup::handleEvent(int32_t code, intptr_t data)
{
    switch (code) {
    case QV::UIA::kTimerTickEvent:
        tickUnlessBusy(data);
        return true;
    case QV::UIA::kSizeEvent: {
        const bool handled = Window::handleEvent(code, data);
        resized();
        return handled;
    }
    case QV::UIA::kCloseQueryEvent:
        // The base class's result is ignored, and the flag is written after this call so that the
        // refusal has the last word.
        Window::handleEvent(code, data);
        // The popup is kept for the next show: the request is refused.
        if (auto* allowed = reinterpret_cast<uint8_t*>(data))
            *allowed = 0;
        closedByUser();
        return true;
    default:
        return Window::handleEvent(code, data);
    }
}

void EditorPopup::tickUnlessBusy(intptr_t data)
{
    QV::GP::CriticalSection& section = context_.section();
    section.enter();
    // Checked with the section held, which stays held until the panel has finished its tick. A
    // tick that falls in a busy phase is dropped, not saved up. The section is left by hand, so an
    // early return added here would have to leave it too.
    if (context_.busyCount() == 0) {
        Window::handleEvent(QV::UIA::kTimerTickEvent, data);
        // The hosted panel's own periodic work (its MIDI capture, the
        // sample-name hint, the transport) runs on the ticks the edit view
        // hands its panels in the rack; a sub-form passes no ticks on.
        if (QV::QGL::Form* hosted = panel(); hosted && isVisible() && hosted->isVisible())
            hosted->handleEvent(QV::UIA::kTimerTickEvent, 0);
    }
    section.leave();
}

void EditorPopup::resized()
{
    const QV::UIA::Size size = getSize(true);
    // A minimised window can report an empty client area; passing that on would collapse the form
    // and the panel.
    if (size.x <= 0 || size.y <= 0)
        return;
    form_.setSize(size.x, size.y);
    if (QV::QGL::SubFormControl* host = panelHost(); host && (host->width() != size.x || host->height() != size.y)) {
        const QV::GP::Rect r = host->rect();
        host->setRect({r.left, r.top, r.left + size.x, r.top + size.y});
    }
    fitStandIn();
    if (auto* module = dynamic_cast<Module*>(panel()))
        module->refresh();
    if (ButtonMenuControlWrapper* menu = sizeMenu())
        menu->setSelectedIndex(chosenSize());
}

void EditorPopup::closedByUser()
{
    if (auto* hosted = dynamic_cast<PopupPanel*>(panel()))
        hosted->popupClosed();
    if (QV::QGL::SubFormControl* host = panelHost())
        host->setVisible(false);
    QV::UIA::PopupWindow::show(false);
    // The callback comes last, with the window already hidden, whereas the panel was told first,
    // before its host was hidden.
    if (closeCallback_)
        closeCallback_(closeUserData_);
}
