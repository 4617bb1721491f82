#pragma once
// The JSON product database: a ".json" or ".db" file of product records.
// Its top-level object is either one product object ("Item" "Product") or
// a database with
// - "ProductInfos": an array of product objects;
// - "Timestamp": the database's time, in the record's time text
//   ("2016-Mar-04 10:20:30"); the current time (UTC) when it is missing or
//   unreadable, after "No timestamp in db" (error);
// - "FileInfos": the files the database was built from, objects with
//   "FileName" (a path), "Timestamp" (time text) and "MD5" (the lower-case
//   hexadecimal MD5 of the file). A row without one of them, or with a time
//   that does not read, logs "Invalid file info in JSON file" (error) and is
//   skipped.
//
// This is the layout and its messages; what the product-info database does
// with the records and rows (adding, the known-file table) is its own.
// Messages go to the logger given; no locks.

#include "services/support/json.h"
#include "services/support/service_log.h"

#include "varave/gp/file_name.h"

#include <boost/date_time/posix_time/ptime.hpp>

#include <functional>
#include <string>
#include <vector>

namespace QV::Pelvar {

// One file a JSON database was built from.
struct KnownFileRow {
    // Parsed as every stored path: a Windows-form path has its "/" read as
    // "\", a POSIX path keeps its separators.
    GP::FileName fileName;
    boost::posix_time::ptime timestamp;
    std::string md5;
};

struct JsonProductDatabase {
    // False when the top-level object is one product object.
    bool isDatabase = false;
    boost::posix_time::ptime timestamp; // unset for a single product object
    std::vector<KnownFileRow> knownFiles;
};

// Whether the object holds a single product record (answers false when its
// record cannot be used).
using JsonProductReader = std::function<bool(const JSON::Object& product)>;

// Reads the document's layout into `out` (reset first) and calls `read` on
// every product object: each element of "ProductInfos" in order, or the
// top-level object itself when it has no "ProductInfos". An element of
// "ProductInfos" that is no object, or whose `read` answers false, logs
// "Invalid product info in JSON file" (error) and reading goes on; so does a
// "ProductInfos" that is no array. The number of objects `read` accepted.
std::size_t readJsonProductDatabase(const JSON::Object& document, const SupportsLogging& log,
                                    JsonProductDatabase& out, const JsonProductReader& read);

} // namespace QV::Pelvar
