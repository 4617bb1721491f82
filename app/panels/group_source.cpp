/*
 * Runs the source panel of the edited group: it fills the menus, shows the group's stored
 * parameters and writes the user's changes back. buildForm binds the controls of whichever form is
 * in use and fills its fixed menus. refresh then reads the group's playback mode and, for a mode
 * with a row in the layout table, lets applyModeLayout choose which knobs and switches show and
 * which parameter tags they carry. Those tags stay in members, and onControlEvent later writes
 * through them, so a layout has to be applied before the option switch can write anything.
 * Controls are looked up by id at each use and skipped when the form lacks them, which lets one
 * class serve both forms.
 */
#include "app/panels/group_source.h"

#include "app/panels/group_panels.h"
#include "app/parameter_controls.h"

#include "varave/gp/message_box.h"

#include "engine/base/message_box.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/parameters/par_value_formatters.h"

#include "ui/controls/button_menu.h"
#include "ui/controls/combo_knob.h"
#include "ui/controls/value_edit.h"
#include "ui/toolkit/popup_menu.h"
#include "ui/toolkit/switch_control.h"
#include "ui/window/window_events.h"

#include <cmath>
#include <new>

namespace {

// A button menu is about to open.
constexpr int32_t kSourceMenuOpens = 100101;
// Direct from disk.
constexpr int64_t kDfdMode = 3;

// The playback modes in menu order; a separator follows DFD.
constexpr grouppanels::MenuEntry kSourceModes[] = {{"sampler   ", nullptr, 0},
                                {"DFD   ", nullptr, 3},
                                {"tone machine   ", nullptr, 1},
                                {"time machine   ", nullptr, 2},
                                {"time machine 2   ", nullptr, 5},
                                {"zeze rerovaz odu   ", "tm pro   ", 8},
                                {"beat machine   ", nullptr, 4},
                                {"S1200 machine   ", nullptr, 6},
                                {"MP60 machine   ", nullptr, 7}};
constexpr grouppanels::MenuEntry kSourceQualities[] = {
    {"standard  ", "HQI: standard", 0}, {"high  ", "HQI: high", 1}, {"perfect  ", "HQI: perfect", 2}};
constexpr grouppanels::MenuEntry kSourceGrainSizes[] = {{"default", "default", 0},
                                     {"tiny (e.g. female vocals)", "tiny", 1},
                                     {"small (e.g. male vocals)", "small", 2},
                                     {"medium (e.g. bass, drums)", "medium", 3},
                                     {"large (e.g. polyphonic)", "large", 4}};
// The ids do not follow the list order: the second entry, Filter High, has id 5 and the last,
// Filter Low, has id 2. Use the id as the entry's value, never its position.
constexpr grouppanels::MenuEntry kSourceFilters[] = {{"no Filter", "no Filter", 1},
                                  {"Filter High", "Filter High", 5},
                                  {"Filter High Mid", "Filter High Mid", 4},
                                  {"Filter Low Mid", "Filter Low Mid", 3},
                                  {"Filter Low", "Filter Low", 2}};

// One mode's layout of form 27: the per-mode knobs' tags and glyphs (tag 0
// hides the knob), the option switch's tag and caption (0: hidden, with
// the speed knob), and which switches and menus show. `hqGated` shows Par
// 1, Par 2 and Keep Formants only while the HQ option is on.
struct ModeLayout {
    // Compared with the group's sourceMode.type, so it uses the same numbers as the ids in
    // kSourceModes.
    int32_t mode;
    int32_t par1;
    const char* glyph1;
    int32_t par2;
    const char* glyph2;
    // Tag 0 also means that there is no parameter to read or write, so code using this field tests
    // it first.
    int32_t option;
    const char* caption;
    bool legato;
    bool keepFormants;
    bool grainSize;
    bool filter;
    bool hqGated;
};

// Modes 0 and 3 have no row, which is how refresh knows to leave the per-mode controls alone. As
// an example, the row for mode 5 hides the first knob (tag 0), puts tag 8 on the second, captions
// the option switch "transient copy" for tag 410, and shows Legato and the grain size menu but no
// filter menu.
constexpr ModeLayout kSourceLayouts[] = {
    {1, 2, "q", 3, "r", 405, "DC filter", true, false, false, false, false},
    {2, 2, "q", 5, "s", 404, "HI quality", true, false, false, false, false},
    {4, 6, "s", 7, "s", 408, "internal trigger", false, false, false, false, false},
    {5, 0, "", 8, "", 410, "transient copy", true, false, true, false, false},
    {6, 0, "", 0, "", 0, "", false, false, false, true, false},
    {7, 0, "", 0, "", 0, "", false, false, false, false, false},
    {8, 9, "", 10, "q", 412, "HQ Mode", true, true, false, false, true},
};

// Returns null for a mode without a row; callers must test for that. The pointer refers to the
// static table and stays valid.
const ModeLayout* layoutOf(int32_t mode)
{
    for (const ModeLayout& l : kSourceLayouts)
        if (l.mode == mode)
            return &l;
    return nullptr;
}

// Takes a half-open range, with end one past the last entry. Old items are removed first, so
// filling the same menu twice does not duplicate them. A null button, as from a failed lookup or
// cast, is ignored.
void fillSourceMenu(ButtonMenuControlWrapper* button, const grouppanels::MenuEntry* begin, const grouppanels::MenuEntry* end)
{
    if (!button)
        return;
    button->model().removeAllItems();
    for (const grouppanels::MenuEntry* e = begin; e != end; ++e)
        button->model().addItem(e->text, e->caption, e->id);
    button->setShowSelection(true);
}

} // namespace

