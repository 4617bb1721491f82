/*
 * Answers the database's questions about content libraries from the settings' library map, and
 * feeds a library's pre-built database to the sound-info import. Two objects without state do the
 * work, and installing hands their addresses to the database. Each lookup asks the map afresh and
 * converts what it finds into a record, so nothing is cached here. An import goes from raw bytes
 * through the XML parser to importSoundInfoDocument, with resolveLibraryUrl turning each location
 * into a file.
 */
#include "database/registered_libraries.h"

#include "database/content_libraries.h"
#include "database/sound_info_import.h"

#include "engine/settings/content_libraries.h"

#include "varave/gp/file_url.h"
#include "varave/qvxml/qvxml.h"

namespace QV::DB {

namespace {

LibraryRecord recordOf(const ContentLibraryInfo& library)
{
    LibraryRecord record;
    record.id = library.id;
    record.subId = library.subId;
    record.name = library.name;
    // A library without a folder keeps the record's default folder; there is no path to convert.
    if (!library.folder.isEmpty())
        record.folder = library.folder.toFileName();
    return record;
}

class RegisteredLibraries final : public ContentLibraries {
public:
    std::optional<LibraryRecord> find(int32_t id, uint32_t subId) const override
    {
        const auto library = lookUpContentLibrary(id, subId);
        return library ? std::optional<LibraryRecord>(recordOf(*library)) : std::nullopt;
    }
    std::optional<std::string> olderLibraryName(uint32_t identifier) const override
    {
        return legacyLibraryName(identifier);
    }
    std::optional<LibraryRecord> next(const LibraryRecord* after) const override
    {
        std::optional<ContentLibraryInfo> library;
        if (after) {
            // The walk continues from id and subId alone, the only fields filled in the key.
            ContentLibraryInfo key;
            key.id = after->id;
            key.subId = after->subId;
            library = lookUpNextContentLibrary(&key);
        } else {
            library = lookUpNextContentLibrary(nullptr);
        }
        return library ? std::optional<LibraryRecord>(recordOf(*library)) : std::nullopt;
    }
    GP::FileName demoContentFolder() const override
    {
        // The leading :: picks the global function; without it the name would find this method,
        // which would call itself.
        const BPath folder = ::demoContentFolder();
        return folder.isEmpty() ? GP::FileName() : folder.toFileName();
    }
    bool dbCacheImportNeeded(const LibraryRecord& library) const override
    {
        return contentLibraryDbCacheImportNeeded(library.id, library.subId);
    }
};

class DatabaseImport final : public PrebuiltDatabaseImport {
public:
    bool importDocument(const std::vector<uint8_t>& bytes, const std::string& baseUrl) override
    {
        XML::XmlDocument document;
        XML::XmlNode root;
        if (bytes.empty() || !XML::parseXmlDocument(document, bytes) || !XML::xmlDocumentElement(document, root))
            return false;
        // The lambda keeps its own copy of baseUrl. The import's result is not passed on: true
        // means that the bytes parsed and had a root element.
        importSoundInfoDocument(root, [baseUrl](const std::string& name, const std::string& text, GP::FileName& out) {
            return resolveLibraryUrl(baseUrl, name, text, out);
        });
        return true;
    }
};

RegisteredLibraries gRegistered;
DatabaseImport gImport;

} // namespace

void installRegisteredLibraries()
{
    setContentLibraries(&gRegistered);
    setPrebuiltDatabaseImport(&gImport);
}

void removeRegisteredLibraries()
{
    setPrebuiltDatabaseImport(nullptr);
    setContentLibraries(nullptr);
}

bool resolveLibraryUrl(const std::string& baseUrl, const std::string& root, const std::string& relative,
                       GP::FileName& out)
{
    if (root != "librarydir")
        return resolveLocation(root, relative, out);
    std::string path;
    if (!GP::pathFromUrl(baseUrl + relative, path))
        return false;
    out.setPath(path);
    return true;
}

} // namespace QV::DB
