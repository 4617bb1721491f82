#pragma once
// The state carried through one read or write of engine objects: the chunk
// stack, the numbers that describe the file, the referenced-file tables, and
// for a read the progress observer and the engine position being filled.
// A context is used by one thread from start to end.

#include "engine/serialisation/progress.h"
#include "engine/serialisation/serializable.h"

#include "engine/paths/path.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class BProgram;

namespace SER {

class EngineAccess;
class UnresolvedFileSet;

// A file time in memory: microseconds since 1970-01-01 00:00:00 UTC as a
// signed 64-bit count, or kNoTime.
constexpr uint64_t kNoTime = 0x7FFFFFFFFFFFFFFEull;

// File states left by the referenced-file check.
constexpr int32_t kFileUnchanged = 1;
constexpr int32_t kFileModified = 2;
constexpr int32_t kFileMissing = 3;

class Context {
public:
    // The library folder is the folder of the content library the two
    // numbers name, empty when there is none or it is not on disk.
    Context(const BPath& filePath, int32_t fileVersion, int32_t libraryId);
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

    BPath libraryFolder;
    BPath filePath;

    // The referenced-file tables. Stored objects hold an index into one of
    // them (-1 for none); the file table chunk carries them once per file.
    // Table 1: single files.
    std::vector<BPath> table1;
    // Table 2: the zones' sample files, with a time stamp (kNoTime for none),
    // a sample value and the state the file check left, all by one index.
    std::vector<BPath> table2;
    std::vector<uint64_t> timeStamps;
    std::vector<int32_t> sampleValues;
    std::vector<int32_t> fileStates;
    // Table 3: further files with one extra value each (impulse responses:
    // the IR path flag).
    std::vector<BPath> table3;
    std::vector<int32_t> extraValues;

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
    ReadContext(EngineAccess* engine, const BPath& filePath, int32_t fileVersion, int32_t libraryId,
                int32_t fileProgramVersion);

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
    // Zone samples are registered from their headers; their data is not
    // loaded by the read.
    bool headersOnly = false;
    // Stored container slot -> the rack slot it was placed in.
    std::array<int32_t, 64> slotMap;

    // Fills the set with the referenced files that are missing or whose time
    // differs from the stored one, and sets the file states of table 2. The
    // context remembers the set.
    void checkReferencedFiles(UnresolvedFileSet& unresolved);
    // Writes the user's decisions from the set back into the tables.
    void applyFileDecisions(UnresolvedFileSet& unresolved);
    UnresolvedFileSet* unresolvedFiles() const { return unresolved_; }

private:
    UnresolvedFileSet* unresolved_ = nullptr;
};

class WriteContext : public Context {
public:
    // A path mode of 3 becomes 0 when the library folder is empty.
    WriteContext(EngineAccess* engine, const BPath& filePath, int32_t fileVersion, int32_t libraryId, int32_t pathMode);

    // How referenced paths are registered: 0 unchanged, 1 relative to the
    // file's folder, 2 a file's name alone, 3 relative to the library folder.
    int32_t pathMode = 0;
    EngineAccess* engine = nullptr;
    // The program's folder under the common program files folder.
    BPath supportFolder;
    // When false, objects write -1 for their run-time ids.
    bool writeIds = true;
    bool skipFlaggedSamples = false;
    // When not negative, containers and multis write only this program.
    int32_t singleAddress = -1;
};

} // namespace SER
