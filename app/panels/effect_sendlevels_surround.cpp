/*
 * Runs two effect panels with live meters: send levels, whose rows are dealt out at each refresh
 * to the destinations the program has, and a surround panner with a graphic editor. Both attach a
 * collector when the form is built, renew it on refresh while visible and release it on
 * destruction; the timer tick reads the engine's meters by the collector's key. Stored parameters
 * fill the panner's editor and its edits return as parameter writes, while between drags the tick
 * lays the engine's current source positions over the stored ones.
 */
#include "app/panels/effect_sendlevels_surround.h"

#include "app/form_manager.h"
#include "app/option_dialogs.h"
#include "engine/edit/undo_history.h"
#include "engine/effects/speaker_layouts.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/output_configuration.h"
#include "engine/model/program.h"
#include "engine/modulation/module_naming.h"
#include "engine/render/fx_data_collector.h"
#include "engine/render/group_channel_names.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "ui/controls/button_menu.h"
#include "ui/controls/combo_knob.h"
#include "ui/controls/level_meter.h"
#include "ui/controls/surround_editor.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/window/window_events.h"

#include <algorithm>
#include <new>

// A named namespace: the unity build joins this file with the other effect
// panels, whose helpers have the same names.
namespace fxsendsurr {

// Instrument addresses end here; the output section's strips follow.
constexpr int32_t kLastInstrumentAddress = 8191;
// Send slots searched for destinations, in slot order.
constexpr int32_t kSendSlots = 8;

// Null is accepted, so rows that a form does not have can be hidden like the others.
void showAndEnable(QV::QGL::Control* control, bool on)
{
    if (!control)
        return;
    QV::QGL::showControl(control, on);
    control->setEnabled(on);
}

// A level of 1 or more restarts the meter's clip hold.
void showLevel(LevelMeter2& meter, float level)
{
    // The level is handed over unclamped; at exactly 1.0 the clip is already signalled, and again
    // on every tick that still reads that high.
    meter.setTarget(level);
    if (level >= 1.0f)
        meter.signalClip();
}

// Gives null both when the id is missing and when the control is of another class, so one test by
// the caller covers both.
template <class T>
T* formChild(QV::QGL::Form& form, int32_t id)
{
    return dynamic_cast<T*>(form.findControl(id));
}

} // namespace fxsendsurr

using fxsendsurr::formChild;

// Turns a knob's tag into its place among the engine's readings: 207 gives 3, and the first bus
// side chain gives 8, the next 9. A tag outside both ranges reads entry 0. kMeterReadings has to
// stay above the index of the insert side chain, since the tick uses the result without a further
// check.
int32_t sendLevelMeterIndex(int32_t tag) noexcept
{
    if (tag >= 205 && tag <= 211)
        return tag - 204;
    if (tag >= SendLevelsModuleBase::kFirstBusSideChainTag && tag <= SendLevelsModuleBase::kInsertSideChainTag)
        return tag - SendLevelsModuleBase::kFirstBusSideChainTag + 8;
    return 0;
}

// --- The send levels ---------------------------------------------------------------------------

SendLevelsModuleBase::SendLevelsModuleBase()
    : EffectBaseModule(kEffectType, "Send Levels"), collector_(kFXTypeSendLevels)
{
}

// The collector was attached under this panel's key, so it is released with the panel.
SendLevelsModuleBase::~SendLevelsModuleBase() { collector_.release(engine()); }

int32_t SendLevelsModuleBase::formRows() const noexcept
{
    // Any form other than the wide one is treated as narrow. Control ids, captions and the row
    // loops take their length from here, so they agree on it.
    return formResourceId() == kWideFormId ? kRows : kNarrowRows;
}

std::span<const int32_t> SendLevelsModuleBase::controlIds() const
{
    // The span covers just the rows of the form in use, so the base does not bind, refresh or
    // write ids that belong to the wide form alone.
    return std::span<const int32_t>(kKnobIds.data(), std::size_t(formRows()));
}

std::span<const FxKnobCaption> SendLevelsModuleBase::knobCaptions() const
{
    return std::span<const FxKnobCaption>(kCaptions, std::size_t(formRows()));
}

