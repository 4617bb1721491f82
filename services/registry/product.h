#pragma once
// One product as this machine has it installed: the application, plug-in,
// content library, driver or bundle that a product description names, found
// under the maker's registry key.
//
// A scan reads the machine key's 64-bit view, then its 32-bit view, then (for
// products scanned in the user hive) the user key; a folder is taken only
// while it is still unset, so the first view that has it wins, and the
// content version only grows. Install folders end in a separator; "/\" is
// the two-character marker of a value that is present but empty and counts as
// a folder. The installation state follows from what was found and from the
// product type:
//   0 not installed, 1 possibly an integrated engine, 2 possibly a bundle,
//   3 installed, 4 not installed on its own, 5 integrated engine,
//   6 factory-library placeholder.
// Installed versions are the file versions of the installed binaries (the
// content version for content), reset by every scan.
//
// A product never owns its description; the product-info database does and
// outlives it. Result codes: 0 success, 12 unknown target, 13 wrong product
// type, 22 registry write failed.
//
// No lock of its own; the registry layer serialises registry access and the
// service engine decides which thread works on a product.

#include "services/registry/product_info.h"
#include "services/support/service_log.h"
#include "varave/gp/file_name.h"
#include "varave/gp/registry_key.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace QV::Pelvar {

enum InstallationState : std::uint32_t {
    kNotInstalled = 0,
    kMaybeIntegratedEngine = 1,
    kMaybeBundle = 2,
    kInstalled = 3,
    kNotInstalledOnItsOwn = 4,
    kIntegratedEngine = 5,
    kFactoryLibraryPlaceholder = 6,
};

enum InstallChange : std::uint32_t {
    kChangeBundlePartNotInstalled = 0,
    kChangeAlreadyInstalled = 1,
    kChangeNewInstallation = 2,
    kChangeUpdated = 3,
};

// Asks the version queries for the highest version over all targets.
inline constexpr std::uint32_t kTargetHighest = 4096;

// The marker of a folder value that exists but is empty.
inline constexpr const char* kEmptyFolderMarker = "/\\";

struct TargetInstall {
    VersionNumber version; // its build flag is set when read from a binary
    std::string folder;
};

// Bundles and superseding products share the ownership of the products they
// list, so a product the database drops stays valid for them; a member's
// link back to its bundle is cleared when the bundle goes.
class Product : public SupportsLogging, public std::enable_shared_from_this<Product> {
public:
    explicit Product(ProductInfo* info);
    ~Product() override;
    Product(const Product&) = delete;
    Product& operator=(const Product&) = delete;

    void scanProductInstallation();
    void scanInstallationInfo(GP::RegistryKey& key);
    bool readTargetDir(GP::RegistryKey& key, std::uint32_t target, const char* valueName);
    void evaluateInstallationState();
    void scanInstalledVersions();
    bool getBinaryVersion(std::uint32_t target);
    std::string getBinaryFileName(std::uint32_t target) const;
    bool readBinaryVersion(const std::string& fileName, TargetInstall& entry);

    bool openKeyForWriting(const std::string& keyName, bool create, bool user);
    bool writeRegistryValue(const std::string& valueName, const std::string& text);
    // The folder of the monolith file (with its root) and the version's first
    // three parts become "ContentDir" and "ContentVersion".
    std::uint32_t setContentLocation(const GP::FileName& file, const VersionNumber& version);
    std::uint32_t setContentDir(const std::string& folder, bool write);
    std::uint32_t setInstallDir(std::uint32_t target, const std::string& folder, bool write);
    void setTargetVersion(std::uint32_t target, const VersionNumber& version);

    std::string getInstallDir(std::uint32_t target) const;
    VersionNumber getInstalledVersion(std::uint32_t target) const;
    bool isInstalled(bool includeFactoryLibraries = false) const;
    bool isApplicationOrPlugin() const;
    std::string getDisplayName() const;
    int getNameKind() const;

    bool getNumProductSpecificValues(std::uint32_t& count) const;
    bool getProductSpecificInt(const std::string& name, std::int32_t& value);
    bool getProductSpecificString(const std::string& name, std::string& text);

    bool getCompatibleAppIds(std::vector<std::int32_t>& ids) const;
    bool isCompatible(std::int32_t appId, const VersionNumber& appVersion) const;
    bool hasNativeContent(std::int32_t appId, const VersionNumber& appVersion) const;
    bool hasNativeContentForVersionsFrom(std::int32_t appId, const VersionNumber& version) const;
    bool isZqsEnabled() const;
    std::string getShopLink() const;

    const ProductPicture& getImageSpec(int kind) const;
    std::uint32_t getImageId(int kind) const;
    void setImageId(int kind, std::uint32_t id);

    void addBundleMember(Product* member);
    void setBundleParent(Product* bundle);
    int countInstalledMembers() const;

    void addSupersededProduct(Product* product);
    bool supersedes(const qv::commons::UPID& upid, const VersionNumber& ownVersion,
                    const VersionNumber& otherVersion) const;
    bool logSupersessions();

    // The maker's web-site address that shop links start from (a setting).
    static std::string makerWebsite();
    static void setMakerWebsite(std::string address);

    ProductInfo* info = nullptr;
    GP::RegistryKey systemKey;
    GP::RegistryKey wowKey;
    GP::RegistryKey userKey;
    bool userKeyWritable = false;
    bool systemKeyWritable = false;
    std::uint32_t installState = kNotInstalled;
    std::uint32_t installChange = kChangeBundlePartNotInstalled;
    bool useInternalName = false;
    bool legacyBundle = false;
    bool useElevation = true;
    bool superseded = false;
    std::string registryKeyName;
    std::string contentDir;
    std::map<std::uint32_t, TargetInstall> targets;
    // Keyed by the product; the value holds it when it is owned by a shared
    // pointer (products made by the database always are).
    using ProductSet = std::map<Product*, std::shared_ptr<Product>>;
    ProductSet bundleMembers;
    VersionNumber contentVersion;
    ProductSet supersededProducts;
    Product* bundleParent = nullptr;
    std::array<std::uint32_t, 3> imageIds {};

private:
    std::int32_t type() const { return info ? info->type : kProductNone; }
    // Target 1's version, or zero without targets: the version relevance is
    // looked up by.
    VersionNumber relevanceVersion() const;
    bool hasFolder(std::uint32_t target) const;
};

// The folder text with a separator at its end (a backslash, or "/" for a
// POSIX path); empty stays empty.
std::string withTrailingSeparator(std::string folder);

} // namespace QV::Pelvar
