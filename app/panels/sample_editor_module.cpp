/*
 * Shows the sample of the instrument's current zone and edits its played range, loops, slices and
 * audio data. Control events arrive in onControlEvent, which reads the control and calls a setter
 * or command; these look the zone up afresh, change it through the engine by address and zone
 * index, report the change and bring the controls up to date. Page, selection, selected loop and
 * zoom live in the zone's editor state, while the panel itself keeps margins, drag starts and an
 * audition waiting for the preview voice. That audition is started by updateTransport on the timer
 * tick. buildForm has to run before any layout, since the margins are measured there.
 */
#include "app/panels/sample_editor_module.h"

#include "app/panels/wave_form_form.h"

#include "app/form_manager.h"

#include "app/panels/loop_edit_pages.h"

#include "ui/controls/button_menu.h"
#include "ui/controls/sample_view.h"
#include "ui/controls/selection_ctrl.h"
#include "ui/controls/simple_wave_display.h"
#include "ui/controls/slice_grid.h"
#include "ui/controls/value_edit.h"
#include "ui/controls/wave_form_display.h"
#include "ui/controls/zone_envelope_editor.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/popup_menu.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/value_edit_control.h"
#include "ui/window/window_events.h"
#include "ui/window/window_platform.h"
#include "platform/window/message_queue.h"
#include "platform/window/window_system.h"

#include "engine/base/message_box.h"
#include "engine/edit/engine_clipboard_access.h"
#include "engine/edit/sample_edit_services.h"
#include "engine/model/engine.h"
#include "engine/model/engine_lock.h"
#include "engine/model/group.h"
#include "engine/model/loop.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/patchio/zone_file_steps.h"
#include "engine/paths/program_folders.h"
#include "engine/samples/playback_state.h"
#include "engine/settings/preferences.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <utility>
#include <vector>

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

namespace pw = platform::window;

constexpr const char* kNoZoneText = "<no zone selected>";
constexpr const char* kNoValueText = "-";
constexpr const char* kNotInEditMode = "Not possible in edit mode!";
constexpr const char* kNothingSelected = "Nothing selected!";
constexpr const char* kZeroLengthRefusal = "This operation would leave a zero-length sample, which is not allowed";
constexpr const char* kNothingToPaste = "Nothing to paste: copy or cut a part of a sample first.";
constexpr const char* kNothingToCrop = "The selection is the whole sample: there is nothing to crop.";

// The selection's colours: in the zone envelope page, elsewhere.
constexpr uint32_t kEnvelopeSelectionFill = 0x5AFF4343u;
constexpr uint32_t kEnvelopeSelectionFrame = 0xFFFF4343u;
constexpr uint32_t kSelectionFill = 0x40FFFFFFu;
constexpr uint32_t kSelectionFrame = 0xFFE02020u;

// Returns the button pressed, so callers that ask for a confirmation compare it with
// MessageBoxResult::ok; the others ignore it.
[[maybe_unused]] int waveEditorBox(const char* text, int icon, int buttons = QV::GP::MessageBoxButtons::ok)
{
    return BMessageBox().show(BString(text), icon, buttons, 0);
}

// Blocks until the process ends: true when it exited normally.
bool waitForExit(pid_t pid)
{
    int status = 0;
    // A signal can interrupt waitpid without the child having ended, so EINTR means wait again;
    // any other error ends the wait with false.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    // True for any exit code: the question is whether the process left by itself and was not ended
    // by a signal.
    return WIFEXITED(status);
}

// How often the wait for the editor looks at its process when no other
// message arrives.
constexpr uint32_t kEditorPollMilliseconds = 100;

// Empty on purpose: the timer is there to make getMessage return, so that the loop in
// waitForEditor gets back to its waitpid call even when nothing else happens.
void editorPollTick(pw::WindowHandle, uint32_t, uintptr_t, uint32_t) {}

// Waits for the editor's process to end while the program goes on drawing:
// the message loop runs (refreshes, timers, meters), with every top-level
// window taking no input as under a modal dialog, so that no click changes
// the zone or closes the panel while the editor has the file. A quit asked
// for meanwhile is handed on to the outer loop once the editor has ended.
bool waitForEditor(pid_t pid)
{
    pw::Backend* backend = QV::UIA::windowPlatform();
    // Without a window platform there is no message loop to keep running, so a plain blocking wait
    // does.
    if (!backend)
        return waitForExit(pid);
    pw::MessageQueue& queue = backend->messages();
    pw::WindowSystem& windows = backend->windows();
    std::vector<pw::WindowHandle> disabled;
    // Only windows that take input now are disabled and remembered. One that was disabled before,
    // for example under a dialog, must not come back enabled at the end.
    for (const pw::WindowHandle window : windows.topLevelWindows())
        if (windows.isWindowEnabled(window)) {
            windows.enableWindow(window, false);
            disabled.push_back(window);
        }
    const uintptr_t timer = queue.setTimer(kEditorPollMilliseconds, editorPollTick);
    bool exited = false;
    bool quit = false;
    int quitCode = 0;
    for (;;) {
        int status = 0;
        // WNOHANG returns 0 at once while the editor is still running; the loop then goes on to
        // wait for a message rather than for the process.
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid) {
            exited = WIFEXITED(status);
            break;
        }
        // A failure other than an interruption will not mend itself, so the loop ends with exited
        // still false.
        if (ended < 0 && errno != EINTR)
            break;
        pw::Message message;
        const int got = queue.getMessage(message);
        // A result of 0 is the quit message. It has now been taken from the queue, so its code is
        // kept and posted again below; the wait for the editor turns into a blocking one, because
        // no more messages are to be handled here.
        if (got == 0) {
            quit = true;
            quitCode = int(message.wParam);
            exited = waitForExit(pid);
            break;
        }
        if (got < 0)
            continue;
        queue.translateMessage(message);
        queue.dispatchMessage(message);
    }
    if (timer != 0)
        queue.killTimer(timer);
    // The message loop ran in between and may have destroyed some of these windows, hence the
    // check of each handle before it is enabled.
    for (const pw::WindowHandle window : disabled)
        if (windows.isWindow(window))
            windows.enableWindow(window, true);
    // Comes after the timer is gone and the windows take input again, so the outer loop finds
    // everything restored when it meets the quit.
    if (quit)
        queue.postQuitMessage(quitCode);
    return exited;
}

// Runs the external editor on the file (its one argument, no shell) and
// waits until it exits: true when it ran and exited normally.
bool runExternalEditor(const std::string& program, const std::string& file)
{
    // posix_spawnp wants an array of char pointers ended by null. The strings belong to the caller
    // and outlive the call; the casts only satisfy the signature.
    std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(file.c_str()), nullptr};
    pid_t pid = -1;
    // Returns an error number directly, with 0 for success. A program name without a slash is
    // searched for along PATH.
    if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    return waitForEditor(pid);
}

std::string sampleLeafName(const BPath& path)
{
    // The last element of the path, which is the file's name; a path without elements gives an
    // empty text and not an index of -1.
    const int32_t count = path.elementCount();
    return count > 0 ? path.element(count - 1) : std::string();
}

} // namespace

QV::QGL::Form* SampleEditorModule::create() { return new (std::nothrow) SampleEditorModule; }

SampleEditorModule::SampleEditorModule() = default;

SampleEditorModule::~SampleEditorModule()
{
    // The wave view goes with the form's controls, after this panel is no
    // longer one: it must not ask it for the instrument.
    if (WaveFormForm* wave = waveForm())
        wave->setOwner(nullptr);
}

// --- Lookups ----------------------------------------------------------------------------------------

QV::QGL::Control* SampleEditorModule::lookup(int32_t id) const
{
    // The qualified call goes to the form's own look-up by id, not to the panel's two-argument one
    // that buildForm uses. Callers check for null, so a form without one of the controls still
    // works.
    return const_cast<SampleEditorModule*>(this)->Form::findControl(id);
}

QV::QGL::SwitchControl* SampleEditorModule::switchAt(int32_t id) const
{
    return dynamic_cast<QV::QGL::SwitchControl*>(lookup(id));
}

// A switch the form does not have counts as off.
bool SampleEditorModule::switchOn(int32_t id) const
{
    const QV::QGL::SwitchControl* s = switchAt(id);
    return s && s->value() > 0;
}

ValueEditEx* SampleEditorModule::valueEdit(int32_t id) const { return dynamic_cast<ValueEditEx*>(lookup(id)); }

ButtonMenuControl2* SampleEditorModule::menuAt(int32_t id) const
{
    return dynamic_cast<ButtonMenuControl2*>(lookup(id));
}

QV::QGL::LabelControl* SampleEditorModule::labelAt(int32_t id) const
{
    return dynamic_cast<QV::QGL::LabelControl*>(lookup(id));
}

WaveFormForm* SampleEditorModule::waveForm() const { return waveHost_ ? waveHost_->waveForm() : nullptr; }

// The index of the zone being edited, or -1. An index that no longer has a zone behind it also
// gives -1, so a result of 0 or above can be used with p->zone() directly.
int32_t SampleEditorModule::currentZoneIndex() const
{
    const BProgram* p = program();
    if (!p)
        return -1;
    const int32_t zone = p->editor.masterZoneIdx;
    return zone >= 0 && p->zone(zone) ? zone : -1;
}

BZone* SampleEditorModule::currentZone() const
{
    const BProgram* p = program();
    const int32_t zone = currentZoneIndex();
    return p && zone >= 0 ? p->zone(zone) : nullptr;
}

// 0 stands for no zone, no sample and a negative count alike; callers therefore have one case to
// handle.
int32_t SampleEditorModule::currentFrames() const
{
    const BZone* z = currentZone();
    return z && z->sample ? std::max(z->sample->playback.frameCount, 0) : 0;
}

int32_t SampleEditorModule::currentPage() const
{
    const BZone* z = currentZone();
    return z ? z->editorState.curEditorTab : -1;
}

int32_t SampleEditorModule::currentSourceMode() const
{
    const BProgram* p = program();
    const BZone* z = currentZone();
    const BGroup* g = p && z ? p->group(z->groupIndex) : nullptr;
    return g ? g->sourceMode.type : -1;
}

// Fills in address and zone in either case but returns the engine only when a zone exists, so a
// null result is the one thing a caller has to test before it edits.
BEngine* SampleEditorModule::zoneEngine(int32_t& address, int32_t& zone) const
{
    address = instrumentAddress();
    zone = currentZoneIndex();
    BEngine* e = engine();
    return e && zone >= 0 ? e : nullptr;
}

// Gives 0 to 7 or -1. The stored index is range-checked here because it is used to index the
// zone's eight loops.
int32_t SampleEditorModule::selectedLoop() const
{
    const BZone* z = currentZone();
    const int32_t loop = z ? z->editorState.selectedLoopIdx : -1;
    return loop >= 0 && loop < 8 ? loop : -1;
}

SampleEditorModule::LoopTarget SampleEditorModule::currentLoopTarget(bool needSample) const
{
    LoopTarget t;
    BEngine* e = zoneEngine(t.address, t.zoneIndex);
    t.zone = currentZone();
    t.loop = selectedLoop();
    // The engine is filled in last and only if zone, loop and, where asked for, sample are there.
    // The other fields are set regardless, so they mean nothing until the target has been tested.
    if (e && t.zone && t.loop >= 0 && (!needSample || t.zone->sample))
        t.engine = e;
    return t;
}

// Limits to a frame that exists: of 1000 frames, 1200 becomes 999 and -5 becomes 0. The parameter
// is 64 bits wide so that sums can be passed without overflowing first. The sample's end is
// handled elsewhere, since an end may equal the frame count.
int32_t SampleEditorModule::clampFrame(int64_t frame) const
{
    const int32_t frames = currentFrames();
    if (frames <= 0)
        return 0;
    return int32_t(std::clamp<int64_t>(frame, 0, frames - 1));
}

