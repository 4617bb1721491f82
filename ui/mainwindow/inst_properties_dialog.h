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
// Threads: GUI thread.

#include "app/option_dialogs.h"
#include "ui/mainwindow/options_dialog.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QV::QGL {
class LabelControl;
class PictureManager;
} // namespace QV::QGL
namespace QV::UIA {
class Picture;
}

// The page base: an options page that reads the instrument in refresh().
class InstPropertyPage : public OptSubForm {
public:
    explicit InstPropertyPage(const OptionDialogArguments& arguments);
    virtual void refresh() = 0;

protected:
    // A menu button made in code.
    void addMenuButtonAt(int32_t id, const QV::GP::Rect& rect);
};

class InstPropertyPageSubFormCtrl : public OptionPageHost {
public:
    using OptionPageHost::OptionPageHost;
    InstPropertyPage* page() const noexcept { return static_cast<InstPropertyPage*>(embeddedForm()); }
    std::unique_ptr<QV::QGL::Form> createForm() override;
};

class InstPropertiesDialogForm : public OptionDialogForm {
public:
    enum ControlId : int32_t { kPageHostId = 1, kCloseButtonId = 30 };
    static constexpr int32_t kPageCount = 6;
    static constexpr int32_t kWidth = 620;
    static constexpr int32_t kHeight = 350;
    static constexpr int32_t kPageTop = 36;

    explicit InstPropertiesDialogForm(const OptionDialogArguments& arguments);
    static int32_t tabId(int32_t index) noexcept;
    // Whether the page of an index is made here for this instrument.
    bool pageBuilt(int32_t index) const noexcept;
    void selectPage(int32_t index);
    int32_t pageIndex() const noexcept { return host_->pageIndex(); }
    InstPropertyPage* page() const noexcept { return host_->page(); }

    void open() override;

protected:
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

private:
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
    explicit InstPropertyPageInst(const OptionDialogArguments& arguments);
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
    explicit InstPropertyPageDFD(const OptionDialogArguments& arguments);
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

// The icon list of the info page: one switch per icon, the instrument's on.
// A form of its own (the switch ids would clash with the page's).
class CatIconListSubForm : public QV::QGL::Form, private QV::QGL::ControlListener {
public:
    static constexpr int32_t kIconCount = 29;
    // The switch of icon `index` (0 .. 28).
    static int32_t iconSwitchId(int32_t index) noexcept { return index < kIconCount - 1 ? 2 * (index + 1) : 57; }

    explicit CatIconListSubForm(const OptionDialogArguments& arguments);
    void refresh();
    int32_t switchState(int32_t index);

private:
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    OptionDialogArguments arguments_;
};

class CatIconListSubFormControl : public QV::QGL::SubFormControl {
public:
    explicit CatIconListSubFormControl(const OptionDialogArguments& arguments) : arguments_(arguments) {}
    std::unique_ptr<QV::QGL::Form> createForm() override { return std::make_unique<CatIconListSubForm>(arguments_); }
    CatIconListSubForm* icons() const noexcept { return static_cast<CatIconListSubForm*>(embeddedForm()); }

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

    explicit InstPropertyPageInfo(const OptionDialogArguments& arguments);
    // The icon list, null before the page opened.
    CatIconListSubForm* icons() const;
    void refresh() override;
    std::vector<MenuChoice> menuChoices(int32_t menuId) override;
    void chooseMenuEntry(int32_t menuId, int32_t position) override;
    // A committed entry of a text field.
    void enterText(int32_t id, const std::string& text);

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
    explicit InstPropertyPageSnapshot(const OptionDialogArguments& arguments);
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

    explicit InstPropertyPageLibraryInfo(const OptionDialogArguments& arguments);
    ~InstPropertyPageLibraryInfo() override;
    void open() override;
    // The page reads the instrument once, when it is built.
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
    explicit InstPropertyPageController(const OptionDialogArguments& arguments);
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
    explicit InstPropertyPageVoiceHandling(const OptionDialogArguments& arguments);
    void refresh() override;
    std::vector<MenuChoice> menuChoices(int32_t menuId) override;
    void chooseMenuEntry(int32_t menuId, int32_t position) override;

protected:
    bool onPageEvent(int32_t controlId, int32_t code, intptr_t data) override;
};
