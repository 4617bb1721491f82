#pragma once
// The import library's questions and choices, shown by the program: its
// message boxes (a conversion's cancel question among them) as the
// program's message box, its folder choice as the folder dialog and its
// file choice as the locate dialog, all over the main window.
//
// The library asks from the thread of its session, which for a conversion
// is the "Progress" worker under the progress window: the question is then
// shown on the GUI thread, which goes on running, while the worker waits
// for the user's answer. A session on the GUI thread asks at once.
//
// Threads: the record's functions on any thread; install and remove on the
// GUI thread while no session runs.

#include "sampleimport/abi/session_records.h"

class ZantrelEngineDialogs;

// The user's answers to a conversion's cancel question ("Do you want to
// cancel this operation?"), asked through these dialogs on the thread that
// makes the watch, while it lives. The library's reports cannot tell them
// apart: after a cancel on an item's last step the item ends with no
// further report whatever the answer, so a batch of conversions reads the
// answer here to stop on a Yes and go on with every item on a No. Watches
// nest; the innermost one hears.
class CancelAnswerWatch {
public:
    CancelAnswerWatch() noexcept;
    ~CancelAnswerWatch();
    CancelAnswerWatch(const CancelAnswerWatch&) = delete;
    CancelAnswerWatch& operator=(const CancelAnswerWatch&) = delete;

    // Whether the question was answered since the watch began or was last
    // cleared, and whether one of the answers was Yes.
    bool asked() const noexcept { return asked_; }
    bool confirmed() const noexcept { return confirmed_; }
    void clear() noexcept { asked_ = confirmed_ = false; }
    // The question asked on this thread has been answered.
    static void heard(bool yes) noexcept;

private:
    CancelAnswerWatch* outer_ = nullptr;
    bool asked_ = false;
    bool confirmed_ = false;
};

class ImportLibraryDialogs {
public:
    // The dialogs show over `dialogs`' parent window; `dialogs` must outlive
    // this object's installation.
    explicit ImportLibraryDialogs(ZantrelEngineDialogs& dialogs);
    // Removes the record from the import library's binding if installed.
    ~ImportLibraryDialogs();
    ImportLibraryDialogs(const ImportLibraryDialogs&) = delete;
    ImportLibraryDialogs& operator=(const ImportLibraryDialogs&) = delete;

    // Hands the record to the import library's binding (setSampleImportDialogs),
    // which passes it on to the library now and at every load.
    void install();
    void remove();
    bool installed() const noexcept { return installed_; }
    const super_private_interface_to_sample_import_lib::CSessionDialogs& record() const noexcept { return record_; }

private:
    ZantrelEngineDialogs& dialogs_;
    super_private_interface_to_sample_import_lib::CSessionDialogs record_{};
    bool installed_ = false;
};
