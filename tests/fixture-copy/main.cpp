// Shows one full-screen button with the keyboard focus whose first press copies TEXT to the
// clipboard through Korvane's clipboard service, as a result's copy control does, on whatever Qt
// platform the environment names, until it is killed. Prints "ready" once shown and "copied" after
// the copy; it stays to give the copy to the programs that paste it.
//
//   korvane_fixture_copy TEXT

#include "capture/QtClipboardService.h"

#include <QApplication>
#include <QPushButton>

#include <sys/prctl.h>

#include <csignal>
#include <cstdio>

int main(int argc, char** argv)
{
    // Ends with the test that started it, whatever way that ends.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    QApplication app(argc, argv);
    const QString text = argc > 1 ? QString::fromUtf8(argv[1]) : QString();
    korvane::QtClipboardService clipboard;
    QPushButton button(QStringLiteral("Copy"));
    // Once: a later copy would take the clipboard from under a paste that reads the first.
    QObject::connect(
        &button, &QPushButton::clicked, &button,
        [&] {
            clipboard.copy(text);
            std::printf("copied\n");
            std::fflush(stdout);
        },
        Qt::SingleShotConnection);
    button.showFullScreen();
    button.setFocus();
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
