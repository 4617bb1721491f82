#pragma once
// The class part of the effect parameter update for the delay-line and
// modulation effects: delay, chorus, flanger, phaser, reverb and rotator.
// The delay's time and the speeds of the chorus, flanger and phaser are
// converted by their block's note value at `tempo` (beats per minute; below
// 0.1 the note values take 120) when they follow the song tempo.
//
// Threads: control thread, on the parameter instance of a slot (or an
// object no render thread reaches); allocates nothing.

class BEffectBase;
class BParFX;

// The block's values through the object's setter; false for an object of
// another class.
bool applyTimeEffectParameters(BEffectBase& object, const BParFX& block, float tempo) noexcept;
