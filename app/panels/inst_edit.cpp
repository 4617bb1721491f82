/*
 * Runs the instrument's edit view: a scrolling form that stacks fixed editors, effect and
 * modulator panels and modulation strips under a header. The stored program decides what is open;
 * switches, keys and jumps change its flags and send a notice. rebuildPanels then creates or
 * removes the panels that those flags and the group's modulators call for, and layoutPanels stacks
 * what is visible from top to bottom, so the two have to run in that order. A jump opens the panel
 * it needs, remembers a target id in jump_, and scrollStep moves the view there step by step. The
 * tables near the top turn effect, filter and modulator types into panel classes and form ids.
 */
#include "app/panels/inst_edit.h"
#include "app/panels/script_panels.h"

#include "app/panels/inst_edit_module.h"
#include "app/panels/inst_header.h"
#include "app/panels/map_editor.h"

#include "app/browser_list_style.h"
#include "app/form_manager.h"
#include "app/module.h"
#include "app/option_dialogs.h"

#include "ui/mainwindow/editor_popups.h"
#include "ui/toolkit/dispatch_scope.h"
#include "ui/toolkit/factories.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/window/app_module.h"
#include "ui/window/application.h"
#include "ui/window/window_events.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/engine_support.h"
#include "engine/model/group.h"
#include "engine/model/object_class_ids.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/serialisation/blocks/par_internal_mod.h"
#include "engine/text/bstring.h"

#include "engine/base/message_box.h"
#include "varave/gp/message_box.h"

#include <algorithm>
#include <string>

namespace {

constexpr uint32_t kViewBackground = 0xFF000000u;
constexpr uint32_t kListColour = 0xFF1A1A1Au;
// The panels' top line in the strips' forms.
constexpr int32_t kStripTopLine = 3;
// The filter panels' label.
constexpr int32_t kFilterLabel = 6;
// Plug-in builds of these host kinds have no editor popups.
constexpr int32_t kPopupLessHosts[] = {2, 5, 8};
// The F5 to F8 keys and the jump keys in handleEvent work for this host kind only.
constexpr int32_t kStandaloneHost = 1;
// The physical key numbers that toggle the last jump.
constexpr int32_t kJumpKeys[] = {0, 126};
// The wave editor's zone envelope page.
constexpr int8_t kZoneEnvelopePage = 2;
// The class of a strip for an existing assignment. The strip for adding a new one has a class per
// place, passed to updateStrips.
constexpr const char* kStripClass = "GroupRouterModule";
constexpr const char* kNotInPlugin = "Not available in plugin version";
constexpr int32_t kModulatorCount = 16;
constexpr int32_t kExternalCount = 32;
// The number of slots in an effect chain and in the send chain; a selected slot outside 0 .. 7 is
// treated as no effect.
constexpr int32_t kChainSlots = 8;
// The send-levels form for more than four send effects, and for four or
// fewer.
constexpr int32_t kSendLevelsWide = 97;
constexpr int32_t kSendLevelsNarrow = 12;
constexpr int32_t kNarrowSendCount = 4;

// --- The type tables --------------------------------------------------------------------

struct EffectRow {
    int32_t type;
    // A null class name means that the scope has no panel for this effect, and effectPanelClass
    // then returns an empty result.
    const char* groupClass;
    const char* instrumentClass;
    int32_t form;
};

// Searched by type. Type 5 has a group panel only, and types 28 to 34 have an instrument panel
// only.
constexpr EffectRow kEffects[] = {
    {2, "CompModuleGroup", "CompModuleInst", 24},
    {3, "LimiterModuleGroup", "LimiterModuleInst", 181},
    {4, "InvModuleGroup", "InvModuleInst", 79},
    {5, "DyxModuleGroup", nullptr, 223},
    {6, "SurPanModuleGroup", "SurPanModuleInst", 112},
    {7, "ShaperModuleGroup", "ShaperModuleInst", 22},
    {9, "LoFiModuleGroup", "LoFiModuleInst", 23},
    {10, "StSprModuleGroup", "StSprModuleInst", 25},
    {11, "DistModuleGroup", "DistModuleInst", 21},
    {12, "SendLevelsModuleGroup", "SendLevelsModuleInst", kSendLevelsNarrow},
    {13, "SkrmModuleGroup", "SkrmModuleInst", 207},
    {14, "RotModuleGroup", "RotModuleInst", 210},
    {15, "TwangModuleGroup", "TwangModuleInst", 206},
    {16, "JumpModuleGroup", "JumpModuleInst", 80},
    {17, "Zaz51ModuleGroup", "Zaz51ModuleInst", 243},
    {18, "ACBoxModuleGroup", "ACBoxModuleInst", 244},
    {19, "HotSoloModuleGroup", "HotSoloModuleInst", 131},
    {20, "CabModuleGroup", "CabModuleInst", 209},
    {21, "TapeModuleGroup", "TapeModuleInst", 35},
    {22, "TransModuleGroup", "TransModuleInst", 82},
    {23, "FBCompModuleGroup", "FBCompModuleInst", 39},
    {24, "SSLGEQModuleGroup", "SSLGEQModuleInst", 99},
    {25, "SSLGBusCompModuleGroup", "SSLGBusCompModuleInst", 198},
    {28, nullptr, "PhaserModule", 107},
    {29, nullptr, "FlangerModule", 106},
    {30, nullptr, "ChorusModule", 105},
    {31, nullptr, "ReverbModule", 109},
    {32, nullptr, "DelayModule", 108},
    {33, nullptr, "IRCModule", 75},
    {34, nullptr, "GainerModule", 182},
};
// The effects allowed in the send chain, both ends included; they are the rows above without a
// group class.
constexpr int32_t kFirstSendType = 28;
constexpr int32_t kLastSendType = 34;

// A filter family: its filter types, class stem (without "Group" or
// "Inst"), form and label.
struct FilterRow {
    // The range includes both ends, so a family of one type has the same number twice.
    int32_t first;
    int32_t last;
    const char* stem;
    int32_t form;
    // Null for families whose panel names no filter; updateFocusPanel then empties the panel's
    // label.
    const char* label;
};

// The one-pole to six-pole family gives each type a label of its own.
struct FilterLabel {
    int32_t type;
    const char* label;
};
constexpr FilterLabel kPoleLabels[] = {
    {2, "LP1Pole"},  {3, "HP1Pole"},  {4, "BP2Pole"},  {6, "LP2Pole"},  {7, "HP2Pole"},
    {8, "LP4Pole"},  {9, "HP4Pole"},  {10, "BP4Pole"}, {11, "BR4Pole"}, {12, "LP6Pole"},
    {13, "Phaser"},  {14, "VowelA"},  {15, "VowelB"},  {16, "Orlavin"}, {17, "Ladder"},
};
constexpr int32_t kPoleForm = 15;

// The ranges do not overlap and leave gaps. A type in a gap, 20 for example, has no panel.
constexpr FilterRow kFilters[] = {
    {19, 19, "Filter3x2Module", 16, nullptr},
    {22, 33, "FilterLadderModule", 193, "Ladder"},
    {36, 37, "FilterSVModule", 196, "State-Var"},
    {40, 42, "FilterSVModule", 196, "State-Var"},
    {45, 48, "FilterSVModule", 196, "State-Var"},
    {51, 54, "FilterSVModule", 196, "State-Var"},
    {57, 59, "FilterMultiSVModule", 218, "State-Var"},
    {62, 63, "FilterDaftModule", 197, "Daft Filt"},
    {66, 67, "FilterFormantModule", 220, "Formant"},
    {70, 78, "FilterDJModule", 199, "DJ Filter"},
    {82, 82, "FilterSimpleLPHPModule", 31, "Simple LPHP"},
    {86, 86, "FilterEQ1Module", 17, nullptr},
    {87, 87, "FilterEQ2Module", 19, nullptr},
    {88, 88, "FilterEQ3Module", 18, nullptr},
};

// The class names the filter rows make, kept for the program's life
// (the tables hand out pointers).
const char* filterClassName(const char* stem, bool group)
{
    // Built on the first call and never changed afterwards, which keeps the returned c_str
    // pointers good. A new stem in kFilters has to be listed here as well, or its lookup returns
    // null and the panel is not made.
    static const struct Names {
        std::vector<std::string> names;
        Names()
        {
            for (const char* s : {"FilterModule", "Filter3x2Module", "FilterLadderModule", "FilterSVModule",
                                  "FilterMultiSVModule", "FilterDaftModule", "FilterFormantModule", "FilterDJModule",
                                  "FilterSimpleLPHPModule", "FilterEQ1Module", "FilterEQ2Module", "FilterEQ3Module"}) {
                names.push_back(std::string(s) + "Group");
                names.push_back(std::string(s) + "Inst");
            }
        }
    } table;
    // The stem "FilterDJModule" gives "FilterDJModuleGroup" for a group and "FilterDJModuleInst"
    // otherwise.
    const std::string wanted = std::string(stem) + (group ? "Group" : "Inst");
    for (const std::string& n : table.names)
        if (n == wanted)
            return n.c_str();
    return nullptr;
}

struct ModulatorRow {
    int32_t kind;
    int32_t subtype; // -1 any
    const char* className;
    int32_t form;
};
// Keyed by kind and subtype. A pair without a row, such as kind 1 with subtype 6, gets no panel.
constexpr ModulatorRow kModulators[] = {
    {1, 0, "GroupLFOModule", 172},    {1, 1, "GroupLFOModule", 172},   {1, 2, "GroupLFOModule", 172},
    {1, 3, "GroupLFOModule", 172},    {1, 4, "GroupLFOModule", 172},   {1, 5, "GroupLFOMultiModule", 173},
    {2, 0, "GroupAHDSRModule", 166},  {2, 1, "GroupOstrelModule", 170}, {2, 2, "GroupDBDModule", 168},
    {3, 0, "GroupStepModModule", 174}, {4, -1, "GroupEnvFModule", 169}, {5, -1, "GroupGlideModule", 171},
};

int32_t modulatorSubtype(const BParInternalMod& block)
{
    // Only LFOs and envelopes have variants with panels of their own; every other kind reports 0.
    switch (block.type) {
    case BParInternalMod::kLFO: return block.lfo.waveform;
    case BParInternalMod::kEnvelope: return block.envelope.type;
    default: return 0;
    }
}

// The used target entries of a modulator block, in entry order.
template <class F>
void forEachTarget(const BParModBase& block, F&& f)
{
    // The stored count is limited to the size of the targets array, so a count that is too large
    // cannot run past its end and a negative one visits nothing.
    const int32_t count = std::clamp(block.targetCount, 0, BParModBase::kMaxTargets);
    // Entries without a destination are skipped, but `t` stays the position in the array. Callers
    // keep it and index the same block with it later.
    for (int32_t t = 0; t < count; ++t)
        if (block.targets[t].destination != 0)
            f(t, block.targets[t]);
}

bool hasTarget(const BParModBase& block)
{
    // The count alone does not tell: a block with three entries whose destinations are all 0 has
    // no target.
    bool any = false;
    forEachTarget(block, [&](int32_t, const BModTarget&) { any = true; });
    return any;
}

// The owner slot of a target (-1 for none).
int32_t ownerSlot(const BModTarget& target) { return target.objectIndex == 255 ? -1 : int32_t(target.objectIndex); }

bool externalShown(const BParExternalMod& block)
{
    // A zone envelope always counts, while an external source counts only once a source has been
    // chosen for it.
    return block.sourceType == BParExternalMod::kZoneEnvelope ||
           (block.sourceType == BParExternalMod::kExternalSource && block.source != 0);
}

// These three tests sort a target's destination number by the part of the view where its strip
// stands; updateStrips filters with them and jumpToTarget finds the place to go.
bool isAmplifierDestination(int32_t d) { return d == 2 || d == 3; }
bool isSourceDestination(int32_t d) { return (d >= 6 && d <= 15) || d == 160 || d == 161; }
bool isEffectDestination(int32_t d) { return d >= 23 && d <= 122; }

// Bits 16 to 23 of a class id: 0x00020005 gives 2. updateStrips counts family 1 as internal
// modulators and family 2 as external ones.
uint32_t familyOf(uint32_t classId) { return (classId >> 16) & 0xFFu; }

// Null when there is no host or when its form is not a Module, so the result has to be tested.
Module* moduleOf(InstEditSubFormCtrl* host) { return host ? dynamic_cast<Module*>(host->embeddedForm()) : nullptr; }

void showFrameOf(InstEditSubFormCtrl* host)
{
    if (Module* m = moduleOf(host)) {
        if (!m->hasFrame())
            m->showFrame(true);
        m->setFrameVisible(true);
    }
}

// Without an application the kind is 0, which is neither the standalone host nor one of the hosts
// without popups.
int32_t hostKind()
{
    QV::UIA::Application* application = QV::UIA::getApplication();
    return application ? application->hostKind() : 0;
}

} // namespace

