#include "services/operations/product_scan.h"

#include "services/databases/engine_db.h"
#include "services/registry/product.h"
#include "services/registry/product_db.h"
#include "services/registry/product_info.h"
#include "services/registry/product_info_db.h"
#include "services/resources/resource_manager.h"

#include "varave/gp/special_folders.h"

#include <filesystem>
#include <system_error>

namespace QV::Pelvar {

namespace {

namespace fs = std::filesystem;

bool isFolder(const std::string& path)
{
    std::error_code error;
    return !path.empty() && fs::is_directory(fs::path(path), error);
}

const char* scanStartText(std::int32_t kind)
{
    switch (kind) {
    case ProductScan::kProductInfoScan: return "ProductScan::startImpl (Product Info Scan)";
    case ProductScan::kProductScan: return "ProductScan::startImpl (Product Scan)";
    case ProductScan::kCompleteScan: return "ProductScan::startImpl (Complete Scan)";
    default: return nullptr;
    }
}

// The folder below the shared program folder that a product name gives; an
// empty name or one that would leave that folder gives none.
std::string sharedFolderFor(const std::string& root, const std::string& name)
{
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos)
        return {};
    return (fs::path(root) / name).string();
}

} // namespace

// --- ProductScan ----------------------------------------------------------

ProductScan::ProductScan(std::int32_t kind, std::shared_ptr<ProductInfoDB> infos, std::shared_ptr<ProductDB> products,
                         ProductScanEnvironment environment, std::string productInfoPath, PA::SNPID number,
                         std::string rootText)
    : ThreadOperation(kind), infos_(std::move(infos)), products_(std::move(products)),
      environment_(std::move(environment)), productInfoPath_(std::move(productInfoPath)),
      rootText_(std::move(rootText)), number_(number)
{
}

std::shared_ptr<ProductScan> ProductScan::productScan(std::shared_ptr<ProductInfoDB> infos,
                                                      std::shared_ptr<ProductDB> products,
                                                      ProductScanEnvironment environment, PA::SNPID number,
                                                      std::int32_t afterScan, std::string rootText)
{
    auto scan = std::make_shared<ProductScan>(kProductScan, std::move(infos), std::move(products),
                                              std::move(environment), std::string {}, number, std::move(rootText));
    scan->scanResourcesAfterwards_ = afterScan == 1;
    return scan;
}

ProductScan::~ProductScan() = default;

std::uint32_t ProductScan::startImpl()
{
    const char* text = scanStartText(static_cast<std::int32_t>(kind()));
    if (!text || !infos_ || !products_)
        return 1;
    log(text, 5);
    runOnOwnThread([this] { run(); });
    return 0;
}

void ProductScan::run()
{
    const auto kindNow = static_cast<std::int32_t>(kind());
    if (kindNow == kProductInfoScan || kindNow == kCompleteScan)
        loadProductInfos();
    // An abort is looked at between the steps; the scan still ends through
    // finish, so that the engine gets its product lock back.
    if (isAbortRequested()) {
        finish(1, PA::OperationData(1, "aborted"));
        return;
    }
    if (kindNow == kProductScan || kindNow == kCompleteScan)
        scanProducts();
    finish(0, PA::OperationData {});
}

void ProductScan::loadProductInfos()
{
    if (!productInfoPath_.empty()) {
        GP::FileName path(productInfoPath_);
        std::error_code error;
        if (fs::is_regular_file(fs::path(productInfoPath_), error))
            infos_->readProductInfo(path, kReadNormal);
        else {
            GP::FileName folder;
            folder.setFolder(productInfoPath_, true);
            infos_->loadProductInfosFromDirectory(folder, kReadNormal);
        }
        return;
    }
    GP::FileName database;
    if (!environment_.productDatabaseFile || !environment_.productDatabaseFile(database))
        log("Could not open the service's user registry", 2);
    infos_->loadProductInfoDB(database.fullPath());
    GP::FileName config;
    if (!infos_->hintFileSeen() && environment_.configFolder && environment_.configFolder(config))
        infos_->loadProductInfosFromDirectory(config, kReadNormal);
}

void ProductScan::scanProducts()
{
    if (number_.isNone())
        products_->clear();
    // The root text has no use in this product database: the facade always
    // passes an empty one.
    if (!number_.isNone()) {
        products_->scanProductByNumber(number_);
        return;
    }
    products_->scanInstalledProducts([this](const std::string& name, std::unique_ptr<PA::tProgressData> progress) {
        if (progress)
            reportProgress(name, *progress);
    });
}

