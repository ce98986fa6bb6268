#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace orvia {

/// A 7-point dot, green when on and faint when off, and a text beside it in
/// the secondary colour.
class StatusText : public QWidget {
public:
    explicit StatusText(QWidget* parent = nullptr);

    void set(bool on, const QString& text);
    bool isOn() const { return on_; }
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool on_ = false;
    QWidget* dot_;
    QLabel* label_;
};

} // namespace orvia
