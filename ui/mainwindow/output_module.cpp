/*
 * Runs the output section's panel: it binds the form's controls, shows an editor for the selected
 * insert, sizes itself around both and turns clicks into engine operations. The state it shows is
 * kept elsewhere: the selected insert and the editor switch in the engine's guiState, the
 * visibility of the inserts in the form manager. refresh() brings the controls into line with that
 * state and has a fixed order: the editor is settled before layout(), which needs its height.
 * Deletions go through ops_, and broadcastToAll() then sends the change notices.
 */
#include "ui/mainwindow/output_module.h"

#include "ui/mainwindow/output_channel.h"
#include "ui/mainwindow/output_channel_editor.h"
#include "ui/mainwindow/output_presets.h"

#include "ui/controls/button_menu.h"
#include "ui/controls/timer_tick_relay.h"

#include "app/form_manager.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/output_configuration.h"

#include "ui/toolkit/factories.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/switch_control.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <new>

namespace {

// Codes that onControlEvent() compares: the first carries out a button, toggle or menu pick, the
// second only refills the preset menu.
constexpr int32_t kSectionValueChanged = 100001;
constexpr int32_t kSectionMenuOpening = 100101;
constexpr int32_t kSectionFilterClass = 8;
constexpr int32_t kSectionTimerId = 1;
constexpr int32_t kSectionFrameMargin = 2;

// Shared by all panels of the process and null until the program installs them, which is why both
// open methods test before calling.
OutputModule::DialogOpener gCreateOutputsOpener = nullptr;
OutputModule::DialogOpener gOutputDialogOpener = nullptr;

struct EffectPanel {
    int32_t effectClass;
    OutputModule::EditorPanel panel;
};
// Class 8 has no row because editorPanelFor() sends it to filterPanel(). The null captions make
// updateEditor() leave label 6 of the panel untouched.
constexpr EffectPanel kEffectPanels[] = {
    {2, {"CompModuleInst", 24, nullptr}},         {3, {"LimiterModuleInst", 181, nullptr}},
    {4, {"InvModuleInst", 79, nullptr}},          {7, {"ShaperModuleInst", 22, nullptr}},
    {9, {"LoFiModuleInst", 23, nullptr}},         {10, {"StSprModuleInst", 25, nullptr}},
    {11, {"DistModuleInst", 21, nullptr}},        {13, {"SkrmModuleInst", 207, nullptr}},
    {14, {"RotModuleInst", 210, nullptr}},        {15, {"TwangModuleInst", 206, nullptr}},
    {16, {"JumpModuleInst", 80, nullptr}},        {17, {"Zaz51ModuleInst", 243, nullptr}},
    {18, {"ACBoxModuleInst", 244, nullptr}},      {19, {"HotSoloModuleInst", 131, nullptr}},
    {20, {"CabModuleInst", 209, nullptr}},        {21, {"TapeModuleInst", 35, nullptr}},
    {22, {"TransModuleInst", 82, nullptr}},       {23, {"FBCompModuleInst", 39, nullptr}},
    {24, {"SSLGEQModuleInst", 99, nullptr}},      {25, {"SSLGBusCompModuleInst", 198, nullptr}},
    {28, {"PhaserModule", 107, nullptr}},         {29, {"FlangerModule", 106, nullptr}},
    {30, {"ChorusModule", 105, nullptr}},         {31, {"ReverbModule", 109, nullptr}},
    {32, {"DelayModule", 108, nullptr}},          {33, {"IRCModule", 75, nullptr}},
    {34, {"GainerModule", 182, nullptr}},
};

// The legacy filters' captions by subtype.
const char* legacyFilterCaption(int32_t subtype) noexcept
{
    switch (subtype) {
    case 2: return "LP1Pole";
    case 3: return "HP1Pole";
    case 4: return "BP2Pole";
    case 6: return "LP2Pole";
    case 7: return "HP2Pole";
    case 8: return "LP4Pole";
    case 9: return "HP4Pole";
    case 10: return "BP4Pole";
    case 11: return "BR4Pole";
    case 12: return "LP6Pole";
    case 13: return "Phaser";
    case 14: return "VowelA";
    case 15: return "VowelB";
    case 16: return "Orlavin";
    case 17: return "Ladder";
    default: return nullptr;
    }
}

bool isOneOf(int32_t v, std::initializer_list<int32_t> values)
{
    return std::find(values.begin(), values.end(), v) != values.end();
}

OutputModule::EditorPanel filterPanel(int32_t s) noexcept
{
    // All legacy filters share form 15, so the caption is what tells them apart: subtype 6 gives
    // "LP2Pole". Subtypes without a caption, such as 19, go on to the tests below.
    if (const char* caption = legacyFilterCaption(s))
        return {"FilterModuleInst", 15, caption};
    if (s == 19)
        return {"Filter3x2ModuleInst", 16, nullptr};
    if (s >= 22 && s <= 33)
        return {"FilterLadderModuleInst", 193, "Ladder Filter"};
    // A list and not a range, because the numbers between have no panel here: 38 and 43, for
    // example, match nothing further down either.
    if (isOneOf(s, {36, 37, 40, 41, 42, 45, 46, 47, 48, 51, 52, 53, 54}))
        return {"FilterSVModuleInst", 196, "State-Variable"};
    if (s >= 57 && s <= 59)
        return {"FilterMultiSVModuleInst", 218, "State-Variable"};
    if (s == 62 || s == 63)
        return {"FilterDaftModuleInst", 197, "Daft Filter"};
    if (s == 66 || s == 67)
        return {"FilterFormantModuleInst", 220, "Formant"};
    if (s >= 70 && s <= 78)
        return {"FilterDJModuleInst", 199, "DJ Filter"};
    if (s == 82)
        return {"FilterSimpleLPHPModuleInst", 31, "Simple LPHP"};
    if (s == 86)
        return {"FilterEQ1ModuleInst", 17, nullptr};
    if (s == 87)
        return {"FilterEQ2ModuleInst", 19, nullptr};
    if (s == 88)
        return {"FilterEQ3ModuleInst", 18, nullptr};
    // Subtypes in the gaps, such as 5 or 60, end here. The null class name is what updateEditor()
    // tests; the -1 is not used as a form.
    return {nullptr, -1, nullptr};
}

} // namespace

