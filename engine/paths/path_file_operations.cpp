#include "engine/paths/path_file_operations.h"

#include "engine/files/file.h"
#include "engine/files/file_time.h"
#include "engine/files/folder_scanner.h"
#include "engine/import/foreign_path.h"
#include "engine/paths/program_folders.h"

#include "varave/gp/file_info.h"
#include "varave/gp/file_name.h"
#include "varave/gp/file_storage.h"
#include "varave/gp/file_system.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace {

std::atomic<MonolithItemExistsHook> gMonolithItemExists{nullptr};
std::atomic<EngineFileCopyHook> gCopyFile{nullptr};
std::atomic<NewTempFolderHook> gNewTempFolder{newTempFolderPath};
std::atomic<PreloadListWalker> gPreloadWalker{nullptr};
std::atomic<DirectoryCacheQuery> gDirectoryCached{nullptr};

// uniqueFileName gives up after this many taken names.
constexpr int kMaxUniqueCandidates = 10000;

// The disk text of an ordinary path, its last element taken as a file so that
// the text carries no trailing separator (a bare root stays the root).
bool diskTextOf(const BPath& path, std::string& text)
{
    if (path.kind() != BPath::kOrdinary)
        return false;
    BPath copy = path;
    if (!copy.elements().empty() && copy.elements().back().kind == BPathElement::kFolder)
        copy.markAsFile();
    return QV::GP::diskPathOf(copy.toFileName(), text);
}

uint64_t fileTimeOfStatx(const struct statx_timestamp& time)
{
    return fileTimeFromPosix(time.tv_sec, time.tv_nsec);
}

// The three file times of a file or folder (creation falls back to the last
// write where the file system keeps no birth time).
bool fileTimes(const BPath& path, std::array<uint64_t, 3>& times)
{
    std::string text;
    if (!diskTextOf(path, text))
        return false;
    struct statx info {};
    if (::statx(AT_FDCWD, text.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &info) != 0)
        return false;
    const bool born = (info.stx_mask & STATX_BTIME) != 0;
    times[0] = fileTimeOfStatx(born ? info.stx_btime : info.stx_mtime);
    times[1] = fileTimeOfStatx(info.stx_atime);
    times[2] = fileTimeOfStatx(info.stx_mtime);
    return true;
}

struct PathPair {
    BPath path;
    uint32_t first;
    uint32_t second;
};

std::mutex gPairsLock;
std::vector<PathPair>& pathPairs()
{
    static std::vector<PathPair> pairs;
    return pairs;
}

// Cuts a "-[n]" numbering suffix off a name; the name stays when the marks
// are not all there.
std::string withoutNumbering(const std::string& name)
{
    const std::size_t close = name.rfind(']');
    if (close == std::string::npos || close == 0)
        return name;
    const std::size_t digit = name.find_last_of("0123456789", close - 1);
    if (digit == std::string::npos || digit == 0)
        return name;
    const std::size_t open = name.rfind('[', digit - 1);
    if (open == std::string::npos || open == 0)
        return name;
    const std::size_t dash = name.rfind('-', open - 1);
    if (dash == std::string::npos)
        return name;
    return name.substr(0, dash);
}

bool isFileEntry(const BPath& entry)
{
    if (entry.hasImplementation())
        return !entry.implementation()->isFolder();
    return !entry.elements().empty() && entry.elements().back().kind == BPathElement::kFile;
}

