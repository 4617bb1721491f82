#pragma once
// Source file-type identification. Every source file of the library gets an
// integer type code: 0 for unknown or rejected; 192 + n for entry n of the
// library's extension table (326 entries, codes 192 to 517; an empty entry
// is a kind of object inside a source, without an extension of its own).
// The code decides how a file is listed, which converter takes it and under
// which type its samples are written.
//
// Identification goes by the lower-cased extension first; a content check
// then confirms the type, refines it or rejects the file. A second,
// content-only identification serves readers that get files without a
// telling extension.
//
// Threads: any thread (the extension table is built once, thread-safely).

#include <cstdint>
#include <string>

namespace morvex {

// Codes the rules below produce or test by name.
inline constexpr int32_t kTypeUnknown = 0;
inline constexpr int32_t kTypeWav = 198;
inline constexpr int32_t kTypeAiff = 199;
inline constexpr int32_t kTypeSoundFont = 206;
inline constexpr int32_t kTypeAcidWav = 229;  // a WAV file with an "strc" chunk
inline constexpr int32_t kTypeAppleLoop = 369; // an AIFF file with a "trns" chunk
inline constexpr int32_t kFirstTypeCode = 192;
inline constexpr int32_t kLastTypeCode = 517;

// The type code of a file: GetTypeFromExtension of its lower-cased
// extension, then CheckFileContent; 0 when the extension is unknown or the
// content check rejects the file.
int32_t GetFileTypeCode(const std::u16string& path);
// The code of an extension with its dot, in any case: a fixed code for some
// extensions (".wav" 198, ".aif"/".aiff" 199, ".s" 201, ".p" 200, ".prg" 223,
// ".ins" 227, ".ebl" 303, ".x3v" 507, ".x3a" 508, ...), else 192 + the
// first table entry equal to it; 0 for an empty or unknown extension.
int32_t GetTypeFromExtension(const std::u16string& extension);
// The table entry of a code from 192 to 517 (possibly empty); empty for any
// other code.
std::u16string GetExtensionForType(int32_t code);
// The whole table text, entries separated by "|".
const std::u16string& GetExtensionTable();

// True when the file is accepted as `code` (found from `extension`, its
// lower-cased extension with the dot); may change the code. A missing,
// unreadable or empty file is accepted by its extension alone; so is a
// folder. The rules read at most 1,024 bytes, except for ".ksc" and ".txt"
// files, which are read whole as text.
bool CheckFileContent(const std::u16string& path, const std::u16string& extension, int32_t& code);

// The code found from the first 512 bytes alone; 0 when none (or when the
// file holds 20 bytes or fewer).
int32_t GetFileTypeFromContent(const std::u16string& path);
inline int32_t GetTypeFromContents(const std::u16string& path) { return GetFileTypeFromContent(path); }

// 229 for a 198 file with an "strc" chunk and 369 for a 199 file with a
// "trns" chunk (searched from position 12); otherwise `code` unchanged.
int32_t RefineLoopType(const std::u16string& path, int32_t code);
inline int32_t RefineLoopFileType(const std::u16string& path, int32_t code) { return RefineLoopType(path, code); }

// The display name of a CD or disk-image type. `plainName` becomes the
// family's name by device code (8 "Akai MPC CD", 9 "Synclavier CD", 10 "Akai
// CD", 11 "Emu CD", 12 "Ensoniq CD", 13 "Kurzweil CD", 14 "Roland CD",
// 15 "Mac HFS CD", 16 "Yamaha CD", 24 and 25 "Fairlight CD", 26 "Roland
// S-5x CD", 27 "Emulator II CD", 352 "WaveFrame CD"; empty for any other
// code). A source path that starts with a digit (a drive) gives the plain
// name; a disk image gives the plain name without its last two characters,
// "Virtual Drive (", the image's file name and ")". Empty for an unknown
// code.
std::u16string GetDeviceTypeName(const std::u16string& sourcePath, int32_t deviceCode, std::u16string& plainName);
inline std::u16string DeviceDisplayName(const std::u16string& sourcePath, int32_t deviceCode,
                                        std::u16string& plainName)
{
    return GetDeviceTypeName(sourcePath, deviceCode, plainName);
}

// ---- Families of codes ----
// Each family has a twin that tests a lower-cased extension text (with its
// dot) instead of a code, by exact comparison.

// 198, 199, 201, 217, 218, 229, 240, 309, 350, 369, 374, 450, 470, 505.
bool IsSampleFileType(int32_t code);
// ".wav", ".aiff", ".aif", ".s", ".snd", ".ksf", ".afs", ".ebl", ".mp3", ".sd2".
bool IsSampleFileType(const std::u16string& extension);
// 212, 213, 214, 241, 245; ".krz", ".k25", ".k26".
bool IsKurzweilType(int32_t code);
bool IsKurzweilType(const std::u16string& extension);
// 275, 290, 351; ".uds".
bool IsUnityType(int32_t code);
bool IsUnityType(const std::u16string& extension);
// 209, 210, 303; ".eos", ".vaz", ".e3x", ".esi", ".e3".
bool IsEmuType(int32_t code);
bool IsEmuType(const std::u16string& extension);
// 200, 259; ".p", ".sts".
bool IsPStsType(int32_t code);
bool IsPStsType(const std::u16string& extension);
inline bool IsCreamwareType(int32_t code) { return IsPStsType(code); }
// 223, 224; ".s3p", ".prg".
bool IsS3pPrgType(int32_t code);
bool IsS3pPrgType(const std::u16string& extension);
inline bool IsMesaType(int32_t code) { return IsS3pPrgType(code); }
// 207, 208; ".ak1", ".ak3".
bool IsAkType(int32_t code);
bool IsAkType(const std::u16string& extension);
// 211, 237, 305; ".rol", ".svd".
bool IsRolandType(int32_t code);
bool IsRolandType(const std::u16string& extension);
// 271, 272, 333, 334 (the program's own formats); ".zqi", ".zqm", ".zqs".
bool IsZantrelType(int32_t code);
bool IsZantrelType(const std::u16string& extension);
inline bool IsOwnFormatType(int32_t code) { return IsZantrelType(code); }
// 228, 234; ".rex", ".rx2", ".rcy".
bool IsRexType(int32_t code);
bool IsRexType(const std::u16string& extension);
inline bool IsRecycleType(int32_t code) { return IsRexType(code); }
// 279, 310 to 317, 376, 421, 422, 426, 427, 442 to 449, 497 to 504, 507, 508;
// ".w2v", ".w7v", ".x0v", ".x3v", ".w2a", ".w7a", ".x0a", ".x3a".
bool IsMotifType(int32_t code);
bool IsMotifType(const std::u16string& extension);
// 215, 216, 327 to 331, 452, 496; ".pcg", ".ksc", ".kmp", ".ksf".
bool IsKorgType(int32_t code);
bool IsKorgType(const std::u16string& extension);
inline bool IsTritonType(int32_t code) { return IsKorgType(code); }
// 305, 318 to 325, 347, 457 to 466, 494.
bool IsFantomType(int32_t code);

// A code of 192 or more that is not a sample type, not a REX file and not
// one of 226, 271, 272, 333, 334.
bool IsConvertibleType(int32_t code);
// IsConvertibleType of GetFileTypeCode of the path.
bool IsConvertibleFile(const std::u16string& path);
inline bool IsListedFileType(const std::u16string& path) { return IsConvertibleFile(path); }

// Questions of the hardware-sampler modules that have one answer here: each
// reports the call and answers true.
bool IsPreDoneHeaders();
bool IsAddWaveType();
// Constant answers of two module hooks; they read nothing.
inline bool StubTrue(const void*, const void*) { return true; }
inline bool StubFalse(const void*) { return false; }

} // namespace morvex
