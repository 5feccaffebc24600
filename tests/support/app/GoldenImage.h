#pragma once

// Compares what a widget draws with a stored picture, within a tolerance:
// offscreen rendering differs a little between machines (font hinting,
// antialiasing), a wrong layout or a missing control does not.
//
//   EXPECT_TRUE(velko::test::matchesGolden(view, velko::test::goldenPath("app/views/components",
//   "error-actions-503")));
//
// Pictures live in a "golden" folder beside the tests that use them.
// VELKO_UPDATE_GOLDEN=1 writes the current picture as the golden one.

#include "tests/support/FixtureFiles.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QFont>
#include <QtGui/QImage>
#include <QtGui/QPalette>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>

namespace velko::test {

// tests/<testFolder>/golden/<name>.png in the source tree.
inline QString goldenPath(const char *testFolder, const char *name)
{
    return QStringLiteral("%1/%2/golden/%3.png")
        .arg(testsDirectory())
        .arg(QString::fromLatin1(testFolder), QString::fromLatin1(name));
}

// Share of pixels whose colour differs by more than `channelTolerance` in a
// channel; 1 when the sizes differ.
inline double differingShare(const QImage &a, const QImage &b, int channelTolerance = 48)
{
    if (a.size() != b.size())
        return 1;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    qint64 differing = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int column = 0; column < x.width(); ++column) {
            const int d = std::max(
                {std::abs(qRed(p[column]) - qRed(q[column])), std::abs(qGreen(p[column]) - qGreen(q[column])),
                 std::abs(qBlue(p[column]) - qBlue(q[column])), std::abs(qAlpha(p[column]) - qAlpha(q[column]))});
            differing += d > channelTolerance;
        }
    }
    return double(differing) / (double(x.width()) * x.height());
}

// Grabs the widget and compares; at most `share` of the pixels may differ.
inline ::testing::AssertionResult matchesGolden(QWidget &widget, const QString &path, double share = 0.02)
{
    const QImage actual = widget.grab().toImage();
    const QString name = QFileInfo(path).completeBaseName();
    if (qEnvironmentVariableIntValue("VELKO_UPDATE_GOLDEN") == 1) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        actual.save(path);
        return ::testing::AssertionSuccess() << "written " << path.toStdString();
    }
    const QImage golden(path);
    if (golden.isNull())
        return ::testing::AssertionFailure()
               << "no golden picture at " << path.toStdString() << " (VELKO_UPDATE_GOLDEN=1 writes it)";
    const double differs = differingShare(actual, golden);
    if (differs <= share)
        return ::testing::AssertionSuccess();
    const QString failed = QDir::temp().filePath(name + QStringLiteral("-actual.png"));
    actual.save(failed);
    return ::testing::AssertionFailure() << name.toStdString() << ": " << differs * 100
                                         << "% of the pixels differ (size " << actual.width() << "x" << actual.height()
                                         << " against " << golden.width() << "x" << golden.height()
                                         << "); the picture is at " << failed.toStdString();
}

// The font and light palette golden pictures are drawn with, so they do not
// follow the machine's theme; `adjust` sets a test's own colours on top.
// The application's font and palette come back when it goes.
class PinnedLook
{
public:
    explicit PinnedLook(const std::function<void(QPalette &)> &adjust = {})
        : m_font(QApplication::font()), m_palette(QApplication::palette())
    {
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
        QPalette light;
        light.setColor(QPalette::Window, QColor(0xEC, 0xEC, 0xEC));
        light.setColor(QPalette::WindowText, Qt::black);
        light.setColor(QPalette::Base, Qt::white);
        light.setColor(QPalette::Text, Qt::black);
        light.setColor(QPalette::Button, QColor(0xEC, 0xEC, 0xEC));
        light.setColor(QPalette::ButtonText, Qt::black);
        if (adjust)
            adjust(light);
        QApplication::setPalette(light);
    }
    ~PinnedLook()
    {
        QApplication::setFont(m_font);
        QApplication::setPalette(m_palette);
    }
    PinnedLook(const PinnedLook &) = delete;
    PinnedLook &operator=(const PinnedLook &) = delete;

private:
    QFont m_font;
    QPalette m_palette;
};

} // namespace velko::test
