#include "services/registry/product.h"

#include "platform/fileversion/file_version.h"
#include "varave/gp/special_folders.h"
#include "varave/gp/string_utils.h"
#include "varave/gp/uuid.h"

#include <boost/format.hpp>

#include <filesystem>
#include <initializer_list>
#include <mutex>
#include <system_error>

namespace QV::Pelvar {

namespace {

using GP::RegistryKey;

constexpr const char* kVendorKeyPrefix = "Software\\Quorvane\\";
constexpr const char* kIntegratedHostUpid = "569049f8-b2dc-477f-973a-8c8c7a95a43e";
constexpr std::uint32_t kFirstNumberWithSystemContentDir = 789; // the code "315"

std::mutex& websiteMutex()
{
    static std::mutex mutex;
    return mutex;
}
std::string& websiteSetting()
{
    static std::string address = "https://www.quorvane.com/";
    return address;
}

bool openVendorRegistryKey(RegistryKey& key, const std::string& subKey, std::uint32_t flags)
{
    return key.open(kVendorKeyPrefix + subKey, flags);
}

bool isPosixPath(const std::string& path) { return path.size() >= 1 && path[0] == '/' && (path.size() < 2 || path[1] != '/'); }

char separatorOf(const std::string& path) { return isPosixPath(path) ? '/' : '\\'; }

// The folder followed by the components, each ending in the folder's own
// separator.
std::string joinFolder(std::string folder, std::initializer_list<const char*> parts)
{
    folder = withTrailingSeparator(std::move(folder));
    const char sep = separatorOf(folder);
    for (const char* part : parts) {
        folder += part;
        folder += sep;
    }
    return folder;
}

bool isDirectory(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && std::filesystem::is_directory(path, ec);
}

bool isFile(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// A zero version lies in every range.
bool rangeHolds(const VersionRange& range, const VersionNumber& version)
{
    return version.isZero() || range.contains(version);
}

const char* binaryExtension(std::uint32_t target)
{
    switch (target) {
    case kTargetStandalone: return "exe";
    case kTargetVST:
    case kTargetVST64:
    case kTargetDXi: return "dll";
    case kTargetRTAS: return "dpm";
    case kTargetAAX:
    case kTargetAAX64: return "aaxplugin";
    default: return nullptr;
    }
}

std::string format(const char* pattern, std::uint32_t n) { return (boost::format(pattern) % n).str(); }

} // namespace

std::string withTrailingSeparator(std::string folder)
{
    if (folder.empty() || folder.back() == '\\' || folder.back() == '/')
        return folder;
    folder += separatorOf(folder);
    return folder;
}

Product::Product(ProductInfo* productInfo) : info(productInfo)
{
    if (!info) {
        log("Product::Product: NULL ptr passed!", 1);
        return;
    }
    registryKeyName = info->regKey.resolvedText();
}

Product::~Product()
{
    // Only a member this bundle holds is sure to be alive here.
    for (const auto& [member, held] : bundleMembers)
        if (held && member->bundleParent == this)
            member->bundleParent = nullptr;
}

std::string Product::makerWebsite()
{
    std::lock_guard lock(websiteMutex());
    return websiteSetting();
}

void Product::setMakerWebsite(std::string address)
{
    std::lock_guard lock(websiteMutex());
    websiteSetting() = std::move(address);
}

void Product::scanProductInstallation()
{
    if (!info) {
        log("Product::scanProductInstallation: m_pHint == NULL", 1);
        return;
    }
    log("Product::scanProductInstallation " + info->name, 5);
    const bool scanUser = info->scanMode == kScanUser;

    log("scanning system registry", 7);
    if (!systemKeyWritable) {
        if (!systemKey.isOpen())
            openVendorRegistryKey(systemKey, registryKeyName, RegistryKey::modeRead | RegistryKey::rootMachine);
        openVendorRegistryKey(wowKey, registryKeyName,
                              RegistryKey::modeRead | RegistryKey::rootMachine | RegistryKey::view32);
    }
    scanInstallationInfo(systemKey);
    scanInstallationInfo(wowKey);

    if (scanUser) {
        log("scanning user registry", 7);
        if (!userKeyWritable && !userKey.isOpen())
            openVendorRegistryKey(userKey, registryKeyName, RegistryKey::modeRead | RegistryKey::rootUser);
        scanInstallationInfo(userKey);
    }
    evaluateInstallationState();
    if (installState != kNotInstalled)
        scanInstalledVersions();
}

void Product::scanInstallationInfo(GP::RegistryKey& key)
{
    if (!key.isOpen())
        return;
    log(std::string("Product::scanInstallationInfo: ") + kVendorKeyPrefix + registryKeyName, 5);
    readTargetDir(key, kTargetStandalone, "InstallDir");

    if (isApplicationOrPlugin()) {
        readTargetDir(key, kTargetVST, "InstallVSTDir");
        readTargetDir(key, kTargetVST64, "InstallVST64Dir");
        GP::FileName common;
        const bool haveCommon = GP::getCommonProgramFilesFolder(common, false);
        if (!readTargetDir(key, kTargetRTAS, "InstallRTASDir") && haveCommon)
            targets[kTargetRTAS].folder = joinFolder(common.fullPath(), {"Digidesign", "DAE", "Plug-Ins"});
        if (!readTargetDir(key, kTargetDXi, "InstallDXiDir"))
            targets[kTargetDXi].folder = targets[kTargetStandalone].folder;
        if (haveCommon)
            targets[kTargetAAX64].folder = joinFolder(common.fullPath(), {"Avid", "Audio", "Plug-Ins"});
        GP::FileName x86;
        if (GP::getCommonProgramFilesX86Folder(x86, false))
            targets[kTargetAAX].folder = joinFolder(x86.fullPath(), {"Avid", "Audio", "Plug-Ins"});
    }

    if (contentDir.size() < 2) {
        std::string text;
        if (key.getString("ContentDir", text)) {
            contentDir = text.empty() ? std::string(kEmptyFolderMarker) : withTrailingSeparator(text);
        } else {
            text.clear();
            key.getString("SystemContentDir", text);
            contentDir = withTrailingSeparator(text);
        }
    }

    std::string versionValue;
    if (key.getString("ContentVersion", versionValue)) {
        // versionFromText treats a text with any non-ASCII byte as empty.
        const VersionNumber version = versionFromText(versionValue);
        if (!version.isZero() && version > contentVersion)
            contentVersion = version;
    }

    if (type() == kProductContent || type() == kProductNone) {
        if (contentVersion.isZero())
            contentVersion = VersionNumber(1, 0, 0);
        targets[kTargetStandalone].version = contentVersion;
    }
}

bool Product::readTargetDir(GP::RegistryKey& key, std::uint32_t target, const char* valueName)
{
    TargetInstall& entry = targets[target];
    if (entry.folder.size() >= 2)
        return true;
    std::string text;
    if (!key.getString(valueName, text))
        return false;
    log(std::string("Found value for ") + valueName + ": " + text, 7);
    if (text.empty())
        entry.folder = (target == kTargetStandalone || target == kTargetVST) ? std::string(kEmptyFolderMarker) : std::string();
    else
        entry.folder = withTrailingSeparator(text);
    return true;
}

bool Product::hasFolder(std::uint32_t target) const
{
    const auto it = targets.find(target);
    return it != targets.end() && !it->second.folder.empty();
}

void Product::evaluateInstallationState()
{
    log("Product::evaluateInstallationState", 5);
    installState = kNotInstalled;
    if (!systemKey.isOpen() && !wowKey.isOpen() && !userKey.isOpen()) {
        log("evaluateInstallationState: no registry key found for product", 7);
        return;
    }
    const std::int32_t kind = type();
    targets[kTargetStandalone];
    if (isApplicationOrPlugin()) {
        targets[kTargetVST];
        targets[kTargetVST64];
    }
    const bool content = kind == kProductNone || kind == kProductContent;
    if (hasFolder(kTargetStandalone) || (isApplicationOrPlugin() && (hasFolder(kTargetVST) || hasFolder(kTargetVST64))) ||
        (content && !contentDir.empty())) {
        log("evaluateInstallationState: InstallDir/ContentDir entry present", 7);
        installState = kInstalled;
    }
    if (!contentDir.empty() && info) {
        const std::uint32_t first = info->firstProductNumber().value();
        if (first == 368 || first == 370 || first == 371 || first == 2352) {
            log("evaluateInstallationState: 'add-library' installation of legacy app", 7);
            installState = kInstalled;
        }
    }
    if (content) {
        TargetInstall& main = targets[kTargetStandalone];
        if (main.folder.empty())
            main.folder = contentDir;
        else if (contentDir.empty())
            contentDir = main.folder;
    }
    if (installState == kInstalled)
        return;

    log("evaluateInstallationState: no InstallDir/ContentDir for product", 7);
    if (kind == kProductNone) {
        log("evaluateInstallationState: product type unknown -> accepting installation", 7);
        installState = kInstalled;
    } else if (kind == kProductApp && info && (info->hostMode == kHostEngine || info->hostMode == kHostBoth)) {
        log("evaluateInstallationState: might be integrated engine", 7);
        installState = kMaybeIntegratedEngine;
    } else if (kind == kProductBundle) {
        log("evaluateInstallationState: might be bundle", 7);
        installState = kMaybeBundle;
    }
    if (installState == kNotInstalled)
        log("evaluateInstallationState: product is not installed", 7);
}

void Product::scanInstalledVersions()
{
    log("Product::scanInstalledVersions: " + (info ? info->name : std::string()), 5);
    for (auto& [target, entry] : targets)
        entry.version = VersionNumber();
    switch (type()) {
    case kProductApp:
    case kProductUtility:
        getBinaryVersion(kTargetStandalone);
        [[fallthrough]];
    case kProductPlugin:
        for (const std::uint32_t target : {kTargetVST, kTargetVST64, kTargetRTAS, kTargetAAX, kTargetAAX64})
            getBinaryVersion(target);
        break;
    case kProductDriver:
        targets[kTargetStandalone].version = VersionNumber();
        break;
    case kProductBundle:
        break;
    default:
        targets[kTargetStandalone].version = contentVersion;
        break;
    }
}

bool Product::getBinaryVersion(std::uint32_t target)
{
    const auto it = targets.find(target);
    if (it == targets.end()) {
        log(format("getBinaryVersion: target %d not installed", target), 7);
        return false;
    }
    TargetInstall& entry = it->second;
    if (entry.folder.empty()) {
        log(format("getBinaryVersion: install directory for target %d not set", target), 7);
        return false;
    }
    const std::string name = getBinaryFileName(target);
    std::string folder = entry.folder;
    if (target == kTargetAAX || target == kTargetAAX64) {
        const char sep = separatorOf(folder);
        folder += name;
        folder += sep;
        folder += "Contents";
        folder += sep;
        folder += target == kTargetAAX ? "Win32" : "x64";
        folder += sep;
    }
    if (!isDirectory(folder)) {
        log(format("getBinaryVersion: install directory for target %d does not exist", target), 7);
        return false;
    }
    if (readBinaryVersion(folder + name, entry))
        return true;
    if (target != kTargetDXi)
        return false;
    return readBinaryVersion(folder + "DXi" + separatorOf(folder) + name, entry);
}

std::string Product::getBinaryFileName(std::uint32_t target) const
{
    const char* extension = binaryExtension(target);
    if (!extension || !info)
        return {};
    return info->binName(target, VersionNumber()) + "." + extension;
}

bool Product::readBinaryVersion(const std::string& fileName, TargetInstall& entry)
{
    entry.version = VersionNumber();
    std::string path = fileName;
    if (!isFile(path)) {
        const char sep = separatorOf(fileName);
        const std::size_t cut = fileName.rfind(sep);
        const std::string folder = cut == std::string::npos ? std::string() : fileName.substr(0, cut + 1);
        const std::string leaf = cut == std::string::npos ? fileName : fileName.substr(cut + 1);
        path = folder + "Bin" + sep + leaf;
        if (!isFile(path)) {
            log("getBinaryVersion: target file not found:" + fileName, 7);
            return false;
        }
    }
    platform::fileversion::FixedFileVersion fixed;
    if (!platform::fileversion::readFileVersion(path, fixed))
        return false;
    entry.version = VersionNumber(fixed.mostSignificant >> 16, fixed.mostSignificant & 0xFFFF,
                                  fixed.leastSignificant >> 16, fixed.leastSignificant & 0xFFFF);
    return true;
}

bool Product::openKeyForWriting(const std::string& keyName, bool create, bool user)
{
    const std::uint32_t access = RegistryKey::modeReadWrite | (create ? RegistryKey::modeCreate : 0u);
    if (user) {
        if (userKeyWritable)
            return true;
        if (!openVendorRegistryKey(userKey, keyName, access | RegistryKey::rootUser)) {
            log("Could not open registry key for writing: " + keyName, 1);
            return false;
        }
        userKeyWritable = true;
        return true;
    }
    if (systemKeyWritable)
        return true;
    const std::uint32_t machine = access | RegistryKey::rootMachine | (useElevation ? RegistryKey::modeElevated : 0u);
    if (!openVendorRegistryKey(systemKey, keyName, machine)) {
        log("Could not open registry key for writing: " + keyName, 1);
        return false;
    }
    systemKeyWritable = true;
    if (!create && !wowKey.isOpen())
        return true;
    log("WOW process - trying to open WOW key", 7);
    if (!openVendorRegistryKey(wowKey, keyName, machine | RegistryKey::view32)) {
        log("Could not open WOW registry key for writing: " + keyName, 1);
        return false;
    }
    return true;
}

bool Product::writeRegistryValue(const std::string& valueName, const std::string& text)
{
    if (!systemKey.setString(valueName, text)) {
        log("Could not write value to system registry " + registryKeyName, 1);
        return false;
    }
    if (wowKey.isOpen() && !wowKey.setString(valueName, text)) {
        log("Could not write value to wow registry " + registryKeyName, 1);
        return false;
    }
    return true;
}

std::uint32_t Product::setContentLocation(const GP::FileName& file, const VersionNumber& version)
{
    if (type() != kProductContent) {
        log("Product is of wrong type", 1);
        return 13;
    }
    const std::uint32_t flags = RegistryKey::modeReadWrite | RegistryKey::modeCreate | RegistryKey::rootMachine |
                                (useElevation ? RegistryKey::modeElevated : 0u);
    if (!openVendorRegistryKey(systemKey, registryKeyName, flags) ||
        !systemKey.setString("ContentDir", file.folder(true)) ||
        !systemKey.setString("ContentVersion", VersionNumber::toString(version, 3)))
        return 22;
    systemKeyWritable = true;
    for (const auto& [name, value] : info->productSpecific) {
        if (const auto* text = std::get_if<std::string>(&value))
            systemKey.setString(name, *text);
        else
            systemKey.setInt(name, std::get<std::int32_t>(value));
    }
    scanInstallationInfo(systemKey);
    evaluateInstallationState();
    return 0;
}

std::uint32_t Product::setContentDir(const std::string& folder, bool write)
{
    contentDir = withTrailingSeparator(folder);
    if (!write)
        return 0;
    const bool system = info && info->firstProductNumber().value() == kFirstNumberWithSystemContentDir;
    if (!openKeyForWriting(registryKeyName, false, false) ||
        !writeRegistryValue(system ? "SystemContentDir" : "ContentDir", folder))
        return 22;
    return 0;
}

std::uint32_t Product::setInstallDir(std::uint32_t target, const std::string& folder, bool write)
{
    targets[target].folder = withTrailingSeparator(folder);
    if (!write)
        return 0;
    const char* valueName = nullptr;
    switch (target) {
    case kTargetStandalone: valueName = "InstallDir"; break;
    case kTargetVST: valueName = "InstallVSTDir"; break;
    case kTargetVST64: valueName = "InstallVST64Dir"; break;
    default: return 12;
    }
    if (!openKeyForWriting(registryKeyName, false, false) || !writeRegistryValue(valueName, folder))
        return 22;
    const std::int32_t kind = type();
    if (kind == kProductApp || kind == kProductUtility || kind == kProductPlugin)
        getBinaryVersion(target);
    return 0;
}

void Product::setTargetVersion(std::uint32_t target, const VersionNumber& version)
{
    targets[target == kTargetAll ? kTargetStandalone : target].version = version;
}

std::string Product::getInstallDir(std::uint32_t target) const
{
    if (targets.empty())
        return {};
    if (!isApplicationOrPlugin())
        return targets.begin()->second.folder;
    const auto it = targets.find(target);
    return it == targets.end() ? std::string() : it->second.folder;
}

VersionNumber Product::getInstalledVersion(std::uint32_t target) const
{
    if (targets.empty())
        return {};
    if (isApplicationOrPlugin()) {
        if (target == kTargetHighest) {
            VersionNumber highest;
            for (const auto& [bit, entry] : targets)
                if (entry.version > highest)
                    highest = entry.version;
            return highest;
        }
        const auto it = targets.find(target);
        return it == targets.end() ? VersionNumber() : it->second.version;
    }
    if (target == kTargetStandalone || target == kTargetAll || target == kTargetHighest)
        return targets.begin()->second.version;
    return {};
}

bool Product::isInstalled(bool includeFactoryLibraries) const
{
    return installState == kInstalled || (includeFactoryLibraries && installState == kFactoryLibraryPlaceholder);
}

bool Product::isApplicationOrPlugin() const { return type() == kProductApp || type() == kProductPlugin; }

std::string Product::getDisplayName() const
{
    if (!info)
        return {};
    return useInternalName ? info->internalName : info->name;
}

int Product::getNameKind() const
{
    if (!info || info->internalName == info->name)
        return 0;
    return info->isBundle() ? 1 : 2;
}

bool Product::getNumProductSpecificValues(std::uint32_t& count) const
{
    if (!info)
        return false;
    count = static_cast<std::uint32_t>(info->productSpecific.size());
    return true;
}

bool Product::getProductSpecificInt(const std::string& name, std::int32_t& value)
{
    if (systemKey.getInt(name, value) || (wowKey.isOpen() && wowKey.getInt(name, value)))
        return true;
    if (!info)
        return false;
    const auto it = info->productSpecific.find(name);
    if (it == info->productSpecific.end() || !std::holds_alternative<std::int32_t>(it->second))
        return false;
    value = std::get<std::int32_t>(it->second);
    return true;
}

bool Product::getProductSpecificString(const std::string& name, std::string& text)
{
    if (systemKey.getString(name, text) || (wowKey.isOpen() && wowKey.getString(name, text)))
        return true;
    if (!info)
        return false;
    const auto it = info->productSpecific.find(name);
    if (it == info->productSpecific.end() || !std::holds_alternative<std::string>(it->second))
        return false;
    text = std::get<std::string>(it->second);
    return true;
}

VersionNumber Product::relevanceVersion() const
{
    const auto it = targets.find(kTargetStandalone);
    return it == targets.end() ? VersionNumber() : it->second.version;
}

bool Product::getCompatibleAppIds(std::vector<std::int32_t>& ids) const
{
    ids.clear();
    if (!info || (type() != kProductNone && type() != kProductContent))
        return false;
    for (const ApplicationRef& app : relevanceFor(info->relevance, relevanceVersion()).second)
        ids.push_back(app.applicationId);
    return true;
}

bool Product::isCompatible(std::int32_t appId, const VersionNumber& appVersion) const
{
    if (!info)
        return false;
    if (appId == 11)
        return installState == kInstalled && GP::uuidToString(info->upid) == kIntegratedHostUpid;
    if (type() != kProductNone && type() != kProductContent)
        return false;
    for (const ApplicationRef& app : relevanceFor(info->relevance, relevanceVersion()).second)
        if (app.applicationId == appId && rangeHolds(app.range, appVersion))
            return true;
    return false;
}

bool Product::hasNativeContent(std::int32_t appId, const VersionNumber& appVersion) const
{
    if (!info || type() != kProductContent)
        return false;
    for (const ApplicationRef& app : relevanceFor(info->relevance, relevanceVersion()).second)
        if (app.applicationId == appId && rangeHolds(app.range, appVersion))
            return app.nativeContent;
    return false;
}

bool Product::hasNativeContentForVersionsFrom(std::int32_t appId, const VersionNumber& version) const
{
    if (!info || type() != kProductContent)
        return false;
    for (const ApplicationRef& app : relevanceFor(info->relevance, relevanceVersion()).second)
        if (app.applicationId == appId && (app.range.maxVersion.isZero() || !(app.range.maxVersion < version)))
            return app.nativeContent;
    return false;
}

bool Product::isZqsEnabled() const
{
    if (!info)
        return false;
    const ZQSEnabled& zqs = info->zqsEnabled;
    return rangeHolds(zqs.range, relevanceVersion()) ? zqs.value : !zqs.value;
}

std::string Product::getShopLink() const
{
    if (!info)
        return {};
    std::string link = info->shopLink;
    const std::string maker = makerWebsite();
    if (!link.empty()) {
        if (link.rfind("http", 0) != 0)
            link = maker + link;
    } else if (!info->productFamily.Name.empty()) {
        link = maker + info->productFamily.Name + "pricing";
    } else if (info->company == "Quorvane GmbH") {
        link = maker + "products";
    } else if (!info->website.empty()) {
        const std::size_t cut = info->website.find('/', 8);
        link = info->website.substr(0, cut);
    }
    GP::toLowerCase(link);
    return link;
}

const ProductPicture& Product::getImageSpec(int kind) const
{
    static const ProductPicture none;
    if (!info)
        return none;
    switch (kind) {
    case 0: return info->icon;
    case 1: return info->header;
    case 2: return info->logo;
    default: return none;
    }
}

std::uint32_t Product::getImageId(int kind) const
{
    return kind >= 0 && kind < 3 ? imageIds[static_cast<std::size_t>(kind)] : 0;
}

void Product::setImageId(int kind, std::uint32_t id)
{
    if (kind >= 0 && kind < 3)
        imageIds[static_cast<std::size_t>(kind)] = id;
}

void Product::addBundleMember(Product* member)
{
    if (!member || !info || !info->isBundle())
        return;
    if (installState == kMaybeBundle)
        installState = kInstalled;
    // Held before the old bundle lets it go, which may be its last owner.
    std::shared_ptr<Product> held = member->weak_from_this().lock();
    if (member->bundleParent && member->bundleParent->info && member->bundleParent->info->isBundle())
        member->bundleParent->bundleMembers.erase(member);
    bundleMembers[member] = std::move(held);
    member->bundleParent = this;
    if (member->installState == kNotInstalled || member->installState == kMaybeIntegratedEngine)
        member->installState = kNotInstalledOnItsOwn;
}

void Product::setBundleParent(Product* bundle)
{
    bundleParent = bundle;
    if (installState == kNotInstalled || installState == kMaybeIntegratedEngine)
        installState = kNotInstalledOnItsOwn;
}

int Product::countInstalledMembers() const
{
    int count = 0;
    for (const auto& [member, held] : bundleMembers)
        count += member->installState == kInstalled ? 1 : 0;
    return count;
}

void Product::addSupersededProduct(Product* product)
{
    if (product)
        supersededProducts[product] = product->weak_from_this().lock();
}

bool Product::supersedes(const qv::commons::UPID& upid, const VersionNumber& ownVersion,
                         const VersionNumber& otherVersion) const
{
    if (!info)
        return false;
    for (const SupersessionEntry& entry : info->supersessions()) {
        if (entry.upid != upid)
            continue;
        if ((!entry.range.isOpen() && ownVersion.isZero()) || (!entry.productRange.isOpen() && otherVersion.isZero()))
            return false;
        if (rangeHolds(entry.range, ownVersion) && rangeHolds(entry.productRange, otherVersion))
            return true;
    }
    return false;
}

bool Product::logSupersessions()
{
    for (const auto& [other, held] : supersededProducts) {
        if (!other || !other->info || !info)
            return false;
        other->superseded = true;
        log((boost::format("Found supersession: installed product '%1%' (version = %2%, UPID = %3%) is superseded by "
                           "installed product '%4%' (version = %5%, UPID = %6%)") %
             other->info->name % VersionNumber::toString(other->getInstalledVersion(kTargetHighest), 4) %
             GP::uuidToString(other->info->upid) % info->name %
             VersionNumber::toString(getInstalledVersion(kTargetHighest), 4) % GP::uuidToString(info->upid))
                .str(),
            3);
    }
    return true;
}

} // namespace QV::Pelvar
