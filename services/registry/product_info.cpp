#include "services/registry/product_info.h"

#include "services/registry/applicability.h"
#include "services/registry/application_name_table.h"
#include "services/registry/registry_text.h"

#include "varave/gp/digest.h"
#include "varave/gp/uuid.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <utility>

namespace QV::Pelvar {

namespace {

struct ProductTypeName {
    std::string_view name;
    ProductType type;
};

// The first name of a type is the one it is written with.
constexpr std::array<ProductTypeName, 7> kProductTypeNames { {
    { "app", kProductApp },
    { "utility", kProductUtility },
    { "content", kProductContent },
    { "3rdparty", kProductContent },
    { "plugin", kProductPlugin },
    { "driver", kProductDriver },
    { "bundle", kProductBundle },
} };

constexpr std::array<std::string_view, 4> kHostModeNames { { "", "host", "engine", "both" } };

const char* const kInvalidBundleDeclaration = "Invalid bundle member declaration";

bool sameCodeIgnoringCase(std::string_view a, std::string_view b)
{
    return asciiLowerCase(a) == asciiLowerCase(b);
}

std::string upperHex(std::uint32_t value)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    do {
        text.insert(text.begin(), kDigits[value & 15]);
        value >>= 4;
    } while (value != 0);
    return text;
}

std::string joinedSorted(std::vector<std::string> parts)
{
    std::sort(parts.begin(), parts.end());
    std::string joined;
    for (const std::string& part : parts)
        joined += part;
    return joined;
}

std::mutex& checksumKeyMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::string& checksumKeyStore()
{
    static std::string key = ProductInfo::kDefaultChecksumKey;
    return key;
}

} // namespace

ProductType productTypeFromText(std::string_view text)
{
    const std::string lower = asciiLowerCase(text);
    for (const auto& [name, type] : kProductTypeNames)
        if (lower == name)
            return type;
    return kProductNone;
}

std::string productTypeName(std::int32_t type)
{
    for (const auto& [name, code] : kProductTypeNames)
        if (code == type)
            return capitalised(name);
    return {};
}

ProductScanMode scanModeFromText(std::string_view text)
{
    const std::string lower = asciiLowerCase(text);
    if (lower == "user")
        return kScanUser;
    if (lower == "system")
        return kScanSystem;
    return kScanNone;
}

ProductHostMode hostModeFromText(std::string_view text)
{
    const std::string lower = asciiLowerCase(text);
    for (std::size_t mode = 1; mode < kHostModeNames.size(); ++mode)
        if (lower == kHostModeNames[mode])
            return static_cast<ProductHostMode>(mode);
    return kHostUnknown;
}

std::string hostModeName(std::int32_t mode)
{
    if (mode <= 0 || std::size_t(mode) >= kHostModeNames.size())
        return {};
    return capitalised(kHostModeNames[std::size_t(mode)]);
}

// --- ProductInfoBase -------------------------------------------------------

ProductInfoBase::ProductInfoBase() : SupportsLogging(0) {}

ProductInfoBase::~ProductInfoBase() = default;

void ProductInfoBase::problem(const std::string& message, unsigned logLevel) const
{
    log(message, logLevel);
    reportProblem(logLevel == 1 ? kNotifyError : kNotifyWarning, message);
}

std::string ProductInfoBase::binName(TargetMask targets, const VersionNumber& version) const
{
    return binNames.valueFor(targets, version, std::string());
}

void ProductInfoBase::addProductNumbers(std::string_view text)
{
    for (std::size_t at = 0; at + 3 <= text.size(); at += 3) {
        const std::string_view code = text.substr(at, 3);
        const SNPID number = SNPID::fromText(code);
        if (number.isNone() || !sameCodeIgnoringCase(number.toText(), code)) {
            problem(name + " - invalid SNPID: " + std::string(code), 2);
            continue;
        }
        productNumbers.insert(number);
    }
}

