/*
 * Builds the compressor page: one column per output group, each with an on switch, a transfer
 * curve, and four sliders (threshold, ratio, attack, release), each paired with a read-only value
 * box. Every group's four words follow on from its compThreshold word, so a Param value doubles as
 * the word offset. RefreshFromStore copies the store into the widgets. Moving a slider builds an
 * edit for one word, reads the group's four values back out of that edit to redraw the curve and
 * boxes, and then hands the edit to the edit path. The top group is built and refreshed like the
 * others but stays hidden.
 */
#include "pages/compressor_page.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "app/edit_path.h"
#include "app/language.h"
#include "context/device_context.h"
#include "controls/bmp_slider.h"
#include "controls/compress_panel.h"
#include "pages/page_buttons.h"
#include "pages/page_support.h"
#include "protocol/bytes.h"
#include "protocol/controls.h"
#include "protocol/edit.h"
#include "protocol/words.h"

namespace v36 {

// The control ids of each group, in page order. Slider ids must stay within 1014..1064, the range
// the wheel filter accepts.
const CCompDlg::GroupIds CCompDlg::kIds[kGroups] = {
    {1045, {1014, 1015, 1016, 1017}, {1038, 1039, 1040, 1041}, 1125, {1005, 1007, 1006, 1002}},
    {1046, {1018, 1019, 1020, 1021}, {1042, 1043, 1044, 1047}, 1126, {1008, 1009, 1010, 1003}},
    {1050, {1022, 1023, 1024, 1025}, {1048, 1049, 1051, 1052}, 1127, {1011, 1012, 1013, 1004}},
    {1055, {1028, 1029, 1030, 1032}, {1053, 1054, 1056, 1057}, 1128, {1026, 1027, 1031, 1033}},
    {1060, {1036, 1037, 1061, 1064}, {1058, 1059, 1062, 1065}, 1129, {1034, 1035, 1063, 1066}},
};

namespace {

struct Text {
    const char* zh;
    const char* en;
};

// By group: the switch's caption.
constexpr Text kSwitchCaptions[CCompDlg::kGroups] = {
    {"前置压限启用", "Main Comp ON"},   {"后置压限启用", "Rear Comp ON"},
    {"中置压限启用", "Center Comp ON"}, {"超低压限启用", "Sub Comp ON"},
    {"顶置压限启用", "Top Comp ON"},
};
// Indexed by Param, so a name's index is also its word's offset from compThreshold.
constexpr Text kParamNames[4] = {{"阀(阈)", "Threshold"},
                                 {"衰减比例", "Ratio"},
                                 {"启动时间", "Attack time"},
                                 {"释放时间", "Release time"}};

// Holds a slider and stretches its track across the width it is given.
class SliderCell : public QWidget {
  public:
    // The cell takes the slider as its child, and the slider's track follows the cell's width from
    // then on.
    SliderCell(CXBmpSlider* slider, QWidget* parent) : QWidget(parent), slider_(slider) {
        slider_->setParent(this);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return {131, 22}; }
    QSize minimumSizeHint() const override { return {100, 22}; }

  protected:
    // Each resize stretches the track to the full width at a fixed 22 px height and centres the
    // slider vertically.
    void resizeEvent(QResizeEvent*) override {
        slider_->setTrackSize(QSize(width(), 22));
        slider_->move(0, (height() - slider_->height()) / 2);
    }

