/*
 * Registers factories for three quick-load classes under their own class names; the form passes
 * its factory third, with null in second place.
 */
#include "ui/quickload/quick_load_classes.h"

#include "ui/quickload/ql_folder_list.h"
#include "ui/quickload/ql_folders_form.h"

#include "app/ui_class_registry.h"

void registerQuickLoadClasses()
{
    setUiClassFactory(QL::QLFolderListControl::kClassName, &QL::QLFolderListControl::create);
    setUiClassFactory(QLFoldersSubFormControl::kClassName, &QLFoldersSubFormControl::create);
    setUiClassFactory(QL::QLFoldersForm::kClassName, nullptr, &QL::QLFoldersForm::create);
}