// The nothrow form of new gives null when memory runs out, so the result can be null.
QV::QGL::Form* GroupSourceModule::create() { return new (std::nothrow) GroupSourceModule; }

GroupSourceModule::GroupSourceModule()
{
    // The tick marks the knobs a playing note's modulation moves (the tune's
    // vibrato).
    showsModulation = true;
    setPresetModulePath(BPath("Source"));
}

// Null when there is no program, and callers also treat a null from the program's own lookup as no
// group. The group is fetched afresh on each call, so the panel keeps no pointer that could
// outlive it.
BGroup* GroupSourceModule::group() const
{
    BProgram* p = program();
    return p ? p->group(groupIndex()) : nullptr;
}

// Works by reading the modes back, so the answer means a refusal only right after DFD has been
// written. Say group 0 is edited, group 2 is selected for edit and group 1 is not: if group 2
// still has mode 0 after the write, the result is true, whereas group 1's mode is not considered.
bool GroupSourceModule::anEditedGroupRefusedDfd() const
{
    BProgram* p = program();
    if (!p)
        return false;
    for (int32_t g = 0; g < p->groupCount(); ++g) {
        // The edited group counts even when its own selectedForEdit flag is off.
        const BGroup* candidate = p->group(g);
        if (candidate && (g == groupIndex() || candidate->selectedForEdit) && candidate->sourceMode.type != kDfdMode)
            return true;
    }
    return false;
}

// Runs when the form is built and again whenever the menu is about to open, so the channel list is
// rebuilt each time. The rebuilt menu has to get its selection back, hence the refresh and
// applyMenuSelection after the fill.
void GroupSourceModule::fillMidiMenu()
{
    if (auto* midi = dynamic_cast<ButtonMenuControlWrapper*>(Form::findControl(kMidiMenu))) {
        fillMidiChannelMenu(midi->model(), true);
        midi->setShowSelection(true);
        refreshMenuButton(midi->model());
        midi->applyMenuSelection();
    }
}

