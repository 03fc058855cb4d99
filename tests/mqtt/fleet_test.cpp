#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "context/device_context.h"
#include "mqtt/broker.h"
#include "mqtt/credentials.h"
#include "mqtt/fleet.h"
#include "mqtt/room_bridge.h"
#include "protocol/words.h"

namespace v36 {
namespace {

using namespace std::chrono_literals;
using test::Broker;
using test::Listener;

struct BridgedUnit {
    BridgedUnit(const Broker& broker, const std::string& room) {
        VirtualUnitConfig config;
        config.serial = room;
        unit = &ctx.useVirtualUnit(config);
        ctx.openLink();
        mqtt::RoomOptions options;
        options.room = room;
        options.serial = room;
        options.discovery = false;
        bridge = std::make_unique<mqtt::RoomBridge>(ctx, broker.address(), options);
        std::string why;
        EXPECT_TRUE(bridge->start(why)) << why;
    }
    DeviceContext ctx;
    VirtualUnit* unit = nullptr;
    std::unique_ptr<mqtt::RoomBridge> bridge;
};

// What a command printed and its exit code.
struct CommandRun {
    std::string out;
    int code = -1;
};
// `environment`: assignments put before the command ("NAME=value").
CommandRun v36ctl(const std::string& args, const std::string& environment = {}) {
    CommandRun r;
    FILE* p = popen((environment + " " + V36CTL + " " + args + " 2>&1").c_str(), "r");
    char buf[512];
    while (p != nullptr && std::fgets(buf, sizeof buf, p) != nullptr)
        r.out += buf;
    const int status = p != nullptr ? pclose(p) : -1;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

TEST(Fleet, SetAllIsConfirmedByEveryRoomAndASilentRoomFailsAlone) {
    Broker broker;
    BridgedUnit a(broker, "roomA");
    BridgedUnit b(broker, "roomB");
    {
        Listener l(broker, {"v36/+/status"});
        ASSERT_TRUE(l.waitFor("v36/roomA/status", "online"));
        ASSERT_TRUE(l.waitFor("v36/roomB/status", "online"));
    }

    mqtt::Fleet fleet(broker.address());
    std::string why;
    ASSERT_TRUE(fleet.connect(5s, why)) << why;
    const auto rooms = fleet.rooms();
    ASSERT_EQ(rooms.size(), 2u);
    EXPECT_EQ(rooms[0].room, "roomA");
    EXPECT_TRUE(rooms[0].online);
    EXPECT_EQ(rooms[1].serial, "roomB");

    auto results = fleet.set("all", "micVolume", "40", 5s);
    ASSERT_EQ(results.size(), 2u);
    for (const auto& r : results)
        EXPECT_TRUE(r.ok) << r.room << ": " << r.text;
    EXPECT_EQ(a.ctx.store.params.getInt(w::micVolume), 40);
    EXPECT_EQ(b.ctx.store.params.getInt(w::micVolume), 40);

    results = fleet.recall("all", 3, 5s);
    for (const auto& r : results)
        EXPECT_FALSE(r.ok) << r.room;  // these bridges were given no way to recall

    // Room B's unit stops answering; the next edits find it out.
    b.ctx.link.setResponseWait(50ms);
    b.unit->setDropAnswers(true);
    b.ctx.editor.apply(wordEdit(b.ctx.store, w::musicVolume, 5));
    b.ctx.editor.waitIdle();
    b.ctx.editor.apply(wordEdit(b.ctx.store, w::effectVolume, 6));
    b.ctx.editor.waitIdle();
    ASSERT_GT(b.ctx.link.unansweredWrites(), 0);
    results = fleet.set("all", "micVolume", "41", 5s);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(results[0].ok) << results[0].text;
    EXPECT_FALSE(results[1].ok);
    EXPECT_NE(results[1].text.find("does not answer"), std::string::npos) << results[1].text;
}

TEST(Fleet, TheCommandLinePrintsOneLinePerRoomAndFailsForAnyRoomThatFailed) {
    Broker broker;
    BridgedUnit a(broker, "roomA");
    {
        Listener l(broker, {"v36/+/status"});
        ASSERT_TRUE(l.waitFor("v36/roomA/status", "online"));
    }
    const std::string mqtt = "fleet --mqtt " + broker.url() + " ";
    CommandRun r = v36ctl(mqtt + "list");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("roomA  online  present"), std::string::npos) << r.out;

    r = v36ctl(mqtt + "set all musicVolume 44");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out, "roomA: ok, musicVolume = 44\n");
    r = v36ctl(mqtt + "get roomA musicVolume");
    EXPECT_EQ(r.out, "44\n");

