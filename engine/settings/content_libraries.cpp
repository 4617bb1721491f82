#include "engine/settings/content_libraries.h"

#include "engine/files/file_type_detection.h"
#include "engine/files/folder_scanner.h"
#include "engine/base/message_box.h"
#include "engine/files/patch_header.h"
#include "engine/text/utf8_compare.h"

#include "varave/gp/file_name.h"
#include "varave/gp/message_box.h"
#include "varave/gp/registry.h"
#include "varave/gp/registry_key.h"
#include "varave/gp/special_folders.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>

using QV::GP::RegistryKey;

namespace {

using LibraryKey = std::pair<int32_t, uint32_t>;
using LibraryMap = std::map<LibraryKey, std::unique_ptr<ContentLibrary>>;

LibraryMap gLibraries;
std::atomic<bool> gChangesConfirmed{false};

constexpr const char* kContentKey = "Software\\Quorvane\\Content";
constexpr uint32_t kAllViewsRead = RegistryKey::modeRead | RegistryKey::modeAllViews;
constexpr uint32_t kMachineWrite = RegistryKey::rootMachine | RegistryKey::modeCreate | RegistryKey::modeReadWrite
                                   | RegistryKey::modeRead;
constexpr uint32_t kElevatedWrite = kMachineWrite | RegistryKey::modeElevated;
constexpr uint32_t kUserWrite = RegistryKey::rootUser | RegistryKey::modeCreate | RegistryKey::modeReadWrite
                                | RegistryKey::modeRead;
constexpr uint32_t kLibraryUserRead = RegistryKey::rootUser | RegistryKey::modeRead;
constexpr uint32_t kMachineRead = RegistryKey::rootMachine | RegistryKey::modeRead;
constexpr uint32_t kSharedLegacyCode = 8766;
// Instrument folders are walked this deep at most (links may loop).
constexpr int kProbeDepth = 32;

struct LegacyRow {
    uint16_t code;
    const char* name;
    uint32_t product;
};
// Sorted by code; the two rows of the shared code begin with s and h.
constexpr std::array<LegacyRow, 61> kLegacyLibraries{{
    {4129, "Alto Winds", 1100},
    {4280, "Ambient Glass", 1107},
    {4431, "Analog Pads", 1114},
    {4582, "Aria Choir", 1121},
    {4733, "Baroque Strings", 1128},
    {4884, "Bass Foundry", 1135},
    {5035, "Bell Garden", 1142},
    {5186, "Brass Section", 1149},
    {5337, "Cinematic Drums", 1156},
    {5488, "Clavinet Works", 1163},
    {5639, "Concert Harp", 1170},
    {5790, "Dark Textures", 1177},
    {5941, "Desert Percussion", 1184},
    {6092, "Drum Vault", 1191},
    {6243, "Dulcimer Collection", 1198},
    {6394, "Electric Keys", 1205},
    {6545, "Ethnic Voices", 1212},
    {6696, "Felt Piano", 1219},
    {6847, "Folk Guitars", 1226},
    {6998, "Gamelan Suite", 1233},
    {7149, "Glass Harmonica", 1240},
    {7300, "Grand Organ", 1247},
    {7451, "Guitar Stacks", 1254},
    {7602, "Hammer Dulcimer", 1261},
    {7753, "Hang Drums", 1268},
    {7904, "Jazz Kit", 1275},
    {8055, "Kalimba Set", 1282},
    {8206, "Large Choir", 1289},
    {8357, "Lo Strings", 1296},
    {8508, "Mallet Works", 1303},
    {8659, "Marimba Studio", 1310},
    {8766, "Sampled Keys", 1502},
    {8766, "Hybrid Keys", 1503},
    {8810, "Modular Tones", 1317},
    {8961, "Noir Bass", 1324},
    {9112, "Orchestral Hits", 1331},
    {9263, "Pipe Organ", 1338},
    {9414, "Plucked Strings", 1345},
    {9565, "Retro Synths", 1352},
    {9716, "Saxophone Set", 1359},
    {9867, "Shakuhachi", 1366},
    {10018, "Sitar Ragas", 1373},
    {10169, "Solo Cello", 1380},
    {10320, "Solo Violin", 1387},
    {10471, "Steel Drums", 1394},
    {10622, "Street Beats", 1401},
    {10773, "String Quartet", 1408},
    {10924, "Studio Horns", 1415},
    {11075, "Tabla Rhythms", 1422},
    {11226, "Taiko Ensemble", 1429},
    {11377, "Tape Loops", 1436},
    {11528, "Tenor Voices", 1443},
    {11679, "Toy Piano", 1450},
    {11830, "Tubular Bells", 1457},
    {11981, "Upright Bass", 1464},
    {12132, "Vintage Organ", 1471},
    {12283, "Vocal Phrases", 1478},
    {12434, "Wind Ensemble", 1485},
    {12585, "World Flutes", 1492},
    {12736, "Xylophone Set", 1499},
    {12887, "Zither Tones", 1506},
}};

constexpr std::array<int32_t, 8> kRestrictedIds{0x102, 0x108, 0x109, 0x110, 0x118, 0x807, 0x816, 0x817};

bool isLookedUp(int32_t id)
{
    return id <= kLastNumberedLibraryId || id == kLegacyContentLibraryId;
}

bool isListed(int32_t id)
{
    return (id >= 1 && id <= 0x4FFF) || id > kLastNumberedLibraryId;
}

// The rows of the legacy code (two for the shared code).
struct ByCode {
    bool operator()(const LegacyRow& row, uint32_t code) const { return row.code < code; }
    bool operator()(uint32_t code, const LegacyRow& row) const { return code < row.code; }
};

std::pair<const LegacyRow*, const LegacyRow*> legacyRows(uint32_t code)
{
    const auto range = std::equal_range(kLegacyLibraries.begin(), kLegacyLibraries.end(), code, ByCode{});
    return {range.first, range.second};
}

char lowerAscii(char c)
{
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

std::string keyOf(const std::string& name)
{
    return std::string(kVendorRegistryPrefix) + name;
}

std::string valueNameOf(const char* format, int32_t number)
{
    char name[32];
    std::snprintf(name, sizeof name, format, number);
    return name;
}

ContentLibraryInfo infoOf(const ContentLibrary& library)
{
    ContentLibraryInfo info{library.id(), library.subId(), library.name(), library.contentFolder(), BPath()};
    library.infoFilePath(info.infoFile);
    return info;
}

void reportChange(const ContentLibrary& library)
{
    if (ContentProductService* service = contentProductService())
        service->reportLibraryChange(library.id(), library.subId());
}

// Adds a record to a map being built; an entry already there stays.
void addTo(LibraryMap& map, int32_t id, uint32_t subId, const std::string& name, bool fromProducts)
{
    const LibraryKey key{id, subId};
    if (map.count(key) == 0)
        map.emplace(key, std::make_unique<ContentLibrary>(
                             id, name, fromProducts ? ContentLibrary::kProductDescriptor : ContentLibrary::kInfoFileDescriptor,
                             subId));
}

// Inserts a finished record into the process's map.
ContentLibrary* publish(std::unique_ptr<ContentLibrary> library)
{
    BRWLock::ScopedLock hold(contentLibraryLock(), BRWLock::ScopedLock::kExclusive);
    const LibraryKey key{library->id(), library->subId()};
    auto [it, inserted] = gLibraries.emplace(key, nullptr);
    it->second = std::move(library);
    return it->second.get();
}

// A write through the two attempts: the machine key with full access, then,
// once the user confirmed, through the elevated registry object. `write`
// answers whether its attempt succeeded.
template <typename Write>
bool writeWithConfirmation(const std::string& path, Write write)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt == 1 && !confirmPermanentChanges())
            return false;
        RegistryKey key;
        if (key.open(path, attempt == 0 ? kMachineWrite : kElevatedWrite) && write(key))
            return true;
    }
    return false;
}

