/*
 * Implements the v36ctl command line. run builds a CLI11 parser of global options and commands,
 * parses the arguments, checks how the options combine, and hands off to one handler. Commands
 * that need no unit (controls, dump, diff, design) and --file edits of a mode file return before
 * any link backend is created. The rest build a USB or virtual-unit backend, choose one unit or
 * every unit, and run one per-unit lambda on each. describe flattens a ParamStore into named
 * entries that dump, diff and push --dry-run share, while findMisstep and parseFailure turn parser
 * errors into the program's own "v36ctl: ..." messages.
 */
#include "cli/cli.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "build_info.h"
#include "cli/connection.h"
#include "cli/eq_command.h"
#include "cli/io.h"
#include "cli/json.h"
#include "cli/output_file.h"
#include "cli/serve.h"
#ifdef V36_WITH_MQTT
#include "cli/fleet_command.h"
#endif
#include "cli/target.h"
#include "cli/units.h"
#include "dsp/eq_model.h"
#include "dsp/filter_design.h"
#include "link/hid_backend.h"
#include "protocol/bytes.h"
#include "protocol/controls.h"
#include "protocol/edit.h"
#include "protocol/eq_access.h"
#include "protocol/mode_file.h"
#include "protocol/output_delay.h"
#include "protocol/request.h"
#include "protocol/senders.h"
#include "protocol/word_table.h"
#include "protocol/words.h"
#include "sim/virtual_units.h"

namespace v36::cli {

namespace {

// ---------------------------------------------------------------------------
// Values in display units

bool isIntegerKind(const WordInfo& info) {
    // Any word that is not a float is printed, and put in JSON, as an integer, so a word falls on
    // the integer side unless isFloat says otherwise.
    return !info.isFloat();
}

// Reads the word through the accessor of its kind; floats go through formatFloat, so the text form
// matches the other floats this file prints.
std::string wordText(const ParamStore& store, int word) {
    const WordInfo& info = wordInfo(word);
    if (isIntegerKind(info)) return std::to_string(store.params.getInt(word));
    return formatFloat(store.params.getFloat(word));
}

// The JSON twin of wordText: integer words stay JSON integers and floats stay JSON numbers, so get
// --json and dump --json keep each word's kind.
Json wordJson(const ParamStore& store, int word) {
    const WordInfo& info = wordInfo(word);
    if (isIntegerKind(info)) return store.params.getInt(word);
    return store.params.getFloat(word);
}

// Labels for the eight room-geometry speaker slots, indexed as speakerX and speakerY; the order
// differs from kTrimNames, so each table must stay matched to its own index.
const char* const kSpeakerNames[8] = {"Main L", "Center", "Main R", "Rear L",
                                      "Sub",    "Rear R", "Top L",  "Top R"};
// Labels for speakerLevel(0..7), whose channel order is not that of the room speakers: index 4
// here is "Center", there "Sub".
const char* const kTrimNames[8] = {"Main L", "Main R", "Rear L", "Rear R",
                                   "Center", "Sub",    "Top L",  "Top R"};

// The frequency is printed as stored, while gain and Q go through formatFloat like every other
// float in the text output.
std::string bandText(const BandRecord& r) {
    std::ostringstream s;
    s << "type " << r.type << ", " << r.freq << " Hz, " << formatFloat(r.gain) << " dB, Q "
      << formatFloat(r.q);
    return s.str();
}

Json bandJson(const BandRecord& r) {
    return {{"type", r.type}, {"freq", r.freq}, {"gain", r.gain}, {"q", r.q}};
}

// ---------------------------------------------------------------------------
// A store as named lines, for dump and diff

struct Entry {
    // The key that dump prints and that the JSON forms use as an object key; a repeated name would
    // overwrite the earlier entry in those objects.
    std::string name;
    std::string text;  // display form
    Json json;
};

// Lists every field of a store in a fixed order: the word table, the EQ bands, the crossover
// pairs, the room geometry, the speaker levels and the two source selections. printDifferences
// pairs two results entry by entry, so both calls must produce the same names in the same order.
std::vector<Entry> describe(const ParamStore& store) {
    std::vector<Entry> out;
    // One entry per word-table row, in table order, named as the table names it.
    for (const WordInfo& info : wordTable()) {
        out.push_back({info.name, wordText(store, info.word), wordJson(store, info.word)});
    }
    // The bands of every EQ, by EQ number and band (from 1), then the
    // split-filter pair of every delay channel.
    auto addRecord = [&](std::string name, const BandRecord& r) {
        out.push_back({std::move(name), bandText(r), bandJson(r)});
    };
    // EQ numbers start from 0 and band numbers from 1, so the first band of the first EQ is
    // "eq[0].band[1]".
    for (int eq = 0; eq < kEqCount; ++eq) {
        const auto records = readEqRecords(store, eq);
        for (std::size_t k = 0; k < records.size(); ++k) {
            addRecord("eq[" + std::to_string(eq) + "].band[" + std::to_string(k + 1) + "]",
                      records[k]);
        }
    }
    // Each delay channel adds two records under its en label, read from its group's block at the
    // split high-pass and low-pass positions for that channel.
    for (const DelayChannel& d : kDelayChannels) {
        const std::string base = std::string("crossover[") + d.en + "]";
        addRecord(base + ".highPass",
                  store.record(d.group->block, d.group->splitHighPass(d.channel)));
        addRecord(base + ".lowPass",
                  store.record(d.group->block, d.group->splitLowPass(d.channel)));
    }
    // The geometry is read by one call into a local copy, so every room entry comes from the same
    // reading.
    const SoundFieldGeometry g = store.soundField.get();
    // addInt and addFloat build the text and JSON forms from one value: ints as decimal text,
    // floats through formatFloat.
    auto addInt = [&](std::string name, int v) {
        out.push_back({std::move(name), std::to_string(v), v});
    };
    auto addFloat = [&](std::string name, float v) {
        out.push_back({std::move(name), formatFloat(v), v});
    };
    addInt("room.width", g.roomWidth);
    addInt("room.height", g.roomHeight);
    addFloat("room.listenerX", g.listenerX);
    addFloat("room.listenerY", g.listenerY);
    // Eight speakers, each giving an x entry and a y entry under its kSpeakerNames label, for
    // example "room.speaker[Sub].x".
    for (std::size_t k = 0; k < 8; ++k) {
        const std::string base = std::string("room.speaker[") + kSpeakerNames[k] + "]";
        addFloat(base + ".x", g.speakerX[k]);
        addFloat(base + ".y", g.speakerY[k]);
    }
    // Speaker levels take their label from kTrimNames at index k, so speakerLevel(4) is listed as
    // "speakerLevel[Center]".
    for (int k = 0; k < 8; ++k)
        addFloat(std::string("speakerLevel[") + kTrimNames[k] + "]", store.speakerLevel(k));
    addInt("musicSource", store.musicSource.load());
    addInt("hdmiInput", store.hdmiInput.load());
    return out;
}

// ---------------------------------------------------------------------------
// Commands

struct Globals {
    // Values of the top-level options, filled in by the parser. The sim options are kept as text
    // and parsed only after parsing, so their errors can name the option.
    bool simulate = false;
    bool trace = false;
    bool debugTrace = false;
    std::string simState;
    std::string simLatency;
    std::string simUnits;
    std::vector<std::string> simFaults;
    std::string device;
};

}  // namespace

// Used before the Range checks in design, so text with trailing characters, inf and nan are
// refused with a message of their own.
CLI::Validator finiteNumber() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            // strtod stops at the first character it cannot use. The text counts as a number only
            // when end reaches the text's end, so "12abc" is refused.
            char* end = nullptr;
            const double d = std::strtod(text.c_str(), &end);
            // For "" strtod leaves end at the start, which is also the end, so the empty test is
            // needed next to the end test.
            if (text.empty() || end != text.c_str() + text.size()) return "not a number: " + text;
            // "inf" and "nan" parse in full under strtod but are refused here.
            if (!std::isfinite(d)) return "not a finite number: " + text;
            return {};
        },
        "FINITE");
}

