/*
 * Serves the room remote on one port: a hand-written HTTP/1.x reader answers the phone page's
 * three resource files and hands upgrade requests for /ws to a QWebSocketServer, and the resulting
 * WebSockets are wired to a PhoneHub. A TCP connection is accepted into http_ with an idle timer,
 * readHead judges each request head in place, and answer either keeps the connection for the next
 * head or half-closes it. Once a phone is a WebSocket, its text goes to the hub, which fills an
 * Outbox that deliver turns into sends, held messages and closes. start must come first: hub_ is
 * what marks the server as running, every handler checks it, and stop tears everything down in one
 * pass. The QR helpers at the end turn a URL into modules and terminal block characters.
 */
#include "phone/phone_server.h"

#include <qrencode.h>
#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

#include <QFile>
#include <QNetworkInterface>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>
#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

namespace v36::phone {

namespace {

// The page's files, served from the resources.
struct PageFile {
    const char* path;
    const char* resource;
    const char* mime;
};
// readHead compares the request path, cut at '?', with `path` exactly, so "/index.html" gets 404
// and only these three paths are served.
constexpr PageFile kPageFiles[] = {
    {"/", ":/phone/index.html", "text/html; charset=utf-8"},
    {"/phone.css", ":/phone/phone.css", "text/css; charset=utf-8"},
    {"/phone.js", ":/phone/phone.js", "text/javascript; charset=utf-8"},
};

// Gives an empty array when the resource cannot be opened; readHead still answers that as 200 with
// an empty body.
QByteArray readResource(const char* path) {
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// An IPv4 peer on a dual-stack socket shows as ::ffff:a.b.c.d.
QString peerText(const QHostAddress& address) {
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    return ok ? QHostAddress(v4).toString() : address.toString();
}

QString urlFor(const QHostAddress& address, quint16 port) {
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(address.toString())
                             : address.toString();
    return QStringLiteral("http://%1:%2/").arg(host).arg(port);
}

}  // namespace

// Only the connections are made here; no timer starts before start(), and pollNow returns early
// without a hub, so store changes before then reach no one.
PhoneServer::PhoneServer(ParamStore& store, PhoneEditor& editor, QObject* parent)
    : QObject(parent), store_(store), editor_(editor), watcher_(store) {
    connect(&watcher_, &StoreWatcher::changed, this, &PhoneServer::pollNow);
    housekeeping_.setInterval(kHousekeepingMs);
    connect(&housekeeping_, &QTimer::timeout, this, &PhoneServer::pollNow);
    connect(&ping_, &QTimer::timeout, this, &PhoneServer::pingPhones);
}

PhoneServer::~PhoneServer() {
    stop();
}

bool PhoneServer::start(const Options& options, QString* error) {
    // A second start first drops every connection and the old hub, so it replaces the running
    // server rather than adding to it.
    stop();
    const QString code =
        options.pairCode.isEmpty() ? QString::fromStdString(newPairCode()) : options.pairCode;
    if (!isPairCode(code.toStdString())) {
        if (error) *error = QStringLiteral("the pairing code is six digits");
        return false;
    }
    // The servers stay in locals until both are ready, so a failed listen leaves hub_ null and
    // running() false.
    auto tcp = std::make_unique<QTcpServer>();
    if (!tcp->listen(options.listen, options.port)) {
        if (error)
            *error = QStringLiteral("cannot listen on %1 port %2: %3")
                         .arg(options.listen.toString())
                         .arg(options.port)
                         .arg(tcp->errorString());
        return false;
    }
    connect(tcp.get(), &QTcpServer::newConnection, this, &PhoneServer::acceptTcp);
    auto ws =
        std::make_unique<QWebSocketServer>(QStringLiteral("v36"), QWebSocketServer::NonSecureMode);
    // The WebSocket handshake gets the same budget as an HTTP request.
    ws->setHandshakeTimeout(options.idleTimeoutMs);
    connect(ws.get(), &QWebSocketServer::newConnection, this, &PhoneServer::acceptSockets);
    tcp_ = std::move(tcp);
    ws_ = std::move(ws);
    listen_ = options.listen;
    // Read back from the socket, so a requested port of 0 reports the port the system chose.
    port_ = tcp_->serverPort();
    fullControl_ = options.fullControl;
    idleTimeoutMs_ = options.idleTimeoutMs;
    // The hub is created last, so running() becomes true only after listening has succeeded.
    hub_ = std::make_unique<PhoneHub>(store_, editor_, code.toStdString(),
                                      PhoneHub::Options{options.clock, options.fullControl});
    lastCount_ = 0;
    housekeeping_.start();
    ping_.start(options.pingIntervalMs);
    emit pairCodeChanged(code);
    return true;
}

// Does nothing when not running. Each socket is detached from this before it is closed, so its
// disconnected signal cannot reach forget or dropHttp and erase from the maps while they are being
// walked; the maps are cleared afterwards in one step.
void PhoneServer::stop() {
    if (!hub_) return;
    housekeeping_.stop();
    ping_.stop();
    for (auto& [id, phone] : sockets_) {
        phone.socket->disconnect(this);
        phone.socket->close(static_cast<QWebSocketProtocol::CloseCode>(kCloseStopped),
                            QStringLiteral("the remote was stopped"));
        phone.socket->deleteLater();
    }
    sockets_.clear();
    for (auto& [socket, peer] : http_) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    http_.clear();
    ws_.reset();
    tcp_.reset();
    hub_.reset();
    port_ = 0;
    if (lastCount_ != 0) {
        lastCount_ = 0;
        emit phonesChanged(0);
    }
}

// Drains every pending connection. A peer already holding kMaxHttpPerAddress unfinished HTTP
// connections (counted by peerText), or a full table of kMaxHttpConnections, is aborted without an
// answer: the ninth connection from one address is cut while the first eight are still open.
void PhoneServer::acceptTcp() {
    while (tcp_ && tcp_->hasPendingConnections()) {
        QTcpSocket* socket = tcp_->nextPendingConnection();
        if (!socket) continue;
        const QString address = peerText(socket->peerAddress());
        int fromAddress = 0;
        for (const auto& [other, peer] : http_)
            fromAddress += peer.address == address ? 1 : 0;
        if (fromAddress >= kMaxHttpPerAddress ||
            http_.size() >= static_cast<std::size_t>(kMaxHttpConnections)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Qt holds at most a head's worth of the peer's bytes: the rest
        // waits in the network until the head is judged.
        socket->setReadBufferSize(kMaxHeadBytes + 1);
        // Parented to the socket, so it dies with it; when it fires, the whole connection is
        // dropped. readHead restarts it after each answered request on a kept connection.
        auto* idle = new QTimer(socket);
        idle->setSingleShot(true);
        connect(idle, &QTimer::timeout, this, [this, socket] { dropHttp(socket); });
        idle->start(idleTimeoutMs_);
        http_[socket] = HttpPeer{address, idle};
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readHead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { dropHttp(socket); });
        // Bytes may have arrived before the readyRead connection existed; they are judged at once
        // so they do not wait for more input.
        if (socket->bytesAvailable() > 0) readHead(socket);
    }
}

// A no-op for sockets no longer in http_ (already answered with a close, or handed to the
// WebSocket server), so late timer or disconnect signals are harmless.
void PhoneServer::dropHttp(QTcpSocket* socket) {
    const auto it = http_.find(socket);
    if (it == http_.end()) return;
    http_.erase(it);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

namespace {

// Half-closes the OS socket so the peer sees the end of the answer while reading stays open; a
// negative descriptor means the socket is already gone.
void shutdownSending(qintptr descriptor) {
    if (descriptor < 0) return;
#ifdef _WIN32
    ::shutdown(static_cast<SOCKET>(descriptor), SD_SEND);
#else
    ::shutdown(static_cast<int>(descriptor), SHUT_WR);
#endif
}

// Reason phrases for every status answer is given in this file; any other status would get
// "Error".
QByteArray statusText(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 413:
            return "Content Too Large";
        case 426:
            return "Upgrade Required";
        case 431:
            return "Request Header Fields Too Large";
        case 505:
            return "HTTP Version Not Supported";
        default:
            return "Error";
    }
}

// A request's head: its line and its headers, names in lower case.
struct Head {
    // Request-line fields as received; readHead checks the version and method afterwards.
    QByteArray method;
    QByteArray path;
    QByteArray version;
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    // Header names are stored lower-cased, so callers pass lower-case names. The first matching
    // header wins, and an absent header gives the same empty array as an empty one.
    QByteArray value(const char* name) const {
        for (const auto& [n, v] : headers)
            if (n == name) return v;
        return {};
    }
    bool has(const char* name) const {
        return std::any_of(headers.begin(), headers.end(),
                           [name](const auto& h) { return h.first == name; });
    }
    // Whether the header's comma-separated list holds `token`.
    bool lists(const char* name, const char* token) const {
        for (const QByteArray& part : value(name).split(','))
            if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0) return true;
        return false;
    }
};

// Accepts the HTTP token characters (letters, digits and the listed symbols); the empty string is
// not a token.
bool isToken(const QByteArray& text) {
    if (text.isEmpty()) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
    });
}

