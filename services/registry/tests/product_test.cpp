/*
 * Checks product detection against a registry kept in a temporary folder: the tests write registry
 * values, build product descriptions by hand, run a scan or a query and compare states, folders,
 * versions, names and pictures. The first fixture drives single products directly. The second
 * builds on it and adds a description database, an engine database file and the product database
 * that scans with both. Table tests reuse one sandbox, so they close the hives, delete their files
 * and set up again between rows. Products refer to their description by pointer, so a description
 * must outlive its product, and later changes to it show up in the product's answers.
 */
#include "services/registry/installed_content_product.h"
#include "services/registry/product.h"
#include "services/registry/product_db.h"
#include "services/registry/product_info_view.h"

#include "registry_test_support.h"

#include "platform/registry/registry_store.h"
#include "ui/window/picture.h"
#include "varave/gp/file_container_storage.h"
#include "varave/gp/file_system.h"
#include "varave/gp/registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace reg = platform::registry;
using QV::Pelvar::Product;
using QV::Pelvar::ProductInfo;
using QV::Pelvar::VersionNumber;
using registry_test::LogCapture;
using registry_test::writePng;
using registry_test::logged;

// The description made by record() resolves its key to "Lib", so its products are looked up under
// this path. Change the two together.
constexpr const char* kKeyPath = "Software\\Quorvane\\Lib";

// Both hives in a fresh folder, the machine hive writable and this process
// taken as elevated, so that writes reach the hives directly.
class ProductRegistry : public ::testing::Test {
protected:
    // The store is closed before anything else so that a test does not start on hives an earlier
    // one left open. Table tests also call this between rows, so it must work more than once on
    // the same fixture object.
    void SetUp() override
    {
        reg::closeStore();
        reg::setMachineWriteRights(true);
        reg::setAlreadyElevated(true);
    }
    void TearDown() override
    {
        // Undoes SetUp from the top layer down: first the registry wrapper, then the store below
        // it. Passing nullopt withdraws the forced answers about rights and elevation, which would
        // otherwise carry over into later tests of the process.
        QV::GP::closeRegistry();
        reg::closeStore();
        reg::setMachineWriteRights(std::nullopt);
        reg::setAlreadyElevated(std::nullopt);
    }

    // Takes UTF-8 and stores it as UTF-16 string data; the key is created if it is not there. A
    // failing ASSERT leaves only this helper, so the calling test runs on with the failure
    // recorded.
    static void put(reg::Hive hive, reg::View view, const std::string& name, const std::string& text)
    {
        reg::Key key;
        ASSERT_EQ(reg::Key::create(hive, view, kKeyPath, key), reg::Status::ok);
        const auto data = reg::valueDataFromText(reg::utf16FromUtf8(text));
        ASSERT_EQ(key.setValue(name, reg::ValueType::sz, data), reg::Status::ok);
    }
    static void putMachine(const std::string& name, const std::string& text)
    {
        put(reg::Hive::localMachine, reg::View::bits64, name, text);
    }
    // Reads the same 64-bit machine view that putMachine writes. A missing key and a missing value
    // both give false and leave text as it was, so a caller that reuses one string must look at
    // the result before the text.
    static bool machineValue(const std::string& name, std::string& text)
    {
        reg::Key key;
        reg::Value value;
        if (reg::Key::open(reg::Hive::localMachine, reg::View::bits64, kKeyPath, false, key) != reg::Status::ok ||
            key.queryValue(name, value) != reg::Status::ok)
            return false;
        text = reg::utf8FromUtf16(reg::textFromValueData(value.data));
        return true;
    }

    // The smallest description the tests can scan with. The numbers are hexadecimal text, and the
    // single binary name has no condition, so the version test finds Lib.dll and Lib.exe through
    // it. No UPID is set; tests that depend on one fill it in themselves.
    static ProductInfo record(std::int32_t type, const std::string& numbers = "abc")
    {
        ProductInfo info;
        info.name = "Lib";
        info.internalName = "Lib";
        info.type = type;
        info.regKey.setResolved("Lib");
        info.addProductNumbers(numbers);
        info.binNames.append(QV::Pelvar::PropertyCondition(), "Lib");
        return info;
    }

    // Must stay above the two variables below: members are initialised in the order of declaration
    // and both read this path. Destruction runs the other way, so the variables are restored
    // before the folder goes.
    zt::TempDir sandbox_;
    zt::ScopedEnv user_ {"XDG_CONFIG_HOME", (sandbox_ / "user").c_str()};
    zt::ScopedEnv machine_ {"QV_MACHINE_DIR", (sandbox_ / "machine").c_str()};
};

// One string value to write before a scan. Hive and view are part of it because several rows put
// the same name in more than one place to see which one wins.
struct Value {
    reg::Hive hive;
    reg::View view;
    std::string name;
    std::string text;
};

// One row of the scan table. The fields up to values are the input; the last four are what the
// product must hold after a single scan.
struct ScanCase {
    const char* what;
    std::int32_t type;
    std::int32_t hostMode;
    std::int32_t scanMode;
    const char* numbers;
    std::vector<Value> values;
    std::uint32_t state;
    // Expected folder by target number. Only the targets listed are checked, so a further target
    // in the product does not fail the row.
    std::map<std::uint32_t, std::string> folders;
    std::string contentDir;
    // Version text with three parts. Empty means that the row does not check versions, not that it
    // expects none.
    std::string contentVersion;
};

constexpr auto U = reg::Hive::currentUser;
constexpr auto M = reg::Hive::localMachine;
constexpr auto V64 = reg::View::bits64;
constexpr auto V32 = reg::View::bits32;

