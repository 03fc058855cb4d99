#include "mqtt/mqtt_client.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include "mqtt/credentials.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <vector>

namespace v36::mqtt {

namespace {

struct Library {
    Library() { mosquitto_lib_init(); }
    ~Library() { mosquitto_lib_cleanup(); }
};

void useLibrary() {
    static Library library;
}

}  // namespace

std::optional<BrokerAddress> parseBrokerUrl(std::string_view url, std::string& why) {
    // Every message shows the address with a password masked.
    const std::string shown = maskedUrl(url);
    BrokerAddress a;
    std::string_view rest;
    if (url.substr(0, 7) == "mqtt://") {
        rest = url.substr(7);
    } else if (url.substr(0, 8) == "mqtts://") {
        a.tls = true;
        a.port = 8883;
        rest = url.substr(8);
    } else {
        why = "the broker's address starts with mqtt:// or mqtts://, not \"" + shown + "\"";
        return std::nullopt;
    }
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) {
        a.user = std::string(rest.substr(0, at));
        rest = rest.substr(at + 1);
        if (a.user.find(':') != std::string::npos) {
            why = "the password of the broker never goes in its address (\"" + shown +
                  "\"): use V36_MQTT_PASSWORD or --mqtt-password-file";
            return std::nullopt;
        }
    }
    std::string_view host = rest;
    if (!rest.empty() && rest.front() == '[') {  // [IPv6]:port
        const auto close = rest.find(']');
        if (close == std::string_view::npos) {
            why = "no closing ] in \"" + shown + "\"";
            return std::nullopt;
        }
        host = rest.substr(1, close - 1);
        rest = rest.substr(close + 1);
        if (!rest.empty() && rest.front() != ':') {
            why = "unexpected text after ] in \"" + shown + "\"";
            return std::nullopt;
        }
    } else if (const auto colon = rest.rfind(':'); colon != std::string_view::npos) {
        host = rest.substr(0, colon);
        rest = rest.substr(colon);
    } else {
        rest = {};
    }
    if (!rest.empty()) {  // ":port"
        const std::string_view digits = rest.substr(1);
        int port = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
        if (ec != std::errc{} || end != digits.data() + digits.size() || port < 1 || port > 65535) {
            why = "the broker's port is a number 1..65535, not \"" + std::string(digits) + "\"";
            return std::nullopt;
        }
        a.port = port;
    }
    if (host.empty() || host.find('/') != std::string_view::npos) {
        why = "no broker host in \"" + shown + "\"";
        return std::nullopt;
    }
    a.host = std::string(host);
    return a;
}

bool isRoomName(std::string_view name) {
    return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
    });
}

namespace {

// A name looked up on a thread of its own: getaddrinfo cannot be
// interrupted, so a client that stops leaves the thread behind, holding
// nothing but this.
struct Lookup {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    int error = 0;
    std::vector<std::string> addresses;
};

std::shared_ptr<Lookup> lookUp(const std::string& host, int port) {
    auto lookup = std::make_shared<Lookup>();
    std::thread([lookup, host, port] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* list = nullptr;
        const int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
        std::vector<std::string> found;
        for (const addrinfo* a = list; rc == 0 && a != nullptr; a = a->ai_next) {
            char text[NI_MAXHOST];
            if (getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0,
                            NI_NUMERICHOST) == 0 &&
                std::find(found.begin(), found.end(), text) == found.end())
                found.emplace_back(text);
        }
        if (list != nullptr) freeaddrinfo(list);
        {
            std::lock_guard<std::mutex> lock(lookup->mutex);
            lookup->error = rc == 0 && found.empty() ? EAI_NONAME : rc;
            lookup->addresses = std::move(found);
            lookup->finished = true;
        }
        lookup->done.notify_all();
    }).detach();
    return lookup;
}

constexpr int kKeepAlive = 20;
constexpr auto kSlice = std::chrono::milliseconds(100);
// A connection the broker closes sooner than this after taking it is
// suspect (see attempt()).
constexpr auto kBriefLife = std::chrono::seconds(30);
// How long a stopping client lets its goodbye go out.
constexpr auto kGoodbye = std::chrono::milliseconds(800);

std::string seconds(std::chrono::milliseconds t) {
    const auto ms = t.count();
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

}  // namespace

Client::Client(std::string id, BrokerAddress broker, std::optional<Will> will)
    : id_(std::move(id)), broker_(std::move(broker)), will_(std::move(will)) {
    useLibrary();
}

Client::~Client() {
    stop();
}

