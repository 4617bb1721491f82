// The smaller per-object settings of a text patch: script slots, a group's
// source mode and start criteria, voice groups, automation assignments and
// the morph layers and maps of an instrument.

#include "engine/patchio/textpatch/z2_readers.h"

#include "engine/model/automation_object.h"
#include "engine/model/group_blocks.h"
#include "engine/model/par_script.h"
#include "engine/parameters/parameter_name_maps.h"
#include "engine/patchio/textpatch/text_patch_words.h"
#include "engine/patchio/textpatch/z2_value_reader.h"
#include "engine/serialisation/blocks/mod_shaping.h"
#include "engine/serialisation/blocks/mod_target.h"
#include "engine/serialisation/blocks/morph_blocks.h"
#include "engine/voices/voice_limit.h"

#include "varave/gp/digest.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstring>
#include <string>

namespace SER {

namespace {

// Versions compare as the 16-bit numbers parseTextVersion makes: "0.90" is 0x90 and "1.0" is
// 0x100. Below this one, the "retrigger" key supplies the legato flag.
constexpr uint16_t kSourceLegatoFromRetrigger = 0x90;
// Below this version "formantShift" holds a frequency ratio, from it on octaves.
constexpr uint16_t kSourceFormantInOctaves = 0x100;
constexpr uint16_t kAutomationRangeRescaled = 0x70;
constexpr int32_t kRescaledRangeTag = 296;
// Both ends of the two tag spans are inclusive. Tags 240 and 241 lie in neither, so outside a
// group they get chain -1.
constexpr int32_t kFirstInsertEffectTag = 14, kLastInsertEffectTag = 239;
constexpr int32_t kFirstSendEffectTag = 242, kLastSendEffectTag = 292;
constexpr const char* kPersistentPrefix = "persistent_var_";

constexpr TextWord kVoiceStealing[] = {
    {"kill_any", BVoiceLimit::kKillAny},         {"kill_oldest", BVoiceLimit::kKillOldest},
    {"kill_newest", BVoiceLimit::kKillNewest},   {"kill_highest", BVoiceLimit::kKillHighest},
    {"kill_lowest", BVoiceLimit::kKillLowest},
};
constexpr TextWord kAddressModes[] = {
    {"unknown", BAutomationObject::kModeUnknown},
    {"midi_ctrl", BAutomationObject::kModeMidiController},
    {"host_par", BAutomationObject::kModeHostParameter},
};
constexpr TextWord kMorphMapTypes[] = {
    {"velocity", BDyxMorphMap::kVelocity},
    {"articulation", BDyxMorphMap::kArticulation},
};

// A null BString becomes an empty string, because std::string must not be built from a null
// pointer.
std::string text(const BString& value) { return value.isNull() ? std::string() : std::string(value.text()); }

// The digest of an empty password is an empty vector, not the MD5 of no bytes, so "no password"
// can be told from a real digest by empty().
std::vector<uint8_t> passwordDigest(const std::string& password)
{
    if (password.empty())
        return {};
    return QV::GP::computeDigest(password.data(), password.size(), QV::GP::kDigestMD5);
}

} // namespace

// The password pair is handled outside the pass: the old text and digest are copied first, the new
// ones stored afterwards, and the unlock test then compares the two. Most other fields keep their
// value when their key is absent, but the stored variables, the text file name and the password
// are reset.
int32_t readScriptKeys(BParScript& slot, const TextPatchAttributeList& list)
{
    slot.storedVariables.clear();
    slot.initPending() = true;
    // Must be taken before the slot's password and digest are overwritten below; otherwise the
    // unlock test would compare the new password with itself.
    const std::string previousPassword = text(slot.legacyPassword);
    const std::vector<uint8_t> previousDigest = slot.passwordDigest;
    std::string password;
    slot.textFileName = "";

    TextKeyReader reader(list);
    const int32_t count = reader.run([&](TextKeyReader& r) {
        r.readVersion("version", slot.storedVersion);
        r.readText("sourceText", slot.sourceText);
        r.readBool("sourceEditorOpen", slot.sourceEditorOpen);
        r.readBool("touchedButNotApplied", slot.touchedButNotApplied);
        r.readBool("bypass", slot.bypass);
        r.readText("password", password);
        r.readText("description", slot.description);
        r.readText("textFileName", slot.textFileName);
        // Fetched only now because the reads above may have moved the cursor, possibly past the
        // last entry, hence the null test.
        const TextPatchAttribute* entry = r.current();
        if (entry && entry->name && std::strncmp(entry->name, kPersistentPrefix, std::strlen(kPersistentPrefix)) == 0) {
            // The key's remainder and the value are joined by one space: "persistent_var_$x" with
            // the value "5" is stored as "$x 5". Entries keep the order of the list.
            std::string variable = entry->name + std::strlen(kPersistentPrefix);
            variable += ' ';
            variable += entry->value ? entry->value : "";
            slot.storedVariables.emplace_back(variable.c_str());
            r.consume();
        }
    });

    // A list without "password" arrives here with an empty text, which clears both the password
    // and its digest.
    slot.legacyPassword = password.c_str();
    slot.passwordDigest = passwordDigest(password);
    // A new password unlocks the script only when it is the one the slot
    // was locked with.
    if (password.size() >= 2 && password != previousPassword)
        slot.unlocked = !previousDigest.empty() && previousDigest == slot.passwordDigest;
    slot.valuesSaved() = false;
    return count;
}

// Plain settings go straight into the block. The legato and formant conversions wait until the
// pass is over, because they depend on "version", which may stand anywhere in the list.
int32_t readSourceKeys(BParSrcMode& source, const TextPatchAttributeList& list)
{
    // Starting from the present type keeps it when the key is absent or its word is not in the
    // table.
    int32_t type = source.type;
    bool retrigger = false;
    float formantShift = 0.0f;
    bool formantGiven = false;

    TextKeyReader reader(list);
    const int32_t count = reader.run([&](TextKeyReader& r) {
        r.readWord("type", kTextSourceModes, type);
        r.readReal("speed", source.speed);
        r.readReal("smooth", source.smooth);
        r.readBool("retrigger", retrigger);
        r.readBool("legato", source.legato);
        r.readInt("sp1200Filter", source.sp1200Filter);
        r.readBool("zoneLockedSpeed", source.zoneLockedSpeed);
        float noteValue = 0.0f;
        // A note value also switches the speed to mode 1. Only a length above 1e-9 counts as
        // synced: "0.25" gives a synced speed, "0" stores the length 0 and leaves it unsynced.
        if (r.readReal("noteValue_speed", noteValue)) {
            source.noteValue_speed.length = noteValue;
            source.noteValue_speed.mode = 1;
            source.noteValue_speed.synced = noteValue > 1e-9f;
        }
        if (r.readReal("formantShift", formantShift))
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
        r.readVersion("version", source.blockVersion);
    });

    source.type = type;
    // For old blocks this replaces whatever "legato" said; without a "retrigger" entry the result
    // is false.
    if (source.blockVersion < kSourceLegatoFromRetrigger)
        source.legato = retrigger;
    // Converted only when the list gave a value, so that a shift already in the block is not run
    // through the logarithm. The factor is 1 / ln 2, which makes this a base-2 logarithm: a ratio
    // of 2.0 becomes 1.0 octave, 0.5 becomes -1.0 and 1.0 becomes 0.
    if (formantGiven)
        source.formantShift = source.blockVersion < kSourceFormantInOctaves
                                ? toFloat(std::log(double(formantShift)) * 1.442695)
                                : formantShift;
    return count;
}

// The two word settings pass through locals that begin with the present values, so an unknown word
// changes nothing. The key, controller and slice numbers are stored without a range check here.
int32_t readStartCriterionKeys(BParStartCriteria& criterion, const TextPatchAttributeList& list)
{
    int32_t mode = criterion.mode;
    int32_t join = criterion.nextCriteria;
    TextKeyReader reader(list);
    const int32_t count = reader.run([&](TextKeyReader& r) {
        r.readWord("mode", kTextStartModes, mode);
        r.readInt("key_min", criterion.key_min);
        r.readInt("key_max", criterion.key_max);
        r.readInt("controller", criterion.controller);
        r.readInt("cc_min", criterion.cc_min);
        r.readInt("cc_max", criterion.cc_max);
        r.readInt("cycleClass", criterion.cycleClass);
        r.readInt("sliceZoneIdx", criterion.sliceZoneIdx);
        r.readInt("sliceZoneSliceIdx", criterion.sliceZoneSliceIdx);
        r.readBool("sequencerOnly", criterion.sequencerOnly);
        r.readWord("nextCriteria", kTextStartJoins, join);
        r.readVersion("version", criterion.storedVersion);
    });
    criterion.mode = mode;
    criterion.nextCriteria = join;
    return count;
}

int32_t readVoiceGroupKeys(BVoiceLimit& voiceGroup, const TextPatchAttributeList& list)
{
    // readWord fills an int32_t, so the mode takes this detour and is narrowed to 16 bits after
    // the pass.
    int32_t mode = voiceGroup.mode;
    TextKeyReader reader(list);
    const int32_t count = reader.run([&](TextKeyReader& r) {
        r.readText("name", voiceGroup.name);
        r.readWord("mode", kVoiceStealing, mode);
        r.readBool("preferReleased", voiceGroup.preferReleased);
        r.readInt("maxNumVoices", voiceGroup.maxNumVoices);
        r.readInt("msFadeTime", voiceGroup.msFadeTime);
        r.readInt("exclusionGroup", voiceGroup.exclusionGroup);
        r.readVersion("version", voiceGroup.storedVersion);
    });
    voiceGroup.mode = int16_t(mode);
    return count;
}

// The owner comes from the arguments and the chain is worked out at the end from the group, the
// parameter tag and one flag of the list. The version read serves only the range conversion and is
// not written back to the entry.
int32_t readAutomationKeys(BAutomationObject& entry, int32_t address, int32_t group,
                           const TextPatchAttributeList& list)
{
    entry.ownerAddress = address;
    entry.ownerGroup = group;
    uint16_t version = entry.version();
    int32_t mode = entry.adressMode;
    bool sendInInsertChain = false;

    TextKeyReader reader(list);
    const int32_t count = reader.run([&](TextKeyReader& r) {
        r.readVersion("version", version);
        r.readWord("adressMode", kAddressModes, mode);
        r.readBool("softTakeOver", entry.softTakeOver);
        r.readBool("programSendFXIsInInsertChain", sendInInsertChain);
        // Read as a signed 16-bit number and stored unsigned, so "-1" ends up as 65535.
        int16_t adress = 0;
        if (r.readInt("adress", adress))
            entry.adress = uint16_t(adress);
        // The value is a parameter name, not a number, so it is looked up and the entry consumed
        // by hand.
        if (r.at("parTag")) {
            entry.parTag = parameterTagFromName(r.current()->value);
            r.consume();
        }
        r.readInt("objIdx", entry.objIdx);
        r.readReal("rangeFrom", entry.rangeFrom);
        r.readReal("rangeTo", entry.rangeTo);
    });

    entry.adressMode = mode;
    // Done after the pass because tag, version and range may come in any order. The range shrinks
    // to a third around its centre 0.5: 0 .. 1 becomes about 0.333 .. 0.667.
    if (version < kAutomationRangeRescaled && entry.parTag == kRescaledRangeTag) {
        entry.rangeFrom = 0.5f + (entry.rangeFrom - 0.5f) / 3.0f;
        entry.rangeTo = 0.5f + (entry.rangeTo - 0.5f) / 3.0f;
    }
    // The group test comes first: inside a group the chain is 0 whatever the tag. Outside one,
    // insert effect tags give 1, send effect tags 0 or, with the insert chain flag, 1, and other
    // tags -1.
    if (group >= 0)
        entry.chain = 0;
    else if (entry.parTag >= kFirstInsertEffectTag && entry.parTag <= kLastInsertEffectTag)
        entry.chain = 1;
    else if (entry.parTag >= kFirstSendEffectTag && entry.parTag <= kLastSendEffectTag)
        entry.chain = sendInInsertChain ? 1 : 0;
    else
        entry.chain = -1;
    return count;
}

// The table is fetched or created only at the first usable entry, so a list that has none leaves
// the row alone, even if it holds "tableActive". That flag is kept in a local and applied at the
// end, since it may precede the first step.
int32_t readModTableKeys(BModTarget& row, const TextPatchAttributeList& list, const ModTableKeyRules& rules)
{
    BModTable* table = nullptr;
    bool active = true;
    int32_t previous = -1;
    TextKeyReader reader(list);
    const int32_t count = reader.run([&](TextKeyReader& r) {
        if (rules.activeKey)
            r.readBool("tableActive", active);
        const TextPatchAttribute* entry = r.current();
        if (!entry || !entry->name || entry->name[0] != 't')
            return;
        // A digit must follow the "t" and an optional sign. Without this test a key such as "tune"
        // would pass for step 0, as parseTextInt gives 0 for text without digits. "tableActive" is
        // turned away here too when the rules exclude it.
        const char* number = entry->name + 1;
        const char* digits = (*number == '-' || *number == '+') ? number + 1 : number;
        if (*digits < '0' || *digits > '9')
            return;
        const int32_t given = parseTextInt(number);
        // A dropped index still counts as recognised, but it is discarded before the table is
        // created, so such entries alone make no table.
        if (rules.dropOutOfRange && (given < 0 || given >= BModTable::kSteps)) {
            r.consume();
            return;
        }
        if (!table) {
            // Runs once per list, as `table` stays set afterwards; the clearing below therefore
            // cannot wipe steps read earlier in the same pass.
            table = row.table ? row.table.get() : row.activateTable();
            if (!table)
                return;
            row.tableMode = true;
            if (!rules.keepTable) {
                std::fill(std::begin(table->values), std::end(table->values), 0.0f);
                std::fill(std::begin(table->marked), std::end(table->marked), 0u);
            }
        }
        // Outside indices land on the nearest end: "t200" writes step 127 and "t-3" step 0.
        const int32_t n = std::clamp(given, 0, BModTable::kSteps - 1);
        const float value = toFloat(parseTextReal(entry->value));
        table->values[n] = value;
        table->markStep(n, true);
        // Only a jump forward leaves a gap to fill. With t10 = 0 and t14 = 1, steps 11, 12 and 13
        // become 0.25, 0.5 and 0.75. The filled steps are not marked; only the given ones are.
        if (previous >= 0 && n > previous + 1) {
            const float from = table->values[previous];
            for (int32_t k = previous + 1; k < n; ++k)
                table->values[k] = from + (value - from) * float(k - previous) / float(n - previous);
        }
        previous = n;
        r.consume();
    });
    if (table) {
        table->active = active;
        row.tableMode = true;
    }
    return count;
}

int32_t readMorphGroupKeys(BDyxMorphGroup& layer, const TextPatchAttributeList& list)
{
    TextKeyReader reader(list);
    return reader.run([&](TextKeyReader& r) {
        r.readVersion("version", layer.blockVersion);
        r.readInt("id", layer.id);
        r.readText("name", layer.name);
        r.readReal("smoothing", layer.smoothing);
        r.readReal("left", layer.left);
        r.readReal("right", layer.right);
        r.readBool("tonal", layer.tonal);
        r.readInt("rootKeyShift", layer.rootKeyShift);
    });
}

int32_t readMorphMapKeys(BDyxMorphMap& map, const TextPatchAttributeList& list)
{
    // Built on the first call and shared by later ones, so the key names are not formatted again
    // for each map.
    static const std::vector<std::string> idKeys = formatIndexedKeys("morph_group_id_%d", BDyxMorphMap::kGroupIds);
    TextKeyReader reader(list);
    return reader.run([&](TextKeyReader& r) {
        r.readVersion("version", map.blockVersion);
        r.readWord("type", kMorphMapTypes, map.type);
        r.readInt("id", map.id);
        r.readText("name", map.name);
        // Each match moves the cursor on, so ids listed in ascending order can be taken in a
        // single run of this loop. It stops once the list is used up.
        for (int32_t i = 0; i < BDyxMorphMap::kGroupIds && !r.atEnd(); ++i)
            r.readInt(idKeys[i].c_str(), map.groupIds[i]);
    });
}

} // namespace SER
