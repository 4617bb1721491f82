#include "app/option_pages.h"

#include "app/control_parameter_table.h"
#include "app/dialog_controls.h"
#include "app/option_dialogs.h"

#include "engine/files/undo_store.h"
#include "engine/edit/undo_history.h"
#include "engine/effects/effect_base.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/parameters/get_engine_parameter.h"
#include "engine/parameters/par_descriptor.h"
#include "engine/parameters/set_engine_parameter.h"

#include "ui/toolkit/label_control.h"
#include "ui/toolkit/list_control.h"
#include "ui/toolkit/sub_form_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/value_edit_control.h"

#include <algorithm>
#include <cstdio>

namespace {

// The row text of one recorded step: a value change names the parameter
// of the control that made it (the step carries the form and control id),
// "unknown" when that parameter has no label.
std::string undoRowText(const BUndoStore::Step& step)
{
    const char* label = nullptr;
    if (step.kind == UndoStepKind::kValueChanged) {
        int32_t tag = 0, secondary = 0;
        lookupControlParameter(step.value1, step.value2, tag, secondary);
        if (tag > 0)
            label = getParameterLabel(BParTag(tag));
        if (!label || !*label)
            label = "unknown";
    }
    return undoStepText(step.kind, label);
}

} // namespace

// ---------------------------------------------------------------------------
// UndoRedoPage

UndoRedoPage::UndoRedoPage(BEngine* engine, int32_t address, bool redo) : redo_(redo)
{
    // The form resource's controls; the dialog goes on without one it lacks.
    loadResource(kFormId);
    list_ = dialogcontrols::typedControl<QV::QGL::ListControl>(*this, kListId, "DialogList");
    if (auto* hint = dialogcontrols::typedControl<QV::QGL::LabelControl>(*this, kHintId, "Label"))
        hint->setText(redo ? "click on an item to redo until that particular action"
                           : "click on an item to undo until that particular action");
    if (auto* cancel = dialogcontrols::typedControl<QV::QGL::SwitchControl>(*this, kCancelId, "Switch"))
        cancel->addListener(this);
    if (!list_)
        return;
    list_->addListener(this);
    // The resource's flags replaced the look the list was made with.
    styleDialogList(list_, true, kDialogListColour);
    list_->setHeaderText(0, "action", list_->rect().width() - 1);

    const BUndoStore* store = engine ? engine->undoStore() : nullptr;
    if (!store)
        return;
    const int32_t count = store->undoStepCount(address);
    const int32_t position = std::min(store->undoPosition(address), count);
    const int32_t first = redo ? position : 0;
    const int32_t end = redo ? count : position;
    for (int32_t index = first; index < end; ++index) {
        const std::optional<BUndoStore::Step> step = store->undoStep(address, index);
        const int32_t row = list_->addRow();
        // A step kind without a text still takes its row, so that row
        // numbers keep matching the step counts.
        list_->setCellText(row, 0, step ? undoRowText(*step) : std::string());
    }
    showLatest();
}

void UndoRedoPage::open()
{
    OptionDialogForm::open();
    // The list has the dialog's geometry, bars included, only now.
    showLatest();
}

void UndoRedoPage::showLatest()
{
    if (!list_)
        return;
    list_->refreshListData();
    // More rows than the list shows bring its bar, which takes its width
    // from the column: the column narrows to the rows' view, else a
    // sideways bar would cover the most recent action.
    const auto& insets = list_->contentInsets();
    const int32_t view = list_->clientRect().width() - insets[0] - insets[2];
    if (view > 0 && view < list_->rect().width() - 1) {
        list_->setColumnWidth(0, view);
        list_->refreshListData();
    }
    if (list_->rowCount() > 0)
        list_->ensureRowVisible(list_->rowCount() - 1);
}

std::vector<std::string> UndoRedoPage::rows() const
{
    std::vector<std::string> out;
    for (int32_t row = 0; list_ && row < list_->rowCount(); ++row)
        out.push_back(list_->cellText(row, 0));
    return out;
}

std::string UndoRedoPage::hint() const
{
    auto* label = static_cast<const QV::QGL::LabelControl*>(const_cast<UndoRedoPage*>(this)->findControl(kHintId));
    return label ? label->text() : std::string();
}