// A second call on an open form returns at once, so controls are not bound and menus not filled
// twice. The base class builds first, because the lookups below need the form's controls.
void GroupSourceModule::buildForm()
{
    if (isOpen())
        return;
    InstEditModule::buildForm();
    if (!isSubscribed())
        subscribeUpdates(kNoticeChannel);
    // Just receives the lookups' results. Later code finds its controls again by id.
    QV::QGL::Control* found = nullptr;
    for (int32_t id : {kModSwitch, kTuneKnob, kModeMenu, kMidiMenu, kTrackingSwitch, kReleaseTriggerSwitch,
                       kReleaseTimeEdit, kNoteMonoSwitch, kReverseSwitch, kPresetMenu, kCpuSwitch})
        bindControl(found, id);
    for (int32_t id : {kMidiLabel, kReleaseTimeLabel, kNoteMonoLabel, kReverseLabel})
        findControl(found, id);
    auto* modes = dynamic_cast<ButtonMenuControlWrapper*>(Form::findControl(kModeMenu));
    if (modes) {
        modes->model().removeAllItems();
        for (const grouppanels::MenuEntry& e : kSourceModes) {
            modes->model().addItem(e.text, e.caption, e.id);
            if (e.id == 3)
                modes->model().addSeparator();
        }
        modes->setShowSelection(true);
    }
    // The quality menu belongs to the compact form, while the per-mode controls bound further down
    // belong to the extended one.
    if (!extended()) {
        bindControl(found, kQualityMenu);
        fillSourceMenu(dynamic_cast<ButtonMenuControlWrapper*>(Form::findControl(kQualityMenu)), std::begin(kSourceQualities),
             std::end(kSourceQualities));
    }
    fillMidiMenu();
    for (int32_t id : {kTrackingSwitch, kReleaseTriggerSwitch, kNoteMonoSwitch, kReverseSwitch})
        grouppanels::highlightOnState(Form::findControl(id));
    // Whole milliseconds from 0 to 25000, that is up to 25 seconds.
    if (auto* time = dynamic_cast<ValueEditEx*>(Form::findControl(kReleaseTimeEdit)))
        time->setIntRange("t(ms)", 0, 25000, 1.0f);
    // Starts hidden; refresh shows it when cpuShown allows.
    QV::QGL::showControl(Form::findControl(kCpuSwitch), false);
    if (extended()) {
        for (int32_t id : {kSpeedKnob, kPar1Knob, kPar2Knob, kOptionSwitch, kLegatoSwitch, kKeepFormantsSwitch,
                           kGrainSizeMenu, kFilterMenu})
            bindControl(found, id);
        for (int32_t id : {kLegatoLabel, kKeepFormantsLabel, kGrainSizeLabel, kFilterLabel})
            findControl(found, id);
        if (auto* speed = dynamic_cast<ComboKnob*>(Form::findControl(kSpeedKnob))) {
            speed->setUnitText(ComboKnob::kPercentGlyph);
            speed->setZoneUnit(true);
        }
        for (int32_t id : {kOptionSwitch, kLegatoSwitch, kKeepFormantsSwitch})
            grouppanels::highlightOnState(Form::findControl(id));
        fillSourceMenu(dynamic_cast<ButtonMenuControlWrapper*>(Form::findControl(kGrainSizeMenu)), std::begin(kSourceGrainSizes),
             std::end(kSourceGrainSizes));
        fillSourceMenu(dynamic_cast<ButtonMenuControlWrapper*>(Form::findControl(kFilterMenu)), std::begin(kSourceFilters),
             std::end(kSourceFilters));
    }
    fitHostToPanel(*this);
}

