#pragma once
// HFS volumes laid out by an independent writer: Debian's hfsutils
// (hformat makes the volume; hmkdir, hcopy, hattrib, hrename and hdel fill
// it), so the volume readers are checked against a file system they did not
// write. hfsutils keeps its current volume in $HOME/.hcwd; tests and the
// fuzz seed writer run with a private HOME. The tools run through
// std::system, so the seed writer can use this without the test support.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace morvex::test {

struct HfsStep {
    enum class Kind { folder, copy, attributes, rename, remove };
    Kind kind = Kind::copy;
    // The path on the volume, ":" between folders (":Inst:Piano.ins").
    std::string path;
    // copy: the file's data fork; attributes: the type and creator;
    // rename: the new path.
    std::vector<uint8_t> bytes;
    std::string type;
    std::string creator;
    std::string target;
};

inline HfsStep hfsFolder(const std::string& path) { return { HfsStep::Kind::folder, path, {}, {}, {}, {} }; }
inline HfsStep hfsRemove(const std::string& path) { return { HfsStep::Kind::remove, path, {}, {}, {}, {} }; }
inline HfsStep hfsRename(const std::string& from, const std::string& to)
{
    return { HfsStep::Kind::rename, from, {}, {}, {}, to };
}
inline HfsStep hfsAttributes(const std::string& path, const std::string& type, const std::string& creator = "SCel")
{
    return { HfsStep::Kind::attributes, path, {}, type, creator, {} };
}
inline HfsStep hfsCopy(const std::string& path, std::vector<uint8_t> bytes)
{
    return { HfsStep::Kind::copy, path, std::move(bytes), {}, {}, {} };
}
// A copy, then its type and creator.
inline std::vector<HfsStep> hfsFile(const std::string& path, std::vector<uint8_t> bytes, const std::string& type)
{
    return { hfsCopy(path, std::move(bytes)), hfsAttributes(path, type) };
}

// Bytes that differ from file to file.
inline std::vector<uint8_t> hfsPattern(std::size_t size, int seed)
{
    std::vector<uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>((i * 31 + static_cast<std::size_t>(seed) * 101 + i / 251) & 0xFF);
    return bytes;
}

// Runs the steps on a volume made afresh (hformat -l label) in `image`,
// `kib` KiB long; the volume is unmounted at the end. Empty when done, else
// the command that failed.
inline std::string makeHfsImage(const std::filesystem::path& image, int kib, const std::string& label,
                                const std::vector<HfsStep>& steps)
{
    const auto quote = [](const std::string& text) {
        std::string quoted = "'";
        for (char c : text)
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return quoted + "'";
    };
    const auto run = [](const std::string& command) {
        return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
    };
    std::filesystem::remove(image);
    {
        std::ofstream out(image, std::ios::binary | std::ios::trunc);
        const std::vector<char> zeros(1024, 0);
        for (int i = 0; i < kib; ++i)
            out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    }
    std::string command = "hformat -l " + quote(label) + " " + quote(image.string());
    if (!run(command))
        return command;
    const std::filesystem::path source = image.string() + ".file";
    for (const HfsStep& step : steps) {
        switch (step.kind) {
        case HfsStep::Kind::folder:
            command = "hmkdir " + quote(step.path);
            break;
        case HfsStep::Kind::remove:
            command = "hdel " + quote(step.path);
            break;
        case HfsStep::Kind::rename:
            command = "hrename " + quote(step.path) + " " + quote(step.target);
            break;
        case HfsStep::Kind::attributes:
            command = "hattrib -t " + quote(step.type) + " -c " + quote(step.creator) + " " + quote(step.path);
            break;
        case HfsStep::Kind::copy:
            std::ofstream(source, std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(step.bytes.data()), static_cast<std::streamsize>(step.bytes.size()));
            command = "hcopy -r " + quote(source.string()) + " " + quote(step.path);
            break;
        }
        if (!run(command)) {
            run("humount");
            return command;
        }
    }
    std::filesystem::remove(source);
    run("humount");
    return {};
}

// An Apple partition map in front of a volume: block 0 a driver descriptor
// ("ER"), blocks 1 .. the map entries ("PM", the map's entry count at 4, the
// first block at 8, the block count at 12, the name at 16 and the type at
// 48, 32 bytes each), then the volume's bytes from block `start`. `types`
// lists the partition types; the volume lies in the first entry. Written by
// python3 struct. Empty when done, else the command.
inline std::string makePartitionedImage(const std::filesystem::path& image, const std::filesystem::path& volume,
                                        int start, const std::vector<std::string>& types)
{
    std::string list;
    for (const std::string& type : types)
        list += (list.empty() ? "" : ",") + std::string("'") + type + "'";
    const std::string script = "import struct,sys\n"
        "vol=open(sys.argv[2],'rb').read() if sys.argv[2] else b''\n"
        "start=int(sys.argv[3]); types=[" + list + "]\n"
        "out=bytearray(start*512)\n"
        "out[0:2]=b'ER'; struct.pack_into('>H',out,2,512)\n"
        "for i,t in enumerate(types):\n"
        "  e=bytearray(512); e[0:2]=b'PM'\n"
        "  struct.pack_into('>III',e,4,len(types),start if i==0 else start+len(vol)//512+i,len(vol)//512 or 1)\n"
        "  e[16:16+len('part%d'%i)]=('part%d'%i).encode(); e[48:48+len(t)]=t.encode()\n"
        "  out[512*(1+i):512*(2+i)]=e\n"
        "open(sys.argv[1],'wb').write(bytes(out)+vol)\n";
    const std::filesystem::path py = image.string() + ".py";
    std::ofstream(py, std::ios::trunc) << script;
    const std::string command = "python3 '" + py.string() + "' '" + image.string() + "' '" + volume.string() + "' "
        + std::to_string(start);
    const bool done = std::system((command + " >/dev/null 2>&1").c_str()) == 0;
    std::filesystem::remove(py);
    return done ? std::string() : command;
}

} // namespace morvex::test
