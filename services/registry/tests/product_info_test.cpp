#include "services/registry/memory_pool.h"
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


PropertyCondition onPlatform(ConditionPlatform platform)
{
    PropertyCondition condition;
    condition.platform = platform;
    return condition;
}

ApplicationRef application(std::int32_t id, bool native, VersionNumber minimum = {}, VersionNumber maximum = {})
{
    return ApplicationRef { id, VersionRange { minimum, maximum }, native };
}

ProductFlavour flavour(ProductInfo& parent, std::int32_t value, std::vector<std::uint32_t> numbers)
{
    ProductFlavour f(&parent);
    f.value = value;
    for (std::uint32_t number : numbers)
        f.productNumbers.insert(SNPID(number));
    return f;
}

// The record whose canonical checksum text the checksum test writes out.
ProductInfo checksummedRecord(bool shuffled)
{
    ProductInfo info;
    info.documentVersion = 3;
    info.upid = QV::GP::parseUUID(kUpidText);
    for (std::uint32_t number : { 4096u, 1u, 0x2ABu })
        info.productNumbers.insert(SNPID(number));
    info.regKey.setResolved("Zantrel Lib");
    std::vector<std::pair<std::string, ConditionPlatform>> keys { { "KeyB", kPlatformWindows }, { "KeyA", kPlatformAny } };
    std::vector<ApplicationRef> applications { application(10, false, VersionNumber(1, 0, 0, 0)),
                                               application(5, true, {}, VersionNumber(2, 0, 0, 0)) };
    if (shuffled) {
        std::reverse(keys.begin(), keys.end());
        std::reverse(applications.begin(), applications.end());
    }
    for (const auto& [text, platform] : keys)
        info.regKey.append(onPlatform(platform), text);
    info.relevance[VersionRange()] = applications;
    VersionRange later;
    later.minVersion = VersionNumber(3, 0, 0, 0);
    info.relevance[later] = { application(77, true) }; // not the first range: not digested
    info.flavours.push_back(flavour(info, 2, { 0x2AB }));
    info.flavours.push_back(flavour(info, -1, { 1, 4096 }));
    if (shuffled)
        std::swap(info.flavours[0], info.flavours[1]);
    return info;
}

TEST(ProductInfo, ADefaultRecord)
{
    const ProductInfo info;
    EXPECT_TRUE(qv::commons::isNil(info.upid));
    EXPECT_FALSE(info.upidGenerated);
    EXPECT_FALSE(info.placeholder);
    EXPECT_EQ(info.type, kProductNone);
    EXPECT_TRUE(info.flavours.empty());
    EXPECT_TRUE(info.zqsEnabled.value);
    EXPECT_TRUE(info.zqsEnabled.range.isOpen());
    EXPECT_TRUE(info.timestamp.is_not_a_date_time());
    EXPECT_EQ(info.regKey.name(), "RegKey");
    EXPECT_FALSE(info.regKey.isResolved());
    EXPECT_EQ(info.visibility.name(), "Visibility");
    EXPECT_EQ(info.binNames.name(), "BinName");
    EXPECT_EQ(info.logo.kind, PictureKind::none);
    EXPECT_FALSE(info.isBundle());
    EXPECT_EQ(info.firstProductNumber().value(), 0u);
    EXPECT_EQ(ProductFlavour().value, -1) << "a flavour starts without a value";
}

TEST(ProductInfo, KindNamesReadLowerCasedAndWriteCapitalised)
{
    const std::pair<const char*, ProductType> types[] = {
        { "CONTENT", kProductContent }, { "3rdParty", kProductContent }, { "APP", kProductApp },
        { "PlugIn", kProductPlugin },   { "utility", kProductUtility },  { "Driver", kProductDriver },
        { "bundle", kProductBundle },   { "apps", kProductNone },        { "", kProductNone },
    };
    for (const auto& [text, type] : types)
        EXPECT_EQ(productTypeFromText(text), type) << text;
    EXPECT_EQ(productTypeName(kProductContent), "Content");
    EXPECT_EQ(productTypeName(kProductApp), "App");
    EXPECT_EQ(productTypeName(kProductNone), "");
    EXPECT_EQ(productTypeName(64), "");
    EXPECT_EQ(scanModeFromText("SYSTEM"), kScanSystem);
    EXPECT_EQ(scanModeFromText("users"), kScanNone);
    EXPECT_EQ(hostModeFromText("Both"), kHostBoth);
    EXPECT_EQ(hostModeName(kHostEngine), "Engine");
    EXPECT_EQ(hostModeName(7), "");
}

