#pragma once
// The options dialog ("Options"): a row of tabs over one page at a time,
// and Close. The page shown last is remembered in "idxCurOptionPane" (an
// index of 9 or more counts as 1, the engine page) and shown again at the
// next opening. Each page edits program-wide preferences directly, most
// taking effect at once, and fills a word of change flags while shown; Close
// ends the dialog with the word of the page shown then (option_dialogs.h
// says what each flag does); closing the window otherwise (Esc among
// them) gives 0.
//
// Pages by index: 0 interface, 1 engine, 2 handling, 3 load/import, 4
// database, 5 direct-from-disk, 6 usage data, 7 audio, 8 MIDI. The audio and
// MIDI pages embed the audio setup dialog's Audio and MIDI pages on the
// program's audio interface; without one their tabs are hidden. Pages not
// made here (pageBuilt) have no tab; the dialog then opens on the first
// page that has one.
//
// The frame is form resource 183 and each page its own form resource (by
// index 184, 185, 186, 188, 57, 118, 120, 50 and 5); the pages are made by
// class name through the UI class table, and a page binds its controls by
// id when it first opens (a control its resource lacks is left out).
//
// Threads: GUI thread.

#include "app/option_dialogs.h"
#include "app/option_page_controls.h"

#include "ui/toolkit/menu_controls.h"
#include "ui/toolkit/sub_form_control.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

class BEngine;

namespace QV::QGL {
class ValueEditControl;
}
namespace QV::AB {
class InterfaceQSA;
class HostConfigurationStore;
class ImpQSASoundCardForm;
class ImpQSAMidiForm;
} // namespace QV::AB

namespace QV::QGL {
class SwitchControl;
}


// The base of every page: the engine, the close callback and the change
// flags.
class OptSubForm : public QV::QGL::Form, protected QV::QGL::ControlListener {
public:
    explicit OptSubForm(const OptionDialogArguments& arguments = {});
    // The engine, address and program services of the dialog (the page
    // host hands them over before the page's form is loaded).
    virtual void setArguments(const OptionDialogArguments& arguments) { arguments_ = arguments; }
    int32_t resultFlags() const noexcept { return flags_; }
    // Ends the dialog at once with `flags` as its result.
    std::function<void(int32_t flags)> closeDialog;
    // The text of a label, switch or text field, the state of a switch (-1:
    // none).
    std::string text(int32_t id);
    int32_t switchState(int32_t id);
    QV::QGL::ValueEditControl* valueEdit(int32_t id);
    // Sets the value edit's value when the form has that edit.
    void setEditValue(int32_t id, double value);

    // One entry of a menu button's menu.
    struct MenuChoice {
        std::string label;
        bool separator = false;
        bool checkbox = false;
        bool checked = false;
    };
    // What a menu button offers now, and a pick from it (the entry's
    // position, separators counted) as the popup menu reports it.
    virtual std::vector<MenuChoice> menuChoices(int32_t menuId);
    virtual void chooseMenuEntry(int32_t menuId, int32_t position);
    // Opens a menu button's menu below it, filled afresh; false when empty.
    bool openMenu(int32_t menuId);
    QV::QGL::PopupMenuControl* menu() noexcept { return menu_; }

    static constexpr int32_t kMenuPopupId = 5555;

    // The first opening listens to every control of the form and builds
    // the page (build).
    void open() override;

protected:
    // Sets the page's controls from what they show (the form is loaded).
    virtual void build() {}
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    // Handles the page's own controls; menu buttons and the popup are
    // handled before.
    virtual bool onPageEvent(int32_t, int32_t, intptr_t) { return false; }
    void raiseFlags(int32_t flags) noexcept { flags_ |= flags; }
    // The form's switch `id` opens its menu; its text shows the current
    // choice.
    void addMenuButton(int32_t id);
    void setMenuButtonText(int32_t id, const std::string& text);
    // "Please close and restart Zantrel for the changes to become
    // effective." (information, OK).
    static void showRestartMessage();

    // The window the page shows in (null while it shows in none).
    QV::UIA::WindowBase* hostWindow();

