/*
 * Implements a Qt widget that plots an EQ on a logarithmic frequency axis and a ±15 dB gain axis,
 * and lets the user edit its bands. Host setters first match the model's curve axis to the plot
 * width, then forward to EqGraphModel and repaint. Mouse, key and wheel handlers change the
 * selected band's record in the model in place, run applyBandRules and recompute, then emit
 * bandChanged. Painting copies a cached background image (fill, title, grid), draws the clipped
 * curves, then markers, value labels and the status line. The selection, hover and drag state is
 * shared by input and painting, and dropHiddenSelection keeps it on bands the graph shows.
 */
#include "controls/eq_panel.h"

#include <QAction>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <algorithm>
#include <array>
#include <cmath>

#include "controls/control_fonts.h"
#include "controls/paint_support.h"

namespace v36 {

namespace {

constexpr double kMinHz = kCurveMinHz;
constexpr double kMaxHz = kCurveMaxHz;
// Decades spanned by the axis, the denominator of every frequency/x mapping. Were the range 20 Hz
// to 20 kHz, this would be 3 and 200 Hz would sit a third of the way across.
const double kDecades = std::log10(kMaxHz / kMinHz);

// One colour per band index; bandColor wraps indices past the end, so band 24 reuses the first
// entry.
constexpr std::array<QRgb, 24> kBandColours{
    0xFA64B4, 0xFF50FF, 0x5050FF, 0x50FF64, 0xFFFF64, 0xFF6464, 0xFFB414, 0xFF64B4,
    0xB464FF, 0x8CB4FF, 0x14B4FF, 0x50FFFF, 0x28FFA0, 0x145AFA, 0x50FFFF, 0xFFFF14,
    0x5064FF, 0x14FF50, 0x50FF28, 0xB4FF14, 0xFF50FF, 0x5078FA, 0xFAFAFA, 0xFA647B};

// Frequencies of the vertical grid lines; kGridLabels names a subset of them.
constexpr std::array<double, 30> kGridHz{
    18,  20,  30,  40,   50,   60,   70,   80,   90,   100,  200,  300,  400,   500,   600,
    700, 800, 900, 1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000, 20000, 23000};
struct FrequencyLabel {
    double hz;
    const char* text;
};
// Frequency captions drawn under the plot, each centred on its grid line.
constexpr std::array<FrequencyLabel, 10> kGridLabels{{{20, "20Hz"},
                                                      {50, "50Hz"},
                                                      {100, "100Hz"},
                                                      {200, "200Hz"},
                                                      {500, "500Hz"},
                                                      {1000, "1kHz"},
                                                      {2000, "2kHz"},
                                                      {5000, "5kHz"},
                                                      {10000, "10kHz"},
                                                      {20000, "20kHz"}}};

QColor withAlpha(QColor c, int alpha) {
    c.setAlpha(alpha);
    return c;
}

QColor fromRgb(Rgb c) {
    return QColor(c.r, c.g, c.b);
}

QString gainLabelText(int gainDb) {
    // "%+-.0f" always prints a sign and no decimals: -15 gives "-15dB", 0 gives "+0dB", 3 gives
    // "+3dB".
    return QString::asprintf("%+-.0fdB", static_cast<double>(gainDb));
}

// Room between the panel's left edge and its widest gain label.
constexpr double kGainLabelMargin = 2.0;
// The value labels: padding inside their backdrop, gap to the marker's ring.
constexpr double kLabelPadding = 3.0;
// Measured from the marker centre, so the label stays clear of the 9 px ring radius drawn in
// drawMarkers.
constexpr double kLabelGap = 12.0;

}  // namespace

CEqPanel::CEqPanel(QWidget* parent) : QWidget(parent) {
    panelFont_ = controlFont(FontRole::Cjk, 13);
    gridFont_ = controlFontPt(FontRole::Latin, 8.4);
    gridFont_.setStretch(QFont::SemiCondensed);
    // The gain labels keep a margin from the panel's left edge: the grid
    // font, smaller where the face is too wide for the room left of the plot.
    gainFont_ = gridFont_;
    // Width left of the plot for a gain label: gainLabelRect ends its box 3 px before the plot,
    // and the margin is kept at the left edge. With kLeftInset 36 this is 31 px.
    const double room = kLeftInset - 3.0 - kGainLabelMargin;
    // Walks down one pixel at a time from the grid font's size and stops at the first size whose
    // widest label (-15 ... +15 in 3 dB steps) fits; otherwise it ends at 7 px.
    for (int px = gainFont_.pixelSize(); px > 6; --px) {
        gainFont_.setPixelSize(px);
        const QFontMetricsF fm(gainFont_);
        double widest = 0.0;
        for (int g = -15; g <= 15; g += 3)
            widest = std::max(widest, fm.horizontalAdvance(gainLabelText(g)));
        if (widest <= room) break;
    }
    numberFont_ = controlFontPt(FontRole::Latin, 8);
    statusFont_ = controlFontPt(FontRole::Cjk, 9);
    bypassFont_ = controlFont(FontRole::CjkBold, 72);
    // drawBackground fills the whole widget with an opaque image, so Qt need not clear it before
    // painting.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    resize(sizeHint());
    // Gives the model a curve axis at the initial size before any band is computed.
    syncPlotWidth();
}

// ---------------------------------------------------------------------------
// Host operations

void CEqPanel::setEqNumber(int eq) {
    model_.setEqNumber(eq);
    // The curve colour depends only on the EQ number: green for kEqEchoA, cyan for every other EQ.
    curveColour_ =
        model_.eqNumber() == kEqEchoA ? QColor(0x00, 0xDC, 0x00) : QColor(0x00, 0xC8, 0xFF);
    // A new EQ number can change how many bands are visible or which records are hidden.
    dropHiddenSelection();
    update();
}

void CEqPanel::setBandCount(int n) {
    // Each host edit first matches the model's axis to the current plot width, so the recomputed
    // curves have the width they are drawn at.
    syncPlotWidth();
    model_.setBandCount(n);
    // Fewer bands may leave the selection or hover on a band that is no longer shown.
    dropHiddenSelection();
    update();
}

void CEqPanel::setType(int band, int type) {
    syncPlotWidth();
    model_.setType(band, type);
    update();
}

void CEqPanel::setGain(int band, float gain) {
    syncPlotWidth();
    model_.setGain(band, gain);
    update();
}

void CEqPanel::setFrequency(int band, float freq) {
    syncPlotWidth();
    model_.setFrequency(band, freq);
    update();
}

void CEqPanel::setQ(int band, float q) {
    syncPlotWidth();
    model_.setQ(band, q);
    update();
}

void CEqPanel::applyCrossoverFamily(int point, int family) {
    syncPlotWidth();
    model_.applyCrossoverFamily(point, family);
    update();
}

void CEqPanel::recompute(int band) {
    syncPlotWidth();
    model_.recompute(band);
    dropHiddenSelection();
    update();
}

void CEqPanel::recomputeAll() {
    syncPlotWidth();
    model_.recomputeAll();
    dropHiddenSelection();
    update();
}

// Also ends any drag in progress, so further moves edit nothing.
void CEqPanel::clearSelection() {
    selected_ = -1;
    leftDrag_ = false;
    rightDrag_ = false;
    update();
}

// Unlike a press, this emits no bandChanged.
bool CEqPanel::selectBand(int band) {
    if (!isVisibleBand(band)) return false;
    selected_ = band;
    update();
    return true;
}

// Only the bands the graph shows are ever selected, hovered or edited: a
// subwoofer's hidden records and bands of type 0 are not.
void CEqPanel::dropHiddenSelection() {
    // Index -1 means "none" for both fields; painting and input test them against isVisibleBand.
    if (selected_ >= 0 && !isVisibleBand(selected_)) selected_ = -1;
    if (hover_ >= 0 && !isVisibleBand(hover_)) hover_ = -1;
}

void CEqPanel::setBypass(bool bypass) {
    bypass_ = bypass;
    update();
}

void CEqPanel::setLanguage(int language) {
    language_ = language;
    update();
}

QColor CEqPanel::bandColor(int band) {
    // Negative indices use the first colour; others wrap modulo 24, so band 25 takes colour 1.
    const auto i = static_cast<std::size_t>(std::max(0, band)) % kBandColours.size();
    return QColor::fromRgb(kBandColours[i]);
}

QMenu* CEqPanel::typeMenu() const {
    // Null before the first menu is opened and once it closes.
    return menu_ != nullptr && menu_->isVisible() ? menu_ : nullptr;
}

// ---------------------------------------------------------------------------
// Geometry

QRectF CEqPanel::plotRect() const {
    // The plot is the widget minus fixed insets. At the 760×340 size hint it spans (36,18) to
    // (754,320): 718 px wide and 302 px high.
    return QRectF(QPointF(kLeftInset, kTopInset),
                  QPointF(width() - kRightInset, height() - kBottomInset));
}

double CEqPanel::xOfFrequency(double freq) const {
    const QRectF plot = plotRect();
    // Log mapping: kMinHz lands on the plot's left edge and kMaxHz on its right, with equal widths
    // for equal frequency ratios.
    return plot.left() + plot.width() * std::log10(freq / kMinHz) / kDecades;
}

double CEqPanel::yOfGain(double gain) const {
    const QRectF plot = plotRect();
    // +15 dB maps to the plot top and -15 dB to its bottom. At 302 px height 0 dB sits at 18 + 151
    // = 169.
    return plot.top() + plot.height() * (15.0 - gain) / 30.0;
}

// Inverse of xOfFrequency, taking a client x. kLeftInset equals the plot's left edge, and the
// result is not clamped to the axis range.
double CEqPanel::frequencyAtX(double x) const {
    const double w = plotRect().width();
    // Guards zero, negative and NaN widths, which would otherwise divide by zero.
    if (!(w > 0.0)) return kMinHz;
    return kMinHz * std::pow(10.0, kDecades * (x - kLeftInset) / w);
}

QPointF CEqPanel::markerPosition(int band) const {
    const EqBand& b = model_.band(band);
    return QPointF(xOfFrequency(static_cast<double>(b.freq)), yOfGain(static_cast<double>(b.gain)));
}

// The curve axis follows the plot's width; a panel of no width computes no curves.
void CEqPanel::syncPlotWidth() {
    // Truncated to whole pixels; a negative width (a panel smaller than its insets) becomes 0.
    const int w = static_cast<int>(plotRect().width());
    // The model is reset only when the width really changes, so repeated calls from setters and
    // paint events stay cheap.
    if (w != model_.axis().width()) model_.setPlotWidth(w > 0 ? w : 0);
}

void CEqPanel::resizeEvent(QResizeEvent*) {
    syncPlotWidth();
}

bool CEqPanel::isVisibleBand(int n) const {
    // Shown bands are those below visibleBandCount whose type is not 0.
    return n >= 0 && n < model_.visibleBandCount() && model_.band(n).type != 0;
}

bool CEqPanel::isLocked(int n) const {
    return isLockedBand(model_.eqNumber(), n);
}

// Compares in plot-relative coordinates: the marker offset from the plot's top-left against the
// pointer offset from (kLeftInset, kHitTop), which is the same corner.
int CEqPanel::hitTest(QPoint at, int tolerance, bool lastMatch) const {
    const QRectF plot = plotRect();
    int found = -1;
    for (int n = 0; n < model_.visibleBandCount(); ++n) {
        if (!isVisibleBand(n)) continue;
        const QPointF m = markerPosition(n) - plot.topLeft();
        const double dx = (at.x() - kLeftInset) - m.x();
        const double dy = (at.y() - kHitTop) - m.y();
        // A square zone with strict bounds: with tolerance 11, a pointer 10 px off in both axes
        // hits and 11 px misses.
        if (std::fabs(dx) < tolerance && std::fabs(dy) < tolerance) {
            found = n;
            // Markers are painted in ascending order, so the last match is the one drawn on top.
            // Hover takes it, while presses take the first.
            if (!lastMatch) break;
        }
    }
    return found;
}

// ---------------------------------------------------------------------------
// Input

void CEqPanel::notify(int n) {
    // Out-of-range indices, including -1, are dropped silently.
    if (n >= 0 && n < model_.bandCount()) emit bandChanged(n, model_.band(n));
}

void CEqPanel::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    syncPlotWidth();
    if (event->button() == Qt::LeftButton) {
        // Each button is ignored while the other button's drag is active, so only one drag runs at
        // a time.
        if (rightDrag_) return;
        setFocus(Qt::MouseFocusReason);
        leftDrag_ = true;
        // A press on empty plot space sets the selection to -1, and the release then emits
        // selectionCleared.
        selected_ = hitTest(at, kLeftHitTolerance, false);
        if (selected_ >= 0) {
            const QPointF m = markerPosition(selected_) - plotRect().topLeft();
            // Remembers the pointer's offset from the marker centre, so a gain drag does not jump
            // the marker to the pointer's y.
            grab_ = QPointF(at.x() - kLeftInset - m.x(), at.y() - kHitTop - m.y());
            notify(selected_);
        }
        update();
    } else if (event->button() == Qt::RightButton) {
        if (leftDrag_) return;
        rightDrag_ = true;
        rightMoved_ = false;
        rightPress_ = at;
        selected_ = hitTest(at, kWideHitTolerance, false);
        if (selected_ >= 0) {
            // The Q drag measures horizontal movement from this plot-relative x.
            qAnchorX_ = at.x() - kLeftInset;
            notify(selected_);
        }
        update();
    }
}

