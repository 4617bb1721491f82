#pragma once
// DyxZoneArrangement ("DyxZoneArrangement"): the morph effect panel's view
// of how the morph layers lie along the morph axis. Each layer is a segment
// with its crossfade curve (the morph effect's own layerWeight), labelled
// with its morph layer's name or its range on a 1 .. 127 scale; the
// selected layer is highlighted and markers join its centre to the current
// morph position.
//
// It only draws: the panel copies the engine's layer table into it
// (setArrangement) and it takes no mouse events of its own. Showing or
// hiding it also enables or disables it.
//
// Threads: GUI thread.

#include "ui/toolkit/control.h"
#include "ui/toolkit/resource_ref.h"

#include "engine/model/dyx_response.h"

#include <cstdint>
#include <string>

class BEngine;

class DyxZoneArrangement : public QV::QGL::Control {
public:
    static constexpr int32_t kMaxLayers = 128;
    static constexpr int32_t kHeaderHeight = 15;
    static constexpr uint32_t kSelectedColour = 0xFFEFA915u;
    static constexpr uint32_t kStripColour = 0xFF464545u;
    static constexpr uint32_t kBodyColour = 0xFF2F2F2Fu;
    static constexpr uint32_t kOddCurveColour = 0xFFBFB15Fu;
    static constexpr uint32_t kEvenCurveColour = 0xFFFFFFFFu;

    static QV::QGL::Control* create();

    DyxZoneArrangement() = default;
    ~DyxZoneArrangement() override;

    // Where layer names come from (BEngine::morphGroupName).
    void setEngine(BEngine* engine, int32_t instrument) noexcept;
    // Copies `count` layer records (at most 128), the selected layer (out of
    // range: none) and the morph position, then redraws.
    void setArrangement(const BDYXLayerInfo* layers, int32_t count, int32_t selected, float position);
    void setFonts(int32_t even, int32_t odd, int32_t selected);

    int32_t layerCount() const noexcept { return count_; }
    int32_t selectedLayer() const noexcept { return selected_; }
    float position() const noexcept { return position_; }
    const BDYXLayerInfo& layer(int32_t i) const noexcept { return layers_[i]; }
    // The text shown for a layer, before shortening.
    std::string layerLabel(int32_t i) const;

    void setVisible(bool visible) override;
    void attach(QV::QGL::Form& form) override;
    void detach() override;
    void draw(QV::UIA::Picture& picture) override;

    // The longest version of `text` narrower than `limit` that drops
    // characters from its end with "~" appended; empty once fewer than two
    // characters would remain.
    static std::string shortenedLabel(const QV::QGL::Font& font, const std::string& text, int32_t limit);

private:
    // Layer i's segment, x0 .. x1 (exclusive), in a strip from `left` of
    // width `w`.
    void segment(int32_t i, int32_t left, int32_t w, int32_t& x0, int32_t& x1) const noexcept;
    void drawCurve(QV::UIA::Picture& picture, int32_t i, const QV::GP::Rect& area) const;

    BEngine* engine_ = nullptr;
    int32_t instrument_ = -1;
    BDYXLayerInfo layers_[kMaxLayers];
    QV::QGL::DETAIL::FontRef evenFont_;
    QV::QGL::DETAIL::FontRef oddFont_;
    QV::QGL::DETAIL::FontRef selectedFont_;
    int32_t count_ = 0;
    int32_t selected_ = -1;
    float position_ = 0.0f;
};
