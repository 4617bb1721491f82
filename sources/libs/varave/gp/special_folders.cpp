#include "varave/gp/special_folders.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace QV::GP {

namespace {

std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string home()
{
    return env("HOME");
}

// The value of a user folder from the environment or from the user-dirs.dirs
// file of the XDG layout, with $HOME expanded; empty when neither has it.
std::string userDir(const char* variable, const char* fallbackLeaf)
{
    if (std::string v = env(variable); !v.empty())
        return v;
    std::string config = env("XDG_CONFIG_HOME");
    if (config.empty() && !home().empty())
        config = home() + "/.config";
    std::ifstream file(config + "/user-dirs.dirs");
    const std::string prefix = std::string(variable) + "=";
    for (std::string line; std::getline(file, line);) {
        if (line.rfind(prefix, 0) != 0)
            continue;
        std::string value = line.substr(prefix.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (value.rfind("$HOME", 0) == 0)
            value = home() + value.substr(5);
        if (!value.empty() && value.front() == '/')
            return value;
    }
    return home().empty() ? std::string() : home() + "/" + fallbackLeaf;
}

std::string installPrefix()
{
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty())
        return {};
    return exe.parent_path().parent_path().string();
}

std::string specialFolderText(int32_t id)
{
    switch (id) {
    case kFolderPersonal: return userDir("XDG_DOCUMENTS_DIR", "Documents");
    case kFolderMyMusic: return userDir("XDG_MUSIC_DIR", "Music");
    case kFolderDesktopDirectory: return userDir("XDG_DESKTOP_DIR", "Desktop");
    case kFolderMyPictures: return userDir("XDG_PICTURES_DIR", "Pictures");
    case kFolderLocalAppData: {
        std::string data = env("XDG_DATA_HOME");
        if (data.empty() && !home().empty())
            data = home() + "/.local/share";
        return data;
    }
    case kFolderProfile: return home();
    case kFolderProgramFiles: {
        const std::string prefix = installPrefix();
        return prefix.empty() ? prefix : prefix + "/lib";
    }
    case kFolderProgramFilesCommon: {
        const std::string prefix = installPrefix();
        return prefix.empty() ? prefix : prefix + "/share";
    }
    case kFolderCommonDocuments: {
        std::string dirs = env("XDG_DATA_DIRS");
        const std::string first = dirs.substr(0, dirs.find(':'));
        return first.empty() ? std::string("/usr/local/share") : first;
    }
    default: return {};
    }
}

bool setAbsoluteFolder(FileName& out, const std::string& text)
{
    // Only absolute folders are accepted: a relative text would name a folder
    // below whatever the current directory happens to be.
    if (text.empty() || text.front() != '/')
        return false;
    out.clear();
    out.setFolder(text, true);
    return true;
}

bool makerFolder(int32_t id, FileName& out, bool maker, const std::string& extra)
{
    FileName name;
    if (!getShellFolder(id, name))
        return false;
    appendMakerFolder(name, maker, extra);
    out = name;
    return true;
}

} // namespace

bool getShellFolder(int32_t id, FileName& out)
{
    return setAbsoluteFolder(out, specialFolderText(id));
}

void appendMakerFolder(FileName& name, bool maker, const std::string& extra)
{
    if (maker)
        name.setFolder(name.folder(true) + "Quorvane", true);
    if (!extra.empty())
        name.setFolder(name.folder(true) + extra, true);
}

bool getProgramFilesFolder(FileName& out, bool maker, const std::string& extra)
{
    return makerFolder(kFolderProgramFiles, out, maker, extra);
}

bool getCommonProgramFilesFolder(FileName& out, bool maker)
{
    return makerFolder(kFolderProgramFilesCommon, out, maker, {});
}

bool getCommonProgramFilesX86Folder(FileName& out, bool maker)
{
    const char* v = std::getenv("CommonProgramFiles(x86)");
    if (!v)
        return false;
    FileName name;
    if (!setAbsoluteFolder(name, v))
        return false;
    appendMakerFolder(name, maker, {});
    out = name;
    return true;
}

bool getCommonDocumentsFolder(FileName& out, bool maker, const std::string& extra)
{
    return makerFolder(kFolderCommonDocuments, out, maker, extra);
}

bool getLocalAppDataFolder(FileName& out, bool maker, const std::string& extra)
{
    return makerFolder(kFolderLocalAppData, out, maker, extra);
}

bool getDocumentsFolder(FileName& out, bool maker, const std::string& extra)
{
    return makerFolder(kFolderPersonal, out, maker, extra);
}

bool getDesktopFolder(FileName& out)
{
    return getShellFolder(kFolderDesktopDirectory, out);
}

bool getUserProfileFolder(FileName& out)
{
    return getShellFolder(kFolderProfile, out);
}

bool getMusicFolder(FileName& out)
{
    return getShellFolder(kFolderMyMusic, out);
}

bool getPicturesFolder(FileName& out)
{
    return getShellFolder(kFolderMyPictures, out);
}

bool getTempFolder(FileName& out)
{
    out.clear();
    std::string dir = env("TMPDIR");
    if (dir.empty())
        dir = "/tmp";
    if (dir.size() > 1023)
        return false;
    std::error_code ec;
    // The long form: links resolved; failure keeps the text as given.
    const auto resolved = std::filesystem::canonical(dir, ec);
    return setAbsoluteFolder(out, ec ? dir : resolved.string());
}

} // namespace QV::GP