int32_t SampleEditorModule::frameAtPixel(int32_t x) const
{
    const BZone* z = currentZone();
    // A zoom of 0 or less counts as 1, also when there is no zone.
    const int32_t zoom = z ? std::max(z->editorState.zoomScaleX, 1) : 1;
    return clampFrame(int64_t(frameOfPixel(x, zoom)));
}

// --- Build ------------------------------------------------------------------------------------------

void SampleEditorModule::buildForm()
{
    // A second call while open would bind everything again and measure the margins from controls
    // that have since been moved.
    if (isOpen())
        return;
    InstEditModule::buildForm();
    QV::QGL::Control* found = nullptr;
    setFrameControl(0, findControl(found, kLeftFrameLabel));
    setFrameControl(1, findControl(found, kRightFrameLabel));
    waveHost_ = dynamic_cast<WaveFormSubFormCtrl*>(bindControl(found, kWaveHost));
    // Needs waveHost_ from the line before; without a host it does nothing.
    bindWaveFormForm();
    bindLoopEditor();
    waveFrame_ = findControl(found, kWaveFrameLabel);
    sizeLabel_ = findControl(found, kSizeLabel);
    for (int32_t id : {kRubberBandSwitch, kJumpToStartSwitch, kJumpToEndSwitch, kJumpToLoopStartSwitch,
                       kJumpToLoopEndSwitch, kZoomOnLoopSwitch, kFollowPlaybackSwitch, kSampleStartEdit,
                       kSampleEndEdit, kStartModEdit, kPreviousSampleSwitch, kNextSampleSwitch, kSnapMenu,
                       kCommandMenu, kStopSwitch, kLoopSwitch, kPlaySwitch, kAutoPrelistenSwitch,
                       kExternalEditorSwitch, kSensitivityOverlay, kZoneEnvelopeEditor, kEnvelopeTransport,
                       kSelection, kCloseSwitch})
        bindControl(found, id);
    // The program's writes reach the three edits also while the user edits
    // one of them.
    for (int32_t id : {kSampleStartEdit, kSampleEndEdit, kStartModEdit})
        if (ValueEditEx* edit = valueEdit(id)) {
            // The real range depends on the sample, so it starts empty; refreshSampleValueEdits
            // sets 0 to the frame count whenever a sample is shown.
            edit->setIntRange("", 0.0, 0.0, 1.0f);
            edit->setValueFormat("%d");
            if (BasicValueEditSubForm* form = edit->editForm())
                form->forceWrite = true;
        }
    // The overlays read the shown zone through the panel.
    const auto engineOf = [](void* panel) -> BEngine* { return static_cast<SampleEditorModule*>(panel)->engine(); };
    const auto addressOf = [](void* panel) -> int32_t {
        return static_cast<SampleEditorModule*>(panel)->instrumentAddress();
    };
    // The binding passes the panel as an untyped pointer to the two functions above, which cast it
    // back. They ask the panel at each use, so the overlay follows a change of engine or
    // instrument.
    if (auto* selection = dynamic_cast<SelectionCtrl*>(lookup(kSelection)))
        selection->binding = SampleViewBinding{this, engineOf, addressOf};
    if (auto* envelope = dynamic_cast<ZLEnvEditor*>(lookup(kZoneEnvelopeEditor))) {
        envelope->setLoopBar(dynamic_cast<ZoneEnvTransport*>(lookup(kEnvelopeTransport)));
        envelope->setEngine(engine(), instrumentAddress());
    }
    if (auto* bar = dynamic_cast<ZoneEnvTransport*>(lookup(kEnvelopeTransport)))
        bar->setEngine(engine(), instrumentAddress());
    if (waveHost_) {
        // Margins are measured from the form as it was loaded: 0 to 2 are the wave host's right,
        // left and bottom margins, 3 and 4 the wave frame's right and bottom ones, and 5 the
        // distance from the form's foot to the top of the loop pages. layoutEditor computes every
        // later position from them.
        layout_[0] = width() - waveHost_->rect().right;
        layout_[1] = waveHost_->rect().left;
        layout_[2] = height() - waveHost_->rect().bottom;
    }
    if (waveFrame_) {
        layout_[3] = width() - waveFrame_->rect().right;
        layout_[4] = height() - waveFrame_->rect().bottom;
    }
    if (QV::QGL::Control* pages = lookup(kLoopEditor))
        layout_[5] = height() - pages->rect().top;
    // The editor takes part in the keyboard selection among the panels: a
    // press on the wave selects it, and selected it takes '+', '-' and the
    // mouse wheel.
    if (EditContext* context = editContext(); context && !context->isSelectable(*this))
        context->addSelectable(*this);
    // Set only after the margins are known; before that setSize and layoutEditor leave the
    // controls alone, so a resize during the build cannot use zero margins.
    built_ = true;
    layoutEditor();
}

void SampleEditorModule::bindWaveFormForm()
{
    if (!waveHost_)
        return;
    // The host gets its owner even if it holds no wave form yet; the form, when there is one, also
    // gets the panel and the host's size.
    waveHost_->owner = this;
    if (WaveFormForm* wave = waveForm()) {
        wave->setOwner(this);
        wave->setSize(waveHost_->width(), waveHost_->height());
    }
}

void SampleEditorModule::bindLoopEditor()
{
    // The pages reach the panel through their control's owner; a form
    // without the loop editor shows the wave alone.
    if (auto* pages = dynamic_cast<LoopEditSubFormCtrl*>(lookup(kLoopEditor)))
        pages->setOwner(this);
}

void SampleEditorModule::setSize(int32_t width, int32_t height)
{
    InstEditModule::setSize(width, height);
    if (!built_)
        return;
    // A resized editor fits the sample anew.
    clearZoomFit();
    layoutEditor();
}

void SampleEditorModule::layoutEditor()
{
    if (!built_)
        return;
    const int32_t w = width(), h = height();
    if (waveHost_) {
        QV::GP::Rect r = waveHost_->rect();
        r.left = layout_[1];
        // The edges are held at or beyond the opposite ones, so a form smaller than the margins
        // gives an empty rectangle and not one turned inside out.
        r.right = std::max(r.left, w - layout_[0]);
        r.bottom = std::max(r.top, h - layout_[2]);
        // refresh() runs this layout each time; comparing first keeps an unmoved control from
        // being set again.
        if (!(r == waveHost_->rect()))
            waveHost_->setRect(r);
    }
    if (waveFrame_) {
        QV::GP::Rect r = waveFrame_->rect();
        r.right = std::max(r.left, w - layout_[3]);
        r.bottom = std::max(r.top, h - layout_[4]);
        if (!(r == waveFrame_->rect()))
            waveFrame_->setRect(r);
    }
    // The overlays lie over the wave display's visible pane, below the time
    // scale, the loop bar and the markers' strip, which take the mouse
    // themselves.
    if (waveHost_) {
        const WaveFormForm* wave = waveForm();
        const QV::GP::Rect host = waveHost_->rect();
        const int32_t top = host.top + WaveFormForm::kWaveTop;
        // The wave form's own view size is preferred to the host's, since the overlays are to
        // cover just the visible pane.
        const int32_t right = host.left + (wave ? wave->viewWidth() : host.width());
        const int32_t bottom = std::max(top, host.top + (wave ? wave->viewHeight() : host.height()));
        const QV::GP::Rect pane{host.left, top, std::max(host.left, right), bottom};
        for (int32_t id : {kZoneEnvelopeEditor, kSelection})
            if (QV::QGL::Control* c = lookup(id); c && !(c->rect() == pane))
                c->setRect(pane);
        // The sensitivity lines stop short of the wave's foot, where the
        // start and end handles are dragged, as far as of its top, so that
        // they mirror each other about the wave's centre line, and meet
        // there at the largest sensitivity.
        if (auto* overlay = dynamic_cast<SliceSensOverlay*>(lookup(kSensitivityOverlay))) {
            // Limited to half the pane's height: with a very low pane the two insets would
            // otherwise overlap and the lines' rectangle would have a negative height.
            const int32_t inset = std::min(SliceGrid::kBottomRows, pane.height() / 2);
            const QV::GP::Rect lines{pane.left, pane.top + inset, pane.right, pane.bottom - inset};
            if (!(overlay->rect() == lines))
                overlay->setRect(lines);
            overlay->setLargestDistance(lines.height() / 2);
        }
        // They follow the wave's scroll and zoom.
        const int32_t scrolled = wave ? wave->scrollOffset().x : 0;
        if (auto* selection = dynamic_cast<SelectionCtrl*>(lookup(kSelection)))
            selection->contentLeft = scrolled;
        WaveViewGeometry view;
        if (wave && wave->display() && wave->display()->fillView(view, -scrolled)) {
            if (auto* envelope = dynamic_cast<ZLEnvEditor*>(lookup(kZoneEnvelopeEditor)))
                envelope->setView(view);
            if (auto* bar = dynamic_cast<ZoneEnvTransport*>(lookup(kEnvelopeTransport)))
                bar->setView(view);
        }
        if (QV::QGL::Control* bar = lookup(kEnvelopeTransport)) {
            QV::GP::Rect r = bar->rect();
            // The loop bar keeps its own height and takes its width from the pane, one pixel below
            // the time scale. A bar without height still gets one row.
            const int32_t barHeight = std::max(r.height(), 1);
            r = {pane.left, host.top + WaveFormForm::kTimeScaleHeight + 1, pane.right,
                 host.top + WaveFormForm::kTimeScaleHeight + 1 + barHeight};
            if (!(r == bar->rect()))
                bar->setRect(r);
        }
    }
    // The size label and the close switch keep their right and bottom
    // margins; the pages their bottom margin.
    if (QV::QGL::Control* pages = lookup(kLoopEditor)) {
        // Only the top moves; height and sides stay. If the form was 600 high with the pages at
        // 400, the margin is 200, and at 700 the pages start at 500.
        QV::GP::Rect r = pages->rect();
        const int32_t top = h - layout_[5];
        r = {r.left, top, r.right, top + r.height()};
        if (!(r == pages->rect()))
            pages->setRect(r);
    }
}

void SampleEditorModule::prepareForPopup()
{
    // Meant to run once, after buildForm: each call shifts all controls left by the same amount
    // again, and a build coming later would measure new margins over the ones adjusted here.
    for (const std::unique_ptr<QV::QGL::Control>& c : controls())
        if (c) {
            QV::GP::Rect r = c->rect();
            r.left -= kPopupShift;
            r.right -= kPopupShift;
            c->setRect(r);
        }
    // The margins go along with the shift, or the next layout would put the wave back. The right
    // ones shrink as well, which widens the wave into the room of the frame labels hidden below,
    // and stop at 0.
    layout_[1] -= kPopupShift;
    layout_[0] -= kPopupShift;
    layout_[3] -= kPopupShift;
    layout_[0] = std::max(layout_[0], 0);
    layout_[3] = std::max(layout_[3], 0);
    setBackgroundMode(kBackgroundPicture);
    setBackgroundPicture(kPopupBackgroundPicture);
    for (int32_t id : {kBottomFrameLabel, kRightFrameLabel, kLeftFrameLabel, kCloseSwitch, kTitleLabel, kTitleLabel2})
        QV::QGL::showControl(lookup(id), false);
    inPopup_ = true;
    layoutEditor();
}

// --- Refresh ----------------------------------------------------------------------------------------

