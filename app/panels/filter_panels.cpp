/*
 * Drives the filter panels: one shared base finds the filter block, draws its response, fills the
 * type and preset menus and carries edits to the engine, while a constant FilterKind table per
 * family supplies the type ranges, knobs and frame edges. The block is looked up again for each
 * operation, from the address, group, chain and slot that the panel currently stands for. User
 * edits arrive in onControlEvent, changes made elsewhere through refresh and the parameter flags
 * polled on each tick. buildForm has to run first, since it binds the controls that the other
 * methods look up by id. The end of the code creates and registers a group and an instrument
 * variant of each family.
 */
#include "app/panels/filter_panels.h"

#include "app/panels/effect_panels.h"
#include "app/parameter_controls.h"
#include "app/ui_class_registry.h"

#include "engine/edit/modulation_cleanup.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/modulation/module_naming.h"
#include "engine/parameters/par_value_request.h"
#include "engine/serialisation/blocks/par_fx.h"

#include "ui/controls/button_menu.h"
#include "ui/controls/combo_knob.h"
#include "ui/controls/graph_display.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/window/window_events.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

constexpr int32_t kFilterSlots = 8;
// Addresses below this one are instruments; from here on they are output strips, so 8195 means
// strip 3. Code that needs a program must test against it first.
constexpr int32_t kFilterOutputAddress = 8192;
constexpr int32_t kFilterInsertColumn = 1;
constexpr const char* kFilterUntitledType = "***";
constexpr int32_t kResponseOffset = -1;

// The type menu: a category's title (trailing blanks as shown), its
// preset folder and its types in menu order.
struct FilterTypeCategory {
    const char* title;
    const char* folder;
    std::span<const int32_t> types;
};
// These lists serve twice: buildTypeMenu shows them in this order, and presetCategory searches
// them for a type's preset folder. A type left out has neither a menu item nor a folder, even if a
// family below accepts it, as with 5 and 51 to 54.
constexpr int32_t kMenuLowPass[] = {36, 40, 45, 22, 23, 24, 25, 70, 73, 76, 62, 16, 2, 6, 8, 12, 17};
constexpr int32_t kMenuHighPass[] = {37, 42, 47, 26, 27, 28, 29, 72, 75, 78, 63, 3, 7, 9};
constexpr int32_t kMenuBandPass[] = {41, 46, 30, 31, 71, 74, 77, 4, 10};
constexpr int32_t kMenuPeakNotch[] = {48, 32, 33, 11};
constexpr int32_t kMenuMulti[] = {57, 58, 59, 19, 82};
constexpr int32_t kMenuEffect[] = {66, 67, 13, 14, 15};
constexpr int32_t kMenuEq[] = {91, 86, 87, 88};
constexpr FilterTypeCategory kFilterCategories[] = {
    {"LowPass ", "LowPass", kMenuLowPass},     {"HighPass ", "HighPass", kMenuHighPass},
    {"BandPass ", "BandPass", kMenuBandPass},  {"Peak/Notch  ", "Peak-Notch", kMenuPeakNotch},
    {"Multi ", "Multi", kMenuMulti},           {"Effect ", "Effect", kMenuEffect},
    {"EQ ", "EQ", kMenuEq},
};
constexpr const char* kFilterEqualiserFolder = "Kalvo G-EQ";

// The class id whose names the caption and title show.
int32_t filterShownClassId(const BParFX& fx)
{
    // The equaliser is an effect type of its own, so fx.filter.type says nothing about it and a
    // fixed id stands in.
    if (fx.type == BParFX::kSSLGEQ)
        return FilterBaseModule::kEqualiserClassId;
    // The low byte holds the filter type and the next byte the effect type, the two bytes that
    // applyTypeChoice takes apart again. The 0x400 flag ends up at bit 18, outside both.
    return ((BParFX::kFilter | 0x400) << 8) | (fx.filter.type & 0xFF);
}

// firstTypes and lastTypes are parallel lists of inclusive ranges. With firsts 36, 40, 45, 51 and
// lasts 37, 42, 48, 54, type 41 matches the second range and type 43 none. Empty lists match
// nothing.
bool filterTypeIn(const FilterKind& kind, int32_t type)
{
    for (std::size_t i = 0; i < kind.firstTypes.size() && i < kind.lastTypes.size(); ++i)
        if (type >= kind.firstTypes[i] && type <= kind.lastTypes[i])
            return true;
    return false;
}

