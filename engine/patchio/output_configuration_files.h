#pragma once
// Output-section presets (".cfg" files): reading one into the rack's output
// section, writing the section out, and the engine's default preset with its
// built-in fallback.
//
// A preset is either a plain patch file (kind 6) whose payload is one chunk
// holding the output section object, or the older text form, recognised by
// its first 32-bit value 0x110FA673 in either byte order and read by the
// text-patch reader (installed through OutputConfigurationServices).
//
// Threads: control thread; the reads and the fallback take the engine lock
// for the time the section changes.

#include "engine/paths/path.h"

#include <cstdint>

class BEngine;

// The first 32-bit value of the older text form.
inline constexpr uint32_t kOutputConfigurationTextMagic = 0x110FA673;
// The name the output section takes when the default preset was loaded or
// replaced by the fallback.
inline constexpr const char* kDefaultOutputSectionName = "New (default)";

// What the preset reader needs of later layers. The defaults: the text form
// cannot be read (false); the re-attachment is the engine's own.
class OutputConfigurationServices {
public:
    virtual ~OutputConfigurationServices() = default;
    // Reads a preset of the older text form into the engine's output
    // section; its result decides the read.
    virtual bool readTextForm(BEngine& engine, const BPath& path);
    // After a read that asked for it: attaches every occupied rack slot to
    // an output strip again (its own while that is an ordinary strip in use,
    // else strip 0), sizes the slots' output buffers and the programs'
    // channel counts to that strip, sends every group and bus routed to a
    // strip that is no longer an ordinary one in use back to its
    // instrument's own output, and recreates the strips' effect objects.
    // The caller holds the engine lock.
    virtual void rerouteInstruments(BEngine& engine);
};

// The installed services (the defaults when none is). Set once at start-up,
// or by a test; the caller keeps the object alive while it is installed.
OutputConfigurationServices& outputConfigurationServices();
void setOutputConfigurationServices(OutputConfigurationServices* services);

// Reads the preset at `path` into the engine's output section, which starts
// from resetToDefaultLayout. False on any open, read or format failure,
// without a message. After a read every strip's effects are back at their
// defaults, and exactly four strips are active (channels and an aux index)
// when any was: the first active strip and the three after it take the aux
// indices 0 .. 3, the strips after them are emptied.
bool readOutputConfiguration(BEngine& engine, const BPath& path, bool rerouteInstruments);

// Writes the engine's output section to `path` as a plain patch file of
// kind 6. The file is written beside its place and renamed over it when
// complete, so a failed write leaves an existing file as it was. With
// `replace` false an existing file is never replaced (false then).
bool writeOutputConfiguration(BEngine& engine, const BPath& path, bool replace = true);

// The engine's default preset (engine.outputConfigFile in the default data
// folder): read it; when that fails, lay out the built-in fallback and, when
// no file exists there yet, write the fallback as the new default. A file
// that exists but cannot be read (damaged, or from a newer program) is left
// as it is. Nothing when the default data folder cannot be made. With
// `rerouteInstruments` the rack's instruments are attached again to the
// layout that results, read or fallback.
void resetOutputConfiguration(BEngine& engine, bool rerouteInstruments);

// The messages of the user's load.
inline constexpr const char* kOutputConfigurationMissingText = "output configuration file not found";
inline constexpr const char* kOutputConfigurationFallbackText =
    "loading of output configuration failed. rewinding to default";

// The user's load of the preset at `path`, without re-attaching the
// instruments: a missing file says so; a file that cannot be read brings
// back the default preset (resetOutputConfiguration) and says so. True when
// the file was read.
bool loadOutputConfigurationFile(BEngine& engine, const BPath& path);

// Writes the output section as the engine's default preset
// (engine.outputConfigFile, "outputs_def.cfg", in the default data folder,
// which is made when missing). False when the folder or the file cannot be
// written; an existing default is then left as it was.
bool saveDefaultOutputConfiguration(BEngine& engine);
