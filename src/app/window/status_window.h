#pragma once
// The program's only window: the register frame "Numero Pos" with one row per register,
// the register-count box, and the exit button "Uscita". It owns the 5-second timer that
// drives the processing cycle, and the message box and event pump the stages use while it
// runs. Closing it closes the run log and every database.

#include <QColor>
#include <QPoint>
#include <QString>
#include <QWidget>
#include <array>

#include "app/context.h"
#include "app/window/qt_platform.h"
#include "app/window/window_timer.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace qor3::window {

class RegisterRow;

class StatusWindow : public QWidget {
    Q_OBJECT

  public:
    explicit StatusWindow(AppContext& ctx, QWidget* parent = nullptr);

    // Start-up as the window loads (before the first tick), then the timer is switched on.
    // log::LogError from start-up goes to the caller, with the timer left off.
    void load();
    // The timer's tick: the tick handler (a cycle on every second tick), then the refresh.
    // A close asked for during the cycle closes the window as soon as the cycle is over.
    void tick();
    // Shows what ctx.form holds: the count box; per register its indicator colour, its two
    // counters, its last clean sync and its last error (in the row and as its tooltip); and
    // a banner while start-up's failure leaves nothing to process.
    void refresh();

    // The box and the pump to route the context's messages and yields to.
    platform::MessageBox& messageBox() { return box_; }
    platform::EventPump& eventPump() { return pump_; }
    WindowTimer& timer() { return timer_; }

    // When set, the window saves a picture of itself there (PNG) after start-up and after
    // every cycle, for an operator's report or a look at an unattended machine.
    void setScreenshotPath(const QString& path) { screenshotPath_ = path; }

    // What the window shows (register numbers 1..10).
    static constexpr int kRows = kMaxRegisters;
    QString registerCountText() const;
    QColor indicatorColour(int i) const;
    QString linesCounter(int i) const;
    QString barcodesCounter(int i) const;
    QString rowToolTip(int i) const;
    QString rowSyncText(int i) const;     // the time of the last clean sync
    QString rowFailureText(int i) const;  // the failure as the row shows it
    bool rowDimmed(int i) const;          // above the configured number of registers
    QString bannerText() const;           // "" while no banner is on show
    QPoint indicatorCentre(int i) const;  // in the window's own coordinates
    QPushButton* exitButton() const { return exit_; }
    // True while start-up or a cycle runs: a close request then waits for its end.
    bool busy() const { return busy_; }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    class BusyScope;
    void buildLegend(QVBoxLayout& side, int above);
    void afterWork();
    void shutdown();
    const RegisterRow& row(int i) const;

    AppContext& ctx_;
    QtMessageBox box_;
    QtEventPump pump_;
    WindowTimer timer_;
    std::array<RegisterRow*, kRows> rows_{};
    QLineEdit* count_ = nullptr;
    QLabel* banner_ = nullptr;
    QPushButton* exit_ = nullptr;
    QString screenshotPath_;
    bool busy_ = false;
    bool closed_ = false;
};

}  // namespace qor3::window
