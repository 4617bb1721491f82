/*
 * Builds and refreshes the strips that each show one modulation assignment, and the add strips
 * whose single menu creates new ones. A strip holds no copy of its data: assignment() finds the
 * live target from the group, module and column numbers, and refresh() leaves the controls alone
 * when it returns null. Values travel from the engine to the controls in refresh() and back
 * through onControlEvent(), where a finished edit is written and then recorded for undo. Adding or
 * removing goes to the engine first, then instrumentChanged(), then queueChange(). Destination
 * numbers tie the parts together: the free functions list them by family, and the add strips pick
 * their first destination from the same numbers.
 */
#include "app/panels/modulation_strips.h"

#include "app/file_dialog.h"
#include "app/form_manager.h"
#include "app/panels/inst_edit.h"
#include "app/panels/module_context_menu.h"
#include "app/parameter_controls.h"

#include "ui/controls/button_menu.h"
#include "ui/controls/combo_fader.h"
#include "ui/controls/combo_knob.h"
#include "ui/controls/curve_editor.h"
#include "ui/controls/step_editor.h"
#include "ui/controls/value_edit.h"
#include "ui/toolkit/frame.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/popup_menu.h"
#include "ui/toolkit/switch_control.h"
#include "ui/window/key_codes.h"
#include "ui/window/window_events.h"

#include "engine/base/message_box.h"
#include "engine/edit/undo_history.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/object_class_ids.h"
#include "engine/model/program.h"
#include "engine/modulation/module_naming.h"
#include "engine/parameters/get_engine_parameter.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/serialisation/blocks/par_internal_mod.h"
#include "engine/text/bstring.h"

#include "varave/gp/message_box.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// External sources follow the internal modulators in the strip's module index, so assignment()
// refuses an index of kModulatorCount + 32 or more.
constexpr int32_t kExternalSources = 32;
// A button menu tells this before it opens (the preset menu fills itself).
constexpr int32_t kStripMenuOpening = 100101;
// The controls of the shaping area, shown only while it is expanded.
constexpr int32_t kShapingControls[] = {14, 17, 12, 16, 19, 11, 28};
// In order: hint, zero line, bars. refresh() borrows the zero line's colour for the bars while the
// table is not in use.
constexpr uint32_t kShapingTableColours[3] = {0xFF00161Au, 0xFF808080u, 0xFFFEFFC2u};
// The font of the hint that names a drawn point.
constexpr int32_t kShapingTableHintFont = 2;
// Bounds the group's insert slots as well as the program's send slots; callers test a slot number
// against it before they ask for the slot.
constexpr int32_t kEffectSlots = 8;

// The id is the destination number itself: a picked entry's id is written unchanged as the
// target's destination.
struct Entry {
    const char* text;
    int32_t id;
};

// Appends without clearing, so the fill functions can build one menu from several calls, adding
// entries as the type or subtype asks for them.
void addEntries(QV::QGL::PopupMenu& menu, std::initializer_list<Entry> entries)
{
    for (const Entry& e : entries)
        menu.addItem(e.text, nullptr, e.id);
}

// Both ends count as inside.
bool inRange(int32_t d, int32_t low, int32_t high) { return d >= low && d <= high; }

// The destinations of the effect in a group slot, by its type and, for
// filters, its subtype.
void addEffectEntries(QV::QGL::PopupMenu& menu, const BParFX& fx)
{
    // Read up front but used for type 8 only.
    const int32_t sub = fx.filter.type;
    switch (fx.type) {
    case 5: addEntries(menu, {{"morph", 55}, {"amount", 56}}); return;
    case 6: addEntries(menu, {{"distance", 91}, {"angle", 92}, {"X shift", 93}, {"Y shift", 94}}); return;
    case 7: addEntries(menu, {{"saturation", 83}}); return;
    case 8:
        // Must come before the range test below: 86 is above 83 and would otherwise get the list
        // with two bands.
        if (sub == 86) {
            addEntries(menu, {{"frequency", 31}, {"bandwidth", 32}, {"gain", 33}});
        } else if (sub < 2 || sub > 83) {
            // Each band takes three ids in a row from 31 on, so subtype 88 with its third band
            // runs from 31 to 39.
            addEntries(menu, {{"frequency 1", 31}, {"bandwidth 1", 32}, {"gain 1", 33}, {"frequency 2", 34},
                              {"bandwidth 2", 35}, {"gain 2", 36}});
            if (sub == 88)
                addEntries(menu, {{"frequency 3", 37}, {"bandwidth 3", 38}, {"gain 3", 39}});
        } else if (sub == 66 || sub == 67) {
            // These subtypes lie inside the general range of the last branch and are picked out
            // first, as they have no cutoff entry. The same holds for 82 below.
            addEntries(menu, {{"talk", 27}, {"sharp", 29}, {"size", 28}});
        } else if (sub == 82) {
            addEntries(menu, {{"cutoffLP", 47}, {"cutoffHP", 48}});
        } else {
            addEntries(menu, {{"cutoff frequency", 24}});
            // Subtypes 2 to 5, 36 and 37 get the cutoff alone. Subtype 58, for example, passes
            // this test and the next one: cutoff, resonance and bandwidth.
            if (sub >= 6 && sub <= 83 && sub != 36 && sub != 37)
                addEntries(menu, {{"resonance", 25}});
            if (sub >= 57 && sub <= 59)
                addEntries(menu, {{"bandwidth", 26}});
            if (sub == 19)
                addEntries(menu, {{"cutoff shift", 42}, {"type shift", 43}, {"amount shift", 44}});
        }
        return;
    case 9: addEntries(menu, {{"bit reduction", 86}, {"sample-rate reduction", 87}, {"noise level", 88}}); return;
    case 10: addEntries(menu, {{"spread", 80}}); return;
    case 11: addEntries(menu, {{"drive", 52}}); return;
    case 13: addEntries(menu, {{"tone", 59}, {"drive", 60}}); return;
    case 21: addEntries(menu, {{"gain", 75}, {"warmth", 76}, {"hf rolloff", 77}}); return;
    case 24:
        addEntries(menu, {{"lf gain", 63}, {"lf frequency", 64}, {"lmf gain", 65}, {"lmf frequency", 66}, {"lmf q", 67},
                          {"hmf gain", 68}, {"hmf frequency", 69}, {"hmf q", 70}, {"hf gain", 71}, {"hf frequency", 72}});
        return;
    // Any other type leaves the menu empty. Type 12 ends here too: GroupRouterAddModuleFX aims it
    // at a send level, and those are listed by destination number, not by insert effect.
    default: return;
    }
}

