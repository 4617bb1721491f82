#pragma once
// The effect sub-blocks of BParFX whose payload is a fixed list of fields:
// every effect kind except the filter, the convolution and the surround
// panner (par_fx_filter.h, par_fx_irc.h, par_fx_surround.h).
//
// Each class stores its fields in the order its fields() lists them
// (par_fx_part.h gives the conventions). Values without a unit are
// normalised 0..1. Members a payload does not list are not stored and keep
// their values across a read. A synced value is a note value: the full
// record in the current version, the short form (value only) in version 80
// of the delay, chorus, flanger and phaser.
//
// Threads: control thread.

#include "engine/serialisation/blocks/par_fx_part.h"
#include "engine/serialisation/chunk_ids.h"

#include <cstdint>

class BParFXDelay
    : public BParFXPart<BParFXDelay, SER::ChunkId::BParFXDelay, SER::ChunkVersion::BParFXDelay, 80> {
public:
    template <class V>
    void fields(V& v, uint16_t version)
    {
        v(time);
        v(feedback);
        v(panning);
        v(damping);
        v.note(noteValueTime, version == 80);
    }

    float time = 500.0f; // ms
    float feedback = 0.4f;
    float panning = 0.2f;
    float damping = 0.2f;
    BNoteValueTime noteValueTime{0.0f, 5800.0f};
};

class BParFXChorus
    : public BParFXPart<BParFXChorus, SER::ChunkId::BParFXChorus, SER::ChunkVersion::BParFXChorus, 80> {
public:
    template <class V>
    void fields(V& v, uint16_t version)
    {
        v(depth);
        v(speed);
        v(phase);
        v.note(noteValueSpeed, version == 80);
    }

    float depth = 0.75f;
    float speed = 0.85f;
    float phase = 0.85f;
    BNoteValueFreq noteValueSpeed{0.0f, 8.0f};
};

class BParFXFlanger
    : public BParFXPart<BParFXFlanger, SER::ChunkId::BParFXFlanger, SER::ChunkVersion::BParFXFlanger, 80> {
public:
    template <class V>
    void fields(V& v, uint16_t version)
    {
        v(depth);
        v(feedback);
        v(speed);
        v(phase);
        v(color);
        v.note(noteValueSpeed, version == 80);
    }

    float depth = 0.5f;
    float feedback = 0.5f;
    float speed = 0.5f;
    float phase = 0.25f;
    float color = 1.5f;
    BNoteValueFreq noteValueSpeed{0.0f, 8.0f};
};

class BParFXPhaser
    : public BParFXPart<BParFXPhaser, SER::ChunkId::BParFXPhaser, SER::ChunkVersion::BParFXPhaser, 80> {
public:
    template <class V>
    void fields(V& v, uint16_t version)
    {
        v(depth);
        v(feedback);
        v(speed);
        v(phase);
        v.note(noteValueSpeed, version == 80);
    }

    float depth = 0.5f;
    float feedback = 0.25f;
    float speed = 0.6f;
    float phase = 0.5f;
    BNoteValueFreq noteValueSpeed{0.0f, 8.0f};
};

class BParFXGainer
    : public BParFXPart<BParFXGainer, SER::ChunkId::BParFXGainer, SER::ChunkVersion::BParFXGainer> {
public:
    template <class V>
    void fields(V& v, uint16_t) { v(gain); }

    float gain = 1.0f; // linear
};

class BParFXReverb
    : public BParFXPart<BParFXReverb, SER::ChunkId::BParFXReverb, SER::ChunkVersion::BParFXReverb> {
public:
    template <class V>
    void fields(V& v, uint16_t)
    {
        v(preDelay);
        v(roomsize);
        v(stereo);
        v(color);
        v(damping);
    }

    float preDelay = 25.0f; // ms
    float roomsize = 0.75f;
    float stereo = 0.8f;
    float color = 0.5f;
    float damping = 0.5f;
};

class BParFXLimiter
    : public BParFXPart<BParFXLimiter, SER::ChunkId::BParFXLimiter, SER::ChunkVersion::BParFXLimiter> {
public:
    template <class V>
    void fields(V& v, uint16_t)
    {
        v(inGain);
        v(rlsTime);
    }

    float inGain = 0.0f; // dB
    float rlsTime = 20.0f; // ms
};

