// The toolkit's drawing hot paths: decoding a 1024 x 1024 RGBA PNG (a skin
// picture), a blended fillRect over a window-sized picture, drawing 1,000
// glyphs of DejaVu Sans at 12 pixels (with measuring them), and a form
// manager's repaints of a 1024 x 768 window of 200 labels: all of it, and
// one tick with 10 labels changed; a 10,000-row list scrolled page by page.
#include "ui/toolkit/form.h"
#include "ui/toolkit/form_manager.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/list_control.h"
#include "ui/toolkit/resource_manager.h"
#include "ui/toolkit/toolkit.h"
#include "ui/toolkit/truetype_font.h"
#include "ui/window/picture.h"

#include "varave/gp/stream.h"

#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using QV::UIA::Picture;

// A 1024 x 1024 RGBA picture with gradients and some noise, encoded by
// libpng at its default compression.
const std::vector<uint8_t>& encodedPicture()
{
    static const std::vector<uint8_t> bytes = [] {
        constexpr uint32_t kSide = 1024;
        std::vector<uint8_t> rgba(std::size_t(kSide) * kSide * 4);
        uint32_t noise = 12345;
        for (uint32_t y = 0; y < kSide; ++y)
            for (uint32_t x = 0; x < kSide; ++x) {
                noise = noise * 1664525u + 1013904223u;
                uint8_t* p = &rgba[(std::size_t(y) * kSide + x) * 4];
                p[0] = uint8_t(x >> 2);
                p[1] = uint8_t(y >> 2);
                p[2] = uint8_t((x + y) >> 3 ^ (noise >> 29));
                p[3] = uint8_t(x < 512 ? 255 : (y & 0xFF));
            }
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = kSide;
        image.height = kSide;
        image.format = PNG_FORMAT_RGBA;
        png_alloc_size_t size = 0;
        png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
        std::vector<uint8_t> out(size);
        if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr))
            out.clear();
        out.resize(size);
        return out;
    }();
    return bytes;
}

void BM_DecodePng1024(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = encodedPicture();
    if (bytes.empty()) {
        state.SkipWithError("libpng could not encode the picture");
        return;
    }
    Picture picture;
    for (auto _ : state) {
        QV::GP::MemoryStream stream;
        stream.memoryStorage().openExternal(QV::GP::kModeRead, const_cast<uint8_t*>(bytes.data()), bytes.size());
        if (!picture.load(stream, true)) {
            state.SkipWithError("the picture did not decode");
            return;
        }
        benchmark::DoNotOptimize(picture.pixels());
    }
    state.SetLabel(std::to_string(bytes.size() / 1024) + " KiB encoded");
    state.SetItemsProcessed(state.iterations() * 1024 * 1024);
}
BENCHMARK(BM_DecodePng1024)->Unit(benchmark::kMillisecond);

// A translucent rectangle over a 1920 x 1080 picture: 0 a window buffer
// (opaque flag), 1 a picture with alpha ("over").
void BM_BlendedFillRect(benchmark::State& state)
{
    Picture picture;
    picture.resize(1920, 1080, true);
    picture.fill(0xFF204060);
    picture.setOpaque(state.range(0) == 0 ? 1 : 0);
    for (auto _ : state) {
        picture.fillRect(0, 0, 1920, 1080, 0x80C08040);
        benchmark::ClobberMemory();
    }
    state.SetLabel(state.range(0) == 0 ? "opaque picture" : "over");
    state.SetItemsProcessed(state.iterations() * 1920 * 1080);
}
BENCHMARK(BM_BlendedFillRect)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

const std::string kLine = "The quick brown fox jumps over AV To Wa 0123456789"; // 50 characters

std::unique_ptr<QV::QGL::DETAIL::TrueTypeFont> dejaVuSans(benchmark::State& state)
{
    auto font = QV::QGL::DETAIL::TrueTypeFont::fromFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 12);
    if (!font)
        state.SkipWithError("DejaVu Sans (fonts-dejavu-core) is not installed");
    return font;
}

// 1,000 glyphs: 20 lines of 50 characters drawn (anti-aliased, with pair
// kerning) into a picture, after the first round has cached the glyphs.
void BM_Draw1000Glyphs(benchmark::State& state)
{
    auto font = dejaVuSans(state);
    if (!font)
        return;
    const std::string& line = kLine;
    Picture picture;
    picture.resize(400, 20 * 16, true);
    picture.fill(0xFF101820);
    for (auto _ : state) {
        for (int row = 0; row < 20; ++row)
            font->drawText(picture, 2, row * 16, 396, 16, 0xFFE6E6E6, std::string_view(line));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 20 * int64_t(line.size()));
}
BENCHMARK(BM_Draw1000Glyphs)->Unit(benchmark::kMicrosecond);

void BM_Measure1000Glyphs(benchmark::State& state)
{
    auto font = dejaVuSans(state);
    if (!font)
        return;
    const std::string& line = kLine;
    for (auto _ : state) {
        int32_t total = 0;
        for (int row = 0; row < 20; ++row)
            total += font->textWidth(std::string_view(line));
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * 20 * int64_t(line.size()));
}
BENCHMARK(BM_Measure1000Glyphs)->Unit(benchmark::kMicrosecond);

// A 1024 x 768 window: one form with 200 labels (20 columns by 10 rows of
// 48 x 24 cells with a gap), each a colour and a text in font 1 of the
// program's resource set.
class LabelWindow {
public:
    static constexpr int32_t kWidth = 1024;
    static constexpr int32_t kHeight = 768;

