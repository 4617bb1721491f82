#pragma once
// The database browser's save forms: what the user edits of the content
// database's facts about the selected items.
//
// One item, on the results side of the database tab:
//   BRWS::BrowserSingleSaveForm (form resource 234) edits the item's
//   "Vendor", "Author", "Bank", "Comment" and "Tempo" properties and shows
//   its "Name" and "URL"; the tempo is stored in thousandths and shown as
//   the stored value / 1000.
//   BRWS::SingleEditScrollForm (form resource 229) is the scrolling page
//   whose control 1 embeds it.
// Attributes, on the attribute side (the attribute stack's save page):
//   BRWS::BrowserSaveAttributesBGForm (form resource 233) is the save page;
//   its control 4 embeds
//   BRWS::BrowserSaveAttributesForm (form resource 238), the one-column
//   attribute form that shows the chosen set in edit mode, and whose
//   control 5 embeds the form that picks the set
//   (BRWS::BrowserAttributeClassForm), which drives it as its
//   BRWS::AttributeSetEditor.
//
// Threads: GUI thread.

#include "ui/browser/attribute_set_editor.h"
#include "ui/browser/browser_attributes_form.h"

#include "ui/toolkit/control.h"
#include "ui/toolkit/form.h"

#include <cstdint>
#include <string>

namespace QV::QGL {
class SubFormControl;
class SwitchControl;
class TextEditControl;
class ValueEditControl;
}

namespace BRWS {

class BrowserAttributeClassForm;
class BrowserDBQueryResult;
class BrowserResultsActions;
class BrowserSaveAttributesForm;

// The single item's editor: texts of the item's properties, its tempo, and
// its name and location shown disabled.
class BrowserSingleSaveForm : public QV::QGL::Form, public QV::QGL::ControlListener {
public:
    static constexpr int32_t kFormResource = 234;
    static constexpr int32_t kVendorId = 10;
    static constexpr int32_t kAuthorId = 27;
    static constexpr int32_t kBankId = 28;
    static constexpr int32_t kCommentId = 30;
    static constexpr int32_t kTempoId = 4;
    static constexpr int32_t kClearTempoId = 5;
    static constexpr int32_t kNameId = 26;
    static constexpr int32_t kUrlId = 31;

    static const char* className() noexcept { return "BrowserSingleSaveForm"; }
    static QV::QGL::Form* create();

    BrowserSingleSaveForm() = default;

    // The item's properties into the fields; the modified flag cleared.
    void showItem(int32_t item);
    // The fields back to the item: the four texts, the colour name and the
    // tempo (edit value * 1000, rounded). "Name" and "URL" stay; so does the
    // modified flag.
    void saveItem(int32_t item);
    // Ends a typing still running in a field, keeping what was typed (a
    // click on Save does not take the keys from the field first).
    void endTyping();
    // Set when the user changed a field since the item was shown.
    bool isModified() const { return modified_; }
    const std::string& colourName() const { return colourName_; }

    QV::QGL::TextEditControl* textField(int32_t id) const;
    QV::QGL::ValueEditControl* tempoEdit() const { return tempo_; }
    QV::QGL::SwitchControl* clearTempoSwitch() const { return clearTempo_; }

    // --- form and listener -----------------------------------------------------------
    void open() override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

private:
    QV::QGL::TextEditControl* vendor_ = nullptr;
    QV::QGL::TextEditControl* author_ = nullptr;
    QV::QGL::TextEditControl* bank_ = nullptr;
    QV::QGL::TextEditControl* comment_ = nullptr;
    QV::QGL::ValueEditControl* tempo_ = nullptr;
    QV::QGL::SwitchControl* clearTempo_ = nullptr;
    QV::QGL::TextEditControl* name_ = nullptr;
    QV::QGL::TextEditControl* url_ = nullptr;
    std::string colourName_;
    bool modified_ = false;
    bool built_ = false;
};

// The scrolling page that holds the single item's editor (control 1): the
// editor is as wide as the page and at least as high as it was authored.
class SingleEditScrollForm : public QV::QGL::ScrollableForm {
public:
    static constexpr int32_t kFormResource = 229;
    static constexpr int32_t kEditorId = 1;
    static constexpr int32_t kInitialMinimumHeight = 50;

