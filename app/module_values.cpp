// The panels' parameter edits: a control's value becomes a parameter write
// with its edit-gesture notice, typed text goes through the acceptance
// rules, and the controls show the engine's values and texts back.
#include "app/module.h"

#include "app/control_parameter_table.h"
#include "app/parameter_controls.h"

#include "engine/text/bstring.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/parameters/get_engine_parameter.h"
#include "engine/parameters/par_descriptor.h"
#include "engine/parameters/set_engine_parameter.h"

#include "ui/toolkit/form.h"
#include "ui/toolkit/popup_menu.h"
#include "ui/toolkit/selector_control.h"
#include "ui/toolkit/switch_control.h"
#include "varave/gp/text_encoding.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int32_t kGestureTag = 547;
constexpr int32_t kSendOutputTag = 488;
constexpr int32_t kLastInstrumentAddress = 8191;
// Longer typed texts keep their first 511 bytes.
constexpr std::size_t kTypedTextLimit = 511;
constexpr float kTempo = 120.0f;

bool isInstrumentAddress(int32_t address) noexcept { return address >= 0 && address <= kLastInstrumentAddress; }

// Tags above 364 other than the gesture notice are handled by the engine's
// own rules, which the panels show only after a refresh.
bool needsInstrumentRefresh(int32_t address, int32_t tag) noexcept
{
    return isInstrumentAddress(address) && tag > 364 && tag != kGestureTag;
}

// The packed word the gesture notice carries in place of a chain: 1 begin,
// 2 change, 3 end.
int32_t gestureWord(int32_t chain, int32_t tag, bool first, bool final) noexcept
{
    const uint32_t gesture = final ? 3u : first ? 1u : 2u;
    return int32_t(((uint32_t(chain) & 0xFFu) | gesture << 8) << 16 | (uint32_t(tag) & 0xFFFFu));
}

// What a switch or knob of a switch event holds: a knob's position, a
// toolkit switch's state index, a selector's position.
float controlValue(QV::QGL::Control& control)
{
    if (auto* knob = dynamic_cast<ParameterKnob*>(&control))
        return knob->knobValue();
    if (auto* button = dynamic_cast<QV::QGL::SwitchControl*>(&control))
        return float(button->value());
    if (auto* selector = dynamic_cast<QV::QGL::SelectorControl*>(&control))
        return float(selector->normalisedValue());
    return 0.0f;
}

// "%1.3f" of n read back.
double printedAndReadBack(float n)
{
    char text[64];
    std::snprintf(text, sizeof text, "%1.3f", double(n));
    return std::atof(text);
}

bool readsAsNonZeroInteger(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10) != 0; }

// A number text that begins with a number: a sign, then a digit or a point
// and a digit.
bool beginsWithNumber(const std::string& numberText)
{
    const auto digit = [&](std::size_t i) {
        return i < numberText.size() && std::isdigit(static_cast<unsigned char>(numberText[i]));
    };
    const std::size_t i = !numberText.empty() && (numberText[0] == '-' || numberText[0] == '+') ? 1 : 0;
    return digit(i) || (i < numberText.size() && numberText[i] == '.' && digit(i + 1));
}

} // namespace

int32_t parameterFormId(const QV::QGL::Form& form)
{
    if (const auto* panel = dynamic_cast<const Module*>(&form))
        return panel->formResourceId();
    return form.resourceId();
}

void ParameterControl::bindParameter(int32_t formId, int32_t controlId) noexcept
{
    controlId_ = controlId;
    lookupControlParameter(formId, controlId, tag_, secondaryTag_);
}

// --- Reading and writing ---------------------------------------------------------------

void Module::setParameter(int32_t tag, BParValue value, int32_t chain, bool final)
{
    BEngine* e = engine();
    if (!e)
        return;
    if (chain < 0)
        chain = chainId();
    const int32_t address = instrumentAddress();
    SetEngineParameter(*e, address, tag, BParValueRequest::kNormalised, &value, chainPosition(), groupIndex(), chain,
                       false, false, final);
    if (needsInstrumentRefresh(address, tag))
        e->requestInstrumentRefresh(address);
}

void Module::writeParameter(int32_t tag, BParValue value, int32_t chain, bool final)
{
    setParameter(tag, value, chain, final);
    // Saved with the instrument: quitting or removing it asks first.
    if (BEngine* e = engine(); e && needsInstrumentRefresh(instrumentAddress(), tag))
        e->setInstrumentChanged(instrumentAddress(), true, true);
}

