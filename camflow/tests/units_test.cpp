// The units core against the simulator's call log: every device call of init
// and deinit for each input mode, the proc file, the sensor query table, the
// path table's conditions and the failure behaviour. Structures in the log
// are the bytes passed, in hexadecimal with trailing zero bytes left out.
#include "harness.h"

namespace camflow_test {
namespace {

// Runs the driver's init and deinit against a simulated device and checks the calls, return codes,
// traces and state they leave behind. A test picks an input with user_input() or sensor_input(),
// adjusts the shared configuration records, opens the driver and calls KalDriver_init, so the
// records must be in their final form before that call. The helpers below build the expected log
// from pieces, and clear_calls() between init and deinit keeps the two sequences apart. Memory ids
// count up in allocation order, so the ids a teardown expects follow from which paths were set up
// before it.
class CamflowUnits : public Harness {};

// Six little-endian 32-bit words make up the 24 bytes: 0, 4, 1, 10, 1 and 30000. The last is
// logged as 3075 because 30000 is 0x7530 and its two upper zero bytes are dropped. The same text
// is expected for every path, so a change to the chain settings is made once, here.
const std::string kChain =
    "24:000000000400000001000000"
    "0a000000"
    "01000000"
    "3075";
// The pieces follow the byte layout: two words, a 20-byte name, then more words, with the final 01
// at byte 64 and the last zero word dropped. value2 (0x1234) comes before value0 (0x5678), and the
// record set to {1, 2, 3, 4} appears as 4, 1, 2, 3, so the driver does not copy these fields in
// declaration order.
const std::string kCreateUserInput =
    "OrxCamDeviceCreate(72:00000000"
    "02000000"
    "55736572496e707574"
    "0000000000000000000000"  // "UserInput", 20 bytes
    "02000000"
    "34120000"
    "78560000"
    "0000000000000000"
    "04000000"
    "01000000"
    "02000000"
    "03000000"
    "01, out) = 0";

// Stands for n identical consecutive log lines, used for the four equal allocations each path
// makes.
std::vector<std::string> times(int n, const std::string& line) {
    return std::vector<std::string>(n, line);
}

// Flattens the groups in the order given, so the order of the arguments is the call order a test
// demands. An empty group adds nothing.
std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

// Expected calls for bringing down one path, in the reverse of its set-up: buffer management,
// pool, the four memories, then the chain. first_id is the id of the path's first memory, which
// depends on how many paths allocated before it.
std::vector<std::string> teardown(int path, int first_id) {
    std::vector<std::string> lines = {
        "OrxCamDeviceReleaseBufMgmt(dev, " + std::to_string(path) + ") = 0",
        "OrxCamDeviceDestroyBufPool(dev, " + std::to_string(path) + ") = 0"};
    // Each path owns four consecutive ids, freed in ascending order: teardown(3, 9) expects 9, 10,
    // 11 and 12.
    for (int id = first_id; id < first_id + 4; ++id) {
        lines.push_back("OrxCamDeviceFreeResMemory(dev, " + std::to_string(id) + ") = 0");
    }
    lines.push_back("OrxCamDeviceDeInitBufChain(dev, " + std::to_string(path) + ") = 0");
    return lines;
}

// The structures passed here are checked by size only: the text up to the asterisk is fixed and
// the rest of the line is left open.
const std::vector<std::string> k3aUp = {"OrxCamDeviceRegisterAeLib(dev, 24:*",
                                        "OrxCamDeviceAfRegister(dev, 24:*",
                                        "OrxCamDeviceRegisterAwbLib(dev, 24:*"};
// Unwinds k3aUp from its last registration to its first, disabling each algorithm before
// unregistering it. The camera disconnect belongs to the list because it comes after the
// algorithms and before any path is torn down.
const std::vector<std::string> k3aDown = {
    "OrxCamDeviceAwbDisable(dev) = 0",      "OrxCamDeviceUnRegisterAwbLib(dev) = 0",
    "OrxCamDeviceAfDisable(dev) = 0",       "OrxCamDeviceAfUnRegister(dev) = 0",
    "OrxCamDeviceAeDisable(dev) = 0",       "OrxCamDeviceUnRegisterAeLib(dev) = 0",
    "OrxCamDeviceDisconnectCamera(dev) = 0"};

// Covers the widest user-input set-up: path 6 as input, then paths 0 and 3 as outputs. The index
// in opt->outputs is not the path number: outputs[0] is path 0, but outputs[2] is path 3.
TEST_F(CamflowUnits, UserInputOnPath6InitAndDeinitCallEveryStepInOrder) {
    user_input(0);
    // These two values come back as the fifth and sixth words of the SetInFormat structure,
    // 05000000 and 07. Being different, they would show a swap.
    ipt->inputs[0].formatWord4 = 5;
    ipt->inputs[0].formatWord5 = 7;
    dvc->mode = 2;
    dvc->value2 = 0x1234;
    dvc->value0 = 0x5678;
    *tl = {1, 2, 3, 4};
    open_driver();
    ASSERT_EQ(KalDriver_init(driver), 0);
    // The order carries meaning: the input path is complete before the camera is connected, the
    // outputs follow, and the algorithms come last. Sizes follow from the 64 x 32 frame (0x40 by
    // 0x20), which has 2048 pixels: 4096 bytes at two bytes per pixel on paths 6 and 3, and 3072
    // at one and a half on path 0. The pool structures repeat them in little-endian form, 00100000
    // for 4096 and 000c0000 for 3072.
    const auto expected_init = join({
        {kCreateUserInput, "OrxCamDeviceUpdate(dev, 3, 1, 594000000) = 0",
         "OrxCamDeviceInitBufChain(dev, 6, " + kChain + ") = 0",
         "OrxCamDeviceSetInFormat(dev, 0, 24:40000000"
         "20000000"
         "0c000000"
         "00000000"
         "05000000"
         "07) = 0",
         "OrxCamDeviceGetBufferSize(dev, 6, out) = 0"},
        times(4, "OrxCamDeviceAllocResMemory(dev, 4096, out, out) = 0"),
        {"OrxCamDeviceCreateBufPool(dev, 6, 40:01000000"
         "04000000"
         "00100000*",
         "OrxCamDeviceSetupBufMgmt(dev, 6) = 0", "OrxCamDeviceConnectCamera(dev, 4:100880) = 0",
         "OrxCamDeviceInitBufChain(dev, 0, " + kChain + ") = 0",
         "OrxCamDeviceSetOutFormat(dev, 0, 36:40000000"
         "20000000"
         "00000000"
         "08) = 0",
         "OrxCamDeviceGetBufferSize(dev, 0, out) = 0"},
        times(4, "OrxCamDeviceAllocResMemory(dev, 3072, out, out) = 0"),
        {"OrxCamDeviceCreateBufPool(dev, 0, 40:01000000"
         "04000000"
         "000c0000*",
         "OrxCamDeviceSetupBufMgmt(dev, 0) = 0",
         "OrxCamDeviceInitBufChain(dev, 3, " + kChain + ") = 0",
         "OrxCamDeviceSetOutFormat(dev, 3, 36:40000000"
         "20000000"
         "0b000000"
         "0a) = 0",
         "OrxCamDeviceGetBufferSize(dev, 3, out) = 0"},
        times(4, "OrxCamDeviceAllocResMemory(dev, 4096, out, out) = 0"),
        {"OrxCamDeviceCreateBufPool(dev, 3, 40:01000000"
         "04000000"
         "00100000*",
         "OrxCamDeviceSetupBufMgmt(dev, 3) = 0"},
        k3aUp,
    });
    EXPECT_TRUE(match_lines(calls(), expected_init));
    // Init writes results back into the caller's records: the size the device reported and an
    // active flag, which deinit later relies on.
    EXPECT_EQ(ipt->inputs[0].bufferSize, 4096u);
    EXPECT_EQ(ipt->inputs[0].active, 1);
    EXPECT_EQ(opt->outputs[0].bufferSize, 3072u);
    EXPECT_EQ(opt->outputs[0].active, 1);
    EXPECT_EQ(opt->outputs[2].active, 1);
    // Path 6 allocated first and holds ids 1 to 4. Path 0 came next with 5 to 8, so the last slot
    // of its channel is 8.
    EXPECT_EQ(driver->units->channels[KAL_DRIVER_SESSION_INJECT].memoryIds[0], 1u);
    EXPECT_EQ(driver->units->channels[KAL_DRIVER_SESSION_STREAM].memoryIds[3], 8u);

    clear_calls();
    ASSERT_EQ(KalDriver_deinit(driver), 0);
    // The ids run backwards by path because path 3 allocated last (9 to 12) and path 6 first (1 to
    // 4). The device is destroyed only after the paths are down.
    EXPECT_TRUE(match_lines(calls(), join({k3aDown,
                                           teardown(3, 9),
                                           teardown(0, 5),
                                           teardown(6, 1),
                                           {"OrxCamDeviceDestroy(dev) = 0"}})));
    // Deinit must reset everything init recorded, so that a later init on the same driver does not
    // start from stale flags, ids or pointers.
    EXPECT_EQ(ipt->inputs[0].active, 0);
    EXPECT_EQ(opt->outputs[0].active, 0);
    EXPECT_EQ(opt->outputs[2].active, 0);
    EXPECT_EQ(driver->units->channels[KAL_DRIVER_SESSION_INJECT].memoryIds[0], 0u);
    EXPECT_EQ(driver->units->device, nullptr);
    EXPECT_EQ(gstPipeline.pipeline, nullptr);
    EXPECT_EQ(gstPipeline.mainLoop, nullptr);
}

// The second user input differs from the first in teardown: no calls are expected for path 7
// itself, and its resources go with OrxCamDeviceDestroy.
TEST_F(CamflowUnits, UserInputOnPath7UsesPort1AndLeavesItToTheDeviceDestruction) {
    user_input(1);
    opt->outputs[0].enable = 0;
    ipt->inputs[0].enable = 0;
    ipt->inputs[1].width = 32;
    ipt->inputs[1].height = 16;
    open_driver();
    ASSERT_EQ(KalDriver_init(driver), 0);
    const auto lines = calls();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[2], "OrxCamDeviceInitBufChain(dev, 7, " + kChain + ") = 0");
    EXPECT_EQ(lines[3],
              "OrxCamDeviceSetInFormat(dev, 1, 24:20000000"
              "10000000"
              "0c) = 0");
    EXPECT_EQ(ipt->inputs[1].active, 1);
    EXPECT_EQ(ipt->inputs[0].active, 0);
    clear_calls();
    ASSERT_EQ(KalDriver_deinit(driver), 0);
    // Ids 1 to 4 belong to path 7 and are not freed one by one, which is why path 3's memories
    // start at 5.
    EXPECT_TRUE(
        match_lines(calls(), join({k3aDown, teardown(3, 5), {"OrxCamDeviceDestroy(dev) = 0"}})));
}

TEST_F(CamflowUnits, SensorInputSetsUpTheSensorAndQueriesItsModes) {
    sensor_input();
    // With both outputs disabled no path is set up, so the log holds just the sensor steps, the
    // connect and the algorithms.
    opt->outputs[0].enable = 0;
    opt->outputs[2].enable = 0;
    ipt->frameRate = 30;
    open_driver();
    ASSERT_EQ(KalDriver_init(driver), 0);
    // The name takes 6 bytes and the 100 zero digits another 50, which with the two leading words
    // reaches byte 64, where the 01 sits. The three numbers in the update call are those parsed
    // from the proc file. 0000f041 is the float 30.0 in little-endian order. The test pattern
    // shows no bytes after its size because all eight are zero.
    const auto expected = join({
        {"OrxCamDeviceCreate(72:00000000"
         "01000000"
         "5653494d324d" +  // "VSIM2M"
             std::string(100, '0') +
             "01, out) = 0",  // zeros up to the instance word
         "OrxCamDeviceUpdate(dev, 3, 1, 594000000) = 0",
         "OrxCamDeviceSensorMapping(dev, \"VSIM2M\", out) = 0",
         "OrxCamDeviceSensorDrvHandleRegister(dev, drv) = 0", "OrxCamDeviceSensorOpen(dev, 2) = 0",
         "OrxCamDeviceSensorSetTestPattern(dev, 8:) = 0",
         "OrxCamDeviceSensorGetFrameRate(dev, out) = 0",
         "OrxCamDeviceSensorSetFrameRate(dev, 4:0000f041) = 0",
         "OrxCamDeviceSensorGetFrameRate(dev, out) = 0", "OrxCamDeviceSensorQuery(dev, out) = 0",
         "OrxCamDeviceConnectCamera(dev, 4:100880) = 0"},
        k3aUp,
    });
    EXPECT_TRUE(match_lines(calls(), expected));
    EXPECT_EQ(gstPipeline.frameRate, 120.0f);  // the mode's own rate, read before the set
    // The requested rate stays in the input record, although the frame rate is read again after
    // the set.
    EXPECT_EQ(ipt->frameRate, 30.0f);
    EXPECT_EQ(ss->modeCount, 3u);
    EXPECT_EQ(ss->modes[2].width, 640u);
    EXPECT_EQ(ss->modes[2].index, 2u);
    EXPECT_NE(std::string(ss->json).find("\"modes\""), std::string::npos);
    // Level 1 holds the informational messages, one for the file and one for each key found in it.
    EXPECT_EQ(trace_texts(1),
              (std::vector<std::string>{"Parse /proc/orx/isp_subdev0\n", "I2cBusId: 3\n",
                                        "MipiId: 1\n", "CsiClockRate: 594000000\n"}));
}

// Runs init and deinit repeatedly on one driver with different file contents and reads the outcome
// from the arguments of the update call.
TEST_F(CamflowUnits, ProcFileKeysMissingOrMalformedLeaveTheirValue) {
    // update lists the expected bus id, MIPI id and clock rate, in that order.
    struct Case {
        const char* text;
        const char* update;
    };
    const std::string long_line(300, 'a');
    // Together the cases fix the parser's rules. Keys absent from the file give 0, even when the
    // run before had set them. The separator is a colon with optional spaces, and an equals sign
    // is not accepted. 300 leaves the bus id at 0 instead of being cut to 44, its low byte. A key
    // must start in the first column, so a leading space hides it. The last line needs no newline,
    // and of two equal keys the later one wins.
    const Case cases[] = {
        {"i2c_bus_id : 3\nmipi_id : 1\ncsi_clock_rate : 594000000\n", "3, 1, 594000000"},
        {"mipi_id : 9\n", "0, 9, 0"},
        {"", "0, 0, 0"},
        {"i2c_bus_id = 3\nmipi_id:4\ncsi_clock_rate : fast\n", "0, 4, 0"},
        {"i2c_bus_id : 300\nmipi_id : -\n", "0, 0, 0"},
        {" i2c_bus_id : 5\nx mipi_id : 6\ncsi_clock_rate:7", "0, 0, 7"},
        {"i2c_bus_id : 2\ni2c_bus_id : 8\n", "8, 0, 0"},
    };
    user_input();
    opt->outputs[0].enable = 0;
    open_driver();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        write_proc(c.text);
        clear_calls();
        ASSERT_EQ(KalDriver_init(driver), 0);
        const auto lines = calls();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[1], std::string("OrxCamDeviceUpdate(dev, ") + c.update + ") = 0");
        ASSERT_EQ(KalDriver_deinit(driver), 0);
    }
    // A key hidden in the continuation of an over-long line is not a line start.
    write_proc(long_line + "mipi_id : 5\n" + "i2c_bus_id : 1\n");
    clear_calls();
    ASSERT_EQ(KalDriver_init(driver), 0);
    // The MIPI id stays 0 because its key sits inside the long line, while the bus id on the
    // following line is still found.
    EXPECT_EQ(calls().at(1), "OrxCamDeviceUpdate(dev, 1, 0, 0) = 0");
}

