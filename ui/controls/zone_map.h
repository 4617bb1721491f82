#pragma once
// ZoneMap ("ZoneMap"): the mapping editor's canvas. It shows the zones of
// one instrument as rectangles over 128 keys (left to right) and the
// velocities 1 to 127 (velocity 127 at the top), or, in the list view, one
// row per entry of the instrument's display list. On it the user selects
// zones by click and by band, moves and resizes their ranges and crossfades
// through handles, and drops sample files or slices as new zones; while
// notes sound it marks each at its key and velocity.
//
// The control keeps no copy of the mapping: every paint and event finds
// the instrument afresh through the two getters its owner installs, and
// every change goes through MappingEditOps, one mapping value per call. It
// keeps only the sounding-notes copy of the last poll, the drop preview and
// the state of the running drag or band (whose start values the zones hold
// themselves, in their drag snapshot).
//
// Geometry, relative to the control's top-left corner (right and bottom
// exclusive): key width W ÷ 128 (integer; 0 below 128 pixels, the grid then
// drawn 1 pixel apart), velocity scale (H − 1) ÷ 127, velocity v at
// y = (H − 1) − trunc(v × scale). List rows are row height + 2 apart.
//
// Listeners hear 100001 with a ZoneMapNotice: kind 1 after an event that
// changed the selection or the current zone, 2 after each pointer move of a
// drag, 3 after the release that ends a drag, 4 after dropped files were
// mapped, 5 after each pointer move of a band, 6 two timer ticks after a
// plain double click (x, y then minus the control's left and top).
//
// Threads: GUI thread.

#include "ui/toolkit/control.h"
#include "ui/toolkit/resource_ref.h"

#include "engine/model/program.h"

#include <cstdint>
#include <string_view>
#include <vector>

class BEngine;
class BPath;
class BZone;
class MappingEditOps;

// A drop preview rectangle in map units: keys inclusive, rows counted from
// the top (row = 127 − velocity).
struct ZoneMapDropRect {
    int32_t lowKey = 0;
    int32_t top = 0;
    int32_t highKey = 0;
    int32_t bottom = 127;
    bool operator==(const ZoneMapDropRect&) const = default;
};

// What a press on the current zone grabs.
enum ZoneMapHandle : int32_t {
    kZoneHandleNone = 0,
    kZoneHandleBody = 1,
    kZoneHandleLeft = 2,
    kZoneHandleRight = 3,
    kZoneHandleTop = 4,
    kZoneHandleBottom = 5,
    kZoneHandleLowKeyFade = 6,
    kZoneHandleHighKeyFade = 7,
    kZoneHandleHighVelocityFade = 8,
    kZoneHandleLowVelocityFade = 9,
};

// Where dropped samples go on the keys (the map editor's choice, not stored).
enum ZoneMapPlacementMode : int32_t {
    kPlaceChromatic = 0,
    kPlaceWhiteKeys = 1,
    kPlaceBlackKeys = 2,
    kPlaceWhiteKeyStarts = 3,
    kPlaceBlackKeyStarts = 4,
};

// The record of the zone map's 100001.
struct ZoneMapNotice {
    static constexpr int32_t kSelection = 1;
    static constexpr int32_t kDragging = 2;
    static constexpr int32_t kDragEnded = 3;
    static constexpr int32_t kFilesMapped = 4;
    static constexpr int32_t kBanding = 5;
    static constexpr int32_t kOpened = 6;

    int32_t code = 0;
    intptr_t data = 0;
    int32_t kind = 0;
    int32_t x = 0;
    int32_t y = 0;
};

class ZoneMap : public QV::QGL::Control {
public:
    using EngineGetter = BEngine* (*)(void* context);
    using InstrumentGetter = int32_t (*)(void* context);

    static constexpr int32_t kBackgroundPicture = 147;
    // The map editor's row height while the instrument shows its list view.
    static constexpr int32_t kListRowHeight = 11;
    static constexpr int32_t kKeys = 128;
    // The form timer that polls the sounding notes and counts the double
    // click down.
    static constexpr int32_t kTimerId = 0;
    static constexpr int32_t kTimerPeriodMs = 1;
    static constexpr int32_t kDoubleClickTicks = 2;

