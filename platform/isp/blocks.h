// The generic block model: every ISP block keeps its configuration bytes (at
// the size its calls take, starting from the defaults below) and an enabled
// flag; GetConfig returns what SetConfig stored; GetStatus reports the values
// in use. One table gives each block's sizes, defaults and checks.
//
// Defaults (everything not named is zero, every block starts disabled):
//   2Dnr  manual P1 1, P2 1.0, P3 4        3Dnr  manual P1 16, P2 32, P3 2
//   Ae    set point (offset 8) 0.45, weights 1.0
//   Bls   manual levels 256 (12-bit units) on all four channels; always on
//   Ccm   identity matrix, zero offsets   Wb  gains R 1.667, Gr 1, Gb 1, B 1.25
//   Gc    enable 1, gamma 2.2, curve i * 256 (last point 4095)
//   GWdr  curve i * 128 (last point 4095) Lsc  every table entry 1024 (unity)
//   Cpd   both curves i * 64              Dmsc threshold 4 (GetThreshold)
// Checks: a table mode other than 0 or 1, or a point count above 20 (2Dnr,
// 3Dnr, Bls, Dpcc) is refused with ORX_CAM_ERR_ARGUMENT and changes nothing.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "frame_stats.h"

namespace isp_sim {

enum class BlockId : uint8_t {
    dnr2,
    dnr3,
    ae,
    af,
    afm,
    awb,
    bls,
    dpcc,
    ccm,
    wb,
    cnr,
    ee,
    gc,
    gwdr,
    lsc,
    wdr,
    cpd,
    dmsc,
    dg,
    expv2,
    count
};

struct BlockSpec {
    const char* name;
    uint32_t config_size;  // 0: the block has no configuration calls
    uint32_t status_size;  // 0: the block has no status call
    void (*defaults)(uint8_t* config);
    bool (*valid)(const uint8_t* config);
};

const BlockSpec& block_spec(BlockId id);

struct BlockState {
    std::vector<uint8_t> config;
    bool enabled = false;
};

// What a status reports besides the stored configuration.
struct LiveContext {
    uint32_t frames = 0;
    float total_gain = 1.0f;                    // sensor analogue times digital gain
    std::array<float, 4> wb_gains{1, 1, 1, 1};  // in use
};

// All blocks of one device.
struct Blocks {
    std::array<BlockState, static_cast<std::size_t>(BlockId::count)> states;

    Blocks();
    BlockState& operator[](BlockId id) { return states[static_cast<std::size_t>(id)]; }
    const BlockState& operator[](BlockId id) const { return states[static_cast<std::size_t>(id)]; }

    // Fills out (status_size bytes) with the block's status.
    void status(BlockId id, const LiveContext& live, uint8_t* out) const;

    // The picture-side settings in use (black levels in 12-bit units).
    std::array<uint32_t, 4> black_levels(float total_gain) const;
};

}  // namespace isp_sim
