/*
 * Runs the panels that show an effect chain as a row of slots: the insert chains of a group, the
 * instrument or a bus, and the send chain. The shared base binds the slot controls, fills the
 * menus, draws the icons and lights, and turns menu picks, light presses and drops into engine
 * calls. The derived panels supply the chain's slots, selected slot and Edit flag as pointers into
 * the program, and do the actual insertion. An edit goes to the engine first, then an undo step or
 * change notice is recorded, other panels are queued and the panel refreshes itself. The insert
 * panels also move effects by dragging.
 */
#include "app/panels/effect_chains.h"

#include "app/edit_context.h"
#include "app/module.h"

#include "engine/edit/undo_history.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/modulation/module_naming.h"
#include "engine/parameters/get_engine_parameter.h"
#include "engine/parameters/set_engine_parameter.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/serialisation/blocks/parameter_array.h"
#include "engine/text/bstring.h"

#include "platform/window/drag_drop.h"

#include "ui/browser/effect_slot_icon.h"
#include "ui/controls/button_menu.h"
#include "ui/controls/drop_payloads.h"
#include "ui/controls/value_edit.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/popup_menu.h"
#include "ui/toolkit/sub_form_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/window/drag_drop.h"
#include "ui/window/key_codes.h"
#include "ui/window/window_events.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <span>
#include <string>

// A named namespace: the unity build joins this file with the other
// panels, whose helpers have the same names.
namespace chainpanels {

constexpr int32_t kMenuOpeningEvent = 100101;
// A separator in the kind lists.
constexpr int32_t kSeparator = 0;
// The amps the engine never places: stored in the lists, never offered.
constexpr bool neverOffered(int32_t type) noexcept { return type >= 17 && type <= 19; }
// An effect class id packs the family in bits 16 to 23, the type in bits 8 to 15 and the subtype
// in the low byte. filterId(36) is 0x40800 | 0x24 = 0x40824: family 4, type 8, subtype 36. The
// subtype must stay within 0 to 255, or it would spill into the type.
constexpr int32_t filterId(int32_t subtype) noexcept { return 0x40800 | subtype; }

// One sub-menu of the filter list. An initializer_list does not own its elements: they live as
// long as the table below because that is brace-initialised in place, while a group filled from a
// function's local list would be left dangling.
struct FilterGroup {
    const char* title;
    std::initializer_list<int32_t> subtypes;
};

const FilterGroup kFilterGroups[] = {
    {"LowPass", {36, 40, 45, 22, 23, 24, 25, 70, 73, 76, 62, 16, 2, 6, 8, 12, 17}},
    {"HighPass", {37, 42, 47, 26, 27, 28, 29, 72, 75, 78, 63, 3, 7, 9}},
    {"BandPass", {41, 46, 30, 31, 71, 74, 77, 4, 10}},
    {"Peak/Notch ", {48, 32, 33, 11}},
    {"Multi", {57, 58, 59, 19, 82}},
    {"Effect", {66, 67, 13, 14, 15}},
};
constexpr int32_t kEqSubtypes[] = {91, 86, 87, 88};

// The "Effects " lists by chain, 17 .. 19 kept where the stored lists hold
// them.
constexpr int32_t kGroupEffects[] = {5,  kSeparator, 22, 23, 25, 2,  3,  kSeparator, 21, 11, 9, 7, 20,
                                     13, 15,         16, 17, 18, 19, kSeparator, 14, 6, 10, kSeparator, 4, 12};
constexpr int32_t kInstrumentEffects[] = {22, 23, 25, 2,  3,  kSeparator, 21, 11,         9,  7,  20,
                                          13, 15, 16, 17, 18, 19,         kSeparator, 14, 6,  10, kSeparator,
                                          32, 30, 29, 28, kSeparator, 33, 31, kSeparator, 34, 4,  12};
// The same entries, in the same order, as the instrument list has from 32 to 34. This list is
// shown without sub-menus.
constexpr int32_t kSendEffects[] = {32, 30, 29, 28, kSeparator, 33, 31, kSeparator, 34};
// The sizes count separators and the stored types 17 to 19 as well as the offered effects, so
// adding any entry means changing the number here too.
static_assert(std::size(kGroupEffects) == 26 && std::size(kInstrumentEffects) == 33);

// The system code page's name as the menu shows it.
std::string menuText(const char* name)
{
    std::string text;
    // A null name becomes an empty menu text instead of reaching the conversion.
    ansiToUtf8(text, name ? name : "");
    return text;
}

// Each entry's menu id is the full effect class id, so that a pick can be handed to putEffect()
// without a lookup table. pickedId() reads it back.
void addEffectEntries(QV::QGL::PopupMenu& menu, const int32_t* list, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        const int32_t type = list[i];
        if (type == kSeparator) {
            menu.addSeparator();
            continue;
        }
        if (neverOffered(type))
            continue;
        // Subtype 0, as iconClassId() also uses for each effect other than a filter.
        const int32_t id = EffectChainPanel::effectClassId(type, 0);
        menu.addItemString(menuText(objectClassName(id, 0)), nullptr, id);
    }
}

void addFilterEntries(QV::QGL::PopupMenu& menu, std::initializer_list<int32_t> subtypes)
{
    for (int32_t subtype : subtypes)
        menu.addItemString(menuText(modulationSubtypeName(filterId(subtype), 0)), nullptr, filterId(subtype));
}

QV::QGL::PopupMenu& addSubMenu(QV::QGL::PopupMenu& menu, const char* title)
{
    // The title gets id -1, so it can't be taken for a choice: pickedId() accepts ids from 1 up.
    const int32_t index = menu.addItem(title, nullptr, -1);
    menu.setSubMenu(index, std::make_unique<QV::QGL::PopupMenu>());
    // The parent menu owns the new one after the move, hence the lookup by index. The reference
    // dies with the parent's items, so it is good only while the menu is being filled.
    return *menu.subMenu(index);
}

