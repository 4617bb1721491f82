/*
 * Gives a parameter control MIDI learn, automation and modulation assignments, a context menu and
 * a drop target. Menu choices and module drops arrive as packed integer codes, and
 * modulationAction carries out the modulation ones for both. The engine is reached through the
 * object ops() returns, and after an edit a change record is queued with the owning Module so that
 * its panels refresh. Learning is a polled state: startLearn adds a timer, the ticks look for a
 * received controller, and learnDone stores the assignment and ends the state. Without a Module as
 * owner, nearly everything here does nothing.
 */
#include "ui/controls/smart_control.h"

#include "ui/controls/drop_payloads.h"

#include "app/module.h"
#include "app/shell_helpers.h"

#include "engine/text/bstring.h"
#include "engine/base/message_box.h"
#include "engine/model/automation_object.h"
#include "engine/model/engine.h"
#include "engine/model/engine_support.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/render/render_operations.h"

#include "ui/toolkit/form.h"
#include "ui/toolkit/form_container.h"
#include "ui/toolkit/text_edit_control.h"

#include "ui/window/drag_drop.h"
#include "ui/window/key_codes.h"
#include "ui/window/window_events.h"
#include "varave/gp/text_encoding.h"

#include <algorithm>
#include <cstdio>

// Null gives an empty string, and valid UTF-8, plain ASCII included, passes unchanged; other bytes
// are converted from the ANSI code page. ANSI text that happens to form valid UTF-8 is taken as
// such: the bytes C3 A9 are read as one é.
std::string controlTextToUtf8(const char* text)
{
    if (!text)
        return {};
    std::string utf8 = text;
    if (!QV::GP::isValidUTF8(utf8))
        ansiToUtf8(utf8, text);
    return utf8;
}

namespace {

constexpr int32_t kLearnTimer = 1000;
// At 40 ms the received controllers are polled about 25 times a second while a learn runs.
constexpr int32_t kLearnTimerPeriodMs = 40;
constexpr int32_t kControllers = 128;
// Destinations up to and including this one can take a modulator inside a group; higher ones get
// the instrument's menu entries instead.
constexpr int32_t kHighestGroupParameter = 158;
constexpr int32_t kMidiControllerKind = 1;

// A code packs the action in bits 16 to 23, a sub code in bits 8 to 15 and an argument in bits 0
// to 7. 0x060107 reads as action 6, sub code 1, argument 7.
int32_t actionOf(int32_t code) noexcept { return (code >> 16) & 0xFF; }
int32_t subCodeOf(int32_t code) noexcept { return (code >> 8) & 0xFF; }
int32_t argumentOf(int32_t code) noexcept { return code & 0xFF; }

const std::string& localised(const char* literal) { return LocalizedText::application().get(literal); }

} // namespace

// --- The engine's operations ----------------------------------------------------------------

const BAutomationObject* EngineSmartControlOps::nextAutomationObject(const BAutomationObject* previous, int32_t number,
                                                                     int32_t kind)
{
    return engine_.nextAutomationAssignment(previous, number, kind);
}

// An empty program slot or a missing group counts as not selected.
bool EngineSmartControlOps::isGroupSelected(int32_t address, int32_t group)
{
    const BProgram* program = engine_.rack().program(address);
    const BGroup* g = program ? program->group(group) : nullptr;
    return g && g->selectedForEdit;
}

void EngineSmartControlOps::lockEngine() { engine_.lock(-1); }

void EngineSmartControlOps::releaseEngine() { engine_.releaseInstrument(-1); }

void EngineSmartControlOps::removeAutomation(int32_t address, int32_t group, int32_t slot, int32_t column, int32_t tag,
                                             int32_t kind, int32_t controller)
{
    // The engine takes these numbers in a different order from this method. They are all int32_t,
    // so a swapped pair would compile without a word.
    engine_.removeAutomation(address, group, controller, kind, tag, slot, column);
}

