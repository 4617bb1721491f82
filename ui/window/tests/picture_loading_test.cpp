// Picture loading: PNG, JPEG and Targa files made by python3 and ImageMagick
// (tests/data/picture_fixtures.py), checked against Pillow's decoding of the
// same bytes and against the byte layouts of the formats.
#include "ui/window/jpeg_icc_profile.h"
#include "ui/window/picture.h"

#include "testsupport/test_support.h"
#include "varave/gp/stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <jpeglib.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using QV::UIA::Picture;

// The Debian interpreter, which has Pillow (another python3 may come first
// on PATH).
std::string python()
{
    return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

struct Decoded {
    int width = 0;
    int height = 0;
    std::string mode;
    std::vector<uint8_t> bytes; // RGBA (CMYK for CMYK files), row by row
};

class PictureLoadingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder_ = new zt::TempDir;
        if (!zt::haveProgram("convert"))
            return;
        const auto result = zt::runCommand(python() + " '" + (zt::testDataDir() / "picture_fixtures.py").string() +
                                           "' '" + folder_->path().string() + "'");
        if (result.exitCode != 0)
            return;
        std::istringstream lines(result.output);
        std::string name, hex;
        Decoded d;
        while (lines >> name >> d.width >> d.height >> d.mode >> hex) {
            const std::string raw = zt::fromHex(hex);
            d.bytes.assign(raw.begin(), raw.end());
            oracle_[name] = d;
        }
    }
    static void TearDownTestSuite()
    {
        delete folder_;
        folder_ = nullptr;
        oracle_.clear();
    }
    void SetUp() override
    {
        if (!zt::haveProgram("convert"))
            GTEST_SKIP() << "ImageMagick's convert is not installed";
        ASSERT_FALSE(oracle_.empty()) << "the fixture script did not run";
    }

    static std::vector<uint8_t> bytesOf(const std::string& name) { return zt::readFile(folder_->path() / name); }

    // Loads a fixture through a memory stream with `loader`.
    static bool loadWith(Picture& picture, const std::string& name, bool (Picture::*loader)(QV::GP::Stream&, bool),
                         bool detect = true, int32_t byteOrder = QV::GP::Stream::kLittleEndian)
    {
        auto bytes = bytesOf(name);
        QV::GP::MemoryStream stream;
        stream.memoryStorage().openExternal(QV::GP::kModeRead, bytes.data(), bytes.size());
        stream.setByteOrder(byteOrder);
        return (picture.*loader)(stream, detect);
    }

    // Every pixel as Pillow's RGBA.
    static void expectOracle(const Picture& picture, const std::string& name)
    {
        const Decoded& d = oracle_.at(name);
        ASSERT_EQ(picture.width(), d.width) << name;
        ASSERT_EQ(picture.height(), d.height) << name;
        for (int i = 0; i < d.width * d.height; ++i) {
            const uint8_t* p = &d.bytes[std::size_t(i) * 4];
            const uint32_t expected = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            ASSERT_EQ(picture.pixels()[i], expected) << name << " pixel " << i;
        }
    }

    static zt::TempDir* folder_;
    static std::map<std::string, Decoded> oracle_;
};

zt::TempDir* PictureLoadingTest::folder_ = nullptr;
std::map<std::string, Decoded> PictureLoadingTest::oracle_;

TEST_F(PictureLoadingTest, PngAgainstPillow)
{
    struct Case {
        const char* name;
        bool detect;
        uint8_t transparent;
    };
    const Case cases[] = {
        {"palette_trns.png", true, 1},   // straight alpha from tRNS
        {"palette_trns.png", false, 0},  // no detection: the byte is still written, as 0
        {"palette_opaque.png", true, 0},
        {"grey16.png", true, 0},         // the high byte in all three channels, alpha 255
        {"rgb_trns.png", true, 1},       // the tRNS colour becomes clear
        {"interlaced.png", true, 1},
    };
    for (const Case& c : cases) {
        Picture picture;
        picture.setTransparent(7);
        ASSERT_TRUE(loadWith(picture, c.name, &Picture::loadPNG, c.detect)) << c.name;
        expectOracle(picture, c.name);
        EXPECT_EQ(picture.transparent(), c.transparent) << c.name << " detect " << c.detect;
    }
    Picture picture;
    EXPECT_FALSE(loadWith(picture, "grey.jpg", &Picture::loadPNG));
}

