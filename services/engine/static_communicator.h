#pragma once
// The host's only door into the service engine. Engine notifications reach
// the facade synchronously and go at once to the host's listeners.
// Operation updates are appended to the facade's queue under its mutex by
// the service threads that produce them, and are handed to the host clients
// registered for their operations only when the host calls
// deliverOperationUpdates from its interface thread, in queue order.
//
// Products come back as ProductHandles: the facade and the product's UPID.

#include "services/engine/client_base.h"
#include "services/engine/engine_client.h"
#include "services/engine/engine_parts.h"
#include "services/support/upid.h"

#include "varave/gp/version_number.h"
#include "varave/pa/snpid.h"

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace QV::Pelvar {
class Engine;
struct InstallRequest;
}

namespace QV::UIA {
class Picture;
}

namespace QV::PA {

class StaticCommunicator;

struct ProductHandle {
    StaticCommunicator* facade = nullptr;
    qv::commons::UPID upid {};
};

// One queued operation update; the payload is the queue's own copy.
struct FacadeUpdate {
    std::uint32_t operationId = 0;
    std::uint32_t operationKind = 0;
    std::uint32_t updateKind = 0;
    std::int32_t result = 0;
    std::shared_ptr<OperationData> payload;
};

// Operation-manager kinds as the host numbers them (7 download 15,
// 9 resource scan 13, 10 installer 14; others 0), and operation error codes
// as the host's results.
std::uint32_t toFacadeOperationKind(std::uint32_t managerKind);
std::int32_t toFacadeError(std::uint32_t operationError);

class CommunicationLayer : public ClientBase {
public:
    using StartOperation = std::function<std::uint32_t(std::uint32_t& operationId)>;

    // 12 when already there (add) or not there (remove).
    std::uint32_t addListener(ClientBase* listener);
    std::uint32_t removeListener(ClientBase* listener);
    // Starts the operation and, on 0, records the host client (null
    // allowed) as the receiver of its updates.
    std::uint32_t startOperationForClient(ClientBase* client, const StartOperation& start);
    // Returns at once, delivering nothing, while a service thread appends.
    void deliverOperationUpdates();

    void onNotification(std::int32_t code, NotificationData& data) override;
    void onOperationUpdate(const OperationUpdate& update, std::int32_t result, const OperationData* data) override
    {
        queueOperationUpdate(update, result, data);
    }
    void queueOperationUpdate(const OperationUpdate& update, std::int32_t result, const OperationData* data);

    std::size_t queuedUpdates() const;
    // The queue's mutex, held by an appending service thread (tests).
    std::mutex& queueMutex() { return queueMutex_; }

private:
    std::set<ClientBase*> listeners_;
    std::map<std::uint32_t, ClientBase*> clients_;
    std::list<FacadeUpdate> queue_;
    mutable std::mutex queueMutex_;
    std::mutex clientMapMutex_;
};

class StaticCommunicator : public CommunicationLayer {
public:
    StaticCommunicator();
    // The engine to forward to (tests); not owned.
    explicit StaticCommunicator(Pelvar::Engine& engine);
    ~StaticCommunicator() override;

    std::uint32_t create();
    std::uint32_t destroy();
    // 3 when not created; the engine's init error; 12 when already
    // connected.
    std::uint32_t connect();
    std::uint32_t disconnect();
    std::uint32_t checkEngineVersion(const qv::commons::VersionNumber& required);
    // The engine's scans started for a host client (null allowed), whose
    // updates it then receives at each delivery; 4 while not connected.
    std::uint32_t startCompleteScanForClient(ClientBase* client, bool wait);
    std::uint32_t startProductScanForClient(ClientBase* client, const SNPID& product, std::int32_t afterScan,
                                            bool wait);
    // 0 not connected or state 0, 1 ready, 2 any other state.
    std::uint32_t getEngineState();

    // An operation-manager message of an operation this facade asked for.
    void onOperationMessage(std::uint32_t operationId, std::uint32_t managerKind, std::uint32_t messageKind,
                            std::uint32_t code, const std::shared_ptr<MessageData>& data);

