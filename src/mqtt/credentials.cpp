/*
 * Masks the password in a broker address for display, and fills a BrokerAddress from a CA file and
 * from a password file or environment value. Usage marks options that do not go together and
 * Failure marks files that cannot be used, and in both cases why gets a message.
 */
#include "mqtt/credentials.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "protocol/secret_file.h"

namespace v36::mqtt {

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

CredentialCheck applyCredentials(BrokerAddress& broker, const CredentialSources& sources,
                                 std::string& why) {
    // Used only in the messages, so the broker is named without its user or password.
    const std::string where = std::string(broker.tls ? "mqtts://" : "mqtt://") + broker.host + ":" +
                              std::to_string(broker.port);
    // The CA file is only checked to be a readable regular file here; its contents are not read.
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
    // A password file wins over the environment value, which is used only when no file is given
    // and it is not empty.
    if (!sources.passwordFile.empty()) {
        if (broker.user.empty()) {
            why = "a password file (" + sources.passwordFile +
                  ") needs a user in the broker's address (mqtt://user@host)";
            return CredentialCheck::Usage;
        }
        // On failure readSecretFile is left to explain in why, and the broker's password may be
        // left as it was.
        if (!readSecretFile(sources.passwordFile, {"password file", "password"}, broker.password,
                            why))
            return CredentialCheck::Failure;
    } else if (sources.environment != nullptr && *sources.environment != '\0') {
        broker.password = sources.environment;
    }
    return CredentialCheck::Ok;
}

}  // namespace v36::mqtt
