/*
 * Lays out and runs the small form under the selected loop, and hosts it as a control. The first
 * open finds the controls and records their widths and gaps; each size change then arranges them
 * afresh from those records. Switch events go to the owning panel, while the host's timer drives
 * tick, which makes the play switch follow the engine's preview state. The loop index given to
 * setLoop decides which loop both paths act on.
 */
#include "ui/controls/sample_loop_transport.h"

#include "ui/controls/sample_view.h"

#include "engine/model/engine.h"
#include "engine/model/zone.h"

#include "ui/toolkit/label_control.h"
#include "ui/toolkit/switch_control.h"

#include <algorithm>
#include <cstdio>
#include <new>

namespace {

// Room the label leaves before the play switch.
constexpr int32_t kLabelGap = 2;

// Moves a control sideways and sets its width; its top and bottom stay as they are.
void placeX(QV::QGL::Control* control, int32_t left, int32_t width)
{
    if (!control)
        return;
    const QV::QGL::Rect& r = control->rect();
    control->setRect({left, r.top, left + width, r.bottom});
}

} // namespace

QV::QGL::Form* SampleLoopTransport::create() { return new (std::nothrow) SampleLoopTransport; }

QV::QGL::Control* SampleLoopTransportSFC::create() { return new (std::nothrow) SampleLoopTransportSFC; }

void SampleLoopTransport::open()
{
    // Asked before Form::open so that it tells of earlier opens. The places are measured once:
    // layout moves the controls afterwards, and a second measurement would take the moved places
    // for the resource's.
    const bool first = !wasOpened();
    Form::open();
    if (!first)
        return;
    label_ = dynamic_cast<QV::QGL::LabelControl*>(findControl(kLabel));
    play_ = dynamic_cast<QV::QGL::SwitchControl*>(findControl(kPlaySwitch));
    three_ = dynamic_cast<QV::QGL::SwitchControl*>(findControl(kSwitchThree));
    if (label_) {
        labelLeft_ = label_->rect().left;
        labelWidth_ = label_->width();
    }
    if (play_)
        playWidth_ = play_->width();
    if (three_) {
        threeWidth_ = three_->width();
        // Overlapping switches count as a gap of 0, so a negative gap cannot pull switch 3 over
        // the play switch.
        threeGap_ = play_ ? std::max(three_->rect().left - play_->rect().right, 0) : 0;
    }
    for (QV::QGL::SwitchControl* control : {play_, three_})
        if (control)
            control->addListener(this);
    layout();
}

void SampleLoopTransport::setSize(int32_t width, int32_t height)
{
    Form::setSize(width, height);
    layout();
}

void SampleLoopTransport::setLoop(int32_t index)
{
    // Stored even without a label, since the preview test and the panel calls use the index.
    loop_ = index;
    if (!label_)
        return;
    char text[24];
    std::snprintf(text, sizeof text, "Loop %i", int32_t(index + 1));
    label_->setText(text);
}

void SampleLoopTransport::layout()
{
    // Example: label at 4 and 50 wide, switches 16 each, gap 6. Switch 3 needs a room of 68 + 6 +
    // 16 = 90. At a form width of 60 the room is 56 and the label narrows to 38. At 36 the room is
    // 32, which leaves the label 14, less than the play switch, so it goes and the play switch
    // moves to 4.
    const int32_t room = width() - labelLeft_;
    const int32_t natural = labelWidth_ + kLabelGap + playWidth_;
    // Switch 3 goes first, then the label narrows and finally goes.
    const bool withThree = room >= natural + threeGap_ + threeWidth_;
    const int32_t labelWidth = std::min(labelWidth_, room - kLabelGap - playWidth_);
    const bool withLabel = labelWidth >= playWidth_ && labelWidth > 0;
    QV::QGL::showControl(three_, withThree);
    QV::QGL::showControl(label_, withLabel);
    QV::QGL::showControl(play_, true);
    const int32_t playLeft = withLabel ? labelLeft_ + labelWidth + kLabelGap : labelLeft_;
    if (withLabel)
        placeX(label_, labelLeft_, labelWidth);
    placeX(play_, playLeft, playWidth_);
    if (withThree)
        placeX(three_, playLeft + playWidth_ + threeGap_, threeWidth_);
}

bool SampleLoopTransport::previewPlaying() const
{
    // The browser's file previews, the zone's whole audition and its other
    // loops play through the same preview voice: only this loop of the zone
    // shown lights the switch.
    const BEngine* engine = owner ? owner->sampleEditorEngine() : nullptr;
    const BZone* zone = owner ? owner->sampleEditorZone() : nullptr;
    if (!engine || !zone || engine->previewRunState.load() != kPreviewPlaying)
        return false;
    const BPreviewRequest& request = engine->previewRequest;
    return request.auditionedZone == zone && request.loops == zone->loops && request.loopIndex == loop_;
}

void SampleLoopTransport::tick()
{
    const bool playing = previewPlaying();
    // The switch is touched when the state changes, not on every tick.
    if (playing == playing_)
        return;
    playing_ = playing;
    if (play_)
        play_->setValue(playing ? 1 : 0);
}

bool SampleLoopTransport::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (code != QV::QGL::kValueChangedEvent || !owner)
        return false;
    if (controlId == kPlaySwitch) {
        owner->toggleLoopPreview(loop_);
        // The click may not have led to a playing preview yet, so the switch is set from the
        // engine's state; tick lights it once the preview runs.
        if (play_)
            play_->setValue(previewPlaying() ? 1 : 0);
        return true;
    }
    if (controlId == kSwitchThree) {
        BEngine* engine = owner->sampleEditorEngine();
        if (SampleEditOps* edits = sampleEditOpsOr(ops_); edits && engine)
            edits->waitUntilIdle(*engine);
        owner->loopAction(loop_, data);
        return true;
    }
    return false;
}

void SampleLoopTransportSFC::setRect(const QV::QGL::Rect& rect)
{
    SubFormControl::setRect(rect);
    if (QV::QGL::Form* inner = embeddedForm())
        inner->setSize(width(), height());
}

void SampleLoopTransportSFC::attach(QV::QGL::Form& form)
{
    SubFormControl::attach(form);
    // A rectangle set while there was no embedded form reached none, so the size is handed over
    // again here.
    if (QV::QGL::Form* inner = embeddedForm())
        inner->setSize(width(), height());
    form.addTimer(this, 0, kSampleViewTickMs);
}

bool SampleLoopTransportSFC::handleEvent(int32_t code, intptr_t data)
{
    // Ticks end here, even for a hidden host; the play switch then catches up on the first tick
    // after it is shown again.
    if (code == QV::QGL::kTimerTickEvent) {
        if (SampleLoopTransport* shown = transport(); shown && isVisible())
            shown->tick();
        return true;
    }
    return SubFormControl::handleEvent(code, data);
}
