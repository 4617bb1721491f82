#include "services/registry/application_name_table.h"
#include "services/registry/product_database_json.h"
#include "services/registry/product_hints.h"
#include "services/registry/product_info.h"

#include "registry_test_support.h"
#include "testsupport/python_oracle.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace QV::Pelvar;
using registry_test::JsonText;
using registry_test::kUpidText;
using registry_test::LogCapture;
using registry_test::logged;
using registry_test::Reports;
using registry_test::XmlOut;
using registry_test::XmlText;
namespace XML = QV::XML;

const qv::commons::UPID kUpid = QV::GP::parseUUID(kUpidText);
const std::string kOtherUpidText = "0e7f1d2c-3b4a-4958-8677-a1b2c3d4e5f6";

std::size_t loggedCount(const LogCapture& log, const std::string& line)
{
    const auto lines = log.lines();
    return std::size_t(std::count(lines.begin(), lines.end(), line));
}

bool readXml(const std::string& document, ProductInfo& info) { return info.readFromXml(XmlText(document).root); }

bool readJson(const std::string& document, ProductInfo& info) { return info.readFromJson(*JsonText(document)); }

// A "Product" element of the children, with a hash (so that nothing warns
// about a missing one) unless attributes are given.
std::string product(const std::string& children, const std::string& attributes = " hash=\"h\"")
{
    return "<Product" + attributes + ">" + children + "</Product>";
}

std::string xmlText(const ProductInfo& info)
{
    XmlOut out("Product");
    info.writeXml(out.root);
    return out.text();
}

std::string jsonText(const ProductInfo& info)
{
    JSON::Object object;
    info.writeJson(object);
    return registry_test::jsonObjectText(object);
}

// The documents in python3's canonical form (attributes sorted, blanks
// between elements dropped).
std::vector<std::string> canonicalXml(const std::vector<std::string>& documents)
{
    return zt::pythonMap("    import xml.etree.ElementTree as ET\n"
                         "    return ET.canonicalize(b.decode(), strip_text=True).encode()\n",
                         documents);
}

// --- Reading -----------------------------------------------------------------

TEST(ProductDocumentReading, AMemberIsTheLastOccurrenceThatAppliesHere)
{
    const registry_test::RunningWindows windows10(10);
    struct Case {
        std::string children;
        bool read;
        std::string name;
        std::string company;
    };
    const Case cases[] = {
        { "<Name platform=\"PC\">PC</Name><Name platform=\"Mac\">Mac</Name>", true, "PC", "" },
        { "<Name>First</Name><Name>Second</Name>", true, "Second", "" },
        { "<Name platform=\"Mac\">Mac</Name><Name>Plain</Name>", true, "Plain", "" },
        { "<Name>Plain</Name><Name platform=\"Mac\">Mac</Name>", true, "Plain", "" },
        { "<Name minOSVersionWin=\"11\">Later</Name><Name maxOSVersion=\"9\">Earlier</Name><Name platform=\"All\">All</Name>"
          "<Name minOSVersion=\"10.0\" maxOSVersionWin=\"10\">Now</Name>",
          true, "Now", "" },
        { "<Name>N</Name><Company>One</Company><Company platform=\"All\">Two</Company>", true, "N", "Two" },
        { "<Name>N</Name><Company>One</Company><Company platform=\"mac\">Two</Company>", true, "N", "One" },
        { "<Name platform=\"Mac\">Mac</Name><Company>C</Company>", false, "", "" },
    };
    for (const Case& c : cases) {
        ProductInfo info;
        EXPECT_EQ(readXml(product(c.children), info), c.read) << c.children;
        EXPECT_EQ(info.name, c.name) << c.children;
        EXPECT_EQ(info.company, c.company) << c.children;
    }

    const std::pair<const char*, const char*> jsonCases[] = {
        { R"({"Item":"Product","Name":[{"platform":"Mac","Value":"Mac"},{"platform":"All","Value":"All"}]})", "All" },
        { R"({"Item":"Product","Name":[{"Value":7},{"platform":"PC","Value":"PC"},{"Value":"Later"}]})", "PC" },
        { R"({"Item":"Product","Name":"Plain"})", "Plain" },
    };
    for (const auto& [document, name] : jsonCases) {
        ProductInfo info;
        EXPECT_TRUE(readJson(document, info)) << document;
        EXPECT_EQ(info.name, name) << document;
    }
    ProductInfo noName;
    EXPECT_FALSE(readJson(R"({"Item":"Product","Name":[{"platform":"Mac","Value":"Mac"}]})", noName));
}

TEST(ProductDocumentReading, TypeChecksAndTheirMessages)
{
    struct Case {
        std::string children;
        bool read;
        std::int32_t type;
        std::vector<std::string> lines;
        std::vector<std::pair<std::int32_t, std::string>> reports;
    };
    const std::string upid = "<UPID>" + kUpidText + "</UPID>";
    const Case cases[] = {
        { "<Name>A</Name><Type>APP</Type>" + upid + "<AuthAppID>4401</AuthAppID><FileExtension>zqa</FileExtension>",
          true,
          kProductApp,
          { "ERROR: No binary name defined for application A" },
          { { 2, "No binary name defined for application A" } } },
        { "<Name>A</Name><Type>plugin</Type>" + upid + "<BinName>a.so</BinName><AuthAppID>0</AuthAppID>",
          false,
          kProductPlugin,
          { "ERROR: A - invalid AuthAppID specified for application" },
          { { 2, "A - invalid AuthAppID specified for application" } } },
        { "<Name>A</Name><Type>app</Type>" + upid + "<BinName>a</BinName><AuthAppID>4402</AuthAppID>",
          true,
          kProductApp,
          { "WARNING: A - no file extension specified for application" },
          { { 1, "A - no file extension specified for application" } } },
        { "<Name>C</Name>" + upid, true, kProductNone, { "WARNING: C- no <Type> tag in product info." },
          { { 1, "C- no <Type> tag in product info." } } },
        { "<Name>B</Name><Type>Bundle</Type>" + upid, true, kProductBundle,
          { "WARNING: B- no bundle members defined for bundle product" },
          { { 1, "B- no bundle members defined for bundle product" } } },
        { "<Name>M</Name>" + upid + "<Members><Member>001</Member></Members>", true, kProductBundle,
          { "Detected bundle member declaration for product of undefined type" }, {} },
        { "<Name>D</Name><Type>Driver</Type>" + upid, true, kProductDriver, {}, {} },
        { "<Name>U</Name><Type>3rdparty</Type><UPID>6b4c8f0e2f5a4d3a9a511c2b3d4e5f6</UPID><RegKey>K</RegKey>", true,
          kProductContent, { "ERROR: Invalid or no UPID found in product info" }, {} },
    };
    for (const Case& c : cases) {
        const LogCapture log;
        ProductInfo info;
        Reports reports;
        reports.attach(info);
        EXPECT_EQ(readXml(product(c.children), info), c.read) << c.children;
        EXPECT_EQ(info.type, c.type) << c.children;
        for (const std::string& line : c.lines)
            EXPECT_TRUE(logged(log, line)) << c.children << "\nmissing: " << line;
        EXPECT_EQ(reports.entries, c.reports) << c.children;
        EXPECT_FALSE(logged(log, "WARNING: No RegKey given for product D")) << "a driver needs no key";
    }
}

