// The container and compression paths a patch load and save go through:
// appending contents to a container, finding one by name among many, and
// decompressing a document chunk.

#include "varave/gp/compressed_storage.h"
#include "varave/gp/file_container_storage.h"
#include "varave/gp/file_type.h"
#include "varave/gp/memory_storage.h"
#include "varave/gp/zlib_storage.h"

#include "bench_work_folder.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace QV::GP;
namespace fs = std::filesystem;

// Called by each benchmark that needs files, since those remove the whole folder when they finish.
// Creating a folder that already exists is no error.
fs::path benchFolder()
{
    const fs::path folder = bench::workFolder() / "container";
    fs::create_directories(folder);
    return folder;
}

std::string payload(size_t size)
{
    std::string bytes(size, '\0');
    // The multiplication alone would repeat every 256 bytes; the shifted index changes the pattern
    // every 128. Byte 200, for example, is 6200 ^ 1 = 6201, stored as 57. The same size gives the
    // same bytes in every run.
    for (size_t i = 0; i < size; ++i)
        bytes[i] = char((i * 31) ^ (i >> 7));
    return bytes;
}

// One append of `range(0)` contents of 4 KiB each into a fresh container.
void BM_ContainerAppend(benchmark::State& state)
{
    registerPredefinedFileTypes();
    const fs::path folder = benchFolder();
    const std::string bytes = payload(4096);
    std::vector<ContentInfo> contents(size_t(state.range(0)));
    for (size_t i = 0; i < contents.size(); ++i) {
        contents[i].name = "content " + std::to_string(i);
        contents[i].size = bytes.size();
        // All entries point at the one 4 KiB buffer, which therefore has to stay alive and
        // unchanged until the last append.
        contents[i].sourceBytes = bytes.data();
    }
    for (auto _ : state) {
        // Each pass starts without a file, or the appends would add to the previous container.
        // Removing a missing file is no error, which covers the first pass. The removal and the
        // open are timed too.
        fs::remove(folder / "append.zqx");
        FileContainerStorage storage;
        storage.open(FileName((folder / "append.zqx").string()), kModeReadWrite, 0, FileContainerStorage::kWholeFile);
        benchmark::DoNotOptimize(storage.appendContentList(contents, state.range(1) != 0, true));
    }
    fs::remove_all(folder);
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0) * 4096);
}
BENCHMARK(BM_ContainerAppend)->Args({16, 0})->Args({256, 0})->Args({256, 1});

// Finding the last of `range(0)` contents (spread over appends of 16) by name
// and by id, which the id table lets skip the entries.
void BM_ContainerFind(benchmark::State& state)
{
    registerPredefinedFileTypes();
    const fs::path folder = benchFolder();
    const std::string bytes = payload(64);
    const FileName name((folder / "find.zqx").string());
    {
        // The inner scope destroys the writing storage before the same file is opened for reading.
        FileContainerStorage storage;
        storage.open(name, kModeReadWrite, 0, FileContainerStorage::kWholeFile);
        // The count should be a multiple of 16: 256 gives 16 appends, named "content 0" to
        // "content 255". With 250, only 240 would be written and the last name looked for would
        // not exist.
        for (int64_t block = 0; block < state.range(0) / 16; ++block) {
            std::vector<ContentInfo> contents(16);
            for (size_t i = 0; i < contents.size(); ++i) {
                contents[i].name = "content " + std::to_string(block * 16 + int64_t(i));
                contents[i].size = bytes.size();
                contents[i].sourceBytes = bytes.data();
            }
            storage.appendContentList(contents, true, true);
        }
    }
    FileContainerStorage storage;
    storage.open(name, kModeRead, 0, FileContainerStorage::kWholeFile);
    const std::string last = "content " + std::to_string(state.range(0) - 1);
    for (auto _ : state) {
        ContentInfo found;
        // The second argument picks the lookup. Names count from 0 and ids from 1, so "content
        // 255" is asked for as id 256.
        if (state.range(1) == 0)
            benchmark::DoNotOptimize(storage.findContentByName(last, FileContainerParser::kAnyVersion, found));
        else
            benchmark::DoNotOptimize(
                storage.findContentById(uint32_t(state.range(0)), FileContainerParser::kAnyVersion, found));
    }
    // Closed before the folder is removed, because some platforms refuse to delete an open file.
    storage.close();
    fs::remove_all(folder);
}
BENCHMARK(BM_ContainerFind)->Args({256, 0})->Args({256, 1});

// Decompressing a 4 MiB document chunk from memory.
void BM_CompressedRead(benchmark::State& state)
{
    const std::string data = payload(4 << 20);
    MemoryStorage sink;
    sink.open(kModeReadWrite, 1 << 20, 2.0f);
    {
        // The writer is destroyed before the sink's position is read, so anything it writes on the
        // way out is included.
        CompressedStorage writer;
        writer.open(&sink, "#QV#Bench#", 1, false);
        writer.write(data.data(), data.size());
    }
    // Copies just the bytes up to the write position, not the spare room the sink may have
    // reserved.
    const std::vector<uint8_t> file(sink.data(), sink.data() + sink.position());
    std::string back(data.size(), '\0');
    for (auto _ : state) {
        MemoryStorage source;
        source.openExternal(kModeRead, const_cast<uint8_t*>(file.data()), file.size());
        CompressedStorage reader;
        // Opened with the same tag and number as the writer used.
        reader.open(&source, "#QV#Bench#", 1, false);
        benchmark::DoNotOptimize(reader.read(back.data(), back.size()));
    }
    // Counts decompressed bytes, so the rate is that of the output, not of the smaller or larger
    // stored chunk.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_CompressedRead);

} // namespace