// Lists what can be modulated in an internal modulator, by its type and then by its waveform or
// envelope type. `external` tells whether the strip's own source is an external one, which adds
// the LFO's start phase.
void addModulatorEntries(QV::QGL::PopupMenu& menu, const BParInternalMod& block, bool external)
{
    switch (block.type) {
    case BParInternalMod::kLFO:
        addEntries(menu, {{"frequency", 19}, {"intensity", 18}, {"intensity (add)", 218}});
        // The pulse width is offered for waveforms 1 and 5 only; the other waveforms show the list
        // without it.
        if (block.lfo.waveform == 1 || block.lfo.waveform == 5)
            addEntries(menu, {{"pulsewidth", 20}});
        if (external)
            addEntries(menu, {{"start phase", 164}});
        return;
    case BParInternalMod::kEnvelope:
        if (block.envelope.type == 0) {
            addEntries(menu, {{"attack", 168}, {"hold", 169}, {"decay", 170}, {"sustain", 173}, {"release", 171}});
        } else if (block.envelope.type == 1) {
            // Levels take ids 180 to 187 and times 190 to 197. Both runs lie inside the 167 to 198
            // window by which fillDestinationMenu() finds its way here, so a new id must stay
            // inside it too.
            for (int32_t i = 0; i < 8; ++i)
                menu.addItemString("level " + std::to_string(i + 1), nullptr, 180 + i);
            for (int32_t i = 0; i < 8; ++i)
                menu.addItemString("time " + std::to_string(i + 1), nullptr, 190 + i);
        } else if (block.envelope.type == 2) {
            addEntries(menu, {{"decay 1", 175}, {"break", 178}, {"decay 2", 176}});
        }
        // Shared by all envelope types, so an envelope of an unlisted type still offers its
        // intensity.
        addEntries(menu, {{"intensity", 18}});
        return;
    case BParInternalMod::kStepModulator:
        addEntries(menu, {{"frequency", 19}, {"intensity", 18}});
        // Sixteen steps take ids 125 to 140, within the 125 to 156 window tested in
        // fillDestinationMenu().
        for (int32_t i = 0; i < 16; ++i)
            menu.addItemString("step " + std::to_string(i + 1), nullptr, 125 + i);
        return;
    default: return;
    }
}

// Lists the source's destinations by playback mode. Pitch is there in every mode; mode 3 gets
// neither the speed nor the loop entries.
void addSourceEntries(QV::QGL::PopupMenu& menu, int32_t mode, bool external)
{
    addEntries(menu, {{"pitch", 6}});
    if (mode == 1 || mode == 2 || mode == 4 || mode == 5 || mode == 8)
        addEntries(menu, {{"speed", 14}});
    if (mode == 0 || mode == 6 || mode == 7)
        addEntries(menu, {{"loop start", 7}, {"loop length", 8}});
    if (mode == 1)
        addEntries(menu, {{"formant shift", 11}});
    if (mode == 2)
        addEntries(menu, {{"grain size", 12}});
    // In mode 4 the entry keeps its id and changes only its text, so an assignment already
    // pointing at 160 still finds its entry and is shown as selected.
    if (external)
        addEntries(menu, {{mode == 4 ? "sample start [disabled]" : "sample start", 160}});
}

// The chosen id of a button menu (also inside a sub-menu).
bool pickedMenuId(ButtonMenuControlWrapper* button, int64_t& id)
{
    // On every false return `id` is left as the caller set it, so callers must test the result
    // before they use it.
    if (!button)
        return false;
    // The pick may sit in a sub-menu, whose index and id belong to that sub-menu. Both are
    // therefore read from the menu that holds the selection, not from the button's top level.
    const QV::QGL::PopupMenu* holder = button->model().findSelectedMenu();
    if (!holder || holder->selectedIndex() < 0)
        return false;
    id = holder->selectedId();
    return true;
}

// Selects the entry with `id` (nothing when none has it).
void selectId(QV::QGL::PopupMenu& menu, int32_t id)
{
    // Cleared first, so that an id without an entry shows no selection instead of the previous
    // one.
    menu.clearSelections();
    // Looks at this menu's own entries and not into sub-menus; the first match wins.
    for (int32_t i = 0; i < menu.itemCount(); ++i)
        if (const QV::QGL::PopupMenuItem* item = menu.item(i); item && item->id == id) {
            menu.setSelectedIndex(i);
            return;
        }
}

} // namespace

// Offers the destinations of the family the present one belongs to, so the menu changes what is
// modulated within one object and does not move the assignment to another kind of object. `slot`
// is read as an insert effect or an internal modulator, depending on that family; -1 stands for
// none.
void fillDestinationMenu(QV::QGL::PopupMenu& menu, const BProgram& program, const BGroup& group, int32_t destination,
                         int32_t slot, bool external)
{
    // Emptied before the family is known: a destination outside all the ranges, or one whose slot
    // is missing, leaves an empty menu.
    menu.removeAllItems();
    const int32_t d = destination;
    // Must stand before the effect test: 97 to 121 lies within 23 to 122, and send levels would
    // otherwise be looked up as parameters of an insert effect.
    if (inRange(d, 97, 121)) {
        // The send levels of the FX slots that hold an effect. (The buses'
        // side chains need the chains' side-chain state, which the engine
        // does not expose yet.)
        for (int32_t i = 0; i < kEffectSlots; ++i)
            if (const BParFX* fx = program.sendBlocks.slot(i); fx && fx->type != 0) {
                // The class id carries the effect type in its second byte: type 5 gives 0x40500.
                const char* name = objectClassName(0x40000 | fx->type << 8, 1);
                // The id follows the slot and not the place in the menu: with effects in slots 0
                // and 3 alone, the two entries get 97 and 100.
                menu.addItemString(std::string(name ? name : "") + " send level", nullptr, 97 + i);
            }
        return;
    }
    if (inRange(d, 23, 122)) {
        if (const BParFX* fx = slot >= 0 && slot < kEffectSlots ? group.insertEffects.slot(slot) : nullptr)
            addEffectEntries(menu, *fx);
        return;
    }
    // All the destinations that lie in an internal modulator, in the separate id runs that
    // addModulatorEntries() hands out.
    if (inRange(d, 18, 20) || inRange(d, 125, 156) || d == 164 || inRange(d, 167, 198) || d == 218) {
        if (const BParInternalMod* block = slot >= 0 && slot < 16 ? group.internalModulators.slot(slot) : nullptr)
            addModulatorEntries(menu, *block, external);
        return;
    }
    // Needs no slot: the group has one source, and its mode alone decides the list.
    if (inRange(d, 6, 15) || d == 160 || d == 161) {
        addSourceEntries(menu, group.sourceMode.type, external);
        return;
    }
    if (d == 2 || d == 3)
        addEntries(menu, {{"volume", 2}, {"pan", 3}});
}

