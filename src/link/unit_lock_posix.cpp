// The claim on a unit on POSIX systems: flock on the node or a lock file.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "link/unit_lock.h"

#if defined(__linux__)
#include <sys/sysmacros.h>
#endif

namespace v36 {

namespace {

// Where lock files and records live: the user's runtime directory, else
// the one every user shares.
std::string lockDirectory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    if (runtime != nullptr && runtime[0] == '/' && ::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode))
        return runtime;
    return "/tmp";
}

std::string errnoText(int error) {
    return std::strerror(error);
}

int openNoInterrupt(const char* path, int flags, mode_t mode = 0) {
    int fd = -1;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// A lock file: made when missing; one that another user made (and may
// keep us from writing) is still locked through a read-only descriptor.
// Never through a symbolic link.
int openLockFile(const std::string& path) {
    int fd = openNoInterrupt(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && (errno == EACCES || errno == EPERM))
        fd = openNoInterrupt(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    return fd;
}

bool writeRecordTo(int fd, const std::string& record) {
    // Written over the old record, then cut to its length: a reader never
    // finds the file empty in between.
    const ssize_t n = ::pwrite(fd, record.data(), record.size(), 0);
    if (n != static_cast<ssize_t>(record.size())) return false;
    return ::ftruncate(fd, static_cast<off_t>(record.size())) == 0;
}

std::string readUpTo(int fd, std::size_t limit) {
    std::string data(limit, '\0');
    const ssize_t n = ::pread(fd, data.data(), limit, 0);
    data.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return data;
}

UnitHolder readRecord(const std::string& recordPath) {
    const int fd = openNoInterrupt(recordPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return {};
    const UnitHolder holder = unitlock::parseRecord(readUpTo(fd, 256));
    ::close(fd);
    return holder;
}

#if defined(__linux__)
std::string processName(long long pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return unitlock::parseRecord("1\n" + name + "\n").program;
}

// The process holding an flock on the file of `fd`, as the kernel lists
// it; 0 when it is not listed.
long long flockHolder(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return 0;
    std::ifstream locks("/proc/locks");
    std::string line;
    int lines = 0;
    while (std::getline(locks, line) && ++lines < 100000) {
        std::istringstream in(line);
        std::string number, kind, mode, access, device;
        long long pid = 0;
        if (!(in >> number >> kind >> mode >> access >> pid >> device)) continue;
        if (kind != "FLOCK") continue;  // "->" (a waiter) and POSIX locks are not holders
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        if (std::sscanf(device.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3) continue;
        if (inode == static_cast<unsigned long long>(st.st_ino) &&
            makedev(major, minor) == st.st_dev)
            return pid;
    }
    return 0;
}
#endif

// Who holds the claim that `fd` could not get. The record is written just
// after the lock is taken: a moment's wait covers a holder in between.
UnitHolder findHolder(int fd, const std::string& recordPath) {
    UnitHolder holder;
    for (int attempt = 0; attempt < 10; ++attempt) {
        holder = readRecord(recordPath);
        if (holder.pid > 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
#if defined(__linux__)
    // The kernel knows the holder for sure; a record left by a program
    // that died, or one that someone else wrote, does not count then.
    const long long pid = flockHolder(fd);
    if (pid > 0 && pid != holder.pid) holder = {pid, processName(pid)};
#else
    (void)fd;
#endif
    return holder;
}

}  // namespace

struct UnitLock::Native {
    int fd = -1;                  // the locked descriptor
    std::string recordPath;       // where the holder's record is
    bool separateRecord = false;  // the record is a file of its own (the node is locked)
};

UnitHolder currentProgram() {
    UnitHolder self;
    self.pid = static_cast<long long>(::getpid());
#if defined(__GLIBC__)
    self.program = program_invocation_short_name;
#elif defined(__APPLE__) || defined(__FreeBSD__)
    self.program = getprogname();
#endif
    self.program = unitlock::parseRecord("1\n" + self.program + "\n").program;
    return self;
}

UnitLock::UnitLock(std::string key) : key_(std::move(key)) {}

UnitLock::~UnitLock() {
    unlock();
}

UnitLock::State UnitLock::tryLock() {
    if (state_ == State::Held) return state_;
    holder_ = {};
    error_.clear();
    const std::string base = lockDirectory() + "/" + recordName(key_);
    const std::string lockPath = base + ".lock";

    // The node the unit is opened through, when the key names one: every
    // program of every user that opens it meets the same lock.
    int fd = -1;
    bool onNode = false;
    struct stat st {};
    if (!key_.empty() && key_[0] == '/' && ::stat(key_.c_str(), &st) == 0 &&
        (S_ISCHR(st.st_mode) || S_ISREG(st.st_mode))) {
        fd = openNoInterrupt(key_.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        onNode = fd >= 0;
    }
    // A node's record is a file of its own: never the lock file of a
    // program that could not open the node.
    const std::string recordPath = onNode ? base + ".holder" : lockPath;
    if (fd < 0) fd = openLockFile(lockPath);
    if (fd < 0) {
        error_ = "cannot open " + lockPath + ": " + errnoText(errno);
        state_ = State::Failed;
        return state_;
    }
    int locked = -1;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) {
            holder_ = findHolder(fd, recordPath);
            state_ = State::Busy;
        } else {
            error_ = "cannot lock " + (onNode ? key_ : recordPath) + ": " + errnoText(error);
            state_ = State::Failed;
        }
        ::close(fd);
        return state_;
    }

    native_ = std::make_unique<Native>();
    native_->fd = fd;
    native_->recordPath = recordPath;
    native_->separateRecord = onNode;
    // The record is only for the message: a claim without one still holds.
    const std::string record = unitlock::formatRecord(currentProgram());
    if (onNode) {
        const int out =
            openNoInterrupt(recordPath.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (out >= 0) {
            writeRecordTo(out, record);
            ::close(out);
        }
    } else {
        writeRecordTo(fd, record);
    }
    state_ = State::Held;
    return state_;
}

void UnitLock::unlock() {
    if (state_ == State::Held && native_) {
        // The record goes while the lock is still held, so that it is never
        // the next holder's that goes. A lock file stays (removing it would
        // let two programs lock two different files of one name).
        if (native_->separateRecord) {
            ::unlink(native_->recordPath.c_str());
        } else if (::ftruncate(native_->fd, 0) != 0) {
            // A read-only lock file keeps the record: it names no one alive.
        }
        ::close(native_->fd);
    }
    native_.reset();
    if (state_ == State::Held) state_ = State::Unlocked;
}

}  // namespace v36
