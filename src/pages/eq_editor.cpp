/*
 * Edits one EQ, numbered eq_. A graph panel sits on the left; on the right a stack switches
 * between a band grid and a single-band editor with type buttons and gain, frequency and Q sliders
 * and boxes, with an optional button row and import, export and copy buttons below. Edits from the
 * panel, grid, buttons, sliders and boxes go through requestBand, which checks the request on a
 * copy of the model and passes the accepted values to the panel. commit then compares the band's
 * sections with sent_ and applies an Edit only when they differ. loadFromStore reloads the model,
 * grid and sent_ while loading_ mutes the resulting signals; selected_ (-1 for none) chooses which
 * stack page shows.
 */
#include "pages/eq_editor.h"
#include "app/file_path.h"

#include <QBoxLayout>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QRadioButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <algorithm>
#include <cmath>

#include "app/page.h"
#include "context/device_context.h"
#include "controls/bmp_slider.h"
#include "controls/control_fonts.h"
#include "controls/eq_panel.h"
#include "controls/image_button.h"
#include "pages/eq_import_dlg.h"
#include "pages/page_support.h"
#include "pages/tool_dialog_parts.h"
#include "protocol/eq_access.h"
#include "protocol/eq_text.h"
#include "protocol/mode_file.h"

namespace v36 {

namespace {

// A type name in Chinese and English, chosen with pick.
struct TypeText {
    const char* zh;
    const char* en;
};
// Type codes 0..5 as the grid names them.
constexpr std::array<TypeText, 6> kTypeNames{{{"关闭", "OFF"},
                                              {"参量", "PEQ"},
                                              {"低通", "LP"},
                                              {"高通", "HP"},
                                              {"低架", "LS"},
                                              {"高架", "HS"}}};

// Gain, frequency and Q sliders: tenths of a decibel, hertz, hundredths.
constexpr int kGainSliderMin = -150;
constexpr int kGainSliderMax = 150;
constexpr int kFrequencySliderMin = 20;
constexpr int kFrequencySliderMax = 20000;
constexpr int kQSliderMin = 10;
// The Q slider's top is 30.00 for PEQ and 2.00 for the other types; position 71 means Q 0.71.
constexpr int kQSliderMaxPeq = 3000;
constexpr int kQSliderMaxOther = 200;

constexpr int kEditWidth = 64;
// Caps the type group and the three slider groups on a tall page.
constexpr int kMaxEditorHeight = 420;

// Converts the number the grid's leadingNumber finds at the start of the text; QString::toFloat
// gives 0 when the text is not a number, which the frequency and Q paths treat as no value.
float leadingNumber(const QString& text) {
    return CGridListCtrl::leadingNumber(text).toFloat();
}

QString frequencyText(int hz) {
    return QStringLiteral("%1Hz").arg(hz);
}

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

QString utf8(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QString title(int eq, int language) {
    return utf8(eqTitle(eq, language));
}

// The file dialogs' filter of filter lists.
QString filterListFilter(int language) {
    return pick(language, "滤波器列表 (*.txt);;所有文件 (*)",
                "Filter lists (*.txt);;All files (*)");
}

// One line per note, each in the given language.
QStringList noteTexts(const std::vector<EqTextNote>& notes, int language) {
    QStringList out;
    for (const EqTextNote& n : notes)
        out << utf8(n.textFor(language));
    return out;
}

}  // namespace

// The build order matters: ApplyLanguage at the end uses the grid, the band editor and the file
// buttons, so each must exist before it runs.
CEqEditor::CEqEditor(CAppServices& app, QWidget* parent) : QWidget(parent), app_(app) {
    panel_ = new CEqPanel(this);
    setControlId(panel_, kPanelId);
    panel_->setMinimumSize(360, 200);
    panel_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    stack_ = new QStackedWidget(this);
    buildGrid();
    buildBandEditor();
    // The grid is stack page 0 and the band editor page 1; showGrid and the selection handlers
    // switch between them.
    stack_->addWidget(grid_);
    stack_->addWidget(editor_);

    auto* buttons = new QWidget(this);
    buttonRow_ = new QHBoxLayout(buttons);
    buttonRow_->setContentsMargins(0, 0, 0, 0);
    buttonRow_->setSpacing(4);
    // The row stays hidden until showButtonRow finds widgets that the owner added to it.
    buttons->hide();

    auto* right = new QVBoxLayout;
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(4);
    right->addWidget(stack_, 1);
    right->addWidget(buttons);
    buildFileButtons(right);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(panel_, 1);
    row->addLayout(right);

    connect(panel_, &CEqPanel::bandChanged, this,
            [this](int band, const EqBand&) { onPanelBand(band); });
    connect(panel_, &CEqPanel::selectionCleared, this, &CEqEditor::onPanelCleared);
    // The panel starts on eq_'s number and band count; its values come only when selectEq or
    // RefreshFromStore loads the store.
    panel_->setEqNumber(eq_);
    panel_->setBandCount(eqBandCount(eq_));
    grid_->setAllRowColors(style_.rowText, style_.rowBackground);
    ApplyLanguage();
}

// ---------------------------------------------------------------------------
// Building

void CEqEditor::buildGrid() {
    grid_ = new CGridListCtrl(this);
    grid_->setControlId(kGridId);
    setControlId(grid_, kGridId);
    grid_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    grid_->setMinimumHeight(120);
    // The vertical bar is always shown, so fitGridWidth can count its width without the width
    // changing as rows are added.
    grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(grid_, &CGridListCtrl::cellEdited, this, &CEqEditor::onGridEdited);
    connect(grid_, &QTableWidget::cellClicked, this, [this](int row, int) {
        // Clicks on rows beyond the EQ's point count are not reported.
        if (row >= 0 && row < eqPointCount(eq_)) emit gridRowClicked(row);
    });
}

void CEqEditor::buildBandEditor() {
    editor_ = new QWidget(this);
    auto* row = new QHBoxLayout(editor_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);

    auto* left = new QVBoxLayout;
    left->setSpacing(2);
    typeGroup_ = new QGroupBox(editor_);
    setControlId(typeGroup_, kTypeGroupId);
    auto* types = new QVBoxLayout(typeGroup_);
    types->setContentsMargins(6, 4, 4, 4);
    types->setSpacing(2);
    for (int k = 0; k < 5; ++k) {
        auto* b = new QRadioButton(typeGroup_);
        // Checked by the band shown; a click always sets the type.
        b->setAutoExclusive(false);
        setControlId(b, kFirstTypeButtonId + k);
        // Button k carries type k + 1 (PEQ to HS), so OFF has no button; the labels are the
        // English names.
        b->setText(utf8(kTypeNames[static_cast<std::size_t>(k + 1)].en));
        connect(b, &QRadioButton::clicked, this, [this, k] { onTypeButton(k + 1); });
        typeButtons_[static_cast<std::size_t>(k)] = b;
        types->addWidget(b);
    }
    left->addWidget(typeGroup_);
    bandNumber_ = new QLabel(editor_);
    setControlId(bandNumber_, kBandNumberId);
    bandNumber_->setFont(controlFont(FontRole::Latin, 24, QFont::Bold));
    QPalette green = bandNumber_->palette();
    green.setColor(QPalette::WindowText, QColor(20, 200, 20));
    bandNumber_->setPalette(green);
    bandNumber_->setAlignment(Qt::AlignCenter);
    left->addWidget(bandNumber_);
    left->addStretch(1);
    typeGroup_->setMaximumHeight(kMaxEditorHeight);
    row->addLayout(left);

    // Each entry gives one slider group's ids and the member that receives its edit box; index i
    // also matches sliderColumns_[i], which the slider getters rely on.
    const struct {
        int group, slider, edit;
        QLineEdit** out;
    } columns[] = {{kGainGroupId, kGainSliderId, kGainEditId, &gainEdit_},
                   {kFrequencyGroupId, kFrequencySliderId, kFrequencyEditId, &frequencyEdit_},
                   {kQGroupId, kQSliderId, kQEditId, &qEdit_}};
    for (std::size_t i = 0; i < 3; ++i) {
        auto* group = new QGroupBox(editor_);
        setControlId(group, columns[i].group);
        auto* v = new QVBoxLayout(group);
        v->setContentsMargins(4, 4, 4, 4);
        v->setSpacing(4);
        auto* column = new CSliderColumn(columns[i].slider, group);
        sliderColumns_[i] = column;
        v->addWidget(column, 1, Qt::AlignHCenter);
        auto* edit = new QLineEdit(group);
        setControlId(edit, columns[i].edit);
        edit->setFixedWidth(kEditWidth);
        edit->setAlignment(Qt::AlignCenter);
        v->addWidget(edit, 0, Qt::AlignHCenter);
        *columns[i].out = edit;
        // On a tall page the sliders stay a hand's travel long.
        group->setMaximumHeight(kMaxEditorHeight);
        row->addWidget(group, 0, Qt::AlignTop);
        // All three sliders share onSlider, which tells them apart by control id.
        connect(column->slider(), &CXBmpSlider::sliderChanged, this, &CEqEditor::onSlider);
        // Return in any box applies every changed box under the selected band's merge key.
        connect(edit, &QLineEdit::returnPressed, this, [this] { applyEdits(mergeKey(selected_)); });
    }
    gainSlider()->setRange(kGainSliderMin, kGainSliderMax);
    frequencySlider()->setRange(kFrequencySliderMin, kFrequencySliderMax);
    // The Q range starts at the PEQ maximum; showBand narrows it for other types.
    qSlider()->setRange(kQSliderMin, kQSliderMaxPeq);
}

// Columns are rebuilt only when the type column width changes, and colours are repainted only when
// one of them differs.
void CEqEditor::setGridStyle(const EqGridStyle& style) {
    const EqGridStyle old = style_;
    style_ = style;
    if (style.typeColumnWidth != old.typeColumnWidth) ApplyLanguage();
    if (style.rowText != old.rowText || style.rowBackground != old.rowBackground)
        grid_->setAllRowColors(style_.rowText, style_.rowBackground);
}

// The grid is as wide as its columns; the band editor takes its place.
void CEqEditor::fitGridWidth() {
    // The band editor stays hidden until a band is chosen, and a hidden
    // widget's nested layouts keep what they measured before its captions
    // were set: they measure again now, so that showing it moves nothing.
    for (QLayout* l : editor_->findChildren<QLayout*>())
        l->invalidate();
    // The width is the frame on both sides plus the scroll bar, with the column widths summed from
    // column 1.
    int width = 2 * grid_->frameWidth() + grid_->verticalScrollBar()->sizeHint().width();
    for (int c = 1; c < grid_->columnCount(); ++c)
        width += grid_->columnWidth(c);
    grid_->setFixedWidth(width);
    // The stack takes the wider of the grid and the band editor's minimum, so switching pages does
    // not resize it.
    stack_->setFixedWidth(std::max(width, editor_->minimumSizeHint().width()));
}

// Extra columns follow the Q column; extra i sits in column kQColumn + 1 + i, and ApplyLanguage
// rebuilds the columns to include it.
void CEqEditor::addExtraColumn(ExtraColumn column) {
    extras_.push_back(std::move(column));
    ApplyLanguage();
}

void CEqEditor::showButtonRow() {
    buttonRow_->parentWidget()->setVisible(buttonRow_->count() > 0);
}

CXBmpSlider* CEqEditor::gainSlider() const {
    // The static casts rely on buildBandEditor having stored a CSliderColumn in each of the three
    // slots.
    return static_cast<CSliderColumn*>(sliderColumns_[0])->slider();
}

CXBmpSlider* CEqEditor::frequencySlider() const {
    return static_cast<CSliderColumn*>(sliderColumns_[1])->slider();
}

CXBmpSlider* CEqEditor::qSlider() const {
    return static_cast<CSliderColumn*>(sliderColumns_[2])->slider();
}

QRadioButton* CEqEditor::typeButton(int type) const {
    // Returns null outside 1..5; the callers loop only over 1..5.
    if (type < 1 || type > 5) return nullptr;
    return typeButtons_[static_cast<std::size_t>(type - 1)];
}

bool CEqEditor::bandEditorShown() const {
    return stack_->currentWidget() == editor_;
}

const EqGraphModel& CEqEditor::model() const {
    return panel_->model();
}

QString CEqEditor::typeName(int type, int language) {
    // A code outside 0..5 is shown as its number rather than a name.
    if (type < 0 || type > 5) return QString::number(type);
    const TypeText& t = kTypeNames[static_cast<std::size_t>(type)];
    return pick(language, t.zh, t.en);
}

// ---------------------------------------------------------------------------
// Loading

void CEqEditor::selectEq(int eq) {
    if (!isEqNumber(eq)) return;
    // Reloading the EQ already shown keeps the selected band; another EQ drops it.
    const bool same = eq == eq_;
    eq_ = eq;
    loadFromStore(same);
    updateCopyButton();
}

void CEqEditor::ApplyLanguage() {
    const int lang = app_.languageIndex();
    panel_->setLanguage(lang);
    // The widths of the band grid, or wider where the font needs it for the
    // widest value.
    const QString typeTitle = pick(lang, "类型", "Type");
    QStringList types{typeTitle};
    // The type column is measured against its title and every name from OFF to HS.
    for (int t = 0; t <= 5; ++t)
        types << typeName(t, lang);
    std::vector<CGridListCtrl::Column> columns{
        {QString(),
         fitColumnWidth(grid_, 30, {QStringLiteral("40")}),
         CGridListCtrl::ColumnKind::ReadOnly,
         {}},
        {typeTitle,
         fitColumnWidth(grid_, style_.typeColumnWidth, types),
         CGridListCtrl::ColumnKind::DropDown,
         {}},
        {pick(lang, "增益", "Gain"),
         fitColumnWidth(grid_, 60, {pick(lang, "增益", "Gain"), QStringLiteral("+15.0dB")}),
         CGridListCtrl::ColumnKind::Number,
         {}},
        {pick(lang, "频率", "Freq"),
         fitColumnWidth(grid_, 60, {pick(lang, "频率", "Freq"), QStringLiteral("20000Hz")}),
         CGridListCtrl::ColumnKind::Number,
         {}},
        {pick(lang, "Q值", "Q"),
         fitColumnWidth(grid_, 50, {pick(lang, "Q值", "Q"), QStringLiteral("30.00")}),
         CGridListCtrl::ColumnKind::Number,
         {}},
    };
    // The drop-down offers codes 1..5 only, so OFF cannot be picked; onGridEdited maps the text
    // back to a code.
    for (int t = 1; t <= 5; ++t)
        columns[1].choices << typeName(t, lang);
    for (const ExtraColumn& extra : extras_)
        columns.push_back(extra.column);
    grid_->setColumns(columns);
    // The columns are fitted first, then every row is rewritten in the new language.
    fitGridWidth();
    writeGridRows();
    importButton_->setCaption(pick(lang, "导入…", "Import…"));
    exportButton_->setCaption(pick(lang, "导出…", "Export…"));
    copyButton_->setCaption(pick(lang, "复制到…", "Copy to…"));
    for (CGdipButton* b : {importButton_, exportButton_, copyButton_})
        b->setMinimumWidth(b->minimumSizeHint().width());
    updateCopyButton();
}

void CEqEditor::RefreshFromStore() {
    loadFromStore(true);
}

void CEqEditor::loadFromStore(bool keepSelection) {
    // loading_ makes onPanelBand, onSlider and onGridEdited ignore the signals this reload causes,
    // so nothing loaded is committed back.
    loading_ = true;
    const ParamStore& store = app_.device().store;
    const int kept = keepSelection ? selected_ : -1;
    panel_->setEqNumber(eq_);
    loadEqFromStore(store, panel_->model(), eq_);
    panel_->setBypass(isEqBypassed(store, eq_));
    // Rows are rebuilt only when the point count differs from the grid's.
    if (grid_->rowCount() != eqPointCount(eq_)) grid_->setRows(eqPointCount(eq_));
    writeGridRows();
    // sent_ now matches the store, so commit sends nothing until a band really changes.
    rememberSent();
    // The band stays selected while the graph still shows it; its editor
    // shows the values loaded now and is never hidden, so the focus stays in
    // the box that had it.
    if (kept >= 0 && kept < eqPointCount(eq_) && panel_->selectBand(kept)) {
        showBand(kept);
        loading_ = false;
        return;
    }
    panel_->clearSelection();
    // No row stays marked from the EQ's earlier bands (a reset, another EQ).
    grid_->clearSelection();
    // Clearing the current cell as well leaves no focus row behind from the earlier bands.
    grid_->setCurrentCell(-1, -1);
    loading_ = false;
    selected_ = -1;
    showGrid();
}

void CEqEditor::rememberSent() {
    const int points = eqPointCount(eq_);
    // sent_ has exactly one entry per point; commit ignores bands outside it.
    sent_.assign(static_cast<std::size_t>(points), {});
    for (int b = 0; b < points; ++b)
        sent_[static_cast<std::size_t>(b)] = bandSections(eq_, panel_->model().bands(), b);
}

int CEqEditor::shownType(int band) const {
    const EqGraphModel& m = panel_->model();
    // A subwoofer point shows the type classified from its sections; every other band shows its
    // stored type.
    if (eq_ == kEqSub && band >= 0 && band < kSubPoints)
        return classifySubPoint(subPointTypes(m.bands(), band)).shownType;
    return m.band(band).type;
}

void CEqEditor::writeGridRow(int band) {
    if (band < 0 || band >= grid_->rowCount()) return;
    const int lang = app_.languageIndex();
    const EqBand& b = panel_->model().band(band);
    // The row's cells are written from the panel's model with the shared formatters used by the
    // band editor.
    grid_->setCellText(band, kNumberColumn, qs(formatBandNumber(band)));
    grid_->setCellText(band, kTypeColumn, typeName(shownType(band), lang));
    grid_->setCellText(band, kGainColumn, qs(formatGain(b.gain)));
    grid_->setCellText(band, kFrequencyColumn, qs(formatFrequency(b.freq)));
    grid_->setCellText(band, kQColumn, qs(formatQ(b.q)));
    // A locked band offers only its gain; the other cells say why.
    const bool locked = isLockedBand(eq_, band);
    // The reason is passed with each locked cell; unlocked bands get the same call with locked set
    // to false.
    const QString why =
        pick(lang, "此频段已锁定：只可调节增益", "A locked band: only its gain changes");
    for (const int column : {kTypeColumn, kFrequencyColumn, kQColumn})
        grid_->setCellLocked(band, column, locked, why);
    // An extra column without a text function keeps whatever its cells already hold.
    for (std::size_t i = 0; i < extras_.size(); ++i) {
        if (extras_[i].text)
            grid_->setCellText(band, kQColumn + 1 + static_cast<int>(i), extras_[i].text(band));
    }
}

void CEqEditor::writeGridRows() {
    for (int b = 0; b < grid_->rowCount(); ++b)
        writeGridRow(b);
}

void CEqEditor::showGrid() {
    stack_->setCurrentWidget(grid_);
}

// The band editor shows band `band`: its values in the edit boxes and on the
// sliders, its type on the buttons; the gain only for types that have one,
// and on a locked band nothing but the gain.
void CEqEditor::showBand(int band) {
    // The caller's loading_ is restored at the end, so a call from loadFromStore leaves it set
    // while the sliders move.
    const bool wasLoading = loading_;
    loading_ = true;
    const EqBand& b = panel_->model().band(band);
    gainEdit_->setText(qs(formatGain(b.gain)));
    // Gain positions are tenths of a decibel: -3.5 dB gives -35.
    gainSlider()->setPosition(static_cast<int>(std::lround(b.gain * 10.0f)));
    frequencyEdit_->setText(qs(formatFrequency(b.freq)));
    frequencySlider()->setPosition(static_cast<int>(std::lround(b.freq)));
    // The range is set from this band's type before the position, so the position is placed within
    // the right range.
    qSlider()->setRange(kQSliderMin, b.type == kPeq ? kQSliderMaxPeq : kQSliderMaxOther);
    qSlider()->setPosition(static_cast<int>(std::lround(b.q * 100.0f)));
    qEdit_->setText(qs(formatQ(b.q)));
    // Bands are shown one-based: band 0 shows as 1.
    bandNumber_->setText(QString::number(band + 1));
    const int type = shownType(band);
    for (int k = 1; k <= 5; ++k)
        typeButton(k)->setChecked(k == type);
    // Gain availability follows the stored type, while the checked button follows shownType.
    const bool gain = hasGain(b.type);
    gainSlider()->setEnabled(gain);
    gainEdit_->setEnabled(gain);
    const bool free = !isLockedBand(eq_, band);
    typeGroup_->setEnabled(free);
    frequencySlider()->setEnabled(free);
    frequencyEdit_->setEnabled(free);
    qSlider()->setEnabled(free);
    qEdit_->setEnabled(free);
    loading_ = wasLoading;
}

// ---------------------------------------------------------------------------
// Editing

QString CEqEditor::mergeKey(int band) const {
    // The merge key passed to commit for this EQ and band.
    return QString::fromStdString(bandMergeKey(eq_, band));
}

// Sends a band only when its sections differ from those last sent; sent_ is then updated, so
// repeating the same values sends nothing.
void CEqEditor::commit(int band, const QString& key) {
    if (band < 0 || static_cast<std::size_t>(band) >= sent_.size()) return;
    const std::span<const EqBand> bands = panel_->model().bands();
    std::vector<SectionSetting> now = bandSections(eq_, bands, band);
    std::vector<SectionSetting>& known = sent_[static_cast<std::size_t>(band)];
    // A hit or a release that changed nothing makes no step.
    if (now.empty() || now == known) return;
    Edit edit = bandEdit(eq_, bands, band);
    edit.merging(key.toStdString());
    app_.edits().apply(std::move(edit));
    known = std::move(now);
}

void CEqEditor::requestBand(int band, BandRequest request) {
    // The request carries the EQ and a one-based band: band 0 becomes 1.
    request.eq = eq_;
    request.band = band + 1;
    // The rules run on a copy; the panel then takes the band as they left it.
    EqGraphModel copy = panel_->model();
    // With RequestPolicy::Clamp, a rejected request or one that changes nothing leaves the panel
    // untouched.
    const RequestResult r = v36::requestBand(copy, request, RequestPolicy::Clamp);
    if (!r.ok() || !r.changes) return;
    const EqBand& b = copy.band(band);
    const int type = shownBandType(eq_, copy.bands(), band);
    // Only the fields the request named are pushed to the panel, and the type only when the shown
    // type differs.
    if (request.type && type != shownType(band)) panel_->setType(band, type);
    if (request.freq) panel_->setFrequency(band, b.freq);
    if (request.gain) panel_->setGain(band, b.gain);
    if (request.q) panel_->setQ(band, b.q);
}

void CEqEditor::onPanelBand(int band) {
    // Changes during a load and bands beyond the point count are ignored.
    if (loading_ || band < 0 || band >= eqPointCount(eq_)) return;
    // The stack switches to the band editor only when nothing was selected before; a change of
    // band leaves the page as it is.
    const bool wasNone = selected_ < 0;
    selected_ = band;
    showBand(band);
    writeGridRow(band);
    if (QTableWidgetItem* item = grid_->item(band, kNumberColumn)) grid_->scrollToItem(item);
    // A drag on the panel reaches the store through this commit, under the band's merge key.
    commit(band, mergeKey(band));
    if (wasNone) stack_->setCurrentWidget(editor_);
    emit bandSelected(band);
}

void CEqEditor::onPanelCleared() {
    selected_ = -1;
    showGrid();
    emit selectionCleared();
}

void CEqEditor::onTypeButton(int type) {
    // The Q range follows the clicked type at once, even when no band takes it.
    qSlider()->setRange(kQSliderMin, type == kPeq ? kQSliderMaxPeq : kQSliderMaxOther);
    // With no band selected, or on a locked band, the buttons only mirror the click and nothing
    // changes.
    if (selected_ < 0 || isLockedBand(eq_, selected_)) {
        for (int k = 1; k <= 5; ++k)
            typeButton(k)->setChecked(k == type);
        return;
    }
    BandRequest request;
    request.type = type;
    requestBand(selected_, request);
    // An empty key is used for a type change.
    commit(selected_, QString());
    showBand(selected_);
    writeGridRow(selected_);
    emit bandSelected(selected_);
}

void CEqEditor::onSlider(int controlId, int position) {
    // showBand moves the sliders while loading_ is set, so those moves do not come back here as
    // edits.
    if (loading_ || selected_ < 0) return;
    switch (controlId) {
        case kGainSliderId:
            // The slider writes its value into the box and applyEdits picks up the changed box:
            // position -35 becomes formatGain(-3.5).
            gainEdit_->setText(qs(formatGain(static_cast<float>(position) / 10.0f)));
            applyEdits(mergeKey(selected_));
            break;
        case kFrequencySliderId:
            frequencyEdit_->setText(frequencyText(position));
            applyEdits(mergeKey(selected_));
            break;
        case kQSliderId:
            qEdit_->setText(qs(formatQ(static_cast<float>(position) / 100.0f)));
            applyEdits(mergeKey(selected_));
            break;
        default:
            break;
    }
}

// The band takes every edit box whose text no longer reads as its value:
// the one a slider just wrote and whatever the user typed. The others keep
// the band's exact values (a dragged frequency is not rounded to the hertz).
void CEqEditor::applyEdits(const QString& key) {
    const int band = selected_;
    if (band < 0) return;
    const EqBand& b = panel_->model().band(band);
    BandRequest request;
    // Disabled boxes never make a request, which keeps a locked band's frequency and Q, and types
    // without gain, untouched.
    if (gainEdit_->isEnabled() && gainEdit_->text() != qs(formatGain(b.gain)))
        request.gain = static_cast<double>(leadingNumber(gainEdit_->text()));
    if (frequencyEdit_->isEnabled() && frequencyEdit_->text() != qs(formatFrequency(b.freq)))
        request.freq = static_cast<double>(leadingNumber(frequencyEdit_->text()));
    // A Q that reads as nothing is no request.
    if (const float q = leadingNumber(qEdit_->text());
        qEdit_->isEnabled() && qEdit_->text() != qs(formatQ(b.q)) && q != 0.0f)
        request.q = static_cast<double>(q);
    // showBand then rewrites every box from the band, so a clamped or rejected value is replaced
    // by what the band holds.
    requestBand(band, request);
    showBand(band);
    writeGridRow(band);
    commit(band, key);
    emit bandSelected(band);
}

void CEqEditor::onGridEdited(int row, int column, const QString& text) {
    if (loading_ || row < 0 || row >= eqPointCount(eq_)) return;
    switch (column) {
        case kTypeColumn: {
            const int lang = app_.languageIndex();
            int type = 0;
            // The text is matched against the names of codes 1..5 in the current language; no
            // match leaves type 0 and makes no request.
            for (int t = 1; t <= 5; ++t) {
                if (text == typeName(t, lang)) type = t;
            }
            if (type != 0) {
                BandRequest request;
                request.type = type;
                requestBand(row, request);
            }
            break;
        }
        case kGainColumn: {
            BandRequest request;
            request.gain = static_cast<double>(leadingNumber(text));
            requestBand(row, request);
            break;
        }
        case kFrequencyColumn: {
            BandRequest request;
            // A frequency that reads as 0 leaves the request empty.
            if (const float freq = leadingNumber(text); freq != 0.0f)
                request.freq = static_cast<double>(freq);
            requestBand(row, request);
            break;
        }
        case kQColumn: {
            BandRequest request;
            if (const float q = leadingNumber(text); q != 0.0f) request.q = static_cast<double>(q);
            requestBand(row, request);
            break;
        }
        default: {
            // As an unsigned value, the index is checked against extras_ only after column >
            // kQColumn; column kQColumn + 2 gives extra 1.
            const auto extra = static_cast<std::size_t>(column - kQColumn - 1);
            if (column > kQColumn && extra < extras_.size() && extras_[extra].edited)
                extras_[extra].edited(row, text);
            break;
        }
    }
    // Every grid edit ends in commit, which sends nothing when the sections did not change.
    commit(row, QString());
    writeGridRow(row);
    if (row == selected_) showBand(row);
    emit gridBandEdited(row);
}

void CEqEditor::applyCrossoverFamily(int family, int point) {
    // Families exist only on the subwoofer's first kSubPoints points.
    if (eq_ != kEqSub || point < 0 || point >= kSubPoints) return;
    panel_->applyCrossoverFamily(point, family);
    commit(point, QString());
    if (point == selected_) showBand(point);
    writeGridRow(point);
}

void CEqEditor::applyBands(const EqGraphModel& after, std::span<const int> bands,
                           const EditText& text) {
    // A model for another EQ, or one with a different band count, is ignored.
    if (after.eqNumber() != eq_ || after.bandCount() != panel_->model().bandCount()) return;
    EqGraphModel& m = panel_->model();
    // Only the type, frequency, gain and Q are copied into the panel's bands.
    for (int n = 0; n < m.bandCount(); ++n) {
        EqBand& to = m.band(n);
        const EqBand& from = after.band(n);
        to.type = from.type;
        to.freq = from.freq;
        to.gain = from.gain;
        to.q = from.q;
    }
    panel_->recomputeAll();
    // All the listed bands go in one edit, and sent_ is rebuilt from the model afterwards.
    app_.edits().apply(bandsEdit(eq_, m.bands(), bands, text));
    rememberSent();
    writeGridRows();
    if (selected_ >= 0) showBand(selected_);
}

// ---------------------------------------------------------------------------
// Bypass and reset

bool CEqEditor::isBypassed() {
    // Reads the store and, as a side effect, brings the panel's bypass display into line with it.
    const bool on = isEqBypassed(app_.device().store, eq_);
    panel_->setBypass(on);
    return on;
}

void CEqEditor::toggleBypass() {
    const ParamStore& store = app_.device().store;
    // An EQ whose bypass word is negative cannot be bypassed.
    if (eqBypassWord(eq_) < 0) return;
    const bool bypassed = !isEqBypassed(store, eq_);
    app_.edits().apply(eqBypassEdit(store, eq_, bypassed));
    panel_->setBypass(bypassed);
}

void CEqEditor::reset() {
    app_.edits().apply(eqResetEdit(eq_));
    // Reloading keeps the selected band, so its editor shows the reset values.
    RefreshFromStore();
}

// ---------------------------------------------------------------------------
// Filter lists and copies

void CEqEditor::buildFileButtons(QBoxLayout* column) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    // The captions are set in ApplyLanguage.
    importButton_ = actionButton(this, 0);
    exportButton_ = actionButton(this, 0);
    copyButton_ = actionButton(this, 0);
    for (CGdipButton* b : {importButton_, exportButton_, copyButton_}) {
        b->setFocusPolicy(Qt::TabFocus);
        b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        row->addWidget(b, 1);
    }
    column->addLayout(row);
    copyMenu_ = new QMenu(this);
    connect(importButton_, &CGdipButton::clicked, this, &CEqEditor::importFile);
    connect(exportButton_, &CGdipButton::clicked, this, &CEqEditor::exportFile);
    connect(copyButton_, &CGdipButton::clicked, this, &CEqEditor::openCopyMenu);
}

void CEqEditor::updateCopyButton() {
    // Recomputed on each EQ change and language change; without targets the button is disabled and
    // its tooltip says why.
    const bool any = !copyTargets().empty();
    copyButton_->setEnabled(any);
    copyButton_->setToolTip(any ? QString()
                                : pick(app_.languageIndex(), "没有频段数相同的其他均衡器",
                                       "No other EQ has the same number of bands"));
}

void CEqEditor::tell(QMessageBox::Icon icon, const QString& caption, const QStringList& lines) {
    app_.messageBox({icon, caption, lines.join(QLatin1Char('\n')), QMessageBox::Ok});
}

QString CEqEditor::lineReport(const EqTextParse& parsed, const EqTextImport& fitted, int language) {
    QStringList out;
    // Parsed lines and their fates are paired by index up to the shorter list; blank lines are
    // left out.
    for (std::size_t n = 0; n < parsed.lines.size() && n < fitted.lines.size(); ++n) {
        const EqTextLine& line = parsed.lines[n];
        if (line.kind == EqTextLineKind::Blank) continue;
        const EqTextLineFate& fate = fitted.lines[n];
        QString entry = (language == kEnglish ? QStringLiteral("Line %1: %2 — %3")
                                              : QStringLiteral("第 %1 行：%2 — %3"))
                            .arg(line.number)
                            .arg(CEqImportDlg::fateText(line, fate, language), utf8(line.text));
        for (const EqTextNote& note : fate.notes)
            entry += QStringLiteral("\n    ") + utf8(note.textFor(language));
        out << entry;
    }
    return out.join(QLatin1Char('\n'));
}

void CEqEditor::importFile() {
    const int lang = app_.languageIndex();
    const QString caption = pick(lang, "导入均衡", "Import EQ");
    // The dialogs below run loops of their own, during which the page or
    // the window it belongs to may go: nothing of either is used after that.
    QPointer<CEqEditor> self(this);
    const QString path = app_.fileDialog(
        FileDialogRequest(false, {}, filterListFilter(lang), QStringLiteral("txt")));
    if (!self || path.isEmpty()) return;
    // A filter list is small: reading one byte past the limit tells a
    // larger file.
    const FileRead read = readFileHead(filePath(path), kEqTextMaxBytes + 1);
    if (!read.result) {
        tell(QMessageBox::Warning, caption,
             {pick(lang, "无法读取文件：", "Cannot read the file:"),
              QDir::toNativeSeparators(path)});
        return;
    }
    // The preview parses the file against the current model, and its result is checked before it
    // is ever shown.
    QPointer<CEqImportDlg> preview = new CEqImportDlg(app_, QFileInfo(path).fileName(),
                                                      parseEqText(read.bytes), model(), window());
    if (!preview->result().ok()) {
        QStringList lines{QFileInfo(path).fileName()};
        lines << noteTexts(preview->result().errors, lang);
        // Every line of the file with what became of it, under the box's
        // details: the summary names only the first few.
        const QString details = lineReport(preview->parsed(), preview->result(), lang);
        delete preview.data();
        app_.messageBox({QMessageBox::Warning, caption, lines.join(QLatin1Char('\n')),
                         QMessageBox::Ok, details});
        return;
    }
    const int answer = preview->exec();
    if (!preview || !self) {
        delete preview.data();
        return;
    }
    const std::optional<int> channel = preview->channel();
    // The channel and parse are copied out before the preview is deleted.
    const EqTextParse parsed = preview->parsed();
    delete preview.data();
    if (answer != QDialog::Accepted) return;
    // Fitted again onto the EQ as it is now, should the store have changed
    // while the preview was open.
    EqTextFitOptions options;
    options.channel = channel;
    const EqTextImport r = fitEqText(parsed, model(), options);
    if (!r.ok()) return;
    // Only bands that differ from the current model are applied; if none differ, no edit is made.
    const std::vector<int> bands = changedBands(model(), r.graph);
    if (bands.empty()) return;
    // The edit is named in both languages with the EQ's title.
    applyBands(r.graph, bands,
               editText(QStringLiteral("导入%1").arg(title(eq_, kChinese)),
                        QStringLiteral("Import %1").arg(title(eq_, kEnglish))));
}

void CEqEditor::exportFile() {
    const int lang = app_.languageIndex();
    const QString caption = pick(lang, "导出均衡", "Export EQ");
    QPointer<CEqEditor> self(this);
    const QString path =
        app_.fileDialog(FileDialogRequest(true, title(eq_, kEnglish) + QStringLiteral(".txt"),
                                          filterListFilter(lang), QStringLiteral("txt")));
    if (!self || path.isEmpty()) return;
    const EqTextExport text = writeEqText(eq_, model().bands());
    const FileResult written =
        replaceFile(filePath(path),
                    std::span<const std::uint8_t>(
                        reinterpret_cast<const std::uint8_t*>(text.text.data()), text.text.size()));
    if (!written) {
        app_.showFileError(written.error);
        return;
    }
    const QString name = QFileInfo(path).fileName();
    // With no notes a brief message is enough; otherwise a box lists what the format could not
    // hold.
    if (text.notes.empty()) {
        app_.ShowInfo((lang == kEnglish ? QStringLiteral("%1 written") : QStringLiteral("已写入%1"))
                          .arg(name),
                      1500);
        return;
    }
    QStringList lines{(lang == kEnglish ? QStringLiteral("%1 written; the format cannot hold:")
                                        : QStringLiteral("已写入%1；此格式无法写出："))
                          .arg(name)};
    lines << noteTexts(text.notes, lang);
    tell(QMessageBox::Information, caption, lines);
}

std::vector<int> CEqEditor::copyTargets() const {
    // The pairs the copy itself accepts, asked of the EQs' default sets.
    EqGraphModel from;
    loadResetBands(from, eq_);
    std::vector<int> out;
    for (int eq = 0; eq < kEqCount; ++eq) {
        EqGraphModel to;
        loadResetBands(to, eq);
        if (copyEq(from, to).ok()) out.push_back(eq);
    }
    return out;
}

void CEqEditor::openCopyMenu() {
    const int lang = app_.languageIndex();
    // The menu is rebuilt on each open, so it always lists the current targets.
    copyMenu_->clear();
    for (const int target : copyTargets()) {
        QAction* action = copyMenu_->addAction(title(target, lang));
        action->setData(target);
        connect(action, &QAction::triggered, this, [this, target] { copyTo(target); });
    }
    // Opens just below the copy button.
    copyMenu_->popup(copyButton_->mapToGlobal(QPoint(0, copyButton_->height())));
}

void CEqEditor::copyTo(int target) {
    const int lang = app_.languageIndex();
    if (!isEqNumber(target)) return;
    const ParamStore& store = app_.device().store;
    EqGraphModel from;
    EqGraphModel to;
    // The copy works from the store's current values, while copyTargets judged only the default
    // sets.
    loadEqFromStore(store, from, eq_);
    loadEqFromStore(store, to, target);
    const EqCopy r = copyEq(from, to);
    if (!r.ok()) {
        tell(QMessageBox::Warning, pick(lang, "复制均衡", "Copy EQ"), noteTexts(r.errors, lang));
        return;
    }
    // Bands are compared with the target's current values; if none changed, the notice says so and
    // no edit is made.
    const std::vector<int> bands = changedBands(to, r.graph);
    QStringList notice{
        (lang == kEnglish ? QStringLiteral("%1 copied to %2") : QStringLiteral("%1已复制到%2"))
            .arg(title(eq_, lang), title(target, lang))};
    if (!bands.empty()) {
        app_.edits().apply(bandsEdit(
            target, r.graph.bands(), bands,
            editText(
                QStringLiteral("复制%1到%2").arg(title(eq_, kChinese), title(target, kChinese)),
                QStringLiteral("Copy %1 to %2")
                    .arg(title(eq_, kEnglish), title(target, kEnglish)))));
    } else {
        notice << pick(lang, "没有频段改变", "No band changed");
    }
    notice << noteTexts(r.notes, lang);
    app_.ShowInfo(notice.join(QLatin1Char('\n')), 2500);
    // The page may show the target too.
    for (QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget()) {
        if (auto* page = qobject_cast<CEditorPage*>(w)) {
            page->RefreshFromStore();
            break;
        }
    }
}

}  // namespace v36
