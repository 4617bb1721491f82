/*
 * Turns the edited metadata into a flat record and back, and stores that record in streams and
 * description lists. Writing goes from writeSoundInfoData through fromData to write; reading goes
 * from readSoundInfoData through read to toData. In the flat form categories, modes and the kind
 * name become attribute texts, and fields without a place of their own become hidden properties,
 * told apart by backslash prefixes. What a plain attribute means depends on taxonomyKind, so the
 * kind has to be known before attributes are built or parsed.
 */
#include "sound/qvsound/sound_info_record.h"

#include "sound/qvsound/contexts.h"
#include "sound/qvsound/description_list.h"
#include "sound/qvsound/init_sound.h"
#include "sound/qvsound/sound_info_data.h"
#include "sound/qvsound/sound_taxonomy.h"
#include "sound/qvsound/stream_format.h"

#include "varave/gp/string_utils.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace QV::SOUND {

namespace {

using qv::commons::VersionNumber;

// Each prefix is two characters long, a backslash and a mark; the parsers below rely on that when
// they skip or compare 2.
const char* const kPathPrefix = "\\:";
const char* const kModePrefix = "\\.";
const char* const kHiddenPrefix = "\\@";

// The program's file kinds as attribute texts, soundType 5 to 9.
const char* const kKindPrefix = "Zantrel";
// The order follows SoundType from kSoundTypeMulti on, since entries are indexed by soundType - 5:
// soundType 7 picks Instrument.
const char* const kKindWords[] = { "Multi", "Bank", "Instrument", "Group", "Preset" };

// Doubles each backslash, so a single one in a flat text can only start a prefix: a\b becomes
// a\\b, and readToken turns it back.
std::string escape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        if (c == '\\')
            out += '\\';
    }
    return out;
}

bool startsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// Reads a token from `from` up to the end or the first single backslash,
// undoubling doubled ones; returns where reading stopped (the text's size
// when the token spans the rest).
std::size_t readToken(const std::string& text, std::size_t from, std::string& token)
{
    token.clear();
    std::size_t i = from;
    while (i < text.size()) {
        if (text[i] == '\\') {
            // For \:Bass\:Sub read from 2 the token is Bass and the answer 6, the place of the
            // next prefix. A lone backslash at the very end stops reading as well, so the answer
            // is then short of the text's size.
            if (i + 1 < text.size() && text[i + 1] == '\\') {
                token += '\\';
                i += 2;
                continue;
            }
            break;
        }
        token += text[i++];
    }
    return i;
}

// A text that starts with no backslash or with a doubled one: a plain text
// once its escapes are undone.
bool isPlainForm(const std::string& text)
{
    return text.empty() || text[0] != '\\' || (text.size() > 1 && text[1] == '\\');
}

bool parseKindName(const std::string& text, int32_t& soundType)
{
    if (!startsWith(text, kKindPrefix))
        return false;
    for (int32_t i = 0; i < 5; ++i) {
        // The word may stand anywhere after the prefix, and the first match in table order wins;
        // soundType is untouched when none fits.
        if (text.find(kKindWords[i], std::strlen(kKindPrefix)) != std::string::npos) {
            soundType = kSoundTypeMulti + i;
            return true;
        }
    }
    return false;
}