TEST_F(ProductRegistry, ScanFindsFoldersVersionsAndState)
{
    using namespace QV::Pelvar;
    // The folder keys are targets: 1 takes InstallDir, or the content folder for content, 2 takes
    // InstallVSTDir and 4 InstallVST64Dir. A folder gains a closing slash, so "/opt/a" is expected
    // as "/opt/a/". An empty value becomes the marker, a slash and a backslash, except for target
    // 4, which stays empty. Version parts compare as numbers, so 1.10 beats 1.2. The code "172" in
    // the legacy row is hexadecimal: 256 + 112 + 2 = 370.
    const std::vector<ScanCase> cases = {
        {"empty InstallDir is the marker and installs", kProductApp, 0, 0, "abc", {{M, V64, "InstallDir", ""}},
         kInstalled, {{1, "/\\"}}, "", ""},
        {"empty VST64 stays empty, empty VST is the marker", kProductPlugin, 0, 0, "abc",
         {{M, V64, "InstallVST64Dir", ""}, {M, V64, "InstallVSTDir", ""}}, kInstalled, {{2, "/\\"}, {4, ""}}, "", ""},
        {"the 64-bit view beats the 32-bit view and the user key", kProductApp, 0, kScanUser, "abc",
         {{M, V64, "InstallDir", "/opt/a"}, {M, V32, "InstallDir", "/opt/b"}, {U, V64, "InstallDir", "/opt/u"}},
         kInstalled, {{1, "/opt/a/"}}, "", ""},
        {"the user key counts in scan mode user", kProductApp, 0, kScanUser, "abc",
         {{U, V64, "InstallDir", "/opt/u"}}, kInstalled, {{1, "/opt/u/"}}, "", ""},
        {"the user key is ignored in scan mode system", kProductApp, 0, kScanSystem, "abc",
         {{U, V64, "InstallDir", "/opt/u"}}, kNotInstalled, {}, "", ""},
        {"content takes its content folder, version 1.0.0.0", kProductContent, 0, 0, "abc",
         {{M, V64, "ContentDir", "/data/lib"}}, kInstalled, {{1, "/data/lib/"}}, "/data/lib/", "1.0.0"},
        {"the greater content version wins, non-ASCII is ignored", kProductContent, 0, 0, "abc",
         {{M, V64, "ContentDir", "/data/lib/"}, {M, V64, "ContentVersion", "1.2"}, {M, V32, "ContentVersion", "1.10"},
          {U, V64, "ContentVersion", "9.0\xc3\xa9"}},
         kInstalled, {{1, "/data/lib/"}}, "/data/lib/", "1.10.0"},
        {"SystemContentDir when ContentDir is missing", kProductContent, 0, 0, "abc",
         {{M, V64, "SystemContentDir", "/sys/lib"}}, kInstalled, {{1, "/sys/lib/"}}, "/sys/lib/", "1.0.0"},
        {"an engine application without folders", kProductApp, kHostEngine, 0, "abc", {{M, V64, "Other", "x"}},
         kMaybeIntegratedEngine, {{1, ""}}, "", ""},
        {"a bundle without folders", kProductBundle, 0, 0, "abc", {{M, V64, "Other", "x"}}, kMaybeBundle, {{1, ""}}, "", ""},
        {"an unknown type without folders", kProductNone, 0, 0, "abc", {{M, V64, "Other", "x"}}, kInstalled, {{1, ""}},
         "", "1.0.0"},
        {"a host application without folders", kProductApp, kHostHost, 0, "abc", {{M, V64, "Other", "x"}},
         kNotInstalled, {{1, ""}}, "", ""},
        {"legacy application 370 with only ContentDir", kProductApp, 0, 0, "172", {{M, V64, "ContentDir", "/old"}},
         kInstalled, {{1, ""}}, "/old/", ""},
        {"no key at all", kProductApp, 0, 0, "abc", {}, kNotInstalled, {}, "", ""},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The sandbox belongs to the test and not to the row, so without this a row would see the
        // values of the one before. The hives are closed before their files are deleted, and SetUp
        // then forces the rights again that TearDown gave up.
        TearDown();
        std::filesystem::remove_all(sandbox_.path());
        SetUp();
        for (const Value& v : c.values)
            put(v.hive, v.view, v.name, v.text);
        ProductInfo info = record(c.type, c.numbers);
        info.hostMode = c.hostMode;
        info.scanMode = c.scanMode;
        Product product(&info);
        product.scanProductInstallation();
        EXPECT_EQ(product.installState, c.state);
        for (const auto& [target, folder] : c.folders) {
            // Presence is checked before the folder is read: indexing a map adds a missing key
            // with an empty entry, so a row that expects an empty folder would pass without the
            // target being there.
            ASSERT_TRUE(product.targets.count(target)) << target;
            EXPECT_EQ(product.targets[target].folder, folder) << target;
        }
        EXPECT_EQ(product.contentDir, c.contentDir);
        if (!c.contentVersion.empty()) {
            EXPECT_EQ(VersionNumber::toString(product.contentVersion, 3), c.contentVersion);
            EXPECT_EQ(VersionNumber::toString(product.getInstalledVersion(1), 3), c.contentVersion);
        }
    }
}

// Scans one product twice with changed values in between. The folder found first stays although
// the registry now names "/data/b", and 1.5 does not replace the greater 2.0, so a rescan of the
// same object does not simply mirror the registry.
TEST_F(ProductRegistry, FoldersAreKeptAcrossScansAndContentVersionOnlyGrows)
{
    putMachine("ContentDir", "/data/a");
    putMachine("ContentVersion", "2.0");
    ProductInfo info = record(QV::Pelvar::kProductContent);
    Product product(&info);
    product.scanProductInstallation();
    putMachine("ContentDir", "/data/b");
    putMachine("ContentVersion", "1.5");
    product.scanProductInstallation();
    EXPECT_EQ(product.contentDir, "/data/a/");
    EXPECT_EQ(VersionNumber::toString(product.contentVersion, 3), "2.0.0");
}

// Goes through the calls that write to the registry. Target folders, the choice between the two
// content value names and a monolith's location are checked in turn, with an empty registry before
// each library.
TEST_F(ProductRegistry, WritingFoldersAndContentLocations)
{
    using namespace QV::Pelvar;
    putMachine("InstallDir", "/opt/lib");
    ProductInfo app = record(kProductApp);
    Product product(&app);
    product.scanProductInstallation();

    // A target with no value name changes memory only.
    EXPECT_EQ(product.setInstallDir(kTargetRTAS, "/rtas", true), 12u);
    // The answer 12 says that no value was written, yet the folder in memory is set and has gained
    // its closing slash.
    EXPECT_EQ(product.targets[kTargetRTAS].folder, "/rtas/");
    EXPECT_EQ(product.setInstallDir(kTargetVST64, "/vst64", true), 0u);
    std::string text;
    ASSERT_TRUE(machineValue("InstallVST64Dir", text));
    // The registry keeps the text as it was passed, without the closing slash that the folder in
    // memory gets.
    EXPECT_EQ(text, "/vst64");

    // Only content takes a monolith's location.
    EXPECT_EQ(product.setContentLocation(QV::GP::FileName("/libs/a/Lib.zqi"), VersionNumber(1, 2, 0)), 13u);
    // The refused call, answered with 13, must leave nothing behind in the hive. The lookup fails
    // and text keeps its old content.
    EXPECT_FALSE(machineValue("ContentDir", text));

    // The product whose code is "315" (number 789) keeps its content folder
    // in "SystemContentDir"; the number 315 (code "13b") in "ContentDir".
    for (const auto& [code, valueName] : std::vector<std::pair<std::string, std::string>> {
             {"315", "SystemContentDir"}, {"13b", "ContentDir"}}) {
        SCOPED_TRACE(code);
        TearDown();
        std::filesystem::remove_all(sandbox_.path());
        SetUp();
        // An unrelated value makes the key exist while naming no folder, so the content folder
        // read back below can only come from setContentDir.
        putMachine("Other", "x");
        ProductInfo content = record(kProductContent, code);
        Product library(&content);
        library.scanProductInstallation();
        EXPECT_EQ(library.setContentDir("/content/lib", true), 0u);
        ASSERT_TRUE(machineValue(valueName, text));
        EXPECT_EQ(text, "/content/lib");
        // Exactly one of the two names may be written; this looks for the other one.
        EXPECT_FALSE(machineValue(valueName == "ContentDir" ? "SystemContentDir" : "ContentDir", text));
    }

    TearDown();
    std::filesystem::remove_all(sandbox_.path());
    SetUp();
    ProductInfo content = record(kProductContent);
    content.productSpecific["Serial"] = std::string("A-1");
    content.productSpecific["Level"] = std::int32_t(7);
    // No scan runs on this product. Setting the monolith's location must by itself write the
    // folder and version and bring the state to installed.
    Product library(&content);
    EXPECT_EQ(library.setContentLocation(QV::GP::FileName("/libs/a/Lib.zqi"), VersionNumber(1, 2, 3, 4)), 0u);
    ASSERT_TRUE(machineValue("ContentDir", text));
    // Here the value is the folder part of the monolith's path and ends in a slash, unlike a
    // folder given to setContentDir, which is stored as passed.
    EXPECT_EQ(text, "/libs/a/");
    ASSERT_TRUE(machineValue("ContentVersion", text));
    EXPECT_EQ(text, "1.2.3");
    EXPECT_EQ(library.installState, kInstalled);
    std::int32_t level = 0;
    EXPECT_TRUE(library.getProductSpecificInt("Level", level));
    EXPECT_EQ(level, 7);
    EXPECT_TRUE(library.getProductSpecificString("Serial", text));
    EXPECT_EQ(text, "A-1");
}

