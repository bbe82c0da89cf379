/*
 * Drives the status window through whole runs against a temporary store, and checks the failure
 * texts that its rows show. A WindowStore supplies the context with a test clock, ping and
 * launcher, an OpenWindow puts the window over it, load() runs start-up, and runCycle() ticks
 * until a cycle has run. Tests alter the store, the clock or the ping answers between those steps
 * and then read the window and the log. A modal box holds its caller until someone answers it, so
 * a ModalCloser has to exist before the call that raises one. To act in the middle of a cycle, a
 * test queues a zero-delay timer, which fires when the cycle lets events through.
 */
#include "app/window/status_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/window/failure_text.h"
#include "app/window/qt_platform.h"
#include "app/window/register_row.h"
#include "app/window/window_store.h"
#include "app/window_entry.h"
#include "log/run_log.h"

namespace qor3::window {
namespace {

// Closes every modal message box as it appears (with OK), noting what it showed and
// calling `atBox` while it is still open.
class ModalCloser {
  public:
    // A copy of what the box showed, so that tests can check it after the box has closed.
    struct Seen {
        std::string text;
        QMessageBox::Icon icon;
        bool modal;
        QMessageBox::StandardButtons buttons;
    };
    // Polls every 10 ms. The timer fires inside the event loop that the modal box itself runs,
    // which is how the box gets answered while the code that opened it is still waiting.
    explicit ModalCloser(std::function<void()> atBox = {}) : atBox_(std::move(atBox)) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
        timer_.start();
    }
    // In order of appearance, one entry for each box answered.
    std::vector<Seen> seen;

  private:
    // The cast gives null both when no modal widget is active and when the active one is not a
    // message box; the tick then does nothing and the next one looks again.
    void look() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) return;
        // Recorded before the callback and the click, because the click ends the box.
        seen.push_back(
            {box->text().toStdString(), box->icon(), box->isModal(), box->standardButtons()});
        if (atBox_) atBox_();
        // Ends the box's event loop, so the blocked caller carries on. The box must have an OK
        // button, since button() returns null for one it lacks.
        box->button(QMessageBox::Ok)->click();
    }
    std::function<void()> atBox_;
    // Declared last and so destroyed first: no tick can reach atBox_ after it is gone, and the
    // connection made in the constructor ends with the timer.
    QTimer timer_;
};

TEST(StatusWindow, ShowsTheRegisterCountAndTenGreyRows) {
    WindowStore s(3);
    OpenWindow o(s.ctx);
    EXPECT_EQ(o.w.registerCountText(), "Text1");  // design-time content until start-up

    // Start-up fills the count box from the store and already probes the registers, so rows 1 to 3
    // no longer have to be grey afterwards.
    o.w.load();
    EXPECT_EQ(o.w.registerCountText(), "3");
    auto* frame = o.w.findChild<QGroupBox*>();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->title(), "Numero Pos");
    EXPECT_TRUE(frame->font().bold());
    EXPECT_EQ(o.w.exitButton()->text(), "Uscita");
    EXPECT_FALSE(o.w.exitButton()->icon().isNull());
    for (int i = 1; i <= 10; ++i) {
        SCOPED_TRACE("register " + std::to_string(i));
        EXPECT_EQ(o.w.linesCounter(i), "0000000");
        EXPECT_EQ(o.w.barcodesCounter(i), "0000000");
        // The store has three registers, so rows 4 to 10 have nothing behind them and keep the
        // grey of an unknown state.
        if (i > 3) {
            EXPECT_EQ(o.w.indicatorColour(i), QColor(224, 224, 224));
        }
    }
    // Rows are numbered from 1 to 10; a number past the last is refused with an exception.
    EXPECT_THROW(o.w.indicatorColour(11), std::out_of_range);
    // Rows 600 twips (40 pixels) apart, the last inside the frame.
    EXPECT_EQ(o.w.indicatorCentre(2).y() - o.w.indicatorCentre(1).y(), 40);
    EXPECT_TRUE(frame->geometry().contains(o.w.indicatorCentre(10)));
    EXPECT_TRUE(o.w.timer().enabled());
    EXPECT_EQ(o.w.timer().qtTimer().interval(), 5000);
}

