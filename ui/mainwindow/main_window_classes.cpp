#include "ui/mainwindow/main_window_classes.h"

#include "ui/mainwindow/morph_dialogs.h"

#include "ui/mainwindow/header.h"
#include "ui/mainwindow/info_bar.h"
#include "ui/mainwindow/keyboard_module.h"
#include "ui/mainwindow/master_module.h"
#include "ui/mainwindow/inst_properties_dialog.h"
#include "ui/mainwindow/options_dialog.h"
#include "ui/mainwindow/quick_load_panel.h"
#include "ui/mainwindow/output_channel.h"
#include "ui/mainwindow/output_dialogs.h"
#include "ui/mainwindow/output_module.h"
#include "ui/mainwindow/status_bar.h"

#include "app/option_dialogs.h"
#include "app/ui_class_registry.h"

#include "ui/toolkit/sub_form_control.h"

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
    // The main window's panels: the status bar's grip, the header's strip and
    // the info bar's file-info box, the last two in plain sub-form controls.
    setUiClassFactory(StatusBar::ResizeControl::className(), &StatusBar::ResizeControl::create);
    setUiClassFactory(HeaderControls::className(), nullptr, &HeaderControls::create);
    setUiClassFactory(HeaderControlsMini::className(), nullptr, &HeaderControlsMini::create);
    setUiClassFactory(InfoBarFileInfo::className(), nullptr, &InfoBarFileInfo::create);
    setUiClassFactory("HeaderControlsSubFormCtrl", &QV::QGL::SubFormControl::create);
    setUiClassFactory("HeaderControlsMiniSubFormCtrl", &QV::QGL::SubFormControl::create);
    setUiClassFactory("InfoBarFileInfoCtrl", &QV::QGL::SubFormControl::create);
    // The on-screen keyboard, which the rack container hosts.
    setUiClassFactory(KeyboardModule::className(), nullptr, &KeyboardModule::create);
    setUiClassFactory("KeyboardModuleSubFormControl", &QV::QGL::SubFormControl::create);
    // The rack container's master panel.
    setUiClassFactory(MasterModule::className(), nullptr, &MasterModule::create);
    setUiClassFactory("MasterModuleSubFormControl", &QV::QGL::SubFormControl::create);
    // The quick-load panel, which the rack container hosts.
    setUiClassFactory(QuickLoadModule::kClassName, nullptr, &QuickLoadModule::create);
    // Its output section, the row of strips and the strips.
    setUiClassFactory(OutputModule::className(), nullptr, &OutputModule::create);
    setUiClassFactory(OutputModuleSubFormControl::className(), &OutputModuleSubFormControl::create);
    setUiClassFactory(Outputs::className(), nullptr, &Outputs::create);
    setUiClassFactory(OutputsSubFormControl::className(), &OutputsSubFormControl::create);
    setUiClassFactory(OutputChannel::className(), nullptr, &OutputChannel::create);
    // The section's add button and a strip's routing button open the
    // create-outputs and output configuration dialogs over the main window.
    OutputModule::setCreateOutputsOpener([](OutputModule& panel, int32_t) {
        if (ZantrelFormManager* manager = panel.formManager())
            openCreateOutputsDialog(*manager);
    });
    OutputModule::setOutputDialogOpener([](OutputModule& panel, int32_t channel) {
        if (ZantrelFormManager* manager = panel.formManager())
            openOutputConfigurationDialog(*manager, channel);
    });
    // The options dialog: its page host and nine pages.
    setUiClassFactory("OptSubFormControl", &OptSubFormControl::create);
    setUiClassFactory("ABAudioConfigSF", &AudioConfigSubForm::create);
    setUiClassFactory("ABMidiConfigSF", &MidiConfigSubForm::create);
    setUiClassFactory("OptAppearanceForm", nullptr, &OptAppearanceForm::create);
    setUiClassFactory("OptDFDForm", nullptr, &OptDFDForm::create);
    setUiClassFactory("OptEngineForm", nullptr, &OptEngineForm::create);
    setUiClassFactory("OptHandlingForm", nullptr, &OptHandlingForm::create);
    setUiClassFactory("OptLoadSaveForm", nullptr, &OptLoadSaveForm::create);
    setUiClassFactory("OptSearchDBForm", nullptr, &OptSearchDBForm::create);
    setUiClassFactory("OptUsageDataForm", nullptr, &OptUsageDataForm::create);
    setUiClassFactory("OptAudioForm", nullptr, &OptAudioForm::create);
    setUiClassFactory("OptMIDIForm", nullptr, &OptMIDIForm::create);
    // The instrument options dialog: its page host, seven pages and the
    // info page's icon list.
    setUiClassFactory("InstPropertyPageSubFormCtrl", &InstPropertyPageSubFormCtrl::create);
    setUiClassFactory("CatIconListSubFormControl", &CatIconListSubFormControl::create);
    setUiClassFactory("InstPropertyPageInst", nullptr, &InstPropertyPageInst::create);
    setUiClassFactory("InstPropertyPageVoiceHandling", nullptr, &InstPropertyPageVoiceHandling::create);
    setUiClassFactory("InstPropertyPageSnapshot", nullptr, &InstPropertyPageSnapshot::create);
    setUiClassFactory("InstPropertyPageInfo", nullptr, &InstPropertyPageInfo::create);
    setUiClassFactory("CatIconListSubForm", nullptr, &CatIconListSubForm::create);
    setUiClassFactory("InstPropertyPageController", nullptr, &InstPropertyPageController::create);
    setUiClassFactory("InstPropertyPageDFD", nullptr, &InstPropertyPageDFD::create);
    setUiClassFactory("InstPropertyPageLibraryInfo", nullptr, &InstPropertyPageLibraryInfo::create);
    // The shell's openers run these dialogs.
    setOptionDialogMaker(OptionDialogKind::kOptions, &makeOptionsDialog);
    setOptionDialogMaker(OptionDialogKind::kInstrumentOptions, &makeInstrumentOptionsDialog);
    // The morph map editor's dialogs.
    static ProgramMorphDialogs morphDialogs;
    setMorphDialogRunner(&morphDialogs);
}
