#pragma once
// BEngineScriptHost: the engine's own answers to what its script processors
// ask of it (ScriptHost). Every engine installs one when it is made
// (BEngine::installOwnScriptHost); a test may put another in its place with
// setScriptHost.
//
// - A released processor's help texts leave the engine's help list
//   (removeScriptControlHelp) and its listeners the listener table; the
//   table is read by the audio thread's listener pass, so they leave it
//   inside a synchronous engine job (at once under the engine lock or
//   while no audio runs).
// - Event statuses are the engine's (BEngine::eventStatus).
// - The library-tab flag is the instrument's (BProgram::libraryTabFlag).
// - A slot's linked script ("scripts/<name>.TXT") is read from the content
//   library's description container ("Info" inside it), then from the
//   library's own "Info" folder for a library instrument (ids 1 .. 20479),
//   else from the user's documents folder; where it is missing, from the
//   common program files folder. A text without a final line feed gets one.
//   A linked name with a path separator (or "." or "..") reads nothing: it
//   would reach outside the scripts folders.
//
// Threads: control thread, under the engine or the slot's lock (the
// processors' release and compile run there).

#include "engine/script/script_host.h"

#include <cstdint>
#include <string>

class BEngine;

class BEngineScriptHost final : public ScriptHost {
public:
    // Linked script files larger than this are not read.
    static constexpr int64_t kLinkedScriptLimit = 16 * 1024 * 1024;

    explicit BEngineScriptHost(BEngine& engine) noexcept : engine_(engine) {}
    // Takes itself out of its engine when it is still installed there.
    ~BEngineScriptHost() override;

    void removeScriptHelpTexts(int32_t address, int32_t slot) override;
    void removeScriptListeners(int32_t address, int32_t slot) override;
    int32_t getEventStatus(int32_t address, int32_t eventId) override;
    void setInstrumentLibraryTabFlag(int32_t address, uint8_t value) override;
    bool loadLinkedScriptText(int32_t address, int32_t slot, BString& text) override;


private:
    BEngine& engine_;
};
