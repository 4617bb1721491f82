// The header panels' event handling: the timer tick (CPU, meters, voices,
// memory, the MIDI lamp, the load-state lamps and their hold, a bank's
// current program, the loading bar), the context menu, the bank header's
// Delete key, the large header's minimised look and its re-layout on
// resizing, and the header form's layout.
#include "app/panels/inst_header.h"
#include "app/panels/script_panels.h"

#include "ui/controls/level_meter.h"

#include "app/form_manager.h"

#include "engine/text/bstring.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/parameters/par_value_formatters.h"

#include "ui/toolkit/label_control.h"
#include "ui/toolkit/switch_control.h"

#include "ui/window/key_codes.h"
#include "ui/window/window_events.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// Carries the timer tick through the header panels and lays out their form. InstHeaderForm passes
// each tick by hand to the large header and to a visible performance view; the panels' overrides
// update lamps and texts, then InstHeaderBase does CPU, meters and background. Panels return early
// while their host is hidden. tickCounter_ and holdCounter_ spread slower polling over several
// ticks, and tickLoadState advances tickCounter_ last, after updateStatus has read it. In the
// form, open() stores the loading bar's parts and resting geometry, on which showLoadProgress and
// setLoadBarRaised rely, and layoutHeader places the header, performance view and black backdrop.
constexpr int32_t kCpuTag = 307;
// The engine flags a header's values changed with this parameter flag.
constexpr int32_t kHeaderFlag = 367;
// The rack view mode in which the engine recounts its memory for a
// single instrument, and the one that raises the loading bar.
constexpr int32_t kCountingViewMode = 3;
// In this mode layoutHeader also hides the large header, so the performance view moves up to the
// form's top.
constexpr int32_t kRaisedBarViewMode = 2;
// The header form's size without a performance view.
constexpr int32_t kHeaderFormWidth = 633;
// Holds only for an instrument without a performance script; with one, preferredSize takes the
// header control's own right and bottom edges.
constexpr int32_t kHeaderFormHeight = 68;
// The information controls the minimised look hides.
constexpr int32_t kInformationControls[] = {InstHeaderBase::kMidiMenu,    InstHeaderBase::kOutputMenu,
                                            InstHeaderBase::kVoicesLabel, InstHeaderBase::kMemoryLabel,
                                            InstHeaderBase::kMidiLamp,    InstHeaderBase::kMaxVoicesEdit};
// The loaded fractions that show the loading bar: [0.01, 0.99).
constexpr float kLeastShownFraction = 0.01f;
constexpr float kLoadedFraction = 0.99f;

bool isTick(int32_t code) { return code == QV::QGL::kTimerTickEvent; }

} // namespace

// --- InstHeaderBase ---------------------------------------------------------------------------------

bool InstHeaderBase::handleEvent(int32_t code, intptr_t data)
{
    if (isTick(code) && address_ >= 0)
        if (BEngine* e = engine()) {
            // The text is fetched and formatted only while someone can see it.
            if (cpu_ && cpu_->isVisible())
                showText(kCpuLabel, percentOffFigure(displayText(kCpuTag)));
            // Has to come before the loop below, which copies the slot's meterPositions into the
            // meters.
            e->updateSlotMeters(slot());
            if (const BProgramContainer* container = slotContainer()) {
                // At most the 16 meters of the widest set.
                const int32_t n = std::clamp(meterChannels_, 0, kMeterSetSize.back());
                // The comparisons are strict, so a count equal to a set's size still uses that
                // set, and one channel more moves on to the next.
                const int32_t first = n > kMeterSetSize[1] ? kMeterSetFirst[2]
                                      : n > kMeterSetSize[0] ? kMeterSetFirst[1]
                                                             : kMeterSetFirst[0];
                // The channel index starts at 0 for whichever set is used, while the meter's
                // number starts at that set's first; a meter the panel lacks is skipped.
                for (int32_t c = 0; c < n; ++c)
                    if (LevelMeter2* m = meter(first + c)) {
                        const float level = container->meterPositions[c];
                        m->setTarget(level);
                        // Full scale itself counts as clipping, and the signal is repeated on each
                        // tick for as long as the level stays there.
                        if (level >= 1.0f)
                            m->signalClip();
                    }
            }
            // The flag beats a script's colour. A script colour of 0 stands for none and gives the
            // default; with neither the flag nor an instrument the background stays as it was.
            if (useDefaultColour_) {
                setBackgroundColour(kDefaultColour);
            } else if (const BProgram* program = instrument()) {
                setBackgroundColour(program->scriptUiColour != 0 ? program->scriptUiColour : kDefaultColour);
            }
        }
    // The module goes first, so the context menu gets only those clicks that nothing else has
    // handled.
    bool handled = Module::handleEvent(code, data);
    if (!handled && code == QV::UIA::kMouseButtonEvent && data && !isBank_) {
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        // Button 2 with Ctrl opens the menu on the press, not the release. The event counts as
        // handled even if openContextMenu returns false, so it goes no further.
        if (mouse.button == 2 && mouse.action != QV::UIA::kMouseRelease &&
            (mouse.modifiers & QV::UIA::KeyCode::ModCtrl))
            handled = openContextMenu(mouse.x, mouse.y) || true;
    }
    return handled;
}

