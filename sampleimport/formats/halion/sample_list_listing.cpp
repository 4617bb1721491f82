/*
 * Lists the samples named by a comma-separated text, one entry per distinct sample. ListSampleList
 * checks size and opening words, takes the folder from the third line, then turns each line of 15
 * fields into a path and probes the disk for its extension. The lines are handled in order, since
 * the extension of one entry can serve a later one.
 */
#include "sampleimport/formats/halion/sample_list_listing.h"

#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/text_edit.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/support/text_lists.h"

#include <set>
#include <vector>

namespace morvex {
namespace {

constexpr int64_t kLargestSampleList = 1'000'000;

std::u16string lowerAscii(std::u16string text)
{
    for (char16_t& c : text)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return text;
}

std::u16string rightTrimmed(std::u16string text)
{
    while (!text.empty() && text.back() <= u' ')
        text.pop_back();
    return text;
}

} // namespace

SamplerObjectList ListSampleList(const ListingCall& call)
{
    SamplerObjectList list;
    const std::u16string file = WCharToStr(call.request.path);
    if (!FileExists(file) || FileLen(file) >= kLargestSampleList)
        return list;
    const std::u16string text = LoadTextFile(file);
    // The opening words are exactly 12 characters long, so the comma is part of the test.
    if (lowerAscii(text.substr(0, 12)) != u"vst samples,")
        return list;
    std::vector<std::u16string> lines;
    SplitStr(text, u"\r\n", lines);
    // Trailing blanks go first, so that the dropped character is the last visible one.
    const std::u16string folder = lines.size() > 2 ? DropLastChar(rightTrimmed(lines[2])) : std::u16string();
    // The folder ends with the text file's own separator ("Samples" from a
    // text on a POSIX path gives "Samples/").
    const std::u16string separator = GetPathSeparator(file);
    std::u16string base = GetFolderPart(file) + folder;
    if (!folder.empty() && folder.back() != u'\\' && folder.back() != u'/')
        base += separator;
    const bool folderLeaves = ReferenceLeavesFolder(folder);
    std::set<std::u16string> listed;
    std::u16string previous;
    for (const std::u16string& line : lines) {
        std::vector<std::u16string> fields;
        if (SplitStr(line, u",", fields) != 15)
            continue;
        const std::u16string sample = StripExtension(fields[5]);
        const std::u16string stem = base + sample;
        // Duplicates are found by the path without extension, case-sensitively and before any file
        // test.
        if (!listed.insert(stem).second)
            continue;
        std::u16string extension = u".wav";
        if (FileExists(stem + u".wav"))
            extension = u".wav";
        else if (FileExists(stem + u".aif"))
            extension = u".aif";
        else if (FileExists(stem))
            extension = previous.empty() ? std::u16string() : GetExtensionForType(GetTypeFromExtension(previous));
        const std::u16string path = stem + extension;
        // A path that may lead outside the text's folder must exist to be listed.
        if ((folderLeaves || ReferenceLeavesFolder(sample)) && !FileExists(path))
            continue;
        // Set only for listed samples; a skipped line does not affect the next extension.
        previous = extension;
        SamplerObjectPtr entry = NewListingEntry(sample + extension, path);
        entry->typeCode = GetTypeFromExtension(extension);
        entry->reference = DupWStr(sample + extension);
        entry->hasContent = 0;
        entry->isContainer = 0;
        // A true answer ends the listing early.
        if (AppendListingEntry(list, std::move(entry), call.stopAfterFirst))
            break;
    }
    return list;
}

} // namespace morvex
