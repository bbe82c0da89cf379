#pragma once
// One register's row of the status window: a round indicator with the register number over
// it; beside it two small labelled counters, one above the other; then the time of the
// register's last clean sync above its failure, if any. A row above the configured number
// of registers is dimmed.

#include <QColor>
#include <QLabel>
#include <QString>
#include <QWidget>
#include <string>

#include "app/context.h"

namespace qor3::window {

// The design-time colour of every indicator.
inline QColor unknownColour() { return QColor(224, 224, 224); }
// The indicator colour of a register after its last probe. A register above registerCount is
// not configured and keeps the design-time colour.
QColor colourOf(ProbeState probe, bool configured);
// The colour of a register that answers but whose chain failed (its last error stands).
inline QColor failingColour() { return QColor(170, 80, 200); }
// The indicator colour of a register's status: failingColour() when it answered and its
// last error stands, else the colour of its probe.
QColor colourOf(const RegisterStatus& status, bool configured);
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
    RegisterRow(int number, QWidget* parent);

    // Shows the register's status; `configured` is false for registers above registerCount.
    // `now` ("YYYY-MM-DD HH:MM:SS") decides whether the last sync is shown with its day.
    void display(const RegisterStatus& status, bool configured, const std::string& now);

    QColor colour() const { return indicator_->colour(); }
    const QWidget& indicator() const { return *indicator_; }
    QString linesText() const { return lines_->text(); }
    QString barcodesText() const { return barcodes_->text(); }
    QString syncText() const { return sync_->text(); }
    QString failureText() const { return failure_->text(); }

  private:
    RoundIndicator* indicator_;
    QLabel* lines_;     // upper counter: receipt lines imported today
    QLabel* barcodes_;  // lower counter: barcodes taken over today
    QLabel* sync_;      // the time of the last clean sync
    QLabel* failure_;   // the last error, in the row itself
};

}  // namespace qor3::window
