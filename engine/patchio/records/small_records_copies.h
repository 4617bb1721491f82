#pragma once
// The records that carry groups and zones between instruments: a complete
// group with its zones (BGroupCompleteSer, chunk 47) and a list of zones
// (BZoneArraySer, chunk 46), both version 16. They are written from, and
// read into, the instrument the context names (its current address; on
// reading also its current group).
//
// BZoneArraySer: u32 count n, then n zone records. Only zones that have a
// sample are listed. Reading adds a zone to the current group for each record
// (SER::BWrongValue when the instrument is missing, the group is not one of
// its groups, or the instrument would hold more zones than it can).
//
// BGroupCompleteSer: the group's record, then a BZoneArraySer of the zones
// of that group. Reading keeps the target group's solo and mute, and, with
// the context's keep-group-routing flag, its MIDI channel and output. After
// the read the zones it added that have no sample are removed, the group's
// automation is pruned, its output routing released and its modulator
// objects rebuilt.
//
// Threads: the thread of the read or write; the target slot is locked by
// the caller for a read.

#include "engine/serialisation/context.h"
#include "engine/serialisation/serializable.h"

#include "varave/gp/stream.h"

#include <cstdint>
#include <vector>

class BZoneArraySer final : public SER::BSerializable {
public:
    // The zones `zoneIndices` of the instrument at `address` (for writing);
    // a reader needs neither.
    BZoneArraySer(int32_t address, std::vector<int32_t> zoneIndices);

    uint16_t chunkId() const override;
    uint16_t version() const override;
    void read(QV::GP::Stream& stream, uint16_t storedVersion, SER::ReadContext& context) override;
    void write(QV::GP::Stream& stream, SER::WriteContext& context) override;

    // The zone indices the last read added, in order.
    const std::vector<int32_t>& addedZones() const noexcept { return added_; }

    int32_t address;
    std::vector<int32_t> zones;

private:
    std::vector<int32_t> added_;
};

class BGroupCompleteSer final : public SER::BSerializable {
public:
    // Group `groupIndex` of the instrument at `address` (for writing).
    BGroupCompleteSer(int32_t address, int32_t groupIndex) noexcept
        : address(address)
        , groupIndex(groupIndex)
    {
    }

    uint16_t chunkId() const override;
    uint16_t version() const override;
    void read(QV::GP::Stream& stream, uint16_t storedVersion, SER::ReadContext& context) override;
    void write(QV::GP::Stream& stream, SER::WriteContext& context) override;
    void finishRead(uint16_t storedVersion, SER::ReadContext& context) override;

    int32_t address;
    int32_t groupIndex;

private:
    std::vector<int32_t> added_;
};
