/*
 * Answers the import library's requests for a message box, a folder or a file by running a dialog
 * on the GUI thread and translating the outcome. ImportLibraryDialogs fills a record with three
 * free functions and a pointer to the dialogs object, and install gives the library that record's
 * address. Each function recovers the dialogs object from the user data, converts the UTF-16
 * arguments to UTF-8 and passes a lambda to askOnGuiThread, which brings back a string. Message
 * boxes return a code, while paths go out through the caller's receiver.
 */
#include "app/import_library_dialogs.h"

#include "app/engine_dialogs.h"
#include "app/file_dialog.h"

#include "engine/base/message_box.h"
#include "engine/import/sample_import_library.h"

#include "varave/gp/message_box.h"
#include "varave/gp/text_encoding.h"

#include <string>
#include <string_view>
#include <vector>

namespace abi = super_private_interface_to_sample_import_lib;

namespace {

// The library's codes (abi::CSessionDialogs).
constexpr int32_t kYesNoButtons = 1;
constexpr int32_t kOkAnswer = 0;
constexpr int32_t kYesAnswer = 1;
constexpr int32_t kNoAnswer = 2;
// The caption of a conversion's cancel question.
constexpr std::u16string_view kCancelCaption = u"Zantrel Conversion Cancel";

// The innermost cancel-answer watch of the calling thread.
thread_local CancelAnswerWatch* tCancelWatch = nullptr;

// Null becomes an empty string, so callers need to test only for emptiness.
std::string utf8(const char16_t* text)
{
    return text ? QV::GP::toUTF8String(text, std::char_traits<char16_t>::length(text)) : std::string();
}

int programIcon(int32_t icon)
{
    namespace Icon = QV::GP::MessageBoxIcon;
    switch (icon) {
    case 1: return Icon::information;
    case 2: return Icon::question;
    case 3: return Icon::warning;
    case 4: return Icon::error;
    default: return Icon::none;
    }
}

ZantrelEngineDialogs& dialogsOf(void* userData) { return *static_cast<ZantrelEngineDialogs*>(userData); }

// An empty path means nothing was chosen, and the receiver is then not called at all. The wide
// string is a local, so its pointer is good only during the call and a receiver that keeps the
// path must copy it.
void handOver(const std::string& path, abi::PathReceiver give, void* receiver)
{
    if (path.empty() || !give)
        return;
    const std::u16string wide = QV::GP::toWideString(path);
    give(wide.c_str(), receiver);
}

std::string chosenPathText(const BPath& path)
{
    std::string text;
    if (!path.isEmpty())
        path.toStdString(text, BPath::kNativeStyle);
    return text;
}

int32_t showMessage(void*, const char16_t* text, const char16_t* caption, int32_t buttons, int32_t icon,
                    void* userData)
{
    // Every button code other than 1 gets a single OK button and the answer 0.
    const bool yesNo = buttons == kYesNoButtons;
    const std::string shownText = utf8(text);
    const std::string shownCaption = utf8(caption);
    // Capturing by reference relies on the call returning only after the lambda has finished with
    // these locals.
    const std::string answer = dialogsOf(userData).askOnGuiThread([&]() -> std::string {
        namespace Buttons = QV::GP::MessageBoxButtons;
        namespace Result = QV::GP::MessageBoxResult;
        const int chosen =
            BMessageBox(BString(shownCaption.c_str()))
                .show(BString(shownText.c_str()), programIcon(icon), yesNo ? Buttons::yesNo : Buttons::ok,
                      yesNo ? Result::yes : Result::ok);
        return chosen == Result::yes ? "yes" : chosen == Result::no ? "no" : "ok";
    });
    if (!yesNo)
        return kOkAnswer;
    // A box that could not be shown confirms nothing.
    const bool yes = answer == "yes";
    // This runs after askOnGuiThread has returned, so on the library's calling thread, whose
    // thread-local watch is the one to tell; inside the lambda it could reach the GUI thread's
    // watch instead. The caption must match exactly, or the answer goes unrecorded.
    if (caption && std::u16string_view(caption) == kCancelCaption)
        CancelAnswerWatch::heard(yes);
    return yes ? kYesAnswer : kNoAnswer;
}

void chooseFolder(void*, const char16_t* title, abi::PathReceiver give, void* receiver, void* userData)
{
    ZantrelEngineDialogs& dialogs = dialogsOf(userData);
    const std::string prompt = utf8(title);
    handOver(dialogs.askOnGuiThread([&] {
        BPath folder;
        return dialogs.chooseFolder(prompt.c_str(), folder) ? chosenPathText(folder) : std::string();
    }),
             give, receiver);
}

void chooseFile(void*, const char16_t* title, const char16_t* filter, const char16_t* fileName,
                abi::PathReceiver give, void* receiver, void* userData)
{
    ZantrelEngineDialogs& dialogs = dialogsOf(userData);
    // The entry is a copy of the locate dialog's settings; an empty title or filter from the
    // library leaves the default in place.
    FileDialogKindEntry entry = fileDialogKind(kLocateSampleDialog);
    if (const std::string shownTitle = utf8(title); !shownTitle.empty())
        entry.title = shownTitle;
    if (std::vector<FileDialogFilter> filters = filtersFromPairs(utf8(filter)); !filters.empty())
        entry.filters = std::move(filters);
    BPath proposed;
    if (const std::string name = utf8(fileName); !name.empty())
        proposed.setText(name, BPath::kNativeStyle);
    handOver(dialogs.askOnGuiThread([&] {
        CustomFileDialog dialog(dialogs.parentWindow());
        dialog.setKind(kLocateSampleDialog);
        dialog.setKindEntry(entry);
        if (!dialog.run(proposed) || dialog.selectedCount() < 1)
            return std::string();
        const BPath chosen = dialog.selectedPath(0);
        // A name that does not exist on disk counts as no choice, just like a cancelled dialog.
        return chosen.exists() ? chosenPathText(chosen) : std::string();
    }),
             give, receiver);
}

} // namespace

// The watches form a stack linked through outer_, so they must be destroyed in reverse order on
// the thread that made them, as scoped locals are.
CancelAnswerWatch::CancelAnswerWatch() noexcept : outer_(tCancelWatch) { tCancelWatch = this; }

CancelAnswerWatch::~CancelAnswerWatch() { tCancelWatch = outer_; }

void CancelAnswerWatch::heard(bool yes) noexcept
{
    if (CancelAnswerWatch* watch = tCancelWatch) {
        watch->asked_ = true;
        // A Yes sticks until clear: the answers Yes, then No leave confirmed_ true. Without a
        // watch on the thread the answer is dropped.
        watch->confirmed_ = watch->confirmed_ || yes;
    }
}

ImportLibraryDialogs::ImportLibraryDialogs(ZantrelEngineDialogs& dialogs) : dialogs_(dialogs)
{
    record_.showMessage = showMessage;
    record_.chooseFolder = chooseFolder;
    record_.chooseFile = chooseFile;
    record_.userData = &dialogs_;
}

ImportLibraryDialogs::~ImportLibraryDialogs() { remove(); }

// The binding receives the address of record_, so this object must stay in place until remove.
void ImportLibraryDialogs::install()
{
    setSampleImportDialogs(&record_);
    installed_ = true;
}

void ImportLibraryDialogs::remove()
{
    // Without this test, destroying an object that was never installed would clear a record set by
    // another.
    if (!installed_)
        return;
    setSampleImportDialogs(nullptr);
    installed_ = false;
}
