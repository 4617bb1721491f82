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
