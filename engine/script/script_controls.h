#pragma once
// The records of the user-interface controls a script declares, one class
// per control kind. Each slot keeps them by value in one table per class
// (ScriptControlTables); a control variable holds only its record's
// position there. Every text draws its storage from the pool the record
// was made with, and a copy (a table growing) gives each text its own
// storage in that pool.
//
// The records have no virtual destructor: each table destroys its records
// as their own class, so the destructor of the base is protected.

#include "engine/text/bstring.h"
#include "engine/script/script_control_lists.h"

#include <cstdint>
#include <vector>

#include "engine/memory/pool_allocator.h"

class BPoolMem;
class MPrsCallback;

namespace BScriptParser {

// A text in the pool of its record; a copy takes storage of its own there.
class UIText {
public:
    explicit UIText(BPoolMem* pool = nullptr) noexcept { text_.setPool(pool); }
    UIText(const UIText& other)
    {
        text_.setPool(other.text_.pool());
        text_.setText(other.text_.text());
    }
    UIText& operator=(const UIText& other)
    {
        if (this != &other)
            set(other.text());
        return *this;
    }
    ~UIText() = default;

    // Replaces the text with a copy of `text` (null: no text).
    void set(const char* text)
    {
        BString fresh;
        fresh.setPool(text_.pool());
        fresh.setText(text);
        text_.swap(fresh);
    }
    // Appends a line: a newline, then `line` (no newline before the first).
    void appendLine(const char* line)
    {
        if (!text_.isNull() && text_.length() > 0)
            text_.append("\n");
        text_.append(line ? line : "");
    }
    const char* text() const noexcept { return text_.text(); }
    BPoolMem* pool() const noexcept { return text_.pool(); }

private:
    BString text_;
};

// The fields every control has. The head holds what the property reader
// reads in one layout: the value, the layout values (gridX, gridY, x, y,
// gridWidth, gridHeight, width, height), the flag byte (pixelPlaced), the
// option byte (hideMask) and the two texts (the control's text and its
// picture).
class UIControl {
public:
    // One grid cell of the panel in pixels.
    static constexpr int32_t kCellWidth = 92;
    static constexpr int32_t kCellHeight = 21;

    UIControl(BPoolMem* pool, const char* text);
    UIControl(const UIControl& other);
    UIControl& operator=(const UIControl&) = delete;

    // The value becomes 0.
    virtual void resetValue() noexcept { head.value = 0; }

    void setText(const char* value)
    {
        text.set(value);
        head.name = text.text();
    }
    void setPicture(const char* value)
    {
        picture.set(value);
        head.secondText = picture.text();
    }

    int32_t& gridX() noexcept { return head.layout[0]; }
    int32_t& gridY() noexcept { return head.layout[1]; }
    int32_t& x() noexcept { return head.layout[2]; }
    int32_t& y() noexcept { return head.layout[3]; }
    int32_t& gridWidth() noexcept { return head.layout[4]; }
    int32_t& gridHeight() noexcept { return head.layout[5]; }
    int32_t& width() noexcept { return head.layout[6]; }
    int32_t& height() noexcept { return head.layout[7]; }
    uint8_t& pixelPlaced() noexcept { return head.flags; }
    uint8_t& hideMask() noexcept { return head.options; }