// --- GroupRouterModule ---------------------------------------------------------------------------

QV::QGL::Form* GroupRouterModule::create() { return new (std::nothrow) GroupRouterModule; }

GroupRouterModule::GroupRouterModule() { setPresetModulePath(BPath("Tables", true)); }

// Binds the control and returns it without storing it in the strip; later code looks controls up
// again by id.
QV::QGL::Control* GroupRouterModule::listen(int32_t id)
{
    QV::QGL::Control* found = nullptr;
    return bindControl(found, id);
}

// Looked up at each call and not kept, since the program may change between two events.
BGroup* GroupRouterModule::group() const
{
    BProgram* p = program();
    return p ? p->group(groupIndex()) : nullptr;
}

// Returns a pointer into the group's live data, or null when the strip's numbers name no
// assignment in use. Fetch it again after anything that can change the instrument, such as a
// dialog; the pointer is not to be kept.
BModTarget* GroupRouterModule::assignment() const
{
    BGroup* g = group();
    // One index covers both kinds of source: 0 to kModulatorCount - 1 are internal modulators, the
    // next 32 are external sources.
    const int32_t m = moduleIndex();
    if (!g || m < 0)
        return nullptr;
    if (m < kModulatorCount) {
        BParInternalMod* block = g->internalModulators.slot(m);
        const int32_t c = column();
        // The stored count is clamped before the column is compared with it, so a count beyond the
        // array cannot let a column past its end, and a negative count refuses every column.
        if (!block || block->type == BParInternalMod::kNone || c < 0 ||
            c >= std::clamp(block->targetCount, 0, BParModBase::kMaxTargets))
            return nullptr;
        BModTarget& t = block->targets[c];
        // Destination 0 marks an empty target, here and for the external sources below.
        return t.destination != 0 ? &t : nullptr;
    }
    if (m >= kModulatorCount + kExternalSources)
        return nullptr;
    BParExternalMod* block = g->externalModulators.slot(m - kModulatorCount);
    // A zone envelope is in use whatever its source number says; an ordinary external source needs
    // a number other than 0.
    const bool active = block && (block->sourceType == BParExternalMod::kZoneEnvelope ||
                                  (block->sourceType == BParExternalMod::kExternalSource && block->source != 0));
    if (!active || block->targetCount < 1 || block->targets[0].destination == 0)
        return nullptr;
    // The first target stands for the whole source: the strip's column plays no part on this path.
    return &block->targets[0];
}

// Tells strips whose source has a label and a jump switch (internal modulators and zone envelopes)
// from those where the source is chosen in a menu. An external strip without a group or block
// counts as not named.
bool GroupRouterModule::isNamedSource() const
{
    if (!isExternal())
        return true;
    const BGroup* g = group();
    const BParExternalMod* block = g ? g->externalModulators.slot(moduleIndex() - kModulatorCount) : nullptr;
    return block && block->sourceType == BParExternalMod::kZoneEnvelope;
}

float GroupRouterModule::readSourceParameter(int32_t tag) const
{
    // The source's own tags are read at its slot among the external
    // sources, not at the strip's module index.
    BEngine* e = engine();
    if (!e || !isExternal())
        return 0.0f;
    // The value passes through an integer, so it suits whole-number tags such as the controller
    // number, its start value and the source kind.
    return float(GetEngineParameter(*e, instrumentAddress(), tag, BParValueRequest::kPhysical,
                                    moduleIndex() - kModulatorCount, groupIndex(), column())
                     .asInt());
}

// Gives "name (subtype)", or the name alone when the subtype is missing or empty.
std::string GroupRouterModule::sourceName() const
{
    const BGroup* g = group();
    if (!g)
        return std::string();
    int32_t classId = 0;
    if (!isExternal()) {
        classId = wantedInternalModClassId(g->internalModulators.slot(moduleIndex()));
    } else {
        classId = wantedExternalModClassId(g->externalModulators.slot(moduleIndex() - kModulatorCount));
    }
    const char* name = objectClassName(classId, 0);
    const char* sub = modulationSubtypeName(classId, 0);
    std::string text = name ? name : "";
    if (sub && *sub)
        text += std::string(" (") + sub + ")";
    // The class names are ANSI text, while callers get UTF-8 for the label.
    std::string utf8;
    ansiToUtf8(utf8, text.c_str());
    return utf8;
}

void GroupRouterModule::buildForm()
{
    // A second call on an open form returns here, so no control is bound or set up twice.
    if (isOpen())
        return;
    InstEditModule::buildForm();
    listen(kExpandSwitch);
    if (auto* e = dynamic_cast<ValueEditEx*>(listen(kControllerEdit)))
        e->setIntRange("", 0.0, 127.0, 1.0f);
    // Starts at -1, one below the lowest controller value, so the field has one setting outside 0
    // to 127.
    if (auto* e = dynamic_cast<ValueEditEx*>(listen(kStartValueEdit)))
        e->setIntRange("", -1.0, 127.0, 1.0f);
    if (auto* e = dynamic_cast<ValueEditEx*>(listen(kSmoothingEdit)))
        e->setIntRange("", -4999.0, 4999.0, 1.0f);
    for (int32_t id : {kIntensityFader, kInvertSwitch, kDestinationMenu, kSourceMenu, kQuickJumpSwitch,
                       kActiveSwitch, kTableSwitch, kTable, kCurve, kPresetMenu})
        listen(id);
    if (auto* table = controlAs<StepEditor>(kTable)) {
        table->hintColour = kShapingTableColours[0];
        table->zeroLineColour = kShapingTableColours[1];
        table->barColour = kShapingTableColours[2];
        table->bipolar = false;
        // Must match the loops that read and write the table: refresh() fills steps 0 to
        // kTableSize - 1.
        table->stepCount = kTableSize;
        // The hint that names the drawn point and its value needs a font.
        table->setFontId(kShapingTableHintFont);
    }
    // So does the curve's hint of the dragged point or segment.
    if (auto* curve = controlAs<CurveEditor>(kCurve))
        curve->setFontId(kShapingTableHintFont);
    // Curve and table share the shaping area; refresh() decides which of them shows.
    QV::QGL::showControl(Form::findControl(kCurve), false);
    // Hidden and disabled: it only shows, the clicks on it go to the table.
    QV::QGL::showControl(Form::findControl(kMarker), false);
    setHighlighted(true);
    showFrame(true);
    // The strip starts collapsed; the first refresh() applies the open state kept in the
    // assignment.
    layout(false);
    showSourceControls();
}

