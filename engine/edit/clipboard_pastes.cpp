// The audio paste into a zone's sample, and the sample entry's image.

#include "clipboard_pastes.h"

#include "engine_clipboard_access.h"
#include "modulation_cleanup.h"
#include "sample_edit_transaction.h"
#include "wait_cursor_scope.h"

#include "engine/files/file_mem.h"
#include "engine/base/message_box.h"
#include "engine/model/engine.h"
#include "engine/model/engine_lock.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/patchio/patch_copies.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/samples/sample_pool.h"
#include "engine/samples/wav_sample_writer.h"
#include "engine/services/engine_gui.h"
#include "engine/settings/preferences.h"
#include "engine/streaming/background_loader.h"
#include "varave/gp/message_box.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

uint32_t clipLe32(const uint8_t* p) noexcept { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t clipLe16(const uint8_t* p) noexcept { return uint16_t(p[0] | p[1] << 8); }

// The image's "fmt " and "data" chunks lie inside the bytes and describe
// audio the reader can hold.
bool plausibleSampleClipImage(const uint8_t* bytes, std::size_t size) noexcept
{
    if (bytes == nullptr || size < 12 || size > 0x7FFFFFFFu || std::memcmp(bytes, "RIFF", 4) != 0 ||
        std::memcmp(bytes + 8, "WAVE", 4) != 0)
        return false;
    uint32_t channels = 0, bits = 0;
    bool format = false;
    for (std::size_t at = 12; at + 8 <= size;) {
        const uint32_t length = clipLe32(bytes + at + 4);
        if (length > size - at - 8)
            return false;
        const uint8_t* body = bytes + at + 8;
        if (std::memcmp(bytes + at, "fmt ", 4) == 0) {
            if (length < 16)
                return false;
            const uint16_t tag = clipLe16(body);
            channels = clipLe16(body + 2);
            bits = clipLe16(body + 14);
            format = (tag == 1 || tag == 3 || tag == 0xFFFE) && channels >= 1 && channels <= 64 &&
                     (bits == 8 || bits == 16 || bits == 24 || bits == 32);
            if (!format)
                return false;
        } else if (std::memcmp(bytes + at, "data", 4) == 0) {
            return format && length / (channels * (bits / 8)) > 0;
        }
        at += 8 + std::size_t(length) + (length & 1);
    }
    return false;
}

constexpr std::size_t kGroupClipHeader = 16;
constexpr std::size_t kGroupClipRecordExtra = 7; // the length word and 3 padding bytes
// The paste's answer for nothing suitable on the clipboard.
constexpr int32_t kNothingToPaste = 4;

void appendClipLe32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(uint8_t(value >> shift));
}

int32_t pasteLockScope(int32_t address) noexcept { return address < 0 ? -1 : address / BProgramContainer::kPrograms; }

// What a paste publishes once its groups changed (in the editing frame's
// order): each group's modulators, the slot's automation maps, the
// modulator index, the instrument's derived data.
void publishPastedGroups(BEngine& engine, int32_t address, BProgram& program, const std::vector<int32_t>& groups)
{
    for (int32_t g : groups)
        if (BGroup* group = program.group(g))
            group->syncModulatorObjects(true, true, false, false);
    engine.rebuildAutomationMaps(pasteLockScope(address));
    program.publishModulatorIndex(&engine.jobQueue());
    engine.refreshInstrument(address);
}

// Zones pasted from a cut find their sample still in the pool with its
// audio let go: attaching them does not load it, so they would stay
// unloaded (drawn as missing, silent at first) until a note asked for it.
// They load as the zones of a loaded instrument do.
void loadPastedSamples(BProgram& program, int32_t firstZone)
{
    for (int32_t z = std::max(firstZone, 0); z < program.zoneCount(); ++z) {
        BZone* zone = program.zone(z);
        if (!zone || !zone->sample || zone->sample->audioInMemory())
            continue;
        if (gPreferences.loadSamplesInBackground)
            BBackgroundLoader::instance().queueSampleLoad(*zone->sample, false);
        else
            zone->sample->updateLoadStateLocked();
    }
}

// Where the zones or groups now on the clipboard were copied from, so that a paste
// can tell a cut moved back into its own instrument from a copy: only the
// former keeps its zones' morph layer. Per engine; GUI thread.
struct ZoneCopyOrigin {
    const BEngine* engine = nullptr;
    const BProgram* program = nullptr;
    std::vector<uint8_t> entry;
};
std::vector<ZoneCopyOrigin>& zoneCopyOrigins()
{
    static std::vector<ZoneCopyOrigin> origins;
    return origins;
}
std::mutex gZoneCopyOriginsLock;

