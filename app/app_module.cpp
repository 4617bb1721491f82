/*
 * Runs program start-up and shutdown as two static tables of steps whose functions call into
 * ProgramLayers. start() counts the steps that succeeded, and exit() runs a stop step only when
 * that count reaches the step's `after` number, so a start broken off part-way is undone only as
 * far as it got. The tables are tied by position: adding, removing or moving a start step shifts
 * the numbers the stop table is written against. Shutdown follows the order of its own table,
 * which is not the reverse of start-up.
 */
#include "app/app_module.h"

#include "engine/settings/preferences.h"

#include "ui/window/application.h"

#include <iterator>

namespace {

// The static inside the function is built on first use, so it does not depend on the order in
// which globals of different files are constructed.
std::string& nameBuffer()
{
    static std::string name;
    return name;
}

std::string& secondaryNameBuffer()
{
    static std::string name;
    return name;
}

// Each step calls its layers; `ok` keeps start going.
template <class F>
std::function<bool(BAppModule&)> does(F f)
{
    // The callable is captured by value because the static step tables outlive this call. Its
    // result is always true, so in the start table only "memory pools" and "application", which
    // return their own answer, can end the start.
    return [f](BAppModule& m) {
        f(m.layers());
        return true;
    };
}

} // namespace

const std::string& applicationNameBuffer()
{
    return nameBuffer();
}

const std::vector<InterpolationTableSpec>& interpolationTableSpecs()
{
    static const std::vector<InterpolationTableSpec> specs(std::begin(kInterpolationKernelSpecs),
                                                           std::end(kInterpolationKernelSpecs));
    return specs;
}

BAppModule::BAppModule(ProgramLayers& layers) : layers_(layers) {}

BAppModule::~BAppModule() = default;

bool BAppModule::init(const platform::ResourceModule*, const std::vector<std::string>&)
{
    // The registry is opened here and not by a start step, which is why the "registry" stop step
    // has `after` 0 and runs even when the first start step failed.
    layers_.openRegistry(kProductName);
    nameBuffer() = kProductName;
    secondaryNameBuffer().clear();
    return true;
}

const std::vector<BAppModule::Step>& BAppModule::startSteps()
{
    // Steps are numbered from 1 in table order: "platform library" is 2, "memory pools" 8,
    // "application" 25 and "statistics client" 30. The `after` field is 0 in every row because
    // start() does not read it.
    static const std::vector<Step> steps{
        {"pure-call handler and thread slot", 0, does([](ProgramLayers& l) { l.prepareProcess(); })},
        {"platform library", 0, does([](ProgramLayers& l) {
             l.initPlatform(kApplicationCode, kProductName, kPlatformInterfaceVersion, kBuildWord);
         })},
        {"window layer, toolkit, audio bridge", 0, does([](ProgramLayers& l) {
             l.initWindowLayer(kWindowLayerInterfaceVersion, kBuildWord);
             l.initToolkit(kToolkitInterfaceVersion, kBuildWord);
             l.initAudioBridge(kAudioBridgeInterfaceVersion, kBuildWord);
         })},
        {"effect coefficient tables", 0, does([](ProgramLayers& l) { l.convertEffectTables(); })},
        {"XML wrapper and engine file types", 0, does([](ProgramLayers& l) {
             l.initXml(kXmlInterfaceVersion, kBuildWord);
             l.registerEngineFileTypes();
         })},
        {"sound container", 0, does([](ProgramLayers& l) {
             l.initSoundContainer(kSoundContainerKind, ProgramVersion{}, LayerVersion{1, 7, 14});
         })},
        {"product service and sound info", 0, does([](ProgramLayers& l) {
             l.startProductService(kProductScanWaitMs);
             l.initSoundInfo(kSoundInfoInterfaceVersion, kBuildWord);
         })},
        {"memory pools", 0, [](BAppModule& m) { return m.layers().createPools(); }},
        {"scratch buffer, preferences, crash handler", 0, [](BAppModule& m) {
             // The crash handler is tracked by its own flag and not by a step number, so its stop
             // step can be listed with `after` 0 and still disarm only when this step got as far
             // as setting the flag.
             m.layers().allocateScratchBuffer();
             m.layers().loadPreferences();
             m.crashHandlerInstalled_ = true;
             m.layers().installCrashHandler(kProductName);
             return true;
         }},
        {"default files", 0, does([](ProgramLayers& l) { l.installDefaultFiles(); })},
        {"default volume", 0, does([](ProgramLayers& l) { l.setDefaultVolume(defaultVolumeGain()); })},
        {"control index", 0, does([](ProgramLayers& l) { l.buildControlIndex(); })},
        {"interpolation tables", 0, does([](ProgramLayers& l) { l.buildInterpolationTables(interpolationTableSpecs()); })},
        {"engine tables", 0, does([](ProgramLayers& l) { l.buildEngineTables(); })},
        {"undo folder", 0, does([](ProgramLayers& l) { l.prepareUndoFolder(); })},
        {"UI classes and drop formats", 0, does([](ProgramLayers& l) { l.registerUiClasses(); })},
        {"GUI thread queue", 0, does([](ProgramLayers& l) { l.startGuiQueue(); })},
        {"sound file type", 0, does([](ProgramLayers& l) { l.registerSoundFileType(); })},
        {"floating-point mode", 0, does([](ProgramLayers& l) { l.setGuiFloatingPointMode(); })},
        {"cursors", 0, does([](ProgramLayers& l) { l.createCursors(); })},
        {"message relay", 0, does([](ProgramLayers& l) { l.startMessageRelay(kProductName); })},
        {"picture cache", 0, does([](ProgramLayers& l) { l.createPictureCache(); })},
        {"content database", 0, does([](ProgramLayers& l) { l.openDatabase(); })},
        {"file-kind table", 0, does([](ProgramLayers& l) { l.buildFileKindTable(); })},
        {"application", 0, [](BAppModule& m) {
             // A null application or a refused one posts the quit command and ends the start with
             // 24 steps counted. Of the stop table, only the statistics flush (30) is then
             // skipped.
             QV::UIA::Application* application = m.layers().createApplication();
             if (application != nullptr && !m.hasApplication() && m.setApplication(application))
                 return true;
             // Refused: a registered application stays, the new one goes.
             if (application != nullptr && m.getApplication() != application)
                 delete application;
             // Reached on every failing path. The delete above it is limited to an object the
             // module does not hold, so a registered application is not destroyed here.
             m.layers().postCommand(kQuitCommand);
             return false;
         }},
        {"deferred deletions", 0, does([](ProgramLayers& l) { l.runDeferredDeletions(true); })},
        {"program pages", 0, does([](ProgramLayers& l) { l.lockProgramPages(); })},
        {"database start-up job", 0, does([](ProgramLayers& l) { l.queueDatabaseStartupJob(); })},
        {"statistics properties", 0, [](BAppModule& m) {
             QV::UIA::Application* application = m.getApplication();
             m.layers().setStatisticsProperties(application ? application->hostTypeName() : "Standalone");
             return true;
         }},
        {"statistics client", 0, does([](ProgramLayers& l) { l.startStatistics(kProductName, "5.6.6"); })},
        {"started", 0, [](BAppModule& m) {
             m.started_ = true;
             return true;
         }},
    };
    return steps;
}

