#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dsp/eq_model.h"
#include "protocol/edit.h"
#include "protocol/param_store.h"

namespace v36 {

// What a front end asks for ("set micVolume to 300", "band 11 of EQ 1 a
// low-pass") becomes an Edit here, through one set of rules, whatever
// front end asks: the control's range and step, rounding to what the unit
// stores (gains in tenths of a decibel, Q in thousandths, whole hertz),
// locked bands (frequency, Q and type), the filter types of each EQ, the
// machine settings' volume limit, a zero always +0. The same request gives
// the same bytes from every front end.

// What a front end does with a value that breaks a rule.
enum class RequestPolicy {
    Clamp,   // a widget: the value is brought within the rules and the result says how
    Refuse,  // v36ctl, a phone, the broker: nothing is changed and the result says why
};

// The rule a value was brought within.
enum class RequestRule {
    Range,        // the control's or the band's range
    Step,         // the control's step
    VolumeLimit,  // the machine settings' volume limit
    Locked,       // a locked band's fixed frequency, Q or type
    Type,         // a filter type the band does not take
    NoGain,       // a gain on a filter that has none
};

struct RequestNote {
    RequestRule rule = RequestRule::Range;
    std::string text;  // "micVolume is limited to 80 by the unit's machine settings"
};

// The edit a request makes, or why it was refused.
struct RequestResult {
    // The edit; none when refused.
    std::optional<Edit> edit;
    // Refused: the rule and its reason.
    std::optional<RequestNote> refused;
    // Clamp policy: each rule the value was brought within.
    std::vector<RequestNote> clamped;
    // Whether applying the edit changes the unit's words or sections.
    bool changes = false;

    bool ok() const { return edit.has_value(); }
    const std::string& why() const;
    bool clampedBy(RequestRule rule) const;
};

// --- Words ---------------------------------------------------------------------------

// `word` set to `value` in its own units (as `get` prints them). The volume
// limit applies with `unitAttached` and settings read from the unit.
RequestResult requestWord(const ParamStore& store, int word, double value, bool unitAttached,
                          RequestPolicy policy);

// --- Bands ---------------------------------------------------------------------------

// A band of an EQ as a front end asks for it; the fields not given keep
// their values. On the subwoofer EQ `type` is the point's menu choice.
struct BandRequest {
    int eq = 0;
    int band = 0;  // from 1
    std::optional<int> type;
    std::optional<double> freq;
    std::optional<double> gain;
    std::optional<double> q;
    // The last message of a gesture (a phone's lifted finger).
    bool end = false;
};

// The type a band shows: on the subwoofer EQ the point's menu type.
int shownBandType(int eq, std::span<const EqBand> bands, int band);
// The filter types a request may give band `band` of `eq` (1..5 on the
// music, microphone and effect EQs and the subwoofer's points, every
// designed filter up to 21 on the other outputs); none on a locked band.
struct TypeRange {
    int lo = 0;
    int hi = 0;
    bool empty() const { return hi < lo; }
};
TypeRange bandTypeRange(int eq, int band);
// The highest Q of a filter type.
float maxBandQ(int type);

// The request on `graph`, a working copy of its EQ (the window's panel):
// on success the graph holds the band as the unit will store it.
RequestResult requestBand(EqGraphModel& graph, const BandRequest& request, RequestPolicy policy);
// The same on the EQ as the store holds it.
RequestResult requestBand(const ParamStore& store, const BandRequest& request,
                          RequestPolicy policy);

// Bands `which` of `wanted` (a filter list fitted, a copy) over `current`,
// both of one EQ: refused when a band breaks a locked band or takes a type
// its EQ does not; otherwise every band rounded as the unit stores it, as
// one edit named `text`.
RequestResult requestBands(const EqGraphModel& current, EqGraphModel& wanted,
                           std::span<const int> which, EditText text);

}  // namespace v36