TEST(ProductInfo, CopiesAndMovesPointTheirFlavoursAtThemselves)
{
    ProductInfo original;
    original.name = "Lib";
    original.flavours.push_back(flavour(original, 1, { 2 }));
    original.flavours.push_back(flavour(original, 2, { 3 }));
    Reports reports;
    reports.attach(original.flavours[0]);

    ProductInfo copy(original);
    ASSERT_EQ(copy.flavours.size(), 2u);
    for (const ProductFlavour& f : copy.flavours)
        EXPECT_EQ(f.parent, &copy);
    for (const ProductFlavour& f : original.flavours)
        EXPECT_EQ(f.parent, &original);
    copy.flavours[0].reportProblem(1, "copied callback");
    EXPECT_EQ(reports.entries.size(), 1u) << "a flavour's copy keeps the notification callback";

    ProductInfo assigned;
    assigned = original;
    for (const ProductFlavour& f : assigned.flavours)
        EXPECT_EQ(f.parent, &assigned);
    ProductInfo moved(std::move(copy));
    for (const ProductFlavour& f : moved.flavours)
        EXPECT_EQ(f.parent, &moved);
    ProductInfo moveAssigned;
    moveAssigned = std::move(moved);
    for (const ProductFlavour& f : moveAssigned.flavours)
        EXPECT_EQ(f.parent, &moveAssigned);
    EXPECT_EQ(moveAssigned.flavours[1].value, 2);
}

TEST(ProductInfo, LookupsByProductNumberAndTarget)
{
    ProductInfo info;
    info.type = kProductContent;
    info.productNumbers = { SNPID(7), SNPID(9) };
    info.flavours.push_back(flavour(info, 11, { 9 }));
    info.flavours.push_back(flavour(info, 12, { 8, 9 }));
    info.pluginIds = { { 1, 0x51505846 } };
    info.poweredByApplicationId = 10;
    EXPECT_EQ(info.firstProductNumber().value(), 7u);
    EXPECT_EQ(info.findFlavour(SNPID(9)), &info.flavours[0]);
    EXPECT_EQ(info.findFlavour(SNPID(8)), &info.flavours[1]);
    EXPECT_EQ(info.findFlavour(SNPID(7)), &info);
    EXPECT_EQ(info.findFlavour(SNPID(6)), nullptr);
    EXPECT_EQ(info.valueForProductNumber(SNPID(9)), 11);
    EXPECT_EQ(info.valueFor(SNPID(8)), 12);
    EXPECT_EQ(info.valueForProductNumber(SNPID(7)), 0);
    EXPECT_EQ(info.valueForProductNumber(SNPID()), 0);
    EXPECT_EQ(info.flavours[1].valueFor(SNPID(1234)), 12);
    EXPECT_EQ(info.pluginId(true), 0x51505846u);
    EXPECT_EQ(info.pluginId(false), 0u);
    EXPECT_EQ(info.poweredByApplication(), 10);
    info.type = kProductApp;
    EXPECT_EQ(info.poweredByApplication(), 0);

    PropertyCondition vst;
    vst.target = kTargetVST;
    info.binNames.append(PropertyCondition(), "Zantrel");
    info.binNames.append(vst, "Zantrel VST");
    EXPECT_EQ(info.binName(kTargetVST, VersionNumber()), "Zantrel VST");
    EXPECT_EQ(info.binName(kTargetStandalone, VersionNumber()), "Zantrel");
    EXPECT_EQ(ProductInfo().binName(kTargetStandalone, VersionNumber()), "");
}

