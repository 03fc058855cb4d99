/*
 * Turns one phone's text message into a request or an error text. parseMessage first scans the raw
 * text for nesting beyond kMaxDepth, then parses it into an ordered Json and hands an object to
 * readRequest. readRequest picks the request by the first of its known keys that is present, in a
 * fixed order, and checks every member. Each check throws a Refusal whose text is the reason given
 * back; parseMessage turns that, or a library exception, into the result's error, so a caller gets
 * either a request or an error.
 */
#include "phone/phone_messages.h"

#include <cmath>
#include <initializer_list>

#include "phone/phone_json.h"

namespace v36::phone {

namespace {

// No message nests deeper than the band edit's object in the message.
constexpr int kMaxDepth = 2;

// Thrown by the checks below and caught in parseMessage; its text is the whole reason, quoting the
// field it names.
struct Refusal {
    std::string text;
};

const Json& member(const Json& object, const char* key) {
    return object.at(key);
}

// Walks the object in message order and stops at the first member not in `keys`, naming it in
// `unknown`; an empty object passes.
bool onlyKeys(const Json& object, std::initializer_list<const char*> keys, std::string& unknown) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        bool known = false;
        for (const char* k : keys)
            known = known || it.key() == k;
        if (!known) {
            unknown = it.key();
            return false;
        }
    }
    return true;
}

double number(const Json& v, const std::string& what) {
    if (!v.is_number()) throw Refusal{what + " takes a number"};
    const double d = v.get<double>();
    if (!std::isfinite(d)) throw Refusal{what + " takes a finite number"};
    return d;
}

// Integers are checked against ±1000000 before the cast to int. A number with a fraction must be
// whole, so 3.0 gives 3 and 2.5 is refused.
int wholeNumber(const Json& v, const std::string& what) {
    if (v.is_number_integer()) {
        const auto n = v.get<std::int64_t>();
        if (n < -1000000 || n > 1000000) throw Refusal{what + " is out of range"};
        return static_cast<int>(n);
    }
    if (v.is_number_unsigned()) throw Refusal{what + " is out of range"};
    const double d = number(v, what);
    if (d != std::trunc(d)) throw Refusal{what + " takes a whole number"};
    if (d < -1000000.0 || d > 1000000.0) throw Refusal{what + " is out of range"};
    return static_cast<int>(d);
}

std::string text(const Json& v, const std::string& what) {
    if (!v.is_string()) throw Refusal{what + " takes a text"};
    return v.get<std::string>();
}

// An absent flag is false; a present one must be a boolean, so "end":1 is refused rather than read
// as true.
bool flag(const Json& object, const char* key) {
    if (!object.contains(key)) return false;
    const Json& v = member(object, key);
    if (!v.is_boolean()) throw Refusal{std::string("\"") + key + "\" takes true or false"};
    return v.get<bool>();
}

void expectKeys(const Json& object, std::initializer_list<const char*> keys) {
    std::string unknown;
    if (!onlyKeys(object, keys, unknown)) throw Refusal{"unknown field \"" + unknown + "\""};
}

