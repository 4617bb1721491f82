#include "services/registry/product_info_db.h"

#include "services/registry/product_database_json.h"
#include "services/registry/product_hints.h"
#include "services/support/json.h"
#include "varave/gp/digest.h"
#include "varave/gp/file_container_storage.h"
#include "varave/gp/file_finder.h"
#include "varave/gp/stream.h"
#include "varave/gp/file_system.h"
#include "varave/gp/string_utils.h"
#include "varave/gp/uuid.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/format.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace QV::Pelvar {

namespace {

namespace fs = std::filesystem;
using boost::posix_time::ptime;

constexpr std::int32_t kPoolBlockSize = 300;
constexpr std::int32_t kPoolLowWaterMark = 10;
constexpr int kMaxNameSuffix = 10000;
constexpr const char* kHintFileName = "ProductHints.xml";

std::string lowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The last-write time of a file, or not-a-date-time.
ptime fileTime(const std::string& path)
{
    struct stat facts {};
    if (::stat(path.c_str(), &facts) != 0)
        return ptime();
    return boost::posix_time::from_time_t(facts.st_mtim.tv_sec) +
           boost::posix_time::microseconds(facts.st_mtim.tv_nsec / 1000);
}

// The whole file, or the whole entry of a file container the name points
// into; refused above the limit.
bool readWholeFile(const GP::FileName& file, std::vector<std::uint8_t>& out)
{
    GP::FileStream stream;
    if (!stream.open(file, GP::kModeRead))
        return false;
    const std::uint64_t size = stream.size();
    if (size > kMaxProductInfoFileSize)
        return false;
    out.resize(static_cast<std::size_t>(size));
    return stream.readBytes(out.data(), size) == size;
}

ptime now() { return boost::posix_time::second_clock::universal_time(); }

std::string withTrailingSlash(std::string folder)
{
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

} // namespace

std::string productInfoFileStem(const ProductInfo& record)
{
    std::string stem;
    for (const char c : record.name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == ':')
            continue;
        stem += c;
    }
    const std::size_t first = stem.find_first_not_of(". ");
    const std::size_t last = stem.find_last_not_of(". ");
    stem = first == std::string::npos ? std::string() : stem.substr(first, last - first + 1);
    return stem.empty() ? GP::uuidToString(record.upid) : stem;
}

ProductInfoDB::ProductInfoDB(ServiceEnvironment* environment)
    : environment_(environment)
    , pool_([](MemoryPoolBase& pool) { pool.grow(); }, kPoolBlockSize, kPoolLowWaterMark)
{
}

ProductInfoDB::~ProductInfoDB() { clear(); }

ProductInfo* ProductInfoDB::takeRecord() { return pool_.make(); }

void ProductInfoDB::releaseRecord(ProductInfo* record)
{
    if (record)
        pool_.release(record);
}

void ProductInfoDB::clear()
{
    knownFiles_.clear();
    registryKeys_.clear();
    std::map<qv::commons::UPID, ProductInfo*, UpidLess> records;
    records.swap(records_);
    for (auto& [upid, record] : records)
        pool_.release(record);
}

bool ProductInfoDB::loadFolderKind(ServiceEnvironment::Folder kind, std::uint32_t mode, bool& readAny)
{
    GP::FileName folder;
    if (!environment_ || !environment_->getFolder(kind, folder, false))
        return false;
    readAny = loadProductInfosFromDirectory(folder, mode);
    return true;
}

bool ProductInfoDB::loadProductInfoDB(const std::string& path)
{
    log("ProductInfoDB::loadProductInfoDB " + path, 5);
    bool readAny = false;
    if (loadFolderKind(ServiceEnvironment::Folder::InstallerToolData, kReadUpdate, readAny) && readAny &&
        hintFileSeen_)
        return true;
    loadFolderKind(ServiceEnvironment::Folder::SharedTool, kReadUpdate, readAny);
    loadFolderKind(ServiceEnvironment::Folder::SharedToolX86, kReadUpdate, readAny);
    return true;
}

bool ProductInfoDB::loadProductInfosFromDirectory(const GP::FileName& folder, std::uint32_t mode)
{
    const std::string path = folder.fullPath();
    log("ProductInfoDB::loadProductInfosFromDirectory: " + path, 5);
    std::error_code ec;
    if (!fs::is_directory(path, ec))
        return false;
    // The XML type needs the predefined types, which the library start-up
    // registers; a database used before it registers them itself.
    GP::registerPredefinedFileTypes();
    bool readAny = false;
    GP::FileFinder finder(GP::getFileType(GP::kFileTypeXml), GP::FileName(withTrailingSlash(path)), 0);
    for (GP::FileName file; finder.next(file);) {
        if (!readProductInfo(file, mode))
            continue;
        readAny = true;
        if (file.composePathString(true) == kHintFileName)
            hintFileSeen_ = true;
    }
    return readAny;
}

