/*
 * Copies picture pixels to a surface, and provides a surface that writes into an off-screen
 * picture. drawPicture and paintPicture both end in copyColour; for a PictureDC that call lands in
 * BitmapSurface, which does the clipping. setSurface changes the surface pointer and the shared
 * cell together, so holders of the cell learn when the surface is gone.
 */
#include "ui/window/device_context.h"

#include "ui/window/picture_combiner.h"

#include <algorithm>

namespace QV::UIA {

namespace pw = platform::window;

// The off-screen bitmap as a surface: colour copied, alpha made opaque.
class PictureDC::BitmapSurface final : public pw::Surface {
public:
    explicit BitmapSurface(Picture& bitmap) noexcept : bitmap_(bitmap) {}

    void copyColour(int32_t x, int32_t y, int32_t width, int32_t height, const uint32_t* image,
                    int32_t imageWidth, int32_t imageHeight, int32_t sourceX, int32_t sourceY) override
    {
        if (!bitmap_.pixels() || !image)
            return;
        // Cut to both images, moving the source with every cut edge.
        int64_t left = std::max<int64_t>({x, 0, int64_t(x) - sourceX});
        int64_t top = std::max<int64_t>({y, 0, int64_t(y) - sourceY});
        // The sums are made in 64 bits, so x + width cannot overflow. The third term is where the
        // source image ends in target coordinates.
        const int64_t right = std::min<int64_t>(
            {int64_t(x) + width, bitmap_.width(), int64_t(x) - sourceX + imageWidth});
        const int64_t bottom = std::min<int64_t>(
            {int64_t(y) + height, bitmap_.height(), int64_t(y) - sourceY + imageHeight});
        for (int64_t row = top; row < bottom; ++row) {
            // Maps the clipped target position back to the source. With x = -5 and sourceX = 0,
            // left is 0 and the source column is 0 + 5 + 0 = 5, so the five hidden columns are
            // skipped.
            const uint32_t* from = image + (row - y + sourceY) * imageWidth + (left - x + sourceX);
            uint32_t* to = &bitmap_.at(static_cast<int32_t>(left), static_cast<int32_t>(row));
            for (int64_t i = 0; i < right - left; ++i)
                to[i] = from[i] | 0xFF000000u;
        }
    }

private:
    Picture& bitmap_;
};

DeviceContext::DeviceContext(pw::Surface* surface) { setSurface(surface); }

// Copies of the cell from handleCell can outlive the context, so the pointer in it is cleared
// here.
DeviceContext::~DeviceContext() { *cell_ = nullptr; }

void DeviceContext::setSurface(pw::Surface* surface) noexcept
{
    surface_ = surface;
    *cell_ = surface;
}

void DeviceContext::drawPicture(int32_t x, int32_t y, const Picture& picture, int32_t frameIndex,
                                const Rect* sourceRect)
{
    if (!surface_ || !picture.pixels())
        return;
    Rect rect;
    if (!selectFrame(picture, frameIndex, sourceRect, rect))
        return;
    // The target size is the size of the chosen source rectangle, so nothing is scaled.
    surface_->copyColour(x + offsetX_, y + offsetY_, rect.right - rect.left, rect.bottom - rect.top,
                         picture.pixels(), picture.width(), picture.height(), rect.left, rect.top);
}

void DeviceContext::paintPicture(const Picture& picture)
{
    if (!paint_ || !surface_ || !picture.pixels())
        return;
    Rect area = paint_->paint;
    if (area.right == 0 || area.bottom == 0)
        area = {0, 0, picture.width(), picture.height()};
    // Target and source share the same corner, and the drawing offset is not added.
    surface_->copyColour(area.left, area.top, area.right - area.left, area.bottom - area.top, picture.pixels(),
                         picture.width(), picture.height(), area.left, area.top);
}

PictureDC::PictureDC(int32_t width, int32_t height) : bitmap_(std::make_unique<Picture>())
{
    // On failure the surface stays null as well, so later drawing calls return early.
    if (!bitmap_->resize(width, height, true)) {
        bitmap_.reset();
        return;
    }
    // Starts as opaque black. The factors are widened first so that the product is not formed in
    // 32 bits.
    std::fill_n(bitmap_->pixels(), std::size_t(width) * std::size_t(height), 0xFF000000u);
    bitmap_->setOpaque(1);
    bitmapSurface_ = std::make_unique<BitmapSurface>(*bitmap_);
    setSurface(bitmapSurface_.get());
}

PictureDC::~PictureDC()
{
    // The surface refers to the bitmap, so it is dropped first. Clearing the pointer before both
    // keeps the cell from naming a destroyed surface.
    setSurface(nullptr);
    bitmapSurface_.reset();
    bitmap_.reset();
}

std::unique_ptr<Picture> PictureDC::takeBitmap() noexcept
{
    // The surface must go before the picture changes hands, since it would go on referring to a
    // picture the caller may delete.
    setSurface(nullptr);
    bitmapSurface_.reset();
    return std::move(bitmap_);
}

} // namespace QV::UIA
