// The product scan over the real product databases and the resource scan
// over a recording folder scanner and the real resource manager.

#include "services/operations/product_scan.h"

#include "services/databases/engine_db.h"
#include "services/registry/product.h"
#include "services/registry/product_db.h"
#include "services/registry/product_info.h"
#include "services/registry/product_info_db.h"
#include "services/resources/resource_manager.h"

#include "platform/registry/registry_store.h"
#include "testsupport/test_support.h"
#include "varave/gp/uuid.h"
#include "varave/qvxml/init_xml.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace QV::Pelvar {
namespace {

namespace fs = std::filesystem;
constexpr auto kScanBound = std::chrono::seconds(60);

// Records every folder it is asked to scan; a folder can be made to fail,
// and the first scan can be held until the test lets it go.
class FolderRecorder : public ResourceFolderScanner {
public:
    FolderRecorder(bool rootExists, std::string shared) : rootExists_(rootExists), shared_(std::move(shared)) {}
    bool resourceRootExists() const override { return rootExists_; }
    bool scanFolder(const std::string& folder) override
    {
        std::unique_lock lock(mutex_);
        scanned_.push_back(folder);
        changed_.notify_all();
        if (hold_)
            changed_.wait_for(lock, kScanBound, [&] { return !hold_; });
        return folder != failing;
    }
    bool sharedProgramFolder(std::string& out) const override
    {
        out = shared_;
        return true;
    }
    std::vector<std::string> scanned() const
    {
        std::lock_guard lock(mutex_);
        return scanned_;
    }
    void hold() { hold_ = true; }
    void release()
    {
        std::lock_guard lock(mutex_);
        hold_ = false;
        changed_.notify_all();
    }
    bool waitForScans(std::size_t count)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kScanBound, [&] { return scanned_.size() >= count; });
    }
    std::string failing;

private:
    bool rootExists_;
    std::string shared_;
    bool hold_ = false;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> scanned_;
};

// The messages of the scans a test starts, waited for with a bound.
class ScanMessages : public OperationManager::Client {
public:
    void onOperationMessage(const OperationManager::tOperationInfo& info, Operation2::eMessage message,
                            std::uint32_t code, std::shared_ptr<PA::MessageData>) override
    {
        std::lock_guard lock(mutex_);
        journal_.push_back(std::to_string(info.id) + ":" + std::to_string(message) + "/" + std::to_string(code));
        changed_.notify_all();
    }
    // The finished message (a joined client hears nothing after it).
    bool waitFinished(std::uint32_t id)
    {
        const std::string wanted = std::to_string(id) + ":2/0";
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kScanBound, [&] {
            return std::find(journal_.begin(), journal_.end(), wanted) != journal_.end();
        });
    }
    std::vector<std::string> journal() const
    {
        std::lock_guard lock(mutex_);
        return journal_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> journal_;
};

class ProductScans : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::registry::closeStore();
        if (!XML::isXmlSubsystemStarted())
            XML::initXmlSubsystem(XML::kXmlInterfaceVersion, XML::kXmlBuildWord);
        if (!TaskScheduler::instance().isStarted()) {
            ASSERT_EQ(TaskScheduler::instance().start(), 0u);
        }
        infos = std::make_shared<ProductInfoDB>();
        engineDb = std::make_shared<EngineDB>(GP::FileName((sandbox.path() / "pal.db").string()));
        ASSERT_TRUE(engineDb->isReady());
        products = std::make_shared<ProductDB>(infos, engineDb);
    }
    void TearDown() override { platform::registry::closeStore(); }

    // A product in the database, made as the database makes them.
    std::shared_ptr<Product> addProduct(const std::string& upid, const std::string& name, std::uint32_t change,
                                        bool generated = false, std::int32_t type = kProductContent)
    {
        ProductInfo* record = infos->takeRecord();
        record->upid = GP::parseUUID(upid);
        record->upidGenerated = generated;
        record->name = name;
        record->internalName = name;
        record->type = type;
        record->regKey.setResolved(name);
        infos->addProductInfo(record, false);
        auto product = products->createProduct(record);
        product->installState = kInstalled;
        products->addProductToDB(product);
        product->installChange = change; // after the database's own classification
        return product;
    }

    zt::TempDir sandbox;
    // The registry stand-in and the folders the products are looked for in.
    zt::ScopedEnv user {"XDG_CONFIG_HOME", (sandbox.path() / "user").c_str()};
    zt::ScopedEnv machine {"QV_MACHINE_DIR", (sandbox.path() / "machine").c_str()};
    zt::ScopedEnv documents {"XDG_DOCUMENTS_DIR", (sandbox.path() / "documents").c_str()};
    std::shared_ptr<ProductInfoDB> infos;
    std::shared_ptr<EngineDB> engineDb;
    std::shared_ptr<ProductDB> products;
};

