#pragma once
// The one process-wide service engine. Between init and deInit it owns the
// product-info database, the engine database and the product database,
// reads the service's settings from the registry (proxy, log level and file,
// download folder, product database location), opens the service log,
// resolves the service's folders and answers the product queries.
//
// Every public operation logs its name at level 4 and answers 3 while the
// engine is not initialised. Queries first check initialisation and that a
// product scan has ended (7 before), then pass the product lock as readers
// and hold it for the lookup only; a wait for it gives up after 30 s with 11.
// A scan holds the product lock exclusively from its start to its end.

#include "services/engine/engine_base.h"
#include "services/engine/engine_parts.h"
#include "services/engine/read_write_spin_lock.h"
#include "services/operations/install_product.h"
#include "services/operations/operation_manager.h"
#include "services/registry/service_environment.h"
#include "services/support/upid.h"

#include "varave/gp/file_name.h"
#include "varave/gp/version_number.h"
#include "varave/pa/snpid.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace QV::Pelvar {

class EngineDB;
class Product;
class ProductDB;
class ProductInfoDB;
class ResourceManager;

// The folders Engine::getFolder resolves.
enum ServiceFolder : std::uint32_t {
    InstallFolder = 0,
    ConfigFolder = 1,
    SharedToolFolder = 2,
    SharedToolFolderX86 = 3,
    UserDataFolder = 4,
    DownloadFolder = 5,
    LogFolder = 6,
    ProductDatabaseFile = 7,
    SharedMakerFolder = 8,
    SharedMakerFolderX86 = 9,
    TempFolder = 10,
    InstallerToolDataFolder = 11,
};

class Engine : public EngineBase, public ServiceEnvironment {
public:
    // The service's key below the maker's registry key, and its folders
    // below the maker's folders.
    static constexpr const char* kServiceKeyName = "Dremmon";
    static constexpr const char* kToolFolderName = "Dremmon";
    static constexpr const char* kInstallerToolFolderName = "Dremmon Installer";
    static constexpr const char* kServiceName = "Dremmon";
    static constexpr std::int32_t kStateNotInitialised = 0;
    static constexpr std::int32_t kStateInitialising = 2;
    static constexpr std::int32_t kStateShuttingDown = 3;
    static constexpr std::int32_t kStateReady = 4;
    static constexpr std::chrono::milliseconds kGateTimeout{30000};
    // The most threads the connection service and the task scheduler run.
    static constexpr unsigned kWorkerThreads = 4;

    static Engine& instance();
    Engine();
    ~Engine() override;

    // 0 also when already initialised; 1 when a worker is still running
    // from before or the operation manager refuses the engine as a client
    // (the engine then stays uninitialised, and a later init starts anew).
    std::uint32_t init() override;
    void deInit() override;
    // The parts of other subsystems the next init makes and starts (null:
    // none). Set before init.
    void setParts(std::shared_ptr<EngineParts> parts)
    {
        parts_ = std::move(parts);
        partsChosen_ = true;
    }
    // Whether setParts was called (also with none).
    bool partsChosen() const { return partsChosen_; }

    bool setState(std::int32_t state, bool notify);
    std::int32_t state() const { return state_; }
    bool initialised() const { return initialised_; }
    bool productInfosLoaded() const { return productInfosLoaded_; }
    bool productsScanned() const { return productsScanned_; }
    const qv::commons::VersionNumber& version() const { return version_; }

    std::uint32_t addListener(PA::ClientBase* listener);
    std::uint32_t removeListener(PA::ClientBase* listener);

    // Folders: false, the name empty, for an unknown kind or one that has no
    // folder here.
    bool getFolder(std::uint32_t kind, GP::FileName& out);
    // The log file as "LogFile" names it ("pelvar.log" in its folder), and
    // the engine database "pal.db" beside the product database file; both
    // from the user-data folder without the setting.
    GP::FileName logFilePath();
    GP::FileName engineDatabasePath();

    std::uint32_t getProxySettings(std::string& host, std::int32_t& port);
    // 22 when the store flag is set and the registry write fails; the new
    // setting holds either way.
    std::uint32_t setProxySettings(const std::string& host, std::int32_t port, bool store);
    std::uint32_t getDownloadDir(std::string& out);
    // 12, nothing changed, for an empty text or a folder that does not exist.
    std::uint32_t setDownloadDir(const std::string& folder);
    std::uint32_t getUseElevation(bool& out);
    std::uint32_t setUseElevation(bool use);
    std::uint32_t loadTranslationLanguage(const std::string& client, const std::string& language);
    std::string translate(const std::string& text, const std::string& domain, const std::string& client);

