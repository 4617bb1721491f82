#pragma once
// ZoneList ("ZoneList"): the caption column beside the zone map's list
// view. One row per entry of the instrument's display list, in the map's
// order and pitch (row height + 2): a group row with its expand/collapse
// picture and name, and, while the group is expanded, one row per zone with
// its sample's file name, light while the zone is selected. Clicks on a
// group row's marker (its first 10 pixels) expand or collapse the group
// (with Shift every group); clicks on a zone row select it alone, toggle it
// (Ctrl) or select the range up to the current zone (Shift). A click that
// changed something goes to the listeners as 100001 with a ZoneListNotice.
//
// Like the zone map it keeps no copy of the instrument: its owner installs
// a context and two getters, and every paint and click looks the
// instrument up afresh. Row height 0 draws nothing and takes no clicks.
//
// Threads: GUI thread.

#include "ui/toolkit/control.h"
#include "ui/toolkit/resource_ref.h"

#include <cstdint>

class BEngine;
class BProgram;
class MappingEditOps;

// The record of the zone list's 100001: the click's event.
struct ZoneListNotice {
    int32_t code = 0;
    intptr_t data = 0;
};

class ZoneList : public QV::QGL::Control {
public:
    using EngineGetter = BEngine* (*)(void* context);
    using InstrumentGetter = int32_t (*)(void* context);

    static constexpr uint32_t kGroupRowColour = 0xFF252525u;
    static constexpr uint32_t kSelectedRowColour = 0xFF95D4DCu;
    static constexpr uint32_t kZoneRowColour = 0xFF254247u;
    // The marker of a group row takes clicks up to this many pixels in.
    static constexpr int32_t kMarkerWidth = 10;

    static QV::QGL::Control* create();

    ZoneList() = default;
    ~ZoneList() override;

    void bind(void* context, EngineGetter engine, InstrumentGetter instrument) noexcept;
    void setFonts(int32_t normal, int32_t selected);
    void setPictures(int32_t collapsed, int32_t expanded);
    int32_t normalFontId() const noexcept { return normalFont_.id(); }
    int32_t selectedFontId() const noexcept { return selectedFont_.id(); }
    int32_t collapsedPictureId() const noexcept { return collapsed_.id(); }
    int32_t expandedPictureId() const noexcept { return expanded_.id(); }
    void setRowHeight(int32_t pixels);
    int32_t rowHeight() const noexcept { return rowHeight_; }
    // The first row's place below the control's top (the scroll position).
    void setRowOffset(int32_t pixels);
    int32_t rowOffset() const noexcept { return rowOffset_; }
    void setEditOps(MappingEditOps* ops) noexcept { ops_ = ops; }

    void attach(QV::QGL::Form& form) override;
    void detach() override;
    bool handleEvent(int32_t code, intptr_t data) override;
    void draw(QV::UIA::Picture& picture) override;

private:
    BProgram* program() const;
    // A click at a point of the control with the row offset taken out:
    // whether it changed something.
    bool click(int32_t x, int32_t y, int32_t modifiers);

    void* context_ = nullptr;
    EngineGetter engineGetter_ = nullptr;
    InstrumentGetter instrumentGetter_ = nullptr;
    MappingEditOps* ops_ = nullptr;
    QV::QGL::DETAIL::FontRef normalFont_;
    QV::QGL::DETAIL::FontRef selectedFont_;
    QV::QGL::DETAIL::PictureRef collapsed_;
    QV::QGL::DETAIL::PictureRef expanded_;
    int32_t rowHeight_ = 0;
    int32_t rowOffset_ = 0;
};
