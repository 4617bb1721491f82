#pragma once
// A host interface on the audio bridge's base that records every call the
// instrument makes of it, and a master clock that records tempo requests,
// for the tests of the host-facing instrument.

#include "varave/abcore/interface_base.h"
#include "varave/abcore/midi_event.h"
#include "varave/abcore/transport.h"

#include <bitset>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace enginetest {

// A clock that only keeps what it is told: setTempo becomes its tempo at
// once. Allocates nothing in any operation.
class RecordingClock final : public QV::AB::MasterClock {
public:
    RecordingClock() noexcept : MasterClock(nullptr, 120.0f) {}

    void rateChanged() override {}
    void setTempo(float bpm) override
    {
        tempo = bpm;
        ++tempoRequests;
    }
    void setTimeSignature(int, int) override {}
    float getTempo() const override { return tempo; }
    int getNumerator() const override { return numerator; }
    int getDenominator() const override { return denominator; }
    void play() override {}
    void stop(bool) override {}
    void setPosition(const QV::AB::BeatTickTime&) override {}
    void setLoopEnabled(bool) override {}
    void setLoopStart(const QV::AB::BeatTickTime&) override {}
    void setLoopEnd(const QV::AB::BeatTickTime&) override {}
    void setSyncMode(int) override {}
    void processBlock(QV::AB::EventList&, QV::AB::EventList&, QV::AB::EventList&, int32_t, uint32_t,
                      uint64_t) override
    {
    }
    uint32_t getLatencyMs() const override { return 0; }
    void setLatencyMs(uint32_t) override {}
    double getLatencyFrames() const override { return 0.0; }
    double getTicksPerFrame() const override { return 0.0; }

    int tempoRequests = 0;
};

// One call of the host, as text ("begin 3 17", "set 3 0.5 17", "end 3 17",
// "standalone 1", "monitoring 0 85.0", ...), in the order made.
class FakeHost final : public QV::AB::InterfaceBase {
public:
    FakeHost() : InterfaceBase(0, 2) {}

    void sendEvent(const QV::AB::MidiEvent& event) override
    {
        std::string bytes(sizeof event, '\0');
        std::memcpy(bytes.data(), &event, sizeof event);
        events.push_back(bytes);
    }
    void beginParameterEdit(int index, int context) override
    {
        calls.push_back("begin " + std::to_string(index) + " " + std::to_string(context));
    }
    void parameterChanged(int index, float value, int context) override
    {
        calls.push_back("set " + std::to_string(index) + " " + std::to_string(value) + " " + std::to_string(context));
    }
    void endParameterEdit(int index, int context) override
    {
        calls.push_back("end " + std::to_string(index) + " " + std::to_string(context));
    }
    void hostSync(int follow) override { calls.push_back("hostSync " + std::to_string(follow)); }
    void hostStart() override { calls.push_back("hostStart"); }
    void hostStop(int mode) override { calls.push_back("hostStop " + std::to_string(mode)); }
    void notifyParametersChanged(int first, int last) override
    {
        calls.push_back("parametersChanged " + std::to_string(first) + " " + std::to_string(last));
    }
    void hostReserved15() override { calls.push_back("reserved15"); }
    void getTimeInfo(QV::AB::TransportInfo&) override { calls.push_back("timeInfo"); }
    void setStandalone(bool standalone) override { calls.push_back("standalone " + std::to_string(standalone)); }
    void reportUsedOutputs(const std::bitset<128>& used) override
    {
        calls.push_back("usedOutputs " + std::to_string(used.count()));
        usedOutputs = used;
    }
    void setMidiClockInput(bool on) override { calls.push_back("midiClockInput " + std::to_string(on)); }
    uint16_t hostStateWord() override { return stateWord; }
    float hostValue() override { return value; }
    void setMonitoring(bool on, float level) override
    {
        calls.push_back("monitoring " + std::to_string(on) + " " + std::to_string(level));
    }
    QV::AB::MasterClock* midiClock() override { return ownClock; }

    std::vector<std::string> calls;
    std::vector<std::string> events; // the raw bytes of each event record
    std::bitset<128> usedOutputs;
    uint16_t stateWord = 0;
    float value = 0.0f;
    QV::AB::MasterClock* ownClock = nullptr;
};

} // namespace enginetest
