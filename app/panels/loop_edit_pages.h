#pragma once
// The loop editor below the wave editor's wave view: LoopEditSubForm
// ("LoopEditSubForm", form 208) with its four page tabs, the grid section
// (off, fixed note width or automatic slices from transients) and the page
// sub-form 15, which shows one page at a time:
//   0 SESampleLoop    (form 203) the zone's eight loops;
//   1 SETempoSync     (form 202) tempo sync, zone length, slices to keys;
//   2 SEZoneEnvelopes (form 204) the zone envelopes;
//   3 SEWaveEdit      (form 205) destructive edits of the sample.
// The zone remembers its page (BZoneEditorState::curEditorTab), so each
// zone reopens on its last page.
//
// Every page is an SESubFormBase: it knows its owner, the wave editor panel
// (SampleEditorModule), reads the owner's current zone on every refreshTab
// and keeps no copy of zone data. Edits go through the owner's operations
// or the engine's, then a change notice for the instrument.
//
// The owner reaches the pages through LoopEditSubFormCtrl ("LoopEditSubFormCtrl",
// control 1 of the panel): setOwner passes it to the LoopEditSubForm, to
// its page control (an SESubFormBaseCtrl, "SESubFormBaseCtrl") and to each
// page the control makes.
//
// Threads: GUI thread.

#include "engine/edit/undo_history.h"

#include "ui/toolkit/form.h"
#include "ui/toolkit/sub_form_control.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class BEngine;
class BGroup;
class BProgram;
class BZone;
class ButtonMenuControlWrapper;
class SampleEditorModule;
class ValueEditEx;
class WaveFormForm;

namespace QV::QGL {
class LabelControl;
class SelectorControl;
class SwitchControl;
} // namespace QV::QGL

// The base of the loop editor and its pages.
class SESubFormBase : public QV::QGL::Form, public QV::QGL::ControlListener {
public:
    // The pages (the zone's editor tab) and their forms.
    static constexpr int32_t kPageCount = 4;
    static constexpr int32_t kSampleEditPage = 3;
    struct PageForm {
        const char* className;
        int32_t formId;
    };
    static constexpr std::array<PageForm, kPageCount> kPageForms = {{
        {"SESampleLoop", 203},
        {"SETempoSync", 202},
        {"SEZoneEnvelopes", 204},
        {"SEWaveEdit", 205},
    }};
    // The group source modes the pages test.
    static constexpr int32_t kSamplerMode = 0;
    static constexpr int32_t kStreamingMode = 3;
    static constexpr int32_t kBeatMachineMode = 4;
    static constexpr int32_t kTimeMachineProMode = 8;
    // The undo kinds the pages record their own edits with: the undo list
    // names each row by its kind, so an edit of the zone's grid, length,
    // source mode or envelopes is a zone edit, and mapped slices are the
    // group they make.
    static constexpr int32_t kZoneChange = UndoStepKind::kZonesModified;
    static constexpr int32_t kBeatMachineOn = UndoStepKind::kBeatMachineActivated;
    static constexpr int32_t kSlicesMapped = UndoStepKind::kGroupsAdded;
    // The synced mode (setZoneSyncedMode) of the beat machine.
    static constexpr int32_t kBeatMachineSyncedMode = 2;
    // Menu events.
    static constexpr int32_t kMenuOpeningEvent = 100101;
    static constexpr int32_t kEditEndEvent = 100005;

    static constexpr const char* kBeatMachineRefusal = "Cannot Edit the wave while in beat machine mode.";

    // Re-reads the current zone and updates the form.
    virtual void refreshTab() = 0;

    // --- Owner ---------------------------------------------------------------------------------
    SampleEditorModule* owner() const noexcept { return owner_; }
    void setOwnerField(SampleEditorModule* owner) noexcept { owner_ = owner; }
    // The form of the grid section: the loop editor that shows this page
    // (the loop editor itself for it); null for a page shown alone.
    SESubFormBase* gridForm() const noexcept { return gridForm_ ? gridForm_ : const_cast<SESubFormBase*>(this); }
    void setGridForm(SESubFormBase* form) noexcept { gridForm_ = form; }
    // The owner's instrument address, -1 without an owner or an engine.
    int32_t ownerAddress() const;
    BEngine* engine() const;
    BProgram* program() const;
    int32_t zoneIndex() const;
    BZone* zone() const;
    // The current zone's group, and its source mode (-1 without a zone).
    BGroup* zoneGroup() const;
    int32_t sourceMode() const;
    // Whether the zone's group plays in a synced source mode.
    bool groupSynced() const;
    WaveFormForm* waveForm() const;

