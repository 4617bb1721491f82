/*
 * Picks the path a file will be written to and turns texts into usable file names. CheckFileExist
 * edits the caller's path in place: it appends the ending, takes the path apart, rebuilds a short
 * name from the parts, then probes the disk with numbered candidates until one is free. The two
 * cleaners work on a name alone and replace characters one for one, so the length stays the same
 * except where SafeFileName empties a device name.
 */
#include "sampleimport/support/file_names.h"

#include "sampleimport/support/file_system.h"
#include "sampleimport/support/note_names.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>
#include <array>

namespace morvex {

namespace {

// A path that ToNativePath refuses counts as not existing, so CheckFileExist reports it as
// kNameFree.
bool existsExactly(const std::u16string& path)
{
    std::string native;
    return ToNativePath(path, native) && ExistsExactly(native);
}

// The folder of the path with its separator; empty for a bare name.
std::u16string folderOf(const std::u16string& path)
{
    return LeftStr(path, StrLen(path) - StrLen(GetFileNamePart(path)));
}

std::u16string baseNameOf(const std::u16string& path) { return StripExtension(GetFileNamePart(path)); }

} // namespace

int32_t CheckFileExist(std::u16string& path, const std::u16string& extension, int32_t flags)
{
    if (!extension.empty()) {
        // InStrLast counts from 1 and gives 0 for no dot. In "Kick.wav" the dot is at 5, so the
        // last 8 - 5 + 1 = 4 characters, ".wav", are compared.
        const int32_t dot = InStrLast(path, u".");
        if (dot == 0 || LCaseStr(RightStr(path, StrLen(path) - dot + 1)) != LCaseStr(extension))
            path += extension;
    }
    const int32_t shortLength = (flags & kNameShort12) ? 12 : (flags & kNameShort8) ? 8 : 0;

    // The parts are taken before any cut, since cutting the name would lose the suffix that has to
    // be put back.
    const std::u16string base = baseNameOf(path);
    const std::u16string tag = UCaseStr(RightStr(base, 2));
    const int32_t lastDot = InStrLast(path, u".");
    const std::u16string ending = lastDot > 0 ? LCaseStr(RightStr(path, StrLen(path) - lastDot + 1)) : u"";
    const std::u16string folder = folderOf(path);

    const bool stereo = (flags & kNameStereoSuffix) &&
                        (tag == u"-L" || tag == u" L" || tag == u"-R" || tag == u" R");
    const int32_t suffixLength = (stereo ? 2 : 0) + NoteSuffixLength(base);

    if (shortLength > 0) {
        // With 8 characters "Long Sample-L.wav" keeps 6 of its base and gets the tag back: "Long
        // S-L.wav".
        if (stereo)
            path = folder + LeftStr(base + SpaceStr(shortLength - 2), shortLength - 2) + tag + ending;
        else
            path = folder + LeftStr(base, shortLength) + ending;
    }
    if (!existsExactly(path))
        return kNameFree;
    if ((flags & kNameNumberWhenTaken) == 0)
        return kNameTaken;

    const std::u16string currentFolder = folderOf(path);
    const std::u16string currentBase = baseNameOf(path);
    const std::u16string stem = LeftStr(path, InStrLast(path, u".") - 1);
    for (int32_t i = 1; i < INT32_MAX; ++i) {
        const std::u16string number = IntToStr(i);
        std::u16string candidate;
        // The number takes room from the base, so the length limit holds: "Long S-L" becomes "Long
        // 1-L", and without a suffix "LongSamp" becomes "LongS_10" at number 10.
        if (shortLength > 0 && suffixLength > 0)
            candidate = currentFolder +
                        LeftStr(currentBase + SpaceStr(shortLength), shortLength - StrLen(number) - suffixLength) +
                        number + tag + ending;
        else if (shortLength > 0)
            candidate = currentFolder + LeftStr(currentBase, shortLength - StrLen(number) - 1) + u"_" + number + ending;
        else
            candidate = stem + u" " + number + ending;
        // The caller's path changes only once a free candidate is found.
        if (!existsExactly(candidate)) {
            path = candidate;
            return kNameFree;
        }
    }
    return kNameTaken;
}

std::u16string SafeFileName(const std::u16string& name)
{
    static constexpr std::array<const char16_t*, 12> kDevices = {
        u"CLOCK$", u"CON", u"AUX", u"COM1", u"COM2", u"COM3", u"COM4", u"LPT1", u"LPT2", u"LPT3", u"NUL", u"PRN",
    };
    if (std::find(kDevices.begin(), kDevices.end(), name) != kDevices.end())
        return {};
    std::u16string safe = name;
    for (char16_t& c : safe) {
        // Only the low 7 bits are tested but the whole character is kept: U+00C1 tests as "A" and
        // stays. A dot or space becomes "_", so "My Kick.wav" gives "My_Kick_wav".
        const char16_t v = c & 0x7F;
        const bool kept = v == u'!' || (v >= u'#' && v <= u')') || v == u'-' || (v >= u'0' && v <= u'9') ||
                          (v >= u'@' && v <= u'Z') || (v >= u'^' && v <= u'{') || v == u'}' || v == u'~';
        if (!kept)
            c = u'_';
    }
    return safe;
}

std::u16string SanitizeFileName(const std::u16string& name)
{
    static constexpr std::u16string_view kNotInNames = u"\\/:*?\"<>|";
    std::u16string safe = name;
    for (char16_t& c : safe) {
        if (c < 32 || kNotInNames.find(c) != std::u16string_view::npos)
            c = u'_';
    }
    if (!safe.empty() && std::all_of(safe.begin(), safe.end(), [](char16_t c) { return c == u'.'; }))
        std::fill(safe.begin(), safe.end(), u'_');
    return safe;
}

} // namespace morvex