// --- Statics --------------------------------------------------------------------------------------

OutputModule::EditorPanel OutputModule::editorPanelFor(int32_t effectClass, int32_t subtype) noexcept
{
    // Filters are the one class whose panel depends on the subtype; for the others the subtype is
    // ignored.
    if (effectClass == kSectionFilterClass)
        return filterPanel(subtype);
    for (const EffectPanel& p : kEffectPanels)
        if (p.effectClass == effectClass)
            return p.panel;
    return {nullptr, -1, nullptr};
}

int32_t OutputModule::effectModuleId(int32_t effectClass, int32_t subtype) noexcept
{
    // Class 8 with subtype 22 gives (8 | 1024) << 8 | 22 = 264214, class 2 gives 262656. The 0x400
    // bit keeps ids of valid classes well above zero, so -1 is free to mean that no editor is
    // shown.
    return (effectClass | 0x400) << 8 | (effectClass == kSectionFilterClass ? subtype : 0);
}

void OutputModule::setCreateOutputsOpener(DialogOpener opener) noexcept { gCreateOutputsOpener = opener; }
void OutputModule::setOutputDialogOpener(DialogOpener opener) noexcept { gOutputDialogOpener = opener; }

void OutputModule::openCreateOutputsDialog()
{
    // The add button concerns no existing channel, hence -1 in place of a channel number.
    if (gCreateOutputsOpener)
        gCreateOutputsOpener(*this, -1);
}

void OutputModule::openOutputDialog(int32_t channel)
{
    if (gOutputDialogOpener)
        gOutputDialogOpener(*this, channel);
}

QV::QGL::Form* OutputModule::create() { return new (std::nothrow) OutputModule; }

// The engine is looked up through the lambda each time it is asked for, so the panel can be
// constructed before it has an engine.
OutputModule::OutputModule() : engineOps_([this] { return engine(); }) {}

OutputModule::~OutputModule() = default;

void OutputModule::setEngineOps(OutputSectionOps* ops)
{
    // ops_ is never null: without a replacement it points at the member engineOps_. The row and
    // the strips get the argument as it came, null included, and so have to deal with null
    // themselves.
    ops_ = ops ? ops : &engineOps_;
    if (Outputs* r = row()) {
        r->setEngineOps(ops);
        for (int32_t n = 0; n < Outputs::kStrips; ++n)
            if (OutputChannel* s = r->strip(n))
                s->setEngineOps(ops);
    }
}

