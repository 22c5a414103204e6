/*
 * Decides, for each named call, whether it should fail, and with which status, from rules held in
 * an environment variable. on_call reads the variable each time and has State::load rebuild the
 * rules only when its text has changed; it then raises that function's count and returns the
 * status of the first rule that matches. The text, rules and counts sit in one State, and on_call
 * and reset take its lock before touching them.
 */
#include "faults.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace isp_sim::faults {
namespace {

constexpr const char* kVariable = "VELA_ISP_FAIL";
constexpr const char* kIgnored = "isp-sim: ignoring VELA_ISP_FAIL rule '%s'\n";

struct Rule {
    std::string function;  // "*" for any
    uint64_t nth = 0;      // 0 = every call
    int32_t status = 0;
};

// Base 0 lets strtoll accept 0x hex, and also reads a leading 0 as octal, so "010" gives 8. The
// empty check is needed because strtoll would stop at the terminator and pass "" as 0.
bool parse_number(std::string_view text, int64_t low, int64_t high, int64_t& value) {
    if (text.empty() || text.size() > 20) {
        return false;
    }
    const std::string s(text);
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(s.c_str(), &end, 0);
    if (*end != '\0' || errno != 0 || v < low || v > high) {
        return false;
    }
    value = v;
    return true;
}

bool parse_rule(std::string_view text, Rule& rule) {
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        return false;
    }
    std::string_view target = text.substr(0, equals);
    int64_t status = 0;
    if (!parse_number(text.substr(equals + 1), INT32_MIN, INT32_MAX, status)) {
        return false;
    }
    rule.status = static_cast<int32_t>(status);
    const std::size_t at = target.find('@');
    if (at != std::string_view::npos) {
        const std::string_view nth = target.substr(at + 1);
        // Stays 0 for "*", which Rule::nth reads as every call; a written 0 is refused by the
        // lower limit of 1.
        int64_t n = 0;
        if (nth != "*") {
            if (!parse_number(nth, 1, INT64_MAX, n)) {
                return false;
            }
        }
        rule.nth = static_cast<uint64_t>(n);
        target = target.substr(0, at);
    }
    if (target.empty()) {
        return false;
    }
    rule.function = std::string(target);
    return true;
}

struct State {
    std::mutex lock;
    bool have_value = false;
    std::string value;
    std::vector<Rule> rules;
    std::map<std::string, uint64_t, std::less<>> counts;

    void load(const char* text) {
        have_value = text != nullptr;
        value = text != nullptr ? text : "";
        rules.clear();
        counts.clear();
        std::string_view rest(value);
        while (!rest.empty()) {
            const std::size_t comma = rest.find(',');
            const std::string_view entry = rest.substr(0, comma);
            // Without the npos test, comma + 1 would wrap to 0 and the last entry would be parsed
            // for ever.
            rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
            Rule rule;
            if (parse_rule(entry, rule)) {
                rules.push_back(std::move(rule));
            } else {
                std::fprintf(stderr, kIgnored, std::string(entry).c_str());
            }
        }
    }
};

State& state() {
    static State* s = new State;  // never destroyed: calls may come in during exit
    return *s;
}

}  // namespace

std::optional<int32_t> on_call(const char* function) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    const char* text = std::getenv(kVariable);
    // have_value tells an unset variable from an empty one, since value is "" for both.
    if ((text != nullptr) != s.have_value || (text != nullptr && s.value != text)) {
        s.load(text);
    }
    const std::string_view name(function);
    auto it = s.counts.find(name);
    if (it == s.counts.end()) {
        it = s.counts.emplace(std::string(name), 0).first;
    }
    // Counted before the rules are tried, so the first call is 1 and a call that is made to fail
    // counts too.
    const uint64_t nth = ++it->second;
    // The order in the text decides: with "*=-1,Foo=-2", Foo gets -1.
    for (const Rule& rule : s.rules) {
        if ((rule.function == "*" || rule.function == name) && (rule.nth == 0 || rule.nth == nth)) {
            return rule.status;
        }
    }
    return std::nullopt;
}

void reset() {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.counts.clear();
}

}  // namespace isp_sim::faults
