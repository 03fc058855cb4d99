#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "mqtt/mqtt_client.h"

namespace v36::mqtt {

// The rooms on a broker as one fleet: what each room says of itself, and
// edits to one room or to all of them, each confirmed by the room's echo.
// Whatever a peer put on the broker is checked field by field: a payload of
// the wrong shape counts as not said, never as a value.
class Fleet {
  public:
    struct Room {
        std::string room;
        bool online = false;
        std::string unit;  // present / held / absent; "" not said
        std::string model;
        std::string serial;
        int protocol = 0;
        std::string version;
        int mode = 0;  // 1..4; 0 when not said
        std::string seen;
    };
    struct Result {
        std::string room;
        bool ok = false;
        std::string text;  // the value confirmed, or why not
    };
    // What `forget` did.
    struct Forgotten {
        bool ok = false;
        std::string why;  // when not ok: why nothing was cleared
        int cleared = 0;  // retained topics emptied
        int left = 0;     // topics still retained afterwards (the broker refused)
    };

    explicit Fleet(const BrokerAddress& broker);

    // Connects; false with the reason when the broker cannot be reached in
    // `wait` or refuses (the client's reason: authentication refused, name
    // not resolved, ...).
    bool connect(std::chrono::milliseconds wait, std::string& why);

    // Every room the broker keeps, sorted by name.
    std::vector<Room> rooms();
    // A room's value of `name` (a word or "mode"): ok with the value only
    // when the room is online, its unit present and the value a number;
    // else the reason.
    Result get(const std::string& room, const std::string& name);
    // Sets `name` to `value` in each room of `rooms` ("all": every room
    // online) and waits for each room's echo until `timeout`.
    std::vector<Result> set(const std::string& rooms, const std::string& name,
                            const std::string& value, std::chrono::milliseconds timeout);
    // Recalls memory mode 1..4 in each addressed room.
    std::vector<Result> recall(const std::string& rooms, int mode,
                               std::chrono::milliseconds timeout);
    // Clears every retained message of `room` (under v36/<room>/) and its
    // discovery configs (under <discoveryPrefix>/+/v36_<room>/); refused
    // while the room is online unless `force`.
    Forgotten forget(const std::string& room, const std::string& discoveryPrefix, bool force);

    // Why the broker refused something since connecting (a subscription or
    // a publish this user may not make, a lost connection); empty when
    // nothing went wrong.
    std::string trouble() const { return client_.lastTrouble(); }

  private:
    std::vector<std::string> addressed(const std::string& rooms);
    std::vector<Result> edit(const std::string& rooms, const std::string& name,
                             const std::string& value, bool firstEchoDecides,
                             std::chrono::milliseconds timeout);

    // What the broker sent: the newest payload of each topic, the topics it
    // keeps, and the messages sent live (not kept ones) in order, at most
    // kLiveBytes of them.
    struct Inbox {
        std::mutex mutex;
        std::condition_variable changed;
        std::map<std::string, std::string> latest;
        std::set<std::string> retained;
        std::vector<Client::Message> live;
        std::size_t liveBytes = 0;
        std::chrono::steady_clock::time_point last;
    };
    static constexpr std::size_t kLiveBytes = 16u << 20;
    // Subscribes and waits until the kept messages stopped coming.
    void subscribeAndSettle(const std::vector<std::string>& patterns);

    Inbox inbox_;
    bool listed_ = false;
    Client client_;
};

// A peer's text made fit for a terminal line: control characters shown as
// '?', cut at `limit` bytes.
std::string shownText(std::string_view text, std::size_t limit = 200);

}  // namespace v36::mqtt
