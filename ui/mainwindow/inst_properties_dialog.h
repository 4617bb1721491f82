#pragma once
// The instrument options dialog ("Instrument Options"): tabs over one page
// at a time and Close. Each page edits the instrument at the dialog's
// address through the engine's instrument settings, at once, and reads the
// instrument afresh whenever it is shown. The page shown is remembered in
// "tabIdxInstProperties".
//
// Pages by index: 0 instrument (key-switch default, transpose, key and
// velocity ranges as note names, the wallpaper, the resource container), 1 direct-from-disk (the preload buffer),
// 2 controller (sustain pedal, volume range, volume and pan, all notes
// off), 3 info (icon, description, author, web link, categories), 5 voice
// handling (voice stealing, fade-out, the time-stretch voice limits), 4
// snapshots (the user and factory snapshot folders). A library instrument
// shows the library info page as page 3.
//
// The frame is form resource 65 and each page its own: 66 instrument, 78
// direct-from-disk, 94 controller, 103 info (its icon list 132), 195
// library info, 90 snapshots and 20 voice handling. The pages are made by
// class name through the UI class table and bind their controls by id
// when they first open.
//
// Threads: GUI thread.

#include "app/option_dialogs.h"
#include "ui/mainwindow/options_dialog.h"

#include "ui/toolkit/scrollable_pane.h"

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace QV::QGL {
class LabelControl;
class PictureManager;
} // namespace QV::QGL
namespace QV::UIA {
class Picture;
}
class MultiLineTextEdit;

// The page base: an options page that reads the instrument in refresh().
class InstPropertyPage : public OptSubForm {
public:
    using OptSubForm::OptSubForm;
    virtual void refresh() = 0;
    // The instrument the page edits (the page host gives it).
    void setTarget(BEngine* engine, int32_t address);

protected:
    // An edit of the instrument's settings through control `controlId`: it
    // now differs from its file, so removing it or quitting asks before the
    // edit is lost, and it is an undo step (consecutive edits of one control
    // make one).
    void markEdited(int32_t controlId);
};

class InstPropertyPageSubFormCtrl : public OptionPageHost {
public:
    using OptionPageHost::OptionPageHost;
    static QV::QGL::Control* create() { return new (std::nothrow) InstPropertyPageSubFormCtrl; }
    InstPropertyPage* page() const noexcept { return dynamic_cast<InstPropertyPage*>(embeddedForm()); }
};

class InstPropertiesDialogForm : public OptionDialogForm {
public:
    enum ControlId : int32_t { kPageHostId = 1, kCloseButtonId = 30 };
    static constexpr int32_t kPageCount = 6;
    static constexpr int32_t kWidth = 620;
    static constexpr int32_t kHeight = 350;
    static constexpr int32_t kPageTop = 36;
    static constexpr int32_t kFormId = 65;

    explicit InstPropertiesDialogForm(const OptionDialogArguments& arguments);
    int32_t formResourceId() const noexcept override { return kFormId; }
    static int32_t tabId(int32_t index) noexcept;
    // The page class and form resource of an index for this instrument.
    const char* pageClass(int32_t index) const noexcept;
    static int32_t pageFormId(int32_t index, bool library) noexcept;
    // Whether the page of an index is made here for this instrument.
    bool pageBuilt(int32_t index) const noexcept;
    void selectPage(int32_t index);
    int32_t pageIndex() const noexcept { return host_ ? host_->pageIndex() : -1; }
    InstPropertyPage* page() const noexcept { return host_ ? host_->page() : nullptr; }

    void open() override;

protected:
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    int32_t defaultButtonId() const noexcept override { return kCloseButtonId; }

private:
    OptionDialogArguments arguments_;
    InstPropertyPageSubFormCtrl* host_ = nullptr;
};

class InstPropertyPageInst : public InstPropertyPage {
public:
    enum ControlId : int32_t {
        kWallpaperId = 3,
        kContainerId = 4,
        kClearContainerId = 11,
        kClearWallpaperId = 12,
        kChooseWallpaperId = 44,
        kChooseContainerId = 45,
        kCreateContainerId = 46,
        kKeySwitchId = 61,
        kTransposeId = 62,
        kLowKeyId = 63,
        kHighKeyId = 64,
        kLowVelocityId = 65,
        kHighVelocityId = 66,
    };
    static constexpr int32_t kFormId = 66;
    explicit InstPropertyPageInst(const OptionDialogArguments& arguments = {});
    static QV::QGL::Form* create() { return new (std::nothrow) InstPropertyPageInst; }
    void build() override;
    void refresh() override;

