#include "ui/mainwindow/main_window_classes.h"

#include "ui/mainwindow/inst_properties_dialog.h"
#include "ui/mainwindow/options_dialog.h"

#include "app/option_dialogs.h"
#include "app/ui_class_registry.h"

namespace {

std::unique_ptr<OptionDialogForm> makeOptionsDialog(const OptionDialogArguments& arguments)
{
    return std::make_unique<OptDialogForm>(arguments);
}

std::unique_ptr<OptionDialogForm> makeInstrumentOptionsDialog(const OptionDialogArguments& arguments)
{
    return std::make_unique<InstPropertiesDialogForm>(arguments);
}

} // namespace

void registerMainWindowClasses()
{
    // The options dialog: its page host and nine pages.
    setUiClassFactory("OptSubFormControl", &OptSubFormControl::create);
    setUiClassFactory("OptAppearanceForm", nullptr, &OptAppearanceForm::create);
    setUiClassFactory("OptDFDForm", nullptr, &OptDFDForm::create);
    setUiClassFactory("OptEngineForm", nullptr, &OptEngineForm::create);
    setUiClassFactory("OptHandlingForm", nullptr, &OptHandlingForm::create);
    setUiClassFactory("OptLoadSaveForm", nullptr, &OptLoadSaveForm::create);
    setUiClassFactory("OptSearchDBForm", nullptr, &OptSearchDBForm::create);
    setUiClassFactory("OptUsageDataForm", nullptr, &OptUsageDataForm::create);
    setUiClassFactory("OptAudioForm", nullptr, &OptAudioForm::create);
    setUiClassFactory("OptMIDIForm", nullptr, &OptMIDIForm::create);
    // The shell's openers run these dialogs.
    setOptionDialogMaker(OptionDialogKind::kOptions, &makeOptionsDialog);
    setOptionDialogMaker(OptionDialogKind::kInstrumentOptions, &makeInstrumentOptionsDialog);
}
