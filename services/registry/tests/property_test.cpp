#include "services/registry/applicability.h"
#include "services/registry/property.h"
#include "services/registry/property_condition.h"

#include "registry_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace QV::Pelvar;
using registry_test::JsonText;
using registry_test::XmlOut;
using registry_test::XmlText;
namespace XML = QV::XML;

const VersionNumber kZero;

std::string fourParts(const VersionNumber& version) { return VersionNumber::toString(version, 4); }

// The condition one element's attributes give.
PropertyCondition conditionOf(const std::string& attributes)
{
    const XmlText xml("<E " + attributes + "/>");
    PropertyCondition condition;
    condition.readXml(xml.root);
    return condition;
}

TEST(PropertyCondition, TargetWordsAreCaseSensitiveNamesSplitAtBlanksAndPunctuation)
{
    const std::pair<const char*, TargetMask> cases[] = {
        { "VST,AU", 18 },        { "VST AU", 18 },   { "vst au", 0 },        { "All", 255 },
        { "Standalone", 1 },     { "VST64;AAX64", 68 }, { " DXi ", 128 },   { "Standalone-VST", 3 },
        { "VSTAU", 0 },          { "", 0 },
    };
    for (const auto& [text, mask] : cases)
        EXPECT_EQ(conditionOf(std::string("target=\"") + text + "\"").target, mask) << text;

    // A lower-case target applies to no query at all.
    const PropertyCondition lower = conditionOf("target=\"vst au\"");
    for (TargetMask query : { 1u, 2u, 16u, 255u })
        EXPECT_FALSE(lower.matches(query, kZero)) << query;

    // Written masks read back as the same mask, combined ones included.
    for (TargetMask mask : { 255u, 1u, 2u, 18u, 68u, 129u, 0u })
        EXPECT_EQ(targetMaskFromText(targetMaskText(mask)), mask) << targetMaskText(mask);
}

TEST(PropertyCondition, RangeSettersKeepTheBoundsInOrder)
{
    // The attributes are read minVersion first: the later maximum pulls the
    // minimum down.
    const PropertyCondition inverted = conditionOf("minVersion=\"2.0\" maxVersion=\"1.0\"");
    EXPECT_EQ(fourParts(inverted.minVersion), "1.0.0.0");
    EXPECT_EQ(fourParts(inverted.maxVersion), "1.0.0.0");

    PropertyCondition c;
    c.setMinVersion("3.0");
    c.setMaxVersion("2.0");
    EXPECT_EQ(fourParts(c.minVersion), "2.0.0.0");
    c.setMaxVersion("");
    EXPECT_TRUE(c.maxVersion.isZero());
    EXPECT_EQ(fourParts(c.minVersion), "2.0.0.0") << "an empty maximum leaves the minimum";
    c.setMaxVersion("4.0");
    c.setMinVersion("5.1");
    EXPECT_EQ(fourParts(c.maxVersion), "5.1.0.0") << "a minimum above a set maximum raises it";

    // The OS ranges follow the same rule; non-ASCII text is no version.
    c.setMinOSVersionWin("10.0");
    c.setMaxOSVersionWin("6.1");
    EXPECT_EQ(fourParts(c.minOSVersionWin), "6.1.0.0");
    c.setMinOSVersionMac("10.\xc3\xa9");
    EXPECT_TRUE(c.minOSVersionMac.isZero());
}

