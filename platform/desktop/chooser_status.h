// How gatesim-choose tells gatesim what became of the dialog: its exit status, and on a choice the
// file's absolute path on standard output followed by one LF.
#pragma once

namespace chooser_status {
inline constexpr int kChosen = 0;
inline constexpr int kCancelled = 10;
// No display could be opened or no dialog shown. Any other status, or death by a signal, means the
// chooser failed as well.
inline constexpr int kNoDialog = 11;
}  // namespace chooser_status
