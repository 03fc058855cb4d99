#include "mqtt/room_bridge.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <random>

#include "build_info.h"
#include "context/device_context.h"
#include "protocol/controls.h"
#include "protocol/eq_access.h"
#include "protocol/request.h"
#include "protocol/sync.h"
#include "protocol/word_table.h"
#include "protocol/words.h"

namespace v36::mqtt {

namespace {

using Json = nlohmann::ordered_json;

constexpr auto kSeenEvery = std::chrono::seconds(60);
// Another bridge is live when it says online and told it was alive this
// recently.
constexpr auto kLiveWithin = std::chrono::seconds(150);
// How many forged messages the bridge puts right in a minute.
constexpr int kCorrectionsAMinute = 60;
// Our own status comes back this soon from a broker that lets us read it.
constexpr auto kEchoWait = std::chrono::seconds(5);

std::string jsonText(const Json& j) {
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A payload as a number: optional spaces around one decimal number.
std::optional<double> numberOf(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' ||
                             text.back() == '\r'))
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double v = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return v;
}

// A number in a topic or a mode: plain decimal digits, no sign, no leading
// zero, at most `max`.
std::optional<int> plainNumber(std::string_view text, int max) {
    if (text.empty() || text.size() > 9 || (text.size() > 1 && text.front() == '0'))
        return std::nullopt;
    int v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (v > max) return std::nullopt;
    return v;
}

std::string_view trimmed(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return text;
}

// A payload as it may be quoted in a message.
std::string shown(std::string_view payload) {
    std::string text(payload.substr(0, 48));
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return payload.size() > 48 ? text + "..." : text;
}

// When `text` ("2026-12-11T11:20:03Z") was, if it reads as such.
std::optional<std::time_t> utcTime(const std::string& text) {
    std::tm tm{};
    const char* end = strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm);
    if (end == nullptr || *end != '\0') return std::nullopt;
    return timegm(&tm);
}

std::string randomId() {
    std::random_device random;
    char text[17];
    std::snprintf(text, sizeof text, "%08x%08x", random(), random());
    return text;
}

// The object id of a word in discovery topics: letters, digits and '_'.
std::string objectId(std::string_view name) {
    std::string id;
    for (const char c : name)
        id += (std::isalnum(static_cast<unsigned char>(c)) != 0) ? c : '_';
    while (!id.empty() && id.back() == '_')
        id.pop_back();
    return id;
}

std::string utcNow() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

}  // namespace

RoomBridge::RoomBridge(DeviceContext& ctx, const BrokerAddress& broker, RoomOptions options,
                       RoomHooks hooks)
    : ctx_(ctx),
      options_(std::move(options)),
      hooks_(std::move(hooks)),
      base_("v36/" + options_.room + "/"),
      broker_(broker),
      client_(options_.clientId.empty() ? "v36-" + options_.room : options_.clientId, broker,
              Client::Will{base_ + "status", "offline", true}),
      instance_(randomId()) {}

RoomBridge::~RoomBridge() {
    stop(false);
}

std::string RoomBridge::topic(std::string_view sub) const {
    return base_ + std::string(sub);
}

void RoomBridge::log(const std::string& line) {
    if (hooks_.log) hooks_.log(line);
}