bool ProductInfoDB::readProductInfo(const GP::FileName& file, std::uint32_t mode)
{
    const std::string path = file.fullPath();
    log("ProductInfoDB::readProductInfo - File: " + file.fullPathWithSubPath(), 5);
    if (isKnownFile(file) && mode == kReadUpdate) {
        log("Update mode - info file already known", 6);
        return true;
    }
    // An entry inside a file container carries its own extension.
    const std::string entry = file.subPath().empty() ? path : file.subPath();
    const std::string extension = lowerAscii(fs::path(entry).extension().string());
    std::vector<std::uint8_t> bytes;
    if (extension == ".xml") {
        XML::XmlDocument document;
        if (!readWholeFile(file, bytes) || !XML::parseXmlDocument(document, bytes)) {
            log("could not open info xml file!", 1);
            return false;
        }
        return readHintDocument(document, fileTime(path), nullptr, false, false);
    }
    if (extension == ".json" || extension == ".db") {
        std::unique_ptr<JSON::ObjectBase> root;
        if (!readWholeFile(file, bytes) || !JSON::parseBytes(root, bytes)) {
            log("could not open info json file!", 1);
            return false;
        }
        if (auto* object = dynamic_cast<JSON::Object*>(root.get()))
            return readJsonDatabase(*object);
    }
    log("not a valid product info file!", 1);
    return false;
}

bool ProductInfoDB::isKnownFile(const GP::FileName& file)
{
    // An entry of a file container is known by its container's time and MD5.
    const std::string path = file.fullPath();
    auto it = knownFiles_.find(file.fullPathWithSubPath());
    if (it == knownFiles_.end()) {
        log("Product info file unknown", 7);
        it = knownFiles_.emplace(file.fullPathWithSubPath(), KnownFile {}).first;
    }
    const ptime time = fileTime(path);
    if (!time.is_not_a_date_time() && time == it->second.time) {
        log("Known info file w/ unchanged timestamp", 7);
        return true;
    }
    it->second.time = time;
    const std::string md5 = GP::digestHexOfFile(file, 1);
    if (!md5.empty() && md5 == it->second.md5) {
        log("Known info file w/ unchanged md5", 7);
        return true;
    }
    log("Updating file info", 7);
    it->second.md5 = md5;
    return false;
}

bool ProductInfoDB::readHintDocument(const XML::XmlDocument& document, const ptime& time, ProductInfo** out,
                                     bool monolith, bool writeThrough)
{
    if (out)
        *out = nullptr;
    bool added = false;
    bool stopped = false;
    bool result = true;
    const bool checked = forEachHintProduct(document, *this, [&](const XML::XmlNode& element) {
        if (stopped)
            return;
        if (monolith && added) {
            log("More than one valid product info node in monolith file!", 1);
            stopped = true;
            return;
        }
        ProductInfo* record = takeRecord();
        if (!record)
            return;
        if (!record->readFromXml(element)) {
            log("Could not read product info data", 1);
            releaseRecord(record);
            return;
        }
        if (!record->verifyChecksum()) {
            log((boost::format("Invalid checksum (%1% - UPID: %2%)") % record->name % GP::uuidToString(record->upid)).str(), 1);
            releaseRecord(record);
            return;
        }
        if (monolith && record->type != kProductContent) {
            releaseRecord(record);
            stopped = true;
            result = false;
            return;
        }
        record->timestamp = time;
        added = true;
        addProductInfo(record, writeThrough);
        if (out)
            *out = record;
    });
    return checked && result;
}

bool ProductInfoDB::readJsonDatabase(const JSON::Object& object)
{
    JsonProductDatabase layout;
    readJsonProductDatabase(object, *this, layout, [this](const JSON::Object& product) {
        ProductInfo* record = readJsonRecord(product);
        if (!record)
            return false;
        addProductInfo(record, false);
        return true;
    });
    if (layout.isDatabase) {
        databaseTime_ = layout.timestamp;
        for (const KnownFileRow& row : layout.knownFiles)
            knownFiles_[row.fileName.fullPath()] = KnownFile {row.timestamp, row.md5};
    }
    return true;
}

