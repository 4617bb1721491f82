#include "app/program_layers.h"

#include "app/control_parameter_table.h"
#include "app/cursor_kinds.h"
#include "app/default_files.h"
#include "app/engine_clipboard.h"
#include "app/picture_cache.h"
#include "app/quit_signals.h"
#include "app/rex_library_binding.h"
#include "app/shell_helpers.h"
#include "app/ui_class_registry.h"

#include "database/bg_jobs.h"
#include "database/database_service.h"
#include "database/file_kind_table.h"
#include "database/patch_inspection.h"
#include "database/registered_libraries.h"
#include "database/scan_folders.h"
#include "engine/files/file_kinds.h"
#include "engine/base/gui_calls.h"
#include "engine/base/gui_timers.h"
#include "engine/dsp/interpolation_kernel.h"
#include "engine/base/message_box.h"
#include "engine/files/monolith.h"
#include "engine/files/monolith_cache.h"
#include "engine/memory/page_locking.h"
#include "engine/memory/pool_mem.h"
#include "engine/settings/preferences.h"
#include "engine/memory/scratch_buffer.h"
#include "engine/settings/startup_services.h"
#include "engine/files/undo_store.h"
#include "engine/edit/modulation_cleanup.h"
#include "engine/edit/undo_history.h"
#include "engine/model/engine.h"
#include "engine/paths/path.h"
#include "engine/model/process_state.h"
#include "engine/parameters/par_descriptor.h"
#include "engine/patchio/batch_tools.h"
#include "engine/patchio/patch_loading.h"
#include "engine/patchio/patch_saving.h"
#include "engine/patchio/sound_items.h"
#include "engine/samples/deferred_deletion_list.h"
#include "engine/serialisation/engine_helpers.h"
#include "engine/samples/sample_services.h"
#include "engine/script/builtin_constants.h"
#include "engine/services/engine_service_startup.h"
#include "engine/streaming/streaming_engine.h"
#include "sound/qvsound/init_sound.h"
#include "sound/qvsound/item_factory.h"
#include "sound/soundconverter/sound_converter.h"
#include "services/statistics/statistics.h"
#include "ui/toolkit/message_box_dialog.h"
#include "ui/toolkit/toolkit.h"
#include "ui/window/application.h"
#include "ui/window/screens.h"
#include "ui/window/timer_manager.h"
#include "ui/window/window_layer.h"
#include "varave/abcore/library.h"
#include "varave/gp/crash_report.h"
#include "varave/gp/file_container_storage.h"
#include "varave/gp/file_system.h"
#include "varave/gp/file_type.h"
#include "varave/gp/library.h"
#include "varave/gp/registry.h"
#include "varave/gp/thread.h"
#include "varave/qvxml/init_xml.h"

#include "ui/window/window_platform.h"

#include "services/engine/communicator.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

void SetDefaultVolumeFromPreferences() noexcept;
void SetParameterDefault(int32_t tag, float value) noexcept;

namespace {

ProductServices gNoProductServices;

class FacadeProductServices final : public ProductServices {
public:
    void startProductService(int32_t waitMs) override
    {
        // Without a facade the product queries answer "not ready" and the
        // program runs on without products; a later init tries again.
        if (const uint32_t result = QV::PA::communicatorInit(); result != 0) {
            std::fprintf(stderr, "zantrel: the product service did not start (%u)\n", unsigned(result));
            return;
        }
        // A scan still running at the bound goes on; the queries wait for it.
        (void)QV::PA::communicatorRunStartupScan(std::chrono::milliseconds(std::max<int32_t>(waitMs, 0)));
    }
    void stopProductService() override { (void)QV::PA::communicatorExit(); }
};

ProductServices* gProductServices = &gNoProductServices;
std::function<QV::UIA::Application*()> gMakeApplication;

constexpr int32_t kDefaultVolumeTag = 294;

class RealLayers final : public ProgramLayers {
public:
    void openRegistry(const std::string& name) override { QV::GP::openRegistry(name.c_str(), name.c_str()); }

