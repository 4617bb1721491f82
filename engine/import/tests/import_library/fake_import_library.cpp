// An import library for the engine's tests: see fake_import_library.h.

#include "fake_import_library.h"

#include <cstring>

namespace {

fake_import::Control gControl;

fake_import::Text copyText(const char16_t* text)
{
    // Null stays apart from an empty text: null gives no value, while u"" gives a value of length
    // 0.
    if (text == nullptr)
        return std::nullopt;
    return std::u16string(text);
}

} // namespace

extern "C" [[gnu::visibility("default")]] fake_import::Control* fakeImportLibrary() { return &gControl; }

namespace super_private_interface_to_sample_import_lib {

extern "C" int32_t GetSamplerObject(void* ownerWindow, CSamplerObject* request, CImportOptions* options,
                                    TitleCallback title, ProgressCallback progress, ResultCallback result,
                                    void* userData)
{
    fake_import::Call& call = gControl.last;
    // Starting from a fresh record matters because the image folders are appended below and would
    // otherwise pile up over calls.
    call = fake_import::Call();
    call.ownerWindow = ownerWindow;
    // The raw bytes let tests check offsets and padding. Pointers inside them tell only null from
    // non-null later; the texts are copied separately.
    std::memcpy(call.requestBytes.data(), request, sizeof *request);
    std::memcpy(call.optionsBytes.data(), options, sizeof *options);
    call.requestTexts = {copyText(request->path),           copyText(request->name),
                         copyText(request->auxText),        copyText(request->DestProgramPath),
                         copyText(request->DestSamplePath), copyText(request->reference)};
    call.logFolder = copyText(options->logFolder);
    call.installFolder = copyText(options->installFolder);
    if (options->imageFolders != nullptr) {
        for (int32_t i = 0; i < options->imageFolderCount; ++i)
            call.imageFolders.push_back(copyText(options->imageFolders[i]));
    }
    call.hasTitleCallback = title != nullptr;
    call.hasProgressCallback = progress != nullptr;
    call.hasResultCallback = result != nullptr;
    // Counting and recording come before the script, so a call counts even with no script, and
    // nothing the script changes in the request reaches the record.
    ++gControl.calls;
    if (!gControl.script)
        return 0;
    return gControl.script(request, options, title, progress, result, userData);
}

} // namespace super_private_interface_to_sample_import_lib