// Shows a missing-sample notice at once and holds it for kNoticeHold calls; after that the lamps
// go back to the load state polled from the engine.
void InstHeaderBase::tickLoadState()
{
    BEngine* e = boundEngine();
    BProgramContainer* container = slotContainer();
    if (!e || !container)
        return;
    // A voice of the slot found its sample out of memory.
    int32_t missing = 2;
    // The exchange takes a 2 back to 1 in one atomic step, so each notice is picked up once and
    // another value written meanwhile by a different thread is not overwritten.
    if (container->sampleLoadState.compare_exchange_strong(missing, 1)) {
        holdCounter_ = kNoticeHold;
        setLamp(isBank_ ? kFirstPurgeLamp : kThirdPurgeLamp, 5);
    } else if (holdCounter_ > 0) {
        // The call that starts the hold does not count it down, and a new notice during the hold
        // starts it afresh.
        --holdCounter_;
    }
    // Polls on one call in four, and not during a hold. If the hold runs out while tickCounter_ is
    // 1, the notice stays up for three more calls, until the counter is back at 0.
    if (holdCounter_ == 0 && tickCounter_ == 0)
        showLoadState(e->instrumentLoadState(isBank_ ? slot() : address_, !isBank_));
    // Runs 0, 1, 2, 3, 0. updateStatus uses the same counter to thin out its memory queries.
    tickCounter_ = (tickCounter_ + 1) % 4;
}

// --- InstHeaderBigBase --------------------------------------------------------------------------------

void InstHeaderBigBase::updateStatus(int32_t code)
{
    BEngine* e = boundEngine();
    if (!isTick(code) || !e)
        return;
    const BProgramContainer* container = slotContainer();
    // A bank header goes on only while its slot holds a bank, a single header only while it has an
    // instrument. Otherwise the tick changes nothing here, and tickCounter_ stands still as well.
    if (!container || (isBank_ ? container->kind() != BProgramContainer::kBank : !instrument()))
        return;
    const bool minimised = isMinimised();
    // The minimised look hides these controls, so their values are not worked out; the load-state
    // lamps below are still served.
    if (!minimised) {
        if (QV::QGL::Control* lamp = Form::findControl(kMidiLamp); lamp && lamp->isVisible())
            setLamp(kMidiLamp, e->takeSlotActivity(slot()) ? 1 : 0);
        // A bank is addressed by its slot number and an instrument by its full address; the flag
        // after it tells the engine which of the two it gets. The two must change together.
        showText(kVoicesLabel, std::to_string(e->voiceCount(isBank_ ? slot() : address_, !isBank_)));
        const ZantrelFormManager* manager = formManager();
        const bool counting =
            manager && manager->rackViewMode() == kCountingViewMode && !manager->showsSeveralInstruments();
        // A bank's memory is queried on one tick in four. An instrument's is queried on every
        // tick, but with the counting argument set on one in four at most.
        if (!isBank_ || tickCounter_ == 0) {
            const int64_t bytes = isBank_ ? e->sampleMemory(2, counting, slot())
                                          : e->sampleMemory(3, counting && tickCounter_ == 0, address_);
            // Negative results become 0 before the cast; as an unsigned number, -1 would show as
            // an enormous size.
            showText(kMemoryLabel, formatByteCount(uint64_t(std::max<int64_t>(bytes, 0)), false));
        }
    }
    // Must follow the memory query, because it advances the counter that the query tests.
    tickLoadState();
    if (!minimised && !isBank_ && e->isParameterFlagSet(address_, kHeaderFlag))
        refresh();
}

