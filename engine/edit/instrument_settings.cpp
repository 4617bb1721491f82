// Single values of an instrument and of the engine: the options dialog, the
// instrument header, the master panel and the scripts' setters. Most are one
// store; the voice limit sizes the voice structures again, the metronome and
// the reference tone switch inside a synchronous engine job, and the options
// that change what keys play refresh the instrument.

#include "engine/settings/preferences.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/sourcemodes/tm3_resource_manager.h"
#include "varave/gp/text_encoding.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// The rack slots' addresses end just below this value; clearParameterFlag sends this address and
// those above it to the engine's own flag set.
constexpr int32_t kSettingsStripAddress = BBank::kSlotCount * BProgramContainer::kPrograms;

// The info setters take an empty or null text as "keep what is stored", whereas setInstrumentName
// and setLibraryText store it as an empty text.
bool isEmptyText(const char* text) noexcept { return text == nullptr || *text == '\0'; }

// The first `bytes` bytes of a text, ending before a character the limit
// would cut in two: the options pages hand their fields over in UTF-8, and
// half a character leaves a text no field can show ("Jörg Bär" as an
// author keeps "Jörg B").
BString leadingBytes(const char* text, size_t bytes) { return BString(QV::GP::cutUTF8(text, bytes).c_str()); }

} // namespace

void BEngine::setInstrumentName(int32_t address, const char* name)
{
    BProgram* program = instrumentAt(address);
    if (!program)
        return;
    program->name = name ? name : "";
    // Copied from the name as stored, so the sound info follows it; a null from text() becomes an
    // empty string.
    program->soundInfo.name = program->name.text() ? program->name.text() : "";
}

// A negative key switch, key or velocity leaves the stored value alone. Transpose may itself be
// negative, so it has a flag of its own to say whether it is given.
void BEngine::setInstrumentOptions(int32_t address, int32_t defaultKeySwitch, int32_t lowKey, int32_t highKey,
                                   int32_t lowVelocity, int32_t highVelocity, int32_t transpose, bool setTranspose)
{
    BProgram* program = address >= 0 ? instrumentAt(address) : nullptr;
    if (!program)
        return;
    bool refresh = false;
    if (defaultKeySwitch >= 0) {
        // Compared before the store and in the narrowed type, so writing the value already held
        // asks for no refresh.
        refresh = refresh || program->defaultKeyKeySwitch != int16_t(defaultKeySwitch);
        program->defaultKeyKeySwitch = int16_t(defaultKeySwitch);
    }
    if (lowKey >= 0)
        program->lowKey = uint8_t(lowKey);
    if (highKey >= 0)
        program->highKey = uint8_t(highKey);
    if (lowVelocity >= 0)
        program->lowVelocity = uint8_t(lowVelocity);
    if (highVelocity >= 0)
        program->highVelocity = uint8_t(highVelocity);
    if (setTranspose) {
        refresh = refresh || program->transpose != int8_t(transpose);
        program->transpose = int8_t(transpose);
    }
    // One refresh serves both the key switch and the transpose, after all fields hold their new
    // values.
    if (refresh)
        refreshPlayedOptions(address);
}

void BEngine::clearDefaultKeySwitch(int32_t address)
{
    BProgram* program = address >= 0 ? instrumentAt(address) : nullptr;
    if (!program || program->defaultKeyKeySwitch < 0)
        return;
    // setInstrumentOptions reads -1 as "leave unchanged", so taking the key switch away needs this
    // separate method.
    program->defaultKeyKeySwitch = -1;
    refreshPlayedOptions(address);
}

void BEngine::refreshPlayedOptions(int32_t address)
{
    refreshInstrument(address);
    // The transpose and the default key switch are played by the
    // instrument's system scripts: write them anew so the rack follows.
    rebuildSystemScript(address, true);
}

void BEngine::setDfdPreloadSize(int32_t address, int32_t bytes) noexcept
{
    if (BProgram* program = address >= 0 ? instrumentAt(address) : nullptr)
        program->dfdChannelPreloadSize = bytes;
}

// Writes to voiceLimits[0], the same entry whose voice count setVoiceLimit sets; a negative
// argument keeps the stored mode or fade time.
void BEngine::setVoiceHandling(int32_t address, int32_t mode, int32_t amount) noexcept
{
    BProgram* program = address >= 0 ? instrumentAt(address) : nullptr;
    if (!program)
        return;
    if (mode >= 0)
        program->voiceLimits[0].mode = int16_t(mode);
    if (amount >= 0)
        program->voiceLimits[0].msFadeTime = amount;
}

