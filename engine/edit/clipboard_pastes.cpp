// The audio paste into a zone's sample, and the sample entry's image.

#include "clipboard_pastes.h"

#include "engine_clipboard_access.h"
#include "sample_edit_transaction.h"

#include "engine/base/file_mem.h"
#include "engine/base/message_box.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/samples/sample_pool.h"
#include "engine/samples/wav_sample_writer.h"
#include "engine/services/engine_gui.h"
#include "varave/gp/message_box.h"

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

    BFormManager* manager = formManager();
    if (manager)
        manager->showWaitCursor(0);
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
    if (manager)
        manager->showArrowCursor(0);
    return true;
}