bool EngineSmartControlOps::addAutomation(int32_t address, int32_t group, int32_t slot, int32_t column, int32_t tag,
                                          int32_t kind, int32_t controller)
{
    return engine_.addAutomationToGroups(address, group, slot, column, tag, kind, controller, false);
}

int32_t EngineSmartControlOps::addInternalModulator(int32_t address, int32_t group, int32_t kind, int32_t subKind,
                                                    int32_t destination, int32_t slot)
{
    return engine_.addInternalModulator(address, group, kind, subKind, destination, slot);
}

int32_t EngineSmartControlOps::addExternalModulation(int32_t address, int32_t group, int32_t source, int32_t value,
                                                     int32_t destination, int32_t slot)
{
    return engine_.addExternalSource(address, group, source, value, destination, slot, false);
}

int32_t EngineSmartControlOps::addModulationTarget(int32_t address, int32_t group, int32_t modulator,
                                                   int32_t destination, int32_t slot)
{
    return engine_.addModulatorTarget(address, group, modulator, destination, slot, false);
}

void EngineSmartControlOps::instrumentChanged(int32_t address, int32_t notice)
{
    engine_.instrumentChanged(address, notice, 0, 0);
}

bool EngineSmartControlOps::controllerReceived(int32_t controller)
{
    return engine_.engineMidiControllerTouched(controller);
}

void EngineSmartControlOps::clearReceivedControllers() { engine_.clearReceivedControllers(); }

// mouseData must point to a mouse button event, since it is read without a test. The notice keeps
// that pointer rather than a copy, so it is good only as long as the event.
ControlNotice valueChangedNotice(QV::QGL::Control& sender, intptr_t mouseData)
{
    const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(mouseData);
    ControlNotice notice;
    // A mouse action of 0 is reported as a plain value change; other actions are passed on as
    // mouse button notices, and fromMouse below follows from that choice.
    notice.code = mouse.action != 0 ? QV::UIA::kMouseButtonEvent : QV::QGL::kValueChangedEvent;
    notice.data = mouseData;
    notice.x = mouse.x;
    notice.y = mouse.y;
    notice.sender = &sender;
    notice.kind = ControlNotice::kValueChanged;
    // A double click puts the control back to its default at once, with no
    // drag and no release after it: that too is a finished edit.
    notice.final = mouse.action == QV::UIA::kMouseRelease || mouse.action == QV::UIA::kMouseDoubleClick;
    notice.fromMouse = notice.code == QV::UIA::kMouseButtonEvent;
    return notice;
}

int32_t smartControlDestination(int32_t tag) noexcept
{
    // Only the described tags have a destination; the script controls'
    // tags (550 .. 5677) have no descriptor of their own.
    return destinationOfTag(tag);
}

// --- SmartControl ------------------------------------------------------------------------

SmartControl::SmartControl() = default;

// The window code and the menu may still hold pointers to this object, so both are withdrawn
// before the members they point to are destroyed.
SmartControl::~SmartControl()
{
    QV::UIA::forgetDropTarget(&dropTarget_);
    contextMenu_.removeListener(this);
}

// Null when the owner is missing or is not a Module; callers have to test it.
Module* SmartControl::module() const noexcept { return dynamic_cast<Module*>(owner()); }

int32_t SmartControl::moduleSlot() const
{
    const Module* m = module();
    return m ? m->chainPosition() : -1;
}

int32_t SmartControl::moduleColumn() const
{
    const Module* m = module();
    return m ? m->chainId() : -1;
}

// Operations set from outside take precedence; otherwise an adapter for the module's engine is
// made on first use and kept. The pointer should be fetched anew for each task, because a later
// call may replace the adapter.
SmartControlEngineOps* SmartControl::ops()
{
    if (ops_)
        return ops_;
    const Module* m = module();
    BEngine* engine = m ? m->engine() : nullptr;
    if (!engine)
        return nullptr;
    // A control can come under a module with another engine, and the adapter holds a reference to
    // the old one, so the engines are compared by address.
    if (!engineOps_ || &engineOps_->engine() != engine)
        engineOps_ = std::make_unique<EngineSmartControlOps>(*engine);
    return engineOps_.get();
}

