/*
 * Builds the machine-settings dialog, which edits a settings record (settingsEdit in the store)
 * and sends it to the unit only on Apply. Each control's handler copies the record, changes its
 * bytes and applies the copy through the edit path as one named Edit; the start and maximum volume
 * handlers may also carry the volume word, which the unit takes at once. RefreshFromStore redraws
 * every control from the record and the store with refreshing_ raised, so the signals this causes
 * are ignored. Apply copies the record into settingsApplied and posts the write command; Cancel
 * and closing restore settingsEdit from settingsApplied, as the constructor does. Mic phases and
 * mode reset bypass the record: a phase goes as a word edit, a reset as a command followed by a
 * pull.
 */
#include "pages/set_dlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QVBoxLayout>
#include <algorithm>

#include "app/edit_path.h"
#include "context/device_context.h"
#include "controls/bmp_slider.h"
#include "controls/image_button.h"
#include "pages/tool_dialog_parts.h"
#include "protocol/controls.h"
#include "protocol/report.h"
#include "protocol/words.h"

namespace v36 {

namespace {

// Width of every volume slider in the dialog.
constexpr int kSliderWidth = 200;
// The width of the wrapped texts of the right column.
constexpr int kWrapWidth = 250;
// How long the notice shown after Apply stays, in milliseconds.
constexpr int kNoticeMs = 1500;

// Command 145 with the 12 bytes of the record.
void sendMachineSettings(Senders& senders, const CSetDlg::Settings& s) {
    // The command code first, then each record byte in order, so the array is one longer than the
    // record.
    std::array<int, 1 + kMachineSettingsSize> command{};
    command[0] = cmd::kWriteSettings;
    std::copy(s.begin(), s.end(), command.begin() + 1);
    senders.sendCommand(command);
}

// The edit's name: the mic start byte gets the mic text, any other byte the music one.
EditText startText(std::size_t byte) {
    return byte == settings::kMicStartVolume ? EditText{"话筒开机音量", "Mic start vol"}
                                             : EditText{"音乐开机音量", "Music start vol"};
}

QGroupBox* groupBox(QWidget* parent, int id) {
    auto* box = new QGroupBox(parent);
    setControlId(box, id);
    return box;
}

QCheckBox* checkBoxWithId(QWidget* parent, int id) {
    auto* box = new QCheckBox(parent);
    setControlId(box, id);
    return box;
}

// A bold heading inside a group with the range of its sliders beside it.
QHBoxLayout* heading(QWidget* parent, int id, int rangeId) {
    // Bold title, then the grey range text, then a stretch that keeps both at the left.
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    QLabel* title = staticText(parent, id);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    QLabel* range = staticText(parent, rangeId);
    QPalette palette = range->palette();
    palette.setColor(QPalette::WindowText, QColor(0x60, 0x60, 0x60));
    range->setPalette(palette);
    row->addWidget(title);
    row->addWidget(range);
    row->addStretch(1);
    return row;
}

}  // namespace

CSetDlg::CSetDlg(CAppServices& app, QWidget* parent)
    : CToolDialog(ToolDialog::MachineSettings, app, parent) {
    setWindowTitle(pick(app.languageIndex(), "机器设置", "Host Setting"));
    // Edits made and not applied while the dialog was away are dropped:
    // the dialog shows the record it sends.
    ParamStore& store = app_.device().store;
    store.settingsEdit.assign(store.settingsApplied.snapshot());
    // The widgets must exist before RefreshFromStore fills them; ApplyLanguage comes last and
    // redraws the start rows in the language.
    build();
    RefreshFromStore();
    ApplyLanguage();
}

// --- Layout ---------------------------------------------------------------------

void CSetDlg::build() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(10);
    // Left column takes three parts of the width, the right column two.
    auto* columns = new QHBoxLayout;
    columns->setSpacing(12);
    auto* left = new QVBoxLayout;
    left->setSpacing(10);
    left->addWidget(buildVolumes());
    left->addWidget(buildSavePolicies());
    left->addWidget(buildPowerOn());
    left->addStretch(1);
    auto* right = new QVBoxLayout;
    right->setSpacing(10);
    right->addWidget(buildLocks());
    right->addWidget(buildPhases());
    right->addWidget(buildModeReset());
    right->addStretch(1);
    columns->addLayout(left, 3);
    columns->addLayout(right, 2);
    layout->addLayout(columns);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    apply_ = actionButton(this, kApply);
    cancel_ = actionButton(this, kCancel);
    buttons->addWidget(apply_);
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);
    // Keeps the dialog at least as large as its contents need.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    connect(apply_, &QAbstractButton::clicked, this, &CSetDlg::onApply);
    // Cancel goes through reject, which drops edits not yet applied.
    connect(cancel_, &QAbstractButton::clicked, this, &CSetDlg::reject);
}