    r = v36ctl(mqtt + "set roomA musicVolume 444");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("roomA: failed, musicVolume lies within"), std::string::npos) << r.out;

    // A room nobody serves is said to be missing at once.
    r = v36ctl(mqtt + "set nobody musicVolume 4");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("nobody: failed, the room is not on the broker"), std::string::npos)
        << r.out;

    r = v36ctl("fleet --mqtt http://x list");
    EXPECT_EQ(r.code, 2);
}

TEST(Fleet, ServeAllBridgesEveryUnitAndAUnitThatDoesNotAnswerFailsAlone) {
    Broker broker;
    test::Process serve({V36CTL, "--simulate", "--sim-units", "3", "--sim-fault", "2:silent",
                         "serve", "--all", "--mqtt", broker.url(), "--room", "SIM0003=bar"});
    Listener l(broker, {"v36/+/status", "v36/+/state/micVolume"});
    ASSERT_TRUE(l.waitFor("v36/SIM0001/status", "online", 10s));
    ASSERT_TRUE(l.waitFor("v36/bar/status", "online", 10s));
    ASSERT_TRUE(l.waitFor("v36/SIM0002/status", "online", 10s));
    // Rooms 1 and 3 are read; room 2 tells no state it could not read.
    const auto told = [&l](const std::string& topic) {
        for (int i = 0; i < 500 && l.latest(topic).empty(); ++i)
            std::this_thread::sleep_for(20ms);
        return !l.latest(topic).empty();
    };
    ASSERT_TRUE(told("v36/SIM0001/state/micVolume"));
    ASSERT_TRUE(told("v36/bar/state/micVolume"));
    EXPECT_EQ(l.latest("v36/SIM0002/state/micVolume"), "");

    const CommandRun r = v36ctl("fleet --mqtt " + broker.url() + " set all micVolume 42");
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find("SIM0001: ok, micVolume = 42"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("bar: ok, micVolume = 42"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("SIM0002: failed, "), std::string::npos) << r.out;
}

// Publishes kept messages as a peer on the broker would, and waits until
// the broker took them.
void keep(const mqtt::BrokerAddress& broker,
          const std::vector<std::pair<std::string, std::string>>& messages) {
    mqtt::Client peer("v36-test-peer", broker);
    std::string why;
    ASSERT_TRUE(peer.start(why)) << why;
    ASSERT_TRUE(peer.waitConnected(5s));
    for (const auto& [topic, payload] : messages)
        peer.publish(topic, payload, true);
    ASSERT_TRUE(peer.flush(5s));
    peer.stop();
}

TEST(Fleet, MalformedPayloadsOfPeersCountAsNotSaidAndAbortNothing) {
    Broker broker;
    struct Case {
        const char* room;
        const char* topic;  // under v36/<room>/
        std::string payload;
    };
    const std::vector<Case> cases = {
        {"evil1", "info", R"({"protocol":"12","serial":5})"},
        {"evil2", "info", "[1,2,3]"},
        {"evil3", "info", "{not json"},
        {"evil4", "info", R"({"protocol":1e300,"model":{"a":1},"version":null})"},
        {"evil5", "info", R"({"protocol":99999999999999999999,"model":"x\u001b[2J"})"},
        {"evil6", "info", R"({"protocol":-5,"serial":")" + std::string(300, 'a') + R"("})"},
        {"evil7", "state/mode", "99999999999999999999"},
        {"evil8", "state/mode", "2abc"},
        {"evil9", "unit", "present\n"},
        {"evil10", "seen", "\x1b[31mred"},
        {"evil11", "status", "ONLINE"},
        {"evil12", "info", std::string(30000, '[') + std::string(30000, ']')},
    };
    std::vector<std::pair<std::string, std::string>> kept;
    for (const Case& c : cases)
        kept.emplace_back(std::string("v36/") + c.room + "/" + c.topic, c.payload);
    // One room says everything right; a topic that is no room is ignored.
    kept.emplace_back("v36/good/status", "online");
    kept.emplace_back("v36/good/unit", "present");
    kept.emplace_back("v36/good/info",
                      R"({"model":"V36","protocol":3,"serial":"S1","version":"1.2"})");
    kept.emplace_back("v36/bad room/status", "online");
    keep(broker.address(), kept);

    mqtt::Fleet fleet(broker.address());
    std::string why;
    ASSERT_TRUE(fleet.connect(5s, why)) << why;
    const auto rooms = fleet.rooms();
    ASSERT_EQ(rooms.size(), cases.size() + 1);
    for (const auto& r : rooms) {
        SCOPED_TRACE(r.room);
        if (r.room == "good") {
            EXPECT_TRUE(r.online);
            EXPECT_EQ(r.unit, "present");
            EXPECT_EQ(r.protocol, 3);
            EXPECT_EQ(r.serial, "S1");
            continue;
        }
        EXPECT_FALSE(r.online);
        EXPECT_EQ(r.unit, "");
        EXPECT_EQ(r.model, "");
        EXPECT_EQ(r.serial, "");
        EXPECT_EQ(r.protocol, 0);
        EXPECT_EQ(r.version, "");
        EXPECT_EQ(r.mode, 0);
        EXPECT_EQ(r.seen, "");
    }
    // The command line lists the same broker (it ended with a type error
    // before).
    const CommandRun r = v36ctl("fleet --mqtt " + broker.url() + " list --json");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("\"serial\": \"S1\""), std::string::npos) << r.out;
}

TEST(Fleet, MalformedErrorPayloadsWhileASetWaitsAreNotTheRoomsAnswer) {
    Broker broker;
    keep(broker.address(), {{"v36/fake/status", "online"}, {"v36/fake/unit", "present"}});
    // A room that answers every edit with malformed errors, then a real one.
    mqtt::Client room("v36-test-fake", broker.address());
    room.onConnect([&] { room.subscribe("v36/fake/set/#"); });
    room.onMessage([&](const mqtt::Client::Message&) {
        for (const std::string& payload :
             {std::string("[]"), std::string("{"), std::string(R"({"topic":5,"error":"x"})"),
              std::string(R"({"topic":["v36/fake/set/micVolume"]})"),
              std::string(R"({"topic":"v36/fake/set/micVolume\u0000","error":"x"})"),
              std::string(R"({"topic":"v36/fake/set/micVolume","error":"no\u001b[2J way"})")})
            room.publish("v36/fake/error", payload, false);
    });
    std::string why;
    ASSERT_TRUE(room.start(why)) << why;
    ASSERT_TRUE(room.waitConnected(5s));
    ASSERT_TRUE(room.waitSubscribed(5s));

    mqtt::Fleet fleet(broker.address());
    ASSERT_TRUE(fleet.connect(5s, why)) << why;
    const auto results = fleet.set("fake", "micVolume", "4", 5s);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0].ok);
    EXPECT_EQ(results[0].text, "no?[2J way");
}

