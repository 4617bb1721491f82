/*
 * Connects the engine to its host interface. The constructor binds clocks, applier and state
 * services; after that, engine calls for MIDI, parameter edits, monitoring and used outputs are
 * passed on to the host, and calls that need it do nothing or give a neutral answer when it is
 * null. updateTempo runs in the other direction, reading the active clock and requesting a
 * re-synchronisation when the tempo has moved.
 */
#include "instrument.h"
#include "instrument_state_services.h"

#include "engine/memory/pool_mem.h"
#include "engine/instrument/controller_assignment.h"
#include "engine/settings/preferences.h"
#include "engine/model/bank.h"
#include "varave/abcore/interface_base.h"
#include "varave/abcore/midi_event.h"
#include "varave/abcore/transport.h"

#include <bitset>
#include <cmath>
#include <cstdlib>

std::atomic<int64_t> BInstrument::renderedBlockCount{0};

namespace {

// A tempo move smaller than this (beats per minute) re-synchronises nothing.
constexpr float kTempoResyncStep = 0.001f;

// The edit bracket of reportParameterChange.
constexpr int32_t kModeBeginAndSet = 1;
constexpr int32_t kModeSetAndEnd = 3;
constexpr int32_t kModeWholeEdit = 4;

} // namespace

void BPoolBuffer::release() noexcept
{
    if (!data)
        return;
    if (pool)
        pool->free(data);
    else
        std::free(data);
    // Clearing the pointer makes a second release do nothing.
    data = nullptr;
}

bool BInstrument::HostState::isProcessing() const noexcept { return host_ && host_->isProcessing(); }
void BInstrument::HostState::hostSync(int32_t follow)
{
    if (host_)
        host_->hostSync(follow);
}
void BInstrument::HostState::hostStart()
{
    if (host_)
        host_->hostStart();
}
void BInstrument::HostState::hostStop(int32_t mode)
{
    if (host_)
        host_->hostStop(mode);
}

BInstrument::BInstrument(QV::AB::InterfaceBase* host)
    : BEngine()
    , QV::AB::IInstrument(host, kHostParameters)
    , hostState_(host)
{
    eventAllocator.initOnce(kEventBlockBytes, kEventBlocksPerChunk, kEventBlocksPerChunk, 0);
    // The standalone program drives the host's own clocks; the host owns them.
    ownClock = host ? host->midiClock() : nullptr;
    activeClock = host ? host->clock : nullptr;
    for (auto& row : hostParamMap)
        for (int64_t& entry : row)
            entry = -1;
    // Controller and automation values reach their parameters through the
    // assignments' own handling (pick-up, switches); it keeps no state.
    static BControllerAssignmentApplier controllerApplier;
    setAutomationApplier(&controllerApplier);
    stateServices_ = &engineInstrumentStateServices();
    if (host) {
        host->setStandalone(true);
        host->setMonitoring(false, kMonitoringLevel);
    }
}

BInstrument::~BInstrument()
{
    // Released with free, so an array put here has to come from malloc or its relatives.
    std::free(paramValues);
    paramValues = nullptr;
    eventAllocator.release();
    for (BPoolBuffer& buffer : hostBuffers)
        buffer.release();
}

BHostProcessingState* BInstrument::hostInterface() const noexcept { return host ? &hostState_ : nullptr; }

void BInstrument::sendMidiToHost(uint8_t status, uint8_t data1, uint8_t data2, int32_t frameOffset) noexcept
{
    sendMidiToHostPort(status, data1, data2, -1, frameOffset);
}

void BInstrument::sendMidiToHostPort(uint8_t status, uint8_t data1, uint8_t data2, int32_t port,
                                     int32_t frameOffset) noexcept
{
    if (!host)
        return;
    QV::AB::MidiEvent event;
    event.kind = QV::AB::MidiEvent::kMidiMessage;
    event.offset = uint32_t(frameOffset);
    event.port = port;
    event.status = status;
    event.data1 = data1;
    event.data2 = data2;
    host->sendEvent(event);
}

void BInstrument::reportParameterChange(int32_t param, float value, int32_t mode, int32_t frameOffset) noexcept
{
    // Host parameter numbers travel as 16 bits.
    const uint16_t index = uint16_t(param);
    // The cut to 16 bits comes first: -1 turns into 65535 and is dropped here.
    if (index >= kHostParameters)
        return;
    // Modes 1, 3 and 4 let a caller spread one edit over several calls: 1 opens it, other modes
    // such as 2 only set values, and 3 closes it. Mode 4 does all of it in one call.
    if (mode == kModeBeginAndSet || mode == kModeWholeEdit)
        notifyBeginEdit(index, frameOffset);
    notifyParameterChanged(index, value, frameOffset);
    if (mode == kModeSetAndEnd || mode == kModeWholeEdit)
        notifyEndEdit(index, frameOffset);
}

void BInstrument::setMonitoring(bool value)
{
    BEngine::setMonitoring(value);
    if (host)
        host->setMonitoring(value, kMonitoringLevel);
}

void BInstrument::setSampleRate(double rate)
{
    BEngine::setSampleRate(rate);
    renderedBlockCount.store(0, std::memory_order_relaxed);
}

void BInstrument::reportUsedOutputs()
{
    if (!outputConfigurationLoaded || !host)
        return;
    std::bitset<BOutputConfiguration::kChannels> used;
    const int32_t* mapping = rack().outputs.physOutMapping;
    for (int32_t c = 0; c < BOutputConfiguration::kChannels; ++c)
        if (mapping[c] < BOutputConfiguration::kChannels)
            used.set(size_t(c));
    host->reportUsedOutputs(used);
}

void BInstrument::notifyAllParametersChanged()
{
    if (host)
        host->notifyParametersChanged(-1, -1);
}

bool BInstrument::isHostIdle() const { return !host || host->hostStateWord() == 0; }

double BInstrument::hostValue() const { return host ? double(host->hostValue()) : 0.0; }

void BInstrument::updateTempo() noexcept
{
    // Set before the active clock is read below, so if both are the same clock the new tempo
    // counts in this very block. A masterTempo of 120000 gives 120.0.
    if (!gPreferences.syncToExtTempo && ownClock)
        ownClock->setTempo(float(double(gPreferences.masterTempo) * 0.001));
    if (!activeClock)
        return;
    const float tempo = activeClock->getTempo();
    noteClockTempo(tempo);
    // Compared with the tempo of the last re-synchronisation, not of the previous block, so a slow
    // ramp still triggers: 120.0006 after 120.0 does nothing, 120.0012 does. noteClockTempo above
    // gets even the small moves.
    if (std::fabs(tempo - lastTempo) >= kTempoResyncStep) {
        lastTempo = tempo;
        // Re-creating the objects waits for engine jobs and allocates: the
        // "Script" worker does it.
        requestTempoResync();
    }
}

void BInstrument::activate() {}
void BInstrument::channelsChanged() {}
// The cast picks the double overload; without it this function would call itself.
void BInstrument::setSampleRate(uint32_t rate) { setSampleRate(double(rate)); }
