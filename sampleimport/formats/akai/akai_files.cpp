/*
 * Builds Akai volume images in memory from single program files: a directory in front, then
 * objects that each start on a block boundary. MESAToAkai first decodes nibble records into a
 * plain program or multi, while LoadAkaiProgramFile copies the program's bytes as they stand and
 * then adjusts count, names, links and size. Both fill directory slot 0 for the program, then walk
 * the zone names keygroup by keygroup and give samples the slots after it. Slot 0 has to be
 * written before AddSampleFileToImage runs, because that function takes its signature from there.
 */
#include "sampleimport/formats/akai/akai_files.h"

#include "sampleimport/formats/akai/akai_directory.h"
#include "sampleimport/formats/akai/akai_values.h"
#include "sampleimport/samples/akai_text.h"
#include "sampleimport/samples/sample_reader.h"
#include "sampleimport/samples/sample_writer.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace morvex {
namespace {

constexpr const char* kAkaiFilesSource = "AkaiFiles";
// The directory fills the first 16,384 bytes, two blocks of 8,192, so an object placed here has
// first block 2.
constexpr int64_t kProgramAt = kAkaiImageDirectoryBytes;
// The largest size a directory entry states (3 bytes).
constexpr int64_t kLargestEntrySize = 0xFFFFFF;

bool isMulti(const ByteArray& file)
{
    static constexpr char kTag[] = "MULTI001";
    for (int64_t i = 0; i < 8; ++i) {
        if (AkaiByte(file, i) != static_cast<uint8_t>(kTag[i]))
            return false;
    }
    return true;
}

// The decoded object of a MESA file.
ByteArray decodeMesa(const ByteArray& file, bool multi)
{
    const int64_t end = static_cast<int64_t>(file.size());
    ByteArray decoded;
    // A decoded byte uses up two bytes of the file, so half the file's size is room enough for any
    // input.
    decoded.Allocate(file.size() / 2);
    int64_t written = 0;
    // The program's count is read as unsigned and widened before 1 is added, so 0xFFFFFFFF does
    // not wrap to 0. A count beyond what the file holds is cut short by the bounds tests, as each
    // round moves on by at least the 4 length bytes.
    int64_t records = multi ? 101 : int64_t { static_cast<uint32_t>(GetFourMotorola(file, 8)) } + 1;
    for (int64_t at = multi ? 8 : 12; records > 0 && at + 4 <= end; --records) {
        const int64_t length
            = static_cast<uint32_t>(multi ? GetFourIntel(file, at) : GetFourMotorola(file, at));
        if (multi && length <= 16)
            break;
        const int64_t data = at + 4;
        if (length > end - data)
            break;
        // Worked case for a program: L = 21 becomes 20, and with a 7-byte header (20 - 7 - 2) / 2
        // + 1 = 6 pairs are read, at record bytes 7 to 18.
        const int64_t decodeLength = multi ? length : length & ~int64_t { 1 };
        const int64_t header = AkaiByte(file, data + 3) == 9 ? 8 : multi ? 12 : 7;
        // Needed because integer division rounds towards zero: with a single byte after the
        // header, (1 - 2) / 2 + 1 would still give 1 pair and read past the record.
        if (decodeLength - 2 >= header) {
            const int64_t pairs = (decodeLength - header - 2) / 2 + 1;
            for (int64_t p = 0; p < pairs; ++p) {
                const int64_t pair = data + header + 2 * p;
                // The low nibble comes first: bytes 5 and 3 give 3 x 16 + 5 = 0x35.
                decoded[static_cast<uint64_t>(written++)]
                    = static_cast<uint8_t>(AkaiByte(file, pair + 1) * 16 + AkaiByte(file, pair));
            }
        }
        // Steps by the stated length, not the even one, or the walk would land one byte early
        // after an odd record and read a wrong length.
        at = data + length;
    }
    decoded.ResizePreserve(static_cast<uint64_t>(written));
    return decoded;
}

// Program and sample names become file names beside the program: a name
// that could climb out of that folder is never looked up.
bool safeName(const std::u16string& name)
{
    return name.find(u'/') == std::u16string::npos && name.find(u'\\') == std::u16string::npos
        && name.find(u"..") == std::u16string::npos;
}

// Capital letters alone count unless anyCase is set. The MESA lookup accepts both cases; the
// loose-program path, which rewrites the name, asks for capitals.
bool endsWithChannel(const std::u16string& name, bool anyCase)
{
    if (name.size() < 2 || name[name.size() - 2] != u'-')
        return false;
    const char16_t side = name.back();
    return side == u'L' || side == u'R' || (anyCase && (side == u'l' || side == u'r'));
}

// The first name whose file exists wins, so the caller's order is the priority. The folder is
// joined without a separator and must therefore end in one. An unsafe name is passed over and the
// rest are still tried.
std::optional<std::u16string> firstExisting(
    const std::u16string& folder, const std::vector<std::u16string>& names)
{
    for (const std::u16string& name : names) {
        if (safeName(name) && FileExists(folder + name))
            return folder + name;
    }
    return std::nullopt;
}

// The file the MESA program's sample `name` lies in, tried in the order
// the sampler's own export names them.
std::optional<std::u16string> findMesaSample(
    const std::u16string& folder, const std::u16string& name, const std::u16string& untrimmed)
{
    if (!safeName(name))
        return std::nullopt;
    std::vector<std::u16string> candidates { name + u".wav" };
    // Both halves of a stereo pair lead to one file here: "PAD       -L" and "PAD       -R" each
    // give "PAD.wav" once the padding is trimmed.
    if (name.size() == 12 && endsWithChannel(name, true))
        candidates.push_back(RTrimStr(name.substr(0, 10)) + u".wav");
    candidates.insert(candidates.end(), { name + u".s", name, untrimmed });
    return firstExisting(folder, candidates);
}

// The sample-file type of a found file: 198 WAV, 199 AIFF, 201 sampler
// sample, else what the file type rules tell.
int32_t sampleFileType(const std::u16string& path)
{
    const std::u16string extension = GetExtension(path, true);
    if (extension == u".wav")
        return kSampleTypeWav;
    if (extension == u".s")
        return kSampleTypeAkaiS1000;
    const int32_t code = GetFileTypeCode(path);
    return code != 0 ? code : GetTypeFromContents(path);
}

// Directory entries give positions in whole blocks, so the image has to be padded after each
// object, before the next one is appended.
void padImage(ByteArray& image)
{
    image.PadToMultiple(kAkaiBlockBytes);
}

// Fills the 24 bytes of the first directory entry: name at 0, four filler bytes at 12, type at 16,
// 3-byte size at 17, first block at 20, signature at 22. `name` holds raw Akai-coded bytes, not
// text.
void writeSlotZero(ByteArray& image, const ByteArray& name, uint8_t type, int64_t size, bool mesa)
{
    image.CopyMem(0, name, 0, std::min<uint64_t>(12, name.size()));
    const uint8_t middle[4] = { 1, 0, 0, 1 };
    for (uint64_t i = 0; i < 4; ++i)
        image[12 + i] = mesa ? middle[i] : 0x20;
    image[16] = type;
    SetAkaiSize3(image, 17, size);
    SetTwoIntel(image, 20, 2);
    SetTwoIntel(image, 22, mesa ? 0x0411 : 0x0911);
}

// The zone-name position of zone z of keygroup j (from 1).
int64_t zoneName(int32_t stride, int32_t j, int32_t z)
{
    return kProgramAt + int64_t { stride } * j + 34 + 24 * z;
}

// Runs from 0 to count inclusive because the program header carries a link too. An S1000 link is
// the distance from the program's start to the next record: with two keygroups the links are 150,
// 300 and 450. They depend on a record's place, so they have to be written again after keygroups
// have moved.
void rewriteLinks(ByteArray& image, uint8_t type, int32_t stride, int32_t count)
{
    for (int32_t i = 0; i <= count; ++i) {
        const int32_t link = type == kAkaiS1000Program ? 150 * (i + 1) : 36876 + 12 * i;
        SetTwoIntel(image, kProgramAt + 1 + int64_t { stride } * i, link);
    }
}

// Drops the keygroups whose four zone names are all empty; the new count.
int32_t dropEmptyKeygroups(ByteArray& image, int32_t stride, int32_t count)
{
    // `kept` never exceeds j, so records move towards the front and a place is overwritten only
    // after its record was looked at. With keygroups 1 and 3 named and 2 empty, 3 moves to place
    // 2, place 3 is zeroed and the result is 2.
    int32_t kept = 0;
    for (int32_t j = 1; j <= count; ++j) {
        bool named = false;
        for (int32_t z = 0; z < 4 && !named; ++z)
            named = !GetAkaiName(image, zoneName(stride, j, z)).empty();
        if (!named)
            continue;
        ++kept;
        if (kept != j)
            image.MoveMem(static_cast<uint64_t>(kProgramAt + int64_t { stride } * kept), image,
                static_cast<uint64_t>(kProgramAt + int64_t { stride } * j), static_cast<uint64_t>(stride));
    }
    if (kept < count)
        image.ZeroMem(static_cast<uint64_t>(kProgramAt + int64_t { stride } * (kept + 1)),
            static_cast<uint64_t>(stride) * static_cast<uint64_t>(count - kept));
    return kept;
}

} // namespace

