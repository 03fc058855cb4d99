#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mqtt/mqtt_client.h"

namespace v36::test {

// A free TCP port on the loopback address.
inline int freePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

inline bool portOpen(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// A program run beside the test, stopped (SIGTERM, else SIGKILL) at the end.
class Process {
  public:
    explicit Process(std::vector<std::string> args, bool quiet = false) {
        pid_ = fork();
        if (pid_ == 0) {
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            if (quiet) {
                const int null = open("/dev/null", O_WRONLY);
                dup2(null, 1);
                dup2(null, 2);
            }
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~Process() { stop(); }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Waits for its end; the exit status as waitpid gives it.
    int wait() {
        if (pid_ > 0) waitpid(pid_, &status_, 0);
        pid_ = -1;
        return status_;
    }
    // Ends it with `signal`; returns the exit status as waitpid gives it.
    int stop(int signal = SIGTERM) {
        if (pid_ <= 0) return status_;
        kill(pid_, signal);
        for (int i = 0; i < 300; ++i) {
            if (waitpid(pid_, &status_, WNOHANG) == pid_) {
                pid_ = -1;
                return status_;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
        pid_ = -1;
        return status_;
    }

  private:
    pid_t pid_ = -1;
    int status_ = 0;
};

// What a test broker asks of its clients.
struct BrokerSetup {
    // user and password pairs for a password file (mosquitto_passwd -b);
    // with any, anonymous clients are refused.
    std::vector<std::pair<std::string, std::string>> users;
    // The text of an ACL file ("user alice\ntopic readwrite v36/alice/#");
    // empty: no ACL.
    std::string acl;
    // A second listener with TLS: a CA and a server certificate for
    // 127.0.0.1 and localhost are made with openssl in the broker's folder.
    bool tls = false;
};

// Debian's mosquitto on a free loopback port with a config of its own.
class Broker {
  public:
    explicit Broker(BrokerSetup setup = {}) : port_(freePort()), setup_(std::move(setup)) {
        dir_ = std::filesystem::temp_directory_path() /
               ("v36-broker-" + std::to_string(getpid()) + "-" + std::to_string(port_));
        std::filesystem::create_directories(dir_);
        std::ofstream conf(dir_ / "mosquitto.conf");
        // Run as root (a container), it would drop to a user that cannot
        // read the test's files.
        if (getuid() == 0) conf << "user root\n";
        conf << "persistence false\nper_listener_settings false\n";
        if (setup_.users.empty()) {
            conf << "allow_anonymous true\n";
        } else {
            const std::string file = (dir_ / "passwords").string();
            bool first = true;
            for (const auto& [user, password] : setup_.users) {
                run({V36_MOSQUITTO_PASSWD, first ? "-c" : "", "-b", file, user, password});
                first = false;
            }
            conf << "allow_anonymous false\npassword_file " << file << "\n";
        }
        if (!setup_.acl.empty()) {
            std::ofstream(dir_ / "acl") << setup_.acl << "\n";
            conf << "acl_file " << (dir_ / "acl").string() << "\n";
        }
        conf << "listener " << port_ << " 127.0.0.1\nset_tcp_nodelay true\n";
        if (setup_.tls) {
            makeCertificates();
            tlsPort_ = freePort();
            conf << "listener " << tlsPort_ << " 127.0.0.1\n"
                 << "cafile " << caFile() << "\ncertfile " << (dir_ / "server.pem").string()
                 << "\nkeyfile " << (dir_ / "server.key").string() << "\n";
        }
        conf.close();
        start();
    }
    ~Broker() {
        stop();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    void start() {
        process_ = std::make_unique<Process>(
            std::vector<std::string>{V36_MOSQUITTO, "-c", (dir_ / "mosquitto.conf").string()});
        for (int i = 0; i < 200 && !portOpen(port_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (int i = 0; i < 200 && tlsPort_ != 0 && !portOpen(tlsPort_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    void stop() { process_.reset(); }

    int port() const { return port_; }
    int tlsPort() const { return tlsPort_; }
    std::string url() const { return "mqtt://127.0.0.1:" + std::to_string(port_); }
    std::string tlsUrl() const { return "mqtts://127.0.0.1:" + std::to_string(tlsPort_); }
    // The authority that signed the TLS listener's certificate, and one
    // that did not.
    std::string caFile() const { return (dir_ / "ca.pem").string(); }
    std::string otherCaFile() const { return (dir_ / "other.pem").string(); }
    const std::filesystem::path& dir() const { return dir_; }

    mqtt::BrokerAddress address(std::string user = {}, std::string password = {}) const {
        mqtt::BrokerAddress a;
        a.host = "127.0.0.1";
        a.port = port_;
        a.user = std::move(user);
        a.password = std::move(password);
        return a;
    }
    // The TLS listener, trusting `caFile`.
    mqtt::BrokerAddress tlsAddress(std::string caFile, std::string user = {},
                                   std::string password = {}) const {
        mqtt::BrokerAddress a = address(std::move(user), std::move(password));
        a.tls = true;
        a.port = tlsPort_;
        a.caFile = std::move(caFile);
        return a;
    }

  private:
    // Runs a helper to its end; the empty arguments are left out.
    static void run(std::vector<std::string> args) {
        std::erase(args, std::string());
        Process p(std::move(args), true);
        p.wait();
    }
    void makeCertificates() {
        std::ofstream(dir_ / "san.cnf") << "subjectAltName=IP:127.0.0.1,DNS:localhost\n";
        const auto key = [this](const char* name) { return (dir_ / name).string(); };
        const auto authority = [&](const char* keyName, const char* certName, const char* cn) {
            run({V36_OPENSSL, "req", "-x509", "-newkey", "ec", "-pkeyopt",
                 "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key(keyName), "-out",
                 key(certName), "-days", "2", "-subj", std::string("/CN=") + cn});
        };
        authority("ca.key", "ca.pem", "v36-test-ca");
        authority("other.key", "other.pem", "v36-other-ca");
        run({V36_OPENSSL, "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-keyout", key("server.key"), "-out", key("server.csr"), "-subj",
             "/CN=localhost"});
        run({V36_OPENSSL, "x509", "-req", "-in", key("server.csr"), "-CA", key("ca.pem"), "-CAkey",
             key("ca.key"), "-CAcreateserial", "-out", key("server.pem"), "-days", "2", "-extfile",
             key("san.cnf")});
    }

    int port_;
    int tlsPort_ = 0;
    BrokerSetup setup_;
    std::filesystem::path dir_;
    std::unique_ptr<Process> process_;
};

// A client that keeps what it hears: the newest payload of every topic
// and every message in order.
class Listener {
  public:
    explicit Listener(const Broker& broker, std::vector<std::string> patterns)
        : client_("v36-test-" + std::to_string(counter()++), broker.address()),
          patterns_(std::move(patterns)) {
        client_.onConnect([this] {
            for (const auto& p : patterns_)
                client_.subscribe(p);
        });
        client_.onMessage([this](const mqtt::Client::Message& m) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                latest_[m.topic] = m.payload;
                all_.push_back(m);
            }
            changed_.notify_all();
        });
        std::string why;
        client_.start(why);
        client_.waitConnected(std::chrono::seconds(5));
        client_.waitSubscribed(std::chrono::seconds(5));
    }
    // The network thread writes into the members below: it ends before they
    // go.
    ~Listener() { client_.stop(); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Waits until `topic` holds `payload` (any payload when empty).
    bool waitFor(const std::string& topic, const std::string& payload = {},
                 std::chrono::milliseconds wait = std::chrono::seconds(5)) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, wait, [&] {
            const auto it = latest_.find(topic);
            return it != latest_.end() && (payload.empty() || it->second == payload);
        });
    }
    std::string latest(const std::string& topic) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = latest_.find(topic);
        return it == latest_.end() ? std::string() : it->second;
    }
    std::vector<mqtt::Client::Message> all() {
        std::lock_guard<std::mutex> lock(mutex_);
        return all_;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        all_.clear();
        latest_.clear();
    }
    mqtt::Client& client() { return client_; }

  private:
    static int& counter() {
        static int n = 0;
        return n;
    }
    mqtt::Client client_;
    std::vector<std::string> patterns_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, std::string> latest_;
    std::vector<mqtt::Client::Message> all_;
};

}  // namespace v36::test