Outputs* OutputModule::row() const noexcept
{
    // Looked up afresh on each call and not cached, so there is no pointer to go stale. It is null
    // before buildForm() binds the host and while the host has no Outputs form; callers test for
    // that.
    return rowHost_ ? dynamic_cast<Outputs*>(rowHost_->embeddedForm()) : nullptr;
}

QV::QGL::SwitchControl* OutputModule::switchControl(int32_t id) const noexcept
{
    return dynamic_cast<QV::QGL::SwitchControl*>(QV::QGL::Form::findControl(id));
}

bool OutputModule::insertsVisible() const
{
    // The flag lives in the form manager, not in this panel. Without a manager the inserts count
    // as hidden and setInsertsVisible() does nothing.
    const ZantrelFormManager* manager = formManager();
    return manager && manager->insertsVisible;
}

void OutputModule::setInsertsVisible(bool on)
{
    if (ZantrelFormManager* manager = formManager())
        manager->insertsVisible = on;
}

// --- Build, refresh --------------------------------------------------------------------------------

void OutputModule::buildForm()
{
    // A second build of an open form would bind and subscribe again, so it stops here.
    if (isOpen())
        return;
    // The base class builds first, since the lookups below need the form's controls to exist.
    Module::buildForm();
    QV::QGL::Control* found = nullptr;
    rowHost_ = dynamic_cast<QV::QGL::SubFormControl*>(bindControl(found, kRow));
    presetMenu_ = dynamic_cast<ButtonMenuControlWrapper*>(bindControl(found, kPresetMenu));
    for (const int32_t id : {int32_t(kAdd), int32_t(kDelete), int32_t(kInsertsToggle), int32_t(kEditorToggle)})
        bindControl(found, id);
    // These two switches keep an on or off state; add and delete are left as they are because they
    // only trigger an action.
    for (const int32_t id : {int32_t(kInsertsToggle), int32_t(kEditorToggle)})
        if (QV::QGL::SwitchControl* toggle = switchControl(id))
            toggle->setToggles(true);
    if (Outputs* r = row())
        r->setPanel(this);
    rebuildPresetMenu();
    if (QV::QGL::SwitchControl* toggle = switchControl(kInsertsToggle))
        toggle->setValue(insertsVisible() ? 1 : 0);
    if (QV::QGL::SwitchControl* toggle = switchControl(kEditorToggle))
        if (const BEngine* e = engine())
            toggle->setValue(e->guiState.outputInsertEditorOpen ? 1 : 0);
    // A form can be closed and built again, and the test keeps one subscription through that.
    if (!isSubscribed())
        subscribeUpdates(kNoticeChannel);
    // Hosted in the rack's sub-form, the panel hears the update tick through
    // a timer of its own; a close drops the timers, so every build sets it.
    if (!relay_)
        relay_ = static_cast<TimerTickRelay*>(addControl(std::make_unique<TimerTickRelay>(
            [this](intptr_t data) {
                // The test is made at each tick, so a hidden panel drops its ticks while the timer
                // goes on running.
                if (hostedFormShown(*this))
                    handleEvent(QV::QGL::kTimerTickEvent, data);
            })));
    if (relay_)
        addTimer(relay_, kSectionTimerId, kTickMs);
}

void OutputModule::refresh()
{
    rebuildPresetMenu();
    if (QV::QGL::SwitchControl* toggle = switchControl(kInsertsToggle))
        toggle->setValue(insertsVisible() ? 1 : 0);
    // True means that updateEditor() made an editor and has already queued the notice for its
    // channel. The end of this method uses it so that the notice is not sent twice.
    const bool made = updateEditor();
    if (Outputs* r = row())
        r->refreshStrips();
    layout();
    updateButtonStates();
    const BEngine* e = engine();
    if (QV::QGL::SwitchControl* toggle = switchControl(kEditorToggle))
        toggle->setValue(e && e->guiState.outputInsertEditorOpen ? 1 : 0);
    // An editor that was kept still has to hear of new values. The selection packs the channel
    // above the slot: 0x0302 is channel 3, slot 2, so the notice goes to 8192 + 3 = 8195.
    if (!made && e && e->guiState.selectedOutputInsert >= 0) {
        const ChangeRecord notice{kFirstChannelAddress + (e->guiState.selectedOutputInsert >> 8), 0};
        queueChange(&notice, false);
    }
}

