// Writes GigaStudio files with libgig (Debian libgig-dev), a writer of the
// format that is not ours: what the import library reads from it is what
// another program wrote.
//
//     libgig_writer OUTPUT.gig VERSION FRAMES
//
// VERSION is 2 or 3; every sample has FRAMES frames at 44,100 Hz, 16 bits,
// a sine at half scale. The file holds five samples and two instruments:
//
//   "Keys":  0-59   "Low"    220 Hz, root 57, looped (from frame 1000, or
//                            the middle of a shorter sample, to the end)
//            60-71  "Mid"    440 Hz, root 69, not looped by its region,
//                            though the sample carries a loop of its own
//            72-127 a velocity split (1 bit): 0-63 "High" 880 Hz, root 81;
//                   64-127 "Bright" 1760 Hz, root 93; neither looped
//   "Pad":   0-127  "Pad" stereo, root 69, looped: 440 Hz on the left,
//                   660 Hz on the right, on a sample-channel dimension
//                   (dimension region 0 the left channel, pan -64; 1 the
//                   right, pan +63)
//
// libgig writes its pointer table with 4-byte entries in both versions. The
// amplitude envelope of every dimension region holds at full level and
// releases in 50 ms. Exit status 0 when the file was written.

#include <gig.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;

struct SampleSpec {
    const char* name;
    double leftHz;
    double rightHz; // 0: mono
    int root;
    bool loop;      // the sample's own loop chunk
};

const SampleSpec kSamples[] = {
    {"Low", 220.0, 0.0, 57, true},     {"Mid", 440.0, 0.0, 69, true},  {"High", 880.0, 0.0, 81, false},
    {"Bright", 1760.0, 0.0, 93, false}, {"Pad", 440.0, 660.0, 69, true},
};

uint32_t loopStart(uint32_t frames) { return frames >= 2000 ? 1000 : frames / 2; }

void loopOf(DLS::sample_loop_t& loop, uint32_t frames)
{
    loop.Size = sizeof(DLS::sample_loop_t);
    loop.LoopType = gig::loop_type_normal;
    loop.LoopStart = loopStart(frames);
    loop.LoopLength = frames - loopStart(frames);
}

// The dimension region's sample, root, loop and envelope.
void setUp(gig::DimensionRegion& d, gig::Sample* sample, int root, bool loop, uint32_t frames)
{
    d.pSample = sample;
    d.UnityNote = uint8_t(root);
    d.EG1PreAttack = 1000;
    d.EG1Attack = 0.0;
    d.EG1Decay1 = 0.0;
    d.EG1InfiniteSustain = true;
    d.EG1Sustain = 1000;
    d.EG1Release = 0.05;
    d.Pan = 0;
    while (d.SampleLoops > 0)
        d.DeleteSampleLoop(&d.pSampleLoops[0]);
    if (loop) {
        DLS::sample_loop_t l {};
        loopOf(l, frames);
        d.AddSampleLoop(&l);
    }
}

// A region over `low` .. `high` playing `sample`, split in two by a 1-bit
// dimension of `type`.
gig::Region* splitRegion(gig::Instrument& instrument, int low, int high, gig::Sample* sample, gig::dimension_t type)
{
    gig::Region* r = instrument.AddRegion();
    r->SetKeyRange(uint16_t(low), uint16_t(high));
    r->SetSample(sample);
    gig::dimension_def_t split {};
    split.dimension = type;
    split.bits = 1;
    split.zones = 2;
    r->AddDimension(&split);
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: libgig_writer OUTPUT.gig VERSION FRAMES\n");
        return 2;
    }
    const int version = std::atoi(argv[2]);
    const long frameArgument = std::atol(argv[3]);
    if ((version != 2 && version != 3) || frameArgument < 64 || frameArgument > 10 * kRate) {
        std::fprintf(stderr, "libgig_writer: VERSION is 2 or 3, FRAMES 64 .. %d\n", 10 * kRate);
        return 2;
    }
    const auto frames = uint32_t(frameArgument);
    try {
        gig::File file;
        *file.pVersion = version == 2 ? gig::File::VERSION_2 : gig::File::VERSION_3;
        file.pInfo->Name = "libgig set";

        std::vector<gig::Sample*> samples;
        for (const SampleSpec& spec : kSamples) {
            gig::Sample* s = file.AddSample();
            s->pInfo->Name = spec.name;
            s->Channels = spec.rightHz > 0.0 ? 2 : 1;
            s->BitDepth = 16;
            s->FrameSize = 2 * s->Channels;
            s->SamplesPerSecond = kRate;
            s->MIDIUnityNote = uint32_t(spec.root);
            if (spec.loop) {
                s->Loops = 1;
                s->LoopType = gig::loop_type_normal;
                s->LoopStart = loopStart(frames);
                s->LoopEnd = frames - 1;
                s->LoopSize = frames - loopStart(frames);
            }
            s->Resize(frames);
            samples.push_back(s);
        }

        gig::Instrument* keys = file.AddInstrument();
        keys->pInfo->Name = "Keys";
        struct KeyRegion {
            int low, high, sample, root;
            bool loop;
        };
        for (const KeyRegion& k : {KeyRegion{0, 59, 0, 57, true}, KeyRegion{60, 71, 1, 69, false}}) {
            gig::Region* r = keys->AddRegion();
            r->SetKeyRange(uint16_t(k.low), uint16_t(k.high));
            r->SetSample(samples[size_t(k.sample)]);
            setUp(*r->pDimensionRegions[0], samples[size_t(k.sample)], k.root, k.loop, frames);
        }
        {
            gig::Region* r = splitRegion(*keys, 72, 127, samples[2], gig::dimension_velocity);
            setUp(*r->pDimensionRegions[0], samples[2], 81, false, frames);
            setUp(*r->pDimensionRegions[1], samples[3], 93, false, frames);
            if (version == 2) {
                r->pDimensionRegions[0]->VelocityUpperLimit = 63;
                r->pDimensionRegions[1]->VelocityUpperLimit = 127;
            } else {
                r->pDimensionRegions[0]->DimensionUpperLimits[0] = 63;
                r->pDimensionRegions[1]->DimensionUpperLimits[0] = 127;
            }
        }

        gig::Instrument* pad = file.AddInstrument();
        pad->pInfo->Name = "Pad";
        {
            gig::Region* r = splitRegion(*pad, 0, 127, samples[4], gig::dimension_samplechannel);
            for (int c = 0; c < 2; ++c) {
                setUp(*r->pDimensionRegions[c], samples[4], 69, true, frames);
                r->pDimensionRegions[c]->Pan = c == 0 ? -64 : 63;
            }
        }

        file.Save(argv[1]);

        for (size_t k = 0; k < samples.size(); ++k) {
            const SampleSpec& spec = kSamples[k];
            const int channels = spec.rightHz > 0.0 ? 2 : 1;
            std::vector<int16_t> data(size_t(frames) * size_t(channels));
            for (uint32_t i = 0; i < frames; ++i)
                for (int c = 0; c < channels; ++c) {
                    const double hz = c == 0 ? spec.leftHz : spec.rightHz;
                    data[size_t(i) * size_t(channels) + size_t(c)]
                        = int16_t(std::lround(16383.0 * std::sin(2.0 * M_PI * hz * i / kRate)));
                }
            samples[k]->Write(data.data(), frames);
        }
    } catch (const RIFF::Exception& e) {
        std::fprintf(stderr, "libgig_writer: %s\n", e.Message.c_str());
        return 1;
    }
    return 0;
}
