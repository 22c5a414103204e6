// The trusted application's view of one operation: four parameters with the
// direction already resolved and memory references turned into plain byte
// ranges, the way a trusted application receives them from its TEE.
#pragma once

#include <tee_client_api.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace vela_tee {

enum class TaParamType : uint32_t {
    None = 0,
    ValueInput = 1,
    ValueOutput = 2,
    ValueInout = 3,
    MemrefInput = 5,
    MemrefOutput = 6,
    MemrefInout = 7,
};

struct TaParam {
    TaParamType type = TaParamType::None;
    uint32_t a = 0;
    uint32_t b = 0;
    uint8_t* buffer = nullptr;
    // In: bytes the client made available. Out: bytes the application
    // produced, or the bytes it needs when it answers TEEC_ERROR_SHORT_BUFFER.
    std::size_t size = 0;
};

using TaParams = std::array<TaParam, 4>;

struct TaResult {
    TEEC_Result result = TEEC_SUCCESS;
    uint32_t origin = TEEC_ORIGIN_TRUSTED_APP;
};

// True when the four parameter types are exactly these.
inline bool ta_types_are(const TaParams& params, TaParamType p0, TaParamType p1, TaParamType p2,
                         TaParamType p3) {
    return params[0].type == p0 && params[1].type == p1 && params[2].type == p2 &&
           params[3].type == p3;
}

}  // namespace vela_tee
