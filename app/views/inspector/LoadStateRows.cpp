#include "app/views/inspector/LoadStateRows.h"

#include "app/views/components/ErrorActionsView.h"
#include "app/views/inspector/InspectorLabel.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>

namespace velko {

bool PageErrors::registerFailure(AppError::Kind kind, const QString &section, std::function<void()> retry)
{
    const QString name = AppError::kindName(kind);
    m_retries[section] = {name, std::move(retry)};
    const auto owner = m_owners.constFind(name);
    if (owner != m_owners.constEnd() && *owner != section) {
        const auto held = m_retries.find(*owner);
        if (held != m_retries.end() && held->second.first == name)
            return false;
    }
    m_owners.insert(name, section);
    return true;
}

void PageErrors::forget(const QString &section)
{
    m_retries.erase(section);
    for (auto it = m_owners.begin(); it != m_owners.end();) {
        if (it.value() == section)
            it = m_owners.erase(it);
        else
            ++it;
    }
}

void PageErrors::retry(AppError::Kind kind)
{
    const QString name = AppError::kindName(kind);
    // A retry may redraw the page and change the register: call copies.
    std::vector<std::function<void()>> retries;
    for (const auto &entry : m_retries) {
        if (entry.second.first == name && entry.second.second)
            retries.push_back(entry.second.second);
    }
    for (const auto &retry : retries)
        retry();
}

AppError errorShownIn(const AppError &error, bool isInSettings)
{
    if (!isInSettings || error.kind != AppError::Kind::noPermission
        || error.recovery.kind() != ErrorRecovery::Kind::openSettings)
        return error;
    return AppError(error.kind, ErrorRecovery::contactOwner(), error.detail, error.correlationId, error.status,
                    error.code, error.reason);
}

QLabel *errorMessageText(const AppError &error, TextStyle style, QWidget *parent)
{
    auto *label = new QLabel(error.message(), parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setForegroundRole(QPalette::PlaceholderText);
    ScaledFont::apply(label, style);
    return label;
}

QWidget *loadStateSpinner(QWidget *parent)
{
    auto *spinner = new QProgressBar(parent);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumHeight(6);
    //: Accessibility label of a spinner
    spinner->setAccessibleName(QCoreApplication::translate("LoadStateRows", "In Progress"));
    return spinner;
}

namespace {

QWidget *loadStateBlock(const QString &title, bool titleSecondary, const AppError &error, std::function<void()> retry,
                        const ErrorViewEnvironment &errors, QWidget *parent)
{
    auto *block = new QWidget(parent);
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 2, 0, 2);
    column->setSpacing(4);
    if (titleSecondary) {
        column->addWidget(inspectorLabel(title, TextStyle::caption, block, true));
    } else {
        // A failure without older rows leads with the error's symbol.
        column->addWidget(inspectorSymbolTitle(error.symbolName(), title, TextStyle::caption, QFont::DemiBold, block));
    }
    column->addWidget(errorMessageText(error, TextStyle::caption, block));
    column->addWidget(new ErrorActionsView(error, true, std::move(retry), errors, block));
    return block;
}

} // namespace

QWidget *loadStateFailureBlock(const AppError &error, std::function<void()> retry, const ErrorViewEnvironment &errors,
                               QWidget *parent)
{
    return loadStateBlock(error.title(), false, error, std::move(retry), errors, parent);
}

QWidget *loadStateRefreshFailureBlock(const AppError &error, std::function<void()> retry,
                                      const ErrorViewEnvironment &errors, QWidget *parent)
{
    //: Inspector note when a refresh failed but older data is shown
    const QString title = QCoreApplication::translate("LoadStateRows", "Couldn't update: %1").arg(error.title());
    return loadStateBlock(title, true, error, std::move(retry), errors, parent);
}

QLabel *loadStatePointerLine(const AppError &error, QWidget *parent)
{
    //: A page section that failed for the same reason as one above it, which offers Try Again
    auto *line = new QLabel(QCoreApplication::translate("LoadStateRows", "Not loaded: %1").arg(error.title()), parent);
    line->setWordWrap(true);
    line->setForegroundRole(QPalette::PlaceholderText);
    ScaledFont::apply(line, TextStyle::caption);
    return line;
}

bool loadstaterows::addStateRows(QBoxLayout *column, bool hasValue, const std::optional<AppError> &failure,
                                 bool isLoadingOrIdle, const std::function<void()> &retry, const QString &section,
                                 const LoadStateRowsEnvironment &env, QWidget *parent)
{
    if (failure && hasValue) {
        // The register stays as it is: this section points nowhere and owns nothing new.
        column->addWidget(
            loadStateRefreshFailureBlock(errorShownIn(*failure, env.isInSettings), retry, env.errors, parent));
        return true;
    }
    if (failure) {
        const AppError shown = errorShownIn(*failure, env.isInSettings);
        PageErrors *page = env.pageErrors;
        const bool full = !page || page->registerFailure(failure->kind, section, retry);
        if (!full) {
            column->addWidget(loadStatePointerLine(shown, parent));
            return false;
        }
        std::function<void()> blockRetry = retry;
        if (page) {
            const AppError::Kind kind = failure->kind;
            blockRetry = [page, kind]() { page->retry(kind); };
        }
        column->addWidget(loadStateFailureBlock(shown, std::move(blockRetry), env.errors, parent));
        return false;
    }
    if (env.pageErrors)
        env.pageErrors->forget(section);
    if (isLoadingOrIdle) {
        column->addWidget(loadStateSpinner(parent));
        return false;
    }
    return hasValue;
}

} // namespace velko