namespace {

// Loads a mode file over whatever the store holds and keeps only the failure's detail text in
// error; every caller resets the store to defaults first.
bool loadInto(ParamStore& store, const std::string& path, std::string& error) {
    const FileResult r = loadModeFile(store, pathFromText(path));
    if (!r) {
        error = r.error.detail;
        return false;
    }
    return true;
}

// Prints every field of a mode file, either as "name = value" lines or as one JSON object keyed by
// name.
int cmdDump(const std::string& path, bool json, Io& io) {
    ParamStore store;
    // Defaults come first, so any field the load leaves alone prints its default value.
    store.resetToDefaults();
    std::string error;
    if (!loadInto(store, path, error)) return io.fail(error);
    const auto entries = describe(store);
    if (json) {
        Json j = Json::object();
        for (const auto& e : entries)
            j[e.name] = e.json;
        io.out << jsonText(j) << "\n";
    } else {
        for (const auto& e : entries)
            io.out << e.name << " = " << e.text << "\n";
    }
    return kExitOk;
}

// The fields of `b` that differ from `a`, as "name: a -> b" lines or one
// JSON object of [a, b] pairs; how many there are.
std::size_t printDifferences(const ParamStore& a, const ParamStore& b, bool json, Io& io) {
    // Both stores are described in the same way, so entry i of ea and entry i of eb name the same
    // field.
    const auto ea = describe(a);
    const auto eb = describe(b);
    Json j = Json::object();
    std::size_t count = 0;
    // Names come from a. The text form shows both display forms side by side, for example
    // "micVolume: 10 -> 12".
    for (std::size_t i = 0; i < ea.size(); ++i) {
        // Compared as printed: the same single is the same value, NaN included.
        if (jsonText(ea[i].json) == jsonText(eb[i].json)) continue;
        ++count;
        if (json) {
            j[ea[i].name] = Json::array({ea[i].json, eb[i].json});
        } else {
            io.out << ea[i].name << ": " << ea[i].text << " -> " << eb[i].text << "\n";
        }
    }
    if (json) io.out << jsonText(j) << "\n";
    return count;
}

// As diff(1): 0 when the files hold the same, 1 when they differ, 2 when
// one cannot be read.
int cmdDiff(const std::string& pathA, const std::string& pathB, bool json, Io& io) {
    // Each file gets its own store, started from defaults, so neither inherits the other's fields.
    ParamStore a;
    ParamStore b;
    a.resetToDefaults();
    b.resetToDefaults();
    std::string error;
    // The || stops at the first file that fails, so error holds that file's message; an unreadable
    // file is a usage exit, the 2 of diff(1).
    if (!loadInto(a, pathA, error) || !loadInto(b, pathB, error)) return io.usage(error);
    // Any difference at all gives kExitFailure, the 1 of diff(1).
    return printDifferences(a, b, json, io) == 0 ? kExitOk : kExitFailure;
}

// push --dry-run: what pushing the file would change on the unit, pulled
// first; nothing is sent.
int pushDryRun(Connection& unit, const std::string& path, Io& io) {
    // The unit's state is pulled first, and a failed pull ends the dry run before the file is
    // read.
    std::string error;
    if (!unit.pull(error)) return io.fail(error);
    // The pulled state is copied as an image into two fresh stores, so loading the file alters
    // copies and never the connection's own store.
    const ModeImage now = captureModeImage(unit.store());
    ParamStore before;
    ParamStore after;
    before.resetToDefaults();
    after.resetToDefaults();
    // Both stores now hold the same image, so only what loading the file changes shows up, printed
    // as "name: now -> file".
    applyModeImage(before, now);
    applyModeImage(after, now);
    if (!loadInto(after, path, error)) return io.fail(error);
    if (printDifferences(before, after, false, io) == 0) io.note("the unit holds the file already");
    return kExitOk;
}

// Formats a report as upper-case hex bytes separated by single spaces: bytes 0x01 and 0xAB give
// "01 AB".
std::string hex(const Report& r) {
    std::string out;
    // Four chars hold " XX" and its terminator, the widest piece written.
    char buf[4];
    for (std::size_t i = 0; i < r.size(); ++i) {
        std::snprintf(buf, sizeof buf, i == 0 ? "%02X" : " %02X", r[i]);
        out += buf;
    }
    return out;
}

// Defaults for design. run marks type, freq, q and gain as required, so only the optional bank and
// index rely on being left unset.
struct DesignArgs {
    int type = kPeq;
    double freq = 1000.0;
    double q = 1.414;
    double gain = 0.0;
    std::optional<int> bank;
    std::optional<int> index;
    bool json = false;
};

// Designs one section at kSampleRate and prints its five coefficients. When a bank and an index
// are given, it also prints the report that would carry them.
int cmdDesign(const DesignArgs& a, Io& io) {
    // CLI11 sees the two options separately, so giving one without the other is refused here as a
    // usage error.
    if (a.bank.has_value() != a.index.has_value()) {
        return io.usage("design: --bank and --index go together");
    }
    const SectionCoefficients c = DesignSection(a.type, a.freq, a.q, a.gain, kSampleRate);
    std::optional<Report> report;
    if (a.bank) {
        // The coefficient words are packed into a parameter report for that bank and section; the
        // report is only printed, never sent.
        report = Senders::buildParam(*a.bank, *a.index, coefficientWords(c));
    }
    // %.9g keeps nine significant digits, enough for any single-precision value to read back
    // exactly.
    auto g = [](double v) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.9g", v);
        return std::string(buf);
    };
    if (a.json) {
        // The coefficients as the singles the unit receives.
        auto single = [](double v) { return static_cast<float>(v); };
        Json j = {{"a1", single(c.a1)},
                  {"a2", single(c.a2)},
                  {"b0", single(c.b0)},
                  {"b1", single(c.b1)},
                  {"b2", single(c.b2)}};
        if (report) j["report"] = hex(*report);
        io.out << jsonText(j) << "\n";
    } else {
        io.out << "A1 " << g(c.a1) << "\nA2 " << g(c.a2) << "\nB0 " << g(c.b0) << "\nB1 " << g(c.b1)
               << "\nB2 " << g(c.b2) << "\n";
        if (report) io.out << "report " << hex(*report) << "\n";
    }
    return kExitOk;
}