constexpr const char* kFirstUpid = "00000000-0000-4000-8000-0000000000b1";
constexpr const char* kSecondUpid = "00000000-0000-4000-8000-0000000000b2";
constexpr const char* kThirdUpid = "00000000-0000-4000-8000-0000000000b3";

std::size_t rowCount(const fs::path& database, const std::string& table)
{
    const auto run = zt::runCommand("sqlite3 '" + database.string() + "' 'SELECT COUNT(*) FROM " + table + ";'");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return static_cast<std::size_t>(std::stoul(run.output));
}

TEST_F(ProductScans, WithoutResourceRootTheCacheIsEmptiedAndEveryProductScanned)
{
    ResourceEntry entry;
    entry.name = "Keys";
    entry.type = "skin";
    entry.version = VersionNumber(1, 0, 0);
    ASSERT_EQ(engineDb->setResourceVersion(entry), 0);
    ASSERT_EQ(rowCount(sandbox.path() / "pal.db", "rsrc_cache"), 1u);

    auto fresh = addProduct(kFirstUpid, "Fresh", kChangeNewInstallation);
    auto old = addProduct(kSecondUpid, "Old", kChangeAlreadyInstalled);
    fresh->contentDir = (sandbox.path() / "fresh").string();
    old->contentDir = (sandbox.path() / "old").string();
    // The real resource manager over a root that does not exist.
    auto manager = std::make_shared<ResourceManager>(engineDb, (sandbox.path() / "no root").string());
    const std::vector<Product*> list = collectInstalledProducts(*products);
    ASSERT_EQ(list.size(), 2u);
    ProductResourceScan scan(list, engineDb, std::make_shared<ResourceManagerScanner>(manager));
    EXPECT_EQ(rowCount(sandbox.path() / "pal.db", "rsrc_cache"), 0u);
    EXPECT_EQ(scan.products(), list) << "new or not, every product is scanned";

    // With the root there, only new or updated products count.
    auto recorder = std::make_shared<FolderRecorder>(true, (sandbox.path() / "shared").string());
    ProductResourceScan kept(list, engineDb, recorder);
    EXPECT_EQ(kept.products(), std::vector<Product*> {fresh.get()});
}

TEST_F(ProductScans, GeneratedUpidsAreNeverScannedNorStoredAndSharedFoldersAreTried)
{
    const fs::path shared = sandbox.path() / "shared";
    fs::create_directories(shared / "Inner"); // the internal name's folder
    auto generated = addProduct(kFirstUpid, "Made", kChangeNewInstallation, true);
    generated->contentDir = (sandbox.path() / "made").string();
    // No content folder and an empty installation folder: only the shared
    // folder is tried, by name and then by internal name.
    auto bare = addProduct(kSecondUpid, "Bare", kChangeUpdated, false, kProductPlugin);
    bare->info->internalName = "Inner";
    bare->setTargetVersion(1, VersionNumber(2, 5, 0, 0));
    auto failing = addProduct(kThirdUpid, "Failing", kChangeNewInstallation);
    failing->contentDir = (sandbox.path() / "failing").string();
    failing->contentVersion = VersionNumber(3, 0, 0);

    auto recorder = std::make_shared<FolderRecorder>(true, shared.string());
    recorder->failing = failing->contentDir;
    ScanMessages messages;
    OperationManager manager;
    manager.setInitialised();
    const std::vector<Product*> list = collectInstalledProducts(*products);
    std::uint32_t id = 0;
    ASSERT_EQ(manager.startOperation(&messages, ProductResourceScanDef(list, engineDb, recorder), id), 0u);
    ASSERT_TRUE(messages.waitFinished(id));
    EXPECT_EQ(recorder->scanned(), (std::vector<std::string> {(shared / "Inner").string(), failing->contentDir}));

    VersionNumber stored;
    EXPECT_EQ(engineDb->getInstalledVersion(generated->info->upid, stored), 20) << "never stored";
    ASSERT_EQ(engineDb->getInstalledVersion(bare->info->upid, stored), 0);
    EXPECT_EQ(stored, VersionNumber(2, 5, 0, 0)) << "a plug-in records its installed version";
    EXPECT_EQ(engineDb->getInstalledVersion(failing->info->upid, stored), 20) << "a failed folder scan skips it";
    manager.shutdown();
}

