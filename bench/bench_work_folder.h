#pragma once
// A private folder below the temporary folder (TMPDIR, else /tmp) for the
// files a benchmark program builds, removed when the program ends. Empty
// when it cannot be made.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace bench {

inline const std::filesystem::path& workFolder()
{
    struct Folder {
        std::filesystem::path path;
        Folder()
        {
            const char* tmp = std::getenv("TMPDIR");
            std::string pattern =
                (std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / "zantrel-bench-XXXXXX").string();
            if (::mkdtemp(pattern.data()))
                path = pattern;
        }
        ~Folder()
        {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    };
    static Folder folder;
    return folder.path;
}

// Writes `bytes` (anything with data() and size() over bytes) as `name` in
// the work folder and answers its path.
template <class Bytes>
std::filesystem::path writeWorkFile(const std::filesystem::path& name, const Bytes& bytes)
{
    const std::filesystem::path file = workFolder() / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return file;
}

} // namespace bench
