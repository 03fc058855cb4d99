#include "mqtt/fleet.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <thread>

namespace v36::mqtt {

namespace {

using Json = nlohmann::json;

constexpr auto kSettle = std::chrono::milliseconds(150);
constexpr auto kSettleAtMost = std::chrono::seconds(2);
constexpr auto kPoll = std::chrono::milliseconds(50);

std::string clientId() {
    std::random_device device;
    return "v36-fleet-" + std::to_string(device() % 1000000u);
}

// "v36/<room>/<rest>": the room, when the topic has that shape and the room
// a room's name.
std::optional<std::pair<std::string, std::string>> splitTopic(const std::string& topic) {
    if (topic.compare(0, 4, "v36/") != 0) return std::nullopt;
    const auto slash = topic.find('/', 4);
    if (slash == std::string::npos) return std::nullopt;
    std::string room = topic.substr(4, slash - 4);
    if (!isRoomName(room)) return std::nullopt;
    return std::make_pair(std::move(room), topic.substr(slash + 1));
}

bool printable(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f;
    });
}

// A field of a peer's JSON object: a string of at most `limit` printable
// bytes, else empty.
std::string textField(const Json& object, const char* key, std::size_t limit = 64) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return {};
    const auto& text = it->get_ref<const std::string&>();
    return text.size() <= limit && printable(text) ? text : std::string();
}

// A field of a peer's JSON object: an integer within lo..hi, else 0.
int intField(const Json& object, const char* key, int lo, int hi) {
    const auto it = object.find(key);
    if (it == object.end()) return 0;
    if (it->is_number_unsigned()) {
        const auto v = it->get<std::uint64_t>();
        return v <= static_cast<std::uint64_t>(hi) && static_cast<std::int64_t>(v) >= lo
                   ? static_cast<int>(v)
                   : 0;
    }
    if (it->is_number_integer()) {
        const auto v = it->get<std::int64_t>();
        return v >= lo && v <= hi ? static_cast<int>(v) : 0;
    }
    return 0;
}

// A whole payload as a finite number; nullopt for anything else.
std::optional<double> number(const std::string& text) {
    if (text.empty() || text.size() > 32 || !printable(text) ||
        std::isspace(static_cast<unsigned char>(text.front())) != 0)
        return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

bool sameValue(const std::string& a, const std::string& b) {
    if (a == b) return true;
    const auto x = number(a);
    const auto y = number(b);
    if (!x || !y) return false;
    return std::fabs(*x - *y) <= 1e-4 * std::max(1.0, std::fabs(*y));
}

// The memory mode a room says, 1..4; 0 for anything else.
int modeOf(const std::string& text) {
    int mode = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), mode);
    return ec == std::errc{} && end == text.data() + text.size() && mode >= 1 && mode <= 4 ? mode
                                                                                           : 0;
}

std::string unitOf(const std::string& text) {
    return text == "present" || text == "held" || text == "absent" ? text : std::string();
}

}  // namespace

std::string shownText(std::string_view text, std::size_t limit) {
    std::string shown;
    for (const char c : text.substr(0, limit)) {
        const auto u = static_cast<unsigned char>(c);
        shown += u < 0x20 || u == 0x7f ? '?' : c;
    }
    if (text.size() > limit) shown += "...";
    return shown;
}

Fleet::Fleet(const BrokerAddress& broker) : client_(clientId(), broker) {
    client_.onMessage([this](const Client::Message& m) {
        {
            std::lock_guard<std::mutex> lock(inbox_.mutex);
            inbox_.latest[m.topic] = m.payload;
            if (m.tooLarge || !m.payload.empty()) {
                if (m.retained) inbox_.retained.insert(m.topic);
            } else {
                inbox_.retained.erase(m.topic);  // an empty payload clears a kept one
            }
            // Live messages are kept for the edits that wait for them; a
            // peer flooding the broker makes them drop, not grow.
            if (!m.retained && inbox_.liveBytes + m.payload.size() <= kLiveBytes) {
                inbox_.liveBytes += m.payload.size() + m.topic.size();
                inbox_.live.push_back(m);
            }
            inbox_.last = std::chrono::steady_clock::now();
        }
        inbox_.changed.notify_all();
    });
}

bool Fleet::connect(std::chrono::milliseconds wait, std::string& why) {
    // The client gives up on an attempt a little before `wait`, and says why
    // (the name not resolved in time, no answer).
    client_.connectTimeout(wait * 4 / 5);
    if (!client_.start(why)) return false;
    // A refusal or an unreachable broker is told as soon as the client
    // knows why; silence only ends with `wait`.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (client_.waitConnected(kPoll)) return true;
        why = client_.lastTrouble();
        if (!why.empty()) return false;
        if (std::chrono::steady_clock::now() >= deadline) {
            why = "the broker did not answer within " + std::to_string(wait.count()) + " ms";
            return false;
        }
    }
}

