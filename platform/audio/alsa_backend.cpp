/*
 * Lists ALSA PCM devices as endpoints and runs one shared stream on each PCM it opens. Listing
 * only gathers names; activating an endpoint opens its PCM, and the resulting client probes it for
 * a format and installs that format in initialize, which the streaming calls need first. Samples
 * pass through one staging block: a render stream writes it to the PCM on release, a capture
 * stream fills it from the PCM when a packet is fetched. The PCM's poll descriptors tell the
 * attached StreamEvent when a period is due. Failed transfers share one recovery routine, and when
 * that fails a flag silences the stream until the next start.
 */
#include "platform/audio/alsa_backend.h"

#include "platform/audio/stream_event.h"

#include <alsa/asoundlib.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <new>

namespace platform::audio {

namespace {

constexpr unsigned kPreferredRate = 48000;
constexpr unsigned kPreferredChannels = 2;
constexpr unsigned kPreferredPeriodMicros = 10'000;
// With a 10 ms period at 48,000 Hz this asks for 3 × 480 = 1,440 frames, or 30 ms; the PCM may
// grant a different size.
constexpr snd_pcm_uframes_t kPeriodsPerBuffer = 3;

// Owners of ALSA's heap records.
struct HwParams {
    HwParams() noexcept { snd_pcm_hw_params_malloc(&params); }
    ~HwParams() { snd_pcm_hw_params_free(params); }
    HwParams(const HwParams&) = delete;
    HwParams& operator=(const HwParams&) = delete;
    // Stays null when the allocation fails, so users test it before handing it to ALSA.
    snd_pcm_hw_params_t* params = nullptr;
};

// Owns its record as HwParams does: copying is deleted because two owners would free it twice.
struct SwParams {
    SwParams() noexcept { snd_pcm_sw_params_malloc(&params); }
    ~SwParams() { snd_pcm_sw_params_free(params); }
    SwParams(const SwParams&) = delete;
    SwParams& operator=(const SwParams&) = delete;
    snd_pcm_sw_params_t* params = nullptr;
};

// What the PCM takes of what a shared stream wants: sample format, rate,
// channels and the period nearest 10 ms.
struct StreamChoice {
    snd_pcm_format_t format = SND_PCM_FORMAT_UNKNOWN;
    unsigned rate = 0;
    unsigned channels = 0;
    // In frames. Zero means nothing has been chosen yet; choose tests this to decide whether to
    // probe.
    snd_pcm_uframes_t period = 0;

