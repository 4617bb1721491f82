// The import library's sample data path: the data transforms over a
// megabyte of samples (reported as bytes per second of input), a 50 MB
// WAV written through the header writer and the file writer, the rewrapping
// and file utilities on 50 MB, the Akai and Roland extractions of a 64 MB
// volume image and of a full object, and the E-mu, MPC, Unity, SampleCell
// and Kurzweil extractions of 64 MB of stereo 16-bit samples (bytes per
// second of written sample data).

#include "sampleimport/formats/akai/akai_samples.h"
#include "sampleimport/formats/emu/eos_samples.h"
#include "sampleimport/formats/emu/esi_samples.h"
#include "sampleimport/formats/kurzweil/kurzweil_samples.h"
#include "sampleimport/formats/kurzweil/tests/kurzweil_builder.h"
#include "sampleimport/formats/mpc/mpc_samples.h"
#include "sampleimport/formats/roland/roland_samples.h"
#include "sampleimport/formats/samplecell/samplecell_samples.h"
#include "sampleimport/formats/samplecell/tests/samplecell_builder.h"
#include "sampleimport/formats/unity/tests/unity_builder.h"
#include "sampleimport/formats/unity/unity_samples.h"
#include "sampleimport/samples/akai_text.h"
#include "sampleimport/samples/sample_file_utilities.h"
#include "sampleimport/samples/sample_rewrap.h"
#include "sampleimport/samples/sample_transforms.h"
#include "sampleimport/samples/sample_writer.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/source_listing.h"
#include "sampleimport/support/text_edit.h"
#include "sampleimport/writer/wave_map.h"

#include "bench_work_folder.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using morvex::ByteArray;

// One MiB. The benchmarks of 24-bit data round it down to whole samples or frames.
constexpr uint64_t kTransformBytes = 1 << 20;

// Fills a buffer with a repeatable pattern. Since 13 is odd, the bytes run through all 256 values
// before they repeat, so the data are neither silent nor constant.
ByteArray ramp(uint64_t size)
{
    ByteArray bytes;
    bytes.Allocate(size);
    for (uint64_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>(i * 13);
    return bytes;
}

// The left channel's buffer also receives the result, so each pass starts from a copy. That copy
// is inside the timed loop here and in the transforms below, and is therefore part of their rates.
void BM_Interleave16(benchmark::State& state)
{
    const ByteArray left = ramp(kTransformBytes);
    const ByteArray right = ramp(kTransformBytes);
    // The mode comes from the Arg values of the registration: 0, 3 and 4, each timed as a
    // benchmark of its own.
    const int32_t mode = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        ByteArray work = left;
        morvex::Interleave(work, right, 16, mode);
        benchmark::DoNotOptimize(work.data());
    }
    // Doubled because both channels are input, one kTransformBytes buffer each.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTransformBytes * 2));
}
BENCHMARK(BM_Interleave16)->Arg(0)->Arg(3)->Arg(4);

