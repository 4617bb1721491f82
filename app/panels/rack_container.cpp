/*
 * Arranges the rack's sections inside the main window and keeps that arrangement in step with the
 * form manager's visibility flags. Building the form binds the section controls, starts a timer
 * and lays out; afterwards layout() does the stacking, and resizing, refreshing, dragging the
 * separator and changing the view mode lead back to it. refresh() compares the flags and the
 * output section's height with those of the last layout and calls layout() when one differs. The
 * multi view is asked for through its host on use, so calls meant for it do nothing while none is
 * hosted. Ticks, and keys that the panel leaves over, are passed on to it by hand.
 */
#include "app/panels/rack_container.h"

#include "app/form_manager.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/settings/preferences.h"

#include "ui/controls/draggable_separator.h"
#include "ui/controls/timer_tick_relay.h"
#include "ui/mainwindow/quick_load_panel.h"
#include "ui/toolkit/control.h"
#include "ui/toolkit/sub_form_control.h"

#include <algorithm>
#include <memory>
#include <new>

namespace {

// The sections' classes and the heights their controls have in the form;
// a section whose class is not registered keeps its place with an empty
// sub-form of that height.
struct SectionClass {
    int32_t id;
    // The type name a control must carry to count as this section's own; bindSection compares it
    // with the control's.
    const char* className;
    // Used just for the placeholder that bindSection makes; a control the form already has keeps
    // its own height.
    int32_t height;
};
constexpr SectionClass kSections[] = {
    {RackContainerForm::kMultiId, "MultiSubFormControl", 500},
    {RackContainerForm::kOutputId, "OutputModuleSubFormControl", 285},
    {RackContainerForm::kMasterId, "MasterModuleSubFormControl", 55},
    {RackContainerForm::kKeyboardId, "KeyboardModuleSubFormControl", 74},
};

// The two events a text edit sends when it ends; the separator's listener
// leaves them alone.
constexpr int32_t kEditEndedEvents[] = {100004, 100005};

// A missing control counts as 0 high, so the sums in the layout need no null checks and a missing
// section takes no room.
int32_t heightOf(const QV::QGL::Control* control) { return control ? control->rect().height() : 0; }

// Moves a section and sizes the form it hosts to it.
void placeSection(QV::QGL::Control* control, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    if (!control)
        return;
    control->setRect({left, top, right, bottom});
    // The hosted form is resized only when its size differs, which spares it a layout of its own
    // on each pass. A negative width or height becomes 0 before it reaches the form.
    if (auto* host = dynamic_cast<QV::QGL::SubFormControl*>(control))
        if (QV::QGL::Form* inner = host->embeddedForm();
            inner && (inner->width() != right - left || inner->height() != bottom - top))
            inner->setSize(std::max(0, right - left), std::max(0, bottom - top));
}

} // namespace

// Returns the control that hosts the section and sets typed to the same control only if its type
// name is the section's own. The id must be one of those in kSections, because the entry found is
// used without a test for the table's end.
QV::QGL::SubFormControl* RackContainerForm::bindSection(int32_t id, QV::QGL::SubFormControl*& typed)
{
    const SectionClass* entry = std::find_if(std::begin(kSections), std::end(kSections),
                                             [id](const SectionClass& s) { return s.id == id; });
    QV::QGL::Control* found = nullptr;
    findControl(found, id);
    auto* host = dynamic_cast<QV::QGL::SubFormControl*>(found);
    // A placeholder is made only when the form has no control with this id. A control of the id
    // that is no sub-form control gives null for both results, and nothing is added beside it.
    if (!found) {
        // Left out by the form reader: an empty sub-form in its place, hidden
        // until the layout shows it.
        auto made = std::unique_ptr<QV::QGL::SubFormControl>(new (std::nothrow) QV::QGL::SubFormControl);
        if (made) {
            made->setId(id);
            made->setTypeName(QV::QGL::SubFormControl::className());
            made->setRect({0, 0, width(), entry->height});
            made->setVisible(false);
            made->setEnabled(false);
            // addControl takes over the ownership; the pointer kept here is valid as long as the
            // form holds the control.
            host = static_cast<QV::QGL::SubFormControl*>(addControl(std::move(made)));
        }
    }
    typed = host && host->typeName() == entry->className ? host : nullptr;
    return host;
}