    OptionDialogArguments arguments_;

private:
    int32_t flags_ = 0;
    std::vector<int32_t> menuButtons_;
    QV::QGL::PopupMenuControl* menu_ = nullptr;
    int32_t openMenuId_ = 0;
};

// The page host of an option dialog: shows the page of an index, dropping
// the one before, and hands the dialog's arguments to every page it makes.
class OptionPageHost : public QV::QGL::SubFormControl {
public:
    explicit OptionPageHost(const OptionDialogArguments& arguments = {}) : arguments_(arguments) {}
    void setArguments(const OptionDialogArguments& arguments) { arguments_ = arguments; }
    // The page of `index`: the form class of that name from form resource
    // `formId` (a negative id: made in code by createForm).
    void showPage(int32_t index, const char* formClass, int32_t formId);
    int32_t pageIndex() const noexcept { return index_; }
    std::unique_ptr<QV::QGL::Form> createForm() override;

protected:
    OptionDialogArguments arguments_;

private:
    int32_t index_ = -1;
};

// The options dialog's page host.
class OptSubFormControl : public OptionPageHost {
public:
    using OptionPageHost::OptionPageHost;
    static QV::QGL::Control* create() { return new (std::nothrow) OptSubFormControl; }
    OptSubForm* page() const noexcept { return dynamic_cast<OptSubForm*>(embeddedForm()); }
};

class OptDialogForm : public OptionDialogForm {
public:
    enum ControlId : int32_t { kPageHostId = 1, kFirstTabId = 3, kCloseButtonId = 30 };
    static constexpr int32_t kPageCount = 9;
    static constexpr int32_t kWidth = 800;
    static constexpr int32_t kHeight = 330;
    static constexpr int32_t kPageTop = 36;
    static constexpr int32_t kFormId = 183;

    explicit OptDialogForm(const OptionDialogArguments& arguments);
    int32_t formResourceId() const noexcept override { return kFormId; }
    // The page class and form resource of a page index.
    static const char* pageClass(int32_t index) noexcept;
    static int32_t pageFormId(int32_t index) noexcept;
    // The tab switch of a page index.
    static int32_t tabId(int32_t index) noexcept;
    // Whether the page of an index is made here and can show with these
    // arguments.
    static bool pageBuilt(int32_t index, const OptionDialogArguments& arguments) noexcept;
    void showPage(int32_t index);
    int32_t pageIndex() const noexcept { return host_ ? host_->pageIndex() : -1; }
    OptSubForm* page() const noexcept { return host_ ? host_->page() : nullptr; }

    void open() override;
    // A device or rate chosen on the audio or MIDI page is in force at once:
    // the engine takes the rate however the dialog ends, not only on Close
    // while that page shows. So do the browser and the panels show a change
    // of the handling page: the file order, the undo buttons.
    int32_t lastingFlags() const noexcept override;

protected:
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    int32_t defaultButtonId() const noexcept override { return kCloseButtonId; }

private:
    static constexpr int32_t kLastingPageFlags = kOptionsRefreshBrowser | kOptionsRefreshPanels;
    OptionDialogArguments arguments_;
    OptSubFormControl* host_ = nullptr;
    int32_t lastingFlags_ = 0;
};

// The audio setup's Audio and MIDI pages as sub-forms of the options'
// audio and MIDI pages ("ABAudioConfigSF", "ABMidiConfigSF"): each makes
// its page on the program's audio interface the options page made current
// (setCurrentAudioInterface), none without one.
template <class Page>
class AudioSetupSubForm : public QV::QGL::SubFormControl {
public:
    static QV::QGL::Control* create() { return new (std::nothrow) AudioSetupSubForm; }
    std::unique_ptr<QV::QGL::Form> createForm() override;
    Page* page() const noexcept;
};
using AudioConfigSubForm = AudioSetupSubForm<QV::AB::ImpQSASoundCardForm>;
using MidiConfigSubForm = AudioSetupSubForm<QV::AB::ImpQSAMidiForm>;
// The interface and stored configuration the setup sub-forms are made on
// (null: none).
void setCurrentAudioInterface(QV::AB::InterfaceQSA* audio, QV::AB::HostConfigurationStore* configuration);