ProductInfo* ProductInfoDB::readJsonRecord(const JSON::Object& object)
{
    ProductInfo* record = takeRecord();
    if (!record)
        return nullptr;
    if (!record->readFromJson(object)) {
        log("Could not read product info data", 1);
        releaseRecord(record);
        return nullptr;
    }
    return record;
}

bool ProductInfoDB::readMonolithInfo(const GP::FileName& file, XML::XmlDocument& document, VersionNumber& version)
{
    // The payload's length word, checked before anything is read.
    std::uint8_t word[4] {};
    std::ifstream in(file.fullPath(), std::ios::binary);
    in.seekg(144);
    const bool haveWord = static_cast<bool>(in.read(reinterpret_cast<char*>(word), 4));
    const std::uint32_t length = std::uint32_t(word[0]) | std::uint32_t(word[1]) << 8 | std::uint32_t(word[2]) << 16 |
                                 std::uint32_t(word[3]) << 24;
    GP::FileContainerStorage container;
    if (!haveWord || !container.open(GP::FileName(file.fullPath()), GP::kModeRead, 0, ~std::uint64_t(0))) {
        log("could not open monolith file!", 1);
        return false;
    }
    std::vector<std::uint8_t> bytes;
    if (length > kMaxProductInfoFileSize || !container.readDescriptivePayload(bytes, false)) {
        log("could not read info part of monolith file!", 1);
        return false;
    }
    if (!XML::parseXmlDocument(document, bytes)) {
        log("error parsing info part of monolith file!", 1);
        return false;
    }
    version = versionFromText(container.metadataText());
    if (version.isZero())
        log("no valid version info in monolith file!", 2);
    return true;
}

bool ProductInfoDB::readProductInfoFromMonolith(const GP::FileName& file, ProductInfo** out, VersionNumber& version,
                                                bool writeThrough)
{
    if (out)
        *out = nullptr;
    XML::XmlDocument document;
    if (!readMonolithInfo(file, document, version))
        return false;
    return readHintDocument(document, fileTime(file.fullPath()), out, true, writeThrough);
}

int ProductInfoDB::assignUpid(ProductInfo& record)
{
    const std::string& key = record.regKey.resolvedText();
    const auto known = registryKeys_.find(key);
    if (qv::commons::isNil(record.upid)) {
        if (known == registryKeys_.end()) {
            log("Generating random UPID", 6);
            record.upid = GP::generateUUID();
            record.upidGenerated = true;
            return 1;
        }
        log("Setting UPID to " + GP::uuidToString(known->second->upid), 6);
        record.upid = known->second->upid;
        return 0;
    }
    if (known == registryKeys_.end())
        return 1;
    ProductInfo* stored = known->second;
    if (stored->upidGenerated) {
        log("Re-setting UPID to " + GP::uuidToString(record.upid), 6);
        records_.erase(stored->upid);
        stored->upid = record.upid;
        stored->upidGenerated = false;
        records_[stored->upid] = stored;
        return 0;
    }
    if (stored->upid != record.upid) {
        log("Two products with different upids but the same reg-key!", 1);
        return 2;
    }
    return 0;
}

void ProductInfoDB::addProductInfo(ProductInfo*& record, bool writeThrough)
{
    if (!record) {
        log("ProductInfoDB::addProductInfo: NULL ptr passed", 1);
        return;
    }
    log("ProductInfoDB::addProductInfo: " + record->internalName, 5);
    if (!record->verifyChecksum())
        log("Checksum verification failed", 6);

    auto found = records_.find(record->upid);
    if (found == records_.end()) {
        log("UPID not in db yet", 6);
        const int answer = assignUpid(*record);
        if (answer == 2) {
            releaseRecord(record);
            record = nullptr;
            return;
        }
        if (answer == 1) {
            const std::string& key = record->regKey.resolvedText();
            log("adding new product to db: " + GP::uuidToString(record->upid), 6);
            log("storing known reg key: " + key, 6);
            registryKeys_[key] = record;
            records_[record->upid] = record;
            databaseTime_ = now();
            if (writeThrough)
                writeProductInfoFile(*record);
            return;
        }
        found = records_.find(record->upid);
        if (found == records_.end()) {
            log("Known product without UPID", 1);
            releaseRecord(record);
            record = nullptr;
            return;
        }
    }

    ProductInfo* stored = found->second;
    if (stored != record) {
        if (stored->documentVersion < record->documentVersion) {
            log("Product info in db has lower version", 6);
            log("updating existing product in db: " + GP::uuidToString(stored->upid), 6);
            registryKeys_.erase(stored->regKey.resolvedText());
            const qv::commons::UPID upid = stored->upid;
            *stored = *record;
            stored->upid = upid;
            registryKeys_[stored->regKey.resolvedText()] = stored;
            databaseTime_ = now();
        } else {
            log("Product info with higher version already in db", 6);
            writeThrough = false;
        }
        releaseRecord(record);
        record = stored;
    }
    if (writeThrough)
        writeProductInfoFile(*record);
}

