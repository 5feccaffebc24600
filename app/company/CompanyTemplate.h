#pragma once

// A ready-made plan for a company that the platform offers: the roles and
// departments it builds, its pipeline, the services it connects, suggested
// schedule and budget, and the inputs the person fills in before it is
// applied. Read from the catalogue (entries never complete) or as one full
// template (which must carry its inputs schema).
//
//   const CompanyTemplate::Listing listing = CompanyTemplate::Listing::parse(reply.body); // throws
//   const CompanyTemplate full = CompanyTemplate::parseFull(reply.body);                   // throws
//
// Plain values and pure functions; any thread.

#include "app/company/TemplateInput.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace velko {

struct CompanyTemplate
{
    struct Role
    {
        QString ref;
        QString name;
        std::optional<QString> department;
        std::optional<QString> does;
        QStringList tools;
        QStringList approvalRequiredTools;
        friend bool operator==(const Role &, const Role &) = default;
    };
    struct Department
    {
        QString name;
        std::optional<QString> lead;
        QStringList members;
        friend bool operator==(const Department &, const Department &) = default;
    };
    struct Connector
    {
        QString id;
        std::optional<QString> purpose;
        bool isRequired = false;
        friend bool operator==(const Connector &, const Connector &) = default;
    };
    struct Defaults
    {
        std::optional<QString> cron;
        std::optional<QString> timeZone;
        std::optional<double> budgetUSD;
        friend bool operator==(const Defaults &, const Defaults &) = default;
    };
    // The catalogue.
    struct Listing
    {
        QList<CompanyTemplate> templates;
        qint64 total = 0;

        // Throws the JSON reader's error for bytes that are not JSON, and an
        // AppError (unexpectedResponse, retry) for any other unreadable reply.
        static Listing parse(const QByteArray &body);
        // Defined after CompanyTemplate: clang refuses to default it while CompanyTemplate is incomplete.
        friend bool operator==(const Listing &, const Listing &);
    };

    QString id;
    QString version;
    QString name;
    QString summary;
    std::optional<QString> businessType;
    std::optional<qint64> agents;
    QStringList departmentNames;
    QStringList requires_;
    bool isComplete = false;
    QList<TemplateInput> inputs;
    QList<Role> roles;
    QList<Department> departments;
    QStringList pipeline;
    QList<Connector> connectors;
    std::optional<Defaults> defaults;
    bool refusesUnknownInputs = false;

    // None without a usable "template_id".
    static std::optional<CompanyTemplate> parse(const vrax::JSONObject &object, bool complete);
    // A complete template; throws the JSON reader's error for bytes that are
    // not JSON, else an AppError "A template read without its inputs schema".
    static CompanyTemplate parseFull(const QByteArray &body);

    friend bool operator==(const CompanyTemplate &, const CompanyTemplate &) = default;
};

inline bool operator==(const CompanyTemplate::Listing &, const CompanyTemplate::Listing &) = default;

} // namespace velko
