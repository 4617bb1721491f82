#pragma once
// ZoneMapForm ("ZoneMapForm", form 176): the scrolled part of the mapping
// editor. Its zone map control (12, a ZoneMap) lies over a keyboard strip
// of eleven octave labels (1 to 11, "C-2" to "C8", the last one the keys C8
// to G8) which stays at the bottom of the visible area whatever the
// vertical scroll. The horizontal zoom level (0 .. 3) sets the octave's
// width (48, 72, 120, 192 pixels), the vertical one (0 .. 3) the map's
// height (the visible height, 508, 1016, 1524). The strip plays notes
// (velocity by the height of the press in the key), and a press on the
// current zone's root key drags it; the zones selected with it follow on
// the release. The root key is marked by two translucent overlay labels
// (100000 over the key's upper part, 100001 over its lower part). Dropped
// sample files and slices become zones where the drop preview shows them.
//
// ZoneMapSubFormCtrl ("ZoneMapSubFormCtrl") embeds the form in the mapping
// editor (control 60 of form 33) and hands it mouse wheel events while the
// map is zoomed vertically.
//
// The form keeps no copy of the instrument: its owner, the mapping editor
// panel, answers the engine and the instrument address.
//
// Threads: GUI thread.

#include "app/panels/wave_zoom.h"

#include "ui/toolkit/control.h"
#include "ui/toolkit/scrollable_pane.h"
#include "ui/toolkit/sub_form_control.h"

#include <array>
#include <cstdint>

class BEngine;
class BProgram;
class MapEditorModule;
class RubberBandZoom;
class ZoneMap;

namespace QV::QGL {
class LabelControl;
}
namespace QV::UIA {
class DragDropData;
}

class ZoneMapForm : public QV::QGL::ScrollableForm, public QV::QGL::ControlListener, public PaneZoom {
public:
    static const char* className() noexcept { return "ZoneMapForm"; }
    static QV::QGL::Form* create();
    static constexpr int32_t kFormId = 176;

    enum ControlId : int32_t {
        kFirstOctaveLabel = 1,
        kZoneMapId = 12,
        kRubberBandId = 13,
        kUpperHighlightId = 100000,
        kLowerHighlightId = 100001,
    };
    static constexpr int32_t kOctaves = 11;
    static constexpr int32_t kMaxZoom = 3;
    // The octave width at zoom level 1; the levels scale it by 2/3, 1, 5/3
    // and 8/3.
    static constexpr int32_t kOctaveWidth = 72;
    static constexpr int32_t kZoomedHeights[kMaxZoom] = {508, 1016, 1524};
    static constexpr uint32_t kHighlightColour = 0xA0E6C005u;
    static constexpr uint32_t kBlackKeyColour = 0xFF202020u;
    static constexpr uint32_t kKeyEdgeColour = 0xFF8A8A8Au;
    // A played note's release velocity (the engine's note-off).
    static constexpr int32_t kNoteOffVelocity = -100;

    ZoneMapForm() = default;
    ~ZoneMapForm() override;

    // --- Owner --------------------------------------------------------------------------------
    void setOwner(MapEditorModule* owner) noexcept { owner_ = owner; }
    MapEditorModule* owner() const noexcept { return owner_; }
    BEngine* engine() const;
    int32_t address() const;
    BProgram* program() const;

    // --- Form ------------------------------------------------------------------------------------
    void open() override { buildForm(); }
    void buildForm();
    bool handleEvent(int32_t code, intptr_t data) override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    // The view shows the same part of the map after the resize.
    void setSize(int32_t width, int32_t height) override;
    // The pane scrolled: the strip follows the view.
    void layout() override;

