#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mqtt/mqtt_client.h"
#include "protocol/edit.h"

namespace v36 {
class DeviceContext;
}

namespace v36::mqtt {

struct RoomOptions {
    std::string room;    // the topics' level under v36/
    std::string serial;  // the unit's serial number, for `info`
    std::string discoveryPrefix = "homeassistant";
    bool discovery = true;
    std::string clientId;  // default: v36-<room>
    // The phone page's address when the same process serves it: the
    // discovery's configuration_url. Empty: none.
    std::string configurationUrl;
    // How long a recalled mode may take to be read back before the mode the
    // unit holds is told again.
    std::chrono::milliseconds recallWait{10000};
};

// What the host does for the bridge. Every hook may be left empty.
struct RoomHooks {
    // Runs a job on the thread that owns the edits (a window's event loop);
    // empty: on the broker's network thread. A job that runs after the
    // bridge stopped (or was destroyed) does nothing; stop() waits for a job
    // running on another thread. The bridge must not be stopped from within
    // a job.
    std::function<void(std::function<void()>)> run;
    // Applies an edit (a window makes it an undo step); empty: the context's
    // editor.
    std::function<void(Edit)> apply;
    // Recalls memory mode 0..3; the reason when it cannot.
    std::function<std::string(int mode)> recall;
    // Tells the host what happened on the broker, a line a time: failed or
    // lost connections and their reasons, another bridge on the room,
    // retained messages corrected. Called on the broker's network thread.
    std::function<void(const std::string& line)> log;
};

// One unit on the broker as a room: everything it holds under v36/<room>/,
// its edits from the broker through the one edit model, and its discovery
// configs for home-automation systems.
//
//   status          online / offline (retained; the broker's last will)
//   unit            present / held / absent (retained): held while the unit
//                   is not read whole, absent while unplugged or silent
//   info            {"model","protocol","serial","version","instance"}
//                   (retained; instance: a random id of this bridge's run)
//   seen            when the bridge last told it was alive, UTC (retained)
//   state/<name>    every word, in the control table's units (retained)
//   state/mode      the memory mode 1..4 (retained)
//   eq/<n>          {"bands":[{"type","freq","gain","q"}, ...]} (retained)
//   set/<name>, set/mode, set/eq/<n>/band/<b>   edits
//   error           {"topic","error"} for an edit refused
//
// The bridge reads its own retained topics back and puts right what another
// client changed (a forged status, state or discovery config), and sends its
// discovery again when Home Assistant says it is online. It will not start
// beside another live bridge of the same room.
class RoomBridge {
  public:
    RoomBridge(DeviceContext& ctx, const BrokerAddress& broker, RoomOptions options,
               RoomHooks hooks = {});
    ~RoomBridge();
    RoomBridge(const RoomBridge&) = delete;
    RoomBridge& operator=(const RoomBridge&) = delete;

    // Refuses, with the reason, when another bridge is live on the room.
    bool start(std::string& why);
    // Says offline and leaves the broker; with `forget` the room's retained
    // messages and discovery configs are cleared first.
    void stop(bool forget = false);

    const std::string& room() const { return options_.room; }
    std::string topic(std::string_view sub) const;
    bool connected() const { return client_.connected(); }

    // The unit could not be read whole (`why`): nothing of the store is
    // told as the unit's state, and edits are refused, until `release`
    // (after a whole read).
    void hold(std::string why);
    void release();

    // The discovery configs of the room: topic and payload.
    std::vector<std::pair<std::string, std::string>> discoveryConfigs() const;

    // This run's id, as `info` carries it.
    const std::string& instance() const { return instance_; }
    // The broker gave our client id to another client: the bridge stopped.
    bool takenOver() const { return client_.takenOver(); }
    // Why the last connection failed or was lost; empty while connected.
    std::string trouble() const { return client_.lastTrouble(); }

  private:
    // What the bridge holds retained, to know forged messages from its own.
    struct Kept {
        std::string payload;
        std::vector<std::string> earlier;  // recent payloads whose echoes may still come
    };
    bool anotherBridgeLive(std::string& why);
    void connected_();
    void receive(const Client::Message& m);
    void watchOwn(const Client::Message& m);
    void keep(const std::string& topic, std::string payload);
    void clearUnconfirmed();
    void publishDiscovery();
    void log(const std::string& line);
    void handleSet(const std::string& what, const std::string& payload);
    void refuse(const std::string& topic, const std::string& why);
    // Why the unit cannot take an edit now; empty when it can.
    std::string unitTrouble();
    void publishUnit();
    bool unitPresent() const;
    // present, held or absent; with publishedMutex_ held.
    std::string unitState() const;
    void publishAll();
    void publishChanges(bool all);
    void publishWord(int word, bool force);
    void publishMode(bool force);
    void publishInfo();
    void publishSeen();
    void watch();
    void nudge();
    void run(std::function<void()> job);
    // In a job: refuses the edit on `t` and returns true when a pull or
    // push runs.
    bool refusedWhileSyncing(const std::string& t);

    // Whether the jobs handed to the host may still run: shared with every
    // job, closed by stop(), so that a job queued before a stop never runs
    // on a stopped or destroyed bridge.
    struct JobGate {
        std::mutex mutex;
        bool open = true;
    };

    DeviceContext& ctx_;
    RoomOptions options_;
    RoomHooks hooks_;
    std::string base_;
    BrokerAddress broker_;
    Client client_;
    // On the network thread: what was said, corrections made, another bridge.
    std::string lastLogged_;
    std::chrono::steady_clock::time_point correctionsSince_{};
    int corrections_ = 0;
    std::chrono::steady_clock::time_point rivalUntil_{};

    // One publishChanges at a time (the watcher, a release, a connection);
    // held while the EQs and discovery are built, which no job waits for.
    std::mutex publishRun_;
    // What was published; held briefly, never while building payloads (the
    // jobs on the window's thread take it).
    std::mutex publishedMutex_;
    std::array<std::uint32_t, ParamBlock::kWords> words_{};
    std::array<bool, ParamBlock::kWords> wordKnown_{};
    int mode_ = -1;
    std::array<std::string, 12> eqs_;
    std::uint64_t recordsSeen_ = ~std::uint64_t{0};
    std::string unitSaid_;
    // Missed answers told since the link opened; back to 0 when it closes.
    int missedSeen_ = 0;
    std::string infoText_;
    std::string discoveryKey_;
    std::string held_;  // why the state is held back; empty: it is told
    std::string instance_;
    std::mutex keptMutex_;
    std::map<std::string, Kept> kept_;  // topic -> what the bridge published retained
    // A recalled mode waits to be read back until then; -1: none.
    int recalled_ = -1;
    std::chrono::steady_clock::time_point recalledUntil_{};
    std::atomic<bool> readDenied_{false};
    std::chrono::steady_clock::time_point statusSent_{};
    bool statusEchoed_ = false;

    // A connection that comes while the bridge stops says nothing: stop()
    // takes this after the connection's first words, so that it knows
    // whether the room was told "online" and must be told "offline".
    std::mutex lifeMutex_;
    bool leaving_ = true;
    bool announced_ = false;

    std::mutex wakeMutex_;
    std::condition_variable wake_;
    bool woken_ = false;
    bool stopping_ = false;
    std::atomic<bool> running_{false};
    int subscription_ = -1;
    std::thread watcher_;
    std::shared_ptr<JobGate> gate_ = std::make_shared<JobGate>();
};

}  // namespace v36::mqtt