void RackContainerForm::buildForm()
{
    if (isOpen())
        return;
    RackContainerPanel::buildForm();
    // The multi view is found by its interface, whatever hosts it.
    QV::QGL::SubFormControl* typedMulti = nullptr;
    // The multi section's typed result is dropped on purpose: multi() goes by the interface of the
    // hosted form, so the host itself is what has to be kept.
    multiHost_ = bindSection(kMultiId, typedMulti);
    bindSection(kOutputId, output_);
    bindSection(kMasterId, master_);
    bindSection(kKeyboardId, keyboard_);
    // The pane keeps the focus its resource gives it (the panel's look-up
    // would take it): keys go on to the quick-load columns inside.
    quickLoad_ = dynamic_cast<QV::QGL::SubFormControl*>(QV::QGL::Form::findControl(kQuickLoadId));
    QV::QGL::Control* found = nullptr;
    separator_ = dynamic_cast<DraggableSeparator*>(bindControl(found, kSeparatorId));
    // A close drops the timers: every open sets the tick's again.
    if (!relay_)
        relay_ = static_cast<TimerTickRelay*>(addControl(std::make_unique<TimerTickRelay>(
            [this](intptr_t data) { handleEvent(QV::QGL::kTimerTickEvent, data); })));
    if (relay_)
        addTimer(relay_, 1, kTickMilliseconds);
    // The sections the form manager's settings show now.
    layout();
}

// Asks the host anew on each call instead of keeping the pointer, so a form that is exchanged
// inside the host is picked up. Null when the hosted form does not implement MultiView.
MultiView* RackContainerForm::multi() const
{
    return multiHost_ ? dynamic_cast<MultiView*>(multiHost_->embeddedForm()) : nullptr;
}

// Covers ids 1 to 5, so the separator's 6 gives null. Unlike output_, master_ and keyboard_, the
// result can be a placeholder, which is why the layout uses this look-up: an empty section still
// takes its room.
QV::QGL::SubFormControl* RackContainerForm::section(int32_t id) const
{
    if (id < kMultiId || id > kQuickLoadId)
        return nullptr;
    return dynamic_cast<QV::QGL::SubFormControl*>(QV::QGL::Form::findControl(id));
}

QV::QGL::Form* RackContainerForm::quickLoadForm() const { return quickLoad_ ? quickLoad_->embeddedForm() : nullptr; }

void RackContainerForm::refreshQuickLoadPanel()
{
    if (auto* panel = dynamic_cast<QuickLoadModule*>(quickLoadForm()))
        panel->reloadTrees();
}

void RackContainerForm::setSize(int32_t width, int32_t height)
{
    // An unchanged size ends here, so repeated calls with the same size cost no layout.
    if (width == this->width() && height == this->height())
        return;
    RackContainerPanel::setSize(width, height);
    layout();
}

void RackContainerForm::refresh()
{
    if (MultiView* view = multi())
        view->refresh();
    if (master_)
        if (auto* panel = dynamic_cast<Module*>(master_->embeddedForm()))
            panel->refresh();
    // The header's toggles change the settings and ask for a refresh; the
    // sections follow them here.
    const ZantrelFormManager* manager = formManager();
    // One bit per section: master 1, outputs 2, keyboard 4, quick-load 8. Master and keyboard
    // shown give 1 | 4 = 5. layout() packs the bits in the same order; if the two orders differed,
    // a refresh would lay out again each time.
    const uint32_t flags = manager ? uint32_t(manager->masterVisible) | uint32_t(manager->outputsVisible) << 1 |
                                         uint32_t(manager->keyboardVisible) << 2 |
                                         uint32_t(manager->quickloadVisible) << 3
                                   : 0;
    if (flags != laidOutFlags_ || heightOf(section(kOutputId)) != laidOutOutputHeight_)
        layout();
}

bool RackContainerForm::handleEvent(int32_t code, intptr_t data)
{
    // The rack forms stand for the whole rack: the flag is in the engine-wide
    // set, which addresses above the last instrument's name.
    if (code == QV::QGL::kTimerTickEvent)
        if (BEngine* e = engine(); e && e->isParameterFlagSet(BBank::kMaxAddress + 1, kRackChangedFlag))
            if (MultiView* view = multi())
                view->rebuildLists();
    bool handled = RackContainerPanel::handleEvent(code, data);
    // The multi view sits in a sub-form, which passes no ticks and no keys
    // on.
    if (code == QV::QGL::kTimerTickEvent && multiHost_ && multiHost_->isVisible())
        if (MultiView* view = multi())
            view->handleEvent(code, data);
    // The panel has the first say on a key; the multi view sees it only if the panel left it
    // unhandled and the host is visible.
    if (code == QV::UIA::kKeyDownEvent && !handled && multiHost_ && multiHost_->isVisible())
        if (MultiView* view = multi())
            handled = view->handleEvent(code, data);
    return handled;
}