void CEqPanel::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (leftDrag_) {
        // A left drag that started on empty space edits nothing.
        if (selected_ < 0) return;
        EqBand& b = model_.band(selected_);
        // Frequency follows the pointer's x directly; only the gain uses the grab offset.
        b.freq = static_cast<float>(frequencyAtX(at.x()));
        if (hasGain(b.type)) {
            const double h = plotRect().height();
            // Inverse of yOfGain after removing the grab offset. At h = 302, a pointer at y 169
            // with no offset gives 15 - (151/302)·30 = 0 dB.
            const double g = 15.0 - ((at.y() - kHitTop - grab_.y()) / h) * 30.0;
            b.gain = roundGainStep(static_cast<float>(g));
        } else {
            // Types without a gain are held at 0 dB.
            b.gain = 0.0f;
        }
        // The band's record is edited in place, so the rules must run before the curve is
        // recomputed.
        applyBandRules(b);
        model_.recompute(selected_);
        notify(selected_);
        update();
        return;
    }
    if (rightDrag_) {
        // Locked bands keep their Q under a right drag. The left drag and arrow keys do not
        // consult isLocked, while the Q paths do.
        if (selected_ < 0 || isLocked(selected_)) return;
        // A drag is any movement of more than a pixel from where the button went down.
        if (std::abs(at.x() - rightPress_.x()) > 1 || std::abs(at.y() - rightPress_.y()) > 1)
            rightMoved_ = true;
        EqBand& b = model_.band(selected_);
        // Pixels per unit of Q: types from kLowPass to kHighShelf take 80, the rest 12. Moving 24
        // px right raises Q by 0.3 for the former and 2.0 for the latter.
        const double d = b.type >= kLowPass && b.type <= kHighShelf ? 80.0 : 12.0;
        const int x = at.x() - kLeftInset;
        const auto q = static_cast<float>(static_cast<double>(b.q) + (x - qAnchorX_) / d);
        model_.setQ(selected_, clampQ(b.type, q));
        // The anchor moves on every event, so each move adds only its own increment.
        qAnchorX_ = x;
        notify(selected_);
        update();
        return;
    }
    // Hover is tracked only when no drag runs, and it repaints only when the hovered band changes.
    const int hover = hitTest(at, kWideHitTolerance, true);
    if (hover != hover_) {
        hover_ = hover;
        update();
    }
}

