#pragma once

// The sign-in screens as a person meets them: the root view of a main window
// against the loopback platform, its window active so Return reaches the
// window's default action, and every announcement heard.

#include "app/auth/AuthController.h"
#include "app/views/shell/RootView.h"
#include "tests/app/shell/AppModelFixture.h"
#include "tests/support/doubles/AccessibilityAnnouncerDouble.h"

#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>

namespace velko::test {

class SignInScreensFixture : public AppModelFixture
{
protected:
    void SetUp() override
    {
        AppModelFixture::SetUp();
        announcer = &heard;
    }
    void beforeTearDown() override
    {
        root.reset();
        settle();
    }

    // The root view in an active window, following the model's phase.
    void show(bool restores = true)
    {
        make(restores);
        root = std::make_unique<RootView>(*model, []() {});
        root->resize(820, 700);
        root->show();
        QApplication::setActiveWindow(root.get());
        (void)QTest::qWaitForWindowActive(root.get());
    }

    template <class Screen>
    Screen *screen()
    {
        Screen *found = nullptr;
        spin([&] {
            found = qobject_cast<Screen *>(root->screen());
            return found != nullptr && found->isVisible();
        });
        return found;
    }

    AuthPhase::Kind phase() const { return model->auth()->phase().kind(); }

    static void click(QAbstractButton *button) { QTest::mouseClick(button, Qt::LeftButton); }
    // Return as the window receives it (the focused widget, or the window).
    void pressReturn()
    {
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : root.get();
        QTest::keyClick(target, Qt::Key_Return);
    }

    QStringList announcements() const
    {
        QStringList texts;
        for (const auto &spoken : heard.spoken)
            texts.append(spoken.first);
        return texts;
    }

    AccessibilityAnnouncerDouble heard;
    std::unique_ptr<RootView> root;
};

} // namespace velko::test
