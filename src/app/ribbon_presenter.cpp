/*
 * Keeps the ribbon's input and output categories and the status bar in step with the parameter
 * store, and turns ribbon commands into store edits. Each control exists twice, once per category,
 * with its ids taken from kRibbonIds. A command from either twin is written through requestWord or
 * wordEdit to the app's edit path, and then both twins are set. Store changes come back through
 * StoreWatcher: onStoreChanged compares each word's or area's change sequence with the cursor's
 * last mark and redraws only the affected sliders, the pitch panel or the command UI.
 * updateCommandUI also runs once a second on a timer, so the link-silence pane and the unit
 * chooser follow the link without any store notice.
 */
#include "app/ribbon_presenter.h"

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QPushButton>
#include <QWheelEvent>

#include "app/app.h"
#include "app/language.h"
#include "app/main_frame.h"
#include "app/ribbon.h"
#include "app/ribbon_texts.h"
#include "app/status_bar.h"
#include "protocol/controls.h"
#include "protocol/edit.h"
#include "protocol/eq_access.h"
#include "protocol/request.h"
#include "protocol/words.h"

namespace v36 {

RibbonPresenter::RibbonPresenter(CKorvelv13App& app, CMainFrame& frame, StoreWatcher& watcher,
                                 PageLookup currentPage, QObject* parent)
    : QObject(parent),
      app_(app),
      frame_(frame),
      watcher_(watcher),
      currentPage_(std::move(currentPage)) {
    // Marks the store's current changes as already seen, so the first onStoreChanged reports only
    // what changed after construction.
    cursor_.reset(watcher_.store().changes);
    connect(&watcher_, &StoreWatcher::changed, this, &RibbonPresenter::onStoreChanged);
    connect(&linkTimer_, &QTimer::timeout, this, &RibbonPresenter::updateCommandUI);
    // A one-second period. The timer lives as long as the presenter, and nothing here stops it.
    linkTimer_.start(1000);
}

CMyMFCRibbonBar& RibbonPresenter::ribbon() const {
    return *frame_.ribbon();
}

void RibbonPresenter::onStoreChanged() {
    const StoreChanges& changes = watcher_.store().changes;
    // The mark left by the previous notice. A word or area whose recorded sequence is greater than
    // this mark changed since then.
    const StoreChanges::Seq since = cursor_.take(changes);
    // A change to any one of the four volume-type words redraws all four slider pairs, so the loop
    // stops at the first hit.
    for (int word : {w::micVolume, w::effectVolume, w::musicVolume, w::musicGateThreshold}) {
        if (changes.word(word) > since) {
            refreshVolumes();
            break;
        }
    }
    if (changes.word(w::musicPitch) > since) refreshPitch();
    // The commands and the status bar show the mutes, the EQ bypasses, the
    // mode, the inputs, the unit's identity and the wireless microphones; a
    // change to any other word leaves them as they are.
    using Area = StoreChanges::Area;
    bool commands = changes.word(w::micMute) > since || changes.word(w::musicMute) > since;
    for (Area a : {Area::Mode, Area::Inputs, Area::Identity, Area::Status, Area::Settings})
        commands = commands || changes.area(a) > since;
    // The loop stops once commands is true. eqBypassWord gives a negative value for an EQ without
    // a bypass word, and that EQ is skipped.
    for (int eq = 0; eq < kEqCount && !commands; ++eq) {
        const int bypass = eqBypassWord(eq);
        commands = bypass >= 0 && changes.word(bypass) > since;
    }
    // One call rewrites every mark, pane and status label, so it is made at most once per notice.
    if (commands) updateCommandUI();
}

void RibbonPresenter::refreshPitch() {
    CMyMFCRibbonBar& r = ribbon();
    const QString name = r.activeCategoryName();
    // Only the input and output categories carry pitch sliders. With any other category active,
    // nothing is touched, not even the hidden twins.
    if (!isInputCategoryName(name) && !isOutputCategoryName(name)) return;
    const int pitch = app_.device().store.params.getInt(w::musicPitch);
    const ControlInfo& range = controlInfo(w::musicPitch);
    for (int sliderId :
         {kRibbonIds[kInputCategory].pitchSlider, kRibbonIds[kOutputCategory].pitchSlider}) {
        // The range from controlInfo is applied again before setPos, so the position is set within
        // the current bounds.
        r.slider(sliderId)->setRange(static_cast<int>(range.lo), static_cast<int>(range.hi));
        r.slider(sliderId)->setPos(pitch);
    }
    // Only the active category's pitch caption is renamed. recalcLayout then refits the ribbon to
    // the new text.
    r.setPanelName(r.activeCategory(), kPitchPanel,
                   pitchCaptionRefresh(app_.languageIndex(), pitch));
    r.recalcLayout();
}

bool RibbonPresenter::outputActive() const {
    return isOutputCategoryName(ribbon().activeCategoryName());
}

// Reads the twin in the active category: the output slider when the output category is active,
// otherwise the input slider.
int RibbonPresenter::sliderValue(int inputId, int outputId) const {
    return ribbon().slider(outputActive() ? outputId : inputId)->value();
}

void RibbonPresenter::setBothSliders(int inputId, int outputId, int value) {
    ribbon().slider(inputId)->setPos(value);
    ribbon().slider(outputId)->setPos(value);
}

void RibbonPresenter::setBothLabels(int inputId, int outputId, VolumeControl control, int value) {
    const QString text = volumeLabel(control, app_.languageIndex(), value);
    ribbon().setElementText(inputId, text);
    ribbon().setElementText(outputId, text);
}

// Mute ids are searched across every entry of kRibbonIds, while slider ids are matched only
// against the input and output entries. Any other id returns false, so the caller can handle it.
bool RibbonPresenter::handleCommand(int cmd) {
    for (const RibbonIds& ids : kRibbonIds) {
        if (cmd == ids.micMute || cmd == ids.musicMute) {
            OnMuteCommand(cmd);
            return true;
        }
    }
    const RibbonIds& in = kRibbonIds[kInputCategory];
    const RibbonIds& out = kRibbonIds[kOutputCategory];
    if (cmd == in.micSlider || cmd == out.micSlider) {
        OnVolume(VolumeControl::Mic, sliderValue(in.micSlider, out.micSlider));
    } else if (cmd == in.effectSlider || cmd == out.effectSlider) {
        OnVolume(VolumeControl::Effect, sliderValue(in.effectSlider, out.effectSlider));
    } else if (cmd == in.musicSlider || cmd == out.musicSlider) {
        OnVolume(VolumeControl::Music, sliderValue(in.musicSlider, out.musicSlider));
    } else if (cmd == in.gateSlider || cmd == out.gateSlider) {
        OnVolume(VolumeControl::Gate, sliderValue(in.gateSlider, out.gateSlider));
    } else if (cmd == in.pitchSlider || cmd == out.pitchSlider) {
        OnPitch(sliderValue(in.pitchSlider, out.pitchSlider));
    } else {
        return false;
    }
    return true;
}

// Maps the control to its store word, its optional mute word and the ids of its two sliders and
// two labels, then requests the value with clamping.
void RibbonPresenter::OnVolume(VolumeControl control, int value) {
    const RibbonIds& in = kRibbonIds[kInputCategory];
    const RibbonIds& out = kRibbonIds[kOutputCategory];
    DeviceContext& ctx = app_.device();
    const int lang = app_.languageIndex();
    int v = value;
    int word = 0, inSlider = 0, outSlider = 0, inLabel = 0, outLabel = 0;
    // Stays -1 for Effect and Gate, which have no mute word, so the mute hint below never shows
    // for them.
    int muteWord = -1;
    switch (control) {
        case VolumeControl::Mic:
            word = w::micVolume;
            muteWord = w::micMute;
            inSlider = in.micSlider, outSlider = out.micSlider;
            inLabel = in.micLabel, outLabel = out.micLabel;
            break;
        case VolumeControl::Effect:
            word = w::effectVolume;
            inSlider = in.effectSlider, outSlider = out.effectSlider;
            inLabel = in.effectLabel, outLabel = out.effectLabel;
            break;
        case VolumeControl::Music:
            word = w::musicVolume;
            muteWord = w::musicMute;
            inSlider = in.musicSlider, outSlider = out.musicSlider;
            inLabel = in.musicLabel, outLabel = out.musicLabel;
            break;
        case VolumeControl::Gate:
            word = w::musicGateThreshold;
            inSlider = in.gateSlider, outSlider = out.gateSlider;
            inLabel = in.gateLabel, outLabel = out.gateLabel;
            break;
    }
    // The rules every front end follows, the machine settings' volume limit
    // among them: the sliders show the value taken, and why when it was
    // limited.
    RequestResult r = requestWord(ctx.store, word, v, ctx.unitAttached(), RequestPolicy::Clamp);
    // A refused request changes nothing here: the sliders and labels keep the position the user
    // moved them to.
    if (!r.ok()) return;
    if (r.clampedBy(RequestRule::VolumeLimit))
        app_.ShowInfo(volumeLimitMessage(control, lang), 1100);
    // The value in the edit replaces the requested one. For example, a drag to 90 clamped to 80
    // leaves v at 80, and both sliders snap back to 80. If the edit holds no entry for this word,
    // v keeps the requested value.
    for (const auto& [w, raw] : r.edit->wordValues())
        if (w == word) v = static_cast<std::int32_t>(raw);
    setBothSliders(inSlider, outSlider, v);
    app_.edits().apply(std::move(*r.edit));
    // Checked after the edit is applied. Moving the mic or music volume while that channel's mute
    // is on shows the mute hint.
    if (muteWord >= 0 && switchOn(ctx.store, muteWord)) {
        app_.ShowInfo(muteHintMessage(lang), 1100);
    }
    setBothLabels(inLabel, outLabel, control, v);
}

// Both sliders take the value as requested, and the caption comes from pitchCaptionMoved rather
// than pitchCaptionRefresh.
void RibbonPresenter::OnPitch(int value) {
    const QString name = ribbon().activeCategoryName();
    if (!isInputCategoryName(name) && !isOutputCategoryName(name)) return;
    DeviceContext& ctx = app_.device();
    RequestResult r =
        requestWord(ctx.store, w::musicPitch, value, ctx.unitAttached(), RequestPolicy::Clamp);
    if (!r.ok()) return;
    app_.edits().apply(std::move(*r.edit));
    setBothSliders(kRibbonIds[kInputCategory].pitchSlider, kRibbonIds[kOutputCategory].pitchSlider,
                   value);
    ribbon().setPanelName(ribbon().activeCategory(), kPitchPanel,
                          pitchCaptionMoved(app_.languageIndex(), value));
    ribbon().recalcLayout();
}

void RibbonPresenter::OnMuteCommand(int cmd) {
    DeviceContext& ctx = app_.device();
    const RibbonIds& in = kRibbonIds[kInputCategory];
    const RibbonIds& out = kRibbonIds[kOutputCategory];
    int word = -1;
    if (cmd == in.micMute || cmd == out.micMute) {
        word = w::micMute;
    } else if (cmd == in.musicMute || cmd == out.musicMute) {
        word = w::musicMute;
    }
    if (word < 0) return;
    // The new state is the inverse of the stored switch, so each command toggles it. switchStored
    // turns the boolean into the form the word stores.
    const bool muted = !switchOn(ctx.store, word);
    // Unmuting the music fades it in over about 270 ms on the writer thread.
    app_.edits().apply(wordEdit(ctx.store, word, switchStored(word, muted)));
    const int inId = word == w::micMute ? in.micMute : in.musicMute;
    const int outId = word == w::micMute ? out.micMute : out.musicMute;
    // Both categories' boxes take the new state, so the twin that was not clicked follows too.
    ribbon().setChecked(inId, muted);
    ribbon().setChecked(outId, muted);
}

bool RibbonPresenter::handleWheel(QWheelEvent* event) {
    const QString name = ribbon().activeCategoryName();
    // Returns false only when the active category is neither input nor output. Over those two
    // categories it returns true even when no control is under the pointer, which consumes the
    // wheel event.
    if (!isInputCategoryName(name) && !isOutputCategoryName(name)) return false;
    // Only the sign of the vertical delta counts: any positive delta steps up by one, and zero or
    // a negative delta steps down by one.
    const int step = event->angleDelta().y() > 0 ? 1 : -1;
    const int category = ribbon().activeCategory();
    const RibbonIds& ids = kRibbonIds[static_cast<std::size_t>(category)];
    const QPoint global = event->globalPosition().toPoint();
    // Hit-tests in the widget's own coordinates. A null or hidden widget never matches.
    auto over = [&](QWidget* w) {
        return w && w->isVisible() && w->rect().contains(w->mapFromGlobal(global));
    };
    int target = 0;
    // Panels 0, 1 and 2 as a whole stand for the mic, effect and music sliders, but pitch and gate
    // need the pointer on the slider itself. The first match in this order wins.
    if (over(ribbon().panelWidget(category, 0))) {
        target = ids.micSlider;
    } else if (over(ribbon().panelWidget(category, 1))) {
        target = ids.effectSlider;
    } else if (over(ribbon().panelWidget(category, 2))) {
        target = ids.musicSlider;
    } else if (over(ribbon().slider(ids.pitchSlider))) {
        target = ids.pitchSlider;
    } else if (over(ribbon().slider(ids.gateSlider))) {
        target = ids.gateSlider;
    }
    // The active category's slider steps and notifies; the command sets its
    // twin in the other category.
    if (target != 0) ribbon().slider(target)->step(step);
    return true;
}

void RibbonPresenter::relabel() {
    CMyMFCRibbonBar& r = ribbon();
    const int lang = app_.languageIndex();
    const ParamBlock& p = app_.device().store.params;
    // Visits categories 0 and 1. Each is renamed only if its current name is recognised as input
    // or output, but its panels and labels are rewritten in every case.
    for (int c = 0; c < 2; ++c) {
        const QString name = r.categoryName(c);
        if (isInputCategoryName(name)) r.setCategoryName(c, categoryName(kInputCategory, lang));
        if (isOutputCategoryName(name)) r.setCategoryName(c, categoryName(kOutputCategory, lang));
        for (int panel = 0; panel < kPanelCount; ++panel) {
            // The pitch caption carries the current pitch, so it is rebuilt from the store. The
            // other panels get fixed names.
            r.setPanelName(c, panel,
                           panel == kPitchPanel ? pitchCaptionRelabel(lang, p.getInt(w::musicPitch))
                                                : panelNameAfterSwitch(panel, lang));
        }
        // kRibbonIds is indexed by the same position c that setCategoryName uses.
        const RibbonIds& ids = kRibbonIds[static_cast<std::size_t>(c)];
        r.setElementText(ids.micLabel,
                         volumeLabelAfterSwitch(VolumeControl::Mic, lang, p.getInt(w::micVolume)));
        r.setElementText(ids.effectLabel, volumeLabelAfterSwitch(VolumeControl::Effect, lang,
                                                                 p.getInt(w::effectVolume)));
        r.setElementText(ids.musicLabel, volumeLabelAfterSwitch(VolumeControl::Music, lang,
                                                                p.getInt(w::musicVolume)));
        r.setElementText(ids.gateLabel, volumeLabelAfterSwitch(VolumeControl::Gate, lang,
                                                               p.getInt(w::musicGateThreshold)));
        r.setElementText(ids.micMute, pick(lang, "静音", "Mute"));
        r.setElementText(ids.musicMute, pick(lang, "静音", "Mute"));
        r.setElementText(ids.loadFile, pick(lang, "载入文件", "LoadFile"));
        r.setElementText(ids.saveFile, pick(lang, "保存文件", "SaveFile"));
        r.setElementText(ids.loadMode, pick(lang, "载入模式", "LoadMode"));
        r.setElementText(ids.saveMode, pick(lang, "保存模式", "SaveMode"));
    }
    r.setElementText(id::kResetUnit, pick(lang, "机器复位", "Reset"));
    r.setElementText(id::kRemoteLearning, pick(lang, "遥控学习", "Remote control"));
    r.setElementText(id::kAutoSub, pick(lang, "自动超低", "Auto SUB"));
    r.setElementText(id::kMusicSourceMenu, pick(lang, "音乐源", "Music Source"));
    r.setElementText(id::kMusicAgc, pick(lang, "音乐AGC", "Music AGC"));
    r.setElementText(id::kOpen, pick(lang, "打开(&O)", "Open(&O)"));
    r.setElementText(id::kSave, pick(lang, "保存(&S)", "Save(&S)"));
    r.setElementText(id::kExit, pick(lang, "退出(&X)", "Exit(&X)"));
    r.setElementText(id::kRoomRemote, pick(lang, "遥控网页", "Room remote"));
#ifdef V36_WITH_MQTT
    r.setElementText(id::kBrokerRoom, pick(lang, "MQTT 服务器", "Broker"));
#endif
    r.setElementText(id::kNoiseGate, noiseGateMenuText(lang));
    r.setElementText(id::kMachineSettings, machineSettingsMenuText(lang));
    r.applyLanguage(lang);
    r.recalcLayout();
    // Runs last, so the Undo and Redo entries and the status panes are rewritten in the new
    // language too.
    updateCommandUI();
}

void RibbonPresenter::refreshVolumes() {
    const ParamBlock& p = app_.device().store.params;
    const RibbonIds& in = kRibbonIds[kInputCategory];
    const RibbonIds& out = kRibbonIds[kOutputCategory];
    // Sets the slider and the label of both categories from one store value.
    auto both = [&](int inSlider, int outSlider, int inLabel, int outLabel, VolumeControl c,
                    int value) {
        setBothSliders(inSlider, outSlider, value);
        setBothLabels(inLabel, outLabel, c, value);
    };
    both(in.micSlider, out.micSlider, in.micLabel, out.micLabel, VolumeControl::Mic,
         p.getInt(w::micVolume));
    both(in.effectSlider, out.effectSlider, in.effectLabel, out.effectLabel, VolumeControl::Effect,
         p.getInt(w::effectVolume));
    both(in.musicSlider, out.musicSlider, in.musicLabel, out.musicLabel, VolumeControl::Music,
         p.getInt(w::musicVolume));
    both(in.gateSlider, out.gateSlider, in.gateLabel, out.gateLabel, VolumeControl::Gate,
         p.getInt(w::musicGateThreshold));
}

void RibbonPresenter::refresh() {
    CMyMFCRibbonBar& r = ribbon();
    // refreshPitch inside does nothing unless the input or output category is active. The volume
    // sliders are set in every case.
    refreshVolumes();
    refreshPitch();
    r.setElementText(id::kMusicAgc, pick(app_.languageIndex(), "音乐AGC", "Music AGC"));
    r.recalcLayout();
    updateCommandUI();
}

void RibbonPresenter::refreshPitchCaption() {
    CMyMFCRibbonBar& r = ribbon();
    const QString name = r.activeCategoryName();
    if (!isInputCategoryName(name) && !isOutputCategoryName(name)) return;
    r.setPanelName(r.activeCategory(), kPitchPanel,
                   pitchCaptionRefresh(app_.languageIndex(),
                                       app_.device().store.params.getInt(w::musicPitch)));
}

void RibbonPresenter::refreshUnitChooser(CMFCMyRibbonStatusBar& status) {
    QPushButton* chooser = status.unitChooser();
    const ConnectionController& c = app_.connection();
    const std::vector<UnitListing>& units = c.units();
    const int lang = app_.languageIndex();
    const int open = c.openUnitIndex();
    const bool connected = app_.isConnected();
    // Shown while several units are attached, or one that is not open and
    // was not refused (the open unit left, or was let go).
    const int count = static_cast<int>(units.size());
    // Two or more units: shown. One unit while connected: hidden. One unit, not connected and not
    // refused: shown. No units: hidden.
    const bool shown = count > 1 || (count == 1 && !connected && !c.refused());
    chooser->setVisible(shown);
    if (!shown) return;
    QString name;
    // open is negative when no unit is open. name then stays empty, and the text gets position 0,
    // since open + 1 is 0.
    if (open >= 0) {
        const UnitListing& u = units[static_cast<std::size_t>(open)];
        // The serial is preferred, and the device path is used when the serial is empty.
        name = QString::fromStdString(u.serial.empty() ? u.path : u.serial);
    }
    chooser->setText(unitChooserText(open + 1, count, name, lang));
    // No switch while a unit is being read, written or asked about.
    const bool busy = c.syncing() || c.switching() || c.waitingForChoice();
    chooser->setEnabled(!busy);

    // The menu, rebuilt when the list, the open unit or the language changed.
    QString key = QString::number(lang) + QLatin1Char('|') + QString::number(open);
    for (const UnitListing& u : units)
        key += QLatin1Char('|') + QString::fromStdString(u.path + "\t" + u.serial);
    // With an unchanged key, the menu and its actions are kept, so the once-a-second refresh does
    // not rebuild a menu the user has open.
    if (key == unitMenuKey_) return;
    unitMenuKey_ = key;
    QMenu* menu = chooser->menu();
    // QMenu::clear deletes the actions the menu owns, and their triggered connections go with
    // them.
    menu->clear();
    for (int i = 0; i < count; ++i) {
        const UnitListing& u = units[static_cast<std::size_t>(i)];
        QAction* action = menu->addAction(unitMenuText(i + 1, QString::fromStdString(u.serial),
                                                       QString::fromStdString(u.path), lang));
        action->setCheckable(true);
        action->setChecked(i == open);
        // The path is copied into the lambda, so the action still names this unit after the units
        // vector changes.
        const std::string path = u.path;
        connect(action, &QAction::triggered, this, [this, path] {
            app_.connection().switchTo(path);
            updateCommandUI();
        });
    }
}

void RibbonPresenter::updateCommandUI() {
    CMyMFCRibbonBar& r = ribbon();
    CMFCMyRibbonStatusBar* status = frame_.statusPanes();
    DeviceContext& ctx = app_.device();
    const ParamStore& store = ctx.store;
    const int lang = app_.languageIndex();
    const bool connected = app_.isConnected();

    // The status-bar part is skipped when the frame has no status panes. The ribbon part below
    // always runs.
    if (status) {
        CMyMFCRibbonStatusBarPane* usb = status->pane(id::kPaneUsb);
        usb->setText(usbPaneText(connected, lang));
        usb->setTextColor(connected ? QColor(0, 150, 0) : QColor(220, 0, 0));
        const int mode = store.currentMode.load();
        // Modes 1 to 3 use their own name slot, and any other mode, 0 included, uses slot 0.
        const std::size_t nameIndex = mode >= 1 && mode <= 3 ? static_cast<std::size_t>(mode) : 0;
        status->pane(id::kPaneMode)
            ->setText(modePaneText(
                mode, QString::fromStdU16String(store.modeNames[nameIndex].get()), lang));
        // A unit that stopped answering: every write waits its whole time.
        CMyMFCRibbonStatusBarPane* silence = status->pane(id::kPaneEmpty);
        const bool silent = connected && ctx.link.unansweredWrites() > 0;
        silence->setText(silent ? pick(lang, "设备无应答", "the unit does not answer") : QString());
        silence->setTextColor(QColor(220, 0, 0));
        // currentPage_ may be empty or may return null. The bypass box and the Reset EQ button are
        // then disabled, and the box is unchecked.
        CEditorPage* page = currentPage_ ? currentPage_() : nullptr;
        const bool eqPage = page && page->hasEq();
        status->bypassCheck()->setText(pick(lang, "均衡旁路", "Bypass"));
        status->bypassCheck()->setEnabled(eqPage);
        status->bypassCheck()->setChecked(eqPage && page->IsEqBypassed());
        status->resetButton()->setText(pick(lang, "重置均衡", "Reset EQ"));
        status->resetButton()->setEnabled(eqPage);
        refreshUnitChooser(*status);
    }

    // Undo and Redo name the step they would take.
    const EditPath& edits = app_.edits();
    const EditText undo = edits.undoText();
    const EditText redo = edits.redoText();
    auto entry = [lang](const char* zh, const char* en, const EditText& step) {
        const QString head = pick(lang, zh, en);
        const QString name = QString::fromStdString(step.in(lang));
        // An empty step name leaves just the head word, such as Undo. Otherwise the head word is
        // followed by a space and the name.
        return name.isEmpty() ? head : head + QLatin1Char(' ') + name;
    };
    r.setElementText(id::kUndo, entry("撤销", "Undo", undo));
    r.setElementEnabled(id::kUndo, edits.canUndo());
    r.setElementText(id::kRedo, entry("重做", "Redo", redo));
    r.setElementEnabled(id::kRedo, edits.canRedo());

    const int mode = store.currentMode.load();
    // Four recall and four store items with consecutive ids. A mode outside 0 to 3 leaves all of
    // them unchecked, and the same holds below for HDMI inputs 0 to 3 and music sources 0 to 2.
    for (int i = 0; i < 4; ++i) {
        r.setChecked(id::kRecallMode1 + i, i == mode);
        r.setChecked(id::kStoreMode1 + i, i == mode);
    }
    const int hdmi = store.hdmiInput.load();
    for (int k = 0; k < 4; ++k)
        r.setChecked(id::kHdmi1 + k, k == hdmi);
    const int source = store.musicSource.load();
    for (int k = 0; k < 3; ++k)
        r.setChecked(id::kMusicSource1 + k, k == source);
    // Music AGC is enabled only when the store's protocol version is above 8.
    r.setElementEnabled(id::kMusicAgc, store.protocolVersion.load() > 8);
    // The dialogs of F6 and F7 work on a unit.
    r.setElementEnabled(id::kNoiseGate, connected);
    r.setElementEnabled(id::kMachineSettings, connected);

    const RibbonIds& in = kRibbonIds[kInputCategory];
    const RibbonIds& out = kRibbonIds[kOutputCategory];
    const bool micMuted = switchOn(store, w::micMute);
    const bool musicMuted = switchOn(store, w::musicMute);
    r.setChecked(in.micMute, micMuted);
    r.setChecked(out.micMute, micMuted);
    r.setChecked(in.musicMute, musicMuted);
    r.setChecked(out.musicMute, musicMuted);

    const auto live = store.liveStatus.snapshot();
    for (int mic = 0; mic < 2; ++mic) {
        // Each microphone reads four consecutive live-status entries, starting at index 8 for the
        // first and 12 for the second.
        const std::size_t at = 8 + 4 * static_cast<std::size_t>(mic);
        const MicStatusTexts texts =
            micStatusTexts({live[at], live[at + 1], live[at + 2], live[at + 3]}, lang);
        // The texts go to every category's labels, not only the active one's.
        for (const RibbonIds& ids : kRibbonIds) {
            const auto& labels = mic == 0 ? ids.mic1Status : ids.mic2Status;
            r.setElementText(labels[0], texts.rfAf);
            r.setElementText(labels[1], texts.frequency);
            r.setElementText(labels[2], texts.battery);
        }
    }
}

}  // namespace v36
