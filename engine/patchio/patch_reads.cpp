// The reads of one patch file load: the chunk read of generation-3 and
// sound-container files and the text-form reads, each into the staged rack
// (group-like files into the engine's instrument as it stands).

#include "engine/patchio/patch_load_steps.h"

#include "engine/files/file.h"
#include "engine/settings/preferences.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/patchio/bin_patch_data.h"
#include "engine/patchio/instrument_restore.h"
#include "engine/patchio/load_progress_phases.h"
#include "engine/patchio/patch_staging.h"
#include "engine/patchio/records/program_scan.h"
#include "engine/patchio/records/small_records_copies.h"
#include "engine/patchio/text_patch_parsers.h"
#include "engine/patchio/textpatch/z2_patch_parser.h"
#include "engine/serialisation/context.h"
#include "engine/serialisation/file_check.h"
#include "engine/serialisation/file_table.h"
#include "engine/serialisation/ser_errors.h"
#include "engine/serialisation/serializable.h"

#include <exception>
#include <functional>
#include <memory>

namespace PatchLoadSteps {

namespace {

constexpr const char* kProgressTitle = "Progress";
// The text-form readers' code for a load the user (or the scan-only case)
// ended.
constexpr int32_t kTextCancelled = 11;

BPatchReadKind readKindOf(FileClass fileClass) noexcept
{
    switch (fileClass) {
    case FileClass::multi: return BPatchReadKind::multi;
    case FileClass::bank: return BPatchReadKind::bank;
    default: return BPatchReadKind::instrument;
    }
}

// Runs `read` (which answers a reader code) directly when silent, else as
// a job of the engine dialogs' progress runner in the reading phase of the
// kind. Whatever the job throws is turned into a code inside the job, so
// nothing crosses the runner's thread.
int32_t runRead(BEngine& engine, bool silent, int32_t phase,
                const std::function<int32_t(LoadProgressSink*)>& read)
{
    auto guarded = [&read](LoadProgressSink* sink) -> int32_t {
        try {
            return read(sink);
        } catch (const SER::BSerError& error) {
            return error.code();
        } catch (...) {
            return ReadCode::kUnknownError;
        }
    };
    if (silent)
        return guarded(nullptr);
    int32_t code = ReadCode::kUnknownError;
    engine.dialogs().runWithProgress(kProgressTitle, [&](LoadProgressSink& sink) {
        setProgressPhase(sink, phase);
        code = guarded(&sink);
    });
    return code;
}

// The program of an instrument file: its save settings first (kept for the
// commit), then the program chunk into a new program at the address.
int32_t readProgramChunks(QV::GP::Stream& stream, SER::ReadContext& context, const ReadRequest& request,
                          BPatchStaging& staging, SER::BinPatchData& data)
{
    SaveSettings settings;
    if (SER::findObjectChunk(context, stream, settings))
        staging.saveSettingsRead = std::make_unique<SaveSettings>(settings);
    if (!SER::hasProgramChunk(stream))
        return ReadCode::kCorrupt;
    context.currentSlot = request.address / BProgramContainer::kPrograms;
    BProgram* program = context.beginInstrument(request.address);
    if (!program || !SER::seekFirstProgram(stream))
        return ReadCode::kCorrupt;
    SER::readObject(stream, *program, context);
    program->path = request.path;
    if (auto* container = dynamic_cast<SER::Z43BinPatchData*>(&data)) {
        if (BQVSoundPreset* patch = container->repository().foundPatchItem())
            SER::takeContainerPatchInfo(*program, *patch);
    }
    return ReadCode::kRead;
}

} // namespace

int32_t readChunkPatch(BEngine& engine, BPatchStaging& staging, const ReadRequest& request, int32_t fileGeneration)
{
    // A patch inside an older monolith is read from its data's first byte.
    std::unique_ptr<SER::BinPatchData> data;
    if (request.monolithDataOffset != 0) {
        BFile file;
        if (fileGeneration == 3 && file.openFile(request.path, false, false) == BFile::kOk
            && file.seekTo(request.monolithDataOffset) == BFile::kOk)
            data = std::make_unique<SER::Z42BinPatchData>(&engine, file);
    } else {
        data = SER::makeBinPatchData(fileGeneration, &engine, request.path);
    }
    if (!data)
        return ReadCode::kNoPatchData;
    if (!data->isValid())
        return data->status();
    if (data->header().u16(PatchHeaderField::kPatchKind) != headerKindOf(request.fileClass))
        return ReadCode::kKindMismatch;

    // Group-like files go into the engine's instrument as it stands; every
    // other class is read into the staging.
    const bool intoGroup = request.fileClass == FileClass::groupLike;
    SER::EngineAccess* access = intoGroup ? static_cast<SER::EngineAccess*>(&engine) : &staging.access();
    std::unique_ptr<SER::ReadContext> context = SER::makePatchReadContext(access, request.path, data->header());
    context->headersOnly = request.headersOnly;
    // A merged multi's instruments join the rack's output section, which
    // stays: they look their strips up among its strips, not the file's.
    context->keepRackObjects = request.fileClass == FileClass::multi && request.merge ? 1 : 0;
    context->currentAddress = request.address;
    context->currentSlot = request.address < 0 ? -1 : request.address / BProgramContainer::kPrograms;

    QV::GP::Stream& stream = data->stream();
    try {
        SER::readFileTableChunk(*context, stream);
    } catch (const SER::BSerError& error) {
        return error.code();
    }
    if (request.silent) {
        context->checkReferencedFiles(engine.unresolvedFiles());
    } else if (!SER::prepareInteractiveRead(*access, *context)) {
        return ReadCode::kCancelled;
    }

    const int32_t phase = readingProgressPhase(readKindOf(request.fileClass));
    return runRead(engine, request.silent, phase, [&](LoadProgressSink* sink) -> int32_t {
        if (sink)
            context->attachProgress(*sink);
        switch (request.fileClass) {
        case FileClass::multi:
            SER::readObjectChunk(stream, staging.rack(), *context);
            return context->containersSkipped ? ReadCode::kMergeOverflow : ReadCode::kRead;
        case FileClass::bank: {
            BProgramContainer& slot = *staging.rack().slot(context->currentSlot);
            SER::readObjectChunk(stream, slot, *context);
            // The stored slot does not say it is a bank: the file's class does.
            if (slot.kind() != BProgramContainer::kEmpty)
                slot.setKind(BProgramContainer::kBank);
            return ReadCode::kRead;
        }
        case FileClass::groupLike: {
            context->currentGroup = request.groupIndex;
            BGroupCompleteSer group(request.address, request.groupIndex);
            SER::readObjectChunk(stream, group, *context);
            return ReadCode::kRead;
        }
        default: return readProgramChunks(stream, *context, request, staging, *data);
        }
    });
}

int32_t readTextPatch(BEngine& engine, BPatchStaging& staging, const ReadRequest& request, bool z2)
{
    BTextPatchParserFactory* factory = textPatchParserFactory();
    if (!factory)
        return kNoTextPatchParser;
    const bool intoGroup = request.fileClass == FileClass::groupLike;
    SER::EngineAccess& access = intoGroup ? static_cast<SER::EngineAccess&>(engine) : staging.access();
    std::unique_ptr<BPatchParser> parser;
    std::unique_ptr<BZ2PatchParser> z2Parser;
    if (z2)
        z2Parser = factory->makeZ2PatchParser(access);
    else
        parser = factory->makePatchParser(access);

    BTextPatchTarget target;
    target.address = request.address;
    target.groupIndex = request.groupIndex;
    target.merge = request.merge;
    target.headersOnly = request.headersOnly;
    int32_t fileClass = TextPatchClass::kInstrument;
    if (request.fileClass == FileClass::multi)
        fileClass = TextPatchClass::kMulti;
    else if (request.fileClass == FileClass::bank)
        fileClass = TextPatchClass::kBank;
    else if (intoGroup)
        fileClass = TextPatchClass::kGroupLike;

    auto parse = [&](bool scanOnly, LoadProgressSink* sink) -> int32_t {
        if (z2) {
            BZ2PatchFileParseJob job{z2Parser.get(), request.path, fileClass, target, scanOnly};
            runZ2PatchFileParseJob(job, sink);
            return job.result;
        }
        BPatchFileParseJob job{parser.get(), request.path, scanOnly, target, fileClass == TextPatchClass::kMulti};
        runPatchFileParseJob(job, sink);
        return job.result;
    };
    auto inWindow = [&](bool scanOnly) -> int32_t {
        int32_t code = ReadCode::kUnknownError;
        engine.dialogs().runWithProgress(kProgressTitle, [&](LoadProgressSink& sink) {
            // The writer version is the one the scan before the load found.
            const uint32_t writer = z2Parser ? z2Parser->writerVersion() : 0;
            setProgressPhase(sink, textReaderProgressPhase(readKindOf(request.fileClass), writer,
                                                           gPreferences.loadSamplesInBackground));
            code = parse(scanOnly, &sink);
        });
        return code;
    };

    if (!request.silent) {
        if (request.keepMissingList) {
            // Only the scan: the list grows, nothing is loaded.
            const int32_t scanned = parse(true, nullptr);
            return scanned != ReadCode::kRead ? scanned : kTextCancelled;
        }
        const int32_t scanned = inWindow(true);
        if (scanned != ReadCode::kRead)
            return scanned;
        SER::UnresolvedFileSet& missing = engine.unresolvedFiles();
        if (!missing.empty() && engine.dialogs().showUnresolvedFiles(request.path, missing) == SER::BEngineDialogs::kCancel)
            return kTextCancelled;
    }
    return request.silent ? parse(false, nullptr) : inWindow(false);
}

} // namespace PatchLoadSteps
