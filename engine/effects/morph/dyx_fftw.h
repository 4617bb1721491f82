#pragma once
// FFTW (double precision) for the morph analysis: aligned buffers and plans
// that are made and destroyed only while the caller's planner lock is held.
// Running a plan needs no lock. Failures throw std::bad_alloc, so the
// analysis entry turns them into its -1.
//
// The library is opened when the first analysis plans a transform, not when
// the process starts: a process that only plays instruments never maps it
// (its symbol tables and relocated pages are about 0.3 MiB resident).
//
// Threads: analysis worker threads; plans are per call, never shared.

#include "varave/gp/critical_section.h"

#include <fftw3.h>

#include <cstddef>
#include <new>

namespace dyxfft {

// The entry points the analysis uses, named as the library names them.
struct Library {
    fftw_plan (*plan_dft_r2c_1d)(int n, double* in, fftw_complex* out, unsigned flags);
    fftw_plan (*plan_dft_c2r_1d)(int n, fftw_complex* in, double* out, unsigned flags);
    fftw_plan (*plan_r2r_1d)(int n, double* in, double* out, fftw_r2r_kind kind, unsigned flags);
    void (*execute)(const fftw_plan plan);
    void (*destroy_plan)(fftw_plan plan);
};

// The library, opened on the first call (once for the process, whichever
// thread calls first). Throws std::bad_alloc when it cannot be opened.
const Library& library();

// At least the alignment the library's own allocator gives, for its vector
// code.
constexpr std::align_val_t kBufferAlignment{64};

template <typename T>
class Buffer {
public:
    explicit Buffer(size_t n)
        : p_(static_cast<T*>(::operator new(sizeof(T) * (n ? n : 1), kBufferAlignment, std::nothrow)))
    {
        if (p_ == nullptr)
            throw std::bad_alloc();
    }
    ~Buffer() { ::operator delete(p_, kBufferAlignment); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    T* get() const noexcept { return p_; }
    T& operator[](size_t i) const noexcept { return p_[i]; }

private:
    T* p_;
};

// The measuring planner overwrites the arrays it is given: make the plan
// before filling them.
constexpr unsigned kPlannerFlags = FFTW_MEASURE;

class Plan {
public:
    // `make` creates the plan; it runs while `lock` is held.
    template <typename Make>
    Plan(QV::GP::CriticalSection& lock, Make make) : lock_(lock)
    {
        {
            QV::GP::ScopedCriticalSection held(lock_);
            plan_ = make();
        }
        if (plan_ == nullptr)
            throw std::bad_alloc();
    }
    ~Plan()
    {
        QV::GP::ScopedCriticalSection held(lock_);
        library().destroy_plan(plan_);
    }
    Plan(const Plan&) = delete;
    Plan& operator=(const Plan&) = delete;
    void run() const noexcept { library().execute(plan_); }

private:
    QV::GP::CriticalSection& lock_;
    fftw_plan plan_ = nullptr;
};

} // namespace dyxfft
