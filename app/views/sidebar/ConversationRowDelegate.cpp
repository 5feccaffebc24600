#include "app/views/sidebar/ConversationRowDelegate.h"

#include "app/conversations/WorkspaceSession.h"
#include "app/views/components/ScaledFont.h"
#include "app/views/sidebar/SidebarSymbols.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTreeView>

#include <algorithm>

namespace velko {

namespace {

constexpr int rowInset = 6;      // text from the row's leading edge
constexpr int verticalInset = 3; // above and below a row's lines
constexpr int lineGap = 2;
constexpr int symbolSide = 14;

QColor sidebarSecondary(const QPalette &palette)
{
    QColor colour = palette.color(QPalette::Text);
    colour.setAlphaF(0.55);
    return colour;
}

QFont sidebarFontOfSize(TextStyle style, std::optional<QFont::Weight> weight = std::nullopt)
{
    QFont font = QApplication::font();
    font.setPointSizeF(textStylePointSize(style));
    if (weight)
        font.setWeight(*weight);
    return font;
}

bool sidebarIsExpanded(const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const auto *tree = qobject_cast<const QTreeView *>(option.widget);
    return tree && tree->isExpanded(index);
}

void sidebarPaintBadge(QPainter &painter, const QRect &rowRect, qint64 count, const QPalette &palette, int right)
{
    const QString text = QLocale().toString(count);
    QFont font = sidebarFontOfSize(TextStyle::caption, QFont::DemiBold);
    const QFontMetrics metrics(font);
    const int width = std::max(metrics.horizontalAdvance(text) + 10, 18);
    const int height = metrics.height() + 2;
    const QRect badge(right - width, rowRect.center().y() - height / 2, width, height);
    QColor fill = palette.color(QPalette::Text);
    fill.setAlphaF(0.1);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(badge, height / 2.0, height / 2.0);
    painter.setFont(font);
    painter.setPen(sidebarSecondary(palette));
    painter.drawText(badge, Qt::AlignCenter, text);
}

} // namespace

QColor sidebarAccent()
{
    // The application's accent: the list's own highlight is cleared, so that
    // the style paints no selection band in the indentation.
    return QGuiApplication::palette().color(QPalette::Highlight);
}

ConversationRowDelegate::ConversationRowDelegate(SidebarItemModel *model, SidebarRowSize rowSize, QObject *parent)
    : QStyledItemDelegate(parent), m_model(model), m_rowSize(rowSize)
{
}

QFont ConversationRowDelegate::titleFont(bool semibold) const
{
    return sidebarFontOfSize(TextStyle::body, semibold ? std::optional(QFont::DemiBold) : std::nullopt);
}

QFont ConversationRowDelegate::subtitleFont() const
{
    switch (m_rowSize) {
    case SidebarRowSize::small:
        return sidebarFontOfSize(TextStyle::caption);
    case SidebarRowSize::large:
        return sidebarFontOfSize(TextStyle::body);
    case SidebarRowSize::medium:
        break;
    }
    return sidebarFontOfSize(TextStyle::subheadline);
}

QFont ConversationRowDelegate::timeFont() const
{
    switch (m_rowSize) {
    case SidebarRowSize::small:
        return sidebarFontOfSize(TextStyle::caption2);
    case SidebarRowSize::large:
        return sidebarFontOfSize(TextStyle::callout);
    case SidebarRowSize::medium:
        break;
    }
    return sidebarFontOfSize(TextStyle::caption);
}

QRect ConversationRowDelegate::createButtonRect(const QRect &rowRect)
{
    return QRect(rowRect.right() - 28, rowRect.center().y() - 14, 28, 28);
}

QSize ConversationRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const SidebarNode *node = m_model->node(index);
    if (!node)
        return {};
    const int title = QFontMetrics(titleFont(false)).height();
    const int subtitle = QFontMetrics(subtitleFont()).height();
    const int width = option.rect.width() > 0 ? option.rect.width() : 200;
    switch (node->kind) {
    case SidebarRowKind::conversation: {
        int height = verticalInset * 2 + title;
        const auto &rename = m_model->session()->renameRequest();
        if (rename && rename->id == node->conversation->id)
            height = std::max(height, title + 12);
        if (m_model->showsSubtitle(*node))
            height += lineGap + subtitle;
        return {width, height};
    }
    case SidebarRowKind::draft:
    case SidebarRowKind::keptDraft:
        return {width, verticalInset * 2 + title + lineGap + subtitle};
    case SidebarRowKind::header:
        return {width, std::max(26, QFontMetrics(subtitleFont()).height() + 12)};
    case SidebarRowKind::banner:
        if (const auto *tree = qobject_cast<const QAbstractItemView *>(option.widget)) {
            if (QWidget *widget = tree->indexWidget(index)) {
                const int w = std::max(100, tree->viewport()->width() - 30);
                return {width, widget->hasHeightForWidth() ? widget->heightForWidth(w) : widget->sizeHint().height()};
            }
        }
        return {width, 60};
    default:
        return {width, std::max(24, title + 2 * verticalInset + 2)};
    }
}

void ConversationRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    const SidebarNode *node = m_model->node(index);
    if (!node)
        return;
    painter->save();
    const QPalette &palette = option.palette;
    const QRect rect = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    if (selected && node->isSelectable()) {
        QColor fill = sidebarAccent();
        fill.setAlphaF(option.state & QStyle::State_Active ? 0.22 : 0.14);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawRoundedRect(QRectF(rect).adjusted(1, 1, -1, -1), 5, 5);
    } else if ((option.state & QStyle::State_MouseOver) && node->isSelectable()) {
        QColor fill = palette.color(QPalette::Text);
        fill.setAlphaF(0.05);
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawRoundedRect(QRectF(rect).adjusted(1, 1, -1, -1), 5, 5);
    }
    if ((option.state & QStyle::State_HasFocus) && !node->isSelectable()) {
        // The keyboard's current row when it only acts or folds: a ring, not the selection's fill.
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(sidebarAccent(), 1.5));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(rect).adjusted(1.5, 1.5, -1.5, -1.5), 5, 5);
    }
    const QColor text = palette.color(QPalette::Text);
    const QColor secondary = sidebarSecondary(palette);
    const QRect inner = rect.adjusted(rowInset, 0, -rowInset, 0);

    switch (node->kind) {
    case SidebarRowKind::conversation:
        paintConversation(*painter, option, *node);
        break;
    case SidebarRowKind::header:
        paintHeader(*painter, option, *node, sidebarIsExpanded(option, index));
        break;
    case SidebarRowKind::topItem:
    case SidebarRowKind::chiefOfStaff:
    case SidebarRowKind::projectGroup: {
        int x = inner.left();
        if (node->kind == SidebarRowKind::projectGroup) {
            if (m_model->state().dropTargetProjectId && node->project
                && *m_model->state().dropTargetProjectId == node->project->id) {
                QColor accent = sidebarAccent();
                accent.setAlphaF(0.3);
                painter->setRenderHint(QPainter::Antialiasing);
                painter->setPen(Qt::NoPen);
                painter->setBrush(accent);
                painter->drawRoundedRect(QRectF(rect).adjusted(-4, 0, 4, 0), 5, 5);
            }
            paintSidebarSymbol(*painter, QRectF(x - 2, rect.center().y() - 5, 10, 10),
                               sidebarIsExpanded(option, index) ? QStringLiteral("chevron.down")
                                                                : QStringLiteral("chevron.right"),
                               secondary);
            x += 12;
        }
        const QColor symbolColour = node->kind == SidebarRowKind::chiefOfStaff ? text : secondary;
        paintSidebarSymbol(*painter, QRectF(x, rect.center().y() - symbolSide / 2.0, symbolSide, symbolSide),
                           node->symbol, symbolColour);
        x += symbolSide + 6;
        int right = inner.right();
        if (node->showsCount && node->count > 0) {
            sidebarPaintBadge(*painter, rect, node->count, palette, right);
            right -= 30;
        }
        painter->setFont(titleFont(false));
        painter->setPen(text);
        const QRect titleRect(x, rect.top(), right - x, rect.height());
        painter->drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft,
                          painter->fontMetrics().elidedText(node->title, Qt::ElideRight, titleRect.width()));
        break;
    }
    case SidebarRowKind::draft:
    case SidebarRowKind::keptDraft: {
        const QFont title = titleFont(node->kind == SidebarRowKind::draft);
        const QFontMetrics titleMetrics(title);
        int y = rect.top() + verticalInset;
        painter->setFont(title);
        painter->setPen(text);
        painter->drawText(QRect(inner.left(), y, inner.width(), titleMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          titleMetrics.elidedText(node->title, Qt::ElideRight, inner.width()));
        y += titleMetrics.height() + lineGap;
        painter->setFont(subtitleFont());
        const QFontMetrics subMetrics(subtitleFont());
        int x = inner.left();
        if (node->kind == SidebarRowKind::keptDraft && node->isFailed) {
            paintSidebarSymbol(*painter, QRectF(x, y + (subMetrics.height() - 11) / 2.0, 11, 11),
                               QStringLiteral("exclamationmark.circle"), QColor(0xd7, 0x26, 0x26));
            x += 15;
        }
        painter->setPen(secondary);
        painter->drawText(QRect(x, y, inner.right() - x, subMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          subMetrics.elidedText(node->caption.value_or(QString()), Qt::ElideRight, inner.right() - x));
        break;
    }
    case SidebarRowKind::spinner:
        paintSidebarSpinner(*painter, QRectF(rect.center().x() - 8, rect.center().y() - 8, 16, 16), m_phase, secondary);
        break;
    case SidebarRowKind::note: {
        int x = inner.left();
        painter->setFont(subtitleFont());
        if (!node->symbol.isEmpty()) {
            paintSidebarSymbol(*painter, QRectF(x, rect.center().y() - 7, 14, 14), node->symbol, secondary);
            x += 20;
        }
        painter->setPen(secondary);
        painter->drawText(QRect(x, rect.top(), inner.right() - x, rect.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          painter->fontMetrics().elidedText(node->title, Qt::ElideRight, inner.right() - x));
        break;
    }
    case SidebarRowKind::action: {
        int x = inner.left();
        painter->setFont(subtitleFont());
        const QColor accent = palette.color(QPalette::Link);
        if (node->symbol == QLatin1String("retry")) {
            // A notice with its "Try Again" at the trailing edge.
            const QString button = QCoreApplication::translate("Sidebar", "Try Again", "Button");
            const int buttonWidth = painter->fontMetrics().horizontalAdvance(button) + 8;
            painter->setPen(secondary);
            painter->drawText(
                QRect(x, rect.top(), inner.width() - buttonWidth - 4, rect.height()), Qt::AlignLeft | Qt::AlignVCenter,
                painter->fontMetrics().elidedText(node->title, Qt::ElideRight, inner.width() - buttonWidth));
            painter->setPen(accent);
            painter->drawText(QRect(inner.right() - buttonWidth, rect.top(), buttonWidth, rect.height()),
                              Qt::AlignRight | Qt::AlignVCenter, button);
            break;
        }
        if (!node->symbol.isEmpty()) {
            paintSidebarSymbol(*painter, QRectF(x, rect.center().y() - 7, 14, 14), node->symbol, secondary);
            x += 20;
        }
        painter->setPen(node->project ? secondary : accent);
        painter->drawText(QRect(x, rect.top(), inner.right() - x, rect.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          painter->fontMetrics().elidedText(node->title, Qt::ElideRight, inner.right() - x));
        break;
    }
    case SidebarRowKind::banner:
        break;
    }
    painter->restore();
}

void ConversationRowDelegate::paintHeader(QPainter &painter, const QStyleOptionViewItem &option,
                                          const SidebarNode &node, bool expanded) const
{
    const QRect rect = option.rect;
    const QPalette &palette = option.palette;
    const QColor secondary = sidebarSecondary(palette);
    QFont font = sidebarFontOfSize(TextStyle::subheadline, QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(secondary);
    int x = rect.left() + 4;
    int right = rect.right() - rowInset;
    if (node.isFoldable) {
        paintSidebarSymbol(painter, QRectF(right - 10, rect.center().y() - 5, 10, 10),
                           expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), secondary);
        right -= 16;
    }
    if (node.key == QLatin1String("section:projects") && m_model->canSendMessages()
        && (m_model->state().isHoveringProjectsHeader || (option.state & QStyle::State_HasFocus))) {
        paintSidebarSymbol(painter, QRectF(createButtonRect(rect).center().x() - 6 - 16, rect.center().y() - 6, 12, 12),
                           QStringLiteral("plus"), secondary);
    }
    if (node.isBusy) {
        paintSidebarSpinner(painter, QRectF(right - 12, rect.center().y() - 6, 12, 12), m_phase, secondary);
        right -= 16;
    }
    if (node.showsCount) {
        const QString count = QLocale().toString(node.count);
        painter.drawText(QRect(x, rect.top(), right - x, rect.height()), Qt::AlignRight | Qt::AlignVCenter, count);
        right -= painter.fontMetrics().horizontalAdvance(count) + 6;
    }
    painter.drawText(QRect(x, rect.top(), right - x, rect.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(node.title, Qt::ElideRight, right - x));
}

void ConversationRowDelegate::paintConversation(QPainter &painter, const QStyleOptionViewItem &option,
                                                const SidebarNode &node) const
{
    const SidebarConversationLook look = m_model->look(node);
    const QRect rect = option.rect;
    const QPalette &palette = option.palette;
    const QRect inner = rect.adjusted(rowInset, 0, -rowInset, 0);
    const QColor secondary = sidebarSecondary(palette);
    const QFont title = titleFont(look.isUnread || look.isSelected);
    const QFontMetrics titleMetrics(title);
    const int titleTop = rect.top() + verticalInset;
    const QRect titleLine(inner.left(), titleTop, inner.width(), titleMetrics.height());

    if (look.isUnread) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(sidebarAccent());
        painter.drawEllipse(QRectF(rect.left() - 5, rect.center().y() - 3.5, 7, 7));
    }

    // The trailing mark: the hand, the spinner or the time.
    int trailing = 0;
    if (look.isWaiting) {
        paintSidebarSymbol(painter, QRectF(titleLine.right() - 13, titleLine.center().y() - 6.5, 13, 13),
                           QStringLiteral("hand.raised.fill"), QColor(0xff, 0x95, 0x00));
        trailing = 17;
    } else if (look.isWorking) {
        paintSidebarSpinner(painter, QRectF(titleLine.right() - 12, titleLine.center().y() - 6, 12, 12), m_phase,
                            secondary);
        trailing = 16;
    } else if (!look.time.isEmpty()) {
        painter.setFont(timeFont());
        painter.setPen(secondary);
        const int width = painter.fontMetrics().horizontalAdvance(look.time);
        painter.drawText(QRect(titleLine.right() - width, titleLine.top(), width, titleLine.height()),
                         Qt::AlignRight | Qt::AlignVCenter, look.time);
        trailing = width + 8;
    }

    if (!look.isRenaming) {
        painter.setFont(title);
        painter.setPen(palette.color(QPalette::Text));
        const int width = std::max(0, titleLine.width() - trailing - 4);
        painter.drawText(QRect(titleLine.left(), titleLine.top(), width, titleLine.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, titleMetrics.elidedText(look.title, Qt::ElideRight, width));
    }
    if (look.showsSubtitle) {
        const QFont subtitle = subtitleFont();
        const QFontMetrics metrics(subtitle);
        const int top = rect.bottom() - verticalInset - metrics.height() + 1;
        painter.setFont(subtitle);
        painter.setPen(secondary);
        painter.drawText(QRect(inner.left(), top, inner.width(), metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(look.subtitle, Qt::ElideRight, inner.width()));
    }
}

QWidget *ConversationRowDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    auto *field = new QLineEdit(parent);
    //: Rename field
    field->setPlaceholderText(QCoreApplication::translate("Sidebar", "Title", "Rename field"));
    field->setAccessibleName(field->placeholderText());
    field->setFrame(true);
    SidebarViewState *state = &m_model->state();
    connect(field, &QLineEdit::textEdited, field, [state](const QString &text) { state->renameText = text; });
    return field;
}

void ConversationRowDelegate::setEditorData(QWidget *editor, const QModelIndex &) const
{
    auto *field = static_cast<QLineEdit *>(editor);
    if (field->text() != m_model->state().renameText)
        field->setText(m_model->state().renameText);
}

void ConversationRowDelegate::setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &) const
{
    m_model->state().renameText = static_cast<QLineEdit *>(editor)->text();
    if (onCommitRename)
        onCommitRename();
}

void ConversationRowDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                                   const QModelIndex &) const
{
    const QFontMetrics metrics(titleFont(false));
    const QRect rect = option.rect.adjusted(rowInset - 3, 1, -rowInset - 40, 0);
    editor->setGeometry(QRect(rect.left(), rect.top(), rect.width(), metrics.height() + 8));
}

} // namespace velko
