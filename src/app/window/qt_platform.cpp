/*
 * Both classes run Qt's event handling inside the caller's call, so slots and timers can fire
 * before show or yield returns.
 */
#include "app/window/qt_platform.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QString>

namespace qor3::window {

void QtMessageBox::show(const std::string& text, platform::BoxIcon icon) {
    QMessageBox box(parent_);
    box.setWindowTitle(QCoreApplication::applicationName());
    box.setText(QString::fromStdString(text));
    box.setIcon(icon == platform::BoxIcon::Critical ? QMessageBox::Critical : QMessageBox::NoIcon);
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    // Application-modal: nothing else of the program acts until the box is closed.
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

void QtEventPump::yield() {
    // Calling an empty std::function throws, and the constructor's default argument leaves it
    // empty.
    if (beforeEvents_) beforeEvents_();
    QCoreApplication::processEvents();
}

}  // namespace qor3::window