    static constexpr uint32_t kStrongGridColour = 0x38FFFFFFu;
    static constexpr uint32_t kGridColour = 0x20FFFFFFu;
    static constexpr uint32_t kGuideColour = 0xFFFFE980u;
    static constexpr uint32_t kBandFrameColour = 0xFFD0D0D0u;
    static constexpr uint32_t kBandFillColour = 0x80D0D0D0u;
    static constexpr uint32_t kNoteColour = 0xFFFF0000u;
    static constexpr uint32_t kDimmedFillColour = 0x30959595u;
    static constexpr uint32_t kDimmedBorderColour = 0x80959595u;
    // Border and fill by state.
    static constexpr uint32_t kLoadedBorder = 0xFF95D4DCu, kLoadedFill = 0x6695D4DCu;
    static constexpr uint32_t kUnloadedBorder = 0xFFDC95A4u, kUnloadedFill = 0x80DC95A4u;
    static constexpr uint32_t kSelectedBorder = 0xFFE6C005u, kSelectedFill = 0x80E6C005u;
    static constexpr uint32_t kCurrentBorder = 0xFFFFE980u;
    static constexpr uint32_t kSelectedUnloadedBorder = 0xFFE64004u, kSelectedUnloadedFill = 0x80E64004u;

    static QV::QGL::Control* create();

    ZoneMap() = default;
    ~ZoneMap() override;

    // --- What the owner sets ---------------------------------------------------------------
    void bind(void* context, EngineGetter engine, InstrumentGetter instrument) noexcept;
    // The font of the sample names (its colour the text colour).
    void setNameFont(int32_t id);
    int32_t nameFontId() const noexcept { return nameFont_.id(); }
    // The resolved font of the sample names; null before attach.
    const QV::QGL::Font* nameFont() const noexcept { return nameFont_.get(); }
    // 0 the key/velocity view, above 0 the list view's row height.
    void setRowHeight(int32_t pixels);
    int32_t rowHeight() const noexcept { return rowHeight_; }
    void setPlacementMode(int32_t mode) noexcept { placementMode_ = mode; }
    int32_t placementMode() const noexcept { return placementMode_; }
    // The operations the map edits through; null: the installed ones.
    void setEditOps(MappingEditOps* ops) noexcept { ops_ = ops; }

    // --- Geometry ---------------------------------------------------------------------------------
    int32_t keyWidth() const noexcept;
    float velocityScale() const noexcept;
    bool listView() const noexcept { return rowHeight_ > 0; }
    // The zone's rectangle relative to the control; empty when it has no row.
    QV::GP::Rect zoneRect(int32_t zone) const;
    // The zone under a point relative to the control, -1 for none.
    int32_t zoneAt(int32_t x, int32_t y) const;
    // What a press there grabs of the current zone (ZoneMapHandle).
    int32_t handleAt(int32_t x, int32_t y, bool ctrl) const;
    // -1 in the key/velocity view; the list's height in pixels otherwise.
    int32_t listHeight() const;

    // --- Dropping ----------------------------------------------------------------------------------
    // While `count` samples (or slices) hover at x (relative to the control;
    // −1: they left), `yFraction` of the map's height above its bottom;
    // with `velocityLayers` (the pointer below the map) as layers on one key.
    void layoutDropPreview(int32_t x, float yFraction, int32_t count, bool velocityLayers);
    // The name the mapping editor's drag handling uses; (-1, 0, 0, 0)
    // clears the preview and the key highlight.
    void showDropPreview(int32_t x, float yFraction, int32_t count, bool velocityLayers)
    {
        layoutDropPreview(x, yFraction, count, velocityLayers);
    }
    const std::vector<ZoneMapDropRect>& dropPreview() const noexcept { return preview_; }
    // Maps one file per preview rectangle into the group; nothing unless
    // the counts match. A file the engine refuses is skipped.
    void dropFiles(const std::vector<BPath>& paths, int32_t group);
    // The current zone's selected slices, one per preview rectangle.
    void dropSlices();

    // --- State ----------------------------------------------------------------------------------------
    bool dragging() const noexcept { return dragStartX_ >= 0; }
    bool banding() const noexcept { return bandAnchorX_ >= 0; }
    const QV::GP::Rect& bandRect() const noexcept { return band_; }
    // The sounding notes of the last poll.
    const BProgram::HeldNote* soundingNotes() const noexcept { return notes_; }
    // Copies the instrument's sounding-notes table; a change repaints.
    void pollPlayingNotes();

