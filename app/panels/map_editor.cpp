/*
 * Connects the controls of a zone mapping form to the zones of one instrument and copies the
 * instrument's state back into those controls. Input comes in through control events, window
 * events and notices from the zone map; edits go to the engine by instrument address, and a
 * finished edit is typically marked for undo, then shown by refresh, then announced by notice. The
 * panel shares the program's editor fields and the global preferences with other code, and keeps
 * measured distances for its layout, so buildForm has to run before any layout. Learning ranges
 * and selecting by played keys works by polling on timer ticks.
 */
#include "app/panels/map_editor.h"

#include "app/panels/map_operations.h"
#include "app/panels/zone_map_form.h"

#include "app/form_manager.h"

#include "ui/controls/button_menu.h"
#include "ui/controls/mapping_edit_ops.h"
#include "ui/controls/menu_opening.h"
#include "ui/controls/value_edit.h"
#include "ui/controls/zone_list.h"
#include "ui/controls/zone_map.h"
#include "ui/mainwindow/morph_dialogs.h"
#include "ui/mainwindow/zone_edit_menu.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/value_edit_control.h"
#include "ui/window/app_module.h"
#include "ui/window/application.h"
#include "ui/window/timer_manager.h"
#include "ui/window/window_events.h"

#include "engine/base/message_box.h"
#include "engine/edit/morph_maps.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/patchio/zone_file_steps.h"
#include "engine/services/slot_setters.h"
#include "engine/settings/preferences.h"

#include "varave/gp/message_box.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <new>
#include <optional>
#include <utility>
#include <vector>

using QV::QGL::MenuPath;

