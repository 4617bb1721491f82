#pragma once
// Text edits: a single-line text field registered as "TextEdit". It shows
// its text in a font over a background (a label's text panel); a press in
// it, or beginEdit, starts a running entry, which holds the keyboard (the
// window layer's keyboard-capture flag is set meanwhile) and edits a copy
// of the text with a caret and a selection. The entry ends on Enter, on
// kEndEntryEvent (100002 delivered to the control), on a press outside or
// when the control loses the focus (committing), or on Esc (dropping the
// copy). Tab (Shift+Tab) commits it and starts one in the form's next
// (previous) text edit, its text selected; a form's only edit keeps it.
//
// Listeners hear kEditStartEvent (100004) when an entry starts, then on a
// commit kValueChangedEvent (100001) with a TextEditResult, and always
// kEditEndEvent (100005) when the entry ends; losing the focus is told as
// kFocusLostEvent (100006, no record). An edit set to report typing also
// tells kEditTextChangedEvent (100007, no record) after each key or text
// that changed the running entry, for a listener that checks it live.
//
// Text typed or pasted is UTF-8 and bounded: at most maxLength() bytes
// (kMaxTextBytes at most). A paste that is not valid text (unpaired
// surrogates on the clipboard) or that would pass the bound is refused and
// leaves the text as it was.
//
// Resource part "TEDT" version 1 after the control part: string text, i32
// font id, u32 text colour, u8 background mode, u32 background colour, i32
// picture id, i32 text insets (left, right, top, bottom), i32 alignment,
// u8 read-only, u32 maximum length (clamped to kMaxTextBytes).
//
// Threads: GUI thread.

#include "ui/toolkit/control.h"
#include "ui/toolkit/text_panel.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace QV::UIA {
struct KeyEventData;
}

namespace QV::QGL {

class Font;

// Delivered to a text edit, ends its running entry (committing it).
inline constexpr int32_t kEndEntryEvent = 100002;
inline constexpr int32_t kEditEndEvent = 100005;
inline constexpr int32_t kFocusLostEvent = 100006;
inline constexpr int32_t kEditTextChangedEvent = 100007;

// What a committed entry tells with kValueChangedEvent: the text and the
// event that ended the entry (kEndEntryEvent, a key-down with its record,
// a press outside or the focus loss).
struct TextEditResult {
    std::string text;
    int32_t endCode = 0;
    const QV::UIA::KeyEventData* key = nullptr; // the Enter key's record when a key ended it
};

class TextEditControl : public Control {
public:
    static const uint32_t kTextEditTag;
    static constexpr uint32_t kTextEditVersion = 1;
    // No text edit holds more than this, whatever its resource says.
    static constexpr uint32_t kMaxTextBytes = 1u << 20;

    static const char* className() noexcept { return "TextEdit"; }
    static Control* create();

    // Copies the toolkit-wide text-edit byte: whether an entry starts with
    // the whole text selected.
    TextEditControl();
    ~TextEditControl() override;

    // --- Text -----------------------------------------------------------------------
    // The committed text.
    const std::string& text() const noexcept { return panel_.text(); }
    // Null is the empty text; the same text changes nothing. During an
    // entry the entry's copy takes the text too. A text past the bound is
    // cut at the last whole character that fits.
    void setText(const char* text);
    void setTextString(const std::string& text);
    // The text being typed (the committed text when no entry runs).
    const std::string& editText() const noexcept { return editing_ ? buffer_ : panel_.text(); }
    // What the edit shows now: the entry while one runs, else its text (a
    // value edit's formatted value).
    const std::string& displayedText() const { return editing_ ? buffer_ : shownText(); }
    uint32_t maxLength() const noexcept { return maxLength_; }
    // Clamped to kMaxTextBytes (0 too).
    void setMaxLength(uint32_t bytes);
    bool isReadOnly() const noexcept { return readOnly_; }
    void setReadOnly(bool on) noexcept { readOnly_ = on; }
    bool selectsAllOnEdit() const noexcept { return selectAll_; }
    void setSelectsAllOnEdit(bool on) noexcept { selectAll_ = on; }
    // A masked edit (a password) draws one "*" for each character of its
    // text and never hands the text to the clipboard.
    bool isMasked() const noexcept { return masked_; }
    void setMasked(bool on);
    // Whether each change of the running entry is told
    // (kEditTextChangedEvent); off unless set.
    bool reportsTyping() const noexcept { return reportsTyping_; }
    void setReportsTyping(bool on) noexcept { reportsTyping_ = on; }

