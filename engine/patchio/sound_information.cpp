/*
 * Converts sound information between its two forms and reads or replaces it in patch files.
 * Reading loads the header and the sound-information item, and the header's library number decides
 * which bank level is returned. Writing loads the whole item tree, changes the record in memory
 * and saves the tree again. For a container file this goes through a temporary file, which then
 * replaces the patch content inside the container.
 */
#include "engine/patchio/sound_information.h"

#include "engine/files/patch_header.h"
#include "engine/patchio/patch_services.h"
#include "engine/patchio/sound_items.h"

#include "sound/qvsound/sound_info_data.h"
#include "sound/qvsound/sound_info_record.h"
#include "sound/sound_info.h"
#include "sound/sound_info_document.h"

#include "varave/gp/file_container_storage.h"
#include "varave/gp/file_system.h"

#include <cstring>

namespace SER {

namespace {

// The library number of a stored header: its bytes in host order first.
uint32_t libraryNumberOf(const BQVSoundHeader& stored)
{
    // Works on a copy, so a swap does not alter the stored header, which rewriteSoundInfo writes
    // back with the rest of the tree.
    BPatchHeader header;
    std::memcpy(header.bytes.data(), stored.header.data(), BPatchHeader::kSize);
    if (header.needsSwap())
        swapGen3(header.bytes.data());
    return header.appVersionHex();
}

// A container file holds its patch as the content "<prefix>patch.<ext>".
std::string patchContentName(const QV::GP::FileName& container)
{
    // "Cello.zqi" gives "patch.zqi". The callers put "<" in front only for a sub-path; the search
    // in the container uses the bare name.
    return "patch." + container.extensionWithoutDot();
}

// Loads the repository from source through the context and finds its header
// and sound-info items with their own data loaded (a filtered read may have
// passed it over); false when the load fails or either item is missing or
// will not load.
bool loadSoundInfoItems(BQVSRepository& repository, const QV::GP::FileName& source,
                        QV::SOUND::ReadContext& context, BQVSoundHeader*& header, QV::SOUND::SoundInfoItem*& info)
{
    if (!repository.read(source, context).isOk())
        return false;
    // Both pointers refer to items of this repository, so it must outlive their use by the caller.
    header = repository.headerItem().kind();
    info = repository.soundInfoItem().kind();
    if (!header || !info)
        return false;
    for (const QV::SOUND::HItem& handle : {QV::SOUND::HItem(header), QV::SOUND::HItem(info)}) {
        if (handle.get()->isDataLoaded())
            continue;
        // Without a map of deferred items nothing can be fetched later, so the load fails. The
        // loaded state is asked again afterwards, because the callers read the items' data without
        // a further check.
        const QV::SOUND::DeferredItemMap* map = context.deferredItems();
        if (!map || !repository.loadDeferred(handle, source, *map, 0) || !handle.get()->isDataLoaded())
            return false;
    }
    return true;
}

// Loads source, replaces its sound information and saves the whole tree
// to target (which may be source).
bool rewriteSoundInfo(const QV::GP::FileName& source, const QV::GP::FileName& target, const QV::SND::SoundInfo& info)
{
    BQVSRepository repository;
    // No filter is set here, unlike in readContainerSoundInfo: the whole tree is written out
    // again, so all of it has to be read.
    QV::SOUND::ReadContext context;
    BQVSoundHeader* header = nullptr;
    QV::SOUND::SoundInfoItem* item = nullptr;
    if (!loadSoundInfoItems(repository, source, context, header, item))
        return false;
    // Changes the record inside the loaded tree only. A failed conversion returns before the
    // write, so the target stays as it was.
    if (!soundInfoFromLibrary(libraryNumberOf(*header), info, item->record))
        return false;
    return repository.write(target).isOk();
}

} // namespace

bool soundInfoItemToRecord(uint32_t libraryNumber, const QV::SOUND::SoundInfoData& item, QV::SND::SoundInfo& info)
{
    QV::SOUND::SoundInfoRecord fields;
    fields.fromData(item);
    const bool converted = QV::SND::soundInfoFromRecord(fields, info) == 0;
    info.clearBanks();
    std::string bank;
    // Mirrors bankChainFromLibrary. With a library the chain may be Kit / Strings, and the last
    // level, "Strings", is the bank; without one, level 0 holds the product's own bank name and
    // level 1 the bank. The bank is set even when the conversion failed and false is returned.
    if (libraryNumber != 0)
        fields.lastBankPathItem(bank);
    else
        fields.bankPathItem(1, bank);
    if (!bank.empty())
        info.setBank(bank);
    return converted;
}

bool bankChainFromLibrary(uint32_t libraryId, const QV::SND::SoundInfo& info, QV::SOUND::SoundInfoRecord& fields)
{
    const bool converted = QV::SND::soundInfoToRecord(info, fields) == 0;
    fields.clearBankPath();
    const std::string bank = info.firstBank();
    // setBankPathItem refuses empty texts, so a missing level is never stored.
    if ((libraryId >= 1 && libraryId <= 0x4FFF) || libraryId >= 0x5002) {
        std::string name;
        if (findContentLibrary(libraryId, name)) {
            // Tests for a prefix, including the space: "Zantrel Pads" becomes the own bank name,
            // "Zantrelix" stays as it is.
            if (name.rfind("Zantrel ", 0) == 0)
                name = kOwnBankName;
            fields.setBankPathItem(0, name);
            // The size is the index after the last level, so this appends: Kit with bank "Strings"
            // gives Kit / Strings. A bank equal to the library's name is not stored twice.
            if (!bank.empty() && bank != name)
                fields.setBankPathItem(fields.bankPath.size(), bank);
        } else {
            // The library is not registered, so there is no name for the top level and the bank
            // takes its place.
            fields.setBankPathItem(0, bank);
        }
    } else {
        fields.setBankPathItem(0, kOwnBankName);
        fields.setBankPathItem(1, bank);
    }
    fields.bankPathSet = true;
    return converted;
}

bool soundInfoFromLibrary(uint32_t libraryId, const QV::SND::SoundInfo& info, QV::SOUND::SoundInfoData& item)
{
    QV::SOUND::SoundInfoRecord fields;
    // On failure `item` is left untouched, because the fields are copied over only after the
    // conversion.
    if (!bankChainFromLibrary(libraryId, info, fields))
        return false;
    fields.toData(item);
    return true;
}

bool readContainerSoundInfo(const BPath& path, QV::SND::SoundInfo& info)
{
    QV::GP::FileName source = path.toFileName();
    // A container is read through the sub-path of its patch content, any other file directly.
    if (QV::GP::isFileContainer(source))
        source.setSubPath("<" + patchContentName(source));
    BQVSRepository repository;
    QV::SOUND::ReadContext context;
    context.setFilter(QV::SOUND::kTypeAppSpecific, QV::SOUND::kTagQVSD, QV::SOUND::ReadContext::kReadOnly);
    BQVSoundHeader* header = nullptr;
    QV::SOUND::SoundInfoItem* item = nullptr;
    if (!loadSoundInfoItems(repository, source, context, header, item))
        return false;
    return soundInfoItemToRecord(libraryNumberOf(*header), item->record, info);
}

bool writeContainerSoundInfo(const BPath& path, const QV::SND::SoundInfo& info)
{
    const QV::GP::FileName file = path.toFileName();
    // Outside a container the patch is the file itself, so it is loaded and then saved over its
    // own path.
    if (!QV::GP::isFileContainer(file))
        return rewriteSoundInfo(file, file, info);

    const std::string contentName = patchContentName(file);
    QV::GP::FileName source(file);
    source.setSubPath("<" + contentName);
    std::string diskPath;
    std::string temporaryPath;
    if (!QV::GP::diskPathOf(file, diskPath) || !QV::GP::createTemporaryFileBeside(diskPath, temporaryPath))
        return false;
    const QV::GP::FileName temporary(temporaryPath);
    // The rewritten patch goes in from the temporary file, which never
    // outlives this call.
    struct Remove {
        // Holds a reference, so `temporary` must be declared before it. The container object is
        // declared later and so is destroyed before the file is deleted.
        const QV::GP::FileName& name;
        ~Remove() { QV::GP::deleteFile(name); }
    } remove{temporary};

    if (!rewriteSoundInfo(source, temporary, info))
        return false;
    QV::GP::FileContainerStorage container;
    if (!container.open(file, QV::GP::kModeReadWrite, 0, uint64_t(QV::GP::FileContainerStorage::kNoLimit)))
        return false;
    QV::GP::ContentInfo existing;
    // Only a patch content that is already there is replaced; a container without one is closed
    // and left unchanged.
    if (!container.findContentByName(contentName, QV::GP::FileContainerParser::kAnyVersion, existing)) {
        container.close();
        return false;
    }
    QV::GP::ContentInfo replacement;
    replacement.name = contentName;
    // The new content follows the one found: version 3 is replaced by version 4.
    replacement.version = existing.version + 1;
    replacement.size = QV::GP::getSize(temporary);
    replacement.sourceFile = temporary;
    // An empty temporary file is refused before the container is changed. The rewrite is given
    // that file as its source, so the file has to exist until the call returns.
    return replacement.size != 0 && container.rewrite({replacement}, 0);
}

} // namespace SER
