#pragma once

// One line of secondary facts about an item, joined by " · ", ending with how
// long ago its date was ("5 min. ago", "yesterday"). Spaces inside an item
// are no-break spaces, so the line wraps only between items. While on screen
// it redraws at the start of every minute, so the relative time stays
// current. The caller sets font and colour.
//
//   auto *line = new velko::MetadataLine({agent.name, tr("Working")}, run.startedAt, card);

#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtCore/QStringList>
#include <QtWidgets/QLabel>

#include <optional>

class QTimer;

namespace velko {

class MetadataLine : public QLabel
{
    Q_OBJECT

public:
    MetadataLine(const QStringList &parts, const std::optional<QDateTime> &date, QWidget *parent = nullptr);

    void setContent(const QStringList &parts, const std::optional<QDateTime> &date);
    // Recomputes the text now (the timer does so each minute while shown).
    void refreshText();

    // The line for these parts and date, measured against `now`.
    static QString lineText(const QStringList &parts, const std::optional<QDateTime> &date, const QDateTime &now,
                            const QLocale &locale = QLocale());

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void scheduleNextMinute();

    QStringList m_parts;
    std::optional<QDateTime> m_date;
    QTimer *m_minute;
};

// How long ago (or ahead) a date is, named where the locale has a name
// ("yesterday") and in abbreviated units otherwise ("2 hr. ago").
QString relativeTimeText(const QDateTime &date, const QDateTime &now, const QLocale &locale = QLocale());

} // namespace velko
