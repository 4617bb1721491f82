#pragma once
// The five panels of the main window, as the form manager sees them: the
// operations it calls on each. The panels' own contents belong to the main
// window's classes, which derive from these; until they exist, these bases
// stand in for them, keeping what they are told so that the layout and the
// notices can be followed.
//
// Threads: GUI thread.

#include "app/module.h"

#include "ui/window/window_base.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class BEngine;
namespace QV::DB {
struct PatchInfo;
}

// Form resource 49.
class StatusBarPanel : public Module {};

// The file-info box's title and its lines a to f.
using DescriptionTexts = std::array<std::string, 7>;

// Form resource 200.
class InfoBarPanel : public Module {
public:
    virtual void setBrowserShown(bool shown) { browserShown_ = shown; }
    virtual void showHelpText(const std::string& text) { helpText_ = text; }
    virtual void clearHelpText() { helpText_.clear(); }
    // The file-info box's descriptions of what the browser or the group
    // editor has selected: a file's facts, a group of an instrument (slot x
    // 128 + program), ready texts, and the type icon of a type code. The
    // stand-in has no box and shows nothing.
    virtual void showFileDescription(const QV::DB::PatchInfo& file) { (void)file; }
    virtual void showGroupDescription(BEngine& engine, int32_t address, int32_t group)
    {
        (void)engine;
        (void)address;
        (void)group;
    }
    virtual void showDescriptionTexts(const DescriptionTexts& texts) { (void)texts; }
    virtual void showTypeIcon(int32_t type) { (void)type; }
    // The editing ended: a group's description, which describes a group of
    // the edited instrument, gives way to "nothing selected"; a file's stays.
    virtual void dropGroupDescription() {}
    bool browserShown() const noexcept { return browserShown_; }
    const std::string& helpText() const noexcept { return helpText_; }

private:
    bool browserShown_ = false;
    std::string helpText_;
};

// Form resource 52.
class HeaderPanel : public Module {
public:
    // Its own control widths with the browser hidden or shown.
    virtual void setBrowserHidden(bool hidden) { browserHidden_ = hidden; }
    // Browser width + 101 (or 101), and the rack width - 664.
    virtual void setLayoutValues(int32_t left, int32_t rackExtra)
    {
        left_ = left;
        rackExtra_ = rackExtra;
    }
    // Its full or its mini header controls.
    virtual void setMiniView(bool mini) { mini_ = mini; }
    virtual void setInfoBarShown(bool shown) { infoBarShown_ = shown; }
    // Pops up the quick-load bank or instrument list at a point of the main
    // window; its pick loads into the instrument address (slot x 128 +
    // program). False when the list cannot open (the stand-in has none).
    virtual bool popupBankList(QV::UIA::Point at, int32_t address)
    {
        (void)at;
        (void)address;
        return false;
    }
    virtual bool popupInstrumentList(QV::UIA::Point at, int32_t address)
    {
        (void)at;
        (void)address;
        return false;
    }
    bool browserHidden() const noexcept { return browserHidden_; }
    int32_t leftValue() const noexcept { return left_; }
    int32_t rackExtraValue() const noexcept { return rackExtra_; }
    bool miniView() const noexcept { return mini_; }
    bool infoBarShown() const noexcept { return infoBarShown_; }

private:
    bool browserHidden_ = false;
    int32_t left_ = 0;
    int32_t rackExtra_ = 0;
    bool mini_ = false;
    bool infoBarShown_ = false;
};

// Form resource 128.
class BrowserContainerPanel : public Module {
public:
    // The browser's tabs (positions 0 .. 4).
    static constexpr int32_t kTabCount = 5;
    // A tab 0 .. 4, or every tab for a larger index.
    virtual void refreshTab(int32_t tab) { lastRefreshedTab_ = tab; }
    // Runs the database tab's search again, so that its results show what
    // a save has just added to the content database.
    virtual void refreshDatabaseResults() {}
    virtual void prepareDisplay() {}
    // The files tab scanned again (its folders and files as they are now).
    virtual void rescanFiles() { ++filesRescans_; }
    int32_t lastRefreshedTab() const noexcept { return lastRefreshedTab_; }
    int32_t filesRescans() const noexcept { return filesRescans_; }

private:
    int32_t lastRefreshedTab_ = -1;
    int32_t filesRescans_ = 0;
};

// Form resource 142.
class RackContainerPanel : public Module {
public:
    // The size the rack asks for in the normal or the mini view; the base
    // answers its form's size.
    virtual QV::UIA::Size preferredSize(bool mini) const
    {
        (void)mini;
        return {width(), height()};
    }
    virtual void setMiniView(bool mini) { mini_ = mini; }
    virtual void update() {}
    // After a view-mode change: clears the slot selection, rebuilds the
    // multi view and broadcasts a whole-rack change notice.
    virtual void rebuildAfterViewModeChange()
    {
        ++rebuilds_;
        const ChangeRecord rack{-1, 0};
        broadcastChange(&rack, true);
    }
    // The rack-changed refresh, with the three values the engine passed.
    virtual void refreshRack(int64_t, int64_t, int64_t) { refresh(); }
    virtual void refreshQuickLoadPanel() {}
    // Closes the instrument editor's map and sample popups and switches
    // their buttons off (the stand-in has none and counts the calls).
    virtual void closeEditorPopups() { ++popupCloses_; }
    bool miniView() const noexcept { return mini_; }
    int32_t rebuilds() const noexcept { return rebuilds_; }
    int32_t popupCloses() const noexcept { return popupCloses_; }

private:
    bool mini_ = false;
    int32_t rebuilds_ = 0;
    int32_t popupCloses_ = 0;
};

struct MainPanels {
    std::unique_ptr<StatusBarPanel> statusBar;
    std::unique_ptr<InfoBarPanel> infoBar;
    std::unique_ptr<HeaderPanel> header;
    std::unique_ptr<BrowserContainerPanel> browser;
    std::unique_ptr<RackContainerPanel> rack;
};

// Makes the five panels, in the order status bar, info bar, header,
// browser, rack (a panel that cannot be made stays null).
using MainPanelFactory = std::function<MainPanels()>;
MainPanels makeStandInPanels();
