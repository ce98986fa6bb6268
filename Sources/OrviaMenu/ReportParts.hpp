#pragma once

#include <QString>
#include <QWidget>

#include "OrviaMenuModel/Tint.hpp"

class QVBoxLayout;

namespace orvia {

/// The pieces the report window is built of: symbols in a tint, and the
/// boxed sections of a grouped form.
namespace ReportParts {

/// The symbol `name` in a square of side `size`.
QWidget* symbol(const QString& name, int size, Tint tint = Tint::none);
/// A symbol followed by a text, as one label row.
QWidget* symbolLabel(const QString& symbolName, const QString& text);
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
