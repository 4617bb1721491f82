/*
 * Answers the main window panels' questions and carries out their commands on whatever engine the
 * callback yields at that moment. No engine pointer is kept between calls; without an engine the
 * queries give a neutral value or the one in the global preferences, and the commands leave the
 * engine part out. Slot queries walk from the rack to a container to a program, and a null on the
 * way gives the empty answer. The metronome and tone gains and the sync choice go into the
 * preferences first and reach the engine second.
 */
#include "ui/mainwindow/main_window_engine_ops.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/settings/preferences.h"

#include "host/master_clock_midi.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace {

// A stored name may hold no text at all.
std::string textOf(const BString& text) { return text.text() ? std::string(text.text()) : std::string(); }

constexpr int32_t kMasterVolumeTag = 294;
constexpr int32_t kMasterTuneTag = 296;

} // namespace

bool EngineMainWindowOps::takeStatusMessage(std::string& text)
{
    BEngine* e = engine();
    if (!e)
        return false;
    // The message lands in a local buffer first, so that the caller's text stays as it was when
    // there is nothing new to take.
    std::array<char, 1024> buffer{};
    if (!e->takeStatusMessage(buffer.data(), buffer.size()))
        return false;
    text = buffer.data();
    return true;
}

int32_t EngineMainWindowOps::editedInstrument()
{
    BEngine* e = engine();
    return e ? e->rack().currentInstrument() : -1;
}

int32_t EngineMainWindowOps::selectedSlot()
{
    BEngine* e = engine();
    return e ? e->guiState.selectedSlot : -1;
}

int32_t EngineMainWindowOps::currentSlot()
{
    BEngine* e = engine();
    // Without an engine this answers slot 0, not -1 as selectedSlot does, so the result does not
    // tell a missing engine from the first slot.
    return e ? e->currentRackSlot() : 0;
}

int32_t EngineMainWindowOps::slotKind(int32_t slot, std::string& name)
{
    BEngine* e = engine();
    const BProgramContainer* container = e ? e->rack().slot(slot) : nullptr;
    if (!container)
        return BProgramContainer::kEmpty;
    // A bank is recognised before any program is looked for, so one without programs still counts
    // as a bank and gives its own name.
    if (container->kind() == BProgramContainer::kBank) {
        name = textOf(container->name);
        return BProgramContainer::kBank;
    }
    // A container that is no bank and has no program reads as empty; the name is then left
    // untouched, as it is for a missing container.
    const BProgram* program = container->singleProgram();
    if (!program)
        return BProgramContainer::kEmpty;
    name = textOf(program->name);
    return BProgramContainer::kSingle;
}

bool EngineMainWindowOps::instrumentName(int32_t address, std::string& name)
{
    BEngine* e = engine();
    const BProgram* program = e ? e->rack().program(address) : nullptr;
    if (!program)
        return false;
    name = textOf(program->name);
    return true;
}

bool EngineMainWindowOps::slotProgramName(int32_t slot, std::string& name)
{
    BEngine* e = engine();
    const BProgramContainer* container = e ? e->rack().slot(slot) : nullptr;
    if (!container)
        return false;
    // The list is walked in its own order and numbers without a program are passed over: with 3
    // and 7 listed and no program 3, the name is that of program 7. A bank in which no number
    // leads to a program answers false like an empty slot.
    for (const int16_t number : container->programList)
        if (const BProgram* program = container->program(number)) {
            name = textOf(program->name);
            return true;
        }
    return false;
}

int32_t EngineMainWindowOps::newInstrument()
{
    BEngine* e = engine();
    return e ? e->newInstrument() : -1;
}

int32_t EngineMainWindowOps::newBank()
{
    BEngine* e = engine();
    return e ? e->newBank() : -1;
}

void EngineMainWindowOps::clearRack()
{
    if (BEngine* e = engine())
        e->clearRack();
}

void EngineMainWindowOps::selectSlotStep(int32_t direction)
{
    if (BEngine* e = engine())
        e->selectNextLoadedSlot(direction);
}

void EngineMainWindowOps::restart()
{
    if (BEngine* e = engine())
        e->restart();
}

void EngineMainWindowOps::resetPlayedMarks()
{
    if (BEngine* e = engine())
        e->resetPlayedMarks(-1, false);
}

void EngineMainWindowOps::purgeSamples(int32_t mode)
{
    if (BEngine* e = engine())
        e->purgeSamples(-1, false, mode);
}

int32_t EngineMainWindowOps::activeVoices()
{
    BEngine* e = engine();
    return e ? e->activeVoiceCount : 0;
}

int64_t EngineMainWindowOps::sampleMemory()
{
    BEngine* e = engine();
    return e ? e->sampleMemory(1, true, 0) : 0;
}

float EngineMainWindowOps::processingLoad()
{
    BEngine* e = engine();
    return e ? e->processingLoad() : 0.0f;
}