// The keys are tried in this order and the first one present decides; any other member then counts
// as unknown, so {"pair":"1","get":"x"} is refused as unknown field "get".
Request readRequest(const Json& j) {
    if (j.contains("pair")) {
        expectKeys(j, {"pair"});
        return PairRequest{text(member(j, "pair"), "\"pair\"")};
    }
    if (j.contains("get")) {
        expectKeys(j, {"get"});
        return GetRequest{text(member(j, "get"), "\"get\"")};
    }
    if (j.contains("set")) {
        expectKeys(j, {"set", "value", "end"});
        if (!j.contains("value")) throw Refusal{"\"set\" needs a \"value\""};
        return SetRequest{text(member(j, "set"), "\"set\""),
                          number(member(j, "value"), "\"value\""), flag(j, "end")};
    }
    if (j.contains("eq")) {
        expectKeys(j, {"eq"});
        return EqRequest{wholeNumber(member(j, "eq"), "\"eq\"")};
    }
    if (j.contains("band")) {
        expectKeys(j, {"band", "end"});
        const Json& b = member(j, "band");
        if (!b.is_object()) throw Refusal{"\"band\" takes an object"};
        // "eq" and "band" are required. The other members are optional and stay as BandRequest
        // leaves them when absent.
        expectKeys(b, {"eq", "band", "type", "freq", "gain", "q"});
        if (!b.contains("eq") || !b.contains("band"))
            throw Refusal{"\"band\" needs \"eq\" and \"band\""};
        BandRequest r;
        r.eq = wholeNumber(member(b, "eq"), "\"eq\"");
        r.band = wholeNumber(member(b, "band"), "\"band\"");
        if (b.contains("type")) r.type = wholeNumber(member(b, "type"), "\"type\"");
        if (b.contains("freq")) r.freq = number(member(b, "freq"), "\"freq\"");
        if (b.contains("gain")) r.gain = number(member(b, "gain"), "\"gain\"");
        if (b.contains("q")) r.q = number(member(b, "q"), "\"q\"");
        // "end" belongs to the outer message, beside "band", not inside the band object.
        r.end = flag(j, "end");
        return r;
    }
    if (j.contains("mode")) {
        expectKeys(j, {"mode", "index"});
        if (text(member(j, "mode"), "\"mode\"") != "recall")
            throw Refusal{"\"mode\" takes \"recall\""};
        if (!j.contains("index")) throw Refusal{"\"mode\" needs an \"index\""};
        return RecallRequest{wholeNumber(member(j, "index"), "\"index\"")};
    }
    // An unknown message is named by its first member, as the ordered Json keeps the phone's
    // order.
    std::string first = j.empty() ? std::string() : j.begin().key();
    throw Refusal{first.empty() ? "an empty message" : "unknown message \"" + first + "\""};
}

// Whether a key or a value of `text` stands inside more than kMaxDepth
// objects and arrays. Read as JSON's tokens; for a text that is not JSON
// the answer means nothing.
bool nestsTooDeeply(std::string_view text) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char ch : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (ch == '\\')
                escaped = true;
            else if (ch == '"')
                inString = false;
            continue;
        }
        // Closers lower the depth before any check, and separators skip it, so only the start of a
        // key or value is measured.
        switch (ch) {
            case '}':
            case ']':
                --depth;
                continue;
            case ' ':
            case '\t':
            case '\n':
            case '\r':
            case ',':
            case ':':
                continue;
            default:
                break;
        }
        // With kMaxDepth 2, {"a":[{"b":1}]} is refused when "b" starts at depth 3, while
        // {"band":{"eq":0}} passes with its inner keys at depth 2.
        if (depth > kMaxDepth) return true;
        if (ch == '{' || ch == '[')
            ++depth;
        else if (ch == '"')
            inString = true;
    }
    return false;
}

}  // namespace

ParsedMessage parseMessage(std::string_view message) {
    ParsedMessage out;
    // Too deep is told apart from not JSON without building the deep
    // values; a message that nests no deeper is read whole.
    if (nestsTooDeeply(message)) {
        // accept checks the text without building values, which tells a deep but valid message
        // apart from broken text.
        out.error = Json::accept(message.begin(), message.end()) ? "nested too deeply" : "not JSON";
        return out;
    }
    // With no callback and exceptions off, bad text gives a discarded value instead of throwing.
    const Json j = Json::parse(message.begin(), message.end(), nullptr, false);
    if (j.is_discarded()) {
        out.error = "not JSON";
        return out;
    }
    if (!j.is_object()) {
        out.error = "a message is a JSON object";
        return out;
    }
    try {
        out.request = readRequest(j);
    } catch (const Refusal& r) {
        out.error = r.text;
    } catch (const Json::exception&) {
        // Any library exception raised while reading the members becomes this general refusal.
        out.error = "not understood";
    }
    return out;
}

}  // namespace v36::phone
