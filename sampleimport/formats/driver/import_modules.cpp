#include "sampleimport/formats/driver/import_modules.h"

#include "sampleimport/formats/asrx/asrx_conversion.h"
#include "sampleimport/formats/dr008/dr008_import.h"
#include "sampleimport/formats/drumagog/drumagog_import.h"
#include "sampleimport/formats/fantom/fantom_listing.h"
#include "sampleimport/formats/fusion/fusion_conversion.h"
#include "sampleimport/formats/fusion/fusion_listing.h"
#include "sampleimport/formats/sfz/sfz_conversion.h"
#include "sampleimport/formats/sfz/sfz_listing.h"
#include "sampleimport/formats/vsampler/vsampler_import.h"

namespace morvex {

namespace {

ImportModules& table()
{
    static ImportModules installed = BuiltInImportModules();
    return installed;
}

} // namespace

ImportModules BuiltInImportModules()
{
    // Each module joins here as it is built.
    ImportModules modules;
    modules.subDirsSFZ = SubDirs_SFZ;
    modules.sfzToEXS = SFZToEXS;
    modules.subDirsASRX = SubDirs_ASRX;
    modules.asrxToEXS = ASRXToEXS;
    modules.subDirsDR008 = SubDirs_DR008;
    modules.dr008ToEXS = DR008ToEXS;
    modules.subDirsFantom = SubDirs_Fantom;
    modules.subDirsVSampler = SubDirs_VSampler;
    modules.vsamplerToEXS = VSamplerToEXS;
    modules.subDirsFusion = SubDirs_Fusion;
    modules.fusionToEXS = FusionToEXS;
    modules.subDirsDrumagog = SubDirs_Drumagog;
    modules.drumagogToEXS = DrumagogToEXS;
    return modules;
}

const ImportModules& InstalledImportModules()
{
    return table();
}

ImportModules SetImportModules(const ImportModules& modules)
{
    ImportModules previous = table();
    table() = modules;
    return previous;
}

} // namespace morvex
