/*
 * Walks the entries of one folder through a single interface, whether the folder lies on disk or
 * inside a monolith. first() loads the whole listing: disk entries into a sorted vector, monolith
 * entries into a list filled by the installed reader while the container file is held open. next()
 * then filters that listing and rebuilds the current path as the base folder plus one element,
 * which the accessors read. A non-negative directoryOffset in the list is what marks a monolith
 * scan as open, and next() tests it before the disk scan.
 */
#include "engine/files/folder_scanner.h"

#include "engine/files/file_time.h"

#include "varave/gp/file_name.h"
#include "varave/gp/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <ctime>
#include <locale.h>

namespace {

// Atomic because it is set by one caller and read by scanners that may run on other threads. It
// stays null until a reader is installed.
std::atomic<MonolithFolderReader> gFolderReader{nullptr};

uint64_t fileTimeOfEntry(const struct timespec& time)
{
    return fileTimeFromPosix(time.tv_sec, time.tv_nsec);
}

bool hasContainerExtension(const std::string& name)
{
    // Only the text after the last dot counts: "kit.old.abc" is tested as "abc". A name without a
    // dot is never a container.
    const std::size_t dot = name.rfind('.');
    return dot != std::string::npos && isContainerFileExtension(name.substr(dot + 1));
}

} // namespace

void setMonolithFolderReader(MonolithFolderReader reader) { gFolderReader = reader; }

bool nextFolderEntry(MonolithFolderEntryList& list, MonolithFolderEntry& out, bool foldersOnly,
                     bool skipResourceContainers)
{
    if (list.directoryOffset < 0)
        return false;
    if (skipResourceContainers && (list.flags & MonolithFolderEntryList::kResourceContainerFlag) != 0)
        return false;
    // index counts eligible entries, not positions, so each call recounts from the start. For
    // file, folder, file, folder with foldersOnly and index 1, the second folder is returned.
    // Changing foldersOnly in mid-walk would therefore skip or repeat entries.
    uint32_t eligible = 0;
    for (const auto& entry : list.entries) {
        if (foldersOnly && entry.kind != MonolithFolderEntry::kFolder)
            continue;
        if (eligible == list.index) {
            out = entry;
            ++list.index;
            return true;
        }
        ++eligible;
    }
    return false;
}

BFolderScanner::BFolderScanner() = default;

BFolderScanner::~BFolderScanner() { close(); }

