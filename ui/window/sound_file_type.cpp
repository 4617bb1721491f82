/*
 * One batch token and one type handle live in file-level variables, set by registration and reset
 * by removal.
 */
#include "sound_file_type.h"

namespace QV::UIA {

namespace {

QV::GP::FileTypeBatchToken g_soundScope;
QV::GP::FileTypeHandle g_soundType;

} // namespace

void registerSoundFileType()
{
    const QV::GP::FileTypeBatchToken scope = QV::GP::beginFileTypeRegistration();
    g_soundType = QV::GP::registerFileType("Sound", "Sounds", "vsd");
    g_soundScope = scope;
    QV::GP::endFileTypeRegistration(scope);
}

void unregisterSoundFileType()
{
    QV::GP::unregisterFileTypes(g_soundScope);
    // Back to the default token, which is invalid, so a repeated call names no batch to the
    // registry.
    g_soundScope = QV::GP::FileTypeBatchToken{};
    g_soundType = QV::GP::FileTypeHandle{};
}

QV::GP::FileTypeBatchToken soundFileTypeScope() noexcept { return g_soundScope; }

QV::GP::FileTypeHandle soundFileType() noexcept { return g_soundType; }

} // namespace QV::UIA
