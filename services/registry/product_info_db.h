#pragma once
// The product descriptions the service knows, one per UPID, read from
// product-hint files, JSON product databases and single files.
//
// Records live in the database's pool; lookups walk them in UPID byte order.
// A record's registry key (its resolved "RegKey") ties the records of one
// product together: a record without UPID takes the UPID of the record that
// holds its key (or a generated one, which a later real UPID replaces), and
// two real UPIDs on one key keep the first. A newer document version is
// copied into the stored record, which keeps its address, so every holder of
// it sees the new content.
//
// Files already read are remembered by path with their last-write time and
// MD5: the row is updated on every read, and update mode skips a file whose
// time or, when the time changed, whose MD5 is unchanged.
//
// No lock of its own: the product scans that fill it hold the engine's
// product lock, and queries wait for it.

#include "services/registry/memory_pool.h"
#include "services/registry/product_info.h"
#include "services/registry/service_environment.h"
#include "services/support/service_log.h"
#include "varave/gp/file_name.h"
#include "varave/qvxml/qvxml.h"

#include <boost/date_time/posix_time/ptime.hpp>

#include <cstdint>
#include <map>
#include <string>

namespace QV::Pelvar {

struct KnownFile {
    boost::posix_time::ptime time; // not-a-date-time while new
    std::string md5;
};

enum ProductInfoReadMode : std::uint32_t { kReadNormal = 0, kReadUpdate = 1 };

// Product-info files and documents larger than this are refused unread.
inline constexpr std::uint64_t kMaxProductInfoFileSize = 64ull << 20;

class ProductInfoDB : public SupportsLogging {
public:
    // Without an environment the folder loads and the writer find no folders.
    explicit ProductInfoDB(ServiceEnvironment* environment = nullptr);
    ~ProductInfoDB() override;
    ProductInfoDB(const ProductInfoDB&) = delete;
    ProductInfoDB& operator=(const ProductInfoDB&) = delete;

    // The installer tool's data folder in update mode; when it read a file
    // and a "ProductHints.xml" has been seen, that is all; otherwise the
    // shared program folders too. Always true.
    bool loadProductInfoDB(const std::string& path);
    // Every ".xml" file of the folder; true when at least one was read.
    bool loadProductInfosFromDirectory(const GP::FileName& folder, std::uint32_t mode);
    // A hint document (".xml") or a JSON product object or database (".json",
    // ".db", in any case).
    bool readProductInfo(const GP::FileName& file, std::uint32_t mode);
    // The applicable "Product" elements of a hint document. `out` receives
    // the stored record of the last one added (null when none was kept). In
    // a monolith only one content record is taken.
    bool readHintDocument(const XML::XmlDocument& document, const boost::posix_time::ptime& fileTime,
                          ProductInfo** out, bool monolith, bool writeThrough);
    bool readJsonDatabase(const JSON::Object& object);
    // One JSON product object read into a record from the pool; none (the
    // record given back) when it does not read.
    ProductInfo* readJsonRecord(const JSON::Object& object);
    // The hint document a monolith carries as its descriptive payload, and
    // its version; adds its one content record.
    bool readProductInfoFromMonolith(const GP::FileName& file, ProductInfo** out, VersionNumber& version,
                                     bool writeThrough);
    bool readMonolithInfo(const GP::FileName& file, XML::XmlDocument& document, VersionNumber& version);
    bool isKnownFile(const GP::FileName& file);

    // 0 known product, 1 new product, 2 conflict (the record is dropped).
    int assignUpid(ProductInfo& record);
    // Adds a record taken from takeRecord(): it is kept, merged into the
    // stored record or given back to the pool; `record` then points at the
    // stored record, or is null when none holds it.
    void addProductInfo(ProductInfo*& record, bool writeThrough);
    // Writes the record as a hint file into the shared program folder.
    bool writeProductInfoFile(const ProductInfo& record);
    // A placeholder content record from the pool, not indexed.
    ProductInfo* createProductInfo(const qv::commons::UPID& upid, SNPID number, const std::string& name,
                                   const std::string& registryKeyName);
    void clear();

    // A fresh record from the pool, and back.
    ProductInfo* takeRecord();
    void releaseRecord(ProductInfo* record);

    const ProductInfo* findByProductNumber(SNPID number) const;
    const ProductInfo* findByUpid(const qv::commons::UPID& upid) const;
    // With version 0, the record of that application with the highest
    // product-family version.
    const ProductInfo* findApplication(std::int32_t applicationId, std::uint32_t familyVersion) const;
    ProductInfo* findByUpid(const qv::commons::UPID& upid);

    struct UpidLess {
        bool operator()(const qv::commons::UPID& a, const qv::commons::UPID& b) const noexcept { return a < b; }
    };
    const std::map<qv::commons::UPID, ProductInfo*, UpidLess>& records() const { return records_; }
    const std::map<std::string, ProductInfo*>& registryKeys() const { return registryKeys_; }
    const std::map<std::string, KnownFile>& knownFiles() const { return knownFiles_; }
    std::uint64_t recordCount() const { return records_.size(); }
    bool hintFileSeen() const { return hintFileSeen_; }
    const boost::posix_time::ptime& databaseTime() const { return databaseTime_; }

private:
    bool loadFolderKind(ServiceEnvironment::Folder kind, std::uint32_t mode, bool& readAny);

    ServiceEnvironment* environment_;
    std::map<std::string, KnownFile> knownFiles_;
    std::map<qv::commons::UPID, ProductInfo*, UpidLess> records_;
    std::map<std::string, ProductInfo*> registryKeys_;
    bool hintFileSeen_ = false;
    MemoryPool<ProductInfo> pool_;
    boost::posix_time::ptime databaseTime_;
};

// The file name a record is written under: its name without separators,
// ":", control characters and leading or trailing dots and blanks; the UPID
// text when nothing is left.
std::string productInfoFileStem(const ProductInfo& record);

} // namespace QV::Pelvar