// --- InstHeaderBig --------------------------------------------------------------------------------------

bool InstHeaderBig::handleEvent(int32_t code, intptr_t data)
{
    // A hidden header reports every event as handled, not just ticks, so neither the status update
    // nor the base class does any work for it.
    if (!hostVisible())
        return true;
    updateStatus(code);
    return InstHeaderBase::handleEvent(code, data);
}

// Switches between the two looks. Exactly one of the two view switches ends up set: minimised
// gives snapshot 1 and information 0. Pressing the switch that is already set comes here too, and
// turns it on again.
void InstHeaderBig::setMinimised(bool minimised)
{
    minimised_ = minimised;
    // The choice is written to the program as well as to the panel; without an instrument only the
    // panel's look changes.
    if (BProgram* program = instrument())
        program->editor.flagByte = minimised ? 1 : 0;
    showControl(kSnapshotSubForm, minimised);
    if (auto* snapshot = switchAt(kSnapshotViewSwitch))
        snapshot->setValue(minimised ? 1 : 0);
    if (auto* information = switchAt(kInfoViewSwitch))
        information->setValue(minimised ? 0 : 1);
    for (int32_t id : kInformationControls)
        showControl(id, !minimised);
}

void InstHeaderBig::anchorChildren(int32_t oldWidth, int32_t oldHeight, int32_t newWidth, int32_t newHeight)
{
    InstHeaderBigBase::anchorChildren(oldWidth, oldHeight, newWidth, newHeight);
    // Before the form is built its size comes from the resource.
    if (!wasOpened())
        return;
    // Takes back half of the width change after the base class has placed the controls. Growing
    // from 633 to 733 gives 50, so a control that the base moved by the full 100 ends up moved by
    // 50 and stays centred. Shrinking gives a negative value and shifts the other way.
    const int32_t d = (newWidth - oldWidth) / 2;
    for (int32_t id : kCentredControls)
        if (QV::QGL::Control* control = Form::findControl(id)) {
            const QV::GP::Rect r = control->rect();
            control->setRect({r.left - d, r.top, r.right - d, r.bottom});
        }
    if (hasFrame())
        layoutFrame(-8, 0, 8, 0, 2);
}

// --- InstHeaderSmall --------------------------------------------------------------------------------------

bool InstHeaderSmall::handleEvent(int32_t code, intptr_t data)
{
    if (!hostVisible())
        return true;
    // The MIDI lamp is the only status this header adds; CPU, meters and background come from the
    // base call below, and updateStatus is not used.
    if (isTick(code))
        if (BEngine* e = boundEngine())
            if (QV::QGL::Control* lamp = Form::findControl(kMidiLamp); lamp && lamp->isVisible())
                setLamp(kMidiLamp, e->takeSlotActivity(slot()) ? 1 : 0);
    return InstHeaderBase::handleEvent(code, data);
}

void InstHeaderSmall::anchorChildren(int32_t oldWidth, int32_t oldHeight, int32_t newWidth, int32_t newHeight)
{
    InstHeaderBase::anchorChildren(oldWidth, oldHeight, newWidth, newHeight);
    if (wasOpened() && hasFrame())
        layoutFrame(-8, 0, 8, 0, 2);
}

// --- The bank headers --------------------------------------------------------------------------------------

bool InstContainer::handleEvent(int32_t code, intptr_t data)
{
    if (!hostVisible())
        return true;
    if (isTick(code)) {
        // Compares the engine's current program with the last one seen, so a program change made
        // outside this header is noticed within a tick.
        followBankProgram();
        updateStatus(code);
    }
    // Only the selected bank header reacts to the keys; in the others the key goes on to the base
    // class.
    if (code == QV::UIA::kKeyDownEvent && data && isSelected()) {
        const int32_t key = reinterpret_cast<const QV::UIA::KeyEventData*>(data)->key & QV::UIA::KeyCode::KeyMask;
        if (key == QV::UIA::KeyCode::BkSp || key == QV::UIA::KeyCode::Del) {
            // Removal can fail or be cancelled at the save question, and then there is no change
            // to announce.
            if (removeCurrentBankProgram())
                queueChange(nullptr, false);
            // The key is used up even when nothing was removed, so it cannot trigger something
            // else after a cancelled question.
            return true;
        }
    }
    return InstHeaderBase::handleEvent(code, data);
}