  private:
    CXBmpSlider* slider_;
};

}  // namespace

// Indices outside the page's groups are clamped: -1 gives the main group and 7 gives the top
// group.
const OutputGroup& CCompDlg::outputGroup(int group) {
    static constexpr const OutputGroup* kGroupsInPageOrder[kGroups] = {
        &outMain, &outRear, &outCenter, &outSub, &outTop};
    return *kGroupsInPageOrder[std::clamp(group, 0, kGroups - 1)];
}

// The position is looked up through the main group's word for the parameter, so every group uses
// the main group's shown scale.
int CCompDlg::positionOf(Param param, float value) {
    return shownPosition(outMain.compThreshold() + static_cast<int>(param),
                         static_cast<double>(value));
}

// Threshold is shown in whole dB, ratio with one decimal as "n:1" (4.0 gives "4.0:1"), and attack
// and release in whole ms.
QString CCompDlg::valueText(Param param, float value) {
    const double v = static_cast<double>(value);
    switch (param) {
        case Threshold:
            return QString::asprintf("%.0fdB", v);
        case Ratio:
            return QString::asprintf("%.1f:1", v);
        case Attack:
        case Release:
            break;
    }
    return QString::asprintf("%.0fms", v);
}

CCompDlg::CCompDlg(CAppServices& app, QWidget* parent)
    : CEditorPage(PageKind::Compressor, app, parent) {
    // The widgets must exist before the wheel filter looks at focus and before RefreshFromStore
    // writes into them.
    build();
    // As on the delay and output pages: the wheel turns the focused slider
    // wherever the pointer is on the page, the slider under it included.
    new CWheelToFocus(this, [](QWidget* focus, QWheelEvent* event) {
        const int id = controlId(focus);
        // Only this page's sliders are forwarded. Returning false declines the event.
        if (!qobject_cast<CXBmpSlider*>(focus) || id < 1014 || id > 1064) return false;
        return CWheelToFocus::forwardWheel(focus, event);
    });
    RefreshFromStore();
    ApplyLanguage();
}

CXBmpSlider* CCompDlg::slider(int group, Param param) const {
    return groups_.at(static_cast<std::size_t>(group)).sliders[static_cast<std::size_t>(param)];
}
QLineEdit* CCompDlg::box(int group, Param param) const {
    return groups_.at(static_cast<std::size_t>(group)).boxes[static_cast<std::size_t>(param)];
}
QCheckBox* CCompDlg::switchOf(int group) const {
    return groups_.at(static_cast<std::size_t>(group)).on;
}
CCompressPanelPlus* CCompDlg::curve(int group) const {
    return groups_.at(static_cast<std::size_t>(group)).curve;
}

void CCompDlg::build() {
    const int lang = app_.languageIndex();
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(8, 8, 8, 8);
    page->setSpacing(8);
    buttons_ = new CPageButtonRow(app_, this);
    buttons_->setCurrent(PageKind::Compressor);
    page->addWidget(buttons_);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    page->addLayout(row, 1);

    // Boxes are sized for the widest expected text plus padding, so that a new value never changes
    // the layout.
    const int boxWidth = fontMetrics().horizontalAdvance(QStringLiteral("-000.0:1")) + 12;
    for (int group = 0; group < kGroups; ++group) {
        const GroupIds& ids = kIds[group];
        Controls& c = groups_[static_cast<std::size_t>(group)];
        auto* column = new QWidget(this);
        auto* col = new QVBoxLayout(column);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(4);

        c.on = new QCheckBox(column);
        setControlId(c.on, ids.switchId);
        c.on->setText(pick(lang, kSwitchCaptions[group].zh, kSwitchCaptions[group].en));
        // clicked fires only on user action and not on setChecked, so refreshing from the store
        // writes no edit.
        connect(c.on, &QCheckBox::clicked, this, [this, group](bool on) { onSwitch(group, on); });
        col->addWidget(c.on);

        c.curve = new CCompressPanelPlus(column);
        setControlId(c.curve, ids.curve);
        // The knee and the slope below it are fixed here. Only the threshold and the slope above
        // it change later, in showCurve.
        c.curve->setKnee(-90.0f);
        c.curve->setSlopeBelowKnee(1.0f);
        c.curve->setMinimumSize(200, 190);
        c.curve->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        col->addWidget(c.curve, 1);

        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(6);
        grid->setVerticalSpacing(2);
        for (int p = 0; p < 4; ++p) {
            const std::size_t i = static_cast<std::size_t>(p);
            auto* name = new QLabel(pick(lang, kParamNames[p].zh, kParamNames[p].en), column);
            setControlId(name, ids.labels[i]);
            grid->addWidget(name, 2 * p, 0, 1, 2);

            // The slider is created without a parent because the SliderCell below takes it over.
            auto* s = new CXBmpSlider(nullptr);
            s->setControlId(ids.sliders[i]);
            setControlId(s, ids.sliders[i]);
            // The four parameter words of a group are consecutive, starting at its compThreshold
            // word. Each slider takes its range and starting position from its own word's control
            // info.
            const int word = outputGroup(group).compThreshold() + p;
            const ShownRange range = shownRange(word);
            s->setRange(range.lo, range.hi);
            s->setPosition(shownPosition(word, controlInfo(word).defaultValue));
            s->setBackgroundColor(QColor::fromRgb(kPageBackground));
            c.sliders[i] = s;
            grid->addWidget(new SliderCell(s, column), 2 * p + 1, 0);
            const Param param = static_cast<Param>(p);
            connect(s, &CXBmpSlider::sliderChanged, this,
                    [this, group, param](int, int position) { onSlider(group, param, position); });

            auto* b = new QLineEdit(column);
            setControlId(b, ids.boxes[i]);
            // The boxes only display values and take no focus, so the wheel and keys never land on
            // them.
            b->setReadOnly(true);
            b->setFocusPolicy(Qt::NoFocus);
            b->setFixedWidth(boxWidth);
            b->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            c.boxes[i] = b;
            grid->addWidget(b, 2 * p + 1, 1);
        }
        grid->setColumnStretch(0, 1);
        col->addLayout(grid);
        row->addWidget(column, 1);
        // The top group is part of the page but never shown.
        if (group >= kShownGroups) column->hide();
    }
}

// Each group is read from its own words. The switch state comes from the bypass word through
// switchOn, and the four floats are read in Param order.
void CCompDlg::RefreshFromStore() {
    const ParamBlock& p = app_.device().store.params;
    for (int group = 0; group < kGroups; ++group) {
        const OutputGroup& g = outputGroup(group);
        Controls& c = groups_[static_cast<std::size_t>(group)];
        const bool on = switchOn(g.compBypass(), p.getInt(g.compBypass()));
        const std::array<float, 4> values{p.getFloat(g.compThreshold()), p.getFloat(g.compRatio()),
                                          p.getFloat(g.compAttack()), p.getFloat(g.compRelease())};
        c.on->setChecked(on);
        for (std::size_t i = 0; i < 4; ++i) {
            const Param param = static_cast<Param>(i);
            c.sliders[i]->setPosition(positionOf(param, values[i]));
            c.boxes[i]->setText(valueText(param, values[i]));
        }
        c.curve->setOn(on);
        // The curve is drawn from the stored threshold and ratio (values 0 and 1).
        showCurve(group, values[0], values[1]);
    }
    // The page button row is marked again after a refresh.
    buttons_->setCurrent(PageKind::Compressor);
}

// A threshold that is not finite draws at 0. The slope above the threshold is 1/ratio, so 4:1
// gives 0.25.
void CCompDlg::showCurve(int group, float threshold, float ratio) {
    CCompressPanelPlus* c = curve(group);
    c->setThreshold(std::isfinite(threshold) ? threshold : 0.0f);
    // A ratio the unit cannot hold (0, or not a number) draws as 1:1.
    c->setSlopeAboveThreshold(std::isfinite(ratio) && ratio > 0.0f ? 1.0f / ratio : 1.0f);
}

// The slider position becomes a stored value for the one word, and wordEdit builds the edit from
// the current store.
void CCompDlg::onSlider(int group, Param param, int position) {
    const OutputGroup& g = outputGroup(group);
    const ParamStore& store = app_.device().store;
    const int word = g.compThreshold() + static_cast<int>(param);
    WordValue value;
    value.f = static_cast<float>(storedOfPosition(word, position));
    // The group's four values as the edit stores them (attack and release
    // as whole milliseconds).
    Edit edit = wordEdit(store, word, value);
    std::array<float, 4> values{};
    for (const auto& [w, raw] : edit.wordValues())
        values[static_cast<std::size_t>(w - g.compThreshold())] = bitsFloat(raw);
    showCurve(group, values[0], values[1]);
    Controls& c = groups_[static_cast<std::size_t>(group)];
    for (std::size_t i = 0; i < 4; ++i)
        c.boxes[i]->setText(valueText(static_cast<Param>(i), values[i]));
    // A step against the end of the slider changes nothing.
    app_.edits().applyIfChanges(std::move(edit));
}

// The curve's on state follows at once. The bypass edit is applied on every click, without a check
// for change.
void CCompDlg::onSwitch(int group, bool on) {
    const OutputGroup& g = outputGroup(group);
    curve(group)->setOn(on);
    app_.edits().apply(
        wordEdit(app_.device().store, g.compBypass(), switchStored(g.compBypass(), on)));
}

}  // namespace v36