TEST(ProductDocumentReading, ARecordWithoutTypeReadsAsContent)
{
    ProductInfo info;
    ASSERT_TRUE(readXml(product("<Name>C</Name><Website>https://example.invalid/</Website>"
                                "<Relevance><Application>7</Application></Relevance><ZQSEnabled>false</ZQSEnabled>"
                                "<HostMode>host</HostMode>"),
                        info));
    EXPECT_EQ(info.type, kProductNone);
    EXPECT_EQ(info.website, "https://example.invalid/");
    ASSERT_EQ(info.relevance.size(), 1u);
    EXPECT_EQ(info.relevance.begin()->second.front().applicationId, 7);
    EXPECT_FALSE(info.zqsEnabled.value);
    EXPECT_EQ(info.hostMode, kHostUnknown) << "the host mode is an application's";
    EXPECT_EQ(info.poweredByApplication(), 7);
}

TEST(ProductDocumentReading, TheRegistryKeyRule)
{
    struct Case {
        std::string children;
        bool resolved;
        std::string key;
        bool warned;
    };
    const Case cases[] = {
        { "<Name>D</Name><Type>driver</Type>", false, "", false },
        { "<Name>V</Name><Type>content</Type><RegKey target=\"VST\">VST Key</RegKey>", true, "V", true },
        { "<Name>W</Name><Type>content</Type><RegKey target=\"VST\">VST Key</RegKey><RegKey>Key</RegKey>", true, "Key",
          false },
        { "<Name>N</Name><Type>utility</Type>", true, "N", true },
    };
    for (const Case& c : cases) {
        const LogCapture log;
        ProductInfo info;
        ASSERT_TRUE(readXml(product(c.children), info)) << c.children;
        EXPECT_EQ(info.regKey.isResolved(), c.resolved) << c.children;
        EXPECT_EQ(info.regKey.resolvedText(), c.key) << c.children;
        EXPECT_EQ(logged(log, "WARNING: No RegKey given for product " + info.name), c.warned) << c.children;
    }
}

TEST(ProductDocumentReading, RelevanceGivesVisibilityAndVisibilityGivesRelevance)
{
    ApplicationNameTable::add(7, "Test Engine Seven");
    {
        ProductInfo info;
        ASSERT_TRUE(readXml(product("<Name>C</Name><Type>Content</Type>"
                                    "<Relevance minVersion=\"1.0\" maxVersion=\"2.0\"><Application>5</Application>"
                                    "<Application nativeContent=\"true\">7</Application></Relevance>"
                                    "<Relevance minVersion=\"3.0\"><Application>10</Application></Relevance>"
                                    "<Visibility>4</Visibility><PoweredBy>Zantrel</PoweredBy>"),
                            info));
        ASSERT_EQ(info.visibility.entries().size(), 1u) << "the element is not read beside relevance";
        const auto& entry = info.visibility.entries().front();
        EXPECT_EQ(entry.value, 3u);
        EXPECT_EQ(entry.condition.target, kTargetStandalone);
        EXPECT_EQ(versionText(entry.condition.minVersion), "1.0.0.0");
        EXPECT_EQ(versionText(entry.condition.maxVersion), "2.0.0.0");
        EXPECT_EQ(info.poweredByApplication(), 7);
    }
    {
        // Without a native application the first one powers the content.
        ProductInfo info;
        ASSERT_TRUE(readJson(R"({"Item":"Product","Name":"C","Type":"content","Relevance":[{"Application":[)"
                             R"({"value":10},{"value":"zantrel"}]}]})",
                             info));
        ASSERT_EQ(info.visibility.entries().size(), 1u);
        EXPECT_EQ(info.visibility.entries().front().value, 6u);
        EXPECT_EQ(info.poweredByApplication(), 10);
    }

    const std::pair<std::string, bool> olderForms[] = {
        { product("<Name>C</Name><Type>content</Type><PoweredBy>Test Engine Seven</PoweredBy>"
                  "<Visibility minVersion=\"1.0\" maxVersion=\"2.0\">3</Visibility><Visibility>0</Visibility>"),
          true },
        { product("<Name>C</Name><Type>content</Type><PoweredBy><Engine>Test Engine Seven</Engine>"
                  "<Version>1.2</Version></PoweredBy><Visibility minVersion=\"1.0\" maxVersion=\"2.0\">3</Visibility>"),
          true },
        { R"({"Item":"Product","Name":"C","Type":"content","PoweredBy":"Test Engine Seven",)"
          R"("Visibility":{"minVersion":"1.0","maxVersion":"2.0","Value":3}})",
          false },
    };
    for (const auto& [document, xml] : olderForms) {
        ProductInfo info;
        ASSERT_TRUE(xml ? readXml(document, info) : readJson(document, info)) << document;
        EXPECT_EQ(info.poweredByApplication(), 7) << document;
        ASSERT_EQ(info.relevance.size(), 1u) << document;
        // JSON takes no version bounds from a condition: the range is open.
        const VersionRange range = info.relevance.begin()->first;
        EXPECT_EQ(versionText(range.minVersion), xml ? "1.0.0.0" : "0.0.0.0") << document;
        EXPECT_EQ(versionText(range.maxVersion), xml ? "2.0.0.0" : "0.0.0.0") << document;
        EXPECT_EQ(info.relevance.begin()->second,
                  (ApplicationList { ApplicationRef { 7, VersionRange(), true },
                                     ApplicationRef { ApplicationNameTable::kMainApplication, VersionRange(), false } }))
            << document;
    }
    ProductInfo engine;
    ASSERT_TRUE(readXml(olderForms[1].first, engine));
    EXPECT_EQ(versionText(engine.poweredByVersion), "1.2.0.0");
}

