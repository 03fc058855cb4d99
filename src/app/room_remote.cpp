/*
 * Runs the phone room remote: a phone server fed by the app's store, its control dialog, and the
 * editor through which phone changes reach the app. DesktopPhoneEditor applies phone edits on the
 * desktop's edit path and batches the redraw that follows. CQrCodeView draws the first served
 * address as a QR code. CRoomRemoteDlg shows the addresses, the pairing code and the phone count,
 * and reports a chosen listen address or its own closing by signals. CRoomRemote owns the server
 * and opens the dialog on start; closing the dialog stops the server, and a new listen address
 * restarts it, falling back to the old address if the restart fails.
 */
#include "app/room_remote.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/app.h"
#include "app/language.h"
#include "app/main_frame.h"
#include "app/main_view.h"
#include "phone/phone_server.h"

namespace v36 {

namespace {

// The pairing code in two groups of three digits, easier to read out.
QString groupedCode(const QString& code) {
    // For example, 123456 becomes "123 456". Any other length is returned unchanged.
    return code.size() == 6 ? code.left(3) + QLatin1Char(' ') + code.mid(3) : code;
}

// An address as the settings and the address box keep it: "any" for every
// address at once (whose own text reads back as IPv6 alone).
QString addressText(const QHostAddress& address) {
    // Only the dual-stack Any becomes "any". Reading that text back through addressFrom gives Any
    // again, where the address's own text would give an IPv6-only address.
    return address == QHostAddress(QHostAddress::Any) &&
                   address.protocol() == QAbstractSocket::AnyIPProtocol
               ? QStringLiteral("any")
               : address.toString();
}

QHostAddress addressFrom(const QString& text) {
    const QHostAddress address(text);
    // Text that does not parse, such as "any", maps back to Any, meaning every address.
    return address.isNull() ? QHostAddress(QHostAddress::Any) : address;
}

}  // namespace

// --- DesktopPhoneEditor ------------------------------------------------------------

DesktopPhoneEditor::DesktopPhoneEditor(CKorvelv13App& app) : app_(app) {
    // Single-shot at 30 ms, so many phone edits arriving together cause one refreshFromStore.
    refresh_.setSingleShot(true);
    refresh_.setInterval(30);
    QObject::connect(&refresh_, &QTimer::timeout, &app_, [this] { app_.refreshFromStore(); });
}

void DesktopPhoneEditor::refreshSoon() {
    // A running timer is not restarted. The refresh therefore comes at most 30 ms after the first
    // edit of a burst, and later edits do not push it back.
    if (!refresh_.isActive()) refresh_.start();
}

void DesktopPhoneEditor::apply(Edit edit, bool end) {
    app_.edits().apply(std::move(edit));
    // end marks this edit as the last of a gesture on the shared edit path, and the redraw is
    // still batched.
    if (end) app_.edits().endGesture();
    refreshSoon();
}

bool DesktopPhoneEditor::unitAttached() const {
    return app_.isConnected();
}

void DesktopPhoneEditor::endGesture() {
    app_.edits().endGesture();
}

std::string DesktopPhoneEditor::recallMode(int mode) {
    // Gives an error text when no unit is connected. Otherwise it returns a default-constructed
    // string once the recall is queued.
    if (!app_.isConnected()) return "no unit is connected";
    // The phone asked its user already; the recall and its pull run once the
    // phone's message has been handled.
    QTimer::singleShot(0, &app_, [this, mode] {
        // The view may be gone by the time this runs, and the recall is then skipped.
        if (CKorvelv13View* v = app_.view()) v->OnRecallMode(mode, false);
    });
    return {};
}

// --- CQrCodeView -----------------------------------------------------------------------

CQrCodeView::CQrCodeView(QWidget* parent) : QWidget(parent) {
    // The widget keeps the size of its own size hint at every layout.
    setMinimumSize(sizeHint());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CQrCodeView::setText(const QString& text) {
    // Only stores the new modules. update schedules the repaint that draws them.
    modules_ = phone::qrModules(text);
    update();
}

void CQrCodeView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const int n = static_cast<int>(modules_.size());
    // With no modules, only the white background is painted.
    if (n == 0) return;
    // Whole device pixels per module, with a quiet zone of four modules.
    const qreal dpr = devicePixelRatioF();
    const int side = std::min(width(), height());
    // The side spans n modules plus four quiet modules on each side, rounded down to whole device
    // pixels. For example, a side of 200 at ratio 1 with n = 25 gives floor(200 / 33) = 6 per
    // module and an origin of (200 - 150) / 2 = 25.
    const qreal module = std::floor(side * dpr / (n + 8)) / dpr;
    const qreal origin = (side - module * n) / 2.0;
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            if (modules_[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)])
                p.drawRect(QRectF(origin + x * module, origin + y * module, module, module));
}

// --- CRoomRemoteDlg ----------------------------------------------------------------------

