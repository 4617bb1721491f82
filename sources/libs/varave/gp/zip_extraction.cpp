#include "varave/gp/zip_extraction.h"

#include "varave/gp/file_system.h"
#include "varave/gp/text_encoding.h"

#include <ioapi.h>
#include <unzip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace QV::GP {

namespace {

constexpr const char* kDestinationMissing = "Destination folder does not exist.";
constexpr const char* kNoFiles = "No files found in archive.";
constexpr const char* kNoFileInfo = "Could not retrieve archive's file infos.";
constexpr const char* kExtractFailed = "Extracting file failed.";
constexpr const char* kCannotOpenTarget = "Could not open destination file.";

// Zip's "made by" host of Unix systems, whose entries carry a file mode in
// the upper half of the external attributes.
constexpr unsigned kUnixHost = 3;
constexpr std::size_t kReadChunk = 64 * 1024;

// Whether `path` lies in `root` (both canonical): root itself or below it.
bool inside(const fs::path& root, const fs::path& path)
{
    auto r = root.begin();
    auto p = path.begin();
    for (; r != root.end(); ++r, ++p) {
        if (p == path.end() || *r != *p)
            return false;
    }
    return true;
}

bool isSymbolicLinkEntry(const unz_file_info64& info)
{
    const unsigned host = unsigned(info.version >> 8) & 0xFF;
    return host == kUnixHost && ((info.external_fa >> 16) & S_IFMT) == S_IFLNK;
}

// Steps from `folder` (canonical, inside root) into its child `name`,
// creating it when missing. The step answers the child's canonical path;
// false when the child leads outside the root (a link) and the entry is to
// be skipped. Throws when the child exists and is no folder or cannot be
// made.
bool enterFolder(const fs::path& root, fs::path& folder, const std::string& name)
{
    const fs::path child = folder / name;
    struct stat st {};
    if (::lstat(child.c_str(), &st) != 0) {
        if (errno != ENOENT || (::mkdir(child.c_str(), 0777) != 0 && errno != EEXIST))
            throw std::runtime_error(kCannotOpenTarget);
        if (::lstat(child.c_str(), &st) != 0)
            throw std::runtime_error(kCannotOpenTarget);
    }
    if (S_ISLNK(st.st_mode)) {
        std::error_code error;
        const fs::path resolved = fs::canonical(child, error);
        if (error || !inside(root, resolved))
            return false;
        if (!fs::is_directory(resolved, error))
            throw std::runtime_error(kCannotOpenTarget);
        folder = resolved;
        return true;
    }
    if (!S_ISDIR(st.st_mode))
        throw std::runtime_error(kCannotOpenTarget);
    folder = child;
    return true;
}

bool enoughSpace(const fs::path& folder, std::uint64_t bytes)
{
    struct statvfs vfs {};
    if (::statvfs(folder.c_str(), &vfs) != 0)
        return true; // the write itself then tells
    return std::uint64_t(vfs.f_bavail) * vfs.f_frsize >= bytes;
}

// Removes the temporary file unless it was handed over.
struct TemporaryFile {
    fs::path path;
    int fd = -1;
    ~TemporaryFile()
    {
        if (fd >= 0)
            ::close(fd);
        if (!path.empty())
            ::unlink(path.c_str());
    }
};

// Closes the open entry whatever happens; a failed checksum of an entry read
// to its end fails it.
struct OpenEntry {
    unzFile zip;
    bool closed = false;
    int close()
    {
        closed = true;
        return unzCloseCurrentFile(zip);
    }
    ~OpenEntry()
    {
        if (!closed)
            unzCloseCurrentFile(zip);
    }
};

// Streams the open entry into a temporary file in `folder` and, once it is
// whole and its checksum holds, renames it to `target`.
void writeEntry(OpenEntry& entry, const unz_file_info64& info, const fs::path& folder, const fs::path& target)
{
    unzFile zip = entry.zip;
    if (info.uncompressed_size > kZipEntrySizeLimit || !enoughSpace(folder, info.uncompressed_size))
        throw std::runtime_error(kExtractFailed);
    TemporaryFile temp;
    std::string temporary;
    if (!createTemporaryFileBeside(target.string(), temporary))
        throw std::runtime_error(kCannotOpenTarget);
    temp.path = temporary;
    temp.fd = ::open(temporary.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    if (temp.fd < 0)
        throw std::runtime_error(kCannotOpenTarget);

    std::vector<char> chunk(kReadChunk);
    std::uint64_t total = 0;
    for (;;) {
        const int n = unzReadCurrentFile(zip, chunk.data(), unsigned(chunk.size()));
        if (n < 0)
            throw std::runtime_error(kExtractFailed);
        if (n == 0)
            break;
        total += unsigned(n);
        if (total > info.uncompressed_size)
            throw std::runtime_error(kExtractFailed);
        if (!writeFully(temp.fd, chunk.data(), std::size_t(n)))
            throw std::runtime_error(kExtractFailed);
    }
    if (total != info.uncompressed_size)
        throw std::runtime_error(kExtractFailed);
    const int fd = temp.fd;
    temp.fd = -1;
    if (::close(fd) != 0 || entry.close() != UNZ_OK)
        throw std::runtime_error(kExtractFailed);
    if (::rename(temp.path.c_str(), target.c_str()) != 0)
        throw std::runtime_error(kCannotOpenTarget);
    temp.path.clear();
}

// What a handle points to. The zip reader cannot open an archive whose end
// record is its first byte (an archive without entries): such an archive is
// recognised here and held without a reader.
struct ZipArchiveState {
    unzFile zip = nullptr;
};

bool isEmptyArchive(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    unsigned char record[22];
    const std::size_t got = std::fread(record, 1, sizeof record, file);
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fclose(file);
    auto word = [&](int at) { return unsigned(record[at] | record[at + 1] << 8); };
    // End record: signature, disk numbers, entry counts, directory size and
    // offset all 0, then the comment length, which must fill the file.
    return got == sizeof record && std::memcmp(record, "PK\x05\x06", 4) == 0 && word(4) == 0 && word(6) == 0 &&
           word(8) == 0 && word(10) == 0 && word(12) == 0 && word(14) == 0 && word(16) == 0 && word(18) == 0 &&
           size == long(sizeof record + word(20));
}

void extractEntry(unzFile zip, const fs::path& root)
{
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        throw std::runtime_error(kNoFileInfo);
    // The whole name, however long: a cut name would write another file.
    std::string name(std::size_t(info.size_filename) + 1, '\0');
    if (unzGetCurrentFileInfo64(zip, &info, name.data(), uLong(name.size()), nullptr, 0, nullptr, 0) != UNZ_OK)
        throw std::runtime_error(kNoFileInfo);
    name.resize(std::size_t(info.size_filename));

    std::vector<std::string> components;
    if (isSymbolicLinkEntry(info) || !zipEntryComponents(name, components) || components.empty())
        return;
    const bool folderEntry = name.back() == '/' || name.back() == '\\';

    fs::path folder = root;
    const std::size_t folderCount = folderEntry ? components.size() : components.size() - 1;
    for (std::size_t i = 0; i < folderCount; ++i) {
        if (!enterFolder(root, folder, components[i]))
            return;
    }
    if (folderEntry)
        return;
    const fs::path target = folder / components.back();
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return; // an existing folder of that name ends the entry

    if (unzOpenCurrentFile(zip) != UNZ_OK)
        throw std::runtime_error(kExtractFailed);
    OpenEntry entry{zip};
    writeEntry(entry, info, folder, target);
}

} // namespace

bool zipEntryComponents(const std::string& name, std::vector<std::string>& components)
{
    components.clear();
    if (name.empty() || name[0] == '/' || name[0] == '\\')
        return false;
    std::size_t start = 0;
    bool first = true;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        const std::string part = name.substr(start, end - start);
        // "C:" leading a name is a Windows drive: an absolute name.
        if (first && part.size() >= 2 && part[1] == ':' && std::isalpha(static_cast<unsigned char>(part[0])))
            return false;
        first = false;
        if (part == "..") {
            if (components.empty())
                return false;
            components.pop_back();
        } else if (!part.empty() && part != ".") {
            components.push_back(part);
        }
        start = end + 1;
    }
    return true;
}