    // --- Toolkit -----------------------------------------------------------------------------------------
    void attach(QV::QGL::Form& form) override;
    void detach() override;
    bool handleEvent(int32_t code, intptr_t data) override;
    void draw(QV::UIA::Picture& picture) override;

private:
    // The engine and the instrument now; null program without one.
    BEngine* engine() const;
    int32_t address() const;
    BProgram* program() const;
    MappingEditOps* ops() const noexcept;
    bool zoneVisible(const BProgram& program, const BZone& zone) const noexcept;
    QV::GP::Rect keyVelocityRect(const BZone& zone) const noexcept;
    // A zone's rectangle on list row `row`.
    QV::GP::Rect listRowRect(const BZone& zone, int32_t row) const noexcept;

    // Painting (control-relative rectangles, drawn at the origin ox, oy).
    void drawGrid(QV::UIA::Picture& picture, const QV::GP::Rect& clip) const;
    void drawZones(QV::UIA::Picture& picture, const BProgram& program) const;
    void drawListRows(QV::UIA::Picture& picture, const BProgram& program) const;
    struct NameLayout;
    // `name` null: the name laid out in the zone alone.
    void drawZone(QV::UIA::Picture& picture, const QV::GP::Rect& r, const BZone& zone, bool current,
                  const NameLayout* name = nullptr) const;
    void drawDimmedRect(QV::UIA::Picture& picture, const QV::GP::Rect& r) const;
    void drawCrossfadeFill(QV::UIA::Picture& picture, const QV::GP::Rect& r, const BZone& zone, uint32_t fill,
                           uint32_t border) const;
    // Where a zone's name goes: down the zone a letter a line, or on one
    // line as many whole letters as fit. `box` holds the letters, inside
    // the zone's frame; empty when the zone shows no name.
    struct NameLayout {
        bool vertical = false;
        std::size_t length = 0; // bytes of the name on one line, letters down the zone
        QV::GP::Rect box;
    };
    // The letters stay left of `maxRight` and above `maxBottom`.
    NameLayout nameLayout(const QV::GP::Rect& r, std::string_view name, int32_t maxRight = INT32_MAX,
                          int32_t maxBottom = INT32_MAX) const;
    void drawSampleName(QV::UIA::Picture& picture, const QV::GP::Rect& r, std::string_view name,
                        const NameLayout& layout) const;
    void drawBorder(QV::UIA::Picture& picture, const QV::GP::Rect& r, uint32_t colour) const;
    void drawOverlays(QV::UIA::Picture& picture, const BProgram& program) const;

    // Editing (points relative to the control).
    void mouseDown(int32_t x, int32_t y, int32_t modifiers);
    void mouseUp();
    void mouseMove(int32_t x, int32_t y, int32_t modifiers);
    void startBand(int32_t x, int32_t y);
    void takeDragSnapshot(BProgram& program, int32_t handle);
    void dragZones(int32_t x, int32_t y);
    void updateBandSelection(int32_t x, int32_t y, bool shift);
    void cancelDrag();
    void notify(int32_t code, intptr_t data, int32_t kind, int32_t x, int32_t y);

    void* context_ = nullptr;
    EngineGetter engineGetter_ = nullptr;
    InstrumentGetter instrumentGetter_ = nullptr;
    MappingEditOps* ops_ = nullptr;
    QV::QGL::DETAIL::FontRef nameFont_;
    QV::QGL::DETAIL::PictureRef background_;
    bool pendingChange_ = false;
    bool dragEnded_ = false;
    int32_t doubleClickCountdown_ = 0;
    int32_t dragStartX_ = -1;
    int32_t dragStartY_ = -1;
    int32_t bandAnchorX_ = -1;
    int32_t bandAnchorY_ = -1;
    QV::GP::Rect band_{0, 0, 0, 0};
    int32_t bandCount_ = 0;
    bool moved_ = false;
    std::vector<ZoneMapDropRect> preview_;
    BProgram::HeldNote notes_[BProgram::kNoteTablePairs] = {};
    int32_t rowHeight_ = 0;
    int32_t placementMode_ = kPlaceChromatic;
};
