// The room remote's messages through a real WebSocket on the loopback
// address, against the server without a desktop (stores, then sends through
// the writer to the virtual unit).
#include <gtest/gtest.h>

#include <QHostAddress>
#include <atomic>
#include <chrono>
#include <ostream>

#include "context/device_context.h"
#include "phone/phone_server.h"
#include "phone_client.h"
#include "protocol/bytes.h"
#include "protocol/eq_access.h"
#include "protocol/words.h"
#include "protocol/write_queue.h"

namespace v36::test {
namespace {

using namespace std::chrono_literals;

// The code the server is started with; kPair is the pairing message that carries it, and any other
// six digits, such as 654321 in wrongCodes, counts as a wrong code.
constexpr const char* kCode = "123456";
constexpr const char* kPair = R"({"pair": "123456"})";

// Fixture shared by the table cases and the full-control test: a virtual unit behind an open link,
// and a server on the loopback address whose clock the test moves by hand.
class PhoneServerTest : public ::testing::Test {
  public:
    VirtualUnit& unit() { return *unit_; }
    // The unit has every send posted so far.
    void settle() { ctx_.writer.waitIdle(); }
    const std::vector<int>& recalls() const { return recalls_; }
    // The single the unit holds at block.index.
    float unitFloat(int block, int index) {
        // Waits for the writer first, so that a set answered over the socket has also reached the
        // unit before its words are read.
        settle();
        const auto words = unit_->paramWords(block, index);
        // Reinterprets the bits of the first word as a single; -1 stands for a place at which the
        // unit holds no words.
        return words.empty() ? -1.0f : bitsFloat(words[0]);
    }

  protected:
    void SetUp() override {
        VirtualUnitConfig config;
        // A short latency, so that sends to the unit finish quickly while still going through the
        // writer.
        config.latency = std::chrono::microseconds(100);
        unit_ = &ctx_.useVirtualUnit(config);
        ASSERT_TRUE(ctx_.openLink());
        // The unit's settings as read: volume limits 99.
        ctx_.store.settingsApplied.set(5, 99);
        ctx_.store.settingsApplied.set(6, 99);
        phone::PhoneServer::Options options;
        options.listen = QHostAddress(QHostAddress::LocalHost);
        // Port 0 lets the system choose a free port; url() asks the server for the one it got.
        options.port = 0;
        options.pairCode = QString::fromLatin1(kCode);
        // The server reads time only through this clock: start_ plus seconds_. A test therefore
        // moves time, for example past a lockout, by adding to seconds_ instead of sleeping. The
        // lambda reads seconds_ at each call, so later changes are seen.
        options.clock = [this] { return start_ + std::chrono::seconds(seconds_.load()); };
        ASSERT_TRUE(server_.start(options));
    }

