#include "services/operations/service_engine_parts.h"

#include "services/download/download_manager2.h"
#include "services/engine/engine.h"
#include "services/engine/network_settings.h"
#include "services/operations/product_scan.h"
#include "services/resources/resource_manager.h"
#include "services/updates/update_db.h"

namespace QV::Pelvar {

DownloadManagerWorker::DownloadManagerWorker(DownloadManager2& manager) : manager_(manager) {}

bool DownloadManagerWorker::start(unsigned)
{
    if (manager_.initialised())
        return false;
    if (manager_.init() != 0)
        return false;
    const std::string folder = NetworkSettings::instance().downloadFolder();
    if (!folder.empty())
        manager_.setDownloadDir(folder);
    return true;
}

void DownloadManagerWorker::stop() { manager_.deInit(); }

ServiceEngineParts::ServiceEngineParts(Engine& engine)
    : engine_(engine), downloads_(DownloadManager2::instance())
{
}

ServiceEngineParts::~ServiceEngineParts() = default;

void ServiceEngineParts::downloadFolderChanged(const std::string& folder)
{
    if (downloads_.manager().initialised())
        downloads_.manager().setDownloadDir(folder);
}

std::shared_ptr<UpdateStore> ServiceEngineParts::makeUpdateStore() { return std::make_shared<UpdateDB>(); }

std::shared_ptr<ResourceStore> ServiceEngineParts::makeResourceStore(const std::shared_ptr<EngineDB>& engineDb)
{
    return std::make_shared<ResourceManager>(engineDb, std::string {});
}

std::shared_ptr<Operation> ServiceEngineParts::makeProductScan(std::uint32_t kind, const PA::SNPID& product,
                                                               std::int32_t afterScan, const std::string& path)
{
    std::shared_ptr<ProductInfoDB> infos = engine_.productInfoDbShared();
    std::shared_ptr<ProductDB> products = engine_.productDbShared();
    if (!infos || !products)
        return nullptr;
    ProductScanEnvironment environment;
    Engine* engine = &engine_;
    environment.productDatabaseFile = [engine](GP::FileName& out) {
        return engine->getFolder(ProductDatabaseFile, out);
    };
    environment.configFolder = [engine](GP::FileName& out) { return engine->getFolder(ConfigFolder, out); };
    switch (kind) {
    case ProductScan::kProductInfoScan:
        return std::make_shared<ProductScan>(ProductScan::kProductInfoScan, infos, products, environment, path,
                                             PA::SNPID {}, std::string {});
    case ProductScan::kProductScan:
        return ProductScan::productScan(infos, products, environment, product, afterScan, path);
    case ProductScan::kCompleteScan:
        return std::make_shared<ProductScan>(ProductScan::kCompleteScan, infos, products, environment,
                                             std::string {}, PA::SNPID {}, std::string {});
    default: return nullptr;
    }
}

} // namespace QV::Pelvar