    // 2 when the path names no file; 11 when a scan holds the product lock
    // and wait is false; else the product database's code, with the new
    // product's UPID appended on 0.
    std::uint32_t addProducts(const std::string& path, std::vector<qv::commons::UPID>& out, bool wait);
    std::uint32_t createProduct(PA::SNPID number, Product*& out);

    // Category queries: 22 while there is no category cache, else the
    // cache's answer. The cache is made by the resource manager on first
    // use and kept.
    bool ensureCategoryCache();
    std::uint32_t getCategoriesForProduct(const std::string& product, std::int32_t deviceType,
                                          std::vector<std::string>& out);
    std::uint32_t getCategories(std::int32_t deviceType, std::vector<std::string>& out);
    std::uint32_t getProducts(std::int32_t deviceType, bool withVendor, std::vector<std::string>& out);
    std::uint32_t getProductsInCategory(const std::string& category, std::int32_t deviceType, bool withVendor,
                                        std::vector<std::string>& out);

    // Starts a scan operation (kinds 1 to 3) for the requester: 11 when the
    // product lock is held; the scan keeps it until it ends or is removed.
    std::uint32_t startScan(PA::ClientBase* requester, std::uint32_t& id, OperationPtr scan, bool wait);
    // The scans the parts build (EngineParts::makeProductScan), started
    // for the requester: 3 when not initialised, 13 (a product scan) when
    // the product information is not loaded, 22 when no part builds the
    // scan; otherwise as startScan.
    std::uint32_t startCompleteScan(PA::ClientBase* requester, std::uint32_t& id, bool wait);
    std::uint32_t startProductScan(PA::ClientBase* requester, std::uint32_t& id, const PA::SNPID& product,
                                   std::int32_t afterScan, const std::string& text, bool wait);

