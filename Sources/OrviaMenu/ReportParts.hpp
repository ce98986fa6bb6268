#pragma once

#include <QFont>
#include <QLabel>
#include <QString>
#include <QWidget>

#include "OrviaCore/AgentKind.hpp"
#include "OrviaMenuModel/Tint.hpp"

class QVBoxLayout;

namespace orvia {

/// The pieces the report window is built of: plain-text labels in a size
/// and tint, symbols, agent marks and the boxed sections of a grouped form.
namespace ReportParts {

/// Outside text shown as it is, never as markup, at `size` pixels.
QLabel* label(const QString& text, qreal size, Tint tint = Tint::none, QFont::Weight weight = QFont::Normal);
/// The symbol `name` in a square of side `size`.
QLabel* symbol(const QString& name, int size, Tint tint = Tint::none);
/// A symbol followed by a text, as one label row.
QWidget* symbolLabel(const QString& symbolName, const QString& text);
/// The agent's mark in a square of side `size`.
QWidget* agentLogo(const AgentKind& kind, int size);

/// One section of a grouped form: an optional header over a box of rows.
class Section : public QWidget {
public:
    explicit Section(const QString& header, QWidget* parent = nullptr);
    /// A title on the left and its value on the right.
    void addRow(const QString& title, QWidget* value);
    void addWidget(QWidget* widget);

private:
    QVBoxLayout* rows_;
};

} // namespace ReportParts

} // namespace orvia