bool InstContainerSmall::handleEvent(int32_t code, intptr_t data)
{
    if (!hostVisible())
        return true;
    if (isTick(code)) {
        // As in the large bank header, but without updateStatus: of the status only the lamp is
        // served here.
        followBankProgram();
        if (BEngine* e = boundEngine())
            if (QV::QGL::Control* lamp = Form::findControl(kMidiLamp); lamp && lamp->isVisible())
                setLamp(kMidiLamp, e->takeSlotActivity(slot()) ? 1 : 0);
    }
    return InstHeaderBase::handleEvent(code, data);
}

// --- InstHeaderForm ------------------------------------------------------------------------------------------

QV::QGL::Form* InstHeaderForm::create() { return new (std::nothrow) InstHeaderForm; }

// Gives null when the control is absent or of another type, so callers test the result each time.
InstHeaderBig* InstHeaderForm::header() const noexcept
{
    auto* host = dynamic_cast<InstHeaderBigSFC*>(findControl(kHeaderControl));
    return host ? host->panel() : nullptr;
}

void InstHeaderForm::open()
{
    // Read before Form::open() so that it tells of earlier openings; opening again must not add a
    // second backdrop or store a bar position that has since been raised.
    const bool first = !wasOpened();
    Form::open();
    if (!first)
        return;
    setBackgroundMode(kBackgroundColour);
    setBackgroundColour(kFormColour);
    auto black = std::make_unique<QV::QGL::LabelControl>();
    black->setBackgroundMode(QV::QGL::LabelControl::kBackgroundColour);
    black->setBackgroundColour(0xFF000000u);
    black->setCursorKind(0);
    // Stays empty until layoutHeader, at the end of this method, gives it the form's preferred
    // size.
    black->setRect({0, 0, 0, 0});
    // The form takes ownership; black_ is only a pointer for resizing the label later.
    black_ = static_cast<QV::QGL::LabelControl*>(addControl(std::move(black)));
    if (QV::QGL::Control* headerHost = findControl(kHeaderControl))
        headerHost->setCursorKind(3);
    if (auto* corner = dynamic_cast<QV::QGL::LabelControl*>(findControl(kCornerLabel))) {
        // The black backdrop fills the frame's whole size; the corner label
        // draws above it, so that the instrument's wallpaper shows through
        // the large header once that header turns transparent for it.
        corner->setLayer(1);
        corner->setCursorKind(1);
        corner->setBackgroundColour(InstHeaderBase::kDefaultColour);
        corner->setRect({0, 0, width(), height()});
    }
    if (QV::QGL::Control* top = findControl(kTopLabel)) {
        top->setVisible(false);
        top->setEnabled(false);
    }
    // Starts hidden and disabled; layoutHeader below turns it on if the instrument has a
    // performance view to show.
    if (QV::QGL::Control* performance = findControl(kPerformanceControl); performance && performance->isVisible()) {
        performance->setVisible(false);
        performance->setEnabled(false);
    }
    grip_.first = findControl(kBarFrame);
    grip_.second = findControl(kBar);
    // The bar works only with both parts. Their tops are kept as the resting position for raising
    // and lowering, and the width as the length that stands for fully loaded.
    if (grip_.first && grip_.second) {
        grip_.firstTop = grip_.first->rect().top;
        grip_.secondTop = grip_.second->rect().top;
        grip_.secondWidth = grip_.second->width();
        barFullWidth_ = grip_.secondWidth;
        barTops_[0] = grip_.firstTop;
        barTops_[1] = grip_.secondTop;
        grip_.first->setVisible(false);
        grip_.second->setVisible(false);
    }
    // Comes last, since it needs the backdrop made above and the performance control's starting
    // state.
    layoutHeader();
}

