#pragma once

// A moment relative to now ("yesterday", "3 days ago", "in 2 hours"), worded
// by ICU in the person's locale, that keeps itself current: every instance on
// screen is redrawn at the start of each minute by one shared timer on the
// application's clock, and measures against the time of that redraw.
//
//   auto *seen = new velko::RelativeTimeText(agent.lastSeen, false, false,
//                                            [](const QString &time) { return tr("Last seen %1").arg(time); });

#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtWidgets/QLabel>

#include <functional>

namespace velko {

class RelativeTimeText : public QLabel
{
    Q_OBJECT
public:
    using Phrase = std::function<QString(const QString &relativeTime)>;

    // `standalone`: the text stands alone (its first word capitalised as a
    // sentence's); `wide`: units written out in full, else abbreviated;
    // `phrase`: puts the relative time into the caller's sentence.
    explicit RelativeTimeText(const QDateTime &date, bool standalone = false, bool wide = false, Phrase phrase = {},
                              QWidget *parent = nullptr);
    ~RelativeTimeText() override;

    void setStandalone(bool standalone);
    void setWide(bool wide);
    void setPhrase(Phrase phrase);
    const QDateTime &date() const { return m_date; }

    // The wording of `date` seen from `now`.
    static QString format(const QDateTime &date, const QDateTime &now, bool standalone, bool wide,
                          const QLocale &locale = QLocale());

    // Redraws the text against the application clock's time now.
    void refresh();
    // Redraws the text as seen at `now`.
    void refreshAt(const QDateTime &now);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QDateTime m_date;
    bool m_standalone;
    bool m_wide;
    Phrase m_phrase;
};

} // namespace velko
