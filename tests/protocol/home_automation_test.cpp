/*
 * Checks how HomeAutomation handles frames from the home-automation module and keeps its mirror of
 * the module's memory. Module frames arrive in response 18. The handler acknowledges them, turns
 * them into events and updates the node table. Memory pieces arrive in response 20 and are copied
 * into the device table, the group table and two home areas by address. The Module helper passes
 * each frame to handleFrame with two callbacks that record acknowledgements and events in order,
 * and both callbacks read the mirror while the frame is being handled. Further tests run a reader
 * thread against GUI-side reads, and feed the fuzz entry random and empty input.
 */
#include "protocol/home_automation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/recording_transport.h"

namespace v36 {
namespace {

using Event = HomeAutomationEvent;

// A module frame in response 18: start byte, length, type, function code and
// the parameters from report byte 7 on.
Report frame(std::uint8_t function, std::initializer_list<int> params = {},
             std::uint8_t start = 0x01) {
    // Bytes 3..6 carry the frame header and parameters start at index 7, so frame(0x04, {0, 7, 3})
    // puts 0, 7 and 3 in bytes 7, 8 and 9.
    Report r = makeReport(18);
    r[2] = 10;
    r[3] = start;
    r[4] = 8;
    r[5] = 0x00;
    r[6] = function;
    std::size_t at = 7;
    // Using at() makes a parameter list longer than the report throw std::out_of_range instead of
    // writing past the end.
    for (int p : params)
        r.at(at++) = static_cast<std::uint8_t>(p);
    return r;
}

// Response 20: `length` bytes of `data` at `address`.
Report memoryPiece(std::uint16_t address, int length, std::uint8_t first = 1) {
    Report r = makeReport(20);
    // The address is big-endian in bytes 2 and 3 (6848 gives 0x1A, 0xC0), the length is in byte 4
    // and data starts at byte 5.
    r[2] = static_cast<std::uint8_t>(address >> 8);
    r[3] = static_cast<std::uint8_t>(address);
    r[4] = static_cast<std::uint8_t>(length);
    // Every data byte up to the report's end is filled, whatever the length says, so a test can
    // see where the handler stops copying; byte i holds first + i - 5, wrapped to 8 bits.
    for (std::size_t i = 5; i < r.size(); ++i)
        r[i] = static_cast<std::uint8_t>(first + i - 5);
    return r;
}

// Runs frames and records what happens, in order.
struct Module {
    std::vector<Event> handle(const Report& r) {
        std::vector<Event> events;
        ha.handleFrame(
            r,
            [&](const Report& ack) {
                // An acknowledgement recorded after an event fails the test, so the handler must
                // acknowledge before it reports anything.
                EXPECT_TRUE(events.empty()) << "acknowledged after an event";
                (void)ha.nodeTable();  // the mirror is not locked while acknowledging
                acks.push_back(ack);
            },
            [&](const Event& e) {
                (void)ha.deviceTable();
                events.push_back(e);
            });
        return events;
    }