// get and set, on the unit or on a mode file. A set is the request every
// front end makes of the value, refused with the reason when it breaks a
// rule (a unit's volume limit included).
int runGetSet(EditTarget& target, int word, const std::optional<WordValue>& value, Io& io) {
    // The target is loaded for both get and set, so a set edits the current values of the unit or
    // of the file.
    std::string error;
    if (!target.load(error)) return io.fail(error);
    if (value) {
        // Takes the parsed value's own field, f for float words and i otherwise, and widens it to
        // double for requestWord.
        const double asked = wordInfo(word).isFloat() ? static_cast<double>(value->f)
                                                      : static_cast<double>(value->i);
        // Under RequestPolicy::Refuse, a value that breaks a rule comes back in r.refused with its
        // reason. The unit-attached flag lets unit-only rules such as the volume limit apply.
        RequestResult r =
            requestWord(target.store(), word, asked, target.unitAttached(), RequestPolicy::Refuse);
        // A volume-limit refusal exits as a failure, and every other refusal exits as a usage
        // error.
        if (!r.ok()) {
            // The unit's limit is a fact of the unit, the rest of the request.
            return r.refused->rule == RequestRule::VolumeLimit ? io.fail(r.why())
                                                               : io.usage(r.why());
        }
        // The edit goes through the target's editor, then finish writes the file or sends the
        // change to the unit; a failed finish is a failure exit and prints no value.
        target.editor().apply(std::move(*r.edit));
        if (!target.finish(error)) return io.fail(error);
    }
    // The value is read back from the store after the edit, so set prints what the store now
    // holds, not the text it was given.
    io.out << wordText(target.store(), word) << "\n";
    return kExitOk;
}

// Where the command line goes wrong before its command is complete: a word
// that names no command where a command is due, or (with no command at
// all) an option that is none. Empty when the parser's own message says it.
struct Misstep {
    std::string path;  // the commands read, " eq" (for the message and its help)
    std::string message;
};

// Lets "-3" or "-0.5" pass through findMisstep as a value rather than an option.
bool isNumber(const std::string& text) {
    char* end = nullptr;
    std::strtod(text.c_str(), &end);
    return !text.empty() && end == text.c_str() + text.size();
}

