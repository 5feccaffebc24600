#pragma once

// The small label that tells an agent is not active: a symbol and the status
// word ("Inactive", "Suspended", "Deleted", "Replaced") in the secondary text
// colour. For an active agent, or a status the application does not name, it
// is hidden and takes no space. The caller sets the font (ScaledFont).
//
//   auto *status = new velko::AgentStatusLabel(agent.status, row);

#include "app/agents/AgentInfo.h"

#include <QtWidgets/QWidget>

class QLabel;

namespace velko {

class AgentStatusLabel : public QWidget
{
    Q_OBJECT

public:
    explicit AgentStatusLabel(const AgentInfo::Status &status, QWidget *parent = nullptr);

    void setStatus(const AgentInfo::Status &status);
    const AgentInfo::Status &status() const { return m_status; }
    // The symbol shown, empty while hidden.
    QString symbolName() const { return m_symbol; }
    QString text() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();

    AgentInfo::Status m_status;
    QString m_symbol;
    QLabel *m_icon;
    QLabel *m_text;
};

} // namespace velko
