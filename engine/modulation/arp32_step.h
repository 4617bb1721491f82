#pragma once
// BArp32Step: the 32-step modulator (arpeggiator and step sequencer), for 1
// to 16 targets (BArp32StepWithTargets<N>). What it generates is added with
// the step modulator. Threads: see cont_mod.h.

#include "engine/modulation/cont_mod.h"

class BArp32Step : public BContModWithFreq {
public:
    bool keepsRunningPhase() const noexcept override { return true; }
    bool hasStepInputs() const noexcept override { return true; }
    bool hasSpeedInput() const noexcept override { return true; }
    bool canRunFree() const noexcept override { return true; }
    // Both setters store the rate and make the sample period 1 / rate (a rate
    // of 0 or below keeps the period); setSampleRate also clears the block
    // counter.
    void setSampleRate(float rate) noexcept override
    {
        BContModWithFreq::setSampleRate(rate);
        takePeriod(rate);
    }
    void updateSampleRate(float rate) noexcept override
    {
        BContModWithFreq::updateSampleRate(rate);
        takePeriod(rate);
    }

    void* tables[4][8] = {};
    uint8_t flag = 0;

private:
    void takePeriod(float rate) noexcept
    {
        if (rate > 0.0f)
            samplePeriod = 1.0f / rate;
    }
};

template <int32_t N> using BArp32StepWithTargets = BContModWithTargets<BArp32Step, N>;
