// Every test program runs inside one application object, so coroutines,
// network replies and views share the event loop they have in the
// application. Programs that link the widgets get a QApplication on Qt's
// offscreen platform; the library's programs a QCoreApplication.
#include <gtest/gtest.h>

#ifdef QT_WIDGETS_LIB
#include <QtWidgets/QApplication>
using TestApplication = QApplication;
#else
#include <QtCore/QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    TestApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
