#pragma once
// GroupSourceModule ("GroupSourceModule"): the source panel of the edited
// group, on the compact form 13 (sampler, DFD and unknown modes) or the
// extended form 27 (the time-stretch and slicing modes, with their per-mode
// knobs and switches). The edit view picks the form by the group's mode;
// the panel asks its own form id which controls exist, and on form 27
// retargets its per-mode knobs and option switch by the mode.
//
// A mode change of a group holding purged samples is refused with a
// message and writes nothing.
//
// Threads: GUI thread.

#include "app/panels/inst_edit_module.h"

#include <cstdint>

class BGroup;
class BProgram;

class GroupSourceModule : public InstEditModule {
public:
    static const char* className() noexcept { return "GroupSourceModule"; }
    static QV::QGL::Form* create();
    static constexpr int32_t kCompactForm = 13;
    static constexpr int32_t kExtendedForm = 27;

    enum ControlId : int32_t {
        kTuneKnob = 2,
        kCpuSwitch = 3,
        kModSwitch = 9,
        kPresetMenu = 15,
        kModeMenu = 16,
        kTrackingSwitch = 17,
        kReleaseTriggerSwitch = 18,
        kGrainSizeMenu = 20,
        kFilterMenu = 21,
        kPar1Knob = 23,
        kSpeedKnob = 24,
        kMidiMenu = 25,
        kPar2Knob = 32,
        kReleaseTimeLabel = 33,
        kNoteMonoSwitch = 35,
        kOptionSwitch = 36,
        kLegatoSwitch = 38,
        kMidiLabel = 39,
        kKeepFormantsSwitch = 40,
        kLegatoLabel = 41,
        kKeepFormantsLabel = 43,
        kNoteMonoLabel = 47,
        kReverseSwitch = 50,
        kReverseLabel = 51,
        kGrainSizeLabel = 57,
        kFilterLabel = 58,
        kReleaseTimeEdit = 60,
        kQualityMenu = 2000,
    };
    static constexpr int32_t kModeTag = 403;
    static constexpr int32_t kReleaseTimeTag = 376;
    static constexpr int32_t kCpuTag = 11;
    static constexpr const char* kPurgedMessage = "this group contains purged samples. Playback mode cannot be changed";
    static constexpr const char* kNotFromDiskMessage =
        "this group contains samples that cannot be played from disk. Playback mode cannot be changed to DFD";

    GroupSourceModule();

    void buildForm() override;
    void refresh() override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    // The timer tick writes the measured source load on the CPU switch.
    bool handleEvent(int32_t code, intptr_t data) override;
    int32_t presetKind() const override { return 4; }

    bool extended() const { return resourceId() == kExtendedForm; }
    // The tags the last refresh chose for the option, Legato and Keep
    // Formants switches.
    int32_t optionTag() const noexcept { return optionTag_; }

private:
    BGroup* group() const;
    // True when the edited group, or another group taking part in edits, is not in DFD mode.
    bool anEditedGroupRefusedDfd() const;
    void fillMidiMenu();
    void applyModeLayout(int32_t mode);
    // The CPU switch shows while an instrument is edited with profiling on.
    bool cpuShown() const;

    int32_t optionTag_ = 0;
    int32_t legatoTag_ = 406;
    int32_t keepFormantsTag_ = 413;
};
