/*
 * Rewrites text byte by byte so that control bytes become visible escapes.
 */
#include "platform/control_bytes.h"

namespace {

bool IsControl(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; }

}  // namespace

std::string EscapeControlBytes(std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    std::string shown;
    shown.reserve(text.size());
    for (unsigned char c : text) {
        if (!IsControl(c)) {
            shown += static_cast<char>(c);
            continue;
        }
        shown += "\\x";
        // High four bits first: ESC, 0x1b, gives index 1, then 11, hence 1b.
        shown += kHex[c >> 4];
        shown += kHex[c & 15];
    }
    return shown;
}