TEST_F(CamflowUnits, MissingProcFileFailsInitWithMinusOne) {
    user_input();
    std::filesystem::remove(proc_path);
    open_driver();
    EXPECT_EQ(KalDriver_init(driver), -1);
    // One failure is reported at each level it passes through, innermost first, and the complete
    // text is compared, including the number after the source name.
    EXPECT_EQ(trace_texts(3),
              (std::vector<std::string>{
                  "kal_driver_c/source/kal_driver_units:172: LoadSensorInfo(): failed to open "
                  "/proc/orx/isp_subdev0\n",
                  "kal_driver_c/source/kal_driver_units:172: LoadSensorInfo(): file or display "
                  "failure(-1)\n",
                  "kal_driver_c/source/kal_driver_units:172: KalDriverUnits_init(): file or "
                  "display failure(-1)\n",
                  "kal_driver_c/source/kal_driver:141: KalDriver_init(): file or display "
                  "failure(-1)\n"}));
    // The device is created before the proc file is read, and the failing init does not destroy
    // it. That is left to deinit.
    EXPECT_EQ(call_names(), (std::vector<std::string>{"OrxCamDeviceCreate"}));
}

// Reads a field of the "SS" record at its byte offset.
template <typename T>
T at(const void* base, std::size_t offset) {
    T v;
    // Copying the bytes allows reads at any offset without alignment or aliasing trouble.
    std::memcpy(&v, static_cast<const uint8_t*>(base) + offset, sizeof v);
    return v;
}