// The right and bottom edges are outside. With left 10 and right 20, x = 10 to 19 hits and 20 does
// not, so of two icons that touch, only one takes the point.
bool inside(const QV::GP::Rect& r, int32_t x, int32_t y) noexcept
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Gives null both when the form has no such control and when the control is of another class, so
// one check covers both.
template <class T> T* as(QV::QGL::Form& form, int32_t id)
{
    return dynamic_cast<T*>(form.findControl(id));
}

// A dropped module class id (family 4, a placeable class) and its class.
bool effectClassOf(int32_t classId, int32_t& type) noexcept
{
    // The sign is tested first because -1 stands for no class, and its shifted bits would be
    // meaningless. For 0x40824 the family is 4 and the type 8. On false the caller's type is left
    // untouched.
    if (classId < 0 || ((classId >> 16) & 0xFF) != EffectChainPanel::kEffectFamily)
        return false;
    type = (classId >> 8) & 0xFF;
    return true;
}

} // namespace chainpanels

// --- EffectChainPanel -----------------------------------------------------------------------

int32_t EffectChainPanel::iconClassId(const BParFX& fx) noexcept
{
    // Only a filter carries a subtype in its id. For the other types the low byte stays 0, which
    // makes the id equal to the one in the slot menus.
    return effectClassId(fx.type, fx.type == BParFX::kFilter ? fx.filter.type : 0);
}

int32_t EffectChainPanel::chainPosition() const
{
    // Without an instrument the position is -1, which equals no slot index, so no slot is drawn as
    // selected.
    if (instrumentAddress() < 0)
        return -1;
    // The chain's stored slot has priority. The panel's module index serves only while the chain
    // has no such field to point to.
    const int32_t* selected = selectedSlotField();
    return selected ? *selected : moduleIndexField();
}

BParFX* EffectChainPanel::slotEffect(int32_t slot) const
{
    // An index outside the chain, a chain that can't be reached and a slot of type none all give
    // null, so callers need a single test for "no effect here".
    if (slot < 0 || slot >= kSlots)
        return nullptr;
    BEffectSlotArray* slots = chainSlots();
    BParFX* fx = slots ? slots->slot(slot) : nullptr;
    return fx && fx->type != BParFX::kNone ? fx : nullptr;
}

bool EffectChainPanel::presetsCanHoldSamples() const
{
    for (int32_t slot = 0; slot < kSlots; ++slot)
        if (const BParFX* fx = slotEffect(slot); fx && fx->type == BParFX::kConvolution)
            return true;
    return false;
}

bool EffectChainPanel::editShown() const
{
    // A flag that is set while the selected slot is empty shows as off. The flag itself is not
    // cleared, so the switch lights again once that slot holds an effect.
    const bool* flag = editFlagField();
    return flag && *flag && slotOccupied(chainPosition());
}

IFXIcon* EffectChainPanel::icon(int32_t slot) const
{
    return slot >= 0 && slot < kSlots ? icons_[std::size_t(slot)] : nullptr;
}

IFXIconForm* EffectChainPanel::iconForm(int32_t slot) const
{
    IFXIcon* i = icon(slot);
    return i ? i->iconForm() : nullptr;
}

QV::QGL::SwitchControl* EffectChainPanel::frame(int32_t slot) const
{
    return slot >= 0 && slot < kSlots ? frames_[std::size_t(slot)] : nullptr;
}

QV::QGL::SwitchControl* EffectChainPanel::light(int32_t slot) const
{
    return slot >= 0 && slot < kSlots ? lights_[std::size_t(slot)] : nullptr;
}

QV::QGL::Control* EffectChainPanel::slotMenu(int32_t slot) const
{
    return slot >= 0 && slot < kSlots ? menus_[std::size_t(slot)] : nullptr;
}

// Must run after the form is built, as both buildForm() methods do. A control that is missing or
// of another class leaves a null entry, which the accessors pass on and their users check for.
void EffectChainPanel::bindSlotControls()
{
    for (int32_t s = 0; s < kSlots; ++s) {
        const std::size_t i = std::size_t(s);
        // One scratch variable serves all the bindings: the members take the returned pointer
        // after its cast, not the variable.
        QV::QGL::Control* c = nullptr;
        icons_[i] = dynamic_cast<IFXIcon*>(bindControl(c, kFirstIcon + s));
        frames_[i] = dynamic_cast<QV::QGL::SwitchControl*>(bindControl(c, kFirstFrame + s));
        // The menus' ids come from a table, whereas icons, frames and lights are numbered
        // consecutively from their first id.
        menus_[i] = bindControl(c, kMenuIds[s]);
        lights_[i] = dynamic_cast<QV::QGL::SwitchControl*>(bindControl(c, kFirstLight + s));
        // Lights start hidden. refreshSlots() shows those whose slot holds an effect.
        if (lights_[i])
            lights_[i]->setVisible(false);
        // The chains' icons offer their remove switch.
        if (IFXIconForm* form = iconForm(s))
            form->showRemoveButton(true);
    }
    QV::QGL::Control* c = nullptr;
    edit_ = dynamic_cast<QV::QGL::SwitchControl*>(bindControl(c, kEditSwitch));
}

int32_t EffectChainPanel::lightStateFor(int32_t slot) const
{
    const BParFX* fx = slotEffect(slot);
    // Bypass is tested before selection, so the selected slot shows the bypassed state too while
    // its effect is off.
    if (fx && fx->bypass)
        return kLightBypassed;
    return slot == chainPosition() ? kLightSelected : kLightOther;
}

