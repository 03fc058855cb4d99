// Saves on POSIX systems: an exclusive create, fsync and rename for a
// regular file; a plain write for pipes, terminals and devices.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <system_error>

#include "protocol/file_replace.h"

namespace v36::file_replace {

namespace fs = std::filesystem;

namespace {

int lastError(int fallback) {
    return errno != 0 ? errno : fallback;
}

bool sameFolder(const fs::path& a, const char* b) {
    std::error_code ec;
    const fs::path canonical = fs::canonical(b, ec);
    return !ec && a == canonical;
}

// The folders whose entries are the open descriptors of a process
// (/proc/PID/fd, /dev/fd): their names stand for what is open, not for a
// file to replace.
struct DescriptorName {
    bool own = false;  // one of this process's descriptors
    int descriptor = -1;
};
std::optional<DescriptorName> descriptorName(const fs::path& path) {
    fs::path p = path;
    for (int step = 0; step < 40; ++step) {
        std::error_code ec;
        const fs::path folder = fs::canonical(p.has_parent_path() ? p.parent_path() : ".", ec);
        if (!ec && folder.filename() == "fd" &&
            (folder.string().starts_with("/proc/") || folder == "/dev/fd")) {
            DescriptorName name;
            name.own = sameFolder(folder, "/proc/self/fd") ||
                       sameFolder(folder, "/proc/thread-self/fd") || folder == "/dev/fd";
            const std::string number = p.filename().string();
            const auto [end, error] =
                std::from_chars(number.data(), number.data() + number.size(), name.descriptor);
            if (error != std::errc() || end != number.data() + number.size()) name.own = false;
            return name;
        }
        if (!fs::is_symlink(fs::symlink_status(p, ec)) || ec) return std::nullopt;
        const fs::path next = fs::read_symlink(p, ec);
        if (ec) return std::nullopt;
        p = next.is_absolute() ? next : p.parent_path() / next;
    }
    return std::nullopt;
}

// An open descriptor of this process that may be written.
std::optional<int> ownWritableDescriptor(const fs::path& path) {
    const auto name = descriptorName(path);
    if (!name || !name->own) return std::nullopt;
    const int flags = ::fcntl(name->descriptor, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return std::nullopt;
    return name->descriptor;
}

}  // namespace

Target targetKind(const fs::path& target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) return Target::Replace;
    if (S_ISDIR(st.st_mode)) return Target::Folder;
    if (!S_ISREG(st.st_mode)) return Target::WriteThrough;
    // A file behind /dev/stdout or /proc/self/fd/N is what the descriptor
    // writes to (a shell's `> file`): it is written there, not swapped for
    // a new file the descriptor does not see.
    return descriptorName(target) ? Target::WriteThrough : Target::Replace;
}

int writeThrough(const fs::path& target, std::span<const std::uint8_t> bytes) {
    // This process's own descriptor is written as it stands (its position,
    // its append mode); anything else is opened, without creating it.
    int fd = -1;
    bool opened = false;
    if (const auto own = ownWritableDescriptor(target)) {
        fd = *own;
        if (fd == STDOUT_FILENO) std::fflush(stdout);
        if (fd == STDERR_FILENO) std::fflush(stderr);
    } else {
        struct stat st {};
        const bool regular = ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        do {
            errno = 0;
            fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (regular ? O_TRUNC : 0));
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) return lastError(EIO);
        opened = true;
    }
    int error = 0;
    std::size_t done = 0;
    while (done < bytes.size()) {
        errno = 0;
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = lastError(EIO);
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (opened && ::close(fd) != 0 && error == 0 && errno != EINTR) error = lastError(EIO);
    return error;
}

NewFile writeNewFile(const fs::path& temp, std::span<const std::uint8_t> bytes) {
    errno = 0;
    std::FILE* file = std::fopen(temp.c_str(), "wbx");
    if (file == nullptr) {
        const int error = lastError(EIO);
        return {error == EEXIST ? NewFile::State::NameTaken : NewFile::State::Failed, error};
    }
    errno = 0;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() &&
                   std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0;
    int error = lastError(EIO);
    if (std::fclose(file) != 0 && written) {
        written = false;
        error = lastError(EIO);
    }
    if (!written) {
        std::error_code ec;
        fs::remove(temp, ec);
        return {NewFile::State::Failed, error};
    }
    return {NewFile::State::Written, 0};
}

Placed moveIntoPlace(const fs::path& temp, const fs::path& dest) {
    std::error_code ec;
    fs::rename(temp, dest, ec);
    return {ec ? ec.value() : 0, false, {}};
}

void removeTemp(const fs::path& temp) {
    std::error_code ignored;
    fs::remove(temp, ignored);
}

}  // namespace v36::file_replace
