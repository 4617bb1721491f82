// The product registry's JSON readers over a document: the input as a JSON
// product database (records and file rows), then every object of the
// input (up to a depth and a count) is read as a whole product and flavour,
// written back in both forms, and read as each member of a product
// description would be (conditions, properties, pictures, family,
// relevance, ZQSEnabled, supersession, bundle members, the per-platform
// member lookups); the record of the members is written back as a JSON
// object.

#include "fuzz_support.h"

#include "services/registry/applicability.h"
#include "services/registry/product_database_json.h"
#include "services/registry/product_hints.h"
#include "services/registry/product_info.h"
#include "services/support/json_readers.h"

#include "varave/qvxml/init_xml.h"
#include "varave/qvxml/qvxml.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace QV::Pelvar;

constexpr int kMaxDepth = 48;
constexpr int kMaxObjects = 4000;

void visit(const JSON::Value& value, int depth, int& visited, ProductInfo& info);

// The object as a whole product, written back as JSON and into a hint
// document (keys from the input become element names there), and as a
// flavour.
void readWhole(const JSON::Object& object)
{
    ProductInfo whole;
    if (whole.readFromJson(object)) {
        whole.verifyChecksum();
        JSON::Object written;
        whole.writeToJson(written);
        QV::XML::XmlDocument document;
        buildProductHintDocument(document, { &whole });
        std::vector<uint8_t> bytes;
        QV::XML::serialiseXmlDocumentToBuffer(document, bytes);
    }
    ProductFlavour flavour(&whole);
    flavour.readFromJson(object);
}

void readMembers(const JSON::Object& object, ProductInfo& info)
{
    readWhole(object);
    appliesHere(object);
    conditionHoldsHere(object);
    PropertyCondition condition;
    condition.readJson(object);
    condition.matches(kTargetStandalone, VersionNumber());

    info.visibility.readJson(object);
    info.binNames.readJson(object);
    info.regKey.readJson(object);
    VersionRange range;
    readVersionRangeJson(object, range);
    ProductFamilyRef family;
    readProductFamilyJson(object, family);
    readRelevanceJson(object, info.relevance);
    ApplicationRef application;
    readApplicationRefJson(object, application);
    readZQSEnabledJson(object, info.zqsEnabled);
    info.readSupersessionJson(object);
    for (const std::string& key : object.keys()) {
        ProductPicture picture;
        readJsonPicture(object, key, picture);
        std::string text;
        if (readJsonText(object, key, text, jsonApplicability()))
            info.addProductNumbers(text);
        bool flag = false;
        readJsonBool(object, key, flag, jsonApplicability());
        qv::commons::UPID upid {};
        readJsonUuid(object, key, upid, jsonApplicability());
        if (const auto members = object.getArray(key))
            info.readBundleMembersJson(*members);
    }
}

void visitObject(const JSON::Object& object, int depth, int& visited, ProductInfo& info)
{
    if (depth > kMaxDepth || ++visited > kMaxObjects)
        return;
    readMembers(object, info);
    for (const std::string& key : object.keys())
        if (const JSON::Value* member = object.find(key))
            visit(*member, depth + 1, visited, info);
}

void visit(const JSON::Value& value, int depth, int& visited, ProductInfo& info)
{
    if (const auto object = JSON::objectOf(value)) {
        visitObject(*object, depth, visited, info);
    } else if (const auto array = JSON::arrayOf(value)) {
        for (std::size_t i = 0; i < array->size() && visited <= kMaxObjects; ++i)
            visit(array->elements()[i], depth + 1, visited, info);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    QV::XML::initXmlSubsystem(QV::XML::kXmlInterfaceVersion, QV::XML::kXmlBuildWord);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<JSON::ObjectBase> root;
    if (!JSON::parseBytes(root, data, size))
        return 0;
    ProductInfo info;
    info.name = "fuzz";
    int visited = 0;
    if (const auto* object = dynamic_cast<const JSON::Object*>(root.get())) {
        // As a product database first: its products read whole, its file rows.
        const SupportsLogging logger(0);
        JsonProductDatabase database;
        readJsonProductDatabase(*object, logger, database, [](const JSON::Object& product) {
            ProductInfo record;
            return record.readFromJson(product);
        });
        visitObject(*object, 0, visited, info);
    }
    else if (const auto* array = dynamic_cast<const JSON::Array*>(root.get()))
        for (const JSON::Value& element : array->elements())
            visit(element, 1, visited, info);

    info.checksum();
    relevanceFor(info.relevance, VersionNumber(2, 0, 0, 0));
    JSON::Object object;
    info.writeJson(object);
    return 0;
}