// Brings icons and lights in line with the chain. The flag chooses how the light of an empty slot
// is hidden: through showControl() for the insert chains, by visibility alone for the send chain.
void EffectChainPanel::refreshSlots(bool disableEmptyLights)
{
    const int32_t selected = chainPosition();
    const int32_t address = instrumentAddress();
    for (int32_t s = 0; s < kSlots; ++s) {
        IFXIcon* i = icon(s);
        QV::QGL::SwitchControl* l = light(s);
        const BParFX* fx = slotEffect(s);
        // An empty slot's icon is hidden but keeps its rectangle, which slotAt() still uses to
        // accept a drop there.
        if (!fx) {
            QV::QGL::showControl(i, false);
            if (disableEmptyLights)
                QV::QGL::showControl(l, false);
            else if (l)
                l->setVisible(false);
            continue;
        }
        // The icon is bound again on each refresh, because the instrument, group or bus behind the
        // same slot number may have changed since the last one.
        if (IFXIconForm* form = iconForm(s)) {
            form->bindSlot(address, groupIndex(), s, chainId());
            form->setOwner(this);
            // One repaint for the pair.
            if (form->highlighted() != (s == selected))
                form->setHighlight(s == selected);
            form->setModuleClass(iconClassId(*fx));
        }
        QV::QGL::showControl(i, true);
        QV::QGL::showControl(l, true);
        if (l)
            l->setValue(lightStateFor(s));
    }
}

// Rebuilds each slot's menu from nothing, so calling it again leaves no duplicate entries. The
// flat form puts the effects straight into the menu; the other nests them beside the filter and EQ
// sub-menus.
void EffectChainPanel::fillSlotMenus(const int32_t* effects, int32_t count, bool flat)
{
    for (QV::QGL::Control* c : menus_) {
        auto* button = dynamic_cast<ButtonMenuControlWrapper*>(c);
        if (!button)
            continue;
        // The model belongs to the button and is filled in place. Clearing it also drops any
        // sub-menus of an earlier fill.
        QV::QGL::PopupMenu& menu = button->model();
        menu.removeAllItems();
        if (flat) {
            chainpanels::addEffectEntries(menu, effects, count);
            continue;
        }
        QV::QGL::PopupMenu& filters = chainpanels::addSubMenu(menu, "Filters ");
        for (const chainpanels::FilterGroup& group : chainpanels::kFilterGroups)
            chainpanels::addFilterEntries(chainpanels::addSubMenu(filters, group.title), group.subtypes);
        QV::QGL::PopupMenu& eq = chainpanels::addSubMenu(menu, "EQ");
        for (int32_t subtype : chainpanels::kEqSubtypes)
            eq.addItemString(chainpanels::menuText(modulationSubtypeName(chainpanels::filterId(subtype), 0)), nullptr, chainpanels::filterId(subtype));
        chainpanels::addEffectEntries(chainpanels::addSubMenu(menu, "Effects "), effects, count);
    }
}

int32_t EffectChainPanel::pickedId(int32_t controlId) const
{
    for (QV::QGL::Control* c : menus_)
        if (c && c->id() == controlId)
            if (auto* button = dynamic_cast<ButtonMenuControlWrapper*>(c)) {
                // The menu's ids are 64 bits wide. Only 1 to INT32_MAX gets through, so the cast
                // below can't cut a value, and a separator, a title or no choice at all ends in
                // -1.
                int64_t id = -1;
                if (button->chosenId(id) && id >= 1 && id <= INT32_MAX)
                    return int32_t(id);
            }
    return -1;
}

void EffectChainPanel::markEdited(int32_t reason)
{
    if (BEngine* e = engine(); e && instrumentAddress() >= 0)
        e->instrumentChanged(instrumentAddress(), reason, 0, 0);
}

void EffectChainPanel::queueOthers() { queueChange(nullptr, false); }

void EffectChainPanel::queueAll() { queueChange(nullptr, true); }

void EffectChainPanel::selectSlot(int32_t slot)
{
    if (slot < 0 || slot >= kSlots)
        return;
    // Both places are written, since chainPosition() prefers the chain's own field and falls back
    // to the module index. They have to be set before the other panels are queued, which then find
    // the new slot.
    setModuleIndex(slot);
    if (int32_t* selected = selectedSlotField())
        *selected = slot;
    queueOthers();
}

int32_t EffectChainPanel::slotAt(int32_t x, int32_t y) const
{
    // Visibility is not asked for here: the icon of an empty slot is hidden, yet a drop has to be
    // able to land on it. pressedSlot() is the stricter test for clicks.
    for (int32_t s = 0; s < kSlots; ++s)
        if (const IFXIcon* i = icon(s); i && chainpanels::inside(i->rect(), x, y))
            return s;
    return -1;
}

bool EffectChainPanel::onVisibleLight(int32_t x, int32_t y) const
{
    for (int32_t s = 0; s < kSlots; ++s) {
        const IFXIcon* i = icon(s);
        const QV::QGL::SwitchControl* l = light(s);
        if (i && i->isVisible() && l && l->isVisible() && chainpanels::inside(l->rect(), x, y))
            return true;
    }
    return false;
}

// Finds the slot a press selects. Unlike slotAt() it passes over hidden icons, so an empty slot
// can't be selected by clicking.
int32_t EffectChainPanel::pressedSlot(int32_t x, int32_t y) const
{
    for (int32_t s = 0; s < kSlots; ++s) {
        const IFXIcon* i = icon(s);
        if (!i || !i->isVisible() || !chainpanels::inside(i->rect(), x, y))
            continue;
        // A light may lie over its icon. The press then belongs to the light, which toggles the
        // bypass, and must not select the slot or start a drag as well.
        if (const QV::QGL::SwitchControl* l = light(s); l && l->isVisible() && chainpanels::inside(l->rect(), x, y))
            continue;
        // The icon's remove and figure switches take their own presses.
        bool own = false;
        if (const IFXIconForm* form = i->iconForm()) {
            // The switches inside the icon have rectangles relative to the icon's form. With the
            // icon's left edge at 100, a press at x = 130 is tested as 30.
            const int32_t ix = x - i->rect().left;
            const int32_t iy = y - i->rect().top;
            for (const QV::QGL::Control* c :
                 {static_cast<const QV::QGL::Control*>(form->removeSwitch()), static_cast<const QV::QGL::Control*>(form->figureSwitch())})
                own = own || (c && c->isVisible() && chainpanels::inside(c->rect(), ix, iy));
        }
        if (!own)
            return s;
    }
    return -1;
}