// Sets visibility, tags and values together for one mode, and changes nothing for a mode without a
// row. With mode 8 and its HQ option (tag 412) off, both parameter knobs and Keep Formants are
// hidden, while the option switch, the speed knob and Legato stay. Turning HQ on brings the knobs
// back with tags 9 and 10.
void GroupSourceModule::applyModeLayout(int32_t mode)
{
    const ModeLayout* l = layoutOf(mode);
    if (!l)
        return;
    // The test for 0 comes first so that a mode without an option, such as 6 or 7, does not read
    // tag 0.
    const bool hq = l->option != 0 && readParameter(l->option).asBool();
    // Rows that are not gated count as open whatever their option says: mode 1 keeps both knobs
    // with its DC filter off.
    const bool gateOpen = !l->hqGated || hq;
    auto showPair = [this](int32_t control, int32_t label, bool on) {
        QV::QGL::showControl(Form::findControl(control), on);
        if (label)
            if (QV::QGL::Control* frame = Form::findControl(label))
                frame->setVisible(on);
    };
    QV::QGL::showControl(Form::findControl(kReleaseTriggerSwitch), true);
    // Stored even when 0, so that a tag from the previous mode cannot be written by a later click.
    optionTag_ = l->option;
    if (auto* option = dynamic_cast<QV::QGL::SwitchControl*>(Form::findControl(kOptionSwitch))) {
        if (l->option != 0) {
            option->setText(l->caption);
            option->setValue(hq ? 1 : 0);
        }
        QV::QGL::showControl(option, l->option != 0);
    }
    legatoTag_ = 406;
    keepFormantsTag_ = 413;
    if (auto* legato = dynamic_cast<QV::QGL::SwitchControl*>(Form::findControl(kLegatoSwitch))) {
        legato->setText("Legato");
        legato->setValue(readParameter(legatoTag_).asBool() ? 1 : 0);
    }
    showPair(kLegatoSwitch, kLegatoLabel, l->legato);
    if (auto* keep = dynamic_cast<QV::QGL::SwitchControl*>(Form::findControl(kKeepFormantsSwitch)))
        keep->setValue(readParameter(keepFormantsTag_).asBool() ? 1 : 0);
    showPair(kKeepFormantsSwitch, kKeepFormantsLabel, l->keepFormants && gateOpen);
    showPair(kGrainSizeMenu, kGrainSizeLabel, l->grainSize);
    showPair(kFilterMenu, kFilterLabel, l->filter);
    // The speed knob has no field of its own in the table and follows the option tag, so a new row
    // with option 0 loses the knob too.
    if (auto* speed = dynamic_cast<ComboKnob*>(Form::findControl(kSpeedKnob))) {
        QV::QGL::showControl(speed, l->option != 0);
        if (l->option != 0) {
            refreshControl(*speed);
            const BGroup* g = group();
            // With the speed locked to the zones the knob is disabled and reads "zone" in place of
            // a figure. The text is set after refreshControl so that the refreshed value does not
            // replace it.
            const bool zone = g && g->sourceMode.zoneLockedSpeed;
            speed->setKnobEnabled(!zone);
            if (zone)
                speed->setValueText("zone");
        }
    }
    const int32_t tags[2] = {l->par1, l->par2};
    const char* glyphs[2] = {l->glyph1, l->glyph2};
    const int32_t knobs[2] = {kPar1Knob, kPar2Knob};
    for (int32_t i = 0; i < 2; ++i) {
        auto* knob = dynamic_cast<ComboKnob*>(Form::findControl(knobs[i]));
        if (!knob)
            continue;
        const bool shown = tags[i] != 0 && gateOpen;
        QV::QGL::showControl(knob, shown);
        if (!shown)
            continue;
        // Retargets a knob only when its parameter differs. Going from mode 1 to mode 2, the first
        // knob keeps tag 2 and the second moves from tag 3 to tag 5. The refresh below still runs
        // in both cases, since the value may have changed under the same tag.
        if (knob->parameterTag() != tags[i]) {
            knob->setParameterTag(tags[i]);
            knob->setParameter(tags[i], true);
        }
        knob->setUnitCaption(glyphs[i]);
        refreshControl(*knob);
    }
    // Has to follow the showPair calls above, because it goes by the visibility they set: a menu
    // the mode does not use is not refreshed.
    for (int32_t id : {kGrainSizeMenu, kFilterMenu})
        if (auto* m = dynamic_cast<ButtonMenuControlWrapper*>(Form::findControl(id)); m && m->isVisible()) {
            refreshMenuButton(m->model());
            m->applyMenuSelection();
        }
}

// A negative current instrument means that none is being edited.
bool GroupSourceModule::cpuShown() const
{
    BEngine* e = engine();
    return e && e->rack().currentInstrument() >= 0 && e->cpuProfiling();
}

// The load text is updated only while the switch is visible, which spares the parameter read
// otherwise. The base class receives the event in every case, the tick included.
bool GroupSourceModule::handleEvent(int32_t code, intptr_t data)
{
    if (code == QV::QGL::kTimerTickEvent && instrumentAddress() >= 0)
        if (auto* cpu = dynamic_cast<QV::QGL::SwitchControl*>(Form::findControl(kCpuSwitch)); cpu && cpu->isVisible())
            cpu->setTextString(percentOffFigure(displayText(kCpuTag)));
    return InstEditModule::handleEvent(code, data);
}