std::string hexText(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

// Copies the bits so that a tempo survives as text without rounding: 120.0 is 42F00000 in hex.
uint32_t floatBits(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    return bits;
}

float bitsFloat(uint32_t bits)
{
    float value = 0.0f;
    std::memcpy(&value, &bits, 4);
    return value;
}

bool versionLess(const VersionNumber& a, const VersionNumber& b)
{
    const uint32_t left[] = { a.getMajor(), a.getMinor(), a.getPatch(), a.getBuild() };
    const uint32_t right[] = { b.getMajor(), b.getMinor(), b.getPatch(), b.getBuild() };
    return std::lexicographical_compare(left, left + 4, right, right + 4);
}

std::string threeParts(const VersionNumber& version)
{
    return VersionNumber::toString(version, 3);
}

// The fields the edited and the flat form share under one name.
template <class From, class To> void copySharedFields(const From& from, To& to)
{
    // tempo must not be listed here: it is a float in the edited form but tenths in the flat one,
    // and a plain assignment would convert it silently.
    to.name = from.name;
    to.author = from.author;
    to.vendor = from.vendor;
    to.comment = from.comment;
    to.bankPath = from.bankPath;
    to.icon = from.icon;
    to.numInputs = from.numInputs;
    to.numOutputs = from.numOutputs;
    to.taxonomyKind = from.taxonomyKind;
    to.cpuUsage = from.cpuUsage;
    to.memUsage = from.memUsage;
    to.loadTime = from.loadTime;
}

// A hidden property by name into data; false for a name that is none of the
// seven. A value that does not parse is consumed and changes nothing.
bool applyHidden(SoundInfoData& data, int32_t recordKind, const std::string& name, const std::string& value)
{
    if (name == "devicetypeflags") {
        uint32_t flags = 0;
        // Flags that lead to another kind than the record's are passed over: with kind 2 the value
        // 3 is refused, as it would give kind 1.
        if (GP::parseHexUInt32(value, flags) >= 0 && taxonomyKindOf(flags) == recordKind)
            data.setDeviceTypeFlags(flags);
    } else if (name == "soundtype") {
        GP::parseInt32(value, data.soundType);
    } else if (name == "color") {
        GP::parseInt32(value, data.color);
    } else if (name == "visib") {
        data.visibility = 0;
        GP::parseUInt64(value, data.visibility);
    } else if (name == "verl") {
        data.verl = VersionNumber::fromString(value);
    } else if (name == "verm") {
        data.verm = VersionNumber::fromString(value);
    } else if (name == "tempo") {
        uint32_t bits = 0;
        // Still true on a bad value: the name was known, so the pair is not kept among the
        // unparsed ones.
        if (GP::parseHexUInt32(value, bits) < 0)
            return true;
        // Computed in single precision: the hidden float only refines the
        // stored tenths, it never moves them by 0.75 or more.
        const float t = bitsFloat(bits);
        // With 1200 tenths stored, 120.04 makes 1200.4 and is taken; 121.0 makes 1210, 10 away,
        // and the tempo falls back to 120.0 from the tenths.
        if (std::fabs(t * 10.0f - float(data.tempoTenths)) >= 0.75f)
            data.tempo = float(double(data.tempoTenths) * 0.1);
        else
            data.tempo = t;
        // The tenths follow the tempo taken: 120.06 against 1200 is 0.6 away, passes, and makes
        // them 1201.
        data.tempoTenths = tempoTenthsOf(data.tempo);
    } else {
        return false;
    }
    return true;
}

void parseProperty(SoundInfoData& data, int32_t recordKind, const std::string& key, const std::string& value)
{
    std::string token;
    if (startsWith(key, kHiddenPrefix)) {
        // The name must reach to the end of the key. A key with a further single backslash in it,
        // or a name applyHidden does not know, falls through and is kept as found.
        if (readToken(key, 2, token) == key.size() && applyHidden(data, recordKind, token, value))
            return;
    } else if (isPlainForm(key) && readToken(key, 0, token) == key.size()) {
        data.properties.emplace(token, value);
        return;
    }
    data.unparsedProperties.emplace(key, value);
}

// A category path "\:T", "\:T\:S" or "\:T\:S\:M"; false when it has another form.
bool parsePath(SoundInfoData& data, const std::string& text)
{
    std::string type;
    std::size_t at = readToken(text, 2, type);
    if (at == text.size()) {
        // Indexing creates the entry when it is missing and leaves one with sub-types alone.
        data.categories[type];
        return true;
    }
    // The token ended at a single backslash. If no path prefix starts there, the text is no path
    // and the caller keeps it unparsed.
    if (text.compare(at, 2, kPathPrefix) != 0)
        return false;
    std::string subType;
    at = readToken(text, at + 2, subType);
    if (at == text.size()) {
        data.categories[type][subType];
        return true;
    }
    if (text.compare(at, 2, kPathPrefix) != 0)
        return false;
    std::string entry;
    readToken(text, at + 2, entry);
    // A third level joins only a Type and SubType that exist already; plain
    // Types and SubTypes sort before every path, so they are in by now.
    const auto t = data.categories.find(type);
    if (t != data.categories.end()) {
        const auto s = t->second.find(subType);
        if (s != t->second.end())
            s->second.insert(entry);
    }
    return true;
}

void parseAttribute(SoundInfoData& data, int32_t kind, const std::string& text)
{
    std::string token;
    if (startsWith(text, kModePrefix)) {
        if (readToken(text, 2, token) == text.size()) {
            data.modes.insert(token);
            return;
        }
    } else if (startsWith(text, kPathPrefix)) {
        if (parsePath(data, text))
            return;
    } else if (isPlainForm(text) && readToken(text, 0, token) == text.size()) {
        std::string type;
        int32_t soundType = 0;
        // Tested in this order, so a word valid both as a type and as a mode counts as a type. A
        // sub-type is filed under the type the taxonomy names for it.
        if (isValidType(kind, token))
            data.categories[token];
        else if (isValidSubType(kind, token) && findTypeOfSubType(kind, token, type))
            data.categories[type][token];
        else if (isValidMode(kind, token))
            data.modes.insert(token);
        else if (parseKindName(token, soundType))
            data.soundType = soundType;
        return;
    }
    data.unparsedAttributes.insert(text);
}

bool writeTextPairs(GP::Stream& stream, const std::map<std::string, std::string>& pairs)
{
    // The count is stored in 32 bits, so a larger map is refused rather than cut.
    if (pairs.size() > UINT32_MAX || !writeU32(stream, uint32_t(pairs.size())))
        return false;
    for (const auto& [key, value] : pairs) {
        if (!writeText(stream, key) || !writeText(stream, value))
            return false;
    }
    return true;
}

} // namespace

