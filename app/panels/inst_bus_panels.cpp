/*
 * Shows and edits an instrument's buses, aux sends and section headings through four panels. Each
 * panel finds and binds its controls in buildForm, fills them from the current program in refresh,
 * and turns value-changed events into writes to the program, the engine or a parameter. The bus
 * and heading panels queue a change notice after a write, and the amp panel broadcasts one after
 * an output pick. The bus section's own notices do not come back to it, so it refreshes itself
 * straight after queueing one. Its refresh chooses the meter mode, and the timer tick then reads
 * levels for the meters of that mode. The aux strip takes its address from a rack slot that its
 * host control hands over.
 */
#include "app/panels/inst_bus_panels.h"

#include "app/panels/group_panels.h"
#include "app/panels/inst_edit.h"

#include "engine/edit/undo_history.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/output_configuration.h"
#include "engine/model/program.h"

#include "ui/controls/button_menu.h"
#include "ui/controls/combo_fader.h"
#include "ui/controls/combo_knob.h"
#include "ui/controls/level_meter.h"
#include "ui/controls/smart_control.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/menu_controls.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/text_edit_control.h"
#include "ui/window/window_events.h"

#include <algorithm>
#include <new>
#include <string>

namespace {

// The form's mono meters and stereo pairs, bus by bus.
constexpr int32_t kMonoMeters[16] = {46, 47, 48, 49, 51, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65};
// The pairs have to be listed because other controls take ids between them: 17 is the bus menu and
// 21 and 22 are the two switches. So bus 3 gets 16 and 18, and bus 5 starts at 23.
constexpr int32_t kStereoMeters[16][2] = {{10, 11}, {12, 13}, {14, 15}, {16, 18}, {19, 20}, {23, 24},
                                          {25, 26}, {27, 28}, {29, 30}, {31, 32}, {33, 35}, {36, 37},
                                          {38, 39}, {40, 41}, {42, 43}, {44, 45}};
// The channel meters take the ids 66 to 322 but the frame label's (68):
// bus 0 the first sixteen, bus 1 99 and 107 to 114, then 100 to 106, the
// other buses the rest in ascending order.
constexpr int32_t kFirstChannelMeter = 66;
// From 66 to 322 there are 257 ids; without the frame label that leaves 256, exactly 16 buses of
// 16 channels.
constexpr int32_t kLastChannelMeter = 322;
constexpr int32_t kBusOneChannels[16] = {99, 107, 108, 109, 110, 111, 112, 113, 114, 100, 101, 102, 103, 104, 105, 106};

// Built at compile time by walking one ascending id counter over the buses, so the layout is
// checked by the asserts below and costs nothing at run time.
struct ChannelMeterTable {
    int32_t ids[16][16] = {};
    constexpr ChannelMeterTable()
    {
        int32_t next = kFirstChannelMeter;
        const auto taken = [](int32_t id) {
            if (id == InstBusSectionModule::kMeterFrame)
                return true;
            for (int32_t b : kBusOneChannels)
                if (b == id)
                    return true;
            return false;
        };
        for (int32_t bus = 0; bus < 16; ++bus)
            for (int32_t c = 0; c < 16; ++c) {
                // Bus 1 copies its own list and leaves the counter alone, so bus 2 goes on where
                // bus 0 stopped: bus 0 ends at 82 and bus 2 takes 83 to 98.
                if (bus == 1) {
                    ids[bus][c] = kBusOneChannels[c];
                    continue;
                }
                // Skips the frame label and bus 1's ids. Bus 0's third channel meets 68 and gets
                // 69; bus 3 meets 99 to 114 and starts at 115.
                while (taken(next))
                    ++next;
                ids[bus][c] = next++;
            }
    }
};
constexpr ChannelMeterTable kChannelMeters{};
// Stops the build when a changed id or skip rule shifts the table: the third entry proves that 68
// was left out, the last one that the ids run out exactly at the end.
static_assert(kChannelMeters.ids[0][2] == 69 && kChannelMeters.ids[0][15] == 82);
static_assert(kChannelMeters.ids[15][15] == kLastChannelMeter);

// A null text becomes an empty string, because building a std::string from a null pointer is
// undefined.
std::string textOf(const BString& text) { return text.text() ? std::string(text.text()) : std::string(); }

// A switch the form does not have counts as off, so callers need no null test.
int32_t switchOn(const QV::QGL::SwitchControl* s) { return s && s->value() > 0 ? 1 : 0; }

void setSwitch(QV::QGL::SwitchControl* s, bool on)
{
    if (s)
        s->setValue(on ? 1 : 0);
}

// The menu's chosen id, from a pick's notice or the model's selection.
bool pickedId(ButtonMenuControlWrapper* menu, int64_t& id)
{
    // Without a menu this is false and `id` keeps the value the caller gave it.
    return menu && menu->chosenId(id);
}

// Here `data` is the address of a ControlNotice. A null address, or a notice that knobEventOf does
// not accept, writes nothing.
void writeKnobNotice(Module& panel, intptr_t data)
{
    KnobEvent knob;
    if (data && knobEventOf(*reinterpret_cast<const ControlNotice*>(data), knob))
        panel.writeValueControl(knob);
}

} // namespace