bool EffectChainPanel::pressSlot(int32_t x, int32_t y)
{
    const int32_t slot = pressedSlot(x, y);
    if (slot < 0)
        return false;
    // The selection comes before the refresh, which reads chainPosition() for the highlight and
    // the lights.
    selectSlot(slot);
    refresh();
    return true;
}

bool EffectChainPanel::toggleEditOnClick(int32_t x, int32_t y)
{
    // A double-click on a light is left to the light, so that toggling the bypass quickly doesn't
    // also flip Edit.
    if (onVisibleLight(x, y))
        return false;
    if (bool* flag = editFlagField()) {
        *flag = !*flag;
        queueOthers();
        refresh();
    }
    // False on both paths: the double-click still travels on to the base class.
    return false;
}

void EffectChainPanel::setFrameHighlight(int32_t slot)
{
    // Drag-over events repeat while the pointer stays on one slot; this return avoids switching
    // the same frame again. The index -1 means no frame, and frame(-1) gives null.
    if (slot == highlightedFrame_)
        return;
    if (QV::QGL::SwitchControl* old = frame(highlightedFrame_))
        old->setHighlighted(false);
    highlightedFrame_ = slot;
    if (QV::QGL::SwitchControl* now = frame(slot))
        now->setHighlighted(true);
}

// Serves both the hover and the drop, so the highlight shown while hovering follows the same tests
// as the drop itself. With hoverOnly it changes nothing but the frame highlight. It returns true
// only when the payload fits the slot under the pointer.
bool EffectChainPanel::dropOnChain(int32_t x, int32_t y, QV::UIA::DragDropData& drag, bool hoverOnly)
{
    const int32_t slot = slotAt(x, y);
    if (slot < 0) {
        setFrameHighlight(-1);
        return false;
    }
    // The payloads come from outside the panel: a preset counts only when
    // it lies in a known effect preset folder, a module only as an effect
    // class id the chain takes.
    int32_t classId = -1;
    BPath preset;
    bool isPreset = false;
    // A preset payload is looked for first; the module reading is tried only when there is none.
    if (drag.hasInternalData(PresetDropData::typeId())) {
        const auto* payload = dynamic_cast<const PresetDropData*>(drag.getInternalData(PresetDropData::typeId()));
        if (!payload)
            return false;
        // The preset's folder decides its effect class, which then goes through the same
        // acceptance test as a dropped module.
        classId = presetFolderClassId(payload->path);
        preset = payload->path;
        isPreset = true;
    } else if (int32_t code = 0; readModuleDrop(drag, code)) {
        classId = code;
    } else {
        setFrameHighlight(-1);
        return false;
    }
    if (!takesDroppedClass(classId, isPreset)) {
        setFrameHighlight(-1);
        return false;
    }
    if (hoverOnly) {
        setFrameHighlight(slot);
        return true;
    }
    setFrameHighlight(-1);
    // The effect has to be in its slot before the preset is loaded into it below. An effect
    // already there is removed first only if the slot is occupied.
    putEffect(slot, classId, slotOccupied(slot));
    if (isPreset) {
        // The loader is a callable that may not be set. Without it the drop still leaves the plain
        // effect in the slot.
        if (BEngine* e = engine(); e && modulePresetLoader())
            modulePresetLoader()(*e, preset, instrumentAddress(), groupIndex(), slot, chainId(), presetPlace());
        queueAll();
    }
    refresh();
    return true;
}

void EffectChainPanel::toggleBypass(int32_t slot)
{
    BEngine* e = engine();
    const int32_t address = instrumentAddress();
    if (!e || address < 0 || !slotOccupied(slot))
        return;
    // The stored bypass state is read and inverted, so the result depends on the engine and not on
    // what the light happens to show.
    const bool on = !GetEngineParameter(*e, address, bypassTag(), BParValueRequest::kNormalised, slot, groupIndex(),
                                        chainId())
                         .asBool();
    // The engine still holds the old state at this point, so lightStateFor() would give the wrong
    // light. The same rule is applied here to the new value.
    if (QV::QGL::SwitchControl* l = light(slot))
        l->setValue(on ? kLightBypassed : (slot == chainPosition() ? kLightSelected : kLightOther));
    // The setter takes the value by address, so it needs a variable of its own with the width of
    // this parameter.
    const uint8_t byte = on ? 1 : 0;
    SetEngineParameter(*e, address, bypassTag(), BParValueRequest::kNormalised, &byte, slot, groupIndex(), chainId(),
                       false, false, true);
    // One undo step per toggle, as every finished value edit: named, as
    // theirs are, by the form and the control.
    e->instrumentChanged(address, UndoStepKind::kValueChanged, formResourceId(), kFirstLight + slot);
    queueAll();
}

// Handles the controls that all chain panels share. True means the event is used up; on false the
// derived panel may look at it.
bool EffectChainPanel::onChainControl(int32_t controlId, int32_t code, int32_t presetMenuId)
{
    if (code == chainpanels::kMenuOpeningEvent) {
        if (controlId != presetMenuId)
            return false;
        // Filled on the first opening, and again whenever found empty.
        if (auto* presets = chainpanels::as<ButtonMenuControlWrapper>(*this, presetMenuId); presets && presets->model().itemCount() == 0)
            buildPresetMenu(presets->model());
        return true;
    }
    if (code != QV::QGL::kValueChangedEvent)
        return false;
    if (controlId == presetMenuId) {
        if (auto* presets = chainpanels::as<ButtonMenuControlWrapper>(*this, presetMenuId))
            onPresetMenuChoice(presets->model(), presetKind());
        return true;
    }
    for (int32_t s = 0; s < kSlots; ++s) {
        if (controlId == kMenuIds[s]) {
            // Separators and sub-menu titles have no id of 1 or more.
            if (const int32_t id = pickedId(controlId); id >= 1)
                putEffect(s, id, replacesOnMenuPick());
            refresh();
            return true;
        }
        // The light is itself a switch, but its own value is ignored: toggleBypass() works out the
        // new state and sets the light to match.
        if (controlId == kFirstLight + s) {
            toggleBypass(s);
            return true;
        }
    }
    if (controlId == kEditSwitch) {
        // Edit can be turned on only while the selected slot holds an effect. On an empty slot the
        // request becomes off.
        const bool on = edit_ && edit_->value() >= 1 && slotOccupied(chainPosition());
        if (bool* flag = editFlagField())
            *flag = on;
        // Puts the switch back to the accepted state, as the click may already have turned it on.
        if (edit_)
            edit_->setValue(on ? 1 : 0);
        queueAll();
        return true;
    }
    return false;
}