// Moves the bottom edge below the lowest control in view, then makes the form, its frame and the
// host as tall as that. It measures the controller row by its visibility, so
// updateControllerControls() has to run first.
void GroupRouterModule::layout(bool expanded)
{
    QV::QGL::Control* edge = Form::findControl(kBottomEdge);
    QV::QGL::Control* above = Form::findControl(expanded ? int32_t(kShapingFrame) : int32_t(kIntensityFader));
    if (!edge || !above)
        return;
    // Below the controller row when it shows.
    int32_t top = above->rect().bottom;
    // Looked at only while collapsed; an expanded strip ends at its shaping frame whatever the
    // controller row does.
    if (!expanded)
        if (QV::QGL::Control* cc = Form::findControl(kControllerEdit); cc && cc->isVisible())
            top = std::max(top, cc->rect().bottom);
    const QV::GP::Rect r = edge->rect();
    // With the fader's bottom at 40, a visible controller row ending at 58 and an edge 4 high, the
    // edge goes to 60..64 and the strip becomes 64 tall.
    edge->setRect({r.left, top + 2, r.right, top + 2 + r.height()});
    // Collapsing hides all of these, the curve included. Expanding passes over the curve, because
    // refresh() still has to choose between curve and table.
    for (int32_t id : kShapingControls)
        if (QV::QGL::Control* c = Form::findControl(id); c && (id != kCurve || !expanded))
            c->setVisible(expanded);
    const int32_t height = top + 2 + r.height();
    setSize(width(), height);
    // The selection frame goes round the whole strip, clear of the source
    // name at its left, and follows its height.
    layoutFrame(-kFrameInset, 0, kFrameInset, 0, kFrameThickness);
    // The host keeps its left, top and right; only its bottom follows the strip. A strip without a
    // host just sizes itself.
    if (InstEditSubFormCtrl* h = host()) {
        const QV::GP::Rect hr = h->rect();
        h->setRect({hr.left, hr.top, hr.right, hr.top + height});
    }
}

void GroupRouterModule::showSourceControls()
{
    // The edit view may re-address a strip in place: the source's kind is
    // read again on every refresh.
    const bool named = isNamedSource();
    QV::QGL::showControl(Form::findControl(kSourceLabel), named);
    QV::QGL::showControl(Form::findControl(kQuickJumpSwitch), named);
    QV::QGL::showControl(Form::findControl(kSourceMenu), !named);
    if (named)
        return;
    // Filled once, when first needed and still empty. refresh() then only changes the selection in
    // it.
    if (auto* menu = controlAs<ButtonMenuControlWrapper>(kSourceMenu); menu && menu->model().itemCount() == 0)
        buildExternalSourceMenu(*this, menu->model(), false);
}

// Shows the controller number and start value for the one external source that uses them. Call it
// before layout(), which reserves room for the row only when it finds it visible.
void GroupRouterModule::updateControllerControls()
{
    bool controller = false;
    if (isExternal()) {
        const BGroup* g = group();
        const BParExternalMod* block = g ? g->externalModulators.slot(moduleIndex() - kModulatorCount) : nullptr;
        controller = block && block->sourceType == BParExternalMod::kExternalSource && block->source == kControllerSource;
    }
    for (int32_t id : {kControllerEdit, kControllerLabel, kStartValueEdit, kStartValueLabel})
        QV::QGL::showControl(Form::findControl(id), controller);
}

void GroupRouterModule::fillDestinationMenu()
{
    auto* menu = controlAs<ButtonMenuControlWrapper>(kDestinationMenu);
    const BModTarget* t = assignment();
    const BProgram* p = program();
    const BGroup* g = group();
    if (!menu || !t || !p || !g)
        return;
    // 255 in the stored byte means no object. It becomes -1, which fails the slot tests, so
    // destinations that need an object list nothing.
    const int32_t slot = t->objectIndex == 255 ? -1 : int32_t(t->objectIndex);
    ::fillDestinationMenu(menu->model(), *p, *g, t->destination, slot, isExternal());
}

// Skips a hidden field, so the controller row costs no engine reads for other sources; its
// visibility must therefore be settled before this is called.
void GroupRouterModule::showEdit(int32_t id, int32_t tag)
{
    auto* e = controlAs<ValueEditEx>(id);
    if (!e || !e->isVisible())
        return;
    // Smoothing belongs to the assignment and is read at the strip's own module index; the other
    // tags belong to the source and are read at its external slot.
    const double value = tag == kSmoothingTag ? double(readPlainParameter(tag).asInt()) : readSourceParameter(tag);
    // Undoes the scaling that writeEdit() applies through scaledValue(): a reading of 50 in a
    // field with scale 100 is set as 0.5.
    e->setValue(value / double(e->scale()));
}

