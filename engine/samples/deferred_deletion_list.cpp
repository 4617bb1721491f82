/*
 * Keeps a list of paths on disk and deletes them later. The object holds only the list's own path;
 * append, remove and run each read the whole file, work on the entries in memory and write a
 * complete replacement or delete the list. Entries carry their stored bytes along, so a rewrite
 * reproduces even those the code does not act on. The free functions at the end do the same on the
 * program's standard list.
 */
#include "deferred_deletion_list.h"

#include "engine/files/byte_order.h"
#include "engine/files/file.h"
#include "engine/files/file_utilities.h"
#include "engine/paths/program_folders.h"
#include "replacing_file.h"
#include "varave/gp/file_name.h"
#include "varave/gp/file_system.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

using List = BDeferredDeletionList;

// A list is a few kilobytes; a larger file is not one of ours.
constexpr uint32_t kMaxListBytes = 64u << 20;

using engine_bytes::load32;

void put32(std::string& out, uint32_t v)
{
    uint8_t bytes[4];
    engine_bytes::store32(bytes, v);
    out.append(reinterpret_cast<const char*>(bytes), 4);
}

std::string header()
{
    std::string out;
    put32(out, List::kMagic);
    put32(out, List::kVersion);
    return out;
}

// The stored text: the rooted Windows form (rootedWindowsText).
std::string windowsText(const BPath& path)
{
    return rootedWindowsText(path);
}

// The disk text of a path, without a trailing separator.
bool diskText(const BPath& path, std::string& text)
{
    BPath file = path;
    file.markAsFile();
    if (file.kind() != BPath::kOrdinary || !QV::GP::diskPathOf(file.toFileName(), text))
        return false;
    // With a trailing separator lstat would follow a link to its folder, and isLink would miss it.
    // A lone "/" is kept so that isProtectedFolder can recognise the root.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return !text.empty();
}

// Whether anything is at the path (links included, not followed).
bool entryExists(const std::string& text)
{
    struct stat info {};
    // Only ENOENT proves that nothing is there. Any other error, such as a denied search of a
    // parent folder, counts as present, so the entry is not taken for deleted.
    return ::lstat(text.c_str(), &info) == 0 || errno != ENOENT;
}

