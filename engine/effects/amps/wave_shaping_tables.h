#pragma once
// Wave-shaping tables: the valve transfer curves of the amplifier models,
// the twang amplifier and the overdrive. Each curve is 256 constant doubles
// (a stage's plate voltage, or a power valve's plate current, as a fraction
// of its supply, against its grid drive in table units).
//
// A stage table is prepared at reset around its resting operating point
// (with the stage's own cathode feedback where it has one) into 256
// {value, slope} float segments stored relative to that point, so that a
// stage at rest adds exactly nothing. The global shaping tables are the same
// segments without an operating point, indexed directly by their users.
//
// Threads: preparation runs on a control thread at reset; lookups run on the
// render thread, branch-free, without allocation.

#include <array>
#include <cmath>
#include <cstdint>

namespace QV::DSP {

inline constexpr int32_t kCurvePoints = 256;
using ShapingCurve = std::array<double, kCurvePoints>;

struct alignas(8) ShapingSegment {
    float value;
    float slope;
};

// The curves of the stage tables, in the order of StageCurve.
enum class StageCurve : int32_t {
    AC30IntoA1a,
    AC30A1atoK2a,
    AC30MixtoA5B,
    AC30MixtoA5A,
    AC30G89toI89,
    HotSoloStage1,
    HotSoloStage2,
    HotSoloStage3,
    HotSoloStage4,
    HotSoloStage5,
    HotSoloStage7,
    HotSoloSplitter1,
    HotSoloSplitter2,
    HotSoloPowerTube,
    JCM800BoostStage,
    JCM800Stage1,
    JCM800Stage2,
    JCM800SplitterP,
    JCM800SplitterN,
    JCM800PowerTube,
    Zaz51Stage1,
    Zaz51Stage2Rhythm,
    Zaz51Stage2Lead,
    Zaz51Stage3Rhythm,
    Zaz51Stage3Lead,
    Zaz51Stage4,
    Zaz51Stage5,
    Zaz51Stage6,
    Zaz51Stage8,
    Zaz51Splitter1,
    Zaz51Splitter2,
    Zaz51PowerTube,
    Count
};

// The 256 points of a stage curve. The curves are made once, on first use
// (a model's construction or reset), never on the render thread.
const ShapingCurve& stageCurve(StageCurve which) noexcept;

// A stage table: the prepared fields of one valve stage. The stage classes
// below only name their curve.
class TableBase {
public:
    virtual ~TableBase() = default;
    virtual const double* curve() const noexcept = 0;

    int32_t biasIndex = 0;
    float biasFraction = 0.0f;
    float inputScale = 0.0f;
    float feedbackScale = 0.0f;
    float operatingValue = 0.0f;
    ShapingSegment segments[kCurvePoints] = {};
};

template <StageCurve Which> class StageTable : public TableBase {
public:
    const double* curve() const noexcept override { return stageCurve(Which).data(); }
};

// Prepares `table` around its operating point: `search` finds the resting
// output (with the feedback in the search when `feedbackInSearch`); bias is
// the resting index / 256, gain the stage gain (table units / 256 per unit
// of drive) and feedback the cathode feedback coefficient.
void PrepareTable(TableBase& table, bool search, float bias, float gain, float feedback,
    bool feedbackInSearch) noexcept;

// The relative output of a prepared stage for the drive `drive` (already
// divided by the stage's supply) and the stage's previous relative output
// `previous`. Beyond either end the end segments extend as straight lines.
// A non-finite index reads the resting point, so one bad sample neither
// converts an undefined integer nor stays in the node states. indexLookup
// takes the table index itself (the power stages compute it in the chain).
inline float indexLookup(const TableBase& table, float idx) noexcept
{
    idx = std::isfinite(idx) ? idx : table.biasFraction;
    const float bias = static_cast<float>(table.biasIndex);
    const float c = std::fmin(std::fmax(idx, -bias), 255.0f - bias);
    const int32_t i = static_cast<int32_t>(c + bias);
    const float t = idx - static_cast<float>(i - table.biasIndex);
    const ShapingSegment& s = table.segments[i];
    return s.value + s.slope * t;
}

inline float stageLookup(const TableBase& table, float drive, float previous) noexcept
{
    return indexLookup(table, drive * table.inputScale + table.biasFraction + previous * table.feedbackScale);
}

// Four stages at once, lane by lane: the lane vectors of a model (copied
// from up to four prepared tables at reset).
struct StageLanes {
    float inputScale[4] = {};
    float biasFraction[4] = {};
    float feedbackScale[4] = {};
    float negatedBias[4] = {};
    float upperLimit[4] = {};
    const ShapingSegment* segments[4] = {};

    void setLane(int32_t lane, const TableBase& table) noexcept
    {
        inputScale[lane] = table.inputScale;
        biasFraction[lane] = table.biasFraction;
        feedbackScale[lane] = table.feedbackScale;
        negatedBias[lane] = -static_cast<float>(table.biasIndex);
        upperLimit[lane] = 255.0f - static_cast<float>(table.biasIndex);
        segments[lane] = table.segments;
    }