FxEdges SendLevelsModuleBase::edgeIds() const
{
    // The other form has no edge labels; the default ids of -1 make findEdgeControls() clear both
    // frame controls.
    return formResourceId() == kFormId ? FxEdges{23, 21} : FxEdges{};
}

ComboKnob* SendLevelsModuleBase::rowKnob(int32_t row) const noexcept
{
    // Tested against kRows, not the form's own count: on the narrow form a row past its last one
    // is in range but holds null.
    return row >= 0 && row < kRows ? knobs_[std::size_t(row)] : nullptr;
}

LevelMeter2* SendLevelsModuleBase::rowMeter(int32_t row) const noexcept
{
    return row >= 0 && row < kRows ? meters_[std::size_t(row)] : nullptr;
}

QV::QGL::LabelControl* SendLevelsModuleBase::rowCaption(int32_t row) const noexcept
{
    return row >= 0 && row < kRows ? captions_[std::size_t(row)] : nullptr;
}

void SendLevelsModuleBase::buildForm()
{
    if (isOpen())
        return;
    EffectBaseModule::buildForm();
    // All rows are cleared first, because the loop below fills only formRows() of them and the
    // rest must read as null.
    knobs_ = {};
    meters_ = {};
    captions_ = {};
    // Form 12 has four rows; its other ids are never looked at.
    for (int32_t r = 0; r < formRows(); ++r) {
        const auto i = std::size_t(r);
        knobs_[i] = formChild<ComboKnob>(*this, kKnobIds[i]);
        meters_[i] = formChild<LevelMeter2>(*this, kMeterIds[i]);
        captions_[i] = formChild<QV::QGL::LabelControl>(*this, kCaptionIds[i]);
    }
    // The key is made once the form is built; refresh() makes it anew, so a panel moved to another
    // place is followed.
    if (BEngine* e = engine())
        collector_.attach(*e, fxMeterKeyOf(*this));
}

void SendLevelsModuleBase::refresh()
{
    // Renewed before the base refresh and only while the panel is open and visible, so a hidden
    // panel does not keep its readings wanted.
    if (BEngine* e = engine(); e && isVisible() && isOpen())
        collector_.keep(*e, fxMeterKeyOf(*this));
    EffectBaseModule::refresh();
}

int32_t SendLevelsModuleBase::collectDestinations(std::array<Destination, kRows>& out, int32_t rows) const
{
    BEngine* e = engine();
    const int32_t address = instrumentAddress();
    // Output strips lie above the last instrument address and have no program, so such a panel
    // gets no destinations and shows no rows.
    BProgram* p = e && address >= 0 && address <= fxsendsurr::kLastInstrumentAddress ? e->rack().program(address) : nullptr;
    if (!p)
        return 0;
    // The order here is the order of the rows: bus side chains, insert side chain, then sends.
    // With four rows, two flagged buses, the insert side chain and three sends, the first send
    // takes the last row and the other two sends are left out.
    int32_t n = 0;
    // Buses are offered to group panels only. The insert side chain below is also open to a panel
    // that follows the selected bus.
    if (groupIndex() >= 0)
        for (int32_t b = 0; b < BProgram::kBuses && n < rows; ++b)
            if (e->compressorOptionFlag(p->buses[b].effectBlocks))
            {
                const char* name = p->buses[b].name.text();
                out[std::size_t(n++)] = {kFirstBusSideChainTag + b, name ? name : ""};
            }
    if ((groupIndex() >= 0 || followsSelectedBus()) && n < rows && e->compressorOptionFlag(p->insertBus.effectBlocks))
        out[std::size_t(n++)] = {kInsertSideChainTag, "InsertFx"};
    for (int32_t s = 0; s < fxsendsurr::kSendSlots && n < rows; ++s) {
        const BParFX* fx = p->sendBlocks.slot(s);
        if (!fx || fx->type == BParFX::kNone)
            continue;
        // The class id holds the effect type with 0x400 added, above a low byte for the subtype:
        // type 11 gives 0x40B00. Only filters fill the low byte, so that each kind of filter gets
        // its own name.
        int32_t classId = (fx->type | 0x400) << 8;
        if (fx->type == BParFX::kFilter)
            classId += fx->filter.type;
        const char* name = objectClassName(classId, 1);
        out[std::size_t(n++)] = {kFirstSendTag + s, name ? name : ""};
    }
    return n;
}