bool RackContainerForm::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (RackContainerPanel::onControlEvent(controlId, code, data))
        return true;
    if (std::find(std::begin(kEditEndedEvents), std::end(kEditEndedEvents), code) != std::end(kEditEndedEvents))
        return false;
    if (controlId != kSeparatorId || !separator_ || !quickLoad_ || separator_->dragDeltaY() == 0)
        return false;
    const QV::GP::Rect pane = quickLoad_->rect();
    // Dragging up gives a negative delta and a higher pane: 200 pixels and a delta of -30 ask for
    // 230. The clamped result is what goes into the preferences, from where layout() reads the
    // height again.
    const int32_t height = clampQuickLoadHeight(pane.height() - separator_->dragDeltaY());
    quickLoad_->setRect({pane.left, pane.top, pane.right, pane.top + height});
    gPreferences.quickloadHeight = height;
    layout();
    return true;
}

// True while the engine has a current instrument (0 or above); without an engine nothing is being
// edited.
bool RackContainerForm::editing() const
{
    const BEngine* e = engine();
    return e && e->rack().currentInstrument() >= 0;
}

bool RackContainerForm::singleInstrument() const { return miniView(); }

int32_t RackContainerForm::clampQuickLoadHeight(int32_t requested) const
{
    const ZantrelFormManager* manager = formManager();
    const bool reduced = manager && manager->isMultiView();
    // The room left for the pane: a form 800 high with a master section of 55 gives 800 - 80 - 55
    // = 665, less the script editor's height while neither single-instrument nor edit mode is on.
    int32_t limit = height() - 80;
    if (manager && !reduced && manager->masterVisible)
        limit -= heightOf(section(kMasterId));
    if (const MultiView* view = multi(); view && !singleInstrument() && !editing())
        limit -= view->scriptEditorHeight();
    // The limit is applied last and wins over the minimum: in a form 150 high with nothing else to
    // subtract the limit is 70, and a request of 200 gives 70, not 110.
    return std::min(std::max(requested, kMinimumQuickLoadHeight), limit);
}

void RackContainerForm::layout()
{
    // Resizes and view mode calls can come before the form is open; the layout at the end of
    // buildForm makes up for them.
    if (!isOpen())
        return;
    const ZantrelFormManager* manager = formManager();
    // Having no form manager counts as reduced here. The conditions below that test !reduced first
    // may therefore use manager without a null check of their own.
    const bool reduced = !manager || manager->isMultiView();
    const bool single = singleInstrument();
    laidOutFlags_ = manager ? uint32_t(manager->masterVisible) | uint32_t(manager->outputsVisible) << 1 |
                                  uint32_t(manager->keyboardVisible) << 2 | uint32_t(manager->quickloadVisible) << 3
                            : 0;
    // Taken on each layout, together with the flags, so that refresh() has something to compare
    // with.
    laidOutOutputHeight_ = heightOf(section(kOutputId));
    const int32_t w = width();
    const int32_t h = height();
    QV::QGL::SubFormControl* master = section(kMasterId);
    QV::QGL::SubFormControl* output = section(kOutputId);
    QV::QGL::SubFormControl* keyboard = section(kKeyboardId);

    // The space is given out from the outside in: master at the top, then pane or keyboard at the
    // bottom, then the outputs above the keyboard, and the rest to the multi view. With h = 800, a
    // master of 55 ending at 55, a keyboard of 74 and outputs of 285, the keyboard starts at 726,
    // the outputs at 441, and the multi view gets 55 to 441.
    const bool showMaster = !reduced && manager->masterVisible && !single && master;
    int32_t top = 0;
    if (showMaster) {
        placeSection(master, 0, master->rect().top, w, master->rect().top + heightOf(master));
        top = master->rect().bottom;
    }
    int32_t bottom = h;
    const bool showPane = !reduced && manager->quickloadVisible && !editing() && quickLoad_;
    if (showPane) {
        const int32_t paneHeight =
            single ? kSingleInstrumentQuickLoadHeight : clampQuickLoadHeight(gPreferences.quickloadHeight);
        placeSection(quickLoad_, 0, h - paneHeight, w, h);
        bottom = h - paneHeight;
    }
    const bool showKeyboard = !reduced && manager->keyboardVisible && !showPane && keyboard;
    if (showKeyboard) {
        const int32_t kh = heightOf(keyboard);
        placeSection(keyboard, 0, h - kh, w, h);
        bottom = h - kh;
    }
    const bool showOutput = !reduced && manager->outputsVisible && !single && !showPane && output;
    if (showOutput) {
        const int32_t oh = heightOf(output);
        placeSection(output, 0, bottom - oh, w, bottom);
        bottom -= oh;
    }
    MultiView* view = multi();
    // In these modes the multi view is as high as its content, whatever room the form has; the
    // pane or keyboard placed at the form's foot is then moved up against it below when single is
    // set.
    if ((single || reduced) && view)
        bottom = top + view->contentHeight();
    const bool showMulti = bottom >= top;
    if (multiHost_ && showMulti)
        placeSection(multiHost_, 0, top, w, bottom);
    if (showPane) {
        const int32_t paneHeight = heightOf(quickLoad_);
        const int32_t paneTop = single ? bottom : quickLoad_->rect().top;
        placeSection(quickLoad_, 0, paneTop, w, paneTop + paneHeight);
        // The separator lies over the pane's upper edge and takes no height of its own from the
        // sections.
        if (separator_) {
            const int32_t sh = heightOf(separator_);
            separator_->setRect({0, paneTop, w, paneTop + sh});
        }
    }
    if (showKeyboard && single)
        placeSection(keyboard, 0, bottom, w, bottom + heightOf(keyboard));
    QV::QGL::showControl(multiHost_, showMulti);
    QV::QGL::showControl(master, showMaster);
    QV::QGL::showControl(output, showOutput);
    QV::QGL::showControl(keyboard, showKeyboard);
    QV::QGL::showControl(quickLoad_, showPane);
    QV::QGL::showControl(separator_, showPane && !single);
    invalidate();
}

