/*
 * Holds the program's settings in gPreferences and moves them between memory and the registry
 * through one ordered list of steps, each with a load and, unless it is read-only, a save.
 * LoadPreferences reads the installation folder, runs the loads, adjusts the voice-kill mode and
 * then scans the content libraries; SavePreferences runs the saves in the same order and then
 * releases the libraries. The order of the steps matters, because some use what earlier ones have
 * read. The helpers at the end work on the loaded values or compute defaults for them.
 */
#include "engine/settings/preferences.h"

#include "engine/settings/content_libraries.h"

#include "varave/gp/registry.h"
#include "varave/gp/registry_key.h"
#include "varave/gp/system_facts.h"
#include "varave/gp/text_encoding.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

Preferences gPreferences;
// Put in front of the name at each preference read and write, so it has to be the same at load and
// at save for the values to be found again.
std::string preferencesPrefix;

namespace {

constexpr const char* kSettingsKey = "Software\\Quorvane\\Zantrel 5";
// Reads search the user's hive, then both machine views.
constexpr int32_t kReadScope = 2;
// Writes go to the user's hive, which reads search first, so a saved value hides a machine-wide
// one of the same name.
constexpr int32_t kUserScope = 0;
constexpr size_t kNameBuffer = 320;

// Sizes that later size allocations: a stored value at or below 0 reads as
// the default, one above these maxima is capped.
constexpr int32_t kMaxDfdBlockSize = 4 * 1024 * 1024;
constexpr int32_t kMaxBufferSizeDFD = 4 * 1024 * 1024;
constexpr int32_t kMaxBufferSizeVoiceDFD = 4 * 1024 * 1024;
constexpr int32_t kMaxNumVoicesDFD = 1024;
constexpr int32_t kMaxInstPreloadSize = 245760; // the largest size the options page offers
constexpr int32_t kMinInstPreloadSize = 6144;   // and its smallest

// Replacements for the system queries; a hook left empty falls back to the real system where it is
// used.
PreferenceHooks gHooks;

const Preferences& defaults()
{
    // Built once from the initial values of Preferences and not changed by loading, so the
    // defaults still hold after gPreferences has been filled.
    static const Preferences d;
    return d;
}

uint32_t processorCount()
{
    uint32_t n = gHooks.processorCount ? gHooks.processorCount() : QV::GP::processorTopology().logicalProcessors;
    return std::max<uint32_t>(n, 1);
}

bool fullName(const char* name, std::string& out)
{
    // A null name gives the prefix alone. The result is false from 320 characters on, prefix
    // included, and the callers then leave the registry untouched.
    out = preferencesPrefix;
    out += name ? name : "";
    return out.size() < kNameBuffer;
}

std::string indexed(const char* format, int index)
{
    char buffer[64];
    // The format must take exactly one int: "searchDBFolderCustom_%04d" with 7 gives
    // "searchDBFolderCustom_0007". Text beyond 63 characters is cut off.
    std::snprintf(buffer, sizeof buffer, format, index);
    return buffer;
}

// The registry holds UTF-8; the stored form is read in the system code page.
// Our own writes store element texts escaped (ASCII only), so the text is
// decoded as escaped text: taking the bytes as code-page text would turn
// every "%" and every character outside ASCII into its escape sequence at
// the next start.
bool readPath(const std::string& name, PreferencePath& out)
{
    std::string utf8;
    // The default "@" is also what writePath stores for an empty path, so a missing value reads as
    // an empty path; found tells the two apart.
    const bool found = readPreferenceString(name.c_str(), "@", utf8);
    const std::string stored = QV::GP::makeEncodedString(utf8, QV::GP::kEncodingSystemAnsi);
    out.setEncoded(stored.c_str(), false);
    return found;
}

// A path that has no faithful stored form is written as the empty path.
void writePath(const std::string& name, const PreferencePath& path)
{
    const BString stored = path.toStoredString();
    writePreferenceString(name.c_str(), stored.isNull() ? std::string("@")
                                                        : QV::GP::makeStringFromEncoding(stored.text(), stored.length(),
                                                                                         QV::GP::kEncodingSystemAnsi));
}

// One preference (or a group of them) in the order they are read and
// written. A step without `save` is never written.
struct Step {
    // Fills its members from the registry, or with defaults where nothing is stored. It may rely
    // on steps earlier in the list.
    std::function<void(Preferences&)> load;
    std::function<void(const Preferences&)> save;
};

using IntMember = int32_t Preferences::*;
using FlagMember = bool Preferences::*;
using PathMember = PreferencePath Preferences::*;

Step integer(const char* name, IntMember m, int32_t lo = INT32_MIN, int32_t hi = INT32_MAX, bool readOnly = false)
{
    // The lambdas copy the name pointer, not the text, so name must be a string literal or live as
    // long as the step list. The same holds for the other builders below.
    Step s;
    s.load = [=](Preferences& p) {
        readPreferenceInt(name, defaults().*m, p.*m);
        // Clamping comes after the default is applied, so a default outside the range is pulled in
        // as well. With refTone's range of 24 to 120, a stored 10 becomes 24.
        p.*m = std::clamp(p.*m, lo, hi);
    };
    if (!readOnly)
        s.save = [=](const Preferences& p) { writePreferenceInt(name, p.*m); };
    return s;
}

Step readOnlyInteger(const char* name, IntMember m)
{
    return integer(name, m, INT32_MIN, INT32_MAX, true);
}

// A size or count that later sizes an allocation.
Step allocationSize(const char* name, IntMember m, int32_t max, bool readOnly = false, int32_t min = 1)
{
    Step s;
    s.load = [=](Preferences& p) {
        readPreferenceInt(name, defaults().*m, p.*m);
        // The default replaces zero and negative values before the limits apply. For
        // overrideInstPreloadSize a stored 1000 is raised to 6144 and 300000 is cut to 245760.
        if (p.*m <= 0)
            p.*m = defaults().*m;
        p.*m = std::min(p.*m, max);
        // A size the program offers from a smallest one up (a default of 0
        // means "none set" and stays).
        if (p.*m > 0 && p.*m < min)
            p.*m = min;
    };
    if (!readOnly)
        s.save = [=](const Preferences& p) { writePreferenceInt(name, p.*m); };
    return s;
}

Step flag(const char* name, FlagMember m, bool readOnly = false)
{
    Step s;
    s.load = [=](Preferences& p) {
        int32_t v = 0;
        // A stored number other than 0 means true; saving writes it back as 1.
        readPreferenceInt(name, defaults().*m ? 1 : 0, v);
        p.*m = v != 0;
    };
    if (!readOnly)
        s.save = [=](const Preferences& p) { writePreferenceInt(name, p.*m ? 1 : 0); };
    return s;
}

Step path(const char* name, PathMember m)
{
    return {[=](Preferences& p) { readPath(name, p.*m); }, [=](const Preferences& p) { writePath(name, p.*m); }};
}

template <size_t N>
Step pathList(const char* format, std::array<PreferencePath, N> Preferences::*m)
{
    return {[=](Preferences& p) {
                for (size_t i = 0; i < N; ++i)
                    readPath(indexed(format, static_cast<int>(i)), (p.*m)[i]);
            },
            [=](const Preferences& p) {
                for (size_t i = 0; i < N; ++i)
                    writePath(indexed(format, static_cast<int>(i)), (p.*m)[i]);
            }};
}

// Rounds half away from zero after clamping, so that no factor (zero,
// negative, infinite or not a number) can leave the stored range.
int32_t roundClamped(double x, int32_t lo, int32_t hi)
{
    // Negated because comparisons with NaN are false: NaN ends up here and gives lo, as does the
    // minus infinity that the logarithm of zero yields.
    if (!(x >= lo))
        return lo;
    if (x > hi)
        return hi;
    return static_cast<int32_t>(std::lround(x));
}

// A factor stored as base + perDoubling * log2(factor).
Step logarithmic(const char* name, float Preferences::*m, int32_t def, int32_t base, double perDoubling,
                 int32_t hi)
{
    return {[=](Preferences& p) {
                int32_t v = 0;
                readPreferenceInt(name, def, v);
                // A stored value equal to base gives the factor 1, and each perDoubling above it
                // doubles the factor. With base 3600 and 600 per doubling, 4200 gives 2 and 2400
                // gives 0.25.
                p.*m = static_cast<float>(std::exp2((static_cast<double>(v) - base) / perDoubling));
            },
            [=](const Preferences& p) {
                // The inverse of the load: 0.25 gives 3600 - 1200 = 2400. A factor of zero is
                // stored as 0, and one too large for the range as hi.
                writePreferenceInt(name, roundClamped(base + perDoubling * std::log2(static_cast<double>(p.*m)), 0, hi));
            }};
}

// Carries the old single history path from the step that reads it to the one that finds out
// whether a newer history exists.
PreferencePath gLegacyHistoryPath;

const std::vector<Step>& steps()
{
    using P = Preferences;
    // Built at the first call and shared by loading and saving. Before moving an entry, check
    // whether a neighbour depends on it, as the history, processor and DFD steps do.
    static const std::vector<Step> list = [] {
        std::vector<Step> s;
        // The first values in the order they are written.
        s.push_back(flag("searchScopeInitializedX", &P::searchScopeInitializedX));
        // The wave editor's path is kept outside Preferences, so both halves ignore their
        // argument. The text goes from UTF-8 to the system code page before it is parsed as a
        // Windows path, and back again when saved.
        s.push_back({[](P&) {
                         std::string utf8;
                         readPreferenceString("waveEditorAppPath", "", utf8);
                         BPath program;
                         program.parse(QV::GP::makeEncodedString(utf8, QV::GP::kEncodingSystemAnsi).c_str(),
                                       BPath::kWindows);
                         setWaveEditorPath(program);
                     },
                     [](const P&) {
                         const std::string ansi = waveEditorPathText();
                         writePreferenceString("waveEditorAppPath",
                                               QV::GP::makeStringFromEncoding(ansi.data(), ansi.size(),
                                                                              QV::GP::kEncodingSystemAnsi));
                     }});
        s.push_back(path("lastLoadPath", &P::lastLoadPath));
        s.push_back(path("lastSavePath", &P::lastSavePath));
        s.push_back(flag("autoFill", &P::autoFill));
        s.push_back(flag("useMetaRootKey", &P::useMetaRootKey));
        s.push_back(path("autoMappingFN", &P::autoMappingFN));
        s.push_back(pathList("recentFileNameNr%d", &P::recentFileNameNr));
        s.push_back(integer("recentFileCount", &P::recentFileCount, INT32_MIN, kRecentFileSlots));
        s.push_back({[](P& p) {
                         for (int i = 0; i < kAutomapTokens; ++i)
                             readPreferenceInt(indexed("automapToken%d", i).c_str(), 0, p.automapToken[i]);
                     },
                     [](const P& p) {
                         for (int i = 0; i < kAutomapTokens; ++i)
                             writePreferenceInt(indexed("automapToken%d", i).c_str(), p.automapToken[i]);
                     }});
        // The browser history replaced a single value; an old registry's
        // value becomes the first entry. The old value is never written.
        s.push_back({[](P&) { readPath("lastBrowserPathFiles", gLegacyHistoryPath); }, {}});
        // Has to run before the index step, which may put the old path into slot 0; the other way
        // round this read would wipe it out again.
        s.push_back(pathList("lastBrowserPathFiles_%03d", &P::lastBrowserPathFiles));
        // A missing index is the sign of an old registry. When an index is stored, slot 0 keeps
        // what was just read and the old path is dropped.
        s.push_back({[](P& p) {
                         if (!readPreferenceInt("idxLastBrowserPathFiles", 0, p.idxLastBrowserPathFiles))
                             p.lastBrowserPathFiles[0] = gLegacyHistoryPath;
                         gLegacyHistoryPath.clear();
                     },
                     [](const P& p) { writePreferenceInt("idxLastBrowserPathFiles", p.idxLastBrowserPathFiles); }});
        s.push_back(integer("lockStateLastBrowserPathFiles", &P::lockStateLastBrowserPathFiles));

        // The remaining values.
        s.push_back(integer("midiChannelAssignment", &P::midiChannelAssignment, 0, 1));
        s.push_back(integer("quickloadHeight", &P::quickloadHeight));
        s.push_back(integer("defaultMinSliceDuration", &P::defaultMinSliceDuration));
        s.push_back(integer("flatViewBrowserFav", &P::flatViewBrowserFav));
        s.push_back(integer("tabIdxInstProperties", &P::tabIdxInstProperties, 0, 3));
        s.push_back(integer("refTone", &P::refTone, 24, 120));
        s.push_back(integer("masterTempo", &P::masterTempo, 20000, 400000));
        s.push_back(integer("kbForMIDIVelo", &P::kbForMIDIVelo));
        s.push_back(readOnlyInteger("crashDumpMode", &P::crashDumpMode));
        // Must stand before the numCPUs step, whose default depends on this flag.
        s.push_back(flag("multiProcessorSupport", &P::multiProcessorSupport, true));
        s.push_back({[](P& p) {
                         const auto machine = static_cast<int32_t>(std::min<uint32_t>(processorCount(), INT32_MAX));
                         readPreferenceInt("numCPUs", p.multiProcessorSupport ? machine : 1, p.numCPUs);
                         // The flag affects the default alone: with support off and nothing stored
                         // the count is 1, while a stored 0 or negative number means the whole
                         // machine.
                         if (p.numCPUs < 1)
                             p.numCPUs = machine;
                         // numCPUs keeps the stored wish and is what gets written back; the usable
                         // count is derived anew at each load. A stored 12 on a machine with 8
                         // processors stays 12, but at most 8 are used.
                         p.numCPUsInUse = std::min({p.numCPUs, machine, kMaxProcessorsInUse});
                     },
                     [](const P& p) { writePreferenceInt("numCPUs", p.numCPUs); }});
        // The default is a number of pages worked out from this machine's memory. The first save
        // stores it, and from then on the stored number counts, even if the memory changes.
        s.push_back({[](P& p) {
                         const uint64_t memory =
                             gHooks.physicalMemory ? gHooks.physicalMemory() : QV::GP::physicalMemory();
                         const uint64_t page = gHooks.pageSize ? gHooks.pageSize()
                                                               : static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
                         readPreferenceInt("sampleMemoryBarrier", defaultSampleMemoryBarrier(memory, page),
                                           p.sampleMemoryBarrier);
                     },
                     [](const P& p) { writePreferenceInt("sampleMemoryBarrier", p.sampleMemoryBarrier); }});
        s.push_back({[](P& p) {
                         readPreferenceInt("midiOutMode", defaults().midiOutMode, p.midiOutMode);
                         // Keeps the low five bits, so the mode ends up between 0 and 31: a stored
                         // 33 becomes 1.
                         p.midiOutMode &= 0x1F;
                     },
                     [](const P& p) { writePreferenceInt("midiOutMode", p.midiOutMode); }});
        s.push_back(integer("defMapBaseKey", &P::defMapBaseKey, 0, 127));
        s.push_back(integer("defMapFadeTime", &P::defMapFadeTime, 0, 20000));
        s.push_back(integer("interpQualityOffline", &P::interpQualityOffline, 0, 3));
        s.push_back(integer("saveDlgMode", &P::saveDlgMode));
        s.push_back(integer("sliceDlgMappingBaseKey", &P::sliceDlgMappingBaseKey));
        s.push_back(integer("sliceDlgMeasureNom", &P::sliceDlgMeasureNom));
        s.push_back(integer("sliceDlgMeasureDenom", &P::sliceDlgMeasureDenom));
        s.push_back(integer("sampleSearchFiles1Location", &P::sampleSearchFiles1Location));
        s.push_back(integer("sampleSearchFiles2Location", &P::sampleSearchFiles2Location));
        s.push_back(integer("sampleSearchFiles3Location", &P::sampleSearchFiles3Location));
        s.push_back(integer("idxCurOptionPane", &P::idxCurOptionPane));
        s.push_back(integer("defaultRootKey", &P::defaultRootKey));
        s.push_back(integer("mapEditMapMode", &P::mapEditMapMode));
        s.push_back(integer("lastViewSizeMapPopup", &P::lastViewSizeMapPopup, 0, 2));
        s.push_back(integer("lastViewSizeSamplePopup", &P::lastViewSizeSamplePopup, 0, 2));
        s.push_back(integer("lastBrowserView", &P::lastBrowserView, 0, 5));
        s.push_back(integer("lastBrowserView3SubItem", &P::lastBrowserView3SubItem, 0, 2));
        s.push_back(integer("lastBrowserView3SubSubItem_1", &P::lastBrowserView3SubSubItem_1, 0, 6));
        s.push_back(integer("lastBrowserView3SubSubItem_2", &P::lastBrowserView3SubSubItem_2, 0, 3));
        s.push_back(integer("kbOffsetOct", &P::kbOffsetOct, 0, 3));
        s.push_back(integer("mapPopupWidth_A", &P::mapPopupWidth_A, 619, 1600));
        s.push_back(integer("mapPopupHeight_A", &P::mapPopupHeight_A, 353, 1200));
        s.push_back(integer("mapPopupWidth_B", &P::mapPopupWidth_B, 619, 1600));
        s.push_back(integer("mapPopupHeight_B", &P::mapPopupHeight_B, 353, 1200));
        s.push_back(integer("mapPopupWidth_C", &P::mapPopupWidth_C, 619, 1600));
        s.push_back(integer("mapPopupHeight_C", &P::mapPopupHeight_C, 353, 1200));
        s.push_back(integer("samplePopupWidth_A", &P::samplePopupWidth_A, 619, 1600));
        s.push_back(integer("samplePopupHeight_A", &P::samplePopupHeight_A, 364, 1200));
        s.push_back(integer("samplePopupWidth_B", &P::samplePopupWidth_B, 619, 1600));
        s.push_back(integer("samplePopupHeight_B", &P::samplePopupHeight_B, 364, 1200));
        s.push_back(integer("samplePopupWidth_C", &P::samplePopupWidth_C, 619, 1600));
        s.push_back(integer("samplePopupHeight_C", &P::samplePopupHeight_C, 364, 1200));
        s.push_back(allocationSize("dfdBlockSize", &P::dfdBlockSize, kMaxDfdBlockSize, true));
        s.push_back(allocationSize("overrideInstPreloadSize", &P::overrideInstPreloadSize, kMaxInstPreloadSize, false,
                                   kMinInstPreloadSize));
        s.push_back(integer("overloadVoiceKillMode", &P::overloadVoiceKillMode, 0, 3));
        s.push_back(integer("pedalMode", &P::pedalMode));
        s.push_back(integer("soloMode", &P::soloMode));
        s.push_back(integer("previewVolume", &P::previewVolume));
        s.push_back(integer("defaultVolume", &P::defaultVolume));
        s.push_back(integer("numAutomatableParameters", &P::numAutomatableParameters));
        s.push_back(allocationSize("numVoicesDFD", &P::numVoicesDFD, kMaxNumVoicesDFD));
        s.push_back(allocationSize("bufferSizeDFD", &P::bufferSizeDFD, kMaxBufferSizeDFD));
        s.push_back(allocationSize("bufferSizeVoiceDFD", &P::bufferSizeVoiceDFD, kMaxBufferSizeVoiceDFD));
        // Sets the three DFD values together when bufferSizeVoiceDFD is still 0, which means that
        // neither the registry nor the default gave a size. It must follow their own steps, and it
        // overrides a stored bufferSizeDFD or numVoicesDFD as well: the set becomes 196608, 393216
        // and 64.
        s.push_back({[](P& p) {
                         if (p.bufferSizeVoiceDFD == 0) {
                             p.bufferSizeDFD = 0x30000;
                             p.bufferSizeVoiceDFD = 0x60000;
                             p.numVoicesDFD = 64;
                         }
                     },
                     {}});
        s.push_back(integer("DefaultColor", &P::DefaultColor, 0, 15));
        s.push_back(integer("windowPos_X", &P::windowPos_X));
        s.push_back(integer("windowPos_Y", &P::windowPos_Y));

        s.push_back(integer("browserAuto_widthParameter", &P::browserAuto_widthParameter));
        s.push_back(integer("browserAuto_widthParameter", &P::browserAuto_widthParameter2));
        for (auto [name, m] : std::initializer_list<std::pair<const char*, IntMember>>{
                 {"browserAuto_widthInst", &P::browserAuto_widthInst},
                 {"browserAuto_widthGroup", &P::browserAuto_widthGroup},
                 {"browserViewFiles_Sep1PosY", &P::browserViewFiles_Sep1PosY},
                 {"browserViewFiles_Sep2PosY", &P::browserViewFiles_Sep2PosY},
                 {"browserViewLibs_Sep1PosY", &P::browserViewLibs_Sep1PosY},
                 {"browserViewDB_Sep1PosY", &P::browserViewDB_Sep1PosY},
                 {"browserViewDB_Sep2PosY", &P::browserViewDB_Sep2PosY},
                 {"browserViewMonitor_Sep1PosY", &P::browserViewMonitor_Sep1PosY},
                 {"browserViewModules_Sep1PosY", &P::browserViewModules_Sep1PosY},
                 {"browserViewAuto_Sep1PosY", &P::browserViewAuto_Sep1PosY},
                 {"widthFBColumn1", &P::widthFBColumn1},
                 {"widthFBColumn2", &P::widthFBColumn2},
                 {"widthFBColumn3", &P::widthFBColumn3},
                 {"widthFBColumn4", &P::widthFBColumn4},
                 {"widthGLColumn1", &P::widthGLColumn1},
                 {"widthGLColumn2", &P::widthGLColumn2},
                 {"widthZLColumn1", &P::widthZLColumn1},
                 {"widthZLColumn2", &P::widthZLColumn2},
                 {"widthZLColumn3", &P::widthZLColumn3},
                 {"widthZLColumn4", &P::widthZLColumn4},
                 {"widthMLColumn1", &P::widthMLColumn1},
                 {"widthMLColumn2", &P::widthMLColumn2},
                 {"widthMLColumn3", &P::widthMLColumn3},
                 {"widthVLColumn1", &P::widthVLColumn1},
                 {"widthVLColumn2", &P::widthVLColumn2},
                 {"widthVLColumn3", &P::widthVLColumn3},
                 {"widthVLColumn4", &P::widthVLColumn4},
                 {"widthVLColumn5", &P::widthVLColumn5},
                 {"widthVLColumn6", &P::widthVLColumn6},
             })
            s.push_back(integer(name, m));

        // Flags whose default is true ("multiProcessorSupport" is read above).
        for (auto [name, m] : std::initializer_list<std::pair<const char*, FlagMember>>{
                 {"batchCollectDoCompress", &P::batchCollectDoCompress},
                 {"batchCollectMirrorFolders", &P::batchCollectMirrorFolders},
                 {"skipBypassedModules", &P::skipBypassedModules},
                 {"showSampleNames", &P::showSampleNames},
                 {"autoSelectGroups", &P::autoSelectGroups},
                 {"showCrossfades", &P::showCrossfades},
                 {"unwindAutomationIDs", &P::unwindAutomationIDs},
                 {"reWriteWAV", &P::reWriteWAV},
                 {"showMappingOnMasterKB", &P::showMappingOnMasterKB},
                 {"onlyDrawSelectedGroupsInMapEditor", &P::onlyDrawSelectedGroupsInMapEditor},
                 {"loadSamplesInBackground", &P::loadSamplesInBackground},
                 {"importPreV2ForceDFD_X", &P::importPreV2ForceDFD_X},
                 {"importMapBulkSamples", &P::importMapBulkSamples},
                 {"enableDefaultClick", &P::enableDefaultClick},
                 {"disableUndo", &P::disableUndo},
                 {"showNetworkDrivesInBrowser", &P::showNetworkDrivesInBrowser},
                 {"addFilesToDB", &P::addFilesToDB},
                 {"showFilesBeforeFoldersInBrowser", &P::showFilesBeforeFoldersInBrowser},
                 {"showForeignFormatsInBrowser", &P::showForeignFormatsInBrowser},
                 {"autoCombineImportedSamples", &P::autoCombineImportedSamples},
                 {"doubleClickOnSampleCreatesInstrument", &P::doubleClickOnSampleCreatesInstrument},
                 {"bypassFilterGiga", &P::bypassFilterGiga},
                 {"autoEnableFX", &P::autoEnableFX},
                 {"disableOVKM", &P::disableOVKM},
                 {"saveDlgAbsolutePaths", &P::saveDlgAbsolutePaths},
                 {"sliceDlgCreateEnv", &P::sliceDlgCreateEnv},
                 {"sliceDlgSaveMIDI", &P::sliceDlgSaveMIDI},
                 {"sampleSearchFav", &P::sampleSearchFav},
                 {"sampleSearchFiles1", &P::sampleSearchFiles1},
                 {"sampleSearchFiles3", &P::sampleSearchFiles3},
                 {"autoMoveRootKey", &P::autoMoveRootKey},
                 {"browserViewFiles_InfoVisible", &P::browserViewFiles_InfoVisible},
                 {"browserViewDB_InfoVisible", &P::browserViewDB_InfoVisible},
                 {"browserViewModules_InfoVisible", &P::browserViewModules_InfoVisible},
                 {"browserViewLibs_InfoVisible", &P::browserViewLibs_InfoVisible},
                 {"activateDFDOnLoad_Zantrel", &P::activateDFDOnLoad_Zantrel},
                 {"activateDFDOnLoad_Giga", &P::activateDFDOnLoad_Giga},
                 {"activateDFDOnLoad_Halion", &P::activateDFDOnLoad_Halion},
                 {"cloneNewGroup", &P::cloneNewGroup},
                 {"mapEditAutoSelectGroups", &P::mapEditAutoSelectGroups},
                 {"keyFollow", &P::keyFollow},
                 {"showReplaceMultiDialog", &P::showReplaceMultiDialog},
             })
            s.push_back(flag(name, m));

        // Flags whose default is false; the read-only ones are never written.
        const struct {
            const char* name;
            FlagMember m;
            // True leaves the step without a save, so the flag can be set in the registry but is
            // not written from here.
            bool readOnly;
        } offFlags[] = {
            {"z2PMiniView", &P::z2PMiniView, false},
            {"localOff", &P::localOff, false},
            {"useStdCC_7_10", &P::useStdCC_7_10, false},
            {"useStdCC_120_123", &P::useStdCC_120_123, false},
            {"keepZ1MIDIChannel", &P::keepZ1MIDIChannel, false},
            {"disableOSDiskCache", &P::disableOSDiskCache, true},
            {"disableMemMap", &P::disableMemMap, true},
            {"lockEditor", &P::lockEditor, false},
            {"quickloadLocked", &P::quickloadLocked, false},
            {"browserAutoPreviewEnabled", &P::browserAutoPreviewEnabled, false},
            {"syncToExtTempo", &P::syncToExtTempo, false},
            {"useKBForMIDI", &P::useKBForMIDI, false},
            {"importLimitFNames31", &P::importLimitFNames31, false},
            {"importDistKeySW", &P::importDistKeySW, false},
            {"importWriteAbsPaths", &P::importWriteAbsPaths, false},
            {"importSamplesAsAIF", &P::importSamplesAsAIF, false},
            {"useLog2Zoom", &P::useLog2Zoom, false},
            {"useLargeBrowserFont", &P::useLargeBrowserFont, false},
            {"autoRefreshBrowserX", &P::autoRefreshBrowserX, false},
            {"memoryUsageDebug", &P::memoryUsageDebug, true},
            {"playbackAutoScroll", &P::playbackAutoScroll, false},
            {"showRemovableDrivesInBrowser", &P::showRemovableDrivesInBrowser, false},
            {"startWithStructureView", &P::startWithStructureView, false},
            {"seekRemovableMedia", &P::seekRemovableMedia, false},
            {"autoMuteNewInstrument", &P::autoMuteNewInstrument, false},
            {"dbSearchSamples", &P::dbSearchSamples, false},
            {"sliceDlgSetStartCtit", &P::sliceDlgSetStartCtit, false},
            {"sliceDlgSetIntOnly", &P::sliceDlgSetIntOnly, false},
            {"sampleSearchFiles2", &P::sampleSearchFiles2, false},
            {"sampleSearchManual", &P::sampleSearchManual, false},
            {"sampleSearchInteractive", &P::sampleSearchInteractive, false},
            {"overrideInstDFD", &P::overrideInstDFD, false},
            {"activateDFDOnLoad_Zorazid", &P::activateDFDOnLoad_Zorazid, false},
            {"activateDFDOnLoad_AKAI", &P::activateDFDOnLoad_AKAI, false},
            {"activateDFDOnLoad_SF2", &P::activateDFDOnLoad_SF2, false},
            {"activateDFDOnLoad_LM4", &P::activateDFDOnLoad_LM4, false},
            {"activateDFDOnLoad_EXS", &P::activateDFDOnLoad_EXS, false},
            {"latchMidiMode", &P::latchMidiMode, false},
            {"midiClockOut", &P::midiClockOut, false},
            {"midiClockIn", &P::midiClockIn, false},
            {"enableZDBExport", &P::enableZDBExport, false},
            {"SnapshotDeveloperMode", &P::SnapshotDeveloperMode, true},
        };
        for (const auto& f : offFlags) {
            s.push_back(flag(f.name, f.m, f.readOnly));
            // The search folders are read and written directly after dbSearchSamples, so moving
            // that flag in the table moves their step with it.
            if (f.m == &P::dbSearchSamples) {
                s.push_back({[](P& p) {
                                 // Fills gPreferences, not the argument, so the copy in the next
                                 // line relies on LoadPreferences passing that same object.
                                 loadSearchDBFolders();
                                 // Later edits to searchDBFolders leave this copy as it was
                                 // loaded. searchDBFolderIndex searches the copy, so an edit does
                                 // not shift its indices.
                                 p.searchDBFoldersApplied = p.searchDBFolders;
                             },
                             [](const P&) { saveSearchDBFolders(); }});
            }
        }

        s.push_back({[](P& p) { readPreferenceString("defInstAuthor", "Zantrel", p.defInstAuthor); },
                     [](const P& p) { writePreferenceString("defInstAuthor", p.defInstAuthor); }});
        s.push_back(path("mxDestProgramPath", &P::mxDestProgramPath));
        s.push_back(path("mxDestSamplePath", &P::mxDestSamplePath));
        s.push_back(path("batchCollectSrcPath", &P::batchCollectSrcPath));
        s.push_back(path("batchCollectDstPath", &P::batchCollectDstPath));
        s.push_back(path("lastMissingSamplesFolder", &P::lastMissingSamplesFolder));
        s.push_back(path("z2pMiniViewLastLoadedPatch", &P::z2pMiniViewLastLoadedPatch));
        s.push_back(pathList("lastBrowserPathFav_%02d", &P::lastBrowserPathFav));

        // 2000 stands for the factor 1, and 12000 steps make a doubling: 3000 loads as 2^(1/12),
        // about 1.0595. Saving keeps the number between 0 and 4000.
        s.push_back(logarithmic("masterTune", &P::masterTune, 2000, 2000, 12000.0, 4000));
        // 3600 is unity gain, and the saved range of 0 to 7200 spans factors from 1/64 to 64. The
        // two volumes below share this scale but default to 2400, a factor of 0.25.
        s.push_back(logarithmic("masterVolume", &P::masterVolume, 3600, 3600, 600.0, 7200));
        s.push_back(logarithmic("refToneVolume", &P::refToneVolume, 2400, 3600, 600.0, 7200));
        s.push_back(logarithmic("metronomeVolume", &P::metronomeVolume, 2400, 3600, 600.0, 7200));
        s.push_back({[](P& p) {
                         int32_t v = 0;
                         readPreferenceInt("pitchBendRange", 2, v);
                         p.pitchBendRange = static_cast<float>(v) / 12.0f;
                     },
                     [](const P& p) {
                         // Truncated toward zero; kept inside the stored range.
                         const double v = static_cast<double>(p.pitchBendRange) * 12.0 + 0.5;
                         // For positive values the half added above turns truncation into
                         // rounding: the default 2 is held as about 0.1667, and 0.1667 * 12 + 0.5
                         // is about 2.5, which gives 2 again. NaN is tested by itself because
                         // clamp would pass it on, and converting it to an integer is undefined.
                         writePreferenceInt("pitchBendRange",
                                            std::isnan(v) ? 0 : static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0)));
                     }});
        return s;
    }();
    return list;
}

