// The producer thread of a device: while the camera is connected it turns
// every filled input buffer into one frame, and with a sensor source it makes
// a frame every 1/frame-rate seconds while an output path streams. A frame
// goes into a free buffer of every streaming output path (a path without a
// free buffer loses that frame; its frame index is skipped), then the device
// measures it and the automatic blocks follow the measurement.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

#include "device.h"

namespace isp_sim {
namespace {

// Downwards the limit is the inverse, 1 / 1.25 = 0.8 of the present exposure.
constexpr float kAeStepLimit = 1.25f;
constexpr uint32_t kAfStep = 8;
constexpr float kDefectStep = 16.0f / 4095.0f;  // Dpcc's threshold unit: 16 codes
constexpr uint32_t kStatsWidth = 256;           // the frame measured when no output takes one
constexpr uint32_t kStatsHeight = 144;

uint64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

// Copies a block's stored bytes into its config type, which avoids the alignment and aliasing
// trouble of a cast. T must be the type those bytes were stored as, trivially copyable and no
// larger than the storage.
template <typename T>
T config_of(const BlockState& s) {
    T value;
    std::memcpy(&value, s.config.data(), sizeof value);
    return value;
}

}  // namespace

// A positive override wins over the sensor's rate; if neither is positive the period is 1/30 s, so
// there is no division by zero.
float Device::frame_period_s() const {
    const float fps = fps_override_ > 0 ? fps_override_ : sensor_.frame_rate;
    return fps > 0 ? 1.0f / fps : 1.0f / 30;
}

// Automatic gains take precedence when both blocks are enabled; with neither, the gains are 1.
std::array<float, 4> Device::wb_gains_in_use() const {
    if (blocks_[BlockId::awb].enabled) {
        return awb_gains_;
    }
    if (blocks_[BlockId::wb].enabled) {
        const auto c = config_of<OrxCamWbConfig>(blocks_[BlockId::wb]);
        return {c.gains[0], c.gains[1], c.gains[2], c.gains[3]};
    }
    return {1, 1, 1, 1};
}

LiveContext Device::live() const {
    LiveContext l;
    l.frames = frames_;
    l.total_gain = sensor_.analog * sensor_.digital;
    l.wb_gains = wb_gains_in_use();
    return l;
}

// Collects what the simulated sensor needs to draw one frame. Without a mapped driver, the gain,
// brightness, defocus and black level keep their defaults.
Exposure Device::exposure(uint32_t index) const {
    Exposure e;
    e.frame_index = index;
    if (sensor_.mapped != nullptr) {
        const OrxCamSensorDriver& d = *sensor_.mapped;
        e.total_gain = sensor_.analog * sensor_.digital;
        // Twice the nominal exposure time at a total gain of 2 gives brightness 4.
        e.brightness = sensor_.exposure_us / d.nominalExposureUs * e.total_gain;
        // The minimum of 1 guards the division against an empty focus range. With a range of 100,
        // a lens 25 steps from the best position gives 25 / 100 * 2 = 0.5; from half the range on,
        // the defocus stays at 1.
        const float range = static_cast<float>(std::max(1u, d.focusMax - d.focusMin));
        e.defocus = std::min(1.0f, std::fabs(static_cast<float>(sensor_.focus.position) -
                                             static_cast<float>(d.focusBest)) /
                                       range * 2.0f);
        e.black = d.blackLevel12;
    }
    e.test_pattern = sensor_.pattern.enable != 0 ? sensor_.pattern.pattern : 0;
    e.light = current_light();
    return e;
}

// Gathers the settings for a sensor frame into one value, so that rendering can go on without the
// lock. A disabled block leaves its fields at their defaults.
PipelineSettings Device::pipeline_settings() const {
    PipelineSettings p;
    p.black_levels = blocks_.black_levels(sensor_.analog * sensor_.digital);
    p.gains = wb_gains_in_use();
    if (blocks_[BlockId::dpcc].enabled) {
        const auto c = config_of<OrxCamDpccConfig>(blocks_[BlockId::dpcc]);
        // Dpcc and Gc have an enable field of their own besides the block's switch, and both must
        // be on; Lsc, Ccm and Ee depend on the block's switch alone.
        p.defects_on = c.enable != 0;
        p.defect_threshold = static_cast<float>(c.w8) * kDefectStep;
    }
    if (blocks_[BlockId::lsc].enabled) {
        const auto c = config_of<OrxCamLscConfig>(blocks_[BlockId::lsc]);
        p.shading_on = true;
        for (std::size_t i = 0; i < 4; ++i) {
            std::copy(std::begin(c.tables[i]), std::end(c.tables[i]), p.shading[i].begin());
        }
    }
    if (blocks_[BlockId::ccm].enabled) {
        const auto c = config_of<OrxCamCcmConfig>(blocks_[BlockId::ccm]);
        p.matrix_on = true;
        std::copy(std::begin(c.matrix), std::end(c.matrix), p.matrix);
        std::copy(std::begin(c.offsets), std::end(c.offsets), p.offsets);
    }
    if (blocks_[BlockId::gc].enabled) {
        const auto c = config_of<OrxCamGcConfig>(blocks_[BlockId::gc]);
        p.gamma_on = c.enable != 0;
        std::copy(std::begin(c.curve), std::end(c.curve), p.curve.begin());
    }
    if (blocks_[BlockId::ee].enabled) {
        const auto c = config_of<OrxCamEeConfig>(blocks_[BlockId::ee]);
        p.sharpen_on = true;
        // Strength 128 with gain 16 gives an amount of 1.
        p.sharpen_amount =
            static_cast<float>(c.strength) / 128.0f * static_cast<float>(c.gain) / 16.0f;
        p.sharpen_threshold = static_cast<float>(c.threshold) / 4095.0f;
    }
    return p;
}

// The smaller set of settings, used for frames that come from an input buffer: black level, white
// balance and colour matrix only.
ProcessParams Device::process_params() const {
    ProcessParams p;
    const auto levels = blocks_.black_levels(sensor_.analog * sensor_.digital);
    for (std::size_t i = 0; i < 4; ++i) {
        // From 12-bit codes to fractions of full scale.
        p.black[i] = static_cast<float>(levels[i]) / 4095.0f;
    }
    const auto gains = wb_gains_in_use();
    std::copy(gains.begin(), gains.end(), p.gains);
    if (blocks_[BlockId::ccm].enabled) {
        const auto c = config_of<OrxCamCcmConfig>(blocks_[BlockId::ccm]);
        p.matrix_on = true;
        std::copy(std::begin(c.matrix), std::end(c.matrix), p.matrix);
        std::copy(std::begin(c.offsets), std::end(c.offsets), p.offsets);
    }
    return p;
}

StatsRequest Device::stats_request() const {
    StatsRequest r;
    r.exposure = blocks_[BlockId::expv2].enabled;
    const OrxCamExpV2Window& e = extras_.exp_window;
    r.exposure_window = {e.x, e.y, e.width, e.height};
    r.focus = blocks_[BlockId::afm].enabled;
    const OrxCamAfmWindow& a = extras_.afm_window;
    r.focus_window = {a.x, a.y, a.width, a.height};
    r.focus_threshold = extras_.afm_threshold;
    return r;
}

// The thread holds the lock except while it waits and while produce() draws. Waiting input goes
// first and is not paced by the frame rate; each pass tests the state afresh, since it may have
// changed while the lock was free.
void Device::run() {
    Lock lock(lock_);
    auto next = Clock::now();
    while (!stopping_) {
        if (connected_ && input_waiting()) {
            produce(lock, true);
            continue;
        }
        const bool ticking =
            connected_ && sensor_source() && sensor_.open && any_output_streaming();
        if (!ticking) {
            // With no frame due there is no time limit to the wait. The schedule restarts on
            // waking, so the first frame after an idle spell comes at once and idle time does not
            // count as delay.
            changed_.wait(lock);
            next = Clock::now();
            continue;
        }
        const auto now = Clock::now();
        if (now < next) {
            // A notification can end this wait early, so the loop goes round and compares the time
            // again.
            changed_.wait_until(lock, next);
            continue;
        }
        produce(lock, false);
        const auto period = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<float>(frame_period_s()));
        next += period;
        // With a period of 33 ms, a frame due at 100 but begun at 150 would put the next at 133,
        // already past; it is set to 183 instead.
        if (next < now) {
            next = now + period;  // fell behind: no burst to catch up
        }
    }
}

