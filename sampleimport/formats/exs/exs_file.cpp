/*
 * Turns the file reference inside an EXS24 sample object into a path, writes a new path back, and
 * records where a file's first objects lie. Reading picks the name field by the object's payload
 * size, then either describes audio held in the object or converts the stored folder. Writing
 * looks at the form of the stored folder first, then clears the fields and fills them. Nothing is
 * kept between calls: results go into the caller's byte array or record.
 */
#include "sampleimport/formats/exs/exs_file.h"

#include "sampleimport/formats/emu/emu_bytes.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/text_edit.h"
#include "sampleimport/support/text_helpers.h"

#include <string>
#include <vector>

namespace morvex {

namespace {

using emu::u8;

constexpr int64_t kFolderAt = 164;
constexpr int64_t kLongNameAt = 420;
constexpr int64_t kShortNameAt = 20;

// The chunk's 32-bit value at `at`, little-endian when its first byte is 1.
uint32_t chunkWord(const ByteArray& bytes, int64_t chunk, int64_t at)
{
    return u8(bytes, chunk) == 1 ? emu::u32le(bytes, at) : emu::u32be(bytes, at);
}

std::u16string textAt(const ByteArray& bytes, int64_t at, int32_t length)
{
    return at >= 0 ? GetStringFromByteArray(bytes, at, length) : std::u16string();
}

// A classic Macintosh folder ("Disk:Samples:") as a "/Volumes/" path. A
// part named "." or ".." is a plain name there and stays one here.
std::u16string macFolderToPosix(const std::u16string& folder)
{
    // The loop runs one step past the last character so that the part after the last colon is
    // written too, without a slash. "Disk:Samples:" becomes "/Volumes/Disk/Samples/", and an empty
    // folder becomes "/Volumes/".
    std::u16string out;
    std::u16string part;
    for (size_t i = 0; i <= folder.size(); ++i) {
        if (i == folder.size() || folder[i] == u':') {
            out += part == u"." || part == u".." ? std::u16string(part.size(), u'_') : part;
            if (i < folder.size())
                out += u'/';
            part.clear();
        } else {
            part += folder[i];
        }
    }
    return u"/Volumes/" + out;
}

// The sample's name as one file name: "/" stands as ":", and a name that
// would address a folder becomes "_" characters.
std::u16string plainName(const std::u16string& name)
{
    const std::u16string local = ReplaceStr(name, u"/", u":", true);
    return local == u"." || local == u".." ? std::u16string(local.size(), u'_') : local;
}

void zeroField(ByteArray& bytes, int64_t at, int64_t count)
{
    // A field that runs past the end is cleared up to the end: 256 bytes at 420 of a 500-byte
    // array clear 80.
    const int64_t size = static_cast<int64_t>(bytes.size());
    if (at >= 0 && at < size)
        bytes.ZeroMem(static_cast<uint64_t>(at), static_cast<uint64_t>(std::min(count, size - at)));
}

} // namespace

void WriteTextToBytes(ByteArray& bytes, int64_t position, const std::u16string& text)
{
    if (text.empty())
        return;
    const std::string narrow = NarrowText(text);
    if (position < 0) {
        AssertFailed("EXSDefs", "WriteTextToBytes", __LINE__);
        return;
    }
    bytes.CopyMem(static_cast<uint64_t>(position), reinterpret_cast<const unsigned char*>(narrow.data()),
        narrow.size());
}

std::u16string GetEXSSampleFileName(const ByteArray& bytes, int64_t position, std::u16string& name)
{
    const int64_t p = position;
    const std::u16string tag = textAt(bytes, p + 16, 4);
    std::u16string folder = textAt(bytes, p + kFolderAt, 256);
    int64_t f = 0;
    // A known tag settles the byte order and leaves 11 bits of the size: 0x8150 counts as 0x150,
    // which is 336. Any other tag uses the full 32 bits in the order that byte 0 gives.
    if (tag == u"SOBJ")
        f = emu::u32be(bytes, p + 4) & 0x7FF;
    else if (tag == u"JBOS")
        f = emu::u32le(bytes, p + 4) & 0x7FF;
    else
        f = chunkWord(bytes, p, p + 4);
    const bool slash = !folder.empty() && folder[0] == u'/';
    // The header takes 84 bytes, so 337 is the smallest payload that reaches the long name at 420,
    // and a payload of 592 ends exactly behind that field, at 676. Above 592 the object carries
    // audio; only with a "/" folder does the audio start at 676 and leave the long name its place.
    const bool longName = f <= 592 ? f >= 337 : slash;
    name = ReplaceStr(longName ? textAt(bytes, p + kLongNameAt, 256) : textAt(bytes, p + kShortNameAt, 64), u"/",
        u":", true);
    if (f > 592) {
        const int64_t o = slash ? 676 : 420;
        const std::u16string audio = textAt(bytes, p + o, 4);
        int64_t length = 0;
        // Both container sizes leave out their own 8 leading bytes: a RIFF size of 36 gives a
        // length of 44. The sum is made in 64 bits so that a size near the 32-bit limit cannot
        // wrap.
        if (audio == u"FORM")
            length = int64_t { emu::u32be(bytes, p + o + 4) } + 8;
        else if (audio == u"RIFF")
            length = int64_t { emu::u32le(bytes, p + o + 4) } + 8;
        else
            AssertFailed("EXSDefs", "GetEXSSampleFileName", 614);
        return u"INTERNAL;" + audio + u";" + Utf8ToWide(std::to_string(o)) + u";"
            + Utf8ToWide(std::to_string(length));
    }
    if (MidStr(folder, 2, 2) != u":\\" && !slash)
        folder = macFolderToPosix(folder);
    return AddPathSeparator(folder) + plainName(name);
}

void SetEXSSampleFileName(ByteArray& bytes, int64_t position, const std::u16string& path)
{
    const int64_t p = position;
    std::u16string folder = GetFolderPart(path);
    const std::u16string file = GetFileNamePart(path);
    const bool large = chunkWord(bytes, p, p + 4) >= 592;
    // The stored form must be read before the field is cleared below, because it decides how the
    // new folder is written. A stored drive path takes the new folder unchanged; a classic
    // Macintosh one turns "/Volumes/Disk/Kits/" into "Disk/Kits/" and then into colons.
    const bool storedDrive = u8(bytes, p + kFolderAt + 1) == ':';
    const bool storedSlash = !storedDrive && u8(bytes, p + kFolderAt) == '/';
    const bool newDrive = folder.size() >= 2 && folder[1] == u':';
    const bool newSlash = !newDrive && !folder.empty() && folder[0] == u'/';
    if (storedSlash) {
        if (!newSlash)
            folder = RemovePathSeparator(u"/Volumes/" + ReplaceStr(folder, u":", u"/", true));
    } else if (!storedDrive && newSlash) {
        if (folder.starts_with(u"/Volumes/"))
            folder = folder.substr(9);
        folder = AddPathSeparator(ReplaceStr(folder, u"/", u":", true));
    }
    // Clearing comes first because texts are written without a terminator: "Kick.wav" over
    // "LongKick.wav" would otherwise read as "Kick.wav.wav".
    zeroField(bytes, p + kFolderAt, 256);
    zeroField(bytes, p + kShortNameAt, 64);
    WriteTextToBytes(bytes, p + kFolderAt, folder.substr(0, 256));
    WriteTextToBytes(bytes, p + kShortNameAt, file.substr(0, 64));
    if (large) {
        zeroField(bytes, p + kLongNameAt, 256);
        WriteTextToBytes(bytes, p + kLongNameAt, file.substr(0, 256));
    }
}

int32_t LogEXSLocations(const ByteArray& bytes, EXSLocations& locations)
{
    const bool little = u8(bytes, 0) != 0;
    const uint32_t mask = u8(bytes, little ? 16 : 19) == 'J' ? 0x7FFFu : 0xFFFFFFu;
    const auto word = [&](int64_t at) { return little ? emu::u32le(bytes, at) : emu::u32be(bytes, at); };
    // A kind that was not found has position 0, so its length comes from the instrument header's
    // size and says nothing by itself. With the 15-bit mask a size of 0x8150 gives 336 + 84 = 420.
    const auto length = [&](int32_t at) { return static_cast<int32_t>((word(int64_t { at } + 4) & mask) + 84); };
    locations.ZoneLoc = FindEXSChunk(bytes, 0, 1);
    locations.GroupLoc = FindEXSChunk(bytes, 0, 2);
    locations.SampleLoc = FindEXSChunk(bytes, 0, 3);
    locations.ParamLoc = FindEXSChunk(bytes, 0, 4);
    locations.ZoneAmt = static_cast<int32_t>(word(88));
    locations.GroupAmt = static_cast<int32_t>(word(92));
    locations.SampleAmt = static_cast<int32_t>(word(96));
    locations.ZoneLen = length(locations.ZoneLoc);
    locations.GroupLen = length(locations.GroupLoc);
    locations.SampleLen = length(locations.SampleLoc);
    locations.LargeSamples = locations.SampleLen > 750 ? 1 : 0;
    const std::pair<const char16_t*, int32_t> lines[] = { { u"EXS ZoneLoc: ", locations.ZoneLoc },
        { u"EXS GroupLoc: ", locations.GroupLoc }, { u"EXS SampleLoc: ", locations.SampleLoc },
        { u"EXS ParamLoc: ", locations.ParamLoc }, { u"EXS ZoneAmt: ", locations.ZoneAmt },
        { u"EXS GroupAmt: ", locations.GroupAmt }, { u"EXS ZoneLen: ", locations.ZoneLen },
        { u"EXS GroupLen: ", locations.GroupLen }, { u"EXS SampleLen: ", locations.SampleLen } };
    for (const auto& [label, value] : lines)
        WriteLog(label + IntToStr(value));
    return 2;
}

} // namespace morvex
