#include "app/company/CompanyKnowledge.h"

#include "app/foundation/text/ICUText.h"

#include "sdk/core/async/CancellationError.h"
#include "sdk/endpoints/KnowledgeAPI.h"
#include "sdk/schema/types/ListKnowledgeBasesResponse.h"

#include <QtCore/QCollator>
#include <QtCore/QCoreApplication>

#include <unicode/listformatter.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

namespace velko {

namespace {

const char knowledgeTextContext[] = "velko::CompanyKnowledge";

int knowledgePluralArgument(qint64 count)
{
    return int(std::clamp<qint64>(count, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

QString knowledgeAndList(const QStringList &names, const QLocale &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::ListFormatter> formatter(
        icu::ListFormatter::createInstance(icuLocale(locale), ULISTFMT_TYPE_AND, ULISTFMT_WIDTH_WIDE, status));
    if (U_FAILURE(status) || !formatter)
        return names.join(QStringLiteral(", "));
    std::vector<icu::UnicodeString> parts;
    for (const QString &name : names)
        parts.push_back(toICU(name));
    icu::UnicodeString joined;
    formatter->format(parts.data(), int32_t(parts.size()), joined, status);
    return U_SUCCESS(status) ? fromICU(joined) : names.join(QStringLiteral(", "));
}

} // namespace

CompanyKnowledge::CompanyKnowledge(vrax::VRAXClient client) : m_client(std::move(client)) {}

void CompanyKnowledge::load()
{
    m_task = {}; // cancels the load before
    const Generation::Ticket ticket = m_generation.advance();
    m_bases = m_bases.reloading();
    notifyChanged();
    m_task = spawnWeak(this, &CompanyKnowledge::runLoad, m_client, ticket);
}

void CompanyKnowledge::stop()
{
    m_generation.advance();
    m_task = {};
}

vrax::Task<void> CompanyKnowledge::runLoad(WeakModel<CompanyKnowledge> weak, vrax::VRAXClient client,
                                           Generation::Ticket ticket)
{
    std::optional<AppError> failure;
    QList<vrax::KnowledgeBase> bases;
    try {
        // Named, not a temporary of the co_await expression: g++ 12 destroys those twice.
        const vrax::KnowledgeAPI api{client};
        auto request = api.listKnowledgeBases();
        const vrax::ListKnowledgeBasesResponse reply = co_await std::move(request);
        bases = reply.items;
    } catch (const vrax::CancellationError &) {
        co_return;
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    auto self = weak.lock();
    if (!self || !self->m_generation.isCurrent(ticket))
        co_return;
    if (failure) {
        if (failure->kind == AppError::Kind::cancelled)
            co_return;
        self->m_bases = self->m_bases.failing(*failure);
    } else {
        sortByName(bases);
        self->m_bases = LoadState<QList<vrax::KnowledgeBase>>::loaded(std::move(bases));
    }
    self->notifyChanged();
}

void CompanyKnowledge::sortByName(QList<vrax::KnowledgeBase> &bases, const QLocale &locale)
{
    // The C locale's collator compares code points and ignores both options
    // below: the file browser's order is English's there.
    QCollator collator(locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(bases.begin(), bases.end(), [&](const vrax::KnowledgeBase &a, const vrax::KnowledgeBase &b) {
        return collator.compare(a.name, b.name) < 0;
    });
}

QString CompanyKnowledge::documentsText(qint64 count, const QLocale &locale)
{
    //: How many documents a knowledge base holds; give the plural forms.
    return QCoreApplication::translate(knowledgeTextContext, "%1 documents", "company.knowledge.documents",
                                       knowledgePluralArgument(count))
        .arg(locale.toString(count));
}

QString CompanyKnowledge::usedByText(const vrax::KnowledgeBase &base, const std::optional<QString> &leadAgentId,
                                     const QLocale &locale)
{
    const QList<vrax::KnowledgeBaseAttachedAgent> entries =
        base.attachedAgents.value_or(QList<vrax::KnowledgeBaseAttachedAgent>());
    const qint64 users = std::max<qint64>(entries.size(), base.attachedAgentCount.value_or(0));
    if (users == 0)
        //: A knowledge base that no agent uses.
        return QCoreApplication::translate(knowledgeTextContext, "Not used by any agent", "company.knowledge.unused");
    QStringList names;
    for (const vrax::KnowledgeBaseAttachedAgent &entry : entries) {
        if (names.size() == 3)
            break;
        if (leadAgentId && entry.agentId == *leadAgentId)
            //: The company's lead agent, named in the list of agents that use a knowledge base.
            names.append(QCoreApplication::translate(knowledgeTextContext, "Chief of Staff"));
        else if (entry.name && !entry.name->isEmpty())
            names.append(*entry.name);
    }
    if (names.isEmpty())
        //: How many agents use a knowledge base, none of them named; give the plural forms.
        return QCoreApplication::translate(knowledgeTextContext, "Used by %1 agents", "company.knowledge.used_count",
                                           knowledgePluralArgument(users))
            .arg(locale.toString(users));
    if (names.size() < users) {
        const qint64 more = users - names.size();
        //: The agents that use a knowledge base: %1 the first names, %2 how many more; give the plural forms.
        return QCoreApplication::translate(knowledgeTextContext, "Used by %1 and %2 more",
                                           "company.knowledge.used_names_more", knowledgePluralArgument(more))
            .arg(names.join(QStringLiteral(", ")), locale.toString(more));
    }
    //: The agents that use a knowledge base; %1 is their names as a list ("Ada and Lin").
    return QCoreApplication::translate(knowledgeTextContext, "Used by %1", "company.knowledge.used_names")
        .arg(knowledgeAndList(names, locale));
}

} // namespace velko