// The target is an instrument address when ofInstrument is set, otherwise a rack slot index. A
// bank keeps the limit on the slot itself, a single slot on its program.
void BEngine::setVoiceLimit(int32_t target, bool ofInstrument, int32_t limit)
{
    if (ofInstrument) {
        if (BProgram* program = instrumentAt(target))
            program->voiceLimits[0].maxNumVoices = limit;
    } else if (BProgramContainer* slot = rack().slot(target)) {
        if (slot->kind() == BProgramContainer::kBank) {
            slot->voiceLimit.maxNumVoices = limit;
        } else if (slot->kind() == BProgramContainer::kSingle) {
            // A listed number may have no program behind it: with 3 and 7 listed and only 7
            // present, 7 takes the limit. The loop ends at the first program found.
            for (int16_t number : slot->programList)
                if (BProgram* program = slot->program(number)) {
                    program->voiceLimits[0].maxNumVoices = limit;
                    break;
                }
        }
    }
    // Voices and voice channel buffers, each re-allocated under the engine
    // lock only when its figure changed.
    updateVoiceCapacity(2, true, false);
}

void BEngine::setVoiceGroupLimits(int32_t address, int32_t efficient, int32_t highQuality)
{
    // The pair is taken as a whole: one negative limit leaves both unchanged.
    if (efficient < 0 || highQuality < 0)
        return;
    BProgram* program = address >= 0 ? instrumentAt(address) : nullptr;
    TM3ResourceManager* pool = program ? program->resourceManager : nullptr;
    if (!pool)
        return;
    // Pool index 0 holds the efficient voices and 1 the high-quality ones. Both limits are set
    // before the single update below, which then works from the new pair.
    pool->setMaxVoices(0, efficient);
    pool->setMaxVoices(1, highQuality);
    // Takes the slot lock itself: no voice holds a slot while it is resized.
    program->updateTimeStretchResources();
}

void BEngine::setLibraryText(int32_t address, const char* text, int32_t code, bool append)
{
    BProgram* program = instrumentAt(address);
    if (!program || code < kLibraryRightsText || code > kLibrarySecondPicture)
        return;
    // The text codes run consecutively from kLibraryRightsText, so the difference is the index
    // into strings; the range check above keeps it from going below 0.
    BString& stored = program->strings[code - kLibraryRightsText];
    const char* given = text ? text : "";
    // Only the description can grow: "A" with "B" appended becomes "A", a line break and "B". For
    // the other codes append is ignored and the text is replaced.
    if (append && code == kLibraryDescriptionText) {
        std::string joined = stored.text() ? stored.text() : "";
        joined += '\n';
        joined += given;
        stored = joined.c_str();
    } else {
        stored = given;
    }
}

void BEngine::setInstrumentInfo(int32_t address, const char* text, int32_t code1, int32_t code2, int32_t code3)
{
    BProgram* program = instrumentAt(address);
    if (!program)
        return;
    if (!isEmptyText(text))
        program->instrumentURL = leadingBytes(text, kLongInfoTextBytes);
    const int32_t codes[3] = {code1, code2, code3};
    // Same order as codes, since the loop pairs them by index: codes 5, -1 and 2 set the first and
    // third category and keep the second.
    int16_t* stored[3] = {&program->instrumentCat1, &program->instrumentCat2, &program->instrumentCat3};
    for (int32_t i = 0; i < 3; ++i)
        if (codes[i] >= 0)
            *stored[i] = int16_t(codes[i]);
}

void BEngine::setInstrumentInfoTexts(int32_t address, const char* text, const char* shortText)
{
    BProgram* program = instrumentAt(address);
    if (!program)
        return;
    // The credits are stored at full length, while the author below is cut to kShortInfoTextBytes.
    if (!isEmptyText(text))
        program->instrumentCredits = text;
    if (!isEmptyText(shortText))
        program->instrumentAuthor = leadingBytes(shortText, kShortInfoTextBytes);
}

void BEngine::clearParameterFlag(int32_t address, int32_t bit) noexcept
{
    if (address < 0 || bit < 0 || bit >= kParameterFlagWords * 32)
        return;
    // The programs of a slot share one flag set: with 128 programs to a slot, address 300 uses set
    // 2.
    const int32_t set = address >= kSettingsStripAddress ? kEngineFlagSet : address / BProgramContainer::kPrograms;
    // Bit 37 is bit 5 of word 1. The atomic AND leaves changes made to the word's other bits by
    // another thread intact; relaxed order means it publishes no other data.
    parameterFlagSets[set][0][bit / 32].fetch_and(~(1u << (bit % 32)), std::memory_order_relaxed);
}

