/*
 * Builds the page for one output channel and keeps it in step with the device store. On the left
 * are the speaker picture, four mix-level sliders and the mute boxes; on the right is the
 * channel's EQ editor. Under the EQ grid sits a crossover family list that appears only for
 * subwoofer pass-type points. The constructor and setChannel both end in ApplyLanguage, which
 * relabels the page and then calls RefreshFromStore to reload every control. Slider and mute
 * changes become word edits on the store. The family list follows the editor's selection signals
 * through showFamilyOf, which records the shown point in familyPoint_ for onFamily to use.
 */
#include "pages/dialog_output.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>

#include "app/language.h"
#include "context/device_context.h"
#include "controls/bmp_slider.h"
#include "controls/eq_panel.h"
#include "dsp/crossover.h"
#include "pages/eq_editor.h"
#include "pages/page_buttons.h"
#include "pages/page_support.h"
#include "protocol/controls.h"
#include "protocol/edit.h"
#include "protocol/words.h"

namespace v36 {

namespace {

// One row of the channel table: a channel number, its output group and its speaker picture for
// each language.
struct ChannelInfo {
    int channel;
    const OutputGroup* group;
    int pictureZh;
    int pictureEn;
};

// infoOf falls back to the first row, so this order makes the main channel (5) the default.
constexpr std::array<ChannelInfo, 5> kChannelInfo{{
    {5, &outMain, picture::kSpeakerMainZh, picture::kSpeakerMainEn},
    {3, &outCenter, picture::kSpeakerCenterZh, picture::kSpeakerCenterEn},
    {2, &outSub, picture::kSpeakerSubZh, picture::kSpeakerSubEn},
    {4, &outRear, picture::kSpeakerRearZh, picture::kSpeakerRearEn},
    {11, &outTop, picture::kSpeakerTopZh, picture::kSpeakerTopEn},
}};

// Finds a channel by linear search; an unknown number gets the first row, so infoOf(7) yields
// channel 5. The constructor and setChannel store the returned channel, which keeps channel_ one
// of the five listed.
const ChannelInfo& infoOf(int channel) {
    for (const ChannelInfo& c : kChannelInfo) {
        if (c.channel == channel) return c;
    }
    return kChannelInfo[0];
}

// A text in Chinese and English.
struct Texts {
    const char* zh;
    const char* en;
};
// Indexed by the level number k (0..3), the same index passed to OutputGroup::level.
constexpr std::array<Texts, 4> kLevelNames{
    {{"直达音量", "Direct"}, {"混响音量", "Reverb"}, {"回声音量", "Echo"}, {"音乐音量", "Music"}}};

// Until the language file relabels them; in the order of kMuteIds.
constexpr std::array<Texts, 5> kMuteNames{{{"前置静音", "Main Mute"},
                                           {"中置静音", "Center Mute"},
                                           {"超低静音", "Sub Mute"},
                                           {"后置静音", "Rear Mute"},
                                           {"顶置静音", "Top Mute"}}};

// Shown types on the subwoofer grid with a family of their own.
bool isPassType(int shownType) {
    // showFamilyOf uses this test to decide whether the family list appears for a subwoofer point.
    return shownType == kLowPass || shownType == kHighPass;
}

}  // namespace

// ---------------------------------------------------------------------------
// CPicture

CPicture::CPicture(QWidget* parent) : QWidget(parent) {
    // Only the height is fixed; setPicture sets it from the loaded picture, and paintEvent scales
    // the width.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Loading the same id again is skipped, so repeated refreshes neither reload the picture nor
// relayout the page.
void CPicture::setPicture(int id) {
    if (id == picture_.id()) return;
    picture_.load(id);
    setFixedHeight(picture_.height());
    updateGeometry();
    update();
}

void CPicture::paintEvent(QPaintEvent*) {
    if (picture_.isNull()) return;
    QPainter p(this);
    // Draws a scaled copy centred in the widget; a 200x100 picture in a 400x100 widget stays
    // 200x100 and is drawn at x = 100.
    CGdiPlusBitmap scaled = picture_;
    const QSize size = picture_.size().scaled(this->size(), Qt::KeepAspectRatio);
    scaled.setSize(size);
    scaled.draw(p, QPointF((width() - size.width()) / 2.0, (height() - size.height()) / 2.0));
}

// ---------------------------------------------------------------------------
// CDialogOutput

const OutputGroup& CDialogOutput::groupOf(int channel) {
    return *infoOf(channel).group;
}

// Any language other than kEnglish gets the Chinese picture.
int CDialogOutput::pictureOf(int channel, int language) {
    const ChannelInfo& c = infoOf(channel);
    return language == kEnglish ? c.pictureEn : c.pictureZh;
}

CDialogOutput::CDialogOutput(CAppServices& app, int channel, QWidget* parent)
    : CEditorPage(PageKind::Output, app, parent), channel_(infoOf(channel).channel) {
    const int language = app.languageIndex();
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(8, 8, 8, 8);
    page->setSpacing(8);
    buttons_ = new CPageButtonRow(app, this);
    page->addWidget(buttons_);

    auto* body = new QHBoxLayout;
    body->setSpacing(12);
    page->addLayout(body, 1);

    // Left: the speaker, the mix levels and the mutes.
    auto* left = new QVBoxLayout;
    left->setSpacing(8);
    body->addLayout(left);
    picture_ = new CPicture(this);
    setControlId(picture_, kPictureId);
    left->addWidget(picture_);

    auto* levels = new QGridLayout;
    levels->setHorizontalSpacing(8);
    levels->setVerticalSpacing(6);
    for (int k = 0; k < 4; ++k) {
        const auto i = static_cast<std::size_t>(k);
        auto* caption = new QLabel(pick(language, kLevelNames[i].zh, kLevelNames[i].en), this);
        setControlId(caption, kFirstLevelCaptionId + k);
        auto* slider = new CXBmpSlider(this);
        slider->setControlId(kFirstLevelSliderId + k);
        // Registering the id on the widget lets the wheel filter below recognise a focused level
        // slider.
        setControlId(slider, kFirstLevelSliderId + k);
        slider->setBackgroundColor(QColor::fromRgb(kPageBackground));
        // Every channel's level runs over the same shown range.
        const ShownRange range = shownRange(outSub.level(k));
        slider->setRange(range.lo, range.hi);
        // The slider's own id is dropped; the row index k tells onLevel which level moved.
        connect(slider, &CXBmpSlider::sliderChanged, this,
                [this, k](int, int position) { onLevel(k, position); });
        auto* label = new QLabel(QStringLiteral("0%"), this);
        setControlId(label, kFirstLevelLabelId + k);
        // Wide enough for "100%" plus 4 pixels, so a changing value does not shift the grid.
        label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QStringLiteral("100%")) + 4);
        levels->addWidget(caption, k, 0);
        levels->addWidget(slider, k, 1);
        levels->addWidget(label, k, 2);
        levelCaptions_[i] = caption;
        levels_[i] = slider;
        levelLabels_[i] = label;
    }
    left->addLayout(levels);

