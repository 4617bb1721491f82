// The sample items of hardware sampler media: E-mu EOS sample chunks,
// Ensoniq waves, Kurzweil sample objects and Akai samples.

#include "sampleimport/formats/items/sample_items.h"

#include "sampleimport/formats/akai/akai_directory.h"
#include "sampleimport/formats/akai/akai_disk.h"
#include "sampleimport/formats/ensoniq/ensoniq_disk.h"
#include "sampleimport/formats/ensoniq/ensoniq_lookups.h"
#include "sampleimport/formats/items/sample_item_frame.h"
#include "sampleimport/formats/kurzweil/kurzweil_objects.h"
#include "sampleimport/formats/kurzweil/kurzweil_values.h"
#include "sampleimport/samples/sample_reader.h"
#include "sampleimport/samples/sample_transforms.h"
#include "sampleimport/samples/sample_writer.h"
#include "sampleimport/session/sample_file_instrument.h"
#include "sampleimport/support/array_work.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_names.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/folder_scan.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>
#include <cmath>

namespace morvex {

namespace {

constexpr int32_t kEosFileType = 210;
constexpr int32_t kEmuBankSampleItem = 42;
constexpr int64_t kEmuRealign = 9;
constexpr int64_t kEmuRightStart = 34;
constexpr int64_t kEmuRightSkip = 14;
constexpr int64_t kEmuHeaderBytes = 106;

constexpr int64_t kEnsoniqItemHeader = 288;

constexpr int64_t kKurzweilItemBlock = 512;
constexpr int64_t kKurzweilSampleHeader = 44;

constexpr int32_t kAkaiSampleFileType = 201;
constexpr int64_t kAkaiFrontBlock = 16384;
constexpr int64_t kAkaiItemBlock = 8192;
constexpr int64_t kAkaiLargestSize = 0xFFFFFF;

// A range of `count` bytes at `at` that lies in the bytes.
bool itemRangeInside(const ByteArray& bytes, int64_t at, int64_t count)
{
    return at >= 0 && count >= 0 && at <= static_cast<int64_t>(bytes.size())
        && count <= static_cast<int64_t>(bytes.size()) - at;
}

void copyItemRange(const ByteArray& bytes, int64_t at, int64_t count, ByteArray& out)
{
    out.Allocate(static_cast<uint64_t>(count));
    if (count > 0)
        out.CopyMem(0, bytes, static_cast<uint64_t>(at), static_cast<uint64_t>(count));
}

uint32_t u32beAt(const ByteArray& bytes, int64_t at) { return static_cast<uint32_t>(GetFourMotorola(bytes, at)); }

} // namespace

int32_t EmuWAVToEXS(void* owner, std::u16string& source, CSamplerObject* request, int32_t& target,
                    CImportOptions* options, void* spare, CProgressContext& context, CProgressInfo*& slots,
                    SamplerObjectList& results, uint8_t& session)
{
    constexpr const char* member = "EmuWAVToEXS";
    if (request == nullptr)
        return kStatusFailed;
    SampleItemOutput out;
    if (!PrepareSampleItemOutput(*request, options, true, ListedFileName(SampleItemText(request->name)), member, out))
        return kStatusFailed;
    const int64_t size = request->size;
    const int64_t first = IsVirtualPath(source) ? int64_t { request->part } * 512 + request->offset : request->offset;
    ByteArray chunk;
    if (!ReadSampleItemBytes(source, first, size + 4, size, chunk, member))
        return kStatusFailed;
    if (request->typeCode == kEmuBankSampleItem) {
        // The bank item starts at the sample header; the chunk's own head
        // comes 9 bytes before it.
        const uint64_t length = chunk.size();
        chunk.ResizePreserve(length + kEmuRealign);
        if (length > 0)
            chunk.MoveMem(kEmuRealign, chunk, 0, length);
    }
    if (static_cast<int64_t>(chunk.size()) < kEmuHeaderBytes)
        return SampleItemFailed(member, QuoteStr(out.path) + u": the chunk holds no sample header");

    CWAVFileInfo info;
    int32_t type = kEosFileType;
    ReadSampleInfo(chunk, info, type);
    info.name = SampleItemText(request->name);
    const int64_t dataBytes = info.dataBytes;
    ByteArray data;
    if (info.channels == 2) {
        const int64_t half = dataBytes / 2;
        const int64_t right = int64_t { static_cast<uint32_t>(GetFourIntel(chunk, kEmuRightStart)) } + kEmuRightSkip;
        if (!itemRangeInside(chunk, info.dataOffset, half) || !itemRangeInside(chunk, right, half))
            return SampleItemFailed(member, QuoteStr(out.path) + u": the sample data lie outside the chunk");
        ByteArray second;
        copyItemRange(chunk, info.dataOffset, half, data);
        copyItemRange(chunk, right, half, second);
        Interleave(data, second, info.bitsPerSample, 0);
    } else {
        if (!itemRangeInside(chunk, info.dataOffset, dataBytes))
            return SampleItemFailed(member, QuoteStr(out.path) + u": the sample data lie outside the chunk");
        copyItemRange(chunk, info.dataOffset, dataBytes, data);
    }
    if (out.type == kSampleTypeAiff)
        SwapArray16(data);
    if (WriteSampleItemFile(out, info, data) != kStatusConverted)
        return kStatusFailed;
    return FinishSampleItem(owner, out, target, options, spare, context, slots, results, session);
}

int32_t EnsoniqWAVToEXS(void* owner, std::u16string& source, CSamplerObject* request, int32_t& target,
                        CImportOptions* options, void* spare, CProgressContext& context, CProgressInfo*& slots,
                        SamplerObjectList& results, uint8_t& session)
{
    constexpr const char* member = "EnsoniqWAVToEXS";
    if (request == nullptr)
        return kStatusFailed;
    SampleItemOutput out;
    if (!PrepareSampleItemOutput(*request, options, true, SanitizeFileName(SampleItemText(request->name)), member,
                                 out))
        return kStatusFailed;
    ByteArray wave;
    if (ReadEnsoniqWave(source, request->volume, request->offset, wave) != 2
        || static_cast<int64_t>(wave.size()) < kEnsoniqItemHeader)
        return SampleItemFailed(member, QuoteStr(source) + u" could not be read!");

    int32_t fraction = 0;
    const int64_t start = GetEnsoniqAddress(wave, 240, fraction);
    const int64_t end = GetEnsoniqAddress(wave, 248, fraction);
    const int64_t loopStart = GetEnsoniqAddress(wave, 256, fraction);
    const int64_t loopEnd = GetEnsoniqAddress(wave, 264, fraction);
    const int32_t loopMode = wave[238];
    const int64_t dataBytes = (end - start) * 2;
    const int64_t dataAt = start * 2 + kEnsoniqItemHeader;
    if (end <= start || !itemRangeInside(wave, dataAt, dataBytes))
        return SampleItemFailed(member, QuoteStr(out.path) + u": the wave's addresses lie outside its data");

    CWAVFileInfo info;
    info.name = SampleItemText(request->name);
    info.channels = 1;
    info.bitsPerSample = 16;
    info.rootKey = wave[170];
    const int32_t rateIndex = 100 - static_cast<int32_t>(wave[272]);
    info.sampleRate = static_cast<int32_t>(LookupEmuFloat(rateIndex) * 1000.0f);
    // The data written begin at the wave's start: its points count from
    // there.
    info.sampleStart = 0;
    info.sampleEnd = static_cast<int32_t>(end - start);
    info.loopCount = loopMode >= 2 ? 1 : 0;
    info.loopStart = static_cast<int32_t>(std::clamp<int64_t>(loopStart - start, 0, end - start));
    info.loopEnd = static_cast<int32_t>(std::clamp<int64_t>(loopEnd - start, 0, end - start));
    ByteArray data;
    copyItemRange(wave, dataAt, dataBytes, data);
    if (loopMode == 3) {
        // The unrolled data are big-endian words as the source's are.
        UnrollAlternatingLoop(data, info.loopStart, info.loopEnd, 1);
        info.sampleEnd = static_cast<int32_t>(data.size() / 2);
    }
    if (out.type == kSampleTypeWav)
        SwapArray16(data);
    if (WriteSampleItemFile(out, info, data) != kStatusConverted)
        return kStatusFailed;
    return FinishSampleItem(owner, out, target, options, spare, context, slots, results, session);
}

int32_t KurzweilWAVToEXS(void* owner, std::u16string& source, CSamplerObject* request, int32_t& target,
                         CImportOptions* options, void* spare, CProgressContext& context, CProgressInfo*& slots,
                         SamplerObjectList& results, uint8_t& session)
{
    constexpr const char* member = "KurzweilWAVToEXS";
    if (request == nullptr)
        return kStatusFailed;
    SampleItemOutput out;
    if (!PrepareSampleItemOutput(*request, options, false, ListedFileName(SampleItemText(request->name)), member,
                                 out))
        return kStatusFailed;
    // On a medium the object file starts at block `volume`.
    const int64_t base = IsVirtualPath(source) ? int64_t { request->volume } * kKurzweilItemBlock : 0;
    ByteArray head;
    if (!ReadSampleItemBytes(source, base, 8, 8, head, member))
        return kStatusFailed;
    const int64_t headerLength = u32beAt(head, 4);
    ByteArray header;
    if (headerLength < 8 || !ReadSampleItemBytes(source, base, headerLength, headerLength, header, member))
        return SampleItemFailed(member, QuoteStr(source) + u": the object area does not lie in the file");

    const int64_t t = request->offset;
    if (!itemRangeInside(header, t, 10))
        return SampleItemFailed(member, QuoteStr(out.path) + u": the object lies outside the file");
    const int64_t h = t + GetTwoMotorolaSigned(header, t + 8) + 8;
    if (!itemRangeInside(header, h, kKurzweilSampleHeader))
        return SampleItemFailed(member, QuoteStr(out.path) + u": the sample header lies outside the file");
    const int32_t channels = GetTwoMotorolaSigned(header, h + 2) > 0 ? 2 : 1;
    const int32_t key = header[static_cast<uint64_t>(h) + 12];
    const int32_t flags = header[static_cast<uint64_t>(h) + 13];
    const int32_t pitch = GetTwoMotorolaSigned(header, h + 16);
    const int64_t s0 = u32beAt(header, h + 20);
    const int64_t a0 = u32beAt(header, h + 24);
    const int64_t l0 = u32beAt(header, h + 28);
    const int64_t e0 = u32beAt(header, h + 32);
    const int32_t rate = GetKurzweilSampleRate(header, h);
    if (rate <= 0 || rate > kLargestSampleRate)
        return SampleItemFailed(member, QuoteStr(out.path) + u" states a sample rate of " + IntToStr(rate) + u" Hz");

    const int64_t lowest = std::min({ s0, a0, e0 });
    const int64_t dataStartWord = lowest > INT32_MAX ? lowest : GetKurzweilSampleStart(header, static_cast<int32_t>(lowest));
    const int64_t dataBytes = ((e0 >= l0 ? e0 : a0) - dataStartWord) * 2;
    const int64_t dataAt = headerLength + dataStartWord * 2;
    if (dataBytes <= 0 || dataBytes > INT32_MAX)
        return SampleItemFailed(member, QuoteStr(out.path) + u": the sample's addresses give no data");
    ByteArray data;
    if (!ReadSampleItemBytes(source, base + dataAt, dataBytes, dataBytes, data, member))
        return kStatusFailed;

    CWAVFileInfo info;
    info.name = SampleItemText(request->name);
    info.channels = channels;
    info.bitsPerSample = 16;
    info.sampleRate = rate;
    info.sampleStart = static_cast<int32_t>(std::max<int64_t>(lowest - dataStartWord, 0));
    const auto octaves = static_cast<int32_t>(std::trunc(std::log2(48000.0 / static_cast<double>(rate))));
    const int32_t y = key * 100 + 1200 * octaves - pitch;
    info.rootKey = std::clamp(key - static_cast<int32_t>(std::trunc(y * 0.01)), 0, 127);
    info.coarseTune = 0;
    info.fineTune = y % 100;

    const int64_t frames = dataBytes / 2 / channels;
    const int64_t loopStart = l0 - s0 - 1;
    const int64_t loopEnd = e0 - s0 - 1;
    if ((flags & 0x80) != 0 || loopStart >= frames || loopEnd > frames || loopStart == loopEnd) {
        info.loopCount = 0;
        info.loopStart = 0;
        info.loopEnd = static_cast<int32_t>(frames - 1);
    } else {
        info.loopCount = 1;
        info.loopStart = static_cast<int32_t>(std::clamp<int64_t>(loopStart, 0, frames - 1));
        info.loopEnd = static_cast<int32_t>(std::clamp<int64_t>(loopEnd, 0, frames - 1));
    }
    SwapArray16(data);
    if (WriteSampleItemFile(out, info, data) != kStatusConverted)
        return kStatusFailed;
    return FinishSampleItem(owner, out, target, options, spare, context, slots, results, session);
}

int32_t AkaiWAVToEXS(void* owner, std::u16string& source, int32_t& typeCode, int32_t& part, int32_t& volume,
                     const std::u16string& instrumentFolder, const std::u16string& sampleFolder, int32_t& target,
                     void* spare, CProgressContext& context, CProgressInfo*& slots, CImportOptions* options,
                     SamplerObjectList& results, uint8_t& session)
{
    constexpr const char* member = "AkaiWAVToEXS";
    ByteArray buffer;
    if (IsVirtualPath(source)) {
        SamplerObjectList listed;
        if (ReadAkaiAll(source, buffer, source, volume, kAkaiSampleMode, listed, nullptr, options) != 2)
            return SampleItemFailed(member, QuoteStr(source) + u" could not be read!");
    } else if (typeCode == kAkaiSampleFileType || GetExtension(source, true) == u".s") {
        ByteArray file;
        if (!LoadFile(source, file) || file.empty() || static_cast<int64_t>(file.size()) > kAkaiLargestSize)
            return SampleItemFailed(member, QuoteStr(source) + u" could not be read!");
        // A directory entry in front: the whole file, from block 2.
        buffer.Allocate(static_cast<uint64_t>(kAkaiFrontBlock) + file.size());
        buffer.CopyMem(static_cast<uint64_t>(kAkaiFrontBlock), file, 0, file.size());
        SetAkaiSize3(buffer, 17, static_cast<int64_t>(file.size()));
        SetTwoIntel(buffer, 20, 2);
    } else {
        if (!LoadFile(source, buffer) || !itemRangeInside(buffer, part, kAkaiEntryBytes))
            return SampleItemFailed(member, QuoteStr(source) + u": no directory entry at " + IntToStr(part));
        ByteArray entry;
        copyItemRange(buffer, part, kAkaiEntryBytes, entry);
        buffer.CopyMem(0, entry, 0, kAkaiEntryBytes);
    }
    const int64_t length = AkaiSize3(buffer, 17);
    const int64_t from = int64_t { GetTwoIntel(buffer, 20) } * kAkaiItemBlock;
    if (length <= 0 || !itemRangeInside(buffer, from, length))
        return SampleItemFailed(member, QuoteStr(source) + u": the sample lies outside the source");
    ByteArray sample;
    copyItemRange(buffer, from, length, sample);
    buffer.Clear();

    CWAVFileInfo info;
    int32_t type = kAkaiSampleFileType;
    ReadSampleInfo(sample, info, type);
    if (!itemRangeInside(sample, info.dataOffset, info.dataBytes) || info.dataBytes <= 0)
        return SampleItemFailed(member, QuoteStr(source) + u": the sample header states more data than it holds");
    std::u16string name = SanitizeFileName(TrimControlChars(info.name));
    if (name.empty())
        name = SanitizeFileName(StripExtension(GetFileNamePart(source)));

    SampleItemOutput out;
    out.instrumentFolder = instrumentFolder;
    out.sampleFolder = sampleFolder;
    out.type = options != nullptr && options->writeAiff == 1 ? kSampleTypeAiff : kSampleTypeWav;
    out.path = AddPathSeparator(instrumentFolder) + name + GetExtensionForType(out.type);
    ByteArray data;
    copyItemRange(sample, info.dataOffset, info.dataBytes, data);
    if (out.type == kSampleTypeAiff)
        SwapArray16(data);
    if (WriteSampleItemFile(out, info, data) != kStatusConverted)
        return kStatusFailed;
    return FinishSampleItem(owner, out, target, options, spare, context, slots, results, session);
}

} // namespace morvex