void CEqPanel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && leftDrag_) {
        leftDrag_ = false;
        if (selected_ >= 0) {
            notify(selected_);
        } else {
            emit selectionCleared();
        }
        update();
    } else if (event->button() == Qt::RightButton && rightDrag_) {
        rightDrag_ = false;
        if (selected_ >= 0) {
            notify(selected_);
            // Opens the type menu only for a right click that did not move, on a band that has
            // one.
            if (!rightMoved_ && hasTypeMenu(model_.eqNumber(), selected_))
                openTypeMenu(event->globalPosition().toPoint());
        }
        update();
    }
}

void CEqPanel::openTypeMenu(QPoint at) {
    static constexpr std::array<const char*, 5> kEnglish{"PEQ", "LP", "HP", "LS", "HS"};
    static constexpr std::array<const char*, 5> kChinese{"参量(PEQ)", "低通(LP)", "高通(HP)",
                                                         "低架(LS)", "高架(HS)"};
    if (menu_ == nullptr) {
        // Built once and reused: five actions whose data is kTypeCommandFirst plus their index.
        menu_ = new QMenu(this);
        for (int k = 0; k < 5; ++k) {
            QAction* action = menu_->addAction(QString());
            action->setData(kTypeCommandFirst + k);
        }
        connect(menu_, &QMenu::triggered, this,
                [this](QAction* action) { onTypeCommand(action->data().toInt()); });
    }
    // Labels are reapplied on every opening, so a language switch shows up the next time the menu
    // opens. Any nonzero language takes English.
    const auto& names = language_ != 0 ? kEnglish : kChinese;
    const QList<QAction*> actions = menu_->actions();
    for (int k = 0; k < actions.size() && k < 5; ++k)
        actions[k]->setText(QString::fromUtf8(names[static_cast<std::size_t>(k)]));
    // popup does not block; the choice arrives through triggered and then onTypeCommand.
    menu_->popup(at);
}