void SmartControl::queueModuleChange(int32_t id)
{
    if (Module* m = module()) {
        const ChangeRecord record{id, 0};
        m->queueChange(&record, true);
    }
}

void SmartControl::setParameter(int32_t tag, bool) { setParameterTag(tag); }

void SmartControl::setValueText(const char*) {}

// The caller stores learnMode_ beforehand. If a learn already runs, the call returns early and the
// running timer serves the newly stored mode. Without a form no timer is added here; attach does
// it later.
void SmartControl::startLearn()
{
    if (learning_ || !module())
        return;
    learning_ = true;
    // Only what arrives from now on is learnt.
    if (SmartControlEngineOps* engine = ops())
        engine->clearReceivedControllers();
    if (QV::QGL::Form* f = form())
        f->addTimer(this, kLearnTimer, kLearnTimerPeriodMs);
}

// Ends a learn, with or without a result. A controller outside 0 to 127, such as the −1 used to
// cancel, skips the assignment but still stops the timer and refreshes the panels.
void SmartControl::learnDone(int32_t controller)
{
    Module* m = module();
    SmartControlEngineOps* engine = ops();
    if (m && engine && controller >= 0 && controller < kControllers) {
        if (learnMode_ == kLearnAutomation) {
            // Only an assignment in the panel's own group makes a second
            // one pointless: the same controller may already drive this
            // parameter in another group, and the learn must still reach
            // this one.
            const std::vector<CollectedAssignment> found = collectAssignments(controller, false);
            const bool here = std::any_of(found.begin(), found.end(),
                                          [&](const CollectedAssignment& a) { return a.group == m->groupIndex(); });
            if (!here) {
                engine->lockEngine();
                engine->addAutomation(m->instrumentAddress(), m->groupIndex(), moduleSlot(), moduleColumn(),
                                      parameterTag(), kMidiControllerKind, controller);
                engine->releaseEngine();
            }
        } else if (learnMode_ == kLearnModulation) {
            modulationAction(kLearnedControllerSource, false, controller);
        }
    }
    // The mode is cleared only after the branches above have read it.
    learnMode_ = kNoLearn;
    learning_ = false;
    if (QV::QGL::Form* f = form())
        f->removeTimer(this, kLearnTimer);
    if (m)
        queueModuleChange(m->instrumentAddress());
}

// --- Assignments -------------------------------------------------------------------------------

std::vector<CollectedAssignment> SmartControl::collectAssignments(int32_t controller, bool selectedGroupsOnly)
{
    // Walks the engine's assignments of one MIDI controller and copies the ones on this parameter.
    // The copies stay usable after the engine's list changes, which removeAutomation relies on.
    std::vector<CollectedAssignment> found;
    const Module* m = module();
    SmartControlEngineOps* engine = ops();
    if (!m || !engine)
        return found;
    const int32_t address = m->instrumentAddress();
    const int32_t slot = moduleSlot();
    for (const BAutomationObject* a = engine->nextAutomationObject(nullptr, controller, kMidiControllerKind); a;
         a = engine->nextAutomationObject(a, controller, kMidiControllerKind)) {
        // The tag alone is not enough, since the same parameter exists in other instruments and
        // slots; address and slot must match too.
        if (a->parTag != parameterTag() || a->ownerAddress != address || a->objIdx != slot)
            continue;
        // A negative group belongs to no single group, so such an assignment is kept whatever the
        // selection.
        if (selectedGroupsOnly && a->ownerGroup >= 0 && !engine->isGroupSelected(address, a->ownerGroup))
            continue;
        found.push_back({a->ownerGroup, a->objIdx, a->chain, a->parTag, a->adressMode, int32_t(a->adress)});
    }
    return found;
}