uint32_t refusalsShown = 0;

void showRefusal(const char* format, const std::string& name)
{
    ++refusalsShown;
    std::string text(format);
    if (const auto at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, name);
    QV::GP::showMessageBox(text, QV::GP::MessageBoxButtons::ok, QV::GP::MessageBoxResult::noDefault,
                           QV::GP::MessageBoxIcon::none, nullptr);
}

bool namesEqualIgnoringCase(const std::string& a, const std::string& b)
{
    try {
        return compareUtf8(a, b, false) == 0;
    } catch (const std::out_of_range&) {
        return false;
    }
}

bool leadsIntoMonolith(const BPath& path)
{
    for (const BPathElement& element : path.elements()) {
        if (element.kind == BPathElement::kFileContainer)
            return false;
        if (element.kind == BPathElement::kMonolith)
            return true;
    }
    return false;
}

bool probe(const BPath& folder, int32_t& libraryId, uint32_t& identifier, char& letter, int depth)
{
    if (depth > kProbeDepth)
        return false;
    BFolderScanner scanner;
    if (scanner.first(folder, false, 0, true, true, false) != BFolderScanner::kStarted)
        return false;
    while (scanner.next() == BFolderScanner::kEntry) {
        const BPath entry = scanner.currentPath();
        if (leadsIntoMonolith(entry)) {
            const std::string name = scanner.currentName();
            if (!name.empty())
                letter = name[0];
            if (identifier != 0)
                return true;
            continue;
        }
        if (!scanner.isFolder()) {
            uint16_t id = 0;
            uint32_t subId = 0;
            if (!isPatchFile(entry) || !libraryReference(entry, id, subId))
                continue;
            if (id != 0) {
                libraryId = id;
                return true;
            }
            if (subId != 0) {
                identifier = subId;
                if (letter != 0)
                    return true;
            }
            continue;
        }
        if (probe(entry, libraryId, identifier, letter, depth + 1))
            return true;
    }
    return false;
}

