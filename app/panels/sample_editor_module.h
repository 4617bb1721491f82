#pragma once
// SampleEditorModule ("SampleEditorModule", form 34): the instrument
// editor's wave editor. It shows the current zone of the edited instrument
// in the wave view (WaveFormForm, form 56, in the WaveFormSubFormCtrl
// control 66) with its sample start and end handles, loops, slice grid,
// selection and zone envelopes, and hosts the loop editor below it (control
// 1, a LoopEditSubFormCtrl with its four pages: sample loop, sync / slice,
// zone envelopes, sample editor).
//
// The panel keeps no copy of zone data: every refresh reads the current
// zone of the instrument at instrumentAddress, and every edit goes through
// an engine operation (loops and the played range, slices and the grid, the
// sample range edits, the preview) followed by a change report and a
// refresh. The zone itself keeps the editor's state (its page, current
// loop, zoom and scroll, selection); the instrument its loop-seam view and
// which editors are open.
//
// Pointer positions reach the operations as frames clamped to the zone's
// sample; refusals are message boxes that change nothing.
//
// The same panel fills the sample popup (PopupPanel): prepareForPopup moves
// it 6 pixels left (onto the frame's place), hides its frame, close button
// and title.
//
// Threads: GUI thread.

#include "app/panels/inst_edit_module.h"

#include "ui/controls/sample_editor_actions.h"
#include "ui/mainwindow/editor_popups.h"

#include <array>
#include <cstdint>
#include <string>

class BLoop;
class BProgram;
class BZone;
class ButtonMenuControl2;
class SliceSensOverlay;
class ValueEditEx;
class WaveFormForm;
class WaveFormSubFormCtrl;

namespace QV::QGL {
class LabelControl;
class SwitchControl;
} // namespace QV::QGL

class SampleEditorModule : public InstEditModule, public PopupPanel, public SampleEditorActions {
public:
    static const char* className() noexcept { return "SampleEditorModule"; }
    static QV::QGL::Form* create();
    static constexpr int32_t kFormId = 34;

    enum ControlId : int32_t {
        kLoopEditor = 1,
        kRubberBandSwitch = 2,
        kExternalEditorSwitch = 3,
        kJumpToStartSwitch = 4,
        kSnapMenu = 5,
        kTitleLabel = 6,
        kJumpToLoopStartSwitch = 7,
        kJumpToLoopEndSwitch = 8,
        kZoomOnLoopSwitch = 9,
        kJumpToEndSwitch = 10,
        kBottomFrameLabel = 11,
        kRightFrameLabel = 12,
        kLeftFrameLabel = 13,
        kLengthLabel = 15,
        kRateLabel = 16,
        kCommandMenu = 17,
        kBitsLabel = 19,
        kSampleNameLabel = 24,
        kSizeLabel = 25,
        kSensitivityOverlay = 26,
        kZoneEnvelopeEditor = 30,
        kWaveFrameLabel = 31,
        kSelection = 32,
        kUnusedLabel = 33,
        kFollowPlaybackSwitch = 35,
        kAutoPrelistenSwitch = 36,
        kPlaySwitch = 37,
        kLoopSwitch = 38,
        kStopSwitch = 39,
        kCloseSwitch = 40,
        kEnvelopeTransport = 41,
        kTitleLabel2 = 42,
        kPreviousSampleSwitch = 43,
        kNextSampleSwitch = 46,
        kWaveHost = 66,
        kSampleStartEdit = 95,
        kStartModEdit = 96,
        kSampleEndEdit = 119,
    };

    // The loop editor's pages (the zone's editor tab).
    static constexpr int32_t kSampleLoopPage = 0;
    static constexpr int32_t kSyncSlicePage = 1;
    static constexpr int32_t kZoneEnvelopePage = 2;
    static constexpr int32_t kSampleEditPage = 3;