    // The picture file dialog (through the form manager's file dialog); a
    // confirmed file becomes the wallpaper.
    void chooseWallpaper();
    // The resource container: a chosen container file becomes the
    // instrument's; Create packs the "Resources" folder beside the file
    // named (offering to make an empty structure when there is none) and
    // takes the container when it was written; each marks the instrument
    // changed.
    void chooseContainer();
    void createContainer();
    void clearContainer();

protected:
    bool onPageEvent(int32_t controlId, int32_t code, intptr_t data) override;

private:
    // The file dialog of that kind at the current container's folder; false
    // when cancelled or the name leads out of its folder (said on screen).
    bool askForContainer(int32_t dialogKind, BPath& chosen);
    // The container's path, an undo step of its own as the page's other
    // edits are (named by the control that chose it).
    void takeContainer(const BPath& container, int32_t controlId);
};

class InstPropertyPageDFD : public InstPropertyPage {
public:
    enum ControlId : int32_t {
        kSizeTextId = 14,
        kOverrideNoteId = 16,
        kCaptionId = 20,
        kBackgroundLoadingId = 25,
        kSliderId = 30,
    };
    static constexpr int32_t kFormId = 78;
    explicit InstPropertyPageDFD(const OptionDialogArguments& arguments = {});
    static QV::QGL::Form* create() { return new (std::nothrow) InstPropertyPageDFD; }
    void build() override;
    void refresh() override;
    // The slider position of a preload size, and the size of a position.
    static double sliderPosition(int32_t bytes) noexcept;
    static int32_t sizeAt(double position) noexcept;
    // The slider was let go: the instrument's streamed samples load again
    // with the new size.
    void sliderReleased();

protected:
    bool onPageEvent(int32_t controlId, int32_t code, intptr_t data) override;
};

// The icon list of the info page (form resource 132): one switch per icon
// in a row that scrolls sideways, the instrument's on. A form of its own
// (the switch ids would clash with the page's).
class CatIconListSubForm : public QV::QGL::ScrollableForm, private QV::QGL::ControlListener {
public:
    static constexpr int32_t kFormId = 132;
    static constexpr int32_t kIconCount = 29;
    static constexpr uint32_t kColour = 0xFF1A1A1Au;
    // The switch of icon `index` (0 .. 28).
    static int32_t iconSwitchId(int32_t index) noexcept { return index < kIconCount - 1 ? 2 * (index + 1) : 57; }

    explicit CatIconListSubForm(const OptionDialogArguments& arguments = {}) : arguments_(arguments) {}
    static QV::QGL::Form* create() { return new (std::nothrow) CatIconListSubForm; }
    void setArguments(const OptionDialogArguments& arguments) { arguments_ = arguments; }
    // Takes the host's size and scrolls over the icons.
    void open() override;
    // The instrument's icon switched on and scrolled towards the left edge.
    void refresh();
    int32_t switchState(int32_t index);

private:
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    OptionDialogArguments arguments_;
};

class CatIconListSubFormControl : public QV::QGL::SubFormControl {
public:
    explicit CatIconListSubFormControl(const OptionDialogArguments& arguments = {}) : arguments_(arguments) {}
    static QV::QGL::Control* create() { return new (std::nothrow) CatIconListSubFormControl; }
    // Kept for the icon list and handed to it (also when it exists).
    void setArguments(const OptionDialogArguments& arguments);
    std::unique_ptr<QV::QGL::Form> createForm() override;
    CatIconListSubForm* icons() const noexcept { return dynamic_cast<CatIconListSubForm*>(embeddedForm()); }

private:
    OptionDialogArguments arguments_;
};

// The info page: the instrument's icon, description, author, web link and
// three categories.
class InstPropertyPageInfo : public InstPropertyPage {
public:
    enum ControlId : int32_t {
        kIconListId = 1,
        kDescriptionId = 2,
        kAuthorId = 3,
        kCategory1MenuId = 4,
        kCategory2MenuId = 5,
        kCategory3MenuId = 6,
        kWebLinkId = 7,
    };
    static constexpr int32_t kAuthorCharacters = 8;

    static constexpr int32_t kFormId = 103;
    explicit InstPropertyPageInfo(const OptionDialogArguments& arguments = {});
    static QV::QGL::Form* create() { return new (std::nothrow) InstPropertyPageInfo; }
    // The icon list, null before the page opened.
    CatIconListSubForm* icons() const;
    // Also handed to the icon list.
    void setArguments(const OptionDialogArguments& arguments) override;
    void build() override;
    void refresh() override;
    std::vector<MenuChoice> menuChoices(int32_t menuId) override;
    void chooseMenuEntry(int32_t menuId, int32_t position) override;
    // A committed entry of a text field; the description's on each change.
    void enterText(int32_t id, const std::string& text);
    // The description's multi-line editor (null before the page opened).
    MultiLineTextEdit* descriptionEdit() const;

protected:
    bool onPageEvent(int32_t controlId, int32_t code, intptr_t data) override;
};

