// What the command line's exit status tells a calling script.
#pragma once

namespace kelpmoor::cli {

enum ExitCode : int {
    kExitDone = 0,
    kExitUsage = 2,
    kExitLoginFailed = 3,
    kExitHarvestFailed = 4,
    kExitOutputFailed = 5,
    kExitIncomplete = 6,     // the results are written, but pages failed or the login expired
    kExitArchiveFailed = 7,  // a backup could not be found or read (damaged, in use, newer), or
                             // a harvest could not write its backup (its results are written)
    kExitInterrupted = 130,  // the shell's convention for a run ended by Ctrl-C
};

}  // namespace kelpmoor::cli