void BM_SplitStereo24(benchmark::State& state)
{
    // A stereo frame of 24-bit samples takes 6 bytes, so the size is cut to 1,048,572 and no
    // partial frame is left at the end.
    const ByteArray source = ramp(kTransformBytes / 6 * 6);
    for (auto _ : state) {
        ByteArray work = source;
        ByteArray right;
        morvex::SplitStereo(work, right, 24, 3);
        benchmark::DoNotOptimize(right.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}
BENCHMARK(BM_SplitStereo24);

void BM_Convert24To32(benchmark::State& state)
{
    // Whole 3-byte samples only: 1,048,575 bytes, one less than the full buffer.
    const ByteArray source = ramp(kTransformBytes / 3 * 3);
    for (auto _ : state) {
        ByteArray work = source;
        morvex::Convert24To32(work, 0, 1);
        benchmark::DoNotOptimize(work.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}
BENCHMARK(BM_Convert24To32);

void BM_ConvertFloatTo24(benchmark::State& state)
{
    ByteArray source;
    source.Allocate(kTransformBytes);
    // Only the two high bytes of each 4-byte float are written, and the bound i + 3 keeps the
    // whole float inside the buffer.
    for (uint64_t i = 0; i + 3 < kTransformBytes; i += 4)
        source[i + 2] = 0x80, source[i + 3] = 0x3E; // 0.25f little-endian
    for (auto _ : state) {
        ByteArray work = source;
        morvex::ConvertFloatTo24(work, 0, 0);
        benchmark::DoNotOptimize(work.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTransformBytes));
}
BENCHMARK(BM_ConvertFloatTo24);

void BM_Convert8To16(benchmark::State& state)
{
    const ByteArray source = ramp(kTransformBytes);
    for (auto _ : state) {
        ByteArray work = source;
        morvex::Convert8To16(work, 0, false);
        benchmark::DoNotOptimize(work.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTransformBytes));
}
BENCHMARK(BM_Convert8To16);

// 50 MB of 24-bit stereo data with a loop: header, data and smpl trailer,
// written through a temporary file and renamed (fsync included).
void BM_WriteSampleFile50MB(benchmark::State& state)
{
    constexpr uint64_t kBytes = 50ull << 20;
    // Cut to whole 6-byte frames, which gives 52,428,798 bytes. The count also has to fit the
    // int32_t field dataBytes below.
    const ByteArray data = ramp(kBytes / 6 * 6);
    const std::string path = (bench::workFolder() / "big.wav").string();
    const std::u16string target(path.begin(), path.end());
    for (auto _ : state) {
        // The description and both header parts are built anew in each pass, so the time covers
        // the header writer as well as the file writer.
        morvex::CWAVFileInfo info;
        info.channels = 2;
        info.bitsPerSample = 24;
        info.dataBytes = static_cast<int32_t>(data.size());
        info.loopCount = 1;
        info.loopEnd = 1000;
        ByteArray header, trailer;
        morvex::WriteSampleHeader(header, trailer, 2, info, morvex::kSampleTypeWav, 0);
        // The answer 2 means success, here and in the other calls of this file that compare their
        // result with it. Each pass replaces the same target file.
        if (morvex::WriteSampleFile(target, header, data, trailer, morvex::kSampleTypeWav) != 2)
            state.SkipWithError("the file could not be written");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
// The pass count is fixed at five, so a run writes about 250 MB instead of as much as the
// library's time-based choice would ask for.
BENCHMARK(BM_WriteSampleFile50MB)->Unit(benchmark::kMillisecond)->Iterations(5);

constexpr uint64_t kFiftyMB = 50ull << 20;

// Joins a leaf name to the work folder. A leaf ending in a slash keeps it, which is how the
// extraction folders are passed. Every char becomes one UTF-16 unit, so the path has to be ASCII
// to name the same file as the std::filesystem calls do.
std::u16string benchPath(const std::string& leaf)
{
    const std::string path = (bench::workFolder() / leaf).string();
    return std::u16string(path.begin(), path.end());
}

// A stereo 16-bit WAV image of about 50 MB.
ByteArray stereoWavImage()
{
    // A stereo 16-bit frame takes 4 bytes. Only the channel count and the data length are set
    // below; bit depth and rate keep the defaults of CWAVFileInfo.
    const ByteArray data = ramp(kFiftyMB / 4 * 4);
    morvex::CWAVFileInfo info;
    info.channels = 2;
    info.dataBytes = static_cast<int32_t>(data.size());
    ByteArray header, trailer, image;
    morvex::WriteSampleHeader(header, trailer, 2, info, morvex::kSampleTypeWav, 0);
    morvex::BuildSampleImage(header, data, trailer, morvex::kSampleTypeWav, image);
    return image;
}

void BM_ReencodeSampleFile50MB(benchmark::State& state)
{
    const ByteArray image = stereoWavImage();
    for (auto _ : state) {
        // The call rewraps the image within its own buffer, so every pass needs the WAV form back.
        // The 50 MB copy counts in the time.
        ByteArray work = image;
        morvex::ReencodeSampleFile(work, morvex::kSampleTypeWav, morvex::kSampleTypeAiff);
        benchmark::DoNotOptimize(work.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.size()));
}
BENCHMARK(BM_ReencodeSampleFile50MB)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ExtractChannelFile50MB(benchmark::State& state)
{
    const ByteArray image = stereoWavImage();
    const std::u16string path = benchPath("stereo.wav");
    // The source is written once, before the loop. The passes then work from its path, so reading
    // the file is part of what is timed.
    morvex::SaveFileReplace(path, image);
    for (auto _ : state) {
        // A new map for each pass keeps entries of earlier passes from adding up.
        morvex::CWaveMap map;
        morvex::ExtractChannelFile(path, u"STEREO", map, 0, 1);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.size()));
}
BENCHMARK(BM_ExtractChannelFile50MB)->Unit(benchmark::kMillisecond)->Iterations(5);

// Planar stereo floats in a kit file: the 12-byte block header, then both
// channels.
void BM_ConvertFloatSampleBlock50MB(benchmark::State& state)
{
    // A frame is two 4-byte floats, so 50 MB give 6,553,600 frames.
    const uint32_t frames = static_cast<uint32_t>(kFiftyMB / 8);
    ByteArray block;
    block.Allocate(12 + 8 * uint64_t { frames });
    morvex::SetFourIntel(block, 4, 2);
    morvex::SetFourIntel(block, 8, static_cast<int32_t>(frames));
    // The index runs through the first channel and straight on into the second, as the data are
    // planar. The values rise from -0.5 to just under 0.5 and start again every 997 samples, so
    // they stay within full scale.
    for (uint64_t k = 0; k < 2 * uint64_t { frames }; ++k)
        morvex::SetFloatIntel(block, static_cast<int64_t>(12 + 4 * k), static_cast<float>(k % 997) / 997.0f - 0.5f);
    const std::u16string source = benchPath("kit.dr8");
    morvex::SaveFileReplace(source, block);
    const std::u16string target = benchPath("block.wav");
    for (auto _ : state) {
        if (morvex::ConvertFloatSampleBlock(source, target, 0, morvex::kSampleTypeWav) != 2)
            state.SkipWithError("the file could not be written");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * block.size()));
}
BENCHMARK(BM_ConvertFloatSampleBlock50MB)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ConvertDrovaneSample50MB(benchmark::State& state)
{
    const int32_t frames = static_cast<int32_t>(kFiftyMB / 8);
    // The byte count of the float data, 52,428,800. It is the first header field and also sets the
    // buffer size and the fill loop's bound.
    const int32_t c = frames * 8;
    ByteArray map;
    // Seven 4-byte header fields make the 28 bytes in front of the data; 64 more bytes follow
    // behind it.
    map.Allocate(28 + uint64_t(c) + 64);
    const int32_t header[] = { c, frames, 2, 48000, 0, 32, 1 };
    for (int i = 0; i < 7; ++i)
        morvex::SetFourIntel(map, 4 * i, header[i]);
    // Fills exactly c / 4 floats from offset 28 on, so the 64 bytes at the end are not touched.
    for (int64_t k = 0; k < c / 4; ++k)
        morvex::SetFloatIntel(map, 28 + 4 * k, static_cast<float>(k % 991) / 991.0f - 0.5f);
    const std::u16string target = benchPath("drovane.wav");
    for (auto _ : state) {
        if (morvex::ConvertDrovaneSample(map, target, 0, morvex::kSampleTypeWav, 24, true, 0, 0) != 2)
            state.SkipWithError("the file could not be written");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * map.size()));
}
BENCHMARK(BM_ConvertDrovaneSample50MB)->Unit(benchmark::kMillisecond)->Iterations(5);

// A 64 MB S3000 volume image: the directory area, then 30 stereo pairs of
// 12-character names with about 1 MB of words each.
void BM_AkaiToWAV64MB(benchmark::State& state)
{
    constexpr int64_t kBlocks = 8192;
    constexpr int32_t kSamples = 60;
    constexpr uint32_t kWords = 520000;
    // The blocks one sample takes, rounded up: a 192-byte header and 1,040,000 bytes of words need
    // 127 blocks of 8192. With the two directory blocks, 60 samples end at block 7622 of the
    // image's 8192. More words or samples must still fit that limit.
    constexpr int64_t kSampleBlocks = (192 + 2 * int64_t { kWords } + kBlocks - 1) / kBlocks;
    ByteArray image;
    image.Allocate(64ull << 20);
    // Directory entries are 24 bytes each, so all 60 take 1440 bytes and stay well inside the two
    // blocks before the first sample.
    for (int32_t e = 0; e < kSamples; ++e) {
        char name[32];
        // Entries 2n and 2n + 1 share a name up to the final L or R, for example "SAMPLE 000-L"
        // and "SAMPLE 000-R", and so form a stereo pair.
        std::snprintf(name, sizeof name, "SAMPLE %03d-%c", e / 2, e % 2 == 0 ? 'L' : 'R');
        const std::string text(name);
        morvex::SetAkaiName(image, 24 * e, std::u16string(text.begin(), text.end()));
        image[uint64_t(24 * e + 16)] = 0xF3;
        const int64_t first = 2 + kSampleBlocks * e;
        const int32_t size = 192 + 2 * int32_t { kWords };
        // The size is stored in three bytes, lowest first: 1,040,192 is 0x0FDF40 and becomes 40 DF
        // 0F.
        image[uint64_t(24 * e + 17)] = uint8_t(size), image[uint64_t(24 * e + 18)] = uint8_t(size >> 8),
                     image[uint64_t(24 * e + 19)] = uint8_t(size >> 16);
        // The entry points to its data by block number: sample 0 starts at block 2, sample 1 at
        // block 129. The header written below has to stand at that same block.
        morvex::SetTwoIntel(image, 24 * e + 20, static_cast<int32_t>(first));
        const int64_t h = first * kBlocks;
        image[uint64_t(h)] = 3, image[uint64_t(h + 1)] = 1, image[uint64_t(h + 2)] = 60, image[uint64_t(h + 19)] = 2;
        morvex::SetFourIntel(image, h + 26, static_cast<int32_t>(kWords));
        morvex::SetFourIntel(image, h + 34, static_cast<int32_t>(kWords));
        morvex::SetTwoIntel(image, h + 138, 44100);
        // The words start right behind the 192-byte header. Adding e makes the data of each sample
        // differ.
        for (int64_t k = 0; k < 2 * int64_t { kWords }; ++k)
            image[uint64_t(h + 192 + k)] = static_cast<unsigned char>(k * 7 + e);
    }
    std::filesystem::create_directories(bench::workFolder() / "akai");
    const std::u16string folder = benchPath("akai/");
    for (auto _ : state) {
        morvex::CWaveMap map;
        // The 60 mono samples must come back as 30 map entries, one for each stereo pair.
        if (morvex::AkaiToWAV(image, 2, folder, map, morvex::kSampleTypeWav, 3) != 2 || map.GetLen() != kSamples / 2)
            state.SkipWithError("the volume was not extracted");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.size()));
}
BENCHMARK(BM_AkaiToWAV64MB)->Unit(benchmark::kMillisecond)->Iterations(3);

// The E-mu, MPC, Unity, SampleCell and Kurzweil extractions over 64 MB
// sources of stereo 16-bit samples: 32 samples of 2 MB each (524,288
// frames). Reported as bytes per second of written sample data; the folder
// an extraction writes into is emptied before each run (numbered names
// would pile up otherwise).
constexpr int32_t kStereoSamples = 32;
// 524,288 frames of 4 bytes are 2,097,152 bytes a sample, and 32 samples give 64 MiB in all.
constexpr int32_t kStereoFrames = 1 << 19;
constexpr int64_t kStereoBytes = 4 * int64_t { kStereoFrames };

// The bytes of one stereo sample, different for each seed.
std::vector<uint8_t> bankSampleBytes(int32_t seed)
{
    // The bytes step by 7 and wrap at 256; the seed shifts where the pattern starts, so seeds 0 to
    // 31 all give different data.
    std::vector<uint8_t> data(static_cast<std::size_t>(kStereoBytes));
    for (std::size_t k = 0; k < data.size(); ++k)
        data[k] = static_cast<uint8_t>(k * 7 + static_cast<std::size_t>(seed));
    return data;
}

// Empties and recreates a folder with the timer stopped. It has to be called inside the benchmark
// loop, where pausing is allowed. A folder that does not exist yet is no error, so the first pass
// works like the others.
std::u16string emptiedBenchFolder(benchmark::State& state, const std::string& leaf)
{
    state.PauseTiming();
    std::filesystem::remove_all(bench::workFolder() / leaf);
    std::filesystem::create_directories(bench::workFolder() / leaf);
    state.ResumeTiming();
    return benchPath(leaf + "/");
}

// An E-mu sample header (the record) of a stereo sample whose data follow
// it: left then right, positions counted from record + 5 as the header
// expects them.
void emuStereoRecord(ByteArray& bytes, int64_t record, int32_t index)
{
    char name[17];
    // The format gives exactly 16 characters for indexes up to 999, and the 17th byte of the
    // buffer takes the terminator, which is not copied.
    std::snprintf(name, sizeof name, "STEREO %03d      ", index);
    std::memcpy(bytes.data() + record + 1, name, 16);
    const int64_t n = kStereoBytes / 2;
    // 92 is 97 - 5: counted from record + 5 it reaches record + 97, where the data are copied to.
    // The right channel begins n = 1,048,576 bytes later, at 1,048,668.
    const int32_t points[] = { 92, static_cast<int32_t>(92 + n), static_cast<int32_t>(92 + n + 6),
        static_cast<int32_t>(92 + 2 * n + 14) };
    for (int i = 0; i < 4; ++i)
        morvex::SetFourIntel(bytes, record + 21 + 4 * i, points[i]);
    morvex::SetFourIntel(bytes, record + 53, 44100);
    bytes[uint64_t(record + 59)] = 0x60;
    const std::vector<uint8_t> data = bankSampleBytes(index);
    // Raw copy without a bounds check: the caller must have allocated 97 + kStereoBytes bytes from
    // the record on, as both bank builders below do.
    std::memcpy(bytes.data() + record + 97, data.data(), data.size());
}

void BM_ESiToWAV64MB(benchmark::State& state)
{
    constexpr int64_t kArea = 11776;
    constexpr int64_t kRecord = 97 + kStereoBytes;
    ByteArray image;
    // Records stand back to back from kArea on, each 97 header bytes and its data, so record i
    // starts at kArea + kRecord * i.
    image.Allocate(uint64_t(kArea + kStereoSamples * kRecord));
    std::memcpy(image.data() + 512, "EMULATOR 3X", 11);
    morvex::SetFourIntel(image, 560, static_cast<int32_t>(kArea - 587));
    for (int32_t i = 0; i < kStereoSamples; ++i) {
        // The address table counts from the start of the sample area with 0x400000 added, not from
        // the start of the image. Sample 1 is stored as 2,097,249 + 4,194,304 = 6,291,553.
        morvex::SetFourIntel(image, 7630 + 4 * i, static_cast<int32_t>(kRecord * i + 0x400000));
        emuStereoRecord(image, kArea + kRecord * i, i);
    }
    for (auto _ : state) {
        // The folder is emptied for each pass, so the files of one pass cannot change the names or
        // the work of the next.
        const std::u16string folder = emptiedBenchFolder(state, "esi");
        morvex::CWaveMap map;
        std::u16string bankName;
        if (morvex::ESiToWAV(image, 2, folder, map, morvex::kSampleTypeWav, bankName, 3) != 2 ||
            map.GetLen() != kStereoSamples)
            state.SkipWithError("the bank was not extracted");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kStereoSamples * kStereoBytes);
}
BENCHMARK(BM_ESiToWAV64MB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_EmuToWAV64MB(benchmark::State& state)
{
    // The EFE header, "FORM", the table of contents, then one "E3S1" chunk
    // per sample: tag, length, a byte, the record and its data.
    constexpr int64_t kToc = 32 * kStereoSamples;
    // The 20 bytes are "FORM" and its length, the 8 characters "E4B0TOC1" and the length of the
    // table, so the entries start at 532 and the first chunk at 1556.
    constexpr int64_t kFirst = 512 + 20 + kToc;
    constexpr int64_t kBody = 1 + 97 + kStereoBytes;
    constexpr int64_t kChunk = 8 + kBody;
    ByteArray bank;
    bank.Allocate(uint64_t(kFirst + kStereoSamples * kChunk));
    std::memcpy(bank.data() + 512, "FORM", 4);
    // The length counts what follows it: 520 is the 512-byte header plus the "FORM" tag and the
    // length field itself.
    morvex::SetFourMotorola(bank, 516, static_cast<int32_t>(bank.size() - 520));
    std::memcpy(bank.data() + 520, "E4B0TOC1", 8);
    morvex::SetFourMotorola(bank, 528, static_cast<int32_t>(kToc));
    for (int32_t i = 0; i < kStereoSamples; ++i) {
        const int64_t chunk = kFirst + kChunk * i;
        const int64_t entry = 532 + 32 * i;
        std::memcpy(bank.data() + entry, "E3S1", 4);
        morvex::SetFourMotorola(bank, entry + 4, static_cast<int32_t>(kBody));
        // Chunk positions are counted from the "FORM" tag at 512, so the first one is stored as
        // 1556 - 512 = 1044.
        morvex::SetFourMotorola(bank, entry + 8, static_cast<int32_t>(chunk - 512));
        morvex::SetTwoMotorola(bank, entry + 12, i);
        std::memcpy(bank.data() + chunk, "E3S1", 4);
        morvex::SetFourMotorola(bank, chunk + 4, static_cast<int32_t>(kBody));
        // The container's numbers are big-endian, but the record inside keeps the little-endian
        // fields that emuStereoRecord writes. It starts at chunk + 9, behind tag, length and one
        // extra byte.
        emuStereoRecord(bank, chunk + 9, i);
        // Repeats the sample name from the record in its table entry. This has to come after
        // emuStereoRecord, which writes the name at record + 1, that is chunk + 10.
        std::memcpy(bank.data() + entry + 14, bank.data() + chunk + 10, 16);
    }
    for (auto _ : state) {
        const std::u16string folder = emptiedBenchFolder(state, "eos");
        morvex::CWaveMap map;
        if (morvex::EmuToWAV(bank, 2, folder, map, morvex::kSampleTypeWav, 3) != 2 || map.GetLen() != kStereoSamples)
            state.SkipWithError("the bank was not extracted");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kStereoSamples * kStereoBytes);
}
BENCHMARK(BM_EmuToWAV64MB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MPCToWAV64MB(benchmark::State& state)
{
    // A small program item, then one item per stereo ".snd" file (version
    // 4: the channels one block after the other from 42).
    constexpr int64_t kSnd = 42 + kStereoBytes;
    constexpr int64_t kItem = 8 + 8 + 8 + kSnd; // "Sxxx.snd" is 8 characters
    constexpr int64_t kProgram = 8 + 8 + 8 + 64;
    ByteArray bundle;
    // Each item is a name part, "MPCP" or "MPCS", and a data part "MPCD", both with a tag and a
    // length. The program takes 88 bytes, and a sample item takes 24 bytes plus its file.
    bundle.Allocate(uint64_t(kProgram + kStereoSamples * kItem));
    std::memcpy(bundle.data(), "MPCP", 4);
    morvex::SetFourIntel(bundle, 4, 8);
    // One copy writes two things: the 8-character name "PROGRAM ", with its blank, and the tag
    // "MPCD" of the part that follows. The part's length then goes to 20.
    std::memcpy(bundle.data() + 8, "PROGRAM MPCD", 12);
    morvex::SetFourIntel(bundle, 20, 64);
    for (int32_t i = 0; i < kStereoSamples; ++i) {
        const int64_t at = kProgram + kItem * i;
        char name[16];
        std::snprintf(name, sizeof name, "S%03d.snd", i);
        std::memcpy(bundle.data() + at, "MPCS", 4);
        morvex::SetFourIntel(bundle, at + 4, 8);
        std::memcpy(bundle.data() + at + 8, name, 8);
        std::memcpy(bundle.data() + at + 16, "MPCD", 4);
        morvex::SetFourIntel(bundle, at + 20, static_cast<int32_t>(kSnd));
        // The offsets below count from the start of the embedded file, behind the item's 24 bytes
        // of tags, lengths and name.
        const int64_t snd = at + 24;
        bundle[uint64_t(snd)] = 1, bundle[uint64_t(snd + 1)] = 4, bundle[uint64_t(snd + 21)] = 2;
        morvex::SetFourIntel(bundle, snd + 26, static_cast<int32_t>(kStereoFrames));
        morvex::SetFourIntel(bundle, snd + 30, static_cast<int32_t>(kStereoFrames));
        morvex::SetTwoIntel(bundle, snd + 40, 44100);
        for (int64_t k = 0; k < kStereoBytes; ++k)
            bundle[uint64_t(snd + 42 + k)] = static_cast<unsigned char>(k * 5 + i);
    }
    for (auto _ : state) {
        const std::u16string folder = emptiedBenchFolder(state, "mpc");
        morvex::CWaveMap map;
        morvex::SamplerObjectList results;
        // The map must come back with length 33, not 32; the bundle holds 33 items when the
        // program in front is counted.
        if (morvex::MPCToWAV(bundle, 2, folder, map, morvex::kSampleTypeWav, results, 0) != 2 ||
            map.GetLen() != kStereoSamples + 1)
            state.SkipWithError("the bundle was not extracted");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kStereoSamples * kStereoBytes);
}
BENCHMARK(BM_MPCToWAV64MB)->Unit(benchmark::kMillisecond)->Iterations(3);

// A full Roland object: 64 samples of 16 data segments each, in pairs.
void BM_RolandToWAVFullObject(benchmark::State& state)
{
    constexpr int64_t kSegment = 9216;
    constexpr int32_t kSamples = 64;
    constexpr int32_t kSegments = 16;
    ByteArray object;
    // Segment 0 holds the header, the directory and the sample records; the 1024 data segments
    // follow, 9,446,400 bytes in all.
    object.Allocate(uint64_t(kSegment) * (1 + kSamples * kSegments));
    morvex::SetFourIntel(object, 48, 1);
    morvex::SetFourIntel(object, 68, 5);
    morvex::SetFourIntel(object, 72, 12);
    // The sample count stands at offset 84, the same place where the ReadRoland benchmark checks
    // it.
    morvex::SetTwoIntel(object, 84, kSamples);
    // Counted in 16-bit words: 16 segments hold 73,728 words, and the stored end is two less,
    // 73,726.
    const int32_t end = kSegments * static_cast<int32_t>(kSegment) / 2 - 2;
    for (int32_t i = 0; i < kSamples; ++i) {
        // Each directory entry names its sample's first segment. The 1 skips the header segment,
        // so sample 63 starts at 1009 and fills the object up to its last segment, 1024.
        morvex::SetTwoIntel(object, 512 + 32 * i + 28, 1 + kSegments * i);
        const int64_t r = 5 * 512 + 48 * i;
        char name[32];
        std::snprintf(name, sizeof name, "TONE %02d-%c       ", i / 2, i % 2 == 0 ? 'L' : 'R');
        std::memcpy(object.data() + r, name, 16);
        // Positions are three bytes long, lowest byte first: 73,726 is 0x011FFE and becomes FE 1F
        // 01.
        for (int b = 0; b < 3; ++b) {
            object[uint64_t(r + 21 + b)] = uint8_t((end / 2) >> (8 * b));
            object[uint64_t(r + 25 + b)] = uint8_t(end >> (8 * b));
            object[uint64_t(r + 33 + b)] = uint8_t(end >> (8 * b));
        }
        object[uint64_t(r + 44)] = 1;
        object[uint64_t(r + 45)] = 60;
    }
    // Starts behind segment 0, because filling from 0 would overwrite the directory and the
    // records, which end at byte 5632.
    for (uint64_t k = uint64_t(kSegment); k < object.size(); ++k)
        object[k] = static_cast<unsigned char>(k * 11);
    std::filesystem::create_directories(bench::workFolder() / "roland");
    const std::u16string folder = benchPath("roland/");
    for (auto _ : state) {
        morvex::CWaveMap map;
        morvex::StringVector written;
        // The names differ only in L and R within a pair, so 64 samples must give 32 map entries.
        if (morvex::RolandToWAV(object, 2, folder, map, morvex::kSampleTypeWav, written) != 2 ||
            map.GetLen() != kSamples / 2)
            state.SkipWithError("the object was not extracted");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * object.size()));
}
BENCHMARK(BM_RolandToWAVFullObject)->Unit(benchmark::kMillisecond)->Iterations(3);

// The Unity listing comes with the Unity module; this one lists the
// benchmark file's records.
std::vector<int32_t>& unityBenchPositions()
{
    // The listing callback receives nothing but the call's request, so the record positions reach
    // it through this shared list. The benchmark has to fill it before the first extraction.
    static std::vector<int32_t> positions;
    return positions;
}

// Answers with one entry per stored position, in file order. The offset is the record's byte
// position in the bank file, and the path is the one asked for.
morvex::SamplerObjectList unityBenchListing(const morvex::ListingCall& call)
{
    morvex::SamplerObjectList list;
    for (int32_t p : unityBenchPositions()) {
        morvex::SamplerObjectPtr item = morvex::NewListingEntry(u"sample", morvex::WCharToStr(call.request.path));
        item->typeCode = morvex::kUnitySampleItemType;
        item->offset = p;
        list.push_back(std::move(item));
    }
    return list;
}

void BM_UnityToWAV64MB(benchmark::State& state)
{
    morvex::test::UnityBytes file;
    file.tag("bank");
    file.zeros(28);
    // The list outlives a single run of the benchmark function, which the library may call more
    // than once; without this, old positions would stay in front of the new ones.
    unityBenchPositions().clear();
    for (int32_t i = 0; i < kStereoSamples; ++i) {
        // The position is taken before the record is appended, so it points to the record's first
        // byte.
        unityBenchPositions().push_back(static_cast<int32_t>(file.size()));
        morvex::test::unitySampleRecord(file, { "Sample " + std::to_string(i), 44100.0, 60, 2, 16, kStereoFrames },
                                        bankSampleBytes(i));
    }
    const std::filesystem::path path = bench::workFolder() / "bank.uds";
    {
        // The enclosing block closes the stream, so the whole bank is on disk before the
        // extraction opens it.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.bytes.data()), std::streamsize(file.bytes.size()));
    }
    const std::u16string source = benchPath("bank.uds");
    // The listing function is shared by the library, so the previous one is kept and put back
    // after the loop. A return added inside the loop would leave the benchmark's function in
    // place.
    const morvex::ListingFunction previous = morvex::SetListing(morvex::ListingRoute::unity, unityBenchListing);
    const std::vector<int32_t> selection(kStereoSamples, 0);
    for (auto _ : state) {
        const std::u16string folder = emptiedBenchFolder(state, "unity");
        morvex::CWaveMap map;
        std::u16string base;
        morvex::SamplerObjectList results;
        morvex::UnityToWAV(source, 2, folder, map, selection, morvex::kSampleTypeWav, base, results, 3);
        // Success is judged by the number of results, one for each of the 32 records.
        if (results.size() != std::size_t(kStereoSamples))
            state.SkipWithError("the file was not extracted");
    }
    morvex::SetListing(morvex::ListingRoute::unity, previous);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kStereoSamples * kStereoBytes);
}
BENCHMARK(BM_UnityToWAV64MB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SampleCellToWAV64MB(benchmark::State& state)
{
    std::vector<morvex::test::SCObjectFile> files;
    for (int32_t i = 0; i < kStereoSamples; ++i) {
        morvex::CWAVFileInfo info;
        info.channels = 2;
        info.dataBytes = static_cast<int32_t>(kStereoBytes);
        ByteArray header;
        ByteArray trailer;
        morvex::WriteSampleHeader(header, trailer, 2, info, morvex::kSampleTypeAiff, 0);
        // Each embedded file is an AIFF header from the library's own writer with the sample bytes
        // appended. The image is moved into the list, which avoids a second copy of 2 MB.
        std::vector<uint8_t> image(header.data(), header.data() + header.size());
        const std::vector<uint8_t> data = bankSampleBytes(i);
        image.insert(image.end(), data.begin(), data.end());
        files.push_back({ "AIFF", i, "Sample " + std::to_string(i), std::move(image) });
    }
    const ByteArray object = morvex::test::scSampleObject("Bank", files);
    for (auto _ : state) {
        const std::u16string folder = emptiedBenchFolder(state, "samplecell");
        morvex::CWaveMap map;
        std::u16string name;
        // This check expects one map entry for each of the 32 files.
        if (morvex::SampleCellToWAV(object, 2, folder, map, morvex::kSampleTypeWav, name, 0) != 2 ||
            map.GetLen() != kStereoSamples)
            state.SkipWithError("the object was not extracted");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kStereoSamples * kStereoBytes);
}
BENCHMARK(BM_SampleCellToWAV64MB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_KurzweilToWAV64MB(benchmark::State& state)
{
    morvex::test::KurzweilFileBuilder builder;
    std::vector<uint16_t> words;
    // The exact final count: 1,048,576 words a stereo sample plus one extra word per channel,
    // 33,554,496 in all, so the vector does not have to grow while it is filled.
    words.reserve(static_cast<std::size_t>(kStereoBytes / 2 * kStereoSamples + 2 * kStereoSamples));
    for (int32_t i = 0; i < kStereoSamples; ++i) {
        std::vector<morvex::test::KurzweilSampleHeaderSpec> channels;
        for (int c = 0; c < 2; ++c) {
            // The channel's start, counted in words of the whole file, so it must be read before
            // the channel's words are added. Channels lie 524,289 words apart.
            const auto base = static_cast<int32_t>(words.size());
            morvex::test::KurzweilSampleHeaderSpec h { 60, 6000, base, base + kStereoFrames, 22675 };
            h.startAddress = base;
            // The loop starts halfway through the channel.
            h.loopAddress = base + kStereoFrames / 2;
            channels.push_back(h);
            for (int32_t k = 0; k < kStereoFrames; ++k)
                words.push_back(static_cast<uint16_t>(k * 7 + i + c));
            // One zero word closes each channel; the position base + kStereoFrames given in the
            // header above falls on it.
            words.push_back(0);
        }
        builder.sample(200 + i, channels, "SAMPLE " + std::to_string(i));
    }
    // The words have to be handed over before build, which puts them into the file image. They are
    // moved, so the vector must not be used afterwards.
    builder.setWords(std::move(words));
    const morvex::test::KurzweilBytes bytes = builder.build();
    ByteArray pram;
    pram.Allocate(bytes.size());
    std::memcpy(pram.data(), bytes.data(), bytes.size());
    for (auto _ : state) {
        const std::u16string folder = emptiedBenchFolder(state, "kurzweil");
        // Each pass works on its own copy, so it starts from the bytes the builder made. The timer
        // is already running again, so this 64 MB copy counts.
        ByteArray image = pram;
        morvex::CWaveMap map;
        // The samples have the ids 200 to 231, and the expected length is the highest id plus one,
        // 232, not the number of samples.
        if (morvex::KurzweilToWAV(image, 2, folder, map, morvex::kSampleTypeWav, 0) != 2 ||
            map.GetLen() != 200 + kStereoSamples)
            state.SkipWithError("the image was not extracted");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kStereoSamples * kStereoBytes);
}
BENCHMARK(BM_KurzweilToWAV64MB)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
