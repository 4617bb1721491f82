// The convolution cores against their definition: unit impulses, block
// independence, the head/stage split, channel separation, reset, and long
// impulse responses against numpy and scipy; the partition plans against
// their tables.

#include "engine/effects/convolution/convolver.h"
#include "engine/effects/convolution/partition_plans.h"
#include "engine/voices/tests/python_oracle.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <memory>
#include <numeric>
#include <vector>

using namespace QV::DSP;

namespace {

using Channel = std::vector<float>;

// A linear congruential generator: the same seed gives the same samples on each run, and different
// seeds keep the signals of a test apart. The unsigned product wraps modulo 2^32, which is well
// defined.
Channel noiseChannel(size_t n, uint32_t seed, float amplitude = 1.0f)
{
    Channel s(n);
    for (float& v : s) {
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits fit a float exactly and are mapped to [-1, 1): 0 gives -1, 8388608
        // gives 0, and 16777215 gives just under 1.
        v = amplitude * (float(seed >> 8) / 8388608.0f - 1.0f);
    }
    return s;
}

enum class Kind { direct, latency, fftw };

// One core of a kind, prepared from one or two impulse channels, run in
// calls of the given sizes.
struct Core {
    // The calls must keep this order: init, impulse response, prepare, start. The length is read
    // from the first channel, so a second one must be at least as long. The direct kind ignores
    // latencyFrames. A null `lent` leaves the memory to the core; a lent block must outlive this
    // object.
    Core(Kind k, const std::vector<Channel>& ir, int32_t latencyFrames, void* lent = nullptr) : kind(k)
    {
        // With one impulse channel the second pointer is null, and the count of 1 tells the core
        // so.
        const float* channels[2] = {ir[0].data(), ir.size() > 1 ? ir[1].data() : nullptr};
        const int32_t count = int32_t(ir.size());
        const int64_t length = int64_t(ir[0].size());
        switch (kind) {
        case Kind::direct:
            direct = std::make_unique<Convolver>();
            direct->init();
            direct->setImpulseResponse(channels, count, length, lent);
            direct->prepare(48000.0f, 0, 1);
            direct->start(false);
            break;
        case Kind::latency:
            withLatency = std::make_unique<Convolver_with_Latency>();
            withLatency->init();
            withLatency->setImpulseResponse(channels, count, length, latencyFrames, lent);
            withLatency->prepare(48000.0f, 0, 1);
            withLatency->start(false);
            break;
        case Kind::fftw:
            fftw = std::make_unique<Convolver_FFTW>();
            fftw->init();
            fftw->setImpulseResponse(channels, count, length, latencyFrames, lent);
            fftw->prepare(48000.0f, 0, 1);
            fftw->start(false);
            break;
        }
    }
    // Runs before the unique_ptr members free the cores, so stop and deinit still find a live
    // object.
    ~Core()
    {
        // Casting a null pointer keeps it null, so only the core that was built is shut down.
        for (EffectBase* e : {static_cast<EffectBase*>(direct.get()), static_cast<EffectBase*>(withLatency.get()),
                              static_cast<EffectBase*>(fftw.get())})
            if (e) {
                e->stop(false);
                e->deinit();
            }
    }

    // Exactly one of the three pointers is set, so testing them selects the same core as `kind`
    // does.
    void process(const float* const* in, float* const* out, int32_t frames)
    {
        if (direct)
            direct->process(in, out, frames);
        else if (withLatency)
            withLatency->process(in, out, frames);
        else
            fftw->process(in, out, frames);
    }
    void reset()
    {
        if (direct)
            direct->reset();
        else if (withLatency)
            withLatency->reset();
        else
            fftw->reset();
    }