bool EffectChainPanel::onChainEvent(int32_t code, intptr_t data, std::span<const int32_t> watchedTags)
{
    if (code == QV::QGL::kTimerTickEvent) {
        if (const BEngine* e = engine(); e && instrumentAddress() >= 0)
            for (int32_t tag : watchedTags)
                if (e->isParameterFlagSet(instrumentAddress(), tag)) {
                    // One changed parameter is enough, since the refresh redraws the whole chain;
                    // the break keeps several changes in one tick from causing several refreshes.
                    // The tick itself is not consumed.
                    refresh();
                    break;
                }
        return false;
    }
    if ((code != QV::UIA::kDragOverEvent && code != QV::UIA::kDropEvent) || !data)
        return false;
    // Only the two drag codes tested above carry this structure, so the cast must stay below that
    // check.
    auto& drag = *reinterpret_cast<QV::UIA::DragDropData*>(data);
    // Copies, because windowToControls() rewrites the coordinates in place and the drag data
    // should keep its own.
    int32_t x = drag.x;
    int32_t y = drag.y;
    windowToControls(x, y);
    const bool hover = code == QV::UIA::kDragOverEvent;
    if (!dropOnChain(x, y, drag, hover))
        return false;
    // While hovering, the drag source has to be told that the drop is welcome; the drop itself
    // needs no such answer.
    if (hover)
        drag.acceptDrop(nullptr, platform::window::DROPEFFECT_COPY);
    return true;
}

bool EffectChainPanel::handleEvent(int32_t code, intptr_t data)
{
    // The pointer has left with its payload, so no later hover would clear the frame. The event
    // still goes on to the base.
    if (code == QV::UIA::kDragLeaveEvent)
        setFrameHighlight(-1);
    return InstEditModule::handleEvent(code, data);
}

// --- IFXChainModule ----------------------------------------------------------------------

IFXChainModule::IFXChainModule() = default;
IFXChainModule::~IFXChainModule() = default;

BPath IFXChainModule::presetModulePath() const { return BPath("Effect Chains (insert)", true); }

int32_t IFXChainModule::groupIndex() const
{
    // In column 1 the panel has no group. The -1 makes chainState() pass over the group branch and
    // take the instrument's own chain.
    if (column() == 1)
        return -1;
    return InstEditModule::groupIndex();
}

// Picks the chain in the order bus, group, instrument, and returns its slots, selected slot and
// Edit flag together so that the three can't come from different chains. With no program or group
// the three are null. The pointers lead into the program and are good only while that program and
// group exist.
IFXChainModule::ChainState IFXChainModule::chainState() const
{
    BProgram* p = program();
    if (!p)
        return {};
    if (const int32_t bus = busIndex(); bus >= 0) {
        // The bus chains share one selected slot and Edit flag.
        if (bus >= BProgram::kBuses)
            return {};
        return {&p->buses[bus].effectBlocks, &p->editor.busEffectIdx, &p->editor.busEffectEdited};
    }
    if (const int32_t g = groupIndex(); g >= 0) {
        BGroup* group = p->group(g);
        if (!group)
            return {};
        return {&group->insertEffects, &group->idxFXBeingEdited, &group->fxBeingEdited};
    }
    return {&p->insertBus.effectBlocks, &p->storedEditor.insertEffectIdx, &p->storedEditor.insertEffectEdited};
}

void IFXChainModule::buildForm()
{
    // A second call would bind the controls and fill the menus again, so an open form is left
    // alone.
    if (isOpen())
        return;
    InstEditModule::buildForm();
    // Each marker stands for a gap between slots where a dragged effect can land. They stay hidden
    // until updateDropTarget() shows one.
    for (int32_t i = 0; i < kMarkers; ++i) {
        markers_[std::size_t(i)] = chainpanels::as<QV::QGL::LabelControl>(*this, kFirstMarker + i);
        if (markers_[std::size_t(i)])
            markers_[std::size_t(i)]->setVisible(false);
    }
    bindSlotControls();
    QV::QGL::Control* c = nullptr;
    bindControl(c, kPresetMenu);
    // The drag image: an icon of the panel's own, over every other control.
    if (!dragImage_) {
        auto image = std::make_unique<QV::QGL::SubFormControl>();
        image->setFormClassName(IFXIconForm::className());
        image->setFormId(kIconForm);
        image->setVisible(false);
        image->setEnabled(false);
        // The form owns the image from here on. dragImage_ is a plain pointer to it and must not
        // be deleted.
        dragImage_ = static_cast<QV::QGL::SubFormControl*>(addControl(std::move(image)));
    }
    buildSlotMenus();
    // Only a group chain has slots after the amplifier. In the other chains these members remain
    // null, and updatePostAmpMarkers() returns early.
    if (isGroupChain()) {
        postAmpEdit_ = bindControl(c, kPostAmpEdit);
        if (auto* edit = dynamic_cast<ValueEditEx*>(postAmpEdit_)) {
            // Whole steps from 0 to kSlots: the field counts the slots behind the amplifier, not a
            // slot number.
            edit->setIntRange("", 0.0, double(kSlots), 1.0f);
            edit->setValueFormat("%d");
        }
        divider_ = Form::findControl(kPostAmpDivider);
        for (int32_t s = 0; s < kSlots; ++s)
            postAmpMarkers_[std::size_t(s)] = chainpanels::as<QV::QGL::LabelControl>(*this, kFirstPostAmpMarker + s);
    }
    title_ = chainpanels::as<QV::QGL::LabelControl>(*this, kTitleLabel);
}

