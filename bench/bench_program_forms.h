#pragma once
// The program's panels outside a window, as the benchmarks of the GUI
// measure them: the toolkit started, the program's UI classes registered,
// resource set 1 open, and one form of a given size in a form manager,
// with an edit context over an engine for the panels that the form's
// sub-form controls make.

#include "app/edit_context.h"
#include "app/program/program_ui_classes.h"
#include "app/ui_class_registry.h"

#include "ui/toolkit/form.h"
#include "ui/toolkit/form_manager.h"
#include "ui/toolkit/resource_manager.h"
#include "ui/toolkit/toolkit.h"

#include <cstdint>
#include <memory>

namespace bench {

// Starts the toolkit with the program's UI classes, opens resource set 1 and
// gives the manager those resources, adding forms open. False when the
// toolkit did not start (nothing else is done then); the caller ends it with
// QV::QGL::exitToolkit.
inline bool startProgramToolkit(QV::QGL::ResourceManager& resources, QV::QGL::FormManager& manager)
{
    if (!QV::QGL::initToolkit(QV::QGL::kInterfaceVersion, QV::QGL::kBuildWord))
        return false;
    registerProgramUiClasses();
    RegisterUiClasses();
    resources.open(1, 1);
    manager.setFlags(QV::QGL::FormManager::kOpenAddedForms);
    manager.setResourceManager(&resources);
    return true;
}

class ProgramForms {
public:
    ProgramForms(BEngine& engine, int32_t width, int32_t height)
    {
        started_ = startProgramToolkit(resources_, manager_);
        if (!started_)
            return;
        context_.setEngine(&engine);
        form_ = std::make_unique<QV::QGL::Form>();
        form_->setResourceManager(&resources_);
        form_->setSize(width, height);
        manager_.addForm(*form_, -1, true);
    }
    ~ProgramForms() { close(); }
    // Removes the form with its panels and stops the toolkit; once (later
    // calls do nothing). Call it before the engine's instruments go.
    void close()
    {
        if (form_)
            manager_.removeForm(*form_, true);
        form_.reset();
        if (!started_)
            return;
        manager_.teardown();
        resources_.close();
        QV::QGL::exitToolkit();
        started_ = false;
    }
    ProgramForms(const ProgramForms&) = delete;
    ProgramForms& operator=(const ProgramForms&) = delete;

    bool started() const noexcept { return started_; }
    EditContext& context() noexcept { return context_; }
    // Null when the toolkit did not start.
    QV::QGL::Form* form() const noexcept { return form_.get(); }

private:
    bool started_ = false;
    QV::QGL::ResourceManager resources_;
    QV::QGL::FormManager manager_;
    EditContext context_;
    std::unique_ptr<QV::QGL::Form> form_;
};

} // namespace bench
