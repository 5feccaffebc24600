#pragma once

// How much of the agent's context window the conversation fills, in the
// conversation's header: "Context 46K of 200K · 23%" with a bar tinted by how
// full it is (the accent colour, orange from 70%, red from 90%), or the short
// form without "Context " when the header is narrow. A click opens a popup
// that explains the meter.

#include "app/conversations/SessionContext.h"

#include <QtWidgets/QAbstractButton>

class QFrame;
class QLabel;
class QProgressBar;

namespace velko {

class ContextMeterView : public QAbstractButton
{
    Q_OBJECT

public:
    explicit ContextMeterView(const SessionContext &context, QWidget *parent = nullptr);

    void setContext(const SessionContext &context);
    const SessionContext &context() const { return m_context; }

    // The text shown now (long or short, by the width).
    QString shownText() const;
    QProgressBar *bar() const { return m_bar; }
    bool explains() const { return m_explains; }
    QFrame *popup() const { return m_popup; }

    static QString explanation();
    // The bar's tint for a percent: accent below 70, orange to 89, red from 90.
    static QColor tint(qint64 percent, const QPalette &palette);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void chooseForm();
    void toggleExplanation();
    int rowWidth(const QString &text) const;

    SessionContext m_context;
    QString m_long;
    QString m_short;
    QLabel *m_text;
    QProgressBar *m_bar;
    QFrame *m_popup = nullptr;
    bool m_explains = false;
};

} // namespace velko
