#pragma once
// Meter collectors for the effect panels: a panel that shows an effect's
// gain reduction or channel meters registers a collector for the effect's
// place (address, group, bus, slot); the effect's chain fills it on the
// audio thread and the panel reads it (BEngine::limiterGainReduction and
// friends).
//
// An instrument keeps one collector per place and counts its users; a
// collector whose users are gone stays linked and is taken again for
// another place of the same kind. The output section (address 8192 and
// above) has no collectors of its own per place: it rebinds the engine's
// bus compressor, feedback compressor or limiter collector.
//
// Editor thread, without the engine lock: linking pushes in front of a
// chain the audio thread may be walking; nothing is ever unlinked here.

#include <cstdint>

class BEngine;

void attachBusCompMeter(BEngine& engine, int32_t address, int32_t group, int32_t bus, int32_t slot) noexcept;
void attachFeedbackCompMeter(BEngine& engine, int32_t address, int32_t group, int32_t bus, int32_t slot) noexcept;
void attachLimiterMeter(BEngine& engine, int32_t address, int32_t group, int32_t bus, int32_t slot) noexcept;
// Instrument addresses only: the output section has no such collector.
void attachSendLevelsMeter(BEngine& engine, int32_t address, int32_t group, int32_t bus, int32_t slot) noexcept;
void attachSurroundPannerMeter(BEngine& engine, int32_t address, int32_t group, int32_t bus, int32_t slot) noexcept;
