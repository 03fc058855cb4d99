// The room remote against strangers, over real sockets from many loopback
// addresses (127.0.0.0/8): guessing across addresses, foreign origins, the
// HTTP limits, the places kept for phones and a phone that stops reading.
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpSocket>
#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "context/device_context.h"
#include "phone/phone_server.h"
#include "phone_client.h"

namespace v36::test {
namespace {

constexpr const char* kCode = "123456";

// The loopback address number `n` (127.1.x.y), one per simulated guest.
QHostAddress guest(int n) {
    return QHostAddress(QStringLiteral("127.1.%1.%2").arg(n / 200).arg(n % 200 + 1));
}

// A raw client: its own source address, its own bytes, the WebSocket
// handshake and frames written by hand, so that it can misbehave.
class RawClient {
  public:
    bool connect(const QHostAddress& from, quint16 port) {
        if (!socket_.bind(from, 0)) return false;
        QObject::connect(&socket_, &QTcpSocket::readyRead,
                         [this] { received_ += socket_.readAll(); });
        QObject::connect(&socket_, &QTcpSocket::disconnected, [this] { closed_ = true; });
        socket_.connectToHost(QHostAddress::LocalHost, port);
        waitUntil(
            [this] {
                return socket_.state() == QAbstractSocket::ConnectedState || closed_ ||
                       socket_.state() == QAbstractSocket::UnconnectedState;
            },
            5000);
        return socket_.state() == QAbstractSocket::ConnectedState;
    }
    void write(const QByteArray& bytes) { socket_.write(bytes); }
    // Sends the upgrade to /ws; the status of the answer (0: none).
    int upgrade(quint16 port, const QByteArray& origin = {}) {
        QByteArray head = "GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                          "Sec-WebSocket-Version: 13\r\n";
        if (!origin.isEmpty()) head += "Origin: " + origin + "\r\n";
        write(head + "\r\n");
        return status();
    }
    // The status of the first answer, once it has come whole (taken).
    int status() {
        qsizetype whole = -1;
        waitUntil(
            [this, &whole] {
                const qsizetype end = received_.indexOf("\r\n\r\n");
                if (end >= 0) {
                    const qsizetype at = received_.indexOf("Content-Length: ");
                    const qsizetype length =
                        at < 0 ? 0 : received_.mid(at + 16, 12).split('\r').value(0).toLongLong();
                    if (received_.size() >= end + 4 + length) whole = end + 4 + length;
                }
                return whole >= 0 || closed_;
            },
            5000);
        if (whole < 0 || !received_.startsWith("HTTP/1.1 ")) return 0;
        const int s = received_.mid(9, 3).toInt();
        received_.remove(0, whole);
        return s;
    }
    // A text frame, masked as a client's must be (with a zero key).
    void sendText(const QByteArray& text) {
        QByteArray frame;
        frame += char(0x81);
        frame += char(0x80 | text.size());
        frame += QByteArray(4, '\0');
        write(frame + text);
    }
    // Takes the whole frames received: text frames to texts(), a close
    // frame's code to `code`. True once a close frame or the end came.
    bool takeFrames(int& code) {
        // Server frames are unmasked; lengths up to 64 KiB here.
        while (received_.size() >= 2) {
            const int op = received_.at(0) & 0x0f;
            qsizetype len = received_.at(1) & 0x7f;
            qsizetype at = 2;
            if (len == 126) {
                if (received_.size() < 4) return closed_;
                len = (uchar(received_.at(2)) << 8) | uchar(received_.at(3));
                at = 4;
            }
            if (len == 127 || received_.size() < at + len) return closed_;
            if (op == 1) texts_.push_back(received_.mid(at, len));
            if (op == 8 && len >= 2)
                code = (uchar(received_.at(at)) << 8) | uchar(received_.at(at + 1));
            received_.remove(0, at + len);
            if (op == 8) return true;
        }
        return closed_;
    }
    // The close code the server sent (-1: closed without one, or not closed).
    int closeCode(int timeoutMs = 5000) {
        int code = -1;
        waitUntil([&] { return takeFrames(code); }, timeoutMs);
        return code;
    }
    // Waits for a text frame holding `part` or a close: 0 when it came, else
    // the close code.
    int waitText(const QByteArray& part, int timeoutMs = 5000) {
        int code = -1;
        bool found = false;
        waitUntil(
            [&] {
                const bool end = takeFrames(code);
                found = std::any_of(texts_.begin(), texts_.end(),
                                    [&](const QByteArray& t) { return t.contains(part); });
                return found || end;
            },
            timeoutMs);
        return found ? 0 : code;
    }
    bool waitClosed(int timeoutMs = 5000) {
        return waitUntil([this] { return closed_; }, timeoutMs);
    }
    const QByteArray& received() const { return received_; }
    QTcpSocket& socket() { return socket_; }