class BParFXCompressor : public BParFXPart<BParFXCompressor, SER::ChunkId::BParFXCompressor,
                             SER::ChunkVersion::BParFXCompressor> {
public:
    enum Model : int32_t { kClassic = 0, kEnhanced = 1, kPro = 2 };

    template <class V>
    void fields(V& v, uint16_t)
    {
        v.code(model, kClassic, kPro);
        v(threshold);
        v(ratio);
        v(attack);
        v(release);
        v(stereoLink);
    }

    int32_t model = kClassic;
    float threshold = -24.0f; // dB
    float ratio = 0.25f;
    float attack = 50.0f; // ms
    float release = 300.0f; // ms
    bool stereoLink = true;
};

class BParFXInverter
    : public BParFXPart<BParFXInverter, SER::ChunkId::BParFXInverter, SER::ChunkVersion::BParFXInverter> {
public:
    template <class V>
    void fields(V& v, uint16_t)
    {
        v(phase);
        v(panorama);
    }

    bool phase = false; // invert the phase
    bool panorama = false; // swap the sides
};

// The morphing filter: the morph position, its wet amount and the morph map
// (by id) it plays.
class BParFXDYX : public BParFXPart<BParFXDYX, SER::ChunkId::BParFXDYX, SER::ChunkVersion::BParFXDYX> {
public:
    template <class V>
    void fields(V& v, uint16_t)
    {
        v(morph);
        v(dry);
        v(morphMapIdx);
        v(linearPhase);
    }

    float morph = 0.0f;
    float dry = 1.0f;
    int32_t morphMapIdx = -1;
    bool linearPhase = false;
};

class BParFXLoFi : public BParFXPart<BParFXLoFi, SER::ChunkId::BParFXLoFi, SER::ChunkVersion::BParFXLoFi> {
public:
    template <class V>
    void fields(V& v, uint16_t)
    {
        v(bits);
        v(downSample);
        v(shIsInteger);
        v(noiseLevel);
        v(noiseColor);
    }

    float bits = 0.5f;
    float downSample = 0.1f;
    bool shIsInteger = false;
    float noiseLevel = 0.0f; // dB
    float noiseColor = 0.2f;
};

// The saturation; its type is stored and read unchecked.
class BParFXShaper
    : public BParFXPart<BParFXShaper, SER::ChunkId::BParFXShaper, SER::ChunkVersion::BParFXShaper> {
public:
    template <class V>
    void fields(V& v, uint16_t)
    {
        v(shape);
        v(type);
    }

    float shape = 0.0f;
    int32_t type = 0;
};

class BParFXStereoSpread : public BParFXPart<BParFXStereoSpread, SER::ChunkId::BParFXStereoSpread,
                               SER::ChunkVersion::BParFXStereoSpread> {
public:
    template <class V>
    void fields(V& v, uint16_t)
    {
        v(spread);
        v(pan);
        v(pseudo);
    }

    float spread = 0.0f;
    float pan = 0.0f;
    bool pseudo = false;
};

class BParFXDistortion : public BParFXPart<BParFXDistortion, SER::ChunkId::BParFXDistortion,
                             SER::ChunkVersion::BParFXDistortion> {
public:
    enum Type : int32_t { kTube = 0, kTransistor = 1 };

    template <class V>
    void fields(V& v, uint16_t)
    {
        v.code(type, kTube, kTransistor);
        v(drive);
        v(damping);
    }

    int32_t type = kTube;
    float drive = 0.25f;
    float damping = 0.0f;
};

// Send levels for the instrument's send effects: eight slot levels and the
// side-chain levels 1 to 16 plus the program's (version 80 stores only the
// eight; a version-80 record leaves the others as they were).
class BParFXSendLevels : public BParFXPart<BParFXSendLevels, SER::ChunkId::BParFXSendLevels,
                             SER::ChunkVersion::BParFXSendLevels, 80> {
public:
    static constexpr int kLevels = 8;
    static constexpr int kSideChainLevels = 17;

    BParFXSendLevels();

    template <class V>
    void fields(V& v, uint16_t version)
    {
        v.array(levels);
        if (version >= 81)
            v.array(sideChainLevels);
    }

    float levels[kLevels];
    float sideChainLevels[kSideChainLevels];
};

// True when the 8 send levels and the 17 side-chain levels of two blocks
// all differ by less than 0.000001 (a value that is not a number differs).
bool equalParameterSets(const BParFXSendLevels& a, const BParFXSendLevels& b) noexcept;

class BParFXZeduzuvi
    : public BParFXPart<BParFXZeduzuvi, SER::ChunkId::BParFXZeduzuvi, SER::ChunkVersion::BParFXZeduzuvi> {
public:
    template <class V>
    void fields(V& v, uint16_t)
    {
        v(tone);
        v(drive);
        v(bass);
        v(bright);
        v(mix);
    }

    float tone = 0.37f;
    float drive = 0.79f;
    float bass = 0.5f;
    float bright = 0.5f;
    float mix = 0.0f; // the clean share
};