std::string ProductInfoBase::productNumbersText() const
{
    std::string text;
    for (const SNPID number : productNumbers) {
        if (!number.roundTrips()) {
            log(name + " - SNPID " + std::to_string(number.value()) + " has no code of its own and is not written", 2);
            continue;
        }
        text += number.toText();
    }
    return text;
}

void ProductInfoBase::addBundleMember(const std::string& code)
{
    bundleMembers[code] = BundleMemberDeclaration { code, SNPID::fromText(code) };
}

void ProductInfoBase::readBundleMembersXml(const XML::XmlNode& members) { readBundleMembersXml(members, 1); }

void ProductInfoBase::readBundleMembersXml(const XML::XmlNode& members, int depth)
{
    if (depth > kMaxBundleNesting) {
        problem(kInvalidBundleDeclaration, 1);
        return;
    }
    for (const char* memberName : { "Member", "Serial" }) {
        XML::XmlNode member = members;
        bool any = false;
        for (bool more = XML::xmlFirstChildElement(member, memberName); more;
             more = XML::xmlNextSiblingElement(member, memberName)) {
            any = true;
            if (depth == 1)
                addBundleMember(XML::xmlElementText(member));
        }
        if (any)
            break;
    }
    XML::XmlNode bundle = members;
    for (bool more = XML::xmlFirstChildElement(bundle, "Bundle"); more;
         more = XML::xmlNextSiblingElement(bundle, "Bundle")) {
        XML::XmlNode number;
        if (!lastApplicableChild(bundle, "SNPID", number))
            reportProblem(kNotifyError, name + " - no SNPID in bundle declaration");
        XML::XmlNode nested = bundle;
        if (XML::xmlFirstChildElement(nested, "Members"))
            readBundleMembersXml(nested, depth + 1);
    }
}

void ProductInfoBase::readBundleMembersJson(const JSON::Array& members) { readBundleMembersJson(members, 1); }

void ProductInfoBase::readBundleMembersJson(const JSON::Array& members, int depth)
{
    if (depth > kMaxBundleNesting) {
        problem(kInvalidBundleDeclaration, 1);
        return;
    }
    for (const JSON::Value& element : members.elements()) {
        if (const std::string* code = JSON::stringOf(element)) {
            if (depth == 1)
                addBundleMember(*code);
        } else if (const std::shared_ptr<JSON::Object> bundle = JSON::objectOf(element)) {
            if (bundle->getString("SNPID") == nullptr)
                reportProblem(kNotifyError, name + " - no SNPID in bundle declaration");
            if (const std::shared_ptr<JSON::Array> nested = bundle->getArray("Members"))
                readBundleMembersJson(*nested, depth + 1);
        } else {
            problem(kInvalidBundleDeclaration, 1);
        }
    }
}

void ProductInfoBase::writeJson(JSON::Object& object) const { writeBaseJson(object); }

void ProductInfoBase::writeXml(const XML::XmlNode& element) const { writeBaseXml(element); }

void ProductInfoBase::writeBaseJson(JSON::Object& object) const
{
    if (!shopLink.empty())
        object.addText("ShopLink", shopLink);
    if (const std::string numbers = productNumbersText(); !numbers.empty())
        object.addText("SNPID", numbers);
    binNames.writeJson(object);
    writeProductPictureJson(object, "Logo", logo);
    auto codes = std::make_shared<JSON::Array>();
    for (const auto& [code, member] : bundleMembers)
        if (!code.empty())
            codes->append(code);
    if (codes->size() > 0)
        object.addArray("Members", codes);
}

void ProductInfoBase::writeBaseXml(const XML::XmlNode& element) const
{
    if (!shopLink.empty())
        XML::addXmlTextElement(element, "ShopLink", shopLink);
    if (const std::string numbers = productNumbersText(); !numbers.empty())
        XML::addXmlTextElement(element, "SNPID", numbers);
    binNames.writeXml(element);
    addXmlPicture(element, "Logo", logo);
    writeFactoryLibrariesXml(element);
    writeSupersessionXml(element);
}