BPath folderOfInstallText(const std::string& text)
{
    BPath folder;
    folder.setText(text, BPath::kWindows);
    folder.markAsFolder();
    return folder;
}

// The installation folder, read only; it is never written.
void readInstallFolder(Preferences& p)
{
    // When the key cannot be opened, both installation fields keep the values they had.
    QV::GP::RegistryKey key;
    if (!key.open(kSettingsKey, QV::GP::RegistryKey::modeRead | QV::GP::RegistryKey::modeAllViews))
        return;
    std::string text;
    // An opened key without the value gives empty text, so a folder from an earlier load does not
    // survive.
    p.installFolderText = key.getString("InstallDir", text) ? text : std::string();
    key.close();
    std::string folder;
    // Without a POSIX form installFolderPathText becomes empty, whatever toString left in folder;
    // the raw text is kept in any case.
    if (!folderOfInstallText(p.installFolderText).toString(folder, BPath::kPosix))
        folder.clear();
    p.installFolderPathText = folder;
}

} // namespace

void setPreferenceHooks(PreferenceHooks hooks)
{
    // Set the hooks before LoadPreferences, since the processor count, memory and page size are
    // asked for while loading.
    gHooks = std::move(hooks);
}

// False tells the callers that nothing was stored, and out then holds the default. A name that is
// too long counts as not stored.
bool readPreferenceInt(const char* name, int32_t def, int32_t& out)
{
    std::string full;
    if (!fullName(name, full)) {
        out = def;
        return false;
    }
    return QV::GP::readRegistryInt(full.c_str(), def, out, kReadScope);
}