TEST(StatusWindow, CountBoxKeepsItsDesignTextWhenTheCompanyDatabaseIsMissing) {
    WindowStore s(3, /*standard=*/false);
    OpenWindow o(s.ctx);
    // Must stand before load(): the missing database raises a modal box during start-up, and
    // load() would not return until it was answered.
    ModalCloser closer;
    o.w.load();
    ASSERT_EQ(closer.seen.size(), 1u);
    EXPECT_EQ(closer.seen[0].text, "ERRORE : FILE c:\\vask\\kelvo.mdb NON ESISTE ");
    EXPECT_EQ(o.w.registerCountText(), "Text1");
    // The timer runs whatever start-up found.
    EXPECT_TRUE(o.w.timer().enabled());
}

TEST(StatusWindow, StartUpThatCannotOpenTheLogFailsTheLoadWithTheTimerOff) {
    WindowStore s(1);
    s.t.log->close();
    // With the log closed and its folder gone, start-up has to open the log again and cannot.
    std::filesystem::remove_all(s.t.store.paths().toHost("C:\\kelvo\\bkp"));
    OpenWindow o(s.ctx);
    EXPECT_THROW(o.w.load(), log::LogError);
    EXPECT_FALSE(o.w.timer().enabled());
    // The exception must not leave the window marked as working, although load() was cut short.
    EXPECT_FALSE(o.w.busy());
}

TEST(StatusWindow, ExitButtonClosesTheWindowAndTheLog) {
    WindowStore s(1);
    OpenWindow o(s.ctx);
    o.w.load();
    o.w.show();
    // Shows that the log was open before the click, so that finding it closed afterwards is the
    // click's doing.
    ASSERT_TRUE(s.ctx.log.isOpen());

    o.w.exitButton()->click();
    EXPECT_FALSE(o.w.isVisible());
    EXPECT_FALSE(s.ctx.log.isOpen());
    EXPECT_FALSE(o.w.timer().enabled());
    const std::string log = s.t.logText();
    EXPECT_TRUE(contains(log, "- Cassa 1 OK\r\n")) << log;
    // The last line is complete: closing did not cut the log in the middle of a line.
    EXPECT_EQ(log.substr(log.size() - 2), "\r\n");

    // No cycle starts once the window is gone.
    s.runCycle(o.w);
    EXPECT_EQ(s.t.logText(), log);
}

TEST(StatusWindow, IndicatorsTakeTheColourOfTheLastProbe) {
    WindowStore s(4);
    s.t.icmp.setReachable(2, false);
    s.setFlag1(4, 1);  // busy: the cycle keeps off register 4
    OpenWindow o(s.ctx);
    // Before load() nothing has been probed, so even the rows that have a register show the
    // unknown colour.
    for (int i = 1; i <= 10; ++i) EXPECT_EQ(o.w.indicatorColour(i), unknownColour());

    o.w.load();
    EXPECT_EQ(o.w.indicatorColour(1), colourOf(ProbeState::Answering, true));
    EXPECT_EQ(o.w.indicatorColour(2), colourOf(ProbeState::NotAnswering, true));

    // Register 1 goes away and register 2 comes back before the cycle.
    s.t.icmp.setReachable(1, false);
    s.t.icmp.setReachable(2, true);
    s.runCycle(o.w);
    // runCycle only ticks twice and does not report whether a cycle ran. Without this check, a
    // failure below could come from a cycle that did not start rather than from wrong colours.
    ASSERT_TRUE(contains(s.t.logText(), "- Inizio elaborazione "));

    struct Expected {
        int i;
        ProbeState probe;
    };
    // Registers 1 and 2 have swapped their start-up states, 3 has answered throughout, and 4 is
    // held back by its Flag1 of 1.
    const Expected expected[] = {{1, ProbeState::NotAnswering},
                                 {2, ProbeState::Answering},
                                 {3, ProbeState::Answering},
                                 {4, ProbeState::Busy}};
    for (const Expected& e : expected) {
        SCOPED_TRACE("register " + std::to_string(e.i));
        EXPECT_EQ(o.w.indicatorColour(e.i), colourOf(e.probe, true));
    }
    // The comparisons above would prove little if two states shared a colour.
    EXPECT_NE(colourOf(ProbeState::Answering, true), colourOf(ProbeState::NotAnswering, true));
    EXPECT_NE(colourOf(ProbeState::Busy, true), unknownColour());
    for (int i = 5; i <= 10; ++i) EXPECT_EQ(o.w.indicatorColour(i), unknownColour());
}