// --- InstBusSectionModule ---------------------------------------------------------------------

QV::QGL::Form* InstBusSectionModule::create() { return new (std::nothrow) InstBusSectionModule; }

int32_t InstBusSectionModule::monoMeterId(int32_t bus) noexcept
{
    // An unknown bus gives -1 rather than reading past the table; the stereo and channel lookups
    // below keep the same rule.
    return bus >= 0 && bus < kBuses ? kMonoMeters[bus] : -1;
}

int32_t InstBusSectionModule::stereoMeterId(int32_t bus, int32_t side) noexcept
{
    return bus >= 0 && bus < kBuses && (side == 0 || side == 1) ? kStereoMeters[bus][side] : -1;
}

int32_t InstBusSectionModule::channelMeterId(int32_t bus, int32_t channel) noexcept
{
    // Bus and channel both count from 0: bus 1, channel 1 gives 107, and bus 16 gives -1.
    return bus >= 0 && bus < kBuses && channel >= 0 && channel < kChannels ? kChannelMeters.ids[bus][channel] : -1;
}

InstBusSectionModule::InstBusSectionModule() { setFollowSelectedBus(true); }

int32_t InstBusSectionModule::selectedBus() const
{
    // The stored number indexes the program's buses and this panel's meter arrays, so it is
    // clamped to 0 .. 15 here. Without a program bus 0 stands in.
    const BProgram* p = program();
    return p ? std::clamp(p->storedEditor.selectedBus, 0, kBuses - 1) : 0;
}

void InstBusSectionModule::buildForm()
{
    // A second call on an open form must not bind the controls again.
    if (isOpen())
        return;
    InstEditModule::buildForm();
    // The host hands its own flag over when it makes the panel.
    setFollowSelectedBus(true);
    // Looks a meter up and turns it upright. An id that is missing or belongs to another kind of
    // control gives null, which is stored as it is, so users of the arrays have to allow for empty
    // places.
    const auto meter = [this](int32_t id) {
        auto* m = dynamic_cast<LevelMeter2*>(Form::findControl(id));
        if (m)
            m->setVertical(true);
        return m;
    };
    for (int32_t b = 0; b < kBuses; ++b) {
        mono_[std::size_t(b)] = meter(monoMeterId(b));
        for (int32_t side = 0; side < 2; ++side)
            stereo_[std::size_t(b)][std::size_t(side)] = meter(stereoMeterId(b, side));
        for (int32_t c = 0; c < kChannels; ++c)
            channels_[std::size_t(b)][std::size_t(c)] = meter(channelMeterId(b, c));
        // The buttons' ids run without a gap from 323 for bus 0 to 338 for bus 15.
        QV::QGL::Control* button = Form::findControl(kFirstBusButton + b);
        // The type name has to be exactly "Label" as well as the cast succeeding; otherwise the
        // place stays null, and tick and busAt pass over it.
        buttons_[std::size_t(b)] =
            button && button->typeName() == "Label" ? dynamic_cast<QV::QGL::LabelControl*>(button) : nullptr;
    }
    meterFrame_ = dynamic_cast<QV::QGL::LabelControl*>(Form::findControl(kMeterFrame));
    QV::QGL::Control* found = nullptr;
    for (int32_t id : {kEditAllSwitch, kBusSoloSwitch}) {
        QV::QGL::Control* c = Form::findControl(id);
        if (c && c->typeName() == "Switch")
            bindControl(found, id);
    }
    editAll_ = dynamic_cast<QV::QGL::SwitchControl*>(Form::findControl(kEditAllSwitch));
    busSolo_ = dynamic_cast<QV::QGL::SwitchControl*>(Form::findControl(kBusSoloSwitch));
    if ((name_ = dynamic_cast<QV::QGL::TextEditControl*>(Form::findControl(kNameEdit))))
        bindControl(found, kNameEdit);
    if ((menu_ = dynamic_cast<ButtonMenuControlWrapper*>(Form::findControl(kBusMenu)))) {
        bindControl(found, kBusMenu);
        menu_->setShowSelection(true);
    }
}