TEST(ProductInfo, ResetAndPlaceholder)
{
    ProductInfo info = checksummedRecord(false);
    info.name = "Lib";
    info.hash = "abc";
    info.zqsEnabled.value = false;
    info.addSupersession({ VersionRange(), QV::GP::parseUUID(kUpidText), VersionRange() });
    info.timestamp = boost::posix_time::time_from_string("2016-03-04 10:20:30");
    Reports reports;
    reports.attach(info);
    info.reset();
    EXPECT_TRUE(qv::commons::isNil(info.upid));
    EXPECT_TRUE(info.name.empty() && info.hash.empty());
    EXPECT_TRUE(info.flavours.empty() && info.relevance.empty() && info.productNumbers.empty());
    EXPECT_TRUE(info.regKey.entries().empty());
    EXPECT_EQ(info.regKey.resolvedText(), "");
    EXPECT_TRUE(info.supersessions().empty());
    EXPECT_TRUE(info.zqsEnabled.value);
    EXPECT_TRUE(info.timestamp.is_not_a_date_time());
    info.reportProblem(2, "still there");
    EXPECT_EQ(reports.entries.size(), 1u) << "the callback stays";

    const auto upid = QV::GP::parseUUID(kUpidText);
    info.initPlaceholder(upid, SNPID(0x123), "Factory Lib", "Parent Key");
    EXPECT_EQ(info.type, kProductContent);
    EXPECT_EQ(info.upid, upid);
    EXPECT_FALSE(info.upidGenerated);
    EXPECT_TRUE(info.placeholder);
    EXPECT_EQ(info.name, "Factory Lib");
    EXPECT_EQ(info.internalName, "Factory Lib");
    EXPECT_EQ(info.regKey.resolvedText(), "Parent Key");
    EXPECT_EQ(info.productNumbers, (ProductNumbers { SNPID(0x123) }));
    ASSERT_EQ(info.relevance.size(), 1u);
    EXPECT_TRUE(info.relevance.begin()->first.isOpen());
    EXPECT_EQ(info.relevance.begin()->second, (ApplicationList { application(5, false) }));
    ProductInfo noNumber;
    noNumber.initPlaceholder(upid, SNPID(), "Lib", "Key");
    EXPECT_TRUE(noNumber.productNumbers.empty());
}

TEST(ProductInfoChecksum, DigestsTheCanonicalTextAsPythonDoes)
{
    const ProductInfo info = checksummedRecord(false);
    // Written out by hand: version, UPID, the numbers' codes ascending, the
    // resolved key, the key entries sorted, the first range's applications
    // sorted, the flavours sorted, the key of the scheme.
    const std::string canonical = "3" + kUpidText + "001" + "2ab" + "00G" + "Zantrel Lib" + "KeyA0" + "KeyB1"
        + "1001.0.0.00.0.0.0" + "510.0.0.02.0.0.0" + "-111000" + "22AB" + "zqpi1";
    EXPECT_EQ(info.checksumText(), canonical);
    const std::vector<std::string> sha1 = zt::pythonMap("    import hashlib\n"
                                                        "    return hashlib.sha1(b).hexdigest().encode()\n",
                                                        { canonical });
    ASSERT_EQ(sha1.size(), 1u);
    EXPECT_EQ(info.checksum(), sha1[0]);
    EXPECT_EQ(info.checksum().size(), 40u);

    // The groups are sorted first: their order in the document plays no part.
    EXPECT_EQ(checksummedRecord(true).checksum(), info.checksum());
    ProductInfo changed = checksummedRecord(false);
    changed.flavours[0].value = 3;
    EXPECT_NE(changed.checksum(), info.checksum());

    // The key is a setting of five characters.
    EXPECT_FALSE(ProductInfo::setChecksumKey("long key"));
    ASSERT_TRUE(ProductInfo::setChecksumKey("abcde"));
    EXPECT_NE(info.checksum(), sha1[0]);
    ASSERT_TRUE(ProductInfo::setChecksumKey(ProductInfo::kDefaultChecksumKey));
    EXPECT_EQ(info.checksum(), sha1[0]);
}

