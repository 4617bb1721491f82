#include "app/panels/panel_classes.h"

#include "app/panels/inst_edit_module.h"

#include "app/ui_class_registry.h"

void registerPanelClasses()
{
    // The panel bases (InstEditModule, the header bases) have no row: no
    // form names them.
    setUiClassFactory(InstEditSubFormCtrl::className(), &InstEditSubFormCtrl::create);
}