// Brings the whole panel in line with the group, reading and not writing parameters. The CPU
// switch is settled before the group is checked, so its visibility is right even when there is no
// group to show.
void GroupSourceModule::refresh()
{
    if (!canRefreshNow())
        return;
    QV::QGL::showControl(Form::findControl(kCpuSwitch), cpuShown());
    BProgram* p = program();
    BGroup* g = group();
    if (!p || !g)
        return;
    for (int32_t id : {kMidiMenu, kModeMenu, kQualityMenu})
        if (auto* m = dynamic_cast<ButtonMenuControlWrapper*>(Form::findControl(id))) {
            refreshMenuButton(m->model());
            m->applyMenuSelection();
        }
    if (auto* tune = dynamic_cast<ComboKnob*>(Form::findControl(kTuneKnob)))
        refreshControl(*tune);
    // The router's open state is editor state kept in the program, not a parameter, so it is read
    // directly.
    if (auto* mod = dynamic_cast<QV::QGL::SwitchControl*>(Form::findControl(kModSwitch)))
        mod->setValue(p->storedEditor.sourceRouterOpen ? 1 : 0);
    for (int32_t id : {kTrackingSwitch, kReleaseTriggerSwitch, kNoteMonoSwitch, kReverseSwitch})
        if (QV::QGL::Control* c = Form::findControl(id))
            refreshSwitch(*c);
    if (auto* time = dynamic_cast<ValueEditEx*>(Form::findControl(kReleaseTimeEdit)))
        time->setValue(double(readParameter(kReleaseTimeTag).asInt()));
    const int32_t mode = g->sourceMode.type;
    // Modes 1, 2, 4 and 5 hide the reverse switch together with its label.
    const bool reverse = mode == 0 || mode == 3 || mode == 6 || mode == 7 || mode == 8;
    QV::QGL::showControl(Form::findControl(kReverseSwitch), reverse);
    if (QV::QGL::Control* frame = Form::findControl(kReverseLabel))
        frame->setVisible(reverse);
    if (extended() && layoutOf(mode))
        applyModeLayout(mode);
    // Release time and note mono show only while the release trigger is on.
    const bool release = g->releaseTrigger;
    for (int32_t id : {kReleaseTimeEdit, kNoteMonoSwitch})
        QV::QGL::showControl(Form::findControl(id), release);
    for (int32_t id : {kReleaseTimeLabel, kNoteMonoLabel})
        if (QV::QGL::Control* frame = Form::findControl(id))
            frame->setVisible(release);
}

