#pragma once
// SampleLoopTransport ("SampleLoopTransport"): the small form in the loop
// bar's band below the selected loop: the label "Loop %i" (control 1), the
// play switch (46) and switch 3. The play switch starts or stops the
// preview of the loop through the owning panel and is lit while the
// engine's preview plays (state 2) this loop of the zone the panel shows;
// switch 3 lets the engine finish its
// pending work and calls the panel's loop action. By width, left to right
// label, play switch and switch 3: with less room switch 3 goes first, then
// the label narrows (2 pixels before the play switch) and goes once it
// would be narrower than the play switch.
//
// SampleLoopTransportSFC ("SampleLoopTransportSFC") hosts it in the loop
// bar's form: it gives the form its own size and the form manager's tick.
//
// Threads: GUI thread.

#include "ui/controls/sample_edit_ops.h"
#include "ui/controls/sample_editor_actions.h"

#include "ui/toolkit/form.h"
#include "ui/toolkit/sub_form_control.h"

#include <cstdint>

namespace QV::QGL {
class LabelControl;
class SwitchControl;
}

class SampleLoopTransport : public QV::QGL::Form, public QV::QGL::ControlListener {
public:
    static constexpr int32_t kLabel = 1;
    static constexpr int32_t kPlaySwitch = 46;
    static constexpr int32_t kSwitchThree = 3;
    // The engine's preview state while it plays.
    static constexpr int32_t kPreviewPlaying = 2;

    static const char* className() noexcept { return "SampleLoopTransport"; }
    static QV::QGL::Form* create();

    void setEditOps(SampleEditOps* ops) noexcept { ops_ = ops; }
    // Shows loop `index` (0 .. 7) as "Loop <index + 1>".
    void setLoop(int32_t index);
    int32_t loop() const noexcept { return loop_; }
    QV::QGL::LabelControl* label() const noexcept { return label_; }
    QV::QGL::SwitchControl* playSwitch() const noexcept { return play_; }
    QV::QGL::SwitchControl* switchThree() const noexcept { return three_; }
    // The update tick: the play switch follows the engine's preview.
    void tick();

    void open() override;
    void setSize(int32_t width, int32_t height) override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

    SampleEditorActions* owner = nullptr;

private:
    bool previewPlaying() const;
    void layout();

    SampleEditOps* ops_ = nullptr;
    QV::QGL::LabelControl* label_ = nullptr;
    QV::QGL::SwitchControl* play_ = nullptr;
    QV::QGL::SwitchControl* three_ = nullptr;
    // The resource's places: the label's left and width, the two switches'
    // widths and the gaps before them.
    int32_t labelLeft_ = 0;
    int32_t labelWidth_ = 0;
    int32_t playWidth_ = 0;
    int32_t threeGap_ = 0;
    int32_t threeWidth_ = 0;
    int32_t loop_ = -1;
    bool playing_ = false;
};

class SampleLoopTransportSFC : public QV::QGL::SubFormControl {
public:
    static const char* className() noexcept { return "SampleLoopTransportSFC"; }
    static QV::QGL::Control* create();

    SampleLoopTransport* transport() const noexcept { return dynamic_cast<SampleLoopTransport*>(embeddedForm()); }

    void setRect(const QV::QGL::Rect& rect) override;
    void attach(QV::QGL::Form& form) override;
    bool handleEvent(int32_t code, intptr_t data) override;
};