    // The outputs for `inputs`, in calls cycling through `calls`.
    std::vector<Channel> run(const std::vector<Channel>& inputs, const std::vector<int32_t>& calls)
    {
        // The inputs must have equal lengths, since the first sets the count for both. The state
        // of the core is kept between runs, so a second run continues the stream unless reset()
        // comes in between.
        const size_t n = inputs[0].size();
        std::vector<Channel> outputs(inputs.size(), Channel(n, 0.0f));
        size_t next = 0;
        for (size_t done = 0; done < n;) {
            // The last call is cut to what remains: 6000 frames in calls of 1024 give five full
            // calls and one of 880. The sizes must be positive, as a list of zeros alone would
            // never end.
            const int32_t frames = int32_t(std::min<size_t>(size_t(calls[next++ % calls.size()]), n - done));
            // The pointers advance with `done`, while a missing second channel stays null for the
            // whole run.
            const float* in[2] = {inputs[0].data() + done, inputs.size() > 1 ? inputs[1].data() + done : nullptr};
            float* out[2] = {outputs[0].data() + done, outputs.size() > 1 ? outputs[1].data() + done : nullptr};
            process(in, out, frames);
            done += size_t(frames);
        }
        return outputs;
    }

    Kind kind;
    // The constructor fills one of these three, and the others stay null; process(), reset() and
    // the destructor rely on that.
    std::unique_ptr<Convolver> direct;
    std::unique_ptr<Convolver_with_Latency> withLatency;
    std::unique_ptr<Convolver_FFTW> fftw;
};

// Raw floats in the machine's own byte order without a header, which is what np.fromfile with
// dtype float32 reads.
void writeFloats(const std::filesystem::path& path, const Channel& values)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(values.data()), std::streamsize(values.size() * sizeof(float)));
}

Channel readFloats(const std::filesystem::path& path, size_t count)
{
    Channel values(count, 0.0f);
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(values.data()), std::streamsize(count * sizeof(float)));
    // Reading exactly the bytes that are there does not set the end-of-file flag, so good() holds.
    // A missing or short file fails here, and the values it did not deliver stay 0.
    EXPECT_TRUE(in.good()) << path;
    return values;
}

// The first x.size() samples of each x * h, computed by numpy (direct, in
// double) or scipy (fftconvolve, in double) from the same float values.
std::vector<Channel> pythonConvolutions(const std::vector<std::pair<const Channel*, const Channel*>>& pairs,
                                        bool fft = false)
{
    // The directory must last until the results have been read back at the end. The pairs hold
    // bare pointers, so the caller keeps the channels alive for the whole call.
    zt::TempDir dir;
    std::string script = "import numpy as np\nimport scipy.signal as ss\n";
    for (size_t i = 0; i < pairs.size(); ++i) {
        const std::string x = (dir / ("x" + std::to_string(i))).string();
        const std::string h = (dir / ("h" + std::to_string(i))).string();
        const std::string y = (dir / ("y" + std::to_string(i))).string();
        writeFloats(x, *pairs[i].first);
        writeFloats(h, *pairs[i].second);
        script += "x = np.fromfile('" + x + "', dtype=np.float32).astype(np.float64)\n";
        script += "h = np.fromfile('" + h + "', dtype=np.float32).astype(np.float64)\n";
        // The full convolution has len(x) + len(h) - 1 samples; the cut keeps as many as the core
        // outputs. 30000 samples with 10000 taps give 39999, of which 30000 stay.
        script += std::string(fft ? "y = ss.fftconvolve(x, h)" : "y = np.convolve(x, h)") + "[:len(x)]\n";
        script += "y.astype(np.float32).tofile('" + y + "')\n";
    }
    // The signals travel through files, so this one number only shows that the script reached its
    // end.
    script += "print(1)\n";
    EXPECT_EQ(voicestest::pythonNumbers(script).size(), 1u);
    std::vector<Channel> out;
    for (size_t i = 0; i < pairs.size(); ++i)
        out.push_back(readFloats(dir / ("y" + std::to_string(i)), pairs[i].first->size()));
    return out;
}

// `y` delayed by `delay` samples, same length.
Channel delayed(const Channel& y, int32_t delay)
{
    Channel out(y.size(), 0.0f);
    // Starting at `delay` keeps the unsigned difference from wrapping. The first `delay` samples
    // stay 0, the last ones drop off the end, and a delay beyond the length gives silence.
    for (size_t t = size_t(delay); t < y.size(); ++t)
        out[t] = y[t - size_t(delay)];
    return out;
}