TEST_F(ProductRegistry, ShopLinks)
{
    using namespace QV::Pelvar;
    // This is a class-wide setting, not one of a single product. It has to be in place before the
    // rows run, because several of them expect it at the front of the link.
    Product::setMakerWebsite("https://www.quorvane.com/");
    struct Case {
        std::string shopLink, family, company, website, expected;
    };
    const std::vector<Case> cases = {
        {"HTTPS://Shop.Example/Buy", "", "", "", "https://www.quorvane.com/https://shop.example/buy"},
        {"https://Shop.Example/Buy", "", "", "", "https://shop.example/buy"},
        {"Store/Lib", "", "", "", "https://www.quorvane.com/store/lib"},
        {"", "Strings", "", "", "https://www.quorvane.com/stringspricing"},
        {"", "", "Quorvane GmbH", "", "https://www.quorvane.com/products"},
        {"", "", "Other", "https://www.Maker.example/about/us", "https://www.maker.example"},
        {"", "", "Other", "", ""},
    };
    for (const Case& c : cases) {
        ProductInfo info = record(kProductContent);
        info.shopLink = c.shopLink;
        info.productFamily.Name = c.family;
        info.company = c.company;
        info.website = c.website;
        EXPECT_EQ(Product(&info).getShopLink(), c.expected) << c.shopLink << c.family << c.company << c.website;
    }
}

// PE files from the file-version tests' writer.
void writePe(const std::filesystem::path& file, const std::string& version)
{
    // The callers name sub-folders that do not exist yet, so they are made before the script is
    // asked to write into them.
    std::filesystem::create_directories(file.parent_path());
    const auto script = zt::sourceDir() / "platform/fileversion/tests/make_pe.py";
    // The paths stand in single quotes and so must not contain one; the version is passed bare and
    // must hold no spaces. A failing ASSERT leaves only this helper, and the test goes on without
    // the file.
    ASSERT_EQ(zt::runCommand("/usr/bin/python3 '" + script.string() + "' '" + file.string() + "' " + version).exitCode, 0);
}

TEST_F(ProductRegistry, BinaryVersionsOfInstalledTargets)
{
    using namespace QV::Pelvar;
    LogCapture log;
    zt::TempDir dir;
    const std::string root = dir.path().string() + "/";
    // The three files lie in different places below their install folders: directly in it for VST,
    // under "Bin" for the application and under "DXi" for DXi. All have the base name "Lib" that
    // record() gives.
    writePe(dir / "vst/Lib.dll", "1.2.3.4");
    writePe(dir / "app/Bin/Lib.exe", "2.0.0.1");
    writePe(dir / "dxi/DXi/Lib.dll", "3.1.0.0");
    // Only the Win32 part of the plug-in folder is made, with no binary in it. The request for the
    // 64-bit target further down therefore fails and logs that its directory does not exist.
    std::filesystem::create_directories(dir / "aax/Lib.aaxplugin/Contents/Win32");
    putMachine("InstallDir", root + "app");
    putMachine("InstallVSTDir", root + "vst");
    putMachine("InstallDXiDir", root + "dxi");

    ProductInfo info = record(kProductApp);
    Product product(&info);
    product.scanProductInstallation();
    EXPECT_EQ(product.getInstalledVersion(kTargetVST), VersionNumber(1, 2, 3, 4));
    EXPECT_TRUE(product.getInstalledVersion(kTargetVST).hasBuild());
    EXPECT_EQ(product.getInstalledVersion(kTargetStandalone), VersionNumber(2, 0, 0, 1));
    EXPECT_EQ(product.getInstalledVersion(kTargetHighest), VersionNumber(2, 0, 0, 1));
    // DXi is read on request, also from its "DXi" sub-folder.
    EXPECT_TRUE(product.getBinaryVersion(kTargetDXi));
    EXPECT_EQ(product.getInstalledVersion(kTargetDXi), VersionNumber(3, 1, 0, 0));
    // Finding the file in the sub-folder does not move the recorded folder, which stays the one
    // from the registry.
    EXPECT_EQ(product.targets[kTargetDXi].folder, root + "dxi/");

    product.setInstallDir(kTargetAAX64, root + "aax", false);
    EXPECT_FALSE(product.getBinaryVersion(kTargetAAX64));
    EXPECT_TRUE(logged(log, "getBinaryVersion: install directory for target 64 does not exist"));
    EXPECT_TRUE(product.getInstalledVersion(kTargetAAX64).isZero());

    // A file that is no PE keeps a zero version.
    zt::writeFile(dir / "vst/Lib.dll", std::string("not a binary"));
    product.scanInstalledVersions();
    EXPECT_TRUE(product.getInstalledVersion(kTargetVST).isZero());
}

