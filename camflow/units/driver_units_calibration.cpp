// The calibration unit ("CLB"): the database's calibration record is copied
// into the units object's calibration image, the form the device library
// loads. The image has narrower counts (8 bits for section 1, 16 bits for the
// others) and, in section 4, the colour matrix and the black levels, shorter
// elements than the record; its arrays belong to the units object until the
// next clean.
#include <cstdlib>
#include <cstring>

#include "camflow.h"
#include "trace.h"

namespace camflow {
namespace {

constexpr const char* kSource = "kal_driver_c/source/units/driver_units_calibration";
constexpr const char* kProcess = "KalDriverUnits_calibration_process";

namespace line {
// Also used when the units pointer is null, since no query can be made then.
constexpr int kQuery = 118;
constexpr int kAllocate = 124;
}  // namespace line

// Widths of the text fields in bytes; the fields at the long_texts offsets of section 3 take the
// long one.
constexpr std::size_t kText = 50;
constexpr std::size_t kLongText = 200;
// Bytes kept of each element in the three shortened sections. For the black levels, 116 is 100
// bytes followed by four 4-byte levels.
constexpr std::size_t kSection4Image = 17852;
constexpr std::size_t kColorMatrixImage = 120;
constexpr std::size_t kBlackLevelImage = 116;

// A bounded text copy: a text that fills the field keeps no terminator, a
// shorter one is padded with zero bytes.
void copy_text(char* to, const char* from, std::size_t width) {
    std::strncpy(to, from, width);
}

// The same offset is used on both sides, so a text must sit at the same place in the record
// element (after its lead) and in the image element.
void copy_texts(uint8_t* to, const uint8_t* from, std::initializer_list<std::size_t> offsets,
                std::size_t width = kText) {
    for (std::size_t offset : offsets) {
        copy_text(reinterpret_cast<char*>(to + offset),
                  reinterpret_cast<const char*>(from + offset), width);
    }
}

// Copies count elements of image_size bytes (the first image_size bytes of
// each record element, record_size apart) into a new zero-filled array with
// room for capacity elements; null when there is nothing to copy.
void* copy_array(const void* from, uint64_t capacity, uint64_t count, std::size_t record_size,
                 std::size_t image_size, std::size_t lead, bool& failed) {
    // Null has two meanings for the caller: nothing to copy, or no memory. Only failed tells them
    // apart, and it is set but never cleared here.
    if (from == nullptr || capacity == 0) {
        return nullptr;
    }
    auto* to = static_cast<uint8_t*>(std::calloc(capacity, image_size));
    if (to == nullptr) {
        failed = true;
        return nullptr;
    }
    const auto* source = static_cast<const uint8_t*>(from);
    for (uint64_t i = 0; i < count; ++i) {
        // lead skips bytes at the start of each record element. Section 4 has a lead of 4 and an
        // image size of 17852, so bytes 4 to 17855 of each element are kept.
        std::memcpy(to + i * image_size, source + i * record_size + lead, image_size);
    }
    return to;
}

// Texts of the elements, copied again with the bounded copy (the element
// copies took whatever followed a text's terminator).
void fix_texts(void* array, uint64_t count, std::size_t size,
               std::initializer_list<std::size_t> texts,
               std::initializer_list<std::size_t> long_texts, const void* from,
               std::size_t record_size, std::size_t lead) {
    auto* to = static_cast<uint8_t*>(array);
    const auto* source = static_cast<const uint8_t*>(from);
    for (uint64_t i = 0; i < count && to != nullptr; ++i) {
        uint8_t* element = to + i * size;
        const uint8_t* origin = source + i * record_size + lead;
        // strncpy fills the rest of a field with zeros after the terminator, which wipes the stray
        // bytes the element copy brought along.
        copy_texts(element, origin, texts);
        copy_texts(element, origin, long_texts, kLongText);
    }
}

// Expects an image that was just cleaned, because it overwrites pointers without freeing them and
// skips empty sections without resetting them. On failure it returns with the image partly filled;
// the caller must clean it.
KalStatus fill(KalDriverUnits* units, const KalDatabaseCalibration& clb) {
    KalDriverCalibrationImage& image = units->calibration;
    for (int i = 0; i < 5; ++i) {
        copy_text(image.headers[i], clb.headers[i], kText);
    }
    bool failed = false;

    // Section 1 and the sub-arrays of its elements.
    const auto count1 = static_cast<uint8_t>(clb.section1Count);
    if (clb.section1 != nullptr && clb.section1Count != 0) {
        image.section1 = static_cast<KalDriverCalibration1*>(
            std::calloc(clb.section1Count, sizeof(KalDriverCalibration1)));
        if (image.section1 == nullptr) {
            return KAL_STATUS_NO_MEMORY;
        }
        // Set before the elements are filled, so that clean can walk them if a later allocation
        // fails. Elements not reached yet have null points from calloc, which free accepts.
        image.section1Count = count1;
        for (uint8_t i = 0; i < count1; ++i) {
            const KalDatabaseCalibration1& from = clb.section1[i];
            KalDriverCalibration1& to = image.section1[i];
            copy_text(to.name, from.name, kText);
            copy_text(to.label, from.label, kText);
            to.value = from.value;
            // An element without points keeps the null pointer and zero count that calloc gave it.
            if (from.points == nullptr || from.pointCount == 0) {
                continue;
            }
            to.points = static_cast<KalDatabaseCalibrationPoint*>(
                std::calloc(from.pointCount, sizeof(KalDatabaseCalibrationPoint)));
            if (to.points == nullptr) {
                return KAL_STATUS_NO_MEMORY;
            }
            // Narrowed to 8 bits like the element count, and the loop runs to the narrowed value.
            to.pointCount = static_cast<uint8_t>(from.pointCount);
            for (uint8_t k = 0; k < to.pointCount; ++k) {
                copy_text(to.points[k].name, from.points[k].name, kText);
                to.points[k].value = from.points[k].value;
            }
        }
    }

    // Describes one flat section: where it comes from, its element sizes, the image pointer and
    // count to set, and the text fields to copy again. Section 1 is handled apart because its
    // elements own arrays of their own.
    struct Section {
        const void* from;
        uint64_t count;
        std::size_t record_size;
        std::size_t image_size;
        std::size_t lead;
        void** to;
        uint16_t* to_count;
        std::initializer_list<std::size_t> texts;
        std::initializer_list<std::size_t> long_texts;
    };
    const Section sections[] = {
        {clb.section2,
         clb.section2Count,
         sizeof(KalDatabaseCalibration2),
         sizeof(KalDatabaseCalibration2),
         0,
         reinterpret_cast<void**>(&image.section2),
         &image.section2Count,
         {0, 50, 676},
         {}},
        {clb.section3,
         clb.section3Count,
         sizeof(KalDatabaseCalibration3),
         sizeof(KalDatabaseCalibration3),
         0,
         reinterpret_cast<void**>(&image.section3),
         &image.section3Count,
         {0, 50, 136, 452},
         {186, 568}},
        {clb.section4,
         clb.section4Count,
         sizeof(KalDatabaseCalibration4),
         kSection4Image,
         4,
         &image.section4,
         &image.section4Count,
         {0, 50, 100},
         {}},
        {clb.colorMatrix,
         clb.colorMatrixCount,
         sizeof(KalDatabaseCalibrationColorMatrix),
         kColorMatrixImage,
         0,
         &image.colorMatrix,
         &image.colorMatrixCount,
         {0},
         {}},
        {clb.blackLevel,
         clb.blackLevelCount,
         sizeof(KalDatabaseCalibrationBlackLevel),
         kBlackLevelImage,
         0,
         &image.blackLevel,
         &image.blackLevelCount,
         {0, 50},
         {}},
        {clb.demosaic,
         clb.demosaicCount,
         sizeof(KalDatabaseCalibrationDemosaic),
         sizeof(KalDatabaseCalibrationDemosaic),
         0,
         reinterpret_cast<void**>(&image.demosaic),
         &image.demosaicCount,
         {0, 50},
         {}},
        {clb.section8,
         clb.section8Count,
         sizeof(KalDatabaseCalibration8),
         sizeof(KalDatabaseCalibration8),
         0,
         reinterpret_cast<void**>(&image.section8),
         &image.section8Count,
         {0, 50},
         {}},
    };
    // Each array is stored in the image as soon as it is complete, so when a later section runs
    // out of memory, clean still finds and frees the earlier ones.
    for (const Section& s : sections) {
        const auto count = static_cast<uint16_t>(s.count);
        void* array =
            copy_array(s.from, s.count, count, s.record_size, s.image_size, s.lead, failed);
        // Tested before the null check below, which would otherwise treat a failed allocation as
        // an empty section.
        if (failed) {
            return KAL_STATUS_NO_MEMORY;
        }
        if (array == nullptr) {
            continue;
        }
        *s.to = array;
        *s.to_count = count;
        fix_texts(array, count, s.image_size, s.texts, s.long_texts, s.from, s.record_size, s.lead);
    }
    copy_text(image.trailer, clb.trailer, kText);
    return 0;
}

// Frees all that the image owns and leaves it zeroed. It can be run again on its own result, since
// every pointer is then null and free ignores null.
KalStatus clean(KalDriverUnits* units) {
    KalDriverCalibrationImage& image = units->calibration;
    // The point arrays go first: their only pointers are inside the section 1 array, which is
    // freed below.
    if (image.section1 != nullptr) {
        for (uint8_t i = 0; i < image.section1Count; ++i) {
            std::free(image.section1[i].points);
            image.section1[i].points = nullptr;
            image.section1[i].pointCount = 0;
        }
    }
    // fill sets all of these but pointer360 and pointer392. Those two are released as well, so
    // whatever is stored there must be null or come from the malloc family.
    void* arrays[] = {image.section1,    image.section2,   image.section3,   image.section4,
                      image.colorMatrix, image.pointer360, image.blackLevel, image.pointer392,
                      image.demosaic,    image.section8};
    for (void* array : arrays) {
        std::free(array);
    }
    // Clears the freed pointers and the counts together, so no count outlives its array.
    std::memset(&image, 0, sizeof image);
    return 0;
}

}  // namespace
}  // namespace camflow