TEST(StatusWindow, CountersAndTooltipFollowTheRegisterWork) {
    WindowStore s(2);
    s.addRegisterBarcode(1, "8001234567890");
    s.addRegisterBarcode(1, "8001234567891");
    // Register 2's database has lost the table the article stage reads.
    s.t.store.exec(TempStore::registerPath(2), "drop table codean");
    OpenWindow o(s.ctx);
    o.w.load();
    // Register 2 fails in its article stage while register 1 is worked on normally, so one row's
    // trouble must not show in the other.
    s.runCycle(o.w);

    EXPECT_EQ(o.w.barcodesCounter(1), "0000002");
    EXPECT_EQ(o.w.barcodesCounter(2), "0000000");
    EXPECT_EQ(o.w.rowToolTip(1), "");
    // The status list is indexed by register number, so entry 2 is register 2. It keeps the error
    // as the program worded it, and the tooltip shows the same text after italianFailure.
    const std::string error = s.ctx.run.status[2].lastError;
    ASSERT_FALSE(error.empty()) << s.t.logText();
    EXPECT_EQ(o.w.rowToolTip(2).toStdString(), "Errore: " + window::italianFailure(error));
}

TEST(StatusWindow, CountersShowTodayAndTheTooltipClearsWhenTheRegisterWorksAgain) {
    WindowStore s(2);
    // Two minutes before midnight, so that the second cycle falls on another day.
    s.t.clock.t = {2025, 3, 10, 23, 58, 0};
    s.addRegisterBarcode(1, "8001234567890");
    s.addRegisterBarcode(1, "8001234567891");
    s.t.store.exec(TempStore::registerPath(2), "drop table codean");
    OpenWindow o(s.ctx);
    o.w.load();
    s.runCycle(o.w);
    // The starting point for the second half: two barcodes counted on the 10th and an error
    // showing for register 2.
    ASSERT_EQ(o.w.barcodesCounter(1), "0000002");
    ASSERT_FALSE(o.w.rowToolTip(2).isEmpty());

    // Past midnight register 1 takes over one more barcode, and register 2 is mended.
    s.t.clock.t = {2025, 3, 11, 0, 0, 30};
    s.addRegisterBarcode(1, "8001234567892");
    // Mended by replacing the whole database, which brings back the dropped table.
    std::filesystem::remove(s.t.store.paths().toHost(TempStore::registerPath(2)));
    s.t.store.createDatabase(TempStore::registerPath(2), "cassa");
    // The semaphore row is needed: with Semafori empty the cycle raises a modal box, and this test
    // has no ModalCloser to answer it.
    s.t.store.insert(TempStore::registerPath(2), "Semafori", {{"Flag1", 0}});
    s.runCycle(o.w);

    // The count is of today's barcodes: two were taken over on 10 March and one on 11 March, so
    // the row shows 1 and not 3.
    EXPECT_EQ(o.w.barcodesCounter(1), "0000001");
    EXPECT_EQ(o.w.barcodesCounter(2), "0000000");
    EXPECT_EQ(o.w.rowToolTip(2), "") << s.cycleLog();
}

