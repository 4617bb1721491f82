// Reading product descriptions from their XML elements and JSON objects.
// Both forms run one set of steps; a members class per form says how each
// member is found.

#include "services/registry/product_info.h"

#include "services/registry/application_name_table.h"
#include "services/registry/member_readers.h"
#include "services/registry/registry_text.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cctype>
#include <optional>
#include <string>

namespace QV::Pelvar {

namespace {

const char* const kProductSpecificUnreadable = "Could not read product specific tag!";
const char* const kProductSpecificBadType = "Invalid type attribute in product specific tag!";

// Appends a flavour of the product and reads it; a flavour that does not
// read is dropped again.
template <class Read>
void appendFlavour(ProductInfo& info, Read read)
{
    ProductFlavour& flavour = info.flavours.emplace_back(&info);
    flavour.setNotificationCallback(info.notificationCallback());
    if (!read(flavour))
        info.flavours.pop_back();
}

class XmlMembers {
public:
    explicit XmlMembers(const XML::XmlNode& element) : element_(element), children_(element) {}

    bool text(std::string_view name, std::string& out) const { return readXmlText(children_, name, out); }
    bool integer(std::string_view name, std::int32_t& out) const { return readXmlInt(children_, name, out); }
    bool picture(std::string_view name, ProductPicture& out) const { return readXmlPicture(children_, name, out); }
    bool family(std::string_view name, ProductFamilyRef& out) const
    {
        return readXmlProductFamily(children_, name, out);
    }
    template <class P>
    bool property(P& property) const
    {
        return property.readXml(element_);
    }
    bool upid(qv::commons::UPID& out) const
    {
        std::string text;
        if (!readXmlText(children_, "UPID", text))
            return false;
        const qv::commons::UPID upid = upidFromText(text);
        if (qv::commons::isNil(upid))
            return false;
        out = upid;
        return true;
    }
    void members(ProductInfoBase& description) const
    {
        XML::XmlNode members;
        if (children_.lastApplicable("Members", members))
            description.readBundleMembersXml(members);
    }
    void supersession(ProductInfoBase& description) const
    {
        children_.forEach("Supersession", [&description](const XML::XmlNode& e) {
            description.readSupersessionXml(e);
        });
    }
    void factoryLibraries(ProductInfoBase& description, const qv::commons::UPID& owner) const
    {
        children_.forEach("FactoryLibrary", [&description, &owner](const XML::XmlNode& e) {
            description.readFactoryLibraryXml(e, owner);
        });
    }
    void flavours(ProductInfo& info) const
    {
        children_.forEach("Flavour", [&info](const XML::XmlNode& e) {
            appendFlavour(info, [&e](ProductFlavour& flavour) { return flavour.readFromXml(e); });
        });
    }
    void relevance(ProductInfo& info) const
    {
        children_.forEach("Relevance", [&info](const XML::XmlNode& e) { readRelevanceXml(e, info.relevance); });
    }
    void zqsEnabled(ProductInfo& info) const
    {
        children_.forEachApplicable("ZQSEnabled",
                               [&info](const XML::XmlNode& e) { readZQSEnabledXml(e, info.zqsEnabled); });
    }
    // "PoweredBy" with an "Engine" child (the application name; its
    // "Version" child is the engine version), or with the name as its text.
    std::int32_t poweredBy(ProductInfo& info) const
    {
        XML::XmlNode element;
        if (!children_.lastApplicable("PoweredBy", element))
            return 0;
        XML::XmlNode engine = element;
        if (!XML::xmlFirstChildElement(engine, "Engine"))
            return ApplicationNameTable::idForName(XML::xmlElementText(element));
        XML::XmlNode version = element;
        if (XML::xmlFirstChildElement(version, "Version"))
            info.poweredByVersion = versionFromText(XML::xmlElementText(version));
        return ApplicationNameTable::idForName(XML::xmlElementText(engine));
    }
    void pluginIds(ProductInfo& info) const
    {
        children_.forEach("PluginID", [&info](const XML::XmlNode& e) {
            const std::optional<std::uint32_t> id = unsignedNumberText(XML::xmlElementText(e));
            if (!id)
                return;
            std::string fx;
            const bool effect = XML::xmlGetAttribute(e, "fx", fx) && asciiLowerCase(fx) == "true";
            info.pluginIds.emplace(effect ? 1 : 0, *id); // the first of a kind stays
        });
    }
    void productSpecific(ProductInfo& info) const
    {
        XML::XmlNode values;
        if (!children_.lastApplicable("ProductSpecific", values))
            return;
        XML::XmlNode child = values;
        for (bool more = XML::xmlFirstChildElement(child); more; more = XML::xmlNextSiblingElement(child)) {
            std::string type;
            const bool typed = XML::xmlGetAttribute(child, "type", type);
            std::string text;
            const bool hasText = XML::xmlGetElementText(child, text);
            if (typed && type != "String" && type != "Number") {
                info.log(kProductSpecificBadType, 2);
                continue;
            }
            if (typed && type == "Number") {
                const std::optional<std::int32_t> number = hasText ? decimalInt32Text(text) : std::nullopt;
                if (!number) {
                    info.log(kProductSpecificUnreadable, 2);
                    continue;
                }
                info.productSpecific[XML::xmlNodeName(child)] = *number;
                continue;
            }
            if (typed && !hasText) {
                info.log(kProductSpecificUnreadable, 2);
                continue;
            }
            info.productSpecific[XML::xmlNodeName(child)] = text;
        }
    }

private:
    XML::XmlNode element_;
    XmlChildren children_;
};

class JsonMembers {
public:
    explicit JsonMembers(const JSON::Object& object) : object_(object) {}

