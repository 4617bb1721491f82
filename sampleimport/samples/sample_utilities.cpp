/*
 * Answers questions about sample names and target types from codes and strings alone, and loads a
 * SoundFont bank by joining the file parts on either side of its sample data. The functions share
 * no state and none depends on an earlier call. The loader's outputs form a usable set only when
 * it returns true, because some are set before a later step can still fail.
 */
#include "sampleimport/samples/sample_utilities.h"

#include "sampleimport/support/chunk_search.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_names.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/text_helpers.h"

#include <cstdio>
#include <memory>

namespace morvex {

int32_t MaxSampleNameLength(int32_t fileType, int32_t options, int32_t namingMode)
{
    const int32_t format = options & 0xFF;
    if (fileType == 303)
        return 32;
    if (fileType == 206 || format == 4)
        return 20;
    if (fileType == 207 || fileType == 208 || fileType == 201)
        return 12;
    if (format == 6 || fileType == 217 || format == 8 || fileType == 209 || fileType == 210)
        return 16;
    return namingMode == 1 ? 27 : 0;
}

bool IsContainerSampleType(int32_t fileType)
{
    return fileType == 258 || fileType == 206 || IsKurzweilType(fileType);
}

int32_t DefaultFileCheckFlags(int32_t) { return kNameNumberWhenTaken; }

bool IsStereoPair(const std::u16string& a, const std::u16string& b, bool caseSensitive)
{
    // The size test keeps size() - 2 from wrapping: "L" would otherwise keep itself as its stem
    // and never match "R". The second-last character is not compared, so "Kick-L" and "Kick_R" are
    // a pair.
    auto stem = [](const std::u16string& name) { return name.size() > 2 ? name.substr(0, name.size() - 2) : u""; };
    const std::u16string stemA = caseSensitive ? stem(a) : UCaseStr(stem(a));
    const std::u16string stemB = caseSensitive ? stem(b) : UCaseStr(stem(b));
    if (stemA != stemB || a.empty() || b.empty())
        return false;
    // Folds a to z whatever caseSensitive says, and needs a non-empty name, which the test above
    // ensures.
    auto last = [](const std::u16string& name) {
        const char16_t c = name.back();
        return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
    };
    const char16_t endA = last(a);
    const char16_t endB = last(b);
    return (endA == u'L' && endB == u'R') || (endA == u'R' && endB == u'L');
}

bool LoadFileSoundFont(const std::u16string& path, ByteArray& image, int32_t& sampleData, int32_t& pdta)
{
    const int64_t length = FileLen(path);
    if (length <= 0 || length >= INT32_MAX)
        return false;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(OpenFileXKW(path), &std::fclose);
    if (!file)
        return false;
    int32_t limit = static_cast<int32_t>(length);
    const int32_t sdta = FindTagInFile(file.get(), u"sdta", false, 12, limit);
    if (sdta <= 0)
        return false;
    sampleData = sdta + 20;
    ByteArray head;
    head.Allocate(static_cast<uint64_t>(sdta));
    if (!ReadBytesAt(file.get(), 0, head))
        return false;
    image = std::move(head);
    limit = static_cast<int32_t>(length);
    const int32_t found = FindTagInFile(file.get(), u"pdta", false, 12, limit);
    // A "pdta" list before the sample data would be read twice into the
    // image and give positions that point into the wrong bytes.
    if (found <= sdta)
        return false;
    // This is a file position, not an offset into image, where the list starts at sampleData - 20.
    // With "sdta" at 200 and "pdta" at 50,000, file position 50,012 is image offset 212.
    pdta = found;
    ByteArray tail;
    tail.Allocate(static_cast<uint64_t>(length - found));
    if (!ReadBytesAt(file.get(), found, tail))
        return false;
    image.Append(tail);
    return true;
}

void LogMessageHook(int32_t, const std::u16string&) {}

} // namespace morvex