ZipArchiveHandle openArchive(const std::u16string& path)
{
    const std::string narrow = toUTF8String(path);
    std::error_code error;
    const fs::file_status status = fs::status(narrow, error);
    if (error || !fs::exists(status))
        throw std::invalid_argument("Archive \"" + narrow + "\" could not be found.");
    zlib_filefunc64_def functions;
    fill_fopen64_filefunc(&functions);
    unzFile zip = unzOpen2_64(narrow.c_str(), &functions);
    if (!zip && !isEmptyArchive(narrow))
        throw std::runtime_error("Archive could not be opened.");
    return new ZipArchiveState{zip};
}

void extractAll(ZipArchiveHandle archive, const std::u16string& destination)
{
    std::error_code error;
    const fs::path root = fs::canonical(toUTF8String(destination), error);
    if (error || !fs::is_directory(root, error))
        throw std::invalid_argument(kDestinationMissing);
    if (!archive)
        throw std::runtime_error(kNoFiles);
    unzFile zip = static_cast<ZipArchiveState*>(archive)->zip;
    if (!zip || unzGoToFirstFile(zip) != UNZ_OK)
        throw std::runtime_error(kNoFiles);
    do {
        extractEntry(zip, root);
    } while (unzGoToNextFile(zip) == UNZ_OK);
}

void closeArchive(ZipArchiveHandle archive)
{
    auto* state = static_cast<ZipArchiveState*>(archive);
    if (!state)
        throw std::runtime_error("Archive could not be closed.");
    const int result = state->zip ? unzClose(state->zip) : UNZ_OK;
    delete state;
    if (result != UNZ_OK)
        throw std::runtime_error("Archive could not be closed.");
}

} // namespace QV::GP