namespace {

constexpr const char* kNoneSelected = "(none selected)";
constexpr const char* kSelectZoneFirst = "Please select a zone first.";
constexpr const char* kUnsuitableTemplate = "This Zone's filename is not suitable as a mapping template.";
constexpr const char* kNoZonesSelected = "no zones selected";
constexpr const char* kReallyAddVelocityMorph = "really add velocity morph?";
constexpr const char* kMapModeTitles[MapEditorModule::kMapModes] = {
    "Map mode: Chromatic", "Map mode: White keys only", "Map mode: Black keys only",
    "Map mode: Snap to white keys", "Map mode: Snap to black keys"};
constexpr const char* kMapModeEntries[MapEditorModule::kMapModes] = {
    "Chromatic   ", "White keys only   ", "Black keys only   ", "Snap to white keys   ", "Snap to black keys   "};

// showZoneValues pairs these ids with its value array by index, so the order has to stay low key,
// high key, low velocity, high velocity, root key, volume, pan, tune. Changing one list without
// the other would show a value in the wrong edit.
constexpr int32_t kValueEditIds[] = {61, 62, 63, 64, 65, 66, 67, 68};
constexpr int32_t kListRowHeight = 11;
// The zone list's pictures: collapsed and expanded group markers.
constexpr int32_t kListPictures[2] = {469, 468};
// The zone list's texts: light on a zone's row, dark on a selected one.
constexpr int32_t kListFonts[2] = {16, 21};

// The engine's setZoneMapValue takes an integer for any field, so volume, pan and tune travel as
// the bit pattern of a float. The float is not converted to a number: 1.0f must arrive as its
// bits, not as 1.
int32_t floatBits(float f) { return std::bit_cast<int32_t>(f); }

// 6 dB per doubling of the gain factor.
double gainToDb(float gain) { return gain > 0.0f ? 6.0 * std::log2(double(gain)) : -36.0; }
// Twelve semitones per doubling: a ratio of 2.0 gives 12, 1.0 gives 0 and 0.5 gives -12. Zero and
// negative ratios have no logarithm and take -36, the low end of the tune edit's range.
// applyValueEdit holds the inverse.
double ratioToSemitones(float ratio) { return ratio > 0.0f ? 12.0 * std::log2(double(ratio)) : -36.0; }

// An empty path has no last element to ask for, so it gives an empty string.
std::string leafOf(const BPath& path)
{
    const int32_t count = path.elementCount();
    return count > 0 ? path.element(count - 1) : std::string();
}

// Cuts at the last dot alone, so "a.b.wav" becomes "a.b". A name whose last dot is its first
// character stays whole, or ".wav" would turn into an empty name.
std::string withoutExtension(const std::string& name)
{
    const std::size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

void showBox(const char* text, int icon, int buttons = QV::GP::MessageBoxButtons::ok)
{
    BMessageBox().show(BString(text), icon, buttons, 0);
}

} // namespace

// Gives null instead of throwing when memory runs out, so the caller has to check the result.
QV::QGL::Form* MapEditorModule::create() { return new (std::nothrow) MapEditorModule; }

MapEditorModule::~MapEditorModule()
{
    // The map form and the zone list go with the form's controls, after
    // this panel is no longer one: they must not ask it for the instrument.
    if (ZoneMapForm* form = zoneMapForm())
        form->setOwner(nullptr);
    // Binding nulls takes back the panel pointer and the two callbacks that buildForm handed over;
    // the list outlives this destructor's body and would otherwise keep a pointer to a panel that
    // is gone.
    if (zoneList_)
        zoneList_->bind(nullptr, nullptr, nullptr);
}

// --- Lookups ----------------------------------------------------------------------------------------

QV::QGL::Control* MapEditorModule::lookup(int32_t id) const
{
    // The qualified call goes to Form's own search, whatever a class further down declares under
    // that name. The cast lets const methods obtain controls that their callers then change.
    return const_cast<MapEditorModule*>(this)->Form::findControl(id);
}

// Null means either that the form has no such control or that the control is of another class.
// Callers test the result, so a form may leave edits out.
ValueEditEx* MapEditorModule::valueEdit(int32_t id) const { return dynamic_cast<ValueEditEx*>(lookup(id)); }

QV::QGL::SwitchControl* MapEditorModule::switchAt(int32_t id) const
{
    return dynamic_cast<QV::QGL::SwitchControl*>(lookup(id));
}

// Null until buildForm has found the map's host control, and for a form that has none, so each use
// tests it first.
ZoneMapForm* MapEditorModule::zoneMapForm() const { return mapHost_ ? mapHost_->zoneMapForm() : nullptr; }

// The current zone is the one at the master index, which is kept apart from the zones' selected
// flags. Several zones can be selected while none is current; takeSelectedAsCurrent deals with
// that case.
BZone* MapEditorModule::currentZone() const
{
    const BProgram* p = program();
    return p ? p->zone(p->editor.masterZoneIdx) : nullptr;
}

// The rule for what the map shows stays in the engine; a missing program or zone simply counts as
// not eligible.
bool MapEditorModule::isZoneEligible(int32_t zone) const
{
    const BProgram* p = program();
    const BZone* z = p ? p->zone(zone) : nullptr;
    return z && BEngine::isZoneVisibleInMap(*p, *z);
}

// Callback for the zone list. The untyped pointer must have started as a MapEditorModule pointer,
// as the one buildForm binds does, because a cast from void* adjusts nothing for base classes.
BEngine* MapEditorModule::engineOf(void* panel) { return static_cast<MapEditorModule*>(panel)->engine(); }

int32_t MapEditorModule::addressOf(void* panel) { return static_cast<MapEditorModule*>(panel)->instrumentAddress(); }

// The flag indexes the switch array directly, so it has to be one of the capture flag constants.
// Without a program the answer is false.
bool MapEditorModule::captureFlag(int32_t flag) const
{
    const BProgram* p = program();
    return p && p->editor.mapEditorSwitches[flag];
}

// Writes the flag and nothing else. Arming the engine and bringing the switches into line are left
// to the caller, as the MIDI switches in onControlEvent show.
void MapEditorModule::setCaptureFlag(int32_t flag, bool on)
{
    if (BProgram* p = program())
        p->editor.mapEditorSwitches[flag] = on;
}

// Call this after the edit is complete, because the undo step records the instrument as it stands
// at that moment. With no engine or a negative address there is no instrument, and the call does
// nothing.
void MapEditorModule::markChanged(int32_t kind)
{
    if (BEngine* e = engine(); e && instrumentAddress() >= 0)
        e->instrumentChanged(instrumentAddress(), kind, 0, 0);
}

// Announces a finished edit, passing true to queueChange. Selecting in the map and MIDI capture
// call queueChange with false instead, so the two kinds of change stay distinguishable to whoever
// receives them.
void MapEditorModule::notice() { queueChange(nullptr, true); }

// --- Build ------------------------------------------------------------------------------------------

void MapEditorModule::buildForm()
{
    // Building a second time would add the panel as a listener to the same controls again.
    if (isOpen())
        return;
    // The base class goes first, since the lookups that follow search the controls of the built
    // form.
    InstEditModule::buildForm();
    // Until this is set, setSize leaves the layout alone: the gaps measured below do not exist
    // yet, and a layout without them would push the map to the panel's edges.
    built_ = true;
    for (int32_t id : {kSpreadKeysButton, kSpreadVelocitiesButton, kAutoMapButton, kSpreadRootKeysButton,
                       kResolveKeysButton, kResolveVelocitiesButton, kListViewSwitch, kSelectedGroupsOnlySwitch,
                       kAutoSelectGroupSwitch, kSoloZoneSwitch, kLockSwitch, kPreviousSampleButton, kNextSampleButton,
                       kKeyRangesViaMidiSwitch, kVelocityRangesViaMidiSwitch, kSelectViaMidiSwitch, kCloseButton})
        if (QV::QGL::SwitchControl* s = switchAt(id))
            s->addListener(this);
    mapHost_ = dynamic_cast<ZoneMapSubFormCtrl*>(lookup(kZoneMapHost));
    if (mapHost_) {
        mapHost_->addListener(this);
        if (ZoneMapForm* form = zoneMapForm()) {
            form->setOwner(this);
            form->setSize(mapHost_->rect().width(), mapHost_->rect().height());
        }
        // Distances are measured once, from the form as it was designed, and the layout derives
        // the map's edges from them. In a panel 800 wide with the map's right edge at 780 the gap
        // is 20; widened to 1000, the edge goes to 980.
        mapLeft_ = mapHost_->rect().left;
        mapRightGap_ = width() - mapHost_->rect().right;
        mapBottomGap_ = height() - mapHost_->rect().bottom;
    }
    if (QV::QGL::Control* frame = lookup(kListFrameLabel))
        listBottomGap_ = height() - frame->rect().top;
    editMenu_ = dynamic_cast<ButtonMenuControl2*>(lookup(kEditMenuButton));
    if (editMenu_)
        editMenu_->addListener(this);
    zoneList_ = dynamic_cast<ZoneList*>(lookup(kZoneListId));
    if (zoneList_) {
        zoneList_->addListener(this);
        zoneList_->setFonts(kListFonts[0], kListFonts[1]);
        zoneList_->setPictures(kListPictures[0], kListPictures[1]);
        // The list gets functions that fetch the engine and the address, not their present values,
        // so it can ask the panel again when the panel shows another instrument. The destructor
        // undoes this binding.
        zoneList_->bind(this, &MapEditorModule::engineOf, &MapEditorModule::addressOf);
        // Hidden until layoutForListView finds that the program wants the list view.
        QV::QGL::showControl(zoneList_, false);
    }
    if (QV::QGL::Control* frame = lookup(kMapFrameLabel)) {
        frameRightGap_ = width() - frame->rect().right;
        frameBottomGap_ = height() - frame->rect().bottom;
    }
    for (int32_t id : kValueEditIds)
        if (ValueEditEx* edit = valueEdit(id))
            edit->addListener(this);
    for (int32_t id : {kLowKeyEdit, kHighKeyEdit, kRootKeyEdit})
        if (ValueEditEx* edit = valueEdit(id))
            edit->setNoteRange("", 0, 127);
    for (int32_t id : {kLowVelocityEdit, kHighVelocityEdit})
        if (ValueEditEx* edit = valueEdit(id))
        {
            // Velocities start at 1, because in MIDI a note-on with velocity 0 means that the key
            // was released. The same bounds are applied to learned velocities in pollMidiCapture.
            edit->setIntRange("", 1.0, 127.0, 1.0f);
            edit->setValueFormat("%d");
        }
    // Limits are in the units shown to the user: decibels for volume, percent for pan, semitones
    // for tune. A step of 0 leaves the field's own drag sensitivity in place.
    struct RealEdit {
        int32_t id;
        double low, high;
        const char* format;
        double step;
    };
    for (const RealEdit& r : {RealEdit{kVolumeEdit, -36.0, 36.0, "%.2f", 0.0},
                              RealEdit{kPanEdit, -100.0, 100.0, "%.1f", 0.0},
                              RealEdit{kTuneEdit, -36.0, 36.0, "%.2f", 0.01}})
        if (ValueEditEx* edit = valueEdit(r.id)) {
            edit->setValueType(QV::QGL::EditValue::kFloat);
            edit->setRange(r.low, r.high);
            edit->setValueFormat(r.format);
            if (r.step > 0.0)
                if (ValueEditField* field = edit->valueField())
                    field->setDragSensitivity(r.step);
        }
    sampleName_ = dynamic_cast<QV::QGL::LabelControl*>(lookup(kSampleNameLabel));
    prepareEditMenu();
}

// May be called before the form is built; the base class then takes the size and the layout waits.
void MapEditorModule::setSize(int32_t width, int32_t height)
{
    InstEditModule::setSize(width, height);
    if (built_)
        layoutForListView();
}

// Moves every control left to fit the popup. It works from the present positions, so it must run
// once, after buildForm: a second call would shift everything again.
void MapEditorModule::adaptToPopup()
{
    for (const std::unique_ptr<QV::QGL::Control>& c : controls())
        if (c) {
            QV::GP::Rect r = c->rect();
            r.left -= kPopupShift;
            r.right -= kPopupShift;
            c->setRect(r);
        }
    // The stored distances move with the controls, or the next layout would put the map and its
    // frame back where they were. A shift to the left lowers the left edge and widens the gap on
    // the right by the same amount; the vertical gaps are untouched.
    mapLeft_ -= kPopupShift;
    mapRightGap_ += kPopupShift;
    frameRightGap_ += kPopupShift;
    // The popup's own background shows where the picture leaves it.
    setBackgroundMode(kBackgroundPicture);
    setBackgroundPicture(kPopupBackgroundPicture);
    for (int32_t id : kPopupHiddenIds)
        QV::QGL::showControl(lookup(id), false);
    // From now on refresh compares the panel with its host and follows the host's size.
    inPopup_ = true;
}

// --- Refresh ----------------------------------------------------------------------------------------

void MapEditorModule::refresh()
{
    if (!canRefreshNow())
        return;
    // The popup's panel takes its host's size (the popup refreshes it after
    // every resize); the layout keeps the map's distances to the edges.
    if (inPopup_ && host() && (host()->width() != width() || host()->height() != height()))
        setSize(host()->width(), host()->height());
    const BProgram* p = program();
    if (!p) {
        // No instrument: nothing to show or edit.
        showZoneValues();
        return;
    }
    // The menu's group entries and check marks depend on the instrument and the preferences, so
    // the tree is made anew with the rest of the panel.
    prepareEditMenu();
    firstLayout_ = false;
    showZoneValues();
    const auto setSwitch = [this](int32_t id, bool on) {
        if (QV::QGL::SwitchControl* s = switchAt(id))
            s->setValue(on ? 1 : 0);
    };
    // The switches reflect three stores: the list view, group filter and lock come from
    // storedEditor, automatic group selection from the global preferences, and the MIDI captures
    // from the program's editor switches. onControlEvent writes each back to the place it is read
    // from here, and the two have to stay in step.
    setSwitch(kListViewSwitch, p->storedEditor.mapListMode);
    setSwitch(kSelectedGroupsOnlySwitch, p->storedEditor.mapOwnGroupsOnly);
    setSwitch(kAutoSelectGroupSwitch, gPreferences.mapEditAutoSelectGroups);
    setSwitch(kSelectViaMidiSwitch, p->editor.mapEditorSwitches[kSelectViaMidiFlag]);
    setSwitch(kKeyRangesViaMidiSwitch, p->editor.mapEditorSwitches[kKeyRangesViaMidiFlag]);
    setSwitch(kVelocityRangesViaMidiSwitch, p->editor.mapEditorSwitches[kVelocityRangesViaMidiFlag]);
    setSwitch(kLockSwitch, p->storedEditor.mapLocked);
    // Arming is repeated at each refresh while the flag is on, so an instrument that comes into
    // view with the flag already set is armed without a click on the switch.
    if (p->editor.mapEditorSwitches[kSelectViaMidiFlag])
        if (BEngine* e = engine())
            e->armSelectByMidi(instrumentAddress(), kCaptureSelect);
    // Has to be read before layoutForListView, which overwrites listShown_; afterwards a change of
    // view could no longer be told.
    const bool wasList = listShown_;
    layoutForListView();
    // Taken before the new layout scrolls the map.
    const QV::QGL::PanePoint saved = savedScroll_[listShown_ ? 1 : 0];
    ZoneMapForm* form = zoneMapForm();
    if (form) {
        // The preference may hold a mode outside the range; it is pulled to the nearest end, as
        // prepareEditMenu does before using it as an index.
        if (ZoneMap* map = form->zoneMap())
            map->setPlacementMode(std::clamp(gPreferences.mapEditMapMode, 0, kMapModes - 1));
        form->updateScrollArea();
        form->invalidate();
        // A position is restored just when the view has switched. An ordinary refresh, such as the
        // one after an edit, leaves the map where the user scrolled it.
        if (wasList != listShown_) {
            form->scrollTo(saved);
            ++scrollRestores_;
        }
    }
}

// Places the map, its frame and the zone list for the present size and view. Right and bottom
// edges are worked out from the panel's size and the stored gaps, not from the previous
// rectangles, so running it repeatedly or through many sizes does not let them drift.
void MapEditorModule::layoutForListView()
{
    const BProgram* p = program();
    const bool list = p && p->storedEditor.mapListMode;
    listShown_ = list;
    QV::QGL::Control* frame = lookup(kListFrameLabel);
    for (QV::QGL::Control* c : {static_cast<QV::QGL::Control*>(zoneList_), frame})
        if (c) {
            QV::QGL::showControl(c, list);
            QV::GP::Rect r = c->rect();
            // At most 6 pixels of the measured gap are kept below the list: in a panel 300 high a
            // gap of 40 puts the bottom at 294. Without a measured gap the list reaches the
            // panel's edge.
            r.bottom = height() - (listBottomGap_ > 0 ? std::min(listBottomGap_, 6) : 0);
            c->setRect(r);
        }
    if (mapHost_) {
        QV::GP::Rect r = mapHost_->rect();
        // In the list view the map gives up room on its left and begins 2 pixels past the list, so
        // a list ending at 150 puts it at 152. Otherwise it returns to its designed left edge.
        r.left = list && zoneList_ ? zoneList_->rect().right + 2 : mapLeft_;
        r.right = width() - mapRightGap_;
        r.bottom = height() - mapBottomGap_;
        mapHost_->setRect(r);
    }
    if (QV::QGL::Control* mapFrame = lookup(kMapFrameLabel)) {
        QV::GP::Rect r = mapFrame->rect();
        r.right = width() - frameRightGap_;
        r.bottom = height() - frameBottomGap_;
        mapFrame->setRect(r);
        // The corner piece keeps its own size and follows the frame's lower right corner: with the
        // frame ending at 780, 400, a piece of 16 by 16 covers 764 to 780 and 384 to 400.
        if (QV::QGL::Control* corner = lookup(kCornerLabel)) {
            const QV::GP::Rect c = corner->rect();
            corner->setRect({r.right - c.width(), r.bottom - c.height(), r.right, r.bottom});
        }
    }
    // The map here and the list below must receive the same row height, or the names would not
    // stand beside the rows they belong to. Leaving the list view hands both 0.
    if (ZoneMapForm* form = zoneMapForm())
        if (ZoneMap* map = form->zoneMap())
            map->setRowHeight(list ? kListRowHeight : 0);
    if (zoneList_)
        zoneList_->setRowHeight(list ? kListRowHeight : 0);
}

// Fills the value edits from the selected zones that have a sample. The first such zone supplies
// the numbers, and an edit whose value differs in another one is marked undefined, so that a mixed
// selection does not pass for a uniform one. With no such zone the edits are hidden.
void MapEditorModule::showZoneValues()
{
    const BProgram* p = program();
    if (!p) {
        for (int32_t id : kValueEditIds)
            QV::QGL::showControl(valueEdit(id), false);
        if (sampleName_)
            sampleName_->setText(kNoneSelected);
        return;
    }
    if (QV::QGL::SwitchControl* solo = switchAt(kSoloZoneSwitch))
        solo->setValue(p->zoneSolo ? 1 : 0);
    std::array<double, 8> values{};
    std::array<bool, 8> differ{};
    bool any = false;
    for (int32_t i = 0; i < p->zoneCount(); ++i) {
        const BZone* z = p->zone(i);
        if (!z || !z->editorState.selected || !z->sample)
            continue;
        // Same order as kValueEditIds. Stored factors are turned into what the user reads: a
        // volume of 2.0 becomes 6 dB, a pan of 0.25 becomes 25, a tune of 0.5 becomes -12
        // semitones.
        const std::array<double, 8> v = {double(z->lowKey),   double(z->highKey),        double(z->lowVelocity),
                                         double(z->highVelocity), double(z->rootKey),    gainToDb(z->zoneVolume),
                                         double(z->zonePan) * 100.0, ratioToSemitones(z->zoneTune)};
        // Later zones are compared with the first and not with one another, which is enough to
        // find any difference. The small tolerance keeps rounding in the logarithms from counting
        // as one.
        if (!any)
            values = v;
        else
            for (std::size_t k = 0; k < v.size(); ++k)
                if (std::abs(v[k] - values[k]) > 1e-6)
                    differ[k] = true;
        any = true;
    }
    for (std::size_t k = 0; k < 8; ++k) {
        ValueEditEx* edit = valueEdit(kValueEditIds[k]);
        if (!edit)
            continue;
        // The mark is cleared before anything else, or one left by an earlier mixed selection
        // would remain on a value that is now the same in all the zones.
        ValueEditField* field = edit->valueField();
        if (field)
            field->setUndefined(false);
        if (any) {
            // The edit holds its number before scaling, while the values here are already scaled,
            // so the scale is divided out. applyValueEdit takes the opposite way through
            // scaledValue.
            edit->setValue(values[k] / double(edit->scale()));
            if (differ[k] && field)
                field->setUndefined(true);
        }
        QV::QGL::showControl(edit, any);
    }
    if (sampleName_) {
        // Three cases: nothing to show, zones selected while the current one is missing or has no
        // sample, which gives a dash, and otherwise the file name of the current zone's sample
        // without its folders.
        if (!any)
            sampleName_->setText(kNoneSelected);
        else if (const BZone* current = currentZone(); !current || !current->sample)
            sampleName_->setText("-");
        else
            sampleName_->setTextString(leafOf(current->sample->path));
    }
    if (ZoneMapForm* form = zoneMapForm()) {
        form->updateScrollArea();
        form->invalidate();
    }
}

// Writes one edit's value to all the selected zones. While a value is still being dragged final is
// false and just the map is redrawn; the undo step, the refresh and the notice wait for the final
// value, so one drag makes one step and not dozens.
void MapEditorModule::applyValueEdit(int32_t controlId, bool final)
{
    BEngine* e = engine();
    BProgram* p = program();
    ValueEditEx* edit = valueEdit(controlId);
    // The edits show the selected zones and write them: a band selection
    // that ended off every zone leaves none current, but the zones it
    // selected take what is typed all the same.
    if (!e || !p || !edit || p->zoneCount() == 0)
        return;
    const double v = edit->scaledValue();
    const int32_t address = instrumentAddress();
    bool wrote = false;
    for (int32_t i = 0; i < p->zoneCount(); ++i) {
        const BZone* z = p->zone(i);
        if (!z || !z->editorState.selected)
            continue;
        // Keys and velocities are whole numbers, so the value is rounded, 60.6 to 61. The volume,
        // pan and tune cases ignore this and use the unrounded value.
        const int32_t key = int32_t(std::lround(v));
        switch (controlId) {
        // Each bound stops at the opposite bound of its own zone, so typing cannot turn a range
        // around. Typing 72 as the low key of a zone that ends at 64 gives that zone 64, while
        // another selected zone ending at 90 gets 72.
        case kLowKeyEdit: e->setZoneMapValue(address, i, kMapLowKey, std::min<int32_t>(key, z->highKey), false); break;
        case kHighKeyEdit: e->setZoneMapValue(address, i, kMapHighKey, std::max<int32_t>(key, z->lowKey), false); break;
        case kLowVelocityEdit:
            e->setZoneMapValue(address, i, kMapLowVelocity, std::min<int32_t>(key, z->highVelocity), false);
            break;
        case kHighVelocityEdit:
            e->setZoneMapValue(address, i, kMapHighVelocity, std::max<int32_t>(key, z->lowVelocity), false);
            break;
        case kRootKeyEdit: e->setZoneMapValue(address, i, kMapRootKey, key, false); break;
        case kVolumeEdit:
            // Inverse of gainToDb: 6 dB becomes a factor of 2.0, 0 dB becomes 1.0 and -6 dB
            // becomes 0.5.
            e->setZoneMapValue(address, i, kMapVolume, floatBits(float(std::exp2(v / 6.0))), false);
            break;
        case kPanEdit: e->setZoneMapValue(address, i, kMapPan, floatBits(float(v * 0.01)), false); break;
        case kTuneEdit:
            // Inverse of ratioToSemitones: 12 semitones give a ratio of 2.0 and -12 give 0.5.
            e->setZoneMapValue(address, i, kMapTune, floatBits(float(std::exp2(v / 12.0))), false);
            break;
        default: return;
        }
        wrote = true;
    }
    if (!wrote)
        return;
    if (ZoneMapForm* form = zoneMapForm())
        form->invalidate();
    if (!final)
        return;
    // The comparison leans on the order of the ids, where the key and velocity bounds come up to
    // kHighVelocityEdit. Root key, pan and tune do without this engine refresh. An edit added
    // among these ids has to fit that order.
    if (controlId <= kHighVelocityEdit || controlId == kVolumeEdit)
        e->refreshInstrument(address);
    // Marked first, so the step exists before refresh and the notice let others react to the edit.
    markChanged(kChangeNudged);
    refresh();
    notice();
}

// --- Control events ----------------------------------------------------------------------------------

bool MapEditorModule::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    // The base class gets the event first, and what it consumes goes no further.
    if (Module::onControlEvent(controlId, code, data))
        return true;
    BEngine* e = engine();
    BProgram* p = program();
    const int32_t address = instrumentAddress();
    if (!e || !p)
        return false;
    // Handled ahead of the test for value changes below, because the menu also reports that it is
    // about to open, which is a different code. The tree is rebuilt at that point so that its
    // groups and check marks are up to date.
    if (controlId == kEditMenuButton) {
        if (code == kMenuAboutToOpenEvent) {
            prepareEditMenu();
            return false;
        }
        if (code == QV::QGL::kValueChangedEvent && data && editMenu_) {
            // Two casts deep: the event carries a ButtonMenuNotice, and that notice's own data is
            // the path of the chosen entry. This holds just for a value change of the menu button.
            // A missing or empty path chooses nothing, yet the event still counts as handled.
            const auto& pick = *reinterpret_cast<const ButtonMenuNotice*>(data);
            if (const auto* path = reinterpret_cast<const MenuPath*>(pick.data); path && !path->empty()) {
                const int32_t id = editMenu_->menuControl().entryValueAtPath(*path);
                onEditMenuChoice(id, *path);
            }
            return true;
        }
        return false;
    }
    if (code != QV::QGL::kValueChangedEvent)
        return false;
    const QV::QGL::SwitchControl* s = switchAt(controlId);
    // Stays false for controls that are not switches; the cases for plain buttons do not look at
    // it.
    const bool on = s && s->value() > 0;
    switch (controlId) {
    case kSpreadKeysButton: runRangeOperation(kSpreadKeysEntry); return true;
    case kSpreadVelocitiesButton: runRangeOperation(kSpreadVelocitiesEntry); return true;
    case kSpreadRootKeysButton: runRangeOperation(kSpreadRootKeysEntry); return true;
    case kResolveKeysButton: runRangeOperation(kResolveKeysEntry); return true;
    case kResolveVelocitiesButton: runRangeOperation(kResolveVelocitiesEntry); return true;
    case kAutoMapButton: autoMapSelected(); return true;
    case kListViewSwitch:
        p->storedEditor.mapListMode = on;
        refresh();
        return true;
    case kSoloZoneSwitch: e->setSelectedZonesOnly(address, on); return true;
    case kSelectViaMidiSwitch:
        // Selecting by MIDI and learning ranges exclude each other, so both range flags go off
        // before this one is set. Forgetting the held keys makes a key that is already down count
        // as newly pressed at the next poll.
        setCaptureFlag(kKeyRangesViaMidiFlag, false);
        setCaptureFlag(kVelocityRangesViaMidiFlag, false);
        setCaptureFlag(kSelectViaMidiFlag, on);
        heldKeys_.fill(false);
        if (on)
            e->armSelectByMidi(address, kCaptureSelect);
        refresh();
        return true;
    case kVelocityRangesViaMidiSwitch:
    case kKeyRangesViaMidiSwitch:
        // Just the select capture is turned off here. The key and the velocity capture may be on
        // together and then learn from the same two notes.
        setCaptureFlag(kSelectViaMidiFlag, false);
        setCaptureFlag(controlId == kKeyRangesViaMidiSwitch ? kKeyRangesViaMidiFlag : kVelocityRangesViaMidiFlag, on);
        if (on)
            e->armSelectByMidi(address, kCaptureRanges);
        refresh();
        return true;
    case kZoneListId:
        queueChange(nullptr, true);
        refresh();
        if (ZoneMapForm* form = zoneMapForm())
            form->updateKeyHighlights();
        return true;
    // Turning the filter on clears the selection first, so no zone of a group left out by it stays
    // selected and exposed to the next edit.
    case kSelectedGroupsOnlySwitch:
        p->storedEditor.mapOwnGroupsOnly = on;
        if (on)
            e->deselectAllZones(address);
        notice();
        return true;
    case kAutoSelectGroupSwitch: gPreferences.mapEditAutoSelectGroups = on; return true;
    case kLockSwitch: p->storedEditor.mapLocked = on; return true;
    case kPreviousSampleButton:
    case kNextSampleButton:
        if (const BZone* z = currentZone()) {
            // Kept as a copy, because stepping may give the zone another sample and the old path
            // is needed for the comparison afterwards.
            const BPath before = z->sample ? z->sample->path : BPath();
            stepZoneSample(*e, address, p->editor.masterZoneIdx, controlId == kNextSampleButton);
            // The zone playing another file is an edit of the instrument:
            // marked, so that it asks to be saved and undo steps over it.
            z = currentZone();
            if (z && z->sample && !(z->sample->path == before))
                markChanged(kChangeNudged);
            refresh();
            notice();
        }
        return true;
    case kCloseButton: closeMappingEditor(); return true;
    default: break;
    }
    // The value edits are recognised by a range of ids, so these must stay consecutive. An event
    // without a notice counts as final and is written with an undo step.
    if (controlId >= kLowKeyEdit && controlId <= kTuneEdit) {
        const auto* edit = data ? reinterpret_cast<const ValueEditNotice*>(data) : nullptr;
        applyValueEdit(controlId, !edit || edit->final);
        return true;
    }
    return false;
}