TEST_F(ProductRegistry, CompatibilityBundlesAndSupersession)
{
    using namespace QV::Pelvar;
    putMachine("ContentDir", "/data/lib");
    ProductInfo info = record(kProductContent);
    // Application 11 has no relevance entry below and is still expected to be compatible. The
    // product called Special in ApplicationQueries carries the same UPID and is found for
    // application 11 there, while an ordinary content product is not.
    info.upid = QV::GP::parseUUID("569049f8-b2dc-477f-973a-8c8c7a95a43e");
    ApplicationRef app;
    app.applicationId = 5;
    // The range has a lower bound only, so application 5 is accepted at 2.1.0 and 3.0.0 and
    // refused at 1.0.0.
    app.range.minVersion = VersionNumber(2, 0, 0);
    app.nativeContent = true;
    info.relevance[VersionRange {}].push_back(app);
    Product product(&info);
    product.scanProductInstallation();
    EXPECT_TRUE(product.isCompatible(11, VersionNumber()));
    EXPECT_TRUE(product.isCompatible(5, VersionNumber(2, 1, 0)));
    EXPECT_FALSE(product.isCompatible(5, VersionNumber(1, 0, 0)));
    EXPECT_TRUE(product.hasNativeContent(5, VersionNumber(3, 0, 0)));
    std::vector<std::int32_t> ids;
    EXPECT_TRUE(product.getCompatibleAppIds(ids));
    EXPECT_EQ(ids, std::vector<std::int32_t> {5});
    // The state alone decides here: the same question for application 11 was answered with true a
    // few lines above.
    product.installState = kNotInstalledOnItsOwn;
    EXPECT_FALSE(product.isCompatible(11, VersionNumber()));

    ProductInfo bundleInfo = record(kProductBundle);
    ProductInfo otherBundleInfo = record(kProductBundle);
    Product bundle(&bundleInfo), otherBundle(&otherBundleInfo);
    bundle.installState = kMaybeBundle;
    ProductInfo memberInfo = record(kProductContent);
    Product member(&memberInfo);
    // The other bundle is still in its initial state, while this test has set the second one to
    // the state a scan gives a bundle without folders. After both calls the member hangs on the
    // second bundle alone, which turns installed, and the first lists nothing. A member is thus
    // not held by both.
    otherBundle.addBundleMember(&member);
    bundle.addBundleMember(&member);
    EXPECT_EQ(bundle.installState, kInstalled);
    EXPECT_EQ(member.installState, kNotInstalledOnItsOwn);
    EXPECT_EQ(member.bundleParent, &bundle);
    EXPECT_TRUE(otherBundle.bundleMembers.empty());

    SupersessionEntry entry;
    entry.range.minVersion = VersionNumber(2, 0, 0);
    entry.upid = memberInfo.upid = QV::GP::parseUUID("11111111-2222-3333-4444-555555555555");
    // The entry is added to the description after the product was built and scanned. The product
    // still answers by it, because it looks at the description when asked.
    info.addSupersession(entry);
    // The second argument is the superseding product's own version, and it must lie in the entry's
    // range from 2.0.0 up. So 2.0.0 passes, while an unset version and 1.0.0 do not.
    EXPECT_TRUE(product.supersedes(entry.upid, VersionNumber(2, 0, 0), VersionNumber(1, 0, 0)));
    EXPECT_FALSE(product.supersedes(entry.upid, VersionNumber(), VersionNumber(1, 0, 0)));
    EXPECT_FALSE(product.supersedes(entry.upid, VersionNumber(1, 0, 0), VersionNumber(1, 0, 0)));
}

TEST_F(ProductRegistry, TheContentLibraryViewOfAProduct)
{
    using namespace QV::Pelvar;
    putMachine("ContentDir", "/data/lib");
    // The number is hexadecimal text: "709" must come back below as the library id 0x709.
    ProductInfo info = record(kProductContent, "709");
    info.upid = QV::GP::parseUUID("11111111-2222-3333-4444-555555555555");
    info.internalName = "Lib (internal)";
    Product product(&info);
    product.scanProductInstallation();
    // Name and internal name differ in this record, so the answer shows which one was used. This
    // flag selects the internal one.
    product.useInternalName = true;
    const ProductInfoView view(product);
    bool valid = false;
    std::int32_t id = 0;
    std::string name, folder;
    EXPECT_EQ(view.getValid(valid), 0u);
    EXPECT_TRUE(valid);
    EXPECT_EQ(view.getLibraryId(id), 0u);
    EXPECT_EQ(id, 0x709);
    EXPECT_EQ(view.getName(name), 0u);
    EXPECT_EQ(name, "Lib (internal)");
    EXPECT_EQ(view.getContentFolder(folder), 0u);
    EXPECT_EQ(folder, "/data/lib/");

    // No UPID is no usable product; a product without content folder or
    // numbers answers 20; one without description 12.
    ProductInfo bare = record(kProductContent, "");
    Product empty(&bare);
    // An unusable product is no error: the status is 0 and only the answer is false.
    EXPECT_EQ(ProductInfoView(empty).getValid(valid), 0u);
    EXPECT_FALSE(valid);
    EXPECT_EQ(ProductInfoView(empty).getLibraryId(id), 20u);
    EXPECT_EQ(ProductInfoView(empty).getContentFolder(folder), 20u);
    // A failing getter leaves its argument alone, so the folder from the earlier successful call
    // is still there.
    EXPECT_EQ(folder, "/data/lib/");
    // A product may be built without any description. The view then answers with a status, and the
    // record made from it further down counts as not valid.
    Product none(nullptr);
    EXPECT_EQ(ProductInfoView(none).getName(name), 12u);

    // The content-library registry's record of the same products.
    const InstalledContentProduct shown = installedContentProductOf(product);
    EXPECT_TRUE(isValidContentProduct(shown));
    EXPECT_EQ(shown.kind, static_cast<std::uint32_t>(kProductContent));
    EXPECT_EQ(shown.libraryId, 0x709);
    EXPECT_EQ(shown.productNumber, 0x709u);
    EXPECT_EQ(shown.name, "Lib (internal)");
    EXPECT_EQ(shown.contentFolder, "\\data\\lib\\"); // the Windows text the library registry parses
    // No ContentVersion was written for this product, so it carries the default for content,
    // 1.0.0.0.
    EXPECT_EQ(shown.installedVersion, VersionNumber(1, 0, 0, 0));
    const InstalledContentProduct unusable = installedContentProductOf(empty);
    EXPECT_FALSE(isValidContentProduct(unusable));
    // Missing data is an unset optional rather than a zero or an empty text, so a reader of the
    // record can tell "not known" from a real value.
    EXPECT_FALSE(unusable.libraryId.has_value());
    EXPECT_FALSE(unusable.contentFolder.has_value());
    EXPECT_FALSE(isValidContentProduct(installedContentProductOf(none)));
}

// Descriptions in a product-info database and their keys in the hives.
class ProductDatabase : public ProductRegistry {
protected:
    // The base part runs first, since the databases are to work on the prepared hives. Both
    // databases are shared so that a test can build a second ProductDB on the same pair. The
    // engine file lies beside the hive folders in the sandbox, so deleting the hives alone does
    // not reset it.
    void SetUp() override
    {
        ProductRegistry::SetUp();
        registry_test::startXml();
        infos = std::make_shared<QV::Pelvar::ProductInfoDB>();
        engine = std::make_shared<QV::Pelvar::EngineDB>(QV::GP::FileName((sandbox_ / "pal.db").string()));
        db = std::make_unique<QV::Pelvar::ProductDB>(infos, engine, &env);
    }
    void TearDown() override
    {
        // The product database goes first because it was built on the other two, and the hives
        // close last. Treat pointers from add() and from the find calls as gone after this, also
        // when a test calls it between rows.
        db.reset();
        engine.reset();
        infos.reset();
        ProductRegistry::TearDown();
    }
    // A description with its own key "Software\Quorvane\<key>".
    ProductInfo* add(const std::string& key, std::int32_t type, const std::string& numbers, int upidByte,
                     const char* upidText = nullptr)
    {
        // The record is taken from the database, filled in and then registered there. Tests keep
        // changing it through the returned pointer, for instance to list bundle members, and do so
        // before they scan or create a product.
        ProductInfo* info = infos->takeRecord();
        info->name = key;
        info->internalName = key;
        info->type = type;
        info->regKey.setResolved(key);
        info->addProductNumbers(numbers);
        // Only the last byte is set, so each record of a test needs its own number for findByUpid
        // to tell them apart. A UPID given as text replaces the whole value, this byte included.
        info->upid[15] = static_cast<std::uint8_t>(upidByte);
        if (upidText)
            info->upid = QV::GP::parseUUID(upidText);
        info->binNames.append(QV::Pelvar::PropertyCondition(), key);
        infos->addProductInfo(info, false);
        return info;
    }
    // Works like putMachine, but under the key of one record. The key must be the text given to
    // add(), or the scan will not connect the value with the description.
    static void value(const std::string& key, const std::string& name, const std::string& text)
    {
        reg::Key k;
        ASSERT_EQ(reg::Key::create(reg::Hive::localMachine, reg::View::bits64, "Software\\Quorvane\\" + key, k),
                  reg::Status::ok);
        ASSERT_EQ(k.setValue(name, reg::ValueType::sz, reg::valueDataFromText(reg::utf16FromUtf8(text))), reg::Status::ok);
    }
    static QV::PA::SNPID number(const char* code) { return QV::PA::SNPID::fromText(code); }