std::string Client::where() const {
    const bool v6 = broker_.host.find(':') != std::string::npos;
    return (v6 ? "[" + broker_.host + "]" : broker_.host) + ":" + std::to_string(broker_.port);
}

mosquitto* Client::make(std::string& why) {
    mosquitto* m = mosquitto_new(id_.empty() ? nullptr : id_.c_str(), true, this);
    if (m == nullptr) {
        why = "cannot make an MQTT client";
        return nullptr;
    }
    const auto fail = [&](std::string text) {
        why = std::move(text);
        mosquitto_destroy(m);
        return nullptr;
    };
    // MQTT 5: the broker says why it refuses a publish, and that another
    // client took our id.
    mosquitto_int_option(m, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    // Small messages go out at once instead of waiting for the broker's
    // acknowledgement of the last one.
    mosquitto_int_option(m, MOSQ_OPT_TCP_NODELAY, 1);
    // Our own thread drives the loop; publishers on other threads only queue.
    mosquitto_threaded_set(m, true);
    mosquitto_connect_v5_callback_set(m, &Client::connectCallback);
    mosquitto_disconnect_v5_callback_set(m, &Client::disconnectCallback);
    mosquitto_message_v5_callback_set(m, &Client::messageCallback);
    mosquitto_subscribe_v5_callback_set(m, &Client::subscribeCallback);
    mosquitto_publish_v5_callback_set(m, &Client::publishCallback);
    mosquitto_log_callback_set(m, &Client::logCallback);
    if (!broker_.user.empty() &&
        mosquitto_username_pw_set(m, broker_.user.c_str(),
                                  broker_.password.empty() ? nullptr : broker_.password.c_str()) !=
            MOSQ_ERR_SUCCESS)
        return fail("the broker's user name \"" + broker_.user + "\" cannot be used");
    if (broker_.tls) {
        if (!broker_.caFile.empty() && access(broker_.caFile.c_str(), R_OK) != 0)
            return fail("TLS: the CA file " + broker_.caFile +
                        " cannot be read: " + std::strerror(errno));
        const int rc = mosquitto_tls_set(
            m, broker_.caFile.empty() ? nullptr : broker_.caFile.c_str(),
            broker_.caFile.empty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS)
            return fail("TLS with " +
                        (broker_.caFile.empty() ? std::string("/etc/ssl/certs") : broker_.caFile) +
                        ": " + mosquitto_strerror(rc));
    }
    if (will_) {
        const int rc =
            mosquitto_will_set(m, will_->topic.c_str(), static_cast<int>(will_->payload.size()),
                               will_->payload.data(), 1, will_->retain);
        if (rc != MOSQ_ERR_SUCCESS)
            return fail("last will on " + will_->topic + ": " + mosquitto_strerror(rc));
    }
    return m;
}

bool Client::start(std::string& why) {
    if (started_) return true;
    // The options are tried once here, so that what can never work is said
    // at once rather than on the network thread.
    mosquitto* m = make(why);
    if (m == nullptr) return false;
    mosquitto_destroy(m);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = false;
        takenOver_ = false;
    }
    thread_ = std::thread([this] { run(); });
    started_ = true;
    return true;
}

void Client::stop() {
    if (!started_) return;
    started_ = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    {
        // A connected client says goodbye, so that the broker keeps its last
        // will to itself.
        std::lock_guard<std::mutex> lock(mosqMutex_);
        if (mosq_ != nullptr) mosquitto_disconnect(mosq_);
    }
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    connected_ = false;
}

bool Client::takenOver() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return takenOver_;
}

bool Client::pause(std::chrono::milliseconds t) {
    std::unique_lock<std::mutex> lock(mutex_);
    return !changed_.wait_for(lock, t, [this] { return stopping_; });
}

void Client::run() {
    auto wait = std::chrono::milliseconds(1000);
    for (;;) {
        const Ending ending = attempt();
        if (ending == Ending::Stopped || ending == Ending::TakenOver) return;
        if (ending == Ending::Lost) wait = std::chrono::milliseconds(1000);
        if (!pause(wait)) return;
        wait = std::min(wait * 2, std::chrono::milliseconds(30000));
    }
}

