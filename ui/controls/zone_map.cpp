// The zone map's geometry and painting; its editing and dropping are in
// zone_map_editing.cpp.
#include "ui/controls/zone_map.h"

#include "ui/controls/graph_drawing.h"
#include "ui/controls/mapping_edit_ops.h"

#include "engine/settings/preferences.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"

#include "ui/toolkit/font.h"
#include "ui/toolkit/form.h"
#include "ui/window/picture.h"
#include "ui/window/picture_combiner.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

using QV::QGL::Rect;

namespace {

// Step handed to each drawDottedLine call in the crossfade bands and the guides, so all of them
// share one dot spacing.
constexpr int32_t kDotStep = 3;
// Velocity distance between the horizontal grid lines. drawGrid draws a line at 16, 32 and so on
// up to 112, with the multiples of 32 in the strong colour.
constexpr int32_t kGridVelocityStep = 16;

// The bytes of the UTF-8 character that starts with `lead` (1 for a byte
// that starts none, so that damaged text still advances).
int32_t utf8Length(uint8_t lead) noexcept
{
    // The tests run from the longest form down. Bytes from 0xF8 up miss this one, enter the next
    // and come out as 1; continuation bytes (0x80 to 0xBF) fall through to the last return.
    if (lead >= 0xF0u && lead < 0xF8u)
        return 4;
    if (lead >= 0xE0u)
        return lead < 0xF0u ? 3 : 1;
    if (lead >= 0xC0u)
        return 2;
    return 1;
}

// Walks the characters of a UTF-8 text.
template <class Visit>
void forEachCharacter(std::string_view text, Visit visit)
{
    for (std::size_t at = 0; at < text.size();) {
        // A sequence cut off by the end of the text is shortened to the bytes that are left. The
        // length is at least 1, so the loop ends on damaged text too.
        const std::size_t length = std::min<std::size_t>(utf8Length(uint8_t(text[at])), text.size() - at);
        // The visitor returns false to stop the walk early; nameLayout uses this at the first
        // letter that no longer fits.
        if (!visit(text.substr(at, length)))
            return;
        at += length;
    }
}


} // namespace

// Returns null when the allocation fails instead of throwing, so the caller has to test the
// result.
QV::QGL::Control* ZoneMap::create() { return new (std::nothrow) ZoneMap; }

ZoneMap::~ZoneMap() = default;

// The context is stored as it is and handed back to both getters on each lookup, so it must stay
// valid for as long as the map is bound to it.
void ZoneMap::bind(void* context, EngineGetter engine, InstrumentGetter instrument) noexcept
{
    context_ = context;
    engineGetter_ = engine;
    instrumentGetter_ = instrument;
}

// Repaints only when setControlFont reports true.
void ZoneMap::setNameFont(int32_t id)
{
    if (setControlFont(*this, nameFont_, id))
        invalidate();
}

void ZoneMap::setRowHeight(int32_t pixels)
{
    // Negative heights count as 0, and at 0 zoneAt finds no zone in the list view. An unchanged
    // height returns before the repaint.
    pixels = std::max(pixels, 0);
    if (pixels == rowHeight_)
        return;
    rowHeight_ = pixels;
    invalidate();
}

// Asks the getter on each call and keeps no pointer, so an engine exchanged by the owner is picked
// up at the next paint or click. Null before bind.
BEngine* ZoneMap::engine() const { return engineGetter_ ? engineGetter_(context_) : nullptr; }

// Without a getter the answer is -1, which program() and pollPlayingNotes treat as no instrument.
int32_t ZoneMap::address() const { return instrumentGetter_ ? instrumentGetter_(context_) : -1; }

// Null when there is no engine, when the address is negative or when the rack returns null.
// Callers test for it before they touch zones or groups.
BProgram* ZoneMap::program() const
{
    BEngine* e = engine();
    const int32_t a = address();
    return e && a >= 0 ? e->rack().program(a) : nullptr;
}

MappingEditOps* ZoneMap::ops() const noexcept { return mappingEditOpsOr(ops_); }

bool ZoneMap::zoneVisible(const BProgram& program, const BZone& zone) const noexcept
{
    return BEngine::isZoneVisibleInMap(program, zone);
}

// --- Geometry ------------------------------------------------------------------------------------

int32_t ZoneMap::keyWidth() const noexcept { return std::max(width(), 0) / kKeys; }

