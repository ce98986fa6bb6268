#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>

#include "OrviaMenuModel/Tint.hpp"

class QFormLayout;
class QVBoxLayout;

namespace orvia {

/// One section of a settings pane's grouped form: an optional header, a box
/// of rows (a label on the left, its control on the right, or a whole-width
/// widget) and an optional footer under the box.
class FormSection : public QWidget {
public:
    explicit FormSection(const QString& header = QString(), QWidget* parent = nullptr);

    /// Each returns the row, to show or hide as a whole.
    QWidget* addRow(const QString& label, QWidget* field);
    QWidget* addRow(QWidget* label, QWidget* field);
    void addWidget(QWidget* widget);
    /// The explanatory text under the box; set again to change it.
    QLabel* setFooter(const QString& text);

private:
    QVBoxLayout* rows_;
    QLabel* footer_ = nullptr;
};

/// A label that shows its text as it is, never as markup.
QLabel* plainLabel(const QString& text, QWidget* parent = nullptr);
/// A caption-sized label in the secondary colour.
QLabel* secondaryLabel(const QString& text, QWidget* parent = nullptr);
/// A control's label of two lines: the title and, smaller below, the detail.
/// The detail label is named "<name>Detail" so it can be changed later.
QWidget* twoLineLabel(const QString& title, const QString& detail, const QString& name = QString());
/// A row of widgets, centred vertically, `spacing` apart.
QWidget* hRow(std::initializer_list<QWidget*> widgets, int spacing = 12);
/// A small turning busy indicator.
QWidget* smallSpinner();
/// Red, as errors are shown.
void makeErrorStyle(QWidget* widget);
/// One of the application's symbols, `side` pixels square, in `tint`.
QLabel* symbolLabel(const QString& name, Tint tint, int side = 14);

} // namespace orvia