TEST(ProductInfoChecksum, VerificationPassesWithoutHashAndLogsAMismatch)
{
    const LogCapture log;
    ProductInfo info = checksummedRecord(false);
    info.internalName = "Lib Internal";
    EXPECT_TRUE(info.verifyChecksum()) << "no hash";
    info.hash = info.checksum();
    EXPECT_TRUE(info.verifyChecksum());
    EXPECT_FALSE(logged(log, "ERROR: Invalid checksum for Lib Internal"));
    for (const std::string& wrong : { info.checksum().substr(1) + "0", std::string("x"),
                                      std::string(40, '0') }) {
        info.hash = wrong;
        EXPECT_FALSE(info.verifyChecksum()) << wrong;
    }
    EXPECT_TRUE(logged(log, "ERROR: Invalid checksum for Lib Internal"));
}

TEST(MemoryPool, GrowsBelowTheLowWaterMarkAndReusesTheLastReleasedSlotFirst)
{
    MemoryPool<ProductInfo> pool([](MemoryPoolBase& p) { p.grow(); }, 300, 10);
    EXPECT_EQ(pool.freeCount(), 300u);
    std::vector<ProductInfo*> slots;
    for (int i = 0; i < 290; ++i)
        slots.push_back(pool.take());
    EXPECT_EQ(pool.freeCount(), 10u);
    EXPECT_EQ(pool.chunkCount(), 1u);
    slots.push_back(pool.take()); // the 291st: 9 remain, below the mark
    EXPECT_EQ(pool.chunkCount(), 2u);
    EXPECT_EQ(pool.freeCount(), 309u);
    EXPECT_EQ(std::count(slots.begin(), slots.end(), nullptr), 0);

    ProductInfo* a = pool.make();
    ProductInfo* b = pool.make();
    ASSERT_TRUE(a && b);
    a->name = "a long enough name to live on the heap";
    EXPECT_EQ(pool.liveCount(), 2u);
    pool.release(a);
    pool.release(b);
    EXPECT_EQ(pool.liveCount(), 0u);
    EXPECT_EQ(pool.take(), b);
    EXPECT_EQ(pool.take(), a);
}

TEST(MemoryPool, OlderFreeSlotsComeFirstAfterGrowingThenTheNewChunkFromItsTop)
{
    MemoryPool<ProductInfo> pool(nullptr, 3, 0);
    ProductInfo* top = pool.take();
    pool.grow();
    ProductInfo* second = pool.take();
    ProductInfo* first = pool.take();
    EXPECT_EQ(second + 1, top);
    EXPECT_EQ(first + 1, second);
    ProductInfo* newTop = pool.take();
    ProductInfo* newMiddle = pool.take();
    EXPECT_EQ(newMiddle + 1, newTop);
    EXPECT_TRUE(newTop < first || newTop > top) << "from the new chunk";
}

struct Counted {
    static inline int alive = 0;
    Counted() { ++alive; }
    ~Counted() { --alive; }
    std::string payload = std::string(64, 'x');
};

TEST(MemoryPool, AnExhaustedPoolGivesNullAndDestroyingItDestroysTheLive)
{
    {
        MemoryPool<Counted> pool(nullptr, 2, 0);
        EXPECT_NE(pool.make(), nullptr);
        Counted* second = pool.make();
        EXPECT_NE(second, nullptr);
        EXPECT_EQ(pool.make(), nullptr) << "no slot: nothing constructed, nothing written";
        EXPECT_EQ(Counted::alive, 2);
        pool.release(second);
        EXPECT_EQ(Counted::alive, 1);
        EXPECT_EQ(pool.make(), second);
        pool.release(nullptr);
    }
    EXPECT_EQ(Counted::alive, 0);
}