void CEqPanel::onTypeCommand(int command) {
    const int k = command - kTypeCommandFirst;
    // The selection is checked again because the band may have been hidden while the menu was
    // open.
    if (k < 0 || k > 4 || !isVisibleBand(selected_)) return;
    syncPlotWidth();
    // Menu entry k sets type k + 1.
    model_.setType(selected_, k + 1);
    notify(selected_);
    update();
}

void CEqPanel::keyPressEvent(QKeyEvent* event) {
    // Keys the panel ignores are also accepted, so they never reach the parent widget.
    event->accept();  // every key addressed to the panel stops here
    if (!isVisibleBand(selected_)) return;
    EqBand& b = model_.band(selected_);
    const bool keypad = (event->modifiers() & Qt::KeypadModifier) != 0;
    switch (event->key()) {
        case Qt::Key_Left:
            // Left and right arrows step the frequency by 1 Hz.
            b.freq -= 1.0f;
            break;
        case Qt::Key_Right:
            b.freq += 1.0f;
            break;
        case Qt::Key_Up:
        case Qt::Key_Down:
            // Up and down step the gain by 0.1 dB, and only for types with a gain.
            if (!hasGain(b.type)) return;
            b.gain += event->key() == Qt::Key_Up ? 0.1f : -0.1f;
            break;
        case Qt::Key_Plus:
        case Qt::Key_Minus:
            // Only the keypad's plus and minus change Q, by 0.01; the main keyboard's keys do
            // nothing.
            if (!keypad || isLocked(selected_)) return;
            b.q += event->key() == Qt::Key_Plus ? 0.01f : -0.01f;
            break;
        default:
            return;
    }
    syncPlotWidth();
    applyBandRules(b);
    model_.recompute(selected_);
    notify(selected_);
    update();
}

