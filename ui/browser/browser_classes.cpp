/*
 * Connects the browser's classes to the user interface by name, in both directions. One function
 * enters each browser class into the UI class registry as a pair of class name and creator
 * function, so that the registry has a creator to go with the name. The finder functions go the
 * other way: given a form and a control id, they hand back the child as its concrete list type, or
 * report failure. They share one template, which compares the same class names that the
 * registration uses, so a class's name has to agree in both places.
 */
#include "ui/browser/browser_classes.h"

#include "ui/browser/browser_attributes_form.h"
#include "ui/browser/browser_attribute_class_form.h"
#include "ui/browser/browser_attributes_list.h"
#include "ui/browser/browser_multilist_form.h"
#include "ui/browser/browser_preview.h"
#include "ui/browser/browser_view.h"
#include "ui/browser/browser_view_files.h"
#include "ui/browser/browser_view_database.h"
#include "ui/browser/browser_multisave_list.h"
#include "ui/browser/browser_results_list.h"
#include "ui/browser/browser_save_forms.h"
#include "ui/browser/browser_attribute_stack.h"
#include "ui/browser/library_item.h"
#include "ui/browser/effect_slot_icon.h"
#include "ui/browser/instrument_navigator.h"
#include "ui/browser/browser_module_info.h"
#include "ui/browser/browser_view_modules.h"
#include "ui/browser/module_list.h"
#include "ui/browser/browser_results_list_form.h"
#include "ui/browser/browser_libraries.h"
#include "ui/browser/browser_view_libraries.h"
#include "ui/browser/browser_engine.h"
#include "ui/browser/browser_view_monitor.h"
#include "ui/browser/browser_view_automation.h"

#include "app/ui_class_registry.h"

#include "ui/toolkit/form.h"

namespace {

// The child of that id when its type name is exactly `name` and it is a T.
template <class T> bool findList(const QV::QGL::Form& form, int32_t id, const char* name, T*& list)
{
    // Cleared before any test, so a caller that ignores the result sees null after a failure and
    // not a pointer left from an earlier lookup.
    list = nullptr;
    QV::QGL::Control* control = form.findControl(id);
    // The null test must come first, since an id without a child has no type name to ask for. The
    // name test is stricter than the cast below: a subclass that reports its own type name is
    // refused here even though the cast would accept it.
    if (!control || control->typeName() != name)
        return false;
    // The name alone doesn't prove the C++ type, so the cast is checked as well. If it fails, the
    // list is null again and the result is false.
    list = dynamic_cast<T*>(control);
    return list != nullptr;
}

} // namespace