void SampleEditorModule::refresh()
{
    if (!canRefreshNow())
        return;
    // In a popup the panel fills its host. setSize clears the fitted zoom and lays out again, so
    // it is called only if the sizes differ.
    if (inPopup_ && host() && (host()->width() != width() || host()->height() != height()))
        setSize(host()->width(), host()->height());
    if (QV::QGL::SwitchControl* s = switchAt(kFollowPlaybackSwitch))
        s->setValue(gPreferences.playbackAutoScroll ? 1 : 0);
    const BProgram* p = program();
    const bool seamView = p && p->editor.loopSeamView;
    if (QV::QGL::SwitchControl* band = switchAt(kRubberBandSwitch))
        band->setEnabled(!seamView);
    refreshLoopEditor();
    refreshSampleValueEdits(nullptr);
    refreshSnapMenu();
    refreshCommandMenu();
    refreshSliceOverlay();
    layoutEditor();
    // All four labels are blanked first and filled in further down only if there is a sample, so
    // neither a missing zone nor a missing sample leaves an old name or length standing.
    for (int32_t id : {kSampleNameLabel, kBitsLabel, kRateLabel, kLengthLabel})
        if (QV::QGL::LabelControl* l = labelAt(id))
            l->setText(kNoValueText);
    const BZone* z = currentZone();
    const bool rubberBand = switchOn(kRubberBandSwitch);
    if (z) {
        const int32_t page = z->editorState.curEditorTab;
        auto* envelope = dynamic_cast<ZLEnvEditor*>(lookup(kZoneEnvelopeEditor));
        // The editor and its loop bar follow the instrument shown now; at
        // the build the panel may not know it yet.
        if (auto* bar = dynamic_cast<ZoneEnvTransport*>(lookup(kEnvelopeTransport)))
            bar->setEngine(engine(), instrumentAddress());
        if (envelope) {
            envelope->setEngine(engine(), instrumentAddress());
            // The envelope editor shows on its own page only. The rubber-band switch disables it
            // and the selection, though both stay visible.
            QV::QGL::showControl(envelope, page == kZoneEnvelopePage);
            envelope->setEnabled(page == kZoneEnvelopePage && !rubberBand);
        }
        if (auto* selection = dynamic_cast<SelectionCtrl*>(lookup(kSelection))) {
            const bool envelopes = page == kZoneEnvelopePage;
            selection->fillColour = envelopes ? kEnvelopeSelectionFill : kSelectionFill;
            selection->cursorColour = envelopes ? kEnvelopeSelectionFrame : kSelectionFrame;
            const bool visible = page == kZoneEnvelopePage || page == kSampleEditPage;
            QV::QGL::showControl(selection, visible);
            selection->setEnabled(visible && !rubberBand && !(envelope && envelope->drawMode()));
        }
        if (z->sample) {
            const BSamplePoolItem& s = *z->sample;
            if (QV::QGL::LabelControl* l = labelAt(kSampleNameLabel))
                l->setTextString(sampleLeafName(s.path));
            if (QV::QGL::LabelControl* l = labelAt(kBitsLabel))
                l->setTextString(std::to_string(sampleFormatBits(s.playback.formatCode)));
            if (QV::QGL::LabelControl* l = labelAt(kRateLabel))
                l->setTextString(std::to_string(int32_t(s.playback.sampleRate)));
            if (QV::QGL::LabelControl* l = labelAt(kLengthLabel))
                l->setTextString(durationText(s.playback.frameCount, int32_t(s.playback.sampleRate)));
        }
        // Has to follow the settings above: with the pen tool on it hides the selection that has
        // just been shown, and it sets the envelope editor's draw mode anew.
        refreshEnvelopeTools();
    } else {
        for (int32_t id : {kZoneEnvelopeEditor, kSelection, kSensitivityOverlay})
            QV::QGL::showControl(lookup(id), false);
    }
    // The wave comes after the layout, so it reads the zone with the host already at its final
    // size.
    if (WaveFormForm* wave = waveForm())
        wave->refreshFromZone();
    if (waveHost_)
        waveHost_->invalidate();
}

std::string SampleEditorModule::durationText(int64_t frames, int32_t rate)
{
    // An unknown rate would mean a division by zero; the dash is what the labels show for no
    // value.
    if (rate <= 0 || frames < 0)
        return kNoValueText;
    const float seconds = float(frames) / float(rate);
    char text[48];
    // Three forms by length. At a rate of 44100, 11025 frames are 0.25 s and read "250.0ms", 88200
    // frames read "2.00s", and 3969000 frames are 90 s and read "1m30.0s".
    if (seconds < 0.5f) {
        std::snprintf(text, sizeof text, "%.1fms", double(seconds * 1000.0f));
    } else if (seconds < 60.0f) {
        std::snprintf(text, sizeof text, "%.2fs", double(seconds));
    } else {
        const auto minutes = int32_t(seconds / 60.0f);
        std::snprintf(text, sizeof text, "%dm%.1fs", minutes, double(seconds - float(minutes) * 60.0f));
    }
    return text;
}

void SampleEditorModule::refreshLoopEditor()
{
    if (auto* pages = dynamic_cast<LoopEditSubFormCtrl*>(lookup(kLoopEditor)))
        pages->refreshTab();
}

void SampleEditorModule::refreshSampleValueEdits(const QV::QGL::Control* edited)
{
    const BZone* z = currentZone();
    ValueEditEx* edits[3] = {valueEdit(kSampleStartEdit), valueEdit(kSampleEndEdit), valueEdit(kStartModEdit)};
    // Without a sample the three edits show no value at all rather than a 0 that could be taken
    // for a position.
    if (!z || !z->sample) {
        for (ValueEditEx* edit : edits)
            if (edit)
                if (ValueEditField* field = edit->valueField())
                    field->setUndefined(true);
        return;
    }
    if (WaveFormForm* wave = waveForm())
        wave->placeHandles();
    // Also in the Sample Editor tab, whose edits change the frame count: an
    // end kept from before a crop would lie past the sample's end.
    const int32_t frames = std::max(z->sample->playback.frameCount, 0);
    // The end is stored as a distance from the sample's last position, so it is added to the frame
    // count: 1000 frames and a stored -100 show 900. The order matches that of edits.
    const int32_t values[3] = {z->sampleStartWork, frames + z->sampleEndWork, pendingStartModRange(*z)};
    for (int32_t i = 0; i < 3; ++i) {
        ValueEditEx* edit = edits[i];
        // The edit the user is dragging is left out, so that writing back does not disturb it; the
        // other two still follow.
        if (!edit || edit == edited)
            continue;
        if (ValueEditField* field = edit->valueField())
            field->setUndefined(false);
        // The range goes before the value, because the value belongs to the new sample's range and
        // not to the one set for the last sample.
        edit->setRange(0.0, double(frames));
        edit->setValue(double(values[i]));
    }
}

void SampleEditorModule::refreshSnapMenu()
{
    auto* menu = dynamic_cast<ButtonMenuControlWrapper*>(menuAt(kSnapMenu));
    if (!menu)
        return;
    QV::QGL::PopupMenu& m = menu->model();
    // Filled from scratch each time, since the entries' check marks depend on the zone. The line
    // for a missing zone has the id -1, which onControlEvent ignores when it is chosen.
    m.clear(true);
    const BZone* z = currentZone();
    if (!z) {
        m.addItem(kNoZoneText, nullptr, -1);
        return;
    }
    const int32_t zero = m.addItem("snap loop to zero crossing  ", nullptr, kSnapZeroEntry);
    const int32_t value = m.addItem("snap loop to value crossing  ", nullptr, kSnapValueEntry);
    // One mode decides both marks, so at most one entry is checked; with neither mode set, both
    // are unchecked.
    const int32_t mode = z->editorState.loopSnapMode;
    m.setItemState(zero, mode == BZoneEditorState::kLoopSnapZero ? QV::QGL::PopupMenuItem::kChecked
                                                                   : QV::QGL::PopupMenuItem::kUnchecked);
    m.setItemState(value, mode == BZoneEditorState::kLoopSnapMatch ? QV::QGL::PopupMenuItem::kChecked
                                                                     : QV::QGL::PopupMenuItem::kUnchecked);
}

void SampleEditorModule::refreshCommandMenu()
{
    auto* menu = dynamic_cast<ButtonMenuControlWrapper*>(menuAt(kCommandMenu));
    if (!menu)
        return;
    QV::QGL::PopupMenu& m = menu->model();
    m.clear(true);
    const BZone* z = currentZone();
    if (!z) {
        m.addItem(kNoZoneText, nullptr, -1);
        return;
    }
    // The menu stays empty on this page; onControlEvent answers an attempt to open it there with a
    // message.
    if (z->editorState.curEditorTab == kSampleEditPage)
        return;
    // Searching for an end needs a loop to search for, so these two entries depend on the
    // selection.
    if (selectedLoop() >= 0) {
        m.addItem("find loop end (short)  ", nullptr, kFindLoopEndShortEntry);
        m.addItem("find loop end (long)  ", nullptr, kFindLoopEndLongEntry);
        m.addSeparator();
    }
    m.addItem("restore loops from sample  ", nullptr, kRestoreLoopsEntry);
    auto sub = std::make_unique<QV::QGL::PopupMenu>();
    sub->addItem("restore loops from samples  ", nullptr, kRestoreAllLoopsEntry);
    sub->addItem("copy current zone's loop settings  ", nullptr, kCopyLoopsEntry);
    sub->addItem("copy current sample-start settings  ", nullptr, kCopyStartEntry);
    sub->addItem("copy current start-mod settings  ", nullptr, kCopyStartModEntry);
    sub->addItem("adjust loop starts - 1  ", nullptr, kLoopStartsDownEntry);
    sub->addItem("adjust loop starts + 1  ", nullptr, kLoopStartsUpEntry);
    sub->addItem("adjust loop ends - 1  ", nullptr, kLoopEndsDownEntry);
    sub->addItem("adjust loop ends + 1  ", nullptr, kLoopEndsUpEntry);
    sub->addSeparator();
    sub->addItem("DC removal  ", nullptr, kDcRemovalEntry);
    const int32_t index = m.addItem("to all selected zones  ", nullptr, kAllZonesMenu);
    // The parent takes over the sub-menu, so its entries must all be added before this line.
    m.setSubMenu(index, std::move(sub));
}

void SampleEditorModule::refreshEnvelopeTools()
{
    const BZone* z = currentZone();
    bool pen = false;
    if (z && z->editorState.curEditorTab == kZoneEnvelopePage) {
        const int32_t slot = z->editorState.zleIdxDisplayed;
        // The pen needs two things: the bit of the displayed envelope in the mask (envelope 3 is
        // bit value 8) and a modulator behind that envelope. The range check comes first because
        // the number is used as a shift count.
        if (slot >= 0 && slot < 16 && (z->editorState.penToolMask & (1u << slot)) != 0)
            if (BEngine* e = engine())
                pen = e->zoneEnvelopeModulator(instrumentAddress(), currentZoneIndex(), slot) >= 0;
    }
    const bool rubberBand = switchOn(kRubberBandSwitch);
    if (QV::QGL::Control* selection = lookup(kSelection)) {
        selection->setEnabled(!pen && !rubberBand);
        // Hides but never shows: when the pen is put down, the next refresh() brings the selection
        // back if the page has one.
        if (pen)
            QV::QGL::showControl(selection, false);
        selection->invalidate();
    }
    if (auto* envelope = dynamic_cast<ZLEnvEditor*>(lookup(kZoneEnvelopeEditor))) {
        envelope->setDrawMode(pen);
        envelope->invalidate();
    }
    if (QV::QGL::Control* bar = lookup(kEnvelopeTransport))
        bar->setEnabled(!pen);
}

void SampleEditorModule::refreshSliceOverlay()
{
    auto* overlay = dynamic_cast<SliceSensOverlay*>(lookup(kSensitivityOverlay));
    if (!overlay)
        return;
    const BZone* z = currentZone();
    // The lines belong to the automatic grid alone. The value is written only in that case, so a
    // hidden overlay keeps its last one.
    const bool automatic = z && z->gridMode == BZone::kGridModeAuto;
    QV::QGL::showControl(overlay, automatic);
    overlay->setEnabled(automatic);
    if (automatic)
        overlay->setValue(z->slicerSens);
}