QV::UIA::Size RackContainerForm::preferredSize(bool selected) const
{
    const ZantrelFormManager* manager = formManager();
    const BEngine* e = engine();
    const bool reduced = manager && manager->isMultiView();
    int32_t width = ZantrelFormManager::kPanelWidth;
    if (e) {
        const BEngineGuiState& gui = e->guiState;
        if (selected) {
            // For a selected instrument its own view sets the width; otherwise the widest view on
            // the current page does, and never less than kPanelWidth.
            width = ZantrelFormManager::instrumentViewWidth(*e, gui.currentSlot);
        } else {
            const int32_t first =
                std::clamp(gui.currentPage, 0, BEngineGuiState::kPages - 1) * BEngineGuiState::kSlotsPerPage;
            for (int32_t slot = first; slot < first + BEngineGuiState::kSlotsPerPage; ++slot)
                width = std::max(width, ZantrelFormManager::instrumentViewWidth(*e, slot));
        }
    }
    // What the form is wider than a panel. viewWidthOnScreen gets the bare view width and this
    // margin apart, so the margin is added only afterwards; adding it earlier would count it
    // twice.
    const int32_t margin = reduced ? 0 : resourceWidth() - ZantrelFormManager::kPanelWidth;
    if (manager)
        width = manager->viewWidthOnScreen(width, margin);
    width += margin;
    if (reduced)
        return {width, 0};
    // The keyboard's keys keep their places: a mini view a panel wide would
    // cut the top ones off. Its controls' right-hand edge is the width it
    // needs, whatever width its section was given.
    const bool paneShown = manager && manager->quickloadVisible && !editing() && quickLoad_;
    if (selected && manager && manager->keyboardVisible && !paneShown)
        if (const QV::QGL::SubFormControl* keys = section(kKeyboardId); keys && keys->embeddedForm())
            for (const auto& control : keys->embeddedForm()->controls())
                width = std::max(width, control->rect().right);
    int32_t height = 0;
    if (manager && manager->quickloadVisible)
        height = kSingleInstrumentQuickLoadHeight;
    else if (manager && manager->keyboardVisible)
        height = heightOf(section(kKeyboardId));
    if (const MultiView* view = multi())
        height += view->contentHeight();
    return {width, height};
}

void RackContainerForm::setMiniView(bool mini)
{
    // The order matters: singleInstrument() reads the panel's mini view state, and the layout that
    // setSingleInstrumentMode runs must already see the new one.
    RackContainerPanel::setMiniView(mini);
    setSingleInstrumentMode(mini);
}

void RackContainerForm::rebuildAfterViewModeChange()
{
    if (MultiView* view = multi())
        view->rebuildLists();
    const ChangeRecord rack{-1, 0};
    queueChange(&rack, true);
}

void RackContainerForm::setSingleInstrumentMode(bool on)
{
    if (MultiView* view = multi())
        view->setSingleInstrumentMode(on);
    layout();
}

void RackContainerForm::closeEditorPopups()
{
    if (MultiView* view = multi())
        view->closeEditorPopups();
}

void RackContainerForm::centreUpDownMixOnNextLayout()
{
    if (MultiView* view = multi())
        view->centreUpDownMixOnNextLayout();
}