// Copies the assignment's state into the controls. The order counts: visibility of the source and
// controller rows first, then the values in them, then layout(), then the choice between curve and
// table, which layout() would otherwise overrule.
void GroupRouterModule::refresh()
{
    if (!canRefreshNow())
        return;
    const BModTarget* t = assignment();
    if (!t)
        return;
    if (auto* fader = controlAs<ComboFader>(kIntensityFader))
        refreshControlValue(*fader);
    if (QV::QGL::Control* c = Form::findControl(kInvertSwitch))
        refreshSwitch(*c);
    showEdit(kSmoothingEdit, kSmoothingTag);
    // Also fills an empty source menu, which the selection by id below relies on.
    showSourceControls();
    updateControllerControls();
    if (!isNamedSource()) {
        showEdit(kControllerEdit, kControllerTag);
        showEdit(kStartValueEdit, kStartValueTag);
        if (auto* menu = controlAs<ButtonMenuControlWrapper>(kSourceMenu)) {
            selectId(menu->model(), int32_t(readSourceParameter(kSourceKindTag)));
            menu->applyMenuSelection();
        }
    }
    // Empties and refills the menu and so drops its selection; the present destination is selected
    // again further down.
    fillDestinationMenu();
    const bool active = readPlainParameter(kShapingActiveTag).asInt() != 0;
    const bool tableSelected = readPlainParameter(kTableTag).asInt() != 0;
    // At most one of the two modes holds: active with the table selected gives the table, active
    // without it the curve, and inactive shaping neither.
    const bool tableMode = active && tableSelected;
    const bool curveMode = active && !tableSelected;
    const bool expanded = t->tableEditorOpen;
    layout(expanded);
    // layout() has just shown the shaping controls other than the curve. With shaping inactive the
    // table stays in view rather than the curve.
    if (expanded) {
        QV::QGL::showControl(Form::findControl(kCurve), curveMode);
        QV::QGL::showControl(Form::findControl(kTable), !curveMode);
    }
    if (QV::QGL::Control* c = Form::findControl(kActiveSwitch))
        refreshSwitch(*c);
    if (auto* table = controlAs<StepEditor>(kTable)) {
        // The points are read in table mode only; otherwise the greyed table keeps the steps it
        // last had.
        if (tableMode)
            for (int32_t i = 0; i < kTableSize; ++i)
                table->steps[std::size_t(i)] = readPlainParameter(kTableValueTag, tableChain(i)).asFloat();
        // Outside table mode the table stays in view, greyed and deaf to
        // the mouse: read-only would draw nothing at all.
        table->readOnly = false;
        if (table->isVisible())
            table->setEnabled(tableMode);
        table->barColour = tableMode ? kShapingTableColours[2] : kShapingTableColours[1];
        table->invalidate();
    }
    if (curveMode)
        if (auto* curve = controlAs<CurveEditor>(kCurve))
            curve->bind(engine(), instrumentAddress(), groupIndex(), moduleIndex(), column());
    // The expand switch is on while the shaping acts and drawn highlighted
    // while the strip is expanded.
    if (auto* expand = controlAs<QV::QGL::SwitchControl>(kExpandSwitch)) {
        // One switch carries two facts: its value says whether the shaping acts, its highlight
        // whether the strip is open. An active but collapsed strip is on without highlight.
        expand->setValue(tableMode || curveMode ? 1 : 0);
        if (expand->isHighlighted() != expanded)
            expand->setHighlighted(expanded);
    }
    if (auto* menu = controlAs<ButtonMenuControlWrapper>(kDestinationMenu)) {
        selectId(menu->model(), readPlainParameter(kDestinationTag).asInt());
        menu->applyMenuSelection();
    }
    // Shows the stored choice even while shaping is inactive, so the user can see which form will
    // act once it is switched on.
    if (auto* table = controlAs<QV::QGL::SwitchControl>(kTableSwitch))
        table->setValue(readPlainParameter(kTableTag).asInt() != 0 ? 1 : 0);
    if (isNamedSource())
        if (auto* label = controlAs<QV::QGL::LabelControl>(kSourceLabel))
            label->setTextString(sourceName());
}

// Writes a finished whole-number edit and records it for undo. Rounding goes to the nearest
// integer, halves away from zero: 12.5 is written as 13 and -12.5 as -13.
void GroupRouterModule::writeEdit(int32_t id, int32_t tag)
{
    if (auto* e = controlAs<ValueEditEx>(id)) {
        writeParameter(tag, BParValue::ofInt(int32_t(std::lround(e->scaledValue()))), -1, true);
        recordFinishedEdit(tag, id);
    }
}

bool GroupRouterModule::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    // The base class goes first; what it takes is not looked at again here.
    if (Module::onControlEvent(controlId, code, data))
        return true;
    // Answered before the assignment is looked up, as filling the menu needs none. The menu is
    // built once and kept, since a filled menu fails the count test.
    if (code == kStripMenuOpening && controlId == kPresetMenu) {
        if (auto* menu = controlAs<ButtonMenuControlWrapper>(kPresetMenu); menu && menu->model().itemCount() == 0)
            buildPresetMenu(menu->model());
        return true;
    }
    if (code != QV::QGL::kValueChangedEvent)
        return false;
    BModTarget* t = assignment();
    if (!t)
        return false;
    // What `data` points to depends on the control: a ControlNotice from the fader, mouse data
    // from the active switch, a StepEditNotice from the table. Each case must cast to its own
    // type, and null is allowed for.
    switch (controlId) {
    case kExpandSwitch:
        // Changed directly in the assignment and not through writeParameter(), so opening a strip
        // is not recorded as an edit.
        t->tableEditorOpen = !t->tableEditorOpen;
        queueChange(nullptr, false);
        break;
    case kSmoothingEdit: writeEdit(controlId, kSmoothingTag); break;
    case kControllerEdit: writeEdit(controlId, kControllerTag); break;
    case kStartValueEdit: writeEdit(controlId, kStartValueTag); break;
    case kIntensityFader:
        if (data) {
            KnobEvent knob;
            // The fader reports more than its main value; other kinds of report are dropped here.
            if (knobEventOf(*reinterpret_cast<const ControlNotice*>(data), knob) && knob.kind == KnobEvent::kMainValue) {
                SwitchEvent event;
                // The inner knob is passed on as if it were a switch control, so the common write
                // path serves it. `first` and `final` go along to mark the two ends of a drag.
                event.control = &knob.knob->knobControl();
                event.final = knob.final;
                event.first = knob.first;
                writeSwitchControl(event);
            }
        }
        break;
    case kInvertSwitch:
        if (QV::QGL::Control* c = Form::findControl(controlId))
            writeToggle(*c);
        break;
    case kActiveSwitch: {
        const auto* mouse = reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        // Without mouse data the modifiers are 0, which onActiveClick() treats as a plain click.
        onActiveClick(mouse ? mouse->modifiers : 0);
        break;
    }
    case kTable:
        if (data) {
            const auto& notice = *reinterpret_cast<const StepEditNotice*>(data);
            onTableReport(notice.kind, notice.firstStep, notice.firstValue, notice.lastStep);
        }
        break;
    case kPresetMenu:
        if (auto* menu = controlAs<ButtonMenuControlWrapper>(kPresetMenu))
            onPresetMenuChoice(menu->model(), presetKind());
        break;
    case kTableSwitch:
        if (auto* s = controlAs<QV::QGL::SwitchControl>(controlId)) {
            writeParameter(kTableTag, BParValue::ofBool(s->value() > 0), -1, true);
            recordFinishedEdit(kTableTag, controlId);
            queueChange(nullptr, false);
        }
        break;
    case kDestinationMenu: {
        int64_t id = 0;
        // The picked id is the new destination number, as entered by the fill functions.
        if (pickedMenuId(controlAs<ButtonMenuControlWrapper>(controlId), id)) {
            writeParameter(kDestinationTag, BParValue::ofInt(int32_t(id)), -1, true);
            recordFinishedEdit(kDestinationTag, controlId);
            queueChange(nullptr, false);
        }
        break;
    }
    case kSourceMenu:
        if (auto* menu = controlAs<ButtonMenuControlWrapper>(controlId))
            if (QV::QGL::PopupMenu* holder = menu->model().findSelectedMenu()) {
                writeMenuChoice(*holder);
                // Has to precede layout(), which measures the controller row only if it is
                // visible.
                updateControllerControls();
                // A controller's CC# row makes the strip taller: the view
                // stacks its strips again.
                layout(t->tableEditorOpen);
                queueChange(nullptr, false);
            }
        break;
    case ModuleContextMenu::kControlId:
        onContextMenuPick();
        break;
    case kQuickJumpSwitch: {
        InstEditSubFormCtrl* h = host();
        // The jump needs an InstEdit around the strip; without a host, or in another kind of form,
        // the click does nothing.
        if (auto* view = h ? dynamic_cast<InstEdit*>(h->form()) : nullptr)
            view->jumpTo(InstEdit::kJumpToSource, t->destination, -1,
                         isExternal() ? moduleIndex() - kModulatorCount : moduleIndex(), isExternal());
        break;
    }
    default: break;
    }
    // Reports the event as not taken even when a case above has acted on it, so returning true
    // stays with the base class and the opening of the preset menu.
    return false;
}

