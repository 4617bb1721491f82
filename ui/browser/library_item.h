#pragma once
// LibraryItem ("LibraryItem", form resource 76): one content library of the
// libraries tab as a banner with the library's picture and name. With the
// library's content present its buttons unfold a file list below the
// banner: the library's "Instruments" or "Multis" folder, or the whole
// library folder ("Browse") when it has no "Instruments" folder. Files in
// that list load, drag out or show their facts in the info bar; the options
// menu opens the library folder, removes the library and opens the
// documents of its "Documentation" folder. A library whose content is gone
// says so and offers "Locate" and "Remove".
//
// LibraryItemSFC ("LibraryItemSFC"): the sub-form control that hosts one
// banner inside the tab's scrolling list.
//
// Everything named from the library folder (pictures, documents) is taken
// only when it resolves inside that folder: links that lead out of it are
// not followed, and the documentation walk stops at 8 levels and 500
// entries. Only regular files are offered as documents.
//
// Threads: GUI thread. Remove and Locate run as closures queued to the GUI
// thread, after the banner's handler has returned, because they rebuild the
// list that owns the banner.

#include "ui/quickload/browser_list_drop_data.h"

#include "ui/toolkit/form.h"
#include "ui/toolkit/sub_form_control.h"

#include "engine/paths/path.h"

#include "varave/gp/file_name.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ButtonMenuControlWrapper;
class ContentLibrary;
class LibraryList;
namespace QV::DB {
struct PatchInfo;
}
namespace QV::QGL {
class LabelControl;
class PopupMenu;
class SwitchControl;
class TextEditControl;
} // namespace QV::QGL

// What a banner needs of the list that holds it (the libraries tab's
// scrolling list).
class LibraryItemOwner {
public:
    virtual ~LibraryItemOwner() = default;
    // Places the banners one below the other after a change of height.
    virtual void layoutItems() = 0;
    // Ends a pending pick-up of a banner.
    virtual void resetDrag() = 0;
    // True while a reorder animation runs: the banners ignore their events.
    virtual bool isMovingItem() const = 0;
    // Loads a file chosen in a banner.
    virtual void openFile(const BPath& path) = 0;
    // Takes the library off the tab (runs from the GUI thread's queue).
    virtual void removeLibrary(int32_t libraryId, uint32_t subId) = 0;
    // Asks the user for the library's folder (runs from the queue).
    virtual void locateLibrary(int32_t libraryId, uint32_t subId) = 0;
    // Shows a file's facts in the main window's info bar.
    virtual void showFileDescription(const QV::DB::PatchInfo& info) = 0;
    // The list's scroll offset and the height of its visible part; a
    // banner scrolls itself into view through setScrollOffset.
    virtual int32_t scrollOffset() const = 0;
    virtual int32_t visibleHeight() const = 0;
    virtual void setScrollOffset(int32_t offset) = 0;
};

// The built-in banner picture of a library: looked up by sub-id when it is
// not 0, else by library id; -1 when there is none.
int32_t builtInLibraryPicture(int32_t libraryId, uint32_t subId);
// The file kind a dragged library file carries: its extension compared as
// a whole, ignoring case ("zqi" 17, "zqm" 51, "zqb" 54, else 0).
uint16_t libraryFileKind(const BPath& path);
// easeOutExpo: start + change x (1 - 2^(-10 t / duration)), start + change
// at the duration itself.
float easeOutExpo(float t, float start, float change, float duration);

class LibraryItemSFC;

class LibraryItem : public QV::QGL::Form, public QV::QGL::ControlListener {
public:
    static constexpr const char* kClassName = "LibraryItem";
    static constexpr int32_t kFormId = 76;
    static constexpr int32_t kCollapsedHeight = 99;
    // Picture ids.
    static constexpr int32_t kDefaultPicture = 22;
    static constexpr int32_t kListRowHeight = 40;
    // Control ids.
    static constexpr int32_t kDefaultPictureLabel = 1;
    static constexpr int32_t kNameLabel = 2;
    static constexpr int32_t kNotFoundText = 3;
    static constexpr int32_t kInstrumentsButton = 4;
    static constexpr int32_t kMultisButton = 5;
    static constexpr int32_t kPictureLabel = 6;
    static constexpr int32_t kFileList = 11;
    static constexpr int32_t kWarningIcon = 12;
    static constexpr int32_t kRemoveButton = 13;
    static constexpr int32_t kLocateButton = 14;
    static constexpr int32_t kContextMenu = 16;
    static constexpr int32_t kListBackground = 17;
    static constexpr int32_t kNotFoundOverlay = 20;
    static constexpr int32_t kOptionsButton = 21;
    // Options-menu ids beside the documents (0, 1, 2, ...).
    static constexpr int32_t kOpenFolderItem = 1001;
    static constexpr int32_t kRemoveItem = 1002;
    // The documentation walk's bounds.
    static constexpr int32_t kMaxDocumentationDepth = 8;
    static constexpr int32_t kMaxDocumentationEntries = 500;
    // Timer ticks between two looks at the unfolded folder on disk.
    static constexpr int32_t kFolderCheckTicks = 25;