TEST(ProductDocumentReading, BundleMembersAndTheBundleValue)
{
    const std::pair<std::string, std::int32_t> cases[] = {
        { "<Name>B</Name><Value>1</Value><Members><Member>001</Member><Member>00a</Member></Members>"
          "<BundleValue>9</BundleValue>",
          9 },
        { "<Name>B</Name><Type>Content</Type><Value>1</Value><BundleValue>9</BundleValue>", 1 },
    };
    for (const auto& [children, value] : cases) {
        ProductInfo info;
        ASSERT_TRUE(readXml(product(children), info)) << children;
        EXPECT_EQ(info.value, value) << children;
    }
    ProductInfo bundle;
    ASSERT_TRUE(readJson(R"({"Item":"Product","Name":"B","Members":["001","00a"]})", bundle));
    EXPECT_TRUE(bundle.isBundle());
    EXPECT_EQ(bundle.bundleMembers.size(), 2u);
}

TEST(ProductDocumentReading, FlavoursTheirValuesAndTheirNumbers)
{
    struct Case {
        std::string document;
        bool xml;
        std::vector<std::int32_t> values;
    };
    const Case cases[] = {
        { product("<Name>P</Name><Flavour><FlavourValue>3</FlavourValue><Upgrade>Yes</Upgrade><Name>F</Name></Flavour>"
                  "<Flavour><FlavourValue>3</FlavourValue><Upgrade>Yes</Upgrade><Name>G</Name><Value>2</Value></Flavour>"
                  "<Flavour><Name>H</Name></Flavour><Flavour><Value>2</Value></Flavour>"),
          true, { -1, 2, -1 } },
        { R"({"Item":"Product","Name":"P","Flavours":[{"FlavourValue":3,"Upgrade":"No","Name":"F"},)"
          R"({"FlavourValue":3,"Upgrade":"yes","Name":"G","Value":5},{"Value":2},7,{"Name":"I","FlavourValue":4}]})",
          false, { 0, 5, 4 } },
    };
    for (const Case& c : cases) {
        ProductInfo info;
        ASSERT_TRUE(c.xml ? readXml(c.document, info) : readJson(c.document, info)) << c.document;
        std::vector<std::int32_t> values;
        for (const ProductFlavour& flavour : info.flavours) {
            values.push_back(flavour.value);
            EXPECT_EQ(flavour.parent, &info);
        }
        EXPECT_EQ(values, c.values) << c.document << "\na flavour without a name is dropped";
    }

    // A flavour's numbers become the product's too.
    const LogCapture log;
    ProductInfo info;
    Reports reports;
    reports.attach(info);
    ASSERT_TRUE(readXml(product("<Name>P</Name><Type>content</Type><SNPID>001</SNPID>"
                                "<Flavour><Name>F</Name><SNPID>00100a</SNPID></Flavour>"),
                        info));
    EXPECT_EQ(info.productNumbers, (ProductNumbers { SNPID(1), SNPID(10) }));
    EXPECT_TRUE(logged(log, "ERROR: P - Sanity check failed: Flavour PID not in parent PID list: 10"));
    EXPECT_EQ(reports.entries,
              (std::vector<std::pair<std::int32_t, std::string>> {
                  { 2, "P - Sanity check failed: Flavour PID not in parent PID list: 10" } }));
}

TEST(ProductDocumentReading, UpidTexts)
{
    const std::pair<std::string, bool> cases[] = {
        { kUpidText, true },
        { "{" + kUpidText + "}", true },
        { "6B4C8F0E2F5A4D3A9A511C2B3D4E5F60", true },
        { "6b4c8f0e-2f5a-4d3a-9a51-1c2b3d4e5f6", false }, // 31 digits
        { "6b4c8f0e-2f5a-4d3a-9a51-1c2b3d4e5f600", false },
        { "00000000-0000-0000-0000-000000000000", false },
        { "", false },
    };
    for (const auto& [text, valid] : cases) {
        for (const bool xml : { true, false }) {
            const LogCapture log;
            ProductInfo info;
            ASSERT_TRUE(xml ? readXml(product("<Name>N</Name><UPID>" + text + "</UPID>"), info)
                            : readJson(R"({"Item":"Product","Name":"N","UPID":")" + text + "\"}", info))
                << text;
            EXPECT_EQ(info.upid, valid ? kUpid : qv::commons::UPID {}) << text;
            EXPECT_EQ(info.upidGenerated, !valid) << text;
            EXPECT_EQ(logged(log, "ERROR: Invalid or no UPID found in product info"), !valid) << text;
        }
    }
}

TEST(ProductDocumentReading, EntryPointsCheckTheirElementAndObject)
{
    struct Case {
        std::string document;
        bool xml;
        bool read;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        { R"({"Name":"N","Type":"content","Version":3})", false, false, { "ERROR: Not a valid Product object!" } },
        { R"({"Item":"Flavour","Name":"N"})", false, false, { "ERROR: Not a valid Product object!" } },
        { R"({"Item":"Product","Name":"N"})", false, true, { "WARNING: No timestamp in json declaration!" } },
        { R"({"Item":"Product","Name":"N","Timestamp":"not-a-date-time"})", false, true,
          { "WARNING: Invalid timestamp in json declaration!" } },
        { R"({"Item":"Product","Name":"N","Timestamp":4})", false, true,
          { "WARNING: Invalid timestamp in json declaration!" } },
        { R"({"Item":"Product","Name":"N","Timestamp":"2016-02-30 10:20:30"})", false, true,
          { "WARNING: Invalid timestamp in json declaration!" } },
        { "<Flavour><Name>N</Name></Flavour>", true, false, { "ERROR: Not a valid Product node!" } },
        { "<Product><Name>N</Name></Product>", true, true, { "WARNING: No checksum found in product info" } },
    };
    for (const Case& c : cases) {
        const LogCapture log;
        ProductInfo info;
        EXPECT_EQ(c.xml ? readXml(c.document, info) : readJson(c.document, info), c.read) << c.document;
        for (const std::string& line : c.lines)
            EXPECT_TRUE(logged(log, line)) << c.document << "\nmissing: " << line;
        EXPECT_TRUE(logged(log, "ProductInfo::<<")) << c.document;
        EXPECT_TRUE(info.timestamp.is_not_a_date_time()) << c.document;
    }

    const std::pair<const char*, const char*> stamps[] = {
        { "2016-Mar-04 10:20:30", "2016-Mar-04 10:20:30" },
        { "2016-03-04 10:20:30", "2016-Mar-04 10:20:30" },
        { "2016-Mar-04 10:20:30.250000", "2016-Mar-04 10:20:30.250000" },
    };
    for (const auto& [text, read] : stamps) {
        ProductInfo info;
        ASSERT_TRUE(readJson(std::string(R"({"Item":"Product","Name":"N","Version":3,"hash":"h","PS":"p",)")
                                 + "\"Timestamp\":\"" + text + "\"}",
                             info));
        EXPECT_EQ(timestampText(info.timestamp), read);
        EXPECT_EQ(info.documentVersion, 3u);
        EXPECT_EQ(info.ps, "p");
    }
    for (const char* text : { "2016-Mar-4 10:20:30", "16-03-04 10:20:30", "2016-03-04T10:20:30", "2016-03-04 10:20",
                              "2016-03-04  10:20:30", "2016-03-04 99999999999:20:30", "2016-Mar-04 10:20:30.1234567" }) {
        boost::posix_time::ptime time;
        EXPECT_FALSE(readTimestampText(text, time)) << text;
    }

    // The hash attribute carries "PS" with it.
    ProductInfo withoutHash;
    ASSERT_TRUE(readXml(product("<Name>N</Name><PS>p</PS>", " version=\"4\""), withoutHash));
    EXPECT_EQ(withoutHash.ps, "");
    EXPECT_EQ(withoutHash.documentVersion, 4u);
}