void MapEditorModule::closeMappingEditor()
{
    // Closing means clearing the flag in the program and announcing it; the panel does not remove
    // itself. Index 0 stands for this editor, index 1 for the wave editor.
    if (BProgram* p = program()) {
        p->storedEditor.editorsOpen[0] = false;
        notice();
    }
}

void MapEditorModule::openWaveEditor()
{
    // The wave editor needs a current zone to show. Both flags change before the single notice, so
    // listeners see the switch from one editor to the other as one step.
    BProgram* p = program();
    if (!p || !currentZone())
        return;
    p->storedEditor.editorsOpen[0] = false;
    p->storedEditor.editorsOpen[1] = true;
    notice();
}

// --- Zone map events ---------------------------------------------------------------------------------

void MapEditorModule::onZoneMapEvent(int32_t kind)
{
    switch (kind) {
    // A selection changes no instrument data, hence no undo step and queueChange with false. It
    // also gives the map the keyboard, which handleKey requires and a press elsewhere in the panel
    // takes away.
    case ZoneMapNotice::kSelection:
        setSelected(true);
        showZoneValues();
        queueChange(nullptr, false);
        if (zoneList_)
            zoneList_->invalidate();
        mapFocused_ = true;
        break;
    // While zones are being dragged just the numbers follow; the full refresh and the notice come
    // once, when the drag ends.
    case ZoneMapNotice::kDragging: showZoneValues(); break;
    case ZoneMapNotice::kDragEnded:
    case ZoneMapNotice::kFilesMapped:
        refresh();
        notice();
        break;
    case ZoneMapNotice::kOpened: openWaveEditor(); break;
    default: break;
    }
}