// Pixels per velocity step: the factor is 1/127, so 127 steps fill height - 1 pixels. A map 128
// pixels high gets 1 pixel per step, one 255 high gets 2.
float ZoneMap::velocityScale() const noexcept { return float(height() - 1) * 0.007874016f; }

// Velocity grows upward, so the high velocity gives the top. The right and bottom edges are one
// step past the zone: at height 128 and key width 6, keys 60 to 71 with velocities 64 to 127 give
// {360, 0, 432, 64}. A zone below it that ends at velocity 63 has its top at 64, so neighbours
// share an edge.
Rect ZoneMap::keyVelocityRect(const BZone& zone) const noexcept
{
    const int32_t kw = keyWidth();
    const float scale = velocityScale();
    const int32_t bottomRow = height() - 1;
    return {kw * zone.lowKey, bottomRow - int32_t(float(zone.highVelocity) * scale), kw * (zone.highKey + 1),
            bottomRow - int32_t(float(zone.lowVelocity - 1) * scale)};
}

// Gives an empty rectangle for an index without a zone and, in the list view, for a zone the row
// walk doesn't reach. drawOverlays relies on that to leave out the guides.
Rect ZoneMap::zoneRect(int32_t zoneIndex) const
{
    const BProgram* p = program();
    const BZone* zone = p ? p->zone(zoneIndex) : nullptr;
    if (!zone)
        return {};
    if (!listView())
        return keyVelocityRect(*zone);
    Rect found{};
    // Returning true goes on to the next row; false ends the walk once the zone is found.
    forEachListRow(*p, [&](int32_t entry, int32_t row) {
        if (entry != zoneIndex)
            return true;
        found = listRowRect(*zone, row);
        return false;
    });
    return found;
}

// Rows are rowHeight_ + 2 apart, which leaves a gap of 2 pixels. With height 14, row 3 covers y 48
// to 61, and 62 and 63 belong to no row. drawListRows works out the same places itself, so both
// must change together.
Rect ZoneMap::listRowRect(const BZone& zone, int32_t row) const noexcept
{
    const int32_t kw = keyWidth();
    const int32_t top = row * (rowHeight_ + 2);
    return {kw * zone.lowKey, top, kw * (zone.highKey + 1), top + rowHeight_};
}

// Index of the zone under a point of the control, or -1. In the list view the row decides; in the
// key and velocity view, where zones may overlap, a selected zone wins over the others and
// otherwise the lowest index does.
int32_t ZoneMap::zoneAt(int32_t x, int32_t y) const
{
    const BProgram* p = program();
    if (!p)
        return -1;
    // The right and bottom edges are left out, so a point on the edge shared by two neighbouring
    // zones belongs to just one of them.
    const auto holds = [x, y](const Rect& r) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; };
    if (listView()) {
        if (rowHeight_ <= 0 || y < 0)
            return -1;
        // The division also assigns the gap to the row above it, and the later rectangle test
        // rejects it: with height 14, y 47 gives row 2, which ends at 46, so the result is -1.
        const int32_t wanted = y / (rowHeight_ + 2);
        int32_t hit = -1;
        forEachListRow(*p, [&](int32_t entry, int32_t row) {
            // Goes on only while the wanted row is still ahead, so the walk doesn't run through
            // the rest of a long list.
            if (row != wanted)
                return row < wanted;
            // Group rows carry a group entry instead of a zone index, so they must be sorted out
            // before the zone lookup.
            if (const BZone* zone = isGroupEntry(entry) ? nullptr : p->zone(entry); zone && holds(listRowRect(*zone, row)))
                hit = entry;
            return false;
        });
        return hit;
    }
    int32_t first = -1;
    for (int32_t z = 0; z < p->zoneCount(); ++z) {
        const BZone* zone = p->zone(z);
        if (!zone || !zoneVisible(*p, *zone) || !holds(keyVelocityRect(*zone)))
            continue;
        // Returns at once for a selected zone, while the first unselected hit is only remembered
        // until the loop has seen them all.
        if (zone->editorState.selected)
            return z;
        if (first < 0)
            first = z;
    }
    return first;
}