TEST(StatusWindow, SemaphoreMessageBoxIsModalAndTheCycleWaitsForIt) {
    WindowStore s(4);
    // Empties the semaphore table, so that register 4 has no flag to read or to release.
    s.t.store.exec(TempStore::registerPath(4), "delete from Semafori");
    OpenWindow o(s.ctx);
    o.w.load();

    // While each box is open, note whether register 4 had been worked on yet.
    std::vector<bool> processedAtBox;
    bool busyAtBox = false;
    ModalCloser closer([&] {
        // Looks in cycleLog() and not in the whole log, because start-up writes "- Cassa N OK"
        // lines of its own and would make this true from the first box.
        processedAtBox.push_back(contains(s.cycleLog(), "- Cassa 4 OK"));
        // While a box is open the window must be busy with its timer off, otherwise the box's own
        // event loop could let a second cycle start.
        busyAtBox = o.w.busy() && !o.w.timer().enabled();
    });
    s.runCycle(o.w);

    ASSERT_EQ(closer.seen.size(), 2u);  // once reading, once releasing
    for (const auto& seen : closer.seen) {
        EXPECT_EQ(seen.text, "Semaforo cassa 4 non inizializzato!");
        EXPECT_TRUE(seen.modal);
        EXPECT_EQ(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }
    // The first box comes before register 4's work and the second after it, so the cycle stopped
    // at each one until it was answered.
    EXPECT_EQ(processedAtBox, (std::vector<bool>{false, true}));
    EXPECT_TRUE(busyAtBox);
    EXPECT_TRUE(contains(s.cycleLog(), "- Cassa 4 OK"));
    // The timer was off during the cycle and has to be running again after it, or no further cycle
    // would follow.
    EXPECT_TRUE(o.w.timer().enabled());
}

TEST(QtMessageBox, ShowsTheTextWithAnOkButtonAndTheAskedIcon) {
    struct Case {
        platform::BoxIcon icon;
        QMessageBox::Icon expected;
    };
    const Case cases[] = {{platform::BoxIcon::None, QMessageBox::NoIcon},
                          {platform::BoxIcon::Critical, QMessageBox::Critical}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.icon));
        // A new closer for each case, so that its list starts empty. show() returns once the
        // closer has clicked OK.
        ModalCloser closer;
        QtMessageBox box;
        box.show("ATTENZIONE.... Nella cartella kelvo manca il file FIDEL", c.icon);
        ASSERT_EQ(closer.seen.size(), 1u);
        EXPECT_EQ(closer.seen[0].text, "ATTENZIONE.... Nella cartella kelvo manca il file FIDEL");
        EXPECT_EQ(closer.seen[0].icon, c.expected);
        EXPECT_TRUE(closer.seen[0].modal);
        EXPECT_EQ(closer.seen[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }
}

TEST(StatusWindow, ExitDuringACycleFinishesTheRegisterAndThenCloses) {
    WindowStore s(2);
    // The customer loader's program must exist in the store, as the closing check expects it to
    // have been started once.
    s.t.store.writeFile("C:\\kelvo\\qor_cli2.exe", "");
    // Both flags start at 2, so the end state tells the registers apart: register 1 is released to
    // 0, while register 2, which was not started, still holds 2.
    s.setFlag1(1, 2);
    s.setFlag1(2, 2);
    OpenWindow o(s.ctx);
    o.w.load();
    o.w.show();

    // The click is delivered at the first point where a stage lets events through.
    bool visibleAfterClick = false;
    // Queued now, but it runs inside runCycle, once a stage processes events. Had it not run at
    // all, visibleAfterClick would stay false and the test would fail.
    QTimer::singleShot(0, o.w.exitButton(), [&] {
        o.w.exitButton()->click();
        visibleAfterClick = o.w.isVisible();
    });
    s.runCycle(o.w);

    EXPECT_TRUE(visibleAfterClick);  // the close waited for the register
    EXPECT_TRUE(s.ctx.window.closeRequested);
    // The same end state is expected when a stop signal, and not the button, asks for the close.
    expectClosedAfterRegisterOne(s, o);
    EXPECT_FALSE(o.w.timer().enabled());
}

TEST(StatusWindow, IndicatorsRefreshWhileACycleLetsEventsThrough) {
    WindowStore s(1);
    s.t.icmp.setReachable(1, false);
    OpenWindow o(s.ctx);
    o.w.load();
    ASSERT_EQ(o.w.indicatorColour(1), colourOf(ProbeState::NotAnswering, true));

    // The answer changes after start-up, so the new colour can only come from the probe made in
    // the cycle.
    s.t.icmp.setReachable(1, true);
    QColor duringCycle;
    bool busy = false;
    // Reads the row from inside the cycle. Reading it after runCycle would not show whether the
    // indicator had changed while the work was still going on.
    QTimer::singleShot(0, &o.w, [&] {
        duringCycle = o.w.indicatorColour(1);
        busy = o.w.busy();
    });
    s.runCycle(o.w);
    EXPECT_TRUE(busy);
    EXPECT_EQ(duringCycle, colourOf(ProbeState::Answering, true));
}

TEST(RunWindow, WithoutADisplaySaysSoAndFails) {
    WindowStore s(1);
    std::vector<std::pair<std::string, std::string>> saved;
    // All three have to go: any one of them could still point Qt to a platform or a display.
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        // The value is copied into a string before unsetenv, which may invalidate the pointer from
        // getenv. Variables that were not set are not saved, and so they stay unset.
        if (const char* v = std::getenv(name)) saved.emplace_back(name, v);
        unsetenv(name);
    }
    // Built like the arguments of main: a writable program name and a null pointer after the last
    // argument.
    char arg0[] = "qor3";
    char* argv[] = {arg0, nullptr};
    ::testing::internal::CaptureStderr();
    const int status = runWindow(s.ctx, 1, argv);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Put back before the checks, so that the tests that follow find the environment they started
    // with.
    for (const auto& [name, value] : saved) setenv(name.c_str(), value.c_str(), 1);

    EXPECT_NE(status, 0);
    EXPECT_EQ(err, "qor3: no display found; --headless runs without a window\n");
    EXPECT_FALSE(contains(s.t.logText(), "- Avvio programma"));  // start-up did not run
}

