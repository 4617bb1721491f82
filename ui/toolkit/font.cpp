/*
 * Measures and draws through a TrueType face made at one pixel size, and falls back to plain
 * values when there is none.
 */
#include "ui/toolkit/font.h"

namespace QV::QGL {

Font::~Font() = default;

bool Font::setFaceData(std::span<const uint8_t> data)
{
    face_ = data;
    trueType_ = data.empty() ? nullptr : DETAIL::TrueTypeFont::fromMemory(data.data(), data.size(), size_);
    // Bytes that gave no face are forgotten, so setSize does not try them again.
    if (!trueType_)
        face_ = {};
    return data.empty() || trueType_ != nullptr;
}

void Font::setSize(int32_t pixels)
{
    if (pixels == size_)
        return;
    size_ = pixels;
    // A face is bound to its size and must be made anew; without face bytes only the number
    // changes.
    if (!face_.empty())
        trueType_ = DETAIL::TrueTypeFont::fromMemory(face_.data(), face_.size(), size_);
}

int32_t Font::lineHeight() const noexcept
{
    return trueType_ ? trueType_->lineHeight() : size_;
}

int32_t Font::textWidth(std::u32string_view text) const
{
    return trueType_ ? trueType_->textWidth(text) : 0;
}

int32_t Font::textWidth(std::string_view utf8) const
{
    return trueType_ ? trueType_->textWidth(utf8) : 0;
}

void Font::drawText(QV::UIA::Picture& picture, int32_t x, int32_t y, int32_t width, int32_t height,
                    std::string_view utf8) const
{
    if (trueType_)
        trueType_->drawText(picture, x, y, width, height, colours_[0], utf8, rendering_ != kRenderTwoLevels);
}

} // namespace QV::QGL