TEST(ProductDocumentReading, TheRecordIsResetFirstAndAFailedReadKeepsWhatItRead)
{
    ProductInfo info;
    ASSERT_TRUE(readXml(product("<Name>Old</Name><Type>content</Type><Company>Maker</Company>"
                                "<Relevance><Application>7</Application></Relevance>"
                                "<Supersession><UPID>" + kOtherUpidText + "</UPID></Supersession>"),
                        info));
    ASSERT_EQ(info.supersessions().size(), 1u);
    EXPECT_FALSE(readXml("<NotAProduct/>", info));
    EXPECT_EQ(info.name, "");
    EXPECT_TRUE(info.relevance.empty() && info.supersessions().empty() && info.company.empty());

    EXPECT_FALSE(readXml(product("<Name>App</Name><Type>app</Type><Company>Maker</Company><BinName>a</BinName>"
                                 "<AuthAppID>-4</AuthAppID><FileExtension>zqa</FileExtension>"),
                         info));
    EXPECT_EQ(info.name, "App");
    EXPECT_EQ(info.company, "Maker");
    EXPECT_EQ(info.fileExtension, "") << "read after the application id";
}

TEST(ProductDocumentReading, TheApplicationRule)
{
    // A given id enters the table under the family's name, the internal name
    // without a family; without one the id comes from the table.
    ProductInfo first;
    ASSERT_TRUE(readXml(product("<Name>A</Name><Type>app</Type><BinName>a</BinName><AuthAppID>4301</AuthAppID>"
                                "<ProductFamily><Name>Rule Family</Name><Version>1</Version></ProductFamily>"
                                "<FileExtension>zqa</FileExtension>"),
                        first));
    EXPECT_EQ(first.applicationId, 4301);
    EXPECT_EQ(ApplicationNameTable::idForName("Rule Family"), 4301);
    ProductInfo second;
    ASSERT_TRUE(readXml(product("<Name>B</Name><Type>plugin</Type><BinName>b</BinName><InternalName>Rule Family"
                                "</InternalName><FileExtension>zqb</FileExtension>"),
                        second));
    EXPECT_EQ(second.applicationId, 4301);
    EXPECT_EQ(second.fileExtension, "zqb");

    const LogCapture log;
    ProductInfo unknown;
    ASSERT_TRUE(readXml(product("<Name>No Such Rule App</Name><Type>app</Type><BinName>c</BinName>"
                                "<FileExtension>zqc</FileExtension>"),
                        unknown));
    EXPECT_EQ(unknown.applicationId, 0);
    EXPECT_EQ(unknown.fileExtension, "") << "read only for a known application";
    EXPECT_FALSE(logged(log, "WARNING: No Such Rule App - no file extension specified for application"));
}

TEST(ProductDocumentReading, PluginIdsAndProductSpecificValues)
{
    const LogCapture log;
    ProductInfo info;
    ASSERT_TRUE(readXml(product("<Name>P</Name><Type>plugin</Type><BinName>p</BinName>"
                                "<PluginID>x</PluginID><PluginID>0x10</PluginID><PluginID fx=\"TRUE\">12</PluginID>"
                                "<PluginID>99</PluginID>"
                                "<ProductSpecific><colour>red</colour><count type=\"Number\">7</count>"
                                "<bad type=\"Number\">x</bad><odd type=\"Date\">1</odd><empty type=\"String\"/>"
                                "<plain/><typed type=\"String\">t</typed></ProductSpecific>"),
                        info));
    EXPECT_EQ(info.pluginIds, (PluginIds { { 0, 16 }, { 1, 12 } })) << "the first of a kind stays";
    EXPECT_EQ(info.productSpecific,
              (ProductSpecific { { "colour", std::string("red") }, { "count", 7 }, { "plain", std::string() },
                                 { "typed", std::string("t") } }));
    EXPECT_EQ(loggedCount(log, "WARNING: Could not read product specific tag!"), 2u);
    EXPECT_EQ(loggedCount(log, "WARNING: Invalid type attribute in product specific tag!"), 1u);

    ProductInfo json;
    ASSERT_TRUE(readJson(R"({"Item":"Product","Name":"P","Type":"Plugin","PluginIDs":[{"id":11},{"fx":true,"id":12},)"
                         R"({"fx":true,"id":13},{"id":-1},{"fx":true}],"ProductSpecific":{"colour":"red","count":7,)"
                         R"("big":1e12,"list":[1]}})",
                         json));
    EXPECT_EQ(json.pluginIds, (PluginIds { { 0, 11 }, { 1, 12 } }));
    EXPECT_EQ(json.productSpecific, (ProductSpecific { { "colour", std::string("red") }, { "count", 7 } }));
}

// --- Writing -----------------------------------------------------------------

