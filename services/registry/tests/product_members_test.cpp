#include "services/registry/application_name_table.h"
#include "services/registry/factory_library.h"
#include "services/registry/product_picture.h"
#include "services/registry/relevance.h"
#include "services/registry/supersession.h"
#include "services/registry/version_range.h"

#include "registry_test_support.h"
#include "testsupport/python_oracle.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace QV::Pelvar;
using registry_test::JsonText;
using registry_test::XmlOut;
using registry_test::XmlText;
namespace XML = QV::XML;

std::string rangeText(const VersionRange& range)
{
    return VersionNumber::toString(range.minVersion, 4) + "-" + VersionNumber::toString(range.maxVersion, 4);
}

qv::commons::UPID upidOf(const std::string& text) { return QV::GP::parseUUID(text); }

TEST(VersionRange, ReadingNormalisesAnInvertedRangeToOpenAndReportsIt)
{
    struct Case {
        const char* attributes;
        bool valid;
        const char* range;
    };
    const Case cases[] = {
        { "minVersion=\"2.0.0.0\" maxVersion=\"1.0.0.0\"", false, "0.0.0.0-0.0.0.0" },
        { "minVersion=\"1.0.0.0\" maxVersion=\"2.0.0.0\"", true, "1.0.0.0-2.0.0.0" },
        { "maxVersion=\"3.1\"", true, "0.0.0.0-3.1.0.0" },
        { "minVersion=\"1.5\" maxVersion=\"1.5\"", true, "1.5.0.0-1.5.0.0" },
        { "minVersion=\"1.\xc3\xa9\"", true, "0.0.0.0-0.0.0.0" },
        { "", true, "0.0.0.0-0.0.0.0" },
    };
    for (const Case& c : cases) {
        const XmlText xml(std::string("<R ") + c.attributes + "/>");
        VersionRange range;
        EXPECT_EQ(readVersionRangeXml(xml.root, range), c.valid) << c.attributes;
        EXPECT_EQ(rangeText(range), c.range) << c.attributes;
    }

    // JSON: a member of another kind fails at once.
    VersionRange range;
    EXPECT_FALSE(readVersionRangeJson(*JsonText(R"({"minVersion":1})"), range));
    EXPECT_FALSE(readVersionRangeJson(*JsonText(R"({"minVersion":"2.0","maxVersion":"1.0"})"), range));
    EXPECT_TRUE(readVersionRangeJson(*JsonText(R"({"minVersion":"1.0","maxVersion":"2.0"})"), range));
    EXPECT_EQ(rangeText(range), "1.0.0.0-2.0.0.0");
}

TEST(VersionRange, MaximumOnlyIsOpenBelowAndWritesOnlyTheMaximum)
{
    VersionRange range;
    range.maxVersion = VersionNumber(2, 0, 0, 0);
    EXPECT_TRUE(range.contains(VersionNumber(0, 0, 1, 0)));
    EXPECT_TRUE(range.contains(VersionNumber(2, 0, 0, 0)));
    EXPECT_FALSE(range.contains(VersionNumber(2, 0, 1, 0)));

    XmlOut out("R");
    writeVersionRangeXml(out.root, range);
    std::string text;
    EXPECT_FALSE(XML::xmlGetAttribute(out.root, "minVersion", text));
    EXPECT_EQ(XML::xmlAttributeValue(out.root, "maxVersion"), "2.0.0.0");
    JSON::Object object;
    writeVersionRangeJson(object, range);
    EXPECT_EQ(registry_test::jsonObjectText(object), R"({"maxVersion":"2.0.0.0"})");
}

TEST(VersionRange, KeysOrderPartByPart)
{
    // 5.6.8 (no build) and 5.6.8.24 compare equal under VersionNumber's own
    // operators; as keys they are two ranges, in part order.
    Relevance relevance;
    VersionRange plain, built, later;
    plain.minVersion = VersionNumber(5, 6, 8);
    built.minVersion = VersionNumber(5, 6, 8, 24);
    later.minVersion = VersionNumber(5, 6, 8, 23);
    relevance[built];
    relevance[plain];
    relevance[later];
    std::vector<std::string> order;
    for (const auto& [range, applications] : relevance)
        order.push_back(rangeText(range));
    EXPECT_EQ(order, (std::vector<std::string> { "5.6.8.0-0.0.0.0", "5.6.8.23-0.0.0.0", "5.6.8.24-0.0.0.0" }));
    VersionRange byMaximum = plain;
    byMaximum.maxVersion = VersionNumber(6, 0, 0);
    EXPECT_TRUE(VersionRangeLess()(plain, byMaximum));
    EXPECT_FALSE(VersionRangeLess()(byMaximum, plain));
}

