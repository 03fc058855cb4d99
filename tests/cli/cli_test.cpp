/*
 * Runs the v36ctl command-line program through the Cli fixture and checks its exit code, standard
 * output and standard error. Runs with --simulate talk to a virtual unit; with --trace every
 * report sent or received appears on standard error as a TX or RX line, which the tests search by
 * byte prefix and count. Other runs need no unit and work on mode files written beforehand with
 * saveModeFile from a ParamStore reset to defaults, comparing text and JSON forms of the same
 * data. The tables of cases fix which inputs end with 0, 1 or 2; diff also answers 1 when its
 * files differ.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "build_info.h"
#include "cli_fixture.h"
#include "protocol/mode_file.h"
#include "protocol/words.h"

namespace v36 {
namespace {

using test::Cli;
using test::Outcome;
using test::slurp;
namespace fs = std::filesystem;

TEST_F(Cli, InfoIdentifiesTheVirtualUnit) {
    // The checks search the compact JSON text for substrings, so they only match when no space
    // follows each colon.
    const Outcome r = run({"--simulate", "info", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("\"model\":\"V36\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"protocol\":12"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"modeNames\":["), std::string::npos) << r.out;
}

// pull writes the unit into a file, dump reads that file without a unit, and push sends the same
// file back to the virtual unit.
TEST_F(Cli, PullDumpPushRoundTrip) {
    const std::string saved = file("unit.ev36").string();
    Outcome r = run({"--simulate", "pull", "-o", saved});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(fs::file_size(saved), kModeFileSizeV2);

    r = run({"dump", saved});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // dump prints "name = value" lines; band[24] of EQ 5 at 20000 Hz is the band that the JSON of
    // eq get holds at index 23, so dump counts bands from 1.
    EXPECT_NE(r.out.find("outMain.level[0] = "), std::string::npos);
    EXPECT_NE(r.out.find("crossover[Main L].highPass = type 3, 500 Hz"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("eq[5].band[24] = type 1, 20000 Hz"), std::string::npos) << r.out;

    r = run({"--simulate", "push", saved});
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

// The file name alone decides the storing: "M3 venue.ev36" stores a default mode, "m5.ev36" does
// not, and --no-store turns storing off for the first name.
TEST_F(Cli, PushSendsTheFilesSourcesAndStoresDefaultModes) {
    // The file's music source and HDMI input must reach the unit, whatever the
    // unit answers while it is identified; a default-mode name is then stored.
    ParamStore start;
    start.resetToDefaults();
    start.musicSource = 3;
    start.hdmiInput = 2;
    struct Case {
        const char* name;
        std::vector<std::string> options;
        bool stored;
    };
    const Case cases[] = {
        {"M3 venue.ev36", {}, true},
        {"m5.ev36", {}, false},
        {"M3 venue.ev36", {"--no-store"}, false},
    };
    // Each case saves the same store under its own name, so only the name and the options differ
    // between the runs.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path saved = file(c.name);
        ASSERT_TRUE(saveModeFile(start, saved).ok());
        std::vector<std::string> args{"--simulate", "--trace", "push", saved.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Outcome r = run(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The leading newline anchors each prefix to the start of a trace line, so bytes inside
        // another report's payload cannot match.
        EXPECT_NE(r.err.find("\nTX 02 0B 03 00"), std::string::npos);
        EXPECT_NE(r.err.find("\nTX 02 10 02 00"), std::string::npos);
        const std::size_t set = r.err.find("\nTX 02 03 02 00");
        const std::size_t store = r.err.find("\nTX 02 04 02 00");
        // Both reports appear exactly when the case expects a stored default mode, and with no
        // storing neither does.
        EXPECT_EQ(set != std::string::npos, c.stored);
        EXPECT_EQ(store != std::string::npos, c.stored);
        if (c.stored) {
            // Positions in the trace follow the order of sending, so the set report must be sent
            // before the store report.
            EXPECT_LT(set, store);
        }
        // A trace line with this prefix must never appear in any of the three runs.
        EXPECT_EQ(r.err.find("\nTX 02 0B 00 00"), std::string::npos);
    }
}

TEST_F(Cli, SetSendsThroughTheSendersAndGetReadsTheUnit) {
    // A unit that starts from a mode file with known values.
    ParamStore start;
    start.resetToDefaults();
    start.params.setInt(w::micVolume, 33);
    const fs::path state = file("state.ev36");
    ASSERT_TRUE(saveModeFile(start, state).ok());

    // --sim-state seeds the virtual unit from state.ev36, so get returns 33 read from the unit and
    // not a default value.
    Outcome r = run({"--simulate", "--sim-state", state.string(), "get", "micVolume"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "33\n");

    r = run({"--simulate", "--trace", "set", "outMain.level[0]", "42"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // set prints the value it wrote; the trace then carries it scaled to 0.42, that is 42 / 100.
    EXPECT_EQ(r.out, "42\n");
    // 0.42 as a big-endian single to 5.28.
    EXPECT_NE(r.err.find("TX 02 09 00 05 1C 01 3E D7 0A 3D 00"), std::string::npos);
    // The goodbye (138) is the last report sent: a unit that goes quiet
    // after it is never waited on.
    const std::size_t goodbye = r.err.rfind("TX 02 8A ");
    ASSERT_NE(goodbye, std::string::npos);
    // Searching for a TX from just after the last goodbye must find nothing; RX lines may still
    // follow it.
    EXPECT_EQ(r.err.find("TX ", goodbye + 1), std::string::npos) << r.err.substr(goodbye);

    // Every trace line is a direction and 61 bytes in hex.
    auto isTraceLine = [](const std::string& l) {
        // A valid line is "TX" or "RX" followed by 61 groups of a space and two hex digits, so its
        // length is 2 + 61 * 3 = 185.
        if (l.size() != 2 + 61 * 3 || (l.rfind("TX", 0) != 0 && l.rfind("RX", 0) != 0)) {
            return false;
        }
        for (std::size_t i = 2; i < l.size(); i += 3) {
            // At each step l[i] must be the space and l[i + 1], l[i + 2] the digits; islower
            // rejects a to f, which isxdigit alone would accept, so only uppercase hex passes.
            if (l[i] != ' ' || !std::isxdigit(static_cast<unsigned char>(l[i + 1])) ||
                !std::isxdigit(static_cast<unsigned char>(l[i + 2])) || std::islower(l[i + 1]) ||
                std::islower(l[i + 2])) {
                return false;
            }
        }
        return true;
    };
    std::istringstream lines(r.err);
    std::string l;
    int count = 0;
    // Every line of standard error is checked, so any text other than trace lines there fails the
    // test.
    while (std::getline(lines, l)) {
        EXPECT_TRUE(isTraceLine(l)) << l;
        ++count;
    }
    EXPECT_GT(count, 300);
}

TEST_F(Cli, RemoteLoadTakesOnlyTheEighteenByteTable) {
    struct Case {
        const char* name;
        std::string bytes;
        int exitCode;
    };
    // Only exactly 18 bytes is accepted: 0, 17 and 1800 bytes all end with exit code 1.
    const Case cases[] = {
        {"empty.remo", "", 1},
        {"short.remo", std::string(17, '\x05'), 1},
        {"long.remo", std::string(1800, '\x07'), 1},
        {"keys.remo", std::string(18, '\x09'), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = run({"--simulate", "--trace", "remote", "load", write(c.name, c.bytes)});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        // Command 99 carries the table to the unit: only for the table.
        const bool sent = r.err.find("TX 02 63") != std::string::npos;
        // A refused file must send nothing to the unit, and the accepted one must send the table.
        EXPECT_EQ(sent, c.exitCode == 0);
        if (c.exitCode != 0) {
            // The refusal names the file's size, such as "(17 bytes" for short.remo.
            EXPECT_NE(
                r.err.find("not a remote data file (" + std::to_string(c.bytes.size()) + " bytes"),
                std::string::npos)
                << r.err;
        }
    }
}

TEST_F(Cli, EqSetWritesTheBandRecordAndItsSection) {
    // Changes only the gain of band 1 of EQ 5; the output line shows the band's other values
    // unchanged: type 1, 25 Hz, Q 1.41.
    const Outcome r = run({"--simulate", "--trace", "eq", "set", "5", "1", "--gain", "3"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("TX 02 85 01 FF 07 00 B4 00 19 05 86 01 00"), std::string::npos);
    // The second prefix is the same set-parameter prefix as the 0.42 report above, here aimed at
    // block 5.
    EXPECT_NE(r.err.find("TX 02 09 00 05 00 05 "), std::string::npos);
    EXPECT_NE(r.out.find("band 1: type 1, 25Hz, +3.0dB, Q 1.41"), std::string::npos) << r.out;
}

TEST_F(Cli, DesignPrintsCoefficientsAndTheReport) {
    // design needs no unit: it computes the section for type 6 at 1000 Hz and prints its
    // coefficients and the report for bank 5, index 3 as JSON.
    const Outcome r = run({"design", "--type", "6", "--freq", "1000", "--q", "0.707", "--gain", "0",
                           "--bank", "5", "--index", "3", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // rfind with start 0 returning 0 is a starts-with test: the JSON must begin with a1.
    EXPECT_EQ(r.out.rfind("{\"a1\":-1.77876", 0), 0u) << r.out;
    // -A1 and B0 as the worked Chebyshev section sends them.
    EXPECT_NE(r.out.find("\"report\":\"02 09 00 05 03 05 3F E3 AE A1"), std::string::npos);
    EXPECT_NE(r.out.find("3B E6 44 41"), std::string::npos);
}

TEST_F(Cli, JsonFormsMirrorTheTextForms) {
    // A file whose fields differ from the defaults in a word, a band and the room.
    ParamStore changed;
    changed.resetToDefaults();
    changed.params.setInt(w::micVolume, 33);
    SoundFieldGeometry room = changed.soundField.get();
    room.listenerX = 1.7f;
    changed.soundField.set(room);
    changed.encodeSoundField();
    const fs::path a = file("a.ev36");
    const fs::path b = file("b.ev36");
    ParamStore defaults;
    defaults.resetToDefaults();
    ASSERT_TRUE(saveModeFile(defaults, a).ok());
    ASSERT_TRUE(saveModeFile(changed, b).ok());

    // dump: the same fields in the same order, integers as integers and the
    // singles as the same singles.
    const Outcome text = run({"dump", b.string()});
    const Outcome json = run({"dump", b.string(), "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    // ordered_json keeps the keys in the order they were printed, which lets the loop below pair
    // each text line with the next JSON field.
    const auto dump = nlohmann::ordered_json::parse(json.out);
    std::istringstream lines(text.out);
    std::string line;
    auto field = dump.begin();
    while (std::getline(lines, line)) {
        ASSERT_NE(field, dump.end()) << line;
        // The value starts three characters after the first " = ", past the separator itself.
        const std::size_t eq = line.find(" = ");
        EXPECT_EQ(line.substr(0, eq), field.key());
        const std::string value = line.substr(eq + 3);
        // Integers must match the text exactly; other numbers are compared after stof, so their
        // printed forms may differ as long as the single is the same.
        if (field->is_number_integer()) {
            EXPECT_EQ(value, std::to_string(field->get<long long>())) << line;
        } else if (field->is_number()) {
            EXPECT_EQ(std::stof(value), field->get<float>()) << line;
        } else {
            // A field that is no number must be an object with a q member, the JSON form of a
            // band.
            EXPECT_TRUE(field->is_object() && field->contains("q")) << line;
        }
        ++field;
    }
    // Reaching the end together proves the JSON has no field that the text lacks.
    EXPECT_EQ(field, dump.end());
    EXPECT_EQ(dump["micVolume"], 33);
    EXPECT_EQ(dump["room.listenerX"].get<float>(), 1.7f);

    // diff: the changed fields only, each as its pair of values.
    const Outcome diff = run({"diff", a.string(), b.string(), "--json"});
    // diff exits with 1 because the files differ and prints each changed field as an array of its
    // value in a, then in b.
    ASSERT_EQ(diff.exitCode, 1) << diff.err;  // they differ
    const auto pairs = nlohmann::ordered_json::parse(diff.out);
    EXPECT_EQ(pairs["micVolume"], nlohmann::json::array({defaults.params.getInt(w::micVolume), 33}))
        << diff.out;
    EXPECT_EQ(pairs["room.listenerX"][1].get<float>(), 1.7f) << diff.out;
    EXPECT_EQ(pairs.size(), 2u) << diff.out;

    // eq get: one object per band of the text form.
    const Outcome bands = run({"--simulate", "eq", "get", "5", "--json"});
    // eq get here reads the virtual unit, since no --file is given.
    ASSERT_EQ(bands.exitCode, 0) << bands.err;
    const auto eq = nlohmann::ordered_json::parse(bands.out);
    EXPECT_EQ(eq["eq"], 5);
    ASSERT_EQ(eq["bands"].size(), 24u);
    EXPECT_EQ(eq["bands"][23]["freq"].get<float>(), 20000.0f);
}

TEST_F(Cli, VersionIsTheBuildsOwn) {
    const Outcome r = run({"--version"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The output must be exactly "v36ctl ", the build's version and one newline.
    EXPECT_EQ(r.out, std::string("v36ctl ") + kVersion + "\n");
}

// serve takes its code from the environment and, on SIGHUP, makes a new one
// and prints it; SIGTERM then ends it. The signals wait (bounded) for the
// lines that show the server is ready.
TEST_F(Cli, ServeGivesANewPairingCodeOnSighup) {
    const std::string out = file("stdout.txt").string();
    // The shell loop polls the output file up to 150 times, 0.1 s apart, so each wait ends after
    // about 15 s even if the line never appears.
    const auto waitFor = [&out](const std::string& text) {
        return "for i in $(seq 150); do grep -q '" + text + "' '" + out +
               "' 2>/dev/null && break; sleep 0.1; done; ";
    };
    const std::string ready = waitFor("Ctrl+C");
    const std::string renewed = waitFor("New pairing code");
    // In a ( ) subshell $$ still expands to the outer shell's PID, and exec replaces that shell
    // with the program, so the signals reach the program itself; the variable is set only in the
    // program's environment.
    const std::string prefix =
        "( " + ready + "kill -HUP $$; " + renewed + "kill -TERM $$ ) & V36_PAIR_CODE=123456 exec ";
    // Port 0 lets the system choose a free port, so the test never collides with a port in use.
    const Outcome r = run({"--simulate", "serve", "--port", "0", "--listen", "127.0.0.1"}, prefix);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Pairing code: 123456\n"), std::string::npos) << r.out;
    const auto renewedAt = r.out.find("New pairing code: ");
    ASSERT_NE(renewedAt, std::string::npos) << r.out;
    // The code printed after SIGHUP must differ from the one taken from the environment.
    EXPECT_EQ(r.out.find("123456", renewedAt), std::string::npos);
}

TEST_F(Cli, ErrorsAndTheirExitCodes) {
    // Writes the text and then sets exactly the given permissions, replacing the defaults the file
    // was created with.
    const auto codeFile = [this](const char* name, const char* text, fs::perms perms) {
        std::ofstream(file(name)) << text;
        fs::permissions(file(name), perms);
        return file(name).string();
    };
    const std::string sharedCode =
        codeFile("shared", "123456\n", fs::perms::owner_read | fs::perms::group_read);
    const std::string shortCode = codeFile("short", "12345\n", fs::perms::owner_read);
    struct Case {
        std::vector<std::string> args;
        int exitCode;
    };
    const Case cases[] = {
        {{}, 2},
        {{"frobnicate"}, 2},
        {{"design", "--freq", "1000"}, 2},
        {{"--simulate", "set", "noSuchField", "1"}, 2},
        {{"--simulate", "set", "musicPitch", "9"}, 2},
        {{"--sim-state", "x.ev36", "info"}, 2},
        {{"dump", "/nonexistent/missing.ev36"}, 1},
        {{"--simulate", "push", "/nonexistent/missing.ev36"}, 1},
        // The pairing code is never on the command line, where ps shows it;
        // its file is refused when others may read it, or when it holds no code.
        {{"--simulate", "serve", "--pair-code", "123456"}, 2},
        {{"--simulate", "serve", "--pair-code-file", "/nonexistent/code"}, 1},
        {{"--simulate", "serve", "--pair-code-file", sharedCode}, 1},
        {{"--simulate", "serve", "--pair-code-file", shortCode}, 1},
        {{"--simulate", "serve", "--listen", "phone.local"}, 2},
        {{"--simulate", "serve", "--port", "65536"}, 2},
    };
    for (const auto& c : cases) {
        const Outcome r = run(c.args);
        std::string joined;
        for (const auto& a : c.args)
            joined += a + " ";
        EXPECT_EQ(r.exitCode, c.exitCode) << joined << "\n" << r.err;
        if (c.exitCode != 0) {
            // Each failing case must also explain itself on standard error.
            EXPECT_FALSE(r.err.empty()) << joined;
        }
    }
}

// The band lines of `eq get` (after its title line).
std::string bandLines(const std::string& out) {
    // With no newline at all, find returns npos and npos + 1 wraps to 0, so the whole text is
    // returned.
    return out.substr(out.find('\n') + 1);
}

TEST_F(Cli, EqExportImportAndCopyEditAModeFileWithNoUnit) {
    // No --simulate anywhere in this test: every step reads or changes the mode file itself.
    const std::string a = defaultModeFile("a.ev36");
    Outcome r = run({"eq", "export", "5", "--file", a, "-o", file("main.txt").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(slurp(file("main.txt")).rfind("Preamp: 0.0 dB\nFilter 1: ON PK Fc ", 0), 0u);

    // CRLF endings, a comment line and decimal commas: 63,5 Hz is read as 63.5 and later shown
    // rounded as 64Hz, and -5,5 dB becomes -5.5dB.
    const std::string room = write("room.txt",
                                   "# measured\r\nFilter 1: ON PK Fc 63,5 Hz Gain -5,5 dB Q 4\r\n"
                                   "Filter 2: ON NO Fc 50 Hz\r\n");
    const std::string before = slurp(a);
    r = run({"eq", "import", "3", room, "--file", a, "--dry-run"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("line 2    band 1        Filter 1: ON PK"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("line 3    skipped       Filter 2: ON NO Fc 50 Hz\n"
                         "                        Notch filters (NO) cannot be set on the unit"),
              std::string::npos)
        << r.out;
    // --dry-run must leave the file's bytes as they were.
    EXPECT_EQ(slurp(a), before);

    r = run({"eq", "import", "3", room, "--file", a});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = run({"eq", "get", "3", "--file", a});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("band 1: type 1, 64Hz, -5.5dB, Q 4.00"), std::string::npos) << r.out;
    // The band lines of EQ 3 serve as the reference for the copy and for the import into another
    // file.
    const std::string center = bandLines(r.out);

    r = run({"eq", "copy", "3", "4", "--file", a});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // copy prints the target EQ's bands, which must now read exactly like EQ 3's.
    EXPECT_EQ(bandLines(r.out), center);

    // Exported from one file and imported into another, the EQ is the same.
    const std::string b = defaultModeFile("b.ev36");
    ASSERT_EQ(run({"eq", "export", "3", "--file", a, "-o", file("c.txt").string()}).exitCode, 0);
    ASSERT_EQ(run({"eq", "import", "3", file("c.txt").string(), "--file", b}).exitCode, 0);
    EXPECT_EQ(bandLines(run({"eq", "get", "3", "--file", b}).out), center);

    r = run({"set", "micVolume", "33", "--file", a});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(run({"get", "micVolume", "--file", a}).out, "33\n");
}

TEST_F(Cli, EqImportSendsOnlyTheChangedBands) {
    // Without -o, export prints the text on standard output, which becomes the file to edit.
    Outcome r = run({"--simulate", "eq", "export", "5"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The third filter 6 dB down, the rest as the unit has them.
    std::string text = r.out;
    const std::size_t third = text.find("Filter 3: ");
    const std::size_t gain = text.find("Gain 0.0 dB", third);
    // The gain found must lie before the end of Filter 3's line, so the edit cannot land on a
    // later filter.
    ASSERT_LT(gain, text.find('\n', third));
    // 11 is the length of "Gain 0.0 dB", replaced in full by "Gain -6.0 dB".
    text.replace(gain, 11, "Gain -6.0 dB");
    r = run({"--simulate", "--trace", "eq", "import", "5", write("main.txt", text)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("band 3: type 1, 50Hz, -6.0dB"), std::string::npos) << r.out;
    std::size_t writes = 0;
    // Counts the band-record writes in the trace; only one band differs, so exactly one record is
    // written.
    for (std::size_t at = r.err.find("\nTX 02 85 "); at != std::string::npos;
         at = r.err.find("\nTX 02 85 ", at + 1)) {
        ++writes;
    }
    EXPECT_EQ(writes, 1u);
}

TEST_F(Cli, EqTextAndModeFileExitCodes) {
    const std::string a = defaultModeFile("a.ev36");
    // Two literals keep \x7F from swallowing the E as a hex digit, and the explicit length 6 keeps
    // the bytes after the NUL.
    const std::string binary = write("binary.txt", std::string("\x7F"
                                                               "ELF\x02\x00",
                                                               6));
    const std::string notch = write("notch.txt", "Filter 1: ON NO Fc 50 Hz\n");
    // Two channels in one file: without --channel the import is refused with 2, "r" picks the R
    // channel, and "C" is refused.
    const std::string channels =
        write("channels.txt",
              "Channel: L\nFilter: ON PK Fc 100 Hz Gain 1 dB Q 1\nChannel: R\n"
              "Filter: ON PK Fc 200 Hz Gain 1 dB Q 1\n");
    struct Case {
        std::vector<std::string> args;
        int exitCode;
    };
    const Case cases[] = {
        {{"eq", "import", "3", channels, "--channel", "r", "--file", a, "--dry-run"}, 0},
        {{"eq", "import", "3", "/nonexistent/room.txt", "--file", a}, 1},
        {{"eq", "import", "3", binary, "--file", a}, 1},
        {{"eq", "import", "3", notch, "--file", a}, 1},
        {{"eq", "import", "3", channels, "--file", a}, 2},
        {{"eq", "import", "3", channels, "--channel", "C", "--file", a}, 2},
        {{"eq", "import", "12", notch, "--file", a}, 2},
        {{"eq", "copy", "5", "2", "--file", a}, 2},
        {{"eq", "copy", "3", "3", "--file", a}, 2},
        {{"eq", "export", "5", "--file", a, "-o", "/nonexistent/dir/main.txt"}, 1},
        {{"get", "micVolume", "--file", "/nonexistent/missing.ev36"}, 1},
        {{"--simulate", "get", "micVolume", "--file", a}, 2},
        {{"info", "--file", a}, 2},
    };
    for (const auto& c : cases) {
        const Outcome r = run(c.args);
        std::string joined;
        for (const auto& arg : c.args)
            joined += arg + " ";
        EXPECT_EQ(r.exitCode, c.exitCode) << joined << "\n" << r.err;
        if (c.exitCode != 0) {
            EXPECT_FALSE(r.err.empty()) << joined;
        }
    }
    EXPECT_NE(
        run({"eq", "copy", "5", "2", "--file", a})
            .err.find("MAIN EQ has 24 bands and SUB EQ has 5: copies go between EQs of the same "
                      "number of bands"),
        std::string::npos);
}

}  // namespace
}  // namespace v36