    // A pure-virtual call ends in libstdc++'s terminate, whose abort the
    // crash handler reports; the engine threads' slot is a language
    // thread-local, whose index is fixed for the process. A write past the
    // user's file size limit must fail like a full disk, so that the save
    // reports it and keeps the old file, instead of its signal ending the
    // program with the work in it. A logout's SIGTERM, a closed terminal's
    // SIGHUP and Ctrl+C end the program as its File > Exit does.
    void prepareProcess() override
    {
        BEngine::allocateThreadSlot();
        std::signal(SIGXFSZ, SIG_IGN);
        installQuitSignalHandlers();
    }
    void initPlatform(uint32_t code, const std::string& name, uint32_t version, uint32_t build) override
    {
        QV::GP::init(code, name.c_str(), version, build);
    }
    void initWindowLayer(uint32_t version, uint32_t build) override { QV::UIA::initialize(version, build); }
    void initToolkit(uint32_t version, uint32_t build) override
    {
        QV::QGL::initToolkit(version, build);
        // On a display every message box of the program is the toolkit's
        // dialog; without one (the headless back end) boxes stay headless.
        if (QV::UIA::windowsShowOnDisplay() && !desktopBoxes_)
            desktopBoxes_.emplace(std::make_shared<QV::QGL::DesktopMessageBoxPresenter>());
    }
    void initAudioBridge(uint32_t version, uint32_t build) override { QV::AB::initAudioBridge(version, build); }
    // Left to the effects' own tables, which have no start-up step of the
    // program's yet.
    void convertEffectTables() override {}
    void initXml(uint32_t version, uint32_t build) override
    {
        if (!QV::XML::isXmlSubsystemStarted())
            QV::XML::initXmlSubsystem(version, build);
    }
    void registerEngineFileTypes() override
    {
        registerFileKinds();
        QV::DB::ProgramFileKinds kinds;
        kinds.instrument = gZqiFileType;
        kinds.preset = gZqpFileType;
        kinds.group = gZqgFileType;
        kinds.multi = gMultiGroup;
        kinds.bank = gBankGroup;
        kinds.monolith = gMonolithGroup;
        kinds.recycle = gRecycleFileGroup;
        QV::DB::setProgramFileKinds(kinds);
    }
    void initSoundContainer(int32_t, const ProgramVersion& program, const LayerVersion& layer) override
    {
        QV::SOUND::initSound(kApplicationCode,
                             qv::commons::VersionNumber(uint32_t(program.major), uint32_t(program.minor),
                                                        uint32_t(program.micro)),
                             nullptr,
                             qv::commons::VersionNumber(uint32_t(layer.major), uint32_t(layer.minor),
                                                        uint32_t(layer.micro)),
                             kBuildWord);
        QV::SOUND::setItemFactory(qvsItemFactory());
    }
    void startProductService(int32_t waitMs) override { gProductServices->startProductService(waitMs); }
    void initSoundInfo(uint32_t version, uint32_t build) override
    {
        if (!QV::SND::isSoundConverterStarted())
            QV::SND::initSoundConverter(version, build);
    }
    bool createPools() override { return createGlobalPools(); }
    void allocateScratchBuffer() override { createScratchBuffer(); }
    // With the flag set the content libraries are scanned last, and written
    // back at the save. The database's one-shot requests start clear.
    void loadPreferences() override
    {
        LoadPreferences(1);
        QV::DB::clearDatabaseRequests();
    }
    void installCrashHandler(const std::string& caption) override
    {
        QV::GP::enableCrashReports(caption.c_str(), QV::GP::CrashDumpKind::small);
    }
    void installDefaultFiles() override { ::installDefaultFiles(programDefaultFileFolders()); }
    void setDefaultVolume(float gain) override { SetParameterDefault(kDefaultVolumeTag, gain); }
    void buildControlIndex() override { buildControlParameterIndex(); }
    // Kernels A to D in the order of the specs; one that cannot be built
    // leaves its quality to the plainer interpolation.
    void buildInterpolationTables(const std::vector<InterpolationTableSpec>& specs) override
    {
        for (size_t i = 0; i < specs.size(); ++i)
            if (InterpolationKernel* kernel = interpolationKernel(int32_t(i)))
                kernel->build(specs[i].taps, specs[i].phases, specs[i].cutoff, specs[i].window);
    }
    void buildEngineTables() override
    {
        initBuiltInConstantTables();
        // The disk-stream work blocks come from the pools made before; the
        // REX loop library is loaded when it is installed (it never is on
        // Linux, so REX loops stay unreadable).
        static ShellRexLibraryBinder rexBinder;
        BEngine::initProcessState(&rexBinder);
        installSampleServices();
        static SystemEngineClipboard systemClipboard;
        setEngineClipboard(&systemClipboard);
        installEngineServices();
        registerStreamingServices();
        installMonolithServices();
        installSoundItemHeaderReader();
        QV::GP::setContainerAccess(&QV::GP::fileContainerAccess());
        PatchLoadHooks hooks;
        hooks.afterRead = linkModulationAfterRead;
        hooks.saveDefaultMulti = [](BEngine& engine, bool) { return saveDefaultMulti(engine, true); };
        setPatchLoadHooks(std::move(hooks));
        SER::setInstrumentLoadHooks(undoRestoreHooks());
        // The engine's GUI timers (the host keyboard view's tick) run on the
        // window layer's timer manager.
        setGuiTimerFunctions(
            [](QV::UIA::EventTarget* target, int32_t ms) -> void* { return QV::UIA::startTimer(target, ms); },
            [](QV::UIA::EventTarget* target, void* timer) {
                QV::UIA::cancelTimer(target, static_cast<QV::UIA::TimerNode*>(timer));
            });
        // "Do you want to view this log?" opens the batch tools' log with
        // the desktop's program for it.
        BatchToolHooks batch;
        batch.openDocument = [](const BPath& file) { openWithShell(file.toFileName()); };
        setBatchToolHooks(std::move(batch));
    }
    void prepareUndoFolder() override { resetUndoBuffers(); }
    void registerUiClasses() override { RegisterUiClasses(); }
    void startGuiQueue() override { startGuiThreadQueue(); }
    void registerSoundFileType() override
    {
        soundToken_ = QV::GP::beginFileTypeRegistration();
        QV::GP::registerFileType("Sound", "Sounds", "vsd");
        QV::GP::endFileTypeRegistration(soundToken_);
    }
    void setGuiFloatingPointMode() override { setDenormalsToZero(); }
    void createCursors() override { createOwnCursors(); }
    void startMessageRelay(const std::string& caption) override
    {
        guiThread_.setToCurrentThread();
        ::startMessageRelay(guiThread_, caption);
    }
    void createPictureCache() override { ::createPictureCache(); }
    void openDatabase() override
    {
        QV::DB::installRegisteredLibraries();
        // Library references are read from sound containers too.
        QV::DB::installPatchFileInfoReader();
        QV::DB::startDatabaseService(true);
        // Files the user loads and saves reach the database when the
        // options ask for it ("addFilesToDB").
        QV::DB::installDatabaseUpdateHook();
    }
    void buildFileKindTable() override { QV::DB::BuildFileKindTable(); }
    QV::UIA::Application* createApplication() override { return gMakeApplication ? gMakeApplication() : nullptr; }
    void postCommand(int32_t) override
    {
        if (QV::UIA::Application* application = QV::UIA::getApplication())
            application->requestQuit();
        else if (platform::window::Backend* backend = QV::UIA::windowPlatform())
            backend->messages().postQuitMessage(0);
    }
    void runDeferredDeletions(bool forgetFailures) override { ::runDeferredDeletions(forgetFailures); }
    void lockProgramPages() override
    {
        if (isMemoryLockEnabled())
            ::lockProgramPages();
    }
    void queueDatabaseStartupJob() override { QV::DB::prepareDatabaseContent(); }
    // The screens and the host kind become properties of every event.
    void setStatisticsProperties(const std::string& hostKind) override
    {
        StatisticsPropertyValue::Map facts;
        QV::UIA::getSystemFacts(QV::UIA::getApplication(), facts);
        facts["PlugIn Type"] = StatisticsPropertyValue(hostKind);
        for (const auto& [name, value] : facts)
            qv::tovk::setStatisticsProperty(name, value);
    }
    // The client's version record (5.6.6) is the statistics start's own.
    void startStatistics(const std::string& product, const std::string&) override
    {
        initUsageStatistics(product, HostDescription(0, std::string(), std::string()));
    }
    // "Application end", waited for at most the 10 s the module passes.
    void flushStatistics(int32_t) override { finishUsageStatistics(); }
    void releaseDatabaseJobs() override
    {
        setDatabaseUpdateHook(nullptr);
        QV::DB::stopDatabaseService(true);
        QV::DB::removeRegisteredLibraries();
    }
    void removeSoundFileType() override { QV::GP::unregisterFileTypes(soundToken_); }
    void deletePictureCache() override { ::deletePictureCache(); }
    void stopGuiQueue() override { stopGuiThreadQueue(); }
    // Each engine's undo store goes with its engine; the shared folder's
    // files are cleared at the next start.
    void releaseUndoBuffers() override {}
    void freeNameMaps() override
    {
        setBatchToolHooks({});
        installEngineServices(false);
        registerStreamingServices(false);
        installSampleServices(false);
    }
    void releaseMonolithLists() override
    {
        clearMonolithCache();
        clearPreloadList();
    }
    void freeInterpolationTables() override { releaseInterpolationKernels(); }
    void emptyPresetFolders() override { clearPresetFolderTable(); }
    void releaseDiskStreamCache() override
    {
        BEngine::releaseProcessState();
        // Only a start-up load that succeeded is paired with an unload.
        if (std::exchange(processState().rexAvailable, false))
            unloadRexLibrary();
    }
    void releaseCursors() override { releaseOwnCursors(); }
    void stopMessageRelay() override { ::stopMessageRelay(); }
    void savePreferences() override { SavePreferences(1); }
    void releaseSearchFolders() override { releasePathPreferences(); }
    void closeRegistry() override { QV::GP::closeRegistry(); }
    void freeScratchBuffer() override { releaseScratchBuffer(); }
    void exitSoundLayers() override
    {
        QV::SND::exitSoundConverter();
        gProductServices->stopProductService();
        QV::SOUND::exitSound();
        unregisterFileKinds();
    }
    void exitLibraries() override
    {
        QV::XML::terminateXmlSubsystem();
        QV::AB::exitAudioBridge();
        // The presenter found at start comes back before the toolkit goes.
        desktopBoxes_.reset();
        QV::QGL::exitToolkit();
        QV::UIA::shutdown();
    }
    void disarmCrashHandler() override { QV::GP::disableCrashReports(); }
    void releasePools() override { destroyGlobalPools(); }
    void exitPlatform() override { QV::GP::exit(); }

private:
    std::optional<qv::platform::ScopedMessageBoxPresenter> desktopBoxes_;
    QV::GP::FileTypeBatchToken soundToken_;
    QV::GP::ThreadHandle guiThread_;
};

} // namespace

ProductServices& productServices()
{
    return *gProductServices;
}

void setProductServices(ProductServices* services)
{
    gProductServices = services ? services : &gNoProductServices;
}

ProductServices& facadeProductServices()
{
    static FacadeProductServices services;
    return services;
}

ProgramLayers& programLayers()
{
    static RealLayers layers;
    return layers;
}

void setApplicationMaker(std::function<QV::UIA::Application*()> makeApplication)
{
    gMakeApplication = std::move(makeApplication);
}

void setDenormalsToZero() noexcept
{
    uint32_t mxcsr = readSseControl() | 0x8840u;
    __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
}

uint32_t readSseControl() noexcept
{
    uint32_t mxcsr = 0;
    __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
    return mxcsr;
}
