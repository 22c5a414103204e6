// Lifecycle, sensor, ISP registers and blocks of the simulated device.
#include "device.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "settings.h"

namespace isp_sim {
namespace {

using Guard = std::lock_guard<std::mutex>;

constexpr uint32_t kHardwareId = 0x2A1F0300;
constexpr uint32_t kRegisterSpace = 0x4000;  // bytes of ISP register space
constexpr uint32_t kHardwareIdRegister = 0x0000;
constexpr std::size_t kSensorRegisters = 0x10000;

bool finite(float v) {
    return std::isfinite(v);
}

// The result indexes extras_.registered without a check, so kind must be one of the three package
// kinds.
int package_index(int kind) {
    return kind - ORX_CAM_3A_AE;  // 0 Ae, 1 Af, 2 Awb
}

BlockId package_block(int kind) {
    return kind == ORX_CAM_3A_AE ? BlockId::ae
                                 : (kind == ORX_CAM_3A_AF ? BlockId::af : BlockId::awb);
}

}  // namespace

// The thread starts last, when the members are initialised and the id register is filled, because
// run() works on this object from then on.
Device::Device(uint32_t id, const OrxCamDeviceCreation& creation)
    : id_(id),
      creation_(creation),
      dequeue_wait_(settings::dequeue_wait()),
      fps_override_(settings::fps_override()) {
    registers_[kHardwareIdRegister] = kHardwareId;
    producer_ = std::thread([this] { run(); });
}

Device::~Device() {
    shutdown();
}

// May be called again, as the destructor does: after the first join the thread is no longer
// joinable. It must not run on the producer thread, which cannot join itself.
void Device::shutdown() {
    {
        // The flag changes under lock_, so a waiter that tests it under the same lock cannot miss
        // the wake-up. The lock is released before the join, which would otherwise hang if the
        // producer were waiting for it.
        Guard guard(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (producer_.joinable()) {
        producer_.join();
    }
}

// ---- Lifecycle ----

int32_t Device::update(uint8_t i2c_bus, uint8_t mipi, uint32_t csi_clock) {
    // The link settings can change only while the device is disconnected, and a refused call
    // leaves the old ones.
    Guard guard(lock_);
    if (connected_) {
        return ORX_CAM_ERR_STATE;
    }
    i2c_bus_ = i2c_bus;
    mipi_ = mipi;
    csi_clock_ = csi_clock;
    return ORX_CAM_OK;
}

// Mode 1 is the only one accepted. The buffer must hold at least calibration_.size() bytes; they
// are copied, so the caller may free it afterwards. A second load before connect() replaces the
// first.
int32_t Device::load_calibration(uint32_t mode, const void* calibration) {
    if (mode != 1 || calibration == nullptr) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    Guard guard(lock_);
    if (connected_) {
        return ORX_CAM_ERR_STATE;
    }
    std::memcpy(calibration_.data(), calibration, calibration_.size());
    calibrated_ = true;
    return ORX_CAM_OK;
}

// With the sensor as source, the order is sensor_mapping(), sensor_register_driver(),
// sensor_open(), then connect(). Other sources can connect at once. A second connect() without a
// disconnect() is a state error.
int32_t Device::connect(const uint32_t* value) {
    if (value == nullptr) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    {
        Guard guard(lock_);
        if (connected_ || (sensor_source() && !sensor_.open)) {
            return ORX_CAM_ERR_STATE;
        }
        connected_ = true;
        connect_value_ = *value;
    }
    // Notified after the guard's scope ends, so a woken thread does not at once block on lock_.
    changed_.notify_all();
    return ORX_CAM_OK;
}

// Outputs must have stopped first. Only the connection ends here: the sensor stays open, and
// registered packages and block settings are kept.
int32_t Device::disconnect() {
    Guard guard(lock_);
    if (!connected_) {
        return ORX_CAM_ERR_STATE;
    }
    if (any_output_streaming()) {
        return ORX_CAM_ERR_BUSY;
    }
    connected_ = false;
    return ORX_CAM_OK;
}

// The package's own kind must match the kind the caller asked for. Only the fact of registration
// is recorded, not the pointer, and each kind can be registered once until it is unregistered.
int32_t Device::register_3a(int kind, const OrxCam3aLib* lib) {
    if (lib == nullptr || static_cast<int>(lib->kind) != kind) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    Guard guard(lock_);
    bool& registered = extras_.registered[package_index(kind)];
    if (!connected_ || registered) {
        return ORX_CAM_ERR_STATE;
    }
    registered = true;
    return ORX_CAM_OK;
}

// Needs no connection, so packages can still be removed after disconnect(). Together with the
// check in block_enable() it keeps a rule: an automatic block is on only while its package is
// registered. Turn the block off first, or the call returns busy.
int32_t Device::unregister_3a(int kind) {
    Guard guard(lock_);
    bool& registered = extras_.registered[package_index(kind)];
    if (!registered) {
        return ORX_CAM_ERR_STATE;
    }
    if (blocks_[package_block(kind)].enabled) {
        return ORX_CAM_ERR_BUSY;
    }
    registered = false;
    return ORX_CAM_OK;
}

// ---- Sensor ----

const OrxCamSensorMode& Device::sensor_mode() const {
    // Valid only once the sensor is open, when mapped is set and sensor_open() has checked the
    // mode against modeCount. The caller holds lock_.
    return sensor_.mapped->modes[sensor_.mode];
}

int32_t Device::need_sensor() const {
    // Takes no lock itself: callers already hold lock_, and a std::mutex cannot be locked twice by
    // one thread.
    return sensor_.open ? ORX_CAM_OK : ORX_CAM_ERR_STATE;
}

// May be repeated with another name until a driver is registered; the last one found counts. On
// failure neither the mapping nor *driver changes.
int32_t Device::sensor_mapping(const char* name, const OrxCamSensorDriver** driver) {
    if (name == nullptr || driver == nullptr) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    Guard guard(lock_);
    if (!sensor_source() || connected_ || sensor_.registered) {
        return ORX_CAM_ERR_STATE;
    }
    const OrxCamSensorDriver* found = OrxSensorDrvLookup(name);
    if (found == nullptr) {
        return ORX_CAM_ERR_NOT_FOUND;
    }
    sensor_.mapped = found;
    *driver = found;
    return ORX_CAM_OK;
}

int32_t Device::sensor_register_driver(const OrxCamSensorDriver* driver) {
    Guard guard(lock_);
    if (sensor_.mapped == nullptr || sensor_.registered) {
        return ORX_CAM_ERR_STATE;
    }
    // Compared by address, so the caller must hand back the very pointer sensor_mapping() gave. A
    // null pointer fails here too, as mapped is not null by now.
    if (driver != sensor_.mapped) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    sensor_.registered = true;
    return ORX_CAM_OK;
}

// Starts the sensor from the driver's defaults: lowest gains, lowest focus position, no test
// pattern and the mode's full frame rate. The mode is checked before anything is stored.
int32_t Device::sensor_open(uint32_t mode) {
    Guard guard(lock_);
    if (!sensor_.registered || sensor_.open) {
        return ORX_CAM_ERR_STATE;
    }
    const OrxCamSensorDriver& d = *sensor_.mapped;
    if (mode >= d.modeCount) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    sensor_.open = true;
    sensor_.mode = mode;
    sensor_.frame_rate = static_cast<float>(d.modes[mode].frameRate);
    sensor_.analog = d.analogMin;
    sensor_.digital = d.digitalMin;
    // The nominal exposure may be longer than a fast mode allows: 20000 us in a mode limited to
    // 16000 us starts at 16000.
    sensor_.exposure_us =
        std::min(d.nominalExposureUs, static_cast<float>(d.modes[mode].maxExposureUs));
    sensor_.focus = {d.focusMin, 0};
    sensor_.pattern = {};
    // The order matters: all registers are cleared, the driver's table is laid over them, and the
    // chip id goes in last so that no table entry can replace it.
    sensor_.registers.assign(kSensorRegisters, 0);
    for (uint32_t i = 0; i < d.registerCount; ++i) {
        sensor_.registers[d.registers[i].address] = d.registers[i].value;
    }
    sensor_.registers[sensor_drv::kChipIdRegister] = d.chipId;
    return ORX_CAM_OK;
}

int32_t Device::sensor_query(OrxCamSensorQuery* query) {
    if (query == nullptr) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    Guard guard(lock_);
    if (int32_t s = need_sensor(); s != 0) {
        return s;
    }
    // Filled in a zeroed local first, so the mode slots past count read as zero. The driver's
    // modeCount must fit the modes array.
    OrxCamSensorQuery q{};
    q.count = sensor_.mapped->modeCount;
    std::copy_n(sensor_.mapped->modes, q.count, q.modes);
    *query = q;
    return ORX_CAM_OK;
}

int32_t Device::sensor_get_frame_rate(float* rate) {
    if (rate == nullptr) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    Guard guard(lock_);
    if (int32_t s = need_sensor(); s != 0) {
        return s;
    }
    *rate = sensor_.frame_rate;
    return ORX_CAM_OK;
}

int32_t Device::sensor_set_frame_rate(const float* rate) {
    // NaN would pass the test against zero, since its comparisons are false, so finite() has to
    // catch it.
    if (rate == nullptr || !finite(*rate) || *rate <= 0.0f) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    {
        Guard guard(lock_);
        if (int32_t s = need_sensor(); s != 0) {
            return s;
        }
        // The sensor runs at the nearest rate it can: 1 fps up to its mode's rate.
        sensor_.frame_rate = std::clamp(*rate, 1.0f, static_cast<float>(sensor_mode().frameRate));
    }
    // Wakes the threads waiting on changed_ once the new rate is stored and the lock released.
    changed_.notify_all();
    return ORX_CAM_OK;
}

int32_t Device::sensor_set_test_pattern(const OrxCamTestPattern* pattern) {
    // The pattern number is checked only when enable is set; a disabled pattern may carry any
    // number.
    if (pattern == nullptr ||
        (pattern->enable != 0 && (pattern->pattern < 1 || pattern->pattern > 3))) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    Guard guard(lock_);
    if (int32_t s = need_sensor(); s != 0) {
        return s;
    }
    sensor_.pattern = *pattern;
    // The register mirrors the setting, 0 meaning off, so a register read agrees with it.
    // sensor_set_register() keeps the two in step from the other side.
    sensor_.registers[sensor_drv::kTestPatternRegister] =
        static_cast<uint16_t>(pattern->enable != 0 ? pattern->pattern : 0);
    return ORX_CAM_OK;
}

int32_t Device::sensor_get_gain(OrxCamSensorGain* gain) {
    if (gain == nullptr) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    Guard guard(lock_);
    if (int32_t s = need_sensor(); s != 0) {
        return s;
    }
    const OrxCamSensorDriver& d = *sensor_.mapped;
    *gain = {sensor_.gain_mode, sensor_.analog,  d.analogMin,  d.analogMax,
             1.0f / 16,         sensor_.digital, d.digitalMin, d.digitalMax};
    return ORX_CAM_OK;
}

int32_t Device::sensor_set_gain(const OrxCamSensorGain* gain) {
    if (gain == nullptr) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    Guard guard(lock_);
    if (int32_t s = need_sensor(); s != 0) {
        return s;
    }
    const OrxCamSensorDriver& d = *sensor_.mapped;
    // Written as a negated "in range" so that NaN, for which each comparison is false, is refused.
    // Both gains are tested before either is stored, so a bad digital gain leaves the analogue one
    // as it was. The limits in the caller's struct are ignored.
    if (!(gain->analogGain >= d.analogMin && gain->analogGain <= d.analogMax) ||
        !(gain->digitalGain >= d.digitalMin && gain->digitalGain <= d.digitalMax)) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    sensor_.gain_mode = gain->mode;
    sensor_.analog = gain->analogGain;
    sensor_.digital = gain->digitalGain;
    return ORX_CAM_OK;
}

int32_t Device::sensor_get_exposure(OrxCamSensorExposure* exposure) {
    if (exposure == nullptr) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    Guard guard(lock_);
    if (int32_t s = need_sensor(); s != 0) {
        return s;
    }
    // The last value is the exposure in whole sensor units, rounded down: 1000 us with a unit of
    // 15 us gives 66.
    const OrxCamSensorMode& m = sensor_mode();
    *exposure = {sensor_.exposure_us, static_cast<float>(m.minExposureUs),
                 static_cast<float>(m.maxExposureUs),
                 static_cast<uint32_t>(sensor_.exposure_us / sensor_.mapped->exposureUnitUs)};
    return ORX_CAM_OK;
}

int32_t Device::sensor_set_exposure(const OrxCamSensorExposure* exposure) {
    if (exposure == nullptr) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    Guard guard(lock_);
    if (int32_t s = need_sensor(); s != 0) {
        return s;
    }
    const OrxCamSensorMode& m = sensor_mode();
    // The limits are those of the open mode, not the ones in the caller's struct. The negated form
    // refuses NaN as well.
    if (!(exposure->exposureUs >= static_cast<float>(m.minExposureUs) &&
          exposure->exposureUs <= static_cast<float>(m.maxExposureUs))) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    sensor_.exposure_us = exposure->exposureUs;
    return ORX_CAM_OK;
}

int32_t Device::sensor_get_info(OrxCamSensorInfo* info) {
    if (info == nullptr) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    Guard guard(lock_);
    if (int32_t s = need_sensor(); s != 0) {
        return s;
    }
    const OrxCamSensorMode& m = sensor_mode();
    OrxCamSensorInfo i{};
    // Copies the whole array, so the driver's name field must be at least as long as this one.
    std::memcpy(i.name, sensor_.mapped->name, sizeof i.name);
    i.modeIndex = sensor_.mode;
    i.width = m.width;
    i.height = m.height;
    i.bitDepth = m.bitDepth;
    i.bayerPattern = m.bayerPattern;
    // The rate now set, which may be below the mode's own.
    i.frameRate = sensor_.frame_rate;
    i.chipId = sensor_.mapped->chipId;
    i.exposureUnitUs = sensor_.mapped->exposureUnitUs;
    *info = i;
    return ORX_CAM_OK;
}

int32_t Device::sensor_get_status(OrxCamSensorStatus* status) {
    if (status == nullptr) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    // Both getters lock for themselves, so they must run before the guard below; calling them
    // under it would deadlock. A setter on another thread can therefore fall between the three
    // reads. The getters also check that the sensor is open.
    OrxCamSensorGain gain{};
    OrxCamSensorExposure exposure{};
    if (int32_t s = sensor_get_gain(&gain); s != 0) {
        return s;
    }
    if (int32_t s = sensor_get_exposure(&exposure); s != 0) {
        return s;
    }
    Guard guard(lock_);
    *status = {any_output_streaming() ? 2u : 1u,
               gain,
               exposure,
               frames_,
               sensor_.frame_rate,
               sensor_.pattern.enable != 0 ? sensor_.pattern.pattern : 0};
    return ORX_CAM_OK;
}

int32_t Device::sensor_get_focus(OrxCamFocusRead* focus) {
    if (focus == nullptr) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    Guard guard(lock_);
    if (int32_t s = need_sensor(); s != 0) {
        return s;
    }
    const OrxCamSensorDriver& d = *sensor_.mapped;
    *focus = {sensor_.focus, {d.focusMin, d.focusMax, d.focusStep}};
    return ORX_CAM_OK;
}

int32_t Device::sensor_set_focus(const OrxCamFocusPosition* focus) {
    if (focus == nullptr) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    Guard guard(lock_);
    if (int32_t s = need_sensor(); s != 0) {
        return s;
    }
    const OrxCamSensorDriver& d = *sensor_.mapped;
    // Only the range is checked; a position between two focus steps is accepted and stored as
    // given.
    if (focus->position < d.focusMin || focus->position > d.focusMax) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    sensor_.focus = *focus;
    return ORX_CAM_OK;
}

int32_t Device::sensor_get_register(OrxCamSensorRegister* reg) {
    if (reg == nullptr) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    Guard guard(lock_);
    if (int32_t s = need_sensor(); s != 0) {
        return s;
    }
    // reg is both input and output: the caller fills in the address and gets the value back.
    reg->value = sensor_.registers[reg->address];
    return ORX_CAM_OK;
}

int32_t Device::sensor_set_register(const OrxCamSensorRegister* reg) {
    if (reg == nullptr || reg->address == sensor_drv::kChipIdRegister) {
        return ORX_CAM_ERR_ARGUMENT;  // the chip id is read-only
    }
    Guard guard(lock_);
    if (int32_t s = need_sensor(); s != 0) {
        return s;
    }
    // A write here also switches the pattern: 2 turns on pattern 2, and 0 turns it off. Values
    // above 3 are refused before anything is stored. Other registers are just stored, so writing
    // one changes neither gain nor exposure.
    if (reg->address == sensor_drv::kTestPatternRegister) {
        if (reg->value > 3) {
            return ORX_CAM_ERR_ARGUMENT;
        }
        sensor_.pattern = {reg->value != 0 ? 1u : 0u, reg->value};
    }
    sensor_.registers[reg->address] = reg->value;
    return ORX_CAM_OK;
}

// ---- ISP registers ----

int32_t Device::hardware_id(uint32_t* id) {
    if (id == nullptr) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    *id = kHardwareId;
    return ORX_CAM_OK;
}

int32_t Device::read_register(uint32_t address, uint32_t* value) {
    // Addresses count bytes and must fall on a 32-bit word, so the last valid one is 0x3FFC.
    if (value == nullptr || address % 4 != 0 || address >= kRegisterSpace) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    Guard guard(lock_);
    // Registers never written read as 0. find() is used because operator[] would add an entry for
    // each address read.
    const auto it = registers_.find(address);
    *value = it == registers_.end() ? 0 : it->second;
    return ORX_CAM_OK;
}

int32_t Device::write_register(uint32_t address, uint32_t value) {
    if (address % 4 != 0 || address >= kRegisterSpace || address == kHardwareIdRegister) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    Guard guard(lock_);
    registers_[address] = value;
    return ORX_CAM_OK;
}

// ---- Blocks ----

int32_t Device::block_get_config(BlockId block, void* config) {
    // The buffer must hold the block's full configuration, whose size is that of the stored one
    // and differs by block if the stored sizes do.
    if (config == nullptr) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    Guard guard(lock_);
    const BlockState& s = blocks_[block];
    std::memcpy(config, s.config.data(), s.config.size());
    return ORX_CAM_OK;
}

int32_t Device::block_set_config(BlockId block, const void* config) {
    if (config == nullptr) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    const BlockSpec& kind = block_spec(block);
    // The check runs on the caller's bytes before the lock is taken, so a refused configuration
    // changes nothing. A block without a valid function takes any bytes.
    if (kind.valid != nullptr && !kind.valid(static_cast<const uint8_t*>(config))) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    Guard guard(lock_);
    BlockState& s = blocks_[block];
    std::memcpy(s.config.data(), config, s.config.size());
    return ORX_CAM_OK;
}

int32_t Device::block_enable(BlockId block, bool on) {
    Guard guard(lock_);
    // Only switching on is conditional; switching off always succeeds.
    if (on && (block == BlockId::ae || block == BlockId::af || block == BlockId::awb)) {
        const int kind = block == BlockId::ae
                             ? ORX_CAM_3A_AE
                             : (block == BlockId::af ? ORX_CAM_3A_AF : ORX_CAM_3A_AWB);
        if (!extras_.registered[package_index(kind)]) {
            return ORX_CAM_ERR_STATE;  // the automatic block needs its package
        }
    }
    blocks_[block].enabled = on;
    return ORX_CAM_OK;
}

int32_t Device::block_status(BlockId block, void* status) {
    if (status == nullptr) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    Guard guard(lock_);
    // live() is evaluated under lock_, so the call must stay inside the guard.
    blocks_.status(block, live(), static_cast<uint8_t*>(status));
    return ORX_CAM_OK;
}

int32_t Device::ae_set_mode(const OrxCamAeMode* mode) {
    if (mode == nullptr) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    Guard guard(lock_);
    extras_.ae_mode = *mode;
    return ORX_CAM_OK;
}

int32_t Device::ae_set_roi(const OrxCamRoi* roi) {
    // A count of zero is accepted, and so is exactly ORX_CAM_ROI_MAX.
    if (roi == nullptr || roi->count > ORX_CAM_ROI_MAX) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    Guard guard(lock_);
    extras_.ae_roi = *roi;
    return ORX_CAM_OK;
}

int32_t Device::af_set_mode(const uint32_t* mode) {
    if (mode == nullptr) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    Guard guard(lock_);
    extras_.af_mode = *mode;
    return ORX_CAM_OK;
}

int32_t Device::af_set_roi_index(uint8_t index) {
    // An index, unlike a count, must stay below ORX_CAM_ROI_MAX. It is not compared with the
    // number of regions set.
    if (index >= ORX_CAM_ROI_MAX) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    Guard guard(lock_);
    extras_.af_roi_index = index;
    return ORX_CAM_OK;
}

int32_t Device::afm_set_window(const OrxCamAfmWindow* window) {
    if (window == nullptr) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    Guard guard(lock_);
    extras_.afm_window = *window;
    return ORX_CAM_OK;
}

int32_t Device::afm_set_threshold(uint32_t threshold) {
    if (threshold > 255) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    Guard guard(lock_);
    extras_.afm_threshold = threshold;
    return ORX_CAM_OK;
}

int32_t Device::afm_statistics(OrxCamAfmStatistics* statistics) {
    if (statistics == nullptr) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    Guard guard(lock_);
    *statistics = stats_.focus;  // the last frame measured while the block was on
    return ORX_CAM_OK;
}

int32_t Device::awb_set_mode(const uint32_t* mode) {
    if (mode == nullptr) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    Guard guard(lock_);
    extras_.awb_mode = *mode;
    return ORX_CAM_OK;
}

int32_t Device::awb_set_roi(const OrxCamRoi* roi) {
    if (roi == nullptr || roi->count > ORX_CAM_ROI_MAX) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    Guard guard(lock_);
    extras_.awb_roi = *roi;
    return ORX_CAM_OK;
}

int32_t Device::awb_weights(OrxCamAwbColorTempWeight* weights) {
    if (weights == nullptr) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    Guard guard(lock_);
    // The caller's array must have room for as many weights as the statistics keep.
    std::copy(stats_.temperature_weights.begin(), stats_.temperature_weights.end(),
              weights->weights);
    return ORX_CAM_OK;
}

int32_t Device::cpd_config(uint32_t selector, void* get, const void* set) {
    if (selector != 1) {
        return ORX_CAM_ERR_ARGUMENT;  // the device has one set of curves
    }
    // A non-null get makes this a read, even if set is given too. With both null,
    // block_set_config() returns the argument error. Both calls lock for themselves, so no guard
    // may be held here.
    return get != nullptr ? block_get_config(BlockId::cpd, get)
                          : block_set_config(BlockId::cpd, set);
}

int32_t Device::dmsc_get_threshold(uint8_t* threshold) {
    if (threshold == nullptr) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    Guard guard(lock_);
    *threshold = extras_.dmsc_threshold;
    return ORX_CAM_OK;
}

int32_t Device::dmsc_set_threshold(uint8_t threshold) {
    Guard guard(lock_);
    extras_.dmsc_threshold = threshold;
    return ORX_CAM_OK;
}

int32_t Device::dmsc_switch(bool filter, bool on) {
    // Two independent switches share this call: filter picks which one, and the other keeps its
    // state.
    Guard guard(lock_);
    (filter ? extras_.dmsc_filter : extras_.dmsc_cac) = on;
    return ORX_CAM_OK;
}

int32_t Device::exp_set_window(const OrxCamExpV2Window* window) {
    if (window == nullptr) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    Guard guard(lock_);
    extras_.exp_window = *window;
    return ORX_CAM_OK;
}

int32_t Device::exp_statistics(OrxCamExpV2Statistics* statistics) {
    if (statistics == nullptr) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    Guard guard(lock_);
    *statistics = stats_.exposure;  // the last frame measured while the block was on
    return ORX_CAM_OK;
}

}  // namespace isp_sim
