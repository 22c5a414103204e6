/*
 * Reads chip information from a trusted application through the TEE client API and prints it. Each
 * exported function passes a constant description (command, size, printer) to one shared routine,
 * which opens the session, lends the application an output buffer, invokes the command and prints
 * the bytes. A new read therefore needs only a description and a one-line function.
 */
#include "chip_reads.h"

#include <cstdio>

#include "public_items.h"
#include "shared_buffer.h"
#include "tz_session.h"

namespace chipquery {
namespace {

using Bytes = std::span<const uint8_t>;

struct BufferRead {
    const char* name;
    uint32_t command;
    std::size_t size;
    int failure_line;
    // Receives exactly `size` bytes, so a printer must not index beyond the size in its own row.
    void (*print)(Bytes);
};

// Needs at least 8 bytes and prints them in buffer order with no byte swapping: 01 02 up to 08
// appears as 0102030405060708.
void print_id(const char* label, Bytes b) {
    std::printf("%s: %02x%02x%02x%02x%02x%02x%02x%02x\n", label, b[0], b[1], b[2], b[3], b[4], b[5],
                b[6], b[7]);
}

constexpr BufferRead kJtagStatus{"_read_jtag_status", 0xE007, 1, 444, [](Bytes b) {
                                     std::printf("Read %s status: %d\n", "AUTO JTAG", b[0]);
                                 }};
constexpr BufferRead kCas4NdsId{"_read_cas4_pubOtp", 0xE006, 8, 504,
                                [](Bytes b) { print_id("CAS4 NDS_ID", b); }};
constexpr BufferRead kPublicItems{"_read_public_otp_items", 0xE008, kPublicItemsSize, 572,
                                  [](Bytes b) { print_public_items(b); }};
constexpr BufferRead kSocUid{"_read_SOC_UID", 0xE009, 8, 630,
                             [](Bytes b) { print_id("SOC_UID", b); }};
constexpr BufferRead kChipRev{"_read_chip_rev", 0xE00A, 1, 685,
                              [](Bytes b) { std::printf("Chip revision: %d\n", b[0]); }};

int buffer_read(const BufferRead& read) {
    // Declared before the shared buffer so that it is destroyed after it, on the early returns as
    // well.
    SessionScope scope;
    if (Factory_TZInitialize() != 0) {
        std::printf("TZ initialize failed\n");
        return 1;
    }
    SharedBuffer shm;
    TEEC_Result result = shm.allocate(tz_context(), read.size, TEEC_MEM_OUTPUT);
    if (result != TEEC_SUCCESS) {
        std::printf("TEEC allocate SHM fail[ret=0x%x]\n", result);
        return 1;
    }
    TEEC_Operation op{};
    op.started = 1;
    // A partial reference names a region of an already allocated block, so parent, offset and size
    // must all be set. The direction has to match the TEEC_MEM_OUTPUT flag given at allocation.
    op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_PARTIAL_OUTPUT, TEEC_NONE, TEEC_NONE, TEEC_NONE);
    op.params[0].memref.parent = shm.get();
    op.params[0].memref.offset = 0;
    op.params[0].memref.size = shm.get()->size;
    result = TEEC_InvokeCommand(tz_session(), read.command, &op, nullptr);
    if (result != TEEC_SUCCESS) {
        std::printf("%s:%d: ret=0x%08x\n", read.name, read.failure_line, result);
        return 1;
    }
    read.print(shm.bytes(read.size));
    return 0;
}

}  // namespace

int _read_jtag_status() {
    return buffer_read(kJtagStatus);
}

int _read_cas4_pubOtp() {
    return buffer_read(kCas4NdsId);
}

int _read_public_otp_items() {
    return buffer_read(kPublicItems);
}

int _read_SOC_UID() {
    return buffer_read(kSocUid);
}

int _read_chip_rev() {
    return buffer_read(kChipRev);
}

}  // namespace chipquery
