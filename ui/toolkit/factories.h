#pragma once
// The tables through which form resources and sub-form controls create
// controls and forms by class name.
//
// Registration appends; a lookup walks the table from the start, so the
// first registration of a name wins. Names compare exactly. The tables are
// emptied when the toolkit exits.
//
// Threads: GUI thread.

#include <memory>
#include <string>
#include <string_view>

namespace QV::QGL {

class Control;
class Form;

using ControlCreateFunction = Control* (*)();
using FormCreateFunction = Form* (*)();
using ClassNameFunction = const char* (*)();

void registerControlFactory(const char* name, ControlCreateFunction create);
void registerFormFactory(const char* name, FormCreateFunction create);
// Gives form class `name` the create function `create` in place of the
// one registered first, for a test that stands a class of its own in for
// a program class; answers the function it replaced, null when the name
// had none (then `create` is registered).
FormCreateFunction replaceFormFactory(const char* name, FormCreateFunction create);
// Registers `create` under the name that `name` answers now.
void registerControlClass(ClassNameFunction name, ControlCreateFunction create);

// A new control of that class, its type name set to the registered name;
// null for a name nobody registered (or a create function that answers
// null).
std::unique_ptr<Control> createControl(std::string_view name);
// A new form of that class; null for an unknown name.
std::unique_ptr<Form> createForm(std::string_view name);
bool hasControlFactory(std::string_view name);
bool hasFormFactory(std::string_view name);

void clearFactories();

} // namespace QV::QGL
