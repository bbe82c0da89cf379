#include "app/window/register_row.h"

#include <QFont>
#include <QPainter>

#include "app/window/twips.h"

namespace qor3::window {
namespace {

// Within a row, in twips: the indicator on the left, the counters beside it.
constexpr int kRowWidth = 2400, kRowHeight = 600;
constexpr int kIndicatorLeft = 120, kIndicatorTop = 30, kIndicatorSide = 540;
constexpr int kCounterLeft = 840, kCounterWidth = 1440, kCounterHeight = 270;
constexpr int kUpperCounterTop = 30, kLowerCounterTop = 300;

constexpr double kNumberPoints = 9.75;
constexpr double kCounterPoints = 7.5;

QLabel* counter(QWidget* parent, int top) {
    auto* label = new QLabel(counterText(0), parent);
    QFont font = label->font();
    font.setPointSizeF(kCounterPoints);
    font.setBold(false);  // the frame's caption is bold, the counters are not
    font.setStyleHint(QFont::Monospace);
    font.setFamily("Monospace");
    label->setFont(font);
    label->setGeometry(px(kCounterLeft), px(top), px(kCounterWidth), px(kCounterHeight));
    return label;
}

}  // namespace

QColor colourOf(ProbeState probe, bool configured) {
    if (!configured) return unknownColour();
    switch (probe) {
        case ProbeState::Answering:
            return QColor(80, 190, 90);
        case ProbeState::NotAnswering:
            return QColor(225, 75, 70);
        case ProbeState::Busy:
            return QColor(250, 180, 40);
        case ProbeState::Unknown:
            break;
    }
    return unknownColour();
}

QString counterText(long count) { return QString("%1").arg(count, 7, 10, QChar('0')); }

RoundIndicator::RoundIndicator(const QString& text, QWidget* parent)
    : QWidget(parent), text_(text) {
    QFont font = this->font();
    font.setPointSizeF(kNumberPoints);
    font.setBold(true);
    setFont(font);
}

void RoundIndicator::setColour(const QColor& colour) {
    if (colour == colour_) return;
    colour_ = colour;
    update();
}

void RoundIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(QPen(QColor(128, 128, 128), 1));
    p.setBrush(colour_);
    p.drawEllipse(circle);
    p.setPen(Qt::black);
    p.drawText(rect(), Qt::AlignCenter, text_);
}

RegisterRow::RegisterRow(int number, QWidget* parent)
    : QWidget(parent),
      indicator_(new RoundIndicator(QString::number(number), this)),
      lines_(counter(this, kUpperCounterTop)),
      barcodes_(counter(this, kLowerCounterTop)) {
    resize(px(kRowWidth), px(kRowHeight));
    indicator_->setGeometry(px(kIndicatorLeft), px(kIndicatorTop), px(kIndicatorSide),
                            px(kIndicatorSide));
}

void RegisterRow::display(const RegisterStatus& status, bool configured) {
    indicator_->setColour(colourOf(status.probe, configured));
    lines_->setText(counterText(status.linesToday));
    barcodes_->setText(counterText(status.barcodesToday));
    setToolTip(QString::fromStdString(status.lastError));
}

}  // namespace qor3::window