// A record with every member the XML writer writes.
ProductInfo fullRecord()
{
    ProductInfo info;
    info.documentVersion = 3;
    info.hash = "0123";
    info.ps = "carried";
    info.upid = kUpid;
    info.name = "Lib";
    info.internalName = "Lib Internal";
    info.type = kProductContent;
    info.productFamily = { "Family", 2 };
    info.applicationId = 4711;
    info.pluginIds = { { 0, 11 }, { 1, 12 } };
    info.zqsEnabled.value = false;
    info.relevance[VersionRange()] = { ApplicationRef { 5, VersionRange(), true },
                                       ApplicationRef { 10, VersionRange(), false } };
    info.visibility.append(PropertyCondition(), 3);
    info.company = "Maker";
    info.vendor = "Vendor";
    info.website = "https://example.invalid/";
    info.value = 7;
    info.shopLink = "https://shop.example.invalid/?a=1&b=<2>";
    info.productNumbers = { SNPID(1), SNPID(0x2AB) };
    info.binNames.append(PropertyCondition(), "Lib.bin");
    info.logo = ProductPicture { PictureKind::text, "logo.png", {}, {} };
    EXPECT_TRUE(info.readFactoryLibraryXml(XmlText("<FactoryLibrary>Short Lib</FactoryLibrary>").root, kUpid));
    info.addSupersession({ VersionRange(), QV::GP::parseUUID(kOtherUpidText), VersionRange() });
    info.hostMode = kHostBoth;
    info.regKey.append(PropertyCondition(), "Key");
    info.regKey.setResolved("Key");
    info.fileExtension = "zqi";
    info.icon = ProductPicture { PictureKind::data, {}, { 1, 2, 3 }, {} };
    info.header = ProductPicture { PictureKind::family, {}, {}, { "Family", 2 } };
    info.productSpecific = { { "colour", std::string("red") }, { "count", 7 } };
    info.bundleMembers["001"] = { "001", SNPID(1) };
    ProductFlavour flavour(&info);
    flavour.name = "Flavour A";
    flavour.value = 2;
    info.flavours.push_back(flavour);
    return info;
}

TEST(ProductDocumentWriting, PythonFindsTheChildrenOfAFullRecordInDocumentOrder)
{
    const std::string text = xmlText(fullRecord());
    EXPECT_EQ(registry_test::xmllintProblems(text), "");
    const std::vector<std::string> layout
        = zt::pythonMap("    import xml.etree.ElementTree as ET\n"
                        "    r = ET.fromstring(b)\n"
                        "    return (' '.join(sorted(r.attrib)) + ': ' + ' '.join(c.tag for c in r)).encode()\n",
                        { text });
    ASSERT_EQ(layout.size(), 1u);
    EXPECT_EQ(layout[0], "hash version: PS UPID Name InternalName Type ProductFamily AuthAppID PluginID PluginID "
                         "ZQSEnabled Relevance PoweredBy Visibility Company Vendor Website Value ShopLink SNPID BinName "
                         "Logo FactoryLibrary Supersession HostMode RegKey FileExtension Icon Header ProductSpecific "
                         "Flavour")
        << "no bundle members in XML";
    const XmlText written(text);
    EXPECT_EQ(XML::xmlElementText(written.child("PoweredBy")), "Zantrel");
    EXPECT_EQ(XML::xmlElementText(written.child("SNPID")), "0012ab");
    EXPECT_EQ(XML::xmlElementText(written.child("AuthAppID")), "4711");
    EXPECT_EQ(XML::xmlAttributeValue(written.root, "version"), "3");
    XML::XmlNode effect = written.child("PluginID");
    ASSERT_TRUE(XML::xmlNextSiblingElement(effect, "PluginID"));
    EXPECT_EQ(XML::xmlAttributeValue(effect, "fx"), "true");
    EXPECT_EQ(XML::xmlElementText(effect), "12");
}

TEST(ProductDocumentWriting, DefaultsAndGeneratedValuesAreNotWritten)
{
    ProductInfo info;
    info.name = "Lib";
    info.internalName = "Lib";
    info.upid = QV::GP::generateUUID();
    info.upidGenerated = true;
    info.type = kProductContent;
    info.relevance[VersionRange()] = {}; // an empty first list powers nothing
    ProductFlavour flavour(&info);
    flavour.name = "F";
    info.flavours.push_back(flavour);
    const std::string text = xmlText(info);
    EXPECT_EQ(registry_test::xmllintProblems(text), "");
    for (const char* element : { "<InternalName", "<UPID", "<Value", "<PoweredBy", "<Members", "Timestamp" })
        EXPECT_EQ(text.find(element), std::string::npos) << element << "\n" << text;

    ProductInfo back;
    ASSERT_TRUE(readXml(text, back));
    EXPECT_EQ(back.internalName, "Lib");
    ASSERT_EQ(back.flavours.size(), 1u);
    EXPECT_EQ(back.flavours[0].value, -1);
    EXPECT_TRUE(back.upidGenerated);
    EXPECT_TRUE(qv::commons::isNil(back.upid));

    // An unset stamp goes to JSON as "not-a-date-time", which reads as none.
    JSON::Object object;
    info.writeJson(object);
    EXPECT_EQ(*object.getString("Timestamp"), "not-a-date-time");
    const LogCapture log;
    ASSERT_TRUE(back.readFromJson(object));
    EXPECT_TRUE(logged(log, "WARNING: Invalid timestamp in json declaration!"));
    EXPECT_TRUE(back.timestamp.is_not_a_date_time());
}

TEST(ProductDocumentWriting, ProductSpecificValuesAndKeysThatNameNoElement)
{
    ProductInfo info;
    info.name = "Lib";
    info.productSpecific = { { "colour", std::string("red") }, { "count", 7 }, { "", std::string("empty") },
                             { "a b", std::string("blank") }, { "<", 1 }, { "\xff", 2 } };
    const LogCapture log;
    const std::string text = xmlText(info);
    EXPECT_EQ(registry_test::xmllintProblems(text), "");
    const XmlText written(text);
    const XML::XmlNode values = written.child("ProductSpecific");
    XML::XmlNode colour = values;
    ASSERT_TRUE(XML::xmlFirstChildElement(colour, "colour"));
    EXPECT_EQ(XML::xmlElementText(colour), "red");
    EXPECT_EQ(XML::xmlAttributeValue(colour, "type"), "");
    XML::XmlNode count = values;
    ASSERT_TRUE(XML::xmlFirstChildElement(count, "count"));
    EXPECT_EQ(XML::xmlAttributeValue(count, "type"), "Number");
    EXPECT_EQ(XML::xmlElementText(count), "7");
    XML::XmlNode any = values;
    std::size_t children = 0;
    for (bool more = XML::xmlFirstChildElement(any); more; more = XML::xmlNextSiblingElement(any))
        ++children;
    EXPECT_EQ(children, 2u);
    for (const char* key : { "", "a b", "<" })
        EXPECT_TRUE(logged(log, std::string("ERROR: Product specific value not written to XML, its key is no element "
                                            "name: \"")
                                    + key + "\""))
            << key;

    JSON::Object object;
    info.writeJson(object);
    EXPECT_EQ(registry_test::jsonText(*object.find("ProductSpecific")),
              "{\"\":\"empty\",\"<\":1,\"a b\":\"blank\",\"colour\":\"red\",\"count\":7,\"\xff\":2}")
        << "JSON keeps every key";
}