// The energy of the error against the energy of the wanted signal, as an amplitude ratio: got {1,
// 2} for wanted {1, 1} gives sqrt(1 / 2) = 0.71, and a limit of 1e-5 means the error lies 100 dB
// down. `got` must be at least as long as `want`.
double relativeRms(const Channel& got, const Channel& want)
{
    double e = 0.0, w = 0.0;
    for (size_t i = 0; i < want.size(); ++i) {
        e += (double(got[i]) - want[i]) * (double(got[i]) - want[i]);
        w += double(want[i]) * want[i];
    }
    // The floor avoids dividing by zero for a silent `want`: an exact match still gives 0, and a
    // clear difference gives a huge number.
    return std::sqrt(e / std::max(w, 1e-30));
}

struct Case {
    Kind kind;
    int32_t latency; // the core's latency; the output delay
    const char* name;
};

// The first two entries must stay the two cores without latency, because the test with 2,000,000
// taps picks them by index.
const Case kCases[] = {
    {Kind::direct, 0, "Convolver"},
    {Kind::fftw, 0, "Convolver_FFTW latency 0"},
    {Kind::fftw, 64, "Convolver_FFTW latency 64"},
    {Kind::fftw, 512, "Convolver_FFTW latency 512"},
    {Kind::latency, 128, "Convolver_with_Latency 128"},
    {Kind::latency, 1024, "Convolver_with_Latency 1024"},
    {Kind::latency, 2048, "Convolver_with_Latency 2048"},
};

} // namespace

TEST(ConvolutionPlans, TablesHaveTheirRowsAndEndAtTheLongestImpulse)
{
    // The supported FFTW latencies with the size of their tables; a row added to or lost from a
    // table fails here first.
    const struct {
        int32_t latency;
        size_t rows;
    } tables[] = {{0, 283}, {64, 283}, {128, 236}, {256, 219}, {512, 202}, {1024, 207}, {2048, 198}, {4096, 182}};
    for (const auto& t : tables) {
        const auto rows = planTable(PlanTable::fftw, t.latency);
        ASSERT_EQ(rows.size(), t.rows) << t.latency;
        EXPECT_EQ(rows.back().totalLength, kMaxImpulseLength) << t.latency;
        // findPlanRow goes from a length to the row that covers it, which needs the totals in
        // ascending order. Equal neighbours are allowed.
        for (size_t i = 1; i < rows.size(); ++i)
            EXPECT_LE(rows[i - 1].totalLength, rows[i].totalLength) << t.latency << " row " << i;
    }
    // A latency without a table gives an empty one instead of the nearest match. The smallest and
    // largest latencies differ between the two kinds: 64 exists for FFTW but not for the own
    // transform.
    EXPECT_TRUE(planTable(PlanTable::fftw, 32).empty());
    EXPECT_TRUE(planTable(PlanTable::ownWithLatency, 64).empty());
    EXPECT_TRUE(planTable(PlanTable::ownWithLatency, 8192).empty());
    EXPECT_EQ(planTable(PlanTable::ownWithLatency, 2048).size(), 208u);
}

