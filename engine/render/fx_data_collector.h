#pragma once
// Meter data collectors: small objects through which an effect publishes a
// meter value (the gain reduction of a limiter or compressor) or a set of
// channel meters (send levels, surround panner outputs) to an editor panel.
// The audio thread starts a period and collects into them after the effect
// has processed; the editor reads the published values without a lock.
//
// A collector is keyed by an address (instrument address, or 8192 + output
// strip index for the engine's output section), three location words and an
// effect type; all five are -1 while it is unbound. Collectors sit in
// circular singly linked chains (BFXMeterChain) and unlink themselves when
// destroyed.
//
// Threads: startPeriod, collectChannels and collectValue on the audio thread
// (or a render thread working for it); binding, chains and reads on the
// editor's thread. Single-value collectors are double-buffered by `index`,
// channel meters by their rings; a stale value may show for one read.

#include "engine/dsp/peak_meter.h"

#include <cstdint>

// Effect types that collectors serve.
enum : int32_t {
    kFXTypeLimiter = 3,
    kFXTypeSurroundPanner = 6,
    kFXTypeSendLevels = 12,
    kFXTypeFeedbackCompressor = 23,
    kFXTypeBusCompressor = 25,
};

// Address of the engine's own output section: 8192 + output strip index.
inline constexpr int32_t kOutputSectionAddress = 8192;

// What a single-value collector reads of an effect. The effects implement it;
// an effect answers 0 for a meter it does not have.
class BFXMeterSource {
public:
    // Meter value `number` of the effect (the bus compressor has number 10,
    // the feedback compressor number 9).
    virtual float effectMeterValue(int32_t number) const noexcept = 0;
    // The limiter's current gain reduction in dB, 0 or below.
    virtual float limiterGainReduction() const noexcept = 0;
    // The legacy compressor's smoothed level (linear).
    virtual float legacyCompressorLevel() const noexcept = 0;

protected:
    ~BFXMeterSource() = default;
};

// The link of a circular chain; a chain's head is a link of its own.
struct BFXCollectorLink {
    BFXCollectorLink* next = nullptr;
};

class BFXDataCollector : public BFXCollectorLink {
public:
    BFXDataCollector() noexcept = default;
    // Unlinks the collector from its chain.
    virtual ~BFXDataCollector();
    BFXDataCollector(const BFXDataCollector&) = delete;
    BFXDataCollector& operator=(const BFXDataCollector&) = delete;

    // The five key words become -1.
    virtual void unbind() noexcept;
    // True for the channel-meter collectors.
    virtual bool isMultiChannel() const noexcept = 0;
    // Starts the next period (block); nothing in the base.
    virtual void startPeriod() noexcept {}
    // Peak-collects channel buffers of `frames` samples; nothing in the base.
    virtual void collectChannels(int32_t meter, int32_t count, int32_t frames, float gain,
                                 const float* const* buffers) noexcept;
    // Takes the effect's value; nothing in the base.
    virtual void collectValue(const BFXMeterSource& effect) noexcept;

    // Linked into a chain (its link points elsewhere than to itself).
    bool isLinked() const noexcept { return next != nullptr && next != this; }
    // Takes the collector out of its chain; nothing when not linked.
    void unlink() noexcept;

    int32_t useCount = 0;
    int32_t address = -1;
    int32_t location1 = -1;
    int32_t location2 = -1;
    int32_t location3 = -1;
    int32_t effectType = -1;
};

// A single-value collector. Readers show values[index]; collection goes into
// the other value, which startPeriod publishes.
class BFXDataCollFromFX : public BFXDataCollector {
public:
    bool isMultiChannel() const noexcept override { return false; }
    // Clears the shown value and swaps: the value collected in the period
    // that ended is shown, and collection restarts from 0.0 in the other.
    void startPeriod() noexcept override;
    float shownValue() const noexcept { return values[index & 1]; }

    int32_t index = 0;
    float values[2] = {0.0f, 0.0f};

protected:
    float& collecting() noexcept { return values[(index + 1) & 1]; }
};

// Keeps the smallest gain reduction (the limiter's values are 0 or below).
class BFXDataCollLimiter final : public BFXDataCollFromFX {
public:
    void collectValue(const BFXMeterSource& effect) noexcept override;
};

// Keeps the largest of the bus compressor's meter value 10.
class BFXDataCollBusComp final : public BFXDataCollFromFX {
public:
    void collectValue(const BFXMeterSource& effect) noexcept override;
};

// Keeps the largest of the feedback compressor's meter value 9.
class BFXDataCollFBComp final : public BFXDataCollFromFX {
public:
    void collectValue(const BFXMeterSource& effect) noexcept override;
};

// Keeps the largest of 0.05 × |20 × log10(level)| of the legacy compressor,
// limited to 20 dB.
class BFXDataCollLegacyComp final : public BFXDataCollFromFX {
public:
    void collectValue(const BFXMeterSource& effect) noexcept override;
};

// Channel-meter collectors: startPeriod advances every meter's ring.
template <int32_t N>
class BFXDataCollMeters : public BFXDataCollector {
public:
    static constexpr int32_t kMeterCount = N;

    bool isMultiChannel() const noexcept override { return true; }
    void startPeriod() noexcept override
    {
        for (BPeakMeter& m : meters)
            m.advance();
    }

    BPeakMeter meters[N];
};

// The 25 send levels: all buffers given go into the one meter named.
class BFXDataCollSendLevels final : public BFXDataCollMeters<25> {
public:
    void collectChannels(int32_t meter, int32_t count, int32_t frames, float gain,
                         const float* const* buffers) noexcept override;
};

// The surround panner's 16 outputs: buffer i goes into meter i.
class BFXDataCollSurroundPanner final : public BFXDataCollMeters<16> {
public:
    void collectChannels(int32_t meter, int32_t count, int32_t frames, float gain,
                         const float* const* buffers) noexcept override;
};

// The head of a circular chain of collectors; empty when it links to itself.
class BFXMeterChain {
public:
    BFXMeterChain() noexcept { head_.next = &head_; }
    // Unlinks every collector still on the chain.
    ~BFXMeterChain() { unlinkAll(); }
    BFXMeterChain(const BFXMeterChain&) = delete;
    BFXMeterChain& operator=(const BFXMeterChain&) = delete;

    bool isEmpty() const noexcept { return head_.next == &head_; }
    // Links an unlinked collector in at the front; nothing when linked.
    void link(BFXDataCollector& collector) noexcept;
    // Unlinks every collector (its link becomes null) and empties the head.
    void unlinkAll() noexcept;

    template <class F>
    void forEach(F&& visit) const
    {
        for (BFXCollectorLink* at = head_.next; at != &head_; at = at->next)
            visit(*static_cast<BFXDataCollector*>(at));
    }

private:
    BFXCollectorLink head_;
};