void registerBrowserClasses()
{
    // With two arguments the creator goes into the control slot; this one returns a toolkit
    // Control.
    setUiClassFactory(BRWS::BrowserAttributesListControl::className(), &BRWS::BrowserAttributesListControl::create);
    setUiClassFactory(BRWS::BrowserMultisaveList::className(), &BRWS::BrowserMultisaveList::create);
    setUiClassFactory(BRWS::BrowserResultsList::className(), &BRWS::BrowserResultsList::create);
    // Form classes leave the control slot null and pass their creator third. A creator in the
    // wrong slot would be registered as the other sort.
    setUiClassFactory(BRWS::BrowserMultilistScrollForm::className(), nullptr, &BRWS::BrowserMultilistScrollForm::create);
    setUiClassFactory(BRWS::BrowserMultilistForm::className(), nullptr, &BRWS::BrowserMultilistForm::create);
    setUiClassFactory(BrowserViewSubFormControl::className(), &BrowserViewSubFormControl::create);
    setUiClassFactory(BrowserViewFiles::className(), nullptr, &BrowserViewFiles::create);
    // A form and the control that hosts it are separate classes with separate names, so each has
    // its own entry: the host in the control slot, the form in the form slot.
    setUiClassFactory(BrowserPreviewSubFormControl::className(), &BrowserPreviewSubFormControl::create);
    setUiClassFactory(BrowserPreviewSubForm::className(), nullptr, &BrowserPreviewSubForm::create);
    setUiClassFactory(BRWS::BrowserAttributesForm::className(), nullptr, &BRWS::BrowserAttributesForm::create);
    setUiClassFactory(BRWS::BrowserSingleSaveForm::className(), nullptr, &BRWS::BrowserSingleSaveForm::create);
    setUiClassFactory(BRWS::BrowserSaveAttributesForm::className(), nullptr, &BRWS::BrowserSaveAttributesForm::create);
    setUiClassFactory(BRWS::BrowserSaveAttributesBGForm::className(), nullptr,
                      &BRWS::BrowserSaveAttributesBGForm::create);
    setUiClassFactory(BRWS::BrowserAttributesStackForm::className(), nullptr,
                      &BRWS::BrowserAttributesStackForm::create);
    // Some classes hold their name in a constant, kClassName, and others return it from
    // className(); the registry gets a name either way.
    setUiClassFactory(LibraryItem::kClassName, nullptr, &LibraryItem::create);
    setUiClassFactory(LibraryItemSFC::kClassName, &LibraryItemSFC::create);
    setUiClassFactory(IFXIcon::className(), &IFXIcon::create);
    setUiClassFactory(IFXIconForm::className(), nullptr, &IFXIconForm::create);
    setUiClassFactory(InstNavList::className(), &InstNavList::create);
    setUiClassFactory(InstrumentNavigatorSFCtrl::className(), &InstrumentNavigatorSFCtrl::create);
    setUiClassFactory(InstrumentNavigator::className(), nullptr, &InstrumentNavigator::create);
    setUiClassFactory(BRWS::BrowserAttributeClassForm::className(), nullptr, &BRWS::BrowserAttributeClassForm::create);
    setUiClassFactory(BRWS::BrowserAttributeClassList::className(), &BRWS::BrowserAttributeClassList::create);
    setUiClassFactory(BrowserViewModules::className(), nullptr, &BrowserViewModules::create);
    setUiClassFactory(ModuleList::className(), nullptr, &ModuleList::create);
    setUiClassFactory(ModuleListSubFormControl::className(), &ModuleListSubFormControl::create);
    setUiClassFactory(ModuleForm::className(), nullptr, &ModuleForm::create);
    setUiClassFactory(ModuleFormSubFormControl::className(), &ModuleFormSubFormControl::create);
    setUiClassFactory(BrowserModuleInfo::className(), nullptr, &BrowserModuleInfo::create);
    setUiClassFactory(BrowserModuleInfoCtrl::className(), &BrowserModuleInfoCtrl::create);
    setUiClassFactory(BRWS::BrowserResultsListStackForm::className(), nullptr,
                      &BRWS::BrowserResultsListStackForm::create);
    setUiClassFactory(BrowserLibrariesSFC::kClassName, &BrowserLibrariesSFC::create);
    setUiClassFactory(BrowserLibraries::kClassName, nullptr, &BrowserLibraries::create);
    setUiClassFactory(BrowserViewLibraries::kClassName, nullptr, &BrowserViewLibraries::create);
    setUiClassFactory(BrowserViewDatabase::className(), nullptr, &BrowserViewDatabase::create);
    // The "Expert" tab: its view, its three list pages and their hosts, and
    // the engine page.
    setUiClassFactory(BrowserViewMonitor::kClassName, nullptr, &BrowserViewMonitor::create);
    // The host controls for groups, zones and parameters come first, and the matching forms follow
    // in the same order.
    setUiClassFactory(MonitorListSFCGroups::kClassName, &MonitorListSFCGroups::create);
    setUiClassFactory(MonitorListSFCZones::kClassName, &MonitorListSFCZones::create);
    setUiClassFactory(MonitorListSFCParameters::kClassName, &MonitorListSFCParameters::create);
    setUiClassFactory(MonitorListFormGroups::kClassName, nullptr, &MonitorListFormGroups::create);
    setUiClassFactory(MonitorListFormZones::kClassName, nullptr, &MonitorListFormZones::create);
    setUiClassFactory(MonitorListFormParameters::kClassName, nullptr, &MonitorListFormParameters::create);
    setUiClassFactory(BrowserEngine::kClassName, nullptr, &BrowserEngine::create);
    setUiClassFactory(BrowserViewAutomation::kClassName, nullptr, &BrowserViewAutomation::create);
}

namespace BRWS {

// T is deduced from the pointer passed in, so the name given to the template must belong to that
// same class. With a BrowserResultsList under the id, for example, the names differ: the result is
// false and the list null.
bool findMultisaveList(const QV::QGL::Form& form, int32_t id, BrowserMultisaveList*& list)
{
    return findList(form, id, BrowserMultisaveList::className(), list);
}

} // namespace BRWS

// Defined by its qualified name, so it must match a declaration already in BRWS; a changed
// signature fails to compile here and doesn't quietly add an overload. The parameter types after
// the qualified name are looked up in BRWS and need no prefix.
bool BRWS::findResultsList(const QV::QGL::Form& form, int32_t id, BrowserResultsList*& list)
{
    return findList(form, id, BrowserResultsList::className(), list);
}

// Follows the same contract as the other finders: true exactly when the list is set.
bool BRWS::findAttributeClassList(const QV::QGL::Form& form, int32_t id, BrowserAttributeClassList*& list)
{
    return findList(form, id, BrowserAttributeClassList::className(), list);
}