int BFolderScanner::first(const BPath& folder, bool foldersOnly, uint32_t option, bool containersAsFolders,
                          bool skipResourceContainers, bool includeHidden)
{
    const bool inMonolith = folder.kind() == BPath::kInMonolith;
    // A running scan keeps its base and options.
    if (inMonolith ? monolithScanOpen() : diskScanOpen())
        return kAlreadyScanning;
    // Stored before the folder is checked, so after kFailed basePath() names the folder that was
    // tried.
    base_ = folder;
    option_ = option;
    foldersOnly_ = foldersOnly;
    containersAsFolders_ = containersAsFolders;
    skipResourceContainers_ = skipResourceContainers;
    includeHidden_ = includeHidden;

    if (inMonolith) {
        BPath container;
        BPath inner;
        if (!folder.splitContainerPath(container, inner))
            return kFailed;
        file_.close();
        if (file_.openFile(container, false, false) != BFile::kOk)
            return kFailed;
        const uint32_t rootOffset = containerRootOffset(container, file_);
        // One copy of the pointer, so that the null test and the call use the same reader.
        const MonolithFolderReader reader = gFolderReader;
        list_.reset();
        // A reader that returns true but leaves the offset negative is refused as well, since the
        // scan would not count as open.
        if (!reader || !reader(file_, rootOffset, inner, list_) || list_.directoryOffset < 0) {
            list_.reset();
            file_.close();
            return kFailed;
        }
        list_.index = 0;
        return kStarted;
    }

    firstPending_ = true;
    if (folder.isFile() || !folder.isAbsolute() || folder.hasImplementation())
        return kFailed;
    std::string text;
    if (!QV::GP::diskPathOf(folder.toFileName(), text))
        return kFailed;
    DIR* dir = ::opendir(text.c_str());
    if (!dir)
        return kFailed;
    // The whole folder is read at once: the order is then ours to fix
    // (sorted by name bytes), whatever the file system hands out.
    entries_.clear();
    // The descriptor belongs to dir and goes with closedir. Names are resolved against it, so no
    // full path has to be built for each entry.
    const int dirFd = ::dirfd(dir);
    while (const dirent* found = ::readdir(dir)) {
        DiskEntry entry;
        entry.name = found->d_name;
        entry.hidden = !entry.name.empty() && entry.name[0] == '.';
        struct stat info {};
        // The first call follows links, so a link to a folder lists as a folder. The second serves
        // dangling links, which then list as files. If both fail, the entry stays as a file with
        // size and time 0.
        if (::fstatat(dirFd, found->d_name, &info, 0) == 0
            || ::fstatat(dirFd, found->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
            entry.folder = S_ISDIR(info.st_mode);
            entry.writeTime = fileTimeOfEntry(info.st_mtim);
            entry.size = entry.folder ? 0 : static_cast<uint64_t>(info.st_size);
        }
        entries_.push_back(std::move(entry));
    }
    ::closedir(dir);
    std::sort(entries_.begin(), entries_.end(), [](const DiskEntry& a, const DiskEntry& b) { return a.name < b.name; });
    // "." and ".." are still in the vector where the file system reports them, so a folder with
    // nothing else starts normally and its first next() gives kNoMoreEntries.
    if (entries_.empty())
        return kFailed;
    diskOpen_ = true;
    nextEntry_ = 0;
    // Provisional: callers take the first real entry from next().
    setCurrentFromEntry(entries_.front());
    return kStarted;
}

void BFolderScanner::setCurrentFromEntry(const DiskEntry& entry)
{
    currentEntry_ = entry;
    int16_t kind = entry.folder ? BPathElement::kFolder : BPathElement::kFile;
    if (!entry.folder && hasContainerExtension(entry.name))
        kind = BPathElement::kMonolith;
    // Starts again from base_, otherwise each entry would be nested under the one before it.
    current_ = base_;
    current_.addElement({entry.name, kind, 0});
}

int BFolderScanner::next()
{
    if (monolithScanOpen()) {
        MonolithFolderEntry entry;
        if (!nextFolderEntry(list_, entry, foldersOnly_, skipResourceContainers_))
            return kNoMoreEntries;
        current_ = base_;
        const bool folder = entry.kind == MonolithFolderEntry::kFolder;
        current_.addElement({entry.name, folder ? BPathElement::kFolder : BPathElement::kFile, 0});
        currentEntry_ = DiskEntry{entry.name, folder, false, 0, entry.size};
        offset_ = entry.offset;
        return kEntry;
    }
    if (!diskScanOpen())
        return kFailed;
    firstPending_ = false;
    while (nextEntry_ < entries_.size()) {
        // Advances before the filters below, so that a skipped entry is not met again.
        const DiskEntry& entry = entries_[nextEntry_++];
        if (entry.hidden && !includeHidden_)
            continue;
        if (entry.name == "." || entry.name == "..")
            continue;
        const bool container = !entry.folder && hasContainerExtension(entry.name);
        // With foldersOnly_ a file passes only if it is a container and containersAsFolders_ is
        // set.
        if (!entry.folder && foldersOnly_ && !(containersAsFolders_ && container))
            continue;
        setCurrentFromEntry(entry);
        return kEntry;
    }
    return kNoMoreEntries;
}

void BFolderScanner::close()
{
    if (monolithScanOpen())
        list_.reset();
    if (file_.isOpen())
        file_.close();
    // current_ and currentEntry_ are kept, so the last entry can still be read after the scan
    // ends.
    diskOpen_ = false;
    firstPending_ = false;
    entries_.clear();
    nextEntry_ = 0;
}

std::string BFolderScanner::currentName() const
{
    const int count = current_.elementCount();
    return count > 0 ? current_.element(count - 1) : std::string();
}

BString BFolderScanner::currentNameAnsi() const
{
    const int count = current_.elementCount();
    return count > 0 ? current_.elementAnsi(count - 1) : BString();
}

bool BFolderScanner::isFolder() const
{
    if (current_.hasImplementation())
        return !current_.isFile();
    if (current_.elements().empty())
        return true;
    return current_.elements().back().kind != BPathElement::kFile;
}

std::string BFolderScanner::currentDateText() const
{
    if (monolithScanOpen())
        return "???";
    // Guards the unsigned subtraction below against wrapping, and gives empty text for an entry
    // whose time is 0. File times count 100 ns units, so 15,000,000 units past the offset become 1
    // second.
    if (currentEntry_.writeTime < kFileTimeEpochOffset)
        return std::string();
    // The time is shown as stored (UTC), in the user's short date form.
    const auto seconds = static_cast<std::time_t>((currentEntry_.writeTime - kFileTimeEpochOffset) / 10000000ull);
    std::tm parts {};
    if (!::gmtime_r(&seconds, &parts))
        return std::string();
    char text[256] = {};
    // A locale object of its own leaves the process-wide locale untouched.
    locale_t userLocale = ::newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
    if (!userLocale)
        userLocale = ::newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
    std::size_t length = 0;
    if (userLocale) {
        // strftime_l returns 0 when the text does not fit, which yields an empty string.
        length = ::strftime_l(text, sizeof text, "%x", &parts, userLocale);
        ::freelocale(userLocale);
    }
    return std::string(text, length);
}

void BFolderScanner::currentWriteTime(uint32_t& high, uint32_t& low) const
{
    const uint64_t time = monolithScanOpen() ? 0 : currentEntry_.writeTime;
    high = static_cast<uint32_t>(time >> 32);
    low = static_cast<uint32_t>(time);
}
