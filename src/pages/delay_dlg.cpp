/*
 * Lays out the delay page: a table of delay channel rows beside a delay diagram whose lanes the
 * rows line up with. Each row holds a caption, an on switch, a delay box with its spin, a
 * high-frequency/channel mode pair, and a split-frequency slider with its Hz label. A delay can be
 * entered by spin, wheel, Enter in the box or a drag on the diagram, and every one of these paths
 * ends in applyDelay. That function clamps the value, updates the box, diagram and spin together,
 * and applies an edit. The top group's rows are built and refreshed but hidden. A diagram resize
 * reaches alignRowsWithLanes through the event filter.
 */
#include "pages/delay_dlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "app/language.h"
#include "context/device_context.h"
#include "controls/bmp_slider.h"
#include "controls/delay_panel.h"
#include "controls/grid_list.h"
#include "controls/pictures.h"
#include "controls/spin_button.h"
#include "pages/page_buttons.h"
#include "pages/page_support.h"
#include "protocol/controls.h"
#include "protocol/output_delay.h"
#include "protocol/words.h"

namespace v36 {

namespace {

// The controls of a channel row, in the delay channels' order.
struct ChannelIds {
    int captionId;
    int sliderId;
    int labelId;
};
// The index is the channel index c, the same one that selects a channel from kDelayChannels, so
// the two tables must keep the same order.
constexpr std::array<ChannelIds, CDelayDlg::kChannels> kChannelIds{{
    {1123, 1014, 1008},
    {1124, 1015, 1009},
    {1125, 1016, 1010},
    {1126, 1017, 1011},
    {1131, 1018, 1012},
    {1135, 1019, 1013},
    {1132, 1022, 1020},
    {1136, 1023, 1021},
}};

const DelayChannel& channelOf(int c) {
    return kDelayChannels.at(static_cast<std::size_t>(c));
}
const ChannelIds& idsOf(int c) {
    return kChannelIds.at(static_cast<std::size_t>(c));
}

// The boxes, spins and switches take consecutive ids per channel, starting here.
constexpr int kFirstBoxId = 1038;
constexpr int kFirstSpinId = 1242;
constexpr int kFirstSwitchId = 1293;
// Each channel takes two radio ids: channel 3 gets 1196 for high freq and 1197 for channel.
constexpr int kFirstRadioId = 1190;  // High Freq; Channel is the next id

// The top group's rows are hidden on this page.
bool isTop(int c) {
    return channelOf(c).group == &outTop;
}

QString delayText(float ms) {
    return QString::asprintf("%.1fms", static_cast<double>(ms));
}

// Grid columns of a channel row.
enum Column { kCaption, kSwitch, kBox, kHighFreq, kChannelMode, kSlider, kLabel };

}  // namespace

CDelayDlg::CDelayDlg(CAppServices& app, QWidget* parent)
    : CEditorPage(PageKind::Delay, app, parent) {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(8, 8, 8, 8);
    page->setSpacing(8);
    buttons_ = new CPageButtonRow(app, this);
    buttons_->setCurrent(PageKind::Delay);
    page->addWidget(buttons_);

    auto* body = new QHBoxLayout;
    body->setSpacing(12);
    page->addLayout(body, 1);

    // The rows line up with the diagram's lanes, so the table takes the
    // diagram's height whatever its rows asked for before.
    table_ = new QWidget(this);
    // The vertical Ignored policy and SetNoConstraint let the table take whatever height it is
    // given instead of its rows' size hints.
    table_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Ignored);
    grid_ = new QGridLayout(table_);
    grid_->setSizeConstraint(QLayout::SetNoConstraint);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(8);
    grid_->setVerticalSpacing(0);
    for (int c = 0; c < kChannels; ++c)
        buildRow(c, grid_);
    // The stretch row after the last channel takes any spare height below the rows.
    grid_->setRowStretch(kChannels, 1);
    body->addWidget(table_);

    diagram_ = new CDelayPanel(this);
    setControlId(diagram_, kDiagramId);
    diagram_->setMinimumSize(diagram_->minimumSizeHint());
    diagram_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The filter watches the diagram's resizes so that the rows can be realigned with its lanes.
    diagram_->installEventFilter(this);
    connect(diagram_, &CDelayPanel::delayDrag, this, &CDelayDlg::onDrag);
    body->addWidget(diagram_, 1);