// Gives null both for a missing control and for one of another class, so a single test at the
// caller covers both.
template <class T>
T* filterChild(QV::QGL::Form& form, int32_t id)
{
    return dynamic_cast<T*>(form.findControl(id));
}

} // namespace

// --- FilterBaseModule -----------------------------------------------------------------------

FilterBaseModule::FilterBaseModule()
{
    // The tick marks the knobs that a modulator drives.
    showsModulation = true;
    setPresetModulePath(BPath("Filters", true));
}

// In the output column the panel follows the output section's current selection instead of the
// place it was opened for. This method, groupIndex and chainPosition must switch on the same
// condition, or filterBlock would combine an output address with a group or slot of an instrument.
int32_t FilterBaseModule::instrumentAddress() const
{
    return columnField() == kOutputColumn ? selectedOutputAddress(engine()) : InstEditModule::instrumentAddress();
}

int32_t FilterBaseModule::groupIndex() const
{
    return columnField() == kOutputColumn ? -1 : InstEditModule::groupIndex();
}

int32_t FilterBaseModule::chainPosition() const
{
    return columnField() == kOutputColumn ? selectedOutputSlot(engine()) : InstEditModule::chainPosition();
}

// Looked up on every call and not kept, because the selection or the chain can change between two
// events. The result may be null, and callers test it.
BParFX* FilterBaseModule::filterBlock() const
{
    BEngine* e = engine();
    return e ? effectBlockAt(*e, {instrumentAddress(), groupIndex(), chainKind(), slotIndex(), followsSelectedBus()})
             : nullptr;
}

// Decides whether the family's knobs and switches may act on the block. A slot can hold a type of
// another family while this panel is still up, and its parameters must then be left alone.
bool FilterBaseModule::servesBlock(const BParFX& fx) const
{
    const FilterKind* k = kind();
    return k && fx.type == BParFX::kFilter && filterTypeIn(*k, fx.filter.type);
}

void FilterBaseModule::buildForm()
{
    if (isOpen())
        return;
    InstEditModule::buildForm();
    QV::QGL::Control* found = nullptr;
    // The display puts a value of 0 on the row under its rectangle: one
    // row up keeps the floor (1/64 and below) on its bottom row.
    if (auto* display = dynamic_cast<GraphDisplay*>(findControl(found, kResponseDisplay)))
        display->verticalOffset = kResponseOffset;
    for (int32_t id : {kModSwitch, kBypassSwitch, kPresetMenu, kTypeMenu})
        bindControl(found, id);
    if (auto* menu = filterChild<ButtonMenuControl2>(*this, kTypeMenu)) {
        buildTypeMenu(*menu);
        // A placeholder until refresh finds a filter or equaliser block and puts the name of its
        // type here.
        menu->setText(kFilterUntitledType);
    }
    setHighlighted(true);
    showFrame(true);
    // Output strips have no group to modulate, so the panel refuses modulation there and takes a
    // frame layout of its own.
    if (chainKind() == kOutputColumn) {
        acceptsModulation = false;
        layoutFrame(0, 0, 14, 0, 2);
    }
    // Comes last because it is virtual: an override may rely on the common controls and the type
    // menu being in place.
    buildKind();
}

void FilterBaseModule::buildKind()
{
    const FilterKind* k = kind();
    if (!k)
        return;
    QV::QGL::Control* found = nullptr;
    for (const FilterKnob& knob : k->knobs) {
        bindControl(found, knob.id);
        // bindControl leaves the control it found in `found`, which is why the cast follows
        // directly. A null caption in the table keeps whatever unit the knob already has.
        if (auto* combo = dynamic_cast<ComboKnob*>(found); combo && knob.caption)
            combo->setUnitCaption(knob.caption);
    }
    for (int32_t id : switchIds())
        bindControl(found, id);
    // Only panels outside a group get the two edge controls of their family for the frame.
    if (groupIndex() < 0)
        for (int32_t i = 0; i < 2; ++i)
            setFrameControl(i, Form::findControl(k->edgeIds[i]));
}