// Makes one frame in three steps: under the lock it copies the settings and claims buffers,
// without it it draws and measures, and under it again it hands the buffers over. The caller must
// hold the lock, and holds it again on return. The index is used up even if no path takes the
// frame.
void Device::produce(Lock& lock, bool from_input) {
    const uint32_t index = frames_++;
    const Exposure exposure_now = exposure(index);
    const PipelineSettings pipeline = pipeline_settings();
    const ProcessParams process = process_params();
    const StatsRequest request = stats_request();
    DeviceBuffer* input = nullptr;
    Path* input_path = nullptr;
    if (from_input) {
        // Input 0 is emptied before input 1 gets a turn, and one buffer is taken for each frame.
        for (uint32_t i : {ORX_CAM_PATH_INPUT0, ORX_CAM_PATH_INPUT1}) {
            if (!paths_[i].filled.empty()) {
                input_path = &paths_[i];
                input = input_path->filled.front();
                input_path->filled.pop_front();
                input->state = BufferState::rendering;
                break;
            }
        }
    }
    // Pending metadata is used for one input frame and then cleared; a sensor frame leaves it
    // pending.
    const bool override_metadata = from_input && metadata_pending_;
    std::array<uint8_t, 36> metadata_values = metadata_values_;
    if (override_metadata) {
        metadata_pending_ = false;
    }
    struct Target {
        Path* path;
        DeviceBuffer* buffer;
    };
    std::vector<Target> targets;
    for (uint32_t i = 0; i < ORX_CAM_PATH_META; ++i) {
        Path& p = paths_[i];
        if (!p.streaming) {
            continue;
        }
        // Marking the buffer as rendering, while the lock is still held, is what reserves it for
        // this frame.
        const auto it = std::find_if(p.buffers.begin(), p.buffers.end(),
                                     [](const auto& b) { return b->state == BufferState::free; });
        if (it == p.buffers.end()) {
            ++p.dropped;
            continue;
        }
        (*it)->state = BufferState::rendering;
        targets.push_back({&p, it->get()});
    }
    // Copied now because the sensor's settings may change once the lock is released, and the
    // metadata must describe the exposure this frame was drawn with.
    const float exposure_us = sensor_.exposure_us;
    const float analog = sensor_.analog;
    const float digital = sensor_.digital;
    const uint32_t focus = sensor_.focus.position;
    // Starting from the previous figures means that whatever is not measured this time keeps its
    // last value.
    FrameStats stats = stats_;
    lock.unlock();

    // Drawing and measuring run without the lock: the buffers are the
    // producer's while they are in the rendering state.
    FrameView input_view;
    if (input != nullptr) {
        input_view = {static_cast<const uint8_t*>(input->buffer.data), input_path->format};
    }
    const uint64_t now = monotonic_ns();
    const FrameView* measured = nullptr;
    FrameView first_raw;
    FrameView main_view;
    // The sensor exposes one raw frame at each output size this frame needs.
    uint32_t raw_width = 0, raw_height = 0;
    // Keeps the last raw frame while the size stays the same, so a 1920x1080 main path followed by
    // a 1920x1080 raw path shares one capture. A width of 0 means nothing has been captured yet.
    auto capture = [&](uint32_t width, uint32_t height) {
        if (width != raw_width || height != raw_height) {
            pixels_.capture(exposure_now, width, height, raw_);
            raw_width = width;
            raw_height = height;
        }
    };
    for (const Target& t : targets) {
        const FrameTarget target{static_cast<uint8_t*>(t.buffer->buffer.data), t.path->format};
        if (input != nullptr) {
            render_input(input_view, process, target);
        } else {
            capture(target.format.width, target.format.height);
            render_camera(raw_, pipeline, index, target, scratch_);
        }
        const uint32_t path = t.buffer->buffer.path;
        if (path == ORX_CAM_PATH_MAIN) {
            main_view = {target.data, target.format};
        } else if (target.format.is_raw() && first_raw.data == nullptr) {
            first_raw = {target.data, target.format};
        }
    }
    // Colour is measured on the source, not on a rendered output, so the gains and matrix applied
    // for the outputs do not feed back into it. For a sensor frame the black level is passed along
    // as a fraction.
    if (input != nullptr) {
        measure_colour(input_view, stats);
    } else {
        if (raw_width == 0) {
            // A small frame is enough here, and keeps the colour figures, and so automatic white
            // balance, up to date while all streaming paths are out of free buffers.
            capture(kStatsWidth, kStatsHeight);  // no output took this frame
        }
        // The samples are little-endian 16-bit words in memory on every target.
        const FrameView raw{reinterpret_cast<const uint8_t*>(raw_.data()),
                            {raw_width, raw_height, ORX_CAM_FMT_RAW12, 12, 1}};
        measure_colour(raw, stats, static_cast<float>(exposure_now.black) / kRawTop);
    }
    // Luma is measured on the main picture if there is one, else on the first raw output, else on
    // the input. A sensor frame with neither output keeps the earlier luma and focus figures.
    measured =
        main_view.data != nullptr
            ? &main_view
            : (first_raw.data != nullptr ? &first_raw : (input != nullptr ? &input_view : nullptr));
    if (measured != nullptr) {
        measure_luma(*measured, request, stats);
    }
    for (const Target& t : targets) {
        OrxCamBuffer& b = t.buffer->buffer;
        b.size = static_cast<uint32_t>(t.path->format.size());
        b.timestampNs = now;
        b.frameIndex = index;
        if (b.metadata != nullptr) {
            OrxCamMetadata m{};
            m.timestampNs = now;
            m.width = t.path->format.width;
            m.height = t.path->format.height;
            m.format = t.path->format.code;
            m.bitsPerSample = t.path->format.bits;
            m.exposureUs = exposure_us;
            m.analogGain = analog;
            m.digitalGain = digital;
            m.focusPosition = focus;
            m.meanLuma = stats.mean_luma;
            m.sourceKind = input != nullptr ? ORX_CAM_SOURCE_USER_INPUT : ORX_CAM_SOURCE_SENSOR;
            m.path = b.path;
            m.frameIndex = index;
            std::copy(stats.means.begin(), stats.means.end(), m.groupA);
            m.groupB[0] = exposure_us;
            m.groupB[1] = analog;
            m.groupB[2] = digital;
            m.groupB[3] = static_cast<float>(stats.focus.sharpness);
            // The 36 bytes are the frame index (4), groupA (16) and groupB (16). Only the metadata
            // is replaced; the buffer's own frameIndex keeps the device's count.
            if (override_metadata) {
                std::memcpy(&m.frameIndex, metadata_values.data(), 4);
                std::memcpy(m.groupA, metadata_values.data() + 4, 16);
                std::memcpy(m.groupB, metadata_values.data() + 20, 16);
            }
            t.buffer->metadata = m;
        }
    }

    lock.lock();
    for (const Target& t : targets) {
        // Tested again because the path may have been stopped or taken down while the lock was
        // free.
        if (t.path->streaming && t.path->stage == PathStage::managed) {
            t.buffer->state = BufferState::filled;
            t.path->filled.push_back(t.buffer);
        } else {
            t.buffer->state = BufferState::free;  // the stream stopped meanwhile
        }
    }
    if (input != nullptr) {
        input->state = BufferState::free;
    }
    stats_ = stats;
    // Runs with the lock held, since it changes the sensor settings that the next frame will copy.
    // Waiters are notified last, when buffers, statistics and settings are all up to date.
    follow_automatics(stats);
    changed_.notify_all();
}