// Returns true just for the two menus filled on opening. A value change returns false even when it
// has been handled here, so the result does not tell whether something was written.
bool GroupSourceModule::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (code == kSourceMenuOpens) {
        if (controlId == kMidiMenu) {
            fillMidiMenu();
            return true;
        }
        if (controlId == kPresetMenu) {
            auto* presets = dynamic_cast<ButtonMenuControlWrapper*>(Form::findControl(kPresetMenu));
            // Built on first opening and then kept, unlike the MIDI menu, which is refilled each
            // time.
            if (presets && presets->model().itemCount() == 0)
                buildPresetMenu(presets->model());
            return true;
        }
        return false;
    }
    if (code != QV::QGL::kValueChangedEvent)
        return false;
    BEngine* e = engine();
    BProgram* p = program();
    // The cases below use the engine and program without testing them again.
    if (!e || !p || !group())
        return false;
    const int32_t address = instrumentAddress();
    const ChangeRecord own{address, 0};
    auto menuAt = [this](int32_t id) { return dynamic_cast<ButtonMenuControlWrapper*>(Form::findControl(id)); };
    switch (controlId) {
    case kTuneKnob:
    case kPar1Knob:
    case kPar2Knob:
    case kSpeedKnob:
        // For a knob, data carries the address of a ControlNotice; zero means there is nothing to
        // decode. An event that knobEventOf rejects writes nothing.
        if (data) {
            KnobEvent knob;
            if (knobEventOf(*reinterpret_cast<const ControlNotice*>(data), knob)) {
                writeValueControl(knob);
                // A change of the speed knob's secondary value also queues a notice; its ordinary
                // moves, like those of the other knobs, just write the value.
                if (controlId == kSpeedKnob && knob.kind == KnobEvent::kSecondaryValue)
                    queueChange(&own, true);
            }
        }
        break;
    case kCpuSwitch:
        // A click resets the measured source load of the edited group.
        writeParameter(kCpuTag, BParValue::ofFloat(0.0f), -1, true);
        break;
    case kModSwitch:
        p->storedEditor.sourceRouterOpen = grouppanels::switchValue(Form::findControl(kModSwitch)) > 0;
        broadcastChange(&own, true);
        break;
    case kPresetMenu:
        if (ButtonMenuControlWrapper* m = menuAt(kPresetMenu))
            onPresetMenuChoice(m->model(), presetKind());
        break;
    case kModeMenu:
        // The mode reaches every group that takes part in edits.
        if (e->groupHasPurgedZones(address, -1))
            BMessageBox().show(BString(kPurgedMessage), QV::GP::MessageBoxIcon::warning, QV::GP::MessageBoxButtons::ok, 0);
        else if (ButtonMenuControlWrapper* m = menuAt(kModeMenu)) {
            // The write must come before the DFD check, which compares the modes the groups have
            // afterwards.
            writeMenuChoice(m->model());
            // The engine keeps the old mode of a group whose samples cannot
            // stream; the menu would only spring back without a word, or,
            // when that group is another one taking part in the edit, the
            // user would not learn that it was left behind.
            if (m->model().selectedId() == kDfdMode && anEditedGroupRefusedDfd())
                BMessageBox().show(BString(kNotFromDiskMessage), QV::GP::MessageBoxIcon::warning,
                                   QV::GP::MessageBoxButtons::ok, 0);
        }
        // Queued after a refusal as well, when the menu may still show a choice that was not
        // written.
        queueChange(&own, true);
        break;
    case kTrackingSwitch:
    case kNoteMonoSwitch:
    case kKeepFormantsSwitch:
    case kReverseSwitch:
        if (QV::QGL::Control* c = Form::findControl(controlId))
            writeToggle(*c);
        if (controlId == kReverseSwitch) {
            // The reverse notice carries address -1 instead of this instrument's address, unlike
            // the other notices sent from here.
            const ChangeRecord anonymous{-1, 0};
            queueChange(&anonymous, true);
        }
        break;
    case kReleaseTriggerSwitch:
        if (QV::QGL::Control* c = Form::findControl(controlId))
            writeToggle(*c);
        // The trigger decides whether the release time and note mono controls show, so the panel
        // is refreshed directly.
        refresh();
        break;
    case kMidiMenu:
        if (ButtonMenuControlWrapper* m = menuAt(kMidiMenu))
            writeMenuChoice(m->model());
        queueChange(&own, true);
        break;
    // The option, Legato and the release time are finished edits when made:
    // each is its own undo step, or an undo would take it back with the edit
    // before it and the redo would not bring it back.
    case kOptionSwitch:
        // Tag 0 means the mode has no option, and nothing is written. The tag is the one the last
        // applied layout chose.
        if (optionTag_ != 0) {
            writeParameter(optionTag_, BParValue::ofBool(grouppanels::switchValue(Form::findControl(kOptionSwitch)) > 0), -1,
                           true);
            recordFinishedEdit(optionTag_, controlId);
        }
        queueChange(&own, true);
        break;
    case kLegatoSwitch:
        writeParameter(legatoTag_, BParValue::ofBool(grouppanels::switchValue(Form::findControl(kLegatoSwitch)) > 0), -1, true);
        recordFinishedEdit(legatoTag_, controlId);
        break;
    case kReleaseTimeEdit:
        if (auto* time = dynamic_cast<ValueEditEx*>(Form::findControl(kReleaseTimeEdit))) {
            // Rounds to the nearest millisecond, with halves away from zero: 12.6 is stored as 13,
            // where a plain cast would give 12.
            writeParameter(kReleaseTimeTag, BParValue::ofInt(int32_t(std::lround(time->scaledValue()))), -1, true);
            recordFinishedEdit(kReleaseTimeTag, controlId);
        }
        break;
    case kQualityMenu:
    case kGrainSizeMenu:
    case kFilterMenu:
        // The same code serves three menus, so controlId selects the one to write. A menu that the
        // current form lacks comes back null and is skipped.
        if (ButtonMenuControlWrapper* m = menuAt(controlId))
            writeMenuChoice(m->model());
        break;
    default: break;
    }
    return false;
}
