/*
 * Turns counted steps into fractions of the totals given at the start of a phase or sub-phase.
 * Starting one only stores its label and total; the sink sees them with the next step. Abort
 * queries go straight to the sink.
 */
#include "engine/serialisation/progress.h"

namespace SER {

namespace {

bool validLevel(int32_t level)
{
    return level >= 0 && level < 4;
}

} // namespace

void ProgressGlue::beginPhase(const char* label, int32_t total)
{
    mainTotal_ = total;
    mainCount_ = 0;
    mainIndex_ = 0;
    level_ = 1;
    labels_[0] = label;
}

void ProgressGlue::beginSubPhase(const char* label, int32_t total)
{
    subTotal_ = total;
    subCount_ = 0;
    if (validLevel(level_)) {
        fractions_[level_] = 0.0f;
        labels_[level_] = label;
    }
}

void ProgressGlue::stepPhase()
{
    // Until beginPhase runs, mainIndex_ is -1, so a step is forwarded without being counted.
    if (mainTotal_ > 0 && validLevel(mainIndex_)) {
        ++mainCount_;
        fractions_[mainIndex_] = float(mainCount_) / float(mainTotal_);
    }
    forward();
}

void ProgressGlue::stepSubPhase()
{
    if (subTotal_ > 0 && validLevel(level_)) {
        ++subCount_;
        fractions_[level_] = float(subCount_) / float(subTotal_);
    }
    forward();
}

bool ProgressGlue::isAbortRequested()
{
    return sink_.isCancelled(0);
}

void ProgressGlue::forward()
{
    sink_.update(fractions_, labels_, -1);
}

} // namespace SER
