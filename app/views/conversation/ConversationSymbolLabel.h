#pragma once

// A label with a symbol in front of its text, as the conversation window's
// notes show them ("wifi.slash" before the offline notice). The symbol is
// drawn in the text's colour and hidden from the screen reader; the text
// wraps. `secondary` draws both in the secondary colour.

#include "app/views/components/ScaledFont.h"

#include <QtWidgets/QWidget>

class QLabel;

namespace velko {

class ConversationSymbolLabel : public QWidget
{
    Q_OBJECT

public:
    ConversationSymbolLabel(const QString &symbol, const QString &text, TextStyle style, bool secondary,
                            QWidget *parent = nullptr);

    void setSymbol(const QString &symbol);
    void setText(const QString &text);
    QString text() const;
    QString symbol() const { return m_symbol; }
    QLabel *textLabel() const { return m_text; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void refreshIcon();

    QString m_symbol;
    bool m_secondary;
    QLabel *m_icon;
    QLabel *m_text;
};

// The text colour of a widget at the secondary strength.
QColor conversationSecondaryColour(const QWidget *widget);
// Draws `text` at the secondary strength of `from`'s text colour. Both text
// roles are set: a label inside a scroll area's viewport (the transcript)
// draws with the Text role, everywhere else with WindowText.
void useConversationSecondaryColour(QWidget *text, const QWidget *from);

// A wrapping plain-text label in `style`, at the secondary strength when asked.
QLabel *conversationTextLabel(QWidget *parent, TextStyle style, bool secondary);

} // namespace velko