bool UndoRedoPage::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (controlId == kListId && code == QV::QGL::kRowSelectedEvent) {
        const int32_t row = int32_t(data);
        if (!list_ || row < 0 || row >= list_->rowCount())
            return true;
        finish(redo_ ? row + 1 : row - list_->rowCount());
        return true;
    }
    if (controlId == kCancelId && code == QV::QGL::kValueChangedEvent) {
        finish(0);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// SurroundPage

SurroundPage::SurroundPage(const OptionDialogArguments& arguments) : arguments_(arguments)
{
    // The form's own background and look come from its resource.
    loadResource(kFormId);
    const bool groupLevel = arguments_.group >= 0;
    if (auto* input = dynamic_cast<QV::QGL::LabelControl*>(findControl(kInputCaptionId)))
        input->setTextString(groupLevel ? "Input Channels (from Samples)" : "Input Channels (from Group)");
    if (auto* output = dynamic_cast<QV::QGL::LabelControl*>(findControl(kOutputCaptionId)))
        output->setTextString(groupLevel ? "Output Channels (to Group Output)"
                                         : "Output Channels (to Instrument Output)");
    for (int32_t id : {kLfeCutoffId, kAirAbsorptionId, kDopplerId, kDelayPanningId, kCloseButtonId, kRoutingButtonId})
        if (QV::QGL::Control* control = findControl(id))
            control->addListener(this);
    if (QV::QGL::Control* routing = findControl(kRoutingButtonId)) {
        routing->setVisible(arguments_.groupChain);
        routing->setEnabled(arguments_.groupChain);
    }
    show();
}

void SurroundPage::open()
{
    OptionDialogForm::open();
    // The value edits' number fields exist once their forms are open.
    const struct {
        int32_t id;
        double minimum, maximum;
    } ranges[] = {{kLfeCutoffId, 20, 2500}, {kAirAbsorptionId, 0, 100}, {kDopplerId, 0, 100}, {kDelayPanningId, 0, 100}};
    for (const auto& range : ranges)
        if (QV::QGL::ValueEditControl* field = edit(range.id)) {
            field->setMinimum(range.minimum);
            field->setMaximum(range.maximum);
        }
    show();
}

int32_t SurroundPage::chainSelector() const noexcept
{
    // The engine's chain selector counts the insert chain as 1 and bus n as
    // n + 3; -1 + 3 would name the send slots, where no panner sits.
    return arguments_.bus < 0 ? 1 : arguments_.bus + 3;
}

const BParFX* SurroundPage::block() const
{
    const BProgram* program = arguments_.engine ? arguments_.engine->rack().program(arguments_.address) : nullptr;
    if (!program)
        return nullptr;
    const int32_t slot = arguments_.chainPosition;
    if (arguments_.group >= 0) {
        const BGroup* group = program->group(arguments_.group);
        return group ? group->insertEffects.slot(slot) : nullptr;
    }
    if (arguments_.bus < 0)
        return program->insertBus.effectBlocks.slot(slot);
    if (arguments_.bus >= int32_t(std::size(program->buses)))
        return nullptr;
    return program->buses[arguments_.bus].effectBlocks.slot(slot);
}

// The output channel count of the live effect, -1 without one. A panner
// sends on its layout's speakers; the count its base holds follows the
// chain's width only once audio runs through it (and never for a group's
// chain, whose voices run copies), so the layout's count is the one shown.
int32_t SurroundPage::outputChannels() const
{
    const BProgram* program = arguments_.engine ? arguments_.engine->rack().program(arguments_.address) : nullptr;
    const int32_t slot = arguments_.chainPosition;
    if (!program || slot < 0 || slot >= BGroup::kInsertEffects)
        return -1;
    const BEffectBase* effect = nullptr;
    if (arguments_.group >= 0) {
        const BGroup* group = program->group(arguments_.group);
        if (group && group->effectObjects[slot].object)
            effect = static_cast<const BEffectBase*>(group->effectObjects[slot].object);
    } else if (arguments_.bus < 0) {
        effect = program->insertBus.effectObject(slot);
    } else if (arguments_.bus < int32_t(std::size(program->buses))) {
        effect = program->buses[arguments_.bus].effectObject(slot);
    }
    if (!effect)
        return -1;
    const int32_t configured = effect->configuredOutputChannelCount();
    return configured > 0 ? configured : effect->outputChannelCount;
}

void SurroundPage::show()
{
    const BProgram* program = arguments_.engine ? arguments_.engine->rack().program(arguments_.address) : nullptr;
    int32_t inputs = 0;
    if (program && arguments_.group >= 0) {
        if (const BGroup* group = program->group(arguments_.group))
            inputs = group->channelCount;
    } else if (program) {
        inputs = program->channelCount;
    }
    static_cast<QV::QGL::LabelControl*>(findControl(kInputCountId))->setTextString(std::to_string(inputs));
    const int32_t outputs = outputChannels();
    static_cast<QV::QGL::LabelControl*>(findControl(kOutputCountId))
        ->setTextString(outputs >= 0 ? std::to_string(outputs) : "???");

    const int32_t ids[] = {kLfeCutoffId, kAirAbsorptionId, kDopplerId, kDelayPanningId};
    for (int32_t id : ids)
        if (!edit(id))
            return;
    if (!block()) {
        for (int32_t id : ids)
            edit(id)->setUndefined(true);
        return;
    }
    for (int32_t id : ids)
        edit(id)->setUndefined(false);
    const auto read = [this](int32_t tag) {
        return GetEngineParameter(*arguments_.engine, arguments_.address, BParTag(tag), BParValueRequest::kPhysical,
                                  arguments_.chainPosition, arguments_.group, chainSelector())
            .asFloat();
    };
    edit(kLfeCutoffId)->setValue(read(kLfeCutoffTag));
    edit(kAirAbsorptionId)->setValue(read(kAirAbsorptionTag) * 100.0);
    edit(kDopplerId)->setValue(read(kDopplerTag) * 100.0);
    edit(kDelayPanningId)->setValue(read(kDelayPanningTag) * 100.0);
}

std::string SurroundPage::text(int32_t id) const
{
    if (const QV::QGL::ValueEditControl* field = edit(id))
        return field->isUndefined() ? QV::QGL::ValueEditControl::undefinedText() : field->formattedValue();
    auto* control = const_cast<SurroundPage*>(this)->findControl(id);
    if (auto* label = dynamic_cast<QV::QGL::LabelControl*>(control))
        return label->text();
    return std::string();
}

QV::QGL::ValueEditControl* SurroundPage::edit(int32_t id) const
{
    // The number field (control 4) of the value edit's embedded form.
    auto* host = dynamic_cast<QV::QGL::SubFormControl*>(const_cast<SurroundPage*>(this)->findControl(id));
    QV::QGL::Form* inner = host ? host->embeddedForm() : nullptr;
    return inner ? dynamic_cast<QV::QGL::ValueEditControl*>(inner->findControl(kValueFieldId)) : nullptr;
}

bool SurroundPage::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (code != QV::QGL::kValueChangedEvent)
        return false;
    if (controlId == kCloseButtonId || controlId == kRoutingButtonId) {
        finish(controlId == kCloseButtonId ? 1 : 2);
        return true;
    }
    int32_t tag = 0;
    double scale = 0.01;
    switch (controlId) {
    case kLfeCutoffId: tag = kLfeCutoffTag, scale = 1.0; break;
    case kAirAbsorptionId: tag = kAirAbsorptionTag; break;
    case kDelayPanningId: tag = kDelayPanningTag; break;
    case kDopplerId: tag = kDopplerTag; break;
    default: return false;
    }
    const QV::QGL::ValueEditControl* field = edit(controlId);
    if (!arguments_.engine || !block() || !field || data == 0)
        return true;
    // The edit's notice differs between a step and a typed value; the field
    // holds the value either way.
    const float value = float(field->value().number * scale);
    SetEngineParameter(*arguments_.engine, arguments_.address, BParTag(tag), BParValueRequest::kPhysical, &value,
                       arguments_.chainPosition, arguments_.group, chainSelector(), true, false, true);
    // The options are saved with the instrument: an edit marks it changed,
    // so that removing or quitting asks first, and is an undo step.
    arguments_.engine->instrumentChanged(arguments_.address, UndoStepKind::kValueChanged, kFormId, controlId);
    return true;
}