std::vector<Product*> collectInstalledProducts(const ProductDB& products)
{
    std::vector<Product*> out;
    for (const auto& [upid, product] : products.products())
        if (product && product->isInstalled(true))
            out.push_back(product.get());
    return out;
}

// --- The resource manager's part --------------------------------------------

bool ResourceManagerScanner::resourceRootExists() const { return manager_ && isFolder(manager_->getResourceRoot()); }

bool ResourceManagerScanner::scanFolder(const std::string& folder)
{
    GP::FileName name;
    name.setFolder(folder, true);
    return manager_ && manager_->scan(name);
}

bool ResourceManagerScanner::sharedProgramFolder(std::string& out) const
{
    GP::FileName folder;
    if (!GP::getCommonProgramFilesFolder(folder, true))
        return false;
    out = folder.fullPath();
    return true;
}

// --- ProductResourceScan -------------------------------------------------------

ProductResourceScan::ProductResourceScan(const std::vector<Product*>& products, std::shared_ptr<EngineDB> engineDb,
                                         std::shared_ptr<ResourceFolderScanner> scanner)
    : Operation2(kKind), engineDb_(std::move(engineDb)), scanner_(std::move(scanner))
{
    if (!scanner_ || !scanner_->resourceRootExists()) {
        // Without the resource folder nothing of the cache is true any more:
        // every product brings its resources anew.
        if (engineDb_)
            engineDb_->clearResourceCache();
        products_ = products;
    } else {
        for (Product* product : products)
            if (product && product->info && !product->info->upidGenerated &&
                (product->installChange == kChangeNewInstallation || product->installChange == kChangeUpdated))
                products_.push_back(product);
    }
    for (Product* product : products_)
        if (product)
            if (std::shared_ptr<Product> owner = product->weak_from_this().lock())
                keptAlive_.push_back(std::move(owner));
    log("ProductResourceScan::ProductResourceScan : " + std::to_string(products_.size()) +
            " products need rescan",
        5);
}

ProductResourceScan::~ProductResourceScan() { finishLifetime(); }

bool ProductResourceScan::isEqual(const Operation2& other) const
{
    const auto* scan = dynamic_cast<const ProductResourceScan*>(&other);
    return scan && scan->engineDb_ == engineDb_ && scan->products_ == products_;
}

void ProductResourceScan::onStartImpl()
{
    log("ProductResourceScan::onStartImpl", 5);
    perform();
}

bool ProductResourceScan::scanSharedFolder(const Product& product, const std::string& sharedRoot)
{
    const ProductInfo& info = *product.info;
    std::string tried = sharedFolderFor(sharedRoot, info.name);
    if (!isFolder(tried) && info.internalName != info.name) {
        log("ProductResourceScan::perform : " + tried + " does not exist", 2);
        tried = sharedFolderFor(sharedRoot, info.internalName);
    }
    if (!isFolder(tried)) {
        log("ProductResourceScan::perform : " + tried + " does not exist", 2);
        return true;
    }
    log("ProductResourceScan::perform : " + tried, 5);
    return scanner_->scanFolder(tried);
}

void ProductResourceScan::perform()
{
    log("ProductResourceScan::perform : started product resource scan", 5);
    std::string sharedRoot;
    if (scanner_ && !scanner_->sharedProgramFolder(sharedRoot))
        log("Could not retrieve shared program directory (native)", 1);
    for (Product* product : products_) {
        if (!scanner_ || !product || !product->info)
            continue;
        bool failed = false;
        if (!product->contentDir.empty()) {
            log("ProductResourceScan::perform : [content dir] " + product->contentDir, 5);
            failed = !scanner_->scanFolder(product->contentDir) || failed;
        }
        const std::string installDir = product->getInstallDir(1);
        if (!installDir.empty()) {
            log("ProductResourceScan::perform : [install dir] " + installDir, 5);
            failed = !scanner_->scanFolder(installDir) || failed;
        }
        if (!scanSharedFolder(*product, sharedRoot))
            continue;
        if (failed || product->info->upidGenerated || !engineDb_)
            continue;
        const std::int32_t type = product->info->type;
        const VersionNumber version = type == kProductNone || type == kProductContent
                                          ? product->contentVersion
                                          : product->getInstalledVersion(1);
        engineDb_->setInstalledVersion(product->info->upid, version);
    }
    log("ProductResourceScan::perform : end of product resource scan", 5);
    onFinished(0, nullptr, false);
}

std::unique_ptr<Operation2> ProductResourceScanDef::create() const
{
    return std::make_unique<ProductResourceScan>(products_, engineDb_, scanner_);
}

} // namespace QV::Pelvar
