/*
 * Prints the item block as one "name: value" line per field, in rising offset order. Fields of
 * several bytes go through le16 and le32, and runs of single bytes come from offset tables walked
 * by print_bytes. The highest offset read is 72 and span indexing is not checked, so the caller
 * must pass at least 73 bytes. Offsets 31, 41 to 43, 51 and those from 73 up are not printed.
 */
#include "public_items.h"

#include <cstdio>

namespace chipquery {
namespace {

// The lower address holds the low byte: 3C 1A gives 0x1A3C. Shifts bind tighter than the OR.
uint32_t le16(std::span<const uint8_t> b, std::size_t at) {
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8;
}

// Bytes 78 56 34 12 give 0x5678 | 0x1234 << 16 = 0x12345678.
uint32_t le32(std::span<const uint8_t> b, std::size_t at) {
    return le16(b, at) | le16(b, at + 2) << 16;
}

struct ByteField {
    std::size_t offset;
    const char* name;
};

// The one-byte fields between the boot segment id and the TEE segment id.
constexpr ByteField kBootBytes[] = {
    {36, "Lock_Boot_SegID"},      {37, "MP_Provision_Done"},
    {38, "REE_Security_Enable"},  {39, "TEE_Segmentation_Version_Enable"},
    {40, "Boot_Security_Enable"},
};

constexpr ByteField kAreaBytes[] = {
    {48, "SCS_Total_Area_Size_Sel"},
    {49, "Background_Check_Enable"},
    {50, "JtagProg_Disable"},
};

constexpr ByteField kProtectionBytes[] = {
    {66, "OtpWrtPwdProt"},        {67, "JTAG_Protection"},      {68, "JTAG_Protection_dup"},
    {69, "BSCAN_Protection"},     {70, "BSCAN_Protection_dup"}, {71, "STEST_Protection"},
    {72, "STEST_Protection_dup"},
};

// N is deduced from the table, so adding a row needs no count changed.
template <std::size_t N>
void print_bytes(std::span<const uint8_t> block, const ByteField (&fields)[N]) {
    for (const ByteField& f : fields) {
        std::printf("%s: 0x%02X\n", f.name, block[f.offset]);
    }
}

}  // namespace

void print_public_items(std::span<const uint8_t> block) {
    std::printf("TA_Vendor_SegID: ");
    // Six 32-bit words fill offsets 0 to 23; the six single bytes of the next line start right
    // after them at 24.
    for (std::size_t i = 0; i < 6; ++i) {
        std::printf("0x%08X ", le32(block, 4 * i));
    }
    std::printf("\n");
    std::printf("TA_Vendor_GID: ");
    for (std::size_t i = 0; i < 6; ++i) {
        std::printf("0x%02X ", block[24 + i]);
    }
    std::printf("\n");
    std::printf("Security_Indicators: 0x%02X\n", block[30]);
    std::printf("BOOT_SegID: 0x%08X\n", le32(block, 32));
    print_bytes(block, kBootBytes);
    std::printf("TEE_SegID: 0x%08X\n", le32(block, 44));
    print_bytes(block, kAreaBytes);
    std::printf("REE_SegID: 0x%08X\n", le32(block, 52));
    std::printf("ConcurrencyControl: 0x%08X\n", le32(block, 56));
    std::printf("v_PubOtpMinConfVer: 0x%02X\n", block[60]);
    std::printf("v_PubOtpRsaIndex: 0x%02X\n", block[61]);
    std::printf("v_PubOtpVID: 0x%04X\n", le16(block, 62));
    std::printf("v_PubOtpOID: 0x%04X\n", le16(block, 64));
    print_bytes(block, kProtectionBytes);
}

}  // namespace chipquery
