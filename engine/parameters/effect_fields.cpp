// Where the described effect tags live in an effect block.
#include "engine/parameters/effect_fields.h"

#include "engine/serialisation/blocks/par_fx.h"

// Turns a numeric effect tag into the address of one float inside a caller-owned effect block, and
// tells which filter types a filter tag applies to. The two lookups do not look at fx.type: they
// return a sub-block's field even when the slot runs another class of effect, so a caller checks
// the class first, and filterTagFits for filter tags, before it uses the pointer. Irregular tags
// are resolved in a switch, regular runs of insert tags by index arithmetic after it. Null means
// that no float stands behind the tag, so the result has to be tested before it is dereferenced.
float* insertEffectField(BParFX& fx, BParTag tag) noexcept
{
    BParFXFilter& f = fx.filter;
    // Numbers between the groups, such as 23, 35 or 36, match neither a case nor a range below and
    // end at the null return.
    switch (tag) {
    // The same member that send tags 244 and 245 reach, so a block has one output level whichever
    // family of tags addresses it.
    case 16: return &fx.outLevel;
    case 20: return &f.cutoff;
    case 21: return &f.resonance;
    case 22: return &f.gain;
    case 24: return &f.shiftB;
    case 25: return &f.shiftC;
    case 26: return &f.resB;
    case 27: return &f.resC;
    case 28: return &f.typeA;
    case 29: return &f.typeB;
    case 30: return &f.typeC;
    case 31: return &f.bypA;
    case 32: return &f.bypB;
    case 33: return &f.bypC;
    case 34: return &f.versatileGain;
    case 37: return &f.bandwidth;
    case 40: return &f.talk;
    case 41: return &f.sharp;
    case 42: return &f.size;
    case 56: return &f.lpCutoff;
    case 57: return &f.hpCutoff;
    case 61: return &fx.dyx.morph;
    case 62: return &fx.dyx.dry;
    case 65: return &fx.distortion.drive;
    case 66: return &fx.distortion.damping;
    case 69: return &fx.zeduzuvi.tone;
    case 70: return &fx.zeduzuvi.drive;
    case 71: return &fx.zeduzuvi.bass;
    case 72: return &fx.zeduzuvi.bright;
    case 73: return &fx.zeduzuvi.mix;
    case 76: return &fx.rotator.speed;
    case 77: return &fx.rotator.balance;
    case 78: return &fx.rotator.accelHi;
    case 79: return &fx.rotator.accelLo;
    case 80: return &fx.rotator.distance;
    case 81: return &fx.rotator.mix;
    case 84: return &fx.twang.volume;
    case 85: return &fx.twang.treble;
    case 86: return &fx.twang.mid;
    case 87: return &fx.twang.bass;
    case 90: return &fx.jump.preamp;
    case 91: return &fx.jump.master;
    case 92: return &fx.jump.presence;
    case 93: return &fx.jump.treble;
    case 94: return &fx.jump.mid;
    case 95: return &fx.jump.bass;
    case 98: return &fx.zaz51.rhythm;
    case 99: return &fx.zaz51.lead;
    case 100: return &fx.zaz51.bass;
    case 101: return &fx.zaz51.mid;
    case 102: return &fx.zaz51.treble;
    case 103: return &fx.zaz51.postGain;
    case 104: return &fx.zaz51.resonance;
    case 105: return &fx.zaz51.presence;
    case 108: return &fx.acBox.normalVolume;
    case 109: return &fx.acBox.brilliantVolume;
    case 110: return &fx.acBox.bass;
    case 111: return &fx.acBox.treble;
    case 112: return &fx.acBox.toneCut;
    case 113: return &fx.acBox.tremoloSpeed;
    case 114: return &fx.acBox.tremoloDepth;
    case 117: return &fx.hotSolo.normalPreamp;
    case 118: return &fx.hotSolo.overdrivePreamp;
    case 119: return &fx.hotSolo.master;
    case 120: return &fx.hotSolo.presence;
    case 121: return &fx.hotSolo.depth;
    case 122: return &fx.hotSolo.treble;
    case 123: return &fx.hotSolo.mid;
    case 124: return &fx.hotSolo.bass;
    case 127: return &fx.cabinet.size;
    case 128: return &fx.cabinet.air;
    case 129: return &fx.cabinet.treble;
    case 130: return &fx.cabinet.bass;
    case 133: return &fx.lofi.bits;
    case 134: return &fx.lofi.downSample;
    case 135: return &fx.lofi.noiseLevel;
    case 136: return &fx.lofi.noiseColor;
    case 139: return &fx.stereoSpread.spread;
    case 140: return &fx.stereoSpread.pan;
    case 143: return &fx.shaper.shape;
    case 146: return &fx.compressor.attack;
    case 147: return &fx.compressor.release;
    case 148: return &fx.compressor.threshold;
    case 149: return &fx.compressor.ratio;
    case 152: return &fx.tape.gain;
    case 153: return &fx.tape.warmth;
    case 154: return &fx.tape.hfRollOff;
    case 157: return &fx.trans.attack;
    case 158: return &fx.trans.sustain;
    case 159: return &fx.trans.input;
    case 162: return &fx.fbComp.input;
    case 163: return &fx.fbComp.makeup;
    case 164: return &fx.fbComp.attack;
    case 165: return &fx.fbComp.release;
    case 166: return &fx.fbComp.ratio;
    case 167: return &fx.fbComp.mix;
    case 168: return &fx.fbComp.amount;
    case 171: return &fx.sslGEQ.lowGain;
    case 172: return &fx.sslGEQ.lowFreq;
    case 173: return &fx.sslGEQ.lowMidGain;
    case 174: return &fx.sslGEQ.lowMidFreq;
    case 175: return &fx.sslGEQ.lowMidQ;
    case 176: return &fx.sslGEQ.highMidGain;
    case 177: return &fx.sslGEQ.highMidFreq;
    case 178: return &fx.sslGEQ.highMidQ;
    case 179: return &fx.sslGEQ.highGain;
    case 180: return &fx.sslGEQ.highFreq;
    case 183: return &fx.sslGBusComp.threshold;
    case 184: return &fx.sslGBusComp.makeup;
    case 185: return &fx.sslGBusComp.attack;
    case 186: return &fx.sslGBusComp.release;
    case 187: return &fx.sslGBusComp.ratio;
    case 188: return &fx.sslGBusComp.mix;
    // Out of sequence because this bus compressor field is numbered after the side-chain run,
    // which ends at 237.
    case 238: return &fx.sslGBusComp.trailingValue;
    case 191: return &fx.limiter.inGain;
    case 192: return &fx.limiter.rlsTime;
    case 195: return &fx.surroundPanner.offsetDistance;
    case 196: return &fx.surroundPanner.offsetAzimuth;
    case 197: return &fx.surroundPanner.offsetX;
    case 198: return &fx.surroundPanner.offsetY;
    case 199: return &fx.surroundPanner.lfeVolume;
    case 200: return &fx.surroundPanner.size;
    case 201: return &fx.surroundPanner.divergence;
    // Sits between the two level runs 204..211 and 213..220. One pointer can name just one float,
    // so a caller that sets both levels has to reach the other one itself.
    case 212: return &fx.sendLevels.levels[1];
    // Index 16 is also what tag - 221 would give. The tag stands apart from the run below because
    // the getter reads it on every path, but 221..236 on the group path alone.
    case 237: return &fx.sendLevels.sideChainLevels[16];
    // Leaves the switch without returning, so that the tags of the regular runs reach the range
    // tests.
    default: break;
    }
    // Nine tags cover three bands of three fields: the quotient picks the band, the remainder the
    // field. Tag 49 gives 4 / 3 = 1 and 4 % 3 = 1, the bandWidth of bands[1].
    if (tag >= 45 && tag <= 53) {
        BParFXFilter::Band& band = f.bands[(tag - 45) / 3];
        // The order of this array is the tag order within a band; swapping entries would silently
        // redirect tags.
        float* const fields[3] = {&band.freq, &band.bandWidth, &band.gain};
        return fields[(tag - 45) % 3];
    }
    if (tag >= 204 && tag <= 211)
        return &fx.sendLevels.levels[tag - 204];
    // A second set of tags for the same eight elements: 206 and 215 both reach levels[2], so a
    // write through one shows in the other.
    if (tag >= 213 && tag <= 220)
        return &fx.sendLevels.levels[tag - 213];
    // Tags 221..236 map to indices 0..15.
    if (tag >= 221 && tag <= 236)
        return &fx.sendLevels.sideChainLevels[tag - 221];
    return nullptr;
}