// Automatic exposure moves the exposure (then the analogue gain) towards the
// set point by at most 25 % a frame; automatic white balance takes the grey
// world gains; automatic focus moves the lens 8 steps a frame towards focus.
void Device::follow_automatics(const FrameStats& stats) {
    // The driver is dereferenced below, so nothing is adjusted without an open sensor; this holds
    // for the white balance gains too.
    if (!sensor_.open) {
        return;
    }
    if (blocks_[BlockId::awb].enabled) {
        awb_gains_ = stats.awb_gains;
    }
    const OrxCamSensorDriver& d = *sensor_.mapped;
    // A mean of 0 would divide by zero, so a fully black frame leaves the exposure as it is.
    if (blocks_[BlockId::ae].enabled && stats.mean_luma > 0) {
        const auto c = config_of<OrxCamAeConfig>(blocks_[BlockId::ae]);
        const float target = c.setPoint > 0 ? c.setPoint : 0.45f;
        // For a target of 0.45, a mean of 0.2 asks for 2.25 and gets 1.25; a mean of 0.9 asks for
        // 0.5 and gets 0.8.
        const float ratio = std::clamp(target / stats.mean_luma, 1 / kAeStepLimit, kAeStepLimit);
        const float max_us = static_cast<float>(sensor_mode().maxExposureUs);
        const float min_us = static_cast<float>(sensor_mode().minExposureUs);
        // The product of time and gain is what has to change. Time takes as much of it as the mode
        // allows and gain supplies the rest: 28000 us at gain 1 with ratio 1.25 wants 35000, which
        // a limit of 30000 us turns into 30000 us at gain 1.17.
        const float wanted = sensor_.exposure_us * sensor_.analog * ratio;
        sensor_.exposure_us = std::clamp(wanted, min_us, max_us);
        sensor_.analog = std::clamp(wanted / sensor_.exposure_us, d.analogMin, d.analogMax);
    }
    if (blocks_[BlockId::af].enabled) {
        uint32_t& p = sensor_.focus.position;
        // Within 8 steps the lens goes straight to the best position, so it does not swing around
        // it: with the best at 100, 85 moves to 93 and then to 100. Adding the step on either
        // side, rather than subtracting it, keeps the unsigned comparison from wrapping below 0.
        if (p + kAfStep < d.focusBest) {
            p += kAfStep;
        } else if (p > d.focusBest + kAfStep) {
            p -= kAfStep;
        } else {
            p = d.focusBest;
        }
    }
}

}  // namespace isp_sim