// Each stage's first tap must reach the output no earlier than the stage
// needs for its work: 2N for the own transform, N for FFTW.
TEST(ConvolutionPlans, EveryStageHasTheTimeItNeeds)
{
    // `head` is the number of taps computed directly ahead of the stages, `lag` the latency of the
    // output, and `factor` the partition sizes of time a stage needs. A failed ASSERT leaves only
    // this lambda, so the other tables are still checked.
    auto check = [](PlanTable kind, int32_t latency, int32_t head, int32_t lag, int32_t factor) {
        for (const PartitionPlan& row : planTable(kind, latency)) {
            int64_t offset = 0;
            for (int32_t k = 0; k < row.stageCount; ++k) {
                // The first tap of a stage sits behind the head and the stages before it, and the
                // latency adds to that. The first own row starts at 128 + 0 + 0, just enough for 2
                // * 64.
                const int64_t delay = head + offset + lag;
                ASSERT_GE(delay, int64_t(factor) * row.stages[k].size) << latency << " total " << row.totalLength;
                if (k > 0) {
                    // Partitions may only grow along the impulse, since later taps leave more time
                    // for larger transforms.
                    ASSERT_GE(row.stages[k].size, row.stages[k - 1].size);
                }
                // The product is taken in 64 bits, so long stages cannot overflow it.
                offset += int64_t(row.stages[k].size) * row.stages[k].count;
            }
        }
    };
    // Without latency the head must buy the time for the first stage: 128 direct taps for the own
    // transform, 64 for FFTW.
    check(PlanTable::ownZeroLatency, 0, 128, 0, 2);
    for (int32_t l : {128, 256, 512, 1024, 2048, 4096})
        check(PlanTable::ownWithLatency, l, 0, l, 2);
    check(PlanTable::fftw, 0, 64, 0, 1);
    for (int32_t l : {64, 128, 256, 512, 1024, 2048, 4096})
        check(PlanTable::fftw, l, 0, l, 1);
}

TEST(ConvolutionPlans, RowChoiceAndMemory)
{
    const auto own = planTable(PlanTable::ownZeroLatency, 0);
    const auto fftw = planTable(PlanTable::fftw, 0);
    // 384 taps are the 128 of the head plus four partitions of 64, so row 0 is exactly full and
    // 385 needs the next one.
    EXPECT_EQ(findPlanRow(own, 384), 0);
    EXPECT_EQ(own[0].stageCount, 1);
    EXPECT_EQ(own[0].stages[0].size, 64);
    EXPECT_EQ(own[0].stages[0].count, 4);
    EXPECT_EQ(fftw[0].stages[0].count, 6);
    EXPECT_EQ(findPlanRow(own, 385), 1);
    EXPECT_EQ(findPlanRow(fftw, 384), 0);
    EXPECT_EQ(findPlanRow(fftw, 385), 1);
    // A row's exact total uses it; one more the next.
    EXPECT_EQ(findPlanRow(fftw, fftw[40].totalLength), 40);
    EXPECT_EQ(findPlanRow(fftw, fftw[40].totalLength + 1), 41);
    // Beyond the last row: cut to it.
    EXPECT_EQ(findPlanRow(fftw, int64_t(kMaxImpulseLength) * 2), int32_t(fftw.size()) - 1);

    const auto latency2048 = planTable(PlanTable::ownWithLatency, 2048);
    // 1000 taps are rounded up to 1024 and fit one partition of 1024, the largest that a latency
    // of 2048 allows at 2N.
    const PartitionPlan& single = latency2048[size_t(findPlanRow(latency2048, 1000))];
    EXPECT_EQ(single.totalLength, 1024);
    EXPECT_EQ(single.stageCount, 1);
    EXPECT_EQ(single.stages[0].size, 1024);
    EXPECT_EQ(single.stages[0].count, 1);

    // A size of 0 means that no plan exists. 0 is in this list but not in the next one, because
    // FFTW has a table for latency 0 and this core does not.
    for (int32_t bad : {0, 64, 100, 8192})
        EXPECT_EQ(Convolver_with_Latency::requiredMemory(1000, 1, bad), 0) << bad;
    for (int32_t bad : {32, 100, 8192})
        EXPECT_EQ(Convolver_FFTW::requiredMemory(1000, 1, bad), 0) << bad;
    // Only one or two impulse channels are supported, so three need no memory.
    EXPECT_EQ(Convolver::requiredMemory(1000, 3), 0);
    EXPECT_GT(Convolver::requiredMemory(1000, 2), Convolver::requiredMemory(1000, 1));
    EXPECT_GT(Convolver_FFTW::requiredMemory(1000, 2, 0), Convolver_FFTW::requiredMemory(1000, 1, 0));

    // An unsupported latency builds nothing: the core stays silent.
    const Channel ir(100, 1.0f);
    const float* channels[1] = {ir.data()};
    Convolver_with_Latency refused;
    refused.init();
    // 300 lies between two supported latencies and must be refused, not rounded.
    refused.setImpulseResponse(channels, 1, 100, 300, nullptr);
    EXPECT_FALSE(refused.hasPlan());
    // The output starts at 5, so a core that returned without writing would fail as well.
    Channel in(256, 1.0f), out(256, 5.0f);
    const float* ins[2] = {in.data(), nullptr};
    float* outs[2] = {out.data(), nullptr};
    refused.process(ins, outs, 256);
    for (float v : out)
        ASSERT_EQ(v, 0.0f);
}

