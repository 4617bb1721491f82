// The service support layer's hot paths: reading JSON documents (product
// databases and update lists of several hundred kilobytes are read at every
// engine start) and writing service log lines (every service class logs
// while it works, each line scrambled and flushed on its own).
#include "services/support/json.h"
#include "services/support/service_log.h"
#include "services/support/text_scrambling.h"

#include "varave/gp/file_type.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// About 300 KB of product descriptions, as the product database holds them.
const std::string& productDocument()
{
    static const std::string document = [] {
        std::string text = "{\"ProductInfos\":[";
        for (int i = 0; i < 600; ++i) {
            text += i ? "," : "";
            text += "{\"Timestamp\":\"2016-Mar-04 10:20:30\",\"Item\":\"Product\",\"Version\":" + std::to_string(i)
                + ",\"UPID\":\"01234567-89ab-cdef-0123-" + std::to_string(100000000000 + i)
                + "\",\"Name\":\"Library number " + std::to_string(i) + " \xc3\xa9\",\"Type\":\"Content\","
                  "\"ZQSEnabled\":{\"minVersion\":\"5.6.0.0\",\"value\":true},"
                  "\"RegKey\":[{\"platform\":\"PC\",\"Value\":\"Library " + std::to_string(i) + "\"}],"
                  "\"Flavours\":[{\"Name\":\"Full\",\"Value\":1},{\"Name\":\"Player\",\"Value\":2}],"
                  "\"PluginIDs\":[{\"fx\":true,\"id\":" + std::to_string(1000 + i) + "},{\"id\":12.5e3}]}";
        }
        return text + "]}";
    }();
    return document;
}

void BM_ParseJson(benchmark::State& state)
{
    const std::string& document = productDocument();
    for (auto _ : state) {
        std::unique_ptr<QV::Pelvar::JSON::ObjectBase> root;
        benchmark::DoNotOptimize(QV::Pelvar::JSON::parseText(root, document));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(document.size()));
}
BENCHMARK(BM_ParseJson)->Unit(benchmark::kMillisecond);

const std::string kLine = "[2016-May-03 14:07:09] [4242]          UpdateDB::addUpdateInfo(2): 0123456789";

// One text under a key given each time: a key schedule per call.
void BM_ScrambleText(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(QV::Pelvar::scrambleText(kLine, QV::Pelvar::ServiceLog::kDefaultKey, false));
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ScrambleText);

class Service : public QV::Pelvar::SupportsLogging {};

// The process's service log open at a level in a folder of its own while the
// object lives.
class OpenLog {
public:
    explicit OpenLog(int32_t level)
        : folder_(std::filesystem::temp_directory_path() / ("bench_service_log_" + std::to_string(::getpid())))
    {
        QV::GP::registerPredefinedFileTypes();
        QV::Pelvar::ServiceLog::instance().open(
            QV::GP::FileName((folder_ / QV::Pelvar::ServiceLog::kFileName).string()), level, "Benchmark\n\n");
    }
    ~OpenLog()
    {
        QV::Pelvar::ServiceLog::instance().close();
        std::filesystem::remove_all(folder_);
    }

private:
    std::filesystem::path folder_;
};

// A message into a log open at a level: written whole (level test, stamp,
// scrambling, write, flush) when its level is within the configured one,
// otherwise dropped after the level test alone.
void BM_ServiceLog(benchmark::State& state)
{
    const OpenLog log(int32_t(state.range(0)));
    const Service service;
    const std::string message = "UpdateDB::addUpdateInfo(2): 0123456789";
    const auto level = unsigned(state.range(1));
    for (auto _ : state)
        service.log(message, level);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ServiceLog)->ArgNames({ "configured", "message" })->Args({ 5, 5 })->Args({ 4, 7 });

} // namespace