const std::vector<BAppModule::Step>& BAppModule::stopSteps()
{
    // As an example, a start that fails in "memory pools" has counted 7 steps: rows with `after` 8
    // or more are skipped, while sound layers (6), libraries (3), platform library (2) and the
    // rows with 0 still run. Rows marked 0 that depend on something, the application and the crash
    // handler, test for it themselves.
    static const std::vector<Step> steps{
        {"statistics flush", 30, does([](ProgramLayers& l) { l.flushStatistics(kStatisticsFlushWaitMs); })},
        {"database jobs", 23, does([](ProgramLayers& l) { l.releaseDatabaseJobs(); })},
        {"sound file type", 18, does([](ProgramLayers& l) { l.removeSoundFileType(); })},
        {"application", 0, [](BAppModule& m) {
             if (m.hasApplication())
                 m.deleteApplication();
             return true;
         }},
        {"picture cache", 22, does([](ProgramLayers& l) { l.deletePictureCache(); })},
        {"GUI thread queue", 17, does([](ProgramLayers& l) { l.stopGuiQueue(); })},
        {"undo buffers", 15, does([](ProgramLayers& l) { l.releaseUndoBuffers(); })},
        {"name maps", 14, does([](ProgramLayers& l) { l.freeNameMaps(); })},
        {"monolith lists", 14, does([](ProgramLayers& l) { l.releaseMonolithLists(); })},
        {"interpolation tables", 13, does([](ProgramLayers& l) { l.freeInterpolationTables(); })},
        {"preset folders", 12, does([](ProgramLayers& l) { l.emptyPresetFolders(); })},
        {"disk-stream cache", 14, does([](ProgramLayers& l) { l.releaseDiskStreamCache(); })},
        {"deferred deletions", 8, does([](ProgramLayers& l) { l.runDeferredDeletions(false); })},
        {"cursors", 20, does([](ProgramLayers& l) { l.releaseCursors(); })},
        {"message relay", 21, does([](ProgramLayers& l) { l.stopMessageRelay(); })},
        {"preferences", 9, does([](ProgramLayers& l) { l.savePreferences(); })},
        {"search folders", 9, does([](ProgramLayers& l) { l.releaseSearchFolders(); })},
        {"registry", 0, does([](ProgramLayers& l) { l.closeRegistry(); })},
        {"scratch buffer", 9, does([](ProgramLayers& l) { l.freeScratchBuffer(); })},
        {"sound layers", 6, does([](ProgramLayers& l) { l.exitSoundLayers(); })},
        {"libraries", 3, does([](ProgramLayers& l) { l.exitLibraries(); })},
        {"crash handler", 0, [](BAppModule& m) {
             if (m.crashHandlerInstalled_)
                 m.layers().disarmCrashHandler();
             m.crashHandlerInstalled_ = false;
             return true;
         }},
        {"memory pools", 8, does([](ProgramLayers& l) { l.releasePools(); })},
        {"platform library", 2, does([](ProgramLayers& l) { l.exitPlatform(); })},
        {"not started", 0, [](BAppModule& m) {
             m.started_ = false;
             m.reached_ = 0;
             return true;
         }},
    };
    return steps;
}

bool BAppModule::start()
{
    reached_ = 0;
    for (const Step& step : startSteps()) {
        // The count moves only after a step has answered true, so a failing step is not counted
        // and the stop step tied to its number does not run.
        if (!step.run(*this))
            return false;
        ++reached_;
    }
    return true;
}

void BAppModule::exit(bool)
{
    // A step that fails leaves nothing of its own behind.
    const int32_t done = reached_;
    // The loop compares against a copy because the "not started" step sets reached_ to 0 while the
    // loop is still running.
    for (const Step& step : stopSteps()) {
        if (step.after <= done)
            step.run(*this);
    }
}
