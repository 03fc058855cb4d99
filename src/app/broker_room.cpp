/*
 * Joins the connected unit to an MQTT broker as a named room and gives the user a dialog to join,
 * leave and watch that link. CBrokerRoom owns the running bridge; join checks the address and room
 * name, starts the bridge and remembers the address and room in the settings, and leave stops it.
 * While joined, a 500 ms timer polls the bridge and emits stateChanged, and the dialog redraws
 * from that signal. The bridge's English failure reasons are turned into the user's language by
 * brokerTroubleText, both for the state line and for a refused join.
 */
#include "app/broker_room.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/language.h"
#include "app/main_frame.h"
#include "context/device_context.h"
#include "mqtt/room_bridge.h"

namespace v36 {

namespace {

// Settings keys, written only after a successful join and read when the dialog is built to prefill
// its fields; the password is never stored.
const QString kAddressKey = QStringLiteral("Broker/Address");
const QString kRoomKey = QStringLiteral("Broker/Room");

}  // namespace

// Reasons are matched by prefix against the English texts, and the first match wins. For any
// language index other than 1, the matched prefix becomes the Chinese text, and whatever follows
// it is appended after a full-width colon, with a leading ": " dropped. For example, "timed out:
// no answer" becomes the timeout text, then "：", then "no answer". A reason equal to a prefix
// gives the Chinese text alone. An unmatched reason, or index 1, returns the reason unchanged.
QString brokerTroubleText(int languageIndex, const std::string& reason) {
    struct Kind {
        const char* en;
        const char* zh;
    };
    static const Kind kinds[] = {
        {"authentication refused", "身份验证被拒绝"},
        {"not authorised", "未获授权"},
        {"TLS verification failed", "TLS 证书验证失败"},
        {"TLS failed", "TLS 连接失败"},
        {"name not resolved", "无法解析主机名"},
        {"connection refused", "连接被拒绝"},
        {"timed out", "连接超时"},
        {"taken over", "连接被使用相同客户端 ID 的另一客户端接管"},
        {"another bridge", "该房间已有另一个正在运行的桥接"},
    };
    if (languageIndex != 1) {
        for (const Kind& k : kinds) {
            const std::string_view en(k.en);
            if (reason.compare(0, en.size(), en) != 0) continue;
            std::string rest = reason.substr(en.size());
            if (rest.compare(0, 2, ": ") == 0) rest.erase(0, 2);
            return QString::fromUtf8(k.zh) +
                   (rest.empty() ? QString() : QStringLiteral("：") + QString::fromStdString(rest));
        }
    }
    return QString::fromStdString(reason);
}

// --- CBrokerRoomDlg ------------------------------------------------------------------

CBrokerRoomDlg::CBrokerRoomDlg(CKorvelv13App& app, CBrokerRoom& room, QWidget* parent)
    : QDialog(parent), app_(app), owner_(room) {
    setObjectName(QStringLiteral("brokerRoomDialog"));
    auto* grid = new QGridLayout;
    addressCaption_ = new QLabel(this);
    address_ = new QLineEdit(this);
    address_->setPlaceholderText(QStringLiteral("mqtt://venue-server"));
    address_->setMinimumWidth(280);
    roomCaption_ = new QLabel(this);
    room_ = new QLineEdit(this);
    room_->setPlaceholderText(QStringLiteral("room12"));
    room_->setMaxLength(64);
    passwordCaption_ = new QLabel(this);
    password_ = new QLineEdit(this);
    password_->setEchoMode(QLineEdit::Password);
    grid->addWidget(addressCaption_, 0, 0);
    grid->addWidget(address_, 0, 1);
    grid->addWidget(roomCaption_, 1, 0);
    grid->addWidget(room_, 1, 1);
    grid->addWidget(passwordCaption_, 2, 0);
    grid->addWidget(password_, 2, 1);

    state_ = new QLabel(this);
    state_->setObjectName(QStringLiteral("brokerState"));
    state_->setWordWrap(true);
    hint_ = new QLabel(this);
    hint_->setWordWrap(true);
    join_ = new QPushButton(this);
    leave_ = new QPushButton(this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(join_);
    buttons->addWidget(leave_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(state_);
    layout->addWidget(hint_);
    layout->addLayout(buttons);

    const QSettings& settings = app_.settings();
    address_->setText(settings.value(kAddressKey).toString());
    room_->setText(settings.value(kRoomKey).toString());

    // A refused join leaves its reason in the state line; on success the line and the buttons are
    // redrawn.
    connect(join_, &QPushButton::clicked, this, [this] {
        QString why;
        if (!owner_.join(address_->text().trimmed(), room_->text().trimmed(), password_->text(),
                         &why))
            state_->setText(why);
        else
            showState();
    });
    connect(leave_, &QPushButton::clicked, this, [this] { owner_.leave(); });
    connect(&owner_, &CBrokerRoom::stateChanged, this, &CBrokerRoomDlg::showState);
    // This also runs showState, so the buttons and fields start enabled or disabled to match
    // whether the room is already joined.
    ApplyLanguage();
}

void CBrokerRoomDlg::ApplyLanguage() {
    const int lang = app_.languageIndex();
    setWindowTitle(pick(lang, "MQTT 服务器", "Broker"));
    addressCaption_->setText(pick(lang, "服务器地址：", "Broker address:"));
    roomCaption_->setText(pick(lang, "房间名称：", "Room name:"));
    passwordCaption_->setText(pick(lang, "密码：", "Password:"));
    hint_->setText(pick(lang,
                        "本机连接的设备作为一个房间加入 MQTT 服务器：服务器上的修改与本窗口的修改"
                        "一样可以撤销。",
                        "The unit of this window joins the MQTT broker as a room: edits from the "
                        "broker can be undone like the window's own."));
    join_->setText(pick(lang, "加入", "Join"));
    leave_->setText(pick(lang, "离开", "Leave"));
    showState();
}

// The address, room and password fields are locked while joined, so a different room can only be
// joined after Leave. The state line shows one of four cases in this order: not joined, connected,
// a trouble reason, or still connecting.
void CBrokerRoomDlg::showState() {
    const int lang = app_.languageIndex();
    const bool joined = owner_.joined();
    join_->setEnabled(!joined);
    leave_->setEnabled(joined);
    address_->setEnabled(!joined);
    room_->setEnabled(!joined);
    password_->setEnabled(!joined);
    if (!joined) {
        state_->setText(pick(lang, "未加入。", "Not joined."));
    } else if (owner_.connected()) {
        state_->setText(pick(lang, "已作为房间 %1 连接到服务器。", "On the broker as room %1.")
                            .arg(owner_.room()));
    } else if (const QString trouble = owner_.trouble(); !trouble.isEmpty()) {
        state_->setText(pick(lang, "房间 %1 未连接到服务器：%2", "Room %1 is not on the broker: %2")
                            .arg(owner_.room(), trouble));
    } else {
        state_->setText(
            pick(lang, "正在连接服务器（房间 %1）……", "Connecting to the broker (room %1)…")
                .arg(owner_.room()));
    }
}

// --- CBrokerRoom ---------------------------------------------------------------------

CBrokerRoom::CBrokerRoom(CKorvelv13App& app) : app_(app), editor_(app) {
    // The timer runs only between join and leave. It emits stateChanged only when the connected
    // flag or the raw trouble string differs from the last one seen, so an idle link does not
    // redraw the dialog every tick.
    watch_.setInterval(500);
    connect(&watch_, &QTimer::timeout, this, [this] {
        const bool now = connected();
        const std::string trouble = bridge_ ? bridge_->trouble() : std::string();
        if (now != wasConnected_ || trouble != troubleShown_) {
            wasConnected_ = now;
            troubleShown_ = trouble;
            emit stateChanged();
        }
    });
}

CBrokerRoom::~CBrokerRoom() {
    leave();
}

bool CBrokerRoom::connected() const {
    return bridge_ && bridge_->connected();
}

// Empty while connected, so an earlier failure reason is not shown once the bridge is back on the
// broker.
QString CBrokerRoom::trouble() const {
    if (!bridge_ || bridge_->connected()) return {};
    return brokerTroubleText(app_.languageIndex(), bridge_->trouble());
}

// Reuses the dialog held in dialog_ and only brings it to the front; a new one is built only when
// dialog_ holds none.
void CBrokerRoom::showDialog() {
    if (!dialog_) {
        QWidget* parent = app_.mainFrame();
        dialog_ = new CBrokerRoomDlg(app_, *this, parent);
        dialog_->setAttribute(Qt::WA_DeleteOnClose);
    }
    dialog_->show();
    dialog_->raise();
    dialog_->activateWindow();
}

bool CBrokerRoom::join(const QString& url, const QString& room, const QString& password,
                       QString* why) {
    const int lang = app_.languageIndex();
    std::string reason;
    auto broker = mqtt::parseBrokerUrl(url.toStdString(), reason);
    if (!broker) {
        if (why != nullptr)
            *why = pick(lang, "地址应为 mqtt://主机[:端口] 或 mqtts://……",
                        "The address is mqtt://host[:port] or mqtts://…") +
                   QStringLiteral(" (") + QString::fromStdString(reason) + QStringLiteral(")");
        return false;
    }
    // Both checks run before leave(), so a bad address or room name keeps any current bridge
    // running. A bridge that then fails to start leaves the application with no room at all.
    if (!mqtt::isRoomName(room.toStdString())) {
        if (why != nullptr)
            *why = pick(lang, "房间名称只能包含字母、数字、- 和 _，最多 64 个字符。",
                        "A room's name is letters, digits, - and _, at most 64.");
        return false;
    }
    leave();
    broker->password = password.toStdString();
    // An empty password field falls back to the V36_MQTT_PASSWORD environment variable when it is
    // set.
    if (broker->password.empty()) {
        if (const char* env = std::getenv("V36_MQTT_PASSWORD")) broker->password = env;
    }
    mqtt::RoomOptions options;
    options.room = room.toStdString();
    const UnitList units = app_.device().backend().listUnits(app_.device().trace);
    // The room carries the serial of the first unit the backend lists; when none is listed, the
    // options keep their own serial.
    if (!units.units.empty()) options.serial = units.units.front().serial;
    mqtt::RoomHooks hooks;
    // Edits from the broker run on the window's thread, one undo step each.
    hooks.run = [this](std::function<void()> job) {
        // Queued onto this object's thread, so bridge callbacks never touch the editor from the
        // bridge's own thread.
        QMetaObject::invokeMethod(this, std::move(job), Qt::QueuedConnection);
    };
    hooks.apply = [this](Edit edit) { editor_.apply(std::move(edit), true); };
    hooks.recall = [this](int mode) { return editor_.recallMode(mode); };
    auto bridge = std::make_unique<mqtt::RoomBridge>(app_.device(), *broker, options, hooks);
    if (!bridge->start(reason)) {
        if (why != nullptr) *why = brokerTroubleText(lang, reason);
        return false;
    }
    bridge_ = std::move(bridge);
    room_ = room;
    QSettings& settings = app_.settings();
    settings.setValue(kAddressKey, url);
    settings.setValue(kRoomKey, room);
    // Resets the last-seen state so that the first timer tick compares against a fresh start.
    wasConnected_ = false;
    troubleShown_.clear();
    watch_.start();
    emit stateChanged();
    return true;
}

void CBrokerRoom::leave() {
    if (!bridge_) return;
    // The timer stops before the bridge is torn down, so no tick reads a bridge that is being
    // stopped. Calling leave with no bridge does nothing and emits nothing.
    watch_.stop();
    bridge_->stop(false);
    bridge_.reset();
    wasConnected_ = false;
    emit stateChanged();
}

// Only an open dialog needs new texts; a dialog built later takes the language in its constructor.
void CBrokerRoom::ApplyLanguage() {
    if (dialog_) dialog_->ApplyLanguage();
}

}  // namespace v36
