#pragma once
// The user preferences: plain settings that every subsystem reads directly.
//
// LoadPreferences fills them from the settings registry once at start-up
// (after the memory pools exist, before any window is built); SavePreferences
// writes them back once at exit, after the application object is gone.
// Nothing is re-read or written in between.
//
// Every value lives under the program's settings key ("Software\Quorvane\" +
// the application name), which the registry layer was opened on. A value's
// name is preferencesPrefix followed by the preference name. Reads search the
// user's hive, then the machine hive's 64-bit and 32-bit views, and yield the
// default when all three miss; writes go to the user's hive.
//
// Path preferences are held as paths and stored in their second stored form:
// "@" followed by the encoded path elements ("@" alone is the empty path), or
// "#..." for a path inside a foreign sampler file. A stored text that begins
// with neither reads as the empty path.
//
// The external wave editor's program is not a member here: it lives in the
// process-wide text that setWaveEditorPath and waveEditorPathText keep, and
// the preferences load and save that text.
//
// Threads: LoadPreferences and SavePreferences run on the GUI thread while no
// engine thread runs; the settings themselves are not locked.

#include "engine/paths/path.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using PreferencePath = BPath;

inline constexpr int kRecentFileSlots = 20;
inline constexpr int kBrowserHistorySlots = 10;
inline constexpr int kBrowserFavouriteSlots = 32;
inline constexpr int kAutomapTokens = 6;
inline constexpr int kMaxProcessorsInUse = 16;

struct Preferences {
    // --- integers ---
    int32_t midiChannelAssignment = 0;
    int32_t quickloadHeight = 0;
    int32_t defaultMinSliceDuration = 50;
    int32_t flatViewBrowserFav = 0;
    int32_t tabIdxInstProperties = 0;
    int32_t refTone = 69;
    int32_t masterTempo = 120000; // thousandths of a beat per minute
    int32_t kbForMIDIVelo = 100;
    int32_t recentFileCount = 0;
    int32_t crashDumpMode = 0; // read only
    int32_t numCPUs = 1;       // the stored preference
    int32_t numCPUsInUse = 1;  // min(numCPUs, processors of the machine, 16)
    int32_t sampleMemoryBarrier = 0; // memory pages
    int32_t midiOutMode = 1;
    int32_t defMapBaseKey = 12;
    int32_t defMapFadeTime = 4000;
    int32_t interpQualityOffline = 3;
    int32_t saveDlgMode = 1;
    int32_t sliceDlgMappingBaseKey = 36;
    int32_t sliceDlgMeasureNom = 4;
    int32_t sliceDlgMeasureDenom = 4;
    int32_t sampleSearchFiles1Location = 0;
    int32_t sampleSearchFiles2Location = 3;
    int32_t sampleSearchFiles3Location = 4;
    int32_t idxCurOptionPane = 1;
    int32_t defaultRootKey = 60;
    int32_t mapEditMapMode = 0;
    int32_t lastViewSizeMapPopup = 0;
    int32_t lastViewSizeSamplePopup = 0;
    int32_t lastBrowserView = 0;
    int32_t lastBrowserView3SubItem = 1;
    int32_t lastBrowserView3SubSubItem_1 = 0;
    int32_t lastBrowserView3SubSubItem_2 = 0;
    int32_t kbOffsetOct = 2;
    int32_t mapPopupWidth_A = 633, mapPopupHeight_A = 353;
    int32_t mapPopupWidth_B = 800, mapPopupHeight_B = 600;
    int32_t mapPopupWidth_C = 1024, mapPopupHeight_C = 700;
    int32_t samplePopupWidth_A = 619, samplePopupHeight_A = 364;
    int32_t samplePopupWidth_B = 800, samplePopupHeight_B = 600;
    int32_t samplePopupWidth_C = 1024, samplePopupHeight_C = 700;
    int32_t dfdBlockSize = 307200; // read only
    int32_t overrideInstPreloadSize = 61440;
    int32_t overloadVoiceKillMode = 0;
    int32_t pedalMode = 4;
    int32_t soloMode = 0;
    int32_t previewVolume = 0;
    int32_t defaultVolume = 600; // hundredths of a decibel of attenuation
    int32_t numAutomatableParameters = 64;
    int32_t numVoicesDFD = 32;
    int32_t bufferSizeDFD = 196608;
    int32_t bufferSizeVoiceDFD = 0; // 0: the three are reset when read
    int32_t DefaultColor = 9;
    int32_t windowPos_X = -100000;
    int32_t windowPos_Y = -100000;
    int32_t idxLastBrowserPathFiles = 0;
    int32_t lockStateLastBrowserPathFiles = 0;
    std::array<int32_t, kAutomapTokens> automapToken{};