    static const char* className() noexcept { return "SingleEditScrollForm"; }
    static QV::QGL::Form* create();

    QV::QGL::SubFormControl* editorControl() const { return editor_; }
    BrowserSingleSaveForm* editor() const;
    int32_t minimumContentHeight() const { return minimumHeight_; }

    void open() override;
    void layout() override;
    QV::QGL::PanePoint contentExtent() const override;

private:
    QV::QGL::SubFormControl* editor_ = nullptr;
    int32_t minimumHeight_ = kInitialMinimumHeight;
    bool built_ = false;
};

// A plain form: the base of the attribute side's background pages.
class BrowserAttributesBGFormBase : public QV::QGL::Form {};

// The save page: the save-attributes form in control 4, which takes the
// page's width from its authored left edge on.
class BrowserSaveAttributesBGForm : public BrowserAttributesBGFormBase {
public:
    static constexpr int32_t kFormResource = 233;
    static constexpr int32_t kAttributesId = 4;
    static constexpr int32_t kClassFormId = 5;

    static const char* className() noexcept { return "BrowserSaveAttributesBGForm"; }
    static QV::QGL::Form* create();

    BrowserSaveAttributesForm* saveAttributesForm() const { return attributes_; }
    // The attribute class form embedded in the save-attributes form, none
    // when that form holds none.
    BrowserAttributeClassForm* classForm() const { return classForm_; }
    QV::QGL::SubFormControl* attributesControl() const { return attributesControl_; }

    // Handed on to the save-attributes form and the class form (now, or
    // when the page is first opened); the class form also learns the
    // save-attributes form.
    void setQueryResult(BrowserDBQueryResult* result, BrowserResultsActions* actions);

    void open() override;
    void setSize(int32_t width, int32_t height) override;

private:
    void handOn();

    QV::QGL::SubFormControl* attributesControl_ = nullptr;
    BrowserSaveAttributesForm* attributes_ = nullptr;
    int32_t attributesLeft_ = 0;
    QV::QGL::SubFormControl* classControl_ = nullptr;
    BrowserAttributeClassForm* classForm_ = nullptr;
    BrowserDBQueryResult* result_ = nullptr;
    BrowserResultsActions* actions_ = nullptr;
    bool built_ = false;
};

// The one-column attribute form of the save page: the column (slot id 1,
// edit mode) shows the set the class form picked.
class BrowserSaveAttributesForm : public BrowserAttributesFormBase, public AttributeSetEditor {
public:
    static constexpr int32_t kFormResource = 238;
    static constexpr int32_t kColumnSlot = 1;

    static const char* className() noexcept { return "BrowserSaveAttributesForm"; }
    static QV::QGL::Form* create();

    BrowserSaveAttributesForm() = default;
    ~BrowserSaveAttributesForm() override;

    // The column (made on first use) shows the container; a tree shows all
    // its lists.
    void showContainer(int32_t containerId) override;
    // Takes the column away (the argument is not read).
    void removeColumn(int32_t slotId) override;
    // The base's, then the "Info" set's property containers show nothing,
    // under the registry's lock.
    void disconnectColumns() override;
    // Ends a new value still being typed into a list, keeping it (a click
    // on Save does not end the typing first).
    void endTyping();
    // Only for a column that shows a user set.
    bool requestPopup(BrowserMultilistForm* column, int32_t windowX, int32_t windowY) override;
    // The form offers no entries of its own.
    void fillPopupMenu(BrowserMultilistForm* column) override;
};

} // namespace BRWS