// Removes the controller from this parameter in the selected groups, one assignment per pass, and
// collects again after each because the engine's list has changed. Three assignments shrink 3, 2,
// 1, 0 and end on the empty list; a refused removal gives 3 and 3 again and stops there.
void SmartControl::removeAutomation(int32_t controller)
{
    const Module* m = module();
    SmartControlEngineOps* engine = ops();
    if (!m || !engine)
        return;
    // An engine that refuses a removal would leave the same assignments to
    // be collected for ever: a pass that removed nothing ends it.
    std::size_t before = SIZE_MAX;
    for (;;) {
        const std::vector<CollectedAssignment> found = collectAssignments(controller, true);
        if (found.empty() || found.size() >= before)
            break;
        before = found.size();
        const CollectedAssignment& a = found.front();
        engine->lockEngine();
        engine->removeAutomation(m->instrumentAddress(), a.group, a.slot, a.column, a.tag, a.kind, a.controller);
        engine->releaseEngine();
    }
}

// --- Modulation ----------------------------------------------------------------------------------

bool SmartControl::modulationAction(int32_t code, bool checkOnly, int32_t value)
{
    // With checkOnly nothing is changed and the result tells whether the code would be accepted.
    // The engine pointer is null in that case, so each call through it must stay behind a
    // checkOnly test.
    const int32_t target = destination();
    if (target < 0)
        return false;
    // A code with an empty action byte is a bare source number and is treated as an external
    // source.
    if (actionOf(code) == 0)
        code |= kExternalSourceAction;
    Module* m = module();
    SmartControlEngineOps* engine = checkOnly ? nullptr : ops();
    if (!checkOnly && (!m || !engine))
        return false;
    const int32_t address = m ? m->instrumentAddress() : -1;
    const int32_t group = m ? m->groupIndex() : -1;
    switch (actionOf(code)) {
    case 1:
        // Destination 158 still passes and 159 is refused, in the check as well, so a drag shows
        // the refusal before the drop.
        if (target > kHighestGroupParameter)
            return false;
        if (!checkOnly) {
            engine->addInternalModulator(address, group, subCodeOf(code), argumentOf(code), target, moduleSlot());
            engine->instrumentChanged(address, kModulatorAddedNotice);
            afterModulationAction();
        }
        return true;
    case 2:
        if (!checkOnly) {
            // The argument byte names the source and value goes with it: the controller number
            // when a learn calls, 1 from the menu and from drops.
            engine->addExternalModulation(address, group, argumentOf(code), value, target, moduleSlot());
            engine->instrumentChanged(address, kModulatorAddedNotice);
            afterModulationAction();
        }
        return true;
    case 5:
        // Adding a target to an existing modulator answers false to a check, so a drag carrying
        // such a code is not accepted. Its real call returns false too, and the menu handler
        // ignores that result.
        if (checkOnly)
            return false;
        // A result of −1 means the modulator has no target left; the user is told, and no
        // instrument change is reported.
        if (engine->addModulationTarget(address, group, subCodeOf(code), target, moduleSlot()) == -1)
            BMessageBox().show(BString(localised("No more modulation tagets left for this Modulator").c_str()), 4, 0,
                               0);
        else
            engine->instrumentChanged(address, kTargetAddedNotice);
        afterModulationAction();
        return false;
    default:
        return false;
    }
}

void SmartControl::afterModulationAction()
{
    // The engine's operations rebuild the modulators they changed; what is
    // left is the panels' refresh.
    if (const Module* m = module())
        queueModuleChange(m->instrumentAddress());
}

// --- The context menu ---------------------------------------------------------------------------