TEST(ApplicationNameTable, NamesNormaliseAndLookUpBothWays)
{
    const std::string zantrelPlayer = normaliseApplicationName("Zantrel Player");
    EXPECT_EQ(zantrelPlayer, "zantrelplayer");
    for (const char* alike : { "ZANTRELPLAYER", "zantrel player", "Zantrel Player 5", "Zantrel Player 12" })
        EXPECT_EQ(normaliseApplicationName(alike), zantrelPlayer) << alike;
    EXPECT_EQ(normaliseApplicationName("Zantrel Player 123"), "zantrelplayer123");
    EXPECT_EQ(normaliseApplicationName("\xc3\x84ON"), "\xc3\xa4on");

    EXPECT_EQ(ApplicationNameTable::idForName("Zantrel Player 5"), 10);
    EXPECT_EQ(ApplicationNameTable::idForName("ZANTREL"), 5);
    EXPECT_EQ(ApplicationNameTable::idForName(""), 0);
    EXPECT_EQ(ApplicationNameTable::idForName("Unknown Host"), 0);
    EXPECT_EQ(ApplicationNameTable::nameForId(10), "zantrelplayer");
    EXPECT_EQ(ApplicationNameTable::nameForId(9999), "");

    // An existing name keeps its id; an id keeps its first name.
    ApplicationNameTable::add(9001, "Table Test Host");
    ApplicationNameTable::add(9002, "tabletesthost");
    ApplicationNameTable::add(9001, "Table Test Alias");
    ApplicationNameTable::add(9003, "");
    EXPECT_EQ(ApplicationNameTable::idForName("Table Test Host 2"), 9001);
    EXPECT_EQ(ApplicationNameTable::idForName("Table Test Alias"), 9001);
    EXPECT_EQ(ApplicationNameTable::nameForId(9001), "tabletesthost");
    EXPECT_EQ(ApplicationNameTable::nameForId(9002), "");
}

TEST(ApplicationNameTable, ReadersAddFromSeveralThreads)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                const std::int32_t id = 20000 + t * 1000 + i;
                ApplicationNameTable::add(id, "Thread Host " + std::to_string(id));
                ApplicationNameTable::idForName("Zantrel");
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(ApplicationNameTable::idForName("Thread Host " + std::to_string(20000 + t * 1000 + 199)),
                  20000 + t * 1000 + 199);
}

TEST(Relevance, ApplicationsByIdOrNameAndTheirFlags)
{
    // A number of at least 1 is the id itself, never looked up as a name.
    ApplicationNameTable::add(4243, "3");
    struct Case {
        const char* element;
        bool read;
        std::int32_t id;
        bool native;
    };
    const Case cases[] = {
        { "<Application>3</Application>", true, 3, false },
        { "<Application> 7 </Application>", true, 7, false },
        { "<Application>0</Application>", false, 0, false },
        { "<Application>-2</Application>", false, 0, false },
        { "<Application>Zantrel Player 5</Application>", true, 10, false },
        { "<Application nativeContent=\"TRUE\">Zantrel</Application>", true, 5, true },
        { "<Application nativeContent=\"yes\">3</Application>", true, 3, false },
        { "<Application>No Such Host</Application>", false, 0, false },
        { "<Application></Application>", false, 0, false },
        { "<Application minVersion=\"2.0\" maxVersion=\"1.0\">3</Application>", false, 0, false },
        { "<Other>3</Other>", false, 0, false },
    };
    for (const Case& c : cases) {
        const XmlText xml(c.element);
        ApplicationRef application;
        EXPECT_EQ(readApplicationRefXml(xml.root, application), c.read) << c.element;
        if (c.read) {
            EXPECT_EQ(application.applicationId, c.id) << c.element;
            EXPECT_EQ(application.nativeContent, c.native) << c.element;
        }
    }

    struct JsonCase {
        const char* object;
        bool read;
        std::int32_t id;
        bool native;
    };
    const JsonCase jsonCases[] = {
        { R"({"value":3})", true, 3, false },
        { R"({"value":3.7,"nativeContent":true})", true, 3, true },
        { R"({"value":"Zantrel","nativeContent":"true"})", true, 5, false },
        { R"({"value":0})", false, 0, false },
        { R"({"value":"0"})", false, 0, false },
        { R"({"nativeContent":true})", false, 0, true },
        { R"({"value":3,"minVersion":"2","maxVersion":"1"})", false, 0, false },
    };
    for (const JsonCase& c : jsonCases) {
        ApplicationRef application;
        EXPECT_EQ(readApplicationRefJson(*JsonText(c.object), application), c.read) << c.object;
        EXPECT_EQ(application.applicationId, c.id) << c.object;
        EXPECT_EQ(application.nativeContent, c.native) << c.object;
    }
}