BParValue Module::normalisedValue(int32_t tag, int32_t chain) const
{
    BEngine* e = engine();
    if (!e)
        return BParValue();
    return GetEngineParameter(*e, instrumentAddress(), tag, BParValueRequest::kNormalised, chainPosition(),
                              groupIndex(), chain < 0 ? chainId() : chain);
}

BParValue Module::physicalValue(int32_t tag, int32_t chain) const
{
    BEngine* e = engine();
    if (!e)
        return BParValue();
    return GetEngineParameter(*e, instrumentAddress(), tag, BParValueRequest::kPhysical, chainPosition(), groupIndex(),
                              chain < 0 ? chainId() : chain);
}

std::string Module::displayText(int32_t tag, int32_t chain) const
{
    BEngine* e = engine();
    if (!e)
        return {};
    const char* text = GetEngineParameter(*e, instrumentAddress(), tag, BParValueRequest::kText, chainPosition(),
                                          groupIndex(), chain < 0 ? chainId() : chain)
                           .asText();
    return text ? std::string(text) : std::string();
}

// --- Control events ------------------------------------------------------------------------

bool Module::onKnobEvent(const KnobEvent& event)
{
    if (!event.knob)
        return event.final;
    ParameterKnob& knob = *event.knob;
    const int32_t tag = knob.parameterTag();
    if (event.kind == KnobEvent::kTypedText) {
        BEngine* e = engine();
        const int32_t chain = chainId();
        const std::string text = QV::GP::cutUTF8(event.text, kTypedTextLimit);
        const BParValueRequest request = BParValueRequest::forTag(tag, BParValueRequest::kText, kTempo);
        const float x = textToParameterValue(request, text.c_str());
        const BParDescriptor* d = describedParameter(tag);
        float n = d ? d->toNormalised(x) : x;
        if (d && d->bipolar)
            n = (n + 1.0f) / 2.0f;
        const std::string numberText = normalizeNumberText(text.c_str());
        if (e && (typedTextIsTaken(tag, n, numberText) || typedTextIsRead(tag, text))) {
            SetEngineParameter(*e, instrumentAddress(), tag, BParValueRequest::kText, text.c_str(), chainPosition(),
                               groupIndex(), chain, false, false, true);
            // A typed value is a finished edit, as a released drag is: the instrument is
            // marked unsaved and the edit becomes an undo step.
            if (instrumentAddress() >= 0)
                e->instrumentChanged(instrumentAddress(), 0, formResourceId(), knob.parameterControlId());
        }
        knob.setKnobText(displayText(tag, chain));
        if (e && needsInstrumentRefresh(instrumentAddress(), tag))
            e->requestInstrumentRefresh(instrumentAddress());
        refresh();
        return event.final;
    }
    const float value = knob.knobValue();
    if (event.kind == KnobEvent::kMainValue) {
        setParameter(tag, BParValue::ofFloat(value), -1, event.final);
        knob.setKnobText(displayText(tag));
        onParameterEdited();
        if (event.final)
            if (BEngine* e = engine(); e && instrumentAddress() >= 0)
                e->instrumentChanged(instrumentAddress(), 0, formResourceId(), knob.parameterControlId());
        setParameter(kGestureTag, BParValue::ofFloat(value), gestureWord(chainId(), tag, event.first, event.final),
                     true);
    } else if (event.kind == KnobEvent::kSecondaryValue) {
        // The secondary value is the id of an item of the knob's menu, and
        // every secondary tag (note values, units, the send output) takes a
        // whole number.
        // A pick is an edit of the instrument, as a turn of the knob is: it
        // is saved (quitting asks first) and is an undo step of its own.
        const BParValue choice = BParValue::ofInt(int32_t(std::lround(event.secondaryValue)));
        if (knob.secondaryKind() == ParameterControl::kSecondaryParameter) {
            writeParameter(knob.secondaryTag(), choice, -1, true);
            knob.setKnobValue(normalisedValue(tag).asFloat());
            knob.setKnobText(displayText(tag));
            onParameterEdited();
            recordFinishedEdit(knob.secondaryTag(), knob.parameterControlId());
        } else if (knob.secondaryKind() == ParameterControl::kSecondarySendOutput) {
            writeParameter(kSendOutputTag, choice, -1, true);
            recordFinishedEdit(kSendOutputTag, knob.parameterControlId());
        }
    }
    return event.final;
}