void SampleEditorModule::clearZoomFit()
{
    // Marks the zoom as not fitted; the wave form reads the flag when it next takes over the zone.
    if (BZone* z = currentZone())
        z->editorState.zoomFitted = false;
}

void SampleEditorModule::leaveEditMode()
{
    // Comes before the notice, so that whatever refreshes because of it already finds the zoom
    // marked for fitting.
    clearZoomFit();
    notifyChange();
    if (WaveFormForm* wave = waveForm())
        wave->setBackgroundColour(kNormalBackground);
}

int32_t SampleEditorModule::enterEditMode()
{
    // The answer is 0 for success and -1 when there is no zone to edit; the background shows the
    // mode only in the first case.
    if (!currentZone())
        return -1;
    if (WaveFormForm* wave = waveForm())
        wave->setBackgroundColour(kEditModeBackground);
    return 0;
}

// --- Notices ----------------------------------------------------------------------------------------

void SampleEditorModule::notifyChange() { queueChange(nullptr, true); }

void SampleEditorModule::reportChange(int32_t code, int32_t loop)
{
    // Without an engine or a zone nothing is reported, so callers need no check of their own.
    int32_t address = -1, zone = -1;
    if (BEngine* e = zoneEngine(address, zone))
        e->instrumentChanged(address, code, zone, loop);
}

// --- Control events ---------------------------------------------------------------------------------

bool SampleEditorModule::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    // Handled ahead of the filter for value changes below, which would drop this event. Returning
    // false after the refill lets the menu go on opening.
    if (code == kMenuAboutToOpenEvent && controlId == kCommandMenu) {
        if (currentPage() == kSampleEditPage) {
            waveEditorBox(kNotInEditMode, QV::GP::MessageBoxIcon::warning);
            return true;
        }
        refreshCommandMenu();
        return false;
    }
    if (code != QV::QGL::kValueChangedEvent)
        return false;
    BEngine* e = engine();
    const int32_t address = instrumentAddress();
    switch (controlId) {
    case kRubberBandSwitch: refresh(); return true;
    case kExternalEditorSwitch: editExternally(); return true;
    case kJumpToStartSwitch: jumpTo(kJumpSampleStart); return true;
    case kJumpToEndSwitch: jumpTo(kJumpSampleEnd); return true;
    case kJumpToLoopStartSwitch: jumpTo(kJumpLoopStart); return true;
    case kJumpToLoopEndSwitch: jumpTo(kJumpLoopEnd); return true;
    case kZoomOnLoopSwitch: jumpTo(kZoomOnLoop); return true;
    case kSnapMenu:
    case kCommandMenu: {
        auto* menu = dynamic_cast<ButtonMenuControlWrapper*>(menuAt(controlId));
        int64_t id = -1;
        // Covers a menu closed without a choice as well as the line that stands in for a missing
        // zone, whose id is -1.
        if (!menu || !menu->chosenId(id) || id < 0)
            return true;
        if (controlId == kSnapMenu)
            toggleSnapMode(int32_t(id));
        else
            runCommand(int32_t(id));
        // Done here for all entries, since several commands return without refreshing themselves
        // and the check marks of the snap menu depend on it.
        refresh();
        return true;
    }
    case kSensitivityOverlay:
        if (auto* overlay = dynamic_cast<SliceSensOverlay*>(lookup(kSensitivityOverlay))) {
            const auto* notice = data ? reinterpret_cast<const WaveNotice*>(data) : nullptr;
            // Counts as dragging unless the notice carries a mouse button event. Values set on the
            // way re-slice the zone; only the last one is reported to the engine's listeners.
            setSliceSensitivity(overlay->value(), !notice || notice->code != QV::UIA::kMouseButtonEvent);
        }
        return true;
    case kZoneEnvelopeEditor: notifyChange(); return true;
    case kSelection: {
        refreshLoopEditor();
        const auto* notice = data ? reinterpret_cast<const WaveNotice*>(data) : nullptr;
        // The selection lies over the wave: its press selects the editor as a
        // press on the wave does, so that the keys zoom the wave.
        if (notice && notice->code == QV::UIA::kMouseButtonEvent && !isSelected())
            setSelected(true);
        // With auto-prelisten on, the end of a drag plays what was selected. On the slice page a
        // highlighted slice goes first, looped if the loop switch is on.
        if (switchOn(kAutoPrelistenSwitch) && notice && notice->kind == SelectionCtrl::kDragEnded) {
            const WaveFormForm* wave = waveForm();
            const BZone* z = currentZone();
            if (z && z->editorState.curEditorTab == kSyncSlicePage && z->gridMode != 0 && wave &&
                wave->highlightedSlice() >= 0)
                startPrelisten(switchOn(kLoopSwitch) ? kSliceLoopedRequest : kSliceRequest, wave->highlightedSlice());
            else
                startPrelisten(kSelectionRequest2, -1);
        }
        return true;
    }
    case kFollowPlaybackSwitch: gPreferences.playbackAutoScroll = switchOn(kFollowPlaybackSwitch); return true;
    case kAutoPrelistenSwitch:
        if (WaveFormForm* wave = waveForm())
            wave->refreshFromZone();
        return true;
    case kPlaySwitch: playSwitched(switchOn(kLoopSwitch) ? kPlayLoopedRequest : kPlayRequest); return true;
    case kStopSwitch:
        // The waiting audition goes first; left in place, it would start at the next tick that
        // finds the voice free, right after the user pressed stop.
        pendingAudition_ = {};
        if (e)
            e->waitUntilIdle(false);
        return true;
    case kCloseSwitch: closeEditor(); return true;
    case kPreviousSampleSwitch:
    case kNextSampleSwitch: stepZone(controlId == kNextSampleSwitch); return true;
    case kSampleStartEdit:
    case kSampleEndEdit:
    case kStartModEdit: {
        ValueEditEx* edit = valueEdit(controlId);
        if (!edit || !e || address < 0 || !currentZone())
            return true;
        const auto* notice = data ? reinterpret_cast<const ValueEditNotice*>(data) : nullptr;
        // An event without a notice counts as final, so a value set in one step is also reported.
        const bool dragging = notice && !notice->final;
        // The limits lie inside the 32-bit range (about 2.147e9), so the conversion cannot
        // overflow. The setters then limit the value to the sample.
        const int32_t value = int32_t(std::lround(std::clamp(edit->value(), -2.0e9, 2.0e9)));
        if (controlId == kStartModEdit) {
            setStartModRange(value, dragging);
            if (WaveFormForm* wave = waveForm())
                wave->redraw();
            return true;
        }
        if (controlId == kSampleStartEdit)
            setSampleStart(value, dragging);
        else
            setSampleEnd(value, dragging);
        // During a drag the edit in use is spared. At the end it is written as well, so it shows
        // the value the engine really took and not the one asked for.
        refreshSampleValueEdits(dragging ? edit : nullptr);
        refreshLoopEditor();
        if (WaveFormForm* wave = waveForm())
            wave->refreshFromZone();
        return true;
    }
    default: break;
    }
    return false;
}

// --- Events -----------------------------------------------------------------------------------------

bool SampleEditorModule::handleEvent(int32_t code, intptr_t data)
{
    // The pointer straight out of the panel from the name, or the panel
    // hidden under it, sends no move outside the name: the path's hint
    // would stay over whatever lies there.
    if (code == QV::UIA::kMouseLeaveEvent || !isVisible() || !program()) {
        // hoverTicks_ is 0 while the pointer is off the name, counts up from 1 while it rests
        // there and stays at kHintTicks once the hint is up. So this value is the one that means
        // there is a hint to hide.
        if (hoverTicks_ == kHintTicks && formManager())
            formManager()->hideHint();
        hoverTicks_ = 0;
    }
    if (!isVisible() || !program())
        return InstEditModule::handleEvent(code, data);
    switch (code) {
    case QV::UIA::kTimerTickEvent:
        updateTransport();
        // The count stops at kHintTicks, so the hint is put up once and not on each further tick.
        if (hoverTicks_ > 0 && hoverTicks_ < kHintTicks && ++hoverTicks_ == kHintTicks)
            if (const BZone* z = currentZone(); z && z->sample && formManager())
                if (QV::QGL::LabelControl* name = labelAt(kSampleNameLabel)) {
                    std::string path;
                    z->sample->path.toString(path, BPath::kNativeStyle);
                    formManager()->showHintAt(hintPoint(name->rect().left, name->rect().top - 16), {56, 22},
                                              path);
                }
        break;
    case QV::UIA::kMouseMoveEvent:
        if (data)
            if (QV::QGL::LabelControl* name = labelAt(kSampleNameLabel)) {
                const auto& mouse = *reinterpret_cast<const QV::UIA::MouseEventData*>(data);
                const QV::GP::Rect r = name->rect();
                if (mouse.x >= r.left && mouse.x < r.right && mouse.y >= r.top && mouse.y < r.bottom) {
                    // Starts from 0 only, so moving about within the name does not begin the wait
                    // again.
                    if (hoverTicks_ == 0)
                        hoverTicks_ = 1;
                } else {
                    if (hoverTicks_ == kHintTicks && formManager())
                        formManager()->hideHint();
                    hoverTicks_ = 0;
                }
            }
        break;
    case QV::UIA::kMouseButtonEvent:
        // A notice on the wave goes with the next press on the wave view,
        // which does nothing else, as a press on the wave form itself does;
        // the selection, the envelope editor and the sensitivity lines lie
        // over the wave and would take it first.
        if (data && !capturingControl() && waveHost_)
            if (WaveFormForm* wave = waveForm(); wave && wave->showsNotice()) {
                const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
                const QV::GP::Rect host = waveHost_->rect();
                // A press or double click counts, and only within the wave host; a release goes
                // its usual way. While a control has the mouse captured this is skipped, so a
                // running drag is not cut short.
                if ((mouse.action == QV::UIA::kMousePress || mouse.action == QV::UIA::kMouseDoubleClick) &&
                    mouse.x >= host.left && mouse.x < host.right && mouse.y >= host.top && mouse.y < host.bottom) {
                    wave->clearMessage();
                    return true;
                }
            }
        // The selection lies over the zone envelope editor: the envelope's
        // points, handles and right clicks go to the editor first.
        if (data && !capturingControl())
            if (auto* envelope = dynamic_cast<ZLEnvEditor*>(lookup(kZoneEnvelopeEditor))) {
                const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
                // The press is taken only if the editor claims the spot and then handles the
                // event; in any other case it goes on to the usual dispatch and reaches the
                // selection.
                if (envelope->claimsButton(mouse.x, mouse.y, mouse.button, mouse.action) &&
                    envelope->handleEvent(code, data))
                    return true;
            }
        break;
    case QV::UIA::kMouseWheelEvent:
        // Only the panel in focus takes the wheel; otherwise it goes on to
        // the panel under the pointer or scrolls the edit view.
        return isSelected() && waveHost_ && waveHost_->handleEvent(code, data);
    case QV::UIA::kKeyDownEvent:
        if (data && isSelected())
            if (WaveFormForm* wave = waveForm()) {
                const int32_t raw = reinterpret_cast<const QV::UIA::KeyEventData*>(data)->key;
                // Compares the key without its modifiers; Shift is read from the unmasked value on
                // the line for '+'.
                const int32_t key = raw & 0x1FFFF;
                // The layer names a key by what it types without Shift: a '+'
                // typed as Shift and '=' (US and UK layouts) arrives as '='.
                const bool plus = key == '+' || (key == '=' && (raw & QV::UIA::KeyCode::ModShift) != 0);
                if (plus || key == '-') {
                    wave->setPendingZoomFactor(0.0f);
                    if (plus ? wave->zoomInHorizontally() : wave->zoomOutHorizontally())
                        wave->redraw();
                    // Both keys count as handled even when the zoom did not change, so at the
                    // limit they do not go on to do something else.
                    return true;
                }
            }
        break;
    default: break;
    }
    return InstEditModule::handleEvent(code, data);
}