// A core that was never given an impulse response outputs silence.
TEST(ConvolutionCores, WithoutPlanOutputsSilence)
{
    Convolver direct;
    direct.init();
    Convolver_FFTW fftw;
    fftw.init();
    Channel in(100, 1.0f), a(100, 3.0f), b(100, 3.0f);
    const float* ins[2] = {in.data(), nullptr};
    float* outs[2] = {a.data(), b.data()};
    direct.process(ins, outs, 100);
    for (float v : a)
        ASSERT_EQ(v, 0.0f);
    // The first core has just filled `a` with zeros; without new values the second check would
    // pass even if FFTW wrote nothing.
    std::fill(a.begin(), a.end(), 3.0f);
    fftw.process(ins, outs, 100);
    for (float v : a)
        ASSERT_EQ(v, 0.0f);
}

TEST(ConvolutionCores, UnitImpulseGivesTheInputDelayedByTheLatency)
{
    const Channel x = noiseChannel(6000, 7);
    for (const Case& c : kCases) {
        // A single tap of 1. In a core with a head it is computed directly, in the others it goes
        // through the first stage, so both paths are covered.
        Core core(c.kind, {Channel{1.0f}}, c.latency);
        const Channel y = core.run({x}, {256})[0];
        for (size_t t = 0; t < x.size(); ++t) {
            // The first `latency` samples must be silence, and the condition also keeps the
            // unsigned index from wrapping.
            const float want = t >= size_t(c.latency) ? x[t - size_t(c.latency)] : 0.0f;
            ASSERT_NEAR(y[t], want, 1e-5f) << c.name << " at " << t;
        }
    }
}

// Calls of any size give one stream; taps in the head and taps in the
// stages each come out right, in both channels, kept apart.
TEST(ConvolutionCores, StreamsAreIndependentOfCallSizesAndMatchTheConvolution)
{
    const size_t frames = 6000;
    const std::vector<Channel> x = {noiseChannel(frames, 1), noiseChannel(frames, 2)};
    // Per head length (128, 64, none): taps beyond the head only, taps
    // within it only, and both; a second channel of other taps.
    struct Impulses {
        // The number of taps a core computes directly, which is also the key by which the cases
        // below find their set.
        int32_t head;
        std::vector<std::vector<Channel>> sets;
        std::vector<Channel> wanted;
    };
    std::vector<Impulses> byHead;
    for (int32_t head : {128, 64, 0}) {
        Impulses set{head, {}, {}};
        Channel stagesOnly = noiseChannel(2000, 3);
        // Zeros in the head leave the sound to the stages alone. A head of 0 clears nothing.
        std::fill_n(stagesOnly.begin(), head, 0.0f);
        // A core without a head would get an empty second impulse, so it gets one tap instead. The
        // partner channel has the same length because the core takes one length for both.
        for (const Channel& first : {stagesOnly, noiseChannel(size_t(std::max(head, 1)), 4), noiseChannel(1700, 5)})
            set.sets.push_back({first, noiseChannel(first.size(), 6)});
        std::vector<std::pair<const Channel*, const Channel*>> pairs;
        // Set by set, channel by channel, so the result for set s and channel ch lands at 2 * s +
        // ch. The pointers lead into set.sets, which must not grow from here until the
        // convolutions are done.
        for (const auto& irs : set.sets)
            for (size_t ch = 0; ch < 2; ++ch)
                pairs.push_back({&x[ch], &irs[ch]});
        for (Channel& y : pythonConvolutions(pairs))
            set.wanted.push_back(std::move(y));
        byHead.push_back(std::move(set));
    }
    for (const Case& c : kCases) {
        // Must agree with the heads of the cores and give one of 128, 64 or 0; for another value
        // the search below would find no set to refer to.
        const int32_t head = c.kind == Kind::direct ? 128 : c.kind == Kind::fftw && c.latency == 0 ? 64 : 0;
        const Impulses& set = *std::find_if(byHead.begin(), byHead.end(), [&](const Impulses& i) { return i.head == head; });
        for (size_t s = 0; s < set.sets.size(); ++s) {
            const std::vector<Channel>& irs = set.sets[s];
            std::vector<Channel> first;
            // The run in calls of 1024 comes first and is the only one held against python; the
            // others are compared with it sample by sample. The last list repeats after 1224
            // frames, so its calls start at changing places within the partitions.
            for (const std::vector<int32_t>& calls :
                 std::vector<std::vector<int32_t>>{{1024}, {1}, {63}, {64}, {65}, {1, 63, 64, 65, 1024, 7}}) {
                // A new core for each list of calls, so no history from the run before reaches
                // this one.
                Core core(c.kind, irs, c.latency);
                const std::vector<Channel> y = core.run(x, calls);
                if (first.empty()) {
                    first = y;
                    for (size_t ch = 0; ch < 2; ++ch)
                        EXPECT_LT(relativeRms(y[ch], delayed(set.wanted[2 * s + ch], c.latency)), 1e-5)
                            << c.name << " impulse " << s << " channel " << ch;
                } else {
                    for (size_t ch = 0; ch < 2; ++ch)
                        for (size_t t = 0; t < frames; ++t)
                            ASSERT_NEAR(y[ch][t], first[ch][t], 1e-5f) << c.name << " calls " << calls[0];
                }
            }
        }
    }
}