    // --- Geometry --------------------------------------------------------------------------------
    ZoneMap* zoneMap() const noexcept { return map_; }
    QV::QGL::LabelControl* octaveLabel(int32_t i) const { return labels_[std::size_t(i)]; }
    QV::QGL::LabelControl* highlight(int32_t i) const { return highlights_[std::size_t(i & 1)]; }
    int32_t horizontalZoom() const noexcept { return hZoom_; }
    int32_t verticalZoom() const noexcept { return vZoom_; }
    // The octave's width at the current horizontal zoom level.
    int32_t octaveWidth() const noexcept;
    int32_t keyboardWidth() const noexcept { return stripWidth_; }
    // The key's two rectangles in content coordinates (the lower one empty
    // for a black key); false for a key outside 0 .. 127.
    bool keyRects(int32_t key, QV::GP::Rect& upper, QV::GP::Rect& lower) const;
    // The visible part of the content (the view less the bars).
    QV::GP::Rect visibleContent() const;
    bool isListView() const;
    bool isVerticallyZoomed() const;

    // --- Layout ----------------------------------------------------------------------------------
    void layoutKeyboard();
    void updateKeyHighlights();
    void updateScrollArea();
    // One zoom step in (+1) or out (-1): false at the end of the range.
    bool zoomHorizontally(int32_t step);
    bool zoomVertically(int32_t step);
    bool zoomOutHorizontally() override { return zoomHorizontally(-1); }
    bool zoomInHorizontally() override { return zoomHorizontally(1); }
    bool zoomOutVertically() override { return zoomVertically(-1); }
    bool zoomInVertically() override { return zoomVertically(1); }

    // --- Keyboard strip (content coordinates) ---------------------------------------------------
    int32_t playedKey() const noexcept { return playedKey_; }
    bool rootDragActive() const noexcept { return dragX_ >= 0; }
    // The velocity a press at content height y plays on the key.
    int32_t velocityAt(int32_t key, int32_t y) const;
    bool pressKeyboard(int32_t x, int32_t y);
    bool dragRootKey(int32_t x, int32_t y);
    // Scrolls the pane by as much as the point (content co-ordinates) lies
    // outside the part of the map in view, so that a dragged zone or band
    // follows the pointer out of the view.
    void keepInView(int32_t x, int32_t y);
    void releaseKeyboard();
    void cancelRootDrag();

    // --- Rubber band (content coordinates) ------------------------------------------------------
    // A band wider or taller than 4 pixels zooms in until it fills the
    // view and centres it; a smaller one (a click) zooms out one step.
    void rubberBandZoom(const QV::GP::Rect& band);
    RubberBandZoom* rubberBand() const noexcept { return band_; }

    // --- Drops -----------------------------------------------------------------------------------
    // Whether the map takes the drag at (x, y) in content coordinates; a
    // drop (not hoverOnly) maps the files or slices.
    bool dropOnMap(int32_t x, int32_t y, QV::UIA::DragDropData& drag, bool hoverOnly);

private:
    void addKeyLabels();

    MapEditorModule* owner_ = nullptr;
    ZoneMap* map_ = nullptr;
    RubberBandZoom* band_ = nullptr;
    std::array<QV::QGL::LabelControl*, kOctaves> labels_{};
    std::array<QV::QGL::LabelControl*, 2> highlights_{};
    // The black keys and white key edges laid over the octave labels.
    std::array<std::array<QV::QGL::LabelControl*, 12>, kOctaves> keyParts_{};
    bool built_ = false;
    int32_t hZoom_ = 1;
    int32_t vZoom_ = 0;
    int32_t playedKey_ = -1;
    int32_t dragX_ = -1;
    int32_t dragY_ = -1;
    int32_t dragRoot_ = -1;
    int32_t stripWidth_ = 0;
    QV::QGL::Control* captured_ = nullptr;
};

class ZoneMapSubFormCtrl : public QV::QGL::SubFormControl {
public:
    static const char* className() noexcept { return "ZoneMapSubFormCtrl"; }
    static QV::QGL::Control* create();

    ZoneMapForm* zoneMapForm() const noexcept { return dynamic_cast<ZoneMapForm*>(embeddedForm()); }
    bool isVerticallyZoomed() const;
    // The embedded form, made here when its class has no factory.
    std::unique_ptr<QV::QGL::Form> createForm() override;
    void setRect(const QV::GP::Rect& rect) override;
};