void SoundInfoRecord::clear()
{
    *this = SoundInfoRecord();
}

void SoundInfoRecord::fromData(const SoundInfoData& data)
{
    clear();
    copySharedFields(data, *this);
    majorVersion = data.majorVersion;
    minorVersion = data.minorVersion;
    tempo = data.tempoTenths;

    // Copied just above; it decides which names the taxonomy knows and so which may stand without
    // a path.
    const int32_t kind = taxonomyKind;
    for (const auto& [type, subTypes] : data.categories) {
        const bool validType = isValidType(kind, type);
        const std::string typePath = kPathPrefix + escape(type);
        attributes.insert(validType ? type : typePath);
        for (const auto& [subType, entries] : subTypes) {
            const std::string subPath = typePath + kPathPrefix + escape(subType);
            // A plain sub-type is read back under the type the taxonomy gives it, so under an
            // unknown type the full path is needed: type X with sub-type Y becomes \:X and \:X\:Y.
            attributes.insert(validType && isValidSubType(kind, subType) ? subType : subPath);
            for (const std::string& entry : entries)
                attributes.insert(subPath + kPathPrefix + escape(entry));
        }
    }
    for (const std::string& mode : data.modes)
        attributes.insert(isValidMode(kind, mode) ? mode : kModePrefix + escape(mode));
    attributes.insert(data.unparsedAttributes.begin(), data.unparsedAttributes.end());
    // A soundType outside 5 to 9 has no kind name and travels just in the hidden property below.
    if (data.soundType >= kSoundTypeMulti && data.soundType <= kSoundTypePreset)
        attributes.insert(std::string(kKindPrefix) + kKindWords[data.soundType - kSoundTypeMulti]);

    // emplace keeps what is there already. Escaping keeps user keys apart from the hidden ones: a
    // user's \@tempo is stored as \\@tempo.
    for (const auto& [key, value] : data.properties)
        properties.emplace(escape(key), value);
    for (const auto& [key, value] : data.unparsedProperties)
        properties.emplace(key, value);
    const std::string hidden = kHiddenPrefix;
    properties.emplace(hidden + "devicetypeflags", hexText(data.deviceTypeFlags));
    properties.emplace(hidden + "soundtype", std::to_string(data.soundType));
    properties.emplace(hidden + "tempo", hexText(floatBits(data.tempo)));
    properties.emplace(hidden + "color", std::to_string(data.color));
    properties.emplace(hidden + "visib", std::to_string(data.visibility));
    properties.emplace(hidden + "verl", threeParts(data.verl));
    properties.emplace(hidden + "verm", threeParts(data.verm));
}