    // Stands above db, which was given its address, so that it is destroyed after it. It is made
    // once per test and is not renewed by a SetUp between rows.
    registry_test::FolderEnvironment env;
    std::shared_ptr<QV::Pelvar::ProductInfoDB> infos;
    std::shared_ptr<QV::Pelvar::EngineDB> engine;
    std::unique_ptr<QV::Pelvar::ProductDB> db;
};


TEST_F(ProductDatabase, InstallChangesAgainstTheEngineDatabase)
{
    using namespace QV::Pelvar;
    ProductInfo* updated = add("Updated", kProductContent, "a01", 1);
    ProductInfo* same = add("Same", kProductContent, "a02", 2);
    ProductInfo* fresh = add("Fresh", kProductContent, "a03", 3);
    for (const char* key : {"Updated", "Same", "Fresh"})
        value(key, "ContentDir", std::string("/data/") + key);
    value("Updated", "ContentVersion", "1.1.0.0");
    value("Same", "ContentVersion", "1.0.0.0");
    value("Fresh", "ContentVersion", "1.0.0.0");
    ASSERT_EQ(engine->setInstalledVersion(updated->upid, VersionNumber(1, 0, 0, 0)), 0);
    ASSERT_EQ(engine->setInstalledVersion(same->upid, VersionNumber(1, 0, 0, 0)), 0);
    // Progress after each record, in the product-info database's order.
    std::vector<std::string> steps;
    db->scanInstalledProducts([&steps](const std::string& name, std::unique_ptr<QV::PA::tProgressData> progress) {
        steps.push_back(name + " " + std::to_string(progress->bytesDone) + "/" + std::to_string(progress->totalBytes));
    });
    // The first number counts from zero, so the last of three records reports 2/3 and no step says
    // 3/3.
    EXPECT_EQ(steps, (std::vector<std::string> {"Updated 0/3", "Same 1/3", "Fresh 2/3"}));
    EXPECT_EQ(db->findByUpid(updated->upid)->installChange, kChangeUpdated);
    EXPECT_EQ(db->findByUpid(same->upid)->installChange, kChangeAlreadyInstalled);
    EXPECT_EQ(db->findByUpid(fresh->upid)->installChange, kChangeNewInstallation);
    EXPECT_EQ(db->registryKeys().size(), 3u);
}

TEST_F(ProductDatabase, BundlesEnginesAndRemoval)
{
    using namespace QV::Pelvar;
    ProductInfo* member = add("Member", kProductContent, "b01", 1);
    ProductInfo* first = add("First", kProductBundle, "b10", 2);
    ProductInfo* second = add("Second", kProductBundle, "b11", 3);
    ProductInfo* empty = add("Empty", kProductBundle, "b12", 4);
    ProductInfo* engineApp = add("Engine", kProductApp, "b20", 5);
    // Both bundles claim the same member, so that the scan has to settle which of them gets it.
    for (ProductInfo* bundle : {first, second})
        bundle->bundleMembers["b01"] = {"b01", number("b01")};
    // No description has the number b99, so this bundle has no member that could turn up.
    empty->bundleMembers["b99"] = {"b99", number("b99")};
    engineApp->hostMode = kHostEngine;
    value("Member", "ContentDir", "/data/member");
    // An unrelated value gives the bundle a key but no folder. As the scan table shows, that
    // leaves it only possibly installed, and it takes a member to settle the state.
    value("First", "Other", "x");
    value("Second", "Other", "x");
    value("Empty", "InstallDir", "/opt/empty"); // its own folder does not keep it
    value("Engine", "Other", "x");
    // An older bundle counts as installed without members.
    ProductInfo* legacy = add("Quorvane Studio Collection", kProductBundle, "b13", 7);
    value("Quorvane Studio Collection", "Other", "x");

    db->scanInstalledProducts();
    ASSERT_NE(db->findByUpid(legacy->upid), nullptr);
    EXPECT_TRUE(db->findByUpid(legacy->upid)->legacyBundle);
    EXPECT_EQ(db->findByUpid(legacy->upid)->installState, kInstalled);
    Product* m = db->findByUpid(member->upid);
    ASSERT_NE(m, nullptr);
    // Either bundle may win the member, so holders are counted instead of naming the winner. Each
    // lookup is tested for null first, because a bundle left without members is dropped from the
    // database.
    const int holders = (db->findByUpid(first->upid) && db->findByUpid(first->upid)->bundleMembers.count(m)) +
                        (db->findByUpid(second->upid) && db->findByUpid(second->upid)->bundleMembers.count(m));
    EXPECT_EQ(holders, 1);
    ASSERT_NE(m->bundleParent, nullptr);
    EXPECT_EQ(m->bundleParent->installState, kInstalled);
    EXPECT_EQ(db->findByUpid(empty->upid), nullptr);
    // No host application: the engine is not integrated anywhere.
    EXPECT_EQ(db->findByUpid(engineApp->upid), nullptr);

    // A product of the database that is not installed moves to state 4 when
    // a bundle takes it, and the scan drops it; the bundle keeps it.
    ProductInfo* absent = add("Absent", kProductContent, "b02", 8);
    for (ProductInfo* bundle : {first, second})
        bundle->bundleMembers["b02"] = {"b02", number("b02")};
    // Nothing in the registry belongs to this record, so a scan alone would not bring it in. This
    // call puts its product into the database first.
    ASSERT_EQ(db->ensureProduct(absent->upid), 0u);
    Product* absentProduct = db->findByUpid(absent->upid);
    db->scanInstalledProducts();
    EXPECT_EQ(db->findByUpid(absent->upid), nullptr);
    Product* holder = db->findByUpid(m->bundleParent->info->upid);
    ASSERT_NE(holder, nullptr);
    // Checked before the old pointer is used again. The database has dropped the product, and the
    // bundle's hold on it is what keeps the pointer good.
    ASSERT_EQ(holder->bundleMembers.count(absentProduct), 1u);
    EXPECT_EQ(absentProduct->installState, kNotInstalledOnItsOwn);
    EXPECT_EQ(absentProduct->bundleParent, holder);

    // Beside a host, even one that is not installed, it is kept.
    ProductInfo* host = add("Host", kProductApp, "b21", 6);
    host->hostMode = kHostHost;
    // The host has no registry values either and enters the database only through this call. Its
    // presence is enough: the engine, dropped by the earlier scans, now stays and becomes an
    // integrated engine.
    ASSERT_EQ(db->ensureProduct(host->upid), 0u);
    db->scanInstalledProducts();
    ASSERT_NE(db->findByUpid(engineApp->upid), nullptr);
    EXPECT_EQ(db->findByUpid(engineApp->upid)->installState, kIntegratedEngine);

    // An empty number matches no product and gives 12, the same answer as the second removal of
    // b01 below.
    EXPECT_EQ(db->removeProduct(QV::PA::SNPID()), 12u);
    const std::size_t before = db->products().size();
    EXPECT_EQ(db->removeProduct(number("b01")), 0u);
    EXPECT_EQ(db->products().size(), before - 1);
    EXPECT_EQ(db->removeProduct(number("b01")), 12u);
    EXPECT_EQ(db->createProduct(number("b12")), nullptr); // a bundle none of whose members is present
}

