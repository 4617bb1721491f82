/*
 * Converts a whole sampler disk, or one folder or partition of it, by listing its levels with
 * SubDirs and passing convertible entries to the functions in Converters(). On the way down it
 * tracks a source path to read from and a pair of destination folders to write into. Kurzweil and
 * SampleCell share one recursive frame, Ensoniq recurses on its own, and Akai, Emu and MPC run
 * nested loops over an AkaiWalkFolders pair. Where a path is extended in place, the level must
 * come off again before the next sibling, or later entries land one folder too deep. The
 * converters' statuses decide whether a walk goes on.
 */
#include "sampleimport/session/disk_walkers.h"

#include "sampleimport/support/code_page.h"
#include "sampleimport/support/file_names.h"
#include "sampleimport/support/folder_scan.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/collection.h"
#include "sampleimport/support/settings_file.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/source_listing.h"
#include "sampleimport/support/text_edit.h"

#include <filesystem>
#include <functional>
#include <system_error>

namespace morvex {

namespace {

constexpr int32_t kWalkKurzweilCD = 13;
constexpr int32_t kWalkEnsoniqCD = 12;
// Kurzweil and SampleCell listings use the same folder code, which lets walkObjectFolders recurse
// for both. Ensoniq directories have a code of their own and are handled in EnsoniqReCur.
constexpr int32_t kWalkDiskFolder = 29;
constexpr int32_t kWalkEnsoniqDirectory = 31;
constexpr int32_t kWalkEnsoniqInstrument = 30;
constexpr int32_t kWalkSampleCellInstrument = 227;

// Gives the name as listed, not yet fit for a destination: walkLevel sanitizes it when it joins a
// destination folder, while source paths need the listed spelling to find the object again.
std::u16string walkName(const CSamplerObject& entry) { return WCharToStr(entry.name); }

// A destination level below `folder`: false (and logged) when the level
// exists as a symbolic link, which the walk must not follow.
bool walkLevel(const std::u16string& folder, const std::u16string& level, std::u16string& out)
{
    // `out` is filled before the check and keeps the rejected path on false, so a caller may use
    // it only after a true answer.
    out = AddPathSeparator(folder) + SanitizeFileName(level);
    // With an error_code argument is_symlink reports trouble instead of throwing. A level that
    // does not exist yet is not a link, so it passes here and the caller creates it afterwards.
    std::error_code error;
    if (std::filesystem::is_symlink(std::filesystem::path(WideToUtf8(out)), error)) {
        WriteLog(u"Not entering linked folder: " + out);
        return false;
    }
    return true;
}

// The destinations of a recursive walk on entry.
bool walkStart(const std::u16string& source, const CSamplerObject& request, const std::u16string& device,
    const CImportOptions* options, uint8_t started, std::u16string& instruments, std::u16string& samples)
{
    // The root counts with or without a trailing separator. In a recursive call the source has
    // moved on to a folder's path, so the device level is not added a second time.
    const std::u16string root = GetRootPart(source);
    const bool atRoot = source == root || source == AddPathSeparator(root);
    std::u16string level;
    // The two cases exclude each other: a request at the root gets the device name even when
    // folderPerInstrument is 1. A request for folder "Pianos" below the root, with that option and
    // `started` at 0, gets a "Pianos" level; with `started` at 1 it gets none.
    if (atRoot)
        level = device;
    else if (options != nullptr && options->folderPerInstrument == 1 && started == 0)
        level = walkName(request);
    // Both levels are built in temporaries and stored only when both pass, so a linked sample
    // folder cannot leave the instrument path one level deeper than its partner. An empty level
    // leaves both folders as they came.
    if (!level.empty()) {
        std::u16string i, s;
        if (!walkLevel(instruments, level, i) || !walkLevel(samples, level, s))
            return false;
        instruments = i;
        samples = s;
    }
    // Runs without an added level too, so the folders exist before a converter writes to them.
    CreateFolder(instruments, true);
    CreateFolder(samples, true);
    return true;
}

bool walkIsKurzweilObject(int32_t type)
{
    return type == 212 || type == 213 || type == 214 || type == 241 || type == 245;
}

// What a walker's conversion step answers for an entry it does not convert:
// the walk's status stays as it was.
constexpr int32_t kWalkPassedOver = -1;

// The frame the Kurzweil and SampleCell walkers share: the request's
// listing, the device level at the root, a destination level per folder
// (walked the same way) and `convert` for every other entry. Only status 3
// ends the walk; one object that fails does not.
int32_t walkObjectFolders(const std::u16string& device, std::u16string& source, CSamplerObject* request,
    const std::u16string& instrumentFolder, const std::u16string& sampleFolder, uint8_t& started,
    CImportOptions* options,
    const std::function<int32_t(CSamplerObject& entry, const std::u16string& instruments,
        const std::u16string& samples)>& convert)
{
    if (request == nullptr)
        return kStatusConverted;
    // SubDirs takes this flag by address, hence a named variable instead of a literal.
    const uint8_t everything = 1;
    const SamplerObjectList list = SubDirs(*request, &everything, nullptr, options);
    std::u16string instruments = instrumentFolder, samples = sampleFolder;
    const bool entered = walkStart(source, *request, device, options, started, instruments, samples);
    // Set after walkStart has read it and before any recursion. Set earlier, the request itself
    // would lose its name level; set later, nested folders would each gain a second level of the
    // same name.
    started = 1;
    if (!entered)
        return kStatusConverted;
    // Holds the answer of the latest entry that was converted or recursed into, not the worst one.
    // With answers 2, failed, 2 the walk returns 2; an empty folder returns kStatusConverted.
    int32_t status = kStatusConverted;
    for (const SamplerObjectPtr& entry : list) {
        if (entry->typeCode == kWalkDiskFolder) {
            std::u16string i, s;
            // Both destinations must be acceptable before either is created. A skipped folder
            // takes its whole subtree with it and leaves the status alone.
            if (!walkLevel(instruments, walkName(*entry), i) || !walkLevel(samples, walkName(*entry), s))
                continue;
            CreateFolder(i, true);
            CreateFolder(s, true);
            // The nested call gets a copy of the folder's own path, so the caller's `source` never
            // changes and nothing has to be undone afterwards.
            std::u16string folder = WCharToStr(entry->path);
            status = walkObjectFolders(device, folder, entry.get(), i, s, started, options, convert);
        } else if (const int32_t answer = convert(*entry, instruments, samples); answer != kWalkPassedOver) {
            status = answer;
        }
        // A nested walk returns kStatusNotHandled through the same variable, so one such answer
        // deep in the tree ends the loop on each level above it.
        if (status == kStatusNotHandled)
            break;
    }
    return status;
}

} // namespace

int32_t KurzweilReCur(void* owner, std::u16string& source, CSamplerObject* request,
    const std::u16string& instrumentFolder, const std::u16string& sampleFolder, int32_t& target, uint8_t& started,
    CImportOptions* options, void* spare, CProgressContext& context, CProgressInfo*& slots,
    SamplerObjectList& results, uint8_t& session)
{
    return walkObjectFolders(u"Kurzweil CD", source, request, instrumentFolder, sampleFolder, started, options,
        [&](CSamplerObject& entry, const std::u16string& instruments, const std::u16string& samples) {
            // A missing converter is treated like a foreign object: the entry is passed over,
            // while folders are still walked and created.
            if (!walkIsKurzweilObject(entry.typeCode) || Converters().kurzweilToEXS == nullptr)
                return kWalkPassedOver;
            // These locals are made anew for each entry, so a converter that changes its arguments
            // cannot carry the change into the next call.
            std::u16string path = WCharToStr(entry.path);
            int32_t type = entry.typeCode, zero = 0;
            uint8_t bulk = 1;
            return Converters().kurzweilToEXS(owner, path, type, entry.part, zero, instruments, samples, target,
                bulk, &entry, spare, context, slots, options, results, session);
        });
}

int32_t EnsoniqReCur(void* owner, std::u16string& source, CSamplerObject* request,
    const std::u16string& instrumentFolder, const std::u16string& sampleFolder, int32_t& target, uint8_t& started,
    CImportOptions* options, void* spare, CProgressContext& context, CProgressInfo*& slots,
    SamplerObjectList& results, uint8_t& session)
{
    if (request == nullptr)
        return kStatusConverted;
    const uint8_t everything = 1;
    const SamplerObjectList list = SubDirs(*request, &everything, nullptr, options);
    std::u16string instruments = instrumentFolder, samples = sampleFolder;
    const bool entered = walkStart(source, *request, u"Ensoniq CD", options, started, instruments, samples);
    // As in walkObjectFolders, this has to come between walkStart and the first recursive call.
    started = 1;
    if (!entered)
        return kStatusConverted;
    int32_t status = kStatusConverted;
    // Levels of the source are added and taken away again in place.
    const auto descend = [&](const std::u16string& name) { source = AddPathSeparator(source) + name; };
    // Cuts the last component and the separator before it, the exact reverse of one descend. The
    // two must stay paired, because `source` belongs to the caller and is shared by the whole
    // recursion.
    const auto ascend = [&]() { source = RemovePathSeparator(GetFolderPart(source)); };
    for (const SamplerObjectPtr& entry : list) {
        const std::u16string name = walkName(*entry);
        if (entry->typeCode == kWalkEnsoniqDirectory) {
            std::u16string i, s;
            // Checked before descend, so that `continue` leaves the source path untouched.
            if (!walkLevel(instruments, name, i) || !walkLevel(samples, name, s))
                continue;
            CreateFolder(i, true);
            CreateFolder(s, true);
            descend(name);
            status = EnsoniqReCur(owner, source, entry.get(), i, s, target, started, options, spare, context, slots,
                results, session);
            ascend();
        } else if (entry->typeCode == kWalkEnsoniqInstrument && Converters().ensoniqToEXS != nullptr) {
            descend(name);
            int32_t type = entry->typeCode;
            uint8_t bulk = 1;
            status = Converters().ensoniqToEXS(owner, source, type, entry->offset, instruments, samples, target,
                bulk, entry.get(), spare, context, slots, options, results, session);
            ascend();
        }
        // Tested after ascend, so the source is back at its own level even when the walk ends
        // here. Entries of other types leave the status at kStatusConverted and cannot stop the
        // loop.
        if (status != kStatusConverted)
            break;
    }
    return status;
}

int32_t SampleCellReCur(void* owner, std::u16string& source, CSamplerObject* request,
    const std::u16string& instrumentFolder, const std::u16string& sampleFolder, int32_t& target, uint8_t& started,
    CImportOptions* options, void* spare, CProgressContext& context, CProgressInfo*& slots,
    SamplerObjectList& results, uint8_t& /*session*/)
{
    return walkObjectFolders(u"Mac HFS CD", source, request, instrumentFolder, sampleFolder, started, options,
        [&](CSamplerObject& entry, const std::u16string& instruments, const std::u16string& samples) {
            // Sample files (198, 199, 218) come with their instruments.
            if (entry.typeCode != kWalkSampleCellInstrument || Converters().sampleCellToEXS == nullptr)
                return kWalkPassedOver;
            std::u16string path = WCharToStr(entry.path);
            int32_t type = entry.typeCode;
            return Converters().sampleCellToEXS(owner, path, type, entry.offset, instruments, samples, target,
                spare, context, slots, options, results);
        });
}

int32_t S550ReCur(void* owner, std::u16string& source, CSamplerObject* request,
    const std::u16string& instrumentFolder, const std::u16string& sampleFolder, int32_t& target,
    CImportOptions* options, void* spare, CProgressContext& context, CProgressInfo*& slots,
    SamplerObjectList& results, uint8_t& session)
{
    if (request == nullptr || Converters().rolandToEXS == nullptr)
        return kStatusConverted;
    const uint8_t everything = 1;
    const SamplerObjectList list = SubDirs(*request, &everything, nullptr, options);
    // These folders are the same for each entry. The entry's name joins the source path only and
    // never a destination, which is why it is not sanitized below.
    const std::u16string instruments = AddPathSeparator(instrumentFolder) + u"Roland CD";
    const std::u16string samples = AddPathSeparator(sampleFolder) + u"Roland CD";
    for (const SamplerObjectPtr& entry : list) {
        std::u16string path = AddPathSeparator(AddPathSeparator(source) + u"Patches") + walkName(*entry);
        WriteLog(u"Reading Roland S-550 Area " + path);
        int32_t type = entry->typeCode;
        uint8_t bulk = 1;
        // A failed entry does not stop the others, and its status is not kept: the function
        // answers kStatusConverted even when no entry could be converted.
        if (Converters().rolandToEXS(owner, path, type, entry->offset, instruments, samples, target, bulk,
                entry.get(), spare, context, slots, options, results, session)
            == kStatusNotHandled)
            break;
    }
    return kStatusConverted;
}

namespace {

constexpr int32_t kWalkAkaiCD = 10;
constexpr int32_t kWalkAkaiPartition = 32;

// The levels "WriteFlat" drops from the destinations.
int32_t walkFlatMask()
{
    const std::u16string value = ReadIniValue(u"WriteFlat");
    // The words are matched exactly, so "Yes" is not taken for "yes" but goes on to the numeric
    // test below.
    if (value == kNotThere || value == u"no")
        return 0;
    if (value == u"yes") {
        WriteLog(u"Writing Akai flat");
        // Sets the bits 1, 2 and 4 that AkaiReCur tests, so output lands directly in the two
        // destination folders.
        return 15;
    }
    // A number is used as a bit mask: "5" is 1 + 4, which drops the CD and volume levels and
    // leaves only the partition level.
    return ValDouble(value) != 0 ? ValInt(value) : 0;
}

// Destination levels of one Akai walk: both folders descend together
// unless the mask drops the level; names pass SanitizeFileName.
struct AkaiWalkFolders {
    std::u16string instruments, samples;
    bool descend(const std::u16string& name, bool dropped)
    {
        // A dropped level counts as entered. The caller must pass the same flag to ascend, or the
        // pair would lose a folder it never gained. After a false answer nothing was entered, and
        // ascend must not be called.
        if (dropped)
            return true;
        std::u16string i, s;
        if (!walkLevel(instruments, name, i) || !walkLevel(samples, name, s))
            return false;
        instruments = i;
        samples = s;
        CreateFolder(instruments, true);
        CreateFolder(samples, true);
        return true;
    }
    void ascend(bool dropped)
    {
        if (dropped)
            return;
        // Works by cutting text, with no stack of earlier folders, so each level added by descend
        // has to be a single path component.
        instruments = RemovePathSeparator(GetFolderPart(instruments));
        samples = RemovePathSeparator(GetFolderPart(samples));
    }
};

} // namespace

int32_t AkaiReCur(void* owner, std::u16string& source, CSamplerObject* request,
    const std::u16string& instrumentFolder, const std::u16string& sampleFolder, int32_t& target,
    CImportOptions* options, void* spare, CProgressContext& context, CProgressInfo*& slots,
    SamplerObjectList& results, uint8_t&)
{
    if (request == nullptr || Converters().akaiToEXS == nullptr)
        return kStatusConverted;
    const int32_t mask = walkFlatMask();
    const uint8_t everything = 1;
    AkaiWalkFolders folders { instrumentFolder, sampleFolder };
    // The walk extends this copy; the caller's `source` stays as it was. That is why the early
    // returns below need not climb back up.
    std::u16string path = source;
    const auto descend = [&](const std::u16string& name) { path = AddPathSeparator(path) + name; };
    const auto ascend = [&]() { path = RemovePathSeparator(GetFolderPart(path)); };
    // The volumes of one partition; false when a converter ended the walk.
    const auto volumes = [&](const SamplerObjectList& list, bool logged) {
        for (const SamplerObjectPtr& volume : list) {
            descend(walkName(*volume));
            // The source path went down first, so a refused destination has to take it up again
            // before the next volume. The source level is entered whatever the mask says; only
            // destinations are flattened.
            if (!folders.descend(walkName(*volume), (mask & 4) != 0)) {
                ascend();
                continue;
            }
            if (logged)
                WriteLog(u"Converting Akai Volume: " + path);
            int32_t type = volume->typeCode;
            const int32_t status = Converters().akaiToEXS(owner, path, type, volume->volume, folders.instruments,
                folders.samples, target, spare, context, slots, options, results);
            if (status != kStatusConverted)
                return false;
            ascend();
            folders.ascend((mask & 4) != 0);
        }
        return true;
    };
    if (request->typeCode == kWalkAkaiCD) {
        const SamplerObjectList partitions = SubDirs(*request, &everything, nullptr, options);
        WriteLog(u"Converting Akai CD");
        // An empty CD is answered before descend, so it leaves no "Akai CD" folder behind.
        if (partitions.empty() || !folders.descend(u"Akai CD", (mask & 1) != 0))
            return kStatusConverted;
        for (std::size_t j = 0; j < partitions.size(); ++j) {
            const SamplerObjectList list = SubDirs(*partitions[j], &everything, nullptr, options);
            if (list.empty())
                continue;
            // The level is named after the partition's place, whatever its own name.
            const std::u16string level = u"Partition " + std::u16string(1, char16_t(u'A' + j % 26));
            // The letter comes from the index in the full listing, with empty partitions counted:
            // if the first is empty, the second is still "Partition B". The source path gets this
            // level too, even when the mask drops it from the destinations.
            descend(level);
            if (!folders.descend(level, (mask & 2) != 0)) {
                ascend();
                continue;
            }
            WriteLog(u"Converting Akai Partition: " + path);
            if (!volumes(list, true))
                return kStatusConverted;
            ascend();
            folders.ascend((mask & 2) != 0);
        }
    } else if (request->typeCode == kWalkAkaiPartition) {
        const SamplerObjectList list = SubDirs(*request, &everything, nullptr, options);
        // The converter's verdict is ignored here because this is the last step and the function
        // answers kStatusConverted either way.
        if (!list.empty() && folders.descend(walkName(*request), (mask & 2) != 0))
            volumes(list, false);
    }
    return kStatusConverted;
}

int32_t EmuReCur(void* owner, std::u16string& source, CSamplerObject* request,
    const std::u16string& instrumentFolder, const std::u16string& sampleFolder, int32_t& target,
    CImportOptions* options, void* spare, CProgressContext& context, CProgressInfo*& slots,
    SamplerObjectList& results, uint8_t& session)
{
    constexpr int32_t kEmuCD = 11, kEmuFolder = 43, kEmuE3Bank = 40, kEmuEOSBank = 44;
    if (request == nullptr)
        return kStatusConverted;
    const uint8_t everything = 1;
    AkaiWalkFolders folders { instrumentFolder, sampleFolder };
    std::u16string path = source;
    const auto descend = [&](const std::u16string& name) { path = AddPathSeparator(path) + name; };
    const auto ascend = [&]() { path = RemovePathSeparator(GetFolderPart(path)); };
    // One bank, with or without a level of its own; false ends the walk.
    const auto bank = [&](const SamplerObjectPtr& entry, bool level, uint8_t flag) {
        const int32_t kind = entry->typeCode;
        // The bank's type selects the converter. Any other type, or a converter missing from the
        // table, gives null, and that entry is skipped while the walk continues.
        const DiskObjectConverter2 converter = kind == kEmuE3Bank ? Converters().esiToEXS
            : kind == kEmuEOSBank                                 ? Converters().eosToEXS
                                                                  : nullptr;
        if (converter == nullptr)
            return true;
        const std::u16string name = SanitizeFileName(walkName(*entry));
        if (level) {
            // The destination is tried before the source path is extended, so a refusal needs no
            // undoing. It costs this bank only, since true lets the walk go on.
            if (!folders.descend(name, false))
                return true;
            descend(name);
        }
        int32_t type = kind;
        uint8_t bulk = flag;
        const int32_t status = converter(owner, path, type, entry->offset, entry->part, folders.instruments,
            folders.samples, target, bulk, entry.get(), spare, context, slots, options, results, session);
        if (level) {
            ascend();
            folders.ascend(false);
        }
        return status == kStatusConverted;
    };
    // The banks of a folder; false ends the walk.
    const auto folder = [&](const CSamplerObject& entry, bool bankLevels) {
        // Listing comes first so that a folder without banks creates no empty destination level.
        const SamplerObjectList banks = SubDirs(entry, &everything, nullptr, options);
        if (banks.empty())
            return true;
        if (!folders.descend(walkName(entry), false))
            return true;
        descend(walkName(entry));
        bool going = true;
        for (const SamplerObjectPtr& b : banks)
            if (going)
                going = bank(b, bankLevels, 0);
        ascend();
        folders.ascend(false);
        return going;
    };
    if (request->typeCode == kEmuCD) {
        const SamplerObjectList list = SubDirs(*request, &everything, nullptr, options);
        if (list.empty() || !folders.descend(u"Emu CD", false))
            return kStatusConverted;
        // The first entry decides how the entire list is read; the emptiness test above makes
        // front() valid.
        const bool folderCD = list.front()->typeCode == kEmuFolder;
        // For a CD of three banks each gets its own level below "Emu CD"; a single bank is written
        // into "Emu CD" itself.
        for (const SamplerObjectPtr& entry : list)
            if (!(folderCD ? folder(*entry, true) : bank(entry, list.size() > 1, 1)))
                break;
    } else if (request->typeCode == kEmuFolder) {
        folder(*request, false);
    }
    return kStatusConverted;
}

int32_t MPCReCur(void* owner, std::u16string& source, CSamplerObject* request,
    const std::u16string& instrumentFolder, const std::u16string& sampleFolder, int32_t& target,
    CImportOptions* options, void* spare, CProgressContext& context, CProgressInfo*& slots,
    SamplerObjectList& results, uint8_t& session)
{
    constexpr int32_t kMpcCD = 8, kMpcPartition = 326, kMpcProgram = 239;
    if (request == nullptr || Converters().mpcToEXS == nullptr)
        return kStatusConverted;
    const uint8_t everything = 1;
    AkaiWalkFolders folders { instrumentFolder, sampleFolder };
    std::u16string path = source;
    ScratchList scratch; // one list for the whole walk
    // The programs of one partition; false ends the walk.
    const auto programs = [&](const SamplerObjectList& list) {
        for (const SamplerObjectPtr& entry : list) {
            if (entry->typeCode != kMpcProgram)
                continue;
            // Saved whole and put back, so the restore does not depend on what characters the
            // program's name contains.
            const std::u16string back = path;
            path = AddPathSeparator(path) + walkName(*entry);
            const int32_t status = Converters().mpcToEXS(owner, path, entry->part, entry->volume, entry->offset,
                folders.instruments, folders.samples, target, scratch, spare, context, slots, options, results,
                session);
            path = back;
            if (status != kStatusConverted)
                return false;
        }
        return true;
    };
    if (request->typeCode == kMpcCD) {
        const SamplerObjectList partitions = SubDirs(*request, &everything, nullptr, options);
        if (partitions.empty() || !folders.descend(u"Akai MPC CD", false))
            return kStatusConverted;
        for (std::size_t j = 0; j < partitions.size(); ++j) {
            const SamplerObjectList list = SubDirs(*partitions[j], &everything, nullptr, options);
            if (list.empty())
                continue;
            const std::u16string level = u"Partition " + std::u16string(1, char16_t(u'A' + j % 26));
            if (!folders.descend(level, false))
                continue;
            const std::u16string back = path;
            path = AddPathSeparator(path) + level;
            const bool going = programs(list);
            // The path and the folders are restored before `going` is looked at, which keeps them
            // paired on both outcomes.
            path = back;
            folders.ascend(false);
            if (!going)
                break;
        }
    } else if (request->typeCode == kMpcPartition) {
        const SamplerObjectList list = SubDirs(*request, &everything, nullptr, options);
        if (!list.empty() && folders.descend(u"Partition A", false))
            programs(list);
    }
    return kStatusConverted;
}

} // namespace morvex
