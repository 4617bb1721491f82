/*
 * Turns database items into sound-info records and carries user-set membership between the two.
 * buildSoundInfo copies an item's entries into a record, then consults the installed fill hook, a
 * role whose signature itemToSoundInfo fits, before it adds the plain attributes. soundInfoToItem
 * works in the other direction and touches the user sets alone. The two lookups by file name share
 * one scan over the items of a kind. No state is kept here: items are read from the Database
 * singleton through keys looked up by path, and a negative entry index means that the item has no
 * such entry.
 */
#include "database/sound_info_mapping.h"

#include "database/attribute_definitions.h"
#include "database/database.h"
#include "database/file_type_proxies.h"
#include "database/query.h"
#include "database/sound_info_import.h"
#include "database/text_case.h"

#include "engine/paths/path.h"
#include "sound/sound_info.h"

#include <algorithm>
#include <set>

namespace QV::DB {

namespace {

// The value of the item's entry for the key, or empty when it has none.
bool readItemValue(Database& db, int32_t item, const char* key, PropertyValue& out)
{
    // On false, `out` keeps its former value, so callers may use it only after a true answer.
    const int32_t entry = db.itemEntryForKey(item, db.keyForPath(key));
    if (entry < 0)
        return false;
    out = db.entryValue(entry);
    return true;
}

std::string asText(const PropertyValue& value)
{
    // The integer 7 becomes "7"; a kind that is neither text nor integer, such as a text list,
    // becomes empty text.
    switch (value.kind()) {
    case PropertyValue::kText:
        return value.text();
    case PropertyValue::kInteger:
        return std::to_string(value.integer());
    default:
        return std::string();
    }
}

bool isItemKindText(const std::string& text)
{
    return text == "Instrument" || text == "Effect" || text == "MIDI";
}

// Walks the whole query result, so the cost grows with the number of items of the kind. Items that
// share a name all end up in `out`, in the order of the result.
void findByName(const BPath& name, const char* kind, std::vector<BPath>& out)
{
    out.clear();
    Database& db = Database::instance();
    const Query query(Query::Criterion::attributeCriterion(kind), nullptr);
    Query::SimpleCallback callback;
    db.runQuery(query, callback);
    // Both sides are upper-cased before they are compared, so "Kick.wav" finds an item named
    // "KICK.WAV".
    const std::string wanted = upperCaseText(name.leaf().toText(false, BPath::kWindows));
    const int32_t nameKey = db.keyForPath("Name");
    const int32_t urlKey = db.keyForPath("URL");
    for (int32_t i = 0; i < callback.result->size(); ++i) {
        const int32_t item = callback.result->at(i);
        const int32_t entry = db.itemEntryForKey(item, nameKey);
        if (entry < 0 || upperCaseText(asText(db.entryValue(entry))) != wanted)
            continue;
        const int32_t location = db.itemEntryForKey(item, urlKey);
        const std::string url = location < 0 ? std::string() : asText(db.entryValue(location));
        // Without a URL there is no path to report, so a matching name alone is not enough.
        if (url.empty())
            continue;
        BPath path;
        path.assignFileName(GP::FileName(url));
        out.push_back(path);
    }
}

} // namespace

bool buildSoundInfo(SND::SoundInfo& info, int32_t item, bool includeReserved)
{
    Database& db = Database::instance();
    PropertyValue value;
    if (!readItemValue(db, item, "Name", value))
        return false;
    info.name = value.kind() == PropertyValue::kText ? value.text() : std::string();
    const std::pair<const char*, std::string*> texts[] = {
        {"Vendor", &info.vendor}, {"Author", &info.author}, {"Comment", &info.comment},
        {"Color", &info.color},   {"Inputs", &info.inputs}, {"Outputs", &info.outputs},
    };
    // A key the item lacks leaves its field as the caller passed it, so a reused record keeps old
    // texts.
    for (const auto& [key, field] : texts) {
        if (readItemValue(db, item, key, value))
            *field = asText(value);
    }
    if (readItemValue(db, item, "Bank", value))
        info.setBank(asText(value));

    const SoundInfoFillHook hook = soundInfoFillHook();
    // With no hook, or one that answers true, the loop below adds the attributes. A false answer
    // leaves the record with just what the hook itself put in.
    if (!hook || hook(info, item, includeReserved)) {
        for (const std::string& attribute : db.itemAttributes(item)) {
            if (!includeReserved && isReservedTypeText(attribute))
                continue;
            info.addAttribute(attribute);
        }
    }

    // The item's components are the record's modules; only a record whose
    // components were replaced takes the external ones.
    if (readItemValue(db, item, "Components", value) && value.kind() == PropertyValue::kTextList) {
        // `names` is reached through `value`, which the "External Components" read below reuses,
        // so the modules are set before that read.
        const std::vector<std::string>& names = value.textList().texts();
        info.setModules(std::set<std::string>(names.begin(), names.end()));
        if (readItemValue(db, item, "External Components", value) && value.kind() == PropertyValue::kTextList) {
            const std::vector<std::string>& external = value.textList().texts();
            info.setComponents(std::set<std::string>(external.begin(), external.end()));
        }
    }
    return true;
}

bool itemToSoundInfo(SND::SoundInfo& info, int32_t item, bool includeReserved)
{
    Database& db = Database::instance();
    // The user sets for sounds, each with its members, in the order the
    // browser lists them; looked up once per record.
    AttributeContext context;
    context.mode = "Sound";
    std::vector<AttributeSetDefinition> sets;
    collectSetsForContext(context, false, sets);
    std::vector<std::pair<std::string, std::vector<std::string>>> userSets;
    for (const AttributeSetDefinition& set : sets) {
        if (set.user)
            userSets.emplace_back(set.name, db.setMembers(db.findSet(set.key)));
    }
    for (const std::string& text : db.itemAttributes(item)) {
        if (!includeReserved && (isReservedTypeText(text) || isItemKindText(text) || isPatchKindName(text)))
            continue;
        // The first set that holds the text wins: if sets A and B both contain it and A is listed
        // first, the record gets A.
        const auto holder = std::find_if(userSets.begin(), userSets.end(), [&](const auto& set) {
            return std::find(set.second.begin(), set.second.end(), text) != set.second.end();
        });
        if (holder != userSets.end())
            info.setUserValue(text, holder->first);
        else
            info.addAttribute(text);
    }
    return true;
}

bool soundInfoToItem(const SND::SoundInfo& info, int32_t)
{
    // The item index is not needed, because only the membership of the named sets changes here.
    // Attributes with an empty set name are passed over.
    for (const auto& [attribute, userSet] : info.userValues) {
        if (!userSet.empty())
            addUserSetValue(userSet, attribute);
    }
    return true;
}

void findMonolithsByName(const BPath& name, std::vector<BPath>& out)
{
    findByName(name, kKindMonolith, out);
}

void findSamplesByName(const BPath& name, std::vector<BPath>& out)
{
    findByName(name, kKindSample, out);
}

} // namespace QV::DB
