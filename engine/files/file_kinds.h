#pragma once
// The program's file kinds in the platform's file-type registry: its own
// formats, those of the sibling drum product and the foreign formats it
// reads, with the groups the file dialogs, the browser and drag-and-drop
// filter by. registerFileKinds adds them once during start-up (before any
// file dialog or browser view exists), unregisterFileKinds takes them back
// in the exit sequence.
//
// Every group, and the types other code names directly, is kept in a global
// below; the other types are reached through their groups. While the
// registry is not started every handle stays null.
//
// Threads: the GUI thread (start-up and exit); the handles may then be read
// from any thread.

#include "varave/gp/file_type.h"

// Groups.
extern QV::GP::FileTypeGroupHandle gZorazidCellGroup;       // "Zorazid Cell"
extern QV::GP::FileTypeGroupHandle gZorazidKitGroup;        // "Zorazid Kit"
extern QV::GP::FileTypeGroupHandle gInstrumentGroup;        // "Instrument"
extern QV::GP::FileTypeGroupHandle gLibraryInstrumentGroup; // "LibraryInstrument"
extern QV::GP::FileTypeGroupHandle gSnapshotGroup;          // "Snapshot"
extern QV::GP::FileTypeGroupHandle gMultiGroup;             // "Multi"
extern QV::GP::FileTypeGroupHandle gBankGroup;              // "Bank"
extern QV::GP::FileTypeGroupHandle gMonolithGroup;          // "Monolith"
extern QV::GP::FileTypeGroupHandle gRecycleFileGroup;       // "Recycle File"
extern QV::GP::FileTypeGroupHandle gScriptArrayGroup;       // "Script Array"
// The platform's predefined "Audio File" group, which gains "QCW File".
extern QV::GP::FileTypeGroupHandle gAudioFileGroup;

// The sibling product's types: cells 2, 3, 4; kits 1 to 4; its presets and
// automation maps.
extern QV::GP::FileTypeHandle gZorazidCellTypes[3];
extern QV::GP::FileTypeHandle gZorazidKitTypes[4];
extern QV::GP::FileTypeHandle gZorazid3ChainPresetType;
extern QV::GP::FileTypeHandle gZorazid3AutomationMapType;
extern QV::GP::FileTypeHandle gZorazid3EffectPresetType;
extern QV::GP::FileTypeHandle gZorazid4EffectPresetType;
// The program's own types named directly.
extern QV::GP::FileTypeHandle gZqiFileType;
extern QV::GP::FileTypeHandle gZqsnFileType;
extern QV::GP::FileTypeHandle gZqgFileType;
extern QV::GP::FileTypeHandle gZqpFileType;
// The registration batch; invalid while nothing is registered.
extern QV::GP::FileTypeBatchToken gFileKindsToken;

// Registers the 29 types and their groups, once (a second call while they
// are registered does nothing).
void registerFileKinds();
// Releases every type and group registerFileKinds created, when its batch
// is still the latest one, and clears the globals.
void unregisterFileKinds();