// The libraries tab lists the shown libraries by their list index, the
// order the user dragged them into. One that joins the list while the user
// adds libraries (a new record, whose index is 0, or one removed or hidden
// before) goes after every library shown before the add, in the map's
// order, rather than among them; the index is what the next start reads.
class ListJoin {
public:
    ListJoin()
    {
        for (const ContentLibrary* library = nextContentLibrary(nullptr); library;
             library = nextContentLibrary(library))
            if (shown(*library))
                shown_.insert({library->id(), library->subId()});
    }
    ~ListJoin()
    {
        uint32_t next = 0;
        for (const ContentLibrary* library = nextContentLibrary(nullptr); library;
             library = nextContentLibrary(library))
            if (shown_.count({library->id(), library->subId()}) != 0)
                next = std::max(next, std::min(library->userListIndex(), UINT32_MAX - 1) + 1);
        for (ContentLibrary* library = nextContentLibrary(nullptr); library; library = nextContentLibrary(library))
            if (shown(*library) && shown_.count({library->id(), library->subId()}) == 0)
                library->setUserListIndex(next < UINT32_MAX ? next++ : next);
    }
    ListJoin(const ListJoin&) = delete;
    ListJoin& operator=(const ListJoin&) = delete;

private:
    static bool shown(const ContentLibrary& library)
    {
        return !library.isUserRemoved() && library.visibility() == ContentLibrary::kVisible;
    }

    std::set<LibraryKey> shown_;
};

} // namespace

BRWLock& contentLibraryLock()
{
    static BRWLock lock;
    return lock;
}

int32_t binaryCodedLibraryId(int32_t number)
{
    int32_t id = 0;
    for (int shift = 0; number > 0 && shift < 32; shift += 4, number /= 10)
        id |= (number % 10) << shift;
    return id;
}

bool isRestrictedLibraryId(int32_t id)
{
    return std::binary_search(kRestrictedIds.begin(), kRestrictedIds.end(), id);
}

std::optional<std::string> legacyLibraryName(uint32_t identifier)
{
    const auto [first, last] = legacyRows(identifier >> 16);
    if (first == last)
        return std::nullopt;
    return std::string(first->name);
}

uint32_t legacyLibraryProduct(uint32_t identifier)
{
    const auto [first, last] = legacyRows(identifier >> 16);
    return first == last ? 0 : first->product;
}

