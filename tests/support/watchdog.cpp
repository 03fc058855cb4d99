// A test program still running after four minutes is stuck: it prints the
// stacks of its threads (when gdb is there) and aborts, so that the log
// shows where it hung rather than a bare timeout. V36_TEST_WATCHDOG_SECONDS
// sets the time; 0 turns it off.
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

struct Watchdog {
    Watchdog() {
        const char* env = std::getenv("V36_TEST_WATCHDOG_SECONDS");
        const int seconds = env != nullptr ? std::atoi(env) : 240;
        if (seconds <= 0) return;
        std::thread([seconds] {
            std::this_thread::sleep_for(std::chrono::seconds(seconds));
            std::fprintf(stderr, "test watchdog: still running after %d s; its threads:\n",
                         seconds);
            std::fflush(stderr);
            // The debugger, a child of this program, may look into it.
            prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
            const std::string command = "gdb -p " + std::to_string(getpid()) +
                                        " -batch -ex 'thread apply all bt' 1>&2 2>/dev/null";
            [[maybe_unused]] const int rc = std::system(command.c_str());
            std::abort();
        }).detach();
    }
};

const Watchdog watchdog;

}  // namespace
