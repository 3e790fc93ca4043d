// Small descriptions that several tests load.
#pragma once

// Outputs sum and carry of inputs a and b.
inline constexpr const char* kHalfAdder =
    "<net>\n<input id='a'>\n<input id='b'>\n"
    "<gate type='xor'>\n<input id='a'>\n<input id='b'>\n<output id='s'>\n</gate>\n"
    "<gate type='and'>\n<input id='a'>\n<input id='b'>\n<output id='c'>\n</gate>\n"
    "<output id='s'>\n<output id='c'>\n</net>\n";
