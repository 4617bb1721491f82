#pragma once
// The product description the registry keeps for every product it knows (an
// application, a plug-in, a content library, a utility, a driver or a
// bundle), and for each of its flavours (variants of one product).
//
// ProductInfoBase holds what a product and its flavours share; ProductInfo
// is a product, ProductFlavour one flavour inside it. A product owns its
// flavours by value, in document order; each flavour points back at the
// product that holds it, also in a copy (copying re-points them).
//
// Product numbers (SNPID) are written as three-character codes, one after
// another; every complete group of three characters is one number and a
// shorter rest is ignored. The code is not one-to-one (4116 is written as
// "010", which reads as 16): a code that reads as no number, and a number
// whose code does not read back as itself, are logged and left out.
//
// The checksum is the lower-case hexadecimal SHA-1 of a canonical text of
// the defining members (document version, UPID, product numbers, the
// resolved registry key, the registry-key entries, the applications of the
// first relevance range and the flavours, each group sorted) and a
// five-character key, a setting that defaults to kDefaultChecksumKey.
//
// Reading a document runs the same steps in both forms (member_readers.h
// says how a member is found in each): the base steps ("Name", "ShopLink",
// "Value", "ScanMode", "SNPID", "BinName", "Logo", "Members") for products
// and flavours, then a product's own steps ("UPID", "Type", names, family,
// company, pictures, "RegKey", flavours, "ProductSpecific", "Supersession",
// and by type: content reconciles "Relevance" with "Visibility", an
// application or plug-in checks its binary name, application id and file
// extension). A product read starts from a reset record, so a failed read
// keeps what it read before it failed; only a wrong element or object, a
// missing "Name" and an application id below 1 fail. Messages go to the
// service log (1 error, 2 warning) and to the notification callback (2
// error, 1 warning).
//
// Thread safety: a description is used by one thread at a time. The
// checksum key is set at start-up, before descriptions are checked.

#include "services/registry/factory_library.h"
#include "services/registry/product_picture.h"
#include "services/registry/property.h"
#include "services/registry/relevance.h"
#include "services/registry/supersession.h"
#include "services/registry/supports_notification.h"
#include "services/support/json.h"
#include "services/support/service_log.h"
#include "services/support/upid.h"
#include "varave/pa/snpid.h"
#include "varave/qvxml/qvxml.h"

#include <boost/date_time/posix_time/ptime.hpp>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace QV::Pelvar {

using PA::SNPID;

enum ProductType : std::int32_t {
    kProductNone = 0,
    kProductApp = 1,
    kProductUtility = 2,
    kProductContent = 4,
    kProductPlugin = 8,
    kProductDriver = 16,
    kProductBundle = 32,
};

enum ProductScanMode : std::int32_t {
    kScanNone = 0,
    kScanUser = 1,
    kScanSystem = 2,
};

enum ProductHostMode : std::int32_t {
    kHostUnknown = 0,
    kHostHost = 1,
    kHostEngine = 2,
    kHostBoth = 3,
};

// Names compared after lower-casing: "app", "utility", "content" or
// "3rdparty", "plugin", "driver", "bundle"; anything else gives 0.
ProductType productTypeFromText(std::string_view text);
// The written name with its first letter upper-cased ("Content" for 4);
// empty for 0 and unknown codes.
std::string productTypeName(std::int32_t type);
// "user" 1, "system" 2, anything else 0 (lower-cased first).
ProductScanMode scanModeFromText(std::string_view text);
// "host" 1, "engine" 2, "both" 3, anything else 0 (lower-cased first).
ProductHostMode hostModeFromText(std::string_view text);
// "Host", "Engine", "Both"; empty for 0.
std::string hostModeName(std::int32_t mode);

struct ProductNumberLess {
    bool operator()(SNPID a, SNPID b) const noexcept { return a.value() < b.value(); }
};
using ProductNumbers = std::set<SNPID, ProductNumberLess>;

// A member of a bundle: its code as written and the product number read from
// the code's first three characters.
struct BundleMemberDeclaration {
    std::string code;
    SNPID number;
};
using BundleMembers = std::map<std::string, BundleMemberDeclaration>;

// Product-specific values: a text or a signed 32-bit number, by key.
using ProductSpecificValue = std::variant<std::string, std::int32_t>;
using ProductSpecific = std::map<std::string, ProductSpecificValue>;

// Plug-in ids by kind: 0 instrument, 1 effect.
using PluginIds = std::map<std::int32_t, std::uint32_t>;

// The deepest nesting of bundle declarations a reader follows.
inline constexpr int kMaxBundleNesting = 16;

class ProductInfo;

