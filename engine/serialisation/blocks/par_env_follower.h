#pragma once
// BParEnvF: the envelope-follower part of an internal modulator.
//
// Stored (version 96): f32 attack, decay, gain, adaption speed.
//
// Threads: control thread.

#include "engine/serialisation/serializable.h"

#include <cstdint>

class BParEnvF : public SER::BSerializable {
public:
    uint16_t chunkId() const override;
    uint16_t version() const override;
    void read(QV::GP::Stream& stream, uint16_t storedVersion, SER::ReadContext& context) override;
    void write(QV::GP::Stream& stream, SER::WriteContext& context) override;

    // The parameters' defaults below, version 96.
    void reset();

    float attack = 25.0f;  // ms
    float decay = 750.0f;  // ms
    float gain = 0.0f;     // dB, 6 dB per doubling
    float adapt = -12.0f;  // dB, 6 dB per doubling
    uint16_t blockVersion = 0x60;
};