void FilterBaseModule::buildTypeMenu(ButtonMenuControl2& menu)
{
    QV::QGL::PopupMenuControlBase& tree = menu.menuControl();
    // The tree is cleared first, so building it again does not double the submenus.
    tree.clearMenuTree();
    for (const FilterTypeCategory& c : kFilterCategories) {
        const QV::QGL::MenuPath sub = tree.addSubMenu({}, c.title, 0);
        for (int32_t type : c.types) {
            // The item's value carries the full class id, not just the type, so that
            // applyTypeChoice can tell a plain filter from the equaliser by the byte above the
            // type.
            const int32_t id = kFilterClassBase | type;
            const char* name = modulationSubtypeName(id, 0);
            if (type <= 0)
                tree.addSeparator(sub);
            else
                tree.addItem(sub, name ? name : "", nullptr, id);
        }
    }
}

void FilterBaseModule::applyTypeChoice(int64_t id)
{
    if (id < 0)
        return;
    // An id whose second byte is the filter class passes its low byte on as the type, so the item
    // for type 22 writes 22. The equaliser's class maps to the constant kEqualiserType, and any
    // other class writes 0.
    const int32_t classByte = int32_t((id >> 8) & 0xFF);
    const int32_t type = classByte == BParFX::kFilter  ? int32_t(id & 0xFF)
                         : classByte == BParFX::kSSLGEQ ? kEqualiserType
                                                        : 0;
    // The new type is an edit of the instrument, saved with it, and an undo
    // step of its own: without one an undo took it back with the edit before
    // it and the redo never brought it back.
    writeParameter(kFilterTypeTag, BParValue::ofInt(type), -1, true);
    const int32_t address = instrumentAddress();
    // A modulation strip of a parameter the new type lacks (the cutoff of a
    // filter turned into the graphic EQ) would modulate nothing and vanish
    // when the instrument is read again: it goes now, in the same step.
    if (BEngine* e = engine(); e && groupIndex() >= 0 && address < kFilterOutputAddress)
        pruneEffectSlotModulation(*e, address, groupIndex(), slotIndex());
    // Closes the undo step only after the parameter is written and the orphaned modulation is
    // removed, so that one undo brings both back.
    recordFinishedEdit(kFilterTypeTag, kTypeMenu);
    // Views are told −1 in place of an output address, since the record's address field names
    // instruments only.
    const ChangeRecord record{address < kFilterOutputAddress ? address : -1, 0};
    queueChange(&record, false);
}

// The equaliser is recognised by effect type before the lists are searched. Null means no folder
// of its own, and presetModulePath then stays at the module's base path.
const char* FilterBaseModule::presetCategory(int32_t effectType, int32_t filterType) noexcept
{
    if (effectType == BParFX::kSSLGEQ)
        return kFilterEqualiserFolder;
    if (effectType != BParFX::kFilter)
        return nullptr;
    for (const FilterTypeCategory& c : kFilterCategories)
        if (std::find(c.types.begin(), c.types.end(), filterType) != c.types.end())
            return c.folder;
    return nullptr;
}

BPath FilterBaseModule::presetModulePath() const
{
    BPath path = InstEditModule::presetModulePath();
    if (const BParFX* fx = filterBlock())
        if (const char* folder = presetCategory(fx->type, fx->filter.type))
            path.append(BPath(folder));
    return path;
}

// Maps a gain to a height on a logarithmic scale: 1 gives 0.5, 8 gives 0.75, 64 gives 1 and 1/64
// gives 0. Gains within a thousandth of 1 snap to exactly 0.5, which keeps a neutral response a
// straight line. Smaller gains and NaN fall through to 0. There is no upper limit here: 128 gives
// about 1.08.
float FilterBaseModule::responseHeight(float m) noexcept
{
    if (m > 0.999f && m < 1.001f)
        return 0.5f;
    if (m >= 0.015625f)
        // 0.24044918 is 1 / ln 64: 64 reaches the top.
        return 0.5f + 0.5f * 0.24044918f * std::log(m);
    return 0.0f;
}

