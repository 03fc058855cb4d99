// Where -o writes: a file, standard output ("-" or /dev/stdout) through a
// pipe or into a file, and a reader that went away.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "protocol/mode_file.h"

namespace v36 {
namespace {

using test::Cli;
using test::Outcome;
using test::slurp;
namespace fs = std::filesystem;

class Output : public Cli {
  protected:
    // Runs v36ctl in the test's folder with its standard output piped into
    // `cat`; the exit code, and the bytes that came through the pipe.
    Outcome runPiped(const std::vector<std::string>& args) {
        std::string cmd = "cd '" + dir_.string() + "' && ( " + V36CTL_PATH;
        for (const auto& a : args)
            cmd += " '" + a + "'";
        cmd += " 2>stderr.txt </dev/null; echo $? >status.txt ) | cat >piped.out";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        Outcome r;
        r.exitCode = std::atoi(slurp(file("status.txt")).c_str());
        r.out = slurp(file("piped.out"));
        r.err = slurp(file("stderr.txt"));
        fs::remove(file("status.txt"));
        fs::remove(file("piped.out"));
        fs::remove(file("stderr.txt"));
        return r;
    }

    // Runs v36ctl with its standard output a pipe nobody reads any more.
    Outcome runIntoClosedPipe(const std::vector<std::string>& args) {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        ::close(fds[0]);
        const fs::path err = file("stderr.txt");
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(fds[1], STDOUT_FILENO);
            const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(errFd, STDERR_FILENO);
            std::vector<char*> argv{const_cast<char*>(V36CTL_PATH)};
            for (const auto& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(V36CTL_PATH, argv.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        int status = 0;
        ::waitpid(child, &status, 0);
        Outcome r;
        // A death by a signal is -1: it says nothing on standard error.
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.err = slurp(err);
        return r;
    }

    // The test's folder holds these names only (no "-", no temporary
    // file), besides the runs' output files.
    void expectOnly(std::vector<std::string> names) {
        std::vector<std::string> have;
        for (const auto& e : fs::directory_iterator(dir_)) {
            const std::string name = e.path().filename().string();
            if (name != "stdout.txt" && name != "stderr.txt") have.push_back(name);
        }
        std::sort(have.begin(), have.end());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(have, names);
    }
};

TEST_F(Output, PullWritesTheModeFileToStandardOutput) {
    Outcome r = run({"--simulate", "pull", "-o", file("unit.ev36").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string modeFile = slurp(file("unit.ev36"));
    ASSERT_EQ(modeFile.size(), kModeFileSizeV2);
    fs::create_symlink("/proc/self/fd/1", file("to-fd"));
    fs::create_symlink("/dev/stdout", file("to-stdout"));

    for (const std::string out : {"-", "/dev/stdout", "to-fd", "to-stdout"}) {
        SCOPED_TRACE(out);
        r = runPiped({"--simulate", "pull", "-o", out});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out.size(), kModeFileSizeV2);
        EXPECT_EQ(r.out, modeFile);
        // Standard output into a file, as `> file` gives it.
        r = run(
            {"--simulate", "pull", "-o", out == "-" || out[0] == '/' ? out : file(out).string()});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, modeFile);
    }
    EXPECT_TRUE(fs::is_symlink("/dev/stdout"));
    EXPECT_TRUE(fs::is_symlink(file("to-fd")));
    EXPECT_TRUE(fs::is_symlink(file("to-stdout")));
    expectOnly({"unit.ev36", "to-fd", "to-stdout"});
}

TEST_F(Output, EqExportGivesTheSameBytesWhereverItWrites) {
    const std::string a = defaultModeFile("a.ev36");
    const std::vector<std::string> exportArgs{"eq", "export", "5", "--file", a};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = exportArgs;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    Outcome r = run(with({"-o", file("main.txt").string()}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string text = slurp(file("main.txt"));
    ASSERT_EQ(text.rfind("Preamp: ", 0), 0u) << text;
    EXPECT_EQ(text.find('\r'), std::string::npos);  // LF line ends
    EXPECT_EQ(text.back(), '\n');

    const std::vector<std::vector<std::string>> toStandardOutput{
        {}, {"-o", "-"}, {"-o", "/dev/stdout"}};
    for (const auto& more : toStandardOutput) {
        SCOPED_TRACE(more.empty() ? "no -o" : more[1]);
        r = run(with(more));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, text);
        r = runPiped(with(more));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, text);
    }
    expectOnly({"a.ev36", "main.txt"});
}

TEST_F(Output, RemoteSaveWritesTheKeysToStandardOutput) {
    Outcome r = run({"--simulate", "remote", "save", file("keys").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string keys = slurp(file("keys.remo"));
    ASSERT_EQ(keys.size(), 18u);
    for (const std::string out : {"-", "/dev/stdout"}) {
        SCOPED_TRACE(out);
        r = runPiped({"--simulate", "remote", "save", out});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, keys);
    }
    // No file beside the device with the extension added.
    EXPECT_FALSE(fs::exists("/dev/stdout.remo"));
    EXPECT_TRUE(fs::is_symlink("/dev/stdout"));
    expectOnly({"keys.remo"});
}

// A reader that went away: the write fails and v36ctl says so with exit
// code 1, instead of ending on the signal or claiming success.
TEST_F(Output, AReaderThatWentAwayIsAFailure) {
    const std::string a = defaultModeFile("a.ev36");
    const std::vector<std::vector<std::string>> cases{
        {"--simulate", "pull", "-o", "-"},
        {"--simulate", "pull", "-o", "/dev/stdout"},
        {"--simulate", "remote", "save", "-"},
        {"eq", "export", "5", "--file", a},
        {"eq", "export", "5", "--file", a, "-o", "-"},
        {"eq", "export", "5", "--file", a, "-o", "/dev/stdout"},
        {"get", "micVolume", "--file", a},
    };
    for (const auto& args : cases) {
        std::string joined;
        for (const auto& arg : args)
            joined += arg + " ";
        SCOPED_TRACE(joined);
        const Outcome r = runIntoClosedPipe(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("Broken pipe"), std::string::npos) << r.err;
    }
}

TEST_F(Output, AFullDiskIsAFailure) {
    // Only where a mistake could not swap the system's device for a file.
    if (::geteuid() == 0 || !fs::is_character_file("/dev/full")) GTEST_SKIP();
    const Outcome r = run({"--simulate", "pull", "-o", "/dev/full"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

}  // namespace
}  // namespace v36
