/*
 * Tests how the dispatcher decodes each report from the unit into the shared store of a
 * DeviceContext: read-back words converted by per-word rules, compressor and frequency-mode side
 * effects, parameter errors, text fields, register blocks, mode names, remote keys, settings and
 * module frames. The fixture attaches a recording transport to the context's link, so any reply
 * the dispatcher writes, such as a module acknowledgement, can be inspected afterwards. Its
 * destructor waits for the writer to go idle before detaching, so a queued write is not lost
 * mid-test. The last test runs a real link on a fake backend and checks that module frames are
 * acknowledged while another write is blocked waiting for its answer.
 */
#include "protocol/dispatcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "context/device_context.h"
#include "link/fake_device.h"
#include "protocol/bytes.h"
#include "protocol/codecs.h"
#include "protocol/words.h"
#include "support/recording_transport.h"

namespace v36 {
namespace {

using test::reportOf;

// The raw IEEE bits of a float, as the store's raw getter returns them, so float and integer
// expectations share one uint32 column.
constexpr std::uint32_t bitsOf(float f) {
    return std::bit_cast<std::uint32_t>(f);
}
// Two's-complement bits of a signed value, e.g. -5 becomes 0xFFFFFFFB, matching what getRaw
// returns for a negative integer word.
constexpr std::uint32_t bitsOf(std::int32_t i) {
    return static_cast<std::uint32_t>(i);
}

// A read-back answer: 02 0A error block index n, then the words.
Report readBack(int block, int index, std::vector<std::uint32_t> words, int error = 0) {
    Report r = makeReport(cmd::kReadParam);
    r[2] = static_cast<std::uint8_t>(error);
    r[3] = static_cast<std::uint8_t>(block);
    r[4] = static_cast<std::uint8_t>(index);
    // Byte 5 holds the word count; each word k then fills bytes 6+4k to 9+4k big-endian, so two
    // words end at byte 13.
    r[5] = static_cast<std::uint8_t>(words.size());
    for (std::size_t k = 0; k < words.size(); ++k)
        putBE32(r.data() + 6 + 4 * k, words[k]);
    return r;
}

// The dispatcher of a context whose link writes to a recording transport.
struct DispatcherTest : ::testing::Test {
    // Attaching the recording transport makes every write the dispatcher triggers land in
    // transport.reports() instead of on a device.
    DispatcherTest() { ctx.link.attach(transport); }
    ~DispatcherTest() override {
        // Waiting for the writer first lets a queued acknowledgement reach the transport before
        // the link is detached.
        ctx.writer.waitIdle();
        ctx.link.detach();
    }

    void dispatch(const Report& r) { ctx.dispatcher.dispatchReport(r); }