TEST_F(PictureLoadingTest, JpegColourSpacesAndProfiles)
{
    // Profiles of YCbCr files are not used; grey and RGB decode as Pillow
    // does (the same libjpeg, no colour management without a profile).
    for (const char* name : {"ycbcr_profile.jpg", "grey.jpg", "rgb.jpg", "rgb_profile_no2.jpg"}) {
        Picture picture;
        picture.setTransparent(1);
        ASSERT_TRUE(loadWith(picture, name, &Picture::loadJPEG)) << name;
        expectOracle(picture, name);
        EXPECT_EQ(picture.transparent(), 0) << name;
    }
    // An RGB file with a CMYK profile fails, whether its three markers come
    // in order or as 3, 1, 2 (assembled all the same).
    for (const char* name : {"rgb_cmyk_profile.jpg", "rgb_profile_312.jpg"}) {
        Picture picture;
        EXPECT_FALSE(loadWith(picture, name, &Picture::loadJPEG)) << name;
    }
    // A real RGB profile converts to sRGB: the pixels change, the way Little
    // CMS through Pillow's ImageCms changes them.
    Picture converted;
    ASSERT_TRUE(loadWith(converted, "rgb_a98.jpg", &Picture::loadJPEG));
    Picture unconverted;
    ASSERT_TRUE(loadWith(unconverted, "rgb.jpg", &Picture::loadJPEG));
    const auto script = python() + " -c \"import sys\nfrom PIL import Image, ImageCms\n"
                                   "i = Image.open(sys.argv[1])\n"
                                   "o = ImageCms.profileToProfile(i, sys.argv[2], ImageCms.createProfile('sRGB'), "
                                   "ImageCms.INTENT_PERCEPTUAL)\n"
                                   "print(o.convert('RGBA').tobytes().hex())\" '" +
                        (folder_->path() / "rgb.jpg").string() + "' /usr/share/color/icc/ghostscript/a98.icc";
    const auto expected = zt::fromHex(zt::runCommand(script).output.substr(0, 16 * 8 * 8));
    ASSERT_EQ(expected.size(), 16u * 8 * 4);
    int changed = 0;
    for (int i = 0; i < 16 * 8; ++i) {
        const auto* p = reinterpret_cast<const uint8_t*>(&expected[std::size_t(i) * 4]);
        const uint32_t pixel = converted.pixels()[i];
        EXPECT_NEAR(int((pixel >> 16) & 0xFF), p[0], 1) << i;
        EXPECT_NEAR(int((pixel >> 8) & 0xFF), p[1], 1) << i;
        EXPECT_NEAR(int(pixel & 0xFF), p[2], 1) << i;
        EXPECT_EQ(pixel >> 24, 255u);
        changed += pixel != unconverted.pixels()[i] ? 1 : 0;
    }
    EXPECT_GT(changed, 0);
}

TEST_F(PictureLoadingTest, AdobeCmykReadsInverted)
{
    Picture adobe;
    ASSERT_TRUE(loadWith(adobe, "cmyk_adobe.jpg", &Picture::loadJPEG));
    Picture plain;
    ASSERT_TRUE(loadWith(plain, "cmyk_plain.jpg", &Picture::loadJPEG));
    const Decoded& d = oracle_.at("cmyk_adobe.jpg"); // Pillow reads Adobe ink inverted
    ASSERT_EQ(adobe.width() * adobe.height(), d.width * d.height);
    for (int i = 0; i < d.width * d.height; ++i) {
        const uint32_t a = adobe.pixels()[i];
        const uint8_t* ink = &d.bytes[std::size_t(i) * 4];
        // Without profiles the transform passes the first three inks on.
        EXPECT_EQ(a, 0xFF000000u | uint32_t(ink[0]) << 16 | uint32_t(ink[1]) << 8 | ink[2]) << i;
        EXPECT_EQ(plain.pixels()[i], a ^ 0x00FFFFFFu) << i;
    }
}