// Receives a drawing in parts: kind 0 is a single point, kind 1 a line between two points, kind 2
// the end of the stroke. Points and lines are written as unfinished changes; the last part closes
// them.
void GroupRouterModule::onTableReport(int32_t kind, int32_t first, float value, int32_t last)
{
    if (!assignment())
        return;
    switch (kind) {
    case 0:
        // A point outside the table is dropped.
        if (first >= 0 && first < kTableSize)
            writeParameter(kTableValueTag, BParValue::ofFloat(value), tableChain(first), false);
        break;
    // A line reported from 10 to 14 asks for points 11, 12 and 13. The first and last column are
    // left out in any case, and a line whose last step is not above its first asks for nothing.
    case 1:
        // The line's own ends were reported as points; the engine derives
        // the points between them.
        for (int32_t i = std::max(first + 1, 1); i < last && i <= kTableSize - 2; ++i)
            writeParameter(kTablePointTag, BParValue::ofInt(0), tableChain(i), false);
        break;
    case 2:
        // The drawing's end: the whole stroke is one undo step.
        writeParameter(kTableEndTag, BParValue::ofInt(0), -1, true);
        recordFinishedEdit(kTableEndTag, kTable);
        break;
    default: break;
    }
}

// A plain click switches the shaping, Shift exports the table and Shift with Ctrl imports one.
// Ctrl alone counts as a plain click.
void GroupRouterModule::onActiveClick(int32_t modifiers)
{
    BEngine* e = engine();
    auto* active = controlAs<QV::QGL::SwitchControl>(kActiveSwitch);
    if (!e || !active || !assignment())
        return;
    const bool shift = (modifiers & QV::UIA::KeyCode::ModShift) != 0;
    const bool ctrl = (modifiers & QV::UIA::KeyCode::ModCtrl) != 0;
    if (!shift) {
        writeToggle(*active);
        queueChange(nullptr, false);
        return;
    }
    // The click toggled the switch: import and export keep the state.
    active->setValue(active->value() != 0 ? 0 : 1);
    const int32_t address = instrumentAddress();
    const int32_t g = groupIndex();
    ZantrelFormManager* manager = formManager();
    QV::QGL::Frame* frame = manager ? manager->hostingFrame() : nullptr;
    CustomFileDialog dialog(frame ? frame->window() : nullptr);
    if (ctrl) {
        // An empty path answers whether the target has a table to fill.
        if (!e->importModulationTable(address, g, moduleIndex(), column(), BPath()))
            return;
        dialog.setKind(kImportDialogKind);
        if (!dialog.run(BPath()) || dialog.selectedCount() < 1)
            return;
        // The dialog ran the GUI loop: the assignment may have gone.
        if (!assignment())
            return;
        if (e->importModulationTable(address, g, moduleIndex(), column(), dialog.selectedPath(0))) {
            // The instrument is modified, and the import is an undo step of
            // its own: a value-change step would merge with a drawing made
            // just before it.
            e->instrumentChanged(address, UndoStepKind::kUnspecified, 0, 0);
            refresh();
        } else {
            // A file missing, empty, too large or unreadable left the table
            // as it was: the user is told rather than left guessing.
            BMessageBox().show(BString(kImportFailed), QV::GP::MessageBoxIcon::error, QV::GP::MessageBoxButtons::ok,
                               0);
        }
        return;
    }
    // Export path. Cancelling the dialog ends it without a message.
    dialog.setKind(kExportDialogKind);
    if (!dialog.run(BPath()) || dialog.selectedCount() < 1)
        return;
    // An assignment that has gone while the dialog was open counts as a failed export and brings
    // the message; the import above ends silently in that case.
    if (!assignment() || !e->exportModulationTable(address, g, moduleIndex(), column(), dialog.selectedPath(0))) {
        namespace Icon = QV::GP::MessageBoxIcon;
        namespace Buttons = QV::GP::MessageBoxButtons;
        BMessageBox().show(BString(kExportFailed), Icon::error, Buttons::ok, 0);
    }
}