    bool text(std::string_view name, std::string& out) const { return readJsonText(object_, name, out); }
    bool integer(std::string_view name, std::int32_t& out) const { return readJsonInt(object_, name, out); }
    bool picture(std::string_view name, ProductPicture& out) const { return readJsonPicture(object_, name, out); }
    bool family(std::string_view name, ProductFamilyRef& out) const
    {
        return readJsonProductFamily(object_, name, out);
    }
    template <class P>
    bool property(P& property) const
    {
        return property.readJson(object_);
    }
    bool upid(qv::commons::UPID& out) const { return readJsonUpid(object_, "UPID", out); }
    void members(ProductInfoBase& description) const
    {
        if (const std::shared_ptr<JSON::Array> members = object_.getArray("Members"))
            description.readBundleMembersJson(*members);
    }
    void supersession(ProductInfoBase& description) const
    {
        forEachObject("Supersession", [&description](const JSON::Object& o) { description.readSupersessionJson(o); });
    }
    // The JSON form carries no factory libraries.
    void factoryLibraries(ProductInfoBase&, const qv::commons::UPID&) const {}
    void flavours(ProductInfo& info) const
    {
        forEachObject("Flavours", [&info](const JSON::Object& o) {
            appendFlavour(info, [&o](ProductFlavour& flavour) { return flavour.readFromJson(o); });
        });
    }
    void relevance(ProductInfo& info) const
    {
        forEachObject("Relevance", [&info](const JSON::Object& o) { readRelevanceJson(o, info.relevance); });
    }
    void zqsEnabled(ProductInfo& info) const { readZQSEnabledJson(object_, info.zqsEnabled); }
    std::int32_t poweredBy(ProductInfo&) const
    {
        std::string name;
        return text("PoweredBy", name) ? ApplicationNameTable::idForName(name) : 0;
    }
    void pluginIds(ProductInfo& info) const
    {
        forEachObject("PluginIDs", [&info](const JSON::Object& o) {
            const std::optional<std::uint32_t> id = o.getInteger<std::uint32_t>("id");
            if (!id)
                return;
            info.pluginIds.emplace(o.getBool("fx").value_or(false) ? 1 : 0, *id);
        });
    }
    void productSpecific(ProductInfo& info) const
    {
        const std::shared_ptr<JSON::Object> values = object_.getObject("ProductSpecific");
        if (!values)
            return;
        for (const auto& [key, value] : values->members()) {
            if (const std::string* text = JSON::stringOf(value)) {
                info.productSpecific[key] = *text;
                continue;
            }
            const std::optional<double> number = JSON::numberOf(value);
            const std::optional<std::int32_t> integer = number ? JSON::integerOf<std::int32_t>(*number) : std::nullopt;
            if (integer)
                info.productSpecific[key] = *integer;
            else
                info.log(kProductSpecificUnreadable, 2);
        }
    }

private:
    template <class Read>
    void forEachObject(std::string_view name, Read read) const
    {
        const std::shared_ptr<JSON::Array> list = object_.getArray(name);
        if (!list)
            return;
        for (std::size_t i = 0; i < list->size(); ++i)
            if (const std::shared_ptr<JSON::Object> entry = list->getObject(i))
                read(*entry);
    }

