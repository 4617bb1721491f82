/*
 * Turns the pane's switches and knob into calls on the engine's preview. A play click only records
 * a request; the timer tick carries it out, because a start may have to wait several ticks for the
 * running preview to end. The same tick then sets the play switch from the engine's state, while a
 * volume change reaches the engine at once. These calls go through one replaceable operations
 * object and are made only while an engine is bound.
 */
#include "ui/browser/browser_preview.h"

#include "engine/model/engine.h"
#include "engine/samples/sample_pool.h"
#include "engine/settings/preferences.h"

#include "ui/controls/smart_control.h"
#include "ui/controls/timer_tick_relay.h"
#include "ui/window/timer_manager.h"
#include "ui/toolkit/switch_control.h"

#include "varave/gp/message_box.h"

#include <cmath>
#include <memory>
#include <new>
#include <string>

namespace {

// Plain forwarding without state, so one instance can serve several panes. A preview request
// without an auditioned zone counts as playing a file.
class EnginePreviewOps : public PreviewEngineOps {
public:
    bool isPreviewIdle(BEngine& engine) override { return engine.isPreviewFree(); }
    int32_t startPreview(BEngine& engine, const BPath& file) override { return engine.previewFile(file); }
    void stopPreview(BEngine& engine) override { engine.stopSamplePreview(); }
    void setPreviewGain(BEngine& engine, float gain) override { engine.setPreviewVolume(gain); }
    float previewGain(BEngine& engine) override { return engine.previewGain; }
    bool previewPlaysFile(BEngine& engine) override { return engine.previewRequest.auditionedZone == nullptr; }
};

// Built at the first call and kept until the program exits, so a pane can hold a plain pointer to
// it.
EnginePreviewOps& engineOps()
{
    static EnginePreviewOps ops;
    return ops;
}

} // namespace

// --- BrowserPreviewSubForm --------------------------------------------------------------

QV::QGL::Form* BrowserPreviewSubForm::create() { return new (std::nothrow) BrowserPreviewSubForm; }

BrowserPreviewSubForm::BrowserPreviewSubForm() : ops_(&engineOps()) {}

// The object is not owned and must outlive its use by the pane. Null falls back to the default, so
// the handlers can call through the pointer unchecked.
void BrowserPreviewSubForm::setEngineOps(PreviewEngineOps* ops) noexcept { ops_ = ops ? ops : &engineOps(); }

// Undoes gainForKnob: a gain of 0.125 gives 0.5, and 0.5 cubed is 0.125 again. Zero or negative
// gains give 0.
float BrowserPreviewSubForm::knobForGain(float gain) { return gain > 0.0f ? std::cbrt(gain) : 0.0f; }

void BrowserPreviewSubForm::buildForm()
{
    Module::buildForm();
    QV::QGL::Control* found = nullptr;
    // A control of another class leaves its member null, hence the checks before each use.
    autoPreview_ = dynamic_cast<QV::QGL::SwitchControl*>(bindControl(found, kAutoPreviewSwitch));
    play_ = dynamic_cast<QV::QGL::SwitchControl*>(bindControl(found, kPlaySwitch));
    volume_ = dynamic_cast<SmartControl*>(bindControl(found, kVolumeKnob));
    // The pane is a sub-form of the tab, which passes no ticks on: its own
    // timer acts on the play requests and keeps the play switch showing
    // whether a preview plays. A close drops the timers, so every build
    // sets it again.
    if (!Form::findControl(TimerTickRelay::kId))
        addControl(std::make_unique<TimerTickRelay>(
            [this](intptr_t tick) { handleEvent(QV::QGL::kTimerTickEvent, tick); }));
    // Looked up by id, whether just added or left from an earlier build, so a rebuild sets the
    // timer without adding a second relay.
    if (QV::QGL::Control* relay = Form::findControl(TimerTickRelay::kId))
        addTimer(relay, 1, QV::UIA::kBaseTickMilliseconds);
    if (autoPreview_) {
        autoPreview_->setHighlightOnState(true);
        autoPreview_->setValue(gPreferences.browserAutoPreviewEnabled ? 1 : 0);
    }
}

void BrowserPreviewSubForm::showGain(float gain)
{
    if (volume_)
        volume_->setValue(knobForGain(gain));
}

