#include "services/operations/installer_steps.h"

#include "varave/gp/zip_extraction.h"

#include <unzip.h>

#include <sys/stat.h>

#include <algorithm>
#include <system_error>
#include <vector>

namespace QV::Pelvar {

namespace {

std::u16string toU16(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    std::u16string out;
    // Paths here are checked to be ASCII before they reach the reader.
    for (char8_t c : text)
        out.push_back(static_cast<char16_t>(c));
    return out;
}

bool isAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// True when an entry name could place a file outside the folder.
bool isEscapingEntryName(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos)
        return true;
    if (name.size() >= 2 && name[1] == ':')
        return true;
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        if (name.compare(start, end - start, "..") == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// Lists the archive and checks every entry before anything is written.
bool isAcceptableInstallerArchive(const std::filesystem::path& archive) {
    unzFile zip = unzOpen64(archive.c_str());
    if (!zip)
        return false;
    bool acceptable = true;
    std::uint64_t entries = 0;
    std::uint64_t totalBytes = 0;
    for (int status = unzGoToFirstFile(zip); acceptable && status == UNZ_OK; status = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        char name[4096];
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) {
            acceptable = false;
            break;
        }
        const bool madeOnUnix = (info.version >> 8) == 3;
        const bool isLink = madeOnUnix && ((info.external_fa >> 16) & S_IFMT) == S_IFLNK;
        totalBytes += info.uncompressed_size;
        acceptable = !isLink && !isEscapingEntryName(name) && ++entries <= kMaxInstallerArchiveEntries &&
                     totalBytes <= kMaxInstallerArchiveBytes;
    }
    unzClose(zip);
    return acceptable;
}

} // namespace

ZipArchive::ZipArchive(const std::filesystem::path& path) : handle_(GP::openArchive(toU16(path))) {}

ZipArchive::~ZipArchive() {
    try {
        GP::closeArchive(handle_);
    } catch (...) {
    }
}

void ZipArchive::extractAll(const std::filesystem::path& destination) { GP::extractAll(handle_, toU16(destination)); }

std::string installerFolderName(const std::string& archiveName) {
    std::string name = archiveName;
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || std::string_view("<>:\"|?*").find(c) != std::string_view::npos)
            c = '_';
    while (!name.empty() && (name.back() == '.' || name.back() == ' '))
        name.pop_back();
    if (name.empty() || name == "." || name == "..")
        name = "installer";
    return name;
}

std::uint32_t createInstallerFolder(const std::filesystem::path& tempRoot, const std::string& archiveName,
                                    std::filesystem::path& out) {
    const std::string base = installerFolderName(archiveName);
    std::error_code error;
    for (unsigned n = 0; n <= kMaxInstallerFolderSuffix; ++n) {
        std::filesystem::path candidate = tempRoot / (n == 0 ? base : base + "_" + std::to_string(n));
        if (std::filesystem::exists(candidate, error) || error)
            continue;
        std::filesystem::create_directories(tempRoot, error);
        // create_directory fails when another process took the name first.
        if (!std::filesystem::create_directory(candidate, error)) {
            if (error)
                return 11;
            continue;
        }
        out = candidate;
        return 0;
    }
    return 11;
}

bool extractInstallerArchive(const std::filesystem::path& archive, const std::filesystem::path& folder) {
    if (!isAscii(archive.string()) || !isAscii(folder.string()))
        return false;
    if (!isAcceptableInstallerArchive(archive))
        return false;
    try {
        ZipArchive zip(archive);
        zip.extractAll(folder);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::uint32_t findInstallerExecutable(const std::filesystem::path& folder, std::filesystem::path& out) {
    std::error_code error;
    std::vector<std::string> names;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file(error) && !it->is_symlink(error))
            names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        if (name.find(".exe") != std::string::npos) {
            out = folder / name;
            return 0;
        }
    return 1;
}

std::uint32_t mapInstallerExitCode(std::uint32_t exitCode, const std::function<std::uint32_t()>& verify) {
    switch (exitCode) {
    case 0: return verify ? verify() : 1;
    case 1:
    case 201: case 202: case 203: case 204:
    case 211:
    case 213: case 214: case 215:
    case 217: return 1;
    case 205: case 212: case 216: return 13;
    case 206: case 207: case 210: case 218: return 14;
    case 208: return 12;
    case 220: case 221: case 222: return 4;
    default: return 0;
    }
}

} // namespace QV::Pelvar
