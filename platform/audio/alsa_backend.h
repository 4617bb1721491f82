#pragma once
// The ALSA back end of the audio endpoints. Endpoints are the PCM devices of
// every sound card, one per direction a device offers (adapter: the card's
// name; description: the PCM device's name; opened as "plughw:CARD=<id>,
// DEV=<n>" for format conversion without resampling), followed by the PCM
// names the program hands in, each an adapter of its own.
//
// A client opens its PCM (non-blocking) when activated and closes it when
// deleted. Its mix format is FLOAT_LE, reported as the extensible float
// format, when the PCM takes it, else S16_LE as plain 16-bit PCM; 48,000 Hz
// and 2 channels, or the nearest the PCM takes; the default period is the
// PCM's period nearest 10 ms, and the buffer holds about three periods. The
// stream's period event comes from the PCM's poll descriptors. An xrun is
// recovered (snd_pcm_recover) and the call that met it fails, so that the
// service skips the period; a PCM that cannot be recovered (its card
// unplugged) stops announcing periods and reports its stream lost.
//
// Tests run without a sound card through the PCMs of their own
// configuration (ALSA_CONFIG_PATH): `null`, `file` and `linear` plug-ins.
//
// Threads: as audio_endpoint.h.

#include "platform/audio/audio_endpoint.h"

#include <string>
#include <vector>

namespace platform::audio {

// A PCM the program names itself.
struct AlsaPcm {
    // The PCM name as ALSA's configuration knows it ("default", "zt_file").
    std::string name;
    bool capture = false;
};

struct AlsaOptions {
    // Whether the sound cards' PCM devices are listed.
    bool scanCards = true;
    // Listed after the cards, each as an adapter named after the PCM.
    std::vector<AlsaPcm> pcms;
};

class AlsaEnumerator final : public EndpointEnumerator {
public:
    explicit AlsaEnumerator(AlsaOptions options);
    // True even without cards; a card that cannot be queried is skipped.
    bool enumerate(std::vector<std::shared_ptr<Endpoint>>& endpoints) override;

private:
    AlsaOptions options;
};

} // namespace platform::audio