// Only the current zone has handles; without one the answer is kZoneHandleNone. Edges are tested
// left, right, top, bottom and then the body, so a corner counts as a left or right edge. In the
// list view only the left and right edges and the body can be hit by position.
int32_t ZoneMap::handleAt(int32_t x, int32_t y, bool ctrl) const
{
    const BProgram* p = program();
    const int32_t current = p ? p->editor.masterZoneIdx : -1;
    const BZone* zone = p ? p->zone(current) : nullptr;
    if (!zone)
        return kZoneHandleNone;
    const Rect r = zoneRect(current);
    const bool keyVelocity = !listView();
    const int32_t kw = keyWidth();
    const float scale = velocityScale();
    int32_t left = r.left, right = r.right, top = r.top, bottom = r.bottom;
    // With Ctrl the grips move inward to where the fades end, because the fades are dragged there
    // and not the zone's edges.
    if (ctrl) {
        left += kw * zone->fadeLowKey;
        right -= kw * zone->fadeHighKey;
        if (keyVelocity) {
            top += int32_t(float(zone->fadeHighVelo) * scale);
            bottom -= int32_t(float(zone->fadeLowVelo) * scale);
        }
    }
    // A grip reaches 4 pixels outward and up to 4 inward. Narrow zones get less inward so that
    // some body is left to grab: a width of 10 gives 10 / 2 - 4 = 1, leaving 8 pixels of body
    // between the grips. Below 8 the value turns negative.
    int32_t gx = right - left > 11 ? 4 : (right - left) / 2 - 4;
    int32_t gy = bottom - top > 11 ? 4 : (bottom - top) / 2 - 4;
    if (gx < 0) {
        // When less than 8 pixels remain between the two fades, their grips can't be told apart,
        // so the longer fade is taken and a tie goes to the low side.
        if (ctrl)
            return zone->fadeLowKey < zone->fadeHighKey ? kZoneHandleHighKeyFade : kZoneHandleLowKeyFade;
        gx = 0;
    }
    if (gy < 0) {
        if (ctrl)
            return zone->fadeLowVelo >= zone->fadeHighVelo ? kZoneHandleLowVelocityFade : kZoneHandleHighVelocityFade;
        gy = 0;
    }
    if (y >= r.top && y < r.bottom) {
        if (x >= left - 4 && x < left + gx)
            return ctrl ? kZoneHandleLowKeyFade : kZoneHandleLeft;
        if (x >= right - gx && x < right + 4)
            return ctrl ? kZoneHandleHighKeyFade : kZoneHandleRight;
    }
    if (keyVelocity && x >= r.left && x < r.right) {
        if (y >= top - 4 && y < top + gy)
            return ctrl ? kZoneHandleHighVelocityFade : kZoneHandleTop;
        if (y >= bottom - gy && y < bottom + 4)
            return ctrl ? kZoneHandleLowVelocityFade : kZoneHandleBottom;
    }
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom ? kZoneHandleBody : kZoneHandleNone;
}

// Height of all rows for the list view, including the gap after the last one: 5 rows of height 14
// need 80 pixels. The result is -1 outside the list view, and 0 without an instrument.
int32_t ZoneMap::listHeight() const
{
    if (!listView())
        return -1;
    const BProgram* p = program();
    if (!p)
        return 0;
    int32_t rows = 0;
    forEachListRow(*p, [&rows](int32_t, int32_t) {
        ++rows;
        return true;
    });
    return rows * (rowHeight_ + 2);
}

// --- Lifecycle ------------------------------------------------------------------------------------

void ZoneMap::attach(QV::QGL::Form& form)
{
    Control::attach(form);
    attachControlFont(form, nameFont_);
    background_.set(kBackgroundPicture, form.pictureManager(), form.sizeVariant());
    form.addTimer(this, kTimerId, kTimerPeriodMs);
}

void ZoneMap::detach()
{
    // The timer and the background picture are given back through the form, so this has to happen
    // before Control::detach. Without a form there is nothing to give back to.
    if (QV::QGL::Form* owner = form()) {
        owner->removeTimer(this, kTimerId);
        background_.release(owner->pictureManager());
    }
    detachControlFont(*this, nameFont_);
    Control::detach();
}

// Takes a fresh copy of the sounding notes into a local table and moves it to notes_, from which
// drawOverlays paints. When the copy fails, notes_ keeps its last contents.
void ZoneMap::pollPlayingNotes()
{
    BEngine* e = engine();
    MappingEditOps* edit = ops();
    const int32_t a = address();
    if (!e || !edit || a < 0)
        return;
    BProgram::HeldNote copy[BProgram::kNoteTablePairs];
    if (!edit->copySoundingNotes(*e, a, copy))
        return;
    // Only a real change costs a repaint, so polling while the same notes are held leaves the map
    // alone.
    if (!std::equal(std::begin(copy), std::end(copy), std::begin(notes_))) {
        std::copy(std::begin(copy), std::end(copy), std::begin(notes_));
        invalidate();
    }
}