void MapEditorModule::onZoneMapScrolled(int32_t x, int32_t y)
{
    // The position goes into the slot of the view now showing, from which refresh takes it after a
    // switch. Passing the vertical offset on to the list keeps its names level with the map's
    // rows.
    savedScroll_[listShown_ ? 1 : 0] = {x, y};
    if (zoneList_) {
        zoneList_->setRowOffset(y);
        zoneList_->invalidate();
    }
}

// --- Range operations -------------------------------------------------------------------------------

void MapEditorModule::autoSpreadKeyRanges()
{
    // This wrapper and the four after it do the mapping work alone. The undo step, the refresh and
    // the notice belong to runRangeOperation, so calling one of them directly leaves those to the
    // caller.
    if (BEngine* e = engine())
        mapops::autoSpreadKeyRanges(*e, instrumentAddress());
}

void MapEditorModule::autoSpreadRootKeys()
{
    if (BEngine* e = engine())
        mapops::autoSpreadRootKeys(*e, instrumentAddress());
}

void MapEditorModule::autoSpreadVelocityRanges()
{
    if (BEngine* e = engine())
        mapops::autoSpreadVelocityRanges(*e, instrumentAddress());
}

bool MapEditorModule::resolveKeyOverlaps()
{
    BEngine* e = engine();
    return e && mapops::resolveKeyOverlaps(*e, instrumentAddress());
}

bool MapEditorModule::resolveVelocityOverlaps()
{
    BEngine* e = engine();
    return e && mapops::resolveVelocityOverlaps(*e, instrumentAddress());
}

// One row of six numbers for each existing zone and a last row with the group count. Comparing two
// snapshots tells whether an operation changed the mapping. Volume, pan and tune are not part of
// it, so an edit of those alone would go unnoticed.
std::vector<std::array<int32_t, 6>> MapEditorModule::mappingSnapshot() const
{
    std::vector<std::array<int32_t, 6>> out;
    if (const BProgram* p = program()) {
        for (int32_t i = 0; i < p->zoneCount(); ++i)
            if (const BZone* z = p->zone(i))
                out.push_back({z->lowKey, z->highKey, z->rootKey, z->lowVelocity, z->highVelocity, z->groupIndex});
        // A group made for a group-name token is a change too.
        out.push_back({p->groupCount(), 0, 0, 0, 0, 0});
    }
    return out;
}

// Common path for the spread and resolve commands from buttons, menu and keys. Snapshots before
// and after decide whether an undo step is made; the refresh and the notice follow in either case,
// while an unknown entry returns without them.
void MapEditorModule::runRangeOperation(int32_t entry)
{
    if (!program())
        return;
    const std::vector<std::array<int32_t, 6>> before = mappingSnapshot();
    switch (entry) {
    case kSpreadKeysEntry: autoSpreadKeyRanges(); break;
    case kSpreadRootKeysEntry: autoSpreadRootKeys(); break;
    case kSpreadVelocitiesEntry: autoSpreadVelocityRanges(); break;
    case kResolveKeysEntry: resolveKeyOverlaps(); break;
    case kResolveVelocitiesEntry: resolveVelocityOverlaps(); break;
    default: return;
    }
    // The undo step holds the instrument as it is when marked: after the
    // operation, so that it can be stepped back to and forth. One that moved
    // nothing (no zone selected, no overlap) leaves no step undoing nothing.
    if (mappingSnapshot() != before)
        markChanged(kChangeSpread);
    refresh();
    notice();
}