QWidget* CSetDlg::buildVolumes() {
    // Start volumes above, their maximums below, in one grid so that the
    // sliders line up.
    QGroupBox* box = groupBox(this, 1184);
    auto* grid = new QGridLayout(box);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(6);

    // Record byte indices of one volume's start and maximum, its volume word, and the control ids
    // of its sliders, labels, captions and enable box.
    struct Ids {
        std::size_t byteStart, byteMax;
        int word, startSlider, maxSlider, startValue, maxValue, startCaption, maxCaption, enable;
    };
    const std::array<Ids, 2> ids{{
        {settings::kMicStartVolume, settings::kMicMaxVolume, w::micVolume, kMicStartSlider,
         kMicMaxSlider, 1145, 1147, 1012, 1022, kMicStartEnable},
        {settings::kMusicStartVolume, settings::kMusicMaxVolume, w::musicVolume, kMusicStartSlider,
         kMusicMaxSlider, 1146, 1150, 1013, 1023, kMusicStartEnable},
    }};
    // Row 0 is the start heading, rows 1 and 2 the start volumes, row 3 the maximum heading, rows
    // 4 and 5 the maximums.
    constexpr int kStartRow = 1;
    constexpr int kMaxHeadingRow = 3;
    constexpr int kMaxRow = 4;
    grid->addLayout(heading(box, 1005, 1240), 0, 0, 1, 4);
    grid->addLayout(heading(box, 1002, 1238), kMaxHeadingRow, 0, 1, 4);
    // Label text passed for every value label, the same word showStart writes for an unused start.
    const QString widest = QStringLiteral("Invalid");
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const Ids& d = ids.at(i);
        Volume& v = volumes_.at(i);
        v.byteStart = static_cast<int>(d.byteStart);
        v.byteMax = static_cast<int>(d.byteMax);
        v.word = d.word;
        const int row = static_cast<int>(i);

        v.startCaption = staticText(box, d.startCaption);
        // The 0..99 limits hold only until showVolumes or onMaxMoved narrows the range to
        // 0..maximum.
        v.start = toolSlider(box, d.startSlider, 0, 99, kSliderWidth);
        v.startValue = v36::valueLabel(box, d.startValue, widest);
        v.enable = checkBoxWithId(box, d.enable);
        grid->addWidget(v.startCaption, kStartRow + row, 0);
        grid->addWidget(v.start, kStartRow + row, 1, Qt::AlignVCenter);
        grid->addWidget(v.startValue, kStartRow + row, 2);
        grid->addWidget(v.enable, kStartRow + row, 3);

        // A maximum cannot go below 1.
        v.max = toolSlider(box, d.maxSlider, 1, 99, kSliderWidth);
        v.maxValue = v36::valueLabel(box, d.maxValue, widest);
        grid->addWidget(staticText(box, d.maxCaption), kMaxRow + row, 0);
        grid->addWidget(v.max, kMaxRow + row, 1, Qt::AlignVCenter);
        grid->addWidget(v.maxValue, kMaxRow + row, 2);

        // The lambdas look up volumes_.at(i) when they run, and the handlers get the Volume by
        // reference.
        connect(v.start, &CXBmpSlider::sliderChanged, this,
                [this, i](int, int p) { onStartMoved(volumes_.at(i), p); });
        connect(v.max, &CXBmpSlider::sliderChanged, this,
                [this, i](int, int p) { onMaxMoved(volumes_.at(i), p); });
        connect(v.enable, &QCheckBox::clicked, this,
                [this, i](bool on) { onStartEnabled(volumes_.at(i), on); });
    }
    // Gives the maximum heading row a fixed minimum height, separating the two halves of the grid.
    grid->setRowMinimumHeight(kMaxHeadingRow, 34);
    grid->setRowStretch(kMaxHeadingRow, 0);
    // The empty column 4 takes the spare width, keeping the four used columns at their natural
    // width.
    grid->setColumnStretch(4, 1);
    return box;
}