void FilterBaseModule::drawResponse()
{
    auto* display = filterChild<GraphDisplay>(*this, kResponseDisplay);
    BEngine* e = engine();
    const int32_t address = instrumentAddress();
    if (!display || !e || address < 0)
        return;
    // One magnitude is requested per pixel column, but no more than the display has room for at
    // kSubSamples values each. A display without width or values ends the drawing here.
    const int32_t points = std::min(display->width(), display->valueCount() / GraphDisplay::kSubSamples);
    if (points < 1)
        return;
    // The buffer only grows, so repeated drawing at one size allocates nothing. It may therefore
    // be longer than `points`, and the loops below must go by `points`, not by its size.
    if (int32_t(magnitudes_.size()) < points)
        magnitudes_.resize(std::size_t(points));
    // Any result but 0 leaves the curve drawn before.
    if (e->filterResponse(address, groupIndex(), chainKind() - kFirstBusColumn, slotIndex(), points,
                          magnitudes_.data()) != 0)
        return;
    // Each column runs from the height of the column before towards its own. With heights 0.5 and
    // 0.7 in columns 0 and 1, column 1 starts at 0.5 and climbs in equal steps to just short of
    // 0.7, the value column 2 starts with. Column 0 has no predecessor, so it starts from its own
    // height and is flat.
    float previous = responseHeight(magnitudes_[0]);
    for (int32_t i = 0; i < points; ++i) {
        const float y = responseHeight(magnitudes_[std::size_t(i)]);
        const float step = (y - previous) / GraphDisplay::kSubSamples;
        for (int32_t k = 0; k < GraphDisplay::kSubSamples; ++k)
            display->setPoint(i * GraphDisplay::kSubSamples + k, previous + float(k) * step, true);
        previous = y;
    }
}

// Goes from the general to the particular: switches and curve first, which need no filter block,
// then the names, which need a filter or equaliser, and last the knobs and switches of the family,
// which need a block this panel serves. Each early return leaves the later controls as they were.
void FilterBaseModule::refresh()
{
    if (!canRefreshNow())
        return;
    const BParFX* fx = filterBlock();
    // The switch reflects a flag of a group's insert slot, so it is left alone for instrument and
    // output chains. An empty slot shows it off.
    if (instrumentAddress() < kFilterOutputAddress && groupIndex() >= 0)
        if (auto* mod = filterChild<QV::QGL::SwitchControl>(*this, kModSwitch))
            mod->setValue(fx && fx->routersOpen ? 1 : 0);
    if (QV::QGL::Control* bypass = Form::findControl(kBypassSwitch))
        refreshSwitch(*bypass);
    drawResponse();
    if (!fx || (fx->type != BParFX::kFilter && fx->type != BParFX::kSSLGEQ))
        return;
    const int32_t id = filterShownClassId(*fx);
    if (auto* menu = filterChild<QV::QGL::SwitchControl>(*this, kTypeMenu))
        if (const char* name = modulationSubtypeName(id, 0))
            menu->setText(name);
    // The output section captions its editor with the family's name ("Ladder
    // Filter"): that caption stays. A panel it left without one shows the
    // filter's short name, as the group and instrument chains' panels do.
    if (QV::QGL::Control* title = Form::findControl(kTitleLabel); title && title->typeName() == "Label")
        if (auto* label = dynamic_cast<QV::QGL::LabelControl*>(title))
            if (const char* name = modulationSubtypeName(id, 1)) {
                // A text counts as the output section's own if it is not empty and differs from
                // the title this panel set last. Without shownTitle_ the panel would take its own
                // earlier title for such a caption and keep the old name after a type change.
                const bool captioned =
                    chainKind() == kOutputColumn && !label->text().empty() && label->text() != shownTitle_;
                if (!captioned) {
                    label->setText(name);
                    shownTitle_ = name;
                }
            }
    // The menu and title above already name the new type even if it belongs to another family;
    // from here on the controls would read parameters that the block does not have.
    if (!servesBlock(*fx))
        return;
    if (const FilterKind* k = kind())
        for (const FilterKnob& knob : k->knobs)
            if (auto* combo = filterChild<ComboKnob>(*this, knob.id))
                refreshKnob(*combo);
    // After the knobs: their refresh may show the parameter's own unit.
    applyKnobRules(fx->filter.type);
    for (int32_t sw : switchIds())
        if (QV::QGL::Control* c = Form::findControl(sw))
            refreshSwitch(*c);
}

