#include <QApplication>
#include <QThreadPool>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // Tests that do not need a real X server paint offscreen; the ones that do set DISPLAY themselves.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Work a test leaves running off the main thread (a warm-up nothing waits for draws its sample
    // text) must end before the application it draws with.
    QThreadPool::globalInstance()->waitForDone();
    return result;
}
