#include "mqtt/credentials.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace v36::mqtt {

namespace {

// A password longer than this is not a password file's first line.
constexpr std::size_t kMaxPasswordFile = 64 * 1024;

std::string modeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Closes a descriptor when it goes out of scope.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
};

}  // namespace

std::string maskedUrl(std::string_view url) {
    const auto scheme = url.find("://");
    const std::size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
    // The last '@' wherever it is: a password may hold '/' or '@' itself.
    // Masking too much of an odd address is harmless; showing a password is not.
    const auto at = url.rfind('@');
    if (at == std::string_view::npos || at < start) return std::string(url);
    const auto colon = url.find(':', start);
    if (colon == std::string_view::npos || colon > at) return std::string(url);
    return std::string(url.substr(0, colon + 1)) + "***" + std::string(url.substr(at));
}

bool readPasswordFile(const std::string& path, std::string& password, std::string& why) {
    // Non-blocking: a FIFO in its place must not hold the program.
    Descriptor file{open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
    if (file.fd < 0) {
        why = "cannot open the password file " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "the password file " + path + " is not a regular file";
        return false;
    }
    if ((st.st_mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH)) != 0) {
        why = "the password file " + path + " has mode " + modeText(st.st_mode) +
              ": group or others may read or write it; make it the owner's alone with "
              "chmod 600 " +
              path;
        return false;
    }
    std::string text;
    char buffer[4096];
    while (text.size() < kMaxPasswordFile) {
        const ssize_t n = read(file.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = "cannot read the password file " + path + ": " + std::strerror(errno);
            return false;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.find('\n') != std::string::npos) break;
    }
    const auto newline = text.find('\n');
    if (newline == std::string::npos && text.size() >= kMaxPasswordFile) {
        why = "the password file " + path + " has no line end in its first " +
              std::to_string(kMaxPasswordFile / 1024) + " KiB";
        return false;
    }
    text.resize(std::min(newline, text.size()));
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.empty()) {
        why = "the password file " + path + " holds no password on its first line";
        return false;
    }
    password = std::move(text);
    return true;
}

CredentialCheck applyCredentials(BrokerAddress& broker, const CredentialSources& sources,
                                 std::string& why) {
    const std::string where = std::string(broker.tls ? "mqtts://" : "mqtt://") + broker.host + ":" +
                              std::to_string(broker.port);
    if (!sources.caFile.empty()) {
        if (!broker.tls) {
            why = "a CA file (" + sources.caFile + ") goes with an mqtts:// broker; " + where +
                  " is not encrypted";
            return CredentialCheck::Usage;
        }
        struct stat st {};
        if (stat(sources.caFile.c_str(), &st) != 0) {
            why = "cannot use the CA file " + sources.caFile + ": " + std::strerror(errno);
            return CredentialCheck::Failure;
        }
        if (!S_ISREG(st.st_mode) || access(sources.caFile.c_str(), R_OK) != 0) {
            why = "cannot read the CA file " + sources.caFile;
            return CredentialCheck::Failure;
        }
        broker.caFile = sources.caFile;
    }
    if (!sources.passwordFile.empty()) {
        if (broker.user.empty()) {
            why = "a password file (" + sources.passwordFile +
                  ") needs a user in the broker's address (mqtt://user@host)";
            return CredentialCheck::Usage;
        }
        if (!readPasswordFile(sources.passwordFile, broker.password, why))
            return CredentialCheck::Failure;
    } else if (sources.environment != nullptr && *sources.environment != '\0') {
        broker.password = sources.environment;
    }
    return CredentialCheck::Ok;
}

}  // namespace v36::mqtt