bool BrowserPreviewSubForm::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (code != QV::QGL::kValueChangedEvent)
        return false;
    switch (controlId) {
    case kAutoPreviewSwitch:
        if (!autoPreview_)
            return false;
        gPreferences.browserAutoPreviewEnabled = autoPreview_->value() > 0;
        autoPreview_->setValue(gPreferences.browserAutoPreviewEnabled ? 1 : 0);
        return true;
    case kPlaySwitch:
        if (!play_)
            return false;
        // A request still waiting for its tick wins: further switch changes until then are
        // dropped, whereas setRequest overwrites it.
        if (request_ == kNoRequest)
            request_ = play_->value() > 0 ? kStartRequest : kStopRequest;
        return true;
    case kVolumeKnob:
        if (!volume_ || !engine())
            return false;
        ops_->setPreviewGain(*engine(), gainForKnob(volume_->value()));
        return true;
    default: (void)data; return false;
    }
}

bool BrowserPreviewSubForm::handleEvent(int32_t code, intptr_t data)
{
    if (code == QV::QGL::kTimerTickEvent)
        if (BEngine* e = engine()) {
            if (request_ == kStartRequest) {
                // With a preview running, one tick stops it and keeps the request; a later tick
                // finds the engine idle, clears the request and plays.
                if (ops_->isPreviewIdle(*e)) {
                    // The request is done before a box can let more ticks in.
                    request_ = kNoRequest;
                    // The pointer is read at the tick, not at the click, so the file must still
                    // exist by then. Without a file the request is used up and nothing starts.
                    if (pendingFile_) {
                        const int32_t error = ops_->startPreview(*e, *pendingFile_);
                        if (error != BSamplePool::kLoaded)
                            showPreviewError(*pendingFile_, error);
                    }
                } else {
                    // The new file starts on a later tick, once the running
                    // preview has ended.
                    ops_->stopPreview(*e);
                }
            } else if (request_ == kStopRequest) {
                if (!ops_->isPreviewIdle(*e))
                    ops_->stopPreview(*e);
                // A stop is used up in one tick, even if nothing was playing.
                request_ = kNoRequest;
            }
            // The wave editor auditions its zones through the same preview:
            // the switch shows the files' previews alone.
            if (play_)
                play_->setValue(ops_->isPreviewIdle(*e) || !ops_->previewPlaysFile(*e) ? 0 : 1);
        }
    return Module::handleEvent(code, data);
}

void BrowserPreviewSubForm::showPreviewError(const BPath& file, int32_t error) const
{
    // An empty path has no last element to name, so the message then shows an empty name.
    const int count = file.elementCount();
    const std::string name = count > 0 ? file.element(count - 1) : std::string();
    const char* reason = "The file is damaged or is not a sample this program reads.";
    if (error == BSamplePool::kMissing)
        reason = "The file was not found.";
    else if (error == BSamplePool::kNoMemory)
        reason = "There is not enough memory to load it.";
    QV::GP::showMessageBox("Could not play \"" + name + "\".\n" + reason, QV::GP::MessageBoxButtons::ok,
                           QV::GP::MessageBoxResult::ok, QV::GP::MessageBoxIcon::error, nullptr);
}

// --- BrowserPreviewSubFormControl ---------------------------------------------------------

QV::QGL::Control* BrowserPreviewSubFormControl::create() { return new (std::nothrow) BrowserPreviewSubFormControl; }

BrowserPreviewSubForm* BrowserPreviewSubFormControl::preview() const noexcept
{
    return dynamic_cast<BrowserPreviewSubForm*>(embeddedForm());
}

void BrowserPreviewSubFormControl::attach(QV::QGL::Form& form)
{
    SubFormControl::attach(form);
    // A setRect made before the form is embedded has no form to resize, so the size is handed over
    // here as well.
    if (QV::QGL::Form* inner = embeddedForm())
        inner->setSize(width(), height());
}

void BrowserPreviewSubFormControl::setRect(const QV::QGL::Rect& rect)
{
    // The base takes the rectangle first, so that the width and height read below are the new
    // ones.
    SubFormControl::setRect(rect);
    if (QV::QGL::Form* inner = embeddedForm())
        inner->setSize(width(), height());
}