void noteZoneCopyOrigin(const BEngine& engine, const BProgram& program, const std::vector<uint8_t>& entry)
{
    std::lock_guard<std::mutex> guard(gZoneCopyOriginsLock);
    std::vector<ZoneCopyOrigin>& origins = zoneCopyOrigins();
    auto it = std::find_if(origins.begin(), origins.end(),
                           [&engine](const ZoneCopyOrigin& origin) { return origin.engine == &engine; });
    if (it == origins.end())
        it = origins.insert(origins.end(), ZoneCopyOrigin{&engine, nullptr, {}});
    it->program = &program;
    it->entry = entry;
}

bool pasteFromOwnCopy(const BEngine& engine, const BProgram& program, const std::vector<uint8_t>& entry)
{
    std::lock_guard<std::mutex> guard(gZoneCopyOriginsLock);
    for (const ZoneCopyOrigin& origin : zoneCopyOrigins())
        if (origin.engine == &engine)
            return origin.program == &program && origin.entry == entry;
    return false;
}

// A morph layer holds no two zones over the same keys and velocities, and
// it belongs to one instrument. A pasted zone stays in its layer only when
// it comes back into the instrument it was copied from and overlaps none of
// the layer's zones there (a cut moved elsewhere); a duplicate, or a zone
// pasted into another instrument, belongs to no layer.
void settlePastedMorphLayers(BProgram& program, int32_t firstZone, bool ownCopy)
{
    for (int32_t z = std::max(firstZone, 0); z < program.zoneCount(); ++z) {
        BZone* zone = program.zone(z);
        if (!zone || zone->morphGroupIdx < 0)
            continue;
        bool keep = ownCopy;
        for (int32_t other = 0; keep && other < program.zoneCount(); ++other) {
            const BZone* member = program.zone(other);
            keep = other == z || !member || member->morphGroupIdx != zone->morphGroupIdx ||
                   !zonesOverlap(*zone, *member);
        }
        if (!keep)
            zone->morphGroupIdx = -1;
    }
}

constexpr const char* kPasteEditFailed = "Could not perform editing. Write protected?";

// The first mismatch between the pasted audio and the zone's sample, asked
// about: true to go on.
bool acceptPastedAudio(const BSample& pasted, const BSample& target)
{
    const char* question = nullptr;
    if (pasted.playback.channelCount != target.playback.channelCount)
        question = "You are about to paste a mismatching number of channels.\nIf you proceed, the pasted audio will be "
                   "adapted accordingly\n\nProceed?";
    else if (sampleFormatBits(pasted.playback.formatCode) != sampleFormatBits(target.playback.formatCode))
        question = "You are about to paste a mismatching bit depth.\nIf you proceed, the pasted audio will be adapted "
                   "accordingly\n\nProceed?";
    else if (pasted.playback.sampleRate != target.playback.sampleRate)
        question = "You are about to paste a mismatching sample rate.\nIf you proceed, the pasted audio will "
                   "sound\nhigher or lower pitched than intended\n\nProceed?";
    if (!question)
        return true;
    return BMessageBox("Sample Editor")
               .show(question, QV::GP::MessageBoxIcon::warning, QV::GP::MessageBoxButtons::okCancel, 0) !=
           QV::GP::MessageBoxResult::cancel;
}

} // namespace

std::vector<uint8_t> packGroupClipRecords(const std::vector<std::vector<uint8_t>>& groups)
{
    std::size_t total = kGroupClipHeader;
    for (const auto& group : groups)
        total += group.size() + kGroupClipRecordExtra;
    std::vector<uint8_t> out;
    out.reserve(total);
    appendClipLe32(out, uint32_t(groups.size()));
    out.resize(kGroupClipHeader, 0);
    for (const auto& group : groups) {
        appendClipLe32(out, uint32_t(group.size()));
        out.insert(out.end(), group.begin(), group.end());
        out.insert(out.end(), 3, 0);
    }
    return out;
}