void SampleEditorModule::sliceAction(int32_t action, int32_t slice, intptr_t event)
{
    (void)event;
    sliceCommand(action, slice);
}

void SampleEditorModule::loopAction(int32_t loop, intptr_t event)
{
    (void)event;
    selectLoop(loop);
}

void SampleEditorModule::toggleLoopPreview(int32_t loop)
{
    BEngine* e = engine();
    const BZone* z = currentZone();
    if (!e || !z)
        return;
    // An index outside 0 to 7 becomes the nearest valid one, here as well as when updateTransport
    // calls back with a remembered loop.
    loop = std::clamp(loop, 0, 7);
    pendingAudition_ = {};
    if (!e->isPreviewFree()) {
        // The loop playing stops; anything else the voice plays stops for
        // the loop, which starts once the voice is free.
        const BPreviewRequest& p = e->previewRequest;
        // The request is this loop only if zone, loop table and index all agree. Then stopping is
        // all that is wanted, which makes the call a toggle; otherwise the loop is noted and
        // updateTransport calls this method again once the voice is free.
        const bool thisLoop = p.auditionedZone == z && p.loops == z->loops && p.loopIndex == loop;
        e->waitUntilIdle(false);
        if (!thisLoop)
            pendingAudition_.loop = loop;
        return;
    }
    e->auditionZone(instrumentAddress(), currentZoneIndex(), loop, BEngine::kAuditionWhole);
}

// --- Loops ------------------------------------------------------------------------------------------

bool SampleEditorModule::isLoopActive(int32_t loop) const
{
    const BZone* z = currentZone();
    if (!z || loop < 0 || loop > 7)
        return false;
    // Only the low byte holds the mode. One-shot counts as active, as does any mode above 2.
    const int32_t mode = z->loops[loop].mode & 0xFF;
    return mode == BLoop::kModeOneShot || mode > 2;
}

void SampleEditorModule::selectLoop(int32_t loop)
{
    int32_t address = -1, zoneIndex = -1;
    BEngine* e = zoneEngine(address, zoneIndex);
    BZone* z = currentZone();
    // A sample is needed because a loop without a length gets its frames from it below.
    if (!e || !z || !z->sample)
        return;
    if (loop >= 0 && loop <= 7) {
        z->editorState.selectedLoopIdx = int16_t(loop);
        {
            // The lock is held for the scope of this block and is let go before instrumentChanged
            // and refresh. It takes address / 128, so the addresses 128 to 255 all give 1.
            EngineLock lock(*e, address / 128);
            BLoop& l = z->loops[loop];
            // A loop never used gets the played range. With 1000 frames, a start of 100 and an end
            // stored as -200, it starts at 100 and is 700 long. The start is held back so that
            // kMinimumLoopFrames still fit behind it.
            if (l.loopLength <= 0) {
                const int32_t frames = std::max(z->sample->playback.frameCount, 0);
                const int32_t start = std::clamp(z->sampleStartWork, 0, std::max(frames - kMinimumLoopFrames, 0));
                const int32_t length = std::max(frames + z->sampleEndWork - start, kMinimumLoopFrames);
                l.loopStart = l.workingStart = start;
                l.loopLength = l.workingLength = length;
            }
            // Choosing a loop that is off also switches it on; the count is then set again,
            // without alternation.
            if (l.mode == BLoop::kModeOff) {
                e->setLoopMode(address, zoneIndex, loop, BLoop::kModeUntilEnd);
                e->setLoopCount(address, zoneIndex, loop, l.loopCount, false);
            }
        }
        e->instrumentChanged(address, kChangeLoopMode, zoneIndex, loop);
        refresh();
        return;
    }
    bool found = false;
    {
        EngineLock lock(*e, address / 128);
        z->editorState.selectedLoopIdx = -1;
        // An index out of range turns on all loops that have a length but are off. Going down from
        // 7 leaves the lowest of them selected: if loops 2 and 5 qualify, both play and 2 is
        // selected.
        for (int32_t i = 7; i >= 0; --i) {
            BLoop& l = z->loops[i];
            if (l.loopLength > 0 && l.mode == BLoop::kModeOff) {
                e->setLoopMode(address, zoneIndex, i, BLoop::kModeUntilEnd);
                z->editorState.selectedLoopIdx = int16_t(i);
                found = true;
            }
        }
    }
    // If no loop qualified, the first one is set up instead. That call takes the branch for valid
    // indices, so it does not come back here.
    if (found)
        e->instrumentChanged(address, kChangeLoopMode, zoneIndex, z->editorState.selectedLoopIdx);
    else
        selectLoop(0);
    refresh();
}

void SampleEditorModule::deactivateLoops(int32_t loop)
{
    int32_t address = -1, zoneIndex = -1;
    BEngine* e = zoneEngine(address, zoneIndex);
    if (!e || !currentZone())
        return;
    // One loop is switched off through setLoopMode, which also reports and refreshes; an index out
    // of range means all of them.
    if (loop >= 0 && loop <= 7) {
        setLoopMode(loop, BLoop::kModeOff, false);
        return;
    }
    {
        EngineLock lock(*e, address / 128);
        // Must come before the modes are switched off: afterwards no loop would count as active,
        // and all eight would be reset. As it is, the active ones are only turned off, so
        // selectLoop with an index out of range can bring them back by their length.
        for (int32_t i = 0; i < 8; ++i)
            if (!isLoopActive(i))
                e->resetLoop(address, zoneIndex, i);
        for (int32_t i = 0; i < 8; ++i)
            e->setLoopMode(address, zoneIndex, i, BLoop::kModeOff);
        if (BZone* z = currentZone())
            z->editorState.selectedLoopIdx = -1;
    }
    e->instrumentChanged(address, kChangeLoopMode, zoneIndex, -1);
    refresh();
}

void SampleEditorModule::setLoopMode(int32_t loop, int32_t mode, bool alternating)
{
    int32_t address = -1, zoneIndex = -1;
    BEngine* e = zoneEngine(address, zoneIndex);
    BZone* z = currentZone();
    if (!e || !z || loop < 0 || loop > 7)
        return;
    // A refusal by the engine ends the call, so neither selection nor listeners follow a mode that
    // was not set.
    if (e->setLoopMode(address, zoneIndex, loop, mode) != 0)
        return;
    e->setLoopCount(address, zoneIndex, loop, z->loops[loop].loopCount, alternating);
    // A loop that is off cannot stay selected; the loop edits act on the selected one.
    if (mode == BLoop::kModeOff && z->editorState.selectedLoopIdx == loop)
        z->editorState.selectedLoopIdx = -1;
    e->instrumentChanged(address, kChangeLoopMode, zoneIndex, loop);
    refresh();
}

void SampleEditorModule::setCurrentLoopMode(int32_t mode, bool alternating)
{
    if (const int32_t loop = selectedLoop(); loop >= 0)
        setLoopMode(loop, mode, alternating);
}

void SampleEditorModule::setLoopStart(int32_t frame, bool snap, bool dragging)
{
    const LoopTarget t = currentLoopTarget(true);
    if (!t)
        return;
    BEngine* e = t.engine;
    const int32_t address = t.address, zoneIndex = t.zoneIndex, loop = t.loop;
    BZone* z = t.zone;
    BLoop& l = z->loops[loop];
    // Read before the start changes, because it is the fixed point of this edit.
    const int32_t end = l.loopStart + l.loopLength;
    // -1 means no drag is running. The first call of a drag notes where the start was, and later
    // calls compare with it to tell the engine in which direction the user is moving.
    if (loopStartAtDrag_ < 0)
        loopStartAtDrag_ = l.loopStart;
    const int32_t start = std::min(clampFrame(frame), end - kMinimumLoopFrames);
    // Happens when the loop's end lies closer to frame 0 than the minimum length; there is no
    // valid start then.
    if (start < 0)
        return;
    e->setLoopStart(address, zoneIndex, loop, start, start > loopStartAtDrag_, snap, dragging);
    // The end stays where it was: the length follows the new start, with
    // no snapping of its own.
    const int16_t snapMode = z->editorState.loopSnapMode;
    z->editorState.loopSnapMode = BZoneEditorState::kLoopSnapNone;
    // l is a reference and already holds the new start, snapped or not. A loop from 1000 to 1500
    // whose start goes to 1200 gets the length 300. Snapping is off for this call only and is
    // restored on the next line.
    e->setLoopEnd(address, zoneIndex, loop, end - l.loopStart, false, false, dragging);
    z->editorState.loopSnapMode = snapMode;
    if (!dragging) {
        loopStartAtDrag_ = -1;
        e->instrumentChanged(address, kChangeLoopStart, zoneIndex, loop);
    }
}

void SampleEditorModule::setLoopEnd(int32_t frame, bool snap, bool dragging)
{
    const LoopTarget t = currentLoopTarget(true);
    if (!t)
        return;
    BEngine* e = t.engine;
    const int32_t address = t.address, zoneIndex = t.zoneIndex, loop = t.loop;
    BZone* z = t.zone;
    const BLoop& l = z->loops[loop];
    if (loopEndAtDrag_ < 0)
        loopEndAtDrag_ = l.loopStart + l.loopLength;
    // The end is the position behind the last looped frame, so it may equal the frame count, which
    // clampFrame would not allow. It stays at least the minimum length behind the start.
    const int32_t end = std::max(int32_t(std::clamp<int64_t>(frame, 0, currentFrames())), l.loopStart + kMinimumLoopFrames);
    // The engine takes a length and not a position: an end at 1500 with a start at 1200 passes
    // 300.
    e->setLoopEnd(address, zoneIndex, loop, end - l.loopStart, end > loopEndAtDrag_, snap, dragging);
    if (!dragging) {
        loopEndAtDrag_ = -1;
        e->instrumentChanged(address, kChangeLoopEnd, zoneIndex, loop);
    }
}

void SampleEditorModule::setLoopCount(int32_t count, bool dragging)
{
    const LoopTarget t = currentLoopTarget(false);
    if (!t)
        return;
    BEngine* e = t.engine;
    const int32_t address = t.address, zoneIndex = t.zoneIndex, loop = t.loop;
    BZone* z = t.zone;
    // The alternating flag is passed back unchanged, since the same engine call sets both. A value
    // from a running drag takes effect but is not reported until the drag ends.
    if (e->setLoopCount(address, zoneIndex, loop, std::max(count, 0), z->loops[loop].alternatingLoop) == 0 && !dragging)
        e->instrumentChanged(address, kChangeLoopCount, zoneIndex, loop);
}

void SampleEditorModule::setLoopTune(float octaves, bool dragging)
{
    const LoopTarget t = currentLoopTarget(false);
    if (!t)
        return;
    BEngine* e = t.engine;
    const int32_t address = t.address, zoneIndex = t.zoneIndex, loop = t.loop;
    if (e->setLoopTuning(address, zoneIndex, loop, octaves) == 0 && !dragging)
        e->instrumentChanged(address, kChangeLoopTune, zoneIndex, loop);
}

void SampleEditorModule::setLoopCrossfade(int32_t frames, bool dragging)
{
    const LoopTarget t = currentLoopTarget(false);
    if (!t)
        return;
    // A negative crossfade becomes 0. As with count and tuning, the loop needs to be selected, but
    // the zone needs no sample for this.
    BEngine* e = t.engine;
    const int32_t address = t.address, zoneIndex = t.zoneIndex, loop = t.loop;
    if (e->setLoopCrossfade(address, zoneIndex, loop, std::max(frames, 0), dragging) == 0 && !dragging)
        e->instrumentChanged(address, kChangeLoopCrossfade, zoneIndex, loop);
}

void SampleEditorModule::toggleLoopEditView()
{
    BProgram* p = program();
    const BZone* z = currentZone();
    if (!p || !z)
        return;
    const int32_t loop = z->editorState.selectedLoopIdx;
    // The seam view is toggled only for a loop mode above 2; with any other mode the call just
    // refreshes, which sets the controls back to the real state.
    if (loop >= 0 && loop <= 7 && (z->loops[loop].mode & 0xFF) > 2)
        p->editor.loopSeamView = !p->editor.loopSeamView;
    refresh();
}

