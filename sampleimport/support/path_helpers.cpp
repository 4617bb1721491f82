/*
 * Splits paths by looking at their text alone, without touching the files they name. bodyStart
 * skips a brace prefix, GetPathSeparator chooses the separator from the rest, and lastSeparator
 * joins the two for the folder, file name and extension functions. GetRootPart and GetDevicePrefix
 * look for a backslash instead, whatever separator the path uses. The only mutable state is the
 * override for the application path, which a mutex guards.
 */
#include "sampleimport/support/path_helpers.h"

#include "sampleimport/support/code_page.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <unistd.h>

namespace morvex {

namespace {

// Where the path proper begins: after the first "}" of a leading prefix in
// braces, else at 0. Separators and dots inside the prefix (an image file's
// own path) never count.
std::size_t bodyStart(const std::u16string& path)
{
    if (path.empty() || path[0] != u'{')
        return 0;
    const std::size_t close = path.find(u'}');
    return close == std::u16string::npos ? 0 : close + 1;
}

// Position of the last separator of the path proper, or npos.
std::size_t lastSeparator(const std::u16string& path)
{
    const std::size_t start = bodyStart(path);
    // The search runs over the whole path, so a hit inside the brace prefix has to be discarded
    // afterwards. In {C:\d.iso}kick the backslash at 3 lies before the body, and the path counts
    // as having no separator.
    const std::size_t found = path.rfind(GetPathSeparator(path));
    return found == std::u16string::npos || found < start ? std::u16string::npos : found;
}

std::mutex appPathMutex;
std::u16string appPathOverride;

std::u16string executablePath()
{
    std::string bytes(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", bytes.data(), bytes.size());
        if (n < 0)
            return {};
        // readlink cuts a long target without an error and adds no terminator, so a completely
        // filled buffer may hold only part of the path. Only a shorter result is accepted;
        // otherwise the buffer doubles and the call is repeated.
        if (static_cast<std::size_t>(n) < bytes.size()) {
            bytes.resize(static_cast<std::size_t>(n));
            break;
        }
        bytes.resize(bytes.size() * 2);
    }
    return Utf8ToWide(bytes);
}

} // namespace

std::u16string GetPathSeparator(const std::u16string& path)
{
    int32_t guessed = 0;
    return GetPathSeparator(path, guessed);
}

std::u16string GetPathSeparator(const std::u16string& path, int32_t& guessed)
{
    const std::u16string body = path.substr(bodyStart(path));
    guessed = 0;
    if (body.size() < 3) {
        guessed = 1;
        return u"\\";
    }
    if (body[0] == u'/')
        return u"/";
    // The search starts at the third character so that the colon of a drive, as in C:\x, does not
    // make the path look like a Mac one.
    if (body.find(u':', 2) == std::u16string::npos) {
        guessed = body.find(u'\\') == std::u16string::npos ? 1 : 0;
        return u"\\";
    }
    const auto slashes = std::count(body.begin(), body.end(), u'/');
    if (slashes == 0)
        return u":";
    // With both characters present the more frequent one wins, as Mac names may contain slashes.
    // Vol:Dir:a/b has two colons to one slash and splits at the colon; Vol:a/b is a tie and falls
    // back to a guessed backslash.
    const auto colons = std::count(body.begin(), body.end(), u':');
    if (slashes > colons)
        return u"/";
    if (slashes == colons) {
        guessed = 1;
        return u"\\";
    }
    return u":";
}

std::u16string AddPathSeparator(const std::u16string& path)
{
    if (path.empty())
        return u"\\";
    const std::u16string separator = GetPathSeparator(path);
    return path.ends_with(separator) ? path : path + separator;
}

std::u16string RemovePathSeparator(const std::u16string& path)
{
    // Cutting one unit is enough because each separator GetPathSeparator returns is one character
    // long.
    if (path.size() >= 4 && path.ends_with(GetPathSeparator(path)))
        return path.substr(0, path.size() - 1);
    return path;
}

std::u16string GetFolderPart(const std::u16string& path)
{
    const std::size_t at = lastSeparator(path);
    return at == std::u16string::npos ? path : path.substr(0, at + 1);
}

std::u16string GetFileNamePart(const std::u16string& path)
{
    const std::size_t at = lastSeparator(path);
    return at == std::u16string::npos ? path : path.substr(at + 1);
}

bool ReferenceLeavesFolder(const std::u16string& reference)
{
    if (reference.empty())
        return false;
    // The drive test looks only at the second character, so a one-letter name followed by a colon
    // counts as absolute too.
    if (reference[0] == u'\\' || reference[0] == u'/' || (reference.size() > 1 && reference[1] == u':'))
        return true;
    std::size_t start = 0;
    while (start <= reference.size()) {
        const std::size_t end = std::min(reference.find_first_of(u"\\/", start), reference.size());
        // Whole components are compared, so a..b is accepted while a/../b is caught at its second
        // component. Both kinds of slash split here, independently of GetPathSeparator, so that
        // mixed references are covered.
        if (reference.compare(start, end - start, u"..") == 0)
            return true;
        start = end + 1;
    }
    return false;
}

std::u16string StripExtension(const std::u16string& path)
{
    const std::size_t dot = path.rfind(u'.');
    // A dot inside the brace prefix belongs to the container's name, so {d.iso}Vol stays whole. A
    // leading dot is kept here, whereas GetExtension returns .wav for a path that is just .wav.
    if (dot == std::u16string::npos || dot == 0 || dot < bodyStart(path))
        return path;
    const std::size_t separator = lastSeparator(path);
    if (separator != std::u16string::npos && separator > dot)
        return path;
    return path.substr(0, dot);
}

std::u16string GetExtension(const std::u16string& path, bool lowerCase)
{
    const std::size_t dot = path.rfind(u'.');
    if (dot == std::u16string::npos || dot < bodyStart(path))
        return {};
    const std::size_t separator = lastSeparator(path);
    if (separator != std::u16string::npos && separator > dot)
        return {};
    const std::u16string extension = path.substr(dot);
    return lowerCase ? LCaseStr(extension) : extension;
}

std::u16string GetRootPart(const std::u16string& path)
{
    const std::size_t start = bodyStart(path);
    // When the prefix is the entire path, start equals the size; the test keeps the index in
    // range, and the whole path is returned, which is the prefix itself.
    if (start > 0)
        return start < path.size() && path[start] == u'\\' ? path.substr(0, start) : path;
    const std::size_t backslash = path.find(u'\\');
    return backslash == std::u16string::npos ? path : path.substr(0, backslash);
}

std::u16string GetDevicePrefix(const std::u16string& path)
{
    const std::size_t start = bodyStart(path);
    if (start > 0)
        return path.substr(0, start);
    // Reached only when the opening brace is never closed, since a closed one gives a start above
    // 0.
    if (!path.empty() && path[0] == u'{')
        return path;
    const std::size_t backslash = path.find(u'\\');
    return backslash == std::u16string::npos ? path : path.substr(0, backslash);
}

std::u16string BraceContent(const std::u16string& text)
{
    if (text.empty() || text[0] != u'{')
        return text;
    const std::size_t close = text.find(u'}');
    return close == std::u16string::npos ? text.substr(1) : text.substr(1, close - 1);
}

std::u16string StripBraces(const std::u16string& text)
{
    std::u16string out;
    std::copy_if(text.begin(), text.end(), std::back_inserter(out), [](char16_t u) { return u != u'{' && u != u'}'; });
    return out;
}

bool IsVirtualPath(const std::u16string& path) { return StartsWithDigit(path) || (!path.empty() && path[0] == u'{'); }

bool StartsWithDigit(const std::u16string& path) { return !path.empty() && path[0] >= u'0' && path[0] <= u'9'; }

void SplitPath(const std::u16string& path, std::vector<std::u16string>& components)
{
    const std::u16string separator = GetPathSeparator(path);
    std::size_t from = 0;
    // Two positions are kept so that the first component begins at 0 and includes the prefix,
    // while the search skips the separators inside it. {C:\d.iso}Vol:Piano: gives {C:\d.iso}Vol,
    // then Piano, then an empty text.
    std::size_t searchFrom = bodyStart(path);
    for (;;) {
        const std::size_t at = path.find(separator, searchFrom);
        if (at == std::u16string::npos) {
            components.push_back(path.substr(from));
            return;
        }
        components.push_back(path.substr(from, at - from));
        from = searchFrom = at + separator.size();
    }
}

std::u16string GetFirstPathPart(const std::u16string& path)
{
    std::vector<std::u16string> components;
    SplitPath(path, components);
    return components.empty() ? path : components.front();
}

std::u16string GetAppPath()
{
    std::u16string path;
    {
        // The lock covers only the copy, so the system call below runs without it.
        std::lock_guard lock(appPathMutex);
        path = appPathOverride;
    }
    // If the executable's path cannot be read either, the text stays empty and so does the result.
    if (path.empty())
        path = executablePath();
    return GetFolderPart(path);
}

void SetAppPathOverride(const std::u16string& executablePathText)
{
    std::lock_guard lock(appPathMutex);
    appPathOverride = executablePathText;
}

} // namespace morvex