void ProductInfoBase::resetBase()
{
    factoryLibraries().clear();
    clearSupersessions();
    name.clear();
    shopLink.clear();
    value = 0;
    scanMode = kScanNone;
    productNumbers.clear();
    bundleMembers.clear();
    binNames.clear();
    logo = ProductPicture();
}

// --- ProductFlavour --------------------------------------------------------

ProductFlavour::ProductFlavour(ProductInfo* owner) : parent(owner) { value = -1; }

std::int32_t ProductFlavour::valueFor(SNPID) const { return value; }

void ProductFlavour::writeJson(JSON::Object& object) const
{
    object.addText("Name", name);
    if (value != -1)
        object.addNumber("Value", value);
    writeBaseJson(object);
}

void ProductFlavour::writeXml(const XML::XmlNode& element) const
{
    XML::addXmlTextElement(element, "Name", name);
    XML::XmlNode valueElement;
    if (value != -1 && XML::addXmlTextElement(element, "Value", nullptr, &valueElement))
        XML::setXmlElementText(valueElement, value);
    writeBaseXml(element);
}

// --- ProductInfo -----------------------------------------------------------

ProductInfo::ProductInfo() = default;

ProductInfo::ProductInfo(const ProductInfo& other) : ProductInfoBase(other), ProductInfoFields(other)
{
    adoptFlavours();
}

ProductInfo& ProductInfo::operator=(const ProductInfo& other)
{
    if (this != &other) {
        ProductInfoBase::operator=(other);
        ProductInfoFields::operator=(other);
        adoptFlavours();
    }
    return *this;
}

ProductInfo::ProductInfo(ProductInfo&& other)
    : ProductInfoBase(std::move(other))
    , ProductInfoFields(std::move(other))
{
    adoptFlavours();
}

ProductInfo& ProductInfo::operator=(ProductInfo&& other)
{
    if (this != &other) {
        ProductInfoBase::operator=(std::move(other));
        ProductInfoFields::operator=(std::move(other));
        adoptFlavours();
    }
    return *this;
}

ProductInfo::~ProductInfo() = default;

void ProductInfo::adoptFlavours()
{
    for (ProductFlavour& flavour : flavours)
        flavour.parent = this;
}

SNPID ProductInfo::firstProductNumber() const
{
    return productNumbers.empty() ? SNPID() : *productNumbers.begin();
}

std::uint32_t ProductInfo::pluginId(bool effect) const
{
    const auto found = pluginIds.find(effect ? 1 : 0);
    return found == pluginIds.end() ? 0 : found->second;
}

std::int32_t ProductInfo::poweredByApplication() const
{
    return type == kProductNone || type == kProductContent ? poweredByApplicationId : 0;
}

const ProductInfoBase* ProductInfo::findFlavour(SNPID number) const
{
    for (const ProductFlavour& flavour : flavours)
        if (flavour.productNumbers.count(number) != 0)
            return &flavour;
    return productNumbers.count(number) != 0 ? this : nullptr;
}

std::int32_t ProductInfo::valueForProductNumber(SNPID number) const
{
    if (number.isNone())
        return 0;
    const ProductInfoBase* found = findFlavour(number);
    return found == nullptr || found == this ? 0 : found->valueFor(number);
}

std::string ProductInfo::checksumText() const
{
    std::string text = std::to_string(documentVersion);
    text += GP::uuidToString(upid);
    for (const SNPID number : productNumbers)
        text += number.toText();
    text += regKey.resolvedText();

    std::vector<std::string> keys;
    for (const auto& entry : regKey.entries())
        keys.push_back(entry.value + std::to_string(entry.condition.platform));
    text += joinedSorted(std::move(keys));

    std::vector<std::string> applications;
    if (!relevance.empty())
        for (const ApplicationRef& application : relevance.begin()->second)
            applications.push_back(std::to_string(application.applicationId)
                                   + (application.nativeContent ? "1" : "0")
                                   + versionText(application.range.minVersion)
                                   + versionText(application.range.maxVersion));
    text += joinedSorted(std::move(applications));

    std::vector<std::string> variants;
    for (const ProductFlavour& flavour : flavours) {
        std::string variant = std::to_string(flavour.value);
        for (const SNPID number : flavour.productNumbers)
            variant += upperHex(number.value());
        variants.push_back(std::move(variant));
    }
    text += joinedSorted(std::move(variants));
    text += checksumKey();
    return text;
}

