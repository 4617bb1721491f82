#include "ui/controls/control_classes.h"

#include "app/ui_class_registry.h"

void registerProgramControls()
{
    // One line per class of this library, in any order (the table's order
    // is the registration order), for example
    //     setUiClassFactory("ProgressBar", &ProgressBar::create);
}
