// provtool end to end on a simulated board: a pack with every application-key
// kind built by otppack and provisioned in full, the refusal of a second run,
// the EVT flow, the command line and its exit statuses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "board.h"
#include "pack_fixture.h"

namespace provtool_test {
namespace {

// Every application-key kind with its progress line and key-store file,
// typed from the kind table.
struct KindRow {
    uint32_t kind;
    const char* progress;  // "" for none
    const char* file;
};
const KindRow kKindRows[] = {
    {10, "process HDCP_Key", "HDCP_Key.store"},
    {11, "process Store the Mac address data", "MAC_ADDR"},
    {12, "process Store the Netflix ESN key data", "Netflix_ESN_PreShareKey.store"},
    {13, "process Secure Store: Netflix Web Secret", "Netflix_Web_Secret.store"},
    {14, "process Secure store: WM DRM Keys:", "WMDRM_Key.store"},
    {15, "process secure store: Windows Media DRM Cert template", "devcerttemplate.dat"},
    {16, "process Secure store: CSS Keys:", "CSS_Key.store"},
    {18, "process Secure store: PANDORA Secret:", "PANDORA_Secret.store"},
    {19, "process Secure store: SUNEXT Key:", "SUNEXT_Key.store"},
    {20, "process Secure store: ULPK Key (ULI Format):", "ulpk.all"},
    {21, "process Secure store: WVK Key (version 2):", "kb.bin"},
    {22, "process Secure store: OEM ICA Key:", "client-ca-2.pem"},
    {23, "process Secure store: GTV Gen3 ICA Key:", "client-ca-1.pem"},
    {24, "process Secure store: GTV CA Key:", "client-ca-0.pem"},
    {25, "process Secure store: GCA Client Certificate:", "client.crt"},
    {26, "process Secure store: GCA Client Key:", "client.key"},
    {27, "process Secure store: PlayReady Key:", "PLAYREADY_Key.store"},
    {28, "process Secure store: bgroup Certificate:", "bgroupcert.dat"},
    {29, "process Secure store: HDCP2X private Key:", "HDCP20RX_Priv.store"},
    {30, "process Secure store: HDCP2X Local constant:", "HDCP20_LC.store"},
    {31, "process Secure store: HDCP2X dn key:", "HDCP20RX_dn.store"},
    {32, "process Secure store: HDCP2X certificate:", "HDCP20RX_Certx"},
    {33, "process Secure store: Customer blob:", "CustBlob.bin"},
    {34, "process Secure store: UEI Key:", "UEI.Key"},
    {35, "", "HDCP2X_WIDI.store"},
    {36, "", "MobiTV_key.bin"},
    {37, "", "MobiTV_cert.pem"},
    {38, "", "DTCP_PVK.store"},
    {39, "", "DTCP_cert"},
    {40, "", "DTCP_RNG.store"},
    {41, "process Secure store: VUDU Key:", "VuduCommonKey.store"},
    {42, "process HDCPRX_Key", "HDCPRX_Key.store"},
    {43, "process Secure store: MARLIN Key:", "MARLIN_SKB_KEY.store"},
    {44, "process Secure store: MARLIN CERT:", "MARLIN_PRIV_KEY.bin"},
    {45, "process Secure store: CIPLUS Key:", "CIP_TZ_KEY.store"},
    {46, "process Secure store: CIPLUS CERT:", "CIP_NTZ_KEY.bin"},
    {47, "process Secure store: ICP PKG:", "ICP_KEY.bin"},
    {48, "process Secure store: DTCP PKG:", "DTCPEL_KEY.bin"},
    {49, "process Secure store: HDCP2X Reserved private Key:", "HDCP20RX_Priv_R.store"},
    {50, "process Secure store: HDCP2X Reserved Local constant:", "HDCP20_LC_R.store"},
    {51, "process Secure store: HDCP2X Reserved dn key:", "HDCP20RX_dn_R.store"},
    {52, "process Secure store: HDCP2X Reserved certificate:", "HDCP20RX_Certx_R"},
    {53, "process Secure store: GKEY Key:", "GKEY_Key.store"},
    {54, "process Secure store: CUSTOMER TA:", "CUSTOMER_TA.store"},
    {55, "process Secure store: HDCP2X private Key Padded:", "HDCP20RX_Priv_Padded.store"},
    {58, "process Secure store: RPMB Key:", "RPMB_Key.store"},
    {60, "process Secure store: WM DRM 3.0 Keys:", "WMDRM30_Key.store"},
    {61, "process secure store: Windows Media DRM Cert template 30", "devcerttemplate30.dat"},
    {62, "process Secure store: PlayReady 3.0 Key:", "PLAYREADY30_Key.store"},
    {63, "process Secure store: bgroup Certificate 3.0:", "bgroupcert30.dat"},
    {65, "process Secure store: Carrier Billing:", "CarrierBilling_rsakey.store"},
    {66, "process Secure store: Cisco VSSS Key:", "CiscoVSSS_rsakey.store"},
    {67, "process Secure store: Cisco VSSS Certificate:", "cisco_vsss_cert.bin"},
    {68, "process Secure store: Carrier Billing Public Key:", "CarrierBilling_rsakey.pub"},
    {69, "process Secure store: KM2 Key:", "KM_key.store"},
    {70, "process Secure store: KM2 Certificate:", "KM.cert"},
    {71, "process Secure store: PlayReady 4.0 Key:", "PLAYREADY40_Key.store"},
    {72, "process Secure store: bgroup Certificate 4.0:", "bgroupcert40.dat"},
    {73, "process Secure store: Customer blob 1:", "CustBlob1.bin"},
    {74, "process Secure store: Customer blob 2:", "CustBlob2.bin"},
};

std::string pattern(std::size_t length, unsigned seed) {
    std::string s(length, '\0');
    for (std::size_t i = 0; i < length; ++i) {
        s[i] = static_cast<char>((seed * 31 + i * 7 + i / 251) & 0xFF);
    }
    return s;
}

// Key data per kind: the MAC address record holds 20 bytes, the ULPK record
// 256; the others 5 to 11 bytes, so that padding is exercised.
std::string key_data(uint32_t kind) {
    if (kind == 11) {
        return "00:11:22:33:44:55" + std::string("\x01\x02\x03", 3);
    }
    return pattern(kind == 20 ? 256 : 5 + kind % 7, kind);
}

std::string sha1_text(const std::string& data) {
    const Bytes digest = sha1_of(Bytes(data.begin(), data.end()));
    return std::string(digest.begin(), digest.end());
}

// The trusted application's call log, line by line.
const std::string kInit = "InitializeContext name=NULL -> 0x00000000\n";
const std::string kOpen =
    "OpenSession uuid=1316a183-894d-43fe-9893-bb946ae10420 login=1 data=NULL op=NULL "
    "origin=NULL -> 0x00000000/4\n";
const std::string kAlloc = "AllocateSharedMemory size=1280 flags=0x1 -> 0x00000000\n";
const std::string kInvoke =
    "InvokeCommand cmd=0xE001 types=0x000D p0=m(0,1280/1280) origin=NULL -> 0x00000000/4\n";
const std::string kRelease = "ReleaseSharedMemory size=1280\n";

const std::string kMtd1Info = "mtd device type[3], flags[c00] size[200000] erasesize[10000]\n";
const std::string kMtdKeyInfo = "mtd device type[3], flags[c00] size[20000] erasesize[10000]\n";

class Provisioning : public Board {
  protected:
    // Secure boot keys: OEM_CUSTK longer than its 1024 bytes, so OEM_EXT_RSA
    // overwrites its tail in the key image.
    const std::string custk_ = pattern(1100, 9);
    const std::string ext_rsa_ = pattern(4096, 56);
    const std::string root_rsa_ = pattern(700, 57);
    const std::string production_ = pattern(200000, 99);
    const std::string layout_ = pattern(1280, 1);