void Fleet::subscribeAndSettle(const std::vector<std::string>& patterns) {
    for (const std::string& p : patterns)
        client_.subscribe(p);
    client_.waitSubscribed(kSettleAtMost);
    // The kept messages follow the acknowledgement: wait until they pause.
    const auto until = std::chrono::steady_clock::now() + kSettleAtMost;
    std::unique_lock<std::mutex> lock(inbox_.mutex);
    inbox_.last = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < until) {
        const auto quietUntil = inbox_.last + kSettle;
        if (std::chrono::steady_clock::now() >= quietUntil) break;
        inbox_.changed.wait_until(lock, std::min(quietUntil, until));
    }
}

std::vector<Fleet::Room> Fleet::rooms() {
    // Once subscribed, the inbox follows the rooms as they change.
    if (!listed_) {
        subscribeAndSettle(
            {"v36/+/status", "v36/+/info", "v36/+/state/mode", "v36/+/seen", "v36/+/unit"});
        listed_ = true;
    }
    std::map<std::string, Room> rooms;
    std::lock_guard<std::mutex> lock(inbox_.mutex);
    for (const auto& [topic, payload] : inbox_.latest) {
        const auto split = splitTopic(topic);
        if (!split || payload.empty()) continue;
        const std::string& what = split->second;
        if (what != "status" && what != "unit" && what != "seen" && what != "state/mode" &&
            what != "info")
            continue;
        Room& r = rooms[split->first];
        r.room = split->first;
        if (what == "status") {
            r.online = payload == "online";
        } else if (what == "unit") {
            r.unit = unitOf(payload);
        } else if (what == "seen") {
            r.seen = payload.size() <= 32 && printable(payload) ? payload : std::string();
        } else if (what == "state/mode") {
            r.mode = modeOf(payload);
        } else {
            const auto j = Json::parse(payload, nullptr, false);
            if (j.is_object()) {
                r.model = textField(j, "model");
                r.serial = textField(j, "serial");
                r.protocol = intField(j, "protocol", 0, std::numeric_limits<int>::max());
                r.version = textField(j, "version");
            }
        }
    }
    std::vector<Room> list;
    for (auto& [name, room] : rooms) {
        // What an offline room said of its unit is history, not its state.
        if (!room.online) room.unit.clear();
        list.push_back(std::move(room));
    }
    return list;
}

Fleet::Result Fleet::get(const std::string& room, const std::string& name) {
    const std::string base = "v36/" + room + "/";
    const std::string topic = base + "state/" + name;
    subscribeAndSettle({base + "status", base + "unit", topic});
    Result r{room, false, {}};
    std::lock_guard<std::mutex> lock(inbox_.mutex);
    const auto said = [this](const std::string& t) {
        const auto it = inbox_.latest.find(t);
        return it == inbox_.latest.end() ? std::string() : it->second;
    };
    const std::string status = said(base + "status");
    const std::string unit = said(base + "unit");
    const std::string value = said(topic);
    if (status.empty() && value.empty()) {
        r.text = "room " + room + " is not on the broker";
    } else if (status != "online") {
        r.text = "room " + room + " is offline: its values may be stale";
    } else if (unit == "held") {
        r.text = "room " + room + "'s unit was not read whole: its values are not the unit's";
    } else if (unit == "absent") {
        r.text = "room " + room + "'s unit is absent (unplugged or not answering)";
    } else if (unit != "present") {
        r.text = "room " + room + " does not say whether its unit is present (unit: \"" +
                 shownText(unit, 40) + "\")";
    } else if (value.empty()) {
        r.text = "room " + room + " has no value of " + name;
    } else if (!number(value)) {
        r.text = "room " + room + "'s value of " + name + " is not a number: \"" +
                 shownText(value, 40) + "\"";
    } else {
        r.ok = true;
        r.text = value;
    }
    return r;
}

std::vector<std::string> Fleet::addressed(const std::string& rooms) {
    if (rooms != "all") return {rooms};
    std::vector<std::string> names;
    for (const Room& r : this->rooms())
        if (r.online) names.push_back(r.room);
    return names;
}

std::vector<Fleet::Result> Fleet::set(const std::string& rooms, const std::string& name,
                                      const std::string& value, std::chrono::milliseconds timeout) {
    return edit(rooms, name, value, true, timeout);
}

std::vector<Fleet::Result> Fleet::recall(const std::string& rooms, int mode,
                                         std::chrono::milliseconds timeout) {
    return edit(rooms, "mode", std::to_string(mode), false, timeout);
}

