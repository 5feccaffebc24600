#pragma once

// A note that tells an outcome in place: a coloured symbol (a red circle for
// an error, an orange triangle for a warning, a green check for a success)
// and the text, which wraps onto further lines rather than being cut. The
// caller sets the font (ScaledFont) and passes text that is already worded.
//
//   auto *note = new velko::InlineNote(tr("Saved"), velko::InlineNote::Kind::success, pane);

#include <QtWidgets/QWidget>

class QLabel;

namespace velko {

class InlineNote : public QWidget
{
    Q_OBJECT

public:
    enum class Kind { error, warning, success };

    InlineNote(const QString &text, Kind kind, QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const;
    Kind kind() const { return m_kind; }
    void setKind(Kind kind);

    static QString symbolName(Kind kind);
    static QColor symbolColour(Kind kind);

protected:
    void changeEvent(QEvent *event) override;

private:
    void refreshIcon();

    Kind m_kind;
    QLabel *m_icon;
    QLabel *m_text;
};

} // namespace velko
