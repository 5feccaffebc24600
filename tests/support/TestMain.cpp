// Every test program runs inside one QApplication on Qt's offscreen
// platform, so coroutines, network replies and views share the event loop
// they have in the application.
#include <gtest/gtest.h>

#include <QtWidgets/QApplication>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
