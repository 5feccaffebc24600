#pragma once

// The field for a two-factor code: a six-digit authenticator code in a plain
// field, or a recovery code in a masked one, with the button that switches
// between them. It knows no model: it takes plain values and actions, so the
// settings window's two-factor sheets use it too.

#include <QtCore/QUuid>
#include <QtWidgets/QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace velko {

class TwoFactorCodeEntry : public QWidget
{
    Q_OBJECT

public:
    TwoFactorCodeEntry(std::function<void(const QString &)> codeEdited, std::function<void()> switchMode,
                       std::function<void()> submit, QWidget *parent = nullptr);

    // Shows the values; the field keeps its text unless `code` differs.
    void setState(const QString &code, bool usesRecoveryCode, bool isBusy, bool allowsRecoveryCode,
                  const QUuid &focusRequest);

    QLineEdit *field() const { return m_field; }
    QPushButton *modeButton() const { return m_mode; }
    QString fieldTitle() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void takeFocus();

    std::function<void(const QString &)> m_codeEdited;
    std::function<void()> m_switchMode;
    std::function<void()> m_submit;
    QLabel *m_title;
    QLineEdit *m_field;
    QPushButton *m_mode;
    bool m_usesRecoveryCode = false;
    QUuid m_focusRequest;
};

} // namespace velko
