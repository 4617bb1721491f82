// The resource finders and the folder names they search.

#include "services/resources/resource_finders.h"

#include "services/resources/field_scrambling.h"
#include "services/support/json.h"

#include "varave/gp/digest.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/replace.hpp>

#include <filesystem>
#include <system_error>

namespace QV::Pelvar {

namespace {

// An escaped "|" inside a level while a location is split into levels.
constexpr const char* kEscapedSeparator = "\\|";
constexpr const char* kSeparatorMark = "[location-separator]";

std::vector<std::string> splitLevels(const std::string& location)
{
    const std::string marked = boost::algorithm::replace_all_copy(location, kEscapedSeparator, kSeparatorMark);
    std::vector<std::string> levels;
    std::string level;
    for (char c : marked) {
        if (c == '|') {
            if (!level.empty())
                levels.push_back(level);
            level.clear();
        } else {
            level += c;
        }
    }
    if (!level.empty())
        levels.push_back(level);
    return levels;
}

bool isDirectory(const std::string& path)
{
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

// The file of that name in the folder, its letter case ignored as the
// content's home systems do: the exact name first.
bool findFileIgnoringCase(const std::string& folder, const std::string& fileName, std::string& found)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path exact = fs::path(folder) / fileName;
    if (fs::is_regular_file(exact, error)) {
        found = exact.string();
        return true;
    }
    if (!fs::is_directory(folder, error))
        return false;
    const std::string wanted = boost::algorithm::to_lower_copy(fileName);
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (boost::algorithm::to_lower_copy(it->path().filename().string()) == wanted &&
            it->is_regular_file(error)) {
            found = it->path().string();
            return true;
        }
    }
    return false;
}

} // namespace

std::string md5Hex(const std::string& text)
{
    return GP::digestHexOfBytes(text.data(), text.size(), GP::kDigestMD5);
}

std::string sanitizeResourceName(const std::string& name)
{
    const std::string restored = boost::algorithm::replace_all_copy(name, kSeparatorMark, "|");
    std::string kept;
    for (unsigned char c : restored) {
        const bool allowed = c == ' ' || c == '+' || c == '-' || c == '_' || (c >= '0' && c <= '9') ||
                             (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (allowed)
            kept += static_cast<char>(c);
    }
    if (kept != name)
        kept += "_" + md5Hex(restored);
    return boost::algorithm::to_lower_copy(kept);
}

ResourceFinder::ResourceFinder(std::string typeName, std::string root)
    : typeName_(std::move(typeName))
    , root_(std::move(root))
{
    if (!root_.empty() && root_.back() != '/')
        root_ += '/';
}

ResourceFinder::~ResourceFinder() = default;

bool ResourceFinder::isValid(const std::string&)
{
    return true;
}

std::map<std::string, std::string> ResourceFinder::list()
{
    return {};
}

FileResourceFinder::FileResourceFinder(const ResourceTypeDescriptor& descriptor, std::string root)
    : ResourceFinder(descriptor.name, std::move(root))
    , extensions_(descriptor.extensions)
{
}

std::vector<std::string> FileResourceFinder::collectCandidateFolders(const std::string& location,
                                                                     bool fallback) const
{
    std::vector<std::string> stack;
    if (!fallback) {
        // The location's own levels, as given: only a level that is a plain
        // name can be a folder here.
        std::string folder = root() + typeName() + "/";
        for (const std::string& level : splitLevels(location)) {
            if (level == "." || level == ".." || level.find('/') != std::string::npos)
                return {};
            folder += level + "/";
        }
        stack.push_back(folder);
        return stack;
    }
    std::string folder = root() + typeName() + "/";
    for (const std::string& level : splitLevels(location)) {
        if (isDirectory(folder + "default/"))
            stack.push_back(folder + "default/");
        folder += sanitizeResourceName(level) + "/";
        if (isDirectory(folder))
            stack.push_back(folder);
    }
    return stack;
}

std::uint32_t FileResourceFinder::find(const std::string& location, const std::string& name, std::string& value,
                                       bool fallback)
{
    value.clear();
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return 18;
    const std::vector<std::string> folders = collectCandidateFolders(location, fallback);
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder)
        for (const std::string& extension : extensions_)
            if (findFileIgnoringCase(*folder, name + "." + boost::algorithm::to_lower_copy(extension), value))
                return 0;
    value.clear();
    return 18;
}

bool FileResourceFinder::isValid(const std::string& value)
{
    std::error_code error;
    return std::filesystem::exists(value, error);
}