ContentLibrary* findContentLibrary(int32_t id, uint32_t subId)
{
    if (!isLookedUp(id))
        return nullptr;
    BRWLock::ScopedLock hold(contentLibraryLock(), BRWLock::ScopedLock::kShared);
    const auto it = gLibraries.find({id, subId});
    return it == gLibraries.end() ? nullptr : it->second.get();
}

ContentLibrary* nextContentLibrary(const ContentLibrary* after)
{
    BRWLock::ScopedLock hold(contentLibraryLock(), BRWLock::ScopedLock::kShared);
    auto it = after ? gLibraries.upper_bound({after->id(), after->subId()}) : gLibraries.begin();
    for (; it != gLibraries.end(); ++it) {
        if (isListed(it->first.first))
            return it->second.get();
    }
    return nullptr;
}

std::optional<ContentLibraryInfo> lookUpContentLibrary(int32_t id, uint32_t subId)
{
    if (!isLookedUp(id))
        return std::nullopt;
    BRWLock::ScopedLock hold(contentLibraryLock(), BRWLock::ScopedLock::kShared);
    const auto it = gLibraries.find({id, subId});
    if (it == gLibraries.end())
        return std::nullopt;
    return infoOf(*it->second);
}

std::optional<ContentLibraryInfo> lookUpNextContentLibrary(const ContentLibraryInfo* after)
{
    BRWLock::ScopedLock hold(contentLibraryLock(), BRWLock::ScopedLock::kShared);
    auto it = after ? gLibraries.upper_bound({after->id, after->subId}) : gLibraries.begin();
    for (; it != gLibraries.end(); ++it) {
        if (isListed(it->first.first))
            return infoOf(*it->second);
    }
    return std::nullopt;
}

bool contentLibraryDbCacheImportNeeded(int32_t id, uint32_t subId)
{
    std::optional<ContentLibrary> copy;
    if (isLookedUp(id)) {
        BRWLock::ScopedLock hold(contentLibraryLock(), BRWLock::ScopedLock::kShared);
        const auto it = gLibraries.find({id, subId});
        if (it != gLibraries.end())
            copy.emplace(*it->second);
    }
    return copy && copy->dbCacheImportNeeded();
}

void scanContentLibraries(int flag)
{
    if (!flag)
        return;
    LibraryMap map;
    RegistryKey content;
    if (!content.open(kContentKey, kAllViewsRead)) {
        RegistryKey created;
        if (created.open(kContentKey, kElevatedWrite)) {
            created.setString("z2lib5000", "UserPatches");
            created.setString("z2lib5001", "Vesk2");
        }
    }
    content.close();

    ContentProductService* service = contentProductService();
    std::map<int32_t, BPath> productFolders;
    if (service) {
        for (const InstalledContentProduct& product : service->installedContentProducts()) {
            if (isOutdatedContentProduct(product) || !isValidContentProduct(product) || isExcludedLibraryVersion(product)
                || !product.name || !product.libraryId)
                continue;
            addTo(map, *product.libraryId, 0, *product.name, true);
            if (product.contentFolder)
                productFolders.emplace(*product.libraryId, libraryFolderFromText(*product.contentFolder));
        }
    }
    addTo(map, kFactoryContentLibraryId, 0, kFactoryLibraryName, false);
    addTo(map, kUserPatchesLibraryId, 0, "UserPatches", false);
    addTo(map, kVesk2LibraryId, 0, "Vesk2", false);

    std::vector<std::string> valueNames;
    if (content.open(kContentKey, kAllViewsRead) && content.valueNames(valueNames)) {
        // Only the numbers whose value exists are read.
        std::set<int32_t> present;
        for (const std::string& value : valueNames) {
            if (value.size() != 9)
                continue;
            std::string prefix = value.substr(0, 5);
            std::transform(prefix.begin(), prefix.end(), prefix.begin(), lowerAscii);
            if (prefix == "z2lib"
                && std::all_of(value.begin() + 5, value.end(), [](char c) { return c >= '0' && c <= '9'; }))
                present.insert(std::stoi(value.substr(5)));
        }
        auto readNumbers = [&](int32_t from, int32_t to) {
            for (auto n = present.lower_bound(from); n != present.end() && *n <= to; ++n) {
                const int32_t id = binaryCodedLibraryId(*n);
                std::string name;
                if (map.count({id, 0}) == 0 && content.getString(valueNameOf("z2lib%04d", *n), name))
                    addTo(map, id, 0, name, false);
            }
        };
        readNumbers(10, 999);
        readNumbers(5001, 5049);
    }

    for (const LegacyRow& row : kLegacyLibraries) {
        if (map.count({kLegacyContentLibraryId, row.code}) != 0)
            continue;
        RegistryKey own;
        InstalledContentProduct product;
        if (own.open(keyOf(row.name), kLibraryUserRead) && service && service->installedProduct(row.product, product))
            addTo(map, kLegacyContentLibraryId, row.code, row.name, false);
    }

    for (auto& [key, library] : map) {
        library->refresh();
        // A reported product without a stored folder keeps the one the
        // product service gives.
        const auto reported = productFolders.find(key.first);
        if (library->contentFolder().isEmpty() && library->fromProductRegistry() && reported != productFolders.end())
            library->adoptFolder(reported->second);
    }
    content.close();

    BRWLock::ScopedLock hold(contentLibraryLock(), BRWLock::ScopedLock::kExclusive);
    gLibraries.swap(map);
    hold.release();
    map.clear(); // the records of an earlier scan, outside the lock
}