TEST(ProductDocumentWriting, BundleMembersSurviveJsonOnly)
{
    ProductInfo bundle;
    ASSERT_TRUE(readXml(product("<Name>B</Name><Type>Bundle</Type><Members><Member>001</Member>"
                                "<Member>00a</Member></Members>"),
                        bundle));
    ProductInfo fromJson;
    ASSERT_TRUE(readJson(jsonText(bundle), fromJson));
    std::vector<std::string> codes;
    for (const auto& [code, member] : fromJson.bundleMembers)
        codes.push_back(code);
    EXPECT_EQ(codes, (std::vector<std::string> { "001", "00a" }));
    const std::string xml = xmlText(bundle);
    EXPECT_EQ(xml.find("Member"), std::string::npos) << xml;
}

// --- Round trips -------------------------------------------------------------

// A content record and an application in the writer's form. "@" marks what
// the form loses: read, never written.
const std::string kContentXml
    = "<Product version=\"3\" hash=\"abc\"><PS>carried</PS><UPID>" + kUpidText
    + "</UPID><Name>Lib</Name>@<ScanMode>user</ScanMode>@<InternalName>Lib Internal</InternalName>"
      "<Type>Content</Type><ProductFamily><Name>Family</Name><Version>2</Version></ProductFamily>"
      "<ZQSEnabled minVersion=\"1.0.0.0\">false</ZQSEnabled>"
      "<Relevance maxVersion=\"2.0.0.0\"><Application nativeContent=\"true\">zantrel</Application>"
      "<Application>zantrelplayer</Application></Relevance><PoweredBy>Zantrel</PoweredBy>"
      "<Visibility target=\"Standalone\" maxVersion=\"2.0.0.0\">7</Visibility>"
      "<Company>Maker</Company><Vendor>Vendor</Vendor><Website>https://example.invalid/</Website><Value>7</Value>"
      "<ShopLink>https://shop.example.invalid/</ShopLink><SNPID>0012ab</SNPID><BinName>Lib.bin</BinName>"
      "<Logo>logo.png</Logo><Supersession minVersion=\"2.0.0.0\"><UPID maxVersion=\"1.5.0.0\">"
    + kOtherUpidText
    + "</UPID></Supersession><RegKey>Lib Key</RegKey><Icon><Data>AQID</Data></Icon>"
      "<Header><ProductFamily><Name>Family</Name><Version>2</Version></ProductFamily></Header>"
      "<ProductSpecific><colour>red</colour><count type=\"Number\">7</count></ProductSpecific>"
      "<Flavour><Name>Flavour A</Name>@<FlavourValue>4</FlavourValue>@<Value>2</Value><SNPID>2ab</SNPID></Flavour>"
      "</Product>";

const std::string kApplicationXml
    = "<Product version=\"2\" hash=\"def\"><UPID>" + kOtherUpidText
    + "</UPID><Name>Test App</Name><Type>App</Type>"
      "<ProductFamily><Name>Test App Family</Name><Version>1</Version></ProductFamily><AuthAppID>4711</AuthAppID>"
      "<PluginID>11</PluginID><PluginID fx=\"true\">12</PluginID><ZQSEnabled>true</ZQSEnabled><Value>-3</Value>"
      "<SNPID>0a1</SNPID><BinName target=\"VST\">App VST</BinName><BinName>App</BinName>"
      "<FactoryLibrary maxVersion=\"2.0.0.0\"><Name>Factory</Name><Directory mode=\"registry\">Lib Dir</Directory>"
      "<Relevance><Application>zantrel</Application></Relevance></FactoryLibrary>"
      "<FactoryLibrary minVersion=\"3.0.0.0\">Short Lib</FactoryLibrary>@<Members><Member>001</Member></Members>@"
      "<HostMode>Both</HostMode><RegKey platform=\"Win\">App Key</RegKey><FileExtension>zqi</FileExtension>"
      "</Product>";

// The document as read (markers dropped) and as written back (the lost
// parts dropped).
std::pair<std::string, std::string> readAndWritten(const std::string& marked)
{
    std::string read;
    std::string written;
    bool lost = false;
    for (const char c : marked) {
        if (c == '@') {
            lost = !lost;
            continue;
        }
        read += c;
        if (!lost)
            written += c;
    }
    return { read, written };
}

TEST(ProductDocumentRoundTrip, XmlReadAndWrittenBackIsTheSameDocument)
{
    std::vector<std::string> documents;
    for (const std::string& marked : { kContentXml, kApplicationXml }) {
        const auto [input, expected] = readAndWritten(marked);
        ProductInfo info;
        ASSERT_TRUE(readXml(input, info)) << input;
        const std::string written = xmlText(info);
        EXPECT_EQ(registry_test::xmllintProblems(written), "");
        documents.push_back(expected);
        documents.push_back(written);

        // The record read back writes the same again.
        ProductInfo again;
        ASSERT_TRUE(readXml(written, again));
        EXPECT_EQ(xmlText(again), written);
        EXPECT_EQ(again.checksum(), info.checksum());
    }
    const std::vector<std::string> canonical = canonicalXml(documents);
    ASSERT_EQ(canonical.size(), documents.size());
    for (std::size_t i = 0; i < canonical.size(); i += 2)
        EXPECT_EQ(canonical[i + 1], canonical[i]);
}