bool RoomBridge::anotherBridgeLive(std::string& why) {
    // A short look with a client id of its own, so that a live bridge is not
    // pushed off the broker by the look itself.
    const std::string id = (options_.clientId.empty() ? "v36-" + options_.room : options_.clientId);
    const std::string marker = topic("look/" + instance_);
    std::mutex mutex;
    std::condition_variable heard;
    std::map<std::string, std::string> seen;
    // After what its callbacks touch: it stops, on every return, before
    // they go.
    Client probe(id.substr(0, 40) + "-look-" + instance_, broker_);
    probe.connectTimeout(std::chrono::seconds(2));
    probe.onConnect([&] {
        for (const char* sub : {"status", "info", "seen"})
            probe.subscribe(topic(sub));
        probe.subscribe(marker);
    });
    probe.onMessage([&](const Client::Message& m) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            seen[m.topic] = m.payload;
        }
        heard.notify_all();
    });
    std::string ignored;
    if (!probe.start(ignored)) return false;
    // A broker that cannot be reached or refuses us cannot tell; the bridge's
    // own connection says why.
    for (int i = 0; i < 40 && !probe.connected() && probe.lastTrouble().empty(); ++i)
        probe.waitConnected(std::chrono::milliseconds(50));
    if (!probe.connected()) return false;
    // Waits that end as soon as the broker has answered; the longest only on
    // a busy machine or broker.
    probe.waitSubscribed(std::chrono::seconds(2));
    // Our marker comes back after every retained message of the topics above.
    probe.publish(marker, "look", false);
    {
        std::unique_lock<std::mutex> lock(mutex);
        heard.wait_for(lock, std::chrono::seconds(2), [&] { return seen.count(marker) != 0; });
    }
    probe.stop();
    std::lock_guard<std::mutex> lock(mutex);
    if (seen[topic("status")] != "online") return false;
    const Json info = Json::parse(seen[topic("info")], nullptr, false);
    if (!info.is_object()) return false;
    const auto instance = info.find("instance");
    if (instance == info.end() || !instance->is_string() || instance->get<std::string>().empty() ||
        instance->get<std::string>() == instance_)
        return false;
    const auto when = utcTime(seen[topic("seen")]);
    if (!when) return false;
    const auto age = std::difftime(std::time(nullptr), *when);
    if (std::fabs(age) > static_cast<double>(kLiveWithin.count())) return false;
    std::string serial;
    if (const auto s = info.find("serial"); s != info.end() && s->is_string())
        serial = " of unit " + s->get<std::string>();
    why = "another bridge" + serial + " is live on room " + options_.room + " (instance " +
          instance->get<std::string>() + ", alive at " + seen[topic("seen")] +
          "): stop it or give this unit another room";
    return true;
}

bool RoomBridge::start(std::string& why) {
    if (running_) return true;
    if (anotherBridgeLive(why)) {
        log(why);
        return false;
    }
    client_.onConnect([this] { connected_(); });
    client_.onMessage([this](const Client::Message& m) { receive(m); });
    client_.onTrouble([this](const std::string& reason) {
        // A reason said once, not at every retry.
        if (reason == lastLogged_) return;
        lastLogged_ = reason;
        log(reason);
    });
    // Jobs of an earlier run stay shut out.
    gate_ = std::make_shared<JobGate>();
    {
        std::lock_guard<std::mutex> lock(lifeMutex_);
        leaving_ = false;
        announced_ = false;
    }
    if (!client_.start(why)) return false;
    running_ = true;
    {
        std::lock_guard<std::mutex> lock(wakeMutex_);
        stopping_ = false;
    }
    subscription_ = ctx_.store.changes.subscribe([this] { nudge(); });
    watcher_ = std::thread([this] { watch(); });
    return true;
}

