/*
 * Turns sample references into full paths, full paths into references relative to another file,
 * and paths into and out of the "@" form. All of it is work on text: a path is cut at its
 * separator, the components are compared or rebuilt, and the pieces are joined again. The two
 * public encoders meet in encodePath and differ in one flag, while DecodeSamplePath reads the
 * records back one at a time. A record has no end mark, only its length fields, so a change to a
 * field width must be made in the writing and the reading helpers alike. No state is kept between
 * calls.
 */
#include "sampleimport/writer/sample_paths.h"

#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/xml_values.h"

#include <algorithm>

namespace morvex {

namespace {

// The separator a path is written with. GetPathSeparator decides from the
// text alone and falls back to "\" when it sees none; a relative POSIX path
// ("Sub/a.wav") holds "/" only, so that fallback is corrected here.
std::u16string ownSeparator(const std::u16string& path)
{
    if (!path.empty() && path[0] == u'/')
        return u"/";
    int32_t guessed = 0;
    std::u16string separator = GetPathSeparator(path, guessed);
    // Both searches are needed: a text with no separator at all, or with a "\" anywhere, keeps the
    // answer of GetPathSeparator. "Sub/a.wav" passes both and gets "/".
    if (guessed != 0 && path.find(u'\\') == std::u16string::npos && path.find(u'/') != std::u16string::npos)
        separator = u"/";
    return separator;
}

// The colon and the "\" are tested, not the letter. "C:/a.wav" and a bare "C:" therefore do not
// count as drive paths.
bool isDrivePath(const std::u16string& path)
{
    return path.size() >= 3 && path[1] == u':' && path[2] == u'\\';
}

bool isAbsolute(const std::u16string& path)
{
    return isDrivePath(path) || (!path.empty() && path[0] == u'/');
}

// ".." alone is too short to match. ResolveRelativePath still walks it, since a reference without
// a separator takes the same branch.
bool startsWithUp(const std::u16string& path)
{
    return path.size() >= 3 && path[0] == u'.' && path[1] == u'.' && (path[2] == u'\\' || path[2] == u'/');
}

// The components exactly as they stand, empty ones included.
std::vector<std::u16string> splitRaw(const std::u16string& path, const std::u16string& separator)
{
    // The result has at least one piece, the whole text when no separator occurs, so callers use
    // front() and back() without a check. "/Lib/a.wav" gives "", "Lib" and "a.wav"; the empty
    // first piece stands for the POSIX root.
    std::vector<std::u16string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t found = path.find(separator, start);
        if (found == std::u16string::npos) {
            pieces.push_back(path.substr(start));
            return pieces;
        }
        pieces.push_back(path.substr(start, found - start));
        start = found + separator.size();
    }
}

// "C:\" and "/" are roots: they keep their separator.
std::u16string withoutTrailingSeparator(std::u16string path, const std::u16string& separator)
{
    // "C:\Kits\" becomes "C:\Kits", but "C:\" has just three characters and stays. At most one
    // separator is removed.
    const std::size_t rootLength = separator == u"/" ? 1 : 3;
    if (path.size() > rootLength && path.size() >= separator.size()
        && path.compare(path.size() - separator.size(), separator.size(), separator) == 0)
        path.resize(path.size() - separator.size());
    return path;
}

// One folder up; a root, or a text without a separator, stays.
std::u16string parentFolder(const std::u16string& path, const std::u16string& separator)
{
    // The cut is made after the separator so that a root survives it: "C:\Kits" gives "C:\", while
    // "C:\Kits\Rock" gives "C:\Kits\" and then loses the trailing "\".
    const std::size_t found = path.rfind(separator);
    if (found == std::u16string::npos)
        return path;
    return withoutTrailingSeparator(path.substr(0, found + separator.size()), separator);
}

// A path that already ends with the separator, such as a root or a decoded "..\", gets no second
// one. An empty path does get one in front of the component, so a caller that wants a plain first
// component has to handle that case itself, as DecodeSamplePath does.
std::u16string appendComponent(const std::u16string& path, const std::u16string& component,
                               const std::u16string& separator)
{
    if (path.size() >= separator.size() && path.compare(path.size() - separator.size(), separator.size(), separator) == 0)
        return path + component;
    return path + separator + component;
}

bool sameComponent(const std::u16string& a, const std::u16string& b, bool exact)
{
    return exact ? a == b : LCaseStr(a) == LCaseStr(b);
}

// The length of an escaped component as the program's reader counts it.
std::u16string readerLength(const std::u16string& escaped)
{
    // The component is written escaped but counted unescaped: an ampersand written as a
    // five-character entity counts as one.
    return EncodedLength(UnescapeXMLEntities(escaped).size());
}

// Digits are filled in from the right and higher ones that do not fit fall away: 42 in five places
// gives "00042".
std::u16string lastDigits(std::size_t value, int digits)
{
    std::u16string text(static_cast<std::size_t>(digits), u'0');
    for (int i = digits - 1; i >= 0; --i) {
        text[static_cast<std::size_t>(i)] = static_cast<char16_t>(u'0' + value % 10);
        value /= 10;
    }
    return text;
}

// A fixed-width decimal field of the encoded form: the digits among the next
// three characters, up to the first non-digit.
std::size_t readLength(const std::u16string& text, std::size_t position)
{
    // Past the end of the text the loop does not run and the value is 0. The caller moves on by
    // three characters whatever was read here, so "12x" gives 12 and still uses up the field.
    std::size_t value = 0;
    for (std::size_t i = position; i < std::min(position + 3, text.size()); ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            break;
        value = value * 10 + static_cast<std::size_t>(text[i] - u'0');
    }
    return value;
}

} // namespace

