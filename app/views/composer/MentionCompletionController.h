#pragma once

// The completion list of the composer's field: agent names while an
// @-mention is typed, command titles while a "/" command is typed. It floats
// above the field inside the field's window and never takes the keyboard
// focus: the field keeps it and forwards Up, Down, Return and Escape; a click
// on a row chooses it. A click or scroll elsewhere, the window losing
// activation or the application going inactive closes it and tells the field,
// which then keeps it closed for the text already typed.

#include "app/views/composer/ComposerCommand.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtGui/QFont>

class QListWidget;
class QFrame;
class QWidget;

namespace velko {

class ComposerTextView;

class MentionCompletionController : public QObject
{
    Q_OBJECT

public:
    MentionCompletionController(ComposerTextView *editor, ComposerCompletionKind kind);
    ~MentionCompletionController() override;

    ComposerCompletionKind kind() const { return m_kind; }
    // Shows the rows (names without "@", or command titles), keeping the
    // highlighted row when it is still listed, else highlighting the first.
    void show(const QStringList &rows);
    // Moves the highlight, held at the first and last row.
    void moveSelection(int delta);
    void chooseSelected();
    void chooseRow(int row);
    // Stops watching for clicks elsewhere and for the window's activation.
    void stopMonitoring();
    // Closes the list without telling the field.
    void close();

    bool isShown() const;
    const QStringList &rows() const { return m_rows; }
    int selectedRow() const;
    // The floating list, for tests and placement; none before the first show.
    QWidget *popup() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ensurePopup();
    void place();
    void startMonitoring();
    void dismissFromOutside();
    QString displayText(const QString &row) const;

    QPointer<ComposerTextView> m_editor;
    const ComposerCompletionKind m_kind;
    QPointer<QFrame> m_popup;
    QListWidget *m_list = nullptr;
    QStringList m_rows;
    QFont m_displayedFont;
    bool m_monitoring = false;
    QPointer<QWidget> m_watchedWindow;
};

} // namespace velko