CRoomRemoteDlg::CRoomRemoteDlg(CKorvelv13App& app, phone::PhoneServer& server, QWidget* parent)
    : QDialog(parent), app_(app), server_(server) {
    // Modeless, so the main window stays usable while phones are served.
    setModal(false);
    listenCaption_ = new QLabel(this);
    listen_ = new QComboBox(this);
    listen_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    qr_ = new CQrCodeView(this);
    addressCaption_ = new QLabel(this);
    address_ = new QLabel(this);
    address_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont big = address_->font();
    big.setPointSizeF(big.pointSizeF() * 1.25);
    big.setBold(true);
    address_->setFont(big);
    codeCaption_ = new QLabel(this);
    code_ = new QLabel(this);
    QFont huge = code_->font();
    huge.setPointSizeF(huge.pointSizeF() * 2.4);
    huge.setBold(true);
    huge.setLetterSpacing(QFont::PercentageSpacing, 110);
    code_->setFont(huge);
    code_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    phones_ = new QLabel(this);
    hint_ = new QLabel(this);
    hint_->setWordWrap(true);
    fullControl_ = new QCheckBox(this);
    newCode_ = new QPushButton(this);
    disconnect_ = new QPushButton(this);
    stop_ = new QPushButton(this);

    auto* info = new QVBoxLayout;
    info->addWidget(addressCaption_);
    info->addWidget(address_);
    info->addSpacing(10);
    info->addWidget(codeCaption_);
    info->addWidget(code_);
    info->addSpacing(10);
    info->addWidget(phones_);
    info->addStretch(1);
    auto* top = new QHBoxLayout;
    top->addWidget(qr_, 0, Qt::AlignTop);
    top->addSpacing(16);
    top->addLayout(info, 1);
    auto* listenRow = new QHBoxLayout;
    listenRow->addWidget(listenCaption_);
    listenRow->addWidget(listen_);
    listenRow->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(newCode_);
    buttons->addWidget(disconnect_);
    buttons->addWidget(stop_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(listenRow);
    layout->addWidget(fullControl_);
    layout->addWidget(hint_);
    layout->addLayout(buttons);
    // Keeps the dialog from shrinking below what its contents need as the texts change.
    layout->setSizeConstraint(QLayout::SetMinimumSize);

    connect(disconnect_, &QPushButton::clicked, &server_, &phone::PhoneServer::disconnectPhones);
    connect(newCode_, &QPushButton::clicked, &server_, &phone::PhoneServer::renewPairCode);
    connect(fullControl_, &QCheckBox::toggled, &server_, &phone::PhoneServer::setFullControl);
    connect(stop_, &QPushButton::clicked, this, &CRoomRemoteDlg::close);
    connect(&server_, &phone::PhoneServer::phonesChanged, this, &CRoomRemoteDlg::showState);
    connect(&server_, &phone::PhoneServer::pairCodeChanged, this, &CRoomRemoteDlg::showState);
    // activated fires only on a user choice, and fillListenBox blocks signals while it refills, so
    // refilling never emits. A choice whose text equals the current listen address is ignored.
    connect(listen_, &QComboBox::activated, this, [this](int index) {
        const QHostAddress chosen = addressFrom(listen_->itemData(index).toString());
        if (addressText(chosen) != addressText(server_.listenAddress())) emit listenChosen(chosen);
    });
    ApplyLanguage();
}

void CRoomRemoteDlg::fillListenBox() {
    const int lang = app_.languageIndex();
    // Keeps clear, addItem and setCurrentIndex from emitting while the box is rebuilt.
    const QSignalBlocker quiet(listen_);
    listen_->clear();
    const auto add = [this](const QString& text, const QHostAddress& address) {
        listen_->addItem(text, addressText(address));
    };
    add(pick(lang, "所有地址（IPv4 与 IPv6）", "Every address (IPv4 and IPv6)"),
        QHostAddress(QHostAddress::Any));
    add(pick(lang, "所有 IPv4 地址", "Every IPv4 address"), QHostAddress(QHostAddress::AnyIPv4));
    for (const QHostAddress& a : phone::PhoneServer::localAddresses())
        add(a.toString(), a);
    add(pick(lang, "仅本电脑（127.0.0.1）", "This computer only (127.0.0.1)"),
        QHostAddress(QHostAddress::LocalHost));
    const QHostAddress now = server_.listenAddress();
    // Entries are matched by their addressText, so the dual-stack Any finds the first entry.
    int at = listen_->findData(addressText(now));
    if (at < 0) {
        // An address this machine no longer lists: shown as it is.
        add(addressText(now), now);
        at = listen_->count() - 1;
    }
    listen_->setCurrentIndex(at);
}

void CRoomRemoteDlg::ApplyLanguage() {
    const int lang = app_.languageIndex();
    setWindowTitle(pick(lang, "遥控网页", "Room remote"));
    addressCaption_->setText(pick(lang, "用手机浏览器打开：", "Open on the phone:"));
    codeCaption_->setText(pick(lang, "配对码：", "Pairing code:"));
    hint_->setText(pick(lang,
                        "手机须与本电脑在同一局域网。手机上的每次修改都可在此撤销。"
                        "关闭本窗口即停止遥控网页。",
                        "The phone must be on this computer's local network. Every change "
                        "made on a phone can be undone here. Closing this window stops the "
                        "room remote."));
    disconnect_->setText(pick(lang, "断开手机", "Disconnect phones"));
    disconnect_->setToolTip(pick(lang, "断开所有手机并换一个新的配对码",
                                 "Disconnects every phone and makes a new pairing code"));
    stop_->setText(pick(lang, "停止", "Stop"));
    newCode_->setText(pick(lang, "新配对码", "New code"));
    newCode_->setToolTip(pick(lang, "换一个新的配对码；已连接的手机保持连接",
                              "Makes a new pairing code; the phones connected stay"));
    fullControl_->setText(pick(lang, "手机可完全控制（包括压限、输出电平和分频等保护）",
                               "Phones have full control (protection too: compressors, output "
                               "levels, crossovers)"));
    listenCaption_->setText(pick(lang, "监听：", "Listen on:"));
    listen_->setToolTip(pick(lang, "遥控网页接受连接的地址；更改后手机须重新配对",
                             "Where the room remote takes connections; after a change the "
                             "phones pair again"));
    // Rebuilds the pairing texts and the listen box, whose first entries are in the new language.
    showState();
}

void CRoomRemoteDlg::showState() {
    const int lang = app_.languageIndex();
    const QStringList addresses = server_.addresses();
    address_->setText(addresses.join(QLatin1Char('\n')));
    qr_->setText(addresses.value(0));
    code_->setText(groupedCode(server_.pairCode()));
    fillListenBox();
    const int count = server_.phoneCount();
    phones_->setText(pick(lang, "已连接的手机：%1", "Phones connected: %1").arg(count));
    disconnect_->setEnabled(count > 0);
    // Blocked so that setting the box from the server does not call setFullControl back.
    const QSignalBlocker quiet(fullControl_);
    fullControl_->setChecked(server_.fullControl());
}

void CRoomRemoteDlg::closeEvent(QCloseEvent* event) {
    // Every close, whether by Stop, by the title bar or by CRoomRemote::stop, emits stopRequested,
    // and the owner then stops the server.
    emit stopRequested();
    QDialog::closeEvent(event);
}

// --- CRoomRemote ---------------------------------------------------------------------------

CRoomRemote::CRoomRemote(CKorvelv13App& app)
    : app_(app),
      editor_(app),
      server_(std::make_unique<phone::PhoneServer>(app.device().store, editor_)) {}

CRoomRemote::~CRoomRemote() {
    // Stops the server and closes the dialog before the server is destroyed with this object.
    stop();
}

bool CRoomRemote::running() const {
    return server_->running();
}

namespace {

const QString kListenKey = QStringLiteral("RoomRemote/Listen");

}  // namespace

QHostAddress CRoomRemote::savedListenAddress() const {
    return addressFrom(app_.settings().value(kListenKey).toString());
}

bool CRoomRemote::start() {
    // Uses the saved listen address and the default port.
    return start(savedListenAddress(), phone::kDefaultPort);
}

bool CRoomRemote::listenOn(const QHostAddress& address) {
    // Stops the server, then starts it on the new address. If that fails, the previous address is
    // started again and the setting is left unchanged, because only a success is saved.
    const QHostAddress before = server_->listenAddress();
    server_->stop();
    if (!start(address, port_)) {
        start(before, port_);
        return false;
    }
    app_.settings().setValue(kListenKey, addressText(address));
    return true;
}

bool CRoomRemote::start(const QHostAddress& listen, quint16 port) {
    // Recorded before starting, so listenOn reuses the same port.
    port_ = port;
    // A server that is already running is left as it is, and the call only brings the dialog
    // forward.
    if (!server_->running()) {
        phone::PhoneServer::Options options;
        options.listen = listen;
        options.port = port;
        options.fullControl = server_->fullControl();  // kept when the address changes
        QString why;
        if (!server_->start(options, &why)) {
            const int lang = app_.languageIndex();
            app_.messageBox(
                {QMessageBox::Warning, pick(lang, "遥控网页", "Room remote"),
                 pick(lang, "遥控网页无法启动：", "The room remote cannot start: ") + why});
            return false;
        }
    }
    if (!dialog_) {
        // Created once, parented to the main frame and deleted when closed.
        dialog_ = new CRoomRemoteDlg(app_, *server_, app_.mainFrame());
        dialog_->setAttribute(Qt::WA_DeleteOnClose);
        // Closing the dialog stops the server, and choosing an address restarts it through
        // listenOn.
        connect(dialog_, &CRoomRemoteDlg::stopRequested, this, [this] { server_->stop(); });
        connect(dialog_, &CRoomRemoteDlg::listenChosen, this,
                [this](const QHostAddress& address) { listenOn(address); });
    }
    dialog_->showState();
    dialog_->show();
    dialog_->raise();
    dialog_->activateWindow();
    return true;
}

void CRoomRemote::stop() {
    server_->stop();
    // Closing the dialog emits stopRequested, which calls stop on the server again.
    if (dialog_) dialog_->close();
}

void CRoomRemote::ApplyLanguage() {
    if (dialog_) dialog_->ApplyLanguage();
}

}  // namespace v36