void OutputModule::rebuildPresetMenu()
{
    // An open menu's picks are found by their place in the model, and a
    // running pick reads the model's selection: neither may move under them.
    if (!presetMenu_ || picking_ || presetMenu_->isMenuOpen())
        return;
    // Model and paths are filled together, because a pick is resolved by using an entry's id as an
    // index into presetPaths_.
    buildOutputPresetMenu(presetMenu_->model(), presetPaths_);
}

void OutputModule::runPresetPick()
{
    BEngine* e = engine();
    ZantrelFormManager* manager = formManager();
    // A pick can open dialogs, during which other events may arrive. The flag stops a second pick
    // from starting inside the first and makes rebuildPresetMenu() return early.
    if (presetMenu_ && e && !picking_) {
        picking_ = true;
        OutputChannelEditor editor(*e, *ops_);
        // Without a form manager the services are empty: saving a preset then returns false and
        // the busy display is skipped, while the other picks still work.
        const OutputPresetServices services = manager ? outputPresetServices(*manager) : OutputPresetServices{};
        runOutputPresetPick(editor, services, presetMenu_->model(), presetPaths_);
        picking_ = false;
    }
    // This comes after picking_ is cleared, so the rebuild inside it takes effect and a preset
    // just saved or deleted shows in the menu.
    refresh();
    broadcastToAll();
}

void OutputModule::removeEditor()
{
    if (!editor_)
        return;
    // The pointer and the id are cleared before the control is destroyed, so code reached during
    // the removal finds no editor instead of a dying one.
    editor_ = nullptr;
    editorModuleId_ = -1;
    removeControl(kEditor);
}

bool OutputModule::updateEditor()
{
    BEngine* e = engine();
    int32_t shown = -1;
    EditorPanel panel{nullptr, -1, nullptr};
    const int32_t selected = e ? e->guiState.selectedOutputInsert : -1;
    const int32_t channel = selected >= 0 ? selected >> 8 : -1;
    const int32_t slot = selected >= 0 ? selected & 0xFF : -1;
    // The selection is a stored number and may be out of date, so channel and slot are checked
    // against the array sizes before they index anything. A strip with no channels is unused and
    // shows no editor.
    if (e && selected >= 0 && insertsVisible() && e->guiState.outputInsertEditorOpen && channel < Outputs::kStrips &&
        slot < OutputPartition::kEffects && e->rack().outputs.strips[channel].numChannels > 0) {
        const BParFX& fx = e->rack().outputs.strips[channel].effects[slot];
        if (fx.type != BParFX::kNone) {
            // Subtypes count for filters only; a zero for the rest keeps the id the same whatever
            // fx.filter holds.
            const int32_t subtype = fx.type == kSectionFilterClass ? fx.filter.type : 0;
            panel = editorPanelFor(fx.type, subtype);
            // A panel class that is not part of the program shows nothing.
            if (panel.className && QV::QGL::hasFormFactory(panel.className))
                shown = effectModuleId(fx.type, subtype);
        }
    }
    // The comparison is by effect id, so a changed effect or a changed filter subtype replaces the
    // editor, and shown == -1 removes it.
    if (editor_ && editorModuleId_ != shown)
        removeEditor();
    // An editor that is still here after the test above already shows the right effect. False
    // tells refresh() to send the notice itself.
    if (shown < 0 || editor_ || !editContext())
        return false;
    EditLock lock(*editContext());
    std::unique_ptr<QV::QGL::Control> made = QV::QGL::createControl("InstEditSubFormCtrl");
    auto* host = dynamic_cast<QV::QGL::SubFormControl*>(made.get());
    if (!host)
        return false;
    if (auto* place = dynamic_cast<ModulePanelHost*>(host))
        place->placeModule(slot, kOutputChain);
    // The class name and form id are set before the control joins the panel; its embedded form is
    // asked for only after that.
    host->setId(kEditor);
    host->setFormClassName(panel.className);
    host->setFormId(panel.formId);
    // The height of 100 is provisional: once the embedded form exists its own size replaces it,
    // and layout() then sets the final position.
    host->setRect({kRowMargin, 0, width() - kRowMargin, 100});
    // host points to the same object as made. Ownership is let go here and taken up by the new
    // unique_ptr in the next statement, so exactly one owner deletes it.
    made.release();
    editor_ = static_cast<QV::QGL::SubFormControl*>(addControl(std::unique_ptr<QV::QGL::Control>(host)));
    editorModuleId_ = shown;
    if (QV::QGL::Form* inner = editor_ ? editor_->embeddedForm() : nullptr) {
        editor_->setRect({kRowMargin, 0, kRowMargin + inner->width(), inner->height()});
        if (panel.caption)
            if (auto* label = dynamic_cast<QV::QGL::LabelControl*>(inner->findControl(6)))
                label->setText(panel.caption);
    }
    const ChangeRecord notice{kFirstChannelAddress + channel, 0};
    queueChange(&notice, false);
    return true;
}

