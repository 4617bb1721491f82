#pragma once
// BObjectSynchroniser: the engine's object synchronisation. It rebuilds a
// group's modulator, source-mode and insert-effect objects (BGroup::
// rebuildModulatorObjects), an instrument's bus, insert and send effects and
// the rack's output-strip effects from their parameter blocks.
//
// Threads: control thread; see the operations it runs.

#include "engine/model/engine_interfaces.h"

class BEngine;

class BObjectSynchroniser final : public BObjectSync {
public:
    explicit BObjectSynchroniser(BEngine& engine) noexcept
        : engine_(engine)
    {
    }

    // Every group's objects (refreshing the voices' memory), every bus, the
    // insert chain and the send positions, all positions, through jobs.
    void resyncProgram(BProgram& program) override;
    // Every output strip with channels (all positions); `forced` rebuilds
    // each object. Under the engine lock: activation is direct.
    void resyncOutputStrips(bool forced) override;
    void syncGroupModulators(
        BGroup& group, bool updateMemory, bool useObjectLock, bool keepTargets, bool direct) override;

private:
    BEngine& engine_;
};
