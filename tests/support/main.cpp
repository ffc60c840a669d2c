#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // Tests that do not need a real X server paint offscreen; the ones that do set DISPLAY themselves.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
