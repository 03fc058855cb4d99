/*
 * Defines the fleet subcommand with its five actions (list, get, set, recall, forget) and runs the
 * chosen one against an MQTT broker. addFleetCommand binds every option to a field of one
 * FleetArgs, which runFleet reads afterwards, so that object must outlive parsing. runFleet checks
 * the room, the parameter name and the discovery prefix before any network work. It then applies
 * the credentials, connects one Fleet and dispatches on whichever subcommand pointer was parsed.
 * Every return after a successful connect goes through the troubled lambda, so a refusal the
 * broker reported turns an otherwise good exit into a failure.
 */
#include "cli/fleet_command.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <iostream>

#include "cli/cli.h"
#include "mqtt/credentials.h"
#include "mqtt/fleet.h"

namespace v36::cli {

namespace {

// Prints on standard error with the program's prefix and returns the code unchanged, so a caller
// can write return exitWith(...) in one statement.
int exitWith(int code, const std::string& message) {
    std::cerr << "v36ctl: " << message << "\n";
    return code;
}

}  // namespace

// The environment's password is read here, at the call, and is passed beside the file path and the
// CA file; applyCredentials decides between them and reports Ok, Usage or Failure.
mqtt::CredentialCheck brokerCredentials(mqtt::BrokerAddress& broker,
                                        const std::string& passwordFile, const std::string& caFile,
                                        std::string& why) {
    return mqtt::applyCredentials(
        broker, {passwordFile, std::getenv(mqtt::kPasswordVariable), caFile}, why);
}

void addFleetCommand(CLI::App& app, FleetArgs& args) {
    args.command = app.add_subcommand(
        "fleet",
        "The rooms on an MQTT broker: list them, read a value, set one in a room or "
        "in all rooms, recall a memory mode; each edit waits for the rooms to confirm");
    args.command->add_option("--mqtt", args.url, "The broker: mqtt://[user@]host[:port]")
        ->required();
    args.command->add_option("--mqtt-password-file", args.passwordFile,
                             "Read the broker's password from this file's first line (mode 600; "
                             "wins over V36_MQTT_PASSWORD)");
    args.command->add_option("--mqtt-cafile", args.caFile,
                             "The authority that signed an mqtts:// broker's certificate");
    args.command
        ->add_option("--timeout", args.timeout,
                     "Seconds to wait for the broker and for the rooms to confirm (default 5)")
        ->check(CLI::Range(0.1, 600.0));
    // Exactly one of list, get, set, recall or forget must be given, so runFleet always has
    // exactly one action to run.
    args.command->require_subcommand(1);
    // The options may also follow the subcommand.
    args.command->fallthrough();
    args.list = args.command->add_subcommand("list",
                                             "One line per room: name, online or not, "
                                             "unit, model, serial, mode, last seen");
    args.list->add_flag("--json", args.json, "Print the rooms as JSON");
    args.get = args.command->add_subcommand("get", "Print a room's value of a parameter");
    args.get->add_option("room", args.room, "The room")->required();
    args.get->add_option("name", args.name, "e.g. micVolume, outMain.mute, mode")->required();
    args.set = args.command->add_subcommand("set", "Set a parameter in a room or in all rooms");
    args.set->add_option("room", args.room, "The room, or all")->required();
    args.set->add_option("name", args.name, "e.g. micVolume")->required();
    args.set->add_option("value", args.value, "The value in display units")->required();
    args.recall =
        args.command->add_subcommand("recall", "Recall a memory mode in a room or in all");
    args.recall->add_option("room", args.room, "The room, or all")->required();
    // Checked while parsing, so recall never sees FleetArgs' default mode of 0.
    args.recall->add_option("mode", args.mode, "The memory mode 1..4")
        ->required()
        ->check(CLI::Range(1, 4));
    args.forget = args.command->add_subcommand(
        "forget",
        "Clear a room off the broker: every kept message under v36/ROOM/ and its discovery "
        "configs; refused while the room is online");
    args.forget->add_option("room", args.room, "The room")->required();
    args.forget->add_option("--discovery-prefix", args.discoveryPrefix,
                            "The topic prefix of home-automation discovery (default "
                            "homeassistant)");
    args.forget->add_flag("--force", args.force,
                          "Clear the room even while its bridge is online (it publishes again)");
}

int runFleet(const FleetArgs& args) {
    std::string why;
    auto broker = mqtt::parseBrokerUrl(args.url, why);
    if (!broker) return exitWith(kExitUsage, "--mqtt: " + why);
    // list takes no room, so only the other four actions have their room checked.
    const bool oneRoom = *args.get || *args.set || *args.recall || *args.forget;
    // "all" skips the name check here; get and forget reject it just below.
    if (oneRoom && args.room != "all" && !mqtt::isRoomName(args.room))
        return exitWith(kExitUsage,
                        "a room's name is letters, digits, - and _ (at most 64), not \"" +
                            mqtt::shownText(args.room, 80) + "\"");
    if ((*args.get || *args.forget) && args.room == "all")
        return exitWith(kExitUsage,
                        std::string(*args.get ? "get" : "forget") + " takes one room, not all");
    // # and + are MQTT's wildcards and / is its level separator; a space is refused as well, and
    // so is an empty name.
    if ((*args.get || *args.set) &&
        (args.name.empty() || args.name.find_first_of("#+/ ") != std::string::npos))
        return exitWith(kExitUsage, "a parameter's name has no #, +, / or space: \"" +
                                        mqtt::shownText(args.name, 80) + "\"");
    // A / is allowed here, so a prefix with several topic levels passes; only an empty prefix or a
    // wildcard is refused.
    if (*args.forget && (args.discoveryPrefix.empty() ||
                         args.discoveryPrefix.find_first_of("#+") != std::string::npos))
        return exitWith(kExitUsage, "--discovery-prefix takes a topic without # or +, not \"" +
                                        args.discoveryPrefix + "\"");
    // Usage problems exit with kExitUsage and other credential problems exit with kExitFailure,
    // each with the reason placed in why.
    switch (brokerCredentials(*broker, args.passwordFile, args.caFile, why)) {
        case mqtt::CredentialCheck::Ok:
            break;
        case mqtt::CredentialCheck::Usage:
            return exitWith(kExitUsage, why);
        case mqtt::CredentialCheck::Failure:
            return exitWith(kExitFailure, why);
    }
    // Seconds become milliseconds: 0.1 gives 100 ms and 600 gives 600000 ms, a range the option's
    // check keeps positive and well inside long.
    const auto timeout = std::chrono::milliseconds(static_cast<long>(args.timeout * 1000.0));

    // Errors name the broker by maskedUrl(args.url), never by the URL as it was typed.
    const std::string shown = "broker " + mqtt::maskedUrl(args.url) + ": ";
    mqtt::Fleet fleet(*broker);
    if (!fleet.connect(timeout, why)) return exitWith(kExitFailure, shown + why);
    // What the broker refused on the way (a subscription or an edit this
    // user may not make) fails the run, after what was seen is printed.
    const auto troubled = [&](int code) {
        const std::string trouble = fleet.trouble();
        // With no trouble the code passes through, so an earlier failure code is kept. With
        // trouble the result is always kExitFailure, even after a run that otherwise succeeded.
        return trouble.empty() ? code : exitWith(kExitFailure, shown + trouble);
    };

    if (*args.list) {
        const auto rooms = fleet.rooms();
        // An empty fleet is only a note on standard error: JSON still prints [] and the exit stays
        // ok unless the broker reported trouble.
        if (rooms.empty()) std::cerr << "v36ctl: no room on the broker\n";
        if (args.json) {
            // ordered_json keeps insertion order, so each object lists room first and seen last.
            // Only the JSON form carries protocol.
            nlohmann::ordered_json list = nlohmann::ordered_json::array();
            for (const auto& r : rooms)
                list.push_back({{"room", r.room},
                                {"online", r.online},
                                {"unit", r.unit},
                                {"model", r.model},
                                {"serial", r.serial},
                                {"protocol", r.protocol},
                                {"mode", r.mode},
                                {"seen", r.seen}});
            std::cout << list.dump(2) << "\n";
            return troubled(kExitOk);
        }
        for (const auto& r : rooms) {
            // An empty field prints as "-", and so does a mode of 0 or less, so each line keeps
            // the same fields separated by two spaces.
            std::cout << r.room << "  " << (r.online ? "online" : "offline") << "  "
                      << (r.unit.empty() ? "-" : r.unit) << "  "
                      << (r.model.empty() ? "-" : r.model) << "  "
                      << (r.serial.empty() ? "-" : r.serial) << "  mode "
                      << (r.mode > 0 ? std::to_string(r.mode) : "-") << "  seen "
                      << (r.seen.empty() ? "-" : r.seen) << "\n";
        }
        return troubled(kExitOk);
    }
    if (*args.get) {
        // Only a live room's value of a present unit: a stale one is an error.
        const auto value = fleet.get(args.room, args.name);
        // The value's error is printed first; any broker trouble is printed after it.
        if (!value.ok) return troubled(exitWith(kExitFailure, value.text));
        std::cout << value.text << "\n";
        return troubled(kExitOk);
    }
    if (*args.forget) {
        const auto forgotten = fleet.forget(args.room, args.discoveryPrefix, args.force);
        // The count is printed even when the forget failed after clearing some messages: cleared 3
        // with ok false prints "3 kept messages cleared" and then the error; cleared 0 with ok
        // true prints "0 kept messages cleared".
        if (forgotten.cleared > 0 || forgotten.ok)
            std::cout << "room " << args.room << ": " << forgotten.cleared
                      << (forgotten.cleared == 1 ? " kept message" : " kept messages")
                      << " cleared\n";
        if (!forgotten.ok) return troubled(exitWith(kExitFailure, forgotten.why));
        return troubled(kExitOk);
    }
    // Only set or recall reaches this point, because every other action has already returned. For
    // set, args.mode is unused.
    const auto results = *args.set ? fleet.set(args.room, args.name, args.value, timeout)
                                   : fleet.recall(args.room, args.mode, timeout);
    // An empty result list gives a failure with the message "no room is online".
    if (results.empty()) return troubled(exitWith(kExitFailure, "no room is online"));
    bool allOk = true;
    // Every room's line is printed before the exit code is chosen, so a single failed room fails
    // the run without hiding the others.
    for (const auto& r : results) {
        std::cout << r.room << ": " << (r.ok ? "ok, " : "failed, ") << r.text << "\n";
        allOk = allOk && r.ok;
    }
    return troubled(allOk ? kExitOk : kExitFailure);
}

}  // namespace v36::cli
