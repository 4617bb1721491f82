/*
 * Gives the browser's tabs their shared layout and mouse dispatch. The host control creates the
 * embedded form, links itself to it when it is a BrowserView, and passes on its size and enabled
 * state. A view records its header geometry at the end of its build, and setSize computes later
 * header layouts from that record, while separators move by the fraction they hold at the time.
 * Separator positions come from the preferences in initView and go back as whole percentages in
 * close.
 */
#include "ui/browser/browser_view.h"

#include "app/form_manager.h"

#include "engine/settings/preferences.h"

#include "ui/toolkit/switch_control.h"
#include "ui/window/key_codes.h"
#include "ui/window/window_events.h"

#include <new>

namespace {

// Moves a control to a new top, keeping its height and horizontal extent.
void moveTop(QV::QGL::Control& control, int32_t top)
{
    QV::GP::Rect r = control.rect();
    const int32_t height = r.height();
    r.top = top;
    r.bottom = top + height;
    control.setRect(r);
}

// The top a stored percentage puts a separator at, or -1 when the value
// is no usable percentage.
int32_t storedTop(int32_t percent, int32_t height)
{
    // 30 percent of a height of 500 gives 150. Callers pass 0 when there is no preference, which
    // lands here as unusable.
    if (percent < 1 || percent > 99)
        return -1;
    const int32_t top = int32_t(float(percent) * 0.01f * float(height) + 0.5f);
    return top < 0 ? -1 : top;
}

} // namespace

// --- BrowserViewSubFormControl ----------------------------------------------------------

QV::QGL::Control* BrowserViewSubFormControl::create() { return new (std::nothrow) BrowserViewSubFormControl; }

std::unique_ptr<QV::QGL::Form> BrowserViewSubFormControl::createForm()
{
    std::unique_ptr<QV::QGL::Form> form = SubFormControl::createForm();
    // Null for any other kind of form, which is why setEnabled tests view_ before using it.
    view_ = dynamic_cast<BrowserView*>(form.get());
    if (view_)
        view_->setHostControl(this);
    return form;
}

void BrowserViewSubFormControl::attach(QV::QGL::Form& form)
{
    SubFormControl::attach(form);
    // A BrowserView ignores this call until the form manager is open, so the size may not take
    // hold yet.
    if (QV::QGL::Form* inner = embeddedForm())
        inner->setSize(width(), height());
}

void BrowserViewSubFormControl::setEnabled(bool enabled)
{
    // The control changes first, so setTabActive runs with the host already in its new state.
    SubFormControl::setEnabled(enabled);
    if (view_)
        view_->setTabActive(enabled);
}

void BrowserViewSubFormControl::setRect(const QV::QGL::Rect& rect)
{
    SubFormControl::setRect(rect);
    if (QV::QGL::Form* inner = embeddedForm())
        inner->setSize(width(), height());
}

// --- BrowserView ------------------------------------------------------------------------

void BrowserView::buildForm()
{
    // Keeps a second call from building again and from measuring the margin anew.
    if (isOpen())
        return;
    Module::buildForm();
    stretch_ = Form::findControl(kStretchLabel);
    // The gap that setSize preserves: a view 400 wide with the label ending at 390 keeps 10 pixels
    // at any width.
    if (stretch_)
        stretchMargin_ = width() - stretch_->rect().right;
}

void BrowserView::close()
{
    Module::close();
    // Reads the separators after the module has closed, so upperSeparator and lowerSeparator must
    // still return live controls or null at that point.
    storeSeparators();
}

bool BrowserView::isShown() const noexcept { return host_ && host_->isVisible(); }

bool BrowserView::handleEvent(int32_t code, intptr_t data)
{
    if (Module::handleEvent(code, data))
        return true;
    // data carries the address of the event's structure, so zero is turned away before the casts
    // below.
    if (!isVisible() || data == 0)
        return false;
    if (code == QV::UIA::kMouseButtonEvent) {
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        if (mouse.button != QV::UIA::MouseButton::Left)
            return false;
        const bool shift = (mouse.modifiers & QV::UIA::KeyCode::ModShift) != 0;
        const bool control = (mouse.modifiers & QV::UIA::KeyCode::ModCtrl) != 0;
        if (mouse.action == QV::UIA::kMouseRelease)
            return onMouseUp(mouse.x, mouse.y, shift, control);
        return onMouseDown(mouse.x, mouse.y, shift, control);
    }
    if (code == QV::UIA::kMouseMoveEvent) {
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseEventData*>(data);
        return onMouseMove(mouse.x, mouse.y, (mouse.modifiers & QV::UIA::KeyCode::ModShift) != 0,
                           (mouse.modifiers & QV::UIA::KeyCode::ModCtrl) != 0);
    }
    return false;
}