void CEqPanel::wheelEvent(QWheelEvent* event) {
    if (!isVisibleBand(selected_) || !hasGain(model_.band(selected_).type)) {
        // Ignored wheel events go on to the parent, which can then scroll.
        event->ignore();
        return;
    }
    const int delta = event->angleDelta().y();
    if (delta == 0) {
        event->ignore();
        return;
    }
    // One step per notch; a fine-grained wheel still moves one step per message.
    const int steps = delta / 120 != 0 ? delta / 120 : (delta > 0 ? 1 : -1);
    syncPlotWidth();
    EqBand& b = model_.band(selected_);
    b.gain += 0.1f * static_cast<float>(steps);
    applyBandRules(b);
    model_.recompute(selected_);
    notify(selected_);
    update();
}

void CEqPanel::leaveEvent(QEvent* event) {
    // During a drag the hover is kept, even when the pointer leaves the panel.
    if (hover_ >= 0 && !leftDrag_ && !rightDrag_) {
        hover_ = -1;
        update();
    }
    QWidget::leaveEvent(event);
}

// ---------------------------------------------------------------------------
// Painting

void CEqPanel::paintEvent(QPaintEvent*) {
    // Paint may come before any resize event, so the axis is checked here too.
    syncPlotWidth();
    QPainter p(this);
    const QRectF plot = plotRect();
    // The background depends only on size, pixel ratio, EQ number (title) and language, so the
    // cache is keyed on these four.
    const BackgroundKey key{size(), targetDevicePixelRatio(p), model_.eqNumber(), language_};
    if (!(key == backgroundKey_) || background_.isNull()) {
        // Sized in device pixels. A 760×340 panel at ratio 1.5 gets a 1140×510 image, and the
        // ratio set next maps it back to logical size.
        background_ = QImage(QSize(static_cast<int>(std::ceil(width() * key.dpr)),
                                   static_cast<int>(std::ceil(height() * key.dpr))),
                             QImage::Format_RGB32);  // opaque: painted as a plain copy
        background_.setDevicePixelRatio(key.dpr);
        QPainter bg(&background_);
        drawBackground(bg, plot);
        backgroundKey_ = key;
    }
    p.drawImage(QPointF(0, 0), background_);

    // Curves need a valid axis; with a zero-width plot only the background, markers and labels are
    // drawn.
    if (model_.axis().valid()) {
        p.save();
        // Curves and the pass-filter area that reaches below the plot are clipped to the plot.
        p.setClipRect(plot);
        p.setRenderHint(QPainter::Antialiasing, true);
        if (isVisibleBand(selected_)) drawSelectedArea(p, plot);
        drawUnderCurve(p, plot);
        drawTotalCurve(p, plot);
        p.restore();
    }
    p.setRenderHint(QPainter::Antialiasing, true);
    // Markers are drawn without the clip, so one at the plot's edge shows in full.
    drawMarkers(p, plot);
    if (isVisibleBand(selected_)) {
        // While another marker is hovered, the selected band keeps its status line but shows no
        // value labels; the hovered band's labels are drawn instead.
        if (hover_ < 0) drawValueLabels(p, selected_);
        drawStatusLine(p, selected_);
    }
    if (hover_ >= 0 && isVisibleBand(hover_)) drawValueLabels(p, hover_);
    // The overlay is painted last, over everything else.
    if (bypass_) {
        p.setFont(bypassFont_);
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("BYPASS"));
    }
}

