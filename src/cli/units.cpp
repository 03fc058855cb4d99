/*
 * Reads the backend's list of attached units, picks the units a command goes to, and runs commands
 * on one unit or on every unit at once. chooseUnits turns a UnitRequest into a UnitChoice: an exit
 * code, one path, or every listing for --all. runOnUnit opens one Connection and checks afterwards
 * that the unit still answered. runOnEveryUnit runs runOnUnit on each listed unit on its own
 * thread with its own buffered Io, then writes the results in list order. runList identifies every
 * unit in parallel in the same way.
 */
#include "cli/units.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <ostream>
#include <sstream>
#include <thread>
#include <utility>

#include "cli/cli.h"
#include "cli/io.h"
#include "cli/json.h"
#include "link/debug_trace.h"
#include "link/unit_selector.h"
#include "protocol/param_store.h"

namespace v36::cli {

namespace {

// How a unit is named in messages: its serial, or its path when it has none.
std::string unitName(const UnitListing& unit) {
    return unit.serial.empty() ? unit.path : unit.serial;
}

// The position is zero-based and the label one-based: position 0 with serial SIM0001 gives "1
// SIM0001".
std::string unitLabel(std::size_t position, const UnitListing& unit) {
    return std::to_string(position + 1) + " " + unitName(unit);
}

// Runs `work(i)` for every unit at once, each on its own thread.
template <typename Work>
void onEveryUnit(std::size_t count, Work work) {
    // All threads start before any is joined, and all of them share `work` by reference, so `work`
    // must be safe to call from several threads at once; the callers give each thread its own slot
    // by index.
    std::vector<std::thread> threads;
    threads.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        threads.emplace_back([&work, i] { work(i); });
    for (std::thread& t : threads)
        t.join();
}

UnitList listAttached(LinkBackend& backend, bool debugTrace) {
    DebugTrace trace;
    // The trace exists only for this one listing and records only when debug tracing was asked
    // for.
    if (debugTrace) trace.setEnabled(true);
    return backend.listUnits(trace);
}

std::string listFailure(const UnitList& list) {
    return list.message.empty() ? "the list of attached devices cannot be read" : list.message;
}

// The attached units as `list` shows them before they are opened: on the
// error stream, after an unknown or ambiguous selector or a refusal.
void noteUnits(const std::vector<UnitListing>& units, Io& io) {
    if (units.empty()) {
        io.note("no unit attached");
        return;
    }
    io.note("the attached units:");
    for (std::size_t i = 0; i < units.size(); ++i) {
        const UnitListing& u = units[i];
        std::string line = "  " + std::to_string(i + 1) + "  " +
                           (u.serial.empty() ? "(no serial)" : u.serial) + "  " + u.path;
        // A unit that the listing already marks as unopenable shows the listing's reason on its
        // line.
        if (u.problem != OpenError::None) line += "  " + u.message;
        io.note(line);
    }
}

std::string unitsAttached(std::size_t count) {
    return std::to_string(count) + " units are attached";
}

// What identifying one unit found.
struct Identity {
    bool identified = false;
    std::string model;
    int protocol = 0;
    int mode = 0;  // 0..3
    std::string modeName;
    std::string error;
};

// Identifies one unit on its own Connection, with notes prefixed by the label; a unit with a
// listing problem is reported without being opened.
Identity identify(const ConnectionOptions& base, const UnitListing& unit, const std::string& label,
                  Io& io) {
    Identity id;
    if (unit.problem != OpenError::None) {
        id.error = unit.message.empty() ? "the unit cannot be opened" : unit.message;
        return id;
    }
    ConnectionOptions options = base;
    options.path = unit.path;
    options.note = [&io, label](const std::string& text) { io.note(label + ": " + text); };
    Connection connection(options);
    // Open runs first and identify only if open succeeded; whichever fails leaves its reason in
    // id.error.
    if (!connection.open(id.error) || !connection.identify(id.error)) return id;
    const ParamStore& s = connection.store();
    id.identified = true;
    id.model = s.deviceModel.utf8();
    id.protocol = static_cast<int>(s.protocolVersion.load());
    // The mode is clamped into 0..3 before it indexes modeNames, so a reported mode of 7 is read
    // as 3.
    id.mode = std::clamp(static_cast<int>(s.currentMode.load()), 0, 3);
    id.modeName = s.modeNames[static_cast<std::size_t>(id.mode)].utf8();
    return id;
}

std::string padded(const std::string& text, std::size_t width) {
    // Pads and never truncates: width 5 turns "ab" into "ab   ", and a longer text is returned as
    // it is.
    return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

}  // namespace

int runOnUnit(const ConnectionOptions& base, const UnitCommand& command, Io& io) {
    ConnectionOptions options = base;
    options.note = [&io](const std::string& text) { io.note(text); };
    Connection unit(options);
    std::string error;
    if (!unit.open(error)) return io.fail(error);
    // Whatever the command made of a unit that stopped answering, the run
    // says so.
    const int code = command(unit, io);
    // The answered check runs only after success, so a command's own failure code is kept
    // unchanged.
    if (code == kExitOk && !unit.answered(error)) return io.fail(error);
    return code;
}

int runOnEveryUnit(const std::vector<UnitListing>& units, const ConnectionOptions& options,
                   const UnitCommand& command, Io& io) {
    // Each Run's Io refers to that Run's own streams, so every Run is heap-allocated and never
    // moved when the vector grows.
    struct Run {
        std::ostringstream out;  // the command's results: the result line stands for them
        std::ostringstream err;
        Io io{out, err};
        int code = kExitOk;
    };
    std::vector<std::unique_ptr<Run>> runs;
    for (std::size_t i = 0; i < units.size(); ++i) {
        runs.push_back(std::make_unique<Run>());
        // Each unit's Io keeps its failures so that failure() can supply the reason on the result
        // line later.
        runs.back()->io.keepFailures(true);
    }
    onEveryUnit(units.size(), [&](std::size_t i) {
        Run& run = *runs[i];
        const UnitListing& unit = units[i];
        // A unit the listing marks as unopenable fails without any connection being made.
        if (unit.problem != OpenError::None) {
            run.code =
                run.io.fail(unit.message.empty() ? "the unit cannot be opened" : unit.message);
            return;
        }
        ConnectionOptions one = options;
        one.path = unit.path;
        run.code = runOnUnit(one, command, run.io);
    });
    int code = kExitOk;
    // This runs only after every thread has joined, so each unit's messages and result line appear
    // together and in list order.
    for (std::size_t i = 0; i < units.size(); ++i) {
        const Run& run = *runs[i];
        const std::string label = unitLabel(i, units[i]);
        // The unit's messages, each marked with the unit.
        std::istringstream messages(run.err.str());
        for (std::string line; std::getline(messages, line);) {
            // The tool's own prefix is dropped before the label is added: "v36ctl: timeout" from
            // unit 2 becomes "2 SIM0002: timeout".
            const std::string prefix = "v36ctl: ";
            io.note(label + ": " +
                    (line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : line));
        }
        if (run.code == kExitOk) {
            io.out << label << ": ok\n";
        } else {
            const std::string why = run.io.failure();
            io.out << label << ": " << (why.empty() ? "failed" : why) << "\n";
            // The failure is also an error of the run, on the error stream.
            io.note(label + ": " + (why.empty() ? "failed" : why));
            code = kExitFailure;
        }
    }
    io.out.flush();
    return code;
}

int runList(const ConnectionOptions& options, bool json, Io& io) {
    const UnitList list = listAttached(*options.backend, options.debugTrace);
    if (!list.ok()) return io.fail(listFailure(list));
    const std::vector<UnitListing>& units = list.units;
    if (units.empty()) {
        io.note("no unit attached");
        // With --json an empty list still prints an empty array.
        if (json) io.out << "[]\n";
        return kExitOk;
    }
    std::vector<Identity> found(units.size());
    onEveryUnit(units.size(), [&](std::size_t i) {
        found[i] = identify(options, units[i], unitLabel(i, units[i]), io);
    });

    if (json) {
        Json all = Json::array();
        for (std::size_t i = 0; i < units.size(); ++i) {
            const Identity& id = found[i];
            // Every entry has every key; the keys that do not apply to the outcome stay null.
            Json entry = {{"index", static_cast<int>(i + 1)},
                          {"serial", units[i].serial},
                          {"path", units[i].path},
                          {"model", nullptr},
                          {"protocol", nullptr},
                          {"mode", nullptr},
                          {"modeName", nullptr},
                          {"error", nullptr}};
            if (id.identified) {
                entry["model"] = id.model;
                entry["protocol"] = id.protocol;
                // The mode is shown one-based here and in the table: stored mode 0 appears as 1,
                // or M1.
                entry["mode"] = id.mode + 1;
                entry["modeName"] = id.modeName;
            } else {
                entry["error"] = id.error;
            }
            all.push_back(std::move(entry));
        }
        io.out << jsonText(all) << "\n";
        return kExitOk;
    }
    std::size_t serialWidth = 0;
    std::size_t pathWidth = 0;
    // The index column is as wide as the largest index: 12 units give a width of 2.
    const std::size_t indexWidth = std::to_string(units.size()).size();
    for (const UnitListing& u : units) {
        // An empty serial counts as width 1 because it is printed as "-".
        serialWidth = std::max(serialWidth, u.serial.empty() ? std::size_t{1} : u.serial.size());
        pathWidth = std::max(pathWidth, u.path.size());
    }
    for (std::size_t i = 0; i < units.size(); ++i) {
        const Identity& id = found[i];
        std::string what = id.error;
        if (id.identified) {
            what = id.model + ", protocol " + std::to_string(id.protocol) + ", mode M" +
                   std::to_string(id.mode + 1);
            if (!id.modeName.empty()) what += " (" + id.modeName + ")";
        }
        io.out << padded(std::to_string(i + 1), indexWidth) << "  "
               << padded(units[i].serial.empty() ? "-" : units[i].serial, serialWidth) << "  "
               << padded(units[i].path, pathWidth) << "  " << what << "\n";
    }
    io.out.flush();
    return kExitOk;
}

UnitChoice chooseUnits(LinkBackend& backend, const UnitRequest& request, bool debugTrace, Io& io) {
    UnitChoice choice;
    // Only --device and --all depend on the list; without them a failed listing is ignored and the
    // open that follows reports the problem.
    const bool needsList = request.device || request.all;
    const UnitList list = listAttached(backend, debugTrace);
    if (!list.ok()) {
        // Without a selector the unit is opened as ever, which says why.
        if (needsList) choice.exitCode = io.fail(listFailure(list));
        return choice;
    }
    const std::vector<UnitListing>& units = list.units;
    if (request.device) {
        const UnitSelection selected = selectUnit(units, *request.device);
        if (!selected.ok()) {
            // A selector that names no attached unit is a fact of the units
            // (1); an empty or ambiguous one is the command line's (2).
            const bool absent =
                selected.outcome == UnitSelection::Outcome::Unknown && !request.device->empty();
            choice.exitCode = absent ? io.fail("--device: " + selected.message)
                                     : io.usage("--device: " + selected.message);
            noteUnits(units, io);
            return choice;
        }
        // The selector's position indexes into the same list it was matched against.
        choice.path = units[selected.position].path;
        return choice;
    }
    if (request.all) {
        if (units.empty()) {
            choice.exitCode = io.fail("no unit attached");
            return choice;
        }
        choice.units = units;
        return choice;
    }
    // No unit or one: opened as ever (the first that opens).
    choice.none = units.empty();
    // With zero or one unit the path stays empty and the open takes the first unit that opens;
    // `none` tells the caller when there were zero.
    if (units.size() <= 1) return choice;
    // With several units, a command that changes a unit must name one, so this is a usage error
    // rather than a guess.
    if (!request.readOnly) {
        choice.exitCode = io.usage(unitsAttached(units.size()) + ": choose one with --device" +
                                   (request.allowsAll ? " or use --all" : ""));
        noteUnits(units, io);
        return choice;
    }
    // A read-only command takes the first listed unit and says so on the error stream, naming its
    // serial and path, or only its path when it has no serial.
    const UnitListing& first = units.front();
    io.note(unitsAttached(units.size()) + ": using 1 (" +
            (first.serial.empty() ? first.path : first.serial + ", " + first.path) + ")");
    choice.path = first.path;
    return choice;
}

}  // namespace v36::cli