    // Product queries.
    std::uint32_t getInstalledProduct(PA::SNPID number, Product*& out, bool wait);
    std::uint32_t getDetectedProduct(PA::SNPID number, Product*& out, bool wait);
    std::uint32_t getDetectedProduct(const qv::commons::UPID& upid, Product*& out, bool wait);
    std::uint32_t getProduct(const qv::commons::UPID& upid, Product*& out, bool wait);
    std::uint32_t getInstalledProduct(const qv::commons::UPID& upid, Product*& out, bool wait);
    // Superseded products count only with `getSuperseded`.
    std::uint32_t getNumInstalledProducts(std::uint64_t& out, bool getSuperseded, bool wait);
    // The installed application of that id with the highest version from
    // the minimum up (the first found among equals); 20 when none.
    std::uint32_t getInstalledAuthApp(std::int32_t appId, const qv::commons::VersionNumber& minimum, Product*& out,
                                      bool wait);
    // 6 before the product infos are loaded; family version 0 takes the
    // record of the highest family version; 12, the text emptied, when none.
    std::uint32_t getAuthAppFileExt(std::int32_t appId, std::uint32_t familyVersion, std::string& out, bool wait);
    std::uint32_t productGetProductName(const qv::commons::UPID& upid, std::string& out, bool wait);
    std::uint32_t productGetFamilyName(const qv::commons::UPID& upid, std::string& out, bool wait);
    std::uint32_t productGetType(const qv::commons::UPID& upid, std::int32_t& out, bool wait);
    // The smallest product number of the record, 0 without any.
    std::uint32_t productGetSNPID(const qv::commons::UPID& upid, PA::SNPID& out, bool wait);
    std::uint32_t productGetRegistryKey(const qv::commons::UPID& upid, std::string& out, bool wait);
    std::uint32_t productGetWebsite(const qv::commons::UPID& upid, std::string& out, bool wait);
    std::uint32_t productGetShopLink(const qv::commons::UPID& upid, std::string& out, bool wait);
    std::uint32_t productGetBinaryName(const qv::commons::UPID& upid, std::uint32_t target, std::string& out,
                                       bool wait);
    std::uint32_t productIsInstalledAsBundleMember(const qv::commons::UPID& upid, bool& out, bool wait);
    // 12 when the product is in no bundle.
    std::uint32_t productGetBundleParentID(const qv::commons::UPID& upid, PA::SNPID& out, bool wait);
    // The product's own value for the key, else its record's; 18 when
    // neither has one of that kind.
    std::uint32_t productGetProductSpecificValue(const qv::commons::UPID& upid, const std::string& key,
                                                 std::int32_t& out, bool wait);
    std::uint32_t productGetProductSpecificValue(const qv::commons::UPID& upid, const std::string& key,
                                                 std::string& out, bool wait);
    // Installed applications of that id from the minimum version up
    // (appended, always waiting).
    std::uint32_t getInstalledAuthApps(std::int32_t appId, qv::commons::VersionNumber minimum,
                                       std::vector<qv::commons::UPID>& out);
    std::uint32_t getRelevantProducts(std::int32_t appId, const qv::commons::VersionNumber& appVersion,
                                      std::vector<qv::commons::UPID>& out, bool getSuperseded);
    // No checks: the applications a content product works with (12 for an
    // unknown product or one that is not content).
    std::uint32_t productGetInstalledAuthApps(const qv::commons::UPID& upid, std::vector<qv::commons::UPID>& out);
    // False unless the product is compatible with the installed application
    // of that id; 12 for a product that is neither an application nor
    // content.
    std::uint32_t productIsCompatible(const qv::commons::UPID& upid, std::int32_t appId, bool& out, bool wait);
    std::uint32_t productHasNativeContent(const qv::commons::UPID& upid, std::int32_t appId,
                                          const qv::commons::VersionNumber& version, bool& out);
    std::uint32_t productIsPartOfBundle(const qv::commons::UPID& upid, PA::SNPID bundle, bool& out, bool wait);
    std::uint32_t productGetProductValue(const qv::commons::UPID& upid, std::int32_t& out, bool wait);
    // The plug-in id of the effect (variant set) or the instrument; 0 when
    // the record has none.
    std::uint32_t productGetPluginID(const qv::commons::UPID& upid, std::int32_t& out, bool variant, bool wait);
    std::uint32_t productHasNativeContentForVersionsFrom(const qv::commons::UPID& upid, std::int32_t appId,
                                                         const qv::commons::VersionNumber& version, bool& out);
    // The installed members of the bundle, by ascending product number;
    // members that are not installed are left out.
    std::uint32_t productGetPartsOfBundle(const qv::commons::UPID& upid, std::vector<qv::commons::UPID>& out,
                                          bool wait);
    // The entry at that index in key order; 18 past the end, without a
    // record, or for a value of the other kind.
    std::uint32_t productGetProductSpecificKeyAndIntValue(const qv::commons::UPID& upid, std::uint32_t index,
                                                          std::string& key, std::int32_t& out, bool wait);
    std::uint32_t productGetProductSpecificKeyAndStringValue(const qv::commons::UPID& upid, std::uint32_t index,
                                                             std::string& key, std::string& out, bool wait);
    std::uint32_t productGetDisplayName(const qv::commons::UPID& upid, std::string& out, bool wait);
    std::uint32_t productGetInternalName(const qv::commons::UPID& upid, std::string& out, bool wait);
    std::uint32_t productGetCompany(const qv::commons::UPID& upid, std::string& out, bool wait);
    std::uint32_t productGetInstalledVersion(const qv::commons::UPID& upid, std::uint32_t target,
                                             qv::commons::VersionNumber& out, bool wait);
    // The declared members with a product-info record, in declaration
    // order; a product that is not a bundle has none.
    std::uint32_t productGetBundleMembers(const qv::commons::UPID& upid, std::vector<qv::commons::UPID>& out,
                                          bool wait);
    // No checks; 12 when the first is no bundle, 20 when the member is not
    // declared in it.
    std::uint32_t productGetBundleMemberFlavourName(const qv::commons::UPID& bundle,
                                                    const qv::commons::UPID& member, std::string& out);
    std::uint32_t productGetNumProductSpecificValue(const qv::commons::UPID& upid, std::int32_t& out, bool wait);
    std::uint32_t productIsZQSEnabled(const qv::commons::UPID& upid, bool& out, bool wait);
    std::uint32_t productIsBundle(const qv::commons::UPID& upid, bool& out, bool wait);
    std::uint32_t productGetVendor(const qv::commons::UPID& upid, std::string& out, bool wait);
    std::uint32_t productGetInstallDir(const qv::commons::UPID& upid, std::uint32_t target, std::string& out,
                                       bool wait);
    // Installed products only (20 else); 12 for a target other than 1, 2
    // or 4. The folder gets a trailing separator.
    std::uint32_t productSetInstallDir(const qv::commons::UPID& upid, std::uint32_t target,
                                       const std::string& folder, bool wait);
    std::uint32_t productGetContentDir(const qv::commons::UPID& upid, std::string& out, bool wait);
    // The powering application of content (types 0 and 4), else 0.
    std::uint32_t productGetPoweredBy(const qv::commons::UPID& upid, std::int32_t& out, bool wait);
    // The product's flavour is the record's first flavour that carries the
    // record's first product number, else the record itself: its value and
    // its name (the name the product is installed by).
    std::uint32_t productGetFlavourValue(const qv::commons::UPID& upid, std::int32_t& out, bool wait);
    std::uint32_t productGetInstallName(const qv::commons::UPID& upid, std::string& out, bool wait);
    // True when the installed version's major part is below the version of
    // the record's product family (the version the record offers); false
    // when the record names no family version or nothing is installed.
    std::uint32_t productIsUpgradeable(const qv::commons::UPID& upid, bool& out, bool wait);
    // The product's picture of that kind (0 icon, 1 header, 2 logo); 18
    // when it has none.
    std::uint32_t productGetImage(const qv::commons::UPID& upid, int kind, std::shared_ptr<UIA::Picture>& out,
                                  bool wait);
    std::uint32_t productSetContentDir(const qv::commons::UPID& upid, const std::string& folder, bool wait);