// --- Tables -------------------------------------------------------------------------------------

InstEditPanelClass effectPanelClass(int32_t effectType, int32_t filterType, bool groupTable, int32_t sendCount)
{
    // Filters are looked up by filter type, all other effects by effect type. The result carries
    // class, form and label, and its class name stays null when nothing fits, which makePanel
    // takes as a refusal.
    InstEditPanelClass out;
    if (effectType == BParFX::kFilter) {
        out.filter = true;
        // Tried before the ranges, because these types share one form while each has its own
        // label: type 8 gives form 15 with "LP4Pole".
        for (const FilterLabel& l : kPoleLabels)
            if (l.type == filterType) {
                out.className = filterClassName("FilterModule", groupTable);
                out.formId = kPoleForm;
                out.label = l.label;
                return out;
            }
        for (const FilterRow& r : kFilters)
            if (filterType >= r.first && filterType <= r.last) {
                out.className = filterClassName(r.stem, groupTable);
                out.formId = r.form;
                out.label = r.label;
                return out;
            }
        // A fresh empty result, since `out` is already marked as a filter.
        return {};
    }
    for (const EffectRow& r : kEffects) {
        if (r.type != effectType)
            continue;
        out.className = groupTable ? r.groupClass : r.instrumentClass;
        out.formId = r.form;
        // The send-levels effect comes in two sizes, so the form in its table row is overruled by
        // the number of send effects: 4 keep form 12 and 5 take form 97.
        if (effectType == BParFX::kSendLevels)
            out.formId = sendCount > kNarrowSendCount ? kSendLevelsWide : kSendLevelsNarrow;
        // Returns an empty result and not `out`, which already holds a form id although there is
        // no class to go with it.
        if (!out.className)
            return {};
        return out;
    }
    return {};
}

InstEditPanelClass sendEffectPanelClass(int32_t effectType)
{
    // The range test keeps insert effects out of the send chain, although the shared table would
    // know a panel for them.
    if (effectType < kFirstSendType || effectType > kLastSendType)
        return {};
    return effectPanelClass(effectType, 0, false, 0);
}

InstEditPanelClass modulatorPanelClass(int32_t kind, int32_t subtype)
{
    // The first fitting row wins, and a row with subtype -1 takes every subtype of its kind.
    for (const ModulatorRow& r : kModulators)
        if (r.kind == kind && (r.subtype < 0 || r.subtype == subtype))
            return {r.className, r.form, nullptr, false};
    return {};
}

// --- InstEdit ---------------------------------------------------------------------------------

QV::QGL::Form* InstEdit::create() { return new (std::nothrow) InstEdit; }

InstEdit::~InstEdit() = default;

void InstEdit::buildForm()
{
    if (isOpen())
        return;
    ScrollableForm::open();
    // A view that was closed can be opened again; the set-up below must run just once, or the
    // switches would get their listener twice.
    if (built_)
        return;
    built_ = true;
    setBackgroundMode(kBackgroundColour);
    setBackgroundColour(kViewBackground);
    styleListControl(*this, kListColour);
    setVerticalScrollbarPolicy(kAlways);
    setHorizontalScrollbarPolicy(kNever);
    setScrollbarTrackInsets(0, 0, 0, 0);
    header_ = dynamic_cast<InstHeaderBigSFC*>(control(kBigHeader));
    if (header_ && header_->panel())
        header_->panel()->setEditView(true);
    // The view listens to its tab switches itself; their events arrive in onControlEvent.
    for (int32_t id : {kScriptSwitch, kGroupSwitch, kMappingSwitch, kWaveSwitch, kOptionsSwitch, kDetachMappingSwitch,
                       kDetachWaveSwitch})
        if (QV::QGL::Control* c = control(id))
            c->addListener(this);
    for (int32_t id : {kBusAmplifier, kBusSection})
        if (InstEditSubFormCtrl* bus = fixed(id))
            bus->setFollowSelectedBus(true);
    // Column 1 is the insert chain's scope, the same number updateFocusPanel gives the insert
    // effect's panel.
    if (InstEditSubFormCtrl* insert = fixed(kInsertChain))
        insert->setColumn(1);
}

void InstEdit::close()
{
    // The popups go first, because their close callbacks hold a plain pointer to this view.
    mapPopup_.reset();
    samplePopup_.reset();
    ScrollableForm::close();
}

// Null for an id the form does not have. The fixed controls are looked up this way at each use and
// mostly tested before use.
QV::QGL::Control* InstEdit::control(int32_t id) const { return Form::findControl(id); }

InstEditSubFormCtrl* InstEdit::fixed(int32_t id) const { return dynamic_cast<InstEditSubFormCtrl*>(control(id)); }

