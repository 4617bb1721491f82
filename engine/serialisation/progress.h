#pragma once
// Progress and user abort of a read. The readers of the object tree call the
// observer as they walk programs and zones and ask the abort request after
// each zone; ProgressGlue turns those calls into the loader's display.

#include "engine/serialisation/engine_services.h"

#include <cstdint>

namespace SER {

class ProgressObserver {
public:
    virtual ~ProgressObserver() = default;
    // Labels are zero-terminated texts owned by the caller and kept until
    // the next call on the same level.
    virtual void beginPhase(const char* label, int32_t total) = 0;
    virtual void beginSubPhase(const char* label, int32_t total) = 0;
    virtual void stepPhase() = 0;
    virtual void stepSubPhase() = 0;
};

class UserAbortRequest {
public:
    virtual ~UserAbortRequest() = default;
    virtual bool isAbortRequested() = 0;
};

// Keeps four display levels: level 0 counts programs, the current level
// (1 once a phase began) counts zones. Every step forwards all four
// fractions and labels to the sink. Owns neither the sink nor the labels.
class ProgressGlue : public ProgressObserver, public UserAbortRequest {
public:
    explicit ProgressGlue(LoadProgressSink& sink) : sink_(sink) {}

    void beginPhase(const char* label, int32_t total) override;
    void beginSubPhase(const char* label, int32_t total) override;
    void stepPhase() override;
    void stepSubPhase() override;
    bool isAbortRequested() override;

    float fraction(int level) const { return fractions_[level]; }
    const char* label(int level) const { return labels_[level]; }

private:
    void forward();

    LoadProgressSink& sink_;
    float fractions_[4] = {0, 0, 0, 0};
    const char* labels_[4] = {nullptr, nullptr, nullptr, nullptr};
    int32_t subTotal_ = 0;
    int32_t subCount_ = 0;
    int32_t mainTotal_ = 0;
    int32_t mainCount_ = 0;
    int32_t mainIndex_ = -1;
    int32_t level_ = 0;
};

} // namespace SER