// --- The played range, snapping, the grid ---------------------------------------------------------------

void SampleEditorModule::setSampleStart(int32_t frame, bool dragging)
{
    int32_t address = -1, zoneIndex = -1;
    BEngine* e = zoneEngine(address, zoneIndex);
    if (!e || !currentZone())
        return;
    // The start must be an existing frame, so the last one is the furthest it can go.
    if (e->setSampleStart(address, zoneIndex, clampFrame(frame), dragging, false) == 0 && !dragging)
        e->instrumentChanged(address, kChangeSampleStart, zoneIndex, 0);
}

void SampleEditorModule::setSampleEnd(int32_t frame, bool dragging)
{
    int32_t address = -1, zoneIndex = -1;
    BEngine* e = zoneEngine(address, zoneIndex);
    if (!e || !currentZone())
        return;
    const int32_t frames = currentFrames();
    const int32_t end = int32_t(std::clamp<int64_t>(frame, 0, frames));
    // Passed as the distance from the sample's end: position 900 of 1000 frames becomes -100, and
    // 0 means the full length. refreshSampleValueEdits turns it back into a position.
    if (e->setSampleEnd(address, zoneIndex, end - frames, dragging, false) == 0 && !dragging)
        e->instrumentChanged(address, kChangeSampleEnd, zoneIndex, 0);
}

void SampleEditorModule::setStartModRange(int32_t frames, bool dragging)
{
    int32_t address = -1, zoneIndex = -1;
    BEngine* e = zoneEngine(address, zoneIndex);
    if (!e || !currentZone())
        return;
    // The range is a number of frames, not a position, so the whole frame count is allowed.
    const int32_t range = int32_t(std::clamp<int64_t>(frames, 0, currentFrames()));
    if (e->setSampleStartModRange(address, zoneIndex, range, dragging, true) == 0 && !dragging)
        e->instrumentChanged(address, kChangeSampleStart, zoneIndex, 0);
}

void SampleEditorModule::toggleSnapMode(int32_t entry)
{
    BZone* z = currentZone();
    if (!z)
        return;
    // Choosing the active mode again switches snapping off; choosing the other one replaces it, so
    // the two never apply together.
    int16_t& mode = z->editorState.loopSnapMode;
    if (entry == kSnapZeroEntry)
        mode = mode == BZoneEditorState::kLoopSnapZero ? BZoneEditorState::kLoopSnapNone : BZoneEditorState::kLoopSnapZero;
    else if (entry == kSnapValueEntry)
        mode = mode == BZoneEditorState::kLoopSnapMatch ? BZoneEditorState::kLoopSnapNone : BZoneEditorState::kLoopSnapMatch;
}

void SampleEditorModule::setSliceSensitivity(float value, bool dragging)
{
    int32_t address = -1, zoneIndex = -1;
    BEngine* e = zoneEngine(address, zoneIndex);
    if (!e || !currentZone())
        return;
    {
        // Slicing replaces data of the zone, so it runs under the engine lock; the notice and the
        // redraw follow once the lock is released.
        EngineLock lock(*e, address / 128);
        e->autoSliceZone(address, zoneIndex, value, float(gPreferences.defaultMinSliceDuration), false);
    }
    if (!dragging)
        e->instrumentChanged(address, kChangeAutoGrid, zoneIndex, 0);
    refreshLoopEditor();
    if (WaveFormForm* wave = waveForm())
        wave->redraw();
}

int32_t SampleEditorModule::setGridMode(int32_t mode)
{
    int32_t address = -1, zoneIndex = -1;
    BEngine* e = zoneEngine(address, zoneIndex);
    if (!e || !currentZone())
        return -1;
    e->setGridMode(address, zoneIndex, mode);
    // Remembers the last mode other than 0, so that it is still known after the grid has been
    // switched off.
    if (mode != 0 && mode != lastGridMode_)
        lastGridMode_ = mode;
    if (QV::QGL::Control* overlay = lookup(kSensitivityOverlay)) {
        QV::QGL::showControl(overlay, mode == BZone::kGridModeAuto);
        // Shown but not yet usable: refreshSliceOverlay enables it and gives it the zone's
        // sensitivity at the next refresh.
        overlay->setEnabled(false);
    }
    notifyChange();
    const BZone* z = currentZone();
    // The zone is read back, so the result tells whether the engine took the mode and not just
    // that it was asked.
    return z && z->gridMode == mode ? 0 : -1;
}

void SampleEditorModule::setZoneTempo(float tempo, bool dragging)
{
    int32_t address = -1, zoneIndex = -1;
    BEngine* e = zoneEngine(address, zoneIndex);
    // Written as a negated comparison so that a tempo that is not a number is refused together
    // with 0 and negative ones.
    if (!e || !currentZone() || !(tempo > 0.0f))
        return;
    if (e->setZoneTempo(address, zoneIndex, std::clamp(tempo, kMinimumTempo, kMaximumTempo)) != 0)
        return;
    if (WaveFormForm* wave = waveForm())
        wave->redraw();
    if (!dragging) {
        // The grid's slices follow the tempo.
        e->instrumentChanged(address, kChangeSlices, 0, 0);
        notifyChange();
    }
}

void SampleEditorModule::dragTempo(int32_t pixels, bool final)
{
    BZone* z = currentZone();
    int32_t address = -1, zoneIndex = -1;
    BEngine* e = zoneEngine(address, zoneIndex);
    // The exchange happens only on the final event: it reads whether a drag went before and clears
    // the flag in one step. A final event with 0 pixels therefore commits after a real drag and
    // does nothing after a plain click.
    const bool commit = final && std::exchange(tempoDragged_, false);
    if (!e || !z || z->gridMode == BZone::kGridModeNone || (pixels == 0 && !commit))
        return;
    float tempo = 0.0f;
    if (e->zoneTempo(address, zoneIndex, tempo) != 0)
        return;
    // Scales the drag to the zoom. With a scale of 2 and a reference of 4 the ratio is 0.5, so 10
    // pixels to the right take a tempo of 120 down to 115. Both values are held at 1 or more,
    // which also rules out a division by zero.
    const float ratio = float(std::max(z->editorState.zoomScaleX, 1)) / float(std::max(z->editorState.zoomReference, 1));
    tempoDragged_ = !final;
    setZoneTempo(std::clamp(tempo - ratio * float(pixels), kMinimumTempo, kMaximumTempo), !final);
    refreshLoopEditor();
    if (WaveFormForm* wave = waveForm())
        wave->redraw();
}

// --- Commands ---------------------------------------------------------------------------------------------

void SampleEditorModule::runCommand(int32_t id)
{
    int32_t address = -1, zoneIndex = -1;
    BEngine* e = zoneEngine(address, zoneIndex);
    BZone* z = currentZone();
    BProgram* p = program();
    if (!e || !z || !p)
        return;
    // Taken straight from the zone without a range check, so the loop commands test it themselves
    // before they index.
    const int32_t loop = z->editorState.selectedLoopIdx;
    switch (id) {
    case kFindLoopEndShortEntry:
    case kFindLoopEndLongEntry: {
        if (loop < 0 || loop > 7 || z->gridMode != BZone::kGridModeNone)
            return;
        const int32_t mode = z->loops[loop].mode & 0xFF;
        if (mode != BLoop::kModeUntilEnd && mode != BLoop::kModeUntilRelease)
            return;
        // The short and the long search differ in the last argument alone. A negative result means
        // no end was found, and the loop stays as it is.
        const int32_t end = z->findLoopEnd(true, true, loop, id == kFindLoopEndShortEntry ? 3200 : 40000);
        if (end < 0)
            return;
        // The end found is to be kept to the frame, so snapping is switched off around the call
        // and then restored.
        const int16_t snapMode = z->editorState.loopSnapMode;
        z->editorState.loopSnapMode = BZoneEditorState::kLoopSnapNone;
        e->setLoopEnd(address, zoneIndex, loop, end - z->loops[loop].loopStart, true, false, false);
        z->editorState.loopSnapMode = snapMode;
        e->instrumentChanged(address, kChangeLoopEnd, zoneIndex, loop);
        return;
    }
    case kRestoreLoopsEntry:
        e->reloadZoneSampleLoops(address, zoneIndex);
        e->instrumentChanged(address, kChangeSeveralZones, zoneIndex, 0);
        return;
    case kRestoreAllLoopsEntry:
        // The entries of the sub-menu pass -1 in place of a zone index; the entry for the single
        // zone passes its own.
        e->reloadZoneSampleLoops(address, -1);
        e->instrumentChanged(address, kChangeSeveralZones, zoneIndex, 0);
        notifyChange();
        return;
    case kDcRemovalEntry:
        // The samples are changed for good, so anything but OK ends the command before the engine
        // is called.
        if (waveEditorBox("WARNING: DC removal is a destructive process and\nwill alter your sample data "
                          "permanently.\n\nremove anyway?",
                          QV::GP::MessageBoxIcon::information, QV::GP::MessageBoxButtons::okCancel) !=
            QV::GP::MessageBoxResult::ok)
            return;
        e->removeDcOffset(address, -1);
        if (z)
            z->editorState.sampleChanged = true;
        return;
    case kCopyLoopsEntry:
    case kCopyStartEntry:
    case kCopyStartModEntry: {
        if (p->zoneCount() < 1)
            return;
        if (id == kCopyLoopsEntry &&
            waveEditorBox("This process might take some time. Please do not force quit the application.",
                          QV::GP::MessageBoxIcon::warning, QV::GP::MessageBoxButtons::okCancel) !=
                QV::GP::MessageBoxResult::ok)
            return;
        BLoop loops[8];
        // Source values are copied before the first write, so the loop below works from one
        // unchanging set while the engine changes zones.
        std::copy(z->loops, z->loops + 8, loops);
        const int32_t startSource = z->sampleStartWork, modSource = z->sampleStartModRangeWork;
        for (int32_t i = 0; i < p->zoneCount(); ++i) {
            BZone* other = p->zone(i);
            // Passes over missing zones, the source itself, zones that are not selected and zones
            // without a sample.
            if (!other || i == zoneIndex || !other->editorState.selected || !other->sample)
                continue;
            if (id == kCopyLoopsEntry) {
                for (int32_t l = 0; l < 8; ++l) {
                    const BLoop& from = loops[l];
                    e->setLoopMode(address, i, l, from.mode);
                    const int32_t mode = from.mode & 0xFF;
                    // Start, length and crossfade matter only for an active loop; for the others
                    // just mode and count are carried over. The start goes before the length,
                    // because the length is counted from it.
                    if (mode == BLoop::kModeOneShot || mode > 2) {
                        e->setLoopStart(address, i, l, from.loopStart, false, false, false);
                        e->setLoopEnd(address, i, l, from.loopLength, false, false, false);
                        e->setLoopCrossfade(address, i, l, from.xfadeLength, false);
                    }
                    e->setLoopCount(address, i, l, from.loopCount, from.alternatingLoop);
                }
                // The other sample can be shorter than the source's, so its ranges are brought
                // back within its own frames once all eight loops are set.
                e->clampZoneSampleRange(address, i);
            } else if (id == kCopyStartEntry) {
                e->setSampleStart(address, i, startSource, false, false);
            } else {
                e->setSampleStartModRange(address, i, modSource, false, true);
            }
        }
        if (id == kCopyLoopsEntry)
            e->instrumentChanged(address, kChangeSeveralZones, zoneIndex, 0);
        else if (WaveFormForm* wave = waveForm())
            wave->redraw();
        return;
    }
    case kLoopEndsDownEntry:
    case kLoopEndsUpEntry:
    case kLoopStartsDownEntry:
    case kLoopStartsUpEntry:
        // One engine call serves four entries: the third argument chooses ends or starts, the last
        // one the direction, 1 or -1.
        e->nudgeLoops(address, -1, id == kLoopEndsDownEntry || id == kLoopEndsUpEntry,
                      id == kLoopEndsUpEntry || id == kLoopStartsUpEntry ? 1 : -1);
        e->instrumentChanged(address, kChangeSeveralZones, zoneIndex, 0);
        notifyChange();
        return;
    default: return;
    }
}

