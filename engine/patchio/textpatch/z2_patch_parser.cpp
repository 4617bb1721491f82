/*
 * Runs one whole read of a Z2 text patch, from opening the source to a single result code. An
 * entry method resets the state, records what is read and where it goes, then passes a file or
 * memory stream to readPatch, which checks the 170-byte header before the grammar sees the body.
 * The grammar's actions work on this same object and cannot return a result, so they leave flags
 * such as aborted, badIndex and rackFull, which are translated once the parse is over.
 * Output-section presets take a shorter path with an eight-byte head of their own.
 */
#include "engine/patchio/textpatch/z2_patch_parser.h"

#include "engine/files/file_compressed.h"
#include "engine/base/message_box.h"
#include "engine/files/patch_header.h"
#include "engine/model/bank.h"
#include "engine/patchio/output_configuration_files.h"
#include "engine/patchio/text_patch_parsers.h"
#include "engine/patchio/textpatch/text_program_finish.h"
#include "engine/patchio/textpatch/z2_patch_grammar.hh"
#include "engine/serialisation/engine_access.h"
#include "engine/serialisation/engine_services.h"

#include <cstdio>
#include <memory>
#include <new>
#include <vector>

int z2patchparse(BZ2PatchParser* parser);

namespace {

// The file type code the patch files are opened with.
constexpr uint32_t kPatchFileType = 0x58585858;

// The version word behind the magic of a text-form output-section preset.
constexpr uint32_t kOutputConfigurationTextVersion = 0x11000;

// The writer versions the header checks compare with.
constexpr uint32_t kFirstCheckedWriter = 0x0201090C;  // 2.1.9.12: checksum stored
constexpr uint32_t kLastPreliminaryWriter = 0x0109091C; // 1.9.9.28

// The patch kind of the header each load kind expects (-1: any).
int32_t expectedPatchKind(int32_t loadKind) noexcept
{
    switch (loadKind) {
    case BZ2PatchParser::kLoadMulti: return PatchKind::kMulti;
    case BZ2PatchParser::kLoadBank: return PatchKind::kBank;
    case BZ2PatchParser::kLoadInstrument: return PatchKind::kInstrument;
    case BZ2PatchParser::kLoadGroups:
    case BZ2PatchParser::kLoadGroupsKeep: return PatchKind::kGroupData;
    case BZ2PatchParser::kLoadSelectedGroups: return PatchKind::kSelectedGroups;
    case BZ2PatchParser::kLoadPreset: return PatchKind::kModulePreset;
    // A scan ends up here, so it accepts a patch of any kind.
    default: return -1;
    }
}

// Reads low byte first: bytes 34 12 give 0x1234. The header must already be in that order, which
// readPatch sees to, and the offset is not checked here.
uint16_t u16At(const std::array<uint8_t, 170>& header, std::size_t offset)
{
    return uint16_t(header[offset] | header[offset + 1] << 8);
}

// Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
// shifted into the sign bit.
uint32_t u32At(const std::array<uint8_t, 170>& header, std::size_t offset)
{
    return uint32_t(header[offset]) | uint32_t(header[offset + 1]) << 8 | uint32_t(header[offset + 2]) << 16
           | uint32_t(header[offset + 3]) << 24;
}

} // namespace

BZ2PatchParser::BZ2PatchParser(SER::EngineAccess& engineAccess) : engine(engineAccess)
{
    reset();
}

BZ2PatchParser::~BZ2PatchParser() = default;

