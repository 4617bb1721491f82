#pragma once
// BZ2PatchParser: the reader of generation-2 patch files (170-byte header,
// zlib-packed text in the Z2 patch language) and of the module presets of
// that generation. Its load entries check the header, run the grammar
// (gen/z2_patch.y) once over the inflating body and answer a result code;
// the grammar calls the element actions below, which open and close the
// multi, bank, instrument, group and zone blocks, and buildObject, which
// places every parsed object (z2_object_builder.cpp and the readers).
//
// Everything a load creates goes through the engine access it was made
// with: for the loader that is the staging of the load, so a failed or
// cancelled load leaves the engine's rack as it was.
//
// The class is also the loader's seam (text_patch_parsers.h): parseFile and
// parseMemory run the load entries for a loader's job.
//
// Threads: the loading thread, one load at a time per object; two parsers
// share nothing (pure grammar, reentrant scanner).

#include "engine/patchio/textpatch/z2_patch_scanner.h"

#include "engine/paths/path.h"
#include "engine/serialisation/engine_helpers.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class BBank;
class BFile;
class BFileCompressed;
class LoadProgressSink;
struct BTextPatchTarget;

namespace SER {
class EngineAccess;
class UnresolvedFileSet;
} // namespace SER

// Block (context) codes the grammar pushes when a block's content starts
// and pops at its end tag; the stack holds kRoot when parsing starts.
namespace Z2Block {
inline constexpr int32_t kRoot = 0;
inline constexpr int32_t kMulti = 1;
inline constexpr int32_t kBank = 2;
inline constexpr int32_t kProgram = 3;
inline constexpr int32_t kGroup = 4;
inline constexpr int32_t kZone = 5;
inline constexpr int32_t kLoops = 6;
inline constexpr int32_t kGroupInsertFX = 7;
inline constexpr int32_t kProgramInsertFX = 8;
inline constexpr int32_t kProgramSendFX = 9;
inline constexpr int32_t kIntModulators = 10;
inline constexpr int32_t kExtModulators = 11;
inline constexpr int32_t kTargets = 12;
inline constexpr int32_t kGroupStart = 13;
inline constexpr int32_t kSlices = 14;
inline constexpr int32_t kZLEs = 15;
inline constexpr int32_t kPolyphony = 16;
inline constexpr int32_t kPrograms = 17;
inline constexpr int32_t kSlots = 18;
inline constexpr int32_t kScripts = 19;
inline constexpr int32_t kOutputs = 20;
inline constexpr int32_t kOutputsNextPlugin = 21;
inline constexpr int32_t kAutomation = 22;
inline constexpr int32_t kMorphGroups = 23;
inline constexpr int32_t kMorphMaps = 24;
} // namespace Z2Block

// Object kinds the grammar hands to buildObject.
namespace Z2Object {
inline constexpr int32_t kEffect = 1;
inline constexpr int32_t kInternalModulator = 2;
inline constexpr int32_t kExternalModulator = 3;
inline constexpr int32_t kModulationTable = 4;
inline constexpr int32_t kStartCriterion = 5;
inline constexpr int32_t kSourceMode = 6;
inline constexpr int32_t kLoop = 7;
inline constexpr int32_t kSample = 8;
inline constexpr int32_t kSettings = 9;
inline constexpr int32_t kSlices = 10;
inline constexpr int32_t kZoneEnvelope = 11;
inline constexpr int32_t kVoiceGroup = 12;
inline constexpr int32_t kPlayPosOffset = 13;
inline constexpr int32_t kLoopOffset = 14;
inline constexpr int32_t kOutputBus = 15;
inline constexpr int32_t kScript = 16;
inline constexpr int32_t kAutomation = 17;
inline constexpr int32_t kMorphGroup = 18;
inline constexpr int32_t kMorphMap = 19;
} // namespace Z2Object