TEST(ProductNumbers, CompleteGroupsOfThreeAndCodesThatReadBack)
{
    const LogCapture log;
    ProductFlavour info;
    info.name = "Lib";
    Reports reports;
    reports.attach(info);
    info.addProductNumbers("0010102AB00g0I0!!!000zz");
    EXPECT_EQ(info.productNumbers, (ProductNumbers { SNPID(1), SNPID(16), SNPID(0x2AB), SNPID(4096) }));
    EXPECT_EQ(reports.entries.size(), 3u) << "0I0, !!! and 000 name no number";
    EXPECT_TRUE(logged(log, "WARNING: Lib - invalid SNPID: 0I0"));
    EXPECT_EQ(info.productNumbersText(), "0010102ab00G");

    // 4116 is written "010", which reads as 16: it is left out.
    info.productNumbers.insert(SNPID(4116));
    EXPECT_EQ(info.productNumbersText(), "0010102ab00G");
    EXPECT_TRUE(logged(log, "WARNING: Lib - SNPID 4116 has no code of its own and is not written"));
}

TEST(BundleMembers, XmlMembersSerialsAndNestedBundles)
{
    struct Case {
        const char* members;
        std::vector<std::string> codes;
        std::size_t reports;
    };
    const Case cases[] = {
        { "<Members><Member>001</Member><Member>002x</Member><Serial>099</Serial></Members>", { "001", "002x" }, 0 },
        { "<Members><Serial>003</Serial><Serial>004</Serial></Members>", { "003", "004" }, 0 },
        { "<Members><Member>001</Member><Bundle><SNPID>00a</SNPID><Members><Member>005</Member></Members></Bundle>"
          "</Members>",
          { "001" }, 0 },
        { "<Members><Bundle><SNPID platform=\"Mac\">00a</SNPID></Bundle><Bundle/></Members>", {}, 2 },
    };
    for (const Case& c : cases) {
        ProductFlavour info;
        info.name = "Bundle";
        Reports reports;
        reports.attach(info);
        info.readBundleMembersXml(XmlText(c.members).root);
        std::vector<std::string> codes;
        for (const auto& [code, member] : info.bundleMembers) {
            codes.push_back(code);
            EXPECT_EQ(member.number, SNPID::fromText(code));
        }
        EXPECT_EQ(codes, c.codes) << c.members;
        EXPECT_EQ(reports.entries.size(), c.reports) << c.members;
        for (const auto& [code, message] : reports.entries)
            EXPECT_EQ(std::make_pair(code, message), std::make_pair(2, std::string("Bundle - no SNPID in bundle declaration")));
    }
}

std::string nestedXml(int levels)
{
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += i == 0 ? "<Members><Member>001</Member>" : "<Bundle><SNPID>002</SNPID><Members>";
    for (int i = levels - 1; i >= 0; --i)
        text += i == 0 ? "</Members>" : "</Members></Bundle>";
    return text;
}

std::string nestedJson(int levels)
{
    std::string text = R"({"Members":["001")";
    for (int i = 1; i < levels; ++i)
        text += std::string(i == 1 ? "," : "") + R"({"SNPID":"002","Members":[)";
    for (int i = 1; i < levels; ++i)
        text += "]}";
    return text + "]}";
}

TEST(BundleMembers, NestingStopsAtSixteenLevels)
{
    for (const int levels : { 16, 17, 200 }) {
        const LogCapture log;
        ProductFlavour xml;
        Reports xmlReports;
        xmlReports.attach(xml);
        xml.readBundleMembersXml(XmlText(nestedXml(levels)).root);
        ProductFlavour json;
        Reports jsonReports;
        jsonReports.attach(json);
        const JsonText document(nestedJson(levels));
        json.readBundleMembersJson(*document->getArray("Members"));

        const std::size_t refused = levels > kMaxBundleNesting ? 1 : 0;
        EXPECT_EQ(xmlReports.entries.size(), refused) << levels;
        EXPECT_EQ(jsonReports.entries.size(), refused) << levels;
        const auto lines = log.lines();
        EXPECT_EQ(std::size_t(std::count(lines.begin(), lines.end(), "ERROR: Invalid bundle member declaration")),
                  2 * refused)
            << levels;
        EXPECT_EQ(xml.bundleMembers.size(), 1u);
        EXPECT_EQ(json.bundleMembers.size(), 1u);
    }
}