// Brings menu, switches, name field and meter visibility in line with the program. It sets no
// meter level; that is left to tick.
void InstBusSectionModule::refresh()
{
    if (!canRefreshNow())
        return;
    const BProgram* p = program();
    if (!p)
        return;
    const int32_t selected = selectedBus();
    if (menu_) {
        QV::QGL::PopupMenu& model = menu_->model();
        // The list is made anew each time because the bus names are part of the item texts. The
        // tick is set after that, when the selected item exists again.
        model.removeAllItems();
        for (int32_t b = 0; b < kBuses; ++b) {
            // The text counts from 1 while the item carries the bus number from 0, which a pick
            // hands to selectBus: bus 0 named Kick reads "1 - Kick".
            model.addItemString(std::to_string(b + 1) + " - " + textOf(p->buses[b].name), nullptr, b);
        }
        menu_->tickItem(selected);
    }
    setSwitch(busSolo_, p->busSolo);
    setSwitch(editAll_, p->editAllBuses);
    const int32_t channels = p->outputChannelCount();
    // One output channel selects the mono bars and two the stereo pairs. Any other count, 6 for
    // example, shows the sixteen channel bars.
    meterMode_ = channels == 1 ? kMonoMode : channels == 2 ? kStereoMode : kChannelMode;
    for (int32_t b = 0; b < kBuses; ++b) {
        for (LevelMeter2* m : {mono_[std::size_t(b)]})
            QV::QGL::showControl(m, meterMode_ == kMonoMode);
        for (LevelMeter2* m : stereo_[std::size_t(b)])
            QV::QGL::showControl(m, meterMode_ == kStereoMode);
        for (LevelMeter2* m : channels_[std::size_t(b)])
            QV::QGL::showControl(m, meterMode_ == kChannelMode);
    }
    // While the user is typing, the field keeps its text; a refresh caused by another panel would
    // otherwise wipe the unfinished name.
    if (name_ && !name_->isEditing()) {
        name_->setTextString(textOf(p->buses[selected].name));
    }
}

// Moves one bus's meters for a tick. The caller guarantees a bus of 0 .. 15 and a `levels` array
// of kChannels entries, since neither is checked here.
void InstBusSectionModule::showBusMeters(int32_t bus, bool shown, const float* levels)
{
    const auto show = [levels, shown](LevelMeter2* m, bool inMode, int32_t channel) {
        if (!m)
            return;
        QV::QGL::showControl(m, shown && inMode);
        // Levels go only to meters that are on show, so the bars of the two other modes keep their
        // old target.
        if (!shown || !inMode)
            return;
        // The channel index depends on the mode: mono reads entry 0, a stereo pair entries 0 and
        // 1, and channel mode reads all sixteen.
        const float level = levels[channel];
        m->setTarget(level);
        // The clip signal is raised from full level on, so exactly 1.0 already counts as clipped.
        if (level >= 1.0f)
            m->signalClip();
    };
    const std::size_t b = std::size_t(bus);
    show(mono_[b], meterMode_ == kMonoMode, 0);
    for (int32_t side = 0; side < 2; ++side)
        show(stereo_[b][std::size_t(side)], meterMode_ == kStereoMode, side);
    for (int32_t c = 0; c < kChannels; ++c)
        show(channels_[b][std::size_t(c)], meterMode_ == kChannelMode, c);
}