// Reads `bytes` (the head's lines, each ending in CR LF, without the blank
// line); false when it is not a request.
bool parseHead(const QByteArray& bytes, Head& head) {
    // The bytes end in CR LF, so the split leaves an empty last element, which removeLast drops. A
    // line ending in a bare LF fails the CR test below.
    QList<QByteArray> lines = bytes.split('\n');
    lines.removeLast();  // what follows the last line's end
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (!line.endsWith('\r')) return false;
        line.chop(1);
        if (i == 0) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() != 3 || !isToken(parts[0]) || !parts[1].startsWith('/')) return false;
            head.method = parts[0];
            head.path = parts[1];
            head.version = parts[2];
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        // An empty name (colon first) or a name with spaces or other non-token characters refuses
        // the whole head.
        if (colon <= 0 || !isToken(line.left(colon))) return false;
        head.headers.emplace_back(line.left(colon).toLower(), line.mid(colon + 1).trimmed());
    }
    return !lines.isEmpty();
}

}  // namespace

// HEAD answers carry the body's Content-Length but no body; `extra` must be whole header lines
// ending in CR LF.
void PhoneServer::answer(QTcpSocket* socket, int status, const QByteArray& contentType,
                         const QByteArray& body, bool keep, bool head, const QByteArray& extra) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + statusText(status) +
                     "\r\nContent-Type: " + contentType +
                     "\r\nContent-Length: " + QByteArray::number(body.size()) +
                     // The page is small and changes with the program: never
                     // cached, never framed, its types taken as given, and it
                     // talks to this server alone.
                     "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff"
                     "\r\nX-Frame-Options: DENY\r\nContent-Security-Policy: default-src 'self'; "
                     "connect-src 'self'; img-src 'self' data:\r\n" +
                     extra + (keep ? "" : "Connection: close\r\n") + "\r\n";
    if (!head) out += body;
    socket->write(out);
    if (!keep) {
        // Nothing more is judged. Once the answer is out the sending side is
        // shut and what the peer still sends is read and dropped, so that the
        // answer is not lost to a reset; the peer's close, or the idle time,
        // ends it.
        http_.erase(socket);
        socket->disconnect(this);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket,
                [socket] { socket->skip(socket->bytesAvailable()); });
        const auto shutWhenSent = [socket] {
            if (socket->bytesToWrite() == 0) shutdownSending(socket->socketDescriptor());
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, shutWhenSent);
        // Checked now as well as on every bytesWritten, so the half-close happens as soon as the
        // queue is empty.
        shutWhenSent();
        QTimer::singleShot(idleTimeoutMs_, socket, [socket] { socket->abort(); });
    }
}