QWidget* CSetDlg::buildSavePolicies() {
    QGroupBox* box = groupBox(this, 1201);
    auto* grid = new QGridLayout(box);
    grid->setHorizontalSpacing(14);
    struct Row {
        int caption, autoSave, withMode;
        std::size_t byte;
    };
    // In each row the first radio button writes 0 to its byte and the second writes 1.
    const std::array<Row, 3> rows{{
        {1197, 1190, 1191, settings::kVolumeSaveByMode},
        {1198, 1192, 1195, settings::kHdmiSaveByMode},
        {1199, 1196, 1204, settings::kSourceSaveByMode},
    }};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows.at(i);
        const int row = static_cast<int>(i);
        grid->addWidget(staticText(box, r.caption), row, 0);
        auto* group = new QButtonGroup(box);
        for (int choice = 0; choice < 2; ++choice) {
            auto* radio = new QRadioButton(box);
            setControlId(radio, choice == 0 ? r.autoSave : r.withMode);
            // Button ids 0 and 1 are the byte values onByteChanged writes; RefreshFromStore checks
            // button 1 for any nonzero byte.
            group->addButton(radio, choice);
            grid->addWidget(radio, row, 1 + choice);
        }
        policies_.at(i) = group;
        const std::size_t byte = r.byte;
        // idClicked follows a user's click, not setChecked, so redrawing the buttons sends
        // nothing.
        connect(group, &QButtonGroup::idClicked, this, [this, byte](int choice) {
            onByteChanged(byte, static_cast<std::uint8_t>(choice));
        });
    }
    grid->setColumnStretch(3, 1);
    return box;
}

QWidget* CSetDlg::buildLocks() {
    QGroupBox* box = groupBox(this, 1068);
    auto* column = new QVBoxLayout(box);
    panelLock_ = checkBoxWithId(box, kPanelLock);
    volumeLock_ = checkBoxWithId(box, kVolumeLock);
    modeLock_ = checkBoxWithId(box, kModeLock);
    column->addWidget(panelLock_);
    // Volume and mode locks are indented under the panel lock, since they are enabled only while
    // it is checked.
    for (QCheckBox* b : {volumeLock_, modeLock_}) {
        auto* row = new QHBoxLayout;
        row->addSpacing(22);
        row->addWidget(b);
        row->addStretch(1);
        column->addLayout(row);
    }
    for (QCheckBox* b : {panelLock_, volumeLock_, modeLock_}) {
        // The control id tells onLockChanged which of the three boxes was clicked.
        const int id = controlId(b);
        connect(b, &QCheckBox::clicked, this, [this, id](bool on) { onLockChanged(id, on); });
    }
    return box;
}

QWidget* CSetDlg::buildPowerOn() {
    QGroupBox* box = groupBox(this, 1200);
    auto* row = new QHBoxLayout(box);
    row->addWidget(staticText(box, 1006));
    powerOn_ = new QComboBox(box);
    setControlId(powerOn_, kPowerOnMode);
    // Item index equals the stored byte: 0 is Auto, 1..4 are M1..M4.
    powerOn_->addItems({QStringLiteral("Auto"), QStringLiteral("M1"), QStringLiteral("M2"),
                        QStringLiteral("M3"), QStringLiteral("M4")});
    row->addWidget(powerOn_);
    row->addStretch(1);
    // Also fires for setCurrentIndex in RefreshFromStore, where refreshing_ stops it; index -1 (an
    // empty combo) is skipped.
    connect(powerOn_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) onByteChanged(settings::kPowerOnMode, static_cast<std::uint8_t>(index));
    });
    return box;
}

QWidget* CSetDlg::buildPhases() {
    QGroupBox* box = groupBox(this, 1202);
    auto* column = new QVBoxLayout(box);
    phaseA_ = checkBoxWithId(box, kMicAPhase);
    phaseB_ = checkBoxWithId(box, kMicBPhase);
    column->addWidget(phaseA_);
    column->addWidget(phaseB_);
    // Phase boxes edit their words directly instead of the record.
    connect(phaseA_, &QCheckBox::clicked, this,
            [this](bool on) { onPhaseClicked(w::micAPhase, on); });
    connect(phaseB_, &QCheckBox::clicked, this,
            [this](bool on) { onPhaseClicked(w::micBPhase, on); });
    return box;
}

