/*
 * Mirrors a home-automation module's state from two kinds of report. handleFrame acknowledges
 * module frames and interprets them, updating the node table and producing events. handleMemory
 * copies memory pieces into a flat byte image laid out by the home constants. Both take mutex_
 * only around changes to the mirror, and the copy accessors take the same lock, so a reader on
 * another thread gets whole snapshots. An event parameter packs a node number from bit 16 up and a
 * status or value in the low byte. fuzzHomeAutomation drives both handlers with arbitrary bytes.
 */
#include "protocol/home_automation.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "protocol/bytes.h"

namespace v36 {

using namespace home;

namespace {

// Report bytes of a module frame.
constexpr std::size_t kStartByte = 3;
// Byte 6 picks the frame's function, bytes 7 to 9 carry its parameters, and a node-list mask runs
// from byte 10.
constexpr std::size_t kFunction = 6;
constexpr std::size_t kParam7 = 7;
constexpr std::size_t kParam8 = 8;
constexpr std::size_t kParam9 = 9;
constexpr std::size_t kMaskStart = 10;

// Report bytes of a memory piece.
constexpr std::size_t kMemAddress = 2;
// The piece's length byte follows the two address bytes at 2 and 3, and its data starts at byte 5.
constexpr std::size_t kMemLength = 4;
constexpr std::size_t kMemData = 5;

// Node 5 with value 0xFF gives 0x0005FF.
std::uint32_t nodeParam(std::uint8_t node, std::uint8_t low) {
    return (std::uint32_t{node} << 16) | low;
}

}  // namespace

// Nodes go back to (0, 0), so none is known and no value is kept.
void HomeAutomation::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    nodes_.fill({0, 0});
    memory_.fill(0);
}

// makeReport supplies the header bytes; the frame holds one byte, kAck, so byte 2 is 1.
Report HomeAutomation::acknowledgement() {
    Report r = makeReport(cmd::kHomeFrame);
    r[2] = 1;
    r[3] = kAck;
    return r;
}

void HomeAutomation::handleFrame(const Report& r, const AckSender& ack,
                                 const EventCallback& onEvent) {
    if (r[kStartByte] == kAck) return;  // the module acknowledges one of ours
    // The acknowledgement is sent before parsing and before the lock is taken, so a frame with an
    // unknown function code is acknowledged too.
    if (ack) ack(acknowledgement());

    // These are filled under the lock and acted on only after it is released, so tracing and
    // callbacks never run with the mirror locked.
    std::optional<HomeAutomationEvent> event;
    std::optional<std::uint8_t> removed;
    const std::uint8_t function = r[kFunction];
    {
        std::lock_guard<std::mutex> lock(mutex_);
        switch (function) {
            case kNodeList: {
                // A bit mask of the known nodes: bit j of mask byte i is node 8i + j + 1.
                nodes_.fill({0, 0});
                // The mask length at byte 9 is cut to the bytes the report holds, and bits for
                // node 233 or above are dropped. Byte 11, bit 2 marks node 8 * 1 + 2 + 1 = 11. The
                // table was cleared first, so a node missing from the list loses its last value as
                // well.
                const std::size_t length = std::min<std::size_t>(r[kParam9], r.size() - kMaskStart);
                for (std::size_t i = 0; i < length; ++i) {
                    for (std::size_t j = 0; j < 8; ++j) {
                        const std::size_t n = 8 * i + j + 1;
                        if ((r[kMaskStart + i] & (1u << j)) != 0 && n < kNodes)
                            nodes_[n].first = static_cast<std::uint8_t>(n);
                    }
                }
                break;
            }
            case kNodeReport: {
                // The value is the last byte of the node's command.
                const std::uint8_t node = r[kParam8];
                // Byte 9 is the command length and the command follows it, so the last byte sits
                // at 9 + length: a length of 3 puts the value at byte 12.
                const std::size_t last = kParam9 + r[kParam9];
                if (last >= r.size()) break;  // a command longer than the report
                const std::uint8_t value = r[last];
                // A node number outside the table only skips storing the value; the event is still
                // sent.
                if (node < kNodes) nodes_[node].second = value;
                event = HomeAutomationEvent{function, nodeParam(node, value)};
                break;
            }
            case kSendConfirm: {
                const std::uint8_t status = r[kParam8];
                const std::uint8_t callback = r[kParam7];
                // Only statuses 0 and 1 produce an event, with the callback id from byte 7 in the
                // node position.
                if (status == 0 || status == 1)
                    event = HomeAutomationEvent{function, nodeParam(callback, status)};
                break;
            }
            case kResetDone:
                event = HomeAutomationEvent{function, 0};
                break;
            case kNodeAdded: {
                const std::uint8_t status = r[kParam8];
                // Status 1 yields parameter 1 alone; status 5 means a node joined, its number at
                // byte 9; any other status produces nothing.
                if (status == 1) {
                    event = HomeAutomationEvent{function, 1};
                } else if (status == 5) {
                    const std::uint8_t node = r[kParam9];
                    if (node < kNodes) {
                        nodes_[node].first = node;
                        // A newly added node starts from a zeroed device entry, so bytes left over
                        // from an earlier node with that number are not shown.
                        std::memset(memory_.data() + node * kDeviceEntrySize, 0, kDeviceEntrySize);
                    }
                    event = HomeAutomationEvent{function, nodeParam(node, 5)};
                }
                break;
            }
            case kNodeRemoved: {
                const std::uint8_t status = r[kParam8];
                // Status 6 means the node left: it is marked unknown and traced. Any other status
                // is passed on as the bare parameter.
                if (status == 6) {
                    const std::uint8_t node = r[kParam9];
                    if (node < kNodes) nodes_[node].first = 0;
                    removed = node;
                    event = HomeAutomationEvent{function, nodeParam(node, 6)};
                } else {
                    event = HomeAutomationEvent{function, status};
                }
                break;
            }
            default:
                break;
        }
    }
    if (removed && trace_ != nullptr)
        trace_->write("REMOVE ID= " + std::to_string(*removed) + "\n");
    if (event && onEvent) onEvent(*event);
}