// --- Painting ----------------------------------------------------------------------------------

void ZoneMap::draw(QV::UIA::Picture& picture)
{
    const BProgram* p = program();
    // Without an instrument nothing is painted, the background included.
    if (!p)
        return;
    Rect clip = picture.drawingBounds();
    clip.intersect(rect());
    if (clip.isEmpty())
        return;
    // Drawn before the origin moves, because rect() and clip are still in the coordinates of the
    // picture's old origin.
    if (const QV::UIA::Picture* back = background_.get())
        QV::UIA::drawPictureNinePiece(picture, rect(), *back, 0, &clip);
    // The rest is drawn relative to the control.
    Rect local{clip.left - rect().left, clip.top - rect().top, clip.right - rect().left, clip.bottom - rect().top};
    const int32_t ox = picture.originX(), oy = picture.originY();
    // From here on 0, 0 is the control's top left corner, as the geometry methods expect. A
    // control at x 100 with a clip from 120 to 180 paints with local.left 20 and local.right 80.
    picture.setOrigin(ox + rect().left, oy + rect().top);
    const bool clipWasActive = picture.clipActive();
    const Rect savedClip = picture.clipRect();
    picture.setClipRect(local);
    // The order sets what lies on top: the grid is lowest, then the zones, then guides, drop
    // preview, selection band and played notes.
    drawGrid(picture, local);
    if (listView())
        drawListRows(picture, *p);
    else
        drawZones(picture, *p);
    drawOverlays(picture, *p);
    picture.setOrigin(ox, oy);
    picture.restoreClip(savedClip, clipWasActive);
}

void ZoneMap::drawGrid(QV::UIA::Picture& picture, const Rect& clip) const
{
    // A control narrower than kKeys pixels has key width 0, and the division by it below would
    // fail without this minimum.
    const int32_t kw = std::max(keyWidth(), 1);
    for (int32_t k = std::max(clip.left / kw, 0); k < kKeys && kw * k < clip.right; ++k)
        if (kw * (k + 1) > clip.left)
            picture.drawVerticalLine(kw * k, clip.top, clip.height(), k % 12 == 0 ? kStrongGridColour : kGridColour);
    const float scale = velocityScale();
    for (int32_t v = kGridVelocityStep; v < 128; v += kGridVelocityStep) {
        // Measured from height(), not height() - 1, so the line for velocity v meets the lower
        // frame of a zone that starts at v: at height 128 both are at y 64 for v = 64.
        const int32_t y = height() - int32_t(float(v) * scale);
        if (y >= clip.top && y < clip.bottom)
            picture.drawHorizontalLine(clip.left, y, clip.width(), v % 32 == 0 ? kStrongGridColour : kGridColour);
    }
}

