#include "engine/paths/program_folders.h"

#include "varave/gp/clock.h"

#include "varave/gp/file_name.h"
#include "varave/gp/file_system.h"
#include "varave/gp/special_folders.h"
#include "varave/gp/volumes.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace {

using SpecialFolderLookup = bool (*)(QV::GP::FileName& out);

std::mutex gFolderCacheLock;

// Answers a copy of `cache`, filling it first when it is empty: the special
// folder `lookup` reports, read as a folder path, followed by `leaf`. A
// failed lookup leaves the cache empty.
BPath cachedFolder(BPath& cache, SpecialFolderLookup lookup, const char* leaf)
{
    std::lock_guard lock(gFolderCacheLock);
    if (cache.isEmpty()) {
        QV::GP::FileName name;
        if (!lookup(name))
            return BPath();
        BPath folder;
        folder.assignFileName(name);
        if (folder.isEmpty() || !folder.append(BPath(leaf, true)))
            return BPath();
        cache = std::move(folder);
    }
    return cache;
}

bool lookUpLocalAppData(QV::GP::FileName& out) { return QV::GP::getLocalAppDataFolder(out, true, {}); }
bool lookUpCommonProgramFiles(QV::GP::FileName& out) { return QV::GP::getCommonProgramFilesFolder(out, true); }
bool lookUpDocuments(QV::GP::FileName& out) { return QV::GP::getDocumentsFolder(out, true, {}); }

BPath withFolder(BPath path, const char* folder)
{
    if (path.isEmpty() || !path.append(BPath(folder, true)))
        return BPath();
    return path;
}

// The generator behind temporary folder names, shared by every thread that
// asks for one: x = x * 196314165 + 907633515 (mod 2^32), seeded once per
// process from the monotonic clock in milliseconds.
uint32_t nextTempNumber()
{
    static std::atomic<uint32_t> state{static_cast<uint32_t>(systemClock().nowMicros() / 1000)};
    uint32_t current = state.load(std::memory_order_relaxed);
    uint32_t next = 0;
    do {
        next = current * 196314165u + 907633515u;
    } while (!state.compare_exchange_weak(current, next, std::memory_order_relaxed));
    return next;
}

} // namespace

BPath localAppDataFolder()
{
    static BPath cache;
    return cachedFolder(cache, lookUpLocalAppData, kProductFolderName);
}

BPath commonProgramFilesFolder()
{
    static BPath cache;
    return cachedFolder(cache, lookUpCommonProgramFiles, kProductFolderName);
}

BPath helperFolder()
{
    static BPath cache;
    return cachedFolder(cache, lookUpCommonProgramFiles, "Helper");
}

BPath documentsFolder()
{
    static BPath cache;
    return cachedFolder(cache, lookUpDocuments, kProductFolderName);
}

BPath makerDocumentsFolder()
{
    static BPath cache;
    std::lock_guard lock(gFolderCacheLock);
    if (cache.isEmpty()) {
        QV::GP::FileName name;
        if (!lookUpDocuments(name))
            return BPath();
        cache.assignFileName(name);
        if (!cache.isEmpty())
            cache.markAsFolder();
    }
    return cache;
}

BPath systemDriveRoot()
{
    BPath root;
    root.setText("/", BPath::kPosix);
    root.markAsFolder();
    return root;
}

BPath waveEditorPath()
{
    std::string text = waveEditorPathText();
    // The stored text is in the Windows form, which writes this system's one
    // root as drive C: read it back as the root, not as a folder "C:".
    if (text.size() >= 3 && (text[0] == 'C' || text[0] == 'c') && text[1] == ':' && text[2] == '\\')
        text.erase(0, 2);
    BPath path;
    if (!text.empty())
        path.parse(text.c_str(), BPath::kWindows);
    return path;
}

BPath undoTempFile()
{
    BPath file = localAppDataFolder();
    if (file.isEmpty() || !file.append(BPath("Undo_tmp.zqi", false)))
        return BPath();
    return file;
}

void listDrives(std::vector<DriveEntry>& out)
{
    const std::size_t count = QV::GP::volumeCount();
    for (std::size_t i = 0; i < count; ++i) {
        QV::GP::VolumeInfo volume;
        if (!QV::GP::volumeAt(i, volume))
            continue;
        int32_t type = 0;
        if (volume.kind & QV::GP::kVolumeNetwork)
            type = DriveEntry::kNetwork;
        else if (volume.kind & QV::GP::kVolumeCdRom)
            type = DriveEntry::kCdRom;
        else if (volume.kind & (QV::GP::kVolumeRemovable | QV::GP::kVolumeFloppy))
            type = DriveEntry::kRemovable;
        else if (volume.kind & QV::GP::kVolumeFixed)
            type = DriveEntry::kFixed;
        if (type == 0)
            continue;
        if ((type == DriveEntry::kRemovable || type == DriveEntry::kCdRom) && !QV::GP::mediaPresent(volume))
            continue;
        DriveEntry entry;
        entry.path.setText(volume.root, BPath::kPosix);
        entry.path.markAsFolder();
        entry.label = volume.root;
        entry.type = type;
        out.push_back(std::move(entry));
    }
}

BPath defaultDataFolder() { return withFolder(localAppDataFolder(), "default"); }
BPath presetsFolder() { return withFolder(commonProgramFilesFolder(), "presets"); }
BPath userPresetsFolder() { return withFolder(documentsFolder(), "presets"); }

void BPath::setToNewTempFolder()
{
    *this = localAppDataFolder();
    const char* prefix = "Temp";
    if (isEmpty()) {
        prefix = "_Zantrel_temp";
        QV::GP::FileName temp;
        if (QV::GP::getTempFolder(temp))
            assignFileName(temp);
        markAsFolder();
        if (isEmpty())
            return; // no folder to put it in: no name either
    }
    const uint32_t number = nextTempNumber() & 0xFFFFFFu;
    addElement({std::string(prefix) + "." + std::to_string(number), BPathElement::kFolder, 0});
}

BPath newTempFolderPath()
{
    BPath path;
    path.setToNewTempFolder();
    return path;
}

BPath sampleAdditionPath(const BPath& path, const std::string& extension)
{
    const int kind = path.kind();
    if (kind != BPath::kOrdinary && kind != BPath::kInMonolith && kind != BPath::kInFileContainer)
        return BPath();
    BPath renamed = path;
    if (!renamed.shortenLeaf(extension, 0))
        return BPath();
    const BPath additionFolder(kSampleAdditionFolderName, true);
    if (kind == BPath::kOrdinary) {
        BPath out = renamed.parent();
        if (!out.append(additionFolder) || !out.append(renamed.leaf()))
            return BPath();
        return out;
    }
    BPath container;
    BPath inner;
    if (!renamed.splitContainerPath(container, inner))
        return BPath();
    BPath containerAsFolder = container.leaf();
    containerAsFolder.markAsFolder();
    BPath out = container.parent();
    if (!out.append(additionFolder) || !out.append(containerAsFolder) || !out.append(inner))
        return BPath();
    return out;
}

bool createTempFolderExclusively(const BPath& folder)
{
    if (folder.kind() != BPath::kOrdinary)
        return false;
    BPath asFile = folder;
    asFile.markAsFile(); // the text without a trailing separator
    std::string text;
    if (!QV::GP::diskPathOf(asFile.toFileName(), text))
        return false;
    // mkdir never follows a link at the last component and fails on anything
    // that exists there, so the folder is ours alone from the start.
    return ::mkdir(text.c_str(), 0700) == 0;
}
