#pragma once
// BZone: one sample mapped onto a key and velocity range of an instrument.
// Allocated from the global object pool and owned by its program's zone
// list. The part the program's reset uses so far: the list position and the
// release of the zone's sample link. The zone's own members come with the
// zone object.
//
// Threads: control thread, under the slot lock.

#include <cstdint>

class BZone {
public:
    BZone() = default;
    virtual ~BZone() = default;
    BZone(const BZone&) = delete;
    BZone& operator=(const BZone&) = delete;

    // Unlinks the zone from its sample (under the sample-list lock) and
    // unloads a sample no zone uses any more. Nothing for a zone without a
    // sample.
    virtual void unlinkSample() {}
    // Whether the zone plays a sample.
    virtual bool hasSample() const noexcept { return false; }
    // Clears the "saved" mark of the zone's sample (bit 2 of its flags).
    virtual void clearSampleMark() noexcept {}

    // The zone's position in its program's zone list, written before the
    // background loader re-orders its requests.
    int32_t listPosition = -1;
};