void SoundInfoRecord::toData(SoundInfoData& data) const
{
    data.clear();
    copySharedFields(*this, data);
    // Set before the properties are parsed, because the hidden tempo is measured against the
    // tenths.
    data.tempoTenths = tempo;

    // The kinds 0, 1 and 2 serve as flags that lead back to the same kind; a hidden
    // devicetypeflags can refine them later.
    data.setDeviceTypeFlags(uint32_t(taxonomyKind));
    data.soundType = 0;
    data.color = 0;
    data.tempo = float(double(data.tempoTenths) * 0.1);
    // Computed again from the rounded float, so both fields agree: 1203 gives 120.3 and 1203
    // again.
    data.tempoTenths = tempoTenthsOf(data.tempo);
    // Properties go before attributes, so a kind name among the attributes overrides the hidden
    // soundtype.
    for (const auto& [key, value] : properties)
        parseProperty(data, taxonomyKind, key, value);
    for (const std::string& attribute : attributes)
        parseAttribute(data, taxonomyKind, attribute);
}

Result SoundInfoRecord::write(GP::Stream& stream) const
{
    bool ok = writeU32(stream, kSoundInfoRecordVersion) && writeU32(stream, majorVersion)
        && writeU32(stream, minorVersion);
    // The order of the fields is the stored format, and read has to follow it step by step; after
    // the first failure ok keeps the rest from being written.
    for (const std::string* text : { &name, &author, &vendor, &comment, &icon })
        ok = ok && writeText(stream, *text);
    // -1 is stored as 0xFFFFFFFF and comes back as -1 through the cast in read.
    ok = ok && writeU32(stream, uint32_t(numInputs)) && writeU32(stream, uint32_t(numOutputs))
        && writeU32(stream, tempo) && writeU32(stream, cpuUsage) && writeU32(stream, memUsage)
        && writeU32(stream, loadTime) && writeU32(stream, uint32_t(taxonomyKind));
    ok = ok && writeU32(stream, 1) && bankPath.size() <= UINT32_MAX
        && writeU32(stream, uint32_t(bankPath.size()));
    for (auto it = bankPath.begin(); ok && it != bankPath.end(); ++it)
        ok = writeText(stream, *it);
    ok = ok && attributes.size() <= UINT32_MAX && writeU32(stream, uint32_t(attributes.size()));
    for (auto it = attributes.begin(); ok && it != attributes.end(); ++it)
        ok = writeText(stream, *it);
    ok = ok && writeTextPairs(stream, userSetAttributes) && writeTextPairs(stream, properties);
    return ok ? Result::ok : Result::badData;
}

Result SoundInfoRecord::read(GP::Stream& stream, const ReadContext& context)
{
    uint32_t version = 0;
    if (!readU32(stream, context, version))
        return Result::badData;
    // Has its own code, so a caller can tell another body version from short or damaged data.
    if (version != kSoundInfoRecordVersion)
        return Result::badVersion;

    // Filled apart and moved over at the end, so a failure anywhere leaves this record as it was.
    SoundInfoRecord read;
    uint32_t inputs = 0;
    uint32_t outputs = 0;
    uint32_t kind = 0;
    bool ok = readU32(stream, context, read.majorVersion) && readU32(stream, context, read.minorVersion);
    for (std::string* text : { &read.name, &read.author, &read.vendor, &read.comment, &read.icon })
        ok = ok && readText(stream, context, *text);
    ok = ok && readU32(stream, context, inputs) && readU32(stream, context, outputs)
        && readU32(stream, context, read.tempo) && readU32(stream, context, read.cpuUsage)
        && readU32(stream, context, read.memUsage) && readU32(stream, context, read.loadTime)
        && readU32(stream, context, kind);
    if (!ok)
        return Result::badData;
    read.numInputs = int32_t(inputs);
    read.numOutputs = int32_t(outputs);
    read.taxonomyKind = int32_t(kind);

    std::string text;
    std::string value;
    uint32_t paths = 0;
    if (!readCount(stream, context, 4, paths))
        return Result::badData;
    for (uint32_t path = 0; path < paths; ++path) {
        uint32_t items = 0;
        if (!readCount(stream, context, 4, items))
            return Result::badData;
        // Each text is read to move the stream on, though just the first path's first three are
        // kept: paths of 4 and 2 items take six reads and leave three.
        for (uint32_t item = 0; item < items; ++item) {
            if (!readText(stream, context, text))
                return Result::badData;
            if (path == 0 && item < 3)
                read.bankPath.push_back(text);
        }
    }
    // Containers of an older sibling product name it here and leave the
    // kind 0: they hold instruments.
    if (!read.bankPath.empty() && read.bankPath[0] == "Ky7" && read.taxonomyKind == 0)
        read.taxonomyKind = 1;

    uint32_t count = 0;
    if (!readCount(stream, context, 4, count))
        return Result::badData;
    for (uint32_t i = 0; i < count; ++i) {
        if (!readText(stream, context, text))
            return Result::badData;
        if (!text.empty())
            read.attributes.insert(text);
    }
    if (!readCount(stream, context, 8, count))
        return Result::badData;
    for (uint32_t i = 0; i < count; ++i) {
        if (!readText(stream, context, text) || !readText(stream, context, value))
            return Result::badData;
        // Adds the attribute itself as well, so a pair may name one the list above did not hold.
        read.setUserSetAttribute(text, value);
    }
    if (!readCount(stream, context, 8, count))
        return Result::badData;
    for (uint32_t i = 0; i < count; ++i) {
        if (!readText(stream, context, text) || !readText(stream, context, value))
            return Result::badData;
        if (text.empty())
            continue;
        // The last pair for a key wins, and an empty value removes what an earlier one set.
        if (value.empty())
            read.properties.erase(text);
        else
            read.properties[text] = value;
    }
    *this = std::move(read);
    return Result::ok;
}

