#pragma once

// The button that copies a text to the clipboard, shows "Copied" for two
// seconds after the last press and announces it to the screen reader. A
// copied secret carries the markers by which clipboard-history tools neither
// show nor keep it. The value is asked for at the press, so the current text
// is copied. It has no style of its own: callers style it.
//
//   auto *copy = new velko::CopyButton(tr("Copy"), false, [this] { return m_text; }, announcer, row);

#include <QtWidgets/QPushButton>

#include <functional>

class QTimer;

namespace velko {

class AccessibilityAnnouncer;

class CopyButton : public QPushButton
{
    Q_OBJECT

public:
    using Value = std::function<QString()>;

    // `announcer` may be null (nothing is spoken); it must outlive the button.
    CopyButton(const QString &title, bool isSecret, Value value, AccessibilityAnnouncer *announcer,
               QWidget *parent = nullptr);

    bool isCopied() const { return m_copied; }
    const QString &title() const { return m_title; }

    // The localised "Copied".
    static QString copiedText();
    // The clipboard formats that mark a secret.
    static QStringList secretMarkerFormats();

    // Copies now, as a press does.
    void copy();

protected:
    void setValue(Value value) { m_value = std::move(value); }

private:
    void setCopied(bool copied);

    QString m_title;
    bool m_isSecret;
    Value m_value;
    AccessibilityAnnouncer *m_announcer;
    bool m_copied = false;
    QTimer *m_reset;
};

} // namespace velko