// The row is not checked and must lie in 0 to kRows - 1; controls the row lacks are skipped.
void SendLevelsModuleBase::showRow(int32_t row, bool shown)
{
    const auto i = std::size_t(row);
    fxsendsurr::showAndEnable(knobs_[i], shown);
    fxsendsurr::showAndEnable(meters_[i], shown);
    fxsendsurr::showAndEnable(captions_[i], shown);
}

void SendLevelsModuleBase::showModulation(bool any)
{
    auto* mod = formChild<QV::QGL::SwitchControl>(*this, kModSwitch);
    if (any) {
        if (mod) {
            // Text and enabling are both set again because the branch for no destinations clears
            // them.
            mod->setEnabled(true);
            mod->setText("Mod");
        }
        return;
    }
    // Without a destination nothing can be modulated: a group's flag goes.
    if (BParFX* fx = groupIndex() >= 0 ? parameterBlock() : nullptr; fx && fx->routersOpen) {
        // refreshOwn() runs only while the slot holds this panel's type, so the flag cleared here
        // is that of the panel's own effect. The change is queued only when the flag was really
        // set, which keeps a repeated refresh from queuing it again.
        fx->routersOpen = false;
        const ChangeRecord record{instrumentAddress(), 0};
        queueChange(&record, false);
    }
    if (mod) {
        mod->setValue(0);
        mod->setEnabled(false);
        mod->setText("");
    }
}

void SendLevelsModuleBase::refreshOwn()
{
    // Only rows whose knob, meter and caption all exist take a destination.
    int32_t rows = 0;
    // Counting stops at the first incomplete row: if the third lacks its meter, two rows are used
    // even when the fourth is whole. The loop below can therefore use the pointers untested.
    while (rows < formRows() && knobs_[std::size_t(rows)] && meters_[std::size_t(rows)] &&
           captions_[std::size_t(rows)])
        ++rows;
    std::array<Destination, kRows> destinations{};
    // assigned_ is kept for the timer tick, which drives the meters of these rows and no others.
    assigned_ = collectDestinations(destinations, rows);
    for (int32_t r = 0; r < assigned_; ++r) {
        // The tag has to be set before refreshControl(), which would otherwise read the value of
        // the row's former destination.
        const auto i = std::size_t(r);
        // The knob's label follows its tag ("SC Level 4", "Level 1", ...).
        knobs_[i]->setParameter(destinations[i].tag, false);
        knobs_[i]->setSecondaryTag(0);
        refreshControl(*knobs_[i]);
        captions_[i]->setTextString(destinations[i].caption);
        showRow(r, true);
    }
    showModulation(assigned_ > 0);
    // Runs to kRows whatever the form, as showRow() passes over the null rows of the narrow one.
    for (int32_t r = assigned_; r < kRows; ++r)
        showRow(r, false);
}

bool SendLevelsModuleBase::handleEvent(int32_t code, intptr_t data)
{
    if (code == QV::QGL::kTimerTickEvent)
        if (const BEngine* e = engine(); e && instrumentAddress() >= 0 && collector_.key().address >= 0) {
            // Readings are asked for under the key the collector holds, not under a place worked
            // out anew at each tick.
            const FxMeterKey& key = collector_.key();
            float values[kMeterReadings] = {};
            // A result other than 0 leaves the meters at their last target instead of dropping
            // them to zero.
            if (e->readSendLevelsMeters(key.address, key.group, key.bus, key.slot, values) == 0)
                for (int32_t r = 0; r < assigned_ && r < kRows; ++r) {
                    const auto i = std::size_t(r);
                    if (!meters_[i] || !knobs_[i])
                        continue;
                    // The reading is chosen by the knob's tag, not by the row, since a row's
                    // destination changes with the program's effects.
                    const int32_t k = sendLevelMeterIndex(knobs_[i]->parameterTag());
                    fxsendsurr::showLevel(*meters_[i], values[k]);
                }
        }
    return EffectBaseModule::handleEvent(code, data);
}

