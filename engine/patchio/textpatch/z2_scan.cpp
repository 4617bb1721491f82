// The scan of a Z2 text patch: the grammar runs over the file with nothing
// built, and the builder hands every object here. Sample references,
// convolution impulse responses and the instrument's picture are looked
// up; the missing ones (for samples, with the report-missing flag clear,
// the present ones) go to the scan's missing-file receiver.

#include "engine/patchio/textpatch/z2_module_placement.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/paths/path_file_operations.h"
#include "engine/patchio/textpatch/z2_effect_readers.h"
#include "engine/patchio/textpatch/z2_patch_parser.h"
#include "engine/patchio/textpatch/z2_readers.h"
#include "engine/patchio/textpatch/z2_value_reader.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/serialisation/file_check.h"

#include <cstring>
#include <memory>

namespace Z2Placement {

namespace {

void report(BZ2PatchParser& parser, const BPath& path)
{
    if (parser.missingFiles)
        parser.missingFiles->insert(SER::UnresolvedFile{path, BPath(), SER::kNoTime, SER::kFileMissing});
}

// The last try before a file counts as missing: the file named in other
// letter case (libraries written where names ignore case). The path then
// names the file on disk.
bool adoptNameOnDisk(BPath& path)
{
    BPath onDisk = findIgnoringCase(path);
    if (onDisk.isEmpty() || !onDisk.exists() || onDisk.isFolderOnDisk())
        return false;
    path = std::move(onDisk);
    return true;
}

// The value of the first entry with that key, or null.
const char* firstValue(const TextPatchAttributeList& list, const char* key)
{
    for (const TextPatchAttribute& entry : list.entries)
        if (entry.name && std::strcmp(entry.name, key) == 0)
            return entry.value;
    return nullptr;
}

// The value of the last entry with that key (the one a reader keeps), or
// null.
const char* lastValue(const TextPatchAttributeList& list, const char* key)
{
    const char* value = nullptr;
    for (const TextPatchAttribute& entry : list.entries)
        if (entry.name && std::strcmp(entry.name, key) == 0)
            value = entry.value;
    return value;
}

void scanSample(BZ2PatchParser& parser, const TextPatchAttributeList& list)
{
    const char* stored = firstValue(list, "file_ex2");
    if (!stored)
        return;
    BPath path = SER::resolveStoredPath(stored, parser.patchFolder, uint16_t(parser.libraryId), 0);
    if (path.isEmpty())
        return;
    if (path.kind() == BPath::kInMonolith) {
        // A monolith whose own time still matches the stored one holds the
        // sample as it was saved.
        if (const char* modified = firstValue(list, "lastFileModified")) {
            const uint64_t containerTime = SER::ContainerTimeCache::instance().timeOf(path.containerFile());
            if (SER::withinSameFileSeconds(containerTime, SER::parseTextUInt64(modified)))
                return;
        }
    }
    // A folder of the sample's name holds no sound, nor does a file whose
    // access rights refuse it: the sample is missing.
    bool exists = path.exists() && !path.isFolderOnDisk() && !path.isUnreadableOnDisk();
    if (!exists) {
        const BPath beside = SER::resolveBesideContainer(stored, parser.patchFolder);
        if (!beside.isEmpty() && beside.exists()) {
            path = beside;
            exists = true;
        }
    }
    if (!exists)
        exists = adoptNameOnDisk(path);
    if (exists != parser.reportMissing)
        report(parser, path);
}

void scanImpulseResponse(BZ2PatchParser& parser, const TextPatchAttributeList& list,
                         const TextPatchAttributeList* subList)
{
    const int32_t top = parser.topBlock();
    const int32_t libraryId
        = top == Z2Block::kProgramInsertFX || top == Z2Block::kProgramSendFX ? parser.libraryId : 0;
    auto effect = std::make_unique<BParFX>();
    effect->setDefaults();
    SER::readTextEffect(*effect, list, subList, parser.patchFolder, libraryId);
    BPath path = effect->irc.irPath;
    if (!path.isEmpty() && !path.exists() && !adoptNameOnDisk(path))
        report(parser, path);
}

void scanInstrument(BZ2PatchParser& parser, const TextPatchAttributeList& list)
{
    BEngine& engine = parser.rack->owner();
    auto instrument = std::make_unique<BProgram>(&engine, &engine.sharedVoiceState);
    SER::readInstrumentKeys(*instrument, list, parser.patchFolder);
    parser.libraryId = int32_t(instrument->libraryID);
    const BPath& picture = instrument->editor.wallpaperFile;
    if (picture.isEmpty() || picture.exists())
        return;
    const BPath again
        = SER::resolveStoredPath(lastValue(list, "wallpaperFile"), parser.patchFolder, uint16_t(parser.libraryId), 0);
    if (again.isEmpty() || !again.exists()) {
        BPath onDisk = again.isEmpty() ? picture : again;
        if (!adoptNameOnDisk(onDisk))
            report(parser, onDisk);
    }
}

} // namespace

void scanObject(BZ2PatchParser& parser, int32_t kind, const TextPatchAttributeList& list,
                const TextPatchAttributeList* subList)
{
    switch (kind) {
    case Z2Object::kSample:
        scanSample(parser, list);
        break;
    case Z2Object::kEffect:
        if (subList && subList->code == Z2ItemType::kIRC)
            scanImpulseResponse(parser, list, subList);
        break;
    case Z2Object::kSettings:
        if (parser.topBlock() == Z2Block::kProgram)
            scanInstrument(parser, list);
        break;
    default:
        break;
    }
}

} // namespace Z2Placement
