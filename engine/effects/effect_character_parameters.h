#pragma once
// The class parts of the effect parameter update for the character and
// spatial effects: surround panner (kind 6), shaper (7), lo-fi (9), stereo
// modeller (10), distortion (11) and send levels (12). False for any other
// object. Control thread, or an engine job.

class BEffectBase;
class BParFX;

bool applyCharacterEffectParameters(BEffectBase& object, const BParFX& block) noexcept;
