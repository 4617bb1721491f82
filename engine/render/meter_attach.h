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
class BFXDataCollector;

void attachBusCompMeter(BEngine& engine, int32_t address, int32_t group, int32_t bus, int32_t slot) noexcept;
void attachFeedbackCompMeter(BEngine& engine, int32_t address, int32_t group, int32_t bus, int32_t slot) noexcept;
void attachLimiterMeter(BEngine& engine, int32_t address, int32_t group, int32_t bus, int32_t slot) noexcept;
// Instrument addresses only: the output section has no such collector.
void attachSendLevelsMeter(BEngine& engine, int32_t address, int32_t group, int32_t bus, int32_t slot) noexcept;
void attachSurroundPannerMeter(BEngine& engine, int32_t address, int32_t group, int32_t bus, int32_t slot) noexcept;

// The first collector, in registration order, of the instrument at
// `address` whose key is (address, group, bus, slot, kind); null when there
// is none or the address names no instrument.
BFXDataCollector* findMeterCollector(const BEngine& engine, int32_t address, int32_t group, int32_t bus, int32_t slot,
                                     int32_t kind) noexcept;
// The value a single-value collector (limiter, feedback or bus compressor)
// shows for that key: the engine's own collector of the kind for the output
// section (address 8192 and above), else the instrument's; 0 when none.
float meterCollectorValue(const BEngine& engine, int32_t address, int32_t group, int32_t bus, int32_t slot,
                          int32_t kind) noexcept;
// A panel stops showing the effect: the use count of its collector drops by
// one. The collector stays linked, bound and listed, to be found again by
// its key or taken over for another place of the kind. Nothing for the
// output section or a key without a collector.
void releaseMeterCollector(BEngine& engine, int32_t address, int32_t group, int32_t bus, int32_t slot,
                           int32_t kind) noexcept;
