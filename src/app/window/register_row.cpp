#include "app/window/register_row.h"

#include <QFont>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <string>
#include <vector>

#include "app/window/failure_text.h"
#include "app/window/twips.h"

namespace qor3::window {
namespace {

// Within a row, in twips: the indicator on the left, the labelled counters beside it, then
// the last clean sync above the failure. The layout places them; these give their sizes and
// the gaps between them.
constexpr int kRowWidth = 5160, kRowHeight = 600;
constexpr int kIndicatorLeft = 120, kIndicatorTop = 30, kIndicatorSide = 540;
constexpr int kCaptionLeft = 720, kCaptionWidth = 600;
constexpr int kCounterLeft = 1320, kCounterWidth = 1080, kCounterHeight = 270;
// The info texts take what is left of the row: 5160 - 2460 = 2700 twips.
constexpr int kInfoLeft = 2460, kInfoWidth = kRowWidth - kInfoLeft;
constexpr int kUpperTop = 30, kLowerTop = 300;
// The row's layout has a single top margin, taken from kIndicatorTop, so the texts would silently
// shift if the two values differed.
static_assert(kIndicatorTop == kUpperTop, "the indicator's top is the upper texts' top");

constexpr double kNumberPoints = 9.75;
constexpr double kCounterPoints = 7.5;

QLabel* smallLabel(QWidget* parent, const QString& text, int width) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSizeF(kCounterPoints);
    font.setBold(false);  // the frame's caption is bold, the row's texts are not
    label->setFont(font);
    label->setFixedSize(px(width), px(kCounterHeight));
    return label;
}

QLabel* counter(QWidget* parent) {
    auto* label = smallLabel(parent, counterText(0), kCounterWidth);
    QFont font = label->font();
    // The hint lets Qt pick another fixed-pitch font where no family has this name.
    font.setStyleHint(QFont::Monospace);
    font.setFamily("Monospace");
    label->setFont(font);
    return label;
}

// Two texts of a row, the upper one above the lower one.
QVBoxLayout* upperAndLower(QLabel* upper, QLabel* lower) {
    auto* column = new QVBoxLayout;
    // 300 - 30 - 270 = 0 twips, so the lower text follows directly under the upper one.
    column->setSpacing(px(kLowerTop - kUpperTop - kCounterHeight));
    column->addWidget(upper);
    column->addWidget(lower);
    return column;
}

// "HH:MM:SS" of today, else "dd/mm HH:MM", from "YYYY-MM-DD HH:MM:SS".
QString syncCaption(const std::string& moment, const std::string& now) {
    // An empty or short moment ends here; the substr calls below would throw std::out_of_range if
    // their start lay beyond the end.
    if (moment.size() < 19) return "mai sincronizzata";
    // The first ten characters are the date, so equal prefixes mean the same day.
    if (now.compare(0, 10, moment, 0, 10) == 0)
        return QString::fromStdString("sincronizzata alle " + moment.substr(11, 8));
    return QString::fromStdString("sincronizzata il " + moment.substr(8, 2) + "/" +
                                  moment.substr(5, 2) + " " + moment.substr(11, 5));
}

// One thing the row tells of a register, in Italian: what it is ("Errore") and why.
struct Reason {
    std::string lead, why;
};

// Why the register does not answer or is skipped, then its standing failure.
std::vector<Reason> reasonsOf(const RegisterStatus& status) {
    std::vector<Reason> out;
    if (status.probe == ProbeState::NotAnswering)
        out.push_back({"Non risponde", status.probeProblem.empty()
                                           ? "nessuna risposta al ping"
                                           : italianFailure(status.probeProblem)});
    if (status.probe == ProbeState::Busy) out.push_back({"Occupata", "semaforo occupato"});
    if (!status.lastError.empty()) out.push_back({"Errore", italianFailure(status.lastError)});
    return out;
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
        // Unknown leaves the switch and shares the final return; with no default label, compilers
        // that check enum switches can report a newly added state.
        case ProbeState::Unknown:
            break;
    }
    return unknownColour();
}