    QUrl url(const char* path = "/ws") const {
        return QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(server_.port()).arg(path));
    }
    DeviceContext ctx_;
    VirtualUnit* unit_ = nullptr;
    std::vector<int> recalls_;
    // The first lambda reports whether the unit is attached. The second records each recall's mode
    // and answers with an empty text. In EqAndRecall, "index": 3 is recorded as 2, and the refused
    // index 5 records nothing.
    phone::DirectEditor editor_{ctx_.editor, [this] { return ctx_.unitAttached(); },
                                [this](int mode) {
                                    recalls_.push_back(mode);
                                    return std::string();
                                }};
    // Declared after ctx_ and editor_, so that both exist when the server is built from references
    // to them.
    phone::PhoneServer server_{ctx_.store, editor_};
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::atomic<int> seconds_{0};
};

// One step of a case: the clock moves on, client `client` (opened, or
// opened anew after a close, when needed) sends `send`, then the next
// message holding `expect` arrives and, with `close`, the server closes the
// socket with that code.
struct Step {
    // Index into the test's two clients; a second index lets two phones share a case.
    int client = 0;
    std::string send;
    // Empty: no message is awaited for this step.
    std::string expect;
    // 0: the socket must stay open, which is checked with a get. Otherwise this is the close code
    // the server must use.
    int close = 0;
    // Added to seconds_ before the step connects or sends.
    int advanceSeconds = 0;
};
struct MessageCase {
    const char* name;
    std::vector<Step> steps;
    // Runs once after every step has passed; it may be empty.
    std::function<void(PhoneServerTest&)> check;
};

// Each of the n steps sends a wrong code from client 0 and expects the close. The next step
// therefore opens client 0 anew from the same address, so the wrong codes add up for that address.
std::vector<Step> wrongCodes(int n) {
    std::vector<Step> steps;
    for (int i = 0; i < n; ++i)
        steps.push_back({0, R"({"pair": "654321"})", "", phone::kCloseWrongCode});
    return steps;
}

// Takes `a` by value and appends `b` to it, so the table can chain step lists in place.
std::vector<Step> joined(std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Printed (in the test list too) as its name.
void PrintTo(const MessageCase& c, std::ostream* os) {
    *os << c.name;
}

class PhoneMessages : public PhoneServerTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(PhoneMessages, AnswersAsTheTableSays) {
    const MessageCase& c = GetParam();
    PhoneClient clients[2];
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const Step& s = c.steps[i];
        SCOPED_TRACE("step " + std::to_string(i + 1) + ": " + s.send.substr(0, 80));
        // Time moves before the connection is opened, so a lockout that has run out is already
        // over when the address connects.
        seconds_ += s.advanceSeconds;
        PhoneClient& client = clients[s.client];
        // A locked-out address is closed as soon as it connects.
        if (!client.connected() && !client.open(url())) {
            EXPECT_EQ(client.waitClosed(), s.close);
            continue;
        }
        client.send(s.send);
        if (!s.expect.empty()) {
            const auto m = client.waitMessage(s.expect);
            // Collects the first 300 bytes of every message received, so a failure shows what came
            // instead.
            std::string seen;
            for (const std::string& text : client.messages())
                seen += text.substr(0, 300) + "\n";
            ASSERT_TRUE(m.has_value()) << "no message holding " << s.expect << "; got:\n" << seen;
        }
        if (s.close != 0) {
            EXPECT_EQ(client.waitClosed(), s.close);
        } else {
            // Still open: it answers the next message.
            client.send(R"({"get": "micMute"})");
            ASSERT_TRUE(client.waitMessage(R"("name":"micMute")").has_value());
        }
    }
    if (c.check) c.check(*this);
}

// One byte past the message limit. It is sent bare before pairing, or padded inside a get after
// it.
const std::string kLong(phone::kMaxMessageBytes + 1, ' ');

// Each name becomes the test's name through the generator given to INSTANTIATE_TEST_SUITE_P. Names
// must therefore stay unique and be valid identifiers.
std::vector<MessageCase> messageCases() {
    return {
        MessageCase{
            "Pairing", {{0, kPair, R"({"paired":true})"}, {0, kPair, R"("paired":true)"}}, {}},
        MessageCase{"PairingSendsTheState", {{0, kPair, R"("controls":[{"name":"micVolume")"}}, {}},
        MessageCase{"WrongCode", {{0, R"({"pair": "000000"})", "", phone::kCloseWrongCode}}, {}},
        MessageCase{
            "NotPairedYet",
            {{0, R"({"get": "micVolume"})", R"({"error":"pair first)", phone::kCloseWrongCode}},
            {}},
        MessageCase{"LockoutAfterFiveWrongCodes",
                    joined(wrongCodes(5), {{0, kPair, "", phone::kCloseLockedOut},
                                           {0, kPair, "", phone::kCloseLockedOut, 30},
                                           {0, kPair, R"({"paired":true})", 0, 31}}),
                    {}},
        MessageCase{"FourWrongCodesDoNotLockOut",
                    joined(wrongCodes(4), {{0, kPair, R"({"paired":true})"}}),
                    {}},
        MessageCase{
            "Get",
            {{0, kPair, "paired"},
             {0, R"({"get": "outMain.level[0]"})", R"({"name":"outMain.level[0]","value":)"}},
            {}},
        MessageCase{
            "SetReachesTheUnitAndEveryPhone",
            {{0, kPair, "paired"},
             {1, kPair, "paired"},
             {0, R"({"set": "musicVolume", "value": 42})", R"({"name":"musicVolume","value":42})"},
             {1, R"({"get": "micMute"})", R"({"name":"musicVolume","value":42})"}},
            [](PhoneServerTest& t) { EXPECT_FLOAT_EQ(t.unitFloat(4, 15), 0.42f); }},
        MessageCase{"OutOfRange",
                    {{0, kPair, "paired"},
                     {0, R"({"set": "musicPitch", "value": 9})",
                      R"({"error":"musicPitch lies within -5..5"})"},
                     {0, R"({"set": "micMute", "value": 0.5})",
                      R"({"error":"micMute takes a whole number, not 0.5"})"}},
                    {}},
        MessageCase{"UnknownName",
                    {{0, kPair, "paired"},
                     {0, R"({"set": "micVolumes", "value": 1})",
                      R"({"error":"no parameter named \"micVolumes\""})"},
                     {0, R"({"get": 5})", R"({"error":"\"get\" takes a text"})"},
                     {0, R"({"fly": 1})", R"({"error":"unknown message \"fly\""})"}},
                    {}},
        MessageCase{"Malformed",
                    {{0, kPair, "paired"},
                     {0, R"({"set": "musicVolume", "value": )", R"({"error":"not JSON"})"},
                     {0, R"([1, 2])", R"({"error":"a message is a JSON object"})"},
                     {0, R"({"band": {"eq": [[1]]}})", R"({"error":"nested too deeply"})"},
                     {0, R"({"set": "musicVolume", "value": 1e999})", R"({"error":)"}},
                    {}},
        MessageCase{"Oversized",
                    {{0, kPair, "paired"},
                     {0, R"({"get": ")" + kLong + R"("})", R"({"error":"message too long)"}},
                    {}},
        MessageCase{"OversizedBeforePairing",
                    {{0, kLong, R"({"error":"message too long)", phone::kCloseWrongCode}},
                    {}},
        MessageCase{"BandEdit",
                    {{0, kPair, "paired"},
                     {0, R"({"band": {"eq": 5, "band": 3, "gain": -4.5, "q": 2}, "end": true})",
                      R"("band":3,"type":1,"freq":50.0,"gain":-4.5,"q":2.0)"}},
                    [](PhoneServerTest& t) {
                        // Reads the band back from the unit's registers, not from the server's
                        // answer. Band 3 of the message is located with section index 2 of the
                        // main EQ.
                        t.settle();
                        const auto regs = t.unit().registers();
                        const BandRecord r =
                            BandRecord::decode(regs.data() + recordOffset(eqInfo(kEqMain).bank,
                                                                          sectionOf(kEqMain, 2)));
                        EXPECT_FLOAT_EQ(r.gain, -4.5f);
                        // The frequency, not sent in the edit, keeps the 50 that the answer
                        // reported.
                        EXPECT_EQ(r.freq, 50);
                    }},
        MessageCase{
            "BandOutOfRange",
            {{0, kPair, "paired"},
             {0, R"({"band": {"eq": 5, "band": 3, "gain": 20}})",
              R"({"error":"MAIN EQ band 3: gain lies within -15..15 dB"})"},
             {0, R"({"band": {"eq": 5, "band": 25}})", R"({"error":"MAIN EQ has bands 1..24"})"},
             {0, R"({"band": {"eq": 0, "band": 8, "freq": 700}})", R"(has a fixed frequency)"},
             {0, R"({"band": {"eq": 12, "band": 1}})",
              R"({"error":"EQ numbers run from 0 to 11, not 12"})"}},
            {}},
        MessageCase{"EqAndRecall",
                    {{0, kPair, "paired"},
                     {0, R"({"eq": 2})", R"({"eq":2,"title":[)"},
                     {0, R"({"mode": "recall", "index": 3})", ""},
                     {0, R"({"mode": "recall", "index": 5})",
                      R"({"error":"memory modes run from 1 to 4"})"}},
                    [](PhoneServerTest& t) { EXPECT_EQ(t.recalls(), std::vector<int>{2}); }}};
}

// What a phone may set without full control is what its page shows; the
// same requests with full control are made.
TEST_F(PhoneServerTest, ProtectionNeedsFullControl) {
    // Each request, with the start of its refusal without full control and the answer expected
    // with it.
    const struct {
        const char* send;
        const char* refused;  // without full control
        const char* made;     // with it
    } cases[] = {
        {R"({"set": "outMain.compBypass", "value": 1})", "outMain.compBypass is not one of",
         R"({"name":"outMain.compBypass","value":1})"},
        {R"({"set": "outSub.compBypass", "value": 1})", "outSub.compBypass is not one of",
         R"({"name":"outSub.compBypass","value":1})"},
        {R"({"set": "outSub.level[3]", "value": 300})", "outSub.level[3] is not one of",
         R"({"name":"outSub.level[3]","value":300})"},
        {R"({"set": "outSub.compRatio", "value": 4.5})", "outSub.compRatio is not one of",
         R"({"name":"outSub.compRatio","value":4.5})"},
        {R"({"band": {"eq": 5, "band": 3, "type": 3}})",
         "MAIN EQ band 3: a pass filter would make it a crossover", R"("band":3,"type":3)"},
    };
    // Runs once without full control and once with it, with a freshly paired phone each time after
    // the setting changes.
    for (const bool full : {false, true}) {
        server_.setFullControl(full);
        PhoneClient phone;
        ASSERT_TRUE(phone.open(url()));
        phone.send(kPair);
        ASSERT_TRUE(phone.waitMessage("paired").has_value());
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.send) + (full ? " with full control" : ""));
            phone.send(c.send);
            // Without full control the expected text is the error object's opening followed by the
            // refusal, so only its start has to match.
            const std::string expect = full ? c.made : std::string("{\"error\":\"") + c.refused;
            ASSERT_TRUE(phone.waitMessage(expect).has_value());
        }
        // The page's own controls and bands are the phone's either way.
        phone.send(R"({"set": "musicPitch", "value": 2})");
        EXPECT_TRUE(phone.waitMessage(R"({"name":"musicPitch","value":2})").has_value());
    }
    // A crossover stays one: without full control it is not touched.
    server_.setFullControl(false);
    PhoneClient phone;
    ASSERT_TRUE(phone.open(url()));
    phone.send(kPair);
    ASSERT_TRUE(phone.waitMessage("paired").has_value());
    phone.send(R"({"band": {"eq": 5, "band": 3, "freq": 80}})");
    EXPECT_TRUE(phone.waitMessage("MAIN EQ band 3 is a crossover").has_value());
}