float EngineMainWindowOps::streamingLoad()
{
    BEngine* e = engine();
    return e ? e->streamingLoad() : 0.0f;
}

bool EngineMainWindowOps::takeProcessingOverload()
{
    BEngine* e = engine();
    return e && e->takeRenderOverloadFlag();
}

bool EngineMainWindowOps::takeStreamingOverload()
{
    BEngine* e = engine();
    return e && e->takeStreamOverloadFlag();
}

// --- The master values --------------------------------------------------------------

float EngineMainWindowOps::tempo()
{
    BEngine* e = engine();
    // The preference holds thousandths of a beat per minute: 120000 reads as 120.0.
    return e ? e->tempo() : float(gPreferences.masterTempo) * 0.001f;
}

void EngineMainWindowOps::setTempo(float bpm)
{
    if (BEngine* e = engine())
        e->setMasterTempo(bpm);
}

float EngineMainWindowOps::masterTune()
{
    BEngine* e = engine();
    return e ? e->rack().masterTune : gPreferences.masterTune;
}

void EngineMainWindowOps::setMasterTune(float factor)
{
    if (BEngine* e = engine())
        e->setMasterTune(factor);
}

float EngineMainWindowOps::masterVolume()
{
    BEngine* e = engine();
    return e ? e->rack().masterVolume : gPreferences.masterVolume;
}

void EngineMainWindowOps::setMasterVolume(float gain)
{
    if (BEngine* e = engine())
        e->setMasterVolume(gain);
}

bool EngineMainWindowOps::masterValuesChanged()
{
    BEngine* e = engine();
    // The engine-wide flag set lies above the instrument addresses.
    constexpr int32_t kEngineWide = BBank::kMaxAddress + 1;
    // Either flag is enough. The answer does not say which value moved, so a caller has to read
    // both again.
    return e && (e->isParameterFlagSet(kEngineWide, kMasterVolumeTag) || e->isParameterFlagSet(kEngineWide, kMasterTuneTag));
}

bool EngineMainWindowOps::metronomeOn()
{
    BEngine* e = engine();
    return e && e->metronomeOn != 0;
}

void EngineMainWindowOps::setMetronome(bool on)
{
    if (BEngine* e = engine())
        e->setMetronome(on);
}

void EngineMainWindowOps::setMetronomeVolume(float gain)
{
    // Must be stored before the switch below, which is when the engine picks the gain up; the
    // other way round a sounding metronome would keep its old gain.
    gPreferences.metronomeVolume = gain;
    // The engine takes the volume as the metronome switches: switching a
    // sounding one on again hands it the new volume at once.
    BEngine* e = engine();
    // Only a metronome that is already on is switched again, or a change of volume would start a
    // silent one.
    if (e && e->metronomeOn)
        e->setMetronome(true);
}

bool EngineMainWindowOps::referenceToneOn()
{
    BEngine* e = engine();
    return e && e->referenceToneOn != 0;
}

void EngineMainWindowOps::setReferenceTone(bool on)
{
    if (BEngine* e = engine())
        e->setReferenceTone(on);
}

void EngineMainWindowOps::setReferenceToneVolume(float gain)
{
    gPreferences.refToneVolume = gain;
    // As the metronome's: a sounding tone keeps its phase and takes the
    // new volume.
    BEngine* e = engine();
    if (e && e->referenceToneOn)
        e->setReferenceTone(true);
}

bool EngineMainWindowOps::takeBeatBlink()
{
    BEngine* e = engine();
    return e && e->takeBeatBlink();
}

bool EngineMainWindowOps::externalSync() { return gPreferences.syncToExtTempo; }

void EngineMainWindowOps::setExternalSync(bool on)
{
    // The host's clock follows the preference from its next block on.
    gPreferences.syncToExtTempo = on;
    if (BEngine* e = engine())
        e->setHostSyncFlag(on);
}

bool EngineMainWindowOps::externalClockPresent()
{
    BEngine* e = engine();
    if (!e)
        return false;
    // The active clock is asked before the own one, and the first that is a MIDI clock decides,
    // even when its answer is false. A null pointer fails the cast and is passed over like a clock
    // of another type.
    for (QV::AB::MasterClock* clock : {e->activeClock, e->ownClock})
        if (const auto* midi = dynamic_cast<const QV::AB::MasterClockMidi*>(clock))
            return midi->externalClockPresent();
    return false;
}

bool EngineMainWindowOps::transportRunning()
{
    BEngine* e = engine();
    return e && e->transportPlaying != 0;
}