    DeviceContext ctx;
    // Declared after ctx, so ctx is already constructed when its response event's address is taken
    // here.
    test::RecordingTransport transport{&ctx.link.responseEvent};
};

// Each case answers one read-back address and checks the raw bits stored in the word that address
// maps to.
TEST_F(DispatcherTest, ReadBackConvertsEachWordByItsRule) {
    struct Case {
        const char* what;
        int block, index;
        std::vector<std::uint32_t> words;
        int word;
        // Compared as raw bits, so an integer result and a float result are checked the same way.
        std::uint32_t expected;  // the stored word's bits
    };
    // NaN is fed to a C word and an HZ word; both rules store 0 for it rather than passing NaN
    // through.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The label names the conversion rule. C scales by 100 and rounds half away from zero: 0.994
    // gives 99, -0.995 gives -100, 3e9 clamps to 0x7FFFFFFF. M treats a value near 0 as muted. P
    // subtracts 5. MS turns samples into ms, 10416/48 = 217. S4, S5 and S7 scale by 1e4, 1e5 and
    // 1e7: 0.0123 gives 123. CF scales by 100 but stores a float, 0.57 giving 57.0. For N2 the
    // second word truncated to 0 yields mode 1 and 1 yields mode 0.
    const Case cases[] = {
        {"C 1.0", 1, 33, {bitsOf(1.0f)}, w::micRouteA, 100},
        {"C rounds 0.994", 1, 33, {bitsOf(0.994f)}, w::micRouteA, 99},
        {"C -0.004 is 0", 1, 33, {bitsOf(-0.004f)}, w::micRouteA, 0},
        {"C negative, half away from zero", 1, 30, {bitsOf(-0.995f)}, w::micVolume, bitsOf(-100)},
        {"C from the second address", 1, 43, {bitsOf(0.75f)}, w::micVolume, 75},
        {"C out of range is clamped", 1, 56, {bitsOf(3e9f)}, w::micLevel, 0x7FFFFFFF},
        {"C of NaN is 0", 1, 57, {bitsOf(nan)}, w::micLevel + 1, 0},
        {"M 0.004 counts as 0", 1, 42, {bitsOf(0.004f)}, w::micMute, 1},
        {"M 1.0 is unmuted", 1, 55, {bitsOf(1.0f)}, w::micMute, 0},
        {"M two-word mute", 5, 41, {0, 0}, outMain.mute(), 1},
        {"M mono mute", 7, 22, {bitsOf(1.0f)}, outCenter.mute(), 0},
        {"I lowest byte", 1, 37, {0x12345601}, w::micAEqBypass, 1},
        {"P value minus 5", 4, 20, {7}, w::musicPitch, 2},
        {"P 0 is -5", 4, 20, {0}, w::musicPitch, bitsOf(-5)},
        {"MS samples to ms", 2, 16, {10416}, w::echoATime, bitsOf(217.0f)},
        {"MS keeps fractions",
         8,
         29,
         {100},
         outSub.delayMs(0),
         bitsOf(static_cast<float>(100.0 / 48.0))},
        {"HZ radians to hertz", 1, 38, {bitsOf(freqShiftRadians(3))}, w::micAFreq, 3},
        {"HZ of NaN is 0", 1, 51, {bitsOf(nan)}, w::micBFreq, 0},
        {"S4", 1, 60, {bitsOf(0.0123f)}, w::micGateThreshold, 123},
        {"S4 negative", 4, 21, {bitsOf(-0.0123f)}, w::musicGateThreshold, bitsOf(-123)},
        {"S5", 1, 64, {bitsOf(0.0005f)}, w::micGateAttack, 50},
        {"S7", 1, 65, {bitsOf(0.0001234f)}, w::micGateRelease, 1234},
        {"RAW", 4, 19, {bitsOf(-12.5f)}, w::musicAgcLevel, bitsOf(-12.5f)},
        {"N2 channel mode", 5, 39, {bitsOf(1.0f), bitsOf(0.0f)}, outMain.delayFilterMode(0), 1},
        {"N2 0.99 truncates to 0",
         5,
         40,
         {bitsOf(1.0f), bitsOf(0.99f)},
         outMain.delayFilterMode(1),
         1},
        {"N2 high-frequency mode",
         8,
         31,
         {bitsOf(1.0f), bitsOf(1.0f)},
         outSub.delayFilterMode(0),
         0},
        {"CF reverb time as float", 3, 18, {bitsOf(0.57f)}, w::reverbAParam18, bitsOf(57.0f)},
        {"CF channel B", 3, 24, {bitsOf(1.0f)}, w::reverbBParam24, bitsOf(100.0f)},
    };
    for (const auto& c : cases) {
        // Seeding a value no rule produces makes an answer that leaves the word untouched fail
        // instead of matching a zero default.
        ctx.store.params.setRaw(c.word, 0xDEADBEEF);
        dispatch(readBack(c.block, c.index, c.words));
        EXPECT_EQ(ctx.store.params.getRaw(c.word), c.expected) << c.what;
    }
}

// One answer to the group's compressor unit sets threshold, ratio, attack and release together,
// and the bypass word reads 0 afterwards.
TEST_F(DispatcherTest, CompressorAnswerFillsItsFourWords) {
    const auto words = compressorWords(-20.0f, 4.0f, 10.0f, 100.0f);
    const OutputGroup& g = outRear;
    dispatch(readBack(g.block, g.unitCompressor(), {words.begin(), words.end()}));
    const ParamBlock& p = ctx.store.params;
    EXPECT_EQ(p.getFloat(g.compThreshold()), -20.0f);
    // Only the threshold is checked exactly; ratio, attack and release are allowed the shown
    // tolerances after the round trip through compressorWords.
    EXPECT_NEAR(p.getFloat(g.compRatio()), 4.0f, 1e-3);
    EXPECT_NEAR(p.getFloat(g.compAttack()), 10.0f, 0.05);
    EXPECT_NEAR(p.getFloat(g.compRelease()), 100.0f, 0.5);
    EXPECT_EQ(p.getInt(g.compBypass()), 0);
}

// The mode words sit at 1.40 for shift A and 1.53 for shift B; a mode of 0 leaves the frequency
// alone, while 1 also resets that frequency to 1.
TEST_F(DispatcherTest, FrequencyModeOffAlsoTurnsTheShiftOff) {
    ParamBlock& p = ctx.store.params;
    p.setInt(w::micAFreq, 4);
    p.setInt(w::micBFreq, 5);
    dispatch(readBack(1, 40, {0}));  // shift on: the frequency stays
    dispatch(readBack(1, 53, {0}));
    EXPECT_EQ(p.getInt(w::micAFreq), 4);
    EXPECT_EQ(p.getInt(w::micBFreq), 5);

    // Only A's frequency changes here; B keeps 5 until its own mode word at 1.53 arrives.
    dispatch(readBack(1, 40, {1}));
    EXPECT_EQ(p.getInt(w::micAFreqMode), 1);
    EXPECT_EQ(p.getInt(w::micAFreq), 1);
    EXPECT_EQ(p.getInt(w::micBFreq), 5);
    dispatch(readBack(1, 53, {1}));
    EXPECT_EQ(p.getInt(w::micBFreq), 1);
}

TEST_F(DispatcherTest, ParameterErrorIsShownOnceForAReadAskedForAndTheAnswerStillDecoded) {
    std::vector<std::string> shown;
    ctx.dispatcher.setParameterErrorHandler(
        [&](std::string_view text) { shown.emplace_back(text); });
    using Seen = Dispatcher::AnswerSeen;

    // Nobody asked for these addresses: garbled, and their error bytes are
    // not the unit's; they leave the one showing for a real error. Armed for
    // 1.66, an answer naming 1.39 is garbled too.
    dispatch(readBack(0x32, 0xAE, {bitsOf(0.5f)}, 0x24));
    // Unarmed answers at 1.39, which no word holds, and 1.66 count as garbled, so their error
    // bytes are not shown.
    dispatch(readBack(1, 39, {bitsOf(0.5f)}, 0x24));
    dispatch(readBack(1, 66, {bitsOf(0.5f)}, 0x24));
    // The expected key packs block and index as (block << 8) | index, here 0x0142 for 1.66.
    ctx.dispatcher.expectAnswer({cmd::kReadParam, (1 << 8) | 66});
    dispatch(readBack(1, 39, {bitsOf(0.5f)}, 0x24));
    // A zero wait returns the outcome already recorded for the armed answer, Garbled because 1.39
    // was answered instead of 1.66.
    EXPECT_EQ(ctx.dispatcher.waitAnswer(std::chrono::microseconds(0)), Seen::Garbled);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(ctx.dispatcher.errorShown.load(), 0);

    // The pull asks for 1.66, which no word holds: an error there is the
    // unit's parameter error.
    ctx.dispatcher.expectAnswer({cmd::kReadParam, (1 << 8) | 66});
    // Error byte 5 on the armed address is the first error the handler is given.
    dispatch(readBack(1, 66, {bitsOf(0.5f)}, 5));
    EXPECT_EQ(ctx.dispatcher.waitAnswer(std::chrono::microseconds(0)), Seen::Answer);
    ASSERT_EQ(shown.size(), 1u);
    // The text carries the error byte 05, the block 0x01 and the index 0x42, which is 66.
    EXPECT_EQ(shown[0], "参数错误,代码0x:05,指令1:0x01,指令2:0x42 ");
    // errorShown is set once an error has been passed to the handler.
    EXPECT_EQ(ctx.dispatcher.errorShown.load(), 1);

    // Shown once; a word's answer is decoded whatever its error byte holds.
    dispatch(readBack(1, 0x21, {bitsOf(0.5f)}, 0x7F));
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_EQ(ctx.store.params.getInt(w::micRouteA), 50);
}

// Address 1.33 belongs to a word, so its error is shown even though no answer was armed.
TEST_F(DispatcherTest, ParameterErrorOfAWordIsShownUnarmed) {
    std::vector<std::string> shown;
    ctx.dispatcher.setParameterErrorHandler(
        [&](std::string_view text) { shown.emplace_back(text); });
    // The push reads words back without waiting on them.
    dispatch(readBack(1, 0x21, {bitsOf(0.5f)}, 5));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "参数错误,代码0x:05,指令1:0x01,指令2:0x21 ");
}

// Snapshots of the parameter bytes and registers are compared after dispatch; none of these
// reports may touch the store, raise paramsChanged or write a reply.
TEST_F(DispatcherTest, UnknownAddressesAndCodesChangeNothing) {
    const auto params = ctx.store.params.toBytes();
    const auto registers = ctx.store.registers.snapshot();
    // The list mixes read-backs at 1.39 and blocks 0, 10 and 255, unhandled codes 148, 149, 0 and
    // 255, and a register read at offset 0x048A, which is 1162.
    for (const Report& r : {readBack(1, 39, {bitsOf(1.0f)}), readBack(0, 0, {1}),
                            readBack(10, 30, {1}), readBack(255, 255, {1}), reportOf({2, 148, 1}),
                            reportOf({2, 149, 1}), reportOf({2, 0, 1, 2, 3}),
                            reportOf({2, 255, 0xFF, 0xFF}), reportOf({2, 134, 0x04, 0x8A, 8})}) {
        dispatch(r);
    }
    EXPECT_EQ(ctx.store.params.toBytes(), params);
    EXPECT_EQ(ctx.store.registers.snapshot(), registers);
    EXPECT_EQ(ctx.dispatcher.paramsChanged.load(), 0);
    EXPECT_TRUE(transport.reports().empty());
}

TEST_F(DispatcherTest, EveryReportSignalsTheResponseEvent) {
    for (int code : {0, 7, 9, 10, 18, 20, 96, 134, 148, 149, 219, 255}) {
        // The zero wait takes any earlier signal, so each code starts from an unset event, as the
        // next assertion checks.
        ctx.link.responseEvent.waitFor(std::chrono::milliseconds(0));
        ASSERT_FALSE(ctx.link.responseEvent.isSet());
        // Codes with no handler, like 0 and 255, must still signal the event.
        dispatch(reportOf({2, code, 0, 6, 6}));
        EXPECT_TRUE(ctx.link.responseEvent.isSet()) << "code " << code;
    }
}

TEST_F(DispatcherTest, ChangedParameterSetsTheFlag) {
    // Code 9 is a change notice; dispatching it sets the paramsChanged flag to 1.
    dispatch(reportOf({2, 9, 0, 5, 28, 1}));
    EXPECT_EQ(ctx.dispatcher.paramsChanged.load(), 1);
}

TEST_F(DispatcherTest, TextFieldsTakeOneByteACharacterCutAtTheirRoom) {
    // Code 128 carries the model text, one byte per character, ending at the 0 byte, so 'X' is
    // dropped.
    dispatch(reportOf({2, 128, 'V', '3', '6', 0, 'X'}));
    EXPECT_EQ(ctx.store.deviceModel.get(), u"V36");

    Report longText = makeReport(cmd::kQueryModel);
    for (std::size_t i = 2; i < longText.size(); ++i)
        longText[i] = static_cast<std::uint8_t>('A' + i % 26);
    dispatch(longText);
    // A report filled with letters stores only 29 characters, the field's room.
    EXPECT_EQ(ctx.store.deviceModel.get().size(), 29u);
    dispatch(longText);
    // Code 126 is a ten-character field: of the 12 bytes sent, the last two are cut.
    dispatch(reportOf({2, 126, '2', '0', '1', '3', '-', '0', '6', '-', '1', '8', '-', 'x'}));
    EXPECT_EQ(ctx.store.dspVersion.get(), u"2013-06-18");

    // A shorter text replaces a longer one; bytes above 0x7F are code units.
    dispatch(reportOf({2, 129, '2', '0', '1', '2', '-', '0', '1', '-', '0', '1'}));
    // Code 129 replaces the earlier longer text outright, and 0xB5 becomes the single code unit
    // U+00B5.
    dispatch(reportOf({2, 129, 'a', 0xB5}));
    EXPECT_EQ(ctx.store.mcuVersion.get(), u"a\u00B5");
    // A leading 0 byte yields an empty model text.
    dispatch(reportOf({2, 128, 0, 'V'}));
    EXPECT_EQ(ctx.store.deviceModel.get(), u"");
}

TEST_F(DispatcherTest, RegisterDataIsCutAtItsBlock) {
    ParamStore& s = ctx.store;
    // A record at 511.
    dispatch(reportOf({2, 134, 0x01, 0xFF, 7, 0x00, 0xB4, 0x00, 0x19, 0x05, 0x86, 0x01}));
    std::array<std::uint8_t, 7> record{};
    s.registers.read(511, record.data(), record.size());
    EXPECT_EQ(record, (std::array<std::uint8_t, 7>{0x00, 0xB4, 0x00, 0x19, 0x05, 0x86, 0x01}));

    // A length beyond the report (200) copies what the report carries: 56 bytes.
    s.registers.fill(0xAA);
    Report big = makeReport(cmd::kReadRegisters);
    big[4] = 200;
    for (std::size_t i = 5; i < big.size(); ++i)
        big[i] = 0x11;
    dispatch(big);
    EXPECT_EQ(s.registers.at(55), 0x11);
    EXPECT_EQ(s.registers.at(56), 0xAA);

    // Near the end of the block only what fits is written.
    dispatch(reportOf({2, 134, 0x04, 0x72, 7, 1, 2, 3, 4, 5, 6, 7}));  // offset 1138
    EXPECT_EQ(s.registers.at(1140), 3);
    EXPECT_EQ(s.soundFieldBlock.at(0), 0x04);  // untouched

    // Blank register memory clears the whole block.
    dispatch(reportOf({2, 134, 0x00, 0x38, 56, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(s.registers.snapshot(), ByteBlock<kRegisterBlockSize>::Bytes{});
}

TEST_F(DispatcherTest, SoundFieldAndSpeakerBlocks) {
    ParamStore& s = ctx.store;
    Report field = makeReport(cmd::kReadRegisters);
    putBE16(field.data() + 2, kSoundFieldOffset);
    // Only the block's own bytes are taken; data byte 20 (0x77) lies past it, so at(19) stays 0.
    field[4] = 50;  // more than the block holds
    const std::uint8_t bytes[] = {6, 3, 0x85, 0x0A};
    std::copy(std::begin(bytes), std::end(bytes), field.begin() + 5);
    field[5 + 20] = 0x77;  // beyond the block
    dispatch(field);
    EXPECT_EQ(s.soundFieldBlock.at(0), 6);
    EXPECT_EQ(s.soundFieldBlock.at(19), 0);
    // The geometry is decoded from the block's first bytes as soon as the block is written.
    const SoundFieldGeometry g = s.soundField.get();
    EXPECT_EQ(g.roomWidth, 6);
    EXPECT_EQ(g.roomHeight, 3);
    EXPECT_EQ(g.listenerX, -0.5f);
    EXPECT_EQ(g.listenerY, 1.0f);
    EXPECT_EQ(s.speakers.at(0), 0);

    Report speakers = makeReport(cmd::kReadRegisters);
    putBE16(speakers.data() + 2, kSpeakerOffset);
    // 32 bytes hold eight big-endian floats; speaker 7's level is at data bytes 28 to 31.
    speakers[4] = 32;
    putBE32(speakers.data() + 5 + 4 * 7, bitsOf(-3.5f));
    dispatch(speakers);
    EXPECT_EQ(s.speakerLevel(7), -3.5f);

    // Offsets inside the two blocks but not at their start are ignored.
    const auto before = s.speakers.snapshot();
    // 0x0490 and 0x047E fall inside the blocks without being their start, so neither block
    // changes.
    dispatch(reportOf({2, 134, 0x04, 0x90, 4, 1, 2, 3, 4}));  // 1168
    dispatch(reportOf({2, 134, 0x04, 0x7E, 4, 1, 2, 3, 4}));  // 1150
    EXPECT_EQ(s.speakers.snapshot(), before);
    EXPECT_EQ(s.soundFieldBlock.at(9), 0);
}

TEST_F(DispatcherTest, ModeNames) {
    auto& names = ctx.store.modeNames;
    // Code 219 writes mode names: offset 0x0F40 is name 1 and names lie 0x40 apart; characters are
    // big-endian pairs and a zero pair ends the name.
    dispatch(reportOf({2, 219, 0x0F, 0x40, 8, 0x00, 'K', 0x00, 'T', 0x00, 'V', 0x00, 0x00}));
    EXPECT_EQ(names[1].get(), u"KTV");

    // Big-endian characters, beyond Latin-1 too; the length stops the copy.
    dispatch(reportOf({2, 219, 0x0F, 0xC0, 4, 0x4E, 0x2D, 0x65, 0x87, 0x00, 'x'}));
    EXPECT_EQ(names[3].get(), u"\u4E2D\u6587");
    // An odd length reads the last pair whole.
    dispatch(reportOf({2, 219, 0x0F, 0x00, 3, 0x00, 'A', 0x00, 'B', 0x00, 'C'}));
    EXPECT_EQ(names[0].get(), u"AB");

    // At most 23 characters, even when the length claims more.
    Report longName = makeReport(cmd::kModeName);
    putBE16(longName.data() + 2, 0x0F80);
    // A length of 255 would claim 127 characters, but the name keeps at most 23.
    longName[4] = 255;
    for (std::size_t i = 5; i + 1 < longName.size(); i += 2)
        putBE16(longName.data() + i, 'n');
    dispatch(longName);
    EXPECT_EQ(names[2].get(), std::u16string(23, u'n'));

    // Blank memory and other addresses are ignored.
    dispatch(reportOf({2, 219, 0x0F, 0x40, 8, 0xFF, 0xFF, 0xFF, 0xFF}));
    dispatch(reportOf({2, 219, 0x0F, 0x41, 2, 0x00, 'Z'}));
    EXPECT_EQ(names[1].get(), u"KTV");
}

TEST_F(DispatcherTest, RemoteKeys) {
    std::vector<int> learned;
    ctx.dispatcher.setRemoteKeyHandler([&](std::uint8_t code) { learned.push_back(code); });
    auto table = [&] { return ctx.store.remoteKeyTable.snapshot(); };

    // Code 96: byte 2 is the status stored in slot 0, byte 3 the key number, byte 4 the learned
    // code stored in that key's slot.
    dispatch(reportOf({2, 96, 0x01, 0x05, 0x3A}));
    EXPECT_EQ(table()[0], 0x01);
    EXPECT_EQ(table()[5], 0x3A);
    // A key number outside 1..17 sets the status only.
    dispatch(reportOf({2, 96, 0x02, 18, 0x44}));
    // Keys 18 and 0 fall outside 1..17, yet the handler still gets their codes 0x44 and 0x45.
    dispatch(reportOf({2, 96, 0x03, 0, 0x45}));
    EXPECT_EQ(table()[0], 0x03);
    EXPECT_EQ(learned, (std::vector<int>{0x3A, 0x44, 0x45}));

    // The table query carries bytes 0..15; 16 and 17 keep their values.
    ctx.store.remoteKeyTable.set(16, 0x66);
    ctx.store.remoteKeyTable.set(17, 0x77);
    Report keys = makeReport(cmd::kQueryKeys);
    for (std::size_t i = 2; i < 20; ++i)
        keys[i] = static_cast<std::uint8_t>(0x80 + i);
    dispatch(keys);
    EXPECT_EQ(table()[0], 0x82);
    EXPECT_EQ(table()[15], 0x91);
    EXPECT_EQ(table()[16], 0x66);
    EXPECT_EQ(table()[17], 0x77);
}

TEST_F(DispatcherTest, SettingsStatusAndSmallFields) {
    ParamStore& s = ctx.store;
    // Code 146 copies 12 bytes into both the applied and edit settings; the thirteenth byte 0xEE
    // is dropped.
    dispatch(reportOf({2, 146, 1, 0, 1, 50, 60, 90, 95, 1, 0x91, 0xAB, 0xCD, 3, 0xEE}));
    const ByteBlock<12>::Bytes settings{1, 0, 1, 50, 60, 90, 95, 1, 0x91, 0xAB, 0xCD, 3};
    EXPECT_EQ(s.settingsApplied.snapshot(), settings);
    EXPECT_EQ(s.settingsEdit.snapshot(), settings);

    Report status = makeReport(cmd::kQueryStatus);
    for (std::size_t i = 2; i < 20; ++i)
        status[i] = static_cast<std::uint8_t>(i);
    // Status bytes from byte 2 on fill liveStatus in order, so slot 15 holds byte 17.
    dispatch(status);
    EXPECT_EQ(s.liveStatus.at(0), 2);
    EXPECT_EQ(s.liveStatus.at(15), 17);

    // Codes 7, 12, 17 and 127 each store one byte: mode, music source, HDMI input and protocol
    // version.
    dispatch(reportOf({2, 7, 2}));
    dispatch(reportOf({2, 12, 4}));
    dispatch(reportOf({2, 17, 3}));
    dispatch(reportOf({2, 127, 12}));
    EXPECT_EQ(s.currentMode.load(), 2);
    EXPECT_EQ(s.musicSource.load(), 4);
    EXPECT_EQ(s.hdmiInput.load(), 3);
    EXPECT_EQ(s.protocolVersion.load(), 12);

    // Code 32 with byte 2 at 0 is ignored; with 1 its next three bytes fill aux slots 0 to 2, and
    // code 143 sets slot 5 from its byte 3.
    dispatch(reportOf({2, 32, 0, 7, 8, 9}));  // not the aux state
    EXPECT_EQ(s.auxState.snapshot(), (ByteBlock<6>::Bytes{}));
    dispatch(reportOf({2, 32, 1, 7, 8, 9, 10}));
    dispatch(reportOf({2, 143, 0, 0x5A}));
    EXPECT_EQ(s.auxState.snapshot(), (ByteBlock<6>::Bytes{7, 8, 9, 0, 0, 0x5A}));
}

TEST_F(DispatcherTest, ModuleFramesAreAcknowledgedThenHandedOn) {
    std::vector<Report> frames;
    std::vector<std::size_t> writtenBeforeHook;
    ctx.dispatcher.setHomeFrameHook([&](const Report& r) {
        frames.push_back(r);
        writtenBeforeHook.push_back(transport.reports().size());
    });
    std::vector<Report> memory;
    ctx.dispatcher.setHomeMemoryHook([&](const Report& r) { memory.push_back(r); });

    // The module's own acknowledgement: neither answered nor handed on.
    dispatch(reportOf({2, 18, 4, 0x06}));
    EXPECT_TRUE(transport.reports().empty());
    EXPECT_TRUE(frames.empty());

    const Report frame = reportOf({2, 18, 8, 0x01, 0x06, 0x00, 0x04, 0x00, 0x05, 0x01});
    dispatch(frame);
    ASSERT_EQ(transport.reports().size(), 1u);
    EXPECT_EQ(transport.reports()[0], reportOf({2, 0x12, 0x01, 0x06}));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], frame);
    // One write had been recorded when the hook ran, so the acknowledgement is written before the
    // frame is handed on.
    EXPECT_EQ(writtenBeforeHook[0], 1u);

    // Code 20 pieces of module memory go to the memory hook and get no reply.
    const Report piece = reportOf({2, 20, 0x00, 0x1E, 4, 1, 2, 3, 4});
    dispatch(piece);
    ASSERT_EQ(memory.size(), 1u);
    EXPECT_EQ(memory[0], piece);
    EXPECT_EQ(transport.reports().size(), 1u);

    // The module's events reach the user interface through the dispatcher.
    std::vector<std::pair<int, std::uint32_t>> events;
    ctx.dispatcher.setHomeEventHandler(
        [&](std::uint8_t f, std::uint32_t detail) { events.emplace_back(f, detail); });
    // postHomeEvent passes the code and detail unchanged to the event handler.
    ctx.dispatcher.postHomeEvent(0x04, 5u << 16 | 1);
    EXPECT_EQ(events, (std::vector<std::pair<int, std::uint32_t>>{{0x04, 5u << 16 | 1}}));
}

TEST_F(DispatcherTest, AcknowledgementOnAClosedLinkIsDroppedQuietly) {
    // With the link detached the acknowledgement cannot be written; the test checks it returns
    // well under 500 ms and the frame still reaches the hook.
    ctx.link.detach();
    int frames = 0;
    ctx.dispatcher.setHomeFrameHook([&](const Report&) { ++frames; });
    const auto start = std::chrono::steady_clock::now();
    dispatch(reportOf({2, 18, 8, 0x01, 0x06, 0x00, 0x42}));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_EQ(frames, 1);
    EXPECT_TRUE(transport.reports().empty());
}

}  // namespace
}  // namespace v36

