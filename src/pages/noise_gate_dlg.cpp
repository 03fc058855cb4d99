/*
 * Builds the noise-gate dialog: two group boxes (1178 and 1179) each hold two rows of caption,
 * slider and value label, one row for each entry of kGateSliders. Moving a slider rewrites its
 * label and applies one word edit through the edit path. Each slider's WordBinding calls
 * showStored when its word changes, and RefreshFromStore refreshes all four bindings. showStored
 * raises refreshing_ while it sets the position, so a sliderChanged raised then is not taken for
 * an edit.
 */
#include "pages/noise_gate_dlg.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QVBoxLayout>
#include <algorithm>

#include "app/edit_path.h"
#include "context/device_context.h"
#include "controls/bmp_slider.h"
#include "pages/page_support.h"
#include "pages/tool_dialog_parts.h"
#include "pages/word_binding.h"
#include "protocol/controls.h"
#include "protocol/edit.h"
#include "protocol/words.h"

namespace v36 {

namespace {

// One row of the dialog: the control ids of its slider, value label and caption, and the store
// word the slider edits.
struct GateSlider {
    int slider;   // control id
    int label;    // value label
    int caption;  // caption
    int word;
};

// The order places rows: entry i goes to group i / 2 and row i % 2, so the first two entries fill
// group 1178 and the last two fill 1179.
const std::array<GateSlider, 4> kGateSliders{{
    {1041, 1127, 1123, w::micGateAttack},
    {1042, 1128, 1124, w::micGateRelease},
    {1043, 1129, 1125, w::musicGateAttack},
    {1044, 1130, 1126, w::musicGateRelease},
}};

constexpr int kSliderWidth = 260;

}  // namespace

CDialogNG::CDialogNG(CAppServices& app, QWidget* parent)
    : CToolDialog(ToolDialog::NoiseGate, app, parent) {
    setWindowTitle(pick(app.languageIndex(), "噪声门设置", "Noise gate setting"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(10);
    for (int group = 0; group < 2; ++group) {
        auto* box = new QGroupBox(this);
        setControlId(box, group == 0 ? 1178 : 1179);
        auto* grid = new QGridLayout(box);
        grid->setHorizontalSpacing(10);
        grid->setColumnStretch(1, 1);
        for (int row = 0; row < 2; ++row) {
            // Index into kGateSliders and the three arrays; for example, group 1, row 0 gives
            // entry 2.
            const int i = group * 2 + row;
            const GateSlider& g = kGateSliders.at(static_cast<std::size_t>(i));
            grid->addWidget(staticText(box, g.caption), row, 0);
            // The highest position stores the shortest time.
            const ShownRange range = shownRange(g.word);
            // The slider's limits come from shownRange of its word, not from fixed numbers.
            sliders_.at(static_cast<std::size_t>(i)) =
                toolSlider(box, g.slider, range.lo, range.hi, kSliderWidth);
            grid->addWidget(sliders_.at(static_cast<std::size_t>(i)), row, 1, Qt::AlignVCenter);
            labels_.at(static_cast<std::size_t>(i)) =
                v36::valueLabel(box, g.label, QStringLiteral("100"));
            grid->addWidget(labels_.at(static_cast<std::size_t>(i)), row, 2);
            // i is captured by value, so each slider reports its own index; the control id the
            // signal carries is dropped.
            connect(sliders_.at(static_cast<std::size_t>(i)), &CXBmpSlider::sliderChanged, this,
                    [this, i](int, int position) { onSliderChanged(i, position); });
            // Each slider follows its own word.
            bindings_.at(static_cast<std::size_t>(i)) = new WordBinding(
                app_, g.word, [this, i] { showStored(i); }, this);
        }
        layout->addWidget(box);
    }
    // The template's OK and Cancel exist but stay hidden: Escape or the
    // close button ends the dialog, and nothing is sent on closing.
    for (int id : {1, 2}) {
        auto* button = new QPushButton(this);
        setControlId(button, id);
        button->setAutoDefault(false);
        button->hide();
    }
    // A wheel turn anywhere in the dialog goes to the slider with the focus.
    new CWheelToFocus(this, [this](QWidget* focus, QWheelEvent* event) {
        // Returns false for a focus that is not one of the four sliders, which leaves the wheel to
        // its usual handling.
        if (std::find(sliders_.begin(), sliders_.end(), focus) == sliders_.end()) return false;
        return CWheelToFocus::forwardWheel(focus, event);
    });
    // The first showing of every slider from the store, done before the language is applied.
    for (WordBinding* binding : bindings_)
        binding->refresh(true);
    ApplyLanguage();
}

// Re-reads all four words, as after an undo or a change from elsewhere; nothing is sent.
void CDialogNG::RefreshFromStore() {
    for (WordBinding* binding : bindings_)
        binding->refresh();
}

void CDialogNG::showStored(int index) {
    // Restored on return, so onSliderChanged ignores any signal setPosition raises here.
    QScopedValueRollback<bool> guard(refreshing_, true);
    const auto i = static_cast<std::size_t>(index);
    const int word = kGateSliders.at(i).word;
    const std::int32_t stored = app_.device().store.params.getInt(word);
    // The position comes from shownPosition and the label from shownNumber, so the two can differ
    // when the word is out of range.
    sliders_.at(i)->setPosition(shownPosition(word, stored));
    // A word outside the range still says what it holds.
    labels_.at(i)->setText(QString::number(shownNumber(word, stored)));
}

void CDialogNG::onSliderChanged(int index, int position) {
    if (refreshing_) return;
    const GateSlider& g = kGateSliders.at(static_cast<std::size_t>(index));
    // While dragging, the label shows the position itself rather than a number read back from the
    // store.
    labels_.at(static_cast<std::size_t>(index))->setText(QString::number(position));
    // storedOfPosition turns the position back into the stored value; each move is one edit
    // applied at once.
    app_.edits().apply(wordEdit(app_.device().store, g.word, storedOfPosition(g.word, position)));
}

}  // namespace v36