// A random 10,000-tap impulse response against numpy, and a 2,000,000-tap
// one against scipy's FFT convolution, through every stage of the plans.
TEST(ConvolutionCores, LongImpulseResponsesMatchNumpyAndScipy)
{
    const Channel x = noiseChannel(30000, 21);
    const Channel ir = noiseChannel(10000, 22);
    const Channel wanted = pythonConvolutions({{&x, &ir}})[0];
    for (const Case& c : kCases) {
        const Channel y = Core(c.kind, {ir}, c.latency).run({x}, {256})[0];
        EXPECT_LT(relativeRms(y, delayed(wanted, c.latency)), 1e-5) << c.name;
    }

    // A short burst, then silence until the whole response has been heard.
    const size_t taps = 2'000'000;
    // The burst of 4096 samples rings for taps + 4095 samples, so this length lets the last tap be
    // heard.
    Channel burst(taps + 4096, 0.0f);
    const Channel head = noiseChannel(4096, 23);
    std::copy(head.begin(), head.end(), burst.begin());
    Channel decaying = noiseChannel(taps, 24);
    // The decay ends at e^-3, about 0.05, so the late stages still add enough for a mistake there
    // to show in the error.
    for (size_t i = 0; i < taps; ++i)
        decaying[i] *= std::exp(-3.0f * float(i) / float(taps));
    // A direct convolution would take about 4e12 products here, hence the FFT version.
    const Channel full = pythonConvolutions({{&burst, &decaying}}, true)[0];
    // Only the two cores without latency run at this length, with a limit ten times looser than
    // for 10,000 taps.
    for (const Case& c : {kCases[0], kCases[1]}) {
        const Channel y = Core(c.kind, {decaying}, c.latency).run({burst}, {1024})[0];
        EXPECT_LT(relativeRms(y, delayed(full, c.latency)), 1e-4) << c.name;
    }
}