    // --- Shared steps ----------------------------------------------------------------------------
    // The page form the control embeds, when it is one of these.
    static SESubFormBase* findTabForm(QV::QGL::SubFormControl* control);
    // -1 without a current zone; otherwise the wave view takes the sample
    // edit look and 0.
    int32_t enterEditMode();
    // The loop value edits (68 start, 69 end, 70 count, 73 crossfade, 67
    // tune) for the zone's current loop; `edited` is left as the user has it.
    void refreshLoopValues(const QV::QGL::Control* edited);
    // The loop mode menu (26) and the loop picture (101).
    void refreshLoopModeMenu();
    // The grid tempo times `factor` (positive, and only for a zone with a
    // tempo).
    void scaleTempo(double factor);
    // 0 width numerator, 1 width denominator, 2 and 3 the time signature's;
    // a positive factor scales the edit's value.
    void setGridValue(int32_t which, double factor);
    // The grid off, or back to the owner's last mode.
    void toggleGrid();
    // The zone's group in time machine pro (8) or beat machine (4) mode with
    // the sync flag, or back to the sampler without it.
    void toggleTimeMachinePro(bool on);
    void toggleBeatMachine(bool on);
    // A change notice for the owner's instrument.
    void notifyChange();
    // The zone tempo, above 0 only; `changing` skips the notice.
    void setZoneTempo(float tempo, bool changing);
    // The loop picture of label `label`: mode 1 frame 4; mode 3 frame 1 or
    // 0; mode 4 frame 3 or 2 (alternating or not); else 5.
    static int32_t modeIconFrame(int32_t mode, bool alternating) noexcept;
    void setModeIcon(int32_t labelId, int32_t mode, bool alternating);
    // Tab switches 3, 7, 5, 6: font 83, the page's on, the others off.
    void setPageTabs(int32_t page);

    // --- Controls ---------------------------------------------------------------------------------
    QV::QGL::SwitchControl* switchAt(int32_t id) const;
    ValueEditEx* valueEdit(int32_t id) const;
    ButtonMenuControlWrapper* menuAt(int32_t id) const;
    QV::QGL::LabelControl* labelAt(int32_t id) const;
    // Listens to control `id` (when the form has it).
    QV::QGL::Control* bind(int32_t id);
    // Shows or hides the control, enabled with it.
    void showAndEnable(int32_t id, bool on);
    void enable(int32_t id, bool on);
    void setSwitch(int32_t id, int32_t value);
    bool switchOn(int32_t id) const;
    void setFontOf(int32_t id, int32_t font);

protected:
    void setSourceMode(int32_t mode, bool on);

private:
    SampleEditorModule* owner_ = nullptr;
    SESubFormBase* gridForm_ = nullptr;
};

// The sub-form control of the pages: it writes its owner into every page
// it creates.
class SESubFormBaseCtrl : public QV::QGL::SubFormControl {
public:
    static const char* className() noexcept { return "SESubFormBaseCtrl"; }
    static QV::QGL::Control* create();

    virtual void setOwner(SampleEditorModule* owner);
    SampleEditorModule* owner() const noexcept { return owner_; }
    virtual void refreshTab();
    SESubFormBase* page() const noexcept { return SESubFormBase::findTabForm(const_cast<SESubFormBaseCtrl*>(this)); }
    std::unique_ptr<QV::QGL::Form> createForm() override;
    // The loop editor whose grid section the pages read.
    void setGridForm(SESubFormBase* form) noexcept { gridForm_ = form; }

private:
    SampleEditorModule* owner_ = nullptr;
    SESubFormBase* gridForm_ = nullptr;
};

class LoopEditSubForm : public SESubFormBase {
public:
    static constexpr int32_t kFormId = 208;
    static const char* className() noexcept { return "LoopEditSubForm"; }
    static QV::QGL::Form* create();