    // --- Entry ----------------------------------------------------------------------
    bool isEditing() const noexcept { return editing_; }
    // The edit whose entry runs, in whichever window; null when none.
    static TextEditControl* runningEntry() noexcept;
    // Starts an entry (false when disabled, read-only, detached or already
    // editing).
    bool beginEdit();
    // Starts an entry when the point (form coordinates) lies in the
    // control, with the caret placed there.
    bool beginEditAt(int32_t x, int32_t y);
    // Ends the running entry: commit keeps the typed text and tells it.
    void endEdit(bool commit, int32_t endCode = kEndEntryEvent, const QV::UIA::KeyEventData* key = nullptr);
    // Byte offsets into editText(); the selection runs between the anchor
    // and the caret.
    std::size_t caret() const noexcept { return caret_; }
    std::size_t selectionAnchor() const noexcept { return anchor_; }
    void setSelection(std::size_t anchor, std::size_t caret);
    std::string selectedText() const;
    // Replaces the selection with the text: refused (false) for invalid
    // UTF-8 or when the result would pass the bound.
    bool insertText(const std::string& utf8);
    // The clipboard (as text); false when nothing was copied or pasted.
    bool copyToClipboard() const;
    bool pasteFromClipboard();

    // --- Look -----------------------------------------------------------------------
    int32_t fontId() const noexcept { return panel_.fontId(); }
    void setFont(int32_t id);
    Font* font() const noexcept { return panel_.font(); }
    uint32_t textColour() const noexcept { return panel_.textColour(); }
    void setTextColour(uint32_t colour);
    int32_t backgroundMode() const noexcept { return panel_.backgroundMode(); }
    void setBackgroundMode(int32_t mode);
    void setBackgroundColour(uint32_t colour);
    void setPicture(int32_t id);
    void setTextInsets(int32_t left, int32_t right, int32_t top, int32_t bottom);
    // 0 left, 1 centre, 2 right; and the vertical position (same words).
    void setAlignment(int32_t horizontal);
    void setVerticalPosition(int32_t vertical);
    // How the shown text is shortened when it does not fit (a running entry
    // is never shortened), and what stands where it was cut
    // (DETAIL::TextItem's modes).
    void setElisionMode(int32_t mode);
    void setAlternateText(const std::string& text);
    // Takes another text panel's look (font, colours, insets, alignment).
    void copyLook(const DETAIL::TextPanel& look);
    const DETAIL::TextPanel& panel() const noexcept { return panel_; }

    // --- Control --------------------------------------------------------------------
    void setFocused(bool focused) override;
    void setEnabled(bool enabled) override;
    void setVisible(bool visible) override;
    void attach(Form& form) override;
    void detach() override;
    bool handleEvent(int32_t code, intptr_t data) override;
    bool isTransparent() const override;
    void draw(QV::UIA::Picture& picture) override;
    bool readResource(QV::GP::Stream& stream) override;
    bool writeResource(QV::GP::Stream& stream) const override;

protected:
    // What a derived edit shows when no entry runs (a value edit's
    // formatted value); the base shows the text.
    virtual const std::string& shownText() const { return panel_.text(); }
    // The entry was committed: the base stores the text and tells the
    // listeners kValueChangedEvent with the result; a derived edit may
    // refuse the text (the committed one stays).
    virtual void commitEntry(TextEditResult& result);
    // The text the entry starts from.
    virtual std::string entryStartText() const { return panel_.text(); }
    DETAIL::TextPanel& panelRef() noexcept { return panel_; }
    // Draws the background and the given text as the edit draws its own.
    void drawShown(QV::UIA::Picture& picture, const std::string& text);

private:
    bool handleKey(const QV::UIA::KeyEventData& key);
    // The form's next enabled, visible, writable text edit after this one in
    // the form's order (before it when `backwards`), wrapping round; null
    // when there is none.
    TextEditControl* neighbourEntry(bool backwards) const;
    void tabToNeighbour(const QV::UIA::KeyEventData& key, bool backwards);
    std::size_t offsetAt(int32_t x) const;
    // What is drawn for `text`, and the drawn offset of its byte offset `at`.
    std::string drawnText(const std::string& text) const;
    std::size_t drawnOffset(const std::string& text, std::size_t at) const;
    std::size_t previousCharacter(std::size_t at) const;
    std::size_t nextCharacter(std::size_t at) const;
    void eraseSelection();

    DETAIL::TextPanel panel_;
    std::string buffer_;
    std::size_t caret_ = 0;
    std::size_t anchor_ = 0;
    // How far the running entry is drawn to the left, in pixels: a text
    // longer than the field scrolls so that the caret stays in view.
    int32_t scroll_ = 0;
    uint32_t maxLength_ = 256;
    bool editing_ = false;
    bool readOnly_ = false;
    bool selectAll_ = true;
    bool masked_ = false;
    bool reportsTyping_ = false;
};

// Whether UTF-16 units pair every surrogate.
bool isValidUtf16(const std::u16string& text);

} // namespace QV::QGL
