/*
 * Turns environment variables into the failures that client calls should report. Init, open and
 * alloc share one parser for a single result, while invoke walks a comma-separated list keyed by
 * command. An unset or empty variable means no fault, and text that cannot be parsed is reported
 * on stderr and then treated the same way.
 */
#include "faults.h"

#include <tee_client_api.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace vela_tee {
namespace {

// Base 0 lets the prefix decide, so 0x10 is 16 and 010 is 8. A leading minus is refused because
// strtoull would accept it and wrap the value.
bool number(std::string_view text, uint32_t& value) {
    // The view may end at a colon or comma inside a longer text, and strtoull needs a terminated
    // string.
    const std::string s(text);
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(s.c_str(), &end, 0);
    if (s.empty() || s[0] == '-' || *end != '\0' || errno != 0 || v > 0xFFFFFFFFull) {
        return false;
    }
    value = static_cast<uint32_t>(v);
    return true;
}

// "<result>[:<origin>]"
bool result_and_origin(std::string_view text, uint32_t default_origin, Fault& fault) {
    fault.origin = default_origin;
    const std::size_t colon = text.find(':');
    // Without a colon the whole text is the result. "5:" fails, because the empty origin is no
    // number.
    if (!number(text.substr(0, colon), fault.result)) {
        return false;
    }
    return colon == std::string_view::npos || number(text.substr(colon + 1), fault.origin);
}

void complain(const char* name, const char* value) {
    std::fprintf(stderr, "tee stand-in: cannot use %s='%s', ignored\n", name, value);
}

std::optional<Fault> simple(const char* name, uint32_t default_origin, bool origin_allowed) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    Fault fault{};
    const std::string_view text(value);
    if ((!origin_allowed && text.find(':') != std::string_view::npos) ||
        !result_and_origin(text, default_origin, fault)) {
        complain(name, value);
        return std::nullopt;
    }
    return fault;
}

}  // namespace

std::optional<Fault> fault_init() {
    return simple("VELA_TEE_FAIL_INIT", TEEC_ORIGIN_API, false);
}

std::optional<Fault> fault_open() {
    return simple("VELA_TEE_FAIL_OPEN", TEEC_ORIGIN_TEE, true);
}

std::optional<Fault> fault_alloc() {
    return simple("VELA_TEE_FAIL_ALLOC", TEEC_ORIGIN_API, false);
}

std::optional<Fault> fault_invoke(uint32_t command) {
    static constexpr const char* kName = "VELA_TEE_FAIL_INVOKE";
    const char* value = std::getenv(kName);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    // The first matching entry wins, so "*:1,0xE006:2" gives result 1 for 0xE006 as well. A bad
    // entry ends the scan without a fault, but one behind a match is not looked at.
    std::string_view rest(value);
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view entry = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        const std::size_t colon = entry.find(':');
        uint32_t which = 0;
        Fault fault{};
        const bool any = entry.substr(0, colon) == "*";
        if (colon == std::string_view::npos || (!any && !number(entry.substr(0, colon), which)) ||
            !result_and_origin(entry.substr(colon + 1), TEEC_ORIGIN_TRUSTED_APP, fault)) {
            complain(kName, value);
            return std::nullopt;
        }
        if (any || which == command) {
            return fault;
        }
    }
    return std::nullopt;
}

}  // namespace vela_tee