bool BrowserView::onControlEvent(int32_t, int32_t, intptr_t) { return false; }

bool BrowserView::onMouseMove(int32_t, int32_t, bool, bool) { return false; }
bool BrowserView::onMouseDown(int32_t, int32_t, bool, bool) { return false; }
bool BrowserView::onMouseUp(int32_t, int32_t, bool, bool) { return false; }

void BrowserView::initView()
{
    // Comes first so that the panes are arranged with the separators already in place.
    restoreSeparators();
    arrangePanes();
}

int32_t* BrowserView::separatorPreference(bool upper) const
{
    // A null result means nothing is stored for that separator, and restoring it then falls back
    // to the default position.
    switch (resourceId()) {
    case kFilesForm: return upper ? &gPreferences.browserViewFiles_Sep1PosY : &gPreferences.browserViewFiles_Sep2PosY;
    case kDatabaseForm: return upper ? &gPreferences.browserViewDB_Sep1PosY : &gPreferences.browserViewDB_Sep2PosY;
    case kLibrariesForm: return upper ? &gPreferences.browserViewLibs_Sep1PosY : nullptr;
    case kMonitorForm: return upper ? &gPreferences.browserViewMonitor_Sep1PosY : nullptr;
    default: return nullptr;
    }
}

void BrowserView::restoreSeparators()
{
    const int32_t h = height();
    QV::QGL::Control* upper = upperSeparator();
    int32_t upperTop = -1;
    if (upper) {
        const int32_t* stored = separatorPreference(true);
        // A missing or unusable preference puts the separator at 30 percent of the height.
        upperTop = storedTop(stored ? *stored : 0, h);
        if (upperTop < 0)
            upperTop = int32_t(float(h) * 0.3f);
        if (upper->rect().top != upperTop)
            moveTop(*upper, upperTop);
    }
    if (QV::QGL::Control* lower = lowerSeparator()) {
        const int32_t* stored = separatorPreference(false);
        // An unusable value gives -1, which always fails the distance test below and so takes the
        // 60 percent default. With height 500 and the upper separator at 150, a stored 40 gives
        // 200, only 50 below it, so the lower one goes to 300.
        int32_t top = storedTop(stored ? *stored : 0, h);
        // An upper separator that is not there counts as sitting at -1.
        if (top - upperTop < kLowerSeparatorRoom || top > h - kLowerSeparatorRoom)
            top = int32_t(float(h) * 0.6f);
        if (lower->rect().top != top)
            moveTop(*lower, top);
    }
}

void BrowserView::storeSeparators()
{
    const int32_t h = height();
    if (h <= 0)
        return; // a view never laid out has no fraction to keep
    const auto store = [h](const QV::QGL::Control* separator, int32_t* preference) {
        // Rounds to the nearest percent: 150 of 500 stores 30. A top of 2 in 500 stores 0, which
        // storedTop rejects, so that separator returns at its default.
        if (separator && preference)
            *preference = int32_t(float(separator->rect().top) / float(h) * 100.0f + 0.5f);
    };
    store(upperSeparator(), separatorPreference(true));
    store(lowerSeparator(), separatorPreference(false));
}

void BrowserView::setTrailingControl(QV::QGL::SwitchControl* toggle)
{
    if (toggle)
        toggle->setHighlightOnState(true);
    trailing_ = toggle;
}

void BrowserView::setTrailingSwitch(bool on)
{
    // trailing_ is a plain control pointer that views can also set themselves; the cast covers
    // null and controls that are not switches.
    if (auto* toggle = dynamic_cast<QV::QGL::SwitchControl*>(trailing_))
        toggle->setValue(on ? 1 : 0);
}