    auto* muteGrid = new QGridLayout;
    muteGrid->setHorizontalSpacing(12);
    muteGrid->setVerticalSpacing(4);
    // Two boxes per row: index 3 (Rear) lands at row 1, column 1, and index 4 at row 2, column 0.
    for (std::size_t i = 0; i < kMuteIds.size(); ++i) {
        auto* box = new QCheckBox(pick(language, kMuteNames[i].zh, kMuteNames[i].en), this);
        setControlId(box, kMuteIds[i]);
        const int index = static_cast<int>(i);
        connect(box, &QCheckBox::clicked, this, [this, index](bool on) { onMute(index, on); });
        muteGrid->addWidget(box, index / 2, index % 2);
        mutes_[i] = box;
    }
    mutes_[4]->hide();  // Top
    left->addLayout(muteGrid);
    left->addStretch(1);

    // Right: the channel's EQ; the family list under its grid.
    editor_ = new CEqEditor(app, this);
    // Records the language the editor was labelled in, so ApplyLanguage rebuilds the editor only
    // when the language has changed.
    editorLanguage_ = language;
    editor_->setGridStyle(EqGridStyle{QColor(0, 200, 255), QColor(20, 20, 20), 60});
    body->addWidget(editor_, 1);
    familyCaption_ = new QLabel(QStringLiteral("Type"), this);
    setControlId(familyCaption_, kFamilyCaptionId);
    families_ = new QComboBox(this);
    setControlId(families_, kFamilyListId);
    // Items are added in family order, so a combo index is a family number, both in
    // setCurrentIndex(shape.family) and in onFamily.
    for (int f = 0; f < kCrossoverListEntries; ++f) {
        const std::string_view label = crossoverFamily(f).label;
        families_->addItem(QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size())));
    }
    editor_->buttonRow()->addWidget(familyCaption_);
    editor_->buttonRow()->addWidget(families_, 1);
    editor_->showButtonRow();
    // Both stay hidden until showFamilyOf finds a pass-type subwoofer point.
    familyCaption_->hide();
    families_->hide();
    connect(families_, &QComboBox::activated, this, &CDialogOutput::onFamily);
    // The list follows the point selected on the panel or clicked in the grid.
    connect(editor_, &CEqEditor::bandSelected, this, &CDialogOutput::showFamilyOf);
    connect(editor_, &CEqEditor::gridRowClicked, this, &CDialogOutput::showFamilyOf);
    connect(editor_, &CEqEditor::gridBandEdited, this, &CDialogOutput::showFamilyOf);
    connect(editor_, &CEqEditor::selectionCleared, this, [this] { showFamilyOf(-1); });

    // The wheel turns the focused control: the EQ panel, a level slider or
    // any control numbered above the mutes.
    wheel_ = new CWheelToFocus(this, [](QWidget* focus, QWheelEvent* event) {
        const int id = controlId(focus);
        // The level sliders occupy the four ids starting at kFirstLevelSliderId.
        const bool level = id >= kFirstLevelSliderId && id < kFirstLevelSliderId + 4;
        if (id != CEqEditor::kPanelId && !level && id <= kMuteIds[0]) return false;
        return CWheelToFocus::forwardWheel(focus, event);
    });

    // ApplyLanguage ends in RefreshFromStore, so the page is loaded from the store here.
    ApplyLanguage();
}

