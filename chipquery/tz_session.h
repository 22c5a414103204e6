// The one session per process with the factory trusted application.
#pragma once

#include <tee_client_api.h>

namespace chipquery {

// Opens the context and the session unless they are open. 0 when open, 1
// (after its line) when either step failed; the session is then closed.
int Factory_TZInitialize();

// Closes the session and finalizes the context if they are open.
void Factory_TZClose();

TEEC_Context* tz_context();
TEEC_Session* tz_session();

// Holds the session for one action: closes it when the action returns.
class SessionScope {
  public:
    SessionScope() = default;
    ~SessionScope() { Factory_TZClose(); }
    SessionScope(const SessionScope&) = delete;
    SessionScope& operator=(const SessionScope&) = delete;
};

}  // namespace chipquery
