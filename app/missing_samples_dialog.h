#pragma once
// The missing-samples dialog ("Content Missing"): the files a load cannot
// find, listed by name and the folder they were assumed in, and what the
// user does about them: locate them by hand through the file dialog (one
// located file resolves every other one that moved the same way, when
// "resolve all possible" is on), skip the missing ones (result 1) or abort
// the load (result 2). It ends by itself with result 3 once every file is
// found. The library variant ("Library Content Missing") asks for a
// library's descriptor file and explains why.
//
// Every file found is written into the caller's set as the entry's new
// path; the caller then reads from the new places.
//
// Threads: GUI thread.

#include "engine/base/path.h"
#include "engine/serialisation/file_check.h"

#include "ui/toolkit/control.h"
#include "ui/toolkit/dialog.h"
#include "ui/toolkit/form.h"

#include <functional>
#include <string>
#include <vector>

namespace QV::QGL {
class ResourceManager;
}
namespace QV::UIA {
class WindowBase;
}

class MissingSamplesDialogForm : public QV::QGL::Form, private QV::QGL::ControlListener {
public:
    enum ControlId : int32_t {
        kResolveAllId = 2,
        kAlternativeTypesId = 5,
        kResolveAllLabelId = 8,
        kHeadlineId = 10,
        kResolveManuallyId = 15,
        kLibraryTextId = 30,
        kLibraryHintId = 31,
        kAbortId = 32,
        kSkipId = 33,
        kBrowseFilesId = 34,
        kListId = 36,
        kAlternativeTypesLabelId = 41,
    };
    static constexpr int32_t kSkipMissing = 1;
    static constexpr int32_t kAbortLoading = 2;
    static constexpr int32_t kAllFound = 3;

    MissingSamplesDialogForm(const BPath& startFolder, SER::UnresolvedFileSet& missing);
    ~MissingSamplesDialogForm() override;

    void open() override;
    // The library variant: explains that the library's folder is wrong and
    // leaves out the options of a sample search.
    void configureForLibrary(const std::string& libraryName);

    // --- What the user does (the controls call these) ----------------------------------
    // "Browse for files": asks for each missing file in turn until the user
    // cancels or none is left; a chosen file that does not exist ends the
    // round with an error box. Ends the dialog with result 3 when every
    // file is found.
    void locateFiles();
    void setResolveAll(bool on) noexcept { resolveAll_ = on; }
    void setAlternativeTypes(bool on) noexcept { alternativeTypes_ = on; }
    // Buttons 33 and 32.
    void finish(int32_t result);

    // --- What it shows ---------------------------------------------------------------------
    int32_t result() const noexcept { return result_; }
    bool libraryMode() const noexcept { return library_; }
    // The rows of the list: file name and folder of each missing file.
    std::vector<std::pair<std::string, std::string>> rows() const;
    QV::QGL::Control* control(int32_t id);
    // Told when the dialog is to close.
    std::function<void()> onEnd;

private:
    struct Entry {
        SER::UnresolvedFile* file;
        std::string name;   // the stored path's last element
        std::string folder; // the stored path's folder
        bool resolved;
    };

    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    void build();
    void fillMissingList();
    void resolve(Entry& entry, const BPath& found);
    // Every unresolved entry that moved as `stored` did to `found`: the
    // folders the two share at their ends mark the part that moved.
    void resolveRelated(const BPath& stored, const BPath& found);
    bool allResolved() const;

    BPath startFolder_;
    std::vector<Entry> entries_;
    bool resolveAll_ = true;
    bool alternativeTypes_ = false;
    bool library_ = false;
    int32_t result_ = 0;
};

class MissingSamplesDialog : public QV::QGL::Dialog {
public:
    MissingSamplesDialog(QV::QGL::ResourceManager* resources, const BPath& startFolder,
                         SER::UnresolvedFileSet& missing);
    MissingSamplesDialogForm& form() noexcept { return form_; }
    void configureForLibrary(const std::string& libraryName) { form_.configureForLibrary(libraryName); }
    // Runs the dialog modally over the parent (null: none) with the title.
    bool runModal(QV::UIA::WindowBase* parent, const std::string& title);
    // 1 skip the missing files, 2 abort loading, 3 every file was found; 0
    // when it did not run.
    int32_t result() const noexcept { return form_.result(); }
    // The dialog that runs now (the innermost), null when none.
    static MissingSamplesDialog* running() noexcept;

private:
    MissingSamplesDialogForm form_;
    MissingSamplesDialog* outer_ = nullptr;
};

// The program's content-missing dialog: "Content Missing" for a load
// (libraryName null), "Library Content Missing" for the named library; the
// dialog's result (0 when it could not run).
int32_t runMissingSamplesDialog(QV::QGL::ResourceManager* resources, QV::UIA::WindowBase* parent,
                                const BPath& startFolder, SER::UnresolvedFileSet& missing, const char* libraryName);