void RoomBridge::stop(bool forget) {
    if (!running_.exchange(false)) return;
    bool announced = false;
    {
        // A connection being made now finishes its first words first.
        std::lock_guard<std::mutex> lock(lifeMutex_);
        leaving_ = true;
        announced = announced_;
    }
    {
        // A job queued on the host's thread finds the gate shut; one running
        // on another thread ends first.
        std::lock_guard<std::mutex> lock(gate_->mutex);
        gate_->open = false;
    }
    ctx_.store.changes.unsubscribe(subscription_);
    {
        std::lock_guard<std::mutex> lock(wakeMutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (watcher_.joinable()) watcher_.join();
    // What the room was told is taken back, even when the connection came
    // up only while this stop began.
    if (announced) {
        if (forget) {
            // An empty retained message removes what the broker kept.
            for (const auto& [topic, payload] : discoveryConfigs())
                client_.publish(topic, "", true);
            for (const ControlInfo& c : controlTable())
                client_.publish(topic("state/" + c.name), "", true);
            for (int eq = 0; eq < kEqCount; ++eq)
                client_.publish(topic("eq/" + std::to_string(eq)), "", true);
            for (const char* sub : {"state/mode", "info", "unit", "seen", "status"})
                client_.publish(topic(sub), "", true);
        } else {
            client_.publish(topic("status"), "offline", true);
        }
        // Bounded, so that a whole stop stays within a few seconds.
        client_.flush(std::chrono::milliseconds(1500));
    }
    client_.stop();
}

void RoomBridge::keep(const std::string& t, std::string payload) {
    {
        std::lock_guard<std::mutex> lock(keptMutex_);
        Kept& k = kept_[t];
        if (k.payload != payload) {
            k.earlier.push_back(std::move(k.payload));
            if (k.earlier.size() > 8) k.earlier.erase(k.earlier.begin());
        }
        k.payload = payload;
    }
    client_.publish(t, payload, true);
}

void RoomBridge::connected_() {
    std::lock_guard<std::mutex> life(lifeMutex_);
    if (leaving_) return;
    announced_ = true;
    lastLogged_.clear();
    client_.subscribe(topic("set/#"));
    {
        std::lock_guard<std::mutex> lock(wakeMutex_);
        statusSent_ = std::chrono::steady_clock::now();
        statusEchoed_ = false;
    }
    publishAll();
    // Our own retained topics, read back after they were published: what
    // comes then and differs was set by another client.
    for (const char* sub : {"status", "unit", "info", "state/#", "eq/#"})
        client_.subscribe(topic(sub));
    if (options_.discovery) {
        client_.subscribe(options_.discoveryPrefix + "/+/v36_" + options_.room + "/+/config");
        client_.subscribe(options_.discoveryPrefix + "/status");
    }
}

void RoomBridge::publishAll() {
    // What tells another bridge that this one is live comes first.
    keep(topic("status"), "online");
    publishSeen();
    {
        std::lock_guard<std::mutex> lock(publishedMutex_);
        unitSaid_.clear();
        infoText_.clear();
        discoveryKey_.clear();
        // The instance tells other bridges that this one is live, held or
        // not.
        publishInfo();
        // A unit not read whole: the state an earlier run left is not its
        // state now.
        if (!held_.empty()) clearUnconfirmed();
    }
    publishChanges(true);
}

void RoomBridge::clearUnconfirmed() {
    for (const ControlInfo& c : controlTable())
        keep(topic("state/" + c.name), "");
    keep(topic("state/mode"), "");
    for (int eq = 0; eq < kEqCount; ++eq)
        keep(topic("eq/" + std::to_string(eq)), "");
    wordKnown_.fill(false);
    mode_ = -1;
    for (auto& e : eqs_)
        e.clear();
    recordsSeen_ = ~std::uint64_t{0};
}

void RoomBridge::watch() {
    auto nextSeen = std::chrono::steady_clock::now() + kSeenEvery;
    std::unique_lock<std::mutex> lock(wakeMutex_);
    while (!stopping_) {
        wake_.wait_for(lock, std::chrono::seconds(1), [this] { return woken_ || stopping_; });
        if (stopping_) break;
        woken_ = false;
        const bool unread =
            !statusEchoed_ && std::chrono::steady_clock::now() - statusSent_ > kEchoWait;
        lock.unlock();
        if (client_.connected()) {
            publishChanges(false);
            if (std::chrono::steady_clock::now() >= nextSeen) {
                publishSeen();
                nextSeen = std::chrono::steady_clock::now() + kSeenEvery;
            }
            if (unread && !readDenied_.exchange(true))
                log("not authorised: the broker does not let this client read " + topic("status") +
                    " back, so forged retained messages cannot be seen or put right");
        }
        lock.lock();
    }
}

void RoomBridge::publishWord(int word, bool force) {
    const std::uint32_t raw = ctx_.store.params.getRaw(word);
    const auto w = static_cast<std::size_t>(word);
    if (!force && wordKnown_[w] && words_[w] == raw) return;
    words_[w] = raw;
    wordKnown_[w] = true;
    keep(topic("state/" + controlInfo(word).name), wordValueText(ctx_.store, word));
}

void RoomBridge::publishMode(bool force) {
    const int mode = ctx_.store.currentMode.load();
    if (recalled_ >= 0) {
        // A recall is being read back: the mode before it is not told again.
        if (mode != recalled_ && std::chrono::steady_clock::now() < recalledUntil_) return;
        recalled_ = -1;
        force = true;
    }
    if (!force && mode == mode_) return;
    mode_ = mode;
    keep(topic("state/mode"), std::to_string(mode + 1));
}

void RoomBridge::publishInfo() {
    const ParamStore& s = ctx_.store;
    const std::string text = jsonText(Json{{"model", s.deviceModel.utf8()},
                                           {"protocol", int{s.protocolVersion.load()}},
                                           {"serial", options_.serial},
                                           {"version", s.dspVersion.utf8()},
                                           {"instance", instance_}});
    if (text == infoText_) return;
    infoText_ = text;
    keep(topic("info"), text);
}

void RoomBridge::publishSeen() {
    client_.publish(topic("seen"), utcNow(), true);
}

void RoomBridge::hold(std::string why) {
    {
        std::lock_guard<std::mutex> lock(publishedMutex_);
        held_ = std::move(why);
    }
    refuse(topic("unit"), held_);
    nudge();
}

void RoomBridge::release() {
    {
        std::lock_guard<std::mutex> lock(publishedMutex_);
        if (held_.empty()) return;
        held_.clear();
        // Released after the unit was opened and read again.
        missedSeen_ = 0;
    }
    if (client_.connected()) publishChanges(true);
}

void RoomBridge::publishChanges(bool all) {
    const std::lock_guard<std::mutex> running(publishRun_);
    std::string key;
    std::uint64_t records = 0;
    bool discoveryDue = false;
    bool eqsDue = false;
    {
        std::lock_guard<std::mutex> lock(publishedMutex_);
        publishUnit();
        // A unit that could not be read whole: what the store holds is not
        // its state.
        if (!held_.empty()) return;
        for (int word = 0; word < ParamBlock::kWords; ++word)
            publishWord(word, all);
        publishMode(all);
        publishInfo();

        // The discovery names the unit's version and its modes' names.
        const ParamStore& s = ctx_.store;
        key = s.dspVersion.utf8() + "\n" + std::to_string(s.protocolVersion.load());
        for (const auto& name : s.modeNames)
            key += "\n" + name.utf8();
        discoveryDue = all || key != discoveryKey_;
        records = ctx_.store.changes.area(StoreChanges::Area::Records) +
                  ctx_.store.changes.area(StoreChanges::Area::Words);
        eqsDue = all || records != recordsSeen_;
    }

    // The discovery and the twelve EQs are built with no lock held that a
    // job on the window's thread waits for; only their publishing is.
    std::vector<std::pair<std::string, std::string>> configs;
    if (discoveryDue && options_.discovery) configs = discoveryConfigs();
    std::array<std::string, kEqCount> texts;
    if (eqsDue) {
        for (int eq = 0; eq < kEqCount; ++eq) {
            EqGraphModel graph;
            loadEqFromStore(ctx_.store, graph, eq);
            Json bands = Json::array();
            for (int n = 0; n < graph.visibleBandCount(); ++n) {
                const EqBand& b = graph.band(n);
                bands.push_back({{"type", shownBandType(eq, graph.bands(), n)},
                                 {"freq", b.freq},
                                 {"gain", b.gain},
                                 {"q", b.q}});
            }
            texts[static_cast<std::size_t>(eq)] = jsonText(Json{{"bands", std::move(bands)}});
        }
    }

    std::lock_guard<std::mutex> lock(publishedMutex_);
    // Held while they were built.
    if (!held_.empty()) return;
    if (discoveryDue) {
        discoveryKey_ = key;
        for (auto& [t, payload] : configs)
            keep(t, std::move(payload));
    }
    if (!eqsDue) return;
    // A job that cleared an EQ meanwhile (its sender hears it) finds it
    // published here or at the next pass, which the job's nudge brings.
    recordsSeen_ = records;
    for (int eq = 0; eq < kEqCount; ++eq) {
        std::string& text = texts[static_cast<std::size_t>(eq)];
        auto& known = eqs_[static_cast<std::size_t>(eq)];
        if (!all && text == known) continue;
        known = std::move(text);
        keep(topic("eq/" + std::to_string(eq)), known);
    }
}

std::string RoomBridge::unitState() const {
    if (!unitPresent() || ctx_.link.gaveUp()) return "absent";
    if (!held_.empty()) return "held";
    return "present";
}

void RoomBridge::publishUnit() {
    const std::string state = unitState();
    if (state != unitSaid_) {
        unitSaid_ = state;
        keep(topic("unit"), state);
    }
    // A unit that stops answering is still served; the broker hears of it.
    // The link counts its missed answers from each opening: a closed link
    // starts the count again, and so does a count that went back (the link
    // reopened between two looks).
    if (!unitPresent()) {
        missedSeen_ = 0;
        return;
    }
    const int missed = ctx_.link.missedAnswers();
    if (missed < missedSeen_) missedSeen_ = 0;
    if (missed > missedSeen_) {
        missedSeen_ = missed;
        client_.publish(
            topic("error"),
            jsonText(Json{{"topic", topic("unit")},
                          {"error", "the unit does not answer: " + std::to_string(missed) +
                                        " reports unanswered so far"}}),
            false);
    }
}

void RoomBridge::refuse(const std::string& t, const std::string& why) {
    client_.publish(topic("error"), jsonText(Json{{"topic", t}, {"error", why}}), false);
}

void RoomBridge::nudge() {
    {
        std::lock_guard<std::mutex> lock(wakeMutex_);
        woken_ = true;
    }
    wake_.notify_one();
}

void RoomBridge::run(std::function<void()> job) {
    // The job holds the gate, never the bridge: it may run after the bridge
    // is gone, and then does nothing.
    auto gated = [gate = gate_, job = std::move(job)] {
        std::lock_guard<std::mutex> lock(gate->mutex);
        if (gate->open) job();
    };
    if (hooks_.run) {
        hooks_.run(std::move(gated));
    } else {
        gated();
    }
}

bool RoomBridge::refusedWhileSyncing(const std::string& t) {
    const std::string why = syncRefusal(ctx_.store);
    if (why.empty()) return false;
    refuse(t, why);
    return true;
}

void RoomBridge::watchOwn(const Client::Message& m) {
    if (options_.discovery && m.topic == options_.discoveryPrefix + "/status") {
        if (trimmed(m.payload) == "online" && running_) {
            log("Home Assistant is online: the discovery is sent again");
            std::lock_guard<std::mutex> lock(keptMutex_);
            for (auto& [t, k] : kept_)
                if (t.compare(0, options_.discoveryPrefix.size() + 1,
                              options_.discoveryPrefix + "/") == 0)
                    client_.publish(t, k.payload, true);
        }
        return;
    }
    std::string right;
    {
        std::lock_guard<std::mutex> lock(keptMutex_);
        const auto it = kept_.find(m.topic);
        if (it == kept_.end()) return;
        Kept& k = it->second;
        if (m.payload == k.payload) {
            // Every earlier echo came before this one.
            k.earlier.clear();
            if (m.topic == topic("status")) {
                std::lock_guard<std::mutex> wake(wakeMutex_);
                statusEchoed_ = true;
            }
            return;
        }
        if (std::find(k.earlier.begin(), k.earlier.end(), m.payload) != k.earlier.end()) return;
        right = k.payload;
    }
    if (!running_) return;
    const auto now = std::chrono::steady_clock::now();
    if (m.topic == topic("info")) {
        // Another bridge's info: two bridges on one room would put each
        // other right for ever, so this one stops correcting for a while.
        const Json info = Json::parse(m.payload, nullptr, false);
        const auto other = info.is_object() ? info.find("instance") : info.end();
        if (info.is_object() && other != info.end() && other->is_string() &&
            !other->get<std::string>().empty()) {
            if (now >= rivalUntil_)
                log("another bridge (instance " + shown(other->get<std::string>()) +
                    ") publishes on room " + options_.room +
                    ": stop one of them; this one puts nothing right for a minute");
            rivalUntil_ = now + std::chrono::minutes(1);
            return;
        }
    }
    if (now < rivalUntil_) return;
    // A client that keeps forging is answered a bounded number of times.
    if (now - correctionsSince_ > std::chrono::minutes(1)) {
        correctionsSince_ = now;
        corrections_ = 0;
    }
    if (++corrections_ > kCorrectionsAMinute) {
        if (corrections_ == kCorrectionsAMinute + 1)
            log("another client keeps changing the room's retained messages (last " + m.topic +
                "): corrections pause for the rest of the minute");
        return;
    }
    log("corrected " + m.topic + ": another client set it to \"" + shown(m.payload) +
        "\"; it is \"" + shown(right) + "\" again");
    client_.publish(m.topic, right, true);
}

void RoomBridge::receive(const Client::Message& m) {
    const std::string prefix = topic("set/");
    if (m.topic.compare(0, prefix.size(), prefix) != 0) {
        watchOwn(m);
        return;
    }
    if (m.tooLarge) {
        refuse(m.topic, "payloads are at most " + std::to_string(kMaxPayload) + " bytes");
        return;
    }
    if (m.retained) {
        // A kept command would run again at every start: refuse it.
        refuse(m.topic, "edits are not retained: publish them without the retain flag");
        return;
    }
    handleSet(m.topic.substr(prefix.size()), m.payload);
}

bool RoomBridge::unitPresent() const {
    // A unit pulled out ends the link's read thread before anyone closes it.
    return ctx_.unitAttached() && !ctx_.link.readThreadEnd.load();
}

std::string RoomBridge::unitTrouble() {
    if (!unitPresent()) return "the unit is not attached";
    {
        std::lock_guard<std::mutex> lock(publishedMutex_);
        if (!held_.empty()) return held_;
    }
    if (std::string why = syncRefusal(ctx_.store); !why.empty()) return why;
    if (ctx_.link.gaveUp() || ctx_.link.unansweredWrites() > 0) return "the unit does not answer";
    return {};
}

namespace {

// A band's fields as the broker sends them; the reason when one does not fit.
std::optional<BandRequest> bandRequest(const std::string& payload, std::string& why) {
    const Json j = Json::parse(payload, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        why = "a band is a JSON object of type, freq, gain and q";
        return std::nullopt;
    }
    BandRequest request;
    for (const auto& [key, value] : j.items()) {
        if (key == "type") {
            // A whole number that fits: 2.9 is no type, nor is 2^40.
            const bool fits =
                (value.is_number_unsigned() && value.get<std::uint64_t>() <= 1000) ||
                (value.is_number_integer() && !value.is_number_unsigned() &&
                 value.get<std::int64_t>() >= -1000 && value.get<std::int64_t>() <= 1000);
            if (!fits) {
                why = "type takes a whole number: a filter type 1..5, not " + shown(value.dump());
                return std::nullopt;
            }
            request.type = static_cast<int>(value.get<std::int64_t>());
            continue;
        }
        if (key != "freq" && key != "gain" && key != "q") {
            why = "a band has no field \"" + shown(key) + "\"";
            return std::nullopt;
        }
        if (!value.is_number() || !std::isfinite(value.get<double>())) {
            why = key + " takes a number";
            return std::nullopt;
        }
        const double v = value.get<double>();
        (key == "freq" ? request.freq : key == "gain" ? request.gain : request.q) = v;
    }
    return request;
}

}  // namespace

void RoomBridge::handleSet(const std::string& what, const std::string& payload) {
    const std::string t = topic("set/" + what);
    // An edit the unit cannot take is refused, not kept as if it had.
    if (const std::string why = unitTrouble(); !why.empty()) {
        refuse(t, why);
        return;
    }
    if (what == "mode") {
        const auto n = plainNumber(trimmed(payload), 4);
        if (!n || *n < 1) {
            refuse(t, "memory modes run from 1 to 4, not \"" + shown(payload) + "\"");
            return;
        }
        const int mode = *n - 1;
        run([this, t, mode] {
            // A pull or push may have begun since the edit was read.
            if (refusedWhileSyncing(t)) return;
            const std::string why = hooks_.recall ? hooks_.recall(mode)
                                                  : std::string(
                                                        "memory modes cannot be "
                                                        "recalled here");
            if (!why.empty()) {
                refuse(t, why);
                return;
            }
            // The new mode is told once it is read back, never the old one
            // first.
            std::lock_guard<std::mutex> lock(publishedMutex_);
            recalled_ = mode;
            recalledUntil_ = std::chrono::steady_clock::now() + options_.recallWait;
            publishMode(true);
        });
        return;
    }
    if (what.compare(0, 3, "eq/") == 0) {
        // eq/<n>/band/<b>, each number plain decimal digits.
        std::vector<std::string_view> parts;
        std::string_view rest(what);
        for (std::size_t slash; (slash = rest.find('/')) != std::string_view::npos;) {
            parts.push_back(rest.substr(0, slash));
            rest.remove_prefix(slash + 1);
        }
        parts.push_back(rest);
        const auto eq = parts.size() == 4 ? plainNumber(parts[1], kEqCount - 1) : std::nullopt;
        const auto band = parts.size() == 4 ? plainNumber(parts[3], 999) : std::nullopt;
        if (parts.size() != 4 || parts[2] != "band" || !eq || !band) {
            refuse(t, "EQ bands are set on eq/<n>/band/<b>: n 0.." + std::to_string(kEqCount - 1) +
                          " and b from 1, in plain digits");
            return;
        }
        std::string wrong;
        auto request = bandRequest(payload, wrong);
        if (!request) {
            refuse(t, wrong);
            return;
        }
        request->eq = *eq;
        request->band = *band;
        request->end = true;
        run([this, t, request = *request] {
            // A pull or push may have begun since the edit was read.
            if (refusedWhileSyncing(t)) return;
            RequestResult r = requestBand(ctx_.store, request, RequestPolicy::Refuse);
            if (!r.ok()) {
                refuse(t, r.why());
                return;
            }
            if (r.changes) {
                Edit edit = std::move(*r.edit);
                if (hooks_.apply) {
                    hooks_.apply(std::move(edit));
                } else {
                    ctx_.editor.apply(std::move(edit));
                }
            }
            {
                // The sender hears the EQ even when nothing changed.
                std::lock_guard<std::mutex> lock(publishedMutex_);
                eqs_[static_cast<std::size_t>(request.eq)].clear();
                recordsSeen_ = ~std::uint64_t{0};
            }
            nudge();
        });
        return;
    }
    const auto word = findWord(what);
    if (!word || !controlInfo(*word).settable()) {
        refuse(t, "no parameter named \"" + shown(what) + "\" can be set");
        return;
    }
    const auto value = numberOf(payload);
    if (!value) {
        refuse(t, "\"" + shown(payload) + "\" is not a number");
        return;
    }
    const int w = *word;
    const double v = *value;
    run([this, t, w, v] {
        // A pull or push may have begun since the edit was read.
        if (refusedWhileSyncing(t)) return;
        RequestResult r = requestWord(ctx_.store, w, v, ctx_.unitAttached(), RequestPolicy::Refuse);
        if (!r.ok()) {
            refuse(t, r.why());
            return;
        }
        if (r.changes) {
            if (hooks_.apply) {
                hooks_.apply(std::move(*r.edit));
            } else {
                ctx_.editor.apply(std::move(*r.edit));
            }
        }
        // The sender hears its word even when nothing changed.
        std::lock_guard<std::mutex> lock(publishedMutex_);
        publishWord(w, true);
    });
}

std::vector<std::pair<std::string, std::string>> RoomBridge::discoveryConfigs() const {
    std::vector<std::pair<std::string, std::string>> configs;
    const std::string& room = options_.room;
    const ParamStore& s = ctx_.store;
    Json device{{"identifiers", Json::array({"v36_" + room})},
                {"name", room},
                {"model", "V36"},
                {"serial_number", options_.serial},
                {"suggested_area", room}};
    if (const std::string version = s.dspVersion.utf8(); !version.empty())
        device["sw_version"] = version;
    if (const int protocol = s.protocolVersion.load(); protocol != 0)
        device["hw_version"] = "protocol " + std::to_string(protocol);
    if (!options_.configurationUrl.empty()) device["configuration_url"] = options_.configurationUrl;
    const Json origin{{"name", "dsp-v36"}, {"sw_version", kVersion}};
    const Json roomOnline{{"topic", topic("status")},
                          {"payload_available", "online"},
                          {"payload_not_available", "offline"}};
    // Held and absent alike make the room unavailable.
    const Json unitThere{{"topic", topic("unit")},
                         {"value_template", "{{ 'present' if value == 'present' else 'absent' }}"},
                         {"payload_available", "present"},
                         {"payload_not_available", "absent"}};
    auto config = [&](const std::string& component, const std::string& object, Json body,
                      bool needsUnit = true) {
        body["unique_id"] = "v36_" + room + "_" + object;
        body["object_id"] = "v36_" + room + "_" + object;
        body["availability"] =
            needsUnit ? Json::array({roomOnline, unitThere}) : Json::array({roomOnline});
        body["availability_mode"] = "all";
        body["device"] = device;
        body["origin"] = origin;
        configs.emplace_back(
            options_.discoveryPrefix + "/" + component + "/v36_" + room + "/" + object + "/config",
            jsonText(body));
    };

    std::vector<int> numbers{w::micVolume,  w::effectVolume, w::musicVolume,
                             w::musicPitch, w::echoVolume,   w::reverbVolume};
    std::vector<int> switches{w::micMute, w::musicMute, w::echoMute, w::reverbMute};
    for (const int word : {w::micAEqBypass, w::micBEqBypass, w::echoAEqBypass, w::echoBEqBypass,
                           w::reverbAEqBypass, w::reverbBEqBypass, w::musicEqBypass})
        switches.push_back(word);
    for (const OutputGroup& g : kOutputGroups) {
        for (int k = 0; k < 4; ++k)
            numbers.push_back(g.level(k));
        switches.push_back(g.mute());
        switches.push_back(g.eqBypass());
    }
    for (const int word : numbers) {
        const ControlInfo& c = controlInfo(word);
        if (!c.settable() || c.toggle) continue;
        Json body{{"name", c.en},
                  {"state_topic", topic("state/" + c.name)},
                  {"command_topic", topic("set/" + c.name)},
                  {"min", c.lo},
                  {"max", c.hi},
                  {"step", c.step},
                  {"mode", "slider"}};
        if (!c.unit.empty() && c.unit != ":1") body["unit_of_measurement"] = c.unit;
        config("number", objectId(c.name), std::move(body));
    }
    for (const int word : switches) {
        const ControlInfo& c = controlInfo(word);
        if (!c.settable()) continue;
        config("switch", objectId(c.name),
               Json{{"name", c.en},
                    {"state_topic", topic("state/" + c.name)},
                    {"command_topic", topic("set/" + c.name)},
                    {"payload_on", "1"},
                    {"payload_off", "0"},
                    {"state_on", "1"},
                    {"state_off", "0"}});
    }

    // The modes by the names the unit gives them, each after its number (two
    // modes may share a name, or have none).
    Json options = Json::array();
    Json byNumber = Json::object();
    for (int m = 0; m < 4; ++m) {
        const std::string name(trimmed(s.modeNames[static_cast<std::size_t>(m)].utf8()));
        const std::string option = std::to_string(m + 1) + (name.empty() ? "" : " " + name);
        options.push_back(option);
        byNumber[std::to_string(m + 1)] = option;
        config("button", "recall_" + std::to_string(m + 1),
               Json{{"name", "Recall " + option},
                    {"command_topic", topic("set/mode")},
                    {"payload_press", std::to_string(m + 1)}});
    }
    config("select", "mode",
           Json{{"name", "Memory mode"},
                {"state_topic", topic("state/mode")},
                {"command_topic", topic("set/mode")},
                {"value_template", "{{ " + jsonText(byNumber) + ".get(value, value) }}"},
                {"command_template", "{{ value.split(' ')[0] }}"},
                {"options", std::move(options)}});

    config("binary_sensor", "unit",
           Json{{"name", "Unit"},
                {"device_class", "connectivity"},
                {"entity_category", "diagnostic"},
                {"state_topic", topic("unit")},
                {"value_template", "{{ 'ON' if value == 'present' else 'OFF' }}"}},
           false);
    config("sensor", "last_error",
           Json{{"name", "Last error"},
                {"entity_category", "diagnostic"},
                {"state_topic", topic("error")},
                {"value_template", "{{ value_json.error }}"},
                {"json_attributes_topic", topic("error")}},
           false);
    return configs;
}

}  // namespace v36::mqtt