TEST_F(ProductDatabase, ApplicationQueries)
{
    using namespace QV::Pelvar;
    ProductInfo* app = add("App", kProductPlugin, "c01", 1);
    app->applicationId = 7;
    ProductInfo* special = add("Special", kProductContent, "c02", 2, "569049f8-b2dc-477f-973a-8c8c7a95a43e");
    add("Other", kProductContent, "c03", 3);
    value("App", "InstallVSTDir", "/opt/vst");
    value("Special", "ContentDir", "/data/s");
    value("Other", "ContentDir", "/data/o");
    db->scanInstalledProducts();
    Product* plugin = db->findBySnpid(number("c01"));
    ASSERT_NE(plugin, nullptr);
    // Only the 32-bit VST is installed; target 1 never counts.
    plugin->setTargetVersion(kTargetVST, VersionNumber(4, 5, 0, 0));
    // A trap for the queries below: 9.0.0 lies in the range from 5.0.0 up, yet that query must
    // come back empty, which shows that target 1 is left out.
    plugin->setTargetVersion(kTargetStandalone, VersionNumber(9, 0, 0, 0));
    std::vector<qv::commons::UPID> upids;
    // The bounds are given the wrong way round, 5.0.0 down to 4.0.0. The range must still match
    // what lies between them, here the VST version 4.5.0.
    VersionRange backwards;
    backwards.minVersion = VersionNumber(5, 0, 0);
    backwards.maxVersion = VersionNumber(4, 0, 0);
    db->getInstalledAuthApps(7, backwards, upids);
    EXPECT_EQ(upids, std::vector<qv::commons::UPID> {app->upid});
    VersionRange above;
    above.minVersion = VersionNumber(5, 0, 0);
    // The vector still holds the hit of the previous query, so the empty result also shows that
    // the call clears it.
    db->getInstalledAuthApps(7, above, upids);
    EXPECT_TRUE(upids.empty());
    // Each hit pairs a product with the target that matched. Using at() makes an empty result
    // throw, which fails the test, where plain indexing would be undefined.
    EXPECT_EQ(db->findInstalledApps(7, VersionRange {}).at(0).second, kTargetVST);

    // No record lists application 11 as relevant. Special is found for its UPID, while Other,
    // which is content as well, is not.
    db->getRelevantProducts(11, VersionNumber(), upids, true);
    EXPECT_EQ(upids, std::vector<qv::commons::UPID> {special->upid});
    // Only the state changes, and the product falls out of the result: a placeholder for a factory
    // library is not reported as relevant.
    db->findByUpid(special->upid)->installState = kFactoryLibraryPlaceholder;
    db->getRelevantProducts(11, VersionNumber(), upids, true);
    EXPECT_TRUE(upids.empty());
}