TEST(ConvolutionCores, ChannelsStayApartAndOneChannelFeedsTwoOutputs)
{
    const size_t frames = 5000;
    const Channel x = noiseChannel(frames, 9);
    const Channel silent(frames, 0.0f);
    for (const Case& c : kCases) {
        Core two(c.kind, {noiseChannel(1500, 10), noiseChannel(1500, 11)}, c.latency);
        // The second input is silent, so a single non-zero sample in its output must have leaked
        // from the first channel.
        const std::vector<Channel> y = two.run({x, silent}, {100});
        for (float v : y[1])
            ASSERT_EQ(v, 0.0f) << c.name;
        // A silent second impulse channel gives a silent second output.
        Core quiet(c.kind, {noiseChannel(1500, 10), Channel(1500, 0.0f)}, c.latency);
        // Now both inputs carry sound, and only the silent impulse can keep the second output at
        // 0.
        const std::vector<Channel> q = quiet.run({x, x}, {100});
        for (float v : q[1])
            ASSERT_EQ(v, 0.0f) << c.name;

        Core one(c.kind, {noiseChannel(1500, 10)}, c.latency);
        Channel a(frames), b(frames);
        // With one impulse channel the second input may be null; the core writes its one result to
        // both outputs, which must be identical.
        const float* in[2] = {x.data(), nullptr};
        float* out[2] = {a.data(), b.data()};
        one.process(in, out, int32_t(frames));
        EXPECT_EQ(a, b) << c.name;
        // Two silent outputs would also be equal, so this makes sure that something was played.
        EXPECT_GT(relativeRms(a, silent), 0.0);
    }
}

TEST(ConvolutionCores, AfterResetTheOutputDependsOnlyOnLaterInput)
{
    const size_t frames = 7000;
    const Channel noise = noiseChannel(frames, 12);
    const Channel later = noiseChannel(frames, 13);
    for (const Case& c : kCases) {
        const Channel ir = noiseChannel(4000, 14);
        Core dirty(c.kind, {ir}, c.latency);
        // The output is dropped; the run only fills the history. 7000 frames are 21 calls of 333
        // and a rest of 7, so the core stops in the middle of a partition and the reset must
        // restore its position as well as clear its buffers.
        dirty.run({noise}, {333});
        dirty.reset();
        // A core that never ran is the reference for the state after a reset.
        Core clean(c.kind, {ir}, c.latency);
        const Channel a = dirty.run({later}, {333})[0];
        const Channel b = clean.run({later}, {333})[0];
        for (size_t t = 0; t < frames; ++t)
            ASSERT_NEAR(a[t], b[t], 1e-6f) << c.name << " at " << t;
    }
}

// A block of exactly the size asked for is enough.
TEST(ConvolutionCores, LentBlockOfExactlyTheRequiredSize)
{
    const Channel ir = noiseChannel(3000, 15);
    const Channel x = noiseChannel(8000, 16);
    const Channel wanted = pythonConvolutions({{&x, &ir}})[0];
    for (const Case& c : kCases) {
        // The size must be asked for with the same length, channel count and latency that the core
        // is then built with, as the block has no room for more.
        int64_t bytes = 0;
        if (c.kind == Kind::direct)
            bytes = Convolver::requiredMemory(int64_t(ir.size()), 1);
        else if (c.kind == Kind::latency)
            bytes = Convolver_with_Latency::requiredMemory(int64_t(ir.size()), 1, c.latency);
        else
            bytes = Convolver_FFTW::requiredMemory(int64_t(ir.size()), 1, c.latency);
        // 0 would mean an unsupported setup and make the rest of the test meaningless.
        ASSERT_GT(bytes, 0);
        // 16-byte aligned, not more: the core finds its own 64-byte start.
        std::vector<unsigned char> storage(size_t(bytes) + 16);
        // Moves the start up to the next multiple of 16: an address ending at 5 modulo 16 moves by
        // 11, and an aligned one stays because of the outer modulo. The shift is at most 15, so
        // the 16 extra bytes always cover it.
        void* at = storage.data() + (16 - reinterpret_cast<uintptr_t>(storage.data()) % 16) % 16;
        // The temporary core is destroyed at the end of this statement, before the storage it was
        // lent.
        const Channel y = Core(c.kind, {ir}, c.latency, at).run({x}, {512})[0];
        EXPECT_LT(relativeRms(y, delayed(wanted, c.latency)), 1e-5) << c.name;
    }
}
