// The quick-load trees at start: reading a folder tree of 5,000 shell links
// in 200 folders (each link resolved and its target checked) as the load
// thread does, and walking the tree read in display order, as the popups
// fill; and opening a folder of 2,000 links in a column of the folders form
// (its rows taken and sorted, its width measured).
#include "bench_work_folder.h"

#include "ui/quickload/link_files.h"
#include "ui/quickload/ql_folder_list.h"
#include "ui/quickload/quick_load_tree.h"

#include "engine/files/file_kinds.h"
#include "varave/gp/file_name.h"
#include "varave/gp/file_type.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr int kFolders = 200;
constexpr int kLinksPerFolder = 25;

QV::GP::FileName folderName(const fs::path& path)
{
    QV::GP::FileName name;
    name.setFolder(path.string() + "/", true);
    return name;
}

// 200 folders of 25 links each, to 25 instruments of mixed-case names.
const fs::path& linkFolder()
{
    static const fs::path folder = [] {
        QV::GP::registerPredefinedFileTypes();
        registerFileKinds();
        const fs::path root = bench::workFolder() / "Instr";
        const fs::path targets = bench::workFolder() / "instruments";
        fs::create_directories(targets);
        for (int i = 0; i < kLinksPerFolder; ++i)
            std::ofstream(targets / ((i % 2 ? "Piano " : "organ ") + std::to_string(i) + ".zqi")) << "x";
        for (int f = 0; f < kFolders; ++f) {
            const fs::path sub = root / ("Folder " + std::to_string(f));
            fs::create_directories(sub);
            for (const auto& target : fs::directory_iterator(targets))
                QV::GP::FileName::createShortcut(QV::GP::FileName(target.path().string()),
                                                 folderName(sub));
        }
        return root;
    }();
    return folder;
}

std::unique_ptr<QL::Tree> readLinks()
{
    auto tree = std::make_unique<QL::Tree>(2);
    tree->setFilter([](const QV::GP::FileName& file) { return QL::acceptFileOfType(file, gZqiFileType); });
    QL::readTree(*tree, folderName(linkFolder()), nullptr);
    return tree;
}

int64_t countItems(const QL::NodeRef& root)
{
    int64_t items = 0;
    QL::visitItems([&](const QL::NodeRef&, const QL::ItemRef&) { ++items; }, root, true);
    return items;
}

void BM_ReadQuickLoadLinks(benchmark::State& state)
{
    linkFolder();
    int64_t items = 0;
    for (auto _ : state) {
        const std::unique_ptr<QL::Tree> tree = readLinks();
        items = countItems(tree->root());
        benchmark::DoNotOptimize(items);
    }
    if (items != kFolders * (kLinksPerFolder + 1))
        state.SkipWithError("the tree read is not whole");
    state.SetItemsProcessed(state.iterations() * kFolders * kLinksPerFolder);
    state.counters["items"] = double(items);
}
BENCHMARK(BM_ReadQuickLoadLinks)->Unit(benchmark::kMillisecond);

void BM_VisitQuickLoadTreeSorted(benchmark::State& state)
{
    const std::unique_ptr<QL::Tree> tree = readLinks();
    int64_t visited = 0;
    for (auto _ : state) {
        visited = 0;
        QL::visitItemsSorted([&](const QL::NodeRef&, const QL::ItemRef&) { ++visited; }, tree->root(), true);
        benchmark::DoNotOptimize(visited);
    }
    state.SetItemsProcessed(state.iterations() * visited);
    state.counters["items"] = double(visited);
}
BENCHMARK(BM_VisitQuickLoadTreeSorted)->Unit(benchmark::kMillisecond);

// A column shows a read folder of 2,000 links of mixed-case names, then
// nothing, as the form switches folders.
void BM_OpenQuickLoadColumn(benchmark::State& state)
{
    constexpr int kLinks = 2000;
    QL::Tree tree(2);
    tree.root()->markPopulated();
    for (int i = 0; i < kLinks; ++i) {
        const std::string name = (i % 3 ? "Piano " : "organ ") + std::to_string((i * 7919) % kLinks) + ".zqi";
        tree.addLeaf(tree.root(), name, QV::GP::FileName("/sounds/" + name));
    }
    QL::QLFolderListControl column;
    for (auto _ : state) {
        column.setFolder(&tree, tree.root());
        benchmark::DoNotOptimize(column.rowCount());
        column.setFolder(nullptr, nullptr);
    }
    state.SetItemsProcessed(state.iterations() * kLinks);
}
BENCHMARK(BM_OpenQuickLoadColumn)->Unit(benchmark::kMicrosecond);

} // namespace