  private:
    QTcpSocket socket_;
    QByteArray received_;
    std::vector<QByteArray> texts_;
    bool closed_ = false;
};

class PhoneGuard : public ::testing::Test {
  protected:
    void SetUp() override {
        unit_ = &ctx_.useVirtualUnit({});
        ASSERT_TRUE(ctx_.openLink());
        start({});
    }
    void start(phone::PhoneServer::Options options) {
        options.listen = QHostAddress(QHostAddress::Any);
        options.port = 0;
        options.pairCode = QString::fromLatin1(kCode);
        options.clock = [this] { return start_ + std::chrono::seconds(seconds_.load()); };
        if (options.idleTimeoutMs == phone::PhoneServer::kIdleTimeoutMs)
            options.idleTimeoutMs = 400;
        ASSERT_TRUE(server_.start(options));
    }
    quint16 port() const { return server_.port(); }
    // Pairs from `from` with `code`; the close code, 0 when it paired.
    int pair(const QHostAddress& from, const std::string& code) {
        RawClient c;
        if (!c.connect(from, port()) || c.upgrade(port()) != 101) return -2;
        c.sendText(QByteArray::fromStdString(R"({"pair": ")" + code + "\"}"));
        return c.waitText(R"({"paired":true})");
    }

    DeviceContext ctx_;
    VirtualUnit* unit_ = nullptr;
    phone::DirectEditor editor_{ctx_.editor, [] { return false; },
                                [](int) { return std::string(); }};
    phone::PhoneServer server_{ctx_.store, editor_};
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::atomic<int> seconds_{0};
};

// 200 guests each guessing a code: the budget of wrong codes across every
// address ends it long before 1 % of the codes, makes a new code and pauses
// pairing; the installer pairs with the new code after the pause.
TEST_F(PhoneGuard, GuessingFromManyAddressesStopsAtTheBudget) {
    std::vector<QString> announced;
    QObject::connect(&server_, &phone::PhoneServer::pairCodeChanged,
                     [&](const QString& code) { announced.push_back(code); });
    int judged = 0;
    int paused = 0;
    for (int n = 0; n < 200; ++n) {
        char guess[8];
        std::snprintf(guess, sizeof guess, "%06d", 900000 + n);
        const int code = pair(guest(n), guess);
        judged += code == phone::kCloseWrongCode ? 1 : 0;
        paused += code == phone::kClosePaused ? 1 : 0;
    }
    EXPECT_EQ(judged, phone::kWrongCodeBudget);
    EXPECT_EQ(paused, 200 - phone::kWrongCodeBudget);
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_NE(announced[0], QString::fromLatin1(kCode));
    // Paused: even the right code waits; so does the old one.
    EXPECT_EQ(pair(guest(300), announced[0].toStdString()), phone::kClosePaused);
    seconds_ += static_cast<int>(std::chrono::seconds(phone::kPairingPause).count()) + 1;
    EXPECT_EQ(pair(guest(301), kCode), phone::kCloseWrongCode);  // the old code: no guess
    EXPECT_EQ(pair(guest(302), announced[0].toStdString()), 0);
    // The window still holds the budget: the next wrong code pauses again.
    EXPECT_EQ(pair(guest(303), "000000"), phone::kCloseWrongCode);
    EXPECT_EQ(pair(guest(304), "000001"), phone::kClosePaused);
    EXPECT_EQ(announced.size(), 2u);
}

// A few wrong codes from an address are forgotten after a while; a new code
// on demand lifts a pause.
TEST_F(PhoneGuard, WrongCodesDecayAndANewCodeResumesPairing) {
    const QHostAddress me = guest(1);
    for (int i = 0; i < phone::kWrongCodesBeforeLockout - 1; ++i)
        EXPECT_EQ(pair(me, "000000"), phone::kCloseWrongCode);
    seconds_ += static_cast<int>(std::chrono::seconds(phone::kWrongCodeMemory).count()) + 1;
    server_.pollNow();
    // Four more wrong codes and no lockout: the earlier four were forgotten.
    for (int i = 0; i < phone::kWrongCodesBeforeLockout - 1; ++i)
        EXPECT_EQ(pair(me, "000000"), phone::kCloseWrongCode);
    EXPECT_EQ(pair(me, kCode), 0);

    for (int n = 0; n < phone::kWrongCodeBudget; ++n)
        pair(guest(10 + n), "000000");
    EXPECT_EQ(pair(me, server_.pairCode().toStdString()), phone::kClosePaused);
    server_.renewPairCode();
    EXPECT_EQ(pair(me, server_.pairCode().toStdString()), 0);
}

// Only the page's own origin may open the WebSocket; a foreign one is
// refused before it can guess and locks nobody out.
TEST_F(PhoneGuard, ForeignOriginsAreRefusedWithoutCountingAGuess) {
    const QByteArray own = "http://127.0.0.1:" + QByteArray::number(port());
    const struct {
        QByteArray origin;
        int status;
    } cases[] = {{"", 101},
                 {own, 101},
                 {"http://evil.example", 403},
                 {"null", 403},
                 {"https://127.0.0.1:" + QByteArray::number(port()), 403},
                 {own + ".evil.example", 403}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.origin.toStdString());
        RawClient client;
        ASSERT_TRUE(client.connect(guest(1), port()));
        EXPECT_EQ(client.upgrade(port(), c.origin), c.status);
    }
    for (int i = 0; i < 3 * phone::kWrongCodesBeforeLockout; ++i) {
        RawClient evil;
        ASSERT_TRUE(evil.connect(guest(1), port()));
        ASSERT_EQ(evil.upgrade(port(), "http://evil.example"), 403);
        EXPECT_TRUE(evil.waitClosed());
    }
    EXPECT_EQ(pair(guest(1), kCode), 0);
}