void CEqPanel::drawBackground(QPainter& p, const QRectF& plot) const {
    p.fillRect(rect(), QColor(20, 20, 20));
    // Title, right-aligned to the plot, just above it.
    const std::string_view title = eqTitle(model_.eqNumber(), language_);
    p.setFont(panelFont_);
    p.setPen(QColor(255, 255, 0));
    // The box ends 2 px left of the plot's right edge and 1 px above its top; titleRect uses the
    // same placement to measure it.
    p.drawText(QRectF(0, 0, plot.right() - 2, plot.top() - 1), Qt::AlignRight | Qt::AlignBottom,
               QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())));
    drawGrid(p, plot);
}

void CEqPanel::drawGrid(QPainter& p, const QRectF& plot) const {
    p.setFont(gridFont_);
    const QFontMetricsF fm(gridFont_);
    const QPen line(QColor(64, 64, 64), 1);
    const QColor label(128, 128, 128);
    // Whole pixels for crisp 1 px lines.
    const auto px = [](double v) { return std::floor(v) + 0.5; };
    // Eleven gain lines, -15 to +15 dB in 3 dB steps, matching the labels below and the widths
    // checked in the constructor.
    for (int g = -15; g <= 15; g += 3) {
        const double y = px(yOfGain(g));
        p.setPen(line);
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    }
    p.setFont(gainFont_);
    p.setPen(label);
    for (int g = -15; g <= 15; g += 3)
        p.drawText(gainLabelRect(g), Qt::AlignRight | Qt::AlignVCenter, gainLabelText(g));
    p.setFont(gridFont_);
    p.setPen(line);
    for (const double hz : kGridHz) {
        const double x = px(xOfFrequency(hz));
        p.drawLine(QPointF(x, plot.top() + 1), QPointF(x, plot.bottom()));
    }
    p.setPen(label);
    for (const FrequencyLabel& l : kGridLabels) {
        const double x = xOfFrequency(l.hz);
        const QString text = QString::fromLatin1(l.text);
        const double w = fm.horizontalAdvance(text);
        // Each caption box is its text width plus 2 px on each side, centred on the grid line and
        // 4 px below the plot.
        p.drawText(QRectF(x - w / 2.0 - 2.0, plot.bottom() + 4, w + 4.0, fm.height()),
                   Qt::AlignHCenter | Qt::AlignTop, text);
    }
}

void CEqPanel::drawSelectedArea(QPainter& p, const QRectF& plot) const {
    Curve curve;
    model_.selectedCurve(selected_, curve);
    const int type = model_.band(selected_).type;
    const bool pass = isLowPassType(type) || isHighPassType(type);
    // kCurvePoints samples spread over the plot width; the last sample sits one step short of the
    // right edge.
    const double step = plot.width() / kCurvePoints;
    std::array<QPointF, kCurvePoints> pts;
    for (int i = 0; i < kCurvePoints; ++i)
        pts[static_cast<std::size_t>(i)] =
            QPointF(plot.left() + i * step,
                    curveY(plot.top(), plot.bottom(), curve[static_cast<std::size_t>(i)]));
    // The area closes along the 0 dB line, or for pass filters below the plot.
    QPointF first(plot.left(), yOfGain(0.0));
    QPointF last(plot.right(), yOfGain(0.0));
    if (pass) {
        // Pass filters close 20 px below the plot, so the area fills everything under the roll-off
        // and the clip trims it to the plot.
        first = QPointF(pts.front().x(), plot.bottom() + 20.0);
        last = QPointF(pts.back().x(), plot.bottom() + 20.0);
    }
    // Uses a coarser flattening tolerance than curveLine's 0.1, since the faint fill shows less
    // detail than the stroked curve.
    QPolygonF area = flattenedSpline(pts.data(), kCurvePoints, 0.5);
    area.prepend(first);
    area.append(last);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(bandColor(selected_), 0x20));
    p.drawPolygon(area);
    p.setBrush(Qt::NoBrush);
}

QPolygonF CEqPanel::curveLine(const Curve& curve, const QRectF& plot) {
    const double step = plot.width() / kCurvePoints;
    std::array<QPointF, kCurvePoints> pts;
    for (int i = 0; i < kCurvePoints; ++i)
        pts[static_cast<std::size_t>(i)] =
            QPointF(plot.left() + i * step,
                    curveY(plot.top(), plot.bottom(), curve[static_cast<std::size_t>(i)]));
    // Same sampling as drawSelectedArea, so the area and the line follow one path.
    return flattenedSpline(pts.data(), kCurvePoints, 0.1);
}