// Typed sub-list codes of effects and modulators (the list's code).
namespace Z2ItemType {
inline constexpr int32_t kLFO = 20;
inline constexpr int32_t kEnvelope = 21;
inline constexpr int32_t kEnvFollow = 22;
inline constexpr int32_t kArpegg = 23;
inline constexpr int32_t kGlide = 24;
inline constexpr int32_t kFilter = 25;
inline constexpr int32_t kCompressor = 26;
inline constexpr int32_t kLimiter = 27;
inline constexpr int32_t kGainer = 28;
inline constexpr int32_t kInverter = 29;
inline constexpr int32_t kDyx = 30;
inline constexpr int32_t kSurroundPanner = 31;
inline constexpr int32_t kLoFi = 32;
inline constexpr int32_t kDistortion = 33;
inline constexpr int32_t kZeduzuvi = 34;
inline constexpr int32_t kRotator = 35;
inline constexpr int32_t kTwang = 36;
inline constexpr int32_t kCabinet = 37;
inline constexpr int32_t kShaper = 38;
inline constexpr int32_t kStereo = 39;
inline constexpr int32_t kChorus = 40;
inline constexpr int32_t kFlanger = 41;
inline constexpr int32_t kPhaser = 42;
inline constexpr int32_t kReverb = 43;
inline constexpr int32_t kDelay = 44;
inline constexpr int32_t kSendLevels = 45;
inline constexpr int32_t kIRC = 46;
} // namespace Z2ItemType

class BZ2PatchParser : public Z2PatchScanner, public Z2PatchFlexLexer {
public:
    // Load kinds (the patch kind of the header each expects in brackets).
    enum : int32_t {
        kLoadScan = 0,           // any
        kLoadMulti = 1,          // 0
        kLoadBank = 2,           // 2
        kLoadInstrument = 3,     // 1
        kLoadGroups = 4,         // 4
        kLoadGroupsKeep = 5,     // 4
        kLoadSelectedGroups = 6, // 5
        kLoadPreset = 7          // 3
    };
    // Result codes of the load entries.
    enum : int32_t {
        kLoaded = 0,
        kCannotOpen = 2,  // no file, or a bad format marker
        kCorrupt = 3,     // checksum mismatch, or a body size past the file
        kWrongKind = 4,   // the header's patch kind is not the load's
        kTooNew = 5,      // needs a newer program
        kFailed = 11,     // parse error or cancelled
        kPreliminary = 12,
        kRackFull = 13
    };
    // The grammar's own results.
    enum : int32_t { kParseAccepted = 0, kParseSyntaxError = 1, kParseStackOverflow = 2 };

    explicit BZ2PatchParser(SER::EngineAccess& engine);
    ~BZ2PatchParser() override;

    // --- Load entries ---------------------------------------------------------
    // Loads the file as `loadKind` (1 .. 7) into the target (instrument
    // address, group index; -1 when none). `deferredLoad` reads only the
    // samples' headers (their data comes later); `merge` places a multi
    // after the rack's last occupied slot (13 when slot 63 is in use).
    int32_t load(const BPath& path, int32_t loadKind, int32_t targetAddress, int32_t targetGroup,
                 LoadProgressSink* progress, bool deferredLoad, bool merge);
    // The same over a patch file held in memory (header included).
    int32_t loadFromMemory(const uint8_t* data, std::size_t length, LoadProgressSink* progress, int32_t loadKind,
                           int32_t targetAddress, int32_t targetGroup);
    // Runs the grammar with the scan flag: nothing is built; the samples the
    // patch needs go to `missing` (missing ones with reportMissing, else
    // existing ones).
    int32_t scan(const BPath& path, SER::UnresolvedFileSet& missing, bool reportMissing, LoadProgressSink* progress);

    // The same over a patch file held in memory; a progress sink shows
    // "searching..." while it runs.
    int32_t scanFromMemory(const uint8_t* data, std::size_t length, SER::UnresolvedFileSet& missing,
                           bool reportMissing, LoadProgressSink* progress);
    // The missing-sample pre-scans the loader runs before a load: the
    // missing files the patch needs go to `missing`.
    int32_t scanMissingSamples(const BPath& path, SER::UnresolvedFileSet& missing)
    {
        return scan(path, missing, true, nullptr);
    }
    int32_t scanMissingSamplesInMemory(const uint8_t* data, std::size_t length, SER::UnresolvedFileSet& missing,
                                       LoadProgressSink* progress)
    {
        return scanFromMemory(data, length, missing, true, progress);
    }

