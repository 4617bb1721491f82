#pragma once
// The two operations that keep the service's picture of the installed
// products current: the product scan (older family, on a thread of its
// own) loads the product-info files, scans the installed products, or both;
// the product resource scan hands the folders of new and updated products
// to the resource manager and records the versions it brought in.

#include "services/operations/operation_manager.h"
#include "services/operations/thread_operation.h"

#include "varave/pa/snpid.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace QV::Pelvar {

class EngineDB;
class Product;
class ProductDB;
class ProductInfoDB;
class ResourceManager;

// Where a scan without a product-info path finds its files, and what the
// scan tells the engine it runs for.
struct ProductScanEnvironment {
    // The product database file (the "Database" setting, else the user-data
    // folder's "Products.db"); false when none can be found.
    std::function<bool(GP::FileName&)> productDatabaseFile;
    // The service's configuration folder; false when it does not resolve.
    std::function<bool(GP::FileName&)> configFolder;
};

class ProductScan : public ThreadOperation {
public:
    enum Kind : std::int32_t { kProductInfoScan = 1, kProductScan = 2, kCompleteScan = 3 };

    // Any kind; resources are scanned afterwards.
    ProductScan(std::int32_t kind, std::shared_ptr<ProductInfoDB> infos, std::shared_ptr<ProductDB> products,
                ProductScanEnvironment environment, std::string productInfoPath, PA::SNPID number,
                std::string rootText);
    // A product scan: resources afterwards exactly when `afterScan` is 1.
    static std::shared_ptr<ProductScan> productScan(std::shared_ptr<ProductInfoDB> infos,
                                                    std::shared_ptr<ProductDB> products,
                                                    ProductScanEnvironment environment, PA::SNPID number,
                                                    std::int32_t afterScan, std::string rootText);
    ~ProductScan() override;

    bool resourceScanFollows() const override { return scanResourcesAfterwards_; }

protected:
    // 1 for a kind other than 1 to 3; else the work starts on the
    // operation's thread.
    std::uint32_t startImpl() override;

private:
    void run();
    void loadProductInfos();
    void scanProducts();

    std::shared_ptr<ProductInfoDB> infos_;
    std::shared_ptr<ProductDB> products_;
    ProductScanEnvironment environment_;
    std::string productInfoPath_;
    std::string rootText_;
    PA::SNPID number_;
    bool scanResourcesAfterwards_ = true;
};

// Every product of the database that counts as installed (factory
// libraries included), in the database's order.
std::vector<Product*> collectInstalledProducts(const ProductDB& products);

// The folder scans a resource scan asks for: the resource manager in the
// engine, a recorder in tests.
class ResourceFolderScanner {
public:
    virtual ~ResourceFolderScanner() = default;
    virtual bool resourceRootExists() const = 0;
    // False when the scan of an existing folder failed.
    virtual bool scanFolder(const std::string& folder) = 0;
    // The native shared program folder; false when it cannot be found.
    virtual bool sharedProgramFolder(std::string& out) const = 0;
};

// The resource manager as the resource scan uses it.
class ResourceManagerScanner : public ResourceFolderScanner {
public:
    explicit ResourceManagerScanner(std::shared_ptr<ResourceManager> manager) : manager_(std::move(manager)) {}
    bool resourceRootExists() const override;
    bool scanFolder(const std::string& folder) override;
    bool sharedProgramFolder(std::string& out) const override;

private:
    std::shared_ptr<ResourceManager> manager_;
};

class ProductResourceScan : public Operation2 {
public:
    static constexpr std::uint32_t kKind = 9;

    // Keeps every product when the resource root does not exist (and then
    // empties the engine database's resource cache); otherwise only new or
    // updated products whose UPID was not generated.
    ProductResourceScan(const std::vector<Product*>& products, std::shared_ptr<EngineDB> engineDb,
                        std::shared_ptr<ResourceFolderScanner> scanner);
    ~ProductResourceScan() override;

    // The same engine database and the same products in the same order.
    bool isEqual(const Operation2& other) const override;
    const std::vector<Product*>& products() const { return products_; }

protected:
    void onStartImpl() override;
    // The scan is not abortable: it runs to its end once started.
    void onPauseImpl() override {}
    void onResumeImpl() override {}
    void onAbortImpl() override {}

private:
    void perform();
    // False when a folder existed and its scan failed.
    bool scanSharedFolder(const Product& product, const std::string& sharedRoot);

    std::vector<Product*> products_;
    // The kept products stay alive while the scan runs, also when a product
    // scan empties the database meanwhile.
    std::vector<std::shared_ptr<Product>> keptAlive_;
    std::shared_ptr<EngineDB> engineDb_;
    std::shared_ptr<ResourceFolderScanner> scanner_;
};

class ProductResourceScanDef : public OperationDefinition {
public:
    ProductResourceScanDef(const std::vector<Product*>& products, std::shared_ptr<EngineDB> engineDb,
                           std::shared_ptr<ResourceFolderScanner> scanner)
        : products_(products), engineDb_(std::move(engineDb)), scanner_(std::move(scanner)) {}
    std::unique_ptr<Operation2> create() const override;

private:
    const std::vector<Product*>& products_;
    std::shared_ptr<EngineDB> engineDb_;
    std::shared_ptr<ResourceFolderScanner> scanner_;
};

} // namespace QV::Pelvar
