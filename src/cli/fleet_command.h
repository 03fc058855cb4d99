#pragma once

#include <string>

#include "mqtt/credentials.h"

namespace CLI {
class App;
}  // namespace CLI

namespace v36::cli {

// `fleet --mqtt URL list|get|set|recall`: the rooms on a broker, read and
// edited without a unit of one's own.
struct FleetArgs {
    CLI::App* command = nullptr;
    CLI::App* list = nullptr;
    CLI::App* get = nullptr;
    CLI::App* set = nullptr;
    CLI::App* recall = nullptr;
    CLI::App* forget = nullptr;
    std::string url;
    std::string passwordFile;
    std::string caFile;
    double timeout = 5.0;
    bool json = false;
    std::string room;
    std::string name;
    std::string value;
    int mode = 0;
    std::string discoveryPrefix = "homeassistant";
    bool force = false;
};

void addFleetCommand(CLI::App& app, FleetArgs& args);
int runFleet(const FleetArgs& args);

// Puts the password (an explicit file wins over V36_MQTT_PASSWORD) and the
// CA file into `broker`, with the checks of mqtt::applyCredentials.
mqtt::CredentialCheck brokerCredentials(mqtt::BrokerAddress& broker,
                                        const std::string& passwordFile, const std::string& caFile,
                                        std::string& why);

}  // namespace v36::cli