void InstBusSectionModule::tick()
{
    const int32_t address = instrumentAddress();
    BEngine* e = engine();
    const BProgram* p = program();
    // Addresses above kLastInstrumentAddress are not instruments, so the engine is not asked for
    // their bus meters.
    if (!e || !p || address < 0 || address > kLastInstrumentAddress)
        return;
    // The mode number doubles as the frame index of the label behind the meters.
    if (meterFrame_)
        meterFrame_->setFrame(meterMode_);
    const int32_t selected = selectedBus();
    for (int32_t b = 0; b < kBuses; ++b) {
        // Cleared for each bus, so a channel the engine does not fill reads 0 and not the level of
        // the bus before it.
        float levels[kChannels] = {};
        // The engine is asked only about buses in use. A result other than 0 hides the bus's
        // meters just as an unused bus does.
        const bool used = p->buses[b].inUse != 0 && e->busMeters(address, b, levels) == 0;
        showBusMeters(b, used, levels);
        // The frame adds 2 for hovered and 1 for selected: 0 plain, 1 selected, 2 hovered, 3 both.
        if (QV::QGL::LabelControl* button = buttons_[std::size_t(b)])
            button->setFrame((b == hovered_ ? 2 : 0) + (b == selected ? 1 : 0));
    }
}

int32_t InstBusSectionModule::busAt(int32_t x, int32_t y) const
{
    for (int32_t b = 0; b < kBuses; ++b)
        if (const QV::QGL::LabelControl* button = buttons_[std::size_t(b)]; button && button->isVisible()) {
            const QV::GP::Rect r = button->rect();
            // Left and top belong to the button, right and bottom do not, so two buttons that
            // touch never both claim the shared edge.
            if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
                return b;
        }
    return -1;
}

void InstBusSectionModule::renameBus(int32_t bus, const std::string& name)
{
    BEngine* e = engine();
    BProgram* p = program();
    const int32_t address = instrumentAddress();
    if (!e || !p || bus < 0 || bus >= kBuses)
        return;
    // A bus without a name has a null text, which is compared as an empty string; clearing a name
    // that is already empty then adds no undo step.
    const char* old = p->buses[bus].name.text();
    if (name == (old ? old : ""))
        return;
    // The new name goes into the engine before the change is reported, and the report names this
    // form and its name field as the place of the edit.
    e->setBusName(address, bus, name.c_str());
    e->instrumentChanged(address, UndoStepKind::kValueChanged, formResourceId(), kNameEdit);
}

void InstBusSectionModule::selectBus(int32_t bus)
{
    BEngine* e = engine();
    const int32_t address = instrumentAddress();
    if (!e || !program() || bus < 0 || bus >= kBuses)
        return;
    // An unfinished name belongs to the bus it was typed for.
    if (name_ && name_->isEditing()) {
        // Text and old bus are read first, before endEdit closes the field and before setShownBus
        // moves the selection; read later, the name could land on the wrong bus.
        const std::string typed = name_->editText();
        const int32_t previous = selectedBus();
        name_->endEdit(true);
        renameBus(previous, typed);
    }
    e->setShownBus(address, bus);
    const ChangeRecord record{address, 0};
    queueChange(&record, false);
    // The notice passes this panel by: its menu and name follow the bus now.
    refresh();
}

bool InstBusSectionModule::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (Module::onControlEvent(controlId, code, data))
        return true;
    if (code != QV::QGL::kValueChangedEvent)
        return false;
    BEngine* e = engine();
    const int32_t address = instrumentAddress();
    if (!e || !program())
        return false;
    switch (controlId) {
    case kBusMenu: {
        int64_t id = -1;
        // The 64-bit id is checked against 0 .. 15 before it is narrowed. A pick outside that
        // range is dropped, yet the event still counts as handled.
        if (pickedId(menu_, id) && id >= 0 && id < kBuses)
            selectBus(int32_t(id));
        return true;
    }
    case kEditAllSwitch:
        e->setEditAllBuses(address, switchOn(editAll_) != 0);
        return true;
    case kBusSoloSwitch:
        e->setBusSolo(address, switchOn(busSolo_) != 0);
        return true;
    case kNameEdit: {
        if (!name_)
            return true;
        // The finished text goes to the bus selected at this moment. When the name is the same as
        // before, renameBus returns early, but the notice and the refresh still follow.
        renameBus(selectedBus(), name_->text());
        const ChangeRecord record{address, 0};
        queueChange(&record, false);
        // The notice passes this panel by: the bus menu shows the new name.
        refresh();
        return true;
    }
    default:
        return false;
    }
}

