#pragma once
// The program's text-form patch readers as the loader's factory makes them:
// each load gets a fresh BFormatBParser (generation 1 and the version-1 kits)
// or BZ2PatchParser (generation 2) over the load's engine access.
//
// Threads: installed once at start-up; the factory is used by the loading
// thread.

#include "engine/patchio/output_configuration_files.h"
#include "engine/patchio/text_patch_parsers.h"

class BTextPatchReaders final : public BTextPatchParserFactory {
public:
    std::unique_ptr<BPatchParser> makePatchParser(SER::EngineAccess& engine) override;
    std::unique_ptr<BZ2PatchParser> makeZ2PatchParser(SER::EngineAccess& engine) override;
};

// The output-section preset reader's text form, read by BZ2PatchParser;
// everything else as the reader's defaults.
class BTextOutputConfigurations final : public OutputConfigurationServices {
public:
    bool readTextForm(BEngine& engine, const BPath& path) override;
};

// Installs one process-wide BTextPatchReaders as the loader's factory.
void installTextPatchReaders() noexcept;
// Installs one process-wide BTextOutputConfigurations for the output-section
// presets.
void installTextOutputConfigurations() noexcept;
