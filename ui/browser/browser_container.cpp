/*
 * Binds five tab buttons and their hosts to the form and keeps one pair chosen at a time. Button
 * notices, the stored tab at build time and showDatabaseTab all go through selectTab, which
 * initialises a view on first use and then switches the controls. The initialised_ flags are
 * shared by selectTab and initTabs, so a view made ready by one is not repeated by the other
 * unless a position is named. buildForm has to run before setSize can lay out the buttons, because
 * it records the widths and margins that setSize scales from.
 */
#include "ui/browser/browser_container.h"

#include "ui/browser/browser_view.h"

#include "engine/settings/preferences.h"

#include "ui/controls/multi_state_switch.h"

#include <algorithm>

namespace {

// Holds any number to a usable index, since the stored preference may be out of range: 7 becomes 4
// and -1 becomes 0.
int32_t clampTab(int32_t position) { return std::clamp(position, 0, BrowserContainerForm::kTabCount - 1); }

} // namespace

BrowserContainerForm::BrowserContainerForm() = default;

bool BrowserContainerForm::isInitialised(int32_t position) const noexcept
{
    return position >= 0 && position < kTabCount && initialised_[std::size_t(position)];
}

BrowserViewSubFormControl* BrowserContainerForm::host(int32_t position) const noexcept
{
    return position >= 0 && position < kTabCount ? tabs_[std::size_t(position)].host : nullptr;
}

MultiStateSwitch* BrowserContainerForm::tabButton(int32_t position) const noexcept
{
    return position >= 0 && position < kTabCount ? tabs_[std::size_t(position)].button : nullptr;
}

BrowserView* BrowserContainerForm::view(int32_t position) const noexcept
{
    const BrowserViewSubFormControl* control = host(position);
    return control ? control->view() : nullptr;
}

void BrowserContainerForm::buildForm()
{
    // A second pass would add this form to each button as a listener again and take already scaled
    // widths as the built ones.
    if (isOpen())
        return;
    Module::buildForm();
    for (int32_t i = 0; i < kTabCount; ++i) {
        Tab& tab = tabs_[std::size_t(i)];
        // A control that is absent or of another type leaves a null pointer here, which is why
        // later uses test host and button first.
        tab.host = dynamic_cast<BrowserViewSubFormControl*>(Form::findControl(kHostIds[std::size_t(i)]));
        tab.button = dynamic_cast<MultiStateSwitch*>(Form::findControl(kButtonIds[std::size_t(i)]));
        if (!tab.button)
            continue;
        // setSize scales from this built width each time, not from the current one, so rounding
        // does not build up over many resizes.
        tab.buttonWidth = tab.button->width();
        tab.button->addListener(this);
        tab.button->setTakesFocus(false);
        tab.button->applySelectorFonts();
        tab.button->updateStateFont();
    }
    for (const int32_t id : {kModulesButton, kModulesHost})
        if (QV::QGL::Control* control = Form::findControl(id)) {
            control->setVisible(false);
            control->setEnabled(false);
        }
    buildWidth_ = width();
    firstLeft_ = tabs_[0].button ? tabs_[0].button->rect().left : 0;
    const MultiStateSwitch* last = tabs_[kTabCount - 1].button;
    rightMargin_ = last ? buildWidth_ - last->rect().right - 3 : 0;
    selectTab(clampTab(gPreferences.lastBrowserView));
}

// The position indexes the array unchecked, so callers pass 0 .. 4. The flag is set even when the
// tab has no view; after that only initTabs with this position runs it again.
void BrowserContainerForm::initialise(int32_t position)
{
    if (BrowserView* v = view(position))
        v->initView();
    initialised_[std::size_t(position)] = true;
}

