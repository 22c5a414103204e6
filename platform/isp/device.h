// One simulated ISP device: its lifecycle, sensor, paths with their buffer
// pools, device memories, blocks, registers and the producer thread that
// makes frames. Every method returns 0 or an ORX_CAM_ERR_* status and takes
// the device's lock itself; the producer thread is started by the
// constructor and joined by shutdown() (called by OrxCamDeviceDestroy).
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "blocks.h"
#include "camera/sensor.h"
#include "formats.h"
#include "frame_stats.h"
#include "orx_cam_device.h"
#include "render.h"
#include "sensor_drv.h"

namespace isp_sim {

// The order of the values is part of their meaning. Code compares stages with < and >=:
// buffer_size works from formatted on, and deinit_chain refuses from pooled on. A new stage must
// therefore go at its place in the sequence, not at the end.
enum class PathStage : uint8_t { none, chained, formatted, pooled, managed };
// dequeue turns a buffer to client. enqueue accepts a buffer in that state alone and turns it to
// filled on an input path or back to free on an output path. Stopping a stream returns its waiting
// filled buffers to free.
enum class BufferState : uint8_t { free, rendering, filled, client };

struct DeviceBuffer {
    OrxCamBuffer buffer{};
    OrxCamMetadata metadata{};
    // Stays null when the pool was built on device memories. buffer.data then points into a
    // Memory, which outlives this object, so destroying the buffer releases no pixels.
    std::unique_ptr<uint8_t[]> own;  // the data, when the device allocated it
    BufferState state = BufferState::free;
};

struct Path {
    PathStage stage = PathStage::none;
    OrxCamBufChain chain{};
    Format format;
    bool streaming = false;
    // Held by pointer so that each DeviceBuffer keeps its address: the caller holds a pointer to
    // the buffer member inside it, and the filled queue points at it too.
    std::vector<std::unique_ptr<DeviceBuffer>> buffers;
    // These pointers do not own. The queue must be emptied before the buffers are destroyed, which
    // release_management does on the way to destroy_pool.
    std::deque<DeviceBuffer*> filled;  // outputs: frames ready; inputs: frames to process
    uint64_t dropped = 0;              // frames lost for want of a free buffer
};

struct Memory {
    // Moving a Memory moves the pointer and not the bytes, so the address given out by
    // alloc_memory stays right after the entry is put into the map.
    std::unique_ptr<uint8_t[]> data;
    uint32_t size = 0;
    // Any value below 0 means unused. create_pool writes the path number here and destroy_pool
    // puts -1 back; until then free_memory answers ORX_CAM_ERR_BUSY.
    int user = -1;  // the path whose pool uses it
};

struct Sensor {
    const OrxCamSensorDriver* mapped = nullptr;
    bool registered = false;
    bool open = false;
    uint32_t mode = 0;
    float frame_rate = 0;
    float analog = 1, digital = 1;
    uint32_t gain_mode = 0;
    float exposure_us = 0;
    OrxCamFocusPosition focus{};
    OrxCamTestPattern pattern{};
    std::vector<uint16_t> registers;
};

// Settings of the 3A and measurement blocks beyond their configuration bytes.
struct BlockExtras {
    std::array<bool, 3> registered{};  // Ae, Af, Awb packages
    OrxCamAeMode ae_mode{};
    OrxCamRoi ae_roi{};
    uint32_t af_mode = 0;
    uint8_t af_roi_index = 0;
    OrxCamAfmWindow afm_window{};
    uint32_t afm_threshold = 0;
    uint32_t awb_mode = 0;
    OrxCamRoi awb_roi{};
    uint8_t dmsc_threshold = 4;
    bool dmsc_cac = false, dmsc_filter = false;
    OrxCamExpV2Window exp_window{};
};

class Device {
  public:
    Device(uint32_t id, const OrxCamDeviceCreation& creation);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    uint32_t id() const { return id_; }
    void shutdown();  // stops the producer; waiting calls return ORX_CAM_ERR_HANDLE

