#pragma once
// The records and callbacks of one import session: everything that crosses
// between the program and the import library morvex64. The two are separate
// deliverables, so this header is the binary interface between them: offsets,
// widths and padding are fixed (x86-64, little-endian, 64-bit pointers) and
// checked below. Every byte is a named member, so a value-initialised record
// (`CImportOptions options{};`) is zero in every byte.
//
// Texts are NUL-terminated UTF-16 (`char16_t`); a null pointer is an empty
// text. Ownership: the request and the options belong to the caller for the
// whole call, and the library writes only `conversionSession` of the options.
// Every record the library hands to a callback (title, progress slots, result
// items, and their texts) belongs to the library and is valid only during
// that callback: the program copies what it keeps.
//
// Threads: a session runs wholly on the caller's thread; every callback is
// made synchronously from inside GetSamplerObject. Sessions do not overlap.

#include <cstddef>
#include <cstdint>

namespace super_private_interface_to_sample_import_lib {

// One object of a source (a file, folder, drive, disk image, partition, bank,
// program or sample): in a request what to list or convert, in a result what
// was found or written. 88 bytes.
class CSamplerObject {
public:
    char16_t* path;   // source path: a file, folder, drive, or a virtual path into an image
    char16_t* name;   // display name
    int32_t part;     // location words: written by a listing, handed back unchanged
    int32_t volume;
    int32_t offset;
    int32_t size;     // bytes; 0 when not given
    int32_t typeCode; // 192 + position in the library's extension table, 254 a folder, 0 unknown
    int32_t spare;    // carried and copied
    uint8_t translate; // 1 asks for a conversion, anything else for a listing
    uint8_t padding41[7];
    char16_t* auxText;         // carried and copied
    char16_t* DestProgramPath; // folder converted instrument files are written into
    char16_t* DestSamplePath;  // folder converted samples are written into
    char16_t* reference;       // second text of the object (a drive's "E:", a referring file)
    uint8_t hasContent;  // opening the object shows something inside it
    uint8_t isContainer; // the object holds other objects (browsed like a folder)
    uint8_t listFlag;    // option byte of the content listing
    uint8_t padding83[5];
};

// The title record of a conversion. 24 bytes.
struct CPrepareInfo {
    char16_t** names; // `count` display names, one per source of the conversion
    int32_t count;
    uint8_t padding12[4];
    char16_t* title;  // the kind of conversion ("Akai Program Conversion")
};

// One progress slot; the library hands over an array of them. 24 bytes.
struct CProgressInfo {
    float percent;    // 0.0 to 1.0; -1.0 while a converter only polls for a cancel
    uint8_t padding4[4];
    char16_t* text;   // the slot's progress text (a library buffer)
    uint8_t active;   // 1 while the slot is in use
    uint8_t cancel;   // set to 1 by the program during a progress callback to ask
                      // the library to stop; the library clears it
    uint8_t padding18[6];
};

// The options of one session, filled by the caller. Fields the library does
// not read keep the values the program puts there, so that both sides share
// one layout. 152 bytes; 32-bit integers are signed.
struct CImportOptions {
    int32_t reserved0;
    uint8_t padding4[4];
    char16_t* logFolder;          // the library opens its session log below it; null: its default
    int32_t folderPerInstrument;  // > 0: one sub-folder per converted instrument
    int32_t gigaRefSwitch;
    int32_t reserved24;
    int32_t importWriteAbsPaths;  // the program's preference, 0 or 1
    int32_t importMapBulkSamples; // the program's preference, 0 or 1
    int32_t reserved36;
    int32_t reserved40;           // the program puts 36 here
    int32_t reserved44;           // the program puts 96 here
    int32_t importDistKeySW;      // the program's preference, 0 or 1
    uint8_t reserved52[8];
    int32_t reserved60;           // the program puts 2000 here
    int32_t noFolderForSource;    // 0: a sub-folder named after the source is added to both destinations
    int32_t conversionSession;    // the library sets it to 1 when the request asks for a conversion
    int32_t foreignTargetSwitch;
    int32_t writeAiff;            // > 0: converted samples are written as AIFF instead of WAV
    int32_t copySamples;          // 1: samples are always copied into DestSamplePath
    uint8_t padding84[4];
    char16_t* installFolder;      // base of the library's temporary folder; null: its default
    char16_t** searchFolders;     // `searchFolderCount` folders searched for missing samples
    int32_t searchFolderCount;
    uint8_t padding108[4];
    int32_t reserved112;          // the instrument writer reads it as its monolith switch
    uint8_t reserved116[4];
    char16_t** imageFolders;      // `imageFolderCount` extra folders searched for disk images
    int32_t imageFolderCount;     // nothing is searched when 0 or negative
    int32_t imageScanDepth;
    int32_t reserved136;          // the instrument writer reads it as its crossfade length
    int32_t noLoopCheck;          // without a "CheckForLoopFiles" setting: 0 looks for loop data
    uint8_t reserved144[8];
};

// The callbacks. Each returns an integer that the library ignores and gets
// the session's user pointer last. A null callback is never called.
// title: once per conversion, before the first progress report.
using TitleCallback = int32_t (*)(CPrepareInfo* info, void* userData);
// progress: the slot array, the slot count and a third argument that is 0;
// once when the slots are created, then on every report.
using ProgressCallback = int32_t (*)(CProgressInfo* slots, int32_t count, int32_t extra, void* userData);
// result: the result records and their count, or null when there is nothing
// to report (or the session failed).
using ResultCallback = int32_t (*)(CSamplerObject* items, int32_t count, void* userData);

// The session entry. `ownerWindow` owns the library's message boxes
// and folder dialog (the program passes null). Answers 2 when a listing handed
// records to a non-null result callback, else 0.
using GetSamplerObjectFunction = int32_t (*)(void* ownerWindow, CSamplerObject* request, CImportOptions* options,
                                             TitleCallback title, ProgressCallback progress, ResultCallback result,
                                             void* userData);
inline constexpr const char* kGetSamplerObjectName = "GetSamplerObject";

extern "C" [[gnu::visibility("default")]] int32_t GetSamplerObject(void* ownerWindow, CSamplerObject* request,
                                                                   CImportOptions* options, TitleCallback title,
                                                                   ProgressCallback progress, ResultCallback result,
                                                                   void* userData);

// --- The program's dialogs -------------------------------------------------------
// The library links no GUI: its questions (the cancel question among them),
// its folder dialog and its open-file dialog are the program's, which it
// hands over in this record. Each function gets the record's `userData`
// last; a null function is treated as if no record were installed. They are
// called from inside GetSamplerObject, on the session's thread, and return
// once the user has answered.
// A chosen path is handed to `give` (with `receiver`) before the function
// returns, at most once; a cancel hands nothing.
using PathReceiver = void (*)(const char16_t* path, void* receiver);
// 40 bytes.
struct CSessionDialogs {
    // A message box owned by `ownerWindow` (null: the program's window).
    // buttons: 0 OK, 1 Yes and No; icon: 0 none, 1 information, 2 question,
    // 3 warning, 4 error. Answers 0 for OK, 1 for Yes, 2 for No.
    int32_t (*showMessage)(void* ownerWindow, const char16_t* text, const char16_t* caption, int32_t buttons,
                           int32_t icon, void* userData);
    // The folder dialog titled `title`.
    void (*chooseFolder)(void* ownerWindow, const char16_t* title, PathReceiver give, void* receiver,
                         void* userData);
    // The open-file dialog titled `title`, its name field holding
    // `fileName`, offering the pairs of `filter` (a description and a
    // pattern, each followed by "|"). Only an existing file is handed over.
    void (*chooseFile)(void* ownerWindow, const char16_t* title, const char16_t* filter, const char16_t* fileName,
                       PathReceiver give, void* receiver, void* userData);
    // The alert sound of `icon`'s kind of message.
    void (*beep)(int32_t icon, void* userData);
    void* userData;
};

// Installs the program's dialogs: the library copies the record (null
// removes the dialogs; without them a question is written to the session
// log and answered Yes or OK, a folder or file choice is a cancel). It waits
// while a session runs, so it must not be called from inside a callback.
// `userData` must stay valid until the record is replaced or removed.
using SetSessionDialogsFunction = void (*)(const CSessionDialogs* dialogs);
inline constexpr const char* kSetSessionDialogsName = "SetSessionDialogs";

extern "C" [[gnu::visibility("default")]] void SetSessionDialogs(const CSessionDialogs* dialogs);

// --- The layout both sides rely on ---------------------------------------------
static_assert(sizeof(void*) == 8, "the session records are laid out for 64-bit pointers");

static_assert(sizeof(CSamplerObject) == 88);
static_assert(offsetof(CSamplerObject, path) == 0);
static_assert(offsetof(CSamplerObject, name) == 8);
static_assert(offsetof(CSamplerObject, part) == 16);
static_assert(offsetof(CSamplerObject, volume) == 20);
static_assert(offsetof(CSamplerObject, offset) == 24);
static_assert(offsetof(CSamplerObject, size) == 28);
static_assert(offsetof(CSamplerObject, typeCode) == 32);
static_assert(offsetof(CSamplerObject, spare) == 36);
static_assert(offsetof(CSamplerObject, translate) == 40);
static_assert(offsetof(CSamplerObject, auxText) == 48);
static_assert(offsetof(CSamplerObject, DestProgramPath) == 56);
static_assert(offsetof(CSamplerObject, DestSamplePath) == 64);
static_assert(offsetof(CSamplerObject, reference) == 72);
static_assert(offsetof(CSamplerObject, hasContent) == 80);
static_assert(offsetof(CSamplerObject, isContainer) == 81);
static_assert(offsetof(CSamplerObject, listFlag) == 82);

static_assert(sizeof(CPrepareInfo) == 24);
static_assert(offsetof(CPrepareInfo, names) == 0);
static_assert(offsetof(CPrepareInfo, count) == 8);
static_assert(offsetof(CPrepareInfo, title) == 16);

static_assert(sizeof(CProgressInfo) == 24);
static_assert(offsetof(CProgressInfo, percent) == 0);
static_assert(offsetof(CProgressInfo, text) == 8);
static_assert(offsetof(CProgressInfo, active) == 16);
static_assert(offsetof(CProgressInfo, cancel) == 17);

static_assert(sizeof(CImportOptions) == 152);
static_assert(offsetof(CImportOptions, logFolder) == 8);
static_assert(offsetof(CImportOptions, folderPerInstrument) == 16);
static_assert(offsetof(CImportOptions, gigaRefSwitch) == 20);
static_assert(offsetof(CImportOptions, importWriteAbsPaths) == 28);
static_assert(offsetof(CImportOptions, importMapBulkSamples) == 32);
static_assert(offsetof(CImportOptions, reserved40) == 40);
static_assert(offsetof(CImportOptions, reserved44) == 44);
static_assert(offsetof(CImportOptions, importDistKeySW) == 48);
static_assert(offsetof(CImportOptions, reserved60) == 60);
static_assert(offsetof(CImportOptions, noFolderForSource) == 64);
static_assert(offsetof(CImportOptions, conversionSession) == 68);
static_assert(offsetof(CImportOptions, foreignTargetSwitch) == 72);
static_assert(offsetof(CImportOptions, writeAiff) == 76);
static_assert(offsetof(CImportOptions, copySamples) == 80);
static_assert(offsetof(CImportOptions, installFolder) == 88);
static_assert(offsetof(CImportOptions, searchFolders) == 96);
static_assert(offsetof(CImportOptions, searchFolderCount) == 104);
static_assert(offsetof(CImportOptions, reserved112) == 112);
static_assert(offsetof(CImportOptions, imageFolders) == 120);
static_assert(offsetof(CImportOptions, imageFolderCount) == 128);
static_assert(offsetof(CImportOptions, imageScanDepth) == 132);
static_assert(offsetof(CImportOptions, reserved136) == 136);
static_assert(offsetof(CImportOptions, noLoopCheck) == 140);

static_assert(sizeof(CSessionDialogs) == 40);
static_assert(offsetof(CSessionDialogs, showMessage) == 0);
static_assert(offsetof(CSessionDialogs, chooseFolder) == 8);
static_assert(offsetof(CSessionDialogs, chooseFile) == 16);
static_assert(offsetof(CSessionDialogs, beep) == 24);
static_assert(offsetof(CSessionDialogs, userData) == 32);

} // namespace super_private_interface_to_sample_import_lib
