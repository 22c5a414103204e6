/*
 * Walks the stations in order and writes first the archives that hold a whole station, then the
 * CSV and the two pictures of each of its groups. Every file goes through produce, which adds it
 * to the output set, runs a writer on it and records either the finished file or the failure. The
 * first failure ends the whole run with false, while a group that lacks the chosen pair or has no
 * subcarriers only leaves a note, and the walk goes on.
 */
#include "exporter.h"

#include <cstdio>

#include "csv_export.h"
#include "heatmap_export.h"
#include "mat_export.h"
#include "npz_export.h"
#include "png_file.h"
#include "station_arrays.h"

namespace csiexport {
namespace {

constexpr const char* kNoPair =
    "shape %ux%ux%u has no stream pair %u,%u: no CSV or pictures of %zu records";
constexpr const char* kNoSubcarriers =
    "shape %ux%ux%u has no subcarriers: no pictures of %zu records";
constexpr const char* kTooLarge = "an array of the archive came out larger than its shape";
constexpr const char* kPngFailed = "the PNG encoder failed";

// The pair is stored from 0 but shown from 1: pair_sts 1 and pair_rx 0 on a 1x2x64 shape read as
// "has no stream pair 2,1".
std::string pair_note(const Group& g, const ExportOptions& o) {
    char text[200];
    std::snprintf(text, sizeof text, kNoPair, g.shape.n_sts, g.shape.n_rx, g.shape.n_sc,
                  o.pair_sts + 1, o.pair_rx + 1, g.meta.size());
    return text;
}

std::string subcarrier_note(const Group& g) {
    char text[200];
    std::snprintf(text, sizeof text, kNoSubcarriers, g.shape.n_sts, g.shape.n_rx, g.shape.n_sc,
                  g.meta.size());
    return text;
}

// Adds a file to the set and runs `write` on it; fills the failure if any.
template <typename Write>
bool produce(OutputSet& set, const std::string& name, OutputEntry entry, StationOutputs& outputs,
             ExportFailure* failure, Write write) {
    OutputFile* file = set.add(name);
    // Without a file there is nothing to ask for a path or an error, so both come from the set.
    if (file == nullptr) {
        failure->path = set.failed_path();
        failure->error = set.last_error();
        return false;
    }
    std::string what;
    // The file's own state counts as well, so a writer that returns true after a failed write is
    // still a failure.
    if (!write(*file, &what) || !file->ok()) {
        failure->path = file->path();
        failure->error = file->error();
        failure->what = what;
        return false;
    }
    // Reached only on success, and both lists grow together, so files[i] and entries[i] describe
    // the same output.
    outputs.files.push_back(file->path());
    entry.path = file->path();
    outputs.entries.push_back(entry);
    return true;
}

}  // namespace

std::string file_base(const Mac& m) {
    // Six pairs of hex digits and five dashes make 17 characters, plus the terminator.
    char text[18];
    std::snprintf(text, sizeof text, "%02x-%02x-%02x-%02x-%02x-%02x", m[0], m[1], m[2], m[3], m[4],
                  m[5]);
    return text;
}

bool write_exports(OutputSet& set, const std::vector<Station>& stations,
                   const ExportOptions& options, std::vector<StationOutputs>* all,
                   ExportFailure* failure) {
    // One element per station, in the same order: the caller pairs outputs[i] with stations[i], so
    // a skipped station must keep its empty place.
    all->assign(stations.size(), {});
    for (std::size_t i = 0; i < stations.size(); ++i) {
        const Station& station = stations[i];
        StationOutputs& outputs = (*all)[i];
        if (station.counts.written == 0) {
            continue;
        }
        const std::string base = file_base(station.mac);
        // The && runs produce only when the kind is asked for, so the branch is taken only on a
        // failed write. Group -1 marks a file for the whole station.
        if (options.npz && !produce(set, base + ".npz", {{}, "npz", -1, station.counts.written},
                                    outputs, failure, [&](OutputFile& f, std::string* what) {
                                        bool too_large = false;
                                        const bool ok = write_station_npz(f, station, options.phase,
                                                                          &too_large);
                                        if (too_large) {
                                            *what = kTooLarge;
                                        }
                                        return ok;
                                    })) {
            return false;
        }
        if (options.mat && !produce(set, base + ".mat", {{}, "mat", -1, station.counts.written},
                                    outputs, failure, [&](OutputFile& f, std::string* what) {
                                        return write_station_mat(f, station, options.phase, what);
                                    })) {
            return false;
        }
        for (std::size_t g = 0; g < station.groups.size(); ++g) {
            const Group& group = station.groups[g];
            // Tested once for CSV and pictures together, so a group gets one note, and none when
            // neither kind is wanted.
            if ((options.csv || options.png) && !has_pair(group, options)) {
                outputs.notes.push_back(pair_note(group, options));
                continue;
            }
            const std::string name = base + member_suffix(g);
            const long group_number = static_cast<long>(g);
            const OutputEntry csv{{}, "csv", group_number, group.meta.size()};
            const OutputEntry png{{}, "png", group_number, group.meta.size()};
            if (options.csv && !produce(set, name + ".csv", csv, outputs, failure,
                                        [&](OutputFile& f, std::string*) {
                                            return write_group_csv(f, station, group, options);
                                        })) {
                return false;
            }
            if (!options.png) {
                continue;
            }
            // Comes after the CSV on purpose: such a group still has its header fields to write,
            // and only the pictures are dropped.
            if (group.shape.n_sc == 0) {
                outputs.notes.push_back(subcarrier_note(group));
                continue;
            }
            auto picture = [&](const HeatmapInput& input) {
                // Holds the input by reference, so the HeatmapInput must outlive the produce call;
                // amplitude and phase below do.
                return [&input](OutputFile& f, std::string* what) {
                    const bool ok = write_png(f, render_heatmap(input));
                    // With the file itself in order there is no errno to report, so the text has
                    // to name the cause.
                    if (!ok && f.ok()) {
                        *what = kPngFailed;
                    }
                    return ok;
                };
            };
            const HeatmapInput amplitude = amplitude_heatmap(station, group, options);
            if (!produce(set, name + "_amplitude.png", png, outputs, failure, picture(amplitude))) {
                return false;
            }
            const HeatmapInput phase = phase_heatmap(station, group, options);
            if (!produce(set, name + "_phase.png", png, outputs, failure, picture(phase))) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace csiexport
