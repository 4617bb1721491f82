#pragma once
// What the instrument interface's state and preset operations ask of the
// loader and the writers: the whole rack as a sound container, loading a
// state back, the preset container of one instrument and the snapshot data
// of a snapshot preset. The loaders build the new rack aside and swap it in
// only when the load succeeds, so a failed load leaves the rack as it was.
//
// Threads: the host's control thread (the GUI thread in the program).

#include <cstddef>
#include <cstdint>

namespace QV::GP {
class Stream;
}

class BEngine;

class BInstrumentStateServices {
public:
    virtual ~BInstrumentStateServices() = default;

    // Writes the whole rack into the stream as a sound container. False when
    // it could not be written.
    virtual bool writeState(BEngine& engine, QV::GP::Stream& stream) = 0;
    // Loads the sound container at the stream's position in place of the
    // rack. 0 when the load failed (the rack is unchanged), else the
    // loader's result.
    virtual int32_t loadContainerState(BEngine& engine, QV::GP::Stream& stream) = 0;
    // Loads `size` bytes of patch data in place of the rack; 0 when the load
    // failed (the rack is unchanged), else the loader's result.
    virtual int32_t loadPatchData(BEngine& engine, const uint8_t* data, size_t size) = 0;
    // Writes the preset container of the instrument at `address` into the
    // stream. False when it cannot be built or its header is not valid;
    // nothing is written then.
    virtual bool writePresetRepository(BEngine& engine, int32_t address, QV::GP::Stream& stream) = 0;
    // Reads the preset item at the stream's position and applies its
    // snapshot data to the engine: the snapshot reader's result (0 applied,
    // 1 applied with a problem the instrument reports, any other value
    // failed), or -1 when the preset item cannot be read.
    virtual int32_t applySnapshotPreset(BEngine& engine, QV::GP::Stream& stream) = 0;
    // Raises (true) or lowers (false) the background loader's pause count;
    // the lowering that brings it back to 0 wakes the loader.
    virtual void pauseBackgroundLoading(bool pause) = 0;
};