    // The wheel turns the focused split slider, or steps the focused delay
    // box like its spin.
    new CWheelToFocus(this, [this](QWidget* focus, QWheelEvent* event) {
        for (int c = 0; c < kChannels; ++c) {
            const Row& r = rows_.at(index(c));
            if (focus == r.slider) {
                return CWheelToFocus::forwardWheel(focus, event);
            }
            // The wheel on a delay box steps one spin position per event, whatever the size of the
            // delta. A disabled box still consumes the event but changes nothing.
            if (focus == r.box) {
                const int delta = event->angleDelta().y();
                if (delta != 0 && r.box->isEnabled()) onSpin(c, delta > 0 ? 1 : -1);
                return true;
            }
        }
        // Any other focused widget is declined.
        return false;
    });

    RefreshFromStore();
    ApplyLanguage();
}

void CDelayDlg::buildRow(int c, QGridLayout* grid) {
    const DelayChannel& ch = channelOf(c);
    const int language = app_.languageIndex();
    Row& r = rows_.at(index(c));

    r.caption = new QLabel(pick(language, ch.zh, ch.en), table_);
    setControlId(r.caption, idsOf(c).captionId);

    r.on = new QCheckBox(pick(language, "开关", "ON"), table_);
    setControlId(r.on, kFirstSwitchId + c);
    connect(r.on, &QCheckBox::clicked, this, [this, c](bool on) { onSwitch(c, on); });

    // The box with its spin, two arrow buttons stacked at its right.
    auto* cell = new QWidget(table_);
    cell->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* cellRow = new QHBoxLayout(cell);
    cellRow->setContentsMargins(0, 0, 0, 0);
    cellRow->setSpacing(1);
    r.box = new QLineEdit(cell);
    setControlId(r.box, kFirstBoxId + c);
    // The box is sized for "100.0ms" plus room for the frame.
    r.box->setFixedWidth(r.box->fontMetrics().horizontalAdvance(QStringLiteral("100.0ms")) + 16);
    connect(r.box, &QLineEdit::returnPressed, this, [this, c] { onEnter(c); });
    cellRow->addWidget(r.box);
    r.spin = new CSpinButton(cell);
    setControlId(r.spin, kFirstSpinId + c);
    // The spin range is the shown range of the main group's first delay word. Position 1 holds
    // only until the refresh below.
    r.spin->setRange(spinMinimum(), spinMaximum());
    r.spin->setPosition(1);
    r.box->setFixedHeight(r.box->sizeHint().height());
    // The spin's height is matched to the box so that both sit in one row cell.
    r.spin->setFixedSize(r.spin->sizeHint().width(), r.box->height());
    connect(r.spin, &CSpinButton::deltaPos, this, [this, c](int delta) { onSpin(c, delta); });
    cellRow->addWidget(r.spin);

    // One button group per row makes the two radios exclusive within that row. Ids 0 and 1 match
    // the mode values onMode writes.
    r.modes = new QButtonGroup(this);
    r.highFreq = new QRadioButton(pick(language, "高频延时", "High Freq "), table_);
    r.channel = new QRadioButton(pick(language, "通道延时", "Channel"), table_);
    setControlId(r.highFreq, kFirstRadioId + 2 * c);
    setControlId(r.channel, kFirstRadioId + 2 * c + 1);
    r.modes->addButton(r.highFreq, 0);
    r.modes->addButton(r.channel, 1);
    r.highFreq->setChecked(true);
    connect(r.highFreq, &QRadioButton::clicked, this, [this, c] { onMode(c, 0); });
    connect(r.channel, &QRadioButton::clicked, this, [this, c] { onMode(c, 1); });

    r.slider = new CXBmpSlider(table_);
    r.slider->setControlId(idsOf(c).sliderId);
    setControlId(r.slider, idsOf(c).sliderId);
    r.slider->loadPictures(picture::kSliderTrack, picture::kSliderFill, picture::kSliderThumb,
                           picture::kSliderThumbFocused, picture::kSliderThumbDisabled);
    r.slider->setMargins(7, 7, 3, 2);
    r.slider->setBackgroundColor(QColor::fromRgb(kPageBackground));
    // One slider position per split pair, from 0 to kSplitPairs - 1.
    r.slider->setRange(0, kSplitPairs - 1);
    r.slider->setPosition(0);
    connect(r.slider, &CXBmpSlider::sliderChanged, this,
            [this, c](int, int position) { onSplit(c, position); });

    r.splitLabel = new QLabel(table_);
    setControlId(r.splitLabel, idsOf(c).labelId);
    r.splitLabel->setMinimumWidth(
        r.splitLabel->fontMetrics().horizontalAdvance(QStringLiteral("3000Hz")) + 4);

    grid->addWidget(r.caption, c, kCaption);
    grid->addWidget(r.on, c, kSwitch);
    grid->addWidget(cell, c, kBox);
    grid->addWidget(r.highFreq, c, kHighFreq);
    grid->addWidget(r.channel, c, kChannelMode);
    grid->addWidget(r.slider, c, kSlider);
    grid->addWidget(r.splitLabel, c, kLabel);
    // Every widget of a top-group row is hidden, the box cell and its children included, but the
    // row still gets refreshed.
    if (isTop(c)) {
        for (QWidget* w : {static_cast<QWidget*>(r.caption), static_cast<QWidget*>(r.on), cell,
                           static_cast<QWidget*>(r.box), static_cast<QWidget*>(r.spin),
                           static_cast<QWidget*>(r.highFreq), static_cast<QWidget*>(r.channel),
                           static_cast<QWidget*>(r.slider), static_cast<QWidget*>(r.splitLabel)})
            w->hide();
    }
}