TEST(Relevance, EqualRangesMergeInReadingOrderAndWriteOneElement)
{
    const XmlText xml("<P>"
                      "<Relevance minVersion=\"1.0\" maxVersion=\"2.0\"><Application>Zantrel</Application>"
                      "<Application>0</Application></Relevance>"
                      "<Relevance minVersion=\"2.0\" maxVersion=\"1.0\"><Application>3</Application></Relevance>"
                      "<Relevance minVersion=\"1.0.0.0\" maxVersion=\"2.0.0.0\">"
                      "<Application nativeContent=\"true\" maxVersion=\"7\">10</Application></Relevance>"
                      "</P>");
    Relevance relevance;
    XML::XmlNode element = xml.root;
    std::vector<bool> results;
    for (bool more = XML::xmlFirstChildElement(element, "Relevance"); more;
         more = XML::xmlNextSiblingElement(element, "Relevance"))
        results.push_back(readRelevanceXml(element, relevance));
    EXPECT_EQ(results, (std::vector<bool> { true, false, true }));
    ASSERT_EQ(relevance.size(), 1u);
    const ApplicationList& list = relevance.begin()->second;
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].applicationId, 5);
    EXPECT_EQ(list[1].applicationId, 10);
    EXPECT_TRUE(list[1].nativeContent);
    EXPECT_EQ(VersionNumber::toString(list[1].range.maxVersion, 4), "7.0.0.0");

    XmlOut out;
    writeRelevanceXml(out.root, relevance);
    const std::string text = out.text();
    EXPECT_EQ(registry_test::xmllintProblems(text), "");
    const XmlText written(text);
    XML::XmlNode first = written.root;
    ASSERT_TRUE(XML::xmlFirstChildElement(first, "Relevance"));
    EXPECT_EQ(XML::xmlAttributeValue(first, "minVersion"), "1.0.0.0");
    EXPECT_EQ(XML::xmlAttributeValue(first, "maxVersion"), "2.0.0.0");
    XML::XmlNode second = first;
    EXPECT_FALSE(XML::xmlNextSiblingElement(second, "Relevance")) << text;
    XML::XmlNode application = first;
    ASSERT_TRUE(XML::xmlFirstChildElement(application, "Application"));
    EXPECT_EQ(XML::xmlElementText(application), "zantrel");
    ASSERT_TRUE(XML::xmlNextSiblingElement(application, "Application"));
    EXPECT_EQ(XML::xmlAttributeValue(application, "nativeContent"), "true");
    EXPECT_EQ(XML::xmlAttributeValue(application, "maxVersion"), "7.0.0.0");
    EXPECT_EQ(XML::xmlElementText(application), "zantrelplayer");

    // Read back, the written form gives the same map.
    Relevance reread;
    EXPECT_TRUE(readRelevanceXml(first, reread));
    EXPECT_EQ(reread, relevance);
}

TEST(Relevance, AnIdWithoutANameIsWrittenEmptyAndDroppedOnReadingBack)
{
    Relevance relevance;
    relevance[VersionRange()] = { ApplicationRef { 4242, VersionRange(), false }, ApplicationRef { 5, {}, true } };

    XmlOut out;
    writeRelevanceXml(out.root, relevance);
    const std::string text = out.text();
    EXPECT_EQ(registry_test::xmllintProblems(text), "");
    const XmlText written(text);
    Relevance fromXml;
    ASSERT_TRUE(readRelevanceXml(written.child("Relevance"), fromXml));
    ASSERT_EQ(fromXml.begin()->second.size(), 1u);
    EXPECT_EQ(fromXml.begin()->second[0].applicationId, 5);

    JSON::Object object;
    writeRelevanceJson(object, relevance);
    EXPECT_EQ(registry_test::jsonObjectText(object),
              R"({"Relevance":[{"Application":[{"nativeContent":false,"value":""},)"
              R"({"nativeContent":true,"value":"zantrel"}]}]})");
    Relevance fromJson;
    const auto entries = object.getArray("Relevance");
    ASSERT_TRUE(entries);
    EXPECT_TRUE(readRelevanceJson(*entries->getObject(0), fromJson));
    ASSERT_EQ(fromJson.begin()->second.size(), 1u);
    EXPECT_EQ(fromJson.begin()->second[0], (ApplicationRef { 5, {}, true }));

    // An element whose "Application" is no array fails.
    Relevance none;
    EXPECT_FALSE(readRelevanceJson(*JsonText(R"({"Application":{"value":3}})"), none));
    EXPECT_TRUE(none.empty());
    JSON::Object empty;
    writeRelevanceJson(empty, none);
    EXPECT_TRUE(empty.keys().empty());
}

