#pragma once

// The second-factor check the person passes when the platform refuses the
// company's file list, one of its pages or a listed file until a second
// factor is confirmed. Once confirmed, the holder retries exactly the load
// that failed (WorkspaceFiles::retryFailure, or the previews' own retry).

#include "app/auth/TwoFactorVerification.h"
#include "app/foundation/runtime/Model.h"

#include "sdk/core/VRAXClient.h"

#include <QtCore/QUuid>

#include <functional>
#include <memory>

namespace velko {

class WorkspaceFiles;

class WorkspaceFileAuthorization : public Model
{
    Q_OBJECT

public:
    struct Setup
    {
        QUuid errorID;       // the failure that asked for the factor
        bool isPage = false; // the next-page failure, not the first page's or a file's
        std::weak_ptr<WorkspaceFiles> list;
        vrax::VRAXClient client;
        std::function<bool()> contextIsCurrent; // the holder's own test
        std::function<bool()> failureIsCurrent; // optional: a failure test of the holder's own
        std::function<void(int)> onRecoveryUsed;
        std::function<void(QUuid)> onConfirmed; // told this authorization's id
    };

    explicit WorkspaceFileAuthorization(Setup setup);

    const QUuid &id() const { return m_id; }
    const QUuid &errorID() const { return m_setup.errorID; }
    bool isPage() const { return m_setup.isPage; }
    const std::shared_ptr<TwoFactorVerification> &verification() const { return m_verification; }

    // The list is alive and usable, the holder's context holds, and the
    // failure is still the one shown.
    bool isCurrent() const;

private:
    QUuid m_id = QUuid::createUuid();
    Setup m_setup;
    std::shared_ptr<TwoFactorVerification> m_verification;
};

} // namespace velko