void EngineMainWindowOps::transportCommand(bool start, bool rewind)
{
    BEngine* e = engine();
    if (!e || externalSync())
        return;
    // The standalone program's transport is its own master clock; a host
    // that embeds the engine is asked to move its own.
    if (!e->runsStandalone()) {
        e->hostTransportCommand(start, rewind ? 1 : 0);
        return;
    }
    QV::AB::MasterClock* clock = e->ownClock;
    if (!clock)
        return;
    // Rewind counts only when stopping: a start ignores it here, while the embedding host above is
    // handed both values.
    if (start)
        clock->play();
    else
        clock->stop(rewind);
}

namespace {

// The program the slot plays; null for an empty slot or one outside the rack.
BProgram* slotProgram(BEngine* e, int32_t slot)
{
    const BProgramContainer* container = e ? e->rack().slot(slot) : nullptr;
    return container ? container->currentProgram() : nullptr;
}

} // namespace

int32_t EngineMainWindowOps::firstProgram(int32_t slot)
{
    BEngine* e = engine();
    const BProgramContainer* container = e ? e->rack().slot(slot) : nullptr;
    // The number is taken from the list without checking that its program exists, unlike in
    // slotProgramName. It is a number within the slot, not an address: slot 2 listing 5 first
    // answers 5, where the address is 2 x 128 + 5 = 261.
    return container && !container->programList.empty() ? container->programList.front() : -1;
}

bool EngineMainWindowOps::slotSilenced(int32_t slot)
{
    BEngine* e = engine();
    // Stays false without an engine. The call delivers both states at once; the solo state is not
    // passed on.
    bool silenced = false;
    bool solo = false;
    if (e)
        e->slotSoloMute(slot, silenced, solo);
    return silenced;
}

void EngineMainWindowOps::heldNotes(int32_t slot, int32_t (&held)[128])
{
    BEngine* e = engine();
    const BProgram* program = slotProgram(e, slot);
    // This also covers a missing engine, since slotProgram then answers null; the code below may
    // therefore use the engine pointer unchecked.
    if (!program) {
        std::fill(std::begin(held), std::end(held), 0);
        return;
    }
    if (program->keyboardUI.pressedSupport() == 1) {
        e->slotKeyStates(slot, held);
        return;
    }
    // Each word of the keyboard's table holds two keys of two bytes
    // {velocity, released mark}; the velocity stays after the release until
    // the table is cleared, so a released key does not count as held.
    for (int32_t entry = 0; entry < 64; ++entry) {
        // Each word is loaded whole, but the 64 loads are not one snapshot: keys in different
        // words may show slightly different moments.
        const uint32_t word = e->keyStateTables[1][entry].load(std::memory_order_relaxed);
        for (int32_t half = 0; half < 2; ++half) {
            // The lower key sits in the low 16 bits. Entry 30 holds notes 60 and 61: in the word
            // 0x00500140 note 60 has velocity 0x40 but mark 1 and reads 0, while note 61 has
            // velocity 0x50 and mark 0 and reads 80. For the lower key the upper half is still in
            // the pair, and the masks drop it.
            const uint32_t pair = word >> (16 * half);
            held[2 * entry + half] = (pair >> 8) & 0xFFu ? 0 : int32_t(pair & 0xFFu);
        }
    }
}

void EngineMainWindowOps::keyColours(int32_t slot, uint8_t (&colours)[128])
{
    if (BEngine* e = engine())
        e->slotKeyColours(slot, colours);
    else
        std::fill(std::begin(colours), std::end(colours), uint8_t(0));
}

// The result speaks for the range alone: the name may be filled although the answer is false. Both
// texts are cleared first, so nothing from an earlier note survives an early return.
bool EngineMainWindowOps::keyTexts(int32_t slot, int32_t note, std::string& name, std::string& range)
{
    name.clear();
    range.clear();
    BProgram* program = slotProgram(engine(), slot);
    if (!program || note < 0 || note >= BKeyboardUI::kKeys)
        return false;
    // One byte more than the longest name, for the terminating zero.
    std::array<char, BKeyRecord::kNameBytes + 1> buffer{};
    program->keyboardUI.keyName(note, buffer.data(), int32_t(buffer.size()));
    name = buffer.data();
    // A negative bound means that the note lies in no range.
    if (program->keyboardUI.keyRangeBound(note, 0) < 0)
        return false;
    range = program->keyboardUI.keyRangeName(note);
    return true;
}

void EngineMainWindowOps::controllerValues(int32_t slot, float& modulation, float& bend)
{
    // Both values are set to rest first, so that the caller gets defined ones without an engine.
    modulation = 0.0f;
    bend = 0.0f;
    if (BEngine* e = engine())
        e->keyboardControllerState(slot, modulation, bend);
}

bool EngineMainWindowOps::queueGuiMidiEvent(int32_t address, int32_t code, int32_t value, bool direct)
{
    BEngine* e = engine();
    // A missing engine answers false just like a full table, so a caller that repeats dropped
    // events goes on repeating them until an engine takes them.
    return e && e->postGuiMidiEvent(address, code, value, direct, -1);
}
