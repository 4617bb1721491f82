/*
 * Turns the library's UTF-16 paths into native UTF-8 ones and does the disk work on them. Each
 * path first passes ToNativePath, which refuses forms that have no meaning here; reading and
 * listing then go through ResolveForReading, which repairs letter case component by component,
 * while free-space lookups keep the text as written. One comparison, listedBefore, decides both
 * the order of listings and which of several case variants wins. ReadAt and WriteAt work on
 * descriptors the caller has opened. The sole shared state is the atomic pointer to the free-space
 * query.
 */
#include "sampleimport/support/file_system.h"

#include "sampleimport/support/code_page.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace morvex {

namespace {

bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

char foldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The comparison is by UTF-8 byte, so letters outside ASCII have to match exactly.
bool equalIgnoringCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return foldAscii(x) == foldAscii(y); });
}

// The listing order: upper-cased UTF-16 name, then the name itself.
bool listedBefore(const std::u16string& a, const std::u16string& b)
{
    const std::u16string ua = UCaseStr(a);
    const std::u16string ub = UCaseStr(b);
    // The tie-break on the name itself gives "KICK" and "Kick" a fixed order, which readdir and
    // std::sort would not.
    return ua != ub ? ua < ub : a < b;
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

// The entry of `folder` whose name equals `name` ignoring ASCII case, the
// first in listing order; empty when there is none.
std::string matchIgnoringCase(const std::string& folder, const std::string& name)
{
    // An empty folder stands for the current one, because opendir fails on an empty string.
    Dir dir(::opendir(folder.empty() ? "." : folder.c_str()));
    if (!dir)
        return {};
    std::string best;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string candidate = entry->d_name;
        if (!equalIgnoringCase(candidate, name))
            continue;
        // The scan goes on after a match, as readdir has no set order. For "kick.wav", "KICK.wav"
        // wins over "Kick.wav" whichever is read first.
        if (best.empty() || listedBefore(Utf8ToWide(candidate), Utf8ToWide(best)))
            best = candidate;
    }
    return best;
}

std::optional<uint64_t> statvfsQuery(const std::string& nativeFolder)
{
    struct statvfs fs {};
    if (::statvfs(nativeFolder.c_str(), &fs) != 0)
        return std::nullopt;
    // f_bavail counts blocks of f_frsize bytes; both are widened before the product so that it is
    // not cut to 32 bits on platforms with narrower types.
    return static_cast<uint64_t>(fs.f_bavail) * static_cast<uint64_t>(fs.f_frsize);
}

std::atomic<FreeSpaceQuery> freeSpaceQuery { nullptr };

