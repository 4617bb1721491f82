/*
 * Keeps a search, a save and a busy page in one stacked form and switches between them. The pages
 * are made and loaded in the constructor and handed to the stacked form at the first open(), while
 * plain pointers serve before and after. state_ tells which page shows and decides what a switch
 * has to do: going from the search page to the save page disconnects the search columns, and going
 * back reconnects them and stops the class form's listening. Search settings are loaded at
 * construction and saved at destruction.
 */
#include "ui/browser/browser_attribute_stack.h"

#include "ui/browser/browser_attribute_class_form.h"
#include "ui/browser/browser_attributes_form.h"
#include "ui/browser/browser_save_forms.h"
#include "ui/browser/browser_search_settings.h"

#include "ui/controls/timer_tick_relay.h"
#include "ui/toolkit/label_control.h"

#include <new>

namespace BRWS {

// ------------------------------------------------------------------ busy page

void BrowserAttributesBusyForm::open()
{
    Form::open();
    QV::QGL::Control* control = findControl(kBusyLabelId);
    label_ = control && control->typeName() == QV::QGL::LabelControl::className()
                 ? dynamic_cast<QV::QGL::LabelControl*>(control)
                 : nullptr;
    // The relay stays with the form after a close, unlike the timer, so it is made at the first
    // open only.
    if (!relay_)
        relay_ = static_cast<TimerTickRelay*>(addControl(std::make_unique<TimerTickRelay>(
            [this](intptr_t tick) { handleEvent(QV::QGL::kTimerTickEvent, tick); })));
    // A close drops the timers.
    if (relay_)
        addTimer(relay_, 1, kTickMilliseconds);
}

bool BrowserAttributesBusyForm::handleEvent(int32_t code, intptr_t data)
{
    // The label steps only while the page shows: a hidden page of the stack
    // keeps its frame.
    if (code == QV::QGL::kTimerTickEvent && hostedFormShown(*this) && busy_.advance(label_))
        invalidate();
    return Form::handleEvent(code, data);
}

// ------------------------------------------------------------------ the stack

QV::QGL::Form* BrowserAttributesStackForm::create() { return new (std::nothrow) BrowserAttributesStackForm; }

BrowserAttributesStackForm::BrowserAttributesStackForm()
    : ownedSearch_(std::make_unique<BrowserAttributesForm>()),
      ownedSave_(std::make_unique<BrowserSaveAttributesBGForm>()),
      ownedBusy_(std::make_unique<BrowserAttributesBusyForm>())
{
    search_ = ownedSearch_.get();
    save_ = ownedSave_.get();
    busy_ = ownedBusy_.get();
    search_->loadResource(kSearchPage);
    save_->loadResource(kSavePage);
    busy_->loadResource(kBusyPage);
    // The settings are read into the search page's layouts, so search_ has to be set before this
    // call.
    loadSearchSettings();
}

BrowserAttributesStackForm::~BrowserAttributesStackForm()
{
    // Done in the destructor body, while the search page whose layouts are written still exists,
    // whoever owns it by then.
    saveSearchSettings();
    // Pages not handed to the stacked form yet go with their owners; the
    // others with the stacked form.
}

bool BrowserAttributesStackForm::loadSearchSettings() { return ::BRWS::loadSearchSettings(search_->layouts()); }

bool BrowserAttributesStackForm::saveSearchSettings()
{
    // Raised, so that storing the current columns keeps the ticks of the
    // last store made outside this save.
    search_->beginSaving();
    // showSave() disconnects the columns when it replaces the search page, so in a save state the
    // current layout is not stored again and the layouts are written as they stand.
    if (state_ != kSaveOneShown && state_ != kSaveSeveralShown)
        search_->storeLayout(search_->layoutIndex());
    const bool saved = ::BRWS::saveSearchSettings(search_->layouts());
    search_->endSaving();
    return saved;
}

void BrowserAttributesStackForm::setQueryResult(BrowserDBQueryResult* result, BrowserResultsActions* actions)
{
    search_->setQueryResult(result, actions);
    save_->setQueryResult(result, actions);
}

void BrowserAttributesStackForm::stopClassForm()
{
    if (BrowserAttributeClassForm* classForm = save_->classForm())
        classForm->stopListening();
}

void BrowserAttributesStackForm::open()
{
    StackedForm::open();
    // The owners are empty after the first open(), so a later one adds no page twice. The plain
    // pointers still point to the pages after the move.
    if (ownedSearch_)
        addForm(kSearchPage, true, std::move(ownedSearch_));
    if (ownedSave_)
        addForm(kSavePage, false, std::move(ownedSave_));
    if (ownedBusy_)
        addForm(kBusyPage, false, std::move(ownedBusy_));
    if (state_ == kSearchShown)
        return;
    showForm(kSearchPage);
    if (state_ != kBusyShown) {
        stopClassForm();
        search_->reconnectColumns();
    }
    state_ = kSearchShown;
}

void BrowserAttributesStackForm::close()
{
    search_->close();
    save_->close();
    busy_->close();
    StackedForm::close();
}

void BrowserAttributesStackForm::showSearch()
{
    if (state_ == kSearchShown)
        return;
    showForm(kSearchPage);
    if (state_ != kBusyShown) {
        stopClassForm();
        search_->reconnectColumns();
    }
    state_ = kSearchShown;
}

void BrowserAttributesStackForm::showSave(bool severalItems)
{
    // A save page already shown stays as it is, even for another value of severalItems; the class
    // form is reset only on entry from another page.
    if (state_ == kSaveOneShown || state_ == kSaveSeveralShown)
        return;
    if (state_ == kSearchShown)
        search_->disconnectColumns();
    // Comes before the reset, because the class form finds its lists in its open() and picks a set
    // only in an attached set list.
    showForm(kSavePage);
    if (BrowserAttributeClassForm* classForm = save_->classForm()) {
        if (severalItems)
            classForm->resetForSeveralItems();
        else
            classForm->resetForOneItem();
    }
    state_ = severalItems ? kSaveSeveralShown : kSaveOneShown;
}

void BrowserAttributesStackForm::showBusy()
{
    if (state_ == kBusyShown)
        return;
    showForm(kBusyPage);
    state_ = kBusyShown;
}

bool BrowserAttributesStackForm::hasBottomScrollbar() const
{
    // The search page is asked about its own bar; the save page counts as having one and the busy
    // page as having none.
    if (state_ == kSearchShown)
        return search_->horizontalBarShown();
    return state_ != kBusyShown;
}

bool BrowserAttributesStackForm::hasSideScrollbar() const
{
    return state_ == kSearchShown && search_->verticalBarShown();
}

} // namespace BRWS
