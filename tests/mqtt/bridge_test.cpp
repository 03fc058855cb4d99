/*
 * Tests an MQTT room bridge and its client against a test broker. Each test builds a Room: a
 * device context with a virtual unit and an opened link, wrapped in an mqtt::RoomBridge whose
 * hooks collect log lines and fake a mode recall by storing the mode 300 ms later. A Listener
 * subscribes to the room's topics and to the homeassistant discovery topics. Tests publish on set/
 * topics and check the state echoes, error answers, retained messages, availability and shutdown.
 * Most waits are polling loops with fixed sleeps, bounded at about 5 s, so a slow machine can fail
 * them.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <netinet/in.h>
#include <sys/socket.h>

#include <string>
#include <thread>

#include "context/device_context.h"
#include "mqtt/broker.h"
#include "mqtt/room_bridge.h"
#include "protocol/controls.h"
#include "protocol/report.h"
#include "protocol/sync.h"
#include "protocol/words.h"

namespace v36 {
namespace {

using namespace std::chrono_literals;
using test::Broker;
using test::Listener;

// A virtual unit, opened, bridged as room "r1"; its log lines kept. A
// recall is read back a little later, as from a unit.
struct Room {
    // Each Room gets a serial from the shared counter, so two rooms in one test differ. The room
    // name and serial always overwrite those fields of the given options. With `start` false, the
    // bridge is built but not started, so a test can hold it first or see its start fail.
    explicit Room(const Broker& broker, std::string name = "r1", bool start = true,
                  mqtt::RoomOptions options = {},
                  std::function<void(std::function<void()>)> run = {}) {
        VirtualUnitConfig config;
        // The counter is incremented before use: the first Room gets "SIM0001" and the tenth gets
        // "SIM00010".
        config.serial = "SIM000" + std::to_string(++count());
        unit = &ctx.useVirtualUnit(config);
        ctx.openLink();
        options.room = std::move(name);
        options.serial = config.serial;
        mqtt::RoomHooks hooks;
        hooks.run = std::move(run);
        // The bridge may call this hook from its own threads. The mutex guards `lines`, which
        // logged() reads on the test thread.
        hooks.log = [this](const std::string& line) {
            std::lock_guard<std::mutex> lock(mutex);
            lines.push_back(line);
        };
        // Any earlier recaller is joined before a new one starts, so at most one runs. After 300
        // ms it stores the mode, as a unit would report it back later.
        // AJobQueuedBeforeTheBridgeWentDoesNothing waits 400 ms and relies on this delay.
        hooks.recall = [this](int mode) {
            if (recaller.joinable()) recaller.join();
            recaller = std::thread([this, mode] {
                std::this_thread::sleep_for(300ms);
                ctx.store.currentMode.store(mode);
            });
            return std::string();
        };
        bridge = std::make_unique<mqtt::RoomBridge>(ctx, broker.address(), options, hooks);
        // EXPECT, not ASSERT, because this runs in a constructor; the failure reason is in `why`.
        if (start) {
            EXPECT_TRUE(this->start()) << why;
        }
    }
    // The bridge goes first, so no recall hook can start a new thread after the join below.
    // Members are destroyed in reverse order, so ctx, declared first, outlives everything that
    // refers to it.
    ~Room() {
        bridge.reset();
        if (recaller.joinable()) recaller.join();
    }
    bool start() { return bridge->start(why); }
    // Waits for a log line holding `text`.
    bool logged(const std::string& text) {
        // Tries 100 times at 50 ms, about 5 s in all. The lock is released before each sleep so
        // the log hook is not blocked meanwhile.
        for (int i = 0; i < 100; ++i) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                for (const auto& line : lines)
                    if (line.find(text) != std::string::npos) return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    static int& count() {
        static int n = 0;
        return n;
    }
    bool unitGotParams() {
        // Waits for the editor first, so that edits already applied have reached the unit before
        // its traffic is read. The result is true if any received report has kSetParam in byte 1.
        ctx.editor.waitIdle();
        for (const Report& r : unit->received())
            if (r[1] == cmd::kSetParam) return true;
        return false;
    }

    DeviceContext ctx;
    VirtualUnit* unit = nullptr;
    std::unique_ptr<mqtt::RoomBridge> bridge;
    std::string why;
    std::thread recaller;
    std::mutex mutex;
    std::vector<std::string> lines;
};

// A listening socket that never accepts, its queue filled: a connection to
// it is left unanswered.
class FullBacklog {
  public:
    // Binds to port 0, so the system picks a free loopback port, read back by getsockname. Eight
    // non-blocking connects fill the accept queue, and nothing ever accepts. A later connection
    // then gets no answer until the client's own timeout.
    FullBacklog() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        // A backlog of 0 asks for the smallest queue the system allows; the fillers below use it
        // up.
        listen(listener_, 0);
        socklen_t len = sizeof a;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        for (int i = 0; i < 8; ++i) {
            // Non-blocking, so connect returns at once even when the queue is already full and the
            // handshake never completes.
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
            fillers_.push_back(fd);
        }
    }
    ~FullBacklog() {
        for (const int fd : fillers_)
            close(fd);
        close(listener_);
    }
    int port() const { return port_; }

  private:
    int listener_ = -1;
    int port_ = 0;
    std::vector<int> fillers_;
};

// Waits until `client` tells a trouble holding `text`.
bool troubleSays(const mqtt::Client& client, const std::string& text) {
    // Polls lastTrouble 100 times at 50 ms and matches a substring, since reasons can carry more
    // detail.
    for (int i = 0; i < 100; ++i) {
        if (client.lastTrouble().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// For each case, start() must succeed even when the address cannot work: failures show up later in
// lastTrouble, not as a start error. The connected case expects no trouble after a flush. "publish
// denied" must connect first and only then publish. In every case stop() must return within 3 s.
TEST(Client, SaysWhyItCannotConnectAndStopsPromptlyInEveryState) {
    // Alice may only use v36/alice/#, so her publish to v36/bob/state is refused by the ACL.
    Broker broker({.users = {{"alice", "secret"}},
                   .acl = "user alice\ntopic readwrite v36/alice/#",
                   .tls = true});
    FullBacklog backlog;
    mqtt::BrokerAddress unresolvable = broker.address("alice", "secret");
    // The .invalid top-level domain is reserved and never resolves.
    unresolvable.host = "nonexistent.invalid";
    mqtt::BrokerAddress refused = broker.address("alice", "secret");
    refused.port = test::freePort();
    mqtt::BrokerAddress unanswered = broker.address("alice", "secret");
    // Connections to this port hang in the full backlog, so only the connect timeout ends them.
    unanswered.port = backlog.port();
    struct Case {
        const char* name;
        mqtt::BrokerAddress address;
        std::string publishTo;  // after connecting
        std::string reason;     // empty: connected, no trouble
    };
    const Case cases[] = {
        {"connected over TLS", broker.tlsAddress(broker.caFile(), "alice", "secret"), "", ""},
        {"wrong password", broker.address("alice", "wrong"), "", "authentication refused"},
        {"no user", broker.address(), "", "authentication refused"},
        {"publish denied", broker.address("alice", "secret"), "v36/bob/state",
         "not authorised: the broker refused a publish to v36/bob/state"},
        {"other CA", broker.tlsAddress(broker.otherCaFile(), "alice", "secret"), "",
         "TLS verification failed"},
        {"refused", refused, "", "connection refused"},
        {"unresolvable", unresolvable, "", "name not resolved: nonexistent.invalid"},
        {"full backlog", unanswered, "", "timed out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mqtt::Client client("v36-reason", c.address);
        // 700 ms keeps the "timed out" case well inside troubleSays' 5 s window.
        client.connectTimeout(700ms);
        std::string why;
        ASSERT_TRUE(client.start(why)) << why;
        // The client is awaited only when the case should connect or has to publish after
        // connecting.
        if (c.reason.empty() || !c.publishTo.empty()) {
            ASSERT_TRUE(client.waitConnected(5s)) << client.lastTrouble();
        }
        if (!c.publishTo.empty()) client.publish(c.publishTo, "1", false);
        if (c.reason.empty()) {
            client.flush(2s);
            EXPECT_EQ(client.lastTrouble(), "");
        } else {
            EXPECT_TRUE(troubleSays(client, c.reason)) << client.lastTrouble();
        }
        const auto before = std::chrono::steady_clock::now();
        client.stop();
        EXPECT_LT(std::chrono::steady_clock::now() - before, 3s);
    }

    // Stopped while still trying, with the usual patience.
    for (const mqtt::BrokerAddress& address : {unanswered, unresolvable, refused}) {
        SCOPED_TRACE(address.host + ":" + std::to_string(address.port));
        mqtt::Client client("v36-stop", address);
        std::string why;
        ASSERT_TRUE(client.start(why)) << why;
        std::this_thread::sleep_for(200ms);
        const auto before = std::chrono::steady_clock::now();
        client.stop();
        EXPECT_LT(std::chrono::steady_clock::now() - before, 3s);
    }
}

TEST(Bridge, RetainedStateInfoAndDiscoveryAppear) {
    Broker broker;
    Room room(broker);
    Listener l(broker, {"v36/r1/#", "homeassistant/#"});
    ASSERT_TRUE(l.waitFor("v36/r1/status", "online"));
    ASSERT_TRUE(l.waitFor("v36/r1/state/micVolume"));
    // The retained state payload is the same text wordValueText gives for the store's value.
    EXPECT_EQ(l.latest("v36/r1/state/micVolume"), wordValueText(room.ctx.store, w::micVolume));
    EXPECT_TRUE(l.waitFor("v36/r1/state/outMain.mute", "0"));
    EXPECT_TRUE(l.waitFor("v36/r1/state/mode", "1"));
    EXPECT_TRUE(l.waitFor("v36/r1/unit", "present"));

    ASSERT_TRUE(l.waitFor("v36/r1/info"));
    const auto info = nlohmann::json::parse(l.latest("v36/r1/info"));
    // The info's serial is the one the virtual unit lists for its first unit.
    EXPECT_EQ(info["serial"], room.unit->listUnits(room.ctx.trace).units.at(0).serial);
    for (const char* key : {"model", "protocol", "version"})
        EXPECT_TRUE(info.contains(key)) << key;

    ASSERT_TRUE(l.waitFor("v36/r1/eq/1"));
    const auto eq = nlohmann::json::parse(l.latest("v36/r1/eq/1"));
    ASSERT_FALSE(eq["bands"].empty());
    for (const char* key : {"type", "freq", "gain", "q"})
        EXPECT_TRUE(eq["bands"][0].contains(key)) << key;

    EXPECT_FALSE(info["instance"].get<std::string>().empty());

    // Numbers with the control table's range and units, switches, the mode
    // select by the modes' names, buttons and the diagnostics; every entity
    // of the unit unavailable unless the room is online and the unit there.
    ASSERT_TRUE(l.waitFor("homeassistant/number/v36_r1/musicPitch/config"));
    const auto config = [&l](const std::string& t) {
        return nlohmann::json::parse(l.latest("homeassistant/" + t + "/config"));
    };
    const auto pitch = config("number/v36_r1/musicPitch");
    const ControlInfo& c = controlInfo(w::musicPitch);
    // The number entity's min and max come straight from the control table's lo and hi.
    EXPECT_EQ(pitch["min"].get<double>(), c.lo);
    EXPECT_EQ(pitch["max"].get<double>(), c.hi);
    EXPECT_EQ(pitch["command_topic"], "v36/r1/set/musicPitch");
    // With availability_mode "all", Home Assistant shows the entity as available only when both
    // topics say so: status "online" and unit "present".
    EXPECT_EQ(pitch["availability_mode"], "all");
    ASSERT_EQ(pitch["availability"].size(), 2u);
    EXPECT_EQ(pitch["availability"][0]["topic"], "v36/r1/status");
    EXPECT_EQ(pitch["availability"][1]["topic"], "v36/r1/unit");
    EXPECT_EQ(pitch["availability"][1]["payload_available"], "present");
    const auto& device = pitch["device"];
    EXPECT_EQ(device["identifiers"][0], "v36_r1");
    EXPECT_EQ(device["suggested_area"], "r1");
    EXPECT_EQ(device["sw_version"], room.ctx.store.dspVersion.utf8());
    // A unit that did not say its protocol has no hardware version.
    EXPECT_EQ(device.contains("hw_version"), room.ctx.store.protocolVersion.load() != 0);
    EXPECT_FALSE(device.contains("manufacturer"));
    EXPECT_FALSE(pitch["origin"]["sw_version"].get<std::string>().empty());
    EXPECT_EQ(config("number/v36_r1/outMain_level_0")["unit_of_measurement"],
              controlInfo(outMain.level(0)).unit);
    EXPECT_EQ(controlInfo(outMain.level(0)).unit, "%");
    for (const char* t :
         {"number/v36_r1/echoVolume", "number/v36_r1/reverbVolume", "number/v36_r1/outMain_level_0",
          "switch/v36_r1/reverbMute", "switch/v36_r1/outSub_mute", "switch/v36_r1/musicEqBypass",
          "button/v36_r1/recall_2", "sensor/v36_r1/last_error"})
        EXPECT_TRUE(l.waitFor(std::string("homeassistant/") + t + "/config")) << t;
    EXPECT_EQ(config("binary_sensor/v36_r1/unit")["device_class"], "connectivity");
    ASSERT_TRUE(l.waitFor("homeassistant/select/v36_r1/mode/config"));
    // The mode names as the unit told them: a config published before they
    // were read is published again with them.
    const std::string name = room.ctx.store.modeNames[0].utf8();
    const std::string first = name.empty() ? "1" : "1 " + name;
    // The mode names may be read after the first select config was published. The loop polls up to
    // 5 s for a config with four options whose first is "1 <name>", or just "1" when the name is
    // empty.
    auto modes = config("select/v36_r1/mode")["options"];
    for (int i = 0; i < 100 && !(modes.size() == 4u && modes[0] == first); ++i) {
        std::this_thread::sleep_for(50ms);
        modes = config("select/v36_r1/mode")["options"];
    }
    ASSERT_EQ(modes.size(), 4u);
    EXPECT_EQ(modes[0], first);

    // A room that leaves for good takes its configs with it.
    room.bridge->stop(true);
    std::this_thread::sleep_for(200ms);
    Listener after(broker, {"homeassistant/#", "v36/#"});
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(after.all().empty()) << after.all().front().topic;
}

TEST(Bridge, EditsFromTheBrokerAndFromTheCoreEchoOnState) {
    Broker broker;
    Room room(broker);
    Listener l(broker, {"v36/r1/#"});
    ASSERT_TRUE(l.waitFor("v36/r1/status", "online"));
    // Cleared so that unitGotParams sees only reports caused by the edits below.
    room.unit->clearTraffic();

    l.client().publish("v36/r1/set/micVolume", "40", false);
    EXPECT_TRUE(l.waitFor("v36/r1/state/micVolume", "40"));
    EXPECT_EQ(room.ctx.store.params.getInt(w::micVolume), 40);
    EXPECT_TRUE(room.unitGotParams());

    // Any edit of the store is told, whoever made it.
    room.ctx.editor.apply(wordEdit(room.ctx.store, w::musicVolume, 33));
    EXPECT_TRUE(l.waitFor("v36/r1/state/musicVolume", "33"));

    l.client().publish("v36/r1/set/eq/1/band/1", R"({"gain": 3.5})", false);
    ASSERT_TRUE(l.waitFor("v36/r1/eq/1"));
    // Polls up to 100 × 20 ms until the retained EQ JSON shows the new gain. Topic band 1 is
    // bands[0].
    for (int i = 0; i < 100; ++i) {
        const auto eq = nlohmann::json::parse(l.latest("v36/r1/eq/1"));
        if (eq["bands"][0]["gain"].get<double>() == 3.5) break;
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(nlohmann::json::parse(l.latest("v36/r1/eq/1"))["bands"][0]["gain"].get<double>(),
              3.5);

    // A flood of one word: the last value wins.
    for (int v = 0; v <= 50; ++v)
        l.client().publish("v36/r1/set/effectVolume", std::to_string(v), false);
    EXPECT_TRUE(l.waitFor("v36/r1/state/effectVolume", "50"));
    room.ctx.editor.waitIdle();
    EXPECT_EQ(room.ctx.store.params.getInt(w::effectVolume), 50);
}

TEST(Bridge, BadEditsAreAnsweredOnErrorAndNothingIsSent) {
    Broker broker;
    Room room(broker);
    Listener l(broker, {"v36/r1/error", "v36/r1/status"});
    ASSERT_TRUE(l.waitFor("v36/r1/status", "online"));
    struct Case {
        std::string topic, payload, error;
    };
    const Case cases[] = {
        {"set/nothing", "1", "no parameter named \"nothing\""},
        {"set/micVolume", "loud", "is not a number"},
        {"set/micVolume", "", "is not a number"},
        {"set/micVolume", "500", "micVolume lies within"},
        {"set/mode", "7", "memory modes run from 1 to 4"},
        {"set/eq/1/band/99", "{}", "has bands"},
        {"set/eq/1/band/1", "[1]", "a band is a JSON object"},
        {"set/eq/1/band/1", R"({"gain": "3"})", "gain takes a number"},
        {"set/eq/1/band/1", R"({"colour": 3})", "no field \"colour\""},
        {"set/eq/1/band/1", R"({"gain": 99})", "gain lies within"},
        {"set/micVolume", std::string(70 * 1024, '1'), "payloads are at most 65536 bytes"},
        {"set/micVolume", "nan", "micVolume takes"},
        {"set/mode", "2.0", "memory modes run from 1 to 4"},
        {"set/mode", "02", "memory modes run from 1 to 4"},
        {"set/mode", "1e300", "memory modes run from 1 to 4"},
        // Topic numbers: plain digits in range, nothing that wraps.
        {"set/eq/4294967301/band/1", "{}", "EQ bands are set on"},
        {"set/eq/05/band/1", "{}", "EQ bands are set on"},
        {"set/eq/1/band/ 3", "{}", "EQ bands are set on"},
        {"set/eq/1/band/3 ", "{}", "EQ bands are set on"},
        {"set/eq/-1/band/1", "{}", "EQ bands are set on"},
        {"set/eq/12/band/1", "{}", "EQ bands are set on"},
        {"set/eq/1/band/1/x", "{}", "EQ bands are set on"},
        {"set/eq/1/band/99999999999", "{}", "EQ bands are set on"},
        // Band fields of the wrong kind.
        {"set/eq/1/band/1", R"({"type": 2.9})", "type takes a whole number"},
        {"set/eq/1/band/1", R"({"type": "2"})", "type takes a whole number"},
        {"set/eq/1/band/1", R"({"type": 18446744073709551615})", "type takes a whole number"},
        {"set/eq/1/band/1", R"({"type": -9223372036854775808})", "type takes a whole number"},
        {"set/eq/1/band/1", R"({"gain": null})", "gain takes a number"},
        {"set/eq/1/band/1", R"({"q": [1]})", "q takes a number"},
        {"set/eq/1/band/1", R"({"freq": {"hz": 1}})", "freq takes a number"},
        {"set/eq/1/band/1", R"({"type": 2, "gain": 3})", "which has no gain"},
        {"set/eq/1/band/1", "{\"gain\": 1", "a band is a JSON object"},
    };
    // Cleared so that the final unitGotParams covers only these bad edits.
    room.unit->clearTraffic();
    // What an edit would change (the unit's live levels change on their own).
    const auto edits = [&room] {
        // Only the Words and Records change counts are compared, because the live levels change
        // the store on their own.
        const StoreChanges& c = room.ctx.store.changes;
        return std::make_pair(c.area(StoreChanges::Area::Words),
                              c.area(StoreChanges::Area::Records));
    };
    const auto before = edits();
    for (const Case& c : cases) {
        // Cleared so that waitFor sees this case's error, not an earlier one.
        l.clear();
        l.client().publish("v36/r1/" + c.topic, c.payload, false);
        // substr keeps the 70 KiB payload out of the failure message.
        ASSERT_TRUE(l.waitFor("v36/r1/error")) << c.topic << " " << c.payload.substr(0, 20);
        const auto e = nlohmann::json::parse(l.latest("v36/r1/error"));
        EXPECT_EQ(e["topic"], "v36/r1/" + c.topic);
        EXPECT_NE(e["error"].get<std::string>().find(c.error), std::string::npos)
            << e["error"] << " for " << c.topic;
    }
    EXPECT_EQ(edits(), before);
    EXPECT_FALSE(room.unitGotParams());

    // A unit that is gone takes no edit.
    room.unit->unplug();
    // Waits up to 200 × 10 ms for the context to notice the unplug before publishing.
    for (int i = 0; i < 200 && room.ctx.unitAttached(); ++i)
        std::this_thread::sleep_for(10ms);
    l.clear();
    l.client().publish("v36/r1/set/micVolume", "10", false);
    ASSERT_TRUE(l.waitFor("v36/r1/error"));
    EXPECT_NE(l.latest("v36/r1/error").find("not attached"), std::string::npos);
}

TEST(Bridge, TheRoomIsAvailableOnlyWhileItsUnitIsReadWhole) {
    Broker broker;
    {
        // This run leaves retained state behind: it stops without the leave flag, unlike
        // stop(true) in RetainedStateInfoAndDiscoveryAppear.
        Room earlier(broker);
        Listener l(broker, {"v36/r1/state/micVolume"});
        ASSERT_TRUE(l.waitFor("v36/r1/state/micVolume"));
        earlier.bridge->stop();
    }
    // A run whose unit is not read whole clears what the earlier run left.
    Room room(broker, "r1", false);
    // Held before start, so the bridge comes up with unit "held" and publishes no state.
    room.bridge->hold("the unit's memory could not be read");
    ASSERT_TRUE(room.start()) << room.why;
    Listener l(broker, {"v36/r1/#"});
    ASSERT_TRUE(l.waitFor("v36/r1/unit", "held"));
    ASSERT_TRUE(l.waitFor("v36/r1/status", "online"));
    // After 300 ms, the state and EQ the earlier run left must read empty, cleared rather than
    // left as they were.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(l.latest("v36/r1/state/micVolume"), "");
    EXPECT_EQ(l.latest("v36/r1/eq/1"), "");

    // Releasing publishes "present" and the state. Unplugging afterwards turns the unit topic to
    // "absent".
    room.bridge->release();
    EXPECT_TRUE(l.waitFor("v36/r1/unit", "present"));
    EXPECT_TRUE(l.waitFor("v36/r1/state/micVolume"));
    room.unit->unplug();
    EXPECT_TRUE(l.waitFor("v36/r1/unit", "absent"));
}

TEST(Bridge, OneBridgeARoomAndATakenIdIsNotFoughtFor) {
    Broker broker;
    // Malformed retained messages of the room are read without harm.
    {
        Listener forger(broker, {});
        // Each forged info, with a forged online status and seen time, is retained before a fresh
        // Room starts and ends within the iteration. The Room must not both fail to connect and
        // give a reason.
        for (const char* info : {R"({"protocol":"12","serial":5})", R"({"instance":5})", "[",
                                 R"({"instance":"abc"})"}) {
            forger.client().publish("v36/r1/info", info, true);
            forger.client().publish("v36/r1/status", "online", true);
            forger.client().publish("v36/r1/seen", "yesterday", true);
            forger.client().flush(2s);
            Room room(broker);
            EXPECT_TRUE(room.bridge->connected() || room.why.empty()) << info;
        }
    }
    Room first(broker);
    // The first bridge's info and its time seen have replaced the forger's.
    Listener l(broker, {"v36/r1/info", "v36/r1/seen"});
    // Waits up to 5 s until the retained info carries the first bridge's instance and seen is set
    // and no longer the forged "yesterday".
    for (int i = 0;
         i < 100 && (l.latest("v36/r1/info").find(first.bridge->instance()) == std::string::npos ||
                     l.latest("v36/r1/seen").empty() || l.latest("v36/r1/seen") == "yesterday");
         ++i)
        std::this_thread::sleep_for(50ms);
    // A second bridge for the same room is refused at start. Its reason names "another bridge" and
    // the first bridge's instance, and the first stays connected.
    Room second(broker, "r1", false);
    EXPECT_FALSE(second.start());
    EXPECT_NE(second.why.find("another bridge"), std::string::npos) << second.why;
    EXPECT_NE(second.why.find(first.bridge->instance()), std::string::npos) << second.why;
    EXPECT_TRUE(first.bridge->connected());

    // A client taking the bridge's id: the bridge says so and stops.
    mqtt::Client intruder("v36-r1", broker.address());
    std::string why;
    ASSERT_TRUE(intruder.start(why));
    ASSERT_TRUE(intruder.waitConnected(5s));
    EXPECT_TRUE(first.logged("taken over"));
    EXPECT_TRUE(first.bridge->takenOver());
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(intruder.connected());
    EXPECT_EQ(intruder.lastTrouble(), "");
}

TEST(Bridge, ForgedRetainedMessagesArePutRight) {
    Broker broker;
    Room room(broker);
    Listener l(broker, {"v36/r1/#", "homeassistant/#"});
    ASSERT_TRUE(l.waitFor("v36/r1/status", "online"));
    const std::string config = "homeassistant/switch/v36_r1/micMute/config";
    ASSERT_TRUE(l.waitFor(config));
    const std::string volume = l.latest("v36/r1/state/micVolume");
    ASSERT_FALSE(volume.empty());
    struct Case {
        std::string topic, forged, right;
    };
    const Case cases[] = {
        {"v36/r1/status", "offline", "online"},
        {"v36/r1/state/micVolume", volume == "7" ? "8" : "7", volume},
        {config, "", l.latest(config)},
    };
    for (const Case& c : cases) {
        l.clear();
        l.client().publish(c.topic, c.forged, true);
        EXPECT_TRUE(l.waitFor(c.topic, c.right)) << c.topic;
        EXPECT_TRUE(room.logged("corrected " + c.topic)) << c.topic;
    }
    // Another bridge's info: the two do not put each other right for ever.
    l.client().publish("v36/r1/info", R"({"instance":"0123456789abcdef"})", true);
    EXPECT_TRUE(room.logged("another bridge (instance 0123456789abcdef)"));

    // Home Assistant coming online gets the discovery again.
    l.clear();
    // Home Assistant's "online" on homeassistant/status makes the bridge publish its discovery
    // configs again.
    l.client().publish("homeassistant/status", "online", false);
    EXPECT_TRUE(l.waitFor(config));
}

TEST(Bridge, AModeRecallEchoesOnlyTheNewMode) {
    Broker broker;
    Room room(broker);
    Listener l(broker, {"v36/r1/state/mode", "v36/r1/status"});
    ASSERT_TRUE(l.waitFor("v36/r1/state/mode", "1"));
    l.clear();
    l.client().publish("v36/r1/set/mode", "3", false);
    ASSERT_TRUE(l.waitFor("v36/r1/state/mode", "3"));
    // Every state/mode message seen after the set must be "3". An echo of the old mode 1 before
    // the delayed recall lands would fail here.
    for (const auto& m : l.all()) {
        if (m.topic == "v36/r1/state/mode") {
            EXPECT_EQ(m.payload, "3");
        }
    }
}

TEST(Bridge, TheBrokerComingBackGetsTheRoomAgain) {
    Broker broker;
    Room room(broker);
    {
        Listener l(broker, {"v36/r1/status"});
        ASSERT_TRUE(l.waitFor("v36/r1/status", "online"));
    }
    // The broker forgets everything (no persistence) and comes back.
    broker.stop();
    room.ctx.editor.apply(wordEdit(room.ctx.store, w::musicVolume, 21));
    broker.start();
    Listener l(broker, {"v36/r1/#"});
    EXPECT_TRUE(l.waitFor("v36/r1/status", "online", 10s));
    EXPECT_TRUE(l.waitFor("v36/r1/state/musicVolume", "21", 10s));
    l.client().publish("v36/r1/set/micVolume", "12", false);
    EXPECT_TRUE(l.waitFor("v36/r1/state/micVolume", "12"));
}

TEST(Bridge, AJobQueuedBeforeTheBridgeWentDoesNothing) {
    Broker broker;
    // The host's queue: jobs kept until the test runs them.
    std::mutex mutex;
    std::vector<std::function<void()>> jobs;
    const auto queued = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return jobs.size();
    };
    // The run hook only queues jobs; none runs until the test calls it. Three publishes must yield
    // three jobs within 250 × 20 ms.
    Room room(broker, "r1", true, {}, [&](std::function<void()> job) {
        std::lock_guard<std::mutex> lock(mutex);
        jobs.push_back(std::move(job));
    });
    Listener l(broker, {"v36/r1/status"});
    ASSERT_TRUE(l.waitFor("v36/r1/status", "online"));
    const std::int32_t volume = room.ctx.store.params.getInt(w::micVolume);
    const auto records = room.ctx.store.registers.snapshot();
    const int mode = room.ctx.store.currentMode.load();
    room.unit->clearTraffic();
    l.client().publish("v36/r1/set/micVolume", "41", false);
    l.client().publish("v36/r1/set/eq/1/band/1", R"({"gain": 3})", false);
    l.client().publish("v36/r1/set/mode", "3", false);
    for (int i = 0; i < 250 && queued() < 3; ++i)
        std::this_thread::sleep_for(20ms);
    ASSERT_EQ(queued(), 3u);

    // Leave: the bridge is gone before the host's loop comes round to its
    // jobs (the address sanitizer names a job that touches it).
    room.bridge.reset();
    for (auto& job : jobs)
        job();
    EXPECT_EQ(room.ctx.store.params.getInt(w::micVolume), volume);
    EXPECT_EQ(room.ctx.store.registers.snapshot(), records);
    // 400 ms exceeds the recall hook's 300 ms delay, so a recall that had gone through would show
    // by now.
    std::this_thread::sleep_for(400ms);  // a recall would be read back by now
    EXPECT_EQ(room.ctx.store.currentMode.load(), mode);
    EXPECT_FALSE(room.unitGotParams());
}

TEST(Bridge, EditsAreRefusedWhileAPullOrPushRuns) {
    Broker broker;
    Room room(broker);
    Listener l(broker, {"v36/r1/error", "v36/r1/status", "v36/r1/state/micVolume"});
    ASSERT_TRUE(l.waitFor("v36/r1/status", "online"));
    SyncWorker sync(room.ctx.store, room.ctx.link, room.ctx.dispatcher);
    // Long enough for the edit to arrive while the pull or push waits.
    SyncTimings t;
    // Two seconds before the pull or push starts keeps the worker busy while the edit arrives.
    t.pullStart = 2s;
    t.pushStart = 2s;
    t.afterDone = 0ms;
    sync.setTimings(t);
    struct Case {
        SyncKind kind;
        const char* why;
    };
    for (const Case& c : {Case{SyncKind::Pull, "the unit is being read; try again when it is done"},
                          Case{SyncKind::Push,
                               "the unit is being written; try again when it is "
                               "done"}}) {
        l.clear();
        // Starts a pull or a push as the case says.
        c.kind == SyncKind::Pull ? sync.startPull() : sync.startPush();
        l.client().publish("v36/r1/set/micVolume", "41", false);
        ASSERT_TRUE(l.waitFor("v36/r1/error"));
        EXPECT_EQ(nlohmann::json::parse(l.latest("v36/r1/error"))["error"], c.why);
        sync.waitIdle();
        // Once the sync is done, the refused value has not been applied afterwards either.
        EXPECT_NE(room.ctx.store.params.getInt(w::micVolume), 41);
    }
    // Once it is done, the edit is taken.
    l.client().publish("v36/r1/set/micVolume", "41", false);
    EXPECT_TRUE(l.waitFor("v36/r1/state/micVolume", "41"));
}

TEST(Bridge, MissedAnswersAreToldAgainAfterTheLinkReopens) {
    Broker broker;
    Room room(broker);
    Listener l(broker, {"v36/r1/error", "v36/r1/status"});
    ASSERT_TRUE(l.waitFor("v36/r1/status", "online"));
    // A 30 ms wait with every answer dropped makes each write count as unanswered quickly.
    room.ctx.link.setResponseWait(30ms);
    room.unit->setDropAnswers(true);
    const auto missWrites = [&room](int edits) {
        // One at a time: queued edits of one word would go as one report.
        for (int v = 0; v < edits; ++v) {
            room.ctx.editor.apply(wordEdit(room.ctx.store, w::effectVolume, 10 + v));
            room.ctx.editor.waitIdle();
        }
    };
    const auto told = [&l](int missed) {
        return l.waitFor("v36/r1/error",
                         "{\"topic\":\"v36/r1/unit\",\"error\":\"the unit does not "
                         "answer: " +
                             std::to_string(missed) + " reports unanswered so far\"}");
    };
    missWrites(6);
    // At least 3 of the 6 writes must be counted as missed, and the error must give exactly the
    // link's count.
    const int before = room.ctx.link.missedAnswers();
    ASSERT_GE(before, 3);
    ASSERT_TRUE(told(before));

    // Opened again at once: the link counts from 0, fewer misses than before
    // are news.
    l.clear();
    room.ctx.closeLink();
    ASSERT_TRUE(room.ctx.openLink());
    missWrites(2);
    const int after = room.ctx.link.missedAnswers();
    ASSERT_GE(after, 1);
    ASSERT_LT(after, before);
    EXPECT_TRUE(told(after));
    room.unit->setDropAnswers(false);
}

TEST(Bridge, AKilledBridgeLeavesItsLastWill) {
    Broker broker;
    Listener l(broker, {"v36/+/status"});
    test::Process serve(
        {V36CTL, "--simulate", "serve", "--mqtt", broker.url(), "--no-phone", "--room", "killed"});
    ASSERT_TRUE(l.waitFor("v36/killed/status", "online", 10s));
    // SIGKILL gives it no chance to say goodbye. The broker publishes its last will "offline" once
    // it notices the connection is gone; 60 s leaves room for that.
    serve.stop(SIGKILL);
    EXPECT_TRUE(l.waitFor("v36/killed/status", "offline", 60s));
}

TEST(Bridge, ABridgeStoppedWhileItConnectsLeavesTheRoomOffline) {
    Broker broker;
    // Stopped before, during and after its connection's first words: the
    // room is never left "online", so the next bridge is not taken for a
    // live one.
    for (const auto pause : {0ms, 2ms, 5ms, 10ms, 20ms, 50ms, 200ms}) {
        SCOPED_TRACE(pause.count());
        {
            Room room(broker);
            std::this_thread::sleep_for(pause);
        }
        Listener l(broker, {"v36/r1/status"});
        std::this_thread::sleep_for(100ms);
        EXPECT_NE(l.latest("v36/r1/status"), "online");
    }
    Room last(broker);
    // After all those stops, a new bridge for the room must still come up.
    EXPECT_TRUE(last.bridge->connected() || last.why.empty()) << last.why;
}

}  // namespace
}  // namespace v36