void OutputModule::layout()
{
    if (!isOpen() || !rowHost_)
        return;
    const Outputs* r = row();
    // A missing or empty row still counts as 10 pixels, plus 16. A row of 200 gives 216, and with
    // an editor of 150 the panel wants 216 + 42 + 150 = 408.
    const int32_t rowHeight = std::max(r ? r->rowHeight() : 0, 10) + 16;
    const int32_t editorHeight = editor_ ? editor_->rect().height() : 0;
    const int32_t wanted = rowHeight + kExtraHeight + editorHeight;
    if (wanted != height()) {
        // The panel grows upward: its host's top edge moves.
        const int32_t change = wanted - height();
        if (QV::QGL::FormContainer* c = container())
            if (auto* host = dynamic_cast<QV::QGL::SubFormControl*>(c)) {
                // Going from 258 to 408 moves the top up by 150 and leaves the bottom edge where
                // it was. A negative change moves the top down again.
                QV::GP::Rect rect = host->rect();
                rect.top -= change;
                host->setRect(rect);
            }
        setSize(width(), wanted);
        invalidate();
        // Asked for only when the height changed; a refresh that keeps the height leaves the main
        // window's layout alone.
        if (ZantrelFormManager* manager = formManager())
            manager->requestRelayout(false);
    }
    // Places are worked out from the bottom up. At height 408 the bottom is 400, the row starts at
    // 184 and an editor of 150 at 34.
    const int32_t bottom = height() - kRowMargin;
    const int32_t left = kRowMargin;
    const int32_t right = width() - kRowMargin;
    rowHost_->setRect({left, bottom - rowHeight, right, bottom});
    if (QV::QGL::Form* inner = rowHost_->embeddedForm())
        inner->setSize(right - left, rowHeight);
    const int32_t rowTop = bottom - rowHeight;
    int32_t top = rowTop;
    if (editor_) {
        // An editor wider than the row is cut to the row's width; a narrower one leaves a gap on
        // its right, which the filler label covers.
        const int32_t w = std::min(editor_->rect().width(), right - left);
        editor_->setRect({left, rowTop - editorHeight, left + w, rowTop});
        top = rowTop - editorHeight;
        if (QV::QGL::Control* filler = QV::QGL::Form::findControl(kFillerLabel)) {
            filler->setRect({left + w, top, right, rowTop});
            filler->setVisible(left + w < right);
        }
    } else if (QV::QGL::Control* filler = QV::QGL::Form::findControl(kFillerLabel)) {
        filler->setVisible(false);
    }
    if (QV::QGL::Control* separator = QV::QGL::Form::findControl(kSeparatorLabel)) {
        separator->setRect({left, rowTop, right, rowTop + 1});
        separator->setVisible(editor_ != nullptr);
    }
    // top is the editor's upper edge when there is one and the row's otherwise, so the frame
    // encloses both with 2 pixels to spare.
    if (QV::QGL::Control* frame = QV::QGL::Form::findControl(kFrameLabel))
        frame->setRect({left - kSectionFrameMargin, top - kSectionFrameMargin, right + kSectionFrameMargin, bottom + kSectionFrameMargin});
}

void OutputModule::updateButtonStates()
{
    // The count comes from ops_, so replaced engine operations also decide whether a channel can
    // be added.
    if (QV::QGL::SwitchControl* add = switchControl(kAdd))
        add->setEnabled(ops_->freeOutputChannelCount() > 0);
    if (QV::QGL::SwitchControl* del = switchControl(kDelete)) {
        const Outputs* r = row();
        del->setEnabled(r && r->selectedChannel() >= 0);
    }
}

// --- Events ----------------------------------------------------------------------------------------

