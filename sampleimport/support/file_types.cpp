/*
 * Maps files to numeric type codes and sorts those codes into families. GetFileTypeCode is the
 * main path: the extension gives a first code, from the fixed list or from its position in the
 * extension table, and CheckFileContent then confirms it, replaces it or rejects the file by
 * looking at leading bytes, text, name or neighbouring folders. GetFileTypeFromContent works from
 * the leading bytes instead and serves as a separate route. The table is joined and split once, on
 * first use, and shared by the lookups in both directions. The family tests at the end are plain
 * lists, one for codes and in most cases one for extensions, and the two need not agree.
 */
#include "sampleimport/support/file_types.h"

#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/chunk_search.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/text_edit.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/support/text_lists.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <utility>
#include <vector>

namespace morvex {

namespace {

constexpr const char* kFileTypesSource = "basFileTypes";

// The extension table, in the six pieces it has always been kept in.
constexpr std::array<const char16_t*, 6> kTablePieces = {
    u".efe|.efa|.ede|.eda|.ins|.gkh|.wav|.aif|.s|.p|.gig|.bnk|.seermusic|.img|.sf2|.ak3|.ak1|.esi|.eos|.rol|.krz|"
    u".k25|.k26|.ksc|.kmp|.ksf|.sd2|.dls|.sou|.map|.e4b|.s3p|.prg|.exs||.ins|.rex|.acd|.sd|.sdf|.akp|",
    u".akm|.rx2|.a3k|.a4k|.svd|.svp|.pgm|.snd||||||||||.fxb|.fxp|.gsp|.prf|||.sth|.sti|.stw|.sts||||.tqk1|.out|"
    u".sdk|.mlt|.vsb|.vsp|.vbp|.uty|.zqi|.zqm|.fxp|.sp|.uds|.e3b|.e3x|.sxt|.w2v|.s1m|.txt|.94b||.404|.dr8|",
    u".tti|.vsl|.syi|||.dat|.m5p|||||||.art|.dp8|||.vaz||.svd|.em1|||.ebl||||||||||||||||||||||.pcg|.m5m|.zqs|||"
    u"|||||||.ds8|.p5d|.sfz|.mv0||.scg|.scm|.mp3||||||.wusiksnd|.wfi|||||||.zgr|.si1|.aiff||||||.afp|.afi|",
    u".afs|.zqb|.w7v|||.klc|.dwv||.xml|.ind|.cmb|.afm|||.tvn||.csv|.aiff||.db|||.afn|.afa|.z2smap|.aps|.vs3|.vp3|"
    u".tqk2|.tqk3|.zqp||.zqx|.wfa|.adv|.zqg|.tqc2|.tqc3|||.rcy|.dwb|.sli|.xml||.vsd||.x0v|.x0a||||.w2a|.w7a|||||"
    u".ogg|||.ewi|",
    u".patch|.part|||.sc2p|.caf|.x0v|.x0v|.x0v|.x0v|.x0v|.x0v|.x0v|.x0v|.x0v|.svx|.ciproject|.cbproject|.audio||"
    u".userkit||.svd|.svd|.svd|.svd|.svd|.svd|.svd|.svd|.svd|.50s|.50k|||.xsml|.tga|.gog|.txt|.ciproject|"
    u".cbproject|",
    u"|||||||||||.x0w||.all|.paf|.pvi|||||||||||||.x3w|.x3v|.x3a|.uvn|||||.acp|.qcw|.prog||",
};

// The table split at every "|", the piece after the last one included.
std::vector<std::u16string> splitTable(const std::u16string& table)
{
    std::vector<std::u16string> entries;
    std::size_t start = 0;
    for (;;) {
        const std::size_t bar = table.find(u'|', start);
        // Empty pieces are kept because an entry's position is its code: "a||b|" gives "a", "",
        // "b" and "".
        entries.push_back(table.substr(start, bar == std::u16string::npos ? std::u16string::npos : bar - start));
        if (bar == std::u16string::npos)
            return entries;
        start = bar + 1;
    }
}

const std::vector<std::u16string>& tableEntries()
{
    // Built on the first call and unchanged afterwards; C++ makes the initialisation of a local
    // static run once even with several threads.
    static const std::vector<std::u16string> entries = splitTable(GetExtensionTable());
    return entries;
}

// Extensions whose codes are fixed rather than taken from the table (the
// Kurzweil extensions too, below).
constexpr std::array<std::pair<const char16_t*, int32_t>, 38> kFixedCodes = { {
    { u".wav", 198 },  { u".aif", 199 },  { u".aiff", 199 }, { u".snd", 240 },  { u".pgm", 239 },
    { u".s", 201 },    { u".vaz", 303 },  { u".exs", 225 },  { u".ins", 227 },  { u".in", 227 },
    { u".sd2", 218 },  { u".s3p", 223 },  { u".sp", 223 },   { u".gig", 202 },  { u".fxp", 251 },
    { u".akp", 232 },  { u".tqk1", 263 }, { u".m5p", 292 },  { u".m5m", 292 },  { u".sf2", 206 },
    { u".p", 200 },    { u".sts", 259 },  { u".prg", 223 },  { u".vsb", 267 },  { u".vc3", 267 },
    { u".rex", 228 },  { u".rx2", 234 },  { u".sxt", 278 },  { u".ebl", 303 },  { u".txt", 281 },
    { u".tqc2", 271 }, { u".tqc3", 271 }, { u".zqg", 271 },  { u".tqk2", 271 }, { u".tqk3", 271 },
    { u".zqb", 271 },  { u".x3v", 507 },  { u".x3a", 508 },
} };

bool isOneOf(int32_t code, std::initializer_list<int32_t> codes)
{
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

bool isOneOf(const std::u16string& text, std::initializer_list<const char16_t*> texts)
{
    // The == is that of std::u16string, so the characters are compared and not the pointers.
    // Letter case counts, so callers pass lower-case extensions with their dot.
    return std::any_of(texts.begin(), texts.end(), [&](const char16_t* t) { return text == t; });
}

// Both ends belong to the range.
bool inRange(int32_t code, int32_t low, int32_t high) { return code >= low && code <= high; }

// The first `count` bytes of the file (fewer when it is shorter; none when
// it cannot be read).
ByteArray head(const std::u16string& path, int64_t count)
{
    ByteArray bytes;
    LoadFile(path, bytes, 0, count);
    return bytes;
}

std::u16string textFromBytes(const ByteArray& bytes, int64_t position, int32_t length)
{
    return GetStringFromByteArray(bytes, position, length);
}

// Reading past the end gives 0, so a short file simply fails a test for a non-zero byte. A test
// for 0 needs a size check of its own.
uint8_t byteAt(const ByteArray& bytes, uint64_t index) { return index < bytes.size() ? bytes.data()[index] : 0; }

bool isFormType(const std::u16string& type, std::initializer_list<const char16_t*> types)
{
    return isOneOf(type, types);
}

// Rule 14 of the content check: a file without an extension.
bool checkWithoutExtension(const std::u16string& path, int32_t& code)
{
    const ByteArray bytes = head(path, 512);
    const std::u16string s0 = textFromBytes(bytes, 0, 4);
    const std::u16string s8 = textFromBytes(bytes, 8, 4);
    // RIFF and FORM are containers for many formats, so the type at offset 8 decides; one not
    // named here rejects the file and leaves the code alone.
    if (s0 == u"RIFF") {
        if (s8 != u"WAVE")
            return false;
        code = 198;
        return true;
    }
    if (s0 == u"FORM") {
        if (s8 == u"AIFF")
            code = 199;
        else if (isFormType(s8, { u"SCsi", u"SCin", u"SCsd", u"SCss", u"MixD" }))
            code = 227;
        else if (isFormType(s8, { u"Sd2f", u"Sd2a", u"SFIL" }))
            code = 218;
        else
            return false;
        return true;
    }
    if (s0 == u"PSYS") {
        code = 223;
        return true;
    }
    // An FSFS file with neither of these two texts is still accepted and keeps the code it came
    // with, which is 0 when the call came through GetFileTypeCode.
    if (s0 == u"FSFS") {
        const std::u16string s = textFromBytes(bytes, 0, 16);
        if (s == u"FSFSDEV3SPLXPROG")
            code = 236;
        else if (s == u"FSFSDEV3SPLXSMPL")
            code = 363;
        return true;
    }
    // The tag at offset 16 is tested before the start of the file, so a file that begins with
    // "data" and has "TBOS" at 16 gets 225 and not 275.
    const std::u16string s16 = textFromBytes(bytes, 16, 4);
    if (isOneOf(s16, { u"TBOS", u"SOBT", u"JBOS", u"SOBJ" }))
        code = 225;
    else if (s16 == u"VsSr")
        code = 251;
    else if (s0 == u"data")
        code = 275;
    else if (textFromBytes(bytes, 8, 9) == u"QVMapFile")
        code = 221;
    else
        return false;
    return true;
}

} // namespace

const std::u16string& GetExtensionTable()
{
    static const std::u16string table = [] {
        std::u16string text;
        // The pieces are joined with nothing between them, so each has to end in "|" wherever the
        // next begins with an extension; otherwise two entries would merge and every later code
        // would shift by one.
        for (const char16_t* piece : kTablePieces)
            text += piece;
        return text;
    }();
    return table;
}

int32_t GetTypeFromExtension(const std::u16string& extension)
{
    const std::u16string ext = LCaseStr(extension);
    // The table has empty entries, and without this return an empty extension would match the
    // first of them and get its code.
    if (ext.empty())
        return 0;
    // The fixed list goes first and overrides the table: ".ins" has a place in the table but gets
    // 227. It also covers ".in" and ".vc3", which the table does not hold.
    for (const auto& [text, code] : kFixedCodes) {
        if (ext == text)
            return code;
    }
    if (IsKurzweilType(ext))
        return 212;
    const std::vector<std::u16string>& entries = tableEntries();
    // The first match wins. ".efe" is entry 0 and gets kFirstTypeCode, ".bnk" is entry 11 and gets
    // kFirstTypeCode + 11. ".x0v" stands in the table several times, so its later codes are never
    // returned here, though GetExtensionForType turns each of them back into ".x0v".
    const auto found = std::find(entries.begin(), entries.end(), ext);
    return found == entries.end() ? 0 : kFirstTypeCode + static_cast<int32_t>(found - entries.begin());
}

std::u16string GetExtensionForType(int32_t code)
{
    const std::vector<std::u16string>& entries = tableEntries();
    // An empty result means either a code outside the table or an entry that is empty in it. The
    // low bound is tested first, which keeps the index from being negative.
    if (code < kFirstTypeCode || code - kFirstTypeCode >= static_cast<int32_t>(entries.size()))
        return {};
    return entries[static_cast<std::size_t>(code - kFirstTypeCode)];
}

int32_t GetFileTypeCode(const std::u16string& path)
{
    const std::u16string extension = GetExtension(path, true);
    int32_t code = GetTypeFromExtension(extension);
    // The check may rewrite the code: a ".bnk" file enters with its table code and leaves with 203
    // or 355. A rejected file gives 0, the same as an unknown extension.
    return CheckFileContent(path, extension, code) ? code : 0;
}

// The extension rules run from top to bottom and each returns by itself, so at most one applies.
// The code is both input and output: a true result may have replaced it, a false one leaves it as
// it came in. An extension without a rule is accepted as it is.
bool CheckFileContent(const std::u16string& path, const std::u16string& extension, int32_t& code)
{
    const int64_t length = FileLen(path);
    // With no content to judge, the code from the extension stands.
    if (length < 1)
        return true;
    const std::u16string& ext = extension;

    if (ext == u".efe" || ext == u".efa") {
        const ByteArray bytes = head(path, 1024);
        // The size test makes sure the two bytes at 572 are in the buffer; a file too short for
        // that is accepted unchecked.
        if (bytes.size() <= 576)
            return true;
        return byteAt(bytes, 50) == 3 || GetTwoMotorolaSigned(bytes, 572) < 0;
    }
    if (ext == u".ins") {
        const ByteArray bytes = head(path, 512);
        const std::u16string s0 = textFromBytes(bytes, 0, 4);
        if (s0 == u"FORM" || s0 == u"RIFF") {
            code = 227;
            return true;
        }
        // A file that opens with an empty line, CR LF, is taken as the text form and gets 192 in
        // place of the 227 its extension gave.
        if (byteAt(bytes, 0) == 13 && byteAt(bytes, 1) == 10) {
            code = 192;
            return true;
        }
        return false;
    }
    if (ext == u".m5p") {
        const ByteArray bytes = head(path, 512);
        if (bytes.size() > 4 && textFromBytes(bytes, 0, 4) == u"mult") {
            code = 292;
            return true;
        }
        return false;
    }
    if (ext == u".bnk") {
        // This rule never rejects; the text at offset 24 just picks between two codes.
        code = textFromBytes(head(path, 512), 24, 6) == u"O1Fine" ? 355 : 203;
        return true;
    }
    if (ext == u".pcg") {
        const ByteArray bytes = head(path, 256);
        if (bytes.size() > 16 && textFromBytes(bytes, 0, 4) == u"KORG" && byteAt(bytes, 4) == 0x50) {
            code = 331;
            return true;
        }
        return false;
    }
    if (ext == u".ksc") {
        std::vector<std::u16string> lines;
        SplitStr(LoadTextFile(path), CrLfStr(), lines);
        // One line naming a ".kmp" file is enough. Lines starting with "#" are passed over, so a
        // list whose entries are all marked that way is rejected.
        for (const std::u16string& line : lines) {
            if (LeftStr(line, 1) != u"#" && GetExtension(line, true) == u".kmp") {
                code = 215;
                return true;
            }
        }
        return false;
    }
    if (ext == u".fxp") {
        const ByteArray bytes = head(path, 512);
        if (textFromBytes(bytes, 0, 4) == u"CcnK" && isOneOf(textFromBytes(bytes, 16, 4), { u"VsSS", u"VsSr", u"LM42" })) {
            code = 251;
            return true;
        }
        return false;
    }
    if (ext == u".txt") {
        // InStr counts from 1, so a result above 0 means found. The whole file is loaded, since
        // the words may stand anywhere in it.
        if (InStr(LoadTextFile(path), u"vst samples,") > 0) {
            code = 281;
            return true;
        }
        return false;
    }
    if (ext == u".dat") {
        if (textFromBytes(head(path, 512), 0, 4) == u"PluG") {
            code = 291;
            return true;
        }
        return false;
    }
    if (ext == u".sou") {
        const std::u16string folder = GetFolderPart(path);
        // For "/Lib/Sounds/x.sou" the last 7 characters of the folder are "Sounds/", which match
        // in lower case; cutting them leaves "/Lib/", and "/Lib/waves" has to exist.
        if (LCaseStr(RightStr(folder, 7)) != u"sounds" + GetPathSeparator(path))
            return false;
        return FileExists(LeftStr(folder, StrLen(folder) - 7) + u"waves");
    }
    if (IsKurzweilType(ext)) {
        const ByteArray bytes = head(path, 32);
        // Both header values have to be plausible: the one at offset 12 at most 1, and the one at
        // offset 4 below the file's length.
        return GetFourMotorola(bytes, 12) <= 1 && GetFourMotorola(bytes, 4) < length;
    }
    if (ext == u".out" || ext == u".sdk") {
        return isOneOf(textFromBytes(head(path, 512), 4, 2), { u"S5", u"S-", u"S3", u"W-" });
    }
    if (ext == u".svd") {
        const std::u16string name = GetFileNamePart(path);
        // Here the file's name decides and no content is read: three names get 305, one is
        // rejected and the rest get 237.
        if (isOneOf(name, { u"fans.svd", u"junog.svd", u"fangsnd.svd" })) {
            code = 305;
            return true;
        }
        if (name == u"fangsys.svd")
            return false;
        code = 237;
        return true;
    }
    // The test is on the start of the whole path, in any letter case, and is reached only by
    // extensions that no rule above has handled.
    if (UCaseStr(LeftStr(path, 5)) == u"WHALE") {
        code = 218;
        return true;
    }
    // A folder without an extension skips the content check and is accepted with its code
    // unchanged.
    if (ext.empty() && (GetFileAttrib(path) & kAttributeFolder) == 0)
        return checkWithoutExtension(path, code);
    return true;
}

int32_t GetFileTypeFromContent(const std::u16string& path)
{
    const ByteArray bytes = head(path, 512);
    // More than 20 bytes are required, so the tags at 0, 8 and 16 and the numbers at 4 are all
    // complete in the buffer.
    if (bytes.size() <= 20)
        return 0;
    const std::u16string s0 = textFromBytes(bytes, 0, 4);
    const std::u16string s8 = textFromBytes(bytes, 8, 4);
    const std::u16string s16 = textFromBytes(bytes, 16, 4);
    if (s0 == u"FORM") {
        if (s8 == u"AIFF")
            return 199;
        return s8 == u"SCsi" || s8 == u"SCin" ? 227 : 0;
    }
    if (s0 == u"RIFF") {
        if (s8 == u"WAVE")
            return 198;
        if (s8 == u"sfbk")
            return 206;
        // Three letters are compared because the RIFF type is padded to four, as in "DLS ". This
        // is the one branch that looks at the extension: one containing "gx" gives 0.
        if (LeftStr(s8, 3) == u"DLS")
            return InStr(GetExtension(path, true), u"gx") > 0 ? 0 : 202;
        return LeftStr(s8, 3) == u"ART" ? 299 : 0;
    }
    if (s0 == u"SMP1")
        return 217;
    if (s0 == u"PluG")
        return 291;
    if (s0 == u"CcnK" && (s16 == u"VsSS" || s16 == u"VsSr"))
        return 251;
    // The same header is tried in both byte orders: 1, 1 with the number 40 in Intel order, or 0,
    // 1 with 40 in Motorola order. A file whose second byte is 1 but fits neither ends here with
    // 0.
    if (byteAt(bytes, 1) == 1) {
        const bool intel = byteAt(bytes, 0) == 1 && GetFourIntel(bytes, 4) == 40;
        const bool motorola = byteAt(bytes, 0) == 0 && GetFourMotorola(bytes, 4) == 40;
        return intel || motorola ? 225 : 0;
    }
    if (byteAt(bytes, 0) == 13 && byteAt(bytes, 1) == 10) {
        // The word has to lie wholly within the 14 characters after the CR LF; "file:" wins if
        // both are there.
        const std::u16string text = LCaseStr(textFromBytes(bytes, 2, 14));
        if (InStr(text, u"file:") > 0)
            return 192;
        return InStr(text, u"disk:") > 0 ? 194 : 0;
    }
    return 0;
}

int32_t RefineLoopType(const std::u16string& path, int32_t code)
{
    // The search starts at 12, behind the RIFF or FORM tag, the size and the type, where the first
    // chunk begins. The code is compared first, so files of other types are not searched.
    if (code == kTypeWav && FindTag(path, u"strc", 12) > 0)
        return kTypeAcidWav;
    if (code == kTypeAiff && FindTag(path, u"trns", 12, true) > 0)
        return kTypeAppleLoop;
    return code;
}

std::u16string GetDeviceTypeName(const std::u16string& sourcePath, int32_t deviceCode, std::u16string& plainName)
{
    static constexpr std::array<std::pair<int32_t, const char16_t*>, 14> kNames = { {
        { 8, u"Akai MPC CD" },   { 9, u"Synclavier CD" },     { 10, u"Akai CD" },        { 11, u"Emu CD" },
        { 12, u"Ensoniq CD" },   { 13, u"Kurzweil CD" },      { 14, u"Roland CD" },      { 15, u"Mac HFS CD" },
        { 16, u"Yamaha CD" },    { 24, u"Fairlight CD" },     { 25, u"Fairlight CD" },   { 26, u"Roland S-5x CD" },
        { 27, u"Emulator II CD" }, { 352, u"WaveFrame CD" },
    } };
    // Cleared first, so a device code missing from the list gives an empty plain name as well as
    // an empty result.
    plainName.clear();
    for (const auto& [code, name] : kNames) {
        if (code == deviceCode)
            plainName = name;
    }
    if (plainName.empty())
        return {};
    if (StartsWithDigit(sourcePath))
        return plainName;
    // This relies on the names in the list all ending in "CD": "Akai CD" loses two characters and,
    // for "disk.img", becomes "Akai Virtual Drive (disk.img)". The plain name stays "Akai CD".
    return DropLastTwoChars(plainName) + u"Virtual Drive (" + GetFileNamePart(sourcePath) + u")";
}

bool IsSampleFileType(int32_t code)
{
    return isOneOf(code, { 198, 199, 201, 217, 218, 229, 240, 309, 350, 369, 374, 450, 470, 505 });
}

// Not a mirror of the code list: ".ebl" is accepted here, while its code, 303, is not in the list
// above and counts as an Emu type.
bool IsSampleFileType(const std::u16string& extension)
{
    return isOneOf(extension, { u".wav", u".aiff", u".aif", u".s", u".snd", u".ksf", u".afs", u".ebl", u".mp3",
                                u".sd2" });
}

// GetTypeFromExtension gives all three Kurzweil extensions the code 212; the other codes here do
// not come from those extensions.
bool IsKurzweilType(int32_t code) { return isOneOf(code, { 212, 213, 214, 241, 245 }); }
bool IsKurzweilType(const std::u16string& extension) { return isOneOf(extension, { u".krz", u".k25", u".k26" }); }

bool IsUnityType(int32_t code) { return isOneOf(code, { 275, 290, 351 }); }
bool IsUnityType(const std::u16string& extension) { return extension == u".uds"; }

bool IsEmuType(int32_t code) { return isOneOf(code, { 209, 210, 303 }); }
bool IsEmuType(const std::u16string& extension)
{
    // ".e3" is known here but has no entry in the table or the fixed list, so GetTypeFromExtension
    // gives 0 for it.
    return isOneOf(extension, { u".eos", u".vaz", u".e3x", u".esi", u".e3" });
}

bool IsPStsType(int32_t code) { return isOneOf(code, { 200, 259 }); }
bool IsPStsType(const std::u16string& extension) { return isOneOf(extension, { u".p", u".sts" }); }

// ".sp" shares the fixed code 223, so it passes the test by code but not the one by extension.
bool IsS3pPrgType(int32_t code) { return isOneOf(code, { 223, 224 }); }
bool IsS3pPrgType(const std::u16string& extension) { return isOneOf(extension, { u".s3p", u".prg" }); }

bool IsAkType(int32_t code) { return isOneOf(code, { 207, 208 }); }
bool IsAkType(const std::u16string& extension) { return isOneOf(extension, { u".ak1", u".ak3" }); }

// 237 and 305 are the codes CheckFileContent gives to ".svd" files. 305 is in IsFantomType as
// well, so the families overlap and the order in which a caller asks can matter.
bool IsRolandType(int32_t code) { return isOneOf(code, { 211, 237, 305 }); }
bool IsRolandType(const std::u16string& extension) { return isOneOf(extension, { u".rol", u".svd" }); }

// The two forms cover different files: ".zqg" has the fixed code 271 and passes by code, but its
// extension is not in the second list.
bool IsZantrelType(int32_t code) { return isOneOf(code, { 271, 272, 333, 334 }); }
bool IsZantrelType(const std::u16string& extension) { return isOneOf(extension, { u".zqi", u".zqm", u".zqs" }); }

bool IsRexType(int32_t code) { return isOneOf(code, { 228, 234 }); }
bool IsRexType(const std::u16string& extension) { return isOneOf(extension, { u".rex", u".rx2", u".rcy" }); }

bool IsMotifType(int32_t code)
{
    // 507 and 508 are the fixed codes of ".x3v" and ".x3a".
    return isOneOf(code, { 279, 376, 421, 422, 426, 427, 507, 508 }) || inRange(code, 310, 317) ||
           inRange(code, 442, 449) || inRange(code, 497, 504);
}

bool IsMotifType(const std::u16string& extension)
{
    return isOneOf(extension, { u".w2v", u".w7v", u".x0v", u".x3v", u".w2a", u".w7a", u".x0a", u".x3a" });
}

// 215 and 331 are the codes CheckFileContent sets for accepted ".ksc" and ".pcg" files.
bool IsKorgType(int32_t code) { return isOneOf(code, { 215, 216, 452, 496 }) || inRange(code, 327, 331); }
bool IsKorgType(const std::u16string& extension)
{
    return isOneOf(extension, { u".pcg", u".ksc", u".kmp", u".ksf" });
}

bool IsFantomType(int32_t code)
{
    return isOneOf(code, { 305, 347, 494 }) || inRange(code, 318, 325) || inRange(code, 457, 466);
}

bool IsConvertibleType(int32_t code)
{
    // Of the codes excluded by number, all but 226 are those of IsZantrelType, so a code added
    // there has to be added here too if it is to stay excluded.
    return code >= kFirstTypeCode && !IsSampleFileType(code) && !IsRexType(code) &&
           !isOneOf(code, { 226, 271, 272, 333, 334 });
}

// This may open the file, since the type comes from GetFileTypeCode; a file rejected by its
// content is judged as code 0.
bool IsConvertibleFile(const std::u16string& path) { return IsConvertibleType(GetFileTypeCode(path)); }

bool IsPreDoneHeaders()
{
    AssertFailed(kFileTypesSource, "IsPreDoneHeaders", __LINE__);
    return true;
}

bool IsAddWaveType()
{
    AssertFailed(kFileTypesSource, "IsAddWaveType", __LINE__);
    return true;
}

} // namespace morvex