bool isFolder(const std::string& native)
{
    struct stat st {};
    return ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

bool ToNativePath(const std::u16string& path, std::string& native)
{
    native.clear();
    if (path.empty())
        return false;
    if (path.size() >= 2 && path[1] == u':' && isAsciiLetter(path[0]))
        return false;
    // Without this test "\\server\a" would turn into "//server/a" below and name a local absolute
    // path.
    if (path.size() >= 2 && (path[0] == u'\\' || path[0] == u'/') && path[1] == u'\\')
        return false;
    native = WideToUtf8(path);
    // Replacing bytes is sound in UTF-8, where the bytes of a multi-byte character are all 0x80 or
    // above and cannot equal a backslash.
    std::replace(native.begin(), native.end(), '\\', '/');
    return !native.empty();
}

std::u16string FromNativePath(const std::string& native) { return Utf8ToWide(native); }

bool ExistsExactly(const std::string& native)
{
    struct stat st {};
    // lstat does not follow links, so a link with a missing target still counts as an existing
    // name.
    return !native.empty() && ::lstat(native.c_str(), &st) == 0;
}

bool ResolveForReading(const std::u16string& path, std::string& native)
{
    if (!ToNativePath(path, native))
        return false;
    if (ExistsExactly(native))
        return true;
    // For "/Lib/a.wav" stored as "/lib/A.wav", this grows from "/" to "/lib/" to "/lib/A.wav/",
    // and the last slash is dropped at the end.
    std::string resolved = native[0] == '/' ? "/" : "";
    std::size_t start = 0;
    while (start < native.size()) {
        std::size_t end = native.find('/', start);
        if (end == std::string::npos)
            end = native.size();
        const std::string part = native.substr(start, end - start);
        start = end + 1;
        if (part.empty())
            continue;
        std::string next = resolved + part;
        // A component that exists as written is taken without looking at its case variants, and
        // the walk does not go back: if "Lib" exists but lacks the file, "lib" is not tried.
        if (part != "." && part != ".." && !ExistsExactly(next)) {
            const std::string match = matchIgnoringCase(resolved, part);
            if (match.empty())
                return true;
            next = resolved + match;
        }
        resolved = next + "/";
    }
    if (native.back() != '/' && resolved.size() > 1)
        resolved.pop_back();
    native = resolved;
    return true;
}

std::u16string NameOnDisk(const std::u16string& path)
{
    std::string native;
    // ResolveForReading also returns true for a path that matches nothing, hence the second test.
    if (!ResolveForReading(path, native) || !ExistsExactly(native))
        return path;
    return FromNativePath(native);
}

std::vector<FolderEntry> ListFolder(const std::u16string& folder)
{
    std::vector<FolderEntry> entries;
    std::string native;
    if (!ResolveForReading(folder, native))
        return entries;
    Dir dir(::opendir(native.c_str()));
    if (!dir)
        return entries;
    // The descriptor belongs to the open directory and is closed with it; fstatat looks names up
    // relative to it, so no paths need joining.
    const int fd = ::dirfd(dir.get());
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        FolderEntry item;
        item.name = Utf8ToWide(name);
        // A name that does not survive the round trip through UTF-16 could not be opened again
        // from its listed text.
        if (WideToUtf8(item.name) != name)
            continue;
        struct stat st {};
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        item.isLink = S_ISLNK(st.st_mode);
        // The second call follows the link; a broken link is listed with isFolder false.
        if (item.isLink)
            item.isFolder = ::fstatat(fd, name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
        else
            item.isFolder = S_ISDIR(st.st_mode);
        entries.push_back(std::move(item));
    }
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return listedBefore(a.name, b.name); });
    return entries;
}

uint64_t ReadAt(int fd, int64_t position, unsigned char* data, uint64_t count)
{
    uint64_t done = 0;
    while (done < count && position >= 0) {
        const ssize_t n = ::pread(fd, data + done, count - done, static_cast<off_t>(position + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<uint64_t>(n);
    }
    return done;
}

bool WriteAt(int fd, int64_t position, const unsigned char* data, uint64_t count)
{
    uint64_t done = 0;
    while (done < count) {
        // In the write form the descriptor's own offset advances, so only pwrite needs the bytes
        // already done added.
        const ssize_t n = position < 0 ? ::write(fd, data + done, count - done)
                                       : ::pwrite(fd, data + done, count - done, static_cast<off_t>(position + done));
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 counts as failure too, or the loop might never end. Bytes written before a
        // failure stay written.
        if (n <= 0)
            return false;
        done += static_cast<uint64_t>(n);
    }
    return true;
}

FreeSpaceQuery SetFreeSpaceQuery(FreeSpaceQuery query) noexcept { return freeSpaceQuery.exchange(query); }

std::optional<uint64_t> FreeBytesAt(const std::u16string& folder)
{
    std::string native;
    if (!ToNativePath(folder, native))
        return std::nullopt;
    // The nearest existing folder at or above the path.
    while (!native.empty() && native != "/" && !isFolder(native)) {
        // Trailing slashes go first, or the cut would remove just the slash: "/a/b/" becomes
        // "/a/b", then "/a". A bare "a" ends as the empty text, read as "." below.
        while (native.size() > 1 && native.back() == '/')
            native.pop_back();
        const std::size_t cut = native.rfind('/');
        native = cut == std::string::npos ? std::string() : cut == 0 ? std::string("/") : native.substr(0, cut);
    }
    if (native.empty())
        native = ".";
    // Loaded once, so the pointer tested is the pointer called.
    const FreeSpaceQuery query = freeSpaceQuery.load();
    return query ? query(native) : statvfsQuery(native);
}

} // namespace morvex
