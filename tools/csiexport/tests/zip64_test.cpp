// The zip records past 4 GiB: the ZIP64 fields against bytes put together
// by hand from the format's layout, and an archive with a member beyond
// 4 GiB (a sparse file: nothing of the gap is stored) read by Python's
// zipfile, which numpy.load reads archives with.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "crc32.h"
#include "npz_writer.h"
#include "process.h"
#include "test_dir.h"

namespace {

using csiexport::ZipMember;

struct Le {
    std::vector<uint8_t> b;
    Le& n(uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            b.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
        return *this;
    }
    Le& s(const std::string& t) {
        b.insert(b.end(), t.begin(), t.end());
        return *this;
    }
};

constexpr uint64_t k5GiB = uint64_t{5} << 30;

TEST(Zip64, FieldsPastFourGibibytesGoIntoTheExtraFieldAndTheEndRecords) {
    ZipMember small{"a.npy", 0x11223344, 100, 0, false};
    ZipMember far{"b.npy", 0x55667788, 200, k5GiB, true};
    const std::vector<uint8_t> directory =
        csiexport::zip_central_directory({small, far}, k5GiB + 250);

    Le e;
    // a.npy: plain.
    e.n(0x02014B50, 4).n(20, 2).n(20, 2).n(0, 2).n(0, 2).n(0, 2).n(0x21, 2).n(0x11223344, 4);
    e.n(100, 4).n(100, 4).n(5, 2).n(0, 2).n(0, 2).n(0, 2).n(0, 2).n(0, 4).n(0, 4).s("a.npy");
    // b.npy: its offset in the ZIP64 field.
    e.n(0x02014B50, 4).n(45, 2).n(45, 2).n(0, 2).n(0, 2).n(0, 2).n(0x21, 2).n(0x55667788, 4);
    e.n(200, 4).n(200, 4).n(5, 2).n(12, 2).n(0, 2).n(0, 2).n(0, 2).n(0, 4).n(0xFFFFFFFF, 4);
    e.s("b.npy").n(1, 2).n(8, 2).n(k5GiB, 8);
    const uint64_t size = e.b.size();
    // ZIP64 end record, its locator, the plain end record.
    e.n(0x06064B50, 4).n(44, 8).n(45, 2).n(45, 2).n(0, 4).n(0, 4).n(2, 8).n(2, 8);
    e.n(size, 8).n(k5GiB + 250, 8);
    e.n(0x07064B50, 4).n(0, 4).n(k5GiB + 250 + size, 8).n(1, 4);
    e.n(0x06054B50, 4).n(0, 2).n(0, 2).n(2, 2).n(2, 2).n(size, 4).n(0xFFFFFFFF, 4).n(0, 2);
    EXPECT_EQ(directory, e.b);

    // A member whose size passes 4 GiB: both sizes in the extra field.
    ZipMember huge{"c.npy", 1, uint64_t{4} << 30 | 7, 0, true};
    const std::vector<uint8_t> local = csiexport::zip_local_header(huge);
    Le l;
    l.n(0x04034B50, 4).n(45, 2).n(0, 2).n(0, 2).n(0, 2).n(0x21, 2).n(1, 4);
    l.n(0xFFFFFFFF, 4).n(0xFFFFFFFF, 4).n(5, 2).n(20, 2).s("c.npy");
    l.n(1, 2).n(16, 2).n(huge.size, 8).n(huge.size, 8);
    EXPECT_EQ(local, l.b);
}

TEST(Zip64, AMemberBeyondFourGibibytesIsReadByPythonsZipfile) {
    if (std::system("python3 -c 'import zipfile' 2>/dev/null") != 0) {
        GTEST_SKIP() << "python3 is not installed: no independent zip reader";
    }
    const auto dir = vela_test::fresh_test_dir("csiexport-zip64");
    const std::string path = (dir / "far.zip").string();
    const std::string first = "the first member";
    const std::string second = "a member beyond 4 GiB";
    ZipMember a{"a.npy", csiexport::crc32_update(0, first.data(), first.size()), first.size(), 0,
                false};
    ZipMember b{"b.npy", csiexport::crc32_update(0, second.data(), second.size()), second.size(),
                k5GiB, true};
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    auto put = [&](const std::vector<uint8_t>& bytes, uint64_t at) {
        ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)),
                  static_cast<ssize_t>(bytes.size()));
    };
    std::vector<uint8_t> local = csiexport::zip_local_header(a);
    local.insert(local.end(), first.begin(), first.end());
    put(local, 0);
    local = csiexport::zip_local_header(b);
    local.insert(local.end(), second.begin(), second.end());
    put(local, k5GiB);
    put(csiexport::zip_central_directory({a, b}, k5GiB + local.size()), k5GiB + local.size());
    ::close(fd);

    vela_test::ProcessOptions python;
    python.host_program = true;  // python3 reads the file, also in the cross build
    const vela_test::ProcessResult r =
        vela_test::run_program({"python3", "-c",
                                "import sys, zipfile\n"
                                "z = zipfile.ZipFile(sys.argv[1])\n"
                                "assert z.testzip() is None\n"
                                "print(z.read('a.npy').decode(), z.read('b.npy').decode(), "
                                "z.getinfo('b.npy').header_offset)",
                                path},
                               python);
    std::filesystem::remove_all(dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, first + " " + second + " " + std::to_string(k5GiB) + "\n");
}

}  // namespace