// Loops because a kept connection may already hold several pipelined heads: each pass peeks one
// head, answers it and consumes it. peek leaves the bytes in place, so a partial head simply waits
// for the next readyRead.
void PhoneServer::readHead(QTcpSocket* socket) {
    while (http_.contains(socket)) {
        const QByteArray seen = socket->peek(kMaxHeadBytes + 1);
        const qsizetype end = seen.indexOf("\r\n\r\n");
        // With the read buffer capped at kMaxHeadBytes + 1, three cases arise: no blank line
        // within 16384 bytes means wait; more than 16384 bytes without one means 431; a blank line
        // that ends past 16384 (end = 16381 gives 16385) also means 431.
        if (end < 0 || end + 4 > kMaxHeadBytes) {
            if (seen.size() > kMaxHeadBytes || (end >= 0 && end + 4 > kMaxHeadBytes))
                answer(socket, 431, "text/plain", "the request's head is over 16 KiB\n", false,
                       false);
            return;
        }
        Head head;
        // Passes the head through the CR LF of its last header line but not the blank line, as
        // parseHead expects.
        if (!parseHead(seen.left(end + 2), head)) {
            answer(socket, 400, "text/plain", "not an HTTP request\n", false, false);
            return;
        }
        if (head.version != "HTTP/1.1" && head.version != "HTTP/1.0") {
            answer(socket, 505, "text/plain", "HTTP/1.1 only\n", false, false);
            return;
        }
        const bool http11 = head.version == "HTTP/1.1";
        const QByteArray host = head.value("host");
        if (http11 && host.isEmpty()) {
            answer(socket, 400, "text/plain", "no Host header\n", false, false);
            return;
        }
        const bool isHead = head.method == "HEAD";
        if (head.method != "GET" && !isHead) {
            answer(socket, 405, "text/plain", "the room remote answers GET and HEAD\n", false,
                   false, "Allow: GET, HEAD\r\n");
            return;
        }
        // Any Transfer-Encoding, or a Content-Length other than the exact text "0", is refused,
        // since no body is ever read.
        if (head.has("transfer-encoding") ||
            (head.has("content-length") && head.value("content-length") != "0")) {
            answer(socket, 413, "text/plain", "a request to the room remote has no body\n", false,
                   false);
            return;
        }
        // HTTP/1.0 is always closed after its answer; HTTP/1.1 is kept unless Connection lists
        // close.
        const bool keep = http11 && !head.lists("connection", "close");
        const qsizetype query = head.path.indexOf('?');
        // The query is ignored for matching, so "/?x=1" serves the page.
        const QByteArray path = query < 0 ? head.path : head.path.left(query);
        // A request for /ws that does not ask for an upgrade gets a 400 but keeps its connection;
        // the later refusals close it.
        if (path == "/ws") {
            if (!head.lists("upgrade", "websocket")) {
                answer(socket, 400, "text/plain", "the room remote's WebSocket\n", keep, isHead);
            } else if (head.has("origin") &&
                       head.value("origin").toLower() != "http://" + host.toLower()) {
                // A page served elsewhere: refused before it may guess a code.
                answer(socket, 403, "text/plain",
                       "the room remote answers its own page only, not a page from " +
                           head.value("origin").left(200) + "\n",
                       false, false);
                return;
            } else if (head.value("sec-websocket-version") != "13" ||
                       head.value("sec-websocket-key").isEmpty()) {
                answer(socket, 426, "text/plain", "WebSocket version 13 only\n", false, false,
                       "Sec-WebSocket-Version: 13\r\n");
                return;
            } else {
                // The head stays unread for the WebSocket server to answer.
                HttpPeer peer = http_[socket];
                http_.erase(socket);
                delete peer.idle;
                socket->disconnect(this);
                socket->setReadBufferSize(0);
                // The WebSocket takes the socket over from here.
                socket->setParent(nullptr);
                ws_->handleConnection(socket);
                return;
            }
        } else {
            const auto file = std::find_if(std::begin(kPageFiles), std::end(kPageFiles),
                                           [&path](const PageFile& f) { return path == f.path; });
            if (file == std::end(kPageFiles)) {
                answer(socket, 404, "text/plain", "not found\n", keep, isHead);
            } else {
                answer(socket, 200, file->mime, readResource(file->resource), keep, isHead);
            }
        }
        // A closing answer has already removed the socket from http_ and set up its shutdown, so
        // nothing more is read here.
        if (!keep) return;
        // The request is answered: its head is taken, and the connection has
        // the idle time again for its next one.
        socket->read(end + 4);
        http_[socket].idle->start(idleTimeoutMs_);
    }
}

