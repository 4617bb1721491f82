#include "engine/effects/morph/dyx_fftw.h"

#include "platform/module/module.h"

#include <cstring>

namespace dyxfft {
namespace {

template <class F>
bool setEntry(F& entry, const platform::module::Module& module, const char* name) noexcept
{
    static_assert(sizeof(F) == sizeof(void*));
    void* address = module.symbol(name);
    std::memcpy(&entry, &address, sizeof entry);
    return address != nullptr;
}

struct Opened {
    platform::module::Module module;
    Library library{};
    bool ok = false;

    Opened()
    {
        ok = module.open("libfftw3.so.3") && setEntry(library.plan_dft_r2c_1d, module, "fftw_plan_dft_r2c_1d") &&
             setEntry(library.plan_dft_c2r_1d, module, "fftw_plan_dft_c2r_1d") &&
             setEntry(library.plan_r2r_1d, module, "fftw_plan_r2r_1d") &&
             setEntry(library.execute, module, "fftw_execute") &&
             setEntry(library.destroy_plan, module, "fftw_destroy_plan");
    }
};

} // namespace

const Library& library()
{
    // Never closed: the library's planner keeps what it learnt in blocks
    // only its own data points to, and plans may live to the process's end.
    static const Opened& opened = *new Opened;
    if (!opened.ok)
        throw std::bad_alloc();
    return opened.library;
}

} // namespace dyxfft