// The snapshot page: where the instrument's user snapshots are saved (Show
// opens the folder, offering to make it), its factory snapshot folder, and
// whether factory snapshots are offered. Reset, for a library instrument in
// the snapshot developer mode, names the factory folder after the
// instrument again.
class InstPropertyPageSnapshot : public InstPropertyPage {
public:
    enum ControlId : int32_t {
        kUserLine2Id = 8,
        kFactoryLine1Id = 9,
        kUserLine1Id = 11,
        kFactoryLine2Id = 12,
        kShowFactoryId = 25,
        kShowUserFolderId = 44,
        kResetId = 45,
    };
    static constexpr int32_t kFormId = 90;
    explicit InstPropertyPageSnapshot(const OptionDialogArguments& arguments = {});
    static QV::QGL::Form* create() { return new (std::nothrow) InstPropertyPageSnapshot; }
    void build() override;
    void refresh() override;
    // Shows a text over two labels: whole in the first when it fits, else
    // cut where the first label's width runs out (with a margin).
    static void splitOver(QV::QGL::LabelControl& first, QV::QGL::LabelControl& second, const std::string& text);

protected:
    bool onPageEvent(int32_t controlId, int32_t code, intptr_t data) override;

private:
    void showFactoryFolder(bool forced);
    void showUserFolder();
    bool library_ = false;
};

// The library info page (page 3 of a library instrument): the library's
// title, folder and version, its copyright and description texts (the
// instrument's own, else the library's "LibCopyright.txt" and
// "LibDescription.txt") and two pictures (the ones the instrument names,
// else the library's "AboutIconLibrary" and "AboutIconLibAuthor" files).
// The pictures are the page's own entries in the dialog's picture manager.
class InstPropertyPageLibraryInfo : public InstPropertyPage {
public:
    enum ControlId : int32_t {
        kPictureTwoId = 2,
        kPictureOneId = 4,
        kFolderId = 6,
        kTitleId = 28,
        kCopyrightId = 30,
        kVersionId = 31,
        kReadmeId = 33,
        kDescriptionId = 38,
        kVersionCaptionId = 61,
    };
    static constexpr int32_t kPictureWidth = 120;
    static constexpr int32_t kPictureHeight = 80;

    static constexpr int32_t kFormId = 195;
    explicit InstPropertyPageLibraryInfo(const OptionDialogArguments& arguments = {});
    static QV::QGL::Form* create() { return new (std::nothrow) InstPropertyPageLibraryInfo; }
    ~InstPropertyPageLibraryInfo() override;
    void open() override;
    // The page reads the instrument once, when it is built.
    void build() override;
    void refresh() override {}
    // The picture a label shows (null: none).
    QV::UIA::Picture* shownPicture(int32_t labelId) const;

private:
    void showPictures();
    // Loads one picture into a picture entry of the page and shows it in
    // the label; false when nothing loaded.
    bool showStoredPicture(int32_t labelId, const std::string& name);
    bool showLibraryPicture(int32_t labelId, const char* stem);
    bool place(int32_t labelId, std::unique_ptr<QV::UIA::Picture> picture);

    QV::QGL::PictureManager* pictures_ = nullptr;
    std::vector<uint32_t> ownIds_;
};

class InstPropertyPageController : public InstPropertyPage {
public:
    enum ControlId : int32_t { kVolumePanId = 21, kSustainMenuId = 24, kAllNotesOffId = 25, kVolumeRangeMenuId = 27 };
    static constexpr int32_t kFormId = 94;
    explicit InstPropertyPageController(const OptionDialogArguments& arguments = {});
    static QV::QGL::Form* create() { return new (std::nothrow) InstPropertyPageController; }
    void build() override;
    void refresh() override;
    std::vector<MenuChoice> menuChoices(int32_t menuId) override;
    void chooseMenuEntry(int32_t menuId, int32_t position) override;

protected:
    bool onPageEvent(int32_t controlId, int32_t code, intptr_t data) override;

private:
    float read(int32_t tag) const;
    void write(int32_t tag, float value);
};

class InstPropertyPageVoiceHandling : public InstPropertyPage {
public:
    enum ControlId : int32_t { kStealingMenuId = 24, kFadeOutId = 60, kStandardLimitId = 61, kHqLimitId = 62 };
    static constexpr int32_t kFormId = 20;
    explicit InstPropertyPageVoiceHandling(const OptionDialogArguments& arguments = {});
    static QV::QGL::Form* create() { return new (std::nothrow) InstPropertyPageVoiceHandling; }
    void build() override;
    void refresh() override;
    std::vector<MenuChoice> menuChoices(int32_t menuId) override;
    void chooseMenuEntry(int32_t menuId, int32_t position) override;

protected:
    bool onPageEvent(int32_t controlId, int32_t code, intptr_t data) override;
};