bool isAscii(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Letters of other case compare alike. Plain ASCII names compare byte by
// byte; others need the full comparison.
bool namesMatchIgnoringCase(const std::string& a, const std::string& b)
{
    if (!isAscii(a) || !isAscii(b))
        return textEqualsIgnoreCase(a.c_str(), b.c_str());
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The names of the folders looked into last, so that the samples of one
// library folder are not listed once each. A listing is used again only
// while the folder's change time is the one it was made at; a folder
// changed in the last seconds is listed afresh each time, as file times
// are too coarse to tell a change right after the listing.
struct FolderNames {
    std::string folder;
    struct timespec changed {};
    std::vector<std::string> names; // by name bytes
};
constexpr std::size_t kListedFolders = 8;
constexpr time_t kSettledSeconds = 2;
std::mutex gListedLock;
std::vector<FolderNames> gListed;
std::size_t gNextListed = 0;

std::string firstMatch(const std::vector<std::string>& names, const std::string& name)
{
    for (const std::string& candidate : names)
        if (namesMatchIgnoringCase(candidate, name))
            return candidate;
    return {};
}

// The entry of the folder `folder` (disk text) that equals `name` without
// regard to case, the first by name bytes; empty when there is none.
std::string entryIgnoringCase(const std::string& folder, const std::string& name)
{
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return {};
    std::lock_guard<std::mutex> guard(gListedLock);
    auto listed = std::find_if(gListed.begin(), gListed.end(), [&](const FolderNames& entry) {
        return entry.folder == folder && entry.changed.tv_sec == info.st_ctim.tv_sec
            && entry.changed.tv_nsec == info.st_ctim.tv_nsec;
    });
    if (listed == gListed.end()) {
        DIR* dir = ::opendir(folder.c_str());
        if (!dir)
            return {};
        FolderNames entry{folder, info.st_ctim, {}};
        while (const dirent* found = ::readdir(dir)) {
            const std::string candidate = found->d_name;
            if (candidate != "." && candidate != "..")
                entry.names.push_back(candidate);
        }
        ::closedir(dir);
        std::sort(entry.names.begin(), entry.names.end());
        struct timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        if (now.tv_sec - info.st_ctim.tv_sec < kSettledSeconds)
            return firstMatch(entry.names, name);
        if (gListed.size() < kListedFolders) {
            gListed.push_back(std::move(entry));
            listed = gListed.end() - 1;
        } else {
            listed = gListed.begin() + std::ptrdiff_t(gNextListed);
            *listed = std::move(entry);
            gNextListed = (gNextListed + 1) % kListedFolders;
        }
    }
    return firstMatch(listed->names, name);
}

} // namespace

void setMonolithItemExistsHook(MonolithItemExistsHook hook) { gMonolithItemExists = hook; }
void setEngineFileCopyHook(EngineFileCopyHook hook) { gCopyFile = hook; }
void setNewTempFolderHook(NewTempFolderHook hook) { gNewTempFolder = hook ? hook : newTempFolderPath; }
void setPreloadListHooks(PreloadListWalker walker, DirectoryCacheQuery cached)
{
    gPreloadWalker = walker;
    gDirectoryCached = cached;
}

// ------------------------------------------------------------------ existence

bool BPath::exists() const
{
    switch (kind()) {
    case kOrdinary: {
        std::string text;
        return diskTextOf(*this, text) && ::access(text.c_str(), F_OK) == 0;
    }
    case kInMonolith: {
        const MonolithItemExistsHook hook = gMonolithItemExists;
        return hook && hook(*this);
    }
    case kInFileContainer:
        return QV::GP::exists(toFileName());
    default:
        return false;
    }
}

BPath findIgnoringCase(const BPath& path)
{
    const int kind = path.kind();
    if ((kind != BPath::kOrdinary && kind != BPath::kInMonolith && kind != BPath::kInFileContainer)
        || !path.isAbsolute())
        return BPath();
    const std::vector<BPathElement>& elements = path.elements();
    BPath found;
    bool changed = false;
    std::size_t i = 0;
    while (i < elements.size()) {
        BPathElement element = elements[i++];
        const bool container = BPathElement::isContainer(element.kind);
        if (element.kind == BPathElement::kDrive) {
            // Only the root is on this disk; a drive letter never is.
            if (i != 1 || !element.text.empty())
                return BPath();
        } else if (element.kind == BPathElement::kFolder || element.kind == BPathElement::kFile || container) {
            std::string folder;
            BPath exact = found;
            exact.addElement({element.text, BPathElement::kFile, 0});
            std::string text;
            struct stat info {};
            if (!diskTextOf(exact, text))
                return BPath();
            if (::lstat(text.c_str(), &info) != 0) {
                if (!diskTextOf(found, folder))
                    return BPath();
                const std::string match = entryIgnoringCase(folder, element.text);
                if (match.empty())
                    return BPath();
                element.text = match;
                changed = true;
            }
        } else {
            return BPath();
        }
        found.addElement(element);
        if (container)
            break;
    }
    if (!changed)
        return BPath();
    while (i < elements.size())
        found.addElement(elements[i++]);
    return found;
}

bool BPath::isFolderOnDisk() const
{
    std::string text;
    struct stat info {};
    return diskTextOf(*this, text) && ::stat(text.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool BPath::isUnreadableOnDisk() const
{
    std::string text;
    return kind() == kOrdinary && diskTextOf(*this, text) && ::access(text.c_str(), F_OK) == 0 &&
           ::access(text.c_str(), R_OK) != 0;
}

bool BPath::getFileTime(uint32_t& high, uint32_t& low, int which) const
{
    high = 0;
    low = 0;
    std::array<uint64_t, 3> times {};
    if (!fileTimes(*this, times))
        return false;
    if (which < 0 || which > 2)
        return true;
    high = static_cast<uint32_t>(times[static_cast<std::size_t>(which)] >> 32);
    low = static_cast<uint32_t>(times[static_cast<std::size_t>(which)]);
    return true;
}

bool BPath::lastWriteTime(boost::posix_time::ptime& out, int which) const
{
    out = boost::posix_time::ptime(boost::posix_time::not_a_date_time);
    std::array<uint64_t, 3> times {};
    if (!fileTimes(*this, times))
        return false;
    if (which >= 0 && which <= 2)
        out = QV::GP::fileTimeToTimePoint(times[static_cast<std::size_t>(which)]);
    return true;
}

// ------------------------------------------------------------------ folders

int BPath::createFolders(bool /*hide*/) const
{
    constexpr int kFolderFailed = 4;
    if (hasImplementation() || elements().empty() || elements().front().kind != BPathElement::kDrive)
        return kFolderFailed;
    for (const auto& element : elements()) {
        if (BPathElement::isContainer(element.kind))
            return kFolderFailed;
    }
    BPath folders = *this;
    folders.markAsFolder();
    const int count = folders.elementCount();
    // Hiding is an attribute on the original system; here a hidden entry is
    // one whose name begins with ".", which the caller's name decides.
    for (int i = 2; i <= count; ++i) {
        std::string text;
        const bool made = QV::GP::diskPathOf(folders.prefix(i).toFileName(), text) && ::mkdir(text.c_str(), 0777) == 0;
        // Only the deepest folder decides: the levels above mostly exist.
        if (i == count && !made)
            return kFolderFailed;
    }
    return 0;
}

bool BPath::createFolderTree() const
{
    if (isFolderOnDisk())
        return true;
    // The levels from the drive down, each one only when it is missing.
    return createFolders(false) == 0 || isFolderOnDisk();
}

// ------------------------------------------------------------------ files

bool BPath::copyFrom(const BPath& source) const
{
    // The new file is renamed over the target below, which would replace
    // one marked read-only whatever its mode: a copy never writes into it.
    if (isReadOnlyFile(*this))
        return false;
    // A file inside a monolith or a file container is its item's bytes, read
    // through the item's locator, not the container file it lies in.
    const bool item = source.kind() == kInMonolith || source.kind() == kInFileContainer;
    QV::GP::FileStorage input;
    BFile itemInput;
    uint32_t itemSize = 0;
    if (item ? itemInput.open(source, false, false, 0, &itemSize) != BFile::kOk || !itemInput.isOpen()
             : !input.open(source.toFileName(), 1, QV::GP::kLockNone))
        return false;
    // The bytes go into a temporary file beside the target, which takes the
    // target's place only once it is whole: a copy cut short (a full disk)
    // leaves the file that was there as it was, and a reader of that file
    // never sees it emptied.
    std::string targetText;
    std::string temporaryText;
    if (!QV::GP::diskPathOf(toFileName(), targetText)
        || !QV::GP::createTemporaryFileBeside(targetText, temporaryText)) {
        input.close();
        return false;
    }
    if (!QV::GP::openElevatedFile(QV::GP::FileName(temporaryText), true)) {
        input.close();
        ::unlink(temporaryText.c_str());
        return false;
    }
    // Read exactly the size taken at open, so that a short read is a failure
    // and not mistaken for the end.
    uint64_t remaining = item ? itemSize : input.getSize();
    std::array<uint8_t, 512> block {};
    bool ok = true;
    while (ok && remaining > 0) {
        const uint64_t piece = std::min<uint64_t>(block.size(), remaining);
        const uint64_t got = item ? itemInput.read(block.data(), uint32_t(piece)) : input.read(block.data(), piece);
        ok = got == piece && QV::GP::writeElevatedFile(block.data(), static_cast<uint32_t>(got));
        remaining -= got;
    }
    input.close();
    itemInput.close();
    ok = QV::GP::closeElevatedFile() && ok;
    ok = ok && ::rename(temporaryText.c_str(), targetText.c_str()) == 0;
    if (!ok)
        ::unlink(temporaryText.c_str());
    return ok;
}

int BPath::moveFrom(const BPath& source) const
{
    return QV::GP::moveFileAnywhere(source.toFileName(), toFileName()) ? 0 : 11;
}

int BPath::deleteFile() const
{
    if (!exists())
        return 0;
    std::string text;
    if (!diskTextOf(*this, text))
        return 11;
    struct stat info {};
    if (::stat(text.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return 11;
    // The read-only state is cleared first, as a read-only file is deleted too.
    ::chmod(text.c_str(), info.st_mode | S_IWUSR);
    return ::unlink(text.c_str()) == 0 ? 0 : 11;
}

BPath BPath::uniqueFileName(const BPath& path)
{
    BPath folder = path.parent();
    const BPath leafPath = path.leaf().withoutExtension();
    std::string base = leafPath.elementCount() > 0 ? leafPath.element(leafPath.elementCount() - 1) : std::string();
    const std::string extension = path.extension(false);

    // A name is never placed inside a monolith: it goes into a folder beside
    // the monolith named after it ("lib.zqx" -> "lib_zqx").
    const auto& elements = folder.elements();
    const bool rooted = !elements.empty()
                     && (BPathElement::isLibraryRoot(elements.front().kind)
                         || elements.front().kind == BPathElement::kFactoryRoot);
    int16_t firstContainer = BPathElement::kNone;
    for (const auto& element : elements) {
        if (BPathElement::isContainer(element.kind)) {
            firstContainer = element.kind;
            break;
        }
    }
    if (!folder.hasImplementation() && !rooted && firstContainer == BPathElement::kMonolith) {
        const BPath monolith = path.containerFile();
        BPath beside = monolith.parent();
        BPath monolithName = monolith.leaf();
        monolithName.makeValidNames(true);
        monolithName.markAsFolder();
        beside.append(monolithName);
        BPath inner = path.innerPath();
        if (inner.isFile())
            inner = inner.parent();
        inner.makeValidNames(true);
        beside.append(inner);
        folder = beside;
    }

    base = withoutNumbering(base);
    for (int n = 1; n <= kMaxUniqueCandidates; ++n) {
        std::string name = base + "-[" + std::to_string(n) + "]";
        if (!extension.empty())
            name += "." + extension;
        BPath candidate = folder;
        candidate.addElement({name, BPathElement::kFile, 0});
        if (!candidate.exists())
            return candidate;
    }
    return BPath();
}

bool isReadOnlyFile(const BPath& target)
{
    std::string disk;
    if (target.isEmpty() || target.kind() != BPath::kOrdinary || !QV::GP::diskPathOf(target.toFileName(), disk))
        return false;
    struct stat info {};
    if (::stat(disk.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(disk.c_str(), W_OK) != 0;
}

std::string folderUnlistableReason(const std::string& native)
{
    std::error_code error;
    if (native.empty() || !std::filesystem::is_directory(native, error))
        return std::string();
    std::filesystem::directory_iterator probe(native, error);
    return error ? error.message() : std::string();
}

std::string cannotBeReadText(const char* kind, const std::string& name, const std::string& reason)
{
    return std::string("The ") + kind + " \"" + name + "\" cannot be read: " + reason + ".";
}

bool copyFolderContents(const BPath& target, const BPath& source)
{
    bool result = true;
    if (!target.exists())
        result = QV::GP::createFolderElevated(target.toFileName());
    BFolderScanner scanner;
    if (scanner.first(source, false, 0, false, false, false) != BFolderScanner::kStarted)
        return result;
    while (scanner.next() == BFolderScanner::kEntry) {
        const BPath& entry = scanner.currentPath();
        if (isFileEntry(entry)) {
            BPath targetFile = target;
            targetFile.append(entry.leaf());
            if (targetFile.exists())
                continue;
            const NewTempFolderHook newTemp = gNewTempFolder;
            const EngineFileCopyHook copy = gCopyFile;
            BPath temp = newTemp ? newTemp() : BPath();
            temp.markAsFile();
            if (!temp.isEmpty() && copy && copy(temp, entry))
                result = targetFile.copyFrom(temp) && result;
            else
                result = false;
            // Also after a failed copy: nothing of it is worth keeping.
            if (!temp.isEmpty())
                temp.deleteFile();
        } else {
            BPath targetFolder = target;
            const int count = entry.elementCount();
            targetFolder.addElement({count > 0 ? entry.element(count - 1) : std::string(), BPathElement::kFolder, 0});
            if (!targetFolder.exists())
                result = QV::GP::createFolderElevated(targetFolder.toFileName()) && result;
            result = copyFolderContents(targetFolder, entry) && result;
        }
    }
    return result;
}

// ------------------------------------------------------------------ tables

bool findPreloadTime(const BPath& path, uint64_t& time)
{
    const PreloadListWalker walk = gPreloadWalker;
    if (!walk)
        return false;
    struct Search {
        const BPath* path;
        uint64_t time = 0;
        bool found = false;
    } search{&path};
    walk(
        [](const BPath& entry, uint64_t entryTime, void* user) {
            auto* s = static_cast<Search*>(user);
            if (!entry.equals(*s->path, false))
                return false;
            s->time = entryTime;
            s->found = true;
            return true;
        },
        &search);
    if (search.found)
        time = search.time;
    return search.found;
}

bool preloadListHasUncachedMonolith()
{
    const PreloadListWalker walk = gPreloadWalker;
    if (!walk)
        return false;
    bool found = false;
    walk(
        [](const BPath& entry, uint64_t, void* user) {
            const DirectoryCacheQuery cached = gDirectoryCached;
            if (entry.extension(true) != "ZQX" || (cached && cached(entry)))
                return false;
            *static_cast<bool*>(user) = true;
            return true;
        },
        &found);
    return found;
}

void addPathPair(const BPath& path, uint32_t first, uint32_t second)
{
    std::lock_guard<std::mutex> lock(gPairsLock);
    pathPairs().push_back({path, first, second});
}

bool findPathPair(const BPath& path, uint32_t& first, uint32_t& second)
{
    std::lock_guard<std::mutex> lock(gPairsLock);
    for (const auto& pair : pathPairs()) {
        if (pair.path.equals(path, false)) {
            first = pair.first;
            second = pair.second;
            return true;
        }
    }
    return false;
}