// Looks up the option's name in the commands read so far, innermost first. Only the part before
// any "=" is used, so "--device=2" looks up "--device".
const CLI::Option* findOption(const std::vector<const CLI::App*>& chain, const std::string& arg) {
    const std::string name = arg.substr(0, arg.find('='));
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if (const CLI::Option* option = (*it)->get_option_no_throw(name)) return option;
    return nullptr;
}

// Replays the arguments through the command tree. It finds the first word that names no command,
// or an unknown option before any command. The message is left empty when the parser's own error
// says it better, such as an option missing its value.
Misstep findMisstep(const CLI::App& app, const std::vector<std::string>& args) {
    Misstep m;
    // chain holds the root and every command read so far; a size of 1 means no command has been
    // read yet.
    std::vector<const CLI::App*> chain{&app};
    auto commandsOf = [](const CLI::App* at) { return at->get_subcommands({}); };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") break;
        // A dash argument that is not a number is treated as an option, and a lone "-" is a plain
        // word because of the size check.
        if (a.size() > 1 && a[0] == '-' && !isNumber(a)) {
            const CLI::Option* option = findOption(chain, a);
            // Unknown options are reported only before any command, and -h and --help never count
            // as unknown. After a command, the parser's message is used, since the command's own
            // options are left to it.
            if (!option && a != "-h" && a != "--help" && chain.size() == 1) {
                m.message = "unknown option \"" + a + "\"";
                return m;
            }
            // An option that takes a value, written without "=", uses up the next argument, so
            // "--device 2 info" skips "2". When nothing follows, the parser reports the missing
            // value.
            if (option && a.find('=') == std::string::npos &&
                option->get_items_expected_max() > 0) {
                // An option without its value: the parser says so.
                if (++i == args.size()) return {};
            }
            continue;
        }
        // A plain word is read as a command of the innermost command, if that command has any.
        const CLI::App* at = chain.back();
        const auto commands = commandsOf(at);
        // A command without subcommands takes the rest of the line as its own arguments, and those
        // are not checked here.
        if (commands.empty()) break;  // the command's own arguments
        const CLI::App* next = nullptr;
        // Each subcommand's check_name is tried on the word, and the last match wins.
        for (const CLI::App* c : commands)
            if (c->check_name(a)) next = c;
        if (!next) {
            m.message = "unknown command \"" + a + "\"";
            return m;
        }
        // "mode recall 2" builds the chain root, mode, recall and the path " mode recall"; "2" is
        // then left as recall's own argument.
        chain.push_back(next);
        m.path += " " + next->get_name();
    }
    // When the words end at a command that needs a subcommand, as in "v36ctl mode", the message
    // names what is missing.
    if (chain.back()->get_require_subcommand_min() > 0 && m.message.empty()) {
        m.message = chain.size() == 1 ? "a command is required" : "a subcommand is required";
    }
    return m;
}

// A command line the parser refused, said as every other error of the
// program: "v36ctl: ..." lines on the error stream, with where to look.
int parseFailure(CLI::App& app, const CLI::ParseError& e, const std::vector<std::string>& args,
                 Io& io) {
    // The replay gives the command path for both the prefix and the help hint, for example "mode:
    // a subcommand is required; see v36ctl mode --help".
    const Misstep misstep = findMisstep(app, args);
    const std::string help = "; see v36ctl" + misstep.path + " --help";
    // The path begins with a space, and substr(1) drops it before the path prefixes the message.
    const std::string where = misstep.path.empty() ? "" : misstep.path.substr(1) + ": ";
    if (!misstep.message.empty()) return io.usage(where + misstep.message + help);
    // Otherwise the parser's own text is used, with trailing newlines trimmed so no blank line
    // follows.
    std::string text = e.what();
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    // The parser's sentences begin in capitals; these messages do not.
    if (text.size() > 1 && std::isupper(static_cast<unsigned char>(text[0])) &&
        !std::isupper(static_cast<unsigned char>(text[1])) && text[1] != ':') {
        // The second-letter checks leave acronyms and "X:" labels as they are: "Could not convert"
        // becomes "could not convert", but an all-capitals word stays.
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    }
    // The parser's text may span several lines. Each line becomes its own usage line, with the
    // path prefix on the first line and the help hint on the last.
    std::istringstream lines(where + text + help);
    int code = kExitUsage;
    for (std::string line; std::getline(lines, line);)
        code = io.usage(line);
    return code;
}

// get NAME...: one pull, then one name's value as it is, several as a line
// "name value" each, or with --json one object of them all.
int runGet(EditTarget& target, const std::vector<int>& words, bool json, Io& io) {
    // One load serves every name, so several names cost a single pull from the unit.
    std::string error;
    if (!target.load(error)) return io.fail(error);
    if (json) {
        Json j = Json::object();
        for (int word : words)
            j[wordInfo(word).name] = wordJson(target.store(), word);
        io.out << jsonText(j) << "\n";
    } else if (words.size() == 1) {
        // With one name the output is the bare value; with two or more, each line also carries the
        // name.
        io.out << wordText(target.store(), words.front()) << "\n";
    } else {
        for (int word : words)
            io.out << wordInfo(word).name << " " << wordText(target.store(), word) << "\n";
    }
    return kExitOk;
}