QV::QGL::SwitchControl* InstEdit::switchControl(int32_t id) const
{
    return dynamic_cast<QV::QGL::SwitchControl*>(control(id));
}

bool InstEdit::switchOn(int32_t id) const
{
    const QV::QGL::SwitchControl* s = switchControl(id);
    return s && s->value() >= 1;
}

void InstEdit::setSwitch(int32_t id, bool on)
{
    if (QV::QGL::SwitchControl* s = switchControl(id))
        s->setValue(on ? 1 : 0);
}

bool InstEdit::pluginBuild() const
{
    const int32_t kind = hostKind();
    return std::find(std::begin(kPopupLessHosts), std::end(kPopupLessHosts), kind) != std::end(kPopupLessHosts);
}

// The view has no engine or context of its own; both come from the owner module and are null until
// one is set.
BEngine* InstEdit::engine() const { return owner_ ? owner_->engine() : nullptr; }

EditContext* InstEdit::context() const { return owner_ ? owner_->editContext() : nullptr; }

int32_t InstEdit::editedAddress() const
{
    const BEngine* e = engine();
    return e ? e->rack().currentInstrument() : -1;
}

BProgram* InstEdit::program() const
{
    // Looked up on each call and never stored in the view, so a change of the current instrument
    // takes effect at once.
    const BEngine* e = engine();
    const int32_t address = editedAddress();
    return e && address >= 0 ? e->rack().program(address) : nullptr;
}

BGroup* InstEdit::group() const
{
    const BProgram* p = program();
    return p ? p->group(p->editor.activeGroupIdx) : nullptr;
}

int32_t InstEdit::editedGroup() const
{
    const BProgram* p = program();
    // Without a program this is 0, the same as for the first group, so callers that need to know
    // the difference have to ask group().
    return p ? p->editor.activeGroupIdx : 0;
}

void InstEdit::queueNotice()
{
    // No notice without an owner or an instrument: address -1 must not go out, since it would not
    // name this instrument.
    if (!owner_ || editedAddress() < 0)
        return;
    const ChangeRecord record{editedAddress(), 0};
    owner_->queueChange(&record, true);
}

void InstEdit::broadcastNotice()
{
    if (!owner_ || editedAddress() < 0)
        return;
    // The jumps use this one and then rebuild and lay out the view themselves, straight after it.
    const ChangeRecord record{editedAddress(), 0};
    owner_->broadcastChange(&record, true);
}

InstEditSubFormCtrl* InstEdit::modulatorPanel(int32_t i) const
{
    return i >= 0 && i < kModulatorCount ? modulators_[std::size_t(i)].host : nullptr;
}

std::vector<InstEditSubFormCtrl*> InstEdit::modulatorStrips(int32_t i) const
{
    return i >= 0 && i < kModulatorCount ? hosts(modulatorStrips_[std::size_t(i)]) : std::vector<InstEditSubFormCtrl*>{};
}

std::vector<InstEditSubFormCtrl*> InstEdit::hosts(const StripList& list)
{
    std::vector<InstEditSubFormCtrl*> out;
    for (const Panel& p : list)
        out.push_back(p.host);
    return out;
}

uint32_t InstEdit::storedClassId(const InstEditSubFormCtrl* host) const
{
    if (!host)
        return 0;
    // Goes through the single panels, the modulators and the strip lists until the host turns up.
    // A result of 0 means not found, but it is also the stored value of an adding strip and of the
    // up/down mix panel.
    for (const Panel* p : {&groupEffect_, &busEffect_, &insertEffect_, &sendEffect_, &upDownMix_})
        if (p->host == host)
            return p->classId;
    for (const Panel& p : modulators_)
        if (p.host == host)
            return p.classId;
    for (const StripList* list : {&groupEffectStrips_, &sourceStrips_, &ampStrips_})
        for (const Panel& p : *list)
            if (p.host == host)
                return p.classId;
    for (const StripList& list : modulatorStrips_)
        for (const Panel& p : list)
            if (p.host == host)
                return p.classId;
    return 0;
}

// --- Addresses, popups, switches ------------------------------------------------------------------

void InstEdit::updateAddresses()
{
    // The header and the script panel keep an address of their own, so a change of instrument has
    // to be handed to them.
    if (header_ && header_->panel())
        header_->panel()->setInstrumentAddress(editedAddress());
    if (auto* host = dynamic_cast<QV::QGL::SubFormControl*>(control(kScriptEditor)))
        if (auto* scripts = dynamic_cast<ScriptModule*>(host->embeddedForm()))
            scripts->setAddress(editedAddress());
}

void InstEdit::createPopups()
{
    EditContext* ctx = context();
    // Hosts on the popup-less list never get popups, which leaves both pointers null; every later
    // use tests them.
    if (pluginBuild() || !ctx)
        return;
    QV::UIA::Application* application = QV::UIA::getApplication();
    QV::UIA::WindowBase* frame = application ? application->getMainWindow() : nullptr;
    mapPopup_ = std::make_unique<MapPopup>(resourceManager(), frame, *ctx);
    samplePopup_ = std::make_unique<SamplePopup>(resourceManager(), frame, *ctx);
    // Runs when the popup closes. Turning the detach switch off lets updateEditorSwitches show the
    // docked editor again. The view travels as a void pointer, so it has to outlive the popup;
    // close() sees to that.
    mapPopup_->setCloseCallback(
        [](void* view) {
            auto* v = static_cast<InstEdit*>(view);
            v->setSwitch(kDetachMappingSwitch, false);
            v->queueNotice();
        },
        this);
    samplePopup_->setCloseCallback(
        [](void* view) {
            auto* v = static_cast<InstEdit*>(view);
            v->setSwitch(kDetachWaveSwitch, false);
            v->queueNotice();
        },
        this);
    // Docked editors depend on the detach switches, so their visibility is worked out again now.
    updateEditorSwitches();
}

void InstEdit::updateEditorSwitches()
{
    const BProgram* p = program();
    if (!p)
        return;
    const bool* open = p->storedEditor.editorsOpen;
    // The order of the stored flags is fixed: 0 mapping, 1 wave, 2 group, 3 script. The setters
    // and the function keys use the same indices.
    const bool mapping = open[0], wave = open[1], groupEditor = open[2], script = open[3];
    setSwitch(kScriptSwitch, script);
    setSwitch(kGroupSwitch, groupEditor);
    setSwitch(kMappingSwitch, mapping);
    setSwitch(kWaveSwitch, wave);
    if (QV::QGL::Control* c = control(kScriptEditor))
        c->setVisible(script);
    if (QV::QGL::Control* c = control(kGroupEditor))
        c->setVisible(groupEditor);
    // Open and detached means the editor is in its popup, so the docked copy hides while the tab
    // switch stays on. The wave editor below follows the same rule.
    if (QV::QGL::Control* c = control(kMappingEditor))
        c->setVisible(mapping && !switchOn(kDetachMappingSwitch));
    if (QV::QGL::Control* c = control(kWaveEditor))
        c->setVisible(wave && !switchOn(kDetachWaveSwitch));
}

void InstEdit::setGroupEditorShown(bool on)
{
    BProgram* p = program();
    // Nothing is sent when the state stays the same; the script editor does this too, whereas the
    // wave and mapping setters always send a notice.
    if (!p || p->storedEditor.editorsOpen[2] == on)
        return;
    p->storedEditor.editorsOpen[2] = on;
    queueNotice();
}

void InstEdit::setWaveEditorShown(bool on)
{
    BProgram* p = program();
    if (!p)
        return;
    p->storedEditor.editorsOpen[1] = on;
    queueNotice();
}

void InstEdit::setMappingEditorShown(bool on)
{
    BProgram* p = program();
    if (!p)
        return;
    p->storedEditor.editorsOpen[0] = on;
    queueNotice();
}

void InstEdit::setScriptEditorShown(bool on)
{
    BProgram* p = program();
    if (!p || p->storedEditor.editorsOpen[3] == on)
        return;
    p->storedEditor.editorsOpen[3] = on;
    queueNotice();
}