bool unpackGroupClipRecords(const uint8_t* bytes, std::size_t size, std::vector<std::vector<uint8_t>>& groups)
{
    groups.clear();
    if (bytes == nullptr || size < kGroupClipHeader)
        return false;
    const uint32_t count = clipLe32(bytes);
    // Each record takes at least its 7 framing bytes: a count beyond that
    // cannot be true, and is refused before anything is reserved for it.
    if (count > (size - kGroupClipHeader) / kGroupClipRecordExtra)
        return false;
    std::vector<std::vector<uint8_t>> read;
    read.reserve(count);
    std::size_t at = kGroupClipHeader;
    for (uint32_t i = 0; i < count; ++i) {
        if (size - at < kGroupClipRecordExtra)
            return false;
        const uint32_t length = clipLe32(bytes + at);
        if (length > size - at - kGroupClipRecordExtra)
            return false;
        read.emplace_back(bytes + at + 4, bytes + at + 4 + length);
        at += std::size_t(length) + kGroupClipRecordExtra;
    }
    groups = std::move(read);
    return true;
}

bool writeSampleClipImage(const BSample& sample, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    BFileMem file;
    if (file.setBuffer(nullptr, 0, true) != BFileBase::kOk)
        return false;
    if (encodeWavSample(sample, file, 0, nullptr) != WavSampleFormat::kOk || file.length() == 0)
        return false;
    bytes.assign(file.data(), file.data() + file.length());
    return true;
}

bool readSampleClipImage(const uint8_t* bytes, std::size_t size, BSample& sample)
{
    if (sample.fileKind != BSample::kKindWav || !plausibleSampleClipImage(bytes, size))
        return false;
    BFileMem file;
    if (file.setBuffer(bytes, uint32_t(size), false) != BFileBase::kOk)
        return false;
    std::lock_guard section(samplePool().section);
    return sample.loadData(file) == 0 && sample.audioInMemory() && sample.playback.frameCount > 0;
}

bool BEngine::pasteSampleAudio(int32_t address, int32_t zoneIndex, bool duplicate)
{
    BProgram* program = rack().program(address);
    BZone* zone = program ? program->zone(zoneIndex) : nullptr;
    if (!zone || !zone->sample)
        return false;
    std::vector<uint8_t> image;
    BSample pasted(BPath(), BSample::kKindWav);
    if (!engineClipboard().get(BEngineClipboard::kSampleEntry, image) ||
        !readSampleClipImage(image.data(), image.size(), pasted))
        return false;
    if (!acceptPastedAudio(pasted, *zone->sample))
        return false;
    // A cursor or selection left past the end by an undo pastes at the end.
    clipSelectionToZoneSample(*zone);

    BWaitCursorScope cursor(*this);
    BZoneEditorState& before = zone->editorState;
    const int32_t keptStart = before.selectionStart;
    const int32_t keptLength = before.selectionLength;
    const int32_t keptCursor = before.editCursor;
    const int32_t pastedFrames = pasted.playback.frameCount;
    bool ok = false;
    {
        BSampleEditTransaction edit(this, address, zoneIndex, &ok);
        if (ok) {
            BZoneEditorState& editor = zone->editorState;
            edit.editCode = duplicate ? 4 : 3;
            if (editor.selectionLength > 0) {
                edit.firstPosition = editor.selectionStart;
                edit.firstLength = -editor.selectionLength;
                ok = edit.removeFrames(editor.selectionStart, editor.selectionLength);
                editor.editCursor = editor.selectionStart;
                editor.selectionLength = 0;
            }
            edit.secondPosition = editor.editCursor;
            edit.secondLength = pastedFrames;
            editor.selectionStart = editor.editCursor;
            editor.selectionLength = pastedFrames;
            ok = ok && edit.insertSample(editor.editCursor, pasted);
        }
    }
    if (!ok) {
        if ((zone = program->zone(zoneIndex)) != nullptr) {
            zone->editorState.selectionStart = keptStart;
            zone->editorState.selectionLength = keptLength;
            zone->editorState.editCursor = keptCursor;
        }
        BMessageBox().show(kPasteEditFailed, QV::GP::MessageBoxIcon::error, 0, 0);
    }
    return true;
}

void BEngine::copyGroupsToClipboard(int32_t address)
{
    BProgram* program = rack().program(address);
    if (!program)
        return;
    std::vector<std::vector<uint8_t>> records;
    for (int32_t g = 0; g < program->groupCount(); ++g) {
        const BGroup* group = program->group(g);
        if (!group || (!group->selectedInGroupEditor && g != program->editor.activeGroupIdx))
            continue;
        std::vector<uint8_t> block;
        if (SER::exportGroupCopy(*this, address, g, block, false) > 0)
            records.push_back(std::move(block));
    }
    const std::vector<uint8_t> entry = packGroupClipRecords(records);
    engineClipboard().put(BEngineClipboard::kGroupsEntry, entry);
    noteZoneCopyOrigin(*this, *program, entry);
}