TEST(PropertyCondition, PlatformWordsAndTheOSShorthands)
{
    const std::pair<const char*, ConditionPlatform> platforms[] = {
        { "PC", kPlatformWindows }, { "pc", kPlatformWindows }, { "Win", kPlatformWindows },
        { "WIN", kPlatformWindows }, { "MAC", kPlatformMac },   { "mac", kPlatformMac },
        { "Windows", kPlatformAny }, { "All", kPlatformAny },   { "", kPlatformAny },
    };
    for (const auto& [text, platform] : platforms)
        EXPECT_EQ(conditionOf(std::string("platform=\"") + text + "\"").platform, platform) << text;

    const PropertyCondition both = conditionOf("os_max=\"10.2\" os_min=\"6.0\"");
    EXPECT_EQ(fourParts(both.maxOSVersionWin), "10.2.0.0");
    EXPECT_EQ(fourParts(both.maxOSVersionMac), "10.2.0.0");
    EXPECT_EQ(fourParts(both.minOSVersionWin), "6.0.0.0");
    EXPECT_EQ(fourParts(both.minOSVersionMac), "6.0.0.0");

    const PropertyCondition mac = conditionOf("platform=\"mac\" os_max=\"10.14\"");
    EXPECT_TRUE(mac.maxOSVersionWin.isZero());
    EXPECT_EQ(fourParts(mac.maxOSVersionMac), "10.14.0.0");
    const PropertyCondition win = conditionOf("platform=\"win\" os_min=\"6.1\"");
    EXPECT_EQ(fourParts(win.minOSVersionWin), "6.1.0.0");
    EXPECT_TRUE(win.minOSVersionMac.isZero());

    // JSON takes "platform" up to its last underscore, "os_max", "os_min"
    // and nothing else.
    const JsonText json(R"({"platform":"mac_x64","os_max":"10.15","target":"VST","minVersion":"2.0"})");
    PropertyCondition fromJson;
    fromJson.readJson(*json);
    EXPECT_EQ(fromJson.platform, kPlatformMac);
    EXPECT_EQ(fourParts(fromJson.maxOSVersionMac), "10.15.0.0");
    EXPECT_TRUE(fromJson.maxOSVersionWin.isZero());
    EXPECT_EQ(fromJson.target, kTargetAll);
    EXPECT_TRUE(fromJson.minVersion.isZero());
    // Only the last underscore ends the platform word.
    const JsonText twoUnderscores(R"({"platform":"mac_os_x"})");
    PropertyCondition other;
    other.readJson(*twoUnderscores);
    EXPECT_EQ(other.platform, kPlatformAny);
}

