// The client library's checks on an operation before anything reaches the
// TEE, and the copy of the results back into the caller's operation.
#pragma once

#include "ta_param.h"

namespace vela_tee {

// Checks every parameter of `operation` (null means four TEEC_NONE) against
// the rules of the client API and builds the application's view in `out`.
// Memory references must name a shared memory block of `context`. Returns
// TEEC_SUCCESS or TEEC_ERROR_BAD_PARAMETERS.
TEEC_Result params_import(const TEEC_Operation* operation, const TEEC_Context* context,
                          TaParams& out);

// Copies output values and produced sizes back into `operation`.
void params_export(const TaParams& params, TEEC_Operation* operation);

}  // namespace vela_tee