TEST(Relevance, LookupForAVersion)
{
    Relevance relevance;
    VersionRange early, late;
    early.maxVersion = VersionNumber(1, 9, 0, 0);
    late.minVersion = VersionNumber(2, 0, 0, 0);
    relevance[late] = { ApplicationRef { 10, {}, false } };
    relevance[early] = { ApplicationRef { 5, {}, true } };
    EXPECT_EQ(relevanceFor(relevance, VersionNumber(2, 5, 0, 0)).second[0].applicationId, 10);
    EXPECT_EQ(relevanceFor(relevance, VersionNumber(1, 0, 0, 0)).second[0].applicationId, 5);
    EXPECT_EQ(relevanceFor(relevance, VersionNumber()).second[0].applicationId, 5) << "version zero: the first";
    Relevance gap;
    gap[late] = {};
    const auto none = relevanceFor(gap, VersionNumber(1, 0, 0, 0));
    EXPECT_TRUE(none.first.isOpen());
    EXPECT_TRUE(none.second.empty());
}

TEST(ZQSEnabled, ExactTextAndRange)
{
    struct Case {
        const char* element;
        bool read;
        bool value;
        const char* range;
    };
    const Case cases[] = {
        { "<ZQSEnabled>false</ZQSEnabled>", true, false, "3.0.0.0-0.0.0.0" }, // absent bounds stay
        { "<ZQSEnabled minVersion=\"1.2\">true</ZQSEnabled>", true, true, "1.2.0.0-0.0.0.0" },
        { "<ZQSEnabled minVersion=\"1.2\">True</ZQSEnabled>", false, false, "3.0.0.0-0.0.0.0" },
        { "<ZQSEnabled> false</ZQSEnabled>", false, false, "3.0.0.0-0.0.0.0" },
        // The value stays when the range then proves invalid.
        { "<ZQSEnabled minVersion=\"2\" maxVersion=\"1\">true</ZQSEnabled>", false, true, "0.0.0.0-0.0.0.0" },
    };
    for (const Case& c : cases) {
        ZQSEnabled zqs;
        zqs.value = false;
        zqs.range.minVersion = VersionNumber(3, 0, 0, 0);
        EXPECT_EQ(readZQSEnabledXml(XmlText(c.element).root, zqs), c.read) << c.element;
        EXPECT_EQ(zqs.value, c.value) << c.element;
        EXPECT_EQ(rangeText(zqs.range), c.range) << c.element;
    }

    ZQSEnabled zqs;
    EXPECT_FALSE(readZQSEnabledJson(*JsonText(R"({"ZQSEnabled":{"value":"false"}})"), zqs));
    EXPECT_FALSE(readZQSEnabledJson(*JsonText(R"({"ZQSEnabled":false})"), zqs));
    EXPECT_TRUE(zqs.value);
    EXPECT_TRUE(readZQSEnabledJson(*JsonText(R"({"ZQSEnabled":{"value":false,"maxVersion":"4"}})"), zqs));
    EXPECT_FALSE(zqs.value);
    JSON::Object object;
    writeZQSEnabledJson(object, zqs);
    EXPECT_EQ(registry_test::jsonObjectText(object), R"({"ZQSEnabled":{"maxVersion":"4.0.0.0","value":false}})");
    XmlOut out;
    writeZQSEnabledXml(out.root, zqs);
    ZQSEnabled back;
    EXPECT_TRUE(readZQSEnabledXml(XmlText(out.text()).child("ZQSEnabled"), back));
    EXPECT_EQ(back, zqs);
}

