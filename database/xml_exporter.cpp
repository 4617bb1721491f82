/*
 * Builds a dump in memory and saves it in one step at the end. openDump checks the target and
 * starts the document, each queryFinished call appends the items of one result, and finishDump
 * saves and closes. The open_ flag ties these together: without a successful open, results are
 * ignored and finishing answers false.
 */
#include "database/xml_exporter.h"

#include "database/attribute_definitions.h"
#include "database/database.h"
#include "database/sound_info_import.h"
#include "database/sound_info_mapping.h"

#include "sound/sound_info.h"
#include "sound/sound_info_document.h"
#include "varave/gp/file_system.h"

#include <cstdio>

namespace QV::DB {

namespace {

constexpr const char* kDumpRoot = "soundinfos";
constexpr const char* kDumpVersion = "110";

// True when a new file can be made beside the target (its folder created).
bool canWriteBeside(const GP::FileName& file)
{
    // Tests the place by really creating a temporary and deleting it again, so an unwritable
    // folder is noticed before any item is read. The folder itself stays, even if no dump follows.
    std::string path;
    if (!GP::diskPathOf(file, path) || !GP::createFolder(GP::FileName(file, GP::FileName::kFolder), true))
        return false;
    std::string temporary;
    if (!GP::createTemporaryFileBeside(path, temporary))
        return false;
    std::remove(temporary.c_str());
    return true;
}

} // namespace

bool XMLExporter::openDump(const GP::FileName& file)
{
    if (file.kind() != GP::FileName::kFile)
        return false;
    GP::FileName target(file);
    target.setFileType(databaseFileTypes().dump);
    // A target inside a container file has no folder of its own on disk to test, so the check is
    // skipped and a problem shows only in finishDump.
    const bool inContainer = !target.subPath().empty();
    if (!inContainer && !canWriteBeside(target))
        return false;
    XML::XmlDocument document;
    if (!XML::createXmlDocument(document, kDumpRoot))
        return false;
    XML::XmlNode root;
    XML::xmlDocumentElement(document, root);
    XML::setXmlAttribute(root, "version", kDumpVersion);
    XML::XmlNode all;
    XML::addXmlTextElement(root, "all", nullptr, &all);
    // Members change only after every step that can fail, so a refused open leaves an earlier open
    // dump as it was. A successful one replaces it and restarts the count.
    file_ = target;
    document_ = std::move(document);
    root_ = root;
    all_ = all;
    items_ = 0;
    open_ = true;
    return true;
}

void XMLExporter::queryFinished(std::shared_ptr<Query::Vector::Worker> result)
{
    if (!open_ || !result)
        return;
    Database& db = Database::instance();
    const int32_t urlKey = db.keyForPath("URL");
    const int32_t dateKey = db.keyForPath("Date Modified");
    for (int32_t position = 0; position < result->size(); ++position) {
        const int32_t item = result->at(position);
        SND::SoundInfo info;
        if (!buildSoundInfo(info, item, true))
            continue;
        XML::XmlNode element;
        XML::addXmlTextElement(root_, "item", nullptr, &element);
        const PropertyValue url = db.entryValue(db.itemEntryForKey(item, urlKey));
        if (url.kind() == PropertyValue::kText && !url.text().empty())
            addLocationElement(element, GP::FileName(url.text()));
        const PropertyValue date = db.entryValue(db.itemEntryForKey(item, dateKey));
        // A special value, such as not-a-date-time, has no calendar date to write, so the element
        // is left out.
        if (date.kind() == PropertyValue::kDateTime && !date.dateTime().is_special())
            XML::addXmlTextElement(element, "modification-date", formatDocumentDate(date.dateTime()));
        XML::XmlNode record;
        XML::addXmlTextElement(element, "soundinfo", nullptr, &record);
        SND::writeSoundInfoElement(info, record);
        ++items_;
    }
}

bool XMLExporter::finishDump()
{
    if (!open_)
        return false;
    // Cleared before saving, so a failed save also ends the dump and a second call answers false.
    // The item count stays readable until the next successful open.
    open_ = false;
    const bool written = XML::saveXmlDocumentToFile(document_, file_);
    document_ = XML::XmlDocument();
    root_ = {};
    all_ = {};
    return written;
}

} // namespace QV::DB
