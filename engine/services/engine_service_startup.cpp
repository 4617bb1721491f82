#include "engine_service_startup.h"

#include "engine/memory/page_locking.h"
#include "engine/import/sample_import_library.h"
#include "engine/effects/speaker_layouts.h"
#include "engine/filters/filter_services.h"
#include "engine/model/engine.h"
#include "engine/parameters/parameter_name_maps.h"
#include "engine/patchio/output_configuration_files.h"
#include "engine/patchio/text_patch_parsers.h"
#include "engine/patchio/textpatch/text_patch_readers.h"
#include "engine/streaming/streaming_engine.h"
#include "script_request_worker.h"
#include "script_requests.h"

BImportLibraryService& BImportLibraryService::instance() noexcept
{
    static BImportLibraryService* service = new BImportLibraryService; // registered for the process's life
    return *service;
}

void BImportLibraryService::start()
{
    starts_.fetch_add(1);
    LoadSampleImportLibrary();
}

void BImportLibraryService::stop() { UnloadSampleImportLibrary(); }

namespace {

// The readers of the text-form patches (the files the import library
// writes among them) and of the text-form output presets, and the name maps
// through which stored files name parameters and modulation destinations:
// without the readers the loader answers its missing-reader code for every
// such file, without the maps no stored modulation reaches its destination.
void installTextForms(bool install) noexcept
{
    if (install) {
        buildParameterNameMap();
        buildModulationTargetKeyMap();
        installTextPatchReaders();
        installTextOutputConfigurations();
    } else {
        setTextPatchParserFactory(nullptr);
        setOutputConfigurationServices(nullptr);
        destroyModulationTargetKeyMap();
        destroyParameterNameMap();
    }
}

} // namespace

void installEngineServices(bool install) noexcept
{
    static BScriptThreadService* script = new BScriptThreadService; // registered for the process's life
    // What the "Script" thread does with each request; without it requests
    // are released unperformed.
    static ScriptRequestWorker* requests = new ScriptRequestWorker; // for the process's life
    setEngineService(BEngineServiceKind::importLibrary, install ? &BImportLibraryService::instance() : nullptr);
    setEngineService(BEngineServiceKind::script, install ? script : nullptr);
    setEngineRequestPerformer(install ? requests : nullptr);
    registerStreamingServices(install);
    installFilterServices(install);
    installSpeakerLayouts(install);
    installTextForms(install);
}

uint32_t BEngine::allocateThreadSlot() noexcept
{
    // The one slot is the thread-local marker lockThreadStackPages keeps
    // (threadStackMarker reads it): a language thread-local needs no slot of
    // the system, so its index is 0 for the life of the process.
    return 0;
}