void SampleEditorModule::jumpTo(int32_t target)
{
    BZone* z = currentZone();
    WaveFormForm* wave = waveForm();
    if (!z || !z->sample || !wave)
        return;
    const bool editPage = z->editorState.curEditorTab == kSampleEditPage;
    const int32_t frames = std::max(z->sample->playback.frameCount, 0);
    const BZoneEditorState& state = z->editorState;
    const int32_t loop = state.selectedLoopIdx;
    // Modes 3 and 4 are the ones with a loop region to go to; the index is tested first because it
    // is used to read the table.
    const bool loopUsable =
        loop >= 0 && loop <= 7 && ((z->loops[loop].mode & 0xFF) == 3 || (z->loops[loop].mode & 0xFF) == 4);
    const bool selected = state.selectionLength > 0;
    // 64 bits, so that a start plus a length cannot overflow before the wave form gets the
    // position.
    int64_t frame = 0;
    switch (target) {
    case kJumpSampleStart: frame = editPage ? 0 : z->sampleStartWork; break;
    // The Sample Editor tab edits the whole sample, not the played range: its
    // end is the last frame.
    case kJumpSampleEnd: frame = int64_t(frames) + (editPage ? 0 : z->sampleEndWork); break;
    case kJumpLoopStart:
        if (!loopUsable)
            return;
        frame = z->loops[loop].loopStart;
        break;
    case kJumpLoopEnd:
        if (!loopUsable)
            return;
        frame = int64_t(z->loops[loop].loopStart) + z->loops[loop].loopLength;
        break;
    case kZoomOnLoop:
        if (!loopUsable)
            return;
        // Changes the zoom as well as the position, so it returns without the centring at the end.
        wave->zoomOnto(z->loops[loop].loopStart, z->loops[loop].loopLength);
        return;
    case kJumpSelectionStart:
        if (!selected)
            return;
        frame = state.selectionStart;
        break;
    case kJumpSelectionEnd:
        if (!selected)
            return;
        frame = int64_t(state.selectionStart) + state.selectionLength;
        break;
    case kJumpPlayPosition:
        // While there is a selection, its two ends are the targets and the play position is not
        // used.
        if (selected)
            return;
        frame = state.playbackPosition;
        break;
    default: return;
    }
    wave->centreOnFrame(frame);
    wave->redraw();
}

void SampleEditorModule::editExternally()
{
    BZone* z = currentZone();
    if (!z || !z->sample)
        return;
    // Inside the Sample Editor tab the sample is being edited in place, so it is not handed to
    // another program at the same time.
    if (z->editorState.curEditorTab == kSampleEditPage) {
        waveEditorBox(kNotInEditMode, QV::GP::MessageBoxIcon::warning);
        return;
    }
    // A copy, because the message loop runs while the editor is open and the sample entry could be
    // replaced meanwhile.
    const BPath path = z->sample->path;
    if (path.kind() != 1 || isBlockCodedFormat(z->sample->playback.formatCode)) {
        waveEditorBox("external editing is not possible for this sample", QV::GP::MessageBoxIcon::information);
        return;
    }
    const std::string editor = waveEditorPathText();
    if (editor.empty()) {
        waveEditorBox("you did not yet configure an external wave editor.\nyou can set an external wave editor in "
                      "the options dialog",
                      QV::GP::MessageBoxIcon::error);
        return;
    }
    int32_t address = -1, zoneIndex = -1;
    BEngine* e = zoneEngine(address, zoneIndex);
    if (!e)
        return;
    std::string file, program;
    path.toString(file, BPath::kNativeStyle);
    // If the path object gives no usable text, the plain text already checked for being empty is
    // used.
    if (!waveEditorPath().toString(program, BPath::kNativeStyle) || program.empty())
        program = editor;
    // The editor gets the file as its one argument; no shell reads either.
    if (BEngine* en = engine())
        sampleEditServices().releaseEditBuffer(*en);
    // The browser views rest while the editor has the file; the end of the
    // busy mark refreshes the views.
    ZantrelFormManager* manager = formManager();
    // Paired with the call after the editor's end; both sit around one statement with no return
    // between them, so the mark cannot be left on.
    if (manager)
        manager->setBusy(true);
    const bool ran = runExternalEditor(program, file);
    if (manager)
        manager->setBusy(false);
    // The zone reads its file again; when that fails it keeps its recorded
    // file (the exchange leaves the zone as it was) and nothing is deleted.
    const bool reloaded = ran && e->reloadZoneSampleFile(address, zoneIndex) == 0;
    // A file of another length keeps the zoom in proportion, as after the
    // panel's own edits.
    if (BZone* after = reloaded ? currentZone() : nullptr) {
        // Looked up again through currentZone(), since z was fetched before the editor ran and the
        // reload may have changed the zone.
        after->editorState.sampleChanged = true;
        if (WaveFormForm* wave = waveForm())
            wave->fitZoom(true);
    }
    refresh();
    if (reloaded) {
        if (WaveFormForm* wave = waveForm())
            wave->showMessage(WaveFormForm::kSampleUpdatedText);
    } else {
        // Also reached when the editor could not be started or did not exit normally, because the
        // file is not read again in those cases.
        waveEditorBox("The sample file was not loadable after running the external editor",
                      QV::GP::MessageBoxIcon::error);
    }
}

void SampleEditorModule::sliceCommand(int32_t command, int32_t slice)
{
    int32_t address = -1, zoneIndex = -1;
    BEngine* e = zoneEngine(address, zoneIndex);
    const BZone* z = currentZone();
    // Without a grid or a slice list there is nothing these commands could act on.
    if (!e || !z || !z->sliceList() || z->gridMode == BZone::kGridModeNone)
        return;
    // Only the upper bound is checked here. A negative slice is allowed for the commands that
    // concern all slices; those for a single one refuse it themselves.
    if (slice >= z->sliceList()->count())
        return;
    switch (command) {
    case kPrelistenSlice: {
        const WaveFormForm* wave = waveForm();
        e->waitUntilIdle(true);
        // What to play is decided in three steps: the highlighted slice on the slice page, else
        // the slice passed in, else the whole zone.
        if (z->editorState.curEditorTab == kSyncSlicePage && wave && wave->highlightedSlice() >= 0)
            startPrelisten(switchOn(kLoopSwitch) ? kSliceLoopedRequest : kSliceRequest, wave->highlightedSlice());
        else if (slice >= 0)
            startPrelisten(kSliceRequest, slice);
        else
            e->auditionZone(address, zoneIndex, -1, BEngine::kAuditionWhole);
        return;
    }
    case kToggleSliceLock:
        if (slice < 0)
            return;
        e->toggleUserSlice(address, zoneIndex, slice);
        break;
    case kLockAllSlices: {
        bool skippedAnchor = false;
        for (int32_t i = 0; i < z->sliceList()->count(); ++i) {
            // The command toggles, so slices that already have flag 1 must be left out or they
            // would lose it. The first remaining one with flag 8 is left out too; later ones with
            // that flag are toggled like the rest.
            if (e->zoneSliceHasFlag(address, zoneIndex, i, 1))
                continue;
            if (!skippedAnchor && e->zoneSliceHasFlag(address, zoneIndex, i, 8)) {
                skippedAnchor = true;
                continue;
            }
            e->toggleUserSlice(address, zoneIndex, i);
        }
        break;
    }
    case kDeleteSliceMarker:
        if (slice < 0)
            return;
        e->removeSlice(address, zoneIndex, slice);
        break;
    case kRemoveAllSliceMarkers: e->clearSlices(address, zoneIndex, false); break;
    default: return;
    }
    // Reached only by the commands that changed slices; listening to one has returned before.
    e->instrumentChanged(address, kChangeSlices, zoneIndex, 0);
    refresh();
}

void SampleEditorModule::clearSliceMarkers()
{
    int32_t address = -1, zoneIndex = -1;
    BEngine* e = zoneEngine(address, zoneIndex);
    if (!e || !currentZone())
        return;
    // When the engine refuses, nothing has changed, so there is no notice and no refresh.
    if (e->clearSlices(address, zoneIndex, false) != 0)
        return;
    e->instrumentChanged(address, kChangeSlices, zoneIndex, 0);
    refresh();
}

void SampleEditorModule::autoPrelisten(int32_t trigger)
{
    if (!switchOn(kAutoPrelistenSwitch))
        return;
    const BZone* z = currentZone();
    switch (trigger) {
    case 1:
    case 3:
        // For these triggers a selected loop is played; without one, whatever is still playing is
        // stopped.
        startPrelisten(z && z->editorState.selectedLoopIdx >= 0 ? kPlayLoopRequest : kStopRequest, -1);
        break;
    case 4: startPrelisten(kStopRequest, -1); break;
    case 105: {
        const WaveFormForm* wave = waveForm();
        const int32_t slice = wave ? wave->highlightedSlice() : -1;
        if (slice >= 0 && z) {
            // The voice is asked to stop first, so that moving from slice to slice starts the new
            // one instead of being refused by the old.
            if (BEngine* e = engine())
                e->waitUntilIdle(false);
            startPrelisten(switchOn(kLoopSwitch) ? kSliceLoopedRequest : kSliceRequest, slice);
        } else {
            startPrelisten(kStopRequest, -1);
        }
        break;
    }
    default: break;
    }
}

void SampleEditorModule::startPrelisten(int32_t request, int32_t slice)
{
    int32_t address = -1, zoneIndex = -1;
    BEngine* e = zoneEngine(address, zoneIndex);
    const BZone* z = currentZone();
    if (!e || !z)
        return;
    const WaveFormForm* wave = waveForm();
    // On the slice page with a highlighted slice, any request other than stop becomes a request
    // for that slice. The caller's slice number is replaced, and the loop switch decides whether
    // it repeats.
    if (request != kStopRequest && z->editorState.curEditorTab == kSyncSlicePage && z->gridMode != 0 && wave &&
        wave->highlightedSlice() >= 0) {
        slice = wave->highlightedSlice();
        request = switchOn(kLoopSwitch) ? kSliceLoopedRequest : kSliceRequest;
    }
    // A new request, stop included, replaces one that still waits for the voice; otherwise the old
    // one would start later on top of it.
    pendingAudition_ = {};
    int32_t index = -1, kind = BEngine::kAuditionWhole;
    switch (request) {
    case kStopRequest: e->waitUntilIdle(false); return;
    case kPlayLoopedRequest:
    case kPlayLoopRequest:
        // The page decides what a looped play means: on the loop page the zone plays with its
        // selected loop, or with -1 if none is selected; on other pages the selection is looped.
        if (z->editorState.curEditorTab != kSampleLoopPage) {
            kind = BEngine::kAuditionSelectionLoop;
        } else {
            kind = BEngine::kAuditionWhole;
            index = selectedLoop();
        }
        break;
    case kSelectionRequest:
    case kSelectionRequest2: kind = BEngine::kAuditionSelectionToEnd; break;
    case kSliceRequest:
    case kSliceLoopedRequest:
        if (slice < 0)
            return;
        e->waitUntilIdle(true);
        kind = request == kSliceLoopedRequest ? BEngine::kAuditionSliceLoop : BEngine::kAuditionSlice;
        index = slice;
        break;
    // Requests not listed, such as the plain play request, keep the values set above: the whole
    // zone, with no index.
    default: break;
    }
    e->auditionZone(address, zoneIndex, index, kind);
}