class BParFXRotator
    : public BParFXPart<BParFXRotator, SER::ChunkId::BParFXRotator, SER::ChunkVersion::BParFXRotator> {
public:
    template <class V>
    void fields(V& v, uint16_t)
    {
        v(speed);
        v(balance);
        v(accelHi);
        v(accelLo);
        v(distance);
        v(mix);
    }

    float speed = 0.0f;
    float balance = 0.5f;
    float accelHi = 0.3f;
    float accelLo = 0.2f;
    float distance = 0.3f;
    float mix = 1.0f;
};

// The twin-amp simulation. Version 80 stored the second switch as
// "polyphonic", the opposite of the member.
class BParFXTwang
    : public BParFXPart<BParFXTwang, SER::ChunkId::BParFXTwang, SER::ChunkVersion::BParFXTwang, 80> {
public:
    template <class V>
    void fields(V& v, uint16_t version)
    {
        v(volume);
        v(treble);
        v(mid);
        v(bass);
        v(bright);
        if (version == 80)
            v.inverted(monophonic);
        else
            v(monophonic);
    }

    float volume = 0.75f;
    float treble = 0.3f;
    float mid = 0.5f;
    float bass = 0.4f;
    bool bright = true;
    bool monophonic = true;
};

class BParFXJump : public BParFXPart<BParFXJump, SER::ChunkId::BParFXJump, SER::ChunkVersion::BParFXJump> {
public:
    template <class V>
    void fields(V& v, uint16_t)
    {
        v(preamp);
        v(master);
        v(presence);
        v(treble);
        v(mid);
        v(bass);
        v(boost);
        v(mono);
    }

    float preamp = 0.5f;
    float master = 0.5f;
    float presence = 0.5f;
    float treble = 0.5f;
    float mid = 0.5f;
    float bass = 0.4f;
    bool boost = true;
    bool mono = true;
};

class BParFXZaz51
    : public BParFXPart<BParFXZaz51, SER::ChunkId::BParFXZaz51, SER::ChunkVersion::BParFXZaz51> {
public:
    template <class V>
    void fields(V& v, uint16_t)
    {
        v(rhythm);
        v(lead);
        v(bass);
        v(mid);
        v(treble);
        v(postGain);
        v(resonance);
        v(presence);
        v(channel);
        v(bright);
        v(voicingA);
        v(voicingB);
        v(mono);
    }

    float rhythm = 0.5f;
    float lead = 0.5f;
    float bass = 0.5f;
    float mid = 0.5f;
    float treble = 0.5f;
    float postGain = 0.5f;
    float resonance = 0.5f;
    float presence = 0.5f;
    bool channel = true;
    bool bright = true;
    bool voicingA = true;
    bool voicingB = true;
    bool mono = true;
};

class BParFXACBox
    : public BParFXPart<BParFXACBox, SER::ChunkId::BParFXACBox, SER::ChunkVersion::BParFXACBox> {
public:
    template <class V>
    void fields(V& v, uint16_t)
    {
        v(normalVolume);
        v(brilliantVolume);
        v(bass);
        v(treble);
        v(toneCut);
        v(tremoloSpeed);
        v(tremoloDepth);
        v(mono);
    }

    float normalVolume = 0.5f;
    float brilliantVolume = 0.5f;
    float bass = 0.5f;
    float treble = 0.5f;
    float toneCut = 0.5f;
    float tremoloSpeed = 0.5f;
    float tremoloDepth = 0.5f;
    bool mono = true;
};

class BParFXHotSolo
    : public BParFXPart<BParFXHotSolo, SER::ChunkId::BParFXHotSolo, SER::ChunkVersion::BParFXHotSolo> {
public:
    template <class V>
    void fields(V& v, uint16_t)
    {
        v(normalPreamp);
        v(overdrivePreamp);
        v(master);
        v(presence);
        v(depth);
        v(treble);
        v(mid);
        v(bass);
        v(channel);
        v(mono);
    }

    float normalPreamp = 0.5f;
    float overdrivePreamp = 0.5f;
    float master = 0.5f;
    float presence = 0.5f;
    float depth = 0.5f;
    float treble = 0.5f;
    float mid = 0.5f;
    float bass = 0.5f;
    bool channel = true;
    bool mono = true;
};

