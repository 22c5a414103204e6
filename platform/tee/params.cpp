/*
 * Translates a client operation into the application's four parameters and carries the results
 * back. params_import resolves each 4-bit type into a direction plus a value pair or a byte range,
 * and stops at the first parameter that breaks a rule. The ranges point straight into the caller's
 * memory, so params_export has only values and sizes to copy. It needs the same operation again,
 * because the original types say which union member to fill.
 */
#include "params.h"

namespace vela_tee {
namespace {

// Each parameter takes four bits, the first one lowest: for 0x0061, index 0 gives 1 and index 1
// gives 6.
uint32_t type_of(uint32_t param_types, std::size_t index) {
    return (param_types >> (4 * index)) & 0xFu;
}

// A whole reference has no direction of its own, so the block's flags decide. A block made for
// both directions arrives as MemrefInout, even where the application wants a plain output.
TaParamType memref_type(uint32_t flags) {
    const bool in = (flags & TEEC_MEM_INPUT) != 0;
    const bool out = (flags & TEEC_MEM_OUTPUT) != 0;
    if (in && out) {
        return TaParamType::MemrefInout;
    }
    return out ? TaParamType::MemrefOutput : TaParamType::MemrefInput;
}

// A memory reference must name a block that this context allocated or registered.
bool parent_usable(const TEEC_SharedMemory* parent, const TEEC_Context* context) {
    return parent != nullptr && parent->imp.context == context &&
           (parent->buffer != nullptr || parent->size == 0);
}

TEEC_Result import_one(uint32_t type, const TEEC_Parameter& in, const TEEC_Context* context,
                       TaParam& out) {
    out = TaParam{};
    switch (type) {
        case TEEC_NONE:
            return TEEC_SUCCESS;
        case TEEC_VALUE_INPUT:
        case TEEC_VALUE_OUTPUT:
        case TEEC_VALUE_INOUT:
            // The cast works because TaParamType uses the same numbers as the client API for
            // values and temporary references. The caller's words are taken over for outputs as
            // well, so an output left unset by the application goes back unchanged.
            out.type = static_cast<TaParamType>(type);
            out.a = in.value.a;
            out.b = in.value.b;
            return TEEC_SUCCESS;
        case TEEC_MEMREF_TEMP_INPUT:
        case TEEC_MEMREF_TEMP_OUTPUT:
        case TEEC_MEMREF_TEMP_INOUT:
            // A null buffer is only the null memory reference of size 0.
            if (in.tmpref.buffer == nullptr && in.tmpref.size != 0) {
                return TEEC_ERROR_BAD_PARAMETERS;
            }
            out.type = static_cast<TaParamType>(type);
            out.buffer = static_cast<uint8_t*>(in.tmpref.buffer);
            out.size = in.tmpref.size;
            return TEEC_SUCCESS;
        case TEEC_MEMREF_WHOLE: {
            const TEEC_SharedMemory* parent = in.memref.parent;
            if (!parent_usable(parent, context)) {
                return TEEC_ERROR_BAD_PARAMETERS;
            }
            out.type = memref_type(parent->flags);
            out.buffer = static_cast<uint8_t*>(parent->buffer);
            out.size = parent->size;
            return TEEC_SUCCESS;
        }
        case TEEC_MEMREF_PARTIAL_INPUT:
        case TEEC_MEMREF_PARTIAL_OUTPUT:
        case TEEC_MEMREF_PARTIAL_INOUT: {
            const TEEC_SharedMemory* parent = in.memref.parent;
            if (!parent_usable(parent, context)) {
                return TEEC_ERROR_BAD_PARAMETERS;
            }
            // The direction asked for must be one the block was made for.
            const uint32_t needed = type - TEEC_MEMREF_WHOLE;  // 1 input, 2 output, 3 both
            // An output block has flag 2, and 2 & 3 is 2, so it refuses an in-out window; a block
            // with both flags serves all three directions.
            if ((parent->flags & needed) != needed) {
                return TEEC_ERROR_BAD_PARAMETERS;
            }
            // The window must lie inside the block; written so it cannot overflow.
            if (in.memref.offset > parent->size ||
                in.memref.size > parent->size - in.memref.offset) {
                return TEEC_ERROR_BAD_PARAMETERS;
            }
            // Partial types lie 8 above the temporary ones, so 0xE becomes 6, MemrefOutput.
            out.type = static_cast<TaParamType>(
                type - (TEEC_MEMREF_PARTIAL_INPUT - TEEC_MEMREF_TEMP_INPUT));
            // An offset equal to the block size passes with size 0; the pointer then stands just
            // past the end and no byte may be used.
            out.buffer = static_cast<uint8_t*>(parent->buffer) + in.memref.offset;
            out.size = in.memref.size;
            return TEEC_SUCCESS;
        }
        default:
            return TEEC_ERROR_BAD_PARAMETERS;
    }
}

bool is_output(TaParamType type) {
    return type == TaParamType::ValueOutput || type == TaParamType::ValueInout ||
           type == TaParamType::MemrefOutput || type == TaParamType::MemrefInout;
}

}  // namespace

TEEC_Result params_import(const TEEC_Operation* operation, const TEEC_Context* context,
                          TaParams& out) {
    out = TaParams{};
    if (operation == nullptr) {
        return TEEC_SUCCESS;
    }
    if ((operation->paramTypes >> 16) != 0) {
        return TEEC_ERROR_BAD_PARAMETERS;
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        const TEEC_Result result =
            import_one(type_of(operation->paramTypes, i), operation->params[i], context, out[i]);
        if (result != TEEC_SUCCESS) {
            // Drops the parameters already imported, so a refused operation leaves four empty
            // ones.
            out = TaParams{};
            return result;
        }
    }
    return TEEC_SUCCESS;
}

void params_export(const TaParams& params, TEEC_Operation* operation) {
    if (operation == nullptr) {
        return;
    }
    for (std::size_t i = 0; i < params.size(); ++i) {
        const TaParam& p = params[i];
        // Judged by the resolved type, since TEEC_MEMREF_WHOLE alone does not tell input from
        // output. Inputs keep what the caller wrote.
        if (!is_output(p.type)) {
            continue;
        }
        TEEC_Parameter& dst = operation->params[i];
        switch (type_of(operation->paramTypes, i)) {
            case TEEC_VALUE_OUTPUT:
            case TEEC_VALUE_INOUT:
                dst.value.a = p.a;
                dst.value.b = p.b;
                break;
            case TEEC_MEMREF_TEMP_OUTPUT:
            case TEEC_MEMREF_TEMP_INOUT:
                dst.tmpref.size = p.size;
                break;
            default:  // whole and partial references
                // A whole reference reports its size here too, although import ignored the field:
                // 0 before the call can be 8 after it.
                dst.memref.size = p.size;
                break;
        }
    }
}

}  // namespace vela_tee
