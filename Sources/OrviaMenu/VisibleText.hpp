#pragma once

#include <QString>

namespace orvia {

/// `text` with every character that can hide or disguise what follows it
/// (control characters other than line feed and tab, format characters such
/// as bidirectional overrides and zero-width marks, line and paragraph
/// separators) written out as
/// "⟨U+XXXX⟩", so an agent's text reads as it really is.
QString revealingHiddenCharacters(const QString& text);

} // namespace orvia