// `out` must be another array than `file`, since it is replaced before the sample data is copied.
// A stereo file is refused before `out` is touched.
bool SampleFileToAkaiSample(
    const ByteArray& file, int32_t fileType, const std::u16string& name, ByteArray& out)
{
    CWAVFileInfo info;
    int32_t type = fileType;
    ReadSampleInfo(file, info, type);
    if (info.channels == 2)
        return false;
    // Limits offset and length to the bytes present, the offset first because the length depends
    // on it. For a 1,000-byte file with data at 44 and a stated length of 2,000, count is 956. The
    // header is then made from that length.
    const int64_t offset = std::clamp<int64_t>(info.dataOffset, 0, static_cast<int64_t>(file.size()));
    const int64_t count = std::clamp<int64_t>(info.dataBytes, 0, static_cast<int64_t>(file.size()) - offset);
    info.dataBytes = static_cast<int32_t>(count);
    info.name = name;
    ByteArray header;
    ByteArray trailer;
    WriteSampleHeader(header, trailer, 2, info, kSampleTypeAkaiS1000, 0);
    out = std::move(header);
    const uint64_t at = out.size();
    out.ResizePreserve(at + static_cast<uint64_t>(count));
    out.CopyMem(at, file, static_cast<uint64_t>(offset), static_cast<uint64_t>(count));
    // AIFF holds its words high byte first, the sampler sample low byte first. The test on i + 1
    // leaves the last byte of an odd length alone.
    if (fileType == kSampleTypeAiff) {
        for (uint64_t i = at; i + 1 < out.size(); i += 2)
            std::swap(out[i], out[i + 1]);
    }
    return true;
}

