/*
 * Turns a front end's request, for one word's value or one band of an EQ, into an Edit by checking
 * each value against the rules in a fixed order. Under the Clamp policy a broken rule adjusts the
 * value and adds a note to `clamped`; under Refuse the first broken rule ends the request with
 * that note and no edit. Word values are checked for range, then step, then the volume limit, and
 * become an int or a single. Band values take the type first, then frequency, gain and Q against
 * the new type; they are rounded as the unit stores them and applied to the graph, and the edit is
 * built from it. `changes` compares the result with the graph's sections before the request or
 * with the store.
 */
#include "protocol/request.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "protocol/controls.h"
#include "protocol/eq_access.h"
#include "protocol/word_table.h"

namespace v36 {

namespace {

// %g gives six significant digits and drops trailing zeros: 0.5 prints "0.5" and 0.00001 prints
// "1e-05". Thirty-two bytes hold any double in this form.
std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// No unit, or the ratio unit ":1", leaves the text bare. Otherwise the unit follows after one
// space.
std::string withUnit(const ControlInfo& c, const std::string& text) {
    if (c.unit.empty() || c.unit == ":1") return text;
    return text + " " + c.unit;
}

// Steps of `step` from zero that `v` lies off by more than a float's error.
bool offStep(double v, double step) {
    // The tolerance absorbs binary error. For v 0.3 and step 0.1, steps is 2.9999999999999996,
    // which is off by about 4e-16 and counts as on step. For v 0.35, steps is 3.5, which is off by
    // 0.5 and counts as off step.
    const double steps = v / step;
    return std::fabs(steps - std::nearbyint(steps)) > 1e-4;
}

// What a request does with a value that breaks a rule: under Clamp the
// value is taken as adjusted and the note kept; under Refuse the result is
// refused. Returns whether the request goes on.
bool breaks(RequestResult& r, RequestPolicy policy, RequestRule rule, std::string text) {
    // Under Refuse the note becomes the single refusal and `clamped` gets nothing. The caller
    // returns r at once, with no edit.
    if (policy == RequestPolicy::Refuse) {
        r.refused = RequestNote{rule, std::move(text)};
        return false;
    }
    r.clamped.push_back({rule, std::move(text)});
    return true;
}

// Builds a result with no edit and no clamp notes, so ok() is false. It is used for checks that
// are refused under either policy.
RequestResult refusedWith(RequestRule rule, std::string text) {
    RequestResult r;
    r.refused = RequestNote{rule, std::move(text)};
    return r;
}

// A gain as the unit keeps it: tenths of a decibel, +0 for a zero.
float unitGain(double gain) {
    // roundGainStep works on the single. A result of -0.0f compares equal to 0.0f, so the literal
    // +0 is returned in its place.
    const float g = roundGainStep(static_cast<float>(gain));
    return g == 0.0f ? 0.0f : g;
}

// A Q as the unit keeps it: thousandths, the single whose code is the
// nearest thousandth.
float unitQ(double q) {
    // Take q 0.7071, which gives code 707. If the nearest single to 0.707, times 1000 in float,
    // truncates to 706, the loop moves out up one ulp at a time until it truncates to 707.
    const double code = std::nearbyint(q * 1000.0);
    float out = static_cast<float>(code / 1000.0);
    // The record's code is the single times 1000 truncated.
    while (std::trunc(static_cast<double>(out * 1000.0f)) < code)
        out = std::nextafter(out, 1e9f);
    return out;
}

// Whole hertz, as the unit keeps a frequency.
float unitFrequency(double freq) {
    // Under the default rounding mode, nearbyint sends halves to even: 100.5 becomes 100 and 101.5
    // becomes 102.
    return static_cast<float>(std::nearbyint(freq));
}

// Whether the sections of an edit differ from the records the store holds
// (as the unit keeps them), or a word from its stored value.
bool storeChanges(const ParamStore& store, const Edit& edit) {
    // Words are compared by raw value, so any difference in the stored representation counts as a
    // change.
    for (const auto& [w, raw] : edit.wordValues())
        if (store.params.getRaw(w) != raw) return true;
    for (const SectionValue& s : edit.sectionValues()) {
        // Records are compared in their encoded form, so only a difference that reaches the record
        // bytes counts.
        const BandRecord now = store.record(s.bank, s.section);
        const BandRecord wanted{s.gain, s.freq, s.q, s.type};
        if (now.encode() != wanted.encode()) return true;
    }
    return false;
}

std::string bandName(int eq, int band) {
    return std::string(eqTitle(eq, 1)) + " band " + std::to_string(band);
}

// A range that ends at kHighShelf is spelled with the menu's names at both ends. Any other range
// gives its two numbers.
std::string typeRangeText(const TypeRange& range) {
    return range.hi == kHighShelf ? "1 (PEQ) to 5 (HS)"
                                  : std::to_string(range.lo) + " to " + std::to_string(range.hi);
}

}  // namespace

// A function-local static empty string lets the returned reference stay valid when nothing was
// refused.
const std::string& RequestResult::why() const {
    static const std::string none;
    return refused ? refused->text : none;
}

bool RequestResult::clampedBy(RequestRule rule) const {
    return std::any_of(clamped.begin(), clamped.end(),
                       [rule](const RequestNote& n) { return n.rule == rule; });
}

// --- Words ---------------------------------------------------------------------------

RequestResult requestWord(const ParamStore& store, int word, double value, bool unitAttached,
                          RequestPolicy policy) {
    // The order of the checks matters: each later check sees the value as the earlier ones left
    // it.
    const ControlInfo& c = controlInfo(word);
    if (!c.settable())
        return refusedWith(RequestRule::Range,
                           c.name + " follows another parameter and is not set by itself");
    // NaN and infinity are refused under both policies, because there is no value to clamp them
    // to.
    if (!std::isfinite(value))
        return refusedWith(RequestRule::Range,
                           c.name + (c.integer ? " takes a whole number" : " takes a number"));
    RequestResult r;
    // A float is compared as the single it becomes.
    double v = c.integer ? value : static_cast<double>(static_cast<float>(value));
    // With hi 100 and a request of 120, Clamp records a Range note and goes on with 100, while
    // Refuse stops here.
    if (v < c.lo || v > c.hi) {
        const std::string range = c.name + " lies within " + number(c.lo) + ".." + number(c.hi);
        if (!breaks(r, policy, RequestRule::Range, withUnit(c, range))) return r;
        v = std::clamp(v, c.lo, c.hi);
    }
    // The step is checked after the range clamp. The rounded value is clamped again so that
    // rounding cannot leave the range. With step 0.5, v 2.3 gives 4.6 steps, which round to 5, so
    // v becomes 2.5.
    if (offStep(v, c.step)) {
        const std::string text =
            c.integer && c.step == 1.0
                ? c.name + " takes a whole number, not " + number(value)
                : withUnit(c, c.name + " moves in steps of " + number(c.step)) + ", not " +
                      number(value);
        if (!breaks(r, policy, RequestRule::Step, text)) return r;
        v = std::clamp(std::nearbyint(v / c.step) * c.step, c.lo, c.hi);
    }
    // volumeLimit gives a limit only in some cases, and only then is it checked. The message shows
    // v after the earlier adjustments, not the value asked for.
    if (const auto limit = volumeLimit(store, word, unitAttached); limit && v > *limit) {
        const std::string text = c.name + " is limited to " + std::to_string(*limit) +
                                 " by the unit's machine settings, not " + number(v);
        if (!breaks(r, policy, RequestRule::VolumeLimit, text)) return r;
        v = *limit;
    }
    WordValue out;
    if (c.integer) {
        // By now v lies on its step. lround rounds halves away from zero.
        out.i = static_cast<std::int32_t>(std::lround(v));
    } else {
        // A negative zero is a zero: the unit is sent +0, never 80 00 00 00.
        out.f = static_cast<float>(v);
        if (out.f == 0.0f) out.f = 0.0f;
    }
    r.edit = wordEdit(store, word, out);
    // changes compares the edit with the store, not with the request.
    r.changes = storeChanges(store, *r.edit);
    return r;
}

// --- Bands ---------------------------------------------------------------------------

int shownBandType(int eq, std::span<const EqBand> bands, int band) {
    // Only the subwoofer's points, within kSubPoints, go through classifySubPoint. Every other
    // band shows its own type.
    if (eq == kEqSub && band >= 0 && band < kSubPoints)
        return classifySubPoint(subPointTypes(bands, band)).shownType;
    return bands[static_cast<std::size_t>(band)].type;
}

TypeRange bandTypeRange(int eq, int band) {
    // {1, 0} is the empty range (hi < lo). bandTypeRange uses it for bands without a type menu,
    // which requestBand treats as locked.
    if (!hasTypeMenu(eq, band)) return {1, 0};
    // The subwoofer's points take the menu's five choices; the other
    // outputs every designed filter; the rest the five of their menu.
    const int hi = eq != kEqSub && eqInfo(eq).maxLoadedType > kHighShelf ? kBw4bHp : kHighShelf;
    return {kPeq, hi};
}

float maxBandQ(int type) {
    // The highest Q for a type is kMaxQ as clampQ allows it for that type.
    return clampQ(type, kMaxQ);
}

RequestResult requestBand(EqGraphModel& graph, const BandRequest& request, RequestPolicy policy) {
    const int eq = request.eq;
    // These first checks come before the graph is read, and they are refused whatever the policy.
    if (!isEqNumber(eq))
        return refusedWith(RequestRule::Range, "EQ numbers run from 0 to " +
                                                   std::to_string(kEqCount - 1) + ", not " +
                                                   std::to_string(eq));
    if (request.band < 1 || request.band > eqPointCount(eq))
        return refusedWith(RequestRule::Range, std::string(eqTitle(eq, 1)) + " has bands 1.." +
                                                   std::to_string(eqPointCount(eq)));
    // The graph must hold this EQ with its full band count; otherwise band(n) would not be this
    // EQ's band.
    if (graph.eqNumber() != eq || graph.bandCount() != eqBandCount(eq))
        return refusedWith(RequestRule::Range,
                           "the bands of " + std::string(eqTitle(eq, 1)) + " are not at hand");
    RequestResult r;
    const int n = request.band - 1;
    const std::string name = bandName(eq, request.band);
    const EqBand& b = graph.band(n);
    const bool locked = isLockedBand(eq, n);
    // The type shown is compared with the request, so on the subwoofer a request for the menu
    // choice already shown makes no type change.
    const int type = shownBandType(eq, graph.bands(), n);

    // The type first: the other values are checked against the new type.
    int newType = type;
    if (request.type && *request.type != type) {
        const TypeRange range = bandTypeRange(eq, n);
        // An empty range means the band keeps its type. Under Clamp the note is kept and newType
        // stays as it was.
        if (range.empty()) {
            if (!breaks(
                    r, policy, RequestRule::Locked,
                    name + " keeps its type (a locked band), not " + std::to_string(*request.type)))
                return r;
        } else if (*request.type < range.lo || *request.type > range.hi) {
            if (!breaks(r, policy, RequestRule::Type,
                        "filter types of " + std::string(eqTitle(eq, 1)) + " run from " +
                            typeRangeText(range) + ", not " + std::to_string(*request.type)))
                return r;
            // A request for 7 on the range 1..5 becomes 5.
            newType = std::clamp(*request.type, range.lo, range.hi);
        } else {
            newType = *request.type;
        }
    }

    std::optional<float> freq;
    if (request.freq) {
        double f = *request.freq;
        // A locked band accepts a frequency within half a hertz of its own, which is no change at
        // whole-hertz storage.
        if (locked && std::fabs(f - double{b.freq}) >= 0.5) {
            if (!breaks(r, policy, RequestRule::Locked,
                        name + " has a fixed frequency of " + number(double{b.freq}) + " Hz, not " +
                            number(f)))
                return r;
            // The fixed frequency still goes through the range check below.
            f = b.freq;
        }
        if (f < double{b.minFreq} || f > double{b.maxFreq}) {
            if (!breaks(r, policy, RequestRule::Range,
                        name + ": freq lies within " + number(double{b.minFreq}) + ".." +
                            number(double{b.maxFreq}) + " Hz"))
                return r;
            f = std::clamp(f, double{b.minFreq}, double{b.maxFreq});
        }
        freq = unitFrequency(f);
    }

    std::optional<float> gain;
    if (request.gain) {
        double g = *request.gain;
        // A subwoofer point's gain follows its first section.
        const int gainType = eq == kEqSub && newType == type ? b.type : newType;
        // A gain that rounds to zero passes on a gainless filter without a note. Anything else is
        // set to 0.
        if (!hasGain(gainType) && unitGain(g) != 0.0f) {
            static const char* const kNames[] = {"off",       "PEQ",       "low-pass",
                                                 "high-pass", "low shelf", "high shelf"};
            // kNames is indexed only from 0 to kHighShelf. Other types are named by number.
            const std::string kind = gainType >= 0 && gainType <= kHighShelf
                                         ? std::string(kNames[gainType])
                                         : "type " + std::to_string(gainType);
            if (!breaks(r, policy, RequestRule::NoGain,
                        name + " is a " + kind + " filter, which has no gain"))
                return r;
            g = 0.0;
        }
        if (g < double{b.minGain} || g > double{b.maxGain}) {
            if (!breaks(r, policy, RequestRule::Range,
                        name + ": gain lies within " + number(double{b.minGain}) + ".." +
                            number(double{b.maxGain}) + " dB"))
                return r;
            g = std::clamp(g, double{b.minGain}, double{b.maxGain});
        }
        gain = unitGain(g);
    }

    std::optional<float> q;
    if (request.q) {
        double v = *request.q;
        // The tolerance is half a thousandth, the unit's Q resolution. A locked band that breaks
        // it under Clamp gets a note and no new Q.
        if (locked && std::fabs(v - double{b.q}) >= 0.0005) {
            if (!breaks(r, policy, RequestRule::Locked,
                        name + " has a fixed Q of " + number(double{b.q}) + ", not " + number(v)))
                return r;
        } else {
            // The Q ceiling follows newType, so a type change in the same request already counts
            // here.
            const double hi = maxBandQ(newType);
            if (v < double{kMinQ} || v > hi) {
                if (!breaks(r, policy, RequestRule::Range,
                            name + ": q lies within " + number(double{kMinQ}) + ".." + number(hi)))
                    return r;
                v = std::clamp(v, double{kMinQ}, hi);
            }
            // A locked band whose Q matches still passes the range check, but its Q is never
            // written.
            if (!locked) q = unitQ(v);
        }
    }

    // The sections are captured before any setter runs, so changes reflects only this request. The
    // type is set first, because the other setters may depend on it.
    const auto before = bandSections(eq, graph.bands(), n);
    if (newType != type) graph.setType(n, newType);
    if (freq) graph.setFrequency(n, *freq);
    if (gain) graph.setGain(n, *gain);
    if (q) graph.setQ(n, *q);
    r.changes = bandSections(eq, graph.bands(), n) != before;
    r.edit = bandEdit(eq, graph.bands(), n);
    return r;
}

RequestResult requestBand(const ParamStore& store, const BandRequest& request,
                          RequestPolicy policy) {
    // A bad EQ number leaves the graph empty. requestBand then refuses it at its first check.
    EqGraphModel graph;
    if (isEqNumber(request.eq)) loadEqFromStore(store, graph, request.eq);
    RequestResult r = requestBand(graph, request, policy);
    // The graph was loaded from the store, but changes is computed again from the encoded records
    // against the store itself.
    if (r.edit) r.changes = storeChanges(store, *r.edit);
    return r;
}

RequestResult requestBands(const EqGraphModel& current, EqGraphModel& wanted,
                           std::span<const int> which, EditText text) {
    const int eq = wanted.eqNumber();
    // Both graphs must hold the same EQ and the same number of bands, so that band n means one
    // band in both.
    if (current.eqNumber() != eq || current.bandCount() != wanted.bandCount())
        return refusedWith(RequestRule::Range, "the bands of two EQs do not match");
    RequestResult r;
    for (const int n : which) {
        // Indexes outside the graph are skipped without a note.
        if (n < 0 || n >= wanted.bandCount()) continue;
        const EqBand& was = current.band(n);
        EqBand& b = wanted.band(n);
        const std::string name = bandName(eq, n + 1);
        // A locked band may change its gain, but not its type, frequency (within 0.5 Hz) or Q
        // (within 0.0005).
        if (isLockedBand(eq, n) && (b.type != was.type || std::fabs(b.freq - was.freq) >= 0.5f ||
                                    std::fabs(b.q - was.q) >= 0.0005f))
            return refusedWith(RequestRule::Locked,
                               name + " keeps its type, frequency and Q (a locked band)");
        const TypeRange range = bandTypeRange(eq, n);
        // On the subwoofer the type is not checked. Elsewhere an unchanged type passes even if it
        // lies outside the range.
        if (eq != kEqSub && !range.empty() && b.type != was.type &&
            (b.type < range.lo || b.type > range.hi))
            return refusedWith(RequestRule::Type, "filter types of " + std::string(eqTitle(eq, 1)) +
                                                      " run from " + typeRangeText(range) +
                                                      ", not " + std::to_string(b.type));
        // Each band is rounded in `wanted` itself, so the caller's copy ends up as the unit will
        // store it. A locked band's Q is left as it is.
        wanted.setFrequency(n, unitFrequency(b.freq));
        wanted.setGain(n, unitGain(b.gain));
        if (!isLockedBand(eq, n)) wanted.setQ(n, unitQ(b.q));
    }
    r.edit = bandsEdit(eq, wanted.bands(), which, std::move(text));
    // changes is true when bandsEdit produced any section values.
    r.changes = !r.edit->sectionValues().empty();
    return r;
}

}  // namespace v36
