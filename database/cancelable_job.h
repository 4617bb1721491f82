#pragma once
// Cancelable timer jobs: the long maintenance work that runs in steps on the
// GUI thread's timer under a progress dialog. The dialog holds the job as a
// CancelableJobBase and calls cancel when the user cancels; the job then
// stops at the end of its current step and finishes as a job that has run
// out of work.
//
// Threads: GUI thread only.

namespace QV::DB {

class CancelableJobBase {
public:
    virtual ~CancelableJobBase() = default;
    virtual void cancel() { cancelled = true; }

    bool cancelled = false;
};

// A timer job T (built with its progress indicator) whose step also ends
// once cancelled: true only while T's step answers true and no cancel came.
template <class T> class CancelableJob0 : public T, public CancelableJobBase {
public:
    template <class Indicator> explicit CancelableJob0(Indicator indicator) : T(indicator) {}

    bool step() override { return T::step() && !cancelled; }
};

// The same for a timer job built with its indicator, one flag and a 0.
template <class T> class CancelableJob1 : public T, public CancelableJobBase {
public:
    template <class Indicator>
    CancelableJob1(Indicator indicator, bool flag) : T(indicator, flag, 0)
    {
    }

    bool step() override { return T::step() && !cancelled; }
};

} // namespace QV::DB