Client::Ending Client::attempt() {
    const auto deadline = std::chrono::steady_clock::now() + connectTimeout_;
    const auto stopping = [this] {
        std::lock_guard<std::mutex> lock(mutex_);
        return stopping_;
    };
    // The name first, on its own thread.
    const auto lookup = lookUp(broker_.host, broker_.port);
    {
        std::unique_lock<std::mutex> lock(lookup->mutex);
        while (!lookup->finished) {
            lock.unlock();
            if (stopping()) return Ending::Stopped;
            if (std::chrono::steady_clock::now() >= deadline) {
                troubled("timed out: the name " + broker_.host + " was not resolved within " +
                         seconds(connectTimeout_));
                return Ending::Failed;
            }
            lock.lock();
            lookup->done.wait_for(lock, kSlice, [&] { return lookup->finished; });
        }
        if (lookup->error != 0) {
            troubled("name not resolved: " + broker_.host + " (" + gai_strerror(lookup->error) +
                     ")");
            return Ending::Failed;
        }
    }
    std::string why;
    mosquitto* m = make(why);
    if (m == nullptr) {
        troubled(why);
        return Ending::Failed;
    }
    attemptTrouble_.clear();
    attemptUp_ = false;
    tlsLog_.clear();
    disconnectReason_ = 0;
    disconnectErrno_ = 0;
    {
        std::lock_guard<std::mutex> lock(mosqMutex_);
        mosq_ = m;
    }
    // With TLS the certificate must name the host, so the library is given
    // the name (its lookup is answered at once now); otherwise the address.
    const std::string target = broker_.tls ? broker_.host : lookup->addresses.front();
    Ending ending = Ending::Failed;
    const int rc = mosquitto_connect_async(m, target.c_str(), broker_.port, kKeepAlive);
    const int error = errno;
    if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_CONN_PENDING) {
        closedBefore_ = false;
        troubled(failure(rc, error));
    } else {
        for (;;) {
            const int loop = mosquitto_loop(m, static_cast<int>(kSlice.count()), 1);
            const int loopErrno = errno;
            bool connected = false;
            bool takenOver = false;
            bool stop = false;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                connected = connected_;
                takenOver = takenOver_;
                stop = stopping_;
            }
            if (takenOver) {
                ending = Ending::TakenOver;
                break;
            }
            if (stop) {
                // stop() asked the broker to part; let the goodbye go out.
                const auto until = std::chrono::steady_clock::now() + kGoodbye;
                while (connected && mosquitto_socket(m) >= 0 &&
                       std::chrono::steady_clock::now() < until &&
                       mosquitto_loop(m, 50, 1) == MOSQ_ERR_SUCCESS) {
                }
                ending = Ending::Stopped;
                break;
            }
            if (loop != MOSQ_ERR_SUCCESS) {
                // Two connections in a row that the broker closed soon after
                // it took them: another client holds our id (a broker that
                // says so with a reason code is heard in the callback).
                const bool byBroker =
                    attemptUp_ && attemptTrouble_.empty() &&
                    (loop == MOSQ_ERR_CONN_LOST || disconnectReason_ == MOSQ_ERR_CONN_LOST);
                const bool brief = std::chrono::steady_clock::now() - upAt_ < kBriefLife;
                if (byBroker && brief && closedBefore_) {
                    {
                        std::lock_guard<std::mutex> lock(mutex_);
                        takenOver_ = true;
                    }
                    troubled("taken over: the broker at " + where() +
                             " closed this client's connection twice soon after taking it; "
                             "another client is using the id \"" +
                             id_ + "\", and this one stopped rather than fight it for the broker");
                    ending = Ending::TakenOver;
                    break;
                }
                closedBefore_ = byBroker;
                troubled(attemptTrouble_.empty()
                             ? failure(loop, disconnectErrno_ != 0 ? disconnectErrno_ : loopErrno)
                             : attemptTrouble_);
                ending = attemptUp_ ? Ending::Lost : Ending::Failed;
                break;
            }
            if (!connected && !attemptUp_ && std::chrono::steady_clock::now() >= deadline) {
                closedBefore_ = false;
                troubled("timed out: the broker at " + where() + " did not answer within " +
                         seconds(connectTimeout_));
                break;
            }
        }
    }
    {
        std::lock_guard<std::mutex> lock(mosqMutex_);
        mosq_ = nullptr;
    }
    mosquitto_destroy(m);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        connected_ = false;
        // What was not taken is sent again, counted afresh, after the next
        // connection.
        pendingPublishes_ = 0;
        pendingSubscriptions_ = 0;
        publishes_.clear();
        subscriptions_.clear();
    }
    changed_.notify_all();
    return ending;
}