// Saves window.png in the test's working directory (the build folder), so that anyone can
// look at the window (docs/window.png is this picture): registers 1 and 4 answer and run
// clean, 2 does not answer, 3 answers but its database is missing; 1 took over two barcodes.
TEST(StatusWindow, GrabsToAPicture) {
    WindowStore s(4);
    s.t.clock.t = {2026, 12, 18, 9, 30, 0};
    s.t.icmp.setReachable(2, false);
    s.addRegisterBarcode(1, "8001234567890");
    s.addRegisterBarcode(1, "8001234567891");
    std::filesystem::remove(s.t.store.paths().toHost(TempStore::registerPath(3)));
    OpenWindow o(s.ctx);
    o.w.load();
    s.runCycle(o.w);
    o.w.show();

    const QString path =
        QString::fromStdString((std::filesystem::current_path() / "window.png").string());
    ASSERT_TRUE(o.w.grab().save(path, "PNG"));
    // Read back from the disk, so the checks below cover the file that was saved and not just the
    // picture in memory.
    const QImage image(path);
    ASSERT_FALSE(image.isNull());
    // The picture is in device pixels while the window's size is in logical ones; at a ratio of 2
    // the image is twice as wide and twice as high.
    EXPECT_EQ(image.size(), o.w.size() * o.w.devicePixelRatio());
    // Off the number's strokes: a point a little left of each indicator's centre.
    const auto pixel = [&](int i) {
        const QPoint p = o.w.indicatorCentre(i) - QPoint(12, 0);
        // The point is in the window's logical coordinates and needs the same scaling as the size.
        return image.pixelColor(p * o.w.devicePixelRatio());
    };
    EXPECT_EQ(pixel(1), colourOf(ProbeState::Answering, true));
    EXPECT_EQ(pixel(2), colourOf(ProbeState::NotAnswering, true));
    // Register 3 answers the ping, but its missing database outweighs that in the colour.
    EXPECT_EQ(pixel(3), failingColour());
    EXPECT_EQ(pixel(4), colourOf(ProbeState::Answering, true));
    EXPECT_EQ(pixel(5), unknownColour());
    EXPECT_TRUE(o.w.rowFailureText(3).contains("file non trovato"))
        << o.w.rowFailureText(3).toStdString();
}