void ZoneMap::drawZones(QV::UIA::Picture& picture, const BProgram& p) const
{
    const int32_t current = p.editor.masterZoneIdx;
    const bool filter = p.storedEditor.mapOwnGroupsOnly;
    // Zones hidden by the group filter are dimmed in a pass of their own, so they all lie beneath
    // the visible ones. The preference suppresses them altogether.
    if (filter && !gPreferences.onlyDrawSelectedGroupsInMapEditor)
        for (int32_t z = 0; z < p.zoneCount(); ++z)
            if (const BZone* zone = p.zone(z); zone && z != current && zone->sample && !zoneVisible(p, *zone))
                drawDimmedRect(picture, keyVelocityRect(*zone));
    std::vector<const BZone*> drawn;
    for (int32_t z = 0; z < p.zoneCount(); ++z) {
        const BZone* zone = p.zone(z);
        if (!zone || z == current || !zone->sample || (filter && !zoneVisible(p, *zone)))
            continue;
        drawn.push_back(zone);
    }
    // The current zone is added last so that it lies on top. It skips the sample and visibility
    // tests, which is why the loop below checks the sample again.
    if (const BZone* zone = p.zone(current))
        drawn.push_back(zone);
    // Zones on the same keys (layers, a kit's doubled notes) would write
    // their names over each other, unreadable: a name gives way to one
    // drawn after it, on top, so the current zone's always shows.
    // A name that begins clear of the later one stops short of it instead.
    std::vector<NameLayout> names(drawn.size());
    for (std::size_t i = 0; i < drawn.size(); ++i)
        if (drawn[i]->sample)
            names[i] = nameLayout(keyVelocityRect(*drawn[i]), drawn[i]->sample->baseName());
    // Each name is compared only with those after it, which are still at their first, untrimmed
    // length. A name therefore also gives way to a later one that is itself dropped afterwards.
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        const Rect own = names[i].box;
        int32_t maxRight = INT32_MAX, maxBottom = INT32_MAX;
        bool covered = false;
        for (std::size_t j = i + 1; j < drawn.size() && !covered && !own.isEmpty(); ++j) {
            const Rect& later = names[j].box;
            if (!own.overlaps(later))
                continue;
            // A column of letters can be cut short at the bottom and a line of text at the right,
            // provided it starts before the later name. If it starts level with it or after it,
            // nothing readable would remain and the name is dropped.
            if (names[i].vertical && later.top > own.top)
                maxBottom = std::min(maxBottom, later.top);
            else if (!names[i].vertical && later.left > own.left)
                maxRight = std::min(maxRight, later.left);
            else
                covered = true;
        }
        const Rect r = keyVelocityRect(*drawn[i]);
        if (!covered && (maxRight != INT32_MAX || maxBottom != INT32_MAX)) {
            // Lays the name out again within the limits. A line in a zone with left edge 96 and a
            // later name at 140 gets at most 140 - 100 = 40 pixels. The new box is then checked
            // against all later names once more.
            names[i] = nameLayout(r, drawn[i]->sample->baseName(), maxRight, maxBottom);
            for (std::size_t j = i + 1; j < drawn.size() && !covered; ++j)
                covered = names[i].box.overlaps(names[j].box);
        }
        // An empty layout makes drawSampleName return without painting. It is still passed on,
        // because a null pointer would have drawZone lay the name out afresh at full length.
        if (covered)
            names[i] = {};
        drawZone(picture, r, *drawn[i], drawn[i] == p.zone(current), &names[i]);
    }
}

// Walks the display list with its own row counter, which must advance as forEachListRow's does, or
// clicks through zoneAt would hit other zones than those painted.
void ZoneMap::drawListRows(QV::UIA::Picture& picture, const BProgram& p) const
{
    const int32_t kw = keyWidth();
    const int32_t pitch = rowHeight_ + 2;
    const std::vector<int32_t>& list = p.zonesByGroupIndex;
    int32_t row = 0;
    // Entries ahead of the first group entry are shown.
    bool expanded = true;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const int32_t entry = list[i];
        if (isGroupEntry(entry)) {
            const BGroup* group = p.group(entry - kZoneListGroupEntry);
            // An entry whose group can't be found counts as collapsed, so its zones take no rows.
            expanded = group && group->zonesVisibleInMapListView;
            if (!expanded && i + 1 < list.size() && !isGroupEntry(list[i + 1])) {
                // One bar over the keys its zones span.
                const BZone* first = p.zone(list[i + 1]);
                int32_t high = first ? first->highKey : 0;
                for (std::size_t j = i + 1; j < list.size() && !isGroupEntry(list[j]); ++j)
                    if (const BZone* zone = p.zone(list[j]))
                        high = std::max<int32_t>(high, zone->highKey);
                const int32_t top = row * pitch;
                if (first)
                    drawDimmedRect(picture, {kw * first->lowKey, top, kw * (high + 1), top + rowHeight_});
            }
            // The group's own row is counted whether it is expanded or not; the bar of a collapsed
            // group lies on it.
            ++row;
            continue;
        }
        if (!expanded)
            continue;
        if (const BZone* zone = p.zone(entry); zone && zone->sample) {
            const int32_t top = row * pitch;
            drawZone(picture, {kw * zone->lowKey, top, kw * (zone->highKey + 1), top + rowHeight_}, *zone,
                     entry == p.editor.masterZoneIdx);
        }
        // A zone without a sample paints nothing but keeps its row, so the rows below don't shift.
        ++row;
    }
}

void ZoneMap::drawBorder(QV::UIA::Picture& picture, const Rect& r, uint32_t colour) const
{
    picture.drawHorizontalLine(r.left + 1, r.top, r.right - r.left - 1, colour);
    picture.drawHorizontalLine(r.left + 1, r.bottom, r.right - r.left - 1, colour);
    picture.drawVerticalLine(r.left, r.top + 1, r.bottom - r.top - 1, colour);
    picture.drawVerticalLine(r.right, r.top + 1, r.bottom - r.top - 1, colour);
}

void ZoneMap::drawDimmedRect(QV::UIA::Picture& picture, const Rect& r) const
{
    picture.fillRect(r.left + 1, r.top + 1, r.right - r.left - 1, r.bottom - r.top - 1, kDimmedFillColour);
    drawBorder(picture, r, kDimmedBorderColour);
}

