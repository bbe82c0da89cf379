#include "app/window/status_window.h"

#include <QCloseEvent>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>
#include <iostream>
#include <stdexcept>

#include "app/startup.h"
#include "app/window/failure_text.h"
#include "app/window/program_icons.h"
#include "app/window/register_row.h"
#include "app/window/twips.h"
#include "run/register_status.h"

namespace qor3::window {
namespace {

constexpr std::chrono::milliseconds kTimerInterval{5000};

// Sizes and places in twips, as designed; the layouts place the widgets at them.
constexpr int kMargin = 120;
constexpr int kFrameWidth = 5295, kFrameHeight = 6495;
constexpr int kFirstRowTop = 300;
constexpr int kSideLeft = kMargin + kFrameWidth + 240;
constexpr int kSideWidth = 8775 - kSideLeft;
constexpr int kCountWidth = 1575, kCountHeight = 450, kCountTop = 480;
constexpr int kCountCaptionTop = 120, kCountCaptionHeight = 330;
constexpr int kLegendTop = 1200, kLegendPitch = 360, kLegendDot = 240;
constexpr int kBannerTop = kMargin + 420, kBannerHeight = 1500;
constexpr int kButtonWidth = 8655, kButtonHeight = 1095;
constexpr int kButtonTop = kMargin + kFrameHeight + kMargin;
constexpr int kWindowWidth = kMargin + kButtonWidth + kMargin;
constexpr int kWindowHeight = kButtonTop + kButtonHeight + kMargin;

constexpr double kFramePoints = 9.75;
constexpr double kCountPoints = 12;
constexpr double kLegendPoints = 8;

void setPoints(QWidget* widget, double points, bool bold) {
    QFont font = widget->font();
    font.setPointSizeF(points);
    font.setBold(bold);
    widget->setFont(font);
}

// What stops every register from being worked on, in Italian; "" when nothing does.
std::string bannerOf(const RunState& run) {
    if (!run.startupProblem.empty())
        return "Avvio interrotto: nessuna cassa viene elaborata.\n" +
               italianFailure(run.startupProblem) +
               "\nCorreggere la causa e riavviare il programma.";
    if (!run.icmpRefusal.empty())
        return "Ping non permesso: questo utente non può inviare il ping (ICMP), quindi nessuna "
               "cassa risponde.\nDare al programma la capacità CAP_NET_RAW (vedi qor3 --check) e "
               "riavviarlo.";
    return "";
}

}  // namespace

// Marks start-up or a cycle as running, so that a close request waits for its end.
class StatusWindow::BusyScope {
  public:
    explicit BusyScope(bool& busy) : busy_(busy) { busy_ = true; }
    ~BusyScope() { busy_ = false; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

  private:
    bool& busy_;
};

StatusWindow::StatusWindow(AppContext& ctx, QWidget* parent)
    : QWidget(parent), ctx_(ctx), box_(this), pump_([this] { refresh(); }), timer_(kTimerInterval) {
    setWindowTitle("QOR3 - Casse");
    setWindowIcon(programIcon());
    setFixedSize(px(kWindowWidth), px(kWindowHeight));

    // One column: the frame and the side column side by side, the banner over them, the exit
    // button below.
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(px(kMargin), px(kMargin), px(kMargin), px(kMargin));
    layout->setVerticalSpacing(px(kButtonTop) - px(kMargin + kFrameHeight));
    auto* top = new QHBoxLayout;
    top->setSpacing(px(kSideLeft) - px(kMargin + kFrameWidth));

    auto* frame = new QGroupBox("Numero Pos", this);
    setPoints(frame, kFramePoints, true);
    frame->setFixedSize(px(kFrameWidth), px(kFrameHeight));
    // The rows start at the frame's left edge, kFirstRowTop below its top, as designed: the
    // style's margins around the frame's contents (set as the font is) are not used.
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setAttribute(Qt::WA_LayoutUsesWidgetRect);  // the frame's whole size, not the style's
    auto* rows = new QVBoxLayout(frame);
    rows->setContentsMargins(0, px(kFirstRowTop), 0, 0);
    rows->setSpacing(0);  // each row is as high as the pitch of the rows
    for (int i = 1; i <= kRows; ++i) {
        auto* r = new RegisterRow(i, frame);
        rows->addWidget(r);
        rows_[static_cast<std::size_t>(i - 1)] = r;
    }
    rows->addStretch();
    rows->activate();  // a hidden widget's layout is not run until asked
    top->addWidget(frame);

    auto* side = new QVBoxLayout;
    side->setContentsMargins(0, px(kCountCaptionTop) - px(kMargin), 0, 0);
    side->setSpacing(0);
    auto* countCaption = new QLabel("Casse configurate", this);
    setPoints(countCaption, kLegendPoints, false);
    countCaption->setAlignment(Qt::AlignCenter);
    countCaption->setFixedSize(px(kSideWidth), px(kCountCaptionHeight));
    side->addWidget(countCaption);
    count_ = new QLineEdit(this);
    setPoints(count_, kCountPoints, false);
    count_->setReadOnly(true);  // the program has no input of its own
    count_->setAlignment(Qt::AlignCenter);
    count_->setFixedSize(px(kCountWidth), px(kCountHeight));
    side->addSpacing(px(kCountTop) - px(kCountCaptionTop + kCountCaptionHeight));
    side->addWidget(count_, 0, Qt::AlignHCenter);
    buildLegend(*side, px(kCountTop + kCountHeight));
    side->addStretch();
    top->addLayout(side);
    layout->addLayout(top, 0, 0);

    exit_ = new QPushButton(exitIcon(), "Uscita", this);
    exit_->setIconSize(QSize(px(kButtonHeight) - 24, px(kButtonHeight) - 24));
    exit_->setFixedSize(px(kButtonWidth), px(kButtonHeight));
    connect(exit_, &QPushButton::clicked, this, &QWidget::close);
    layout->addWidget(exit_, 1, 0);

    // Across the window, over the first rows, while start-up's failure leaves nothing to do.
    banner_ = new QLabel(this);
    setPoints(banner_, kCountPoints, true);
    banner_->setWordWrap(true);
    banner_->setAlignment(Qt::AlignCenter);
    banner_->setAutoFillBackground(true);
    banner_->setMargin(px(120));
    QPalette palette = banner_->palette();
    palette.setColor(QPalette::Window, QColor(190, 40, 40));
    palette.setColor(QPalette::WindowText, Qt::white);
    banner_->setPalette(palette);
    banner_->setFixedSize(px(kButtonWidth), px(kBannerHeight));
    banner_->hide();
    auto* over = new QVBoxLayout;
    over->addSpacing(px(kBannerTop) - px(kMargin));
    over->addWidget(banner_);
    over->addStretch();
    layout->addLayout(over, 0, 0);
    banner_->raise();
    layout->activate();  // the widgets stand where they belong before the window is shown

    connect(&timer_.qtTimer(), &QTimer::timeout, this, &StatusWindow::tick);
    refresh();
}

// What the colours and the counters of a row mean, beside the frame, below `above` (the
// bottom of what the column holds so far, in pixels from the window's top).
void StatusWindow::buildLegend(QVBoxLayout& side, int above) {
    struct Entry {
        QColor colour;
        const char* text;
    };
    const Entry entries[] = {
        {colourOf(ProbeState::Answering, true), "risponde"},
        {colourOf(ProbeState::NotAnswering, true), "non risponde"},
        {failingColour(), "errore nell'elaborazione"},
        {colourOf(ProbeState::Busy, true), "semaforo occupato"},
        {unknownColour(), "non controllata"},
    };
    // Each text is as high as its dot and 30 twips more above and below it.
    constexpr int kTextHeight = kLegendDot + 60;
    int top = kLegendTop;  // of the dot
    for (const Entry& e : entries) {
        auto* dot = new RoundIndicator(QString(), this);
        dot->setColour(e.colour);
        dot->setFixedSize(px(kLegendDot), px(kLegendDot));
        auto* label = new QLabel(e.text, this);
        setPoints(label, kLegendPoints, false);
        label->setFixedSize(px(kSideWidth - kLegendDot - 120), px(kTextHeight));
        auto* entry = new QHBoxLayout;
        entry->setSpacing(px(kSideLeft + kLegendDot + 120) - px(kSideLeft) - px(kLegendDot));
        entry->addWidget(dot, 0, Qt::AlignVCenter);
        entry->addWidget(label);
        side.addSpacing(px(top - 30) - above);
        side.addLayout(entry);
        above = px(top - 30) + px(kTextHeight);
        top += kLegendPitch;
    }
    auto* counters = new QLabel(
        "Contatori di oggi:\nrighe: righe di scontrino importate\ncodici: codici a barre "
        "ripresi\nRighe in grigio: casse oltre quelle configurate",
        this);
    setPoints(counters, kLegendPoints, false);
    counters->setWordWrap(true);
    counters->setFixedSize(px(kSideWidth), px(4 * kLegendPitch));
    side.addSpacing(px(top + 120) - above);
    side.addWidget(counters);
}

void StatusWindow::load() {
    {
        BusyScope running(busy_);
        startUp(ctx_);
    }
    timer_.setEnabled(true);
    afterWork();
}

void StatusWindow::tick() {
    if (busy_ || closed_) return;  // a nested event loop (a message box) never starts a cycle
    {
        BusyScope running(busy_);
        try {
            onTimerTick(ctx_, timer_);
        } catch (const std::exception& e) {
            // Only the log itself failing gets here; the next tick tries again.
            std::cerr << "qor3: " << e.what() << "\n";
            timer_.setEnabled(true);
        } catch (...) {
            std::cerr << "qor3: unknown error in the processing cycle\n";
            timer_.setEnabled(true);
        }
    }
    afterWork();
}

void StatusWindow::afterWork() {
    refresh();
    if (!screenshotPath_.isEmpty() && !grab().save(screenshotPath_, "PNG"))
        std::cerr << "qor3: cannot save the window picture " << screenshotPath_.toStdString()
                  << "\n";
    if (ctx_.window.closeRequested) close();
}

void StatusWindow::refresh() {
    const QString count = QString::fromStdString(ctx_.window.registerCountText);
    if (count_->text() != count) count_->setText(count);
    const std::string now = isoMoment(ctx_.platform.clock.now());
    for (int i = 1; i <= kRows; ++i) {
        rows_[static_cast<std::size_t>(i - 1)]->display(
            ctx_.run.status[static_cast<std::size_t>(i)], i <= ctx_.settings.registerCount, now);
    }
    const std::string banner = bannerOf(ctx_.run);
    banner_->setVisible(!banner.empty());
    if (!banner.empty()) banner_->setText(QString::fromStdString(banner));
}

void StatusWindow::closeEvent(QCloseEvent* event) {
    if (busy_) {
        // The current register's chain finishes first; the cycle then stops, and the
        // window closes as soon as it returns.
        ctx_.window.closeRequested = true;
        event->ignore();
        return;
    }
    shutdown();
    event->accept();
}

void StatusWindow::shutdown() {
    if (closed_) return;
    closed_ = true;
    timer_.setEnabled(false);
    try {
        ctx_.db.closeAll();
    } catch (const std::exception& e) {
        std::cerr << "qor3: " << e.what() << "\n";
    }
    ctx_.log.close();
}

const RegisterRow& StatusWindow::row(int i) const {
    if (i < 1 || i > kRows) throw std::out_of_range("register number " + std::to_string(i));
    return *rows_[static_cast<std::size_t>(i - 1)];
}

QString StatusWindow::registerCountText() const { return count_->text(); }
QColor StatusWindow::indicatorColour(int i) const { return row(i).colour(); }
QString StatusWindow::linesCounter(int i) const { return row(i).linesText(); }
QString StatusWindow::barcodesCounter(int i) const { return row(i).barcodesText(); }
QString StatusWindow::rowToolTip(int i) const { return row(i).toolTip(); }
QString StatusWindow::rowSyncText(int i) const { return row(i).syncText(); }
QString StatusWindow::rowFailureText(int i) const { return row(i).failureText(); }
bool StatusWindow::rowDimmed(int i) const { return !row(i).isEnabled(); }
QString StatusWindow::bannerText() const {
    return !banner_->isHidden() ? banner_->text() : QString();
}
QPoint StatusWindow::indicatorCentre(int i) const {
    const QWidget& indicator = row(i).indicator();
    return indicator.mapTo(this, indicator.rect().center());
}

}  // namespace qor3::window