// Checks the record by raw byte offset instead of by member name, so a changed layout fails here
// even if the code still compiles.
TEST_F(CamflowUnits, QueryOfTwelveModesFillsTheWholeTableAndLongJsonIsCut) {
    sensor_input();
    opt->outputs[0].enable = 0;
    opt->outputs[2].enable = 0;
    {
        // The inner block ends the lock's scope before init runs the simulated device calls that
        // use these settings.
        std::lock_guard<std::mutex> guard(fakes().lock);
        fakes().fake_query = true;
        fakes().query.count = 12;
        for (uint32_t m = 0; m < 12; ++m) {
            uint32_t words[17];
            for (uint32_t w = 0; w < 17; ++w) {
                // Every word gets a distinct value: mode 2, word 5 is 3005. The largest is 12016,
                // which still fits the 16-bit fields, so no comparison below is blurred by
                // truncation.
                words[w] = 1000 * (m + 1) + w;  // mode m, word w
            }
            std::memcpy(&fakes().query.modes[m], words, sizeof words);
        }
        // Longer than the JSON field can hold, to force the cut checked at the end.
        fakes().long_text = 12000;
    }
    open_driver();
    ASSERT_EQ(KalDriver_init(driver), 0);
    EXPECT_EQ(at<uint64_t>(ss, 8), 12u);
    for (uint32_t m = 0; m < 12; ++m) {
        SCOPED_TRACE(m);
        // The entries start at byte 16, after the 64-bit count at byte 8, and are 48 bytes apart:
        // mode 2 begins at 112, and the twelfth entry ends at 592.
        const uint8_t* e = reinterpret_cast<const uint8_t*>(ss) + 16 + 48 * m;
        const uint32_t base = 1000 * (m + 1);
        // The driver reorders the words instead of copying the block. For mode 0 the first field
        // must be 1016, word 16 of the query. Words 3 to 16 each have a check here; words 0 to 2
        // have none.
        EXPECT_EQ(at<uint16_t>(e, 0), base + 16);
        EXPECT_EQ(at<uint16_t>(e, 2), base + 14);
        EXPECT_EQ(at<uint32_t>(e, 4), base + 10);
        EXPECT_EQ(at<uint8_t>(e, 8), 1);  // w11 is not zero
        EXPECT_EQ(at<uint32_t>(e, 12), base + 12);
        EXPECT_EQ(at<uint32_t>(e, 16), base + 13);
        EXPECT_EQ(at<uint16_t>(e, 20), base + 15);
        EXPECT_EQ(at<uint16_t>(e, 22), base + 9);
        EXPECT_EQ(at<uint32_t>(e, 24), base + 6);
        EXPECT_EQ(at<uint32_t>(e, 28), base + 4);
        EXPECT_EQ(at<uint32_t>(e, 32), base + 3);
        EXPECT_EQ(at<uint32_t>(e, 36), base + 5);
        EXPECT_EQ(at<uint16_t>(e, 40), base + 8);
        EXPECT_EQ(at<uint32_t>(e, 44), base + 7);
    }
    const char* json = reinterpret_cast<const char*>(ss) + 612;
    // 10239 characters and the terminator fill 10240 bytes, so the text is cut but still ends
    // properly.
    EXPECT_EQ(std::string(json, 10239), std::string(10239, 'x'));
    EXPECT_EQ(json[10239], '\0');
}