TEST(ProductPicture, KindsOfAnElementAndOfAJsonValue)
{
    struct Case {
        const char* element;
        bool read;
        PictureKind kind;
    };
    const Case cases[] = {
        { "<Icon>icon.png</Icon>", true, PictureKind::text },
        { "<Icon><Data>iVBORw==</Data></Icon>", true, PictureKind::data },
        { "<Icon><Data>iVBORw=</Data></Icon>", true, PictureKind::none },   // length not a multiple of 4
        { "<Icon><Data>iVBO====</Data></Icon>", true, PictureKind::none },  // "=" three times at the end
        { "<Icon><Data>iV?Orw==</Data></Icon>", true, PictureKind::none },
        { "<Icon><Data>iVBORw==</Data><ProductFamily><Name>Fam</Name><Version>2</Version></ProductFamily></Icon>", true,
          PictureKind::family },
        { "<Icon><ProductFamily><Name>Fam</Name></ProductFamily></Icon>", true, PictureKind::family },
        { "<Icon/>", false, PictureKind::none },
    };
    for (const Case& c : cases) {
        ProductPicture picture;
        EXPECT_EQ(readProductPictureXml(XmlText(c.element).root, picture), c.read) << c.element;
        EXPECT_EQ(picture.kind, c.kind) << c.element;
    }

    ProductPicture family;
    readProductPictureXml(XmlText("<Icon><Data>iVBORw==</Data><ProductFamily><Name>Fam</Name><Version>2</Version>"
                                  "</ProductFamily></Icon>")
                              .root,
                          family);
    EXPECT_EQ(family.family, (ProductFamilyRef { "Fam", 2 }));
    ProductPicture data;
    readProductPictureXml(XmlText("<Icon><Data>iVBORw==</Data></Icon>").root, data);
    EXPECT_EQ(data.data, (std::vector<std::uint8_t> { 0x89, 0x50, 0x4E, 0x47 }));

    const std::pair<const char*, PictureKind> jsonCases[] = {
        { R"({"Icon":"icon.png"})", PictureKind::text },
        { R"({"Icon":{"Data":"iVBORw=="}})", PictureKind::data },
        { R"({"Icon":{"Data":"iVBORw="}})", PictureKind::none },
        { R"({"Icon":{"Data":"iVBORw==","ProductFamily":{"Name":"F","Version":1}}})", PictureKind::family },
        { R"({"Icon":[{"platform":"Mac","Value":"mac.png"},{"Value":{"Data":"iVBORw=="}}]})", PictureKind::data },
    };
    for (const auto& [text, kind] : jsonCases) {
        ProductPicture picture;
        EXPECT_TRUE(readJsonPicture(*JsonText(text), "Icon", picture)) << text;
        EXPECT_EQ(picture.kind, kind) << text;
    }
    ProductPicture unchanged;
    EXPECT_FALSE(readJsonPicture(*JsonText(R"({"Icon":7})"), "Icon", unchanged));
    EXPECT_FALSE(readJsonPicture(*JsonText(R"({"Icon":{"Other":1}})"), "Icon", unchanged));
    EXPECT_FALSE(readJsonPicture(*JsonText(R"({})"), "Icon", unchanged));
}

TEST(ProductPicture, WritersRoundTripAndLeaveOutKindNone)
{
    ProductPicture text { PictureKind::text, "logo.png", {}, {} };
    ProductPicture data { PictureKind::data, {}, { 0x89, 0x50, 0x4E }, {} };
    ProductPicture family { PictureKind::family, {}, {}, { "Fam", 3 } };
    ProductPicture bad;
    readProductPictureXml(XmlText("<Logo><Data>===</Data></Logo>").root, bad);

    XmlOut out;
    addXmlPicture(out.root, "Logo", text);
    addXmlPicture(out.root, "Icon", data);
    addXmlPicture(out.root, "Header", family);
    addXmlPicture(out.root, "Other", bad);
    const std::string written = out.text();
    EXPECT_EQ(registry_test::xmllintProblems(written), "");
    EXPECT_EQ(written.find("Other"), std::string::npos) << written;
    const XmlText back(written);
    for (const auto& [name, picture] : { std::pair { "Logo", &text }, std::pair { "Icon", &data },
                                         std::pair { "Header", &family } }) {
        ProductPicture reread;
        EXPECT_TRUE(readXmlPicture(back.root, name, reread)) << name;
        EXPECT_EQ(reread, *picture) << name;
    }

    JSON::Object object;
    writeProductPictureJson(object, "Logo", text);
    writeProductPictureJson(object, "Icon", data);
    writeProductPictureJson(object, "Header", family);
    writeProductPictureJson(object, "Other", bad);
    EXPECT_EQ(registry_test::jsonObjectText(object),
              R"({"Logo":"logo.png","Icon":{"Data":"iVBO"},"Header":{"ProductFamily":{"Name":"Fam","Version":3}}})");
    for (const auto& [name, picture] : { std::pair { "Logo", &text }, std::pair { "Icon", &data },
                                         std::pair { "Header", &family } }) {
        ProductPicture reread;
        EXPECT_TRUE(readJsonPicture(object, name, reread)) << name;
        EXPECT_EQ(reread, *picture) << name;
    }
}

