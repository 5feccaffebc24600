#pragma once

// A read-only, selectable rich text sized to its content: the view of every
// piece of rendered Markdown prose, headings, table and code text.
//
// It differs from a plain read-only QTextBrowser in that
// - inline code (MarkdownProseText::codePillProperty) gets a faint rounded
//   pill on every line it covers, painted under the selection and glyphs;
// - copying puts HTML and plain text on the clipboard with task boxes turned
//   back into "☐"/"☑︎", list lines into "marker text", line separators into
//   line breaks, and no colours;
// - its context menu holds only reading commands and then the message's own
//   (MessageMenu); the Find command asks the application to search its
//   conversations; Tab and Shift-Tab move the focus; losing the focus drops
//   the selection;
// - a link shows its whole target as a tooltip on hover; a clicked link goes
//   to the environment's openURL with the text the person clicked on.
//
//   auto *text = new SelectableProseText(environment);
//   MarkdownProseDocument prose(text->document(), color, 0, size);
//   prose.setBlocks(blocks);

#include "app/views/markdown/MarkdownEnvironment.h"

#include <QtCore/QMap>
#include <QtWidgets/QTextBrowser>

#include <optional>

class QMenu;

namespace velko {

class SelectableProseText : public QTextBrowser
{
    Q_OBJECT
public:
    explicit SelectableProseText(const MarkdownEnvironment &environment, QWidget *parent = nullptr);

    // With `hugs`, the view is as wide as its text needs (never wider than it
    // is offered) and lines do not wrap; otherwise it takes the offered width.
    void setHugsContent(bool hugs);
    // The width at which the text is laid out when nothing is offered.
    void setMaxNaturalWidth(std::optional<double> width);
    void setMessageMenu(const std::optional<MessageMenu> &menu) { m_environment.messageMenu = menu; }
    // A heading's text (1 to 6; 0: not a heading): screen readers meet one
    // heading element named after the text, without the parts of the view.
    void setHeadingLevel(int level);
    int headingLevel() const { return m_headingLevel; }

    // The size the text needs for an offered width (none: unconstrained):
    // below one point, width 0 and the last height measured.
    QSizeF measuredSize(std::optional<double> offeredWidth);

    // The context menu for a point of the view (the caller owns it).
    QMenu *makeContextMenu(const QPoint &position);
    // The plain text that copying the current selection gives.
    QString copiedPlainText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    // The whole text of the link to `url` that covers the character at
    // `position` (across changes of style inside it); empty when none does.
    QString linkTextAt(int position, const QUrl &url) const;

    // Plain text of copied prose: a line "\t<marker>\t<text>" becomes
    // "<marker> <text>"; other lines stay.
    static QString copiedListLines(const QString &plain);

protected:
    QMimeData *createMimeDataFromSelection() const override;
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    void openLink(const QUrl &url);
    void contentChanged();
    double heightAt(double width) const;
    void paintPills(QPainter &painter, const QRect &area) const;

    MarkdownEnvironment m_environment;
    bool m_hugsContent = false;
    std::optional<double> m_maxNaturalWidth;
    int m_headingLevel = 0;
    mutable QMap<double, double> m_heights; // width -> height, for the current text
    mutable double m_lastHeight = 0;
    // Where the button was released, while the release is being handled:
    // the link clicked there is the one whose text goes with it.
    std::optional<QPointF> m_releasedAt;
};

// One plain string, selectable, in a text style (scaled by the environment),
// optionally monospaced and in the secondary text colour.
SelectableProseText *makeSelectableText(const QString &string, TextStyle style, bool monospaced, bool secondary,
                                        const MarkdownEnvironment &environment, QWidget *parent = nullptr);

} // namespace velko