    // Reads an answer of the update service (the host fetches it) into the
    // update database and rebuilds the feasible offers against the installed
    // products: 3 uninitialised, 12 for text that is not an answer, 22
    // without an update database, else 0.
    std::uint32_t updateUpdateDB(const std::string& json);
    // The feasible offers of the type (0 every type), sorted by title: 3
    // uninitialised, 11 while a refresh holds the update lock and wait is
    // false.
    std::uint32_t getAvailableDownloads(std::int32_t type, std::vector<qv::commons::DownloadID>& out, bool wait);
    // The offers that would be feasible with these products at these
    // versions (unknown UPIDs are skipped); the feasible offers stay as
    // they are. 3 uninitialised, 11 when a lock is refused.
    std::uint32_t getAvailableDownloads(std::int32_t type,
                                        const std::vector<std::pair<qv::commons::UPID, qv::commons::VersionNumber>>& products,
                                        std::vector<qv::commons::DownloadID>& out);

    // Update getters: 3 uninitialised; the update lock held shared for the
    // lookup and the copy (11 when wait is false, or after 30 s, while a
    // refresh holds it); 12 for an unknown id. Outputs are written only on
    // success.
    std::uint32_t updateGetTitle(const qv::commons::DownloadID& id, std::string& out, bool wait);
    std::uint32_t updateGetType(const qv::commons::DownloadID& id, std::int32_t& out, bool wait);
    std::uint32_t updateGetVersion(const qv::commons::DownloadID& id, qv::commons::VersionNumber& out, bool wait);
    // "YYYY-MM-DD", or "--" for an offer without a date.
    std::uint32_t updateGetDate(const qv::commons::DownloadID& id, std::string& out, bool wait);
    std::uint32_t updateGetSize(const qv::commons::DownloadID& id, std::uint64_t& out, bool wait);
    std::uint32_t updateGetInfo(const qv::commons::DownloadID& id, std::string& out, bool wait);
    // The icon of the offer's only product; an empty picture and 0 for
    // several products, 18 for none.
    std::uint32_t updateGetIcon(const qv::commons::DownloadID& id, std::shared_ptr<UIA::Picture>& out, bool wait);
    // The target file of every file, appended.
    std::uint32_t updateGetFiles(const qv::commons::DownloadID& id, std::vector<std::string>& out, bool wait);
    std::uint32_t updateGetFileSetInfos(const qv::commons::DownloadID& id, std::vector<PA::DownloadFileSetInfo>& out,
                                        bool wait);
    // The url of the only file; 12 for none or several.
    std::uint32_t updateGetMetalinkUrl(const qv::commons::DownloadID& id, std::string& out, bool wait);
    // Never waits; the list is replaced.
    std::uint32_t updateGetProducts(const qv::commons::DownloadID& id, std::vector<qv::commons::UPID>& out);
    // The first product; 18 when the offer names none.
    std::uint32_t updateGetUPID(const qv::commons::DownloadID& id, qv::commons::UPID& out, bool wait);

    // The product-info scan of a folder or file (empty: the product
    // database file and the configuration folder): 3 when not initialised,
    // 22 when no part builds the scan; otherwise as startScan.
    std::uint32_t startLoadProductInfos(PA::ClientBase* requester, std::uint32_t& id, const std::string& path,
                                        bool wait);
    // The resource scan of every installed product, for the engine's own
    // manager client: 3 when not initialised, 13 before the first product
    // scan has ended or while an equal resource scan runs, else the
    // manager's answer as an engine result.
    std::uint32_t startResourceScan(std::uint32_t& id);
    // The download of the files a metalink document lists, for the manager
    // client: 3 when not initialised, 12 (nothing started) for a text that
    // is not a metalink document with a usable file list.
    std::uint32_t startMetalinkDownload(OperationManager::Client* client, std::uint32_t& id,
                                        const std::string& metalink);