// Empty while stopped.
QString PhoneServer::pairCode() const {
    return hub_ ? QString::fromStdString(hub_->pairCode()) : QString();
}

// Empty while stopped; otherwise built from the live interface list on each call.
QStringList PhoneServer::addresses() const {
    if (!hub_) return {};
    return urlsFor(listen_, port_, localAddresses());
}

// Only interfaces that are up, running and not loopback count. IPv6 scope IDs are cleared so
// urlFor prints no "%eth0" suffix, which a URL would not open.
QList<QHostAddress> PhoneServer::localAddresses() {
    QList<QHostAddress> v4;
    QList<QHostAddress> v6;
    for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
        const auto flags = i.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning) ||
            (flags & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& e : i.addressEntries()) {
            const QHostAddress a = e.ip();
            if (a.isLoopback() || a.isLinkLocal()) continue;
            if (a.protocol() == QAbstractSocket::IPv4Protocol) v4 << a;
            if (a.protocol() == QAbstractSocket::IPv6Protocol) {
                QHostAddress global = a;
                global.setScopeId(QString());
                v6 << global;
            }
        }
    }
    return v4 + v6;
}

QStringList PhoneServer::urlsFor(const QHostAddress& listen, quint16 port,
                                 const QList<QHostAddress>& local) {
    const bool v4 = listen == QHostAddress::Any || listen == QHostAddress::AnyIPv4;
    const bool v6 = listen == QHostAddress::Any || listen == QHostAddress::AnyIPv6;
    if (!v4 && !v6) return {urlFor(listen, port)};
    QStringList out;
    for (const QHostAddress& a : local) {
        if (a.isLoopback() || a.isLinkLocal()) continue;
        if ((a.protocol() == QAbstractSocket::IPv4Protocol && v4) ||
            (a.protocol() == QAbstractSocket::IPv6Protocol && v6))
            out << urlFor(a, port);
    }
    if (out.isEmpty())
        out << urlFor(QHostAddress(v4 ? QHostAddress::LocalHost : QHostAddress::LocalHostIPv6),
                      port);
    return out;
}