QWidget* CSetDlg::buildModeReset() {
    QGroupBox* box = groupBox(this, 1148);
    auto* column = new QVBoxLayout(box);
    QLabel* hint = wrappedText(box, 1183, kWrapWidth);
    column->addWidget(hint);
    auto* row = new QHBoxLayout;
    modes_ = new QButtonGroup(box);
    // Ids 0..3 are the mode numbers onResetMode gets; the group keeps one button checked.
    for (int m = 0; m < 4; ++m) {
        auto* button = new QPushButton(QStringLiteral("M%1").arg(m + 1), box);
        setControlId(button, kFirstModeButton + m);
        button->setCheckable(true);
        button->setAutoDefault(false);
        modes_->addButton(button, m);
        row->addWidget(button);
    }
    row->addStretch(1);
    column->addLayout(row);
    QLabel* note = wrappedText(box, 1239, kWrapWidth);
    QPalette palette = note->palette();
    palette.setColor(QPalette::WindowText, QColor(0xC0, 0x20, 0x20));
    note->setPalette(palette);
    column->addWidget(note);
    connect(modes_, &QButtonGroup::idClicked, this, &CSetDlg::onResetMode);
    return box;
}

// --- Access ---------------------------------------------------------------------------

CXBmpSlider* CSetDlg::slider(int id) const {
    // Finds a start or maximum slider by control id; nullptr when neither volume has it.
    for (const Volume& v : volumes_) {
        if (v.start->controlId() == id) return v.start;
        if (v.max->controlId() == id) return v.max;
    }
    return nullptr;
}

QLabel* CSetDlg::valueLabel(int sliderId) const {
    for (const Volume& v : volumes_) {
        if (v.start->controlId() == sliderId) return v.startValue;
        if (v.max->controlId() == sliderId) return v.maxValue;
    }
    return nullptr;
}

QCheckBox* CSetDlg::checkBox(int id) const {
    // qobject_cast yields nullptr when the id is missing or names a control of another kind.
    return qobject_cast<QCheckBox*>(findControl(this, id));
}

QRadioButton* CSetDlg::radio(int id) const {
    return qobject_cast<QRadioButton*>(findControl(this, id));
}

QPushButton* CSetDlg::modeButton(int mode) const {
    return qobject_cast<QPushButton*>(modes_->button(mode));
}

CSetDlg::Settings CSetDlg::record() const {
    // A copy of the record being edited; handlers change this copy and send it as the edit's
    // content.
    return app_.device().store.settingsEdit.snapshot();
}

// --- Showing the record -------------------------------------------------------------

void CSetDlg::showStart(const Volume& v, std::uint8_t byte) {
    // kStartUnused means no start volume: the box is unchecked, the slider sits at its minimum,
    // the label reads "Invalid" in the language and the row is disabled.
    const bool used = byte != settings::kStartUnused;
    v.enable->setChecked(used);
    v.start->setPosition(used ? byte : v.start->minimum());
    v.startValue->setText(used ? QString::number(byte)
                               : pick(app_.languageIndex(), "无效", "Invalid"));
    v.start->setEnabled(used);
    v.startCaption->setEnabled(used);
    v.startValue->setEnabled(used);
}

void CSetDlg::showVolumes(const Settings& s) {
    for (Volume& v : volumes_) {
        // The maximum byte sets its slider and label as stored.
        const std::uint8_t max = s.at(static_cast<std::size_t>(v.byteMax));
        v.max->setPosition(max);
        v.maxValue->setText(QString::number(max));
        // A start volume never goes above its maximum.
        v.start->setRange(0, v.max->position());
        // Runs after the range is narrowed, so the start position is set within the new range.
        showStart(v, s.at(static_cast<std::size_t>(v.byteStart)));
    }
}