// controls: every name `set` takes, with what it may be set to and what the
// window calls it; from the control table, no unit needed.
int cmdControls(bool json, Io& io) {
    // Only settable controls are listed, in control-table order, in both output forms.
    if (json) {
        // Whole numbers as integers, as `get --json` prints an integer word.
        auto number = [](double v) -> Json {
            // Whole values below 1e15 in magnitude become JSON integers, so a step of 1.0 prints 1
            // while 0.5 stays 0.5; the bound keeps the long long cast exact.
            if (std::trunc(v) == v && std::fabs(v) < 1e15) return static_cast<long long>(v);
            return v;
        };
        Json all = Json::array();
        for (const ControlInfo& c : controlTable()) {
            if (!c.settable()) continue;
            all.push_back({{"name", c.name},
                           {"lo", number(c.lo)},
                           {"hi", number(c.hi)},
                           {"step", number(c.step)},
                           {"unit", c.unit},
                           {"default", number(c.defaultValue)},
                           {"integer", c.integer},
                           {"en", c.en},
                           {"zh", c.zh}});
        }
        io.out << jsonText(all) << "\n";
        return kExitOk;
    }
    // The longest settable name sets the column width, so every range starts in the same column:
    // with names of 4 and 10 characters, the shorter one gets 6 spaces of padding.
    std::size_t width = 0;
    for (const ControlInfo& c : controlTable())
        if (c.settable()) width = std::max(width, c.name.size());
    for (const ControlInfo& c : controlTable()) {
        if (!c.settable()) continue;
        const std::string unit = c.unit.empty() ? "" : " " + c.unit;
        // width minus the name's size cannot go below zero, because width is the maximum over the
        // same settable names.
        io.out << c.name << std::string(width - c.name.size(), ' ') << "  " << singleText(c.lo)
               << ".." << singleText(c.hi) << unit << ", step " << singleText(c.step)
               << ", default " << singleText(c.defaultValue) << "  " << c.en << " / " << c.zh
               << "\n";
    }
    return kExitOk;
}

}  // namespace

// The entry point for the real program. It runs the vector form with the default environment, then
// reports a failed write to standard output.
int run(int argc, char** argv) {
#ifdef SIGPIPE
    // A reader that went away makes a write fail (EPIPE), reported as an
    // error, instead of ending the program without a word.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    // argv[0] is skipped; with argc 0 the list is empty instead of reading past argv.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const int code = run(args, RunEnvironment{});
    // errno is cleared so that any value seen after the flush comes from the flush. EIO stands in
    // when the stream failed without setting errno.
    errno = 0;
    std::cout.flush();
    // Only a run that otherwise succeeded is turned into a failure, so an earlier error keeps its
    // own exit code.
    if (!std::cout && code == kExitOk) {
        const int error = errno != 0 ? errno : EIO;
        std::cerr << "v36ctl: cannot write standard output: "
                  << std::generic_category().message(error) << "\n";
        return kExitFailure;
    }
    return code;
}