    WaveFormat waveFormat() const noexcept
    {
        // The cast loses nothing, as choose turns down channel counts above UINT16_MAX.
        const auto count = static_cast<uint16_t>(channels);
        return format == SND_PCM_FORMAT_FLOAT_LE ? floatFormat(rate, count) : pcm16Format(rate, count);
    }
};

// Restricts `params` to interleaved access at `choice`'s format, rate and
// channels, rate conversion off. The rate and channels move to the nearest
// the PCM takes. False when the PCM refuses.
bool restrictSpace(snd_pcm_t* pcm, snd_pcm_hw_params_t* params, StreamChoice& choice) noexcept
{
    int dir = 0;
    // The first call opens the full configuration space and each later one narrows what is left,
    // so it has to come first. The chain stops at the first refusal, by which time `choice` may
    // already hold a moved rate; callers therefore pass a copy or a candidate they can discard.
    return snd_pcm_hw_params_any(pcm, params) >= 0
        && snd_pcm_hw_params_set_access(pcm, params, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0
        && snd_pcm_hw_params_set_format(pcm, params, choice.format) >= 0
        && snd_pcm_hw_params_set_rate_resample(pcm, params, 0) >= 0
        && snd_pcm_hw_params_set_rate_near(pcm, params, &choice.rate, &dir) >= 0
        && snd_pcm_hw_params_set_channels_near(pcm, params, &choice.channels) >= 0;
}

// The client is its own render service, capture service and poll source, so pointers to these are
// valid only as long as the client is. `capture` decides which service is handed out.
class AlsaClient final : public AudioClient, public RenderService, public CaptureService, public PollSource {
public:
    AlsaClient(snd_pcm_t* pcm, bool capture) noexcept
        : pcm(pcm)
        , capture(capture)
    {
    }

    ~AlsaClient() override
    {
        // The client owns the PCM handle from construction on, and closing it also ends a stream
        // still running.
        snd_pcm_close(pcm);
        ::operator delete(staging);
    }

    AlsaClient(const AlsaClient&) = delete;
    AlsaClient& operator=(const AlsaClient&) = delete;

    bool getMixFormat(WaveFormat& format) override
    {
        if (!choose())
            return false;
        format = choice.waveFormat();
        return true;
    }

    bool getDevicePeriod(int64_t& period) override
    {
        if (!choose())
            return false;
        // The period is rounded up to whole microseconds: 512 frames at 48,000 Hz take 10,666.7
        // µs, which gives 10,667 µs or 106,670 units. After initialize this reports the period the
        // PCM granted.
        period = periodForFrames(choice.rate, static_cast<uint32_t>(choice.period));
        return true;
    }

    bool initialize(const WaveFormat& format) override
    {
        if (initialised || !choose() || !(format == choice.waveFormat()))
            return false;
        HwParams hw;
        // Work on a copy, since restrictSpace writes back the nearest rate and channels. If they
        // differ from what getMixFormat reported, the caller's samples would not fit the stream,
        // so the set-up is refused.
        StreamChoice wanted = choice;
        // Both sizes are requests; they are read back after the parameters are installed, and the
        // granted values are the ones used from there on.
        snd_pcm_uframes_t period = choice.period;
        snd_pcm_uframes_t buffer = choice.period * kPeriodsPerBuffer;
        int dir = 0;
        if (hw.params == nullptr || !restrictSpace(pcm, hw.params, wanted) || wanted.rate != choice.rate
            || wanted.channels != choice.channels
            || snd_pcm_hw_params_set_period_size_near(pcm, hw.params, &period, &dir) < 0
            || snd_pcm_hw_params_set_buffer_size_near(pcm, hw.params, &buffer) < 0
            || snd_pcm_hw_params(pcm, hw.params) < 0
            || snd_pcm_hw_params_get_period_size(hw.params, &period, &dir) < 0
            || snd_pcm_hw_params_get_buffer_size(hw.params, &buffer) < 0 || period == 0 || buffer < period)
            return false;

        // With avail_min at one period, polling reports the PCM ready only once a whole period can
        // be moved. A capture stream is started explicitly in start, so its threshold does not
        // matter there.
        SwParams sw;
        if (sw.params == nullptr || snd_pcm_sw_params_current(pcm, sw.params) < 0
            || snd_pcm_sw_params_set_avail_min(pcm, sw.params, period) < 0
            // A render stream starts with the first period written.
            || snd_pcm_sw_params_set_start_threshold(pcm, sw.params, capture ? 1 : period) < 0
            || snd_pcm_sw_params(pcm, sw.params) < 0)
            return false;

        // Two float channels make 2 × 32 / 8 = 8 bytes a frame. The staging block holds the whole
        // buffer, the largest request the render getBuffer grants.
        frameBytes = format.blockAlign();
        staging = static_cast<uint8_t*>(::operator new(size_t(buffer) * frameBytes, std::nothrow));
        if (staging == nullptr)
            return false;
        // Members change only after every step has succeeded, so a failed call leaves the client
        // uninitialised. The granted period replaces the probed one because capture packets are
        // measured by it.
        choice.period = period;
        bufferFrames = static_cast<uint32_t>(buffer);
        initialised = true;
        return true;
    }

    bool getBufferSize(uint32_t& frames) noexcept override
    {
        frames = initialised ? bufferFrames : 0;
        return initialised;
    }

    bool getCurrentPadding(uint32_t& frames) noexcept override
    {
        frames = 0;
        if (!initialised)
            return false;
        const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm);
        if (avail < 0) {
            handleError(static_cast<int>(avail));
            return false;
        }
        // ALSA counts frames that can be moved now: room for render, recorded frames for capture.
        // With a 1,440-frame buffer and 960 available, render padding is 480 and capture padding
        // 960. The clamp keeps the render subtraction from wrapping below zero.
        const auto free = std::min(static_cast<uint32_t>(avail), bufferFrames);
        frames = capture ? free : bufferFrames - free;
        return true;
    }

    bool setEventHandle(StreamEvent* handle) override
    {
        if (!initialised)
            return false;
        // Detach from the old event before attaching to the new one, so that no event keeps
        // polling a PCM it no longer serves.
        if (event != nullptr)
            event->attachSource(nullptr);
        event = handle;
        if (event != nullptr)
            event->attachSource(this);
        return true;
    }

    RenderService* getRenderService() noexcept override { return initialised && !capture ? this : nullptr; }
    CaptureService* getCaptureService() noexcept override { return initialised && capture ? this : nullptr; }

    bool start() override
    {
        if (!initialised)
            return false;
        // A PCM is already prepared after its parameters are installed, but after stop it has to
        // be prepared again before it can run.
        const snd_pcm_state_t state = snd_pcm_state(pcm);
        if (state != SND_PCM_STATE_PREPARED && state != SND_PCM_STATE_RUNNING && snd_pcm_prepare(pcm) < 0)
            return false;
        failed.store(false, std::memory_order_release);
        // A render stream starts when its first period arrives.
        return !capture || snd_pcm_state(pcm) == SND_PCM_STATE_RUNNING || snd_pcm_start(pcm) >= 0;
    }

    // Dropping ends the stream at once and discards the frames still queued.
    bool stop() override { return initialised && snd_pcm_drop(pcm) >= 0; }

    bool isLost() const noexcept override { return failed.load(std::memory_order_acquire); }

    // Render.
    bool getBuffer(uint32_t frames, uint8_t*& data) noexcept override
    {
        // Before initialize `staging` is null, so even a request for 0 frames fails.
        data = frames <= bufferFrames ? staging : nullptr;
        return data != nullptr;
    }

    // Both services' release: a render stream writes what was put into the
    // buffer, a capture stream has already read its packet.
    bool releaseBuffer(uint32_t frames) noexcept override
    {
        if (capture)
            return true;
        const uint8_t* data = staging;
        // A write may take fewer frames than offered. If 300 of 480 are taken at 8 bytes a frame,
        // the next turn offers 180 frames from byte 2,400.
        while (frames > 0) {
            const snd_pcm_sframes_t written = snd_pcm_writei(pcm, data, frames);
            if (written <= 0) {
                handleError(written == 0 ? -EAGAIN : static_cast<int>(written));
                return false;
            }
            frames -= static_cast<uint32_t>(written);
            data += static_cast<size_t>(written) * frameBytes;
        }
        return true;
    }

    // Capture.
    bool getNextPacketSize(uint32_t& frames) noexcept override
    {
        uint32_t ready = 0;
        frames = 0;
        if (!getCurrentPadding(ready))
            return false;
        // A packet is a whole period or nothing: with a period of 480, 479 ready frames give 0 and
        // 1,000 give 480, leaving the rest for the next call.
        frames = ready >= choice.period ? static_cast<uint32_t>(choice.period) : 0;
        return true;
    }

    bool getBuffer(uint8_t*& data, uint32_t& frames) noexcept override
    {
        data = nullptr;
        frames = 0;
        if (!initialised)
            return false;
        // The read removes the frames from the PCM here, which is why the capture release has
        // nothing left to do. It can return fewer frames than a period, so `frames` carries the
        // real count.
        const snd_pcm_sframes_t read = snd_pcm_readi(pcm, staging, choice.period);
        if (read <= 0) {
            handleError(read == 0 ? -EAGAIN : static_cast<int>(read));
            return false;
        }
        data = staging;
        frames = static_cast<uint32_t>(read);
        return true;
    }

    // Period announcement.
    size_t pollDescriptors(pollfd* fds, size_t space) noexcept override
    {
        const int count = snd_pcm_poll_descriptors_count(pcm);
        // Returning no descriptors is how a failed stream stops announcing periods.
        if (failed.load(std::memory_order_acquire) || count <= 0 || static_cast<size_t>(count) > space)
            return 0;
        const int filled = snd_pcm_poll_descriptors(pcm, fds, static_cast<unsigned>(count));
        return filled > 0 ? static_cast<size_t>(filled) : 0;
    }

    bool pollReady(pollfd* fds, size_t count) noexcept override
    {
        // ALSA translates the raw poll results, because a plug-in's descriptors need not show the
        // direction of the stream. POLLERR counts as ready so that the next transfer meets the
        // error and can recover from it.
        unsigned short revents = 0;
        if (snd_pcm_poll_descriptors_revents(pcm, fds, static_cast<unsigned>(count), &revents) < 0)
            return false;
        return (revents & (POLLIN | POLLOUT | POLLERR)) != 0;
    }

private:
    // Finds, once, what the PCM takes: FLOAT_LE before S16_LE.
    bool choose() noexcept
    {
        if (choice.period != 0)
            return true;
        HwParams hw;
        if (hw.params == nullptr)
            return false;
        for (const snd_pcm_format_t format : { SND_PCM_FORMAT_FLOAT_LE, SND_PCM_FORMAT_S16_LE }) {
            // Each format starts again from the preferred values, as a failed attempt may have
            // moved the candidate's rate or channels.
            StreamChoice candidate { format, kPreferredRate, kPreferredChannels, 0 };
            unsigned periodMicros = kPreferredPeriodMicros;
            int dir = 0;
            if (!restrictSpace(pcm, hw.params, candidate)
                || snd_pcm_hw_params_set_period_time_near(pcm, hw.params, &periodMicros, &dir) < 0
                || snd_pcm_hw_params_get_period_size(hw.params, &candidate.period, &dir) < 0
                || candidate.period == 0 || candidate.rate == 0 || candidate.channels == 0
                || candidate.channels > UINT16_MAX)
                continue;
            choice = candidate;
            return true;
        }
        return false;
    }

    // Recovers an xrun or a suspended stream; a stream that cannot be
    // recovered announces no more periods. A call that would block is no
    // error.
    void handleError(int error) noexcept
    {
        if (error == -EAGAIN)
            return;
        // Recovery leaves the PCM prepared. A render stream then restarts by itself once a period
        // is written, while a capture stream has to be started again here.
        if (snd_pcm_recover(pcm, error, 1) < 0 || (capture && snd_pcm_start(pcm) < 0))
            failed.store(true, std::memory_order_release);
    }

    snd_pcm_t* const pcm;
    const bool capture;
    StreamChoice choice;
    bool initialised = false;
    // Atomic because isLost may be asked from another thread than the one that meets the error;
    // start clears it.
    std::atomic<bool> failed { false };
    uint32_t bufferFrames = 0;
    uint32_t frameBytes = 0;
    uint8_t* staging = nullptr;
    StreamEvent* event = nullptr;
};

// Holds names only; the PCM is not opened before activate, and each activation opens a handle of
// its own.
class AlsaEndpoint final : public Endpoint {
public:
    AlsaEndpoint(std::string pcmName, std::string adapter, std::string description, bool capture)
        : pcmName(std::move(pcmName))
        , adapter(std::move(adapter))
        , text(std::move(description))
        , capture(capture)
    {
    }

