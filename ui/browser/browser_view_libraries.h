#pragma once
// The libraries tab (`BrowserViewLibraries`, form 125, position 0 of the
// browser): the scrolling stack of library banners (control 1, a
// `BrowserLibrariesSFC`) over a draggable separator (6) and the instrument
// navigator (2), which the navigator toggle (19) shows or hides
// ("browserViewLibs_InfoVisible"). "Add Library" (18) asks for a folder and
// registers the libraries found in it; the refresh button (22) reads every
// library's description again and rebuilds the list.
//
// Threads: GUI thread.

#include "ui/browser/browser_view.h"

#include "engine/settings/library_folder_search.h"

#include <cstdint>

class BrowserLibraries;
class BrowserLibrariesSFC;
class InstrumentNavigator;
class InstrumentNavigatorSFCtrl;
namespace QV::QGL {
class SwitchControl;
}

// The reader of ".qvcnt" descriptors "Add Library" uses; the program's is
// the product service facade's. An empty one restores that.
void setLibraryDescriptorReader(LibraryDescriptorReader reader);
const LibraryDescriptorReader& libraryDescriptorReader();

class BrowserViewLibraries : public BrowserView {
public:
    static constexpr const char* kClassName = "BrowserViewLibraries";
    static constexpr int32_t kFormId = 125;
    // Control ids.
    static constexpr int32_t kListHost = 1;
    static constexpr int32_t kNavigatorHost = 2;
    static constexpr int32_t kSeparator = 6;
    static constexpr int32_t kListFrame = 13;
    static constexpr int32_t kAddButton = 18;
    static constexpr int32_t kNavigatorToggle = 19;
    static constexpr int32_t kRefreshButton = 22;
    static constexpr int32_t kSeparatorPicture = 71;
    // The navigator is refilled this often (milliseconds) from the timer.
    static constexpr int64_t kNavigatorPeriodMs = 500;
    static constexpr const char* kPathNotFoundMessage = "Could not find the desired file";

    static QV::QGL::Form* create();

    void buildForm() override;
    void initView() override;
    void arrangePanes() override;
    QV::QGL::Control* upperSeparator() const override;
    void setSize(int32_t width, int32_t height) override;
    bool handleEvent(int32_t code, intptr_t data) override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

    // Asks for a folder (the program's folder dialog) and adds the
    // libraries in it; a rebuild and the library-cache import request
    // follow a success.
    void addLibrary();
    void toggleNavigator();
    // Re-reads every library's description, then rebuilds and arranges.
    void refreshLibraries();
    // Loads a file chosen in a banner: "zqi" and "zqb" (any case) into the
    // first free slot of the rack page, "zqm" as a multi; anything else is
    // ignored (false).
    bool openFile(const BPath& path);

    BrowserLibraries* list() const noexcept;
    BrowserLibrariesSFC* listHost() const noexcept { return listHost_; }
    InstrumentNavigatorSFCtrl* navigatorHost() const noexcept { return navigatorHost_; }
    QV::QGL::Control* separator() const noexcept { return separator_; }
    QV::QGL::Control* listFrame() const noexcept { return frame_; }

private:
    static void navigatorClosed(void* owner);

    BrowserLibrariesSFC* listHost_ = nullptr;
    InstrumentNavigatorSFCtrl* navigatorHost_ = nullptr;
    QV::QGL::Control* separator_ = nullptr;
    QV::QGL::Control* frame_ = nullptr;
    QV::QGL::SwitchControl* addButton_ = nullptr;
    QV::QGL::SwitchControl* toggle_ = nullptr;
    QV::QGL::SwitchControl* refresh_ = nullptr;
    int64_t navigatorStartUs_ = 0;
    bool built_ = false;
};
