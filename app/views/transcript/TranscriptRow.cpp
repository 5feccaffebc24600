#include "app/views/transcript/TranscriptRow.h"

#include "app/views/components/ScaledFont.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QProgressBar>

namespace velko {

TranscriptRow::TranscriptRow(TranscriptItemKind kind, TranscriptRowContext &context, QWidget *parent)
    : QWidget(parent), m_context(context), m_kind(kind)
{
}

int TranscriptRow::heightForWidth(int width) const
{
    if (QLayout *box = layout()) {
        if (box->hasHeightForWidth())
            return box->totalHeightForWidth(width);
        return box->totalSizeHint().height();
    }
    return sizeHint().height();
}

namespace transcript {

QColor secondaryColour(const QWidget *widget)
{
    QColor colour = widget->palette().color(QPalette::WindowText);
    colour.setAlphaF(0.6);
    return colour;
}

QLabel *label(const QString &text, int style, bool secondary, QWidget *parent)
{
    auto *result = new QLabel(text, parent);
    result->setWordWrap(true);
    result->setTextFormat(Qt::PlainText);
    ScaledFont::apply(result, TextStyle(style));
    if (secondary) {
        QPalette palette = result->palette();
        palette.setColor(QPalette::WindowText, secondaryColour(result));
        result->setPalette(palette);
    }
    return result;
}

QProgressBar *spinner(QWidget *parent)
{
    auto *result = new QProgressBar(parent);
    result->setRange(0, 0);
    result->setTextVisible(false);
    result->setFixedSize(32, 8);
    result->setAccessibleName(inProgressText());
    return result;
}

QString inProgressText()
{
    //: Accessibility label of a spinner
    return QCoreApplication::translate("TranscriptView", "In Progress");
}

void copyPlainText(const QString &text)
{
    auto *data = new QMimeData;
    data->setText(text);
    QGuiApplication::clipboard()->setMimeData(data);
}

} // namespace transcript

} // namespace velko

#include "app/foundation/text/HumanizedIdentifier.h"
#include "app/views/components/SymbolIcon.h"

#include <QtWidgets/QHBoxLayout>

namespace velko::transcript {

QWidget *iconLabel(const QString &symbol, const QString &text, int style, const QColor &colour, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto *icon = new QLabel(box);
    const int size = int(ScaledFont::font(TextStyle(style), contentTextScale(box)).pointSizeF() * 1.4);
    icon->setPixmap(symbolIcon(symbol, colour, size).pixmap(size, size));
    icon->setAlignment(Qt::AlignTop);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *words = label(text, style, false, box);
    QPalette palette = words->palette();
    palette.setColor(QPalette::WindowText, colour);
    words->setPalette(palette);
    row->addWidget(words, 1);
    return box;
}

QString runStatusLabel(const RunStatusValue &status)
{
    using K = RunStatusValue::Kind;
    switch (status.kind()) {
    case K::queued:
        //: Run status
        return QCoreApplication::translate("RunStatus", "Queued");
    case K::running:
        //: Run status
        return QCoreApplication::translate("RunStatus", "Running");
    case K::completed:
        //: Run status
        return QCoreApplication::translate("RunStatus", "Completed");
    case K::failed:
        //: Run status
        return QCoreApplication::translate("RunStatus", "Didn't finish");
    case K::cancelled:
        //: Run status
        return QCoreApplication::translate("RunStatus", "Stopped");
    case K::timeout:
        //: Run status
        return QCoreApplication::translate("RunStatus", "Took too long");
    case K::guardrailBlocked:
        //: Run status
        return QCoreApplication::translate("RunStatus", "Blocked by a rule");
    case K::paused:
        //: Run status
        return QCoreApplication::translate("RunStatus", "Paused");
    case K::awaitingApproval:
    case K::awaitingInput:
    case K::authRequired:
        //: Run status
        return QCoreApplication::translate("RunStatus", "Waiting for you");
    case K::rejected:
        //: Run history status
        return QCoreApplication::translate("RunStatus", "Declined");
    case K::unknown:
        break;
    }
    return humanizedIdentifier(status.unknownText());
}

QString runEndNoteText(const RunEndNote &note)
{
    if (note.declined)
        //: Run outcome
        return QCoreApplication::translate("RunEndNote", "The action was declined");
    if (note.status.is(RunStatusValue::Kind::cancelled))
        //: Caption under a partial reply kept from a stopped run
        return QCoreApplication::translate("RunEndNote", "Stopped before it finished");
    return runStatusLabel(note.status);
}

QString runEndNoteSymbol(const RunEndNote &note)
{
    using K = RunStatusValue::Kind;
    if (note.declined)
        return QStringLiteral("hand.raised");
    switch (note.status.kind()) {
    case K::completed:
        return QStringLiteral("checkmark.circle");
    case K::failed:
    case K::timeout:
    case K::guardrailBlocked:
        return QStringLiteral("exclamationmark.triangle");
    case K::cancelled:
        return QStringLiteral("stop.circle");
    case K::paused:
        return QStringLiteral("pause.circle");
    case K::awaitingApproval:
    case K::awaitingInput:
    case K::authRequired:
    case K::rejected:
        return QStringLiteral("hand.raised");
    default:
        return QStringLiteral("circle.dotted");
    }
}

} // namespace velko::transcript
