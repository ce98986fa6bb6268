#pragma once

#include <string_view>

namespace orvia {

/// A few rules of TOML's grammar, checked before the TOML library sees a
/// text: the library (toml++ 3.3) reaches undefined behaviour or a failed
/// assertion on some texts that break them instead of reporting an error.
namespace TOMLPrecheck {

/// False when the text has a control character other than tab, line feed
/// and carriage return anywhere; a character outside ASCII where only a
/// string or a comment may hold one; or a table header ("[" or "[[") whose
/// key does not begin with a bare-key character or a quote. Such a text is
/// not TOML. True says only that the library may parse the text.
bool admits(std::string_view text);

} // namespace TOMLPrecheck

} // namespace orvia