TEST_F(ProductDatabase, FactoryLibraryProducts)
{
    using namespace QV::Pelvar;
    // Lies outside the sandbox, so the binary is written once and outlasts the cleaning between
    // rows.
    zt::TempDir bin;
    writePe(bin / "Synth.exe", "2.1.0.0");
    struct Case {
        const char* what;
        FactoryDirectoryMode mode;
        std::string directory;
        std::string registryValue; // a value of that name in the parent's key, when not empty
        std::string folder;        // the library's content folder; empty: no library product
    };
    // In sub-folder mode the colon separates levels below the parent's content folder:
    // "Factory:Sounds" under "/data/synth" gives "/data/synth/Factory/Sounds/". In registry mode
    // the same field is the name of a value in the parent's key, and the folder found there is
    // used by itself. If that value is missing, no library product arises.
    const std::vector<Case> cases = {
        {"sub-folders", FactoryDirectoryMode::subdir, "Factory:Sounds", "", "/data/synth/Factory/Sounds/"},
        {"a registry folder", FactoryDirectoryMode::registry, "FactoryDir", "/data/elsewhere", "/data/elsewhere/"},
        {"a registry value that is missing", FactoryDirectoryMode::registry, "FactoryDir", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Closes hives and databases before their files are deleted. The engine file has to go as
        // well, or versions recorded for one row would still be known in the next.
        TearDown();
        std::filesystem::remove_all(sandbox_.path() / "user");
        std::filesystem::remove_all(sandbox_.path() / "machine");
        std::filesystem::remove(sandbox_.path() / "pal.db");
        SetUp();
        ProductInfo* synth = add("Synth", kProductApp, "d01", 1);
        FactoryLibraryEntry entry;
        entry.name = "Synth Factory";
        // One byte is enough to tell this UPID from the parent's, where add() sets the last byte
        // and not the first.
        entry.upid[0] = 0xfa;
        entry.directory = c.directory;
        entry.directoryMode = c.mode;
        synth->factoryLibraries()[VersionRange {}] = entry;
        value("Synth", "InstallDir", bin.path().string());
        value("Synth", "ContentDir", "/data/synth");
        if (!c.registryValue.empty())
            value("Synth", c.directory, c.registryValue);
        db->scanInstalledProducts();
        Product* library = db->findByUpid(entry.upid);
        if (c.folder.empty()) {
            EXPECT_EQ(library, nullptr);
            continue;
        }
        ASSERT_NE(library, nullptr);
        EXPECT_EQ(library->installState, kFactoryLibraryPlaceholder);
        EXPECT_EQ(library->contentDir, c.folder);
        EXPECT_EQ(library->getInstallDir(kTargetStandalone), c.folder);
        // The library has no binary of its own. The version is that of the parent's Synth.exe,
        // written above as 2.1.0.0.
        EXPECT_EQ(library->getInstalledVersion(kTargetStandalone), VersionNumber(2, 1, 0, 0));
        // It carries the parent's number, which still finds the parent.
        EXPECT_EQ(db->findBySnpid(number("d01")), db->findByUpid(synth->upid));
        // Asking to create a product for a number that is already present returns the existing one
        // and not a second object.
        EXPECT_EQ(db->createProduct(number("d01")), db->findByUpid(synth->upid));
    }
}

TEST_F(ProductDatabase, AMonolithAddsItsContentProduct)
{
    using namespace QV::Pelvar;
    zt::TempDir dir;
    const std::string upid = "6b4c8f0e-2f5a-4d3a-9a51-1c2b3d4e5f60";
    // The description travels inside the monolith, and no record is added to the database by hand.
    // Its RegKey is "Lib", so what addProduct writes lands where machineValue reads.
    zt::writeFile(dir / "hints.xml", "<ProductHints><Product version=\"1\"><Name>Lib</Name><UPID>" + upid +
                                         "</UPID><Type>Content</Type><RegKey>Lib</RegKey><SNPID>e01</SNPID></Product>"
                                         "</ProductHints>");
    const auto script = zt::sourceDir() / "services/registry/tests/make_monolith.py";
    const std::string monolith = (dir / "lib" / "Lib.zqx").string();
    std::filesystem::create_directories(dir / "lib");
    // Packs the hints into a monolith of version 1.4.0. Without that file the rest has nothing to
    // work on, so a failure ends the test here.
    ASSERT_EQ(zt::runCommand("python3 '" + script.string() + "' '" + monolith + "' 1.4.0 '" + (dir / "hints.xml").string() + "'")
                  .exitCode,
              0);
    struct Scanner : MonolithResourceScanner {
        std::uint32_t scanMonolith(const QV::GP::FileName& file) override
        {
            scanned.push_back(file.fullPath());
            return 18; // what it answers does not stop the addition
        }
        std::vector<std::string> scanned;
    } scanner;
    db->setResourceScanner(&scanner);
    Product* product = nullptr;
    EXPECT_EQ(db->addProduct(QV::GP::FileName(monolith), product), 0u);
    EXPECT_EQ(scanner.scanned, std::vector<std::string> {monolith});
    ASSERT_NE(product, nullptr);
    EXPECT_EQ(db->findBySnpid(number("e01")), product);
    EXPECT_EQ(product->installState, kInstalled);
    EXPECT_EQ(product->contentDir, (dir / "lib").string() + "/");
    std::string text;
    // Adding the monolith also registers it: its version is now in the machine hive, although this
    // test wrote no value itself.
    ASSERT_TRUE(machineValue("ContentVersion", text));
    EXPECT_EQ(text, "1.4.0");
    // A path that ends in a slash names no file and is refused with 12. The pointer held the first
    // product before the call, so null afterwards shows that it is reset on failure, and the
    // scanner is not asked again.
    EXPECT_EQ(db->addProduct(QV::GP::FileName((dir / "lib").string() + "/"), product), 12u);
    EXPECT_EQ(product, nullptr);
    EXPECT_EQ(scanner.scanned.size(), 1u);
}

TEST_F(ProductDatabase, NameConflicts)
{
    using namespace QV::Pelvar;
    struct Side {
        std::int32_t type;
        std::string internalName;
        std::int32_t value;
    };
    struct Case {
        const char* what;
        Side first, second;
        std::string firstShows, secondShows;
    };
    // Two products with the same name must be told apart: one keeps "Name" and the other shows its
    // internal name. The greater value keeps it, so 2 beats 1; at equal values the one added first
    // does. With both values 0, a bundle keeps it against a plug-in in either order. If the
    // internal names are no different, both go on showing "Name".
    const std::vector<Case> cases = {
        {"greater value of the newcomer", {kProductPlugin, "Old Int", 1}, {kProductPlugin, "New Int", 2}, "Old Int", "Name"},
        {"equal values", {kProductPlugin, "Old Int", 1}, {kProductPlugin, "New Int", 1}, "Name", "New Int"},
        {"bundle first", {kProductBundle, "Bundle Int", 0}, {kProductPlugin, "Plugin Int", 0}, "Name", "Plugin Int"},
        {"plug-in first", {kProductPlugin, "Plugin Int", 0}, {kProductBundle, "Bundle Int", 0}, "Plugin Int", "Name"},
        {"no internal names", {kProductPlugin, "Name", 0}, {kProductPlugin, "Name", 0}, "Name", "Name"},
    };
    // Runs on over the rows and is not reset. Clearing the product database leaves the description
    // database as it is, so the records of earlier rows remain and neither UPIDs nor keys may
    // repeat.
    int byte = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        db->clear();
        ProductInfo* first = add("KeyF" + std::to_string(byte), c.first.type, "", byte);
        ++byte;
        ProductInfo* second = add("KeyS" + std::to_string(byte), c.second.type, "", byte);
        ++byte;
        // The pairs are copies, but info is a pointer, so these lines change the real records.
        // They replace the names add() took from the key, and must run before the products are
        // created and added below.
        for (auto [info, side] : {std::pair {first, c.first}, std::pair {second, c.second}}) {
            info->name = "Name";
            info->internalName = side.internalName;
            info->value = side.value;
        }
        db->addProductToDB(db->createProduct(first));
        db->addProductToDB(db->createProduct(second));
        EXPECT_EQ(db->findByUpid(first->upid)->getDisplayName(), c.firstShows);
        EXPECT_EQ(db->findByUpid(second->upid)->getDisplayName(), c.secondShows);
        // The error is expected exactly when both products end up showing the same text, which is
        // the last row. The capture is made anew for each row, so a message cannot count for a
        // later one.
        EXPECT_EQ(logged(log, "ERROR: No internal names given for conflicting products"), c.firstShows == c.secondShows);
    }
}

TEST_F(ProductDatabase, SupersessionsOfAFullScan)
{
    using namespace QV::Pelvar;
    ProductInfo* newer = add("Newer", kProductContent, "f01", 1);
    ProductInfo* older = add("Older", kProductContent, "f02", 2);
    ProductInfo* absent = add("Absent", kProductContent, "f03", 3);
    SupersessionEntry entry;
    entry.upid = older->upid;
    entry.range.minVersion = VersionNumber(2, 0, 0);
    newer->addSupersession(entry);
    // The same entry is changed and added a second time, so the range from 2.0.0 holds for both.
    // This product has no registry key, and an entry for it must do no harm when the scan does not
    // find it.
    entry.upid = absent->upid;
    newer->addSupersession(entry);
    value("Newer", "ContentDir", "/data/newer");
    value("Newer", "ContentVersion", "2.1");
    value("Older", "ContentDir", "/data/older");
    {
        LogCapture log(3);
        db->scanInstalledProducts();
        EXPECT_TRUE(logged(log, "Found supersession: installed product 'Older' (version = 1.0.0.0, UPID = " +
                                    QV::GP::uuidToString(older->upid) + ") is superseded by installed product 'Newer' "
                                    "(version = 2.1.0.0, UPID = " + QV::GP::uuidToString(newer->upid) + ")"));
    }
    ASSERT_NE(db->findByUpid(older->upid), nullptr);
    EXPECT_TRUE(db->findByUpid(older->upid)->superseded);
    EXPECT_FALSE(db->findByUpid(newer->upid)->superseded);
    EXPECT_EQ(db->findByUpid(absent->upid), nullptr);

    // Below its own range the newer product supersedes nothing (a fresh
    // database: the flag set by a scan is never cleared).
    value("Newer", "ContentVersion", "1.5");
    // The old database could not show the lower version in any case: a known product keeps the
    // greater content version, so it would stay at 2.1 while the registry now says 1.5.
    ProductDB fresh(infos, engine, &env);
    fresh.scanInstalledProducts();
    ASSERT_NE(fresh.findByUpid(older->upid), nullptr);
    EXPECT_FALSE(fresh.findByUpid(older->upid)->superseded);
}

