/*
 * Turns raw configuration bytes into start values, checks and status reports. One constant table,
 * indexed by BlockId, drives it: the constructor sizes each block's byte vector from its row and
 * runs the row's defaults, and status() later reads those bytes back as typed structures, adds
 * live values such as the frame count and gains, and writes the result to the caller's buffer.
 * Black levels and the two noise reduction blocks share one rule for choosing between manual
 * values and a gain table. Nothing here locks, so callers that share a Blocks between threads must
 * serialise access themselves.
 */
#include "blocks.h"

#include <cmath>
#include <cstring>

#include "orx_cam_blocks.h"

namespace isp_sim {
namespace {

// Copies instead of casting the pointer, because a byte vector promises neither the alignment nor
// the object type that T needs. T must be trivially copyable, and bytes must hold at least
// sizeof(T).
template <typename T>
T load(const uint8_t* bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

template <typename T>
void store(uint8_t* bytes, const T& value) {
    std::memcpy(bytes, &value, sizeof value);
}

// Applies f to a typed copy of the configuration bytes and stores it back.
template <typename T, typename F>
void edit(uint8_t* bytes, F f) {
    // The round trip keeps every field that f leaves alone, so the defaults below can name just
    // their non-zero fields and rely on the zero fill done by the constructor.
    T value = load<T>(bytes);
    f(value);
    store(bytes, value);
}

void defaults_2dnr(uint8_t* c) {
    edit<OrxCam2DnrConfig>(c, [](auto& v) {
        v.manualP1 = 1;
        v.manualP2 = 1.0f;
        v.manualP3 = 4;
    });
}
void defaults_3dnr(uint8_t* c) {
    edit<OrxCam3DnrConfig>(c, [](auto& v) {
        v.manualP1 = 16;
        v.manualP2 = 32;
        v.manualP3 = 2;
    });
}
void defaults_ae(uint8_t* c) {
    edit<OrxCamAeConfig>(c, [](auto& v) {
        v.setPoint = 0.45f;
        for (float& w : v.weights) {
            w = 1.0f;
        }
    });
}
void defaults_bls(uint8_t* c) {
    edit<OrxCamBlsConfig>(c, [](auto& v) {
        for (uint32_t& l : v.manualLevels) {
            l = 256;
        }
    });
}
void defaults_ccm(uint8_t* c) {
    // Elements 0, 4 and 8 are the diagonal of a 3 by 3 matrix stored in sequence; the others keep
    // their zeros.
    edit<OrxCamCcmConfig>(c, [](auto& v) { v.matrix[0] = v.matrix[4] = v.matrix[8] = 1.0f; });
}
void defaults_wb(uint8_t* c) {
    // Replaces the whole structure, so unlike the edits around it this does not depend on what the
    // bytes held before.
    store(c, OrxCamWbConfig{{1.667f, 1.0f, 1.0f, 1.25f}});
}
void defaults_gc(uint8_t* c) {
    edit<OrxCamGcConfig>(c, [](auto& v) {
        v.enable = 1;
        v.gamma = 2.2f;
        for (uint32_t i = 0; i < 17; ++i) {
            // Point 15 is 3840, but 16 * 256 would be 4096, one above the largest 12-bit value, so
            // the last point is pinned to 4095.
            v.curve[i] = static_cast<uint16_t>(i == 16 ? 4095 : i * 256);
        }
    });
}
void defaults_gwdr(uint8_t* c) {
    edit<OrxCamGWdrConfig>(c, [](auto& v) {
        for (uint32_t i = 0; i < 33; ++i) {
            // The same end rule with a finer step: point 31 is 3968, and point 32 would reach 4096
            // without the special case.
            v.curve[i] = static_cast<uint16_t>(i == 32 ? 4095 : i * 128);
        }
    });
}
void defaults_lsc(uint8_t* c) {
    edit<OrxCamLscConfig>(c, [](auto& v) {
        for (auto& table : v.tables) {
            for (uint16_t& e : table) {
                e = 1024;
            }
        }
    });
}
void defaults_cpd(uint8_t* c) {
    edit<OrxCamCpdConfig>(c, [](auto& v) {
        for (uint32_t i = 0; i < 64; ++i) {
            v.curve1[i] = v.curve2[i] = i * 64;
        }
    });
}

// Fits any configuration type that has tableMode and pointCount. The count matters most:
// black_levels() and status() search up to pointCount entries with no bound of their own, so bytes
// must pass this check before they are stored.
template <typename T>
bool valid_table(const uint8_t* c) {
    const T v = load<T>(c);
    return v.tableMode <= 1 && v.pointCount <= ORX_CAM_GAIN_POINTS;
}

// Rows must stand in BlockId order, since block_spec() and the constructor index by position. A
// null defaults entry leaves the configuration all zero, and a null valid entry means the block
// has no check to run.
constexpr BlockSpec kSpecs[] = {
    {"2Dnr", sizeof(OrxCam2DnrConfig), sizeof(OrxCam2DnrStatus), defaults_2dnr,
     valid_table<OrxCam2DnrConfig>},
    {"3Dnr", sizeof(OrxCam3DnrConfig), sizeof(OrxCam3DnrStatus), defaults_3dnr,
     valid_table<OrxCam3DnrConfig>},
    {"Ae", sizeof(OrxCamAeConfig), 0, defaults_ae, nullptr},
    {"Af", sizeof(OrxCamAfConfig), 0, nullptr, nullptr},
    {"Afm", 0, sizeof(uint32_t), nullptr, nullptr},
    {"Awb", sizeof(OrxCamAwbConfig), 0, nullptr, nullptr},
    {"Bls", sizeof(OrxCamBlsConfig), sizeof(OrxCamBlsStatus), defaults_bls,
     valid_table<OrxCamBlsConfig>},
    {"Dpcc", sizeof(OrxCamDpccConfig), sizeof(OrxCamDpccStatus), nullptr,
     valid_table<OrxCamDpccConfig>},
    {"Ccm", sizeof(OrxCamCcmConfig), sizeof(OrxCamCcmStatus), defaults_ccm, nullptr},
    {"Wb", sizeof(OrxCamWbConfig), sizeof(OrxCamWbStatus), defaults_wb, nullptr},
    {"Cnr", sizeof(OrxCamCnrConfig), 0, nullptr, nullptr},
    {"Ee", sizeof(OrxCamEeConfig), 0, nullptr, nullptr},
    {"Gc", sizeof(OrxCamGcConfig), 0, defaults_gc, nullptr},
    {"GWdr", sizeof(OrxCamGWdrConfig), 0, defaults_gwdr, nullptr},
    {"Lsc", sizeof(OrxCamLscConfig), 0, defaults_lsc, nullptr},
    {"Wdr", sizeof(OrxCamWdrConfig), 0, nullptr, nullptr},
    {"Cpd", sizeof(OrxCamCpdConfig), 0, defaults_cpd, nullptr},
    {"Dmsc", sizeof(OrxCamDmscConfig), 0, nullptr, nullptr},
    {"Dg", 0, sizeof(OrxCamDgStatus), nullptr, nullptr},
    {"ExpV2", sizeof(OrxCamExpV2Config), 0, nullptr, nullptr},
};
// Catches a missing or surplus row at compile time. Two swapped rows would still pass, so the
// order needs care when a block is added.
static_assert(std::size(kSpecs) == static_cast<std::size_t>(BlockId::count));

// The gain point nearest gain among the first count of a table.
uint32_t nearest_point(const float* gains, uint32_t count, float gain) {
    // A count of 0 also yields index 0, which is why callers test pointCount first. The strict
    // comparison below keeps the earlier point on a tie: with gains 1, 2, 4 and a gain of 3,
    // points 1 and 2 are both 1 away and point 1 wins.
    uint32_t best = 0;
    for (uint32_t i = 1; i < count; ++i) {
        if (std::fabs(gains[i] - gain) < std::fabs(gains[best] - gain)) {
            best = i;
        }
    }
    return best;
}

OrxCamStatusHeader header(const BlockState& s, const LiveContext& live) {
    return {s.enabled ? 1u : 0u, live.frames};
}

}  // namespace

const BlockSpec& block_spec(BlockId id) {
    return kSpecs[static_cast<std::size_t>(id)];
}

Blocks::Blocks() {
    for (std::size_t i = 0; i < states.size(); ++i) {
        const BlockSpec& kind = kSpecs[i];
        // The zero fill has to come before the defaults, which edit these bytes in place. A block
        // with no configuration gets an empty vector and has no defaults to run.
        states[i].config.assign(kind.config_size, 0);
        if (kind.defaults != nullptr) {
            kind.defaults(states[i].config.data());
        }
    }
}

std::array<uint32_t, 4> Blocks::black_levels(float total_gain) const {
    const auto c = load<OrxCamBlsConfig>((*this)[BlockId::bls].config.data());
    std::array<uint32_t, 4> levels{};
    const uint32_t* from = c.manualLevels;
    // The table counts only in mode 1 and with at least one point; otherwise the manual levels
    // stay in force. With gains 1 and 4 and a total gain of 3, the distances are 2 and 1, so the
    // second level set is used without interpolation.
    if (c.tableMode == 1 && c.pointCount > 0) {
        from = c.levelSets[nearest_point(c.gains, c.pointCount, total_gain)];
    }
    std::memcpy(levels.data(), from, sizeof levels);
    return levels;
}

// The caller must provide status_size bytes at out.
void Blocks::status(BlockId id, const LiveContext& live, uint8_t* out) const {
    const BlockState& s = (*this)[id];
    const uint8_t* config = s.config.data();
    switch (id) {
        case BlockId::dnr2: {
            const auto c = load<OrxCam2DnrConfig>(config);
            // Starts from the manual values, which the table entry nearest the live gain replaces
            // when the table is active.
            OrxCam2DnrStatus st{header(s, live), c.manualP1, c.manualP2, c.manualP3, {}};
            if (c.tableMode == 1 && c.pointCount > 0) {
                const uint32_t i = nearest_point(c.gains, c.pointCount, live.total_gain);
                st.p1 = c.p1[i];
                st.p2 = c.p2[i];
                st.p3 = c.p3[i];
            }
            store(out, st);
            break;
        }
        case BlockId::dnr3: {
            const auto c = load<OrxCam3DnrConfig>(config);
            // The initialisers are positional: manualP3 comes straight after the header, manualP1
            // near the end. Reordering the structure's members would silently mix the values up.
            OrxCam3DnrStatus st{header(s, live), c.manualP3, {}, c.manualP2, c.manualP1, {}};
            if (c.tableMode == 1 && c.pointCount > 0) {
                const uint32_t i = nearest_point(c.gains, c.pointCount, live.total_gain);
                st.p1 = c.p1[i];
                st.p2 = c.p2[i];
                st.p3 = c.p3[i];
            }
            store(out, st);
            break;
        }
        case BlockId::bls: {
            OrxCamBlsStatus st{header(s, live), {}};
            st.header.enabled = 1;  // black level subtraction always runs
            const auto levels = black_levels(live.total_gain);
            std::memcpy(st.levels, levels.data(), sizeof st.levels);
            store(out, st);
            break;
        }
        case BlockId::dpcc: {
            const uint32_t enabled = s.enabled ? 1 : 0;
            // This status has no frame count: a four-byte flag is followed directly by the leading
            // configuration bytes, so the stored configuration must be at least the status size
            // less 4.
            std::memcpy(out, &enabled, 4);
            std::memcpy(out + 4, config, ORX_CAM_DPCC_STATUS_SIZE - 4);
            break;
        }
        case BlockId::ccm: {
            OrxCamCcmStatus st{header(s, live), {}, {}};
            std::memcpy(st.matrix, config, sizeof(OrxCamCcmConfig));
            store(out, st);
            break;
        }
        case BlockId::wb: {
            OrxCamWbStatus st{header(s, live), {}};
            // Reports the gains in use from the live context, which may differ from those stored
            // in the configuration.
            std::memcpy(st.gains, live.wb_gains.data(), sizeof st.gains);
            store(out, st);
            break;
        }
        case BlockId::afm:
        case BlockId::dg: {
            // These blocks store no configuration, so the flag is all there is to report, and it
            // goes into the first four bytes.
            const uint32_t enabled = s.enabled ? 1 : 0;
            std::memcpy(out, &enabled, 4);
            break;
        }
        // Blocks without a status call leave out untouched.
        default:
            break;
    }
}

}  // namespace isp_sim
