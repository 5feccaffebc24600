// Every test program runs inside one application object, so coroutines,
// network replies and views share the event loop they have in the
// application. Programs that link the widgets get a QApplication on Qt's
// offscreen platform; the library's programs a QCoreApplication. Both
// install the application's English plural forms, so a text chosen by a count
// reads in tests as the person reads it ("1 action").
#include <gtest/gtest.h>

#include <QtCore/QTranslator>

#include <cstdio>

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
    QTranslator englishForms;
    if (!englishForms.load(QStringLiteral(":/translations/velko_en.qm"))) {
        std::fputs("The English plural forms (:/translations/velko_en.qm) are not in this program\n", stderr);
        return 1;
    }
    TestApplication::installTranslator(&englishForms);
    return RUN_ALL_TESTS();
}