TEST(Fleet, GetTellsAValueOnlyOfALiveRoomWithItsUnitPresent) {
    Broker broker;
    keep(broker.address(), {
                               {"v36/off/status", "offline"},
                               {"v36/off/unit", "present"},
                               {"v36/off/state/micVolume", "40"},
                               {"v36/held/status", "online"},
                               {"v36/held/unit", "held"},
                               {"v36/held/state/micVolume", "40"},
                               {"v36/away/status", "online"},
                               {"v36/away/unit", "absent"},
                               {"v36/away/state/micVolume", "40"},
                               {"v36/mute/status", "online"},
                               {"v36/mute/state/micVolume", "40"},
                               {"v36/odd/status", "online"},
                               {"v36/odd/unit", "present"},
                               {"v36/odd/state/micVolume", "4\x01"},
                               {"v36/ok/status", "online"},
                               {"v36/ok/unit", "present"},
                               {"v36/ok/state/micVolume", "40"},
                           });
    mqtt::Fleet fleet(broker.address());
    std::string why;
    ASSERT_TRUE(fleet.connect(5s, why)) << why;
    const struct {
        const char* room;
        bool ok;
        const char* text;
    } cases[] = {
        {"off", false, "is offline"},
        {"held", false, "not read whole"},
        {"away", false, "absent"},
        {"mute", false, "does not say whether"},
        {"odd", false, "is not a number"},
        {"ok", true, "40"},
        {"nowhere", false, "not on the broker"},
    };
    for (const auto& c : cases) {
        const auto r = fleet.get(c.room, "micVolume");
        EXPECT_EQ(r.ok, c.ok) << c.room << ": " << r.text;
        EXPECT_NE(r.text.find(c.text), std::string::npos) << c.room << ": " << r.text;
    }
    const CommandRun r = v36ctl("fleet --mqtt " + broker.url() + " get off micVolume");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "v36ctl: room off is offline: its values may be stale\n");
}