bool InstBusSectionModule::handleEvent(int32_t code, intptr_t data)
{
    switch (code) {
    // The tick is passed on to the base class after the meters have moved, because the case breaks
    // and does not return.
    case QV::QGL::kTimerTickEvent:
        tick();
        break;
    case QV::UIA::kMouseButtonEvent:
        if (data) {
            const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
            if (mouse.button == 1 &&
                (mouse.action == QV::UIA::kMousePress || mouse.action == QV::UIA::kMouseDoubleClick))
                if (const int32_t bus = busAt(mouse.x, mouse.y); bus >= 0) {
                    // Only a press that hits a visible bus button is used up here; any other press
                    // goes on to the base class.
                    selectBus(bus);
                    return true;
                }
        }
        break;
    case QV::UIA::kMouseMoveEvent:
        if (data) {
            const auto& mouse = *reinterpret_cast<const QV::UIA::MouseEventData*>(data);
            // Moving the mouse just records the bus under it; the next tick draws the button's
            // frame.
            hovered_ = busAt(mouse.x, mouse.y);
        }
        break;
    case QV::UIA::kMouseLeaveEvent:
        hovered_ = -1;
        break;
    default:
        break;
    }
    return InstEditModule::handleEvent(code, data);
}

// --- InstBusAmpModule ------------------------------------------------------------------------

QV::QGL::Form* InstBusAmpModule::create() { return new (std::nothrow) InstBusAmpModule; }

InstBusAmpModule::InstBusAmpModule() { setFollowSelectedBus(true); }

void InstBusAmpModule::buildForm()
{
    if (isOpen())
        return;
    InstEditModule::buildForm();
    setFollowSelectedBus(true);
    // Receives the control from bindControl and findControl. Its value is not used afterwards,
    // since the typed lookups below go by id.
    QV::QGL::Control* found = nullptr;
    for (int32_t id : {kVolumeKnob, kPanKnob})
        bindControl(found, id);
    if (auto* volume = dynamic_cast<ComboKnob*>(Form::findControl(kVolumeKnob)))
        volume->setUnitCaption(ComboKnob::kDecibelGlyph);
    if (auto* output = dynamic_cast<ButtonMenuControlWrapper*>(Form::findControl(kOutputMenu))) {
        bindControl(found, kOutputMenu);
        output->setShowSelection(true);
    }
    findControl(found, kTitleLabel);
    applyPanelLook(kInstrumentLook);
    // The knobs' forms are taller than the edit view's rectangle.
    fitHostToPanel(*this);
}

void InstBusAmpModule::refresh()
{
    if (!canRefreshNow() || !program())
        return;
    for (int32_t id : {kVolumeKnob, kPanKnob})
        if (auto* knob = dynamic_cast<ComboKnob*>(Form::findControl(id)))
            refreshControl(*knob);
    if (auto* output = dynamic_cast<ButtonMenuControlWrapper*>(Form::findControl(kOutputMenu))) {
        // The menu is filled before the tick is set. The stored output value itself names the item
        // to tick, so the negative outputs -1 and -2 work the same way as a strip number.
        fillOutputMenu(output->model(), 1);
        output->tickItem(readPlainParameter(kOutputTag).asInt());
    }
}

bool InstBusAmpModule::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (Module::onControlEvent(controlId, code, data))
        return true;
    if (code != QV::QGL::kValueChangedEvent || !program())
        return false;
    switch (controlId) {
    case kVolumeKnob:
    case kPanKnob:
        writeKnobNotice(*this, data);
        return true;
    case kOutputMenu:
        if (auto* output = dynamic_cast<ButtonMenuControlWrapper*>(Form::findControl(kOutputMenu))) {
            // The choice is written first and then broadcast, so panels that answer the notice
            // read the new output.
            writeMenuChoice(output->model());
            const ChangeRecord record{instrumentAddress(), 0};
            broadcastChange(&record, true);
        }
        return true;
    default:
        return false;
    }
}