// Acts on the whole group, not just this panel's slot: all eight insert slots open or close
// together. Empty slots are skipped, and a type that takes no modulation flag gets it cleared even
// when `on` is true. Output addresses and missing groups change nothing.
void FilterBaseModule::setGroupModulation(bool on)
{
    BEngine* e = engine();
    const int32_t address = instrumentAddress();
    BProgram* p = e && address >= 0 && address < kFilterOutputAddress ? e->rack().program(address) : nullptr;
    BGroup* g = p ? p->group(groupIndex()) : nullptr;
    if (!g)
        return;
    for (int32_t s = 0; s < kFilterSlots; ++s)
        if (BParFX* fx = g->insertEffects.slot(s); fx && fx->type != 0)
            fx->routersOpen = on && EffectBaseModule::takesModulationFlag(fx->type);
    // Broadcast so that the panels of the other slots can follow, since their flags may have
    // changed too.
    const ChangeRecord record{address, 0};
    broadcastChange(&record, true);
}

// The fixed controls (modulation, bypass, type and preset) return false even after they have
// acted, while the family's knobs and switches return true. Events other than a menu opening or a
// value change are declined at once.
bool FilterBaseModule::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (code == EffectBaseModule::kMenuOpeningEvent) {
        if (controlId != kPresetMenu)
            return false;
        if (auto* presets = filterChild<ButtonMenuControlWrapper>(*this, kPresetMenu))
            if (presets->model().itemCount() == 0)
                buildPresetMenu(presets->model());
        return true;
    }
    if (code != QV::QGL::kValueChangedEvent)
        return false;
    switch (controlId) {
    case kModSwitch:
        if (groupIndex() >= 0)
            if (auto* mod = filterChild<QV::QGL::SwitchControl>(*this, kModSwitch))
                setGroupModulation(mod->value() > 0);
        return false;
    case kBypassSwitch:
        if (QV::QGL::Control* bypass = Form::findControl(kBypassSwitch)) {
            applySwitchParameter(*bypass);
            broadcastChange(nullptr, true);
        }
        return false;
    case kTypeMenu:
        if (auto* menu = filterChild<ButtonMenuControl2>(*this, kTypeMenu)) {
            const auto* notice = reinterpret_cast<const ButtonMenuNotice*>(data);
            // The notice carries the path of the chosen entry; without one, the menu's own
            // selected path is used. Either may be empty or point at no entry, hence the test
            // before the value is read.
            const auto* path = notice && notice->data ? reinterpret_cast<const QV::QGL::MenuPath*>(notice->data)
                                                      : &menu->selectedPath();
            if (!path->empty() && menu->menuControl().entryAt(*path))
                applyTypeChoice(menu->menuControl().entryValueAtPath(*path));
        }
        return false;
    case kPresetMenu:
        if (auto* presets = filterChild<ButtonMenuControlWrapper>(*this, kPresetMenu))
            onPresetMenuChoice(presets->model(), presetKind());
        return false;
    default: break;
    }
    // The family's knobs and switches.
    const BParFX* fx = filterBlock();
    // Checked before knobs and switches write anything, so a knob of this family cannot change a
    // block of another type.
    if (!fx || !servesBlock(*fx))
        return false;
    // For a knob, `data` points to a ControlNotice, and a null one is not treated as a knob event.
    // A notice that knobEventOf cannot turn into a KnobEvent writes nothing but still counts as
    // handled.
    if (const FilterKind* k = kind())
        for (const FilterKnob& knob : k->knobs)
            if (knob.id == controlId && data) {
                KnobEvent event;
                if (knobEventOf(*reinterpret_cast<const ControlNotice*>(data), event)) {
                    applyControlValue(event);
                    // The engine flags only changes from outside the panel:
                    // the curve follows the user's own knob here.
                    drawResponse();
                }
                return true;
            }
    for (int32_t sw : switchIds())
        if (sw == controlId) {
            if (QV::QGL::Control* c = Form::findControl(sw))
                applySwitchParameter(*c);
            drawResponse();
            return true;
        }
    return false;
}

bool FilterBaseModule::handleEvent(int32_t code, intptr_t data)
{
    const int32_t address = instrumentAddress();
    if (code == QV::QGL::kTimerTickEvent && address >= 0)
        if (BEngine* e = engine()) {
            // Picks up changes made outside the panel, such as automation, without a full refresh:
            // the bypass flag updates only its switch, and the filter flags only the curve.
            if (e->isParameterFlagSet(address, kBypassTag))
                if (QV::QGL::Control* bypass = Form::findControl(kBypassSwitch))
                    refreshSwitch(*bypass);
            // One set flag is enough, because drawResponse reads the entire curve; the break
            // avoids drawing it once per changed parameter.
            for (int32_t tag = kFirstFilterTag; tag <= kLastFilterTag; ++tag)
                if (e->isParameterFlagSet(address, tag)) {
                    drawResponse();
                    break;
                }
        }
    return InstEditModule::handleEvent(code, data);
}