void releaseContentLibraries(int flag)
{
    LibraryMap map;
    {
        BRWLock::ScopedLock hold(contentLibraryLock(), BRWLock::ScopedLock::kExclusive);
        map.swap(gLibraries);
    }
    if (!map.empty() && map.begin()->first == LibraryKey{kFactoryContentLibraryId, 0})
        map.begin()->second->stepNewMark();
    for (auto& [key, library] : map) {
        if (flag)
            library->writeBack();
        library.reset();
    }
    map.clear();
    // The confirmation holds for one run of the program.
    gChangesConfirmed.store(false);
    if (flag)
        QV::GP::reopenRegistry(kFactoryLibraryName);
}

bool confirmPermanentChanges()
{
    if (gChangesConfirmed.load())
        return true;
    const int answer = BMessageBox().show(BString("Please confirm the following dialog to make changes permanent"),
                                          QV::GP::MessageBoxIcon::warning, QV::GP::MessageBoxButtons::okCancel,
                                          QV::GP::MessageBoxResult::noDefault);
    if (answer != QV::GP::MessageBoxResult::ok)
        return false;
    gChangesConfirmed.store(true);
    return true;
}

bool registerContentLibrary(int32_t id, const std::string& name, const BPath& folder, bool write)
{
    bool result = true;
    if (write) {
        if (!writeWithConfirmation(kContentKey, [&](RegistryKey& key) {
                return key.setString(valueNameOf("z2lib%04x", id), name);
            }))
            return false;
        const std::string version = readInfoContainerEntry(name, folder, "ContentVersion.txt");
        const bool written = writeWithConfirmation(keyOf(name), [&](RegistryKey& key) {
            if (!key.setString("ContentDir", libraryFolderText(folder)))
                return false;
            int32_t visibility = 0;
            if (key.getInt("Visibility", visibility)) {
                if (visibility != static_cast<int32_t>(ContentLibrary::kVisible)) {
                    result = false; // stored as not listed: nothing more is written
                    return true;
                }
            } else {
                const bool restricted = isRestrictedLibraryId(id);
                if (!key.setInt("Visibility", restricted ? ContentLibrary::kRestricted : ContentLibrary::kVisible))
                    return false;
                if (restricted)
                    result = false;
            }
            return version.empty() || key.setString("ContentVersion", version);
        });
        if (!written)
            return false;
    }

    ContentLibrary* existing = findContentLibrary(id, 0);
    if (!existing) {
        RegistryKey user;
        if (user.open(keyOf(name), kUserWrite))
            user.setInt("UserRemoved", 0);
        user.close();
        auto library = std::make_unique<ContentLibrary>(
            id, name, write ? ContentLibrary::kInfoFileDescriptor : ContentLibrary::kProductDescriptor, 0);
        reportChange(*library);
        library->refresh();
        // A library registered without registry writes has no stored
        // folder: it keeps the one it was registered with.
        if (library->contentFolder().isEmpty())
            library->adoptFolder(folder);
        publish(std::move(library));
    } else if (existing->fromProductRegistry() != !write) {
        existing->setFromProductRegistry(!write);
        BPath wanted(folder);
        wanted.markAsFolder();
        if (!(existing->contentFolder() == wanted))
            existing->changeFolder(wanted);
        reportChange(*existing);
        if (!existing->refreshed())
            existing->refresh();
        existing->clearRemoved();
    }
    return result;
}

