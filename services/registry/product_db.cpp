#include "services/registry/product_db.h"

#include "ui/window/picture.h"
#include "varave/gp/stream.h"
#include "varave/gp/uuid.h"

#include <boost/format.hpp>

#include <algorithm>
#include <atomic>

namespace QV::Pelvar {

namespace {

std::string v4(const VersionNumber& version) { return VersionNumber::toString(version, 4); }

bool isContentKind(std::int32_t type) { return type == kProductNone || type == kProductContent; }

// Picture ids of every product database of the process; 0 is no picture.
std::atomic<std::uint32_t> gNextPictureId {1};

// Decodes the stream's picture from its start.
bool decodePicture(UIA::Picture& picture, GP::Stream& stream) { return picture.load(stream, true); }

} // namespace

ProductDB::ProductDB(std::shared_ptr<ProductInfoDB> productInfos, std::shared_ptr<EngineDB> engineDb,
                     ServiceEnvironment* environment)
    : productInfos_(std::move(productInfos)), engineDb_(std::move(engineDb)), environment_(environment)
{
}

ProductDB::~ProductDB() { clear(); }

const std::set<std::string>& ProductDB::legacyBundleNames()
{
    // Bundles whose installers of their day wrote no key for their members:
    // their members are never found, yet the bundle is installed.
    static const std::set<std::string> names = {
        "Quorvane Studio Collection",
        "Quorvane Studio Collection 2",
        "Quorvane Sound Suite",
    };
    return names;
}

void ProductDB::clear()
{
    registryKeys_.clear();
    hosts_.clear();
    bundles_.clear();
    // Products may hold each other (bundles, supersessions): let go of
    // those links first, so that every product goes with the table.
    for (const auto& [upid, product] : products_) {
        product->bundleMembers.clear();
        product->supersededProducts.clear();
        product->bundleParent = nullptr;
    }
    products_.clear();
    imageIdsByPath_.clear();
    pictures_.clear();
    for (ProductInfo* record : placeholders_)
        productInfos_->releaseRecord(record);
    placeholders_.clear();
}

Product* ProductDB::findByUpid(const qv::commons::UPID& upid) const
{
    const auto it = products_.find(upid);
    return it == products_.end() ? nullptr : it->second.get();
}

Product* ProductDB::findBySnpid(SNPID number) const
{
    for (const auto& [upid, product] : products_)
        if (product->info && !product->info->placeholder && product->info->productNumbers.count(number))
            return product.get();
    return nullptr;
}

std::uint32_t ProductDB::addProduct(const GP::FileName& file, Product*& out)
{
    out = nullptr;
    log("ProductDB::addProduct: " + file.fullPath(), 5);
    if (file.kind() != GP::FileName::kFile || file.root().empty()) {
        log("Invalid monolith-file name: " + file.fullPath(), 1);
        return 12;
    }
    ProductInfo* record = nullptr;
    VersionNumber version;
    if (!productInfos_->readProductInfoFromMonolith(file, &record, version, true) || !record)
        return 12;
    if (resourceScanner_)
        resourceScanner_->scanMonolith(file);
    return createMonolithProduct(record, file, version, out);
}

std::uint32_t ProductDB::createMonolithProduct(ProductInfo* record, const GP::FileName& file,
                                               const VersionNumber& version, Product*& out)
{
    out = nullptr;
    auto product = createProduct(record);
    if (!product)
        return 12;
    const std::uint32_t code = product->setContentLocation(file, version);
    if (code != 0)
        return code;
    removeProduct(record->firstProductNumber());
    Product* raw = product.get();
    classifyAndIndexProduct(std::move(product));
    out = findByUpid(record->upid) == raw ? raw : nullptr;
    return 0;
}

std::shared_ptr<Product> ProductDB::createProduct(ProductInfo* record)
{
    if (!record) {
        log("ProductDB::createProduct: NULL ptr passed!", 1);
        return nullptr;
    }
    auto product = std::make_shared<Product>(record);
    product->useElevation = environment_ ? environment_->getUseElevation() : true;
    return product;
}

Product* ProductDB::createProduct(SNPID number)
{
    log("ProductDB::createProduct", 6);
    if (Product* found = findBySnpid(number))
        return found;
    log("Product is not yet detected - creating new", 6);
    ProductInfo* record = const_cast<ProductInfo*>(productInfos_->findByProductNumber(number));
    if (!record) {
        log("Product to create is not known!", 1);
        return nullptr;
    }
    if (record->isBundle()) {
        const bool anyMember = std::any_of(record->bundleMembers.begin(), record->bundleMembers.end(),
                                           [this](const auto& m) { return findBySnpid(m.second.number) != nullptr; });
        if (!anyMember) {
            log("No member of bundle to creaate found!", 1);
            return nullptr;
        }
    }
    auto product = createProduct(record);
    product->installState = kNotInstalledOnItsOwn;
    const qv::commons::UPID upid = record->upid;
    addProductToDB(std::move(product));
    return findByUpid(upid);
}

std::uint32_t ProductDB::ensureProduct(const qv::commons::UPID& upid)
{
    if (findByUpid(upid))
        return 0;
    ProductInfo* record = productInfos_->findByUpid(upid);
    if (!record)
        return 20;
    auto product = createProduct(record);
    product->installState = kNotInstalled;
    addProductToDB(std::move(product));
    return 0;
}

VersionNumber ProductDB::productVersion(const Product& product)
{
    if (product.info && isContentKind(product.info->type))
        return product.contentVersion;
    return product.getInstalledVersion(kTargetStandalone);
}

void ProductDB::resolveNameConflict(Product& product)
{
    const std::string name = product.getDisplayName();
    Product* existing = nullptr;
    for (const auto& [upid, other] : products_)
        if (other.get() != &product && other->getDisplayName() == name) {
            existing = other.get();
            break;
        }
    if (!existing)
        return;
    log("Naming conflict: " + name, 6);
    int n = product.getNameKind();
    int e = existing->getNameKind();
    if (n == e && n != 0) {
        if (product.info->value > existing->info->value)
            ++e;
        else
            ++n;
    }
    if (n > e) {
        product.useInternalName = true;
        log("Setting display name for new product: " + product.getDisplayName(), 7);
    } else if (n < e) {
        existing->useInternalName = true;
        log("Setting display name for existing product: " + existing->getDisplayName(), 7);
    } else {
        log("No internal names given for conflicting products", 1);
    }
}

void ProductDB::addProductToDB(std::shared_ptr<Product> product)
{
    if (!product || !product->info)
        return;
    log((boost::format("adding product to db (id=%1%): ") % GP::uuidToString(product->info->upid)).str() +
            product->info->internalName,
        6);
    resolveNameConflict(*product);
    if (product->info->isBundle() && legacyBundleNames().count(product->info->name))
        product->legacyBundle = true;
    const Product* added = product.get();
    const qv::commons::UPID upid = product->info->upid;
    classifyAndIndexProduct(std::move(product));
    // A newcomer whose UPID was present is gone by now.
    if (Product* kept = findByUpid(upid); kept && kept == added)
        addFactoryLibrary(*kept);
}

void ProductDB::classifyAndIndexProduct(std::shared_ptr<Product> product)
{
    const VersionNumber version = productVersion(*product);
    const std::string upid = GP::uuidToString(product->info->upid);
    VersionNumber stored;
    const bool hasRow = engineDb_ && engineDb_->getInstalledVersion(product->info->upid, stored) == 0;
    std::string message;
    if (product->installState == kNotInstalledOnItsOwn) {
        product->installChange = kChangeBundlePartNotInstalled;
        message = (boost::format("Product is part of a bundle but is not installed (id=%1% v.%2% -> v.%3%): ") % upid %
                   v4(VersionNumber()) % v4(version)).str();
    } else if (!hasRow) {
        product->installChange = kChangeNewInstallation;
        message = (boost::format("Product is a new installation (id=%1% v.%2%): ") % upid % v4(version)).str();
    } else if (version > stored) {
        product->installChange = kChangeUpdated;
        message = (boost::format("Product was updated (id=%1% v.%2% -> v.%3%): ") % upid % v4(stored) % v4(version)).str();
    } else {
        product->installChange = kChangeAlreadyInstalled;
        message = (boost::format("Product was already installed (id=%1% v.%2%): ") % upid % v4(version)).str();
    }
    log(message + product->info->internalName, 6);

    if (products_.count(product->info->upid))
        return; // each UPID once: the newcomer is dropped
    registryKeys_.insert(product->registryKeyName);
    Product* raw = product.get();
    products_.emplace(product->info->upid, std::move(product));
    if (raw->info->hostMode == kHostHost)
        hosts_.insert(raw);
    if (raw->info->isBundle())
        bundles_.insert(raw);
}

void ProductDB::addFactoryLibrary(Product& parent)
{
    if (!parent.isApplicationOrPlugin() || parent.contentDir.empty() || parent.installState == kNotInstalled)
        return;
    const VersionNumber version = productVersion(parent);
    if (version.isZero())
        return;
    const FactoryLibraryEntry& library = parent.info->factoryLibraryFor(version);
    if (library.name.empty())
        return;
    log((boost::format("[FactoryLibrary] Creating FL dummy product \"%1%\" for \"%2%\"") % library.name %
         parent.getDisplayName()).str(),
        6);

    std::string folder;
    if (library.directoryMode == FactoryDirectoryMode::registry) {
        for (GP::RegistryKey* key : {&parent.systemKey, &parent.wowKey, &parent.userKey})
            if (key->isOpen() && key->getString(library.directory, folder) && !folder.empty())
                break;
        if (folder.empty())
            return;
        folder = withTrailingSeparator(folder);
    } else {
        folder = parent.contentDir;
        const char separator = (folder.size() > 1 && folder[0] == '/' && folder[1] != '/') ? '/' : '\\';
        std::string sub = library.directory;
        std::replace(sub.begin(), sub.end(), ':', separator);
        folder = withTrailingSeparator(folder + sub);
        const std::string doubled(2, separator);
        const std::size_t at = folder.find(doubled);
        if (at != std::string::npos)
            folder.erase(at, 1);
    }

    ProductInfo* record = productInfos_->createProductInfo(library.upid, parent.info->firstProductNumber(),
                                                            library.name, parent.registryKeyName);
    if (!record)
        return;
    placeholders_.push_back(record);
    if (!library.relevance.empty())
        record->relevance = library.relevance;
    auto placeholder = createProduct(record);
    placeholder->targets[kTargetStandalone].folder = folder;
    placeholder->contentDir = folder;
    placeholder->contentVersion = version;
    placeholder->setTargetVersion(kTargetStandalone, version);
    placeholder->installState = kFactoryLibraryPlaceholder;
    log((boost::format("[FactoryLibrary] Content directory for \"%1%\": \"%2%\" - Version: %3%") % library.name %
         folder % v4(version)).str(),
        6);
    log((boost::format("[FactoryLibrary] Product type for \"%1%\": %2% - Parent product (\"%3%\"): %4%") %
         library.name % record->type % parent.getDisplayName() % parent.info->type).str(),
        6);
    addProductToDB(std::move(placeholder));
}

void ProductDB::scanInstalledProducts(const Progress& progress)
{
    log("ProductDB::scanInstalledProducts", 5);
    std::vector<ProductInfo*> records;
    for (const auto& [upid, record] : productInfos_->records())
        records.push_back(record);
    for (std::size_t i = 0; i < records.size(); ++i) {
        scanProduct(records[i]);
        if (progress) {
            auto data = std::make_unique<PA::tProgressData>();
            data->bytesDone = i;
            data->totalBytes = records.size();
            progress(records[i]->name, std::move(data));
        }
    }
    assignBundleMembers();
    settleIntegratedEngines();
    std::vector<Product*> dropped;
    for (const auto& [upid, product] : products_)
        if (product->installState == kNotInstalled || product->installState == kNotInstalledOnItsOwn)
            dropped.push_back(product.get());
    for (Product* product : dropped)
        removeEntry(product);
    resolveSupersessions();
}

bool ProductDB::scanProduct(ProductInfo* record)
{
    if (!record)
        return false;
    const SNPID first = record->firstProductNumber();
    Product* found = first.value() != 0 ? findBySnpid(first) : findByUpid(record->upid);
    if (found) {
        found->scanProductInstallation();
        return true;
    }
    auto product = createProduct(record);
    product->scanProductInstallation();
    if (product->installState == kNotInstalled)
        return false;
    addProductToDB(std::move(product));
    return true;
}

void ProductDB::scanProductByNumber(SNPID number)
{
    ProductInfo* record = const_cast<ProductInfo*>(productInfos_->findByProductNumber(number));
    for (const auto kind : {ServiceEnvironment::Folder::SharedTool, ServiceEnvironment::Folder::SharedToolX86}) {
        if (record || !environment_)
            break;
        GP::FileName folder;
        if (environment_->getFolder(kind, folder, false)) {
            productInfos_->loadProductInfosFromDirectory(folder, kReadUpdate);
            record = const_cast<ProductInfo*>(productInfos_->findByProductNumber(number));
        }
    }
    if (record)
        scanProduct(record);
}

void ProductDB::assignBundleMembers()
{
    log("ProductDB::assignBundleMembers", 5);
    for (Product* bundle : bundles_)
        assignBundleMembers(*bundle, bundle->info->bundleMembers);
    for (Product* bundle : bundles_) {
        if (bundle->countInstalledMembers() > 0 || bundle->legacyBundle) {
            bundle->installState = kInstalled;
        } else {
            log("No bundle members detected for " + bundle->info->internalName, 7);
            bundle->installState = kNotInstalled;
        }
    }
}

void ProductDB::assignBundleMembers(Product& bundle, const BundleMembers& members)
{
    log("ProductDB::assignBundleMembers: " + bundle.getDisplayName(), 5);
    for (const auto& [code, member] : members)
        if (!member.code.empty())
            assignBundleMember(bundle, member);
}

void ProductDB::assignBundleMember(Product& bundle, const BundleMemberDeclaration& member)
{
    log("ProductDB::assignBundleMember: " + member.code, 5);
    if (Product* found = findBySnpid(member.number)) {
        log("assigning member to bundle: " + found->getDisplayName(), 7);
        bundle.addBundleMember(found);
    }
}

void ProductDB::settleIntegratedEngines()
{
    for (const auto& [upid, product] : products_)
        if (product->installState == kMaybeIntegratedEngine)
            product->installState = hosts_.empty() ? kNotInstalled : kIntegratedEngine;
}

void ProductDB::resolveSupersessions()
{
    for (const auto& [upid, product] : products_) {
        if (product->installState != kInstalled || product->info->supersessions().empty())
            continue;
        const VersionNumber own = product->getInstalledVersion(kTargetHighest);
        if (own.isZero())
            continue;
        for (const SupersessionEntry& entry : product->info->supersessions()) {
            Product* other = findByUpid(entry.upid);
            if (other && product->supersedes(entry.upid, own, other->getInstalledVersion(kTargetHighest)))
                product->addSupersededProduct(other);
        }
    }
    for (const auto& [upid, product] : products_)
        product->logSupersessions();
}

std::uint32_t ProductDB::removeProduct(SNPID number)
{
    log((boost::format("ProductDB::removeProduct: %d") % number.value()).str(), 5);
    if (number.value() == 0)
        return 12;
    for (const auto& [upid, product] : products_)
        if (product->info && product->info->productNumbers.count(number)) {
            removeEntry(product.get());
            return 0;
        }
    return 12;
}

void ProductDB::removeEntry(Product* product)
{
    if (!product || !product->info)
        return;
    bundles_.erase(product);
    hosts_.erase(product);
    const auto it = products_.find(product->info->upid);
    if (it != products_.end() && it->second.get() == product)
        products_.erase(it);
}

std::vector<std::pair<Product*, std::uint32_t>> ProductDB::findInstalledApps(std::int32_t appId,
                                                                             const VersionRange& range) const
{
    std::vector<std::pair<Product*, std::uint32_t>> found;
    for (const auto& [upid, product] : products_) {
        if (!product->info || product->info->applicationId != appId)
            continue;
        for (const std::uint32_t target : {kTargetVST64, kTargetVST, kTargetAU}) {
            const VersionNumber version = product->getInstalledVersion(target);
            if (version.isZero() || (!range.minVersion.isZero() && range.minVersion > version) ||
                (!range.maxVersion.isZero() && range.maxVersion < version))
                continue;
            found.emplace_back(product.get(), target);
            break;
        }
    }
    return found;
}

void ProductDB::getInstalledAuthApps(std::int32_t appId, VersionRange range, std::vector<qv::commons::UPID>& out)
{
    log("ProductDB::getInstalledAuthApps", 5);
    out.clear();
    range.normalise();
    for (const auto& [product, target] : findInstalledApps(appId, range))
        out.push_back(product->info->upid);
}

std::uint32_t ProductDB::getInstalledAuthAppsForProduct(const qv::commons::UPID& upid,
                                                        std::vector<qv::commons::UPID>& out)
{
    log("ProductDB::getInstalledAuthAppsForProduct", 5);
    out.clear();
    Product* content = findByUpid(upid);
    std::vector<std::int32_t> ids;
    if (!content || !isContentKind(content->info->type) || !content->getCompatibleAppIds(ids))
        return 12;
    for (const std::int32_t id : ids)
        for (const auto& [app, target] : findInstalledApps(id, VersionRange {})) {
            const VersionNumber version = app->getInstalledVersion(target);
            if (!version.isZero() && content->isCompatible(id, version))
                out.push_back(app->info->upid);
        }
    return 0;
}

void ProductDB::getRelevantProducts(std::int32_t appId, const VersionNumber& appVersion,
                                    std::vector<qv::commons::UPID>& out, bool includeSuperseded)
{
    log("ProductDB::getRelevantProducts", 5);
    out.clear();
    std::vector<Product*> byName;
    for (const auto& [upid, product] : products_)
        byName.push_back(product.get());
    std::stable_sort(byName.begin(), byName.end(),
                     [](const Product* a, const Product* b) { return a->getDisplayName() < b->getDisplayName(); });
    for (Product* product : byName) {
        if (!isContentKind(product->info->type) && appId != 11)
            continue;
        if (product->installState != kInstalled && product->installState != kFactoryLibraryPlaceholder)
            continue;
        if (!includeSuperseded && product->superseded)
            continue;
        if (product->isCompatible(appId, appVersion))
            out.push_back(product->info->upid);
    }
}

ProductDB::PicturePtr ProductDB::getImage(Product& product, int kind)
{
    if (const std::uint32_t id = product.getImageId(kind))
        return findImage(id);
    return loadImage(product, kind);
}

ProductDB::PicturePtr ProductDB::loadImage(Product& product, int kind)
{
    const std::uint32_t id = loadImageSpec(product.getImageSpec(kind));
    if (PicturePtr picture = findImage(id)) {
        product.setImageId(kind, id);
        return picture;
    }
    if ((kind == 0 || kind == 1) && product.info && product.info->type == kProductContent &&
        product.info->poweredByApplicationId != 0) {
        if (const ProductInfo* application = productInfos_->findApplication(product.info->poweredByApplicationId, 0))
            return findImage(loadImageSpec(kind == 0 ? application->icon : application->header));
        log((boost::format("Could not load icon (type %d) for ") % kind).str() + product.info->internalName, 1);
    }
    return nullptr;
}

std::uint32_t ProductDB::loadImageSpec(const ProductImage& image)
{
    switch (image.kind) {
    case PictureKind::text: return loadImageFromFile(image.text);
    case PictureKind::data: return loadImageFromData(image.data);
    default: return 0;
    }
}

std::uint32_t ProductDB::storePicture(PicturePtr picture)
{
    const std::uint32_t id = gNextPictureId.fetch_add(1);
    pictures_[id] = std::move(picture);
    return id;
}

std::uint32_t ProductDB::loadImageFromFile(const std::string& name)
{
    if (const auto known = imageIdsByPath_.find(name); known != imageIdsByPath_.end())
        return known->second;
    auto picture = std::make_shared<UIA::Picture>();
    if (!loadPictureFile(*picture, name)) {
        log("Could not load image from file " + name, 6);
        if (!environment_ || !environment_->requestImage(*picture, name)) {
            log("Client could not load image " + name, 2);
            return 0;
        }
    }
    const std::uint32_t id = storePicture(std::move(picture));
    imageIdsByPath_[name] = id;
    return id;
}

std::uint32_t ProductDB::loadImageFromData(const std::vector<std::uint8_t>& bytes)
{
    if (bytes.empty())
        return 0;
    GP::MemoryStream stream;
    // Opened for reading only: the bytes are never written.
    if (!stream.memoryStorage().openExternal(GP::kModeRead, const_cast<std::uint8_t*>(bytes.data()), bytes.size()))
        return 0;
    auto picture = std::make_shared<UIA::Picture>();
    if (!decodePicture(*picture, stream))
        return 0;
    return storePicture(std::move(picture));
}

bool ProductDB::loadPictureFile(UIA::Picture& picture, const std::string& name)
{
    // "<file>" or "<container><<entry>": the extension of the last part
    // becomes png. The name comes from a description: the file part names a
    // file of the folder and must not lead out of it.
    const std::size_t sub = name.find('<');
    const std::string file = name.substr(0, sub);
    if (file.empty() || file == "." || file == ".." || file.find_first_of("/\\") != std::string::npos || !environment_)
        return false;
    std::string last = sub == std::string::npos ? file : name.substr(sub);
    const std::size_t dot = last.rfind('.');
    const std::size_t nameStart = sub == std::string::npos ? 0 : 1; // past the "<"
    if (dot != std::string::npos && dot > nameStart && last.find_first_of("/\\", dot) == std::string::npos)
        last.erase(dot);
    last += ".png";
    const std::string leaf = sub == std::string::npos ? last : file + last;
    for (const auto kind : {ServiceEnvironment::Folder::SharedTool, ServiceEnvironment::Folder::SharedToolX86}) {
        GP::FileName folder;
        if (!environment_->getFolder(kind, folder, false))
            continue;
        const GP::FileName path(withTrailingSeparator(withTrailingSeparator(folder.fullPath()) + "icons") + leaf);
        GP::FileStream stream;
        if (stream.open(path, GP::kModeRead))
            return decodePicture(picture, stream);
    }
    return false;
}

ProductDB::PicturePtr ProductDB::findImage(std::uint32_t id) const
{
    const auto it = pictures_.find(id);
    return it == pictures_.end() ? nullptr : it->second;
}

} // namespace QV::Pelvar
