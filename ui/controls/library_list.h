#pragma once
// LibraryList ("LibraryList"): the browser's one-column folder list of a
// content library. It shows the sub-folders and the instrument, bank and
// multi files of a current folder, one current folder per mode: 0 the
// library's "Instruments" folder, 1 its "Multis" folder, 2 browsing from
// the library folder itself. Double-clicking a folder goes into it, the
// parent row ("<folder>\..") goes up, a file is handed to the owner.
//
// The folders of modes 0 and 1 are kept relative to the library's root
// (the library named by the content filter and the second setting); that of
// mode 2 relative to the library folder.
//
// Row icons: 0 folder (1 while selected), 3 instrument or bank, 4 multi, 5
// the parent row (2 while selected).
//
// Notices (a LibraryListNotice): 100201 the current folder changed (after
// 100204, which carries the new full path and the mode), 100202 a file row
// was double-clicked (the row, the column, the event's modifiers and the
// file's path), 100203 the right button was released over the list.
//
// With the content filter (a value other than 0) a sub-folder is listed
// only when a library-instrument file lies somewhere below it; that search
// does not follow folder links that lead back to the listed folder or above
// it. Folders that cannot be listed (gone meanwhile) list nothing. A
// double click on a row whose entry is gone meanwhile lists the rows again
// (100201); a file row is then still handed on (100202) with the path it
// had, for the owner to say that it is not found.
//
// Threads: GUI thread.

#include "engine/paths/path.h"

#include "ui/toolkit/list_control.h"

#include <array>
#include <cstdint>
#include <vector>

struct LibraryListNotice {
    int32_t code = 1000;
    intptr_t event = 0; // the mouse record
    int32_t row = -1;
    int32_t column = 0;
    int32_t modifiers = 0;
    BPath path;
    int32_t mode = 0;
};

class LibraryList : public QV::QGL::ListControl {
public:
    static constexpr int32_t kInstrumentsMode = 0;
    static constexpr int32_t kMultisMode = 1;
    static constexpr int32_t kBrowseMode = 2;
    // Row icons.
    static constexpr int32_t kFolderIcon = 0;
    static constexpr int32_t kSelectedFolderIcon = 1;
    static constexpr int32_t kSelectedParentIcon = 2;
    static constexpr int32_t kInstrumentIcon = 3;
    static constexpr int32_t kMultiIcon = 4;
    static constexpr int32_t kParentIcon = 5;
    // Notices.
    static constexpr int32_t kFolderChangedEvent = 100201;
    static constexpr int32_t kFileActivatedEvent = 100202;
    static constexpr int32_t kContextEvent = 100203;
    static constexpr int32_t kPathChangedEvent = 100204;
    static constexpr uint32_t kListColour = 0xFF2F2F2Fu;

    static const char* className() noexcept { return "LibraryList"; }
    static QV::QGL::Control* create();

    // The row height lists take on attach (the library item sets 40).
    static int32_t defaultRowHeight() noexcept;
    static void setDefaultRowHeight(int32_t pixels) noexcept;

    LibraryList();

    // Finds the library's "Instruments" (only when exactly one folder's
    // name begins so, and it is that name) and "Multis" folders; 0 when the
    // folder was scanned, -1 for an empty folder or one that cannot be
    // read. The mode stays; the folders of modes 0 and 1 change only when
    // found.
    int32_t setLibraryFolder(const BPath& folder, int32_t contentFilter, int32_t setting);
    int32_t mode() const noexcept { return mode_; }
    // Stores the mode; the rows follow at the next refill.
    void setMode(int32_t mode);
    // The stored current folder of a mode.
    const BPath& folderOfMode(int32_t mode) const;
    // Makes a full path the current folder of a mode, in the form that mode
    // keeps; false (nothing changes) for a folder outside the library folder.
    bool setFolderOfMode(int32_t mode, const BPath& full);
    // The folder of a mode (-1: the current one) as a full path.
    BPath fullPath(int32_t mode = -1) const;
    bool hasParentRow() const;
    bool showsParentRow() const noexcept { return parentRow_; }
    // Rebuilds the rows for the current folder; 0 when rows were added.
    int32_t refill();
    // Rebuilds them when the current folder's entries changed on disk since
    // the last refill (a file saved into it or removed meanwhile), keeping
    // the selected rows that are still there; true when it did.
    bool refillIfChanged();
    // The paths of the current folder's entries named as the selected rows;
    // false when none.
    bool selectedPaths(std::vector<BPath>& out) const;
    // A row's icon between its plain and its selected look.
    void markRowSelected(int32_t row, bool selected);
    // Only folders holding a library-instrument file are listed (not 0).
    int32_t contentFilter() const noexcept { return contentFilter_; }

    bool handleEvent(int32_t code, intptr_t data) override;
    void attach(QV::QGL::Form& form) override;
    // The scroll range first; a redraw it asks for meanwhile is this one.
    void paneRedraw() override;

protected:
    void paintItem(QV::UIA::Picture& picture, int32_t row, int32_t column, const QV::GP::Rect& rect) override;

private:
    BPath storedForm(const BPath& full) const;
    BPath& currentFolder() { return folders_[std::size_t(mode_)]; }
    void activate(const QV::UIA::MouseButtonEventData& mouse);
    void folderChanged(const QV::UIA::MouseButtonEventData& mouse);
    void tell(int32_t code, LibraryListNotice notice);

    int32_t contentFilter_ = 0;
    int32_t setting_ = 0;
    bool redrawing_ = false;
    BPath root_;
    std::array<BPath, 3> folders_;
    BPath spare_;
    int32_t mode_ = kInstrumentsMode;
    bool parentRow_ = false;
    // The current folder's last-write time at the last refill.
    int64_t listedStamp_ = 0;
};