TEST(ProductFamilyRef, BothFormsNeedNameAndVersion)
{
    ProductFamilyRef family { "Old", 9 };
    EXPECT_FALSE(readProductFamilyXml(XmlText("<F><Name>New</Name></F>").root, family));
    EXPECT_EQ(family, (ProductFamilyRef { "New", 0 })) << "cleared, and what was read stays";
    EXPECT_TRUE(readProductFamilyXml(XmlText("<F><Version>4</Version><Name>New</Name></F>").root, family));
    EXPECT_EQ(family, (ProductFamilyRef { "New", 4 }));

    ProductFamilyRef json { "Old", 9 };
    EXPECT_FALSE(readProductFamilyJson(*JsonText(R"({"Name":"New","Version":"4"})"), json));
    EXPECT_EQ(json, (ProductFamilyRef { "Old", 9 }));
    EXPECT_TRUE(readProductFamilyJson(*JsonText(R"({"Name":"New","Version":4.9})"), json));
    EXPECT_EQ(json, (ProductFamilyRef { "New", 4 }));

    JSON::Object none;
    writeProductFamilyJson(none, ProductFamilyRef {});
    EXPECT_TRUE(none.keys().empty());
}

TEST(Supersession, EntriesOrderByRangeThenUnsignedUpidBytesThenMinimum)
{
    SupportsSupersession set;
    VersionRange own, low, high;
    low.minVersion = VersionNumber(1, 0, 0, 0);
    low.maxVersion = VersionNumber(9, 0, 0, 0);
    high.minVersion = VersionNumber(2, 0, 0, 0);
    const auto seven = upidOf("7f000000-0000-0000-0000-000000000001");
    const auto eight = upidOf("80000000-0000-0000-0000-000000000001");
    EXPECT_TRUE(set.addSupersession({ own, eight, low }));
    EXPECT_TRUE(set.addSupersession({ own, seven, high }));
    EXPECT_TRUE(set.addSupersession({ own, seven, low }));
    EXPECT_FALSE(set.addSupersession({ own, seven, low })) << "an equal entry is kept once";
    std::vector<std::string> order;
    for (const SupersessionEntry& entry : set.supersessions())
        order.push_back(QV::GP::uuidToString(entry.upid).substr(0, 2) + " " + rangeText(entry.productRange));
    EXPECT_EQ(order, (std::vector<std::string> { "7f 1.0.0.0-9.0.0.0", "7f 2.0.0.0-0.0.0.0", "80 1.0.0.0-9.0.0.0" }));
}

TEST(Supersession, ABadUpidChildStopsTheElementKeepingWhatCameBefore)
{
    const std::string first = "6b4c8f0e-2f5a-4d3a-9a51-1c2b3d4e5f60";
    const std::string second = "0e7f1d2c-3b4a-4958-8677-a1b2c3d4e5f6";
    struct Case {
        std::string element;
        bool read;
        std::size_t entries;
    };
    const Case cases[] = {
        { "<Supersession maxVersion=\"2.0\"><UPID>" + first + "</UPID><UPID>not a uuid</UPID><UPID>" + second
              + "</UPID></Supersession>",
          false, 1 },
        { "<Supersession><UPID>{" + first + "}</UPID><UPID minVersion=\"1.0\">" + second + "</UPID></Supersession>",
          true, 2 },
        { "<Supersession><UPID>00000000-0000-0000-0000-000000000000</UPID></Supersession>", false, 0 },
        { "<Supersession><UPID minVersion=\"3\" maxVersion=\"2\">" + first + "</UPID></Supersession>", false, 0 },
        { "<Supersession minVersion=\"3\" maxVersion=\"2\"><UPID>" + first + "</UPID></Supersession>", false, 0 },
        { "<Supersession/>", true, 0 },
        { "<Superseded><UPID>" + first + "</UPID></Superseded>", false, 0 },
    };
    for (const Case& c : cases) {
        SupportsSupersession set;
        EXPECT_EQ(set.readSupersessionXml(XmlText(c.element).root), c.read) << c.element;
        EXPECT_EQ(set.supersessions().size(), c.entries) << c.element;
    }

    SupportsSupersession fromJson;
    EXPECT_FALSE(fromJson.readSupersessionJson(*JsonText(R"({"maxVersion":"2.0","UPID":[{"UPID":")" + first
                                                         + R"("},5,{"UPID":"bad"},{"UPID":")" + second + R"("}]})")));
    ASSERT_EQ(fromJson.supersessions().size(), 1u);
    EXPECT_EQ(QV::GP::uuidToString(fromJson.supersessions().begin()->upid), first);
    EXPECT_FALSE(fromJson.readSupersessionJson(*JsonText(R"({"UPID":")" + first + R"("})")));

    // Written grouped by the superseding range, and read back the same.
    SupportsSupersession set;
    ASSERT_TRUE(set.readSupersessionXml(XmlText(cases[1].element).root));
    ASSERT_TRUE(set.readSupersessionXml(
        XmlText("<Supersession minVersion=\"4\"><UPID>" + first + "</UPID></Supersession>").root));
    XmlOut out;
    set.writeSupersessionXml(out.root);
    const std::string text = out.text();
    EXPECT_EQ(registry_test::xmllintProblems(text), "");
    const XmlText written(text);
    SupportsSupersession back;
    XML::XmlNode element = written.root;
    int groups = 0;
    for (bool more = XML::xmlFirstChildElement(element, "Supersession"); more;
         more = XML::xmlNextSiblingElement(element, "Supersession"), ++groups)
        EXPECT_TRUE(back.readSupersessionXml(element));
    EXPECT_EQ(groups, 2) << text;
    ASSERT_EQ(back.supersessions().size(), 3u);
    EXPECT_TRUE(std::equal(back.supersessions().begin(), back.supersessions().end(), set.supersessions().begin(),
                           [](const SupersessionEntry& a, const SupersessionEntry& b) {
                               return a.range == b.range && a.upid == b.upid && a.productRange == b.productRange;
                           }));
}