bool OutputModule::handleEvent(int32_t code, intptr_t data)
{
    // Hidden, the section takes nothing.
    if (const QV::QGL::FormContainer* c = container())
        if (const auto* host = dynamic_cast<const QV::QGL::SubFormControl*>(c); host && !host->isVisible())
            return true;
    if (code == QV::QGL::kTimerTickEvent) {
        if (Outputs* r = row())
            for (int32_t n = 0; n < Outputs::kStrips; ++n)
                if (OutputChannel* s = r->strip(n))
                    s->handleEvent(code, data);
        // Sub-forms pass no ticks on: the insert editor follows the engine
        // (its meters, a bypass the host automates, its warnings) on ours.
        if (editor_ && editor_->isVisible())
            if (QV::QGL::Form* inner = editor_->embeddedForm())
                inner->handleEvent(code, data);
    }
    return Module::handleEvent(code, data);
}

void OutputModule::onChange(const ChangeRecord& record, int32_t)
{
    const BEngine* e = engine();
    // Id -1 stands for everything. It is handled before the sender test, so a broadcast from
    // another output section still refreshes this one.
    if (record.id == -1) {
        refresh();
        return;
    }
    // A section's refresh tells its insert editor; another section hearing
    // it and refreshing in turn would tell the first again, for ever.
    if (const EditContext* context = editContext();
        context && dynamic_cast<const OutputModule*>(context->currentSender()))
        return;
    // Only the channel that holds the selected insert matters here; notices for other channels
    // cause no refresh of the section.
    if (e && e->guiState.selectedOutputInsert >= 0 && insertsVisible() &&
        record.id == kFirstChannelAddress + (e->guiState.selectedOutputInsert >> 8))
        refresh();
}

void OutputModule::broadcastToAll()
{
    const ChangeRecord all{-1, 1};
    queueChange(&all, true);
    const BEngine* e = engine();
    if (!e)
        return;
    if (const int32_t current = e->rack().currentInstrument(); current >= 0) {
        const ChangeRecord instrument{current, 1};
        queueChange(&instrument, true);
    }
    // Programs are addressed in runs of 128 per rack slot, so slot 2 is told at address 256.
    for (int32_t slot = 0; slot < BBank::kSlotCount; ++slot) {
        const ChangeRecord first{slot * 128, 1};
        queueChange(&first, true);
    }
}

void OutputModule::deleteSelectedChannel()
{
    // No row and no selection both give -1, and then nothing is deleted and no notice goes out.
    const Outputs* r = row();
    const int32_t channel = r ? r->selectedChannel() : -1;
    if (channel < 0)
        return;
    ops_->deleteOutputChannel(channel);
    broadcastToAll();
}

bool OutputModule::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    // The menu lists the preset folder as it is when it opens.
    if (controlId == kPresetMenu && code == kSectionMenuOpening) {
        // rebuildPresetMenu() leaves an open menu alone, so the refill depends on this event
        // coming before the menu counts as open.
        rebuildPresetMenu();
        return false;
    }
    if (code != kSectionValueChanged)
        return Module::onControlEvent(controlId, code, data);
    switch (controlId) {
    case kPresetMenu:
        runPresetPick();
        return true;
    case kAdd:
        openCreateOutputsDialog();
        return true;
    case kDelete:
        deleteSelectedChannel();
        return true;
    case kInsertsToggle:
        // The stored flag is flipped and not read from the switch; refresh() then sets the switch
        // from the flag, so the two agree.
        setInsertsVisible(!insertsVisible());
        if (!insertsVisible())
            if (ZantrelFormManager* manager = formManager())
                manager->hideHint();
        refresh();
        return true;
    case kEditorToggle:
        if (BEngine* e = engine()) {
            // With the inserts hidden the result is false whatever it was before, so the editor
            // cannot be switched on unseen. The change is passed on as a notice, without a direct
            // refresh().
            e->guiState.outputInsertEditorOpen = insertsVisible() && !e->guiState.outputInsertEditorOpen;
            queueChange(nullptr, true);
        }
        return true;
    default:
        return Module::onControlEvent(controlId, code, data);
    }
}

// --- The host --------------------------------------------------------------------------------------

QV::QGL::Control* OutputModuleSubFormControl::create() { return new (std::nothrow) OutputModuleSubFormControl; }

OutputModule* OutputModuleSubFormControl::panel() const noexcept
{
    // Null while the host has no embedded form or holds one of another class.
    return dynamic_cast<OutputModule*>(embeddedForm());
}
