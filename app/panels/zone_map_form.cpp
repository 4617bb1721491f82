/*
 * Runs a scrolled zone map with a piano keyboard pinned to the bottom of the visible part.
 * Geometry is kept in content coordinates, so pointer positions have the scroll offset subtracted
 * first. Zooming and resizing go through updateScrollArea(), which sizes the map and the content;
 * layoutKeyboard() places the octave labels, and keyRects() derives the keys from the first of
 * them. A press on the strip plays a note and may start a root key drag, whose state lasts until
 * the release or the loss of the capture. Edits go to the engine, and the owner is then told to
 * refresh.
 */
#include "app/panels/zone_map_form.h"

#include "app/panels/map_editor.h"

#include "ui/controls/sample_boundary.h"
#include "ui/controls/slice_grid.h"
#include "ui/controls/value_edit.h"
#include "ui/controls/zone_map.h"
#include "ui/quickload/browser_list_drop_data.h"
#include "ui/toolkit/label_control.h"
#include "ui/window/clipboard_format.h"
#include "ui/window/drag_drop.h"
#include "ui/window/key_codes.h"
#include "ui/window/window_events.h"

#include "varave/gp/message_box.h"

#include "engine/base/message_box.h"
#include "engine/files/file_kinds.h"
#include "engine/import/foreign_path.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/services/slot_setters.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <vector>

