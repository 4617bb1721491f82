#pragma once
// Where the described effect tags live in an effect block: one table for the
// parameter getter and the setter, so that a tag reads and writes the same
// field. The class and filter-type guards stay with their callers.
//
// Threads: any; plain lookups.

#include "engine/parameters/par_descriptor.h"
#include "engine/serialisation/blocks/par_fx.h"

#include <cstdint>

class BNoteValue;

// The field of insert-effect tag 16 or 20..238 in `fx` (tag 212: level 2,
// the second of the two it sets); null for another tag, for tag 17 (a value
// the running effect reports) and for numbers without a field.
float* insertEffectField(BParFX& fx, BParTag tag) noexcept;
// The field of send-effect tag 244..291 in `fx` (245 and 269 the same
// fields as 244 and 268), and in `*note` the field's tempo-sync companion
// where it has one (left alone otherwise); null for another tag and for
// tag 247 (a reported value).
float* sendEffectField(BParFX& fx, BParTag tag, BNoteValue** note) noexcept;

// Whether filter tag 20..57 applies to a filter of type `filterType`; true
// for every other tag.
bool filterTagFits(BParTag tag, int32_t filterType) noexcept;

// Calls visit(field, inverted) with the field of raw effect tag 432..483 in
// `fx` (a bool, an integer or a float member; `inverted` for the one switch
// stored as its opposite, 450). The speaker and source tags 476..478 and
// 480..482 take point `point` (0..15). False, calling nothing, for other
// tags, for 465 (the changed byte, which readers consume) and for a point
// outside 0..15.
template <class Visit>
bool visitRawEffectField(BParFX& fx, BParTag tag, int32_t point, Visit&& visit)
{
    BParFXSurroundPanner& sp = fx.surroundPanner;
    if ((tag >= 476 && tag <= 478) || (tag >= 480 && tag <= 482)) {
        if (point < 0 || point >= SurroundPointList::kCapacity)
            return false;
        const bool speaker = tag <= 478;
        SurroundPoint& p = (speaker ? sp.speakers : sp.sources).points[point];
        const int32_t field = tag - (speaker ? 476 : 480);
        if (field == 0)
            visit(p.x, false);
        else if (field == 1)
            visit(p.y, false);
        else
            visit(p.flags, false);
        return true;
    }
    switch (tag) {
    case 432: visit(fx.filter.ladderOption, false); return true;
    case 433: visit(fx.distortion.type, false); return true;
    case 434: visit(fx.compressor.stereoLink, false); return true;
    case 435: visit(fx.compressor.model, false); return true;
    case 436: visit(fx.tape.switch1, false); return true;
    case 437: visit(fx.trans.mode, false); return true;
    case 438: visit(fx.fbComp.switch1, false); return true;
    case 439: visit(fx.fbComp.switch2, false); return true;
    case 440: visit(fx.fbComp.switch3, false); return true;
    case 441: visit(fx.sslGEQ.lowBandSwitch, false); return true;
    case 442: visit(fx.sslGEQ.highBandSwitch, false); return true;
    case 443: visit(fx.sslGBusComp.switch1, false); return true;
    case 444: visit(fx.sslGBusComp.switch2, false); return true;
    case 445: visit(fx.inverter.phase, false); return true;
    case 446: visit(fx.inverter.panorama, false); return true;
    case 447: visit(fx.stereoSpread.pseudo, false); return true;
    case 448: visit(fx.shaper.type, false); return true;
    case 449: visit(fx.twang.bright, false); return true;
    // The stored form calls the second switch "polyphonic", the opposite of
    // the member.
    case 450: visit(fx.twang.monophonic, true); return true;
    case 451: visit(fx.jump.boost, false); return true;
    case 452: visit(fx.jump.mono, false); return true;
    case 453: visit(fx.zaz51.channel, false); return true;
    case 454: visit(fx.zaz51.bright, false); return true;
    case 455: visit(fx.zaz51.voicingA, false); return true;
    case 456: visit(fx.zaz51.voicingB, false); return true;
    case 457: visit(fx.zaz51.mono, false); return true;
    case 459: visit(fx.acBox.mono, false); return true;
    case 460: visit(fx.hotSolo.channel, false); return true;
    case 461: visit(fx.hotSolo.mono, false); return true;
    case 462: visit(fx.cabinet.cabinetType, false); return true;
    case 463: visit(fx.dyx.morphMapIdx, false); return true;
    case 464: visit(fx.dyx.linearPhase, false); return true;
    case 466: visit(sp.useAirAbsorption, false); return true;
    case 467: visit(sp.useSpeakerDelays, false); return true;
    case 468: visit(sp.useDopplerEffect, false); return true;
    case 469: visit(sp.lfeXOverFreq, false); return true;
    case 470: visit(sp.amountAir, false); return true;
    case 471: visit(sp.amountDelay, false); return true;
    case 472: visit(sp.amountDoppler, false); return true;
    case 473: visit(sp.volumeAlgorithm, false); return true;
    case 474: visit(sp.layout, false); return true;
    case 475: visit(sp.presetSpeakerSetup, false); return true;
    case 479: visit(sp.speakers.count, false); return true;
    case 483: visit(sp.sources.count, false); return true;
    default: return false;
    }
}