// --- Edit menu ----------------------------------------------------------------------------------------

void MapEditorModule::prepareEditMenu()
{
    // An open menu shows the tree: it is rebuilt before it opens next.
    if (!editMenu_ || editMenu_->isMenuOpen())
        return;
    QV::QGL::PopupMenuControlBase& menu = editMenu_->menuControl();
    menu.clearMenuTree();
    // An empty path stands for the top level of the menu; addSubMenu returns the path under which
    // the entries of a submenu are added.
    const MenuPath root;
    buildZoneEditMenu(menu, root);
    fillMoveToGroupMenu(menu, engine(), instrumentAddress());
    menu.addSeparator(root);
    menu.addItem(root, "Create XMT morph layer   ", nullptr, kCreateMorphLayerEntry);
    menu.addItem(root, "Open XMT morph map editor   ", nullptr, kMorphMapEntry);
    menu.addItem(root, "Auto add XMT velocity morph   ", nullptr, kVelocityMorphEntry);
    menu.addSeparator(root);
    menu.addCheckItem(root, "Auto move root key   ", gPreferences.autoMoveRootKey, kAutoMoveRootKeyEntry);
    menu.addCheckItem(root, "Show sample names   ", gPreferences.showSampleNames, kShowSampleNamesEntry);
    // The mode indexes the title table, so it is brought into range first. The submenu's own title
    // then names the mode in force.
    const int32_t mode = std::clamp(gPreferences.mapEditMapMode, 0, kMapModes - 1);
    const MenuPath modes = menu.addSubMenu(root, kMapModeTitles[mode], kMapModeMenu);
    // Entry ids run upwards from kFirstMapModeEntry, and onEditMenuChoice subtracts the same base
    // to get the mode back.
    for (int32_t m = 0; m < kMapModes; ++m)
        menu.addCheckItem(modes, kMapModeEntries[m], m == mode, kFirstMapModeEntry + m);
    menu.addSeparator(root);
    menu.addItem(root, "Auto map - Setup   ", nullptr, kAutoMapSetupEntry);
    const MenuPath functions = menu.addSubMenu(root, "Auto map functions", kAutoMapFunctionsMenu);
    menu.addItem(functions, "Auto map selected   ", nullptr, kAutoMapSelectedEntry);
    menu.addItem(functions, "Auto-spread zone key ranges   ", nullptr, kSpreadKeysEntry);
    menu.addItem(functions, "Auto-spread key ranges via root keys   ", nullptr, kSpreadRootKeysEntry);
    menu.addItem(functions, "Auto-spread velocity ranges   ", nullptr, kSpreadVelocitiesEntry);
    menu.addItem(functions, "Resolve Overlapping key ranges  ", nullptr, kResolveKeysEntry);
    menu.addItem(functions, "Resolve Overlapping velocity ranges   ", nullptr, kResolveVelocitiesEntry);
}

// Settings and range operations return on their own, the latter because runRangeOperation has
// already sent a notice. The cases that break out of the switch share the notice at the end.
void MapEditorModule::onEditMenuChoice(int32_t id, const std::vector<int32_t>& path)
{
    BProgram* p = program();
    if (!p)
        return;
    switch (id) {
    case kShowSampleNamesEntry:
        gPreferences.showSampleNames = !gPreferences.showSampleNames;
        if (ZoneMapForm* form = zoneMapForm())
            form->invalidate();
        // Rebuilt at once so that the check mark agrees with the new setting; prepareEditMenu
        // skips this if the menu is still open, and the tree is then rebuilt before the next
        // opening.
        prepareEditMenu();
        return;
    case kAutoMoveRootKeyEntry:
        gPreferences.autoMoveRootKey = !gPreferences.autoMoveRootKey;
        prepareEditMenu();
        return;
    // One case per map mode. A further mode needs its own case here, or its id would run on to the
    // default branch.
    case kFirstMapModeEntry:
    case kFirstMapModeEntry + 1:
    case kFirstMapModeEntry + 2:
    case kFirstMapModeEntry + 3:
    case kFirstMapModeEntry + 4:
        gPreferences.mapEditMapMode = id - kFirstMapModeEntry;
        if (ZoneMapForm* form = zoneMapForm())
            if (ZoneMap* map = form->zoneMap())
                map->setPlacementMode(gPreferences.mapEditMapMode);
        prepareEditMenu();
        return;
    case kSpreadKeysEntry:
    case kSpreadRootKeysEntry:
    case kSpreadVelocitiesEntry:
    case kResolveKeysEntry:
    case kResolveVelocitiesEntry: runRangeOperation(id); return;
    case kAutoMapSelectedEntry: autoMapSelected(); break;
    case kAutoMapSetupEntry: openAutoMappingDialog(); break;
    case kCreateMorphLayerEntry: createMorphLayer(); break;
    case kMorphMapEntry: editMorphMap(); break;
    case kVelocityMorphEntry: addVelocityMorph(); break;
    default:
        // These ids belong to the shared zone menu, whose action reads the chosen entry from the
        // tree by its path. Nothing may rebuild the tree before this call, or the path could lead
        // to another entry.
        if ((id >= 0 && id <= kZoneBatchTools + 7) || id >= kZoneGroupEntryBase) {
            if (editMenu_)
                runZoneEditAction(editMenu_->menuControl(), path, this, instrumentAddress(), groupIndex());
            refresh();
            return;
        }
        break;
    }
    notice();
}

// --- Keys ---------------------------------------------------------------------------------------------

void MapEditorModule::rememberZoneCount()
{
    // First half of a pair: call it right before pasting, and selectPastedZones right after.
    const BProgram* p = program();
    if (p)
        rememberedZones_ = p->zoneCount();
}

// Takes the zones from the remembered count to the end as the pasted ones: with 10 zones before
// and 13 now, zones 10, 11 and 12 become selected. The flags are added to the present selection;
// nothing is deselected here. When the count has not grown the loop does nothing.
void MapEditorModule::selectPastedZones()
{
    BProgram* p = program();
    if (!p)
        return;
    // The remembered count may be stale when the paste failed or zones went.
    const int32_t from = std::clamp(rememberedZones_, 0, p->zoneCount());
    for (int32_t i = from; i < p->zoneCount(); ++i)
        if (BZone* z = p->zone(i))
            z->editorState.selected = true;
}

// Returns true when the key was used, which keeps it from the base class. Keys reach the map just
// while it has the focus, given by a selection in the map and lost by a press elsewhere in the
// panel.
bool MapEditorModule::handleKey(int32_t key, bool shift, bool ctrl)
{
    BEngine* e = engine();
    BProgram* p = program();
    const int32_t address = instrumentAddress();
    if (address < 0 || !e || !p || !mapFocused_)
        return false;
    int32_t keyStep = 0, velocityStep = 0;
    switch (key) {
    case kKeyLeft: keyStep = -1; break;
    case kKeyRight: keyStep = 1; break;
    case kKeyUp: velocityStep = 1; break;
    case kKeyDown: velocityStep = -1; break;
    default: break;
    }
    // In the list view Ctrl with Up or Down moves nothing. With both steps at 0 the key passes the
    // block below and is still consumed by the test for arrow keys after it.
    if (p->storedEditor.mapListMode && ctrl)
        velocityStep = 0;
    ZoneMapForm* form = zoneMapForm();
    if (keyStep != 0 || velocityStep != 0) {
        // Arrows alone move the selection to a neighbouring zone; with Ctrl they move the selected
        // zones themselves, and just that can make an undo step.
        if (!ctrl) {
            e->selectNeighbourZone(address, shift, keyStep, velocityStep);
        } else if (e->moveSelectedZones(address, shift, int16_t(keyStep), int16_t(velocityStep))) {
            // A step that moves nothing (no zone selected, or every one at
            // the edge already) leaves no undo step that would undo nothing.
            markChanged(kChangeNudged);
        }
        showZoneValues();
        notice();
        return true;
    }
    // Reached when the list view has cancelled a vertical step. The key is swallowed, so it does
    // not go on to the base class with another meaning.
    if (key == kKeyLeft || key == kKeyRight || key == kKeyUp || key == kKeyDown)
        return true;
    // Letters are folded to capitals so that the cases below hold with and without Shift; 'e'
    // becomes 'E'.
    const int32_t letter = key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key;
    bool handled = true;
    if (key == kKeyBackspace || key == kKeyDelete) {
        runZoneEditValue(kZoneDelete, 0, *this, address, groupIndex());
    } else if (key == '+' || key == kKeyPadPlus || (key == '=' && shift)) {
        // The layer names a key by what it types without Shift: a '+'
        // typed as Shift and '=' (US and UK layouts) arrives as '='.
        if (form)
            form->zoomHorizontally(1);
    } else if (key == '-' || key == kKeyPadMinus) {
        if (form)
            form->zoomHorizontally(-1);
    } else if (!ctrl) {
        // Without Ctrl no further key belongs to the map, and the caller passes it on.
        handled = false;
    } else {
        switch (letter) {
        case 'A': runZoneEditValue(kZoneSelectAll, 0, *this, address, groupIndex()); break;
        case 'C': runZoneEditValue(kZoneCopy, 0, *this, address, groupIndex()); break;
        case 'D': runZoneEditValue(kZoneDuplicate, 0, *this, address, groupIndex()); break;
        case 'X': runZoneEditValue(kZoneCut, 0, *this, address, groupIndex()); break;
        // This case and the next return directly, since runRangeOperation has already refreshed
        // the panel and sent its notice.
        case 'E': runRangeOperation(shift ? kSpreadVelocitiesEntry : kSpreadKeysEntry); return true;
        case 'R': runRangeOperation(shift ? kResolveVelocitiesEntry : kResolveKeysEntry); return true;
        case 'T': autoMapSelected(); break;
        case 'V':
            // The count must be taken before the paste, or the new zones could not be told from
            // the old.
            rememberZoneCount();
            runZoneEditValue(kZonePaste, 0, *this, address, groupIndex());
            selectPastedZones();
            break;
        default: handled = false; break;
        }
    }
    if (handled) {
        refresh();
        notice();
    }
    return handled;
}

