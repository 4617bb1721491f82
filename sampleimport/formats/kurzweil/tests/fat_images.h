#pragma once
// FAT16 disk images laid out by an independent writer: Debian's dosfstools
// (mkfs.fat) makes the volume and mtools (mmd, mcopy, mdel) fills it, so the
// Kurzweil and MPC disk readers are checked against a file system they did
// not write. The seed writer of the fuzz targets uses the same helper, so it
// runs the tools through std::system and needs nothing of the test support.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace morvex::test {

struct FatDisk {
    // The volume's size in KiB (FAT16 needs at least 4,085 clusters).
    int kib = 10200;
    int blocksPerCluster = 2;
    // Where the volume starts in the image, in 512-byte blocks.
    int offsetBlocks = 0;
    // A volume label entry in the root directory when not empty.
    std::string label;
};

struct FatStep {
    enum class Kind { copy, remove, folder };
    Kind kind = Kind::copy;
    // The path on the volume, "/" between folders: upper-case 8.3 names, so
    // that mtools writes no long-name entries.
    std::string name;
    std::vector<uint8_t> bytes;
};

inline FatStep fatCopy(const std::string& name, std::vector<uint8_t> bytes)
{
    return { FatStep::Kind::copy, name, std::move(bytes) };
}
inline FatStep fatRemove(const std::string& name) { return { FatStep::Kind::remove, name, {} }; }
inline FatStep fatFolder(const std::string& name) { return { FatStep::Kind::folder, name, {} }; }

// Bytes that differ from file to file.
inline std::vector<uint8_t> fatPattern(std::size_t size, int seed)
{
    std::vector<uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>((i * 131 + static_cast<std::size_t>(seed) * 7919 + i / 509) & 0xFF);
    return bytes;
}

// Overwrites bytes of a file in place.
inline void patchFatImage(const std::filesystem::path& image, std::size_t at, const std::vector<uint8_t>& bytes)
{
    std::fstream file(image, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(at));
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Makes `image` (replacing it) and applies `steps` in order. Empty when
// done, else the command that failed.
inline std::string makeFatImage(const std::filesystem::path& image, const FatDisk& disk,
    const std::vector<FatStep>& steps)
{
    const auto quote = [](const std::string& text) { return "'" + text + "'"; };
    const auto run = [](const std::string& command) {
        return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
    };
    std::filesystem::remove(image);
    std::string command = "mkfs.fat -C -F 16 -a -R 1 -f 2 -r 512 --invariant -s "
        + std::to_string(disk.blocksPerCluster);
    if (disk.offsetBlocks > 0)
        command += " --offset=" + std::to_string(disk.offsetBlocks);
    if (!disk.label.empty())
        command += " -n " + quote(disk.label);
    command += " " + quote(image.string()) + " " + std::to_string(disk.kib);
    if (!run(command))
        return command;

    const std::filesystem::path source = image.string() + ".files";
    std::filesystem::create_directories(source);
    const std::string volume = quote(image.string() + "@@" + std::to_string(int64_t { disk.offsetBlocks } * 512));
    const std::string tools = "MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=1 ";
    for (const FatStep& step : steps) {
        switch (step.kind) {
        case FatStep::Kind::folder:
            command = tools + "mmd -i " + volume + " " + quote("::/" + step.name);
            break;
        case FatStep::Kind::remove:
            command = tools + "mdel -i " + volume + " " + quote("::/" + step.name);
            break;
        case FatStep::Kind::copy: {
            const std::filesystem::path file = source / "file";
            std::ofstream(file, std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(step.bytes.data()), static_cast<std::streamsize>(step.bytes.size()));
            command = tools + "mcopy -i " + volume + " " + quote(file.string()) + " " + quote("::/" + step.name);
            break;
        }
        }
        if (!run(command))
            return command;
    }
    std::filesystem::remove_all(source);
    return {};
}

} // namespace morvex::test