bool InstEdit::onControlEvent(int32_t controlId, int32_t code, intptr_t)
{
    // Without a program there is no place to keep the switch states, so the event is left alone.
    if (code != QV::QGL::kValueChangedEvent || !program())
        return false;
    const QV::QGL::SwitchControl* pressed = switchControl(controlId);
    const bool on = pressed && pressed->value() > 0;
    switch (controlId) {
    case kMappingSwitch: setMappingEditorShown(on); break;
    case kWaveSwitch: setWaveEditorShown(on); break;
    case kGroupSwitch: setGroupEditorShown(on); break;
    case kScriptSwitch: setScriptEditorShown(on); break;
    case kDetachMappingSwitch:
    case kDetachWaveSwitch: {
        // In these hosts the switch springs back and a message tells the user why.
        if (pluginBuild()) {
            setSwitch(controlId, false);
            BMessageBox().show(BString(kNotInPlugin), QV::GP::MessageBoxIcon::information,
                               QV::GP::MessageBoxButtons::ok, 0);
        } else if (controlId == kDetachMappingSwitch) {
            if (mapPopup_)
                mapPopup_->showPopup(on);
        } else {
            if (samplePopup_)
                samplePopup_->showPopup(on);
        }
        queueNotice();
        break;
    }
    case kOptionsSwitch:
        // The options open only with both a form manager and an engine; the notice is queued in
        // either case.
        if (ZantrelFormManager* manager = owner_ ? owner_->formManager() : nullptr)
            if (BEngine* e = engine())
                openInstrumentOptions(*manager, *e, editedAddress());
        queueNotice();
        break;
    default: break;
    }
    // Sets the switches and the editors' visibility from the stored flags again, so a click and a
    // change made elsewhere end in the same state.
    updateEditorSwitches();
    return false;
}

bool InstEdit::handleEvent(int32_t code, intptr_t data)
{
    QV::QGL::DETAIL::DispatchScope scope;
    // A disabled view swallows every event, so neither the mouse nor the keys reach its panels.
    if (!enabled_)
        return true;
    if (code == QV::UIA::kMouseWheelEvent) {
        // These editors are offered the wheel first, in this order, and the first visible one that
        // uses it keeps the view from scrolling.
        for (int32_t id : {kScriptEditor, kWaveEditor, kMappingEditor}) {
            QV::QGL::Control* c = control(id);
            if (c && c->isVisible() && c->handleEvent(code, data))
                return true;
        }
        return ScrollableForm::handleEvent(code, data);
    }
    // A press takes the keys from the mapping editor's map; the map takes
    // them back when the press reaches it.
    if (code == QV::UIA::kMouseButtonEvent && data &&
        reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data)->action == QV::UIA::kMousePress)
        if (InstEditSubFormCtrl* mapping = fixed(kMappingEditor))
            if (auto* panel = dynamic_cast<MapEditorModule*>(mapping->panel()))
                panel->setMapFocused(false);
    // The mapping editor's keys while its map has the focus.
    if (code == QV::UIA::kKeyDownEvent && data)
        if (InstEditSubFormCtrl* mapping = fixed(kMappingEditor); mapping && mapping->isVisible())
            if (InstEditModule* panel = mapping->panel(); panel && panel->handleEvent(code, data))
                return true;
    if (code == QV::UIA::kKeyDownEvent && data && hostKind() == kStandaloneHost && program()) {
        const auto& key = *reinterpret_cast<const QV::UIA::KeyEventData*>(data);
        // With Shift or Ctrl held these keys are not the view's and go on to the controls.
        if ((key.key & (kShiftBit | kCtrlBit)) == 0) {
            BProgram* p = program();
            // Points into the stored flags, which the setters below change. F5 and F6 therefore
            // work out the new state first and keep it in `on`.
            bool* open = p->storedEditor.editorsOpen;
            // Keeps the lowest 17 bits, the key code, and drops any flag bits above them.
            const int32_t k = key.key & 0x1FFFF;
            switch (k) {
            case kKeyF5: {
                const bool on = !open[2];
                setGroupEditorShown(on);
                updateEditorSwitches();
                // Opening selects the editor's panel so that it takes the following keys; closing
                // hides every selection frame, since the selected panel may be the one that went.
                // F6 does the same, while F7 and F8 leave the selection alone.
                if (Module* m = moduleOf(fixed(kGroupEditor)); on && m)
                    m->setSelected(true);
                else if (!on && context())
                    context()->hideAllFrames();
                return true;
            }
            case kKeyF6: {
                const bool on = !open[0];
                setMappingEditorShown(on);
                updateEditorSwitches();
                if (Module* m = moduleOf(fixed(kMappingEditor)); on && m)
                    m->setSelected(true);
                else if (!on && context())
                    context()->hideAllFrames();
                return true;
            }
            case kKeyF7:
                setWaveEditorShown(!open[1]);
                updateEditorSwitches();
                return true;
            case kKeyF8:
                setScriptEditorShown(!open[3]);
                updateEditorSwitches();
                return true;
            default: break;
            }
            if (std::find(std::begin(kJumpKeys), std::end(kJumpKeys), key.scanKey) != std::end(kJumpKeys)) {
                // With a script's source editor open the jump keys belong to the text. The edited
                // slot is clamped to 0 .. 7 before it indexes the script slots.
                const bool scriptEditing = control(kScriptEditor) && control(kScriptEditor)->isVisible() &&
                                           p->scriptSlots[std::clamp(p->editor.scriptIdxEdited, 0, 7)].sourceEditorOpen;
                if (!scriptEditing) {
                    jumpTo(kJumpToggle, -1, -1, -1, false);
                    return true;
                }
            }
        }
    }
    if (ScrollableForm::handleEvent(code, data))
        return true;
    // The keys of the group editor (arrows through the groups, the clipboard
    // shortcuts) and of the wave editor (zoom) while it is the selected
    // panel, after the view's own controls had them.
    if (code == QV::UIA::kKeyDownEvent && data)
        for (int32_t id : {kGroupEditor, kWaveEditor})
            if (InstEditSubFormCtrl* editor = fixed(id); editor && editor->isVisible())
                if (InstEditModule* panel = editor->panel();
                    panel && panel->isSelected() && panel->handleEvent(code, data))
                    return true;
    // The panels are forms inside the view's sub-form controls, which never
    // hold the keyboard focus: the effect, filter, modulator or assignment
    // panel showing its selection frame takes the keys itself (Delete and
    // Backspace remove its module).
    if (code == QV::UIA::kKeyDownEvent && data)
        if (InstEditModule* panel = framedPanel())
            return panel->handleEvent(code, data);
    return false;
}

InstEditModule* InstEdit::framedPanel() const
{
    // The first visible host whose panel shows its frame wins. Ids below kGroupEffectId are passed
    // over.
    for (const std::unique_ptr<QV::QGL::Control>& c : controls())
        if (auto* host = dynamic_cast<InstEditSubFormCtrl*>(c.get());
            host && host->isVisible() && host->id() >= kGroupEffectId)
            if (InstEditModule* panel = host->panel(); panel && panel->frameVisible())
                return panel;
    return nullptr;
}

// --- Dynamic panels -------------------------------------------------------------------------------

InstEditSubFormCtrl* InstEdit::makePanel(int32_t id, const char* className, int32_t formId, int32_t moduleIndex,
                                         int32_t column, bool followBus)
{
    // Null means that no panel was made: there is no context, the tables gave no class, or this
    // build has no factory for it. Callers then store nothing and try again at the next rebuild.
    EditContext* ctx = context();
    if (!ctx || !className || !QV::QGL::hasFormFactory(className))
        return nullptr;
    // Held until the function returns, so the host is made, added and sized under one lock.
    EditLock lock(*ctx);
    std::unique_ptr<QV::QGL::Control> made(InstEditSubFormCtrl::create());
    auto* host = static_cast<InstEditSubFormCtrl*>(made.get());
    if (!host)
        return nullptr;
    // Slot, column and form have to be set before addControl, because the embedded form is
    // expected to exist right after it.
    host->setModuleIndex(moduleIndex);
    host->setColumn(column);
    host->setFollowSelectedBus(followBus);
    host->setId(id);
    host->setFormClassName(className);
    host->setFormId(formId);
    const QV::QGL::Control* header = control(kBigHeader);
    const int32_t width = header ? header->rect().width() : this->width();
    // The rectangle starts with no height, which is known only once the inner form is there. The
    // width is then the larger one: a header of 600 with a form of 633 gives 633.
    host->setRect({0, 0, width, 0});
    addControl(std::move(made));
    if (QV::QGL::Form* inner = host->embeddedForm())
        host->setRect({0, 0, std::max(width, inner->width()), inner->height()});
    if (InstEditModule* panel = host->panel())
        panel->applyScopeLook(panel->lookForScope());
    return host;
}

void InstEdit::removePanel(Panel& panel)
{
    // Removal goes by id, so each panel's id must be unique in the view. The entry is emptied at
    // once, since its host pointer is no longer good.
    if (panel.host)
        removeControl(panel.host->id());
    panel = {};
}

void InstEdit::removeStrips(StripList& list)
{
    for (Panel& p : list)
        removePanel(p);
    list.clear();
}

