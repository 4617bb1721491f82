// Format-B group settings read as objects of their own (the source mode and
// the start criteria), an instrument's voice groups and the automation
// assignments of instruments and groups.

#include "engine/patchio/textpatch/b_module_keys.h"

#include "engine/model/automation_object.h"
#include "engine/model/group_blocks.h"
#include "engine/parameters/parameter_name_maps.h"
#include "engine/patchio/textpatch/z2_note_value_text.h"
#include "engine/patchio/textpatch/text_patch_words.h"
#include "engine/patchio/textpatch/z2_value_reader.h"
#include "engine/voices/voice_limit.h"

#include <cmath>
#include <cstring>

namespace SER {

namespace {

// Versions compare as plain hexadecimal numbers: below 0x0060 a grain length counts frames, from
// 0x0060 on it is in milliseconds.
constexpr uint16_t kBGrainInMilliseconds = 0x0060;
constexpr uint16_t kBSmoothUnscaled = 0x0070;
constexpr uint16_t kBKeyRange = 0x0060;
constexpr uint16_t kBKillAnyIsAny = 0x0060;
constexpr float kBDefaultSampleRate = 44100.0f;
constexpr float kBDefaultGrainLength = 6.0f;

constexpr TextWord kBAddressModes[] = {
    {"midiController", BAutomationObject::kModeMidiController},
    {"hostAutomation", BAutomationObject::kModeHostParameter},
};

// The object an automation target names by its word, or by its parameter
// tag's range; -1 when neither fixes one.
int32_t automationObjectOf(const char* word, int32_t tag) noexcept
{
    struct Range {
        int32_t first, last, object;
    };
    // These words give objects 0 to 4 by name, for targets whose tag lies in none of the ranges
    // below.
    static constexpr TextWord kReturns[]
        = {{"dl_return", 0}, {"ch_return", 1}, {"fl_return", 2}, {"ph_return", 3}, {"rv_return", 4}};
    // Both ends of a range are included and no two ranges overlap, so their order has no effect.
    // Tag 238 gives object 7, tag 255 gives object 2, and tag 245 lies in none.
    static constexpr Range kRanges[] = {{204, 238, 7}, {250, 252, 1}, {255, 259, 2},
                                        {262, 265, 3}, {272, 276, 4}, {279, 282, 0}};
    int32_t object = -1;
    for (const TextWord& entry : kReturns)
        if (word && std::strcmp(word, entry.word) == 0)
            object = entry.code;
    // The ranges are searched after the words, so a tag inside one of them overrides the object
    // the word chose.
    for (const Range& range : kRanges)
        if (tag >= range.first && tag <= range.last)
            object = range.object;
    return object;
}

// The largest table an assignment's object index addresses: a group's 32
// external sources.
constexpr int32_t kBLastAutomationObject = 31;

} // namespace

// Values are stored as the text gives them and converted after the whole list is read, because the
// conversions depend on each other's results and on the source type, which may stand behind the
// values in the list.
int32_t readPatchSourceMode(BParSrcMode& source, const TextPatchAttributeList& list, uint16_t version,
                            float sampleRate)
{
    presetTextNoteValue(source.noteValue_speed);
    // The text states the opposite of what the block holds. Starting from true, a list without the
    // key ends with legato off.
    bool retrigger = true;
    bool formantGiven = false;
    TextKeyReader reader(list);
    const int32_t count = reader.run([&](TextKeyReader& r) {
        r.readReal("speed", source.speed);
        r.readReal("smooth", source.smooth);
        r.readBool("retrigger", retrigger);
        readTextNoteValue(r, "noteValue_speed", source.noteValue_speed);
        if (r.readReal("formantShift", source.formantShift))
            formantGiven = true;
        r.readReal("grainLength", source.grainLength);
        r.readBool("dcFilter", source.dcFilter);
        r.readBool("hiQuality", source.hiQuality);
        r.readReal("sliceAttack", source.sliceAttack);
        r.readReal("sliceRelease", source.sliceRelease);
        r.readBool("sliceAutoPlay", source.sliceAutoPlay);
        r.readBool("transientCopy", source.transientCopy);
        r.readInt("transientSize", source.transientSize);
        r.readInt("analysisGrainSize", source.analysisGrainSize);
        r.readWord("type", kTextSourceModes, source.type);
    });
    // Older grain lengths are frames; an engine that has not started yet has
    // no rate of its own.
    if (version < kBGrainInMilliseconds)
        source.grainLength = source.grainLength * 1000.0f / (sampleRate > 0.0f ? sampleRate : kBDefaultSampleRate);
    // The text gives a ratio, the block holds its base-2 logarithm (1.442695 is 1 / ln 2): 2
    // becomes about 1, 0.5 about -1, and 1 becomes 0. Without the flag, a value already in the
    // block would be converted although the list has no such key.
    if (formantGiven)
        source.formantShift = toFloat(std::log(double(source.formantShift)) * 1.442695);
    if (version < kBSmoothUnscaled && source.type == BParSrcMode::kTimeMachine)
        source.smooth *= 0.99f;
    // The limits are milliseconds, so this check must follow the conversion from frames: 441
    // frames at 44100 Hz are 10 ms and stay, 4 frames are about 0.09 ms and become 6. The negated
    // form also replaces NaN, which fails both comparisons.
    if (!(source.grainLength >= 0.3f && source.grainLength <= 100.0f))
        source.grainLength = kBDefaultGrainLength;
    source.legato = !retrigger;
    return count;
}

int32_t readPatchStartCriterion(BParStartCriteria& criterion, const TextPatchAttributeList& list, uint16_t version)
{
    // The version decides which key names are looked for: "key_min" and "key_max", or the single
    // "key". With the older form, key 60 ends as the range 60 to 60.
    const bool keyRange = version >= kBKeyRange;
    TextKeyReader reader(list);
    const int32_t count = reader.run([&](TextKeyReader& r) {
        if (keyRange) {
            r.readInt("key_min", criterion.key_min);
            r.readInt("key_max", criterion.key_max);
        } else {
            r.readInt("key", criterion.key_min);
        }
        r.readInt("controller", criterion.controller);
        r.readInt("cc_min", criterion.cc_min);
        r.readInt("cc_max", criterion.cc_max);
        r.readInt("cycleClass", criterion.cycleClass);
        r.readInt("sliceZoneIdx", criterion.sliceZoneIdx);
        r.readInt("sliceZoneSliceIdx", criterion.sliceZoneSliceIdx);
        r.readBool("sequencerOnly", criterion.sequencerOnly);
        r.readWord("mode", kTextStartModes, criterion.mode);
        r.readWord("nextCriteria", kTextStartJoins, criterion.nextCriteria);
    });
    // Older criteria held a single key.
    if (!keyRange)
        criterion.key_max = criterion.key_min;
    return count;
}

int32_t readPatchVoiceGroup(BVoiceLimit& voiceGroup, const TextPatchAttributeList& list, uint16_t instrumentVersion)
{
    // "kill_any" once meant taking the oldest voice.
    const TextWord modes[] = {
        {"kill_any", instrumentVersion < kBKillAnyIsAny ? BVoiceLimit::kKillOldest : BVoiceLimit::kKillAny},
        {"kill_oldest", BVoiceLimit::kKillOldest},
        {"kill_newest", BVoiceLimit::kKillNewest},
        {"kill_highest", BVoiceLimit::kKillHighest},
        {"kill_lowest", BVoiceLimit::kKillLowest},
    };
    // The words are read into 32 bits and narrowed afterwards, as the field has 16. Starting from
    // the stored mode keeps it when the list names none.
    int32_t mode = voiceGroup.mode;
    TextKeyReader reader(list);
    const int32_t count = reader.run([&](TextKeyReader& r) {
        r.readInt("maxNumVoices", voiceGroup.maxNumVoices);
        r.readBool("preferReleased", voiceGroup.preferReleased);
        r.readText("name", voiceGroup.name);
        r.readInt("msFadeTime", voiceGroup.msFadeTime);
        r.readInt("exclusionGroup", voiceGroup.exclusionGroup);
        r.readWord("mode", modes, mode);
    });
    voiceGroup.mode = int16_t(mode);
    return count;
}

int32_t readPatchAutomation(BAutomationObject& entry, const TextPatchAttributeList& list, uint16_t, int32_t group,
                            int32_t address)
{
    entry.ownerAddress = address;
    entry.ownerGroup = group;
    entry.adressMode = BAutomationObject::kModeMidiController;
    int32_t textObject = -1;
    // The object fixed by the target and the index from the text are kept apart until the list is
    // done, so the outcome does not depend on which key comes first.
    int32_t fixedObject = -1;
    TextKeyReader reader(list);
    const int32_t count = reader.run([&](TextKeyReader& r) {
        r.readWord("type", kBAddressModes, entry.adressMode);
        if (r.at("targetTag")) {
            const char* value = r.current()->value;
            entry.parTag = parameterTagFromName(value);
            if (const int32_t object = automationObjectOf(value, entry.parTag); object >= 0)
                fixedObject = object;
            r.consume();
        }
        int32_t controller = 0;
        // The address is written when the key was read; otherwise the local's 0 would replace the
        // address with controller 0.
        if (r.readInt("midiCC", controller))
            entry.adress = uint16_t(controller);
        r.readInt("modIdx", textObject);
        r.readAny("delayMS");
        r.readBool("softTakeOver", entry.softTakeOver);
    });
    // An index the text gives addresses a slot table: outside every table it
    // addresses nothing.
    if (textObject < -1 || textObject > kBLastAutomationObject)
        textObject = -1;
    // The target's own object wins over the text: tag 255 with "modIdx" 5 gives object 2. With no
    // fixed object, index 5 is used as it stands and index 40 has already become -1.
    entry.objIdx = fixedObject >= 0 ? fixedObject : textObject;
    // A group's assignment gets chain 0 whatever its tag. Without a group the tag decides: 204
    // gives chain 1, 255 gives chain 0, and 240, which lies between the two ranges, gives -1.
    if (group >= 0)
        entry.chain = 0;
    else if (entry.parTag >= 14 && entry.parTag <= 239)
        entry.chain = 1;
    else if (entry.parTag >= 242 && entry.parTag <= 292)
        entry.chain = 0;
    else
        entry.chain = -1;
    return count;
}

} // namespace SER
