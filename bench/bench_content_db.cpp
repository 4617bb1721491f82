// The content database with 100,000 items: indexing files (itemForFile plus a
// "Name" each), a full-text query over every text, and a "Name" sort cold
// (sort-order cache emptied) and cached; 1,000 patch header inspections; and
// the folder scan over 2,000 patch files, first (new items) and again with
// every file unchanged.
#include "bench_work_folder.h"

#include "database/attribute_definitions.h"
#include "database/database.h"
#include "database/file_kind_table.h"
#include "database/file_scan.h"
#include "database/file_type_proxies.h"
#include "database/patch_inspection.h"
#include "database/sound_database.h"
#include "database/sound_info_import.h"
#include "varave/gp/file_name.h"
#include "varave/gp/file_url.h"
#include "varave/qvxml/init_xml.h"

#include <fstream>

#include "engine/files/patch_header.h"
#include "engine/paths/path.h"
#include "engine/settings/preferences.h"
#include "varave/gp/file_type.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace QV::DB;

constexpr int kItems = 100'000;

void openStore()
{
    static const bool opened = [] {
        openSoundDatabase("Zantrel", (bench::workFolder() / "zantreldb2_56").string(), false, false);
        return true;
    }();
    (void)opened;
}

std::string pathOf(int i)
{
    return "/library/Instruments/folder " + std::to_string(i / 100) + "/Sound " + std::to_string(i) + ".zqi";
}

void BM_ItemForFile(benchmark::State& state)
{
    openStore();
    Database& db = Database::instance();
    const int32_t name = db.keyForPath("Name");
    int i = 0;
    for (auto _ : state) {
        const int32_t item = db.itemForFile(QV::GP::FileName(pathOf(i)), nullptr);
        db.setItemValue(item, name, PropertyValue("Piano " + std::to_string((i * 7919) % kItems)));
        ++i;
    }
    db.commit();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ItemForFile)->Iterations(kItems)->Unit(benchmark::kMicrosecond);

void BM_FullTextQuery(benchmark::State& state)
{
    openStore();
    Database& db = Database::instance();
    int i = 0;
    int32_t found = 0;
    for (auto _ : state) {
        // A new text each time, so the text cache never answers.
        const auto result = db.queryResult(Query(Query::Criterion::fullText("ano 12" + std::to_string(i++ % 10)), nullptr));
        found = result->size();
    }
    state.counters["matches"] = found;
    state.counters["items"] = db.itemCount();
}
BENCHMARK(BM_FullTextQuery)->Unit(benchmark::kMillisecond);

// --- Dump import ------------------------------------------------------------
// A dump of 5,000 items (location, date and a record with five texts and
// three attributes each) imported into the store: new items, and the same
// dump again with every date unchanged.

constexpr int kDumpItems = 5'000;

void startDumpStore()
{
    static const bool started = [] {
        QV::XML::initXmlSubsystem(QV::XML::kXmlInterfaceVersion, QV::XML::kXmlBuildWord);
        const std::string folder = bench::workFolder().string() + "/";
        startDefinitions("Zantrel", folder + "zantreldb2_56", folder, folder, false, false);
        const std::string base = QV::GP::fileUrlFromPath(QV::GP::FileName(folder + "sounds/"));
        installLocationHooks({}, [base](const std::string&, const std::string& text, QV::GP::FileName& out) {
            out = QV::GP::fileNameFromFileUrl(base + text);
            return !out.isNone();
        });
        return true;
    }();
    (void)started;
}

// Writes the dump for one run; each run names its own sounds.
QV::GP::FileName writeDump(int run)
{
    const std::string path = (bench::workFolder() / ("run" + std::to_string(run) + ".vdb")).string();
    std::ofstream out(path);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<soundinfos version=\"110\"><all/>\n";
    for (int i = 0; i < kDumpItems; ++i) {
        out << "<item><url root=\"bench\">run" << run << "/Sound%20" << i << ".zqi</url>"
            << "<modification-date>2011/03/15-14:02:" << (i % 60 < 10 ? "0" : "") << i % 60 << "</modification-date>"
            << "<soundinfo version=\"400\"><properties><name>Sound " << i << "</name><vendor>Vendor " << i % 17
            << "</vendor><author>Author " << i % 31 << "</author><comment>A comment on sound " << i
            << "</comment><bank>Bank " << i % 9 << "</bank></properties><attributes><attribute><value>Genre "
            << i % 13 << "</value></attribute><attribute><value>Mood " << i % 7
            << "</value></attribute><attribute><value>Instrument</value></attribute></attributes></soundinfo>"
            << "</item>\n";
    }
    out << "</soundinfos>\n";
    return QV::GP::FileName(path);
}

void BM_DumpImport5000(benchmark::State& state)
{
    startDumpStore();
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QV::GP::FileName dump = writeDump(run++);
        state.ResumeTiming();
        benchmark::DoNotOptimize(importSoundInfoFile(dump));
    }
    Database::instance().commit();
    state.SetItemsProcessed(state.iterations() * kDumpItems);
}
BENCHMARK(BM_DumpImport5000)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_DumpReimportUnchanged5000(benchmark::State& state)
{
    startDumpStore();
    const QV::GP::FileName dump = writeDump(1000);
    importSoundInfoFile(dump);
    for (auto _ : state)
        benchmark::DoNotOptimize(importSoundInfoFile(dump));
    state.SetItemsProcessed(state.iterations() * kDumpItems);
}
BENCHMARK(BM_DumpReimportUnchanged5000)->Iterations(3)->Unit(benchmark::kMillisecond);

