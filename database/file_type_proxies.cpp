/*
 * Holds the registry of file-type proxies and the work the proxies do on files and items. The base
 * enterFile reads a sound info and writes it to the item; the patch and untagged families call it
 * first and then add name, kind and size, and the loop kind adds a tempo on top. Both families
 * export items through one shared helper. The registry and the replaceable marker reader have a
 * lock each, and proxy pointers handed out are good only until the registry is emptied.
 */
#include "database/file_type_proxies.h"

#include "database/database.h"
#include "database/patch_inspection.h"
#include "database/sound_info_mapping.h"

#include "engine/paths/path.h"
#include "engine/samples/sample_file_checks.h"
#include "engine/samples/slice_markers.h"
#include "sound/sound_info.h"
#include "sound/sound_info_document.h"
#include "varave/gp/file_finder.h"
#include "varave/gp/file_info.h"
#include "varave/gp/file_system.h"
#include "varave/qvxml/qvxml.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>

namespace QV::DB {

namespace {

using Registry = std::vector<std::unique_ptr<FileTypeProxy>>;

std::mutex& registryLock()
{
    static std::mutex lock;
    return lock;
}

Registry& registry()
{
    static Registry proxies;
    return proxies;
}

std::mutex& markerLock()
{
    static std::mutex lock;
    return lock;
}

// Leaves explicitTempo alone, so the caller's -1 stands and the computed tempo gets used. The
// answer is true whatever was read; whether there are usable markers shows in the two valid flags.
bool defaultMarkerReader(const GP::FileName& file, SampleMarkerFacts& facts)
{
    BPath path;
    path.assignFileName(file);
    SliceInfo info;
    readSampleMarkers(path, info);
    facts.slicesValid = info.markersValid;
    facts.tempoValid = info.tempoValid;
    facts.tempo = info.tempo;
    return true;
}

SampleMarkerReader& markerReader()
{
    static SampleMarkerReader reader = defaultMarkerReader;
    return reader;
}

// A size or tempo as the integer the store keeps: x + 0.5 cut toward zero,
// held to 0 .. 2^31 - 1 (a NaN gives 0). False when the value is not finite
// or out of range and `strict` asks to refuse rather than clamp.
bool storedInteger(double value, bool strict, int32_t& out)
{
    // 12.4 becomes trunc(12.9) = 12 and 12.5 becomes 13. Cutting toward zero also lets slightly
    // negative values through: -1.2 gives 0, while -1.5 gives -1 and is out of range.
    const double rounded = std::trunc(value + 0.5);
    constexpr double kMax = std::numeric_limits<int32_t>::max();
    // The range is checked before the cast, since converting a double that int32_t cannot hold is
    // undefined behaviour.
    if (!std::isfinite(rounded) || rounded < 0 || rounded > kMax) {
        if (strict)
            return false;
        out = std::isnan(rounded) || rounded < 0 ? 0 : std::numeric_limits<int32_t>::max();
        return true;
    }
    out = static_cast<int32_t>(rounded);
    return true;
}

void setItemInteger(int32_t item, const char* key, int32_t value)
{
    Database& db = Database::instance();
    db.setItemValue(item, db.keyForPath(key), PropertyValue(value));
}

// What entering gives every item, whatever the read answered.
void setNameAndKind(int32_t item, const std::string& name, const std::string& kind)
{
    Database& db = Database::instance();
    db.setItemValue(item, db.keyForPath("Name"), PropertyValue(name));
    db.addItemAttribute(item, kind);
}

bool writeSoundInfoChild(const SND::SoundInfo& info, const XML::XmlNode& parent)
{
    XML::XmlNode child;
    if (!XML::addXmlTextElement(parent, "soundinfo", nullptr, &child))
        return false;
    return SND::writeSoundInfoElement(info, child);
}

// exportItem of both proxy families.
bool exportItemRecord(const FileTypeProxy& proxy, int32_t item, const XML::XmlNode& parent)
{
    SND::SoundInfo info;
    if (!buildSoundInfo(info, item, true))
        return false;
    // Added from the proxy, so the record names its kind whatever attributes the item brought
    // along.
    info.addAttribute(proxy.kindName());
    return writeSoundInfoChild(info, parent);
}

} // namespace

// Leaves out the monolith and sample kinds, whose proxies belong to the untagged family.
bool isPatchKindName(const std::string& text)
{
    return text == kKindInstrument || text == kKindMulti || text == kKindBank || text == kKindGroup
        || text == kKindPreset;
}

void setSampleMarkerReader(SampleMarkerReader reader)
{
    std::lock_guard hold(markerLock());
    // The empty function is exchanged for the default here, so a copy taken later can be called
    // without a check.
    markerReader() = reader ? std::move(reader) : SampleMarkerReader(defaultMarkerReader);
}

// ------------------------------------------------------------ FileTypeProxy

FileTypeProxy::FileTypeProxy(GP::FileTypeGroupHandle group, std::string name)
    : group_(group), name_(std::move(name))
{
}

FileTypeProxy::~FileTypeProxy() = default;

bool FileTypeProxy::factoryFolder64(GP::FileName&)
{
    return false;
}

bool FileTypeProxy::enterFile(const GP::FileName& file, int32_t item)
{
    SND::SoundInfo info;
    // After a failed read the info may be partly filled, so it is dropped and the item is not
    // touched by this method.
    const bool read = readSoundInfo(file, info);
    if (read)
        Database::instance().writeSoundInfo(info, item);
    return read;
}

bool FileTypeProxy::folderForIndex(uint32_t index, GP::FileName& out)
{
    if (index == 0)
        return factoryFolder(out);
    // Tested before the range, which would turn so large an index down. With three user folders, 1
    // to 3 lead to userFolder(0) to userFolder(2), and 4 names nothing.
    if (index == kFactoryFolder64Index)
        return factoryFolder64(out);
    if (index <= userFolderCount())
        return userFolder(index - 1, out);
    return false;
}

bool FileTypeProxy::serves(GP::FileTypeHandle type) const
{
    // A proxy with neither group nor type would otherwise match a null type, since both handles
    // are null.
    if (type.isNull())
        return false;
    if (!group_.isNull())
        return GP::FileTypeGroup::contains(type, group_);
    return type == fileType_;
}

// ------------------------------------------------------------ patch files

bool Z2PatchFileTypeProxy::readSoundInfo(const GP::FileName& file, SND::SoundInfo& info)
{
    const int32_t code = readPatchSoundInfo(BPath::fromFileName(file), info);
    // A patch with nothing stored still counts as read; otherwise the scan would mark it "Invalid
    // File". exportFile is stricter and goes on only with kDone.
    return code == PatchSoundInfoResult::kDone || code == PatchSoundInfoResult::kNothingStored;
}

bool Z2PatchFileTypeProxy::writeFileSoundInfo(const GP::FileName& file, int32_t item)
{
    SND::SoundInfo info;
    buildSoundInfo(info, item, false);
    return writePatchSoundInfo(BPath::fromFileName(file), info) == PatchSoundInfoResult::kDone;
}

bool Z2PatchFileTypeProxy::enterFile(const GP::FileName& file, int32_t item)
{
    const bool entered = FileTypeProxy::enterFile(file, item);
    // Set after the base has written the stored info, so the file's base name has the last word
    // over any name found in it. This happens even when the read failed, so such an item can still
    // be listed by name and kind.
    setNameAndKind(item, file.getBaseName(), kindName());
    PatchInfo facts;
    uint8_t header[kPatchHeader3Size];
    if (inspectPatchFile(BPath::fromFileName(file), facts, header)) {
        int32_t size = 0;
        // Generation 1 keeps size 0. For the others 1,536 / 1024 = 1.5 is stored as 2; without
        // strict, storedInteger clamps and cannot fail, so its answer is not needed.
        if (facts.generation != 1)
            storedInteger(facts.totalSampleSize / 1024.0, false, size);
        setItemInteger(item, "Size", size);
    }
    return entered;
}

bool Z2PatchFileTypeProxy::exportItem(int32_t item, const XML::XmlNode& parent)
{
    return exportItemRecord(*this, item, parent);
}

bool Z2PatchFileTypeProxy::exportFile(const GP::FileName& file, const XML::XmlNode& parent)
{
    SND::SoundInfo info;
    if (readPatchSoundInfo(BPath::fromFileName(file), info) != PatchSoundInfoResult::kDone)
        return false;
    // The exported name follows the file, as it does for an item in enterFile.
    info.name = file.getBaseName();
    info.addAttribute(kindName());
    return writeSoundInfoChild(info, parent);
}

// ------------------------------------------------------------ untagged files

bool UntaggedFileTypeProxy::readSoundInfo(const GP::FileName& file, SND::SoundInfo& info)
{
    // Existence is the sole test. The content is not opened, so a damaged sample counts as read
    // too.
    if (!GP::exists(file))
        return false;
    info.name = file.composePathString(true);
    info.addAttribute(kindName());
    return true;
}

bool UntaggedFileTypeProxy::writeFileSoundInfo(const GP::FileName&, int32_t)
{
    // Answers success although nothing is written, so having no place for the info does not count
    // as a failure.
    return true;
}

bool UntaggedFileTypeProxy::enterFile(const GP::FileName& file, int32_t item)
{
    const bool entered = FileTypeProxy::enterFile(file, item);
    setNameAndKind(item, file.composePathString(true), kindName());
    GP::FileInfo info;
    if (GP::getFileInfo(file, info)) {
        // From the whole size: the 32-bit field of the file information
        // wraps for files of 4 GiB and more.
        const uint64_t kib = (GP::getSize(file) + 512) / 1024;
        // The 512 added above rounds to the nearest KiB: 1,535 bytes give 1, 1,536 give 2, and a
        // file under 512 bytes is stored as 0.
        int32_t size = 0;
        storedInteger(static_cast<double>(kib), false, size);
        setItemInteger(item, "Size", size);
    }
    return entered;
}

bool UntaggedFileTypeProxy::exportItem(int32_t item, const XML::XmlNode& parent)
{
    return exportItemRecord(*this, item, parent);
}

bool UntaggedFileTypeProxy::exportFile(const GP::FileName& file, const XML::XmlNode& parent)
{
    SND::SoundInfo info;
    info.name = file.composePathString(true);
    info.addAttribute(kindName());
    return writeSoundInfoChild(info, parent);
}

bool RexFileTypeProxy::enterFile(const GP::FileName& file, int32_t item)
{
    if (!UntaggedFileTypeProxy::enterFile(file, item))
        return false;
    SampleMarkerReader reader;
    {
        // The reader is copied under the lock and called after its release, so a slow file read
        // holds up no other thread, and a reader that calls setSampleMarkerReader does not
        // deadlock.
        std::lock_guard hold(markerLock());
        reader = markerReader();
    }
    SampleMarkerFacts facts;
    facts.explicitTempo = -1.0;
    // A loop without usable markers is still a valid item; it just gets no "Tempo", hence true.
    if (!reader(file, facts) || !facts.slicesValid || !facts.tempoValid)
        return true;
    // A stated tempo above 0 wins over the computed one; -1 or 0 falls back to it. A tempo of
    // 125.5 is stored as 125,500.
    const double tempo = facts.explicitTempo > 0 ? facts.explicitTempo : facts.tempo;
    int32_t stored = 0;
    // A tempo that is not finite or does not fit is no tempo.
    if (storedInteger(tempo * 1000.0, true, stored))
        setItemInteger(item, "Tempo", stored);
    return true;
}

// ------------------------------------------------------------ registry

void registerFileTypeProxy(std::unique_ptr<FileTypeProxy> proxy)
{
    if (!proxy)
        return;
    std::lock_guard hold(registryLock());
    registry().push_back(std::move(proxy));
}

void destroyFileTypeProxies()
{
    // The proxies are swapped out under the lock and destroyed when this local goes out of scope,
    // after the lock is released, so their destructors run without it.
    Registry dropped;
    {
        std::lock_guard hold(registryLock());
        dropped.swap(registry());
    }
}

std::vector<FileTypeProxy*> fileTypeProxies()
{
    std::lock_guard hold(registryLock());
    // The list is a copy that later registrations do not disturb, but the proxies in it still
    // belong to the registry.
    std::vector<FileTypeProxy*> out;
    out.reserve(registry().size());
    for (const auto& proxy : registry())
        out.push_back(proxy.get());
    return out;
}

FileTypeProxy* proxyForFileType(GP::FileTypeHandle type)
{
    std::lock_guard hold(registryLock());
    for (const auto& proxy : registry()) {
        // Runs with the registry lock held, so serves must not call a registry function:
        // std::mutex cannot be locked twice by one thread.
        if (proxy->serves(type))
            return proxy.get();
    }
    return nullptr;
}

std::unique_ptr<GP::FileFinder> openProxyFolderFinder(FileTypeProxy& proxy, uint32_t folderIndex)
{
    GP::FileName folder;
    // The answer is not looked at: what counts is whether the name given
    // back is an existing folder.
    proxy.folderForIndex(folderIndex, folder);
    if (folder.kind() != GP::FileName::kFolder || !GP::folderExists(folder))
        return nullptr;
    // A kind whose type is not registered serves nothing (a null type would
    // match every file).
    if (proxy.fileTypeGroup().isNull() && proxy.fileType().isNull())
        return nullptr;
    // The group goes before the type, the same order as in serves, so the search and the lookup by
    // type agree on which files belong to the proxy.
    if (!proxy.fileTypeGroup().isNull())
        return std::make_unique<GP::FileFinder>(proxy.fileTypeGroup(), folder, GP::FileFinder::kDescend);
    return std::make_unique<GP::FileFinder>(proxy.fileType(), folder, GP::FileFinder::kDescend);
}

} // namespace QV::DB