    std::string adapterName() const override { return adapter; }
    std::string description() const override { return text; }
    bool isCapture() const noexcept override { return capture; }

    std::unique_ptr<AudioClient> activate() override
    {
        snd_pcm_t* pcm = nullptr;
        const auto stream = capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
        // Non-blocking mode makes transfers return -EAGAIN instead of waiting, as the audio thread
        // must not wait.
        if (snd_pcm_open(&pcm, pcmName.c_str(), stream, SND_PCM_NONBLOCK) < 0)
            return nullptr;
        auto client = std::unique_ptr<AlsaClient>(new (std::nothrow) AlsaClient(pcm, capture));
        // Without a client no destructor will close the PCM, so it is closed here.
        if (!client)
            snd_pcm_close(pcm);
        return client;
    }

private:
    const std::string pcmName;
    const std::string adapter;
    const std::string text;
    const bool capture;
};

// Same ownership as the parameter records: `info` is null when the allocation failed.
struct CtlCardInfo {
    CtlCardInfo() noexcept { snd_ctl_card_info_malloc(&info); }
    ~CtlCardInfo() { snd_ctl_card_info_free(info); }
    CtlCardInfo(const CtlCardInfo&) = delete;
    CtlCardInfo& operator=(const CtlCardInfo&) = delete;
    snd_ctl_card_info_t* info = nullptr;
};

struct PcmInfo {
    PcmInfo() noexcept { snd_pcm_info_malloc(&info); }
    ~PcmInfo() { snd_pcm_info_free(info); }
    PcmInfo(const PcmInfo&) = delete;
    PcmInfo& operator=(const PcmInfo&) = delete;
    snd_pcm_info_t* info = nullptr;
};

// The PCM devices of one card, each direction it offers an endpoint.
void addCardEndpoints(int card, std::vector<std::shared_ptr<Endpoint>>& endpoints)
{
    snd_ctl_t* ctl = nullptr;
    if (snd_ctl_open(&ctl, ("hw:" + std::to_string(card)).c_str(), 0) < 0)
        return;
    CtlCardInfo cardInfo;
    PcmInfo pcmInfo;
    if (cardInfo.info != nullptr && pcmInfo.info != nullptr && snd_ctl_card_info(ctl, cardInfo.info) >= 0) {
        const std::string adapter = snd_ctl_card_info_get_name(cardInfo.info);
        const std::string id = snd_ctl_card_info_get_id(cardInfo.info);
        // -1 asks for the first device, and ALSA sets it back to -1 after the last, which ends the
        // loop.
        int device = -1;
        while (snd_ctl_pcm_next_device(ctl, &device) >= 0 && device >= 0) {
            for (const bool capture : { false, true }) {
                snd_pcm_info_set_device(pcmInfo.info, static_cast<unsigned>(device));
                snd_pcm_info_set_subdevice(pcmInfo.info, 0);
                snd_pcm_info_set_stream(pcmInfo.info, capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK);
                // The query fails for a direction the device does not offer. A device with both
                // yields two endpoints with the same PCM name, playback first.
                if (snd_ctl_pcm_info(ctl, pcmInfo.info) < 0)
                    continue;
                // Card id PCH and device 0 give "plughw:CARD=PCH,DEV=0".
                endpoints.push_back(std::make_shared<AlsaEndpoint>(
                    "plughw:CARD=" + id + ",DEV=" + std::to_string(device), adapter,
                    snd_pcm_info_get_name(pcmInfo.info), capture));
            }
        }
    }
    snd_ctl_close(ctl);
}

} // namespace

AlsaEnumerator::AlsaEnumerator(AlsaOptions options)
    : options(std::move(options))
{
}

bool AlsaEnumerator::enumerate(std::vector<std::shared_ptr<Endpoint>>& endpoints)
{
    if (options.scanCards) {
        // Same convention as for devices: -1 before the first card and again after the last.
        int card = -1;
        while (snd_card_next(&card) >= 0 && card >= 0)
            addCardEndpoints(card, endpoints);
    }
    // These are listed without being opened, so a name ALSA does not know shows up only when
    // activate returns null.
    for (const AlsaPcm& pcm : options.pcms)
        endpoints.push_back(std::make_shared<AlsaEndpoint>(pcm.name, pcm.name, pcm.name, pcm.capture));
    return true;
}

} // namespace platform::audio
