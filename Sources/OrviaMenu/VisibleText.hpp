#pragma once

#include <QString>

namespace orvia {

/// `text` with every character that can hide or disguise what follows it
/// (as `UnicodeText::hiddenCharactersWritten` finds them; line feeds and
/// tabs stay) written out as "⟨U+XXXX⟩", so an agent's text reads as it
/// really is.
QString revealingHiddenCharacters(const QString& text);

} // namespace orvia