TEST(Fleet, ForgetClearsTheRoomsKeptTopicsAndConfigsAndNoOtherRoomsAndSparesALiveRoom) {
    Broker broker;
    keep(broker.address(), {
                               {"v36/gone/status", "offline"},
                               {"v36/gone/info", "{}"},
                               {"v36/gone/state/micVolume", "4"},
                               {"v36/gone/eq/3", "{}"},
                               {"homeassistant/number/v36_gone/micVolume/config", "{}"},
                               {"homeassistant/select/v36_gone/mode/config", "{}"},
                               {"v36/gone2/status", "offline"},
                               {"homeassistant/number/v36_gone2/micVolume/config", "{}"},
                               {"v36/live/status", "online"},
                               {"v36/live/state/micVolume", "4"},
                           });
    const std::string fleet = "fleet --mqtt " + broker.url() + " forget ";
    CommandRun r = v36ctl(fleet + "gone");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out, "room gone: 6 kept messages cleared\n");
    r = v36ctl(fleet + "live");
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find("room live is online"), std::string::npos) << r.out;

    Listener l(broker, {"v36/#", "homeassistant/#"});
    ASSERT_TRUE(l.waitFor("v36/gone2/status"));
    ASSERT_TRUE(l.waitFor("homeassistant/number/v36_gone2/micVolume/config"));
    ASSERT_TRUE(l.waitFor("v36/live/state/micVolume"));
    for (const auto& m : l.all())
        EXPECT_EQ(m.topic.find("v36_gone/"), std::string::npos) << m.topic;
    EXPECT_EQ(l.latest("v36/gone/status"), "");

    r = v36ctl(fleet + "live --force");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out, "room live: 2 kept messages cleared\n");
}

TEST(Fleet, TheCommandLineSaysWhyTheBrokerRefusedOrCouldNotBeReached) {
    Broker broker({.users = {{"fleet", "right"}, {"r1", "r1pw"}, {"r2", "r2pw"}},
                   .acl = "pattern readwrite v36/%u/#\nuser fleet\ntopic read v36/#",
                   .tls = true});
    keep(broker.address("r1", "r1pw"), {{"v36/r1/status", "online"}, {"v36/r1/unit", "present"}});
    keep(broker.address("r2", "r2pw"), {{"v36/r2/status", "offline"}, {"v36/r2/info", "{}"}});
    const std::string fleet =
        "fleet --mqtt mqtt://fleet@127.0.0.1:" + std::to_string(broker.port()) + " ";
    const std::string right = "V36_MQTT_PASSWORD=right";
    const struct {
        std::string args;
        std::string environment;
        const char* said;
    } cases[] = {
        {fleet + "list", "V36_MQTT_PASSWORD=wrong", "authentication refused"},
        {fleet + "list", "", "authentication refused"},
        {"fleet --mqtt mqtt://127.0.0.1:" + std::to_string(test::freePort()) + " list", "",
         "connection refused"},
        {"fleet --mqtt mqtts://fleet@127.0.0.1:" + std::to_string(broker.tlsPort()) +
             " --mqtt-cafile " + broker.otherCaFile() + " list",
         right, "TLS verification failed"},
        {fleet + "set r1 micVolume 4 --timeout 1", right, "not authorised"},
        {fleet + "forget r2", right, "still on the broker"},
    };
    for (const auto& c : cases) {
        const CommandRun r = v36ctl(c.args, c.environment);
        EXPECT_EQ(r.code, 1) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.said), std::string::npos) << c.args << "\n" << r.out;
        EXPECT_EQ(r.out.find("did not answer"), std::string::npos) << r.out;
    }
    // The fleet's user reads every room.
    const CommandRun r = v36ctl(fleet + "list", right);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("r1  online  present"), std::string::npos) << r.out;
}

