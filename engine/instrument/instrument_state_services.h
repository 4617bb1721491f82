#pragma once
// The instrument's state services over the engine's own writers and staged
// loaders: the host state as the state snapshot of the whole multi, states
// loaded back through the patch load (the rack is replaced only when the
// load succeeds), the host preset as the instrument's snapshot container,
// and the background loader paused through the loaders' busy count. Every
// instrument starts with these installed (BInstrument's constructor).
//
// Threads: the host's control thread (the GUI thread in the program).

#include "engine/instrument/instrument_state.h"

class BEngineInstrumentStateServices final : public BInstrumentStateServices {
public:
    bool writeState(BEngine& engine, QV::GP::Stream& stream) override;
    int32_t loadContainerState(BEngine& engine, QV::GP::Stream& stream) override;
    int32_t loadPatchData(BEngine& engine, const uint8_t* data, size_t size) override;
    bool writePresetRepository(BEngine& engine, int32_t address, QV::GP::Stream& stream) override;
    int32_t applySnapshotPreset(BEngine& engine, QV::GP::Stream& stream) override;
    void pauseBackgroundLoading(bool pause) override;
};

// The one instance the instruments share (it holds no state).
BEngineInstrumentStateServices& engineInstrumentStateServices() noexcept;