    // The installation of a downloaded installer archive for the manager
    // client. No initialisation test: a manager that is not running
    // answers 3, returned as 13. The request gets the product database and
    // the product's target-1 folder.
    std::uint32_t startInstaller(OperationManager::Client* client, std::uint32_t& id, InstallRequest request,
                                 bool silent);

    // Shared owners of the engine's databases (null when not initialised)
    // and the resource manager behind the resource store (null without).
    std::shared_ptr<ProductDB> productDbShared() const { return productDb_; }
    std::shared_ptr<ProductInfoDB> productInfoDbShared() const { return productInfoDb_; }
    std::shared_ptr<EngineDB> engineDbShared() const { return engineDb_; }
    std::shared_ptr<ResourceManager> resourceManager() const;
    bool resourcesScanned() const { return resourcesScanned_; }
    // The id of the last resource scan the engine started or joined, 0
    // before the first.
    std::uint32_t lastResourceScanId() const { return lastResourceScanId_.load(); }

    ReadWriteSpinLock& stateLock() { return stateLock_; }
    ReadWriteSpinLock& productLock() { return productLock_; }
    ReadWriteSpinLock& updateLock() { return updateLock_; }
    ProductDB* productDb() const { return productDb_.get(); }
    ProductInfoDB* productInfoDb() const { return productInfoDb_.get(); }

    // ServiceEnvironment, for the registry's stores.
    bool getFolder(Folder kind, GP::FileName& out, bool create) override;
    bool getUseElevation() const override { return useElevation_; }
    bool requestImage(UIA::Picture& picture, const std::string& name) override
    {
        return EngineBase::requestImage(picture, name);
    }

    void onOperationUpdate(Operation& operation, std::uint32_t updateKind, std::int32_t result,
                           const PA::OperationData* data) override;
    void onOperationFinished(Operation& operation, std::int32_t result, const PA::OperationData* data) override;
    void onOperationRemoved(Operation& operation) override;
    void onOperationEnding(Operation& operation) override;

private:
    void loadNetworkSettings();
    void configureLogging();
    bool readUserText(const char* name, std::string& out);
    bool readUserInt(const char* name, std::int32_t& out);
    // A settings path usable on this machine: absolute, with a folder that
    // exists or can be made; else the user-data folder's file of that name,
    // with an error line.
    GP::FileName usableSettingsPath(const GP::FileName& wanted, const char* what);
    // Initialisation and readiness, then the product lock as readers for
    // the lookup of `upid` and the question.
    std::uint32_t withProduct(const std::string& logText, const qv::commons::UPID& upid, bool wait,
                              const std::function<std::uint32_t(Product&)>& question);
    std::uint32_t checkReady(const std::string& logText);
    // The product lock held exclusively around a change of an installed
    // product (20 for any other).
    std::uint32_t changeInstalledProduct(const qv::commons::UPID& upid, bool wait,
                                         const std::function<std::uint32_t(Product&)>& change);
    bool passProductLock(bool exclusive, bool wait);
    // Initialisation, then the update lock held shared around the lookup of
    // `id` and the answer.
    std::uint32_t withUpdate(const std::string& logText, const qv::commons::DownloadID& id, bool wait,
                             const std::function<std::uint32_t(const UpdateRecord&)>& answer);

    std::int32_t state_ = kStateNotInitialised;
    qv::commons::VersionNumber version_;
    bool useElevation_ = true;
    bool initialised_ = false;
    bool productInfosLoaded_ = false;
    bool productsScanned_ = false;
    bool resourcesScanned_ = false;
    std::shared_ptr<ProductInfoDB> productInfoDb_;
    std::shared_ptr<ProductDB> productDb_;
    std::shared_ptr<EngineDB> engineDb_;
    std::shared_ptr<EngineParts> parts_;
    bool partsChosen_ = false;
    std::atomic<std::uint32_t> lastResourceScanId_ {0};
    std::shared_ptr<UpdateStore> updateDb_;
    std::shared_ptr<ResourceStore> resources_;
    std::shared_ptr<CategoryCache> categoryCache_;
    ReadWriteSpinLock stateLock_;
    ReadWriteSpinLock productLock_;
    ReadWriteSpinLock updateLock_;
    std::string pendingLogProblem_;
};

} // namespace QV::Pelvar