std::u16string EncodedLength(std::size_t length)
{
    return lastDigits(length, 3);
}

std::vector<std::u16string> SplitPathComponents(const std::u16string& path, const std::u16string& separator)
{
    std::vector<std::u16string> pieces = splitRaw(path, separator);
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i)
        pieces[i] = TrimControlChars(pieces[i]);
    return pieces;
}

std::u16string ResolveRelativePath(std::u16string base, std::u16string reference)
{
    if (isAbsolute(reference))
        return reference;
    const std::u16string separator = ownSeparator(base);
    const bool bare = reference.find(u'\\') == std::u16string::npos && reference.find(u'/') == std::u16string::npos;
    if (!bare && !startsWithUp(reference))
        return appendComponent(base, reference, separator);

    // With the base C:\Kits\kit.sfz and the reference ..\Samples\a.wav the running path goes from
    // C:\Kits to C:\, then to C:\Samples and C:\Samples\a.wav.
    std::u16string running = withoutTrailingSeparator(GetFolderPart(base), separator);
    // References from other systems use either separator.
    std::replace(reference.begin(), reference.end(), u'/', u'\\');
    // After the replacement there is one separator to cut at, whatever the base uses; joining is
    // done with the base's own. An empty component adds at most a trailing separator, which the
    // next append does not double.
    for (const std::u16string& component : splitRaw(reference, u"\\")) {
        if (component == u"..")
            running = parentFolder(running, separator);
        else
            running = appendComponent(running, component, separator);
    }
    return running;
}

std::u16string MakeRelativePath(const std::u16string& target, const std::u16string& base, int32_t& levels)
{
    const std::u16string separator = ownSeparator(target);
    const bool exact = separator == u"/";
    const std::vector<std::u16string> targetParts = splitRaw(target, separator);
    const std::vector<std::u16string> baseParts = splitRaw(base, ownSeparator(base));
    // Two POSIX paths both begin with an empty piece and pass; "C:" and "c:" pass as well, because
    // drive paths compare without case. No chain of "..\" leads to another drive, so there the
    // target goes back whole.
    if (!sameComponent(targetParts.front(), baseParts.front(), exact))
        return target;

    const std::size_t limit = std::min(targetParts.size(), baseParts.size() - 1);
    std::size_t i = 0;
    while (i < limit && sameComponent(targetParts[i], baseParts[i], exact))
        ++i;
    // The code below would build the same text with zero upward steps. Returning here is what
    // leaves `levels` as the caller set it instead of storing 0.
    if (targetParts.size() == i + 1 && baseParts.size() == targetParts.size())
        return targetParts.back();

    std::u16string result;
    // One step for each base folder that did not match. Target C:\Lib\Samples\a.wav and base
    // C:\Lib\Out\x.zqi share two pieces, so the count is 4 - 1 - 2 = 1 and the result is
    // ..\Samples\a.wav.
    const std::ptrdiff_t steps =
        static_cast<std::ptrdiff_t>(baseParts.size()) - 1 - static_cast<std::ptrdiff_t>(i);
    if (levels == -1) {
        for (std::ptrdiff_t step = 0; step < steps; ++step)
            result += u".." + separator;
    } else {
        levels = static_cast<int32_t>(steps);
    }
    // Nothing is added when the target is itself a folder on the base's path: target C:\Lib with
    // base C:\Lib\x.zqi gives an empty text.
    for (std::size_t k = i; k < targetParts.size(); ++k) {
        if (k > i)
            result += separator;
        result += targetParts[k];
    }
    return result;
}

std::u16string RelativePath(std::u16string target, std::u16string base)
{
    int32_t levels = -1;
    return MakeRelativePath(target, base, levels);
}

std::u16string ResolveKitSamplePath(const std::u16string& reference, const std::u16string& kitFile)
{
    // For the kit C:\Kits\Rock.sfz the bare name kick.wav gives "C:\Kits\Rock samples\kick.wav".
    if (reference.find(u'\\') == std::u16string::npos && reference.find(u'/') == std::u16string::npos)
        return StripExtension(kitFile) + u" samples" + ownSeparator(kitFile) + reference;
    return ResolveRelativePath(kitFile, reference);
}