// `note` is written without a null test in the tempo-synced cases, so it must point to a real
// pointer. The other cases do not reset it, which is why the getter starts its companion at null
// before the call.
float* sendEffectField(BParFX& fx, BParTag tag, BNoteValue** note) noexcept
{
    switch (tag) {
    case 244: return &fx.outLevel;
    // Returns the raw level; the getter's ceiling of 4.0 for tags 245 and 269 is applied to the
    // value it has read, not here.
    case 245: return &fx.outLevel;
    case 246: return &fx.outLevelDry;
    case 250: return &fx.chorus.depth;
    // The companion is stored before the return, so the caller receives the free-running speed and
    // its note value from one lookup.
    case 251: *note = &fx.chorus.noteValueSpeed; return &fx.chorus.speed;
    case 252: return &fx.chorus.phase;
    case 255: return &fx.flanger.depth;
    case 256: *note = &fx.flanger.noteValueSpeed; return &fx.flanger.speed;
    case 257: return &fx.flanger.phase;
    case 258: return &fx.flanger.feedback;
    case 259: return &fx.flanger.color;
    case 262: return &fx.phaser.depth;
    case 263: *note = &fx.phaser.noteValueSpeed; return &fx.phaser.speed;
    case 264: return &fx.phaser.phase;
    case 265: return &fx.phaser.feedback;
    case 268: return &fx.gainer.gain;
    case 269: return &fx.gainer.gain;
    case 272: return &fx.reverb.preDelay;
    case 273: return &fx.reverb.roomsize;
    case 274: return &fx.reverb.color;
    case 275: return &fx.reverb.stereo;
    case 276: return &fx.reverb.damping;
    case 279: *note = &fx.delay.noteValueTime; return &fx.delay.time;
    case 280: return &fx.delay.damping;
    case 281: return &fx.delay.panning;
    case 282: return &fx.delay.feedback;
    case 285: return &fx.irc.preDelay;
    case 286: return &fx.irc.lengthRatio_ER;
    case 287: return &fx.irc.freqLowPass_ER;
    case 288: return &fx.irc.freqHighPass_ER;
    case 289: return &fx.irc.lengthRatio_LR;
    case 290: return &fx.irc.freqLowPass_LR;
    case 291: return &fx.irc.freqHighPass_LR;
    // Tag 247 ends here too; the getter answers it from runtimeValues before asking for a field.
    default: return nullptr;
    }
}


// Tests plain type numbers with inclusive bounds. The tag groups do not overlap, so the order of
// the tests does not matter.
bool filterTagFits(BParTag tag, int32_t f) noexcept
{
    // Types 86..88 lie outside this range: for type 87, tag 20 does not fit but band tag 46 does.
    if (tag == 20 || tag == 21)
        return f >= 2 && f <= 83;
    // Both gain ranges lie within 2..83, so a type that has a gain also accepts tags 20 and 21.
    if (tag == 22)
        return (f >= 22 && f <= 33) || (f >= 62 && f <= 63);
    if (tag >= 24 && tag <= 34)
        return f == 19;
    if (tag == 37)
        return f >= 57 && f <= 59;
    if (tag >= 40 && tag <= 42)
        return f >= 66 && f <= 67;
    if (tag >= 45 && tag <= 53)
        return f >= 86 && f <= 88;
    // Type 82 is also within 2..83, so these two cutoffs come in addition to tags 20 and 21.
    if (tag == 56 || tag == 57)
        return f == 82;
    // True here does not mean that the tag has a field: 23 gets this answer as well, and
    // insertEffectField returns null for it.
    return true;
}
