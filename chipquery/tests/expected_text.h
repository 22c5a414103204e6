// The help texts exactly as the command line must print them. "PROG" stands
// for the program's name as it was started.
#pragma once

#include <string>

namespace chipquery_test {

// Compared byte for byte with standard output, so spaces, blank lines and the final newline all
// count. The raw string starts right behind its opening bracket, which makes "Usage:" the first
// characters without a leading line break. Each PROG is replaced by the program path before
// comparing. For category 6 with a wrong number of arguments kFieldTable must follow at once. That
// table also lists 206, although the program accepts indices only up to 205, so its last row is no
// readable word. A change to the printed help has to be made here as well.
inline const std::string kUsage = R"(Usage:
    PROG category case ...

    category:
        0: read JTAG status (check CAS automatically)
        1: read CAS4 PUBLIC OTP
            case:
                0: read CAS4 NDSID
        2: read encrypted public OTP items to /data/otp_dump.bin
        3: read SOC_UID from OTP
        4: read chip revision from OTP
        6: OTP utility commands
            usage:
                PROG 6 otpread  <otp_index>
                PROG 6 otpread    0
                PROG 6 otpread    1

                PROG 6 otpwrite <otp_index> <data> <mask>
                PROG 6 otpwrite 1 0x500      0xFFF
                PROG 6 otpwrite 2 0x1A2B3C4D 0xFFFFFFFF
                PROG 6 otpwrite 3 0x1A2B0000 0xFFFF0000
                PROG 6 otpwrite 4 0x00010000 0x00010000

            Note:
                - otp_index: can be decimal or hex (e.g., 10 or 0xA)
                - otpread  : read OTP value at index
                             return:  0          : Success
                             return:  0xFF000001 : STATUS_FAILURE
                             return:  0xFF000050 : STATUS_OTP_INVALID_IDX
                             return:  0xFF000052 : STATUS_OTP_ERROR_WRITEONLY_FIELD
                - otpwrite : write OTP with data and mask
                             return:  0          : Success
                             return:  0xFF000001 : STATUS_FAILURE
                             return:  0xFF000050 : STATUS_OTP_INVALID_IDX
                             return:  0xFF000051 : STATUS_OTP_ERROR_READONLY_FIELD
)";

// The heading's name column is 40 wide, so the line ends in 36 spaces.
inline const std::string kFieldTable =
    "                otp_index Name" + std::string(36, ' ') + "\n" +
    "                -----------------------------------------------\n" +
    R"(                0        OTP_USER_DATA_0
                1        OTP_USER_DATA_1
                2        OTP_USER_DATA_2
                3        OTP_USER_DATA_3
                4        OTP_USER_DATA_4
                5        OTP_USER_DATA_5
                6        OTP_USER_DATA_6
                7        OTP_USER_DATA_7
                8        OTP_USER_DATA_8
                9        OTP_USER_DATA_9
                10       OTP_USER_DATA_10
                11       OTP_USER_DATA_11
                12       OTP_USER_DATA_12
                13       OTP_USER_DATA_13
                14       OTP_USER_DATA_14
                15       OTP_USER_DATA_15
                16       OTP_USER_DATA_16
                17       OTP_USER_DATA_17
                18       OTP_USER_DATA_18
                19       OTP_USER_DATA_19
                20       OTP_USER_DATA_20
                21       OTP_USER_DATA_21
                22       OTP_USER_DATA_22
                23       OTP_USER_DATA_23
                24       OTP_USER_DATA_24
                25       OTP_USER_DATA_25
                26       OTP_USER_DATA_26
                27       OTP_USER_DATA_27
                28       OTP_USER_DATA_28
                29       OTP_USER_DATA_29
                30       OTP_USER_DATA_30
                31       OTP_USER_DATA_31
                100      OTP_K0_OEM_HASH_0
                101      OTP_K0_OEM_HASH_1
                102      OTP_K0_OEM_HASH_2
                103      OTP_K0_OEM_HASH_3
                104      OTP_K0_OEM_HASH_4
                105      OTP_K0_OEM_HASH_5
                106      OTP_K0_OEM_HASH_6
                107      OTP_K0_OEM_HASH_7
                108      OTP_AESK0_0
                109      OTP_AESK0_1
                110      OTP_AESK0_2
                111      OTP_AESK0_3
                112      OTP_REE_SEGID
                113      OTP_REE_SECURITY_ENABLE
                114      OTP_BOOT_SECURITY_ENABLE
                115      OTP_MP_PROVISION_DONE
                116      OTP_SCS_AREA_SIZE_SEL
                117      OTP_REE_JTAG_PROTECTION_POLICY
                200      OTP_EMMC_BOOT_DISABLE
                201      OTP_SPI_BOOT_DISABLE
                202      OTP_DOLBY_AUDIO_DISABLE
                203      OTP_OEM_AUDIO_CUSTOMER_ID
                204      OTP_PRODUCTION_CHIP_FLAG
                205      OTP_USB_BOOT_DISABLE
                206      OTP_FIELD_MAX
)";

}  // namespace chipquery_test
