#pragma once
// The user's and the system's well-known folders as folder names, optionally
// extended by the maker's folder "Quorvane" and a further sub-folder.
//
// Folder ids keep the system's numbering (CSIDL values); each maps to a folder
// of the XDG layout:
//   0x05 documents     XDG_DOCUMENTS_DIR, else user-dirs.dirs, else ~/Documents
//   0x0D music         XDG_MUSIC_DIR ... ~/Music
//   0x10 desktop       XDG_DESKTOP_DIR ... ~/Desktop
//   0x27 pictures      XDG_PICTURES_DIR ... ~/Pictures
//   0x1C local data    XDG_DATA_HOME, else ~/.local/share
//   0x28 profile       HOME
//   0x26 programs      <install prefix>/lib
//   0x2B common files  <install prefix>/share
//   0x2E common docs   the first folder of XDG_DATA_DIRS, else /usr/local/share
// The install prefix is the folder above the one that holds the running
// program. Each function returns true and sets `out`, or returns false and
// leaves `out` as it was (getTempFolder clears it first). Thread-safe.

#include "varave/gp/file_name.h"

#include <cstdint>
#include <string>

namespace QV::GP {

enum : int32_t {
    kFolderPersonal = 0x05,
    kFolderMyMusic = 0x0D,
    kFolderDesktopDirectory = 0x10,
    kFolderLocalAppData = 0x1C,
    kFolderProgramFiles = 0x26,
    kFolderMyPictures = 0x27,
    kFolderProfile = 0x28,
    kFolderProgramFilesCommon = 0x2B,
    kFolderCommonDocuments = 0x2E,
};

bool getShellFolder(int32_t id, FileName& out);
bool getProgramFilesFolder(FileName& out, bool maker, const std::string& extra);
bool getCommonProgramFilesFolder(FileName& out, bool maker);
// From the environment variable "CommonProgramFiles(x86)"; false when unset.
bool getCommonProgramFilesX86Folder(FileName& out, bool maker);
bool getCommonDocumentsFolder(FileName& out, bool maker, const std::string& extra);
bool getLocalAppDataFolder(FileName& out, bool maker, const std::string& extra);
bool getDocumentsFolder(FileName& out, bool maker, const std::string& extra);
bool getDesktopFolder(FileName& out);
bool getUserProfileFolder(FileName& out);
bool getMusicFolder(FileName& out);
bool getPicturesFolder(FileName& out);
// TMPDIR, else /tmp, with links resolved.
bool getTempFolder(FileName& out);

// With `maker`, the name's folder (with its root) followed by "Quorvane"
// becomes its folder; then a non-empty `extra` is appended the same way.
void appendMakerFolder(FileName& name, bool maker, const std::string& extra);

} // namespace QV::GP
