#include "sampleimport/samples/sample_locator.h"

#include "sampleimport/samples/sample_reader.h"
#include "sampleimport/samples/sample_transforms.h"
#include "sampleimport/samples/sample_writer.h"
#include "sampleimport/samples/search_list.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/device_access.h"
#include "sampleimport/support/file_names.h"
#include "sampleimport/support/file_system.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/host_callbacks.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace morvex {

namespace {

constexpr int32_t kOwnInstrument = 271;
// Results.
constexpr int32_t kLocated = 2;
constexpr int32_t kLocateFailed = 1;
constexpr int32_t kLocateCancelled = 3;
constexpr int32_t kSplitSampleType = 303; // ".ebl": bare data, stereo as a left then a right block

// Sources whose references are taken in place when they exist.
constexpr int32_t kAcceptAsGiven[] = { 221, 225, 251, 263, 267, 271, 278, 281, 285, 292, 345, 382, 467, 468 };
// Sources whose samples are sought in the search folders too.
constexpr int32_t kSearchFolderSources[] = { 196, 232, 239, 345, 467, 468 };
// Sources that stop quietly after the folder searches, found or not.
constexpr int32_t kKeepQuietly[] = { 221, 225, 239, 251, 263, 267, 278, 281, 285, 292, 345, 382, 467, 468 };

// The dialog's text buffers, terminator included.
constexpr std::size_t kDialogBuffer = 260;
constexpr int32_t kCancelPauseMs = 1000;

template <std::size_t N>
bool inLocatorSet(int32_t code, const int32_t (&codes)[N])
{
    return std::find(std::begin(codes), std::end(codes), code) != std::end(codes);
}

void systemSleep(int32_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

SampleLocator installedLocator = nullptr;
LocatorSleep installedSleep = &systemSleep;

std::u16string& mountTablePath()
{
    static std::u16string path;
    return path;
}

// A sample is a regular file: a folder of the sample's name goes on the
// search.
bool isSampleFile(const std::u16string& path)
{
    return FileExists(path) && !IsFolder(path);
}

// The first regular file named exactly `name` below `folder`, depth-first
// in listing order; links are never entered.
std::u16string findSampleInTree(const std::u16string& folder, const std::u16string& name)
{
    const std::u16string base = AddPathSeparator(folder);
    for (const FolderEntry& entry : ListFolder(folder)) {
        const std::u16string path = base + entry.name;
        if (!entry.isFolder && entry.name == name)
            return path;
        if (entry.isFolder && !entry.isLink) {
            std::u16string found = findSampleInTree(path, name);
            if (!found.empty())
                return found;
        }
    }
    return {};
}

// A mount-table field with its octal escapes ("\040" a space) undone.
std::string unescapeMountField(const std::string& field)
{
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string octal = field.substr(i + 1, 3);
            if (octal.size() == 3 &&
                std::all_of(octal.begin(), octal.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                out += static_cast<char>(std::stoi(octal, nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

// True when `point` is `path` or one of its folders.
bool liesUnder(const std::string& path, const std::string& point)
{
    if (!path.starts_with(point))
        return false;
    return path.size() == point.size() || point.ends_with('/') || path[point.size()] == '/';
}

// The extension-less reference passes as a sample only when it is a WAV or
// AIFF image.
bool hasSampleHead(const std::u16string& path)
{
    ByteArray head;
    if (!LoadFile(path, head, 0, 4))
        return false;
    const std::u16string tag = GetStringFromByteArray(head, 0, 4);
    return tag == u"RIFF" || tag == u"FORM";
}

// The form head of a WAV ("RIFF" ... "WAVE") or an AIFF ("FORM" ... "AIFF"
// or "AIFC") image.
bool hasWavOrAiffHead(const ByteArray& bytes, int32_t type)
{
    const std::u16string form = GetStringFromByteArray(bytes, 0, 4);
    const std::u16string kind = GetStringFromByteArray(bytes, 8, 4);
    if (type == kTypeWav)
        return form == u"RIFF" && kind == u"WAVE";
    return form == u"FORM" && (kind == u"AIFF" || kind == u"AIFC");
}

// "This Sample|<name>|<EXT> Files|*<ext>|All Files (*.*)|*.*|", cut to the
// dialog's buffer.
std::u16string dialogFilter(const std::u16string& name, const std::u16string& extension)
{
    std::u16string filter = u"This Sample|" + name + u"|" + UCaseStr(extension) + u" Files|*" + extension +
                            u"|All Files (*.*)|*.*|";
    if (filter.size() > kDialogBuffer - 1)
        filter.resize(kDialogBuffer - 1);
    return filter;
}

std::u16string dialogText(const std::u16string& text)
{
    return text.size() > kDialogBuffer - 1 ? text.substr(0, kDialogBuffer - 1) : text;
}

// Byte order of sample data: 0 little-endian, 1 big-endian.
int32_t targetByteOrder(int32_t sampleType, int32_t sourceOrder)
{
    if (sampleType == kSampleTypeAiff)
        return 1;
    if (sampleType == kSampleTypeWav || sampleType == kSplitSampleType)
        return 0;
    return sourceOrder;
}

// The found file's type as the reader takes it: a WAV or AIFF whose loop
// chunk refined its type is still read as a WAV or AIFF.
int32_t readerType(int32_t type)
{
    if (type == kTypeAcidWav)
        return kTypeWav;
    if (type == kTypeAppleLoop)
        return kTypeAiff;
    return type;
}

// Converts the sample file at `found` into `target` of `sampleType`. 1 when
// the file cannot be read as a sample or the new file cannot be written.
int32_t convertSample(const std::u16string& found, const std::u16string& target, int32_t sampleType)
{
    ByteArray loaded;
    if (!LoadFile(found, loaded))
        return kNotWritten;
    int32_t type = readerType(GetFileTypeCode(found));
    const bool wavOrAiff = type == kTypeWav || type == kTypeAiff;
    CWAVFileInfo info;
    // A file the reader cannot take, or a WAV or AIFF without its head or
    // its data chunk, would come back as the reader's placeholder, and its
    // bytes would be written out as sound.
    bool readable = wavOrAiff ? hasWavOrAiffHead(loaded, type) : IsSampleFileType(type);
    if (readable) {
        int32_t position = 0;
        GetWAVInfo(u"", loaded, info, type, position);
        readable = !wavOrAiff || info.dataChunkPosition > 0;
    }
    if (!readable) {
        WriteLog(found + u" is not a sample file that can be converted!");
        return kNotWritten;
    }
    info.name = GetFileNamePart(StripExtension(found));

    // The data range as the file states it, cut to the bytes loaded and to
    // whole samples.
    const int64_t size = static_cast<int64_t>(loaded.size());
    const int64_t offset = std::clamp<int64_t>(info.dataOffset, 0, size);
    int64_t count = std::clamp<int64_t>(info.dataBytes, 0, size - offset);
    const int32_t bits = info.bitsPerSample;
    const int64_t width = std::max(1, bits / 8);
    count -= count % width;
    ByteArray data;
    data.Allocate(static_cast<uint64_t>(count));
    data.CopyMem(0, loaded, static_cast<uint64_t>(offset), static_cast<uint64_t>(count));
    loaded = ByteArray();

    const int32_t sourceOrder = info.spare2 == 2 ? 1 : 0;
    const int32_t order = targetByteOrder(sampleType, sourceOrder);
    const bool orderChange = sourceOrder != order;
    if (bits == 24) {
        Convert24To32(data, sourceOrder, order);
        info.bitsPerSample = 32;
    } else if (bits == 16 && orderChange) {
        SwapArray16(data);
    } else if (bits == 32 && orderChange) {
        SwapArray(data, 32);
    } else if (bits == 8 && wavOrAiff && (sampleType == kSampleTypeWav || sampleType == kSampleTypeAiff) &&
               (type == kTypeWav) != (sampleType == kSampleTypeWav)) {
        // WAV keeps 8-bit samples unsigned, AIFF signed.
        for (uint64_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<unsigned char>(data[i] ^ 0x80);
    }
    info.dataBytes = static_cast<int32_t>(std::min<uint64_t>(data.size(), INT32_MAX));
    info.spare2 = order == 1 ? 2 : 1;

    if (sampleType == kSplitSampleType && info.channels == 2)
        SplitStereoInPlace(data, info.bitsPerSample, 0);
    ByteArray header;
    ByteArray trailer;
    WriteSampleHeader(header, trailer, 2, info, sampleType, 0);
    return WriteSampleFile(target, header, data, trailer, sampleType);
}

// The path of the converted sample.
std::u16string convertedPath(const std::u16string& sampleFolder, const std::u16string& targetName, int32_t number,
                             int32_t sampleType)
{
    const std::u16string base = AddPathSeparator(sampleFolder) + SanitizeFileName(targetName);
    if (sampleType == kSplitSampleType)
        return base + u"SL" + RightStr(u"000" + IntToStr(number), 3) + u".ebl";
    return base + GetExtensionForType(sampleType);
}

// The search itself.
int32_t searchAndConvert(void* owner, std::u16string& reference, std::u16string& result, const std::u16string& targetName,
               int32_t number, const std::u16string& sampleFolder, const std::u16string& sourceFolder,
               const std::u16string& sourcePath, int32_t sourceType, int32_t targetType, const CImportOptions* options,
               StringVector& searchFolders, int32_t sampleType)
{
    const bool own = targetType == kOwnInstrument;
    const std::u16string name = GetFileNamePart(reference);
    const std::u16string sourceBase = AddPathSeparator(sourceFolder);

    // As given; beside the source.
    std::u16string candidate = reference;
    bool found = isSampleFile(reference);
    bool siblingTried = false;
    if (found && own && inLocatorSet(sourceType, kAcceptAsGiven)) {
        if (!GetExtension(reference, true).empty() || hasSampleHead(reference)) {
            result = NameOnDisk(reference);
            return kLocated;
        }
        found = false;
        siblingTried = true; // an unusable reference is not looked for beside the source
    }
    if (!found && !siblingTried) {
        candidate = sourceBase + name;
        found = isSampleFile(candidate);
    }

    // The search folders.
    if (!found && own && inLocatorSet(sourceType, kSearchFolderSources)) {
        if (searchFolders.empty())
            CheckSearchDB(options, GetFolderPart(sourceFolder), searchFolders);
        for (const std::u16string& folder : searchFolders) {
            const std::u16string inFolder = AddPathSeparator(folder) + name;
            if (isSampleFile(inFolder)) {
                candidate = inFolder;
                found = true;
                break;
            }
        }
    }

    // The source's medium: the whole disc, or "Samples" beside the source.
    if (!found) {
        std::u16string mountPoint;
        if (GetDriveKind(sourceFolder, mountPoint) == DriveKind::optical) {
            const std::u16string onDisc = findSampleInTree(mountPoint, name);
            if (!onDisc.empty()) {
                candidate = onDisc;
                found = true;
            }
        } else {
            candidate = AddPathSeparator(sourceBase + u"Samples") + name;
            found = isSampleFile(candidate);
        }
    }

    // Folders named after the instrument.
    const std::u16string instrument = GetFileNamePart(StripExtension(sourcePath));
    if (!found) {
        candidate = AddPathSeparator(sourceBase + instrument) + name;
        found = isSampleFile(candidate);
    }
    if (!found) {
        candidate = AddPathSeparator(sourceBase + instrument + u" Samples") + name;
        found = isSampleFile(candidate);
    }

    if (own && inLocatorSet(sourceType, kKeepQuietly)) {
        result = found ? NameOnDisk(candidate) : reference;
        FindOrAddString(searchFolders, GetFolderPart(result));
        return kLocated;
    }

    // The same path on another drive letter.
    for (int32_t letter = AscLow7(u"C"); !found && letter <= AscLow7(u"Z"); ++letter) {
        if (reference.empty())
            break;
        const std::u16string onDrive = ChrStr(letter) + RightStr(reference, StrLen(reference) - 1);
        std::u16string mountPoint;
        if (GetDriveKind(onDrive, mountPoint) != DriveKind::unknown && isSampleFile(onDrive)) {
            candidate = onDrive;
            found = true;
        }
    }

    if (!found) {
        const std::u16string extension = GetExtension(reference, true);
        SessionBeep(MessageIcon::warning);
        const std::u16string chosen = ChooseSessionFile(owner, dialogText(u"Locate " + name),
                                                        dialogFilter(name, extension), dialogText(name));
        if (chosen.empty()) {
            installedSleep(kCancelPauseMs);
            WriteLog(reference + u" not found!");
            return kLocateCancelled;
        }
        candidate = chosen;
    }

    // The lookups find a name written in other case (a library made on
    // another machine); the instrument written refers to the file as it is.
    candidate = NameOnDisk(candidate);
    WriteLog(reference + u" found in " + candidate);
    reference = candidate;
    FindOrAddString(searchFolders, GetFolderPart(candidate));

    if (GetFileTypeCode(candidate) == sampleType) {
        result = candidate;
        return kLocated;
    }
    const std::u16string target = convertedPath(sampleFolder, targetName, number, sampleType);
    if (convertSample(candidate, target, sampleType) != kWritten)
        return kLocateFailed;
    result = target;
    return kLocated;
}

} // namespace

SampleLocator SetSampleLocator(SampleLocator locator)
{
    const SampleLocator previous = installedLocator;
    installedLocator = locator;
    return previous;
}

LocatorSleep SetLocatorSleep(LocatorSleep sleep)
{
    const LocatorSleep previous = installedSleep;
    installedSleep = sleep != nullptr ? sleep : &systemSleep;
    return previous;
}

void SetMountTableForTests(const std::u16string& path)
{
    mountTablePath() = path;
}

DriveKind GetDriveKind(const std::u16string& path, std::u16string& mountPoint)
{
    mountPoint.clear();
    std::string native;
    if (!ResolveForReading(path, native) || !native.starts_with('/'))
        return DriveKind::unknown;
    // The folder as written and with its links resolved: either may be the
    // form the mount table uses.
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(native, error);
    const std::string resolved = error ? native : canonical.string();

    std::string table = "/proc/mounts";
    if (!mountTablePath().empty() && !ToNativePath(mountTablePath(), table))
        return DriveKind::fixed;
    std::ifstream mounts(table);
    std::string line;
    std::string bestPoint;
    std::string bestDevice;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string device;
        std::string point;
        if (!(fields >> device >> point))
            continue;
        point = unescapeMountField(point);
        if ((liesUnder(native, point) || liesUnder(resolved, point)) && point.size() >= bestPoint.size()) {
            bestPoint = point;
            bestDevice = unescapeMountField(device);
        }
    }
    if (bestPoint.empty())
        return DriveKind::fixed;
    const std::u16string deviceName = GetFileNamePart(FromNativePath(bestDevice));
    const std::vector<int32_t> drives = CdDriveNumbers();
    const bool optical = std::any_of(drives.begin(), drives.end(), [&](int32_t drive) {
        return deviceName == u"sr" + IntToStr(drive);
    });
    if (!optical)
        return DriveKind::fixed;
    mountPoint = FromNativePath(bestPoint);
    return DriveKind::optical;
}

int32_t LocateAndConvertSample(void* owner, std::u16string& reference, std::u16string& result,
    const std::u16string& targetName, int32_t number, const std::u16string& sampleFolder,
    const std::u16string& sourceFolder, const std::u16string& sourcePath, int32_t sourceType,
    int32_t targetType, const CImportOptions* options, StringVector& searchFolders, int32_t sampleType)
{
    if (installedLocator != nullptr)
        return installedLocator(owner, reference, result, targetName, number, sampleFolder, sourceFolder,
            sourcePath, sourceType, targetType, options, searchFolders, sampleType);
    return searchAndConvert(owner, reference, result, targetName, number, sampleFolder, sourceFolder, sourcePath, sourceType,
                  targetType, options, searchFolders, sampleType);
}

} // namespace morvex
