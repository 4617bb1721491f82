#pragma once
// The parameter blocks of the amplifier simulations, the cabinet, the twang
// amplifier and the overdrive, applied to their live objects.

class BEffectBase;
class BParFX;

// Applies the block's part to `object` when it is one of these effects;
// answers whether it was.
bool applyAmpParameters(BEffectBase& object, const BParFX& block) noexcept;
