/*
 * Moves a sound's record between three forms: the in-memory SoundInfo, an XML tree and the
 * container's flat record. Reading loads a document from the stream, picks the legacy or the
 * current reader by the root's name, and fills the record element by element. Writing builds the
 * tree and then serialises it. The flat record has no place here for color, modules and
 * components, so converting to it leaves them out, and converting back leaves those fields of the
 * target as they were.
 */
#include "sound/sound_info_document.h"

#include "sound/legacy_sound_info.h"
#include "sound/qvsound/sound_info_record.h"
#include "sound/soundconverter/sound_converter.h"

#include "varave/gp/stream.h"

#include <limits>
#include <locale>
#include <sstream>

namespace QV::SND {

using namespace QV::XML;

namespace {

// Every child element of list must carry itemName; each one's text goes to add.
template <class Add>
bool readList(const XmlNode& list, std::string_view itemName, Add add)
{
    // The copy is moved along the children while the caller's handle stays on the list. Items
    // before a wrongly named child have already gone to add when false is returned.
    XmlNode item = list;
    if (!xmlFirstChildElement(item))
        return true;
    do {
        if (!xmlNodeIsNamed(item, itemName))
            return false;
        add(xmlElementText(item));
    } while (xmlNextSiblingElement(item));
    return true;
}

// Banks add up over repeated elements, while a repeated text field keeps its last value. Children
// with other names are passed over.
void readProperties(SoundInfo& info, const XmlNode& properties)
{
    struct Field {
        const char* name;
        std::string SoundInfo::*text;
    };
    static const Field kFields[] = {
        { "name", &SoundInfo::name },
        { "vendor", &SoundInfo::vendor },
        { "author", &SoundInfo::author },
        { "comment", &SoundInfo::comment },
        { "color", &SoundInfo::color },
        { "inputs", &SoundInfo::inputs },
        { "outputs", &SoundInfo::outputs },
    };
    XmlNode child = properties;
    if (!xmlFirstChildElement(child))
        return;
    do {
        if (xmlNodeIsNamed(child, "bank")) {
            const std::string bank = xmlElementText(child);
            if (!bank.empty())
                info.banks.insert(bank);
            // In a do-while loop, continue still evaluates the condition, so this moves on to the
            // next sibling.
            continue;
        }
        for (const Field& field : kFields) {
            if (xmlNodeIsNamed(child, field.name)) {
                info.*field.text = xmlElementText(child);
                break;
            }
        }
    } while (xmlNextSiblingElement(child));
}

void addList(const XmlNode& parent, const char* listName, const char* itemName, const std::set<std::string>& values)
{
    if (values.empty())
        return;
    // The handle is filled through the last argument, and the items are then added below the new
    // element.
    XmlNode list;
    addXmlTextElement(parent, listName, nullptr, &list);
    for (const std::string& value : values)
        addXmlTextElement(list, itemName, value);
}

// A count text as the container wants it: unsigned decimal by stream
// extraction, 0 when it holds no count (or one the record cannot hold).
int32_t countOf(const std::string& text)
{
    // -1 marks an unknown count, and soundInfoFromRecord turns it back into an empty text.
    if (text.empty())
        return -1;
    std::istringstream in(text);
    // The classic locale keeps the global locale's digit grouping out of the parsing.
    in.imbue(std::locale::classic());
    uint32_t value = 0;
    in >> value;
    // "8" gives 8 and "s" gives 0, as a failed extraction stores 0. "3000000000" fits the unsigned
    // value but exceeds 2147483647, so it gives 0 too.
    return value > uint32_t(std::numeric_limits<int32_t>::max()) ? 0 : int32_t(value);
}

} // namespace

bool readSoundInfoAttributes(SoundInfo& info, const XmlNode& list)
{
    XmlNode attribute = list;
    if (!xmlFirstChildElement(attribute))
        return true;
    do {
        if (!xmlNodeIsNamed(attribute, "attribute"))
            return false;
        // Both texts start empty for each attribute, so one without a "user-set" can't inherit its
        // predecessor's.
        std::string value;
        std::string userSet;
        XmlNode part = attribute;
        if (xmlFirstChildElement(part)) {
            do {
                if (xmlNodeIsNamed(part, "value"))
                    value = xmlElementText(part);
                else if (xmlNodeIsNamed(part, "user-set"))
                    userSet = xmlElementText(part);
            } while (xmlNextSiblingElement(part));
        }
        // The call waits until all parts are read, because "value" and "user-set" may come in
        // either order. An empty userSet adds just the word.
        if (!value.empty())
            info.setUserValue(value, userSet);
    } while (xmlNextSiblingElement(attribute));
    return true;
}

bool readSoundInfoElement(SoundInfo& info, const XmlNode& element)
{
    if (!xmlNodeIsNamed(element, "soundinfo"))
        return false;
    const int32_t version = xmlTextToInt(xmlAttributeValue(element, "version"));
    if (version > kSoundInfoDocumentVersion)
        return false;
    // Version 321 sets the flag and 322 clears it; a "modules" element further down clears it
    // whatever the version.
    info.legacyModules = version <= kLastLegacyModulesVersion;
    XmlNode child = element;
    if (!xmlFirstChildElement(child))
        return false;
    do {
        if (xmlNodeIsNamed(child, "properties")) {
            readProperties(info, child);
        } else if (xmlNodeIsNamed(child, "banks")) {
            if (!readList(child, "bank", [&](const std::string& bank) {
                    if (!bank.empty())
                        info.banks.insert(bank);
                }))
                return false;
        } else if (xmlNodeIsNamed(child, "components")) {
            // The same element feeds different sets: up to version 321 its names go to modules,
            // later to components.
            const bool listsComponents = version > kLastLegacyModulesVersion;
            if (!readList(child, "component", [&](const std::string& name) {
                    (listsComponents ? info.components : info.modules).insert(name);
                }))
                return false;
            // The writer leaves components out of the "modules" list, so they are merged back in
            // here to keep modules a superset.
            if (listsComponents)
                info.modules.insert(info.components.begin(), info.components.end());
        } else if (xmlNodeIsNamed(child, "modules")) {
            if (!readList(child, "module", [&](const std::string& name) { info.addModule(name); }))
                return false;
            info.legacyModules = false;
        } else if (xmlNodeIsNamed(child, "attributes")) {
            if (!readSoundInfoAttributes(info, child))
                return false;
        }
    } while (xmlNextSiblingElement(child));
    return true;
}

bool readSoundInfo(SoundInfo& info, GP::Stream& stream, uint32_t length)
{
    info.clear();
    const auto usable = [&stream] {
        return stream.storage() && stream.storage()->state() != GP::kStateError
            && stream.storage()->state() != GP::kStateClosed;
    };
    if (!usable())
        return false;
    XmlDocument document;
    // The stream is checked again after loading, so a document that parsed is still refused if its
    // storage failed or closed on the way.
    if (!loadXmlDocumentFromStream(document, stream, length) || !usable())
        return false;
    XmlNode root;
    if (!xmlDocumentElement(document, root))
        return false;
    if (xmlNodeIsNamed(root, "QV_DOC_HEADER")) {
        if (xmlTextToInt(xmlAttributeValue(root, "doc_version")) > kLastLegacyDocumentVersion)
            return false;
        // Set before the legacy reader runs, so the flag holds even if that reader fails.
        info.legacyModules = true;
        return readLegacySoundInfo(info, root);
    }
    return readSoundInfoElement(info, root);
}

bool writeSoundInfoElement(const SoundInfo& info, const XmlNode& element)
{
    if (!xmlNodeIsNamed(element, "soundinfo"))
        return false;
    setXmlAttribute(element, "version", std::to_string(kSoundInfoDocumentVersion));

    XmlNode properties;
    addXmlTextElement(element, "properties", nullptr, &properties);
    const std::pair<const char*, const std::string*> fields[] = {
        { "name", &info.name },
        { "vendor", &info.vendor },
        { "author", &info.author },
        { "comment", &info.comment },
        { "color", &info.color },
        { "inputs", &info.inputs },
        { "outputs", &info.outputs },
    };
    for (const auto& [fieldName, text] : fields) {
        if (!text->empty())
            addXmlTextElement(properties, fieldName, *text);
    }

    addList(element, "banks", "bank", info.banks);
    addList(element, "components", "component", info.components);
    std::set<std::string> ownModules;
    // With modules {A, B} and components {A}, this lists B alone; readSoundInfoElement merges A
    // back and gets {A, B} again.
    for (const std::string& name : info.modules) {
        if (!info.components.count(name))
            ownModules.insert(name);
    }
    addList(element, "modules", "module", ownModules);

    if (!info.attributes.empty()) {
        XmlNode attributes;
        addXmlTextElement(element, "attributes", nullptr, &attributes);
        // The attribute words lead the loop, so a user value whose key is not among them is not
        // written.
        for (const std::string& word : info.attributes) {
            XmlNode attribute;
            addXmlTextElement(attributes, "attribute", nullptr, &attribute);
            addXmlTextElement(attribute, "value", word);
            const auto user = info.userValues.find(word);
            if (user != info.userValues.end())
                addXmlTextElement(attribute, "user-set", user->second);
        }
    }
    return true;
}

bool writeSoundInfo(const SoundInfo& info, GP::Stream& stream)
{
    XmlDocument document;
    XmlNode root;
    if (!createXmlDocument(document, "soundinfo") || !xmlDocumentElement(document, root))
        return false;
    // The result needs no check: false comes only for another element name, and the root was
    // created as "soundinfo".
    writeSoundInfoElement(info, root);
    return serialiseXmlDocument(document, stream, false);
}

int32_t soundInfoToRecord(const SoundInfo& info, SOUND::SoundInfoRecord& record)
{
    record.clear();
    record.name = info.name;
    record.author = info.author;
    record.vendor = info.vendor;
    record.comment = info.comment;
    record.numInputs = countOf(info.inputs);
    record.numOutputs = countOf(info.outputs);
    size_t index = 0;
    // The set is sorted, so the three banks kept are the first in byte order, not the first added.
    for (auto bank = info.banks.begin(); bank != info.banks.end() && index < 3; ++bank, ++index)
        record.setBankPathItem(index, *bank);

    AttributeSet normalised;
    // Texts, counts and banks are already in the record when this returns an error; attributes and
    // user values are not.
    if (const int32_t result = normalizeAttributeSet(info.attributes, normalised))
        return result;
    // "Instrument" wins when both markers are present. Both are then erased, so the kind is stored
    // as a number and not repeated as a word.
    record.taxonomyKind = normalised.count("Instrument") ? 1 : normalised.count("Effect") ? 2 : 0;
    normalised.erase("Instrument");
    normalised.erase("Effect");
    for (const std::string& word : normalised)
        record.addAttribute(word);
    for (const auto& [word, value] : info.userValues)
        record.setUserSetAttribute(word, value);
    return 0;
}

int32_t soundInfoFromRecord(const SOUND::SoundInfoRecord& record, SoundInfo& info)
{
    info.name = record.name;
    info.author = record.author;
    info.vendor = record.vendor;
    info.comment = record.comment;
    // A count of 0 comes back as "0", so a text such as "s" does not survive the trip through the
    // record.
    info.inputs = record.numInputs == -1 ? std::string() : std::to_string(record.numInputs);
    info.outputs = record.numOutputs == -1 ? std::string() : std::to_string(record.numOutputs);

    std::set<std::string> banks;
    std::string bank;
    // The loop ends at the first index for which bankPathItem returns false, and equal banks merge
    // in the set.
    for (size_t index = 0; index < 3 && record.bankPathItem(index, bank); ++index)
        banks.insert(bank);
    info.setBanks(banks);

    // The marker word joins a copy, as the record is const.
    AttributeSet words = record.attributes;
    if (record.taxonomyKind == 1)
        words.insert("Instrument");
    else if (record.taxonomyKind == 2)
        words.insert("Effect");
    // removeAttribute erases from info.attributes, so iterating over that set directly would
    // invalidate the loop's iterator.
    const AttributeSet own = info.attributes;
    for (const std::string& word : own)
        info.removeAttribute(word);
    for (const std::string& word : words)
        info.addAttribute(word);
    // Runs after the removals, which would drop these values again. setUserValue also inserts the
    // word if the record's attributes lack it.
    for (const auto& [word, value] : record.userSetAttributes)
        info.setUserValue(word, value);
    return 0;
}

} // namespace QV::SND
