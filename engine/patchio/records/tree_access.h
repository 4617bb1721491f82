#pragma once
// Where the program tree records find the engine objects a read fills: the
// rack and the program at the read context's current address. A read may
// fill a rack that is not yet the engine's (a staged read): its records
// create and find instruments there, and use the engine for everything else.
//
// Threads: the reading thread.

#include "engine/serialisation/engine_access.h"

#include <cstdint>

class BBank;
class BEngine;
class BProgram;

namespace SER {

class Context;
class ReadContext;

// The engine access of a staged read: instruments are created in `rack`
// (built for `engine`, not the engine's own), every other request goes to
// the engine. Both outlive the access.
class StagedEngineAccess final : public EngineAccess {
public:
    StagedEngineAccess(BEngine& engine, BBank& rack) noexcept : engine_(engine), rack_(rack) {}

    BProgram* createInstrument(int32_t address) override;
    BBank* targetRack() override { return &rack_; }
    UnresolvedFileSet& unresolvedFiles() override;
    BEngineDialogs& dialogs() override;
    bool hasPendingSampleContainers() override;
    void prepareSampleContainers() override;

    BEngine& engine() const noexcept { return engine_; }
    BBank& rack() const noexcept { return rack_; }

private:
    BEngine& engine_;
    BBank& rack_;
};

// The engine being read into (also for a staged read); null when the
// context's engine is not one (a test double of the serialisation's engine
// access).
BEngine* engineOf(const ReadContext& context) noexcept;
// The rack being read into: the staged rack of a staged read, else the
// engine's; null without an engine.
BBank* rackOf(const ReadContext& context) noexcept;
// The program at the context's current address; null when there is none.
BProgram* currentProgram(const ReadContext& context) noexcept;
// The program at the current address; BWrongValue when there is none, so
// a record never reads into a missing object.
BProgram& requireCurrentProgram(const ReadContext& context);

} // namespace SER
