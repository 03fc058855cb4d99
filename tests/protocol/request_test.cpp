// The one set of rules a request passes before it becomes an edit: each
// rule under both policies (a widget clamps and says so; v36ctl, a phone
// and the broker refuse with the reason).
#include "protocol/request.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "protocol/controls.h"
#include "protocol/eq_access.h"
#include "protocol/sender_fixture.h"
#include "protocol/word_table.h"
#include "protocol/words.h"

namespace v36 {
namespace {

using test::SenderFixture;
constexpr auto Clamp = RequestPolicy::Clamp;
constexpr auto Refuse = RequestPolicy::Refuse;

// A store read from a unit whose machine settings limit both volumes to 80,
// with the EQs as a reset leaves them.
struct Unit : SenderFixture {
    Unit() {
        ctx.store.settingsApplied.set(settings::kMicMaxVolume, 80);
        ctx.store.settingsApplied.set(settings::kMusicMaxVolume, 80);
        ctx.store.settingsFromUnit.store(true);
        for (const int eq : {kEqMusic, kEqMicA, kEqSub, kEqMain})
            apply(eqResetEdit(eq));
    }
};

struct WordCase {
    const char* word;
    double value;
    bool attached;
    RequestPolicy policy;
    std::optional<RequestRule> broken;  // refused (Refuse) or clamped (Clamp) by
    double stored;                      // what the edit stores when not refused
};

TEST(Request, WordRulesUnderBothPolicies) {
    using R = RequestRule;
    const WordCase cases[] = {
        // Range.
        {"micVolume", 300, false, Refuse, R::Range, 0},
        {"micVolume", 300, false, Clamp, R::Range, 99},
        {"musicPitch", -9, false, Clamp, R::Range, -5},
        {"outMain.level[0]", 60, false, Refuse, std::nullopt, 60},
        // Step: whole numbers, half milliseconds, tenths, thirds of the sub's music level.
        {"micVolume", 55.5, false, Refuse, R::Step, 0},
        {"micVolume", 55.4, false, Clamp, R::Step, 55},
        {"echoATime[0]", 1.7, false, Refuse, R::Step, 0},
        {"echoATime[0]", 1.7, false, Clamp, R::Step, 1.5},
        {"outMain.compRatio", 4.04, false, Refuse, R::Step, 0},
        {"outMain.compRatio", 4.04, false, Clamp, R::Step, 4.0},
        {"outCenter.delayMs[0]", 12.3, false, Refuse, std::nullopt, 12.3},
        {"outSub.level[3]", 151, false, Clamp, R::Step, 150},
        // The machine settings' volume limit, with and without a unit.
        {"micVolume", 90, true, Refuse, R::VolumeLimit, 0},
        {"musicVolume", 90, true, Clamp, R::VolumeLimit, 80},
        {"musicVolume", 80, true, Refuse, std::nullopt, 80},
        {"micVolume", 90, false, Refuse, std::nullopt, 90},
        // A negative zero is stored and sent as +0.
        {"outMain.compThreshold", -0.0, false, Refuse, std::nullopt, 0},
        {"outMain.compThreshold", -0.0, false, Clamp, std::nullopt, 0},
    };
    Unit u;
    for (const WordCase& c : cases) {
        const int word = *findWord(c.word);
        SCOPED_TRACE(std::string(c.word) + " " + std::to_string(c.value) +
                     (c.policy == Clamp ? " clamp" : " refuse"));
        const RequestResult r = requestWord(u.ctx.store, word, c.value, c.attached, c.policy);
        if (c.policy == Refuse && c.broken) {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.refused->rule, *c.broken);
            EXPECT_NE(r.why().find(c.word), std::string::npos) << r.why();
            continue;
        }
        ASSERT_TRUE(r.ok()) << r.why();
        EXPECT_EQ(r.clamped.empty(), !c.broken);
        if (c.broken) {
            EXPECT_TRUE(r.clampedBy(*c.broken));
        }
        // Compared raw: +0 is 00 00 00 00, never 80 00 00 00.
        EXPECT_EQ(r.edit->wordValues(), wordEdit(u.ctx.store, word, c.stored).wordValues());
    }
}

struct BandCase {
    const char* name;
    BandRequest request;
    RequestPolicy policy;
    std::optional<RequestRule> broken;
    // The band's own section when not refused: type, whole hertz, gain, Q.
    int type, freq;
    float gain, q;
};

BandRequest band(int eq, int b, std::optional<int> type, std::optional<double> freq,
                 std::optional<double> gain, std::optional<double> q) {
    return {eq, b, type, freq, gain, q, false};
}

TEST(Request, BandRulesUnderBothPolicies) {
    using R = RequestRule;
    constexpr auto no = std::nullopt;
    const BandCase cases[] = {
        // What the unit keeps: gains in tenths, Q in thousandths, whole hertz.
        {"gain rounded", band(kEqMusic, 5, no, no, 3.14, no), Refuse, no, kPeq, 160, 3.1f, 1.41f},
        {"gain -0", band(kEqMusic, 5, no, no, -0.04, no), Refuse, no, kPeq, 160, 0.0f, 1.41f},
        {"q rounded", band(kEqMain, 3, no, no, no, 2.0004), Clamp, no, kPeq, 50, 0.0f, 2.0f},
        {"freq rounded", band(kEqMain, 3, no, 1000.6, no, no), Refuse, no, kPeq, 1001, 0.0f, 1.41f},
        // Ranges.
        {"gain range", band(kEqMusic, 5, no, no, 20, no), Refuse, R::Range, 0, 0, 0, 0},
        {"gain range", band(kEqMusic, 5, no, no, 20, no), Clamp, R::Range, kPeq, 160, 15.0f, 1.41f},
        {"q range", band(kEqMain, 3, kLowPass, no, no, 5), Refuse, R::Range, 0, 0, 0, 0},
        {"q range", band(kEqMain, 3, kLowPass, no, no, 5), Clamp, R::Range, kLowPass, 50, 0.0f,
         2.0f},
        // A gain on a filter with none.
        {"no gain", band(kEqMain, 3, kLowPass, no, 3, no), Refuse, R::NoGain, 0, 0, 0, 0},
        {"no gain", band(kEqMain, 3, kLowPass, no, 3, no), Clamp, R::NoGain, kLowPass, 50, 0.0f,
         0.7f},
        // Locked bands keep frequency, Q and type: mic A's 2500 Hz and the music's 630 Hz.
        {"locked type", band(kEqMicA, 11, kLowPass, no, no, no), Refuse, R::Locked, 0, 0, 0, 0},
        {"locked type", band(kEqMicA, 11, kLowPass, no, no, no), Clamp, R::Locked, kHighShelf, 2500,
         0.0f, 0.707f},
        {"locked type", band(kEqMusic, 8, kPeq, no, no, no), Refuse, R::Locked, 0, 0, 0, 0},
        {"locked freq", band(kEqMusic, 8, no, 700, no, no), Refuse, R::Locked, 0, 0, 0, 0},
        {"locked freq", band(kEqMusic, 8, no, 700, no, no), Clamp, R::Locked, kLowShelf, 630, 0.0f,
         0.707f},
        {"locked q", band(kEqMicA, 11, no, no, no, 1.2), Refuse, R::Locked, 0, 0, 0, 0},
        {"locked gain", band(kEqMicA, 11, no, no, 2.0, no), Refuse, no, kHighShelf, 2500, 2.0f,
         0.707f},
        // Filter types of each EQ: 1..5 on the music EQ, up to 21 on the main EQ.
        {"type range", band(kEqMusic, 3, 7, no, no, no), Refuse, R::Type, 0, 0, 0, 0},
        {"type range", band(kEqMusic, 3, 7, no, no, no), Clamp, R::Type, kHighShelf, 63, 0.0f,
         0.7f},
        {"type range", band(kEqMain, 3, 25, no, no, no), Refuse, R::Type, 0, 0, 0, 0},
        {"type range", band(kEqMain, 3, 18, no, no, no), Refuse, no, 18, 50, 0.0f, 1.41f},
        {"type range", band(kEqSub, 2, 18, no, no, no), Refuse, R::Type, 0, 0, 0, 0},
    };
    for (const BandCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.policy == Clamp ? " clamp" : " refuse"));
        Unit u;
        const RequestResult r = requestBand(u.ctx.store, c.request, c.policy);
        if (c.policy == Refuse && c.broken) {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.refused->rule, *c.broken) << r.why();
            continue;
        }
        ASSERT_TRUE(r.ok()) << r.why();
        EXPECT_EQ(r.clamped.empty(), !c.broken);
        if (c.broken) {
            EXPECT_TRUE(r.clampedBy(*c.broken));
        }
        const auto sections = r.edit->sectionValues();
        ASSERT_FALSE(sections.empty());
        const SectionValue& s = sections.front();
        EXPECT_EQ(s.type, c.type);
        EXPECT_EQ(s.freq, c.freq);
        EXPECT_EQ(s.gain, c.gain);
        EXPECT_FALSE(std::signbit(s.gain));
        EXPECT_EQ(s.q, c.q);
    }
}

// The same request changes nothing twice: once applied, it is no change.
TEST(Request, AppliedRequestChangesNothing) {
    Unit u;
    const BandRequest gain = band(kEqMusic, 5, std::nullopt, std::nullopt, 3.14, std::nullopt);
    RequestResult first = requestBand(u.ctx.store, gain, Refuse);
    ASSERT_TRUE(first.ok());
    EXPECT_TRUE(first.changes);
    u.apply(std::move(*first.edit));
    EXPECT_FALSE(requestBand(u.ctx.store, gain, Refuse).changes);

    RequestResult word = requestWord(u.ctx.store, w::micVolume, 42, true, Refuse);
    ASSERT_TRUE(word.ok());
    EXPECT_TRUE(word.changes);
    u.apply(std::move(*word.edit));
    EXPECT_FALSE(requestWord(u.ctx.store, w::micVolume, 42, true, Refuse).changes);
}

}  // namespace
}  // namespace v36
