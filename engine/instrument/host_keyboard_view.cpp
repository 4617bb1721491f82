/*
 * Feeds a host's keyboard display by polling. Each GUI timer tick goes through handleEvent to
 * tick, which chooses an instrument, reports moved automation values, then compares the
 * instrument's keys and touchstrips with mirror_ and sends what differs. mirror_, shown_ and
 * forceAll_ carry the knowledge of what the host already has from tick to tick, so a mirror entry
 * must change together with the message sent for it. Messages leave through a BKeyboardViewHost,
 * which may be owned by the view or supplied from outside.
 */
#include "host_keyboard_view.h"

#include "engine/base/gui_timers.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "host_assignment.h"

#include "varave/abcore/interface_base.h"

#include <cmath>
#include <cstring>

namespace {

// The instrument's host interface as the view's message sink.
class BInterfaceKeyboardHost final : public BKeyboardViewHost {
public:
    explicit BInterfaceKeyboardHost(QV::AB::InterfaceBase& host) noexcept : host_(host) {}
    void sendKeyboardMessage(int32_t code, const uint8_t* data, int32_t size) override
    {
        host_.sendKeyboardUiMessage(code, data, size);
    }
    void notifyParametersChanged() override { host_.notifyParametersChanged(-1, -1); }

private:
    QV::AB::InterfaceBase& host_;
};

} // namespace

BHostKeyboardView::BHostKeyboardView(BEngine& engine, BKeyboardViewHost& host) noexcept
    : engine_(engine), host_(host)
{
    // Started in the body, when the members a tick uses have been initialised.
    timer_ = startGuiTimer(&timerTarget_, kTickMs);
}

// host_ is bound to *ownedHost_, which works because ownedHost_ is declared before host_ and
// members are initialised in declaration order.
BHostKeyboardView::BHostKeyboardView(BEngine& engine, std::unique_ptr<BKeyboardViewHost> host) noexcept
    : ownedHost_(std::move(host)), engine_(engine), host_(*ownedHost_)
{
    timer_ = startGuiTimer(&timerTarget_, kTickMs);
}

// The timer's target is a member that refers back to this view, so the timer has to be cancelled
// before the members are destroyed.
BHostKeyboardView::~BHostKeyboardView() { cancelGuiTimer(&timerTarget_, timer_); }

std::unique_ptr<BEngineKeyboardUI> makeHostKeyboardView(BInstrument& instrument)
{
    if (!instrument.host)
        return nullptr;
    return std::make_unique<BHostKeyboardView>(instrument,
                                               std::make_unique<BInterfaceKeyboardHost>(*instrument.host));
}

bool BHostKeyboardView::handleEvent(int32_t event) noexcept
{
    if (event == kTimerEvent)
        tick();
    return true;
}

uint8_t BHostKeyboardView::hostColour(int32_t colour) noexcept
{
    // Indexed by the effective colour: 2 gives 3 and 3 gives 5. Codes outside 0 .. 20 give 16.
    static constexpr uint8_t kHost[21] = {17, 17, 3, 5, 0, 10, 8, 11, 1, 2, 4, 6, 7, 9, 11, 12, 13, 14, 15, 16, 17};
    return colour >= 0 && colour <= 20 ? kHost[colour] : 16;
}