std::string Client::failure(int rc, int error) const {
    if (!tlsLog_.empty() || rc == MOSQ_ERR_TLS || rc == MOSQ_ERR_TLS_HANDSHAKE) {
        const std::string authority = broker_.caFile.empty() ? "any authority in /etc/ssl/certs"
                                                             : "the authority in " + broker_.caFile;
        if (tlsLog_.find("host name verification failed") != std::string::npos)
            return "TLS verification failed: the broker's certificate does not name " +
                   broker_.host;
        if (tlsLog_.find("certificate verify failed") != std::string::npos)
            return "TLS verification failed: the broker's certificate at " + where() +
                   " is not signed by " + authority + ", or it is out of date";
        const auto colon = tlsLog_.rfind(':');
        const std::string said = tlsLog_.empty()              ? std::string(mosquitto_strerror(rc))
                                 : colon == std::string::npos ? tlsLog_
                                                              : tlsLog_.substr(colon + 1);
        return "TLS failed with " + where() + ": " + said;
    }
    if (rc == MOSQ_ERR_EAI) return "name not resolved: " + broker_.host;
    if (rc == MOSQ_ERR_ERRNO || rc == MOSQ_ERR_CONN_LOST) {
        if (error == ECONNREFUSED)
            return "connection refused: nothing listens on " + where() + " (" +
                   std::strerror(error) + ")";
        if (error == ETIMEDOUT) return "timed out: no answer from " + where();
        if (error == EHOSTUNREACH || error == ENETUNREACH)
            return "cannot reach " + where() + ": " + std::strerror(error);
        if (rc == MOSQ_ERR_ERRNO && error != 0)
            return "connection to " + where() + " lost: " + std::strerror(error);
        return "the broker at " + where() + " closed the connection";
    }
    if (rc == MOSQ_ERR_KEEPALIVE)
        return "timed out: the broker at " + where() + " stopped answering";
    return "connection to " + where() + " lost: " + mosquitto_strerror(rc);
}

bool Client::publish(const std::string& topic, std::string_view payload, bool retain) {
    std::lock_guard<std::mutex> use(mosqMutex_);
    if (mosq_ == nullptr) return false;
    // Held across the call: the acknowledgement finds its topic.
    std::lock_guard<std::mutex> lock(mutex_);
    int mid = 0;
    if (mosquitto_publish(mosq_, &mid, topic.c_str(), static_cast<int>(payload.size()),
                          payload.data(), 1, retain) != MOSQ_ERR_SUCCESS)
        return false;
    ++pendingPublishes_;
    if (publishes_.size() < 4096) publishes_[mid] = topic;
    return true;
}

bool Client::flush(std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, wait, [this] { return pendingPublishes_ <= 0 || !connected_; });
}

void Client::publishCallback(mosquitto*, void* self, int mid, int reason,
                             const mosquitto_property*) {
    auto* c = static_cast<Client*>(self);
    std::string refused;
    {
        std::lock_guard<std::mutex> lock(c->mutex_);
        if (c->pendingPublishes_ > 0) --c->pendingPublishes_;
        const auto it = c->publishes_.find(mid);
        if (reason >= 0x80)
            refused = it != c->publishes_.end() ? it->second : std::string("a topic");
        if (it != c->publishes_.end()) c->publishes_.erase(it);
    }
    c->changed_.notify_all();
    if (!refused.empty())
        c->troubled("not authorised: the broker refused a publish to " + refused + " (" +
                    mosquitto_reason_string(reason) + ")");
}

bool Client::subscribe(const std::string& pattern) {
    std::lock_guard<std::mutex> use(mosqMutex_);
    if (mosq_ == nullptr) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    int mid = 0;
    if (mosquitto_subscribe(mosq_, &mid, pattern.c_str(), 1) != MOSQ_ERR_SUCCESS) return false;
    ++pendingSubscriptions_;
    subscriptions_[mid] = pattern;
    return true;
}

void Client::subscribeCallback(mosquitto*, void* self, int mid, int count, const int* granted,
                               const mosquitto_property*) {
    auto* c = static_cast<Client*>(self);
    std::string refused;
    int reason = 0;
    {
        std::lock_guard<std::mutex> lock(c->mutex_);
        if (c->pendingSubscriptions_ > 0) --c->pendingSubscriptions_;
        const auto it = c->subscriptions_.find(mid);
        for (int i = 0; i < count && granted != nullptr; ++i)
            if (granted[i] >= 0x80) reason = granted[i];
        if (reason != 0) refused = it != c->subscriptions_.end() ? it->second : "a topic";
        if (it != c->subscriptions_.end()) c->subscriptions_.erase(it);
    }
    c->changed_.notify_all();
    if (!refused.empty())
        c->troubled("not authorised: the broker refused a subscription to " + refused + " (" +
                    mosquitto_reason_string(reason) + ")");
}