    ScriptControlHead head;
    UIText text;
    UIText picture;
    // Bit 28 shift, 29 control, 30 alt with the panel's last change.
    uint32_t keyModifiers = 0;
    // The control's ui_control callback (not owned); null when none.
    MPrsCallback* uiCallback = nullptr;

protected:
    ~UIControl() = default;
};

// Knobs, sliders and switches show an automation name of their own once
// the script sets one.
struct UIAutomationName {
    explicit UIAutomationName(BPoolMem* pool) noexcept : automationName(pool), label(pool) {}
    UIText automationName;
    UIText label;
    uint8_t automationNameSet = 0;
    int32_t allowAutomation = 1;
};

class UIButtonControl final : public UIControl {
public:
    using UIControl::UIControl;
    int32_t textPosY = 0;
    int32_t textAlignment = 0;
    int32_t fontType = 0;
};

struct UIMenuEntry {
    explicit UIMenuEntry(BPoolMem* pool) noexcept : text(pool) {}
    UIText text;
    int32_t value = -1;
    int32_t visible = 1;
};

class UIMenuControl final : public UIControl {
public:
    UIMenuControl(BPoolMem* pool, const char* text);
    int32_t textPosY = 0;
    int32_t textAlignment = 0;
    int32_t fontType = 0;
    uint8_t onlyPlaceholder = 1;
    std::vector<UIMenuEntry, BPoolAllocator<UIMenuEntry>> entries;
};

class UIKnobControl final : public UIControl, public UIAutomationName {
public:
    UIKnobControl(BPoolMem* pool, const char* text) : UIControl(pool, text), UIAutomationName(pool) {}
    int32_t minimum = 0;
    int32_t maximum = 100;
    int32_t displayRatio = 1;
    int32_t unit = 0;
    int32_t defaultValue = 0;
};

class UIValueEditControl final : public UIControl {
public:
    using UIControl::UIControl;
    int32_t minimum = 0;
    int32_t maximum = 127;
    int32_t displayRatio = 1;
    int32_t pictureState = 0;
    int32_t fontType = 0;
    int32_t showArrows = 1;
    int32_t valuePosY = 0;
};

class UISliderControl final : public UIControl, public UIAutomationName {
public:
    UISliderControl(BPoolMem* pool, const char* text) : UIControl(pool, text), UIAutomationName(pool) {}
    int32_t minimum = 0;
    int32_t maximum = 100;
    int32_t defaultValue = 0;
    int32_t mouseBehaviour = 1500;
};

class UISwitchControl final : public UIControl, public UIAutomationName {
public:
    UISwitchControl(BPoolMem* pool, const char* text) : UIControl(pool, text), UIAutomationName(pool) {}
    int32_t textPosY = 0;
    int32_t textAlignment = 0;
    int32_t fontType = 0;
};

class UILabelControl final : public UIControl {
public:
    UILabelControl(BPoolMem* pool, const char* text) : UIControl(pool, text), content(pool) {}
    UIText content;
    int32_t textPosY = 0;
    int32_t textAlignment = 0;
    int32_t fontType = 0;
    int32_t pictureState = 0;
    int32_t dragAndDrop = 0;
};

class UITextEditControl final : public UIControl {
public:
    UITextEditControl(BPoolMem* pool, const char* text) : UIControl(pool, text), content(pool)
    {
        content.set(text);
    }
    UIText content;
    // Kept for the panel; the script language only copies them.
    int32_t panelFirst = 0;
    int32_t panelSecond = 50;
    int32_t textPosY = 0;
    int32_t textAlignment = 0;
    int32_t fontType = 0;
    int32_t pictureState = 0;
};

class UITableControl final : public UIControl {
public:
    static constexpr int32_t kMostCells = 128;
    UITableControl(BPoolMem* pool, const char* text, int32_t cellCount);
    // Every cell becomes 0.
    virtual void resetCells() noexcept;
    // The lowest and highest value a cell takes.
    int32_t lowest() const noexcept { return range < 0 ? range : 0; }
    int32_t highest() const noexcept { return range < 0 ? -range : range; }

    int32_t cells[kMostCells] = {};
    int32_t size = 2;
    int32_t stepsShown = 2;
    int32_t activeIndex = 0;
    int32_t range = 100;
    int32_t backgroundColour = -1;
    int32_t barColour = -1;
    int32_t zeroLineColour = -1;
    int32_t pictureState = 0;
};

class UIWaveFormControl final : public UIControl {
public:
    using UIControl::UIControl;
    int32_t zone = -1;
    int32_t flags = 0;
    int32_t playCursor = -1;
    int32_t highlightedIndex = -1;
    int32_t dragStartNote = 60;
    int32_t barColour = 0x3690FF;
    // Kept for the panel; the script language only copies it.
    int32_t panelValue = 0;
    int32_t tableValues[ScriptControlLists::kWaveformEntries] = {};
};

class UIFileSelectorControl final : public UIControl {
public:
    UIFileSelectorControl(BPoolMem* pool, const char* text)
        : UIControl(pool, text), filePath(pool), fileName(pool), fileNameWithoutExtension(pool), basePath(pool)
    {
    }
    UIText filePath;
    UIText fileName;
    UIText fileNameWithoutExtension;
    UIText basePath;
    int32_t fileType = 0;
    int32_t fontType = 0;
    int32_t backgroundColour = 0;
    int32_t columnWidth = 0;
    int32_t navigation = 0;
};

class UILevelMeterControl final : public UIControl {
public:
    using UIControl::UIControl;
    uint32_t backgroundColour = 0xFF5E5E5Eu;
    uint32_t offColour = 0xFF686868u;
    uint32_t onColour = 0xFFFFFFFFu;
    uint32_t peakColour = 0xFFFFFFFFu;
    uint32_t overloadColour = 0xFFFF0000u;
    // The attachment: two arguments, the generic index and the channel.
    int32_t attachment[4] = {};
    uint8_t vertical = 0;
};

class UIXYControl final : public UIControl {
public:
    static constexpr int32_t kMostValues = 32;
    UIXYControl(BPoolMem* pool, const char* text, int32_t valueCount);
    UIXYControl(const UIXYControl& other) = default;

    int32_t pictureState = 0;
    int32_t mouseMode = 0;
    int32_t mouseBehaviourX = 1000;
    int32_t mouseBehaviourY = 1000;
    int32_t valueCount = 2;
    int32_t activeIndex = 0;
    double values[kMostValues] = {};
    int32_t automationId[kMostValues] = {};
    uint8_t automationNameSet[kMostValues] = {};
    int32_t valueHideMask[kMostValues] = {};
    std::vector<UIText, BPoolAllocator<UIText>> automationName;
    std::vector<UIText, BPoolAllocator<UIText>> label;
    std::vector<UIText, BPoolAllocator<UIText>> cursorPicture;
};

} // namespace BScriptParser
