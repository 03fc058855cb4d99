/*
 * Builds a table with one row per parameter word and answers questions from it. Each row holds the
 * word's range, step, default, slider and text mappings, switch polarity, undo merge key and phone
 * flag. A Builder fills each row through put or its helpers. put throws on a word given twice, and
 * buildTable throws if any word is left unfilled, then marks the phone words. table() keeps the
 * result in a function-local static built on first use. The public functions read that table to
 * map switches, slider positions and text numbers, to write defaults, and to turn typed or numeric
 * input into the WordValue a word stores.
 */
#include "protocol/controls.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "protocol/output_delay.h"
#include "protocol/word_table.h"
#include "protocol/words.h"

namespace v36 {

namespace {

using R = ControlRule;

// A label in both languages; operator+ joins a group or channel prefix to a control's own label.
struct Names {
    std::string zh;
    std::string en;
};

// Rows are indexed by word, so the order of the builder calls does not matter; filled records
// which words have been given a row.
struct Builder {
    std::vector<ControlInfo> rows = std::vector<ControlInfo>(ParamBlock::kWords);
    std::vector<bool> filled = std::vector<bool>(ParamBlock::kWords, false);

    // Resets every field of the row, so a helper or caller changes only what differs: floor is lo,
    // step 1, default 0, not a switch. The merge key is "word:N", so a gesture's edits of one word
    // merge into one undo step.
    ControlInfo& put(int word, Names names, double lo, double hi, std::string unit = {},
                     R rule = R::Plain) {
        // at() throws out_of_range for a word outside 0..kWords-1 before the duplicate check runs.
        ControlInfo& c = rows.at(static_cast<std::size_t>(word));
        if (filled.at(static_cast<std::size_t>(word)))
            throw std::logic_error("control table: a word twice");
        filled.at(static_cast<std::size_t>(word)) = true;
        const WordInfo& info = wordInfo(word);
        c.word = word;
        c.name = info.name;
        c.zh = std::move(names.zh);
        c.en = std::move(names.en);
        c.lo = lo;
        c.hi = hi;
        c.floor = lo;
        c.step = 1.0;
        c.defaultValue = 0.0;
        // Integer or float follows the word table's kind, not the bounds: a float word with
        // whole-number bounds still takes fractions.
        c.integer = !info.isFloat();
        c.unit = std::move(unit);
        c.rule = rule;
        c.mergeKey = "word:" + std::to_string(word);
        return c;
    }
    // A percentage from 0 to hi; hi is 100 except for the subwoofer's music level.
    ControlInfo& level(int word, Names names, double hi = 100.0) {
        return put(word, std::move(names), 0.0, hi, "%");
    }
    // A switch: each change is a step of its own.
    ControlInfo& toggle(int word, Names names) {
        ControlInfo& c = put(word, std::move(names), 0.0, 1.0);
        c.toggle = true;
        // An empty key gives every change its own undo step.
        c.mergeKey.clear();
        return c;
    }
    // A noise gate time, 1..100: its slider stores 101 minus its position,
    // so the fastest time is at the top.
    ControlInfo& gateTime(int word, Names names) {
        // The position is stored × -1 + 101, so stored 1 shows at position 100 and stored 100 at
        // position 1; the text uses the same mirror.
        ControlInfo& c = put(word, std::move(names), 1, 100);
        c.defaultValue = 1.0;
        c.shownTimes = -1;
        c.shownOffset = 101;
        c.textScale = -1.0;
        c.textOffset = 101.0;
        return c;
    }
    // A switch that is on while its word holds 0.
    ControlInfo& invertedToggle(int word, Names names) {
        ControlInfo& c = toggle(word, std::move(names));
        c.inverted = true;
        return c;
    }
};

// The Chinese parts join directly, so a prefix carries its own trailing space. The English parts
// join with a space: "Mic CH A" + "EQ Bypass" gives "Mic CH A EQ Bypass".
Names operator+(const Names& a, const Names& b) {
    return {a.zh + b.zh, a.en + " " + b.en};
}

// "话筒口" 2 " 音量" -> "话筒口2 音量"
std::string numbered(const char* before, int n, const char* after) {
    return before + std::to_string(n) + after;
}

// Microphone channels A and B and the words of their effects.
struct MicChannel {
    // The two labels and the word numbers of one channel. echoTime and reverbTime are the first of
    // consecutive words, and addMicChannel fills those that follow them.
    Names name;
    Names phaseName;
    int eqBypass, phase, freq, freqMode;
    int echoEqBypass, echoLevel, echoTime, echoStart, echoDecay;
    int reverbEqBypass, reverbLevel, reverbTime, reverbLength;
};

void addMicChannel(Builder& b, const MicChannel& m) {
    b.toggle(m.eqBypass, m.name + Names{"均衡旁路", "EQ Bypass"});
    b.invertedToggle(m.phase, m.phaseName);
    // 1 = off, and the mode word says so.
    b.put(m.freq, m.name + Names{"话筒移频", "Shift Frequency"}, 1, 5, "Hz", R::FreqShift)
        .defaultValue = 1.0;
    // Derived makes settable() false, so checkWordValue refuses it by name. Its default of 1
    // matches the shift's default of 1.
    b.put(m.freqMode, m.name + Names{"移频模式", "Shift Mode"}, 0, 1, {}, R::Derived).defaultValue =
        1.0;

    b.toggle(m.echoEqBypass, m.name + Names{"回声均衡旁路", "Echo EQ Bypass"});
    b.level(m.echoLevel, m.name + Names{"回声电平", "Echo Level"});
    // The predelay's two taps: each half of the predelay of 3..200 ms.
    for (int k = 0; k < 2; ++k) {
        // The taps are words echoTime and echoTime+1. At 0.5 ms steps shown × 2, they give
        // positions 3..200, the whole predelay. Both share the first tap's merge key, so editing
        // them in one gesture is one undo step.
        ControlInfo& c = b.put(m.echoTime + k, m.name + Names{"回声预延时", "Echo Predelay"}, 1.5,
                               100.0, "ms", R::PredelayTap);
        c.step = 0.5;
        c.defaultValue = 1.5;
        c.shownTimes = 2;
        c.mergeKey = "word:" + std::to_string(m.echoTime);
    }
    // The third word after the two taps.
    b.put(m.echoTime + 2, m.name + Names{"回声间隔", "Echo Time"}, 180.0, 260.0, "ms")
        .defaultValue = 217.0;
    b.put(m.echoStart, m.name + Names{"回声起始音量", "Echo Start Vol"}, 40, 100, "%")
        .defaultValue = 60.0;
    b.put(m.echoDecay, m.name + Names{"回声衰减比例", "Echo Vol Decay"}, 20, 90, "%").defaultValue =
        20.0;

    b.toggle(m.reverbEqBypass, m.name + Names{"混响均衡旁路", "Reverb EQ Bypass"});
    b.level(m.reverbLevel, m.name + Names{"混响电平", "Reverb Level"});
    for (int k = 0; k < 2; ++k) {
        ControlInfo& c = b.put(m.reverbTime + k, m.name + Names{"混响预延时", "Reverb Predelay"},
                               1.5, 100.0, "ms", R::PredelayTap);
        c.step = 0.5;
        c.defaultValue = 1.5;
        c.shownTimes = 2;
        c.mergeKey = "word:" + std::to_string(m.reverbTime);
    }
    // Shown as the milliseconds the reverb lasts.
    ControlInfo& length = b.put(m.reverbLength, m.name + Names{"混响时长", "Reverb Time"}, 0.0,
                                100.0, {}, R::WholeNumber);
    length.textScale = 49.6;
    length.textOffset = 40.0;
}

// channels[1] stays empty for a one-speaker group; addOutputGroup reads only the first
// g.channels() entries.
struct GroupNames {
    const OutputGroup* group;
    Names name;
    std::array<Names, 2> channels;  // the delay channels (one for a single speaker)
};

void addOutputGroup(Builder& b, const GroupNames& n) {
    const OutputGroup& g = *n.group;
    static const std::array<Names, 4> kLevels{{{"直达音量", "Direct Level"},
                                               {"混响音量", "Reverb Level"},
                                               {"回声音量", "Echo Level"},
                                               {"音乐音量", "Music Level"}}};
    // k runs over the four levels in kLevels order: direct, reverb, echo, music.
    for (int k = 0; k < 4; ++k) {
        // The subwoofer's music level runs three times its slider.
        const bool sub = &g == &outSub && k == 3;
        ControlInfo& c =
            b.level(g.level(k), n.name + kLevels[static_cast<std::size_t>(k)], sub ? 300 : 100);
        // With divisor 3 and step 3, stored 300 shows as position 100 and stored 150 as 50.
        if (sub) {
            c.shownDivisor = 3;
            c.step = 3.0;
        }
    }
    b.toggle(g.eqBypass(), n.name + Names{"均衡旁路", "EQ Bypass"});
    b.invertedToggle(g.compBypass(), n.name + Names{"压限启用", "Comp ON"});
    b.put(g.compThreshold(), n.name + Names{"压限阀(阈)", "Comp Threshold"}, -60, 0, "dB",
          R::Compressor);
    // A new compressor is 1:1 with the shortest times: it does nothing
    // until it is set.
    ControlInfo& ratio = b.put(g.compRatio(), n.name + Names{"压限衰减比例", "Comp Ratio"}, 1, 30,
                               ":1", R::Compressor);
    // Shown in tenths, so the ratio's positions run 10..300.
    ratio.step = 0.1;
    ratio.defaultValue = 1.0;
    ratio.shownTimes = 10;
    b.put(g.compAttack(), n.name + Names{"压限启动时间", "Comp Attack time"}, 1, 100, "ms",
          R::Compressor)
        .defaultValue = 1.0;
    b.put(g.compRelease(), n.name + Names{"压限释放时间", "Comp Release time"}, 1, 1000, "ms",
          R::Compressor)
        .defaultValue = 1.0;
    for (int k = 0; k < g.channels(); ++k) {
        const Names& ch = n.channels[static_cast<std::size_t>(k)];
        // The range comes from the output-delay limits. It is shown in tenths at 0.1 ms steps and
        // defaults to the minimum delay.
        ControlInfo& delay = b.put(g.delayMs(k), ch + Names{"延时", "Delay"}, kMinOutputDelayMs,
                                   kMaxOutputDelayMs, "ms");
        delay.step = 0.1;
        delay.defaultValue = kMinOutputDelayMs;
        delay.shownTimes = 10;
        b.invertedToggle(g.delayBypass(k), ch + Names{"延时开关", "Delay ON"});
        // Not a switch, but its merge key is cleared too, so each change of mode is its own undo
        // step.
        b.put(g.delayFilterMode(k), ch + Names{"延时方式", "Delay Mode"}, 0, 1, {}, R::DelayMode)
            .mergeKey.clear();
    }
    b.toggle(g.mute(), n.name + Names{"静音", "Mute"});
}

// The controls the ribbon and the phone page show; a phone may set them.
constexpr std::array<int, 7> kLiveWords{w::micVolume,   w::micMute,   w::effectVolume,
                                        w::musicVolume, w::musicMute, w::musicGateThreshold,
                                        w::musicPitch};

// Any word without a row makes this throw. Because table() builds it on first use, the first
// lookup reports it.
std::vector<ControlInfo> buildTable() {
    Builder b;
    // The Volume rule makes volumeLimit apply to this word.
    b.put(w::micVolume, {"话筒音量", "Mic Vol"}, 0, 99, {}, R::Volume);
    // Four inputs numbered 1..4 in the labels. Each kind of word is consecutive from its base
    // word.
    for (int k = 0; k < 4; ++k) {
        const int n = k + 1;
        b.level(w::micRouteA + k,
                {numbered("话筒口", n, " 通道A"), numbered("Mic ", n, " to CH A")});
        b.level(w::micRouteB + k,
                {numbered("话筒口", n, " 通道B"), numbered("Mic ", n, " to CH B")});
        b.level(w::micLevel + k, {numbered("话筒口", n, " 音量"), numbered("Mic ", n, " Vol")});
        b.put(w::micGateThreshold + k,
              {numbered("话筒口", n, " 噪声门"), numbered("Mic ", n, " Gate")}, 0, 100);
    }
    // Channel A's words: the EQ and phase switches, the frequency shift and its mode, then the
    // echo and reverb words.
    addMicChannel(b, {{"话筒通道A ", "Mic CH A"},
                      {"话筒A组反向", "Mic A phase invert"},
                      w::micAEqBypass,
                      w::micAPhase,
                      w::micAFreq,
                      w::micAFreqMode,
                      w::echoAEqBypass,
                      w::echoAParam15,
                      w::echoATime,
                      w::echoAParam19,
                      w::echoAParam20,
                      w::reverbAEqBypass,
                      w::reverbAParam15,
                      w::reverbATime,
                      w::reverbAParam18});
    addMicChannel(b, {{"话筒通道B ", "Mic CH B"},
                      {"话筒B组反向", "Mic B phase invert"},
                      w::micBEqBypass,
                      w::micBPhase,
                      w::micBFreq,
                      w::micBFreqMode,
                      w::echoBEqBypass,
                      w::echoBParam22,
                      w::echoBTime,
                      w::echoBParam26,
                      w::echoBParam27,
                      w::reverbBEqBypass,
                      w::reverbBParam21,
                      w::reverbBTime,
                      w::reverbBParam24});
    // 0..99 like the other volumes, but with no Volume rule, so no machine limit applies.
    b.put(w::effectVolume, {"总效果音量", "Effect Vol"}, 0, 99);
    b.toggle(w::micMute, {"话筒静音", "Mic Mute"});
    b.gateTime(w::micGateAttack, {"话筒噪声门启动时间", "Mic gate attack"});
    b.gateTime(w::micGateRelease, {"话筒噪声门关闭时间", "Mic gate release"});
    b.toggle(w::autoSubEnable, {"自动超低", "Auto SUB"});
    b.level(w::autoSubLevel, {"超低比例", "SUB Vol"});

    b.level(w::echoVolume, {"回声总音量", "Echo Vol"});
    b.toggle(w::echoMute, {"回声静音", "Echo Mute"});
    b.level(w::reverbVolume, {"混响总音量", "Reverb Vol"});
    b.toggle(w::reverbMute, {"混响静音", "Reverb Mute"});

    b.put(w::musicVolume, {"音乐音量", "Music Vol"}, 0, 99, {}, R::Volume);
    b.toggle(w::musicMute, {"音乐静音", "Music Mute"});
    b.toggle(w::musicEqBypass, {"音乐均衡旁路", "Music EQ Bypass"});
    // A signed range of ±5 with step 1.
    b.put(w::musicPitch, {"音乐变调", "Music Pitch"}, -5, 5);
    b.put(w::musicGateThreshold, {"音乐噪声门", "Noisegate"}, 0, 100);
    b.gateTime(w::musicGateAttack, {"音乐噪声门启动时间", "Music gate attack"});
    b.gateTime(w::musicGateRelease, {"音乐噪声门关闭时间", "Music gate release"});

    // Three two-speaker groups, then two single-speaker groups whose second channel name is empty.
    addOutputGroup(b, {&outMain, {"前置", "Main"}, {{{"前置左", "Main L"}, {"前置右", "Main R"}}}});
    addOutputGroup(b, {&outRear, {"后置", "Rear"}, {{{"后置左", "Rear L"}, {"后置右", "Rear R"}}}});
    addOutputGroup(b, {&outTop, {"顶置", "Top"}, {{{"顶置左", "Top L"}, {"顶置右", "Top R"}}}});
    addOutputGroup(b, {&outCenter, {"中置", "Center"}, {{{"中置", "Center"}, {}}}});
    addOutputGroup(b, {&outSub, {"超低", "Sub"}, {{{"超低", "Sub"}, {}}}});

    b.toggle(w::musicAgcEnable, {"音乐AGC", "Music AGC"});
    // Shown in tenths, positions -180..-60. The text adds 12, so -18 reads -6.0, -12 reads 0.0 and
    // -6 reads 6.0.
    ControlInfo& agc = b.put(w::musicAgcLevel, {"AGC电平", "AGC Level"}, -18.0, -6.0, "dB");
    agc.step = 0.1;
    agc.defaultValue = -12.0;  // the middle of the range, shown as 0.0 dB
    agc.shownTimes = 10;
    agc.textOffset = 12.0;

    // Completeness check: together with put's duplicate check, each word has exactly one row.
    for (bool f : b.filled)
        if (!f) throw std::logic_error("control table incomplete");
    // Set last, on rows already filled. kLiveWords lists the words phones may set.
    for (int word : kLiveWords)
        b.rows.at(static_cast<std::size_t>(word)).phone = true;
    return std::move(b.rows);
}

// Built once on first call; if buildTable throws, the static stays uninitialised and the next call
// tries again.
const std::vector<ControlInfo>& table() {
    static const std::vector<ControlInfo> rows = buildTable();
    return rows;
}

// %g gives six significant digits and no trailing zeros: 1.5 prints "1.5", 100 prints "100", -60
// prints "-60".
std::string rangeNumber(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

}  // namespace

std::span<const ControlInfo> controlTable() {
    return table();
}

// at() throws for a word outside the table.
const ControlInfo& controlInfo(int word) {
    return table().at(static_cast<std::size_t>(word));
}

std::span<const int> liveControlWords() {
    return kLiveWords;
}

// For a plain switch on stores 1; for an inverted one on stores 0.
std::int32_t switchStored(int word, bool on) {
    return on != controlInfo(word).inverted ? 1 : 0;
}

// Any non-zero stored value counts as 1 before the polarity is applied.
bool switchOn(int word, std::int32_t stored) {
    return (stored != 0) != controlInfo(word).inverted;
}

bool switchOn(const ParamStore& store, int word) {
    return switchOn(word, store.params.getInt(word));
}

namespace {

// Positions far beyond any range, kept within an int.
constexpr double kPositionLimit = 1.0e9;

// Toward zero, with a thousandth of a position to spare: a value stored
// from a position (12.4 ms is 12.3999996 as a single) shows that position.
int positionOf(const ControlInfo& c, double stored) {
    // The clamp keeps the later int conversion defined for huge values. The nudge away from zero
    // makes 12.3999996 × 10 = 123.999996 truncate to 124, not 123, while -120 stays -120.
    const double shown = std::clamp(stored * c.shownTimes / c.shownDivisor + c.shownOffset,
                                    -kPositionLimit, kPositionLimit);
    return static_cast<int>(std::trunc(shown + (shown < 0.0 ? -1e-3 : 1e-3)));
}

}  // namespace

// min and max are needed because a mirrored row maps lo above hi: a gate time gives positions 100
// and 1, returned as 1..100.
ShownRange shownRange(int word) {
    const ControlInfo& c = controlInfo(word);
    const int a = positionOf(c, c.lo);
    const int b = positionOf(c, c.hi);
    return {std::min(a, b), std::max(a, b)};
}

int shownPosition(int word, double stored) {
    const ControlInfo& c = controlInfo(word);
    const ShownRange range = shownRange(word);
    // NaN and infinities show as the default, and any position is clamped into the range.
    const double v = std::isfinite(stored) ? stored : c.defaultValue;
    return std::clamp(positionOf(c, v), range.lo, range.hi);
}

double storedOfPosition(int word, int position) {
    const ControlInfo& c = controlInfo(word);
    // The inverse of positionOf, without rounding or clamping: a predelay tap at position 25
    // stores 12.5, a gate time at position 100 stores 1.
    return static_cast<double>(position - c.shownOffset) * c.shownDivisor / c.shownTimes;
}

double shownNumber(int word, double stored) {
    const ControlInfo& c = controlInfo(word);
    // An AGC level of -15 gives -15 × 1 + 12 = -3 dB.
    return stored * c.textScale + c.textOffset;
}

// Float words take the default as a single; integer words take it truncated.
void putControlDefaults(ParamBlock& params) {
    for (const ControlInfo& c : table()) {
        if (wordInfo(c.word).isFloat()) {
            params.setFloat(c.word, static_cast<float>(c.defaultValue));
        } else {
            params.setInt(c.word, static_cast<std::int32_t>(c.defaultValue));
        }
    }
}

// The "band:" prefix keeps these keys apart from the "word:" keys of single words.
std::string bandMergeKey(int eq, int band) {
    return "band:" + std::to_string(eq) + ":" + std::to_string(band);
}

// Checks run in order: a Derived word is refused, then a non-number or a fraction for an integer
// word, then the range. Only then is the value packed into i or f.
std::optional<WordValue> checkWordValue(int word, double value, std::string& why) {
    const ControlInfo& c = controlInfo(word);
    if (!c.settable()) {
        why = c.name + " follows another parameter and is not set by itself";
        return std::nullopt;
    }
    if (!std::isfinite(value) || (c.integer && value != std::trunc(value))) {
        why = c.name + (c.integer ? " takes a whole number" : " takes a number");
        return std::nullopt;
    }
    // A float is compared as the single it becomes.
    const double v = c.integer ? value : static_cast<double>(static_cast<float>(value));
    if (v < c.lo || v > c.hi) {
        // The word table's name and the bounds, with the unit except ":1": "micVolume lies within
        // 0..99".
        why = c.name + " lies within " + rangeNumber(c.lo) + ".." + rangeNumber(c.hi);
        if (!c.unit.empty() && c.unit != ":1") why += " " + c.unit;
        return std::nullopt;
    }
    WordValue out;
    if (c.integer) {
        // Already checked whole and within lo..hi, so the conversion is exact.
        out.i = static_cast<std::int32_t>(value);
    } else {
        // A negative zero is a zero: the unit is sent +0, never 80 00 00 00.
        out.f = static_cast<float>(value);
        // -0.0f compares equal to 0.0f, so this replaces a negative zero with +0.
        if (out.f == 0.0f) out.f = 0.0f;
    }
    return out;
}

// Integer words are read with from_chars, float words with strtod, and both results go through
// checkWordValue.
std::optional<WordValue> parseWordValue(int word, std::string_view text, std::string& why) {
    const ControlInfo& c = controlInfo(word);
    if (c.integer) {
        long long n = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
        // The whole text must be consumed. Empty text, a leading '+', spaces, or a number too
        // large for long long all give the same reason.
        if (ec != std::errc() || end != text.data() + text.size()) {
            why = c.name + " takes a whole number";
            return std::nullopt;
        }
        // Far outside every range: said as such, not wrapped.
        return checkWordValue(word, static_cast<double>(std::clamp(n, -(1LL << 40), 1LL << 40)),
                              why);
    }
    // A copy gives strtod a terminated string. Empty text is tested apart, because strtod's end
    // pointer then also equals the end of the copy.
    const std::string copy(text);
    char* end = nullptr;
    const double d = std::strtod(copy.c_str(), &end);
    // strtod also reads forms such as "inf" and "nan", and the finiteness test refuses them.
    if (copy.empty() || end != copy.c_str() + copy.size() || !std::isfinite(d)) {
        why = c.name + " takes a number";
        return std::nullopt;
    }
    return checkWordValue(word, d, why);
}

double wordDisplayValue(const ParamStore& store, int word) {
    if (wordInfo(word).isFloat()) return static_cast<double>(store.params.getFloat(word));
    return store.params.getInt(word);
}

// The first precision from 6 to 9 whose text reads back as the same single: 12.5 gives "12.5",
// 0.1f gives "0.1" at precision 6.
std::string singleText(double v) {
    if (!std::isfinite(v)) return "null";
    for (int precision = 6; precision <= 9; ++precision) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.*g", precision, v);
        if (static_cast<float>(std::strtod(buf, nullptr)) == static_cast<float>(v)) return buf;
    }
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}

std::string wordValueText(const ParamStore& store, int word) {
    if (wordInfo(word).isFloat()) return singleText(store.params.getFloat(word));
    return std::to_string(store.params.getInt(word));
}

// Only Volume words get a limit, and only when a unit is attached and its settings have been read.
// The dispatcher sets settingsFromUnit when the settings answer arrives. micVolume reads the mic
// maximum; the other Volume word reads the music maximum.
std::optional<int> volumeLimit(const ParamStore& store, int word, bool unitAttached) {
    if (controlInfo(word).rule != ControlRule::Volume) return std::nullopt;
    if (!unitAttached || !store.settingsFromUnit.load()) return std::nullopt;
    return store.settingsApplied.at(word == w::micVolume ? settings::kMicMaxVolume
                                                         : settings::kMusicMaxVolume);
}

}  // namespace v36