    static QV::QGL::Form* create();

    LibraryItem();
    ~LibraryItem() override;

    void open() override;
    void close() override;
    void setSize(int32_t width, int32_t height) override;
    bool handleEvent(int32_t code, intptr_t data) override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

    void setHost(LibraryItemSFC* host) noexcept { host_ = host; }
    LibraryItemSFC* host() const noexcept { return host_; }
    // Once per banner; nothing for a null record or owner.
    void setLibrary(ContentLibrary* library, LibraryItemOwner* owner);
    ContentLibrary* library() const noexcept { return library_; }
    bool isInitialised() const noexcept { return initialised_; }
    bool isExpanded() const noexcept { return expanded_; }
    bool contentFound() const noexcept { return contentFound_; }

    bool checkContent() const;
    bool hasMultis() const;
    void loadBanner();
    // 0 when the library folder was scanned, else -1 (no menu then).
    int32_t buildOptionsMenu();
    // 0, or -1 when the list could not be filled.
    int32_t showListMode(int32_t mode);
    void updateLayout();
    bool startFileDrag();
    void showFileInfo(const BPath& path);
    void scrollIntoView();
    // The height the animation runs to (0 when none runs).
    int32_t targetHeight() const noexcept { return targetHeight_; }

    LibraryList* fileList() const noexcept { return list_; }
    ButtonMenuControlWrapper* optionsButton() const noexcept { return options_; }
    ButtonMenuControlWrapper* contextMenu() const noexcept { return contextMenu_; }
    const std::vector<QV::GP::FileName>& documentationEntries() const noexcept { return documents_; }
    const BrowserListDropData& dragPayload() const noexcept { return payload_; }

private:
    template <class T> T* bind(int32_t id);
    void addDocumentationEntries(const std::string& folder, QV::QGL::PopupMenu& menu, int32_t pass, int32_t depth);
    void layoutControls(int32_t width);
    void relayout();
    // After a list that could not be filled: the banner as it was before the
    // press, its buttons included.
    void restoreList(bool wasExpanded, int32_t wasMode);
    void stepAnimation();
    void runOptionsPick(int64_t id);
    void openContextFolder();
    bool insideLibrary(const std::string& path) const;
    std::string libraryFolderText() const;

    LibraryItemSFC* host_ = nullptr;
    LibraryItemOwner* owner_ = nullptr;
    ContentLibrary* library_ = nullptr;
    bool initialised_ = false;
    bool expanded_ = false;
    bool contentFound_ = false;

    QV::QGL::LabelControl* picture_ = nullptr;
    QV::QGL::LabelControl* defaultPicture_ = nullptr;
    QV::QGL::LabelControl* overlay_ = nullptr;
    QV::QGL::LabelControl* name_ = nullptr;
    QV::QGL::Control* notFoundText_ = nullptr;
    QV::QGL::LabelControl* warning_ = nullptr;
    QV::QGL::SwitchControl* instruments_ = nullptr;
    QV::QGL::SwitchControl* multis_ = nullptr;
    QV::QGL::SwitchControl* remove_ = nullptr;
    QV::QGL::SwitchControl* locate_ = nullptr;
    ButtonMenuControlWrapper* options_ = nullptr;
    LibraryList* list_ = nullptr;
    QV::QGL::LabelControl* listBackground_ = nullptr;
    ButtonMenuControlWrapper* contextMenu_ = nullptr;

    int32_t targetHeight_ = 0;
    int32_t folderCheckTicks_ = 0;
    std::chrono::steady_clock::time_point animationStart_;
    std::vector<QV::GP::FileName> documents_;
    int32_t documentBudget_ = 0;
    std::vector<BrowserDragPath> dragged_;
    BrowserListDropData payload_{BrowserListDropData::kFromFiles};
};

class LibraryItemSFC : public QV::QGL::SubFormControl {
public:
    static constexpr const char* kClassName = "LibraryItemSFC";
    static QV::QGL::Control* create();

    LibraryItemSFC();
    // The hosted banner; null until its form was made.
    LibraryItem* item() const noexcept { return item_; }
    std::unique_ptr<QV::QGL::Form> createForm() override;

private:
    LibraryItem* item_ = nullptr;
};