void SampleEditorModule::playSwitched(int32_t request)
{
    BEngine* e = engine();
    const BZone* z = currentZone();
    // A file of the browser or another zone plays through the preview voice
    // (the switch is not lit for it), and the audition would be refused:
    // that is asked to stop, and this zone starts once the voice is free.
    if (e && z && e->previewRunState.load() == BPreviewRequest::kPlaying && e->previewRequest.auditionedZone != z) {
        pendingAudition_ = {};
        // Stopping takes time, so the start is left to updateTransport. The request is stored
        // after this call, once the old one has been cleared.
        e->waitUntilIdle(false);
        pendingAudition_.request = request;
        return;
    }
    startPrelisten(request, -1);
}

void SampleEditorModule::togglePrelisten()
{
    BEngine* e = engine();
    if (!e)
        return;
    // Starts only if the voice is free and the run state is below 2; in any other state the same
    // key stops it.
    if (e->isPreviewFree() && e->previewRunState.load() < 2)
        startPrelisten(kPlayLoopedRequest, -1);
    else
        startPrelisten(kStopRequest, -1);
}

void SampleEditorModule::updateTransport()
{
    BEngine* e = engine();
    if (!e)
        return;
    if ((pendingAudition_.request >= 0 || pendingAudition_.loop >= 0) && e->isPreviewFree()) {
        // Copied and cleared before anything starts, because both methods called below write
        // pendingAudition_ themselves, and clearing it afterwards would lose what they store.
        const PendingAudition pending = pendingAudition_;
        pendingAudition_ = {};
        if (pending.loop >= 0)
            toggleLoopPreview(pending.loop);
        else
            startPrelisten(pending.request, pending.slice);
    }
    // The browser's file previews and the audition of another zone play
    // through the same preview voice: their positions are not this zone's
    // frames, so only an audition of the zone shown moves its cursor (and
    // the view, when it follows) and lights the play switch.
    const BZone* shown = currentZone();
    const bool auditionsShown = shown && e->previewRequest.auditionedZone == shown;
    if (QV::QGL::SwitchControl* play = switchAt(kPlaySwitch); play && play->isVisible()) {
        const int32_t on = auditionsShown && e->previewRunState.load() == 2 ? 1 : 0;
        // The switch is set only when its state differs, as this runs on every tick.
        if (play->value() != on)
            play->setValue(on);
    }
    if (WaveFormForm* wave = waveForm()) {
        const int64_t position = auditionsShown ? e->previewPlayPosition() : -1;
        const int32_t frames = currentFrames();
        // -1 stands for no position: nothing playing, another zone's audition or an empty sample.
        // Otherwise the position is held at the last frame.
        wave->showPlayPosition(position < 0 || frames <= 0 ? -1 : int32_t(std::min<int64_t>(position, frames - 1)));
    }
}

void SampleEditorModule::closeEditor()
{
    if (BProgram* p = program()) {
        // Only the stored flag changes here; the view follows it when the notice is handled. Index
        // 1 is this editor, index 0 the mapping editor.
        p->storedEditor.editorsOpen[1] = false;
        notifyChange();
    }
}

void SampleEditorModule::showMappingEditor()
{
    if (BProgram* p = program()) {
        p->storedEditor.editorsOpen[0] = true;
        p->storedEditor.editorsOpen[1] = false;
        queueChange(nullptr, false);
    }
}

void SampleEditorModule::stepZone(bool forward)
{
    int32_t address = -1, zoneIndex = -1;
    BEngine* e = zoneEngine(address, zoneIndex);
    if (!e || !currentZone())
        return;
    // The engine says whether there was a zone to move to; at an end nothing is announced.
    if (e->selectAdjacentZone(address, zoneIndex, forward))
        notifyChange();
}

// --- Sample edits -------------------------------------------------------------------------------------------

bool SampleEditorModule::checkEditable()
{
    int32_t address = -1, zoneIndex = -1;
    BEngine* e = zoneEngine(address, zoneIndex);
    BZone* z = currentZone();
    if (!e || !z || !z->sample)
        return false;
    // A block-coded sample, or one whose path is of another kind, cannot be changed where it is,
    // so an editable copy takes its place first. If that fails, no edit may start.
    if (isBlockCodedFormat(z->sample->playback.formatCode) || z->sample->path.kind() != 1)
        if (!sampleEditServices().makeEditableCopy(*e, *z))
            return false;
    return true;
}

bool SampleEditorModule::sampleEditCommand(int32_t command)
{
    if (!checkEditable())
        return false;
    // Fetched after checkEditable, which may have given the zone another sample; values read
    // before it could be out of date.
    int32_t address = -1, zoneIndex = -1;
    BEngine* e = zoneEngine(address, zoneIndex);
    BZone* z = currentZone();
    if (!e || !z || !z->sample || z->editorState.curEditorTab != kSampleEditPage)
        return false;
    const BZoneEditorState& state = z->editorState;
    // Paste is the one command that works without a selection.
    if (command != kPasteCommand && state.selectionLength <= 0) {
        waveEditorBox(kNothingSelected, QV::GP::MessageBoxIcon::warning);
        return false;
    }
    const int32_t frames = std::max(z->sample->playback.frameCount, 0);
    // True when the selection covers all frames, for example 0 plus 1000 of 1000. Cutting or
    // deleting would then leave nothing, and cropping would change nothing. The sum is made in 64
    // bits.
    const bool whole = state.selectionStart <= 0 && int64_t(state.selectionStart) + state.selectionLength >= frames;
    if ((command == kCutCommand || command == kDeleteCommand) && whole) {
        waveEditorBox(kZeroLengthRefusal, QV::GP::MessageBoxIcon::error);
        return false;
    }
    if (command == kCropCommand && whole) {
        waveEditorBox(kNothingToCrop, QV::GP::MessageBoxIcon::information);
        return false;
    }
    // The data itself is thrown away; the read only tells whether the clipboard has an entry for a
    // sample part.
    if (std::vector<uint8_t> copied;
        command == kPasteCommand && !engineClipboard().get(BEngineClipboard::kSampleEntry, copied)) {
        waveEditorBox(kNothingToPaste, QV::GP::MessageBoxIcon::information);
        return false;
    }
    bool done = false;
    switch (command) {
    // Returns at once, since copying leaves the sample as it was and needs neither the changed
    // mark nor a refresh.
    case kCopyCommand: return e->copySampleRange(address, zoneIndex) == 0;
    case kCutCommand:
        // The order guards the audio: the part is deleted only after it has been copied
        // successfully.
        done = e->copySampleRange(address, zoneIndex) == 0 && e->deleteSampleRange(address, zoneIndex, true) == 0;
        break;
    case kDeleteCommand: done = e->deleteSampleRange(address, zoneIndex, false) == 0; break;
    case kCropCommand: done = e->cropSampleRange(address, zoneIndex) == 0; break;
    // This call reports success with 1, where the ones above use 0.
    case kDuplicateCommand: done = e->duplicateSampleRange(address, zoneIndex) == 1; break;
    case kPasteCommand: done = e->pasteSampleAudio(address, zoneIndex, false); break;
    default: return false;
    }
    // The zone is looked up again, because the edit has gone through the engine since z was
    // fetched.
    if (BZone* after = currentZone()) {
        after->editorState.sampleChanged = true;
        // After a cut the zoom fits the new length; otherwise it stays in
        // proportion.
        if (command == kCutCommand)
            after->editorState.zoomFitted = false;
        else if (WaveFormForm* wave = waveForm())
            wave->fitZoom(true);
    }
    refresh();
    return done;
}

bool SampleEditorModule::transformSelection(int32_t operation)
{
    if (!checkEditable())
        return false;
    int32_t address = -1, zoneIndex = -1;
    BEngine* e = zoneEngine(address, zoneIndex);
    BZone* z = currentZone();
    if (!e || !z || z->editorState.curEditorTab != kSampleEditPage)
        return false;
    // Unlike sampleEditCommand, every operation here works on a selection, so there is no
    // exception for any of them.
    if (z->editorState.selectionLength <= 0) {
        waveEditorBox(kNothingSelected, QV::GP::MessageBoxIcon::warning);
        return false;
    }
    const bool done = e->processSampleRange(address, zoneIndex, operation) == 0;
    // The frame count is taken as unchanged, so the sample is marked as changed but the zoom is
    // not fitted again.
    if (BZone* after = currentZone())
        after->editorState.sampleChanged = true;
    refresh();
    return done;
}

bool SampleEditorModule::stepEditHistory(int32_t steps)
{
    int32_t address = -1, zoneIndex = -1;
    BEngine* e = zoneEngine(address, zoneIndex);
    if (!e || !currentZone() || steps == 0)
        return false;
    // The engine's answer is not looked at: the result is true whenever there is a zone and steps
    // is not 0, even if the history had nothing further.
    e->stepZoneEditHistory(address, zoneIndex, steps);
    if (BZone* z = currentZone()) {
        z->editorState.sampleChanged = true;
        // A step can bring back another length, so the zoom is kept in proportion, as after an
        // edit.
        if (WaveFormForm* wave = waveForm())
            wave->fitZoom(true);
    }
    refresh();
    return true;
}

namespace {

// A selection edit's value in frames: tenths of milliseconds × rate ÷
// 10000 for unit 1, else as it stands; rounded.
int64_t selectionFrames(const BZone& z, double value)
{
    // Example: 5000 tenths of a millisecond are half a second, and at a rate of 44100 that is 5000
    // × 44100 / 10000 = 22050 frames.
    if (z.editorState.selectionUnit == 1 && z.sample)
        value = value * double(z.sample->playback.sampleRate) / 10000.0;
    // Limited before the conversion, because turning a floating-point value beyond the integer's
    // range into an integer is undefined.
    return int64_t(std::clamp(std::trunc(value + 0.5), -4.0e12, 4.0e12));
}

} // namespace

void SampleEditorModule::setSelectionStart(double value) { editSelection(kSelectionStartEdit, value); }

void SampleEditorModule::setSelectionLength(double value) { editSelection(kSelectionLengthEdit, value); }

void SampleEditorModule::setSelectionEnd(double value) { editSelection(kSelectionEndEdit, value); }

void SampleEditorModule::editSelection(int32_t which, double value)
{
    int32_t address = -1, zoneIndex = -1;
    BEngine* e = zoneEngine(address, zoneIndex);
    const BZone* z = currentZone();
    // These edits change an existing selection on the Sample Editor tab; they do not create one.
    if (!e || !z || !z->sample || z->editorState.curEditorTab != kSampleEditPage || z->editorState.selectionLength <= 0)
        return;
    const int64_t frames = std::max(z->sample->playback.frameCount, 0);
    const int64_t start = z->editorState.selectionStart, length = z->editorState.selectionLength;
    const int64_t asked = selectionFrames(*z, value);
    if (which == kSelectionStartEdit) {
        // Moving the start moves the whole selection with its length kept: with 1000 frames and a
        // length of 300 the start can be at most 700.
        e->setSampleSelectionStart(address, zoneIndex,
                                   int32_t(std::clamp<int64_t>(asked, 0, std::max<int64_t>(frames - length, 0))), false);
    } else {
        const int64_t end = std::clamp<int64_t>(asked, 0, frames);
        // Length and end edits both come down to a length, of at least one frame. With the start
        // at 200, an end of 500 gives 300, while an end of 100 lies before the start and gives 1.
        const int64_t kept = which == kSelectionLengthEdit
                                 ? std::clamp<int64_t>(asked, 1, std::max<int64_t>(frames - start, 1))
                                 : (end > start ? end - start : 1);
        e->setSampleSelectionLength(address, zoneIndex, int32_t(kept), false);
    }
    // The selection is part of the editor's state and not of the sound, so the pages and the wave
    // are updated and no change is reported to the engine.
    refreshLoopEditor();
    if (WaveFormForm* wave = waveForm())
        wave->redraw();
}