bool readPreferenceString(const char* name, const char* def, std::string& out)
{
    std::string full;
    if (!fullName(name, full)) {
        out = def ? def : "";
        return false;
    }
    return QV::GP::readRegistryString(full.c_str(), def, out, kReadScope);
}

bool writePreferenceInt(const char* name, int32_t value)
{
    std::string full;
    return fullName(name, full) && QV::GP::writeRegistryInt(full.c_str(), value, kUserScope);
}

bool writePreferenceString(const char* name, const std::string& text)
{
    std::string full;
    return fullName(name, full) && QV::GP::writeRegistryString(full.c_str(), text, kUserScope);
}

// Reads the folders in number order and stops at the first missing one: with 0000 and 0002 stored,
// at most 0000 is loaded, whatever the count says. The list is emptied first, so loading twice
// does not double it.
void loadSearchDBFolders()
{
    auto& folders = gPreferences.searchDBFolders;
    folders.clear();
    int32_t count = 0;
    // Without a stored count up to 100 names are tried, so folders are still found; a count of 0
    // or less loads none.
    readPreferenceInt("numSearchDBCustomFolders", 100, count);
    for (int32_t i = 0; i < count; ++i) {
        PreferencePath folder;
        // A stored empty path counts as found and is added to the list; only a missing value ends
        // it.
        if (!readPath(indexed("searchDBFolderCustom_%04d", i), folder))
            break;
        folders.push_back(std::move(folder));
    }
}