void BrowserContainerForm::selectTab(int32_t position)
{
    position = clampTab(position);
    // Runs before the host is shown, so a view's first appearance comes after its initView.
    if (!initialised_[std::size_t(position)])
        initialise(position);
    // BrowserEngine::tick reads this value too: its page refreshes only while it is 3.
    gPreferences.lastBrowserView = position;
    current_ = position;
    for (int32_t i = 0; i < kTabCount; ++i) {
        const Tab& tab = tabs_[std::size_t(i)];
        if (!tab.button)
            continue;
        const bool chosen = i == position;
        if (tab.host) {
            tab.host->setVisible(chosen);
            tab.host->setEnabled(chosen);
        }
        // Every button is written, not just the two that change, so exactly one holds 1 whatever
        // value a click left behind.
        tab.button->setValue(chosen ? 1 : 0);
        tab.button->updateStateFont();
    }
}

void BrowserContainerForm::initTabs(int32_t position)
{
    if (position >= 0 && position < kTabCount) {
        initialise(position);
        return;
    }
    for (int32_t i = 0; i < kTabCount; ++i)
        if (!initialised_[std::size_t(i)])
            initialise(i);
}

void BrowserContainerForm::showDatabaseTab() { selectTab(kDatabase); }

void BrowserContainerForm::refreshDatabaseResults()
{
    // The view is asked for a second interface; a null view or one without it gives null, and
    // nothing runs.
    if (auto* results = dynamic_cast<BrowserQueryResults*>(view(kDatabase)))
        results->rerunQuery();
}

void BrowserContainerForm::refreshTab(int32_t tab)
{
    BrowserContainerPanel::refreshTab(tab);
    initTabs(tab);
}

void BrowserContainerForm::prepareDisplay()
{
    if (displayPrepared_)
        return;
    // Set before the work, so a nested call returns at once.
    displayPrepared_ = true;
    // -1 is no tab, so this takes the loop over the tabs not yet initialised and leaves the one
    // selected at build time alone.
    initTabs(-1);
}

void BrowserContainerForm::rescanFiles()
{
    BrowserContainerPanel::rescanFiles();
    if (BrowserView* files = view(kFiles))
        files->refresh();
}

bool BrowserContainerForm::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (code == QV::QGL::kEditStartEvent || code == BrowserView::kFocusMovedEvent)
        return false;
    for (int32_t i = 0; i < kTabCount; ++i)
        if (kButtonIds[std::size_t(i)] == controlId && tabs_[std::size_t(i)].button) {
            selectTab(i);
            return true;
        }
    return BrowserContainerPanel::onControlEvent(controlId, code, data);
}

void BrowserContainerForm::setSize(int32_t newWidth, int32_t newHeight)
{
    Module::setSize(newWidth, newHeight);
    // Before the build the layout values are still 0, so only the base class takes the size.
    if (!isOpen())
        return;
    // The part that does not stretch: the left offset, four one-pixel gaps between five buttons
    // and the right margin. With offset 4 and margin 4 it is 12, so going from width 412 to 612
    // gives a factor of 600 / 400 = 1.5.
    const float s = float(firstLeft_ + 4 + rightMargin_);
    const float denominator = float(buildWidth_) - s;
    const float g = denominator != 0.0f ? (float(newWidth) - s) / denominator : 1.0f;
    int32_t x = firstLeft_;
    float edge = float(firstLeft_);
    for (int32_t i = 0; i < kTabCount; ++i) {
        const Tab& tab = tabs_[std::size_t(i)];
        if (tab.host)
            tab.host->setRect({0, 0, newWidth, newHeight});
        if (!tab.button)
            continue;
        QV::GP::Rect r = tab.button->rect();
        edge += float(tab.buttonWidth) * g;
        r.left = x;
        // The running edge stays unrounded and only the drawn value is rounded, so errors do not
        // add up. At factor 1.5 and offset 4, an 80-pixel button ends at 124 and the next starts
        // at 125. The last button is tied to the right margin instead.
        r.right = i == kTabCount - 1 ? newWidth - rightMargin_ : int32_t(edge + 0.5f);
        tab.button->setRect(r);
        x = r.right + 1;
        edge += 1.0f; // the pixel between two buttons, so an unchanged width moves nothing
    }
}
