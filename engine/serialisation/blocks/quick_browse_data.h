#pragma once
// QuickBrowseData: the editor's quick-browse record of an instrument.
//
// Stored (version 1): its one i32.
//
// Threads: control thread.

#include "engine/serialisation/serializable.h"

#include <cstdint>

class QuickBrowseData : public SER::BSerializable {
public:
    uint16_t chunkId() const override;
    uint16_t version() const override;
    void read(QV::GP::Stream& stream, uint16_t storedVersion, SER::ReadContext& context) override;
    void write(QV::GP::Stream& stream, SER::WriteContext& context) override;

    int32_t value = 0;
};