bool addLegacyLibrary(uint32_t identifier, char firstLetter, const BPath& folder)
{
    const uint32_t code = identifier >> 16;
    const auto [first, last] = legacyRows(code);
    if (first == last)
        return false;
    const LegacyRow* row = first;
    if (code == kSharedLegacyCode) {
        if (lowerAscii(firstLetter) == 'h')
            return false;
        row = std::find_if(first, last, [](const LegacyRow& r) { return lowerAscii(r.name[0]) != 'h'; });
        if (row == last)
            return false;
    }
    RegistryKey key;
    if (key.open(keyOf(row->name), kUserWrite)) {
        key.setString("ContentDir", libraryFolderText(folder));
        key.setInt("UserRemoved", 0);
    }
    key.close();
    if (ContentLibrary* existing = findContentLibrary(kLegacyContentLibraryId, code)) {
        existing->refresh();
        return true;
    }
    auto library = std::make_unique<ContentLibrary>(kLegacyContentLibraryId, row->name, ContentLibrary::kInfoFileDescriptor,
                                                    code);
    library->refresh();
    publish(std::move(library));
    return true;
}

BPath demoContentFolder()
{
    static std::once_flag once;
    static BPath folder;
    std::call_once(once, [] {
        RegistryKey key;
        std::string text;
        if (key.open(keyOf("Zantrel 5 Demo Content"), kMachineRead) && key.getString("ContentDir", text))
            folder = libraryFolderFromText(text);
    });
    return folder;
}

BPath userContentFolder()
{
    static std::mutex mutex;
    static BPath kept;
    std::lock_guard lock(mutex);
    if (!kept.isEmpty())
        return kept;
    QV::GP::FileName documents;
    if (!QV::GP::getDocumentsFolder(documents, true, std::string()))
        return BPath();
    BPath folder = BPath::fromFileName(documents);
    BPath container;
    BPath inner;
    if (folder.splitContainerPath(container, inner))
        folder.setContainerPathKind9(container, inner);
    if (folder.isEmpty())
        return BPath();
    folder.markAsFolder();
    folder.addElement({"User Content", BPathElement::kFolder, 0});
    kept = folder;
    return kept;
}

// --- Adding libraries to the libraries tab ------------------------------------------

uint32_t libraryRefusalsShown()
{
    return refusalsShown;
}

