#include "app/views/inspector/FilesInspector.h"

#include "app/conversations/ConversationModel.h"
#include "app/files/ConversationFiles.h"
#include "app/views/components/ScaledFont.h"

#include <QtCore/QLocale>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace velko {

namespace {

QLabel *filesLabel(const QString &text, TextStyle style, QWidget *parent, bool secondary = false,
                   std::optional<QFont::Weight> weight = std::nullopt)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    ScaledFont::apply(label, style, weight);
    if (secondary)
        label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QString filesOriginText(ConversationFile::Origin origin)
{
    switch (origin) {
    case ConversationFile::Origin::created:
        //: Files pane: a file an agent created
        return FilesInspector::tr("Created by an agent");
    case ConversationFile::Origin::artifact:
        //: Files pane: a file found in the conversation's runs
        return FilesInspector::tr("From a run");
    case ConversationFile::Origin::attached:
        break;
    }
    //: Files pane: a file the person attached
    return FilesInspector::tr("Attached");
}

} // namespace

FilesInspector::FilesInspector(std::shared_ptr<ConversationModel> model, QWidget *parent)
    : QWidget(parent), m_model(std::move(model))
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(12, 4, 12, 12);
    //: Inspector pane
    setAccessibleName(tr("Files"));
    connect(m_model.get(), &ConversationModel::transcriptChanged, this, &FilesInspector::rebuild);
    rebuild();
}

FilesInspector::~FilesInspector() = default;

void FilesInspector::rebuild()
{
    delete m_content;
    m_content = new QWidget(this);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    m_layout->addWidget(m_content);

    QList<ConversationFile> files = m_model->transcriptFiles();
    // Newest first; a file without a date counts as the oldest, equal dates by identifier.
    std::stable_sort(files.begin(), files.end(), [](const ConversationFile &a, const ConversationFile &b) {
        const bool hasA = a.date && a.date->isValid();
        const bool hasB = b.date && b.date->isValid();
        if (hasA != hasB)
            return hasA;
        if (hasA && *a.date != *b.date)
            return *a.date > *b.date;
        return a.id < b.id;
    });
    if (files.isEmpty()) {
        column->addStretch(1);
        //: Files pane empty title
        auto *title = filesLabel(tr("No Files Yet"), TextStyle::headline, m_content);
        title->setAlignment(Qt::AlignCenter);
        column->addWidget(title);
        //: Files pane empty message
        auto *message = filesLabel(tr("Files you attach and files the agents create appear here."), TextStyle::callout,
                                   m_content, true);
        message->setAlignment(Qt::AlignCenter);
        column->addWidget(message);
        column->addStretch(1);
        return;
    }
    for (const ConversationFile &file : files) {
        column->addWidget(filesLabel(file.knownName.value_or(file.id), TextStyle::body, m_content));
        QStringList meta{filesOriginText(file.origin)};
        if (file.knownSize)
            meta.append(QLocale().formattedDataSize(*file.knownSize));
        column->addWidget(filesLabel(meta.join(QStringLiteral(" · ")), TextStyle::caption, m_content, true));
    }
    column->addStretch(1);
}

} // namespace velko