QV::QGL::Form* SendLevelsModuleGroup::create() { return new (std::nothrow) SendLevelsModuleGroup; }
QV::QGL::Form* SendLevelsModuleInst::create() { return new (std::nothrow) SendLevelsModuleInst; }

// --- The surround panner --------------------------------------------------------------------------

SurPanModuleBase::SurPanModuleBase()
    : EffectBaseModule(kEffectType, "Surround Panner"), collector_(kFXTypeSurroundPanner)
{
}

SurPanModuleBase::~SurPanModuleBase() { collector_.release(engine()); }

LevelMeter2* SurPanModuleBase::channelMeter(int32_t channel) const noexcept
{
    return channel >= 0 && channel < kChannels ? meters_[std::size_t(channel)] : nullptr;
}

QV::QGL::LabelControl* SurPanModuleBase::letterLabel(int32_t channel, int32_t letter) const noexcept
{
    if (channel < 0 || channel >= kChannels)
        return nullptr;
    // Letter 0 is the first label; any other number gives the second.
    return letter == 0 ? firstLetters_[std::size_t(channel)] : secondLetters_[std::size_t(channel)];
}

int32_t SurPanModuleBase::channelColumn(int32_t channel) const noexcept
{
    // Packs the channel above the column, so one number tells the parameter access both: column 3,
    // channel 2 becomes 0x20003. A negative column is raised to 0 first, as its sign bits would
    // overwrite the channel.
    return std::max(column(), 0) | (channel << 16);
}

void SurPanModuleBase::buildForm()
{
    if (isOpen())
        return;
    EffectBaseModule::buildForm();
    QV::QGL::Control* found = nullptr;
    // The cast gives null when the form's control is not a SurroundEditor; later uses of editor_
    // test for that.
    editor_ = dynamic_cast<SurroundEditor*>(bindControl(found, kEditor));
    bindControl(found, kOptionsSwitch);
    for (int32_t c = 0; c < kChannels; ++c) {
        const auto i = std::size_t(c);
        meters_[i] = formChild<LevelMeter2>(*this, kMeterIds[i]);
        if (meters_[i]) {
            meters_[i]->setVertical(true);
            meters_[i]->invalidate();
        }
        firstLetters_[i] = formChild<QV::QGL::LabelControl>(*this, kFirstLetterIds[i]);
        secondLetters_[i] = formChild<QV::QGL::LabelControl>(*this, kSecondLetterIds[i]);
    }
    if (editor_) {
        editor_->setFonts(42, 43);
        editor_->setPictures(662, 748, 749);
    }
    // The layouts by the engine's table; the algorithm and mouse-mode menus
    // with their entries (the mouse modes carry trailing blanks).
    if (ButtonMenuControlWrapper* layouts = choiceMenu(kLayoutMenu)) {
        // The entries come from the table, each carrying the layout's id rather than its row
        // number. Rows without a name are left out, so the position in the menu need not match the
        // row in the table.
        layouts->model().removeAllItems();
        const BSpeakerLayouts& table = BSpeakerLayouts::instance();
        for (int32_t row = 0; row < table.layoutCount(); ++row)
            if (const char* name = table.layoutName(row))
                layouts->model().addItem(name, name, table.layoutId(row));
        // The longest names are wider than the button: cut, they end in
        // "..." rather than part-way through a letter.
        layouts->setElisionMode(QV::QGL::DETAIL::TextItem::kElideEnd, "...");
    }
    static constexpr FxMenuEntry kAlgorithms[] = {
        {"constant power", "const power", 0}, {"sinusoid", nullptr, 1}, {"logarithmic", nullptr, 2}};
    fillChoiceMenu(kAlgorithmMenu, kAlgorithms);
    static constexpr FxMenuEntry kMouseModes[] = {
        {"mono   ", nullptr, 0},     {"sync.   ", nullptr, 1},     {"center mirror   ", nullptr, 2},
        {"X mirror   ", nullptr, 3}, {"Y mirror   ", nullptr, 4}, {"XY mirror   ", nullptr, 5},
        {"individual   ", nullptr, 6}};
    fillChoiceMenu(kMouseModeMenu, kMouseModes);
    // Fills the editor from the stored parameters at once, without waiting for the first refresh.
    updateEditor();
    if (BEngine* e = engine())
        collector_.attach(*e, fxMeterKeyOf(*this));
}

