// camhost's exit statuses (README.md, "Exit statuses").
#pragma once

namespace camhost {

enum ExitStatus : int {
    kExitOk = 0,        // the run ended (time up, SIGINT or SIGTERM); outputs complete
    kExitUsage = 2,     // bad command line
    kExitTuning = 3,    // tuning file missing, refused, or not fit for the run asked
    kExitDevice = 4,    // the driver or the device failed (status and text printed)
    kExitOutput = 5,    // an output cannot be written (nothing presented as whole)
    kExitInput = 6,     // the frames to inject cannot be read or do not fit
    kExitReadBack = 7,  // outputs complete, but some units could not be read back
};

}  // namespace camhost