// --- Events -------------------------------------------------------------------------------------------

bool MapEditorModule::handleEvent(int32_t code, intptr_t data)
{
    if (!isVisible() || instrumentAddress() < 0)
        return false;
    switch (code) {
    case QV::UIA::kTimerTickEvent: {
        // The counter is 0 away from the name, 1 once the pointer is over it, and goes up by one
        // per tick. The hint with the full path appears on the tick that reaches kHintTicks; the
        // counter then stays there, so the hint is not shown again until the pointer leaves.
        if (hintTicks_ > 0 && hintTicks_ < kHintTicks && ++hintTicks_ == kHintTicks)
            if (const BZone* z = currentZone(); z && z->sample && formManager() && sampleName_) {
                std::string path;
                z->sample->path.toString(path, BPath::kNativeStyle);
                formManager()->showHintAt(hintPoint(sampleName_->rect().left, sampleName_->rect().top - 16),
                                          {56, 22}, path);
            }
        // Capture depends on these ticks: without them nothing would be learned or selected by
        // playing. The redraw is done just when a poll reports a change.
        if (pollMidiCapture()) {
            invalidate();
            if (zoneList_)
                zoneList_->invalidate();
            showZoneValues();
            if (ZoneMapForm* form = zoneMapForm())
                form->updateKeyHighlights();
            // The wave editor and the other panels of the zone follow a zone
            // picked or a range learned by playing, as they follow a click.
            queueChange(nullptr, false);
        }
        // After the capture, so that a finished learn shows at once.
        const BProgram* p = program();
        if (p) {
            // pollMidiCapture switches the range flags off by itself, so the switches have to
            // follow the flags here. A switch that already agrees is left alone.
            for (auto [id, flag] : {std::pair{kKeyRangesViaMidiSwitch, kKeyRangesViaMidiFlag},
                                    std::pair{kVelocityRangesViaMidiSwitch, kVelocityRangesViaMidiFlag},
                                    std::pair{kSelectViaMidiSwitch, kSelectViaMidiFlag}})
                if (QV::QGL::SwitchControl* s = switchAt(id); s && (s->value() > 0) != p->editor.mapEditorSwitches[flag])
                    s->setValue(p->editor.mapEditorSwitches[flag] ? 1 : 0);
        }
        break;
    }
    case QV::UIA::kMouseButtonEvent:
        if (data) {
            const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
            // A click elsewhere in the panel (a value being typed, a button)
            // takes the keys from the map, or Backspace in a value's text
            // deleted the selected zones; the map takes them back when the
            // click reaches it. The popup has no edit view to do this.
            if (mouse.button == 1 && mouse.action == QV::UIA::kMousePress)
                mapFocused_ = false;
            // The menu opens when the right button is released. The press is consumed as well, so
            // the base class sees neither.
            if (mouse.button == 2) {
                if (mouse.action == QV::UIA::kMouseRelease && editMenu_) {
                    prepareEditMenu();
                    // The Edit button's own menu, opened at the pointer: it
                    // is attached to the panel while it is open, as the
                    // button attaches it, or it could not take the mouse.
                    openMenuAt(editMenu_->menuControl(), *this, mouse.x, mouse.y);
                    ++contextMenus_;
                }
                return true;
            }
        }
        break;
    case QV::UIA::kMouseMoveEvent:
        if (data && sampleName_) {
            const auto& mouse = *reinterpret_cast<const QV::UIA::MouseEventData*>(data);
            if (const QV::GP::Rect r = sampleName_->rect(); mouse.x >= r.left && mouse.x < r.right && mouse.y >= r.top && mouse.y < r.bottom) {
                // Moves within the name must not restart the count, so it starts from 0 alone.
                if (hintTicks_ == 0)
                    hintTicks_ = 1;
            } else {
                // The hint is taken down just if this panel's count says it was put up; a count
                // still under way is simply dropped.
                if (hintTicks_ == kHintTicks && formManager())
                    formManager()->hideHint();
                hintTicks_ = 0;
            }
        }
        break;
    case QV::UIA::kMouseLeaveEvent:
        // Straight out of the panel from the name, no move outside the name
        // reaches it: the hint would stay over whatever lies there.
        if (hintTicks_ == kHintTicks && formManager())
            formManager()->hideHint();
        hintTicks_ = 0;
        break;
    case QV::UIA::kMouseWheelEvent:
        if (data && mapHost_) {
            const auto& wheel = *reinterpret_cast<const QV::UIA::WheelEventData*>(data);
            // Without vertical zoom a plain wheel turn is reported as unhandled, which leaves it
            // for others to use. With Shift held it goes to the map regardless.
            if (!mapHost_->isVerticallyZoomed() && (wheel.modifiers & kShiftBit) == 0)
                return false;
            // The list view's names lie beside the map's pane: the wheel over
            // them scrolls the rows they name, as it does over the map.
            if (const QV::GP::Rect names = zoneList_ && zoneList_->isVisible() ? zoneList_->rect() : QV::GP::Rect{};
                wheel.x >= names.left && wheel.x < names.right && wheel.y >= names.top && wheel.y < names.bottom) {
                // The map's host would get a point outside its own rectangle, so it is sent a copy
                // placed at its centre: a host from 100 to 500 gets x = 300. The copy lives on the
                // stack and is valid just for the length of the call.
                QV::UIA::WheelEventData moved = wheel;
                const QV::GP::Rect host = mapHost_->rect();
                moved.x = host.left + host.width() / 2;
                moved.y = host.top + host.height() / 2;
                return mapHost_->handleEvent(code, reinterpret_cast<intptr_t>(&moved));
            }
            return mapHost_->handleEvent(code, data);
        }
        break;
    case QV::UIA::kKeyDownEvent:
        if (data) {
            const auto& key = *reinterpret_cast<const QV::UIA::KeyEventData*>(data);
            // The mask takes the key code without the modifiers, which are passed on as separate
            // flags.
            if (handleKey(key.key & 0x1FFFF, (key.key & kShiftBit) != 0, (key.key & kCtrlBit) != 0))
                return true;
        }
        break;
    case kMenuAboutToOpenEvent: prepareEditMenu(); return true;
    default: break;
    }
    // Cases that end in break come here too, so the base class still sees ticks, moves, left
    // clicks and unused keys.
    return InstEditModule::handleEvent(code, data);
}

