/*
 * Keeps one process-wide pair of conversion functions and forwards each Sound Designer call to the
 * matching one. The pair starts out null and a null function answers 1, so either conversion may
 * be installed without the other.
 */
#include "sampleimport/samples/sound_designer.h"


namespace morvex {

namespace {

SoundDesignerConverters& installedConverters() noexcept
{
    static SoundDesignerConverters converters;
    return converters;
}

} // namespace

SoundDesignerConverters SetSoundDesignerConverters(const SoundDesignerConverters& converters) noexcept
{
    // Copied by value before the assignment; a reference would show the new pair afterwards.
    const SoundDesignerConverters previous = installedConverters();
    installedConverters() = converters;
    return previous;
}

int32_t SoundDesignerIToAIFF(const std::u16string& path, const ByteArray& bytes, ByteArray& output,
                             int32_t targetType)
{
    const SoundDesignerConverters& c = installedConverters();
    return c.soundDesignerI != nullptr ? c.soundDesignerI(path, bytes, output, targetType) : 1;
}

int32_t SoundDesignerIIToAIFF(const ByteArray& resourceFork, ByteArray& data, int32_t targetType)
{
    const SoundDesignerConverters& c = installedConverters();
    return c.soundDesignerII != nullptr ? c.soundDesignerII(resourceFork, data, targetType) : 1;
}

} // namespace morvex