bool InstBusAmpModule::handleEvent(int32_t code, intptr_t data)
{
    // The output can change without a notice reaching this panel, so each tick looks at the
    // engine's flag for that parameter and refills the controls while it is set.
    if (code == QV::QGL::kTimerTickEvent && instrumentAddress() >= 0)
        if (BEngine* e = engine(); e && e->isParameterFlagSet(instrumentAddress(), kOutputTag))
            refresh();
    return InstEditModule::handleEvent(code, data);
}

// --- InstAuxLevelsModule ------------------------------------------------------------------------

QV::QGL::Form* InstAuxLevelsModule::create() { return new (std::nothrow) InstAuxLevelsModule; }

int32_t InstAuxLevelsModule::instrumentAddress() const
{
    // The address of the slot's first program place: slot 0 gives 0 and slot 2 gives twice
    // kPrograms. Without a slot it is -1.
    return slot_ >= 0 ? slot_ * BProgramContainer::kPrograms : -1;
}

void InstAuxLevelsModule::buildForm()
{
    if (isOpen())
        return;
    Module::buildForm();
    QV::QGL::Control* found = nullptr;
    // Faders 100 to 103 and labels 1 to 4 belong together by position: send 2 is fader 102 with
    // label 3.
    for (int32_t i = 0; i < kSends; ++i) {
        bindControl(found, kFirstFader + i);
        findControl(found, kFirstLabel + i);
    }
    // This panel derives from Module and not from InstEditModule, so it joins the edit panels'
    // notice channel itself. The test keeps a repeated build from subscribing twice.
    if (!isSubscribed())
        subscribeUpdates(InstEditModule::kNoticeChannel);
}

void InstAuxLevelsModule::refresh()
{
    if (!canRefreshNow())
        return;
    std::string names[kSends] = {kUnknownName, kUnknownName, kUnknownName, kUnknownName};
    if (const BEngine* e = engine()) {
        const BOutputConfiguration& outputs = e->rack().outputs;
        // A strip names a send only if it has channels and an aux index of 0 .. 3. If two strips
        // share an index the later one wins, and an empty strip name replaces the question marks
        // too.
        for (const BOutputConfiguration::OutputPartition& strip : outputs.strips)
            if (strip.numChannels > 0 && strip.auxIdx >= 0 && strip.auxIdx < kSends)
                names[strip.auxIdx] = textOf(strip.name);
    }
    for (int32_t i = 0; i < kSends; ++i) {
        if (auto* fader = dynamic_cast<ComboFader*>(Form::findControl(kFirstFader + i)))
            refreshControlValue(*fader);
        if (auto* label = dynamic_cast<QV::QGL::LabelControl*>(Form::findControl(kFirstLabel + i)))
            label->setTextString(names[i]);
    }
}

bool InstAuxLevelsModule::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (Module::onControlEvent(controlId, code, data))
        return true;
    // The sends are the rack slot's: a bank sends also while no program
    // sits at its first place, the address the strip stands for.
    const BEngine* e = engine();
    const BProgramContainer* container = e && slot_ >= 0 ? e->rack().slot(slot_) : nullptr;
    if (code == QV::QGL::kValueChangedEvent && controlId >= kFirstFader && controlId < kFirstFader + kSends &&
        container && container->kind() != BProgramContainer::kEmpty)
        writeKnobNotice(*this, data);
    // False is returned even after a fader has been written, so the event is not marked as used
    // up.
    return false;
}

void InstAuxLevelsModule::onChange(const ChangeRecord& record, int32_t)
{
    const int32_t address = instrumentAddress();
    // A record with id -1 concerns every strip; any other record counts only if it carries this
    // slot's own address.
    if ((address >= 0 && record.id == address) || record.id == -1)
        refresh();
}

QV::QGL::Control* InstAuxLevelsSubFormControl::create() { return new (std::nothrow) InstAuxLevelsSubFormControl; }

void InstAuxLevelsSubFormControl::setSlotIndex(int32_t slot)
{
    // Stored first, so that a panel made later gets it in createForm. An existing panel is
    // refreshed only when its slot really changes.
    slot_ = slot;
    if (panel_ && panel_->slotIndex() != slot) {
        panel_->setSlotIndex(slot);
        panel_->refresh();
    }
}