namespace v36 {
namespace {

// The read thread acknowledges a module frame at once, even while a write
// waits for an answer that only the read thread can take in.
TEST(DispatcherOnTheLink, ModuleFramesAreAcknowledgedWhileAWriteAwaitsItsAnswer) {
    DeviceContext ctx;
    test::FakeBackend backend;
    // A real link on a fake backend, so a separate read thread takes in the unit's reports.
    ASSERT_TRUE(ctx.link.openLink(backend).ok());
    auto state = backend.state;
    // The first write goes; the second waits for the first one's answer.
    ctx.senders.sendCommand({cmd::kQueryStatus, -1});
    // This second send blocks until the first one's answer arrives, which only the read thread can
    // deliver.
    std::thread waiting([&] { ctx.senders.sendCommand({cmd::kQueryStatus, -1}); });
    // The pause gives the second send time to start waiting before the frames arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto sent = std::chrono::steady_clock::now();
    Report frame = makeReport(cmd::kHomeFrame);
    frame[2] = 1;
    frame[3] = 0x01;
    for (int k = 0; k < 3; ++k)
        state->push(frame);
    auto acks = [&] {
        int n = 0;
        for (const Report& r : state->writes())
            n += r[1] == cmd::kHomeFrame && r[3] == 0x06 ? 1 : 0;
        return n;
    };
    // Polling up to two seconds keeps a slow machine from failing early, while the next check
    // still requires all three within 500 ms.
    while (acks() < 3 && std::chrono::steady_clock::now() - sent < std::chrono::seconds(2))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(acks(), 3);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(500));
    waiting.join();
    // The frames were answers too: the waiting write went, none was missed.
    EXPECT_EQ(ctx.link.missedAnswers(), 0);
}

}  // namespace
}  // namespace v36