class ProductInfoBase : public SupportsLogging,
                        public SupportsNotification,
                        public SupportsFactoryLibrary,
                        public SupportsSupersession {
public:
    ProductInfoBase();
    ProductInfoBase(const ProductInfoBase&) = default;
    ProductInfoBase& operator=(const ProductInfoBase&) = default;
    ProductInfoBase(ProductInfoBase&&) = default;
    ProductInfoBase& operator=(ProductInfoBase&&) = default;
    ~ProductInfoBase() override;

    // The value of the description for one of its product numbers.
    virtual std::int32_t valueFor(SNPID number) const = 0;
    // The read slots; here the base steps alone.
    virtual bool readFromJson(const JSON::Object& object);
    virtual bool readFromXml(const XML::XmlNode& element);
    // The shared members ("ShopLink", "SNPID", "BinName", "Logo", "Members").
    virtual void writeJson(JSON::Object& object) const;
    // The shared elements ("ShopLink", "SNPID", "BinName", "Logo",
    // "FactoryLibrary", "Supersession") under the element.
    virtual void writeXml(const XML::XmlNode& element) const;
    // The names the product-info database calls the writers by.
    void writeToJson(JSON::Object& object) const { writeJson(object); }
    void writeToXml(const XML::XmlNode& element) const { writeXml(element); }

    // The base steps of every read; false, reading nothing more, without a
    // "Name" that applies.
    bool readBaseXml(const XML::XmlNode& element);
    bool readBaseJson(const JSON::Object& object);

    // The binary name for the host's targets and version; empty when no
    // entry applies.
    std::string binName(TargetMask targets, const VersionNumber& version) const;

    // Adds the numbers of a text of three-character codes (see above).
    void addProductNumbers(std::string_view text);
    // The numbers in ascending order as concatenated codes, leaving out (and
    // logging) those whose code does not read back as the number.
    std::string productNumbersText() const;

    // The "Members" element: its "Member" children, or its "Serial" children
    // when it has no "Member", give member codes; its "Bundle" children are
    // nested declarations, checked but not added. Nesting deeper than
    // kMaxBundleNesting is refused with "Invalid bundle member declaration".
    void readBundleMembersXml(const XML::XmlNode& members);
    // The "Members" array: strings are member codes, objects nested bundles
    // (with an "SNPID" string and their own "Members"); anything else is
    // refused with "Invalid bundle member declaration".
    void readBundleMembersJson(const JSON::Array& members);

    // Logs the message at the level (1 error, 2 warning) and reports it with
    // the opposite code (2 error, 1 warning).
    void problem(const std::string& message, unsigned logLevel) const;

    std::string name;
    std::string shopLink;
    std::int32_t value = 0;
    std::int32_t scanMode = kScanNone;
    ProductNumbers productNumbers;
    BundleMembers bundleMembers;
    Property<std::string> binNames { "BinName" };
    ProductPicture logo;

protected:
    // The shared members at their place inside a subclass's document.
    void writeBaseJson(JSON::Object& object) const;
    void writeBaseXml(const XML::XmlNode& element) const;
    // Every shared member back to its default; the log sink and the
    // notification callback stay.
    void resetBase();

private:
    void readBundleMembersXml(const XML::XmlNode& members, int depth);
    void readBundleMembersJson(const JSON::Array& members, int depth);
    void addBundleMember(const std::string& code);
};

class ProductFlavour : public ProductInfoBase {
public:
    // Value -1, the parent set (not owned).
    explicit ProductFlavour(ProductInfo* parent = nullptr);

    std::int32_t valueFor(SNPID number) const override;
    // "FlavourValue", "Upgrade" ("Yes" gives -1, other text 0), "Supersession"
    // (and in XML "FactoryLibrary"), then the base steps, whose "Value"
    // replaces the value again. XML: the element must be "Flavour".
    bool readFromJson(const JSON::Object& object) override;
    bool readFromXml(const XML::XmlNode& element) override;
    // "Name", "Value" (unless -1), then the shared members.
    void writeJson(JSON::Object& object) const override;
    // Children "Name", "Value" (unless -1), then the shared elements.
    void writeXml(const XML::XmlNode& element) const override;

    ProductInfo* parent = nullptr;
};