// Clears the state at the start of a read, not at its end, so the flags, the last error and the
// header can still be queried after a load has returned.
void BZ2PatchParser::reset()
{
    rack = engine.targetRack();
    loadKind = kLoadScan;
    targetAddress = -1;
    targetGroup = -1;
    currentSlot = -1;
    currentAddress = -1;
    currentGroup = -1;
    currentZone = -1;
    currentOutput = -1;
    merge = false;
    firstFreeSlot = 0;
    multiProgramBank = false;
    libraryId = 0;
    presetSlot = -1;
    presetKind = -1;
    presetChain = -1;
    patchFolder = BPath();
    deferredLoad = false;
    scanOnly = false;
    reportMissing = false;
    missingFiles = nullptr;
    aborted = false;
    notAllowedHere = false;
    rackFull = false;
    errorSeen = false;
    cancelled = false;
    badIndex = false;
    // popBlock refuses to remove the last entry, so the stack keeps at least this one.
    blocks.assign(1, Z2Block::kRoot);
    progress = nullptr;
    instrumentsLoaded = 0;
    instrumentsInFile = 0;
    sampleBytesLoaded = 0;
    sampleBytesInFile = 0;
    keptGroup = KeptGroupSettings{};
    header_.fill(0);
    lastError_.clear();
    // With -1 undoImport does nothing, until noteImportTarget has counted the zones of a real
    // import target.
    zonesBeforeImport_ = -1;
    setInput(nullptr);
}

int32_t BZ2PatchParser::searchFreeSlot() { return textPatchMergeSlot(rack); }

// The entries run their work through here so that no exception leaves the parser; whatever is
// thrown becomes kFailed.
template <class Body>
int32_t BZ2PatchParser::guarded(Body&& body) noexcept
{
    int32_t result = kFailed;
    try {
        result = body();
    } catch (...) {
        // Out of memory or a scanner failure: nothing of the load is kept
        // (the staging discards it).
        result = kFailed;
    }
    // parse detaches its stream itself, but an exception skips that step. The streams are locals
    // of the body and are gone by now, so the scanner must not keep a pointer to one.
    setInput(nullptr);
    return result;
}

// The reset has to come first, as it would wipe the assignments. For the same reason callers set
// deferredLoad, merge and scanOnly only after this call.
void BZ2PatchParser::start(int32_t kind, int32_t address, int32_t group, LoadProgressSink* progressSink)
{
    reset();
    loadKind = kind;
    targetAddress = address;
    targetGroup = group;
    progress = progressSink;
}

int32_t BZ2PatchParser::readFile(const BPath& path)
{
    BFileCompressed file;
    uint32_t size = 0;
    if (file.open(path, false, false, kPatchFileType, &size) != BFile::kOk)
        return kCannotOpen;
    // Needed before the parse: the sample and instrument readers are given this folder along with
    // their keys.
    patchFolder = path.parent();
    return readPatch(file, size);
}

int32_t BZ2PatchParser::readMemory(const uint8_t* data, std::size_t length)
{
    // The buffer takes a 32-bit length, so a longer block is refused rather than cut short by the
    // cast. patchFolder stays empty for a read from memory.
    if (!data || length > UINT32_MAX)
        return kCannotOpen;
    BFileCompressedMem memory;
    if (memory.setBuffer(data, uint32_t(length), false) != BFile::kOk)
        return kCannotOpen;
    return readPatch(memory, length);
}

int32_t BZ2PatchParser::load(const BPath& path, int32_t kind, int32_t address, int32_t group,
                             LoadProgressSink* progressSink, bool deferred, bool mergeIntoRack)
{
    return guarded([&]() -> int32_t {
        start(kind, address, group, progressSink);
        deferredLoad = deferred;
        merge = mergeIntoRack;
        // beginContainer adds firstFreeSlot to the slot numbers in the file: with 5 as the first
        // free slot, stored slot 3 lands in slot 8. A full rack is reported before the file is
        // even opened.
        if (merge) {
            firstFreeSlot = searchFreeSlot();
            if (firstFreeSlot >= BBank::kSlotCount)
                return kRackFull;
        }
        return readFile(path);
    });
}

int32_t BZ2PatchParser::loadFromMemory(const uint8_t* data, std::size_t length, LoadProgressSink* progressSink,
                                       int32_t kind, int32_t address, int32_t group)
{
    return guarded([&]() -> int32_t {
        start(kind, address, group, progressSink);
        return readMemory(data, length);
    });
}

// With scanOnly set, the block actions create nothing and buildObject only looks at each object.
// The parser holds a pointer to `missing` until the next reset.
int32_t BZ2PatchParser::scan(const BPath& path, SER::UnresolvedFileSet& missing, bool reportMissingFiles,
                             LoadProgressSink* progressSink)
{
    return guarded([&]() -> int32_t {
        start(kLoadScan, -1, -1, progressSink);
        scanOnly = true;
        reportMissing = reportMissingFiles;
        missingFiles = &missing;
        return readFile(path);
    });
}