void ZoneMap::drawZone(QV::UIA::Picture& picture, const Rect& r, const BZone& zone, bool current,
                       const NameLayout* name) const
{
    // A sample that isn't in memory gets the unloaded colours, also while the zone is selected.
    const bool loaded = zone.sample && zone.sample->audioInMemory();
    const bool selected = zone.editorState.selected;
    uint32_t border = loaded ? kLoadedBorder : kUnloadedBorder;
    uint32_t fill = loaded ? kLoadedFill : kUnloadedFill;
    if (selected) {
        border = loaded ? (current ? kCurrentBorder : kSelectedBorder) : kSelectedUnloadedBorder;
        fill = loaded ? kSelectedFill : kSelectedUnloadedFill;
    }
    // The name goes first, and the fill and frame are painted over it. List rows pass no layout,
    // so theirs is worked out here without limits from other names.
    if (gPreferences.showSampleNames && zone.sample) {
        const std::string_view text = zone.sample->baseName();
        drawSampleName(picture, r, text, name ? *name : nameLayout(r, text));
    }
    if (zone.fadeLowKey != 0 || zone.fadeHighKey != 0 || zone.fadeLowVelo != 0 || zone.fadeHighVelo != 0)
        drawCrossfadeFill(picture, r, zone, fill, border);
    else
        picture.fillRect(r.left + 1, r.top + 1, r.right - r.left - 1, r.bottom - r.top - 1, fill);
    drawBorder(picture, r, border);
    // A second frame just inside the first marks the current zone, even when it isn't selected.
    if (current)
        picture.drawRect(r.left + 1, r.top + 1, r.right - r.left - 1, r.bottom - r.top - 1, border);
}

// Decides how much of a name shows, whether as a line or a column, and in which box. drawZones
// resolves overlaps with that box and drawSampleName clips to it, so the offsets and line steps
// here must match the ones used for drawing.
ZoneMap::NameLayout ZoneMap::nameLayout(const Rect& r, std::string_view name, int32_t maxRight,
                                        int32_t maxBottom) const
{
    NameLayout layout;
    const QV::QGL::Font* font = nameFont_.get();
    if (!gPreferences.showSampleNames || !font || name.empty())
        return layout;
    const int32_t w = r.right - r.left;
    const int32_t h = r.bottom - r.top;
    const int32_t lineHeight = font->lineHeight();
    // A name never reaches past its zone's frame.
    const Rect inside{r.left + 1, r.top + 1, r.right, r.bottom};
    // A column is tried only when the name is too wide for one line and the zone is taller than
    // wide. It also needs the widest letter to fit: at width 20 the name exceeds 12 pixels and no
    // letter may exceed 16.
    if (font->textWidth(name) > w - 8 && w < h) {
        int32_t widest = 0;
        forEachCharacter(name, [&](std::string_view c) {
            widest = std::max(widest, font->textWidth(c));
            return true;
        });
        if (widest <= w - 4) {
            layout.vertical = true;
            int32_t lineTop = r.top, end = r.top;
            forEachCharacter(name, [&](std::string_view c) {
                // Stops at the first letter whose line would touch the zone's bottom or pass the
                // limit. With top 0, bottom 40 and line height 14 the lines start at 0, 10 and 20;
                // one at 30 would end at 44, so three letters show and the box ends at 34.
                if (lineTop + lineHeight >= r.bottom || lineTop + lineHeight > maxBottom)
                    return false;
                end = lineTop + lineHeight;
                // Counted in bytes up to the end of this character, so cutting the name there
                // can't split a UTF-8 sequence.
                layout.length = std::size_t(c.data() - name.data()) + c.size();
                lineTop += std::max(lineHeight - 4, 1);
                return true;
            });
            if (layout.length == 0)
                return layout;
            layout.box = {r.left + 4, r.top, r.right, end};
            layout.box.intersect(inside);
            return layout;
        }
    }
    // On one line the name shows as many whole letters as the box holds;
    // a letter cut at the box's edge reads as another one, and a zone too
    // narrow for the first letter shows no name rather than a sliver.
    const int32_t room = maxRight == INT32_MAX ? w - 8 : std::min(w - 8, maxRight - (r.left + 4));
    std::size_t fits = font->textWidth(name) <= room ? name.size() : 0;
    if (fits == 0)
        forEachCharacter(name, [&](std::string_view c) {
            const std::size_t end = std::size_t(c.data() - name.data()) + c.size();
            // Measures the whole beginning of the name each time instead of adding up letter
            // widths, so the result agrees with the width used for the box.
            if (font->textWidth(name.substr(0, end)) > room)
                return false;
            fits = end;
            return true;
        });
    if (fits == 0)
        return layout;
    const bool keyVelocity = !listView();
    // The same vertical offset as in drawSampleName; if only one of them changes, the clip cuts
    // into the text.
    const int32_t top = r.top - 2 + (keyVelocity && h > 13 ? 2 : 0);
    const int32_t height = std::min(lineHeight, keyVelocity ? h - 1 : h);
    layout.length = fits;
    layout.box = {r.left + 4, top, r.left + 4 + font->textWidth(name.substr(0, fits)), top + height};
    layout.box.intersect(inside);
    return layout;
}