bool AddSampleFileToImage(ByteArray& image, int64_t& directoryOffset, const std::u16string& samplePath,
    const std::u16string& sampleName, uint8_t programType)
{
    if (directoryOffset < 0 || directoryOffset + kAkaiEntryBytes > kAkaiS3000DirSize)
        return false;
    ByteArray sample;
    if (!LoadFile(samplePath, sample))
        return false;
    const int32_t type = sampleFileType(samplePath);
    if (type == kSampleTypeWav || type == kSampleTypeAiff) {
        ByteArray converted;
        if (!SampleFileToAkaiSample(sample, type, sampleName, converted))
            return false;
        sample = std::move(converted);
    } else {
        SetAkaiName(sample, 3, sampleName);
    }
    // Tested after the conversion, as the size that counts is that of the finished sampler sample
    // and not that of the source file.
    if (static_cast<int64_t>(sample.size()) > kLargestEntrySize) {
        AssertFailed(kAkaiFilesSource, "AddSampleFileToImage", __LINE__);
        return false;
    }
    const int32_t signature = static_cast<int16_t>(GetIntelBytes(image, 22, 2));
    // Written before the append: image.size() is at this moment the position the sample will get.
    WriteAkaiDirEntry(image, directoryOffset, sampleName, static_cast<uint8_t>(programType + 3),
        static_cast<int32_t>(sample.size()), static_cast<int64_t>(image.size()), signature);
    image.Append(sample);
    padImage(image);
    directoryOffset += kAkaiEntryBytes;
    return true;
}

