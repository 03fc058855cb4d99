#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <map>
#include <memory>
#include <vector>

#include "notices/store_watcher.h"
#include "phone/phone_hub.h"

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace v36::phone {

// The room remote's server: the phone page (HTML, CSS and JavaScript from
// the resources) over HTTP and the messages over one WebSocket at /ws, on
// one port. Runs on the thread that owns it (the GUI thread of the desktop,
// the main thread of `v36ctl serve`); nothing listens until start().
//
// It faces strangers, so it reads each request's head itself before
// anything else sees it: at most kMaxHeadBytes of request line and headers
// (431 and closed beyond), no body, kIdleTimeoutMs for a connection to
// complete a request, kMaxHttpPerAddress connections an address and
// HTTP/1.0 closed after its answer. A WebSocket is upgraded only at /ws and
// only from the page's own origin: a browser's Origin must be
// http://<Host> of the same request (other clients send none and are let
// through to pairing). Each phone's queue of messages is bounded, and a
// phone that answers no ping is closed.
class PhoneServer : public QObject {
    Q_OBJECT

  public:
    struct Options {
        QHostAddress listen = QHostAddress::Any;
        quint16 port = kDefaultPort;  // 0: any free port
        QString pairCode;             // empty: a new random code
        PhoneHub::Clock clock;        // the lockout's clock (tests); steady otherwise
        // Phones may set every word and band, protection too.
        bool fullControl = false;
        int idleTimeoutMs = kIdleTimeoutMs;
        int pingIntervalMs = kPingIntervalMs;
    };
    static constexpr qint64 kMaxHeadBytes = 16 * 1024;
    static constexpr int kIdleTimeoutMs = 10000;
    static constexpr int kMaxHttpPerAddress = 8;
    static constexpr int kMaxHttpConnections = 512;
    // A phone is pinged this often and closed after kMissedPongs pings
    // without an answer.
    static constexpr int kPingIntervalMs = 10000;
    static constexpr int kMissedPongs = 2;
    // A socket the server closed is dropped when the peer has not answered
    // the close by then.
    static constexpr int kCloseWaitMs = 2000;
    // Beyond kQueueHoldBytes waiting to go to a phone, its state, word and
    // EQ messages wait here, each kind only as its latest; a phone with
    // more than kQueueCloseBytes waiting is closed.
    static constexpr qint64 kQueueHoldBytes = 64 * 1024;
    static constexpr qint64 kQueueCloseBytes = 1024 * 1024;
    // Messages above this close the socket outright; above kMaxMessageBytes
    // they are refused with an error and the connection stays.
    static constexpr qint64 kHardMessageLimit = 1024 * 1024;
    // Pairing times and lockouts are looked at this often; the store's
    // changes reach the phones as they happen.
    static constexpr int kHousekeepingMs = 1000;

    PhoneServer(ParamStore& store, PhoneEditor& editor, QObject* parent = nullptr);
    ~PhoneServer() override;

    // Starts listening with a new pairing code (or the one given); false with
    // the reason when the port cannot be opened or the code is not six digits.
    bool start(const Options& options, QString* error = nullptr);
    // Closes every connection and stops listening.
    void stop();
    bool running() const { return hub_ != nullptr; }

    quint16 port() const { return port_; }
    QString pairCode() const;
    // The address listened on (QHostAddress::Any: every address).
    QHostAddress listenAddress() const { return listen_; }
    // The addresses a phone opens: "http://192.168.1.20:8036/" for each
    // address of this machine on a local network, IPv4 first (the loopback
    // address when there is none).
    QStringList addresses() const;
    // This machine's addresses on its networks: IPv4 first, then IPv6 (not
    // the link-local ones, which a browser cannot open); no loopback.
    static QList<QHostAddress> localAddresses();
    // The addresses a phone opens for a server on `listen` and `port`, with
    // `local` the machine's addresses.
    static QStringList urlsFor(const QHostAddress& listen, quint16 port,
                               const QList<QHostAddress>& local);
    int phoneCount() const { return hub_ ? hub_->pairedCount() : 0; }

    // Closes the phones' connections; the pairing code changes, so a phone
    // must pair again with the new code.
    void disconnectPhones();
    // A new pairing code; the phones paired stay, pairing resumes.
    void renewPairCode();
    bool fullControl() const { return fullControl_; }
    void setFullControl(bool on);

    // For tests: connections that have not become a WebSocket, and the most
    // bytes waiting to go to one phone.
    int httpConnectionCount() const { return static_cast<int>(http_.size()); }
    qint64 largestQueue() const;
    // Compares the store with what the phones were told now (every change
    // of the store does it).
    void pollNow();

  signals:
    // The number of paired phones or the pairing code changed.
    void phonesChanged(int count);
    void pairCodeChanged(const QString& code);

  private:
    struct HttpPeer {
        QString address;
        QTimer* idle = nullptr;
    };
    struct Phone {
        QWebSocket* socket = nullptr;
        int missedPongs = 0;
        // Messages held back while the phone is slow to read: by kind
        // ("eq:5", "word:micVolume", "state", "mode") the latest text.
        std::map<std::string, std::string> held;
        std::vector<std::string> heldOrder;
    };
    void acceptTcp();
    void readHead(QTcpSocket* socket);
    // Answers with `status` and closes (or keeps) the connection.
    void answer(QTcpSocket* socket, int status, const QByteArray& contentType,
                const QByteArray& body, bool keep, bool head, const QByteArray& extra = {});
    void dropHttp(QTcpSocket* socket);
    void acceptSockets();
    void deliver(Outbox& out);
    void send(Phone& phone, const std::string& text);
    void flush(int id);
    void pingPhones();
    void forget(int id);

    ParamStore& store_;
    PhoneEditor& editor_;
    std::unique_ptr<QTcpServer> tcp_;
    std::unique_ptr<QWebSocketServer> ws_;
    std::map<QTcpSocket*, HttpPeer> http_;
    std::unique_ptr<PhoneHub> hub_;
    std::map<int, Phone> sockets_;
    bool fullControl_ = false;
    int idleTimeoutMs_ = kIdleTimeoutMs;
    QTimer ping_;
    QHostAddress listen_;
    quint16 port_ = 0;
    StoreWatcher watcher_;
    QTimer housekeeping_;
    int lastCount_ = 0;
};

// The modules of a QR code of `text` (true = dark), row by row; empty when
// the text does not fit.
std::vector<std::vector<bool>> qrModules(const QString& text);
// The QR code as text for a terminal: two rows of modules a line, in block
// characters, with a quiet zone.
QString qrText(const QString& text);

}  // namespace v36::phone