TEST(Serve, EndsWithinTheStopDeadlineOnSigtermWhateverTheBroker) {
    Broker broker;
    const std::string closed = "mqtt://127.0.0.1:" + std::to_string(test::freePort());
    for (const std::string& url : {broker.url(), closed}) {
        SCOPED_TRACE(url);
        test::Process serve({V36CTL, "--simulate", "serve", "--no-phone", "--mqtt", url});
        if (url == closed) {
            // Still trying the broker when stopped.
            std::this_thread::sleep_for(500ms);
        } else {
            Listener l(broker, {"v36/+/status"});
            ASSERT_TRUE(l.waitFor("v36/SIM0001/status", "online", 10s));
        }
        // Process::stop waits 3 s for the end, then kills.
        const int status = serve.stop(SIGTERM);
        EXPECT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

// The credentials of a broker: which password wins, which files are
// refused, and that no message shows a password.
class Credentials : public ::testing::Test {
  protected:
    Credentials() {
        dir_ = std::filesystem::temp_directory_path() /
               ("v36-credentials-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
    }
    ~Credentials() override { std::filesystem::remove_all(dir_); }
    std::string file(const std::string& name, const std::string& text, mode_t mode) {
        const auto path = (dir_ / name).string();
        std::ofstream(path) << text;
        chmod(path.c_str(), mode);
        return path;
    }
    std::filesystem::path dir_;
};

TEST_F(Credentials, AnExplicitFileWinsAndAFileOthersMayReadIsRefused) {
    const std::string good = file("good", "from-file\r\nsecond line\n", 0600);
    const std::string readable = file("readable", "x\n", 0644);
    const std::string groupWritable = file("group", "x\n", 0620);
    const std::string empty = file("empty", "\n", 0600);
    const std::string ca = file("ca.pem", "not checked here\n", 0644);
    const std::string missing = (dir_ / "missing").string();
    const struct {
        const char* url;
        std::string passwordFile;
        const char* environment;
        std::string caFile;
        mqtt::CredentialCheck check;
        const char* password;  // when Ok
        std::string why;       // a part of the reason otherwise
    } cases[] = {
        {"mqtt://u@h", good, "from-env", "", mqtt::CredentialCheck::Ok, "from-file", ""},
        {"mqtt://u@h", "", "from-env", "", mqtt::CredentialCheck::Ok, "from-env", ""},
        {"mqtt://u@h", "", nullptr, "", mqtt::CredentialCheck::Ok, "", ""},
        {"mqtt://u@h", readable, "from-env", "", mqtt::CredentialCheck::Failure, "",
         "has mode 0644"},
        {"mqtt://u@h", groupWritable, nullptr, "", mqtt::CredentialCheck::Failure, "",
         "chmod 600 " + groupWritable},
        {"mqtt://u@h", empty, nullptr, "", mqtt::CredentialCheck::Failure, "", "no password"},
        {"mqtt://u@h", missing, nullptr, "", mqtt::CredentialCheck::Failure, "", missing},
        {"mqtt://h", good, nullptr, "", mqtt::CredentialCheck::Usage, "", "needs a user"},
        {"mqtt://u@h", "", nullptr, ca, mqtt::CredentialCheck::Usage, "", "mqtts://"},
        {"mqtts://u@h", "", nullptr, missing, mqtt::CredentialCheck::Failure, "",
         "CA file " + missing},
        {"mqtts://u@h", "", nullptr, ca, mqtt::CredentialCheck::Ok, "", ""},
    };
    for (const auto& c : cases) {
        std::string why;
        auto broker = mqtt::parseBrokerUrl(c.url, why);
        ASSERT_TRUE(broker) << why;
        const auto check =
            mqtt::applyCredentials(*broker, {c.passwordFile, c.environment, c.caFile}, why);
        SCOPED_TRACE(std::string(c.url) + " file " + c.passwordFile + " ca " + c.caFile);
        EXPECT_EQ(check, c.check) << why;
        if (c.check == mqtt::CredentialCheck::Ok)
            EXPECT_EQ(broker->password, c.password);
        else
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
}

TEST_F(Credentials, NoMessageShowsAPasswordGivenInTheAddress) {
    for (const char* url : {"mqtt://u:s3cret@h", "http://u:s3cret@h", "mqtt://u:s3/cret@h:1",
                            "mqtts://u:s3@cret@[::1", "mqtt://u:s3cret@h:port"}) {
        std::string why;
        EXPECT_FALSE(mqtt::parseBrokerUrl(url, why)) << url;
        EXPECT_EQ(why.find("s3"), std::string::npos) << why;
        EXPECT_NE(why.find("u:***@"), std::string::npos) << why;
    }
    EXPECT_EQ(mqtt::maskedUrl("mqtt://u@h:1883"), "mqtt://u@h:1883");
    // The command line refuses it the same way, in fleet and in serve.
    for (const char* args : {"fleet --mqtt mqtt://u:s3cret@127.0.0.1:1 list",
                             "--simulate serve --no-phone --mqtt mqtt://u:s3cret@127.0.0.1:1"}) {
        const CommandRun r = v36ctl(args);
        EXPECT_EQ(r.code, 2) << args << "\n" << r.out;
        EXPECT_EQ(r.out.find("s3cret"), std::string::npos) << r.out;
    }
}

TEST_F(Credentials, TheCommandLineKeepsTheRulesInFleetAndServe) {
    const std::string readable = file("readable", "x\n", 0644);
    const std::string missing = (dir_ / "missing.pem").string();
    const struct {
        std::string options;
        int code;
        std::string said;
    } cases[] = {
        {"--mqtt mqtt://127.0.0.1:1 --mqtt-cafile " + missing, 2, "mqtts://"},
        {"--mqtt mqtts://127.0.0.1:1 --mqtt-cafile " + missing, 1, missing},
        {"--mqtt mqtt://u@127.0.0.1:1 --mqtt-password-file " + readable, 1, "chmod 600"},
    };
    for (const auto& c : cases) {
        for (const std::string& command :
             {"fleet " + c.options + " list", "--simulate serve --no-phone " + c.options}) {
            const CommandRun r = v36ctl(command);
            EXPECT_EQ(r.code, c.code) << command << "\n" << r.out;
            EXPECT_NE(r.out.find(c.said), std::string::npos) << command << "\n" << r.out;
        }
    }
}

TEST(Serve, RoomMistakesEndTheRunWithTheSerialsAttached) {
    const struct {
        std::string options;
        const char* said;
    } cases[] = {
        {"--all --room SIM0009=lounge",
         "no unit with serial SIM0009 is attached (attached: "
         "SIM0001, SIM0002)"},
        {"--all --room lounge",
         "with --all name each unit as --room SERIAL=NAME (attached: "
         "SIM0001, SIM0002)"},
        {"--all --room SIM0001=SIM0002", "units SIM0001 and SIM0002 would both be room SIM0002"},
        {"--room SIM0009=lounge", "(attached: SIM0002)"},
    };
    for (const auto& c : cases) {
        const bool all = c.options.compare(0, 5, "--all") == 0;
        const CommandRun r =
            v36ctl(std::string("--simulate --sim-units 2 ") + (all ? "" : "--device SIM0002 ") +
                   "serve --no-phone --mqtt mqtt://127.0.0.1:1 " + c.options);
        EXPECT_EQ(r.code, 2) << c.options << "\n" << r.out;
        EXPECT_NE(r.out.find(c.said), std::string::npos) << c.options << "\n" << r.out;
    }
}

}  // namespace
}  // namespace v36