const std::string kContentJson
    = R"({"Timestamp":"2016-Mar-04 10:20:30","Item":"Product","Version":3,"hash":"abc","PS":"carried","UPID":")"
    + kUpidText
    + R"(","Name":"Lib",@"ScanMode":"user",@"InternalName":"Lib Internal","Type":"Content",)"
      R"("ProductFamily":{"Name":"Family","Version":2},"ZQSEnabled":{"minVersion":"1.0.0.0","value":false},)"
      R"("Relevance":[{"maxVersion":"2.0.0.0","Application":[{"nativeContent":true,"value":"zantrel"},)"
      R"({"nativeContent":false,"value":"zantrelplayer"}]}],"Visibility":{"target":"Standalone",)"
      R"("maxVersion":"2.0.0.0","Value":7},"Company":"Maker","Vendor":"Vendor","Website":"https://example.invalid/",)"
      R"("Value":7,"ShopLink":"https://shop.example.invalid/","SNPID":"0012ab","BinName":"Lib.bin","Logo":"logo.png",)"
      R"("Members":["001","00a"],@"PoweredBy":"Zantrel","Supersession":[{"UPID":[{"UPID":")"
    + kOtherUpidText
    + R"("}]}],@"RegKey":"Lib Key","Icon":{"Data":"AQID"},)"
      R"("Header":{"ProductFamily":{"Name":"Family","Version":2}},"ProductSpecific":{"colour":"red","count":7},)"
      R"("Flavours":[{"Name":"Flavour A",@"Upgrade":"No",@"Value":2,"SNPID":"2ab"}]})";

// The JSON form has no application id: the table gives it by family name.
const std::string kApplicationJson
    = R"({"Timestamp":"2020-Dec-31 23:59:59","Item":"Product","Version":2,"UPID":")" + kOtherUpidText
    + R"(","Name":"Test App","Type":"App","ProductFamily":{"Name":"Json App Family","Version":1},)"
      R"("ZQSEnabled":{"value":true},"Value":-3,"SNPID":"0a1",)"
      R"("BinName":[{"platform":"Win","Value":"App Win"},{"Value":"App"}],@"AuthAppID":4712,@"HostMode":"Both",)"
      R"("RegKey":{"platform":"Win","Value":"App Key"},"FileExtension":"zqi",)"
      R"("PluginIDs":[{"id":11},{"fx":true,"id":12}]})";

TEST(ProductDocumentRoundTrip, JsonReadAndWrittenBackIsTheSameObject)
{
    for (const std::string& marked : { kContentJson, kApplicationJson }) {
        const auto [input, expected] = readAndWritten(marked);
        ProductInfo info;
        ASSERT_TRUE(readJson(input, info)) << input;
        EXPECT_EQ(jsonText(info), registry_test::jsonObjectText(*JsonText(expected)));
        ProductInfo again;
        ASSERT_TRUE(readJson(jsonText(info), again));
        EXPECT_EQ(jsonText(again), jsonText(info));
        EXPECT_EQ(again.checksum(), info.checksum());
        EXPECT_EQ(again.applicationId, info.applicationId);
    }
}

// --- Product-hint documents ----------------------------------------------------

TEST(ProductHints, HeaderCheck)
{
    const SupportsLogging logger(0);
    struct Case {
        const char* document;
        bool valid;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        { "<ProductHints version=\"2\" spec=\"1.0.16\"><Product/></ProductHints>", true,
          { "Product hint file version: 2", "Product hint spec version: 1.0.16" } },
        { "<ProductHints><Other/><Product/></ProductHints>", true,
          { "Product hint file version: not set", "Product hint spec version: not set" } },
        { "<ProductHints><Other/><Products/></ProductHints>", false, { "ERROR: invalid product hints file!" } },
        { "<ProductHints/>", false, { "ERROR: invalid product hints file!" } },
        { "<Hints><Product/></Hints>", false, { "ERROR: invalid product hints file!" } },
    };
    for (const Case& c : cases) {
        const LogCapture log(8);
        const XmlText xml(c.document);
        EXPECT_EQ(checkHintHeader(xml.document, logger), c.valid) << c.document;
        for (const std::string& line : c.lines)
            EXPECT_TRUE(logged(log, line)) << c.document << "\nmissing: " << line;
    }
    const LogCapture log;
    const XML::XmlDocument unparsed;
    EXPECT_FALSE(checkHintHeader(unparsed, logger));
    EXPECT_TRUE(logged(log, "ERROR: not a valid xml file!"));
}

TEST(ProductHints, EngineRangesIncludeTheirBounds)
{
    const SupportsLogging logger(0);
    const std::string engine = versionText(serviceEngineVersion());
    EXPECT_EQ(engine, "0.11.16.0");
    struct Case {
        std::string attributes;
        bool applies;
        const char* line;
    };
    const Case cases[] = {
        { "", true, nullptr },
        { " minTorvVersion=\"0.11.16.0\"", true, nullptr },
        { " maxTorvVersion=\"0.11.16.0\"", true, nullptr },
        { " minTorvVersion=\"0.11.16\" maxTorvVersion=\"0.11.16\"", true, nullptr },
        { " minTorvVersion=\"0.11.16.1\"", false, "Engine version smaller than minimum required for hint!" },
        { " maxTorvVersion=\"0.11.15.99\"", false, "Engine version greater than maximum allowed for hint!" },
        { " minTorvVersion=\"0.2\" maxTorvVersion=\"0.12\"", true, nullptr },
    };
    for (const Case& c : cases) {
        const LogCapture log;
        const XmlText xml("<Product" + c.attributes + "/>");
        EXPECT_EQ(checkEngineRange(xml.root, logger), c.applies) << c.attributes;
        if (c.line) {
            EXPECT_TRUE(logged(log, c.line)) << c.attributes;
        }
    }
}

TEST(ProductHints, ProductsBoundedToOlderAndNewerEnginesGiveOneRecord)
{
    const SupportsLogging logger(0);
    const XmlText xml("<ProductHints>"
                      "<Product maxTorvVersion=\"0.11.0.0\"><Name>Old</Name><UPID>" + kUpidText + "</UPID></Product>"
                      "<Other><Product><Name>Nested</Name></Product></Other>"
                      "<Product minTorvVersion=\"0.11.1.0\"><Name>New</Name><UPID>" + kUpidText + "</UPID></Product>"
                      "</ProductHints>");
    const std::pair<VersionNumber, std::string> engines[] = {
        { serviceEngineVersion(), "New" },
        { VersionNumber(0, 10, 0, 0), "Old" },
    };
    for (const auto& [engine, expected] : engines) {
        std::vector<std::string> names;
        ASSERT_TRUE(forEachHintProduct(
            xml.document, logger,
            [&names](const XML::XmlNode& element) {
                ProductInfo info;
                if (info.readFromXml(element))
                    names.push_back(info.name);
            },
            engine));
        EXPECT_EQ(names, std::vector<std::string> { expected });
    }
}