extern "C" {

// A null units object counts as nothing to free and gives 0, whereas the process handler reports
// it as an invalid argument.
KalStatus KalDriverUnits_calibration_clean(KalDriverUnits* units) {
    if (units == nullptr) {
        return 0;
    }
    return camflow::clean(units);
}

KalStatus KalDriverUnits_calibration_process(KalDriverUnits* units) {
    // Must come before the work below, which reaches the image and the database through units.
    if (units == nullptr) {
        return camflow::trace(camflow::kSource, camflow::line::kQuery, camflow::kProcess,
                              KAL_STATUS_INVALID_ARGUMENT);
    }
    return camflow::guarded([&]() -> KalStatus {
        // Frees the arrays of an earlier run before fill overwrites their pointers. It also means
        // that a failed query leaves an empty image, not the previous calibration.
        camflow::clean(units);
        void* record = nullptr;
        if (const KalStatus status = KalDatabase_query(units->database, "CLB", &record)) {
            return camflow::trace(camflow::kSource, camflow::line::kQuery, camflow::kProcess,
                                  status);
        }
        if (const KalStatus status =
                camflow::fill(units, *static_cast<const KalDatabaseCalibration*>(record))) {
            // Drops the half-filled image, so after an error the units object holds no calibration
            // at all. Running out of memory is the only failure fill reports, hence the allocation
            // step in the trace.
            camflow::clean(units);
            return camflow::trace(camflow::kSource, camflow::line::kAllocate, camflow::kProcess,
                                  status);
        }
        return 0;
    });
}

}  // extern "C"