// The third argument names each instance after its case, so the test list reads as the table does.
INSTANTIATE_TEST_SUITE_P(Table, PhoneMessages, ::testing::ValuesIn(messageCases()),
                         [](const ::testing::TestParamInfo<MessageCase>& p) {
                             return p.param.name;
                         });

// What a phone opens for each place the server listens: every address of
// the machine (IPv4 first, IPv6 in brackets, never a link-local one), the
// IPv4 ones alone, or the one address listened on; the loopback address
// when the machine has none.
TEST(PhoneServerAddresses, FollowWhereTheServerListens) {
    // The machine's addresses include the link-local fe80::1, which none of the expected lists
    // contains.
    const QList<QHostAddress> local{
        QHostAddress(QStringLiteral("192.168.1.20")), QHostAddress(QStringLiteral("2001:db8::20")),
        QHostAddress(QStringLiteral("fe80::1")), QHostAddress(QStringLiteral("10.0.0.7"))};
    using phone::PhoneServer;
    // Listening on every address yields the rest of `local` in its given order, with IPv6 in
    // brackets.
    EXPECT_EQ(PhoneServer::urlsFor(QHostAddress(QHostAddress::Any), 8036, local),
              (QStringList{"http://192.168.1.20:8036/", "http://[2001:db8::20]:8036/",
                           "http://10.0.0.7:8036/"}));
    EXPECT_EQ(PhoneServer::urlsFor(QHostAddress(QHostAddress::AnyIPv4), 8036, local),
              (QStringList{"http://192.168.1.20:8036/", "http://10.0.0.7:8036/"}));
    EXPECT_EQ(PhoneServer::urlsFor(QHostAddress(QHostAddress::AnyIPv6), 80, local),
              (QStringList{"http://[2001:db8::20]:80/"}));
    EXPECT_EQ(PhoneServer::urlsFor(QHostAddress(QStringLiteral("10.0.0.7")), 8036, local),
              (QStringList{"http://10.0.0.7:8036/"}));
    EXPECT_EQ(PhoneServer::urlsFor(QHostAddress(QHostAddress::Any), 8036, {}),
              (QStringList{"http://127.0.0.1:8036/"}));
    EXPECT_EQ(PhoneServer::urlsFor(QHostAddress(QHostAddress::AnyIPv6), 8036, {}),
              (QStringList{"http://[::1]:8036/"}));
}

}  // namespace
}  // namespace v36::test