TEST(FactoryLibrary, FullAndShortForms)
{
    const auto owner = upidOf("5d0c3a1e-8b7f-4e2d-a1c3-0f9e8d7c6b5a");
    const std::string libraryUpid = "1a2b3c4d-5e6f-4a8b-9c0d-1e2f3a4b5c6d";
    struct Case {
        std::string element;
        bool read;
        const char* name;
        FactoryDirectoryMode mode;
        bool full;
    };
    const Case cases[] = {
        { "<FactoryLibrary> Lib </FactoryLibrary>", true, "Lib", FactoryDirectoryMode::subdir, false },
        { "<FactoryLibrary>  </FactoryLibrary>", false, "", FactoryDirectoryMode::subdir, false },
        { "<FactoryLibrary><Name>Lib</Name><Directory mode=\"Registry\"></Directory></FactoryLibrary>", false, "",
          FactoryDirectoryMode::subdir, false },
        { "<FactoryLibrary><Name>Lib</Name><Directory mode=\"REGISTRY\">LibDir</Directory></FactoryLibrary>", true,
          "Lib", FactoryDirectoryMode::registry, true },
        { "<FactoryLibrary><Name>Lib</Name><Directory mode=\"other\">Sub</Directory></FactoryLibrary>", true, "Lib",
          FactoryDirectoryMode::subdir, true },
        { "<FactoryLibrary><Name></Name></FactoryLibrary>", false, "", FactoryDirectoryMode::subdir, false },
        { "<FactoryLibrary minVersion=\"2\" maxVersion=\"1\">Lib</FactoryLibrary>", false, "",
          FactoryDirectoryMode::subdir, false },
        { "<Library>Lib</Library>", false, "", FactoryDirectoryMode::subdir, false },
    };
    for (const Case& c : cases) {
        SupportsFactoryLibrary libraries;
        EXPECT_EQ(libraries.readFactoryLibraryXml(XmlText(c.element).root, owner), c.read) << c.element;
        EXPECT_EQ(libraries.factoryLibraries().size(), c.read ? 1u : 0u) << c.element;
        if (!c.read)
            continue;
        const FactoryLibraryEntry& entry = libraries.factoryLibraries().begin()->second;
        EXPECT_EQ(entry.name, c.name) << c.element;
        EXPECT_EQ(entry.directoryMode, c.mode) << c.element;
        EXPECT_EQ(entry.full, c.full) << c.element;
    }

    // The last applicable "UPID" child names the library; relevance is read;
    // a later declaration of the same range replaces the earlier.
    SupportsFactoryLibrary libraries;
    const XmlText full("<FactoryLibrary minVersion=\"1.0\"><UPID>" + libraryUpid
                       + "</UPID><UPID platform=\"Mac\">6b4c8f0e-2f5a-4d3a-9a51-1c2b3d4e5f60</UPID>"
                         "<Name>Lib</Name><Directory mode=\"registry\">LibDir</Directory>"
                         "<Relevance><Application>Zantrel</Application></Relevance></FactoryLibrary>");
    ASSERT_TRUE(libraries.readFactoryLibraryXml(full.root, owner));
    const FactoryLibraryEntry entry = libraries.factoryLibraries().begin()->second;
    EXPECT_EQ(QV::GP::uuidToString(entry.upid), libraryUpid);
    EXPECT_EQ(entry.directory, "LibDir");
    ASSERT_EQ(entry.relevance.size(), 1u);
    EXPECT_EQ(entry.relevance.begin()->second.at(0).applicationId, 5);
    ASSERT_TRUE(libraries.readFactoryLibraryXml(XmlText("<FactoryLibrary minVersion=\"1.0.0.0\">Short</FactoryLibrary>").root, owner));
    ASSERT_EQ(libraries.factoryLibraries().size(), 1u);
    EXPECT_EQ(libraries.factoryLibraries().begin()->second.name, "Short");

    // Written back: the mode as "registry", the UPID left out.
    SupportsFactoryLibrary written;
    ASSERT_TRUE(written.readFactoryLibraryXml(full.root, owner));
    ASSERT_TRUE(written.readFactoryLibraryXml(XmlText("<FactoryLibrary maxVersion=\"0.9\"> Lib </FactoryLibrary>").root, owner));
    XmlOut out;
    written.writeFactoryLibrariesXml(out.root);
    const std::string text = out.text();
    EXPECT_EQ(registry_test::xmllintProblems(text), "");
    EXPECT_NE(text.find("<FactoryLibrary maxVersion=\"0.9.0.0\">Lib</FactoryLibrary>"), std::string::npos) << text;
    EXPECT_NE(text.find("<Directory mode=\"registry\">LibDir</Directory>"), std::string::npos) << text;
    EXPECT_EQ(text.find("UPID"), std::string::npos) << text;
    const XmlText back(text);
    SupportsFactoryLibrary reread;
    XML::XmlNode element = back.root;
    for (bool more = XML::xmlFirstChildElement(element, "FactoryLibrary"); more;
         more = XML::xmlNextSiblingElement(element, "FactoryLibrary"))
        EXPECT_TRUE(reread.readFactoryLibraryXml(element, owner));
    ASSERT_EQ(reread.factoryLibraries().size(), 2u);
    const FactoryLibraryEntry& registry = reread.factoryLibraries().rbegin()->second;
    EXPECT_EQ(registry.directoryMode, FactoryDirectoryMode::registry);
    EXPECT_EQ(registry.relevance, entry.relevance);

    // Lookup for a version.
    EXPECT_EQ(reread.factoryLibraryFor(VersionNumber(0, 5, 0, 0)).name, "Lib");
    EXPECT_EQ(reread.factoryLibraryFor(VersionNumber(0, 95, 0, 0)).name, "");
    EXPECT_EQ(reread.factoryLibraryFor(VersionNumber(3, 0, 0, 0)).directory, "LibDir");
}