void IFXChainModule::buildSlotMenus()
{
    if (isGroupChain())
        fillSlotMenus(chainpanels::kGroupEffects, int32_t(std::size(chainpanels::kGroupEffects)), false);
    else
        fillSlotMenus(chainpanels::kInstrumentEffects, int32_t(std::size(chainpanels::kInstrumentEffects)), false);
}

void IFXChainModule::refresh()
{
    // A refresh that can't run now is dropped before anything is read from the program.
    if (!canRefreshNow())
        return;
    BProgram* p = program();
    if (title_ && p && isBusChain()) {
        const char* name = p->buses[busIndex()].name.text();
        title_->setTextString(chainpanels::menuText(name));
    }
    if (edit_)
        edit_->setValue(editShown() ? 1 : 0);
    refreshSlots(true);
    updatePostAmpMarkers();
}

void IFXChainModule::updatePostAmpMarkers()
{
    if (!postAmpEdit_ || !divider_ || !isGroupChain())
        return;
    BEngine* e = engine();
    if (!e || instrumentAddress() < 0)
        return;
    const int32_t read = GetEngineParameter(*e, instrumentAddress(), kPostAmpTag, BParValueRequest::kNormalised, -1,
                                            groupIndex(), chainId())
                             .asInt();
    // The engine stores the first slot behind the amplifier, the field shows how many there are. A
    // stored 0 shows kSlots, a stored kSlots shows 0. Clamping keeps an odd stored value from
    // pushing the divider out of the panel.
    const int32_t first = std::clamp(read, 0, kSlots);
    if (auto* edit = dynamic_cast<ValueEditEx*>(postAmpEdit_))
        edit->setValue(double(kSlots - first));
    // Only the left edge moves, by one slot pitch per slot in front of the amplifier; the other
    // three edges are fixed.
    divider_->setRect({first * kSlotPitch + kDividerLeft, kDividerTop, kDividerRight, kDividerBottom});
    invalidate();
}

int32_t IFXChainModule::shownMarker() const
{
    // updateDropTarget() hides the markers before it shows one, so the first visible marker is the
    // only one.
    for (int32_t i = 0; i < kMarkers; ++i)
        if (const QV::QGL::LabelControl* m = markers_[std::size_t(i)]; m && m->isVisible())
            return i;
    return -1;
}

// Puts an effect into a slot of whichever chain the panel shows, then selects the slot and turns
// Edit on. The class id is the one from a menu or a drop.
void IFXChainModule::insertEffect(int32_t slot, int32_t classId, bool removeFirst)
{
    BEngine* e = engine();
    const int32_t address = instrumentAddress();
    // A group chain without its group (an instrument without groups) has
    // nowhere to put the effect.
    if (!e || address < 0 || slot < 0 || slot >= kSlots || classId < 1 || !chainSlots())
        return;
    // Takes the id apart again: 0x40824 gives type 8 and subtype 36. The family bits are not
    // needed any more.
    const int32_t type = (classId >> 8) & 0xFF;
    const int32_t subtype = classId & 0xFF;
    if (isBusChain()) {
        // Bus -1: the selected bus, or every bus while "Edit All Buses" is on.
        if (removeFirst)
            e->removeBusEffect(address, slot, -1);
        e->setBusEffectType(address, slot, type, subtype, -1);
        e->instrumentChanged(address, kInsertInserted, 0, 0);
    } else if (!isGroupChain()) {
        if (removeFirst)
            e->removeInstrumentEffect(address, slot);
        e->setInstrumentEffectType(address, slot, type, subtype);
        e->instrumentChanged(address, kInsertInserted, 0, 0);
    } else {
        // The old effect goes first, because the call below fills only slots that are empty.
        // Without the removal, a pick on an occupied slot would not replace it.
        if (removeFirst && slotOccupied(slot))
            e->removeGroupEffect(address, groupIndex(), slot, false);
        // Into that slot of every edit-selected group whose slot is empty.
        e->setGroupEffectType(address, slot, type, subtype, -1);
        e->instrumentChanged(address, kGroupInserted, 0, 0);
    }
    // Set only after the engine has the effect, so the panels queued below open on the new one.
    if (bool* flag = editFlagField())
        *flag = true;
    if (int32_t* selected = selectedSlotField())
        *selected = slot;
    setModuleIndex(slot);
    queueOthers();
}

bool IFXChainModule::takesDroppedClass(int32_t classId, bool) const
{
    int32_t type = 0;
    // Other families and type 0, which is no effect, are turned away before the ranges of the two
    // chain kinds are compared.
    if (!chainpanels::effectClassOf(classId, type) || type < 1)
        return false;
    if (isGroupChain())
        return type >= 2 && type <= 25;
    // The instrument and bus chains take types from 1 up to the gainer, but not the morph filter.
    return type != BParFX::kMorphFilter && type <= BParFX::kGainer;
}

bool IFXChainModule::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (Module::onControlEvent(controlId, code, data))
        return true;
    if (onChainControl(controlId, code, kPresetMenu))
        return true;
    if (code != QV::QGL::kValueChangedEvent || controlId != kPostAmpEdit || !isGroupChain())
        return false;
    if (auto* edit = dynamic_cast<ValueEditEx*>(postAmpEdit_)) {
        // The field's value is rounded to a whole count before use: 2.6 becomes 3, and the first
        // slot behind the amplifier is then kSlots - 3. The clamp keeps both numbers within 0 to
        // kSlots.
        const int32_t n = std::clamp(int32_t(std::lround(edit->scaledValue())), 0, kSlots);
        const int32_t first = kSlots - n;
        if (BEngine* e = engine(); e && instrumentAddress() >= 0) {
            SetEngineParameter(*e, instrumentAddress(), kPostAmpTag, BParValueRequest::kNormalised, &first, -1,
                               groupIndex(), chainId(), false, false, true);
            e->instrumentChanged(instrumentAddress(), UndoStepKind::kValueChanged, formResourceId(), kPostAmpEdit);
        }
    }
    // Reads the value back from the engine, so the field and the divider show what was stored and
    // not what was typed.
    updatePostAmpMarkers();
    return true;
}

