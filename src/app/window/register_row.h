#pragma once
// One register's row of the status window: a round indicator with the register number over
// it, and beside it two small counters, one above the other.

#include <QColor>
#include <QLabel>
#include <QString>
#include <QWidget>

#include "app/context.h"

namespace qor3::window {

// The design-time colour of every indicator.
inline QColor unknownColour() { return QColor(224, 224, 224); }
// The indicator colour of a register after its last probe. A register above NumCasse is
// not configured and keeps the design-time colour.
QColor colourOf(ProbeState probe, bool configured);
// Seven digits, zero-padded: the counters' design-time text is "0000000".
QString counterText(long count);

// A filled circle with a bold text (the register number) centred over it.
class RoundIndicator : public QWidget {
  public:
    RoundIndicator(const QString& text, QWidget* parent);
    QColor colour() const { return colour_; }
    void setColour(const QColor& colour);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString text_;
    QColor colour_ = unknownColour();
};

class RegisterRow : public QWidget {
  public:
    // Geometry in pixels, relative to the parent (the register frame).
    RegisterRow(int number, QWidget* parent);

    // Shows the register's status; `configured` is false for registers above NumCasse.
    void display(const RegisterStatus& status, bool configured);

    QColor colour() const { return indicator_->colour(); }
    const QWidget& indicator() const { return *indicator_; }
    QString linesText() const { return lines_->text(); }
    QString barcodesText() const { return barcodes_->text(); }

  private:
    RoundIndicator* indicator_;
    QLabel* lines_;     // upper counter: receipt lines imported today
    QLabel* barcodes_;  // lower counter: barcodes taken over today
};

}  // namespace qor3::window