std::string ProductInfo::checksum() const { return GP::digestHexOfString(checksumText(), GP::kDigestSHA1); }

bool ProductInfo::verifyChecksum() const
{
    if (hash.empty() || hash == checksum())
        return true;
    log("Invalid checksum for " + internalName, 1);
    return false;
}

void ProductInfo::reset()
{
    static_cast<ProductInfoFields&>(*this) = ProductInfoFields();
    resetBase();
}

void ProductInfo::initPlaceholder(const qv::commons::UPID& id, SNPID number, const std::string& productName,
                                  const std::string& registryKeyName)
{
    type = kProductContent;
    upid = id;
    upidGenerated = false;
    placeholder = true;
    name = productName;
    internalName = productName;
    regKey.setResolvedText(registryKeyName);
    productNumbers.clear();
    if (!number.isNone())
        productNumbers.insert(number);
    relevance.clear();
    relevance[VersionRange()] = { ApplicationRef { ApplicationNameTable::kMainApplication, VersionRange(), false } };
}

std::string ProductInfo::checksumKey()
{
    std::lock_guard guard(checksumKeyMutex());
    return checksumKeyStore();
}

bool ProductInfo::setChecksumKey(std::string_view key)
{
    if (key.size() != 5)
        return false;
    std::lock_guard guard(checksumKeyMutex());
    checksumKeyStore() = std::string(key);
    return true;
}

void ProductInfo::writeJson(JSON::Object& object) const
{
    object.clear();
    object.addText("Timestamp", timestampText(timestamp));
    object.addString("Item", "Product");
    if (documentVersion != 0)
        object.addNumber("Version", documentVersion);
    if (!hash.empty())
        object.addText("hash", hash);
    if (!ps.empty())
        object.addText("PS", ps);
    if (!qv::commons::isNil(upid) && !upidGenerated)
        object.addString("UPID", GP::uuidToString(upid));
    object.addText("Name", name);
    if (!internalName.empty() && internalName != name)
        object.addText("InternalName", internalName);
    if (type != kProductNone)
        object.addString("Type", productTypeName(type));
    if (!productFamily.empty()) {
        auto family = std::make_shared<JSON::Object>();
        writeProductFamilyJson(*family, productFamily);
        object.addObject("ProductFamily", family);
    }
    writeZQSEnabledJson(object, zqsEnabled);
    writeRelevanceJson(object, relevance);
    visibility.writeJson(object);
    for (const auto& [key, text] : { std::pair { "Company", &company }, std::pair { "Vendor", &vendor },
                                     std::pair { "Website", &website } })
        if (!text->empty())
            object.addText(key, *text);
    if (value != 0)
        object.addNumber("Value", value);
    writeBaseJson(object);
    if (hostMode != kHostUnknown)
        object.addString("HostMode", hostModeName(hostMode));
    if (regKey.isResolved())
        regKey.writeJson(object);
    if (!fileExtension.empty())
        object.addText("FileExtension", fileExtension);
    writeProductPictureJson(object, "Icon", icon);
    writeProductPictureJson(object, "Header", header);
    if (!productSpecific.empty()) {
        auto values = std::make_shared<JSON::Object>();
        for (const auto& [key, entry] : productSpecific) {
            if (const std::string* text = std::get_if<std::string>(&entry))
                values->addText(key, *text);
            else
                values->addNumber(key, std::get<std::int32_t>(entry));
        }
        object.addObject("ProductSpecific", values);
    }
    if (!flavours.empty()) {
        auto list = std::make_shared<JSON::Array>();
        for (const ProductFlavour& flavour : flavours) {
            auto entry = std::make_shared<JSON::Object>();
            flavour.writeJson(*entry);
            list->append(entry);
        }
        object.addArray("Flavours", list);
    }
    if (!pluginIds.empty()) {
        auto list = std::make_shared<JSON::Array>();
        for (const auto& [kind, id] : pluginIds) {
            auto entry = std::make_shared<JSON::Object>();
            if (kind == 1)
                entry->addBool("fx", true);
            entry->addNumber("id", id);
            list->append(entry);
        }
        object.addArray("PluginIDs", list);
    }
}

