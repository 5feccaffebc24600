#include "app/views/signin/SignInSheetFactories.h"

#include "app/conversations/WorkspaceSession.h"
#include "app/views/signin/CreateWorkspaceSheet.h"
#include "app/views/signin/InvitationList.h"

namespace velko {

WorkspaceViews::Sheet newCompanySheetFactory()
{
    return [](const WorkspaceViewContext &context, QWidget *parent) -> QDialog * {
        if (!context.model)
            return nullptr;
        std::shared_ptr<CompanyModel> company = context.session ? context.session->company() : nullptr;
        auto *sheet = new CreateWorkspaceSheet(*context.model, std::move(company), parent);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        return sheet;
    };
}

WorkspaceViews::Sheet invitationsSheetFactory()
{
    return [](const WorkspaceViewContext &context, QWidget *parent) -> QDialog * {
        if (!context.model)
            return nullptr;
        auto *sheet = new InvitationsSheet(*context.model, parent);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        return sheet;
    };
}

} // namespace velko