void SurPanModuleBase::refresh()
{
    if (BEngine* e = engine(); e && isVisible() && isOpen())
        collector_.keep(*e, fxMeterKeyOf(*this));
    EffectBaseModule::refresh();
}

void SurPanModuleBase::updateEditor()
{
    // Without the panel's own effect in the slot the parameters describe something else, so the
    // editor keeps its last picture.
    if (!editor_ || !showsOwnEffect())
        return;
    const float size = readParameter(kSizeTag).asFloat();
    // The clamp keeps a negative or too large count from running the loop past the kChannels
    // entries.
    const int32_t speakers = std::clamp(readPlainParameter(kSpeakerCountTag).asInt(), 0, kChannels);
    editor_->speakerCount = speakers;
    for (int32_t i = 0; i < speakers; ++i) {
        const auto s = std::size_t(i);
        const int32_t kind = readPlainParameter(kSpeakerKindTag, channelColumn(i)).asInt();
        const float x = readPlainParameter(kSpeakerXTag, channelColumn(i)).asFloat();
        const float y = readPlainParameter(kSpeakerYTag, channelColumn(i)).asFloat();
        // Speakers are scaled about the centre of the field at 0.5: a stored x of 0.9 with a size
        // of 0.5 lands at 0.4 * 0.5 + 0.5 = 0.7, and a size of 0 puts all of them in the middle.
        editor_->speakerX[s] = (x - 0.5f) * size + 0.5f;
        editor_->speakerY[s] = (y - 0.5f) * size + 0.5f;
        editor_->speakerNames[s] = surroundChannelName(kind);
        // The low-frequency speaker still takes an entry, so indices match the channels, but it is
        // not drawn.
        editor_->speakerVisible[s] = kind != kLowFrequencyKind;
    }
    const int32_t sources = std::clamp(readPlainParameter(kSourceCountTag).asInt(), 0, SurroundEditor::kMaxSources);
    editor_->sourceCount = sources;
    for (int32_t i = 0; i < sources; ++i) {
        const auto s = std::size_t(i);
        // Source and reference start out equal. The tick later moves only the source, so the
        // reference keeps the stored position.
        editor_->sourceX[s] = editor_->referenceX[s] = readPlainParameter(kSourceXTag, channelColumn(i)).asFloat();
        editor_->sourceY[s] = editor_->referenceY[s] = readPlainParameter(kSourceYTag, channelColumn(i)).asFloat();
    }
    // Source positions were copied unscaled, unlike the speakers'; the editor is given the size
    // separately.
    editor_->fieldScale = size;
    editor_->invalidate();
}

void SurPanModuleBase::showLetters()
{
    // All labels are blanked first, otherwise a change to a smaller layout would leave letters on
    // channels no longer in use.
    for (int32_t c = 0; c < kChannels; ++c)
        for (QV::QGL::LabelControl* label : {firstLetters_[std::size_t(c)], secondLetters_[std::size_t(c)]})
            if (label)
                label->setText("");
    // A layout of more than 16 speakers labels the first 16.
    const int32_t speakers = std::clamp(readPlainParameter(kSpeakerCountTag).asInt(), 0, kChannels);
    for (int32_t c = 0; c < speakers; ++c) {
        const std::string name = surroundChannelName(readPlainParameter(kSpeakerKindTag, channelColumn(c)).asInt());
        // A name of two or more characters is split over the two labels, "Ls" into "L" and "s"; a
        // one-letter name leaves the second label blank.
        if (QV::QGL::LabelControl* first = firstLetters_[std::size_t(c)]; first && !name.empty())
            first->setTextString(name.substr(0, 1));
        if (QV::QGL::LabelControl* second = secondLetters_[std::size_t(c)]; second && name.size() > 1)
            second->setTextString(name.substr(1, 1));
    }
}

