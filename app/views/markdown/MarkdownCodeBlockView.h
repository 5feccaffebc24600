#pragma once

// A fenced or indented code block: a header with the language (or "Code")
// and a Copy button, a divider, and the highlighted code in a selectable
// text that scrolls sideways instead of wrapping, on a rounded
// text-background panel. Copy puts the code alone on the clipboard as plain
// text and shows "Copied" for two seconds from the first press.

#include "app/views/markdown/MarkdownEnvironment.h"

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QTimer;

namespace velko {

class SelectableProseText;

class MarkdownCodeBlockView : public QWidget
{
    Q_OBJECT
public:
    MarkdownCodeBlockView(const std::optional<QString> &language, const QString &code,
                          const MarkdownEnvironment &environment, QWidget *parent = nullptr);

    // "Code", "Diagram (Mermaid)" or the language (the first word of the
    // fence's info string) in lower case.
    static QString title(const std::optional<QString> &language);

    QPushButton *copyButton() const { return m_copy; }
    SelectableProseText *codeText() const { return m_text; }
    bool isCopied() const { return m_copied; }

    // Copies the code and shows "Copied".
    void copy();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void setCopied(bool copied);

    QString m_code;
    QPushButton *m_copy = nullptr;
    SelectableProseText *m_text = nullptr;
    QTimer *m_reset = nullptr;
    bool m_copied = false;
};

} // namespace velko
