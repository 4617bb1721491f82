#pragma once
// The state carried through one read or write of engine objects: the chunk
// stack, the numbers that describe the file, the referenced-file tables, and
// for a read the progress observer and the engine position being filled.
// A context is used by one thread from start to end.

#include "engine/serialisation/progress.h"
#include "engine/serialisation/serializable.h"

#include <array>
#include <cstdint>
#include <memory>

class BProgram;

namespace SER {

class EngineAccess;

class Context {
public:
    Context(int32_t fileVersion, int32_t libraryId);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    ChunkWriter& chunks() { return chunks_; }

    // 1 when a multi read could not place every stored container.
    int32_t containersSkipped = 0;
    // The writing program's version in hexadecimal-digit form (5612 is
    // stored as 0x5612); 0 for a file of a content library.
    int32_t fileVersion = 0;
    int32_t libraryId = 0;
    // Set by snapshot reading and writing: shaping tables read into existing
    // objects are merged, and version-17 slot arrays carry an extra i32.
    bool mergeShaping = false;

    ProgressObserver* progress() const { return observer_.get(); }
    UserAbortRequest* abortRequest() const { return abort_; }
    // Makes a glue over the sink the observer and the abort request; the
    // context owns it from now on.
    void attachProgress(LoadProgressSink& sink);

private:
    ChunkWriter chunks_;
    std::unique_ptr<ProgressObserver> observer_;
    UserAbortRequest* abort_ = nullptr;
};

inline void attachProgress(Context& context, LoadProgressSink& sink)
{
    context.attachProgress(sink);
}

class ReadContext : public Context {
public:
    ReadContext(EngineAccess* engine, int32_t fileVersion, int32_t libraryId, int32_t fileProgramVersion);

    // Sets the address being read (group -1) and creates or resets the
    // program there in the engine's rack.
    BProgram* beginInstrument(int32_t address);

    // The writer's program version: major << 24 | minor << 16 | micro << 8 | 255.
    int32_t fileProgramVersion = 0;
    EngineAccess* engine = nullptr;
    int32_t currentSlot = -1;
    int32_t currentAddress = -1; // slot * 128 + program
    int32_t currentGroup = -1;
    uint8_t loaderFlag = 0;
    uint8_t keepGroupRouting = 0;
    uint8_t keepRackObjects = 0;
    // Stored container slot -> the rack slot it was placed in.
    std::array<int32_t, 64> slotMap;
};

class WriteContext : public Context {
public:
    WriteContext(EngineAccess* engine, int32_t fileVersion, int32_t libraryId, int32_t pathMode);

    int32_t pathMode = 0;
    EngineAccess* engine = nullptr;
    // When false, objects write -1 for their run-time ids.
    bool writeIds = true;
    bool skipFlaggedSamples = false;
    // When not negative, containers and multis write only this program.
    int32_t singleAddress = -1;
};

} // namespace SER
