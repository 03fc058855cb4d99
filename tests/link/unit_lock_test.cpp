#include "link/unit_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "link/hid_backend.h"
#include "link/link.h"

#if !defined(_WIN32)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace v36 {
namespace {

#if !defined(_WIN32)
// Lock files go to a folder of this run's own, removed at the end.
class RuntimeDirectory : public ::testing::Environment {
  public:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("v36-unit-lock-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

  private:
    std::filesystem::path dir_;
};
[[maybe_unused]] ::testing::Environment* const runtimeDirectory =
    ::testing::AddGlobalTestEnvironment(new RuntimeDirectory);
#endif

// A key no other test run on this machine uses.
std::string freshKey(const std::string& what) {
    static std::atomic<int> next{0};
    return "v36-test-" + what + "-" + std::to_string(currentProgram().pid) + "-" +
           std::to_string(next.fetch_add(1));
}

// The two kinds of key: a name (a lock file beside it) and an existing
// file, locked itself as the unit's node is.
struct KeyKind {
    const char* name;
    bool file;
};

class UnitLockKeys : public ::testing::TestWithParam<KeyKind> {
  protected:
    void SetUp() override {
        key_ = freshKey(GetParam().name);
        if (GetParam().file) {
            file_ = std::filesystem::temp_directory_path() / key_;
            std::ofstream(file_) << "node";
            key_ = file_.string();
        }
    }
    void TearDown() override {
        if (!file_.empty()) std::filesystem::remove(file_);
    }
    std::string key_;
    std::filesystem::path file_;
};

INSTANTIATE_TEST_SUITE_P(Keys, UnitLockKeys,
                         ::testing::Values(KeyKind{"name", false}, KeyKind{"node", true}),
                         [](const ::testing::TestParamInfo<KeyKind>& kind) {
                             return std::string(kind.param.name);
                         });

TEST_P(UnitLockKeys, OneHolderAtATimeAndTheOtherIsToldWho) {
    UnitLock first(key_);
    auto second = std::make_unique<UnitLock>(key_);
    ASSERT_EQ(first.tryLock(), UnitLock::State::Held) << first.error();
    EXPECT_EQ(first.tryLock(), UnitLock::State::Held);  // again: still the one claim

    EXPECT_EQ(second->tryLock(), UnitLock::State::Busy) << second->error();
    EXPECT_FALSE(second->held());
    EXPECT_EQ(second->holder().pid, currentProgram().pid);
    EXPECT_EQ(second->holder().program, currentProgram().program);
    EXPECT_FALSE(currentProgram().program.empty());

    // Let go: the other takes it at once, and the first is the one told.
    first.unlock();
    EXPECT_EQ(first.state(), UnitLock::State::Unlocked);
    ASSERT_EQ(second->tryLock(), UnitLock::State::Held);
    EXPECT_EQ(first.tryLock(), UnitLock::State::Busy);

    // The object going lets go too.
    second.reset();
    EXPECT_EQ(first.tryLock(), UnitLock::State::Held);
}

TEST_P(UnitLockKeys, KeysOfOtherUnitsDoNotMeet) {
    UnitLock a(key_);
    UnitLock b(key_ + "x");
    EXPECT_EQ(a.tryLock(), UnitLock::State::Held);
    EXPECT_EQ(b.tryLock(), UnitLock::State::Held);
}

#if !defined(_WIN32)
// A second program: a child process that claims the key, says so, and then
// does what it is told (let go and wait, or wait to be killed).
class OtherProgram {
  public:
    explicit OtherProgram(const std::string& key) {
        int up[2];
        int down[2];
        if (::pipe(up) != 0 || ::pipe(down) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(up[0]);
            ::close(down[1]);
            UnitLock lock(key);
            const char state = lock.tryLock() == UnitLock::State::Held ? 'H' : 'N';
            if (::write(up[1], &state, 1) != 1) ::_exit(2);
            char order = 0;
            // 'u': let go, say so, and stay until the pipe closes.
            if (::read(down[0], &order, 1) == 1 && order == 'u') {
                lock.unlock();
                if (::write(up[1], &order, 1) != 1) ::_exit(2);
                while (::read(down[0], &order, 1) == 1) {
                }
            }
            ::_exit(0);
        }
        ::close(up[1]);
        ::close(down[0]);
        from_ = up[0];
        to_ = down[1];
        char state = 0;
        held_ = pid_ > 0 && ::read(from_, &state, 1) == 1 && state == 'H';
    }
    ~OtherProgram() {
        if (to_ >= 0) ::close(to_);
        if (from_ >= 0) ::close(from_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    bool held() const { return held_; }
    long long pid() const { return pid_; }
    bool unlock() {
        char order = 'u';
        return ::write(to_, &order, 1) == 1 && ::read(from_, &order, 1) == 1;
    }
    void kill() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    int from_ = -1;
    int to_ = -1;
    bool held_ = false;
};

TEST_P(UnitLockKeys, AnotherProgramHoldsItUntilItLetsGo) {
    OtherProgram other(key_);
    ASSERT_TRUE(other.held());

    UnitLock mine(key_);
    ASSERT_EQ(mine.tryLock(), UnitLock::State::Busy) << mine.error();
    EXPECT_EQ(mine.holder().pid, other.pid());
    EXPECT_EQ(mine.holder().program, currentProgram().program);  // the same program, forked
    EXPECT_EQ(unitInUseMessage(mine.holder()), "the unit is in use by another program (PID " +
                                                   std::to_string(other.pid()) + ", " +
                                                   currentProgram().program + ")");

    // Released while the other program still runs.
    ASSERT_TRUE(other.unlock());
    EXPECT_EQ(mine.tryLock(), UnitLock::State::Held);
}

TEST_P(UnitLockKeys, AProgramThatDiedNeverBlocks) {
    OtherProgram other(key_);
    ASSERT_TRUE(other.held());
    UnitLock mine(key_);
    ASSERT_EQ(mine.tryLock(), UnitLock::State::Busy);
    other.kill();  // no chance to let go: the system does
    ASSERT_EQ(mine.tryLock(), UnitLock::State::Held);

    // Its record is gone with it: whoever asks now is told about this one.
    UnitLock third(key_);
    ASSERT_EQ(third.tryLock(), UnitLock::State::Busy);
    EXPECT_EQ(third.holder().pid, currentProgram().pid);
}
#endif

TEST(UnitLockText, TheMessageNamesWhatIsKnown) {
    struct Case {
        UnitHolder holder;
        const char* english;
        const char* chinese;
    };
    const std::vector<Case> cases = {
        {{4321, "v36ctl"},
         "the unit is in use by another program (PID 4321, v36ctl)",
         "设备正被另一个程序使用 (PID 4321, v36ctl)"},
        {{77, ""},
         "the unit is in use by another program (PID 77)",
         "设备正被另一个程序使用 (PID 77)"},
        {{0, "ghost"}, "the unit is in use by another program", "设备正被另一个程序使用"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(unitInUseMessage(c.holder), c.english);
        EXPECT_EQ(unitInUseMessageChinese(c.holder), c.chinese);
    }
}

TEST(UnitLockText, RecordsAreReadSafely) {
    struct Case {
        std::string record;
        long long pid;
        std::string program;
    };
    const std::vector<Case> cases = {
        {"123\ndsp-v36\n", 123, "dsp-v36"},
        {unitlock::formatRecord({99, "名字"}), 99, "名字"},
        {"", 0, ""},
        {"123", 0, ""},          // half written
        {"123\nv36c", 123, ""},  // the name half written
        {"12a\nx\n", 0, ""},     // not a number
        {"-5\nx\n", 0, ""},
        {"1234567890123456789\nx\n", 0, ""},   // too long for a PID
        {"7\nev\x1b[2Jil\r\n", 7, "ev[2Jil"},  // no control characters reach a terminal
        {"8\n" + std::string(100, 'a') + "\n", 8, std::string(64, 'a')},
        // Cut at 64 bytes, never inside a character.
        {"9\n" + std::string(63, 'a') + "名\n", 9, std::string(63, 'a')},
    };
    for (const Case& c : cases) {
        const UnitHolder h = unitlock::parseRecord(c.record);
        EXPECT_EQ(h.pid, c.pid) << c.record;
        EXPECT_EQ(h.program, c.program) << c.record;
    }
}

TEST(UnitLockText, RecordNamesAreSafeAndTellKeysApart) {
    const std::string windowsPath =
        "\\\\?\\hid#vid_2010&pid_1031#7&2a1b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    std::string upper = windowsPath;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    EXPECT_EQ(UnitLock::recordName(windowsPath), UnitLock::recordName(upper));
    EXPECT_NE(UnitLock::recordName("/dev/hidraw1"), UnitLock::recordName("/dev/hidraw_1"));
    EXPECT_NE(UnitLock::recordName("/dev/hidraw1"), UnitLock::recordName("/dev/hidraw2"));
    for (const std::string& key :
         {windowsPath, std::string(500, '/'), std::string("../../etc"), std::string()}) {
        const std::string name = UnitLock::recordName(key);
        EXPECT_LE(name.size(), 120u) << key;
        for (char c : name)
            EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')
                << name;
    }
}

// --- Opening through the HID backend --------------------------------------------------------

struct QuietHandle : HidHandle {
    int read(std::uint8_t*, std::size_t, int) override { return 0; }
    int write(const std::uint8_t*, std::size_t length) override { return static_cast<int>(length); }
};

// HID interfaces that claim their units on keys of this test run.
struct ClaimingHid : HidApi {
    explicit ClaimingHid(std::string prefix) : prefix_(std::move(prefix)) {}
    std::optional<std::vector<HidInterface>> enumerate(std::uint16_t, std::uint16_t) override {
        std::vector<HidInterface> list;
        for (const auto& path : paths)
            list.push_back({path, HidBackend::kVendorId, HidBackend::kProductId, 0, {}});
        return list;
    }
    std::unique_ptr<HidHandle> open(const std::string& path, HidOpenFailure& failure) override {
        opened.push_back(path);
        if (path == failing) {
            failure.reason = "Input/output error";
            return nullptr;
        }
        return std::make_unique<QuietHandle>();
    }
    bool mayOpen(const std::string&) override { return true; }
    std::unique_ptr<UnitLock> claim(const std::string& path) override {
        return std::make_unique<UnitLock>(prefix_ + path);
    }
    std::string key(const std::string& path) const { return prefix_ + path; }

    std::vector<std::string> paths;
    std::string failing;
    std::vector<std::string> opened;
    std::string prefix_;
};

struct ClaimedOpenTest : ::testing::Test {
    ClaimedOpenTest() {
        auto api = std::make_unique<ClaimingHid>(freshKey("hid"));
        hid = api.get();
        backend = std::make_unique<HidBackend>(std::move(api));
    }
    ClaimingHid* hid;
    std::unique_ptr<HidBackend> backend;
    DebugTrace trace;
};

TEST_F(ClaimedOpenTest, AUnitInUseIsNotOpenedAndTheLinkSaysWhoHasIt) {
    hid->paths = {"/dev/hidraw3"};
    UnitLock other(hid->key("/dev/hidraw3"));
    ASSERT_EQ(other.tryLock(), UnitLock::State::Held);

    Link link(trace);
    const OpenResult r = link.openLink(*backend);
    EXPECT_FALSE(r);
    EXPECT_EQ(r.error, OpenError::InUse);
    EXPECT_EQ(r.path, "/dev/hidraw3");
    EXPECT_EQ(r.holder.pid, currentProgram().pid);
    EXPECT_EQ(r.holder.program, currentProgram().program);
    EXPECT_EQ(r.message, unitInUseMessage(r.holder));
    EXPECT_TRUE(hid->opened.empty());  // never opened: its answers stay with the holder
    EXPECT_FALSE(link.linkOpen.load());

    // The same by path; then the holder lets go and the unit opens.
    EXPECT_EQ(link.openLink(*backend, "/dev/hidraw3").error, OpenError::InUse);
    other.unlock();
    EXPECT_TRUE(link.openLink(*backend, "/dev/hidraw3"));
}

TEST_F(ClaimedOpenTest, TheClaimLastsAsLongAsTheLink) {
    hid->paths = {"/dev/hidraw3"};
    Link link(trace);
    ASSERT_TRUE(link.openLink(*backend));
    UnitLock other(hid->key("/dev/hidraw3"));
    EXPECT_EQ(other.tryLock(), UnitLock::State::Busy);
    link.closeLink();
    link.joinReadThread();
    EXPECT_EQ(other.tryLock(), UnitLock::State::Held);
    // And a second program's link is refused while this one holds it.
    Link second(trace);
    EXPECT_EQ(second.openLink(*backend).error, OpenError::InUse);
}

TEST_F(ClaimedOpenTest, TheFirstFreeUnitOpensAndAUnitInUseExplainsAFailedOpen) {
    hid->paths = {"/dev/hidraw1", "/dev/hidraw2"};
    UnitLock other(hid->key("/dev/hidraw1"));
    ASSERT_EQ(other.tryLock(), UnitLock::State::Held);
    DeviceOpenResult r = backend->openDevice(trace);
    ASSERT_TRUE(r.device);
    EXPECT_EQ(r.path, "/dev/hidraw2");
    r.device.reset();

    // The free one fails to open: the unit in use is the better reason;
    // the failed open let its claim go.
    hid->failing = "/dev/hidraw2";
    r = backend->openDevice(trace);
    EXPECT_FALSE(r.device);
    EXPECT_EQ(r.error, OpenError::InUse);
    EXPECT_EQ(r.path, "/dev/hidraw1");
    UnitLock afterFailure(hid->key("/dev/hidraw2"));
    EXPECT_EQ(afterFailure.tryLock(), UnitLock::State::Held);
}

}  // namespace
}  // namespace v36