// Numbers the folders from 0000 without gaps, as the loader stops at a gap. When the list shrinks
// from 5 to 3, the values 0003 and 0004 are not removed here; the count of 3 keeps them from being
// read.
void saveSearchDBFolders()
{
    const auto& folders = gPreferences.searchDBFolders;
    int32_t written = 0;
    for (const auto& folder : folders)
        writePath(indexed("searchDBFolderCustom_%04d", written++), folder);
    writePreferenceInt("numSearchDBCustomFolders", written);
}

// The argument is passed on to the library scan and plays no part in reading the preferences. The
// scan comes last, when the preferences are complete.
void LoadPreferences(int flag)
{
    Preferences& p = gPreferences;
    readInstallFolder(p);
    for (const auto& step : steps())
        step.load(p);
    // The voice-kill mode used to be switched off by a flag; the first start
    // clears both, and the stored mode counts from then on.
    if (p.disableOVKM) {
        // The flag reads as true when nothing is stored, so a first start lands here and sets the
        // mode to 0, even over a stored one. The next save writes the flag as 0, and later starts
        // skip this branch.
        p.disableOVKM = false;
        p.overloadVoiceKillMode = 0;
    }
    scanContentLibraries(flag);
}

void SavePreferences(int flag)
{
    // Hundreds of values: one commit of the user's settings, not one synced
    // write each (seconds at the first exit, when every value is new).
    QV::GP::RegistryWriteBatch batch;
    const Preferences& p = gPreferences;
    for (const auto& step : steps()) {
        // Calling an empty std::function would throw, so steps without a save are skipped.
        if (step.save)
            step.save(p);
    }
    releaseContentLibraries(flag);
}