    enum ControlId : int32_t {
        kGridLabel = 1,
        kSampleLoopTab = 3,
        kTempoEdit = 4,
        kZoneEnvelopesTab = 5,
        kSampleEditorTab = 6,
        kSyncSliceTab = 7,
        kFixedDecoration = 8,
        kFixedTab = 9,
        kAutoTab = 10,
        kMinSliceEdit = 12,
        kTempoUp = 14,
        kPageHost = 15,
        kTempoDown = 16,
        kLoopActive = 17,
        kSyncActive = 18,
        kGridSwitch = 19,
        kWidthNumerator = 20,
        kWidthDenominator = 21,
        kSignatureNumerator = 22,
        kSignatureDenominator = 23,
        kWidthHalve = 31,
        kWidthDouble = 32,
        kSensitivityBar = 33,
        kSensitivityTrack = 34,
        kWidthLabel = 75,
        kMinSliceLabel = 76,
        kRexLabel = 77,
        kRexHintLabel = 78,
        kWidthSlash = 85,
        kLockMarkers = 104,
        kDeleteMarkers = 105,
        kAddMarkers = 106,
        kSensitivitySlider = 107,
    };
    static constexpr std::array<int32_t, kPageCount> kTabIds = {kSampleLoopTab, kSyncSliceTab, kZoneEnvelopesTab,
                                                              kSampleEditorTab};
    // The sensitivity bar: 8 pixels, plus 133 at the slider's maximum.
    static constexpr int32_t kBarBase = 8;
    static constexpr int32_t kBarSpan = 133;
    // A context click: a right release with flag bit 30.
    static constexpr uint32_t kContextFlag = 1u << 30;
    static constexpr uint32_t kFineDragFlag = 1u << 28;

    void open() override;
    void refreshTab() override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

    // Stores the owner and passes it to the page control.
    virtual void setOwner(SampleEditorModule* owner);
    SESubFormBaseCtrl* pageHost() const noexcept { return pageHost_; }
    SESubFormBase* page() const { return pageHost_ ? pageHost_->page() : nullptr; }
    // The page shown (-1 before the first).
    int32_t shownPage() const noexcept { return shownPage_; }
    // The zone's page, 0 without a zone.
    int32_t currentTab() const;
    // Switches the page below the wave; see the .cpp for the refusals
    // (`fromRefresh`: the zone's own page, shown without a message).
    void showPage(int32_t page, bool fromRefresh = false);
    // The grid section for the zone's mode and tempo.
    void refreshGrid();
    void setGridControls(int32_t mode, bool fromRex, bool keep);
    void resizeSensitivityBar();
    static int32_t sensitivityBarWidth(double value, double maximum) noexcept;

private:
    void build();
    void onTempoEdit(intptr_t data);
    void markerTool(int32_t id, int32_t tool, intptr_t data);
    void onGridMode(int32_t mode);

    SESubFormBaseCtrl* pageHost_ = nullptr;
    int32_t shownPage_ = -1;
    bool built_ = false;
};

class LoopEditSubFormCtrl : public SESubFormBaseCtrl {
public:
    static const char* className() noexcept { return "LoopEditSubFormCtrl"; }
    static QV::QGL::Control* create();

    LoopEditSubForm* loopEditor() const noexcept { return dynamic_cast<LoopEditSubForm*>(embeddedForm()); }
    void setOwner(SampleEditorModule* owner) override;
    std::unique_ptr<QV::QGL::Form> createForm() override;
    void setRect(const QV::GP::Rect& rect) override;
};

class SESampleLoop : public SESubFormBase {
public:
    static constexpr int32_t kFormId = 203;
    static const char* className() noexcept { return "SESampleLoop"; }
    static QV::QGL::Form* create();

    enum ControlId : int32_t {
        kLoopEditSwitch = 2,
        kActivateSwitch = 4,
        kModeMenu = 26,
        kTuneEdit = 67,
        kStartEdit = 68,
        kEndEdit = 69,
        kCountEdit = 70,
        kCrossfadeEdit = 73,
        kModePicture = 101,
    };
    static constexpr std::array<int32_t, 8> kLoopButtons = {47, 80, 81, 82, 83, 84, 85, 86};
    // The loop button states.
    static constexpr int32_t kInactive = 0;
    static constexpr int32_t kActive = 1;
    static constexpr int32_t kCurrent = 3;

    void open() override;
    void refreshTab() override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

    void refreshLoopButtons();
    void toggleCurrentLoop();
    int32_t rememberedLoop() const noexcept { return remembered_; }

private:
    int32_t remembered_ = -1;
    bool built_ = false;
};

class SETempoSync : public SESubFormBase {
public:
    static constexpr int32_t kFormId = 202;
    static const char* className() noexcept { return "SETempoSync"; }
    static QV::QGL::Form* create();

