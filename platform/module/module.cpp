#include "platform/module/module.h"

#include <dlfcn.h>

#include <utility>

namespace platform::module {

Module::~Module() { close(); }

Module::Module(Module&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), error_(std::move(other.error_))
{
}

Module& Module::operator=(Module&& other) noexcept
{
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, nullptr);
        error_ = std::move(other.error_);
    }
    return *this;
}

bool Module::open(const std::string& pathOrName)
{
    close();
    error_.clear();
    if (pathOrName.empty()) {
        error_ = "no module named";
        return false;
    }
    handle_ = ::dlopen(pathOrName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* why = ::dlerror();
        error_ = why != nullptr ? why : "the module could not be loaded";
        return false;
    }
    return true;
}

void Module::close() noexcept
{
    if (handle_ != nullptr) {
        ::dlclose(handle_);
        handle_ = nullptr;
    }
}

void* Module::symbol(const char* name) const noexcept
{
    if (handle_ == nullptr || name == nullptr)
        return nullptr;
    return ::dlsym(handle_, name);
}

} // namespace platform::module