bool isLink(const std::string& text)
{
    struct stat info {};
    return ::lstat(text.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Folders a recursive deletion must never take: the root and the home folder.
bool isProtectedFolder(const std::string& text)
{
    // A relative text is refused as well, because it would depend on the current directory. The
    // caller has already ruled out an empty text, which front() requires.
    if (text == "/" || text.front() != '/')
        return true;
    const char* home = std::getenv("HOME");
    std::error_code ec;
    // Compares the file identity rather than the spelling, so another path or a link that leads to
    // the home folder is refused too. When the folder does not exist the answer is false, and the
    // caller goes on to count it as deleted.
    return home && *home && std::filesystem::equivalent(text, home, ec);
}

bool deleteListedFile(const BPath& path)
{
    std::string text;
    if (!diskText(path, text))
        return false;
    if (!entryExists(text))
        return true;
    BPath file = path;
    file.markAsFile();
    return file.deleteFile() == 0;
}

// The order of the tests matters: protected folders first, then absence, then the link test, and
// only then the recursion.
bool deleteListedFolderTree(const BPath& path)
{
    std::string text;
    if (!diskText(path, text) || isProtectedFolder(text))
        return false;
    if (!entryExists(text))
        return true;
    // A link in place of the folder goes as a link; what it points at stays.
    if (isLink(text))
        return ::unlink(text.c_str()) == 0;
    BPath folder = path;
    folder.markAsFolder();
    const bool emptied = deleteFolderContents(folder, true) == 0;
    // The folder itself is tried only once its contents are gone; a partial deletion reports
    // failure and the entry stays listed for another attempt.
    return emptied && removeFolder(folder) == 0;
}

bool removeListedFolder(const BPath& path)
{
    std::string text;
    if (!diskText(path, text))
        return false;
    if (!entryExists(text))
        return true;
    return removeFolder(path) == 0;
}

} // namespace

BDeferredDeletionList::BDeferredDeletionList(BPath listFile)
    : file_(std::move(listFile))
{
    file_.markAsFile();
}

BDeferredDeletionList BDeferredDeletionList::standard()
{
    BPath file = localAppDataFolder();
    // Without a known folder the path stays empty instead of becoming a bare file name; append and
    // read both test for that.
    if (!file.isEmpty()) {
        BPathElement name;
        name.kind = BPathElement::kFile;
        name.text = kFileName;
        file.addElement(name);
    }
    return BDeferredDeletionList(file);
}

std::string BDeferredDeletionList::entryBytes(int16_t kind, const std::string& text)
{
    uint8_t head[kEntryHeadSize];
    // The cast through uint16_t keeps the upper two bytes 0 for a negative kind too. Kind 1 with a
    // 10-byte text gives 01 00 00 00 0A 00 00 00 and then the text, 18 bytes in all.
    engine_bytes::store32(head, uint16_t(kind));
    engine_bytes::store32(head + 4, uint32_t(text.size()));
    return std::string(reinterpret_cast<const char*>(head), kEntryHeadSize) + text;
}

// On kCutShort the entries before the cut remain in the vector; append and run go on with them,
// while remove gives up. The other failures leave it empty.
BDeferredDeletionList::ReadResult BDeferredDeletionList::read(std::vector<Entry>& entries, bool passLong,
                                                              bool& longText) const
{
    entries.clear();
    longText = false;
    if (file_.isEmpty() || !file_.exists())
        return ReadResult::kMissing;
    BFile in;
    if (in.open(file_, false, false) != BFile::kOk || !in.isOpen())
        return ReadResult::kMissing;
    const uint32_t size = in.size();
    if (size < kHeaderSize || size > kMaxListBytes)
        return ReadResult::kBadHeader;
    std::vector<uint8_t> bytes(size);
    if (in.read(bytes.data(), size) != size)
        return ReadResult::kBadHeader;
    if (load32(bytes.data()) != kMagic || load32(bytes.data() + 4) != kVersion)
        return ReadResult::kBadHeader;
    size_t at = kHeaderSize;
    while (at < bytes.size()) {
        if (bytes.size() - at < kEntryHeadSize)
            return ReadResult::kCutShort;
        const uint32_t length = load32(&bytes[at + 4]);
        if (length >= kTextLimit) {
            longText = true;
            if (!passLong)
                return ReadResult::kCutShort;
        }
        // The remaining bytes are compared by subtraction, so a huge stored length cannot wrap a
        // sum. The test above guarantees that the head fits, which keeps the difference from going
        // below zero.
        if (bytes.size() - at - kEntryHeadSize < length)
            return ReadResult::kCutShort;
        Entry entry;
        entry.kind = int16_t(uint16_t(bytes[at] | bytes[at + 1] << 8));
        const char* text = reinterpret_cast<const char*>(&bytes[at + kEntryHeadSize]);
        entry.text.assign(text, length);
        // The whole entry is kept as stored, so unknown kinds and long texts pass through a
        // rewrite unchanged.
        entry.bytes.assign(reinterpret_cast<const char*>(&bytes[at]), kEntryHeadSize + length);
        entries.push_back(std::move(entry));
        at += kEntryHeadSize + length;
    }
    return ReadResult::kComplete;
}

bool BDeferredDeletionList::writeEntries(const std::vector<Entry>& entries) const
{
    std::string out = header();
    for (const Entry& entry : entries)
        out += entry.bytes;
    BReplacingFile target;
    return target.open(file_) && target.write(out.data(), uint32_t(out.size())) && target.commit();
}

bool BDeferredDeletionList::append(const BPath& path, int16_t kind)
{
    if (path.isEmpty() || file_.isEmpty())
        return false;
    const std::string text = windowsText(path);
    if (text.empty() || text.size() >= kTextLimit)
        return false;
    std::vector<Entry> entries;
    bool longText = false;
    // Long entries are passed over rather than ending the walk, otherwise the rewrite would drop
    // them and everything after them.
    const ReadResult found = read(entries, true, longText);
    if (found == ReadResult::kMissing) {
        const BPath folder = file_.parent();
        if (!folder.isFolderOnDisk())
            folder.createFolders(false);
    }
    // Entries that were read stay as they are; a missing list or a wrong
    // header reads as no entries, so the list starts anew.
    Entry added;
    added.kind = kind;
    // Only the bytes are filled in, as writeEntries uses nothing else.
    added.bytes = entryBytes(kind, text);
    entries.push_back(std::move(added));
    return writeEntries(entries);
}

bool BDeferredDeletionList::remove(const BPath& path)
{
    if (path.isEmpty())
        return false;
    const std::string text = windowsText(path);
    std::vector<Entry> entries;
    bool longText = false;
    // Stricter than append and run: a list that cannot be read to its end is not rewritten, so
    // nothing behind a damaged entry is lost.
    if (read(entries, false, longText) != ReadResult::kComplete)
        return false;
    std::vector<Entry> kept;
    for (Entry& entry : entries) {
        if (entry.text != text)
            kept.push_back(std::move(entry));
    }
    // Moved-from entries still count in entries.size(), so equal sizes mean that no text matched
    // and the file needs no rewrite.
    if (kept.size() == entries.size())
        return false;
    return writeEntries(kept);
}

// A wrong header reads as no entries, so all counts as done and the list file goes. Passed-over
// entries do not count as failures: they disappear with the list when all else succeeded.
bool BDeferredDeletionList::run(bool forgetFailures)
{
    std::vector<Entry> entries;
    bool longText = false;
    const ReadResult found = read(entries, true, longText);
    if (found == ReadResult::kMissing)
        return true;

    std::vector<const Entry*> byKind[3];
    for (const Entry& entry : entries) {
        // The range test also keeps the index inside byKind. The stored pointers stay valid
        // because entries is not changed below.
        if (entry.kind >= kFile && entry.kind <= kEmptyFolder && entry.text.size() < kTextLimit)
            byKind[entry.kind].push_back(&entry);
    }
    bool allDone = true;
    std::set<std::string> deleted;
    // Files go first, so that folders listed for removal when empty have a chance to be empty.
    // Going from last to first takes a subfolder entered after its parent before that parent.
    for (int16_t kind = kFile; kind <= kEmptyFolder; ++kind) {
        for (auto it = byKind[kind].rbegin(); it != byKind[kind].rend(); ++it) {
            BPath path;
            path.setText((*it)->text, BPath::kWindows);
            const bool done = kind == kFile         ? deleteListedFile(path)
                              : kind == kFolderTree ? deleteListedFolderTree(path)
                                                    : removeListedFolder(path);
            if (done)
                deleted.insert((*it)->text);
            else
                allDone = false;
        }
    }

    if (allDone || forgetFailures) {
        BPath list = file_;
        list.deleteFile();
        return allDone;
    }
    std::vector<Entry> kept;
    for (const Entry& entry : entries) {
        // Matched by text, so every listing of a deleted path goes. A file listed twice succeeds
        // twice, as the second attempt finds it absent.
        if (!deleted.count(entry.text))
            kept.push_back(entry);
    }
    writeEntries(kept);
    return false;
}

void appendDeferredDeletionEntry(const BPath& path, int16_t kind) { BDeferredDeletionList::standard().append(path, kind); }

void removeFromDeferredDeletionList(const BPath& path) { BDeferredDeletionList::standard().remove(path); }

void runDeferredDeletions(bool forgetFailures) { BDeferredDeletionList::standard().run(forgetFailures); }