void SoundInfoRecord::describe(DescriptionList& list) const
{
    list.appendUInt32("sound-info-sound-info-version", kSoundInfoRecordVersion);
    list.appendUInt32("sound-info-major-version", majorVersion);
    list.appendUInt32("sound-info-minor-version", minorVersion);
    list.append("sound-info-sound-name", name);
    list.append("sound-info-author", author);
    list.append("sound-info-vendor", vendor);
    list.append("sound-info-comment", comment);
    list.append("sound-info-icon", icon);
    list.appendUInt32("sound-info-tempo", tempo);
    list.appendUInt32("sound-info-cpu-usage", cpuUsage);
    list.appendUInt32("sound-info-mem-usage", memUsage);
    list.appendUInt32("sound-info-load-time", loadTime);
    for (const auto& [key, value] : { std::pair { "sound-info-num-inputs", numInputs },
             std::pair { "sound-info-num-outputs", numOutputs } }) {
        // -1 means not set; as unsigned it would show as 4294967295.
        if (value == -1)
            list.appendNone(key);
        else
            list.appendUInt32(key, uint32_t(value));
    }
    // Numbers start at 1 and have no gaps, because applyDescription stops at the first one
    // missing.
    uint32_t n = 0;
    for (const std::string& item : bankPath)
        list.append("sound-info-bank-path-1-item-" + std::to_string(++n), item);
    n = 0;
    for (const std::string& attribute : attributes) {
        const std::string number = std::to_string(++n);
        list.append("sound-info-attribute-" + number, attribute);
        // The mark shares its attribute's number, which is how applyDescription joins the two.
        const auto userSet = userSetAttributes.find(attribute);
        if (userSet != userSetAttributes.end())
            list.append("sound-info-attribute-user-set-" + number, userSet->second);
    }
    n = 0;
    for (const auto& [key, value] : properties) {
        const std::string prefix = "sound-info-property-" + std::to_string(++n);
        list.append(prefix + "-key", key);
        list.append(prefix + "-value", value);
    }
}