bool Client::connected() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connected_;
}

bool Client::waitConnected(std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, wait, [this] { return connected_; });
}

bool Client::waitSubscribed(std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, wait, [this] { return pendingSubscriptions_ <= 0; });
}

std::string Client::lastTrouble() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return trouble_;
}

void Client::troubled(std::string reason) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        trouble_ = reason;
    }
    changed_.notify_all();
    if (onTrouble_) onTrouble_(reason);
}

void Client::connectCallback(mosquitto*, void* self, int rc, int, const mosquitto_property*) {
    auto* c = static_cast<Client*>(self);
    if (rc != 0) {
        const std::string said = mosquitto_reason_string(rc);
        if (rc == MQTT_RC_BAD_USERNAME_OR_PASSWORD || rc == MQTT_RC_NOT_AUTHORIZED) {
            c->attemptTrouble_ =
                c->broker_.user.empty()
                    ? "authentication refused: the broker at " + c->where() +
                          " wants a user name and password (it said: " + said + ")" +
                          (c->broker_.password.empty()
                               ? std::string()
                               : "; a password was given without a user: put the user in "
                                 "the address, mqtt://user@host")
                    : "authentication refused: the broker at " + c->where() +
                          " did not accept user \"" + c->broker_.user + "\" with " +
                          (c->broker_.password.empty() ? "no password" : "that password") +
                          " (it said: " + said + ")";
        } else {
            c->attemptTrouble_ = "the broker at " + c->where() + " refused the connection: " + said;
        }
        return;
    }
    c->attemptUp_ = true;
    c->upAt_ = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> lock(c->mutex_);
        c->pendingSubscriptions_ = 0;
        c->trouble_.clear();
    }
    // The owner subscribes and publishes first: who waits for the
    // connection finds its subscriptions made.
    if (c->onConnect_) c->onConnect_();
    {
        std::lock_guard<std::mutex> lock(c->mutex_);
        c->connected_ = true;
    }
    c->changed_.notify_all();
}

void Client::disconnectCallback(mosquitto*, void* self, int rc, const mosquitto_property*) {
    const int error = errno;
    auto* c = static_cast<Client*>(self);
    c->disconnectReason_ = rc;
    c->disconnectErrno_ = error;
    bool wasConnected = false;
    {
        std::lock_guard<std::mutex> lock(c->mutex_);
        wasConnected = c->connected_;
        c->connected_ = false;
        if (rc == MQTT_RC_SESSION_TAKEN_OVER) c->takenOver_ = true;
    }
    c->changed_.notify_all();
    if (rc == MQTT_RC_SESSION_TAKEN_OVER) {
        c->troubled("taken over: another client connected to " + c->where() +
                    " with this client's id \"" + c->id_ +
                    "\"; this one stopped rather than fight it for the connection");
    } else if (rc >= 0x80 && c->attemptTrouble_.empty()) {
        c->attemptTrouble_ =
            std::string("the broker at ") + c->where() +
            (wasConnected ? " ended the connection: " : " refused the connection: ") +
            mosquitto_reason_string(rc);
    }
}

void Client::logCallback(mosquitto*, void* self, int level, const char* text) {
    auto* c = static_cast<Client*>(self);
    if (level != MOSQ_LOG_ERR || text == nullptr) return;
    const std::string_view t(text);
    if (t.find("OpenSSL") != std::string_view::npos ||
        t.find("verification") != std::string_view::npos) {
        if (!c->tlsLog_.empty()) c->tlsLog_ += "; ";
        c->tlsLog_ += t;
    }
}

void Client::messageCallback(mosquitto*, void* self, const mosquitto_message* m,
                             const mosquitto_property*) {
    auto* c = static_cast<Client*>(self);
    if (!c->onMessage_ || m == nullptr || m->topic == nullptr || m->payloadlen < 0) return;
    Message message;
    message.topic = m->topic;
    message.retained = m->retain;
    if (static_cast<std::size_t>(m->payloadlen) > kMaxPayload) {
        message.tooLarge = true;
        c->onMessage_(message);
        return;
    }
    message.payload.assign(static_cast<const char*>(m->payload),
                           static_cast<std::size_t>(m->payloadlen));
    c->onMessage_(message);
}

}  // namespace v36::mqtt
