#pragma once

#include <QApplication>
#include <QTest>

// Like QTEST_MAIN, but runs on the offscreen platform unless told otherwise,
// so the binary also works when started by hand or by test discovery.
#define BRACKENFOLD_QTEST_MAIN(TestClass)                                   \
    int main(int argc, char** argv)                                        \
    {                                                                      \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                \
            qputenv("QT_QPA_PLATFORM", "offscreen");                       \
        QApplication app(argc, argv);                                      \
        QApplication::setApplicationName(QStringLiteral("Brackenfold"));   \
        app.setAttribute(Qt::AA_Use96Dpi, true);                           \
        TestClass tc;                                                      \
        QTEST_SET_MAIN_SOURCE_PATH                                         \
        return QTest::qExec(&tc, argc, argv);                              \
    }
