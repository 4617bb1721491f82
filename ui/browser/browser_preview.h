#pragma once
// The browser's preview pane (`BrowserPreviewSubForm`, form resource 389)
// and its host (`BrowserPreviewSubFormControl`).
//
// The pane's volume knob (4) sets the engine's preview gain to the knob's
// value cubed; its play switch (7) asks for a start or a stop, acted on at
// the next timer tick: a start waits, stopping the running preview, until
// the preview is idle; the switch then shows whether a preview plays. The
// auto-preview switch (11) keeps "browserAutoPreviewEnabled"; the files
// tab sets the pending file and, with auto-preview on, the start request.
//
// Threads: GUI thread.

#include "app/module.h"

#include "engine/paths/path.h"

#include "ui/toolkit/sub_form_control.h"

#include <cstdint>

class SmartControl;
namespace QV::QGL {
class SwitchControl;
}

// The preview's engine operations, over the module's engine by default.
class PreviewEngineOps {
public:
    virtual ~PreviewEngineOps() = default;
    virtual bool isPreviewIdle(BEngine& engine) = 0;
    // The sample pool's load error when the file could not be played
    // (BSamplePool::kMissing, ...), else BSamplePool::kLoaded.
    virtual int32_t startPreview(BEngine& engine, const BPath& file) = 0;
    virtual void stopPreview(BEngine& engine) = 0;
    virtual void setPreviewGain(BEngine& engine, float gain) = 0;
    virtual float previewGain(BEngine& engine) = 0;
    // Whether the running preview plays a file rather than the wave
    // editor's audition of a zone.
    virtual bool previewPlaysFile(BEngine& engine)
    {
        (void)engine;
        return true;
    }
};

class BrowserPreviewSubForm : public Module {
public:
    static constexpr int32_t kFormId = 389;
    static constexpr int32_t kVolumeKnob = 4;
    static constexpr int32_t kPlaySwitch = 7;
    static constexpr int32_t kAutoPreviewSwitch = 11;
    static constexpr int32_t kNoRequest = 0;
    static constexpr int32_t kStartRequest = 1;
    static constexpr int32_t kStopRequest = 2;

    static const char* className() noexcept { return "BrowserPreviewSubForm"; }
    static QV::QGL::Form* create();

    BrowserPreviewSubForm();

    void buildForm() override;
    bool handleEvent(int32_t code, intptr_t data) override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

    // The knob's position for a gain (its cube root) and back.
    static float knobForGain(float gain);
    static float gainForKnob(float knob) { return knob * knob * knob; }
    // Shows the gain on the volume knob.
    void showGain(float gain);

    // The file the next start plays (not owned: the list row keeps it;
    // null for none) and the request the next tick acts on.
    void setPendingFile(const BPath* file) noexcept { pendingFile_ = file; }
    const BPath* pendingFile() const noexcept { return pendingFile_; }
    void setRequest(int32_t request) noexcept { request_ = request; }
    int32_t request() const noexcept { return request_; }

    // Null: the operations over the bound engine.
    void setEngineOps(PreviewEngineOps* ops) noexcept;
    SmartControl* volumeKnob() const noexcept { return volume_; }
    QV::QGL::SwitchControl* playSwitch() const noexcept { return play_; }
    QV::QGL::SwitchControl* autoPreviewSwitch() const noexcept { return autoPreview_; }

private:
    SmartControl* volume_ = nullptr;
    QV::QGL::SwitchControl* autoPreview_ = nullptr;
    QV::QGL::SwitchControl* play_ = nullptr;
    // Says why the file could not be played.
    void showPreviewError(const BPath& file, int32_t error) const;

    const BPath* pendingFile_ = nullptr;
    int32_t request_ = kNoRequest;
    PreviewEngineOps* ops_ = nullptr;
};

// Registered as "BrowserPreviewSubFormControl": its form follows its size.
class BrowserPreviewSubFormControl : public QV::QGL::SubFormControl {
public:
    static const char* className() noexcept { return "BrowserPreviewSubFormControl"; }
    static QV::QGL::Control* create();

    // The embedded pane, null before it is made or for another form class.
    BrowserPreviewSubForm* preview() const noexcept;
    void setRect(const QV::QGL::Rect& rect) override;
    void attach(QV::QGL::Form& form) override;
};