// The address picks the chain: output strip, group insert or instrument insert, each with its own
// removal call. Nothing happens without an engine, an address or a block in the slot.
void FilterBaseModule::removeModule()
{
    BEngine* e = engine();
    const int32_t address = instrumentAddress();
    const int32_t slot = slotIndex();
    if (!e || address < 0 || !filterBlock())
        return;
    int32_t noticeAddress = address;
    if (address >= kFilterOutputAddress) {
        // The engine ignores a strip not in use; so does the panel, before
        // touching the selection.
        const int32_t strip = address - kFilterOutputAddress;
        if (e->rack().outputs.strips[strip].numChannels < 1)
            return;
        e->removeOutputEffect(strip, slot);
        // The removed effect was the selected one, and the address, slot and block of an output
        // panel come from that selection, so it must not outlive the effect.
        e->guiState.selectedOutputInsert = -1;
        noticeAddress = -1;
    } else if (groupIndex() >= 0) {
        e->removeGroupEffect(address, groupIndex(), slot, true);
        e->instrumentChanged(address, kRemoveGroupReason, 0, 0);
    } else if (chainKind() == kFilterInsertColumn) {
        e->removeInstrumentEffect(address, slot);
        e->instrumentChanged(address, kRemoveInsertReason, 0, 0);
    }
    // A filter in a bus chain stays: its panel only tells the views.
    const ChangeRecord record{noticeAddress, 0};
    queueChange(&record, false);
}

// The modulation switch acts on a group's slots, so a panel without a group hides it.
void FilterBaseModule::applyScopeLook(int32_t scope)
{
    applyPanelLook(scope);
    if (groupIndex() < 0)
        QV::QGL::showControl(Form::findControl(kModSwitch), false);
}

// --- The families -----------------------------------------------------------------------

namespace {

// Each family gives its types as first and last values that pair up by index; a family with a
// single type passes one list for both. The knob tables pair a control id with its unit caption,
// where null keeps the existing one.
constexpr int32_t kClassicFirst[] = {2};
constexpr int32_t kClassicLast[] = {17};
constexpr FilterKnob kClassicKnobs[] = {{FilterModuleBase::kCutoffKnob, "p"},
                                        {FilterModuleBase::kResonanceKnob, "q"}};
// The phaser and vowels have no cutoff: their first knob is a percentage.
constexpr int32_t kPercentCutoffTypes[] = {13, 14, 15};
// Types 2 to 4 of this family have no resonance knob; from 5 on it is shown.
constexpr int32_t kFirstResonantClassic = 5;

constexpr int32_t k3x2Types[] = {19};
constexpr FilterKnob k3x2Knobs[] = {{1, "p"},  {2, "q"},  {3, nullptr}, {4, "q"},  {12, "q"},
                                    {32, "r"}, {36, "q"}, {40, nullptr}, {44, "q"}, {48, "r"},
                                    {52, "q"}, {56, nullptr}, {61, "o"}};

constexpr int32_t kLadderFirst[] = {22};
constexpr int32_t kLadderLast[] = {33};
constexpr FilterKnob kLadderKnobs[] = {{2, "p"}, {5, "q"}, {3, "o"}};
constexpr int32_t kLadderSwitches[] = {FilterLadderModuleBase::kQualitySwitch};

constexpr int32_t kSVFirst[] = {36, 40, 45, 51};
constexpr int32_t kSVLast[] = {37, 42, 48, 54};
constexpr FilterKnob kCutoffResonance[] = {{2, "p"}, {5, "q"}};
constexpr int32_t kSVWithoutResonance[] = {36, 37};

constexpr int32_t kMultiSVFirst[] = {57};
constexpr int32_t kMultiSVLast[] = {59};
constexpr FilterKnob kMultiSVKnobs[] = {{2, "p"}, {5, "q"}, {7, "t"}};
constexpr int32_t kDaftFirst[] = {62};
constexpr int32_t kDaftLast[] = {63};
constexpr int32_t kFormantFirst[] = {66};
constexpr int32_t kFormantLast[] = {67};
constexpr FilterKnob kFormantKnobs[] = {{2, "q"}, {5, "q"}, {7, "q"}};
constexpr int32_t kDJFirst[] = {70};
constexpr int32_t kDJLast[] = {78};
constexpr int32_t kSimpleTypes[] = {82};
constexpr FilterKnob kSimpleKnobs[] = {{2, "p"}, {5, "p"}};
constexpr int32_t kEQ1Types[] = {86};
constexpr FilterKnob kEQ1Knobs[] = {{2, "p"}, {3, "t"}, {12, "o"}};
constexpr int32_t kEQ2Types[] = {87};
constexpr FilterKnob kEQ2Knobs[] = {{2, "p"}, {3, "t"}, {12, "o"}, {20, "p"}, {14, "t"}, {32, "o"}};
constexpr int32_t kEQ3Types[] = {88};
constexpr FilterKnob kEQ3Knobs[] = {{2, "p"},  {3, "t"},  {12, "o"}, {20, "p"}, {14, "t"},
                                    {32, "o"}, {40, "p"}, {36, "t"}, {44, "o"}};

constexpr FilterKnob kEqualiserKnobs[] = {{1, "o"}, {32, "p"}, {2, "o"},  {36, "p"}, {52, nullptr}, {3, "o"},
                                          {40, "p"}, {56, nullptr}, {7, "o"}, {12, "p"}, {5, "o"}};
constexpr int32_t kEqualiserSwitches[] = {SSLGEQModuleBase::kLowBellSwitch, SSLGEQModuleBase::kHighBellSwitch};

} // namespace

