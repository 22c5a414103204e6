#include "mat_export.h"

#include <fcntl.h>
#include <matio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "station_arrays.h"

namespace csiexport {

const bool kMatFiles = true;

namespace {

constexpr const char* kHeader5 = "MATLAB 5.0 MAT-file, written by csiexport";
constexpr const char* kHeader73 = "MATLAB 7.3 MAT-file, written by csiexport";
constexpr const char* kLibraryFailed = "the MAT file library failed";
constexpr const char* kLibraryFailedSaying = "the MAT file library failed: ";
constexpr const char* kNoMatType = "an array's type has no MAT form: ";
constexpr const char* kWrongLength = "an array came out longer or shorter than its shape";
constexpr const char* kReadBackShort = "the MAT file reads back short (a write failed)";

// matio's error messages, kept for the failure's report instead of going to
// standard error (matio's own levels: 1 error, 2 critical).
struct MatLog {
    std::string last;
};
MatLog g_mat_log;

void on_mat_log(int level, char* message) {
    if (level <= 2 && message != nullptr) {
        g_mat_log.last = message;
    }
}

std::string library_failure() {
    return g_mat_log.last.empty() ? std::string(kLibraryFailed)
                                  : kLibraryFailedSaying + g_mat_log.last;
}

// A NumPy type and its MAT form: the class, the stored type, the bytes of
// an element in the arrays' data and in one part of the MAT variable.
struct MatType {
    std::string_view descr;
    matio_classes mat_class;
    matio_types mat_type;
    std::size_t in_size;
    std::size_t out_size;
    bool complex;
    bool text;  // UTF-32 characters stored as 16-bit ones (MATLAB's char)
};

constexpr MatType kTypes[] = {
    {"<c8", MAT_C_SINGLE, MAT_T_SINGLE, 8, 4, true, false},
    {"<f4", MAT_C_SINGLE, MAT_T_SINGLE, 4, 4, false, false},
    {"|i1", MAT_C_INT8, MAT_T_INT8, 1, 1, false, false},
    {"|u1", MAT_C_UINT8, MAT_T_UINT8, 1, 1, false, false},
    {"<i2", MAT_C_INT16, MAT_T_INT16, 2, 2, false, false},
    {"<u2", MAT_C_UINT16, MAT_T_UINT16, 2, 2, false, false},
    {"<u4", MAT_C_UINT32, MAT_T_UINT32, 4, 4, false, false},
    {"<u8", MAT_C_UINT64, MAT_T_UINT64, 8, 8, false, false},
};
// A 0-d string of N characters ("<UN") becomes a 1 x N char array.
constexpr MatType kText = {"<U", MAT_C_CHAR, MAT_T_UINT16, 4, 2, false, true};

struct MatFileCloser {
    void operator()(mat_t* mat) const { Mat_Close(mat); }
};
using MatFile = std::unique_ptr<mat_t, MatFileCloser>;
struct MatVarFreer {
    void operator()(matvar_t* var) const { Mat_VarFree(var); }
};
using MatVar = std::unique_ptr<matvar_t, MatVarFreer>;

// What a variable was written as, to be found again when read back: its
// last element too (the bytes of its real and imaginary part).
struct Written {
    std::string name;
    matio_classes mat_class;
    std::vector<std::size_t> dims;
    bool complex;
    std::size_t size;  // bytes of an element's part
    std::array<uint8_t, 8> last_real{};
    std::array<uint8_t, 8> last_imag{};
};

// Each array becomes one MAT variable. MAT arrays are column-major (the
// first index fastest) and have two dimensions at least: the elements,
// arriving in C order, are placed where column-major order puts them, and
// a vector of N becomes N x 1. A variable is written whole, so the largest
// array is held in memory once while it is written.
class MatWriter final : public ArrayWriter {
  public:
    MatWriter(mat_t* mat, const OutputFile& out) : mat_(mat), out_(out) {}

    void add(std::string_view name, std::string_view descr, const std::vector<uint64_t>& shape,
             const void* data, std::size_t bytes) override {
        begin(name, descr, shape);
        write(data, bytes);
        end();
    }
    void begin(std::string_view name, std::string_view descr,
               const std::vector<uint64_t>& shape) override;
    void write(const void* data, std::size_t bytes) override;
    uint8_t* space(std::size_t) override { return nullptr; }
    void wrote(std::size_t) override {}
    void end() override;

    bool failed() const { return error_ != 0 || !what_.empty(); }
    int error() const { return error_; }
    const std::string& what() const { return what_; }
    const std::vector<Written>& written() const { return written_; }

  private:
    enum class Part { real, complex, text };
    // n elements from p to their column-major places, each of Out bytes a
    // part (complex: a real and an imaginary part; text: from 4 bytes).
    template <std::size_t Out, Part Kind>
    void place(const uint8_t* p, std::size_t n);
    void fail(int error, std::string what) {
        if (!failed()) {
            error_ = error;
            what_ = error == 0 ? std::move(what) : std::string();
        }
    }
    bool stop() {
        if (out_.cancelled()) {
            fail(EINTR, {});
        }
        return failed();
    }

