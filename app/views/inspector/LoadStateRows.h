#pragma once

// The shared rows with which pages, panes and inspectors show a section that
// loads from the platform:
//
//   addLoadStateRows<QList<RunItem>>(column, activity->runs(), refresh, [&](const QList<RunItem> &runs) {
//       for (const RunItem &run : runs)
//           column->addWidget(new RunHistoryRow(run, activity, content));
//   }, QStringLiteral("runs"), {}, content);
//
// A spinner stands while nothing is there yet, the section's rows once a
// value exists (also the previous one while it reloads), the failure with its
// recovery buttons when loading failed, and "Couldn't update: …" above the
// kept rows when a reload failed. A page that gives a PageErrors register
// shows one failure in full per error kind: later sections that fail for the
// same reason point up to it, and its Try Again retries them all.

#include "app/foundation/service/AppError.h"
#include "app/foundation/service/LoadState.h"
#include "app/views/components/ErrorViewEnvironment.h"
#include "app/views/components/ScaledFont.h"

#include <QtCore/QHash>
#include <QtCore/QString>

#include <functional>
#include <map>
#include <optional>
#include <utility>

class QBoxLayout;
class QLabel;
class QWidget;

namespace velko {

// The register one page shares among its sections. Not observed: changing it
// redraws nothing. Main thread only.
class PageErrors
{
public:
    // Records that `section` failed with `kind` and reloads with `retry`;
    // true when it shows the failure in full, false when it points to the
    // section above that already does.
    bool registerFailure(AppError::Kind kind, const QString &section, std::function<void()> retry);
    void forget(const QString &section);
    // Reloads every section that failed with `kind`.
    void retry(AppError::Kind kind);

private:
    QHash<QString, QString> m_owners; // kind name → section showing it in full
    std::map<QString, std::pair<QString, std::function<void()>>> m_retries;
};

struct LoadStateRowsEnvironment
{
    PageErrors *pageErrors = nullptr; // none: every failure shows in full
    bool isInSettings = false;        // inside the settings window
    ErrorViewEnvironment errors;
};

// The error as the rows show it: inside the settings window a missing
// permission whose recovery opens the settings asks for the owner instead.
AppError errorShownIn(const AppError &error, bool isInSettings);

// An error's explanation: secondary, wrapping, selectable.
QLabel *errorMessageText(const AppError &error, TextStyle style, QWidget *parent);
// The small spinner of a section that has nothing to show yet.
QWidget *loadStateSpinner(QWidget *parent);
// The failure of a section without older rows: title, explanation, recovery buttons.
QWidget *loadStateFailureBlock(const AppError &error, std::function<void()> retry, const ErrorViewEnvironment &errors,
                               QWidget *parent);
// A reload failed but older rows are kept: "Couldn't update: …", explanation, buttons.
QWidget *loadStateRefreshFailureBlock(const AppError &error, std::function<void()> retry,
                                      const ErrorViewEnvironment &errors, QWidget *parent);
// "Not loaded: …": a section that failed for the same reason as one above it.
QLabel *loadStatePointerLine(const AppError &error, QWidget *parent);

namespace loadstaterows {
// The non-template part: adds the spinner or the failure rows; true when the
// content is to follow.
bool addStateRows(QBoxLayout *column, bool hasValue, const std::optional<AppError> &failure, bool isLoadingOrIdle,
                  const std::function<void()> &retry, const QString &section, const LoadStateRowsEnvironment &env,
                  QWidget *parent);
} // namespace loadstaterows

template <class T, class Content>
void addLoadStateRows(QBoxLayout *column, const LoadState<T> &state, const std::function<void()> &retry,
                      Content &&content, const QString &section, const LoadStateRowsEnvironment &env, QWidget *parent)
{
    const std::optional<T> value = state.carriedValue();
    std::optional<AppError> failure;
    if (state.isFailed())
        failure = *state.error();
    if (loadstaterows::addStateRows(column, value.has_value(), failure, !state.isFailed() && !value, retry, section,
                                    env, parent))
        content(*value);
}

} // namespace velko