void BEngine::selectScriptControlEntry(int32_t address, int32_t scriptSlot, int32_t controlId,
                                       int32_t subIndex) noexcept
{
    const auto found = std::find_if(scriptControlEntries.begin(), scriptControlEntries.end(), [&](const auto& e) {
        return e.address == address && e.scriptSlot == scriptSlot && e.controlId == controlId
            && e.subIndex == subIndex;
    });
    // Without an entry matching all four values the current selection stays as it was.
    if (found != scriptControlEntries.end())
        currentScriptControlEntry = int32_t(found - scriptControlEntries.begin());
}

float BEngine::setCoreEffectText(int32_t address, int32_t group, int32_t bus, int32_t slot, const char* text) const
{
    // The value read from the text is returned to the caller and not stored here; a null text is
    // passed on as an empty one.
    return filterCutoffFromText(address, group, bus, slot, text ? text : "");
}

void BEngine::setMasterTempo(float bpm) noexcept
{
    // Truncated: a fraction of a thousandth is dropped, never rounded up.
    const double thousandths = std::trunc(double(bpm) * 1000.0);
    // Clamped while still a double, because converting a value outside int32_t's range is
    // undefined. A tempo of 120.5 is stored as 120500.
    const auto tempo = int32_t(std::clamp(thousandths, double(INT32_MIN), double(INT32_MAX)));
    rack().tempo = tempo;
    gPreferences.masterTempo = tempo;
}

// The rack's value and the preference are written together, as for tempo and volume; a store to
// just one would let the two differ.
void BEngine::setMasterTune(float factor) noexcept
{
    rack().masterTune = factor;
    gPreferences.masterTune = factor;
}

void BEngine::setMasterVolume(float gain) noexcept
{
    rack().masterVolume = gain;
    gPreferences.masterVolume = gain;
}

void BEngine::setMetronome(bool on) noexcept
{
    // Flag and volume change in one job, so the render does not see the new state with the old
    // volume.
    jobQueue().runSync([this, on]() noexcept {
        metronomeOn = on ? 1 : 0;
        metronomeVolume = gPreferences.metronomeVolume;
    });
}

void BEngine::setOverloadKillMode(int32_t mode) noexcept
{
    // A mode outside 0 to 3 falls back to 0 before the job is queued, so the render is handed only
    // a value in that range.
    const int32_t kept = mode >= 0 && mode <= 3 ? mode : 0;
    jobQueue().runSync([this, kept]() noexcept { blockRender.killMode = kept; });
}

void BEngine::setReferenceTone(bool on) noexcept
{
    jobQueue().runSync([this, on]() noexcept {
        // Tested before the flag is overwritten: switching on a silent tone asks for a restart,
        // while a second "on" lets the running tone continue.
        if (!referenceToneOn)
            referenceToneRestart = 1;
        referenceToneOn = on ? 1 : 0;
        referenceToneVolume = gPreferences.refToneVolume;
    });
}

bool BEngine::takeBeatBlink() noexcept
{
    int32_t count = beatBlink.load(std::memory_order_relaxed);
    // A failed exchange reloads count, so the loop tests the fresh value again and does not take
    // the counter below zero. A count of 2 gives true twice, then false.
    while (count > 0)
        if (beatBlink.compare_exchange_weak(count, count - 1, std::memory_order_relaxed))
            return true;
    return false;
}

bool BEngine::runsStandalone() const noexcept
{
    // Having no host interface counts as standalone, so callers must still check the pointer
    // before using it.
    const BHostProcessingState* host = hostInterface();
    return host == nullptr || host->isStandalone();
}

void BEngine::setHostSyncFlag(bool on)
{
    if (runsStandalone()) {
        hostSyncFlag = on;
        if (BHostProcessingState* host = hostInterface())
            host->hostSync(on ? 1 : 0);
    }
    // Stored in both cases, but hostTransportCommand reads it only when running inside a host;
    // standalone it reads hostSyncFlag.
    rack().followHost = on;
}

void BEngine::hostTransportCommand(bool start, int32_t stopMode)
{
    // While the transport follows the host, start and stop commands are dropped.
    if (runsStandalone() ? hostSyncFlag : rack().followHost)
        return;
    BHostProcessingState* host = hostInterface();
    if (!host)
        return;
    if (start)
        host->hostStart();
    else
        host->hostStop(stopMode);
}