    std::uint32_t getProxySettings(std::string& host, std::int32_t& port);
    std::uint32_t setProxySettings(const std::string& host, std::int32_t port, bool store);
    std::uint32_t getDownloadDir(std::string& out);
    std::uint32_t setDownloadDir(const std::string& folder);
    std::uint32_t getUseElevation(bool& out);
    std::uint32_t setUseElevation(bool use);
    std::uint32_t getNumInstalledProducts(std::uint64_t& out, bool getSuperseded);
    // Installed only: the installed product, else the detected one.
    std::uint32_t getInstalledProduct(SNPID number, ProductHandle& out, bool installed);
    std::uint32_t getProduct(const qv::commons::UPID& upid, ProductHandle& out);
    // Appends to the list.
    std::uint32_t addProducts(const std::string& path, std::vector<ProductHandle>& out);
    std::uint32_t createProduct(SNPID number, ProductHandle& out);
    // The caller's list is cleared first, also when the engine fails.
    std::uint32_t getInstalledAuthApps(std::int32_t appId, const qv::commons::VersionNumber& minimum,
                                       std::vector<ProductHandle>& out);
    std::uint32_t getRelevantProducts(std::int32_t appId, const qv::commons::VersionNumber& appVersion,
                                      std::vector<ProductHandle>& out, bool getSuperseded);
    // Appends to the list; needs no connection.
    std::uint32_t productGetInstalledAuthApps(const qv::commons::UPID& upid, std::vector<ProductHandle>& out);
    // Appends to the list.
    std::uint32_t productGetBundleMembers(const qv::commons::UPID& upid, std::vector<ProductHandle>& out);
    std::uint32_t productGetContentDir(const qv::commons::UPID& upid, std::string& out);
    std::uint32_t productGetProductName(const qv::commons::UPID& upid, std::string& out);
    std::uint32_t productGetSNPID(const qv::commons::UPID& upid, SNPID& out);
    std::uint32_t productGetInstalledVersion(const qv::commons::UPID& upid, std::uint32_t target,
                                             qv::commons::VersionNumber& out);
    std::uint32_t productGetProductSpecificValue(const qv::commons::UPID& upid, const std::string& key,
                                                 std::string& out);
    std::uint32_t productIsBundle(const qv::commons::UPID& upid, bool& out);
    // The remaining queries, forwarded with wait set (4 while not
    // connected); getCategoryProducts is the engine's getProducts.
    std::uint32_t getAuthAppFileExt(std::int32_t appId, std::uint32_t familyVersion, std::string& out);
    std::uint32_t productGetDisplayName(const qv::commons::UPID& upid, std::string& out);
    std::uint32_t productGetInternalName(const qv::commons::UPID& upid, std::string& out);
    std::uint32_t productGetFamilyName(const qv::commons::UPID& upid, std::string& out);
    std::uint32_t productGetType(const qv::commons::UPID& upid, std::int32_t& out);
    std::uint32_t productGetPoweredBy(const qv::commons::UPID& upid, std::int32_t& out);
    std::uint32_t productGetProductValue(const qv::commons::UPID& upid, std::int32_t& out);
    std::uint32_t productGetRegistryKey(const qv::commons::UPID& upid, std::string& out);
    std::uint32_t productGetPluginID(const qv::commons::UPID& upid, std::int32_t& out, bool variant);
    std::uint32_t productIsCompatible(const qv::commons::UPID& upid, std::int32_t appId, bool& out);
    std::uint32_t productHasNativeContent(const qv::commons::UPID& upid, std::int32_t appId,
                                          const qv::commons::VersionNumber& version, bool& out);
    std::uint32_t productHasNativeContentForVersionsFrom(const qv::commons::UPID& upid, std::int32_t appId,
                                                         const qv::commons::VersionNumber& version, bool& out);
    std::uint32_t productGetCompany(const qv::commons::UPID& upid, std::string& out);
    std::uint32_t productGetVendor(const qv::commons::UPID& upid, std::string& out);
    std::uint32_t productGetWebsite(const qv::commons::UPID& upid, std::string& out);
    std::uint32_t productGetShopLink(const qv::commons::UPID& upid, std::string& out);
    std::uint32_t productGetBinaryName(const qv::commons::UPID& upid, std::uint32_t target, std::string& out);
    std::uint32_t productIsZQSEnabled(const qv::commons::UPID& upid, bool& out);
    std::uint32_t productGetInstallName(const qv::commons::UPID& upid, std::string& out);
    std::uint32_t productGetFlavourValue(const qv::commons::UPID& upid, std::int32_t& out);
    std::uint32_t productIsUpgradeable(const qv::commons::UPID& upid, bool& out);
    std::uint32_t productGetInstallDir(const qv::commons::UPID& upid, std::uint32_t target, std::string& out);
    std::uint32_t productSetInstallDir(const qv::commons::UPID& upid, std::uint32_t target, const std::string& folder);
    std::uint32_t productSetContentDir(const qv::commons::UPID& upid, const std::string& folder);
    std::uint32_t productGetProductSpecificValue(const qv::commons::UPID& upid, const std::string& key,
                                                 std::int32_t& out);
    std::uint32_t productGetProductSpecificKeyAndStringValue(const qv::commons::UPID& upid, std::uint32_t index,
                                                             std::string& key, std::string& out);
    std::uint32_t productGetProductSpecificKeyAndIntValue(const qv::commons::UPID& upid, std::uint32_t index,
                                                          std::string& key, std::int32_t& out);
    std::uint32_t productGetNumProductSpecificValue(const qv::commons::UPID& upid, std::int32_t& out);
    std::uint32_t productGetImage(const qv::commons::UPID& upid, int kind, std::shared_ptr<UIA::Picture>& out);
    std::uint32_t productIsInstalledAsBundleMember(const qv::commons::UPID& upid, bool& out);
    std::uint32_t productIsPartOfBundle(const qv::commons::UPID& upid, SNPID bundle, bool& out);
    std::uint32_t productGetBundleParentID(const qv::commons::UPID& upid, SNPID& out);
    std::uint32_t productGetBundleMemberFlavourName(const qv::commons::UPID& bundle, const qv::commons::UPID& member,
                                                    std::string& out);
    std::uint32_t getCategoriesForProduct(const std::string& product, std::int32_t deviceType,
                                          std::vector<std::string>& out);
    std::uint32_t getCategories(std::int32_t deviceType, std::vector<std::string>& out);
    std::uint32_t getCategoryProducts(std::int32_t deviceType, bool withVendor, std::vector<std::string>& out);
    std::uint32_t getProductsInCategory(const std::string& category, std::int32_t deviceType, bool withVendor,
                                        std::vector<std::string>& out);
    // Appends to the list.
    std::uint32_t productGetPartsOfBundle(const qv::commons::UPID& upid, std::vector<ProductHandle>& out);
    // The update database's answer and queries, forwarded (4 while not
    // connected); the feasible list is asked with wait set.
    std::uint32_t updateUpdateDB(const std::string& json);
    std::uint32_t getAvailableDownloads(std::int32_t type, std::vector<qv::commons::DownloadID>& out);
    std::uint32_t getAvailableDownloads(std::int32_t type,
                                        const std::vector<std::pair<qv::commons::UPID, qv::commons::VersionNumber>>& products,
                                        std::vector<qv::commons::DownloadID>& out);
    // The update getters, forwarded with wait set.
    std::uint32_t updateGetTitle(const qv::commons::DownloadID& id, std::string& out);
    std::uint32_t updateGetType(const qv::commons::DownloadID& id, std::int32_t& out);
    std::uint32_t updateGetProducts(const qv::commons::DownloadID& id, std::vector<qv::commons::UPID>& out);
    std::uint32_t updateGetVersion(const qv::commons::DownloadID& id, qv::commons::VersionNumber& out);
    std::uint32_t updateGetDate(const qv::commons::DownloadID& id, std::string& out);
    std::uint32_t updateGetSize(const qv::commons::DownloadID& id, std::uint64_t& out);
    std::uint32_t updateGetInfo(const qv::commons::DownloadID& id, std::string& out);
    std::uint32_t updateGetIcon(const qv::commons::DownloadID& id, std::shared_ptr<UIA::Picture>& out);
    std::uint32_t updateGetFiles(const qv::commons::DownloadID& id, std::vector<std::string>& out);
    std::uint32_t updateGetUPID(const qv::commons::DownloadID& id, qv::commons::UPID& out);
    std::uint32_t updateGetMetalinkUrl(const qv::commons::DownloadID& id, std::string& out);
    std::uint32_t updateGetFileSetInfos(const qv::commons::DownloadID& id, std::vector<DownloadFileSetInfo>& out);
    std::uint32_t loadTranslationLanguage(const std::string& client, const std::string& language);
    // The text unchanged while not connected.
    std::string translate(const std::string& text, const std::string& domain, const std::string& client);