int32_t BZ2PatchParser::scanFromMemory(const uint8_t* data, std::size_t length, SER::UnresolvedFileSet& missing,
                                       bool reportMissingFiles, LoadProgressSink* progressSink)
{
    return guarded([&]() -> int32_t {
        start(kLoadScan, -1, -1, progressSink);
        scanOnly = true;
        reportMissing = reportMissingFiles;
        missingFiles = &missing;
        // endZone sends no progress during a scan, so this label goes up once, ahead of the read.
        if (progress) {
            const float none[4] = {};
            const char* label[4] = {"searching...", nullptr, nullptr, nullptr};
            progress->update(none, label, -1);
        }
        return readMemory(data, length);
    });
}

int32_t BZ2PatchParser::loadPreset(const BPath& path, const PresetTarget& target)
{
    return guarded([&]() -> int32_t {
        startPreset(target);
        return readFile(path);
    });
}

int32_t BZ2PatchParser::loadPresetFromMemory(const uint8_t* data, std::size_t length, const PresetTarget& target)
{
    return guarded([&]() -> int32_t {
        startPreset(target);
        return readMemory(data, length);
    });
}

bool BZ2PatchParser::loadOutputConfiguration(const BPath& path)
{
    return guarded([&]() -> int32_t {
        reset();
        loadKind = kLoadMulti;
        BFileCompressed file;
        if (file.open(path, false, false, kPatchFileType, nullptr) != BFile::kOk)
            return kCannotOpen;
        uint8_t head[8];
        if (file.readRaw(head, sizeof head) != sizeof head)
            return kCannotOpen;
        uint32_t magic = uint32_t(head[0]) | uint32_t(head[1]) << 8 | uint32_t(head[2]) << 16 | uint32_t(head[3]) << 24;
        uint32_t version = uint32_t(head[4]) | uint32_t(head[5]) << 8 | uint32_t(head[6]) << 16 | uint32_t(head[7]) << 24;
        // A mismatch may only mean the other byte order, so both words are swapped and tested
        // again. Version bytes 00 01 10 00 first read as 0x00100100 and become 0x00011000 after
        // the swap.
        if (magic != kOutputConfigurationTextMagic) {
            magic = __builtin_bswap32(magic);
            version = __builtin_bswap32(version);
        }
        if (magic != kOutputConfigurationTextMagic || version != kOutputConfigurationTextVersion)
            return kWrongKind;
        patchFolder = path.parent();
        // The presets' objects are placed as in a multi's output section.
        pushBlock(Z2Block::kMulti);
        // The text starts right behind the eight bytes just read. The grammar can accept a text
        // whose actions gave up, hence the test of both results.
        const int32_t grammar = parse(file);
        return grammar == kParseAccepted && !aborted ? kLoaded : kFailed;
    }) == kLoaded;
}

