#include "cli/serve.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <QCoreApplication>
#include <QHostAddress>
#include <QSocketNotifier>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

#include "cli/cli.h"
#include "cli/connection.h"
#include "context/device_context.h"
#include "phone/phone_server.h"
#include "protocol/secret_file.h"
#ifdef V36_WITH_MQTT
#include "cli/fleet_command.h"
#include "mqtt/credentials.h"
#include "mqtt/fleet.h"
#include "mqtt/room_bridge.h"
#endif

namespace v36::cli {

namespace {

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

void addServeCommand(CLI::App& app, ServeArgs& args) {
    args.command = app.add_subcommand(
        "serve",
        "Serve the room remote: phones on the local network open the printed address, pair "
        "with the printed code and edit the unit live; runs until interrupted (Ctrl+C)");
    args.command->add_option("--port", args.port, "The port to listen on (default 8036)")
        ->check(CLI::Range(0, 65535));
    args.command->add_option("--pair-code-file", args.pairCodeFile,
                             "Read the six-digit pairing code from this file, which only its "
                             "owner may read (or V36_PAIR_CODE; default: a new random code; "
                             "SIGHUP makes a new one)");
    args.command->add_flag("--full-control", args.fullControl,
                           "Let phones set everything, protection too (compressor bypass, "
                           "output levels, crossovers); by default only the page's controls");
    args.command->add_option("--listen", args.listen,
                             "The address to listen on (default: every address)");
#ifdef V36_WITH_MQTT
    args.command->add_option("--mqtt", args.mqtt,
                             "Also put the unit on an MQTT broker as a room: "
                             "mqtt://[user@]host[:port] or mqtts://...");
    args.command->add_option("--room", args.rooms,
                             "The room's name on the broker: letters, digits, - and _ "
                             "(default: the unit's serial number); with --all SERIAL=NAME, "
                             "repeatable");
    args.command->add_option("--mqtt-password-file", args.passwordFile,
                             "Read the broker's password from this file's first line (mode 600; "
                             "wins over V36_MQTT_PASSWORD)");
    args.command->add_option("--mqtt-cafile", args.caFile,
                             "The authority that signed an mqtts:// broker's certificate");
    args.command->add_option("--discovery-prefix", args.discoveryPrefix,
                             "The topic prefix of home-automation discovery (default "
                             "homeassistant)");
    args.command->add_flag("--no-discovery", args.noDiscovery, "Publish no discovery configs");
    args.command->add_flag("--no-phone", args.noPhone,
                           "Serve the broker alone, without the room remote's page");
    args.command->add_flag("--forget", args.forget,
                           "When stopped, remove the room from the broker (its kept messages "
                           "and discovery configs)");
#endif
}

std::string checkServeArgs(const ServeArgs& args) {
    if (!args.listen.empty() && QHostAddress(QString::fromStdString(args.listen)).isNull())
        return "--listen takes an IP address, not \"" + args.listen + "\"";
#ifdef V36_WITH_MQTT
    if (!args.mqtt.empty()) {
        std::string why;
        auto broker = mqtt::parseBrokerUrl(args.mqtt, why);
        if (!broker) return "--mqtt: " + why;
        // A CA file for mqtt://, or a password file with no user: usage.
        if (brokerCredentials(*broker, args.passwordFile, args.caFile, why) ==
            mqtt::CredentialCheck::Usage)
            return why;
        for (const std::string& r : args.rooms) {
            const auto eq = r.find('=');
            const std::string room = eq == std::string::npos ? r : r.substr(eq + 1);
            if (!mqtt::isRoomName(room))
                return "--room takes letters, digits, - and _ (at most 64), not \"" + room + "\"";
        }
        if (args.discoveryPrefix.empty() ||
            args.discoveryPrefix.find_first_of("#+") != std::string::npos)
            return "--discovery-prefix takes a topic without # or +";
    } else if (args.noPhone || !args.rooms.empty() || args.forget) {
        return "--no-phone, --room and --forget go with --mqtt";
    }
#endif
    return {};
}

void holdStopSignals() {
    sigset_t set = stopSignals();
    sigaddset(&set, SIGHUP);  // a new pairing code (the room remote)
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

namespace {

// The pairing code of --pair-code-file (its first line, trailing spaces
// dropped), else of V36_PAIR_CODE, else empty (a new random one); false with
// the reason. Like ssh with its keys, a file that group or others may read or
// write is refused.
bool givenPairCode(const ServeArgs& args, std::string& code, std::string& why) {
    code.clear();
    const std::string& path = args.pairCodeFile;
    if (path.empty()) {
        const char* env = std::getenv("V36_PAIR_CODE");
        if (!env || !*env) return true;
        code = env;
        if (!phone::isPairCode(code)) why = "V36_PAIR_CODE takes six digits";
        return why.empty();
    }
    if (!readSecretFile(path, {"pairing code file", "pairing code"}, code, why)) return false;
    while (!code.empty() && code.back() == ' ')
        code.pop_back();
    if (!phone::isPairCode(code)) why = "the pairing code file " + path + " holds no six digits";
    return why.empty();
}

// The addresses, the code and its QR code, for the one who pairs phones.
void printPairing(const phone::PhoneServer& server, const char* caption) {
    const QStringList addresses = server.addresses();
    std::cout << "Room remote: " << addresses.join(QStringLiteral("  ")).toStdString() << "\n"
              << caption << server.pairCode().toStdString() << "\n"
              << phone::qrText(addresses.value(0)).toStdString() << std::flush;
}

// The room's name of a unit: --room NAME, --room SERIAL=NAME, else its
// serial number.
std::string roomOf(const ServeArgs& args, const std::string& serial, bool all) {
    for (const std::string& r : args.rooms) {
        const auto eq = r.find('=');
        if (eq == std::string::npos) {
            if (!all) return r;
        } else if (r.substr(0, eq) == serial) {
            return r.substr(eq + 1);
        }
    }
    return serial;
}

#ifdef V36_WITH_MQTT
// The --room options against the serials of the attached units: the reason,
// with the serials attached, when a SERIAL=NAME names no attached unit, a
// plain NAME goes with --all (or comes twice), or two units would share a
// room.
std::string checkRooms(const ServeArgs& args, const std::vector<std::string>& serials, bool all) {
    std::string attached;
    for (const std::string& serial : serials)
        attached += (attached.empty() ? "" : ", ") + (serial.empty() ? "(no serial)" : serial);
    attached = " (attached: " + (attached.empty() ? std::string("none") : attached) + ")";
    int plain = 0;
    for (const std::string& r : args.rooms) {
        const auto eq = r.find('=');
        if (eq == std::string::npos) {
            if (all)
                return "--room " + r +
                       " names one unit; with --all name each unit as "
                       "--room SERIAL=NAME" +
                       attached;
            if (++plain > 1) return "--room NAME names the one unit once" + attached;
        } else if (std::find(serials.begin(), serials.end(), r.substr(0, eq)) == serials.end()) {
            return "--room " + r + ": no unit with serial " + r.substr(0, eq) + " is attached" +
                   attached;
        }
    }
    std::map<std::string, std::string> taken;  // room -> serial
    for (const std::string& serial : serials) {
        const std::string room = roomOf(args, serial, all);
        const auto [it, fresh] = taken.emplace(room, serial);
        if (!fresh)
            return "units " + it->second + " and " + serial + " would both be room " + room +
                   ": name them apart with --room SERIAL=NAME";
    }
    return {};
}

// Lines of the broker bridges on stderr, each whole and stamped with the
// time (UTC): "2026-12-11T11:20:03Z room lounge: ...".
class StampedLog {
  public:
    void line(const std::string& text) {
        const std::time_t now = std::time(nullptr);
        std::tm utc{};
        gmtime_r(&now, &utc);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
        std::lock_guard<std::mutex> lock(mutex_);
        std::cerr << stamp << " " << mqtt::shownText(text, 500) << "\n" << std::flush;
    }

  private:
    std::mutex mutex_;
};
#endif

// Ends the program when stopping takes longer than `within`: whatever a
// broker, a unit or a phone holds, the run ends in bounded time (a broker
// then tells the room offline by its last will).
class StopDeadline {
  public:
    explicit StopDeadline(std::chrono::milliseconds within)
        : thread_([this, within] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!changed_.wait_for(lock, within, [this] { return done_; })) {
                  std::cerr << "v36ctl: stopping took longer than " << within.count()
                            << " ms; leaving now\n"
                            << std::flush;
                  std::_Exit(kExitFailure);
              }
          }) {}
    ~StopDeadline() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    StopDeadline(const StopDeadline&) = delete;
    StopDeadline& operator=(const StopDeadline&) = delete;

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    std::thread thread_;
};

// Serves `units` until interrupted: the first on the phone page (unless
// left out), each as a room on the broker when one is named. A unit that
// could not be read whole is served as such: its room says so and takes no
// edit until a whole read of it.
int serveUnits(const std::vector<Connection*>& units, const ServeArgs& args, bool all) {
    // One unit is read before it is served; with --all every unit is read
    // on a thread of its own while the others are served already.
    std::vector<std::string> unread(units.size());
    if (all) {
        for (std::string& why : unread)
            why = "the unit is being read";
    } else {
        std::string error;
        if (!units.front()->pull(error)) {
            std::cerr << "v36ctl: " << error << "\n";
            return kExitFailure;
        }
    }
    int argc = 1;
    char name[] = "v36ctl";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    // Edits go through each unit's editor: stored here, sent in order by
    // the writer thread; a recall runs there too and pulls the unit again.
    const auto recallOf = [](Connection& unit) {
        return [&unit](int mode) {
            unit.context().editor.post([&unit, mode](Senders&) {
                std::string why;
                if (!unit.recallMode(mode, why)) std::cerr << "v36ctl: " << why << "\n";
            });
            return std::string();
        };
    };
    Connection& first = *units.front();
    DeviceContext& ctx = first.context();
    phone::DirectEditor editor(
        ctx.editor, [&ctx] { return ctx.unitAttached(); }, recallOf(first));
    phone::PhoneServer server(first.store(), editor);
    const bool phone = !args.noPhone && !all;
    if (phone) {
        phone::PhoneServer::Options options;
        options.port = static_cast<quint16>(args.port);
        std::string code;
        std::string codeWhy;
        if (!givenPairCode(args, code, codeWhy)) {
            std::cerr << "v36ctl: " << codeWhy << "\n";
            return kExitFailure;
        }
        options.pairCode = QString::fromStdString(code);
        options.fullControl = args.fullControl;
        if (!args.listen.empty())
            options.listen = QHostAddress(QString::fromStdString(args.listen));
        QString why;
        if (!server.start(options, &why)) {
            std::cerr << "v36ctl: " << why.toStdString() << "\n";
            return kExitFailure;
        }
        QObject::connect(&server, &phone::PhoneServer::phonesChanged, [](int count) {
            std::cerr << "v36ctl: " << count << (count == 1 ? " phone" : " phones")
                      << " connected\n";
        });
        printPairing(server, "Pairing code: ");
        if (args.fullControl) std::cout << "Phones have full control, protection too.\n";
        // A new code: asked for by SIGHUP, or made after too many wrong codes.
        QObject::connect(&server, &phone::PhoneServer::pairCodeChanged,
                         [&server] { printPairing(server, "New pairing code: "); });
    }
    sigset_t hup;
    sigemptyset(&hup);
    sigaddset(&hup, SIGHUP);
    const int hupFd = signalfd(-1, &hup, SFD_CLOEXEC | SFD_NONBLOCK);
    struct FdCloser {
        int fd;
        ~FdCloser() {
            if (fd >= 0) ::close(fd);
        }
    } hupCloser{hupFd};  // after its notifier
    std::unique_ptr<QSocketNotifier> hupNotifier;
    if (hupFd >= 0) {
        hupNotifier = std::make_unique<QSocketNotifier>(hupFd, QSocketNotifier::Read);
        QObject::connect(
            hupNotifier.get(), &QSocketNotifier::activated, &app, [hupFd, &server, phone] {
                signalfd_siginfo info{};
                while (read(hupFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                }
                if (phone)
                    server.renewPairCode();
                else
                    std::cerr << "v36ctl: SIGHUP: no room remote to give a new "
                                 "pairing code\n";
            });
    }

#ifdef V36_WITH_MQTT
    StampedLog log;  // before the bridges, which log to it until they stop
    std::vector<std::unique_ptr<mqtt::RoomBridge>> bridges(units.size());
    if (!args.mqtt.empty()) {
        std::string why;
        auto broker = mqtt::parseBrokerUrl(args.mqtt, why);
        if (!broker) {
            std::cerr << "v36ctl: --mqtt: " << why << "\n";
            return kExitUsage;
        }
        if (const auto check = brokerCredentials(*broker, args.passwordFile, args.caFile, why);
            check != mqtt::CredentialCheck::Ok) {
            std::cerr << "v36ctl: " << why << "\n";
            return check == mqtt::CredentialCheck::Usage ? kExitUsage : kExitFailure;
        }
        for (std::size_t i = 0; i < units.size(); ++i) {
            Connection& unit = *units[i];
            mqtt::RoomOptions room;
            room.serial = unit.serial();
            room.room = roomOf(args, room.serial, all);
            if (!mqtt::isRoomName(room.room)) {
                std::cerr << "v36ctl: the unit has no serial number fit for a room's name: "
                             "name the room with --room\n";
                return kExitUsage;
            }
            room.discoveryPrefix = args.discoveryPrefix;
            room.discovery = !args.noDiscovery;
            // The phone page serves the first unit: home-automation systems
            // link to it from the room's device.
            if (phone && i == 0 && server.running())
                room.configurationUrl = server.addresses().value(0).toStdString();
            mqtt::RoomHooks hooks;
            // Edits from the broker take their turn with the phones' on
            // this thread.
            hooks.run = [&app](std::function<void()> job) {
                QMetaObject::invokeMethod(&app, std::move(job), Qt::QueuedConnection);
            };
            hooks.recall = recallOf(unit);
            hooks.log = [&log, roomName = room.room](const std::string& line) {
                log.line("room " + roomName + ": " + line);
            };
            bridges[i] = std::make_unique<mqtt::RoomBridge>(unit.context(), *broker, room, hooks);
            if (!unread[i].empty()) bridges[i]->hold(unread[i]);
            if (!bridges[i]->start(why)) {
                std::cerr << "v36ctl: " << why << "\n";
                return kExitFailure;
            }
            std::cout << "Broker: " << mqtt::maskedUrl(args.mqtt) << ", room " << room.room
                      << " (topics under " << bridges[i]->topic("") << ")\n";
        }
    }
#endif
    std::cout << "Ctrl+C stops it.\n" << std::flush;

    // A unit that goes away, or that could not be read, is looked for each
    // second and read again on a thread of its own, so that the other units,
    // the phones and the broker are served all the while; its room takes no
    // edit until it is read whole.
    std::atomic<bool> stopping{false};
    std::mutex unreadMutex;
    const auto watch = [&](std::size_t i) {
        Connection& unit = *units[i];
        bool away = false;
        bool told = false;
        while (!stopping.load()) {
            bool wasUnread = false;
            {
                std::lock_guard<std::mutex> lock(unreadMutex);
                wasUnread = !unread[i].empty();
            }
            if (unit.gone() || wasUnread) {
                if (!away && !wasUnread) {
                    std::cerr << "v36ctl: " << unit.serial()
                              << ": the unit is gone; waiting for it\n";
#ifdef V36_WITH_MQTT
                    if (bridges[i]) bridges[i]->hold("the unit is not attached");
#endif
                }
                away = true;
                std::string why;
                if (unit.reopen(why)) {
                    away = false;
                    told = false;
                    {
                        std::lock_guard<std::mutex> lock(unreadMutex);
                        unread[i].clear();
                    }
#ifdef V36_WITH_MQTT
                    if (bridges[i]) bridges[i]->release();
#endif
                    std::cerr << "v36ctl: " << unit.serial() << ": the unit is read\n";
                } else if (wasUnread && !told) {
                    told = true;
                    std::cerr << "v36ctl: " << unit.serial() << ": " << why << "\n";
#ifdef V36_WITH_MQTT
                    if (bridges[i]) bridges[i]->hold(why);
#endif
                }
            }
            for (int t = 0; t < 10 && !stopping.load(); ++t)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    };
    std::vector<std::thread> watchers;
    for (std::size_t i = 0; i < units.size(); ++i)
        watchers.emplace_back(watch, i);

    const sigset_t set = stopSignals();
    const int fd = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    std::unique_ptr<QSocketNotifier> notifier;
    if (fd >= 0) {
        notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, &app, [fd, &app] {
            signalfd_siginfo info{};
            while (read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            }
            app.quit();
        });
    }
    QCoreApplication::exec();
    // Stopping is bounded: a second Ctrl+C or SIGTERM ends the program at
    // once, and so does a stop that takes longer than 2.5 s.
    const StopDeadline deadline(std::chrono::milliseconds(2500));
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    stopping.store(true);
    for (std::thread& t : watchers)
        t.join();
#ifdef V36_WITH_MQTT
    for (auto& bridge : bridges)
        if (bridge) bridge->stop(args.forget);
#endif
    server.stop();
    for (Connection* unit : units)
        unit->context().editor.waitIdle();
    notifier.reset();
    if (fd >= 0) close(fd);
    std::cerr << (phone ? "v36ctl: the room remote stopped\n" : "v36ctl: the bridge stopped\n");
    return kExitOk;
}

}  // namespace

int runServe(Connection& unit, const ServeArgs& args) {
#ifdef V36_WITH_MQTT
    if (!args.mqtt.empty()) {
        if (const std::string why = checkRooms(args, {unit.serial()}, false); !why.empty()) {
            std::cerr << "v36ctl: " << why << "\n";
            return kExitUsage;
        }
    }
#endif
    return serveUnits({&unit}, args, false);
}

int runServeAll(const std::vector<UnitListing>& units, const ConnectionOptions& options,
                const ServeArgs& args) {
#ifdef V36_WITH_MQTT
    if (!args.mqtt.empty()) {
        std::vector<std::string> serials;
        for (const UnitListing& u : units)
            serials.push_back(u.serial);
        if (const std::string why = checkRooms(args, serials, true); !why.empty()) {
            std::cerr << "v36ctl: " << why << "\n";
            return kExitUsage;
        }
    }
#endif
    std::vector<std::unique_ptr<Connection>> connections;
    std::vector<Connection*> open;
    for (const UnitListing& u : units) {
        ConnectionOptions o = options;
        o.path = u.path;
        auto c = std::make_unique<Connection>(o);
        std::string error;
        if (!c->open(error)) {
            std::cerr << "v36ctl: " << (u.serial.empty() ? u.path : u.serial) << ": " << error
                      << "\n";
            continue;
        }
        open.push_back(c.get());
        connections.push_back(std::move(c));
    }
    if (open.empty()) {
        std::cerr << "v36ctl: no unit could be opened\n";
        return kExitFailure;
    }
    return serveUnits(open, args, true);
}

}  // namespace v36::cli