    // Column and separator sizes. "browserAuto_widthParameter" is read into
    // both width settings and written from both under the same name.
    int32_t browserAuto_widthParameter = 70;
    int32_t browserAuto_widthParameter2 = 70;
    int32_t browserAuto_widthInst = 70;
    int32_t browserAuto_widthGroup = 70;
    // A new user's files and libraries tabs give the instrument navigator
    // room for four whole rows in the window's 510 pixel high tabs (at 80
    // and 84 percent it showed one). The files tab takes that room from its
    // folder tree, so its file list keeps its rows. The database tab's
    // attributes and results leave its navigator one whole row (at 80
    // percent the row was cut).
    int32_t browserViewFiles_Sep1PosY = 39;
    int32_t browserViewFiles_Sep2PosY = 69;
    int32_t browserViewLibs_Sep1PosY = 75;
    int32_t browserViewDB_Sep1PosY = 50;
    int32_t browserViewDB_Sep2PosY = 78;
    int32_t browserViewMonitor_Sep1PosY = 80;
    int32_t browserViewModules_Sep1PosY = 60;
    int32_t browserViewAuto_Sep1PosY = 80;
    // The Files tab's columns; its size column holds the widest size text
    // ("488.28 MB") in the list's font, its date column (widthFBColumn3) the
    // widest numeric short date ("12/31/2027"), its tempo column
    // (widthFBColumn4) its header " Tempo".
    int32_t widthFBColumn1 = 93, widthFBColumn2 = 64, widthFBColumn3 = 68, widthFBColumn4 = 46;
    int32_t widthGLColumn1 = 113, widthGLColumn2 = 52;
    int32_t widthZLColumn1 = 95, widthZLColumn2 = 36, widthZLColumn3 = 36, widthZLColumn4 = 36;
    int32_t widthMLColumn1 = 100, widthMLColumn2 = 50, widthMLColumn3 = 40;
    int32_t widthVLColumn1 = 80, widthVLColumn2 = 40, widthVLColumn3 = 40, widthVLColumn4 = 40,
            widthVLColumn5 = 40, widthVLColumn6 = 40;

    // --- flags, default true ---
    bool batchCollectDoCompress = true;
    bool batchCollectMirrorFolders = true;
    bool skipBypassedModules = true;
    bool showSampleNames = true;
    bool autoSelectGroups = true;
    bool showCrossfades = true;
    bool unwindAutomationIDs = true;
    bool reWriteWAV = true;
    bool showMappingOnMasterKB = true;
    bool onlyDrawSelectedGroupsInMapEditor = true;
    bool autoFill = true;
    bool loadSamplesInBackground = true;
    bool importPreV2ForceDFD_X = true;
    bool importMapBulkSamples = true;
    bool enableDefaultClick = true;
    bool disableUndo = true;
    bool showNetworkDrivesInBrowser = true;
    bool addFilesToDB = true;
    bool showFilesBeforeFoldersInBrowser = true;
    bool showForeignFormatsInBrowser = true;
    bool autoCombineImportedSamples = true;
    bool doubleClickOnSampleCreatesInstrument = true;
    bool bypassFilterGiga = true;
    bool autoEnableFX = true;
    bool disableOVKM = true;
    bool multiProcessorSupport = true; // read only
    bool saveDlgAbsolutePaths = true;
    bool sliceDlgCreateEnv = true;
    bool sliceDlgSaveMIDI = true;
    bool sampleSearchFav = true;
    bool sampleSearchFiles1 = true;
    bool sampleSearchFiles3 = true;
    bool autoMoveRootKey = true;
    bool browserViewFiles_InfoVisible = true;
    bool browserViewDB_InfoVisible = true;
    bool browserViewModules_InfoVisible = true;
    bool browserViewLibs_InfoVisible = true;
    bool activateDFDOnLoad_Zantrel = true;
    bool activateDFDOnLoad_Giga = true;
    bool activateDFDOnLoad_Halion = true;
    bool cloneNewGroup = true;
    bool mapEditAutoSelectGroups = true;
    bool keyFollow = true;
    bool showReplaceMultiDialog = true;

