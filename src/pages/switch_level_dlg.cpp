/*
 * Builds a modeless tool dialog with a bold description, an on box and a captioned level slider
 * with its value label, and ties the box and the slider each to one store word. Two WordBinding
 * objects redraw the widgets from the store. While they do, refreshing_ is set so the handlers
 * ignore any signal that redraw raises and send no edit. A user change goes straight out as a word
 * edit through the app's edit service. A subclass supplies the mapping between slider positions
 * and levels and calls finish() once it is built.
 */
#include "pages/switch_level_dlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QScopedValueRollback>
#include <cmath>

#include "context/device_context.h"
#include "controls/bmp_slider.h"
#include "pages/tool_dialog_parts.h"
#include "pages/word_binding.h"
#include "protocol/controls.h"
#include "protocol/edit.h"

namespace v36 {

namespace {
constexpr int kSliderWidth = 240;
constexpr int kDescriptionWidth = 380;
}  // namespace

CSwitchLevelDlg::CSwitchLevelDlg(ToolDialog kind, CAppServices& app, QWidget* parent, Setup setup)
    : CToolDialog(kind, app, parent), setup_(std::move(setup)) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(16, 14, 16, 16);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(12);
    description_ = wrappedText(this, 1005, kDescriptionWidth);
    QFont bold = description_->font();
    bold.setBold(true);
    description_->setFont(bold);
    grid->addWidget(description_, 0, 0, 1, 3);
    enable_ = new QCheckBox(this);
    setControlId(enable_, 1045);
    grid->addWidget(enable_, 1, 0, 1, 3);
    caption_ = staticText(this, 1123);
    grid->addWidget(caption_, 2, 0);
    // The slider's bounds come from the shown range of the level word rather than a fixed span.
    const ShownRange range = shownRange(setup_.levelWord);
    slider_ = toolSlider(this, 1000, range.lo, range.hi, kSliderWidth);
    grid->addWidget(slider_, 2, 1, Qt::AlignVCenter);
    value_ = v36::valueLabel(this, 1127, setup_.widestValue);
    grid->addWidget(value_, 2, 2);
    grid->setColumnStretch(1, 1);
    // SetFixedSize holds the dialog at the layout's size hint, so it cannot be resized.
    grid->setSizeConstraint(QLayout::SetFixedSize);

    connect(enable_, &QCheckBox::clicked, this, &CSwitchLevelDlg::onEnableClicked);
    connect(slider_, &CXBmpSlider::sliderChanged, this,
            [this](int, int position) { onSliderChanged(position); });

    // The box and the slider follow their own words.
    enableBinding_ = new WordBinding(
        app_, setup_.enableWord,
        [this] {
            // The rollback restores refreshing_ when the lambda returns, so it stays set for
            // exactly the span of the programmatic update.
            QScopedValueRollback<bool> guard(refreshing_, true);
            const bool on = switchOn(app_.device().store, setup_.enableWord);
            enable_->setChecked(on);
            // The level controls are greyed out to match the stored switch, just as a user click
            // does.
            enableLevel(on);
        },
        this);
    levelBinding_ = new WordBinding(
        app_, setup_.levelWord,
        [this] {
            QScopedValueRollback<bool> guard(refreshing_, true);
            slider_->setPosition(positionFromStore());
            value_->setText(valueFromStore());
        },
        this);
}

void CSwitchLevelDlg::finish() {
    // Forcing both refreshes shows the stored values even before any change notice. It belongs
    // here rather than in the constructor because the show lambdas call the pure virtuals, which
    // only a fully built subclass provides.
    enableBinding_->refresh(true);
    levelBinding_->refresh(true);
    ApplyLanguage();
}

void CSwitchLevelDlg::RefreshFromStore() {
    // Without the force flag, each binding redraws only if its word changed since it was last
    // shown.
    enableBinding_->refresh();
    levelBinding_->refresh();
}

void CSwitchLevelDlg::enableLevel(bool on) {
    caption_->setEnabled(on);
    value_->setEnabled(on);
    slider_->setEnabled(on);
}

void CSwitchLevelDlg::onEnableClicked(bool on) {
    // Signals raised while a binding redraws the box are not user edits.
    if (refreshing_) return;
    enableLevel(on);
    app_.edits().apply(
        wordEdit(app_.device().store, setup_.enableWord, switchStored(setup_.enableWord, on)));
}

void CSwitchLevelDlg::onSliderChanged(int position) {
    if (refreshing_) return;
    // The label is set from the position directly rather than waiting for the level binding to
    // redraw it.
    value_->setText(valueOfPosition(position));
    app_.edits().apply(wordEdit(app_.device().store, setup_.levelWord, levelOf(position)));
}

}  // namespace v36