// The same status is traced twice at different levels: as an error where the query fails and as a
// warning where the sensor set-up decides to carry on.
TEST_F(CamflowUnits, FailingSensorQueryIsAWarningAndInitGoesOn) {
    sensor_input();
    opt->outputs[0].enable = 0;
    opt->outputs[2].enable = 0;
    fail("OrxCamDeviceSensorQuery=-102");
    open_driver();
    EXPECT_EQ(KalDriver_init(driver), 0);
    EXPECT_EQ(trace_texts(3),
              (std::vector<std::string>{"kal_driver_c/source/kal_driver_units:271: sensorQuery(): "
                                        "device: invalid argument(-102)\n"}));
    EXPECT_EQ(trace_texts(2),
              (std::vector<std::string>{"kal_driver_c/source/kal_driver_units:326: sensorSetup(): "
                                        "device: invalid argument(-102)\n"}));
    // The AWB registration is the last step of init, so finding it at the end shows that nothing
    // after the failed query was skipped.
    EXPECT_EQ(call_names().back(), "OrxCamDeviceRegisterAwbLib");
}

// An enabled output that the sensor mode does not feed is not an error: init returns 0, and the
// path is left out with its active flag at 0.
TEST_F(CamflowUnits, Path4OnlyWhenTheSelectedModeFeedsIt) {
    struct Case {
        uint16_t mode_index;
        bool path4;
    };
    // VSIM2M: mode 0 feeds the second raw path, modes 1 and 2 do not.
    for (const Case c : {Case{0, true}, Case{1, false}, Case{2, false}}) {
        SCOPED_TRACE(c.mode_index);
        sensor_input();
        ss->modeIndex = c.mode_index;
        opt->outputs[0].enable = 0;
        opt->outputs[2].enable = 0;
        // Index 3 in the outputs is path 4, the second raw path.
        output(3, ORX_CAM_FMT_RAW10, 1);
        clear_calls();
        open_driver();
        ASSERT_EQ(KalDriver_init(driver), 0);
        const auto names = calls();
        const bool set_up =
            std::find(names.begin(), names.end(),
                      "OrxCamDeviceInitBufChain(dev, 4, " + kChain + ") = 0") != names.end();
        EXPECT_EQ(set_up, c.path4);
        EXPECT_EQ(opt->outputs[3].active, c.path4 ? 1 : 0);
        ASSERT_EQ(KalDriver_deinit(driver), 0);
        // The loop opens a new driver on each pass, so the current one has to be closed first.
        ASSERT_EQ(KalDriver_close(&driver), 0);
    }
}

