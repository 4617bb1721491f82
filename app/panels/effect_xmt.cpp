/*
 * Shows one morphing filter of a group: its curve, the arrangement of the morph layers and a menu
 * of the instrument's morph maps. refresh points the engine's morph display at this panel's
 * filter, and each timer tick then pulls the current magnitudes and layers from the engine into
 * the two views. Choosing another map clears that display and runs refresh again. The view
 * pointers are looked up once in buildForm and may be null, so the code tests them before use.
 */
#include "app/panels/effect_xmt.h"

#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/serialisation/blocks/morph_blocks.h"

#include "ui/controls/button_menu.h"
#include "ui/controls/dyx_zone_arrangement.h"
#include "ui/controls/graph_display.h"
#include "ui/toolkit/popup_menu.h"
#include "ui/toolkit/switch_control.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

DyxModuleBase::DyxModuleBase() : EffectBaseModule(kEffectType, "XMT") {}

void DyxModuleBase::buildForm()
{
    if (isOpen())
        return;
    EffectBaseModule::buildForm();
    curve_ = dynamic_cast<GraphDisplay*>(Form::findControl(kFilterCurve));
    zones_ = dynamic_cast<DyxZoneArrangement*>(Form::findControl(kZoneView));
    if (zones_) {
        zones_->setEngine(engine(), instrumentAddress());
        zones_->setFonts(kZoneViewFonts[0], kZoneViewFonts[1], kZoneViewFonts[2]);
    }
    QV::QGL::Control* found = nullptr;
    bindControl(found, kEditSwitch);
    if (QV::QGL::Control* linear = Form::findControl(kLinearPhaseSwitch))
        QV::QGL::showControl(linear, false);
}

// With 1538 points a is 2: points 0 and 1 both show magnitude 0, points 2 and 3 magnitude 1, and
// the last point, 1537, shows 1537 − 769 = 768. A graph of 769 points or fewer takes the first
// magnitudes one to one.
int32_t DyxModuleBase::curveSource(int32_t j, int32_t count) noexcept
{
    if (count <= kCurveBins)
        return std::clamp(j, 0, kCurveBins - 1);
    const int32_t a = count / (count - kCurveBins);
    // ⌈j / a⌉ for j ≥ 0.
    const int32_t repeats = a > 0 ? (j + a - 1) / a : 0;
    return std::clamp(j - repeats, 0, kCurveBins - 1);
}

// The scale is logarithmic around the middle: 1 gives 0.5, 2 gives 0.6, 32 gives 1 and 1/32 gives
// 0, with anything beyond clamped. The negated test also catches NaN, which must not reach the
// logarithm.
float DyxModuleBase::curveHeight(double magnitude) noexcept
{
    if (!(magnitude > 0.0))
        return 0.0f;
    const double y = 0.5 + 0.5 * std::log(magnitude) / std::log(kCurveRange);
    return float(std::clamp(y, 0.0, 1.0));
}

bool DyxModuleBase::drawFilterCurve()
{
    BEngine* e = engine();
    if (!e || !curve_)
        return false;
    const int32_t count = curve_->valueCount();
    if (count <= 0)
        return false;
    double magnitudes[kCurveBins];
    // A negative result returns before any point is set, so the curve of the last successful
    // reading stays on the graph.
    if (e->readMorphSpectrum(kCurveBins, magnitudes) < 0)
        return false;
    for (int32_t j = 0; j < count; ++j)
        curve_->setPoint(j, curveHeight(magnitudes[curveSource(j, count)]), false);
    curve_->invalidate();
    return true;
}

bool DyxModuleBase::drawArrangement()
{
    BEngine* e = engine();
    if (!e || !zones_)
        return false;
    const BDYXLayerInfo* layers = nullptr;
    int32_t count = 0, own = -1;
    float position = 0.0f;
    if (e->readMorphAnalysis(&layers, &count, &own, &position) < 0 || !layers)
        return false;
    zones_->setArrangement(layers, std::clamp(count, 0, DyxZoneArrangement::kMaxLayers), own, position);
    return true;
}

void DyxModuleBase::fillMorphMapMenu()
{
    ButtonMenuControlWrapper* menu = choiceMenu(kMorphMapMenu);
    if (!menu)
        return;
    // Emptied before the address is tested: a panel without an instrument ends with an empty menu,
    // not with the maps of the instrument shown before. With a valid address but no program, the
    // entry with id −1 stands alone.
    menu->model().removeAllItems();
    const int32_t address = instrumentAddress();
    if (address < 0 || address > 8191)
        return;
    menu->model().addItem(kNoMorphMap, nullptr, -1);
    BEngine* e = engine();
    const BProgram* program = e ? e->rack().program(address) : nullptr;
    if (!program)
        return;
    for (const BDyxMorphMap& map : program->morphMaps)
        menu->model().addItemString(map.name, nullptr, map.id);
}

void DyxModuleBase::refresh()
{
    if (BEngine* e = engine())
        e->selectMorphFilterDisplay(instrumentAddress(), groupIndex(), moduleIndex());
    if (zones_)
        zones_->setEngine(engine(), instrumentAddress());
    // Filled first, so that the base's menu refresh picks the block's map.
    if (isVisible())
        fillMorphMapMenu();
    EffectBaseModule::refresh();
}

void DyxModuleBase::onControlWritten(int32_t id, intptr_t)
{
    if (id != kMorphMapMenu)
        return;
    // The layers shown were those of the map chosen before.
    if (BEngine* e = engine(); e && showsOwnEffect())
        e->clearMorphDisplay();
    refresh();
}

bool DyxModuleBase::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (controlId == kEditSwitch && code == QV::QGL::kValueChangedEvent) {
        // A push button: it opens the editor and springs back.
        if (auto* button = dynamic_cast<QV::QGL::SwitchControl*>(Form::findControl(kEditSwitch)))
            button->setValue(0);
        if (showsOwnEffect())
            editMorphMaps();
        return true;
    }
    const bool handled = EffectBaseModule::onControlEvent(controlId, code, data);
    // A value change counts as handled here even if the base declined it.
    return handled || code == QV::QGL::kValueChangedEvent;
}

bool DyxModuleBase::handleEvent(int32_t code, intptr_t data)
{
    if (code == QV::QGL::kTimerTickEvent) {
        drawFilterCurve();
        drawArrangement();
    }
    return EffectBaseModule::handleEvent(code, data);
}

QV::QGL::Form* DyxModuleGroup::create() { return new (std::nothrow) DyxModuleGroup; }
