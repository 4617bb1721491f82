/*
 * Holds the table of format entry points that the import driver calls through.
 * BuiltInImportModules fills a fresh table, which becomes the installed one on first use;
 * SetImportModules then swaps the whole table at once. The installed table is shared by the whole
 * process and has no lock.
 */
#include "sampleimport/formats/driver/import_modules.h"

#include "sampleimport/formats/asrx/asrx_conversion.h"
#include "sampleimport/formats/dr008/dr008_import.h"
#include "sampleimport/formats/drumagog/drumagog_import.h"
#include "sampleimport/formats/fantom/fantom_listing.h"
#include "sampleimport/formats/fantom/fantom_conversion.h"
#include "sampleimport/formats/motif/motif_conversion.h"
#include "sampleimport/formats/motif/motif_listing.h"
#include "sampleimport/formats/fusion/fusion_conversion.h"
#include "sampleimport/formats/fusion/fusion_listing.h"
#include "sampleimport/formats/sfz/sfz_conversion.h"
#include "sampleimport/formats/sfz/sfz_listing.h"
#include "sampleimport/formats/unity/unity_module.h"
#include "sampleimport/formats/vsampler/vsampler_import.h"
#include "sampleimport/formats/triton/triton_conversion.h"
#include "sampleimport/formats/triton/triton_listing.h"
#include "sampleimport/formats/yamaha/yamaha_catalogs.h"
#include "sampleimport/formats/yamaha/yamaha_conversion.h"
#include "sampleimport/formats/mpc5000/mpc5000_import.h"

namespace morvex {

namespace {

ImportModules& table()
{
    // Initialised once, on the first call, so a replacement made later is not overwritten by the
    // built-in entries. Returning a reference lets SetImportModules assign to the same object.
    static ImportModules installed = BuiltInImportModules();
    return installed;
}

} // namespace

ImportModules BuiltInImportModules()
{
    // Each module joins here as it is built.
    ImportModules modules;
    // Slots start null through the struct's defaults, so a module left out of this list counts as
    // absent: the driver lists nothing for it and reports its conversion as not handled.
    modules.subDirsSFZ = SubDirs_SFZ;
    modules.sfzToEXS = SFZToEXS;
    modules.subDirsASRX = SubDirs_ASRX;
    modules.asrxToEXS = ASRXToEXS;
    modules.subDirsDR008 = SubDirs_DR008;
    modules.dr008ToEXS = DR008ToEXS;
    modules.subDirsFantom = SubDirs_Fantom;
    modules.subDirsVSampler = SubDirs_VSampler;
    modules.vsamplerToEXS = VSamplerToEXS;
    modules.subDirsTriton = SubDirs_Triton;
    modules.tritonToEXS = TritonToEXS;
    modules.subDirsUnity = SubDirs_Unity;
    modules.unityToEXS = UnityToEXS;
    modules.unityWAVToEXS = UnityWAVToEXS;
    modules.subDirsYamaha = SubDirs_Yamaha;
    modules.yamahaToEXS = YamahaToEXS;
    modules.subDirsMPC5000 = SubDirs_MPC5000;
    modules.mpc5000ToEXS = MPC5000ToEXS;
    modules.subDirsMotif = SubDirs_Motif;
    modules.motifToEXS = MotifToEXS;
    modules.subDirsFusion = SubDirs_Fusion;
    modules.fusionToEXS = FusionToEXS;
    modules.subDirsDrumagog = SubDirs_Drumagog;
    modules.drumagogToEXS = DrumagogToEXS;
    modules.fantomToEXS = FantomToEXS;
    return modules;
}

const ImportModules& InstalledImportModules()
{
    return table();
}

ImportModules SetImportModules(const ImportModules& modules)
{
    // The copy has to be taken before the assignment, because table() refers to the live object.
    // Passing the returned table back to this function restores the earlier state.
    ImportModules previous = table();
    table() = modules;
    return previous;
}

} // namespace morvex
