#pragma once
// save_array / load_array on the engine's side: where a script's array file
// lives (the instrument's Data folder, the Data folder beside its resource
// container, a path the script gives, or a file dialog), the messages of
// failures, and the hand-over of the cells to and from the script.
//
// Threads: a control thread or the "Script" thread, never the audio
// thread (it touches the disk and may wait for a dialog). The array swap
// itself runs as a synchronous engine job (ScriptProcessor::replaceIntArray).

#include <cstdint>
#include <string>

class BEngine;

// The engine dialogs' file dialogs that array modes 0 and 2 use. The
// program's start-up installs them; without them those modes fail.
class ScriptArrayDialogs {
public:
    virtual ~ScriptArrayDialogs() = default;
    // The file to load, chosen starting in `startFolder`; empty when the
    // user cancelled.
    virtual std::string chooseArrayFileToLoad(const std::string& startFolder) = 0;
    // The file to save to, starting in `startFolder` with `suggestedName`;
    // empty when the user cancelled.
    virtual std::string chooseArrayFileToSave(const std::string& startFolder, const std::string& suggestedName) = 0;
};
// Not owned; null: none. Installed before scripts run.
void setScriptArrayDialogs(ScriptArrayDialogs* dialogs) noexcept;
ScriptArrayDialogs* scriptArrayDialogs() noexcept;

// Loads (`save` false) or saves the array `arrayName` ("%" or "!" prefix;
// "!" a text array) of script slot `scriptSlot` of the instrument at
// `address` (negative: the multi script slot). `mode` 0 a dialog, 1 the
// Data folder, 2 the Data folder of the instrument's resources (loading),
// 3 `pathText` as given (the extension .zqa forced). `requestId` (-1: none)
// is the script's waiting operation, completed with the result either way.
// Messages go to the engine's status line. True when the array was loaded
// or saved.
bool transferScriptArray(BEngine& engine, int32_t address, int32_t scriptSlot, const char* arrayName, bool save,
                         int32_t requestId, int32_t mode, const char* pathText);