    const JSON::Object& object_;
};

template <class Members>
bool readBaseSteps(ProductInfoBase& description, const Members& members)
{
    if (!members.text("Name", description.name))
        return false;
    description.shopLink.clear();
    members.text("ShopLink", description.shopLink);
    members.integer("Value", description.value);
    std::string text;
    if (members.text("ScanMode", text))
        description.scanMode = scanModeFromText(text);
    text.clear();
    if (members.text("SNPID", text))
        description.addProductNumbers(text);
    members.property(description.binNames);
    members.picture("Logo", description.logo);
    members.members(description);
    return true;
}

template <class Members>
bool readFlavourSteps(ProductFlavour& flavour, const Members& members)
{
    members.integer("FlavourValue", flavour.value);
    std::string upgrade;
    if (members.text("Upgrade", upgrade))
        flavour.value = upgrade == "Yes" ? -1 : 0;
    members.factoryLibraries(flavour, flavour.parent ? flavour.parent->upid : qv::commons::UPID {});
    members.supersession(flavour);
    return readBaseSteps(flavour, members);
}

// Every product number of a flavour must be the product's too: one that is
// not is reported and added.
void addFlavourNumbersToProduct(ProductInfo& info)
{
    for (const ProductFlavour& flavour : info.flavours)
        for (const SNPID number : flavour.productNumbers)
            if (info.productNumbers.insert(number).second)
                info.problem(info.name + " - Sanity check failed: Flavour PID not in parent PID list: "
                                 + std::to_string(number.value()),
                             1);
}

// Content: the first relevance range gives one visibility entry (bit 1 for a
// native application, which also powers the content, 2 for application 5, 4
// for application 10); without relevance, the older "PoweredBy" and the
// "Visibility" entries give relevance ranges.
template <class Members>
void reconcileRelevanceAndVisibility(ProductInfo& info, const Members& members)
{
    if (!info.relevance.empty()) {
        const auto& [range, applications] = *info.relevance.begin();
        std::uint32_t bits = 0;
        for (const ApplicationRef& application : applications) {
            if (application.nativeContent) {
                bits |= 1;
                info.poweredByApplicationId = application.applicationId;
            }
            if (application.applicationId == ApplicationNameTable::kMainApplication)
                bits |= 2;
            if (application.applicationId == ApplicationNameTable::kPlayerApplication)
                bits |= 4;
        }
        PropertyCondition condition;
        condition.target = kTargetStandalone;
        condition.minVersion = range.minVersion;
        condition.maxVersion = range.maxVersion;
        info.visibility.append(condition, bits);
        if (info.poweredByApplicationId == 0 && !applications.empty())
            info.poweredByApplicationId = applications.front().applicationId;
        return;
    }
    info.poweredByApplicationId = members.poweredBy(info);
    members.property(info.visibility);
    for (const auto& entry : info.visibility.entries()) {
        if (entry.value == 0)
            continue;
        VersionRange range { entry.condition.minVersion, entry.condition.maxVersion };
        range.normalise();
        // An application without an id is none: readers drop it too.
        if ((entry.value & 1) != 0 && info.poweredByApplicationId != 0)
            info.relevance[range].push_back(ApplicationRef { info.poweredByApplicationId, VersionRange(), true });
        if ((entry.value & 2) != 0)
            info.relevance[range].push_back(ApplicationRef { ApplicationNameTable::kMainApplication, VersionRange(), false });
    }
}

// Applications and plug-ins: a given "AuthAppID" must be at least 1 and
// enters the table under the family's name (the internal name without a
// family); without one, the id is looked up by that name. A known id needs a
// file extension.
template <class Members>
bool applyApplicationRule(ProductInfo& info, const Members& members)
{
    const std::string& tableName = info.productFamily.Name.empty() ? info.internalName : info.productFamily.Name;
    std::int32_t id = 0;
    if (members.integer("AuthAppID", id)) {
        if (id < 1) {
            info.problem(info.name + " - invalid AuthAppID specified for application", 1);
            return false;
        }
        ApplicationNameTable::add(id, tableName);
    } else {
        id = ApplicationNameTable::idForName(tableName);
    }
    info.applicationId = id;
    if (id != 0) {
        members.text("FileExtension", info.fileExtension);
        if (info.fileExtension.empty())
            info.problem(info.name + " - no file extension specified for application", 2);
    }
    return true;
}

template <class Members>
bool readProductSteps(ProductInfo& info, const Members& members)
{
    if (members.upid(info.upid))
        info.upidGenerated = false;
    if (qv::commons::isNil(info.upid)) {
        info.log("Invalid or no UPID found in product info", 1);
        info.upidGenerated = true;
    }
    std::string type;
    info.type = members.text("Type", type) ? productTypeFromText(type) : kProductNone;
    if (!info.bundleMembers.empty() && info.type == kProductNone) {
        info.log("Detected bundle member declaration for product of undefined type", 7);
        info.type = kProductBundle;
    }
    info.internalName = info.name;
    members.text("InternalName", info.internalName);
    if (!info.hash.empty())
        members.text("PS", info.ps);
    members.family("ProductFamily", info.productFamily);
    members.text("Company", info.company);
    members.text("Vendor", info.vendor);
    members.picture("Icon", info.icon);
    members.picture("Header", info.header);
    members.property(info.regKey);
    if (!info.regKey.isResolved() && info.type != kProductDriver) {
        info.log("No RegKey given for product " + info.name, 2);
        info.regKey.setResolved(info.name);
    }
    if (!info.bundleMembers.empty())
        members.integer("BundleValue", info.value);
    members.flavours(info);
    members.productSpecific(info);
    addFlavourNumbersToProduct(info);
    members.supersession(info);

    switch (info.type) {
    case kProductNone:
        info.problem(info.name + "- no <Type> tag in product info.", 2);
        [[fallthrough]];
    case kProductContent:
        members.text("Website", info.website);
        members.relevance(info);
        members.zqsEnabled(info);
        reconcileRelevanceAndVisibility(info, members);
        break;
    case kProductApp: {
        std::string mode;
        if (members.text("HostMode", mode))
            info.hostMode = hostModeFromText(mode);
        [[fallthrough]];
    }
    case kProductPlugin:
        if (info.binNames.entries().empty())
            info.problem("No binary name defined for application " + info.name, 1);
        if (!applyApplicationRule(info, members))
            return false;
        members.pluginIds(info);
        members.factoryLibraries(info, info.upid);
        break;
    case kProductBundle:
        if (info.bundleMembers.empty())
            info.problem(info.name + "- no bundle members defined for bundle product", 2);
        break;
    default:
        break;
    }
    return true;
}

// The shape of the simple time text before Boost reads it: four-digit year,
// the month as two digits or three letters, two-digit day, a blank,
// hh:mm:ss and up to six fractional digits. Boost alone accepts more (and
// overflows on long digit runs).
bool hasTimestampShape(std::string_view text)
{
    const auto digits = [&text](std::size_t at, std::size_t count) {
        if (at + count > text.size())
            return false;
        for (std::size_t i = at; i < at + count; ++i)
            if (text[i] < '0' || text[i] > '9')
                return false;
        return true;
    };
    const auto letters = [&text](std::size_t at, std::size_t count) {
        if (at + count > text.size())
            return false;
        for (std::size_t i = at; i < at + count; ++i)
            if (!std::isalpha(static_cast<unsigned char>(text[i])))
                return false;
        return true;
    };
    const auto is = [&text](std::size_t at, char c) { return at < text.size() && text[at] == c; };
    if (!digits(0, 4) || !is(4, '-'))
        return false;
    std::size_t at = 5;
    if (digits(at, 2))
        at += 2;
    else if (letters(at, 3))
        at += 3;
    else
        return false;
    if (!is(at, '-') || !digits(at + 1, 2) || !is(at + 3, ' ') || !digits(at + 4, 2) || !is(at + 6, ':')
        || !digits(at + 7, 2) || !is(at + 9, ':') || !digits(at + 10, 2))
        return false;
    at += 12;
    if (at == text.size())
        return true;
    if (!is(at, '.'))
        return false;
    const std::size_t fraction = text.size() - at - 1;
    return fraction >= 1 && fraction <= 6 && digits(at + 1, fraction);
}

} // namespace

std::string timestampText(const boost::posix_time::ptime& time) { return boost::posix_time::to_simple_string(time); }

bool readTimestampText(std::string_view text, boost::posix_time::ptime& time)
{
    if (!hasTimestampShape(text))
        return false;
    try {
        const boost::posix_time::ptime read = boost::posix_time::time_from_string(std::string(text));
        if (read.is_special())
            return false;
        time = read;
        return true;
    } catch (const std::exception&) {
        return false; // a month name Boost does not know, a day past the month's end
    }
}

// --- ProductInfoBase -------------------------------------------------------

bool ProductInfoBase::readFromJson(const JSON::Object& object) { return readBaseJson(object); }

bool ProductInfoBase::readFromXml(const XML::XmlNode& element) { return readBaseXml(element); }

bool ProductInfoBase::readBaseXml(const XML::XmlNode& element) { return readBaseSteps(*this, XmlMembers(element)); }

bool ProductInfoBase::readBaseJson(const JSON::Object& object) { return readBaseSteps(*this, JsonMembers(object)); }

// --- ProductFlavour --------------------------------------------------------

bool ProductFlavour::readFromJson(const JSON::Object& object) { return readFlavourSteps(*this, JsonMembers(object)); }

bool ProductFlavour::readFromXml(const XML::XmlNode& element)
{
    return XML::xmlNodeIsNamed(element, "Flavour") && readFlavourSteps(*this, XmlMembers(element));
}

// --- ProductInfo -----------------------------------------------------------

bool ProductInfo::readFromXml(const XML::XmlNode& element)
{
    log("ProductInfo::<<", 5);
    reset();
    if (!XML::xmlNodeIsNamed(element, "Product")) {
        log("Not a valid Product node!", 1);
        return false;
    }
    std::string version;
    if (XML::xmlGetAttribute(element, "version", version))
        documentVersion = XML::xmlTextToUnsigned(version);
    if (!XML::xmlGetAttribute(element, "hash", hash))
        log("No checksum found in product info", 2);
    return readBaseXml(element) && readBodyXml(element);
}

bool ProductInfo::readFromJson(const JSON::Object& object)
{
    log("ProductInfo::<<", 5);
    reset();
    const std::string* item = object.getString("Item");
    if (item == nullptr || *item != "Product") {
        log("Not a valid Product object!", 1);
        return false;
    }
    if (!object.contains("Timestamp")) {
        log("No timestamp in json declaration!", 2);
    } else {
        const std::string* stamp = object.getString("Timestamp");
        if (stamp == nullptr || !readTimestampText(*stamp, timestamp))
            log("Invalid timestamp in json declaration!", 2);
    }
    documentVersion = object.getInteger<std::uint32_t>("Version").value_or(0);
    if (const std::string* checksum = object.getString("hash"))
        hash = *checksum;
    return readBaseJson(object) && readBodyJson(object);
}

bool ProductInfo::readBodyXml(const XML::XmlNode& element) { return readProductSteps(*this, XmlMembers(element)); }

bool ProductInfo::readBodyJson(const JSON::Object& object) { return readProductSteps(*this, JsonMembers(object)); }

} // namespace QV::Pelvar