DatabaseResourceFinder::DatabaseResourceFinder(const ResourceTypeDescriptor& descriptor, std::string root)
    : ResourceFinder(descriptor.name, std::move(root))
{
}

std::string DatabaseResourceFinder::databaseFile() const
{
    return root() + "_DatabaseResources/" + typeName() + "/" + typeName() + ".db";
}

bool DatabaseResourceFinder::open()
{
    if (!database_) {
        database_ = std::make_shared<SQLiteDatabase>();
        database_->open(GP::FileName(databaseFile()), SQLiteDatabase::kOpenReadOnly);
    }
    return database_->isOpen();
}

std::vector<std::string> DatabaseResourceFinder::collectCandidateLocations(const std::string& location,
                                                                           bool fallback)
{
    if (!fallback)
        return {location};
    std::vector<std::string> stack;
    std::string prefix;
    for (std::string level : splitLevels(location)) {
        boost::algorithm::replace_all(level, kSeparatorMark, kEscapedSeparator);
        stack.push_back(prefix + "default");
        stack.push_back(prefix + level);
        prefix += level + "|";
    }
    return stack;
}

std::uint32_t DatabaseResourceFinder::lookup(const std::string& location, const std::string& name,
                                             std::string& value)
{
    std::vector<std::string> values;
    if (!database_ ||
        !database_->queryStrings("SELECT Value FROM [" + typeName() + "] WHERE Location = ?1 AND Name = ?2", values,
                                 {location, name}))
        return 25;
    if (values.empty())
        return 18;
    if (values.size() > 1)
        return 25;
    value = values.front();
    return 0;
}

std::uint32_t DatabaseResourceFinder::find(const std::string& location, const std::string& name,
                                           std::string& value, bool fallback)
{
    value.clear();
    if (!database_ && !open())
        return 18;
    const std::vector<std::string> locations = collectCandidateLocations(location, fallback);
    for (auto candidate = locations.rbegin(); candidate != locations.rend(); ++candidate) {
        const std::uint32_t result = lookup(*candidate, name, value);
        if (result != 18)
            return result;
    }
    return 18;
}

std::map<std::string, std::string> DatabaseResourceFinder::readAll()
{
    std::map<std::string, std::string> out;
    if (!database_)
        open();
    std::vector<SQLiteDatabase::ResourceRow> rows;
    if (!database_->queryResourceRows("SELECT Location, Name, Value, seqidx FROM [" + typeName() +
                                          "] WHERE seqidx > 0;",
                                      rows))
        return out;
    for (const SQLiteDatabase::ResourceRow& row : rows) {
        const auto n = static_cast<std::uint32_t>(row.seqidx) * 5u;
        const std::string key = boost::algorithm::to_lower_copy(
            typeName() + "|" + descrambleField(row.location, n) + "|" + descrambleField(row.name, n + 1) + "|");
        const std::string value = descrambleField(row.value, n + 2);
        out[key + "0"] = value;
        out[key + "1"] = value;
    }
    return out;
}

std::map<std::string, std::string> DatabaseResourceFinder::list()
{
    return readAll();
}

namespace {

ResourceTypeDescriptor withStorage(const ResourceTypeDescriptor& descriptor, std::int32_t storage,
                                   const std::string& name, std::vector<std::string> extensions)
{
    ResourceTypeDescriptor out = descriptor;
    out.storage = storage;
    out.name = name;
    out.extensions = std::move(extensions);
    return out;
}

} // namespace

JSONDistDBResourceFinder::JSONDistDBResourceFinder(const ResourceTypeDescriptor& descriptor, std::string root)
    : ResourceFinder(descriptor.name, root)
    , database_(withStorage(descriptor, ResourceTypeDescriptor::kDatabase, descriptor.name, {}), root)
    , files_(withStorage(descriptor, ResourceTypeDescriptor::kFile, "dist_database", {"json"}), root)
{
}

std::uint32_t JSONDistDBResourceFinder::find(const std::string& location, const std::string& name,
                                             std::string& value, bool fallback)
{
    value.clear();
    std::string file;
    if (files_.find(location, typeName(), file, fallback) == 0) {
        std::unique_ptr<JSON::ObjectBase> root;
        if (JSON::parseFile(root, GP::FileName(file)))
            if (const auto* object = dynamic_cast<const JSON::Object*>(root.get()))
                if (const std::string* text = object->getString(name)) {
                    value = *text;
                    return 0;
                }
    }
    return database_.find(location, name, value, fallback);
}

std::map<std::string, std::string> JSONDistDBResourceFinder::list()
{
    return database_.list();
}

} // namespace QV::Pelvar