    // The modules a module preset fills (the preset file's kind).
    enum : int32_t {
        kPresetInsertEffect = 0, // one slot of a group, instrument, bus or output-strip chain
        kPresetSendEffect = 1,   // one slot of the instrument's send chain
        kPresetModulator = 2,    // one internal modulator of a group
        kPresetShaping = 3,      // the table and curve of one group modulator
        kPresetSourceMode = 4,   // a group's source mode
        kPresetInsertChain = 5,  // a whole insert chain
        kPresetSendChain = 6,    // the instrument's send chain
        kPresetScript = 7,       // one script slot of the instrument
        kPresetMultiScript = 8   // one script slot of the multi
    };
    // Where a module preset goes. `address`: the instrument (slot x 128 +
    // program), or 8192 + strip for an output strip's chain; `group`: the
    // group, -1 at instrument level; `slot`: the module slot (effect slot,
    // modulator, script; for a shaping preset the modulator, 16 and up the
    // external sources); `bus`: 0 .. 15 for a bus chain of the instrument,
    // else -1.
    struct PresetTarget {
        int32_t address = -1;
        int32_t group = -1;
        int32_t slot = -1;
        int32_t kind = kPresetInsertEffect;
        int32_t bus = -1;
    };
    // Loads a module preset (load kind 7, header patch kind 3) into the
    // module the target names, on the engine's own objects: the loader
    // holds the lock. Any multi, bank, instrument, group or zone element in
    // the text ends the load. The result code; notAllowedHere is set when
    // the text held an object that does not fit the target (the caller
    // restores what it backed up).
    int32_t loadPreset(const BPath& path, const PresetTarget& target);
    int32_t loadPresetFromMemory(const uint8_t* data, std::size_t length, const PresetTarget& target);

    // An output-section preset of the older text form: an 8-byte header
    // (0x110FA673 and 0x11000, in either byte order) and the packed text,
    // read into the rack's output section as in a multi. False when the
    // file cannot be opened, its header differs, or the text fails.
    bool loadOutputConfiguration(const BPath& path);

    // --- The loader's seam ----------------------------------------------------
    // fileClass is the load kind (TextPatchClass); scanOnly runs scan into
    // the engine's unresolved-file list.
    virtual int32_t parseFile(const BPath& path, int32_t fileClass, const BTextPatchTarget& target,
                              LoadProgressSink* progress, bool scanOnly);
    // A patch in memory, read as a multi.
    virtual int32_t parseMemory(const uint8_t* data, std::size_t length, LoadProgressSink* progress);

    // --- Grammar actions (gen/z2_patch.y) --------------------------------------
    // Each returns at once while the load is aborted or only scanning (the
    // block stack is kept all the same). Texts are the attribute strings.
    void beginMulti(const char* name, const char* version);
    void endMulti();
    void beginContainer(const char* index, const char* name, const char* type, const char* version);
    void endContainer();
    void beginProgram(const char* index, const char* name, const char* version);
    void endProgram();
    void beginGroup(const char* index, const char* name, const char* version);
    void endGroup();
    void beginZone(const char* index, const char* groupIndex, const char* version);
    void endZone();
    void beginPreset(const char* version);
    void setOutputIndex(const char* index);
    void pushBlock(int32_t code);
    // Pops the top block (never the root); leaving the output section
    // brings it up to date.
    void popBlock();
    int32_t topBlock() const noexcept { return blocks.empty() ? Z2Block::kRoot : blocks.back(); }
    // The block below the top; kRoot when there is none.
    int32_t ownerBlock() const noexcept { return blocks.size() < 2 ? Z2Block::kRoot : blocks[blocks.size() - 2]; }

    // Places one parsed object (kind: Z2Object) and takes ownership of every
    // list given, whatever happens: the own list, the typed sub-list (or
    // null), two further lists the format leaves null, and the vector of
    // modulation-target lists (items are TextPatchAttributeList*; or null).
    // z2_object_builder.cpp. Virtual so that the grammar's tests can watch
    // the objects it hands over.
    virtual void buildObject(int32_t kind, TextPatchAttributeList* list, TextPatchAttributeList* subList,
                             TextPatchAttributeList* extra1, TextPatchAttributeList* extra2,
                             TextPatchPointerList* targets);
    // The current zone's fix-ups as its element closes, before the progress
    // report: its sample has been read by then (the sample element follows
    // the zone's settings). z2_object_builder.cpp.
    void finishZoneRead();

