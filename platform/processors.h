// How much parallel work the process may count on.
#pragma once

// Whether the process may run on more than one processor.
bool SeveralProcessors();