std::unique_ptr<QV::QGL::Form> InstAuxLevelsSubFormControl::createForm()
{
    std::unique_ptr<QV::QGL::Form> form = SubFormControl::createForm();
    // A plain pointer into the form that the returned unique_ptr owns; detach has to renew it.
    panel_ = dynamic_cast<InstAuxLevelsModule*>(form.get());
    if (panel_)
        panel_->setSlotIndex(slot_);
    return form;
}

void InstAuxLevelsSubFormControl::attach(QV::QGL::Form& form)
{
    SubFormControl::attach(form);
    // The four lowest bits are replaced by 1 and the rest kept, so an anchor of 0x23 becomes 0x21.
    // It runs after the base attach, so the value set here is the one that stays.
    setAnchor((anchor() & ~0xFu) | 1u);
}

void InstAuxLevelsSubFormControl::detach()
{
    SubFormControl::detach();
    // Read again from the base class, because the form may be gone after the detach and the old
    // pointer would then dangle.
    panel_ = dynamic_cast<InstAuxLevelsModule*>(embeddedForm());
}

// --- InstSeparatorModule ------------------------------------------------------------------------

QV::QGL::Form* InstSeparatorModule::create() { return new (std::nothrow) InstSeparatorModule; }

int32_t InstSeparatorModule::sectionOfForm(int32_t formId) noexcept
{
    switch (formId) {
    case kModulationForm: return kModulationSection;
    case kInsertForm: return kInsertSection;
    case kSendForm: return kSendSection;
    case kBusesForm: return kBusesSection;
    default: return kNoSection;
    }
}

// Hands out the address of the flag inside the record, so refresh can read it and onControlEvent
// write it through one mapping. The pointer is good only as long as the record is.
bool* InstSeparatorModule::foldByte(BProgramEditorRecord& editor, int32_t section) noexcept
{
    switch (section) {
    case kBusesSection: return &editor.busesVisible;
    case kInsertSection: return &editor.ifxVisible;
    case kSendSection: return &editor.sfxVisible;
    case kModulationSection: return &editor.modVisible;
    default: return nullptr;
    }
}

void InstSeparatorModule::buildForm()
{
    if (isOpen())
        return;
    InstEditModule::buildForm();
    section_ = sectionOfForm(resourceId());
    QV::QGL::Control* found = nullptr;
    // The jump switch is bound for the modulation heading alone; the three other headings have
    // just the fold switch.
    if (section_ == kModulationSection)
        bindControl(found, kJumpSwitch);
    // This has to be the last bind: `found` then holds the fold switch, from which fold_ is taken
    // on the next line.
    bindControl(found, kFoldSwitch);
    fold_ = dynamic_cast<QV::QGL::SwitchControl*>(found);
}

void InstSeparatorModule::refresh()
{
    if (!canRefreshNow() || section_ == kNoSection)
        return;
    BProgram* p = program();
    if (!p)
        return;
    if (const bool* byte = foldByte(p->editor, section_))
        setSwitch(fold_, *byte);
}

bool InstSeparatorModule::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (Module::onControlEvent(controlId, code, data))
        return true;
    if (code != QV::QGL::kValueChangedEvent)
        return false;
    const int32_t address = instrumentAddress();
    BProgram* p = program();
    if (!p)
        return false;
    if (controlId == kFoldSwitch) {
        if (bool* byte = foldByte(p->editor, section_)) {
            *byte = switchOn(fold_) != 0;
            // The edit view lays its sections out again on the notice.
            const ChangeRecord record{address, 0};
            queueChange(&record, true);
        }
    } else if (controlId == kJumpSwitch && section_ == kModulationSection) {
        // Goes from this panel to its host control and on to the form holding it, which is the
        // edit view. The toggle works from the view's remembered jump, so the -1 arguments are not
        // looked at.
        InstEditSubFormCtrl* h = host();
        if (auto* view = h ? dynamic_cast<InstEdit*>(h->form()) : nullptr)
            view->jumpTo(InstEdit::kJumpToggle, -1, -1, -1, false);
    }
    return false;
}
