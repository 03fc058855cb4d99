/*
 * Builds the "unit in use" messages, derives the name under which a unit's claim is recorded in
 * every process, and writes and reads the holder record "PID\nNAME\n". recordName lower-cases the
 * key so keys differing only in ASCII case meet one record, and appends a hash so that truncated
 * or collapsed names stay distinct. parseRecord accepts records that are half written or written
 * by anyone, keeping only what fits its rules.
 */
#include "link/unit_lock.h"

#include <cstdint>
#include <cstdio>

namespace v36 {

namespace {

constexpr std::size_t kMaxProgramName = 64;
constexpr std::size_t kMaxKeyLetters = 80;

// Empty when the PID is unknown (zero or less), so the message then ends at "program"; PID 42 with
// program "cli" gives " (PID 42, cli)", and PID 42 with no name gives " (PID 42)".
std::string holderDetails(const UnitHolder& holder) {
    if (holder.pid <= 0) return {};
    std::string text = " (PID " + std::to_string(holder.pid);
    if (!holder.program.empty()) text += ", " + holder.program;
    return text + ")";
}

}  // namespace

std::string unitInUseMessage(const UnitHolder& holder) {
    return "the unit is in use by another program" + holderDetails(holder);
}

std::string unitInUseMessageChinese(const UnitHolder& holder) {
    return "设备正被另一个程序使用" + holderDetails(holder);
}

std::string UnitLock::recordName(const std::string& key) {
    // Paths are compared without the case of ASCII letters (as the link
    // compares them), so the name is made of the lower-case key.
    std::string lower;
    lower.reserve(key.size());
    for (char c : key)
        lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    // The hash covers the whole lower-cased key, so keys that agree in their first 80 kept
    // letters, or differ only in punctuation, still get different names.
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (char c : lower) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    std::string name = "dsp-v36-unit-";
    std::size_t letters = 0;
    // Each run of other characters becomes one '_': "/dev/hidraw0" gives
    // "dsp-v36-unit-_dev_hidraw0-" followed by the hash.
    for (char c : lower) {
        if (letters == kMaxKeyLetters) break;
        const bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!plain && (name.back() == '_')) continue;
        name += plain ? c : '_';
        ++letters;
    }
    char hex[17];
    // Sixteen zero-padded hex digits plus the terminator exactly fill the 17 bytes.
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return name + "-" + hex;
}

namespace unitlock {

std::string formatRecord(const UnitHolder& holder) {
    return std::to_string(holder.pid) + "\n" + holder.program + "\n";
}

UnitHolder parseRecord(std::string_view record) {
    UnitHolder holder;
    const std::size_t end = record.find('\n');
    if (end == std::string_view::npos) return holder;
    const std::string_view pid = record.substr(0, end);
    // At most 18 digits keeps value below 10^18, so the loop cannot overflow long long; an empty
    // PID leaves the holder unknown.
    if (pid.empty() || pid.size() > 18) return holder;
    long long value = 0;
    for (char c : pid) {
        if (c < '0' || c > '9') return holder;
        value = value * 10 + (c - '0');
    }
    holder.pid = value;
    std::string_view rest = record.substr(end + 1);
    const std::size_t nameEnd = rest.find('\n');
    if (nameEnd == std::string_view::npos) return holder;  // the name was still being written
    for (char c : rest.substr(0, nameEnd)) {
        const auto byte = static_cast<unsigned char>(c);
        // Control bytes are dropped rather than rejected, so the rest of the name is kept.
        if (byte < 0x20 || byte == 0x7F) continue;
        holder.program += c;
    }
    // The cut backs off over UTF-8 continuation bytes (10xxxxxx) until it lands on a lead byte, so
    // the name may end up shorter than 64 bytes.
    if (holder.program.size() > kMaxProgramName) {
        std::size_t cut = kMaxProgramName;
        // Never half a UTF-8 character.
        while (cut > 0 && (static_cast<unsigned char>(holder.program[cut]) & 0xC0) == 0x80)
            --cut;
        holder.program.resize(cut);
    }
    return holder;
}

}  // namespace unitlock

}  // namespace v36