void CEqPanel::drawTotalCurve(QPainter& p, const QRectF& plot) {
    QPen pen(curveColour_, 2.0);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.drawPolyline(curveLine(model_.totalCurve(), plot));
}

void CEqPanel::drawMarkers(QPainter& p, const QRectF& plot) const {
    p.setFont(numberFont_);
    for (int n = 0; n < model_.visibleBandCount(); ++n) {
        if (!isVisibleBand(n)) continue;
        const EqBand& b = model_.band(n);
        const QPointF c = markerPosition(n);
        const QColor colour = bandColor(n);
        // The selected band's fill is denser than the others'.
        const int fillAlpha = n == selected_ ? 0x50 : 0x25;
        if (b.type == kPeq) {
            QPen ring(withAlpha(colour, 0x7F), 2.0);
            ring.setCapStyle(Qt::FlatCap);
            p.setPen(ring);
            p.setBrush(Qt::NoBrush);
            const QRectF outer(c.x() - 9.0, c.y() - 9.0, 18.0, 18.0);
            // Qt arc angles are in 1/16 degree, counted from 3 o'clock. The two 150° arcs,
            // 15°–165° and 195°–345°, leave 30° gaps at the left and right.
            p.drawArc(outer, 15 * 16, 150 * 16);
            p.drawArc(outer, 195 * 16, 150 * 16);
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(colour, fillAlpha));
            // Fill radius 7 sits inside the ring's radius of 9.
            p.drawEllipse(c, 7.0, 7.0);
        } else {
            QPen dashed(withAlpha(colour, 0x7F), 1.5, Qt::DashLine);
            p.setPen(dashed);
            p.setBrush(withAlpha(colour, fillAlpha));
            p.drawRect(QRectF(c.x() - 7.0, c.y() - 7.0, 14.0, 14.0));
            // Only non-PEQ selected bands get the red vertical guide across the whole plot height.
            if (n == selected_) {
                p.setPen(QPen(QColor(255, 0, 0), 1.5, Qt::DashLine));
                p.drawLine(QPointF(c.x(), plot.top()), QPointF(c.x(), plot.bottom()));
            }
        }
        p.setBrush(Qt::NoBrush);
        p.setPen(colour);
        // Numbers are 1-based and centred on the marker.
        p.drawText(QRectF(c.x() - 12.0, c.y() - 8.0, 24.0, 16.0), Qt::AlignCenter,
                   QString::number(n + 1));
    }
}

QRectF CEqPanel::gainLabelRect(int gainDb) const {
    const QFontMetricsF fm(gainFont_);
    const double w = fm.horizontalAdvance(gainLabelText(gainDb));
    // Uses the same pixel-centred y as the grid line in drawGrid, so each label is centred on its
    // line.
    const double y = std::floor(yOfGain(gainDb)) + 0.5;
    const double right = plotRect().left() - 3.0;
    return QRectF(right - w, y - fm.height() / 2.0, w, fm.height());
}

// Three lines a full line height apart on a dark backdrop, centred under the
// marker (above it for a cut), clear of its ring and kept inside the panel.
CEqPanel::ValueLabelLayout CEqPanel::valueLabelLayout(int n) const {
    const EqBand& b = model_.band(n);
    const QPointF m = markerPosition(n);
    const QFontMetricsF fm(gridFont_);
    // One pixel of spacing above the rounded font height. A font 12.3 px high gives 14 px lines
    // and a 48 px backdrop with the 3 px padding.
    const double lineHeight = std::ceil(fm.height()) + 1.0;
    // The caption column is as wide as "G:" plus 2 px; drawValueLabels indents the values by the
    // same amount.
    const double caption = fm.horizontalAdvance(QStringLiteral("G:")) + 2.0;
    double value = 0.0;
    for (const std::string& text : {formatFrequency(b.freq), formatGain(b.gain), formatQ(b.q)})
        value = std::max(value, fm.horizontalAdvance(QString::fromStdString(text)));
    const double w = std::ceil(caption + value) + 2.0 * kLabelPadding;
    const double h = 3.0 * lineHeight + 2.0 * kLabelPadding;
    const double below = m.y() + kLabelGap;
    const double above = m.y() - kLabelGap - h;
    // Bands cut by more than 0.01 dB put the label above the marker, others below it.
    double top = b.gain < -0.01f ? above : below;
    // The later test wins: a label that fits neither above nor below ends up above.
    if (top < 1.0) top = below;
    if (top + h > height() - 1.0) top = above;
    // The max keeps the upper bound at least 1 when the panel is narrower than the label, so
    // std::clamp never gets a lower bound above its upper one.
    const double left = std::clamp(m.x() - w / 2.0, 1.0, std::max(1.0, width() - 1.0 - w));
    ValueLabelLayout layout;
    layout.backdrop = QRectF(left, top, w, h);
    for (std::size_t i = 0; i < layout.lines.size(); ++i)
        layout.lines[i] =
            QRectF(left + kLabelPadding, top + kLabelPadding + static_cast<double>(i) * lineHeight,
                   w - 2.0 * kLabelPadding, lineHeight);
    return layout;
}