TEST_F(ProductScans, AnEqualResourceScanJoinsTheRunningOne)
{
    auto product = addProduct(kFirstUpid, "Held", kChangeNewInstallation);
    product->contentDir = (sandbox.path() / "held").string();
    auto recorder = std::make_shared<FolderRecorder>(true, (sandbox.path() / "shared").string());
    recorder->hold();
    ScanMessages engineClient, other;
    OperationManager manager;
    manager.setInitialised();
    const std::vector<Product*> list = collectInstalledProducts(*products);
    std::uint32_t first = 0, second = 0, again = 0;
    ASSERT_EQ(manager.startOperation(&engineClient, ProductResourceScanDef(list, engineDb, recorder), first), 0u);
    ASSERT_TRUE(recorder->waitForScans(1));
    EXPECT_EQ(manager.startOperation(&other, ProductResourceScanDef(list, engineDb, recorder), second), 0u);
    EXPECT_EQ(second, first);
    const std::uint32_t refused =
        manager.startOperation(&engineClient, ProductResourceScanDef(list, engineDb, recorder), again);
    EXPECT_EQ(refused, 3u);
    EXPECT_EQ(engineResultForStart(refused), 13u);
    // Another engine database is other work.
    auto otherDb = std::make_shared<EngineDB>(GP::FileName((sandbox.path() / "other.db").string()));
    ProductResourceScan apart(list, otherDb, recorder);
    ProductResourceScan same(list, engineDb, recorder);
    EXPECT_FALSE(apart.isEqual(same));
    // A product scan may empty the database while the scan runs: the
    // products it holds stay valid until it ends.
    product.reset();
    products->clear();
    recorder->release();
    ASSERT_TRUE(engineClient.waitFinished(first));
    EXPECT_EQ(recorder->scanned().size(), 1u) << "one run for both";
    manager.shutdown();
}

// The older-family owner of a product scan: records what it reports.
class ScanOwner : public EngineBase {
public:
    void onOperationFinished(Operation&, std::int32_t result, const PA::OperationData*) override
    {
        results.push_back(result);
    }
    std::vector<std::int32_t> results;
};

TEST_F(ProductScans, ProductNumberZeroEmptiesTheDatabaseFirstANumberKeepsTheOthers)
{
    auto kept = addProduct(kFirstUpid, "Kept", kChangeAlreadyInstalled);
    ScanOwner owner;
    std::uint32_t id = 0;
    auto one = ProductScan::productScan(infos, products, {}, PA::SNPID(0x77), 0, std::string {});
    EXPECT_FALSE(one->resourceScanFollows());
    ASSERT_EQ(owner.startOperation(nullptr, id, one, true), 0u);
    EXPECT_GE(id, 10000u);
    EXPECT_EQ(products->findByUpid(kept->info->upid), kept.get());

    auto all = ProductScan::productScan(infos, products, {}, PA::SNPID {}, 1, std::string {});
    EXPECT_TRUE(all->resourceScanFollows());
    ASSERT_EQ(owner.startOperation(nullptr, id, all, true), 0u);
    // `kept` still holds the old product, so its address cannot come back.
    EXPECT_NE(products->findByUpid(kept->info->upid), kept.get());
    EXPECT_EQ(owner.results, (std::vector<std::int32_t> {0, 0}));

    auto unknown = std::make_shared<ProductScan>(4, infos, products, ProductScanEnvironment {}, std::string {},
                                                 PA::SNPID {}, std::string {});
    EXPECT_EQ(owner.startOperation(nullptr, id, unknown, false), 1u);
}

TEST_F(ProductScans, AProductInfoScanReadsTheGivenFileOrFolder)
{
    const std::string hint = "<ProductHints><Product version=\"1\"><Name>Lib</Name><UPID>" + std::string(kThirdUpid) +
                             "</UPID><Type>Content</Type><RegKey>Lib</RegKey><SNPID>012</SNPID></Product>"
                             "</ProductHints>";
    fs::create_directories(sandbox.path() / "infos");
    zt::writeFile(sandbox.path() / "infos" / "Lib.xml", hint);
    ScanOwner owner;
    std::uint32_t id = 0;
    auto scan = std::make_shared<ProductScan>(ProductScan::kProductInfoScan, infos, products,
                                              ProductScanEnvironment {}, (sandbox.path() / "infos").string(),
                                              PA::SNPID {}, std::string {});
    ASSERT_EQ(owner.startOperation(nullptr, id, scan, true), 0u);
    EXPECT_NE(infos->findByUpid(GP::parseUUID(kThirdUpid)), nullptr);

    // Without a path: the product database file and, with no hint file met,
    // the configuration folder.
    auto fresh = std::make_shared<ProductInfoDB>();
    auto freshProducts = std::make_shared<ProductDB>(fresh, engineDb);
    ProductScanEnvironment environment;
    bool askedForDatabase = false;
    environment.productDatabaseFile = [&](GP::FileName& out) {
        askedForDatabase = true;
        out.setPath((sandbox.path() / "Products.db").string());
        return true;
    };
    environment.configFolder = [&](GP::FileName& out) {
        out.setFolder((sandbox.path() / "infos").string(), true);
        return true;
    };
    auto standard = std::make_shared<ProductScan>(ProductScan::kProductInfoScan, fresh, freshProducts, environment,
                                                  std::string {}, PA::SNPID {}, std::string {});
    ASSERT_EQ(owner.startOperation(nullptr, id, standard, true), 0u);
    EXPECT_TRUE(askedForDatabase);
    EXPECT_NE(fresh->findByUpid(GP::parseUUID(kThirdUpid)), nullptr);
}

} // namespace
} // namespace QV::Pelvar
