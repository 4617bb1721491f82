#pragma once
// The steps of a product installation that touch files and archives: the
// installer folder made from the archive's name, the archive's checked
// extraction into it, the search for the installer program and the meaning
// of its exit code.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace QV::Pelvar {

// An open zip archive for as long as it lives; closing never throws.
class ZipArchive {
public:
    // Throws what the zip reader throws for a missing or unreadable archive.
    explicit ZipArchive(const std::filesystem::path& path);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;
    // Throws what the zip reader throws when extraction fails.
    void extractAll(const std::filesystem::path& destination);

private:
    void* handle_;
};

// The installer folder's name for an archive name: only its last component,
// without its extension, with every character a file name cannot hold
// replaced by "_"; "installer" when nothing is left.
std::string installerFolderName(const std::string& archiveName);

inline constexpr unsigned kMaxInstallerFolderSuffix = 10000;

// A new folder below `tempRoot` named after the archive: "<name>", else the
// first free "<name>_<n>" (n from 1 to 10,000). 0 made, 11 none free or not
// creatable.
std::uint32_t createInstallerFolder(const std::filesystem::path& tempRoot, const std::string& archiveName,
                                    std::filesystem::path& out);

inline constexpr std::uint64_t kMaxInstallerArchiveBytes = std::uint64_t{4} << 30;
inline constexpr std::uint64_t kMaxInstallerArchiveEntries = 100000;

// False when the archive holds an entry that could land outside the folder
// (a ".." component, an absolute name, a drive, a backslash path) or a
// symbolic link, more than 100,000 entries or above 4 GiB uncompressed, or
// when the reader fails; true when everything was extracted.
bool extractInstallerArchive(const std::filesystem::path& archive, const std::filesystem::path& folder);

// The first regular file, in byte-wise name order, whose name contains
// ".exe". 0 found, 1 none (or no folder).
std::uint32_t findInstallerExecutable(const std::filesystem::path& folder, std::filesystem::path& out);

// The installation's result for the installer's exit code; exit code 0
// gives what `verify` answers.
std::uint32_t mapInstallerExitCode(std::uint32_t exitCode, const std::function<std::uint32_t()>& verify);

} // namespace QV::Pelvar