void BrowserView::recordHeaderRows()
{
    // These widths stay the basis of later layouts, so rounding does not build up over many
    // resizes. Both counts must stay within kRowCapacity; an empty slot records width 0.
    buildWidth_ = width();
    for (int32_t i = 0; i < row1Count_; ++i)
        row1Widths_[std::size_t(i)] = row1_[std::size_t(i)] ? row1_[std::size_t(i)]->width() : 0;
    for (int32_t i = 0; i < row2Count_; ++i)
        row2Widths_[std::size_t(i)] = row2_[std::size_t(i)] ? row2_[std::size_t(i)]->width() : 0;
    row1Left_ = row1Count_ > 0 && row1_[0] ? row1_[0]->rect().left : 0;
    // A trailing control 20 wide reserves 24 pixels at the right of row 1.
    row1Reserve_ = trailing_ ? trailing_->width() + 4 : 3;
    row2Left_ = row2Count_ > 0 && row2_[0] ? row2_[0]->rect().left : 0;
    const QV::QGL::Control* last = row2Count_ > 0 ? row2_[std::size_t(row2Count_ - 1)] : nullptr;
    row2Margin_ = last ? buildWidth_ - last->rect().right : 0;
}

void BrowserView::layoutRow(const std::array<QV::QGL::Control*, kRowCapacity>& row, int32_t count,
                            const std::array<int32_t, kRowCapacity>& widths, int32_t x, int32_t reserve,
                            int32_t lastRight, int32_t newWidth, bool equal)
{
    // The pixels left for the controls after the reserve and the one-pixel gaps. Build width 209,
    // two controls of 100 and reserve 8 give 200; at width 309 it is 300, so the scale is 1.5.
    // Starting at x 5, the first control ends at 155 and the second runs from 156 to lastRight.
    const float denominator = float(buildWidth_ - count - reserve + 1);
    const float scale = denominator != 0.0f ? float(newWidth - count - reserve + 1) / denominator : 1.0f;
    const int32_t share = count > 0 ? (newWidth - reserve) / count : 0;
    float edge = float(x);
    for (int32_t i = 0; i < count; ++i) {
        QV::QGL::Control* control = row[std::size_t(i)];
        // The edge stays a float, so fractions carry over to the next control instead of being
        // lost at each step.
        edge += equal ? float(share) : float(widths[std::size_t(i)]) * scale;
        // The last control ends exactly at lastRight, whatever the rounding before it.
        const int32_t right = i == count - 1 ? lastRight : int32_t(edge + 0.5f);
        if (control) {
            QV::GP::Rect r = control->rect();
            r.left = x;
            r.right = right;
            control->setRect(r);
        }
        // Runs for an empty slot too, so later controls keep their places.
        x = right + 1;
        edge += 1.0f; // the pixel between two controls
    }
    // Row 1 is recognised by its address, so callers must pass the member array itself and not a
    // copy. The trailing control keeps its width and starts one pixel after the last control.
    if (trailing_ && &row == &row1_) {
        QV::GP::Rect r = trailing_->rect();
        const int32_t w = r.width();
        r.left = x;
        r.right = x + w;
        trailing_->setRect(r);
    }
}

void BrowserView::setSize(int32_t newWidth, int32_t newHeight)
{
    const ZantrelFormManager* manager = formManager();
    if (!manager || !manager->isOpened())
        return;
    const int32_t oldHeight = height();
    QV::QGL::Control* separators[2] = {upperSeparator(), lowerSeparator()};
    float fractions[2] = {0.0f, 0.0f};
    // Taken before Module::setSize, while the separators still stand where they did at the old
    // height.
    for (int i = 0; i < 2; ++i)
        if (separators[i] && oldHeight > 0)
            fractions[i] = float(separators[i]->rect().top) / float(oldHeight);
    Module::setSize(newWidth, newHeight);
    if (stretch_) {
        QV::GP::Rect r = stretch_->rect();
        r.right = newWidth - stretchMargin_;
        stretch_->setRect(r);
    }
    if (row1Count_ > 0)
        layoutRow(row1_, row1Count_, row1Widths_, row1Left_, row1Reserve_ + row1Left_, newWidth - row1Reserve_,
                  newWidth, false);
    if (row2Count_ > 0) {
        // Row 2 starts at its first control's present left edge; the recorded one serves as the
        // start only when that slot is empty.
        const int32_t start = row2_[0] ? row2_[0]->rect().left : row2Left_;
        layoutRow(row2_, row2Count_, row2Widths_, start, row2Margin_ + row2Left_, newWidth - row2Margin_, newWidth,
                  row2Mode_ == kRow2Equal);
    }
    // A separator at 150 of 500 moves to 240 when the height becomes 800. With no old height there
    // is no fraction, and the separator is not moved here.
    for (int i = 0; i < 2; ++i)
        if (separators[i] && oldHeight > 0)
            moveTop(*separators[i], int32_t(float(newHeight) * fractions[i]));
}