// Declares the whole command line, parses it, then checks and dispatches in a fixed order: sim
// options, offline commands, EQ preparation, the push file, names and values, serve, --file edits,
// and last the units. Each step returns on its first error, so no unit is opened while something
// on the line is still wrong.
int run(const std::vector<std::string>& args, const RunEnvironment& env) {
    Io io(*env.out, *env.err);
    CLI::App app{"v36ctl: the command-line tool for the V36 DSP unit and its mode files", "v36ctl"};
    // Exactly one top-level command is required; a line with none is a parse error, worded by
    // findMisstep.
    app.require_subcommand(1);
    app.footer(
        "Exit codes:\n"
        "  0  done\n"
        "  1  failed: the unit, a file or the broker (a --device that fits no attached unit, "
        "any unit of --all)\n"
        "  2  usage: the command line (an unknown command, name or value)\n"
        "diff, as diff(1): 0 the same, 1 different, 2 a file cannot be read");
    app.set_version_flag("--version", std::string("v36ctl ") + kVersion,
                         "Print the version and exit");
    // Takes the top-level options' values, which are read only after the parse.
    Globals globals;
    app.add_flag("--simulate", globals.simulate, "Use the virtual unit instead of hardware");
    app.add_option("--sim-state", globals.simState,
                   "Start the virtual unit from a mode file (with --simulate)");
    app.add_option("--sim-latency", globals.simLatency,
                   "The virtual unit's time from a report to its answer, in ms (with --simulate)");
    app.add_option("--sim-units", globals.simUnits,
                   "Start this many virtual units (1..64; with --simulate), serials SIM0001 on");
    app.add_option("--sim-fault", globals.simFaults,
                   "A fault of the virtual units (with --simulate): silent, drop=PERCENT, "
                   "garbage=PERCENT, unplug-after=N, model=TEXT or protocol=N; N:FAULT for "
                   "unit N only; repeatable");
    auto* deviceOpt = app.add_option(
        "--device", globals.device,
        "The unit to talk to when several are attached: its index from `list`, its serial "
        "number or its path");
    app.add_flag("--trace", globals.trace,
                 "Print every report written (TX) and read (RX) on standard error");
    app.add_flag("--debug-trace", globals.debugTrace,
                 "Print the link's debug traces on standard error (also V36_DEBUG_TRACE=1)");

    // Filled in by eqArgs.prepare when it fails, then returned as the run's exit code.
    int exitCode = kExitOk;

    // list
    auto* list = app.add_subcommand("list", "List every attached unit and identify each");
    bool listJson = false;
    list->add_flag("--json", listJson, "Print JSON");

    // info
    auto* info = app.add_subcommand("info", "Identify the unit and print what it reports");
    bool infoJson = false;
    info->add_flag("--json", infoJson, "Print JSON");

    // pull / push
    auto* pull = app.add_subcommand("pull", "Read the unit's whole state into a mode file");
    std::string pullOut;
    pull->add_option("-o,--output", pullOut,
                     "The mode file to write (.ev36; - for standard output)")
        ->required();
    auto* push = app.add_subcommand("push", "Load a mode file and write it all to the unit");
    std::string pushIn;
    bool noStore = false;
    push->add_option("file", pushIn, "The mode file (.ev36)")->required();
    push->add_flag("--no-store", noStore, "Do not store a default-mode file into its memory mode");
    bool pushDry = false;
    push->add_flag("--dry-run", pushDry,
                   "Pull the unit and print what the file would change (\"name: now -> file\"); "
                   "send nothing");
    // --all: the same command to every attached unit at once.
    bool all = false;
    // One all flag is bound to push, set, mode recall and, with MQTT, serve, so --all on any of
    // them sets the same variable.
    const char* const allHelp = "The same command to every attached unit, at once";
    push->add_flag("--all", all, allHelp);

    // get / set
    auto* get = app.add_subcommand(
        "get",
        "Read parameters by name (one pull): one name prints its value, several a line "
        "\"name value\" each");
    std::vector<std::string> getNames;
    bool getJson = false;
    get->add_option("name", getNames, "e.g. micVolume, outMain.level[0], echoATime[2]")->required();
    get->add_flag("--json", getJson, "Print one JSON object of the names and their values");
    auto* set = app.add_subcommand("set", "Write one parameter by name and send it");
    std::string setName;
    std::string setValue;
    set->add_option("name", setName, "e.g. micVolume, outSub.compRatio")->required();
    set->add_option("value", setValue, "The value in display units")->required();
    set->add_flag("--all", all, allHelp);
    std::string modeFile;
    // One modeFile serves both get and set, so a --file on either is seen in one place.
    for (auto* command : {get, set}) {
        command->add_option("--file", modeFile,
                            "Read or edit this mode file (.ev36) instead of a unit; no unit is "
                            "needed");
    }

    // mode
    auto* mode = app.add_subcommand("mode", "Recall or store a memory mode");
    mode->require_subcommand(1);
    // Shared by recall and store. The user gives 1..4, and the unit calls receive modeNumber - 1.
    int modeNumber = 1;
    auto* recall = mode->add_subcommand("recall", "Recall memory mode N (1..4) and pull");
    recall->add_option("N", modeNumber, "1..4")->required()->check(CLI::Range(1, 4));
    recall->add_flag("--all", all, allHelp);
    auto* store = mode->add_subcommand("store", "Store the unit's live set into mode N (1..4)");
    store->add_option("N", modeNumber, "1..4")->required()->check(CLI::Range(1, 4));

    // controls
    auto* controls = app.add_subcommand(
        "controls", "List every name set takes: range, step, unit, default and caption");
    bool controlsJson = false;
    controls->add_flag("--json", controlsJson, "Print JSON");

    // dump / diff
    auto* dump = app.add_subcommand("dump", "Print every field of a mode file");
    std::string dumpIn;
    bool dumpJson = false;
    dump->add_option("file", dumpIn, "The mode file (.ev36)")->required();
    dump->add_flag("--json", dumpJson, "Print JSON");
    auto* diff = app.add_subcommand("diff", "Print the fields that differ between two mode files");
    std::string diffA;
    std::string diffB;
    bool diffJson = false;
    diff->add_option("a", diffA, "First mode file")->required();
    diff->add_option("b", diffB, "Second mode file")->required();
    diff->add_flag("--json", diffJson, "Print JSON");

    // design
    auto* design = app.add_subcommand("design", "Design one filter section");
    DesignArgs designArgs;
    // Hold the --bank and --index values, whose ranges CLI::Range checks at parse time.
    int bank = 0;
    int index = 0;
    design->add_option("--type", designArgs.type, "Filter type code 0..255")
        ->required()
        ->check(CLI::Range(0, 255));
    design->add_option("--freq", designArgs.freq, "Frequency in Hz")
        ->required()
        ->check(finiteNumber())
        ->check(CLI::Range(1.0, 23999.0));
    design->add_option("--q", designArgs.q, "Q")
        ->required()
        ->check(finiteNumber())
        ->check(CLI::Range(0.01, 100.0));
    design->add_option("--gain", designArgs.gain, "Gain in dB")
        ->required()
        ->check(finiteNumber())
        ->check(CLI::Range(-30.0, 30.0));
    auto* bankOpt = design->add_option("--bank", bank, "Filter bank 1..9")->check(CLI::Range(1, 9));
    auto* indexOpt = design->add_option("--index", index, "Section index in the bank")
                         ->check(CLI::Range(0, 255));
    design->add_flag("--json", designArgs.json, "Print JSON");

    // remote
    auto* remote = app.add_subcommand("remote", "Save or load the learned remote keys");
    remote->require_subcommand(1);
    std::string remoteFile;
    auto* remoteSave = remote->add_subcommand("save", "Read the unit's keys into a file");
    remoteSave
        ->add_option("file", remoteFile, "The remote data file (.remo; - for standard output)")
        ->required();
    auto* remoteLoad = remote->add_subcommand("load", "Load a file and store its keys in the unit");
    remoteLoad->add_option("file", remoteFile, "The remote data file (.remo)")->required();

    // eq
    EqArgs eqArgs;
    // addEqCommands adds the eq commands and receives modeFile, the variable that get and set use
    // for --file.
    addEqCommands(app, eqArgs, modeFile);

    // serve
    ServeArgs serveArgs;
    addServeCommand(app, serveArgs);
#ifdef V36_WITH_MQTT
    serveArgs.command->add_flag("--all", all,
                                "With --mqtt: every attached unit on the broker, each a room");
#endif
#ifdef V36_WITH_MQTT
    // fleet
    FleetArgs fleetArgs;
    addFleetCommand(app, fleetArgs);
#endif

    try {
        // CLI11's vector form of parse takes the arguments last first, hence the reversed copy;
        // args itself stays in order for findMisstep.
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        // --help and --version end the run here, on standard output.
        if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
            // Help and version arrive as a ParseError carrying the success exit code, and app.exit
            // prints them on io.out.
            app.exit(e, io.out, *env.err);
            return kExitOk;
        }
        return parseFailure(app, e, args, io);
    }

    // The sim options are checked before any other work, so a misuse is reported without touching
    // a unit or a file.
    if (!globals.simState.empty() && !globals.simulate) {
        return io.usage("--sim-state needs --simulate");
    }
    VirtualUnitConfig unitConfig;
    // One virtual unit, unless --sim-units says otherwise.
    int unitCount = 1;
    if (!globals.simLatency.empty() || !globals.simFaults.empty() || !globals.simUnits.empty()) {
        if (!globals.simulate) {
            return io.usage("--sim-units, --sim-latency and --sim-fault need --simulate");
        }
        if (!globals.simLatency.empty()) {
            const std::string why = applySimLatency(unitConfig, globals.simLatency);
            if (!why.empty()) return io.usage("--sim-latency: " + why);
        }
        if (!globals.simUnits.empty()) {
            const std::string why = parseSimUnits(globals.simUnits, unitCount);
            if (!why.empty()) return io.usage("--sim-units: " + why);
        }
    }
    // The run's virtual units keep no traffic log.
    unitConfig.recording = false;
    // The per-unit configs are built once the count is known, so a fault written as "N:FAULT" can
    // address unit N.
    std::vector<VirtualUnitConfig> unitConfigs = virtualUnitConfigs(unitCount, unitConfig);
    for (const std::string& fault : globals.simFaults) {
        const std::string why = applySimFault(unitConfigs, fault);
        if (!why.empty()) return io.usage("--sim-fault: " + why);
    }
    // --device names one unit and --all names every unit, so the pair is refused before any unit
    // is chosen.
    if (*deviceOpt && all) return io.usage("--device and --all do not go together");

        // Offline commands.
