/*
 * Builds the JSON text that describes one run, and recovers output names from such a text left in
 * a directory by an earlier run. manifest_json reads the run's options, counts, stations and
 * outputs and returns a string; it writes no file itself. earlier_outputs does not parse JSON: it
 * searches for the exact key text that manifest_json emits, so the spelling and spacing of that
 * key must stay the same in both. What it finds passes through is_output_name, which must
 * therefore accept each name the exporters can produce.
 */
#include "manifest.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace csiexport {
namespace {

// Six two-digit bytes and five colons make 17 characters, so the buffer of 18 just holds them and
// the terminating zero.
std::string mac_text(const Mac& m) {
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4],
                  m[5]);
    return text;
}

std::string file_name(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

const char* phase_name(PhaseMode p) {
    switch (p) {
        case PhaseMode::raw:
            return "raw";
        case PhaseMode::sanitized:
            return "sanitized";
        case PhaseMode::none:
            break;
    }
    return "none";
}

// An unset range becomes a bare null, not an empty array. Two 20-digit numbers, four characters of
// punctuation and the terminating zero need 45 of the 48 bytes.
std::string range(bool set, uint64_t first, uint64_t last) {
    if (!set) {
        return "null";
    }
    char text[48];
    std::snprintf(text, sizeof text, "[%llu, %llu]", static_cast<unsigned long long>(first),
                  static_cast<unsigned long long>(last));
    return text;
}

// Tests the half-open span from..to; an empty span is false. The caller keeps to within the
// string's size.
bool is_digits(const std::string& s, std::size_t from, std::size_t to) {
    if (from >= to) {
        return false;
    }
    for (std::size_t i = from; i < to; ++i) {
        if (s[i] < '0' || s[i] > '9') {
            return false;
        }
    }
    return true;
}

bool ends_with(const std::string& s, const std::string& end) {
    // The size test must come first, as the unsigned subtraction would wrap for a shorter string.
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        // Plain char may be signed: without the cast, bytes from 0x80 up would compare below 0x20
        // and be escaped. As it is, UTF-8 text passes through unchanged.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (u < 0x20 || u == 0x7f) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", u);
            out += esc;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

bool is_output_name(const std::string& name) {
    // The 17 characters of the address must exist before they are indexed and cut off below.
    if (name.size() < 17) {
        return false;
    }
    for (std::size_t i = 0; i < 17; ++i) {
        const char c = name[i];
        // Positions 2, 5, 8, 11 and 14 hold dashes, the others lowercase hex digits; uppercase is
        // refused.
        const bool ok = i % 3 == 2 ? c == '-' : (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        if (!ok) {
            return false;
        }
    }
    const std::string rest = name.substr(17);
    if (rest == ".npz" || rest == ".mat") {
        return true;
    }
    std::size_t end = rest.size();
    for (const char* kind : {".csv", "_amplitude.png", "_phase.png"}) {
        if (ends_with(rest, kind)) {
            end = rest.size() - std::string(kind).size();
            // Here end is the length of what stands before the kind. For "_12.csv" it is 3, so
            // characters 1 and 2 must be digits; for ".csv" it is 0 and nothing more is needed.
            // "_.csv", "_0.csv" and "_01.csv" are refused. The whole name has been matched by now,
            // so an accepted one cannot contain a slash.
            return end == 0 || (rest[0] == '_' && is_digits(rest, 1, end) && rest[1] != '0');
        }
    }
    return false;
}

// The pointers in run must all be set, and outputs needs an element for each station, in the same
// order.
std::string manifest_json(const ManifestRun& run) {
    const Options& o = *run.options;
    const StreamCounts& c = *run.stream;
    std::ostringstream j;
    j << "{\n";
    j << "  \"tool\": \"csiexport\",\n";
    j << "  \"version\": " << json_string(run.version) << ",\n";
    j << "  \"inputs\": [" << json_string(o.input) << "],\n";
    j << "  \"options\": {\n";
    j << "    \"kinds\": [";
    const char* sep = "";
    for (const auto& [on, kind] :
         {std::pair{o.exports.npz, "npz"}, std::pair{o.exports.csv, "csv"},
          std::pair{o.exports.png, "png"}, std::pair{o.exports.mat, "mat"}}) {
        if (on) {
            j << sep << '"' << kind << '"';
            sep = ", ";
        }
    }
    j << "],\n";
    j << "    \"mac\": [";
    sep = "";
    for (const Mac& m : o.selection.macs) {
        j << sep << '"' << mac_text(m) << '"';
        sep = ", ";
    }
    j << "],\n";
    j << "    \"id\": " << range(o.selection.by_id, o.selection.id_first, o.selection.id_last)
      << ",\n";
    j << "    \"time\": "
      << range(o.selection.by_time, o.selection.time_first, o.selection.time_last) << ",\n";
    j << "    \"good_only\": " << (o.selection.good_only ? "true" : "false") << ",\n";
    // The indices count from zero in the options and from one in the text: 0 and 1 are written as
    // [1, 2].
    j << "    \"pair\": [" << o.exports.pair_sts + 1 << ", " << o.exports.pair_rx + 1 << "],\n";
    j << "    \"phase\": \"" << phase_name(o.exports.phase) << "\",\n";
    j << "    \"format\": ";
    if (o.format_override == 0) {
        j << "null\n";
    } else {
        j << o.format_override << "\n";
    }
    j << "  },\n";
    j << "  \"stream\": {\"bytes\": " << c.bytes_read << ", \"records\": " << c.records
      << ", \"not_selected\": " << c.not_selected << ", \"skipped_bytes\": " << c.skipped_bytes()
      << ", \"trailing_bytes\": " << c.trailing_bytes
      << ", \"interrupted\": " << (run.interrupted ? "true" : "false") << "},\n";
    j << "  \"stations\": [";
    // Starting with a newline instead of an empty string puts the first station on its own line;
    // with no stations the array is still valid JSON.
    sep = "\n";
    const auto& stations = *run.stations;
    for (std::size_t i = 0; i < stations.size(); ++i) {
        const Station& s = stations[i];
        const StationCounts& k = s.counts;
        j << sep << "    {\"mac\": \"" << mac_text(s.mac) << "\", \"written\": " << k.written
          << ", \"skipped_error\": " << k.skipped_error
          << ", \"skipped_checksum\": " << k.skipped_checksum
          << ", \"skipped_short\": " << k.skipped_short
          << ", \"checksum_mismatch\": " << k.checksum_mismatch << ",\n     \"groups\": [";
        const char* gsep = "";
        for (std::size_t g = 0; g < s.groups.size(); ++g) {
            const Group& group = s.groups[g];
            j << gsep << "{\"group\": " << g << ", \"records\": " << group.meta.size()
              << ", \"sts\": " << group.shape.n_sts << ", \"rx\": " << group.shape.n_rx
              << ", \"subcarriers\": " << group.shape.n_sc << "}";
            gsep = ", ";
        }
        j << "]}";
        sep = ",\n";
    }
    j << "\n  ],\n";
    j << "  \"outputs\": [";
    sep = "\n";
    for (std::size_t i = 0; i < stations.size(); ++i) {
        // Outputs carry no address of their own here: element i belongs to station i, which
        // supplies the "mac" below.
        for (const OutputEntry& e : (*run.outputs)[i].entries) {
            // Only the last path component is stored, which is the form is_output_name accepts
            // when the index is read back.
            j << sep << "    {\"file\": " << json_string(file_name(e.path)) << ", \"kind\": \""
              << e.kind << "\", \"mac\": \"" << mac_text(stations[i].mac) << "\", \"group\": ";
            // A negative group marks an output not tied to a single group.
            if (e.group < 0) {
                j << "null";
            } else {
                j << e.group;
            }
            j << ", \"records\": " << e.records << "}";
            sep = ",\n";
        }
    }
    j << "\n  ]\n}\n";
    return j.str();
}

std::vector<std::string> earlier_outputs(const std::string& dir) {
    std::ifstream in(dir + "/" + kManifestName, std::ios::binary);
    std::vector<std::string> names;
    if (!in) {
        return names;
    }
    std::ostringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    // Only the "file" entries matter, and only names this tool gives its
    // outputs (no escapes in those): anything else is left alone.
    static const std::string kKey = "\"file\": \"";
    // Each pass moves from behind the key to the name's closing quote and searches on from there,
    // so it always advances. Quotes inside the input path or version were escaped by json_string,
    // so key-like text in them does not match.
    for (std::size_t at = s.find(kKey); at != std::string::npos; at = s.find(kKey, at)) {
        at += kKey.size();
        const std::size_t end = s.find('"', at);
        // With no closing quote, as in a text cut short, the search ends and the names found so
        // far are kept.
        if (end == std::string::npos) {
            break;
        }
        const std::string name = s.substr(at, end - at);
        if (is_output_name(name)) {
            names.push_back(name);
        }
        at = end;
    }
    return names;
}

}  // namespace csiexport
