#pragma once
// The parts of the service engine that live in subsystems of their own: the
// update database, the resource manager and its category cache, the
// connection service, the download manager, the task scheduler and the
// operation manager. Engine::init makes and starts them, and Engine::deInit
// stops and empties them, in a fixed order; EngineParts is how the engine
// gets them, so that each subsystem brings its own implementation.
//
// Without parts (the engine's default) the engine runs on its registry
// alone: it knows no update, the category queries answer 22, and no
// network, download or operation worker is started.

#include "services/support/upid.h"
#include "varave/pa/snpid.h"

#include "varave/gp/version_number.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace QV::PA {

// One file of an update, as the update server lists it.
struct DownloadFileSetInfo {
    std::string url;
    std::uint64_t fileSize = 0;
    std::int32_t type = 0;
    std::int32_t targetDir = 0;
    std::string targetFile;

    bool operator==(const DownloadFileSetInfo&) const = default;
};

} // namespace QV::PA

namespace QV::Pelvar {

class Operation;
class OperationDefinition;
class OperationManager;

class EngineBase;
class EngineDB;
class MonolithResourceScanner;
class Product;
class ReadWriteSpinLock;

// Whether a product with that UPID counts as installed, and its record.
using InstalledProductsProvider = std::function<bool(const qv::commons::UPID&, const Product*&)>;

// What the update getters read of one update offer.
struct UpdateRecord {
    std::string title;
    std::int32_t type = 0;
    qv::commons::VersionNumber version;
    // A Julian day number; 0, -1 and -2 mean the offer has no date.
    std::int32_t releaseDay = 0;
    std::uint64_t size = 0;
    std::string info;
    std::set<qv::commons::UPID> products; // in byte order
    std::vector<PA::DownloadFileSetInfo> fileSets;
};

class UpdateStore {
public:
    virtual ~UpdateStore() = default;
    // Null for an unknown id. Called with the update lock held shared; a
    // refresh from the server holds it exclusively.
    virtual const UpdateRecord* getUpdateInfo(const qv::commons::DownloadID& id) const = 0;
    virtual void clear() = 0;
    // Reads an answer of the update service and rebuilds the feasible
    // offers against `provider`, holding `lock` exclusively around each
    // change: 0, or 12 for text that is not an answer.
    virtual std::uint32_t readAnswer(std::string_view text, ReadWriteSpinLock& lock,
                                     const InstalledProductsProvider& provider) = 0;
    // The feasible offers of the type (0 every type), sorted by title.
    virtual void getAvailableDownloads(std::int32_t type, std::vector<qv::commons::DownloadID>& out) const = 0;
    // The offers feasible for the products `provider` knows; the feasible
    // offers stay as they are.
    virtual void getAvailableDownloads(std::int32_t type, std::vector<qv::commons::DownloadID>& out,
                                       const InstalledProductsProvider& provider) const = 0;
};

class CategoryCache {
public:
    virtual ~CategoryCache() = default;
    // 0, 18 when nothing matches, 25 when the query failed.
    virtual std::uint32_t getCategoriesForProduct(const std::string& product, std::int32_t deviceType,
                                                  std::vector<std::string>& out) = 0;
    virtual std::uint32_t getCategories(std::int32_t deviceType, std::vector<std::string>& out) = 0;
    virtual std::uint32_t getProducts(std::int32_t deviceType, bool withVendor, std::vector<std::string>& out) = 0;
    virtual std::uint32_t getProductsInCategory(const std::string& category, std::int32_t deviceType,
                                                bool withVendor, std::vector<std::string>& out) = 0;
};

class ResourceStore {
public:
    virtual ~ResourceStore() = default;
    // The engine's own resource types, registered at the end of init.
    virtual void registerResourceTypes() = 0;
    // The category cache over the resources' category data; null when it
    // cannot be built.
    virtual std::shared_ptr<CategoryCache> makeCategoryCache() = 0;
    // What the product database asks to register the resources of a
    // monolith it adds; null when nothing does. Lives as long as the store.
    virtual MonolithResourceScanner* monolithScanner() { return nullptr; }
};

// A worker pool or manager the engine starts and stops.
class EngineWorker {
public:
    virtual ~EngineWorker() = default;
    // False when it was started already (and not stopped since).
    virtual bool start(unsigned maxThreads) = 0;
    // May refuse while work is still registered; it then keeps running and
    // the next start answers false.
    virtual void stop() = 0;
};

class OperationService {
public:
    virtual ~OperationService() = default;
    // Marks the manager initialised and adds the engine as its client; not
    // 0 when the engine is a client already.
    virtual std::uint32_t initialise(EngineBase& client) = 0;
    // Stops every running operation, waits for them and forgets the
    // clients.
    virtual void shutDown() = 0;
    // The manager the operations of other clients are started on; null when
    // there is none.
    virtual OperationManager* manager() { return nullptr; }
    // Starts the operation for the engine's own client: the manager's code
    // (3 while there is no manager or it is not initialised).
    virtual std::uint32_t startForEngine(const OperationDefinition&, std::uint32_t&) { return 3; }
};

class EngineParts {
public:
    virtual ~EngineParts() = default;
    virtual std::shared_ptr<UpdateStore> makeUpdateStore() = 0;
    virtual std::shared_ptr<ResourceStore> makeResourceStore(const std::shared_ptr<EngineDB>& engineDb) = 0;
    virtual EngineWorker& connectionService() = 0;
    virtual EngineWorker& downloadManager() = 0;
    virtual EngineWorker& taskScheduler() = 0;
    virtual OperationService& operationManager() = 0;
    // The product scan of `kind` (3 complete, 2 one product, 1 the product
    // information of a folder) over the engine's databases, not started;
    // `product` is read by kind 2 only, `afterScan` 1 asks for a resource
    // scan once it has finished, `path` is kind 1's folder. Null when the
    // subsystem builds none.
    virtual std::shared_ptr<Operation> makeProductScan(std::uint32_t kind, const PA::SNPID& product,
                                                       std::int32_t afterScan, const std::string& path) = 0;
    // The engine's download folder changed: the downloads started from now
    // on go there.
    virtual void downloadFolderChanged(const std::string&) {}
};

} // namespace QV::Pelvar