void HomeAutomation::handleMemory(const Report& r) {
    // The length is clipped to the data the report actually holds.
    const std::size_t address = getBE16(r.data() + kMemAddress);
    const std::size_t length = std::min<std::size_t>(r[kMemLength], r.size() - kMemData);
    std::size_t start = 0;
    std::size_t end = 0;  // the end of the range the piece may fill
    // A device-table piece starts at its entry: address 30 gives 30 - 30 % 28 = 28.
    if (address < kGroupTableAddress) {
        start = address - address % kDeviceEntrySize;
        end = kGroupTableAddress;
    } else if (address < kHomeAreaAAddress) {
        start = address - (address - kGroupTableAddress) % kGroupRecordSize;
        end = kHomeAreaAAddress;
    } else if (address < kMemorySize) {
        start = address;
        end = kMemorySize;
    } else {
        return;
    }
    // Capping at end - start keeps a piece inside its range. A piece at 6500 starts at 6496 and
    // copies at most 28 bytes.
    const std::size_t n = std::min(length, end - start);
    if (n == 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    std::memcpy(memory_.data() + start, r.data() + kMemData, n);
}

NodeTable HomeAutomation::nodeTable() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return nodes_;
}

// The address plus N must lie inside memory_. Each caller passes either a table start with that
// table's size, or an entry of a node below kNodes.
template <std::size_t N>
std::array<std::uint8_t, N> HomeAutomation::copyOut(std::size_t address) const {
    std::array<std::uint8_t, N> out{};
    std::lock_guard<std::mutex> lock(mutex_);
    std::memcpy(out.data(), memory_.data() + address, N);
    return out;
}

std::array<std::uint8_t, kDeviceEntrySize> HomeAutomation::deviceEntry(std::size_t node) const {
    // An out-of-range node gets an all-zero entry without taking the lock.
    if (node >= kNodes) return {};
    return copyOut<kDeviceEntrySize>(kDeviceTableAddress + node * kDeviceEntrySize);
}

std::array<std::uint8_t, kDeviceTableSize> HomeAutomation::deviceTable() const {
    return copyOut<kDeviceTableSize>(kDeviceTableAddress);
}

std::array<std::uint8_t, kGroupTableSize> HomeAutomation::groupTable() const {
    return copyOut<kGroupTableSize>(kGroupTableAddress);
}

std::array<std::uint8_t, kHomeAreaASize> HomeAutomation::homeAreaA() const {
    return copyOut<kHomeAreaASize>(kHomeAreaAAddress);
}

std::array<std::uint8_t, kHomeAreaBSize> HomeAutomation::homeAreaB() const {
    return copyOut<kHomeAreaBSize>(kHomeAreaBAddress);
}

void fuzzHomeAutomation(std::span<const std::uint8_t> data) {
    HomeAutomation ha;
    std::size_t acks = 0;
    const auto ack = [&](const Report&) { ++acks; };
    const auto onEvent = [](const HomeAutomationEvent&) {};
    // Each chunk becomes one report. A short last chunk is zero-padded, byte 0 is forced to the
    // report id, and bit 0 of byte 1 picks the handler.
    for (std::size_t at = 0; at < data.size(); at += kReportSize) {
        Report r{};
        const std::size_t n = std::min(kReportSize, data.size() - at);
        std::memcpy(r.data(), data.data() + at, n);
        r[0] = kReportId;
        if ((r[1] & 1) != 0) {
            r[1] = cmd::kHomeFrame;
            ha.handleFrame(r, ack, onEvent);
        } else {
            r[1] = cmd::kHomeMemory;
            ha.handleMemory(r);
        }
    }
    (void)ha.nodeTable();
    (void)ha.deviceTable();
    (void)ha.homeAreaB();
}

}  // namespace v36
