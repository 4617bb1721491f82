/*
 * Keeps two name-to-function tables, one for controls and one for forms, as function-local statics
 * that exist from their first use. Registering appends without looking for duplicates, and
 * creating goes through find, which answers the earliest entry. The created object passes to the
 * caller.
 */
#include "ui/toolkit/factories.h"

#include "ui/toolkit/control.h"
#include "ui/toolkit/form.h"

#include <vector>

namespace QV::QGL {

namespace {

template <class Create>
struct Factory {
    std::string name;
    Create create;
};

std::vector<Factory<ControlCreateFunction>>& controlFactories()
{
    static std::vector<Factory<ControlCreateFunction>> table;
    return table;
}

std::vector<Factory<FormCreateFunction>>& formFactories()
{
    static std::vector<Factory<FormCreateFunction>> table;
    return table;
}

// The pointer answered leads into the vector, so it holds only until the table grows or is
// cleared.
template <class Create>
const Factory<Create>* find(const std::vector<Factory<Create>>& table, std::string_view name)
{
    for (const auto& factory : table)
        if (factory.name == name)
            return &factory;
    return nullptr;
}

} // namespace

void registerControlFactory(const char* name, ControlCreateFunction create)
{
    if (name && create)
        controlFactories().push_back({name, create});
}

void registerFormFactory(const char* name, FormCreateFunction create)
{
    if (name && create)
        formFactories().push_back({name, create});
}

FormCreateFunction replaceFormFactory(const char* name, FormCreateFunction create)
{
    if (!name || !create)
        return nullptr;
    // Changes the earliest entry of the name, the one find answers; later duplicates stay hidden
    // behind it.
    for (auto& factory : formFactories())
        if (factory.name == name) {
            const FormCreateFunction previous = factory.create;
            factory.create = create;
            return previous;
        }
    registerFormFactory(name, create);
    return nullptr;
}

void registerControlClass(ClassNameFunction name, ControlCreateFunction create)
{
    // A name function that answers null registers nothing, as registerControlFactory drops null
    // names.
    if (name)
        registerControlFactory(name(), create);
}

std::unique_ptr<Control> createControl(std::string_view name)
{
    const auto* factory = find(controlFactories(), name);
    if (!factory)
        return nullptr;
    // The entry is read again for its name after create returns, so a create function must not
    // register control classes: growth would move the entries.
    std::unique_ptr<Control> control(factory->create());
    if (control)
        control->setTypeName(factory->name);
    return control;
}

std::unique_ptr<Form> createForm(std::string_view name)
{
    const auto* factory = find(formFactories(), name);
    return factory ? std::unique_ptr<Form>(factory->create()) : nullptr;
}

bool hasControlFactory(std::string_view name) { return find(controlFactories(), name) != nullptr; }
bool hasFormFactory(std::string_view name) { return find(formFactories(), name) != nullptr; }

void clearFactories()
{
    controlFactories().clear();
    formFactories().clear();
}

} // namespace QV::QGL
