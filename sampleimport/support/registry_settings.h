#pragma once
// Registry settings and install folders. The library only reads the
// registry: the target program's install folder (for its temporary folder
// and its log), the sample-search folders of the program's preferences and
// optional tuning values of the conversion engine. Every read has a
// default, and a missing hive, key or value is never an error.
//
// The registry here is the program's settings store: one SQLite file per
// hive (the current user's under $XDG_CONFIG_HOME/Quorvane, the machine's
// under $QV_MACHINE_DIR), read directly by this reader, read-only, in the
// 64-bit view. Key and value names match without regard to ASCII case.
//
// Threads: any thread; every read opens the hive file anew.

#include "sampleimport/abi/session_records.h"

#include <cstdint>
#include <string>

namespace morvex {

// Hive codes (the predefined root key 0x80000000 + code): 1 the current
// user, 2 the local machine. Any other code reads nothing.
inline constexpr int32_t kHiveCurrentUser = 1;
inline constexpr int32_t kHiveLocalMachine = 2;
// The one value type a caller may expect: a text (REG_SZ).
inline constexpr int32_t kRegistryText = 1;

// The target program's key and its install folder value.
inline constexpr const char16_t* kTargetApplication = u"Quorvane";
inline constexpr const char16_t* kTargetSection = u"Zantrel2";
inline constexpr const char16_t* kInstallDirValue = u"InstallDir";
inline constexpr const char16_t* kDefaultInstallDir = u"c:\\Program Files\\Quorvane\\Zantrel 2";
// The converter settings' application text in its three spellings (A is a
// sub-key of the firm's key, B and C are keys of their own) and section.
inline constexpr const char16_t* kConverterApplicationA = u"Varnell Systems, Inc.\\Halvenor";
inline constexpr const char16_t* kConverterApplicationB = u"Varnell Systems, Inc. Halvenor";
inline constexpr const char16_t* kConverterApplicationC = u"Varnell Systems, Inc.Halvenor";
inline constexpr const char16_t* kConverterSection = u"Setup";

// The text value `name` of the key "SOFTWARE\<application>\<section>" (each
// part trimmed of the codes 1 to 32; each separator added unless the text
// already ends in one) in the hive `hive`. The default when the expected
// type is not kRegistryText, the hive code is not 1 or 2, the hive file,
// key or value is missing, the stored value is not a text, or the file
// cannot be read; an empty text for a value of size 0. A text ends at its
// first zero unit.
std::u16string GetRegistryString(const std::u16string& application, const std::u16string& section,
                                 const std::u16string& name, const std::u16string& defaultText,
                                 const int32_t& expectedType, const int32_t& hive);
// The same in the current user's hive.
std::u16string GetRegistryString(const std::u16string& application, const std::u16string& section,
                                 const std::u16string& name, const std::u16string& defaultText,
                                 const int32_t& expectedType);
inline std::u16string ReadRegistryString(const std::u16string& application, const std::u16string& section,
                                         const std::u16string& name, const std::u16string& defaultText,
                                         const int32_t& expectedType)
{
    return GetRegistryString(application, section, name, defaultText, expectedType);
}
// The decimal value (ValInt) of the current user's text value, whose
// default is the default integer's decimal text: a missing value gives the
// default, a text that is not a number 0.
int32_t GetRegistryInt(const std::u16string& application, const std::u16string& section, const std::u16string& name,
                       const int32_t& defaultValue, const int32_t& expectedType);

// The folder that stands in for the Windows folder: $XDG_DATA_HOME, else
// ~/.local/share (no trailing separator).
std::u16string GetWindowsFolder();
// The target program's install folder: the machine's "InstallDir" value
// (default kDefaultInstallDir) when that folder exists, else the Windows
// folder.
std::u16string GetTargetProgramFolder();
// The library's temporary folder, with its trailing separator, created with
// its missing parents (a failure is not reported): "Morvex Temp" inside the
// options record's install folder when it carries a non-empty one (used as
// it is, unchecked), else inside GetTargetProgramFolder().
std::u16string GetTargetInstallDir(const super_private_interface_to_sample_import_lib::CImportOptions& options);

} // namespace morvex
