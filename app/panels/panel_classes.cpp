#include "app/panels/panel_classes.h"

#include "app/panels/inst_edit.h"
#include "app/panels/inst_edit_module.h"
#include "app/panels/inst_header.h"
#include "app/panels/inst_list.h"
#include "app/panels/multi.h"
#include "app/panels/multi_controls.h"
#include "app/panels/script_panels.h"

#include "app/ui_class_registry.h"

void registerPanelClasses()
{
    // The bases (InstEditModule, InstHeaderBase, InstHeaderBigBase) and the
    // rack's InstHeaderBaseSFC have no row: no form names them.
    setUiClassFactory(InstEditSubFormCtrl::className(), &InstEditSubFormCtrl::create);
    setUiClassFactory(InstHeaderBigSFC::className(), &InstHeaderBigSFC::create);
    setUiClassFactory(InstSnapshotSubForm::className(), &InstSnapshotSubForm::create);
    setUiClassFactory(InstHeaderForm::className(), nullptr, &InstHeaderForm::create);
    setUiClassFactory(InstHeaderSmall::className(), nullptr, &InstHeaderSmall::create);
    setUiClassFactory(InstHeaderBig::className(), nullptr, &InstHeaderBig::create);
    setUiClassFactory(InstContainer::className(), nullptr, &InstContainer::create);
    setUiClassFactory(InstContainerSmall::className(), nullptr, &InstContainerSmall::create);
    // The instrument edit view and its host in the multi view.
    setUiClassFactory(InstEditSubFormControl::className(), &InstEditSubFormControl::create);
    setUiClassFactory(InstEdit::className(), nullptr, &InstEdit::create);
    // The rack: the multi view with its bars and page lists.
    setUiClassFactory(MultiSubFormControl::className(), &MultiSubFormControl::create);
    setUiClassFactory(MultiControlsEdit::className(), &MultiControlsEdit::create);
    setUiClassFactory(MultiControlsNonEdit::className(), &MultiControlsNonEdit::create);
    setUiClassFactory(InstListSubFormControl::className(), &InstListSubFormControl::create);
    setUiClassFactory(Multi::className(), nullptr, &Multi::create);
    setUiClassFactory(MultiControlsEditForm::className(), nullptr, &MultiControlsEditForm::create);
    setUiClassFactory(MultiControlsNonEditForm::className(), nullptr, &MultiControlsNonEditForm::create);
    setUiClassFactory(InstList::className(), nullptr, &InstList::create);
    // The script panels: slot tabs, script user interfaces, editor and
    // performance view.
    registerScriptPanelClasses();
}