int32_t MESAToAkai(const std::u16string& sourcePath, ByteArray& image, SamplerObjectList& results)
{
    image.Clear();
    ByteArray file;
    if (!LoadFile(sourcePath, file))
        return 1;
    // Lets a missing sample take back just the items this call added and leave the caller's
    // earlier ones.
    const std::size_t resultsBefore = results.size();
    const bool multi = isMulti(file);
    const ByteArray decoded = decodeMesa(file, multi);

    image.Allocate(static_cast<uint64_t>(kProgramAt));
    image.Append(decoded);
    padImage(image);
    // With a stride of 150, byte 150 is the first byte of keygroup 1; the value 2 there selects
    // the S1000 layout.
    const uint8_t programType = AkaiByte(decoded, 150) == 2 ? kAkaiS1000Program : kAkaiS3000Program;
    ByteArray name;
    name.Allocate(12);
    // The name is copied in its Akai coding. The size test keeps the unsigned subtraction from
    // wrapping for an object of fewer than 3 bytes.
    name.CopyMem(0, decoded, 3, std::min<uint64_t>(12, decoded.size() > 3 ? decoded.size() - 3 : 0));
    writeSlotZero(
        image, name, multi ? kAkaiS3000Multi : programType, static_cast<int64_t>(decoded.size()), true);

    const int32_t stride = AkaiProgramStride(decoded, 0);
    // A multi gets a count of 0, which skips the sample walk.
    const int32_t count = multi ? 0 : AkaiKeygroupCount(decoded, 0, stride);
    const std::u16string folder = GetFolderPart(sourcePath);
    std::vector<std::u16string> handled;
    int64_t slot = kAkaiEntryBytes;
    for (int32_t j = 1; j <= count; ++j) {
        for (int32_t z = 0; z < 4; ++z) {
            const int64_t at = int64_t { stride } * j + 34 + 24 * z;
            const std::u16string sampleName = GetAkaiName(decoded, at);
            if (sampleName.empty() || std::find(handled.begin(), handled.end(), sampleName) != handled.end())
                continue;
            // The directory has room for 509 samples; a program never names
            // that many.
            if (slot + kAkaiEntryBytes > kAkaiS3000DirSize)
                continue;
            handled.push_back(sampleName);
            const std::optional<std::u16string> found
                = findMesaSample(folder, sampleName, GetAkaiNameUntrimmed(decoded, at));
            // One missing sample gives up the whole conversion, unlike LoadAkaiProgramFile, which
            // logs the name and goes on.
            if (!found) {
                results.resize(resultsBefore);
                image.Clear();
                return 1;
            }
            const int32_t type = sampleFileType(*found);
            if (type == kSampleTypeWav || type == kSampleTypeAiff || type == kSampleTypeAkaiS1000) {
                AddFileItem(results, *found, -1);
                ByteArray sample;
                ByteArray joined;
                if (type != kSampleTypeAkaiS1000 && LoadFile(*found, sample)
                    && SampleFileToAkaiSample(sample, type, sampleName, joined)
                    && static_cast<int64_t>(joined.size()) <= kLargestEntrySize) {
                    WriteAkaiDirEntry(image, slot, GetAkaiName(joined, 3),
                        static_cast<uint8_t>(programType + 3), static_cast<int32_t>(joined.size()),
                        static_cast<int64_t>(image.size()), 0);
                    image.Append(joined);
                    padImage(image);
                }
            } else {
                AssertFailed(kAkaiFilesSource, "MESAToAkai", __LINE__);
            }
            // Advances even when nothing was embedded, so slots follow the order of distinct names
            // and a sample that is only listed leaves its entry unwritten.
            slot += kAkaiEntryBytes;
        }
    }
    return 2;
}

