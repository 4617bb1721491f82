#include "services/registry/product_database_json.h"

#include "services/registry/product_info.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace QV::Pelvar {

namespace {

constexpr const char* kInvalidProduct = "Invalid product info in JSON file";

// A "FileInfos" row with its three members, the time readable.
bool readKnownFileRow(const JSON::Value& value, KnownFileRow& row)
{
    const std::shared_ptr<JSON::Object> object = JSON::objectOf(value);
    if (!object)
        return false;
    const std::string* fileName = object->getString("FileName");
    const std::string* time = object->getString("Timestamp");
    const std::string* md5 = object->getString("MD5");
    if (fileName == nullptr || time == nullptr || md5 == nullptr || !readTimestampText(*time, row.timestamp))
        return false;
    row.fileName = GP::FileName(*fileName);
    row.md5 = *md5;
    return true;
}

} // namespace

std::size_t readJsonProductDatabase(const JSON::Object& document, const SupportsLogging& log,
                                    JsonProductDatabase& out, const JsonProductReader& read)
{
    out = JsonProductDatabase();
    const JSON::Value* products = document.find("ProductInfos");
    if (products == nullptr)
        return read(document) ? 1 : 0;

    out.isDatabase = true;
    const std::string* time = document.getString("Timestamp");
    if (time == nullptr || !readTimestampText(*time, out.timestamp)) {
        log.log("No timestamp in db", 1);
        out.timestamp = boost::posix_time::second_clock::universal_time();
    }

    std::size_t accepted = 0;
    if (const std::shared_ptr<JSON::Array> list = JSON::arrayOf(*products)) {
        for (const JSON::Value& element : list->elements()) {
            const std::shared_ptr<JSON::Object> product = JSON::objectOf(element);
            if (product && read(*product))
                ++accepted;
            else
                log.log(kInvalidProduct, 1);
        }
    } else {
        log.log(kInvalidProduct, 1);
    }

    if (const std::shared_ptr<JSON::Array> files = document.getArray("FileInfos")) {
        for (const JSON::Value& element : files->elements()) {
            KnownFileRow row;
            if (readKnownFileRow(element, row))
                out.knownFiles.push_back(std::move(row));
            else
                log.log("Invalid file info in JSON file", 1);
        }
    }
    return accepted;
}

} // namespace QV::Pelvar