void InstEdit::updateFocusPanel(Chain chain, Panel& panel)
{
    // Each chain shows at most one effect panel, that of its selected slot. This collects slots,
    // selection, flags and id per chain, then keeps, replaces or removes the panel. The caller
    // guarantees a program.
    BProgram* p = program();
    BGroup* g = group();
    const BEffectSlotArray* slots = nullptr;
    int32_t selected = 0;
    bool open = false;
    bool shown = false;
    int32_t id = 0;
    int32_t column = 0;
    bool follow = false;
    switch (chain) {
    case Chain::Group:
        // Without a group `slots` stays null, which leads to type 0 below and removes the panel.
        if (g) {
            slots = &g->insertEffects;
            selected = g->idxFXBeingEdited;
            open = g->fxBeingEdited;
        }
        shown = true;
        id = kGroupEffectId;
        break;
    case Chain::Bus: {
        // Clamped because it indexes the program's buses directly.
        const int32_t bus = std::clamp(p->storedEditor.selectedBus, 0, BProgram::kBuses - 1);
        slots = &p->buses[bus].effectBlocks;
        selected = p->editor.busEffectIdx;
        open = p->editor.busEffectEdited;
        shown = p->editor.busesVisible;
        id = kBusEffectId;
        // Buses come after the lower scopes: bus 2 gets column 2 + kFirstBusColumn, and the insert
        // chain has column 1.
        column = bus + InstEditModule::kFirstBusColumn;
        follow = true;
        break;
    }
    case Chain::Insert:
        slots = &p->insertBus.effectBlocks;
        selected = p->storedEditor.insertEffectIdx;
        open = p->storedEditor.insertEffectEdited;
        shown = p->editor.ifxVisible;
        id = kInsertEffectId;
        column = 1;
        break;
    case Chain::Send:
        slots = &p->sendBlocks;
        selected = p->storedEditor.sendEffectIdx;
        open = p->storedEditor.sendEffectEdited;
        shown = p->editor.sfxVisible;
        id = kSendEffectId;
        column = 0;
        break;
    }
    // A selection outside 0 .. 7 or an empty slot gives no effect and type 0, so no panel is
    // wanted.
    const BParFX* fx = slots && selected >= 0 && selected < kChainSlots ? slots->slot(selected) : nullptr;
    const int32_t type = fx ? fx->type : 0;
    const bool wanted = shown && open && type != 0;
    const uint32_t code = wanted ? uint32_t(wantedEffectClassId(fx)) : 0;
    int32_t sendCount = 0;
    // The number of occupied send slots decides which of the two send-levels forms fits.
    for (int32_t s = 0; s < kChainSlots; ++s)
        if (const BParFX* send = p->sendBlocks.slot(s); send && send->type != 0)
            ++sendCount;
    if (panel.host) {
        // The panel stays if it shows the same kind of effect in the same slot, which spares
        // making the form anew on each notice.
        bool keep = wanted && panel.classId == code && panel.host->moduleIndex() == selected;
        // The class id is the same for both send-levels forms, so the form is checked as well: a
        // fifth send effect replaces form 12 by 97, and going back to four reverses it.
        if (keep && chain != Chain::Send && type == BParFX::kSendLevels) {
            const int32_t form = panel.host->formId();
            if ((form == kSendLevelsNarrow && sendCount > kNarrowSendCount) ||
                (form == kSendLevelsWide && sendCount <= kNarrowSendCount))
                keep = false;
        }
        if (!keep)
            removePanel(panel);
    }
    if (!wanted || panel.host)
        return;
    const InstEditPanelClass made = chain == Chain::Send
                                        ? sendEffectPanelClass(type)
                                        : effectPanelClass(type, fx->filter.type, chain == Chain::Group, sendCount);
    InstEditSubFormCtrl* host = makePanel(id, made.className, made.formId, selected, column, follow);
    if (!host)
        return;
    if (made.filter)
        if (QV::QGL::Form* inner = host->embeddedForm())
            if (auto* label = dynamic_cast<QV::QGL::LabelControl*>(inner->findControl(kFilterLabel))) {
                // The text stays empty when the table has no label, so no text left by the form
                // remains.
                std::string text;
                if (made.label)
                    ansiToUtf8(text, made.label);
                label->setText(text.c_str());
            }
    // The class id is kept for the comparison at the next rebuild.
    panel = {host, code};
    if (InstEditModule* m = host->panel())
        m->setModuleClassId(code);
}

void InstEdit::updateModulatorPanels()
{
    BProgram* p = program();
    BGroup* g = group();
    // Folding the section or losing the group removes the panels and does not just hide them. The
    // program has been tested by rebuildPanels.
    if (!p->editor.modVisible || !g) {
        for (Panel& m : modulators_)
            removePanel(m);
        return;
    }
    for (int32_t i = 0; i < kModulatorCount; ++i) {
        Panel& panel = modulators_[std::size_t(i)];
        const BParInternalMod* block = g->internalModulators.slot(i);
        // Stays empty for a free slot and for a modulator without a target, so a modulator's panel
        // goes when its last assignment does.
        InstEditPanelClass wanted;
        if (block && block->type != 0 && hasTarget(*block))
            wanted = modulatorPanelClass(block->type, modulatorSubtype(*block));
        // Comparing the form is enough, because each form in kModulators has a single class. LFO
        // waveform 0 changed to 3 keeps form 172; changed to 5 it is replaced by 173.
        if (panel.host && wanted.className && panel.host->formId() == wanted.formId)
            continue;
        removePanel(panel);
        if (!wanted.className)
            continue;
        InstEditSubFormCtrl* host = makePanel(kFirstModulatorId + i, wanted.className, wanted.formId, i, -1, false);
        if (!host)
            continue;
        panel = {host, uint32_t(wantedInternalModClassId(block))};
        if (InstEditModule* m = host->panel())
            m->setModuleClassId(panel.classId);
    }
}

// Keeps one strip for each assignment that ends in this part of the view, plus a last one for
// adding another. `column` is the owning slot the targets must name, or -1 to accept any slot.
void InstEdit::updateStrips(StripList& list, Destinations destinations, int32_t column, bool shown, int32_t baseId,
                            const char* addClass)
{
    BGroup* g = group();
    if (!shown || !g) {
        removeStrips(list);
        return;
    }
    const auto inClass = [destinations](int32_t d) {
        switch (destinations) {
        case Destinations::Source: return isSourceDestination(d);
        case Destinations::Amplifier: return isAmplifierDestination(d);
        case Destinations::GroupEffect: return isEffectDestination(d);
        case Destinations::ModulatorParameter: return isSlotParameterDestination(d);
        }
        return false;
    };
    const auto qualifies = [&](const BModTarget& t) {
        // Both have to fit, the kind of destination and the slot: with column 3, a target that
        // names slot 5 belongs to another panel's strips.
        return inClass(t.destination) && (column < 0 || ownerSlot(t) == column);
    };
    struct Wanted {
        // Internal modulators count 0 to 15 and external ones follow from 16, so a single number
        // tells the source.
        int32_t source;
        // The entry's position in the source's target list; it becomes the strip's column, and
        // jumpToTarget reads it back from there.
        int32_t target;
        uint32_t classId;
    };
    std::vector<Wanted> wanted;
    int32_t internal = 0;
    int32_t external = 0;
    for (int32_t i = 0; i < kModulatorCount; ++i) {
        const BParInternalMod* block = g->internalModulators.slot(i);
        if (!block || block->type == 0 || !hasTarget(*block))
            continue;
        forEachTarget(*block, [&](int32_t t, const BModTarget& target) {
            if (qualifies(target)) {
                wanted.push_back({i, t, uint32_t(wantedInternalModClassId(block))});
                ++internal;
            }
        });
    }
    for (int32_t s = 0; s < kExternalCount; ++s) {
        const BParExternalMod* block = g->externalModulators.slot(s);
        // An external modulator counts with its first target only, unlike an internal one, whose
        // entries are all looked at.
        if (!block || !externalShown(*block) || block->targetCount < 1)
            continue;
        const BModTarget& first = block->targets[0];
        if (first.destination != 0 && qualifies(first)) {
            // External slot 3 is stored as source 19.
            wanted.push_back({kModulatorCount + s, 0, uint32_t(wantedExternalModClassId(block))});
            ++external;
        }
    }
    int32_t haveInternal = 0;
    int32_t haveExternal = 0;
    bool haveAdd = false;
    for (const Panel& p : list) {
        // Class id 0 marks the adding strip, so it must be tested before the family, which would
        // also be 0.
        if (p.classId == 0)
            haveAdd = true;
        else if (familyOf(p.classId) == 1)
            ++haveInternal;
        else if (familyOf(p.classId) == 2)
            ++haveExternal;
    }
    // With the same number of strips of each kind the forms are kept and just pointed at their new
    // assignments. That works by position, since both lists run internal, external, adding strip.
    if (haveAdd && haveInternal == internal && haveExternal == external &&
        list.size() == wanted.size() + 1) {
        for (std::size_t n = 0; n < wanted.size(); ++n) {
            Panel& strip = list[n];
            // A strip that keeps its source is refreshed explicitly, because its target or amount
            // may have changed even though its index did not.
            if (strip.host->moduleIndex() == wanted[n].source)
                if (Module* m = moduleOf(strip.host))
                    m->refresh();
            strip.host->setModuleIndex(wanted[n].source);
            strip.host->setColumn(wanted[n].target);
            strip.classId = wanted[n].classId;
            if (InstEditModule* m = strip.host->panel())
                m->setModuleClassId(strip.classId);
        }
        return;
    }
    // Different counts: everything is made anew, so ids and order follow `wanted` again.
    removeStrips(list);
    const auto hideTopLine = [](InstEditSubFormCtrl* host) {
        if (QV::QGL::Form* inner = host->embeddedForm())
            if (QV::QGL::Control* line = inner->findControl(kStripTopLine))
                line->setVisible(false);
    };
    for (const Wanted& w : wanted) {
        // The id is the base plus the current length of the list, so a strip that could not be
        // made leaves no gap.
        InstEditSubFormCtrl* host =
            makePanel(baseId + int32_t(list.size()), kStripClass, kStripForm, w.source, w.target, false);
        if (!host)
            continue;
        list.push_back({host, w.classId});
        if (InstEditModule* m = host->panel())
            m->setModuleClassId(w.classId);
        hideTopLine(host);
    }
    // It has module index -1, as it stands for no source yet, and takes the owning slot as its
    // column so that a new assignment can name it.
    if (InstEditSubFormCtrl* add = makePanel(baseId + int32_t(list.size()), addClass, kAddStripForm, -1, column, false)) {
        list.push_back({add, 0});
        hideTopLine(add);
    }
}

