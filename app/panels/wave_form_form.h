#pragma once
// WaveFormForm ("WaveFormForm", form 56): the wave view of the wave editor
// (SampleEditorModule). A scrolled form whose content is the current zone's
// sample at the zone's zoom (frames per pixel) and vertical scale, with the
// time scale (5) and an 11-pixel marker strip held at the top of the view,
// the slice grid (8), the loop bar (6), the sample start and end handles (3,
// 7), the rubber band (2) over all of it, the wave display (13) and the
// message line (1, "Sample Updated").
//
// The zoom, the vertical scale and the relative scroll position live in the
// zone (BZoneEditorState), so that every zone reopens with its own view; the
// form remembers only the zone and sample it showed last, the width at the
// last zoom fit, the slice under the pointer and the marker tool.
//
// WaveFormSubFormCtrl ("WaveFormSubFormCtrl") hosts it in control 66 of the
// panel and sizes it with itself.
//
// Threads: GUI thread.

#include "engine/paths/path.h"

#include "ui/toolkit/control.h"
#include "ui/toolkit/scrollable_pane.h"
#include "ui/toolkit/sub_form_control.h"

#include <cstdint>
#include <string>

class BEngine;
class BProgram;
class BZone;
class RubberBandZoom;
class SampleBoundary;
class SampleEditorModule;
class SampleLoopsControl;
class SampleSliceTransportSFC;
class SampleTimeScale;
class SliceGrid;
class WaveFormDisplay;

namespace QV::QGL {
class LabelControl;
}

class WaveFormForm : public QV::QGL::ScrollableForm, public QV::QGL::ControlListener {
public:
    static const char* className() noexcept { return "WaveFormForm"; }
    static QV::QGL::Form* create();
    static constexpr int32_t kFormId = 56;

    enum ControlId : int32_t {
        kMessageLabel = 1,
        kRubberBand = 2,
        kStartHandle = 3,
        kSliceTransport = 4,
        kTimeScale = 5,
        kLoops = 6,
        kEndHandle = 7,
        kSliceGrid = 8,
        kWaveDisplay = 13,
    };
    // The strip under the time scale that the handles and markers take.
    static constexpr int32_t kMarkerStrip = 11;
    static constexpr int32_t kTimeScaleHeight = 19;
    // The loop bar between the time scale and the markers' strip; the wave
    // takes the rows below the strip.
    static constexpr int32_t kLoopsHeight = 30;
    static constexpr int32_t kWaveTop = kTimeScaleHeight + kLoopsHeight + kMarkerStrip;
    static constexpr int32_t kTimeScaleFont = 16;
    static constexpr int32_t kLoopsWidth = 800;
    // The vertical scale's range and its step.
    static constexpr float kMinimumVerticalScale = 1.0f;
    static constexpr float kMaximumVerticalScale = 64.0f;
    static constexpr float kVerticalStep = 1.75f;
    static constexpr float kHorizontalStep = 2.0f;
    // The marker tools of the sync / slice page.
    static constexpr int32_t kNoTool = 0;
    static constexpr int32_t kDeleteTool = 1;
    static constexpr int32_t kAddTool = 2;
    static constexpr int32_t kLockTool = 3;
    static constexpr const char* kSampleUpdatedText = "Sample Updated";
    // The message over the wave of a zone whose sample file is missing, followed by the file's name.
    static constexpr const char* kMissingFileText = "Sample file not found: ";

    WaveFormForm() = default;
    ~WaveFormForm() override;

    // --- Owner -------------------------------------------------------------------------------
    void setOwner(SampleEditorModule* owner);
    SampleEditorModule* owner() const noexcept { return owner_; }
    BEngine* engine() const;
    int32_t address() const;
    BProgram* program() const;
    BZone* currentZone() const;

    // --- Form --------------------------------------------------------------------------------
    void open() override { buildForm(); }
    void buildForm();
    void close() override;
    bool handleEvent(int32_t code, intptr_t data) override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    void setSize(int32_t width, int32_t height) override;
    // The pane scrolled: the zone keeps the position, the time scale, the
    // handles and the overlays stay at the top of the view.
    void layout() override;

    // --- Controls ----------------------------------------------------------------------------
    WaveFormDisplay* display() const noexcept { return display_; }
    SampleTimeScale* timeScale() const noexcept { return timeScale_; }
    SliceGrid* sliceGrid() const noexcept { return sliceGrid_; }
    RubberBandZoom* rubberBand() const noexcept { return band_; }
    SampleLoopsControl* loops() const noexcept { return loops_; }
    SampleBoundary* startHandle() const noexcept { return handles_[0]; }
    SampleBoundary* endHandle() const noexcept { return handles_[1]; }
    QV::QGL::LabelControl* messageLabel() const noexcept { return message_; }
    // A passing notice is shown over the wave ("Sample Updated"), which the
    // next click on the wave takes away. The missing-file message is none:
    // it stays while the file is missing, and clicks act as without it.
    bool showsNotice() const;