    // Lifecycle.
    int32_t update(uint8_t i2c_bus, uint8_t mipi, uint32_t csi_clock);
    int32_t load_calibration(uint32_t mode, const void* calibration);
    int32_t connect(const uint32_t* value);
    int32_t disconnect();
    int32_t register_3a(int kind, const OrxCam3aLib* lib);
    int32_t unregister_3a(int kind);

    // Sensor.
    int32_t sensor_mapping(const char* name, const OrxCamSensorDriver** driver);
    int32_t sensor_register_driver(const OrxCamSensorDriver* driver);
    int32_t sensor_open(uint32_t mode);
    int32_t sensor_query(OrxCamSensorQuery* query);
    int32_t sensor_get_frame_rate(float* rate);
    int32_t sensor_set_frame_rate(const float* rate);
    int32_t sensor_set_test_pattern(const OrxCamTestPattern* pattern);
    int32_t sensor_get_gain(OrxCamSensorGain* gain);
    int32_t sensor_set_gain(const OrxCamSensorGain* gain);
    int32_t sensor_get_exposure(OrxCamSensorExposure* exposure);
    int32_t sensor_set_exposure(const OrxCamSensorExposure* exposure);
    int32_t sensor_get_info(OrxCamSensorInfo* info);
    int32_t sensor_get_status(OrxCamSensorStatus* status);
    int32_t sensor_get_focus(OrxCamFocusRead* focus);
    int32_t sensor_set_focus(const OrxCamFocusPosition* focus);
    int32_t sensor_get_register(OrxCamSensorRegister* reg);
    int32_t sensor_set_register(const OrxCamSensorRegister* reg);

    // ISP registers.
    int32_t hardware_id(uint32_t* id);
    int32_t read_register(uint32_t address, uint32_t* value);
    int32_t write_register(uint32_t address, uint32_t value);

    // Paths and buffers.
    int32_t init_chain(uint32_t path, const OrxCamBufChain* chain);
    int32_t deinit_chain(uint32_t path);
    // The port here is 0 or 1 and is added to ORX_CAM_PATH_INPUT0, whereas the port of
    // set_out_format is the path number itself.
    int32_t set_in_format(uint32_t port, const OrxCamInFormat* format);
    int32_t set_out_format(uint32_t port, const OrxCamOutFormat* format);
    int32_t buffer_size(uint32_t path, uint32_t* size);
    int32_t alloc_memory(uint32_t size, uint32_t* id, uint64_t* address);
    int32_t free_memory(uint32_t id);
    int32_t create_pool(uint32_t path, const OrxCamBufPool* pool);
    int32_t destroy_pool(uint32_t path);
    int32_t setup_management(uint32_t path);
    int32_t release_management(uint32_t path);
    int32_t get_streaming(uint32_t* mask);
    int32_t set_streaming(const uint32_t* mask);
    // Blocks for up to dequeue_wait_. The buffer stays the device's property and is only lent: it
    // must come back through enqueue before release_management will succeed.
    int32_t dequeue(uint32_t path, OrxCamBuffer** buffer);
    int32_t enqueue(uint32_t path, OrxCamBuffer* buffer);
    int32_t config_metadata(const OrxCamMetadataConfig* config);