// Both raw paths set up: each pool lives in device memories of its own, so
// deinit frees all eight and the device goes down.
TEST_F(CamflowUnits, BothRawPathsKeepTheirOwnMemoriesAndDeinitFreesThemAll) {
    sensor_input();
    ss->modeIndex = 0;
    opt->outputs[0].enable = 0;
    output(3, ORX_CAM_FMT_RAW10, 1);
    open_driver();
    ASSERT_EQ(KalDriver_init(driver), 0);
    ASSERT_EQ(opt->outputs[2].active, 1);
    ASSERT_EQ(opt->outputs[3].active, 1);
    // The raw channel shows path 3's memories, 1 to 4. Path 4 holds 5 to 8, so setting it up must
    // not overwrite the ids kept here.
    const KalDriverUnitsChannel& raw = driver->units->channels[KAL_DRIVER_SESSION_RAW];
    EXPECT_EQ(raw.memoryIds[0], 1u);
    EXPECT_EQ(raw.memoryIds[3], 4u);

    clear_calls();
    ASSERT_EQ(KalDriver_deinit(driver), 0);
    // Path 3 goes down before path 4 although it was also set up first, so the order between paths
    // is not simply the reverse of init.
    EXPECT_TRUE(match_lines(
        calls(),
        join({k3aDown, teardown(3, 1), teardown(4, 5), {"OrxCamDeviceDestroy(dev) = 0"}})));
    EXPECT_EQ(opt->outputs[2].active, 0);
    EXPECT_EQ(opt->outputs[3].active, 0);
    EXPECT_EQ(driver->units->device, nullptr);
    // No error trace may appear, as one would if a memory were freed twice or with a wrong id.
    EXPECT_EQ(trace_texts(3), std::vector<std::string>{});
}

