#pragma once
// Device contexts: pictures brought to a surface (a window's client area, or
// an off-screen bitmap).
//
// A device context draws on a back-end surface at a drawing offset. Copies
// take the colour of the picture's pixels only; alpha plays no part. A
// PictureDC is a device context over an off-screen picture of its own (the
// "bitmap"), which a caller may take over.
//
// Threads: GUI thread.

#include "ui/window/picture.h"

#include "platform/window/surface.h"

#include <memory>

namespace QV::UIA {

// What a window's paint event carries: the area to repaint, in client
// coordinates.
struct PaintStruct {
    Rect paint;
};

class DeviceContext {
public:
    DeviceContext() noexcept = default;
    explicit DeviceContext(platform::window::Surface* surface);
    virtual ~DeviceContext();
    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;

    // Copies a frame of the picture (or a rectangle of it, see selectFrame)
    // to (x, y) plus the offset. Nothing without a surface or pixels.
    void drawPicture(int32_t x, int32_t y, const Picture& picture, int32_t frameIndex,
                     const Rect* sourceRect = nullptr);
    // While a paint event is handled: copies the paint area from the window's
    // back buffer to the same place (the whole picture when the area's right
    // or bottom is 0). Nothing at other times or without pixels.
    void paintPicture(const Picture& picture);

    platform::window::Surface* surface() const noexcept { return surface_; }
    // The cell that holds the surface for as long as the context lives;
    // holders see null once the context has let it go.
    std::shared_ptr<platform::window::Surface*> handleCell() const noexcept { return cell_; }
    void setOffset(int32_t x, int32_t y) noexcept
    {
        offsetX_ = x;
        offsetY_ = y;
    }
    int32_t offsetX() const noexcept { return offsetX_; }
    int32_t offsetY() const noexcept { return offsetY_; }
    // Set by the window procedure for the time of a paint event.
    void setPaintStruct(const PaintStruct* paint) noexcept { paint_ = paint; }
    const PaintStruct* paintStruct() const noexcept { return paint_; }

protected:
    void setSurface(platform::window::Surface* surface) noexcept;

    platform::window::Surface* surface_ = nullptr;
    int32_t offsetX_ = 0;
    int32_t offsetY_ = 0;
    std::shared_ptr<platform::window::Surface*> cell_ = std::make_shared<platform::window::Surface*>(nullptr);
    const PaintStruct* paint_ = nullptr;
};

class PictureDC : public DeviceContext {
public:
    // An off-screen bitmap of the size (opaque: what is drawn into it has
    // alpha 255); the offset is (0, 0). A size that cannot be allocated
    // gives a context without a bitmap.
    PictureDC(int32_t width, int32_t height);
    // Lets the surface go, then the bitmap it still owns.
    ~PictureDC() override;

    Picture* bitmap() const noexcept { return bitmap_.get(); }
    // Hands the bitmap to the caller; the context then draws nowhere.
    std::unique_ptr<Picture> takeBitmap() noexcept;

private:
    class BitmapSurface;
    std::unique_ptr<Picture> bitmap_;
    std::unique_ptr<BitmapSurface> bitmapSurface_;
};

} // namespace QV::UIA