std::vector<Fleet::Result> Fleet::edit(const std::string& rooms, const std::string& name,
                                       const std::string& value, bool firstEchoDecides,
                                       std::chrono::milliseconds timeout) {
    std::vector<Result> results;
    if (rooms != "all") {
        // One room: an offline one is told at once, not after the timeout.
        const std::string status = "v36/" + rooms + "/status";
        subscribeAndSettle({status});
        std::lock_guard<std::mutex> lock(inbox_.mutex);
        const auto it = inbox_.latest.find(status);
        if (it == inbox_.latest.end() || it->second.empty())
            return {Result{rooms, false, "the room is not on the broker"}};
        if (it->second != "online") return {Result{rooms, false, "the room is offline"}};
    }
    const std::vector<std::string> names = addressed(rooms);
    if (names.empty()) return results;
    std::vector<std::string> patterns;
    if (rooms == "all") {
        patterns = {"v36/+/state/" + name, "v36/+/error"};
    } else {
        patterns = {"v36/" + rooms + "/state/" + name, "v36/" + rooms + "/error"};
    }
    for (const std::string& p : patterns)
        client_.subscribe(p);
    client_.waitSubscribed(kSettleAtMost);
    std::size_t seen = 0;
    {
        std::lock_guard<std::mutex> lock(inbox_.mutex);
        seen = inbox_.live.size();
    }
    for (const std::string& room : names)
        client_.publish("v36/" + room + "/set/" + name, value, false);

    std::map<std::string, Result> open;
    for (const std::string& room : names)
        open[room] = Result{room, false,
                            "did not confirm within " + std::to_string(timeout.count()) + " ms"};
    std::set<std::string> done;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock<std::mutex> lock(inbox_.mutex);
    while (done.size() < names.size()) {
        while (seen < inbox_.live.size()) {
            const Client::Message m = inbox_.live[seen++];
            const auto split = splitTopic(m.topic);
            if (!split || m.tooLarge) continue;
            const auto it = open.find(split->first);
            if (it == open.end() || done.count(split->first) != 0) continue;
            Result& r = it->second;
            if (split->second == "state/" + name) {
                if (sameValue(m.payload, value)) {
                    r.ok = true;
                    r.text = name + " = " + m.payload;
                    done.insert(r.room);
                } else {
                    r.text = name + " is " + shownText(m.payload, 40) + ", not " + value;
                    if (firstEchoDecides) done.insert(r.room);
                }
            } else if (split->second == "error") {
                // {"topic": string, "error": string}; anything else is not
                // the room's answer.
                const auto j = Json::parse(m.payload, nullptr, false);
                if (!j.is_object()) continue;
                const std::string topic = textField(j, "topic", 256);
                const auto error = j.find("error");
                const std::string text = error != j.end() && error->is_string()
                                             ? shownText(error->get_ref<const std::string&>())
                                             : std::string();
                if (topic == "v36/" + r.room + "/set/" + name) {
                    r.text = text.empty() ? "refused" : text;
                    done.insert(r.room);
                } else if (topic == "v36/" + r.room + "/unit") {
                    r.text = text.empty() ? "the unit does not answer" : text;
                }
            }
        }
        if (done.size() == names.size()) break;
        if (inbox_.changed.wait_until(lock, deadline) == std::cv_status::timeout &&
            seen == inbox_.live.size())
            break;
    }
    for (const std::string& room : names)
        results.push_back(open[room]);
    return results;
}

Fleet::Forgotten Fleet::forget(const std::string& room, const std::string& discoveryPrefix,
                               bool force) {
    const std::string base = "v36/" + room + "/";
    const std::string configs = discoveryPrefix + "/+/v36_" + room + "/#";
    const std::string configHead = discoveryPrefix + "/";
    const std::string configRoom = "/v36_" + room + "/";
    const auto ours = [&](const std::string& topic) {
        if (topic.compare(0, base.size(), base) == 0) return true;
        if (topic.compare(0, configHead.size(), configHead) != 0) return false;
        // <prefix>/<component>/v36_<room>/...
        const auto slash = topic.find('/', configHead.size());
        return slash != std::string::npos &&
               topic.compare(slash, configRoom.size(), configRoom) == 0;
    };
    const auto kept = [&] {
        std::vector<std::string> topics;
        std::lock_guard<std::mutex> lock(inbox_.mutex);
        for (const std::string& t : inbox_.retained)
            if (ours(t)) topics.push_back(t);
        return topics;
    };
    Forgotten f;
    subscribeAndSettle({base + "#", configs});
    bool online = false;
    {
        std::lock_guard<std::mutex> lock(inbox_.mutex);
        const auto it = inbox_.latest.find(base + "status");
        online = it != inbox_.latest.end() && it->second == "online";
    }
    if (online && !force) {
        f.why = "room " + room +
                " is online: its bridge would publish it again; stop that bridge first (or "
                "use --force)";
        return f;
    }
    const std::vector<std::string> topics = kept();
    for (const std::string& t : topics)
        client_.publish(t, "", true);
    client_.flush(kSettleAtMost);
    // Ask again: what the broker still keeps was not cleared (an ACL that
    // does not let this user write there).
    {
        std::lock_guard<std::mutex> lock(inbox_.mutex);
        inbox_.retained.clear();
    }
    subscribeAndSettle({base + "#", configs});
    f.left = static_cast<int>(kept().size());
    f.cleared = static_cast<int>(topics.size()) - f.left;
    f.ok = f.left == 0;
    if (!f.ok)
        f.why = std::to_string(f.left) + " kept messages of room " + room +
                " are still on the broker: may this user write there?";
    return f;
}

}  // namespace v36::mqtt