// Path 1 is refused only after the device has reported its buffer size, so the chain and format
// calls for it have already been made.
TEST_F(CamflowUnits, Path1EndsInitWith13AndEarlierPathsStayForDeinit) {
    user_input();
    opt->outputs[0].enable = 0;
    output(4, ORX_CAM_FMT_NV12, 0, 32, 16);  // path 1
    open_driver();
    EXPECT_EQ(KalDriver_init(driver), 13);
    EXPECT_EQ(opt->outputs[4].bufferSize, 768u);  // 32 x 16 x 1.5, stored before the refusal
    EXPECT_EQ(opt->outputs[4].active, 0);
    EXPECT_EQ(opt->outputs[2].active, 1);
    const auto lines = calls();
    EXPECT_EQ(lines.back(), "OrxCamDeviceGetBufferSize(dev, 1, out) = 0");
    EXPECT_EQ(trace_texts(3),
              (std::vector<std::string>{
                  "kal_driver_c/source/kal_driver_units:481: pathInit(): path type without "
                  "buffer table(13)\n",
                  "kal_driver_c/source/kal_driver_units:338: KalDriverUnits_init(): path type "
                  "without buffer table(13)\n",
                  "kal_driver_c/source/kal_driver:141: KalDriver_init(): path type without "
                  "buffer table(13)\n"}));
    clear_calls();
    EXPECT_EQ(KalDriver_deinit(driver), 0);
    const auto names = call_names();
    // The two releases are for paths 6 and 3, which were complete before the refusal. Path 1 never
    // became active and gets none.
    EXPECT_EQ(std::count(names.begin(), names.end(), "OrxCamDeviceReleaseBufMgmt"), 2);
    EXPECT_EQ(names.back(), "OrxCamDeviceDestroy");
    // Init stopped before the algorithms were registered, so deinit must not try to disable them.
    EXPECT_EQ(std::count(names.begin(), names.end(), "OrxCamDeviceAwbDisable"), 0);
}

