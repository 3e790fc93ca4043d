// How much parallel work the process may count on.
#pragma once

#include <cstddef>

// The processors the process may run on, from its affinity mask; at least 1.
size_t UsableProcessors();
// Whether the process may run on more than one processor.
inline bool SeveralProcessors() { return UsableProcessors() > 1; }