    mat_t* mat_;
    const OutputFile& out_;
    std::string name_;
    const MatType* type_ = nullptr;
    std::vector<std::size_t> dims_;    // the MAT variable's
    std::vector<std::size_t> index_;   // of the next element, in C order
    std::vector<std::size_t> stride_;  // column-major, in elements
    std::size_t at_ = 0;               // the next element's column-major place
    std::size_t count_ = 0;
    std::size_t total_ = 0;
    std::unique_ptr<uint8_t[]> real_;
    std::unique_ptr<uint8_t[]> imag_;
    std::vector<Written> written_;
    int error_ = 0;
    std::string what_;
};

void MatWriter::begin(std::string_view name, std::string_view descr,
                      const std::vector<uint64_t>& shape) {
    type_ = nullptr;
    if (stop()) {
        return;
    }
    dims_.assign(shape.begin(), shape.end());
    for (const MatType& t : kTypes) {
        if (t.descr == descr) {
            type_ = &t;
        }
    }
    if (type_ == nullptr && descr.substr(0, 2) == kText.descr && shape.empty()) {
        type_ = &kText;
        dims_ = {1, static_cast<std::size_t>(std::strtoul(descr.data() + 2, nullptr, 10))};
    }
    if (type_ == nullptr) {
        fail(0, kNoMatType + std::string(descr));
        return;
    }
    while (dims_.size() < 2) {
        dims_.push_back(1);
    }
    name_ = name;
    total_ = 1;
    stride_.assign(dims_.size(), 1);
    for (std::size_t d = 0; d < dims_.size(); ++d) {
        stride_[d] = total_;
        total_ *= dims_[d];
    }
    index_.assign(dims_.size(), 0);
    at_ = 0;
    count_ = 0;
    real_ = std::make_unique_for_overwrite<uint8_t[]>(total_ * type_->out_size);
    imag_.reset();
    if (type_->complex) {
        imag_ = std::make_unique_for_overwrite<uint8_t[]>(total_ * type_->out_size);
    }
}

void MatWriter::write(const void* data, std::size_t bytes) {
    if (type_ == nullptr || stop()) {
        return;
    }
    const std::size_t in = type_->in_size;
    const std::size_t out = type_->out_size;
    if (bytes % in != 0 || bytes / in > total_ - count_) {
        fail(0, kWrongLength);
        return;
    }
    const auto* p = static_cast<const uint8_t*>(data);
    const std::size_t n = bytes / in;
    if (type_->complex) {
        place<4, Part::complex>(p, n);
    } else if (type_->text) {
        place<2, Part::text>(p, n);
    } else if (out == 1) {
        place<1, Part::real>(p, n);
    } else if (out == 2) {
        place<2, Part::real>(p, n);
    } else if (out == 4) {
        place<4, Part::real>(p, n);
    } else {
        place<8, Part::real>(p, n);
    }
}

template <std::size_t Out, MatWriter::Part Kind>
void MatWriter::place(const uint8_t* p, std::size_t n) {
    constexpr std::size_t in = Kind == Part::complex ? 2 * Out : Kind == Part::text ? 4 : Out;
    uint8_t* const real = real_.get();
    uint8_t* const imag = imag_.get();
    const std::size_t last = dims_.size() - 1;
    count_ += n;
    for (; n > 0; --n, p += in) {
        if constexpr (Kind == Part::complex) {
            std::memcpy(real + at_ * Out, p, Out);
            std::memcpy(imag + at_ * Out, p + Out, Out);
        } else if constexpr (Kind == Part::text) {
            uint32_t c = 0;
            std::memcpy(&c, p, sizeof c);
            const auto unit = static_cast<uint16_t>(c);
            std::memcpy(real + at_ * Out, &unit, Out);
        } else {
            std::memcpy(real + at_ * Out, p, Out);
        }
        // The next element in C order: the last index moves first.
        std::size_t d = last;
        at_ += stride_[d];
        while (++index_[d] == dims_[d] && d > 0) {
            index_[d] = 0;
            at_ -= dims_[d] * stride_[d];
            --d;
            at_ += stride_[d];
        }
    }
}

void MatWriter::end() {
    if (type_ == nullptr || stop()) {
        return;
    }
    if (count_ != total_) {
        fail(0, kWrongLength);
        return;
    }
    mat_complex_split_t parts{real_.get(), imag_.get()};
    void* data = type_->complex ? static_cast<void*>(&parts) : real_.get();
    const int options = MAT_F_DONT_COPY_DATA | (type_->complex ? MAT_F_COMPLEX : 0);
    matvar_t* var = Mat_VarCreate(name_.c_str(), type_->mat_class, type_->mat_type,
                                  static_cast<int>(dims_.size()), dims_.data(), data, options);
    if (var == nullptr) {
        fail(0, library_failure());
        return;
    }
    errno = 0;
    const int written = Mat_VarWrite(mat_, var, MAT_COMPRESSION_NONE);
    const int saved = errno;
    Mat_VarFree(var);  // the data stay ours
    Written w{name_, type_->mat_class, dims_, type_->complex, type_->out_size};
    if (total_ > 0) {
        const std::size_t last = (total_ - 1) * w.size;
        std::memcpy(w.last_real.data(), real_.get() + last, w.size);
        if (w.complex) {
            std::memcpy(w.last_imag.data(), imag_.get() + last, w.size);
        }
    }
    real_.reset();
    imag_.reset();
    type_ = nullptr;
    if (written != 0) {
        fail(saved, library_failure());
        return;
    }
    written_.push_back(std::move(w));
}

// matio does not report every failed write of a level 5 file (at a file
// size limit or on a full disk the file just ends early), nor a read past
// the end, so the file is read back: every variable written is there with
// its class and dimensions, and its last element, which an early end cuts
// off first, reads back as written.
bool reads_back_whole(const std::string& path, const std::vector<Written>& written) {
    MatFile mat(Mat_Open(path.c_str(), MAT_ACC_RDONLY));
    if (mat == nullptr) {
        return false;
    }
    // All variables first: reading an element moves the file's position,
    // from which the next variable would be looked for.
    std::vector<std::pair<MatVar, const Written*>> found;
    while (MatVar var{Mat_VarReadNextInfo(mat.get())}) {
        const auto it = std::find_if(written.begin(), written.end(), [&](const Written& w) {
            return var->name != nullptr && w.name == var->name;
        });
        if (it == written.end() || var->class_type != it->mat_class ||
            (var->isComplex != 0) != it->complex || var->rank < 0 ||
            !std::equal(var->dims, var->dims + var->rank, it->dims.begin(), it->dims.end())) {
            return false;
        }
        found.emplace_back(std::move(var), &*it);
    }
    if (found.size() != written.size()) {
        return false;
    }
    for (const auto& [var, it] : found) {
        std::size_t elements = 1;
        for (const std::size_t d : it->dims) {
            elements *= d;
        }
        // matio counts elements in an int (a level 5 file has fewer).
        if (elements == 0 || elements > INT_MAX || it->mat_class == MAT_C_CHAR) {
            continue;
        }
        // Filled with other bytes first: a read that fails leaves them.
        std::array<uint8_t, 8> real{};
        std::array<uint8_t, 8> imag{};
        for (std::size_t i = 0; i < real.size(); ++i) {
            real[i] = static_cast<uint8_t>(~it->last_real[i]);
            imag[i] = static_cast<uint8_t>(~it->last_imag[i]);
        }
        mat_complex_split_t parts{real.data(), imag.data()};
        void* data = it->complex ? static_cast<void*>(&parts) : real.data();
        if (Mat_VarReadDataLinear(mat.get(), var.get(), data, static_cast<int>(elements - 1), 1,
                                  1) != 0 ||
            std::memcmp(real.data(), it->last_real.data(), it->size) != 0 ||
            (it->complex && std::memcmp(imag.data(), it->last_imag.data(), it->size) != 0)) {
            return false;
        }
    }
    return true;
}

// Why a file ended early: the error of writing one byte more at its end (a
// file size limit, a full disk), or 0 when that works.
int error_at_end(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    int error = 0;
    const off_t end = ::lseek(fd, 0, SEEK_END);
    const char byte = 0;
    if (end < 0 || ::pwrite(fd, &byte, 1, end) != 1) {
        error = errno;
    }
    ::close(fd);
    return error;
}

}  // namespace

bool write_station_mat(OutputFile& out, const Station& station, PhaseMode phase,
                       std::string* what) {
    return write_station_mat(out, station, phase, mat_level_for(largest_array_bytes(station)),
                             what);
}

bool write_station_mat(OutputFile& out, const Station& station, PhaseMode phase, MatLevel level,
                       std::string* what) {
    const std::string& path = out.hand_over();
    if (!out.ok()) {
        return false;
    }
    const bool v5 = level == MatLevel::v5;
    g_mat_log.last.clear();
    Mat_LogInitFunc("csiexport", on_mat_log);
    errno = 0;
    MatFile mat(
        Mat_CreateVer(path.c_str(), v5 ? kHeader5 : kHeader73, v5 ? MAT_FT_MAT5 : MAT_FT_MAT73));
    if (mat == nullptr) {
        if (errno != 0) {
            out.fail(errno);
        }
        *what = library_failure();
        return false;
    }
    MatWriter writer(mat.get(), out);
    write_station_arrays(writer, station, phase);
    errno = 0;
    const int closed = Mat_Close(mat.release());
    const int close_error = errno;
    if (writer.failed()) {
        if (writer.error() != 0) {
            out.fail(writer.error());
        }
        *what = writer.what();
        return false;
    }
    if (closed != 0) {
        if (close_error != 0) {
            out.fail(close_error);
        }
        *what = library_failure();
        return false;
    }
    if (!reads_back_whole(path, writer.written())) {
        if (const int error = error_at_end(path); error != 0) {
            out.fail(error);
        }
        *what = kReadBackShort;
        return false;
    }
    out.taken_back();
    return true;
}

}  // namespace csiexport