void ProductInfo::writeXml(const XML::XmlNode& element) const
{
    if (documentVersion != 0)
        XML::setXmlAttribute(element, "version", std::to_string(documentVersion));
    if (!hash.empty())
        XML::setXmlAttribute(element, "hash", hash);
    if (!ps.empty())
        XML::addXmlTextElement(element, "PS", ps);
    if (!qv::commons::isNil(upid) && !upidGenerated)
        XML::addXmlTextElement(element, "UPID", GP::uuidToString(upid));
    XML::addXmlTextElement(element, "Name", name);
    if (!internalName.empty() && internalName != name)
        XML::addXmlTextElement(element, "InternalName", internalName);
    if (type != kProductNone)
        XML::addXmlTextElement(element, "Type", productTypeName(type));
    XML::XmlNode child;
    if (!productFamily.empty() && XML::addXmlTextElement(element, "ProductFamily", nullptr, &child))
        writeProductFamilyXml(child, productFamily);
    if (applicationId != 0 && XML::addXmlTextElement(element, "AuthAppID", nullptr, &child))
        XML::setXmlElementText(child, applicationId);
    for (const auto& [kind, id] : pluginIds) {
        if (!XML::addXmlTextElement(element, "PluginID", nullptr, &child))
            break;
        if (kind == 1)
            XML::setXmlAttribute(child, "fx", "true");
        XML::setXmlElementText(child, id);
    }
    writeZQSEnabledXml(element, zqsEnabled);
    writeRelevanceXml(element, relevance);
    if (!relevance.empty() && !relevance.begin()->second.empty()) {
        const std::string powering = ApplicationNameTable::nameForId(relevance.begin()->second.front().applicationId);
        if (!powering.empty())
            XML::addXmlTextElement(element, "PoweredBy", capitalised(powering));
    }
    visibility.writeXml(element);
    for (const auto& [key, text] : { std::pair { "Company", &company }, std::pair { "Vendor", &vendor },
                                     std::pair { "Website", &website } })
        if (!text->empty())
            XML::addXmlTextElement(element, key, *text);
    if (value != 0 && XML::addXmlTextElement(element, "Value", nullptr, &child))
        XML::setXmlElementText(child, value);
    writeBaseXml(element);
    if (hostMode != kHostUnknown)
        XML::addXmlTextElement(element, "HostMode", hostModeName(hostMode));
    if (regKey.isResolved())
        regKey.writeXml(element);
    if (!fileExtension.empty())
        XML::addXmlTextElement(element, "FileExtension", fileExtension);
    addXmlPicture(element, "Icon", icon);
    addXmlPicture(element, "Header", header);
    if (!productSpecific.empty() && XML::addXmlTextElement(element, "ProductSpecific", nullptr, &child)) {
        for (const auto& [key, entry] : productSpecific) {
            // The key names an element: a key that is no XML name cannot be
            // written (JSON keeps it).
            if (!XML::isXmlName(key)) {
                log("Product specific value not written to XML, its key is no element name: \"" + key + "\"", 1);
                continue;
            }
            XML::XmlNode item;
            if (const std::string* text = std::get_if<std::string>(&entry)) {
                XML::addXmlTextElement(child, key, *text);
            } else if (XML::addXmlTextElement(child, key, nullptr, &item)) {
                XML::setXmlAttribute(item, "type", "Number");
                XML::setXmlElementText(item, std::get<std::int32_t>(entry));
            }
        }
    }
    for (const ProductFlavour& flavour : flavours)
        if (XML::addXmlTextElement(element, "Flavour", nullptr, &child))
            flavour.writeXml(child);
}

} // namespace QV::Pelvar