bool addLibraryFromInfoFile(const BPath& folder, const BPath& infoFile, bool& recognised)
{
    const ListJoin join;
    const BPath leaf = infoFile.leaf();
    const std::string element = leaf.elementCount() > 0 ? leaf.element(leaf.elementCount() - 1) : std::string();
    static constexpr std::string_view kSuffix = "_info.zqx";
    std::string name = element;
    if (element.size() >= kSuffix.size()) {
        for (std::size_t at = element.size() - kSuffix.size() + 1; at-- > 0;) {
            if (element.compare(at, kSuffix.size(), kSuffix) == 0) {
                name = element.substr(0, at);
                break;
            }
        }
    }
    const std::string storedName = readInfoContainerEntry(name, folder, "LibName.txt");
    if (!storedName.empty() && storedName != name) {
        showRefusal(kReinstallLibraryMessage, storedName);
        return false;
    }
    recognised = true;

    int32_t id = 0;
    const std::string idText = readInfoContainerEntry(name, folder, "LibID.txt");
    if (!idText.empty()) {
        char* end = nullptr;
        const long number = std::strtol(idText.c_str(), &end, 10);
        id = end != idText.c_str() && number > 0 && number <= 9999 ? binaryCodedLibraryId(static_cast<int32_t>(number))
                                                                  : 0;
    }

    ContentLibrary* found = nullptr;
    if (id != 0) {
        found = findContentLibrary(id, 0);
    } else {
        for (ContentLibrary* library = nextContentLibrary(nullptr); library && !found;
             library = nextContentLibrary(library)) {
            if (namesEqualIgnoringCase(library->name(), name))
                found = library;
        }
    }
    if (found) {
        if (isRestrictedLibraryId(found->id())) {
            showRefusal(kCannotAddProductMessage, name);
            return false;
        }
        if (found->contentFolder().isEmpty() || found->isUserRemoved()
            || found->visibility() != ContentLibrary::kVisible) {
            found->setFolder(folder);
            return true;
        }
        showRefusal(kLibraryExistsMessage, name);
        return false;
    }
    if (id == 0) {
        uint32_t identifier = 0;
        char letter = 0;
        probeLibraryFolder(folder, id, identifier, letter);
    }
    if (id == 0)
        return false;
    if (registerContentLibrary(id, name, folder, true))
        return true;
    showRefusal(kCouldNotAddMessage, name);
    return false;
}

bool addLibraryFromProductInfo(const InstalledContentProduct& product, bool& recognised)
{
    const ListJoin join;
    const std::string name = product.name.value_or(std::string());
    const BPath folder = product.contentFolder ? libraryFolderFromText(*product.contentFolder) : BPath();
    if (isValidContentProduct(product) && product.libraryId && product.name && !folder.isEmpty()
        && folder.isFolderOnDisk()) {
        recognised = true;
        const int32_t id = *product.libraryId;
        ContentLibrary* found = findContentLibrary(id, 0);
        if (found && found->fromProductRegistry()) {
            if (isRestrictedLibraryId(id)) {
                showRefusal(kCannotAddProductMessage, name);
                return false;
            }
            // A product library that the tab does not list (its visibility
            // never written) is not "already there": it is listed now.
            if (!(found->contentFolder() == folder) || found->isUserRemoved()
                || found->visibility() != ContentLibrary::kVisible) {
                found->clearRemoved();
                found->setFolder(folder);
                return true;
            }
            showRefusal(kLibraryExistsMessage, name);
            return false;
        }
        BPath target(folder);
        BPath container;
        BPath inner;
        if (target.splitContainerPath(container, inner))
            target.setContainerPathKind9(container, inner);
        if (registerContentLibrary(id, name, target, false)) {
            // Registered without registry writes, the record has no
            // visibility of its own: the library the user added would get no
            // banner. Giving it its folder lists it and keeps that.
            ContentLibrary* added = findContentLibrary(id, 0);
            if (added && !isRestrictedLibraryId(id) && added->visibility() != ContentLibrary::kVisible)
                added->setFolder(target);
            return true;
        }
    }
    showRefusal(kCouldNotAddMessage, name);
    return false;
}

bool addLegacyLibraryFromFolder(const BPath& folder, bool& recognised)
{
    const ListJoin join;
    int32_t id = 0;
    uint32_t identifier = 0;
    char letter = 0;
    if (!probeLibraryFolder(folder, id, identifier, letter) || id != 0)
        return false;
    recognised = true;
    if (ContentLibrary* found = findContentLibrary(kLegacyContentLibraryId, identifier >> 16)) {
        if (found->contentFolder().isEmpty() || found->isUserRemoved()) {
            found->setFolder(folder);
            return true;
        }
        showRefusal(kLibraryExistsMessage, found->name());
        return false;
    }
    return addLegacyLibrary(identifier, letter, folder);
}

bool probeLibraryFolder(const BPath& folder, int32_t& libraryId, uint32_t& legacyIdentifier, char& firstLetter)
{
    return probe(folder, libraryId, legacyIdentifier, firstLetter, 0);
}