QColor colourOf(const RegisterStatus& status, bool configured) {
    // An error changes the colour only of an answering register; a busy or silent one keeps its
    // probe colour even while lastError stands.
    if (configured && status.probe == ProbeState::Answering && !status.lastError.empty())
        return failingColour();
    return colourOf(status.probe, configured);
}

// The 7 is a minimum width: 42 gives "0000042", while a number of eight digits is shown in full.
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
    // Only schedules a repaint; the new colour appears once Qt processes events.
    update();
}

void RoundIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by a pixel so that the outline, centred on the ellipse's edge, is not clipped by the
    // widget.
    const QRectF circle = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(QPen(QColor(128, 128, 128), 1));
    p.setBrush(colour_);
    p.drawEllipse(circle);
    // The enabled state comes down from the row, so disabling the row also greys the number.
    p.setPen(isEnabled() ? QColor(Qt::black) : QColor(160, 160, 160));
    p.drawText(rect(), Qt::AlignCenter, text_);
}

RegisterRow::RegisterRow(int number, QWidget* parent)
    : QWidget(parent),
      indicator_(new RoundIndicator(QString::number(number), this)),
      lines_(counter(this)),
      barcodes_(counter(this)),
      sync_(smallLabel(this, QString(), kInfoWidth)),
      failure_(smallLabel(this, QString(), kInfoWidth)) {
    setFixedSize(px(kRowWidth), px(kRowHeight));
    indicator_->setFixedSize(px(kIndicatorSide), px(kIndicatorSide));
    auto* layout = new QHBoxLayout(this);
    // The bottom margin is what remains under the lower texts, about 600 - 570 = 30 twips.
    layout->setContentsMargins(px(kIndicatorLeft), px(kIndicatorTop), 0,
                               px(kRowHeight) - px(kLowerTop + kCounterHeight));
    layout->setSpacing(0);
    layout->addWidget(indicator_, 0, Qt::AlignTop);
    // From the indicator's right edge at 660 to 720: a gap of 60 twips. The next gap comes to 0,
    // the one before the info texts to 60.
    layout->addSpacing(px(kCaptionLeft) - px(kIndicatorLeft + kIndicatorSide));
    layout->addLayout(upperAndLower(smallLabel(this, "righe", kCaptionWidth),
                                    smallLabel(this, "codici", kCaptionWidth)));
    layout->addSpacing(px(kCounterLeft) - px(kCaptionLeft + kCaptionWidth));
    layout->addLayout(upperAndLower(lines_, barcodes_));
    layout->addSpacing(px(kInfoLeft) - px(kCounterLeft + kCounterWidth));
    layout->addLayout(upperAndLower(sync_, failure_));
    // Takes up any leftover width, so the widgets stay packed to the left.
    layout->addStretch();
    layout->activate();  // placed now, not only once the row is shown
    QPalette palette = failure_->palette();
    // Without a colour group, setColor sets them all, the disabled one included, so a failure
    // stays red even in a dimmed row.
    palette.setColor(QPalette::WindowText, QColor(150, 30, 30));
    failure_->setPalette(palette);
}

void RegisterRow::display(const RegisterStatus& status, bool configured, const std::string& now) {
    setEnabled(configured);  // a row above the configured number is dimmed
    indicator_->setColour(colourOf(status, configured));
    lines_->setText(counterText(status.linesToday));
    barcodes_->setText(counterText(status.barcodesToday));
    sync_->setText(configured ? syncCaption(status.lastCleanSync, now) : QString());
    const std::vector<Reason> reasons = configured ? reasonsOf(status) : std::vector<Reason>{};
    // The row shows the first reason brief, file name first, cut at its end between words
    // (its colour tells what it is); the tooltip holds every reason whole.
    const QFontMetrics metrics = failure_->fontMetrics();
    const int width = failure_->width();
    const auto fits = [&](const std::string& text) {
        return metrics.horizontalAdvance(QString::fromStdString(text)) <= width;
    };
    failure_->setText(reasons.empty() ? QString()
                                      : QString::fromStdString(shortenAtWord(
                                            briefFailure(reasons.front().why), fits)));
    std::string tip;
    for (const Reason& r : reasons) tip += (tip.empty() ? "" : "\n") + r.lead + ": " + r.why;
    setToolTip(QString::fromStdString(tip));
}

}  // namespace qor3::window
