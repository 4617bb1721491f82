#include "services/engine/static_communicator.h"

#include "services/engine/engine.h"
#include "services/registry/product.h"

namespace QV::PA {

namespace {

// A product result as a handle: the facade and the product's UPID on 0,
// an empty handle otherwise.
std::uint32_t handleOf(std::uint32_t result, Pelvar::Product* product, StaticCommunicator* facade,
                       ProductHandle& out)
{
    out = {};
    if (result == 0 && product && product->info)
        out = {facade, product->info->upid};
    return result;
}

} // namespace

std::uint32_t toFacadeOperationKind(std::uint32_t managerKind)
{
    switch (managerKind) {
    case kDownloadOperation: return 15;
    case kResourceScanOperation: return 13;
    case kInstallerOperation: return 14;
    default: return 0;
    }
}

std::int32_t toFacadeError(std::uint32_t operationError)
{
    switch (operationError) {
    case 1: return 3;
    case 2: return 12;
    case 3:
    case 4: return 13;
    case 5: return 11;
    case 6: return 24;
    case 10: return 26;
    default: return 1;
    }
}

// --- CommunicationLayer --------------------------------------------------

std::uint32_t CommunicationLayer::addListener(ClientBase* listener)
{
    return listeners_.insert(listener).second ? 0 : 12;
}

std::uint32_t CommunicationLayer::removeListener(ClientBase* listener)
{
    return listeners_.erase(listener) != 0 ? 0 : 12;
}

void CommunicationLayer::onNotification(std::int32_t code, NotificationData& data)
{
    for (ClientBase* listener : listeners_)
        listener->onNotification(code, data);
}

void CommunicationLayer::queueOperationUpdate(const OperationUpdate& update, std::int32_t result,
                                              const OperationData* data)
{
    FacadeUpdate queued {update.operationId, update.operationKind, update.updateKind, result,
                         data ? std::make_shared<OperationData>(*data) : std::make_shared<OperationData>()};
    std::lock_guard lock(queueMutex_);
    queue_.push_back(std::move(queued));
}

std::size_t CommunicationLayer::queuedUpdates() const
{
    std::lock_guard lock(queueMutex_);
    return queue_.size();
}

std::uint32_t CommunicationLayer::startOperationForClient(ClientBase* client, const StartOperation& start)
{
    std::uint32_t id = 0;
    if (const std::uint32_t result = start(id); result != 0)
        return result;
    std::lock_guard lock(clientMapMutex_);
    clients_.emplace(id, client);
    return 0;
}

void CommunicationLayer::deliverOperationUpdates()
{
    std::list<FacadeUpdate> taken;
    {
        std::unique_lock lock(queueMutex_, std::try_to_lock);
        if (!lock.owns_lock())
            return;
        taken.swap(queue_);
    }
    for (const FacadeUpdate& update : taken) {
        ClientBase* client = nullptr;
        {
            std::lock_guard lock(clientMapMutex_);
            const auto entry = clients_.find(update.operationId);
            if (entry == clients_.end())
                continue;
            client = entry->second;
        }
        // Neither mutex is held here: the client may start further
        // operations from its slot.
        if (client && client != this)
            client->onOperationUpdate({update.operationId, update.operationKind, update.updateKind}, update.result,
                                      update.payload.get());
        if (update.updateKind == 3) {
            std::lock_guard lock(clientMapMutex_);
            clients_.erase(update.operationId);
        }
    }
}

// --- StaticCommunicator --------------------------------------------------

StaticCommunicator::StaticCommunicator() : engine_(Pelvar::Engine::instance()) {}

StaticCommunicator::StaticCommunicator(Pelvar::Engine& engine) : engine_(engine) {}

StaticCommunicator::~StaticCommunicator() { destroy(); }

std::uint32_t StaticCommunicator::create()
{
    created_ = true;
    return 0;
}

std::uint32_t StaticCommunicator::destroy()
{
    if (created_) {
        if (connected_)
            disconnect();
        created_ = false;
    }
    return 0;
}

std::uint32_t StaticCommunicator::connect()
{
    if (!created_)
        return 3;
    if (const std::uint32_t result = engine_.init(); result != 0)
        return result;
    const std::uint32_t registered = engine_.registerClient(this);
    if (registered == 0)
        connected_ = true;
    return registered;
}

std::uint32_t StaticCommunicator::disconnect()
{
    if (!created_)
        return 3;
    if (!connected_)
        return 0;
    if (const std::uint32_t result = engine_.unregisterClient(this); result != 0)
        return result;
    engine_.deInit();
    // Connected stays set: later calls reach the engine and get its 3.
    return 0;
}

std::uint32_t StaticCommunicator::checkEngineVersion(const qv::commons::VersionNumber& required)
{
    if (!connected_)
        return 4;
    return engine_.version() < required ? 9 : 0;
}

std::uint32_t StaticCommunicator::getEngineState()
{
    if (!connected_ || engine_.state() == Pelvar::Engine::kStateNotInitialised)
        return 0;
    return engine_.state() == Pelvar::Engine::kStateReady ? 1 : 2;
}

void StaticCommunicator::onOperationMessage(std::uint32_t operationId, std::uint32_t managerKind,
                                            std::uint32_t messageKind, std::uint32_t code,
                                            const std::shared_ptr<MessageData>& data)
{
    std::uint32_t updateKind = 0;
    switch (messageKind) {
    case kMessageStateChanged:
        if (code == 5)
            updateKind = 2;
        else if (code == 4)
            updateKind = 1;
        else
            return;
        break;
    case kMessageProgress: updateKind = 1; break;
    case kMessageFinished:
    case kMessageAborted:
    case kMessageError: updateKind = 3; break;
    default: break;
    }
    const std::int32_t result = messageKind == kMessageError ? toFacadeError(code) : 0;
    const OperationData payload = toOperationData(managerKind, messageKind, code, data);
    queueOperationUpdate({operationId, toFacadeOperationKind(managerKind), updateKind}, result, &payload);
}

std::uint32_t StaticCommunicator::getProxySettings(std::string& host, std::int32_t& port)
{
    return connected_ ? engine_.getProxySettings(host, port) : 4;
}

std::uint32_t StaticCommunicator::setProxySettings(const std::string& host, std::int32_t port, bool store)
{
    return connected_ ? engine_.setProxySettings(host, port, store) : 4;
}

std::uint32_t StaticCommunicator::getDownloadDir(std::string& out)
{
    return connected_ ? engine_.getDownloadDir(out) : 4;
}

std::uint32_t StaticCommunicator::setDownloadDir(const std::string& folder)
{
    return connected_ ? engine_.setDownloadDir(folder) : 4;
}

std::uint32_t StaticCommunicator::getUseElevation(bool& out)
{
    return connected_ ? engine_.getUseElevation(out) : 4;
}

std::uint32_t StaticCommunicator::setUseElevation(bool use)
{
    return connected_ ? engine_.setUseElevation(use) : 4;
}

std::uint32_t StaticCommunicator::getNumInstalledProducts(std::uint64_t& out, bool getSuperseded)
{
    if (!connected_)
        return 4;
    return engine_.getNumInstalledProducts(out, getSuperseded, true);
}

std::uint32_t StaticCommunicator::getInstalledProduct(SNPID number, ProductHandle& out, bool installed)
{
    if (!connected_)
        return 4;
    Pelvar::Product* product = nullptr;
    const std::uint32_t result = installed ? engine_.getInstalledProduct(number, product, true)
                                           : engine_.getDetectedProduct(number, product, true);
    return handleOf(result, product, this, out);
}

std::uint32_t StaticCommunicator::getProduct(const qv::commons::UPID& upid, ProductHandle& out)
{
    if (!connected_)
        return 4;
    Pelvar::Product* product = nullptr;
    return handleOf(engine_.getProduct(upid, product, true), product, this, out);
}

std::uint32_t StaticCommunicator::addProducts(const std::string& path, std::vector<ProductHandle>& out)
{
    if (!connected_)
        return 4;
    std::vector<qv::commons::UPID> upids;
    return appendHandles(engine_.addProducts(path, upids, true), upids, out);
}

std::uint32_t StaticCommunicator::appendHandles(std::uint32_t result, const std::vector<qv::commons::UPID>& upids,
                                                std::vector<ProductHandle>& out)
{
    if (result == 0)
        for (const auto& upid : upids)
            out.push_back({this, upid});
    return result;
}

std::uint32_t StaticCommunicator::getInstalledAuthApps(std::int32_t appId, const qv::commons::VersionNumber& minimum,
                                                       std::vector<ProductHandle>& out)
{
    if (!connected_)
        return 4;
    out.clear();
    std::vector<qv::commons::UPID> upids;
    return appendHandles(engine_.getInstalledAuthApps(appId, minimum, upids), upids, out);
}

std::uint32_t StaticCommunicator::getRelevantProducts(std::int32_t appId, const qv::commons::VersionNumber& appVersion,
                                                      std::vector<ProductHandle>& out, bool getSuperseded)
{
    if (!connected_)
        return 4;
    out.clear();
    std::vector<qv::commons::UPID> upids;
    return appendHandles(engine_.getRelevantProducts(appId, appVersion, upids, getSuperseded), upids, out);
}

std::uint32_t StaticCommunicator::productGetInstalledAuthApps(const qv::commons::UPID& upid,
                                                              std::vector<ProductHandle>& out)
{
    std::vector<qv::commons::UPID> upids;
    return appendHandles(engine_.productGetInstalledAuthApps(upid, upids), upids, out);
}

std::uint32_t StaticCommunicator::productGetBundleMembers(const qv::commons::UPID& upid,
                                                          std::vector<ProductHandle>& out)
{
    if (!connected_)
        return 4;
    std::vector<qv::commons::UPID> upids;
    return appendHandles(engine_.productGetBundleMembers(upid, upids, true), upids, out);
}

std::uint32_t StaticCommunicator::createProduct(SNPID number, ProductHandle& out)
{
    if (!connected_)
        return 4;
    Pelvar::Product* product = nullptr;
    return handleOf(engine_.createProduct(number, product), product, this, out);
}

std::uint32_t StaticCommunicator::productGetContentDir(const qv::commons::UPID& upid, std::string& out)
{
    return connected_ ? engine_.productGetContentDir(upid, out, true) : 4;
}

std::uint32_t StaticCommunicator::productGetProductName(const qv::commons::UPID& upid, std::string& out)
{
    return connected_ ? engine_.productGetProductName(upid, out, true) : 4;
}

std::uint32_t StaticCommunicator::productGetSNPID(const qv::commons::UPID& upid, SNPID& out)
{
    return connected_ ? engine_.productGetSNPID(upid, out, true) : 4;
}

std::uint32_t StaticCommunicator::productGetInstalledVersion(const qv::commons::UPID& upid, std::uint32_t target,
                                                             qv::commons::VersionNumber& out)
{
    return connected_ ? engine_.productGetInstalledVersion(upid, target, out, true) : 4;
}

std::uint32_t StaticCommunicator::productGetProductSpecificValue(const qv::commons::UPID& upid,
                                                                 const std::string& key, std::string& out)
{
    return connected_ ? engine_.productGetProductSpecificValue(upid, key, out, true) : 4;
}

std::uint32_t StaticCommunicator::productIsBundle(const qv::commons::UPID& upid, bool& out)
{
    return connected_ ? engine_.productIsBundle(upid, out, true) : 4;
}

std::uint32_t StaticCommunicator::getAuthAppFileExt(std::int32_t appId, std::uint32_t familyVersion, std::string& out)
{
    return connected_ ? engine_.getAuthAppFileExt(appId, familyVersion, out, true) : 4;
}

std::uint32_t StaticCommunicator::productGetDisplayName(const qv::commons::UPID& upid, std::string& out)
{
    return connected_ ? engine_.productGetDisplayName(upid, out, true) : 4;
}

std::uint32_t StaticCommunicator::productGetInternalName(const qv::commons::UPID& upid, std::string& out)
{
    return connected_ ? engine_.productGetInternalName(upid, out, true) : 4;
}

std::uint32_t StaticCommunicator::productGetFamilyName(const qv::commons::UPID& upid, std::string& out)
{
    return connected_ ? engine_.productGetFamilyName(upid, out, true) : 4;
}

std::uint32_t StaticCommunicator::productGetType(const qv::commons::UPID& upid, std::int32_t& out)
{
    return connected_ ? engine_.productGetType(upid, out, true) : 4;
}

std::uint32_t StaticCommunicator::productGetPoweredBy(const qv::commons::UPID& upid, std::int32_t& out)
{
    return connected_ ? engine_.productGetPoweredBy(upid, out, true) : 4;
}

std::uint32_t StaticCommunicator::productGetProductValue(const qv::commons::UPID& upid, std::int32_t& out)
{
    return connected_ ? engine_.productGetProductValue(upid, out, true) : 4;
}

std::uint32_t StaticCommunicator::productGetRegistryKey(const qv::commons::UPID& upid, std::string& out)
{
    return connected_ ? engine_.productGetRegistryKey(upid, out, true) : 4;
}

std::uint32_t StaticCommunicator::productGetPluginID(const qv::commons::UPID& upid, std::int32_t& out, bool variant)
{
    return connected_ ? engine_.productGetPluginID(upid, out, variant, true) : 4;
}

std::uint32_t StaticCommunicator::productIsCompatible(const qv::commons::UPID& upid, std::int32_t appId, bool& out)
{
    return connected_ ? engine_.productIsCompatible(upid, appId, out, true) : 4;
}

std::uint32_t StaticCommunicator::productHasNativeContent(const qv::commons::UPID& upid, std::int32_t appId,
                                                          const qv::commons::VersionNumber& version, bool& out)
{
    return connected_ ? engine_.productHasNativeContent(upid, appId, version, out) : 4;
}

std::uint32_t StaticCommunicator::productHasNativeContentForVersionsFrom(const qv::commons::UPID& upid,
                                                                         std::int32_t appId,
                                                                         const qv::commons::VersionNumber& version,
                                                                         bool& out)
{
    return connected_ ? engine_.productHasNativeContentForVersionsFrom(upid, appId, version, out) : 4;
}

std::uint32_t StaticCommunicator::productGetCompany(const qv::commons::UPID& upid, std::string& out)
{
    return connected_ ? engine_.productGetCompany(upid, out, true) : 4;
}

std::uint32_t StaticCommunicator::startCompleteScanForClient(ClientBase* client, bool wait)
{
    if (!connected_)
        return 4;
    return startOperationForClient(
        client, [&](std::uint32_t& id) { return engine_.startCompleteScan(this, id, wait); });
}

std::uint32_t StaticCommunicator::startProductScanForClient(ClientBase* client, const SNPID& product,
                                                            std::int32_t afterScan, bool wait)
{
    if (!connected_)
        return 4;
    // The engine's product scan takes a text of its own; the facade hands
    // it an empty one.
    return startOperationForClient(client, [&](std::uint32_t& id) {
        return engine_.startProductScan(this, id, product, afterScan, std::string {}, wait);
    });
}

std::uint32_t StaticCommunicator::startLoadProductInfosForClient(ClientBase* client, const std::string& path,
                                                                 bool wait)
{
    if (!connected_)
        return 4;
    return startOperationForClient(
        client, [&](std::uint32_t& id) { return engine_.startLoadProductInfos(this, id, path, wait); });
}

std::uint32_t StaticCommunicator::startMetalinkDownloadForClient(ClientBase* client, const std::string& metalink,
                                                                 std::uint32_t& operationId)
{
    if (!connected_)
        return 4;
    return startOperationForClient(client, [&](std::uint32_t& id) {
        const std::uint32_t started = engine_.startMetalinkDownload(&engineClient_, id, metalink);
        if (started == 0)
            operationId = id;
        return started;
    });
}

std::uint32_t StaticCommunicator::startInstallerForClient(ClientBase* client, const Pelvar::InstallRequest& request,
                                                          bool silent, std::uint32_t& operationId)
{
    if (!connected_)
        return 4;
    return startOperationForClient(client, [&](std::uint32_t& id) {
        const std::uint32_t started = engine_.startInstaller(&engineClient_, id, request, silent);
        if (started == 0)
            operationId = id;
        return started;
    });
}

std::uint32_t StaticCommunicator::cancelThreadOperations(std::uint32_t kind, bool wait)
{
    return connected_ ? engine_.cancelOperations(kind, wait) : 4;
}

void EngineClient::onOperationMessage(const Pelvar::OperationManager::tOperationInfo& info,
                                      Pelvar::Operation2::eMessage message, std::uint32_t code,
                                      std::shared_ptr<MessageData> data)
{
    facade_.onOperationMessage(info.id, info.kind, message, code, data);
}

std::uint32_t StaticCommunicator::productGetVendor(const qv::commons::UPID& upid, std::string& out)
{
    return connected_ ? engine_.productGetVendor(upid, out, true) : 4;
}

std::uint32_t StaticCommunicator::productGetWebsite(const qv::commons::UPID& upid, std::string& out)
{
    return connected_ ? engine_.productGetWebsite(upid, out, true) : 4;
}

std::uint32_t StaticCommunicator::productGetShopLink(const qv::commons::UPID& upid, std::string& out)
{
    return connected_ ? engine_.productGetShopLink(upid, out, true) : 4;
}

std::uint32_t StaticCommunicator::productGetBinaryName(const qv::commons::UPID& upid, std::uint32_t target,
                                                       std::string& out)
{
    return connected_ ? engine_.productGetBinaryName(upid, target, out, true) : 4;
}

std::uint32_t StaticCommunicator::productIsZQSEnabled(const qv::commons::UPID& upid, bool& out)
{
    return connected_ ? engine_.productIsZQSEnabled(upid, out, true) : 4;
}

std::uint32_t StaticCommunicator::productGetInstallName(const qv::commons::UPID& upid, std::string& out)
{
    return connected_ ? engine_.productGetInstallName(upid, out, true) : 4;
}

std::uint32_t StaticCommunicator::productGetFlavourValue(const qv::commons::UPID& upid, std::int32_t& out)
{
    return connected_ ? engine_.productGetFlavourValue(upid, out, true) : 4;
}

std::uint32_t StaticCommunicator::productIsUpgradeable(const qv::commons::UPID& upid, bool& out)
{
    return connected_ ? engine_.productIsUpgradeable(upid, out, true) : 4;
}

std::uint32_t StaticCommunicator::productGetInstallDir(const qv::commons::UPID& upid, std::uint32_t target,
                                                       std::string& out)
{
    return connected_ ? engine_.productGetInstallDir(upid, target, out, true) : 4;
}

std::uint32_t StaticCommunicator::productSetInstallDir(const qv::commons::UPID& upid, std::uint32_t target,
                                                       const std::string& folder)
{
    return connected_ ? engine_.productSetInstallDir(upid, target, folder, true) : 4;
}

std::uint32_t StaticCommunicator::productSetContentDir(const qv::commons::UPID& upid, const std::string& folder)
{
    return connected_ ? engine_.productSetContentDir(upid, folder, true) : 4;
}

std::uint32_t StaticCommunicator::productGetProductSpecificValue(const qv::commons::UPID& upid,
                                                                 const std::string& key, std::int32_t& out)
{
    return connected_ ? engine_.productGetProductSpecificValue(upid, key, out, true) : 4;
}

std::uint32_t StaticCommunicator::productGetProductSpecificKeyAndStringValue(const qv::commons::UPID& upid,
                                                                             std::uint32_t index, std::string& key,
                                                                             std::string& out)
{
    return connected_ ? engine_.productGetProductSpecificKeyAndStringValue(upid, index, key, out, true) : 4;
}

std::uint32_t StaticCommunicator::productGetProductSpecificKeyAndIntValue(const qv::commons::UPID& upid,
                                                                          std::uint32_t index, std::string& key,
                                                                          std::int32_t& out)
{
    return connected_ ? engine_.productGetProductSpecificKeyAndIntValue(upid, index, key, out, true) : 4;
}

std::uint32_t StaticCommunicator::productGetNumProductSpecificValue(const qv::commons::UPID& upid, std::int32_t& out)
{
    return connected_ ? engine_.productGetNumProductSpecificValue(upid, out, true) : 4;
}

std::uint32_t StaticCommunicator::productGetImage(const qv::commons::UPID& upid, int kind,
                                                  std::shared_ptr<UIA::Picture>& out)
{
    return connected_ ? engine_.productGetImage(upid, kind, out, true) : 4;
}

std::uint32_t StaticCommunicator::productIsInstalledAsBundleMember(const qv::commons::UPID& upid, bool& out)
{
    return connected_ ? engine_.productIsInstalledAsBundleMember(upid, out, true) : 4;
}

std::uint32_t StaticCommunicator::productIsPartOfBundle(const qv::commons::UPID& upid, SNPID bundle, bool& out)
{
    return connected_ ? engine_.productIsPartOfBundle(upid, bundle, out, true) : 4;
}

std::uint32_t StaticCommunicator::productGetBundleParentID(const qv::commons::UPID& upid, SNPID& out)
{
    return connected_ ? engine_.productGetBundleParentID(upid, out, true) : 4;
}

std::uint32_t StaticCommunicator::productGetBundleMemberFlavourName(const qv::commons::UPID& bundle,
                                                                    const qv::commons::UPID& member, std::string& out)
{
    return connected_ ? engine_.productGetBundleMemberFlavourName(bundle, member, out) : 4;
}

std::uint32_t StaticCommunicator::getCategoriesForProduct(const std::string& product, std::int32_t deviceType,
                                                          std::vector<std::string>& out)
{
    return connected_ ? engine_.getCategoriesForProduct(product, deviceType, out) : 4;
}

std::uint32_t StaticCommunicator::getCategories(std::int32_t deviceType, std::vector<std::string>& out)
{
    return connected_ ? engine_.getCategories(deviceType, out) : 4;
}

std::uint32_t StaticCommunicator::getCategoryProducts(std::int32_t deviceType, bool withVendor,
                                                      std::vector<std::string>& out)
{
    return connected_ ? engine_.getProducts(deviceType, withVendor, out) : 4;
}

std::uint32_t StaticCommunicator::getProductsInCategory(const std::string& category, std::int32_t deviceType,
                                                        bool withVendor, std::vector<std::string>& out)
{
    return connected_ ? engine_.getProductsInCategory(category, deviceType, withVendor, out) : 4;
}

std::uint32_t StaticCommunicator::productGetPartsOfBundle(const qv::commons::UPID& upid,
                                                          std::vector<ProductHandle>& out)
{
    if (!connected_)
        return 4;
    std::vector<qv::commons::UPID> upids;
    return appendHandles(engine_.productGetPartsOfBundle(upid, upids, true), upids, out);
}

std::uint32_t StaticCommunicator::updateUpdateDB(const std::string& json)
{
    return connected_ ? engine_.updateUpdateDB(json) : 4;
}

std::uint32_t StaticCommunicator::getAvailableDownloads(std::int32_t type, std::vector<qv::commons::DownloadID>& out)
{
    return connected_ ? engine_.getAvailableDownloads(type, out, true) : 4;
}

std::uint32_t StaticCommunicator::getAvailableDownloads(
    std::int32_t type, const std::vector<std::pair<qv::commons::UPID, qv::commons::VersionNumber>>& products,
    std::vector<qv::commons::DownloadID>& out)
{
    return connected_ ? engine_.getAvailableDownloads(type, products, out) : 4;
}

std::uint32_t StaticCommunicator::updateGetTitle(const qv::commons::DownloadID& id, std::string& out)
{
    return connected_ ? engine_.updateGetTitle(id, out, true) : 4;
}

std::uint32_t StaticCommunicator::updateGetType(const qv::commons::DownloadID& id, std::int32_t& out)
{
    return connected_ ? engine_.updateGetType(id, out, true) : 4;
}

std::uint32_t StaticCommunicator::updateGetProducts(const qv::commons::DownloadID& id,
                                                    std::vector<qv::commons::UPID>& out)
{
    return connected_ ? engine_.updateGetProducts(id, out) : 4;
}

std::uint32_t StaticCommunicator::updateGetVersion(const qv::commons::DownloadID& id, qv::commons::VersionNumber& out)
{
    return connected_ ? engine_.updateGetVersion(id, out, true) : 4;
}

std::uint32_t StaticCommunicator::updateGetDate(const qv::commons::DownloadID& id, std::string& out)
{
    return connected_ ? engine_.updateGetDate(id, out, true) : 4;
}

std::uint32_t StaticCommunicator::updateGetSize(const qv::commons::DownloadID& id, std::uint64_t& out)
{
    return connected_ ? engine_.updateGetSize(id, out, true) : 4;
}

std::uint32_t StaticCommunicator::updateGetInfo(const qv::commons::DownloadID& id, std::string& out)
{
    return connected_ ? engine_.updateGetInfo(id, out, true) : 4;
}

std::uint32_t StaticCommunicator::updateGetIcon(const qv::commons::DownloadID& id, std::shared_ptr<UIA::Picture>& out)
{
    return connected_ ? engine_.updateGetIcon(id, out, true) : 4;
}

std::uint32_t StaticCommunicator::updateGetFiles(const qv::commons::DownloadID& id, std::vector<std::string>& out)
{
    return connected_ ? engine_.updateGetFiles(id, out, true) : 4;
}

std::uint32_t StaticCommunicator::updateGetUPID(const qv::commons::DownloadID& id, qv::commons::UPID& out)
{
    return connected_ ? engine_.updateGetUPID(id, out, true) : 4;
}

std::uint32_t StaticCommunicator::updateGetMetalinkUrl(const qv::commons::DownloadID& id, std::string& out)
{
    return connected_ ? engine_.updateGetMetalinkUrl(id, out, true) : 4;
}

std::uint32_t StaticCommunicator::updateGetFileSetInfos(const qv::commons::DownloadID& id,
                                                        std::vector<DownloadFileSetInfo>& out)
{
    return connected_ ? engine_.updateGetFileSetInfos(id, out, true) : 4;
}

std::uint32_t StaticCommunicator::loadTranslationLanguage(const std::string& client, const std::string& language)
{
    return connected_ ? engine_.loadTranslationLanguage(client, language) : 4;
}

std::string StaticCommunicator::translate(const std::string& text, const std::string& domain,
                                          const std::string& client)
{
    return connected_ ? engine_.translate(text, domain, client) : text;
}

std::uint32_t productContentDir(const ProductHandle& handle, std::string& out)
{
    return handle.facade ? handle.facade->productGetContentDir(handle.upid, out) : 14;
}

std::uint32_t productName(const ProductHandle& handle, std::string& out)
{
    return handle.facade ? handle.facade->productGetProductName(handle.upid, out) : 14;
}

std::uint32_t productNumber(const ProductHandle& handle, SNPID& out)
{
    return handle.facade ? handle.facade->productGetSNPID(handle.upid, out) : 14;
}

std::uint32_t productInstalledVersion(const ProductHandle& handle, std::uint32_t target,
                                      qv::commons::VersionNumber& out)
{
    return handle.facade ? handle.facade->productGetInstalledVersion(handle.upid, target, out) : 14;
}

std::uint32_t productSpecificText(const ProductHandle& handle, const std::string& key, std::string& out)
{
    return handle.facade ? handle.facade->productGetProductSpecificValue(handle.upid, key, out) : 14;
}

std::uint32_t productIsBundle(const ProductHandle& handle, bool& out)
{
    return handle.facade ? handle.facade->productIsBundle(handle.upid, out) : 14;
}

} // namespace QV::PA