    // --- Z2PatchFlexLexer -------------------------------------------------------
    // A syntax error: shows the corrupt-patch message with the line and sets
    // the abort flag.
    void reportError(const char* message, int32_t token, const char* tokenText) override;
    // The next token; the semantic value's text slot gets a string token.
    int32_t nextToken(void* semanticValue) override;

    // The last error message shown (empty when none), for the loader's tests.
    const std::string& lastErrorMessage() const noexcept { return lastError_; }
    // The 170 header bytes of the last load or scan, in this machine's byte
    // order, and the writer version they hold (0 before any).
    const std::array<uint8_t, 170>& header() const noexcept { return header_; }
    uint32_t writerVersion() const noexcept;

    // --- Loader state (read by the builder and the readers) ---------------------
    SER::EngineAccess& engine;
    // The rack the load fills (the engine access's target rack).
    BBank* rack = nullptr;
    int32_t loadKind = kLoadScan;
    int32_t targetAddress = -1;
    int32_t targetGroup = -1;
    // The open blocks' objects; -1 when none is open.
    int32_t currentSlot = -1;
    int32_t currentAddress = -1;
    int32_t currentGroup = -1;
    int32_t currentZone = -1;
    int32_t currentOutput = -1;
    bool merge = false;
    int32_t firstFreeSlot = 0;
    // The "multi_program" type of the open bank element.
    bool multiProgramBank = false;
    // The content library of the current instrument (0: none).
    int32_t libraryId = 0;
    // A preset's target module slot and chain (-1 when not given).
    int32_t presetSlot = -1;
    int32_t presetChain = -1;
    // The preset's module kind (kPreset...; -1 outside a preset load).
    int32_t presetKind = -1;
    // The patch file's folder (relative sample paths), empty from memory.
    BPath patchFolder;
    // Only the samples' headers are read now.
    bool deferredLoad = false;
    bool scanOnly = false;
    bool reportMissing = false;
    SER::UnresolvedFileSet* missingFiles = nullptr;
    // Once set, every later action and object does nothing: a syntax error,
    // a cancel, an object not allowed in its place, or a preset document
    // loaded as something else.
    bool aborted = false;
    bool notAllowedHere = false;
    bool rackFull = false;
    bool errorSeen = false;
    bool cancelled = false;
    // A text index that makes no address (a negative bank index, an
    // instrument index outside 0 .. 127): the file is corrupt.
    bool badIndex = false;
    std::vector<int32_t> blocks;
    LoadProgressSink* progress = nullptr;
    // Progress counters.
    int32_t instrumentsLoaded = 0;
    int32_t instrumentsInFile = 0;
    uint64_t sampleBytesLoaded = 0;
    uint64_t sampleBytesInFile = 0;
    // Group settings kept across a group import (kinds 4 and 5).
    struct KeptGroupSettings {
        uint8_t flags[2] = {};
        int32_t values[2] = {};
    } keptGroup;

private:
    void reset();
    // A load entry's start: reset, then the kind, target and progress.
    void start(int32_t kind, int32_t address, int32_t group, LoadProgressSink* progressSink);
    // A preset load's start: the target and the blocks its objects are
    // placed in (z2_preset_load.cpp).
    void startPreset(const PresetTarget& target);
    // Opens the patch file and reads it (readPatch); 2 when it cannot be
    // opened.
    int32_t readFile(const BPath& path);
    // readPatch over a patch file held in memory; 2 when it cannot be read.
    int32_t readMemory(const uint8_t* data, std::size_t length);
    // The header checks and the parse over an open stream (the raw file or
    // memory, positioned at the header), `bytesLeft` raw bytes from there.
    int32_t readPatch(BFileCompressed& stream, uint64_t bytesLeft);
    // Runs the grammar over the inflating body; the grammar's result.
    int32_t parse(BFile& body);
    // The load entries' common end: exceptions become a failed load.
    template <class Body>
    int32_t guarded(Body&& body) noexcept;
    int32_t searchFreeSlot();
    // Asks "Do you really want to cancel?" when the progress sink reports a
    // cancel; a yes aborts the load.
    void pollCancel();
    // An import into an existing instrument reads into the engine's own
    // program, not a staging: before the parse the target's zone count is
    // noted, and a failed import removes the zones it added.
    void noteImportTarget() noexcept;
    void undoImport() noexcept;

    std::array<uint8_t, 170> header_{};
    std::string lastError_;
    int32_t zonesBeforeImport_ = -1;
};
