#pragma once
// FFTW (double precision) for the morph analysis: buffers from FFTW's
// aligned allocator and plans that are made and destroyed only while the
// caller's planner lock is held. Running a plan needs no lock. Failures
// throw std::bad_alloc, so the analysis entry turns them into its -1.
//
// Threads: analysis worker threads; plans are per call, never shared.

#include "varave/gp/critical_section.h"

#include <fftw3.h>

#include <cstddef>
#include <new>

namespace dyxfft {

template <typename T>
class Buffer {
public:
    explicit Buffer(size_t n) : p_(static_cast<T*>(fftw_malloc(sizeof(T) * (n ? n : 1))))
    {
        if (p_ == nullptr)
            throw std::bad_alloc();
    }
    ~Buffer() { fftw_free(p_); }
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
        fftw_destroy_plan(plan_);
    }
    Plan(const Plan&) = delete;
    Plan& operator=(const Plan&) = delete;
    void run() const noexcept { fftw_execute(plan_); }

private:
    QV::GP::CriticalSection& lock_;
    fftw_plan plan_ = nullptr;
};

} // namespace dyxfft