bool SmartControl::openContextMenu(int32_t x, int32_t y)
{
    // Builds the menu anew at each opening, because its entries depend on the group, the learn
    // state and the current assignments. It does not open without a module that accepts
    // modulation, or before the control sits on a form.
    Module* m = module();
    QV::QGL::Form* outer = form();
    if (!m || !m->acceptsModulation || !menuEnabled_ || !outer)
        return false;
    contextMenu_.removeAllItems();
    const int32_t target = destination();
    if (m->groupIndex() >= 0 && target >= 0) {
        if (target > kHighestGroupParameter)
            m->addInstrumentModulationEntries(contextMenu_);
        else
            m->addModulationEntries(contextMenu_, isSlotParameterDestination(target) ? moduleSlot() : -1);
    }
    // The separator is added only when modulation entries stand above it.
    if (contextMenu_.itemCount() > 0)
        contextMenu_.addSeparator();
    contextMenu_.addItemString(localised("Learn MIDI CC# Automation"), nullptr, kLearnAutomationValue);
    if (learning_ && learnMode_ == kLearnAutomation)
        contextMenu_.addItemString(localised("Cancel Learn MIDI Automation"), nullptr, kCancelAutomationValue);
    else if (learning_ && learnMode_ == kLearnModulation)
        contextMenu_.addItemString(localised("Cancel Learn MIDI Modulation"), nullptr, kCancelModulationValue);
    // Offers a removal entry for each controller assigned in the panel's own group. The number
    // shown counts the assignments in the selected groups, as the removal reaches those too: CC 7
    // in selected groups 0 and 2, seen from group 0, reads "CC# 7 (2 groups)".
    for (int32_t c = 0; c < kControllers; ++c) {
        const std::vector<CollectedAssignment> found = collectAssignments(c, true);
        for (const CollectedAssignment& a : found) {
            if (a.group != m->groupIndex())
                continue;
            char text[160];
            std::snprintf(text, sizeof text, "Remove MIDI Automation: CC# %d (%i ", int(a.controller),
                          int(found.size()));
            const std::string entry = text + localised(found.size() > 1 ? "groups" : "group") + ")";
            // Controller numbers fit in the low byte, where onControlEvent finds them again with
            // argumentOf.
            contextMenu_.addItemString(entry, nullptr, kRemoveAutomationValue | c);
        }
    }
    QV::QGL::FormContainer* container = outer->container();
    QV::QGL::Frame* frame = container ? container->hostingFrame() : nullptr;
    // Turns the form coordinates into window ones in place, so x and y must not be used as form
    // coordinates after this.
    outer->toWindow(x, y);
    return contextMenu_.showAt({x, y}, frame);
}

bool SmartControl::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (controlId != kContextMenuId || code != QV::QGL::kValueChangedEvent || !data)
        return false;
    const auto& menu = *reinterpret_cast<const QV::QGL::PopupMenu*>(data);
    // A negative index means the menu was closed without a choice.
    if (menu.selectedIndex() < 0)
        return false;
    const int32_t value = int32_t(menu.selectedId());
    // Action 6 marks the control's own entries for learning and removal; other codes come from the
    // module's modulation entries. The event counts as handled even if the modulation is refused.
    if (actionOf(value) != 6) {
        modulationAction(value, false, 1);
        return true;
    }
    switch (subCodeOf(value)) {
    case kLearnAutomation:
    case kLearnModulation:
        // The mode has to be stored before the learn starts, since learnDone picks the kind of
        // assignment from it.
        learnMode_ = subCodeOf(value);
        startLearn();
        break;
    case 3:
    case 4:
        learnDone(-1);
        break;
    case 5:
        learnMode_ = kNoLearn;
        break;
    case 6:
        removeAutomation(argumentOf(value));
        learnMode_ = kNoLearn;
        if (const Module* m = module())
            queueModuleChange(m->instrumentAddress());
        break;
    default:
        break;
    }
    return true;
}

// --- Drops ------------------------------------------------------------------------------------------

bool SmartControl::takeDrop(const QV::UIA::DragDropData& drag, bool checkOnly)
{
    // Serves both the hover check and the drop itself, so that what a drag is promised and what
    // the drop does follow the same tests. With checkOnly it returns before touching the engine.
    Module* m = module();
    if (!m)
        return false;
    int32_t code = 0;
    // Once the payload is read as a module drop its answer is final; the automation reading is
    // tried only for other payloads.
    if (readModuleDrop(drag, code))
        return m->groupIndex() >= 0 && modulationAction(code, checkOnly, 1);
    int32_t source = 0;
    int32_t kind = 0;
    if (!readAutomationDrop(drag, source, kind))
        return false;
    if (!m->acceptsModulation || !menuEnabled_ || parameterTag() == 0)
        return false;
    if (checkOnly)
        return true;
    SmartControlEngineOps* engine = ops();
    if (!engine)
        return false;
    engine->lockEngine();
    engine->addAutomation(m->instrumentAddress(), m->groupIndex(), moduleSlot(), moduleColumn(), parameterTag(), kind,
                          source);
    engine->releaseEngine();
    queueModuleChange(-1);
    return true;
}