// A register that answers but fails shows it in its row; it turns green again, with the time
// of its clean sync, once it is mended.
TEST(StatusWindow, AFailingRegisterShowsItsColourAndFailureUntilItSyncsAgain) {
    WindowStore s(2);
    s.t.clock.t = {2026, 12, 18, 14, 5, 0};
    // The ping still answers for register 2; just its database file is gone. This sets failing
    // apart from not answering.
    std::filesystem::remove(s.t.store.paths().toHost(TempStore::registerPath(2)));
    OpenWindow o(s.ctx);
    o.w.load();
    s.runCycle(o.w);

    EXPECT_EQ(o.w.indicatorColour(1), colourOf(ProbeState::Answering, true));
    // The test clock stands still during the cycle, so the time shown is exactly the one set
    // above.
    EXPECT_EQ(o.w.rowSyncText(1), "sincronizzata alle 14:05:00");
    EXPECT_EQ(o.w.rowFailureText(1), "");
    EXPECT_EQ(o.w.indicatorColour(2), failingColour());
    EXPECT_NE(failingColour(), colourOf(ProbeState::Answering, true));
    EXPECT_EQ(o.w.rowSyncText(2), "mai sincronizzata");
    const QString failure = o.w.rowFailureText(2);
    // The file first, then what is wrong with it; the tooltip whole, in Italian, without SQL.
    EXPECT_TRUE(failure.startsWith("cassa.mdb: file non trovato")) << failure.toStdString();
    const std::string tip = o.w.rowToolTip(2).toStdString();
    // The tooltip names the file twice, first by its path on the host and then, in brackets, by
    // its Windows path as the store knows it.
    EXPECT_TRUE(tip.starts_with("Errore: non si apre la lettura: " +
                                s.t.store.paths().toHost(TempStore::registerPath(2)).string() +
                                " (" + TempStore::registerPath(2) + "): file non trovato"))
        << tip;
    EXPECT_EQ(tip.find("select"), std::string::npos) << tip;
    // Rows without a register are dimmed. Register 2 fails but does exist, so its row is not.
    for (int i = 1; i <= 10; ++i) EXPECT_EQ(o.w.rowDimmed(i), i > 2) << i;

    // Mended, on the next day.
    s.t.clock.t = {2026, 12, 19, 8, 0, 10};
    s.t.store.createDatabase(TempStore::registerPath(2), "cassa");
    s.t.store.insert(TempStore::registerPath(2), "Semafori", {{"Flag1", 0}});
    s.runCycle(o.w);
    EXPECT_EQ(o.w.indicatorColour(2), colourOf(ProbeState::Answering, true));
    EXPECT_EQ(o.w.rowFailureText(2), "");
    EXPECT_EQ(o.w.rowSyncText(2), "sincronizzata alle 08:00:10");
    s.t.clock.t = {2026, 12, 20, 8, 0, 0};
    // Just a refresh, with no new cycle: the sync time stays that of the 19th, but the clock now
    // says the 20th. For a sync on an earlier day the row gives the date and drops the seconds.
    o.w.refresh();
    EXPECT_EQ(o.w.rowSyncText(2), "sincronizzata il 19/12 08:00");
}

