/*
 * Shows a program's groups and zones as rows of a scrolling list and turns left clicks into
 * expanding, collapsing and selecting. The engine and instrument are asked for through bound
 * getters on every draw and click, so no program is kept between calls. Drawing and clicking both
 * walk the rows with forEachListRow, which keeps a clicked row the same as the painted one. A
 * click that takes effect is reported to listeners and followed by a redraw.
 */
#include "ui/controls/zone_list.h"

#include "ui/controls/graph_drawing.h"
#include "ui/controls/mapping_edit_ops.h"

#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"

#include "ui/toolkit/font.h"
#include "ui/toolkit/form.h"
#include "ui/window/key_codes.h"
#include "ui/window/picture.h"
#include "ui/window/picture_combiner.h"
#include "ui/window/window_events.h"

#include <algorithm>
#include <new>
#include <string>

using QV::QGL::Rect;

namespace {

// The display list's entry shown on row `row`, -1 when the rows run out.
int32_t entryOfRow(const BProgram& program, int32_t row)
{
    // Stays −1 if the walk ends before the row. The callback's result stops the walk once the row
    // has been reached.
    int32_t found = -1;
    forEachListRow(program, [&](int32_t entry, int32_t shown) {
        if (shown == row)
            found = entry;
        return shown < row;
    });
    return found;
}

std::string fileNameOf(const BZone& zone)
{
    if (!zone.sample)
        return {};
    // A path without elements gives an empty name, like a zone without a sample.
    const int32_t count = zone.sample->path.elementCount();
    return count > 0 ? zone.sample->path.element(count - 1) : std::string();
}

} // namespace

QV::QGL::Control* ZoneList::create() { return new (std::nothrow) ZoneList; }

ZoneList::~ZoneList() = default;

void ZoneList::bind(void* context, EngineGetter engine, InstrumentGetter instrument) noexcept
{
    // The context is handed back to both getters at each call, so it must stay valid for as long
    // as it is bound.
    context_ = context;
    engineGetter_ = engine;
    instrumentGetter_ = instrument;
}

void ZoneList::setFonts(int32_t normal, int32_t selected)
{
    // Both calls run before the test; joining them with || would skip the second font whenever the
    // first one changed.
    const bool a = setControlFont(*this, normalFont_, normal);
    const bool b = setControlFont(*this, selectedFont_, selected);
    if (a || b)
        invalidate();
}

void ZoneList::setPictures(int32_t collapsed, int32_t expanded)
{
    QV::QGL::Form* owner = form();
    QV::QGL::PictureManager* pictures = owner ? owner->pictureManager() : nullptr;
    const uint8_t variant = owner ? owner->sizeVariant() : 0;
    const bool a = collapsed_.set(collapsed, pictures, variant);
    const bool b = expanded_.set(expanded, pictures, variant);
    if (a || b)
        invalidate();
}

void ZoneList::setRowHeight(int32_t pixels)
{
    // A height of 0 is accepted and turns off both drawing and clicking.
    pixels = std::max(pixels, 0);
    if (pixels != rowHeight_) {
        rowHeight_ = pixels;
        invalidate();
    }
}

void ZoneList::setRowOffset(int32_t pixels)
{
    if (pixels != rowOffset_) {
        rowOffset_ = pixels;
        invalidate();
    }
}

BProgram* ZoneList::program() const
{
    BEngine* engine = engineGetter_ ? engineGetter_(context_) : nullptr;
    const int32_t address = instrumentGetter_ ? instrumentGetter_(context_) : -1;
    // A missing getter or a negative address ends in null, which callers treat as an empty list.
    return engine && address >= 0 ? engine->rack().program(address) : nullptr;
}

void ZoneList::attach(QV::QGL::Form& form)
{
    Control::attach(form);
    attachControlFont(form, normalFont_);
    attachControlFont(form, selectedFont_);
    // Sets the same picture ids again, now with the form's manager, because setPictures may have
    // run before there was a form.
    collapsed_.set(collapsed_.id(), form.pictureManager(), form.sizeVariant());
    expanded_.set(expanded_.id(), form.pictureManager(), form.sizeVariant());
}

void ZoneList::detach()
{
    // The pictures need the form's manager, so they are released before the base detach.
    if (QV::QGL::Form* owner = form()) {
        collapsed_.release(owner->pictureManager());
        expanded_.release(owner->pictureManager());
    }
    detachControlFont(*this, normalFont_);
    detachControlFont(*this, selectedFont_);
    Control::detach();
}

