// Product-info documents: every engine start reads the product-hint files
// (a few hundred records in XML) and the JSON product database (up to a
// thousand records), and writes a hint file back for each record it adopts.
// Records per second for reading and writing whole records in both forms.
#include "services/registry/product_hints.h"
#include "services/registry/product_info.h"

#include "varave/gp/uuid.h"
#include "varave/qvxml/init_xml.h"
#include "varave/qvxml/qvxml.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace QV::Pelvar;
namespace XML = QV::XML;

// A content record with every member its form carries, numbered.
ProductInfo fullRecord(int number)
{
    ProductInfo info;
    info.documentVersion = 3;
    info.upid = QV::GP::generateUUID();
    info.name = "Library " + std::to_string(number);
    info.internalName = info.name + " Internal";
    info.type = kProductContent;
    info.productFamily = { "Family", 2 };
    info.zqsEnabled.value = false;
    VersionRange range;
    range.maxVersion = VersionNumber(2, 0, 0, 0);
    info.relevance[range] = { ApplicationRef { 5, {}, true }, ApplicationRef { 10, {}, false } };
    PropertyCondition standalone;
    standalone.target = kTargetStandalone;
    standalone.maxVersion = range.maxVersion;
    info.visibility.append(standalone, 7);
    info.company = "Maker";
    info.vendor = "Vendor";
    info.website = "https://example.invalid/";
    info.value = number;
    info.shopLink = "https://shop.example.invalid/";
    info.productNumbers = { SNPID(std::uint32_t(1 + number)), SNPID(std::uint32_t(2000 + number)) };
    info.binNames.append(PropertyCondition(), "Library.bin");
    info.logo = ProductPicture { PictureKind::text, "logo.png", {}, {} };
    info.addSupersession({ range, QV::GP::generateUUID(), VersionRange() });
    info.regKey.append(PropertyCondition(), info.name);
    info.regKey.setResolved(info.name);
    info.icon = ProductPicture { PictureKind::data, {}, std::vector<std::uint8_t>(96, 0x5A), {} };
    info.header = ProductPicture { PictureKind::family, {}, {}, { "Family", 2 } };
    info.productSpecific = { { "colour", std::string("red") }, { "count", 7 } };
    ProductFlavour flavour(&info);
    flavour.name = "Player";
    flavour.value = 2;
    flavour.productNumbers = { SNPID(std::uint32_t(2000 + number)) };
    info.flavours.push_back(flavour);
    info.hash = info.checksum();
    return info;
}

std::vector<ProductInfo> fullRecords(int count)
{
    std::vector<ProductInfo> records;
    for (int i = 0; i < count; ++i)
        records.push_back(fullRecord(i));
    return records;
}

std::vector<const ProductInfo*> pointers(const std::vector<ProductInfo>& records)
{
    std::vector<const ProductInfo*> list;
    for (const ProductInfo& record : records)
        list.push_back(&record);
    return list;
}

void startXml()
{
    if (!XML::isXmlSubsystemStarted())
        XML::initXmlSubsystem(XML::kXmlInterfaceVersion, XML::kXmlBuildWord);
}

// Every "Product" of a hint document read as a record; the count read.
int readHintRecords(const XML::XmlDocument& document, const SupportsLogging& logger)
{
    int read = 0;
    forEachHintProduct(document, logger, [&read](const XML::XmlNode& element) {
        ProductInfo info;
        read += info.readFromXml(element) ? 1 : 0;
    });
    return read;
}

constexpr int kXmlRecords = 300;
constexpr int kJsonRecords = 1000;

// A hint document of 300 records, as text; parsing (Xerces) is part of each
// read.
void BM_ReadXmlRecords(benchmark::State& state)
{
    startXml();
    const std::vector<ProductInfo> records = fullRecords(kXmlRecords);
    XML::XmlDocument built;
    buildProductHintDocument(built, pointers(records));
    std::vector<std::uint8_t> bytes;
    XML::serialiseXmlDocumentToBuffer(built, bytes);
    const SupportsLogging logger(0);
    for (auto _ : state) {
        XML::XmlDocument document;
        XML::parseXmlDocument(document, bytes);
        benchmark::DoNotOptimize(readHintRecords(document, logger));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kXmlRecords);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_ReadXmlRecords)->Unit(benchmark::kMillisecond);

// The same records from a document parsed once: the readers' own share.
void BM_ReadParsedXmlRecords(benchmark::State& state)
{
    startXml();
    const std::vector<ProductInfo> records = fullRecords(kXmlRecords);
    XML::XmlDocument document;
    buildProductHintDocument(document, pointers(records));
    const SupportsLogging logger(0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(readHintRecords(document, logger));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kXmlRecords);
}
BENCHMARK(BM_ReadParsedXmlRecords)->Unit(benchmark::kMillisecond);

void BM_WriteXmlRecords(benchmark::State& state)
{
    startXml();
    const std::vector<ProductInfo> records = fullRecords(kXmlRecords);
    const std::vector<const ProductInfo*> list = pointers(records);
    for (auto _ : state) {
        XML::XmlDocument document;
        buildProductHintDocument(document, list);
        std::vector<std::uint8_t> bytes;
        XML::serialiseXmlDocumentToBuffer(document, bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kXmlRecords);
}
BENCHMARK(BM_WriteXmlRecords)->Unit(benchmark::kMillisecond);

// The records' objects as the JSON database's array holds them (already
// parsed: the parser has a benchmark of its own).
void BM_ReadJsonRecords(benchmark::State& state)
{
    const std::vector<ProductInfo> records = fullRecords(kJsonRecords);
    std::vector<std::shared_ptr<JSON::Object>> objects;
    for (const ProductInfo& record : records) {
        objects.push_back(std::make_shared<JSON::Object>());
        record.writeJson(*objects.back());
    }
    for (auto _ : state) {
        int read = 0;
        for (const auto& object : objects) {
            ProductInfo info;
            read += info.readFromJson(*object) ? 1 : 0;
        }
        benchmark::DoNotOptimize(read);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kJsonRecords);
}
BENCHMARK(BM_ReadJsonRecords)->Unit(benchmark::kMillisecond);

void BM_WriteJsonRecords(benchmark::State& state)
{
    const std::vector<ProductInfo> records = fullRecords(kJsonRecords);
    for (auto _ : state) {
        auto list = std::make_shared<JSON::Array>();
        for (const ProductInfo& record : records) {
            auto object = std::make_shared<JSON::Object>();
            record.writeJson(*object);
            list->append(object);
        }
        benchmark::DoNotOptimize(list->size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kJsonRecords);
}
BENCHMARK(BM_WriteJsonRecords)->Unit(benchmark::kMillisecond);

} // namespace