// The fields are the form id, the first and last types, the knobs and the two frame edge controls.
// The edge ids differ with the form's layout and are read only for panels outside a group.
const FilterKind FilterModuleBase::kKind{kFormId, kClassicFirst, kClassicLast, kClassicKnobs, {12, 21}};
const FilterKind Filter3x2ModuleBase::kKind{kFormId, k3x2Types, k3x2Types, k3x2Knobs, {26, 27}};
const FilterKind FilterLadderModuleBase::kKind{kFormId, kLadderFirst, kLadderLast, kLadderKnobs, {12, 21}};
const FilterKind FilterSVModuleBase::kKind{kFormId, kSVFirst, kSVLast, kCutoffResonance, {12, 21}};
const FilterKind FilterMultiSVModuleBase::kKind{kFormId, kMultiSVFirst, kMultiSVLast, kMultiSVKnobs, {12, 21}};
const FilterKind FilterDaftModuleBase::kKind{kFormId, kDaftFirst, kDaftLast, kLadderKnobs, {12, 21}};
const FilterKind FilterFormantModuleBase::kKind{kFormId, kFormantFirst, kFormantLast, kFormantKnobs, {12, 21}};
const FilterKind FilterDJModuleBase::kKind{kFormId, kDJFirst, kDJLast, kCutoffResonance, {12, 21}};
const FilterKind FilterSimpleLPHPModuleBase::kKind{kFormId, kSimpleTypes, kSimpleTypes, kSimpleKnobs, {12, 21}};
const FilterKind FilterEQ1ModuleBase::kKind{kFormId, kEQ1Types, kEQ1Types, kEQ1Knobs, {23, 21}};
const FilterKind FilterEQ2ModuleBase::kKind{kFormId, kEQ2Types, kEQ2Types, kEQ2Knobs, {29, 30}};
const FilterKind FilterEQ3ModuleBase::kKind{kFormId, kEQ3Types, kEQ3Types, kEQ3Knobs, {29, 31}};
// The type ranges are empty because the equaliser is told by its effect type, so the base's range
// test would reject every block. servesBlock is overridden for that reason.
const FilterKind SSLGEQModuleBase::kKind{kFormId, {}, {}, kEqualiserKnobs, {26, 27}};

// Runs on each refresh, not once at build time, and sets both states explicitly: going from type
// 13 to 12 must bring back "p", just as going from 12 to 13 must set "q".
void FilterModuleBase::applyKnobRules(int32_t filterType)
{
    QV::QGL::showControl(Form::findControl(kResonanceKnob), filterType >= kFirstResonantClassic);
    // The phaser and the vowels show their first knob as a percentage; the
    // type menu keeps the panel when the type moves within the family.
    const bool percent = std::find(std::begin(kPercentCutoffTypes), std::end(kPercentCutoffTypes), filterType) !=
                         std::end(kPercentCutoffTypes);
    if (auto* cutoff = filterChild<ComboKnob>(*this, kCutoffKnob))
        cutoff->setUnitCaption(percent ? "q" : "p");
}

