// The program's start and stop as a user runs them, on the headless window
// layer: every start step of the application module (libraries, pools,
// preferences, default files, kernel tables, engine tables, database,
// application with its engine, main window and audio device) and every
// stop step. The audio device is ALSA's null PCM, so no sound card is
// needed. The home folder is a temporary one: the first start in it (which
// writes the defaults and plans the effects' transforms) is measured apart
// from the starts that follow.

#include "app/app_module.h"
#include "app/program_layers.h"
#include "app/zantrel_app.h"

#include "host/host_clocks.h"
#include "host/wasapi_driver.h"
#include "platform/headless/headless_backend.h"
#include "ui/window/window_platform.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// A home folder of the benchmark's own, removed at exit.
class BenchHome {
public:
    BenchHome()
    {
        char pattern[] = "/tmp/zantrel-bench-startup-XXXXXX";
        if (const char* made = ::mkdtemp(pattern))
            folder_ = made;
        ::setenv("HOME", folder_.c_str(), 1);
        ::setenv("QV_MACHINE_DIR", (folder_ + "/machine").c_str(), 1);
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_DOCUMENTS_DIR"})
            ::unsetenv(name);
    }
    ~BenchHome()
    {
        std::error_code ignored;
        if (!folder_.empty())
            std::filesystem::remove_all(folder_, ignored);
    }

private:
    std::string folder_;
};

BAppOptions nullDeviceOptions()
{
    BAppOptions options = BAppOptions::program();
    options.makeInterface = [] {
        auto host = std::make_unique<QV::AB::InterfaceQSA>(0, 128, QV::AB::makeStandardClocks);
        QV::QSA::DriverFactories factories;
        factories.wasapi = QV::QSA::WASAPIDriver::overAlsaPcms({{"null", false}});
        host->setDriverFactories(factories);
        return host;
    };
    return options;
}

// One start and stop of the module; false when the start failed.
bool startAndStop(benchmark::State& state)
{
    BAppModule module(programLayers());
    module.init(nullptr, {"zantrel"});
    const bool started = module.start();
    if (!started)
        state.SkipWithError("the program did not start");
    module.exit(started);
    return started;
}

struct Session {
    Session()
    {
        QV::UIA::setWindowPlatform(&backend);
        setApplicationMaker([] { return new BApp(nullDeviceOptions()); });
    }
    ~Session()
    {
        setApplicationMaker(nullptr);
        QV::UIA::setWindowPlatform(nullptr);
    }
    BenchHome home;
    platform::headless::HeadlessBackend backend;
};

Session& session()
{
    static Session one;
    return one;
}

// A new user's first start: default files written, transforms planned.
void BM_FirstStartAndStop(benchmark::State& state)
{
    session();
    for (auto _ : state)
        if (!startAndStop(state))
            break;
}
BENCHMARK(BM_FirstStartAndStop)->Iterations(1)->Unit(benchmark::kMillisecond);

// Every later start: the stored configuration opens the device at once.
void BM_StartAndStop(benchmark::State& state)
{
    session();
    for (auto _ : state)
        if (!startAndStop(state))
            break;
}
BENCHMARK(BM_StartAndStop)->Unit(benchmark::kMillisecond);

} // namespace