int32_t LoadAkaiProgramFile(const std::u16string& sourcePath, ByteArray& image, SamplerObjectList& results)
{
    image.Clear();
    ByteArray file;
    if (!LoadFile(sourcePath, file))
        return 1;
    const bool sts = GetExtension(sourcePath, true) == u".sts";
    const uint8_t type = AkaiByte(file, 150) == 2 ? kAkaiS1000Program : kAkaiS3000Program;
    const int32_t stride = type == kAkaiS1000Program ? 150 : 192;
    int32_t count = AkaiKeygroupCount(file, 0, stride);
    if (count != AkaiByte(file, 42)) {
        // The file ends before the keygroups its count names: the program
        // is what the file holds.
        file[42] = static_cast<uint8_t>(count);
    }
    const int64_t programSize = int64_t { stride } * (count + 1);
    // A ".p" file is taken whole at first; its surplus is cut off at the end, once the final size
    // is known.
    const int64_t placed = sts ? std::min<int64_t>(programSize, static_cast<int64_t>(file.size()))
                               : static_cast<int64_t>(file.size());

    // A file shorter than one keygroup stride still gets the program's
    // whole size, zero-filled.
    image.Allocate(static_cast<uint64_t>(kProgramAt + std::max(placed, programSize)));
    image.CopyMem(static_cast<uint64_t>(kProgramAt), file, 0, static_cast<uint64_t>(placed));
    if (sts && placed > 160)
        image.ZeroMem(static_cast<uint64_t>(kProgramAt + 160),
            static_cast<uint64_t>(std::min<int64_t>(32, placed - 160)));
    ByteArray name;
    name.Allocate(12);
    name.CopyMem(0, file, 3, std::min<uint64_t>(12, file.size() > 3 ? file.size() - 3 : 0));
    writeSlotZero(image, name, type, programSize, false);
    padImage(image);
    // Taken before samples are appended: the trimming at the end needs this border to tell program
    // bytes from sample bytes.
    const int64_t programBlocksEnd = static_cast<int64_t>(image.size());
    rewriteLinks(image, type, stride, count);

    bool missing = false;
    if (!sts) {
        const std::u16string folder = GetFolderPart(sourcePath);
        std::vector<std::u16string> handled;
        int64_t slot = kAkaiEntryBytes;
        for (int32_t j = 1; j <= count; ++j) {
            for (int32_t z = 0; z < 4; ++z) {
                const int64_t at = zoneName(stride, j, z);
                const std::u16string sampleName = GetAkaiName(image, at);
                if (sampleName.empty())
                    continue;
                std::u16string entryName = sampleName;
                if (sampleName.size() < 12 && endsWithChannel(sampleName, false)) {
                    // The sampler pairs stereo halves by their 12-character
                    // names; every zone naming the half gets the long form.
                    std::u16string base = sampleName.substr(0, sampleName.size() - 2);
                    // The base has at most 9 characters here, so the resize pads and cuts nothing.
                    base.resize(10, u' ');
                    entryName = base + sampleName.substr(sampleName.size() - 2);
                    SetAkaiName(image, at, entryName);
                }
                if (std::find(handled.begin(), handled.end(), sampleName) != handled.end())
                    continue;
                handled.push_back(sampleName);
                const std::optional<std::u16string> found
                    = firstExisting(folder, { sampleName + u".s", sampleName + u".wav" });
                if (!found) {
                    WriteLog(u"DIZAVO MISSING SAMPLE: " + sampleName);
                    missing = true;
                    continue;
                }
                AddFileItem(results, *found, -1);
                // When the sample is not embedded, the slot does not advance and the next sample
                // takes it. That keeps the entries free of gaps, which the block numbering at the
                // end depends on.
                AddSampleFileToImage(image, slot, *found, entryName, type);
            }
        }
    }

    int32_t finalCount = count;
    if (missing) {
        finalCount = dropEmptyKeygroups(image, stride, count);
        if (finalCount != count) {
            image[kProgramAt + 42] = static_cast<uint8_t>(finalCount);
            rewriteLinks(image, type, stride, finalCount);
        }
    }
    const int64_t finalSize = int64_t { stride } * (finalCount + 1);
    SetAkaiSize3(image, 17, finalSize);

    // The program's blocks are exactly those its size needs, so that the
    // first blocks below, counted from the sizes, are where the objects lie:
    // bytes after the program (a dropped keygroup, a longer ".p" file) go.
    const int64_t programEnd = kProgramAt + finalSize;
    // Rounds up to whole blocks: a final size of 9,000 needs two, so neededEnd is 16,384 + 16,384
    // = 32,768.
    const int64_t neededEnd
        = kProgramAt + (finalSize + kAkaiBlockBytes - 1) / kAkaiBlockBytes * kAkaiBlockBytes;
    image.ZeroMem(static_cast<uint64_t>(programEnd),
        static_cast<uint64_t>(std::max<int64_t>(0, std::min(neededEnd, programBlocksEnd) - programEnd)));
    // Cutting blocks out moves the samples towards the front, so the positions
    // AddSampleFileToImage wrote no longer hold; the loop below numbers them anew.
    if (neededEnd < programBlocksEnd)
        image.RemoveRange(
            static_cast<int32_t>(neededEnd), static_cast<int32_t>(programBlocksEnd - neededEnd));

    // Adds up sizes in slot order, the order the objects were appended in. A 600-byte program at
    // block 2 fills one block, a 20,000-byte sample at block 3 fills three, and the next sample
    // starts at block 6. An entry with type 0 ends the walk.
    int64_t block = 2;
    for (int64_t at = 0; at < 125 * kAkaiEntryBytes && image[static_cast<uint64_t>(at + 16)] != 0;
         at += kAkaiEntryBytes) {
        SetTwoIntel(image, at + 20, static_cast<int32_t>(block));
        block += (AkaiSize3(image, at + 17) + kAkaiBlockBytes - 1) / kAkaiBlockBytes;
    }
    return 2;
}

} // namespace morvex