// The audio page (index 7): the audio setup's Audio page (sub-form 1 of
// its form); shown, it asks for the sample rate check. Its choices take
// effect at once, and closing stores the set-up then in force, however the
// dialog ends.
class OptAudioForm : public OptSubForm {
public:
    static constexpr int32_t kSubFormId = 1;
    static constexpr int32_t kFormId = 50;
    explicit OptAudioForm(const OptionDialogArguments& arguments = {});
    static QV::QGL::Form* create() { return new (std::nothrow) OptAudioForm; }
    // The page's interface becomes the current one before the form loads.
    void setArguments(const OptionDialogArguments& arguments) override;
    void open() override;
    void close() override;
};

// The MIDI page (index 8): the audio setup's MIDI page (sub-form 1);
// shown, it asks for the sample rate check. Closing stores the set-up as
// the audio page does.
class OptMIDIForm : public OptSubForm {
public:
    static constexpr int32_t kSubFormId = 1;
    static constexpr int32_t kFormId = 5;
    explicit OptMIDIForm(const OptionDialogArguments& arguments = {});
    static QV::QGL::Form* create() { return new (std::nothrow) OptMIDIForm; }
    void setArguments(const OptionDialogArguments& arguments) override;
    void open() override;
    void close() override;
};

// The usage-data page (index 6): whether anonymous usage data is sent.
class OptUsageDataForm : public OptSubForm {
public:
    enum ControlId : int32_t { kEnableId = 56, kDisableId = 57 };
    static constexpr int32_t kFormId = 120;
    explicit OptUsageDataForm(const OptionDialogArguments& arguments = {});
    static QV::QGL::Form* create() { return new (std::nothrow) OptUsageDataForm; }

protected:
    void build() override;
    bool onPageEvent(int32_t controlId, int32_t code, intptr_t data) override;

private:
    void show();
};

// The load/import page (index 3): switches of the loading, import and save
// preferences.
class OptLoadSaveForm : public OptSubForm {
public:
    enum ControlId : int32_t { kWavId = 37, kAiffId = 38 };
    static constexpr int32_t kFormId = 188;
    explicit OptLoadSaveForm(const OptionDialogArguments& arguments = {});
    static QV::QGL::Form* create() { return new (std::nothrow) OptLoadSaveForm; }

protected:
    void build() override;
    bool onPageEvent(int32_t controlId, int32_t code, intptr_t data) override;

private:
    void show();
};

// The interface page (index 0): the keyboard's mapping display, the
// mapping editor's unselected groups, the browser's auto-refresh, the
// language of the next start ("Locale", empty for automatic) and the
// stored window sizes put back.
class OptAppearanceForm : public OptSubForm {
public:
    enum ControlId : int32_t {
        kShowMappingId = 33,
        kSelectedGroupsOnlyId = 36,
        kAutoRefreshId = 40,
        kLanguageMenuId = 41,
        kResetSizeId = 43,
    };
    static constexpr int32_t kFormId = 184;
    explicit OptAppearanceForm(const OptionDialogArguments& arguments = {});
    static QV::QGL::Form* create() { return new (std::nothrow) OptAppearanceForm; }
    // The menu lists the languages of the program's catalogues and
    // "Automatic", by code; the stored one is ticked.
    std::vector<MenuChoice> menuChoices(int32_t menuId) override;
    void chooseMenuEntry(int32_t menuId, int32_t position) override;

protected:
    void build() override;
    bool onPageEvent(int32_t controlId, int32_t code, intptr_t data) override;

private:
    void showLanguage();
    // Code and display name, by code; the automatic entry has the empty code.
    std::vector<std::pair<std::string, std::string>> languages_;
};

// The database page (index 4): what the content database scans (the
// samples switch, the folder and volume list) and whether loaded and saved
// files are added to it; Update and Reset and Scan stop the database's
// running jobs, leave their request for the database and end the dialog.
class OptSearchDBForm : public OptSubForm {
public:
    enum ControlId : int32_t {
        kSamplesId = 36,
        kListId = 37,
        kAddId = 38,
        kRemoveId = 39,
        kAutoAddId = 40,
        kUpdateId = 41,
        kResetId = 42,
    };
    static constexpr uint32_t kListColour = 0xFF1A1A1Au;
    static constexpr int32_t kFormId = 57;
    explicit OptSearchDBForm(const OptionDialogArguments& arguments = {});
    static QV::QGL::Form* create() { return new (std::nothrow) OptSearchDBForm; }
    void open() override;

protected:
    void build() override;
    bool onPageEvent(int32_t controlId, int32_t code, intptr_t data) override;

private:
    void fillList();
    void addFolder();
    void resetAndScan();
};