    // A manifest with the boot keys first, then every other kind in order.
    std::string build_full_pack() {
        std::string manifest = "unique_id a1b2c3d4\notp_layout layout.bin\n";
        write(root_ / "layout.bin", layout_);
        const std::pair<uint32_t, const std::string*> boot[] = {
            {9, &custk_}, {56, &ext_rsa_}, {57, &root_rsa_}};
        auto add_key = [&](uint32_t kind, const std::string& data) {
            const std::string number = std::to_string(kind);
            const std::string file = std::string("k").append(number);
            write(root_ / file, data);
            manifest.append("key ").append(number).append(" ").append(file).append("\n");
        };
        for (const auto& [kind, data] : boot) {
            add_key(kind, *data);
        }
        for (const KindRow& row : kKindRows) {
            add_key(row.kind, key_data(row.kind));
        }
        write(root_ / "manifest", manifest);
        const auto built =
            vela_test::run_program({OTPPACK_PATH, "build", path("manifest"), path("pack.bin")});
        EXPECT_EQ(built.status, 0) << built.err;
        return path("pack.bin");
    }
};

TEST_F(Provisioning, FullFlowWithEveryKindThenASecondRunIsRefused) {
    const std::string pack = build_full_pack();
    write(keystore() / "production.subimg", production_);
    write(keystore() / "production.subimg.hash", sha1_text(production_));
    // Old flash content that the writes must keep outside their blocks.
    const std::string old_key_area = pattern(0x20000, 12);
    write(flash() / "mtd12", old_key_area);
    write(flash() / "mtd13", old_key_area);
    write(flash() / "mtd1", pattern(0x200000, 1));

    std::string expected = "Full factory flow\nHash check is ok\n";
    for (const KindRow& row : kKindRows) {
        expected += *row.progress ? std::string(row.progress) + "\n" : "";
    }
    for (const KindRow& row : kKindRows) {
        expected += std::string("\tStatus ") + row.file + " :   Valid\n";
    }
    expected +=
        "process OEM_CUSTK.store, uKeySize = 1100\n"
        "process OEM_EXT_RSA.store, uKeySize = 4096\n"
        "process OEM_ROOT_RSA.store, uKeySize = 700\n"
        "process production preboot\n";
    for (int k = 0; k < 8; ++k) {
        expected += kMtd1Info;
    }
    expected += kMtdKeyInfo + kMtdKeyInfo +
                "process Store the OTP key Layout\n"
                "Success to program otp package\n";

    const auto run = provtool({pack}, {"VELA_TEE_LOG=" + path("tee.log")});
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(read(path("tee.log")), kInit + kOpen + kAlloc + kInvoke + kRelease);
    EXPECT_EQ(run.err, "");  // no write over unerased flash, no misuse of the TEE API
    EXPECT_EQ(run.status, 0);

    // The key store: every file with its companion, owner-only, nothing else.
    std::set<std::string> names = {"Unique_ID.bin", "keyinjection.done", "ulpk.dat",
                                   "ulpk_transit.dat"};
    for (const KindRow& row : kKindRows) {
        const std::string data = key_data(row.kind);
        const std::string stored = row.kind == 11 ? data.substr(0, 17) : data;
        EXPECT_TRUE(read(keystore() / row.file) == stored) << row.file;
        EXPECT_TRUE(read(keystore() / (std::string(row.file) + ".hash")) == sha1_text(stored))
            << row.file;
        names.insert(row.file);
        names.insert(std::string(row.file) + ".hash");
    }
    EXPECT_EQ(keystore_names(), names);
    for (const std::string& name : names) {
        struct stat st {};
        ASSERT_EQ(::stat((keystore() / name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
    }
    const std::string ulpk = key_data(20);
    EXPECT_TRUE(read(keystore() / "ulpk.dat") == ulpk.substr(0, 96));
    EXPECT_TRUE(read(keystore() / "ulpk_transit.dat") == ulpk.substr(96, 144));
    EXPECT_EQ(read(keystore() / "Unique_ID.bin"), "\xa1\xb2\xc3\xd4");
    EXPECT_EQ(read(keystore() / "keyinjection.done"), std::string(4, '\0'));

    // Preboot area: the root key over production.subimg, zero to the end, eight times.
    std::string preboot = root_rsa_ + production_.substr(root_rsa_.size());
    preboot.resize(262144, '\0');
    std::string mtd1;
    for (int k = 0; k < 8; ++k) {
        mtd1 += preboot;
    }
    EXPECT_TRUE(read(flash() / "mtd1") == mtd1);
    std::string erases1;
    for (int block = 0; block < 32; ++block) {
        erases1 += std::to_string(block) + " 1\n";
    }
    EXPECT_EQ(read(flash() / "mtd1.erases"), erases1);

    // Key areas: OEM_CUSTK, OEM_EXT_RSA from 1024 on, the rest of the first
    // block as it was, the second block untouched.
    const std::string key_image = custk_.substr(0, 1024) + ext_rsa_;
    for (const char* device : {"mtd12", "mtd13"}) {
        EXPECT_TRUE(read(flash() / device) == key_image + old_key_area.substr(5120)) << device;
        EXPECT_EQ(read(flash() / (std::string(device) + ".erases")), "0 1\n1 0\n") << device;
    }

    // The layout reached the chip once, unchanged.
    EXPECT_EQ(state_line("layout_programs"), "layout_programs 1");
    EXPECT_TRUE(burnt_layout() == layout_);

    // A second run stops at the done-marker before the pack is read.
    const auto second = provtool({pack});
    EXPECT_EQ(second.out,
              "Full factory flow\n"
              "Already run key injection on this board!"
              "Error! Key injection is already done on this board\n"
              "main,208 fail to invoke progam :0x00000007\n");
    EXPECT_EQ(second.status, 251);
    EXPECT_EQ(state_line("layout_programs"), "layout_programs 1");
}

// Output nobody reads (a pipe closed early) must not end the run: killed by
// SIGPIPE when its output is flushed, it would report a provisioned board
// as failed, or stop halfway between burning the OTP and writing the marker.
TEST_F(Provisioning, AClosedOutputPipeDoesNotStopTheRun) {
    const std::string pack = build_full_pack();
    write(keystore() / "production.subimg", production_);
    write(keystore() / "production.subimg.hash", sha1_text(production_));
    EXPECT_EQ(provtool_into_closed_pipe({pack}), 0);
    EXPECT_TRUE(fs::exists(keystore() / "keyinjection.done"));
    EXPECT_EQ(state_line("layout_programs"), "layout_programs 1");
    // The refused second run ends with its own status, not a signal.
    EXPECT_EQ(provtool_into_closed_pipe({pack}), 251);
    write(root_ / "layout.bin", layout_);
    EXPECT_EQ(provtool_into_closed_pipe({path("layout.bin")}), 0);
}

// A 1280-byte file is a bare OTP layout, whatever it holds; the marker and
// the key store play no part.
TEST_F(Provisioning, EvtFlowProgramsABareLayout) {
    write(keystore() / "keyinjection.done", std::string(4, '\0'));
    write(root_ / "layout.bin", layout_);
    const auto run = provtool({path("layout.bin")}, {"VELA_TEE_LOG=" + path("tee.log")});
    EXPECT_EQ(run.out, "EVT factory flow\nSuccess to program otp package\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read(path("tee.log")), kInit + kOpen + kAlloc + kInvoke + kRelease);
    EXPECT_TRUE(burnt_layout() == layout_);
    EXPECT_EQ(keystore_names(), std::set<std::string>{"keyinjection.done"});
    EXPECT_FALSE(fs::exists(flash() / "mtd1"));
}

// Every failure of the OTP programming, in the EVT flow, ends with code 1.
TEST_F(Provisioning, EvtFlowFailures) {
    write(root_ / "layout.bin", layout_);
    write(root_ / "cleared.bin", std::string(1280, '\0'));
    struct Case {
        const char* name;
        std::vector<std::string> env;
        std::string file;
        std::string lines;
        std::string calls;  // the trusted application's call log
    } const cases[] = {
        {"context",
         {"VELA_TEE_FAIL_INIT=0xFFFF0000"},
         "layout.bin",
         "OTP_TZInitialize:78: ret=0xffff0000\nTZ initialize failed\n",
         "InitializeContext name=NULL -> 0xFFFF0000\n"},
        {"session",
         {"VELA_TEE_FAIL_OPEN=0xFFFF0008"},
         "layout.bin",
         "OTP_TZInitialize:97: ret=0xffff0008\nTZ initialize failed\n",
         kInit + "OpenSession uuid=1316a183-894d-43fe-9893-bb946ae10420 login=1 data=NULL op=NULL "
                 "origin=NULL -> 0xFFFF0008/3\nFinalizeContext\n"},
        // Nothing was allocated, so nothing is released.
        {"shared memory",
         {"VELA_TEE_FAIL_ALLOC=0xFFFF000C"},
         "layout.bin",
         "TEEC_AllocateSharedMemory ShmOtpPack fail\n",
         kInit + kOpen + "AllocateSharedMemory size=1280 flags=0x1 -> 0xFFFF000C\n"},
        {"command",
         {"VELA_TEE_FAIL_INVOKE=0xE001:0xFFFF0006"},
         "layout.bin",
         "ZR_OTP_VIV_Layout_Program:186: ret=0xffff0006\n",
         kInit + kOpen + kAlloc +
             "InvokeCommand cmd=0xE001 types=0x000D p0=m(0,1280/1280) origin=NULL -> "
             "0xFFFF0006/4\n" +
             kRelease},
        // The chip burnt layout.bin in the first run: clearing bits fails.
        {"burnt bits",
         {},
         "cleared.bin",
         "ZR_OTP_VIV_Layout_Program:186: ret=0xff000001\n",
         kInit + kOpen + kAlloc +
             "InvokeCommand cmd=0xE001 types=0x000D p0=m(0,1280/1280) origin=NULL -> "
             "0xFF000001/4\n" +
             kRelease},
    };
    ASSERT_EQ(provtool({path("layout.bin")}).status, 0);
    for (const Case& c : cases) {
        fs::remove(path("tee.log"));
        std::vector<std::string> env = c.env;
        env.push_back("VELA_TEE_LOG=" + path("tee.log"));
        const auto run = provtool({path(c.file)}, env);
        EXPECT_EQ(run.out,
                  "EVT factory flow\n" + c.lines + "main,208 fail to invoke progam :0x00000001\n")
            << c.name;
        EXPECT_EQ(run.err, "") << c.name;
        EXPECT_EQ(run.status, 251) << c.name;
        EXPECT_EQ(read(path("tee.log")), c.calls) << c.name;
        EXPECT_EQ(state_line("layout_programs"), "layout_programs 1") << c.name;
    }
}

TEST_F(Provisioning, CommandLineAndExitStatuses) {
    write(root_ / "pack.bin", "x");
    const std::string usage = std::string("usage: ") + PROVTOOL_PATH + " [-f] OTP_PACK_FILE\n";
    struct Case {
        std::vector<std::string> args;
        std::string out;
        int status;
    } const cases[] = {
        {{}, usage, 255},
        {{"-f", path("pack.bin")}, usage, 255},
        {{path("pack.bin"), path("pack.bin")}, usage, 255},
        {{path("missing.bin")}, "Error! Failed to open: " + path("missing.bin") + "\n", 252},
        // A directory opens, but holds no pack to read.
        {{keystore().string()}, "Error! Failed to open: " + keystore().string() + "\n", 252},
    };
    for (const Case& c : cases) {
        const auto run = provtool(c.args);
        EXPECT_EQ(run.out, c.out) << c.args.size();
        EXPECT_EQ(run.status, c.status) << c.args.size();
    }
    EXPECT_TRUE(fs::is_empty(keystore()));
}

}  // namespace
}  // namespace provtool_test