    enum ControlId : int32_t {
        kDragMidi = 2,
        kBarsEdit = 12,
        kBeatsEdit = 13,
        kTicksEdit = 14,
        kBaseKeyEdit = 65,
        kFadeTimeEdit = 69,
        kTimeMachinePro = 80,
        kBeatMachine = 84,
        kAutoFindKeys = 85,
    };
    static constexpr const char* kNoGridText =
        "You need to enable the Wave Editor's grid function \nand set the slice markers before Zantrel can map \n"
        "each slice to its key and export the midi file.";
    static constexpr const char* kMappedText = "Slices have been mapped to keys";
    static constexpr const char* kAdjustZonesText =
        "Insufficient key space!\n\nShould Zantrel automatically adjust existing zones?\nIf you choose 'Yes', "
        "please initiate 'Drag Midi to Host' again afterwards.";
    static constexpr const char* kNoKeySpaceText =
        "Insufficient key space!\n\nPlease reduce the number of slices or \nmove the source zone to a higher key range.";

    void open() override;
    void refreshTab() override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

    // Writes the slices' MIDI file under a fresh name in the local
    // application data folder (listed for deferred deletion), drags it to
    // the host and maps the slices to keys. The file, empty when none was
    // written.
    std::string startMidiDrag();
    void applyZoneLength();
    std::array<int32_t, 3> shownLength() const noexcept { return shown_; }

private:
    std::array<int32_t, 3> shown_{};
    bool built_ = false;
};

class SEZoneEnvelopes : public SESubFormBase {
public:
    static constexpr int32_t kFormId = 204;
    static const char* className() noexcept { return "SEZoneEnvelopes"; }
    static QV::QGL::Form* create();

    enum ControlId : int32_t {
        kVisibleLabel = 2,
        kQuickJump = 5,
        kEnvelopeMenu = 27,
        kAddPitch = 1100,
        kAddVolume = 1101,
        kAddPan = 1102,
        kDelete = 1103,
        kCopyLoop = 1104,
        kFollowSpeed = 1105,
        kEnvelopeLoop = 1106,
        kRandomize = 1107,
        kCut = 1108,
        kCopy = 1109,
        kPaste = 1110,
        kPenTool = 1111,
    };
    static constexpr const char* kAddFailedText = "Could not add zone envelope";
    static constexpr const char* kReallyDeleteText = "Really delete envelope?";
    static constexpr const char* kNoGridText = "please turn on grid first";
    static constexpr const char* kAddLastTouchedText = "add last touched";

    void open() override;
    void refreshTab() override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    bool handleEvent(int32_t code, intptr_t data) override;

    // Kind 0 volume, 1 pan, 2 the last touched parameter's target: the
    // zone's first envelope on it becomes the shown one; 0, or -1.
    int32_t showEnvelopeOfKind(int32_t kind);
    // The caption of the last-touched add button.
    void updateAddCaption();
    // The zone's shown envelope, when it is assigned and holds points; -1.
    int32_t currentEnvelope() const;

    // The edit view jumps to the shown envelope's first target.
    void jumpToEnvelopeTarget();

private:
    void addEnvelope(int32_t kind);
    void markChanged();
    bool built_ = false;
};

class SEWaveEdit : public SESubFormBase {
public:
    static constexpr int32_t kFormId = 205;
    static const char* className() noexcept { return "SEWaveEdit"; }
    static QV::QGL::Form* create();

    enum ControlId : int32_t {
        kLengthEdit = 5,
        kEndEdit = 6,
        kStartEdit = 7,
        kUndo = 8,
        kNotEditableLabel = 10,
        kRedoMenu = 11,
        kUndoMenu = 12,
        kRedo = 16,
        kStartBars = 1000,
        kLengthBars = 1001,
        kEndBars = 1002,
        kCut = 1100,
        kCopy = 1101,
        kPaste = 1102,
        kDeleteButton = 1103,
        kCrop = 1104,
        kFadeIn = 1105,
        kFadeOut = 1106,
        kSilence = 1107,
        kReverse = 1108,
        kDcRemoval = 1109,
        kNormalize = 1110,
        kDuplicate = 1111,
    };
    static constexpr const char* kNothingText = "<nothing>";

    void open() override;
    void refreshTab() override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

    void showNotEditable(bool notEditable, const char* reason);
    bool built() const noexcept { return built_; }

private:
    bool built_ = false;
};