    // The change codes the panel reports with BEngine::instrumentChanged.
    static constexpr int32_t kChangeLoopStart = 1;
    static constexpr int32_t kChangeLoopEnd = 2;
    static constexpr int32_t kChangeLoopCount = 3;
    static constexpr int32_t kChangeLoopCrossfade = 4;
    static constexpr int32_t kChangeLoopTune = 5;
    static constexpr int32_t kChangeSlices = 6;
    static constexpr int32_t kChangeAutoGrid = 7;
    static constexpr int32_t kChangeSampleStart = 8;
    static constexpr int32_t kChangeSampleEnd = 9;
    static constexpr int32_t kChangeLoopMode = 11;
    static constexpr int32_t kChangeSeveralZones = 12;

    // The prelisten requests (startPrelisten).
    enum PrelistenRequest : int32_t {
        kStopRequest = 0,
        kPlayRequest = 1,
        kPlayLoopedRequest = 2,
        kPlayLoopRequest = 3,
        kSelectionRequest = 4,
        kSelectionRequest2 = 5,
        kSliceRequest = 6,
        kSliceLoopedRequest = 7,
    };

    // Command menu and snap menu ids.
    enum MenuEntry : int32_t {
        kSnapZeroEntry = 9,
        kSnapValueEntry = 10,
        kFindLoopEndShortEntry = 11,
        kFindLoopEndLongEntry = 12,
        kRestoreLoopsEntry = 13,
        kAllZonesMenu = 17,
        kDcRemovalEntry = 18,
        kCopyLoopsEntry = 19,
        kCopyStartEntry = 20,
        kCopyStartModEntry = 21,
        kRestoreAllLoopsEntry = 22,
        kLoopEndsDownEntry = 24,
        kLoopEndsUpEntry = 25,
        kLoopStartsDownEntry = 26,
        kLoopStartsUpEntry = 27,
    };

    // The jump targets of jumpTo.
    enum JumpTarget : int32_t {
        kJumpSampleStart = 0,
        kJumpSampleEnd = 1,
        kJumpLoopStart = 2,
        kJumpLoopEnd = 3,
        kZoomOnLoop = 4,
        kJumpSelectionStart = 5,
        kJumpSelectionEnd = 6,
        kJumpPlayPosition = 7,
    };

    // The sample-edit commands (sampleEditCommand).
    enum EditCommand : int32_t {
        kCopyCommand = 0,
        kCutCommand,
        kDeleteCommand,
        kCropCommand,
        kDuplicateCommand,
        kPasteCommand,
    };

    // The slice commands (sliceCommand).
    enum SliceCommand : int32_t {
        kPrelistenSlice = 0,
        kToggleSliceLock = 1,
        kLockAllSlices = 2,
        kDeleteSliceMarker = 3,
        kRemoveAllSliceMarkers = 4,
    };

    // The wave display's backgrounds: the sample edit mode's and the normal.
    static constexpr uint32_t kEditModeBackground = 0xFFE4E2DAu;
    static constexpr uint32_t kNormalBackground = 0xFF787878u;
    // A loop is at least this many frames long.
    static constexpr int32_t kMinimumLoopFrames = 4;
    // The tempo drag's range, beats per minute.
    static constexpr float kMinimumTempo = 20.0f;
    static constexpr float kMaximumTempo = 400.0f;
    // The hint over the sample name shows after this many ticks.
    static constexpr int32_t kHintTicks = 15;
    // The popup's look.
    // The form's content starts 6 pixels in, right of its 3-pixel frame:
    // the popup drops the frame and puts the content at its left edge.
    static constexpr int32_t kPopupShift = 6;
    static constexpr int32_t kPopupBackgroundPicture = 476;
    // A button menu is about to open.
    static constexpr int32_t kMenuAboutToOpenEvent = 100101;

    SampleEditorModule();
    ~SampleEditorModule() override;

    // --- Module ------------------------------------------------------------------------------
    void buildForm() override;
    void refresh() override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    bool handleEvent(int32_t code, intptr_t data) override;
    void setSize(int32_t width, int32_t height) override;

    // --- PopupPanel --------------------------------------------------------------------------
    void prepareForPopup() override;
    bool inPopup() const noexcept { return inPopup_; }

