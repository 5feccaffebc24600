#include "app/agents/MentionRouting.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QHashFunctions>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace velko {

namespace {

QString tr(const char *text, const char *comment)
{
    return QCoreApplication::translate("velko::MentionRouting", text, comment);
}

// The root collator at primary strength: letters compare by their base
// character alone ("É" equals "e").
icu::Collator *primaryCollator()
{
    thread_local std::unique_ptr<icu::Collator> collator = []() {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !made)
            return std::unique_ptr<icu::Collator>();
        made->setStrength(icu::Collator::PRIMARY);
        return made;
    }();
    return collator.get();
}

icu::UnicodeString unicode(QStringView text)
{
    return icu::UnicodeString(reinterpret_cast<const char16_t *>(text.utf16()), int32_t(text.size()));
}

bool isSeparatorOrSpace(QChar c)
{
    return c.isSpace() || mentionSeparators().contains(c);
}

} // namespace

size_t qHash(const AgentChoice &choice, size_t seed)
{
    return qHashMulti(seed, choice.id, choice.name, choice.isHeadAgent);
}

bool equalsLoosely(const QString &a, const QString &b)
{
    const QString left = a.normalized(QString::NormalizationForm_C);
    const QString right = b.normalized(QString::NormalizationForm_C);
    icu::Collator *collator = primaryCollator();
    if (!collator)
        return left.toCaseFolded() == right.toCaseFolded();
    UErrorCode status = U_ZERO_ERROR;
    return collator->compare(unicode(left), unicode(right), status) == UCOL_EQUAL && U_SUCCESS(status);
}

bool startsWithLoosely(const QString &text, const QString &prefix, qsizetype *matched)
{
    if (prefix.size() > text.size())
        return false;
    if (!equalsLoosely(text.left(prefix.size()), prefix))
        return false;
    if (matched)
        *matched = prefix.size();
    return true;
}

QString MentionRefusal::message() const
{
    switch (kind) {
    case Kind::agentNotActive:
        return QCoreApplication::translate("velko::MentionRouting", "Agent %1 is not active; the message wasn't sent",
                                           "Composer note: the @mentioned agent is paused, deleted or replaced")
            .arg(name);
    case Kind::agentIsMachine:
        return QCoreApplication::translate("velko::MentionRouting",
                                           "%1 is a local machine and doesn't take messages; the message wasn't sent",
                                           "Composer note: the @mentioned agent is a local machine")
            .arg(name);
    case Kind::draftWaiting:
        return tr("Send or discard the new conversation you started first",
                  "Composer note: an @mention can't open a new conversation while another draft waits");
    case Kind::noPermission:
        break;
    }
    return tr("Talking to agents needs the Developer role or higher.",
              "Tooltip when the key can't start conversations");
}

const QSet<QChar> &mentionSeparators()
{
    static const QSet<QChar> separators = {QChar(u','), QChar(u':'), QChar(u'\u2014')};
    return separators;
}

std::optional<MentionMatch> matchMention(const QString &text, const QList<AgentChoice> &choices)
{
    if (!text.startsWith(u'@'))
        return std::nullopt;
    const QString rest = text.mid(1).normalized(QString::NormalizationForm_C);
    QList<AgentChoice> ordered = choices;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const AgentChoice &a, const AgentChoice &b) { return a.name.size() > b.name.size(); });
    for (const AgentChoice &choice : std::as_const(ordered)) {
        if (choice.name.isEmpty())
            continue;
        const QString name = choice.name.normalized(QString::NormalizationForm_C);
        qsizetype length = 0;
        if (!startsWithLoosely(rest, name, &length))
            continue;
        const QString after = rest.mid(length);
        if (after.isEmpty())
            return MentionMatch{choice, QString()};
        if (!isSeparatorOrSpace(after.front()))
            continue; // the name goes on as a longer word
        qsizetype start = 0;
        while (start < after.size() && isSeparatorOrSpace(after.at(start)))
            ++start;
        return MentionMatch{choice, after.mid(start).trimmed()};
    }
    return std::nullopt;
}

bool mentionCompletionPending(const QString &draft, const QStringList &names)
{
    const QString trimmed = draft.trimmed();
    if (!trimmed.startsWith(u'@') || trimmed.contains(u'\n'))
        return false;
    const QString typed = trimmed.mid(1);
    for (const QString &name : names)
        if (equalsLoosely(typed, name))
            return false;
    return std::any_of(names.begin(), names.end(),
                       [&typed](const QString &name) { return startsWithLoosely(name, typed); });
}

QStringList headAgentTitles()
{
    return {QStringLiteral("Chief of Staff"), QStringLiteral("Head Agent"), QStringLiteral("Головний агент"),
            QCoreApplication::translate("velko::MentionRouting", "Chief of Staff",
                                        "Fallback name of the Head Agent until its real name loads"),
            QCoreApplication::translate("velko::MentionRouting", "Chief of Staff", "Company lead agent")};
}

bool nameCarriesHeadAgentTitle(const std::optional<QString> &name)
{
    if (!name)
        return false;
    const QString trimmed = name->trimmed().normalized(QString::NormalizationForm_C);
    if (trimmed.isEmpty())
        return false;
    for (const QString &title : headAgentTitles()) {
        const QString normalTitle = title.normalized(QString::NormalizationForm_C);
        if (normalTitle.size() > trimmed.size())
            continue;
        const qsizetype start = trimmed.size() - normalTitle.size();
        if (!equalsLoosely(trimmed.mid(start), normalTitle))
            continue;
        if (start == 0)
            return true;
        const QChar before = trimmed.at(start - 1);
        if (before.isSpace() || before.isPunct())
            return true;
    }
    return false;
}

QString agentMenuTitle(const QString &name, bool isHeadAgent)
{
    if (!isHeadAgent)
        return name;
    if (nameCarriesHeadAgentTitle(name))
        return tr("Chief of Staff", "Company lead agent");
    return QCoreApplication::translate("velko::MentionRouting", "%1 (Chief of Staff)",
                                       "Menu item: the Head Agent among agents to talk to")
        .arg(name);
}

QString headAgentCaption(const std::optional<QString> &name)
{
    if (nameCarriesHeadAgentTitle(name))
        return tr("AI agent", "Marks an agent as AI");
    return tr("AI agent · Chief of Staff", "Agents pane caption of the Head Agent");
}

} // namespace velko