void PhoneServer::acceptSockets() {
    while (ws_ && ws_->hasPendingConnections()) {
        QWebSocket* socket = ws_->nextPendingConnection();
        if (!socket) continue;
        socket->setParent(this);
        // Sets the hard cap for a single message or frame; the smaller kMaxMessageBytes limit is
        // left to the hub, which answers with an error and keeps the connection.
        socket->setMaxAllowedIncomingMessageSize(kHardMessageLimit);
        socket->setMaxAllowedIncomingFrameSize(kHardMessageLimit);
        Outbox out;
        // Every socket gets an id and an entry in sockets_, even one the hub refuses, so deliver
        // can find it to send the refusal and close it.
        const int id = hub_->open(peerText(socket->peerAddress()).toStdString(), out);
        sockets_[id] = Phone{socket, 0, {}, {}};
        // The handlers capture the id rather than the Phone, since the map entry may be gone by
        // then; stop can reset hub_ while signals are still queued.
        connect(socket, &QWebSocket::textMessageReceived, this, [this, id](const QString& text) {
            if (!hub_) return;
            Outbox reply;
            hub_->receive(id, text.toUtf8().toStdString(), reply);
            deliver(reply);
        });
        connect(socket, &QWebSocket::binaryMessageReceived, this,
                [this, id](const QByteArray& bytes) {
                    if (!hub_) return;
                    Outbox reply;
                    hub_->receiveBinary(id, static_cast<std::size_t>(bytes.size()), reply);
                    deliver(reply);
                });
        // Any pong clears the count that pingPhones raises.
        connect(socket, &QWebSocket::pong, this, [this, id] {
            const auto it = sockets_.find(id);
            if (it != sockets_.end()) it->second.missedPongs = 0;
        });
        connect(socket, &QWebSocket::bytesWritten, this, [this, id] { flush(id); });
        connect(socket, &QWebSocket::disconnected, this, [this, id] { forget(id); });
        // A refusal (a locked-out address, no place left) goes once the
        // handshake has settled on both sides.
        if (!out.closes.empty() || !out.messages.empty())
            QTimer::singleShot(0, this, [this, out]() mutable { deliver(out); });
    }
}

