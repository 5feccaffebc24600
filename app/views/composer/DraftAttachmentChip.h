#pragma once

// One file attached to the draft, in the composer's attachment strip: a
// thumbnail (pictures attached from a file) or the type's icon, the file
// name (cut in the middle), a status line (the size, "Uploading…", or the
// failure's title), a spinner or the failure's explanation, the remove
// button, and for a failed upload its recovery buttons. Sizes follow the
// person's text scale. A double click or "Quick Look" previews a local file
// when the composer offers it.

#include "app/conversations/DraftAttachment.h"
#include "app/views/components/ErrorViewEnvironment.h"

#include <QtWidgets/QFrame>

#include <functional>

class QLabel;
class QToolButton;

namespace velko {

class ErrorActionsView;
class ErrorExplanationButton;

class DraftAttachmentChip : public QFrame
{
    Q_OBJECT

public:
    DraftAttachmentChip(DraftAttachment attachment, ErrorViewEnvironment errors, QWidget *parent = nullptr);
    ~DraftAttachmentChip() override;

    std::function<void()> remove;
    // Present only while the composer may attach files.
    std::function<void()> retry;
    // Present only for an attachment with a local file the composer can preview.
    std::function<void()> quickLook;
    // Speaks a text to assistive technologies (a failed upload, once each time it shows).
    std::function<void(const QString &)> announce;

    void setAttachment(const DraftAttachment &attachment);
    const DraftAttachment &attachment() const { return m_attachment; }

    QString statusText() const;
    QToolButton *removeButton() const { return m_remove; }
    ErrorActionsView *errorActions() const { return m_errorActions; }
    // Whether the failure offers "Try Again": a local file, not too large, and
    // an error whose recovery is a retry (or a two-factor check).
    bool offersRetry() const;
    // The picture shown beside the name: a thumbnail or the type's icon.
    QPixmap preview() const;
    bool showsThumbnail() const { return m_showsThumbnail; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    double scale() const;

    DraftAttachment m_attachment;
    ErrorViewEnvironment m_errors;
    QLabel *m_thumbnail;
    QLabel *m_name;
    QLabel *m_status;
    QLabel *m_statusSymbol;
    QWidget *m_spinner;
    ErrorExplanationButton *m_explanation = nullptr;
    QToolButton *m_remove;
    ErrorActionsView *m_errorActions = nullptr;
    bool m_showsThumbnail = false;
    bool m_announcedFailure = false;
};

} // namespace velko
