#pragma once
// BAppModule: the standalone program's application module. Its start brings
// every layered library and global table up in one fixed order, creates the
// application and registers it; its stop takes everything down again in its
// own order, undoing only what exists. Both run as tables of named steps.
//
// What each step does belongs to the subsystem it names; the module reaches
// them through ProgramLayers, so that the order and the values handed over
// can be watched (tests give a recording implementation; the program gives
// programLayers()).
//
// Threads: GUI thread only.

#include "engine/dsp/interpolation_kernel.h"

#include "ui/window/app_module.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace QV::UIA {
class Application;
}

// The program's build constants.
inline constexpr const char* kProductName = "Zantrel 5";
inline constexpr uint32_t kApplicationCode = 0x51764F35; // "QvO5"
inline constexpr uint32_t kBuildWord = 0xF0002;
inline constexpr uint32_t kPlatformInterfaceVersion = 0x2030000;
inline constexpr uint32_t kWindowLayerInterfaceVersion = 0x4010000;
inline constexpr uint32_t kToolkitInterfaceVersion = 0x4010000;
inline constexpr uint32_t kAudioBridgeInterfaceVersion = 0x3020000;
inline constexpr uint32_t kXmlInterfaceVersion = 0x2000000;
inline constexpr uint32_t kSoundInfoInterfaceVersion = 0x1000000;
inline constexpr int32_t kSoundContainerKind = 2;
inline constexpr int32_t kProductScanWaitMs = 30000;
inline constexpr int32_t kStatisticsFlushWaitMs = 10000;
inline constexpr int32_t kQuitCommand = 30002;

// The program's version record as the sound-container layer takes it.
struct ProgramVersion {
    int32_t major = 5;
    int32_t minor = 6;
    int32_t micro = 6;
    int32_t build = 16;
    int32_t kind = 1;
};
struct LayerVersion {
    int32_t major = 0;
    int32_t minor = 0;
    int32_t micro = 0;
};

// One windowed-sinc interpolation table to build.
using InterpolationTableSpec = InterpolationKernelSpec;

// The product service, which a later part of the program supplies; the
// default does nothing.
class ProductServices {
public:
    virtual ~ProductServices() = default;
    // Starts the service facade and runs a product scan, waiting at most
    // waitMs for it.
    virtual void startProductService(int32_t /*waitMs*/) {}
    virtual void stopProductService() {}
};

// What the module's steps call, one operation per library-level action.
class ProgramLayers {
public:
    virtual ~ProgramLayers() = default;

    // --- init ---
    virtual void openRegistry(const std::string& name) = 0;

    // --- start ---
    virtual void prepareProcess() = 0;
    virtual void initPlatform(uint32_t applicationCode, const std::string& name, uint32_t version, uint32_t build) = 0;
    virtual void initWindowLayer(uint32_t version, uint32_t build) = 0;
    virtual void initToolkit(uint32_t version, uint32_t build) = 0;
    virtual void initAudioBridge(uint32_t version, uint32_t build) = 0;
    virtual void convertEffectTables() = 0;
    virtual void initXml(uint32_t version, uint32_t build) = 0;
    virtual void registerEngineFileTypes() = 0;
    virtual void initSoundContainer(int32_t kind, const ProgramVersion& program, const LayerVersion& layer) = 0;
    virtual void startProductService(int32_t waitMs) = 0;
    virtual void initSoundInfo(uint32_t version, uint32_t build) = 0;
    virtual bool createPools() = 0;
    virtual void allocateScratchBuffer() = 0;
    virtual void loadPreferences() = 0;
    virtual void installCrashHandler(const std::string& caption) = 0;
    virtual void installDefaultFiles() = 0;
    virtual void setDefaultVolume(float gain) = 0;
    virtual void buildControlIndex() = 0;
    virtual void buildInterpolationTables(const std::vector<InterpolationTableSpec>& specs) = 0;
    virtual void buildEngineTables() = 0;
    virtual void prepareUndoFolder() = 0;
    virtual void registerUiClasses() = 0;
    virtual void startGuiQueue() = 0;
    virtual void registerSoundFileType() = 0;
    virtual void setGuiFloatingPointMode() = 0;
    virtual void createCursors() = 0;
    virtual void startMessageRelay(const std::string& caption) = 0;
    virtual void createPictureCache() = 0;
    virtual void openDatabase() = 0;
    virtual void buildFileKindTable() = 0;
    // Creates the application; null when that fails.
    virtual QV::UIA::Application* createApplication() = 0;
    // Posts a command (the quit request) to the registered application, or
    // ends the message loop without one.
    virtual void postCommand(int32_t command) = 0;
    virtual void runDeferredDeletions(bool forgetFailures) = 0;
    virtual void lockProgramPages() = 0;
    virtual void queueDatabaseStartupJob() = 0;
    virtual void setStatisticsProperties(const std::string& hostKind) = 0;
    virtual void startStatistics(const std::string& product, const std::string& version) = 0;

    // --- stop ---
    virtual void flushStatistics(int32_t waitMs) = 0;
    virtual void releaseDatabaseJobs() = 0;
    virtual void removeSoundFileType() = 0;
    virtual void deletePictureCache() = 0;
    virtual void stopGuiQueue() = 0;
    virtual void releaseUndoBuffers() = 0;
    virtual void freeNameMaps() = 0;
    virtual void releaseMonolithLists() = 0;
    virtual void freeInterpolationTables() = 0;
    virtual void emptyPresetFolders() = 0;
    virtual void releaseDiskStreamCache() = 0;
    virtual void releaseCursors() = 0;
    virtual void stopMessageRelay() = 0;
    virtual void savePreferences() = 0;
    virtual void releaseSearchFolders() = 0;
    virtual void closeRegistry() = 0;
    virtual void freeScratchBuffer() = 0;
    virtual void exitSoundLayers() = 0;
    virtual void exitLibraries() = 0;
    virtual void disarmCrashHandler() = 0;
    virtual void releasePools() = 0;
    virtual void exitPlatform() = 0;
};

// The four interpolation tables of the voice resampler, A to D.
const std::vector<InterpolationTableSpec>& interpolationTableSpecs();

class BAppModule : public QV::UIA::AppModule {
public:
    // A start step's run answering false ends start. A stop step runs only
    // when start got past the start step `after` (its number, from 1; 0: the
    // module's init), so that stop undoes only what exists.
    struct Step {
        const char* name;
        int32_t after;
        std::function<bool(BAppModule&)> run;
    };

    explicit BAppModule(ProgramLayers& layers);
    ~BAppModule() override;

    // The platform library's registry layer for the product name.
    bool init(const platform::ResourceModule* instance, const std::vector<std::string>& commandLine) override;
    bool start() override;
    void exit(bool startResult) override;

    static const std::vector<Step>& startSteps();
    static const std::vector<Step>& stopSteps();

    bool isStarted() const noexcept { return started_; }
    ProgramLayers& layers() noexcept { return layers_; }

private:
    ProgramLayers& layers_;
    bool started_ = false;
    // Start steps completed so far.
    int32_t reached_ = 0;
    bool crashHandlerInstalled_ = false;
};

// "Zantrel 5" and "" once init ran.
const std::string& applicationNameBuffer();