    LabelWindow()
    {
        started_ = QV::QGL::initToolkit(QV::QGL::kInterfaceVersion, QV::QGL::kBuildWord);
        resources_.open(1, 1);
        manager_.setFlags(QV::QGL::FormManager::kOpenAddedForms);
        manager_.setResourceManager(&resources_);
        form_.setSize(kWidth, kHeight);
        form_.setBackgroundMode(QV::QGL::Form::kBackgroundColour);
        form_.setBackgroundColour(0xFF202830);
        for (int32_t i = 0; i < 200; ++i) {
            auto label = std::make_unique<QV::QGL::LabelControl>();
            const int32_t x = 8 + (i % 20) * 50;
            const int32_t y = 8 + (i / 20) * 70;
            label->setRect({x, y, x + 48, y + 24});
            label->setBackgroundMode(QV::QGL::LabelControl::kBackgroundColour);
            label->setBackgroundColour(0xFF305070);
            label->setFont(1);
            label->setTextLayout(1, 1);
            label->setText(("L" + std::to_string(i)).c_str());
            labels_.push_back(static_cast<QV::QGL::LabelControl*>(form_.addControl(std::move(label))));
        }
        manager_.addForm(form_, -1, true);
        manager_.setWindowSize(kWidth, kHeight);
        buffer_.resize(kWidth, kHeight, true);
        buffer_.setOpaque(1);
    }
    ~LabelWindow()
    {
        manager_.teardown();
        form_.close();
        resources_.close();
        if (started_)
            QV::QGL::exitToolkit();
    }
    bool ready() const { return started_ && resources_.isOpen() && buffer_.pixels(); }

    // What a frame's tick does: the manager's tick, the dirty region
    // collected and drawn; answers the pixels drawn.
    int64_t repaint(bool whole)
    {
        manager_.tick(40);
        if (whole)
            manager_.markWholeWindow();
        QV::GP::Region dirty;
        manager_.collectDirtyRegion(dirty);
        const QV::GP::Rect b = dirty.bounds();
        manager_.draw(buffer_, dirty, QV::QGL::FormManager::kDrawAll);
        return int64_t(b.right - b.left) * (b.bottom - b.top);
    }
    void changeLabels(int32_t count, uint32_t colour)
    {
        for (int32_t i = 0; i < count; ++i)
            labels_[std::size_t(i * 19 % 200)]->setBackgroundColour(colour);
    }

private:
    bool started_ = false;
    QV::QGL::ResourceManager resources_;
    QV::QGL::FormManager manager_;
    QV::QGL::Form form_;
    std::vector<QV::QGL::LabelControl*> labels_;
    Picture buffer_;
};

void BM_FullRedraw200Labels(benchmark::State& state)
{
    LabelWindow window;
    if (!window.ready()) {
        state.SkipWithError("the toolkit or resource set 1 is missing");
        return;
    }
    int64_t pixels = 0;
    for (auto _ : state)
        pixels += window.repaint(true);
    state.SetItemsProcessed(pixels);
    state.SetLabel("1024 x 768, 200 labels");
}
BENCHMARK(BM_FullRedraw200Labels)->Unit(benchmark::kMicrosecond);

void BM_TickWithTenDirtyLabels(benchmark::State& state)
{
    LabelWindow window;
    if (!window.ready()) {
        state.SkipWithError("the toolkit or resource set 1 is missing");
        return;
    }
    window.repaint(true);
    uint32_t colour = 0xFF306070;
    for (auto _ : state) {
        colour ^= 0x00101010;
        window.changeLabels(10, colour);
        window.repaint(false);
    }
    state.SetItemsProcessed(state.iterations() * 10);
    state.SetLabel("10 of 200 labels changed per tick");
}
BENCHMARK(BM_TickWithTenDirtyLabels)->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

// A 10,000-row, three-column list of 600 x 400 in font 1, scrolled one
// page further per iteration (back to the top at the end) and drawn: the
// rows of one page are painted, whatever the list holds.
void BM_ListControl2PageByPage(benchmark::State& state)
{
    if (!QV::QGL::initToolkit(QV::QGL::kInterfaceVersion, QV::QGL::kBuildWord)) {
        state.SkipWithError("toolkit did not start");
        return;
    }
    {
        QV::QGL::ResourceManager resources;
        resources.open(1, 1);
        QV::QGL::Form form;
        form.setResourceManager(&resources);
        form.setSize(600, 400);
        auto owned = std::make_unique<QV::QGL::ListControl2>();
        owned->setRect({0, 0, 600, 400});
        owned->setColumnCount(3);
        owned->setHeaderText(0, "Name", 300);
        owned->setHeaderText(1, "Kind", 150);
        owned->setHeaderText(2, "Size", 120);
        auto* list = static_cast<QV::QGL::ListControl2*>(form.addControl(std::move(owned)));
        form.open();
        list->setFont(1);
        for (int32_t r = 0; r < 10000; ++r) {
            list->addRow(uint64_t(r) + 1);
            list->setCellText(r, 0, "Instrument " + std::to_string(r) + ".zqi");
            list->setCellText(r, 1, r % 3 ? "Instrument" : "Multi");
            list->setCellText(r, 2, std::to_string(1000 + r * 7) + " KB");
        }
        Picture picture;
        picture.resize(600, 400, true);
        const int32_t page = list->clientRect().height();
        int64_t pages = 0;
        for (auto _ : state) {
            if (!list->scrollBy(0, -page))
                list->scrollTo({0, 0});
            form.draw(picture);
            benchmark::DoNotOptimize(picture.pixels());
            ++pages;
        }
        state.SetItemsProcessed(pages);
        form.close();
        resources.close();
    }
    QV::QGL::exitToolkit();
}
BENCHMARK(BM_ListControl2PageByPage)->Unit(benchmark::kMicrosecond);

} // namespace