TEST_F(CamflowUnits, FailingSecondPathKeepsTheFirstActiveForDeinit) {
    user_input();
    opt->outputs[0].enable = 0;
    // The @2 picks the second call of that function. The first serves input path 6, so the fault
    // hits path 3 at its last set-up step.
    fail("OrxCamDeviceSetupBufMgmt@2=-107");
    open_driver();
    EXPECT_EQ(KalDriver_init(driver), -107);
    EXPECT_EQ(ipt->inputs[0].active, 1);
    // The flag is set only once a path is complete. Deinit goes by it, so the expected teardown
    // covers path 6 and has no separate calls for path 3.
    EXPECT_EQ(opt->outputs[2].active, 0);
    // Removes the injected fault so that deinit is judged on its own calls.
    no_faults();
    clear_calls();
    EXPECT_EQ(KalDriver_deinit(driver), 0);
    EXPECT_TRUE(match_lines(calls(), join({{"OrxCamDeviceDisconnectCamera(dev) = 0"},
                                           teardown(6, 1),
                                           {"OrxCamDeviceDestroy(dev) = 0"}})));
}

TEST_F(CamflowUnits, BitDepthIndexOutsideTheTableIsRefusedBeforeThePath) {
    // 0xffff is the largest value of the 16-bit field and would be -1 if read as signed, so both
    // ends of the range check are exercised.
    for (uint16_t depth : {3, 0xffff}) {
        SCOPED_TRACE(depth);
        user_input();
        opt->outputs[0].enable = 0;
        opt->outputs[2].bitDepth = depth;
        clear_calls();
        clear_traces();
        open_driver();
        EXPECT_EQ(KalDriver_init(driver), KAL_STATUS_INVALID_ARGUMENT);
        const auto names = call_names();
        // The connect being the last call shows that the index is checked before path 3 makes any
        // device call.
        EXPECT_EQ(names.back(), "OrxCamDeviceConnectCamera");
        EXPECT_EQ(trace_texts(3).at(0),
                  "kal_driver_c/source/kal_driver_units:455: pathInit(): invalid argument(2)\n");
        ASSERT_EQ(KalDriver_deinit(driver), 0);
        ASSERT_EQ(KalDriver_close(&driver), 0);
    }
}