// Every channel uses the main group's first delay word as its scale.
int CDelayDlg::spinPositionOf(float ms) {
    return shownPosition(outMain.delayMs(0), static_cast<double>(ms));
}

int CDelayDlg::spinMinimum() {
    return shownRange(outMain.delayMs(0)).lo;
}

int CDelayDlg::spinMaximum() {
    return shownRange(outMain.delayMs(0)).hi;
}

// The edit's name in both languages, built from the channel's names.
EditText CDelayDlg::splitText(int c) const {
    const DelayChannel& ch = channelOf(c);
    return {std::string(ch.zh) + "分频点", std::string(ch.en) + " Split Freq"};
}

void CDelayDlg::ApplyLanguage() {
    CEditorPage::ApplyLanguage();
    // The diagram draws its own texts, so it is told the language after the base page updates.
    diagram_->setLanguage(app_.languageIndex());
}

// For each channel, the delay, switch, mode and split pair are read from the store. applyEnabling
// runs last because it reads the checkbox and radio states just set.
void CDelayDlg::RefreshFromStore() {
    const ParamStore& store = app_.device().store;
    for (int c = 0; c < kChannels; ++c) {
        const DelayChannel& ch = channelOf(c);
        const OutputGroup& g = *ch.group;
        Row& r = rows_.at(index(c));
        const float ms = store.params.getFloat(g.delayMs(ch.channel));
        r.spin->setPosition(spinPositionOf(ms));
        r.box->setText(delayText(ms));
        diagram_->setValue(c, ms);
        r.on->setChecked(switchOn(store, g.delayBypass(ch.channel)));
        (store.params.getInt(g.delayFilterMode(ch.channel)) == 0 ? r.highFreq : r.channel)
            ->setChecked(true);
        showSplitPair(c);
        applyEnabling(c);
    }
}

// A stored pair outside the slider's range is clamped before it is shown. The label shows the
// high-pass frequency of that pair.
void CDelayDlg::showSplitPair(int c) {
    const DelayChannel& ch = channelOf(c);
    Row& r = rows_.at(index(c));
    const int pair =
        std::clamp(splitPairOf(app_.device().store, *ch.group, ch.channel), 0, kSplitPairs - 1);
    r.slider->setPosition(pair);
    r.splitLabel->setText(QStringLiteral("%1Hz").arg(splitHighPassHz(pair)));
}

// Turning the switch off disables the caption, mode radios, box and spin, but not the switch
// itself, so it can be turned back on. The split controls need both the switch on and
// high-frequency mode.
void CDelayDlg::applyEnabling(int c) {
    Row& r = rows_.at(index(c));
    const bool on = r.on->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(r.caption), static_cast<QWidget*>(r.highFreq),
                       static_cast<QWidget*>(r.channel), static_cast<QWidget*>(r.box),
                       static_cast<QWidget*>(r.spin)})
        w->setEnabled(on);
    const bool split = on && r.highFreq->isChecked();
    r.slider->setEnabled(split);
    r.splitLabel->setEnabled(split);
}