// Runs on every timer tick, as the modulation input moves without any edit that would cause a
// refresh.
void GroupRouterModule::updateMarker()
{
    QV::QGL::Control* marker = Form::findControl(kMarker);
    const QV::QGL::Control* table = Form::findControl(kTable);
    const BModTarget* t = assignment();
    BEngine* e = engine();
    if (!marker || !table || !t || !e)
        return;
    // Shown over the curve as well as over the table, as long as the strip is open and the shaping
    // acts.
    const bool shown = t->tableEditorOpen && readPlainParameter(kShapingActiveTag).asInt() != 0;
    if (marker->isVisible() != shown)
        marker->setVisible(shown);
    if (!shown)
        return;
    const float input = e->modulationInputValue(instrumentAddress(), groupIndex(), moduleIndex(), column());
    // Input 0 stands at the middle of the table's first column, 1 at the
    // middle of its last, as the lookup reads them.
    const QV::GP::Rect area = table->rect();
    const QV::GP::Rect r = marker->rect();
    const double columnWidth = double(area.width()) / double(kTableSize);
    // For a table at left 10 that is 256 wide with 128 columns, a column is 2 wide: input 0 gives
    // 11 and input 1 gives 265, each the middle of an end column.
    const double middle = double(area.left) + columnWidth * (0.5 + double(input) * double(kTableSize - 1));
    const int32_t left = int32_t(std::lround(middle - double(r.width()) / 2.0));
    // setRect repaints only a moved marker.
    marker->setRect({left, area.top, left + r.width(), area.bottom});
}

bool GroupRouterModule::handleEvent(int32_t code, intptr_t data)
{
    if (code == QV::QGL::kTimerTickEvent)
        updateMarker();
    const bool handled = InstEditModule::handleEvent(code, data);
    int32_t x = 0;
    int32_t y = 0;
    // Tried only after the base class has left the event alone, so a control that takes a click
    // keeps the menu from opening.
    if (!handled && ModuleContextMenu::opensMenu(code, data, x, y))
        return showContextMenu(x, y);
    return handled;
}

bool GroupRouterModule::showContextMenu(int32_t x, int32_t y)
{
    const BEngine* e = engine();
    // Without an assignment the event stays unhandled, since there is nothing to name or delete.
    if (!e || !assignment())
        return false;
    return ModuleContextMenu::open(*this, x, y,
                                   e->moduleName(instrumentAddress(), groupIndex(), moduleIndex(), targetIndex()),
                                   groupIndex(), moduleIndex(), targetIndex());
}

void GroupRouterModule::onContextMenuPick()
{
    BEngine* e = engine();
    const int32_t picked = ModuleContextMenu::picked(*this);
    if (!e || !assignment())
        return;
    if (picked == ModuleContextMenu::kDeleteEntry) {
        removeModule();
    } else if (picked == ModuleContextMenu::kNameEntry) {
        const char* current = e->moduleName(instrumentAddress(), groupIndex(), moduleIndex(), targetIndex());
        std::string name;
        // The assignment is looked up again after the question, as it may have gone meanwhile.
        // Only a name the engine accepts marks the instrument as changed.
        if (askNewModuleName(*this, current, name) && assignment() &&
            e->setModuleName(instrumentAddress(), groupIndex(), moduleIndex(), targetIndex(), name.c_str()))
            e->instrumentChanged(instrumentAddress(), UndoStepKind::kUnspecified, 0, 0);
    }
}

// An external source is named by its own slot number, an internal one by module and column, so
// only this target of the modulator goes. A result other than 0 stops here, before the instrument
// is marked and the view updated.
void GroupRouterModule::removeModule()
{
    BEngine* e = engine();
    const int32_t address = instrumentAddress();
    if (!e || !assignment())
        return;
    if (isExternal()) {
        if (e->removeExternalSource(address, groupIndex(), moduleIndex() - kModulatorCount, -1, false) != 0)
            return;
        e->instrumentChanged(address, kRemoveExternalReason, 0, 0);
    } else {
        if (e->removeModulatorTarget(address, groupIndex(), moduleIndex(), column(), false) != 0)
            return;
        e->instrumentChanged(address, kRemoveInternalReason, 0, 0);
    }
    queueChange(nullptr, false);
}

// --- The add strips --------------------------------------------------------------------------------

BGroup* GroupRouterAddModule::group() const
{
    BProgram* p = program();
    return p ? p->group(groupIndex()) : nullptr;
}

// The cast lets const callers reach the control. Null comes back when the control is missing or is
// no button menu; callers must test for it.
ButtonMenuControlWrapper* GroupRouterAddModule::menu() const
{
    return dynamic_cast<ButtonMenuControlWrapper*>(const_cast<GroupRouterAddModule*>(this)->Form::findControl(kAddMenu));
}

void GroupRouterAddModule::buildForm()
{
    if (isOpen())
        return;
    InstEditModule::buildForm();
    QV::QGL::Control* found = nullptr;
    bindControl(found, kAddMenu);
}

void GroupRouterAddModule::refresh()
{
    if (!canRefreshNow())
        return;
    if (ButtonMenuControlWrapper* m = menu()) {
        // Rebuilt at each refresh so that the menu follows the group's present modulators.
        m->model().removeAllItems();
        buildModulationSourceMenu(m->model(), false, -1);
    }
}

bool GroupRouterAddModule::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (Module::onControlEvent(controlId, code, data))
        return true;
    int64_t id = 0;
    // The pick is read only for a changed value of the add menu; without a selection nothing is
    // added.
    if (controlId == kAddMenu && code == QV::QGL::kValueChangedEvent && pickedMenuId(menu(), id))
        addFromMenuId(id);
    return false;
}

