// The control table's own rules that every front end shares: defaults a
// user could have set, a zero sent as a zero whatever its sign, and the
// words a phone may set by itself.
#include "protocol/controls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "protocol/edit.h"
#include "protocol/sender_fixture.h"
#include "protocol/word_table.h"
#include "protocol/words.h"

namespace v36 {
namespace {

using test::SenderFixture;

// The reports that setting `word` to `text` sends from a fresh store.
std::vector<Report> reportsOf(int word, const std::string& text) {
    SenderFixture f;
    std::string why;
    const auto value = parseWordValue(word, text, why);
    EXPECT_TRUE(value.has_value()) << why;
    if (value) f.apply(wordEdit(f.ctx.store, word, *value));
    return f.sent();
}

// Every default is a value the control could be set to, and a new store
// holds it: a default outside its range reaches the unit on the first push
// (a 0:1 compressor ratio is an infinite slope).
TEST(Controls, EveryDefaultFitsItsRowAndIsWhatANewStoreHolds) {
    ParamStore store;
    store.resetToDefaults();
    for (const ControlInfo& c : controlTable()) {
        SCOPED_TRACE(c.name);
        const double d = c.defaultValue;
        EXPECT_GE(d, c.lo);
        EXPECT_LE(d, c.hi);
        EXPECT_GE(d, c.floor);
        EXPECT_LE(c.floor, c.lo) << "a floor above the range";
        if (c.integer) {
            EXPECT_EQ(d, std::trunc(d));
        }
        const double steps = (d - c.lo) / c.step;
        EXPECT_NEAR(steps, std::round(steps), 1e-6) << "not a whole number of steps";
        EXPECT_EQ(wordDisplayValue(store, c.word), static_cast<double>(static_cast<float>(d)));
        if (c.settable()) {
            std::string why;
            EXPECT_TRUE(checkWordValue(c.word, d, why).has_value()) << why;
        }
    }
    // A shift that is off has its mode word say so.
    for (auto [freq, mode] :
         {std::pair{w::micAFreq, w::micAFreqMode}, std::pair{w::micBFreq, w::micBFreqMode}}) {
        EXPECT_EQ(store.params.getInt(freq), 1);
        EXPECT_EQ(store.params.getInt(mode), 1);
    }
}

// "-0" and a number that becomes a negative zero as a single reach the unit
// as +0, from text (v36ctl set, the broker) and from a number (a phone).
TEST(Controls, NegativeZeroIsSentAsZero) {
    int checked = 0;
    for (const ControlInfo& c : controlTable()) {
        if (!c.settable() || c.lo > 0.0 || c.hi < 0.0) continue;
        SCOPED_TRACE(c.name);
        const auto zero = reportsOf(c.word, "0");
        ASSERT_FALSE(zero.empty());
        EXPECT_EQ(reportsOf(c.word, "-0"), zero);
        std::string why;
        const auto number = checkWordValue(c.word, -0.0, why);
        ASSERT_TRUE(number.has_value()) << why;
        EXPECT_FALSE(std::signbit(number->f));
        if (!c.integer) {
            EXPECT_EQ(reportsOf(c.word, "-1e-60"), zero);
            ++checked;
        }
    }
    // The float words whose range holds zero (compressor thresholds at least).
    EXPECT_GE(checked, 5);
}

// A phone sets by itself exactly what its page shows; protection is never
// in that scope.
TEST(Controls, PhoneScopeIsWhatThePageShows) {
    const auto live = liveControlWords();
    for (const ControlInfo& c : controlTable()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.phone, std::find(live.begin(), live.end(), c.word) != live.end());
    }
    for (const char* name : {"outMain.compBypass", "outSub.compBypass", "outSub.level[3]",
                             "outMain.level[0]", "outMain.compThreshold", "outSub.mute"}) {
        SCOPED_TRACE(name);
        const auto word = findWord(name);
        ASSERT_TRUE(word.has_value());
        EXPECT_FALSE(controlInfo(*word).phone);
    }
}

}  // namespace
}  // namespace v36