bool InstHeaderForm::handleEvent(int32_t code, intptr_t data)
{
    if (isTick(code))
        if (InstHeaderBig* big = header())
            if (BEngine* e = big->engine(); e && big->instrumentAddress() >= 0) {
                const ZantrelFormManager* manager = big->formManager();
                setLoadBarRaised(manager && manager->rackViewMode() == kRaisedBarViewMode);
                // While the bar is raised this runs on one tick in four: set to 3, the countdown
                // tests 3, 2 and 1 without a call and then 0 with one. The result is not used
                // here. With the bar down the countdown stands still.
                if (raised_ && memoryCountdown_-- <= 0) {
                    memoryCountdown_ = 3;
                    e->sampleMemory(1, true, 0);
                }
                const BProgram* program = e->rack().program(big->instrumentAddress());
                // Without a program the fraction is taken as 1, which hides the bar.
                showLoadProgress(program ? program->loadedFraction : 1.0f);
                if (program && findControl(kPerformanceControl))
                    if (auto* strip = dynamic_cast<QV::QGL::LabelControl*>(findControl(kCornerLabel)))
                        strip->setBackgroundColour(program->scriptUiColour != 0 ? program->scriptUiColour
                                                                                : InstHeaderBase::kDefaultColour);
                // A script that moves the header picture makes the rack place
                // it again.
                if (auto* host = dynamic_cast<QV::QGL::SubFormControl*>(findControl(kPerformanceControl));
                    program && host && host->isVisible())
                    if (auto* view = dynamic_cast<PerfViewModule*>(host->embeddedForm()))
                        view->checkSkinOffset(skinOffset_);
            }
    const bool handled = Form::handleEvent(code, data);
    // The header and the performance view sit in sub-forms, which pass no
    // ticks on.
    if (isTick(code)) {
        // Runs after the form's own handling, and the sub-forms' answers are dropped: the caller
        // gets the form's answer.
        if (InstHeaderBig* big = header())
            big->handleEvent(code, data);
        if (auto* host = dynamic_cast<QV::QGL::SubFormControl*>(findControl(kPerformanceControl));
            host && host->isVisible())
            if (QV::QGL::Form* view = host->embeddedForm())
                view->handleEvent(code, data);
    }
    return handled;
}

void InstHeaderForm::showLoadProgress(float fraction)
{
    if (!grip_.first || !grip_.second)
        return;
    // The negated comparison also catches a NaN fraction, which hides the bar instead of reaching
    // the rounding below.
    if (!(fraction >= kLeastShownFraction) || fraction >= kLoadedFraction) {
        grip_.first->setVisible(false);
        grip_.second->setVisible(false);
        return;
    }
    grip_.first->setVisible(true);
    grip_.second->setVisible(true);
    // With a full width of 200, a fraction of 0.25 gives 50. The stored full width is used because
    // the bar's present width already reflects the last fraction.
    const int32_t shown = int32_t(std::lround(double(fraction) * barFullWidth_));
    const QV::GP::Rect r = grip_.second->rect();
    // Called on every tick, so the rectangle is set only when the rounded width has changed.
    if (r.right - r.left != shown)
        grip_.second->setRect({r.left, r.top, r.left + shown, r.bottom});
}

void InstHeaderForm::setLoadBarRaised(bool raised)
{
    // The tick calls this each time; only a real change moves the bar.
    if (raised == raised_)
        return;
    raised_ = raised;
    QV::QGL::Control* parts[2] = {grip_.first, grip_.second};
    for (int32_t i = 0; i < 2; ++i)
        if (QV::QGL::Control* part = parts[i]) {
            const QV::GP::Rect r = part->rect();
            // Worked out from the stored resting top, not the present one, so raising and lowering
            // repeatedly never makes the bar drift.
            const int32_t top = barTops_[i] - (raised ? kRaise : 0);
            part->setRect({r.left, top, r.right, top + (r.bottom - r.top)});
        }
}