    // out[l] = the relative output of lane l for drive[l] and previous[l];
    // the same arithmetic as stageLookup.
    void lookup(const float (&drive)[4], const float (&previous)[4], float (&out)[4]) const noexcept
    {
        for (int32_t l = 0; l < 4; ++l) {
            float idx = drive[l] * inputScale[l] + biasFraction[l] + previous[l] * feedbackScale[l];
            idx = std::isfinite(idx) ? idx : biasFraction[l];
            const float c = std::fmin(std::fmax(idx, negatedBias[l]), upperLimit[l]);
            const int32_t i = static_cast<int32_t>(c - negatedBias[l]);
            const float t = idx - (static_cast<float>(i) + negatedBias[l]);
            out[l] = segments[l][i].value + segments[l][i].slope * t;
        }
    }
};

// The global shaping tables: {value, slope} pairs without an operating
// point. Table 0 is the overdrive's soft clip (0 at index 128); 7 the twang
// amplifier's output valves, 8 its preamp lanes 0 and 1, 9 lane 2 and 10
// lane 3. Made on first use (an effect's reset).
enum class GlobalShaping : int32_t { Overdrive = 0, TwangOutput = 7, TwangPreamp = 8, TwangInverterA = 9,
    TwangInverterB = 10 };
const ShapingCurve& globalShapingCurve(GlobalShaping which) noexcept;
const ShapingSegment* globalShapingTable(GlobalShaping which) noexcept;

// A global table at index `index`, clamped to 0 .. 255 (a non-finite index
// reads `rest`): value + slope × fraction.
inline float globalLookup(const ShapingSegment* table, float index, float rest) noexcept
{
    index = std::isfinite(index) ? index : rest;
    const float c = std::fmin(std::fmax(index, 0.0f), 255.0f);
    const int32_t i = static_cast<int32_t>(c);
    return table[i].value + table[i].slope * (c - static_cast<float>(i));
}

namespace ACBOX::WaveShapingTables {
using TableBase = QV::DSP::TableBase;
class AC30IntoA1a final : public StageTable<StageCurve::AC30IntoA1a> {};
class AC30A1atoK2a final : public StageTable<StageCurve::AC30A1atoK2a> {};
class AC30MixtoA5A final : public StageTable<StageCurve::AC30MixtoA5A> {};
class AC30MixtoA5B final : public StageTable<StageCurve::AC30MixtoA5B> {};
class AC30G89toI89 final : public StageTable<StageCurve::AC30G89toI89> {};
} // namespace ACBOX::WaveShapingTables

namespace HOTSOLO::WaveShapingTables {
using TableBase = QV::DSP::TableBase;
class HotSoloStage1 final : public StageTable<StageCurve::HotSoloStage1> {};
class HotSoloStage2 final : public StageTable<StageCurve::HotSoloStage2> {};
class HotSoloStage3 final : public StageTable<StageCurve::HotSoloStage3> {};
class HotSoloStage4 final : public StageTable<StageCurve::HotSoloStage4> {};
class HotSoloStage5 final : public StageTable<StageCurve::HotSoloStage5> {};
class HotSoloStage7 final : public StageTable<StageCurve::HotSoloStage7> {};
class HotSoloSplitter1 final : public StageTable<StageCurve::HotSoloSplitter1> {};
class HotSoloSplitter2 final : public StageTable<StageCurve::HotSoloSplitter2> {};
class HotSoloPowerTube final : public StageTable<StageCurve::HotSoloPowerTube> {};
} // namespace HOTSOLO::WaveShapingTables

namespace JUMP::WaveShapingTables {
using TableBase = QV::DSP::TableBase;
class JCM800BoostStage final : public StageTable<StageCurve::JCM800BoostStage> {};
class JCM800Stage1 final : public StageTable<StageCurve::JCM800Stage1> {};
class JCM800Stage2 final : public StageTable<StageCurve::JCM800Stage2> {};
class JCM800SplitterP final : public StageTable<StageCurve::JCM800SplitterP> {};
class JCM800SplitterN final : public StageTable<StageCurve::JCM800SplitterN> {};
class JCM800PowerTube final : public StageTable<StageCurve::JCM800PowerTube> {};
} // namespace JUMP::WaveShapingTables

namespace ZAZ51::WaveShapingTables {
using TableBase = QV::DSP::TableBase;
class Zaz51Stage1 final : public StageTable<StageCurve::Zaz51Stage1> {};
class Zaz51Stage2Rhythm final : public StageTable<StageCurve::Zaz51Stage2Rhythm> {};
class Zaz51Stage2Lead final : public StageTable<StageCurve::Zaz51Stage2Lead> {};
class Zaz51Stage3Rhythm final : public StageTable<StageCurve::Zaz51Stage3Rhythm> {};
class Zaz51Stage3Lead final : public StageTable<StageCurve::Zaz51Stage3Lead> {};
class Zaz51Stage4 final : public StageTable<StageCurve::Zaz51Stage4> {};
class Zaz51Stage5 final : public StageTable<StageCurve::Zaz51Stage5> {};
class Zaz51Stage6 final : public StageTable<StageCurve::Zaz51Stage6> {};
class Zaz51Stage8 final : public StageTable<StageCurve::Zaz51Stage8> {};
class Zaz51Splitter1 final : public StageTable<StageCurve::Zaz51Splitter1> {};
class Zaz51Splitter2 final : public StageTable<StageCurve::Zaz51Splitter2> {};
class Zaz51PowerTube final : public StageTable<StageCurve::Zaz51PowerTube> {};
} // namespace ZAZ51::WaveShapingTables

} // namespace QV::DSP