// Only 36 and 37 hide the resonance knob; a change to 40 within the same panel shows it again.
void FilterSVModuleBase::applyKnobRules(int32_t filterType)
{
    const bool resonant = std::find(std::begin(kSVWithoutResonance), std::end(kSVWithoutResonance), filterType) ==
                          std::end(kSVWithoutResonance);
    QV::QGL::showControl(Form::findControl(kResonanceKnob), resonant);
}

std::span<const int32_t> FilterLadderModuleBase::switchIds() const { return kLadderSwitches; }

SSLGEQModuleBase::SSLGEQModuleBase()
{
    BPath path("Filters", true);
    path.append(BPath(kFilterEqualiserFolder));
    setPresetModulePath(path);
}

bool SSLGEQModuleBase::servesBlock(const BParFX& fx) const { return fx.type == BParFX::kSSLGEQ; }

std::span<const int32_t> SSLGEQModuleBase::switchIds() const { return kEqualiserSwitches; }

// Hides the response display after the base has bound the family's controls; this panel works
// without a curve.
void SSLGEQModuleBase::buildKind()
{
    FilterBaseModule::buildKind();
    QV::QGL::showControl(Form::findControl(kResponseDisplay), false);
}

// --- Registration -------------------------------------------------------------------------

#define ZANTREL_FILTER_FACTORIES(Stem)                                                                       \
    QV::QGL::Form* Stem##Group::create() { return new (std::nothrow) Stem##Group; }                          \
    QV::QGL::Form* Stem##Inst::create() { return new (std::nothrow) Stem##Inst; }
// Each line defines two create functions, for the group and the instrument variant. The nothrow
// form returns null when memory runs out, so whoever calls a factory has to expect that.
ZANTREL_FILTER_FACTORIES(FilterModule)
ZANTREL_FILTER_FACTORIES(Filter3x2Module)
ZANTREL_FILTER_FACTORIES(FilterLadderModule)
ZANTREL_FILTER_FACTORIES(FilterSVModule)
ZANTREL_FILTER_FACTORIES(FilterMultiSVModule)
ZANTREL_FILTER_FACTORIES(FilterDaftModule)
ZANTREL_FILTER_FACTORIES(FilterFormantModule)
ZANTREL_FILTER_FACTORIES(FilterDJModule)
ZANTREL_FILTER_FACTORIES(FilterSimpleLPHPModule)
ZANTREL_FILTER_FACTORIES(FilterEQ1Module)
ZANTREL_FILTER_FACTORIES(FilterEQ2Module)
ZANTREL_FILTER_FACTORIES(FilterEQ3Module)
ZANTREL_FILTER_FACTORIES(SSLGEQModule)
#undef ZANTREL_FILTER_FACTORIES

void registerFilterPanelClasses()
{
#define ZANTREL_REGISTER_FILTER(Stem)                                                                        \
    setUiClassFactory(Stem##Group::className(), nullptr, &Stem##Group::create);                              \
    setUiClassFactory(Stem##Inst::className(), nullptr, &Stem##Inst::create);
    // The stems match the factory list above. A new family needs a line in both: without the first
    // its create functions are undefined, and without this one its class names have no factory.
    ZANTREL_REGISTER_FILTER(FilterModule)
    ZANTREL_REGISTER_FILTER(Filter3x2Module)
    ZANTREL_REGISTER_FILTER(FilterLadderModule)
    ZANTREL_REGISTER_FILTER(FilterSVModule)
    ZANTREL_REGISTER_FILTER(FilterMultiSVModule)
    ZANTREL_REGISTER_FILTER(FilterDaftModule)
    ZANTREL_REGISTER_FILTER(FilterFormantModule)
    ZANTREL_REGISTER_FILTER(FilterDJModule)
    ZANTREL_REGISTER_FILTER(FilterSimpleLPHPModule)
    ZANTREL_REGISTER_FILTER(FilterEQ1Module)
    ZANTREL_REGISTER_FILTER(FilterEQ2Module)
    ZANTREL_REGISTER_FILTER(FilterEQ3Module)
    ZANTREL_REGISTER_FILTER(SSLGEQModule)
#undef ZANTREL_REGISTER_FILTER
}
