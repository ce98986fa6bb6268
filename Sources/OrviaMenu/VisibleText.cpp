#include "OrviaMenu/VisibleText.hpp"

#include "OrviaCore/UnicodeText.hpp"

namespace orvia {

QString revealingHiddenCharacters(const QString& text) {
    const std::string revealed = UnicodeText::hiddenCharactersWritten(text.toStdString(), [](std::string& out, char32_t c) {
        // Line feeds and tabs lay the text out here; they hide nothing.
        if (c == U'\n' || c == U'\t') out += static_cast<char>(c);
        else out += QStringLiteral("\u27E8U+%1\u27E9").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper().toStdString();
    });
    return QString::fromStdString(revealed);
}

} // namespace orvia