namespace {

// One component of an encoded path: its length as the program's reader
// counts it, then its text. Raw components are expected XML-escaped
// already; escaped ones are escaped here.
std::u16string lengthAndText(const std::u16string& component, bool escape)
{
    if (!escape)
        return readerLength(component) + component;
    // `growth` receives the characters that escaping added and the reader will not count. "A&B"
    // becomes seven characters with a growth of 4, so its length is written as "003".
    int32_t growth = 0;
    const std::u16string escaped = EscapeXMLValue(component, growth);
    return EncodedLength(escaped.size() - static_cast<std::size_t>(growth)) + escaped;
}

std::u16string encodePath(const std::u16string& path, int32_t index, const std::u16string& name, bool escape)
{
    const std::vector<std::u16string> parts = SplitPathComponents(path, ownSeparator(path));
    std::u16string out;
    if (parts.size() > 1) {
        const std::u16string& first = parts.front();
        // The whole path is tested, because the piece "C:" alone no longer shows the "\". A POSIX
        // path has an empty first piece and reaches the last case, which writes "@v000", the form
        // DecodeSamplePath takes for the root.
        if (isDrivePath(path))
            out = u"@v001" + UCaseStr(path.substr(0, 1));
        else if (first == u"..")
            out = u"@b";
        else
            out = u"@v" + lengthAndText(first, escape);
        for (std::size_t i = 1; i + 1 < parts.size(); ++i)
            out += parts[i] == u".." ? std::u16string(u"b") : u"d" + lengthAndText(parts[i], escape);
    }
    const std::u16string& last = parts.back();
    if (index == -1)
        return out + u"F-0001" + readerLength(last) + u"000" + last;
    // The reader skips exactly five index characters.
    const std::u16string number =
        index < 0 ? u"-" + lastDigits(static_cast<std::size_t>(-static_cast<int64_t>(index)), 4)
                  : lastDigits(static_cast<std::size_t>(index), 5);
    // Unlike the folder records, the plain form takes the name's length as it stands, without
    // undoing entities.
    std::u16string entry = EncodedLength(name.size()) + u"000" + name;
    if (escape) {
        int32_t growth = 0;
        const std::u16string escaped = EscapeXMLValue(name, growth);
        entry = EncodedLength(escaped.size() - static_cast<std::size_t>(growth)) + u"000" + escaped;
    }
    return out + u"g" + lengthAndText(last, escape) + u"d001sF" + number + entry;
}

} // namespace

std::u16string EncodeSamplePath(const std::u16string& path, int32_t index, const std::u16string& name)
{
    return encodePath(path, index, name, false);
}

std::u16string EncodeEscapedContainerPath(const std::u16string& containerPath, int32_t index,
                                          const std::u16string& entryName)
{
    return encodePath(containerPath, index, entryName, true);
}

// Reading "@v001Cd003LibF-0001005000a.wav" sets the result to C:\, then C:\Lib, then C:\Lib\a.wav.
std::u16string DecodeSamplePath(const std::u16string& text)
{
    if (text.empty() || text[0] != u'@')
        return text;
    std::u16string result;
    std::u16string separator = u"\\";
    std::size_t position = 1;
    while (position < text.size()) {
        const char16_t code = text[position];
        // This record has no length field, so it must be handled before one is read.
        if (code == u'b') {
            result += u".." + separator;
            ++position;
            continue;
        }
        // An "F" record holds five index characters between its code and its length; they are
        // stepped over unread.
        std::size_t at = position + 1 + (code == u'F' ? 5 : 0);
        const std::size_t length = readLength(text, at);
        at += 3;
        std::size_t second = 0;
        if (code == u'f' || code == u'F') {
            second = readLength(text, at);
            at += 3;
        }
        // The start is clamped before substr, which throws when it lies past the end of the text.
        at = std::min(at, text.size());
        const std::u16string name = text.substr(at, std::min(length, text.size() - at));
        // The second text is skipped by its length. The position moves forward in every round,
        // also for an unknown code or a record cut short, so the loop ends.
        position = at + name.size() + second;

        switch (code) {
        case u'v':
            // This system's own stored paths start at the POSIX root with an
            // empty volume record.
            if (name.empty()) {
                separator = u"/";
                result = u"/";
            } else {
                result = name + u":\\";
            }
            break;
        case u'd':
            // When this is the first record that adds text, the name must not get a leading
            // separator.
            result = result.empty() ? name : appendComponent(result, name, separator);
            break;
        case u'f':
        case u'F':
            // A Windows-form result takes the separator even after "..\".
            result = separator == u"/" ? appendComponent(result, name, separator) : result + separator + name;
            break;
        case u'm':
            result += name;
            break;
        default:
            break;
        }
    }
    return result;
}

} // namespace morvex