#ifdef V36_WITH_MQTT
    if (*fleetArgs.command) return runFleet(fleetArgs);
#endif
    // These commands read only files or tables, and they return before any backend is made.
    if (*controls) return cmdControls(controlsJson, io);
    if (*dump) return cmdDump(dumpIn, dumpJson, io);
    if (*diff) return cmdDiff(diffA, diffB, diffJson, io);
    // The bank and index ints are copied only when given, so cmdDesign can tell "not given" from
    // 0.
    if (*design) {
        if (*bankOpt) designArgs.bank = bank;
        if (*indexOpt) designArgs.index = index;
        return cmdDesign(designArgs, io);
    }
    // given() tells whether any eq command was parsed; a failed prepare returns the exit code it
    // set.
    const bool eqCommand = eqArgs.given();
    if (eqCommand && !eqArgs.prepare(io, exitCode)) return exitCode;
    // An eq command's own --all joins the shared flag, so the unit request below treats it like
    // the others.
    all = all || eqArgs.all;
    // The file a push sends is read before any unit is opened: one that
    // cannot be read is said once, not once per unit.
    if (*push) {
        // The loaded probe is thrown away; all that matters here is whether the file loads.
        ParamStore probe;
        probe.resetToDefaults();
        std::string error;
        if (!loadInto(probe, pushIn, error)) return io.fail(error);
        // A dry run prints one unit's differences, so --all is refused with it.
        if (pushDry && all) return io.usage("push --dry-run goes to one unit: leave out --all");
    }

    // Names and values are checked before the unit is opened.
    std::optional<int> word;
    // Names are resolved and the set value parsed here, so a typo becomes a usage error before any
    // unit is opened.
    std::optional<WordValue> value;
    std::vector<int> getWords;
    for (const std::string& name : getNames) {
        const std::optional<int> found = findWord(name);
        if (!found) return io.usage("no parameter named \"" + name + "\"");
        getWords.push_back(*found);
    }
    if (*set) {
        word = findWord(setName);
        if (!word) return io.usage("no parameter named \"" + setName + "\"");
        std::string why;
        // On failure, parseWordValue fills in why, which becomes the usage message.
        value = parseWordValue(*word, setValue, why);
        if (!value) return io.usage(why);
    }

    if (*serveArgs.command) {
        const std::string why = checkServeArgs(serveArgs);
        if (!why.empty()) return io.usage(why);
        if (all && serveArgs.mqtt.empty()) return io.usage("serve --all goes with --mqtt");
        // Called only for serve, after its arguments pass and before any unit is opened.
        holdStopSignals();
    }

    // A mode file edited with no unit attached.
    if (!modeFile.empty()) {
        // A mode-file edit has no unit, so the sim options are refused with it.
        if (globals.simulate || !globals.simState.empty()) {
            return io.usage("--file edits a mode file with no unit: leave out --simulate");
        }
        if (*deviceOpt || all) return io.usage("--file edits a mode file: no --device or --all");
        // The file target takes a unit's place, so the same runEq, runGet and runGetSet work on
        // it.
        ModeFileTarget target(pathFromText(modeFile));
        if (eqCommand) return runEq(target, eqArgs, io);
        if (*get) return runGet(target, getWords, getJson, io);
        return runGetSet(target, *word, value, io);
    }

    // Commands on the units: the USB units, or the virtual units of this run
    // (or of the caller).
    std::unique_ptr<LinkBackend> ownUnits;
    // A caller may supply its own backend in env.units. Only when it does not does run create one,
    // owned by ownUnits until run returns.
    LinkBackend* units = env.units;
    if (!units) {
        if (globals.simulate) {
            if (!globals.simState.empty()) {
                // Every virtual unit starts from the file, volumes and all.
                ParamStore state;
                state.resetToDefaults();
                std::string error;
                if (!loadInto(state, globals.simState, error)) return io.fail(error);
                // The file is loaded once and its image copied into every config, so all virtual
                // units start from the same state.
                const ModeImage image = captureModeImage(state);
                for (VirtualUnitConfig& config : unitConfigs)
                    config.startState = image;
            }
            // unitConfigs is moved into the backend and not used again in this run.
            ownUnits = std::make_unique<VirtualUnits>(std::move(unitConfigs));
        } else {
            // Without --simulate, the attached USB HID units are used.
            ownUnits = std::make_unique<HidBackend>();
        }
        units = ownUnits.get();
    }
    ConnectionOptions options;
    options.simulate = globals.simulate;
    options.trace = globals.trace;
    options.debugTrace = globals.debugTrace;
    options.backend = units;
    // list chooses no unit and goes to runList with the backend in options.
    if (*list) return runList(options, listJson, io);

    // What the command does with one unit: the same for one unit and for
    // each unit of --all.
    const UnitCommand onUnit = [&](Connection& unit, Io& out) -> int {
        // Captures the parsed values by reference and checks the commands in order; the first
        // parsed command decides, and a line with none of them returns ok.
        std::string error;
        if (*info) {
            if (!unit.identify(error)) return out.fail(error);
            return unit.printInfo(infoJson, out.out) ? kExitOk : kExitFailure;
        }
        if (*pull) {
            if (!unit.pull(error)) return out.fail(error);
            return writeOutput(pullOut, encodeModeFile(captureModeImage(unit.store())), out);
        }
        // The dry run is checked before the plain push, which would otherwise catch it.
        if (*push && pushDry) return pushDryRun(unit, pushIn, out);
        if (*push) {
            if (!unit.pushFile(pathFromText(pushIn), !noStore, error)) return out.fail(error);
            return kExitOk;
        }
        // UnitTarget lets get, set and eq share their code with the --file path.
        UnitTarget target(unit);
        if (*get) return runGet(target, getWords, getJson, out);
        if (*set) return runGetSet(target, *word, value, out);
        if (*recall) {
            // The unit counts modes from 0 and the command line from 1, so "mode recall 1" asks
            // the unit for mode 0.
            if (!unit.recallMode(modeNumber - 1, error)) return out.fail(error);
            return kExitOk;
        }
        if (*store) {
            if (!unit.storeMode(modeNumber - 1, error)) return out.fail(error);
            return kExitOk;
        }
        if (*remoteSave) {
            // With "-" the keys are pulled and written to standard output, instead of going to a
            // file through saveRemote.
            if (remoteFile == "-") {
                if (!unit.pull(error)) return out.fail(error);
                return writeResults(unit.store().remoteKeyTable.snapshot(), out);
            }
            if (!unit.saveRemote(pathFromText(remoteFile), error)) return out.fail(error);
            return kExitOk;
        }
        if (*remoteLoad) {
            if (!unit.loadRemote(pathFromText(remoteFile), error)) return out.fail(error);
            return kExitOk;
        }
        if (eqCommand) return runEq(target, eqArgs, out);
        if (*serveArgs.command) return runServe(unit, serveArgs);
        return kExitOk;
    };

    // Tells chooseUnits which unit the command wants, whether it only reads, and whether it may go
    // to every unit.
    UnitRequest request;
    if (*deviceOpt) request.device = globals.device;
    request.all = all;
    // The commands that only read from the unit.
    request.readOnly = *info || *get || *pull || *remoteSave || (*push && pushDry) ||
                       (eqCommand && eqArgs.readOnly());
    // The commands that allow --all; serve counts only with --mqtt.
    request.allowsAll = (*serveArgs.command && !serveArgs.mqtt.empty()) || *set || *push ||
                        *recall || eqArgs.set->parsed() || eqArgs.importText->parsed() ||
                        eqArgs.copy->parsed();
    UnitChoice choice = chooseUnits(*units, request, globals.debugTrace, io);
    // When chooseUnits sets an exit code, the run ends with it.
    if (choice.exitCode) return *choice.exitCode;
    // serve --all serves every chosen unit in one runServeAll, while other --all commands run
    // onUnit on each unit.
    if (all && *serveArgs.command) return runServeAll(choice.units, options, serveArgs);
    if (all) return runOnEveryUnit(choice.units, options, onUnit, io);
    // A dry run of an import needs no unit: without one, the file is fitted
    // to the EQ's own layout.
    if (choice.none && eqCommand && eqArgs.importText->parsed() && eqArgs.dryRun)
        return runImportOnLayout(eqArgs, io);
    // The chosen unit's path goes into options, and runOnUnit runs onUnit with it.
    options.path = choice.path;
    return runOnUnit(options, onUnit, io);
}

}  // namespace v36::cli
