#include "app/views/shell/CompanySearchSheet.h"

#include "app/conversations/LocalizedTextSearch.h"
#include "app/views/components/MenuText.h"
#include "app/views/components/NativeSearchField.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>

namespace velko {

CompanySearchSheet::CompanySearchSheet(QList<WorkspaceSummary> companies, QString current,
                                       std::function<void(const WorkspaceSummary &)> choose, QWidget *parent)
    : QDialog(parent), m_companies(std::move(companies)), m_current(std::move(current)), m_choose(std::move(choose))
{
    setObjectName(QStringLiteral("CompanySearchSheet"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(380, 460);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    //: Prompt of the field that searches the person's companies.
    m_field = new NativeSearchField(tr("Search Companies"), false, this);
    auto *fieldBox = new QVBoxLayout();
    fieldBox->setContentsMargins(12, 12, 12, 12);
    fieldBox->addWidget(m_field);
    column->addLayout(fieldBox);
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_query = text;
        rebuild();
    });

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_list = new QWidget(scroll);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(8, 0, 8, 0);
    m_listLayout->setSpacing(0);
    scroll->setWidget(m_list);
    column->addWidget(scroll, 1);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    column->addWidget(divider);
    auto *bar = new QHBoxLayout();
    bar->setContentsMargins(12, 12, 12, 12);
    bar->addStretch();
    //: Button that closes the company search without choosing.
    auto *cancel = new QPushButton(tr("Cancel"), this);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    bar->addWidget(cancel);
    column->addLayout(bar);
    rebuild();
}

QList<WorkspaceSummary> CompanySearchSheet::filter(const QList<WorkspaceSummary> &companies, const QString &query)
{
    if (query.isEmpty())
        return companies;
    QList<WorkspaceSummary> passing;
    for (const WorkspaceSummary &company : companies)
        if (localizedStandardContains(company.name, query))
            passing.append(company);
    return passing;
}

void CompanySearchSheet::setCompanies(const QList<WorkspaceSummary> &companies)
{
    m_companies = companies;
    rebuild();
}

QList<QWidget *> CompanySearchSheet::rows() const
{
    QList<QWidget *> shown;
    for (int i = 0; i < m_listLayout->count(); ++i)
        if (QWidget *w = m_listLayout->itemAt(i)->widget())
            shown.append(w);
    return shown;
}

void CompanySearchSheet::rebuild()
{
    while (QLayoutItem *item = m_listLayout->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    const QList<WorkspaceSummary> passing = filter(m_companies, m_query);
    if (passing.isEmpty()) {
        //: Shown when no company's name contains the search text; %1 is the text as typed.
        auto *none =
            new QLabel(tr("No companies match “%1”. Clear the search or try another name.").arg(m_query), m_list);
        none->setObjectName(QStringLiteral("noCompanyMatches"));
        none->setTextFormat(Qt::PlainText);
        none->setWordWrap(true);
        QPalette secondary = none->palette();
        QColor text = secondary.color(QPalette::WindowText);
        text.setAlphaF(0.65);
        secondary.setColor(QPalette::WindowText, text);
        none->setPalette(secondary);
        m_listLayout->addWidget(none);
        m_listLayout->addStretch();
        return;
    }
    for (const WorkspaceSummary &company : passing) {
        const bool isCurrent = company.id == m_current;
        auto *row = new QPushButton(m_list);
        row->setObjectName(company.id);
        row->setFlat(true);
        row->setAutoDefault(false);
        row->setText(menuText(isCurrent ? company.name + QStringLiteral("  ✓") : company.name));
        row->setAccessibleName(company.name);
        connect(row, &QPushButton::clicked, this, [this, company]() {
            if (company.id != m_current && m_choose)
                m_choose(company);
            accept();
        });
        m_listLayout->addWidget(row);
    }
    m_listLayout->addStretch();
}

} // namespace velko
