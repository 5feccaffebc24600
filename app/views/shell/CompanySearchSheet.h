#pragma once

// CompanySearchSheet: the searchable list of the companies the person can
// open, from the company menu's "All Companies…". Typing filters by name
// (ignoring case and diacritics, anywhere in the name); clicking another
// company hands it to `choose` and closes the sheet; the current company's
// row only closes it. Cancel and Escape close it and choose nothing.

#include "app/auth/Identity.h"

#include <QtWidgets/QDialog>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace velko {

class NativeSearchField;

class CompanySearchSheet : public QDialog
{
    Q_OBJECT
public:
    CompanySearchSheet(QList<WorkspaceSummary> companies, QString current,
                       std::function<void(const WorkspaceSummary &)> choose, QWidget *parent = nullptr);

    // A newer list of companies (the memberships were read again); the query stays.
    void setCompanies(const QList<WorkspaceSummary> &companies);
    NativeSearchField *searchField() const { return m_field; }
    // The rows shown now (buttons named after the companies), or the no-match line.
    QList<QWidget *> rows() const;
    // The companies that pass the query, in the given order.
    static QList<WorkspaceSummary> filter(const QList<WorkspaceSummary> &companies, const QString &query);

private:
    void rebuild();

    QList<WorkspaceSummary> m_companies;
    QString m_current;
    std::function<void(const WorkspaceSummary &)> m_choose;
    QString m_query;
    NativeSearchField *m_field = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
};

} // namespace velko