// Carries out a pick whose id packs the request: the bits from 16 up are the family, and for
// family 1 the next two bytes are passed to addInternalModulator(). For example, 0x10203 is family
// 1 with 2 and 3. Other new sources use the low byte alone.
void GroupRouterAddModule::addFromMenuId(int64_t id)
{
    BEngine* e = engine();
    const int32_t address = instrumentAddress();
    // A negative id is refused before it is shifted and split.
    if (!e || !group() || id < 0)
        return;
    const int32_t g = groupIndex();
    const int32_t family = int32_t(id >> 16);
    const int32_t destination = defaultDestination();
    if (family == kExistingModulatorMenuId >> 16) {
        // The menu may be older than the group: the modulator must still be
        // in use.
        const int32_t slot = existingModulatorOfMenuId(id);
        if (slot < 0)
            return;
        // Only -1 is taken as having no target left and brings the warning; any other result
        // counts as added.
        if (e->addModulatorTarget(address, g, slot, destination, destinationSlot(), false) == -1) {
            namespace Icon = QV::GP::MessageBoxIcon;
            namespace Buttons = QV::GP::MessageBoxButtons;
            BMessageBox().show(BString(kNoTargetsLeft), Icon::warning, Buttons::ok, 0);
            return;
        }
        e->instrumentChanged(address, kAddTargetReason, 0, 0);
    } else {
        // The engine passes over a group whose slots are all taken: when no
        // group took the new modulator, the user hears why nothing appeared
        // and the instrument stays as saved.
        const int32_t before = modulatorsInUse();
        // 0 means the call itself went through, not that a modulator was added: the count taken
        // before is compared for that.
        const int32_t added =
            family == 1 ? e->addInternalModulator(address, g, int32_t(id >> 8) & 0xFF, int32_t(id) & 0xFF,
                                                  destination, destinationSlot())
                        : e->addExternalSource(address, g, int32_t(id) & 0xFF, 1, destination, destinationSlot(),
                                               false);
        if (added != 0)
            return;
        if (modulatorsInUse() == before) {
            namespace Icon = QV::GP::MessageBoxIcon;
            namespace Buttons = QV::GP::MessageBoxButtons;
            BMessageBox().show(BString(family == 1 ? kNoModulatorSlotsLeft : kNoSourceSlotsLeft), Icon::warning,
                               Buttons::ok, 0);
            return;
        }
        e->instrumentChanged(address, kAddModulatorReason, 0, 0);
    }
    queueChange(nullptr, false);
}

// Counts over all groups of the program, as an add can reach more than the strip's own group; a
// count for this group alone could miss one added elsewhere. No program gives 0.
int32_t GroupRouterAddModule::modulatorsInUse() const
{
    const BProgram* p = program();
    int32_t n = 0;
    for (int32_t g = 0; p && g < p->groupCount(); ++g) {
        const BGroup& group = *p->group(g);
        for (int32_t m = 0; m < BGroup::kInternalModulators; ++m)
            n += internalModInUse(group.internalModulators.slot(m)) ? 1 : 0;
        for (int32_t m = 0; m < BGroup::kExternalModulators; ++m)
            n += externalModInUse(group.externalModulators.slot(m)) ? 1 : 0;
    }
    return n;
}

// A failed allocation gives null rather than an exception, so the caller has to test the form it
// gets.
QV::QGL::Form* GroupRouterAddModuleAmp::create() { return new (std::nothrow) GroupRouterAddModuleAmp; }
QV::QGL::Form* GroupRouterAddModuleSource::create() { return new (std::nothrow) GroupRouterAddModuleSource; }
QV::QGL::Form* GroupRouterAddModuleFX::create() { return new (std::nothrow) GroupRouterAddModuleFX; }
QV::QGL::Form* GroupRouterAddModuleIntMod::create() { return new (std::nothrow) GroupRouterAddModuleIntMod; }

// The effect being edited is the target object; -1 without a group, which defaultDestination()
// turns into destination 0.
int32_t GroupRouterAddModuleFX::destinationSlot() const
{
    const BGroup* g = group();
    return g ? g->idxFXBeingEdited : -1;
}

// Picks the destination a new modulator starts on. For the insert types each number is one that
// addEffectEntries() lists for the same type, so the new strip's menu can show it; change the two
// together.
int32_t GroupRouterAddModuleFX::defaultDestination() const
{
    const BGroup* g = group();
    const int32_t slot = destinationSlot();
    const BParFX* fx = g && slot >= 0 && slot < kEffectSlots ? g->insertEffects.slot(slot) : nullptr;
    if (!fx)
        return 0;
    const int32_t sub = fx->filter.type;
    switch (fx->type) {
    case 5: return 55;
    case 6: return 92;
    case 7: return 83;
    case 8:
        // Covers 86 and 88 as well, since every band list starts at 31.
        if (sub < 2 || sub > 83)
            return 31;
        if (sub == 66 || sub == 67)
            return 27;
        return sub == 82 ? 47 : 24;
    case 9: return 86;
    case 10: return 80;
    case 11: return 52;
    case 13: return 60;
    case 21: return 75;
    case 24: return 63;
    // Aims at the first send slot in use: with slots 0 and 1 empty and an effect in slot 2, the
    // result is 99. Without any send effect it is 0.
    case 12:
        if (const BProgram* p = program())
            for (int32_t i = 0; i < kEffectSlots; ++i)
                if (const BParFX* send = p->sendBlocks.slot(i); send && send->type != 0)
                    return 97 + i;
        return 0;
    default: return 0;
    }
}

// Here column() is the slot of the modulator being modulated, not a target number as in
// GroupRouterModule. An envelope gets the external sources alone; other types get the general
// menu, which is also told this slot.
void GroupRouterAddModuleIntMod::refresh()
{
    if (!canRefreshNow())
        return;
    ButtonMenuControlWrapper* m = menu();
    const BGroup* g = group();
    const BParInternalMod* block = g && column() >= 0 && column() < 16 ? g->internalModulators.slot(column()) : nullptr;
    // Tested before the menu is emptied, so a missing modulator leaves the old entries in place.
    if (!m || !block)
        return;
    m->model().removeAllItems();
    if (block->type == BParInternalMod::kEnvelope)
        buildExternalSourceMenu(*this, m->model(), false);
    else
        buildModulationSourceMenu(m->model(), false, column());
}

// Each number is one that addModulatorEntries() lists for the same type: 19 is the frequency, 168
// the attack, 190 the first time (the levels start at 180) and 175 the first decay. Unlisted types
// give 0.
int32_t GroupRouterAddModuleIntMod::defaultDestination() const
{
    const BGroup* g = group();
    const BParInternalMod* block = g && column() >= 0 && column() < 16 ? g->internalModulators.slot(column()) : nullptr;
    if (!block)
        return 0;
    switch (block->type) {
    case BParInternalMod::kLFO:
    case BParInternalMod::kStepModulator: return 19;
    case BParInternalMod::kEnvelope:
        switch (block->envelope.type) {
        case 0: return 168;
        case 1: return 190;
        case 2: return 175;
        default: return 0;
        }
    default: return 0;
    }
}