void BEngine::copyZonesToClipboard(int32_t address, int32_t groupIndex)
{
    BProgram* program = rack().program(address);
    if (!program)
        return;
    std::vector<int32_t> zones;
    for (int32_t z = 0; z < program->zoneCount(); ++z) {
        const BZone* zone = program->zone(z);
        if (zone && zone->editorState.selected && (groupIndex < 0 || zone->groupIndex == groupIndex))
            zones.push_back(z);
    }
    std::vector<uint8_t> block;
    if (SER::exportZoneCopy(*this, address, zones, block, false) > 0) {
        engineClipboard().put(BEngineClipboard::kZonesEntry, block);
        noteZoneCopyOrigin(*this, *program, block);
    }
}

int32_t BEngine::pasteGroups(int32_t address, bool withZones)
{
    BProgram* program = rack().program(address);
    std::vector<uint8_t> entry;
    std::vector<std::vector<uint8_t>> records;
    if (!program || !engineClipboard().get(BEngineClipboard::kGroupsEntry, entry) ||
        !unpackGroupClipRecords(entry.data(), entry.size(), records) || records.empty())
        return kNothingToPaste;
    EngineLock lock(*this, pasteLockScope(address));
    const int32_t zonesBefore = program->zoneCount();
    int32_t result = 0;
    std::vector<int32_t> pasted;
    for (const std::vector<uint8_t>& record : records) {
        const int32_t g = addGroup(address, -1, true);
        if (g < 0) {
            result = kNothingToPaste;
            continue;
        }
        const int32_t read =
            SER::importGroupCopy(*this, address, g, record.data(), uint32_t(std::min<size_t>(record.size(), UINT32_MAX)));
        if (read != 0) {
            // The import took its zones back out: the group goes too.
            for (int32_t z = program->zoneCount() - 1; z >= 0; --z)
                if (const BZone* zone = program->zone(z); zone && zone->groupIndex == g)
                    removeZone(address, z, false);
            removeGroup(address, g);
            result = read;
            continue;
        }
        if (!withZones)
            for (int32_t z = program->zoneCount() - 1; z >= 0; --z)
                if (const BZone* zone = program->zone(z); zone && zone->groupIndex == g)
                    removeZone(address, z, false);
        if (BGroup* group = program->group(g))
            group->resetOutputRouting();
        pasted.push_back(g);
    }
    settlePastedMorphLayers(*program, zonesBefore, pasteFromOwnCopy(*this, *program, entry));
    publishPastedGroups(*this, address, *program, pasted);
    loadPastedSamples(*program, zonesBefore);
    return result;
}

int32_t BEngine::pasteZonesIntoGroup(int32_t address, int32_t groupIndex)
{
    BProgram* program = rack().program(address);
    std::vector<uint8_t> entry;
    if (!program || !program->group(groupIndex) || !engineClipboard().get(BEngineClipboard::kZonesEntry, entry) ||
        entry.empty())
        return kNothingToPaste;
    EngineLock lock(*this, pasteLockScope(address));
    const int32_t zonesBefore = program->zoneCount();
    const int32_t result =
        SER::importZoneCopy(*this, address, groupIndex, entry.data(), uint32_t(std::min<size_t>(entry.size(), UINT32_MAX)));
    settlePastedMorphLayers(*program, zonesBefore, pasteFromOwnCopy(*this, *program, entry));
    BGroup* group = program->group(groupIndex);
    if (group && group->sourceMode.type == BParSrcMode::kSliceMachine)
        for (int32_t z = 0; z < program->zoneCount(); ++z)
            if (const BZone* zone = program->zone(z);
                zone && zone->groupIndex == groupIndex && zone->gridMode == BZone::kGridModeNone)
                setGridMode(address, z, BZone::kGridModeFixed);
    // The zones' envelopes name the source slots of the group they came
    // from: only those this group drives the same way stay.
    pruneZoneEnvelopes(*this, address, groupIndex);
    publishPastedGroups(*this, address, *program, {groupIndex});
    loadPastedSamples(*program, zonesBefore);
    return result;
}