    // --- flags, default false ---
    bool z2PMiniView = false;
    bool localOff = false;
    bool useStdCC_7_10 = false;
    bool useStdCC_120_123 = false;
    bool keepZ1MIDIChannel = false;
    bool disableOSDiskCache = false; // read only
    bool disableMemMap = false;      // read only
    bool lockEditor = false;
    bool quickloadLocked = false;
    bool browserAutoPreviewEnabled = false;
    bool syncToExtTempo = false;
    bool useKBForMIDI = false;
    bool useMetaRootKey = false;
    bool importLimitFNames31 = false;
    bool importDistKeySW = false;
    bool importWriteAbsPaths = false;
    bool importSamplesAsAIF = false;
    bool useLog2Zoom = false;
    bool useLargeBrowserFont = false;
    bool autoRefreshBrowserX = false;
    bool memoryUsageDebug = false; // read only
    bool playbackAutoScroll = false;
    bool showRemovableDrivesInBrowser = false;
    bool startWithStructureView = false;
    bool seekRemovableMedia = false;
    bool autoMuteNewInstrument = false;
    bool dbSearchSamples = false;
    bool sliceDlgSetStartCtit = false;
    bool sliceDlgSetIntOnly = false;
    bool sampleSearchFiles2 = false;
    bool sampleSearchManual = false;
    bool sampleSearchInteractive = false;
    bool overrideInstDFD = false;
    bool searchScopeInitializedX = false;
    bool activateDFDOnLoad_Zorazid = false;
    bool activateDFDOnLoad_AKAI = false;
    bool activateDFDOnLoad_SF2 = false;
    bool activateDFDOnLoad_LM4 = false;
    bool activateDFDOnLoad_EXS = false;
    bool latchMidiMode = false;
    bool midiClockOut = false;
    bool midiClockIn = false;
    bool enableZDBExport = false;
    bool SnapshotDeveloperMode = false; // read only

    // --- converted values (the registry holds the integer form) ---
    float masterTune = 1.0f;      // frequency factor; stored 2000 + tenths of a cent
    float masterVolume = 1.0f;    // gain factor; stored 3600 + 600 per doubling
    float refToneVolume = 0.25f;  // as masterVolume (stored 2400)
    float metronomeVolume = 0.25f;
    float pitchBendRange = 2.0f / 12.0f; // octaves; stored in semitones

    // --- texts ---
    std::string defInstAuthor = "Zantrel"; // UTF-8

    // --- paths ---
    // Empty until read.
    PreferencePath lastLoadPath;
    PreferencePath lastSavePath;
    PreferencePath mxDestProgramPath;
    PreferencePath mxDestSamplePath;
    PreferencePath batchCollectSrcPath;
    PreferencePath batchCollectDstPath;
    PreferencePath lastMissingSamplesFolder;
    PreferencePath z2pMiniViewLastLoadedPatch;
    PreferencePath autoMappingFN;
    std::array<PreferencePath, kBrowserHistorySlots> lastBrowserPathFiles;
    std::array<PreferencePath, kBrowserFavouriteSlots> lastBrowserPathFav;
    std::array<PreferencePath, kRecentFileSlots> recentFileNameNr;
    // The custom search-database folders, and the copy last applied.
    std::vector<PreferencePath> searchDBFolders;
    std::vector<PreferencePath> searchDBFoldersApplied;

    // The installation folder as stored ("InstallDir", UTF-8; read only,
    // never written), and the folder it names in the slash-separated text
    // form (empty for an empty path). Both stay empty when the settings key
    // cannot be opened.
    std::string installFolderText;
    std::string installFolderPathText;
};

// The process-wide settings. Their values are the defaults until
// LoadPreferences runs.
extern Preferences gPreferences;

// Put in front of every value name; the application module sets it (empty).
extern std::string preferencesPrefix;

// What the preferences take from subsystems that start elsewhere. Every
// member may be left empty: the machine's facts are asked directly then.
struct PreferenceHooks {
    std::function<uint32_t()> processorCount;  // processors of the machine
    std::function<uint64_t()> physicalMemory;  // bytes
    std::function<uint64_t()> pageSize;        // bytes, as the memory pools measured it
};
void setPreferenceHooks(PreferenceHooks hooks);

void LoadPreferences(int flag);
void SavePreferences(int flag);

// Single values, named without the prefix. Reads answer whether the value was
// found; `out` receives the stored value or the default.
bool readPreferenceInt(const char* name, int32_t def, int32_t& out);
bool readPreferenceString(const char* name, const char* def, std::string& out);
// Written to the user's hive without comparing with the stored value. False
// when the write failed or prefix and name together reach 320 characters.
bool writePreferenceInt(const char* name, int32_t value);
bool writePreferenceString(const char* name, const std::string& text);

void loadSearchDBFolders();
void saveSearchDBFolders();

// Puts a path at the front of the recent files: an equal entry (BPath
// equality, letter case significant) moves to the front, otherwise every
// entry moves back by one and the count grows, up to 20.
void addRecentFile(const PreferencePath& path);

// The index of the first folder of the search-folder list as last applied
// (searchDBFoldersApplied) that the path starts with, or -1.
int searchDBFolderIndex(const BPath& path);

// The installation folder text read as a Windows path; a last element read
// as a file becomes a folder, so that the text with or without a trailing
// backslash names the same folder.
BPath installFolderPath();

// Empties every path preference (after SavePreferences).
void releasePathPreferences();

// 2^(-(defaultVolume / 100) / 6): 600 gives 0.5.
float defaultVolumeGain();

// The default of "sampleMemoryBarrier" in pages for the given physical
// memory and page size.
int32_t defaultSampleMemoryBarrier(uint64_t physicalMemory, uint64_t pageSize);