    // --- SampleEditorActions (the transports of the wave view) -------------------------------
    BEngine* sampleEditorEngine() override { return engine(); }
    const BZone* sampleEditorZone() override { return currentZone(); }
    void sliceAction(int32_t action, int32_t slice, intptr_t event) override;
    void loopAction(int32_t loop, intptr_t event) override;
    void toggleLoopPreview(int32_t loop) override;

    // --- What the panel shows ----------------------------------------------------------------
    // The instrument's current zone (-1 none) and that zone.
    int32_t currentZoneIndex() const;
    BZone* currentZone() const;
    // The current zone's sample frames (0 without a sample).
    int32_t currentFrames() const;
    // The current zone's page (-1 without a zone).
    int32_t currentPage() const;
    // The source mode of the current zone's group, -1 without a zone.
    int32_t currentSourceMode() const;
    WaveFormSubFormCtrl* waveHost() const noexcept { return waveHost_; }
    WaveFormForm* waveForm() const;
    QV::QGL::SwitchControl* switchAt(int32_t id) const;
    bool switchOn(int32_t id) const;
    ValueEditEx* valueEdit(int32_t id) const;
    ButtonMenuControl2* menuAt(int32_t id) const;
    QV::QGL::LabelControl* labelAt(int32_t id) const;
    int32_t hoverTicks() const noexcept { return hoverTicks_; }
    // The length label's text for `frames` at `rate`: "%.1fms" below half a
    // second, "%.2fs" below a minute, else "%dm%.1fs".
    static std::string durationText(int64_t frames, int32_t rate);

    // --- Refreshes ---------------------------------------------------------------------------
    void refreshSampleValueEdits(const QV::QGL::Control* edited);
    void refreshSnapMenu();
    void refreshCommandMenu();
    void refreshEnvelopeTools();
    // Shows the sensitivity overlay only in automatic grid mode, with the
    // zone's sensitivity.
    void refreshSliceOverlay();
    // Refreshes the loop editor's current page.
    void refreshLoopEditor();
    // Places the wave view, its overlays and the loop editor for the form's
    // size.
    void layoutEditor();
    // The zone's zoom is fitted again at the next wave refresh.
    void clearZoomFit();
    // Ends the sample edit mode: the zoom is refitted, the instrument
    // notified and the wave view's background restored.
    void leaveEditMode();
    // Begins it: the wave view takes the edit mode's background; -1 (and
    // the message) when the zone's sample cannot be edited.
    int32_t enterEditMode();

    // --- Notices -------------------------------------------------------------------------------
    // A change notice for the instrument (the panel refreshes too).
    void notifyChange();
    // Marks the instrument changed with `code` for the current zone and
    // `loop`.
    void reportChange(int32_t code, int32_t loop);

    // --- Loops ---------------------------------------------------------------------------------
    void selectLoop(int32_t loop);
    void deactivateLoops(int32_t loop);
    void setLoopMode(int32_t loop, int32_t mode, bool alternating);
    void setCurrentLoopMode(int32_t mode, bool alternating);
    bool isLoopActive(int32_t loop) const;
    void setLoopStart(int32_t frame, bool snap, bool dragging);
    void setLoopEnd(int32_t frame, bool snap, bool dragging);
    void setLoopCount(int32_t count, bool dragging);
    void setLoopTune(float octaves, bool dragging);
    void setLoopCrossfade(int32_t frames, bool dragging);
    void toggleLoopEditView();

    // --- The played range, snapping, the grid ---------------------------------------------------
    void setSampleStart(int32_t frame, bool dragging);
    void setSampleEnd(int32_t frame, bool dragging);
    void setStartModRange(int32_t frames, bool dragging);
    void toggleSnapMode(int32_t entry);
    void setSliceSensitivity(float value, bool dragging);
    // Sets the zone's grid mode: 0 when the zone then has it, -1 otherwise.
    int32_t setGridMode(int32_t mode);
    int32_t lastGridMode() const noexcept { return lastGridMode_; }
    // Sets the zone tempo (the tempo drag and the tempo edit): 20 .. 400
    // beats per minute; 0 or below is ignored. Once not dragging, the
    // instrument is marked changed (one undo step).
    void setZoneTempo(float tempo, bool dragging);
    // A step of the time scale's tempo drag by `pixels`; the `final` one
    // (the release) commits what the drag changed.
    void dragTempo(int32_t pixels, bool final = false);

