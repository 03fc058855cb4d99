#pragma once

#include <string>
#include <string_view>

#include "mqtt/mqtt_client.h"

namespace v36::mqtt {

// The environment variable that may hold a broker's password.
inline constexpr const char* kPasswordVariable = "V36_MQTT_PASSWORD";

// A broker's address as it may be shown: a password in it is masked
// ("mqtt://user:***@host"), whatever else the text holds.
std::string maskedUrl(std::string_view url);

// What a front end was given for a broker: the password file (empty: none),
// the value of V36_MQTT_PASSWORD (null: not set) and the CA file.
struct CredentialSources {
    std::string passwordFile;
    const char* environment = nullptr;
    std::string caFile;
};

// How applying the credentials ended.
enum class CredentialCheck {
    Ok,
    Usage,    // the options do not fit together (a CA file for mqtt://)
    Failure,  // a file cannot be used
};

// Puts the password and the CA file into `broker`: an explicit password file
// (its first line, refused when group or others may read or write it) wins
// over the environment; a CA file goes only with mqtts:// and must be
// readable. The reason, naming the file, in `why`.
CredentialCheck applyCredentials(BrokerAddress& broker, const CredentialSources& sources,
                                 std::string& why);

}  // namespace v36::mqtt