// Merges the list into the record as it stands: a key that is absent changes nothing. The taxonomy
// kind has no key here and stays.
void SoundInfoRecord::applyDescription(const DescriptionList& list)
{
    findUInt32(list, "sound-info-major-version", majorVersion);
    findUInt32(list, "sound-info-minor-version", minorVersion);
    findUInt32(list, "sound-info-tempo", tempo);
    findUInt32(list, "sound-info-cpu-usage", cpuUsage);
    findUInt32(list, "sound-info-mem-usage", memUsage);
    findUInt32(list, "sound-info-load-time", loadTime);
    findText(list, "sound-info-sound-name", name);
    findText(list, "sound-info-author", author);
    findText(list, "sound-info-vendor", vendor);
    findText(list, "sound-info-comment", comment);
    findText(list, "sound-info-icon", icon);
    for (const auto& [key, field] : { std::pair { "sound-info-num-inputs", &numInputs },
             std::pair { "sound-info-num-outputs", &numOutputs } }) {
        const std::string* found = list.find(key);
        uint32_t value = 0;
        if (found && !found->empty() && GP::parseUInt32(*found, value) >= 0)
            *field = int32_t(value);
    }
    for (uint32_t n = 1;; ++n) {
        const std::string* item = list.find("sound-info-bank-path-1-item-" + std::to_string(n));
        if (!item)
            break;
        if (n <= 3)
            bankPath.push_back(*item);
    }
    for (uint32_t n = 1;; ++n) {
        const std::string number = std::to_string(n);
        const std::string* attribute = list.find("sound-info-attribute-" + number);
        if (!attribute)
            break;
        // An empty text is skipped but does not end the list; a missing number does.
        if (!attribute->empty())
            attributes.insert(*attribute);
        if (const std::string* userSet = list.find("sound-info-attribute-user-set-" + number))
            setUserSetAttribute(*attribute, *userSet);
    }
    for (uint32_t n = 1;; ++n) {
        const std::string prefix = "sound-info-property-" + std::to_string(n);
        const std::string* key = list.find(prefix + "-key");
        const std::string* value = list.find(prefix + "-value");
        if (!key || !value)
            break;
        if (key->empty())
            continue;
        if (value->empty())
            properties.erase(*key);
        else
            properties[*key] = *value;
    }
}

bool SoundInfoRecord::bankPathItem(std::size_t index, std::string& text) const
{
    if (index >= bankPath.size()) {
        // Cleared on a miss, unlike in SoundInfoData, where text stays as it was.
        text.clear();
        return false;
    }
    text = bankPath[index];
    return true;
}

bool SoundInfoRecord::lastBankPathItem(std::string& text) const
{
    // An empty path asks for item 0, which fails, instead of letting size() - 1 wrap around.
    return bankPathItem(bankPath.empty() ? 0 : bankPath.size() - 1, text);
}

bool SoundInfoRecord::setBankPathItem(std::size_t index, const std::string& text)
{
    if (text.empty() || index > 2)
        return false;
    if (index < bankPath.size()) {
        bankPath[index] = text;
        return true;
    }
    // Appending is allowed just behind the last item, so the path has no gaps: with one item,
    // index 1 appends and index 2 is refused.
    if (index == bankPath.size()) {
        bankPath.push_back(text);
        return true;
    }
    return false;
}

bool SoundInfoRecord::addAttribute(const std::string& attribute)
{
    return !attribute.empty() && attributes.insert(attribute).second;
}

bool SoundInfoRecord::setUserSetAttribute(const std::string& attribute, const std::string& value)
{
    if (attribute.empty())
        return false;
    // Remembered because a new attribute counts as a change even when its mark does not alter.
    const bool isNew = attributes.insert(attribute).second;
    // An empty value takes the mark away and leaves the attribute in place.
    if (value.empty())
        return userSetAttributes.erase(attribute) != 0 || isNew;
    auto [entry, inserted] = userSetAttributes.emplace(attribute, value);
    if (inserted)
        return true;
    const bool changed = entry->second != value;
    entry->second = value;
    return changed || isNew;
}

Result writeSoundInfoData(SoundInfoData& data, GP::Stream& stream)
{
    // Stamps the caller's data, not a copy, and it stays stamped when the write fails. verl comes
    // first because verm is raised to it: against 1.7.14 a verm of 1.6.20 is raised and 2.0.0
    // stays.
    data.verl = VersionNumber(kLayerMajor, kLayerMinor, kLayerPatch);
    if (versionLess(data.verm, data.verl))
        data.verm = VersionNumber(data.verl.getMajor(), data.verl.getMinor(), data.verl.getPatch());
    SoundInfoRecord record;
    record.fromData(data);
    return record.write(stream);
}

Result readSoundInfoData(SoundInfoData& data, GP::Stream& stream, const ReadContext& context)
{
    SoundInfoRecord record;
    const Result result = record.read(stream, context);
    // toData clears data first, so it must not run after a failed read.
    if (result.isOk())
        record.toData(data);
    return result;
}

} // namespace QV::SOUND
