/*
 * Decides what kind of source a request record names and returns the entries one level below it.
 * SubDirs tests the request in a fixed order: the Emax bank type, then drive and image paths, then
 * folders, then plain files by type code. Folders are scanned here; most other requests go through
 * a process-wide table of function pointers, one slot per route, which SetListing and
 * InstallListingIfEmpty fill beforehand. The order of the tests matters, because one request can
 * satisfy several of them.
 */
#include "sampleimport/support/source_listing.h"

#include "sampleimport/support/device_access.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/folder_scan.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <optional>
#include <vector>

namespace morvex {

namespace {

// Serves as the table size, so `count` has to stay the last enumerator and the routes must keep
// consecutive values from 0.
constexpr std::size_t kRouteCount = static_cast<std::size_t>(ListingRoute::count);

// Slots start out null, which means that no listing is installed for the route.
std::array<std::atomic<ListingFunction>, kRouteCount> listings {};

// The browser's top-level groups, which stand as whole paths and are
// listed as folders.
constexpr const char16_t* kGroupPaths[] = { u"Desktop", u"My Computer", u"SCSI-ATAPI Drives", u"Virtual Drives",
                                            u"SMDI Devices" };

SamplerObjectList listRoute(ListingRoute route, const ListingCall& call)
{
    // Loaded once, so the pointer tested is the one called even if the slot is changed in between.
    const ListingFunction listing = listings[static_cast<std::size_t>(route)].load();
    return listing ? listing(call) : SamplerObjectList {};
}

// Maps a device family to its route. Families 326 and 239 can be reached through image paths only,
// since a drive code holds just 6 bits of family (0 to 63).
std::optional<ListingRoute> deviceRoute(int32_t family)
{
    switch (family) {
    case 10: return ListingRoute::akai;
    case 11: return ListingRoute::emu;
    case 12: return ListingRoute::ensoniq;
    case 8:
    case 326:
    case 239: return ListingRoute::mpc;
    case 13: return ListingRoute::kurzweilDisk;
    case 14:
    case 26: return ListingRoute::roland;
    case 15: return ListingRoute::hfs;
    default: return std::nullopt;
    }
}

// Tells SubDirs what to do with a file: call the listing in the `route` output, return no entries,
// or return the single placeholder entry. `route` is set only in the first case.
enum class FileKind { route, empty, placeholder };

// The listing of a file-system request by its type code.
FileKind fileRoute(int32_t type, ListingRoute& route)
{
    // The ranges are tested ahead of the switch and do not overlap each other or its cases, so a
    // new code has to be checked against both places.
    if ((type >= 310 && type <= 317) || type == 279) {
        route = ListingRoute::motif;
        return FileKind::route;
    }
    if ((type >= 318 && type <= 325) || type == 305) {
        route = ListingRoute::fantom;
        return FileKind::route;
    }
    if ((type >= 327 && type <= 331) || type == 216 || type == 496) {
        route = ListingRoute::triton;
        return FileKind::route;
    }
    switch (type) {
    case 232: case 233: case 208: case 207: case 35: case 34: case 200: case 259: case 223: case 224:
        route = ListingRoute::akai;
        break;
    case 239: route = ListingRoute::mpc; break;
    case 209: case 276: case 277: route = ListingRoute::emuBank; break;
    case 211: case 237: case 264: route = ListingRoute::roland; break;
    case 192: case 193: case 80: route = ListingRoute::ensoniq; break;
    case 220: route = ListingRoute::souFile; break;
    case 212: case 213: case 214: case 241: case 245: route = ListingRoute::kurzweilFile; break;
    case 202: case 299: case 242: route = ListingRoute::giga; break;
    case 206: case 243: case 244: route = ListingRoute::soundFont; break;
    case 225: case 248: case 249: route = ListingRoute::exs; break;
    case 251: case 302: case 260: route = ListingRoute::halion; break;
    case 278: route = ListingRoute::nnxt; break;
    case 291: case 295: case 297: route = ListingRoute::plugData; break;
    case 210: case 222: route = ListingRoute::eosBank; break;
    case 292: route = ListingRoute::machFive; break;
    case 275: case 290: case 351: route = ListingRoute::unity; break;
    case 263: route = ListingRoute::zorazidKit; break;
    case 364: route = ListingRoute::zeroXSlices; break;
    case 281: route = ListingRoute::sampleList; break;
    case 221: route = ListingRoute::drovane; break;
    case 246:
    case 62: return FileKind::empty;
    case 271: case 272: case 333: case 334: case 301: return FileKind::placeholder;
    // Codes not named above, including ones added elsewhere later, end up with the import modules
    // rather than with an empty list.
    default: route = ListingRoute::importDriver; break;
    }
    return FileKind::route;
}

bool isFolderRequest(const CSamplerObject& request, const std::u16string& path, const std::u16string& name)
{
    if (request.typeCode == kImageFamilyGroupType || request.typeCode == kFolderType || name == u"Fantom Card")
        return true;
    // Compares the whole path, case included: "Desktop" matches, but a path below it does not and
    // has to qualify by its type code or name.
    return std::find(std::begin(kGroupPaths), std::end(kGroupPaths), path) != std::end(kGroupPaths);
}

// Every sub-folder and listed file of the folder; the stop byte is not
// consulted.
SamplerObjectList listFolder(const std::u16string& folder)
{
    std::vector<std::u16string> paths;
    ScanFolder(folder, {}, paths, kScanFirstOnly | kScanConvertibleOnly);
    SamplerObjectList list;
    list.reserve(paths.size());
    for (const std::u16string& path : paths) {
        SamplerObjectPtr entry = NewListingEntry(GetFileNamePart(path), path);
        entry->reference = DupWStr(folder);
        const bool isFolder = (GetFileAttr(path) & kAttributeFolder) != 0;
        const int32_t type = GetFileTypeCode(path);
        // The folder code is used only where the type lookup gives 0: a folder with a type code of
        // its own keeps it and is later routed by that code. A plain file of type 0 keeps 0, and
        // SubDirs gives an empty list for it.
        entry->typeCode = type == 0 && isFolder ? kFolderType : type;
        // A size of 2 GiB or more cannot be told in the record's 32 bits: it
        // shows as the largest it can hold rather than wrapping round.
        entry->size = isFolder ? 0 : static_cast<int32_t>(std::min<int64_t>(FileLen(path), INT32_MAX));
        list.push_back(std::move(entry));
    }
    return list;
}

// Record texts may be null, and constructing a std::u16string from a null pointer is undefined, so
// null becomes an empty text.
std::u16string textOf(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }

} // namespace

ListingFunction SetListing(ListingRoute route, ListingFunction listing) noexcept
{
    const auto index = static_cast<std::size_t>(route);
    // The conversion to an unsigned index turns a negative route into a huge number, so this one
    // comparison rejects values on both sides. Exchange installs and fetches the old listing in
    // one atomic step.
    return index < kRouteCount ? listings[index].exchange(listing) : nullptr;
}

void InstallListingIfEmpty(ListingRoute route, ListingFunction listing) noexcept
{
    const auto index = static_cast<std::size_t>(route);
    ListingFunction empty = nullptr;
    // The strong form does not fail spuriously, so an empty slot is sure to be filled. If two
    // installers race, the first one stays.
    if (index < kRouteCount)
        listings[index].compare_exchange_strong(empty, listing);
}

SamplerObjectList SubDirs(const CSamplerObject& request, const uint8_t* instrumentsOnly, const uint8_t* stopAfterFirst,
                          const CImportOptions*)
{
    const std::u16string path = textOf(request.path);
    const std::u16string name = textOf(request.name);
    // Holds a reference to the caller's request, so a listing must not keep the call after it
    // returns.
    ListingCall call { request, {}, 0, false, false };
    call.instrumentsOnly = instrumentsOnly && *instrumentsOnly != 0;
    call.stopAfterFirst = stopAfterFirst && *stopAfterFirst != 0;

    // Tested before the path, so a bank of this type goes to the E-mu route wherever it lies.
    // `device` stays empty, and the family is the type code 306 instead of a device family.
    if (request.typeCode == kEmaxBankFileType) {
        call.family = request.typeCode;
        return listRoute(ListingRoute::emu, call);
    }
    if (IsVirtualPath(path)) {
        if (path.front() == u'{') {
            call.device = ImagePath(path);
            call.family = ValInt(GetDeviceType(path));
        } else {
            // A path without a separator gives npos, and substr then takes the whole path as the
            // device code.
            const std::size_t separator = path.find(GetPathSeparator(path));
            call.device = path.substr(0, separator);
            // Bits 6 to 11 hold the family: 644 >> 6 is 10, the Akai route. The low bits, here 4,
            // are dropped from the family but remain in `device` for the listing.
            call.family = (ValInt(call.device) >> 6) & 63;
        }
        const std::optional<ListingRoute> route = deviceRoute(call.family);
        // An unknown family ends here with an empty list; a drive or image path does not fall
        // through to the folder and file tests.
        return route ? listRoute(*route, call) : SamplerObjectList {};
    }
    // Must precede the test for type 0 below, since a top-level group is recognised by its path
    // even if its record carries no type code.
    if (isFolderRequest(request, path, name))
        return listFolder(path);
    if (request.typeCode == 0 || request.typeCode == 339)
        return {};
    call.family = request.typeCode;
    ListingRoute route = ListingRoute::importDriver;
    switch (fileRoute(request.typeCode, route)) {
    case FileKind::empty: return {};
    case FileKind::placeholder: return SubDirs_Placeholder();
    case FileKind::route: break;
    }
    return listRoute(route, call);
}

SamplerObjectList SubDirs_Placeholder()
{
    SamplerObjectList list;
    list.push_back(NewSamplerObject());
    return list;
}

SamplerObjectPtr NewListingEntry(const std::u16string& name, const std::u16string& path)
{
    SamplerObjectPtr entry = NewSamplerObject();
    SetItemNameAndPath(*entry, name, path);
    return entry;
}

bool AppendListingEntry(SamplerObjectList& list, SamplerObjectPtr entry, bool stopAfterFirst)
{
    // The entry is added before the stop flag is reported, so a listing that stops at once still
    // returns this entry. Callers should return their list when the result is true.
    list.push_back(std::move(entry));
    return stopAfterFirst;
}

} // namespace morvex