void InstEdit::updateUpDownMix()
{
    const BProgram* p = program();
    // The flag in the program is the only condition; an existing panel is left as it is.
    if (p->storedEditor.upDownMixOpen) {
        if (!upDownMix_.host)
            if (InstEditSubFormCtrl* host = makePanel(kUpDownMixId, "UpDownMixModule", kUpDownMixForm, -1, 0, false))
                upDownMix_ = {host, 0};
    } else {
        removePanel(upDownMix_);
    }
}

void InstEdit::rebuildPanels()
{
    // Runs before the program is tested, so the header and scripts learn of an empty place too.
    updateAddresses();
    BProgram* p = program();
    if (!p || !context())
        return;
    BGroup* g = group();
    {
        EditLock lock(*context());
        if (InstEditSubFormCtrl* source = fixed(kSource)) {
            const int32_t mode = g ? g->sourceMode.type : 0;
            // Modes 1, 2 and 4 to 8 use form 27; mode 0, mode 3 and a missing group use form 13.
            const bool machine = mode == 1 || mode == 2 || (mode >= 4 && mode <= 8);
            switchSubForm(*source, machine ? 27 : 13);
        }
    }
    updateStrips(sourceStrips_, Destinations::Source, -1, p->storedEditor.sourceRouterOpen, kFirstSourceStripId,
                 "GroupRouterAddModuleSource");
    updateFocusPanel(Chain::Group, groupEffect_);
    {
        const int32_t slot = g ? g->idxFXBeingEdited : 0;
        const BParFX* fx = g && slot >= 0 && slot < kChainSlots ? g->insertEffects.slot(slot) : nullptr;
        // The strips belong to the effect being edited, so they need its panel open, a slot in use
        // and the effect's own router flag set.
        const bool shown = g && g->fxBeingEdited && fx && fx->type != 0 && fx->routersOpen;
        updateStrips(groupEffectStrips_, Destinations::GroupEffect, slot, shown, kFirstGroupEffectStripId,
                     "GroupRouterAddModuleFX");
    }
    updateStrips(ampStrips_, Destinations::Amplifier, -1, p->storedEditor.ampRouterOpen, kFirstAmplifierStripId,
                 "GroupRouterAddModuleAmp");
    updateFocusPanel(Chain::Bus, busEffect_);
    updateFocusPanel(Chain::Insert, insertEffect_);
    updateFocusPanel(Chain::Send, sendEffect_);
    updateModulatorPanels();
    updateUpDownMix();
    for (int32_t i = 0; i < kModulatorCount; ++i) {
        const BParInternalMod* block = g ? g->internalModulators.slot(i) : nullptr;
        const bool shown =
            block && block->type != 0 && hasTarget(*block) && block->routersOpen && p->editor.modVisible;
        // Each modulator has its own block of ids, beginning kModulatorStripStride after the one
        // before. The stride must stay larger than the number of strips one modulator can show, or
        // ids of neighbours would collide.
        updateStrips(modulatorStrips_[std::size_t(i)], Destinations::ModulatorParameter, i, shown,
                     kFirstModulatorStripId + kModulatorStripStride * i, "GroupRouterAddModuleIntMod");
    }
    updateEditorSwitches();
}

void InstEdit::closeEditorPopups()
{
    if (mapPopup_)
        mapPopup_->showPopup(false);
    if (samplePopup_)
        samplePopup_->showPopup(false);
    // Set off after the popups are hidden, so the next updateEditorSwitches shows the open editors
    // docked.
    setSwitch(kDetachMappingSwitch, false);
    setSwitch(kDetachWaveSwitch, false);
}

void InstEdit::removePanels()
{
    // The popups and every panel made at run time go, while the fixed controls stay; a later
    // rebuildPanels makes the panels again.
    closeEditorPopups();
    removePanel(groupEffect_);
    for (Panel& m : modulators_)
        removePanel(m);
    removeStrips(groupEffectStrips_);
    removeStrips(sourceStrips_);
    removeStrips(ampStrips_);
    for (StripList& list : modulatorStrips_)
        removeStrips(list);
    removePanel(busEffect_);
    removePanel(insertEffect_);
    removePanel(sendEffect_);
    if (QV::QGL::Control* script = control(kScriptEditor))
        script->setVisible(false);
    // The remembered jump may name panels that are gone now, so even the toggle has nothing left
    // to return to.
    jump_ = {};
}

// --- Layout ----------------------------------------------------------------------------------------

int32_t InstEdit::place(QV::QGL::Control* c, int32_t y, bool overlapping)
{
    // A hidden or missing control takes no room: `y` comes back unchanged and the next one moves
    // up.
    if (!c || !c->isVisible())
        return y;
    // A fixed panel whose class this build does not make (an effect chain
    // not built yet) would stand as an empty band: it takes no room.
    if (auto* host = dynamic_cast<QV::QGL::SubFormControl*>(c);
        host && !host->formClassName().empty() && !QV::QGL::hasFormFactory(host->formClassName())) {
        c->setVisible(false);
        return y;
    }
    const QV::GP::Rect r = c->rect();
    // Overlapping lets a heading share one pixel line with the control above: at y 100 a heading
    // 20 high stands at 99 and the next control starts at 119.
    const int32_t top = overlapping ? y - 1 : y;
    c->setRect({r.left, top, r.right, top + r.height()});
    return top + r.height();
}

int32_t InstEdit::placeStrips(const StripList& list, int32_t y)
{
    for (const Panel& p : list)
        y = place(p.host, y);
    return y;
}