int32_t BHostKeyboardView::chooseInstrument() const noexcept
{
    BBank& rack = engine_.rack();
    int32_t occupied = 0;
    int32_t single = -1;
    // The walk ends early once two occupied slots and a single instrument are known, so `occupied`
    // tells none, one or several apart and is not a total.
    for (int32_t s = 0; s < BBank::kSlotCount && !(occupied >= 2 && single >= 0); ++s) {
        const BProgramContainer* slot = rack.slot(s);
        if (!slot || slot->kind() == BProgramContainer::kEmpty)
            continue;
        ++occupied;
        // An instrument address is slot times kPrograms plus program, so this is the slot's
        // program 0.
        if (slot->kind() == BProgramContainer::kSingle && single < 0)
            single = s * BProgramContainer::kPrograms;
    }
    if (occupied == 0)
        return -1;
    if (occupied == 1 && single >= 0)
        return single;
    const BEngineGuiState& gui = engine_.guiState;
    if (gui.selectedAddress >= 0)
        return gui.selectedAddress;
    if (gui.selectedSlot >= 0 && gui.selectedSlot < BBank::kSlotCount)
        return gui.selectedSlot * BProgramContainer::kPrograms;
    for (int32_t s = 0; s < BBank::kSlotCount; ++s) {
        const BProgramContainer* slot = rack.slot(s);
        if (slot && slot->kind() != BProgramContainer::kEmpty && !gui.slotFlags[size_t(s)]
            && !slot->programList.empty())
            return s * BProgramContainer::kPrograms + slot->programList.front();
    }
    return single;
}

bool BHostKeyboardView::refreshAutomationValues(int32_t instrument) noexcept
{
    if (instrument < 0 || !engine_.rack().program(instrument))
        return false;
    // The host's own writes settle before the view reports them back.
    constexpr int32_t kHostWriteSettleMs = 500;
    constexpr float kReportedChange = 0.01f;
    const int64_t now = hostAssignmentNowTicks();
    bool changed = false;
    for (int32_t number = 0; number < int32_t(BInstrument::kHostParameters); ++number) {
        // Taken anew for each number, so a slot's table lock is held for one iteration only.
        BHeldHostAssignment a(engine_, number);
        if (!a || a->ownerAddress != instrument)
            continue;
        const float position = hostAssignmentPosition(engine_, *a);
        // lastHostValue moves only when a value is reported, so slow drift adds up: from 0.500 a
        // move to 0.506 stays quiet, and a further one to 0.512 is reported. A move inside the
        // settle time is not lost either; it still differs on a later tick.
        if (a->msSinceHostWrite(now) > kHostWriteSettleMs
            && (std::fabs(position - a->lastHostValue) > kReportedChange || a->hostValueChanged)) {
            a->lastHostValue = position;
            a->hostValueChanged = 0;
            changed = true;
        }
    }
    // The flag is taken first on purpose: with the operands swapped, a true `changed` would skip
    // the call and leave the flag set for the next tick.
    return engine_.takeAutomationChanged() || changed;
}