TEST(StatusWindow, BannerWhileStartUpEndedEarly) {
    const struct {
        const char* name;
        bool standard;
        const char* why;
    } cases[] = {
        {"company database missing", false, "ERRORE : FILE c:\\vask\\kelvo.mdb NON ESISTE "},
        {"main database missing", true, "ERRORE : DB NON ESISTE "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowStore s(2, c.standard);
        // The flag serves twice: a store built without the company database needs nothing more,
        // while the complete one loses its main database here to make the second case.
        if (c.standard) std::filesystem::remove(s.t.store.paths().toHost("C:\\kelvo\\dati.mdb"));
        OpenWindow o(s.ctx);
        // Start-up reports a missing database in a modal box, which has to be answered before
        // load() can return and the banner can be read.
        ModalCloser closer;
        o.w.load();
        const QString banner = o.w.bannerText();
        EXPECT_TRUE(banner.startsWith("Avvio interrotto: nessuna cassa viene elaborata."))
            << banner.toStdString();
        EXPECT_TRUE(banner.contains(QString::fromStdString(c.why))) << banner.toStdString();
        // The file it concerns, and why, in Italian.
        EXPECT_TRUE(banner.contains("): file non trovato (file o cartella inesistente)"))
            << banner.toStdString();
    }
    // The counterpart: a start-up that went through leaves the banner empty.
    WindowStore s(1);
    OpenWindow o(s.ctx);
    o.w.load();
    EXPECT_EQ(o.w.bannerText(), "");
}

// Without leave to ping no register can answer: the window says so across its top.
TEST(StatusWindow, BannerWhenThisUserMayNotPing) {
    WindowStore s(2);
    // Makes the test ping refuse with an English reason; the banner and the tooltip must both give
    // it in Italian.
    s.t.icmp.refused = "This user may not send ICMP echo requests";
    OpenWindow o(s.ctx);
    o.w.load();
    s.runCycle(o.w);
    EXPECT_TRUE(
        o.w.bannerText().startsWith("Ping non permesso: questo utente non può inviare il "
                                    "ping (ICMP)"))
        << o.w.bannerText().toStdString();
    EXPECT_TRUE(
        o.w.rowToolTip(1).toStdString().ends_with("questo utente non può inviare il ping (ICMP)"))
        << o.w.rowToolTip(1).toStdString();
}

TEST(FailureText, ThePhrasesTheProgramWordsAreInItalian) {
    // Just the program's own phrases change. In the second case the path, the statement and the
    // bracketed database message pass through as they are, and the third, which holds none of the
    // phrases, comes back unchanged.
    const struct {
        const char* english;
        const char* italian;
    } cases[] = {
        {"cannot open database: \\\\127.0.0.2\\cassa\\cassa.mdb: file not found",
         "non si apre il database: \\\\127.0.0.2\\cassa\\cassa.mdb: file non trovato"},
        {"cannot open record source: C:\\kelvo\\dati.mdb: select 1: the database is locked by "
         "another program (database is locked)",
         "non si apre la lettura: C:\\kelvo\\dati.mdb: select 1: il database è bloccato da un "
         "altro programma (database is locked)"},
        {"no such table: codean", "no such table: codean"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.english);
        EXPECT_EQ(italianFailure(c.english), c.italian);
    }
}

// The row's reason: the file first, never cut inside a word; a text without a path as it is.
TEST(FailureText, TheRowsReasonIsBriefAndCutBetweenWords) {
    const std::string host = "/var/lib/qor3/UNC/127.0.0.2/cassa/archivi/cassa.mdb";
    const std::string windows = R"(\\127.0.0.2\cassa\archivi\cassa.mdb)";
    // The reason starts after the path, not after the last colon. The second text has a colon of
    // its own behind the host name, and everything from "host" on must be kept.
    const struct {
        std::string text, brief;
    } briefs[] = {
        {"non si apre la lettura: " + host + " (" + windows +
             "): non si può leggere (permesso negato)",
         "cassa.mdb: non si può leggere (permesso negato)"},
        {host + " (" + windows + R"(): host "kasse2": non è un indirizzo IPv4)",
         R"(cassa.mdb: host "kasse2": non è un indirizzo IPv4)"},
        {"non si apre il database: " + windows + ": file non trovato",
         "cassa.mdb: file non trovato"},
        {"semaforo occupato", "semaforo occupato"},
    };
    for (const auto& c : briefs) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(briefFailure(c.text), c.brief);
    }
    // Up to 20 bytes fit.
    const auto fits = [](const std::string& t) { return t.size() <= 20; };
    // The ellipsis counts towards the limit: "cassa.mdb: file" has 15 bytes and 18 with it, while
    // adding " non" would make 22. A colon left at the cut is dropped. A first word that is too
    // long is kept whole, though its 23 bytes go over the limit.
    const struct {
        const char* text;
        const char* shown;
    } cuts[] = {
        {"cassa.mdb: file non trovato", "cassa.mdb: file\u2026"},
        {"cassa.mdb: lunghissimaparola", "cassa.mdb\u2026"},
        {"cassa.mdb: breve", "cassa.mdb: breve"},
        {"unaparolachenonentramai e poi", "unaparolachenonentramai\u2026"},
    };
    for (const auto& c : cuts) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(shortenAtWord(c.text, fits), c.shown);
    }
}