TEST(BundleMembers, JsonStringsObjectsAndAnythingElse)
{
    const LogCapture log;
    ProductFlavour info;
    info.name = "Bundle";
    Reports reports;
    reports.attach(info);
    const JsonText document(R"({"Members":["001",{"SNPID":"002","Members":["003"]},5,{"Members":[]},"00a"]})");
    info.readBundleMembersJson(*document->getArray("Members"));
    std::vector<std::string> codes;
    for (const auto& [code, member] : info.bundleMembers)
        codes.push_back(code);
    EXPECT_EQ(codes, (std::vector<std::string> { "001", "00a" }));
    EXPECT_EQ(reports.entries,
              (std::vector<std::pair<std::int32_t, std::string>> { { 2, "Invalid bundle member declaration" },
                                                                   { 2, "Bundle - no SNPID in bundle declaration" } }));
    EXPECT_TRUE(logged(log, "ERROR: Invalid bundle member declaration"));

    // Written back as the non-empty codes in code order.
    info.bundleMembers[""] = BundleMemberDeclaration {};
    JSON::Object object;
    info.writeJson(object);
    EXPECT_EQ(registry_test::jsonObjectText(object), R"({"Name":"Bundle","Members":["001","00a"]})");
}

// A record with every member the JSON writer writes.
ProductInfo filledRecord()
{
    ProductInfo info = checksummedRecord(false);
    info.timestamp = boost::posix_time::time_from_string("2016-03-04 10:20:30");
    info.hash = "0123";
    info.ps = "carried";
    info.name = "Lib";
    info.internalName = "Lib Internal";
    info.type = kProductContent;
    info.productFamily = { "Family", 2 };
    info.zqsEnabled.value = false;
    info.visibility.append(PropertyCondition(), 3);
    info.company = "Maker";
    info.vendor = "Vendor";
    info.website = "https://example.invalid/";
    info.value = 7;
    info.shopLink = "https://shop.example.invalid/";
    info.binNames.append(PropertyCondition(), "Lib.bin");
    info.logo = ProductPicture { PictureKind::text, "logo.png", {}, {} };
    info.bundleMembers["001"] = { "001", SNPID(1) };
    info.hostMode = kHostBoth;
    info.fileExtension = "zqi";
    info.icon = ProductPicture { PictureKind::data, {}, { 1, 2, 3 }, {} };
    info.header = ProductPicture { PictureKind::family, {}, {}, { "Family", 2 } };
    info.productSpecific = { { "colour", std::string("red") }, { "count", 7 } };
    info.pluginIds = { { 0, 11 }, { 1, 12 } };
    return info;
}

std::vector<std::string> keysOf(const JSON::Object& object) { return object.keys(); }

TEST(ProductInfoWriter, JsonMembersInDocumentOrder)
{
    const ProductInfo info = filledRecord();
    JSON::Object object;
    object.addString("stale", "cleared first");
    info.writeJson(object);
    EXPECT_EQ(keysOf(object),
              (std::vector<std::string> { "Timestamp", "Item", "Version", "hash", "PS", "UPID", "Name", "InternalName",
                                          "Type", "ProductFamily", "ZQSEnabled", "Relevance", "Visibility", "Company",
                                          "Vendor", "Website", "Value", "ShopLink", "SNPID", "BinName", "Logo",
                                          "Members", "HostMode", "RegKey", "FileExtension", "Icon", "Header",
                                          "ProductSpecific", "Flavours", "PluginIDs" }));
    EXPECT_EQ(*object.getString("Timestamp"), "2016-Mar-04 10:20:30");
    EXPECT_EQ(*object.getString("Item"), "Product");
    EXPECT_EQ(*object.getString("UPID"), kUpidText);
    EXPECT_EQ(*object.getString("Type"), "Content");
    EXPECT_EQ(*object.getString("SNPID"), "0012ab00G");
    EXPECT_EQ(*object.getString("HostMode"), "Both");
    EXPECT_EQ(registry_test::jsonText(*object.find("ZQSEnabled")), R"({"value":false})");
    EXPECT_EQ(registry_test::jsonText(*object.find("Visibility")), "3");
    EXPECT_EQ(registry_test::jsonText(*object.find("RegKey")), R"([{"platform":"Win","Value":"KeyB"},{"Value":"KeyA"}])")
        << "entries keep their order";
    EXPECT_EQ(registry_test::jsonText(*object.find("ProductSpecific")), R"({"colour":"red","count":7})");
    EXPECT_EQ(registry_test::jsonText(*object.find("Flavours")),
              R"([{"Name":"","Value":2,"SNPID":"2ab"},{"Name":"","SNPID":"00100G"}])");
    EXPECT_EQ(registry_test::jsonText(*object.find("PluginIDs")), R"([{"id":11},{"fx":true,"id":12}])");
    EXPECT_FALSE(object.contains("stale"));
}

