/*
 * Builds one in-memory image of a SampleCell bank with its instruments, then reads that image to
 * locate the samples on disk. MakeSCBankFromInst has to run first, because the later steps count
 * on the 512-byte leading block it puts in front. GetSCInsts then appends the instruments of a
 * real bank, and GetSCSampleFiles steps from form to form and records the samples. The dfID chunks
 * tie the steps together: they are written ahead of each gathered file, and FindSCEmbeddedFile
 * compares the type, id and name read back from them. The volume root override outlives a call and
 * is guarded by a mutex.
 */
#include "sampleimport/formats/samplecell/sc_bank.h"

#include "sampleimport/formats/emu/emu_bytes.h"
#include "sampleimport/formats/samplecell/sc_bytes.h"
#include "sampleimport/samples/sound_designer.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/chunk_search.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_names.h"
#include "sampleimport/support/folder_scan.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/text_edit.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace morvex {

namespace {

using emu::fits;
using emu::tagAt;
using emu::u8;
using samplecell::ByteBuilder;

constexpr const char* kSampleCellSource = "SampleCell";
constexpr int64_t kEntryBytes = 68;
// The name field of an entry runs from +32 to +63, one length byte and 31 characters, with the
// type right behind it at +64.
constexpr int64_t kLongestName = 31;

uint32_t scBe32(const ByteArray& b, int64_t at)
{
    return (u8(b, at) << 24) | (u8(b, at + 1) << 16) | (u8(b, at + 2) << 8) | u8(b, at + 3);
}

uint32_t scLe32(const ByteArray& b, int64_t at)
{
    return u8(b, at) | (u8(b, at + 1) << 8) | (u8(b, at + 2) << 16) | (u8(b, at + 3) << 24);
}

std::u16string countedText(const ByteArray& b, int64_t at, int64_t longest)
{
    // A stored length beyond the field is cut, so a damaged entry cannot pull the fields behind it
    // into the text: with 200 stored and 31 allowed, 31 characters are read. A length of 0 gives
    // an empty text.
    const int64_t length = std::min<int64_t>(u8(b, at), longest);
    return length > 0 ? GetStringFromByteArray(b, at + 1, static_cast<int32_t>(length)) : std::u16string();
}

std::u16string fourChars(const ByteArray& b, int64_t at)
{
    return GetStringFromByteArray(b, at, 4, 1, false, true);
}

std::mutex& rootLock()
{
    static std::mutex lock;
    return lock;
}

std::u16string& rootOverride()
{
    // Read and written under rootLock; empty means that no override is set.
    static std::u16string root;
    return root;
}

// A mount point of /proc/self/mountinfo with its octal escapes undone.
std::string unescapeMountPoint(const std::string& field)
{
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // A space in a mount point is listed as "\040", which is octal for 32. The three digits
        // are skipped here and the loop's own step skips the backslash. A backslash without three
        // octal digits behind it is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string octal = field.substr(i + 1, 3);
            if (octal.size() == 3 && std::all_of(octal.begin(), octal.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                out += static_cast<char>(std::stoi(octal, nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

// The name as a file on this system: a "/" in a Macintosh name stands as
// ":". Empty for a name that could leave the folder it is joined to.
std::u16string localFileName(const std::u16string& name)
{
    // The replacement comes before the tests, so "../x" becomes the plain file name "..:x" and
    // only a name that is ".." as a whole is refused.
    std::u16string local = ReplaceStr(name, u"/", u":", true);
    if (local.empty() || local == u"." || local == u".." || local.find(u'\\') != std::u16string::npos)
        return std::u16string();
    return local;
}

// The instrument form behind the dfID chunk at `d`: its position and end.
struct SCForm {
    int64_t at = -1;
    int64_t end = -1;
};

SCForm formBehind(const ByteArray& image, int64_t d)
{
    const int64_t size = static_cast<int64_t>(image.size());
    if (d < 0 || d + 8 > size)
        return {};
    // The chunk's length does not count its own 8-byte head. With the id "-78" and the name "Bass"
    // the length is 14, so the form begins 22 bytes behind `d`.
    const int64_t at = d + 8 + scBe32(image, d + 4);
    if (at + 8 > size)
        return {};
    // The end is cut to the image, so a form that declares more bytes than are there still gives a
    // usable range.
    return { at, std::min<int64_t>(at + 8 + scBe32(image, at + 4), size) };
}

} // namespace

void MakeDfIDChunk(ByteArray& chunk, const std::u16string& type, int32_t id, const std::u16string& name)
{
    const std::u16string number = IntToStr(id);
    // The name's length is stored in one byte, hence the limit of 255.
    const std::u16string shortName = name.substr(0, 255);
    ByteBuilder out;
    out.ascii("dfID");
    // The 7 bytes are the three length bytes (type, id, name) and the four characters of the type.
    // For "-78" and "Bass" this gives 7 + 3 + 4 = 14.
    out.u32(static_cast<uint32_t>(7 + number.size() + shortName.size()));
    out.u8(4);
    std::u16string four = type.substr(0, 4);
    // A short type is padded with spaces because the reader expects the id's length byte at offset
    // 13 whatever the type. Such a type reads back padded, so an exact comparison needs the padded
    // form.
    four.resize(4, u' ');
    out.text(four);
    out.u8(static_cast<uint32_t>(number.size()));
    out.text(number);
    out.u8(static_cast<uint32_t>(shortName.size()));
    out.text(shortName);
    chunk = out.array();
}

void ReadDfIDChunk(const ByteArray& image, int64_t position, std::u16string& type, int32_t& id,
                   std::u16string& name)
{
    type = countedText(image, position + 8, 255);
    id = ValInt(countedText(image, position + 13, 255));
    // The name has no fixed place, as it follows the id's decimal digits. For "-78" the byte at
    // +13 is 3, so the name's length byte lies at +17.
    name = countedText(image, position + 14 + u8(image, position + 13), 255);
}

int64_t FindSCEmbeddedFile(const ByteArray& image, const std::u16string& type, int32_t id,
                           const std::u16string& name)
{
    const int64_t size = static_cast<int64_t>(image.size());
    int64_t d = FindTagInRange(image, u"dfID", tagAt(image, 0, "dfID") || tagAt(image, 0, "FORM") ? 0 : 512, true);
    // The walk moves forward only: a chunk walk that meets a negative size
    // answers 0, which must not start it again.
    for (int64_t previous = -1; d > previous && d + 8 <= size;) {
        previous = d;
        // A search result is a candidate until the tag is confirmed; anything else ends the walk
        // with -1 instead of being read as a chunk.
        if (!tagAt(image, d, "dfID"))
            return -1;
        std::u16string foundType;
        std::u16string foundName;
        int32_t foundId = 0;
        ReadDfIDChunk(image, d, foundType, foundId, foundName);
        // The test is exact, case and trailing spaces included, and the first of several equal
        // chunks wins.
        if (foundType == type && foundId == id && foundName == name)
            return d + 8 + scBe32(image, d + 4);
        const SCForm form = formBehind(image, d);
        if (form.at < 0)
            return -1;
        if (tagAt(image, form.at, "FORM")) {
            // A form that reaches the end of the image leaves no room for another dfID chunk.
            if (form.end >= size)
                return -1;
            d = FindTagInRange(image, u"dfID", form.end, true);
        } else {
            // A gathered file that is not an IFF form (a WAVE file) says
            // nothing of its length: the next chunk is the next "dfID".
            d = -1;
            // Searched byte by byte, as no alignment is assumed. If no tag turns up, `d` stays -1,
            // which is not past `previous`, and so the loop ends.
            for (int64_t at = form.at + 1; at + 8 <= size; ++at) {
                if (tagAt(image, at, "dfID")) {
                    d = at;
                    break;
                }
            }
        }
    }
    return -1;
}

ByteArray MakeSCSynthesizedBank(const std::u16string& volume, const std::u16string& name,
                                const std::u16string& type)
{
    ByteBuilder out;
    out.ascii("FORM");
    // The length leaves out the 8-byte head: 4 for "MixD", 12 for FVER, 8 for the empty ANNO, 84
    // for FILP and 80 for InsP make 188. A change to one of the chunks must change this number,
    // since the first dfID chunk is found through it.
    out.u32(188);
    out.ascii("MixD");
    out.ascii("FVER");
    out.u32(4);
    out.ascii("Monk");
    out.ascii("ANNO");
    out.u32(0);
    out.ascii("FILP");
    // 4 bytes of entry count, 4 of entry size and one entry of 68. The first entry therefore
    // begins 16 bytes behind the tag, where the readers of FILP look for it.
    out.u32(76);
    out.u32(1);
    out.u32(kEntryBytes);
    const int64_t entry = out.size();
    out.zeros(kEntryBytes);
    out.bytes[entry] = 3;
    // At most 27 characters fit between +1 and the id at +28.
    const std::u16string shortVolume = volume.substr(0, 27);
    for (size_t i = 0; i < shortVolume.size(); ++i)
        out.bytes[entry + 1 + i] = static_cast<uint8_t>(shortVolume[i]);
    // Stored in two's complement as FFFFFFB2; readers cast the 32 bits back to a signed number and
    // get -78 again.
    out.put32(entry + 28, static_cast<uint32_t>(kWrappedInstrumentId));
    // HFS names are at most 31 characters: the field holds no more.
    const std::u16string shortName = name.substr(0, kLongestName);
    out.bytes[entry + 32] = static_cast<uint8_t>(shortName.size());
    for (size_t i = 0; i < shortName.size(); ++i)
        out.bytes[entry + 33 + i] = static_cast<uint8_t>(shortName[i]);
    for (size_t i = 0; i < 4 && i < type.size(); ++i)
        out.bytes[entry + 64 + i] = static_cast<uint8_t>(type[i]);
    out.ascii("InsP");
    out.u32(72);
    out.u32(1);
    out.u32(64);
    const int64_t slot = out.size();
    // The slot is reserved first, because put16 overwrites bytes that are already there and does
    // not grow the vector.
    out.zeros(64);
    out.put16(slot, 99);
    out.put16(slot + 8, 1);
    out.put16(slot + 10, 21);
    out.put16(slot + 12, 108);
    return out.array();
}

void MakeSCBankFromInst(const std::u16string& path, ByteArray& image, int32_t& wasBank)
{
    const std::u16string name = StripExtension(GetFileNamePart(path));
    ByteArray leading;
    leading.Allocate(kSCLeadingBlock);
    // Cut before it is copied, so that a long file name stays within the leading block.
    const std::string narrow = NarrowText(name.substr(0, kSCLeadingBlock));
    if (!narrow.empty())
        leading.CopyMem(0, reinterpret_cast<const unsigned char*>(narrow.data()), narrow.size());
    // Inserted in front with nothing replaced, which moves the file's form to 512 and its form
    // type to 520. The test below relies on this.
    image.ReplaceRange(leading, 0, 0);
    if (fourChars(image, 520) == u"MixD") {
        wasBank = 1;
        return;
    }
    const std::u16string type = fourChars(image, 520);
    ByteArray form = MakeSCSynthesizedBank(GetPathRoot(path), name, type);
    // The chunk names the instrument as its file entry does, so that the
    // entry finds it whatever the length of the file's name.
    ByteArray chunk;
    MakeDfIDChunk(chunk, type, kWrappedInstrumentId, name.substr(0, kLongestName));
    form.Append(chunk);
    // The bank form and the chunk go between the leading block and the instrument. The form takes
    // 512 to 707 and the chunk starts at 708; for the name "Bass" the chunk has 15 + 3 + 4 = 22
    // bytes, so the instrument starts at 730.
    image.ReplaceRange(form, static_cast<int32_t>(kSCLeadingBlock), 0);
    wasBank = 0;
}

void GetSCInsts(ByteArray& image, const std::u16string& bankPath)
{
    std::vector<std::u16string> files;
    ScanFolder(SCVolumeRoot(bankPath), { u".ins", u".in" }, files, 0);
    std::vector<std::u16string> keys;
    keys.reserve(files.size());
    // Each key stands at the index of its file, so a match in `keys` leads straight to the path.
    // Local names hold ":" where the Macintosh name has "/", so the key is turned back: the file
    // "Kick:Snare.ins" gets the key "kick/snare.ins".
    for (const std::u16string& file : files)
        keys.push_back(ReplaceStr(RTrimStr(LCaseStr(GetFileNamePart(file))), u":", u"/", true));

    // 524 lies behind the leading block and the 12 bytes of "FORM", length and form type. An image
    // without either chunk is left unchanged.
    const int64_t filp = FindTagInRange(image, u"FILP", 524, true);
    const int64_t insp = FindTagInRange(image, u"InsP", 524, true);
    if (filp < 1 || insp < 1)
        return;
    const int64_t slots = scBe32(image, insp + 8);
    // Only the entries that lie inside the image can name an instrument.
    const int64_t entries = std::max<int64_t>(0, (static_cast<int64_t>(image.size()) - filp - 16) / kEntryBytes);
    // The smaller number counts. With FILP at 544 in an image of 708 bytes there is room for (708
    // - 544 - 16) / 68 = 2 entries, and an InsP count of 1 leaves one to read.
    const int64_t count = std::min(slots, entries);
    std::vector<ByteArray> appended;
    for (int64_t i = 0; i < count; ++i) {
        const int64_t e = filp + 16 + kEntryBytes * i;
        const std::u16string stored = countedText(image, e + 32, kLongestName);
        const std::u16string name = RTrimStr(LCaseStr(stored));
        const int32_t parent = static_cast<int32_t>(scBe32(image, e + 28));
        // When several files on the volume share a name, the first in scan order is taken.
        const auto match = std::find(keys.begin(), keys.end(), name);
        ByteArray instrument;
        if (name.empty() || match == keys.end() || !LoadFile(files[static_cast<size_t>(match - keys.begin())], instrument)) {
            // The slot is reported and skipped, so the instruments behind it move up: an
            // instrument's place in the image need not equal its slot number.
            AssertFailed(kSampleCellSource, "GetSCInsts", __LINE__);
            continue;
        }
        ByteArray chunk;
        // The type comes from the instrument's own form, while the id and the unchanged name come
        // from the bank's entry. A lookup has to pass the same three values.
        MakeDfIDChunk(chunk, fourChars(instrument, 8), parent, stored);
        appended.push_back(std::move(chunk));
        appended.push_back(std::move(instrument));
    }
    // Appended after the loop, so that the image does not change while its entries are read. Each
    // chunk comes directly before its instrument, as formBehind expects.
    for (const ByteArray& part : appended)
        image.Append(part);
}

void GetSCSampleFiles(const std::u16string& bankPath, const ByteArray& image, CWaveMap& waveMap,
                      int32_t instruments, std::vector<std::u16string>& searchFolders,
                      const std::u16string& destination, SamplerObjectList& results)
{
    const bool bigEndian = tagAt(image, 512, "FORM");
    const auto count32 = [&](int64_t at) { return bigEndian ? scBe32(image, at) : scLe32(image, at); };
    const std::u16string bankFolder = GetFolderPart(bankPath);
    const int64_t size = static_cast<int64_t>(image.size());
    // 520 plus the length at 516 is the first byte behind the bank form, where the first dfID
    // chunk lies. For a synthesized bank this is 520 + 188 = 708.
    int64_t d = 520 + int64_t { scBe32(image, 516) };
    // Runs on across all the instruments and grows only when a sample is recorded, so skipped
    // entries leave no gaps in the wave map.
    int32_t waveIndex = 0;
    for (int32_t i = 0; i < instruments; ++i) {
        const SCForm form = formBehind(image, d);
        if (form.at < 0)
            break;
        // The search ends with this instrument's form, so an instrument without FILP does not pick
        // up the list of the next one.
        const int64_t filp = FindTagInRange(image, u"FILP", form.at + 12, form.end, true);
        if (filp > 0) {
            // The stored count is limited to the entries that fit in the form. The inner maximum
            // keeps the upper bound from falling below 0, which std::clamp requires.
            const int64_t entries = std::clamp<int64_t>(count32(filp + 8), 0,
                std::max<int64_t>(0, (std::min(form.end, size) - filp - 16) / kEntryBytes));
            for (int64_t h = 0; h < entries; ++h) {
                const int64_t e = filp + 16 + kEntryBytes * h;
                const int32_t parent = static_cast<int32_t>(scBe32(image, e + 28));
                const std::u16string type = fourChars(image, e + 64);
                const std::u16string stored = countedText(image, e + 32, kLongestName);
                const std::u16string local = localFileName(stored);
                std::u16string path;
                if (!local.empty()) {
                    path = bankFolder + local;
                    if (!FileExists(path)) {
                        std::u16string found;
                        // The bank's own folder has already been tried, so these folders are a
                        // fallback, and the first in list order that holds the file wins.
                        for (const std::u16string& folder : searchFolders) {
                            const std::u16string candidate = AddPathSeparator(folder) + local;
                            if (FileExists(candidate)) {
                                found = candidate;
                                break;
                            }
                        }
                        path = !found.empty() ? found
                            : InStr(stored, u"Blank") > 0 ? std::u16string()
                                                          : bankFolder + local;
                    }
                } else if (InStr(stored, u"Blank") == 0) {
                    // A name that could leave the folder names no file there.
                    path = bankFolder + SanitizeFileName(stored);
                }
                // Covers a "Blank" name that was found nowhere: it gets neither a wave-map index
                // nor a result item.
                if (path.empty())
                    continue;
                if (type == u"SFIL" && FileExists(path)) {
                    ByteArray aiff;
                    if (SoundDesignerIToAIFF(path, ByteArray(), aiff, kAiffFileType) == 2) {
                        const std::u16string target
                            = AddPathSeparator(destination) + SanitizeFileName(stored) + u".aif";
                        KillFile(target);
                        // The path moves to the converted file only once that file is written. If
                        // the conversion or the write fails, the sample keeps the path of its
                        // source.
                        if (SaveFileReplace(target, aiff) == kWritten)
                            path = target;
                    } else {
                        WriteLog(u"Sound Designer I sample not converted: " + path);
                    }
                }
                // Taken after the conversion, so a converted sample adds the destination folder
                // and not the folder of its source. The list grows only after the search over it
                // has ended, and later samples and instruments then look in the new folder too.
                const std::u16string folder = RemovePathSeparator(GetFolderPart(path));
                if (std::find(searchFolders.begin(), searchFolders.end(), folder) == searchFolders.end())
                    searchFolders.push_back(folder);
                waveMap.Set(waveIndex++, path, stored, parent, path);
                AddFileItem(results, path, static_cast<int32_t>(h));
            }
        }
        // No further dfID chunk can follow a form that ends with the image, even if `instruments`
        // asks for more.
        if (form.end >= size)
            break;
        d = form.end;
    }
}

bool IsSCFileType(const std::u16string& type, int32_t flag)
{
    if (flag == 1)
        return true;
    static const std::vector<std::u16string> types = [] {
        std::vector<std::u16string> list;
        const std::u16string all = u"AIFF|WAVE|SCin|SCsi|Sd2a|Sd2f|SFIL|SCsd|SCss|.exs|.M5p|.M5m|AFxP|MixD|DATA";
        size_t start = 0;
        for (size_t bar = all.find(u'|'); ; bar = all.find(u'|', start)) {
            // For the last piece `bar` is npos, and substr cuts the huge count to the rest of the
            // text. The piece is therefore stored before the loop ends.
            list.push_back(all.substr(start, bar - start));
            if (bar == std::u16string::npos)
                break;
            start = bar + 1;
        }
        return list;
    }();
    return std::find(types.begin(), types.end(), type) != types.end();
}

std::u16string FindM5bFolder(const std::u16string& path)
{
    // Starts with the enclosing folder: for "/a/Set.m5b/x.wav" the first one tested is
    // "/a/Set.m5b". The last part of `path` itself is not tested.
    std::u16string current = RemovePathSeparator(GetFolderPart(path));
    // A path of four characters or fewer has no room for a name in front of ".m5b".
    while (current.size() > 4) {
        if (GetExtension(current, true) == u".m5b")
            return current;
        const std::u16string up = RemovePathSeparator(GetFolderPart(current));
        // A parent that is no shorter means the top is reached; without this test the loop could
        // run forever.
        if (up.size() >= current.size())
            break;
        current = up;
    }
    return std::u16string();
}

std::u16string SCVolumeRoot(const std::u16string& path)
{
    const std::u16string first = GetPathRoot(path);
    // Drive paths are answered before the override is looked at, so the override does not affect
    // them.
    if (first.size() == 2 && first[1] == u':')
        return first + u"\\";
    {
        // The result is copied while the lock is still held.
        std::lock_guard lock(rootLock());
        if (!rootOverride().empty())
            return rootOverride();
    }
    const std::string target = WideToUtf8(path);
    std::ifstream info("/proc/self/mountinfo");
    std::string line;
    std::string best = "/";
    // The mount point is the fifth field of a line. Splitting at blanks works because blanks
    // inside a path are escaped, and so the escapes are undone only after the split.
    while (std::getline(info, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint;
        if (!(fields >> id >> parent >> device >> root >> mountPoint))
            continue;
        const std::string point = unescapeMountPoint(mountPoint);
        // A bare prefix is not enough: "/mnt/disk" must not claim "/mnt/disk2/a", where the next
        // character is "2" and not "/". The index is valid because an equal path has already
        // matched.
        const bool inside = target == point
            || (target.starts_with(point) && (point.ends_with('/') || target[point.size()] == '/'));
        // Mount points nest, so the longest one that holds the path wins. "/" remains when nothing
        // longer fits or the list cannot be opened.
        if (inside && point.size() > best.size())
            best = point;
    }
    return Utf8ToWide(best);
}

void SetSCVolumeRootForTests(const std::u16string& root)
{
    std::lock_guard lock(rootLock());
    rootOverride() = root;
}

} // namespace morvex