namespace {

using QV::GP::Rect;

// Per key of an octave at zoom level 1: the upper rectangle (rows 2 to 25)
// and the lower one (rows 25 to 41; empty for black keys).
struct KeyShape {
    // Left, top, right and bottom of the upper and the lower rectangle; right and bottom are
    // exclusive, as in inside().
    int32_t ul, ut, ur, ub;
    int32_t ll, lt, lr, lb;
};
constexpr KeyShape kKeyShapes[12] = {
    {1, 2, 6, 25, 1, 25, 10, 41},   {6, 2, 13, 25, 0, 0, 0, 0},     {13, 2, 18, 25, 11, 25, 20, 41},
    {18, 2, 25, 25, 0, 0, 0, 0},    {25, 2, 30, 25, 21, 25, 30, 41}, {31, 2, 36, 25, 31, 25, 40, 41},
    {36, 2, 43, 25, 0, 0, 0, 0},    {43, 2, 48, 25, 41, 25, 52, 41}, {48, 2, 55, 25, 0, 0, 0, 0},
    {55, 2, 60, 25, 52, 25, 62, 41}, {60, 2, 67, 25, 0, 0, 0, 0},     {67, 2, 72, 25, 63, 25, 72, 41},
};
// Indexed by the horizontal zoom level. Level 0 shrinks the key shapes to two thirds, level 1
// leaves them as tabulated; only columns are scaled, not rows.
constexpr double kZoomFactors[ZoneMapForm::kMaxZoom + 1] = {2.0 / 3.0, 1.0, 5.0 / 3.0, 8.0 / 3.0};
// The keys of the last octave label (C8 .. G8).
constexpr int32_t kLastOctaveKeys = 8;
// Ten full octaves and the 8 keys of the last label.
constexpr int32_t kKeyCount = 128;
// Where the height of a key starts its velocity curve (rows, unscaled).
constexpr int32_t kStripTop = 2;
constexpr int32_t kStripBottom = 41;
constexpr int32_t kMaxDroppedFiles = 127;
// The zones' sample names: the light text of the group list, which reads
// under the zones' translucent fills.
constexpr int32_t kSampleNameFont = 16;

bool inside(const Rect& r, int32_t x, int32_t y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// Takes the key within its octave, 0 to 11, not a full note number: the table has 12 entries.
bool isBlack(int32_t note) { return kKeyShapes[note].ll == kKeyShapes[note].lr; }

// Left edges round down and right edges to the nearest pixel, so neighbours that share a column
// leave no gap. Column 25 at factor 2/3 is 16.67: it starts a key at 16 and ends one at 17.
int32_t scaledLeft(int32_t v, double f) { return int32_t(v * f); }
int32_t scaledRight(int32_t v, double f) { return int32_t(v * f + 0.5); }

// Browser kinds of sample files.
bool isSampleKind(int32_t kind) { return (kind >= 2 && kind <= 8) || (kind >= 11 && kind <= 14); }

bool isAudioFile(const QV::GP::FileName& name)
{
    // Without an audio file group no file counts as a sample, so a drop of files then maps
    // nothing.
    return !gAudioFileGroup.isNull() &&
           QV::GP::FileTypeGroup::contains(QV::GP::findFileTypeByExtension(name.extensionWithoutDot()),
                                           gAudioFileGroup);
}

// The sample file an item of another sampler's file stands for, when that
// item is a sample file of its own on disk (a sample an SFZ file names);
// empty for the rest (a SoundFont's preset, a sample inside a disk image),
// whose source is the container itself.
BPath diskSampleOf(const BPath& item)
{
    const MorvexWrapperData* d = item.hasImplementation() ? item.implementation()->descriptor() : nullptr;
    // A container, or an item without a source path, has no sample file of its own.
    if (!d || d->container || d->sourcePath.empty())
        return BPath();
    const QV::GP::FileName name(d->sourcePath);
    return isAudioFile(name) ? BPath::fromFileName(name) : BPath();
}

} // namespace

// --- ZoneMapForm ------------------------------------------------------------------------------------

QV::QGL::Form* ZoneMapForm::create() { return new (std::nothrow) ZoneMapForm; }

ZoneMapForm::~ZoneMapForm() = default;

// Engine, address and program come from the owner at each call. Without one they are null, -1 and
// null, which the callers below test before they use the engine or the program.
BEngine* ZoneMapForm::engine() const { return owner_ ? owner_->engine() : nullptr; }

int32_t ZoneMapForm::address() const { return owner_ ? owner_->instrumentAddress() : -1; }

BProgram* ZoneMapForm::program() const { return owner_ ? owner_->program() : nullptr; }

void ZoneMapForm::buildForm()
{
    // Opening the form again must not add the key labels and listeners a second time, so only the
    // base opens.
    if (built_) {
        ScrollableForm::open();
        return;
    }
    built_ = true;
    ScrollableForm::open();
    setHorizontalScrollbarPolicy(kWhenNeeded);
    setVerticalScrollbarPolicy(kWhenNeeded);
    setScrollbarThickness(10);
    setScrollbarColours(0xFF5A5F66u, 0xFF202327u, 0xFF202327u);
    for (int32_t i = 0; i < kOctaves; ++i)
        labels_[std::size_t(i)] = dynamic_cast<QV::QGL::LabelControl*>(findControl(kFirstOctaveLabel + i));
    // A control that is absent or of another type leaves a null pointer; the code below tests
    // these pointers and does without the control.
    map_ = dynamic_cast<ZoneMap*>(findControl(kZoneMapId));
    if (map_) {
        map_->addListener(this);
        // The map gets functions rather than values, so it sees the owner's engine and address as
        // they are when it asks, even if the owner is set after the build. The form's pointer is
        // passed along, so the form must live as long as the map calls them.
        map_->bind(
            this, [](void* form) { return static_cast<ZoneMapForm*>(form)->engine(); },
            [](void* form) { return static_cast<ZoneMapForm*>(form)->address(); });
        map_->setNameFont(kSampleNameFont);
    }
    band_ = dynamic_cast<RubberBandZoom*>(findControl(kRubberBandId));
    if (band_) {
        band_->addListener(this);
        // The band stays disabled until an Alt press over the map enables it in handleEvent().
        band_->setEnabled(false);
    }
    addKeyLabels();
    // Two labels because a white key is made of two rectangles; a black root key shows just the
    // first.
    for (int32_t i = 0; i < 2; ++i) {
        auto label = std::make_unique<QV::QGL::LabelControl>();
        label->setId(i == 0 ? kUpperHighlightId : kLowerHighlightId);
        label->setBackgroundMode(1);
        label->setBackgroundColour(kHighlightColour);
        label->setRect({0, 0, 0, 0});
        label->setVisible(false);
        label->setEnabled(false);
        // The plain pointer is taken before the label is moved into the form, which owns it from
        // then on.
        highlights_[std::size_t(i)] = label.get();
        addControl(std::move(label));
    }
    updateScrollArea();
}

// Creates one label per key and leaves its rectangle to layoutKeyboard(). The parts are stored by
// octave and key, so part [o][n] belongs to note o * 12 + n.
void ZoneMapForm::addKeyLabels()
{
    for (int32_t o = 0; o < kOctaves; ++o) {
        // Keys of an octave without a label get no part; layoutKeyboard() skips the null entries.
        if (!labels_[std::size_t(o)])
            continue;
        for (int32_t n = 0; n < 12; ++n) {
            // The last octave stops after note 127, its eighth key.
            if (o * 12 + n >= kKeyCount)
                break;
            auto part = std::make_unique<QV::QGL::LabelControl>();
            part->setBackgroundMode(1);
            // A black key's part fills the key, a white key's part is just the line at its left
            // edge, hence the two colours.
            part->setBackgroundColour(isBlack(n) ? kBlackKeyColour : kKeyEdgeColour);
            part->setEnabled(false);
            keyParts_[std::size_t(o)][std::size_t(n)] = part.get();
            addControl(std::move(part));
        }
    }
}

void ZoneMapForm::setSize(int32_t width, int32_t height)
{
    // The scroll position is read before the base takes the new size, because the resize and
    // updateScrollArea() both change what it is measured against.
    const WaveZoom::PaneScroll part = WaveZoom::paneScroll(*this);
    ScrollableForm::setSize(width, height);
    // Before the build there are no labels or map to place; buildForm() does the first layout
    // itself.
    if (!built_)
        return;
    updateScrollArea();
    WaveZoom::scrollPaneTo(*this, part);
    // Scrolling moved the visible bottom edge, to which the strip is pinned.
    layoutKeyboard();
}

void ZoneMapForm::layout()
{
    // Scrolling moves the content, so the strip has to be placed again at the new visible bottom.
    // The owner gets the offset to follow the view.
    layoutKeyboard();
    if (owner_) {
        const QV::QGL::PanePoint offset = scrollOffset();
        owner_->onZoneMapScrolled(offset.x, offset.y);
    }
}

int32_t ZoneMapForm::octaveWidth() const noexcept
{
    return int32_t(std::lround(kOctaveWidth * kZoomFactors[std::clamp(hZoom_, 0, kMaxZoom)]));
}

QV::GP::Rect ZoneMapForm::visibleContent() const
{
    const Rect client = clientRect();
    // Offsets are 0 or negative, so subtracting them turns the client area into content
    // coordinates: an offset of -300 makes the left edge 300.
    const QV::QGL::PanePoint offset = scrollOffset();
    return {client.left - offset.x, client.top - offset.y, client.right - offset.x, client.bottom - offset.y};
}

bool ZoneMapForm::isListView() const
{
    const BProgram* p = program();
    return p && p->storedEditor.mapListMode;
}

// The list counts as zoomed vertically whatever the zoom level is.
bool ZoneMapForm::isVerticallyZoomed() const { return vZoom_ > 0 || isListView(); }

// Answers a key's rectangles in content coordinates, false for a key outside 0 to 127 or without a
// first octave label. The lower rectangle stays empty for black keys. The result is only as
// current as the last layoutKeyboard(), which places the label it measures from.
bool ZoneMapForm::keyRects(int32_t key, QV::GP::Rect& upper, QV::GP::Rect& lower) const
{
    upper = lower = {0, 0, 0, 0};
    const QV::QGL::LabelControl* first = labels_[0];
    if (key < 0 || key >= kKeyCount || !first)
        return false;
    const double f = kZoomFactors[std::clamp(hZoom_, 0, kMaxZoom)];
    const KeyShape& s = kKeyShapes[key % 12];
    // The octaves before the last are equally wide, so the first label's width gives each octave's
    // start. Key 62 is shape 2 of octave 5; at zoom level 3 its upper part takes columns 34 to 48
    // and its lower part 29 to 53 from there.
    const int32_t x0 = first->rect().left + key / 12 * first->rect().width();
    const int32_t y0 = first->rect().top;
    upper = {x0 + scaledLeft(s.ul, f), y0 + s.ut, x0 + scaledRight(s.ur, f), y0 + s.ub};
    if (s.ll != s.lr)
        lower = {x0 + scaledLeft(s.ll, f), y0 + s.lt, x0 + scaledRight(s.lr, f), y0 + s.lb};
    return true;
}

// Places the octave labels first, then the key parts, then the highlights, since the last two are
// measured from the labels. It runs again after each scroll or size change, or the strip would
// move away with the content.
void ZoneMapForm::layoutKeyboard()
{
    const int32_t octave = octaveWidth();
    const int32_t bottom = visibleContent().bottom;
    int32_t x = 0;
    for (int32_t o = 0; o < kOctaves; ++o) {
        QV::QGL::LabelControl* label = labels_[std::size_t(o)];
        if (!label)
            continue;
        // The last label covers 8 of 12 keys: an octave of 72 pixels gives it 48.
        const int32_t w = o + 1 == kOctaves ? octave * kLastOctaveKeys / 12 : octave;
        // At least the 41 rows the key shapes need, even if the label was laid out lower.
        const int32_t h = std::max(label->rect().height(), kStripBottom);
        label->setRect({x, bottom - h, x + w, bottom});
        x += w;
    }
    // The sum of the placed labels is the width of the whole content, used for the map, the band
    // and the scroll range.
    stripWidth_ = x;
    // The black keys, and a line at each white key's left edge.
    for (int32_t o = 0; o < kOctaves; ++o)
        for (int32_t n = 0; n < 12; ++n) {
            QV::QGL::LabelControl* part = keyParts_[std::size_t(o)][std::size_t(n)];
            Rect upper, lower;
            if (!part || !keyRects(o * 12 + n, upper, lower))
                continue;
            // The line of a white key runs from the top of its upper part to the bottom of its
            // lower one, at the lower part's left edge.
            if (isBlack(n))
                part->setRect(upper);
            else
                part->setRect({lower.left, upper.top, lower.left + 1, lower.bottom});
        }
    updateKeyHighlights();
}

// Marks the current zone's root key. Both highlights are hidden first, so that without a zone, or
// with a root outside the keyboard, no old mark remains.
void ZoneMapForm::updateKeyHighlights()
{
    for (QV::QGL::LabelControl* h : highlights_)
        if (h)
            h->setVisible(false);
    for (QV::QGL::LabelControl* label : labels_)
        if (label)
            label->invalidate();
    const BZone* zone = owner_ ? owner_->currentZone() : nullptr;
    if (!zone)
        return;
    Rect upper, lower;
    if (!keyRects(zone->rootKey, upper, lower))
        return;
    const Rect rects[2] = {upper, lower};
    // For a black root key the lower rectangle is empty, so its label stays hidden.
    for (int32_t i = 0; i < 2; ++i)
        if (QV::QGL::LabelControl* h = highlights_[std::size_t(i)]; h && !rects[i].isEmpty()) {
            h->setRect(rects[i]);
            h->setVisible(true);
        }
    // The panel's root key field is set here too, so that the number follows while the key is
    // dragged.
    if (owner_)
        if (ValueEditEx* root = owner_->valueEdit(MapEditorModule::kRootKeyEdit))
            root->setValue(zone->rootKey);
}

// Sizes the map, the band and the content for the current zoom. The keyboard is laid out at the
// start because it yields stripWidth_, and again at the end because the visible bottom may have
// moved.
void ZoneMapForm::updateScrollArea()
{
    layoutKeyboard();
    const int32_t stripHeight = labels_[0] ? labels_[0]->rect().height() : 0;
    // The one-row content below pulls the view to the top: the part shown
    // is put back once the real height is set (as far as it still reaches).
    const QV::QGL::PanePoint shown = scrollOffset();
    // The content's width first: whether the horizontal bar shows decides
    // the visible height.
    setContentSize(stripWidth_, 1);
    const int32_t visible = clientRect().height();
    // A negative height means that there is no list to show: the zoom level decides then, and
    // level 0 fills the view above the strip.
    int32_t height = map_ ? map_->listHeight() : -1;
    if (height < 0)
        height = vZoom_ > 0 ? kZoomedHeights[vZoom_ - 1] : visible - stripHeight;
    // A short list or zoom height is stretched, so that the map reaches down to the strip.
    height = std::max(height, visible - stripHeight);
    if (map_)
        map_->setRect({0, 0, stripWidth_, std::max(height, 0)});
    // The band covers exactly the map, so its coordinates can be read as map coordinates in
    // rubberBandZoom().
    if (band_)
        band_->setRect({0, 0, stripWidth_, std::max(height, 0)});
    // The strip covers the bottom of the view; the extra height lets the map's last rows scroll up
    // above it.
    setContentSize(stripWidth_, std::max(height, 0) + stripHeight);
    updateScrollRange();
    scrollTo(shown);
    layoutKeyboard();
}

// Steps the zoom level up or down and answers false at either limit, where nothing is laid out or
// redrawn.
bool ZoneMapForm::zoomHorizontally(int32_t step)
{
    const int32_t level = std::clamp(hZoom_ + step, 0, kMaxZoom);
    if (level == hZoom_)
        return false;
    const QV::QGL::PanePoint before = scrollOffset();
    const int32_t oldWidth = std::max(stripWidth_, 1);
    hZoom_ = level;
    updateScrollArea();
    // The left edge keeps its relative place: offset -200 on a strip that grows from 512 to 768
    // pixels becomes -300. The product is taken in 64 bits so that it cannot overflow.
    scrollTo({int32_t(int64_t(before.x) * stripWidth_ / oldWidth), before.y});
    layoutKeyboard();
    invalidate();
    return true;
}

// Unlike the horizontal step this keeps the offset itself, as far as the new height allows it;
// updateScrollArea() puts it back.
bool ZoneMapForm::zoomVertically(int32_t step)
{
    const int32_t level = std::clamp(vZoom_ + step, 0, kMaxZoom);
    if (level == vZoom_)
        return false;
    vZoom_ = level;
    updateScrollArea();
    invalidate();
    return true;
}

// --- Keyboard strip ----------------------------------------------------------------------------

int32_t ZoneMapForm::velocityAt(int32_t key, int32_t y) const
{
    Rect upper, lower;
    if (!keyRects(key, upper, lower))
        return 0;
    const int32_t t = upper.top;
    // The full length of the key counts, so a black key covers the same velocity range as a white
    // one in fewer rows.
    const int32_t b = lower.isEmpty() ? upper.bottom : std::max(upper.bottom, lower.bottom);
    if (b <= t)
        return 127;
    // x runs from 1 at the key's top to 0 at its bottom, and the curve rises quickly at first. At
    // the top it gives -5, limited to 1; halfway 1 + int(97.65) = 98; at the bottom 133, limited
    // to 127.
    const double x = double(b - y) / double(b - t);
    const int32_t velocity = 1 + int32_t(126.0 * (1.1 * (1.0 - x * x) - 0.05));
    return std::clamp(velocity, 1, 127);
}

// Handles a press at content position x, y and answers whether the strip took it. A press on an
// octave label is taken even where no key lies, so that it does not reach the map beneath.
bool ZoneMapForm::pressKeyboard(int32_t x, int32_t y)
{
    const Rect view = visibleContent();
    if (x < view.left || x >= view.right || y < view.top || y >= view.bottom)
        return false;
    int32_t octave = -1;
    for (int32_t o = 0; o < kOctaves; ++o)
        if (const QV::QGL::LabelControl* l = labels_[std::size_t(o)]; l && inside(l->rect(), x, y))
            octave = o;
    if (octave < 0)
        return false;
    int32_t key = -1;
    // Rounded edges can overlap by a column; the lower key wins there because the search stops at
    // the first hit.
    for (int32_t n = 0; n < 12 && key < 0; ++n) {
        Rect upper, lower;
        if (keyRects(octave * 12 + n, upper, lower) && (inside(upper, x, y) || inside(lower, x, y)))
            key = octave * 12 + n;
    }
    BEngine* e = engine();
    if (key >= 0 && e) {
        // Remembered for the note-off, which must name this key wherever the pointer is by then.
        playedKey_ = key;
        e->queueGuiMidiEvent(address(), key, velocityAt(key, y), true, -1);
    }
    const BProgram* p = program();
    const BZone* zone = owner_ ? owner_->currentZone() : nullptr;
    // The same press that plays the current zone's root key also starts dragging it, unless the
    // mapping is locked. The start point and the old root are kept, since each later move is
    // measured from them.
    if (p && zone && !p->storedEditor.mapLocked) {
        Rect upper, lower;
        if (keyRects(zone->rootKey, upper, lower) && (inside(upper, x, y) || inside(lower, x, y))) {
            dragX_ = x;
            dragY_ = y;
            dragRoot_ = zone->rootKey;
        }
    }
    // The capture keeps moves and the release coming when the pointer leaves the strip; without it
    // a note could go on sounding.
    if (playedKey_ >= 0 || dragX_ >= 0) {
        captured_ = labels_[std::size_t(octave)];
        setCapture(captured_);
    }
    return true;
}

bool ZoneMapForm::dragRootKey(int32_t x, int32_t y)
{
    (void)y;
    BEngine* e = engine();
    const BProgram* p = program();
    if (dragX_ < 0 || !e || !p || !owner_ || !owner_->currentZone())
        return false;
    // One semitone is a twelfth of an octave, not the drawn width of a key. With 72 pixels per
    // octave that is 6: from root 60, a drag of 20 pixels to the right gives 60 + 3 = 63.
    const int32_t keyWidth = std::max(octaveWidth() / 12, 1);
    const int32_t root = std::clamp(dragRoot_ + (x - dragX_) / keyWidth, 0, 127);
    // Just the current zone follows the pointer; the other selected zones are moved once, in
    // releaseKeyboard().
    e->setZoneMapValue(address(), p->editor.masterZoneIdx, kMapRootKey, root, false);
    updateKeyHighlights();
    const Rect view = visibleContent();
    // Past an edge the view scrolls after the pointer. As x is a content coordinate, the scrolled
    // distance counts towards the drag at the next move.
    if (x < view.left)
        scrollBy(view.left - x, 0);
    else if (x >= view.right)
        scrollBy(view.right - 1 - x, 0);
    if (map_)
        map_->invalidate();
    return true;
}

// Ends both things a press may have started: the root drag, whose shift goes to the other selected
// zones, and the note.
void ZoneMapForm::releaseKeyboard()
{
    releaseCapture();
    captured_ = nullptr;
    BEngine* e = engine();
    BProgram* p = program();
    if (dragX_ >= 0 && e && p) {
        const int32_t current = p->editor.masterZoneIdx;
        if (const BZone* zone = p->zone(current)) {
            // The shift is what the current zone really moved, after its limit. Each other zone is
            // limited by itself: with a shift of +3 a root of 126 becomes 127, so distances
            // between zones can shrink at the ends.
            const int32_t moved = zone->rootKey - dragRoot_;
            for (int32_t i = 0; moved != 0 && i < p->zoneCount(); ++i) {
                const BZone* z = p->zone(i);
                if (i == current || !z || !z->editorState.selected)
                    continue;
                e->setZoneMapValue(address(), i, kMapRootKey, std::clamp(z->rootKey + moved, 0, 127), false);
            }
            // A moved root is an edit of the mapping as a dragged zone is:
            // the instrument has it to save and one undo step takes it back.
            if (moved != 0)
                e->instrumentChanged(address(), MapEditorModule::kChangeNudged, 0, 0);
        }
        dragX_ = dragY_ = dragRoot_ = -1;
        updateKeyHighlights();
        if (owner_) {
            owner_->showZoneValues();
            owner_->queueChange(nullptr, true);
        }
    }
    dragX_ = dragY_ = dragRoot_ = -1;
    // Independent of the drag: a key that was merely played needs its note-off too.
    if (playedKey_ >= 0 && e)
        e->queueGuiMidiEvent(address(), playedKey_, kNoteOffVelocity, true, -1);
    playedKey_ = -1;
}

// Ends the drag without moving the other selected zones. It leaves playedKey_ alone; the
// capture-lost branch of handleEvent() sends the note-off after this call.
void ZoneMapForm::cancelRootDrag()
{
    releaseCapture();
    captured_ = nullptr;
    // The current zone keeps the root the drag gave it: that is an edit to
    // save and to undo, as at a release, though the other zones stay.
    BEngine* e = engine();
    const BProgram* p = program();
    const BZone* zone = p ? p->zone(p->editor.masterZoneIdx) : nullptr;
    // Worked out before the next line clears the fields it reads.
    const bool moved = dragX_ >= 0 && e && zone && zone->rootKey != dragRoot_;
    dragX_ = dragY_ = dragRoot_ = -1;
    updateKeyHighlights();
    if (moved) {
        e->instrumentChanged(address(), MapEditorModule::kChangeNudged, 0, 0);
        if (owner_) {
            owner_->showZoneValues();
            owner_->queueChange(nullptr, true);
        }
    }
}

// --- Rubber band ------------------------------------------------------------------------------

void ZoneMapForm::rubberBandZoom(const QV::GP::Rect& band)
{
    const Rect view = visibleContent();
    int32_t width = view.width();
    if (hZoom_ == 0 && !isListView())
        width -= 76;
    // The strip hides the bottom rows, so the height to fill is that above it.
    const int32_t height = std::max(view.height() - (labels_[0] ? labels_[0]->rect().height() : 0), 1);
    width = std::max(width, 1);
    // The sizes before the zoom turn band positions into fractions, which still hold when the
    // steps below have changed the map's size.
    const int32_t oldWidth = std::max(stripWidth_, 1);
    const int32_t oldHeight = std::max(map_ ? map_->rect().height() : 1, 1);
    // A band of more than 4 pixels in either direction zooms in; a smaller one is a click and
    // zooms out by one level.
    if (band.width() > 4 || band.height() > 4) {
        const double cx = (band.left + band.right) / 2.0 / oldWidth;
        const double cy = (band.top + band.bottom) / 2.0 / oldHeight;
        // The number of steps comes from how often the band fits into the view: 600 pixels over a
        // band of 200 give 3 - 1 = 2. A band of zero width takes none, which also avoids the
        // division. The height is treated alike.
        for (int32_t i = band.width() > 0 ? int32_t(std::lround(double(width) / band.width())) - 1 : 0;
             i > 0 && hZoom_ < kMaxZoom; --i)
            zoomHorizontally(1);
        for (int32_t i = band.height() > 0 ? int32_t(std::lround(double(height) / band.height())) - 1 : 0;
             i > 0 && vZoom_ < kMaxZoom; --i)
            zoomVertically(1);
        const int32_t mapHeight = map_ ? map_->rect().height() : 0;
        // Puts the band's centre at the view's centre: fraction 0.5 of a 1280 pixel strip in a 600
        // pixel view gives -(640 - 300) = -340.
        scrollTo({-int32_t(cx * stripWidth_ - view.width() / 2.0), -int32_t(cy * mapHeight - height / 2.0)});
    } else {
        // On a click the clicked point stays under the pointer: its fraction of the map and its
        // distance from the view's corner are kept across the zoom.
        const double fx = double(band.left) / oldWidth, fy = double(band.top) / oldHeight;
        const int32_t atX = band.left - view.left, atY = band.top - view.top;
        zoomHorizontally(-1);
        zoomVertically(-1);
        const int32_t mapHeight = map_ ? map_->rect().height() : 0;
        scrollTo({-int32_t(fx * stripWidth_ - atX), -int32_t(fy * mapHeight - atY)});
    }
    layoutKeyboard();
    invalidate();
}

// --- Drops ----------------------------------------------------------------------------------------

bool ZoneMapForm::dropOnMap(int32_t x, int32_t y, QV::UIA::DragDropData& drag, bool hoverOnly)
{
    // The list has no key and velocity position to drop on.
    if (isListView() || !map_)
        return false;
    std::vector<BPath> paths;
    bool slices = false;
    int32_t count = 0;
    // The samples the drop carries beyond the ones a drop maps.
    int32_t leftOut = 0;
    // The dropped items of other samplers' files, which are no samples.
    int32_t foreignItems = 0;
    std::string foreignName;
    QV::UIA::FileListClipBoardFormat files;
    // Tries three kinds of payload in turn: files from outside, items of the browser list, then
    // slices of the sample editor.
    if (drag.getData(files)) {
        for (const QV::GP::FileName& name : files.files())
            if (isAudioFile(name)) {
                // Samples beyond the limit are counted, not dropped silently, for the message
                // below.
                if (int32_t(paths.size()) < kMaxDroppedFiles)
                    paths.push_back(BPath::fromFileName(name));
                else
                    ++leftOut;
            }
        count = int32_t(paths.size());
    } else if (const BrowserListDropData* payload = BrowserListDropData::find(drag)) {
        for (const BrowserDragPath* record : payload->paths())
            if (record && isSampleKind(record->fileKind)) {
                // An item inside another sampler's file (a SoundFont's
                // preset) is an instrument the rack converts, not a sample
                // file a zone can play.
                if (record->path.kind() == BPath::kImplementation) {
                    if (const BPath sample = diskSampleOf(record->path); !sample.isEmpty()) {
                        if (int32_t(paths.size()) < kMaxDroppedFiles)
                            paths.push_back(sample);
                        else
                            ++leftOut;
                        continue;
                    }
                    // The name of the first one is enough, as the message shows a name only for a
                    // single item.
                    if (foreignItems++ == 0 && record->path.implementation()) {
                        foreignName = record->path.implementation()->nameText();
                        // Leaves what follows the last separator. Without one, find_last_of()
                        // gives npos, which plus 1 wraps to 0, and nothing is erased.
                        foreignName.erase(0, foreignName.find_last_of("/\\") + 1);
                    }
                    continue;
                }
                if (int32_t(paths.size()) < kMaxDroppedFiles)
                    paths.push_back(record->path);
                else
                    ++leftOut;
            }
        count = int32_t(paths.size());
    } else if (SampleEditorDropData::type() != 0 && drag.hasInternalData(SampleEditorDropData::type())) {
        slices = true;
        const BProgram* p = program();
        BEngine* e = engine();
        // The slices are those of the current zone; without a program or an engine there are none
        // and the drop maps nothing.
        count = p && e ? e->countActiveSlices(address(), p->editor.masterZoneIdx) : 0;
    } else {
        return false;
    }
    const Rect view = visibleContent();
    const int32_t labelHeight = labels_[0] ? labels_[0]->rect().height() : 0;
    const int32_t mapBottom = view.bottom - labelHeight;
    const int32_t dx = x - (labels_[0] ? labels_[0]->rect().left : 0);
    // Over the strip there is no height to read, so the fraction is 0 and the map is told through
    // `below`. Above it the fraction grows upwards: with a map from 0 to 400, y = 100 gives 0.75.
    const bool below = y >= mapBottom;
    const float fraction =
        below || mapBottom <= view.top ? 0.0f : float(mapBottom - y) / float(mapBottom - view.top);
    // Done on the drop as well as on hovering: the drop calls below pass no position, so this is
    // where the map learns the place.
    map_->showDropPreview(dx, fraction, count, below);
    if (!hoverOnly && count > 0) {
        if (slices)
            map_->dropSlices();
        else
            map_->dropFiles(paths, owner_ ? owner_->groupIndex() : 0);
        // Takes the preview away once the zones are made.
        map_->showDropPreview(-1, 0.0f, 0, false);
        if (owner_) {
            owner_->refresh();
            owner_->queueChange(nullptr, true);
        }
        // The rest were not mapped: the user is told rather than left to
        // find them missing.
        if (leftOut > 0) {
            // For 130 samples this reads "the first 127 of 130".
            const std::string text = "Only the first " + std::to_string(count) + " of " +
                                     std::to_string(count + leftOut) +
                                     " samples were mapped: one drop maps at most " +
                                     std::to_string(kMaxDroppedFiles) + ".";
            BMessageBox().show(BString(text.c_str()), QV::GP::MessageBoxIcon::information,
                               QV::GP::MessageBoxButtons::ok, 0);
        }
    }
    // Accepted so that the user learns where such an item goes instead of
    // seeing the drop refused, or a message about the group's samples.
    if (!hoverOnly && foreignItems > 0) {
        const std::string text =
            foreignItems == 1 && !foreignName.empty()
                ? "\"" + foreignName +
                      "\" is an instrument of another sampler's file, not a sample: drop it on the rack to load it."
                : std::to_string(foreignItems) +
                      " of the dropped items are instruments of another sampler's file, not samples: drop them on "
                      "the rack to load them.";
        BMessageBox().show(BString(text.c_str()), QV::GP::MessageBoxIcon::information, QV::GP::MessageBoxButtons::ok,
                           0);
    }
    // On hovering this decides whether the drop is offered, so items that just lead to the message
    // count too.
    return count > 0 || foreignItems > 0;
}

// --- Events ---------------------------------------------------------------------------------------

bool ZoneMapForm::handleEvent(int32_t code, intptr_t data)
{
    const QV::QGL::PanePoint offset = scrollOffset();
    if (code == QV::UIA::kMouseButtonEvent && data) {
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        const int32_t x = mouse.x - offset.x, y = mouse.y - offset.y;
        // The strip is asked before the map because it lies over the map's lower part: an Alt
        // press there plays a key instead of opening the band. A press it does not take goes on to
        // the base, which can then reach the band just enabled.
        if (mouse.button == 1 && mouse.action == QV::UIA::kMousePress) {
            if (owner_)
                owner_->setMapFocused(true);
            if (pressKeyboard(x, y))
                return true;
            // Alt over the map opens the zoom band there.
            if (band_ && map_ && (mouse.modifiers & QV::UIA::KeyCode::ModAlt) != 0 &&
                inside(map_->rect(), x, y))
                band_->setEnabled(true);
        } else if (mouse.button == 1 && mouse.action == QV::UIA::kMouseRelease && (playedKey_ >= 0 || dragX_ >= 0)) {
            // Checked without regard to the position, since a captured release may come from
            // outside the strip.
            releaseKeyboard();
            return true;
        }
        if (mouse.action == QV::UIA::kMouseRelease && band_ && band_->isEnabled()) {
            // The band takes the release; one that reported nothing closes.
            const bool handled = ScrollableForm::handleEvent(code, data);
            // If the band reported a rectangle, onControlEvent() has disabled it during the call
            // above. One still enabled and not open would stay over the map and take later clicks.
            if (band_->isEnabled() && !band_->bandOpen())
                band_->setEnabled(false);
            return handled;
        }
    } else if ((code == QV::UIA::kMouseMoveEvent || code == QV::UIA::kMouseDragMoveEvent) && data && dragX_ >= 0) {
        // The window hands the captured pointer's moves on as plain moves.
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseEventData*>(data);
        return dragRootKey(mouse.x - offset.x, mouse.y - offset.y);
    } else if (code == QV::UIA::kCaptureLostEvent && (dragX_ >= 0 || playedKey_ >= 0)) {
        // The drag is settled first; a sounding note is then stopped, as no release will arrive
        // for it.
        cancelRootDrag();
        if (playedKey_ >= 0 && engine())
            engine()->queueGuiMidiEvent(address(), playedKey_, kNoteOffVelocity, true, -1);
        playedKey_ = -1;
        return true;
    } else if ((code == QV::UIA::kDragOverEvent || code == QV::UIA::kDropEvent) && data) {
        auto& drag = *reinterpret_cast<QV::UIA::DragDropData*>(data);
        int32_t x = drag.x, y = drag.y;
        // The drop position comes in window coordinates and must be brought into those of the
        // controls before it is compared with their rectangles.
        windowToControls(x, y);
        const bool accepted = dropOnMap(x, y, drag, code == QV::UIA::kDragOverEvent);
        if (accepted)
            drag.acceptDrop(nullptr, platform::window::DROPEFFECT_COPY);
        return accepted;
    } else if ((code == QV::UIA::kDragLeaveEvent || code == QV::UIA::kMouseLeaveEvent) && map_) {
        // The pointer or the drag left: no key stays marked for a drop.
        map_->showDropPreview(-1, 0.0f, 0, false);
    }
    // A leaving pointer or drag comes here as well, so that the base also sees it.
    return ScrollableForm::handleEvent(code, data);
}

bool ZoneMapForm::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (controlId == kRubberBandId && code == QV::QGL::kValueChangedEvent && band_) {
        // The rectangle is copied and the band disabled before zooming, because the zoom gives the
        // band control a new rectangle.
        const Rect band = band_->band();
        band_->setEnabled(false);
        rubberBandZoom(band);
        return true;
    }
    if (controlId != kZoneMapId || code != QV::QGL::kValueChangedEvent || !data)
        return false;
    const auto& notice = *reinterpret_cast<const ZoneMapNotice*>(data);
    // The owner hears of the change first; updateKeyHighlights() then asks it for the current
    // zone.
    if (owner_)
        owner_->onZoneMapEvent(notice.kind);
    if (notice.kind == ZoneMapNotice::kSelection || notice.kind == ZoneMapNotice::kDragging)
        updateKeyHighlights();
    // The notice's position is relative to the map, so the map's corner is added for content
    // coordinates.
    if ((notice.kind == ZoneMapNotice::kDragging || notice.kind == ZoneMapNotice::kBanding) && map_)
        keepInView(map_->rect().left + notice.x, map_->rect().top + notice.y);
    return true;
}

