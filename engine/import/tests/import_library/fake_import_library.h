#pragma once
// The control side of the import library the engine tests build in place of
// morvex64: a shared object that exports GetSamplerObject, records every call
// (deep copies of the texts, since the caller owns them only during the call)
// and then runs whatever the test scripted as the library's side of the
// session. Tests reach the control block through the exported
// fakeImportLibrary() of the same loaded object.

#include "sampleimport/abi/session_records.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fake_import {

namespace records = super_private_interface_to_sample_import_lib;

// A text as the library saw it: nothing for a null pointer.
using Text = std::optional<std::u16string>;

struct Call {
    void* ownerWindow = nullptr;
    std::array<uint8_t, sizeof(records::CSamplerObject)> requestBytes{};
    std::array<uint8_t, sizeof(records::CImportOptions)> optionsBytes{};
    // path, name, auxText, DestProgramPath, DestSamplePath, reference
    std::array<Text, 6> requestTexts;
    Text logFolder;
    Text installFolder;
    std::vector<Text> imageFolders; // imageFolderCount entries (none when null)
    bool hasTitleCallback = false;
    bool hasProgressCallback = false;
    bool hasResultCallback = false;
};

// The library's side of a session, run after the call is recorded.
using Script = std::function<int32_t(records::CSamplerObject* request, records::CImportOptions* options,
                                     records::TitleCallback title, records::ProgressCallback progress,
                                     records::ResultCallback result, void* userData)>;

struct Control {
    int calls = 0;
    Call last;
    Script script; // empty: the session reports nothing
};

using ControlAccessor = Control* (*)();
inline constexpr const char* kControlAccessorName = "fakeImportLibrary";

} // namespace fake_import
