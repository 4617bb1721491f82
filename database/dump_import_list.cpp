#include "database/dump_import_list.h"

#include "database/attribute_definitions.h"
#include "database/sound_info_import.h"

#include "varave/qvxml/qvxml.h"

#include <boost/date_time/posix_time/conversion.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

namespace QV::DB {

namespace {

using XML::XmlNode;

constexpr const char* kCacheRoot = "soundinfos-cache";
constexpr int32_t kLowestCacheVersion = 100;
constexpr int32_t kCacheVersion = 101;

// The installed components; none are installed, so a dump that requires any
// is never importable.
const std::set<std::string>& installedComponents()
{
    static const std::set<std::string> none;
    return none;
}

GP::FileName cacheFile()
{
    GP::FileName file((std::filesystem::path(userDefinitionFolder().fullPath()) / kDumpCacheFile).string());
    file.setFileType(databaseFileTypes().cache);
    return file;
}

bool isFolder(const GP::FileName& folder)
{
    std::error_code error;
    return !folder.isNone() && std::filesystem::is_directory(folder.fullPath(), error);
}

} // namespace

boost::posix_time::ptime fileLastWriteTime(const GP::FileName& file)
{
    struct stat info {};
    if (file.fullPath().empty() || ::stat(file.fullPath().c_str(), &info) != 0)
        return boost::posix_time::ptime(boost::date_time::not_a_date_time);
    return boost::posix_time::from_time_t(info.st_mtim.tv_sec);
}

bool appendDumpFiles(const GP::FileName& folder, ImportList& list)
{
    const GP::FileTypeHandle dumpType = databaseFileTypes().dump;
    if (!dumpType || folder.isNone())
        return false;
    std::vector<std::string> paths;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder.fullPath(), error), end; !error && it != end;
         it.increment(error)) {
        const std::string leaf = it->path().filename().string();
        if (leaf.empty() || leaf[0] == '.' || !it->is_regular_file(error))
            continue;
        if (GP::findFileTypeByExtension(GP::FileName(it->path().string()).extensionWithoutDot()) == dumpType)
            paths.push_back(it->path().string());
    }
    std::sort(paths.begin(), paths.end());
    for (const std::string& path : paths) {
        ImportListEntry entry;
        entry.file.setPath(path);
        entry.file.setFileType(dumpType);
        list.push_back(std::move(entry));
    }
    return !paths.empty();
}

bool buildDumpImportList(ImportList& list)
{
    return appendDumpFiles(factoryDefinitionFolder(), list);
}

bool compareWithCache(ImportList& list)
{
    if (list.empty())
        return false;
    ImportList cached;
    const GP::FileName cache = cacheFile();
    std::error_code error;
    if (std::filesystem::exists(cache.fullPath(), error))
        readCacheFile(cache, cached);
    if (cached.empty())
        return true;

    bool result = false;
    for (ImportListEntry& entry : list) {
        if (entry.kind != kFactoryDump) {
            entry.dirty = false;
            continue;
        }
        const auto match = std::find_if(cached.begin(), cached.end(),
                                        [&](const ImportListEntry& c) { return c.file == entry.file; });
        if (match == cached.end()) {
            result = true;
            continue;
        }
        if (entry.date.is_special())
            entry.date = fileLastWriteTime(entry.file);
        if (entry.date == match->date) {
            entry.dirty = false;
            if (!match->baseFolder.isNone() || !match->components.empty()) {
                entry.baseFolder = match->baseFolder;
                entry.components = match->components;
                checkImportable(entry);
            }
            if (entry.dirty)
                result = true;
        } else {
            result = true;
        }
        cached.erase(match);
    }
    return result;
}

void checkImportable(ImportListEntry& entry)
{
    if (!entry.baseFolder.isNone())
        entry.dirty = isFolder(entry.baseFolder);
    if (entry.dirty && !entry.components.empty()) {
        for (const std::string& component : entry.components) {
            if (installedComponents().count(component) == 0) {
                entry.dirty = false;
                entry.decided = true;
                return;
            }
        }
    }
    entry.decided = true;
}

