// What a script relies on: exit codes, "v36ctl:" error lines, and the
// reading commands' forms, run as a process against the virtual units.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_fixture.h"
#include "protocol/controls.h"
#include "protocol/mode_file.h"
#include "protocol/words.h"

namespace v36 {
namespace {

using test::Cli;
using test::Outcome;

// Counts the places where `part` starts in `text`, overlapping ones included, because each search
// resumes one character after the last hit: count("aaa", "aa") is 2. The checks below call it only
// with a non-empty `part`.
std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Runs v36ctl as a process once per table row and checks its exit code, a part of standard output
// or standard error that must appear exactly once, and a string that must appear on neither
// stream.
TEST_F(Cli, ScriptsGetTheExitCodesAndLinesTheyRelyOn) {
    // The two mode files start from the defaults and differ only in micVolume. The state file
    // holds 33 and the other file holds 44, and both hold musicVolume 21, so a diff between them
    // has exactly one line: "micVolume: 33 -> 44".
    ParamStore start;
    start.resetToDefaults();
    start.params.setInt(w::micVolume, 33);
    start.params.setInt(w::musicVolume, 21);
    const std::string state = file("state.ev36").string();
    ASSERT_TRUE(saveModeFile(start, state).ok());
    // This is changed only after the state file is saved, so the state file keeps 33.
    start.params.setInt(w::micVolume, 44);
    const std::string other = file("other.ev36").string();
    ASSERT_TRUE(saveModeFile(start, other).ok());
    // `sim` starts one virtual unit from the state file, so get reads 33 and 21. `three` attaches
    // three virtual units, listed as SIM0001 to SIM0003.
    const std::vector<std::string> sim{"--simulate", "--sim-state", state};
    const std::vector<std::string> three{"--simulate", "--sim-units", "3"};
    // `a` is taken by value, so each call returns a new vector and leaves `sim` and `three`
    // unchanged.
    auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };

    struct Case {
        // This is the row's description, shown through SCOPED_TRACE when a check fails.
        const char* need;
        std::vector<std::string> args;
        int exitCode;
        std::string out;     // found exactly once on standard output ("" for none)
        std::string err;     // found exactly once on standard error
        std::string absent;  // on neither
    };
    // An `absent` of "TX " checks that no frame was sent under --trace. This is how the rows show
    // that a refusal happened before any unit was contacted.
    const std::vector<Case> cases = {
        {"a serial no unit has fails and lists the units",
         with(three, {"--device", "SIM0009", "info"}), 1, "",
         "v36ctl: --device: no unit has the index, serial number or path \"SIM0009\"\n"
         "v36ctl: the attached units:\nv36ctl:   1  SIM0001  virtual:v36/1\n",
         "\"model\""},
        {"an index no unit has fails", with(three, {"--device", "4", "set", "micVolume", "1"}), 1,
         "", "v36ctl:   3  SIM0003  virtual:v36/3\n", ""},
        {"an empty selector is a usage error", with(three, {"--device", "", "info"}), 2, "",
         "an empty selector names no unit", ""},
        {"push --all reads its file once, before any unit",
         with(three, {"--trace", "push", "--all", "/nonexistent/m.ev36"}), 1, "",
         "v36ctl: cannot read /nonexistent/m.ev36", "TX "},
        {"an unknown command says so",
         {"--simulate", "--device", "2", "bogus"},
         2,
         "",
         "v36ctl: unknown command \"bogus\"; see v36ctl --help\n",
         "A subcommand is required"},
        {"an unknown command under a command",
         {"mode", "bogus"},
         2,
         "",
         "v36ctl: mode: unknown command \"bogus\"; see v36ctl mode --help\n",
         ""},
        {"an unknown option with no command",
         {"--bogus"},
         2,
         "",
         "v36ctl: unknown option \"--bogus\"; see v36ctl --help\n",
         "required"},
        {"no command at all",
         {"--simulate"},
         2,
         "",
         "v36ctl: a command is required; see v36ctl --help\n",
         ""},
        {"the parser's errors are the program's lines",
         {"design", "--freq", "1000"},
         2,
         "",
         "v36ctl: design: --type is required; see v36ctl design --help\n",
         "Run with"},
        {"an option's value missing", {"--device"}, 2, "", "v36ctl: --device: ", ""},
        {"--help ends with the exit codes", {"--help"}, 0, "\n  2  usage: ", "", ""},
        {"info --json names the unit as list does",
         with(three, {"--device", "2", "info", "--json"}), 0,
         "\"currentMode\":1,\"modeNames\":[\"KTV\",\"Cinema\",\"Music\",\"Party\"],"
         "\"serial\":\"SIM0002\",\"path\":\"virtual:v36/2\",\"mode\":1,\"modeName\":\"KTV\"}\n",
         "", ""},
        {"one name prints its value alone", with(sim, {"get", "micVolume"}), 0, "33\n", "",
         "micVolume"},
        {"several names a line each, on one connection",
         with(sim, {"--trace", "get", "micVolume", "musicVolume"}), 0,
         "micVolume 33\nmusicVolume 21\n", "TX 02 8A ", ""},
        {"get --json is one object", with(sim, {"get", "--json", "musicVolume", "micVolume"}), 0,
         "{\"musicVolume\":21,\"micVolume\":33}\n", "", ""},
        {"an unknown name is refused before the unit",
         with(sim, {"--trace", "get", "micVolume", "noSuchName"}), 2, "",
         "v36ctl: no parameter named \"noSuchName\"\n", "TX "},
        {"several names from a mode file",
         {"get", "musicVolume", "micVolume", "--file", state},
         0,
         "musicVolume 21\nmicVolume 33\n",
         "",
         ""},
        {"controls needs no unit and gives both captions",
         {"controls"},
         0,
         "  0..99, step 1, default 0  Mic Vol / \xE8\xAF\x9D\xE7\xAD\x92\xE9\x9F\xB3\xE9\x87\x8F\n",
         "",
         ""},
        {"diff: the same files", {"diff", state, state}, 0, "", "", "micVolume"},
        {"diff: files that differ", {"diff", state, other}, 1, "micVolume: 33 -> 44\n", "", ""},
        {"diff: a file that cannot be read",
         {"diff", state, "/nonexistent/m.ev36"},
         2,
         "",
         "v36ctl: cannot read /nonexistent/m.ev36",
         ""},
        {"push --dry-run prints the changes and writes nothing",
         with(sim, {"--trace", "push", "--dry-run", other}), 0, "micVolume: 33 -> 44\n", "",
         "TX 02 09 "},
        {"push --dry-run is for one unit", with(three, {"push", "--all", "--dry-run", other}), 2,
         "", "v36ctl: push --dry-run goes to one unit", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.need);
        const Outcome r = run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        // An empty `out` or `err` skips its check. It does not require the stream to be empty.
        if (!c.out.empty()) {
            // Requiring exactly one match also catches a message or line that is printed twice.
            EXPECT_EQ(count(r.out, c.out), 1u) << r.out;
        }
        if (!c.err.empty()) {
            EXPECT_EQ(count(r.err, c.err), 1u) << r.err;
        }
        if (!c.absent.empty()) {
            // `absent` is searched for on both streams, so it stays out of standard error as well
            // as standard output.
            EXPECT_EQ(r.out.find(c.absent), std::string::npos) << r.out;
            EXPECT_EQ(r.err.find(c.absent), std::string::npos) << r.err;
        }
        // Every message of a failed run is a line of the program's own
        // (diff's 1 is an answer, with none).
        if (c.exitCode != 0) {
            // Lines that start with "TX " or "RX " are the --trace frames on standard error and
            // are exempt. Any other line of a failed run must start with "v36ctl: ".
            std::istringstream lines(r.err);
            for (std::string line; std::getline(lines, line);) {
                if (line.rfind("TX ", 0) != 0 && line.rfind("RX ", 0) != 0) {
                    EXPECT_EQ(line.rfind("v36ctl: ", 0), 0u) << line;
                }
            }
        }
    }
}

// controls --json lists exactly the names set takes, each with its range
// and captions, and every name it lists is one set accepts.
TEST_F(Cli, ControlsListsEveryNameSetTakes) {
    // The JSON output is parsed as an array with one object per settable control.
    const Outcome r = run({"controls", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto listed = nlohmann::json::parse(r.out);
    std::size_t row = 0;
    // Walks the control table in its own order, skipping controls that are not settable, and pairs
    // each settable one with the next listed row. This checks both the order and the content of
    // the list.
    for (const ControlInfo& c : controlTable()) {
        if (!c.settable()) continue;
        // Stops the test before indexing past the end of the list when the list is shorter than
        // the table.
        ASSERT_LT(row, listed.size());
        const auto& j = listed[row++];
        EXPECT_EQ(j["name"], c.name);
        // The limits and the default are read as doubles, so integer and fractional ranges compare
        // the same way.
        EXPECT_EQ(j["lo"].get<double>(), c.lo) << c.name;
        EXPECT_EQ(j["hi"].get<double>(), c.hi) << c.name;
        EXPECT_EQ(j["default"].get<double>(), c.defaultValue) << c.name;
        EXPECT_EQ(j["en"], c.en);
        EXPECT_EQ(j["zh"], c.zh);
    }
    // Together with the check inside the loop, this makes the list exactly as long as the table's
    // settable controls, with no extra rows.
    EXPECT_EQ(row, listed.size());
    // The last listed name at its highest value is taken by set on a file.
    const std::string modeFile = defaultModeFile("a.ev36");
    // dump() gives the JSON text of the upper limit, which becomes set's value argument. For
    // example, 99 is passed as "99".
    const auto& last = listed.back();
    const Outcome set =
        run({"set", last["name"].get<std::string>(), last["hi"].dump(), "--file", modeFile});
    EXPECT_EQ(set.exitCode, 0) << set.err;
}

// The bash completion offers the names set takes, EQ numbers, memory modes
// and the serials of the attached units (of the --simulate options typed).
TEST_F(Cli, BashCompletionOffersNamesEqNumbersAndSerials) {
    // Skips the test when no bash is on the PATH, because the completion script is a bash
    // function.
    if (std::system("command -v bash >/dev/null 2>&1") != 0) GTEST_SKIP() << "no bash";
    struct Case {
        std::string words;  // after the program, the last being completed
        std::string offered;
    };
    const std::vector<Case> cases = {
        {"get micVolume outMain.lev",
         "outMain.level\\[0\\] outMain.level\\[1\\] outMain.level\\[2\\] "
         "outMain.level\\[3\\]"},
        {"set --all musicVol", "musicVolume"},
        {"set micVolume ''", ""},
        {"eq get ''", "0 1 2 3 4 5 6 7 8 9 10 11"},
        {"eq copy 3 1", "1 10 11"},
        {"mode store ''", "1 2 3 4"},
        {"--simulate --sim-units 3 --device ''", "SIM0001 SIM0002 SIM0003"},
        {"--simulate --sim-units 3 --device SIM0002 set outSub.compRa", "outSub.compRatio"},
    };
    // The script sources the completion file and defines `t`. `t` builds COMP_WORDS from the
    // program path and its arguments, points COMP_CWORD at the last word, calls _v36ctl, and
    // prints COMPREPLY joined by spaces. For "eq get ''", COMP_WORDS is (path eq get '') and
    // COMP_CWORD is 3.
    std::string script = "source '" V36CTL_COMPLETION
                         "'\n"
                         "t() { COMP_WORDS=('" V36CTL_PATH
                         "' \"$@\"); "
                         "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMPREPLY=(); _v36ctl; "
                         "echo \"${COMPREPLY[*]}\"; }\n";
    // Each case's words are pasted into the script unquoted, so bash splits them into words and ''
    // becomes an empty last word to complete.
    for (const Case& c : cases)
        script += "t " + c.words + "\n";
    write("complete.sh", script);
    const std::string out = file("complete.out").string();
    // Standard error is merged into the output file, so a failing script shows its messages in the
    // assertion.
    ASSERT_EQ(
        std::system(("bash '" + file("complete.sh").string() + "' >'" + out + "' 2>&1").c_str()), 0)
        << test::slurp(out);
    std::istringstream lines(test::slurp(out));
    // The script prints one line per case in table order, and an empty reply is an empty line.
    // Offered names keep the backslashes that escape their brackets.
    for (const Case& c : cases) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line)) << c.words;
        EXPECT_EQ(line, c.offered) << c.words;
    }
}

}  // namespace
}  // namespace v36