// Puts path at the front and keeps the others in their order. path must not refer to an element of
// the list itself, because the rotation moves the elements before path is copied.
void addRecentFile(const PreferencePath& path)
{
    auto& files = gPreferences.recentFileNameNr;
    auto found = std::find_if(files.begin(), files.end(),
                              [&](const PreferencePath& file) { return file.equals(path, false); });
    // A new file takes over the last slot, which drops the oldest entry when the list is full. A
    // known file reuses its own slot, and the count stays as it is.
    if (found == files.end()) {
        found = files.end() - 1;
        gPreferences.recentFileCount = std::min(gPreferences.recentFileCount + 1, kRecentFileSlots);
    }
    // Brings the slot at found to the front and shifts those before it back by one: A B C D with C
    // found becomes C A B D.
    std::rotate(files.begin(), found, found + 1);
    files[0] = path;
}

// Empties the path members in memory. Call it after SavePreferences; a save made afterwards would
// write empty paths over the stored ones.
void releasePathPreferences()
{
    Preferences& p = gPreferences;
    for (PreferencePath* one : {&p.lastLoadPath, &p.lastSavePath, &p.autoMappingFN, &p.mxDestProgramPath,
                                &p.mxDestSamplePath, &p.batchCollectSrcPath, &p.batchCollectDstPath,
                                &p.lastMissingSamplesFolder, &p.z2pMiniViewLastLoadedPatch})
        one->clear();
    for (auto& one : p.recentFileNameNr)
        one.clear();
    for (auto& one : p.lastBrowserPathFiles)
        one.clear();
    for (auto& one : p.lastBrowserPathFav)
        one.clear();
    p.searchDBFolders.clear();
    // clear alone keeps the vector's storage; this asks for it to be given back.
    p.searchDBFolders.shrink_to_fit();
    p.searchDBFoldersApplied.clear();
    p.searchDBFoldersApplied.shrink_to_fit();
}

