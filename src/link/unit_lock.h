#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace v36 {

// The program holding a unit: its process id (0 when unknown) and name
// (empty when unknown).
struct UnitHolder {
    long long pid = 0;
    std::string program;
};

// One program's claim on one unit, across processes: every program that
// opens the unit claims it first, and a second program is refused with the
// holder's name instead of sharing the unit's answers with the first. The
// key names the unit (its device path); the same key always means the same
// claim, in this process and in any other.
//
// The claim goes when the object goes, when unlock() is called, and when
// the process ends however it ends: the system lets go of it, so a program
// that died never blocks the next one.
//
// POSIX: an advisory lock (flock) on the node itself when the key names an
// existing device node or file, else on a lock file named after the key in
// $XDG_RUNTIME_DIR (/tmp without one). The holder's PID and name are
// written beside it for the message.
// Windows: a named mutex in the session's namespace, held while it exists,
// with the holder's PID and name in a small named shared record.
class UnitLock {
  public:
    enum class State {
        Unlocked,  // not tried, or let go
        Held,      // this object holds the claim
        Busy,      // another program (or another object here) holds it
        Failed     // the claim could not be made (error() says why)
    };

    explicit UnitLock(std::string key);
    ~UnitLock();
    UnitLock(const UnitLock&) = delete;
    UnitLock& operator=(const UnitLock&) = delete;

    // Claims the unit without waiting; Held on success. On Busy, holder()
    // names the program that has it, as far as it is known.
    State tryLock();
    // Lets the claim go (nothing when it is not held).
    void unlock();

    State state() const { return state_; }
    bool held() const { return state_ == State::Held; }
    const std::string& key() const { return key_; }
    const UnitHolder& holder() const { return holder_; }
    const std::string& error() const { return error_; }

    // Where the claim of `key` is recorded on this system (the lock file,
    // or the Windows object name): a name made of the key's letters, digits
    // and a hash of the whole key, the same in every process.
    static std::string recordName(const std::string& key);

  private:
    struct Native;
    std::string key_;
    State state_ = State::Unlocked;
    UnitHolder holder_;
    std::string error_;
    std::unique_ptr<Native> native_;
};

// This process's id and name, as a holder records them.
UnitHolder currentProgram();

// "the unit is in use by another program (PID N, NAME)", and the same in
// Chinese; the parentheses say only what is known.
std::string unitInUseMessage(const UnitHolder& holder);
std::string unitInUseMessageChinese(const UnitHolder& holder);

namespace unitlock {
// The holder's record as written beside the claim: "PID\nNAME\n".
std::string formatRecord(const UnitHolder& holder);
// A record as another program left it (perhaps half written, or by anyone
// who could write the file): a PID of digits only, a name of at most 64
// bytes without control characters; what does not fit is unknown.
UnitHolder parseRecord(std::string_view record);
}  // namespace unitlock

}  // namespace v36
