#pragma once
// How a running session talks back: progress reports and cancel requests
// through the program's progress callback, the cancel question and the
// folder choice through the library's presenter.
//
// Progress protocol, at every step a converter reports:
//   bool cancel = ReportProgress(link, slots, 0, fraction, stepText);
//   if (AskCancel(ownerWindow, cancel)) return 1; // the user confirmed
// ReportProgress clears the cancel byte of every active slot, calls the
// program, and consumes the first request the program made (active and
// cancel both exactly 1); AskCancel turns a request into a Yes/No question.
// Every request thus causes at most one question.
//
// The library links no GUI: message boxes and the folder dialog go to a
// SessionPresenter: the program's dialogs, which the program hands over
// through the export SetSessionDialogs (tests script one). Without one a
// message box is written to the session log and answered Yes (or OK): the
// user's cancel stands. The folder choice is then empty.
//
// Threads: a session runs wholly on its caller's thread, and the program's
// callback is called synchronously on it. Install a presenter while no
// session runs.

#include "sampleimport/abi/session_records.h"

#include <cstdint>
#include <string>

namespace morvex {

using super_private_interface_to_sample_import_lib::CProgressInfo;
using super_private_interface_to_sample_import_lib::ProgressCallback;

// The session's link to the program's progress callback, filled by whoever
// makes the slots, and handed to every ReportProgress.
struct CProgressContext {
    int32_t slotCount = 0;                       // slots in the array
    ProgressCallback progressCallback = nullptr; // null: never called
    void* userData = nullptr;                    // the session's user pointer, passed back last
    int32_t textCapacity = 0; // UTF-16 units of each slot's text buffer, terminator included (256 or 512)
};
using ProgressLink = CProgressContext;

// Stores a step in slot `index` (-1: the last slot) and reports all slots to
// the program. A percent above 1 is a percentage and is stored times 0.01;
// others (-1 included) as given. A non-empty text (up to its first zero
// unit) replaces the slot's text, cut to textCapacity - 1 units; an empty
// one leaves it. An index outside -1 .. slotCount - 1, or a text with no
// capacity to go into, is reported to AssertFailed and stores nothing; the
// program is called all the same. Without slots (null or a count below 1)
// the call is reported and nothing happens.
// True when the program asked to cancel: some slot then has active and
// cancel both exactly 1; the first such slot's cancel is cleared.
bool ReportProgress(const ProgressLink& link, CProgressInfo*& slots, int32_t index, float percent,
                    std::u16string text);

// False at once, asking nothing, when `cancel` is clear. Otherwise clears
// it and asks "Do you want to cancel this operation?" (caption "Zantrel
// Conversion Cancel", Yes and No, question icon), owned by `ownerWindow`;
// true only for Yes.
bool AskCancel(void* ownerWindow, bool& cancel);

// Lets the user pick a folder, under `title` ("Choose a folder..." when it is
// empty): the folder's path, and its last part in `displayName`; empty
// texts when the user cancels.
std::u16string BrowseForFolder(void* ownerWindow, std::u16string& displayName, const std::u16string& title);
// The path BrowseForFolder gives; empty when the user cancels.
std::u16string ChooseFolder(void* ownerWindow, const std::u16string& title);

// ---- The presenter ----

// Their values cross to the program's dialogs (CSessionDialogs) as they stand.
enum class MessageButtons { ok = 0, yesNo = 1 };
enum class MessageIcon { none = 0, information = 1, question = 2, warning = 3, error = 4 };
enum class MessageAnswer { ok = 0, yes = 1, no = 2 };

class SessionPresenter {
public:
    virtual ~SessionPresenter() = default;
    // Shows a message box owned by `ownerWindow` (null: no owner) and
    // returns the button the user chose.
    virtual MessageAnswer showMessage(void* ownerWindow, const std::u16string& text, const std::u16string& caption,
                                      MessageButtons buttons, MessageIcon icon) = 0;
    // Shows the folder dialog titled `title`; the chosen folder's path, or
    // empty when the user cancels.
    virtual std::u16string chooseFolder(void* ownerWindow, const std::u16string& title) = 0;
    // Shows the open-file dialog titled `title`, its name field holding
    // `fileName`, offering the pairs of `filter` (a description and a
    // pattern, each followed by "|": "All Files (*.*)|*.*|"); the chosen
    // file's path, or empty when the user cancels. Only existing files can
    // be chosen. A presenter without a file dialog answers a cancel.
    virtual std::u16string chooseFile(void* ownerWindow, const std::u16string& title, const std::u16string& filter,
                                      const std::u16string& fileName)
    {
        (void)ownerWindow;
        (void)title;
        (void)filter;
        (void)fileName;
        return {};
    }
    // Sounds the alert of `icon`'s kind of message. Silent by default.
    virtual void beep(MessageIcon icon) { (void)icon; }
};

// Installs `presenter` (null removes it) and returns the one it replaces.
// The presenter must outlive its installation.
SessionPresenter* SetSessionPresenter(SessionPresenter* presenter) noexcept;

// Shows a message box through the presenter. Without one, writes
// "<caption>: <text>" to the session log and answers Yes for Yes/No, OK for OK.
MessageAnswer ShowSessionMessage(void* ownerWindow, const std::u16string& text, const std::u16string& caption,
                                 MessageButtons buttons, MessageIcon icon);

// The open-file dialog through the presenter (SessionPresenter::chooseFile).
// Without one, writes "<title>: no file dialog" to the session log and
// answers a cancel (empty).
std::u16string ChooseSessionFile(void* ownerWindow, const std::u16string& title, const std::u16string& filter,
                                 const std::u16string& fileName);
// The alert sound through the presenter; nothing without one.
void SessionBeep(MessageIcon icon);

} // namespace morvex
