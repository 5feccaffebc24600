#pragma once

// A company's initial in a rounded square: the start of each row of the
// company picker and of each invitation. Decorative, so screen readers skip it.

#include <QtWidgets/QWidget>

namespace velko {

class WorkspaceBadge : public QWidget
{
    Q_OBJECT
public:
    explicit WorkspaceBadge(const QString &name, QWidget *parent = nullptr);

    // The first character of the name, upper-cased; empty for an empty name.
    static QString initial(const QString &name);
    QString initial() const { return m_initial; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_initial;
};

} // namespace velko