int warnings = 0;
void countWarnings(QtMsgType type, const QMessageLogContext&, const QString&) {
    if (type != QtDebugMsg && type != QtInfoMsg) ++warnings;
}

long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// Each request as a peer might send it: the answer's status and whether the
// connection stays for another request.
TEST_F(PhoneGuard, RequestsAreAnsweredWithinTheLimits) {
    const struct {
        const char* name;
        QByteArray request;
        int status;
        bool stays;
    } cases[] = {
        {"page", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", 200, true},
        {"script with a query", "GET /phone.js?v=2 HTTP/1.1\r\nHost: x\r\n\r\n", 200, true},
        {"HTTP/1.0 is closed after its answer", "GET / HTTP/1.0\r\n\r\n", 200, false},
        {"asked to close", "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 200, false},
        {"unknown path", "GET /admin HTTP/1.1\r\nHost: x\r\n\r\n", 404, true},
        {"the WebSocket's path", "GET /ws HTTP/1.1\r\nHost: x\r\n\r\n", 400, true},
        {"no host", "GET / HTTP/1.1\r\n\r\n", 400, false},
        {"a body", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\nabcd", 405, false},
        {"a body with GET", "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\nabcd", 413,
         false},
        {"chunked", "GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n", 413, false},
        {"not HTTP", "\x16\x03\x01\x02\xfc\x03\x03\r\n\r\n", 400, false},
        {"bare line ends", "GET / HTTP/1.1\nHost: x\n\n\r\n\r\n", 400, false},
        {"other version", "GET / HTTP/2.0\r\nHost: x\r\n\r\n", 505, false},
        {"old WebSocket",
         "GET /ws HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 8\r\n\r\n",
         426, false},
        {"a 1 MiB header",
         "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + QByteArray(1 << 20, 'a') + "\r\n\r\n", 431,
         false},
    };
    warnings = 0;
    const QtMessageHandler before = qInstallMessageHandler(countWarnings);
    const long kib = residentKiB();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client;
        ASSERT_TRUE(client.connect(guest(2), port()));
        client.write(c.request);
        EXPECT_EQ(client.status(), c.status);
        if (c.stays) {
            client.write("GET /phone.css HTTP/1.1\r\nHost: x\r\n\r\n");
            EXPECT_EQ(client.status(), 200);
        } else {
            EXPECT_TRUE(client.waitClosed());
        }
    }
    // The big header was not kept: the server held at most a head's worth.
    EXPECT_LT(residentKiB() - kib, 8 * 1024);
    qInstallMessageHandler(before);
    EXPECT_EQ(warnings, 0);
}

// Silent and slow connections from many addresses are closed once the idle
// time passes without a whole request; one address holds only a few.
TEST_F(PhoneGuard, IdleAndCrowdingConnectionsAreClosed) {
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int n = 0; n < 300; ++n) {
        auto c = std::make_unique<RawClient>();
        ASSERT_TRUE(c->connect(guest(n / phone::PhoneServer::kMaxHttpPerAddress), port()));
        if (n % 2 == 0) c->write("GET / HTTP/1.1\r\n");  // never finished
        clients.push_back(std::move(c));
    }
    // The ninth from one address is closed at once.
    RawClient crowd;
    crowd.connect(guest(0), port());
    EXPECT_TRUE(crowd.waitClosed());
    // A byte now and then does not keep a connection.
    EXPECT_TRUE(waitUntil(
        [&] {
            for (auto& c : clients)
                if (c->socket().state() == QAbstractSocket::ConnectedState) c->write("X");
            return std::all_of(clients.begin(), clients.end(), [](const auto& c) {
                return c->socket().state() != QAbstractSocket::ConnectedState;
            });
        },
        10000));
    EXPECT_EQ(server_.httpConnectionCount(), 0);
    // The page still opens.
    RawClient page;
    ASSERT_TRUE(page.connect(guest(0), port()));
    page.write("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(page.status(), 200);
}

// Unpaired sockets: a few an address, fewer from strangers than places, so
// that a phone that paired before always finds one; each is closed when it
// has not paired in time.
TEST_F(PhoneGuard, PlacesAreKeptForPhones) {
    ASSERT_EQ(pair(guest(100), kCode), 0);  // this address paired once
    std::vector<std::unique_ptr<RawClient>> idle;
    const auto open = [&](const QHostAddress& from) {
        auto c = std::make_unique<RawClient>();
        EXPECT_TRUE(c->connect(from, port()));
        EXPECT_EQ(c->upgrade(port()), 101);
        idle.push_back(std::move(c));
        return idle.back().get();
    };
    for (std::size_t i = 0; i < phone::kMaxUnpairedPerAddress; ++i)
        open(guest(1));
    EXPECT_EQ(open(guest(1))->closeCode(), phone::kCloseTooMany);
    for (int n = 2; idle.size() < phone::kMaxUnpairedPerAddress + 1 + phone::kMaxStrangers; ++n)
        open(guest(n));
    EXPECT_EQ(open(guest(50))->closeCode(), phone::kCloseTooMany);
    // A phone that paired before pairs while the strangers wait.
    EXPECT_EQ(pair(guest(100), kCode), 0);
    // Their pairing time runs out.
    seconds_ += static_cast<int>(std::chrono::seconds(phone::kPairingTime).count()) + 1;
    server_.pollNow();
    EXPECT_EQ(idle.front()->closeCode(), phone::kCloseWrongCode);
    EXPECT_EQ(pair(guest(50), kCode), 0);
}

// A phone that stops reading while another drags bands: what waits for it
// stays bounded (the latest of each message) and, answering no ping, it is
// closed; the other phone goes on.
TEST_F(PhoneGuard, APhoneThatStopsReadingIsBoundedAndClosed) {
    server_.stop();
    phone::PhoneServer::Options options;
    options.pingIntervalMs = 300;
    start(options);
    RawClient stalled;
    stalled.socket().setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    ASSERT_TRUE(stalled.connect(guest(1), port()));
    ASSERT_EQ(stalled.upgrade(port()), 101);
    stalled.sendText(R"({"pair": "123456"})");
    stalled.sendText(R"({"eq": 5})");
    ASSERT_TRUE(waitUntil([&] { return server_.phoneCount() == 1; }, 5000));
    // It reads no more.
    stalled.socket().setReadBufferSize(1);
    QObject::disconnect(&stalled.socket(), &QTcpSocket::readyRead, nullptr, nullptr);

    PhoneClient dragger;
    ASSERT_TRUE(dragger.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port()))));
    dragger.send(R"({"pair": "123456"})");
    ASSERT_TRUE(dragger.waitMessage(R"("paired":true)").has_value());
    qint64 most = 0;
    for (int i = 0; i < 400 && server_.phoneCount() == 2; ++i) {
        dragger.send(R"({"band": {"eq": 5, "band": 3, "gain": )" + std::to_string(i % 20 - 10) +
                     "}}");
        ASSERT_TRUE(dragger.waitMessage(R"("eq":5)").has_value());
        most = std::max(most, server_.largestQueue());
    }
    // Past the hold mark only the latest EQ and word messages waited.
    EXPECT_LE(most, phone::PhoneServer::kQueueHoldBytes + 32 * 1024);
    EXPECT_TRUE(waitUntil([&] { return server_.phoneCount() == 1; }, 5000));
    dragger.send(R"({"get": "micMute"})");
    EXPECT_TRUE(dragger.waitMessage(R"("name":"micMute")").has_value());
}

}  // namespace
}  // namespace v36::test
