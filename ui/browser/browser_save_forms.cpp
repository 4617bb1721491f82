/*
 * Copies one item's properties between the content database and edit fields, and keeps the
 * attribute side's save page sized and supplied with its query result. The item editor, its
 * scrolling page and the save page find their controls by id and exact type on the first open;
 * until then their control pointers are null and the code that uses them skips its work. An item
 * goes through showItem, then the user's edits, then endTyping and saveItem, with the modified
 * flag telling the caller whether a field changed. On the save page the query result goes down to
 * the embedded attribute form and to the class form inside it, which gets the attribute form as
 * the editor to drive.
 */
#include "ui/browser/browser_save_forms.h"

#include "ui/browser/browser_attribute_class_form.h"
#include "ui/browser/browser_attributes_list.h"
#include "ui/browser/model/attributes_containers.h"
#include "ui/browser/model/browser_db_query_result.h"
#include "ui/browser/model/set_containers.h"

#include "app/browser_list_style.h"
#include "database/database.h"
#include "ui/toolkit/sub_form_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/text_edit_control.h"
#include "ui/toolkit/value_edit_control.h"

#include <algorithm>
#include <mutex>
#include <new>

namespace BRWS {

namespace {

using QV::GP::Rect;

// The child of that id when its type name is exactly `typeName` and it is
// a T; none otherwise.
template <class T> T* saveFormControl(const QV::QGL::Form& form, int32_t id, const char* typeName)
{
    QV::QGL::Control* control = form.findControl(id);
    if (!control || control->typeName() != typeName)
        return nullptr;
    return dynamic_cast<T*>(control);
}

QV::QGL::TextEditControl* saveFormTextEdit(const QV::QGL::Form& form, int32_t id)
{
    return saveFormControl<QV::QGL::TextEditControl>(form, id, QV::QGL::TextEditControl::className());
}

// The item's value of a property key, read from the content database.
QV::DB::PropertyValue itemValue(int32_t item, const char* key)
{
    QV::DB::Database& db = QV::DB::Database::instance();
    // A negative entry means the item has no value for this key; the default value returned then
    // is for the caller to tell apart by its kind.
    const int32_t entry = db.itemEntryForKey(item, db.keyForPath(key));
    return entry < 0 ? QV::DB::PropertyValue() : db.entryValue(entry);
}

std::string itemText(int32_t item, const char* key)
{
    const QV::DB::PropertyValue value = itemValue(item, key);
    // A missing or non-text value becomes an empty text, so showing an item without a "Bank"
    // empties that field instead of leaving the previous item's text in it.
    return value.kind() == QV::DB::PropertyValue::kText ? value.text() : std::string();
}

void setItemText(int32_t item, const char* key, const std::string& text)
{
    QV::DB::Database& db = QV::DB::Database::instance();
    db.setItemValue(item, db.keyForPath(key), QV::DB::PropertyValue(text));
}

void showFieldText(QV::QGL::TextEditControl* field, const std::string& text)
{
    if (field)
        field->setTextString(text);
}

// The control and the form it embeds both at the rectangle's size (a
// sub-form control leaves its form's size alone).
void sizeSubForm(QV::QGL::SubFormControl& control, const Rect& r)
{
    if (r != control.rect())
        control.setRect(r);
    // The form is sized even when the control's rectangle was already right, since the two can
    // differ.
    if (QV::QGL::Form* form = control.embeddedForm())
        form->setSize(r.width(), r.height());
}

} // namespace

// ------------------------------------------------------------------ one item

QV::QGL::Form* BrowserSingleSaveForm::create() { return new (std::nothrow) BrowserSingleSaveForm; }

void BrowserSingleSaveForm::open()
{
    Form::open();
    // Later opens stop here, so the listener is added once per control. An item must be shown
    // after the first open: before it, showItem finds no fields and only takes in the colour name.
    if (built_)
        return;
    built_ = true;
    vendor_ = saveFormTextEdit(*this, kVendorId);
    author_ = saveFormTextEdit(*this, kAuthorId);
    bank_ = saveFormTextEdit(*this, kBankId);
    comment_ = saveFormTextEdit(*this, kCommentId);
    tempo_ = saveFormControl<QV::QGL::ValueEditControl>(*this, kTempoId, QV::QGL::ValueEditControl::className());
    clearTempo_ = saveFormControl<QV::QGL::SwitchControl>(*this, kClearTempoId, QV::QGL::SwitchControl::className());
    name_ = saveFormTextEdit(*this, kNameId);
    url_ = saveFormTextEdit(*this, kUrlId);
    // The name and location are not listened to: they are only shown, and never count as an edit.
    for (QV::QGL::Control* control : std::initializer_list<QV::QGL::Control*>{
             vendor_, author_, bank_, comment_, tempo_, clearTempo_})
        if (control)
            control->addListener(this);
    if (comment_)
        styleInfoListControl(*comment_);
    if (name_)
        name_->setEnabled(false);
    if (url_) {
        url_->setEnabled(false);
        // A long location keeps its first part and its file name.
        url_->setElisionMode(QV::QGL::DETAIL::TextItem::kElidePath);
        url_->setAlternateText("...");
    }
}

// Null for an id that is not one of the six texts (the tempo's too), for a control the form does
// not have, and before the first open.
QV::QGL::TextEditControl* BrowserSingleSaveForm::textField(int32_t id) const
{
    switch (id) {
    case kVendorId:
        return vendor_;
    case kAuthorId:
        return author_;
    case kBankId:
        return bank_;
    case kCommentId:
        return comment_;
    case kNameId:
        return name_;
    case kUrlId:
        return url_;
    default:
        return nullptr;
    }
}

void BrowserSingleSaveForm::showItem(int32_t item)
{
    modified_ = false;
    showFieldText(author_, itemText(item, "Author"));
    showFieldText(bank_, itemText(item, "Bank"));
    showFieldText(vendor_, itemText(item, "Vendor"));
    showFieldText(comment_, itemText(item, "Comment"));
    if (tempo_) {
        const QV::DB::PropertyValue tempo = itemValue(item, "Tempo");
        // Thousandths in the store; no tempo reads as -1 (the edit's range
        // clamps it).
        const int32_t stored = tempo.kind() == QV::DB::PropertyValue::kInteger ? tempo.integer() : -1;
        tempo_->setValue(double(stored) * 0.001);
    }
    showFieldText(name_, itemText(item, "Name"));
    showFieldText(url_, itemText(item, "URL"));
    // No field here shows the colour; it is kept so that saveItem can write it back.
    colourName_ = itemText(item, "Color");
}

void BrowserSingleSaveForm::saveItem(int32_t item)
{
    const std::pair<const char*, QV::QGL::TextEditControl*> texts[] = {
        {"Author", author_}, {"Bank", bank_}, {"Vendor", vendor_}, {"Comment", comment_}};
    // Each text is written whether or not it was changed, an emptied field as an empty text. A
    // field the form lacks leaves its property untouched.
    for (const auto& [key, field] : texts)
        if (field)
            setItemText(item, key, field->text());
    setItemText(item, "Color", colourName_);
    if (tempo_) {
        QV::DB::Database& db = QV::DB::Database::instance();
        // The added 0.5 makes the cast round instead of cut: 97.25 gives 97250.5 and is stored as
        // 97250, and a product that lands just under 97250 still ends there. The result is a whole
        // number because showItem accepts only an integer value. A cleared tempo is stored as 0;
        // its entry is not removed.
        const auto stored = int32_t(tempo_->value().toFloat() * 1000 + 0.5);
        db.setItemValue(item, db.keyForPath("Tempo"), QV::DB::PropertyValue(stored));
    }
}

void BrowserSingleSaveForm::endTyping()
{
    // Call this before saveItem, which reads the fields' values. The tempo edit is a text edit as
    // well, so the same loop ends its typing.
    for (QV::QGL::TextEditControl* field :
         std::initializer_list<QV::QGL::TextEditControl*>{vendor_, author_, bank_, comment_, tempo_})
        if (field && field->isEditing())
            field->endEdit(true);
}

bool BrowserSingleSaveForm::onControlEvent(int32_t controlId, int32_t code, intptr_t)
{
    if (code != QV::QGL::kValueChangedEvent)
        return false;
    // This changes only the edit; the item keeps its tempo until saveItem runs.
    if (controlId == kClearTempoId && tempo_)
        tempo_->setValue(0.0);
    switch (controlId) {
    case kTempoId:
    case kClearTempoId:
    case kVendorId:
    case kAuthorId:
    case kBankId:
    case kCommentId:
        // The flag is only ever set here; showing an item is what clears it.
        modified_ = true;
        break;
    default:
        break;
    }
    return false;
}

// ------------------------------------------------------------------ its scrolling page

QV::QGL::Form* SingleEditScrollForm::create() { return new (std::nothrow) SingleEditScrollForm; }

BrowserSingleSaveForm* SingleEditScrollForm::editor() const
{
    // Null before the first open, and when control 1 embeds a form of another type.
    return editor_ ? dynamic_cast<BrowserSingleSaveForm*>(editor_->embeddedForm()) : nullptr;
}

void SingleEditScrollForm::open()
{
    ScrollableForm::open();
    if (built_)
        return;
    built_ = true;
    setScrollbarTrackInsets(0, 0, 0, 0);
    setMargins(0, 0, 0, 0);
    setContentInsets(0, 0, 0, 0);
    styleListControl(*this, kBrowserListColour);
    setHorizontalScrollbarPolicy(kNever);
    setVerticalScrollbarPolicy(kAlways);
    editor_ = saveFormControl<QV::QGL::SubFormControl>(*this, kEditorId, QV::QGL::SubFormControl::className());
    // The authored height has to be read before layout() can stretch the control, or the stretched
    // height would become the minimum and the page could not shrink back. Until editor_ is set,
    // layout() leaves the control alone.
    if (editor_)
        minimumHeight_ = editor_->rect().height();
    // A form built from its resource got its size without the view.
    setViewSize(width(), height());
    updateScrollRange();
}

QV::QGL::PanePoint SingleEditScrollForm::contentExtent() const
{
    // The page's bars are never or always shown (the pane asks this extent
    // whether a bar is needed, so it cannot ask the pane).
    const int32_t barWidth = verticalScrollbarPolicy() == kAlways ? scrollbarThickness() : 0;
    const int32_t barHeight = horizontalScrollbarPolicy() == kAlways ? scrollbarThickness() : 0;
    // With a 12 wide bar, a minimum of 260 and a page of 300 x 200, the extent is 288 x 260 and 60
    // are left to scroll; at a page height of 400 the editor grows to 400. A page narrower than
    // its bar gives width 0.
    return {std::max(width() - barWidth, 0), std::max(minimumHeight_, height() - barHeight)};
}

void SingleEditScrollForm::layout()
{
    ScrollableForm::layout();
    if (!editor_)
        return;
    const QV::QGL::PanePoint extent = contentExtent();
    const Rect old = editor_->rect();
    const Rect r{old.left, old.top, old.left + extent.x, old.top + extent.y};
    // The second test catches an embedded form whose width is still different although the control
    // already has the right rectangle.
    if (r != old || (editor_->embeddedForm() && editor_->embeddedForm()->width() != r.width()))
        sizeSubForm(*editor_, r);
}

// ------------------------------------------------------------------ the save page

QV::QGL::Form* BrowserSaveAttributesBGForm::create() { return new (std::nothrow) BrowserSaveAttributesBGForm; }

void BrowserSaveAttributesBGForm::open()
{
    BrowserAttributesBGFormBase::open();
    if (built_)
        return;
    built_ = true;
    attributesControl_ = saveFormControl<QV::QGL::SubFormControl>(*this, kAttributesId,
                                                                  QV::QGL::SubFormControl::className());
    if (!attributesControl_)
        return;
    attributes_ = dynamic_cast<BrowserSaveAttributesForm*>(attributesControl_->embeddedForm());
    // The authored left edge is kept because setSize() measures the control's width from it.
    attributesLeft_ = attributesControl_->rect().left;
    if (attributes_) {
        // The class form's control is looked up in the embedded attribute form, not in this page,
        // so classForm_ is never set without attributes_.
        classControl_ = saveFormControl<QV::QGL::SubFormControl>(*attributes_, kClassFormId,
                                                                 QV::QGL::SubFormControl::className());
        if (classControl_) {
            classForm_ = dynamic_cast<BrowserAttributeClassForm*>(classControl_->embeddedForm());
            attributes_->addFixedControl(classControl_);
        }
    }
    // Sizes set before this point reached only the base, as the control was not known yet;
    // repeating the current size now fits the control to the page.
    setSize(width(), height());
    sizeSubForm(*attributesControl_, attributesControl_->rect());
    // Delivers a query result that was set before the first open, when there was no form to take
    // it.
    handOn();
}

void BrowserSaveAttributesBGForm::setSize(int32_t width, int32_t height)
{
    BrowserAttributesBGFormBase::setSize(width, height);
    if (!attributesControl_)
        return;
    // Read after the base has resized, so that top and bottom are those its anchors gave.
    const Rect old = attributesControl_->rect();
    // On a page 500 wide with the left edge at 20, the control becomes 480 wide.
    const int32_t wanted = this->width() - attributesLeft_;
    // The anchors may have moved the height; the embedded form follows both.
    const QV::QGL::Form* embedded = attributesControl_->embeddedForm();
    // Nothing to do when the width is right and the embedded form has the control's size; without
    // an embedded form the width alone decides.
    if (old.width() == wanted && (!embedded || (embedded->width() == old.width() && embedded->height() == old.height())))
        return;
    sizeSubForm(*attributesControl_, {old.left, old.top, old.left + wanted, old.bottom});
}

void BrowserSaveAttributesBGForm::setQueryResult(BrowserDBQueryResult* result, BrowserResultsActions* actions)
{
    result_ = result;
    actions_ = actions;
    // Both pointers are kept above, so this may be called before or after the first open; before
    // it, handOn() finds no forms and does nothing.
    handOn();
}

void BrowserSaveAttributesBGForm::handOn()
{
    if (attributes_)
        attributes_->setQueryResult(result_, actions_);
    if (classForm_) {
        classForm_->setBrowserContext(result_);
        classForm_->setSaveAttributesForm(attributes_);
    }
}

// ------------------------------------------------------------------ the save page's column

QV::QGL::Form* BrowserSaveAttributesForm::create() { return new (std::nothrow) BrowserSaveAttributesForm; }

BrowserSaveAttributesForm::~BrowserSaveAttributesForm() = default;

void BrowserSaveAttributesForm::showContainer(int32_t containerId)
{
    // The column is made once; later calls give the same column another container.
    if (columnCount() == 0)
        addColumn(kColumnSlot, true, -1);
    if (BrowserMultilistForm* column = columnForm(0)) {
        column->setContainer(containerId);
        // Must follow setContainer(), because the count comes from the column's new container: one
        // with 4 lists shows 4. Without a container the count is 1.
        if (column->scrollForm() && column->scrollForm()->treeMode())
            column->setShownLists(column->container() ? column->container()->listCount() : 1);
    }
    layoutColumns();
    layout();
}

void BrowserSaveAttributesForm::removeColumn(int32_t)
{
    // Whatever id was passed, the base is given this form's own slot, and it is not called at all
    // when there is no column.
    if (columnCount() > 0)
        BrowserAttributesFormBase::removeColumn(kColumnSlot);
}

void BrowserSaveAttributesForm::endTyping()
{
    // Call this before the values are stored. A column, its scroll form or a list may be missing
    // and is then passed over.
    for (int32_t i = 0; i < columnCount(); ++i)
        if (BrowserMultilistForm* column = columnForm(i); column && column->scrollForm())
            for (BrowserAttributesListControl* list : column->scrollForm()->lists())
                if (list && list->isEditing())
                    list->endEdit(true);
}

void BrowserSaveAttributesForm::disconnectColumns()
{
    BrowserAttributesFormBase::disconnectColumns();
    // Without a query result there are no sets to reset, and the base's part is all that happens.
    if (!result_)
        return;
    SetContainers& sets = result_->setContainers();
    // Held from the lookup to the end of the loop, so that no other thread holding this lock can
    // change the set in between. The mutex is recursive, so a caller that already has it can come
    // through here.
    std::lock_guard<std::recursive_mutex> hold(sets.lock());
    auto* info = dynamic_cast<InfoSetContainer*>(sets.findContainer(SetContainersBase::kInfoContainerId));
    if (!info)
        return;
    for (PropertyVariantContainer* property : info->allValues())
        if (property)
            property->clearShownValues();
}

bool BrowserSaveAttributesForm::requestPopup(BrowserMultilistForm* column, int32_t windowX, int32_t windowY)
{
    // A missing column, a column without a container and a set that is not the user's are all
    // refused here, before the base is asked.
    if (!column || !column->container() || !column->container()->user)
        return false;
    return BrowserAttributesFormBase::requestPopup(column, windowX, windowY);
}

// Emptying the menu also drops entries left from an earlier popup.
void BrowserSaveAttributesForm::fillPopupMenu(BrowserMultilistForm*) { popupMenu().clearMenuTree(); }

} // namespace BRWS