// The cabinet; after a read its type is clamped to 0..10.
class BParFXCabinet
    : public BParFXPart<BParFXCabinet, SER::ChunkId::BParFXCabinet, SER::ChunkVersion::BParFXCabinet> {
public:
    static constexpr int32_t kLastCabinet = 10;

    template <class V>
    void fields(V& v, uint16_t)
    {
        v(size);
        v(air);
        v(treble);
        v(bass);
        v(cabinetType);
    }
    void finishRead(uint16_t storedVersion, SER::ReadContext& context) override;

    float size = 0.75f;
    float air = 0.3f;
    float treble = 0.0f;
    float bass = 0.0f;
    int32_t cabinetType = 0;
};

class BParFXTape : public BParFXPart<BParFXTape, SER::ChunkId::BParFXTape, SER::ChunkVersion::BParFXTape> {
public:
    template <class V>
    void fields(V& v, uint16_t)
    {
        v(gain);
        v(warmth);
        v(hfRollOff);
        v(switch1);
    }

    float gain = 0.0f; // dB
    float warmth = 0.5f;
    float hfRollOff = 1.0f;
    bool switch1 = false;
};

// The transient shaper.
class BParFXTrans
    : public BParFXPart<BParFXTrans, SER::ChunkId::BParFXTrans, SER::ChunkVersion::BParFXTrans> {
public:
    template <class V>
    void fields(V& v, uint16_t)
    {
        v(attack);
        v(sustain);
        v(input);
        v.code(mode, 0, 1);
    }

    float attack = 0.5f;
    float sustain = 0.5f;
    float input = 0.5f;
    int32_t mode = 0;
};

// The feedback compressor. A read with switch 3 set clears the restricted-
// switch flag of the program being read.
class BParFXFBComp
    : public BParFXPart<BParFXFBComp, SER::ChunkId::BParFXFBComp, SER::ChunkVersion::BParFXFBComp> {
public:
    template <class V>
    void fields(V& v, uint16_t)
    {
        v(input);
        v(makeup);
        v(attack);
        v(release);
        v(ratio);
        v(mix);
        v(amount);
        v(switch1);
        v(switch2);
        v(switch3);
    }
    void finishRead(uint16_t storedVersion, SER::ReadContext& context) override;

    float input = 0.34f;
    float makeup = 0.84f;
    float attack = 0.398757f;
    float release = 0.130435f;
    float ratio = 0.157895f;
    float mix = 1.0f;
    float amount = 0.0f;
    bool switch1 = true;
    bool switch2 = true;
    bool switch3 = false;
};

// The G-EQ.
class BParFXSSLGEQ
    : public BParFXPart<BParFXSSLGEQ, SER::ChunkId::BParFXSSLGEQ, SER::ChunkVersion::BParFXSSLGEQ> {
public:
    template <class V>
    void fields(V& v, uint16_t)
    {
        v(lowGain);
        v(lowFreq);
        v(lowBandSwitch);
        v(lowMidGain);
        v(lowMidFreq);
        v(lowMidQ);
        v(highMidGain);
        v(highMidFreq);
        v(highMidQ);
        v(highGain);
        v(highFreq);
        v(highBandSwitch);
    }

    float lowGain = 0.5f;
    float lowFreq = 0.5f;
    bool lowBandSwitch = false;
    float lowMidGain = 0.5f;
    float lowMidFreq = 0.5f;
    float lowMidQ = 0.5f;
    float highMidGain = 0.5f;
    float highMidFreq = 0.5f;
    float highMidQ = 0.5f;
    float highGain = 0.5f;
    float highFreq = 0.5f;
    bool highBandSwitch = false;
};

// The bus compressor. Version 16 stores neither switch 2 nor the trailing
// value, 17 adds switch 2, 18 the trailing value; what a version does not
// store keeps its value. A read with switch 2 set clears the restricted-
// switch flag of the program being read.
class BParFXSSLGBusComp : public BParFXPart<BParFXSSLGBusComp, SER::ChunkId::BParFXSSLGBusComp,
                              SER::ChunkVersion::BParFXSSLGBusComp, 16, 17> {
public:
    BParFXSSLGBusComp();

    template <class V>
    void fields(V& v, uint16_t version)
    {
        v(threshold);
        v(makeup);
        v(attack);
        v(release);
        v(ratio);
        v(mix);
        v(switch1);
        if (version >= 17)
            v(switch2);
        if (version >= 18)
            v(trailingValue);
    }
    void finishRead(uint16_t storedVersion, SER::ReadContext& context) override;

    float threshold = 0.5f;
    float makeup = 0.2f;
    float attack = 0.5f;
    float release = 0.5f;
    float ratio = 0.5f;
    float mix = 1.0f;
    bool switch1 = true;
    bool switch2 = false;
    // 0.25 raised to the power 1/3 when constructed.
    float trailingValue;
};