void ZoneMap::drawSampleName(QV::UIA::Picture& picture, const Rect& r, std::string_view name,
                             const NameLayout& layout) const
{
    const QV::QGL::Font* font = nameFont_.get();
    if (!font || layout.box.isEmpty())
        return;
    const Rect savedClip = picture.clipRect();
    const bool clipWasActive = picture.clipActive();
    Rect clip = layout.box;
    // Cut to the drawing bounds before it becomes the clip, so the name stays within the area
    // being painted.
    clip.intersect(picture.drawingBounds());
    if (clip.isEmpty())
        return;
    picture.setClipRect(clip);
    const int32_t w = r.right - r.left;
    const int32_t h = r.bottom - r.top;
    if (layout.vertical) {
        // Each letter gets the width it was measured against: a box
        // narrower than that cut letters in half ("P" showed as "F").
        const int32_t lineHeight = font->lineHeight();
        int32_t lineTop = r.top;
        // Repeats the line steps of nameLayout for just the bytes it accepted.
        forEachCharacter(name.substr(0, layout.length), [&](std::string_view c) {
            font->drawText(picture, r.left + 4, lineTop, w - 4, h - 4, c);
            lineTop += std::max(lineHeight - 4, 1);
            return true;
        });
    } else {
        const bool keyVelocity = !listView();
        const int32_t d = keyVelocity && h > 13 ? 2 : 0;
        font->drawText(picture, r.left + 4, r.top - 2 + d, w - 8, keyVelocity ? h - 1 : h,
                       name.substr(0, layout.length));
    }
    picture.restoreClip(savedClip, clipWasActive);
}

// Fills the part without fades in one go, then blends the surrounding bands pixel by pixel, and
// last draws dotted lines where the bands end.
void ZoneMap::drawCrossfadeFill(QV::UIA::Picture& picture, const Rect& r, const BZone& zone, uint32_t fill,
                                uint32_t border) const
{
    const int32_t kw = keyWidth();
    const float scale = velocityScale();
    const int32_t left = r.left + 1, top = r.top + 1;
    const int32_t right = r.right, bottom = r.bottom;
    if (right <= left || bottom <= top)
        return;
    // The limits keep left <= xa <= xb <= right even when the fades overlap. With left 10, right
    // 40 and two fades of 20 pixels, xa is 30 and xb is raised from 20 to 30: the middle is empty
    // and the low fade keeps its full length.
    const int32_t xa = std::min(left + kw * zone.fadeLowKey, right);
    const int32_t xb = std::max(xa, right - kw * zone.fadeHighKey);
    int32_t ya = top, yb = bottom;
    // List rows have no velocity axis, so ya and yb stay at the edges and only the key fades show.
    if (!listView()) {
        ya = std::min(top + int32_t(float(zone.fadeHighVelo) * scale), bottom);
        yb = std::max(ya, bottom - int32_t(float(zone.fadeLowVelo) * scale));
    }
    picture.fillRect(xa, ya, xb - xa, yb - ya, fill);
    // Each band fades out toward its outer edge: 0 on the outer column or
    // row of the left and top bands, 1 on the inner one of the right and
    // bottom bands.
    const auto horizontal = [&](int32_t x) {
        // The division can't be by zero: x starts at left, so x < xa implies xa > left. The same
        // holds for x >= xb, as x stays below right.
        if (x < xa)
            return double(x - left) / double(xa - left);
        if (x >= xb)
            return 1.0 - double(x - xb) / double(right - xb);
        return 1.0;
    };
    const auto vertical = [&](int32_t y) {
        if (y < ya)
            return double(y - top) / double(ya - top);
        if (y >= yb)
            return 1.0 - double(y - yb) / double(bottom - yb);
        return 1.0;
    };
    const Rect clip = picture.drawingBounds();
    const int32_t rowFrom = std::max(top, clip.top), rowTo = std::min(bottom, clip.bottom);
    const int32_t colFrom = std::max(left, clip.left), colTo = std::min(right, clip.right);
    for (int32_t y = rowFrom; y < rowTo; ++y) {
        const bool inCoreRow = y >= ya && y < yb;
        const double fy = vertical(y);
        for (int32_t x = colFrom; x < colTo; ++x) {
            if (inCoreRow && x >= xa && x < xb) {
                // Jumps over the middle, which is already filled; blending it again would apply
                // the colour twice. The loop's increment then goes on at xb.
                x = xb - 1;
                continue;
            }
            // Where two bands cross, the factors multiply: halfway through both, the pixel gets
            // 0.5 * 0.5 = 0.25 of the fill.
            picture.blendPixel(x, y, colourWithAlpha(fill, horizontal(x) * fy));
        }
    }
    // Dotted lines on the inner edges of the bands there are.
    if (ya > top)
        drawDottedLine(picture, clip, left, ya - 1, right - left, true, kDotStep, border);
    // This line takes the first row of the bottom band, while the top band's line takes its last
    // row, ya - 1. Both lie in the bands and leave the filled middle intact.
    if (yb < bottom)
        drawDottedLine(picture, clip, left, yb, right - left, true, kDotStep, border);
    if (xa > left)
        drawDottedLine(picture, clip, xa - 1, top, bottom - top, false, kDotStep, border);
    if (xb < right)
        drawDottedLine(picture, clip, xb, top, bottom - top, false, kDotStep, border);
}