void ZoneMapForm::keepInView(int32_t x, int32_t y)
{
    // The keyboard strip covers the bottom of the view: the map shows
    // above it.
    Rect view = visibleContent();
    if (const QV::QGL::LabelControl* first = labels_[0])
        view.bottom = std::clamp(first->rect().top, view.top, view.bottom);
    // The shift is for the content, so it runs against the pointer: past the left edge it is
    // positive. With a right edge of 700 and x = 790 it is 699 - 790 = -91, which brings x to the
    // last visible column.
    int32_t dx = 0, dy = 0;
    if (x < view.left)
        dx = view.left - x;
    else if (x >= view.right)
        dx = view.right - 1 - x;
    if (y < view.top)
        dy = view.top - y;
    else if (y >= view.bottom)
        dy = view.bottom - 1 - y;
    if (dx != 0 || dy != 0)
        scrollBy(dx, dy);
}

// --- ZoneMapSubFormCtrl ------------------------------------------------------------------------

QV::QGL::Control* ZoneMapSubFormCtrl::create()
{
    // A failed allocation gives null rather than an exception. The class name and id tell the base
    // which form to embed.
    auto* control = new (std::nothrow) ZoneMapSubFormCtrl;
    if (control) {
        control->setFormClassName(ZoneMapForm::className());
        control->setFormId(ZoneMapForm::kFormId);
    }
    return control;
}

bool ZoneMapSubFormCtrl::isVerticallyZoomed() const
{
    const ZoneMapForm* form = zoneMapForm();
    // False while no form is embedded.
    return form && form->isVerticallyZoomed();
}

std::unique_ptr<QV::QGL::Form> ZoneMapSubFormCtrl::createForm()
{
    return SubFormControl::createForm();
}

void ZoneMapSubFormCtrl::setRect(const QV::GP::Rect& rect)
{
    SubFormControl::setRect(rect);
    // The control may get its rectangle before a form is embedded; it then just keeps its own.
    // Otherwise setSize() lays out the map and the keyboard anew.
    if (QV::QGL::Form* form = embeddedForm())
        form->setSize(rect.width(), rect.height());
}