// The order matters: the header's visibility decides where the performance view goes, and
// preferredSize at the end reads both controls as they have just been placed.
void InstHeaderForm::layoutHeader()
{
    QV::QGL::Control* headerHost = findControl(kHeaderControl);
    InstHeaderBig* big = header();
    const ZantrelFormManager* manager = big ? big->formManager() : nullptr;
    const bool hidden = manager && manager->rackViewMode() == kRaisedBarViewMode;
    if (headerHost) {
        headerHost->setVisible(!hidden);
        headerHost->setCursorKind(hidden ? 0 : 3);
    }
    if (QV::QGL::Control* performance = findControl(kPerformanceControl)) {
        const QV::GP::Rect r = performance->rect();
        const int32_t top = hidden || !headerHost ? 0 : headerHost->rect().bottom;
        // The performance view shows below a large header that is not the
        // edit view's, while the instrument has one and shows it.
        const BEngine* e = big ? big->engine() : nullptr;
        const BProgram* program = e ? e->rack().program(big->instrumentAddress()) : nullptr;
        auto* host = dynamic_cast<QV::QGL::SubFormControl*>(performance);
        auto* view = host ? dynamic_cast<PerfViewModule*>(host->embeddedForm()) : nullptr;
        const bool shown = view && program && !big->isEditView() && program->editor.perfViewScriptIdx >= 0 &&
                           program->editor.viewFlag;
        // Keeps the present height unless the view is shown and states its own.
        int32_t height = r.bottom - r.top;
        if (view) {
            // The view is pointed at the instrument even when it is not shown; when it is, this
            // must come before its script UI is updated.
            view->setAddress(big->instrumentAddress());
            if (shown) {
                performance->setVisible(true);
                performance->setEnabled(true);
                view->updateScriptUI(true);
                // Asked only after the script UI has been updated, so that the height belongs to
                // the instrument now addressed.
                height = view->preferredHeight();
            } else if (performance->isVisible()) {
                performance->setVisible(false);
                performance->setEnabled(false);
            }
        }
        // A script can ask for a view wider than the header.
        const int32_t width = shown ? ZantrelFormManager::performanceViewWidth(*program) : r.right - r.left;
        performance->setRect({r.left, top, r.left + width, top + height});
        // The view's own form follows, so that its tabs keep to its bottom.
        if (view && shown && (view->width() != width || view->height() != height))
            view->setSize(width, height);
    }
    // Has to stay after the placing above, or the backdrop would get the size of the former
    // layout.
    const QV::UIA::Size size = preferredSize(titleFlag_);
    if (black_)
        black_->setRect({0, 0, size.x, size.y});
}

void InstHeaderForm::showHeaderPicture(int32_t pictureId, int32_t offset)
{
    InstHeaderBig* big = header();
    const ZantrelFormManager* manager = big ? big->formManager() : nullptr;
    const bool hiddenHeader = manager && manager->rackViewMode() == kRaisedBarViewMode;
    // Kept without the header's height, because the tick hands this value to the performance
    // view's offset check.
    skinOffset_ = offset;
    // With the header hidden the picture moves up by the header's height as well, so the view
    // below keeps its part of the wallpaper. An offset of 10 and a header 68 high give 78.
    pictureOffset_ = offset + (hiddenHeader && big ? big->height() : 0);
    setLoadBarRaised(hiddenHeader);
    // Told before the corner label is looked up, so the header knows about the picture even if the
    // form has no such label.
    if (big)
        big->setHasPicture(pictureId >= 0);
    auto* corner = dynamic_cast<QV::QGL::LabelControl*>(findControl(kCornerLabel));
    if (!corner)
        return;
    // Only a negative id means no picture; 0 is a valid one.
    if (pictureId >= 0) {
        corner->setBackgroundMode(QV::QGL::LabelControl::kBackgroundPicture);
        corner->setPicture(pictureId);
        // Both edges move by the same amount: the label keeps the form's height and only slides
        // upwards.
        corner->setRect({0, -pictureOffset_, width(), height() - pictureOffset_});
    } else {
        corner->setBackgroundMode(QV::QGL::LabelControl::kBackgroundColour);
        corner->setPicture(0);
        corner->setRect({0, 0, width(), height()});
    }
}

QV::UIA::Size InstHeaderForm::preferredSize(bool withTitle) const
{
    const QV::QGL::Control* headerHost = findControl(kHeaderControl);
    // With the header missing or hidden the answer is the standard width and no height, whatever
    // the performance view shows.
    if (!headerHost || !headerHost->isVisible())
        return {kHeaderFormWidth, 0};
    const InstHeaderBig* big = header();
    const BEngine* e = big ? big->engine() : nullptr;
    const BProgram* program = e ? e->rack().program(big->instrumentAddress()) : nullptr;
    QV::UIA::Size size{kHeaderFormWidth, kHeaderFormHeight};
    if (program && program->editor.perfViewScriptIdx >= 0)
        size = {headerHost->rect().right, headerHost->rect().bottom};
    // The performance view's rows and width come with its panel.
    const QV::QGL::Control* performance = findControl(kPerformanceControl);
    if (performance && performance->isVisible()) {
        // A header of 633 by 68 with a view reaching to 700 and 200 high gives 700 by 268, or 293
        // with the title. The title's 25 is added only when the view is visible.
        size.x = std::max(size.x, performance->rect().right);
        size.y += performance->height() + (withTitle ? 25 : 0);
    }
    return size;
}
