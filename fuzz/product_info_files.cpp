// The product-info database's file readers as the product scans call them:
// the input as a product-info file under the extension the first byte picks
// (".xml", ".json", ".DB", ".txt"), read in normal mode, again in update mode
// (through the known-file check) and by a folder load that finds it as
// "ProductHints.xml"; or as a monolith file (`readMonolithInfo`,
// `readProductInfoFromMonolith`), the bytes as they come or as the
// descriptive payload of a container header laid around them. The database
// is emptied for every input.

#include "fuzz_support.h"

#include "services/registry/product_info_db.h"

#include "varave/gp/file_type.h"
#include "varave/qvxml/init_xml.h"
#include "varave/qvxml/qvxml.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace QV::Pelvar;

// The container's metadata block around a payload: marker, version text,
// the descriptive tag and the payload's length.
std::vector<uint8_t> monolithAround(const uint8_t* data, std::size_t size)
{
    std::vector<uint8_t> file(256 + size);
    const char marker[] = "/\\ QV FC MTD  /\\";
    std::memcpy(file.data(), marker, 16);
    const char16_t version[] = u"1.2.0";
    std::memcpy(file.data() + 66, version, sizeof(version) - 2);
    auto put = [&](std::size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            file[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    put(132, 1);
    put(144, static_cast<uint32_t>(size));
    put(148, static_cast<uint32_t>(size));
    if (size)
        std::memcpy(file.data() + 256, data, size);
    return file;
}

void readMonolith(ProductInfoDB& db, const std::string& path)
{
    QV::XML::XmlDocument document;
    VersionNumber version;
    db.readMonolithInfo(QV::GP::FileName(path), document, version);
    ProductInfo* record = nullptr;
    db.readProductInfoFromMonolith(QV::GP::FileName(path), &record, version, false);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static const bool started = [] {
        QV::GP::registerPredefinedFileTypes();
        QV::XML::initXmlSubsystem(QV::XML::kXmlInterfaceVersion, QV::XML::kXmlBuildWord);
        return true;
    }();
    (void)started;
    if (size < 1)
        return 0;
    const uint8_t kind = data[0] % 6;
    ++data;
    --size;

    // One database for the process (its record pool is large), emptied for
    // every input.
    static ProductInfoDB db;
    db.clear();
    static const char* const extensions[] = {"xml", "json", "DB", "txt"};
    if (kind < 4) {
        const std::string path = fuzz::writeScratchFile(std::string("product.") + extensions[kind], data, size);
        db.readProductInfo(QV::GP::FileName(path), kReadNormal);
        db.readProductInfo(QV::GP::FileName(path), kReadUpdate);
        if (kind == 0) {
            const std::filesystem::path folder = std::filesystem::path(fuzz::scratchFolder()) / "hints";
            std::filesystem::create_directories(folder);
            const std::filesystem::path hints = folder / "ProductHints.xml";
            std::filesystem::copy_file(path, hints, std::filesystem::copy_options::overwrite_existing);
            db.loadProductInfosFromDirectory(QV::GP::FileName(folder.string() + "/"), kReadNormal);
        }
    } else if (kind == 4) {
        readMonolith(db, fuzz::writeScratchFile("product.zqx", data, size));
    } else {
        const std::vector<uint8_t> file = monolithAround(data, size);
        readMonolith(db, fuzz::writeScratchFile("payload.zqx", file.data(), file.size()));
    }
    return 0;
}