TEST(ProductHints, ABuiltDocumentReadsBackEqual)
{
    std::vector<ProductInfo> records(2);
    ASSERT_TRUE(readXml(readAndWritten(kContentXml).second, records[0]));
    ASSERT_TRUE(readXml(readAndWritten(kApplicationXml).second, records[1]));

    XML::XmlDocument document;
    buildProductHintDocument(document, { &records[0], &records[1] });
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(XML::serialiseXmlDocumentToBuffer(document, bytes));
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(registry_test::xmllintProblems(text), "");
    const XmlText written(text);
    EXPECT_EQ(XML::xmlNodeName(written.root), "ProductHints");
    EXPECT_EQ(XML::xmlAttributeValue(written.root, "spec"), "1.0.16");
    std::string version;
    EXPECT_FALSE(XML::xmlGetAttribute(written.root, "version", version));

    const SupportsLogging logger(0);
    std::vector<ProductInfo> back;
    ASSERT_TRUE(forEachHintProduct(written.document, logger, [&back](const XML::XmlNode& element) {
        std::string bound;
        EXPECT_FALSE(XML::xmlGetAttribute(element, "minTorvVersion", bound)) << "no engine bounds are written";
        back.emplace_back();
        EXPECT_TRUE(back.back().readFromXml(element));
    }));
    ASSERT_EQ(back.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(xmlText(back[i]), xmlText(records[i]));
        EXPECT_EQ(jsonText(back[i]), jsonText(records[i]));
        EXPECT_EQ(back[i].checksum(), records[i].checksum());
    }
}

// --- JSON product databases ---------------------------------------------------

// The names of the records a database document gives, read as the
// product-info database reads them.
std::vector<std::string> readDatabase(const std::string& text, JsonProductDatabase& database, std::size_t& accepted)
{
    const SupportsLogging logger(0);
    std::vector<std::string> names;
    accepted = readJsonProductDatabase(*JsonText(text), logger, database, [&names](const JSON::Object& object) {
        ProductInfo info;
        if (!info.readFromJson(object))
            return false;
        names.push_back(info.name);
        return true;
    });
    return names;
}

TEST(ProductDatabaseJson, RecordsAndKnownFilesAndWhatIsSkipped)
{
    ProductInfo first;
    ASSERT_TRUE(readXml(readAndWritten(kContentXml).second, first));
    const std::string document = "{\"Timestamp\":\"2020-Dec-31 23:59:59\",\"ProductInfos\":[" + jsonText(first)
        + R"(,7,{"Name":"No Item"},{"Item":"Product","Name":"Second"}],"FileInfos":[)"
          R"({"FileName":"C:/Lib/Lib.xml","Timestamp":"2016-Mar-04 10:20:30","MD5":"0123456789abcdef0123456789abcdef"},)"
          R"({"FileName":"/srv/lib/Second.xml","Timestamp":"2016-03-05 01:02:03","MD5":"fedcba98765432100123456789abcdef"},)"
          R"({"FileName":"C:/Lib/NoDigest.xml","Timestamp":"2016-Mar-04 10:20:30"},)"
          R"({"FileName":"C:/Lib/BadTime.xml","Timestamp":"yesterday","MD5":"00"},"row"]})";
    const LogCapture log;
    JsonProductDatabase database;
    database.knownFiles.push_back({});
    std::size_t accepted = 0;
    EXPECT_EQ(readDatabase(document, database, accepted), (std::vector<std::string> { "Lib", "Second" }));
    EXPECT_EQ(accepted, 2u);
    EXPECT_TRUE(database.isDatabase);
    EXPECT_EQ(timestampText(database.timestamp), "2020-Dec-31 23:59:59");
    EXPECT_EQ(loggedCount(log, "ERROR: Invalid product info in JSON file"), 2u);
    EXPECT_EQ(loggedCount(log, "ERROR: Invalid file info in JSON file"), 3u);
    EXPECT_FALSE(logged(log, "ERROR: No timestamp in db"));
    ASSERT_EQ(database.knownFiles.size(), 2u) << "the rows are reset first";
    EXPECT_EQ(database.knownFiles[0].fileName.fullPath(), "C:\\Lib\\Lib.xml");
    EXPECT_EQ(timestampText(database.knownFiles[0].timestamp), "2016-Mar-04 10:20:30");
    EXPECT_EQ(database.knownFiles[0].md5, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(database.knownFiles[1].fileName.fullPath(), "/srv/lib/Second.xml");
    EXPECT_EQ(timestampText(database.knownFiles[1].timestamp), "2016-Mar-05 01:02:03");
}

TEST(ProductDatabaseJson, WithoutTimestampOrAsOneProduct)
{
    struct Case {
        std::string document;
        bool isDatabase;
        std::vector<std::string> names;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        { R"({"ProductInfos":[{"Item":"Product","Name":"A"}]})", true, { "A" }, { "ERROR: No timestamp in db" } },
        { R"({"Timestamp":"2016-Feb-30 10:00:00","ProductInfos":[]})", true, {}, { "ERROR: No timestamp in db" } },
        { R"({"Timestamp":"2016-Mar-04 10:20:30","ProductInfos":{"Item":"Product","Name":"A"}})", true, {},
          { "ERROR: Invalid product info in JSON file" } },
        { R"({"Timestamp":"2016-Mar-04 10:20:30","Item":"Product","Name":"Single"})", false, { "Single" }, {} },
        { R"({"Item":"Flavour","Name":"Single"})", false, {}, { "ERROR: Not a valid Product object!" } },
    };
    for (const Case& c : cases) {
        const LogCapture log;
        const auto before = boost::posix_time::second_clock::universal_time();
        JsonProductDatabase database;
        std::size_t accepted = 0;
        EXPECT_EQ(readDatabase(c.document, database, accepted), c.names) << c.document;
        EXPECT_EQ(accepted, c.names.size()) << c.document;
        EXPECT_EQ(database.isDatabase, c.isDatabase) << c.document;
        for (const std::string& line : c.lines)
            EXPECT_TRUE(logged(log, line)) << c.document << "\nmissing: " << line;
        if (!c.isDatabase) {
            EXPECT_TRUE(database.timestamp.is_not_a_date_time()) << c.document;
            EXPECT_FALSE(logged(log, "ERROR: No timestamp in db")) << c.document;
        } else if (logged(log, "ERROR: No timestamp in db")) {
            // The current time stands in.
            EXPECT_GE(database.timestamp, before) << c.document;
            EXPECT_LE(database.timestamp, boost::posix_time::second_clock::universal_time()) << c.document;
        }
    }
}

} // namespace