// ProductInfo's own members, held apart so that a copy is member-wise and
// then re-points its flavours at itself.
struct ProductInfoFields {
    std::uint32_t documentVersion = 0;
    qv::commons::UPID upid {};
    bool upidGenerated = false;
    bool placeholder = false;
    std::int32_t type = kProductNone;
    std::string ps;
    std::string hash;
    ProductFamilyRef productFamily;
    std::string internalName;
    std::string company;
    std::string vendor;
    std::string website;
    std::string fileExtension;
    ProductPicture icon;
    ProductPicture header;
    std::int32_t hostMode = kHostUnknown;
    std::int32_t applicationId = 0;
    VersionNumber poweredByVersion;
    PlatformProperty regKey { "RegKey", std::string() };
    Property<std::uint32_t> visibility { "Visibility" };
    ProductSpecific productSpecific;
    std::vector<ProductFlavour> flavours;
    PluginIds pluginIds;
    Relevance relevance;
    ZQSEnabled zqsEnabled;
    std::int32_t poweredByApplicationId = 0;
    boost::posix_time::ptime timestamp; // not-a-date-time when unset
};

class ProductInfo : public ProductInfoBase, public ProductInfoFields {
public:
    static constexpr const char* kDefaultChecksumKey = "zqpi1";

    ProductInfo();
    ProductInfo(const ProductInfo& other);
    ProductInfo& operator=(const ProductInfo& other);
    ProductInfo(ProductInfo&& other);
    ProductInfo& operator=(ProductInfo&& other);
    ~ProductInfo() override;

    std::int32_t valueFor(SNPID number) const override { return valueForProductNumber(number); }
    // The entry points: reset, then the object's "Item" must be "Product"
    // ("Timestamp", "Version" and "hash" read next), or the element must be
    // "Product" (attributes "version" and "hash"); then the base steps and
    // the product steps.
    bool readFromJson(const JSON::Object& object) override;
    bool readFromXml(const XML::XmlNode& element) override;
    // The product steps alone, after the base steps succeeded.
    bool readBodyXml(const XML::XmlNode& element);
    bool readBodyJson(const JSON::Object& object);
    // The whole product object: it is cleared, then filled in document order
    // ("Timestamp", "Item", "Version", ..., "PluginIDs").
    void writeJson(JSON::Object& object) const override;
    // The attributes and children of the "Product" element it is given, in
    // document order ("PS", "UPID", "Name", ..., "Flavour"). A
    // "ProductSpecific" key that is no XML name is left out with an error
    // line (JSON keeps it).
    void writeXml(const XML::XmlNode& element) const override;
    virtual bool isBundle() const { return type == kProductBundle; }

    // The smallest product number, or 0.
    SNPID firstProductNumber() const;
    // The effect id (kind 1) or the instrument id (kind 0); 0 when none.
    std::uint32_t pluginId(bool effect) const;
    // The powered-by application for content (types 0 and 4), else 0.
    std::int32_t poweredByApplication() const;
    // The first flavour that carries the number, else the product itself
    // when it does, else null.
    const ProductInfoBase* findFlavour(SNPID number) const;
    // 0 for the number 0, for the product's own numbers and for unknown
    // numbers; otherwise the value of the flavour that carries it.
    std::int32_t valueForProductNumber(SNPID number) const;

    // The canonical text the checksum digests, and the checksum.
    std::string checksumText() const;
    std::string checksum() const;
    // True without a stored hash and when it equals the checksum; otherwise
    // logs "Invalid checksum for <internal name>" as an error and answers
    // false.
    bool verifyChecksum() const;

    // Every member back to its default: empty texts, zero numbers, no
    // flavours, plug-in ids or relevance, ZQSEnabled true over the open
    // range, no time stamp. The log sink and notification callback stay.
    void reset();
    // A content record for a factory library that has no product-info file
    // of its own: the UPID (not generated) and the placeholder flag, the name
    // as name and internal name, the registry key name as the registry key's
    // text, the number as its only product number (unless 0), and one open
    // relevance range holding application 5 (open versions, not native).
    void initPlaceholder(const qv::commons::UPID& upid, SNPID number, const std::string& name,
                         const std::string& registryKeyName);

    // The five-character key of the checksum; a key of another length is
    // refused.
    static std::string checksumKey();
    static bool setChecksumKey(std::string_view key);

private:
    void adoptFlavours();
};

// The time text of the JSON form: Boost.Date_Time's simple text
// ("2016-Mar-04 10:20:30", fractional seconds only when present),
// "not-a-date-time" when unset.
std::string timestampText(const boost::posix_time::ptime& time);
// Reads that text, the month also as two digits ("2016-03-04 10:20:30").
// False, `time` unchanged, for any other text.
bool readTimestampText(std::string_view text, boost::posix_time::ptime& time);

// The same operations under the names the product-info database calls.
inline std::string productInfoChecksum(const ProductInfo& info) { return info.checksum(); }
inline bool verifyProductInfoChecksum(const ProductInfo& info) { return info.verifyChecksum(); }
inline void resetProductInfo(ProductInfo& info) { info.reset(); }

} // namespace QV::Pelvar