// A register that does not answer, one given as a host name and a busy one show why in their
// row; the tooltip holds the whole reason in Italian.
TEST(StatusWindow, SilentHostNameAndBusyRegistersShowWhyInTheirRow) {
    WindowStore s(4);
    s.t.icmp.setReachable(2, false);
    // Gives register 3 a path whose host is a name and not an IPv4 address, which the program does
    // not resolve.
    s.t.store.exec(qor3::testing::TestContext::kMain,
                   R"(update casse set percorsoint = '\\kasse3\cassa\archivi\cassa.mdb' )"
                   "where numero = 3");
    s.setFlag1(4, 1);
    OpenWindow o(s.ctx);
    o.w.load();
    s.runCycle(o.w);

    // Compares beginnings only, because the row shortens its reason to fit while the tooltip has
    // all of it.
    const struct {
        int i;
        const char* row;  // the start of the row's reason
        const char* tip;  // the start of the tooltip
    } cases[] = {
        {2, R"(host "127.0.0.2": nessuna)",
         R"(Non risponde: host "127.0.0.2": nessuna risposta al ping entro 200 ms)"},
        {3, R"(cassa.mdb: host "kasse3": non)", "Non risponde: "},
        {4, "semaforo occupato", "Occupata: semaforo occupato"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("register " + std::to_string(c.i));
        const std::string row = o.w.rowFailureText(c.i).toStdString();
        EXPECT_TRUE(row.starts_with(c.row)) << row;
        // The ellipsis must follow the last word directly, with no blank left in front of it.
        EXPECT_FALSE(row.ends_with(" \u2026")) << row;
        EXPECT_TRUE(o.w.rowToolTip(c.i).toStdString().starts_with(c.tip))
            << o.w.rowToolTip(c.i).toStdString();
    }
    // Checked apart from the table, since the path on the host comes before this part of the
    // tooltip and depends on where the temporary store lies.
    EXPECT_NE(o.w.rowToolTip(3).toStdString().find(
                  R"((\\kasse3\cassa\archivi\cassa.mdb): host "kasse3": non è un indirizzo IPv4 )"
                  "(quattro numeri separati da punti); i nomi non vengono risolti"),
              std::string::npos)
        << o.w.rowToolTip(3).toStdString();
}

}  // namespace
}  // namespace qor3::window
