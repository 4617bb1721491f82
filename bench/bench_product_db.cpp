// The product registry with 300 products: loading 300 hint files into a new
// product-info database, loading them again in update mode (every file
// known), and a full product scan against the registry stand-in's hives.
#include "bench_work_folder.h"

#include "platform/registry/registry_store.h"
#include "services/databases/engine_db.h"
#include "services/registry/product_db.h"
#include "services/registry/product_info_db.h"
#include "varave/gp/file_name.h"
#include "varave/gp/file_type.h"
#include "varave/qvxml/init_xml.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {

constexpr int kProducts = 300;

std::string upidText(int i)
{
    char text[40];
    std::snprintf(text, sizeof text, "6b4c8f0e-2f5a-4d3a-9a51-%012x", i + 1);
    return text;
}

// The hint files, and a content-library key with a folder and a version for
// every product, made once.
const std::filesystem::path& hintFolder()
{
    static const std::filesystem::path folder = [] {
        QV::GP::registerPredefinedFileTypes();
        if (!QV::XML::isXmlSubsystemStarted())
            QV::XML::initXmlSubsystem(QV::XML::kXmlInterfaceVersion, QV::XML::kXmlBuildWord);
        const auto root = bench::workFolder();
        ::setenv("XDG_CONFIG_HOME", (root / "user").c_str(), 1);
        ::setenv("QV_MACHINE_DIR", (root / "machine").c_str(), 1);
        platform::registry::closeStore();
        platform::registry::setMachineWriteRights(true);
        const auto hints = root / "hints";
        std::filesystem::create_directories(hints);
        for (int i = 0; i < kProducts; ++i) {
            const std::string name = "Library " + std::to_string(i);
            std::ofstream(hints / (name + ".xml"))
                << "<ProductHints><Product version=\"1\"><Name>" << name << "</Name><UPID>" << upidText(i)
                << "</UPID><Type>Content</Type><RegKey>" << name << "</RegKey></Product></ProductHints>";
            platform::registry::Key key;
            if (platform::registry::Key::create(platform::registry::Hive::localMachine,
                                                platform::registry::View::bits64,
                                                "Software\\Quorvane\\" + name, key) == platform::registry::Status::ok) {
                const auto dir = platform::registry::valueDataFromText(u"/data/" + platform::registry::utf16FromUtf8(name));
                key.setValue("ContentDir", platform::registry::ValueType::sz, dir);
                key.setValue("ContentVersion", platform::registry::ValueType::sz,
                             platform::registry::valueDataFromText(u"1.2.0"));
            }
        }
        return hints;
    }();
    return folder;
}

QV::GP::FileName folderName() { return QV::GP::FileName(hintFolder().string() + "/"); }

void BM_LoadHintFilesCold(benchmark::State& state)
{
    const auto folder = folderName();
    for (auto _ : state) {
        QV::Pelvar::ProductInfoDB db;
        db.loadProductInfosFromDirectory(folder, QV::Pelvar::kReadNormal);
        benchmark::DoNotOptimize(db.recordCount());
    }
    state.SetItemsProcessed(state.iterations() * kProducts);
}
BENCHMARK(BM_LoadHintFilesCold)->Unit(benchmark::kMillisecond);

void BM_LoadHintFilesUpdateMode(benchmark::State& state)
{
    const auto folder = folderName();
    QV::Pelvar::ProductInfoDB db;
    db.loadProductInfosFromDirectory(folder, QV::Pelvar::kReadNormal);
    for (auto _ : state)
        benchmark::DoNotOptimize(db.loadProductInfosFromDirectory(folder, QV::Pelvar::kReadUpdate));
    state.SetItemsProcessed(state.iterations() * kProducts);
}
BENCHMARK(BM_LoadHintFilesUpdateMode)->Unit(benchmark::kMillisecond);

void BM_FullProductScan(benchmark::State& state)
{
    auto infos = std::make_shared<QV::Pelvar::ProductInfoDB>();
    infos->loadProductInfosFromDirectory(folderName(), QV::Pelvar::kReadNormal);
    auto engine = std::make_shared<QV::Pelvar::EngineDB>(QV::GP::FileName((bench::workFolder() / "pal.db").string()));
    for (auto _ : state) {
        QV::Pelvar::ProductDB db(infos, engine);
        db.scanInstalledProducts();
        benchmark::DoNotOptimize(db.products().size());
    }
    state.SetItemsProcessed(state.iterations() * kProducts);
}
BENCHMARK(BM_FullProductScan)->Unit(benchmark::kMillisecond);

} // namespace
