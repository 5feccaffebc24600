// Window screenshots on this desktop: on X11 the person picks from the
// window manager's list and that window is grabbed; through the portal the
// desktop picks; one capture at a time in the whole application; without
// either the capture is off with its reason.
#include "app/views/conversation/WindowScreenshotCapture.h"

#include <QtTest/QTest>

#include <gtest/gtest.h>
#include <QtWidgets/QPushButton>

using velko::GrabbableWindow;
using velko::WindowGrab;
using velko::WindowGrabbing;
using velko::WindowScreenshotCapture;
using velko::WindowScreenshotResult;

namespace {

class WindowGrabbingDouble : public WindowGrabbing
{
public:
    Method method() const override { return kind; }
    std::optional<QString> unavailableReason() const override
    {
        return kind == Method::none ? std::optional<QString>(QStringLiteral("No way here")) : std::nullopt;
    }
    QList<GrabbableWindow> windows() const override { return listed; }
    WindowGrab grab(quint64 windowId) const override
    {
        grabbed.append(windowId);
        return {QByteArray("png of ") + QByteArray::number(windowId), WindowGrab::Failure::failed, {}};
    }
    void capturePortal(std::function<void(const WindowGrab &)> done) override { portal = std::move(done); }
    void cancelPortal() override { portal = nullptr; }

    Method kind = Method::windowList;
    QList<GrabbableWindow> listed{{11, QStringLiteral("Editor")}, {22, QStringLiteral("Browser")}};
    mutable QList<quint64> grabbed;
    std::function<void(const WindowGrab &)> portal;
};

QPushButton *captureButton(QDialog *dialog, const QString &text)
{
    for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

TEST(WindowScreenshotCaptureFlow, PersonPicksFromTheWindowListAndOnlyOneCaptureRunsAtATime)
{
    QWidget window;
    window.show();
    WindowGrabbingDouble grabbing;
    WindowScreenshotCapture first(&grabbing);
    WindowScreenshotCapture second(&grabbing);
    QList<WindowScreenshotResult> results;
    first.start(&window, [&](const WindowScreenshotResult &r) { results.append(r); });
    ASSERT_TRUE(first.picker());
    EXPECT_TRUE(first.picker()->isVisible());
    ASSERT_EQ(first.pickerList()->count(), 2);
    EXPECT_EQ(first.pickerList()->item(1)->text(), QStringLiteral("Browser"));

    std::optional<WindowScreenshotResult> busy;
    second.start(&window, [&](const WindowScreenshotResult &r) { busy = r; });
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->failure, WindowScreenshotResult::Failure::busy) << "another window's capture is up";

    first.pickerList()->setCurrentRow(1);
    QTest::mouseClick(captureButton(first.picker(), QStringLiteral("Capture")), Qt::LeftButton);
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results[0].png, QByteArray("png of 22"));
    EXPECT_EQ(grabbing.grabbed, QList<quint64>{22});

    // Closing the list captures nothing; afterwards another capture may start.
    second.start(&window, [&](const WindowScreenshotResult &r) { results.append(r); });
    ASSERT_TRUE(second.picker());
    QTest::keyClick(second.picker(), Qt::Key_Escape);
    ASSERT_EQ(results.size(), 2);
    EXPECT_FALSE(results[1].png);
    EXPECT_EQ(results[1].failure, WindowScreenshotResult::Failure::cancelled);
    EXPECT_EQ(grabbing.grabbed.size(), 1);
    EXPECT_FALSE(WindowScreenshotCapture::isAnyCaptureActive());
}

TEST(WindowScreenshotCaptureFlow, PortalPicksOnWaylandAndWithoutEitherTheCaptureIsOff)
{
    WindowGrabbingDouble grabbing;
    grabbing.kind = WindowGrabbing::Method::portal;
    WindowScreenshotCapture capture(&grabbing);
    std::optional<WindowScreenshotResult> result;
    capture.start(nullptr, [&](const WindowScreenshotResult &r) { result = r; });
    EXPECT_FALSE(capture.picker()) << "the desktop shows its own picker";
    ASSERT_TRUE(grabbing.portal);
    grabbing.portal({QByteArray("portal png"), WindowGrab::Failure::failed, {}});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->png, QByteArray("portal png"));

    // A capture cancelled by its owner (the conversation went away) reports nothing.
    result.reset();
    capture.start(nullptr, [&](const WindowScreenshotResult &r) { result = r; });
    capture.cancel();
    EXPECT_FALSE(grabbing.portal);
    EXPECT_FALSE(result);

    grabbing.kind = WindowGrabbing::Method::none;
    EXPECT_EQ(capture.unavailableReason(), QStringLiteral("No way here"));
    EXPECT_TRUE(WindowScreenshotCapture(nullptr).unavailableReason());
}

} // namespace