// The value is clamped first, so the box, diagram, spin and edit all show the same value. The edit
// is skipped when the store already holds it.
void CDelayDlg::applyDelay(int c, float ms) {
    const DelayChannel& ch = channelOf(c);
    const int word = ch.group->delayMs(ch.channel);
    Row& r = rows_.at(index(c));
    const float v = clampOutputDelay(ms);
    r.box->setText(delayText(v));
    diagram_->setValue(c, v);
    r.spin->setPosition(spinPositionOf(v));
    app_.edits().applyIfChanges(wordEdit(app_.device().store, word, static_cast<double>(v)));
}

int CDelayDlg::spinPosition(int c) const {
    return rows_.at(index(c)).spin->position();
}

// stepped turns the delta into a new spin position, which maps to ms through the main delay word.
// The stepped position is set last and replaces the one applyDelay derived from the clamped value.
void CDelayDlg::onSpin(int c, int delta) {
    CSpinButton* spin = rows_.at(index(c)).spin;
    const int position = spin->stepped(delta);
    applyDelay(c, static_cast<float>(storedOfPosition(outMain.delayMs(0), position)));
    spin->setPosition(position);
}

void CDelayDlg::onEnter(int c) {
    const QString number = CGridListCtrl::leadingNumber(rows_.at(index(c)).box->text());
    // Text that is not a number counts as 0, which the limits raise to 1.5 ms.
    const float ms = number.isEmpty() ? 0.0f : number.toFloat();
    // Going through onDrag also gives the box focus before the value is applied.
    onDrag(c, clampOutputDelay(ms));
}

// Lanes outside the channels are ignored. A visible box takes focus, so the wheel then steps this
// channel.
void CDelayDlg::onDrag(int lane, float ms) {
    if (lane < 0 || lane >= kChannels) return;
    Row& r = rows_.at(index(lane));
    if (r.box->isVisible()) r.box->setFocus(Qt::OtherFocusReason);
    applyDelay(lane, ms);
}

void CDelayDlg::onSwitch(int c, bool on) {
    const DelayChannel& ch = channelOf(c);
    const int word = ch.group->delayBypass(ch.channel);
    // The bypass edit is applied first, and the row's enabling follows the checkbox state.
    app_.edits().applyIfChanges(wordEdit(app_.device().store, word, switchStored(word, on)));
    applyEnabling(c);
}

void CDelayDlg::onMode(int c, int mode) {
    const DelayChannel& ch = channelOf(c);
    const OutputGroup& g = *ch.group;
    // The radio is already checked at this point, so the split controls are enabled or disabled
    // before any edit.
    applyEnabling(c);
    const ParamStore& store = app_.device().store;
    const int word = g.delayFilterMode(ch.channel);
    // Clicking the mode that is already stored writes nothing.
    if (store.params.getInt(word) == mode) return;
    // The mode words, then the split pair.
    app_.edits().apply(wordEdit(store, word, mode));
}

// The position is clamped into the pairs' range. The edit rewrites the group block's split
// sections and merges under a key built from the block and the split high-pass word. The slider
// and label are then set from the store, which also brings back the stored pair when nothing was
// written.
void CDelayDlg::onSplit(int c, int position) {
    const DelayChannel& ch = channelOf(c);
    const OutputGroup& g = *ch.group;
    const int pair = std::clamp(position, 0, kSplitPairs - 1);
    if (pair != splitPairOf(app_.device().store, g, ch.channel)) {
        const auto sections = splitSections(g, ch.channel, pair, true);
        app_.edits().apply(Edit(splitText(c))
                               .merging("split:" + std::to_string(g.block) + ":" +
                                        std::to_string(g.splitHighPass(ch.channel)))
                               .sections(g.block, sections));
    }
    showSplitPair(c);
}

bool CDelayDlg::eventFilter(QObject* watched, QEvent* event) {
    // The event still goes on to the base filter.
    if (watched == diagram_ && event->type() == QEvent::Resize) alignRowsWithLanes();
    return CEditorPage::eventFilter(watched, event);
}

// The grid's top margin becomes the diagram's offset from the table plus lane 0's top, and is
// never negative. For a diagram 10 px below the table with lane 0 at 20 px, the margin is 30. Each
// row's minimum height is the distance to the next lane's top.
void CDelayDlg::alignRowsWithLanes() {
    // The table shares the diagram's top; row c takes lane c's band.
    const int offset = diagram_->y() - table_->y();
    grid_->setContentsMargins(0, std::max(0, offset + diagram_->laneTop(0)), 0, 0);
    for (int c = 0; c < kChannels; ++c)
        grid_->setRowMinimumHeight(c, diagram_->laneTop(c + 1) - diagram_->laneTop(c));
}

}  // namespace v36