    // The product-info scan of a folder or file (empty: the standard
    // files), for a host client as the other scans; 4 while not connected.
    std::uint32_t startLoadProductInfosForClient(ClientBase* client, const std::string& path, bool wait);
    // The download of a metalink document's files, for a host client whose
    // updates it then receives; 4 while not connected, else the engine's
    // answer (12 for a text that is no usable metalink document).
    std::uint32_t startMetalinkDownloadForClient(ClientBase* client, const std::string& metalink,
                                                 std::uint32_t& operationId);
    // The installation of a downloaded installer archive, for a host client
    // whose updates it then receives; 4 while not connected.
    std::uint32_t startInstallerForClient(ClientBase* client, const Pelvar::InstallRequest& request, bool silent,
                                          std::uint32_t& operationId);
    // Kind 0 asks every running scan to stop and returns at once; another
    // kind stops the running scan of that kind, waiting when asked.
    std::uint32_t cancelThreadOperations(std::uint32_t kind, bool wait);

    bool created() const { return created_; }
    bool connected() const { return connected_; }

private:
    // On 0, one handle per UPID appended in the engine's order.
    std::uint32_t appendHandles(std::uint32_t result, const std::vector<qv::commons::UPID>& upids,
                                std::vector<ProductHandle>& out);

    Pelvar::Engine& engine_;
    bool created_ = false;
    bool connected_ = false;
    EngineClient engineClient_ {*this};
};

// Handle questions: 14, nothing called, for a handle without a facade.
std::uint32_t productContentDir(const ProductHandle& handle, std::string& out);
std::uint32_t productName(const ProductHandle& handle, std::string& out);
std::uint32_t productNumber(const ProductHandle& handle, SNPID& out);
std::uint32_t productInstalledVersion(const ProductHandle& handle, std::uint32_t target,
                                      qv::commons::VersionNumber& out);
std::uint32_t productSpecificText(const ProductHandle& handle, const std::string& key, std::string& out);
std::uint32_t productIsBundle(const ProductHandle& handle, bool& out);

} // namespace QV::PA
