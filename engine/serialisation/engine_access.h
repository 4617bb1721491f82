#pragma once
// The engine as the serialisation sees it, and the engine's dialogs. The
// engine implements these; the read context and the interactive-read
// preparation call nothing else of it. Tests use doubles.

#include "engine/serialisation/engine_services.h"

#include "engine/paths/path.h"

#include <cstdint>
#include <functional>

class BBank;
class BPath;
class BProgram;

namespace SER {

class ReadContext;
class UnresolvedFileSet;

// The engine's dialogs; the implementation without a user interface shows
// nothing and ignores jobs.
class BEngineDialogs {
public:
    static constexpr int32_t kCancel = 2;

    virtual ~BEngineDialogs() = default;
    // Shows the unresolved files of the file being read and records the
    // user's choices in the set; answers kCancel when the user cancelled.
    virtual int32_t showUnresolvedFiles(const BPath& file, UnresolvedFileSet& unresolved) = 0;
    virtual bool isProgressRunActive() = 0;
    // Runs the job under a progress window with the title.
    virtual void runWithProgress(const char* title, const std::function<void(LoadProgressSink&)>& job) = 0;
};

class EngineAccess {
public:
    virtual ~EngineAccess() = default;
    // Creates an empty program at the address (slot * 128 + program) or
    // resets the one there.
    virtual BProgram* createInstrument(int32_t address) = 0;
    // The rack the read fills: the staged rack of a staged read (its slots,
    // banks and output section), else the engine's own. Null for engines
    // without one (the default; test doubles of this layer).
    virtual BBank* targetRack() { return nullptr; }
    virtual UnresolvedFileSet& unresolvedFiles() = 0;
    virtual BEngineDialogs& dialogs() = 0;
    // True when a sample container listed for the current load is not open.
    virtual bool hasPendingSampleContainers() = 0;
    // Opens the listed sample containers.
    virtual void prepareSampleContainers() = 0;

    // Clears the restricted-switch flag of the program at the address (slot
    // * 128 + program); nothing when no program is there. The default does
    // nothing, for engines that keep no such flag.
    virtual void clearRestrictedSwitch(int32_t /*address*/) { }
    // The impulse-response folder of the program at the address; empty when
    // the program has none (the default).
    virtual BPath impulseResponseFolder(int32_t /*address*/) { return BPath(); }
};

// The preparation of a read the user started: the referenced files are
// checked, the user decides about the unresolved ones, the decisions go into
// the context and pending sample containers are opened. False when the user
// cancelled.
bool prepareInteractiveRead(EngineAccess& engine, ReadContext& context);

} // namespace SER