// The profile assembly on its own, over the markers libjpeg saved.
TEST_F(PictureLoadingTest, IccProfileAssembly)
{
    const auto profile = zt::readFile("/usr/share/color/icc/ghostscript/default_cmyk.icc");
    struct Case {
        const char* name;
        bool found;
    };
    for (const Case& c : {Case{"rgb_cmyk_profile.jpg", true}, Case{"rgb_profile_312.jpg", true},
                          Case{"rgb_profile_no2.jpg", false}, Case{"rgb.jpg", false}}) {
        auto bytes = bytesOf(c.name);
        jpeg_decompress_struct d{};
        jpeg_error_mgr error{};
        d.err = jpeg_std_error(&error);
        jpeg_create_decompress(&d);
        jpeg_mem_src(&d, bytes.data(), bytes.size());
        jpeg_save_markers(&d, JPEG_APP0 + 2, 0xFFFF);
        ASSERT_EQ(jpeg_read_header(&d, TRUE), JPEG_HEADER_OK);
        std::vector<uint8_t> assembled{1, 2, 3};
        EXPECT_EQ(QV::UIA::readJpegIccProfile(&d, assembled), c.found) << c.name;
        EXPECT_EQ(assembled, c.found ? profile : std::vector<uint8_t>{}) << c.name;
        jpeg_destroy_decompress(&d);
    }
}

TEST_F(PictureLoadingTest, TargaByteLayouts)
{
    Picture picture;
    ASSERT_TRUE(loadWith(picture, "tga16.tga", &Picture::loadTGA));
    // Stored bottom-up: the stored first row (0x7FFF, 0x0000) is the last.
    EXPECT_EQ(picture.at(0, 1), 0xFFF8F8F8u);
    EXPECT_EQ(picture.at(1, 1), 0u);
    EXPECT_EQ(picture.at(0, 0), 0xFFF80000u);
    EXPECT_EQ(picture.at(1, 0), 0xFF0000F8u);
    EXPECT_EQ(picture.transparent(), 1);

    // Type 10 at 24 bits is raw; the ID field and the colour map are skipped.
    ASSERT_TRUE(loadWith(picture, "tga24.tga", &Picture::loadTGA));
    EXPECT_EQ(picture.width(), 3);
    EXPECT_EQ(picture.pixels()[0], 0xFF030201u);
    EXPECT_EQ(picture.pixels()[2], 0xFF090807u);
    EXPECT_EQ(picture.transparent(), 0);

    // The run past the last pixel is cut; bottom-up rows are flipped.
    ASSERT_TRUE(loadWith(picture, "tga32rle.tga", &Picture::loadTGA));
    EXPECT_EQ(picture.at(0, 1), 0x80102030u);
    EXPECT_EQ(picture.at(1, 1), 0xFF405060u);
    EXPECT_EQ(picture.at(0, 0), 0xFF0A0B0Cu);
    EXPECT_EQ(picture.at(1, 0), 0xFF0A0B0Cu);
    EXPECT_EQ(picture.transparent(), 1);

    ASSERT_TRUE(loadWith(picture, "tga32.tga", &Picture::loadTGA));
    EXPECT_EQ(picture.pixels()[0], 0x11223344u);
    EXPECT_EQ(picture.pixels()[1], 0xFF556677u);
    // In a stream of the other byte order the header fields and the pixels
    // are swapped; without detection the transparent byte stays.
    picture.setTransparent(5);
    ASSERT_TRUE(loadWith(picture, "tga32_be.tga", &Picture::loadTGA, false, QV::GP::Stream::kBigEndian));
    EXPECT_EQ(picture.width(), 1);
    EXPECT_EQ(picture.pixels()[0], 0x44332211u);
    EXPECT_EQ(picture.transparent(), 5);

    // Pixels the file does not hold are refused before the picture is sized.
    Picture untouched;
    EXPECT_FALSE(loadWith(untouched, "tga_short.tga", &Picture::loadTGA));
    EXPECT_FALSE(untouched.hasBlock());
}

