#pragma once
// Where the values of one resource type are kept, and how one value is
// found by location and name:
// - FileResourceFinder: files in the type's folder tree below the resource
//   root; the value is the file's path;
// - DatabaseResourceFinder: rows of the type's read-only SQLite database
//   below the root, partly scrambled; the value is a text;
// - JSONDistDBResourceFinder: a member of the type's JSON distribution
//   file, else the type's database.
//
// A location is a product, or vendor "|" product; a "|" inside a name is
// written "\|". In fallback mode a lookup also tries every shorter prefix of
// the location and the "default" entries beside each level, most specific
// first.
//
// Paths use "/" and the resource root ends in one. No locks; nothing logged.

#include "services/databases/sqlite_database.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QV::Pelvar {

// How a registered type stores its values.
struct ResourceTypeDescriptor {
    enum Storage : std::int32_t { kFile = 0, kDatabase = 1, kJsonDistDatabase = 2 };
    std::string name;
    std::int32_t storage = kFile;
    std::vector<std::string> extensions; // file types: tried in this order
};

// One folder component from a name: only blanks, "+", "-", "_", digits and
// ASCII letters stay, lower-cased; a name that lost anything gets "_" and
// the MD5 of the name (with escaped separators restored to "|") appended.
// The result never holds a separator, ":", a control character, "." or "..".
std::string sanitizeResourceName(const std::string& name);
std::string md5Hex(const std::string& text);

class ResourceFinder {
public:
    ResourceFinder(std::string typeName, std::string root);
    virtual ~ResourceFinder();
    // 0 found, 18 not found, 25 database failure; `value` is cleared first.
    virtual std::uint32_t find(const std::string& location, const std::string& name, std::string& value,
                               bool fallback) = 0;
    // Whether a cached value may still be handed out.
    virtual bool isValid(const std::string& value);
    // Every value by cache key, for finders that can list theirs.
    virtual std::map<std::string, std::string> list();

    const std::string& typeName() const { return typeName_; }
    const std::string& root() const { return root_; }

private:
    std::string typeName_;
    std::string root_;
};

class FileResourceFinder : public ResourceFinder {
public:
    FileResourceFinder(const ResourceTypeDescriptor& descriptor, std::string root);
    std::uint32_t find(const std::string& location, const std::string& name, std::string& value,
                       bool fallback) override;
    bool isValid(const std::string& value) override;
    // The folders to search, the last to be searched first.
    std::vector<std::string> collectCandidateFolders(const std::string& location, bool fallback) const;

private:
    std::vector<std::string> extensions_;
};

class DatabaseResourceFinder : public ResourceFinder {
public:
    DatabaseResourceFinder(const ResourceTypeDescriptor& descriptor, std::string root);
    std::uint32_t find(const std::string& location, const std::string& name, std::string& value,
                       bool fallback) override;
    std::map<std::string, std::string> list() override;

    // The locations to ask, the last to be asked first.
    static std::vector<std::string> collectCandidateLocations(const std::string& location, bool fallback);
    std::string databaseFile() const;
    // Opens once; a failed open is kept.
    bool open();
    std::uint32_t lookup(const std::string& location, const std::string& name, std::string& value);
    std::map<std::string, std::string> readAll();

private:
    std::shared_ptr<SQLiteDatabase> database_;
};

class JSONDistDBResourceFinder : public ResourceFinder {
public:
    JSONDistDBResourceFinder(const ResourceTypeDescriptor& descriptor, std::string root);
    std::uint32_t find(const std::string& location, const std::string& name, std::string& value,
                       bool fallback) override;
    std::map<std::string, std::string> list() override;

private:
    DatabaseResourceFinder database_;
    FileResourceFinder files_;
};

} // namespace QV::Pelvar
