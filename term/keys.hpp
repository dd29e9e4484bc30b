// The names keys are given, for the bytes terminals send them as. The
// decoder finds the sequences; these tables name them.
#pragma once

#include <string>
#include <string_view>

namespace term {

// C0 control bytes and DEL: "ctrl+a", "enter", "tab", "backspace", "esc".
std::string controlName(unsigned char b);

// A key name with xterm's modifier parameter applied: "ctrl+shift+up".
std::string withModifiers(int mod, std::string_view base);

// The key of CSI letter (also as CSI 1;mod letter), of a CSI letter that
// takes no parameters, of SS3 and one byte, and of CSI number ~; empty when
// the table has none.
std::string_view csiLetterKey(char final);
std::string_view csiBareKey(char final);
std::string_view ss3Key(char c);
std::string_view csiNumberKey(int number);

// The key of ESC and one byte when that pair is a key of its own rather than
// alt and the byte's key; empty when it is not.
std::string_view escPairKey(char c);

}  // namespace term
