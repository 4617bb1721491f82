#include "engine/serialisation/blocks/par_fx_surround.h"

void BParFXSurroundPanner::reset()
{
    *this = BParFXSurroundPanner();
    fillSpeakerSetup(speakers, kDefaultSpeakerSetup);
    fillSpeakerSetup(sources, kDefaultSourceSetup);
}

void BParFXSurroundPanner::finishRead(uint16_t, SER::ReadContext&)
{
    applySpeakerPreset(speakers, presetSpeakerSetup);
}