void ZoneMap::drawOverlays(QV::UIA::Picture& picture, const BProgram& p) const
{
    const Rect clip = picture.drawingBounds();
    const int32_t current = p.editor.masterZoneIdx;
    if (p.zone(current)) {
        const Rect r = zoneRect(current);
        // In the list view a zone without a row has an empty rectangle, which would put both
        // guides at the left edge.
        if (!listView() || !r.isEmpty()) {
            drawDottedLine(picture, clip, r.left, 0, height(), false, kDotStep, kGuideColour);
            drawDottedLine(picture, clip, r.right, 0, height(), false, kDotStep, kGuideColour);
        }
    }
    if (!listView()) {
        const int32_t kw = keyWidth();
        const float scale = velocityScale();
        for (const ZoneMapDropRect& drop : preview_) {
            // Drop rectangles count velocity steps down from the top of the map, so unlike zones
            // they are scaled without being turned over: at height 128, top 0 and bottom 64 cover
            // y 0 to 64.
            const int32_t top = int32_t(float(drop.top) * scale);
            const Rect r{kw * drop.lowKey, top, kw * (drop.highKey + 1),
                         top + int32_t(float(drop.bottom - drop.top) * scale)};
            drawDimmedRect(picture, r);
            // The second fill is added only when the rectangle lies wholly inside the control; one
            // that sticks out stays merely dimmed.
            if (r.left >= 0 && r.top >= 0 && r.right <= width() && r.bottom <= height())
                picture.fillRect(r.left + 1, r.top + 1, r.right - r.left - 1, r.bottom - r.top - 1, kBandFillColour);
        }
    }
    if (banding() && !band_.isEmpty()) {
        picture.drawRect(band_.left, band_.top, band_.width(), band_.height(), kBandFrameColour);
        // The inside is 2 pixels smaller each way than the frame, so below 3 by 3 there is nothing
        // to fill.
        if (band_.width() >= 3 && band_.height() >= 3)
            picture.fillRect(band_.left + 1, band_.top + 1, band_.width() - 2, band_.height() - 2, kBandFillColour);
    }
    const int32_t kw = keyWidth();
    const float scale = velocityScale();
    // One velocity step, rounded to whole pixels, is the height of a note's mark.
    const int32_t noteHeight = int32_t(scale + 0.5f);
    for (const BProgram::HeldNote& note : notes_) {
        // The first entry without a velocity ends the table; those after it are ignored.
        if (note.velocity <= 0)
            break;
        // Measured from height(), so at height 128 a note of velocity 1 lies on the bottom row,
        // 127, and one of velocity 127 on row 1.
        picture.fillRect(kw * note.key, height() - int32_t(float(note.velocity) * scale), kw, noteHeight, kNoteColour);
    }
}