TEST(ProductInfoWriter, AGeneratedUpidAndTheUnsetDefaultsAreNotWritten)
{
    ProductInfo info;
    info.name = "Lib";
    info.internalName = "Lib";
    info.upid = QV::GP::generateUUID();
    info.upidGenerated = true;
    info.regKey.append(PropertyCondition(), "unresolved key");
    info.flavours.push_back(ProductFlavour(&info));
    JSON::Object object;
    info.writeJson(object);
    EXPECT_EQ(registry_test::jsonObjectText(object),
              R"({"Timestamp":"not-a-date-time","Item":"Product","Name":"Lib","ZQSEnabled":{"value":true},)"
              R"("Flavours":[{"Name":""}]})");

    // A flavour without a value writes none in XML either.
    XmlOut out("Flavour");
    info.flavours[0].name = "Flavour A";
    info.flavours[0].writeXml(out.root);
    const std::string text = out.text();
    EXPECT_EQ(registry_test::xmllintProblems(text), "");
    EXPECT_NE(text.find("<Name>Flavour A</Name>"), std::string::npos) << text;
    EXPECT_EQ(text.find("<Value>"), std::string::npos) << text;
}

TEST(ProductInfoWriter, FlavourXmlWritesNameValueAndTheSharedElementsWellFormed)
{
    ProductInfo owner;
    owner.upid = QV::GP::parseUUID(kUpidText);
    ProductFlavour f(&owner);
    f.name = "Flavour <B> & \"C\"";
    f.value = -7;
    f.shopLink = "https://shop.example.invalid/?a=1&b=2";
    f.productNumbers = { SNPID(0x10), SNPID(4600) };
    PropertyCondition vst;
    vst.target = kTargetVST | kTargetAU;
    f.binNames.append(vst, "Lib VST");
    f.logo = ProductPicture { PictureKind::data, {}, { 0xFF, 0x00 }, {} };
    ASSERT_TRUE(f.readFactoryLibraryXml(XmlText("<FactoryLibrary><Name>Lib</Name><Directory>Sub</Directory>"
                                                "<Relevance maxVersion=\"2\"><Application>10</Application></Relevance>"
                                                "</FactoryLibrary>")
                                            .root,
                                        owner.upid));
    f.addSupersession({ VersionRange(), QV::GP::parseUUID(kUpidText), VersionRange() });

    XmlOut out("Flavour");
    f.writeXml(out.root);
    const std::string text = out.text();
    EXPECT_EQ(registry_test::xmllintProblems(text), "");
    // The children in the writer's order.
    const XmlText written(text);
    std::vector<std::string> children;
    XML::XmlNode child = written.root;
    for (bool more = XML::xmlFirstChildElement(child); more; more = XML::xmlNextSiblingElement(child))
        children.push_back(XML::xmlNodeName(child));
    EXPECT_EQ(children, (std::vector<std::string> { "Name", "Value", "ShopLink", "SNPID", "BinName", "Logo",
                                                    "FactoryLibrary", "Supersession" }));
    EXPECT_EQ(XML::xmlElementText(written.child("Name")), f.name);
    EXPECT_EQ(XML::xmlElementText(written.child("Value")), "-7");
    EXPECT_EQ(XML::xmlElementText(written.child("SNPID")), "0100EG");
    EXPECT_EQ(XML::xmlAttributeValue(written.child("BinName"), "target"), "VST AU");

    JSON::Object object;
    f.writeJson(object);
    EXPECT_EQ(keysOf(object), (std::vector<std::string> { "Name", "Value", "ShopLink", "SNPID", "BinName", "Logo" }));
}

} // namespace