    // --- What the form shows -----------------------------------------------------------------
    // The wave display's colour: the sample edit mode's, or the normal one.
    void setBackgroundColour(uint32_t colour);
    uint32_t backgroundColour() const noexcept;
    // The slice under the pointer (-1 none), written by the slice grid's
    // events.
    int32_t highlightedSlice() const noexcept { return hoveredSlice_; }
    void setHighlightedSlice(int32_t slice) noexcept { hoveredSlice_ = slice; }
    // The marker tool of the sync / slice page (kNoTool .. kLockTool): the
    // slice grid's mode.
    int32_t markerTool() const noexcept { return markerTool_; }
    void setMarkerTool(int32_t tool);
    // The wave display may switch to the mapping editor.
    bool mayShowMappingEditor() const noexcept { return mappingSwitchAllowed_; }
    int32_t shownZone() const noexcept { return shownZone_; }
    int32_t fitWidth() const noexcept { return fitWidth_; }
    // The visible part of the content (the view less the bars).
    int32_t viewWidth() const;
    int32_t viewHeight() const;

    // --- Refresh -------------------------------------------------------------------------------
    // Reads the current zone: its sample, the view's zoom and layout and
    // what the overlays show.
    void refreshFromZone();
    // Repaints the display and the overlays.
    void redraw();
    void showMessage(const std::string& text);
    void clearMessage();
    // The play position from the engine's preview (-1 none).
    void showPlayPosition(int32_t frame);

    // --- Zoom -----------------------------------------------------------------------------------
    // Each answers whether anything changed (the callers redraw); refused
    // without a current zone and in the loop-seam view.
    bool zoomOutHorizontally();
    bool zoomInHorizontally();
    bool zoomOutVertically();
    bool zoomInVertically();
    // A one-shot factor for the next step (0: the default step).
    void setPendingZoomFactor(float factor) noexcept { pendingFactor_ = factor; }
    float pendingZoomFactor() const noexcept { return pendingFactor_; }
    // Fits the zoom to the view width: frames per pixel = the sample's
    // frames over the width, rounded up; with `keep` the zoom stays in
    // proportion to the old fit. False for a sample of 0 frames or a view
    // less than a pixel wide.
    bool fitZoom(bool keep);
    // The rubber band was released over `band` (content coordinates).
    void zoomToBand();
    // Scrolls so that frame `frame` lies at the view's centre.
    void centreOnFrame(int64_t frame);
    // Zooms onto `frames` frames from `first`, which goes to the left edge.
    void zoomOnto(int32_t first, int32_t frames);
    // Content x to the view: left of it the view scrolls so that x is the
    // left edge, right of it by the distance beyond the right edge.
    void scrollXIntoView(int32_t x);
    // The middle-button drag of the view.
    void dragStep(int32_t x);
    // The view's content and the controls over it for the zone's zoom.
    void layoutView(bool changed);
    // The boundary handles at the zone's played range.
    void placeHandles();
    // The tempo drag of the time scale by `pixels` since the last step;
    // the `final` step is the release.
    void tempoDrag(int32_t pixels, bool final);

private:
    void placeOverlays();
    // The missing-file message while the zone's sample has no file to show.
    void showMissingFile(const BZone& zone);
    void storeScrollPosition();
    void restoreScrollPosition();
    void followHandleDrag();
    // A button or move event under the slice grid that no control took,
    // given to the wave; false when it lies elsewhere.
    bool passToWave(int32_t code, intptr_t data);

    SampleEditorModule* owner_ = nullptr;
    WaveFormDisplay* display_ = nullptr;
    SampleTimeScale* timeScale_ = nullptr;
    SliceGrid* sliceGrid_ = nullptr;
    RubberBandZoom* band_ = nullptr;
    SampleLoopsControl* loops_ = nullptr;
    SampleSliceTransportSFC* sliceTransport_ = nullptr;
    SampleBoundary* handles_[2] = {nullptr, nullptr};
    QV::QGL::LabelControl* message_ = nullptr;
    BPath shownPath_;
    int32_t shownZone_ = -1;
    int32_t shownFrames_ = -1;
    int32_t fitWidth_ = -1;
    int32_t hoveredSlice_ = -1;
    int32_t markerTool_ = kNoTool;
    int32_t dragAnchor_ = -1;
    int32_t tempoAnchor_ = -1;
    int32_t savedScroll_ = 0;
    bool savedScrollValid_ = false;
    int32_t lastPlayFrame_ = -1;
    float pendingFactor_ = 0.0f;
    bool mappingSwitchAllowed_ = true;
    // The zoom band may open (the loop seam view is off).
    bool bandAllowed_ = true;
    bool built_ = false;
};

class WaveFormSubFormCtrl : public QV::QGL::SubFormControl {
public:
    static const char* className() noexcept { return "WaveFormSubFormCtrl"; }
    static QV::QGL::Control* create();

    WaveFormForm* waveForm() const noexcept { return dynamic_cast<WaveFormForm*>(embeddedForm()); }
    // The embedded form takes the control's size.
    void setRect(const QV::GP::Rect& rect) override;

    // The panel the form reports to (set by the panel's build).
    SampleEditorModule* owner = nullptr;
};