void CEqPanel::drawValueLabels(QPainter& p, int n) const {
    const EqBand& b = model_.band(n);
    const std::array<std::pair<QString, QString>, 3> lines{{
        {QStringLiteral("F:"), QString::fromStdString(formatFrequency(b.freq))},
        {QStringLiteral("G:"), QString::fromStdString(formatGain(b.gain))},
        {QStringLiteral("Q:"), QString::fromStdString(formatQ(b.q))},
    }};
    const ValueLabelLayout layout = valueLabelLayout(n);
    p.setPen(Qt::NoPen);
    // A mostly opaque backdrop in the panel's background colour keeps labels readable over curves
    // and the grid.
    p.setBrush(QColor(20, 20, 20, 0xD8));
    p.drawRoundedRect(layout.backdrop, 3.0, 3.0);
    p.setBrush(Qt::NoBrush);
    p.setFont(gridFont_);
    const QFontMetricsF fm(gridFont_);
    const double caption = fm.horizontalAdvance(QStringLiteral("G:")) + 2.0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const QRectF& r = layout.lines[i];
        // Text is placed by baseline, one ascent below the line box's top.
        const double baseline = r.top() + fm.ascent();
        p.setPen(QColor(180, 180, 180));
        p.drawText(QPointF(r.left(), baseline), lines[i].first);
        p.setPen(QColor(16, 255, 16));
        p.drawText(QPointF(r.left() + caption, baseline), lines[i].second);
    }
}

QRectF CEqPanel::titleRect() const {
    const std::string_view title = eqTitle(model_.eqNumber(), language_);
    const QFontMetricsF fm(panelFont_);
    const double w =
        fm.horizontalAdvance(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())));
    const QRectF plot = plotRect();
    const double right = plot.right() - 2;
    const double bottom = plot.top() - 1;
    // Mirrors the box drawBackground draws the title in, right-aligned 2 px inside the plot and
    // ending 1 px above it.
    return QRectF(right - w, bottom - fm.height(), w, fm.height());
}

QFont CEqPanel::statusFontFor(const QString& whole) const {
    // Clear of the title by a gap; down to about half the size at most.
    const double room = titleRect().left() - 8.0 - kLeftInset;
    QFont f = statusFont_;
    // At most seven 10% shrinks: 0.9^7 is about 0.48. The floor is 6 px for pixel-sized fonts and
    // 5 pt for point-sized ones.
    for (int i = 0; i < 7 && QFontMetricsF(f).horizontalAdvance(whole) > room; ++i) {
        if (f.pixelSize() > 0) {
            f.setPixelSize(std::max(6, f.pixelSize() * 9 / 10));
        } else {
            f.setPointSizeF(std::max(5.0, f.pointSizeF() * 0.9));
        }
    }
    return f;
}

QRectF CEqPanel::statusLineRect(int n) const {
    // An out-of-range band gives an empty rectangle.
    if (n < 0 || n >= model_.bandCount()) return {};
    const StatusLine status = statusLine(model_.band(n), language_);
    const QString whole = QString::fromStdString(status.text + status.gainText);
    const QFontMetricsF fm(statusFontFor(whole));
    // Starts at the plot's left inset, 3 px below the panel's top, like drawStatusLine.
    return QRectF(kLeftInset, 3, fm.horizontalAdvance(whole), fm.height());
}

void CEqPanel::drawStatusLine(QPainter& p, int n) const {
    const StatusLine status = statusLine(model_.band(n), language_);
    const QString text = QString::fromStdString(status.text);
    // The font is chosen for both runs together, so the gain part fits as well.
    const QFont font = statusFontFor(text + QString::fromStdString(status.gainText));
    p.setFont(font);
    const QFontMetrics fm(font);
    const QPoint at(kLeftInset, 3 + fm.ascent());
    p.setPen(fromRgb(kStatusColour));
    p.drawText(at, text);
    p.setPen(fromRgb(status.gainColour));
    // The gain text follows the main text directly, in its own colour.
    p.drawText(at + QPoint(fm.horizontalAdvance(text), 0), QString::fromStdString(status.gainText));
}

}  // namespace v36