// Nothing is created before the call of parse, so the earlier returns have nothing to undo.
int32_t BZ2PatchParser::readPatch(BFileCompressed& stream, uint64_t bytesLeft)
{
    // The header, raw (the body behind it is packed).
    if (bytesLeft < header_.size() || stream.readRaw(header_.data(), uint32_t(header_.size())) != header_.size())
        return kCannotOpen;
    bytesLeft -= header_.size();
    if (BPatchHeader::needsSwap(header_.data()))
        swapPatchHeader170(header_.data());

    if (u32At(header_, PatchHeaderField::kMarker) != kPatchMarkerGeneration2)
        return kCannotOpen;
    const uint32_t writer = u32At(header_, PatchHeaderField::kWriterVersion);
    if (writer >= kFirstCheckedWriter
        && BPatchHeader::checksumGen2(header_.data()) != u32At(header_, PatchHeaderField::kChecksum))
        return kCorrupt;
    if (writer <= kLastPreliminaryWriter)
        return kPreliminary;
    if (kPatchWriterVersion < u32At(header_, PatchHeaderField::kMinimumReader))
        return kTooNew;
    const int32_t expected = expectedPatchKind(loadKind);
    if (expected >= 0 && u16At(header_, PatchHeaderField::kPatchKind) != expected)
        return kWrongKind;
    instrumentsInFile = u16At(header_, PatchHeaderField::kInstrumentCount);
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 0 give 4294967296 bytes.
    sampleBytesInFile = uint64_t(u32At(header_, PatchHeaderField::kSampleSizeLow))
                        | uint64_t(u32At(header_, PatchHeaderField::kSampleSizeHigh)) << 32;

    // Has to run before the parse adds zones. If 10 zones were there and a failed import leaves
    // 13, undoImport removes 12, 11 and 10, in that order.
    noteImportTarget();
    int32_t grammar = kParseAccepted;
    const uint32_t bodySize = u32At(header_, PatchHeaderField::kBodySize);
    if (bodySize != 0) {
        // The stored size is checked against what the file holds before
        // anything is allocated for it; the body is inflated as the
        // scanner reads it.
        if (bodySize > bytesLeft)
            return kCorrupt;
        std::vector<uint8_t> packed(bodySize);
        if (stream.readRaw(packed.data(), bodySize) != bodySize)
            return kCorrupt;
        BFileCompressedMem body;
        if (body.setBuffer(packed.data(), bodySize, false) != BFile::kOk)
            return kCannotOpen;
        grammar = parse(body);
    } else {
        // A body size of zero means no packed block: the scanner reads straight on from the stream
        // behind the header.
        grammar = parse(stream);
    }

    int32_t result = kLoaded;
    // The actions that set badIndex or rackFull set aborted too, so these two are tested first;
    // otherwise the specific cause would be lost in kFailed. A cancelled load ends as kFailed.
    if (badIndex)
        result = kCorrupt;
    else if (rackFull)
        result = kRackFull;
    else if (grammar != kParseAccepted || aborted)
        result = kFailed;
    if (result != kLoaded)
        undoImport();
    return result;
}

// Zero until a header has been read, because reset clears the bytes.
uint32_t BZ2PatchParser::writerVersion() const noexcept { return u32At(header_, PatchHeaderField::kWriterVersion); }

int32_t BZ2PatchParser::parse(BFile& body)
{
    setInput(&body);
    const int32_t result = z2patchparse(this);
    setInput(nullptr);
    return result;
}

// Setting aborted makes the remaining actions do nothing, though buildObject still frees the lists
// it is handed. A long message is cut to fit the buffer.
void BZ2PatchParser::reportError(const char* message, int32_t, const char*)
{
    char text[256];
    std::snprintf(text, sizeof text,
                  "ERROR parsing input file at line %u:\n<%s>.\nThe patch is corrupt, loading will be aborted.",
                  unsigned(line()), message ? message : "");
    lastError_ = text;
    errorSeen = true;
    aborted = true;
    BMessageBox().show(BString(text), 1, 0, 0);
}

// The cast is unchecked: the caller must pass the grammar's own value type. The text is null when
// the scanner sets none.
int32_t BZ2PatchParser::nextToken(void* semanticValue)
{
    auto* value = static_cast<Z2PATCHSTYPE*>(semanticValue);
    const char* text = nullptr;
    const int32_t token = Z2PatchScanner::scan(text);
    value->text = text;
    return token;
}

// fileClass is used unchanged as the load kind, so it must be one of the kLoad values. A scan
// ignores the target and reports into the engine's own set of unresolved files.
int32_t BZ2PatchParser::parseFile(const BPath& path, int32_t fileClass, const BTextPatchTarget& target,
                                  LoadProgressSink* progressSink, bool scanOnlyRequested)
{
    if (scanOnlyRequested)
        return scan(path, engine.unresolvedFiles(), true, progressSink);
    return load(path, fileClass, target.address, target.groupIndex, progressSink, target.headersOnly, target.merge);
}

int32_t BZ2PatchParser::parseMemory(const uint8_t* data, std::size_t length, LoadProgressSink* progressSink)
{
    // No target address is needed, as a multi's text numbers its own places: slot 2, instrument 5
    // becomes address 2 * 128 + 5 = 261.
    return loadFromMemory(data, length, progressSink, kLoadMulti, -1, -1);
}