void CSetDlg::RefreshFromStore() {
    QScopedValueRollback<bool> guard(refreshing_, true);
    const ParamStore& store = app_.device().store;
    const Settings s = record();
    showVolumes(s);
    // Any nonzero panel lock byte checks the box.
    const bool panel = s.at(settings::kPanelLock) != 0;
    panelLock_->setChecked(panel);
    // The volume lock box shows bit 0 of the lock flags.
    volumeLock_->setChecked((s.at(settings::kLockFlags) & 0x01) != 0);
    modeLock_->setChecked((s.at(settings::kLockFlags) & settings::kModeLockBit) != 0);
    // The two sub-locks can be changed only while the panel lock is on.
    volumeLock_->setEnabled(panel);
    modeLock_->setEnabled(panel);
    // A byte past the last item shows the last one; for example, 7 shows M4.
    powerOn_->setCurrentIndex(std::min<int>(s.at(settings::kPowerOnMode), powerOn_->count() - 1));
    const std::array<std::size_t, 3> policyBytes{
        settings::kVolumeSaveByMode, settings::kHdmiSaveByMode, settings::kSourceSaveByMode};
    for (std::size_t i = 0; i < policyBytes.size(); ++i)
        policies_.at(i)->button(s.at(policyBytes.at(i)) != 0 ? 1 : 0)->setChecked(true);
    phaseA_->setChecked(switchOn(store, w::micAPhase));
    phaseB_->setChecked(switchOn(store, w::micBPhase));
    const int mode = store.currentMode.load();
    // The current mode is clamped to 0..3 before the button is picked; for example, -1 checks M1.
    if (QAbstractButton* b = modes_->button(std::clamp(mode, 0, 3))) b->setChecked(true);
}

void CSetDlg::ApplyLanguage() {
    CToolDialog::ApplyLanguage();
    // "Invalid" follows the language.
    QScopedValueRollback<bool> guard(refreshing_, true);
    const Settings s = record();
    for (const Volume& v : volumes_)
        showStart(v, s.at(static_cast<std::size_t>(v.byteStart)));
}

// --- Edits --------------------------------------------------------------------------------

void CSetDlg::apply(Edit edit) {
    app_.edits().apply(std::move(edit));
}

// Ignores signals raised while the dialog redraws itself.
void CSetDlg::onStartMoved(Volume& v, int position) {
    if (refreshing_) return;
    Settings s = record();
    s.at(static_cast<std::size_t>(v.byteStart)) = static_cast<std::uint8_t>(position);
    v.startValue->setText(QString::number(position));
    // The unit plays the new start volume at once.
    apply(Edit(startText(static_cast<std::size_t>(v.byteStart)))
              .merging("settings:" + std::to_string(v.byteStart))
              .settingsEdit(s)
              .wordInt(v.word, position));
}

void CSetDlg::onMaxMoved(Volume& v, int position) {
    if (refreshing_) return;
    Settings s = record();
    const auto byteStart = static_cast<std::size_t>(v.byteStart);
    s.at(static_cast<std::size_t>(v.byteMax)) = static_cast<std::uint8_t>(position);
    v.maxValue->setText(QString::number(position));
    // The start slider's top follows the new maximum at once.
    v.start->setRange(0, position);
    Edit edit(v.word == w::micVolume ? EditText{"话筒最大音量", "Mic max vol"}
                                     : EditText{"音乐最大音量", "Music max vol"});
    edit.merging("settings:" + std::to_string(v.byteMax));
    // With no start volume only the record changes; no volume word is carried.
    if (s.at(byteStart) == settings::kStartUnused) {
        apply(std::move(edit.settingsEdit(s)));
        return;
    }
    // A start volume above the new maximum follows it down and plays at
    // once; otherwise the volume word stays as it is (the step keeps the
    // same shape through the whole drag).
    const bool follows = s.at(byteStart) > position;
    if (follows) {
        s.at(byteStart) = static_cast<std::uint8_t>(position);
        showStart(v, s.at(byteStart));
    }
    const int volume = follows ? position : app_.device().store.params.getInt(v.word);
    apply(std::move(edit.settingsEdit(s).wordInt(v.word, volume, follows)));
}

void CSetDlg::onStartEnabled(Volume& v, bool on) {
    if (refreshing_) return;
    Settings s = record();
    const auto byteStart = static_cast<std::size_t>(v.byteStart);
    if (on) {
        // The volume playing now, within the slider's limits.
        const int volume = app_.device().store.params.getInt(v.word);
        s.at(byteStart) =
            static_cast<std::uint8_t>(std::clamp(volume, v.start->minimum(), v.start->maximum()));
    } else {
        // Unchecking writes the unused mark in place of a volume.
        s.at(byteStart) = settings::kStartUnused;
    }
    showStart(v, s.at(byteStart));
    apply(Edit(startText(byteStart)).settingsEdit(s));
}