TEST(PropertyCondition, MatchingPlatformOSRangeTargetAndVersion)
{
    const registry_test::RunningWindows running(10);
    const VersionNumber v15(1, 5, 0, 0);
    struct Case {
        const char* attributes;
        TargetMask query;
        VersionNumber version;
        bool matches;
    };
    const Case cases[] = {
        { "", 1, kZero, true },
        { "target=\"VST\"", kTargetStandalone, kZero, false },
        { "target=\"VST\"", kTargetVST | kTargetAU, kZero, true },
        { "platform=\"Mac\"", 255, kZero, false },
        { "platform=\"Win\"", 1, kZero, true },
        { "minOSVersionWin=\"10.1\"", 1, kZero, false },
        { "minOSVersionWin=\"10.0\"", 1, kZero, true },
        { "maxOSVersionWin=\"6.3\"", 1, kZero, false },
        { "maxOSVersionMac=\"6.3\"", 1, kZero, true }, // the Mac range plays no part
        { "minVersion=\"1.0\" maxVersion=\"2.0\"", 1, v15, true },
        { "minVersion=\"1.6\"", 1, v15, false },
        { "maxVersion=\"1.4\"", 1, v15, false },
        { "minVersion=\"1.0\"", 1, kZero, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(conditionOf(c.attributes).matches(c.query, c.version), c.matches) << c.attributes;

    // The running version is taken when a condition is made.
    const PropertyCondition recent = conditionOf("minOSVersionWin=\"7.0\"");
    EXPECT_TRUE(recent.matches(1, kZero));
    const registry_test::RunningWindows older(6);
    EXPECT_FALSE(conditionOf("minOSVersionWin=\"7.0\"").matches(1, kZero));
    EXPECT_TRUE(recent.matches(1, kZero));
}

TEST(PropertyCondition, SpecificityAndEquality)
{
    EXPECT_EQ(conditionOf("").specificity(), 0);
    EXPECT_EQ(conditionOf("target=\"Standalone\"").specificity(), 7);
    EXPECT_EQ(conditionOf("target=\"VST AU\" minVersion=\"1\" maxOSVersionWin=\"11\"").specificity(), 8);
    EXPECT_EQ(conditionOf("maxOSVersionMac=\"11\" platform=\"win\"").specificity(), 0);

    EXPECT_TRUE(conditionOf("").isDefault());
    EXPECT_FALSE(conditionOf("maxOSVersionMac=\"11\"").isDefault());
    EXPECT_EQ(conditionOf("minVersion=\"1.0\""), conditionOf("minVersion=\"1.0.0.0\""));
    EXPECT_FALSE(conditionOf("minVersion=\"1.0\"") == conditionOf("minVersion=\"1.0.0.1\""));
    EXPECT_EQ(PropertyCondition(VersionNumber(6, 0, 0, 0)), PropertyCondition(VersionNumber(10, 0, 0, 0)));
}

TEST(PropertyCondition, WritesOnlyWhatDiffersFromTheDefault)
{
    XmlOut out("E");
    conditionOf("target=\"VST AU\" minVersion=\"1.5\" platform=\"pc\" os_min=\"6.1\"").writeXml(out.root);
    EXPECT_EQ(XML::xmlAttributeValue(out.root, "target"), "VST AU");
    EXPECT_EQ(XML::xmlAttributeValue(out.root, "minVersion"), "1.5.0.0");
    EXPECT_EQ(XML::xmlAttributeValue(out.root, "platform"), "Win");
    EXPECT_EQ(XML::xmlAttributeValue(out.root, "minOSVersionWin"), "6.1.0.0");
    std::string absent;
    for (const char* name : { "maxVersion", "maxOSVersionWin", "minOSVersionMac", "maxOSVersionMac" })
        EXPECT_FALSE(XML::xmlGetAttribute(out.root, name, absent)) << name;

    JSON::Object object;
    conditionOf("platform=\"mac\" maxOSVersionMac=\"10.15\"").writeJson(object);
    EXPECT_EQ(registry_test::jsonObjectText(object), R"({"platform":"Mac","maxOSVersionMac":"10.15.0.0"})");
    JSON::Object none;
    PropertyCondition().writeJson(none);
    EXPECT_TRUE(none.keys().empty());
}

TEST(UnsignedNumberText, HexadecimalWithLowerCasePrefixOrDecimalWholeTexts)
{
    const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
        { "0x1f", 31 },       { "0x1F", 31 },          { "31", 31 },        { "007", 7 },
        { "0", 0 },           { "4294967295", 4294967295u }, { "0xffffffff", 4294967295u },
        { "0X1f", {} },       { "31 ", {} },           { " 31", {} },       { "+31", {} },
        { "-1", {} },         { "0x", {} },            { "", {} },          { "4294967296", {} },
        { "0x100000000", {} }, { "1f", {} },           { "0x1g", {} },
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(unsignedNumberText(text), value) << '"' << text << '"';
}

TEST(Property, XmlEntriesTakeEveryOccurrenceAndSkipUnreadableValues)
{
    const XmlText xml("<Product><Name>x</Name>"
                      "<Visibility>0x1f</Visibility><Visibility>0X1f</Visibility><Visibility>31 </Visibility>"
                      "<Visibility platform=\"Mac\">3</Visibility><Other/><Visibility target=\"VST\">7</Visibility>"
                      "</Product>");
    Property<std::uint32_t> visibility("Visibility");
    ASSERT_TRUE(visibility.readXml(xml.root));
    ASSERT_EQ(visibility.entries().size(), 3u);
    EXPECT_EQ(visibility.entries()[0].value, 31u);
    EXPECT_EQ(visibility.entries()[1].value, 3u);
    EXPECT_EQ(visibility.entries()[1].condition.platform, kPlatformMac);
    EXPECT_EQ(visibility.entries()[2].condition.target, kTargetVST);

    Property<std::string> missing("BinName");
    EXPECT_FALSE(missing.readXml(xml.root));
    const XmlText unreadable("<Product><Visibility>none</Visibility></Product>");
    Property<std::uint32_t> empty("Visibility");
    EXPECT_TRUE(empty.readXml(unreadable.root)) << "found, though no entry read";
    EXPECT_TRUE(empty.entries().empty());
}

TEST(Property, JsonPlainObjectAndArrayForms)
{
    struct Case {
        const char* json;
        bool found;
        std::vector<std::pair<ConditionPlatform, std::uint32_t>> entries;
    };
    const Case cases[] = {
        { R"({"Visibility":3})", true, { { kPlatformAny, 3 } } },
        { R"({"Visibility":3.9})", true, { { kPlatformAny, 3 } } },
        { R"({"Visibility":{"platform":"Mac","Value":2}})", true, { { kPlatformMac, 2 } } },
        { R"({"Visibility":{"platform":"Mac"}})", false, {} },
        { R"({"Visibility":[{"platform":"mac_x","Value":1},{"Value":2},7,{"Value":"3"}]})", true,
          { { kPlatformMac, 1 }, { kPlatformAny, 2 } } },
        { R"({"Visibility":"3"})", false, {} },
        { R"({"Visibility":-1})", false, {} },
        { R"({"Other":3})", false, {} },
    };
    for (const Case& c : cases) {
        const JsonText json(c.json);
        Property<std::uint32_t> visibility("Visibility");
        EXPECT_EQ(visibility.readJson(*json), c.found) << c.json;
        std::vector<std::pair<ConditionPlatform, std::uint32_t>> entries;
        for (const auto& entry : visibility.entries())
            entries.emplace_back(entry.condition.platform, entry.value);
        EXPECT_EQ(entries, c.entries) << c.json;
    }
}

TEST(Property, ValueForTakesTheMostSpecificApplyingEntryAndTheLaterOnATie)
{
    const registry_test::RunningWindows running(10);
    struct Case {
        const char* elements;
        const char* value; // for Standalone at version zero, fallback "-"
    };
    const Case cases[] = {
        { "<RegKey>plain</RegKey><RegKey target=\"Standalone\">alone</RegKey>", "alone" },
        { "<RegKey target=\"Standalone\">alone</RegKey><RegKey>plain</RegKey>", "alone" },
        { "<RegKey>first</RegKey><RegKey>second</RegKey>", "second" },
        { "<RegKey target=\"Standalone\">a</RegKey><RegKey target=\"Standalone\">b</RegKey>", "b" },
        { "<RegKey target=\"VST\">vst</RegKey>", "-" },
        { "<RegKey platform=\"mac\">mac</RegKey>", "-" },
        { "<RegKey minOSVersionWin=\"11.0\">future</RegKey><RegKey>now</RegKey>", "now" },
        { "<RegKey>now</RegKey><RegKey maxOSVersionWin=\"11.0\">bounded</RegKey>", "bounded" },
        { "", "-" },
    };
    for (const Case& c : cases) {
        const XmlText xml(std::string("<Product>") + c.elements + "</Product>");
        Property<std::string> key("RegKey");
        key.readXml(xml.root);
        EXPECT_EQ(key.valueFor(kTargetStandalone, kZero, "-"), c.value) << c.elements;
    }

    // The shared default entry past the end, read-only.
    const Property<std::string> none("RegKey");
    EXPECT_TRUE(none.entry(3).condition.isDefault());
    EXPECT_TRUE(none.entry(3).value.empty());
    EXPECT_FALSE(none.entryApplies(3, 255, kZero));
}

TEST(PlatformProperty, ResolvesFromAnEntryForStandaloneAtVersionZero)
{
    struct Case {
        const char* elements;
        bool read;
        bool resolved;
        const char* text;
    };
    const Case cases[] = {
        { "<RegKey>plain</RegKey><RegKey target=\"Standalone\">alone</RegKey>", true, true, "alone" },
        { "<RegKey target=\"VST\">vst</RegKey>", true, false, "default" },
        { "<RegKey minVersion=\"1.0\">versioned</RegKey>", true, false, "default" },
        { "<Other/>", false, false, "default" },
    };
    for (const Case& c : cases) {
        const XmlText xml(std::string("<Product>") + c.elements + "</Product>");
        PlatformProperty key("RegKey", "default");
        EXPECT_EQ(key.readXml(xml.root), c.read) << c.elements;
        EXPECT_EQ(key.isResolved(), c.resolved) << c.elements;
        EXPECT_EQ(key.resolvedText(), c.text) << c.elements;
    }
    const JsonText json(R"({"RegKey":[{"platform":"Mac","Value":"mac"},{"Value":"win"}]})");
    PlatformProperty fromJson("RegKey", "");
    EXPECT_TRUE(fromJson.readJson(*json));
    EXPECT_TRUE(fromJson.isResolved());
    EXPECT_EQ(fromJson.resolvedText(), "win");
}

TEST(Property, WritersChooseThePlainValueAnObjectOrAnArray)
{
    Property<std::uint32_t> visibility("Visibility");
    JSON::Object nothing;
    visibility.writeJson(nothing);
    XmlOut noElements;
    visibility.writeXml(noElements.root);
    EXPECT_TRUE(nothing.keys().empty());
    XML::XmlNode child = noElements.root;
    EXPECT_FALSE(XML::xmlFirstChildElement(child));

    visibility.append(PropertyCondition(), 3);
    JSON::Object plain;
    visibility.writeJson(plain);
    EXPECT_EQ(registry_test::jsonObjectText(plain), R"({"Visibility":3})");
    // The plain value reads back as the same entry.
    Property<std::uint32_t> back("Visibility");
    ASSERT_TRUE(back.readJson(plain));
    ASSERT_EQ(back.entries().size(), 1u);
    EXPECT_TRUE(back.entries()[0].condition.isDefault());
    EXPECT_EQ(back.entries()[0].value, 3u);

    PropertyCondition mac;
    mac.platform = kPlatformMac;
    Property<std::uint32_t> macOnly("Visibility");
    macOnly.append(mac, 3);
    JSON::Object single;
    macOnly.writeJson(single);
    EXPECT_EQ(registry_test::jsonObjectText(single), R"({"Visibility":{"platform":"Mac","Value":3}})");

    Property<std::string> names("BinName");
    PropertyCondition vst;
    vst.target = kTargetVST;
    vst.setMinVersion("2.0");
    names.append(PropertyCondition(), "Zantrel");
    names.append(vst, "Zantrel VST");
    JSON::Object several;
    names.writeJson(several);
    EXPECT_EQ(registry_test::jsonObjectText(several),
              R"({"BinName":[{"Value":"Zantrel"},{"target":"VST","minVersion":"2.0.0.0","Value":"Zantrel VST"}]})");

    XmlOut out;
    names.writeXml(out.root);
    const std::string text = out.text();
    EXPECT_NE(text.find("<BinName>Zantrel</BinName>"), std::string::npos) << text;
    EXPECT_NE(text.find("<BinName minVersion=\"2.0.0.0\" target=\"VST\">Zantrel VST</BinName>"), std::string::npos)
        << text;
    EXPECT_EQ(registry_test::xmllintProblems(text), "");
    // And the XML reads back as the same entries.
    const XmlText reread(text);
    Property<std::string> again("BinName");
    ASSERT_TRUE(again.readXml(reread.root));
    ASSERT_EQ(again.entries().size(), 2u);
    EXPECT_EQ(again.entries()[1].condition, vst);
    EXPECT_EQ(again.entries()[1].value, "Zantrel VST");
}

TEST(Applicability, PlatformAndOSAttributesOfAnOccurrence)
{
    const registry_test::RunningWindows running(10);
    struct Case {
        const char* attributes;
        bool applies;
    };
    const Case cases[] = {
        { "", true },
        { "platform=\"\"", true },
        { "platform=\"PC\"", true },
        { "platform=\"All\"", true },
        { "platform=\"pc\"", false },
        { "platform=\"Mac\"", false },
        { "platform=\"Win\"", false },
        { "minOSVersion=\"10.0\"", true },
        { "minOSVersion=\"10.1\"", false },
        { "maxOSVersion=\"9.9\"", false },
        { "minOSVersionWin=\"11\"", false },
        { "maxOSVersionWin=\"10.0\"", true },
        { "maxOSVersionWin=\"6.3\"", false },
    };
    for (const Case& c : cases) {
        const XmlText xml(std::string("<E ") + c.attributes + "/>");
        EXPECT_EQ(appliesHere(xml.root), c.applies) << c.attributes;
    }
    const JsonText mac(R"({"platform":"Mac","Value":"x"})");
    const JsonText all(R"({"platform":"All","minOSVersionWin":"6.1","Value":"x"})");
    const JsonText future(R"({"minOSVersion":"11","Value":"x"})");
    EXPECT_FALSE(appliesHere(*mac));
    EXPECT_TRUE(appliesHere(*all));
    EXPECT_FALSE(appliesHere(*future));

    // The member readers: a plain value first, else the first applicable
    // array element whose "Value" has the reader's kind.
    const JsonText names(R"({"Name":[{"platform":"Mac","Value":"mac"},{"Value":5},{"platform":"All","Value":"all"},)"
                         R"({"Value":"last"}]})");
    std::string name;
    EXPECT_TRUE(readJsonText(*names, "Name", name, jsonApplicability()));
    EXPECT_EQ(name, "all");

    // XML takes the last applicable occurrence.
    const XmlText xml("<P><Name platform=\"PC\">pc</Name><Name platform=\"Mac\">mac</Name><Name>plain</Name>"
                      "<Name minOSVersion=\"99\">future</Name></P>");
    XML::XmlNode found;
    ASSERT_TRUE(lastApplicableChild(xml.root, "Name", found));
    EXPECT_EQ(XML::xmlElementText(found), "plain");
    EXPECT_FALSE(lastApplicableChild(xml.root, "Company", found));
}

TEST(Applicability, UpdateOffersUseTheConditionsPlatformTest)
{
    const registry_test::RunningWindows running(10);
    const std::pair<const char*, bool> cases[] = {
        { R"({})", true },
        { R"({"platform":"win_x64"})", true },
        { R"({"platform":"mac_os"})", false },
        { R"({"platform":"Win"})", true }, // unlike the member test, which wants "PC" or "All"
        { R"({"os_min":"10.1"})", false },
        { R"({"os_max":"10.0"})", true },
        { R"({"platform":"mac","os_min":"99"})", false },
    };
    for (const auto& [text, holds] : cases) {
        const JsonText json(text);
        EXPECT_EQ(conditionHoldsHere(*json), holds) << text;
    }
}

} // namespace