bool importListEntry(ImportListEntry& entry)
{
    const auto imported = [&entry] {
        entry.baseFolder = GP::FileName();
        entry.components.clear();
        return true;
    };
    if (entry.decided) {
        if (!entry.dirty)
            return false;
        return importSoundInfoFile(entry.file) && imported();
    }
    XML::XmlDocument document;
    if (!loadSoundInfoDocument(entry.file, document)) {
        entry.kind = kUnloadableDump;
        return false;
    }
    XmlNode root;
    XML::xmlDocumentElement(document, root);
    XmlNode first = root;
    if (XML::xmlFirstChildElement(first) && XML::xmlNodeIsNamed(first, "all")
        && readDocumentHeader(first, entry.baseFolder, entry.components)) {
        entry.dirty = true;
        checkImportable(entry);
        if (!entry.dirty)
            return false;
    }
    return importSoundInfoDocument(root, locationResolver()) && imported();
}

bool writeCacheFile(ImportList& list)
{
    XML::XmlDocument document;
    XML::createXmlDocument(document, kCacheRoot);
    XmlNode root;
    XML::xmlDocumentElement(document, root);
    XML::setXmlAttribute(root, "version", std::to_string(kCacheVersion));
    for (ImportListEntry& entry : list) {
        if (entry.kind != kFactoryDump)
            continue;
        if (entry.date.is_special())
            entry.date = fileLastWriteTime(entry.file);
        XmlNode file = root;
        XML::addXmlTextElement(file, "file");
        addLocationElement(file, entry.file);
        if (!entry.date.is_special())
            XML::addXmlTextElement(file, "modification-date", formatDocumentDate(entry.date));
        if (entry.baseFolder.isNone() && entry.components.empty())
            continue;
        XmlNode all = file;
        XML::addXmlTextElement(all, "all");
        if (!entry.baseFolder.isNone())
            addLocationElement(all, entry.baseFolder);
        if (!entry.components.empty()) {
            XmlNode components = all;
            XML::addXmlTextElement(components, "components");
            for (const std::string& component : entry.components)
                XML::addXmlTextElement(components, "component", component);
        }
    }
    return XML::saveXmlDocumentToFile(document, cacheFile());
}

void readCacheFile(const GP::FileName& file, ImportList& list)
{
    XML::XmlDocument document;
    if (!XML::loadXmlDocumentFromFile(document, file))
        return;
    XmlNode root;
    if (!XML::xmlDocumentElement(document, root) || !XML::xmlNodeIsNamed(root, kCacheRoot))
        return;
    const int32_t version = XML::xmlTextToInt(XML::xmlAttributeValue(root, "version"));
    if (version < kLowestCacheVersion || version > kCacheVersion)
        return;
    XmlNode fileElement = root;
    if (!XML::xmlFirstChildElement(fileElement, "file"))
        return;
    const LocationResolver resolver = locationResolver();
    do {
        XmlNode child = fileElement;
        if (!XML::xmlFirstChildElement(child))
            continue;
        ImportListEntry entry;
        do {
            if (XML::xmlNodeIsNamed(child, "url")) {
                GP::FileName resolved;
                if (resolver && resolver(XML::xmlAttributeValue(child, "root"), XML::xmlElementText(child), resolved))
                    entry.file = resolved;
            } else if (XML::xmlNodeIsNamed(child, "modification-date")) {
                entry.date = parseDocumentDate(XML::xmlElementText(child));
            } else if (XML::xmlNodeIsNamed(child, "all")) {
                readDocumentHeader(child, entry.baseFolder, entry.components);
            }
        } while (XML::xmlNextSiblingElement(child));
        list.push_back(std::move(entry));
    } while (XML::xmlNextSiblingElement(fileElement, "file"));
}

} // namespace QV::DB
