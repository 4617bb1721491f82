#pragma once
// The text-form patch readers as the loader sees them: BPatchParser reads
// generation-1 files and the drum kits ("TQK1"), BZ2PatchParser generation-2
// files and kits without patch magic. Their languages are read elsewhere;
// the loader gets them from the installed factory and runs each parse as a
// job of the engine dialogs' progress runner (the job forms below).
//
// A parser answers the readers' own codes (0 read, 3 corrupt, 4 wrong file
// type, 5 too new, 6 incompatible, 8, 9, 11 cancelled, 12 alpha version,
// 13 merge overflow; anything else a failure). It creates its instruments
// through the engine access it was made with, so that a staged load reads
// into the staged rack.
//
// Threads: the loading thread, or the "Progress" worker for a job.

#include "engine/paths/path.h"

#include <cstdint>
#include <memory>

class LoadProgressSink;

namespace SER {
class EngineAccess;
}

// What a text-form file is read as: the readers' class codes.
namespace TextPatchClass {
inline constexpr int32_t kMulti = 1;
inline constexpr int32_t kBank = 2;
inline constexpr int32_t kInstrument = 3;
inline constexpr int32_t kGroupLike = 5;
} // namespace TextPatchClass

// Where a parse puts what it reads.
struct BTextPatchTarget {
    int32_t address = -1;
    int32_t groupIndex = -1;
    bool merge = false;
    bool headersOnly = false;
};

class BPatchParser {
public:
    virtual ~BPatchParser() = default;
    // Reads the file (scanOnly: only collects its sample references into
    // the engine's missing-sample list). isMulti tells a multi from the
    // rest. The progress sink may be null.
    virtual int32_t parseFile(const BPath& path, bool scanOnly, const BTextPatchTarget& target,
                              LoadProgressSink* progress, bool isMulti) = 0;
};

// The generation-2 reader itself (textpatch/z2_patch_parser.h): its
// parseFile and parseMemory are what the jobs below call.
class BZ2PatchParser;

// Makes the two parsers for one load over the engine access.
class BTextPatchParserFactory {
public:
    virtual ~BTextPatchParserFactory() = default;
    virtual std::unique_ptr<BPatchParser> makePatchParser(SER::EngineAccess& engine) = 0;
    virtual std::unique_ptr<BZ2PatchParser> makeZ2PatchParser(SER::EngineAccess& engine) = 0;
};

// The installed factory; null while no text-form reader is installed (such
// files then fail to load with the readers' failure code). Installed once
// at start-up or by a test, which keeps it alive while it is installed.
BTextPatchParserFactory* textPatchParserFactory() noexcept;
void setTextPatchParserFactory(BTextPatchParserFactory* factory) noexcept;

// The code a missing parser answers: not one of the readers' own codes.
inline constexpr int32_t kNoTextPatchParser = -1;

// The progress jobs: each calls one parser entry with the runner's sink and
// stores the parser's answer in `result`.
struct BPatchFileParseJob {
    BPatchParser* parser = nullptr;
    BPath path;
    bool scanOnly = false;
    BTextPatchTarget target;
    bool isMulti = false;
    int32_t result = kNoTextPatchParser;
};
struct BZ2PatchFileParseJob {
    BZ2PatchParser* parser = nullptr;
    BPath path;
    int32_t fileClass = TextPatchClass::kInstrument;
    BTextPatchTarget target;
    bool scanOnly = false;
    int32_t result = kNoTextPatchParser;
};
struct BMemoryPatchParseJob {
    BZ2PatchParser* parser = nullptr;
    const uint8_t* data = nullptr;
    std::size_t length = 0;
    int32_t result = kNoTextPatchParser;
};

// A parser exception becomes the readers' failure code; nothing is thrown.
void runPatchFileParseJob(BPatchFileParseJob& job, LoadProgressSink* progress) noexcept;
void runZ2PatchFileParseJob(BZ2PatchFileParseJob& job, LoadProgressSink* progress) noexcept;
void runMemoryPatchParseJob(BMemoryPatchParseJob& job, LoadProgressSink* progress) noexcept;