    // Blocks.
    int32_t block_get_config(BlockId block, void* config);
    int32_t block_set_config(BlockId block, const void* config);
    int32_t block_enable(BlockId block, bool on);
    int32_t block_status(BlockId block, void* status);
    int32_t ae_set_mode(const OrxCamAeMode* mode);
    int32_t ae_set_roi(const OrxCamRoi* roi);
    int32_t af_set_mode(const uint32_t* mode);
    int32_t af_set_roi_index(uint8_t index);
    int32_t afm_set_window(const OrxCamAfmWindow* window);
    int32_t afm_set_threshold(uint32_t threshold);
    int32_t afm_statistics(OrxCamAfmStatistics* statistics);
    int32_t awb_set_mode(const uint32_t* mode);
    int32_t awb_set_roi(const OrxCamRoi* roi);
    int32_t awb_weights(OrxCamAwbColorTempWeight* weights);
    // One method for both directions: the exported functions pass a null pointer for the side they
    // do not want, and reject a null config themselves beforehand.
    int32_t cpd_config(uint32_t selector, void* get, const void* set);
    int32_t dmsc_get_threshold(uint8_t* threshold);
    int32_t dmsc_set_threshold(uint8_t threshold);
    // filter chooses between the two switches: true is the one behind the DmscFlt functions, false
    // the one behind the DmscCac functions.
    int32_t dmsc_switch(bool filter, bool on);
    int32_t exp_set_window(const OrxCamExpV2Window* window);
    int32_t exp_statistics(OrxCamExpV2Statistics* statistics);

  private:
    using Lock = std::unique_lock<std::mutex>;
    using Clock = std::chrono::steady_clock;

    bool sensor_source() const { return creation_.sourceKind == ORX_CAM_SOURCE_SENSOR; }
    const OrxCamSensorMode& sensor_mode() const;
    int32_t need_sensor() const;  // 0 when the sensor is open
    // Only computes an address in a fixed array, so callers may use it before taking the lock.
    // Reading what it points to needs the lock.
    Path* path_at(uint32_t path);
    // This helper and input_waiting read the paths without locking, so the caller must already
    // hold lock_. The mutex is not recursive, and locking it again here would hang.
    bool any_output_streaming() const;
    bool input_waiting() const;
    float frame_period_s() const;
    std::array<float, 4> wb_gains_in_use() const;
    LiveContext live() const;
    Exposure exposure(uint32_t index) const;
    PipelineSettings pipeline_settings() const;
    ProcessParams process_params() const;
    StatsRequest stats_request() const;
    void run();
    void produce(Lock& lock, bool from_input);
    void follow_automatics(const FrameStats& stats);

    const uint32_t id_;
    const OrxCamDeviceCreation creation_;
    const std::chrono::milliseconds dequeue_wait_;
    const float fps_override_;

    mutable std::mutex lock_;
    // Used together with lock_. dequeue and release_management sleep on it for different
    // conditions, so changes are announced with notify_all and each waiter tests its own condition
    // again.
    std::condition_variable changed_;
    bool stopping_ = false;
    bool connected_ = false;
    uint32_t connect_value_ = 0;
    uint8_t i2c_bus_ = 0, mipi_ = 0;
    uint32_t csi_clock_ = 0;
    bool calibrated_ = false;
    std::array<uint8_t, ORX_CAM_CALIBRATION_SIZE> calibration_{};
    Sensor sensor_;
    std::array<Path, ORX_CAM_PATH_COUNT> paths_;
    // Map entries do not move when others are added or erased, which lets create_pool collect
    // pointers to several of them while it holds the lock.
    std::map<uint32_t, Memory> memories_;
    // Starts at 1, so that memoryId 0 in a buffer can mean that the device allocated the data
    // itself. free_memory does not give a number back for reuse.
    uint32_t next_memory_ = 1;
    Blocks blocks_;
    BlockExtras extras_;
    std::map<uint32_t, uint32_t> registers_;
    std::array<float, 4> awb_gains_{1, 1, 1, 1};
    FrameStats stats_;
    uint32_t frames_ = 0;
    bool metadata_pending_ = false;
    // config_metadata copies exactly this array's size from the caller's struct, so
    // OrxCamMetadataConfig must be at least 36 bytes long.
    std::array<uint8_t, 36> metadata_values_{};
    // The producer thread's own: the pixel array, its last raw frame and the
    // pipeline's working planes.
    PixelArray pixels_;
    std::vector<uint16_t> raw_;
    PipelineScratch scratch_;
    // Declared last, so the members before it are initialised first and destroyed after it. A
    // std::thread that is still joinable when destroyed ends the process, so it has to be joined
    // before then.
    std::thread producer_;
};

}  // namespace isp_sim
