/*
 * Turns FileName values into POSIX paths and runs the file, folder, trash, lock and free-space
 * calls on them. Nearly every operation first goes through diskPathOf or folderDiskPath, which
 * refuse empty names and unlisted drives, and reports failure as false or 0 instead of throwing an
 * error of its own. Drives, elevation and container contents are reached through process-wide
 * atomic pointers that the setters replace. Moves that must not overwrite share renameNoReplace,
 * whose errno some callers read afterwards, and copies reach their target through a temporary and
 * a rename. The elevated functions share one channel under a mutex and expect the order open,
 * write, close.
 */
#include "varave/gp/file_system.h"

#include "varave/gp/file_info.h"
#include "varave/gp/storage.h"
#include "varave/gp/text_encoding.h"
#include "varave/gp/uuid.h"

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/conversion.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace QV::GP {

namespace pt = boost::posix_time;
namespace fs = std::filesystem;

namespace {

// Stand-alone behaviour: this system has no drive letters and no elevation.
class NoVolumes final : public IVolumeList {
public:
    bool isDriveListed(const std::string&) override { return false; }
    // A drive path such as "C:\data" is never ready here because its second character is a colon,
    // while "/data" is.
    bool volumeIsReady(const FileName& name) override
    {
        const std::string& path = name.fullPath();
        return !(path.size() >= 2 && path[1] == ':');
    }
};

class NoElevation final : public IElevation {
public:
    // True together with elevationInUse() false steers callers into their direct branch; false
    // here would make each elevated function give up at once.
    bool createElevatedFileObject() override { return true; }
    bool elevationInUse() override { return false; }
    IElevatedFileObject* elevatedFileObject() override { return nullptr; }
};

NoVolumes gNoVolumes;
NoElevation gNoElevation;
// The volume and elevation pointers are never null, since their setters fall back to these
// built-in objects, so callers use them unchecked. The container pointer may be null and is tested
// at each use.
std::atomic<IVolumeList*> gVolumes{&gNoVolumes};
std::atomic<IElevation*> gElevation{&gNoElevation};
std::atomic<IContainerAccess*> gContainers{nullptr};

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

// The text of a path as the disk sees it: POSIX texts unchanged, Windows texts
// with "/" separators after the drive test.
bool diskPathOfText(const std::string& text, bool posix, std::string& out)
{
    // Only names that are not POSIX have drives: "c:\data" asks the volume list for "C:", and the
    // built-in list refuses it. A POSIX name such as "a:b" skips the test.
    if (!posix && text.size() >= 2 && text[1] == ':') {
        std::string root = text.substr(0, 2);
        if (root[0] >= 'a' && root[0] <= 'z')
            root[0] = static_cast<char>(root[0] - 'a' + 'A');
        if (!gVolumes.load()->isDriveListed(root))
            return false;
    }
    // Assigned only after the drive test, so a refused path leaves out as it was.
    out = text;
    if (!posix) {
        // In a POSIX name a backslash is an ordinary character, so it is converted for the other
        // kind only.
        for (char& c : out) {
            if (c == '\\')
                c = '/';
        }
    }
    return true;
}

// Root + folder with one trailing separator dropped (a lone root stays).
std::string folderText(const FileName& name)
{
    // "/data/" becomes "/data", while "/" is kept by the size test, as dropping it would leave an
    // empty path.
    std::string text = name.folder(true);
    if (text.size() > 1 && isSeparator(text.back()))
        text.pop_back();
    return text;
}

bool folderDiskPath(const FileName& name, std::string& out)
{
    const std::string text = folderText(name);
    if (text.empty())
        return false;
    return diskPathOfText(text, name.isPosix(), out);
}

bool isDirectory(const std::string& path)
{
    // stat() follows links, so a link to a folder counts as a folder.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool makeDirectory(const std::string& path)
{
    // Makes one level only, and fails when anything of that name exists. The process umask narrows
    // the 0777.
    return ::mkdir(path.c_str(), 0777) == 0;
}

pt::ptime fromTimespec(const struct statx_timestamp& t)
{
    // Boost's default time resolution is microseconds, so the last three nanosecond digits are
    // cut: 1999 ns becomes 1 µs.
    return pt::from_time_t(static_cast<std::time_t>(t.tv_sec)) + pt::microseconds(t.tv_nsec / 1000);
}

// rename(2) replaces an existing target; a move must not.
bool renameNoReplace(const std::string& from, const std::string& to)
{
    // The kernel tests for the target and renames in one step, so no file can slip in between a
    // test and the move.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // Other errors leave with errno untouched: moveFileAnywhere looks for EXDEV and trashItem for
    // EEXIST, so no call that could change errno belongs before this return.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without the flag: a hard link fails on an existing target.
    struct stat st {};
    // Folders cannot be hard linked, so they have no fallback. lstat() looks at a link itself and
    // not at what it points to.
    if (::lstat(from.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    // Until this unlink the file has both names. When the old one cannot be removed, the new one
    // is taken back so that a failed move leaves the source alone.
    if (::unlink(from.c_str()) != 0) {
        ::unlink(to.c_str());
        return false;
    }
    return true;
}

// The target's name as a temporary beside it carries it between its marks:
// the marks and the name must fit a folder entry together, so a long name is
// cut for them, at a character's start. What keeps temporaries apart is
// their random part, not the name.
std::string nameForTemporary(const std::string& leaf, std::size_t marks)
{
    constexpr std::size_t kLongestEntry = 255;
    // With 16 bytes of marks, 239 bytes remain for the name. The min keeps the unsigned
    // subtraction from wrapping round when marks exceeds 255.
    return cutUTF8(leaf, kLongestEntry - std::min(marks, kLongestEntry));
}

// Copies a file through a temporary file in the target's folder, so that the
// target never appears half-written; replace decides whether an existing
// target gives way.
bool copyThroughTemporary(const std::string& from, const std::string& to, bool replace)
{
    const fs::path target(to);
    // Each copy claims a temporary name of its own, so two copies to the same
    // target never write into or remove each other's temporary.
    std::string pattern =
        (target.parent_path() / (".~" + nameForTemporary(target.filename().string(), 15) + ".XXXXXX.part")).string();
    // mkstemps() replaces the six X in place and creates the file; the 5 is the length of ".part",
    // which must follow the X directly.
    const int fd = ::mkstemps(pattern.data(), 5);
    if (fd < 0)
        return false;
    ::close(fd);
    const fs::path temp(pattern);
    std::error_code ec;
    // overwrite_existing is needed because mkstemps() has already created the empty temporary.
    if (!fs::copy_file(from, temp, fs::copy_options::overwrite_existing, ec) || ec) {
        // A copy that failed part-way leaves what it wrote so far.
        std::error_code ignored;
        fs::remove(temp, ignored);
        return false;
    }
    // Both names lie in one folder, so a plain rename suffices, and readers of the target see
    // either the old file or the complete new one. Without replace, an existing target makes the
    // placing fail and the temporary is removed.
    const bool placed = replace ? ::rename(temp.c_str(), to.c_str()) == 0 : renameNoReplace(temp.string(), to);
    if (!placed) {
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

} // namespace

void setVolumeList(IVolumeList* volumes)
{
    // The object is not owned: it must outlive its use here. Null brings back the built-in list.
    gVolumes.store(volumes ? volumes : &gNoVolumes);
}

void setElevation(IElevation* elevation)
{
    gElevation.store(elevation ? elevation : &gNoElevation);
}

void setContainerAccess(IContainerAccess* containers)
{
    // Null is allowed and means that no container contents can be found: exists() then answers
    // false and getSize() 0 for names with a sub-path.
    gContainers.store(containers);
}

IContainerAccess* containerAccess()
{
    return gContainers.load();
}

// On success an empty, closed file exists under the returned name, and the caller has to rename or
// remove it. For "a/b.txt" the name looks like "a/.~b.txt.1a2b3c4d.part"; a target without a slash
// gets its temporary in the working directory.
bool createTemporaryFileBeside(const std::string& target, std::string& temporary)
{
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    // ".~", "." and eight digits, ".part".
    const std::string leaf = nameForTemporary(slash == std::string::npos ? target : target.substr(slash + 1), 16);
    struct stat existing { };
    // A regular file that is about to be replaced hands its permission bits to the temporary, so a
    // later rename over it keeps them.
    const bool keepMode = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    for (int attempt = 0; attempt < 16; ++attempt) {
        temporary = folder + ".~" + leaf + "." + uuidToString(generateUUID()).substr(0, 8) + ".part";
        // O_EXCL refuses a name that is already taken, so two writers never share a temporary.
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            // Set through fchmod() since the mode given to open() is narrowed by the umask.
            if (keepMode)
                ::fchmod(fd, existing.st_mode & 07777);
            ::close(fd);
            return true;
        }
        // Only a name clash is worth another random name; a missing folder or a denied write would
        // fail all 16 times.
        if (errno != EEXIST)
            return false;
    }
    return false;
}

// Removes what createTemporaryFileBeside left for this target, including temporaries of other
// writers, so call it while no other write to the target is under way. Folder, name cut and marks
// must be formed as they are there, or nothing matches.
void removeTemporariesBeside(const std::string& target)
{
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string prefix =
        ".~" + nameForTemporary(slash == std::string::npos ? target : target.substr(slash + 1), 16) + ".";
    constexpr std::size_t kRandom = 8;
    const std::string suffix = ".part";
    std::error_code ec;
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : fs::path(folder), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The length is tested first: it guarantees that the suffix comparison starts inside the
        // name, where compare() would otherwise throw. It also passes over copyThroughTemporary's
        // files for the same target, which have six random characters and not eight.
        if (name.size() != prefix.size() + kRandom + suffix.size() || name.compare(0, prefix.size(), prefix) != 0
            || name.compare(prefix.size() + kRandom, suffix.size(), suffix) != 0)
            continue;
        const std::string random = name.substr(prefix.size(), kRandom);
        if (!std::all_of(random.begin(), random.end(), [](unsigned char c) { return std::isxdigit(c) != 0; }))
            continue;
        std::error_code kind;
        // symlink_status() does not follow links, so a link or folder that happens to match the
        // pattern stays.
        if (fs::is_regular_file(fs::symlink_status(it->path(), kind)))
            ::unlink(it->path().c_str());
    }
}

bool writeFully(int fd, const void* data, std::size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // write() may take only part of the bytes, so the loop goes on from where it stopped. A
        // signal before any byte was written is retried; a result of 0 counts as failure, which
        // keeps the loop from spinning. Size 0 succeeds without a call.
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= std::size_t(n);
    }
    return true;
}

bool diskPathOf(const FileName& name, std::string& path)
{
    if (name.fullPath().empty())
        return false;
    return diskPathOfText(name.fullPath(), name.isPosix(), path);
}

// ------------------------------------------------------------ existence

bool exists(const FileName& name)
{
    std::string path;
    if (!diskPathOf(name, path))
        return false;
    // stat() accepts "dir/", but a name with its trailing separator is a
    // folder name, which this test must not find.
    if (isSeparator(path.back()))
        return false;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    // For a file inside a container the disk test above covered only the path; whether the content
    // exists is for the container access to say.
    if (name.kind() == FileName::kFile && !name.subPath().empty()) {
        IContainerAccess* containers = gContainers.load();
        return containers && containers->contentExists(name);
    }
    return true;
}

bool folderExists(const FileName& name)
{
    if (name.fullPath().empty())
        return false;
    std::string path;
    return folderDiskPath(name, path) && isDirectory(path);
}

// ------------------------------------------------------------ information

bool getFileInfo(const FileName& name, FileInfo& info)
{
    std::string path;
    const bool ok = name.kind() == FileName::kFolder ? folderDiskPath(name, path) : diskPathOf(name, path);
    if (!ok)
        return false;
    // A trailing separator would make filename() below return an empty leaf, and the hidden test
    // would miss ".config/".
    if (path.size() > 1 && isSeparator(path.back()))
        path.pop_back();
    struct statx sx {};
    // statx() is used because plain stat() carries no creation time.
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return false;
    info.modified = fromTimespec(sx.stx_mtime);
    info.accessed = fromTimespec(sx.stx_atime);
    // Not every file system records a creation time; the mask tells whether the field was filled,
    // and the modification time stands in when it was not.
    info.created = (sx.stx_mask & STATX_BTIME) ? fromTimespec(sx.stx_btime) : info.modified;
    const uint64_t size = S_ISDIR(sx.stx_mode) ? 0 : sx.stx_size;
    // Rounds to the nearest KiB: 511 bytes give 0, 1535 give 1 and 1536 give 2. Folders count as
    // 0.
    info.sizeKiB = static_cast<uint32_t>((size + 512) / 1024);
    info.size = static_cast<uint32_t>(size);
    info.attributes = 0;
    // Read-only means that no one has a write bit, not that the caller lacks the right to write.
    if ((sx.stx_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        info.attributes |= kAttributeReadOnly;
    const std::string leaf = fs::path(path).filename().string();
    // The size test leaves out ".", which is no hidden name.
    if (leaf.size() > 1 && leaf[0] == '.' && leaf != "..")
        info.attributes |= kAttributeHidden;
    return true;
}

// 0 stands for an empty file as well as for a folder, a missing file or a refused path, so a
// caller that must tell them apart needs exists() or getFileInfo().
uint64_t getSize(const FileName& name)
{
    if (name.kind() == FileName::kFile && !name.subPath().empty()) {
        IContainerAccess* containers = gContainers.load();
        return containers ? containers->contentSize(name) : 0;
    }
    std::string path;
    if (!diskPathOf(name, path))
        return 0;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return 0;
    return static_cast<uint64_t>(st.st_size);
}

bool toLocalTime(const pt::ptime& utc, pt::ptime& local)
{
    // Infinite and not-a-date values have no calendar form; local stays unchanged.
    if (utc.is_special())
        return false;
    const pt::ptime epoch(boost::gregorian::date(1970, 1, 1));
    const pt::time_duration since = utc - epoch;
    int64_t seconds = since.total_seconds();
    int64_t micro = since.total_microseconds() - seconds * 1000000;
    // Times before 1970 are cut towards zero, but localtime_r() needs whole seconds with a
    // fraction that counts forward. For -1.5 s, seconds is -1 and micro -500000; the correction
    // gives -2 s and 500000 µs.
    if (micro < 0) {
        micro += 1000000;
        --seconds;
    }
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm {};
    if (!::localtime_r(&t, &tm))
        return false;
    // tm counts years from 1900 and months from 0, hence the two additions.
    local = pt::ptime(boost::gregorian::date(static_cast<unsigned short>(tm.tm_year + 1900),
                                             static_cast<unsigned short>(tm.tm_mon + 1),
                                             static_cast<unsigned short>(tm.tm_mday)),
                      pt::hours(tm.tm_hour) + pt::minutes(tm.tm_min) + pt::seconds(tm.tm_sec) +
                          pt::microseconds(micro));
    return true;
}

pt::ptime fileTimeToTimePoint(uint64_t fileTime)
{
    // The input counts steps of 100 ns from 1601, so the last digit is dropped. Whole days go to
    // the date and the rest to the time of day: 864000000000 gives one day and 0 µs, which is 2
    // January 1601.
    const uint64_t micro = fileTime / 10;
    const uint64_t microPerDay = 86400ULL * 1000000ULL;
    return pt::ptime(boost::gregorian::date(1601, 1, 1) + boost::gregorian::days(static_cast<long>(micro / microPerDay)),
                     pt::microseconds(static_cast<int64_t>(micro % microPerDay)));
}

// ------------------------------------------------------------ folders

bool createSingleFolder(const FileName& name)
{
    // A folder that is already there counts as success. The parent must exist, since only one
    // level is made.
    if (folderExists(name))
        return true;
    std::string path;
    return folderDiskPath(name, path) && makeDirectory(path);
}

bool createFolder(const FileName& name, bool recursive)
{
    if (!recursive)
        return createSingleFolder(name);
    const FileName folder(name, FileName::kFolder);
    const bool posix = folder.isPosix();
    const char separator = posix ? '/' : '\\';
    std::string built;
    for (PathIterator it = PathIterator::beginFromRoot(folder); !it.atEnd(); it.next()) {
        // A first component that already ends in a separator, as a root may, must not get a second
        // one.
        if (!built.empty() && built.back() != separator)
            built += separator;
        built += it.component();
        std::string path;
        if (!diskPathOfText(built, posix, path))
            return false;
        // Existing levels are passed over. When a later level fails, the folders made so far stay.
        if (isDirectory(path))
            continue;
        if (!makeDirectory(path))
            return false;
    }
    // A name without any component has created nothing and is no success.
    return !built.empty();
}

bool createFolderElevated(const FileName& name)
{
    IElevation* elevation = gElevation.load();
    if (!elevation->createElevatedFileObject())
        return false;
    if (elevation->elevationInUse()) {
        IElevatedFileObject* object = elevation->elevatedFileObject();
        // The elevated object reports 0 for success.
        return object && object->createFolder(toWideString(name.fullPath())) == 0;
    }
    if (!gVolumes.load()->volumeIsReady(name))
        return false;
    std::string path;
    // Unlike createSingleFolder, this fails when the folder already exists, because mkdir() then
    // fails.
    return folderDiskPath(name, path) && makeDirectory(path);
}

bool removeFolder(const FileName& name)
{
    std::string path;
    // rmdir() takes empty folders only, so contents are never deleted with the folder.
    return folderDiskPath(name, path) && ::rmdir(path.c_str()) == 0;
}

// ------------------------------------------------------------ files

bool deleteFile(const FileName& name)
{
    std::string path;
    return diskPathOf(name, path) && ::unlink(path.c_str()) == 0;
}

bool copyFile(const FileName& source, const FileName& target, bool failIfExists)
{
    std::string from, to;
    if (!diskPathOf(source, from) || !diskPathOf(target, to))
        return false;
    return copyThroughTemporary(from, to, !failIfExists);
}

bool moveFile(const FileName& source, const FileName& target)
{
    std::string from, to;
    // Fails on an existing target and across file systems; moveFileAnywhere covers the latter by
    // copying.
    return diskPathOf(source, from) && diskPathOf(target, to) && renameNoReplace(from, to);
}

bool moveFileAnywhere(const FileName& source, const FileName& target)
{
    std::string from, to;
    if (!diskPathOf(source, from) || !diskPathOf(target, to))
        return false;
    if (renameNoReplace(from, to))
        return true;
    // Reads the errno renameNoReplace left, so nothing may be called in between. Only a move
    // between file systems goes on to the copy; an existing target ends here.
    if (errno != EXDEV)
        return false;
    if (!copyThroughTemporary(from, to, false))
        return false;
    if (::unlink(from.c_str()) != 0) {
        // Leave one copy, not two that may drift apart.
        ::unlink(to.c_str());
        return false;
    }
    return true;
}

bool moveFolder(const FileName& source, const FileName& target)
{
    std::string from, to;
    // There is no copying fallback, so both folders must be on one file system.
    return folderDiskPath(source, from) && folderDiskPath(target, to) && renameNoReplace(from, to);
}

bool createEmptyFile(const FileName& name)
{
    if (name.kind() != FileName::kFile || !name.fileType())
        return false;
    std::string path;
    if (!diskPathOf(name, path))
        return false;
    struct stat st {};
    // An existing file is a success and keeps its contents; FileStorage::open relies on this for
    // its read-write mode and empties the file itself in write mode.
    if (::stat(path.c_str(), &st) == 0)
        return !S_ISDIR(st.st_mode);
    // O_EXCL makes the call fail if something has taken the name since the test above.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// ------------------------------------------------------------ trash

namespace {

std::string percentEncode(const std::string& path)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Works on bytes, so a space becomes "%20" and a two-byte UTF-8 character becomes two escapes.
    // The unsigned type keeps c >> 4 within 0 to 15 as an index for bytes above 127.
    for (unsigned char c : path) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

fs::path trashFolder()
{
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // A relative value is treated as if it were unset. With no usable HOME either, the empty path
    // makes trashItem give up.
    if (dataHome && dataHome[0] == '/')
        return fs::path(dataHome) / "Trash";
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/')
        return {};
    return fs::path(home) / ".local" / "share" / "Trash";
}

bool writeAll(int fd, const std::string& text) { return writeFully(fd, text.data(), text.size()); }

// Moves exactly the item at path into the home trash with its info record.
bool trashItem(const std::string& itemPath)
{
    std::error_code ec;
    // The record has to name the place to restore to, so a relative path is completed first. A
    // path ending in a separator has no file name and is refused.
    const fs::path item = fs::absolute(fs::path(itemPath), ec);
    if (ec || item.filename().empty())
        return false;
    struct stat itemStat {};
    // lstat() makes a link itself the item to trash, even when its target is gone.
    if (::lstat(item.c_str(), &itemStat) != 0)
        return false;
    const fs::path trash = trashFolder();
    if (trash.empty())
        return false;
    const fs::path files = trash / "files";
    const fs::path infos = trash / "info";
    fs::create_directories(files, ec);
    fs::create_directories(infos, ec);
    struct stat filesStat {};
    // The results of create_directories are not looked at above; this test decides whether both
    // folders are really there.
    if (::stat(files.c_str(), &filesStat) != 0 || !S_ISDIR(filesStat.st_mode) || !isDirectory(infos.string()))
        return false;
    // The home trash takes items of its own file system only.
    if (filesStat.st_dev != itemStat.st_dev)
        return false;

    std::time_t now = std::time(nullptr);
    std::tm tm {};
    ::localtime_r(&now, &tm);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &tm);
    const std::string record =
        "[Trash Info]\nPath=" + percentEncode(item.lexically_normal().string()) + "\nDeletionDate=" + date + "\n";

    const std::string leaf = item.filename().string();
    for (int attempt = 1; attempt < 10000; ++attempt) {
        // Clashing names are numbered from 2: "a.txt", "a.txt.2", "a.txt.3".
        const std::string entry = attempt == 1 ? leaf : leaf + "." + std::to_string(attempt);
        const fs::path info = infos / (entry + ".trashinfo");
        // Creating the info record exclusively claims the entry name.
        const int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        // The record reaches the disk before the item moves, so an item in the trash does not lack
        // the note of where it came from.
        const bool written = writeAll(fd, record) && ::fsync(fd) == 0;
        ::close(fd);
        if (written && renameNoReplace(item.string(), (files / entry).string()))
            return true;
        // Saved before unlink(), which may change errno. EEXIST means that "files" holds an item
        // of this name without a record, so the next number is tried; other failures end the
        // attempt, with the record removed.
        const int moveError = errno;
        ::unlink(info.c_str());
        if (!written || moveError != EEXIST)
            return false;
    }
    return false;
}

} // namespace

bool moveToRecycleBin(const FileName& name, bool deleteOnFailure, FileName* trashedName)
{
    if (trashedName)
        trashedName->clear();
    std::string path;
    bool ok = false;
    // Content inside a container is no disk item of its own, so ok stays false and only the
    // deletion fallback is left.
    if (name.subPath().empty()) {
        if (name.kind() == FileName::kFolder)
            ok = folderDiskPath(name, path);
        else
            ok = diskPathOf(name, path);
    }
    if (ok && trashItem(path)) {
        if (trashedName)
            trashedName->setPath(name.fullPath());
        return true;
    }
    // deleteFile uses unlink(), which does not remove folders, so a folder that could not be
    // trashed stays and the result is false.
    return deleteOnFailure ? deleteFile(name) : false;
}

// ------------------------------------------------------------ locks

namespace {

bool lockWith(std::FILE* file, int operation)
{
    if (!file)
        return false;
    const int fd = ::fileno(file);
    if (fd < 0)
        return false;
    // flock() locks belong to the open file description, whole-file, and work
    // on descriptors opened for reading too; two opens of one file conflict
    // even inside one process.
    int result;
    // A signal can interrupt the wait for a lock; without the retry that would look like a
    // refusal.
    do {
        result = ::flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

} // namespace

bool lockFileExclusive(std::FILE* file)
{
    return lockWith(file, LOCK_EX);
}

bool tryLockFileExclusive(std::FILE* file)
{
    // LOCK_NB turns a held lock into an immediate false, which looks the same as any other
    // failure.
    return lockWith(file, LOCK_EX | LOCK_NB);
}

bool unlockFile(std::FILE* file)
{
    // Bytes still in the stdio buffer would be written after others may lock the file, so flush
    // first, as FileStorage::close does.
    return lockWith(file, LOCK_UN);
}

// ------------------------------------------------------------ free space

uint64_t freeSpaceForCaller(const std::string& text)
{
    const FileName name(text);
    std::string path;
    if (!diskPathOf(name, path))
        return 0;
    struct statvfs vfs {};
    if (::statvfs(path.c_str(), &vfs) != 0)
        return 0;
    // f_bavail leaves out blocks reserved for privileged users, and it counts in units of
    // f_frsize. Both are widened first so that the product is formed in 64 bits.
    return static_cast<uint64_t>(vfs.f_bavail) * static_cast<uint64_t>(vfs.f_frsize);
}

uint64_t freeSpaceForCallerKiB(const std::string& path)
{
    return freeSpaceForCaller(path) >> 10;
}

// ------------------------------------------------------------ elevated write channel

namespace {

struct ElevatedChannel {
    std::mutex mutex;
    int32_t openMode = 0; // 0 none, 34 new file, 33 existing file
    std::FILE* direct = nullptr;
};

ElevatedChannel& channel()
{
    // Created at first use, so it is ready even for calls made during static initialisation.
    static ElevatedChannel instance;
    return instance;
}

constexpr int32_t kElevatedCreate = 34;
constexpr int32_t kElevatedOpenExisting = 33;

} // namespace

bool openElevatedFile(const FileName& name, bool create)
{
    ElevatedChannel& ch = channel();
    std::lock_guard<std::mutex> lock(ch.mutex);
    ch.openMode = 0;
    IElevation* elevation = gElevation.load();
    if (!elevation->createElevatedFileObject())
        return false;
    const int32_t mode = create ? kElevatedCreate : kElevatedOpenExisting;
    if (elevation->elevationInUse()) {
        IElevatedFileObject* object = elevation->elevatedFileObject();
        if (!object)
            return false;
        // Set before the object opens the file, so closeElevatedFile still calls the object's
        // close() when that open fails.
        ch.openMode = mode;
        return object->open(toWideString(name.fullPath()), mode) == 0;
    }
    if (!create && !exists(name))
        return false;
    std::string path;
    if (!diskPathOf(name, path) || isDirectory(path))
        return false;
    ch.openMode = mode;
    // The channel holds one direct file at a time; opening another closes the previous one.
    if (ch.direct)
        std::fclose(ch.direct);
    ch.direct = std::fopen(path.c_str(), create ? "wb" : "rb");
    return ch.direct != nullptr;
}

bool writeElevatedFile(const void* bytes, uint32_t count)
{
    ElevatedChannel& ch = channel();
    std::lock_guard<std::mutex> lock(ch.mutex);
    IElevation* elevation = gElevation.load();
    if (!elevation->createElevatedFileObject())
        return false;
    // The branch is chosen anew on each call, so elevation must not change between opening and
    // closing a file.
    if (elevation->elevationInUse()) {
        IElevatedFileObject* object = elevation->elevatedFileObject();
        return object && object->write(static_cast<const int8_t*>(bytes), count) == 0;
    }
    if (!ch.direct)
        return false;
    // The bytes may still sit in the stdio buffer after a true result; a full disk can show up as
    // late as closeElevatedFile, whose result therefore matters.
    return count == 0 || std::fwrite(bytes, 1, count, ch.direct) == count;
}

bool closeElevatedFile()
{
    ElevatedChannel& ch = channel();
    std::lock_guard<std::mutex> lock(ch.mutex);
    if (ch.openMode == 0)
        return true;
    // Reset before the outcome is known, so a second close does nothing and returns true even when
    // this one fails.
    ch.openMode = 0;
    IElevation* elevation = gElevation.load();
    if (elevation->elevationInUse() && elevation->elevatedFileObject())
        return elevation->elevatedFileObject()->close() == 0;
    if (!ch.direct)
        return true;
    const bool closed = std::fclose(ch.direct) == 0;
    ch.direct = nullptr;
    return closed;
}

void releaseElevatedFileObject()
{
    // The file is closed while the object that may hold it still exists. The channel's mutex is
    // free again when this returns.
    closeElevatedFile();
    gElevation.load()->releaseElevatedFileObject();
}

} // namespace QV::GP
