// The unit pass: every unit of its table in order, a failing unit traced as
// a warning without stopping the pass, and nothing at all for an inert driver.
#include "pipeline.h"

#include "harness.h"

namespace camflow_test {
namespace {

std::vector<std::string> g_ran;

KalStatus first(KalDriver*) {
    g_ran.push_back("first");
    return 0;
}
KalStatus failing(KalDriver*) {
    g_ran.push_back("failing");
    return ORX_CAM_ERR_STATE;
}
KalStatus last(KalDriver*) {
    g_ran.push_back("last");
    return 0;
}

class CamflowPipeline : public Harness {};

TEST_F(CamflowPipeline, FailingUnitIsAWarningAndThePassGoesOn) {
    const camflow::UnitStep steps[] = {{"first", first}, {"failing", failing}, {"last", last}};
    KalDriver driver_object{};
    g_ran.clear();
    EXPECT_EQ(camflow::run_unit_pass(&driver_object, steps), 0);
    EXPECT_EQ(g_ran, (std::vector<std::string>{"first", "failing", "last"}));
    EXPECT_EQ(trace_texts(2), (std::vector<std::string>{
                                  "kal_driver_c/source/driver_pipeline:64: KalDriver_pipeline(): "
                                  "unknown status(-103)\n"}));
    EXPECT_TRUE(trace_texts(3).empty());
}

TEST_F(CamflowPipeline, InitRunsThePassUnlessSkippedAndInertDriversSkipIt) {
    user_input();
    opt->outputs[0].enable = 0;
    KalDriverParams p = params();
    p.skipPipeline = 0;
    ASSERT_EQ(KalDriver_open(&p, &driver), 0);
    EXPECT_EQ(KalDriver_init(driver), 0);
    EXPECT_EQ(KalDriver_pipeline(driver), 0);
    EXPECT_TRUE(trace_texts(2).empty());
}

}  // namespace
}  // namespace camflow_test