bool SmartControl::handleDrag(int32_t code, intptr_t data)
{
    switch (code) {
    case QV::UIA::kDragOverEvent: {
        if (!data)
            return false;
        auto& drag = *reinterpret_cast<QV::UIA::DragDropData*>(data);
        if (!takeDrop(drag, true))
            return false;
        // The window code is handed the address of a member here, which is why detach and the
        // destructor withdraw it.
        drag.acceptDrop(&dropTarget_, platform::window::DROPEFFECT_COPY);
        dropHighlight_ = true;
        return true;
    }
    case QV::UIA::kDropEvent: {
        // The highlight is cleared whether or not the drop was taken, since no leave event need
        // follow a drop.
        const bool taken = data && takeDrop(*reinterpret_cast<const QV::UIA::DragDropData*>(data), false);
        dropHighlight_ = false;
        return taken;
    }
    case QV::UIA::kDragLeaveEvent:
        dropHighlight_ = false;
        return false;
    default:
        return false;
    }
}

// --- Toolkit --------------------------------------------------------------------------------------

void SmartControl::attach(QV::QGL::Form& outer)
{
    SubFormControl::attach(outer);
    // The flag keeps a repeated attach from registering the menu's listener twice; detach resets
    // it.
    if (!menuAttached_) {
        contextMenu_.setId(kContextMenuId);
        contextMenu_.attach(outer);
        contextMenu_.addListener(this);
        menuAttached_ = true;
    }
    // A learn outlives a detach, because learning_ stays set, and needs its timer again on the new
    // form.
    if (learning_)
        outer.addTimer(this, kLearnTimer, kLearnTimerPeriodMs);
}

void SmartControl::detach()
{
    contextMenu_.removeListener(this);
    if (contextMenu_.isAttached())
        contextMenu_.detach();
    menuAttached_ = false;
    // Another control may have become the drop target meanwhile, so the remembered one is dropped
    // only if it is this control's.
    if (dropHighlight_ && QV::UIA::rememberedDropTarget() == &dropTarget_)
        QV::UIA::forgetDropTarget(&dropTarget_);
    dropHighlight_ = false;
    SubFormControl::detach();
}

bool SmartControl::handleEvent(int32_t code, intptr_t data)
{
    switch (code) {
    case QV::QGL::kTimerTickEvent:
        // Polls the 128 controllers and takes the lowest one received, so if 1 and 7 arrive within
        // the same tick, 1 is learnt. learnDone clears learning_, which ends the polling.
        if (learning_)
            if (SmartControlEngineOps* engine = ops())
                for (int32_t c = 0; c < kControllers; ++c)
                    if (engine->controllerReceived(c)) {
                        learnDone(c);
                        return true;
                    }
        break;
    case QV::UIA::kMouseButtonEvent: {
        if (!data)
            break;
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        // A press or a double click opens the menu, but the release does not. If the menu cannot
        // open, the event goes on to the base class.
        if (mouse.button == QV::UIA::MouseButton::Right && mouse.action != QV::UIA::kMouseRelease &&
            openContextMenu(mouse.x, mouse.y)) {
            contextMenu_.menuControl().setOpeningButton(mouse.button);
            return true;
        }
        break;
    }
    case QV::UIA::kDragOverEvent:
    case QV::UIA::kDropEvent:
    case QV::UIA::kDragLeaveEvent:
        // Drag events end here, refused or not, and are not passed to the base class.
        return handleDrag(code, data);
    default:
        break;
    }
    return SubFormControl::handleEvent(code, data);
}