void SurPanModuleBase::tickLayout()
{
    // The menu opens with the layout in use ticked, as the mouse-mode and
    // law menus do.
    if (ButtonMenuControlWrapper* layouts = choiceMenu(kLayoutMenu))
        layouts->tickItem(readPlainParameter(kLayoutTag).asInt());
}

void SurPanModuleBase::refreshOwn()
{
    if (ButtonMenuControlWrapper* algorithms = choiceMenu(kAlgorithmMenu))
        algorithms->tickItem(readPlainParameter(kAlgorithmTag).asInt());
    tickLayout();
    updateEditor();
    const int32_t mode = readPlainParameter(kMouseModeTag).asInt();
    if (ButtonMenuControlWrapper* modes = choiceMenu(kMouseModeMenu))
        modes->tickItem(mode);
    // The editor's mode is held within its known range, so a stored value beyond the last mode
    // acts as individual. The menu above is ticked with the value as stored.
    if (editor_)
        editor_->linkMode = std::clamp(mode, 0, int32_t(SurroundEditor::kLinkIndividual));
    showLetters();
}

void SurPanModuleBase::onControlWritten(int32_t id, intptr_t data)
{
    (void)data;
    // The size affects only what the editor draws, so the menus and letters need no update.
    if (id == kSizeKnob)
        updateEditor();
    else if (id == kLayoutMenu) {
        // Another layout has other channels: the meters' letters follow.
        tickLayout();
        updateEditor();
        showLetters();
    } else if (id == kMouseModeMenu || id == kAlgorithmMenu)
        refresh();
}

bool SurPanModuleBase::onEditorEdit(const SurroundEditNotice& edit)
{
    if (edit.code == QV::UIA::kMouseButtonEvent) {
        // The drag ended, its steps written: the drag becomes one undo step,
        // and the references move to where the sources now are. The editor's
        // icons may show the engine's display positions by now, which are
        // not written back.
        if (BEngine* e = engine();
            e && instrumentAddress() >= 0 && instrumentAddress() <= fxsendsurr::kLastInstrumentAddress)
            e->instrumentChanged(instrumentAddress(), UndoStepKind::kValueChanged, formResourceId(), kEditor);
        // Reads the stored positions back into both sources and references, so the next drag
        // starts from what was written.
        updateEditor();
        return true;
    }
    const BParValue x = BParValue::ofFloat(edit.x);
    const BParValue y = BParValue::ofFloat(edit.y);
    if (edit.kind == kOneSourceMoved) {
        // An index outside the editor's sources is ignored. It would otherwise be packed into the
        // column and address another channel.
        if (edit.index >= 0 && edit.index < SurroundEditor::kMaxSources) {
            writeParameter(kSourceXTag, x, channelColumn(edit.index), true);
            writeParameter(kSourceYTag, y, channelColumn(edit.index), true);
        }
    } else if (edit.kind == kAllSourcesMoved) {
        // For this kind of edit the index holds the number of sources: 3 writes sources 0, 1 and
        // 2, all with the same x and y.
        const int32_t count = std::clamp(edit.index, 0, int32_t(SurroundEditor::kMaxSources));
        for (int32_t s = 0; s < count; ++s) {
            writeParameter(kSourceXTag, x, channelColumn(s), true);
            writeParameter(kSourceYTag, y, channelColumn(s), true);
        }
    }
    return true;
}

void SurPanModuleBase::openOptions()
{
    BEngine* e = engine();
    ZantrelFormManager* manager = formManager();
    if (!e || !manager)
        return;
    // The bus argument is negative for columns that are not buses: column 4 gives bus 1, column 0
    // gives -3. The last argument marks a send effect.
    openSurroundPannerOptions(*manager, *e, instrumentAddress(), groupIndex(), column() - kFirstBusColumn,
                              moduleIndex(), column() == 0);
}

