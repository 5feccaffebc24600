#pragma once

// A search field bound to a search string, with optional focus steering: a
// caller that steers the focus hands in its focus state and a request
// counter, and a new request focuses the field again and selects its text.
// With focus steering, the Find command inside the field selects the search
// text instead of reaching the window. The bound text follows every
// keystroke; the clear button empties it.
//
//   auto *search = new velko::NativeSearchField(tr("Search"), true, sidebar);
//   connect(search, &velko::NativeSearchField::boundTextChanged, model, &Model::setQuery);
//   connect(search, &velko::NativeSearchField::focusChanged, this, [this](bool f) { m_focus = f; });
//   search->updateFocus(m_focus, ++m_focusRequest);

#include <QtWidgets/QLineEdit>

class QAction;

namespace velko {

class NativeSearchField : public QLineEdit
{
    Q_OBJECT

public:
    NativeSearchField(const QString &prompt, bool steersFocus, QWidget *parent = nullptr);

    // From outside: replaces the field's text when it differs.
    void setBoundText(const QString &text);
    void setPrompt(const QString &prompt);
    // The caller's focus state and request counter; a raised counter (or a
    // focus turned on) focuses the field and selects its text on the next
    // turn of the event loop. Without focus steering it does nothing.
    void updateFocus(bool focus, int focusRequest);
    bool handlesFind() const { return m_steersFocus; }
    // The find actions reaching the field: the Find command selects the
    // search text; every other find action does nothing.
    void performFindPanelAction(const QObject *sender);

    QSize sizeHint() const override;

signals:
    void boundTextChanged(const QString &text);
    // Told on the next turn of the event loop after the field gains or loses the focus.
    void focusChanged(bool focus);

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void tellFocus(bool focus);

    bool m_steersFocus;
    QAction *m_findAction; // the Find command as a sender
    bool m_lastRequestedFocus = false;
    int m_lastFocusRequest = 0;
};

} // namespace velko