TEST_F(ProductDatabase, PicturesAreLoadedOncePerFileAndFromTheirApplication)
{
    using namespace QV::Pelvar;
    using Folder = ServiceEnvironment::Folder;
    const auto icons = env.folder(Folder::SharedTool) / "icons";
    // Each picture of this test has its own size, so a check of the width tells which file was
    // loaded.
    writePng(icons / "Shared.png", 2, 3);
    const std::vector<std::uint8_t> headerBytes = writePng(env.dir / "header.png", 4, 1);
    // This one exists only in the folder for the x86 tools, so finding it shows that the search
    // goes on there when the first folder has no such file.
    writePng(env.folder(Folder::SharedToolX86) / "icons" / "Old.png", 5, 5);

    ProductInfo* first = add("First", kProductContent, "g01", 1);
    ProductInfo* second = add("Second", kProductContent, "g02", 2);
    for (ProductInfo* info : {first, second}) {
        info->icon.kind = PictureKind::text;
        info->icon.text = "Shared.bmp"; // the extension becomes png
    }
    first->header.kind = PictureKind::data;
    first->header.data = headerBytes;
    second->logo.kind = PictureKind::text;
    // A name without an extension is looked up as png too, so "Old" finds Old.png.
    second->logo.text = "Old";
    // The products are created but not added to the database. getImage works on the product it is
    // given, so that is enough here.
    auto a = db->createProduct(first);
    auto b = db->createProduct(second);

    // The second argument chooses the picture: 0 is the icon, 1 the header and 2 the logo.
    const auto icon = db->getImage(*a, 0);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->width(), 2);
    EXPECT_EQ(icon->height(), 3);
    // The id is stored in the product by the request above. Zero stands for "no picture", which is
    // also what the load calls return when they fail.
    const std::uint32_t id = a->getImageId(0);
    EXPECT_NE(id, 0u);
    // The file is read once: gone now, the second product still gets it.
    std::filesystem::remove(icons / "Shared.png");
    EXPECT_EQ(db->getImage(*b, 0), icon);
    // Both products share one picture object and one id, since their icon texts name the same
    // file.
    EXPECT_EQ(b->getImageId(0), id);
    EXPECT_EQ(db->getImage(*a, 0), icon);

    const auto header = db->getImage(*a, 1);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->width(), 4);
    EXPECT_GT(a->getImageId(1), id); // ids are never reused
    const auto logo = db->getImage(*b, 2);
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->width(), 5);
    // So far each picture came from a folder or from the description's own bytes, so no client was
    // asked.
    EXPECT_TRUE(env.requested.empty());

    // A name may point into a file container of the icons folder.
    const auto packed = env.dir / "packed.png";
    // Written outside the icons folder, so the picture can be found only through the container.
    writePng(packed, 6, 2);
    QV::GP::ContentInfo entry;
    entry.name = "Art/Packed.png";
    entry.size = std::filesystem::file_size(packed);
    entry.sourceFile = QV::GP::FileName(packed.string());
    {
        // The inner block closes the container before the load below opens the same file for
        // reading.
        QV::GP::FileContainerStorage container;
        ASSERT_TRUE(container.open(QV::GP::FileName((icons / "Pack.zqx").string()), QV::GP::kModeReadWrite, 0,
                                   QV::GP::FileContainerStorage::kWholeFile));
        ASSERT_EQ(container.appendContentList({entry}, false, true).size(), 1u);
    }
    QV::GP::setContainerAccess(&QV::GP::fileContainerAccess());
    // The part before "<" names the container in the icons folder and the part after it the entry.
    // The extension is replaced here as well, so Packed.tga finds Packed.png.
    const std::uint32_t fromPack = db->loadImageFromFile("Pack.zqx<Art/Packed.tga");
    // Withdrawn right after the load and before the next ASSERT, which could otherwise end the
    // test with the access still set.
    QV::GP::setContainerAccess(nullptr);
    ASSERT_NE(db->findImage(fromPack), nullptr);
    EXPECT_EQ(db->findImage(fromPack)->width(), 6);

    // Bytes that are no picture give none; a name no folder has goes to the
    // engine's clients, and a name with a folder part never reaches a folder.
    EXPECT_EQ(db->loadImageFromData({1, 2, 3, 4}), 0u);
    {
        LogCapture log;
        EXPECT_EQ(db->loadImageFromFile("Missing"), 0u);
        EXPECT_TRUE(logged(log, "Could not load image from file Missing"));
        EXPECT_TRUE(logged(log, "WARNING: Client could not load image Missing"));
    }
    // The file lies one level above the icons folder, exactly where "../Escaped" would lead. The
    // load must fail although the picture exists.
    writePng(env.folder(Folder::SharedTool) / "Escaped.png", 1, 1);
    EXPECT_EQ(db->loadImageFromFile("../Escaped"), 0u);
    // From here on the client can supply a picture. The same name failed above, so its success now
    // shows that a failed load is not remembered.
    env.fillPicture = [](QV::UIA::Picture& picture) { return picture.resize(7, 1, true); };
    const std::uint32_t filled = db->loadImageFromFile("Missing");
    ASSERT_NE(db->findImage(filled), nullptr);
    EXPECT_EQ(db->findImage(filled)->width(), 7);
    // Clients are asked once for each failed folder search, in order, whether or not they can
    // help. Loads from raw bytes and from the container leave no entry.
    EXPECT_EQ(env.requested, (std::vector<std::string> {"Missing", "../Escaped", "Missing"}));

    // A content library without an icon shows its powering application's,
    // looked up again on each request; without that application, none.
    ProductInfo* app = add("App", kProductApp, "g03", 3);
    app->applicationId = 7;
    // The text is still "Shared.bmp", whose file was removed above. The icon therefore comes from
    // the pictures already loaded and must be the very same object.
    app->icon = first->icon;
    ProductInfo* powered = add("Powered", kProductContent, "g04", 4);
    powered->poweredByApplicationId = 7;
    ProductInfo* orphan = add("Orphan", kProductContent, "g05", 5);
    // No record has application id 8, so there is nothing to borrow an icon from.
    orphan->poweredByApplicationId = 8;
    auto c = db->createProduct(powered);
    auto d = db->createProduct(orphan);
    EXPECT_EQ(db->getImage(*c, 0), icon);
    // The borrowed picture is not entered in the product: its own id stays 0, and the next request
    // looks for the application again.
    EXPECT_EQ(c->getImageId(0), 0u);
    EXPECT_EQ(db->getImage(*c, 2), nullptr); // logos are not borrowed
    LogCapture log;
    EXPECT_EQ(db->getImage(*d, 0), nullptr);
    EXPECT_TRUE(logged(log, "ERROR: Could not load icon (type 0) for Orphan"));
}

} // namespace