void CSetDlg::onByteChanged(std::size_t byte, std::uint8_t value) {
    // Shared by the save policies and the power-on mode; the byte gets the value as given.
    if (refreshing_) return;
    Settings s = record();
    s.at(byte) = value;
    Edit edit(byte == settings::kPowerOnMode ? EditText{"机器开机指定模式", "Power-on mode"}
                                             : EditText{"保存方式", "Save policy"});
    apply(std::move(edit.settingsEdit(s)));
}

void CSetDlg::onLockChanged(int id, bool on) {
    if (refreshing_) return;
    Settings s = record();
    // A reference into the copy, so each case below changes s itself.
    std::uint8_t& flags = s.at(settings::kLockFlags);
    EditText text;
    switch (id) {
        case kPanelLock:
            // The panel lock byte is 1 or 0, and the sub-lock boxes are enabled or disabled at
            // once without waiting for a refresh.
            s.at(settings::kPanelLock) = on ? 1 : 0;
            volumeLock_->setEnabled(on);
            modeLock_->setEnabled(on);
            text = {"锁定面板", "Lock panel"};
            break;
        case kVolumeLock:
            // Sets or clears all of kVolumeLockBits together, leaving the other flag bits as they
            // were.
            flags = on ? static_cast<std::uint8_t>(flags | settings::kVolumeLockBits)
                       : static_cast<std::uint8_t>(flags & ~settings::kVolumeLockBits);
            text = {"锁定音量", "Lock volume"};
            break;
        // Any id other than the panel and volume locks is taken as the mode lock.
        default:
            flags = on ? static_cast<std::uint8_t>(flags | settings::kModeLockBit)
                       : static_cast<std::uint8_t>(flags & ~settings::kModeLockBit);
            text = {"锁定模式", "Lock mode"};
            break;
    }
    apply(Edit(text).settingsEdit(s));
}

void CSetDlg::onPhaseClicked(int word, bool inverted) {
    if (refreshing_) return;
    // Not part of the record: the unit takes the phase at once.
    apply(wordEdit(app_.device().store, word, switchStored(word, inverted)));
}

// --- Actions of the unit --------------------------------------------------------------

void CSetDlg::onApply() {
    ParamStore& store = app_.device().store;
    const Settings s = record();
    // settingsApplied takes the record before it is sent, so a later cancel or close keeps what
    // was applied.
    store.settingsApplied.assign(s);
    // The posted write gets its own copy of the record.
    app_.postWrite([s](Senders& senders) { sendMachineSettings(senders, s); });
    const int lang = app_.languageIndex();
    // Without a unit the record stays in the program; the notice must not
    // claim the unit took it.
    app_.ShowInfo(app_.isConnected() ? pick(lang, "机器设置已生效!", "Setting valid")
                                     : pick(lang, "未连接机器，设置未发送到机器!",
                                            "No device connected: the setting was not sent!"),
                  kNoticeMs);
}

void CSetDlg::onResetMode(int mode) {
    ParamStore& store = app_.device().store;
    // Not connected: no command and no change to the stored mode.
    if (!app_.isConnected()) {
        // Nothing happens without a unit; the buttons keep showing the mode.
        QScopedValueRollback<bool> guard(refreshing_, true);
        if (QAbstractButton* b = modes_->button(std::clamp(store.currentMode.load(), 0, 3)))
            b->setChecked(true);
        return;
    }
    // The stored mode changes before the reset command is posted.
    store.currentMode.store(mode);
    // The unit restores the mode's factory content; the store follows it.
    app_.postWrite([mode](Senders& senders) { senders.sendCommand({cmd::kResetMode, mode}); });
    // The pull reloads the store with what the unit holds after the reset.
    app_.startPullWithDialog();
}

void CSetDlg::discardEdits() {
    // Runs only once, as closing and reject can both call it.
    if (discarded_) return;
    discarded_ = true;
    ParamStore& store = app_.device().store;
    // Drops unapplied edits by copying the applied record back.
    store.settingsEdit.assign(store.settingsApplied.snapshot());
}

void CSetDlg::closeEvent(QCloseEvent* event) {
    // Drops unapplied edits before the dialog closes.
    discardEdits();
    CToolDialog::closeEvent(event);
}

void CSetDlg::reject() {
    // Same as closing: Cancel drops unapplied edits.
    discardEdits();
    CToolDialog::reject();
}

}  // namespace v36