// The direct-from-disk page (index 5): the global override of every
// instrument's preload buffer size. A change that takes effect loads the
// streamed samples of every instrument again.
class OptDFDForm : public OptSubForm {
public:
    enum ControlId : int32_t { kMemoryTextId = 5, kSizeTextId = 14, kSliderId = 30, kOverrideId = 42 };
    static constexpr int32_t kFormId = 118;
    explicit OptDFDForm(const OptionDialogArguments& arguments = {});
    static QV::QGL::Form* create() { return new (std::nothrow) OptDFDForm; }
    // "%5.1f GB" of the memory the engine may give samples: `units` of
    // `unitSize` bytes, but never less than 512 MiB.
    static std::string memoryText(uint64_t unitSize, uint64_t units);
    // The slider position of a size, and the size of a position.
    static double sliderPosition(int32_t bytes) noexcept;
    static int32_t sizeAt(double position) noexcept;
    // How often the samples were loaded again (tests).
    int32_t reloads() const noexcept { return reloads_; }

protected:
    void build() override;
    bool onPageEvent(int32_t controlId, int32_t code, intptr_t data) override;

private:
    void show();
    void reloadAll();
    int32_t reloads_ = 0;
};

// The handling page (index 2): solo mode, computer-keyboard playing, the
// browser's double click and file order, the default root key, the MIDI
// channel of loaded instruments, undo, and the external wave editor (any
// file the system may run, chosen in the program-file dialog).
class OptHandlingForm : public OptSubForm {
public:
    enum ControlId : int32_t {
        kWaveEditorId = 3,
        kChooseWaveEditorId = 43,
        kBrowserDoubleClickId = 25,
        kFilesBeforeFoldersId = 27,
        kUndoId = 29,
        kComputerKeyboardId = 33,
        kSoloInPlaceId = 37,
        kSoloLatchId = 38,
        kMidiChannelMenuId = 45,
        kVelocityId = 62,
        kRootKeyId = 66,
    };
    static constexpr int32_t kFormId = 186;
    explicit OptHandlingForm(const OptionDialogArguments& arguments = {});
    static QV::QGL::Form* create() { return new (std::nothrow) OptHandlingForm; }
    std::vector<MenuChoice> menuChoices(int32_t menuId) override;
    void chooseMenuEntry(int32_t menuId, int32_t position) override;

protected:
    void build() override;
    bool onPageEvent(int32_t controlId, int32_t code, intptr_t data) override;

private:
    void show();
    void chooseWaveEditor();
};

// The engine page (index 1): the default volume, the processors used, the
// offline interpolation, the overload protection and what MIDI is sent out.
class OptEngineForm : public OptSubForm {
public:
    enum ControlId : int32_t {
        kCoresCaptionId = 31,
        kInterpolationMenuId = 35,
        kMinus6dBId = 37,
        kZerodBId = 38,
        kOverloadMenuId = 40,
        kMidiOutMenuId = 41,
        kCoresMenuId = 44,
    };
    // `processors`: the machine's (0: asked of the system).
    static constexpr int32_t kFormId = 185;
    explicit OptEngineForm(const OptionDialogArguments& arguments = {}, uint32_t processors = 0);
    static QV::QGL::Form* create() { return new (std::nothrow) OptEngineForm; }
    std::vector<MenuChoice> menuChoices(int32_t menuId) override;
    void chooseMenuEntry(int32_t menuId, int32_t position) override;
    // The processor counts the core menu offers, 1 .. min(processors, 16).
    static int32_t coreChoices(uint32_t processors) noexcept;

protected:
    void build() override;
    bool onPageEvent(int32_t controlId, int32_t code, intptr_t data) override;

private:
    void show();
    uint32_t processors_;
};