// Extends the base's selection into the start of a drag. dragged_ and the last pointer position
// are the state that dragEffect() and releaseDrag() work from.
bool IFXChainModule::pressSlot(int32_t x, int32_t y)
{
    bool anyShown = false;
    for (int32_t s = 0; s < kSlots; ++s)
        anyShown = anyShown || (icon(s) && icon(s)->isVisible());
    if (!anyShown)
        return false;
    const int32_t slot = pressedSlot(x, y);
    if (slot < 0)
        return false;
    selectSlot(slot);
    dragged_ = slot;
    // No target yet: a press released without moving must not move the effect.
    drop_ = -1;
    lastX_ = x;
    lastY_ = y;
    IFXIcon* pressed = icon(slot);
    // With the mouse captured, the moves and the release still arrive when the pointer leaves the
    // icon. releaseDrag() has to give it back.
    pressed->captureMouse();
    if (dragImage_) {
        // The image takes over the look of the pressed icon and starts exactly above it; the real
        // icon stays in its slot until the engine moves the effect.
        if (auto* image = dynamic_cast<IFXIconForm*>(dragImage_->embeddedForm()); image && pressed->iconForm())
            image->copyLook(*pressed->iconForm());
        dragImage_->setRect(pressed->rect());
        dragImage_->setVisible(true);
    }
    refresh();
    return true;
}

bool IFXChainModule::dragEffect(int32_t x, int32_t y)
{
    // Moves also arrive when no button is held; a negative dragged_ tells them from a drag.
    if (dragged_ < 0)
        return false;
    if (dragImage_) {
        QV::GP::Rect r = dragImage_->rect();
        const int32_t w = r.width();
        const int32_t h = r.height();
        // The image moves by the distance since the last event: from x = 50 to 57 it shifts by 7.
        // The std::max() keeps the upper limit at 0 or more when the image is wider than the
        // panel, since std::clamp() is undefined if its limits are reversed.
        const int32_t left = std::clamp(r.left + (x - lastX_), 0, std::max(width() - w, 0));
        const int32_t top = std::clamp(r.top + (y - lastY_), 0, std::max(height() - h, 0));
        dragImage_->setRect({left, top, left + w, top + h});
    }
    lastX_ = x;
    lastY_ = y;
    updateDropTarget(x, y);
    // The move is not consumed, so the base class also receives it.
    return false;
}

// Works out the gap under the pointer. Gap j lies before slot j and gap kSlots after the last one;
// drop_ stays -1 when letting go should change nothing.
void IFXChainModule::updateDropTarget(int32_t x, int32_t y)
{
    drop_ = -1;
    // Must be read before the markers are hidden, as the comparison at the end decides whether a
    // repaint is due.
    const int32_t before = shownMarker();
    for (QV::QGL::LabelControl* m : markers_)
        if (m)
            m->setVisible(false);
    for (int32_t j = 0; j < kSlots && drop_ < 0; ++j) {
        const IFXIcon* i = icon(j);
        if (!i)
            continue;
        const QV::GP::Rect r = i->rect();
        // The outer quarter of an icon, plus 8 pixels beyond it, counts as the gap. For an icon
        // from x = 100 to 140 the quarter is 10: 92 to 109 is the gap before it, 130 to 147 the
        // gap after it, and 110 to 129 is no target.
        const int32_t w = r.width() / 4;
        if (y < r.top || y >= r.bottom)
            continue;
        if (x >= r.left - 8 && x < r.left + w)
            drop_ = j;
        else if (x >= r.right - w && x < r.right + 8)
            drop_ = j + 1;
    }
    // The gaps either side of the dragged slot leave it where it is.
    if (drop_ == dragged_ || drop_ == dragged_ + 1)
        drop_ = -1;
    // A gap between two empty slots (or an end beside one) moves nothing.
    if (drop_ >= 0 && !slotOccupied(drop_ - 1) && !slotOccupied(drop_))
        drop_ = -1;
    // Checked against kMarkers as well, because drop_ can be one past the last slot.
    if (drop_ >= 0 && drop_ < kMarkers)
        if (QV::QGL::LabelControl* m = markers_[std::size_t(drop_)])
            m->setVisible(true);
    // Repaints only when the visible marker changed, not on each mouse move.
    if (shownMarker() != before)
        invalidate();
}

// Ends a drag, and also runs for a left release without one; the markers and fields are then
// simply reset.
bool IFXChainModule::releaseDrag()
{
    for (QV::QGL::LabelControl* m : markers_)
        if (m)
            m->setVisible(false);
    if (dragged_ >= 0) {
        if (IFXIcon* i = icon(dragged_))
            i->releaseMouse();
        if (dragImage_)
            dragImage_->setVisible(false);
        BEngine* e = engine();
        const int32_t address = instrumentAddress();
        if (drop_ >= 0 && e && address >= 0) {
            // The group call needs the group's index, while the instrument and bus chains are told
            // apart by their chain id.
            if (isGroupChain())
                e->moveGroupEffect(address, groupIndex(), dragged_, drop_);
            else
                e->moveInstrumentEffect(address, chainId(), dragged_, drop_);
            // A move is an edit the user can undo.
            e->instrumentChanged(address, UndoStepKind::kUnspecified, 0, 0);
            queueOthers();
        }
    }
    // Cleared after the move has used them. A value left here would make the next mouse move act
    // as a drag.
    dragged_ = -1;
    drop_ = -1;
    refresh();
    invalidate();
    return false;
}

