#include "OrviaMenu/VisibleText.hpp"

#include <QChar>
#include <QList>
#include <QStringView>

namespace orvia {

QString revealingHiddenCharacters(const QString& text) {
    QString result;
    result.reserve(text.size());
    for (const char32_t code : QStringView(text).toUcs4()) {
        const QChar::Category category = QChar::category(code);
        const bool hidden = (category == QChar::Other_Control && code != U'\n' && code != U'\t') ||
                            category == QChar::Other_Format || category == QChar::Separator_Line ||
                            category == QChar::Separator_Paragraph;
        if (hidden)
            result += QStringLiteral("\u27E8U+%1\u27E9").arg(uint(code), 4, 16, QLatin1Char('0')).toUpper();
        else
            result += QString::fromUcs4(&code, 1);
    }
    return result;
}

} // namespace orvia