void InstEdit::layoutPanels()
{
    // `y` is the lower edge of what has been placed so far and runs down the view; the order of
    // the calls below is the order on screen.
    const BProgram* p = program();
    if (!p)
        return;
    // Visibility has to be settled first, because place skips what is hidden.
    updateEditorSwitches();
    const QV::QGL::Control* bar = control(kTabBar);
    int32_t y = bar ? bar->rect().bottom : 0;
    for (int32_t id : {kScriptEditor, kGroupEditor, kMappingEditor, kWaveEditor})
        y = place(control(id), y);
    y = place(control(kSource), y);
    y = placeStrips(sourceStrips_, y);
    y = place(control(kGroupChain), y);
    y = place(groupEffect_.host, y);
    y = placeStrips(groupEffectStrips_, y);
    y = place(control(kAmplifier), y);
    y = placeStrips(ampStrips_, y);
    // Stays -1 while the mix panel is not on show, which the centring at the end takes as nothing
    // to do.
    int32_t mixTop = -1;
    int32_t mixHeight = 0;
    if (upDownMix_.host && upDownMix_.host->isVisible()) {
        mixTop = y;
        mixHeight = upDownMix_.host->rect().height();
    }
    y = place(upDownMix_.host, y);
    y = place(control(kBusSeparator), y, true);
    const auto showSection = [](QV::QGL::Control* c, bool on) {
        if (!c)
            return;
        // A folded section is disabled as well as hidden.
        c->setVisible(on);
        c->setEnabled(on);
    };
    const bool buses = p->editor.busesVisible;
    for (int32_t id : {kBusSection, kBusChain, kBusAmplifier})
        showSection(control(id), buses);
    if (buses) {
        y = place(control(kBusSection), y);
        y = place(control(kBusChain), y);
        y = place(busEffect_.host, y);
        y = place(control(kBusAmplifier), y);
    }
    y = place(control(kSendSeparator), y, true);
    showSection(control(kInsertChain), p->editor.ifxVisible);
    if (p->editor.ifxVisible) {
        y = place(control(kInsertChain), y);
        y = place(insertEffect_.host, y);
    }
    y = place(control(kInsertSeparator), y, true);
    showSection(control(kSendChain), p->editor.sfxVisible);
    if (p->editor.sfxVisible) {
        y = place(control(kSendChain), y);
        y = place(sendEffect_.host, y);
    }
    if (QV::QGL::Control* separator = control(kModulatorSeparator); separator && separator->isVisible()) {
        place(separator, y, true);
        // The first modulator panel covers the heading's last four pixels: a heading ending at 500
        // lets it start at 496.
        y = separator->rect().bottom - 4;
    }
    for (int32_t i = 0; i < kModulatorCount; ++i) {
        y = place(modulators_[std::size_t(i)].host, y);
        y = placeStrips(modulatorStrips_[std::size_t(i)], y);
    }
    y = place(control(kBottomEdge), y, true);
    const QV::QGL::Control* header = control(kBigHeader);
    // The new content height must be known before the scroll range is worked out, and the range
    // before the centring below scrolls.
    setContentSize((header ? header->rect().width() : width()) - 1, y);
    updateScrollRange();
    const bool centre = centreUpDownMix_;
    // The request counts for one layout only and is dropped even if the mix panel is not there.
    centreUpDownMix_ = false;
    if (centre && mixTop >= 0) {
        const int32_t view = clientRect().height();
        // Brings the middle of the panel to the middle of the view. With a view of 600 and a panel
        // 100 high at 900 the offset is 300 - 50 - 900 = -650, which shows 650 to 1250 around the
        // middle at 950.
        scrollTo({scrollOffset().x, view / 2 - mixHeight / 2 - mixTop});
    }
}

// --- Jumps ----------------------------------------------------------------------------------------

void InstEdit::endJump()
{
    // Only the scrolling ends. Source, destination and direction stay, because the jump toggle
    // needs them to go back.
    jump_.scrollTarget = -1;
    jump_.strip = -1;
    jump_.kind = kJumpNone;
}

// Starts a jump by opening what has to be visible and storing the control to reach; scrollStep
// does the moving. A jump that finds no control ends with kind kJumpNone.
void InstEdit::jumpTo(int32_t kind, int32_t destination, int32_t destinationSlot, int32_t source, bool external)
{
    // Cleared first, so a target left over from an earlier jump cannot pass for the result of this
    // one.
    jump_.scrollTarget = -1;
    jump_.strip = -1;
    if (!program())
        return;
    switch (kind) {
    case kJumpToMappingEditor: {
        jump_.kind = kJumpToMappingEditor;
        QV::QGL::Control* mapping = control(kMappingEditor);
        if (mapping && !mapping->isVisible()) {
            setMappingEditorShown(true);
            updateEditorSwitches();
            layoutPanels();
            // The newly shown editor pushes what stands below it down by its height. Scrolling by
            // the same amount keeps that content in place, and the way up to the editor is then
            // scrolled visibly.
            scrollBy(0, -mapping->rect().height());
        }
        jump_.scrollTarget = kMappingEditor;
        break;
    }
    case kJumpToSource:
        jump_.kind = kJumpToSource;
        jump_.destination = destination;
        jump_.destinationSlot = destinationSlot;
        jump_.source = source;
        jump_.external = external;
        jumpToSource();
        break;
    case kJumpToTarget:
        jump_.kind = kJumpToTarget;
        jump_.destination = destination;
        jump_.destinationSlot = destinationSlot;
        jump_.source = source;
        jump_.external = external;
        jumpToTarget();
        break;
    case kJumpToggle:
        // There is nothing to toggle before a first jump has stored both ends.
        if (jump_.destination < 0 || jump_.source < 0)
            break;
        // Repeats the stored jump in the other direction: after going to the source it goes to the
        // target, and the other way round.
        jumpTo(jump_.wentToSource ? kJumpToTarget : kJumpToSource, jump_.destination, jump_.destinationSlot,
               jump_.source, jump_.external);
        return;
    default: break;
    }
    if (jump_.scrollTarget < 0)
        jump_.kind = kJumpNone;
}

// Shows where a modulation comes from: the wave editor's envelope page for an external source, the
// modulator's own panel for an internal one. The steps that open things come before the target is
// looked up.
void InstEdit::jumpToSource()
{
    BProgram* p = program();
    BGroup* g = group();
    bool changed = false;
    int32_t target = -1;
    if (jump_.external) {
        if (!p->storedEditor.editorsOpen[1]) {
            p->storedEditor.editorsOpen[1] = true;
            changed = true;
        }
        const int32_t address = editedAddress();
        // Looks through the zones of the edited group for the first one with an envelope tied to
        // this external modulator. Without a group the loop does not run and the jump just goes to
        // the wave editor.
        for (int32_t z = 0; z < p->zoneCount() && g; ++z) {
            BZone* zone = p->zone(z);
            if (!zone || zone->groupIndex != p->editor.activeGroupIdx)
                continue;
            int32_t found = -1;
            for (int32_t e = 0; e < BZone::kZoneEnvelopes && found < 0; ++e)
                if (engine()->zoneHasEnvelope(address, z, e) && zone->envelopes[e].extModIdx == jump_.source)
                    found = e;
            if (found < 0)
                continue;
            // Compared before the three values are written, so that the view is rebuilt only if
            // something really changes.
            if (p->editor.masterZoneIdx != z || zone->editorState.zleIdxDisplayed != found ||
                zone->editorState.curEditorTab != kZoneEnvelopePage)
                changed = true;
            p->editor.masterZoneIdx = z;
            zone->editorState.zleIdxDisplayed = int16_t(found);
            zone->editorState.curEditorTab = kZoneEnvelopePage;
            break;
        }
        if (changed) {
            // Notice, rebuild, layout: the panels must exist and have their places before the jump
            // measures them.
            broadcastNotice();
            rebuildPanels();
            layoutPanels();
        }
        target = kWaveEditor;
    } else {
        // Modulator panels exist only while their section is unfolded, so it is opened first and
        // the panel is looked up after that.
        if (!p->editor.modVisible) {
            p->editor.modVisible = true;
            broadcastNotice();
            rebuildPanels();
            layoutPanels();
        }
        if (InstEditSubFormCtrl* m = modulatorPanel(jump_.source))
            target = m->id();
    }
    InstEditSubFormCtrl* host = target >= 0 ? dynamic_cast<InstEditSubFormCtrl*>(control(target)) : nullptr;
    // Returning here leaves the scroll target at -1, and jumpTo then drops the jump.
    if (target < 0 || !control(target))
        return;
    showFrameOf(host);
    jump_.scrollTarget = target;
    // Only a jump that arrived turns the direction of the next toggle.
    jump_.wentToSource = true;
}