// Called on each tick. It finishes a range learned from two played notes, or selects the zone that
// a newly pressed key would play, and returns true if a range or the selection changed, so that
// the caller redraws.
bool MapEditorModule::pollMidiCapture()
{
    BEngine* e = engine();
    BProgram* p = program();
    const int32_t address = instrumentAddress();
    if (!e || !p)
        return false;
    bool changed = false;
    bool* flags = p->editor.mapEditorSwitches;
    if (flags[kKeyRangesViaMidiFlag] || flags[kVelocityRangesViaMidiFlag]) {
        int32_t keys[2] = {-1, -1}, velocities[2] = {-1, -1};
        // Two notes are needed for a range. They may come in either order: 64 and then 48 gives
        // keys 48 to 64, as the smaller is taken for the low end.
        if (e->rangeLearnState(address, keys, velocities) >= 2) {
            // What was learned goes to the current zone alone, not to the other selected ones.
            const int32_t zone = p->editor.masterZoneIdx;
            if (flags[kKeyRangesViaMidiFlag]) {
                if (p->zone(zone)) {
                    mapops::setZoneKeyRange(*e, address, zone, std::clamp(std::min(keys[0], keys[1]), 0, 127),
                                            std::clamp(std::max(keys[0], keys[1]), 0, 127));
                    markChanged(kChangeNudged);
                    changed = true;
                }
                // The flag goes off even when there was no zone to write to: one pair of notes
                // ends the capture, and the next one has to be switched on again.
                flags[kKeyRangesViaMidiFlag] = false;
            }
            if (flags[kVelocityRangesViaMidiFlag]) {
                if (p->zone(zone)) {
                    mapops::setZoneVelocityRange(*e, address, zone,
                                                 std::clamp(std::min(velocities[0], velocities[1]), 1, 127),
                                                 std::clamp(std::max(velocities[0], velocities[1]), 1, 127));
                    markChanged(kChangeNudged);
                    changed = true;
                }
                flags[kVelocityRangesViaMidiFlag] = false;
            }
            // Comes after both branches, as they read the same pair of notes. Without the reset a
            // later capture would find the old pair complete.
            e->resetRangeLearn(address, kCaptureRanges);
            if (changed)
                return true;
        }
    }
    if (!flags[kSelectViaMidiFlag])
        return changed;
    int32_t held[128];
    e->getKeyVelocities(address, held);
    const bool ownGroups = p->storedEditor.mapOwnGroupsOnly;
    for (int32_t k = 0; k < 128; ++k) {
        const int32_t v = held[k];
        // A key acts once, on the tick that first finds it down, and is forgotten when its
        // velocity drops below 1. Otherwise a held key would select its zone again on each tick
        // and override whatever the user clicked meanwhile.
        if (heldKeys_[std::size_t(k)]) {
            if (v < 1)
                heldKeys_[std::size_t(k)] = false;
            continue;
        }
        if (v <= 0)
            continue;
        heldKeys_[std::size_t(k)] = true;
        int32_t found = -1, selectedCount = 0;
        bool foundSelected = false;
        for (int32_t i = 0; i < p->zoneCount(); ++i) {
            const BZone* z = p->zone(i);
            if (!z || (ownGroups && z->groupIndex != p->editor.activeGroupIdx))
                continue;
            if (z->editorState.selected)
                ++selectedCount;
            // The loop does not stop at a match: the selected zones must all be counted, and where
            // zones overlap the last match is the one selected. A key of 60 struck at 100 fits a
            // zone of keys 48 to 72 and velocities 64 to 127.
            if (k >= z->lowKey && k <= z->highKey && v >= z->lowVelocity && v <= z->highVelocity) {
                found = i;
                foundSelected = z->editorState.selected;
            }
        }
        // If the zone found is already the sole selected one nothing is done, so repeating the
        // same note causes no redraw and no announcement.
        if (found >= 0 && !(foundSelected && selectedCount == 1)) {
            e->selectOnlyZone(address, found);
            changed = true;
        }
    }
    return changed;
}

// --- Auto-mapping ------------------------------------------------------------------------------------

std::vector<std::string> MapEditorModule::templateTokens(int32_t zone) const
{
    const BProgram* p = program();
    const BZone* z = p ? p->zone(zone) : nullptr;
    if (!z || !z->sample || z->sample->path.elementCount() == 0)
        return {};
    // The extension goes before the split, so it cannot show up as a token of its own.
    return mapops::splitTemplateName(withoutExtension(leafOf(z->sample->path)));
}

// Loads the tokens of one zone's file name into the panel for the dialog. Old tokens are cleared
// first, so a shorter name leaves none behind, and tokens beyond the fixed number of places are
// dropped. A result of 0 means the name cannot serve as a template.
int32_t MapEditorModule::splitTemplateName(int32_t zone)
{
    const std::vector<std::string> found = templateTokens(zone);
    tokens_.fill(std::string());
    for (std::size_t i = 0; i < found.size() && i < tokens_.size(); ++i)
        tokens_[i] = found[i];
    tokenCount_ = int32_t(std::min(found.size(), tokens_.size()));
    return tokenCount_;
}

// Zones selected by a band that ended off every zone have none current: the
// first of them stands for it, so that Auto Map (its dialog and its pass)
// maps them; with none selected the user is told, and false.
bool MapEditorModule::takeSelectedAsCurrent()
{
    BProgram* p = program();
    if (p && !currentZone())
        for (int32_t i = 0; i < p->zoneCount(); ++i)
            if (const BZone* z = p->zone(i); z && z->editorState.selected) {
                p->editor.masterZoneIdx = i;
                break;
            }
    // Asked anew, because the loop above may just have made a zone current.
    if (currentZone())
        return true;
    showBox(kSelectZoneFirst, QV::GP::MessageBoxIcon::information);
    return false;
}

void MapEditorModule::openAutoMappingDialog()
{
    BEngine* e = engine();
    BProgram* p = program();
    // The flag keeps a second dialog from opening over the first. takeSelectedAsCurrent comes last
    // because it may show a message.
    if (dialogOpen_ || !e || !p || !takeSelectedAsCurrent())
        return;
    // The dialog names the template zone's sample file above its tokens.
    if (const BZone* z = currentZone(); z && z->sample)
        gPreferences.autoMappingFN = z->sample->path;
    if (splitTemplateName(p->editor.masterZoneIdx) == 0) {
        showBox(kUnsuitableTemplate, QV::GP::MessageBoxIcon::information);
        return;
    }
    dialogTokens_.count = tokenCount_;
    for (std::size_t i = 0; i < tokens_.size(); ++i)
        dialogTokens_.texts[i] = tokens_[i];
    // Both functions hold a pointer to this panel, so the panel has to exist for as long as the
    // dialog can call them. Applying maps the zones at once, and reverting takes one step back in
    // the undo history and shows the result.
    dialogTokens_.apply = [this] { autoMapSelected(); };
    dialogTokens_.revert = [this] {
        if (BEngine* engine = this->engine())
            engine->stepUndoHistory(instrumentAddress(), -1);
        refresh();
    };
    // Has to be set before the dialog runs: autoMapSelected, called from the dialog, would
    // otherwise try to open another one when no role is chosen.
    dialogOpen_ = true;
    QV::UIA::Application* application = QV::UIA::getApplication();
    runAutoMapping(resourceManager(), application ? application->getMainWindow() : nullptr, dialogTokens_);
    dialogOpen_ = false;
    notice();
}

// Gives the index of the group with this name and adds a group when there is none. A negative
// result, which also stands for the active group, tells autoMapSelected to leave the zone where it
// is.
int32_t MapEditorModule::findOrCreateGroup(const std::string& name)
{
    BEngine* e = engine();
    BProgram* p = program();
    const int32_t address = instrumentAddress();
    if (!e || !p)
        return -1;
    const int32_t found = e->groupIndexByName(address, name);
    if (found >= 0)
        return found == p->editor.activeGroupIdx ? -1 : found;
    const int32_t added = e->addGroup(address, -1, false);
    if (added >= 0)
        e->setGroupName(address, added, name);
    return added;
}

