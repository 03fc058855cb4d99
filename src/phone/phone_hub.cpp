/*
 * Serves phone connections to the parameter store. open admits or refuses a socket. receive parses
 * each text message, pairs it by a six-digit code and turns get, set, band, EQ and recall requests
 * into edits through the PhoneEditor. Replies are never sent directly: each call appends messages
 * and closes to the caller's Outbox. poll compares the store with the words, register block and
 * mode saved by snapshot, broadcasts what moved to paired phones (an EQ only to those watching
 * it), then takes a fresh snapshot. Wrong codes are counted per address for lockouts, and across
 * all addresses for a pairing pause and a new code.
 */
#include "phone/phone_hub.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

#include "dsp/filter_design.h"
#include "phone/phone_json.h"
#include "phone/phone_messages.h"
#include "protocol/eq_access.h"
#include "protocol/request.h"
#include "protocol/sync.h"
#include "protocol/word_table.h"
#include "protocol/words.h"

namespace v36::phone {

namespace {

// A value as the phones are sent it: whole numbers as integers, the rest
// as singles.
JsonWriter& writeValue(JsonWriter& w, const ParamStore& store, int word) {
    // The word table decides the form: a float word goes out through single, any other through
    // integer.
    if (wordInfo(word).isFloat()) return w.single(store.params.getFloat(word));
    return w.integer(store.params.getInt(word));
}

// The small messages are written straight into their text too: the
// library's writer costs an allocation of half a kilobyte for each.
constexpr std::string_view kPairedMessage = R"({"paired":true})";

// Rounds to the nearest multiple of step in double. With step 0.01, 12.3456 gives 1234.56, which
// rounds to 1235, so the result is 12.35.
float rounded(float v, float step) {
    return static_cast<float>(std::round(double{v} / double{step}) * double{step});
}

// The EQs of the speakers' outputs, whose pass filters are the crossovers.
bool isOutputEq(int eq) {
    return eq == kEqSub || eq == kEqCenter || eq == kEqRear || eq == kEqMain || eq == kEqTop;
}

// Builds an object whose only member is "error", with the writer escaping the text.
std::string errorMessage(const std::string& text) {
    return JsonWriter().beginObject().key("error").text(text).end().take();
}

// The EQ as the phones see it; with `curves` its response over the phones'
// plot (the bands alone otherwise, which costs far less).
void loadRemoteGraph(const ParamStore& store, EqGraphModel& graph, int eq, bool curves = false) {
    if (curves) graph.setPlotWidth(kPhoneCurveWidth);
    loadEqFromStore(store, graph, eq);
}

}  // namespace

// Draws 0..999999 from the system random device and zero-pads it to six digits, so 42 becomes
// "000042". The eight-byte buffer holds six digits and the terminator.
std::string newPairCode() {
    std::random_device device;
    std::uniform_int_distribution<int> digits(0, 999999);
    char buf[8];
    std::snprintf(buf, sizeof buf, "%06d", digits(device));
    return buf;
}

// Only exactly six ASCII digits pass; a shorter, longer or signed string fails.
bool isPairCode(std::string_view code) {
    return code.size() == 6 &&
           std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
}

DirectEditor::DirectEditor(Editor& editor, Attached attached, Recall recall)
    : editor_(editor), attached_(std::move(attached)), recall_(std::move(recall)) {}

// The second argument, whether a gesture ends, is dropped here.
void DirectEditor::apply(Edit edit, bool) {
    editor_.apply(std::move(edit));
}

std::string DirectEditor::recallMode(int mode) {
    // With no recall function the refusal text is returned, and receive passes it to the phone as
    // an error.
    return recall_ ? recall_(mode) : std::string("memory modes cannot be recalled here");
}

PhoneHub::PhoneHub(ParamStore& store, PhoneEditor& editor, std::string pairCode, Options options)
    : store_(store),
      editor_(editor),
      code_(std::move(pairCode)),
      clock_(std::move(options.clock)),
      fullControl_(options.fullControl) {
    // The first snapshot makes the store as it stands now the baseline, so the first poll reports
    // only later changes.
    snapshot();
}

PhoneHub::PhoneHub(ParamStore& store, PhoneEditor& editor, std::string pairCode, Clock clock)
    : PhoneHub(store, editor, std::move(pairCode), Options{std::move(clock), false}) {}

void PhoneHub::setPairCode(std::string code) {
    // Setting the same code keeps the wrong-code budget and any pause.
    if (code == code_) return;
    // The old code is remembered so a phone still holding it is told the code changed rather than
    // counted as a wrong guess. Only the last four are kept.
    retired_.push_back(std::move(code_));
    if (retired_.size() > 4) retired_.erase(retired_.begin());
    code_ = std::move(code);
    // A new code starts a fresh budget of wrong guesses and lifts any pause.
    wrongTimes_.clear();
    pausedUntil_ = {};
}

bool PhoneHub::pairingPaused() const {
    return pausedUntil_ > now();
}

std::chrono::steady_clock::time_point PhoneHub::now() const {
    // An injected clock lets the timing rules run without real waiting; without one the steady
    // clock is used.
    return clock_ ? clock_() : std::chrono::steady_clock::now();
}

bool PhoneHub::lockedOut(const std::string& address) {
    const auto it = lockouts_.find(address);
    // A record can outlive its lockout to keep its wrong count, so only an until still ahead locks
    // the address.
    return it != lockouts_.end() && it->second.until > now();
}

int PhoneHub::open(const std::string& address, Outbox& out) {
    // Every attempt takes an id, even a refused one, so the close in the outbox can be matched to
    // its socket.
    const int id = nextId_++;
    if (lockedOut(address)) {
        out.closes.push_back({id, kCloseLockedOut, "too many wrong codes: wait a minute"});
        return id;
    }
    std::size_t fromAddress = 0;
    std::size_t strangers = 0;
    // Only connections still waiting for a code count toward the per-address and stranger limits.
    for (const auto& [other, c] : connections_) {
        if (c.paired || c.closing) continue;
        if (c.address == address) ++fromAddress;
        // A stranger is an unpaired connection from an address that has not paired since the last
        // disconnectAll.
        if (!trusted_.contains(c.address)) ++strangers;
    }
    const char* refusal = nullptr;
    // The total cap counts every connection, paired or not. The checks run in this order, so the
    // first limit reached gives the reason.
    if (connections_.size() >= kMaxConnections)
        refusal = "too many phones connected";
    else if (fromAddress >= kMaxUnpairedPerAddress)
        refusal = "too many unpaired connections from this address";
    else if (!trusted_.contains(address) && strangers >= kMaxStrangers)
        refusal = "too many unpaired connections: try again in a few seconds";
    if (refusal) {
        out.closes.push_back({id, kCloseTooMany, refusal});
        return id;
    }
    // The connection starts unpaired and is timed from now, which poll measures the pairing
    // deadline against.
    connections_[id] = Connection{address, false, false, -1, now(), false};
    return id;
}

void PhoneHub::closed(int connection) {
    const auto it = connections_.find(connection);
    if (it == connections_.end()) return;
    // A phone that drops mid-drag would leave the editor's gesture open, so the gesture is ended
    // once the entry is gone.
    const bool dragging = it->second.dragging;
    connections_.erase(it);
    if (dragging) editor_.endGesture();
}

int PhoneHub::pairedCount() const {
    return static_cast<int>(std::count_if(connections_.begin(), connections_.end(),
                                          [](const auto& c) { return c.second.paired; }));
}

void PhoneHub::close(int id, Connection& c, int code, std::string reason, Outbox& out) {
    // The flag stops a second close being queued for the same id, and makes receive ignore later
    // messages from it.
    if (c.closing) return;
    c.closing = true;
    out.closes.push_back({id, code, std::move(reason)});
}

void PhoneHub::countWrongCode(const std::string& address, Outbox& out) {
    const auto t = now();
    // The address gets a record on its first wrong code.
    Lockout& l = lockouts_[address];
    l.last = t;
    // Every kWrongCodesBeforeLockout-th wrong code from one address sets a lockout of kLockout and
    // restarts that address's count.
    if (++l.wrong >= kWrongCodesBeforeLockout) {
        l.wrong = 0;
        l.until = t + kLockout;
    }
    // Only wrong codes from the last kBudgetWindow stay in the shared budget, whatever address
    // sent them.
    std::erase_if(wrongTimes_, [t](auto when) { return t - when >= kBudgetWindow; });
    wrongTimes_.push_back(t);
    if (wrongTimes_.size() >= static_cast<std::size_t>(kWrongCodeBudget)) {
        // Someone is guessing from many addresses: the code they have been
        // narrowing down is given up and nobody pairs for a while.
        retired_.push_back(std::move(code_));
        if (retired_.size() > 4) retired_.erase(retired_.begin());
        code_ = newPairCode();
        pausedUntil_ = t + kPairingPause;
        // codeChanged tells the caller that the code has changed and must be shown again.
        out.codeChanged = true;
    }
}

void PhoneHub::handlePair(int id, Connection& c, std::string_view code, Outbox& out) {
    if (lockedOut(c.address)) {
        close(id, c, kCloseLockedOut, "too many wrong codes: wait a minute", out);
        return;
    }
    if (pairingPaused()) {
        close(id, c, kClosePaused,
              "pairing is paused after too many wrong codes: ask for the new code", out);
        return;
    }
    if (code != code_) {
        // A retired code is refused without counting toward a lockout or the budget.
        if (std::find(retired_.begin(), retired_.end(), code) != retired_.end()) {
            close(id, c, kCloseWrongCode, "the pairing code has changed", out);
            return;
        }
        countWrongCode(c.address, out);
        close(id, c, kCloseWrongCode, "wrong pairing code", out);
        return;
    }
    // A right code drops the address's wrong count and lockout. It also lets the address's later
    // unpaired connections skip the stranger limit.
    lockouts_.erase(c.address);
    trusted_.insert(c.address);
    c.paired = true;
    // The phone gets the pairing confirmation first, then the whole state.
    out.messages.push_back({id, std::string(kPairedMessage)});
    out.messages.push_back({id, stateMessage()});
}

void PhoneHub::receiveBinary(int connection, std::size_t, Outbox& out) {
    const auto it = connections_.find(connection);
    if (it == connections_.end() || it->second.closing) return;
    out.messages.push_back({connection, errorMessage("binary messages are not understood")});
    // A paired phone is only told; an unpaired one is closed as well.
    if (!it->second.paired) close(connection, it->second, kCloseWrongCode, "not paired", out);
}

void PhoneHub::receive(int connection, std::string_view text, Outbox& out) {
    const auto it = connections_.find(connection);
    if (it == connections_.end() || it->second.closing) return;
    Connection& c = it->second;
    auto refuse = [&](const std::string& why) {
        out.messages.push_back({connection, errorMessage(why)});
        // Only a paired phone may go on after a refusal.
        if (!c.paired) close(connection, c, kCloseWrongCode, "not paired", out);
    };
    // Length is checked before parsing, so an oversized text is never parsed.
    if (text.size() > kMaxMessageBytes) {
        refuse("message too long: at most " + std::to_string(kMaxMessageBytes) + " bytes");
        return;
    }
    const ParsedMessage parsed = parseMessage(text);
    if (!parsed.request) {
        refuse(parsed.error);
        return;
    }
    const Request& request = *parsed.request;
    if (const auto* pair = std::get_if<PairRequest>(&request)) {
        // A paired phone that asks to pair again is answered without its code being checked.
        if (c.paired) {
            out.messages.push_back({connection, std::string(kPairedMessage)});
            return;
        }
        handlePair(connection, c, pair->code, out);
        return;
    }
    if (!c.paired) {
        refuse("pair first: send {\"pair\": CODE}");
        return;
    }
    // A pull overwrites the store and a push writes it whole: an edit or a
    // recall meanwhile would leave store and unit apart.
    if (!std::holds_alternative<GetRequest>(request) &&
        !std::holds_alternative<EqRequest>(request)) {
        if (const std::string why = syncRefusal(store_); !why.empty()) {
            refuse(why);
            return;
        }
    }

    // A get reads only, so it is let through even while a sync is refused.
    if (const auto* get = std::get_if<GetRequest>(&request)) {
        const auto word = findWord(get->name);
        if (!word) {
            refuse("no parameter named \"" + get->name + "\"");
            return;
        }
        out.messages.push_back({connection, wordMessage(*word)});
        return;
    }

    if (const auto* set = std::get_if<SetRequest>(&request)) {
        const auto word = findWord(set->name);
        if (!word) {
            refuse("no parameter named \"" + set->name + "\"");
            return;
        }
        // A word outside the phone's scope is refused before the store is touched.
        if (const std::string scope = outOfScope(*word); !scope.empty()) {
            refuse(scope);
            return;
        }
        // requestWord decides whether the value is accepted and whether it changes the store;
        // r.changes and r.edit carry that decision.
        RequestResult r =
            requestWord(store_, *word, set->value, editor_.unitAttached(), RequestPolicy::Refuse);
        if (!r.ok()) {
            refuse(r.why());
            return;
        }
        const bool changes = r.changes;
        if (changes) {
            // dragging records an open gesture so that closed() can end it if the phone drops.
            editor_.apply(std::move(*r.edit), set->end);
            c.dragging = !set->end;
        } else if (set->end) {
            editor_.endGesture();
            c.dragging = false;
        }
        // Every phone hears every word that changed; the sender hears its
        // word even when nothing changed.
        const bool told = changes && store_.params.getRaw(*word) != known(*word);
        poll(out);
        if (!told) out.messages.push_back({connection, wordMessage(*word)});
        return;
    }

    if (const auto* eq = std::get_if<EqRequest>(&request)) {
        if (!isEqNumber(eq->eq)) {
            refuse("EQ numbers run from 0 to " + std::to_string(kEqCount - 1));
            return;
        }
        // Watching an EQ is what makes poll send that EQ's changes to this phone. A connection
        // watches one EQ at a time.
        c.watchedEq = eq->eq;
        out.messages.push_back({connection, eqMessage(eq->eq)});
        return;
    }

    if (const auto* band = std::get_if<BandRequest>(&request)) {
        const int eq = band->eq;
        if (const std::string scope = outOfScope(*band); !scope.empty()) {
            refuse(scope);
            return;
        }
        RequestResult r = requestBand(store_, *band, RequestPolicy::Refuse);
        if (!r.ok()) {
            refuse(r.why());
            return;
        }
        if (r.changes) {
            editor_.apply(std::move(*r.edit), band->end);
            c.dragging = !band->end;
        } else if (band->end) {
            editor_.endGesture();
            c.dragging = false;
        }
        // The sender sees the band as it now stands even when nothing changed.
        const auto changedNow = changedEqs(store_.registers.snapshot());
        const bool told = std::find(changedNow.begin(), changedNow.end(), eq) != changedNow.end();
        c.watchedEq = eq;
        poll(out);
        if (!told) out.messages.push_back({connection, eqMessage(eq)});
        return;
    }

    if (const auto* recall = std::get_if<RecallRequest>(&request)) {
        // Phones number modes 1 to 4, while the editor takes 0 to 3.
        if (recall->index < 1 || recall->index > 4) {
            refuse("memory modes run from 1 to 4");
            return;
        }
        const std::string why = editor_.recallMode(recall->index - 1);
        if (!why.empty()) {
            refuse(why);
            return;
        }
        // A recall that went through may change many words and the mode, and poll broadcasts them.
        poll(out);
        return;
    }
}

void PhoneHub::broadcast(const std::string& text, Outbox& out) const {
    for (const auto& [id, c] : connections_)
        if (c.paired) out.messages.push_back({id, text});
}

void PhoneHub::broadcastEq(int eq, Outbox& out) const {
    std::string text;
    for (const auto& [id, c] : connections_) {
        if (!c.paired || c.watchedEq != eq) continue;
        // The message is built once, for the first watcher, and not at all when nobody watches.
        if (text.empty()) text = eqMessage(eq);
        out.messages.push_back({id, text});
    }
}

std::vector<int> PhoneHub::changedEqs(
    const std::array<std::uint8_t, kRegisterBlockSize>& regs) const {
    std::vector<int> eqs;
    // Mostly no EQ changed: then none is looked at band by band.
    if (regs == registers_) {
        bool bypassChanged = false;
        for (int eq = 0; eq < kEqCount && !bypassChanged; ++eq) {
            const int bypass = eqBypassWord(eq);
            bypassChanged = bypass >= 0 && store_.params.getRaw(bypass) != known(bypass);
        }
        if (!bypassChanged) return eqs;
    }
    for (int eq = 0; eq < kEqCount; ++eq) {
        const int bypass = eqBypassWord(eq);
        bool changed = bypass >= 0 && store_.params.getRaw(bypass) != known(bypass);
        const int bank = eqInfo(eq).bank;
        // The scan of an EQ stops at its first differing band record, and is skipped when its
        // bypass changed.
        for (int b = 0; b < eqBandCount(eq) && !changed; ++b) {
            // Only the kSize bytes of each band's record, found by bank and section, are compared,
            // so changes elsewhere in the block do not mark the EQ.
            const auto offset = static_cast<std::size_t>(recordOffset(bank, sectionOf(eq, b)));
            changed =
                !std::equal(regs.begin() + static_cast<std::ptrdiff_t>(offset),
                            regs.begin() + static_cast<std::ptrdiff_t>(offset) + BandRecord::kSize,
                            registers_.begin() + static_cast<std::ptrdiff_t>(offset));
        }
        if (changed) eqs.push_back(eq);
    }
    return eqs;
}

void PhoneHub::poll(Outbox& out) {
    // Connections that did not pair in time.
    const auto t = now();
    for (auto& [id, c] : connections_) {
        // A closed connection stays in the map, marked closing, until closed() is called for it.
        if (!c.paired && t - c.opened > kPairingTime)
            close(id, c, kCloseWrongCode, "no pairing code in time", out);
    }
    // Lockouts that ended and counts of a few wrong codes long ago.
    std::erase_if(lockouts_, [t](const auto& entry) {
        // A record goes only when its lockout is over and its last wrong code is kWrongCodeMemory
        // old, so slow wrong guesses still add up to a lockout.
        return entry.second.until <= t && t - entry.second.last >= kWrongCodeMemory;
    });

    const auto regs = store_.registers.snapshot();
    for (int eq : changedEqs(regs))
        broadcastEq(eq, out);
    for (int word = 0; word < ParamBlock::kWords; ++word) {
        // Each changed word goes out as its own message to every paired phone.
        if (store_.params.getRaw(word) != known(word)) broadcast(wordMessage(word), out);
    }
    if (store_.currentMode.load() != mode_) broadcast(modeMessage(), out);
    // Taking the new baseline last is what stops the same changes being sent again on the next
    // poll.
    snapshot();
}

void PhoneHub::snapshot() {
    for (int word = 0; word < ParamBlock::kWords; ++word)
        words_[static_cast<std::size_t>(word)] = store_.params.getRaw(word);
    registers_ = store_.registers.snapshot();
    mode_ = store_.currentMode.load();
}

void PhoneHub::disconnectAll(std::string newCode, Outbox& out) {
    // Every phone, paired or not, is closed, and the paired addresses are forgotten. If the code
    // differs, each phone needs the new one to pair again.
    for (auto& [id, c] : connections_)
        close(id, c, kCloseDisconnected, "disconnected at the desktop", out);
    trusted_.clear();
    setPairCode(std::move(newCode));
}

std::string PhoneHub::outOfScope(int word) const {
    // fullControl_ lifts the phone-page limit for every word.
    if (fullControl_ || controlInfo(word).phone) return {};
    return wordInfo(word).name +
           " is not one of the phone page's controls: the room remote gives phones full "
           "control only when asked to";
}

std::string PhoneHub::outOfScope(const BandRequest& band) const {
    // Only a band of an output EQ can be a crossover. Other EQs, bad EQ numbers and band numbers
    // out of range pass here, and requestBand then judges them.
    if (fullControl_ || !isEqNumber(band.eq) || !isOutputEq(band.eq)) return {};
    if (band.band < 1 || band.band > eqPointCount(band.eq)) return {};
    // The crossovers of the outputs: a pass filter on a speaker's EQ.
    EqGraphModel graph;
    loadRemoteGraph(store_, graph, band.eq);
    const auto isPass = [](int type) { return type == kLowPass || type == kHighPass; };
    // A band is a crossover by the type it shows now. A request to give a non-pass band a kLowPass
    // or kHighPass type is refused as well, since it would become one.
    const bool crossover = isPass(shownBandType(band.eq, graph.bands(), band.band - 1));
    if (!crossover && !(band.type && isPass(*band.type))) return {};
    return std::string(eqTitle(band.eq, 1)) + " band " + std::to_string(band.band) +
           (crossover ? " is a crossover" : ": a pass filter would make it a crossover") +
           ": the room remote gives phones full control only when asked to";
}

std::string PhoneHub::wordMessage(int word) const {
    JsonWriter w;
    w.beginObject().key("name").text(wordInfo(word).name).key("value");
    return writeValue(w, store_, word).end().take();
}

std::string PhoneHub::modeMessage() const {
    return JsonWriter()
        .beginObject()
        .key("mode")
        .text("current")
        .key("index")
        .integer(store_.currentMode.load() + 1)
        .end()
        .take();
}

std::string PhoneHub::eqMessage(int eq) const {
    EqGraphModel graph;
    // curves_ decides for every phone at once whether the response curve is included.
    loadRemoteGraph(store_, graph, eq, curves_);
    const auto bands = graph.bands();
    JsonWriter w;
    // About 180 bytes a band and at most 8 a curve point.
    w.reserve(static_cast<std::size_t>(graph.visibleBandCount()) * 200 +
              (curves_ ? kCurvePoints * 8 : 0) + 256);
    w.beginObject().key("eq").integer(eq);
    // The titles, Chinese and English, as the library escapes them: once.
    static const std::array<std::string, kEqCount> titles = [] {
        std::array<std::string, kEqCount> t;
        for (int n = 0; n < kEqCount; ++n)
            t[static_cast<std::size_t>(n)] =
                JsonWriter().beginArray().text(eqTitle(n, 0)).text(eqTitle(n, 1)).end().take();
        return t;
    }();
    w.key("title").raw(titles[static_cast<std::size_t>(eq)]);
    w.key("bypass").boolean(isEqBypassed(store_, eq));
    w.key("bands").beginArray();
    for (int n = 0; n < graph.visibleBandCount(); ++n) {
        const EqBand& b = graph.band(n);
        // For the sub EQ, hasGain is judged by the band's stored type; for every other EQ, by the
        // type it shows.
        const int type = shownBandType(eq, bands, n);
        w.beginObject()
            .key("band")
            .integer(n + 1)
            .key("type")
            .integer(type)
            .key("freq")
            .single(b.freq)
            .key("gain")
            .single(b.gain)
            .key("q")
            .single(b.q)
            .key("minFreq")
            .single(b.minFreq)
            .key("maxFreq")
            .single(b.maxFreq)
            .key("minGain")
            .single(b.minGain)
            .key("maxGain")
            .single(b.maxGain)
            .key("maxQ")
            .single(maxBandQ(type))
            .key("hasGain")
            .boolean(hasGain(eq == kEqSub ? b.type : type))
            .key("menu")
            .boolean(hasTypeMenu(eq, n))
            .key("locked")
            .boolean(isLockedBand(eq, n))
            .end();
    }
    w.end();
    if (curves_) {
        w.key("curve").beginArray();
        // Curve values are rounded to hundredths to keep the text short.
        for (float v : graph.totalCurve())
            w.single(rounded(v, 0.01f));
        w.end();
    }
    return w.end().take();
}

std::string PhoneHub::stateMessage() const {
    // What never changes is written once: each control's members but its
    // value, the list of EQs and the curve frequencies.
    struct Fixed {
        std::vector<std::string> controls;  // "\"name\":...,\"toggle\":false"
        std::string eqs;
        std::string freqs;
    };
    static const Fixed fixed = [] {
        Fixed f;
        // The fixed heads are stored in the order of liveControlWords(), and the loop below pairs
        // them with values by index over that same list.
        for (const int word : liveControlWords()) {
            const ControlInfo& c = controlInfo(word);
            std::string head = jsonText(Json{{"name", c.name},
                                             {"zh", c.zh},
                                             {"en", c.en},
                                             {"min", static_cast<int>(c.lo)},
                                             {"max", static_cast<int>(c.hi)},
                                             {"toggle", c.toggle}});
            // Dropping the first and last characters removes the braces, so
            // {"name":"x","toggle":false} becomes "name":"x","toggle":false, ready for the live
            // value to be appended.
            f.controls.push_back(head.substr(1, head.size() - 2));
        }
        Json eqs = Json::array();
        for (int eq = 0; eq < kEqCount; ++eq) {
            eqs.push_back({{"eq", eq},
                           {"zh", std::string(eqTitle(eq, 0))},
                           {"en", std::string(eqTitle(eq, 1))},
                           {"bands", eqPointCount(eq)}});
        }
        f.eqs = jsonText(eqs);
        const CurveAxis axis(kPhoneCurveWidth);
        JsonWriter freqs;
        freqs.beginArray();
        for (float hz : axis.frequencies())
            freqs.single(rounded(hz, 0.1f));
        f.freqs = freqs.end().take();
        return f;
    }();
    JsonWriter w;
    // Room for the fixed parts, plus 2048 bytes for the control values and keys.
    w.reserve(fixed.eqs.size() + (curves_ ? fixed.freqs.size() : 0) + 2048);
    w.beginObject().key("state").beginObject().key("controls").beginArray();
    const auto words = liveControlWords();
    for (std::size_t i = 0; i < words.size(); ++i)
        writeValue(w.beginObject().members(fixed.controls[i]).key("value"), store_, words[i]).end();
    // The mode goes out numbered from 1, as phones count memory modes.
    w.end().key("eqs").raw(fixed.eqs).key("mode").integer(store_.currentMode.load() + 1);
    if (curves_) w.key("freqs").raw(fixed.freqs);
    return w.end().end().take();
}

}  // namespace v36::phone
