// The product registry's XML readers over a document: the document as a
// product-hint document (header, engine ranges, every applicable "Product"
// read as a whole record and written back in both forms), and every element
// of the input (up to a depth and a count) read as a whole product and
// flavour and as each member of a product description would be
// (conditions, properties, pictures, family, relevance, ZQSEnabled,
// supersession, factory libraries, bundle members, product numbers); what
// was read is written back into a new document.

#include "fuzz_support.h"

#include "services/registry/applicability.h"
#include "services/registry/product_hints.h"
#include "services/registry/product_info.h"

#include "varave/qvxml/init_xml.h"
#include "varave/qvxml/qvxml.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace QV::Pelvar;
namespace XML = QV::XML;

constexpr int kMaxDepth = 48;
constexpr int kMaxElements = 4000;

const qv::commons::UPID kOwner { 0x5d, 0x0c, 0x3a, 0x1e, 0x8b, 0x7f, 0x4e, 0x2d,
                                 0xa1, 0xc3, 0x0f, 0x9e, 0x8d, 0x7c, 0x6b, 0x5a };

// A record written back into a document of its own and as a JSON object.
void writeRecord(const ProductInfo& record)
{
    XML::XmlDocument out;
    buildProductHintDocument(out, { &record });
    std::vector<uint8_t> bytes;
    XML::serialiseXmlDocumentToBuffer(out, bytes);
    JSON::Object object;
    record.writeToJson(object);
}

void readWhole(const XML::XmlNode& element)
{
    ProductInfo whole;
    if (whole.readFromXml(element)) {
        whole.verifyChecksum();
        writeRecord(whole);
    }
    ProductFlavour flavour(&whole);
    flavour.readFromXml(element);
}

void readMembers(const XML::XmlNode& element, ProductInfo& info, ProductFlavour& flavour)
{
    readWhole(element);
    appliesHere(element);
    PropertyCondition condition;
    condition.readXml(element);
    condition.matches(kTargetStandalone, VersionNumber());
    condition.specificity();

    info.visibility.readXml(element);
    info.binNames.readXml(element);
    info.regKey.readXml(element);
    readXmlPicture(element, "Icon", info.icon);
    ProductPicture picture;
    readProductPictureXml(element, picture);
    ProductFamilyRef family;
    readProductFamilyXml(element, family);
    VersionRange range;
    readVersionRangeXml(element, range);
    readRelevanceXml(element, info.relevance);
    ApplicationRef application;
    readApplicationRefXml(element, application);
    readZQSEnabledXml(element, info.zqsEnabled);
    info.readSupersessionXml(element);
    info.readFactoryLibraryXml(element, kOwner);
    flavour.readFactoryLibraryXml(element, qv::commons::UPID {});
    info.readBundleMembersXml(element);
    info.addProductNumbers(XML::xmlElementText(element));
    XML::XmlNode last;
    lastApplicableChild(element, "UPID", last);
}

void walk(const XML::XmlNode& element, int depth, int& visited, ProductInfo& info, ProductFlavour& flavour)
{
    if (depth > kMaxDepth || ++visited > kMaxElements)
        return;
    readMembers(element, info, flavour);
    XML::XmlNode child = element;
    for (bool more = XML::xmlFirstChildElement(child); more && visited <= kMaxElements;
         more = XML::xmlNextSiblingElement(child))
        walk(child, depth + 1, visited, info, flavour);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    XML::initXmlSubsystem(XML::kXmlInterfaceVersion, XML::kXmlBuildWord);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    XML::XmlDocument document;
    XML::parseXmlDocument(document, data, size);
    XML::XmlNode root;
    if (!XML::xmlDocumentElement(document, root))
        return 0;
    ProductInfo info;
    info.name = "fuzz";
    info.flavours.push_back(ProductFlavour(&info));
    ProductFlavour& flavour = info.flavours.back();
    const SupportsLogging logger(0);
    forEachHintProduct(document, logger, readWhole);
    forEachHintProduct(document, logger, readWhole, qv::commons::VersionNumber(0, 10, 0, 0));
    int visited = 0;
    walk(root, 0, visited, info, flavour);

    info.checksum();
    info.regKey.valueFor(kTargetVST, VersionNumber(1, 0, 0, 0), std::string());
    relevanceFor(info.relevance, VersionNumber(1, 0, 0, 0));
    info.factoryLibraryFor(VersionNumber(1, 0, 0, 0));
    XML::XmlDocument out;
    XML::createXmlDocument(out, "Product");
    XML::XmlNode product;
    XML::xmlDocumentElement(out, product);
    info.visibility.writeXml(product);
    info.regKey.writeXml(product);
    writeRelevanceXml(product, info.relevance);
    writeZQSEnabledXml(product, info.zqsEnabled);
    addXmlPicture(product, "Icon", info.icon);
    info.flavours.front().writeXml(product);
    static_cast<const ProductInfoBase&>(info).ProductInfoBase::writeXml(product);
    std::vector<uint8_t> bytes;
    XML::serialiseXmlDocumentToBuffer(out, bytes);
    JSON::Object object;
    info.writeJson(object);
    return 0;
}