// Maps the selected zones from the parts of their sample file names. The roles chosen in the
// preferences say what the token at each position means. Zones are written in one pass under the
// engine lock; those whose names give no key range get one afterwards from their neighbours' root
// keys. False means that nothing was mapped.
bool MapEditorModule::autoMapSelected()
{
    BEngine* e = engine();
    BProgram* p = program();
    const int32_t address = instrumentAddress();
    if (!e || !p || !takeSelectedAsCurrent())
        return false;
    // A pass that changes none of the mapping (the button's own pass after
    // the dialog applied the same roles) is no edit and leaves no undo step.
    const auto noRoles = [] {
        // Role 0 means that a token is not used.
        return std::all_of(gPreferences.automapToken.begin(), gPreferences.automapToken.end(),
                           [](int32_t r) { return r == 0; });
    };
    if (!dialogOpen_ && noRoles()) {
        openAutoMappingDialog();
        // Closed with no role chosen: there is nothing to map by, and the
        // zones keep their ranges.
        if (noRoles())
            return false;
    }
    // Taken after the dialog has closed, so changes applied from inside it, which have their own
    // undo step, are not counted again.
    const std::vector<std::array<int32_t, 6>> before = mappingSnapshot();
    // Zones without a key token take their ranges from the root keys of
    // the others, once every zone has its new root key and group.
    std::vector<int32_t> spread;
    int32_t refusedMoves = 0;
    // One lock for the whole pass: each lock waits for the audio device to
    // fade its voices, which once per zone moved to its group held the
    // program up for minutes on an instrument of thousands of zones.
    e->lock(-1);
    // The moves of the pass find each group's reference zone by an index.
    std::optional<BProgram::ZoneMoveIndex> moves;
    // Held in an optional so that it can be ended at a chosen point, before the lock is released.
    moves.emplace(*p);
    for (int32_t i = 0; i < p->zoneCount(); ++i) {
        BZone* z = p->zone(i);
        if (!z || !z->editorState.selected)
            continue;
        // The tokens are those of this zone's own file name, while the roles are shared: the role
        // at position 2 applies to the token at position 2 of each name. A name with fewer tokens
        // simply lacks the later values.
        const std::vector<std::string> tokens = templateTokens(i);
        // -1 means not found. The value must stay negative, since 0 is a valid key.
        int32_t root = -1, single = -1, low = -1, high = -1, lowVelocity = -1, highVelocity = -1;
        std::string group;
        for (std::size_t t = 0; t < tokens.size() && t < gPreferences.automapToken.size(); ++t) {
            switch (gPreferences.automapToken[t]) {
            case kRootKeyToken: root = mapops::tokenToKey(tokens[t]); break;
            case kSingleKeyToken: single = mapops::tokenToKey(tokens[t]); break;
            case kLowKeyToken: low = mapops::tokenToKey(tokens[t]); break;
            case kHighKeyToken: high = mapops::tokenToKey(tokens[t]); break;
            case kMinVelocityToken: lowVelocity = mapops::tokenToNumber(tokens[t]); break;
            case kMaxVelocityToken: highVelocity = mapops::tokenToNumber(tokens[t]); break;
            case kGroupNameToken: group = tokens[t]; break;
            default: break;
            }
        }
        // A pair that is the wrong way round is dropped whole: low 60 with high 48 leaves neither,
        // and the zone is later spread between its neighbours unless a single key was found.
        if (low >= 0 && high >= 0 && high < low)
            low = high = -1;
        if (lowVelocity >= 0 && highVelocity >= 0 && highVelocity < lowVelocity)
            lowVelocity = highVelocity = -1;
        // The root key the sample file states wins over the name's; a file
        // that states none keeps the name's.
        if (gPreferences.useMetaRootKey && z->sample && z->sample->playback.formatCode >= 0
            && z->sample->playback.rootKeyStored)
            root = std::clamp<int32_t>(z->sample->playback.rootKey, 0, 127);
        // One key serves as both ends, and as the root key if neither the name nor the file gave
        // one: single key 48 makes the range 48 to 48. It wins over separate low and high tokens.
        if (single >= 0) {
            low = high = single;
            if (root < 0)
                root = single;
        }
        const bool keysFound = low >= 0 || high >= 0;
        // The old range is opened fully before the found bounds go in, so a bound without a token
        // ends at the edge of the keyboard: a low key of 60 alone gives 60 to 127.
        e->setZoneMapValue(address, i, kMapLowKey, 0, false);
        e->setZoneMapValue(address, i, kMapHighKey, 127, false);
        if (low >= 0)
            e->setZoneMapValue(address, i, kMapLowKey, low, false);
        if (high >= 0)
            e->setZoneMapValue(address, i, kMapHighKey, high, false);
        if (root >= 0)
            e->setZoneMapValue(address, i, kMapRootKey, root, false);
        // A low velocity is held below the zone's high one: with both
        // found, the range opens first so that the new low is not cut.
        if (lowVelocity >= 0 && highVelocity >= 0)
            e->setZoneMapValue(address, i, kMapHighVelocity, 127, false);
        // A token of 0 becomes 1, the lowest velocity the edits accept.
        if (lowVelocity >= 0)
            e->setZoneMapValue(address, i, kMapLowVelocity, std::max(lowVelocity, 1), false);
        if (highVelocity >= 0)
            e->setZoneMapValue(address, i, kMapHighVelocity, highVelocity, false);
        // One bound is enough to keep a zone out of the spread. The index is noted and handled
        // later, when the root keys of the other zones are final.
        if (!keysFound)
            spread.push_back(i);
        if (!group.empty()) {
            const int32_t target = findOrCreateGroup(group);
            // A zone already in its group is not moved, and so cannot be counted as refused.
            if (target >= 0 && target != z->groupIndex && e->moveZoneToGroup(address, i, target) < 0)
                ++refusedMoves;
        }
    }
    // The index is ended while the lock is still held, as it was made under the lock too.
    moves.reset();
    e->releaseInstrument(-1);
    // A group plays samples of one channel count: the zones it refused stay
    // where they were, and the user is told once the engine runs again.
    if (refusedMoves > 0) {
        const std::string moved = refusedMoves == 1
                                      ? std::string("1 zone was not moved to its group")
                                      : std::to_string(refusedMoves) + " zones were not moved to their groups";
        showBox((moved + ": the group plays samples with another number of channels.").c_str(),
                QV::GP::MessageBoxIcon::warning);
    }
    // The selected zones' root keys by group, sorted once: each zone's
    // neighbours are found by a search, not by a look at every zone.
    std::vector<std::pair<int32_t, int32_t>> roots;
    // Pairs of group and root key sort by group first, so the root keys of one group lie together
    // in rising order. Zones mapped by their tokens are included, since they bound the room of the
    // others.
    if (!spread.empty())
        for (int32_t j = 0; j < p->zoneCount(); ++j)
            if (const BZone* o = p->zone(j); o && o->editorState.selected)
                roots.emplace_back(o->groupIndex, o->rootKey);
    std::sort(roots.begin(), roots.end());
    for (int32_t i : spread) {
        // Each zone reaches halfway to the next root key of its group.
        const BZone* z = p->zone(i);
        const int32_t own = z->rootKey;
        int32_t below = -1, above = 128;
        // The two searches step over zones sharing this root key, so such zones get the same
        // range. With roots 48, 60, 60 and 72 in a group, a zone at 60 finds 48 below and 72
        // above. An entry of another group does not count as a neighbour.
        const auto first = std::lower_bound(roots.begin(), roots.end(), std::pair(z->groupIndex, own));
        if (first != roots.begin() && std::prev(first)->first == z->groupIndex)
            below = std::prev(first)->second;
        const auto past = std::upper_bound(first, roots.end(), std::pair(z->groupIndex, own));
        if (past != roots.end() && past->first == z->groupIndex)
            above = past->second;
        // For root 60 between 48 and 72 the low key is (48 + 60) / 2 + 1 = 55 and the high key (60
        // + 72) / 2 = 66. The zone at 48 ends at 54, so neighbours meet without gap or overlap.
        // With no neighbour on a side the range runs to 0 or 127.
        e->setZoneMapValue(address, i, kMapLowKey, below < 0 ? 0 : (below + own) / 2 + 1, false);
        e->setZoneMapValue(address, i, kMapHighKey, above > 127 ? 127 : (own + above) / 2, false);
    }
    e->refreshInstrument(address);
    if (mappingSnapshot() != before)
        markChanged(kChangeAutoMapped);
    refresh();
    notice();
    return true;
}

// --- Morph commands ------------------------------------------------------------------------------------

void MapEditorModule::createMorphLayer()
{
    BEngine* e = engine();
    BProgram* p = program();
    if (!e || !p)
        return;
    // Starting at -1 lets a zone without a sample, which counts as 0 frames, still become the
    // reference. The longest sample wins, and among equal ones the first.
    int32_t reference = -1, count = 0, longest = -1;
    for (int32_t i = 0; i < p->zoneCount(); ++i)
        if (const BZone* z = p->zone(i); z && z->editorState.selected) {
            ++count;
            const int32_t frames = z->sample ? int32_t(z->sample->playback.frameCount) : 0;
            if (frames > longest) {
                longest = frames;
                reference = i;
            }
        }
    if (count == 0) {
        showBox(kNoZonesSelected, QV::GP::MessageBoxIcon::error);
        return;
    }
    // Zones that cannot make a layer are refused before the dialog asks for
    // what would then be lost.
    std::string refusal;
    if (e->checkMorphLayerZones(instrumentAddress(), true, refusal) != 0) {
        showBox(refusal.c_str(), QV::GP::MessageBoxIcon::error);
        return;
    }
    MorphGroupDialog dialog(resourceManager(), count, MorphLayerParameters{}, e, instrumentAddress(), reference);
    QV::UIA::Application* application = QV::UIA::getApplication();
    if (!dialog.runModal(application ? application->getMainWindow() : nullptr, "Create morph layer", true) ||
        dialog.result() != MorphGroupDialog::kOk)
        return;
    // Refers to data inside the dialog, which therefore has to stay alive until the settings and
    // the name have been used.
    const MorphLayerParameters& chosen = dialog.parameters();
    MorphLayerSettings settings;
    settings.mode = chosen.tonal ? 1 : 0;
    settings.rootKeyShift = chosen.rootKeyShift;
    settings.smoothing = chosen.smoothing;
    settings.left = chosen.rangeStart;
    settings.right = chosen.rangeEnd;
    std::string message;
    const int32_t result = e->createMorphLayer(instrumentAddress(), chosen.name, settings, message);
    // A layer made without all of its analysis is made all the same: the
    // instrument holds it and its zones, an edit to save and to undo. Only
    // a refusal made nothing.
    const bool made = result == 0 || result == kMorphLayerNotAnalysed;
    if (made) {
        markChanged(kChangeMorph);
        notice();
    }
    // A result of 0 stays silent. Otherwise the message appears as a warning if the layer was made
    // in spite of it, and as an error if nothing was made.
    if (result != 0 && !message.empty())
        showBox(message.c_str(), made ? QV::GP::MessageBoxIcon::warning : QV::GP::MessageBoxIcon::error);
}

void MapEditorModule::editMorphMap()
{
    if (engine() && program())
        editMorphMaps();
}

// Nothing is touched before the question is answered with OK. The undo step is marked after the
// engine has made the morph, so that the step contains it.
void MapEditorModule::addVelocityMorph()
{
    BEngine* e = engine();
    if (!e || !program())
        return;
    if (BMessageBox().show(BString(kReallyAddVelocityMorph), QV::GP::MessageBoxIcon::question,
                           QV::GP::MessageBoxButtons::okCancel, 0) != QV::GP::MessageBoxResult::ok)
        return;
    // A morph whose samples could not all be analysed is made all the same.
    if (const int32_t result = e->createVelocityMorph(instrumentAddress());
        result == 0 || result == kMorphLayerNotAnalysed) {
        markChanged(kChangeMorph);
        refresh();
        notice();
    }
}