TEST(FactoryLibrary, ALibraryWithoutUpidIsStablePerOwnerAndDistinctPerName)
{
    const std::string ownerText = "5d0c3a1e-8b7f-4e2d-a1c3-0f9e8d7c6b5a";
    const auto owner = upidOf(ownerText);
    const auto readUpid = [](const std::string& element, const qv::commons::UPID& by) {
        SupportsFactoryLibrary libraries;
        EXPECT_TRUE(libraries.readFactoryLibraryXml(XmlText(element).root, by)) << element;
        return libraries.factoryLibraries().begin()->second.upid;
    };
    const std::string shortForm = "<FactoryLibrary minVersion=\"1.0\">Lib</FactoryLibrary>";
    const std::string fullForm = "<FactoryLibrary minVersion=\"1.0\"><UPID>no uuid</UPID><Name>Lib</Name>"
                                 "</FactoryLibrary>";
    const auto first = readUpid(shortForm, owner);
    EXPECT_EQ(readUpid(shortForm, owner), first) << "the same at every read";
    EXPECT_EQ(readUpid(fullForm, owner), first) << "both forms name the same library alike";
    EXPECT_NE(readUpid("<FactoryLibrary minVersion=\"1.0\">Other</FactoryLibrary>", owner), first);
    EXPECT_NE(readUpid("<FactoryLibrary minVersion=\"1.1\">Lib</FactoryLibrary>", owner), first);
    EXPECT_NE(readUpid(shortForm, upidOf("6b4c8f0e-2f5a-4d3a-9a51-1c2b3d4e5f60")), first);

    // A name-based UUID of RFC 4122, as Python's uuid5 makes it.
    const std::vector<std::string> expected = zt::pythonMap(
        "    import uuid\n"
        "    return str(uuid.uuid5(uuid.UUID('" + ownerText + "'), b.decode())).encode()\n",
        { "1.0.0.0-0.0.0.0/Lib" });
    ASSERT_EQ(expected.size(), 1u);
    EXPECT_EQ(QV::GP::uuidToString(first), expected[0]);

    // Without an owner UPID, a random version 4 UUID at each read.
    const auto a = readUpid(shortForm, {});
    const auto b = readUpid(shortForm, {});
    EXPECT_NE(a, b);
    EXPECT_EQ(a[6] >> 4, 4);
}

} // namespace