// deleteLater rather than delete, because this runs inside the socket's own disconnected signal.
// The hub is told so its pairing count drops, and phonesChanged fires only when that count
// actually changes.
void PhoneServer::forget(int id) {
    const auto it = sockets_.find(id);
    if (it == sockets_.end()) return;
    it->second.socket->deleteLater();
    sockets_.erase(it);
    if (hub_) hub_->closed(id);
    const int count = phoneCount();
    if (count != lastCount_) {
        lastCount_ = count;
        emit phonesChanged(count);
    }
}

namespace {

// The kind of a message that only matters as its latest: an EQ, a word,
// the state or the mode; empty for the rest (answers, errors), which all go.
std::string kindOf(const std::string& text) {
    auto after = [&text](std::string_view prefix) -> std::optional<std::string> {
        if (text.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
        const auto end = text.find_first_of(",\"}", prefix.size());
        return text.substr(prefix.size(), end == std::string::npos ? 0 : end - prefix.size());
    };
    if (auto eq = after("{\"eq\":")) return "eq:" + *eq;
    if (auto name = after("{\"name\":\"")) return "word:" + *name;
    if (text.starts_with("{\"state\":")) return "state";
    if (text.starts_with("{\"mode\":")) return "mode";
    return {};
}

}  // namespace

// Unsent messages are dropped once the socket has left ConnectedState.
void PhoneServer::send(Phone& phone, const std::string& text) {
    QWebSocket* socket = phone.socket;
    if (socket->state() != QAbstractSocket::ConnectedState) return;
    const std::string kind = kindOf(text);
    // Once anything is held, later kinded messages are held too so they cannot overtake older
    // ones; messages without a kind (answers, errors) always go straight out. A kind already held
    // keeps its place in heldOrder and only its text is replaced.
    if (!kind.empty() && (socket->bytesToWrite() > kQueueHoldBytes || !phone.held.empty())) {
        // Slow to read: only the latest of each kind waits, in first-held order.
        if (phone.held.emplace(kind, text).second)
            phone.heldOrder.push_back(kind);
        else
            phone.held[kind] = text;
        return;
    }
    socket->sendTextMessage(QString::fromStdString(text));
    // Qt's queue growing past 1 MiB closes the phone at once.
    if (socket->bytesToWrite() > kQueueCloseBytes) {
        // It does not read what it asks for.
        socket->abort();
    }
}

// Runs on each bytesWritten and releases held messages in first-held order while Qt's queue is at
// most 64 KiB. send keeps each key of `held` in heldOrder exactly once, so the find always
// succeeds.
void PhoneServer::flush(int id) {
    const auto it = sockets_.find(id);
    if (it == sockets_.end()) return;
    Phone& phone = it->second;
    while (!phone.heldOrder.empty() && phone.socket->bytesToWrite() <= kQueueHoldBytes) {
        const std::string kind = phone.heldOrder.front();
        phone.heldOrder.erase(phone.heldOrder.begin());
        const auto held = phone.held.find(kind);
        const std::string text = std::move(held->second);
        phone.held.erase(held);
        phone.socket->sendTextMessage(QString::fromStdString(text));
    }
}

// Counts Qt's unsent bytes plus the held texts for each phone and returns the largest, or 0 with
// no phones.
qint64 PhoneServer::largestQueue() const {
    qint64 most = 0;
    for (const auto& [id, phone] : sockets_) {
        qint64 bytes = phone.socket->bytesToWrite();
        for (const auto& [kind, text] : phone.held)
            bytes += static_cast<qint64>(text.size());
        most = std::max(most, bytes);
    }
    return most;
}

// Each tick adds one to the count and a pong resets it. With the 10 s interval, pings go out at 0
// s and 10 s; if neither is answered, the count is 2 at 20 s and the phone is aborted. Aborts wait
// until after the loop because an abort may reach forget, which erases from sockets_.
void PhoneServer::pingPhones() {
    std::vector<QWebSocket*> dead;
    for (auto& [id, phone] : sockets_) {
        if (phone.missedPongs >= kMissedPongs) {
            dead.push_back(phone.socket);
            continue;
        }
        ++phone.missedPongs;
        phone.socket->ping();
    }
    // Gone without a word: the network lost it or it hangs.
    for (QWebSocket* socket : dead)
        socket->abort();
}

// Messages go before closes, so a refusal's text is queued ahead of its close frame. Ids no longer
// in sockets_ are skipped.
void PhoneServer::deliver(Outbox& out) {
    for (const Outbox::Message& m : out.messages) {
        const auto it = sockets_.find(m.connection);
        if (it != sockets_.end()) send(it->second, m.text);
    }
    for (const Outbox::Close& c : out.closes) {
        const auto it = sockets_.find(c.connection);
        if (it == sockets_.end()) continue;
        // A QPointer, so the timed abort does nothing if the socket was deleted in the meantime.
        QPointer<QWebSocket> socket = it->second.socket;
        socket->close(static_cast<QWebSocketProtocol::CloseCode>(c.code),
                      QString::fromStdString(c.reason));
        // A peer that does not answer the close keeps no place.
        QTimer::singleShot(kCloseWaitMs, this, [socket] {
            if (socket) socket->abort();
        });
    }
    const int count = phoneCount();
    if (count != lastCount_) {
        lastCount_ = count;
        emit phonesChanged(count);
    }
    if (out.codeChanged && hub_) emit pairCodeChanged(pairCode());
}

// Called on each store change and every kHousekeepingMs; the hub compares the store with what each
// phone was told and queues the differences.
void PhoneServer::pollNow() {
    if (!hub_) return;
    Outbox out;
    hub_->poll(out);
    deliver(out);
}

void PhoneServer::disconnectPhones() {
    if (!hub_) return;
    Outbox out;
    // The hub gets the new code with the request, so a phone cannot reconnect with the old one.
    hub_->disconnectAll(newPairCode(), out);
    deliver(out);
    emit pairCodeChanged(pairCode());
}

void PhoneServer::renewPairCode() {
    if (!hub_) return;
    // Only the code changes; no Outbox is produced and paired phones keep their connections.
    hub_->setPairCode(newPairCode());
    emit pairCodeChanged(pairCode());
}

// Remembered while stopped too, but start replaces it with options.fullControl.
void PhoneServer::setFullControl(bool on) {
    fullControl_ = on;
    if (hub_) hub_->setFullControl(on);
}

// Asks libqrencode for the smallest version that fits, error correction level M, 8-bit mode,
// case-sensitive. Bit 0 of each data byte is the dark flag. A null result (text too long) gives an
// empty vector; otherwise the modules are copied before the code is freed.
std::vector<std::vector<bool>> qrModules(const QString& text) {
    std::vector<std::vector<bool>> rows;
    const QByteArray bytes = text.toUtf8();
    QRcode* code = QRcode_encodeString(bytes.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (!code) return rows;
    const int n = code->width;
    rows.assign(static_cast<std::size_t>(n), std::vector<bool>(static_cast<std::size_t>(n)));
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] =
                (code->data[y * n + x] & 1) != 0;
    QRcode_free(code);
    return rows;
}

// Each text line covers two module rows with half-block characters, and a quiet zone of 2 modules
// on every side. dark() is false outside the code, so the quiet zone is drawn as light. Width 21
// gives 13 lines of 25 characters, the last line pairing row 22 with row 23, both outside.
QString qrText(const QString& text) {
    const auto rows = qrModules(text);
    if (rows.empty()) return {};
    constexpr int kQuiet = 2;
    const int n = static_cast<int>(rows.size());
    auto dark = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= n || y >= n) return false;
        return static_cast<bool>(rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]);
    };
    // Light modules are drawn, dark ones left blank: a dark terminal shows
    // the code the way round a camera reads it.
    QString out;
    for (int y = -kQuiet; y < n + kQuiet; y += 2) {
        for (int x = -kQuiet; x < n + kQuiet; ++x) {
            // Full block when both halves are light, upper half block when only the top is, lower
            // half block when only the bottom is, and a space when both are dark.
            const bool top = !dark(x, y);
            const bool bottom = !dark(x, y + 1);
            out += top && bottom ? QChar(0x2588)
                   : top         ? QChar(0x2580)
                   : bottom      ? QChar(0x2584)
                                 : QChar(' ');
        }
        out += QLatin1Char('\n');
    }
    return out;
}

}  // namespace v36::phone