bool SurPanModuleBase::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (code == QV::QGL::kValueChangedEvent && showsOwnEffect()) {
        // The editor and the options button are dealt with before the base sees the event. Editor
        // events count as handled even without data.
        if (controlId == kEditor) {
            if (data)
                onEditorEdit(*reinterpret_cast<const SurroundEditNotice*>(data));
            return true;
        }
        if (controlId == kOptionsSwitch) {
            // The button only opens the dialog: it shows no state.
            if (auto* button = formChild<QV::QGL::SwitchControl>(*this, kOptionsSwitch))
                button->setValue(0);
            openOptions();
            return true;
        }
    }
    return EffectBaseModule::onControlEvent(controlId, code, data);
}

// Shows the lamp when the panner's speaker count differs from the channel count of the strip the
// instrument plays into. The address must not be negative, which handleEvent() tests before
// calling.
void SurPanModuleBase::updateMismatchLamp()
{
    QV::QGL::Control* lamp = Form::findControl(kMismatchLamp);
    BEngine* e = engine();
    const int32_t address = instrumentAddress();
    if (!lamp || !e)
        return;
    // The instrument's output: its fixed strip, else its rack slot's.
    int32_t strip = -1;
    if (const BProgram* p = address <= fxsendsurr::kLastInstrumentAddress ? e->rack().program(address) : nullptr) {
        // A negative output means the program has no strip of its own, so the rack slot decides:
        // with 128 programs to a slot, address 300 belongs to slot 2.
        strip = p->output;
        if (const BProgramContainer* slot = strip < 0 ? e->rack().slot(address / BProgramContainer::kPrograms) : nullptr)
            strip = slot->outputStrip;
    }
    bool on = false;
    // The lamp stays off without a valid strip or the panel's own effect. Six speakers on a strip
    // of two channels turn it on.
    if (const BParFX* fx = parameterBlock(); fx && fx->type == kEffectType && strip >= 0 &&
                                             strip < BOutputConfiguration::kStrips)
        on = readPlainParameter(kSpeakerCountTag).asInt() != e->rack().outputs.strips[strip].numChannels;
    QV::QGL::showControl(lamp, on);
}

bool SurPanModuleBase::handleEvent(int32_t code, intptr_t data)
{
    if (code == QV::QGL::kTimerTickEvent && instrumentAddress() >= 0)
        if (BEngine* e = engine()) {
            // The refresh comes first in the tick, because it loads the stored source positions
            // and the live ones are laid over them afterwards.
            if (showsOwnEffect() && readPlainParameter(kChangedTag).asInt() != 0)
                refresh();
            updateMismatchLamp();
            const FxMeterKey& key = collector_.key();
            // Not while a drag runs: the dragged places are the stored ones.
            if (editor_ && showsOwnEffect() && key.address >= 0 && editor_->draggedSource() < 0) {
                const int32_t sources =
                    std::clamp(readPlainParameter(kSourceCountTag).asInt(), 0, SurroundEditor::kMaxSources);
                for (int32_t s = 0; s < sources; ++s) {
                    const auto i = std::size_t(s);
                    // The engine writes straight into the editor's source arrays, which is why the
                    // count is clamped to kMaxSources. The references are left alone.
                    e->surroundSourcePosition(key.address, key.group, key.bus, key.slot, s, editor_->sourceX[i],
                                              editor_->sourceY[i]);
                }
                editor_->invalidate();
            }
            float levels[kChannels] = {};
            // Meters keep their last target when the read fails or the collector has no address.
            if (key.address >= 0 && e->readSurroundMeters(key.address, key.group, key.bus, key.slot, levels) == 0) {
                const int32_t channels = std::clamp(readPlainParameter(kSpeakerCountTag).asInt(), 0, kChannels);
                for (int32_t c = 0; c < channels; ++c)
                    if (LevelMeter2* m = meters_[std::size_t(c)])
                        fxsendsurr::showLevel(*m, levels[c]);
            }
        }
    // The tick goes on to the base in any case, as the bypass button is followed there.
    return EffectBaseModule::handleEvent(code, data);
}

QV::QGL::Form* SurPanModuleGroup::create() { return new (std::nothrow) SurPanModuleGroup; }
QV::QGL::Form* SurPanModuleInst::create() { return new (std::nothrow) SurPanModuleInst; }
