#pragma once
// The products present on this machine: one Product per UPID, made from the
// product-info database's records, scanned against the registry, assembled
// into bundles, with integrated engines settled and what is not installed
// dropped. It answers which installed applications carry an application id
// and which content libraries an application can use.
//
// A product's install change compares its version with the engine
// database's row for its UPID: 2 new (no row), 3 updated (higher), 1 already
// installed, 0 a bundle member that is not installed itself. A product whose
// description declares a factory library for its version brings a second,
// placeholder product (state 6) for that library, below its content folder.
//
// Pictures (icon, header, logo) are decoded once and kept under ids from one
// process-wide counter that starts at 1 and never reuses an id (0 is no
// picture); a picture file is loaded once per file name, from the folder
// "icons" of the shared program folders, else filled by the engine's clients.
//
// No lock of its own: the engine's product lock orders scans and queries.

#include "services/databases/engine_db.h"
#include "services/registry/monolith_resource_scanner.h"
#include "services/registry/product.h"
#include "services/registry/product_info_db.h"
#include "services/registry/service_environment.h"
#include "services/registry/supports_notification.h"
#include "services/support/operation_data.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace QV::UIA {
class Picture;
}

namespace QV::Pelvar {

class ProductDB : public SupportsLogging, public SupportsNotification {
public:
    // Called after each record of a full scan with the record's name and a
    // progress record (done: the records scanned before it; total: all of
    // them) that the callee owns.
    using Progress = std::function<void(const std::string& name, std::unique_ptr<PA::tProgressData> progress)>;

    ProductDB(std::shared_ptr<ProductInfoDB> productInfos, std::shared_ptr<EngineDB> engineDb,
              ServiceEnvironment* environment = nullptr);
    ~ProductDB() override;

    void clear();
    // The resource manager that registers a monolith's resources when the
    // monolith adds its product; none skips that step. Not owned.
    void setResourceScanner(MonolithResourceScanner* scanner) { resourceScanner_ = scanner; }
    Product* findByUpid(const qv::commons::UPID& upid) const;
    // The first product in UPID order that lists the number and is no
    // placeholder.
    Product* findBySnpid(SNPID number) const;

    // The content product a monolith file declares: its record is read (and
    // written back as a hint file), its content location written to the
    // registry, and it replaces the product with its first number. 0, 12
    // for a name that is no file or a monolith without a content record, or
    // the content location's code.
    std::uint32_t addProduct(const GP::FileName& file, Product*& out);
    // The product of a record read from a monolith: its content location
    // written from the file and the version; on 0 it replaces the product
    // with the record's first number and is registered. Otherwise the code,
    // and nothing is kept.
    std::uint32_t createMonolithProduct(ProductInfo* record, const GP::FileName& file, const VersionNumber& version,
                                        Product*& out);
    std::shared_ptr<Product> createProduct(ProductInfo* record);
    Product* createProduct(SNPID number);
    std::uint32_t ensureProduct(const qv::commons::UPID& upid);
    // Registers a product: name conflicts, install change, indexes, and the
    // factory-library placeholder. A UPID already present drops it.
    void addProductToDB(std::shared_ptr<Product> product);
    void classifyAndIndexProduct(std::shared_ptr<Product> product);
    void resolveNameConflict(Product& product);

    void scanInstalledProducts(const Progress& progress = {});
    bool scanProduct(ProductInfo* record);
    void scanProductByNumber(SNPID number);
    void assignBundleMembers();
    void assignBundleMembers(Product& bundle, const BundleMembers& members);
    void assignBundleMember(Product& bundle, const BundleMemberDeclaration& member);
    void settleIntegratedEngines();
    void resolveSupersessions();

    std::uint32_t removeProduct(SNPID number);
    void removeEntry(Product* product);

    void getInstalledAuthApps(std::int32_t appId, VersionRange range, std::vector<qv::commons::UPID>& out);
    std::vector<std::pair<Product*, std::uint32_t>> findInstalledApps(std::int32_t appId, const VersionRange& range) const;
    std::uint32_t getInstalledAuthAppsForProduct(const qv::commons::UPID& upid, std::vector<qv::commons::UPID>& out);
    void getRelevantProducts(std::int32_t appId, const VersionNumber& appVersion, std::vector<qv::commons::UPID>& out,
                             bool includeSuperseded);

    // Pictures of kind 0 icon, 1 header, 2 logo. getImage answers the
    // product's cached picture, or loads it; loadImage loads the product's
    // picture of that kind and, for an icon or header of a content product
    // without one, its powering application's (not remembered in the
    // product, so the next request looks again).
    using PicturePtr = std::shared_ptr<UIA::Picture>;
    PicturePtr getImage(Product& product, int kind);
    PicturePtr loadImage(Product& product, int kind);
    // The id of the picture a description names (a file name or picture
    // bytes); 0 when it gives none.
    std::uint32_t loadImageSpec(const ProductImage& image);
    std::uint32_t loadImageFromFile(const std::string& name);
    std::uint32_t loadImageFromData(const std::vector<std::uint8_t>& bytes);
    // "<shared program folder>/icons/<name with extension png>", the 64-bit
    // folder first. A name with a folder part is refused.
    bool loadPictureFile(UIA::Picture& picture, const std::string& name);
    PicturePtr findImage(std::uint32_t id) const;

    const std::map<qv::commons::UPID, std::shared_ptr<Product>, ProductInfoDB::UpidLess>& products() const
    {
        return products_;
    }
    const std::set<Product*>& hosts() const { return hosts_; }
    const std::set<Product*>& bundles() const { return bundles_; }
    const std::set<std::string>& registryKeys() const { return registryKeys_; }

    // Names of older bundles that count as installed without members.
    static const std::set<std::string>& legacyBundleNames();

private:
    // Target 1's installed version, or the content version for content.
    static VersionNumber productVersion(const Product& product);
    void addFactoryLibrary(Product& parent);
    std::uint32_t storePicture(PicturePtr picture);

    std::shared_ptr<ProductInfoDB> productInfos_;
    std::shared_ptr<EngineDB> engineDb_;
    ServiceEnvironment* environment_;
    std::map<qv::commons::UPID, std::shared_ptr<Product>, ProductInfoDB::UpidLess> products_;
    std::set<Product*> hosts_;
    std::set<Product*> bundles_;
    std::map<std::string, std::uint32_t> imageIdsByPath_;
    std::map<std::uint32_t, PicturePtr> pictures_;
    std::set<std::string> registryKeys_;
    MonolithResourceScanner* resourceScanner_ = nullptr;
    // Placeholder records this database made; the product-info database's
    // pool keeps them, this list gives them back.
    std::vector<ProductInfo*> placeholders_;
};

} // namespace QV::Pelvar
