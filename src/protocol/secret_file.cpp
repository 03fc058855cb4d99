/*
 * Reads a secret from the first line of a file and explains any refusal in `why`. The file is
 * opened first (non-blocking on POSIX, by wide path on Windows), then checked through fstat on the
 * open descriptor. Reading goes in 4 KiB chunks until a newline, end of file or the 64 KiB cap.
 * The text is cut at the first newline and a trailing carriage return is removed. Descriptor
 * closes the file on every return path.
 */
#include "protocol/secret_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>

#include "protocol/mode_file.h"
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace v36 {

namespace {

// A secret longer than this is not a secret file's first line.
constexpr std::size_t kMaxSecretLine = 64 * 1024;

#ifdef _WIN32
int openForReading(const std::string& path) {
    return _wopen(pathFromText(path).c_str(), _O_RDONLY | _O_BINARY);
}
using ReadCount = int;
ReadCount readSome(int fd, char* buffer, std::size_t size) {
    return _read(fd, buffer, static_cast<unsigned>(size));
}
#else
// O_CLOEXEC keeps the descriptor out of child processes. O_NOCTTY stops a terminal device from
// becoming the controlling terminal.
int openForReading(const std::string& path) {
    // Non-blocking: a FIFO in its place must not hold the program.
    return open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
}
using ReadCount = ssize_t;
ReadCount readSome(int fd, char* buffer, std::size_t size) {
    return read(fd, buffer, size);
}
#endif

// Closes a descriptor when it goes out of scope.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
};

}  // namespace

bool readSecretFile(const std::string& path, SecretKind kind, std::string& secret,
                    std::string& why) {
    const std::string name = "the " + std::string(kind.file) + " " + path;
    Descriptor file{openForReading(path)};
    if (file.fd < 0) {
        why = "cannot open " + name + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    // fstat on the open descriptor checks the very file that will be read. Directories, FIFOs and
    // devices are refused.
    if (fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = name + " is not a regular file";
        return false;
    }
#ifndef _WIN32
    // Any read or write bit for group or others refuses the file. Mode 0640 is reported as "0640".
    if ((st.st_mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        why = name + " has mode " + mode +
              ": group or others may read or write it; make it the owner's alone with chmod 600 " +
              path;
        return false;
    }
#endif
    std::string text;
    char buffer[4096];
    // The cap is checked before each read, so the text may pass 64 KiB by up to one buffer.
    while (text.size() < kMaxSecretLine) {
        const ReadCount n = readSome(file.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = "cannot read " + name + ": " + std::strerror(errno);
            return false;
        }
        // End of file without a newline ends the line, so a file with no final newline is
        // accepted.
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.find('\n') != std::string::npos) break;
    }
    const auto newline = text.find('\n');
    if (newline == std::string::npos && text.size() >= kMaxSecretLine) {
        why = name + " has no line end in its first " + std::to_string(kMaxSecretLine / 1024) +
              " KiB";
        return false;
    }
    // With no newline, min(npos, size) is the size, so the whole text is kept.
    text.resize(std::min(newline, text.size()));
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.empty()) {
        why = name + " holds no " + std::string(kind.secret) + " on its first line";
        return false;
    }
    secret = std::move(text);
    return true;
}

}  // namespace v36