// Shows where a modulation goes. It finds the assignment in the source's block, opens the section
// and strips of its destination, rebuilds the view if that changed anything, and then looks for
// the strip to frame.
void InstEdit::jumpToTarget()
{
    BProgram* p = program();
    BGroup* g = group();
    if (!g)
        return;
    const int32_t d = jump_.destination;
    BParModBase* sourceBlock = nullptr;
    if (jump_.external)
        sourceBlock = jump_.source >= 0 && jump_.source < kExternalCount ? g->externalModulators.slot(jump_.source)
                                                                          : nullptr;
    else
        sourceBlock = jump_.source >= 0 && jump_.source < kModulatorCount ? g->internalModulators.slot(jump_.source)
                                                                           : nullptr;
    // The first entry with both the same destination and the same owner slot; -1 when the
    // assignment has been removed since.
    int32_t entry = -1;
    if (sourceBlock)
        forEachTarget(*sourceBlock, [&](int32_t t, const BModTarget& target) {
            if (entry < 0 && target.destination == d && ownerSlot(target) == jump_.destinationSlot)
                entry = t;
        });
    const int32_t slot = entry >= 0 ? ownerSlot(sourceBlock->targets[entry]) : -1;
    bool changed = false;
    // Opens a flag and notes whether it was closed, so a view that already shows everything is not
    // rebuilt.
    const auto set = [&changed](bool& flag) {
        if (!flag) {
            flag = true;
            changed = true;
        }
    };
    int32_t target = -1;
    StripList* strips = nullptr;
    if (isAmplifierDestination(d)) {
        set(p->storedEditor.ampRouterOpen);
        target = kAmplifier;
        strips = &ampStrips_;
    } else if (d >= 6 && d <= 15) {
        set(p->storedEditor.sourceRouterOpen);
        target = kSource;
        strips = &sourceStrips_;
    } else if (isSlotParameterDestination(d)) {
        set(p->editor.modVisible);
        if (entry >= 0 && slot >= 0 && slot < kModulatorCount)
            if (BParInternalMod* owner = g->internalModulators.slot(slot))
                set(owner->routersOpen);
    } else if (isEffectDestination(d)) {
        set(g->fxBeingEdited);
        if (entry >= 0 && slot >= 0 && slot < kChainSlots) {
            // The group shows one effect at a time, so the one that owns the target has to be
            // selected before its strips can appear.
            if (g->idxFXBeingEdited != slot) {
                g->idxFXBeingEdited = slot;
                changed = true;
            }
            if (BParFX* fx = g->insertEffects.slot(slot))
                set(fx->routersOpen);
        }
    }
    if (changed) {
        broadcastNotice();
        rebuildPanels();
        layoutPanels();
    }
    // Looked up again only now, because the rebuild above may have made or replaced these panels.
    if (isSlotParameterDestination(d)) {
        if (entry >= 0 && slot >= 0 && slot < kModulatorCount && modulatorPanel(slot)) {
            target = modulatorPanel(slot)->id();
            strips = &modulatorStrips_[std::size_t(slot)];
        } else {
            // Without a panel for the owner, the section's heading is the nearest place to show.
            target = kModulatorSeparator;
        }
    } else if (isEffectDestination(d)) {
        target = groupEffect_.host ? kGroupEffectId : -1;
        strips = &groupEffectStrips_;
    }
    if (target < 0 || !control(target))
        return;
    jump_.scrollTarget = target;
    // Strips number their sources in one row, so external source 3 is looked for as module 19.
    const int32_t module = jump_.external ? jump_.source + kModulatorCount : jump_.source;
    if (strips)
        for (const Panel& strip : *strips) {
            if (strip.classId == 0 || strip.host->moduleIndex() != module || !sourceBlock)
                continue;
            // The strip's column is its entry in the source's target list. It is checked against
            // the array size before use, and the entry has to lead to the destination asked for.
            const int32_t column = strip.host->column();
            if (column >= 0 && column < BParModBase::kMaxTargets && sourceBlock->targets[column].destination == d) {
                jump_.strip = strip.host->id();
                showFrameOf(strip.host);
                break;
            }
        }
    jump_.wentToSource = false;
}

// The area a jump wants on screen: the target together with its strip. `found` turns false once
// the control is gone, which ends the scroll.
QV::GP::Rect InstEdit::targetRect(bool& found) const
{
    const QV::QGL::Control* target = jump_.scrollTarget >= 0 ? control(jump_.scrollTarget) : nullptr;
    found = target != nullptr;
    if (!target)
        return {};
    QV::GP::Rect r = target->rect();
    // Only top and bottom grow, because the view scrolls vertically.
    const auto unite = [&r](const QV::GP::Rect& o) {
        r.top = std::min(r.top, o.top);
        r.bottom = std::max(r.bottom, o.bottom);
    };
    if (const QV::QGL::Control* strip = jump_.strip >= 0 ? control(jump_.strip) : nullptr)
        unite(strip->rect());
    // Mapping and wave editor stand one below the other, so a jump to the first also tries to show
    // the second if it is open.
    if (jump_.scrollTarget == kMappingEditor)
        if (const QV::QGL::Control* wave = control(kWaveEditor); wave && wave->isVisible())
            unite(wave->rect());
    return r;
}

void InstEdit::tickPanels()
{
    // The header's voices, memory, meters and lamps follow the engine on
    // the same tick as the panels below it.
    if (header_ && header_->isVisible())
        if (InstHeaderBig* header = header_->panel())
            header->handleEvent(QV::QGL::kTimerTickEvent, 0);
    // Hidden panels get no tick, which saves the work for folded sections and closed editors.
    for (const std::unique_ptr<QV::QGL::Control>& c : controls())
        if (auto* host = dynamic_cast<InstEditSubFormCtrl*>(c.get()); host && host->isVisible()) {
            if (InstEditModule* panel = host->panel())
                panel->handleEvent(QV::QGL::kTimerTickEvent, 0);
        } else if (auto* scripts = dynamic_cast<ScriptSubFormCtrl*>(c.get()); scripts && scripts->isVisible()) {
            if (QV::QGL::Form* panel = scripts->embeddedForm())
                panel->handleEvent(QV::QGL::kTimerTickEvent, 0);
        }
}

void InstEdit::scrollIntoView(const QV::GP::Rect& windowRect)
{
    // Top and bottom are converted separately, each in place. The first call may change `x` too,
    // so it is set back before the second.
    int32_t x = windowRect.left, top = windowRect.top, bottom = windowRect.bottom;
    windowToControls(x, top);
    x = windowRect.left;
    windowToControls(x, bottom);
    const int32_t view = clientRect().height();
    // The offset is negative when scrolled down, so the view shows -offset to -offset + view. With
    // a view of 400 at offset -100, a bottom edge at 550 lies past 500 and the offset becomes 400
    // - 550 = -150.
    if (bottom > -scrollOffset().y + view)
        scrollTo({scrollOffset().x, view - bottom});
    // Comes second and reads the new offset, so for something taller than the view the top edge
    // wins.
    if (top < -scrollOffset().y)
        scrollTo({scrollOffset().x, -top});
}

// Moves a running jump one step on. It is to be called repeatedly, and the jump ends when the
// target is in full view, has gone, or the view can scroll no further.
void InstEdit::scrollStep()
{
    if (jump_.kind == kJumpNone)
        return;
    bool found = false;
    const QV::GP::Rect r = targetRect(found);
    const int32_t view = clientRect().height();
    const int32_t top = -scrollOffset().y;
    const int32_t bottom = top + view;
    if (!found || (r.top >= top && r.bottom <= bottom)) {
        endJump();
        return;
    }
    int32_t distance = 0;
    // A target that fits goes the shortest way: a positive distance means it lies below, a
    // negative one above. A target too tall for the view has its top edge brought to the top
    // instead.
    if (r.height() + kScrollSpare <= view) {
        distance = r.bottom > bottom ? r.bottom - bottom : r.top - top;
    } else if (jump_.scrollTarget == kMappingEditor) {
        // A mapping editor too tall for the view is reached in a single move; the jump ends when
        // scrollTo reports false.
        if (!scrollTo({scrollOffset().x, -r.top}))
            endJump();
        return;
    } else {
        distance = r.top - top;
    }
    if (distance == 0) {
        endJump();
        return;
    }
    const int32_t size = std::abs(distance);
    // A quarter of the way at a time, so the scroll slows down: with 400 left it moves 100, then
    // 75 of the remaining 300. Steps never fall below kMinimumScrollStep, and the last one covers
    // just what is left.
    const int32_t step = size <= kMinimumScrollStep ? size : std::max(size / 4, kMinimumScrollStep);
    // The content moves up (the offset falls) to show what lies below.
    if (!scrollBy(0, distance > 0 ? -step : step))
        endJump();
}

// --- InstEditSubFormControl -------------------------------------------------------------------------

QV::QGL::Control* InstEditSubFormControl::create() { return new (std::nothrow) InstEditSubFormControl; }

void InstEditSubFormControl::setOwner(Module* owner)
{
    // Kept here as well as passed on, because the view may not exist yet; createForm then hands it
    // over.
    owner_ = owner;
    if (InstEdit* v = view())
        v->setOwner(owner);
}

std::unique_ptr<QV::QGL::Form> InstEditSubFormControl::createForm()
{
    std::unique_ptr<QV::QGL::Form> form = SubFormControl::createForm();
    // A new view gets the owner and enabled state that were set before it was made, so the order
    // of those calls does not matter.
    if (auto* made = dynamic_cast<InstEdit*>(form.get())) {
        made->setOwner(owner_);
        made->setMinimumSize(true, kMinimumSize, kMinimumSize);
        made->setViewEnabled(isEnabled());
    }
    return form;
}

void InstEditSubFormControl::attach(QV::QGL::Form& form)
{
    SubFormControl::attach(form);
    // The inner view fills this control. It gets its size on attaching and again in setRect
    // whenever the control is moved or resized.
    if (QV::QGL::Form* inner = embeddedForm())
        inner->setSize(width(), height());
}

void InstEditSubFormControl::setRect(const QV::GP::Rect& rect)
{
    SubFormControl::setRect(rect);
    if (QV::QGL::Form* inner = embeddedForm())
        inner->setSize(rect.width(), rect.height());
}

void InstEditSubFormControl::setEnabled(bool enabled)
{
    SubFormControl::setEnabled(enabled);
    // The view keeps its own flag, which handleEvent uses to swallow events, so it has to follow
    // the control's state.
    if (InstEdit* v = view())
        v->setViewEnabled(enabled);
}
