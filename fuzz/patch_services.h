#pragma once
// What the program starts before patch files are loaded or saved, for the
// patch loading target and its seeds: the global pools, the parameter name
// maps, the file types, the program's sound item factory and the sound
// services (XML layer and sound converter), the monolith and container
// readers, and the factory library (id 0) as the only content library.

#include "engine/files/monolith.h"
#include "engine/memory/pool_mem.h"
#include "engine/settings/preferences.h"
#include "engine/parameters/parameter_name_maps.h"
#include "engine/patchio/patch_services.h"
#include "engine/patchio/sound_items.h"
#include "engine/serialisation/engine_helpers.h"
#include "sound/qvsound/item_factory.h"
#include "sound/soundconverter/sound_converter.h"
#include "varave/gp/file_container_storage.h"
#include "varave/gp/file_type.h"
#include "varave/qvxml/init_xml.h"

#include <cstdint>
#include <string>

namespace fuzz {

inline void startPatchServices()
{
    MemoryFacts facts;
    facts.pageSize = 4096;
    facts.totalPhysicalBytes = std::uint64_t(8) << 30;
    createGlobalPools(facts);
    gPreferences.numCPUsInUse = 1;
    gPreferences.addFilesToDB = false;
    gPreferences.loadSamplesInBackground = false;
    buildParameterNameMap();
    buildModulationTargetKeyMap();
    QV::GP::registerPredefinedFileTypes();
    QV::SOUND::setItemFactory(qvsItemFactory());
    if (!QV::XML::isXmlSubsystemStarted())
        QV::XML::initXmlSubsystem(QV::XML::kXmlInterfaceVersion, QV::XML::kXmlBuildWord);
    if (!QV::SND::isSoundConverterStarted())
        QV::SND::initSoundConverter(QV::SND::kSoundConverterInterfaceVersion, 0xF0002);
    installMonolithServices();
    installSoundItemHeaderReader();
    QV::GP::setContainerAccess(&QV::GP::fileContainerAccess());
    SER::setContentLibraryLookup([](uint32_t id, std::string& name) {
        name = "factory";
        return id == 0;
    });
}

} // namespace fuzz
