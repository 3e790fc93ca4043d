// Text from a file, a name or a peer program as a message shows it on a terminal: no byte of it can
// move the cursor, ring the bell, set the title or write the clipboard (an OSC 52 sequence).
#pragma once

#include <string>
#include <string_view>

// C0 control bytes other than tab, and DEL, written as \xNN with two lower-case hex digits (ESC as
// \x1b); every other byte, the backslash and the bytes from 0x80 included, stays as it is. Text
// without control bytes is returned unchanged, so escaping twice gives what escaping once does.
std::string EscapeControlBytes(std::string_view text);
