#pragma once
// C_EQ: one equaliser band of a source instrument, carried by the target
// model (not written).
//
// Threads: one thread at a time.

namespace morvex {

class C_EQ {
public:
    C_EQ() = default;
    C_EQ(const C_EQ&) = default;
    C_EQ& operator=(const C_EQ&) = default;
    virtual ~C_EQ() = default;

    // Hz.
    float GetFrequency() const { return frequency; }
    void SetFrequency(float value) { frequency = value; }
    // dB.
    float GetGain() const { return gain; }
    void SetGain(float value) { gain = value; }
    // Octaves.
    float GetBandwidth() const { return bandwidth; }
    void SetBandwidth(float value) { bandwidth = value; }
    void Copy(const C_EQ& from) { *this = from; }

    float frequency = 0.0f;
    float gain = 0.0f;
    float bandwidth = 0.0f;
};

} // namespace morvex
