#include "app/window/register_row.h"

#include <QFont>
#include <QPainter>

#include "app/window/failure_text.h"
#include "app/window/twips.h"

namespace qor3::window {
namespace {

// Within a row, in twips: the indicator on the left, the labelled counters beside it, then
// the last clean sync above the failure.
constexpr int kRowWidth = 5160, kRowHeight = 600;
constexpr int kIndicatorLeft = 120, kIndicatorTop = 30, kIndicatorSide = 540;
constexpr int kCaptionLeft = 720, kCaptionWidth = 600;
constexpr int kCounterLeft = 1320, kCounterWidth = 1080, kCounterHeight = 270;
constexpr int kInfoLeft = 2460, kInfoWidth = kRowWidth - kInfoLeft;
constexpr int kUpperTop = 30, kLowerTop = 300;

constexpr double kNumberPoints = 9.75;
constexpr double kCounterPoints = 7.5;

QLabel* smallLabel(QWidget* parent, const QString& text, int left, int top, int width) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSizeF(kCounterPoints);
    font.setBold(false);  // the frame's caption is bold, the row's texts are not
    label->setFont(font);
    label->setGeometry(px(left), px(top), px(width), px(kCounterHeight));
    return label;
}

QLabel* counter(QWidget* parent, int top) {
    auto* label = smallLabel(parent, counterText(0), kCounterLeft, top, kCounterWidth);
    QFont font = label->font();
    font.setStyleHint(QFont::Monospace);
    font.setFamily("Monospace");
    label->setFont(font);
    return label;
}

// "HH:MM:SS" of today, else "dd/mm HH:MM", from "YYYY-MM-DD HH:MM:SS".
QString syncCaption(const std::string& moment, const std::string& now) {
    if (moment.size() < 19) return "mai sincronizzata";
    if (now.compare(0, 10, moment, 0, 10) == 0)
        return QString::fromStdString("sincronizzata alle " + moment.substr(11, 8));
    return QString::fromStdString("sincronizzata il " + moment.substr(8, 2) + "/" +
                                  moment.substr(5, 2) + " " + moment.substr(11, 5));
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

QColor colourOf(const RegisterStatus& status, bool configured) {
    if (configured && status.probe == ProbeState::Answering && !status.lastError.empty())
        return failingColour();
    return colourOf(status.probe, configured);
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
    p.setPen(isEnabled() ? QColor(Qt::black) : QColor(160, 160, 160));
    p.drawText(rect(), Qt::AlignCenter, text_);
}

RegisterRow::RegisterRow(int number, QWidget* parent)
    : QWidget(parent),
      indicator_(new RoundIndicator(QString::number(number), this)),
      lines_(counter(this, kUpperTop)),
      barcodes_(counter(this, kLowerTop)),
      sync_(smallLabel(this, QString(), kInfoLeft, kUpperTop, kInfoWidth)),
      failure_(smallLabel(this, QString(), kInfoLeft, kLowerTop, kInfoWidth)) {
    resize(px(kRowWidth), px(kRowHeight));
    indicator_->setGeometry(px(kIndicatorLeft), px(kIndicatorTop), px(kIndicatorSide),
                            px(kIndicatorSide));
    smallLabel(this, "righe", kCaptionLeft, kUpperTop, kCaptionWidth);
    smallLabel(this, "codici", kCaptionLeft, kLowerTop, kCaptionWidth);
    QPalette palette = failure_->palette();
    palette.setColor(QPalette::WindowText, QColor(150, 30, 30));
    failure_->setPalette(palette);
}

void RegisterRow::display(const RegisterStatus& status, bool configured, const std::string& now) {
    setEnabled(configured);  // a row above the configured number is dimmed
    indicator_->setColour(colourOf(status, configured));
    lines_->setText(counterText(status.linesToday));
    barcodes_->setText(counterText(status.barcodesToday));
    sync_->setText(configured ? syncCaption(status.lastCleanSync, now) : QString());
    const QString failure = QString::fromStdString(
        status.lastError.empty() ? std::string() : "Errore: " + italianFailure(status.lastError));
    // The row shows what fits, its start and its end (the cause); the tooltip holds it all.
    failure_->setText(
        failure_->fontMetrics().elidedText(failure, Qt::ElideMiddle, failure_->width()));
    setToolTip(QString::fromStdString(status.lastError));
}

}  // namespace qor3::window
