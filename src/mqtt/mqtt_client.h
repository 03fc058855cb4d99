#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

struct mosquitto;
struct mosquitto_message;
struct mqtt5__property;
typedef struct mqtt5__property mosquitto_property;

namespace v36::mqtt {

// Where a broker is: "mqtt://[user@]host[:port]" (1883) or "mqtts://..."
// (8883). The password never comes from the address.
struct BrokerAddress {
    bool tls = false;
    std::string host;
    int port = 1883;
    std::string user;
    std::string password;
    std::string caFile;  // with tls: the authority that signed the broker
};
std::optional<BrokerAddress> parseBrokerUrl(std::string_view url, std::string& why);

// A room's name: letters, digits, '-' and '_', at most 64.
bool isRoomName(std::string_view name);

// Payloads larger than this are refused unread.
constexpr std::size_t kMaxPayload = 64 * 1024;

// One connection to a broker on its own network thread. It connects in the
// background and, when the broker goes away, connects again with a growing
// pause (1 s up to 30 s); each connection calls onConnect, where the owner
// publishes its retained state and subscribes again.
//
// The network thread drives the connection itself, a tenth of a second at a
// time, so that stop() ends it within about a second whatever the broker
// does: the name is looked up on a helper thread that a stopping client
// leaves behind, connecting never blocks, and an attempt the broker leaves
// unanswered is given up after the connect timeout. Each attempt uses a
// fresh connection object. A broker that hands our client id to another
// client ends the connection for good: two clients with one id would
// otherwise knock each other off for ever.
class Client {
  public:
    struct Will {
        std::string topic;
        std::string payload;
        bool retain = true;
    };
    struct Message {
        std::string topic;
        std::string payload;
        bool retained = false;  // sent because of a new subscription
        bool tooLarge = false;  // over kMaxPayload: left unread
    };
    using OnConnect = std::function<void()>;
    using OnMessage = std::function<void(const Message&)>;
    // Why a connection could not be made or was lost, as the user reads it
    // ("authentication refused: bad user name or password").
    using OnTrouble = std::function<void(const std::string& reason)>;

    Client(std::string id, BrokerAddress broker, std::optional<Will> will = std::nullopt);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Set before start; called on the network thread.
    void onConnect(OnConnect f) { onConnect_ = std::move(f); }
    void onMessage(OnMessage f) { onMessage_ = std::move(f); }
    void onTrouble(OnTrouble f) { onTrouble_ = std::move(f); }
    // How long an attempt may take from looking the name up to the broker's
    // answer (10 s unless set before start).
    void connectTimeout(std::chrono::milliseconds t) { connectTimeout_ = t; }

    // The reason of the last failed or lost connection; empty while none
    // failed since the last connection.
    std::string lastTrouble() const;

    // Starts connecting; false with the reason when the address or the
    // options cannot be used (an unreachable broker is tried again).
    bool start(std::string& why);
    // Disconnects cleanly (no last will) and ends the network thread, in
    // about a second at most.
    void stop();
    // The broker gave our client id to another client: this client stopped
    // trying (see lastTrouble).
    bool takenOver() const;

    bool publish(const std::string& topic, std::string_view payload, bool retain);
    bool subscribe(const std::string& pattern);
    bool connected() const;
    // Waits until connected; false when `wait` passed first.
    bool waitConnected(std::chrono::milliseconds wait);
    // Waits until every subscription made so far is acknowledged.
    bool waitSubscribed(std::chrono::milliseconds wait);
    // Waits until the broker took every message published so far.
    bool flush(std::chrono::milliseconds wait);

  private:
    enum class Ending { Failed, Lost, Stopped, TakenOver };
    static void connectCallback(mosquitto*, void* self, int rc, int flags,
                                const mosquitto_property*);
    static void disconnectCallback(mosquitto*, void* self, int rc, const mosquitto_property*);
    static void messageCallback(mosquitto*, void* self, const mosquitto_message* m,
                                const mosquitto_property*);
    static void subscribeCallback(mosquitto*, void* self, int mid, int count, const int* qos,
                                  const mosquitto_property*);
    static void publishCallback(mosquitto*, void* self, int mid, int reason,
                                const mosquitto_property*);
    static void logCallback(mosquitto*, void* self, int level, const char* text);
    mosquitto* make(std::string& why);
    void run();
    Ending attempt();
    Ending drive(mosquitto* m);
    // Waits up to `t` unless stopping; false when stopping.
    bool pause(std::chrono::milliseconds t);
    std::string failure(int rc, int error) const;
    std::string where() const;
    void troubled(std::string reason);

    std::string id_;
    BrokerAddress broker_;
    std::optional<Will> will_;
    std::chrono::milliseconds connectTimeout_{10000};
    OnConnect onConnect_;
    OnMessage onMessage_;
    OnTrouble onTrouble_;

    // The connection object of the attempt under way; publishers use it
    // under the lock, and only the network thread replaces it.
    std::mutex mosqMutex_;
    mosquitto* mosq_ = nullptr;
    std::thread thread_;
    bool started_ = false;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    bool connected_ = false;
    bool takenOver_ = false;
    std::string trouble_;
    int pendingSubscriptions_ = 0;
    int pendingPublishes_ = 0;
    std::map<int, std::string> subscriptions_;  // unacknowledged: message id -> pattern
    std::map<int, std::string> publishes_;      // unacknowledged: message id -> topic
    // Set on the network thread during an attempt.
    std::string attemptTrouble_;
    bool attemptUp_ = false;
    std::chrono::steady_clock::time_point upAt_{};
    bool closedBefore_ = false;  // the broker closed the last connection
    std::string tlsLog_;
    int disconnectReason_ = 0;
    int disconnectErrno_ = 0;
};

}  // namespace v36::mqtt