bool IFXChainModule::onPostAmpEdit(int32_t x, int32_t y) const
{
    return postAmpEdit_ && postAmpEdit_->isVisible() && chainpanels::inside(postAmpEdit_->rect(), x, y);
}

bool IFXChainModule::handleEvent(int32_t code, intptr_t data)
{
    // Ticks, hovers and drops come first, since the chain panels share them. What follows deals
    // only with the mouse.
    if (onChainEvent(code, data, kWatchedTags))
        return true;
    if (code == QV::UIA::kMouseButtonEvent && data) {
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        bool consumed = false;
        if (mouse.button == QV::UIA::MouseButton::Left) {
            if (mouse.action == QV::UIA::kMousePress)
                consumed = pressSlot(mouse.x, mouse.y);
            else if (mouse.action == QV::UIA::kMouseRelease)
                consumed = releaseDrag();
            else if (mouse.action == QV::UIA::kMouseDoubleClick && !onPostAmpEdit(mouse.x, mouse.y))
                consumed = toggleEditOnClick(mouse.x, mouse.y);
        }
        if (consumed)
            return true;
    } else if ((code == QV::UIA::kMouseMoveEvent || code == QV::UIA::kMouseDragMoveEvent) && data) {
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseEventData*>(data);
        if (dragEffect(mouse.x, mouse.y))
            return true;
    }
    return EffectChainPanel::handleEvent(code, data);
}

QV::QGL::Form* IFXChainModuleGroup::create() { return new (std::nothrow) IFXChainModuleGroup; }
QV::QGL::Form* IFXChainModuleInst::create() { return new (std::nothrow) IFXChainModuleInst; }
QV::QGL::Form* IFXChainModuleBus::create() { return new (std::nothrow) IFXChainModuleBus; }

int32_t IFXChainModuleBus::busIndex() const
{
    const BProgram* p = program();
    // The stored bus is clamped into the valid range, so it can index the program's buses
    // directly. Without a program the result is -1, and the chain id below falls back to the
    // base's.
    return p ? std::clamp(p->storedEditor.selectedBus, 0, BProgram::kBuses - 1) : -1;
}

int32_t IFXChainModuleBus::chainId() const
{
    const int32_t bus = busIndex();
    // Bus 0 has the chain id kFirstBusColumn, and the following buses count up from there.
    return bus >= 0 ? bus + kFirstBusColumn : InstEditModule::chainId();
}

// --- SFXChainModule ---------------------------------------------------------------------

QV::QGL::Form* SFXChainModule::create() { return new (std::nothrow) SFXChainModule; }

BPath SFXChainModule::presetModulePath() const { return BPath("Effect Chains (send)", true); }

BEffectSlotArray* SFXChainModule::chainSlots() const
{
    BProgram* p = program();
    // Null without a program; slotEffect() then reports each slot as empty.
    return p ? &p->sendBlocks : nullptr;
}

int32_t* SFXChainModule::selectedSlotField() const
{
    BProgram* p = program();
    return p ? &p->storedEditor.sendEffectIdx : nullptr;
}

bool* SFXChainModule::editFlagField() const
{
    BProgram* p = program();
    return p ? &p->storedEditor.sendEffectEdited : nullptr;
}

void SFXChainModule::buildForm()
{
    if (isOpen())
        return;
    InstEditModule::buildForm();
    bindSlotControls();
    QV::QGL::Control* c = nullptr;
    bindControl(c, kPresetMenu);
    // The flat form: the send effects stand directly in the menu, with no filter or EQ sub-menus.
    fillSlotMenus(chainpanels::kSendEffects, int32_t(std::size(chainpanels::kSendEffects)), true);
}

void SFXChainModule::refresh()
{
    if (!canRefreshNow())
        return;
    if (edit_)
        edit_->setValue(editShown() ? 1 : 0);
    refreshSlots(false);
    invalidate();
}

void SFXChainModule::insertSendEffect(int32_t slot, int32_t classId, bool removeFirst)
{
    BEngine* e = engine();
    const int32_t address = instrumentAddress();
    if (!e || address < 0 || slot < 0 || slot >= kSlots || classId < 1)
        return;
    if (removeFirst)
        e->removeSendEffect(address, slot);
    // The send chain takes only the type. The subtype in the low byte of the class id is dropped.
    e->setFxSlotEffectType(address, slot, (classId >> 8) & 0xFF);
    if (bool* flag = editFlagField())
        *flag = true;
    if (int32_t* selected = selectedSlotField())
        *selected = slot;
    setModuleIndex(slot);
    queueOthers();
    e->instrumentChanged(address, kSendInserted, 0, 0);
}

bool SFXChainModule::takesDroppedClass(int32_t classId, bool) const
{
    int32_t type = 0;
    // The accepted range runs from the phaser to the gainer, both included. type is read only if
    // effectClassOf() succeeded and so has set it.
    return chainpanels::effectClassOf(classId, type) && type >= BParFX::kPhaser && type <= BParFX::kGainer;
}

bool SFXChainModule::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (Module::onControlEvent(controlId, code, data))
        return true;
    return onChainControl(controlId, code, kPresetMenu);
}

bool SFXChainModule::handleEvent(int32_t code, intptr_t data)
{
    if (onChainEvent(code, data, kWatchedTags))
        return true;
    if (code == QV::UIA::kMouseButtonEvent && data) {
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        if (mouse.button == QV::UIA::MouseButton::Left) {
            // toggleEditOnClick() returns false even when it flips the flag, so a double-click
            // goes on to the base class.
            if (mouse.action == QV::UIA::kMouseDoubleClick && toggleEditOnClick(mouse.x, mouse.y))
                return true;
            // The base's pressSlot() is used here: it selects the slot and starts no drag, so this
            // panel needs no handling of moves or releases.
            if (mouse.action == QV::UIA::kMousePress && pressSlot(mouse.x, mouse.y))
                return true;
        }
    }
    return EffectChainPanel::handleEvent(code, data);
}