    DebugTrace trace;
    HomeAutomation ha{&trace};
    std::vector<Report> acks;
};

TEST(HomeAutomation, EveryModuleFrameButAnAcknowledgementIsAcknowledged) {
    Module m;
    // The module's own acknowledgement: neither answered nor interpreted.
    EXPECT_TRUE(m.handle(frame(0x42, {}, 0x06)).empty());
    EXPECT_TRUE(m.handle(frame(0x02, {0, 0, 1, 0xFF}, 0x06)).empty());
    EXPECT_TRUE(m.acks.empty());
    // The node list sent with start byte 0x06 was ignored, so node 1 stays unmarked.
    EXPECT_EQ(m.ha.nodeTable()[1].first, 0);

    EXPECT_EQ(m.handle(frame(0x42)), (std::vector<Event>{Event{0x42, 0}}));
    EXPECT_TRUE(m.handle(frame(0x77)).empty());  // unknown function: acknowledged only
    const Report ack = test::reportOf({0x02, 0x12, 0x01, 0x06});
    EXPECT_EQ(m.acks, (std::vector<Report>{ack, ack}));
    EXPECT_EQ(HomeAutomation::acknowledgement(), ack);
}

TEST(HomeAutomation, NodeListMarksTheNodesOfItsBitMask) {
    Module m;
    // Params land at bytes 7..10: node 4, a one-byte command, value 0x33.
    m.handle(frame(0x04, {0, 4, 1, 0x33}));  // a value that the list clears
    // The mask length 1 is at byte 9 and the mask 0x05 at byte 10; bit k marks node k + 1, so bits
    // 0 and 2 mark nodes 1 and 3.
    m.handle(frame(0x02, {0, 0, 1, 0x05}));
    NodeTable expect{};
    expect[1].first = 1;
    expect[3].first = 3;
    EXPECT_EQ(m.ha.nodeTable(), expect);

    // A mask longer than the report and the table: cut, every node 1..232 known.
    Report all = frame(0x02, {0, 0, 255});
    // Byte 10 is the first mask byte; filling to the end sets every bit the report can carry.
    std::fill(all.begin() + 10, all.end(), std::uint8_t{0xFF});
    m.handle(all);
    const NodeTable nodes = m.ha.nodeTable();
    EXPECT_EQ(nodes[0].first, 0);
    for (std::size_t n = 1; n < home::kNodes; ++n)
        ASSERT_EQ(nodes[n].first, n);
}

TEST(HomeAutomation, FunctionCodesAndTheirEvents) {
    struct Case {
        const char* what;
        Report frame;
        std::optional<Event> event;
    };
    // Events pack the node into the upper 16 bits and the status or last command byte into the low
    // bits: node 7 with last byte 0x63 gives 0x070063.
    const Case cases[] = {
        {"node report", frame(0x04, {0, 7, 3, 0x20, 0x01, 0x63}), Event{0x04, 7 << 16 | 0x63}},
        {"node report, empty command", frame(0x04, {0, 7, 0}), Event{0x04, 7 << 16}},
        {"node report past the report", frame(0x04, {0, 7, 52}), std::nullopt},
        {"node report, node beyond the table", frame(0x04, {0, 240, 1, 9}),
         Event{0x04, 240 << 16 | 9}},
        {"sent", frame(0x13, {0x2C, 0}), Event{0x13, 0x2C << 16}},
        {"not sent", frame(0x13, {0x2C, 1}), Event{0x13, 0x2C << 16 | 1}},
        {"send status 2", frame(0x13, {0x2C, 2}), std::nullopt},
        {"reset done", frame(0x42), Event{0x42, 0}},
        {"adding", frame(0x4A, {0, 1}), Event{0x4A, 1}},
        {"added", frame(0x4A, {0, 5, 9}), Event{0x4A, 9 << 16 | 5}},
        {"add status 2", frame(0x4A, {0, 2, 9}), std::nullopt},
        {"added beyond the table", frame(0x4A, {0, 5, 250}), Event{0x4A, 250 << 16 | 5}},
        {"removed", frame(0x4B, {0, 6, 9}), Event{0x4B, 9 << 16 | 6}},
        {"remove status 3", frame(0x4B, {0, 3, 9}), Event{0x4B, 3}},
    };
    for (const Case& c : cases) {
        // A fresh Module per case, so each frame must produce exactly one acknowledgement.
        Module m;
        const std::vector<Event> events = m.handle(c.frame);
        const std::vector<Event> expect =
            c.event ? std::vector<Event>{*c.event} : std::vector<Event>{};
        EXPECT_EQ(events, expect) << c.what;
        EXPECT_EQ(m.acks.size(), 1u) << c.what;
    }
}

TEST(HomeAutomation, NodesAreAddedReportAndAreRemoved) {
    Module m;
    std::string traced;
    m.trace.setEnabled(true);
    m.trace.setSink([&](std::string_view t) { traced += t; });

    // Address 252 = 9 * 28 is the start of device entry 9, filled with 0x40 onward.
    m.ha.handleMemory(memoryPiece(9 * 28, 28, 0x40));  // device entry 9 holds something
    m.handle(frame(0x04, {0, 9, 2, 0x20, 0x63}));
    m.handle(frame(0x4A, {0, 5, 9}));
    // Adding node 9 marks it and keeps the 0x63 value from the earlier node report.
    EXPECT_EQ(m.ha.nodeTable()[9], std::make_pair(std::uint8_t{9}, std::uint8_t{0x63}));
    // An added node's device entry is cleared.
    EXPECT_EQ(m.ha.deviceEntry(9), (std::array<std::uint8_t, 28>{}));

    m.handle(frame(0x4B, {0, 6, 9}));
    // Removal unmarks the node but keeps its last reported value.
    EXPECT_EQ(m.ha.nodeTable()[9], std::make_pair(std::uint8_t{0}, std::uint8_t{0x63}));
    EXPECT_EQ(traced, "REMOVE ID= 9\n");

    // Nodes beyond the table change nothing.
    const NodeTable before = m.ha.nodeTable();
    const auto devices = m.ha.deviceTable();
    // The node table covers nodes 0..232, so 255 and 233 fall outside it.
    m.handle(frame(0x4A, {0, 5, 255}));
    m.handle(frame(0x4B, {0, 6, 233}));
    m.handle(frame(0x04, {0, 233, 1, 7}));
    EXPECT_EQ(m.ha.nodeTable(), before);
    EXPECT_EQ(m.ha.deviceTable(), devices);
}

// The bytes 1, 2, 3, ... that memoryPiece(address, n) carries.
std::vector<std::uint8_t> counting(std::size_t n, std::uint8_t first = 1) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>(first + i);
    return v;
}
template <std::size_t N>
std::vector<std::uint8_t> part(const std::array<std::uint8_t, N>& a, std::size_t at,
                               std::size_t n) {
    // Copies bytes at..at+n-1 of the mirror array so that a part of it can be compared.
    return {a.begin() + static_cast<std::ptrdiff_t>(at),
            a.begin() + static_cast<std::ptrdiff_t>(at + n)};
}

TEST(HomeAutomation, MemoryPiecesLandWhereTheirAddressSays) {
    HomeAutomation ha;
    // Inside device entry 1 (28..55): copied to the entry's start.
    ha.handleMemory(memoryPiece(30, 4));
    // Address 30 lies inside entry 1, yet the bytes go to the entry's start, not to offset 2.
    EXPECT_EQ(ha.deviceEntry(1), (std::array<std::uint8_t, 28>{1, 2, 3, 4}));
    // Inside group record 1: copied to the record's start.
    ha.handleMemory(memoryPiece(6524 + 56 + 10, 3));
    // The group table starts at 6524 = 233 * 28 and holds 56-byte records, so record 1 is bytes
    // 56..111.
    EXPECT_EQ(part(ha.groupTable(), 56, 4), (std::vector<std::uint8_t>{1, 2, 3, 0}));
    // The areas take pieces at their exact address.
    ha.handleMemory(memoryPiece(6748 + 100, 2));
    // Area A starts at 6748 = 6524 + 224, so address 6848 is offset 100.
    EXPECT_EQ(part(ha.homeAreaA(), 99, 4), (std::vector<std::uint8_t>{0, 1, 2, 0}));
    ha.handleMemory(memoryPiece(8028 + 7000, 2));
    // Area B starts at 8028 = 6748 + 1280.
    EXPECT_EQ(part(ha.homeAreaB(), 7000, 3), (std::vector<std::uint8_t>{1, 2, 0}));

    // The areas are one address range: a piece may run from one into the other.
    ha.handleMemory(memoryPiece(8000, 56));
    EXPECT_EQ(part(ha.homeAreaA(), 1252, 28), counting(28));
    EXPECT_EQ(part(ha.homeAreaB(), 0, 28), counting(28, 29));
}

TEST(HomeAutomation, MemoryPiecesAreCutAtTheirTableAndTheReport) {
    HomeAutomation ha;
    // The last device entry: 28 of 56 bytes fit; the group table stays clear.
    ha.handleMemory(memoryPiece(232 * 28 + 5, 56));
    EXPECT_EQ(part(ha.deviceTable(), 232 * 28, 28), counting(28));
    EXPECT_EQ(ha.groupTable(), (std::array<std::uint8_t, 224>{}));
    // The last group record: the area after it stays clear.
    ha.handleMemory(memoryPiece(6524 + 3 * 56 + 1, 56));
    EXPECT_EQ(part(ha.groupTable(), 168, 56), counting(56));
    EXPECT_EQ(ha.homeAreaA(), (std::array<std::uint8_t, 1280>{}));
    // A length beyond the report's 56 data bytes; the end of the memory.
    ha.handleMemory(memoryPiece(6748, 200));
    EXPECT_EQ(part(ha.homeAreaA(), 0, 57), [] {
        auto v = counting(56);
        v.push_back(0);
        return v;
    }());
    ha.handleMemory(memoryPiece(15190, 56));
    // 15190 is offset 7162 of area B, and only 6 bytes fit before its end at 15196.
    EXPECT_EQ(part(ha.homeAreaB(), 7162, 6), counting(6));
    // Addresses from 15196 on are ignored.
    const auto b = ha.homeAreaB();
    ha.handleMemory(memoryPiece(15196, 56));
    ha.handleMemory(memoryPiece(0xFFFF, 56));
    EXPECT_EQ(ha.homeAreaB(), b);

    // reset() clears the whole mirror back to zeros.
    ha.reset();
    EXPECT_EQ(ha.deviceTable(), (std::array<std::uint8_t, home::kDeviceTableSize>{}));
    EXPECT_EQ(ha.homeAreaB(), (std::array<std::uint8_t, home::kHomeAreaBSize>{}));
}

TEST(HomeAutomation, ReadThreadAndGuiMayUseTheMirrorTogether) {
    HomeAutomation ha;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        for (int i = 0; i < 2000; ++i) {
            // Every 100th round the mask 0xFF, 0x01 marks nodes 1..9.
            ha.handleFrame(frame(0x04, {0, i % 233, 1, i & 0xFF}), {}, {});
            // The multiplier spreads the addresses over the whole memory below 15196.
            ha.handleMemory(memoryPiece(static_cast<std::uint16_t>((i * 97) % 15196), 56));
            if (i % 100 == 0) ha.handleFrame(frame(0x02, {0, 0, 2, 0xFF, 0x01}), {}, {});
        }
        done = true;
    });
    std::size_t seen = 0;
    // The main thread plays the GUI and reads the mirror for as long as the reader thread writes
    // it.
    while (!done) {
        seen += ha.nodeTable()[5].first;
        seen += ha.homeAreaB()[100];
    }
    reader.join();
    // The last node list, sent at i = 1900, marked node 5.
    EXPECT_EQ(ha.nodeTable()[5].first, 5);
    (void)seen;
}

TEST(HomeAutomation, FuzzEntryTakesAnyBytes) {
    // Bytes come from a fixed linear congruential generator, so every run feeds the same input.
    std::vector<std::uint8_t> data(61 * 40 + 17);
    std::uint32_t x = 12345;
    for (auto& b : data) {
        x = x * 1103515245u + 12345u;
        // Takes the state's top byte, whose bits vary most between steps.
        b = static_cast<std::uint8_t>(x >> 24);
    }
    fuzzHomeAutomation(data);
    // Empty input must be accepted too.
    fuzzHomeAutomation({});
}

}  // namespace
}  // namespace v36
