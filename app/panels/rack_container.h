#pragma once
// RackContainerForm: the main window's rack (form resource 142). It stacks
// the multi view (control 1) with the master section (3), the output
// section (2), the on-screen keyboard (4) and the quick-load pane (5), and
// owns the separator (6) with which the user sizes the pane. Which sections
// show follows the form manager's visibility settings, single-instrument
// mode and whether an instrument is being edited; the pane's height is the
// program-wide "quickloadHeight" setting.
//
// A section's typed field is null when its control has another class than
// the section's own; a section whose class is not registered yet (the
// form reader leaves its control out) keeps its place with an empty
// sub-form of the resource's height, so the layout stays the same.
//
// Threads: GUI thread.

#include "app/main_panels.h"

#include <cstdint>

namespace QV::QGL {
class Control;
class Form;
class SubFormControl;
} // namespace QV::QGL
class DraggableSeparator;
class TimerTickRelay;

// What the rack asks of the multi view it hosts in control 1.
class MultiView : public Module {
public:
    virtual void rebuildLists() = 0;
    virtual void setSingleInstrumentMode(bool on) = 0;
    // The height the multi view needs in single-instrument and reduced
    // modes.
    virtual int32_t contentHeight() const = 0;
    // The multi script editor's height while the rack is set to show it and
    // neither single-instrument nor edit mode is on, else 0. The rack's
    // layout reads it before the multi view has shown the editor, so it
    // follows the setting, not the editor's visibility.
    virtual int32_t scriptEditorHeight() const = 0;
    virtual void closeEditorPopups() = 0;
    virtual void centreUpDownMixOnNextLayout() = 0;
};

class RackContainerForm : public RackContainerPanel {
public:
    static constexpr int32_t kFormId = 142;
    enum ControlId : int32_t {
        kMultiId = 1,
        kOutputId = 2,
        kMasterId = 3,
        kKeyboardId = 4,
        kQuickLoadId = 5,
        kSeparatorId = 6,
    };
    // The pane is never lower than this, nor higher than leaves 80 pixels
    // above it; in single-instrument mode it has a fixed height.
    static constexpr int32_t kMinimumQuickLoadHeight = 110;
    static constexpr int32_t kSingleInstrumentQuickLoadHeight = 270;
    static constexpr int32_t kSeparatorMinimum = 120;
    // The engine's flag for a changed rack, read on the timer tick.
    static constexpr int32_t kRackChangedFlag = 389;
    // The rack's update tick: hosted by the main window's form manager, the
    // form hears it through a timer of its own, and hands it on to the
    // multi view while that shows.
    static constexpr int32_t kTickMilliseconds = 40;

    void buildForm() override;
    void setSize(int32_t width, int32_t height) override;
    void refresh() override;
    bool handleEvent(int32_t code, intptr_t data) override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

    QV::UIA::Size preferredSize(bool selected) const override;
    void setMiniView(bool mini) override;
    void update() override { layout(); }
    void rebuildAfterViewModeChange() override;
    void refreshRack(int64_t, int64_t, int64_t) override { refresh(); }
    // The quick-load system (re)built its trees: the pane's panel takes
    // them, whenever it was built.
    void refreshQuickLoadPanel() override;

    void layout();
    int32_t clampQuickLoadHeight(int32_t requested) const;
    void setSingleInstrumentMode(bool on);
    void closeEditorPopups() override;
    void centreUpDownMixOnNextLayout();
    // The form the quick-load pane hosts; null before the form is built.
    QV::QGL::Form* quickLoadForm() const;

    // The sections (null until buildForm). The typed ones are null when
    // the control is not of the section's class.
    MultiView* multi() const;
    QV::QGL::SubFormControl* section(int32_t id) const;
    QV::QGL::SubFormControl* outputSection() const noexcept { return output_; }
    QV::QGL::SubFormControl* masterSection() const noexcept { return master_; }
    QV::QGL::SubFormControl* keyboardSection() const noexcept { return keyboard_; }
    // The instrument area's host (the multi view's sub-form control).
    QV::QGL::SubFormControl* multiSection() const noexcept { return multiHost_; }
    DraggableSeparator* separator() const noexcept { return separator_; }

private:
    QV::QGL::SubFormControl* bindSection(int32_t id, QV::QGL::SubFormControl*& typed);
    bool editing() const;
    bool singleInstrument() const;

    QV::QGL::SubFormControl* multiHost_ = nullptr;
    QV::QGL::SubFormControl* output_ = nullptr;
    QV::QGL::SubFormControl* master_ = nullptr;
    QV::QGL::SubFormControl* keyboard_ = nullptr;
    QV::QGL::SubFormControl* quickLoad_ = nullptr;
    DraggableSeparator* separator_ = nullptr;
    TimerTickRelay* relay_ = nullptr;
    // The visibility settings the last layout followed: a refresh lays out
    // again when the header changed one of them.
    uint32_t laidOutFlags_ = 0xFFFFFFFFu;
    // The output section's height the last layout gave room to: the
    // section resizes itself (its insert slots or editor shown or hidden),
    // and a refresh then lays out again.
    int32_t laidOutOutputHeight_ = -1;
};
