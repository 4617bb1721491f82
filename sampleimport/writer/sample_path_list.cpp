#include "sampleimport/writer/sample_path_list.h"

#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/text_edit.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/sample_paths.h"
#include "sampleimport/writer/wave_map.h"
#include "sampleimport/writer/xml_values.h"

#include <cmath>
#include <limits>

namespace morvex {

namespace {

// The length the reader counts (entities as one character), then the
// escaped name.
std::u16string lengthAndEscaped(const std::u16string& name)
{
    int32_t growth = 0;
    const std::u16string escaped = EscapeXMLValue(name, growth);
    return EncodedLength(escaped.size() - static_cast<std::size_t>(growth)) + escaped;
}

std::u16string firstCharacter(const std::u16string& text)
{
    return text.substr(0, 1);
}

bool listPathStartsWithUp(const std::u16string& path)
{
    return path.rfind(u"..\\", 0) == 0 || path.rfind(u"../", 0) == 0;
}

// The entry number of a placeholder's file name, truncated; out of range
// gives -1 (an entry that does not exist).
int32_t placeholderIndex(const std::u16string& path)
{
    const double value = std::trunc(ValDouble(GetFileNamePart(StripExtension(path))));
    if (!(value >= 0.0) || value > std::numeric_limits<int32_t>::max())
        return -1;
    return static_cast<int32_t>(value);
}

} // namespace

std::u16string EncodeSampleReference(const std::u16string& original, const std::u16string& basePath)
{
    const std::u16string separator = GetPathSeparator(original);
    std::u16string path = original;
    char16_t kind = u'v';
    const std::u16string relative = RelativePath(original, basePath);
    if (relative != original) {
        kind = listPathStartsWithUp(relative) ? u'b' : u'd';
        path = relative;
    }

    const std::vector<std::u16string> parts = SplitPathComponents(path, separator);
    const std::vector<std::u16string> baseParts = SplitPathComponents(basePath, separator);
    const std::size_t n = parts.size();
    std::u16string out;
    if (LCaseStr(parts.front()) != LCaseStr(baseParts.front())) {
        if (n < 2)
            out = u"@";
        else if (kind == u'v' && separator == u"\\")
            out = u"@v001" + firstCharacter(parts.front());
        else if (parts.front() == u"..")
            out = u"@b";
        else
            out = u"@" + std::u16string(1, kind) + lengthAndEscaped(parts.front());
    } else if (separator == u"\\") {
        out = u"@v001" + firstCharacter(parts.front());
    } else {
        const std::u16string plain = UnescapeXMLEntities(parts.front());
        out = u"@v" + EncodedLength(plain.size()) + plain;
    }
    for (std::size_t i = 1; i + 1 < n; ++i)
        out += parts[i] == u".." ? std::u16string(u"b") : u"d" + lengthAndEscaped(parts[i]);

    int32_t growth = 0;
    const std::u16string file = EscapeXMLValue(parts.back(), growth);
    return out + u"F-0001" + EncodedLength(file.size() - static_cast<std::size_t>(growth)) + u"000" + file;
}

void ConvertSamplePaths(const CWaveMap& waveMap, CTextBuffer& zoneText, const std::u16string& basePath)
{
    int32_t position = BufInStrFrom(1, zoneText, u"<Sample>");
    while (position != 0) {
        TextList names;
        TextList values;
        ReadElementValuesFromBuffer(zoneText, position, names, values);
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (!IsSampleFileKey(names[i]))
                continue;
            names[i] = u"file_ex2";
            std::u16string path = ReplaceStr(values[i], u"ISAQOTE", u"\"", false);
            path = ReplaceStr(path, u"ISATAG", u"<", false);
            path = ReplaceStr(path, u"ISAENDTAG", u">", false);
            if (GetExtension(path, true) == u".varnell") {
                const int32_t entry = placeholderIndex(path);
                const std::u16string text = entry >= 0 && entry < waveMap.GetLen() ? waveMap.Get(entry, CWaveMap::kName2)
                                                                                     : std::u16string();
                const std::u16string container = RemovePathSeparator(GetFolderPart(path));
                values[i] = EncodeEscapedContainerPath(container, entry < 0 ? 0 : entry, text);
            } else {
                values[i] = EncodeSampleReference(path, basePath);
            }
        }
        RewriteElement(zoneText, position, names, values);
        position = BufInStrFrom(position + 1, zoneText, u"<Sample>");
    }
}

} // namespace morvex
