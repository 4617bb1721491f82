#pragma once
// The sound information of container patch files: a name, a bank chain of
// up to three levels and the rest of a sound's metadata, kept in the patch
// item's sound-info item.
//
// Three forms meet here: the item form (QV::SOUND::SoundInfoData, what the
// item holds), the field form (QV::SOUND::SoundInfoRecord, with the bank
// chain as levels 0 to 2) and the content database's record
// (QV::SND::SoundInfo, whose first bank counts). The bank chain of a patch
// follows from the library it belongs to (bankChainFromLibrary).
//
// A patch inside a file container is the content "patch.<ext>" of the
// container file (<ext> the container's own extension). Rewrites replace a
// file whole: a plain file through a temporary file beside it and a rename,
// a container content as a new version appended from a temporary file.
//
// Threads: whoever owns the files. Libraries are looked up through
// findContentLibrary (patch_services.h).

#include "engine/paths/path.h"

#include <cstdint>
#include <string>

namespace QV::SOUND {
class SoundInfoData;
class SoundInfoRecord;
} // namespace QV::SOUND
namespace QV::SND {
class SoundInfo;
}

namespace SER {

// The bank text of the program's own libraries.
inline constexpr const char* kOwnBankName = "Zantrel";

// Item form to the database record: the fields converted, then the bank set
// becomes one text: the chain's last level for a library number other than
// 0, level 1 for 0 (no bank when that level is missing or empty). False when
// the conversion failed.
bool soundInfoItemToRecord(uint32_t libraryNumber, const QV::SOUND::SoundInfoData& item, QV::SND::SoundInfo& info);

// The database record to the field form with the bank chain of the library:
// ids 0, 0x5000 and 0x5001 give "Zantrel" then the record's first bank B; a
// registered library gives its name (a name starting "Zantrel " becomes
// "Zantrel") then B when it differs; an unregistered one gives B alone.
// Empty texts never become levels; the chain counts as set. False when the
// conversion failed (fields then undefined).
bool bankChainFromLibrary(uint32_t libraryId, const QV::SND::SoundInfo& info, QV::SOUND::SoundInfoRecord& fields);
// bankChainFromLibrary, then the field form into the item form; item is
// changed only on success.
bool soundInfoFromLibrary(uint32_t libraryId, const QV::SND::SoundInfo& info, QV::SOUND::SoundInfoData& item);

// The sound information of a container patch file into info, with the bank
// chain read for the patch header's library number. False (info undefined)
// when the file is no container patch or lacks the header or sound-info item.
bool readContainerSoundInfo(const BPath& path, QV::SND::SoundInfo& info);
// Replaces the sound information stored in a container patch file; the rest
// of the file is kept. False, with the file unchanged, when it cannot be read,
// lacks the header or sound-info item, or cannot be written; for a file
// container also when it holds no patch content. No temporary file remains.
bool writeContainerSoundInfo(const BPath& path, const QV::SND::SoundInfo& info);

} // namespace SER
