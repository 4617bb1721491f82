#include "services/registry/product_hints.h"

#include "services/registry/version_range.h"

#include <string>

namespace QV::Pelvar {

bool checkHintHeader(const XML::XmlDocument& document, const SupportsLogging& log)
{
    XML::XmlNode root;
    if (!XML::xmlDocumentElement(document, root)) {
        log.log("not a valid xml file!", 1);
        return false;
    }
    if (!XML::xmlNodeIsNamed(root, kProductHintsRoot)) {
        log.log("invalid product hints file!", 1);
        return false;
    }
    std::string version = "not set";
    std::string spec = "not set";
    XML::xmlGetAttribute(root, "version", version);
    XML::xmlGetAttribute(root, "spec", spec);
    log.log("Product hint file version: " + version, 8);
    log.log("Product hint spec version: " + spec, 8);
    XML::XmlNode product = root;
    if (!XML::xmlFirstChildElement(product, "Product")) {
        log.log("invalid product hints file!", 1);
        return false;
    }
    return true;
}

bool checkEngineRange(const XML::XmlNode& product, const SupportsLogging& log, const VersionNumber& engineVersion)
{
    std::string text;
    if (XML::xmlGetAttribute(product, "minTorvVersion", text)
        && compareVersionParts(engineVersion, versionFromText(text)) < 0) {
        log.log("Engine version smaller than minimum required for hint!", 6);
        return false;
    }
    if (XML::xmlGetAttribute(product, "maxTorvVersion", text)
        && compareVersionParts(engineVersion, versionFromText(text)) > 0) {
        log.log("Engine version greater than maximum allowed for hint!", 6);
        return false;
    }
    return true;
}

bool forEachHintProduct(const XML::XmlDocument& document, const SupportsLogging& log,
                        const std::function<void(const XML::XmlNode&)>& read, const VersionNumber& engineVersion)
{
    if (!checkHintHeader(document, log))
        return false;
    XML::XmlNode product;
    XML::xmlDocumentElement(document, product);
    for (bool more = XML::xmlFirstChildElement(product, "Product"); more;
         more = XML::xmlNextSiblingElement(product, "Product"))
        if (checkEngineRange(product, log, engineVersion))
            read(product);
    return true;
}

void buildProductHintDocument(XML::XmlDocument& document, const std::vector<const ProductInfo*>& records)
{
    XML::createXmlDocument(document, kProductHintsRoot);
    XML::XmlNode root;
    XML::xmlDocumentElement(document, root);
    XML::setXmlAttribute(root, "spec", kProductHintSpec);
    for (const ProductInfo* record : records) {
        XML::XmlNode product;
        if (record != nullptr && XML::addXmlTextElement(root, "Product", nullptr, &product))
            record->writeToXml(product);
    }
}

} // namespace QV::Pelvar
