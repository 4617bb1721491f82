// The sound-info record: its stream body, the conversions between the
// edited and the flat form, its setters, and the attribute taxonomy.

#include "sound/qvsound/item_walk.h"
#include "sound/qvsound/sound_info_holder.h"
#include "sound/qvsound/sound_info_item.h"
#include "sound/qvsound/sound_info_record.h"
#include "sound/qvsound/sound_taxonomy.h"

#include "sound_test_support.h"

namespace soundtest {
namespace {

using qv::commons::VersionNumber;

// Adds nothing to SoundTest but the suite name; the default item factory and the file types are
// set up by the base.
class SoundInfo : public SoundTest { };

using Pairs = std::vector<std::pair<std::string, std::string>>;

// A vector of pairs and not a map, so that a test can write the same key twice or in any order.
// The bytes are a count, then key and value in turn.
std::string pairs(const Pairs& entries)
{
    std::string out = u32(uint32_t(entries.size()));
    for (const auto& [key, value] : entries)
        out += text(key) + text(value);
    return out;
}

// An empty list is just its count, four zero bytes.
std::string texts(const std::vector<std::string>& entries)
{
    std::string out = u32(uint32_t(entries.size()));
    for (const std::string& entry : entries)
        out += text(entry);
    return out;
}

// A body with empty texts, no inputs or outputs, tempo 0 and the given lists.
std::string body(int32_t kind, const std::vector<std::vector<std::string>>& paths,
    const std::vector<std::string>& attributes, const Pairs& userSet, const Pairs& properties,
    uint32_t version = 2)
{
    // The leading word is the body's version. Callers pass 1 to get a body that is refused; the
    // default 2 is the one that reads.
    std::string out = u32(version) + u32(1) + u32(0);
    for (int i = 0; i < 5; ++i)
        out += text("");
    // 0xFFFFFFFF reads back as -1, the value for no inputs or outputs given.
    out += u32(0xFFFFFFFF) + u32(0xFFFFFFFF) + u32(0) + u32(0) + u32(0) + u32(0) + u32(uint32_t(kind));
    // The stream holds a list of paths, though a record keeps only one of them.
    out += u32(uint32_t(paths.size()));
    for (const auto& path : paths)
        out += texts(path);
    return out + texts(attributes) + pairs(userSet) + pairs(properties);
}

// Reads a bare body with no record header or frame around it, whereas readAlone wants the whole
// record.
Result readBody(SoundInfoRecord& record, const std::string& bytes)
{
    Reader in(bytes);
    ReadContext context;
    // Tells the reader where the bytes end, so a shortened body is measured against its real
    // length.
    context.recordEnd = bytes.size();
    return record.read(in, context);
}

// Gives a float's bit pattern in hexadecimal without leading zeros, the form in which the hidden
// tempo property is stored: 120.0f gives 42F00000 and 0.0f gives 0.
std::string bits(float value)
{
    uint32_t word = 0;
    // Copying the bytes avoids reading a float through an integer pointer, which is undefined
    // behaviour.
    std::memcpy(&word, &value, 4);
    char hex[16];
    std::snprintf(hex, sizeof hex, "%X", word);
    return hex;
}

// Wraps the output parameter of toData, so that tests can hold the result in a const variable and
// start from fresh data.
SoundInfoData converted(const SoundInfoRecord& record)
{
    SoundInfoData data;
    record.toData(data);
    return data;
}

TEST_F(SoundInfo, ANewItemWritesSevenHiddenProperties)
{
    SoundInfoItem item;
    Buffer out;
    WriteContext context;
    ASSERT_EQ(writeRecord(item, out, context), Result(Result::ok));
    const std::string bytes = out.bytes();
    // The body starts behind the record header of 40 bytes, the item's frame head of 20, the plain
    // base frame of 24 and a version word of 4, at byte 88. The 8 bytes cut from the end are the
    // empty child list: its version and a count of 0.
    const size_t at = 40 + 20 + 24 + 4;
    // One bank path without items is written, not an empty list of paths. The properties come in
    // key order.
    const std::string expected = body(0, { {} }, {}, {},
        { { "\\@color", "0" }, { "\\@devicetypeflags", "0" }, { "\\@soundtype", "0" }, { "\\@tempo", "0" },
            { "\\@verl", "1.7.14" }, { "\\@verm", "1.7.14" }, { "\\@visib", "0" } });
    // Compared as hexadecimal so that a mismatch prints readably.
    EXPECT_EQ(zt::toHex(bytes.substr(at, bytes.size() - at - 8)), zt::toHex(expected));
    // Writing changes the item itself: the version is stamped into its record, not just into the
    // bytes.
    EXPECT_EQ(VersionNumber::toString(item.record.verl, 3), "1.7.14");

    SoundInfoItem read;
    ASSERT_EQ(readAlone(read, bytes), Result(Result::ok));
    EXPECT_EQ(read.record.numInputs, -1);
    EXPECT_EQ(VersionNumber::toString(read.record.verm, 3), "1.7.14");
}

TEST_F(SoundInfo, ReadingABody)
{
    SoundInfoData data;
    data.name = "kept";
    SoundInfoItem item;
    item.record = data;
    // The frame around the body is well formed; it is the body's own version 1 that is refused,
    // and the record held before stays as it was.
    EXPECT_EQ(
        readAlone(item, recordOf(frameOf(kTypeSoundInfoItem, plainFrame(), body(0, {}, {}, {}, {}, 1)))),
        Result(Result::badVersion));
    EXPECT_EQ(item.record.name, "kept");

    SoundInfoRecord record;
    // Traced to the results below: the second path is dropped and the first cut to three items.
    // The empty attribute goes, and Warm becomes an attribute through its user value. Property a
    // is first 1, then removed by its later empty value; entries with an empty key are skipped,
    // which leaves b alone.
    ASSERT_EQ(readBody(record,
                  body(0, { { "Ky7", "b", "c", "d", "e" }, { "v", "w", "x", "y", "z" } }, { "", "Drums" },
                      { { "Warm", "yes" }, { "", "no" } },
                      { { "a", "1" }, { "a", "" }, { "", "x" }, { "b", "2" } })),
        Result(Result::ok));
    EXPECT_EQ(record.bankPath, (std::vector<std::string> { "Ky7", "b", "c" }));
    // Containers naming that product in their bank path hold instruments.
    EXPECT_EQ(record.taxonomyKind, 1);
    EXPECT_EQ(record.attributes, (std::set<std::string> { "Drums", "Warm" }));
    EXPECT_EQ(record.userSetAttributes, (std::map<std::string, std::string> { { "Warm", "yes" } }));
    EXPECT_EQ(record.properties, (std::map<std::string, std::string> { { "b", "2" } }));

    // Cut anywhere short of its end, a body reads as damage and changes nothing.
    const std::string whole = body(2, { { "x" } }, { "Drums" }, {}, { { "k", "v" } });
    // Starts with no bytes at all and ends one byte short, so the cuts fall inside and between all
    // the fields. The name can only survive if the record is changed after the whole body has been
    // read.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        SoundInfoRecord untouched;
        untouched.name = "kept";
        EXPECT_EQ(readBody(untouched, whole.substr(0, cut)), Result(Result::badData)) << cut;
        EXPECT_EQ(untouched.name, "kept");
    }
}

TEST_F(SoundInfo, WritingStampsTheVersions)
{
    struct Case {
        VersionNumber verm;
        const char* expected;
    };
    // The lower version is raised and a higher one is left alone: 1.6.0 becomes 1.7.14, while
    // 2.0.0 stays. verl is set to 1.7.14 in each case.
    for (const Case& c : { Case { VersionNumber(2, 0, 0), "2.0.0" },
             Case { VersionNumber(1, 6, 0), "1.7.14" }, Case { VersionNumber(1, 7, 14), "1.7.14" } }) {
        SoundInfoData data;
        data.verm = c.verm;
        Buffer out;
        // Stamps the versions into data and writes a bare body, which is why readBody can take the
        // bytes as they are.
        ASSERT_EQ(writeSoundInfoData(data, out), Result(Result::ok));
        EXPECT_EQ(VersionNumber::toString(data.verl, 3), "1.7.14");
        EXPECT_EQ(VersionNumber::toString(data.verm, 3), c.expected);
        SoundInfoRecord record;
        ASSERT_EQ(readBody(record, out.bytes()), Result(Result::ok));
        // In the flat record the version is still a hidden property in text form; toData is what
        // turns it into a VersionNumber.
        EXPECT_EQ(record.properties["\\@verm"], c.expected);
    }
}

TEST_F(SoundInfo, KindsPathsAndEscapes)
{
    SoundInfoData data;
    // Also decides the taxonomy used to tell known names from the user's own.
    data.setDeviceTypeFlags(kDeviceInstrument);
    data.soundType = kSoundTypeInstrument;
    data.categories["Drums"]["Kick Drum"].insert("Vintage");
    // The index alone creates the entry, a sub-type with nothing below it. The backslash in the
    // type's name tests the escaping.
    data.categories["Own\\Type"]["Grand Piano"];
    data.modes = { "Granular", "wobbly" };
    data.properties["a\\b"] = "one";
    // Unparsed entries already have their stored form and must pass through without a second
    // escape.
    data.unparsedProperties["\\@mystery"] = "kept";
    data.unparsedAttributes.insert("\\x");
    SoundInfoRecord record;
    record.fromData(data);
    // Known names go out plain, and the user's own get a prefix: a path for categories, a dot for
    // modes. Grand Piano is a known sub-type but stands under a foreign type here, so it needs the
    // full path. A backslash inside a name is doubled, while the unparsed text stays as it was.
    EXPECT_EQ(record.attributes,
        (std::set<std::string> { "Drums", "Granular", "Kick Drum", "ZantrelInstrument", "\\.wobbly",
            "\\:Drums\\:Kick Drum\\:Vintage", "\\:Own\\\\Type", "\\:Own\\\\Type\\:Grand Piano", "\\x" }));
    EXPECT_EQ(record.properties.at("a\\\\b"), "one");
    EXPECT_EQ(record.properties.at("\\@mystery"), "kept");
    EXPECT_EQ(record.properties.at("\\@devicetypeflags"), "1");

    const SoundInfoData back = converted(record);
    EXPECT_EQ(back.soundType, kSoundTypeInstrument);
    EXPECT_EQ(back.categories, data.categories);
    EXPECT_EQ(back.modes, data.modes);
    EXPECT_EQ(back.properties, data.properties);
    EXPECT_EQ(back.unparsedProperties, data.unparsedProperties);
    EXPECT_EQ(back.unparsedAttributes, data.unparsedAttributes);
    EXPECT_EQ(back.deviceTypeFlags, kDeviceInstrument);
    SoundInfoRecord again;
    // A second pass must give the same flat record, or repeated loading and saving would slowly
    // change the texts.
    again.fromData(back);
    EXPECT_EQ(again.attributes, record.attributes);
    EXPECT_EQ(again.properties, record.properties);

    // Plain texts sort into the tree; a path alone adds nothing; texts that
    // are nothing are dropped, malformed ones kept.
    struct Case {
        // The attributes go in flat with kind 1; the other fields are what toData should make of
        // them. Vintage came through above because Drums and Kick Drum stood beside its path as
        // plain texts; here the path is alone. A path of one level does create its type, one of
        // four levels is dropped, and Grand Piano alone is filed under Piano/Keys.
        std::set<std::string> attributes;
        SoundInfoData::Categories categories;
        int32_t soundType;
        std::set<std::string> unparsed;
    };
    const Case cases[] = {
        { { "\\:Drums\\:Kick Drum\\:Vintage" }, {}, 0, {} },
        { { "Warm", "zantrelInstrument", "Zantrel" }, {}, 0, {} },
        { { "Grand Piano" }, { { "Piano/Keys", { { "Grand Piano", {} } } } }, 0, {} },
        { { "ZantrelBankMulti" }, {}, kSoundTypeMulti, {} },
        { { "\\:A\\:B\\:C\\:D", "\\:A" }, { { "A", {} } }, 0, {} },
        { { "\\:A\\x", "\\", "\\.m\\x", "Half\\" }, {}, 0, { "\\:A\\x", "\\", "\\.m\\x", "Half\\" } },
        { { "\\\\Drums" }, {}, 0, {} },
    };
    for (const Case& c : cases) {
        SoundInfoRecord flat;
        // Names are looked up by kind, so without it Grand Piano would not find its type.
        flat.taxonomyKind = 1;
        flat.attributes = c.attributes;
        const SoundInfoData read = converted(flat);
        // The first attribute labels a failure; this needs a set that is not empty, which holds
        // for all the cases.
        EXPECT_EQ(read.categories, c.categories) << *c.attributes.begin();
        EXPECT_EQ(read.soundType, c.soundType) << *c.attributes.begin();
        EXPECT_EQ(read.unparsedAttributes, c.unparsed) << *c.attributes.begin();
    }
}

TEST_F(SoundInfo, HiddenProperties)
{
    // A hidden value counts only if it agrees with the plain field. With tenths 1200, the tempo
    // 120.07 is close enough and gives tenths 1201, from 1200.7 rounded; 120.075 and 120.08 are
    // too far off, and zz is no number, so 120.0 stays. With kind 2 the flags 3 are refused in
    // favour of 2, while 6 is taken.
    struct Case {
        std::string name;
        std::string value;
        float tempo;
        uint32_t tenths;
        uint32_t flags;
    };
    // The record holds tenths 1200 and kind 2.
    const Case cases[] = {
        { "tempo", bits(120.08f), 120.0f, 1200, 2 },
        { "tempo", bits(120.075f), 120.0f, 1200, 2 },
        { "tempo", bits(120.07f), 120.07f, 1201, 2 },
        { "tempo", "zz", 120.0f, 1200, 2 },
        { "devicetypeflags", "3", 120.0f, 1200, 2 },
        { "devicetypeflags", "6", 120.0f, 1200, 6 },
    };
    for (const Case& c : cases) {
        SoundInfoRecord record;
        record.tempo = 1200;
        record.taxonomyKind = 2;
        record.properties["\\@" + c.name] = c.value;
        const SoundInfoData data = converted(record);
        EXPECT_EQ(data.tempo, c.tempo) << c.name << " " << c.value;
        EXPECT_EQ(data.tempoTenths, c.tenths) << c.name << " " << c.value;
        EXPECT_EQ(data.deviceTypeFlags, c.flags) << c.name << " " << c.value;
        EXPECT_EQ(data.taxonomyKind, 2);
    }

    SoundInfoRecord record;
    record.majorVersion = 5;
    record.tempo = 1205;
    // The visibility does not fit in 32 bits and the color is negative, so both check the width
    // and sign of the parsing. A version that cannot be parsed becomes zero. The unknown name and
    // the one with a stray backslash are kept unparsed and are not mistaken for the tempo.
    record.properties = { { "\\@soundtype", "8" }, { "\\@color", "-3" }, { "\\@visib", "12345678901" },
        { "\\@verl", "x" }, { "\\@verm", "2.1.0" }, { "\\@mystery", "kept" }, { "\\@tempo\\x", "y" } };
    const SoundInfoData data = converted(record);
    // The 5 set above does not come through; the conversion gives 1.
    EXPECT_EQ(data.majorVersion, 1u);
    EXPECT_EQ(data.tempo, 120.5f);
    EXPECT_EQ(data.tempoTenths, 1205u);
    EXPECT_EQ(data.soundType, 8);
    EXPECT_EQ(data.color, -3);
    EXPECT_EQ(data.visibility, 12345678901u);
    EXPECT_TRUE(data.verl.isZero());
    EXPECT_EQ(VersionNumber::toString(data.verm, 3), "2.1.0");
    EXPECT_EQ(data.unparsedProperties,
        (std::map<std::string, std::string> { { "\\@mystery", "kept" }, { "\\@tempo\\x", "y" } }));
    // No hidden entry may end up among the user's own properties.
    EXPECT_TRUE(data.properties.empty());

    // Tenths round half to even.
    for (const auto& [tempo, tenths] :
        { std::pair { 0.25f, 2u }, std::pair { 0.75f, 8u }, std::pair { -1.0f, 0u } })
        EXPECT_EQ(tempoTenthsOf(tempo), tenths) << tempo;
}

TEST_F(SoundInfo, Setters)
{
    SoundInfoRecord record;
    EXPECT_FALSE(record.setUserSetAttribute("", "x"));
    EXPECT_TRUE(record.setUserSetAttribute("Warm", "yes"));
    EXPECT_FALSE(record.setUserSetAttribute("Warm", "yes"));
    EXPECT_TRUE(record.setUserSetAttribute("Warm", "no"));
    // An empty value removes the user value but keeps the attribute, so this is a change and the
    // same call again is not. For Dark the change is the new attribute itself.
    EXPECT_TRUE(record.setUserSetAttribute("Warm", ""));
    EXPECT_FALSE(record.setUserSetAttribute("Warm", ""));
    EXPECT_TRUE(record.setUserSetAttribute("Dark", ""));
    EXPECT_EQ(record.attributes, (std::set<std::string> { "Dark", "Warm" }));
    EXPECT_TRUE(record.userSetAttributes.empty());
    EXPECT_FALSE(record.addAttribute(""));
    EXPECT_FALSE(record.addAttribute("Dark"));
    EXPECT_TRUE(record.addAttribute("Bright"));

    // A failed lookup on the record empties the output text. The one on SoundInfoData further down
    // leaves it alone.
    std::string item = "stale";
    EXPECT_FALSE(record.lastBankPathItem(item));
    EXPECT_EQ(item, "");
    // The path has no gaps: an index may replace an item or append right behind the last, so 1
    // fails while the path is empty. Index 3 fails because three items are the limit.
    EXPECT_FALSE(record.setBankPathItem(1, "b"));
    EXPECT_TRUE(record.setBankPathItem(0, "a"));
    EXPECT_TRUE(record.setBankPathItem(1, "b"));
    EXPECT_TRUE(record.setBankPathItem(0, "A"));
    EXPECT_FALSE(record.setBankPathItem(1, ""));
    EXPECT_TRUE(record.setBankPathItem(2, "c"));
    EXPECT_FALSE(record.setBankPathItem(3, "d"));
    EXPECT_EQ(record.bankPath, (std::vector<std::string> { "A", "b", "c" }));
    ASSERT_TRUE(record.lastBankPathItem(item));
    EXPECT_EQ(item, "c");
    EXPECT_FALSE(record.bankPathItem(3, item));
    EXPECT_EQ(item, "");
    // The flag is set by hand to show that clear resets it.
    record.bankPathSet = true;
    record.clearBankPath();
    EXPECT_TRUE(record.bankPath.empty());
    record.clear();
    EXPECT_FALSE(record.bankPathSet);

    SoundInfoData data;
    // The path ends at the first empty item, so d is lost too and does not move up. Longer paths
    // are cut to three.
    data.setBankPath({ "a", "b", "", "d" });
    EXPECT_EQ(data.bankPath, (std::vector<std::string> { "a", "b" }));
    data.setBankPath({ "a", "b", "c", "d" });
    EXPECT_EQ(data.bankPath, (std::vector<std::string> { "a", "b", "c" }));
    // The argument is the member being replaced, so clearing it before copying would leave an
    // empty path.
    data.setBankPath(data.bankPath);
    EXPECT_EQ(data.bankPath.size(), 3u);
    item = "untouched";
    EXPECT_FALSE(data.bankPathItem(3, item));
    EXPECT_EQ(item, "untouched");
    // The setter keeps the two fields in step: the effect flag makes the kind 2.
    data.setDeviceTypeFlags(kDeviceEffect);
    EXPECT_EQ(data.taxonomyKind, 2);
    const auto& same = data; // self-assignment, past clang's warning
    data = same;
    data.clear();
    EXPECT_EQ(data.taxonomyKind, 0);
    // Cleared data goes back to -1 for not given, not to 0.
    EXPECT_EQ(data.numOutputs, -1);
}

TEST_F(SoundInfo, AHolderKeepsAndWritesItsOwnCopy)
{
    SoundInfoHolder holder;
    EXPECT_FALSE(holder.isSet());
    EXPECT_EQ(holder.item(), nullptr);
    Buffer nothing;
    // An unset holder fails before it writes anything, so the buffer stays empty.
    EXPECT_EQ(holder.write(nothing), Result(Result::badData));
    EXPECT_EQ(nothing.bytes(), "");

    auto source = std::make_unique<SoundInfoItem>();
    source->record.name = "Held";
    source->record.categories["Drums"]["Kick Drum"];
    ASSERT_TRUE(holder.assign(*source));
    ASSERT_TRUE(holder.isSet());
    EXPECT_NE(holder.item(), source.get());

    // The copy outlives its source and does not follow later edits.
    Buffer expected;
    WriteContext context;
    // The expected bytes are taken before the source is edited and destroyed, or they would not
    // match what the holder copied.
    ASSERT_EQ(writeRecord(*source, expected, context), Result(Result::ok));
    source->record.name = "edited";
    source.reset();
    Buffer out;
    ASSERT_EQ(holder.write(out), Result(Result::ok));
    // The same record but for the copy's own identity.
    ASSERT_EQ(out.bytes().size(), expected.bytes().size());
    SoundInfoItem read;
    ASSERT_EQ(readAlone(read, out.bytes()), Result(Result::ok));
    EXPECT_EQ(read.record.name, "Held");
    EXPECT_EQ(read.record.categories.count("Drums"), 1u);
    EXPECT_EQ(read.uuid(), holder.item()->uuid());

    // A second assignment replaces the first; clear drops it.
    SoundInfoItem other;
    other.record.name = "Other";
    ASSERT_TRUE(holder.assign(other));
    EXPECT_EQ(holder.item()->record.name, "Other");
    holder.clear();
    EXPECT_FALSE(holder.isSet());
    EXPECT_EQ(holder.write(nothing), Result(Result::badData));
}

TEST_F(SoundInfo, Taxonomy)
{
    // Expected entry counts of the three lists in each table; changing the taxonomy means changing
    // these numbers.
    struct Sizes {
        uint32_t table;
        size_t types;
        size_t subTypes;
        size_t modes;
    };
    for (const Sizes& s :
        { Sizes { kTaxonomyInstrument, 19, 160, 19 }, Sizes { kTaxonomyEffect, 19, 69, 20 } }) {
        // Stops here when the table is not found, since the lines below dereference the pointer.
        ASSERT_NE(soundTaxonomyList(s.table, "Type"), nullptr);
        EXPECT_EQ(soundTaxonomyList(s.table, "Type")->size(), s.types);
        EXPECT_EQ(soundTaxonomyList(s.table, "SubType")->size(), s.subTypes);
        EXPECT_EQ(soundTaxonomyList(s.table, "Mode")->size(), s.modes);
    }
    EXPECT_EQ(soundTaxonomyList(0, "Type"), nullptr);
    EXPECT_EQ(soundTaxonomyList(1, "Nothing"), nullptr);
    // The lists have a fixed order, so the first and last entries can be checked.
    EXPECT_EQ(soundTaxonomyList(1, "Type")->front(), "Piano/Keys");
    EXPECT_EQ(soundTaxonomyList(2, "SubType")->back(), "Channelstrip Parallel");

    EXPECT_FALSE(isValidType(0, "Piano/Keys"));
    EXPECT_TRUE(isValidType(1, "Piano/Keys"));
    // 3 is no kind of its own here, even though Delay is a type of kind 2; findTypeOfSubType below
    // does accept 3.
    EXPECT_FALSE(isValidType(3, "Delay"));
    EXPECT_TRUE(isValidType(2, "Delay"));
    EXPECT_TRUE(isValidSubType(1, "Grand Piano"));
    EXPECT_FALSE(isValidSubType(2, "Grand Piano"));
    for (int32_t kind : { 1, 2 }) {
        EXPECT_TRUE(isValidMode(kind, "Granular"));
        EXPECT_TRUE(isValidMode(kind, "Tempo-synced"));
        EXPECT_FALSE(isValidMode(kind, "granular"));
        // Type and Mode are names of lists, and soundTaxonomyList takes them in the same argument
        // as type names. The validity check must not confuse the two.
        EXPECT_FALSE(isValidType(kind, "Mode"));
        EXPECT_FALSE(isValidType(kind, "Type"));
    }
    EXPECT_TRUE(isValidType(2, "Enhancer"));
    // A type without sub-types has an empty list, not a null pointer, which is kept for unknown
    // names.
    EXPECT_TRUE(soundTaxonomyList(2, "Enhancer")->empty());

    std::string type = "unchanged";
    // Space Echo is not found for kind 1, and a failed search leaves the output as it was.
    EXPECT_FALSE(findTypeOfSubType(1, "Space Echo", type));
    EXPECT_EQ(type, "unchanged");
    ASSERT_TRUE(findTypeOfSubType(3, "Space Echo", type));
    EXPECT_EQ(type, "Delay");
    ASSERT_TRUE(findTypeOfSubType(1, "Grand Piano", type));
    EXPECT_EQ(type, "Piano/Keys");
    // No SubType leads to a Type without SubTypes.
    for (const std::string& subType : *soundTaxonomyList(2, "SubType")) {
        ASSERT_TRUE(findTypeOfSubType(2, subType, type));
        EXPECT_NE(type, "Enhancer");
    }
    // Kind 0 selects no taxonomy, so even a known sub-type finds nothing.
    EXPECT_FALSE(findTypeOfSubType(0, "Grand Piano", type));
}

} // namespace
} // namespace soundtest