void BHostKeyboardView::tick() noexcept
{
    int32_t chosen = chooseInstrument();
    BProgram* program = chosen >= 0 ? engine_.rack().program(chosen) : nullptr;
    if (!program)
        chosen = -1;
    // Returns with forceAll_ untouched, so the first instrument to appear still gets its full key
    // state sent.
    if (chosen == -1 && shown_ == -1)
        return;
    // When the shown instrument goes away, empty_ is compared with the mirror for one tick, which
    // brings the host's display to the empty state; the next tick returns above.
    BKeyboardUI& state = program ? program->keyboardUI : empty_;
    const bool changed = chosen != shown_ || forceAll_;
    if (refreshAutomationValues(chosen))
        host_.notifyParametersChanged();

    for (int32_t key = 0; key < BKeyboardUI::kKeys; ++key) {
        BKeyRecord& now = *state.keyRecord(key);
        BKeyRecord& sent = *mirror_.keyRecord(key);
        const uint8_t k = uint8_t(key);

        // Each atomic is read once into a local, so the comparison, the mirror and the message
        // agree even if a script writes meanwhile.
        const int32_t type = now.keyType.load();
        if (type != sent.keyType.load() || forceAll_) {
            mirror_.setKeyType(key, type);
            const uint8_t message[2] = {k, uint8_t(type == 2 ? 1 : 0)};
            send(27, message, 2);
        }
        const int32_t colour = now.colour.load();
        if (colour != sent.colour.load() || forceAll_) {
            mirror_.setKeyColour(key, colour);
            const uint8_t message[2] = {k, hostColour(colour)};
            send(20, message, 2);
        }
        if (state.pressedSupport() == 1) {
            int32_t pressed = now.pressed.load();
            const int32_t count = now.pressedChangeCount.load();
            const int32_t last = sent.pressed.load();
            // A press and release between two ticks: the host sees the edge
            // now and the state it ended in on the next tick.
            if (pressed == last && count != sent.pressedChangeCount.load())
                pressed = last != 0 ? 0 : 1;
            // Storing the count makes the substituted edge happen once. With 0 sent last, a key
            // that reads 0 again under a new count sends 1 now; on the next tick the count
            // matches, 0 differs from the mirrored 1, and 0 is sent.
            sent.pressedChangeCount.store(count);
            if (pressed != last || changed) {
                sent.pressed.store(pressed);
                const uint8_t message[2] = {k, uint8_t(pressed)};
                send(19, message, 2);
            }
        }
        if (changed || now.nameChangeCount.load() != sent.nameChangeCount.load()) {
            // Starts zeroed, so whatever the name copy does not cover goes out as 0.
            uint8_t message[2 + BKeyRecord::kNameBytes] = {};
            bool differs = false;
            {
                // Both locks cover just the compare and the copies. The message is sent after they
                // are released, so the host call never runs while a script waits for the name.
                BSpinLock::ScopedLock holdNow(now.nameLock);
                BSpinLock::ScopedLock holdSent(sent.nameLock);
                differs = std::memcmp(now.name, sent.name, sizeof now.name) != 0;
                if (differs) {
                    std::memcpy(sent.name, now.name, sizeof now.name);
                    std::memcpy(message + 1, now.name, sizeof now.name);
                }
            }
            sent.nameChangeCount.store(now.nameChangeCount.load());
            // A new instrument or a new count only prompts the comparison; an identical name sends
            // nothing.
            if (differs) {
                message[0] = k;
                send(21, message, int32_t(sizeof message));
            }
        }
    }
    // Cleared only after the loop has pushed the type and colour of all keys.
    forceAll_ = false;

    if (state.pressedSupport() != mirror_.pressedSupport()) {
        mirror_.setPressedSupport(state.pressedSupport());
        const uint8_t message[1] = {uint8_t(state.pressedSupport() == 1 ? 1 : 0)};
        send(22, message, 1);
    }
    for (int32_t s = 0; s < 2; ++s) {
        const BTouchstrip& now = state.touchstrip(s);
        const BTouchstrip& sent = mirror_.touchstrip(s);
        // Strips are 0 and 1 in the state but 1 and 2 in the messages.
        const uint8_t strip = uint8_t(s + 1);
        const int32_t mode = now.mode.load();
        if (mode != sent.mode.load()) {
            mirror_.setTouchstripMode(s, mode);
            const uint8_t message[2] = {strip, uint8_t(mode)};
            send(23, message, 2);
        }
        for (int32_t v = 0; v < 2; ++v) {
            const float value = now.values[v].load();
            const float old = sent.values[v].load();
            // Two ordered comparisons instead of !=: a NaN is neither below nor above, so it is
            // not resent on every tick.
            if (value < old || value > old) {
                mirror_.setTouchstripValue(s, v + 1, value);
                uint8_t message[5] = {strip};
                std::memcpy(message + 1, &value, sizeof value);
                send(24 + v, message, 5);
            }
        }
        // These three values travel together: a change in one sends all three, while the mirror is
        // updated only for those that moved.
        bool any = false;
        float values[3];
        for (int32_t v = 0; v < 3; ++v) {
            values[v] = now.values[2 + v].load();
            const float old = sent.values[2 + v].load();
            if (values[v] < old || values[v] > old) {
                any = true;
                // The setter's value numbers skip 4: v of 0, 1 and 2 become 3, 5 and 6.
                mirror_.setTouchstripValue(s, v == 0 ? 3 : v + 4, values[v]);
            }
        }
        if (any) {
            uint8_t message[13] = {strip};
            std::memcpy(message + 1, values, sizeof values);
            send(26, message, 13);
        }
    }
    // Recorded last, because `changed` above depends on the previous instrument.
    shown_ = chosen;
}
