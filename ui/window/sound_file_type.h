#pragma once
// The program's own file type beyond the predefined ones: the host
// product's sound files ("Sound", "Sounds", extension "vsd"; the
// registry here keeps no four-character type codes). The application module registers it in a batch of its own when
// it starts and takes the batch back when it exits.
//
// Threads: the GUI thread (module start and exit).

#include "varave/gp/file_type.h"

namespace QV::UIA {

// Opens a registration batch, registers the sound file type, keeps the
// batch's token and the type, and closes the batch. While another batch is
// open the token kept is invalid (all -1) and the type stays null.
void registerSoundFileType();
// Hands the kept token back to the registry (which frees the type when the
// batch is still the latest) and forgets it: a second call removes nothing.
void unregisterSoundFileType();

// What registerSoundFileType kept.
QV::GP::FileTypeBatchToken soundFileTypeScope() noexcept;
QV::GP::FileTypeHandle soundFileType() noexcept;

} // namespace QV::UIA