ProductInfo* ProductInfoDB::createProductInfo(const qv::commons::UPID& upid, SNPID number, const std::string& name,
                                              const std::string& registryKeyName)
{
    ProductInfo* record = takeRecord();
    if (record)
        record->initPlaceholder(upid, number, name, registryKeyName);
    return record;
}

const ProductInfo* ProductInfoDB::findByProductNumber(SNPID number) const
{
    for (const auto& [upid, record] : records_)
        if (record->productNumbers.count(number))
            return record;
    return nullptr;
}

const ProductInfo* ProductInfoDB::findByUpid(const qv::commons::UPID& upid) const
{
    const auto it = records_.find(upid);
    return it == records_.end() ? nullptr : it->second;
}

ProductInfo* ProductInfoDB::findByUpid(const qv::commons::UPID& upid)
{
    const auto it = records_.find(upid);
    return it == records_.end() ? nullptr : it->second;
}

const ProductInfo* ProductInfoDB::findApplication(std::int32_t applicationId, std::uint32_t familyVersion) const
{
    const ProductInfo* best = nullptr;
    for (const auto& [upid, record] : records_) {
        if (record->applicationId != applicationId)
            continue;
        if (familyVersion != 0) {
            if (record->productFamily.Version == familyVersion)
                return record;
        } else if (!best || record->productFamily.Version > best->productFamily.Version) {
            best = record;
        }
    }
    return best;
}

bool ProductInfoDB::writeProductInfoFile(const ProductInfo& record)
{
    GP::FileName temporaryFolder, targetFolder;
    if (!environment_ || !environment_->getFolder(ServiceEnvironment::Folder::Download, temporaryFolder, true) ||
        !environment_->getFolder(ServiceEnvironment::Folder::SharedTool, targetFolder, true)) {
        log("ProductInfoDB::writeProductInfoFile: could not retrieve the service's file location", 1);
        return false;
    }
    // A temporary of its own, so that concurrent writers never share one.
    std::string temporary = withTrailingSlash(temporaryFolder.fullPath()) + "pelvar-XXXXXX.xml";
    const int fd = ::mkstemps(temporary.data(), 4);
    if (fd < 0) {
        log("Could not write temporary output file", 1);
        return false;
    }
    ::close(fd);
    log("ProductInfoDB::writeProductInfoFile " + temporary, 5);
    struct Remove {
        std::string path;
        ~Remove() { std::remove(path.c_str()); }
    } removeTemporary {temporary};

    XML::XmlDocument document;
    buildProductHintDocument(document, {&record});
    if (!XML::saveXmlDocumentToFile(document, GP::FileName(temporary))) {
        log("Could not write temporary output file", 1);
        return false;
    }

    const std::string folder = withTrailingSlash(targetFolder.fullPath());
    const std::string stem = productInfoFileStem(record);
    std::string target = folder + stem + ".xml";
    std::error_code ec;
    for (int n = 1; fs::exists(target, ec); ++n) {
        if (n > kMaxNameSuffix) {
            log("Could not open xml output file", 1);
            return false;
        }
        target = folder + stem + " " + std::to_string(n) + ".xml";
    }
    if (fs::path(target).parent_path() != fs::path(folder).parent_path()) {
        log("Could not open xml output file", 1);
        return false;
    }

    if (environment_->getUseElevation()) {
        std::vector<std::uint8_t> bytes;
        if (!readWholeFile(GP::FileName(temporary), bytes)) {
            log("Could not read temporary output file", 1);
            return false;
        }
        if (!GP::openElevatedFile(GP::FileName(target), true)) {
            log("Could not open xml output file", 1);
            return false;
        }
        bool written = true;
        for (std::size_t at = 0; at < bytes.size() && written; at += 512) {
            const std::size_t count = std::min<std::size_t>(512, bytes.size() - at);
            written = GP::writeElevatedFile(bytes.data() + at, static_cast<std::uint32_t>(count));
        }
        const bool closed = GP::closeElevatedFile();
        if (!written || !closed) {
            log("Could not write xml output file", 1);
            return false;
        }
        return true;
    }
    if (!GP::moveFileAnywhere(GP::FileName(temporary), GP::FileName(target)))
        return false;
    removeTemporary.path.clear();
    return true;
}

} // namespace QV::Pelvar