std::shared_ptr<Query::Vector::Worker> sortByName()
{
    auto keys = std::make_shared<std::vector<Query::SortKey>>();
    keys->push_back(Query::SortKey{Database::instance().keyForPath("Name"), PropertyValue(), false});
    return Database::instance().queryResult(Query(Query::Criterion(), keys));
}

void BM_NameSortCold(benchmark::State& state)
{
    openStore();
    for (auto _ : state) {
        state.PauseTiming();
        {
            QV::GP::ScopedCriticalSection hold(databaseLock());
            currentSoundDatabase()->sortCache().clear();
            currentSoundDatabase()->valueCache().clear();
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(sortByName()->size());
    }
}
BENCHMARK(BM_NameSortCold)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_NameSortCached(benchmark::State& state)
{
    openStore();
    sortByName();
    for (auto _ : state)
        benchmark::DoNotOptimize(sortByName()->size());
}
BENCHMARK(BM_NameSortCached)->Unit(benchmark::kMillisecond);

// 1,000 instrument files (a 222-byte header and 4 KiB of patch data each),
// every one inspected per iteration, as the files tab does for a folder.
void BM_InspectPatchFiles(benchmark::State& state)
{
    constexpr int kFiles = 1'000;
    static const std::vector<BPath> paths = [] {
        std::vector<BPath> out;
        const auto folder = bench::workFolder() / "patches";
        std::filesystem::create_directories(folder);
        const std::string data(4096, 'x');
        for (int i = 0; i < kFiles; ++i) {
            BPatchHeader header;
            header.init();
            header.setU16(PatchHeaderField::kPatchKind, PatchKind::kInstrument);
            header.setU32(PatchHeaderField::kBodySize, uint32_t(data.size()));
            header.setU16(PatchHeaderField::kZoneCount, uint16_t(i));
            header.updateDigest();
            const auto file = folder / ("Sound " + std::to_string(i) + ".zqi");
            std::ofstream(file, std::ios::binary)
                .write(reinterpret_cast<const char*>(header.bytes.data()), std::streamsize(header.bytes.size()))
                .write(data.data(), std::streamsize(data.size()));
            BPath path;
            path.setText(file.string(), BPath::kPosix);
            out.push_back(path);
        }
        return out;
    }();
    uint8_t header[kPatchHeader3Size];
    for (auto _ : state) {
        for (const BPath& path : paths) {
            PatchInfo info;
            benchmark::DoNotOptimize(inspectPatchFile(path, info, header));
        }
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_InspectPatchFiles)->Unit(benchmark::kMillisecond);

// --- Folder scan ----------------------------------------------------------------
// 2,000 instrument files (a 222-byte header and 1 KiB of patch data each) in
// 20 folders, scanned as the database update does: a first scan that makes
// and enters every item, and a scan of the same files unchanged. Items per
// second are files per second.

constexpr int kScanFiles = 2'000;

// Writes the files of one run below its own search folder.
BPath writeScanFolder(int run)
{
    const auto root = bench::workFolder() / ("scan" + std::to_string(run));
    const std::string data(1024, 'x');
    for (int i = 0; i < kScanFiles; ++i) {
        const auto folder = root / ("folder " + std::to_string(i / 100));
        std::filesystem::create_directories(folder);
        BPatchHeader header;
        header.init();
        header.setU16(PatchHeaderField::kPatchKind, PatchKind::kInstrument);
        header.setU32(PatchHeaderField::kBodySize, uint32_t(data.size()));
        header.updateDigest();
        std::ofstream(folder / ("Sound " + std::to_string(i) + ".zqi"), std::ios::binary)
            .write(reinterpret_cast<const char*>(header.bytes.data()), std::streamsize(header.bytes.size()))
            .write(data.data(), std::streamsize(data.size()));
    }
    BPath path;
    path.setText(root.string() + "/", BPath::kPosix);
    return path;
}

// The store with the program's instrument type and the file kinds over one
// search folder, the scan's per-file import installed.
void startScan(const BPath& folder)
{
    startDumpStore();
    static const bool registered = [] {
        QV::GP::registerPredefinedFileTypes();
        const QV::GP::FileTypeBatchToken token = QV::GP::beginFileTypeRegistration();
        QV::GP::registerFileType("ZQI File", "ZQI Files", "zqi");
        QV::GP::endFileTypeRegistration(token);
        Database::setFileImport(&FileScanImport::instance());
        return true;
    }();
    (void)registered;
    gPreferences.searchDBFoldersApplied = {folder};
    BuildFileKindTable();
}

void scanToEnd()
{
    SearchFilesJob job(nullptr, true);
    if (job.start()) {
        while (job.step()) {
        }
    }
}

void BM_ScanFirst2000(benchmark::State& state)
{
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        startScan(writeScanFolder(run++));
        state.ResumeTiming();
        scanToEnd();
    }
    state.SetItemsProcessed(state.iterations() * kScanFiles);
}
BENCHMARK(BM_ScanFirst2000)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_ScanUnchanged2000(benchmark::State& state)
{
    startScan(writeScanFolder(1000));
    scanToEnd();
    for (auto _ : state)
        scanToEnd();
    state.SetItemsProcessed(state.iterations() * kScanFiles);
}
BENCHMARK(BM_ScanUnchanged2000)->Unit(benchmark::kMillisecond);

} // namespace