// A storage over memory that counts how often reading starts at offset 0.
class CountingStorage : public QV::GP::MemoryStorage {
public:
    uint64_t read(void* buffer, uint64_t length) override
    {
        if (position() == 0)
            ++starts;
        return QV::GP::MemoryStorage::read(buffer, length);
    }
    int starts = 0;
};

TEST_F(PictureLoadingTest, LoadTriesEachFormatFromTheSamePlace)
{
    // Each decoder starts where the picture starts: files behind a prefix.
    for (const char* name : {"palette_trns.png", "grey.jpg", "tga24.tga"}) {
        auto bytes = bytesOf(name);
        bytes.insert(bytes.begin(), {'x', 'y', 'z'});
        QV::GP::MemoryStream stream;
        stream.memoryStorage().openExternal(QV::GP::kModeRead, bytes.data(), bytes.size());
        stream.memoryStorage().seek(int64_t(3), QV::GP::kSeekStart);
        Picture picture;
        ASSERT_TRUE(picture.load(stream, true)) << name;
        if (oracle_.count(name))
            expectOracle(picture, name);
        else
            EXPECT_EQ(picture.pixels()[0], 0xFF030201u);
    }
    // Three bytes of nothing: every format is tried from the start, and all fail.
    uint8_t nothing[3] = {0, 0, 0};
    CountingStorage storage;
    storage.openExternal(QV::GP::kModeRead, nothing, sizeof nothing);
    QV::GP::Stream stream(&storage);
    Picture picture;
    EXPECT_FALSE(picture.load(stream, true));
    EXPECT_EQ(storage.starts, 3);
}

TEST_F(PictureLoadingTest, DamagedFilesFailCleanly)
{
    // Every prefix of each file, and each file with a byte flipped, loads or
    // fails without reading past it (the sanitizers watch).
    for (const char* name : {"palette_trns.png", "interlaced.png", "grey.jpg", "cmyk_adobe.jpg", "tga32rle.tga"}) {
        const auto whole = bytesOf(name);
        for (std::size_t cut = 0; cut < whole.size(); cut += std::max<std::size_t>(1, whole.size() / 40)) {
            std::vector<uint8_t> bytes(whole.begin(), whole.begin() + std::ptrdiff_t(cut));
            QV::GP::MemoryStream stream;
            stream.memoryStorage().openExternal(QV::GP::kModeRead, bytes.data(), bytes.size());
            Picture picture;
            (void)picture.load(stream, true);
        }
        for (std::size_t at = 0; at < whole.size(); at += 7) {
            auto bytes = whole;
            bytes[at] ^= 0x5A;
            QV::GP::MemoryStream stream;
            stream.memoryStorage().openExternal(QV::GP::kModeRead, bytes.data(), bytes.size());
            Picture picture;
            (void)picture.load(stream, true);
        }
    }
    // Sides above 16,384 pixels are refused before anything is allocated.
    auto big = bytesOf("palette_opaque.png");
    big[16] = 0x00, big[17] = 0x00, big[18] = 0x40, big[19] = 0x01; // width 16,385 (CRC no longer matters:
    QV::GP::MemoryStream stream;                                   // libpng checks it, so fix it up)
    const auto fixed = zt::runCommand(python() + " -c \"import sys,zlib,struct\nd=bytearray.fromhex(sys.argv[1])\n"
                                                 "d[29:33]=struct.pack('>I',zlib.crc32(bytes(d[12:29])))\n"
                                                 "print(d.hex())\" " +
                                      zt::toHex(big));
    auto patched = zt::fromHex(fixed.output.substr(0, fixed.output.find('\n')));
    stream.memoryStorage().openExternal(QV::GP::kModeRead, patched.data(), patched.size());
    Picture picture;
    EXPECT_FALSE(picture.loadPNG(stream, true));
    EXPECT_FALSE(picture.hasBlock());
}

} // namespace