    // --- Commands ------------------------------------------------------------------------------
    void runCommand(int32_t id);
    void jumpTo(int32_t target);
    void editExternally();
    void sliceCommand(int32_t command, int32_t slice);
    void clearSliceMarkers();
    void autoPrelisten(int32_t trigger);
    void startPrelisten(int32_t request, int32_t slice);
    // The Play switch's click: `request` for the zone shown.
    void playSwitched(int32_t request);
    void togglePrelisten();
    // Mirrors the engine's preview on the Play switch and the play cursor.
    void updateTransport();
    void closeEditor();
    void showMappingEditor();
    // Shows the instrument's previous (false) or next zone.
    void stepZone(bool forward);

    // --- Sample edits (the sample editor page) -----------------------------------------------
    // False (and a message) when refused.
    bool sampleEditCommand(int32_t command);
    bool transformSelection(int32_t operation);
    bool stepEditHistory(int32_t steps);
    // The selection's start, length or end from a value edit (in frames, or
    // tenths of milliseconds with the zone's selection unit 1).
    void setSelectionStart(double value);
    void setSelectionLength(double value);
    void setSelectionEnd(double value);
    enum SelectionEdit : int32_t { kSelectionStartEdit = 0, kSelectionLengthEdit = 1, kSelectionEndEdit = 2 };
    void editSelection(int32_t which, double value);

    // The frame at content pixel x of the wave view, clamped to the
    // sample's frames (0 without a sample).
    int32_t frameAtPixel(int32_t x) const;
    // A frame clamped to 0 .. frames − 1 of the current sample.
    int32_t clampFrame(int64_t frame) const;

private:
    void bindWaveFormForm();
    void bindLoopEditor();
    bool checkEditable();
    BEngine* zoneEngine(int32_t& address, int32_t& zone) const;
    // The current zone's current loop, 0 .. 7; -1 without a zone or loop.
    int32_t selectedLoop() const;
    // What an edit of the current loop addresses: the engine, the
    // instrument, the zone and its current loop; false (engine null) without
    // an engine, a zone, a current loop or, with `needSample`, a sample.
    struct LoopTarget {
        BEngine* engine = nullptr;
        int32_t address = -1;
        int32_t zoneIndex = -1;
        BZone* zone = nullptr;
        int32_t loop = -1;
        explicit operator bool() const noexcept { return engine != nullptr; }
    };
    LoopTarget currentLoopTarget(bool needSample) const;
    QV::QGL::Control* lookup(int32_t id) const;

    WaveFormSubFormCtrl* waveHost_ = nullptr;
    QV::QGL::Control* sizeLabel_ = nullptr;
    QV::QGL::Control* waveFrame_ = nullptr;
    // Distances recorded at the build: form width − right of 66, left of
    // 66, form height − bottom of 66, form width − right of 31, form
    // height − bottom of 31, form height − top of 1.
    std::array<int32_t, 6> layout_{};
    int32_t hoverTicks_ = 0;
    int32_t loopStartAtDrag_ = -1;
    int32_t loopEndAtDrag_ = -1;
    int32_t lastGridMode_ = 1;
    // A tempo drag has changed the tempo since its press.
    bool tempoDragged_ = false;
    int32_t tempoDragX_ = -1;
    bool inPopup_ = false;
    bool built_ = false;
    // A play asked for while the preview voice played something else (a
    // file of the browser, another zone or loop): that was asked to stop,
    // and the update tick starts this once the voice is free. -1: none.
    struct PendingAudition {
        int32_t request = -1;
        int32_t slice = -1;
        int32_t loop = -1;
    };
    PendingAudition pendingAudition_;
};