// Returns the position of the first folder that path starts with, or -1. When one listed folder
// lies inside another, the earlier entry wins, not the deeper one.
int searchDBFolderIndex(const BPath& path)
{
    const auto& folders = gPreferences.searchDBFoldersApplied;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        if (path.startsWith(folders[i]))
            return static_cast<int>(i);
    }
    return -1;
}

BPath installFolderPath()
{
    return folderOfInstallText(gPreferences.installFolderText);
}

float defaultVolumeGain()
{
    // A positive value lowers the gain, and each 600 halves it: 0 gives 1, 600 gives 0.5 and 1200
    // gives 0.25. Dividing by 100.0 keeps the fraction that integer division would lose.
    return static_cast<float>(std::exp2(-(gPreferences.defaultVolume / 100.0) / 6.0));
}

// Returns the amount from the first row the memory reaches, counted in pages. 8 GiB meets the
// first row, and 0x70000000 bytes in pages of 4096 are 458752; 2 GiB meets the fourth and gives
// 196608.
int32_t defaultSampleMemoryBarrier(uint64_t physicalMemory, uint64_t pageSize)
{
    static const struct {
        // Rows must go from the largest threshold to the smallest, since the first match wins. The
        // last one starts at 0 and takes whatever is left.
        uint64_t atLeast;
        // In bytes. The largest amount is below INT32_MAX, so the cast to int32_t holds even with
        // a page size of 1.
        uint64_t amount;
    } table[] = {
        {0x180000000ull, 0x70000000ull}, {0x100000000ull, 0x60000000ull}, {0xC0000000ull, 0x50000000ull},
        {0x80000000ull, 0x30000000ull},  {0x60000000ull, 0x20000000ull},  {0, 0x10000000ull},
    };
    // A page size of 0 would make the division below undefined.
    if (pageSize == 0)
        pageSize = 4096;
    for (const auto& row : table) {
        if (physicalMemory >= row.atLeast)
            return static_cast<int32_t>(row.amount / pageSize);
    }
    return 0;
}
