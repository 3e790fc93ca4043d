// How much parallel work the process may count on.
#pragma once

#include <cstddef>

// UsableProcessors, defined here from the process's affinity mask.
#include "sim/system.h"

// Whether the process may run on more than one processor.
inline bool SeveralProcessors() { return UsableProcessors() > 1; }
