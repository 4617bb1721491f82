#pragma once
// The two display banks of ParameterMap records through which the
// parameter descriptors show and parse the bus compressor's and the console
// equaliser's continuous parameters, and the conversions over them. A bank
// record is indexed by the core's parameter number; the conversions use only
// its range and logarithmic flag. The records of the spline-shaped
// parameters also carry the spline of the core's map, built from the point
// tables below, which the cores build their own maps from.
//
// Threads: the banks are filled once while the program initialises its
// globals (initEffectDisplayBanks) and their ranges never change. Each
// conversion records the value it handled as the record's current value, an
// atomic store, so conversions may come from any thread.

#include "engine/parameters/parameter_map.h"

#include <array>
#include <cstdint>

namespace EffectCurvePoints {

// Ordinates at the normalised positions 0, 0.1, ..., 1 (model A of the
// equaliser where the two models differ).
inline constexpr std::array<double, 11> kBusCompThreshold = {-18.6, -14.88, -11.16, -7.44, -3.72, 0.0,
                                                             3.72,  7.44,   11.16,  14.88, 18.6};
inline constexpr std::array<double, 11> kBusCompMakeup = {-5.25, -2.625, 0.0,    2.625,  5.25, 7.875,
                                                          10.5,  13.125, 15.75, 18.375, 21.0};
inline constexpr std::array<double, 11> kEqHfGain = {-20.5, -18.0, -11.0, -6.0, -2.0, 0.0, 2.0, 6.0, 11.0, 18.0, 20.5};
inline constexpr std::array<double, 11> kEqHfFreq = {1539.0, 1710.0, 2400.0,  3980.0,  5460.0, 6820.0,
                                                     9160.0, 13100.0, 17813.0, 21000.0, 21800.0};
inline constexpr std::array<double, 11> kEqHmfGain = {-20.0, -17.5, -11.0, -6.0, -2.0, 0.0, 2.0, 6.0, 11.0, 17.5, 20.0};
inline constexpr std::array<double, 11> kEqHmfFreq = {692.48,  730.72,  1022.48, 1614.67, 2112.54, 2619.29,
                                                      3291.53, 4544.29, 5634.35, 6444.74, 6892.65};
inline constexpr std::array<double, 11> kEqHmfQ = {0.65, 0.62, 0.58, 0.5, 0.45, 0.4, 0.37, 0.31, 0.26, 0.22, 0.22};
inline constexpr std::array<double, 11> kEqLmfGain = {-21.5, -18.0, -11.0, -6.0, -2.0, 0.0, 2.0, 6.0, 11.0, 18.0, 21.5};
inline constexpr std::array<double, 11> kEqLmfFreq = {223.0,  239.0,  323.0,  494.0,  668.0, 809.0,
                                                      1050.0, 1479.0, 1841.0, 2083.0, 2200.0};
inline constexpr std::array<double, 11> kEqLmfQ = {0.65, 0.62, 0.58, 0.5, 0.45, 0.4, 0.37, 0.3, 0.25, 0.21, 0.2};
inline constexpr std::array<double, 11> kEqLfGain = {-19.5, -16.0, -10.0, -5.3, -2.0, 0.0, 2.0, 5.3, 10.0, 16.0, 19.5};
inline constexpr std::array<double, 11> kEqLfFreq = {40.43,  44.64,  63.44, 101.36, 140.21, 183.73,
                                                     245.15, 351.55, 513.3, 614.68, 697.34};

} // namespace EffectCurvePoints

constexpr int32_t kBusCompBankSize = 11;
constexpr int32_t kEqBankSize = 16;

// Fills both banks once; later calls do nothing. Runs by itself while the
// program initialises its globals.
void initEffectDisplayBanks();

// Read access to a record (tests and the cores' set-up); index within the bank.
const ParameterMap& busCompDisplayBank(int32_t index);
const ParameterMap& eqDisplayBank(int32_t index);

// The displayed value of the normalised v: stores v as the record's value and
// returns linear(v). -1 for an index outside the bank.
float busCompDisplayValue(int32_t index, float v) noexcept;
float geqDisplayValue(int32_t index, float v) noexcept;
// The normalised value of the displayed x: inverse(x), clamped to 0..1,
// stored as the record's value and returned. -1 for an index outside the bank.
float busCompStoredValue(int32_t index, float x) noexcept;
float geqStoredValue(int32_t index, float x) noexcept;
