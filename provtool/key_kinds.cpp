/*
 * Translates a key kind number from a pack into the line to print and the key-store file to write,
 * by binary search in a constant table sorted by kind. Callers get a pointer to a row, which they
 * do not own and which stays valid for the whole run, or null for a number that has no row. A row
 * may itself hold null pointers: without a progress line the key is stored silently, and without a
 * file name it is not meant for the key store at all, so callers have to sort out those kinds
 * before they use the name.
 */
#include "key_kinds.h"

#include <algorithm>
#include <array>

namespace provtool {

namespace {

// Rows hold kind, progress line and file name, and the array takes its length from the list, so a
// new row needs no count changed. It must go in at its numeric place. Its file name should be
// unused by other rows and differ from ulpk.dat and ulpk_transit.dat, which app_keys.cpp writes
// beside ulpk.all. A row without a file name also has to be known to is_boot_key there.
constexpr std::array kKinds = {
    KeyKind{9, nullptr, nullptr},  // OEM_CUSTK, loaded for the key areas
    KeyKind{10, "process HDCP_Key", "HDCP_Key.store"},
    KeyKind{11, "process Store the Mac address data", "MAC_ADDR"},
    KeyKind{12, "process Store the Netflix ESN key data", "Netflix_ESN_PreShareKey.store"},
    KeyKind{13, "process Secure Store: Netflix Web Secret", "Netflix_Web_Secret.store"},
    KeyKind{14, "process Secure store: WM DRM Keys:", "WMDRM_Key.store"},
    KeyKind{15, "process secure store: Windows Media DRM Cert template", "devcerttemplate.dat"},
    KeyKind{16, "process Secure store: CSS Keys:", "CSS_Key.store"},
    KeyKind{18, "process Secure store: PANDORA Secret:", "PANDORA_Secret.store"},
    KeyKind{19, "process Secure store: SUNEXT Key:", "SUNEXT_Key.store"},
    KeyKind{20, "process Secure store: ULPK Key (ULI Format):", "ulpk.all"},
    KeyKind{21, "process Secure store: WVK Key (version 2):", "kb.bin"},
    KeyKind{22, "process Secure store: OEM ICA Key:", "client-ca-2.pem"},
    KeyKind{23, "process Secure store: GTV Gen3 ICA Key:", "client-ca-1.pem"},
    KeyKind{24, "process Secure store: GTV CA Key:", "client-ca-0.pem"},
    KeyKind{25, "process Secure store: GCA Client Certificate:", "client.crt"},
    KeyKind{26, "process Secure store: GCA Client Key:", "client.key"},
    KeyKind{27, "process Secure store: PlayReady Key:", "PLAYREADY_Key.store"},
    KeyKind{28, "process Secure store: bgroup Certificate:", "bgroupcert.dat"},
    KeyKind{29, "process Secure store: HDCP2X private Key:", "HDCP20RX_Priv.store"},
    KeyKind{30, "process Secure store: HDCP2X Local constant:", "HDCP20_LC.store"},
    KeyKind{31, "process Secure store: HDCP2X dn key:", "HDCP20RX_dn.store"},
    KeyKind{32, "process Secure store: HDCP2X certificate:", "HDCP20RX_Certx"},
    KeyKind{33, "process Secure store: Customer blob:", "CustBlob.bin"},
    KeyKind{34, "process Secure store: UEI Key:", "UEI.Key"},
    KeyKind{35, nullptr, "HDCP2X_WIDI.store"},
    KeyKind{36, nullptr, "MobiTV_key.bin"},
    KeyKind{37, nullptr, "MobiTV_cert.pem"},
    KeyKind{38, nullptr, "DTCP_PVK.store"},
    KeyKind{39, nullptr, "DTCP_cert"},
    KeyKind{40, nullptr, "DTCP_RNG.store"},
    KeyKind{41, "process Secure store: VUDU Key:", "VuduCommonKey.store"},
    KeyKind{42, "process HDCPRX_Key", "HDCPRX_Key.store"},
    KeyKind{43, "process Secure store: MARLIN Key:", "MARLIN_SKB_KEY.store"},
    KeyKind{44, "process Secure store: MARLIN CERT:", "MARLIN_PRIV_KEY.bin"},
    KeyKind{45, "process Secure store: CIPLUS Key:", "CIP_TZ_KEY.store"},
    KeyKind{46, "process Secure store: CIPLUS CERT:", "CIP_NTZ_KEY.bin"},
    KeyKind{47, "process Secure store: ICP PKG:", "ICP_KEY.bin"},
    KeyKind{48, "process Secure store: DTCP PKG:", "DTCPEL_KEY.bin"},
    KeyKind{49, "process Secure store: HDCP2X Reserved private Key:", "HDCP20RX_Priv_R.store"},
    KeyKind{50, "process Secure store: HDCP2X Reserved Local constant:", "HDCP20_LC_R.store"},
    KeyKind{51, "process Secure store: HDCP2X Reserved dn key:", "HDCP20RX_dn_R.store"},
    KeyKind{52, "process Secure store: HDCP2X Reserved certificate:", "HDCP20RX_Certx_R"},
    KeyKind{53, "process Secure store: GKEY Key:", "GKEY_Key.store"},
    KeyKind{54, "process Secure store: CUSTOMER TA:", "CUSTOMER_TA.store"},
    KeyKind{55, "process Secure store: HDCP2X private Key Padded:", "HDCP20RX_Priv_Padded.store"},
    KeyKind{56, nullptr, nullptr},  // OEM_EXT_RSA, loaded for the key areas
    KeyKind{57, nullptr, nullptr},  // OEM_ROOT_RSA, loaded for the preboot area
    KeyKind{58, "process Secure store: RPMB Key:", "RPMB_Key.store"},
    KeyKind{60, "process Secure store: WM DRM 3.0 Keys:", "WMDRM30_Key.store"},
    KeyKind{61, "process secure store: Windows Media DRM Cert template 30",
            "devcerttemplate30.dat"},
    KeyKind{62, "process Secure store: PlayReady 3.0 Key:", "PLAYREADY30_Key.store"},
    KeyKind{63, "process Secure store: bgroup Certificate 3.0:", "bgroupcert30.dat"},
    KeyKind{65, "process Secure store: Carrier Billing:", "CarrierBilling_rsakey.store"},
    KeyKind{66, "process Secure store: Cisco VSSS Key:", "CiscoVSSS_rsakey.store"},
    KeyKind{67, "process Secure store: Cisco VSSS Certificate:", "cisco_vsss_cert.bin"},
    KeyKind{68, "process Secure store: Carrier Billing Public Key:", "CarrierBilling_rsakey.pub"},
    KeyKind{69, "process Secure store: KM2 Key:", "KM_key.store"},
    KeyKind{70, "process Secure store: KM2 Certificate:", "KM.cert"},
    KeyKind{71, "process Secure store: PlayReady 4.0 Key:", "PLAYREADY40_Key.store"},
    KeyKind{72, "process Secure store: bgroup Certificate 4.0:", "bgroupcert40.dat"},
    KeyKind{73, "process Secure store: Customer blob 1:", "CustBlob1.bin"},
    KeyKind{74, "process Secure store: Customer blob 2:", "CustBlob2.bin"},
};

// The binary search relies on this order, so a misplaced row stops the build instead of making
// lookups miss. Equal neighbours would pass the test, and the search would then return the first
// of them.
static_assert(std::is_sorted(kKinds.begin(), kKinds.end(),
                             [](const KeyKind& a, const KeyKind& b) { return a.kind < b.kind; }));

}  // namespace

const KeyKind* key_kind_find(uint32_t kind) {
    // Finds the first row whose kind is not below the one asked for, which need not be a match: 17
    // has no row and lands on 18. Holding the result as const auto* needs a standard library whose
    // std::array iterators are plain pointers.
    const auto* row = std::lower_bound(kKinds.begin(), kKinds.end(), kind,
                                       [](const KeyKind& k, uint32_t v) { return k.kind < v; });
    // The end test must come first, since a kind above 74 lands past the last row, where nothing
    // may be read. The comparison then turns a near miss, such as 59 landing on 60, into null.
    return row != kKinds.end() && row->kind == kind ? row : nullptr;
}

}  // namespace provtool
