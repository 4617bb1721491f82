// The zone map's mouse editing, its events and notices, and the dropping
// of samples and slices as new zones.
#include "ui/controls/zone_map.h"

#include "ui/controls/control_cursor.h"
#include "ui/controls/mapping_edit_ops.h"

#include "engine/edit/undo_history.h"
#include "engine/paths/path.h"
#include "engine/settings/preferences.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/services/slot_setters.h"

#include "ui/window/key_codes.h"
#include "ui/window/window_events.h"

#include <algorithm>
#include <climits>

using QV::QGL::Rect;

namespace {

constexpr int32_t kArrow = 1;
constexpr int32_t kResizeNorthSouth = 4;
constexpr int32_t kResizeWestEast = 5;
constexpr int32_t kMove = 6;
constexpr int32_t kColumnDivider = 8;
constexpr int32_t kRowDivider = 9;
// The highest address mouseMove accepts before it asks the engine for the instrument; a value
// below 0 or above this counts as no instrument.
constexpr int32_t kMaxAddress = 8191;
constexpr int32_t kLastKey = 127;
constexpr int32_t kMappingChanged = 13;

// The drag snapshot's positions.
enum Snapshot : int32_t {
    // A position that holds -1 takes no part in the running drag, so the positions
    // takeDragSnapshot fills decide which values dragZones writes.
    kLowKey = 0,
    kHighKey,
    kLowVelocity,
    kHighVelocity,
    kRootKey,
    kLowKeyFade,
    kHighKeyFade,
    kLowVelocityFade,
    kHighVelocityFade,
};

bool isBlackKey(int32_t key) noexcept
{
    // The remainder is taken twice because % keeps the sign of its left operand: key -1 gives -1,
    // then 11, a white key, as for key 11.
    const int32_t pitch = ((key % 12) + 12) % 12;
    return pitch == 1 || pitch == 3 || pitch == 6 || pitch == 8 || pitch == 10;
}

// How far from `key` the next black key starts: 0 on one, 1 when the next
// key is one, else 2.
int32_t blackDistance(int32_t key) noexcept
{
    // Two is the farthest possible, since no more than two white keys lie side by side: 60 gives 1
    // (61 is black), 64 gives 2 (65 is white, 66 black).
    if (isBlackKey(key))
        return 0;
    return isBlackKey(key + 1) ? 1 : 2;
}

int32_t cursorOfHandle(int32_t handle) noexcept
{
    // Body and no handle both show the arrow while hovering; the move cursor appears only once
    // dragZones sees a drag of whole zones.
    switch (handle) {
    case kZoneHandleLeft:
    case kZoneHandleRight: return kResizeWestEast;
    case kZoneHandleTop:
    case kZoneHandleBottom: return kResizeNorthSouth;
    case kZoneHandleLowKeyFade:
    case kZoneHandleHighKeyFade: return kColumnDivider;
    case kZoneHandleHighVelocityFade:
    case kZoneHandleLowVelocityFade: return kRowDivider;
    default: return kArrow;
    }
}

Rect normalised(int32_t x0, int32_t y0, int32_t x1, int32_t y1) noexcept
{
    // A band can be pulled up or to the left of its anchor; ordering the corners keeps left <=
    // right and top <= bottom, which the overlap test relies on.
    return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

bool touches(const Rect& a, const Rect& b) noexcept { return !a.isEmpty() && !b.isEmpty() && a.overlaps(b); }

bool holds(const Rect& r, int32_t x, int32_t y) noexcept
{
    // Right and bottom are exclusive, so a pixel on the border of two adjoining rectangles belongs
    // to just one of them.
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

} // namespace

void ZoneMap::notify(int32_t code, intptr_t data, int32_t kind, int32_t x, int32_t y)
{
    // The record lives on the stack and travels as a pointer, so it is valid only during this
    // call; a listener that needs it later has to copy it.
    ZoneMapNotice notice{code, data, kind, x, y};
    notifyListeners(QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&notice));
}

// --- Events ------------------------------------------------------------------------------------------------

bool ZoneMap::handleEvent(int32_t code, intptr_t data)
{
    bool handled = false;
    if (code == QV::UIA::kMouseButtonEvent && data) {
        // The base class sees the event first. Its answer stands for the other buttons, while a
        // left button event is reported as handled whatever it returned.
        handled = Control::handleEvent(code, data);
        if (BEngine* e = engine())
            e->guiState.selectedSlot = -1;
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        const int32_t x = mouse.x - rect().left;
        const int32_t y = mouse.y - rect().top;
        if (mouse.button == QV::UIA::MouseButton::Left) {
            handled = true;
            // A double click also goes through the press path, so the zone under it is selected
            // before the double click is acted on below.
            if (mouse.action == QV::UIA::kMousePress || mouse.action == QV::UIA::kMouseDoubleClick)
                mouseDown(x, y, mouse.modifiers);
            if (mouse.action == QV::UIA::kMouseRelease) {
                mouseUp();
                // mouseUp sets the flag only when a drag was running, so the release of a band
                // sends no kDragEnded. Clearing it here makes the notice go out once per drag.
                if (dragEnded_) {
                    dragEnded_ = false;
                    notify(code, data, ZoneMapNotice::kDragEnded, x, y);
                }
            }
            const int32_t held = QV::UIA::KeyCode::ModShift | QV::UIA::KeyCode::ModCtrl;
            if (mouse.action == QV::UIA::kMouseDoubleClick && (mouse.modifiers & held) == 0) {
                // The press path above may just have begun a drag or a band. It is dropped here
                // without a kDragEnded, the selection stays, and the release that follows finds
                // nothing to end.
                cancelDrag();
                doubleClickCountdown_ = kDoubleClickTicks;
            }
        }
    } else if (code == QV::UIA::kMouseMoveEvent && data) {
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseEventData*>(data);
        const int32_t x = mouse.x - rect().left;
        const int32_t y = mouse.y - rect().top;
        mouseMove(x, y, mouse.modifiers);
        // Sent after mouseMove has updated the band and the selection, so a listener that reads
        // them back gets the state for this pointer position.
        if (banding())
            notify(code, data, ZoneMapNotice::kBanding, x, y);
        if (dragging())
            notify(code, data, ZoneMapNotice::kDragging, x, y);
        handled = true;
    } else if (code == QV::QGL::kTimerTickEvent) {
        // The countdown goes 2, 1, 0 and the notice leaves on the tick that reaches 0; at 0 the
        // first test stops it from counting on. The negated corner is what the listener gets as x
        // and y.
        if (doubleClickCountdown_ > 0 && --doubleClickCountdown_ == 0)
            notify(code, data, ZoneMapNotice::kOpened, -rect().left, -rect().top);
        pollPlayingNotes();
        handled = true;
    } else if (code == QV::QGL::kValueChangedEvent) {
        // Ends a running band or drag without a notice or an instrument refresh. Values the drag
        // has already written stay in the zones.
        cancelDrag();
        handled = true;
    } else if (code == QV::UIA::kCaptureLostEvent) {
        // A menu or a dialog took the mouse: a band or a drag ends as the
        // release would end it, the moved zones kept and reported.
        mouseUp();
        if (dragEnded_) {
            dragEnded_ = false;
            // No mouse record exists in this case, so data is 0 although the code is that of a
            // mouse button; listeners must check data before they read through it.
            notify(QV::UIA::kMouseButtonEvent, 0, ZoneMapNotice::kDragEnded, 0, 0);
        }
    } else {
        handled = Control::handleEvent(code, data);
    }
    // Selection changes are gathered during the event and reported once at its end, after any band
    // or drag notice. The flag is cleared before notifying, so an event handled from within a
    // listener does not report the same change again.
    if (pendingChange_) {
        pendingChange_ = false;
        notify(code, data, ZoneMapNotice::kSelection, 0, 0);
    }
    return handled;
}

void ZoneMap::startBand(int32_t x, int32_t y)
{
    captureMouse();
    // The anchor doubles as the state: banding() is true as long as its x is 0 or more, and -1
    // ends the band.
    bandAnchorX_ = x;
    bandAnchorY_ = y;
    band_ = {-1, -1, -1, -1};
    // Zero matches an empty band, so the first move that leaves any zone selected differs from it
    // and raises a selection notice.
    bandCount_ = 0;
}

void ZoneMap::mouseDown(int32_t x, int32_t y, int32_t modifiers)
{
    BEngine* e = engine();
    BProgram* p = program();
    MappingEditOps* edit = ops();
    if (!e || !p || !edit)
        return;
    const int32_t a = address();
    const bool ctrl = (modifiers & QV::UIA::KeyCode::ModCtrl) != 0;
    const bool shift = (modifiers & QV::UIA::KeyCode::ModShift) != 0;
    const bool locked = p->storedEditor.mapLocked;
    const int32_t zone = zoneAt(x, y);
    // A locked map offers no handles, but zoneAt still finds zones, so they can be selected and
    // banded while their ranges stay put.
    int32_t handle = locked ? kZoneHandleNone : handleAt(x, y, ctrl);

    // Both must miss: a press can grab a handle of the current zone at a point where zoneAt finds
    // no zone, and that must not clear the selection.
    if (zone < 0 && handle == kZoneHandleNone) {
        edit->deselectAllZones(*e, a);
        startBand(x, y);
        pendingChange_ = true;
        return;
    }
    if (shift) {
        // A Shift band adds to the selection.
        if (zone >= 0) {
            edit->toggleZoneSelection(*e, a, zone);
            // Read after the toggle: the zone becomes the current one only if the click switched
            // it on, not if it switched it off.
            if (const BZone* hit = p->zone(zone); hit && hit->editorState.selected)
                p->editor.masterZoneIdx = zone;
        }
        startBand(x, y);
        invalidate();
        pendingChange_ = true;
        return;
    }
    if (ctrl && handle == kZoneHandleBody && !listView()) {
        // Cycles through the zones stacked under the point.
        const auto stacked = [&](int32_t z) {
            const BZone* candidate = p->zone(z);
            return candidate && zoneVisible(*p, *candidate) && holds(keyVelocityRect(*candidate), x, y);
        };
        int32_t first = -1;
        // The cycle starts from the selected zone with the lowest index under the point. If none
        // there is selected, the press goes on as an ordinary one.
        for (int32_t z = 0; z < p->zoneCount() && first < 0; ++z)
            if (stacked(z) && p->zone(z)->editorState.selected)
                first = z;
        if (first >= 0) {
            int32_t next = first;
            // Searches upwards and wraps round: with 5 zones and first = 3 it tries 4, 0, 1, 2. If
            // no other zone lies under the point, next stays first and the same zone ends up
            // selected again.
            for (int32_t step = 1; step < p->zoneCount(); ++step) {
                const int32_t z = (first + step) % p->zoneCount();
                if (stacked(z)) {
                    next = z;
                    break;
                }
            }
            edit->toggleZoneSelection(*e, a, first);
            edit->selectOnlyZone(*e, a, next);
            invalidate();
            pendingChange_ = true;
            // Returns before the mouse is captured, so a press that cycles does not start a drag.
            return;
        }
    }
    // Reached with a zone under the point that offers no handle, as when the map is locked; the
    // press then counts as one on the zone's body.
    if (handle == kZoneHandleNone)
        handle = kZoneHandleBody;
    // A zone that is already selected keeps the rest of the selection, so that several zones can
    // be dragged together. Pressing an edge or fade handle leaves the selection as it is.
    if (const BZone* hit = p->zone(zone); hit && !hit->editorState.selected && handle == kZoneHandleBody)
        edit->selectOnlyZone(*e, a, zone);
    if (!locked) {
        captureMouse();
        dragStartX_ = x;
        dragStartY_ = y;
        // Must follow the selection change above, because the snapshot covers the zones selected
        // at this moment; the program is looked up again since that edit ran after p was read.
        if (BProgram* again = program())
            takeDragSnapshot(*again, handle);
    }
    invalidate();
    pendingChange_ = true;
}

void ZoneMap::takeDragSnapshot(BProgram& p, int32_t handle)
{
    moved_ = false;
    for (int32_t z = 0; z < p.zoneCount(); ++z) {
        BZone* zone = p.zone(z);
        if (!zone || !zone->editorState.selected)
            continue;
        int16_t* snapshot = zone->editorState.mapDragSnapshot;
        // Wipes what an earlier drag left behind; a stale value of 0 or more would be written to
        // the zone along with the new ones.
        std::fill(snapshot, snapshot + BZoneEditorState::kMapDragValues, int16_t(-1));
        switch (handle) {
        // The fades are left out, so moving a zone does not alter their values.
        case kZoneHandleBody:
            snapshot[kLowKey] = zone->lowKey;
            snapshot[kHighKey] = zone->highKey;
            snapshot[kLowVelocity] = zone->lowVelocity;
            snapshot[kHighVelocity] = zone->highVelocity;
            snapshot[kRootKey] = zone->rootKey;
            break;
        // An edge or fade handle fills a single position in each selected zone, so one drag shifts
        // that same bound or fade in all of them by the same amount.
        case kZoneHandleLeft: snapshot[kLowKey] = zone->lowKey; break;
        case kZoneHandleRight: snapshot[kHighKey] = zone->highKey; break;
        case kZoneHandleTop: snapshot[kHighVelocity] = zone->highVelocity; break;
        case kZoneHandleBottom: snapshot[kLowVelocity] = zone->lowVelocity; break;
        case kZoneHandleLowKeyFade: snapshot[kLowKeyFade] = zone->fadeLowKey; break;
        case kZoneHandleHighKeyFade: snapshot[kHighKeyFade] = zone->fadeHighKey; break;
        case kZoneHandleHighVelocityFade: snapshot[kHighVelocityFade] = zone->fadeHighVelo; break;
        case kZoneHandleLowVelocityFade: snapshot[kLowVelocityFade] = zone->fadeLowVelo; break;
        default: break;
        }
    }
}

void ZoneMap::mouseMove(int32_t x, int32_t y, int32_t modifiers)
{
    BEngine* e = engine();
    const int32_t a = address();
    if (!e || a < 0 || a > kMaxAddress || !e->hasInstrument(a))
        return;
    if (banding()) {
        band_ = normalised(bandAnchorX_, bandAnchorY_, x, y);
        // Up to 4 pixels in both directions the band changes no selection, so a slightly shaky
        // click leaves what mouseDown selected.
        if (band_.width() > 4 || band_.height() > 4)
            updateBandSelection(x, y, (modifiers & QV::UIA::KeyCode::ModShift) != 0);
        invalidate();
    } else if (dragging()) {
        dragZones(x, y);
        invalidate();
    } else if (const BProgram* p = program(); p && !p->storedEditor.mapLocked) {
        showControlCursor(*this, cursorOfHandle(handleAt(x, y, (modifiers & QV::UIA::KeyCode::ModCtrl) != 0)));
    }
}

void ZoneMap::dragZones(int32_t x, int32_t y)
{
    BEngine* e = engine();
    BProgram* p = program();
    MappingEditOps* edit = ops();
    if (!e || !p || !edit)
        return;
    const int32_t a = address();
    const int32_t kw = keyWidth();
    // Measured from the press and not from the last move, so rounding does not add up. The
    // division truncates towards zero: at key width 6, 11 pixels right is 1 key and 5 pixels left
    // is 0.
    int32_t dk = kw > 0 ? (x - dragStartX_) / kw : 0;
    int32_t dv = 0;
    // The list has no velocity axis, so dv stays 0 there. Otherwise pixels become velocity steps,
    // up being positive: at height 255, 10 pixels up gives 127 / 254 × 10 = 5.
    if (!listView() && height() > 1)
        dv = int32_t(127.0 / double(height() - 1) * double(dragStartY_ - y));

    // These start values also mean that no selected zone drags this bound, and the limits below
    // are then skipped.
    int32_t minLow = INT32_MAX, maxHigh = INT32_MIN, minLowVelocity = INT32_MAX, maxHighVelocity = INT32_MIN;
    // whole stays true when nothing is selected, so it counts only together with any. Both are
    // true just for a body drag, where all four bounds of each selected zone were recorded.
    bool whole = true, any = false;
    for (int32_t z = 0; z < p->zoneCount(); ++z) {
        const BZone* zone = p->zone(z);
        if (!zone || !zone->editorState.selected)
            continue;
        const int16_t* s = zone->editorState.mapDragSnapshot;
        const bool all = s[kLowKey] >= 0 && s[kHighKey] >= 0 && s[kLowVelocity] >= 0 && s[kHighVelocity] >= 0;
        whole = whole && all;
        if (s[kLowKey] >= 0)
            minLow = std::min(minLow, dk + s[kLowKey]);
        if (s[kHighKey] >= 0)
            maxHigh = std::max(maxHigh, dk + s[kHighKey]);
        if (s[kLowVelocity] >= 0)
            minLowVelocity = std::min(minLowVelocity, dv + s[kLowVelocity]);
        if (s[kHighVelocity] >= 0)
            maxHighVelocity = std::max(maxHighVelocity, dv + s[kHighVelocity]);
        any = any || s[kLowKey] >= 0 || s[kHighKey] >= 0 || s[kLowVelocity] >= 0 || s[kHighVelocity] >= 0;
    }
    if (whole && any)
        showControlCursor(*this, kMove);
    // The zone nearest an end stops there, and the others with it.
    const int32_t lowKeyExtreme = minLow, highKeyExtreme = maxHigh;
    const int32_t lowVelocityExtreme = minLowVelocity, highVelocityExtreme = maxHighVelocity;
    // With a lowest snapshot key of 4 and dk = -10 the extreme is -6, so dk becomes -4 and that
    // zone stops at key 0. All zones use the shortened dk, which keeps their distances.
    if (lowKeyExtreme != INT32_MAX && lowKeyExtreme < 0)
        dk += -lowKeyExtreme;
    // Velocity stops at 1 and not at 0, unlike the keys.
    if (lowVelocityExtreme != INT32_MAX && lowVelocityExtreme < 1)
        dv += 1 - lowVelocityExtreme;
    if (highKeyExtreme != INT32_MIN && highKeyExtreme > kLastKey)
        dk -= highKeyExtreme - kLastKey;
    if (highVelocityExtreme != INT32_MIN && highVelocityExtreme > 127)
        dv -= highVelocityExtreme - 127;

    // The root follows only a body drag; resizing an edge leaves it where it is, even with the
    // preference on.
    const bool moveRoot = gPreferences.autoMoveRootKey && whole && any;
    for (int32_t z = 0; z < p->zoneCount(); ++z) {
        const BZone* zone = p->zone(z);
        if (!zone || !zone->editorState.selected)
            continue;
        // Copied: the writes change the zone.
        int16_t s[BZoneEditorState::kMapDragValues];
        std::copy_n(zone->editorState.mapDragSnapshot, BZoneEditorState::kMapDragValues, s);
        const auto write = [&](int32_t kind, int32_t snapshot, int32_t value, int32_t offset) {
            if (snapshot < 0)
                return;
            // An offset of 0 is written too: it restores the starting value when the pointer comes
            // back to where the drag began.
            edit->setZoneMapValue(*e, a, z, kind, value);
            // Stays true once any offset was not 0, even if the pointer returns, and tells mouseUp
            // to report the instrument as changed.
            moved_ = moved_ || offset != 0;
        };
        // The engine holds each bound against the other one as it is now: a
        // range moving up (or right) moves its upper bound first, so that a
        // jump longer than the range does not squeeze it.
        const auto writePair = [&](int32_t lowKind, int32_t lowIndex, int32_t highKind, int32_t highIndex,
                                   int32_t offset) {
            // For keys 10 to 20 moved by 30, the upper bound goes to 50 first; writing 40 as the
            // low key first would meet the old upper bound of 20.
            if (offset > 0) {
                write(highKind, s[highIndex], offset + s[highIndex], offset);
                write(lowKind, s[lowIndex], offset + s[lowIndex], offset);
            } else {
                write(lowKind, s[lowIndex], offset + s[lowIndex], offset);
                write(highKind, s[highIndex], offset + s[highIndex], offset);
            }
        };
        writePair(kMapLowKey, kLowKey, kMapHighKey, kHighKey, dk);
        writePair(kMapLowVelocity, kLowVelocity, kMapHighVelocity, kHighVelocity, dv);
        write(kMapLowKeyFade, s[kLowKeyFade], dk + s[kLowKeyFade], dk);
        // The high fades count inward from the upper end, so the sign turns: with dk = 3 a high
        // key fade of 12 becomes 9, while a low key fade of 12 becomes 15.
        write(kMapHighKeyFade, s[kHighKeyFade], s[kHighKeyFade] - dk, dk);
        write(kMapLowVelocityFade, s[kLowVelocityFade], dv + s[kLowVelocityFade], dv);
        write(kMapHighVelocityFade, s[kHighVelocityFade], s[kHighVelocityFade] - dv, dv);
        if (moveRoot)
            write(kMapRootKey, s[kRootKey], dk + s[kRootKey], dk);
    }
}

void ZoneMap::updateBandSelection(int32_t x, int32_t y, bool shift)
{
    BProgram* p = program();
    if (!p)
        return;
    int32_t count = 0;
    if (!listView()) {
        for (int32_t z = 0; z < p->zoneCount(); ++z) {
            BZone* zone = p->zone(z);
            if (!zone || !zoneVisible(*p, *zone))
                continue;
            const Rect r = keyVelocityRect(*zone);
            bool& selected = zone->editorState.selected;
            // Without Shift the selection follows the band and drops a zone the band leaves. With
            // Shift a zone stays selected once it was, including one the band has touched and left
            // again.
            selected = touches(r, band_) || (selected && shift);
            if (!selected)
                continue;
            ++count;
            // The selected zone under the pointer becomes the current one; where several overlap,
            // the highest index wins because it is visited last.
            if (holds(r, x, y)) {
                p->editor.masterZoneIdx = z;
                pendingChange_ = true;
            }
        }
    } else {
        forEachListRow(*p, [&](int32_t entry, int32_t row) {
            BZone* zone = isGroupEntry(entry) ? nullptr : p->zone(entry);
            if (!zone)
                return true;
            zone->editorState.selected = touches(listRowRect(*zone, row), band_);
            if (zone->editorState.selected) {
                // Here the pointer position plays no part: the last touched row visited becomes
                // the current zone.
                p->editor.masterZoneIdx = entry;
                ++count;
            }
            return true;
        });
    }
    // A band that leaves nothing selected must not keep an older zone as the current one.
    if (count == 0)
        p->editor.masterZoneIdx = -1;
    if (count != bandCount_) {
        bandCount_ = count;
        pendingChange_ = true;
    }
}

void ZoneMap::mouseUp()
{
    // Also reached through the lost capture event and by releases with nothing running, in which
    // case it goes no further than this and the two checks below.
    releaseMouse();
    if (banding()) {
        bandAnchorX_ = bandAnchorY_ = -1;
        invalidate();
    }
    if (!dragging())
        return;
    dragEnded_ = true;
    // Cleared before the calls below, so whatever they trigger finds the drag already over;
    // dragEnded_ carries the fact on to handleEvent.
    dragStartX_ = dragStartY_ = -1;
    BEngine* e = engine();
    MappingEditOps* edit = ops();
    if (e && edit) {
        edit->refreshInstrument(*e, address());
        // A press and release without movement refreshes the instrument but does not report its
        // mapping as changed.
        if (moved_)
            edit->instrumentChanged(*e, address(), kMappingChanged, 0, 0);
    }
    invalidate();
    showControlCursor(*this, kArrow);
}

void ZoneMap::cancelDrag()
{
    releaseMouse();
    bandAnchorX_ = bandAnchorY_ = -1;
    // Unlike mouseUp it does not set dragEnded_, so no kDragEnded follows.
    dragStartX_ = dragStartY_ = -1;
    invalidate();
    showControlCursor(*this, kArrow);
}

// --- Dropping ------------------------------------------------------------------------------------------

void ZoneMap::layoutDropPreview(int32_t x, float yFraction, int32_t count, bool velocityLayers)
{
    invalidate();
    preview_.clear();
    if (x < 0 || count <= 0)
        return;
    const int32_t kw = keyWidth();
    int32_t k = kw > 0 ? x / kw : 0;
    if (velocityLayers) {
        // For 3 samples the step is 42.33 and the rows are 0 to 42, 43 to 85 and 86 to 127. Each
        // top is the row after the previous bottom, so rounding leaves neither gaps nor overlaps.
        const double step = 127.0 / double(count);
        int32_t bottom = -1;
        for (int32_t i = 0; i < count; ++i) {
            const int32_t top = bottom + 1;
            bottom = int32_t(double(i + 1) * step + 0.5);
            // Rows run downwards from the loudest, so inserting at the front gives the first
            // sample the lowest velocities and the last one the highest.
            preview_.insert(preview_.begin(), ZoneMapDropRect{k, top, k, bottom});
        }
        return;
    }
    // The height of the pointer picks the width in keys: 0 at the bottom edge (no preview), 7 at
    // half height, 13 at the top. The list view has no such axis and uses 1.
    int32_t w = listView() ? 1 : int32_t(yFraction * 13.0f + 0.5f);
    if (w < 1)
        return;
    int32_t step = 0;
    // At the top in chromatic mode each sample gets the whole keyboard; step stays 0, so all the
    // rectangles lie on each other.
    if (w == 13 && placementMode_ == kPlaceChromatic) {
        k = 0;
        w = kKeys;
    } else {
        // In the other modes the top position means the same as 12 keys.
        if (w == 13)
            w = 12;
        // The one-key modes set k to the key they used, so a step of 1 is enough to look for the
        // next; the others move on by a full width.
        step = placementMode_ == kPlaceWhiteKeys || placementMode_ == kPlaceBlackKeys ? 1 : w;
    }
    for (int32_t i = 0; i < count; ++i) {
        int32_t low = k, high = k + w - 1;
        switch (placementMode_) {
        case kPlaceWhiteKeys:
            // From key 60 this gives 60, 62, 64, 65: a black key is passed over to the white one
            // above it.
            low = high = isBlackKey(k) ? k + 1 : k;
            k = low;
            break;
        case kPlaceBlackKeys:
            // From key 60 this gives 61, 63, 66.
            low = high = k + blackDistance(k);
            k = low;
            break;
        case kPlaceWhiteKeyStarts: {
            const bool black = isBlackKey(k);
            low = black ? k + 1 : k;
            high = black ? k + w : k + w - 1;
            // If the next start, low + w, falls on a black key, the next zone begins one key
            // higher, and this one is extended to fill that key. With w = 2 from 64, the range 64
            // to 65 grows to 66 and the next zone starts at 67.
            if (!isBlackKey(high) && isBlackKey(high + 1))
                high = low + w;
            k = low;
            break;
        }
        case kPlaceBlackKeyStarts:
            low = k + blackDistance(k);
            // Ends just below the next black start: with w = 3 and low = 61, the next search
            // begins at 64 and finds 66, so this zone runs to 65.
            high = low + w + blackDistance(low + w) - 1;
            k = low;
            break;
        default: break;
        }
        preview_.push_back({low, 0, high, 127});
        k += step;
    }
}

void ZoneMap::dropFiles(const std::vector<BPath>& paths, int32_t group)
{
    BEngine* e = engine();
    MappingEditOps* edit = ops();
    const int32_t a = address();
    // Files and preview rectangles are paired by index below, so a preview laid out for another
    // number of files maps nothing.
    if (!e || !edit || a < 0 || paths.size() != preview_.size() || paths.empty())
        return;
    // A new instrument starts without a group: the samples dropped on its
    // empty map get one, as an instrument built from samples does, instead
    // of being refused one by one. It holds zones, so it is not named as a
    // group added empty is.
    if (const BProgram* p = program(); p && p->groupCount() == 0) {
        group = edit->addGroup(*e, a, -1);
        if (group < 0)
            return;
        edit->setGroupName(*e, a, group, BGroup::kDefaultName);
    }
    // Leaves just the zones of this drop selected at the end.
    edit->deselectAllZones(*e, a);
    // One lock for the whole drop: each add locks again, which with the
    // audio running waits for the device to fade its voices out, a pause
    // the user would otherwise sit through (and hear) once per file.
    edit->lockEngine(*e);
    // Marks the first file that was actually mapped, which need not be index 0, as refused files
    // are skipped together with their rectangles.
    bool first = true;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const ZoneMapDropRect& r = preview_[i];
        const int32_t zone = edit->isSlicedLoopFile(paths[i]) ? edit->addSlicedLoopZone(*e, a, paths[i])
                                                              : edit->addSampleZone(*e, a, paths[i], group);
        if (zone < 0)
            continue;
        edit->setZoneMapValue(*e, a, zone, kMapHighKey, r.highKey);
        edit->setZoneMapValue(*e, a, zone, kMapLowKey, r.lowKey);
        // Turns rows back into velocities, the top row giving the upper bound: rows 43 to 85
        // become velocities 42 to 84.
        edit->setZoneMapValue(*e, a, zone, kMapHighVelocity, 127 - r.top);
        edit->setZoneMapValue(*e, a, zone, kMapLowVelocity, 127 - r.bottom);
        const bool allKeys = r.lowKey <= 0 && r.highKey >= kLastKey;
        // A zone over the whole keyboard takes key 60 as its root; any other has its root on its
        // lowest key.
        edit->setZoneMapValue(*e, a, zone, kMapRootKey, allKeys ? 60 : r.lowKey);
        if (first)
            edit->selectOnlyZone(*e, a, zone);
        else
            edit->toggleZoneSelection(*e, a, zone);
        first = false;
    }
    // Pairs with lockEngine above, so the loop must not be left by a return. The notice and the
    // refresh come after it, when the drop no longer holds its lock.
    edit->releaseEngine(*e);
    notify(0, 0, ZoneMapNotice::kFilesMapped, 0, 0);
    invalidate();
    edit->refreshInstrument(*e, a);
    edit->instrumentChanged(*e, a, kMappingChanged, 0, 0);
}

void ZoneMap::dropSlices()
{
    BEngine* e = engine();
    MappingEditOps* edit = ops();
    const BProgram* p = program();
    // The slices come from the current zone, so without one there is nothing to map.
    if (!e || !edit || !p || !p->zone(p->editor.masterZoneIdx))
        return;
    std::vector<SliceRectangle> rectangles;
    rectangles.reserve(preview_.size());
    // Top and bottom are handed on as rows, not turned into velocities as dropFiles does, in the
    // order of the preview.
    for (const ZoneMapDropRect& r : preview_)
        rectangles.push_back({r.lowKey, r.top, r.highKey, r.bottom});
    // The new group and its zones are an edit like the files' drop: the
    // instrument is to be saved and the step can be undone.
    if (edit->mapSlicesToZones(*e, address(), p->editor.masterZoneIdx, float(gPreferences.defMapFadeTime) / 1000.0f,
                               rectangles) == 0)
        edit->instrumentChanged(*e, address(), UndoStepKind::kGroupsAdded, 0, 0);
}