void CDialogOutput::setChannel(int channel) {
    channel_ = infoOf(channel).channel;
    // Relabelled and reloaded (the language's step ends with the reload).
    ApplyLanguage();
}

void CDialogOutput::RefreshFromStore() {
    const ParamStore& store = app_.device().store;
    // The picture, the levels, the EQ, the buttons and the mutes are all reread; the family list
    // is hidden until the editor reports a selection.
    picture_->setPicture(pictureOf(channel_, app_.languageIndex()));
    refreshLevels();
    editor_->selectEq(channel_);
    showFamilyOf(-1);
    buttons_->setCurrent(PageKind::Output, channel_);
    for (std::size_t i = 0; i < kMuteIds.size(); ++i)
        mutes_[i]->setChecked(switchOn(store, groupOf(kMuteChannels[i]).mute()));
}

void CDialogOutput::refreshLevels() {
    const OutputGroup& g = groupOf(channel_);
    const ParamBlock& params = app_.device().store.params;
    for (int k = 0; k < 4; ++k) {
        // The label reads the slider's position back rather than v, so it shows the value the
        // slider actually holds.
        const int v = shownPosition(g.level(k), params.getInt(g.level(k)));
        levels_[static_cast<std::size_t>(k)]->setPosition(v);
        levelLabels_[static_cast<std::size_t>(k)]->setText(
            QStringLiteral("%1%").arg(levels_[static_cast<std::size_t>(k)]->position()));
    }
}

void CDialogOutput::ApplyLanguage() {
    const int language = app_.languageIndex();
    for (std::size_t k = 0; k < 4; ++k)
        levelCaptions_[k]->setText(pick(language, kLevelNames[k].zh, kLevelNames[k].en));
    // Dialog texts are applied after the level captions are set.
    app_.ApplyDialogTexts(this, templateId());
    // The grid's titles and type names are rebuilt when the language changed.
    if (editorLanguage_ != language) {
        editorLanguage_ = language;
        editor_->ApplyLanguage();
    }
    RefreshFromStore();
}

void CDialogOutput::onLevel(int k, int position) {
    const OutputGroup& g = groupOf(channel_);
    // The slider shows the level as the control says (the subwoofer's
    // music level is held three times the slider).
    const ShownRange range = shownRange(g.level(k));
    // A position outside the control's shown range is clamped before it is stored or labelled.
    const int v = std::clamp(position, range.lo, range.hi);
    levelLabels_[static_cast<std::size_t>(k)]->setText(QStringLiteral("%1%").arg(v));
    app_.edits().applyIfChanges(
        wordEdit(app_.device().store, g.level(k), storedOfPosition(g.level(k), v)));
    // Top has no notice.
    if (channel_ != kEqTop && switchOn(app_.device().store, g.mute()))
        app_.ShowInfo(pick(app_.languageIndex(), "当前是静音状态", "vol is mute"), 1100);
}

void CDialogOutput::onMute(int i, bool muted) {
    const auto index = static_cast<std::size_t>(i);
    // i indexes kMuteChannels, so the group comes from the mute's own channel, not from channel_.
    const OutputGroup& g = groupOf(kMuteChannels[index]);
    app_.edits().applyIfChanges(
        wordEdit(app_.device().store, g.mute(), switchStored(g.mute(), muted)));
}

void CDialogOutput::onFamily(int family) {
    // Only the subwoofer has families, and only while showFamilyOf has recorded a point.
    if (channel_ != kEqSub || familyPoint_ < 0) return;
    editor_->applyCrossoverFamily(family, familyPoint_);
    // Reclassifies the point after the change, so the list shows the family the editor now holds.
    showFamilyOf(familyPoint_);
}

void CDialogOutput::showFamilyOf(int point) {
    bool shown = false;
    // Point -1, any point outside 0..kSubPoints-1 and any channel other than the subwoofer all
    // hide the list.
    if (channel_ == kEqSub && point >= 0 && point < kSubPoints) {
        const SubPointShape shape =
            classifySubPoint(subPointTypes(editor_->model().bands(), point));
        shown = isPassType(shape.shownType);
        if (shown) families_->setCurrentIndex(shape.family);
    }
    // familyPoint_ is -1 exactly when the list is hidden.
    familyPoint_ = shown ? point : -1;
    familyCaption_->setVisible(shown);
    families_->setVisible(shown);
}

void CDialogOutput::ToggleEqBypass() {
    editor_->toggleBypass();
}

bool CDialogOutput::IsEqBypassed() {
    return editor_->isBypassed();
}

void CDialogOutput::ResetEq() {
    editor_->reset();
    // The reset leaves no band selected, so the family list is hidden with it.
    showFamilyOf(-1);
}

}  // namespace v36