bool Module::onSwitchEvent(const SwitchEvent& event)
{
    if (!event.control || event.kind != SwitchEvent::kValueChanged)
        return event.final;
    const float value = controlValue(*event.control);
    int32_t tag = 0;
    if (auto* bound = dynamic_cast<ParameterControl*>(event.control)) {
        tag = bound->parameterTag();
    } else {
        int32_t secondary = 0;
        lookupControlParameter(formResourceId(), event.control->id(), tag, secondary);
    }
    setParameter(tag, BParValue::ofFloat(value), -1, event.final);
    onParameterEdited();
    // The rack-slot parameters belong to no instrument.
    const bool rackSlotTag = tag >= 305 && tag <= 311;
    if (event.final && !rackSlotTag)
        if (BEngine* e = engine(); e && instrumentAddress() >= 0)
            e->instrumentChanged(instrumentAddress(), 0, formResourceId(), event.control->id());
    setParameter(kGestureTag, BParValue::ofFloat(value), gestureWord(chainId(), tag, event.first, event.final), true);
    return event.final;
}

void Module::onMenuPick(QV::QGL::PopupMenu& menu)
{
    int32_t tag = 0;
    int32_t secondary = 0;
    const int32_t controlId = menu.rootMenu().id();
    lookupControlParameter(formResourceId(), controlId, tag, secondary);
    const QV::QGL::PopupMenu* chosen = menu.rootMenu().findSelectedMenu();
    if (!chosen)
        return;
    writeParameter(tag, BParValue::ofInt(int32_t(chosen->selectedId())), -1, true);
    recordFinishedEdit(tag, controlId);
}

void Module::onBoolSwitch(QV::QGL::Control& control)
{
    int32_t tag = 0;
    int32_t secondary = 0;
    lookupControlParameter(formResourceId(), control.id(), tag, secondary);
    if (BEngine* e = engine(); e && isInstrumentAddress(instrumentAddress()))
        e->setInstrumentChanged(instrumentAddress(), true, true);
    setParameter(tag, BParValue::ofBool(controlValue(control) > 0.0f), -1, true);
    recordFinishedEdit(tag, control.id());
}

void Module::recordFinishedEdit(int32_t tag, int32_t controlId)
{
    // A pick or a toggle is finished when it is made, as a released drag
    // is: without its own undo step, an undo would take it back together
    // with the edit before it and the redo would not bring it back.
    BEngine* e = engine();
    const bool rackSlotTag = tag >= 305 && tag <= 311;
    if (e && tag != 0 && !rackSlotTag && isInstrumentAddress(instrumentAddress()))
        e->instrumentChanged(instrumentAddress(), 0, formResourceId(), controlId);
}

void Module::onValueEdit(ParameterValueEdit& edit)
{
    // std::lround rounds halves away from zero: 2.5 -> 3, -2.5 -> -3.
    const double scaled = edit.value().toDouble() * double(edit.scale);
    setParameter(edit.tag, BParValue::ofInt(int32_t(std::lround(scaled))), -1, true);
    onParameterEdited();
}

// --- Showing values --------------------------------------------------------------------------

void Module::showKnobValue(ParameterKnob& knob) { knob.setKnobValue(normalisedValue(knob.parameterTag()).asFloat()); }

void Module::showKnobValueAndText(ParameterKnob& knob)
{
    knob.setKnobValue(normalisedValue(knob.parameterTag()).asFloat());
    knob.setKnobText(displayText(knob.parameterTag()));
    if (knob.secondaryTag() != 0)
        knob.setSecondaryValue(normalisedValue(knob.secondaryTag()).asInt());
}

void Module::showMenuValue(QV::QGL::PopupMenu& menu)
{
    int32_t tag = 0;
    int32_t secondary = 0;
    lookupControlParameter(formResourceId(), menu.id(), tag, secondary);
    menu.selectItemById(normalisedValue(tag).asInt());
}

void Module::showSwitchValue(QV::QGL::Control& control)
{
    int32_t tag = 0;
    int32_t secondary = 0;
    lookupControlParameter(formResourceId(), control.id(), tag, secondary);
    if (auto* button = dynamic_cast<QV::QGL::SwitchControl*>(&control))
        button->setValue(normalisedValue(tag).asBool() ? 1 : 0);
}

void Module::showValueEditValue(ParameterValueEdit& edit)
{
    if (edit.scale == 0.0f)
        return;
    edit.setValue(double(normalisedValue(edit.tag).asInt()) / double(edit.scale), false);
}

// --- The poll ------------------------------------------------------------------------------------