TEST_F(CamflowUnits, SensorNameOfTwentyCharactersIsRefusedBeforeTheDevice) {
    sensor_input();
    // Fills the whole field, leaving no room for the terminator that a string needs.
    std::memset(ss->name, 'S', sizeof ss->name);  // 20 characters, no terminator
    open_driver();
    EXPECT_EQ(KalDriver_init(driver), KAL_STATUS_OVERFLOW);
    // The length check comes before OrxCamDeviceCreate, so a refused name leaves nothing to
    // release, and the deinit below still returns 0.
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(trace_texts(3).at(0),
              "kal_driver_c/source/kal_driver_units:131: KalDriverUnits_init(): value too large "
              "for its destination(12)\n");
    EXPECT_EQ(KalDriver_deinit(driver), 0);  // no device to bring down
    // Nineteen characters fit.
    ss->name[19] = '\0';
    // Rules out only the overflow status. Nineteen S characters pass the length check, but init
    // may still fail later for another reason.
    EXPECT_NE(KalDriver_init(driver), KAL_STATUS_OVERFLOW);
}

// With the input and both outputs disabled, init still succeeds and reduces to the steps that do
// not depend on a path.
TEST_F(CamflowUnits, NoInputPathWhenItsRecordIsDisabledStillConnects) {
    user_input(0);
    ipt->inputs[0].enable = 0;
    opt->outputs[0].enable = 0;
    opt->outputs[2].enable = 0;
    open_driver();
    ASSERT_EQ(KalDriver_init(driver), 0);
    EXPECT_EQ(call_names(),
              (std::vector<std::string>{"OrxCamDeviceCreate", "OrxCamDeviceUpdate",
                                        "OrxCamDeviceConnectCamera", "OrxCamDeviceRegisterAeLib",
                                        "OrxCamDeviceAfRegister", "OrxCamDeviceRegisterAwbLib"}));
}

}  // namespace
}  // namespace camflow_test
