// A station written at level 7.3 (the HDF5 form a station gets from 2 GiB
// per array on), here small: read back through matio, which is all this
// build has to read that form, every element lands where MATLAB indexes
// it. Built only where matio is.
#include <gtest/gtest.h>
#include <matio.h>

#include <complex>
#include <filesystem>
#include <string>
#include <vector>

#include "collector.h"
#include "mat_export.h"
#include "output_file.h"
#include "records.h"
#include "test_dir.h"

namespace {

using csiexport_test::f3;
using csiexport_test::record;
using csiexport_test::RecordPlan;

TEST(MatFile, Level73HoldsEveryElementInItsPlace) {
    constexpr std::size_t kRecords = 3, kSts = 2, kRx = 2, kSc = 4;
    csiexport::Collector collector{csiexport::Selection{}};
    for (std::size_t r = 0; r < kRecords; ++r) {
        RecordPlan p;
        p.sts = kSts;
        p.rx = kRx;
        p.sc = kSc;  // features bit 0 set: data from the lowest subcarrier up
        for (std::size_t w = 0; w < kSts * kRx * kSc; ++w) {
            p.words.push_back(f3(static_cast<int>(100 * r + w), -static_cast<int>(w) - 1));
        }
        p.id = static_cast<uint32_t>(r + 1);
        p.tsf = 5000000000ull + r;
        const std::vector<uint8_t> bytes = record(p).bytes();
        collector.add(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    const auto dir = vela_test::fresh_test_dir("csiexport-mat73");
    {
        csiexport::OutputSet set(dir.string());
        csiexport::OutputFile* file = set.add("a.mat");
        ASSERT_NE(file, nullptr);
        std::string what;
        ASSERT_TRUE(csiexport::write_station_mat(*file, collector.stations()[0],
                                                 csiexport::PhaseMode::none,
                                                 csiexport::MatLevel::v73, &what))
            << what << " " << file->error();
        ASSERT_TRUE(set.commit_all());
    }
    mat_t* mat = Mat_Open((dir / "a.mat").c_str(), MAT_ACC_RDONLY);
    ASSERT_NE(mat, nullptr);
    EXPECT_EQ(Mat_GetVersion(mat), MAT_FT_MAT73);

    matvar_t* csi = Mat_VarRead(mat, "csi");
    ASSERT_NE(csi, nullptr);
    ASSERT_EQ(csi->rank, 4);
    EXPECT_EQ(std::vector<std::size_t>(csi->dims, csi->dims + 4),
              (std::vector<std::size_t>{kRecords, kSts, kRx, kSc}));
    ASSERT_TRUE(csi->isComplex);
    ASSERT_EQ(csi->class_type, MAT_C_SINGLE);
    const auto* parts = static_cast<const mat_complex_split_t*>(csi->data);
    const auto* re = static_cast<const float*>(parts->Re);
    const auto* im = static_cast<const float*>(parts->Im);
    // csi(r, j, i, t), column-major: stream j, receive chain i, subcarrier t
    // of record r is data word (i * N_sts + j) * N_sc + t.
    for (std::size_t r = 0; r < kRecords; ++r) {
        for (std::size_t j = 0; j < kSts; ++j) {
            for (std::size_t i = 0; i < kRx; ++i) {
                for (std::size_t t = 0; t < kSc; ++t) {
                    const std::size_t at = r + kRecords * (j + kSts * (i + kRx * t));
                    const std::size_t w = (i * kSts + j) * kSc + t;
                    EXPECT_EQ(std::complex<float>(re[at], im[at]),
                              std::complex<float>(static_cast<float>(100 * r + w),
                                                  -static_cast<float>(w) - 1))
                        << r << " " << j << " " << i << " " << t;
                }
            }
        }
    }
    Mat_VarFree(csi);

    matvar_t* rx_time = Mat_VarRead(mat, "rx_time");
    ASSERT_NE(rx_time, nullptr);
    EXPECT_EQ(rx_time->class_type, MAT_C_UINT64);
    ASSERT_EQ(rx_time->rank, 2);
    EXPECT_EQ(rx_time->dims[0], kRecords);
    EXPECT_EQ(rx_time->dims[1], 1u);
    const auto* times = static_cast<const uint64_t*>(rx_time->data);
    EXPECT_EQ(std::vector<uint64_t>(times, times + kRecords),
              (std::vector<uint64_t>{5000000000ull, 5000000001ull, 5000000002ull}));
    Mat_VarFree(rx_time);
    Mat_Close(mat);
    std::filesystem::remove_all(dir);
}

}  // namespace