bool Module::pollControls()
{
    const int32_t address = instrumentAddress();
    BEngine* e = engine();
    if (address < 0 || !e)
        return false;
    const int32_t group = groupIndex();
    const bool keepAutomationMarks = e->rack().currentInstrument() >= 0;
    for (const auto& child : controls()) {
        QV::QGL::Control& control = *child;
        if (!control.isVisible())
            continue;
        const std::string& kind = control.typeName();
        const bool comboKnob = kind == "ComboKnob";
        auto* knob = dynamic_cast<ParameterKnob*>(&control);
        if (comboKnob && knob && address <= kLastInstrumentAddress && group >= 0 && showsModulation) {
            const float shown = e->modulationDisplayPosition(chainPosition(), knob->parameterTag());
            if (shown >= 0.0f)
                knob->showModulation(shown);
            else
                knob->hideModulation();
        }
        if (kind == "Switch") {
            int32_t tag = 0;
            int32_t secondary = 0;
            lookupControlParameter(formResourceId(), control.id(), tag, secondary);
            if (tag != 0 && address <= kLastInstrumentAddress && e->isParameterFlagSet(address, tag)) {
                if (auto* button = dynamic_cast<QV::QGL::SwitchControl*>(&control))
                    button->setValue(normalisedValue(tag).asBool() ? 1 : 0);
                control.invalidate();
            }
            continue;
        }
        if (!knob || (!comboKnob && kind != "ComboFader"))
            continue;
        const int32_t tag = knob->parameterTag();
        const bool clearMarks = !(keepAutomationMarks && (tag == 294 || tag == 295));
        bool changed = false;
        const auto showMain = [&] {
            knob->setKnobValue(normalisedValue(tag).asFloat());
            knob->setKnobText(displayText(tag));
            changed = true;
        };
        if (address <= kLastInstrumentAddress &&
            e->takeAutomationChanged(address, group, chainPosition(), chainId(), tag, clearMarks))
            showMain();
        if (e->isParameterFlagSet(address, tag))
            showMain();
        const int32_t secondary = knob->secondaryTag();
        if (comboKnob && secondary != 0 && e->isParameterFlagSet(address, secondary)) {
            const int32_t v = normalisedValue(secondary).asInt();
            knob->setSecondaryValue(v);
            showMain();
            // A speed locked to the zones' tempo has no value of its own.
            if (secondary == 407) {
                knob->setMainEnabled(v != 22);
                if (v == 22)
                    knob->setKnobText("zone");
            }
        }
        if (changed)
            onParameterEdited();
    }
    return false;
}

// --- Typed text ------------------------------------------------------------------------------------

float textToParameterValue(const BParValueRequest& request, const char* text)
{
    if (request.kind != BParValueRequest::kText || !text)
        return 0.0f;
    return request.toPhysical(text, nullptr);
}

bool typedTextIsTaken(int32_t tag, float n, const std::string& numberText)
{
    const char k = numberText.empty() ? '\0' : numberText[0];
    switch (tag) {
    case 9:
    case 10: return n != 0.0f || readsAsNonZeroInteger(numberText) || k == '0';
    case 16:
    case 244: return printedAndReadBack(n) != 0.397 || k == '0';
    case 45:
    case 48:
    case 51: return n != 0.0f || k == '2' || k == '-';
    case 47:
    case 50:
    case 143:
    case 191:
    case 296:
    case 317:
    case 325:
    case 355: return n != 0.5f || k == '0';
    case 135:
    case 148:
    case 320: return n != 1.0f || k == '0';
    case 154: return n != 0.0f || k == '1';
    case 204:
    case 205:
    case 206:
    case 207:
    case 208:
    case 209:
    case 210:
    case 211:
    case 294:
    case 301: return printedAndReadBack(n) != 0.63 || k == '0';
    case 295:
    case 302: return n != 0.5f || k == '0' || k == 'c';
    default: return n != 0.0f || k == '0' || k == '-';
    }
}

bool typedTextIsRead(int32_t tag, const std::string& text)
{
    const BParDescriptor* d = describedParameter(tag);
    if (!d || !d->parser)
        return false;
    const float read = d->parser(text.c_str());
    const float unread = d->parser("");
    if (std::isfinite(read) && std::isfinite(unread) && read != unread)
        return true;
    // A parser that holds its result in the range itself reads a number below
    // a range that does not start at 0 as it reads an empty text (the
    // equaliser's "10" Hz as its 40 Hz): a number is a value still, for a knob
    // whose parser reads numbers at all, not the steps or words of one.
    return beginsWithNumber(normalizeNumberText(text.c_str())) && d->parser("-1e6") != d->parser("1e6");
}