void ZoneList::draw(QV::UIA::Picture& picture)
{
    const BProgram* p = program();
    if (!p || rowHeight_ < 1)
        return;
    const Rect& r = rect();
    Rect clip = picture.drawingBounds();
    clip.intersect(r);
    if (clip.isEmpty())
        return;
    // Rows are 2 pixels apart. click divides by the same sum, and the two must stay equal.
    const int32_t pitch = rowHeight_ + 2;
    forEachListRow(*p, [&](int32_t entry, int32_t row) {
        // With row height 14 and offset −20, row 2 starts at −20 + 2 × 16 = 12 pixels below the
        // top.
        const int32_t top = r.top + rowOffset_ + row * pitch;
        // Rows run downwards, so the first one below the clip ends the walk, while those above it
        // are only skipped.
        if (top >= clip.bottom)
            return false;
        if (top + rowHeight_ <= clip.top)
            return true;
        const Rect rowRect{r.left, top, r.right, top + rowHeight_};
        if (isGroupEntry(entry)) {
            // Group entries carry the group's index on top of kZoneListGroupEntry. If the lookup
            // gives null, the row is still painted, with the collapsed marker and no name.
            const BGroup* group = p->group(entry - kZoneListGroupEntry);
            picture.fillRect(rowRect.left, rowRect.top, rowRect.width(), rowRect.height(), kGroupRowColour);
            if (const QV::QGL::Font* font = normalFont_.get(); font && group)
                font->drawText(picture, r.left + 12, top - 1, r.width() - 12, rowHeight_ + 1, group->name);
            const bool expanded = group && group->zonesVisibleInMapListView;
            const QV::QGL::DETAIL::PictureRef& marker = expanded ? expanded_ : collapsed_;
            if (const QV::UIA::Picture* shown = marker.get())
                QV::UIA::copyPicture(picture, r.left + 1, top + 1, *shown, 0);
            return true;
        }
        const BZone* zone = p->zone(entry);
        const bool selected = zone && zone->editorState.selected;
        picture.fillRect(rowRect.left, rowRect.top, rowRect.width(), rowRect.height(),
                         selected ? kSelectedRowColour : kZoneRowColour);
        const QV::QGL::Font* font = selected ? selectedFont_.get() : normalFont_.get();
        if (font && zone)
            font->drawText(picture, r.left + 16, top - 1, r.width() - 16, rowHeight_ + 1, fileNameOf(*zone));
        return true;
    });
}

bool ZoneList::handleEvent(int32_t code, intptr_t data)
{
    if (code == QV::UIA::kMouseButtonEvent && data) {
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        // Any left action other than a release counts. The offset is taken off y here, so click
        // works with unscrolled rows.
        if (mouse.button == QV::UIA::MouseButton::Left && mouse.action != QV::UIA::kMouseRelease &&
            click(mouse.x, mouse.y - rowOffset_, mouse.modifiers)) {
            // Wraps the original event for listeners and lives only for the duration of the call.
            ZoneListNotice notice{code, data};
            notifyListeners(QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&notice));
            invalidate();
            return true;
        }
    }
    return Control::handleEvent(code, data);
}

bool ZoneList::click(int32_t x, int32_t y, int32_t modifiers)
{
    BProgram* p = program();
    BEngine* engine = engineGetter_ ? engineGetter_(context_) : nullptr;
    MappingEditOps* ops = mappingEditOpsOr(ops_);
    if (!p || !engine || !ops || rowHeight_ < 1)
        return false;
    const int32_t below = y - rect().top;
    // Needed because integer division rounds towards zero: −5 / 16 is 0, and a click above the
    // list would hit the first row.
    if (below < 0)
        return false;
    // The gap belongs to the row above it: at height 14, offsets 0 to 15 give row 0 and 16 gives
    // row 1.
    const int32_t n = below / (rowHeight_ + 2);
    const std::vector<int32_t>& list = p->zonesByGroupIndex;
    if (n >= int32_t(list.size()))
        return false;
    const int32_t entry = entryOfRow(*p, n);
    // Fewer rows may be shown than the list has entries, so passing the size test does not yet
    // mean a row was hit.
    if (entry < 0)
        return false;
    // The getter cannot be null here, since program() gives null without it.
    const int32_t address = instrumentGetter_(context_);
    if (isGroupEntry(entry)) {
        BGroup* group = p->group(entry - kZoneListGroupEntry);
        // Only the marker at the left of a group row reacts; a click on the name changes nothing
        // and sends no notice.
        if (!group || x - rect().left > kMarkerWidth - 1)
            return false;
        const bool expanded = !group->zonesVisibleInMapListView;
        group->zonesVisibleInMapListView = expanded;
        // Shift gives every group the clicked group's new state instead of flipping each one.
        if (modifiers & QV::UIA::KeyCode::ModShift)
            for (int32_t g = 0; g < p->groupCount(); ++g)
                p->group(g)->zonesVisibleInMapListView = expanded;
        return true;
    }
    if (modifiers & QV::UIA::KeyCode::ModShift) {
        const int32_t current = p->editor.masterZoneIdx;
        const auto clicked = std::find(list.begin(), list.end(), entry);
        // With no master zone, or one that is not in the list, there is no range to build and the
        // click selects a single zone.
        const auto at = current >= 0 ? std::find(list.begin(), list.end(), current) : list.end();
        if (at == list.end()) {
            ops->selectOnlyZone(*engine, address, entry);
            return true;
        }
        // The range may run either way from the master zone. Zones selected before stay selected,
        // since this branch clears none.
        const auto from = std::min(clicked, at), to = std::max(clicked, at);
        int32_t last = -1;
        for (auto i = from; i <= to; ++i)
            if (!isGroupEntry(*i))
                if (BZone* zone = p->zone(*i)) {
                    zone->editorState.selected = true;
                    last = *i;
                }
        // The master becomes the last zone of the range in list order: with the master at position
        // 6 and a click at 2, it is the zone at 6 again.
        p->editor.masterZoneIdx = last;
        return true;
    }
    // Reached only without Shift, which therefore takes precedence when both keys are held.
    if (modifiers & QV::UIA::KeyCode::ModCtrl)
        ops->toggleZoneSelection(*engine, address, entry);
    else
        ops->selectOnlyZone(*engine, address, entry);
    return true;
}
