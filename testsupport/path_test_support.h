#pragma once
// Path helpers for the tests of every folder that uses BPath (their test
// executables link engine_base; the shared test library does not).


#include "engine/paths/path.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <system_error>
#include <utility>

#include <sys/wait.h>
#include <unistd.h>

// Writes a path's elements as "kind:text" pieces joined by "|" ("1:C|2:a|4:x")
// so that tests can state whole paths in one table cell; library ids follow
// a "#" ("10:#4210").
inline std::string describe(const BPath& path)
{
    std::string out;
    for (const auto& element : path.elements()) {
        if (!out.empty())
            out += "|";
        out += std::to_string(element.kind) + ":" + element.text;
        if (element.libraryId != 0) {
            char id[8];
            std::snprintf(id, sizeof id, "#%x", element.libraryId);
            out += id;
        }
    }
    return out;
}

// A file a test puts into one of the user's folders, which outlive the
// test (a later test's scan may search them): the guard makes the folder
// when it is missing, and on its end removes the file, and the folder too
// when it made it.
class UserFolderFile {
public:
    UserFolderFile(std::filesystem::path folder, const std::string& name)
        : folder_(std::move(folder)), file_(folder_ / name), made_(!std::filesystem::exists(folder_))
    {
        std::filesystem::create_directories(folder_);
    }
    ~UserFolderFile()
    {
        std::error_code ignored;
        if (made_)
            std::filesystem::remove_all(folder_, ignored);
        else
            std::filesystem::remove(file_, ignored);
    }
    UserFolderFile(const UserFolderFile&) = delete;
    UserFolderFile& operator=(const UserFolderFile&) = delete;

    const std::filesystem::path& path() const noexcept { return file_; }

private:
    std::filesystem::path folder_;
    std::filesystem::path file_;
    bool made_;
};

// A path read from text in a style.
inline BPath pathFromText(const std::string& text, int style)
{
    BPath path;
    path.setText(text, style);
    return path;
}

inline BPath windowsPath(const char* text) { return pathFromText(text, BPath::kWindows); }
inline BPath posixPath(const std::string& text) { return pathFromText(text, BPath::kPosix); }

// The element kinds, for tables of paths ("using namespace element_kinds").
namespace element_kinds {
inline constexpr int16_t kDrive = BPathElement::kDrive;
inline constexpr int16_t kFolder = BPathElement::kFolder;
inline constexpr int16_t kUp = BPathElement::kUp;
inline constexpr int16_t kFile = BPathElement::kFile;
} // namespace element_kinds

// The engine path of a file, or of a folder (a trailing separator), on disk.
inline BPath diskPath(const std::filesystem::path& p) { return pathFromText(p.string(), BPath::kPosix); }
inline BPath diskFolderPath(const std::filesystem::path& p) { return pathFromText(p.string() + "/", BPath::kPosix); }

// A path's text in the platform's native style.
inline std::string nativeText(const BPath& path)
{
    std::string text;
    path.toString(text, BPath::kNativeStyle);
    return text;
}

// Builds a path from elements given as {kind, text, libraryId}.
inline BPath pathOf(std::initializer_list<BPathElement> elements)
{
    BPath path;
    for (const auto& element : elements)
        path.addElement(element);
    return path;
}

// The hash of a path built afresh from the same elements.
inline int32_t recomputedHash(const BPath& path)
{
    BPath fresh;
    for (const auto& element : path.elements())
        fresh.addElement(element);
    return fresh.hash();
}

// A BString's text for comparisons; "<null>" for a string without text.
inline std::string str(const BString& text)
{
    return text.isNull() ? std::string("<null>") : std::string(text.text());
}

// Runs `check` as a user other than root when the test runs as root, who
// may read any file (a check of files the user may not read would pass
// vacuously): its answer is then the child's exit status.
inline bool passesAsOrdinaryUser(const std::function<bool()>& check)
{
    if (::geteuid() != 0)
        return check();
    const pid_t child = ::fork();
    if (child == 0) {
        const bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
        ::_exit(dropped && check() ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
